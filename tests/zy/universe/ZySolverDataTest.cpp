// The solver-data record: the sizing rule of its arrays, its text dump and the reader of that
// dump, the refusal of records that cannot be replayed, and secondary records that find their
// bodies in the primaries of the same replay.
#include <Zy/ZyFrame>
#include <Zy/ZyMassProperties>
#include <Zy/ZyPart>
#include <Zy/ZySolverData>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QeldWorld.h"
#include "QeldsConstraintFrames.h"
#include "../zy/src/universe/ZySolverDataReader.h"
#include "support/LogCapture.h"
#include "support/SolverDataRecords.h"

namespace {

using Zy::ZySolverData;

// The name is appended as it stands, because GoogleTest's TempDir already ends in a path
// separator.
std::string tempPath(const char* name) { return ::testing::TempDir() + name; }

// Reads the file whole. One that cannot be opened gives an empty string, so a dump that was not
// written shows up as a text mismatch in the caller.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Goes through a file because printContent takes a path. The calls share one file name, so the
// text is returned as a copy that the next call cannot change.
std::string printed(const ZySolverData& d) {
  const std::string path = tempPath("solver_data.txt");
  d.printContent(path.c_str());
  return slurp(path);
}

// The arrays are raw pointers into the record's storage, so this fixes when a pointer taken
// earlier stays good: after a reset to smaller counts it does, after a reset to zero it does not.
TEST(ZySolverDataTest, ShrinkingKeepsTheStorageAndClearsWhatIsUsedAndZeroFreesIt) {
  ZySolverData d(10, 3, 5);
  // Each mass is its index plus one, so no entry is 0 beforehand and a cleared entry can be told
  // from an untouched one.
  for (int i = 0; i < 10; ++i) d.mass[i] = i + 1.0;
  double* const storage = d.mass;
  ASSERT_TRUE(d.reset(4, 3, 5));
  EXPECT_EQ(d.mass, storage);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d.mass[i], 0.0);
  EXPECT_EQ(d.mass[4], 5.0);  // past the count: untouched
  EXPECT_EQ(d.partCount, 4);
  // The reset also puts the scalar fields back to their starting values. A record read from a dump
  // is expected to carry this same key.
  EXPECT_EQ(d.sliceKey, 2147483647);
  EXPECT_EQ(d.primary, 1);
  // With zero counts the arrays are released and their pointers become null, so storage must not
  // be read from here on.
  ASSERT_TRUE(d.reset(0, 0, 0));
  EXPECT_EQ(d.mass, nullptr);
  EXPECT_EQ(d.jacobian, nullptr);
  EXPECT_EQ(d.bodyIds, nullptr);
  ZyTest::LogCapture log;
  // A negative count is answered with false and a message that repeats the three counts in
  // argument order.
  EXPECT_FALSE(d.reset(-1, 0, 0));
  EXPECT_TRUE(log.contains("ZySolverData::reset: counts -1 parts, 0 constraints, 0 rows are not sizes.\n"));
}

TEST(ZySolverDataTest, ListsBreakLinesByTheirWidthAndWriteTheLargestDoubleAsInf) {
  ZySolverData empty(0, 0, 0);
  EXPECT_EQ(printed(empty), "Part count 0, constraint count 0, row count 0\n");

  // Five numbers fit on a line of this list, so seven values break into five and two. Matching up
  // to "pos:" also shows that no blank line or further value follows the sixth index.
  ZySolverData seven(7, 0, 0);
  for (int i = 0; i < 7; ++i) seven.mass[i] = i;
  const std::string text = printed(seven);
  EXPECT_NE(text.find("mass:\n  0.000  1.000  2.000  3.000  4.000\n  5.000  6.000\npos:\n"), std::string::npos) << text;

  // The contact problem has two parts and two constraints, of three rows and one row. The first
  // constraint joins bodies 0 and 1, the second holds body 0 alone.
  auto d = ZyTest::contactProblem();
  const std::string problem = printed(*d);
  // Row 0 is bounded below by 0 and the other rows are unbounded. The bounds are stored as plus or
  // minus DBL_MAX, which in three decimals would print hundreds of digits.
  EXPECT_NE(problem.find("low:\n  0.000  -inf  -inf  -inf\nupp:\n  inf  inf  inf  inf\n"), std::string::npos)
      << problem;
  // The body ids take one line per constraint, and the Jacobian is grouped by constraint, then
  // body, then row.
  EXPECT_NE(problem.find("bids\n 0 1\n 0\njac\nconstraint 0  body 0\nrow 0:  0.000 0.000 -1.000"), std::string::npos)
      << problem;
}

