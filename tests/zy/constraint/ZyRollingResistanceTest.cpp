// The rolling-resistance models: each coefficient checked against its formula worked by hand,
// the default table's interpolation and clamping, whether a model can give a coefficient, and the
// holder's default speed model.
#include <Zy/ZyRollingResistanceCoeffParams>
#include <Zy/ZyRollingResistanceSpeed>
#include <Zy/ZyRollingResistanceTable>
#include <Zy/ZyRollingResistanceTirePressure>
#include <Zy/ZySmartPtr>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using Zy::ZyRollingResistanceSpeed;
using Zy::ZyRollingResistanceTable;
using Zy::ZyRollingResistanceTirePressure;

// The coefficient is a callable, so a model is evaluated only when expectAll reaches its row; the
// text names that row in a failure.
struct Case {
  const char* what;
  std::function<double()> coefficient;
  double expected;
};

void expectAll(const std::vector<Case>& cases) {
  // The tolerance scales with the expected value, 4e-11 for 0.04, so an expected value worked by
  // hand needs about ten significant digits. An expected 0 would leave no tolerance at all.
  for (const Case& c : cases) EXPECT_NEAR(c.coefficient(), c.expected, 1e-9 * std::fabs(c.expected)) << c.what;
}

// Only the exponent is set; the other coefficients keep their defaults. The two zeros enter none
// of the expected values.
double speedModel(double e, double s) {
  ZyRollingResistanceSpeed m;
  m.e = e;
  return m.getRollingResistanceCoefficient(s, 0.0, 0.0);
}

double tireModel(double s, double p, double load, const std::function<void(ZyRollingResistanceTirePressure&)>& edit = {}) {
  ZyRollingResistanceTirePressure m;
  // An empty std::function tests false, so a call without an edit runs on the defaults; calling it
  // unchecked would throw.
  if (edit) edit(m);
  return m.getRollingResistanceCoefficient(s, p, load);
}

// c0 + c1·s^e with c0 = 0.04, c1 = 6e-5.
TEST(ZyRollingResistanceSpeed, ConstantPlusAPowerOfTheSpeed) {
  // std::pow of a negative base with a non-integer exponent is NaN, which fails any EXPECT_NEAR.
  // The last row therefore holds only if an exponent within 1e-13 of 1 is taken as linear: 0.04 −
  // 10·6e-5 = 0.0394.
  expectAll({
      {"e = 2 at s = 10: c0 + 100 c1", [] { return speedModel(2.0, 10.0); }, 0.046},
      {"e = 1 at s = 10", [] { return speedModel(1.0, 10.0); }, 0.0406},
      {"e = 0 at any speed", [] { return speedModel(0.0, 123.0); }, 0.04006},
      {"e = 1.5 at s = 4: 4^1.5 = 8", [] { return speedModel(1.5, 4.0); }, 0.04048},
      {"e = 2 at s = -10, without pow", [] { return speedModel(2.0, -10.0); }, 0.046},
      {"e = 1 + 1e-13 at s = -10 counts as 1", [] { return speedModel(1.0 + 1e-13, -10.0); }, 0.0394},
  });
}

// Default: c0 = 0.04, c1 = 6e-5, c2 = 0, alpha = -0.4, beta = 0.9, p0 = 330000.
TEST(ZyRollingResistanceTirePressure, PolynomialTimesLoadAndPressureFactors) {
  // The load's exponent is beta − 1 = −0.1. The fourth row multiplies (0.04 + 20·6e-5) = 0.0412 by
  // 2^-0.1 ≈ 0.9330 and 0.5^-0.4 ≈ 1.3195, giving 0.050723.
  expectAll({
      {"s = 0 at the reference pressure, L = 1", [] { return tireModel(0.0, 330000.0, 1.0); }, 0.04},
      {"p = 0 is floored at 0.1: (0.1/330000)^-0.4", [] { return tireModel(0.0, 0.0, 1.0); }, 16.19815563},
      {"L = 0 is floored at 1e-14: (1e-14)^-0.1", [] { return tireModel(0.0, 330000.0, 0.0); }, 1.004754573},
      {"s = 20, half the pressure, L = 2", [] { return tireModel(20.0, 165000.0, 2.0); }, 0.05072314983},
      {"p = DBL_MAX drops the pressure factor", [] { return tireModel(0.0, DBL_MAX, 1.0); }, 0.04},
      {"p0 = DBL_MAX drops it, L = 2 unclamped", [] {
         return tireModel(0.0, 5.0, 2.0, [](ZyRollingResistanceTirePressure& m) { m.p0 = DBL_MAX; });
       }, 0.04 * std::pow(2.0, -0.1)},
      {"beta = 1 and alpha = 0: the polynomial alone", [] {
         // Both exponents become 0, so the pressure of 1 and the load of 7 contribute factors of
         // 1.
         return tireModel(10.0, 1.0, 7.0, [](ZyRollingResistanceTirePressure& m) {
           m.beta = 1.0, m.alpha = 0.0, m.c2 = 1e-4;
         });
       }, 0.04 + 6e-4 + 1e-2},
  });
}

