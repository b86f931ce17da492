// Position-based contact parameters taken from a contact material: every value clamped to its
// limits, the rigid material's compliance 0 made finite, and the write-back.
#include <Zy/ZyContactMaterial>
#include <Zy/ZyMaterialBase>
#include <Zy/ZyPsPBContactProperties>
#include <gtest/gtest.h>

#include <limits>
#include <string>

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
                                           ComplianceCase{kInf, 1e-30}),
                         [](const ::testing::TestParamInfo<ComplianceCase>& info) {
                           return "Case" + std::to_string(info.index);
                         });

// The properties read from a contact material with these values on friction axis 0.
ZyPsPBContactProperties readBack(double friction, double staticScale, double damping, double adhesion) {
  Zy::ZyContactMaterial m;
  m.setFrictionCoefficient(kAxis0, friction);
  m.setStaticFrictionScale(kAxis0, staticScale);
  m.setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinearSecondary, 0.9);  // not read
  m.setDamping(damping);
  m.setAdhesiveForce(adhesion);
  ZyPsPBContactProperties p;
  p.fromMaterial(&m);
  return p;
}

TEST(ZyPsPBContactProperties, ValuesAreClampedToTheirLimits) {
  struct Case {
    double in[4];   // friction, static scale, damping, adhesion
    double out[4];
  };
  for (const Case& c : {Case{{kInf, -2.0, -5.0, -1.0}, {1e30, 0.0, 0.0, 0.0}},
                        Case{{-0.5, kInf, kInf, kInf}, {0.0, 1e30, 1e30, 1e30}},
                        Case{{0.4, 1.5, 3.0, 0.25}, {0.4, 1.5, 3.0, 0.25}}}) {
    const ZyPsPBContactProperties p = readBack(c.in[0], c.in[1], c.in[2], c.in[3]);
    EXPECT_EQ(p.frictionCoefficient, c.out[0]) << c.in[0];
    EXPECT_EQ(p.staticFrictionScale, c.out[1]) << c.in[1];
    EXPECT_EQ(p.damping, c.out[2]) << c.in[2];
    EXPECT_EQ(p.adhesion, c.out[3]) << c.in[3];
  }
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
