/*
 * Checks two separate random sources: the engine inside ZyRandomNumberGenerator, and the global
 * Zyjran state that a congruential step advances. Expected values come from replays, either a
 * fresh generator drawing in the same order or lcg and gasDevPairFrom recomputing the steps by
 * hand. Both the process-wide generator and Zyjran outlive a test, so tests that compare exact
 * values reseed or assign them first. ZyGasDev also keeps a stored deviate between calls, which
 * Zyjran does not reveal and which has to be brought to a known state separately.
 */
#include <Zy/ZyRandomNumberGenerator>
#include <gtest/gtest.h>
#include <support/LogCapture.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

// For a state below 86436 the product stays under 94.5 million, far inside int64_t, and the result
// is again in 0 to 86435.
int64_t lcg(int64_t j) { return (j * 1093 + 18257) % 86436; }

// The polar pair that ZyGasDev computes from state j: the state it leaves, the value it stores
// (first) and the value it returns (second).
struct GasDevPair {
  int64_t state;
  double first, second;
};

// Replays the polar method: two steps per round give a point in a square of side 1 centred on 0,
// and rounds repeat until it falls inside the circle of radius 0.5. From state 1 the steps are
// 19350 and 77423, so p = -0.276, q = 0.396 and r = 0.233, accepted in the first round with state
// 77423 left behind.
GasDevPair gasDevPairFrom(int64_t j) {
  double p, q, r;
  do {
    const int64_t j1 = lcg(j), j2 = lcg(j1);
    p = j1 / 86436.0 - 0.5;
    q = j2 / 86436.0 - 0.5;
    r = p * p + q * q;
    // A rejected round continues from its second step, so the final state also counts the rejected
    // draws.
    j = j2;
  } while (!(r > 0.0 && r < 0.25));
  // p and q are half the size of the usual unit-circle coordinates, hence 4r inside the logarithm.
  // The loop condition keeps 4r between 0 and 1, so the logarithm is negative, the root is real
  // and the division is not by zero.
  const double f = std::sqrt(-2.0 * std::log(4.0 * r) / r);
  return {j, f * p, f * q};
}

}  // namespace

TEST(ZyRandomNumberGenerator, Mt19937Seeded666KnownFirstOutput) {
  Zy::ZyRandomNumberGenerator generator;
  const double first = generator.generate(1.0);
  // Multiplying back by 2^32 - 1 and rounding recovers the integer drawn by the engine, since a
  // double has bits to spare for 32-bit values.
  EXPECT_EQ(std::llround(first * 4294967295.0), 3008354540LL) << "first raw engine output";
  EXPECT_EQ(first, 3008354540.0 / 4294967295.0);
  EXPECT_DOUBLE_EQ(first, 0.7004371240503241);

  generator.seed(666);
  EXPECT_EQ(generator.generate(1.0), first) << "seed restarts the sequence";
}

TEST(ZyRandomNumberGenerator, ProcessGeneratorMatchesAFreshGenerator) {
  // Earlier tests in the same process may have drawn from the shared generator, so it is put back
  // to the seed that a default-constructed one starts with.
  Zy::ZyRandomStaticSeed(666);
  Zy::ZyRandomNumberGenerator own;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Zy::ZyRandom(1.0), own.generate(1.0)) << "draw " << i;
  // The loop consumed 100 draws; reseeding lines the shared generator up with the new one for the
  // other distributions.
  Zy::ZyRandomStaticSeed(666);
  Zy::ZyRandomNumberGenerator again;
  EXPECT_EQ(Zy::ZyRandomSym(2.0), again.generateSym(2.0));
  EXPECT_EQ(Zy::ZyRandomInRange(3.0, 7.0), again.generateInRange(3.0, 7.0));
  EXPECT_EQ(Zy::ZyRandomFnLinear(10.0, 0.5), again.generateMeanDev(10.0, 0.5));
}

