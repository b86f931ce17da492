#include <QeldWorld.h>
#include <QeldsFrame.h>
#include <QeldsParameters.h>
#include <ZyConstraintSolverRegistry.h>
#include <constraint_solver.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/LogCapture.h"

TEST(QeldsParameters, NullBlockIsRefused) {
  ZyTest::LogCapture log;
  QeldsParametersSetDefault(nullptr);
  EXPECT_FALSE(QeldsValidateQeldsParameters(nullptr));
  QeldsFrameDestroy(nullptr);
  for (const char* text : {"QeldsParametersSetDefault: Parameters is null.\n",
                           "QeldsValidateQeldsParameters: Parameters is null.\n",
                           "QeldsFrameDestroy: Parameters is null.\n"})
    EXPECT_TRUE(log.contains(text, Zy::kLogDebug)) << text;
  EXPECT_EQ(log.size(), 3u);
}

// A block without a frame has no LCP function to run: invalid, said at trace level.
TEST(QeldsParameters, DefaultsHaveNoFrameAndAreNotValidWithoutOne) {
  QeldsParameters params{};
  QeldsParametersSetDefault(&params);
  EXPECT_EQ(params.frame, nullptr);
  ZyTest::LogCapture log;
  EXPECT_FALSE(QeldsValidateQeldsParameters(&params));
  EXPECT_TRUE(log.contains("QeldsStep: no such lcp solver : 0\n", Zy::kLogTrace));
}

// One row per setting of the block and a value without meaning: the check refuses the block in
// the caller's name, naming the setting. Every default passes.
TEST(QeldsParameters, CheckRefusesEverySettingWithoutMeaning) {
  const struct {
    const char* text;  // after "Caller: "
    void (*spoil)(QeldsParameters&);
  } cases[] = {
      {"The coupling iteration limit must not be negative.\n", [](QeldsParameters& p) { p.maxCouplingIterations = -1; }},
      {"The LCP function index must name one of the frame's LCP functions.\n",
       [](QeldsParameters& p) { p.lcp.functionIndex = 1; }},
      {"The LCP function index must name one of the frame's LCP functions.\n",
       [](QeldsParameters& p) { p.lcp.functionIndex = -1; }},
      {"The LCP iteration limit must not be negative.\n", [](QeldsParameters& p) { p.lcp.maxIterations = -1; }},
      {"The block iteration limit must not be negative.\n",
       [](QeldsParameters& p) { p.lcp.blockPivotIterations = INT_MIN; }},
      {"The LCP tolerance must be finite.\n", [](QeldsParameters& p) { p.lcp.tolerance = std::nan(""); }},
      {"The LCP tolerance must not be negative.\n", [](QeldsParameters& p) { p.lcp.tolerance = -1e-9; }},
      {"The scaled-box iteration limit must not be negative.\n",
       [](QeldsParameters& p) { p.lcp.scaledBoxMaxIterations = -1; }},
      {"The scaled-box tolerance must be finite.\n", [](QeldsParameters& p) { p.lcp.scaledBoxTolerance = HUGE_VAL; }},
      {"The degeneracy filter must not be negative.\n", [](QeldsParameters& p) { p.lcp.degeneracyFilter = -1.0; }},
      {"The problem-dump flag must be 0 or 1.\n", [](QeldsParameters& p) { p.lcp.problemDump = -1; }},
      {"The iterative iteration limit must not be negative.\n",
       [](QeldsParameters& p) { p.iterativeMaxIterations = -20; }},
      {"The iterative tolerance must be finite.\n", [](QeldsParameters& p) { p.iterativeTolerance = -HUGE_VAL; }},
      {"The constraint solver id must be 0, 1 or 2.\n", [](QeldsParameters& p) { p.constraintSolverId = 3; }},
      {"The constraint solver id must be 0, 1 or 2.\n", [](QeldsParameters& p) { p.constraintSolverId = -1; }},
  };
  QeldsParameters good{};
  QeldsParametersSetDefault(&good);
  {
    ZyTest::LogCapture log;
    EXPECT_TRUE(QeldsParametersCheck(&good, "Caller"));
    EXPECT_EQ(log.size(), 0u);
  }
  {
    QeldsParameters on = good;
    on.lcp.cycleDetection = 2;  // any non-zero value switches cycle detection on
    EXPECT_TRUE(QeldsParametersCheck(&on, "Caller"));
  }
  for (const auto& c : cases) {
    QeldsParameters p = good;
    c.spoil(p);
    ZyTest::LogCapture log;
    EXPECT_FALSE(QeldsParametersCheck(&p, "Caller")) << c.text;
    EXPECT_EQ(log.count(std::string("Caller: ") + c.text), 1u) << c.text;
    EXPECT_EQ(log.size(), 1u) << c.text;
  }
  ZyTest::LogCapture log;
  EXPECT_FALSE(QeldsParametersCheck(nullptr, "Caller"));
  EXPECT_TRUE(log.contains("QeldsParametersCheck: Parameters is null.\n", Zy::kLogDebug));
}

