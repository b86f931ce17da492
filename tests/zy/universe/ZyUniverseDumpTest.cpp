// The universe's text dump and its two verifications: the texts of parts, geometries, counts,
// solver groups and sleep defaults; the mass, inertia and dynamics findings, each checked by the
// exact text, and the stepper option's static check running both.
#include <Zy/DumpFileHelper>
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyFrameStepperOption>
#include <Zy/ZyHinge>
#include <Zy/ZyPart>
#include <Zy/ZySolverParameters>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/DumpText.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyPart;
using Zy::ZyUniverse;
using ZyTest::LogCapture;

// A memory stream the verifications write into.
class MemoryFile {
 public:
  // The stream keeps the addresses of mBuffer and mSize and writes through them when it is flushed
  // or closed, so the object must stay where it was built.
  MemoryFile() : mFile(open_memstream(&mBuffer, &mSize)) {}
  ~MemoryFile() {
    // The close comes first because it may still flush into the buffer and move it. The buffer
    // comes from malloc and belongs to the caller, so it is freed here, once the stream is gone.
    std::fclose(mFile);
    std::free(mBuffer);
  }
  // A copy would share the stream and the buffer, and both destructors would close and free them.
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  FILE* get() const { return mFile; }
  std::string text() const {
    // The pointer and the size are only up to date after a flush. The verifications leave the
    // stream open, so without this the text could be missing or short.
    std::fflush(mFile);
    return std::string(mBuffer, mSize);
  }

 private:
  // Members are initialised in declaration order. The buffer and the size stand before mFile so
  // that their own initialisers have run when the constructor hands their addresses to the stream.
  char* mBuffer = nullptr;
  size_t mSize = 0;
  FILE* mFile;
};

// A small universe with two ways to read its text: the verifications write into the memory stream,
// while dump() goes through a file path. The parameterised fixtures below build on it, so a test
// adds its parts, runs one of the calls and compares the text.
class ZyUniverseDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    universe = std::make_unique<ZyUniverse>(100, 100, nullptr);
    // Without this call the findings would go to standard error and out would stay empty.
    universe->setVerificationFile(out.get());
  }
  void TearDown() override {
    // The universe holds the pointer to the stream and has to go while the stream is open. It is
    // also gone before the frame is released.
    universe.reset();
    Zy::ZyFrame::release();
  }
  // Adds a named part to the universe and returns a pointer that the tests use but never delete.
  // The name may be null; the test of unnamed objects relies on that.
  ZyPart* part(const char* name, double mass) {
    auto* p = new ZyPart(mass);
    p->setName(name);
    universe->addPart(p);
    return p;
  }
  // Each call writes a fresh dump, so a test can change the universe and call it again to see the
  // difference.
  std::string dump() const {
    return ZyTest::dumpText([this](const char* path) { universe->printContent(path); });
  }

  // Declared before the universe, so it is destroyed after it even when TearDown has not reset the
  // universe.
  MemoryFile out;
  std::unique_ptr<ZyUniverse> universe;
};

// The text between the first occurrence of from and the next occurrence of to after it.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
  // The result starts with from itself and stops before to. In "a[b]c" with "[" and "]", a is 1
  // and b is 3, which gives "[b". A missing from yields a marker that shows up in the failed
  // comparison; a missing to yields the rest of the text.
  const size_t a = text.find(from);
  if (a == std::string::npos) return "<no " + from + ">";
  // The search starts behind from, so an occurrence of to inside from does not end the section at
  // once.
  const size_t b = text.find(to, a + from.size());
  return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// Both solver group sections print this legend right under their heading, before any group.
const char* const kLegend =
    "\tLC: LinearCompliance \t LD: LinearDamping \t\t LK: LinearKineticLoss\n"
    "\tAC: AngularCompliance \t AD: AngularDamping \t AK: AngularKineticLoss\n";

// --- the dump ---

