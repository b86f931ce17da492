// The position-based contact laws against hand-computed corrections: a resting overlap, the
// adhesion budget, the part law's force on the part and its friction, the distance constraint,
// the earlier laws' overlap-only rule, and the two numeric helpers.
#include <Zy/ZyPsPBContactConstraint>
#include <Zy/ZyPsPBContactConstraintFn_Version1>
#include <Zy/ZyPsPBContactConstraintFn_Version2018c>
#include <Zy/ZyPsPBContactProperties>
#include <Zy/ZyPsPBDistanceConstraint>
#include <Zy/ZyPsPBParticleSystem>
#include <Zy/ZyPsPBPartContactConstraint>
#include <Zy/ZyStructuredArrays>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using Zy::ZyPsPBContactConstraint;
using Zy::ZyPsPBPartContactConstraint;
using Vec = std::array<float, 3>;

constexpr double kDt = 1.0 / 60.0;
constexpr double kPi = 3.141592653589793;

// Two unit-mass particles of radius 0.1 at rest (last positions equal to the positions), as a
// system holds them during the projection: positions in the buffer, the step's start in
// lastPositionIndex.
class ZyPsPBContactLawsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ps.build();
    const double zero[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 2; ++i) ps.addParticle(zero, zero);
    ps.initAddedParticles();
    Zy::FloatAccessor mass(&ps, ps.massIndex), radius(&ps, ps.radiusIndex);
    for (int i = 0; i < 2; ++i) mass[i] = 1.0f, radius[i] = 0.1f;
    ps.lastPositionIndex = ps.positionIndex;
  }
  // Puts particle i at p, having been at p - moved at the start of the step.
  void place(int i, const Vec& p, const Vec& moved = {0, 0, 0}) {
    float* x = position(i);
    float* q = Zy::VectorAccessor(&ps, ps.lastPositionIndex)[i];
    for (int k = 0; k < 3; ++k) x[k] = p[k], q[k] = p[k] - moved[k];
  }
  float* position(int i) { return positions[i].data(); }

  Zy::ZyPsPBParticleSystem ps{4, 0.1f};
  std::array<Vec, 2> positions{};
  Vec c1{}, c2{};
};

// The factors of the default contact (k 1e10, c 2e8) on mass 1 at dt 1/60.
void defaultFactors(unsigned int N, double& stiffness, double& damping) {
  const double a = 1e10 * kDt * kDt, e = 2e8 * kDt, D = 1.0 + a + e;
  Zy::perIterationFactors(N, stiffness, damping, a / D, e / D);
}

TEST_F(ZyPsPBContactLawsTest, ParticlesApartWithoutAdhesionAreInactive) {
  place(0, {0.25f, 0, 0});
  place(1, {0, 0, 0});
  ZyPsPBContactConstraint record;
  Zy::ZyPsPBUnidirectionalContactConstraintFn_Version2018c one(&ps);
  Zy::ZyPsPBBidirectionalContactConstraintFn_Version2018c two(&ps);
  EXPECT_EQ(one(0, 1, &record, 0, kDt, position(0), position(1), c1.data(), c2.data()), 0);
  EXPECT_EQ(two(0, 1, &record, 0, kDt, position(0), position(1), c1.data(), c2.data()), 0);
  EXPECT_EQ(c1, (Vec{0, 0, 0}));
  EXPECT_EQ(c2, (Vec{0, 0, 0}));
  EXPECT_EQ(record.stiffnessFactor1, -1.0);
}

