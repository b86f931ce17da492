// QeldsStep through a coupler, as the world drives it: resize, pack, step. Boxes on the ground
// under gravity, so every multiplier is a weight that can be checked by hand.
#include <QelMemoryAPI.h>
#include <QelMemoryPool.h>
#include <QeldsConstraintFrames.h>
#include <QeldsConstraints.h>
#include <QeldsFrame.h>
#include <QeldsFrameThreadPool.h>
#include <StepperData.h>
#include <Zy/ZyFrame>
#include <ZyConstraintSolverRegistry.h>
#include <ZyPlatform/ThreadPool.h>
#include <gtest/gtest.h>
#include <std_constraint_solver.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Qelds/frame/BoxContacts.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"

namespace {

using BoxContacts::kGravity;

struct Coupler {
  explicit Coupler(int type = 0) : frames(QeldsConstraintFramesCreate(QelMemoryAPI, type)) {}
  ~Coupler() { QeldsConstraintFramesDestroy(frames); }
  Coupler(const Coupler&) = delete;
  Coupler& operator=(const Coupler&) = delete;
  QeldsConstraintFrames* frames;
};

double normalSum(const QeldsConstraints* rows, int first, int count, int stride) {
  double s = 0.0;
  for (int c = first; c < first + count; ++c) s += rows->lambda[c * stride];
  return s;
}

// lambda = m g on one contact row, whichever solver and coupler type: the row is exact (no
// softness), so every solver reaches the exact weight.
TEST(QeldsStep, OneContactRowCarriesTheWeightWithEverySolverAndCouplerType) {
  for (int type = 0; type <= 2; ++type) {
    for (int solver = 0; solver <= 2; ++solver) {
      BoxContacts::World world;
      BoxContacts::Partition& part = world.partitions.emplace_back();
      _QeldsBody* box = world.addBox(2.0, 0.0, 0.0, 0.5);
      part.bodies = {box};
      part.contacts = {{box, nullptr, {0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}}};
      part.rowsPerContact = 1;
      part.epsilon = 0.0;
      Coupler c(type);
      world.step(c.frames, solver);
      const QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(c.frames, 0);
      ASSERT_NE(rows, nullptr);
      EXPECT_NEAR(rows->lambda[0], 19.6133, 1e-6) << "type " << type << " solver " << solver;
      // The constraint force is on the body and cancels gravity.
      EXPECT_NEAR(box->constraintForce[2], 19.6133, 1e-6) << "type " << type << " solver " << solver;
      EXPECT_NEAR(box->linearAcceleration[2], 0.0, 1e-6) << "type " << type << " solver " << solver;
    }
  }
}

// A 1 kg box on four corner contacts of one row each, softened by 1e-6: the direct solvers
// share the weight equally. (Sweeps over four one-row constraints move only slowly along the
// split that the softness fixes, so the iterative solver is left out here.)
TEST(QeldsStep, BoxOnFourCornerRowsSharesTheWeightEqually) {
  for (int solver : {0, 2}) {
    BoxContacts::World world;
    BoxContacts::Partition& part = world.addStack(1, 4);
    part.rowsPerContact = 1;
    Coupler c;
    world.step(c.frames, solver);
    const QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(c.frames, 0);
    EXPECT_NEAR(normalSum(rows, 0, 4, 1), kGravity, 1e-5) << "solver " << solver;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(rows->lambda[k], 2.4516625, 1e-4) << "solver " << solver << " row " << k;
  }
}

// Ten boxes stacked, each face on 8 contacts of a normal and two friction rows: the direct
// solvers carry the whole column on the ground contacts and one box less on each face above
// (to the relative 1e-5 that the rows' softness of 1e-6 takes off).
TEST(QeldsStep, StackOfTenBoxesCarriesEachFaceLoadWithTheDirectSolvers) {
  for (int solver : {0, 2}) {
    BoxContacts::World world;
    world.addStack(10, 8);
    Coupler c;
    world.step(c.frames, solver);
    const QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(c.frames, 0);
    ASSERT_EQ(rows->rowCount, 240);
    for (int face = 0; face < 10; ++face) {
      const double load = (10 - face) * kGravity;
      EXPECT_NEAR(normalSum(rows, 8 * face, 8, 3), load, 1e-5 * load) << "solver " << solver << " face " << face;
    }
    // Nothing pushes sideways: the friction rows stay at zero.
    for (int r = 0; r < rows->rowCount; ++r) {
      if (r % 3) {
        EXPECT_NEAR(rows->lambda[r], 0.0, 1e-7) << "solver " << solver << " row " << r;
      }
    }
  }
}

// Once the pools have grown to what the partition needs, a step asks nothing of the memory table.
TEST(QeldsStep, WarmedUpStepMakesNoMemoryTableRequest) {
  for (int solver = 0; solver <= 2; ++solver) {
    ZyTest::CountingMemoryAPI api;
    {
      BoxContacts::World world;
      world.addStack(10, 8);
      world.addStack(3, 4, 5.0);
      Coupler c;
      world.step(c.frames, solver);
      EXPECT_FALSE(api.requests.empty());  // the slots, their row stores and pools
      for (int warm = 0; warm < 2; ++warm) world.step(c.frames, solver);
      api.requests.clear();
      world.step(c.frames, solver);
      EXPECT_TRUE(api.requests.empty()) << "solver " << solver << ": " << api.requests.size() << " requests, first "
                                        << (api.requests.empty() ? 0 : api.requests[0]) << " bytes";
    }
    EXPECT_EQ(api.live, 0) << "solver " << solver;
  }
}

// The threaded flag as QeldsStep hands it on: threaded only with a positive flag and more than
// one primary partition; the debug line once, on the first final slice, for a flag not positive.
TEST(QeldsStep, ThreadedOnlyWithAPositiveFlagAndTwoPrimaryPartitions) {
  static bool seen = false;
  static int calls = 0;
  const QeldsStepFunc record = [](QeldsConstraintFrames*, bool threaded) {
    seen = threaded;
    ++calls;
    return 7;
  };
  const struct {
    int flag;
    int stacks;
    bool threaded;
  } cases[] = {{1, 1, false}, {1, 2, true}, {2, 2, true}, {0, 2, false}, {-1, 2, false}};
  for (const auto& k : cases) {
    BoxContacts::World world;
    for (int s = 0; s < k.stacks; ++s) world.addStack(1, 4, 3.0 * s);
    Coupler c;
    QeldsConstraintFramesSetThreaded(c.frames, k.flag);
    QeldsConstraintFramesSetStepFunc(c.frames, record);
    calls = 0;
    ZyTest::LogCapture log;
    world.prepare(c.frames, 0);
    EXPECT_EQ(QeldsStep(c.frames, 0), 7);  // not a final slice: not counted, nothing said
    EXPECT_EQ(QeldsConstraintFramesGetStepCount(c.frames), 0);
    EXPECT_EQ(QeldsStep(c.frames, 1), 7);
    EXPECT_EQ(QeldsStep(c.frames, 1), 7);
    EXPECT_EQ(calls, 3) << k.flag;
    EXPECT_EQ(seen, k.threaded) << "flag " << k.flag << ", " << k.stacks << " primaries";
    EXPECT_EQ(QeldsConstraintFramesGetStepCount(c.frames), 2);
    EXPECT_EQ(log.count("QeldsStep: Not using threaded version.\n"), k.flag > 0 ? 0u : 1u) << k.flag;
    // The step function replaced work: no partition was set up.
    EXPECT_EQ(c.frames->partitionList[0]->partitionIndex, -1);
    // Removed, work runs again.
    QeldsConstraintFramesSetStepFunc(c.frames, nullptr);
    EXPECT_EQ(QeldsStep(c.frames, 1), 0);
    EXPECT_EQ(c.frames->partitionList[0]->partitionIndex, 0);
  }
}

// A memory table that refuses every plain request of one size (0: none).
struct SizeRefusingTable {
  static inline size_t refused = 0;
  SizeRefusingTable() : saved(QelMemoryAPI), table(*QelMemoryAPI) {
    table.create = [](size_t bytes) -> void* { return bytes == refused ? nullptr : QelMemoryAPI_create(bytes); };
    QelMemoryAPI = &table;
  }
  ~SizeRefusingTable() {
    QelMemoryAPI = saved;
    refused = 0;
  }
  QelMemoryAPIStruct* saved;
  QelMemoryAPIStruct table;
};

// The box of a partition that is not solved carries nothing: multipliers and block forces 0, no
// constraint force, it falls with its weight.
void expectUnsolved(const QeldsConstraints* rows, const _QeldsBody* box, const std::string& what) {
  for (int r = 0; r < rows->rowCount; ++r) EXPECT_EQ(rows->lambda[r], 0.0) << what << " row " << r;
  for (int k = 0; k < 8 * rows->blockCount; ++k) EXPECT_EQ(rows->blockForce[k], 0.0) << what << " block force " << k;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(box->constraintForce[k] + box->constraintTorque[k], 0.0) << what;
  EXPECT_NEAR(box->linearAcceleration[2], -kGravity, 1e-12) << what;
}

// A partition whose frame or pool could not be had is not solved: an error naming what is
// missing, said once while it lasts, multipliers 0, its box falls freely, the other partition is
// solved. Every resize asks for what is missing again.
TEST(QeldsStep, PartitionWithoutAFrameOrPoolIsSkippedWithAnErrorUntilItGetsOne) {
  const struct {
    size_t refused;
    const char* what;
    const char* error;
  } cases[] = {
      {sizeof(QeldsFrame), "solver frame", "QeldsStep: Partition 1 has no solver frame and is not solved.\n"},
      {sizeof(QelMemoryPool), "solver memory pool",
       "QeldsStep: Partition 1 has no solver memory pool and is not solved.\n"},
  };
  for (const auto& k : cases) {
    SizeRefusingTable refusing;
    BoxContacts::World world;
    world.addStack(1, 4);
    Coupler c;
    QeldsConstraintFramesSetThreaded(c.frames, 0);
    world.step(c.frames, 0);  // slot 0 has its frame
    world.addStack(1, 4, 3.0);
    SizeRefusingTable::refused = k.refused;
    for (int step = 0; step < 2; ++step) {
      ZyTest::LogCapture log;
      world.step(c.frames, 0);
      EXPECT_TRUE(log.contains("QeldsFrameCreate: Cannot allocate " + std::to_string(k.refused) + " bytes for the " +
                                   k.what + ".\n",
                               Zy::kLogError))
          << k.what;
      EXPECT_EQ(log.count(k.error), step == 0 ? 1u : 0u) << k.what << " step " << step;
      EXPECT_EQ(log.count("QeldsStep: Partition 0 has no solver frame and is not solved.\n"), 0u);
    }
    if (k.refused == sizeof(QeldsFrame)) {
      EXPECT_EQ(QeldsConstraintFramesGetQeldsFrame(c.frames, 1), nullptr);
    }
    if (k.refused == sizeof(QelMemoryPool)) {
      EXPECT_EQ(QeldsConstraintFramesGetParameters(c.frames, 1)->memoryPool, nullptr);
    }
    const QeldsConstraints* solved = QeldsConstraintFramesGetConstraints(c.frames, 0);
    const QeldsConstraints* skipped = QeldsConstraintFramesGetConstraints(c.frames, 1);
    ASSERT_EQ(skipped->rowCount, 12);
    expectUnsolved(skipped, world.partitions[1].bodies[0], k.what);
    EXPECT_NEAR(normalSum(solved, 0, 4, 3), kGravity, 1e-5);
    EXPECT_NEAR(world.partitions[0].bodies[0]->linearAcceleration[2], 0.0, 1e-4);

    SizeRefusingTable::refused = 0;
    ZyTest::LogCapture log;
    world.step(c.frames, 0);
    EXPECT_NE(QeldsConstraintFramesGetQeldsFrame(c.frames, 1), nullptr);
    EXPECT_NE(QeldsConstraintFramesGetParameters(c.frames, 1)->memoryPool, nullptr);
    EXPECT_EQ(log.size(), 0u) << k.what;
    EXPECT_NEAR(normalSum(QeldsConstraintFramesGetConstraints(c.frames, 1), 0, 4, 3), kGravity, 1e-5);
  }
}

// A step that has no finite 1/h^2 is refused for the partition: nothing is solved or prepared.
TEST(QeldsStep, PartitionWithoutAUsableTimeStepIsRefused) {
  for (double h : {0.0, -1.0, 1e-170, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    BoxContacts::World world;
    world.addStack(1, 4);
    Coupler c;
    world.applyGravity();
    world.prepare(c.frames, 0, 0, h);
    ZyTest::LogCapture log;
    QeldsStep(c.frames, 1);
    char expected[96];
    std::snprintf(expected, sizeof expected, "QeldsStep: Partition 0 has no usable time step (h = %g) and is not solved.\n",
                  h);
    EXPECT_EQ(log.count(expected), 1u) << h;
    const QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(c.frames, 0);
    for (int r = 0; r < rows->rowCount; ++r) EXPECT_EQ(rows->lambda[r], 0.0) << h;
  }
}


// Warm-start multipliers as the packer leaves them in the row store.
void warmStart(QeldsConstraints* rows) {
  for (int r = 0; r < rows->rowCount; ++r) rows->lambda[r] = 1.0;
}

// A partition whose constraint solver id names no solver of the frame, or whose LCP function
// index names no function, is not solved: one error while the cause lasts, and the warm-start
// multipliers it was packed with become no force. Given a solver again it is solved; the same
// fault later is said again.
TEST(QeldsStep, PartitionWithoutASolverOrLCPFunctionIsSkippedWithOneError) {
  const struct {
    int solver;
    int lcp;
    const char* error;
  } cases[] = {
      {19, 0, "QeldsStep: Partition 0 has no constraint solver 19 and is not solved.\n"},
      {20, 0, "QeldsStep: Partition 0 has no constraint solver 20 and is not solved.\n"},
      {-1, 0, "QeldsStep: Partition 0 has no constraint solver -1 and is not solved.\n"},
      {0, 1, "QeldsStep: Partition 0 has no LCP function 1 and is not solved.\n"},
      {0, -1, "QeldsStep: Partition 0 has no LCP function -1 and is not solved.\n"},
  };
  for (const auto& k : cases) {
    BoxContacts::World world;
    world.addStack(1, 4);
    Coupler c;
    // Faulty, faulty again, mended, faulty.
    for (int step = 0; step < 4; ++step) {
      const bool mended = step == 2;
      world.applyGravity();
      world.prepare(c.frames, mended ? 0 : k.solver);
      QeldsConstraintFramesGetParameters(c.frames, 0)->lcp.functionIndex = mended ? 0 : k.lcp;
      QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(c.frames, 0);
      warmStart(rows);
      ZyTest::LogCapture log;
      QeldsStep(c.frames, 1);
      if (mended) {
        EXPECT_EQ(log.size(), 0u) << k.error;
        EXPECT_NEAR(normalSum(rows, 0, 4, 3), kGravity, 1e-5) << k.error;
        continue;
      }
      EXPECT_EQ(log.count(k.error), step == 1 ? 0u : 1u) << k.error << " step " << step;
      EXPECT_EQ(log.size(), step == 1 ? 0u : 1u) << k.error << " step " << step;
      expectUnsolved(rows, world.partitions[0].bodies[0], k.error);
    }
  }
}

// Deleting a factory deletes the solvers it made, those held by frames too: the frame forgets
// them, the partition that solved with one is skipped from then on, and destroying the frame
// does not delete the solver again (ASan sees any use of it).
TEST(QeldsStep, PartitionWhoseSolverFactoryIsDeletedIsSkipped) {
  auto* factory = new Zy::ZyConstraintSolverFactoryImpl<std_constraint_solver>("short_lived_constraint_solver");
  const int id = static_cast<int>(Zy::ZyConstraintSolverRegistry::instance()->getId(factory->getName()));
  ASSERT_LT(id, kQeldsFrameSolverSlots);
  BoxContacts::World world;
  world.addStack(1, 4);
  Coupler c;
  world.step(c.frames, id);
  EXPECT_NEAR(normalSum(QeldsConstraintFramesGetConstraints(c.frames, 0), 0, 4, 3), kGravity, 1e-5);
  const QeldsFrame* frame = QeldsConstraintFramesGetQeldsFrame(c.frames, 0);
  ASSERT_NE(frame->solvers[id], nullptr);
  delete factory;
  EXPECT_EQ(frame->solvers[id], nullptr);

  world.applyGravity();
  world.prepare(c.frames, id);
  QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(c.frames, 0);
  warmStart(rows);
  ZyTest::LogCapture log;
  QeldsStep(c.frames, 1);
  EXPECT_EQ(log.count("QeldsStep: Partition 0 has no constraint solver " + std::to_string(id) +
                      " and is not solved.\n"),
            1u);
  expectUnsolved(rows, world.partitions[0].bodies[0], "factory deleted");
  // The other solvers of the frame are still there.
  world.step(c.frames, 0);
  EXPECT_NEAR(normalSum(rows, 0, 4, 3), kGravity, 1e-5);
}

// A grouping's parameter block copied over the slot's holds no frame and no pool: the slot puts
// its own back, solves with them and asks the memory table for no new ones.
TEST(QeldsStep, ParametersCopiedOverASlotKeepItsFrameAndPool) {
  ZyTest::CountingMemoryAPI api;
  {
    BoxContacts::World world;
    world.addStack(1, 4);
    Coupler c;
    world.step(c.frames, 0);
    const QeldsFrame* frame = QeldsConstraintFramesGetQeldsFrame(c.frames, 0);
    const QelMemoryPool* pool = QeldsConstraintFramesGetParameters(c.frames, 0)->memoryPool;
    for (int step = 0; step < 3; ++step) {
      world.applyGravity();
      world.prepare(c.frames, 0);
      QeldsParameters group;  // no frame, no pool
      group.h = 1.0 / 60.0;
      QeldsParameters* params = QeldsConstraintFramesGetParameters(c.frames, 0);
      *params = group;
      ZyTest::LogCapture log;
      QeldsStep(c.frames, 1);
      EXPECT_EQ(log.size(), 0u) << step;
      EXPECT_NEAR(normalSum(QeldsConstraintFramesGetConstraints(c.frames, 0), 0, 4, 3), kGravity, 1e-5) << step;
      EXPECT_EQ(params->frame, frame);
      EXPECT_EQ(params->memoryPool, pool);
    }
  }
  EXPECT_EQ(api.live, 0);
}

// The counting table is called by the pool threads of a threaded step (a pool that overflows
// takes its blocks from the heap through the table): every request is counted and every block
// given back, from any thread.
TEST(QeldsStep, CountingTableCountsTheRequestsOfEveryPoolThread) {
  struct Churn : ZyPlatform::ThreadPool::WorkUnit {
    void process() override {
      for (int i = 0; i < 20000; ++i) QelMemoryAPI->destroy(QelMemoryAPI->create(16));
    }
  };
  ZyPlatform::ThreadPool pool(8);
  ZyTest::CountingMemoryAPI api;
  std::vector<Churn> units(64);
  ZyPlatform::ThreadPoolExecute(&pool, units);
  EXPECT_EQ(api.requests.size(), 64u * 20000u);
  EXPECT_EQ(api.live, 0);
}

// A threaded step on eight threads: the warm-up steps grow the pools from the pool threads, and
// once warmed up the step asks nothing of the table.
TEST(QeldsStep, ThreadedWarmedUpStepMakesNoMemoryTableRequest) {
  Zy::ZyFrame::instance()->setMaxThreadCount(8);
  ASSERT_GT(QeldsFrameThreadPool()->getThreadCount(), 1);
  for (int solver = 0; solver <= 2; ++solver) {
    ZyTest::CountingMemoryAPI api;
    {
      BoxContacts::World world;
      for (int s = 0; s < 12; ++s) world.addStack(2 + s % 4, 8, 2.0 * s);
      Coupler c;
      for (int warm = 0; warm < 3; ++warm) world.step(c.frames, solver);
      api.requests.clear();
      world.step(c.frames, solver);
      EXPECT_TRUE(api.requests.empty()) << "solver " << solver << ": " << api.requests.size() << " requests";
    }
    EXPECT_EQ(api.live, 0) << "solver " << solver;
  }
  Zy::ZyFrame::release();
}

}  // namespace
