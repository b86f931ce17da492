// The projection of a position-based system: how the fill shares the particles and their
// contacts among the work units, how entries reach the units (references, mirrored copies,
// disabled records), the averaging of the first pass and its byte-sized weight, the three solver
// loops, the part-contact ranges, the vectorised contact path against the scalar kernels and
// the independence of the result from the thread count.
#include <Zy/ConstraintContainer>
#include <Zy/MergeProjectionWorkUnit>
#include <Zy/ProjectionWorkUnit>
#include <Zy/ZyFrame>
#include <Zy/ZyPsPBConstraintPool>
#include <Zy/ZyPsPBContactConstraint>
#include <Zy/ZyPsPBDistanceConstraint>
#include <Zy/ZyPsPBParticleSystem>
#include <Zy/ZyPsPBPartContactConstraint>
#include <Zy/ZyStructuredArrays>
#include <ZyPlatform/CPU.h>
#include <gtest/gtest.h>

#include "support/LogCapture.h"

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Zy::InternalConstraint;
using Zy::ParticleContactIndex;
using Zy::ZyPsPBParticleSystem;
using Vec = std::array<float, 3>;

constexpr double kDt = 1.0 / 60.0;

// A system of unit-mass particles of radius 0.1 on a frame whose pool has the given threads, in
// the state of a step between prediction and solve: the positions are the buffer, the step's
// start is in lastPositionIndex.
class Projection {
 public:
  Projection(int threads, const std::vector<Vec>& at) {
    Zy::ZyFrame* frame = Zy::ZyFrame::instance();
    frame->setMaxThreadCount(threads);
    frame->setTimeStep(kDt);
    ps = std::make_unique<ZyPsPBParticleSystem>(static_cast<int>(at.size()) + 1, 0.1f);
    ps->build();
    const double zero[3] = {0.0, 0.0, 0.0};
    for (const Vec& p : at) {
      const double x[3] = {p[0], p[1], p[2]};
      ps->addParticle(x, zero);
    }
    ps->initAddedParticles();
    Zy::FloatAccessor mass(ps.get(), ps->massIndex), radius(ps.get(), ps->radiusIndex);
    for (int i = 0; i < count(); ++i) mass[i] = 1.0f, radius[i] = 0.1f;
    const Zy::VectorAccessor added(ps.get(), ps->positionIndex);
    Zy::VectorAccessor(ps.get(), ps->positionBufferIndex).set(&added, count());
    ps->lastPositionIndex = ps->positionIndex;
    ps->positionIndex = ps->positionBufferIndex;
  }
  ~Projection() {
    ps.reset();
    Zy::ZyFrame::release();
  }

  int count() const { return ps->particleCount; }
  float* x(int i) const { return Zy::VectorAccessor(ps.get(), ps->positionIndex)[i]; }
  // The step starts where the particles are.
  void startStep() {
    Zy::VectorAccessor last(ps.get(), ps->lastPositionIndex);
    Zy::VectorAccessor now(ps.get(), ps->positionIndex);
    for (int i = 0; i < count(); ++i)
      for (int k = 0; k < 3; ++k) last[i][k] = now[i][k];
  }
  // Every pair of particles within (r_i + r_j)(1 + s), as the gathering records them.
  void gatherPairs(float s = 0.05f) {
    for (size_t m = 0; m < ps->collisionForce.getForceModelCount(); ++m) ps->collisionForce.getForceModel(m)->init(ps.get());
    Zy::ZyPsPBGatherContactsModel* model = ps->collisionForce.getForceModel(0);
    for (int i = 0; i < count(); ++i)
      for (int j = 0; j < count(); ++j) {
        if (i == j) continue;
        float d2 = 0.0f;
        for (int k = 0; k < 3; ++k) d2 += (x(i)[k] - x(j)[k]) * (x(i)[k] - x(j)[k]);
        if (d2 <= 0.2f * (1.0f + s) * 0.2f * (1.0f + s)) model->record(i, j);
      }
  }
  void fill() {
    ps->_resizeWorkUnitArrays();
    ps->_fillProjectionWorkUnits();
  }
  void project() {
    fill();
    ps->_solveConstraints();
  }
  ParticleContactIndex index(int i) const {
    return Zy::ZyStructuredArrays::SingleDataAccessor<ParticleContactIndex>(ps.get(), ps->contactIndexIndex)[i];
  }
  const std::vector<InternalConstraint>& unitEntries(size_t u) const {
    return ps->projectionWorkUnits[u]->container.constraints;
  }
  // Copies in the units of entries holding record, as (unit, particle1, particle2).
  std::vector<std::array<int, 3>> copiesOf(const Zy::ZyPsPBConstraint* record) const {
    std::vector<std::array<int, 3>> found;
    for (size_t u = 0; u < ps->projectionWorkUnits.size(); ++u)
      for (const InternalConstraint& e : unitEntries(u))
        if (e.constraint == record)
          found.push_back({static_cast<int>(u), static_cast<int>(e.particle1), static_cast<int>(e.particle2)});
    return found;
  }

