/*
 * Checks the solver settings of a group of parts, which are read and written through a class laid
 * directly over the world's own group record. A setter on a group changes that record; on group 0
 * most setters also write the world's default blocks, from which records made later start, while
 * existing records keep their values. The tests cover the defaults, the copying of whole settings,
 * the choice of the solver and the refusal of bad values, which must leave the record and the
 * world unchanged. The last tests need no world: they compute damping and loss from a stiffness
 * and a time step.
 */
#include <Zy/ZyFrame>
#include <Zy/ZySolverParameters>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "support/LogCapture.h"
#include "support/RefusalTable.h"

#include "QeldGrouping.h"
#include "QeldWorld.h"

namespace {

using Zy::ZySolverParameters;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Ends without a newline, unlike the other messages in these tests.
const std::string kNotFound =
    "ZySolverParameters::setConstraintSolver: solver nope not found, make sure all the solver are being registered "
    "prior calling this function.";

// A world with the ten groups a universe starts with, seen through the high-level class.
class ZySolverParametersTest : public ::testing::Test {
 protected:
  // Records are made on request up to the index asked for, so fetching group 9 creates groups 0 to
  // 9. Tests that count records start from these ten.
  void SetUp() override {
    world = QeldWorldCreate(1, 1);
    ASSERT_NE(QeldGroupingGet(world, 9), nullptr);
  }
  void TearDown() override { QeldWorldDestroy(world); }

  // Fetching a group that does not exist yet creates it and those before it, so even a read
  // through this helper can add records. The pointer is not checked, so the index must be one the
  // world can provide.
  ZySolverParameters& group(int i) { return *ZySolverParameters::fromGrouping(QeldGroupingGet(world, i)); }

