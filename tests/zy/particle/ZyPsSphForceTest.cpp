// The SPH force on small fluids over a regular grid: a lone particle's density and gravity, two
// neighbours at, above and below the rest density, coincident particles, a particle outside the
// grid, four work units against one (and against themselves), the pair counters against a brute
// force count, a grid that does not reorder, growing buffers, the boundary's ownership, the
// density print and the refusals.
#include <gtest/gtest.h>

#include <Zy/ZyFrame>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPointer>
#include <Zy/ZyPs3dGrid>
#include <Zy/ZyPsSphForce>
#include <Zy/ZySphParticleSystem>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

using Zy::ZyPsSphForce;
using Zy::ZySphParticleSystem;
using Vec = std::array<double, 3>;

// The smoothing length equals the cell side used by cubeGrid, so two particles closer than kH lie
// in the same cell or in adjacent ones.
constexpr float kRadius = 0.05f;
constexpr float kH = 0.2f;
constexpr float kRho0 = 1000.0f;

// A cube of 2 m, cells of 0.2, around centre.
Zy::ZyPsGrid* cubeGrid(double centre = 0.0, unsigned cells = 10) {
  const unsigned dims[3] = {cells, cells, cells};
  return new Zy::ZyPs3dGrid(ZyMath::Vector3T<double>(centre, centre, centre), dims, 0.2);
}

// An SPH system holding the given particles with its grid rebuilt.
struct Fluid {
  std::unique_ptr<ZySphParticleSystem> ps;

  // An empty v puts every particle at rest; otherwise v needs one entry for each x. The default
  // grid is evaluated anew at each call, so no two fluids share one. With reorder on, index i of
  // the system need not be x[i] once the constructor is done.
  Fluid(const std::vector<Vec>& x, const std::vector<Vec>& v, int threads, Zy::ZyPsGrid* grid = cubeGrid(),
        bool reorder = true) {
    const int n = static_cast<int>(x.size());
    // Room for a few more: a property of capacity 1 would read as a fixed one.
    ps = std::make_unique<ZySphParticleSystem>(n + 4, kRadius, kH, kRho0, threads,
                                               Zy::ZyParticleSystem::kMemoryLayoutSeparate);
    ps->build();
    const Vec rest = {0.0, 0.0, 0.0};
    for (int i = 0; i < n; ++i) ps->addParticle(x[i].data(), v.empty() ? rest.data() : v[i].data());
    ps->initAddedParticles();
    ps->setGrid(grid);
    // Must come before updateGrid, which would otherwise already have sorted the particles.
    ps->grid->setReorderParticles(reorder);
    ps->updateGrid(true);
  }

  ZyPsSphForce& force() const { return *ps->getSphForce(); }
  // Clears the forces first, so that a second apply on the same fluid shows that pass alone.
  // Several tests use this to read a density, set restDensity from it and apply again.
  void apply() const {
    ps->resetForces();
    force().apply(ps.get());
  }
  // The density lives in the system's mass property; the mass of a particle is a separate value,
  // read by mass().
  float rho(int i) const { return Zy::FloatAccessor(ps.get(), ps->massIndex)[i]; }
  const float* f(int i) const { return Zy::VectorAccessor(ps.get(), ps->forceIndex)[i]; }
  const float* x(int i) const { return Zy::VectorAccessor(ps.get(), ps->positionIndex)[i]; }
  double mass() const { return ps->getParticleMassValue(0); }
  // The force without gravity, F_i - ρ_i g.
  Vec pairForce(int i) const {
    // Forces here are per unit volume, so gravity enters as density times g: at a density of 1000
    // it gives -9800 along z, which is taken off to leave the pressure, viscosity and boundary
    // parts.
    const double* g = force().gravity;
    return {f(i)[0] - rho(i) * g[0], f(i)[1] - rho(i) * g[1], f(i)[2] - rho(i) * g[2]};
  }
};

// What a particle contributes to its own density: the first kernel sample, at distance zero, times
// the mass. Both factors are narrowed to float before the product, since the tests compare it with
// the stored float by exact equality.
float selfDensity(const Fluid& fluid) {
  return static_cast<float>(fluid.force().densityKernelTable.getSamples()[0]) * static_cast<float>(fluid.mass());
}