TEST(ZyRandomNumberGenerator, RangesAreRespected) {
  Zy::ZyRandomNumberGenerator g;
  for (int i = 0; i < 2000; ++i) {
    const double u = g.generate(3.0);
    ASSERT_TRUE(u >= 0.0 && u <= 3.0) << u;
    const double s = g.generateSym(2.0);
    ASSERT_TRUE(s >= -2.0 && s <= 2.0) << s;
    const double r = g.generateInRange(-1.0, 4.0);
    ASSERT_TRUE(r >= -1.0 && r <= 4.0) << r;
    const float f = g.generatef(5.0f);
    ASSERT_TRUE(f >= 0.0f && f <= 5.0f) << f;
    const float m = g.generateMeanDevf(1.0f, 0.5f);
    ASSERT_TRUE(m >= 0.5f && m <= 1.5f) << m;
    double x, y;
    g.generateDisc(&x, &y);
    ASSERT_LE(x * x + y * y, 1.0);
  }
}

TEST(ZyRandomNumberGenerator, GaussianWithZeroDeviationDrawsNothing) {
  Zy::ZyRandomNumberGenerator a, b;
  EXPECT_EQ(a.generateGaussian(5.0, 0.0), 5.0);
  EXPECT_EQ(a.generate(1.0), b.generate(1.0)) << "the engine was not advanced";
}

TEST(ZyRandomNumberGenerator, GaussianHasTheRequestedMeanAndDeviation) {
  Zy::ZyRandomNumberGenerator g;
  const int n = 20000;
  double sum = 0.0, sum2 = 0.0;
  for (int i = 0; i < n; ++i) {
    const double x = g.generateGaussian(2.0, 0.5);
    sum += x;
    sum2 += x * x;
  }
  const double mean = sum / n;
  const double variance = sum2 / n - mean * mean;
  // The standard error of the mean is 0.5 / sqrt(20000), about 0.0035, so the tolerance is more
  // than five times that. The default seed is fixed, so the sequence repeats from run to run.
  EXPECT_NEAR(mean, 2.0, 0.02);
  EXPECT_NEAR(std::sqrt(variance), 0.5, 0.02);
}

TEST(ZyRandomNumberGenerator, CopyContinuesIndependently) {
  Zy::ZyRandomNumberGenerator a;
  a.generate(1.0);
  Zy::ZyRandomNumberGenerator b(a);
  EXPECT_EQ(a.generate(1.0), b.generate(1.0));
  // Reseeding the source must not disturb b, whose state is then passed on by assignment instead
  // of by copy construction.
  a.seed(1);
  Zy::ZyRandomNumberGenerator c;
  c = b;
  EXPECT_EQ(b.generate(1.0), c.generate(1.0));
}

TEST(Zyjran, CongruentialStepsFromOne) {
  Zy::Zyjran = 1;
  EXPECT_EQ(lcg(1), 19350);
  EXPECT_EQ(lcg(19350), 77423);  // 19350 * 1093 + 18257 = 21167807, mod 86436

  double v[3];
  Zy::ZyRandomNumberGenerator g;
  // The first step, 19350, sets the angle about the y axis and the second, 77423, sets the height
  // v[1] = 0.791; swapping them would change the vector.
  g.generateDirection(v);
  EXPECT_EQ(Zy::Zyjran, 77423);
  EXPECT_DOUBLE_EQ(v[1], 2.0 * 77423 / 86436.0 - 1.0);
  const double phi = 19350 / 86436.0 * 2.0 * M_PI;
  const double r = std::sqrt(1.0 - v[1] * v[1]);
  EXPECT_DOUBLE_EQ(v[0], r * std::sin(phi));
  EXPECT_DOUBLE_EQ(v[2], r * std::cos(phi));
  EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0, 1e-12);
}

TEST(Zyjran, VectorInAConeAboutY) {
  Zy::ZyRandomNumberGenerator g;
  Zy::Zyjran = 1;
  double v[3];
  g.generateVector(v, 0.0);
  EXPECT_EQ(v[0], 0.0);
  EXPECT_EQ(v[1], 1.0);
  EXPECT_EQ(v[2], 0.0);
  EXPECT_EQ(Zy::Zyjran, 77423) << "two steps even for a zero angle";

  for (int i = 0; i < 500; ++i) {
    g.generateVector(v, 0.3);
    // The cosine falls as the angle grows, so a vector within 0.3 of the y axis has a height of at
    // least cos(0.3), about 0.955. The small slack absorbs rounding.
    ASSERT_GE(v[1], std::cos(0.3) - 1e-15);
    ASSERT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0, 1e-12);
  }

  // A half-angle of pi covers the sphere exactly as generateDirection does.
  Zy::Zyjran = 4242;
  double cone[3], direction[3];
  g.generateVector(cone, M_PI);
  Zy::Zyjran = 4242;
  Zy::ZyRandomDirection(direction);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(cone[k], direction[k]);
}

