// Position-based particles stepped by a universe come to rest: one on a static box, two
// stacked, and a dynamic box carried by four particles, whose part contacts then hold its
// weight.
#include <Zy/ZyBox>
#include <Zy/ZyContactMaterial>
#include <Zy/ZyFrame>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyPart>
#include <Zy/ZyPs3dGrid>
#include <Zy/ZyPsEventListener>
#include <Zy/ZyPsPBDynamicsContactInput>
#include <Zy/ZyPsPBParticleSystem>
#include <Zy/ZyPsPBPartContactConstraint>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>
#include "support/CountingNew.h"

#include "support/PBParticleScene.h"

namespace {

using Zy::ZyPsPBParticleSystem;
using Vec3 = ZyMath::Vector3T<double>;

constexpr double kRadius = ZyTest::PBParticleScene::kRadius;

// The scene's ground 4 m wide, room for 16 particles, one thread.
class ZyPsPBRest : public ZyTest::PBParticleScene {
 protected:
  void SetUp() override { setUpScene(4.0, 16, 1); }

  // The particles at rest at these points, then the system joins the universe.
  void start(std::initializer_list<Vec3> points) {
    for (const Vec3& p : points) {
      const double x[3] = {p[0], p[1], p[2]}, v[3] = {0.0, 0.0, 0.0};
      ps->addParticle(x, v);
    }
    const unsigned dims[3] = {40, 40, 40};
    ps->setGrid(new Zy::ZyPs3dGrid(Vec3(0.0, 0.0, 1.0), dims, 2.0 * kRadius));
    ASSERT_TRUE(universe->addExtension(ps));
  }

  const float* position(int i) const { return Zy::VectorAccessor(ps, ps->positionIndex)[i]; }
  double speed(int i) const {
    const float* v = Zy::VectorAccessor(ps, ps->velocityIndex)[i];
    return std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
  }

