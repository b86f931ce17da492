// Two worlds, each edited on a thread of its own, share nothing: no state of one world, and no
// process-wide state behind them, is touched unguarded by the other.
#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <thread>

#include "QelPool.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldWorld.h"
#include "QeldsBody.h"

namespace {

// Enabling needs a row builder; the constraints of these tests build no rows.
int noRows(QeldsConstraints*, QeldcConstraintHeader*, const QeldcConstraintParameters*) { return 0; }

// The checks after the threads depend on this count: the last round is 4999, and 4999 % 7 is 1, so
// the first test ends with a time step of 1/61.
constexpr int kRounds = 5000;

// World t belongs to thread t while the threads run. Creation, final checks and destruction happen
// on the test's own thread, before the start or after the join.
class QeldWorldThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    for (QeldWorld*& w : worlds) {
      w = QeldWorldCreate(4, 4);
      ASSERT_NE(w, nullptr);
    }
  }
  void TearDown() override {
    for (QeldWorld* w : worlds) QeldWorldDestroy(w);
  }

  // Runs edit(world t, t) on thread t, both threads starting together.
  void onTwoThreads(const std::function<void(QeldWorld*, int)>& edit) {
    // Holds back whichever thread comes up first; without it one thread could finish its edits
    // before the other began, and nothing would overlap.
    std::barrier start(2);
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
      threads[t] = std::thread([&, t] {
        // The index t is captured by value because the loop changes it; the barrier and edit are
        // captured by reference, which holds because both threads are joined before this function
        // returns.
        start.arrive_and_wait();
        edit(worlds[t], t);
      });
    // The join also orders the threads' writes before the reads that follow, so the tests inspect
    // both worlds without a lock.
    for (std::thread& th : threads) th.join();
  }

  QeldWorld* worlds[2] = {};
};

TEST_F(QeldWorldThreads, BodiesWithAddedMassComeAndGoOnTwoWorlds) {
  // Each thread writes only its own slot, so plain ints suffice; they are read after the join.
  int failures[2] = {0, 0};
  onTwoThreads([&](QeldWorld* world, int t) {
    double A[36] = {};
    // Diagonal entries sit at 0, 7, 14 up to 35. World 0 adds 1 and world 1 adds 2, so M0[0][0]
    // must be 2 or 3, and a value leaking from the other world shows.
    for (int i = 0; i < 6; ++i) A[i * 6 + i] = 1.0 + t;
    for (int round = 0; round < kRounds; ++round) {
      QeldBody* bodies[2] = {QeldBodyCreate(world), QeldBodyCreate(world)};
      for (QeldBody* b : bodies) {
        // A failed creation is counted and skipped here, and skipped again in the teardown loop
        // below.
        if (!b) {
          ++failures[t];
          continue;
        }
        QeldsBodySetAddedMassTensor(&b->solverBody, A);
        const QeldsAddedMass* am = b->solverBody.addedMass;
        // Unit mass plus the added 1 + t on the diagonal.
        failures[t] += !am || am->M0[0][0] != 2.0 + t;
      }
      QeldWorldSetGravity(world, 0.0, 0.0, -1.0 - t);
      QeldWorldSetTimeStep(world, 1.0 / (60.0 + round % 7));
      // Destroys in reverse order of creation, and takes the added mass off first so that its
      // pointer can be checked while the body still exists.
      for (int i = 1; i >= 0; --i) {
        if (!bodies[i]) continue;
        QeldsBodyUnsetAddedMassTensor(&bodies[i]->solverBody);
        failures[t] += bodies[i]->solverBody.addedMass != nullptr;
        QeldBodyDestroy(bodies[i]);
      }
    }
  });
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(failures[t], 0) << "world " << t;
    EXPECT_EQ(QeldWorldGetTotalBodies(worlds[t]), 0);
    EXPECT_EQ(QeldWorldGetEnabledBodies(worlds[t]), 0);
    // Each world has created and destroyed 10000 bodies by now, so a single lost update to a count
    // would remain visible.
    EXPECT_EQ(QelPoolGetUsed(&worlds[t]->bodyPool), 0);
    double g[3];
    QeldWorldGetGravity(worlds[t], g);
    EXPECT_EQ(g[2], -1.0 - t);
    EXPECT_DOUBLE_EQ(QeldWorldGetTimeStep(worlds[t]), 1.0 / (60.0 + (kRounds - 1) % 7));
  }
}

