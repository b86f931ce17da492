// The links an application may set on a part or a collision geometry go through the owner that
// holds the object in its list: a part or geometry taken out by its own setter leaves the
// universe's and the part's lists with it, so stepping and releasing the frame never reach an
// object the application got back (and deleted).
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyPart;
using Zy::ZyUniverse;

Zy::ZyTransform at(double x, double y, double z) {
  Zy::ZyTransform t;
  t.setTranslation(x, y, z);
  return t;
}

template <class T>
bool holds(const std::vector<T*>& list, const T* object) {
  return std::find(list.begin(), list.end(), object) != list.end();
}

// A unit box resting on a static ground plane, so that the steps make contacts for it. Each
// route builds the scene afresh and ends with the frame's release.
class ZyUniverseOwnershipTest : public ::testing::Test {
 protected:
  void TearDown() override { Zy::ZyFrame::release(); }

  void makeScene() {
    universe = new ZyUniverse(2000, 10000, nullptr);
    Zy::ZyFrame::instance()->addUniverse(universe);
    ground = add(new Zy::ZyPlane, Zy::ZyTransform(), 0.0);
    box = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 0.5), 1.0);
    geometry = box->getCollisionGeometries().front();
  }
  ZyPart* add(Zy::ZyGeometry* shape, const Zy::ZyTransform& pose, double mass) {
    auto* part = mass > 0.0 ? new ZyPart(mass) : new ZyPart();
    part->setTransform(pose);
    EXPECT_TRUE(universe->addPart(part));
    if (mass <= 0.0) part->setControl(ZyPart::kControlStatic);
    EXPECT_TRUE(part->addCollisionGeometry(new ZyCollisionGeometry(shape)));
    return part;
  }
  static void step(int n) {
    for (int i = 0; i < n; ++i) Zy::ZyFrame::instance()->step();
  }

  ZyUniverse* universe = nullptr;
  ZyPart* ground = nullptr;
  ZyPart* box = nullptr;
  ZyCollisionGeometry* geometry = nullptr;
};

// Each route: the call, then what the lists and links say, then 60 steps; what the application
// got back it deletes before the frame's release, which deletes the rest.
TEST_F(ZyUniverseOwnershipTest, SettersTakeTheOwnersRouteOutOfTheLists) {
  struct Route {
    const char* name;
    std::function<void()> call;
    std::function<void()> check;
    // What the application owns afterwards, deleted after the steps.
    std::function<void()> cleanUp;
  };
  const Route routes[] = {
      {"geometry leaves the universe, stays on its part",
       [this] { geometry->setUniverse(nullptr); },
       [this] {
         EXPECT_EQ(geometry->getUniverse(), nullptr);
         EXPECT_FALSE(holds(universe->getCollisionGeometries(), geometry));
         EXPECT_EQ(geometry->getPart(), box);
         EXPECT_TRUE(holds(box->getCollisionGeometries(), geometry));
       },
       nullptr},
      {"geometry leaves its part",
       [this] { geometry->setPart(nullptr); },
       [this] {
         EXPECT_EQ(geometry->getPart(), nullptr);
         EXPECT_TRUE(box->getCollisionGeometries().empty());
         // The part's removal takes it out of the part's universe too.
         EXPECT_EQ(geometry->getUniverse(), nullptr);
         EXPECT_FALSE(holds(universe->getCollisionGeometries(), geometry));
       },
       [this] { delete geometry; }},
      {"part leaves the universe",
       [this] { box->setUniverse(nullptr); },
       [this] {
         EXPECT_EQ(box->getUniverse(), nullptr);
         EXPECT_FALSE(holds(universe->getParts(), box));
         EXPECT_EQ(geometry->getUniverse(), nullptr);
         EXPECT_FALSE(holds(universe->getCollisionGeometries(), geometry));
         EXPECT_EQ(geometry->getPart(), box);
       },
       [this] { delete box; }},
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(r.name);
    makeScene();
    step(10);  // the box rests on the ground with its contacts
    ASSERT_GT(box->getContactCount(), 0u);
    r.call();
    r.check();
    step(60);
    r.check();
    if (r.cleanUp) r.cleanUp();
    EXPECT_TRUE(holds(universe->getParts(), ground));
    Zy::ZyFrame::release();
  }
}

// The setters going the other way are the owners' add functions: the part and the universe list
// the object and the links follow.
TEST_F(ZyUniverseOwnershipTest, SettersTakeTheOwnersRouteIntoTheLists) {
  makeScene();
  auto* other = new ZyPart(1.0);
  other->setTransform(at(3.0, 0.0, 0.5));
  other->setUniverse(universe);
  EXPECT_EQ(other->getUniverse(), universe);
  EXPECT_TRUE(holds(universe->getParts(), other));

  geometry->setPart(other);
  EXPECT_EQ(geometry->getPart(), other);
  EXPECT_TRUE(box->getCollisionGeometries().empty());
  EXPECT_TRUE(holds(other->getCollisionGeometries(), geometry));
  EXPECT_TRUE(holds(universe->getCollisionGeometries(), geometry));

  auto* loose = new ZyCollisionGeometry(new Zy::ZyBox(0.5, 0.5, 0.5));
  loose->setUniverse(universe);
  EXPECT_EQ(loose->getUniverse(), universe);
  EXPECT_TRUE(holds(universe->getCollisionGeometries(), loose));
  step(60);
  EXPECT_TRUE(holds(universe->getCollisionGeometries(), loose));
}

// The frame holds the universes added to it and deletes them when released; one the application
// deletes itself first is forgotten by the frame, which steps the others and releases cleanly.
TEST_F(ZyUniverseOwnershipTest, AUniverseDeletedWhileTheFrameHoldsItIsForgotten) {
  Zy::ZyFrame* frame = Zy::ZyFrame::instance();
  auto* doomed = new ZyUniverse(64, 1000, nullptr);
  auto* kept = new ZyUniverse(64, 1000, nullptr);
  frame->addUniverse(doomed);
  frame->addUniverse(kept);
  for (ZyUniverse* universe : {doomed, kept}) {
    auto* box = new ZyPart(1.0);
    box->setPosition(0.0, 0.0, 0.4);
    universe->addPart(box);
    box->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0)));
    auto* ground = new ZyPart();
    universe->addPart(ground);
    ground->setControl(ZyPart::kControlStatic);
    ground->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyPlane));
  }
  for (int n = 0; n < 5; ++n) frame->step();
  delete doomed;
  ASSERT_EQ(frame->getUniverseCount(), 1u);
  EXPECT_EQ(frame->getUniverse(0ul), kept);
  EXPECT_EQ(frame->getStepperCount(), 1);
  for (int n = 0; n < 5; ++n) frame->step();
  EXPECT_EQ(frame->getUniverseCount(), 1u);
}

}  // namespace
