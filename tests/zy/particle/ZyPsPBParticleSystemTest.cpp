// The position-based system through its own step with no projection corrections: the buffer
// swap, the prediction and velocities, the grid tolerance, the envelope taken from the
// self-contact material, the pair gathering, the constraint registry and its refusals, the
// persistent constraints across reorderings and deletions, the reference direction and the
// snap and acceleration limit of the velocity update.
#include <gtest/gtest.h>

#include <Zy/ConstraintContainer>
#include <Zy/ProjectionWorkUnit>
#include <Zy/ZyContactMaterial>
#include <Zy/ZyFrame>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyPart>
#include <Zy/ZyPs3dHashGrid>
#include <Zy/ZyPsEventListener>
#include <Zy/ZyPsPBDistanceConstraint>
#include <Zy/ZyPsPBDynamicsContactInput>
#include <Zy/ZyPsPBParticleSystem>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZyUniverse>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/LogCapture.h"

namespace {

using Zy::ZyPsPBParticleSystem;
using Point = std::array<double, 3>;
using Pair = Zy::ZyPsPBGatherContactsModel::Pair;

constexpr double kDt = 1.0 / 60.0;

Zy::ZyPsGrid* hashGrid() {
  const unsigned int dims[3] = {8, 8, 8};
  return new Zy::ZyPs3dHashGrid(ZyMath::Vector3T<double>(0.0, 0.0, 0.0), dims, 0.1f, 8);
}

// A built system of the given particles (uniform radius r when r > 0) on a hash grid.
ZyPsPBParticleSystem* makeSystem(const std::vector<Point>& x, float r = 0.1f, const std::vector<Point>& v = {}) {
  auto* ps = new ZyPsPBParticleSystem(static_cast<int>(x.size()) + 8, 0.1f);
  if (r > 0.0f) ps->setParticleRadius(r, 0.0f, false);
  ps->build();
  for (size_t i = 0; i < x.size(); ++i) {
    const Point zero = {0.0, 0.0, 0.0};
    ps->addParticle(x[i].data(), (v.empty() ? zero : v[i]).data());
  }
  ps->initAddedParticles();
  ps->setGrid(hashGrid());
  return ps;
}

Point position(const ZyPsPBParticleSystem& ps, int property, int i) {
  const Zy::VectorAccessor x(&ps, property);
  return {x[i][0], x[i][1], x[i][2]};
}

std::vector<Pair> gatheredPairs(const ZyPsPBParticleSystem& ps) {
  std::vector<Pair> pairs;
  for (size_t t = 0; t < ps.collisionForce.getForceModelCount(); ++t)
    for (const Pair& p : ps.collisionForce.getForceModel(t)->contactPairs) pairs.push_back(p);
  return pairs;
}

// A universe of one frame with the given gravity and thread count; the systems it steps are
// deleted before the frame goes.
class PBSystemScene : public ::testing::Test {
 protected:
  void SetUp() override {
    Zy::ZyFrame::instance()->setTimeStep(kDt);
    Zy::ZyFrame::instance()->setMaxThreadCount(1);
    universe = new Zy::ZyUniverse(100, 1000, nullptr);
    Zy::ZyFrame::instance()->addUniverse(universe);
    universe->setGravity(0.0, 0.0, -9.81);
  }
  void TearDown() override {
    for (ZyPsPBParticleSystem* ps : systems) {
      universe->removeExtension(ps);
      delete ps;
    }
    Zy::ZyFrame::release();
  }
  ZyPsPBParticleSystem* add(ZyPsPBParticleSystem* ps) {
    EXPECT_TRUE(universe->addExtension(ps));
    systems.push_back(ps);
    return ps;
  }
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) Zy::ZyFrame::instance()->step();
  }
  Zy::ZyContactMaterial* selfContact() {
    return universe->getRigidBodyResponseModel()->getMaterialTable()->getContactMaterial(nullptr, nullptr);
  }

  Zy::ZyUniverse* universe = nullptr;
  std::vector<ZyPsPBParticleSystem*> systems;
};

// ---- A new system ----

TEST_F(PBSystemScene, NewSystemDrawsMassAndRadiusAndTakesGravityAtItsFirstStep) {
  std::vector<Point> x;
  for (int i = 0; i < 200; ++i) x.push_back({0.3 * (i % 15), 0.3 * (i / 15), 0.0});
  auto* ps = add(makeSystem(x, 0.0f));
  EXPECT_EQ(ps->getConstraintTypeCount(), 4u);
  EXPECT_EQ(ps->getGravity()[2], 0.0);
  // Sample mean and deviation of 200 draws: within 4 standard errors of (1.0, 0.1) and
  // (0.1, 0.01).
  struct Drawn {
    int property;
    double mean, deviation;
  };
  for (const Drawn& d : {Drawn{ps->massIndex, 1.0, 0.1}, Drawn{ps->radiusIndex, 0.1, 0.01}}) {
    const Zy::FloatAccessor values(ps, d.property);
    const int n = ps->particleCount;
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < n; ++i) sum += values[i], squares += double(values[i]) * values[i];
    const double mean = sum / n;
    const double deviation = std::sqrt((squares - n * mean * mean) / (n - 1));
    EXPECT_NEAR(mean, d.mean, 4.0 * d.deviation / std::sqrt(double(n))) << d.property;
    EXPECT_NEAR(deviation, d.deviation, 0.2 * d.deviation) << d.property;
  }
  step();
  EXPECT_EQ(ps->getGravity()[2], static_cast<double>(static_cast<float>(-9.81)));
  EXPECT_EQ(ps->registerConstraintType(&Zy::ZyPsPBDistanceConstraint::constraintFn), 4u);
  EXPECT_EQ(ps->getConstraintTypeCount(), 5u);
}

// ---- Prediction, buffers and velocities ----

// Free fall from rest: v1 = g dt, x1 = x0 + dt v1; the previous positions stay in the other
// property, which the next step predicts into.
TEST_F(PBSystemScene, PositionsAndBufferSwapRolesEveryStep) {
  auto* ps = add(makeSystem({{0.0, 0.0, 1.0}}));
  const int P = ps->positionIndex;
  const int B = ps->positionBufferIndex;
  ASSERT_NE(P, B);
  step();
  EXPECT_EQ(ps->lastPositionIndex, P);
  EXPECT_EQ(ps->positionIndex, B);
  EXPECT_EQ(ps->positionBufferIndex, P);
  const float g = static_cast<float>(-9.81);
  const float h = static_cast<float>(kDt);
  const float v1 = h * g;
  EXPECT_EQ(position(*ps, B, 0)[2], static_cast<double>(1.0f + h * v1));
  EXPECT_EQ(position(*ps, P, 0)[2], 1.0);  // not copied over
  EXPECT_NEAR(Zy::VectorAccessor(ps, ps->velocityIndex)[0][2], v1, 1e-5);
  step();
  EXPECT_EQ(ps->lastPositionIndex, B);
  EXPECT_EQ(ps->positionIndex, P);
  EXPECT_EQ(ps->positionBufferIndex, B);
  EXPECT_NEAR(position(*ps, P, 0)[2], 1.0 + kDt * kDt * -9.81 * 3.0, 1e-5);
}