// Overlap 0.01 at rest: the push is stiffnessFactor1 × 0.01 along n (from 2 to 1); the factors
// spread the implicit step over the iterations left.
TEST_F(ZyPsPBContactLawsTest, RestingOverlapIsPushedOutByTheStiffnessFactor) {
  place(0, {0.19f, 0, 0});
  place(1, {0, 0, 0});
  struct Case {
    unsigned int iteration;
    double stiffness, damping;  // by hand
  };
  for (const Case& c : {Case{0, 0.4346, 0.5215}, Case{4, 5.0 / 11.0, 6.0 / 11.0}}) {
    SCOPED_TRACE("iteration " + std::to_string(c.iteration));
    ZyPsPBContactConstraint record;
    c1 = {};
    Zy::ZyPsPBUnidirectionalContactConstraintFn_Version2018c law(&ps);
    EXPECT_EQ(law(0, 1, &record, c.iteration, kDt, position(0), position(1), c1.data(), c2.data()), 1);
    EXPECT_NEAR(record.stiffnessFactor1, c.stiffness, 1e-3);
    EXPECT_NEAR(record.dampingFactor1, c.damping, 1e-3);
    EXPECT_NEAR(c1[0], record.stiffnessFactor1 * 0.01, 1e-7);
    EXPECT_EQ(c1[1], 0.0f);
    EXPECT_EQ(c1[2], 0.0f);
    EXPECT_EQ(c2, (Vec{0, 0, 0}));  // the one-sided law leaves particle 2 alone
  }
}

TEST_F(ZyPsPBContactLawsTest, TwoSidedLawPushesBothParticlesApart) {
  place(0, {0.19f, 0, 0});
  place(1, {0, 0, 0});
  ZyPsPBContactConstraint record;
  Zy::ZyPsPBBidirectionalContactConstraintFn_Version2018c law(&ps);
  EXPECT_EQ(law(0, 1, &record, 0, kDt, position(0), position(1), c1.data(), c2.data()), 1);
  EXPECT_EQ(record.stiffnessFactor2, record.stiffnessFactor1);  // equal masses
  EXPECT_NEAR(c1[0], record.stiffnessFactor1 * 0.01, 1e-7);
  EXPECT_NEAR(c2[0], -record.stiffnessFactor2 * 0.01, 1e-7);
}

// Factors cached in the first penetrating call stay for the record's life.
TEST_F(ZyPsPBContactLawsTest, FactorsAreComputedOnceAndKept) {
  place(0, {0.19f, 0, 0});
  place(1, {0, 0, 0});
  ZyPsPBContactConstraint record;
  record.stiffnessFactor1 = 0.5;
  record.dampingFactor1 = 0.0;
  Zy::ZyPsPBUnidirectionalContactConstraintFn_Version2018c law(&ps);
  EXPECT_EQ(law(0, 1, &record, 0, kDt, position(0), position(1), c1.data(), c2.data()), 1);
  EXPECT_EQ(record.stiffnessFactor1, 0.5);
  EXPECT_NEAR(c1[0], 0.005, 1e-7);
}

// In the water-bridge zone (gap 0.005 < s R = 0.01) without overlap the one-sided law pulls by
// its whole budget dt^2 F / m at once, then has nothing left; the two-sided law still counts.
TEST_F(ZyPsPBContactLawsTest, SpentAdhesionBudgetEndsTheOneSidedContactOnly) {
  place(0, {0.205f, 0, 0});
  place(1, {0, 0, 0});
  const float g = 0.205f - 0.2f;
  const double Rb = 0.1 * 1.05, x = (0.01 - g) / Rb;
  const double F = kPi * Rb * Rb * (1.0 - (x - 1.0) * (x - 1.0));  // A = 1
  ZyPsPBContactConstraint one, two;
  one.properties.adhesion = two.properties.adhesion = 1.0;
  Zy::ZyPsPBUnidirectionalContactConstraintFn_Version2018c oneSided(&ps);
  Zy::ZyPsPBBidirectionalContactConstraintFn_Version2018c twoSided(&ps);

  EXPECT_EQ(oneSided(0, 1, &one, 0, kDt, position(0), position(1), c1.data(), c2.data()), 1);
  EXPECT_NEAR(c1[0], -kDt * kDt * F, 1e-12);
  EXPECT_EQ(one.adhesionBudget1, 0.0);
  EXPECT_NEAR(one.adhesionRestGap, -F / 1e10, 1e-18);
  c1 = {};
  EXPECT_EQ(oneSided(0, 1, &one, 1, kDt, position(0), position(1), c1.data(), c2.data()), 0);
  EXPECT_EQ(c1, (Vec{0, 0, 0}));

  c1 = {};
  EXPECT_EQ(twoSided(0, 1, &two, 0, kDt, position(0), position(1), c1.data(), c2.data()), 1);
  EXPECT_NEAR(c1[0], -kDt * kDt * F, 1e-12);
  EXPECT_NEAR(c2[0], kDt * kDt * F, 1e-12);
  c1 = {}, c2 = {};
  EXPECT_EQ(twoSided(0, 1, &two, 1, kDt, position(0), position(1), c1.data(), c2.data()), 1);
  EXPECT_EQ(c1, (Vec{0, 0, 0}));
  EXPECT_EQ(c2, (Vec{0, 0, 0}));
}