TEST_F(ZyUniverseDumpTest, StaticPartWithoutGeometryAndItsCounts) {
  ZyPart* ground = part("ground", 0.0);
  // The part is static by its control, and the counts below list it as frozen, not as dynamic.
  ground->setControl(ZyPart::kControlStatic);
  ground->setPosition(1.0, 2.0, 3.0);
  LogCapture log;
  const std::string text = dump();
  // Comparing everything before the counts also shows that the dump begins with the part and that
  // no geometry or constraint text follows it.
  EXPECT_EQ(text.substr(0, text.find("\ndynamic part count")),
            "Part: ground\nStatic : position = 1.00, 2.00, 3.00, euler = 0.00, 0.00, 0.00\n\n");
  const char* const counts[] = {"\ndynamic part count = 0\n", "frozen part count = 1\n", "asleep part count = 0\n",
                                "enabled constraint count = 0\n\n"};
  // The counts go to the trace log as well as into the file. Joining the lines checks that the
  // file holds them in this order, with nothing between them or before the solver parameters.
  std::string all;
  for (const char* line : counts) {
    EXPECT_TRUE(log.contains(line, Zy::kLogTrace)) << line;
    all += line;
  }
  EXPECT_NE(text.find(all + "Global solver parameters:\n"), std::string::npos) << text;
  // No dynamic part: both group sections hold their heading and legend only.
  EXPECT_NE(text.find(std::string("Solver group in use:\n") + kLegend + "\nSecondary solver group in use:\n" + kLegend +
                      "\nDefault Auto-Disable Parameters:\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("====== Beginning the material table"), std::string::npos) << "the table dumps into the file";
}

TEST_F(ZyUniverseDumpTest, DefaultSleepParametersInTheirLabelledOrder) {
  // The defaults are static and shared by the whole process, so they are saved here and put back
  // right after the dump, before the comparison.
  double ls, as, la, aa;
  int steps;
  ZyPart::getDefaultAutoSleepParameters(ls, as, la, aa, steps);
  // The setter takes both speeds first and then both accelerations, while the dump pairs speed
  // with acceleration. Four different values expose a swap: 0.1, 0.2, 0.3, 0.4 go in and are
  // printed as 0.1, 0.3, 0.2, 0.4.
  ZyPart::setDefaultAutoSleepParameters(0.1, 0.2, 0.3, 0.4, 7);
  const std::string text = dump();
  ZyPart::setDefaultAutoSleepParameters(ls, as, la, aa, steps);
  EXPECT_EQ(between(text, "Default Auto-Disable Parameters:\n", "===="),
            "Default Auto-Disable Parameters:\n"
            "Lin Speed = 0.1 Lin Acc = 0.3   Ang Speed = 0.2  Ang Acc = 0.4  steps = 7\n\n\n");
}

// A 2 kg unit box in group 3: I = m/6 on the diagonal. Its geometry appears under the part and
// again in the universe's list; group 3 is in use, and is its own secondary group.
TEST_F(ZyUniverseDumpTest, DynamicPartWithBoxInGroupThree) {
  ZyPart* box = part("box", 2.0);
  box->setSolverGroup(3);
  auto* g = new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
  g->setName("cube");
  box->addCollisionGeometry(g);
  // The part moves after the geometry was added, so the expected line has the geometry's relative
  // position at 0 and its absolute position at z = 4.
  box->setPosition(0.0, 0.0, 4.0);
  // The strength is set so that its line appears for the group in use; the secondary section must
  // leave that line out.
  universe->getSolverParameters(3)->setStrength(2);
  // The dump writes the same line under the part and in the universe's geometry list, so both
  // comparisons share it.
  const std::string geometryLine =
      "   cg depth=0, material=NULL,name=cube, type=ZyBox, status=NotDisabled, relpos = 0.000 0.000 0.000, "
      "abspos = 0.000 0.000 4.000, aabb = 1.000 1.000 1.000\n";
  const std::string text = dump();
  EXPECT_EQ(between(text, "Part: box", "CollisonGeometry"),
            "Part: box\n"
            "Dynamic : mass = 2 in group 3 \n"
            " position = 0.00, 0.00, 4.00, euler = 0.00, 0.00, 0.00\n"
            "   v  , w    = 0.00, 0.00, 0.00 and 0.00, 0.00, 0.00\n"
            "Inertia Matrix : \n"
            "    0.333333,     0.000000,     0.000000\n"
            "    0.000000,     0.333333,     0.000000\n"
            "    0.000000,     0.000000,     0.333333\n"
            "   lin_speed  =     0.000000 lin_acc  =     0.000000 ang_speed =     0.000000 ang_ acc =     0.000000"
            "          alive = 0\n"
            "   thresholds =     0.020000                0.002000                 0.001000                0.002000"
            "          alive = 10\n"
            " 1 Collision geometries:\n" +
                geometryLine + "is Hole=0 dX=1 dY=1dZ=1\n\n\n");
  // The list entry ends in one line feed less than the part's text, because the section is cut
  // before the line feed that precedes the counts.
  EXPECT_EQ(between(text, "CollisonGeometry", "\ndynamic"),
            "CollisonGeometry: cube\n" + geometryLine + "is Hole=0 dX=1 dY=1dZ=1\n\n");
  // The search is case-sensitive: the group's own line says "secondary solver group" in lower case
  // and does not end the section early; the next heading does.
  const std::string inUse = between(text, "Solver group in use:", "Secondary");
  EXPECT_NE(inUse.find("Parameters for group id: 3 (Std), partition part max count =  50, cross grp depth =   0, "
                       "max coupling iterations =   5, secondary solver group =   3\n\tStrength = 2\n\tLC = "),
            std::string::npos)
      << inUse;
  EXPECT_EQ(inUse.find("group id: 0"), std::string::npos) << "group 0 holds no part";
  const std::string secondary = between(text, "Secondary solver group in use:", "Default");
  EXPECT_NE(secondary.find("secondary solver group =   3\n\tLC = "), std::string::npos) << "no strength line";
  EXPECT_NE(text.find("dynamic part count = 1\nfrozen part count = 0\nasleep part count = 0\n"), std::string::npos);
  // Passing false puts the part to sleep, which the second dump must count.
  box->wakeDynamics(false);
  EXPECT_NE(dump().find("asleep part count = 1\n"), std::string::npos);
}

// The count is of the constraints in effect; a user-disabled one writes its first line only.
TEST_F(ZyUniverseDumpTest, ConstraintsAndTheEnabledCount) {
  ZyPart* a = part("a", 1.0);
  ZyPart* b = part("b", 1.0);
  ZyPart* c = part("c", 1.0);
  const double at[3] = {0.0, 0.0, 0.0};
  const double axis[3] = {0.0, 0.0, 1.0};
  auto* first = new Zy::ZyHinge(a, b, at, axis);
  auto* second = new Zy::ZyHinge(b, c, at, axis);
  auto* third = new Zy::ZyHinge(a, c, at, axis);
  first->setName("first");
  second->setName("second");
  third->setName("third");
  for (Zy::ZyConstraint* h : {first, second, third}) universe->addConstraint(h);
  // Disabled only after it was added, so the universe still holds and lists it.
  second->enable(false);
  const std::string text = dump();
  // Each constraint's text dump and a line feed: the disabled one its first line only.
  const size_t at1 = text.find("Constraint: ZyHinge: first\nUniverse:");
  // The pattern runs from the end of the first constraint to the start of the third, so nothing
  // but the one line can stand for the disabled hinge.
  const size_t at2 = text.find("\n\nConstraint: ZyHinge: second: is disabled\n\nConstraint: ZyHinge: third\nUniverse:");
  const size_t at3 = text.find("\n\n\ndynamic part count = 3\n");
  EXPECT_NE(at1, std::string::npos) << text;
  EXPECT_NE(at2, std::string::npos) << text;
  EXPECT_NE(at3, std::string::npos) << text;
  // The positions are worth comparing only because each was checked against npos above. They show
  // that the constraints come in the order they were added, ahead of the counts.
  EXPECT_LT(at1, at2);
  EXPECT_LT(at2, at3);
  EXPECT_NE(text.find("enabled constraint count = 2\n\n"), std::string::npos);
}

// Parts name their groups, the groups their secondary groups: the dump reads them and makes
// none (the universe's group accessor would).
TEST_F(ZyUniverseDumpTest, DumpMakesNoSolverGroup) {
  ZyPart* p = part("p", 1.0);
  p->setSolverGroup(4);
  universe->getSolverParameters(4)->setSecondarySolverGroup(12);
  // Counted after the set-up, since the accessor call above may itself have made groups. Only the
  // dump lies between the two counts.
  const int groups = universe->getSolverGroupCount();
  const std::string text = dump();
  // Group 12 holds no part and is known only as the secondary group of group 4, yet its parameters
  // must be listed.
  EXPECT_EQ(universe->getSolverGroupCount(), groups);
  EXPECT_NE(between(text, "Secondary solver group in use:", "Default").find("Parameters for group id: 12 (Std)"),
            std::string::npos);
}

TEST_F(ZyUniverseDumpTest, UnopenableFileWarnsAndWritesNothing) {
  part("p", 1.0);
  LogCapture log;
  const std::string console =
      ZyTest::unopenableDumpConsole([this](const char* path) { universe->printContent(path); });
  // The failure is reported through the log alone. None of the dump may fall through to the
  // console.
  EXPECT_EQ(console, "");
  EXPECT_TRUE(log.contains(std::string("ZyUniverse::printContent - ERROR unable to open file for writing: ") +
                               ZyTest::unopenableDumpPath() + "\n",
                           Zy::kLogWarn));
  // The shared dump handler must not keep a reference after a failed open.
  EXPECT_EQ(Zy::DumpFileHelper::sDumpHandler.getReferenceCount(), 0);
}

TEST_F(ZyUniverseDumpTest, NullFileNameWritesToStandardError) {
  part("p", 1.0);
  ::testing::internal::CaptureStderr();
  universe->printContent(nullptr);
  // Ends the capture, so that messages of failed expectations below reach the real standard error.
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The prefix is 8 characters for the part's line with its line feed and 17 for the start of the
  // next line, 25 together.
  EXPECT_EQ(err.substr(0, 25), "Part: p\nDynamic : mass = ");
  EXPECT_NE(err.find("====== Material table Entries"), std::string::npos);
}

TEST_F(ZyUniverseDumpTest, UnnamedObjectsPrintEmptyNames) {
  // Neither the part nor its geometry gets a name. The dump must print nothing in the name's
  // place, not fail on the null.
  ZyPart* p = part(nullptr, 1.0);
  p->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0)));
  const std::string text = dump();
  EXPECT_EQ(text.substr(0, 13), "Part: \nDynami");
  EXPECT_NE(text.find("material=NULL,name=, type=ZyBox"), std::string::npos);
  EXPECT_NE(text.find("CollisonGeometry: \n"), std::string::npos);
}

