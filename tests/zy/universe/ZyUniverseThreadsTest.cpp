// Universes and threads: a universe of many partitions stepped on the frame's pool, two universes
// stepped side by side on two threads of their own (their parts made and deleted there too), and
// a material table offered to both. Run under ThreadSanitizer, a report fails the test.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyMaterial>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZySmartPtr>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "QeldWorld.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyFrame;
using Zy::ZyMaterialTable;
using Zy::ZyPart;
using Zy::ZyTransform;
using Zy::ZyUniverse;
using ZyTest::LogCapture;

constexpr double kH = 1.0 / 60.0;
constexpr int kStacks = 8;  // one partition each: the stacks stand 3 m apart
constexpr int kStackHeight = 3;
constexpr int kSteps = 60;

ZyTransform at(double x, double y, double z) {
  ZyTransform t;
  t.setTranslation(x, y, z);
  return t;
}

ZyPart* addPart(ZyUniverse& universe, Zy::ZyGeometry* shape, const ZyTransform& pose, double mass,
                Zy::ZyMaterial* material) {
  auto* part = mass > 0.0 ? new ZyPart(mass) : new ZyPart();
  part->setTransform(pose);
  EXPECT_TRUE(universe.addPart(part));
  if (mass <= 0.0) part->setControl(ZyPart::kControlStatic);
  EXPECT_TRUE(part->addCollisionGeometry(new ZyCollisionGeometry(shape, material)));
  return part;
}

// A plane and kStacks stacks of unit boxes resting on it, each box touching the one below: every
// stack is a partition of its own, its boxes joined by their contacts.
std::vector<ZyPart*> buildStacks(ZyUniverse& universe) {
  const Zy::ZySmartPtr<Zy::ZyMaterial> rough(new Zy::ZyMaterial);
  rough->setName("rough");
  rough->setFrictionCoefficient(Zy::ZyMaterialBase::kFrictionAxisLinear, 0.5);
  addPart(universe, new Zy::ZyPlane, ZyTransform(), 0.0, rough.get());
  std::vector<ZyPart*> tops;
  for (int s = 0; s < kStacks; ++s) {
    ZyPart* top = nullptr;
    for (int k = 0; k < kStackHeight; ++k)
      top = addPart(universe, new Zy::ZyBox(1.0, 1.0, 1.0), at(3.0 * s, 0.0, 0.5 + k), 1.0, rough.get());
    tops.push_back(top);
  }
  return tops;
}

// The frame's phases for one universe, as ZyFrame::step runs them for each of its steppers.
void stepAlone(ZyUniverse& universe) {
  universe.preUpdate();
  universe.detectCollisions(kH);
  universe.advanceKinematics(kH);
  universe.solveDynamics(kH);
  universe.advanceDynamics(kH);
  universe.postUpdate();
}

// The top box of every stack still where it was put: the stacks stood on their contacts.
void expectStacksStand(const std::vector<ZyPart*>& tops) {
  for (size_t s = 0; s < tops.size(); ++s) {
    const double* p = tops[s]->getPosition();
    EXPECT_NEAR(p[0], 3.0 * static_cast<double>(s), 1e-3) << "stack " << s;
    EXPECT_NEAR(p[2], kStackHeight - 0.5, 1e-3) << "stack " << s;
  }
}

// Runs work(t) on two threads that start together.
void onTwoThreads(const std::function<void(int)>& work) {
  std::barrier start(2);
  std::thread threads[2];
  for (int t = 0; t < 2; ++t)
    threads[t] = std::thread([&, t] {
      start.arrive_and_wait();
      work(t);
    });
  for (std::thread& thread : threads) thread.join();
}

class ZyUniverseThreads : public ::testing::Test {
 protected:
  // The frame, and with it the pool, before any thread asks for it.
  void SetUp() override { ZyFrame::instance()->setMaxThreadCount(4); }
  void TearDown() override { ZyFrame::release(); }
};