// A rigid contact (stiffness at its upper bound) has rest gap 0: adhesion pulls to contact.
TEST_F(ZyPsPBContactLawsTest, RigidAdhesiveContactRestsAtZeroGap) {
  place(0, {0.205f, 0, 0});
  place(1, {0, 0, 0});
  ZyPsPBContactConstraint record;
  record.properties.adhesion = 1e6;  // a budget larger than the gap
  record.properties.stiffness = Zy::ZyPsPBContactProperties::kStiffnessLimits.maximum;
  Zy::ZyPsPBUnidirectionalContactConstraintFn_Version2018c law(&ps);
  EXPECT_EQ(law(0, 1, &record, 0, kDt, position(0), position(1), c1.data(), c2.data()), 1);
  EXPECT_EQ(record.adhesionRestGap, 0.0);
  EXPECT_NEAR(c1[0], -(0.205f - 0.2f), 1e-7);
}

// Particle 0 at height 0.09 over a static floor (normal +z, contact point at the origin): gap
// -0.01. At rest the push is stiffnessFactor × 0.01 up and the floor gets -lambda m / dt^2.
TEST_F(ZyPsPBContactLawsTest, PartContactPushesUpAndLoadsThePart) {
  place(0, {0, 0, 0.09f});
  ZyPsPBPartContactConstraint record;
  record.normal[2] = 1.0;
  record.partForce[0] = 5.0;  // left from an earlier step
  Zy::ZyPsPBPartContactConstraintFn_Version2018c law(&ps);
  EXPECT_EQ(law(0, -1, &record, 0, kDt, position(0), nullptr, c1.data(), nullptr), 1);
  double stiffness = 0.0, damping = 0.0;
  defaultFactors(5, stiffness, damping);
  EXPECT_DOUBLE_EQ(record.stiffnessFactor, stiffness);
  const double lambda = stiffness * (double(0.1f) - double(0.09f));  // radius and height as stored
  EXPECT_NEAR(c1[2], lambda, 1e-7);
  EXPECT_EQ(record.partForce[0], 0.0);
  EXPECT_NEAR(record.partForce[2], -lambda / (kDt * kDt), 1e-6);

  // A later iteration adds to the force instead of starting over.
  c1 = {};
  EXPECT_EQ(law(0, -1, &record, 1, kDt, position(0), nullptr, c1.data(), nullptr), 1);
  EXPECT_NEAR(record.partForce[2], -2.0 * lambda / (kDt * kDt), 1e-6);
}

TEST_F(ZyPsPBContactLawsTest, PartLawZeroesThePartForceAtIterationZero) {
  place(0, {0, 0, 0.5f});  // far above the floor
  ZyPsPBPartContactConstraint record;
  record.normal[2] = 1.0;
  record.partForce[0] = record.partForce[1] = record.partForce[2] = 3.0;
  Zy::ZyPsPBPartContactConstraintFn_Version2018c law(&ps);
  EXPECT_EQ(law(0, -1, &record, 1, kDt, position(0), nullptr, c1.data(), nullptr), 0);
  EXPECT_EQ(record.partForce[2], 3.0);
  EXPECT_EQ(law(0, -1, &record, 0, kDt, position(0), nullptr, c1.data(), nullptr), 0);
  EXPECT_EQ(record.partForce[0], 0.0);
  EXPECT_EQ(record.partForce[1], 0.0);
  EXPECT_EQ(record.partForce[2], 0.0);
  EXPECT_EQ(c1, (Vec{0, 0, 0}));
}

