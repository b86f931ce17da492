// The world step with a frame: its pool runs the per-partition work, its abort flag stops the
// step, and a threaded step gives the serial result bit for bit.
#include <gtest/gtest.h>

#include <Zy/ZyFrame>
#include <Zy/ZyFrameStepperOption>
#include <Zy/ZyPartitionFilter>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "BoxStackWorld.h"
#include "QeldPartition.h"
#include "QeldWorldStep.h"
#include "QeldsConstraintFrames.h"
#include "QeldsUsesAVX.h"
#include "support/CountingMemoryAPI.h"

namespace {

class WorldStepWithFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QeldsInitialize();
    Zy::ZyFrame::instance();
  }
  void TearDown() override { Zy::ZyFrame::release(); }
  static void setThreads(int n) { Zy::ZyFrame::instance()->setMaxThreadCount(n); }
};

// Positions, orientations and velocities of every box, as bytes.
std::vector<unsigned char> stateOf(const BoxStacks::World& scene) {
  std::vector<unsigned char> bytes;
  for (const QeldBody* b : scene.bodies) {
    const _QeldsBody& s = b->solverBody;
    for (const double* block : {b->transform, s.comTransform, s.quaternion, s.linearVelocity, s.angularVelocity}) {
      const auto* p = reinterpret_cast<const unsigned char*>(block);
      bytes.insert(bytes.end(), p, p + (block == b->transform || block == s.comTransform ? 16 : 4) * sizeof(double));
    }
  }
  return bytes;
}

// 64 columns of 10 boxes; linked ones add weak contacts between neighbours, which the step
// solves in secondary partitions.
std::vector<unsigned char> run64Stacks(int threads, int steps, bool linked) {
  Zy::ZyFrame::instance()->setMaxThreadCount(threads);
  BoxStacks::World scene(64, 10, 0.01, 1.0 / 60.0, linked);
  QeldWorldSetAutoDisable(scene.world, 0);
  for (int n = 0; n < steps; ++n) scene.step();
  const QeldPartitionOutput& out = scene.world->partitionOutput;
  int secondaries = 0;
  for (int p = 0; p < out.partitionCount; ++p) secondaries += out.secondary[p];
  EXPECT_EQ(out.partitionCount - secondaries, 64);
  EXPECT_EQ(secondaries > 0, linked);
  // The stacks stand: the top box rests 9.5 m up, 10 boxes of side 1 on the ground.
  for (int s = 0; s < 64; ++s) EXPECT_NEAR(scene.bodies[10 * s + 9]->transform[14], 9.5, 0.01) << "stack " << s;
  return stateOf(scene);
}

TEST_F(WorldStepWithFrameTest, EightThreadsGiveTheSerialStateBitForBit) {
  for (bool linked : {false, true}) {
    const std::vector<unsigned char> serial = run64Stacks(1, 120, linked);
    const std::vector<unsigned char> threaded = run64Stacks(8, 120, linked);
    ASSERT_EQ(serial.size(), threaded.size());
    EXPECT_EQ(std::memcmp(serial.data(), threaded.data(), serial.size()), 0) << (linked ? "linked" : "apart");
  }
}

// Notes the slices the world step shows the stepper option, and aborts the step at the first
// one when asked to.
class SliceRecorder : public Zy::ZyFrameStepperOption::CheckSubscriber {
 public:
  bool subPreUpdateForceCheck(Zy::ZyPartitionFilter* filter) override {
    pre.push_back({filter->getFirst(), filter->getLast()});
    return !abortFirst;
  }
  bool subPostUpdateForceCheck(Zy::ZyPartitionFilter* filter) override {
    post.push_back({filter->getFirst(), filter->getLast()});
    return true;
  }
  std::vector<std::pair<int, int>> pre, post;
  bool abortFirst = false;
};

// 250 free bodies in sliced mode: 250 partitions of one body, slices of 100, 100 and 50.
class SlicedWorldTest : public WorldStepWithFrameTest {
 protected:
  void SetUp() override {
    WorldStepWithFrameTest::SetUp();
    world = QeldWorldCreate(250, 1);
    QeldWorldSetGravity(world, 0.0, 0.0, -9.81);
    for (int i = 0; i < 250; ++i) {
      QeldBody* b = QeldBodyCreate(world);
      QeldBodySetPosition(b, i, 0.0, 0.0);
      QeldBodyEnable(b, true);
      bodies.push_back(b);
    }
    world->partitionSplittingMode = 2;
    option().setUpdateActionCheck(true);
    option().subscribeCheck(&recorder);
  }
  void TearDown() override {
    option().unsubscribeCheck(&recorder);
    option().setUpdateActionCheck(false);
    QeldWorldDestroy(world);
    WorldStepWithFrameTest::TearDown();
  }
  static Zy::ZyFrameStepperOption& option() { return *Zy::ZyFrame::instance()->getStepperOption(); }
  // The bodies of the partitions at entries first .. last - 1.
  std::vector<QeldBody*> bodiesAt(int first, int last) {
    std::vector<QeldBody*> found;
    const QeldPartitionOutput& out = world->partitionOutput;
    for (int k = first; k < last; ++k) found.push_back(out.bodies[out.firstBody[out.order[k]]]);
    return found;
  }