TEST(Zyjran, StateWrittenOutOfRangeStaysUsable) {
  double v[3];
  // A negative state, a large multiple of the modulus and the largest int64_t. Putting the last
  // one straight into the formula of lcg would overflow the product.
  for (int64_t state : {int64_t(-5), int64_t(86436) * 1000000007, INT64_MAX}) {
    Zy::Zyjran = state;
    Zy::ZyRandomDirection(v);
    EXPECT_TRUE(Zy::Zyjran >= 0 && Zy::Zyjran < 86436) << state;
    EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0, 1e-12) << state;
  }
}

TEST(Zyjran, GasDevHandsOutAPairInTwoCalls) {
  // Leave no deviate stored: a call that drew computed a pair and stored its first value.
  Zy::Zyjran = 1;
  Zy::ZyGasDev();
  // A changed state means the first call drew and left a value stored, which this call uses up. An
  // unchanged state means the first call already handed out the old one.
  if (Zy::Zyjran != 1) Zy::ZyGasDev();

  Zy::Zyjran = 1;
  const GasDevPair pair = gasDevPairFrom(1);
  EXPECT_DOUBLE_EQ(Zy::ZyGasDev(), pair.second);
  EXPECT_EQ(Zy::Zyjran, pair.state);
  EXPECT_DOUBLE_EQ(Zy::ZyGasDev(), pair.first);
  EXPECT_EQ(Zy::Zyjran, pair.state) << "the stored value needs no draw";
}

TEST(Zyjran, PoissonBranches) {
  Zy::Zyjran = 77;
  EXPECT_EQ(Zy::ZyPoisson(0.0), 0);
  EXPECT_EQ(Zy::ZyPoisson(-1.0), 0);
  EXPECT_EQ(Zy::ZyPoisson(std::nan("")), 0);
  EXPECT_EQ(Zy::Zyjran, 77) << "no draw for a non-positive mean";
  // An infinite mean makes the Gaussian approximation infinite or NaN: saturated, not converted.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Zy::ZyPoisson(HUGE_VAL), INT_MAX) << "call " << i;

  // Mean 88 multiplies uniforms: reproduce the count by hand.
  Zy::Zyjran = 123;
  int64_t j = 123;
  // Uniforms are multiplied until the product drops to exp(-mean) or below. The count starts at -1
  // because it is raised before the product is tested, so a first uniform that already ends the
  // loop gives 0.
  const double g = std::exp(-88.0);
  double t = 1.0;
  int k = -1;
  do {
    ++k;
    j = lcg(j);
    t *= j / 86436.0;
  } while (t > g);
  EXPECT_EQ(Zy::ZyPoisson(88.0), k);
  EXPECT_EQ(Zy::Zyjran, j);

  // Above 88 the Gaussian approximation: a sample mean near the mean.
  double sum = 0.0;
  for (int i = 0; i < 2000; ++i) sum += Zy::ZyPoisson(400.0);
  // The mean of 2000 samples has a standard error of sqrt(400 / 2000), about 0.45, well inside the
  // tolerance of 3.
  EXPECT_NEAR(sum / 2000.0, 400.0, 3.0);
}

// Null outputs are refused at debug level before anything is drawn.
TEST(ZyRandomNumberGenerator, NullOutputsAreRefusedWithoutDrawing) {
  Zy::ZyRandomNumberGenerator g, fresh;
  double x = 0.0;
  ZyTest::LogCapture log;
  g.generateDisc(&x, nullptr);
  g.generateVector(nullptr, 0.5);
  g.generateDirection(nullptr);
  for (const char* function : {"generateDisc", "generateVector", "generateDirection"})
    EXPECT_TRUE(log.contains(std::string("ZyRandomNumberGenerator::") + function + ": null output.\n", Zy::kLogDebug))
        << function;
  // The valid pointer is left untouched too: one null output refuses the whole call.
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(g.generate(1.0), fresh.generate(1.0)) << "no draw was made";
}