// With h = 0.2 the expected density is the mass times 3.13336 / 0.008, about 391.67. The particle
// moves at 0.5 along x, yet the force on x must be exactly zero: without neighbours nothing
// resists the motion.
TEST(ZyPsSphForceTest, LoneParticleHasItsOwnDensityAndOnlyGravity) {
  Fluid fluid({{0.1, 0.1, 0.1}}, {{{0.5, 0.0, 0.0}}}, 1);
  fluid.apply();
  const double m = fluid.mass();
  EXPECT_NEAR(fluid.rho(0), m * 3.1333629421216895 / (0.2 * 0.2 * 0.2), 1e-4);
  EXPECT_EQ(fluid.rho(0), selfDensity(fluid));
  EXPECT_EQ(fluid.f(0)[0], 0.0f);
  EXPECT_EQ(fluid.f(0)[1], 0.0f);
  EXPECT_FLOAT_EQ(fluid.f(0)[2], fluid.rho(0) * -9.8f);
  EXPECT_EQ(fluid.force().getPairCounts().interacting, 0);
}

TEST(ZyPsSphForceTest, SystemWithoutParticlesIsLeftAlone) {
  Fluid fluid({}, {}, 1);
  ::testing::internal::CaptureStdout();
  // Verbose is switched on so that silence proves something: apply has to return before it reaches
  // its statistics.
  fluid.force().verbose = true;
  fluid.apply();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// Two particles 0.1 apart on x; the rest density is set relative to the density they reach.
struct PairCase {
  const char* name;
  // Below 1 the pair is denser than at rest and repels; above 1 it is thinner and attracts. With
  // 0.5, a density of 800 would be set against a rest density of 400.
  double restOverDensity;  // ρ0 / ρ
  int sign;                // pair force on particle 0 along x: -1 pushed apart, +1 pulled, 0 none
};

class ZyPsSphPairTest : public ::testing::TestWithParam<PairCase> {};

// The first apply only measures the density the pair reaches; the rest density is then set from it
// and the second apply gives the forces that are checked.
TEST_P(ZyPsSphPairTest, PressureActsAlongTheLineOfCentres) {
  const PairCase c = GetParam();
  Fluid fluid({{-0.05, 0.01, 0.01}, {0.05, 0.01, 0.01}}, {}, 1);
  fluid.apply();
  ASSERT_EQ(fluid.rho(0), fluid.rho(1));
  // Proves that the two particles, 0.1 apart with a reach of 0.2, really count each other.
  ASSERT_GT(fluid.rho(0), selfDensity(fluid));
  fluid.force().restDensity = fluid.rho(0) * c.restOverDensity;
  fluid.apply();
  const Vec f0 = fluid.pairForce(0), f1 = fluid.pairForce(1);
  const int first = fluid.x(0)[0] < fluid.x(1)[0] ? 0 : 1;  // the grid may reorder them
  const Vec left = first == 0 ? f0 : f1;
  // The absolute term is needed for the case at rest, where the force itself is about zero and a
  // purely relative tolerance would vanish with it.
  EXPECT_NEAR(f0[0], -f1[0], 1e-4 * std::fabs(f0[0]) + 1e-4);
  for (const Vec& f : {f0, f1}) {
    EXPECT_NEAR(f[1], 0.0, 1e-3);
    EXPECT_NEAR(f[2], 0.0, 1e-3);
  }
  if (c.sign == 0) {
    EXPECT_NEAR(left[0], 0.0, 1e-4) << c.name;
  } else {
    EXPECT_GT(std::fabs(left[0]), 1.0) << c.name;
    EXPECT_EQ(left[0] > 0.0 ? 1 : -1, c.sign) << c.name;
  }
}

// The names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Densities, ZyPsSphPairTest,
                         ::testing::Values(PairCase{"AtRest", 1.0, 0}, PairCase{"Compressed", 0.5, -1},
                                           PairCase{"Tension", 2.0, +1}),
                         [](const ::testing::TestParamInfo<PairCase>& info) { return info.param.name; });

// Shows that negativePressureScale starts at 0.5. Both forces are read at index 0 with no grid
// update in between, so they belong to the same particle and the sign cancels in the ratio,
// whichever side that particle is on.
TEST(ZyPsSphForceTest, TensionPullsHalfAsHardAsWithScaleOne) {
  Fluid fluid({{-0.05, 0.0, 0.0}, {0.05, 0.0, 0.0}}, {}, 1);
  fluid.apply();
  fluid.force().restDensity = 2.0 * fluid.rho(0);
  fluid.apply();
  const double half = fluid.pairForce(0)[0];
  fluid.force().negativePressureScale = 1.0;
  fluid.apply();
  const double full = fluid.pairForce(0)[0];
  // Keeps the division below from comparing two vanishing forces.
  EXPECT_GT(std::fabs(full), 1.0);
  EXPECT_NEAR(half / full, 0.5, 1e-5);
}