// Speeds 20, 70, 100, 120, 130, 140, 160 → 1.0, 1.0, 1.03, 0.5, 0.7, 1.2, 1.3.
TEST(ZyRollingResistanceTable, InterpolatesTheDefaultTableAndClampsOutsideIt) {
  ZyRollingResistanceTable model;
  // Each callable keeps its own speed but refers to the one model, so it reads the table as it is
  // when called; expectAll has to run before the table is cleared.
  const auto at = [&model](double s) { return [&model, s] { return model.getRollingResistanceCoefficient(s, 0.0, 0.0); }; };
  expectAll({
      {"below the first key", at(10.0), 1.0},
      {"half-way from 70 to 100", at(85.0), 1.015},
      {"on the key 120", at(120.0), 0.5},
      {"on the key 130", at(130.0), 0.7},
      {"half-way from 130 to 140", at(135.0), 0.95},
      {"half-way from 140 to 160", at(150.0), 1.25},
      {"on the last key", at(160.0), 1.3},
      {"above the last key", at(200.0), 1.3},
  });
  model.table.clear();
  // Without keys the coefficient is 0, yet the model still reports itself effective, so that
  // answer doesn't promise a nonzero coefficient.
  EXPECT_EQ(model.getRollingResistanceCoefficient(85.0, 0.0, 0.0), 0.0);
  EXPECT_TRUE(model.isRollingResistanceEffective());
}

TEST(ZyRollingResistance, AModelIsEffectiveWhenAnyOfItsCoefficientsIsNotZero) {
  ZyRollingResistanceSpeed speed;
  speed.c0 = speed.c1 = 0.0;
  EXPECT_FALSE(speed.isRollingResistanceEffective());
  // NaN compares unequal to 0, so it counts as a coefficient that is set; a test for greater than
  // 0 would miss it.
  speed.c1 = NAN;
  EXPECT_TRUE(speed.isRollingResistanceEffective());
  ZyRollingResistanceTirePressure tire;
  tire.c0 = tire.c1 = tire.c2 = 0.0;
  EXPECT_FALSE(tire.isRollingResistanceEffective());
  tire.c2 = 1e-9;
  EXPECT_TRUE(tire.isRollingResistanceEffective());
}

TEST(ZyRollingResistanceCoeffParams, HoldsADefaultSpeedModel) {
  Zy::ZyRollingResistanceCoeffParams params;
  EXPECT_EQ(params.getModelType(), Zy::ZyRollingResistanceCoeffParams::kSpeed);
  EXPECT_STREQ(params.getClassName(), "ZyRollingResistanceCoeffParams");
  ASSERT_NE(params.getModel(), nullptr);
  EXPECT_STREQ(params.getModel()->getClassName(), "ZyRollingResistanceSpeed");
  // The holder has the only lasting reference; the getModel() calls above leave none behind.
  EXPECT_EQ(params.getModel()->getRefCount(), 1);
  // The holder passes the speed on to its model: 0.04 + 100·6e-5, as in the e = 2 row above.
  EXPECT_DOUBLE_EQ(params.getRollingResistanceCoefficient(10.0, 0.0, 0.0), 0.046);
  EXPECT_TRUE(params.isRollingResistanceEffective());
  // A second handle keeps the model alive past the holder.
  Zy::ZySmartPtr<Zy::ZyRollingResistanceCoefficientModel> kept;
  {
    Zy::ZyRollingResistanceCoeffParams other;
    kept = other.getModel();
  }
  // The inner holder gave up its reference at the end of its scope, leaving this handle as sole
  // owner.
  EXPECT_EQ(kept->getRefCount(), 1);
}

}  // namespace