  std::unique_ptr<ZyPsPBParticleSystem> ps;
};

bool sameIndex(const ParticleContactIndex& a, const ParticleContactIndex& b) {
  return a.workUnit == b.workUnit && a.particleContactFirst == b.particleContactFirst &&
         a.particleContactCount == b.particleContactCount && a.partContactFirst == b.partContactFirst &&
         a.partContactCount == b.partContactCount;
}

std::string show(const ParticleContactIndex& c) {
  return "{" + std::to_string(c.workUnit) + ", " + std::to_string(c.particleContactFirst) + ", " +
         std::to_string(c.particleContactCount) + ", " + std::to_string(c.partContactFirst) + ", " +
         std::to_string(c.partContactCount) + "}";
}

// A one-particle constraint proposing x + (shift, 0, 0), n times over: its record's rest length
// is the shift, the weight comes from the type's function.
Zy::ConstraintFunction shiftBy(unsigned char weight) {
  return [weight](int, int, Zy::ZyPsPBConstraint* record, unsigned int, double, float*, float*, float* c1, float*) {
    c1[0] += weight * static_cast<Zy::ZyPsPBDistanceConstraint*>(record)->restLength;
    return weight;
  };
}

// ---- The fill ----

TEST(ZyPsPBProjection, WithoutPairsEveryParticleBelongsToTheLastUnit) {
  Zy::ZyPsPBConstraintPool<Zy::ZyPsPBDistanceConstraint> pool;
  Projection scene(3, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  auto* distance = pool.createConstraint();
  scene.ps->addConstraint(3, ZyPsPBParticleSystem::kConstraintDurationPersistent, 0, distance);
  scene.fill();
  ASSERT_EQ(scene.ps->projectionWorkUnits.size(), 3u);
  for (int i = 0; i < scene.count(); ++i)
    EXPECT_TRUE(sameIndex(scene.index(i), {2, -1, 0, -1, 0})) << i << ": " << show(scene.index(i));
  // Container entries are still handed out.
  EXPECT_EQ(scene.copiesOf(distance).size(), 1u);
  EXPECT_EQ(scene.unitEntries(2).size(), 1u);
}

// Without work units the fill says so and hands nothing out.
TEST(ZyPsPBProjection, FillWithoutWorkUnitsAsserts) {
  Zy::ZyPsPBConstraintPool<Zy::ZyPsPBDistanceConstraint> pool;
  Projection scene(1, {{0, 0, 0}});
  auto* record = pool.createConstraint();
  scene.ps->addConstraint(3, ZyPsPBParticleSystem::kConstraintDurationPersistent, 0, record);
  {
    ZyTest::LogCapture log(Zy::kLogDebug);
    scene.ps->_fillProjectionWorkUnits();
    const std::vector<ZyTest::LogEntry> entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].text.find("ZyPsPBParticleSystem::_fillProjectionWorkUnits: no work units."), std::string::npos)
        << entries[0].text;
  }
  EXPECT_EQ(record->refCount, 1);
}