// --- verifyDynamics ---

struct DynamicsCase {
  // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
  const char* what;
  double mass;
  // The whole text of the verification, heading included.
  const char* expected;
};

class ZyUniverseVerifyDynamicsTest : public ZyUniverseDumpTest,
                                     public ::testing::WithParamInterface<DynamicsCase> {};

TEST_P(ZyUniverseVerifyDynamicsTest, MassOfOneDynamicPart) {
  part("p", GetParam().mass);
  // The first argument is the prefix put before each finding; the second is the level, 0 being the
  // lowest used here.
  universe->verifyDynamics("P", 0);
  EXPECT_EQ(out.text(), GetParam().expected);
}

// The bounds belong to the accepted range: 1e-6 and 1e5 pass, while 5e-7 and 2e5 lie outside it. A
// mass finding takes the place of the "No problem found." line.
INSTANTIATE_TEST_SUITE_P(
    Masses, ZyUniverseVerifyDynamicsTest,
    ::testing::Values(
        DynamicsCase{"tiny", 5e-7, "Verifying parts and constraints dynamics:\nP: entity p has extreme mass\n\n\n\n"},
        DynamicsCase{"lowest", 1e-6, "Verifying parts and constraints dynamics:\nNo problem found.\n\n\n"},
        DynamicsCase{"one", 1.0, "Verifying parts and constraints dynamics:\nNo problem found.\n\n\n"},
        DynamicsCase{"highest", 1e5, "Verifying parts and constraints dynamics:\nNo problem found.\n\n\n"},
        DynamicsCase{"huge", 2e5, "Verifying parts and constraints dynamics:\nP: entity p has extreme mass\n\n\n\n"}),
    [](const ::testing::TestParamInfo<DynamicsCase>& info) { return std::string(info.param.what); });

