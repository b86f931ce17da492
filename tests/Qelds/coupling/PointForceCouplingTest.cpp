// The point-force coupler: how it packs partitions into work units, the order of its passes
// (seen in the coupling of a stacked pair through a secondary partition), its budgets, and a
// threaded step that gives the serial result bit for bit.
#include <PointForceCoupling.h>
#include <QeldsConstraintFrames.h>
#include <QeldsConstraints.h>
#include <QeldsFrameThreadPool.h>
#include <StepperData.h>
#include <Zy/ZyFrame>
#include <Zy/ZyTimeline>
#include <ZyConstraintSolverRegistry.h>
#include <ZyPlatform/ThreadPool.h>
#include <constraint_solver.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Qelds/frame/BoxContacts.h"

namespace {

using BoxContacts::kGravity;

struct Coupler {
  Coupler() : frames(static_cast<PointForceCoupling*>(QeldsConstraintFramesCreate(QelMemoryAPI, 0))) {}
  ~Coupler() { QeldsConstraintFramesDestroy(frames); }
  Coupler(const Coupler&) = delete;
  Coupler& operator=(const Coupler&) = delete;
  PointForceCoupling* frames;
};

// Stacks of two boxes side by side, one primary partition each; the stack at position `big`
// has ten boxes.
void addStacks(BoxContacts::World& world, int count, int big = -1) {
  for (int s = 0; s < count; ++s) world.addStack(s == big ? 10 : 2, 4, 2.0 * s);
}

template <class Unit>
std::vector<std::vector<unsigned>> contents(const std::vector<Unit>& units) {
  std::vector<std::vector<unsigned>> out;
  for (const Unit& u : units) out.emplace_back(u.partitionIndices, u.partitionIndices + u.count);
  return out;
}

std::vector<unsigned> run(unsigned from, unsigned to) {
  std::vector<unsigned> r;
  for (unsigned p = from; p <= to; ++p) r.push_back(p);
  return r;
}

// 20 primary partitions of 2 bodies: the update pass fills units 0-15 and 16-19. A partition of
// 10 bodies at position 3 ends the unit before it and starts the next, which then takes the
// small ones behind it: 0-2, 3-18, 19. The setup pass starts unit i at position i.
TEST(PointForceCoupling, UnitsTakeRunsOfUpTo16SmallPartitions) {
  const struct {
    int big;
    std::vector<std::vector<unsigned>> compact;
    std::map<size_t, std::vector<unsigned>> byStart;  // the units that are not empty
  } cases[] = {
      {-1, {run(0, 15), run(16, 19)}, {{0, run(0, 15)}, {16, run(16, 19)}}},
      {3, {run(0, 2), run(3, 18), run(19, 19)}, {{0, run(0, 2)}, {3, run(3, 18)}, {19, run(19, 19)}}},
  };
  for (const auto& k : cases) {
    BoxContacts::World world;
    addStacks(world, 20, k.big);
    Coupler c;
    world.prepare(c.frames, 0);
    for (int p = 0; p < 20; ++p) QeldsConstraintFramesSetFrameCouplingIterations(c.frames, p, 1);  // all due

    std::vector<PreAndUpdatePartitionWorkUnit> units(20);
    c.frames->fillCompact(units, 0, 20, false);
    std::vector<std::vector<unsigned>> expected = k.compact;
    expected.resize(20);
    EXPECT_EQ(contents(units), expected) << "big partition at " << k.big;
    for (const auto& u : units)
      for (int i = 0; i < u.count; ++i) EXPECT_EQ(u.partitions[i], c.frames->partitionList[u.partitionIndices[i]]);

    std::vector<SetupPartitionWorkUnit> setup(20);
    c.frames->fillByStartPosition(setup, 20, true);
    for (size_t u = 0; u < setup.size(); ++u) {
      const auto it = k.byStart.find(u);
      EXPECT_EQ(contents(setup)[u], it == k.byStart.end() ? std::vector<unsigned>{} : it->second)
          << "setup unit " << u << ", big partition at " << k.big;
    }
  }
}

// A partition whose budget is spent is passed over without ending the unit; forced fills take it.
TEST(PointForceCoupling, PartitionsThatAreNotDueArePassedOver) {
  BoxContacts::World world;
  addStacks(world, 20);
  Coupler c;
  world.prepare(c.frames, 0);
  for (int p = 0; p < 20; ++p) QeldsConstraintFramesSetFrameCouplingIterations(c.frames, p, p == 5 ? 0 : 1);
  std::vector<UpdatePartitionWorkUnit> units(20);
  c.frames->fillCompact(units, 0, 20, false);
  std::vector<unsigned> first = run(0, 4);
  for (unsigned p = 6; p <= 16; ++p) first.push_back(p);
  EXPECT_EQ(contents(units)[0], first);
  EXPECT_EQ(contents(units)[1], run(17, 19));
  EXPECT_EQ(units[2].count, 0);
  // Running a unit empties it.
  units[0].process();
  EXPECT_EQ(units[0].count, 0);

  std::vector<AccelerationPartitionWorkUnit> forced(20);
  c.frames->fillCompact(forced, 0, 20, true);
  EXPECT_EQ(contents(forced)[0], run(0, 15));
}

// Box A (1 kg) on the ground is its own primary partition, box B (1 kg) on top of A is another
// with no constraint, and their contact is a secondary partition. Each iteration solves the
// secondary contact with the ground force of the last pass on A, then the ground contact with
// the new push of B: with g the gravity, the contact force after n iterations is
//   lambda_AB = g (1 - 2^(1-n)),  lambda_ground = g + lambda_AB,
// and B falls with g 2^(1-n).
TEST(PointForceCoupling, SecondaryPassComesFirstInEveryIteration) {
  for (int n : {1, 2, 3, 6}) {
    BoxContacts::World world;
    _QeldsBody* a = world.addBox(1.0, 0.0, 0.0, 0.5);
    _QeldsBody* b = world.addBox(1.0, 0.0, 0.0, 1.5);
    BoxContacts::Partition& ground = world.partitions.emplace_back();
    ground.bodies = {a};
    ground.contacts = {{a, nullptr, {0, 0, 0}, {0, 0, 1}}};
    BoxContacts::Partition& top = world.partitions.emplace_back();
    top.bodies = {b};
    BoxContacts::Partition& between = world.partitions.emplace_back();
    between.bodies = {a, b};
    between.contacts = {{b, a, {0, 0, 1}, {0, 0, 1}}};
    for (BoxContacts::Partition& p : world.partitions) {
      p.rowsPerContact = 1;
      p.epsilon = 0.0;
    }
    Coupler c;
    QeldsConstraintFramesSetThreaded(c.frames, 0);
    world.applyGravity();
    world.prepare(c.frames, 0, 1);
    for (int slot = 0; slot < 3; ++slot) QeldsConstraintFramesSetFrameCouplingIterations(c.frames, slot, n - 1);
    QeldsStep(c.frames, 1);
    const double ab = kGravity * (1.0 - std::ldexp(1.0, 1 - n));
    EXPECT_NEAR(QeldsConstraintFramesGetConstraints(c.frames, 2)->lambda[0], ab, 1e-9) << n;
    EXPECT_NEAR(QeldsConstraintFramesGetConstraints(c.frames, 0)->lambda[0], kGravity + ab, 1e-9) << n;
    EXPECT_NEAR(b->linearAcceleration[2], -kGravity * std::ldexp(1.0, 1 - n), 1e-9) << n;
    EXPECT_NEAR(a->linearAcceleration[2], 0.0, 1e-9) << n;
    EXPECT_EQ(QeldsConstraintFramesGetCouplingIterationCount(c.frames), n);
    EXPECT_FALSE(QeldsConstraintFramesGetCouplingConverged(c.frames));
    // Setup numbers the slots and claims the primary partitions' bodies; the secondary's share them.
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(c.frames->partitionList[slot]->partitionIndex, slot);
    EXPECT_EQ(a->solverPartition, 0);
    EXPECT_EQ(b->solverPartition, 1);
    EXPECT_EQ(a->primaryIndex, 0);
    EXPECT_EQ(b->primaryIndex, 0);
  }
}

// Budgets of 0 become 1 at setup: one iteration. Budgets 2 and 4 become 3 and 5: five
// iterations, of which the first partition takes part in three.
TEST(PointForceCoupling, BudgetsSetTheNumberOfIterations) {
  const struct {
    int budgets[2];
    int iterations;
    int taken[2];
  } cases[] = {{{0, 0}, 1, {1, 1}}, {{2, 4}, 5, {3, 5}}};
  for (const auto& k : cases) {
    BoxContacts::World world;
    addStacks(world, 2);
    Coupler c;
    world.applyGravity();
    world.prepare(c.frames, 0);
    for (int slot = 0; slot < 2; ++slot) QeldsConstraintFramesSetFrameCouplingIterations(c.frames, slot, k.budgets[slot]);
    QeldsStep(c.frames, 1);
    EXPECT_EQ(QeldsConstraintFramesGetCouplingIterationCount(c.frames), k.iterations);
    for (int slot = 0; slot < 2; ++slot) {
      EXPECT_EQ(c.frames->partitionList[slot]->couplingBudget, k.budgets[slot] + 1);
      EXPECT_EQ(c.frames->partitionList[slot]->couplingIterations, k.taken[slot]);
    }
    EXPECT_FALSE(QeldsConstraintFramesGetCouplingConverged(c.frames));
  }
}

// Without a primary partition there is nothing to couple to: no setup, no solve.
TEST(PointForceCoupling, SliceOfSecondaryPartitionsOnlyDoesNothing) {
  BoxContacts::World world;
  addStacks(world, 1);
  Coupler c;
  world.applyGravity();
  world.prepare(c.frames, 0, 1);
  EXPECT_EQ(c.frames->primaryCount, 0);
  EXPECT_EQ(QeldsStep(c.frames, 1), 0);
  EXPECT_EQ(c.frames->partitionList[0]->partitionIndex, -1);
  const QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(c.frames, 0);
  for (int r = 0; r < rows->rowCount; ++r) EXPECT_EQ(rows->lambda[r], 0.0);
  EXPECT_EQ(QeldsConstraintFramesGetCouplingIterationCount(c.frames), 0);
}

// Twenty stacks pushed sideways against their neighbours through three secondary partitions of
// side contacts, with uneven budgets: everything a threaded step writes equals the serial step.
struct PushedRow {
  BoxContacts::World world;
  PushedRow() {
    addStacks(world, 20, 3);
    // The stacks stand 2 apart: side contacts join the top boxes of neighbours that lean on
    // each other across a gap bridged by the contact.
    const std::vector<std::vector<int>> secondaries = {{0, 1, 2}, {6, 7}, {11, 12, 13, 14}};
    for (const auto& group : secondaries) {
      BoxContacts::Partition& side = world.partitions.emplace_back();
      for (size_t i = 0; i < group.size(); ++i) {
        _QeldsBody* top = world.partitions[group[i]].bodies.back();
        side.bodies.push_back(top);
        if (i == 0) continue;
        _QeldsBody* left = world.partitions[group[i - 1]].bodies.back();
        const double x = 2.0 * group[i] - 1.0, z = left->comTransform[14];
        side.contacts.push_back({top, left, {x, 0.0, z}, {1.0, 0.0, 0.0}});
      }
    }
    for (const auto& group : secondaries) world.push(world.partitions[group.back()].bodies.back(), -3.0, 0.0, 0.0);
  }
  void step(QeldsConstraintFrames* frames, int solver) {
    world.applyGravity();
    world.prepare(frames, solver, 3);
    for (int slot = 0; slot < 23; ++slot) QeldsConstraintFramesSetFrameCouplingIterations(frames, slot, slot % 4);
    QeldsStep(frames, 1);
  }
  // Every number the step leaves for the world: multipliers, block forces, body forces and
  // accelerations.
  std::vector<double> results(QeldsConstraintFrames* frames) const {
    std::vector<double> out;
    for (int slot = 0; slot < 23; ++slot) {
      const QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(frames, slot);
      out.insert(out.end(), rows->lambda, rows->lambda + rows->rowCount);
      out.insert(out.end(), rows->blockForce, rows->blockForce + 8 * rows->blockCount);
      for (const _QeldsBody* b : world.partitions[slot].bodies) {
        out.insert(out.end(), b->constraintForce, b->constraintForce + 4);
        out.insert(out.end(), b->constraintTorque, b->constraintTorque + 4);
        out.insert(out.end(), b->linearAcceleration, b->linearAcceleration + 4);
        out.insert(out.end(), b->angularAcceleration, b->angularAcceleration + 4);
      }
    }
    out.push_back(frames->sampleCount);
    out.push_back(frames->envelopeAccumulator);
    out.push_back(frames->zeroAccumulator);
    return out;
  }
};

// The frame's pool with eight threads, so that a threaded step really runs its units in parallel.
void useEightThreads() {
  Zy::ZyFrame::instance()->setMaxThreadCount(8);
  ASSERT_NE(QeldsFrameThreadPool(), nullptr);
  ASSERT_GT(QeldsFrameThreadPool()->getThreadCount(), 1);
}

TEST(PointForceCoupling, ThreadedStepEqualsTheSerialStepBitForBit) {
  ASSERT_NO_FATAL_FAILURE(useEightThreads());
  for (int solver = 0; solver <= 2; ++solver) {
    PushedRow threaded, serial;
    Coupler t, s;
    QeldsConstraintFramesEnableLCPMatrixProfiling(t.frames, true);
    QeldsConstraintFramesEnableLCPMatrixProfiling(s.frames, true);
    QeldsConstraintFramesSetThreaded(s.frames, 0);
    for (int step = 0; step < 3; ++step) {
      threaded.step(t.frames, solver);
      serial.step(s.frames, solver);
      const std::vector<double> a = threaded.results(t.frames), b = serial.results(s.frames);
      ASSERT_EQ(a.size(), b.size());
      EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(double) * a.size()), 0) << "solver " << solver << " step " << step;
    }
    // The side pushes are carried: the secondary partitions' contacts hold something.
    const QeldsConstraints* side = QeldsConstraintFramesGetConstraints(t.frames, 22);
    EXPECT_GT(side->lambda[0], 0.0) << solver;
    EXPECT_GT(t.frames->sampleCount, 0);
    // Only the standard solver builds the whole matrix, whose statistics profiling asks for.
    if (solver == 0) {
      EXPECT_GT(QeldsConstraintFramesGetLCPMatrixEnvelopeSize(t.frames), 0.0);
    }
  }
  Zy::ZyFrame::release();
}

