// The SPH system's set-up: the particle mass of a sphere of rest density, the SPH response id,
// the SPH force as force 0, the mass property that holds densities and moves with no particle,
// blocks of their own for mass and force under either layout, and the class ids.
#include <gtest/gtest.h>

#include <Zy/ZyPs3dGrid>
#include <Zy/ZyPsGravityForce>
#include <Zy/ZyPsSphForce>
#include <Zy/ZySphParticleSystem>
#include <Zy/ZyUniverse>

#include <cmath>

namespace {

using Zy::ZyParticleSystem;
using Zy::ZySphParticleSystem;

class ZySphParticleSystemLayoutTest : public ::testing::TestWithParam<ZyParticleSystem::MemoryLayoutEnum> {};

TEST_P(ZySphParticleSystemLayoutTest, IsSetUpAsAFluid) {
  ZySphParticleSystem ps(100, 0.05f, 0.2f, 1000.0f, 1, GetParam());
  // The expected mass is the sphere's volume times the rest density, worked in double and narrowed
  // once: 4π/3 × 0.05³ is about 5.236e-4, and times 1000 gives 0.5236. The check that follows is
  // exact, so the precision of this product matters.
  const float m = static_cast<float>((4.0 * M_PI / 3.0) * std::pow(0.05, 3) * 1000.0);
  EXPECT_EQ(ps.getParticleMassValue(0), m);
  EXPECT_NEAR(m, 0.5236, 1e-4);
  EXPECT_EQ(ps.getParticleRadiusValue(0), 0.05f);
  EXPECT_EQ(ps.responseId, Zy::ZyUniverse::kResponseSphParticle);
  EXPECT_EQ(ps.responseId, 3);
  EXPECT_EQ(ps.memoryLayout, GetParam());
  // This is an assertion because the index is used on the property table straight afterwards.
  ASSERT_GE(ps.massIndex, 0);
  EXPECT_FALSE(ps.singleData[ps.massIndex].persistent);
  ps.build();
  // The pair passes write both as packed arrays.
  EXPECT_TRUE(ps.singleData[ps.massIndex].isContiguous());
  EXPECT_TRUE(ps.singleData[ps.forceIndex].isContiguous());
  // In a shared block both properties would take the stride of the joint record, and neither would
  // be contiguous.
  EXPECT_NE(ps.singleData[ps.massIndex].structIndex, ps.singleData[ps.forceIndex].structIndex);

  Zy::ZyPsSphForce* force = ps.getSphForce();
  ASSERT_NE(force, nullptr);
  EXPECT_EQ(ps.forces[0], force);
  EXPECT_EQ(force->densityIndex, ps.massIndex);
  // The system holds the one reference; getSphForce() hands out the pointer without adding to the
  // count.
  EXPECT_EQ(force->getRefCount(), 1);
  // 0.2f widened to double differs from the double 0.2 by far more than EXPECT_DOUBLE_EQ
  // tolerates, so the expected value is widened from the same float.
  EXPECT_DOUBLE_EQ(force->getSmoothingLength(), static_cast<double>(0.2f));
  EXPECT_DOUBLE_EQ(force->getRestDensity(), 1000.0);
  EXPECT_DOUBLE_EQ(force->getResponseData().diameter, 2.0 * static_cast<double>(0.05f));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ZySphParticleSystemLayoutTest,
                         ::testing::Values(ZyParticleSystem::kMemoryLayoutSeparate,
                                           ZyParticleSystem::kMemoryLayoutInterleaved));

TEST(ZySphParticleSystemTest, ClassIds) {
  ZySphParticleSystem ps(4, 0.05f, 0.2f, 1000.0f, 1, ZyParticleSystem::kMemoryLayoutSeparate);
  EXPECT_EQ(ZySphParticleSystem::getStaticClassType(), 348);
  EXPECT_EQ(ps.getExactClassType(), 348);
  EXPECT_TRUE(ps.isOfClassType(348));
  EXPECT_TRUE(ps.isOfClassType(ZyParticleSystem::getStaticClassType()));
  EXPECT_STREQ(ps.getClassName(), "ZyParticleSystem");
  Zy::ZyPsSphForce* force = ps.getSphForce();
  EXPECT_EQ(Zy::ZyPsSphForce::getStaticClassType(), 347);
  EXPECT_EQ(force->getExactClassType(), 347);
  EXPECT_TRUE(force->isOfClassType(332));
  EXPECT_FALSE(force->isOfClassType(336));
  EXPECT_STREQ(force->getClassName(), "ZyPsSphForce");
  EXPECT_EQ(force->getForceKind(), 1);
}

TEST(ZySphParticleSystemTest, SphForceStaysForceZeroAndIsNullOnceRemoved) {
  ZySphParticleSystem ps(4, 0.05f, 0.2f, 1000.0f, 1, ZyParticleSystem::kMemoryLayoutSeparate);
  Zy::ZyPsSphForce* sph = ps.getSphForce();
  auto* gravity = new Zy::ZyPsGravityForce();
  ps.addForce(gravity);
  ps.addForce(new Zy::ZyPsGravityForce());
  EXPECT_EQ(ps.getSphForce(), sph);
  // This extra reference keeps the force alive once the system has let go of it, so that the
  // unref() at the end still has an object to work on.
  sph->ref();
  ps.removeForce(sph);  // another force takes slot 0
  EXPECT_EQ(ps.getSphForce(), nullptr);
  sph->unref();
}

TEST(ZySphParticleSystemTest, MassPropertyHoldsTheMassThenTheDensity) {
  ZySphParticleSystem ps(8, 0.05f, 0.2f, 1000.0f, 1, ZyParticleSystem::kMemoryLayoutSeparate);
  ps.build();
  const double v[3] = {0.0, 0.0, 0.0};
  // The two particles are 0.08 apart, well inside the smoothing length of 0.2, so each counts
  // towards the other's density.
  const double a[3] = {0.0, 0.0, 0.0}, b[3] = {0.08, 0.0, 0.0};
  ps.addParticle(a, v);
  ps.addParticle(b, v);
  ps.initAddedParticles();
  const float m = ps.getParticleMassValue(0);
  const Zy::FloatAccessor mass(&ps, ps.massIndex);
  EXPECT_EQ(mass[0], m);
  EXPECT_EQ(mass[1], m);
  const unsigned dims[3] = {10, 10, 10};
  ps.setGrid(new Zy::ZyPs3dGrid(ZyMath::Vector3T<double>(0.0, 0.0, 0.0), dims, 0.2));
  ps.updateGrid(true);
  ps.resetForces();
  ps.applyForces();
  // A lone particle's density is its mass times the kernel at distance zero, the table's first
  // sample. The bound of 1.5 asks the neighbour to add more than half as much again.
  const double self = m * ps.getSphForce()->densityKernelTable.getSamples()[0];
  EXPECT_GT(mass[0], 1.5 * self);
  EXPECT_EQ(mass[0], mass[1]);
  // The mass value stays as it was although the property of that name now holds densities.
  EXPECT_EQ(ps.getParticleMassValue(0), m);
  EXPECT_EQ(ps.getParticleMassValue(1), m);
}

}  // namespace