TEST_F(ZyUniverseDumpTest, StaticAndAnimatedPartsAreNotChecked) {
  // This mass would be reported as extreme on a dynamic part, so the clean result shows that the
  // control is what exempts it.
  ZyPart* s = part("s", 5e-7);
  s->setControl(ZyPart::kControlStatic);
  part("a", 0.0);
  universe->verifyDynamics("P", 2);
  EXPECT_EQ(out.text(), "Verifying parts and constraints dynamics:\nNo problem found.\n\n\n");
}

// One hinge between two 1 kg parts, its coordinates set up by each case.
struct ConstraintCase {
  const char* what;
  int level;
  // A plain function pointer, so the lambdas in the table cannot capture anything and work only on
  // the constraint they are given.
  void (*setup)(Zy::ZyConstraint* c);
  const char* expected;  // after the heading
};

class ZyUniverseVerifyConstraintTest : public ZyUniverseDumpTest,
                                       public ::testing::WithParamInterface<ConstraintCase> {};

TEST_P(ZyUniverseVerifyConstraintTest, FindingsByLevel) {
  const double at[3] = {0.0, 0.0, 0.0};
  const double axis[3] = {0.0, 0.0, 1.0};
  // The order in which the two part() calls run is unspecified. It does not matter, since the
  // masses are equal and the expected texts do not name the parts.
  auto* hinge = new Zy::ZyHinge(part("a", 1.0), part("b", 1.0), at, axis);
  hinge->setName("h");
  universe->addConstraint(hinge);
  // Every limit is switched on first, so the missing-limit finding can come only from the case
  // that switches coordinate 0 off again.
  for (int i = 0; i < hinge->getCoordinateCount(); ++i) hinge->setLimitsActive(i, true);
  GetParam().setup(hinge);
  universe->verifyDynamics("P", GetParam().level);
  EXPECT_EQ(out.text(), std::string("Verifying parts and constraints dynamics:\n") + GetParam().expected);
}