// 2 units, pairs (0,1), (0,2), (1,0), (2,0): two pairs per unit, each particle's pairs together.
TEST(ZyPsPBProjection, PairsAreSharedOutByCountKeepingEachParticlesTogether) {
  Projection scene(2, {{0, 0, 0}, {0.15f, 0, 0}, {-0.15f, 0, 0}});
  scene.gatherPairs();
  scene.fill();
  const ParticleContactIndex expected[] = {{0, 0, 2, -1, 0}, {1, 0, 1, -1, 0}, {1, 1, 1, -1, 0}};
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(sameIndex(scene.index(i), expected[i])) << i << ": " << show(scene.index(i));
  ASSERT_EQ(scene.unitEntries(0).size(), 2u);
  EXPECT_EQ(scene.unitEntries(0)[1].particle2, 2u);
  EXPECT_EQ(scene.unitEntries(0)[0].type, 1u);
  EXPECT_EQ(scene.ps->projectionWorkUnits[0]->contactCount, 2u);
  // The contacts live one step, in the units alone.
  EXPECT_EQ(scene.unitEntries(0)[0].constraint->refCount, 1);
}

// Pairs naming a particle outside the system (kept from before a deletion) make no contact and
// touch no contact index past the particles; one debug line says so.
TEST(ZyPsPBProjection, PairsNamingNoParticleAreSkipped) {
  Projection scene(1, {{0, 0, 0}, {0.15f, 0, 0}});
  Zy::ZyPsPBGatherContactsModel* model = scene.ps->collisionForce.getForceModel(0);
  for (auto [i, j] : {std::pair{0, 1}, {1, 0}, {1, 7}, {-1, 0}, {9, 0}}) model->record(i, j);
  {
    ZyTest::LogCapture log(Zy::kLogDebug);
    scene.fill();
    const std::vector<ZyTest::LogEntry> entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text,
              "ZyPsPBParticleSystem::_fillProjectionWorkUnits: 3 particle pairs name no particle of the system; "
              "skipped.\n");
  }
  EXPECT_TRUE(sameIndex(scene.index(0), {0, 0, 1, -1, 0})) << show(scene.index(0));
  EXPECT_TRUE(sameIndex(scene.index(1), {0, 1, 1, -1, 0})) << show(scene.index(1));
  ASSERT_EQ(scene.unitEntries(0).size(), 2u);
  EXPECT_EQ(scene.unitEntries(0)[1].particle2, 0u);
}

// Pairs (0,1), (1,0), (2,3), (3,2) on 2 units: particles 0, 1 in unit 0, particles 2, 3 in
// unit 1. Persistent entries between 0 and 3 reach both units.
TEST(ZyPsPBProjection, PersistentTwoParticleEntriesReachBothSides) {
  Zy::ZyPsPBConstraintPool<Zy::ZyPsPBDistanceConstraint> distances;
  Projection scene(2, {{0, 0, 0}, {0.15f, 0, 0}, {5, 0, 0}, {5.15f, 0, 0}});
  Zy::ZyPsPBDistanceConstraint* distance = distances.createConstraint();
  auto* contact = static_cast<Zy::ZyPsPBContactConstraint*>(
      scene.ps->getContactConstraintPool(ZyPsPBParticleSystem::kContactTypeParticle)->createConstraint());
  contact->properties.frictionCoefficient = 0.25;
  Zy::ZyPsPBDistanceConstraint* off = distances.createConstraint();
  off->enabled = 0;
  const auto persistent = ZyPsPBParticleSystem::kConstraintDurationPersistent;
  scene.ps->addConstraint(3, persistent, 0, 3, distance);
  scene.ps->addConstraint(2, persistent, 0, 3, contact);
  scene.ps->addConstraint(3, persistent, 1, 2, off);
  scene.gatherPairs();
  scene.fill();
  EXPECT_EQ(scene.index(1).workUnit, 0u);
  EXPECT_EQ(scene.index(2).workUnit, 1u);
  const auto copies = scene.copiesOf(distance);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0], (std::array<int, 3>{0, 0, 3}));
  EXPECT_EQ(copies[1], (std::array<int, 3>{1, 3, 0}));  // seen from particle 3
  // The container's reference and one per side.
  EXPECT_EQ(distance->refCount, 3);
  // A particle contact written by the laws gets a record of its own on the second side.
  ASSERT_EQ(scene.copiesOf(contact).size(), 1u);
  EXPECT_EQ(contact->refCount, 2);
  const InternalConstraint* mirrored = nullptr;
  for (const InternalConstraint& e : scene.unitEntries(1))
    if (e.type == 2) mirrored = &e;
  ASSERT_NE(mirrored, nullptr);
  EXPECT_NE(mirrored->constraint, contact);
  EXPECT_EQ(mirrored->particle1, 3u);
  EXPECT_EQ(mirrored->particle2, 0u);
  EXPECT_EQ(static_cast<Zy::ZyPsPBContactConstraint*>(mirrored->constraint)->properties.frictionCoefficient, 0.25);
  // A disabled record is handed to no unit.
  EXPECT_TRUE(scene.copiesOf(off).empty());
  EXPECT_EQ(off->refCount, 1);
  // The next fill drops the copies.
  scene.ps->_fillProjectionWorkUnits();
  EXPECT_EQ(distance->refCount, 3);
  for (Zy::ProjectionWorkUnit* unit : scene.ps->projectionWorkUnits) unit->container.clear();
  EXPECT_EQ(distance->refCount, 1);
  EXPECT_EQ(contact->refCount, 1);
}

