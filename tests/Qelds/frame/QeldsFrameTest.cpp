// The solver frame of a partition and the slot context that owns it.
#include <QelChunk.h>
#include <QelMemoryPool.h>
#include <QeldsConstraints.h>
#include <QeldsFrame.h>
#include <QeldsParameters.h>
#include <StepperData.h>
#include <ZyConstraintSolverRegistry.h>
#include <constraint_solver.h>
#include <gtest/gtest.h>
#include <itr_constraint_solver.h>

#include <cstdint>
#include <string>

#include "support/CountingMemoryAPI.h"

namespace {

const char* const kBuiltIn[] = {"std_constraint_solver", "itr_constraint_solver",
                                "HybridDirectIterativeConstraintSolver"};

// One LCP function (the cycle-detecting one), one solver per registered id in its slot, the
// matrix and the stepper; the pool beside it.
TEST(QeldsFrame, CreateFillsTheTablesFromTheRegistry) {
  QeldsParameters p;
  ASSERT_TRUE(QeldsFrameCreate(&p));
  QeldsFrame* frame = p.frame;
  EXPECT_EQ(frame->lcpFunctionCount, 1);
  EXPECT_EQ(frame->lcpFunctions[0], &cycle_detect_lcp_solver);
  EXPECT_EQ(frame->lcpFunctions[1], nullptr);
  EXPECT_EQ(frame->lcpFunctions[2], nullptr);
  EXPECT_EQ(frame->lcpFunction(0), &cycle_detect_lcp_solver);
  EXPECT_EQ(frame->lcpFunction(1), nullptr);
  EXPECT_EQ(frame->lcpFunction(-1), nullptr);
  for (int id = 0; id < 3; ++id) {
    ASSERT_NE(frame->solvers[id], nullptr) << id;
    const Zy::ZyConstraintSolverFactory* maker = Zy::ZyConstraintSolverFactory::findFactoryCreatorOf(frame->solvers[id]);
    ASSERT_NE(maker, nullptr) << id;
    EXPECT_EQ(std::string(maker->getName()), kBuiltIn[id]);
  }
  for (int id = 3; id < kQeldsFrameSolverSlots; ++id) EXPECT_EQ(frame->solvers[id], nullptr) << id;
  EXPECT_EQ(std::string(frame->stepper.get_name()), "stable rotational model: very stable with non-inertial forces");
  EXPECT_EQ(std::string(frame->matrix.get_name()), std::string(bvbCholRRT().get_name()));
  EXPECT_NE(p.memoryPool, nullptr);
  // A second call keeps what the block has.
  QelMemoryPool* pool = p.memoryPool;
  EXPECT_TRUE(QeldsFrameCreate(&p));
  EXPECT_EQ(p.frame, frame);
  EXPECT_EQ(p.memoryPool, pool);
  QeldsFrameDestroy(&p);
}

// The frame's solvers are deleted with it, which takes them off their factories' lists.
TEST(QeldsFrame, DestroyDeletesTheSolversAndGivesTheMemoryBack) {
  ZyTest::CountingMemoryAPI api;
  Zy::ZyConstraintSolverFactory* std = Zy::ZyConstraintSolverRegistry::instance()->getFactory(kBuiltIn[0]);
  ASSERT_NE(std, nullptr);
  const size_t before = std->getConstraintList().size();
  QeldsParameters p;
  ASSERT_TRUE(QeldsFrameCreate(&p));
  EXPECT_EQ(std->getConstraintList().size(), before + 1);
  EXPECT_GT(api.live, 0);  // the frame, the pool and its marks
  QeldsFrameDestroy(&p);
  EXPECT_EQ(std->getConstraintList().size(), before);
  EXPECT_EQ(api.live, 0);
  EXPECT_EQ(p.frame, nullptr);
  EXPECT_EQ(p.memoryPool, nullptr);
}

// The slot's accessors read the frame it keeps: the stepper, the matrix, the solver of the
// parameters' id and the LCP function of their index, null out of range.
TEST(StepperData, AccessorsPickFromTheFrameAndAreNullOutOfRange) {
  StepperData* sd = createStepperData(QelMemoryAPI);
  ASSERT_NE(sd, nullptr);
  ASSERT_TRUE(sd->solvable());
  QeldsFrame* frame = sd->frame();
  EXPECT_EQ(sd->parameters.frame, frame);
  EXPECT_EQ(sd->model(), &frame->stepper);
  EXPECT_EQ(sd->linear_solver(), &frame->matrix);
  EXPECT_NE(sd->constraints(), nullptr);
  EXPECT_EQ(sd->partitionIndex, -1);
  EXPECT_EQ(sd->sliceKey, -1);
  EXPECT_EQ(sd->couplingBudget, 0);
  EXPECT_EQ(sd->parameters.poolSize, 10u);
  EXPECT_EQ(QelChunkGetAlignment(&sd->chunk), 16);
  for (int id = 0; id < 3; ++id) {
    sd->parameters.constraintSolverId = id;
    EXPECT_EQ(sd->ct_solver(), frame->solvers[id]) << id;
  }
  for (int id : {-1, 7, 20, 1 << 30}) {
    sd->parameters.constraintSolverId = id;
    EXPECT_EQ(sd->ct_solver(), nullptr) << id;
  }
  EXPECT_EQ(sd->lcp_solver(), &cycle_detect_lcp_solver);
  for (int index : {1, 2, -1}) {
    sd->parameters.lcp.functionIndex = index;
    EXPECT_EQ(sd->lcp_solver(), nullptr) << index;
  }
  deleteStepperData(sd, QelMemoryAPI);
}

// The slot keeps its own copy of the frame pointer: a parameter block copied over its own (as
// from a solver group) does not lose the frame.
TEST(StepperData, DeleteDestroysTheFrameEvenAfterTheParametersWereOverwritten) {
  ZyTest::CountingMemoryAPI api;
  StepperData* sd = createStepperData(QelMemoryAPI);
  ASSERT_NE(sd, nullptr);
  QelMemoryPool* pool = sd->parameters.memoryPool;
  QeldsParameters group;
  sd->parameters = group;
  sd->parameters.memoryPool = pool;
  EXPECT_NE(sd->model(), nullptr);
  deleteStepperData(sd, QelMemoryAPI);
  EXPECT_EQ(api.live, 0);
}


// The block of a grouping copied over the slot's holds no pool either: the slot puts its own
// pool back when it is asked for what it lacks, instead of making a second one, and destroys it.
TEST(StepperData, AcquireAndDeleteKeepThePoolAfterTheParametersWereOverwritten) {
  ZyTest::CountingMemoryAPI api;
  StepperData* sd = createStepperData(QelMemoryAPI);
  ASSERT_NE(sd, nullptr);
  QeldsFrame* frame = sd->frame();
  QelMemoryPool* pool = sd->parameters.memoryPool;
  const int live = api.live;
  sd->parameters = QeldsParameters();
  EXPECT_TRUE(sd->acquire(QelMemoryAPI));
  EXPECT_EQ(sd->parameters.frame, frame);
  EXPECT_EQ(sd->parameters.memoryPool, pool);
  EXPECT_EQ(api.live, live);
  sd->parameters = QeldsParameters();
  deleteStepperData(sd, QelMemoryAPI);
  EXPECT_EQ(api.live, 0);
}

// Deleting a factory deletes what it made, the solver in a frame's slot too: the slot is emptied
// with it, so the frame neither picks it nor deletes it again.
TEST(StepperData, SolverDeletedByItsFactoryLeavesTheFrameSlotEmpty) {
  auto* factory = new Zy::ZyConstraintSolverFactoryImpl<itr_constraint_solver>("frame_test_constraint_solver");
  const int id = static_cast<int>(Zy::ZyConstraintSolverRegistry::instance()->getId(factory->getName()));
  ASSERT_LT(id, kQeldsFrameSolverSlots);
  StepperData* sd = createStepperData(QelMemoryAPI);
  ASSERT_NE(sd, nullptr);
  sd->parameters.constraintSolverId = id;
  ASSERT_NE(sd->ct_solver(), nullptr);
  constraint_solver* builtIn = sd->frame()->solvers[0];
  delete factory;
  EXPECT_EQ(sd->frame()->solvers[id], nullptr);
  EXPECT_EQ(sd->ct_solver(), nullptr);
  EXPECT_EQ(sd->frame()->solvers[0], builtIn);
  deleteStepperData(sd, QelMemoryAPI);
}

}  // namespace
