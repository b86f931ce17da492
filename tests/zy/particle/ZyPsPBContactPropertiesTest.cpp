// Position-based contact parameters taken from a contact material: every value clamped to its
// limits, the rigid material's compliance 0 made finite, and the write-back.
#include <Zy/ZyContactMaterial>
#include <Zy/ZyMaterialBase>
#include <Zy/ZyPsPBContactProperties>
#include <gtest/gtest.h>

#include <limits>

#include "support/LogCapture.h"

namespace {

using Zy::ZyMaterialBase;
using Zy::ZyPsPBContactProperties;

constexpr auto kAxis0 = ZyMaterialBase::kFrictionAxisLinearPrimary;
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ZyPsPBContactProperties, DefaultsAreTheSoftFrictionalContact) {
  const ZyPsPBContactProperties p;
  EXPECT_EQ(p.frictionCoefficient, 1.0);
  EXPECT_EQ(p.staticFrictionScale, 1.3);
  EXPECT_EQ(p.stiffness, 1e10);
  EXPECT_EQ(p.damping, 2e8);
  EXPECT_EQ(p.adhesion, 0.0);
}

struct ComplianceCase {
  double compliance;
  double stiffness;
};

class ZyPsPBContactPropertiesStiffness : public ::testing::TestWithParam<ComplianceCase> {};

// Compliance 0 is first raised to 1/1e30 (one ulp below 1e-30); its reciprocal lies just above
// 1e30 and the stiffness clamp brings it back to 1e30.
TEST_P(ZyPsPBContactPropertiesStiffness, IsTheClampedInverseCompliance) {
  Zy::ZyContactMaterial m;
  m.setCompliance(GetParam().compliance);
  ZyPsPBContactProperties p;
  p.fromMaterial(&m);
  EXPECT_EQ(p.stiffness, GetParam().stiffness);
}

INSTANTIATE_TEST_SUITE_P(Compliances, ZyPsPBContactPropertiesStiffness,
                         ::testing::Values(ComplianceCase{0.0, 1e30}, ComplianceCase{1e40, 1e-30},
                                           ComplianceCase{-1.0, 1e30}, ComplianceCase{1e-4, 1.0 / 1e-4},
                                           ComplianceCase{kInf, 1e-30}));

TEST(ZyPsPBContactProperties, NegativesBecomeZeroAndInfiniteFrictionTheUpperLimit) {
  Zy::ZyContactMaterial m;
  m.setFrictionCoefficient(kAxis0, kInf);
  m.setStaticFrictionScale(kAxis0, -2.0);
  m.setDamping(-5.0);
  m.setAdhesiveForce(-1.0);
  ZyPsPBContactProperties p;
  p.fromMaterial(&m);
  EXPECT_EQ(p.frictionCoefficient, 1e30);
  EXPECT_EQ(p.staticFrictionScale, 0.0);
  EXPECT_EQ(p.damping, 0.0);
  EXPECT_EQ(p.adhesion, 0.0);

  m.setFrictionCoefficient(kAxis0, -0.5);
  m.setStaticFrictionScale(kAxis0, kInf);
  m.setDamping(kInf);
  m.setAdhesiveForce(kInf);
  p.fromMaterial(&m);
  EXPECT_EQ(p.frictionCoefficient, 0.0);
  EXPECT_EQ(p.staticFrictionScale, 1e30);
  EXPECT_EQ(p.damping, 1e30);
  EXPECT_EQ(p.adhesion, 1e30);
}

// Only friction axis 0 is read.
TEST(ZyPsPBContactProperties, ReadsTheFirstLinearFrictionAxis) {
  Zy::ZyContactMaterial m;
  m.setFrictionCoefficient(kAxis0, 0.4);
  m.setStaticFrictionScale(kAxis0, 1.5);
  m.setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinearSecondary, 0.9);
  m.setDamping(3.0);
  m.setAdhesiveForce(0.25);
  ZyPsPBContactProperties p;
  p.fromMaterial(&m);
  EXPECT_EQ(p.frictionCoefficient, 0.4);
  EXPECT_EQ(p.staticFrictionScale, 1.5);
  EXPECT_EQ(p.damping, 3.0);
  EXPECT_EQ(p.adhesion, 0.25);
}

TEST(ZyPsPBContactProperties, ToMaterialWritesScaledBoxOnBothLinearAxes) {
  Zy::ZyContactMaterial m;
  m.setFrictionModel(ZyMaterialBase::kFrictionAxisLinear, ZyMaterialBase::kFrictionModelBox);
  ZyPsPBContactProperties p;
  p.frictionCoefficient = 0.6;
  p.staticFrictionScale = 1.1;
  p.damping = 7.0;
  p.adhesion = 0.5;
  p.toMaterial(&m);
  EXPECT_EQ(m.getCompliance(), 1e-10);
  for (auto axis : {kAxis0, ZyMaterialBase::kFrictionAxisLinearSecondary}) {
    EXPECT_EQ(m.getFrictionModel(axis), ZyMaterialBase::kFrictionModelScaledBox);
    EXPECT_EQ(m.getFrictionCoefficient(axis), 0.6);
    EXPECT_EQ(m.getStaticFrictionScale(axis), 1.1);
  }
  EXPECT_EQ(m.getDamping(), 7.0);
  EXPECT_EQ(m.getAdhesiveForce(), 0.5);

  // Values inside the limits come back, the stiffness up to its trip through the reciprocal.
  ZyPsPBContactProperties back;
  back.fromMaterial(&m);
  EXPECT_EQ(back.frictionCoefficient, 0.6);
  EXPECT_EQ(back.staticFrictionScale, 1.1);
  EXPECT_DOUBLE_EQ(back.stiffness, 1e10);
  EXPECT_EQ(back.damping, 7.0);
  EXPECT_EQ(back.adhesion, 0.5);
}

TEST(ZyPsPBContactProperties, NullMaterialIsRefused) {
  ZyTest::LogCapture log;
  ZyPsPBContactProperties p;
  p.stiffness = 5.0;
  p.fromMaterial(nullptr);
  p.toMaterial(nullptr);
  EXPECT_EQ(p.stiffness, 5.0);
  EXPECT_TRUE(log.contains("ZyPsPBContactProperties::fromMaterial: Material is null.\n"));
  EXPECT_TRUE(log.contains("ZyPsPBContactProperties::toMaterial: Material is null.\n"));
}

}  // namespace