// Two predictions without a step between them: the first one's positions stand and the two
// properties keep distinct roles, so the fall goes on: x2 = x0 + dt v1 + dt v2, v_k = k g dt.
TEST_F(PBSystemScene, PredictionNotSteppedKeepsItsPositionsAndTheTwoRoles) {
  auto* ps = add(makeSystem({{0.0, 0.0, 1.0}}));
  const int P = ps->positionIndex, B = ps->positionBufferIndex;
  ps->preCollision();
  {
    ZyTest::LogCapture log(Zy::kLogDebug);
    ps->preCollision();
    EXPECT_TRUE(log.contains(
        "ZyPsPBParticleSystem::preCollision: the last prediction was not stepped; its positions are kept.\n",
        Zy::kLogDebug));
  }
  EXPECT_EQ(ps->lastPositionIndex, B);
  EXPECT_EQ(ps->positionIndex, P);
  ps->step();
  EXPECT_EQ(ps->positionIndex, P);
  EXPECT_EQ(ps->positionBufferIndex, B);
  const double g = -9.81 * kDt;
  EXPECT_NEAR(position(*ps, P, 0)[2], 1.0 + kDt * (g + 2.0 * g), 1e-5);
  step();
  EXPECT_EQ(ps->positionIndex, B);
  EXPECT_NEAR(position(*ps, B, 0)[2], 1.0 + kDt * (g + 2.0 * g + 3.0 * g), 1e-5);
}

// Also: a gathering that finds no touching pair leaves every model empty, whatever they held.
TEST_F(PBSystemScene, GridToleranceIsTheEnvelopeOfTheMaximumRadiusInSinglePrecision) {
  auto* ps = add(makeSystem({{0.0, 0.0, 0.0}, {0.5, 0.0, 0.0}}));
  ps->collisionForce.getForceModel(0)->record(0, 1);
  step();
  EXPECT_TRUE(gatheredPairs(*ps).empty());
  const double expected = static_cast<double>(0.1f * (0.05f + 0.05f));
  EXPECT_EQ(ps->grid->getContactTolerance(), expected);
  EXPECT_NE(ps->grid->getContactTolerance(), 0.01);
}

TEST(ZyPsPBParticleSystem, StepBeforeAnyPreCollisionLogsAndChangesNothing) {
  Zy::ZyFrame::instance()->setTimeStep(kDt);
  ZyPsPBParticleSystem* ps = makeSystem({{0.0, 0.0, 1.0}}, 0.1f, {{1.0, 0.0, 0.0}});
  const int P = ps->positionIndex, B = ps->positionBufferIndex;
  {
    ZyTest::LogCapture log(Zy::kLogDebug);
    ps->step();
    EXPECT_TRUE(log.contains("ZyPsPBParticleSystem::step: invalid last position index, probably due to missing "
                             "preCollision(). Skipping step().\n",
                             Zy::kLogDebug));
  }
  EXPECT_EQ(ps->positionIndex, P);
  EXPECT_EQ(ps->positionBufferIndex, B);
  EXPECT_EQ(ps->lastPositionIndex, -1);
  EXPECT_EQ(position(*ps, P, 0)[2], 1.0);
  EXPECT_EQ(Zy::VectorAccessor(ps, ps->velocityIndex)[0][0], 1.0f);
  delete ps;
  Zy::ZyFrame::release();
}

// A built system without grid, one particle at (0, 0, 1) moving at (0, 0, 2) still pending.
ZyPsPBParticleSystem* gridlessSystem() {
  Zy::ZyFrame::instance()->setTimeStep(kDt);
  auto* ps = new ZyPsPBParticleSystem(4, 0.1f);
  ps->build();
  const double x[3] = {0.0, 0.0, 1.0}, v[3] = {0.0, 0.0, 2.0};
  ps->addParticle(x, v);
  return ps;
}

// Without a grid there is no tolerance to set: a debug line, and the step stays undone.
TEST(ZyPsPBParticleSystem, PreCollisionWithoutGridLogsAndChangesNothing) {
  ZyPsPBParticleSystem* ps = gridlessSystem();
  const int P = ps->positionIndex;
  {
    ZyTest::LogCapture log(Zy::kLogDebug);
    ps->preCollision();
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(log.contains(
        "ZyPsPBParticleSystem::preCollision: particle system has no grid. Skipping preCollision().\n",
        Zy::kLogDebug));
  }
  EXPECT_EQ(ps->lastPositionIndex, -1);
  EXPECT_EQ(ps->positionIndex, P);
  EXPECT_EQ(ps->particleCount, 0);  // the pending particle was not taken in either
  delete ps;
  Zy::ZyFrame::release();
}

// Without a grid the step asserts and changes nothing.
TEST(ZyPsPBParticleSystem, StepWithoutGridAssertsAndChangesNothing) {
  ZyPsPBParticleSystem* ps = gridlessSystem();
  ps->initAddedParticles();
  ps->lastPositionIndex = ps->positionIndex;  // as if predicted
  const int P = ps->positionIndex, B = ps->positionBufferIndex;
  {
    ZyTest::LogCapture log(Zy::kLogDebug);
    ps->step();
    const std::vector<ZyTest::LogEntry> entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].text.find("ZyPsPBParticleSystem::build: particle system must have a grid."), std::string::npos)
        << entries[0].text;
    EXPECT_EQ(entries[0].level, Zy::kLogError);
  }
  EXPECT_EQ(ps->positionIndex, P);
  EXPECT_EQ(ps->positionBufferIndex, B);
  EXPECT_EQ(Zy::VectorAccessor(ps, ps->velocityIndex)[0][2], 2.0f);
  delete ps;
  Zy::ZyFrame::release();
}

class EventCounter : public Zy::ZyPsEventListener {
 public:
  using Zy::ZyPsEventListener::listen;
  void listen(int, Zy::ZyParticleSystem*, double, int, void*) override { ++calls; }
  int calls = 0;
};