// In a threaded step the update pass runs each unit on one thread: the intervals of partitions
// 0-15 share a thread, those of 16-19 share one.
TEST(PointForceCoupling, ThreadedUpdatePassRunsEachUnitOnOneThread) {
  ASSERT_NO_FATAL_FAILURE(useEightThreads());
  BoxContacts::World world;
  addStacks(world, 20);
  Coupler c;
  ZyTimeline::Timeline& timeline = ZyTimeline::Timeline::instance();
  timeline.clear();
  timeline.setRecording(true);
  world.step(c.frames, 0);
  timeline.setRecording(false);
  std::map<int, int> threadOf;  // partition -> thread
  for (ZyTimeline::Event* e = timeline.first(); e; e = e->next()) {
    const ZyTimeline::MetaData& m = e->getMetaData();
    const auto name = m.strings.find("name");
    if (name == m.strings.end() || name->second != "solver:work_multi:update:partition") continue;
    EXPECT_TRUE(m.bools.at("partitionIsPrimary"));
    threadOf[m.ints.at("partitionID")] = m.ints.at("thread");
  }
  timeline.clear();
  ASSERT_EQ(threadOf.size(), 20u);
  for (int p = 1; p < 16; ++p) EXPECT_EQ(threadOf[p], threadOf[0]) << p;
  for (int p = 17; p < 20; ++p) EXPECT_EQ(threadOf[p], threadOf[16]) << p;
  Zy::ZyFrame::release();
}