// A record whose indices do not hold together says its counts only.
TEST(ZySolverDataTest, ARecordWithABadBodyIdPrintsItsCountsOnly) {
  auto d = ZyTest::contactProblem();
  // With two parts the valid ids are 0 and 1, so 2 is the first one out of range. The comparison
  // is of the whole text, so nothing may follow the count line.
  d->bodyIds[1] = 2;
  EXPECT_EQ(printed(*d), "Part count 2, constraint count 2, row count 4\n");
}

// Rounding to three decimals moves a value by at most 0.0005, which is the tolerance used below.
// Indices and counts are whole numbers and must return exactly.
TEST(ZySolverDataReaderTest, APrintedProblemReadsBackToItsThreeDecimals) {
  auto d = ZyTest::contactProblem();
  d->phi[0] = 0.0123456;
  // Velocities take six numbers per body, linear before angular, so this is the angular y
  // component of body 1. It prints as -1.234, an error of 0.00049, just inside the tolerance.
  d->velocity[6 * 1 + 4] = -1.23449;
  d->hasAddedMass[1] = 1;
  // Added mass is a 6 by 6 block per part, so offset 36 starts part 1's block, and every seventh
  // entry from there is on its diagonal.
  for (int e = 0; e < 36; ++e) d->addedMass[36 + e] = e % 7 == 0 ? 0.3337 : 0.0;
  const std::string path = tempPath("solver_data_read.txt");
  d->printContent(path.c_str());
  ZyTest::LogCapture log;
  // The caller owns the record returned. The time step is an argument of the reader, and the
  // record must take it from there.
  std::unique_ptr<ZySolverData> back(Zy::ZySolverDataRead(path.c_str(), 0.01));
  ASSERT_NE(back, nullptr) << (log.size() ? log.entries()[0].text : "");
  EXPECT_EQ(back->timeStep, 0.01);
  EXPECT_EQ(back->sliceKey, 2147483647);
  // Assertions rather than expectations, since the loops below index the arrays by these sizes.
  ASSERT_EQ(back->partCount, 2);
  ASSERT_EQ(back->constraintCount, 2);
  ASSERT_EQ(back->rowCount, 4);
  // Six values per row and body: 6 * (3 rows * 2 bodies + 1 row * 1 body) = 42. The body ids are 2
  // + 1 = 3.
  EXPECT_EQ(back->jacobianCount, 42);
  EXPECT_EQ(back->bodyIdCount, 3);
  // Pairs an array of the printed record with its copy. The lengths follow from two parts and four
  // rows: 9 inertia values per part give 18, 36 added-mass values give 72, 4 quaternion values
  // give 8.
  struct List {
    const char* name;
    const double* a;
    const double* b;
    int n;
  } lists[] = {{"mass", d->mass, back->mass, 2},          {"inertia", d->inertia, back->inertia, 18},
               {"addedmass", d->addedMass, back->addedMass, 72}, {"pos", d->position, back->position, 6},
               {"quat", d->orientation, back->orientation, 8},   {"vel", d->velocity, back->velocity, 12},
               {"force", d->force, back->force, 12},             {"phi", d->phi, back->phi, 4},
               {"low", d->lower, back->lower, 4},                {"upp", d->upper, back->upper, 4},
               {"eps", d->epsilon, back->epsilon, 4},            {"gam", d->gamma, back->gamma, 4},
               {"coef", d->coefficient, back->coefficient, 4},   {"jac", d->jacobian, back->jacobian, 42}};
  for (const List& l : lists)
    for (int i = 0; i < l.n; ++i) {
      // A bound printed as inf has to come back as DBL_MAX itself. A true infinity would fail
      // here.
      if (std::fabs(l.a[i]) == DBL_MAX)
        EXPECT_EQ(l.b[i], l.a[i]) << l.name << i;  // exact
      else
        EXPECT_NEAR(l.b[i], l.a[i], 5e-4) << l.name << i;
    }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(back->reference[i], d->reference[i]);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(back->type[k], d->type[k]);
    EXPECT_EQ(back->rowCountPerConstraint[k], d->rowCountPerConstraint[k]);
    EXPECT_EQ(back->bodyCountPerConstraint[k], d->bodyCountPerConstraint[k]);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(back->bodyIds[i], d->bodyIds[i]);
  EXPECT_EQ(back->hasAddedMass[1], 1);
  EXPECT_EQ(log.size(), 0u);
}