TEST_F(PBSystemScene, StepWithNoParticlesOnlySwapsTheBuffersAndEmptiesTheStepEntries) {
  auto* ps = add(makeSystem({}));
  auto* postStep = new EventCounter();
  ps->addEventListener(Zy::ZyParticleSystem::kEventParticlePostStep, postStep);
  // No particle to name: one entry of each duration put in place by hand.
  Zy::ZyPsPBConstraint* records[2] = {
      ps->getContactConstraintPool(ZyPsPBParticleSystem::kContactTypeParticle)->createConstraint(),
      ps->getContactConstraintPool(ZyPsPBParticleSystem::kContactTypeParticle)->createConstraint()};
  for (int d = 0; d < 2; ++d) {
    Zy::InternalConstraint e;
    e.constraint = records[d]->duplicate();  // one reference ours
    e.type = 2;
    e.correct = Zy::msCorrect1;
    e.permute = Zy::permute1;
    e.particle1 = 0;
    ps->_getConstraintContainer(2, static_cast<ZyPsPBParticleSystem::eConstraintDuration>(d))->constraints.push_back(e);
  }
  const int P = ps->positionIndex, B = ps->positionBufferIndex;
  step();
  EXPECT_EQ(ps->positionIndex, B);
  EXPECT_EQ(ps->positionBufferIndex, P);
  EXPECT_EQ(ps->getConstraintCount(2, ZyPsPBParticleSystem::kConstraintDurationStep), 0u);
  EXPECT_EQ(records[0]->refCount, 1);
  EXPECT_EQ(ps->getConstraintCount(2, ZyPsPBParticleSystem::kConstraintDurationPersistent), 1u);
  EXPECT_EQ(records[1]->refCount, 2);
  for (Zy::ZyPsPBConstraint* r : records) r->release();
  EXPECT_EQ(postStep->calls, 0);
  EXPECT_EQ(ps->getTimings().gatherTime, 0.0);
  EXPECT_EQ(ps->getTimings().solveTime, 0.0);
  EXPECT_EQ(ps->getTimings().integrateTime, 0.0);
}

// ---- Gathering ----

struct EnvelopeCase {
  const char* name;
  double compliance;  // < 0: the default
  double damping;     // < 0: the default
  double adhesion;
  float expected;  // < 0: no gathering in the step
};

void PrintTo(const EnvelopeCase& c, std::ostream* os) { *os << c.name; }

class PBEnvelope : public PBSystemScene, public ::testing::WithParamInterface<EnvelopeCase> {};

// Two particles 0.205 apart (radii 0.1): touching within s = 0.05, not within s = 0.
TEST_P(PBEnvelope, EnvelopeFromTheSelfContactMaterial) {
  const EnvelopeCase c = GetParam();
  Zy::ZyContactMaterial* self = selfContact();
  ASSERT_NE(self, nullptr);
  if (c.compliance >= 0.0) self->setCompliance(c.compliance);
  if (c.damping >= 0.0) self->setDamping(c.damping);
  self->setAdhesiveForce(c.adhesion);
  universe->setGravity(0.0, 0.0, 0.0);
  auto* ps = add(makeSystem({{0.0, 0.0, 0.0}, {0.205, 0.0, 0.0}}));
  // What an earlier gathering left: a pair, and one naming a particle deleted since.
  ps->collisionForce.setPotentialCollisionEnvelopeScale(0.7f);
  ps->collisionForce.getForceModel(0)->record(1, 0);
  ps->collisionForce.getForceModel(0)->record(1, 2);
  step();
  if (c.expected < 0.0f) {
    EXPECT_EQ(ps->collisionForce.getPotentialCollisionEnvelopeScale(), 0.7f);
    EXPECT_EQ(gatheredPairs(*ps), (std::vector<Pair>{{1, 0}}));
  } else {
    EXPECT_EQ(ps->collisionForce.getPotentialCollisionEnvelopeScale(), c.expected);
    EXPECT_EQ(gatheredPairs(*ps), (std::vector<Pair>{{0, 1}, {1, 0}}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Materials, PBEnvelope,
    ::testing::Values(EnvelopeCase{"Default", -1.0, -1.0, 0.0, 0.05f},
                      EnvelopeCase{"DefaultAdhesive", -1.0, -1.0, 0.3, 0.1f},
                      EnvelopeCase{"SoftUndampedDry", 1e30, 0.0, 0.0, -1.0f},
                      EnvelopeCase{"SofterUndampedDry", 1e40, 0.0, 0.0, -1.0f},
                      EnvelopeCase{"SoftUndampedAdhesive", 1e30, 0.0, 0.5, 0.1f},
                      EnvelopeCase{"SoftDamped", 1e30, 10.0, 0.0, 0.05f}),
    [](const ::testing::TestParamInfo<EnvelopeCase>& info) { return std::string(info.param.name); });

TEST(ZyPsPBGatherContactsModel, KeepsPairsSortedAndUnique) {
  struct Case {
    std::vector<Pair> recorded;
    std::vector<Pair> expected;
  };
  const Case cases[] = {
      {{{5, 2}, {3, 9}, {3, 4}}, {{3, 4}, {3, 9}, {5, 2}}},
      {{{3, 7}, {3, 7}}, {{3, 7}}},
      {{{1, 2}, {0, 5}, {1, 2}, {0, 5}, {1, 1}}, {{0, 5}, {1, 1}, {1, 2}}},
  };
  // In order after every report; deferred (the system's own search), once sortPairs has run.
  float d[3] = {0.0f, 0.0f, 0.0f};
  for (const bool deferred : {false, true}) {
    for (const Case& c : cases) {
      Zy::ZyPsPBGatherContactsModel model;
      model.deferSort = deferred;
      for (const Pair& p : c.recorded) model.applyForceUnidirectional(0.0f, 0.0f, d, p.first, p.second, d, d, 0.0);
      if (deferred) model.sortPairs();
      EXPECT_EQ(std::vector<Pair>(model.contactPairs.begin(), model.contactPairs.end()), c.expected) << deferred;
    }
    Zy::ZyPsPBGatherContactsModel model;
    model.deferSort = deferred;
    model.applyForceBidirectional(0.0f, 0.0f, d, 4, 6, d, d, 0.0);
    model.applyForceUnidirectional(0.0f, 0.0f, d, 2, 9, d, d, 0.0);
    if (deferred) model.sortPairs();
    EXPECT_EQ(std::vector<Pair>(model.contactPairs.begin(), model.contactPairs.end()),
              (std::vector<Pair>{{2, 9}, {4, 6}, {6, 4}}))
        << deferred;
  }
  Zy::ZyPsPBGatherContactsModel model;
  model.applyForceBidirectional(0.0f, 0.0f, d, 4, 6, d, d, 0.0);
  const size_t capacity = model.contactPairs.capacity();
  model.init(nullptr);
  EXPECT_TRUE(model.contactPairs.empty());
  EXPECT_EQ(model.contactPairs.capacity(), capacity);
}

TEST_F(PBSystemScene, ThreeTouchingParticlesGiveSixOrderedPairs) {
  universe->setGravity(0.0, 0.0, 0.0);
  auto* ps = add(makeSystem({{0.0, 0.0, 0.0}, {0.2, 0.0, 0.0}, {0.1, 0.17, 0.0}, {1.0, 1.0, 1.0}}));
  step();
  const std::vector<Pair> pairs = gatheredPairs(*ps);
  // The grid reorders: name the pairs by position.
  std::vector<int> slotOf(4);
  for (int i = 0; i < 4; ++i) {
    const Point p = position(*ps, ps->positionIndex, i);
    slotOf[i] = p[0] > 0.5 ? 3 : p[1] > 0.1 ? 2 : p[0] > 0.15 ? 1 : 0;
  }
  std::vector<Pair> named;
  for (const Pair& p : pairs) named.push_back({slotOf[p.first], slotOf[p.second]});
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<Pair>{{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}}));
}

// A resting layer gathered by four threads: models read in order ascend, and hold every ordered
// pair of neighbours exactly once.
TEST_F(PBSystemScene, ModelsReadInOrderAscendOverFourThreads) {
  Zy::ZyFrame::instance()->setMaxThreadCount(4);
  universe->setGravity(0.0, 0.0, 0.0);
  std::vector<Point> x;
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 20; ++j) x.push_back({0.2 * i, 0.2 * j, 0.0});
  auto* ps = add(makeSystem(x));
  ASSERT_EQ(ps->collisionForce.getForceModelCount(), 4u);
  step();
  const std::vector<Pair> pairs = gatheredPairs(*ps);
  // Each of the 2 * 20 * 19 neighbour pairs in both orders; diagonals are 0.283 apart.
  EXPECT_EQ(pairs.size(), 2u * 2u * 20u * 19u);
  for (size_t k = 1; k < pairs.size(); ++k) EXPECT_LT(pairs[k - 1], pairs[k]) << k;
  int used = 0;
  for (size_t t = 0; t < 4; ++t) {
    used += !ps->collisionForce.getForceModel(t)->contactPairs.empty();
    EXPECT_FALSE(ps->collisionForce.getForceModel(t)->deferSort);  // others' records go in place again
  }
  EXPECT_GT(used, 1);
}

