// Lattices that the box and surface fillers lay out.
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsBoxFiller>
#include <Zy/ZyPsPropertyInitializerCopyOtherProp>
#include <Zy/ZyPsSurfaceFiller>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "support/LogCapture.h"
#include "support/RefusalTable.h"

namespace {

using Zy::VectorAccessor;
using Zy::ZyParticleSystem;

class ZyPsFillerTest : public ::testing::Test {
 protected:
  void SetUp() override { system = make(2000); }
  static std::unique_ptr<ZyParticleSystem> make(int capacity) {
    auto ps = std::make_unique<ZyParticleSystem>(capacity, ZyParticleSystem::kMemoryLayoutSeparate);
    ps->build();
    return ps;
  }
  float* position(int i) const { return VectorAccessor(system.get(), system->positionIndex)[i]; }
  float* velocity(int i) const { return VectorAccessor(system.get(), system->velocityIndex)[i]; }
  // Every particle inside the box of half extents h around c.
  void expectInside(const float* h, const float* c = nullptr) const {
    for (int i = 0; i < system->particleCount; ++i)
      for (int k = 0; k < 3; ++k) {
        const float x = position(i)[k] - (c ? c[k] : 0.0f);
        EXPECT_GT(x, -h[k]) << "particle " << i << " axis " << k;
        EXPECT_LT(x, h[k]) << "particle " << i << " axis " << k;
      }
  }

  std::unique_ptr<ZyParticleSystem> system;
};

struct LatticeCase {
  float size[3];
  int count;
  int cells[3];
  float spacing;
};

TEST_F(ZyPsFillerTest, BoxLatticesOfTheUnitCubeAndABrick) {
  const LatticeCase cases[] = {
      {{1.0f, 1.0f, 1.0f}, 8, {2, 2, 2}, 0.5f},
      {{1.0f, 1.0f, 1.0f}, 1000, {10, 10, 10}, 0.099999994f},
      {{2.0f, 1.0f, 0.5f}, 3, {3, 1, 1}, 0.0f},
  };
  for (const LatticeCase& c : cases) {
    system = make(2000);
    Zy::ZyPsBoxFiller filler(c.size, nullptr, c.count);
    filler.fill(system.get());
    SCOPED_TRACE(c.count);
    EXPECT_EQ(system->particleCount, c.count);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(filler.getCellCounts()[k], c.cells[k]);
    if (c.spacing > 0.0f) {
      EXPECT_EQ(filler.getSpacing(), c.spacing);
    }
    const float h[3] = {c.size[0] / 2, c.size[1] / 2, c.size[2] / 2};
    expectInside(h);
    for (int i = 0; i < system->particleCount; ++i) EXPECT_EQ(velocity(i)[0], 0.0f);
  }
}

// 8 in the unit cube: a quarter spacing in from the lower faces, every other one staggered.
TEST_F(ZyPsFillerTest, BoxLatticeIsStaggered) {
  const float size[3] = {1.0f, 1.0f, 1.0f};
  Zy::ZyPsBoxFiller filler(size, nullptr, 8);
  filler.fill(system.get());
  // Particle 0 at the start corner, particle 1 shifted by half a spacing along x and z.
  EXPECT_FLOAT_EQ(position(0)[0], -0.375f);
  EXPECT_FLOAT_EQ(position(0)[1], -0.375f);
  EXPECT_FLOAT_EQ(position(0)[2], -0.375f);
  EXPECT_FLOAT_EQ(position(1)[0], -0.125f);
  EXPECT_FLOAT_EQ(position(1)[2], 0.125f);
  // Row 1 (iy odd) shifts its particles along z.
  EXPECT_FLOAT_EQ(position(2)[1], 0.125f);
  EXPECT_FLOAT_EQ(position(2)[2], -0.125f);
  // Layer 1 (ix odd) shifts its rows along y.
  EXPECT_FLOAT_EQ(position(4)[0], 0.125f);
  EXPECT_FLOAT_EQ(position(4)[1], -0.125f);
}

// These counts swing between a lattice too large and one too small; the search ends on the
// smallest lattice that holds them all.
TEST_F(ZyPsFillerTest, SwingingLatticeSearchEnds) {
  const float size[3] = {1.0f, 1.0f, 1.0f};
  for (int n : {2, 3, 9, 10, 11, 12}) {
    system = make(100);
    Zy::ZyPsBoxFiller filler(size, nullptr, n);
    filler.fill(system.get());
    const int* c = filler.getCellCounts();
    EXPECT_EQ(system->particleCount, n);
    EXPECT_EQ(c[0] * c[1] * c[2], n <= 8 ? 8 : 27) << n;
    const float h[3] = {0.5f, 0.5f, 0.5f};
    expectInside(h);
  }
}

TEST_F(ZyPsFillerTest, BoxTransformPlacesTheBox) {
  const float size[3] = {1.0f, 1.0f, 1.0f};
  double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, -5, 1}};
  Zy::ZyPsBoxFiller filler(size, m, 27);
  filler.fill(system.get());
  EXPECT_EQ(system->particleCount, 27);
  const float h[3] = {0.5f, 0.5f, 0.5f}, c[3] = {10.0f, 0.0f, -5.0f};
  expectInside(h, c);
}