// The ordinary edits of a scene: bodies, their state, joints between them and world settings.
TEST_F(QeldWorldThreads, TwoWorldsEditedWithTheOrdinarySettersStayApart) {
  constexpr int kBodies = 6;
  onTwoThreads([](QeldWorld* world, int t) {
    QeldBody* bodies[kBodies];
    for (QeldBody*& b : bodies) b = QeldBodyCreate(world);
    // This constraint outlives the rounds, so the final counts have one enabled constraint to
    // find.
    QeldBaseConstraint* kept = BaseConstraintCreate(world);
    kept->addRows = noRows;
    QeldConstraintSetBodies(kept, bodies[0], bodies[1]);
    QeldConstraintEnable(kept);
    for (int round = 0; round < kRounds; ++round) {
      const double s = 1.0 + t + round * 1e-3;
      for (int i = 0; i < kBodies; ++i) {
        QeldBody* b = bodies[i];
        QeldBodySetPosition(b, s * i, -s, 0.5 * s);
        QeldBodySetQuaternion(b, 1.0, 0.1 * t, 0.0, 0.01 * i);
        QeldBodySetLinearVelocity(b, s, 0.0, -s);
        QeldBodySetAngularVelocity(b, 0.0, s, 0.0);
        QeldBodyAddForce(b, 1.0, 0.0, 0.0);
        QeldBodySetLinearVelocityDamping(b, 0.01 * t);
        QeldBodySetAutoDisableVelocityThreshold(b, 0.1 * s);
      }
      QeldBaseConstraint* joint = BaseConstraintCreate(world);
      joint->addRows = noRows;
      // The pair walks round the ring of six: round 5 joins bodies 5 and 0, and round 6 joins 0
      // and 1 again, the pair that the kept constraint also holds.
      QeldConstraintSetBodies(joint, bodies[round % kBodies], bodies[(round + 1) % kBodies]);
      QeldConstraintSetPosition(joint, s, 0.0, 0.0);
      QeldConstraintSetAxis(joint, 0.0, 0.0, 1.0);
      QeldConstraintEnable(joint);
      QeldConstraintDisable(joint);
      QeldConstraintDestroy(joint);

      QeldWorldSetGravity(world, 0.0, -9.81 * (1 + t), 0.0);
      QeldWorldSetTimeStep(world, 1.0 / (100.0 * (1 + t)));
      QeldWorldLCPSetTolerance(world, 1e-6 * (1 + t));
      QeldWorldLCPSetMaxIterations(world, 10 + t);
      QeldWorldSetLinearCompliance(world, 1e-8 * (1 + t));
      QeldWorldSetAngularDamping(world, 0.1 * (1 + t));
      QeldWorldSetCouplingIterations(world, 3 + t);
      QeldWorldSetAutoDisable(world, t);
      QeldWorldResetForces(world);
    }
    // Bodies 0 and 1 stay because the kept constraint is attached to them.
    for (int i = kBodies - 1; i >= 2; --i) QeldBodyDestroy(bodies[i]);
  });
  for (int t = 0; t < 2; ++t) {
    QeldWorld* w = worlds[t];
    SCOPED_TRACE(t);
    EXPECT_EQ(QeldWorldGetTotalBodies(w), 2);
    EXPECT_EQ(QelPoolGetUsed(&w->bodyPool), 2);
    EXPECT_EQ(QeldWorldGetTotalConstraints(w), 1);
    EXPECT_EQ(QeldWorldGetEnabledConstraints(w), 1);
    double g[3];
    QeldWorldGetGravity(w, g);
    // Exact comparison works because the expected value repeats the expression that was passed to
    // the setter.
    EXPECT_EQ(g[1], -9.81 * (1 + t));
    EXPECT_EQ(QeldWorldGetTimeStep(w), 1.0 / (100.0 * (1 + t)));
    EXPECT_EQ(QeldWorldLCPGetTolerance(w), 1e-6 * (1 + t));
    EXPECT_EQ(QeldWorldLCPGetMaxIterations(w), 10 + t);
    EXPECT_EQ(QeldWorldGetLinearCompliance(w), 1e-8 * (1 + t));
    EXPECT_EQ(QeldWorldGetAngularDamping(w), 0.1 * (1 + t));
    EXPECT_EQ(QeldWorldGetCouplingIterations(w), 3 + t);
    EXPECT_EQ(QeldWorldGetAutoDisable(w), t);
    // Rebuilds s of the last round: 5.999 in world 0 and 6.999 in world 1.
    const double s = 1.0 + t + (kRounds - 1) * 1e-3;
    double p[3];
    // The one remaining constraint has bodies[1] as its second body. No step is run, so its
    // position is still the last one set, with i = 1: x = s, y = -s.
    QeldBodyGetPosition(QeldConstraintGetBody(QeldConstraintGetFirst(w), 1), p);
    EXPECT_DOUBLE_EQ(p[0], s);
    EXPECT_DOUBLE_EQ(p[1], -s);
  }
}

}  // namespace