// ---- Registry ----

class PBRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    Zy::ZyFrame::instance()->setTimeStep(kDt);
    ps = makeSystem({{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {2.0, 0.0, 0.0}, {3.0, 0.0, 0.0}});
  }
  void TearDown() override {
    delete ps;
    Zy::ZyFrame::release();
  }
  Zy::ZyPsPBConstraint* record() {
    return static_cast<Zy::ZyPsPBConstraint*>(
        ps->getContactConstraintPool(ZyPsPBParticleSystem::kContactTypeParticle)->createConstraint());
  }
  const Zy::InternalConstraint& entry(uint64_t type, ZyPsPBParticleSystem::eConstraintDuration d, size_t i) {
    return ps->_getConstraintContainer(type, d)->constraints[i];
  }
  // A record for type 3, which the distance law reads as a distance record.
  Zy::ZyPsPBDistanceConstraint* distance(float restLength) {
    Zy::ZyPsPBDistanceConstraint* c = distancePool.createConstraint();
    c->restLength = restLength;
    return c;
  }
  static constexpr auto kStep = ZyPsPBParticleSystem::kConstraintDurationStep;
  static constexpr auto kKeep = ZyPsPBParticleSystem::kConstraintDurationPersistent;
  // Outlives the system, whose containers release into it.
  Zy::ZyPsPBConstraintPool<Zy::ZyPsPBDistanceConstraint> distancePool;
  ZyPsPBParticleSystem* ps = nullptr;
};

TEST_F(PBRegistry, EntriesTakeTheKernelsOfTheirTypeAndSolver) {
  ps->addConstraint(0, kStep, 1, record());
  ps->addConstraint(3, kKeep, 2, record());
  ps->addConstraint(2, kKeep, 0, 3, record());
  EXPECT_EQ(entry(0, kStep, 0).correct, &Zy::gsCorrect1);
  EXPECT_EQ(entry(0, kStep, 0).permute, &Zy::permute1);
  EXPECT_EQ(entry(0, kStep, 0).particle2, Zy::InternalConstraint::kNoParticle);
  EXPECT_EQ(entry(0, kStep, 0).contactData.simdStiffnessFactor, -1.0f);
  EXPECT_EQ(entry(3, kKeep, 0).correct, &Zy::msCorrect1);
  EXPECT_EQ(entry(2, kKeep, 0).correct, &Zy::msCorrect2Unidirectional);
  EXPECT_EQ(entry(2, kKeep, 0).permute, &Zy::permute2);
  int p1 = -2, p2 = -2;
  Zy::ZyPsPBConstraint* c = nullptr;
  ps->getConstraint(0, 2, kKeep, p1, p2, c);
  EXPECT_EQ(std::make_pair(p1, p2), std::make_pair(0, 3));
  EXPECT_EQ(c, entry(2, kKeep, 0).constraint);
  ps->getConstraint(0, 0, kStep, p1, p2, c);
  EXPECT_EQ(std::make_pair(p1, p2), std::make_pair(1, -1));

  // A solver change discards everything, persistent entries too.
  ps->setSolverType(ZyPsPBParticleSystem::kSolverGS);
  for (uint64_t t = 0; t < 4; ++t) {
    EXPECT_EQ(ps->getConstraintCount(t, kStep), 0u);
    EXPECT_EQ(ps->getConstraintCount(t, kKeep), 0u);
  }
  ps->addConstraint(0, kStep, 1, record());
  ps->addConstraint(3, kKeep, 2, record());
  ps->addConstraint(2, kKeep, 0, 3, record());
  EXPECT_EQ(entry(0, kStep, 0).correct, &Zy::gsCorrect1);
  EXPECT_EQ(entry(3, kKeep, 0).correct, &Zy::gsCorrect1);
  EXPECT_EQ(entry(2, kKeep, 0).correct, &Zy::gsCorrect2);
  ps->setSolverType(ZyPsPBParticleSystem::kSolverGJ);
  ps->addConstraint(3, kKeep, 0, 1, record());
  EXPECT_EQ(entry(3, kKeep, 0).correct, &Zy::gjCorrect2);
}

