// The text dump of a constraint: a disabled one's single line, a hinge's attachments with an
// empty slot, its coordinate free, motorized, locked and limited, its equations, a gear ratio's
// settings, and the caller's number format after each dump.
#include <Zy/ZyGearRatio>
#include <Zy/ZyHinge>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using Zy::ZyConstraint;

std::string dumped(const ZyConstraint& c) {
  std::ostringstream os;
  os << c;
  return os.str();
}

// Only the name line and its tail; the caller's format is untouched.
TEST(ZyConstraintDump, ADisabledConstraintWritesItsFirstLineOnly) {
  Zy::ZyHinge hinge;
  hinge.setName("door");
  hinge.enable(false);
  std::ostringstream os;
  os.precision(3);
  os << hinge << 1.23456;
  EXPECT_EQ(os.str(), "Constraint: ZyHinge: door: is disabled\n1.23");
}

// Two empty slots write " world" and still their six vectors; the one angular coordinate, then
// the five equations (all relaxed by default or not: each says which), then a line feed.
TEST(ZyConstraintDump, AHingeWritesItsSlotsCoordinateAndEquations) {
  Zy::ZyHinge hinge;
  hinge.setName("door");
  const std::string text = dumped(hinge);
  const std::string slot =
      "\trelpos = 0.00, 0.00, 0.00\n\trelax0 = ";  // the relative position, then the axes
  EXPECT_EQ(text.rfind("Constraint: ZyHinge: door\nUniverse:0\nAttached to:\n world\n 0" + slot, 0), 0u) << text;
  EXPECT_NE(text.find("\n world\n 1" + slot), std::string::npos) << text;
  for (const char* line : {"\trelax1 = ", "\tabspos = ", "\tabsax0 = ", "\tabsax1 = "}) {
    const size_t first = text.find(line);
    EXPECT_NE(first, std::string::npos) << line;
    EXPECT_NE(text.find(line, first + 1), std::string::npos) << line;  // both slots
  }
  EXPECT_NE(text.find("  Angular Coord 0:\n is free.\n is not limited, curr pos = 0.000000e+00.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Constraint Equation:\n"), std::string::npos) << text;
  for (int e = 0; e < 5; ++e) {
    const std::string at = "\t" + std::to_string(e) + " ";
    EXPECT_NE(text.find(at), std::string::npos) << at;
  }
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

// Each control of the coordinate writes its own line, in scientific notation.
TEST(ZyConstraintDump, TheCoordinateSaysHowItIsControlled) {
  struct Case {
    const char* name;
    void (*set)(Zy::ZyHinge&);
    const char* lines;
  } cases[] = {
      {"motorized",
       [](Zy::ZyHinge& h) {
         h.setMotorParameters(0, 0.5, 20.0, 0.0);
         h.setControl(0, ZyConstraint::kMotorized);
       },
       "  Angular Coord 0:\n is motorized at velocity 5.000000e-01 with max force 2.000000e+01\n"},
      {"locked, limited",
       [](Zy::ZyHinge& h) {
         h.setLockParameters(0, 0.25, 100.0, 1e8, 1e3, 0.0);
         h.setLockMinimumForce(0, -50.0);
         h.setControl(0, ZyConstraint::kLocked);
         h.setLimitPositions(0, -1.0, 2.0);
         h.setLimitsActive(0, true);
       },
       "  Angular Coord 0:\n is locked at position 2.500000e-01 with min and max force [-5.000000e+01, "
       "1.000000e+02], lock stiffness 1.000000e+08 and lock damping 1.000000e+03 \n"
       " is limited at [-1.000000e+00, 2.000000e+00], curr pos = 0.000000e+00.\n"},
      {"locked plastic",
       [](Zy::ZyHinge& h) {
         h.setControl(0, ZyConstraint::kLocked);
         h.setLockPlastic(0, true);
       },
       " in plastic mode.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zy::ZyHinge hinge;
    c.set(hinge);
    const std::string text = dumped(hinge);
    EXPECT_NE(text.find(c.lines), std::string::npos) << text;
  }
}

// A gear ratio writes its ratio, differential and backlash with two decimals; the caller's
// scientific notation and precision come back.
TEST(ZyConstraintDump, AGearRatioWritesItsSettingsInTheCallersFormat) {
  const double axis[3] = {0.0, 0.0, 1.0};
  Zy::ZyGearRatio gear(nullptr, nullptr, 3.0, axis);
  gear.setName("g");
  std::ostringstream os;
  os << std::scientific;
  os.precision(1);
  os << gear << 1234.5;
  const std::string text = os.str();
  EXPECT_NE(text.find("  ratios = 3.00 differential = "), std::string::npos) << text;
  EXPECT_NE(text.find(" backlash ="), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 9), "\n\n1.2e+03") << text;
}

}  // namespace