// Eight partitions reordered and solved on a pool of four threads, step after step: the
// reordering's tasks hand their partitions over to the solve and to the next step's tasks.
TEST_F(ZyUniverseThreads, ManyPartitionsStepOnTheFramesPool) {
  auto* universe = new ZyUniverse(2000, 10000, nullptr);
  ZyFrame::instance()->addUniverse(universe);
  const std::vector<ZyPart*> tops = buildStacks(*universe);
  for (int n = 0; n < kSteps; ++n) ZyFrame::instance()->step();
  EXPECT_GE(QeldWorldGetTotalConstraints(universe->getQeldWorld()), kStacks * kStackHeight);
  expectStacksStand(tops);
}

// Each thread makes its universe, fills it, steps it and deletes it, three times over: the parts
// of both take their bodies from one pool and give them back at the same time.
TEST_F(ZyUniverseThreads, TwoUniversesOnTwoThreadsStepAlike) {
  constexpr int kRounds = 3;
  double heights[2][kRounds][kStacks] = {};
  onTwoThreads([&](int t) {
    for (int round = 0; round < kRounds; ++round) {
      ZyUniverse universe(2000, 10000, nullptr);
      const std::vector<ZyPart*> tops = buildStacks(universe);
      for (int n = 0; n < kSteps; ++n) stepAlone(universe);
      expectStacksStand(tops);
      for (int s = 0; s < kStacks; ++s) heights[t][round][s] = tops[static_cast<size_t>(s)]->getPosition()[2];
    }
  });
  for (int round = 0; round < kRounds; ++round)
    for (int s = 0; s < kStacks; ++s)
      EXPECT_DOUBLE_EQ(heights[0][round][s], heights[1][round][s]) << "round " << round << ", stack " << s;
}

// The contact lookups of a step take no lock: the second universe offered the first one's table
// takes a default table of its own, and the two step on two threads without sharing one.
TEST_F(ZyUniverseThreads, AMaterialTableServesOneUniverseAtATime) {
  ZyMaterialTable table;
  auto first = std::make_unique<ZyUniverse>(2000, 10000, &table);
  std::unique_ptr<ZyUniverse> second;
  {
    LogCapture log(Zy::kLogDebug);
    second = std::make_unique<ZyUniverse>(2000, 10000, &table);
    EXPECT_TRUE(log.contains(
        "ZyRigidBodyResponseModel::_onUniverseAboutToChange: the material table is used by another universe; a "
        "default table of the model's own is used.\n",
        Zy::kLogDebug));
  }
  Zy::ZyRigidBodyResponseModel* secondModel = second->getRigidBodyResponseModel().get();
  ZyMaterialTable* own = secondModel->getMaterialTable();
  EXPECT_EQ(first->getRigidBodyResponseModel()->getMaterialTable(), &table);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, &table);
  {
    LogCapture log(Zy::kLogDebug);
    secondModel->setMaterialTable(&table);
    EXPECT_TRUE(log.contains("ZyRigidBodyResponseModel::setMaterialTable: the table is used by another universe.\n",
                             Zy::kLogDebug));
    EXPECT_EQ(secondModel->getMaterialTable(), own);
  }

  ZyUniverse* universes[2] = {first.get(), second.get()};
  onTwoThreads([&](int t) {
    const std::vector<ZyPart*> tops = buildStacks(*universes[t]);
    for (int n = 0; n < kSteps; ++n) stepAlone(*universes[t]);
    expectStacksStand(tops);
  });
  EXPECT_NE(table.getMaterial("rough"), nullptr);
  EXPECT_NE(own->getMaterial("rough"), nullptr);

  // Once the first universe has let the table go, a new universe may have it.
  first.reset();
  ZyUniverse third(2000, 10000, &table);
  EXPECT_EQ(third.getRigidBodyResponseModel()->getMaterialTable(), &table);
}

}  // namespace