TEST_F(PBRegistry, RemoveKeepsTheOrderAndHandsTheReferenceBack) {
  Zy::ZyPsPBConstraint* c[3] = {record(), record(), record()};
  for (int i = 0; i < 3; ++i) ps->addConstraint(3, kKeep, i, i + 1, c[i]);
  Zy::ZyPsPBConstraint* stranger = record();
  ps->removeConstraint(3, kKeep, stranger);
  ps->removeConstraint(3, kStep, c[0]);  // lives in the other duration
  EXPECT_EQ(ps->getConstraintCount(3, kKeep), 3u);
  ps->removeConstraint(3, kKeep, c[1]);
  ASSERT_EQ(ps->getConstraintCount(3, kKeep), 2u);
  EXPECT_EQ(entry(3, kKeep, 0).constraint, c[0]);
  EXPECT_EQ(entry(3, kKeep, 1).constraint, c[2]);
  EXPECT_EQ(c[1]->refCount, 1);  // the caller's now
  c[1]->release();
  stranger->release();
}

TEST_F(PBRegistry, SetConstraintFunctionReplacesTheFunctionOfTheType) {
  int calls = 0;
  ps->setConstraintFunction(3, [&calls](int, int, Zy::ZyPsPBConstraint*, unsigned, double, float*, float*, float*,
                                        float*) -> unsigned char { return static_cast<unsigned char>(++calls); });
  const Zy::ConstraintFunction& fn = (*ps->constraintData)[3];
  EXPECT_EQ(fn(0, 1, nullptr, 0, kDt, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(calls, 1);
}

// Per-step entries are released at the end of the step; their records go back to the pool.
TEST_F(PBRegistry, StepEntriesAreReleasedAtTheEndOfTheStep) {
  auto* universe = new Zy::ZyUniverse(100, 1000, nullptr);
  Zy::ZyFrame::instance()->addUniverse(universe);
  ASSERT_TRUE(universe->addExtension(ps));
  Zy::ZyPsPBConstraint* kept = distance(1.0f);
  kept->duplicate();  // ours
  ps->addConstraint(3, kStep, 0, 1, kept);
  ps->addConstraint(3, kKeep, 2, 3, distance(1.0f));
  Zy::ZyFrame::instance()->step();
  EXPECT_EQ(ps->getConstraintCount(3, kStep), 0u);
  EXPECT_EQ(ps->getConstraintCount(3, kKeep), 1u);
  // The projection's copy goes at the next distribution.
  Zy::ZyFrame::instance()->step();
  EXPECT_EQ(kept->refCount, 1);
  kept->release();
  universe->removeExtension(ps);
}

// Every refusal names its function, leaves the containers as they were and returns its failure
// value.
TEST_F(PBRegistry, BadInputIsRefusedWithItsMessageAndTouchesNothing) {
  ps->addConstraint(3, kKeep, 0, 1, record());
  Zy::ZyPsPBConstraint* spare = record();
  const auto bad = static_cast<ZyPsPBParticleSystem::eConstraintDuration>(2);
  int p1 = 7, p2 = 7;
  Zy::ZyPsPBConstraint* out = nullptr;
  struct Case {
    const char* message;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"ZyPsPBParticleSystem::addConstraint: invalid constraint type.\n",
       [&] { ps->addConstraint(4, kKeep, 0, spare); }},
      {"ZyPsPBParticleSystem::addConstraint: invalid constraint type.\n",
       [&] { ps->addConstraint(9, kKeep, 0, 1, spare); }},
      {"ZyPsPBParticleSystem::addConstraint: invalid duration, particle index or constraint.\n",
       [&] { ps->addConstraint(3, kKeep, 4, spare); }},
      {"ZyPsPBParticleSystem::addConstraint: invalid duration, particle index or constraint.\n",
       [&] { ps->addConstraint(3, kKeep, 0, -3, spare); }},
      {"ZyPsPBParticleSystem::addConstraint: invalid duration, particle index or constraint.\n",
       [&] { ps->addConstraint(3, bad, 0, 1, spare); }},
      {"ZyPsPBParticleSystem::addConstraint: invalid duration, particle index or constraint.\n",
       [&] { ps->addConstraint(3, kKeep, 0, 1, nullptr); }},
      {"ZyPsPBParticleSystem::getConstraint: invalid constraint type.\n",
       [&] { ps->getConstraint(0, 4, kKeep, p1, p2, out); }},
      {"ZyPsPBParticleSystem::getConstraint: invalid duration or record index.\n",
       [&] { ps->getConstraint(1, 3, kKeep, p1, p2, out); }},
      {"ZyPsPBParticleSystem::getConstraint: invalid duration or record index.\n",
       [&] { ps->getConstraint(0, 3, bad, p1, p2, out); }},
      {"ZyPsPBParticleSystem::setConstraintFunction: invalid constraint type [4].\n",
       [&] { ps->setConstraintFunction(4, &Zy::ZyPsPBDistanceConstraint::constraintFn); }},
      {"ZyPsPBParticleSystem::removeConstraint: invalid constraint type or duration.\n",
       [&] { ps->removeConstraint(3, bad, spare); }},
      {"ZyPsPBParticleSystem::removeConstraint: invalid constraint type or duration.\n",
       [&] { ps->removeConstraint(4, kKeep, spare); }},
      {"ZyPsCollisionForce::setPotentialCollisionEnvelopeScale: scale must be zero or positive.\n",
       [&] { ps->setPotentialCollisionEnvelopeScale(-0.01f); }},
      {"ZyPsCollisionForce::setWaterBridgeSizeScale: scale must be zero or positive.\n",
       [&] { ps->setWaterBridgeSizeScale(-1.0f); }},
      {"ZyPsPBParticleSystem::setSolverType: solver type 3 does not exist.\n",
       [&] { ps->setSolverType(static_cast<ZyPsPBParticleSystem::eSolverType>(3)); }},
      {"ZyPsPBParticleSystem::getContactConstraintPool: contact type 2 does not exist.\n",
       [&] { EXPECT_EQ(ps->getContactConstraintPool(static_cast<ZyPsPBParticleSystem::eContactType>(2)), nullptr); }},
      {"ZyPsPBParticleSystem::particleContactBegin: internal error: particle index out of bounds.\n",
       [&] { EXPECT_EQ(ps->particleContactBegin(ZyPsPBParticleSystem::kContactTypePart, 4), ps->particleContactEnd()); }},
      {"ZyPsPBParticleSystem::setPositionSnapDistanceSquared: squared distance nan is not finite and >= 0.\n",
       [&] { ps->setPositionSnapDistanceSquared(std::nanf("")); }},
      {"ZyPsPBParticleSystem::setPositionSnapDistanceSquared: squared distance -1 is not finite and >= 0.\n",
       [&] { ps->setPositionSnapDistanceSquared(-1.0f); }},
      {"ZyPsPBParticleSystem::setAccelerationLimit: squared limit nan is NaN or negative.\n",
       [&] { ps->setAccelerationLimit(true, std::nan("")); }},
      {"ZyPsPBParticleSystem::setRefDirectionBias: bias inf is not finite.\n",
       [&] { ps->setRefDirectionBias(HUGE_VAL); }},
  };
  for (const Case& c : cases) {
    ZyTest::LogCapture log(Zy::kLogDebug);
    c.call();
    // The assertion reports the message, without its line end, after where it failed.
    const std::string text = std::string(c.message, std::strlen(c.message) - 1);
    const std::vector<ZyTest::LogEntry> entries = log.entries();
    ASSERT_EQ(entries.size(), 1u) << text;
    EXPECT_NE(entries[0].text.find(text), std::string::npos) << entries[0].text;
    // Caller errors of the registry are assertions; plain bad values are debug refusals.
    const bool refusal = text.find("does not exist") != std::string::npos || text.find(" is ") != std::string::npos;
    EXPECT_EQ(entries[0].level, refusal ? Zy::kLogDebug : Zy::kLogError) << text;
  }
  EXPECT_EQ(ps->getConstraintCount(3, kKeep), 1u);
  for (uint64_t t = 0; t < 4; ++t) EXPECT_EQ(ps->getConstraintCount(t, kStep), 0u);
  EXPECT_EQ(ps->getConstraintTypeCount(), 4u);
  EXPECT_EQ(ps->getSolverType(), ZyPsPBParticleSystem::kSolverMS);
  EXPECT_EQ(std::make_pair(p1, p2), std::make_pair(7, 7));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ps->getPotentialCollisionEnvelopeScale(), 0.05f);
  EXPECT_EQ(ps->getWaterBridgeSizeScale(), 0.05f);
  EXPECT_EQ(ps->getPositionSnapDistanceSquared(), 0.0f);
  EXPECT_FALSE(ps->isAccelerationLimitEnabled());
  EXPECT_EQ(ps->getRefDirectionBias(), 0.0);
  EXPECT_EQ(ps->_getConstraintContainer(4, kKeep), nullptr);
  EXPECT_EQ(ps->_getConstraintContainer(0, bad), nullptr);
  EXPECT_EQ(spare->refCount, 1);
  spare->release();
}