// Two kinds of line are told apart. Crossed limits, a motor without force and, at level 2, a
// missing limit count as problems and suppress "No problem found."; a disabled constraint, a
// working motor and a lock are only notes and leave that line in place.
INSTANTIATE_TEST_SUITE_P(
    Coordinates, ZyUniverseVerifyConstraintTest,
    ::testing::Values(
        ConstraintCase{"disabled", 2, [](Zy::ZyConstraint* c) { c->enable(false); },
                       "P: constraint h is disabled\nNo problem found.\n\n\n"},
        ConstraintCase{"unlimitedAtLevelOne", 1, [](Zy::ZyConstraint* c) { c->setLimitsActive(0, false); },
                       "No problem found.\n\n\n"},
        ConstraintCase{"unlimitedAtLevelTwo", 2, [](Zy::ZyConstraint* c) { c->setLimitsActive(0, false); },
                       "P: constraint h has no limit on coord 0 \n\n\n\n"},
        ConstraintCase{"crossedLimits", 0, [](Zy::ZyConstraint* c) { c->setLimitPositions(0, 1.0, -1.0); },
                       "P: constraint h coord 0 has low limit >= upper limit\n\n\n\n"},
        ConstraintCase{"motorWithoutForce", 1,
                       [](Zy::ZyConstraint* c) {
                         c->setControl(0, Zy::ZyConstraint::kMotorized);
                         // The speed of 1.5 stays, but the third argument, the maximum force, is
                         // 0, and that alone makes the motor a finding.
                         c->setMotorParameters(0, 1.5, 0.0, 0.0);
                       },
                       "P: constraint h has motorized coord 0 with bad max force\n\n\n\n"},
        ConstraintCase{"motorAtLevelTwo", 2,
                       [](Zy::ZyConstraint* c) {
                         c->setControl(0, Zy::ZyConstraint::kMotorized);
                         c->setMotorParameters(0, 1.5, 10.0, 0.0);
                       },
                       "P: constraint h has motorized coord 0 with desired vel 1.5 and maxForce 10\n"
                       "No problem found.\n\n\n"},
        ConstraintCase{"lockAtLevelTwo", 2,
                       [](Zy::ZyConstraint* c) {
                         c->setControl(0, Zy::ZyConstraint::kLocked);
                         // The target of 0.25 is reported next to a current position of 0, because
                         // no step has run to move the hinge.
                         c->setLockParameters(0, 0.25, 10.0, 1e6, 0.0, 0.0);
                       },
                       "P: constraint h has locked coord 0 at pos 0.25 and maxForce 10, curr pos is 0\n"
                       "No problem found.\n\n\n"}),
    [](const ::testing::TestParamInfo<ConstraintCase>& info) { return std::string(info.param.what); });

// --- verifyUniverseContent ---

struct ContentCase {
  const char* what;
  // The ratio under test is heavy divided by light.
  double light, heavy;
  bool joined;  // a hinge between the two
  const char* expected;
};