// Each fault is reported at the line that shows it.
TEST(ZySolverDataReaderTest, ABadTextIsNamedByFileAndLine) {
  auto d = ZyTest::contactProblem();
  const std::string good = printed(*d);
  struct Row {
    const char* from;
    const char* to;
    const char* message;
  } rows[] = {
      {"mass:", "masses:", "ZySolverDataRead: dump:3: expected \"mass:\".\n"},
      {"mass:\n  1.000  1.000", "mass:\n  1.000  x", "ZySolverDataRead: dump:4: not a number of the list.\n"},
      {"mass:\n  1.000  1.000", "mass:\n  0.000  1.000", "ZySolverDataRead: dump:3: mass[0] = 0 is not a mass in [1e-12, 1e+12].\n"},
      {"rcount:\n  3  1", "rcount:\n  3  2", "ZySolverDataRead: dump:59: the constraints' rows do not add up to the row count.\n"},
      {"bids\n 0 1\n", "bids\n 0 1 1\n", "ZySolverDataRead: dump:66: more body ids than bodies.\n"},
      {"bids\n 0 1\n", "bids\n 0 3\n", "ZySolverDataRead: dump:65: bids[1] = 3 names no part of 2.\n"},
      {"Part count 2", "Part count 999999", "ZySolverDataRead: dump:1: counts larger than the text holds.\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.to);
    std::string text = good;
    const size_t at = text.find(r.from);
    // If the dump's layout changes, the phrase is not found and the test stops here. Otherwise
    // replace would throw for a position past the end.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::strlen(r.from), r.to);
    ZyTest::LogCapture log;
    // The second argument is just the name that the messages put before the line number.
    EXPECT_EQ(Zy::ZySolverDataReadText(text, "dump", 0.01), nullptr);
    EXPECT_TRUE(log.contains(r.message, Zy::kLogError)) << (log.size() ? log.entries()[0].text : "");
    // Reading stops at the first fault, so a bad text gives one message and no run of follow-up
    // errors.
    EXPECT_EQ(log.size(), 1u);
  }
  ZyTest::LogCapture log;
  EXPECT_EQ(Zy::ZySolverDataRead("/nonexistent/dump.txt", 0.01), nullptr);
  EXPECT_TRUE(log.contains("ZySolverDataRead: /nonexistent/dump.txt:0: cannot be opened.\n", Zy::kLogError));
}

class ZySolverDataStep : public ::testing::Test {
 protected:
  void SetUp() override {
    Zy::ZyFrame::instance()->setMaxThreadCount(1);
    universe = new Zy::ZyUniverse(16, 100, nullptr);
    Zy::ZyFrame::instance()->addUniverse(universe);
  }
  // The universe was handed to the frame, so releasing the frame is the whole clean-up and the
  // fixture does not delete the universe.
  void TearDown() override { Zy::ZyFrame::release(); }
  Zy::ZyUniverse* universe = nullptr;
};

// One error naming the record and the field; nothing solved, the world as it was.
TEST_F(ZySolverDataStep, ARecordThatCannotBeSolvedIsRefusedBeforeAnythingIsBuilt) {
  // Each spoiler breaks one rule in one of the two records, and the number in the message is the
  // record's position in the list passed. The rcount row also sets reference[2], because with two
  // rows in constraint 0 that row becomes the first of constraint 1 and must refer to a row of its
  // own constraint.
  struct Row {
    const char* message;
    std::function<void(ZySolverData& primary, ZySolverData& secondary)> spoil;
  } rows[] = {
      {"Record 0: bids[1] = 2 names no part of 2.\n", [](ZySolverData& p, ZySolverData&) { p.bodyIds[1] = 2; }},
      {"Record 0: rcount adds up to 3 rows, not 4.\n", [](ZySolverData& p, ZySolverData&) {
         p.rowCountPerConstraint[0] = 2;
         p.reference[2] = 0;
       }},
      {"Record 0: bcount[1] = 0 is not 1 to 6.\n", [](ZySolverData& p, ZySolverData&) { p.bodyCountPerConstraint[1] = 0; }},
      {"Record 0: bcount[0] = 7 is not 1 to 6.\n", [](ZySolverData& p, ZySolverData&) { p.bodyCountPerConstraint[0] = 7; }},
      {"Record 0: jac holds 41 values, short of the 42 of its constraints.\n",
       [](ZySolverData& p, ZySolverData&) { p.jacobianCount = 41; }},
      {"Record 0: refn[1] = 2 is not a row of constraint 0 before row 1.\n",
       [](ZySolverData& p, ZySolverData&) { p.reference[1] = 2; }},
      {"Record 0: refn[3] = 1 is not a row of constraint 1 before row 0.\n",
       [](ZySolverData& p, ZySolverData&) { p.reference[3] = 1; }},
      {"Record 0: type[1] = 17 is no joint kind.\n", [](ZySolverData& p, ZySolverData&) { p.type[1] = 17; }},
      {"Record 0: mass[1] = 0 is not a mass in [1e-12, 1e+12].\n", [](ZySolverData& p, ZySolverData&) { p.mass[1] = 0.0; }},
      {"Record 0: mass[0] = nan is not a mass in [1e-12, 1e+12].\n",
       [](ZySolverData& p, ZySolverData&) { p.mass[0] = std::nan(""); }},
      {"Record 0: inertia[0]: inertia tensor must be positive definite.\n",
       [](ZySolverData& p, ZySolverData&) { p.inertia[4] = -1.0; }},
      {"Record 0: quat[1] is zero or not finite.\n", [](ZySolverData& p, ZySolverData&) { p.orientation[4] = 0.0; }},
      {"Record 0: h = 0 is not a time step in (0, 100].\n", [](ZySolverData& p, ZySolverData&) { p.timeStep = 0.0; }},
      {"Record 1: h = -0.1 is not a time step in (0, 100].\n", [](ZySolverData&, ZySolverData& s) { s.timeStep = -0.1; }},
      {"Record 1: primaryIdx[0] = 1 names no earlier primary record.\n",
       [](ZySolverData&, ZySolverData& s) { s.primaryIndex[0] = 1; }},
      {"Record 1: idxInPrimary[1] = 2 names no part of record 0.\n",
       [](ZySolverData&, ZySolverData& s) { s.indexInPrimary[1] = 2; }},
  };
  QeldWorld* world = universe->getQeldWorld();
  // Records bring their own time step, so the world's is kept here to show that a refused replay
  // did not overwrite it.
  const double h = world->timeStep;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.message);
    // A fresh pair for each row, or the damage of earlier rows would still be there.
    auto primary = ZyTest::contactProblem();
    auto secondary = ZyTest::couplingProblem(0, 0);
    // Both bodies of the coupling come from record 0. This makes the second one its part 1, so
    // that two different bodies are joined.
    secondary->indexInPrimary[1] = 1;
    r.spoil(*primary, *secondary);
    ZyTest::LogCapture log;
    universe->stepSolverData({primary.get(), secondary.get()});
    EXPECT_TRUE(log.contains(std::string("QeldWorldStepSolverData: ") + r.message, Zy::kLogDebug))
        << (log.size() ? log.entries()[0].text : "");
    EXPECT_EQ(log.size(), 1u);
    // Neither record may have a result, even when just the secondary is bad: the whole list is
    // checked before the first record is solved.
    EXPECT_EQ(primary->result, nullptr);
    EXPECT_EQ(secondary->result, nullptr);
    EXPECT_EQ(world->timeStep, h);
    EXPECT_EQ(world->solverFrames->partitionCount(), 0);
  }
  // A secondary record before its primary is refused too; the unspoilt pair is solved.
  auto primary = ZyTest::contactProblem();
  auto secondary = ZyTest::couplingProblem(0, 0);
  secondary->indexInPrimary[1] = 1;
  ZyTest::LogCapture log;
  // primaryIndex counts positions in the list. With the secondary in front, its index 0 names
  // itself and not an earlier record.
  universe->stepSolverData({secondary.get(), primary.get()});
  EXPECT_TRUE(log.contains("QeldWorldStepSolverData: Record 0: primaryIdx[0] = 0 names no earlier primary record.\n"));
  universe->stepSolverData({primary.get(), secondary.get()});
  // The capture still holds the message of the refused call, so a size of 1 means the good order
  // logged nothing.
  EXPECT_EQ(log.size(), 1u) << log.entries().back().text;
  EXPECT_NE(primary->result, nullptr);
  EXPECT_NE(secondary->result, nullptr);
}