// Jitter of amplitude 1 moves a coordinate by at most its stagger.
TEST_F(ZyPsFillerTest, BoxJitterStaysWithinTheStagger) {
  const float size[3] = {1.0f, 1.0f, 1.0f};
  Zy::ZyPsBoxFiller plain(size, nullptr, 8), shaken(size, nullptr, 8);
  shaken.setRandomAmplitude(1.0);
  plain.fill(system.get());
  shaken.fill(system.get());
  ASSERT_EQ(system->particleCount, 16);
  bool moved = false;
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 3; ++k) {
      const float d = position(8 + i)[k] - position(i)[k];
      EXPECT_LE(std::fabs(d), 0.25f + 1e-6f);
      moved |= d != 0.0f;
    }
  EXPECT_TRUE(moved);
}

// Edges of 1e-20 and 1e-15 leave a volume per particle that rounds to 0 in float: a spacing of 0
// that growing by 1.1 never changes, so the lattice search could not end; the box is refused.
TEST_F(ZyPsFillerTest, BoxTooSmallForItsParticlesIsRefused) {
  for (float edge : {1e-20f, 1e-15f}) {
    ZyTest::LogCapture log;
    const float size[3] = {edge, edge, edge};
    Zy::ZyPsBoxFiller filler(size, nullptr, 8);
    filler.fill(system.get());
    EXPECT_EQ(system->particleCount, 0) << edge;
    EXPECT_EQ(log.count("ZyPsBoxFiller::fill: the box is too small to hold 8 particles.\n"), 1u) << edge;
  }
}

TEST_F(ZyPsFillerTest, FullSystemAndNegativeCountsFillNothing) {
  system = make(5);
  const float size[3] = {1.0f, 1.0f, 1.0f};
  Zy::ZyPsBoxFiller filler(size, nullptr, 8);
  filler.fill(system.get());
  EXPECT_EQ(system->particleCount, 5);  // capped by the room
  filler.fill(system.get());
  EXPECT_EQ(system->particleCount, 5);
  system = make(5);
  Zy::ZyPsBoxFiller negative(size, nullptr, -3);
  EXPECT_EQ(negative.getNumToFill(), 0);
  negative.fill(system.get());
  EXPECT_EQ(system->particleCount, 0);
}