class ZyUniverseVerifyContentTest : public ZyUniverseDumpTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(ZyUniverseVerifyContentTest, MassRatios) {
  ZyPart* light = part("light", GetParam().light);
  ZyPart* heavy = part("heavy", GetParam().heavy);
  // The hinge links the two parts directly, which adds a finding about the constraint to the one
  // about the whole universe.
  if (GetParam().joined) {
    const double at[3] = {0.0, 0.0, 0.0};
    const double axis[3] = {0.0, 0.0, 1.0};
    auto* hinge = new Zy::ZyHinge(light, heavy, at, axis);
    hinge->setName("h");
    universe->addConstraint(hinge);
  }
  // This check takes neither a prefix nor a level, and its text has no heading.
  universe->verifyUniverseContent();
  EXPECT_EQ(out.text(), GetParam().expected);
}

// 1001 / 1 lies just above the suggested maximum of 1000. The joined case repeats this text and
// then names the hinge and its two parts.
const char* const kRatio1001 =
    "ZyUniverse::verifyUniverseContent: Ratio of max mass on min mass is very large (1001.000000)\n"
    "   and might cause instability. Suggested max ratio is 1000.000000.\n";

INSTANTIATE_TEST_SUITE_P(
    Parts, ZyUniverseVerifyContentTest,
    ::testing::Values(ContentCase{"ratio1000", 1.0, 1000.0, true, ""},
                      ContentCase{"ratio1001", 1.0, 1001.0, false, kRatio1001},
                      ContentCase{"ratio1001Joined", 1.0, 1001.0, true,
                                  "ZyUniverse::verifyUniverseContent: Ratio of max mass on min mass is very large "
                                  "(1001.000000)\n"
                                  "   and might cause instability. Suggested max ratio is 1000.000000.\n"
                                  "ZyUniverse::verifyUniverseContent: constraint h (between parts light and heavy) "
                                  "has high ratio \n"
                                  "   between its parts' masses which might cause instability. Suggested max ratio "
                                  "is 1000.000000.\n"}),
    [](const ::testing::TestParamInfo<ContentCase>& info) { return std::string(info.param.what); });

// A rod-like inertia: principal moments 1, 1 and 1e-5.
TEST_F(ZyUniverseDumpTest, HighInertiaRatioOfOnePart) {
  ZyPart* rod = part("rod", 1.0);
  // The largest moment over the smallest is 1 / 1e-5 = 100000, above the suggested 10000. The mass
  // stays at 1, so only the inertia is reported.
  const double I[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1e-5}};
  rod->setMassAndInertia(1.0, I);
  ZyPart* fixed = part("fixed", 0.0);  // animated parts take no part in the ratios
  (void)fixed;
  universe->verifyUniverseContent();
  EXPECT_EQ(out.text(),
            "ZyUniverse::verifyUniverseContent: part (rod) has high ratio of value in its inertia tensor\n"
            "   which might cause instability. Suggested max ratio is 10000.000000.\n");
}

// The frame's static check runs both verifications on each of its universes.
TEST_F(ZyUniverseDumpTest, StaticCheckOfTheFrame) {
  // This one mass sets off both verifications: it is extreme by itself, and against q the ratio is
  // 1 / 5e-7 = 2000000.
  part("p", 5e-7);
  part("q", 1.0);
  Zy::ZyFrame* frame = Zy::ZyFrame::instance();
  frame->addUniverse(universe.get());
  frame->getStepperOption()->staticCheck();
  // The frame deletes the universes it still holds when it is released, but the fixture owns this
  // one, so it is taken out as soon as the check has run.
  frame->removeUniverse(universe.get());
  // Both verifications write into the same stream, dynamics first. The prefix of the first is the
  // name of the check that called it.
  EXPECT_EQ(out.text(),
            "Verifying parts and constraints dynamics:\n"
            "ZyFrameStepperOption::staticCheck: entity p has extreme mass\n\n\n\n"
            "ZyUniverse::verifyUniverseContent: Ratio of max mass on min mass is very large (2000000.000000)\n"
            "   and might cause instability. Suggested max ratio is 1000.000000.\n");
}

TEST_F(ZyUniverseDumpTest, VerificationFileDefaultsToStandardError) {
  ZyUniverse other(10, 10, nullptr);
  EXPECT_EQ(other.getVerificationFile(), stderr);
  other.setVerificationFile(out.get());
  // Null does not switch the output off; it restores the default stream.
  other.setVerificationFile(nullptr);
  EXPECT_EQ(other.getVerificationFile(), stderr);
}

}  // namespace