// A small slide (1e-4 along x in this step) under a static limit lambda mu S well above it
// sticks: friction takes the whole tangential displacement back, and the part feels it along +x.
TEST_F(ZyPsPBContactLawsTest, PartContactFrictionSticksASmallSlide) {
  place(0, {0, 0, 0.09f}, {1e-4f, 0, 0});
  ZyPsPBPartContactConstraint record;
  record.normal[2] = 1.0;
  Zy::ZyPsPBPartContactConstraintFn_Version2018c law(&ps);
  EXPECT_EQ(law(0, -1, &record, 0, kDt, position(0), nullptr, c1.data(), nullptr), 1);
  const double slide = double(0.0f - (0.0f - 1e-4f));
  EXPECT_NEAR(c1[0], -slide, 1e-9);
  EXPECT_NEAR(record.partForce[0], slide / (kDt * kDt), 1e-5);

  // Frictionless: the slide stays.
  ZyPsPBPartContactConstraint slippery;
  slippery.normal[2] = 1.0;
  slippery.properties.frictionCoefficient = 0.0;
  c1 = {};
  EXPECT_EQ(law(0, -1, &slippery, 0, kDt, position(0), nullptr, c1.data(), nullptr), 1);
  EXPECT_EQ(c1[0], 0.0f);
}

// Separating faster than the overlap: lambda is 0. The one-sided particle law still counts the
// term; the part law does not.
TEST_F(ZyPsPBContactLawsTest, SeparatingContactHasNoPush) {
  place(0, {0.19f, 0, 0}, {0.05f, 0, 0});
  place(1, {0, 0, 0});
  ZyPsPBContactConstraint record;
  Zy::ZyPsPBUnidirectionalContactConstraintFn_Version2018c particleLaw(&ps);
  EXPECT_EQ(particleLaw(0, 1, &record, 0, kDt, position(0), position(1), c1.data(), c2.data()), 1);
  EXPECT_EQ(c1, (Vec{0, 0, 0}));

  place(0, {0, 0, 0.09f}, {0, 0, 0.05f});
  ZyPsPBPartContactConstraint part;
  part.normal[2] = 1.0;
  Zy::ZyPsPBPartContactConstraintFn_Version2018c partLaw(&ps);
  EXPECT_EQ(partLaw(0, -1, &part, 0, kDt, position(0), nullptr, c1.data(), nullptr), 0);
  EXPECT_EQ(c1, (Vec{0, 0, 0}));
}

TEST_F(ZyPsPBContactLawsTest, DistanceConstraintPullsParticleOneToTheRestLength) {
  struct Case {
    Vec p2;
    float rest;
    Vec correction;
  };
  for (const Case& c : {Case{{0.3f, 0, 0}, 0.3f, {0, 0, 0}},   // at rest length
                        Case{{0, 0.5f, 0}, 0.3f, {0, 0.2f, 0}},  // stretched: towards particle 2
                        Case{{0, 0, 0.1f}, 0.3f, {0, 0, -0.2f}},  // compressed: away from it
                        Case{{0, 0, 0}, 0.3f, {0, 0, 0}}}) {       // coincident: no direction
    place(0, {0, 0, 0});
    place(1, c.p2);
    Zy::ZyPsPBDistanceConstraint record;
    record.restLength = c.rest;
    c1 = {};
    EXPECT_EQ(Zy::ZyPsPBDistanceConstraint::constraintFn(0, 1, &record, 0, kDt, position(0), position(1), c1.data(),
                                                         c2.data()),
              1);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c1[k], c.correction[k], 1e-7) << k;
    EXPECT_EQ(c2, (Vec{0, 0, 0}));
  }
}

