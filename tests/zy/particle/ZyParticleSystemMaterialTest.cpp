// A particle system in a universe: its grid's model in the space, one grid at a time, collision
// pairs switched off and on, the material registration following the system, the intersect
// filter's particle test, and universes ending before and after the system.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionGeometryPair>
#include <Zy/ZyFrame>
#include <Zy/ZyIntersectFilter>
#include <Zy/ZyMaterial>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyPart>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPs3dGrid>
#include <Zy/ZyResponseGoodbye>
#include <Zy/ZyResponsePair>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcPs.h"
#include "QelcSpace.h"
#include "support/BridgeScene.h"
#include "support/LogCapture.h"

bool ZyIntersectFilterAcceptsParticles(Zy::ZyIntersectFilter* filter, Zy::ZyParticleSystem* particles,
                                       Zy::ZyCollisionGeometry* geometry);

namespace {

using Zy::ZyParticleSystem;
using Zy::ZyPs3dGrid;

// Counts its deletions, so that a test sees a grid go.
class CountedGrid : public ZyPs3dGrid {
 public:
  CountedGrid(int* deleted) : ZyPs3dGrid(ZyMath::Vector3T<double>(0, 0, 0), kDims, 0.1), mDeleted(deleted) {}
  ~CountedGrid() override { ++*mDeleted; }

