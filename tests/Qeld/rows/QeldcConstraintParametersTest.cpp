/*
 * Checks the step terms of the constraint parameters against hand-worked numbers, and that input
 * without meaning is refused with a debug message. The helper fills a record in two calls, the
 * default material values first and then the terms that depend on the step length. The refusal
 * cases share one record: their closures write to it and read one field back, so it has to outlive
 * the table.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <utility>

#include "support/RefusalTable.h"
#include "support/LogCapture.h"
#include "QeldcConstraintParameters.h"

namespace {

QeldcConstraintParameters defaults(double h) {
  QeldcConstraintParameters p{};
  QeldcSetDefaultConstraintParameters(&p);
  QeldcUpdateConstraintParameters(&p, 0, 0.0, 0.0, 0.0, h);
  return p;
}

// Critical damping makes c·d = h·factor, so gamma = 1/(1 + factor) at the same h; a step of half
// the length doubles the ratio.
TEST(QeldcConstraintParametersTest, TheStepTermsFollowTheCriticalValues) {
  QeldcConstraintParameters p = defaults(1.0 / 60.0);
  // With factor 5 the product c·d is 5/60, so gamma = h/(h + c·d) = (1/60)/(6/60) = 1/6; epsilon
  // is gamma·c/h² = 1e-10·3600/6 = 6e-8.
  EXPECT_DOUBLE_EQ(p.linearGamma, 1.0 / 6.0);
  EXPECT_DOUBLE_EQ(p.angularEpsilon, 6e-8);
  EXPECT_DOUBLE_EQ(p.linearLossRate, 1e-10 * 3600.0);
  // Only the step changes: the damping set for 1/60 stays, so c·d is still 5/60 and gamma =
  // (1/120)/(11/120) = 1/11.
  QeldcUpdateConstraintParameters(&p, 0, 0.0, 0.0, 0.0, 1.0 / 120.0);
  EXPECT_DOUBLE_EQ(p.linearGamma, 1.0 / 11.0);
  EXPECT_EQ(p.invH, 120.0);

  // h = 0 stands for 1/60 in the critical values; a zero compliance has no damping.
  QeldcSetCriticalConstraintParameters(&p, 0.0, 1e-6, 0.0, 5.0);
  // Damping is h·factor/c, which a zero compliance would turn into a division by zero.
  EXPECT_EQ(p.linearDamping, 0.0);
  EXPECT_DOUBLE_EQ(p.angularDamping, 5.0 / 60.0 / 1e-6);
  EXPECT_DOUBLE_EQ(p.angularKineticLoss, 60e-6);
}

// A value with no meaning, or one that would make a term infinite, is refused with one message
// and leaves every byte of the record as it was.
TEST(QeldcConstraintParametersTest, ValuesWithoutMeaningAreRefusedAndTheOldKept) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  const double h = 1.0 / 60.0;
  QeldcConstraintParameters p{};
  using Setter = std::function<void()>;
  auto critical = [&](double lc, double ac, double step, double factor) -> Setter {
    // The numbers are captured by value because the setter runs after this call's parameters are
    // gone; p is captured by reference so that the shared record is the one written.
    return [&p, lc, ac, step, factor] { QeldcSetCriticalConstraintParameters(&p, lc, ac, step, factor); };
  };
  auto update = [&](double step) -> Setter {
    return [&p, step] { QeldcUpdateConstraintParameters(&p, 0, 0.0, 0.0, 0.0, step); };
  };
  using Field = double QeldcConstraintParameters::*;
  auto row = [&](const char* message, Setter set, Field field) {
    return ZyTest::Refusal{message, std::move(set), [&p, field] { return p.*field; }};
  };
  const char* kFinite = "QeldcSetCriticalConstraintParameters: Values must be finite.\n";
  const char* kNegative =
      "QeldcSetCriticalConstraintParameters: Compliances, time step and damping factor must not be negative.\n";
  // Finite inputs can still overflow: h·factor/c is about 8e318 for c = 1e-320, and c/h is
  // 60·DBL_MAX for c = DBL_MAX.
  const char* kCriticalTerms =
      "QeldcSetCriticalConstraintParameters: The damping or the kinetic loss would not be finite.\n";
  // Zero is refused here, though the critical setter accepts it as 1/60. The step 1e-200 passes
  // this check but gets its own message, since 1/h² would be 1e400.
  const char* kStep = "QeldcUpdateConstraintParameters: The time step must be positive and finite.\n";
  using P = QeldcConstraintParameters;
  // Finiteness is tested before sign, so a factor of −inf gives the finite message, not the
  // negative one.
  const ZyTest::Refusal cases[] = {
      row(kFinite, critical(nan, 1e-10, h, 5.0), &P::linearCompliance),
      row(kFinite, critical(1e-10, inf, h, 5.0), &P::angularCompliance),
      row(kFinite, critical(1e-10, 1e-10, nan, 5.0), &P::linearDamping),
      row(kFinite, critical(1e-10, 1e-10, inf, 5.0), &P::linearKineticLoss),
      row(kFinite, critical(1e-10, 1e-10, h, -inf), &P::angularDamping),
      row(kNegative, critical(-1e-10, 1e-10, h, 5.0), &P::linearCompliance),
      row(kNegative, critical(1e-10, 1e-10, -h, 5.0), &P::linearKineticLoss),
      row(kNegative, critical(1e-10, 1e-10, h, -5.0), &P::linearDamping),
      row(kCriticalTerms, critical(1e-320, 1e-10, h, 5.0), &P::linearDamping),
      row(kCriticalTerms, critical(1e-10, DBL_MAX, h, 5.0), &P::angularKineticLoss),
      row(kStep, update(0.0), &P::invH),
      row(kStep, update(-h), &P::h),
      row(kStep, update(nan), &P::linearGamma),
      row(kStep, update(inf), &P::linearEpsilon),
      row("QeldcUpdateConstraintParameters: The per-step terms would not be finite for the step 1e-200.\n",
          update(1e-200), &P::invH2),
  };
  ZyTest::expectRefused(cases, &p, sizeof p, [&] { p = defaults(h); });
}

TEST(QeldcConstraintParametersTest, NullParametersAreRefused) {
  ZyTest::LogCapture log;
  QeldcSetCriticalConstraintParameters(nullptr, 1e-10, 1e-10, 1.0 / 60.0, 5.0);
  QeldcUpdateConstraintParameters(nullptr, 0, 0.0, 0.0, 0.0, 1.0 / 60.0);
  QeldcSetDefaultConstraintParameters(nullptr);
  EXPECT_TRUE(log.contains("QeldcSetCriticalConstraintParameters: Parameters is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldcUpdateConstraintParameters: Parameters is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldcSetDefaultConstraintParameters: Parameters is null.\n", Zy::kLogDebug));
  // Three calls and three entries: a null record is reported once per call.
  EXPECT_EQ(log.size(), 3u);
}

}  // namespace