  QeldWorld* world = nullptr;
  std::vector<QeldBody*> bodies;
  SliceRecorder recorder;
};

TEST_F(SlicedWorldTest, TheStepperOptionSeesEverySliceBeforeAndAfterItsSolve) {
  QeldWorldStep(world, 0.01);
  const std::vector<std::pair<int, int>> slices = {{0, 100}, {100, 200}, {200, 250}};
  EXPECT_EQ(recorder.pre, slices);
  EXPECT_EQ(recorder.post, slices);
  EXPECT_EQ(QeldsConstraintFramesGetStepCount(world->solverFrames), 1);  // counted at the last slice
  EXPECT_EQ(QeldWorldGetSolverFinalSlicedStep(world), 0);
}

// The stepper option aborts at the first slice: the later slices are neither packed nor solved,
// and the integration moves nothing and clears the forces of the awake bodies.
TEST_F(SlicedWorldTest, AnAbortedStepSolvesNoFurtherSliceAndMovesNothing) {
  recorder.abortFirst = true;
  QeldWorldStep(world, 0.01);
  EXPECT_TRUE(Zy::ZyFrame::instance()->getStepAborted());
  EXPECT_EQ(recorder.pre.size(), 1u);
  EXPECT_TRUE(recorder.post.empty());
  EXPECT_EQ(QeldsConstraintFramesGetStepCount(world->solverFrames), 0);
  for (QeldBody* b : bodiesAt(0, 100)) {
    EXPECT_EQ(b->enabledTime, 1);  // packed
    EXPECT_DOUBLE_EQ(b->solverBody.force[2], -9.81);
  }
  for (QeldBody* b : bodiesAt(100, 250)) EXPECT_EQ(b->enabledTime, 0);
  QeldWorldIntegrate(world);
  for (int i = 0; i < 250; ++i) {
    const QeldBody* b = bodies[i];
    EXPECT_EQ(b->transform[12], i);
    EXPECT_EQ(b->transform[14], 0.0);
    EXPECT_EQ(b->solverBody.linearVelocity[2], 0.0);
    EXPECT_EQ(b->solverBody.force[2], 0.0);
  }
}

// Every entry runs once, whichever thread of the pool takes its unit.
std::atomic<int> gRuns[64];
void countRun(QeldPartitionEntry* e) { gRuns[e->partition].fetch_add(1); }

TEST_F(WorldStepWithFrameTest, ThePoolRunsEveryEntryOnce) {
  setThreads(8);
  QeldWorld* world = QeldWorldCreate(1, 1);
  QeldPartitionOutput& out = world->partitionOutput;
  QeldPartitionOutputResize(&out, 64, 1, 1, nullptr);
  for (int p = 0; p < 64; ++p) {
    out.bodyCount[p] = p % 5 == 0 ? 12 : 2;
    out.secondary[p] = 0;
    out.rows[p] = 1;
    out.key[p] = INT_MAX;
  }
  out.partitionCount = 64;
  QeldWorldOrderPartitions(world, kQeldSplittingOnePass);
  for (int round = 0; round < 3; ++round) {
    for (std::atomic<int>& r : gRuns) r = 0;
    ForEachPartition(world, countRun, 0, 64);
    for (int p = 0; p < 64; ++p) EXPECT_EQ(gRuns[p].load(), 1) << p;
  }
  QeldWorldDestroy(world);
}

// On the pool too, a warmed-up step asks the memory table for nothing: the work units and the
// list handed to the pool are kept from step to step.
TEST_F(WorldStepWithFrameTest, AWarmedUpThreadedStepAllocatesNothing) {
  setThreads(8);
  ZyTest::CountingMemoryAPI counting;
  {
    BoxStacks::World scene(16, 4);
    for (int n = 0; n < 5; ++n) scene.step();
    ASSERT_NE(scene.world->partitionWorkUnits, nullptr);
    ZyTest::CountingMemoryAPI::requests.clear();
    for (int n = 0; n < 20; ++n) scene.step();
    EXPECT_TRUE(ZyTest::CountingMemoryAPI::requests.empty()) << ZyTest::CountingMemoryAPI::requests.size();
  }
  EXPECT_EQ(ZyTest::CountingMemoryAPI::live.load(), 0);
}

}  // namespace