// At distance zero there is no line of centres to push along, and normalising the difference would
// give NaN. The test does not say which particle goes to +x, only that the forces are opposite,
// sizeable and finite.
TEST(ZyPsSphForceTest, CoincidentParticlesArePushedApartAlongX) {
  Fluid fluid({{0.1, 0.1, 0.1}, {0.1, 0.1, 0.1}}, {}, 1);
  fluid.apply();
  fluid.force().restDensity = 0.5 * fluid.rho(0);
  fluid.apply();
  const Vec f0 = fluid.pairForce(0), f1 = fluid.pairForce(1);
  EXPECT_GT(std::fabs(f0[0]), 1.0);
  EXPECT_NEAR(f0[0], -f1[0], 1e-4 * std::fabs(f0[0]));
  EXPECT_NEAR(f0[1], 0.0, 1e-3);
  EXPECT_NEAR(f0[2], 0.0, 1e-3);
  for (int a = 0; a < 3; ++a) EXPECT_TRUE(std::isfinite(fluid.f(0)[a]));
}

// The second and third particles are 0.1 apart, well within reach, yet neither may count the
// other. The first and second, 0.15 apart, still do, which is why both inside densities exceed the
// self density.
TEST(ZyPsSphForceTest, ParticleOutsideTheGridKeepsItsOwnDensityAndGravity) {
  // The grid covers [-1, 1]³; the third particle is 0.05 beyond its face, next to the second.
  Fluid fluid({{0.8, 0.0, 0.0}, {0.95, 0.0, 0.0}, {1.05, 0.0, 0.0}}, {}, 1);
  fluid.apply();
  // The grid may have reordered the particles, so the outside one is found by its position and not
  // by index 2.
  int outside = -1;
  for (int i = 0; i < 3; ++i)
    if (fluid.x(i)[0] > 1.0f) outside = i;
  ASSERT_GE(outside, 0);
  EXPECT_EQ(fluid.rho(outside), selfDensity(fluid));
  EXPECT_EQ(fluid.f(outside)[0], 0.0f);
  EXPECT_FLOAT_EQ(fluid.f(outside)[2], fluid.rho(outside) * -9.8f);
  for (int i = 0; i < 3; ++i) {
    if (i != outside) {
      EXPECT_GT(fluid.rho(i), selfDensity(fluid));
    }
  }
}

// A jittered 12³ block at spacing 0.1 with random velocities.
std::vector<Vec> block(int side, unsigned seed, std::vector<Vec>* v) {
  // Makes side³ particles, the same for the same seed. The jitter of at most 0.02 leaves
  // neighbours at least 0.06 apart, so none coincide, and even side 12 ends near 0.57, inside the
  // grid. Velocities are drawn from the same generator and appended to v, so asking for them also
  // changes the positions that follow the first particle.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(-0.02, 0.02), speed(-0.5, 0.5);
  std::vector<Vec> x;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j)
      for (int k = 0; k < side; ++k) {
        x.push_back({-0.55 + 0.1 * i + jitter(rng), -0.55 + 0.1 * j + jitter(rng), -0.55 + 0.1 * k + jitter(rng)});
        if (v) v->push_back({speed(rng), speed(rng), speed(rng)});
      }
  return x;
}

// Results in the system's current particle order; component a of particle i is f[3 * i + a]. Two
// snapshots can be compared entry by entry only if both systems hold their particles in the same
// order.
struct Snapshot {
  std::vector<float> rho;
  std::vector<float> f;
};

Snapshot snapshot(const Fluid& fluid) {
  Snapshot s;
  for (int i = 0; i < fluid.ps->particleCount; ++i) {
    s.rho.push_back(fluid.rho(i));
    for (int a = 0; a < 3; ++a) s.f.push_back(fluid.f(i)[a]);
  }
  return s;
}

class ZyPsSphUnitsTest : public ::testing::Test {
 protected:
  // The thread limit is set before a test builds its fluids, because the force looks for the
  // thread pool in its constructor.
  void SetUp() override { Zy::ZyFrame::instance()->setMaxThreadCount(4); }
};