// ---- Averaging ----

// Two first-pass terms proposing x + c and x + c' leave the particle at x + (c + c') / 2; a
// particle without terms stays; no iteration changes nothing.
TEST(ZyPsPBProjection, FirstPassTermsAreAveraged) {
  struct Case {
    uint32_t iterations;
    float expected;
  };
  for (const Case& c : {Case{1, 0.5f + (0.25f + 0.75f) / 2}, Case{0, 0.5f}}) {
    SCOPED_TRACE("iterations " + std::to_string(c.iterations));
    Zy::ZyPsPBConstraintPool<Zy::ZyPsPBDistanceConstraint> pool;
    Projection scene(2, {{0.5f, 0, 0}, {3, 0, 0}});
    const uint64_t type = scene.ps->registerConstraintType(shiftBy(1));
    for (float shift : {0.25f, 0.75f}) {
      auto* record = pool.createConstraint();
      record->restLength = shift;
      scene.ps->addConstraint(type, ZyPsPBParticleSystem::kConstraintDurationStep, 0, record);
    }
    scene.ps->setIterationCount(c.iterations);
    scene.project();
    EXPECT_FLOAT_EQ(scene.x(0)[0], c.expected);
    EXPECT_EQ(scene.x(1)[0], 3.0f);
    for (Zy::ConstraintContainer* container : scene.ps->stepContainers) container->clear();
  }
}

// The merge units split the particles in order, the first N - base M of them one more than
// base = N / M: 10 particles on 3 units are 0-3, 4-6, 7-9; 2 particles on 3 units one each.
TEST(ZyPsPBProjection, MergeRangesSplitTheParticlesInOrder) {
  struct Case {
    int particles;
    std::vector<std::array<int, 2>> ranges;  // (first, count) per unit
  };
  for (const Case& c : {Case{10, {{0, 4}, {4, 3}, {7, 3}}}, Case{2, {{0, 1}, {1, 1}, {2, 0}}}}) {
    SCOPED_TRACE(std::to_string(c.particles) + " particles");
    std::vector<Vec> at;
    for (int i = 0; i < c.particles; ++i) at.push_back({static_cast<float>(i), 0, 0});
    Projection scene(3, at);
    scene.ps->setIterationCount(1);
    scene.project();
    ASSERT_EQ(scene.ps->mergeWorkUnits.size(), c.ranges.size());
    for (size_t u = 0; u < c.ranges.size(); ++u) {
      EXPECT_EQ(static_cast<int>(scene.ps->mergeWorkUnits[u]->firstParticle), c.ranges[u][0]) << u;
      EXPECT_EQ(scene.ps->mergeWorkUnits[u]->numParticles, c.ranges[u][1]) << u;
    }
  }
}

// 150 terms of weight 2 each proposing x + 0.1: the byte count stops at 255, and the term that
// only half fits counts with half its correction, so the mean is still x + 0.1.
TEST(ZyPsPBProjection, CorrectionCountSaturatesWithItsWeight) {
  Zy::ZyPsPBConstraintPool<Zy::ZyPsPBDistanceConstraint> pool;
  Projection scene(1, {{0, 0, 0}});
  const uint64_t type = scene.ps->registerConstraintType(shiftBy(2));
  for (int k = 0; k < 150; ++k) {
    auto* record = pool.createConstraint();
    record->restLength = 0.1f;
    scene.ps->addConstraint(type, ZyPsPBParticleSystem::kConstraintDurationStep, 0, record);
  }
  scene.ps->setIterationCount(1);
  scene.project();
  EXPECT_EQ(Zy::CountAccessor(scene.ps.get(), scene.ps->correctionCountIndex)[0], 255);
  EXPECT_NEAR(scene.x(0)[0], 0.1f, 1e-6);
  for (Zy::ConstraintContainer* container : scene.ps->stepContainers) container->clear();
}