  // Σ partForce_z over the part contacts of every particle with part, from the last step.
  double partContactForceZ(const Zy::ZyPart* part) const {
    double sum = 0.0;
    for (int i = 0; i < ps->particleCount; ++i)
      for (auto it = ps->particleContactBegin(ZyPsPBParticleSystem::kContactTypePart, i);
           it != ps->particleContactEnd(); ++it) {
        const auto* c = static_cast<const Zy::ZyPsPBPartContactConstraint*>(it.getContactConstraint());
        if (c->part == part) sum += c->partForce[2];
      }
    return sum;
  }
};

// Counts event 0 per step.
struct PartCollisionCounter : Zy::ZyPsEventListener {
  void listen(int, Zy::ZyParticleSystem*, int*, int, int, void*) override { ++heard; }
  int heard = 0;
};

// During the notification: the pair's records, as the subscriber reads them from the system.
struct RangeReader : Zy::ZyUniverse::IntersectSubscriber {
  void notifyDisjoint(Zy::ZyUniverse::eIntersectEventType, Zy::ZyIntersectResult*) override {}
  void notifyIntersect(Zy::ZyUniverse::eIntersectEventType, Zy::ZyIntersectResult*,
                       Zy::ZyDynamicsResponseInput* input) override {
    const auto* in = dynamic_cast<const Zy::ZyPsPBDynamicsContactInput*>(input);
    if (!in) return;
    for (uint64_t i = 0; i < in->contactCount; ++i) {
      const auto [pc, particle] = in->getContact(i);
      normalsZ.push_back(pc ? pc->normal[2] : 0.0);
      particles.push_back(particle);
    }
    ++notified;
  }
  int notified = 0;
  std::vector<double> normalsZ;
  std::vector<int> particles;
};

// Through the universe's own narrow phase: a particle laid on the ground raises event 0 once
// per step, and the pair's subscribers find its part contact (normal +z, from the ground
// towards the particle) while the step's records exist.
TEST_F(ZyPsPBRest, EachStepTheSubscribersFindThePairsPartContacts) {
  PartCollisionCounter counter;
  counter.ref();
  RangeReader reader;
  universe->addIntersectSubscriber(Zy::ZyUniverse::kResponsePBParticle, Zy::ZyUniverse::kResponseRigidBody,
                                   Zy::ZyUniverse::kStillIntersecting, &reader, 0);
  start({Vec3(0.0, 0.0, kRadius)});
  ps->addEventListener(Zy::ZyParticleSystem::kEventParticlePartCollision, &counter);
  step(4);
  EXPECT_EQ(counter.heard, 4);
  ASSERT_GE(reader.notified, 1);
  ASSERT_FALSE(reader.particles.empty());
  for (size_t i = 0; i < reader.particles.size(); ++i) {
    EXPECT_EQ(reader.particles[i], 0);
    EXPECT_NEAR(reader.normalsZ[i], 1.0, 1e-9);
  }
  ps->removeEventListener(Zy::ZyParticleSystem::kEventParticlePartCollision, &counter);
  universe->removeIntersectSubscriber(Zy::ZyUniverse::kResponsePBParticle, Zy::ZyUniverse::kResponseRigidBody,
                                      Zy::ZyUniverse::kStillIntersecting, &reader);
}

// Dropped from 0.5 m it rests with its centre one radius above the top, still, from 1 s on.
TEST_F(ZyPsPBRest, DroppedParticleRestsOneRadiusAboveTheBox) {
  start({Vec3(0.1, -0.2, 0.5)});
  for (int s = 1; s <= 180; ++s) {
    step();
    if (s < 60) continue;
    ASSERT_NEAR(position(0)[2], kRadius, 1e-6) << "step " << s;
    ASSERT_LT(speed(0), 1e-4) << "step " << s;
  }
  EXPECT_NEAR(position(0)[0], 0.1f, 1e-6);
}

// Against a static part the law is the plain one: these bits are those of the law before dynamic
// parts gave way (positions and the ground's part-contact force after 40 steps).
TEST_F(ZyPsPBRest, AStaticPartKeepsItsLawBitForBit) {
  start({Vec3(0.1, -0.2, 0.5), Vec3(-0.5, 0.3, 0.15), Vec3(-0.5, 0.3, 0.45)});
  step(40);
  const float expected[3][3] = {{0x1.99999ap-4f, -0x1.99999ap-3f, 0x1.99999ap-4f},
                                {-0x1p-1f, 0x1.333334p-2f, 0x1.99999ap-4f},
                                {-0x1p-1f, 0x1.333334p-2f, 0x1.32f7a6p-2f}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(position(i)[k], expected[i][k]) << i << " " << k;
  double force = 0.0;
  for (auto it = ps->particleContactBegin(ZyPsPBParticleSystem::kContactTypePart, 1); it != ps->particleContactEnd();
       ++it)
    force += static_cast<const Zy::ZyPsPBPartContactConstraint*>(it.getContactConstraint())->partForce[2];
  EXPECT_EQ(force, -0x1.39d06dp+4);
}

// Two stacked: the upper one rests at top + 3r.
TEST_F(ZyPsPBRest, TwoStackedParticlesRestOnEachOther) {
  start({Vec3(0.0, 0.0, 0.15), Vec3(0.0, 0.0, 0.45)});
  step(180);
  EXPECT_NEAR(position(0)[2], kRadius, 1e-3);
  EXPECT_NEAR(position(1)[2], 3.0 * kRadius, 1e-3);
}

// A 1 kg box of 1 x 1 x 0.1 m laid on four particles of mass m, all with friction 1, for 2 s:
// whether it stays above the particles' tops - 0.05 m, then the mean over the next second of
// the particles' summed part-contact force on it, which holds its weight m g = 9.80665 N.
struct Carried {
  bool stayedOn = true;
  double meanForceZ = 0.0;
  double travelZ = 0.0;  // the box's highest minus lowest height over that second
  int warmNews = 0;      // allocations over that second
};

class ZyPsPBCarriedBox : public ZyPsPBRest {
 protected:
  // The box laid at rest on the tops of four particles of this mass, all with friction 1.
  void layBox(float particleMass) {
    Zy::ZyMaterialTable* table = universe->getRigidBodyResponseModel()->getMaterialTable();
    table->getContactMaterial(size_t(0), size_t(0))
        ->setFrictionCoefficient(Zy::ZyMaterialBase::kFrictionAxisLinearPrimary, 1.0);
    ps->setParticleMass(particleMass, 0.0f, false);
    start({Vec3(0.3, 0.3, kRadius), Vec3(-0.3, 0.3, kRadius), Vec3(-0.3, -0.3, kRadius), Vec3(0.3, -0.3, kRadius)});
    box = add(new Zy::ZyBox(1.0, 1.0, 0.1), ZyTest::at(0.0, 0.0, 2.0 * kRadius + 0.05), 1.0);
  }

  Carried carry(float particleMass) {
    layBox(particleMass);
    const double top = 2.0 * kRadius;
    Carried out;
    const auto above = [&] { return box->getPosition()[2] - 0.05 > top - 0.05; };
    for (int s = 0; s < 120; ++s) {
      step();
      out.stayedOn = out.stayedOn && above();
    }
    watch(60, out, [&] { out.stayedOn = out.stayedOn && above(); });
    return out;
  }

  // Steps n times: the mean part-contact force on the box and its height range over them.
  template <class Each>
  void watch(int n, Carried& out, const Each& each) {
    double sum = 0.0, low = box->getPosition()[2], high = low;
    gNews = 0;
    for (int s = 0; s < n; ++s) {
      gCounting = true;
      step();
      gCounting = false;
      each();
      sum += partContactForceZ(box);
      low = std::min(low, box->getPosition()[2]);
      high = std::max(high, box->getPosition()[2]);
    }
    out.meanForceZ = sum / n;
    out.travelZ = high - low;
    out.warmNews = gNews.load();
  }

  Zy::ZyPart* box = nullptr;
};

// First touch, by hand: laid on the tops at rest, the box falls g dt^2 in the first step and
// touches nothing. In the second each particle, predicted g dt^2 into the ground, is put back
// by it in each of the I = 5 iterations and then meets the box where the box will be after the
// step, another g dt^2 lower (v = -g dt): an overlap d = 2 g dt^2, which the box shares
// by inverse mass: the particle's w1 = 1/m, the box's wp = 1/M + (r x n)·I⁻¹(r x n) at the
// contact, r = (±0.3, ±0.3, .), n = -z, I = M (1 + 0.01) / 12 about x and y, so
// wp = 1/M + 2 · 0.09 / Ixx. With q = w1 / (w1 + wp) the box gives way by (1 - q) of each push and
// the next overlap is q times the last: pushes d q^k, k = 0 … I-1, each loading the box with
// mr / dt^2 per unit, mr = 1 / (w1 + wp). Σ partForce_z = 2 n mr g (1 - q^I) / (1 - q), and each
// particle ends d q^I deep in the ground.
TEST_F(ZyPsPBCarriedBox, AtFirstTouchTheSandwichedParticlesShareTheOverlapWithTheBox) {
  const double g = 9.80665, dt = 1.0 / 60.0, m = 0.1, M = 1.0;
  layBox(float(m));
  step();
  EXPECT_NEAR(partContactForceZ(box), 0.0, 1e-3);
  EXPECT_NEAR(box->getPosition()[2], 2.0 * kRadius + 0.05 - g * dt * dt, 1e-6);
  step();
  const double Ixx = M * (1.0 + 0.01) / 12.0;
  const double w1 = 1.0 / m, wp = 1.0 / M + 2.0 * 0.09 / Ixx;
  const double mr = 1.0 / (w1 + wp), q = w1 * mr;
  const double load = 2.0 * 4.0 * mr * g * (1.0 - std::pow(q, 5)) / (1.0 - q);
  EXPECT_NEAR(partContactForceZ(box), load, 1e-3);
  // v = -g dt + (load - M g) dt / M; the four pushes cancel each other's torque.
  EXPECT_NEAR(box->getLinearVelocity()[2], (load / M - 2.0 * g) * dt, 1e-4);
  EXPECT_NEAR(box->getAngularVelocity().length(), 0.0, 1e-6);
  EXPECT_NEAR(position(0)[2], kRadius - 2.0 * g * dt * dt * std::pow(q, 5), 1e-6);
}

// One-way coupling: the particles push nothing, and the box falls through them onto the ground.
TEST_F(ZyPsPBCarriedBox, OneWayCouplingLetsTheBoxFallThrough) {
  ps->oneWayCoupling = true;
  const Carried c = carry(0.1f);
  EXPECT_FALSE(c.stayedOn);
  EXPECT_NEAR(box->getPosition()[2], 0.05, 0.01);
}

// Particles of a kilogram each, as heavy as the box, and of 0.1 kg: the box gives way at each
// contact, so it rests on them (its height within 5 mm over the second), not thrown off.
class ZyPsPBCarriedBoxByMass : public ZyPsPBCarriedBox, public ::testing::WithParamInterface<float> {};

TEST_P(ZyPsPBCarriedBoxByMass, RestsOnTheParticlesCarryingItsWeight) {
  const Carried c = carry(GetParam());
  EXPECT_TRUE(c.stayedOn);
  EXPECT_NEAR(c.meanForceZ, 9.80665, 0.980665);
  EXPECT_LT(c.travelZ, 5e-3);
  EXPECT_EQ(c.warmNews, 0);  // once warm, a step that wakes the box and hands it the forces
}

INSTANTIATE_TEST_SUITE_P(ParticleMass, ZyPsPBCarriedBoxByMass, ::testing::Values(1.0f, 0.1f));

// The box's give at each contact is written only to the contact's own record: one and four
// threads carry it alike, bit for bit.
TEST_F(ZyPsPBCarriedBox, OneAndFourThreadsCarryTheBoxAlike) {
  double boxZ[2], load[2];
  float particleZ[2];
  for (int run = 0; run < 2; ++run) {
    if (run == 1) {
      TearDown();
      setUpScene(4.0, 16, 4);
    }
    layBox(1.0f);
    step(90);
    boxZ[run] = box->getPosition()[2];
    load[run] = partContactForceZ(box);
    particleZ[run] = position(2)[2];
  }
  EXPECT_EQ(boxZ[0], boxZ[1]);
  EXPECT_EQ(load[0], load[1]);
  EXPECT_EQ(particleZ[0], particleZ[1]);
}

// One 1 kg particle resting on a 10 kg box that lies on the ground: the box stays put and the
// particle's part contact carries its weight, 1 kg g downwards.
TEST_F(ZyPsPBCarriedBox, ParticleOnABoxLyingOnTheGround) {
  Zy::ZyMaterialTable* table = universe->getRigidBodyResponseModel()->getMaterialTable();
  table->getContactMaterial(size_t(0), size_t(0))
      ->setFrictionCoefficient(Zy::ZyMaterialBase::kFrictionAxisLinearPrimary, 1.0);
  box = add(new Zy::ZyBox(1.0, 1.0, 0.1), ZyTest::at(0.0, 0.0, 0.05), 10.0);
  start({Vec3(0.1, 0.0, 0.1 + kRadius)});
  step(120);
  Carried c;
  watch(60, c, [] {});
  // The particle presses the box down.
  EXPECT_NEAR(c.meanForceZ, -9.80665, 0.980665);
  EXPECT_LT(c.travelZ, 1e-3);
  EXPECT_NEAR(box->getPosition()[2], 0.05, 5e-3);
  EXPECT_NEAR(position(0)[2], 0.1 + kRadius, 5e-3);
}

}  // namespace