// The LCP function rule and the frame check agree: index 0 is the frame's only function.
TEST(QeldsParameters, TheLCPFunctionRuleIsTheFramesTable) {
  EXPECT_EQ(QeldsLCPFunctionFault(0), nullptr);
  EXPECT_NE(QeldsLCPFunctionFault(1), nullptr);
  EXPECT_NE(QeldsLCPFunctionFault(-1), nullptr);
  for (int id = 0; id < 3; ++id) EXPECT_EQ(QeldsConstraintSolverFault(id), nullptr) << id;
  EXPECT_EQ(QeldsNonNegativeFault(0.0), nullptr);
  EXPECT_EQ(QeldsNonNegativeFault(DBL_MAX), nullptr);
  EXPECT_EQ(QeldsCountFault(0), nullptr);
  EXPECT_EQ(QeldsCountFault(INT_MAX), nullptr);
}

namespace {

// A solver that solves nothing, to register beside the built-in ones.
class IdleSolver : public constraint_solver {
 public:
  int solve() override { return kLCPSolved; }
  void cleanup() override {}
};

}  // namespace

// A block made by the constructor holds the defaults and no pool.
TEST(QeldsParameters, ConstructorGivesTheDefaultsWithoutPool) {
  QeldsParameters made;
  EXPECT_EQ(made.h, -1.0);
  EXPECT_EQ(made.maxCouplingIterations, 5);
  EXPECT_EQ(made.lcp.maxIterations, 35);
  EXPECT_EQ(made.lcp.scaledBoxTolerance, 9.999999747378752e-5);
  EXPECT_EQ(made.iterativeTolerance, 0.0010000000474974513);
  EXPECT_EQ(made.scaledBox, 1);
  EXPECT_EQ(made.frame, nullptr);
  EXPECT_EQ(made.poolBuffer, nullptr);
  EXPECT_EQ(made.memoryPool, nullptr);
  EXPECT_EQ(made.poolSize, 0u);
  EXPECT_EQ(made.heapBytesNeeded, 0u);
  EXPECT_TRUE(QeldsParametersCheck(&made, "Caller"));
}

// With a frame of one LCP function, index 0 is valid and 1 and -1 are not. The defaults drop the
// frame (the caller destroys it first).
TEST(QeldsParameters, ValidationFollowsTheFramesLCPFunctionTable) {
  QeldsParameters p;
  ASSERT_TRUE(QeldsFrameCreate(&p));
  EXPECT_EQ(p.frame->lcpFunctionCount, 1);
  EXPECT_TRUE(QeldsValidateQeldsParameters(&p));
  for (int index : {1, -1}) {
    p.lcp.functionIndex = index;
    ZyTest::LogCapture log;
    EXPECT_FALSE(QeldsValidateQeldsParameters(&p)) << index;
    EXPECT_TRUE(log.contains("QeldsStep: no such lcp solver : " + std::to_string(index) + "\n", Zy::kLogTrace));
  }
  QeldsFrame* frame = p.frame;
  QeldsParametersSetDefault(&p);
  EXPECT_EQ(p.frame, nullptr);
  EXPECT_NE(p.memoryPool, nullptr);  // a pool field: left as it was
  p.frame = frame;
  QeldsFrameDestroy(&p);
  EXPECT_EQ(p.frame, nullptr);
  EXPECT_EQ(p.memoryPool, nullptr);
}