// ---- Solver loops ----

// A distance constraint 0.4 long between particles 0.2 apart, one iteration in each solver:
// every solver moves each particle by its inverse-mass share of the error, from the copy seen
// from it (the averaged and summed solvers) or from the first copy for both (the immediate one,
// after which the second copy finds nothing to correct).
TEST(ZyPsPBProjection, EverySolverTypeRunsItsIterations) {
  for (auto solver : {ZyPsPBParticleSystem::kSolverMS, ZyPsPBParticleSystem::kSolverGJ, ZyPsPBParticleSystem::kSolverGS}) {
    SCOPED_TRACE("solver " + std::to_string(solver));
    Zy::ZyPsPBConstraintPool<Zy::ZyPsPBDistanceConstraint> pool;
    Projection scene(2, {{0, 0, 0}, {0.2f, 0, 0}});
    scene.ps->setSolverType(solver);
    auto* record = pool.createConstraint();
    record->restLength = 0.4f;
    scene.ps->addConstraint(3, ZyPsPBParticleSystem::kConstraintDurationStep, 0, 1, record);
    scene.ps->setIterationCount(1);
    scene.project();
    EXPECT_NEAR(scene.x(0)[0], -0.1f, 1e-6);
    EXPECT_NEAR(scene.x(1)[0], 0.3f, 1e-6);
    for (Zy::ConstraintContainer* container : scene.ps->stepContainers) container->clear();
  }
}

// The immediate solver moves both particles of a distance constraint 0.4 long from 0.2 apart
// (error 0.2) by their inverse-mass shares w1 / (w1 + w2) and w2 / (w1 + w2); a particle of
// infinite mass does not move, and two of them stay where they are.
TEST(ZyPsPBProjection, ImmediateSolverSharesByInverseMass) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float m1, m2, x1, x2;
  };
  for (const Case& c : {Case{1, 1, -0.1f, 0.3f}, Case{1, 3, -0.15f, 0.25f}, Case{inf, 1, 0.0f, 0.4f},
                        Case{inf, inf, 0.0f, 0.2f}}) {
    SCOPED_TRACE("masses " + std::to_string(c.m1) + ", " + std::to_string(c.m2));
    Zy::ZyPsPBConstraintPool<Zy::ZyPsPBDistanceConstraint> pool;
    Projection scene(1, {{0, 0, 0}, {0.2f, 0, 0}});
    Zy::FloatAccessor mass(scene.ps.get(), scene.ps->massIndex);
    mass[0] = c.m1, mass[1] = c.m2;
    scene.ps->setSolverType(ZyPsPBParticleSystem::kSolverGS);
    auto* record = pool.createConstraint();
    record->restLength = 0.4f;
    scene.ps->addConstraint(3, ZyPsPBParticleSystem::kConstraintDurationStep, 0, 1, record);
    scene.ps->setIterationCount(1);
    scene.project();
    EXPECT_NEAR(scene.x(0)[0], c.x1, 1e-6);
    EXPECT_NEAR(scene.x(1)[0], c.x2, 1e-6);
    for (Zy::ConstraintContainer* container : scene.ps->stepContainers) container->clear();
  }
}

// A record switched off after the distribution is skipped by the immediate solver's loop.
TEST(ZyPsPBProjection, ImmediateSolverSkipsARecordSwitchedOff) {
  Zy::ZyPsPBConstraintPool<Zy::ZyPsPBDistanceConstraint> pool;
  Projection scene(1, {{0, 0, 0}, {0.2f, 0, 0}});
  scene.ps->setSolverType(ZyPsPBParticleSystem::kSolverGS);
  auto* record = pool.createConstraint();
  record->restLength = 0.4f;
  scene.ps->addConstraint(3, ZyPsPBParticleSystem::kConstraintDurationStep, 0, 1, record);
  scene.fill();
  record->enabled = 0;
  scene.ps->_solveConstraints();
  EXPECT_EQ(scene.x(0)[0], 0.0f);
  EXPECT_EQ(scene.x(1)[0], 0.2f);
  for (Zy::ConstraintContainer* container : scene.ps->stepContainers) container->clear();
}

