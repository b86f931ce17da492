// A warmed-up step of a universe allocates nothing in its own phases, however many extensions it
// walks, nested walks included. (This program replaces the global operator new to count.)
#include <Zy/ZyDynamicsExtension>
#include <Zy/ZyFrame>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/CountingNew.h"

namespace {

using Zy::ZyUniverse;

// Opens a post-step walk from inside the pre-step walk: two walks over copies at once.
struct Nesting : Zy::ZyDynamicsExtension {
  void preStep() override {
    if (universe) universe->postUpdate();
  }
  ZyUniverse* universe = nullptr;
};

// 40 extensions: more than a walk's copy would hold without its own buffer.
TEST(ZyUniverseAllocationTest, WarmedUpPhasesAllocateNothing) {
  auto* u = new ZyUniverse(2000, 10000, nullptr);
  for (int i = 0; i < 39; ++i) u->addExtension(new Zy::ZyDynamicsExtension);
  auto* nesting = new Nesting;
  nesting->universe = u;
  u->addExtension(nesting);
  auto phases = [u] {
    u->preUpdate();
    u->detectCollisions(1.0 / 60.0);
    u->postUpdate();
  };
  phases();  // warms up
  gNews = 0;
  gCounting = true;
  for (int i = 0; i < 3; ++i) phases();
  gCounting = false;
  EXPECT_EQ(gNews.load(), 0);
  delete u;
  Zy::ZyFrame::release();
}

}  // namespace