// The constraint solver id names a registered solver that a frame can hold: a fourth
// registration is a valid id as long as it is registered, and the refusal lists the valid ids.
TEST(QeldsParameters, ConstraintSolverIdFollowsTheRegistry) {
  Zy::ZyConstraintSolverRegistry* registry = Zy::ZyConstraintSolverRegistry::instance();
  int id = -1;
  {
    Zy::ZyConstraintSolverFactoryImpl<IdleSolver> factory("idle_constraint_solver");
    id = static_cast<int>(registry->getId("idle_constraint_solver"));
    ASSERT_GE(id, 3);
    ASSERT_LT(id, 20);
    EXPECT_EQ(QeldsConstraintSolverFault(id), nullptr);
    EXPECT_EQ(std::string(QeldsConstraintSolverFault(-1)), "must be 0, 1, 2 or " + std::to_string(id));
    QeldsParameters p;
    p.constraintSolverId = id;
    EXPECT_TRUE(QeldsParametersCheck(&p, "Caller"));
  }
  EXPECT_NE(QeldsConstraintSolverFault(id), nullptr);
  EXPECT_EQ(std::string(QeldsConstraintSolverFault(id)), "must be 0, 1 or 2");
}

// A frame has 20 solver slots: a registration whose id is 20 or more is no valid id, and a frame
// holds no solver for it.
TEST(QeldsParameters, ConstraintSolverIdsFrom20AreRefused) {
  Zy::ZyConstraintSolverRegistry* registry = Zy::ZyConstraintSolverRegistry::instance();
  std::vector<std::unique_ptr<Zy::ZyConstraintSolverFactoryImpl<IdleSolver>>> factories;
  std::vector<std::string> names;
  int last = 0;
  while (last < 20) {
    names.push_back("idle_" + std::to_string(names.size()));
    factories.push_back(std::make_unique<Zy::ZyConstraintSolverFactoryImpl<IdleSolver>>(names.back().c_str()));
    last = static_cast<int>(registry->getId(names.back().c_str()));
  }
  EXPECT_TRUE(registry->isIdValid(20));
  EXPECT_NE(QeldsConstraintSolverFault(20), nullptr);
  QeldsParameters p;
  p.constraintSolverId = 20;
  {
    ZyTest::LogCapture log;
    EXPECT_FALSE(QeldsParametersCheck(&p, "Caller"));
    EXPECT_EQ(log.size(), 1u);
  }
  ASSERT_TRUE(QeldsFrameCreate(&p));
  for (int slot = 0; slot < kQeldsFrameSolverSlots; ++slot)
    EXPECT_EQ(p.frame->solver(slot) != nullptr, registry->isIdValid(slot)) << slot;
  EXPECT_EQ(p.frame->solver(20), nullptr);
  EXPECT_EQ(p.frame->solver(-1), nullptr);
  QeldsFrameDestroy(&p);

  // The world's setter of the solver id goes by the same rule: 19 is taken, 20 refused.
  QeldWorld* world = QeldWorldCreate(1, 1);
  EXPECT_EQ(QeldWorldSetConstraintSolver(world, 19), 19);
  {
    ZyTest::LogCapture log;
    QeldWorldSetConstraintSolver(world, 20);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(log.contains(std::string("QeldWorldSetConstraintSolver: The constraint solver id ") +
                                 QeldsConstraintSolverFault(20) + ".\n",
                             Zy::kLogDebug));
  }
  EXPECT_EQ(QeldWorldGetConstraintSolver(world), 19);
  QeldWorldDestroy(world);
}