// The pair's contacts are its range of the per-step part contacts; past the count there is none.
TEST_F(PBRegistry, DynamicsContactInputReadsThePairsRange) {
  auto* pool = ps->getContactConstraintPool(ZyPsPBParticleSystem::kContactTypePart);
  Zy::ZyPsPBConstraint* c[3] = {pool->createConstraint(), pool->createConstraint(), pool->createConstraint()};
  for (int i = 0; i < 3; ++i) ps->addConstraint(0, kStep, i + 1, c[i]);
  const Zy::ZyPsPBDynamicsContactInput input(ps, nullptr, 1, 2);
  EXPECT_EQ(input.getContact(0), std::make_pair(static_cast<Zy::ZyPsPBPartContactConstraint*>(c[1]), 2));
  EXPECT_EQ(input.getContact(1), std::make_pair(static_cast<Zy::ZyPsPBPartContactConstraint*>(c[2]), 3));
  const std::pair<Zy::ZyPsPBPartContactConstraint*, int> none(nullptr, -1);
  EXPECT_EQ(input.getContact(2), none);
  EXPECT_EQ(Zy::ZyPsPBDynamicsContactInput(ps, nullptr, 2, 5).getContact(1), none);
}

// ---- Persistent constraints across reorderings and deletions ----

// Each particle is known by its x coordinate; over two rebuilds (the first reorders, the second
// finds the order made) each id is the index of its particle before that rebuild, and the
// entries name the same particles after.
TEST_F(PBSystemScene, PersistentConstraintsFollowTheGridReordering) {
  universe->setGravity(0.0, 0.0, 0.0);
  std::vector<Point> x;
  for (int i = 0; i < 6; ++i) x.push_back({0.9 - 0.35 * i, 0.6 * ((i * 5) % 3) - 0.6, 0.1 * i});
  auto* ps = add(makeSystem(x));
  auto* pool = ps->getContactConstraintPool(ZyPsPBParticleSystem::kContactTypeParticle);
  // Disabled, so the projection leaves the particles where they are.
  Zy::ZyPsPBConstraint* records[2] = {pool->createConstraint(), pool->createConstraint()};
  for (Zy::ZyPsPBConstraint* r : records) r->enabled = 0;
  ps->addConstraint(3, ZyPsPBParticleSystem::kConstraintDurationPersistent, 0, 5, records[0]);
  ps->addConstraint(3, ZyPsPBParticleSystem::kConstraintDurationPersistent, 2, records[1]);
  const auto xOf = [&](int i) { return position(*ps, ps->positionIndex, i)[0]; };
  const auto asFloat = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  int moved[2] = {0, 0};
  for (int round = 0; round < 2; ++round) {
    std::vector<double> before(6);
    for (int i = 0; i < 6; ++i) before[i] = xOf(i);
    step();
    int p1, p2;
    Zy::ZyPsPBConstraint* c;
    ps->getConstraint(0, 3, ZyPsPBParticleSystem::kConstraintDurationPersistent, p1, p2, c);
    EXPECT_EQ(xOf(p1), asFloat(x[0][0])) << round;
    EXPECT_EQ(xOf(p2), asFloat(x[5][0])) << round;
    ps->getConstraint(1, 3, ZyPsPBParticleSystem::kConstraintDurationPersistent, p1, p2, c);
    EXPECT_EQ(xOf(p1), asFloat(x[2][0])) << round;
    EXPECT_EQ(p2, -1);
    const Zy::ZyStructuredArrays::SingleDataAccessor<unsigned int> map(ps, ps->permutationMapIndex);
    const Zy::ZyStructuredArrays::SingleDataAccessor<int> id(ps, ps->idIndex);
    for (int i = 0; i < 6; ++i) {
      ASSERT_GE(id[i], 0);
      ASSERT_LT(id[i], 6);
      EXPECT_EQ(xOf(i), before[id[i]]) << round << " " << i;
      EXPECT_EQ(map[id[i]], static_cast<unsigned>(i)) << round;
      moved[round] += id[i] != i;
    }
  }
  EXPECT_GT(moved[0], 0);
  EXPECT_EQ(moved[1], 0);
}

struct DeletionCase {
  const char* name;
  std::vector<int> deleted;
  // Entries before, as (particle1, particle2 or -1); after, those surviving, remapped.
  std::vector<std::pair<int, int>> before;
  std::vector<std::pair<int, int>> after;
};

void PrintTo(const DeletionCase& c, std::ostream* os) { *os << c.name; }

class PBDeletion : public ::testing::TestWithParam<DeletionCase> {};