 private:
  static constexpr unsigned kDims[3] = {40, 40, 40};
  int* mDeleted;
};

// Particles in a 0.4 m cube at centre, in a grid of 40³ cells of 0.1 around the origin.
ZyParticleSystem* makeSystem(double cx, double cy, double cz, int* deleted = nullptr) {
  static int ignored = 0;
  auto* ps = new ZyParticleSystem(64, ZyParticleSystem::kMemoryLayoutSeparate);
  ps->build();
  for (int i = 0; i < 64; ++i) {
    const double p[3] = {cx + 0.1 * (i % 4) - 0.15, cy + 0.1 * (i / 4 % 4) - 0.15, cz + 0.1 * (i / 16) - 0.15};
    const double v[3] = {0, 0, 0};
    ps->addParticle(p, v);
  }
  ps->initAddedParticles();
  ps->setGrid(new CountedGrid(deleted ? deleted : &ignored));
  return ps;
}

QelcModel* modelOf(const ZyParticleSystem* ps) { return ps->grid->getModel(); }

class ZyParticleSystemSpace : public ZyTest::BridgeScene {
 protected:
  void SetUp() override {
    Zy::ZyFrame::instance()->setTimeStep(1.0 / 60.0);
    Zy::ZyFrame::instance()->setMaxThreadCount(1);
    BridgeScene::SetUp();
    space = universe->getQelcSpace();
  }
  QelcSpace* space = nullptr;
};

TEST_F(ZyParticleSystemSpace, GridModelEntersAndLeavesTheSpace) {
  const int before = QelcSpaceGetModelCount(space);
  ZyParticleSystem* ps = makeSystem(0, 0, 0);
  EXPECT_EQ(modelOf(ps)->space, nullptr);
  ASSERT_TRUE(universe->addExtension(ps));
  EXPECT_EQ(QelcSpaceGetModelCount(space), before + 1);
  EXPECT_EQ(modelOf(ps)->space, space);
  EXPECT_EQ(QelcModelGetParticleSystem(modelOf(ps)), ps);
  ASSERT_EQ(QelcModelGetResponseIDCount(modelOf(ps)), 1);
  EXPECT_EQ(QelcModelGetResponseID(modelOf(ps), 0), Zy::ZyUniverse::kResponseParticle);
  universe->removeExtension(ps);
  EXPECT_EQ(modelOf(ps)->space, nullptr);
  EXPECT_EQ(QelcSpaceGetModelCount(space), before);
  delete ps;
}

// The system owns one grid: a second one replaces the first, whose model leaves the space.
TEST_F(ZyParticleSystemSpace, SecondGridDeletesTheFirst) {
  int deleted = 0;
  ZyParticleSystem* ps = makeSystem(0, 0, 0, &deleted);
  universe->addExtension(ps);
  const int with = QelcSpaceGetModelCount(space);
  ps->setGrid(new CountedGrid(&deleted));
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(QelcSpaceGetModelCount(space), with);
  EXPECT_EQ(modelOf(ps)->space, space);
  ps->setGrid(ps->grid);  // the same grid again stays
  EXPECT_EQ(deleted, 1);
  step();
  EXPECT_TRUE(ps->grid->getFirstOccupiedCell() != nullptr);
  // Here, while the counter lives: the universe's end would reach it after this test returned.
  delete ps;
  EXPECT_EQ(deleted, 2);
}

TEST_F(ZyParticleSystemSpace, PairOfTwoSystemsSwitchesOffAndOn) {
  ZyParticleSystem* a = makeSystem(0, 0, 0);
  ZyParticleSystem* b = makeSystem(0.05, 0.05, 0.05);
  universe->addExtension(a);
  universe->addExtension(b);
  step();
  EXPECT_TRUE(a->getCollisionEnable(b));
  EXPECT_NE(QelcSpaceGetModelPair(modelOf(a), modelOf(b)), nullptr);
  a->setCollisionEnable(b, false);
  EXPECT_FALSE(a->getCollisionEnable(b));
  EXPECT_FALSE(b->getCollisionEnable(a));
  step();
  EXPECT_EQ(QelcSpaceGetModelPair(modelOf(a), modelOf(b)), nullptr);
  a->setCollisionEnable(b, true);
  EXPECT_TRUE(a->getCollisionEnable(b));
  step();
  EXPECT_NE(QelcSpaceGetModelPair(modelOf(a), modelOf(b)), nullptr);

  ZyParticleSystem lone(4, ZyParticleSystem::kMemoryLayoutSeparate);
  EXPECT_FALSE(lone.getCollisionEnable(a));
  EXPECT_FALSE(a->getCollisionEnable(&lone));
}

// One geometry's pair, or every geometry of a part; a geometry with collision off answers false.
TEST_F(ZyParticleSystemSpace, PairWithAGeometryAndWithAPart) {
  ZyParticleSystem* ps = makeSystem(0, 0, 0);
  universe->addExtension(ps);
  Zy::ZyPart* part = add(new Zy::ZyBox(0.2, 0.2, 0.2), ZyTest::at(0, 0, 0), 0.0);
  Zy::ZyCollisionGeometry* g = geometryOf(part);
  step();
  EXPECT_TRUE(ps->getCollisionEnable(g));
  ps->setCollisionEnable(g, false);
  EXPECT_FALSE(ps->getCollisionEnable(g));
  ps->setCollisionEnable(g, true);
  EXPECT_TRUE(ps->getCollisionEnable(g));
  ps->setCollisionEnable(part, false);
  EXPECT_EQ(QelcSpacePairIsEnabled(modelOf(ps), g->getQelcModel()), 0);
  EXPECT_FALSE(ps->getCollisionEnable(g));
  ps->setCollisionEnable(part, true);
  EXPECT_TRUE(ps->getCollisionEnable(g));
  g->enableCollision(false);
  EXPECT_FALSE(ps->getCollisionEnable(g));
  ps->setCollisionEnable(g, true);  // nothing to switch
  EXPECT_FALSE(ps->getCollisionEnable(g));
}

// Refuses the particle pairs of one geometry and records what it was asked.
class RefuseParticles : public Zy::ZyIntersectFilter {
 public:
  bool accept(Zy::ZyCollisionGeometry*, Zy::ZyCollisionGeometry*) override { return true; }
  bool acceptParticles(ZyParticleSystem* ps, Zy::ZyCollisionGeometry* g) override {
    ++calls;
    askedSystem = ps;
    askedGeometry = g;
    return g != refused;
  }
  int calls = 0;
  ZyParticleSystem* askedSystem = nullptr;
  Zy::ZyCollisionGeometry* askedGeometry = nullptr;
  Zy::ZyCollisionGeometry* refused = nullptr;
};

TEST_F(ZyParticleSystemSpace, IntersectFilterDecidesParticlePairs) {
  ZyParticleSystem* ps = makeSystem(0, 0, 0);
  universe->addExtension(ps);
  Zy::ZyPart* part = add(new Zy::ZyBox(0.2, 0.2, 0.2), ZyTest::at(0, 0, 0), 0.0);
  RefuseParticles filter;
  filter.refused = geometryOf(part);
  ps->setIntersectFilter(&filter);
  EXPECT_EQ(ps->getIntersectFilter(), &filter);
  step();
  EXPECT_GE(filter.calls, 1);
  EXPECT_EQ(filter.askedSystem, ps);
  EXPECT_EQ(filter.askedGeometry, geometryOf(part));
  // The bridge's link answers what the filter answers; without a filter every pair passes.
  EXPECT_FALSE(ZyIntersectFilterAcceptsParticles(&filter, ps, geometryOf(part)));
  EXPECT_TRUE(ZyIntersectFilterAcceptsParticles(&filter, ps, nullptr));
  EXPECT_TRUE(ZyIntersectFilterAcceptsParticles(nullptr, ps, geometryOf(part)));
  struct Plain : Zy::ZyIntersectFilter {
    bool accept(Zy::ZyCollisionGeometry*, Zy::ZyCollisionGeometry*) override { return false; }
  } plain;
  EXPECT_TRUE(ZyIntersectFilterAcceptsParticles(&plain, ps, geometryOf(part)));
  ps->setIntersectFilter(nullptr);
}

TEST(ZyParticleSystemFilter, WithoutGridLogsAndStoresNothing) {
  ZyParticleSystem ps(4, ZyParticleSystem::kMemoryLayoutSeparate);
  RefuseParticles filter;
  ZyTest::LogCapture log(Zy::kLogDebug);
  ps.setIntersectFilter(&filter);
  EXPECT_TRUE(log.contains(
      "ZyParticleSystem::setIntersectFilter: no grid set in particle system. This call will have no effect.\n",
      Zy::kLogDebug));
  EXPECT_EQ(ps.getIntersectFilter(), nullptr);
}

size_t tableCount(Zy::ZyUniverse* u) { return u->getRigidBodyResponseModel()->getMaterialTable()->getMaterialCount(); }

// Held outside a universe, registered on add, moved with the system, unregistered on removal.
TEST_F(ZyParticleSystemSpace, MaterialFollowsTheSystem) {
  auto* other = new Zy::ZyUniverse(100, 100, nullptr);
  const size_t here = tableCount(universe), there = tableCount(other);
  Zy::ZySmartPtr<Zy::ZyMaterial> water = new Zy::ZyMaterial;
  water->setName("water");
  ZyParticleSystem* ps = makeSystem(0, 0, 0);
  ps->setMaterial(water.get());
  EXPECT_EQ(ps->material.get(), water.get());
  ps->setMaterial(water.get());

  universe->addExtension(ps);
  EXPECT_EQ(tableCount(universe), here + 1);
  ASSERT_NE(ps->material.get(), nullptr);
  EXPECT_STREQ(ps->material->getName(), "water");

  other->addExtension(ps);
  EXPECT_EQ(tableCount(universe), here);
  EXPECT_EQ(tableCount(other), there + 1);
  EXPECT_EQ(modelOf(ps)->space, other->getQelcSpace());

  other->removeExtension(ps);
  EXPECT_EQ(tableCount(other), there);
  EXPECT_NE(ps->material.get(), nullptr);
  delete ps;
  delete other;
}

// Universes ending before and after their systems (clean under the address sanitizer).
TEST(ZyParticleSystemUniverseEnd, UniverseEndsFirstWithTheSystemInIt) {
  auto* u = new Zy::ZyUniverse(100, 100, nullptr);
  ZyParticleSystem* ps = makeSystem(0, 0, 0);
  u->addExtension(ps);
  delete u;  // takes the system with it
}

TEST(ZyParticleSystemUniverseEnd, UniverseEndsFirstUnderAGridSetOnIt) {
  auto* u = new Zy::ZyUniverse(100, 100, nullptr);
  ZyParticleSystem* ps = makeSystem(0, 0, 0);
  ps->grid->setUniverse(u);
  EXPECT_EQ(modelOf(ps)->space, u->getQelcSpace());
  delete u;
  EXPECT_EQ(ps->grid->getUniverse(), nullptr);
  EXPECT_EQ(modelOf(ps)->space, nullptr);
  EXPECT_EQ(modelOf(ps)->spaceIndex, -1);
  auto* next = new Zy::ZyUniverse(100, 100, nullptr);
  ps->grid->setUniverse(next);
  EXPECT_EQ(modelOf(ps)->space, next->getQelcSpace());
  delete ps;
  EXPECT_EQ(QelcSpaceGetModelCount(next->getQelcSpace()), 0);
  delete next;
}

// The universe under the grid ends, then the system with it: nothing of the grid's hold on the
// universe is left behind (the address sanitizer's leak check).
TEST(ZyParticleSystemUniverseEnd, SystemEndsAfterTheUniverseUnderItsGrid) {
  auto* u = new Zy::ZyUniverse(100, 100, nullptr);
  ZyParticleSystem* ps = makeSystem(0, 0, 0);
  ps->grid->setUniverse(u);
  delete u;
  EXPECT_EQ(ps->grid->getUniverse(), nullptr);
  delete ps;
}

// The system goes between steps while its model has a pair with a box: the bridge forgets the
// pair and steps on.
TEST_F(ZyParticleSystemSpace, SystemEndsBetweenSteps) {
  ZyParticleSystem* ps = makeSystem(0, 0, 0);
  universe->addExtension(ps);
  Zy::ZyPart* part = add(new Zy::ZyBox(0.2, 0.2, 0.2), ZyTest::at(0, 0, 0), 1.0);
  step(2);
  ASSERT_NE(QelcSpaceGetModelPair(modelOf(ps), geometryOf(part)->getQelcModel()), nullptr);
  delete ps;
  step(2);
  EXPECT_EQ(QelcSpaceGetModelCount(space), 1);
}

// A goodbye of the particle-geometry pair that reads the particle side's grid, as a particle
// response may.
struct GridReadingGoodbye : Zy::ZyResponseGoodbye {
  void operator()(Zy::ZyBridge*, Zy::ZyCollisionGeometryPair* pair, const Zy::ZyResponsePair*) const override {
    const QelcModelPair* models = pair->getQelcModelPair();
    for (const QelcModel* m : {models->modelA, models->modelB})
      if (QelcModelGetGeometry(m)->typeId == QelcPsGetTypeId()) {
        const Zy::ZyPsGrid* grid = QelcPsGetGrid(reinterpret_cast<const QelcPs*>(QelcModelGetGeometry(m)));
        outside += grid->getOutOfGridCell()->count + 1;
      }
  }
  mutable int outside = 0;
};

// The system goes while its pair with a box is live: the pair says goodbye while the grid's cells
// are still there.
TEST_F(ZyParticleSystemSpace, GoodbyeOfADeletedSystemStillFindsItsGrid) {
  ZyParticleSystem* ps = makeSystem(0, 0, 0);
  universe->addExtension(ps);
  Zy::ZyPart* part = add(new Zy::ZyBox(0.2, 0.2, 0.2), ZyTest::at(0, 0, 0), 0.0);
  auto* goodbye = new GridReadingGoodbye;
  Zy::ZySmartPtr<Zy::ZyResponseGoodbye> held = goodbye;
  bridge->getResponse(Zy::ZyUniverse::kResponseRigidBody, Zy::ZyUniverse::kResponseParticle).goodbye = goodbye;
  step(2);
  ASSERT_NE(QelcSpaceGetModelPair(modelOf(ps), geometryOf(part)->getQelcModel()), nullptr);
  delete ps;
  EXPECT_EQ(goodbye->outside, 1);
}

TEST(ZyParticleSystemUniverseEnd, SystemEndsFirst) {
  auto* u = new Zy::ZyUniverse(100, 100, nullptr);
  ZyParticleSystem* ps = makeSystem(0, 0, 0);
  u->addExtension(ps);
  const int with = QelcSpaceGetModelCount(u->getQelcSpace());
  delete ps;
  EXPECT_EQ(QelcSpaceGetModelCount(u->getQelcSpace()), with - 1);
  delete u;
}

}  // namespace
