// The SPH body response on hand-made contacts of one SPH particle (r 0.05, d 0.1) with a box:
// separated and over-deep contacts, the approach cancelled by a static part, the capped push on
// a light dynamic part, buoyancy under zero and under earth gravity, and a system whose SPH force
// is gone.
#include <Zy/ZyPsSphForce>
#include <Zy/ZySphParticleSystem>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "support/LogCapture.h"
#include "support/ParticleResponseScene.h"

namespace {

using Zy::ZyParticleSystem;
using Vec3 = ZyMath::Vector3T<double>;
using Sph = Zy::ZyPsResponse_ZyPS_Body_Sph;

class ZyPsSphBodyResponse : public ZyTest::ParticleResponseScene {
 protected:
  ZyParticleSystem* makeSystem() override {
    return new Zy::ZySphParticleSystem(4, 0.05f, 0.2f, 1000.0f, 1, ZyParticleSystem::kMemoryLayoutSeparate);
  }
  const Zy::ZyPsSphForce::ResponseData& constants() const {
    return static_cast<Zy::ZySphParticleSystem*>(ps)->getSphForce()->responseData;
  }
  // repulsionScale × LJ((d + depth)²): the push on a particle penetrating by -depth.
  double repulsionAt(double depth) const {
    const auto& rd = constants();
    const double dist = std::max(rd.diameter + depth, rd.minDistance);
    return rd.repulsionScale * rd.repulsionTable.lookup(dist * dist);
  }
  // The volume the push on a dynamic part is scaled by: (4π/3) d³.
  double volume() const { return 4.0 * M_PI / 3.0 * std::pow(constants().diameter, 3.0); }
};

// A contact with positive separation does nothing; one deeper than r acts as one at depth r.
// By hand, d = 0.1: the repulsion table samples 100 ((d²/x)² − d²/x) / x at x_i = 1e-8 + i s,
// s = (0.01 − 1e-8) / 99, and is read at i = ⌊(d − depth)² / s⌋: depth 0.01 → 80, 0.03 → 48,
// 0.05 → 24.
TEST_F(ZyPsSphBodyResponse, DepthIsClampedAndSeparatedContactsIgnored) {
  addBox(0.0);
  struct Case {
    double separation, expected;
  };
  const Case cases[] = {{0.002, 0.0}, {-0.01, 3637.08}, {-0.03, 45197.6}, {-0.05, 531733.0}, {-0.08, 531733.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.separation);
    ps->resetForces();
    setVelocity(0, 0, -1);
    setContact(c.separation);
    listener.heard.clear();
    callBody<Sph>();
    EXPECT_NEAR(force()[2], c.expected, 1e-5 * c.expected + 1e-9);
    EXPECT_FLOAT_EQ(velocity()[2], c.separation > 0 ? -1.0f : 0.0f);
    ASSERT_EQ(listener.heard.size(), 1u);  // event 0, whatever the contacts do
    EXPECT_EQ(listener.heard[0].event, ZyParticleSystem::kEventParticlePartCollision);
  }
}

// Against a static part the normal approach is cancelled at once, the sliding is kept and
// dragged; a separating particle gets nothing.
TEST_F(ZyPsSphBodyResponse, StaticPartCancelsTheApproach) {
  addBox(0.0);
  for (bool first : {true, false}) {
    SCOPED_TRACE(first ? "particle first" : "particle second");
    ps->resetForces();
    setVelocity(0.3, 0, -1);
    setContact(-0.01, first);
    callBody<Sph>();
    EXPECT_FLOAT_EQ(velocity()[0], 0.3f);
    EXPECT_EQ(velocity()[2], 0.0f);
    EXPECT_NEAR(force()[2], repulsionAt(-0.01), 1e-3 * repulsionAt(-0.01));
    // The drag opposes the sliding: w = float(0.001 (45/π) d⁻⁶ (d − 89 d/99)) = 144.686 at the
    // distance 0.09 (sample 89), times 0.3.
    EXPECT_NEAR(force()[0], -43.4059, 1e-3);
  }
  ps->resetForces();
  setVelocity(0, 0, 0.5);
  setContact(-0.01);
  callBody<Sph>();
  EXPECT_EQ(force()[2], 0.0f);
  EXPECT_FLOAT_EQ(velocity()[2], 0.5f);
}

// A dynamic part of mass M gets at most 98 M from one contact; a heavy one gets V × repulsion.
// The particle's own push is scaled with it, and its approach is not cancelled.
TEST_F(ZyPsSphBodyResponse, PushOnADynamicPartIsCapped) {
  universe->setGravity(0.0, 0.0, 0.0);
  struct Case {
    double mass;
    bool capped;
  };
  for (const Case& c : {Case{0.001, true}, Case{1000.0, false}}) {
    SCOPED_TRACE(c.mass);
    addBox(c.mass);
    step();
    const double push = volume() * repulsionAt(-0.05);
    ASSERT_EQ(push > 98.0 * c.mass, c.capped);
    ps->resetForces();
    const Vec3 before = part->getForce();
    setVelocity(0, 0, -1);
    setContact(-0.05);
    callBody<Sph>();
    const double expected = c.capped ? 98.0 * c.mass : push;
    EXPECT_NEAR((part->getForce() - before)[2], -expected, 1e-3 * expected);
    EXPECT_NEAR(force()[2], expected / volume(), 1e-3 * expected / volume());
    EXPECT_FLOAT_EQ(velocity()[2], -1.0f);
    EXPECT_TRUE(part->isDynamicsAwake());
    universe->destroyPart(part);
  }
}

// With fluid interaction on, a dynamic box (1 m³ from z = -1 to 0, 1000 kg) under the contact
// floats in a fluid of ρ0 = 1000 whose surface lies at the contact: 1000 × 9.8 × the depth under
// it, beside the push; under zero gravity the fluid state holds magnitude 0 and up (0, 0, 1): the
// push alone, everything finite.
TEST_F(ZyPsSphBodyResponse, BuoyancyFollowsGravityAndVanishesWithoutIt) {
  universe->setGravity(0.0, 0.0, 0.0);
  addBox(1000.0);
  geometry->enableFluidInteraction(true);
  step();
  struct Case {
    double g, level, buoyancy;
  };
  for (const Case& c : {Case{0.0, 0.0, 0.0}, Case{-9.8, 0.0, 9800.0}, Case{-9.8, -0.25, 7350.0}}) {
    SCOPED_TRACE(testing::Message() << "g " << c.g << " level " << c.level);
    universe->setGravity(0.0, 0.0, c.g);
    const Vec3 before = part->getForce();
    setVelocity(0, 0, -1);
    setContact(-0.01);
    contact.position = {0.0, 0.0, c.level};
    callBody<Sph>();
    const Vec3 gained = part->getForce() - before;
    ASSERT_TRUE(std::isfinite(gained[0]) && std::isfinite(gained[1]) && std::isfinite(gained[2]));
    ASSERT_TRUE(std::isfinite(part->getTorque().length()));
    EXPECT_NEAR(gained[2], c.buoyancy - volume() * 3637.08, 1e-3);
  }
}

// A particle velocity that is not a number, or a contact naming a particle the system does not
// have (one debug line): no force on the particle or on a dynamic part, no velocity change.
TEST_F(ZyPsSphBodyResponse, BadContactsExchangeNoForce) {
  universe->setGravity(0.0, 0.0, 0.0);
  addBox(1000.0);
  step();
  struct Case {
    float vz;
    bool swapIndices;
    const char* log;
  };
  const Case cases[] = {{std::nanf(""), false, nullptr},
                        {-1.0f, true, "ZyPsResponse_ZyPS_Body_Sph::operator(): particle 5 is not in [0, 1).\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.swapIndices ? "particle" : "velocity");
    ps->resetForces();
    const Vec3 before = part->getForce();
    setVelocity(0, 0, c.vz);
    setContact(-0.01);
    if (c.swapIndices) std::swap(contact.index1, contact.index2);
    ZyTest::LogCapture log;
    callBody<Sph>();
    EXPECT_EQ(force()[2], 0.0f);
    EXPECT_EQ((part->getForce() - before).length(), 0.0);
    if (c.log) {
      EXPECT_EQ(log.count(c.log), 1u);
    } else {
      EXPECT_TRUE(std::isnan(velocity()[2]));
    }
  }
}

// A system whose SPH force was removed is left alone: no event, no force, no velocity change.
TEST_F(ZyPsSphBodyResponse, SystemWithoutItsSphForceIsIgnored) {
  addBox(0.0);
  auto* sph = static_cast<Zy::ZySphParticleSystem*>(ps);
  ASSERT_TRUE(ps->removeForce(sph->getSphForce()));
  ASSERT_EQ(sph->getSphForce(), nullptr);
  listener.heard.clear();
  setVelocity(0, 0, -1);
  setContact(-0.01);
  callBody<Sph>();
  EXPECT_TRUE(listener.heard.empty());
  EXPECT_EQ(force()[2], 0.0f);
  EXPECT_FLOAT_EQ(velocity()[2], -1.0f);
}

}  // namespace