// The gyroscopic torque L x w is added once per step to every body, also to one that a secondary
// partition shares (its setup prepares the bodies again). Inertia diag(1, 2, 3) spinning at
// w = (1, 1, 0): L = (1, 2, 0), L x w = (0, 0, -1).
TEST(PointForceCoupling, BodySharedWithASecondaryPartitionGetsTheNonInertialTorqueOnce) {
  for (int threaded : {0, 1}) {
    std::vector<double> alone;
    for (bool shared : {false, true}) {
      BoxContacts::World world;
      _QeldsBody* a = world.addBox(1.0, 0.0, 0.0, 0.5);
      _QeldsBody* b = world.addBox(1.0, 3.0, 0.0, 0.5);
      const double tensor[9] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
      QeldsBodySetInertiaTensor(a, tensor);
      world.partitions.emplace_back().bodies = {a};
      world.partitions.emplace_back().bodies = {b};
      if (shared) world.partitions.emplace_back().bodies = {a, b};
      Coupler c;
      QeldsConstraintFramesSetThreaded(c.frames, threaded);
      world.applyGravity();
      a->angularVelocity[0] = a->angularVelocity[1] = 1.0;
      world.prepare(c.frames, 0, shared ? 1 : 0);
      QeldsStep(c.frames, 1);
      const std::string what = std::string(shared ? "shared" : "alone") + (threaded ? ", threaded" : "");
      EXPECT_EQ(a->torque[0], 0.0) << what;
      EXPECT_EQ(a->torque[1], 0.0) << what;
      EXPECT_DOUBLE_EQ(a->torque[2], -1.0) << what;
      const std::vector<double> acceleration(a->angularAcceleration, a->angularAcceleration + 3);
      if (!shared)
        alone = acceleration;
      else
        EXPECT_EQ(acceleration, alone) << what;
    }
  }
}