// Checks 1728 moving particles in two ways: four units against one within a tolerance, since float
// sums added in another order round differently, and four units against a second run of themselves
// exactly.
TEST_F(ZyPsSphUnitsTest, FourUnitsAgreeWithOneAndWithThemselves) {
  std::vector<Vec> v;
  const std::vector<Vec> x = block(12, 3, &v);
  Fluid one(x, v, 1), four(x, v, 4);
  ASSERT_EQ(four.force().getThreadCount(), 4);
  for (Fluid* fluid : {&one, &four}) {
    fluid->apply();
    fluid->force().restDensity = 0.8 * fluid->rho(0);  // compressed: sizeable pressure forces
    fluid->apply();
  }
  const Snapshot a = snapshot(one), b = snapshot(four);
  // Force errors are measured against the largest component, because the pair forces on one
  // particle can nearly cancel and leave a small sum with a large relative error. Densities add up
  // positive terms, so each is compared with its own size.
  double largest = 0.0;
  for (float f : a.f) largest = std::max(largest, std::fabs(static_cast<double>(f)));
  ASSERT_GT(largest, 10.0);
  for (size_t i = 0; i < a.rho.size(); ++i) ASSERT_NEAR(b.rho[i], a.rho[i], 1e-5 * a.rho[i]) << i;
  for (size_t i = 0; i < a.f.size(); ++i) ASSERT_NEAR(b.f[i], a.f[i], 1e-5 * largest) << i;
  // The counts are integers and must agree exactly: dividing the work may neither skip a pair nor
  // test it twice.
  EXPECT_EQ(four.force().getPairCounts().tested, one.force().getPairCounts().tested);
  EXPECT_EQ(four.force().getPairCounts().interacting, one.force().getPairCounts().interacting);

  four.apply();
  const Snapshot again = snapshot(four);
  // Bitwise equality: the result may not depend on which thread finishes first.
  EXPECT_EQ(again.rho, b.rho);
  EXPECT_EQ(again.f, b.f);
}

TEST_F(ZyPsSphUnitsTest, PairCountersMatchABruteForceCount) {
  const std::vector<Vec> x = block(10, 5, nullptr);
  Fluid fluid(x, {}, 4);
  fluid.apply();
  int within = 0;
  const int n = fluid.ps->particleCount;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      // The distance is built in float from the stored positions and compared with the squared
      // reach in double, strictly. A pair at the very edge could otherwise be counted here and not
      // by the force, and the totals must match exactly.
      const float* a = fluid.x(i);
      const float* b = fluid.x(j);
      const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
      const float r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      within += static_cast<double>(r2) < static_cast<double>(kH) * kH;
    }
  EXPECT_EQ(fluid.force().getPairCounts().interacting, within);
  // These counters are static, shared by all forces, so they are read before any other force is
  // applied.
  EXPECT_EQ(ZyPsSphForce::interactingPair.load(), within);
  EXPECT_EQ(ZyPsSphForce::testedPair.load(), fluid.force().getPairCounts().tested);
  EXPECT_GE(fluid.force().getPairCounts().tested, within);
}

TEST_F(ZyPsSphUnitsTest, GridThatKeepsTheOrderGivesTheSameFluid) {
  std::vector<Vec> v;
  const std::vector<Vec> x = block(8, 9, &v);
  Fluid sorted(x, v, 4), kept(x, v, 4, cubeGrid(), false);
  sorted.apply();
  kept.apply();
  double largest = 0.0;
  for (float f : snapshot(sorted).f) largest = std::max(largest, std::fabs(static_cast<double>(f)));
  // Match the particles by position: the reordering grid moved them.
  for (int i = 0; i < kept.ps->particleCount; ++i) {
    // Exact equality is enough for the match, because reordering moves the stored floats without
    // changing them, and the jittered positions are all different.
    int match = -1;
    for (int j = 0; j < sorted.ps->particleCount; ++j)
      if (std::equal(kept.x(i), kept.x(i) + 3, sorted.x(j))) match = j;
    ASSERT_GE(match, 0);
    EXPECT_NEAR(kept.rho(i), sorted.rho(match), 1e-5 * sorted.rho(match));
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(kept.f(i)[a], sorted.f(match)[a], 1e-5 * largest);
  }
}