// Part contacts added for the particles of a list, in its order: after the solve, in every
// solver, each particle's part contacts are one run in the order they were added. The long list
// (60 contacts of three particles, interleaved) is past the size below which a plain sort keeps
// equal elements in order.
TEST(ZyPsPBProjection, PartContactRangesInEverySolver) {
  std::vector<int> interleaved;
  for (int k = 0; k < 60; ++k) interleaved.push_back((k * 5 + k / 7) % 3);
  const std::vector<std::vector<int>> lists = {{2, 0, 2, 2}, interleaved};
  for (auto solver : {ZyPsPBParticleSystem::kSolverMS, ZyPsPBParticleSystem::kSolverGJ, ZyPsPBParticleSystem::kSolverGS})
    for (const std::vector<int>& particles : lists) {
      SCOPED_TRACE("solver " + std::to_string(solver) + ", " + std::to_string(particles.size()) + " contacts");
      Projection scene(2, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}});
      scene.ps->setSolverType(solver);
      Zy::ZyPsPBConstraintPoolBase* pool = scene.ps->getContactConstraintPool(ZyPsPBParticleSystem::kContactTypePart);
      std::vector<std::vector<Zy::ZyPsPBConstraint*>> added(scene.count());
      for (int particle : particles) {
        auto* record = static_cast<Zy::ZyPsPBPartContactConstraint*>(pool->createConstraint());
        record->normal[2] = 1.0;  // the ground far below: inactive
        added[particle].push_back(record);
        scene.ps->addConstraint(0, ZyPsPBParticleSystem::kConstraintDurationStep, particle, record);
      }
      scene.project();
      for (int i = 0; i < scene.count(); ++i) {
        std::vector<Zy::ZyPsPBConstraint*> seen;
        for (auto it = scene.ps->particleContactBegin(ZyPsPBParticleSystem::kContactTypePart, i);
             it != scene.ps->particleContactEnd(); ++it) {
          seen.push_back(it.getContactConstraint());
          EXPECT_EQ(it.getParticleIndex2(), -1);
        }
        EXPECT_EQ(seen, added[i]) << "particle " << i;
      }
      for (Zy::ConstraintContainer* container : scene.ps->stepContainers) container->clear();
    }
}

// ---- Resting scenes ----

// A 10 x 10 layer of particles spacing apart (or layers stacked one diameter apart), the lowest
// slightly overlapping a ground at z = 0 (one part contact each, a part at rest), pulled down by
// gravity and projected for steps steps with a position-based update of its own:
//   x0 = x,  x += dt v + dt^2 g,  project,  v = (x - x0) / dt.
std::vector<Vec> restingLayer(int threads, bool simd, int steps, float spacing, double friction, int layers = 1,
                              std::vector<Vec>* velocities = nullptr) {
  std::vector<Vec> at;
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j)
      for (int layer = 0; layer < layers; ++layer) at.push_back({spacing * i, spacing * j, 0.099f + 0.199f * layer});
  Projection scene(threads, at);
  scene.ps->setSimdEnabled(simd);
  std::vector<Vec> v(at.size(), Vec{0, 0, 0});
  Zy::ZyPsPBConstraintPoolBase* pool = scene.ps->getContactConstraintPool(ZyPsPBParticleSystem::kContactTypePart);
  for (int step = 0; step < steps; ++step) {
    scene.startStep();
    for (int i = 0; i < scene.count(); ++i) {
      for (int k = 0; k < 3; ++k) scene.x(i)[k] += static_cast<float>(kDt) * v[i][k];
      scene.x(i)[2] -= static_cast<float>(kDt * kDt * 9.80665);
      if (scene.x(i)[2] > 0.15f) continue;  // upper layers rest on the particles below
      auto* ground = static_cast<Zy::ZyPsPBPartContactConstraint*>(pool->createConstraint());
      ground->normal[2] = 1.0;
      ground->position[0] = scene.x(i)[0], ground->position[1] = scene.x(i)[1];
      ground->properties.frictionCoefficient = friction;
      scene.ps->addConstraint(0, ZyPsPBParticleSystem::kConstraintDurationStep, i, ground);
    }
    scene.gatherPairs();
    scene.project();
    Zy::VectorAccessor last(scene.ps.get(), scene.ps->lastPositionIndex);
    for (int i = 0; i < scene.count(); ++i)
      for (int k = 0; k < 3; ++k) v[i][k] = (scene.x(i)[k] - last[i][k]) / static_cast<float>(kDt);
    for (Zy::ConstraintContainer* container : scene.ps->stepContainers) container->clear();
  }
  std::vector<Vec> out;
  for (int i = 0; i < scene.count(); ++i) out.push_back({scene.x(i)[0], scene.x(i)[1], scene.x(i)[2]});
  if (velocities) *velocities = v;
  return out;
}