// A solver that solves nothing and notes, per solve, the partition (found by its row store) and
// the thread. The solve of the first partition of each expected unit waits until the first
// partitions of all the others have begun: units run in parallel, so the first partitions meet,
// while two of them in one unit never would (the wait times out). Each unit then runs wholly on
// the thread of its first partition.
struct SolveLog {
  std::mutex mutex;
  std::condition_variable begun;
  std::map<const QeldsConstraints*, unsigned> positionOf;
  std::set<unsigned> heads;
  std::set<unsigned> started;
  std::vector<std::pair<unsigned, std::thread::id>> solves;  // in the order they began
  bool timedOut = false;
};
SolveLog* gSolveLog = nullptr;

class MeetingSolver : public constraint_solver {
 public:
  int solve() override {
    SolveLog& log = *gSolveLog;
    std::unique_lock<std::mutex> lock(log.mutex);
    const unsigned p = log.positionOf.at(rows);
    log.solves.emplace_back(p, std::this_thread::get_id());
    log.started.insert(p);
    log.begun.notify_all();
    if (log.heads.count(p)) {
      const auto allBegun = [&] {
        return log.timedOut ||
               std::includes(log.started.begin(), log.started.end(), log.heads.begin(), log.heads.end());
      };
      if (!log.begun.wait_for(lock, std::chrono::seconds(5), allBegun)) log.timedOut = true;
      log.begun.notify_all();
    }
    return kLCPSolved;
  }
  void cleanup() override {}
};
Zy::ZyConstraintSolverFactoryImpl<MeetingSolver> gMeetingFactory("meeting_constraint_solver");