// A force made for 2 particles on a system of 343: its partial buffers grow, with a log line.
TEST_F(ZyPsSphUnitsTest, BuffersGrowBeyondTheirCapacity) {
  std::vector<Vec> v;
  const std::vector<Vec> x = block(7, 11, &v);
  Fluid reference(x, v, 4);
  Fluid grown(x, v, 4);
  // The system's own force goes first, so that getSphForce then finds the small one, whose last
  // argument is its buffer capacity of 2.
  grown.ps->removeForce(grown.ps->getSphForce());
  auto* small = new ZyPsSphForce(grown.ps->massIndex, kRadius, kH, kRho0, 4, 2);
  grown.ps->addForce(small);
  ASSERT_EQ(grown.ps->getSphForce(), small);
  ZyTest::LogCapture log(Zy::kLogDebug);
  grown.apply();
  EXPECT_TRUE(log.contains("ZyPsSphForce::apply: growing the work unit buffers to 343 particles.\n"));
  EXPECT_EQ(small->getBufferCapacity(), 343);
  reference.apply();
  // Compared exactly: both fluids have the same particles, grid and number of units, so growing
  // the buffers may not alter a single bit.
  EXPECT_EQ(snapshot(grown).rho, snapshot(reference).rho);
  EXPECT_EQ(snapshot(grown).f, snapshot(reference).f);
}

// Covers both ways a boundary can go: deleted from outside, after which the force must hold null
// and not delete it again, and replaced, where the force deletes the old one. The third is left to
// the force, so the test does not delete it.
TEST(ZyPsSphForceTest, BoundaryIsOwnedAndDeletedOnlyWhileItLives) {
  ZyPsSphForce force(0, kRadius, kH, kRho0, 1, 10);
  auto* first = new Zy::ZyParticleSystem(4, Zy::ZyParticleSystem::kMemoryLayoutSeparate);
  force.setBoundary(first, 1);
  EXPECT_EQ(force.getBoundary(), first);
  delete first;  // deleted elsewhere: the force forgets it
  EXPECT_EQ(force.getBoundary(), nullptr);
  auto* second = new Zy::ZyParticleSystem(4, Zy::ZyParticleSystem::kMemoryLayoutSeparate);
  force.setBoundary(second, 1);
  Zy::ZyPointer<Zy::ZyParticleSystem> watch(second);
  auto* third = new Zy::ZyParticleSystem(4, Zy::ZyParticleSystem::kMemoryLayoutSeparate);
  force.setBoundary(third, 1);  // deletes the second
  EXPECT_EQ(watch.get(), nullptr);
  EXPECT_EQ(force.getBoundary(), third);
}

// A boundary particle 0.05 below a fluid particle pushes it up along its normal and removes the
// particle's normal velocity.
TEST(ZyPsSphForceTest, BoundaryRepelsAlongItsNormal) {
  Fluid fluid({{0.1, 0.1, 0.1}}, {{{0.3, 0.0, -1.0}}}, 1);
  auto* wall = new Zy::ZyParticleSystem(1, Zy::ZyParticleSystem::kMemoryLayoutSeparate);
  // The property for the normals has to be added before build, and its index is what setBoundary
  // later uses to find them.
  const int normals = wall->addVariableProperty(12, true);
  wall->build();
  const double at[3] = {0.1, 0.1, 0.05}, rest[3] = {0.0, 0.0, 0.0};
  wall->addParticle(at, rest);
  wall->initAddedParticles();
  Zy::VectorAccessor(wall, normals)[0][2] = 1.0f;
  // The wall needs a filled grid of its own before the force can look up boundary particles near
  // the fluid.
  wall->setGrid(cubeGrid());
  wall->updateGrid(true);
  // From here the force owns the wall, so the test must not delete it.
  fluid.force().setBoundary(wall, normals);
  // Apply changes the velocity itself, not just the force: with the normal (0, 0, 1), (0.3, 0, -1)
  // becomes (0.3, 0, 0), so the sliding part is kept.
  fluid.apply();
  const float* v = Zy::VectorAccessor(fluid.ps.get(), fluid.ps->velocityIndex)[0];
  EXPECT_FLOAT_EQ(v[0], 0.3f);
  EXPECT_EQ(v[2], 0.0f);
  EXPECT_GT(fluid.pairForce(0)[2], 1.0);
  EXPECT_NEAR(fluid.pairForce(0)[0], 0.0, 1e-4);
}