TEST_F(ZyPsFillerTest, SurfaceOfOneByOneWithFour) {
  const float centre[3] = {0.0f, 0.0f, 2.0f};
  float a1[3] = {2.0f, 0.0f, 0.0f}, a2[3] = {0.0f, 0.0f, 0.0f};
  a2[1] = 3.0f;
  Zy::ZyPsSurfaceFiller filler(centre, a1, 1.0, a2, 1.0, 4);
  EXPECT_EQ(a1[0], 1.0f);  // the caller's axes are normalised
  EXPECT_EQ(a2[1], 1.0f);
  filler.fill(system.get());
  ASSERT_EQ(system->particleCount, 4);
  const float expected[4][2] = {{-0.25f, -0.25f}, {-0.25f, 0.25f}, {0.25f, -0.25f}, {0.25f, 0.25f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(position(i)[0], expected[i][0]);
    EXPECT_FLOAT_EQ(position(i)[1], expected[i][1]);
    EXPECT_FLOAT_EQ(position(i)[2], 2.0f);
  }
}

// Three on a unit square fit a single lattice point: only that one becomes a particle.
TEST_F(ZyPsFillerTest, SurfaceAddsOnlyWhatItPlaced) {
  const float centre[3] = {0.0f, 0.0f, 0.0f};
  float a1[3] = {1.0f, 0.0f, 0.0f}, a2[3] = {0.0f, 1.0f, 0.0f};
  Zy::ZyPsSurfaceFiller filler(centre, a1, 1.0, a2, 1.0, 3);
  filler.fill(system.get());
  EXPECT_EQ(system->particleCount, 1);
  EXPECT_EQ(position(0)[0], 0.0f);
}

// Each bad argument logs its one debug line and changes no byte of the filler.
TEST_F(ZyPsFillerTest, BadArgumentsAreRefused) {
  const float size[3] = {1.0f, 1.0f, 1.0f};
  Zy::ZyPsBoxFiller filler(size, nullptr, 8);
  const ZyTest::Refusal cases[] = {
      {"ZyPsFiller::setPropertyInitializer: property 20 is outside [0, 20).\n",
       [&] { filler.setPropertyInitializer(nullptr, 20); }, [&] { return filler.getNumToAdd(); }},
      {"ZyPsFiller::setPropertyInitializer: property -1 is outside [0, 20).\n",
       [&] { filler.setPropertyInitializer(nullptr, -1); }, [&] { return filler.getNumToAdd(); }},
      {"ZyPsFiller::setRandomAmplitude: amplitude must be finite.\n", [&] { filler.setRandomAmplitude(NAN); },
       [&] { return filler.getRandomAmplitude(); }},
      {"ZyPsFiller::fill: particle system is null.\n", [&] { filler.fill(nullptr); },
       [&] { return filler.getNumToAdd(); }},
  };
  ZyTest::expectRefused(cases, &filler, sizeof filler);
}

// A rectangle without a centre or with a NaN side is refused once and places nothing.
TEST_F(ZyPsFillerTest, RefusedSurfaceFillsNothing) {
  const float centre[3] = {0.0f, 0.0f, 0.0f};
  float a1[3] = {1.0f, 0.0f, 0.0f}, a2[3] = {0.0f, 1.0f, 0.0f};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const float* centre;
    double length1;
    const char* message;
  } cases[] = {
      {nullptr, 1.0, "ZyPsSurfaceFiller::ZyPsSurfaceFiller: centre and axes must not be null.\n"},
      {centre, nan, "ZyPsSurfaceFiller::ZyPsSurfaceFiller: lengths must be finite and not negative.\n"},
  };
  for (const auto& c : cases) {
    ZyTest::LogCapture log;
    Zy::ZyPsSurfaceFiller filler(c.centre, a1, c.length1, a2, 1.0, 4);
    EXPECT_EQ(log.count(c.message), 1u);
    EXPECT_EQ(filler.getNumToFill(), 0);
    filler.fill(system.get());
    EXPECT_EQ(system->particleCount, 0);
  }
}

// An initializer in the velocity slot (here: a copy of the positions) overrides the zeros the
// filler wrote.
TEST_F(ZyPsFillerTest, VelocityInitializerOverridesRest) {
  const float size[3] = {1.0f, 1.0f, 1.0f};
  Zy::ZyPsBoxFiller filler(size, nullptr, 8);
  filler.setPropertyInitializer(new Zy::ZyPsPropertyInitializerCopyOtherProp(system->positionIndex),
                                system->velocityIndex);
  filler.fill(system.get());
  ASSERT_EQ(system->particleCount, 8);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(velocity(7)[k], position(7)[k]);
  EXPECT_NE(velocity(7)[0], 0.0f);
}

// The system's reset empties it and refills it through the filler.
TEST_F(ZyPsFillerTest, ResetRefillsTheSystem) {
  const float size[3] = {1.0f, 1.0f, 1.0f};
  Zy::ZyPsBoxFiller filler(size, nullptr, 8);
  filler.fill(system.get());
  filler.fill(system.get());
  ASSERT_EQ(system->particleCount, 16);
  system->reset(&filler);
  EXPECT_EQ(system->particleCount, 8);
  EXPECT_FLOAT_EQ(position(0)[0], -0.375f);
}

}  // namespace