// Through work() in a threaded step, the update pass runs the units of the fill: 20 primary
// partitions of 2 bodies in the units 0-15 and 16-19; with a partition of 10 bodies at position
// 3, in 0-2, 3-18 and 19.
TEST(PointForceCoupling, ThreadedUpdatePassRunsTheUnitsOfTheFill) {
  if (std::thread::hardware_concurrency() < 3) GTEST_SKIP() << "three units need three threads";
  ASSERT_NO_FATAL_FAILURE(useEightThreads());
  const int id = static_cast<int>(Zy::ZyConstraintSolverRegistry::instance()->getId(gMeetingFactory.getName()));
  const struct {
    int big;
    std::vector<std::vector<unsigned>> units;
  } cases[] = {{-1, {run(0, 15), run(16, 19)}}, {3, {run(0, 2), run(3, 18), run(19, 19)}}};
  for (const auto& k : cases) {
    BoxContacts::World world;
    addStacks(world, 20, k.big);
    Coupler c;
    world.applyGravity();
    world.prepare(c.frames, id);
    SolveLog log;
    for (unsigned p = 0; p < 20; ++p) log.positionOf[QeldsConstraintFramesGetConstraints(c.frames, p)] = p;
    for (const auto& unit : k.units) log.heads.insert(unit.front());
    gSolveLog = &log;
    QeldsStep(c.frames, 1);
    gSolveLog = nullptr;
    EXPECT_FALSE(log.timedOut) << "the first partitions of the units did not run in parallel, big at " << k.big;
    std::map<std::thread::id, std::vector<unsigned>> ranOn;
    for (const auto& [p, thread] : log.solves) ranOn[thread].push_back(p);
    std::set<std::vector<unsigned>> ran;
    for (const auto& [thread, positions] : ranOn) ran.insert(positions);
    EXPECT_EQ(ran, std::set<std::vector<unsigned>>(k.units.begin(), k.units.end())) << "big at " << k.big;
  }
  Zy::ZyFrame::release();
}

}  // namespace