// A secondary problem moves the bodies of its primaries: it reads their mass matrices, the one
// with added mass included, after they are solved.
TEST_F(ZySolverDataStep, ASecondaryRecordSeesThePrimariesBodiesWithTheirAddedMass) {
  auto first = ZyTest::contactProblem();
  auto second = ZyTest::contactProblem();
  // Part 0 of the first problem: 1 kg plus 2 kg of added mass along every linear axis.
  first->hasAddedMass[0] = 1;
  // Entries 0, 7 and 14 are the linear diagonal of the 6 by 6 block.
  for (int e = 0; e < 3; ++e) first->addedMass[7 * e] = 2.0;
  // The first body comes from record 0 and the second from record 1, each being part 0 there.
  auto coupling = ZyTest::couplingProblem(0, 1);
  ZyTest::LogCapture log;
  universe->stepSolverData({first.get(), second.get(), coupling.get()});
  ASSERT_EQ(log.size(), 0u) << log.entries()[0].text;
  ASSERT_NE(first->result, nullptr);
  ASSERT_NE(coupling->result, nullptr);
  const double* mine = coupling->result->inverseMassMatrix;
  const double* primaries[2] = {first->result->inverseMassMatrix, second->result->inverseMassMatrix};
  // Compared exactly: the secondary must use the primaries' matrices as they are, and one rebuilt
  // with different rounding would fail.
  for (int j = 0; j < 2; ++j)
    for (int e = 0; e < 36; ++e) EXPECT_EQ(mine[36 * j + e], primaries[j][e]) << j << " " << e;
  // The linear block of the body at rest is the inverse of mass plus added mass.
  EXPECT_NEAR(mine[0], 1.0 / 3.0, 1e-12);
  // Entry 36 starts the second body's matrix. Its part has 1 kg and no added mass, so the inverse
  // is 1.
  EXPECT_NEAR(mine[36], 1.0, 1e-12);
  EXPECT_EQ(coupling->result->solverName, first->result->solverName);
  EXPECT_FALSE(first->result->solverName.empty());
  // Once a record has a result, the dump goes on with a second section that repeats the counts,
  // here those of the coupling's single row.
  const std::string text = printed(*coupling);
  EXPECT_NE(text.find("\nResult data\nSolver id " + std::to_string(coupling->result->solverId) + ", solver name " +
                      coupling->result->solverName + "\nPart count 2, constraint count 1, row count 1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("inv_mass_matrix:\n  0.333  0.000  0.000"), std::string::npos) << text;
}

// The result's pose and velocity come from the parts as they are.
TEST_F(ZySolverDataStep, TheIntegrationResultIsThePartsPoseVelocityAndWorldInertia) {
  auto* part = new Zy::ZyPart(2.0);
  universe->addPart(part);
  part->setPosition(1.0, 2.0, 3.0);
  part->setLinearVelocity(Zy::ZyPart::Vector3(0.5, 0.0, -1.0));
  ZySolverData d(1, 0, 0);
  // The result must exist before the copy. The bare record at the end shows that without it the
  // call only logs a message.
  d.resetResult();
  ZySolverData::copyIntegrationResult({part}, &d);
  const ZySolverData::Result& r = *d.result;
  const double position[3] = {1.0, 2.0, 3.0}, velocity[6] = {0.5, 0.0, -1.0, 0.0, 0.0, 0.0};
  for (int e = 0; e < 3; ++e) EXPECT_EQ(r.position[e], position[e]);
  for (int e = 0; e < 6; ++e) EXPECT_EQ(r.velocity[e], velocity[e]);
  // The quaternion starts with its scalar part, which is 1 for a part that was not turned.
  EXPECT_EQ(r.orientation[0], 1.0);
  double I[3][3];
  part->getMergedMassProperties()->getInertiaTensorAbsolute(I);
  // The nine values are stored row by row: e = 5 is row 1, column 2.
  for (int e = 0; e < 9; ++e) EXPECT_EQ(r.globalInertia[e], I[e / 3][e % 3]);
  ZyTest::LogCapture log;
  ZySolverData bare(1, 0, 0);
  ZySolverData::copyIntegrationResult({part}, &bare);
  EXPECT_TRUE(log.contains("ZySolverData::copyIntegrationResult: Record or its result is null.\n"));
}

}  // namespace