// Two layers: the lower at the ground plus r, the upper one diameter higher.
TEST(ZyPsPBProjection, RestingLayersSitOnTheGroundAndEachOther) {
  std::vector<Vec> v;
  const std::vector<Vec> x = restingLayer(2, true, 100, 0.201f, 0.0, 2, &v);
  for (size_t i = 0; i < x.size(); ++i) {
    EXPECT_NEAR(x[i][2], i % 2 ? 0.3f : 0.1f, 1e-3) << i;
    EXPECT_LT(std::fabs(v[i][2]), 1e-2) << i;
  }
}

TEST(ZyPsPBProjection, VectorisedContactsAgreeWithTheScalarKernels) {
  if (!ZyPlatform::CPU::is_avx_supported()) GTEST_SKIP() << "no AVX";
  // A layer 1 mm apart (inside the gathering envelope) on a frictionless ground, and a second
  // layer resting on it, carried by the particle contacts in every step.
  for (int layers : {1, 2}) {
    SCOPED_TRACE("layers " + std::to_string(layers));
    const std::vector<Vec> simd = restingLayer(2, true, 100, 0.201f, 0.0, layers);
    const std::vector<Vec> scalar = restingLayer(2, false, 100, 0.201f, 0.0, layers);
    for (size_t i = 0; i < simd.size(); ++i)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(simd[i][k], scalar[i][k], 1e-4) << i << "." << k;
  }
}

TEST(ZyPsPBProjection, OneAndFourThreadsGiveTheSameBits) {
  for (bool simd : {false, true}) {
    SCOPED_TRACE(simd ? "vectorised" : "scalar");
    const std::vector<Vec> one = restingLayer(1, simd, 100, 0.1999f, 1.0, 2);
    const std::vector<Vec> four = restingLayer(4, simd, 100, 0.1999f, 1.0, 2);
    for (size_t i = 0; i < one.size(); ++i) EXPECT_EQ(one[i], four[i]) << i;
  }
}

// Three particles: 0 and 1 touch (a contact of the fill), 2 hangs on 0 by a distance
// constraint 1.0 long from 2.0 away. The vectorised path takes the fill's contact only; the
// distance goes through its own kernel, with the same result as with the path off.
TEST(ZyPsPBProjection, VectorisedPathLeavesOtherEntriesToTheirKernels) {
  if (!ZyPlatform::CPU::is_avx_supported()) GTEST_SKIP() << "no AVX";
  std::array<std::vector<Vec>, 2> results;
  for (int simd = 0; simd < 2; ++simd) {
    Zy::ZyPsPBConstraintPool<Zy::ZyPsPBDistanceConstraint> pool;
    Projection scene(1, {{0, 0, 0}, {0.19f, 0, 0}, {-2.0f, 0, 0}});
    scene.ps->setSimdEnabled(simd == 1);
    auto* record = pool.createConstraint();
    record->restLength = 1.0f;
    scene.ps->addConstraint(3, ZyPsPBParticleSystem::kConstraintDurationStep, 0, 2, record);
    scene.ps->setIterationCount(1);
    scene.gatherPairs();
    scene.project();
    for (int i = 0; i < 3; ++i) results[simd].push_back({scene.x(i)[0], scene.x(i)[1], scene.x(i)[2]});
    for (Zy::ConstraintContainer* container : scene.ps->stepContainers) container->clear();
  }
  // Particle 2 takes half the error of 1.0 towards 0.
  EXPECT_NEAR(results[1][2][0], -1.5f, 1e-6);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(results[1][i][k], results[0][i][k], 1e-4) << i << "." << k;
  EXPECT_GT(results[1][1][0], 0.19f);  // the contact pushed particle 1 out
}

}  // namespace