// The earlier laws act only while the particles overlap, even when adhesive.
TEST_F(ZyPsPBContactLawsTest, Version1LawsActOnlyWhileOverlapping) {
  using Law = std::function<unsigned char(float*)>;
  ZyPsPBContactConstraint particleRecord;
  ZyPsPBPartContactConstraint partRecord;
  particleRecord.properties.adhesion = partRecord.properties.adhesion = 1.0;
  partRecord.normal[0] = 1.0;  // a wall at x = 0
  Zy::Deprecated::ZyPsPBUnidirectionalContactConstraintFn_Version1 one(&ps);
  Zy::Deprecated::ZyPsPBBidirectionalContactConstraintFn_Version1 two(&ps);
  Zy::Deprecated::ZyPsPBPartContactConstraintFn_Version1 part(&ps);
  const std::vector<std::pair<std::string, Law>> laws = {
      {"one-sided", [&](float* c) { return one(0, 1, &particleRecord, 0, kDt, position(0), position(1), c, c2.data()); }},
      {"two-sided", [&](float* c) { return two(0, 1, &particleRecord, 0, kDt, position(0), position(1), c, c2.data()); }},
      {"part", [&](float* c) { return part(0, -1, &partRecord, 0, kDt, position(0), nullptr, c, nullptr); }}};
  place(1, {0, 0, 0});
  for (const auto& [name, law] : laws) {
    SCOPED_TRACE(name);
    // In the bridge zone, not touching (0.205 apart; 0.105 from the wall).
    place(0, name == "part" ? Vec{0.105f, 0, 0} : Vec{0.205f, 0, 0});
    c1 = {};
    EXPECT_EQ(law(c1.data()), 0);
    EXPECT_EQ(c1, (Vec{0, 0, 0}));
    // Overlapping by 0.01.
    place(0, name == "part" ? Vec{0.09f, 0, 0} : Vec{0.19f, 0, 0});
    c1 = {};
    EXPECT_EQ(law(c1.data()), 1);
    EXPECT_GT(c1[0], 0.0f);
  }
  // The whole step's iterations set the factors: N = 5 whatever the iteration.
  double stiffness = 0.0, damping = 0.0;
  defaultFactors(5, stiffness, damping);
  EXPECT_DOUBLE_EQ(particleRecord.stiffnessFactor1, stiffness);
  EXPECT_DOUBLE_EQ(partRecord.stiffnessFactor, stiffness);
}

TEST(ZyPsPBContactLaws, WaterBridgeAreaIsTheCutCircle) {
  struct Case {
    double R, h, area;
  };
  for (const Case& c : {Case{0.1, -0.01, 0.0}, Case{0.1, 0.0, 0.0}, Case{0.1, 0.05, kPi * 0.01 * 0.75},
                        Case{0.1, 0.1, kPi * 0.01}, Case{0.1, 0.3, kPi * 0.01}, Case{2.0, 1.0, kPi * 4.0 * 0.75}})
    EXPECT_NEAR(Zy::waterBridgeArea(c.R, c.h), c.area, 1e-15) << c.R << " " << c.h;
}

// Spread over N iterations, the fractions remove what one implicit step removes:
// (1 - stiffness - damping)^N = 1 - x - y.
TEST(ZyPsPBContactLaws, PerIterationFactorsSpreadOneImplicitStep) {
  for (unsigned int N : {1u, 2u, 5u, 20u}) {
    const double x = 0.3, y = 0.5;
    double stiffness = 0.0, damping = 0.0;
    Zy::perIterationFactors(N, stiffness, damping, x, y);
    EXPECT_NEAR(std::pow(1.0 - stiffness - damping, N), 1.0 - x - y, 1e-12) << N;
    EXPECT_NEAR(stiffness / damping, x / y, 1e-12) << N;
  }
}

// Near r = 1 the quotient (1 - r^(1/N)) / (1 - r) has no digits left; its limit 1/N is used.
TEST(ZyPsPBContactLaws, PerIterationFactorsOfANearlyFreeContactUseOneOverN) {
  double stiffness = -1.0, damping = -1.0;
  Zy::perIterationFactors(5, stiffness, damping, 1e-14, 1e-14);
  EXPECT_DOUBLE_EQ(damping, 1e-14 / 5.0);
  EXPECT_NEAR(stiffness, 1e-14 / 5.0, 1e-15);
  Zy::perIterationFactors(5, stiffness, damping, 0.0, 0.0);  // nothing to remove: 0/0 without the limit
  EXPECT_EQ(damping, 0.0);
  EXPECT_EQ(stiffness, 0.0);
}

}  // namespace