// Six particles on the x axis, particle i at x = i.
ZyPsPBParticleSystem* sixInARow() {
  Zy::ZyFrame::instance()->setTimeStep(kDt);
  std::vector<Point> x;
  for (int i = 0; i < 6; ++i) x.push_back({double(i), 0.0, 0.0});
  return makeSystem(x);
}

// The deletion fills each hole, highest first, with the last particle; entries that name a
// deleted particle are released, the others follow the moved particles, in their order.
TEST_P(PBDeletion, PersistentEntriesFollowTheCompaction) {
  const DeletionCase c = GetParam();
  ZyPsPBParticleSystem* ps = sixInARow();
  auto* pool = ps->getContactConstraintPool(ZyPsPBParticleSystem::kContactTypeParticle);
  const auto keep = ZyPsPBParticleSystem::kConstraintDurationPersistent;
  std::vector<Zy::ZyPsPBConstraint*> records;
  for (const auto& e : c.before) {
    Zy::ZyPsPBConstraint* r = pool->createConstraint();
    r->duplicate();  // ours, to see the system's reference go
    records.push_back(r);
    if (e.second < 0)
      ps->addConstraint(3, keep, e.first, r);
    else
      ps->addConstraint(3, keep, e.first, e.second, r);
  }
  for (int i : c.deleted) ps->removeParticle(i);
  ps->deleteParticles();
  std::vector<int> unique = c.deleted;
  std::sort(unique.begin(), unique.end());
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  ASSERT_EQ(ps->particleCount, 6 - static_cast<int>(unique.size()));
  std::vector<std::pair<int, int>> after;
  for (uint64_t k = 0; k < ps->getConstraintCount(3, keep); ++k) {
    int p1, p2;
    Zy::ZyPsPBConstraint* r;
    ps->getConstraint(k, 3, keep, p1, p2, r);
    after.push_back({p1, p2});
    // The entry names the particle it named before: x is the first index.
    const size_t j = static_cast<size_t>(std::find(records.begin(), records.end(), r) - records.begin());
    ASSERT_LT(j, records.size());
    EXPECT_EQ(position(*ps, ps->positionIndex, p1)[0], c.before[j].first);
    if (p2 >= 0) {
      EXPECT_EQ(position(*ps, ps->positionIndex, p2)[0], c.before[j].second);
    }
  }
  EXPECT_EQ(after, c.after);
  size_t released = 0;
  for (Zy::ZyPsPBConstraint* r : records) released += r->refCount == 1;
  EXPECT_EQ(released, c.before.size() - c.after.size());
  for (Zy::ZyPsPBConstraint* r : records) r->release();  // before the pool goes
  delete ps;
  Zy::ZyFrame::release();
}

INSTANTIATE_TEST_SUITE_P(
    Deletions, PBDeletion,
    ::testing::Values(DeletionCase{"OneHole", {1}, {{0, 1}, {2, -1}, {5, 3}}, {{2, -1}, {1, 3}}},
                      DeletionCase{"TheLast", {5}, {{0, 5}, {4, 3}}, {{4, 3}}},
                      DeletionCase{"TwoHoles", {3, 1}, {{5, 2}, {4, -1}, {3, 0}}, {{3, 2}, {1, -1}}},
                      DeletionCase{"TheLastMovesTwice", {4, 1}, {{5, 2}, {3, -1}, {4, 0}}, {{1, 2}, {3, -1}}},
                      DeletionCase{"Repeated", {2, 2}, {{5, -1}, {2, 0}}, {{2, -1}}}),
    [](const ::testing::TestParamInfo<DeletionCase>& info) { return std::string(info.param.name); });

// The deletion names its holes ascending, each below the count before it; a list that does not
// is refused with one assertion, and every entry stays as it was.
TEST(ZyPsPBParticleSystem, DeletionListNamingNoDeletionIsRefused) {
  ZyPsPBParticleSystem* ps = sixInARow();
  auto* pool = ps->getContactConstraintPool(ZyPsPBParticleSystem::kContactTypeParticle);
  const auto keep = ZyPsPBParticleSystem::kConstraintDurationPersistent;
  ps->addConstraint(3, keep, 5, 1, pool->createConstraint());
  ps->addConstraint(3, keep, 4, pool->createConstraint());
  const std::vector<std::vector<int>> lists = {{7}, {-1}, {3, 1}, {2, 8}};
  for (std::vector<int> list : lists) {
    ZyTest::LogCapture log(Zy::kLogDebug);
    ps->notifyEventListeners(Zy::ZyParticleSystem::kEventParticlesDeleted, list.data(), static_cast<int>(list.size()),
                             0, nullptr);
    const std::vector<ZyTest::LogEntry> entries = log.entries();
    ASSERT_EQ(entries.size(), 1u) << list[0];
    EXPECT_NE(entries[0].text.find("ZyPsPBParticleSystem::particlesDeleted: invalid list of deleted particles."),
              std::string::npos)
        << entries[0].text;
    ASSERT_EQ(ps->getConstraintCount(3, keep), 2u);
    int p1, p2;
    Zy::ZyPsPBConstraint* c;
    ps->getConstraint(0, 3, keep, p1, p2, c);
    EXPECT_EQ(std::make_pair(p1, p2), std::make_pair(5, 1));
    ps->getConstraint(1, 3, keep, p1, p2, c);
    EXPECT_EQ(std::make_pair(p1, p2), std::make_pair(4, -1));
  }
  delete ps;
  Zy::ZyFrame::release();
}

// ---- Part contacts ----

// A part contact of this step on a free body at the origin: partForce (0, 0, 2) at (1, 0, 0).
class PBPartContacts : public PBSystemScene {
 protected:
  void SetUp() override {
    PBSystemScene::SetUp();
    body = new Zy::ZyPart(1.0);
    ASSERT_TRUE(universe->addPart(body));
    ps = add(makeSystem({{5.0, 5.0, 5.0}}));
  }
  Zy::ZyPsPBPartContactConstraint* contact() {
    auto* c = static_cast<Zy::ZyPsPBPartContactConstraint*>(
        ps->getContactConstraintPool(ZyPsPBParticleSystem::kContactTypePart)->createConstraint());
    c->part = body;
    c->partForce[2] = 2.0;
    c->position[0] = 1.0;
    ps->addConstraint(0, ZyPsPBParticleSystem::kConstraintDurationStep, 0, c);
    return c;
  }
  Zy::ZyPart* body = nullptr;
  ZyPsPBParticleSystem* ps = nullptr;
};

TEST_F(PBPartContacts, ForcesGoToThePartsAtTheirContactPoints) {
  contact();
  contact()->applyForceToPart = 0;
  ps->_applyForceToParts();
  EXPECT_EQ(body->getForce()[2], 2.0);
  EXPECT_EQ(body->getTorque()[1], -2.0);  // (1, 0, 0) x (0, 0, 2)
  ps->oneWayCoupling = true;
  ps->_applyForceToParts();
  EXPECT_EQ(body->getForce()[2], 2.0);
}