TEST(ZyRandom, SphereAndTriangleSamples) {
  for (int i = 0; i < 500; ++i) {
    double x, y, z;
    Zy::ZySphereRandom(&x, &y, &z);
    ASSERT_NEAR(x * x + y * y + z * z, 1.0, 1e-12);

    // With a at the origin, x depends on b alone, and y and z on c alone, so the weights can be
    // read back from the point.
    const double a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, c[3] = {0, 1, 1};
    double p[3];
    Zy::ZyRandomPointInTriangle(p, a, b, c);
    // p = r1 (b - a) + r2 (c - a) with r1, r2 >= 0 and r1 + r2 <= 1.
    const double r1 = p[0] / 2.0, r2 = p[1];
    ASSERT_GE(r1, 0.0);
    ASSERT_GE(r2, 0.0);
    ASSERT_LE(r1 + r2, 1.0 + 1e-15);
    ASSERT_DOUBLE_EQ(p[2], p[1]);
  }
}

// The free functions draw from the process-wide generator in a fixed order; a fresh generator
// replays them by hand.
TEST(ZyRandom, FreeFunctionsDrawInTheirDocumentedOrder) {
  Zy::ZyRandomStaticSeed(666);
  Zy::ZyRandomNumberGenerator replay;

  double x, y, z;
  Zy::ZySphereRandom(&x, &y, &z);
  // Declarators in one declaration are initialised left to right, so the draws happen in the order
  // x, y, z.
  double ex = replay.generate(1.0), ey = replay.generate(1.0), ez = replay.generate(1.0);
  const double length = std::sqrt(ex * ex + ey * ey + ez * ez);
  ex /= length;
  ey /= length;
  ez /= length;
  // The three sign draws come after all three magnitudes; drawing a sign right after its component
  // would give different values.
  if (replay.generate(1.0) < 0.5) ex = -ex;
  if (replay.generate(1.0) < 0.5) ey = -ey;
  if (replay.generate(1.0) < 0.5) ez = -ez;
  EXPECT_EQ(x, ex);
  EXPECT_EQ(y, ey);
  EXPECT_EQ(z, ez);

  const double a[3] = {1, 2, 3}, b[3] = {4, -1, 0}, c[3] = {-2, 5, 7};
  double p[3];
  Zy::ZyRandomPointInTriangle(p, a, b, c);
  double r1 = replay.generate(1.0), r2 = replay.generate(1.0);
  // Folds the far half of the parallelogram back onto the triangle: weights 0.7 and 0.6 sum to 1.3
  // and become 0.3 and 0.4.
  if (r1 + r2 > 1.0) {
    r1 = 1.0 - r1;
    r2 = 1.0 - r2;
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(p[k], a[k] + r1 * (b[k] - a[k]) + r2 * (c[k] - a[k])) << k;

  double dx, dy, rx, ry;
  Zy::ZyDiscRandom(&dx, &dy);
  replay.generateDisc(&rx, &ry);
  EXPECT_EQ(dx, rx);
  EXPECT_EQ(dy, ry);
  EXPECT_EQ(Zy::ZyRandomFnGaussian(1.0, 2.0), replay.generateGaussian(1.0, 2.0));
  EXPECT_EQ(Zy::ZyRandom(1.0), replay.generate(1.0)) << "both consumed the same number of draws";
}

TEST(Zyjran, PoissonAbove88UsesTheGaussianDeviate) {
  // Store the first deviate of the pair computed from state 1, whatever was stored before.
  Zy::Zyjran = 1;
  Zy::ZyGasDev();
  // Unlike the draining in GasDevHandsOutAPairInTwoCalls, this leaves one deviate stored, so the
  // Poisson call below has a known input.
  if (Zy::Zyjran == 1) Zy::ZyGasDev();  // that call handed out an old stored value
  const GasDevPair pair = gasDevPairFrom(1);
  ASSERT_EQ(Zy::Zyjran, pair.state);

  // Adding 0.5 before the truncation rounds to nearest: the stored deviate is about -0.216, so
  // 88.5 - 2.03 + 0.5 = 86.97 gives 86.
  EXPECT_EQ(Zy::ZyPoisson(88.5), static_cast<int>(std::sqrt(88.5) * pair.first + 88.5 + 0.5));
  EXPECT_EQ(Zy::Zyjran, pair.state) << "the stored deviate needs no draw";
  EXPECT_EQ(Zy::ZyPoisson(1e300), INT32_MAX) << "clamped, not undefined";
}