// The force is never applied, so all ten particles still hold the same initial density and one
// formatted value serves for the whole expected text.
TEST(ZyPsSphForceTest, PrintDensityWritesNineValuesALine) {
  std::vector<Vec> x;
  for (int i = 0; i < 10; ++i) x.push_back({-0.9 + 0.18 * i, 0.0, 0.0});
  Fluid fluid(x, {}, 1);
  ::testing::internal::CaptureStdout();
  fluid.force().printDensity(fluid.ps.get());
  const std::string out = ::testing::internal::GetCapturedStdout();
  char value[32];
  std::snprintf(value, sizeof value, "%.2f ", static_cast<double>(fluid.rho(0)));
  // A line break comes before values 0 and 9 and one more at the end, so ten values give a line of
  // nine and a line of one.
  std::string expected = "\n";
  for (int i = 0; i < 9; ++i) expected += value;
  expected += "\n" + std::string(value) + "\n";
  EXPECT_EQ(out, expected);
}

TEST(ZyPsSphForceTest, VerbosePrintsStatistics) {
  Fluid fluid({{-0.05, 0.0, 0.0}, {0.05, 0.0, 0.0}}, {}, 1);
  fluid.force().verbose = true;
  ::testing::internal::CaptureStdout();
  fluid.apply();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("pairs: tested=1, interacting=1 (1) perParticle=0 \ncutOff=0.20, gridSize=0.2\n"),
            std::string::npos)
      << out;
}

// The fields stand as h, r, rho0, while the force's constructor takes the radius before h; the
// test below swaps them accordingly.
struct BadCase {
  double h, r, rho0;
};

class ZyPsSphBadParameterTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(ZyPsSphBadParameterTest, IsRefusedAndDoesNothing) {
  const BadCase c = GetParam();
  Fluid fluid({{0.0, 0.0, 0.0}, {0.05, 0.0, 0.0}}, {}, 1);
  const int density = fluid.ps->massIndex;
  // Read before the bad force exists, so that any write to the density by its apply would show.
  const float before = fluid.rho(0);
  fluid.ps->removeForce(fluid.ps->getSphForce());
  ZyTest::LogCapture log(Zy::kLogDebug);
  auto* bad = new ZyPsSphForce(density, c.r, c.h, c.rho0, 1, 2);
  fluid.ps->addForce(bad);
  // One line in all: the constructor reports the bad value once, and adding the force to the
  // system logs nothing more.
  EXPECT_EQ(log.size(), 1u);
  EXPECT_FALSE(bad->isValid());
  fluid.ps->resetForces();
  bad->apply(fluid.ps.get());
  EXPECT_EQ(fluid.rho(0), before);
  for (int a = 0; a < 3; ++a) EXPECT_EQ(fluid.f(0)[a], 0.0f);
}

// Each case spoils one value and keeps the other two valid, so a refusal can be traced to that
// value: three for h, two for the radius, three for the rest density.
INSTANTIATE_TEST_SUITE_P(Parameters, ZyPsSphBadParameterTest,
                         ::testing::Values(BadCase{0.0, 0.05, 1000}, BadCase{-0.2, 0.05, 1000},
                                           BadCase{NAN, 0.05, 1000}, BadCase{0.2, 0.0, 1000},
                                           BadCase{0.2, INFINITY, 1000}, BadCase{0.2, 0.05, 0.0},
                                           BadCase{0.2, 0.05, -1.0}, BadCase{0.2, 0.05, NAN}));

TEST(ZyPsSphForceTest, InterleavedDensityIsRefused) {
  // The interleaved layout stores the properties of one particle side by side, so the densities do
  // not follow each other in memory as the force requires. Apply must then log the refusal.
  Zy::ZyParticleSystem ps(4, Zy::ZyParticleSystem::kMemoryLayoutInterleaved);
  ps.setParticleMass(1.0f, 0.0f, true);
  ps.build();
  const double at[3] = {0.0, 0.0, 0.0};
  ps.addParticle(at, at);
  ps.initAddedParticles();
  ps.setGrid(cubeGrid());
  ps.updateGrid(true);
  ZyPsSphForce force(ps.massIndex, kRadius, kH, kRho0, 1, 4);
  ZyTest::LogCapture log(Zy::kLogDebug);
  force.apply(&ps);
  EXPECT_TRUE(log.contains("ZyPsSphForce::apply: the density or force property is not a packed array.\n"));
}

}  // namespace
