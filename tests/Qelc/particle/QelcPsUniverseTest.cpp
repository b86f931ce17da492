// A particle system stepping in a universe over a static box on a static plane: the bridge
// hands the particle pairs' contacts to an intersect subscriber of (particle, rigid body).
#include <gtest/gtest.h>

#include <Zy/ZyBox>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPlane>
#include <Zy/ZyPs3dGrid>

#include <map>
#include <set>
#include <vector>

#include "QelcContact.h"
#include "support/BridgeScene.h"

namespace {

using Zy::ZyUniverse;

// The contacts of each (particle, geometry) pair the bridge reports in one step.
struct PairRecorder : ZyUniverse::IntersectSubscriber {
  std::map<Zy::ZyCollisionGeometry*, std::vector<QelcContact>> pairs;
  void notifyDisjoint(ZyUniverse::eIntersectEventType, Zy::ZyIntersectResult*) override {}
  void notifyIntersect(ZyUniverse::eIntersectEventType, Zy::ZyIntersectResult* result,
                       Zy::ZyDynamicsResponseInput*) override {
    Zy::ZyCollisionGeometry *a = nullptr, *b = nullptr;
    result->getCollisionGeometryPair(&a, &b);
    const QelcIntersectResult* r = result->getQelcIntersectResult();
    std::vector<QelcContact>& seen = pairs[a ? a : b];
    seen.insert(seen.end(), r->contacts, r->contacts + r->contactCount);
  }
};

class QelcPsUniverse : public ZyTest::BridgeScene {
 protected:
  void SetUp() override {
    Zy::ZyFrame::instance()->setTimeStep(1.0 / 60.0);
    BridgeScene::SetUp();
    plane = geometryOf(add(new Zy::ZyPlane, ZyTest::at(0, 0, 0), 0.0));
    box = geometryOf(add(new Zy::ZyBox(1.0, 1.0, 1.0), ZyTest::at(0, 0, 0.5), 0.0));
    for (auto type : {ZyUniverse::kStillIntersecting, ZyUniverse::kFirstIntersection})
      universe->addIntersectSubscriber(ZyUniverse::kResponseParticle, ZyUniverse::kResponseRigidBody, type, &recorder,
                                       0);
  }

  // 25 particles of radius 0.05 on the box's top and 25 on the plane 2 m away, their centres
  // lift over each surface, in 5 x 5 patches of spacing 0.12.
  void addParticles(double lift) {
    system = new Zy::ZyParticleSystem(50, Zy::ZyParticleSystem::kMemoryLayoutSeparate);
    system->setParticleRadius(0.05f, 0.0f, false);
    system->build();
    const double zero[3] = {0, 0, 0};
    for (double x0 : {0.0, 2.0})
      for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
          const double p[3] = {x0 + 0.12 * (i - 2), 0.12 * (j - 2), (x0 == 0.0 ? 1.0 : 0.0) + lift};
          system->addParticle(p, zero);
        }
    system->initAddedParticles();
    const unsigned dims[3] = {40, 20, 20};
    system->setGrid(new Zy::ZyPs3dGrid(ZyMath::Vector3T<double>(1.0, 0.0, 0.5), dims, 0.1));
    ASSERT_TRUE(universe->addExtension(system));
  }

  double x(int i) const { return Zy::VectorAccessor(system, system->positionIndex)[i][0]; }

  Zy::ZyCollisionGeometry* plane = nullptr;
  Zy::ZyCollisionGeometry* box = nullptr;
  Zy::ZyParticleSystem* system = nullptr;
  PairRecorder recorder;
};

TEST_F(QelcPsUniverse, ParticlesRestingOnBoxAndPlaneAreReportedEveryStep) {
  addParticles(0.0505);
  for (int s = 0; s < 60; ++s) {
    SCOPED_TRACE(s);
    recorder.pairs.clear();
    step();
    ASSERT_EQ(recorder.pairs.size(), 2u);
    for (Zy::ZyCollisionGeometry* g : {box, plane}) {
      const std::vector<QelcContact>& contacts = recorder.pairs[g];
      ASSERT_EQ(contacts.size(), 25u);
      std::set<int> ids;
      for (const QelcContact& c : contacts) {
        EXPECT_NEAR(c.separation, 0.0005, 1e-6);
        EXPECT_NEAR(c.normal.z, 1.0, 1e-12);
        ids.insert(c.index1);
        // The box's particles are those over the box.
        EXPECT_EQ(x(c.index1) < 1.0, g == box);
      }
      EXPECT_EQ(ids.size(), 25u);
    }
  }
}

TEST_F(QelcPsUniverse, ParticlesRaisedByACentimetreTouchNothing) {
  addParticles(0.0605);
  for (int s = 0; s < 60; ++s) {
    recorder.pairs.clear();
    step();
    EXPECT_TRUE(recorder.pairs.empty());
  }
}

}  // namespace