  QeldWorld* world = nullptr;
};

// The class holds no data of its own. It has the record's address, so a change made through either
// one is seen through the other at once.
TEST_F(ZySolverParametersTest, IsTheWorldsRecordItself) {
  QeldGrouping* record = QeldGroupingGet(world, 4);
  ZySolverParameters* p = ZySolverParameters::fromGrouping(record);
  EXPECT_EQ(static_cast<void*>(p), static_cast<void*>(record));
  EXPECT_EQ(p->getGrouping(), record);
  // A null record gives a null pointer and not a wrapper around nothing. The cast settles which
  // pointer type is meant.
  EXPECT_EQ(ZySolverParameters::fromGrouping(static_cast<QeldGrouping*>(nullptr)), nullptr);
  // Writes through the class land in the record's fields.
  p->setStrength(3);
  p->setConstraintStdSolverMaxIteration(41);
  EXPECT_EQ(record->strength, 3);
  EXPECT_EQ(record->solverParameters.lcp.maxIterations, 41);
}

// Compared exactly where the default is stored as a constant, and with rounding allowed where it
// is computed from the time step.
TEST_F(ZySolverParametersTest, ANewGroupReadsTheDefaults) {
  const ZySolverParameters& p = group(7);
  EXPECT_EQ(p.getSolverGroup(), 7);
  // A new group names itself as its secondary group.
  EXPECT_EQ(p.getSecondarySolverGroup(), 7);
  EXPECT_EQ(p.getPartitionCrossGroupingDepth(), -1);
  EXPECT_EQ(p.getStrength(), 0);
  EXPECT_FALSE(p.isPartitionSplittingEnabled());
  EXPECT_EQ(p.getPartitionPartMaxCount(), 50);

  EXPECT_EQ(p.getConstraintSolverMaxCouplingIteration(), 5);
  EXPECT_EQ(p.getConstraintStdSolverMaxIteration(), 35);
  EXPECT_EQ(p.getConstraintStdSolverTolerance(), 0.001);
  EXPECT_EQ(p.getScaleBoxMaxIteration(), 1);
  EXPECT_EQ(p.getScaleBoxTolerance(), 9.999999747378752e-05);  // 1e-4 in single precision
  EXPECT_EQ(p.getConstraintIterativeSolverMaxIteration(), 20);
  // This is 0.001 stored in single precision and widened to double, so a comparison with 0.001
  // would fail. The tolerance of the std solver above is the double 0.001.
  EXPECT_EQ(p.getConstraintIterativeSolverTolerance(), 0.0010000000474974513);
  EXPECT_FALSE(p.isWarmStartingEnabled());
  EXPECT_EQ(p.getConstraintSolver(), 0u);
  EXPECT_STREQ(p.getConstraintSolverName(), "std_constraint_solver");

  // Compliance 1e-10, damping h·5/c and loss c/h for h = 1/60.
  EXPECT_EQ(p.getConstraintLinearCompliance(), 1e-10);
  EXPECT_EQ(p.getConstraintAngularCompliance(), 1e-10);
  // (1/60) * 5 / 1e-10 is about 8.33e8.
  EXPECT_DOUBLE_EQ(p.getConstraintLinearDamping(), 833333333.3333333);
  EXPECT_DOUBLE_EQ(p.getConstraintAngularDamping(), 833333333.3333333);
  // 1e-10 / (1/60) = 6e-9.
  EXPECT_DOUBLE_EQ(p.getConstraintLinearKineticLoss(), 6e-09);
  EXPECT_DOUBLE_EQ(p.getConstraintAngularKineticLoss(), 6e-09);
}

// One row per setter of the two blocks: the field of the world's default block it may reach.
struct BlockSetting {
  const char* name;
  // A double for every kind of setting, so that one table can hold counts, ids, tolerances and a
  // switch. The setters cast it back. It must differ from the default.
  double value;
  std::function<void(ZySolverParameters&, double)> set;
  std::function<double(const ZySolverParameters&)> get;
  // Reads the same field from the world's default blocks, past the class, so that a mistake in the
  // class's getter cannot hide one in its setter.
  std::function<double(const QeldWorld&)> world;
  // False for the warm-starting switch alone: set directly, it stays in the record even for group
  // 0.
  bool reachesWorld;
};

// Each row is tried first on group 3, which may change nothing but itself, then on group 0, which
// should write the world as well. Group 5 stands for the records that already exist and must keep
// the old value both times.
TEST_F(ZySolverParametersTest, GroupZeroAloneWritesTheWorldDefaults) {
  using P = ZySolverParameters;
  // The rows share one world and what they set stays set. The solver id is therefore 2: choosing
  // solver 1 on group 0 would switch on the world's warm starting, and the last row would then
  // find its value already there.
  const BlockSetting settings[] = {
      {"coupling iterations", 7, [](P& p, double v) { p.setConstraintSolverMaxCouplingIteration(int(v)); },
       [](const P& p) { return p.getConstraintSolverMaxCouplingIteration(); },
       [](const QeldWorld& w) { return w.solverParameters.maxCouplingIterations; }, true},
      {"std iterations", 40, [](P& p, double v) { p.setConstraintStdSolverMaxIteration(int(v)); },
       [](const P& p) { return p.getConstraintStdSolverMaxIteration(); },
       [](const QeldWorld& w) { return w.solverParameters.lcp.maxIterations; }, true},
      {"std tolerance", 2e-4, [](P& p, double v) { p.setConstraintStdSolverTolerance(v); },
       [](const P& p) { return p.getConstraintStdSolverTolerance(); },
       [](const QeldWorld& w) { return w.solverParameters.lcp.tolerance; }, true},
      {"scale-box iterations", 3, [](P& p, double v) { p.setScaleBoxMaxIteration(int(v)); },
       [](const P& p) { return p.getScaleBoxMaxIteration(); },
       [](const QeldWorld& w) { return w.solverParameters.lcp.scaledBoxMaxIterations; }, true},
      {"scale-box tolerance", 5e-5, [](P& p, double v) { p.setScaleBoxTolerance(v); },
       [](const P& p) { return p.getScaleBoxTolerance(); },
       [](const QeldWorld& w) { return w.solverParameters.lcp.scaledBoxTolerance; }, true},
      {"iterative iterations", 12, [](P& p, double v) { p.setConstraintIterativeSolverMaxIteration(int(v)); },
       [](const P& p) { return p.getConstraintIterativeSolverMaxIteration(); },
       [](const QeldWorld& w) { return w.solverParameters.iterativeMaxIterations; }, true},
      {"iterative tolerance", 3e-3, [](P& p, double v) { p.setConstraintIterativeSolverTolerance(v); },
       [](const P& p) { return p.getConstraintIterativeSolverTolerance(); },
       [](const QeldWorld& w) { return w.solverParameters.iterativeTolerance; }, true},
      {"solver id", 2, [](P& p, double v) { p.setConstraintSolver(unsigned(v)); },
       [](const P& p) { return p.getConstraintSolver(); },
       [](const QeldWorld& w) { return w.solverParameters.constraintSolverId; }, true},
      {"linear compliance", 1e-8, [](P& p, double v) { p.setConstraintLinearCompliance(v); },
       [](const P& p) { return p.getConstraintLinearCompliance(); },
       [](const QeldWorld& w) { return w.constraintParameters.linearCompliance; }, true},
      {"angular compliance", 2e-8, [](P& p, double v) { p.setConstraintAngularCompliance(v); },
       [](const P& p) { return p.getConstraintAngularCompliance(); },
       [](const QeldWorld& w) { return w.constraintParameters.angularCompliance; }, true},
      {"linear damping", 4e3, [](P& p, double v) { p.setConstraintLinearDamping(v); },
       [](const P& p) { return p.getConstraintLinearDamping(); },
       [](const QeldWorld& w) { return w.constraintParameters.linearDamping; }, true},
      {"angular damping", 5e3, [](P& p, double v) { p.setConstraintAngularDamping(v); },
       [](const P& p) { return p.getConstraintAngularDamping(); },
       [](const QeldWorld& w) { return w.constraintParameters.angularDamping; }, true},
      {"linear loss", 7e-7, [](P& p, double v) { p.setConstraintLinearKineticLoss(v); },
       [](const P& p) { return p.getConstraintLinearKineticLoss(); },
       [](const QeldWorld& w) { return w.constraintParameters.linearKineticLoss; }, true},
      {"angular loss", 8e-7, [](P& p, double v) { p.setConstraintAngularKineticLoss(v); },
       [](const P& p) { return p.getConstraintAngularKineticLoss(); },
       [](const QeldWorld& w) { return w.constraintParameters.angularKineticLoss; }, true},
      {"warm starting", 1, [](P& p, double v) { p.enableWarmStarting(v != 0.0); },
       [](const P& p) { return p.isWarmStartingEnabled(); },
       [](const QeldWorld& w) { return w.solverParameters.warmStarting; }, false},
  };
  ZyTest::LogCapture log;
  for (const BlockSetting& s : settings) {
    SCOPED_TRACE(s.name);
    // Read from the world before the change. It also serves as the expected value for groups 0 and
    // 5, since the records were made from the same defaults.
    const double old = s.world(*world);
    // With equal values, the checks below would pass even if the setter did nothing.
    ASSERT_NE(old, s.value);

    s.set(group(3), s.value);
    EXPECT_EQ(s.get(group(3)), s.value);
    // Read before group 0 is written, so a setter that always wrote to group 0 or the world would
    // show here.
    EXPECT_EQ(s.get(group(0)), old);
    EXPECT_EQ(s.world(*world), old);

    s.set(group(0), s.value);
    EXPECT_EQ(s.get(group(0)), s.value);
    // The direction that matters for later groups: what arrives here is what a new record starts
    // with.
    EXPECT_EQ(s.world(*world), s.reachesWorld ? s.value : old);
    EXPECT_EQ(s.get(group(5)), old);
  }
  EXPECT_EQ(log.size(), 0u);
}

// Records made after group 0 changed take its compliance through the world's default block;
// the records made before keep theirs.
TEST_F(ZySolverParametersTest, GroupZeroComplianceReachesGroupsMadeLater) {
  // Group 0 is the one whose compliance is passed on to the world. The same call on another group
  // would leave later records at 1e-10.
  group(0).setConstraintLinearCompliance(1e-8);
  EXPECT_EQ(world->constraintParameters.linearCompliance, 1e-8);
  // Creates groups 10 and 11 together, and both must have the new compliance, not just the one
  // asked for.
  ASSERT_NE(QeldGroupingGet(world, 11), nullptr);
  EXPECT_EQ(group(10).getConstraintLinearCompliance(), 1e-8);
  EXPECT_EQ(group(11).getConstraintLinearCompliance(), 1e-8);
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(group(i).getConstraintLinearCompliance(), 1e-10) << "group " << i;
}

// The settings fall into two kinds. Solver and constraint parameters travel with set; what
// describes the group itself, such as its index, secondary group, depth, strength and partition
// limits, stays with the target.
TEST_F(ZySolverParametersTest, SetCopiesOnlyTheTwoBlocks) {
  ZySolverParameters& source = group(4);
  source.setConstraintStdSolverMaxIteration(60);
  source.setConstraintSolver(1);
  source.enableWarmStarting(true);
  source.setConstraintAngularCompliance(3e-7);
  source.setConstraintLinearDamping(9.0);
  // From here on the values are outside the two blocks. Each differs from its default, so one
  // copied by mistake would show in the target.
  source.setSecondarySolverGroup(2);
  source.setPartitionCrossGroupingDepth(3);
  source.setStrength(7);
  source.enablePartitionSplitting(true);
  source.setPartitionPartMaxCount(9);

  ZySolverParameters& target = group(6);
  target.set(source);
  const QeldGrouping& s = *source.getGrouping();
  const QeldGrouping& t = *target.getGrouping();
  // Compared as bytes, so a field added to the blocks later is covered without a change here.
  EXPECT_EQ(std::memcmp(&t.solverParameters, &s.solverParameters, sizeof s.solverParameters), 0);
  EXPECT_EQ(std::memcmp(&t.constraintParameters, &s.constraintParameters, sizeof s.constraintParameters), 0);
  // The target must still point to its world after the copy.
  EXPECT_EQ(t.world, world);
  EXPECT_EQ(target.getSolverGroup(), 6);
  // Still its own index 6 and not the source's 2.
  EXPECT_EQ(target.getSecondarySolverGroup(), 6);
  EXPECT_EQ(target.getPartitionCrossGroupingDepth(), -1);
  EXPECT_EQ(target.getStrength(), 0);
  EXPECT_FALSE(target.isPartitionSplittingEnabled());
  EXPECT_EQ(target.getPartitionPartMaxCount(), 50);
  // Neither the world nor group 0 took anything.
  EXPECT_EQ(world->solverParameters.lcp.maxIterations, 35);
  EXPECT_EQ(world->constraintParameters.angularCompliance, 1e-10);
  EXPECT_EQ(group(0).getConstraintStdSolverMaxIteration(), 35);
}

// Group 0 hands the settings to the world; the world keeps its own dump text and step.
TEST_F(ZySolverParametersTest, SetOnGroupZeroWritesTheWorldAndKeepsWhatTheWorldOwns) {
  // Gives the world a text of its own. The parameter block has a pointer for it, so a plain copy
  // of the block into the world would overwrite that pointer with the source's.
  QeldWorldLCPSetH5DumpingDesc(world, "run 12");
  char* const text = world->solverParameters.lcp.problemDumpDescription;
  ASSERT_NE(text, nullptr);
  // The step lies in the same block and belongs to the world too, so it is noted before the copy.
  const double step = world->solverParameters.h;
  ZySolverParameters& source = group(8);
  source.setConstraintIterativeSolverTolerance(0.25);
  source.setConstraintLinearCompliance(4e-9);
  source.setStrength(5);

  group(0).set(source);
  EXPECT_EQ(group(0).getConstraintIterativeSolverTolerance(), 0.25);
  EXPECT_EQ(group(0).getConstraintLinearCompliance(), 4e-9);
  // Strength is outside the two blocks, so the source's 5 does not arrive, just as for other
  // groups.
  EXPECT_EQ(group(0).getStrength(), 0);
  // Group 0's record must not take over the pointer to the world's text, or two records would
  // refer to the same memory.
  EXPECT_EQ(group(0).getGrouping()->solverParameters.lcp.problemDumpDescription, nullptr);
  EXPECT_EQ(world->solverParameters.iterativeTolerance, 0.25);
  EXPECT_EQ(world->constraintParameters.linearCompliance, 4e-9);
  // The same pointer as before, and below the same characters: the text was neither replaced nor
  // altered in place.
  EXPECT_EQ(world->solverParameters.lcp.problemDumpDescription, text);
  EXPECT_STREQ(world->solverParameters.lcp.problemDumpDescription, "run 12");
  EXPECT_EQ(world->solverParameters.h, step);
  // A record made now starts from group 0's settings.
  EXPECT_EQ(group(12).getConstraintIterativeSolverTolerance(), 0.25);
}

// Block Gauss-Seidel from zero multipliers cannot carry a stack in its sweeps: choosing the
// iterative solver, by name or by id, starts its contacts from the last step's multipliers
// (group 0 in the world's default block too); the other solvers leave the switch as it was, and
// it can be turned off after the choice.
TEST_F(ZySolverParametersTest, ChoosingTheIterativeSolverTurnsWarmStartingOn) {
  // The two ways to choose solver 1. They must have the same side effect, so each goes through the
  // same checks.
  struct Case {
    const char* how;
    std::function<void(ZySolverParameters&)> choose;
  };
  const Case cases[] = {
      {"by name", [](ZySolverParameters& p) { EXPECT_TRUE(p.setConstraintSolverByName("itr_constraint_solver")); }},
      {"by id", [](ZySolverParameters& p) { p.setConstraintSolver(1); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.how);
    // Starts each case on a fresh world. The first case leaves warm starting on in the world's
    // defaults, and a new group 3 would begin with it on.
    TearDown();
    SetUp();
    // Goes through the other two solvers first, by name and by id, to show that neither turns the
    // switch on.
    EXPECT_TRUE(group(3).setConstraintSolverByName("HybridDirectIterativeConstraintSolver"));
    group(3).setConstraintSolver(0);
    EXPECT_FALSE(group(3).isWarmStartingEnabled());
    k.choose(group(3));
    EXPECT_TRUE(group(3).isWarmStartingEnabled());
    // Group 3's choice stays in its record.
    EXPECT_EQ(world->solverParameters.warmStarting, 0);
    k.choose(group(0));
    EXPECT_TRUE(group(0).isWarmStartingEnabled());
    // Here the switch does reach the world, unlike a direct enableWarmStarting on group 0, so
    // groups made later also start warm.
    EXPECT_EQ(world->solverParameters.warmStarting, 1);
    // Turning the switch off afterwards must hold and must not change the solver chosen.
    group(3).enableWarmStarting(false);
    EXPECT_FALSE(group(3).isWarmStartingEnabled());
    EXPECT_EQ(group(3).getConstraintSolver(), 1u);
  }
}

// The names map to ids: the standard solver is 0, the iterative one 1, the hybrid one 2. The name
// read back comes from the id stored in the record.
TEST_F(ZySolverParametersTest, ChoosesTheSolverByItsRegisteredName) {
  ZyTest::LogCapture log;
  EXPECT_TRUE(group(0).setConstraintSolverByName("itr_constraint_solver"));
  EXPECT_EQ(group(0).getConstraintSolver(), 1u);
  EXPECT_STREQ(group(0).getConstraintSolverName(), "itr_constraint_solver");
  EXPECT_EQ(world->solverParameters.constraintSolverId, 1);
  EXPECT_TRUE(group(2).setConstraintSolverByName("HybridDirectIterativeConstraintSolver"));
  EXPECT_EQ(group(2).getConstraintSolver(), 2u);
  // Still group 0's choice: the hybrid solver was set on group 2 and is not passed on.
  EXPECT_EQ(world->solverParameters.constraintSolverId, 1);
  EXPECT_EQ(log.size(), 0u);

  // An unknown name returns false, logs once and leaves the solver chosen before, here the hybrid
  // one.
  EXPECT_FALSE(group(2).setConstraintSolverByName("nope"));
  EXPECT_EQ(log.count(kNotFound), 1u);
  EXPECT_TRUE(log.contains(kNotFound, Zy::kLogDebug));
  EXPECT_EQ(group(2).getConstraintSolver(), 2u);
}

// Each bad value is refused with its message; the record and the world's blocks keep every byte.
TEST_F(ZySolverParametersTest, ValuesWithoutMeaningAreRefused) {
  // Group 0 is the strictest case, since a bad value that got through would reach the world as
  // well as the record.
  ZySolverParameters& p = group(0);
  using ZyTest::Refusal;
  const std::string k = "ZySolverParameters::";
  const std::string kSolverIds = "The constraint solver id must be 0, 1 or 2.\n";
  // Paired with the cases below by position alone, so a row added to one list needs its partner at
  // the same place in the other. The array must outlive the cases, which hold pointers into these
  // strings.
  const std::string messages[] = {
      k + "setConstraintSolverMaxCouplingIteration: The coupling iteration limit must not be negative.\n",
      k + "setConstraintStdSolverMaxIteration: The LCP iteration limit must not be negative.\n",
      k + "setConstraintStdSolverTolerance: The LCP tolerance must be finite.\n",
      k + "setScaleBoxMaxIteration: The scaled-box iteration limit must not be negative.\n",
      k + "setScaleBoxTolerance: The scaled-box tolerance must not be negative.\n",
      k + "setConstraintIterativeSolverMaxIteration: The iterative iteration limit must not be negative.\n",
      k + "setConstraintIterativeSolverTolerance: The iterative tolerance must be finite.\n",
      k + "setConstraintSolver: " + kSolverIds,
      k + "setConstraintSolver: " + kSolverIds,
      k + "setConstraintLinearCompliance: The linear compliance must not be negative.\n",
      k + "setConstraintAngularCompliance: The angular compliance must be 0 or have a finite inverse.\n",
      k + "setConstraintLinearDamping: The linear damping must be finite.\n",
      k + "setConstraintAngularDamping: The angular damping must not be negative.\n",
      k + "setConstraintLinearKineticLoss: The linear kinetic loss must be finite.\n",
      k + "setConstraintAngularKineticLoss: The angular kinetic loss must not be negative.\n",
      k + "setConstraintSolverByName: name is null.\n",
      k + "setSecondarySolverGroup: group -1 is negative.\n",
      "QeldGroupingGet: Grouping index 70000 is beyond the limit of 65536.\n",
      k + "setPartitionPartMaxCount: The partition part maximum count must be 1 or more.\n",
      k + "setCriticalConstraintParameters: the damping ratio nan and the time step 0.01 must be finite and not "
          "negative.\n",
      k + "setCriticalConstraintParameters: the damping ratio 1 and the time step -inf must be finite and not "
          "negative.\n",
      k + "setCriticalConstraintParameters: the damping or the kinetic loss would not be finite.\n",
  };
  // Counts through the messages while the case list is built. This is well defined because the
  // elements of a braced list are evaluated from left to right.
  int m = 0;
  // Each case holds the expected message, the call to refuse and a getter for the value that must
  // not move. The smallest positive double, 5e-324, is refused as a compliance because its inverse
  // overflows. Group 70000 is refused by the world's own record lookup, hence the different
  // prefix. The null name stands apart from an unknown one, with a message of its own.
  const Refusal cases[] = {
      {messages[m++].c_str(), [&] { p.setConstraintSolverMaxCouplingIteration(-1); },
       [&] { return p.getConstraintSolverMaxCouplingIteration(); }},
      {messages[m++].c_str(), [&] { p.setConstraintStdSolverMaxIteration(-1); },
       [&] { return p.getConstraintStdSolverMaxIteration(); }},
      {messages[m++].c_str(), [&] { p.setConstraintStdSolverTolerance(kNaN); },
       [&] { return p.getConstraintStdSolverTolerance(); }},
      {messages[m++].c_str(), [&] { p.setScaleBoxMaxIteration(-2); }, [&] { return p.getScaleBoxMaxIteration(); }},
      {messages[m++].c_str(), [&] { p.setScaleBoxTolerance(-1e-3); }, [&] { return p.getScaleBoxTolerance(); }},
      {messages[m++].c_str(), [&] { p.setConstraintIterativeSolverMaxIteration(-1); },
       [&] { return p.getConstraintIterativeSolverMaxIteration(); }},
      {messages[m++].c_str(), [&] { p.setConstraintIterativeSolverTolerance(kInf); },
       [&] { return p.getConstraintIterativeSolverTolerance(); }},
      {messages[m++].c_str(), [&] { p.setConstraintSolver(7); }, [&] { return p.getConstraintSolver(); }},
      {messages[m++].c_str(), [&] { p.setConstraintSolver(0xFFFFFFFFu); }, [&] { return p.getConstraintSolver(); }},
      {messages[m++].c_str(), [&] { p.setConstraintLinearCompliance(-1e-9); },
       [&] { return p.getConstraintLinearCompliance(); }},
      {messages[m++].c_str(), [&] { p.setConstraintAngularCompliance(5e-324); },
       [&] { return p.getConstraintAngularCompliance(); }},
      {messages[m++].c_str(), [&] { p.setConstraintLinearDamping(kNaN); },
       [&] { return p.getConstraintLinearDamping(); }},
      {messages[m++].c_str(), [&] { p.setConstraintAngularDamping(-1.0); },
       [&] { return p.getConstraintAngularDamping(); }},
      {messages[m++].c_str(), [&] { p.setConstraintLinearKineticLoss(kInf); },
       [&] { return p.getConstraintLinearKineticLoss(); }},
      {messages[m++].c_str(), [&] { p.setConstraintAngularKineticLoss(-6e-9); },
       [&] { return p.getConstraintAngularKineticLoss(); }},
      {messages[m++].c_str(), [&] { p.setConstraintSolverByName(nullptr); }, [&] { return p.getConstraintSolver(); }},
      {messages[m++].c_str(), [&] { p.setSecondarySolverGroup(-1); }, [&] { return p.getSecondarySolverGroup(); }},
      {messages[m++].c_str(), [&] { p.setSecondarySolverGroup(70000); },
       [&] { return p.getSecondarySolverGroup(); }},
      {messages[m++].c_str(), [&] { p.setPartitionPartMaxCount(0); }, [&] { return p.getPartitionPartMaxCount(); }},
      {messages[m++].c_str(), [&] { p.setCriticalConstraintParameters(kNaN, 0.01); },
       [&] { return p.getConstraintLinearDamping(); }},
      {messages[m++].c_str(), [&] { p.setCriticalConstraintParameters(1.0, -kInf); },
       [&] { return p.getConstraintAngularKineticLoss(); }},
      // 1e300 · 1e300 / 1e-10 overflows.
      {messages[m++].c_str(), [&] { p.setCriticalConstraintParameters(1e300, 1e300); },
       [&] { return p.getConstraintAngularDamping(); }},
  };
  // Copies by value, taken before the refused calls, because the check that follows covers just
  // group 0's record.
  const QeldsParameters solverBefore = world->solverParameters;
  const QeldcConstraintParameters softnessBefore = world->constraintParameters;
  ZyTest::expectRefused(cases, p.getGrouping(), sizeof(QeldGrouping));
  // Compared as bytes, so fields that no case names are covered too.
  EXPECT_EQ(std::memcmp(&world->solverParameters, &solverBefore, sizeof solverBefore), 0);
  EXPECT_EQ(std::memcmp(&world->constraintParameters, &softnessBefore, sizeof softnessBefore), 0);
  // Group 70000 was refused before any record on the way to it was made, so there are still ten.
  EXPECT_EQ(world->groupingCount, 10);
}

// The six values are set one by one: a bad one is refused alone.
TEST_F(ZySolverParametersTest, ComplianceParametersRefuseOnlyTheBadValue) {
  ZySolverParameters& p = group(0);
  ZyTest::LogCapture log;
  // The order is compliance, damping, loss, each linear before angular. The NaN is in the place of
  // the linear damping.
  p.setConstraintComplianceParameters(1e-6, 2e-6, kNaN, 4.0, 5e-6, 6e-6);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_TRUE(log.contains("ZySolverParameters::setConstraintLinearDamping: The linear damping must be finite.\n"));
  EXPECT_EQ(p.getConstraintLinearCompliance(), 1e-6);
  EXPECT_EQ(p.getConstraintAngularCompliance(), 2e-6);
  // Keeps its default, while the values after it in the call are still set.
  EXPECT_DOUBLE_EQ(p.getConstraintLinearDamping(), 833333333.3333333);
  EXPECT_EQ(p.getConstraintAngularDamping(), 4.0);
  EXPECT_EQ(p.getConstraintLinearKineticLoss(), 5e-6);
  EXPECT_EQ(p.getConstraintAngularKineticLoss(), 6e-6);
  // The last value also reaches the world, so an error in the middle does not stop the passing on
  // from group 0 either.
  EXPECT_EQ(world->constraintParameters.angularKineticLoss, 6e-6);
}

TEST_F(ZySolverParametersTest, SecondaryGroupCreatesTheRecordsUpToIt) {
  // Ten records exist, so 10 to 14 are made, which brings the count to 15. A secondary group thus
  // exists as soon as it is named.
  group(2).setSecondarySolverGroup(14);
  EXPECT_EQ(group(2).getSecondarySolverGroup(), 14);
  EXPECT_EQ(world->groupingCount, 15);
  // Being named as a secondary does not change group 14, which refers to itself like any new
  // record.
  EXPECT_EQ(group(14).getSecondarySolverGroup(), 14);
}

// Critical parameters of one record from its own compliances: d = h·ratio/c, loss = c/h.
TEST_F(ZySolverParametersTest, CriticalParametersWriteOnlyTheRecord) {
  // Group 0 is used on purpose: its compliance setters write the world's defaults, but the
  // critical damping and loss computed from them must stay in the record.
  ZySolverParameters& p = group(0);
  p.setConstraintLinearCompliance(1e-6);
  // Zero compliance means a rigid constraint. The formula h * ratio / c would divide by zero here,
  // so both results are set to 0.
  p.setConstraintAngularCompliance(0.0);
  p.setCriticalConstraintParameters(2.0, 0.01);
  EXPECT_DOUBLE_EQ(p.getConstraintLinearDamping(), 0.01 * 2.0 / 1e-6);  // 20000 N·s/m
  EXPECT_EQ(p.getConstraintAngularDamping(), 0.0);                       // rigid: no damping
  // 1e-6 / 0.01 = 1e-4.
  EXPECT_DOUBLE_EQ(p.getConstraintLinearKineticLoss(), 1e-4);
  EXPECT_EQ(p.getConstraintAngularKineticLoss(), 0.0);
  EXPECT_EQ(p.getConstraintLinearCompliance(), 1e-6);
  // The world still has its default damping, although the record now holds 20000.
  EXPECT_DOUBLE_EQ(world->constraintParameters.linearDamping, 833333333.3333333);

  // h = 0 stands for 1/60 s.
  p.setCriticalConstraintParameters(1.0, 0.0);
  // About 16667, with the loss at 6e-5. The ratio was changed to 1 as well, so the damping is one
  // step over the compliance.
  EXPECT_DOUBLE_EQ(p.getConstraintLinearDamping(), (1.0 / 60.0) / 1e-6);
  EXPECT_DOUBLE_EQ(p.getConstraintLinearKineticLoss(), 1e-6 * 60.0);
}

// One set of inputs with the results expected. Stiffness is the inverse of the compliance used
// above.
struct Critical {
  double stiffness, ratio, h;
  double damping, loss;
};

TEST(ZySolverParametersCriticalTest, DampingAndLossFromAStiffness) {
  const Critical cases[] = {
      {1e6, 1.0, 0.01, 10000.0, 1e-4},
      {1e10, 5.0, 1.0 / 60.0, 833333333.3333333, 6e-9},  // the default softness
      {1e6, 2.0, 0.0, 2.0 / 60.0 / 1e-6, 6e-5},          // h = 0 stands for 1/60 s
      {4e4, 0.0, 0.5, 0.0, 5e-5},                        // no ratio, no damping
      {DBL_MAX, 1.0, 0.01, 0.0, 0.0},                    // rigid
  };
  ZyTest::LogCapture log;
  for (const Critical& c : cases) {
    SCOPED_TRACE(c.stiffness);
    EXPECT_DOUBLE_EQ(ZySolverParameters::getCriticalDamping(c.stiffness, c.ratio, c.h), c.damping);
    EXPECT_DOUBLE_EQ(ZySolverParameters::getCriticalLoss(c.stiffness, c.h), c.loss);
  }
  // Neither a time step of 0 nor a stiffness of DBL_MAX counts as an error, so nothing is logged.
  EXPECT_EQ(log.size(), 0u);
}

TEST(ZySolverParametersCriticalTest, BadInputGivesZeroWithAMessage) {
  // Each row has one bad input among good ones. The last two numbers fill the struct and are not
  // read here. An infinite stiffness is refused, so a rigid constraint has to be given as DBL_MAX.
  const Critical cases[] = {
      {0.0, 1.0, 0.01, 0, 0},  {-1e6, 1.0, 0.01, 0, 0},  {kNaN, 1.0, 0.01, 0, 0},
      {kInf, 1.0, 0.01, 0, 0}, {5e-324, 1.0, 0.01, 0, 0},  // 1/k overflows
      {1e6, -1.0, 0.01, 0, 0}, {1e6, kNaN, 0.01, 0, 0},  {1e6, 1.0, -0.01, 0, 0},
      {1e6, 1.0, kInf, 0, 0},
  };
  for (const Critical& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stiffness << " " << c.ratio << " " << c.h);
    // A new capture for each row, so that the count of 1 applies to that call alone.
    ZyTest::LogCapture log;
    EXPECT_EQ(ZySolverParameters::getCriticalDamping(c.stiffness, c.ratio, c.h), 0.0);
    ASSERT_EQ(log.size(), 1u);
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test. The rest of the message depends on which input was bad.
    EXPECT_EQ(log.entries()[0].text.rfind("ZySolverParameters::getCriticalDamping: the ", 0), 0u);
    EXPECT_EQ(log.entries()[0].level, Zy::kLogDebug);
  }
  ZyTest::LogCapture log;
  // 1e300 · 1e300: the damping overflows; DBL_MIN / 1e-10: the loss does.
  EXPECT_EQ(ZySolverParameters::getCriticalDamping(1e300, 1e300, 1.0), 0.0);
  // 1 / DBL_MIN is about 4.5e307 and still finite. Dividing it by a step of 1e-300 is what
  // overflows, so the inputs pass and the result is refused.
  EXPECT_EQ(ZySolverParameters::getCriticalLoss(DBL_MIN, 1e-300), 0.0);
  EXPECT_EQ(log.count("ZySolverParameters::getCriticalDamping: the result would not be finite.\n"), 1u);
  EXPECT_EQ(log.count("ZySolverParameters::getCriticalLoss: the result would not be finite.\n"), 1u);
}

// The frame's step, and 1/60 s while it is 0 (no division by 0 in the damping).
TEST(ZySolverParametersCriticalTest, TimeStepIsTheFramesOrOneSixtieth) {
  // The frame is a single shared object, so the step is set here and not taken from whatever ran
  // before.
  Zy::ZyFrame* frame = Zy::ZyFrame::instance();
  frame->setTimeStep(0.01);
  EXPECT_EQ(ZySolverParameters::getCriticalTimeStep(), 0.01);
  frame->setTimeStep(0.0);
  EXPECT_EQ(ZySolverParameters::getCriticalTimeStep(), 1.0 / 60.0);
  // Passes the substituted step on to the damping: 1/60 over a compliance of 1e-6 is about 16667
  // and finite.
  EXPECT_DOUBLE_EQ(ZySolverParameters::getCriticalDamping(1e6, 1.0, ZySolverParameters::getCriticalTimeStep()),
                   (1.0 / 60.0) / 1e-6);
  // Ends the shared frame, so that its step of 0 does not carry over into another test.
  Zy::ZyFrame::release();
}

}  // namespace