// A part falling with gravity leaves no reference direction; a part at rest leaves gravity's.
TEST_F(PBPartContacts, ReferenceDirectionIsGravityRelativeToTheFirstAwakePart) {
  step(3);
  ASSERT_TRUE(body->isDynamicsAwake());
  ASSERT_NEAR(body->getLinearAcceleration()[2], -9.81, 1e-9);
  contact();
  ps->_calculateRefAccelerationDir();
  for (double u : ps->refAccelerationDir) EXPECT_EQ(u, 0.0);
  body->setControl(Zy::ZyPart::kControlStatic);
  ps->_calculateRefAccelerationDir();
  EXPECT_EQ(ps->refAccelerationDir[2], -1.0);
}

TEST(ZyPsPBParticleSystem, ContactIteratorVisitsCountRecordsThenEnds) {
  Zy::ConstraintContainer container(0, nullptr, nullptr, 8);
  for (uint32_t k = 0; k < 5; ++k) {
    Zy::InternalConstraint e;
    e.particle1 = 2;
    e.particle2 = k == 4 ? Zy::InternalConstraint::kNoParticle : 10 + k;
    container.constraints.push_back(e);
  }
  using It = ZyPsPBParticleSystem::DynamicsContactIterator;
  It it(ZyPsPBParticleSystem::kContactTypeParticle, &container, 2, 1, 3);
  std::vector<int> others;
  for (; it != It(); ++it) others.push_back(it.getParticleIndex2());
  EXPECT_EQ(others, (std::vector<int>{11, 12, 13}));
  It one(ZyPsPBParticleSystem::kContactTypePart, &container, 2, 4, 1);
  EXPECT_EQ(one.getParticleIndex2(), -1);
  const It old = one++;
  EXPECT_EQ(one, It());
  EXPECT_NE(old, It());
  // The end iterator, and one past its container's entries, stand on nothing.
  EXPECT_EQ(one.getContactConstraint(), nullptr);
  EXPECT_EQ(one.getParticleIndex2(), -1);
  const It past(ZyPsPBParticleSystem::kContactTypeParticle, &container, 2, 5, 1);
  EXPECT_EQ(past.getContactConstraint(), nullptr);
  EXPECT_EQ(past.getParticleIndex2(), -1);
  // The type is not compared.
  EXPECT_EQ(It(ZyPsPBParticleSystem::kContactTypePart, &container, 2, 1, 3),
            It(ZyPsPBParticleSystem::kContactTypeParticle, &container, 2, 1, 3));
}

// ---- Reference direction and velocity update ----

TEST(ZyPsPBParticleSystem, ReferenceDirectionIsUnitGravityOrZero) {
  Zy::ZyFrame::instance()->setTimeStep(kDt);
  ZyPsPBParticleSystem* ps = makeSystem({{0.0, 0.0, 0.0}});
  ps->gravityForce->setGravity(ZyMath::Vector3T<double>(0.0, 0.0, -9.81));
  ps->_calculateRefAccelerationDir();
  EXPECT_EQ(ps->refAccelerationDir[0], 0.0);
  EXPECT_EQ(ps->refAccelerationDir[2], -1.0);
  ps->gravityForce->setGravity(ZyMath::Vector3T<double>(3.0, 0.0, 4.0));
  ps->_calculateRefAccelerationDir();
  EXPECT_DOUBLE_EQ(ps->refAccelerationDir[0], 0.6);
  EXPECT_DOUBLE_EQ(ps->refAccelerationDir[2], 0.8);
  // No gravity: no direction, rather than NaN or an unnormalised remnant.
  for (double g : {0.0, 1e-13}) {
    ps->gravityForce->setGravity(ZyMath::Vector3T<double>(0.0, g, 0.0));
    ps->_calculateRefAccelerationDir();
    for (double u : ps->refAccelerationDir) EXPECT_EQ(u, 0.0);
  }
  delete ps;
  Zy::ZyFrame::release();
}

// Two particles, last positions at the origin, projected 5e-5 and 0.01 away along x; velocities
// (0.0, 0.6) before.
class PBIntegrate : public ::testing::Test {
 protected:
  void SetUp() override {
    Zy::ZyFrame::instance()->setTimeStep(kDt);
    ps = makeSystem({{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}});
    ps->lastPositionIndex = ps->positionIndex;
    ps->positionIndex = ps->positionBufferIndex;
    Zy::VectorAccessor x(ps, ps->positionIndex);
    Zy::VectorAccessor v(ps, ps->velocityIndex);
    x[0][0] = 5e-5f, x[1][0] = 0.01f;
    x[0][1] = x[0][2] = x[1][1] = x[1][2] = 0.0f;
    v[0][0] = 0.0f, v[1][0] = 0.6f;
  }
  void TearDown() override {
    delete ps;
    Zy::ZyFrame::release();
  }
  float x(int i) const { return Zy::VectorAccessor(ps, ps->positionIndex)[i][0]; }
  float v(int i) const { return Zy::VectorAccessor(ps, ps->velocityIndex)[i][0]; }
  ZyPsPBParticleSystem* ps = nullptr;
};

TEST_F(PBIntegrate, VelocityIsTheDisplacementOverTheStep) {
  ps->_integrate();
  const float k = static_cast<float>(1.0 / kDt);
  EXPECT_EQ(v(0), k * 5e-5f);
  EXPECT_EQ(v(1), k * 0.01f);
}

TEST_F(PBIntegrate, SnapPutsSmallDisplacementsBack) {
  ps->setPositionSnapDistanceSquared(1e-8f);
  ps->_integrate();
  EXPECT_EQ(x(0), 0.0f);
  EXPECT_EQ(v(0), 0.0f);
  EXPECT_EQ(x(1), 0.01f);
  EXPECT_NEAR(v(1), 0.6f, 1e-5f);
}

// Limit 0: the particle whose velocity would change is put back and stopped; the one moving on
// at its velocity (0.01 / dt = 0.6) keeps it.
TEST_F(PBIntegrate, AccelerationLimitPutsBackAndStops) {
  Zy::VectorAccessor(ps, ps->velocityIndex)[1][0] = static_cast<float>(1.0 / kDt) * 0.01f;
  ps->setAccelerationLimit(true, 0.0);
  ps->_integrate();
  EXPECT_EQ(x(0), 0.0f);
  EXPECT_EQ(v(0), 0.0f);
  EXPECT_EQ(x(1), 0.01f);
  EXPECT_EQ(v(1), static_cast<float>(1.0 / kDt) * 0.01f);
}

}  // namespace
