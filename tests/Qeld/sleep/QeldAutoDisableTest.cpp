// Sleeping: the motion test, resting partitions falling asleep, stacks waking as a whole, wake
// depths of selective bodies, the selective wake test without a universe, and the group and
// selective sleep passes. No world step exists yet: the step-like tests run the passes and the
// partitioner in the step's order (step() below); the others build the partition output by
// hand as the partitioner fills it.
#include <gtest/gtest.h>

#include <DovAssocArray.h>
#include <QeldsConstraints.h>

#include <climits>
#include <string>
#include <vector>

#include "QeldAutoDisable.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldWorld.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"
#include "support/RefusalTable.h"

namespace {

// Enabling needs a row builder; the constraints of these tests build no rows.
int noRows(QeldsConstraints*, QeldcConstraintHeader*, const QeldcConstraintParameters*) { return 0; }

constexpr int kNoKey = INT_MAX;

class Sleep : public ::testing::Test {
 protected:
  void SetUp() override {
    world = QeldWorldCreate(32, 32);
    ASSERT_NE(world, nullptr);
    out = &world->partitionOutput;
  }
  void TearDown() override { QeldWorldDestroy(world); }

  QeldBody* body(bool awake, int enabledTime = 0) {
    QeldBody* b = QeldBodyCreate(world);
    EXPECT_NE(b, nullptr);
    if (awake) {
      QeldBodyEnable(b, true);
      QeldBodySetEnabledTime(b, enabledTime);
    }
    return b;
  }
  QeldBody* selective(bool awake, int depth = 2) {
    QeldBody* b = body(awake);
    b->autoDisable.selectiveWakeUp = 1;
    b->autoDisable.wakeUpDepth = depth;
    return b;
  }
  // An enabled joint or contact; a null body is the static world.
  QeldBaseConstraint* joint(QeldBody* a, QeldBody* b) {
    QeldBaseConstraint* c = BaseConstraintCreate(world);
    EXPECT_NE(c, nullptr);
    c->addRows = noRows;
    QeldConstraintSetBodies(c, a, b);
    QeldConstraintEnable(c);
    return c;
  }

  // n awake boxes, the first on static ground, each next one on the one before.
  std::vector<QeldBody*> stack(int n) {
    std::vector<QeldBody*> boxes;
    for (int i = 0; i < n; ++i) {
      boxes.push_back(body(true));
      joint(boxes[i], i ? boxes[i - 1] : nullptr);
    }
    return boxes;
  }

  // ---- The partition output, built as the partitioner builds it ----
  void clearOutput() {
    out->partitionCount = 0;
    out->totalBodyCount = 0;
    out->totalConstraintCount = 0;
  }
  int open(int key = kNoKey, int secondary = 0) {
    const int p = out->partitionCount++;
    out->firstBody[p] = out->totalBodyCount;
    out->bodyCount[p] = 0;
    out->firstConstraint[p] = out->totalConstraintCount;
    out->constraintCount[p] = 0;
    out->movingBoundary[p] = 0;
    out->partitionCouplingCount[p] = 0;
    out->key[p] = key;
    out->secondary[p] = secondary;
    out->order[p] = p;
    return p;
  }
  void add(int p, QeldBody* b) {
    out->bodies[out->totalBodyCount++] = b;
    ++out->bodyCount[p];
    if (out->secondary[p]) return;
    b->partitionIndex = p;
    b->solverBody.solverPartition = p;
  }
  void add(int p, QeldBaseConstraint* c) {
    out->constraints[out->totalConstraintCount++] = c;
    ++out->constraintCount[p];
    c->edge.state = 1;
    c->edge.partition = p;
    ++c->header.partitionCounter;
  }
  int partition(std::initializer_list<QeldBody*> bodies, int key = kNoKey, int secondary = 0) {
    const int p = open(key, secondary);
    for (QeldBody* b : bodies) add(p, b);
    return p;
  }

  // One step up to the end of solving, as the world step runs it: graph data reset, wake pass,
  // partitioning (each primary closed through the end callback), packing (the enabled time of
  // every body of a primary grows by one) and the group sleep pass; the passes only with
  // auto-disable on. Returns the partitions left to solve.
  int step() {
    const bool autoDisable = QeldWorldGetAutoDisable(world) != 0;
    QeldPartitionOutputClear(out);
    QeldPartitionResetGraphData(world);
    if (autoDisable) WakeConnectedBodies(&world->firstEnabledBody);
    QeldPartitionUpdate(world->firstEnabledBody, out, &world->partitionParameters);
    for (int p = 0; p < out->partitionCount; ++p) {
      if (out->secondary[p]) continue;
      for (int i = 0; i < out->bodyCount[p]; ++i) ++out->bodies[out->firstBody[p] + i]->enabledTime;
    }
    const int solved = out->partitionCount;
    if (autoDisable) AutoDisableRestingPartitions(out);
    return solved;
  }

  QeldWorld* world = nullptr;
  QeldPartitionOutput* out = nullptr;
};

bool asleep(const QeldBody* b) { return QeldBodyGetEnabledTime(b) == -1; }

std::string awakePattern(const std::vector<QeldBody*>& bodies) {
  std::string s;
  for (const QeldBody* b : bodies) s += asleep(b) ? '0' : '1';
  return s;
}

}  // namespace

// ---- Motion test ----

// All motion 0, alive window 10: a body counts as moving while its enabled time is below the
// window; each of the four quantities at exactly its threshold is still at rest, just above it
// moves.
TEST_F(Sleep, MovingTestAliveWindowAndThresholds) {
  QeldBody* b = body(true);
  QeldBodySetAutoDisableAliveWindow(b, 10);
  _QeldsBody& s = b->solverBody;
  struct Case {
    const char* what;
    int enabledTime;
    double* component;
    double value;
    int moving;
  };
  double none = 0.0;
  const Case cases[] = {
      {"enabled 3 steps", 3, &none, 0.0, 1},
      {"enabled 10 steps", 10, &none, 0.0, 0},
      {"linear velocity at 0.02", 10, &s.linearVelocity[0], 0.02, 0},
      {"linear velocity above", 10, &s.linearVelocity[0], 0.0201, 1},
      {"angular velocity at 0.001", 10, &s.angularVelocity[1], 0.001, 0},
      {"angular velocity above", 10, &s.angularVelocity[1], 0.0011, 1},
      {"linear acceleration at 0.002", 10, &s.linearAcceleration[2], -0.002, 0},
      {"linear acceleration above", 10, &s.linearAcceleration[2], -0.0021, 1},
      {"angular acceleration at 0.002", 10, &s.angularAcceleration[0], 0.002, 0},
      {"angular acceleration above", 10, &s.angularAcceleration[0], 0.0021, 1},
  };
  for (const Case& c : cases) {
    QeldBodyResetVelocityAndAcceleration(b);
    QeldBodySetEnabledTime(b, c.enabledTime);
    *c.component = c.value;
    EXPECT_EQ(QeldBodyIsMovingTest(b), c.moving) << c.what;
  }
}

// ---- End callback ----

// A box resting on static ground (one contact to the world) falls asleep during the first step
// whose partitioning sees its enabled time at 10; its partition is removed before solving.
TEST_F(Sleep, RestingBodyOnGroundSleepsWhenItsEnabledTimeReachesTen) {
  ASSERT_EQ(QeldWorldGetPartitionEndCallback(world), &QeldAutoDisableLastPartition);
  QeldBody* box = body(true);
  QeldBaseConstraint* ground = joint(box, nullptr);
  box->solverBody.linearVelocity[1] = -0.01;  // settling, below the 0.02 threshold
  QeldBodyAddForce(box, 0.0, -9.81, 0.0);
  int n = 0;
  int enabledTimeSeen = -1;
  for (n = 1; n <= 20; ++n) {
    enabledTimeSeen = QeldBodyGetEnabledTime(box);
    if (step() == 0) break;
    EXPECT_FALSE(asleep(box)) << "step " << n;
  }
  EXPECT_EQ(n, 11);
  EXPECT_EQ(enabledTimeSeen, 10);
  EXPECT_TRUE(asleep(box));
  EXPECT_EQ(out->partitionCount, 0);
  EXPECT_EQ(out->totalBodyCount, 0);
  EXPECT_EQ(out->totalConstraintCount, 0);
  EXPECT_EQ(box->solverBody.linearVelocity[1], 0.0);
  double f[3];
  QeldBodyGetForce(box, f);
  EXPECT_EQ(f[1], 0.0);
  EXPECT_EQ(QeldBodyGetPartition(box), -1);
  EXPECT_EQ(ground->edge.state, 0);  // free again
  EXPECT_EQ(ground->header.partitionCounter, 0);
  EXPECT_EQ(world->enabledBodies, 0);
}

// With auto-disable off the partitioner closes partitions without the end callback: a resting
// box never sleeps.
TEST_F(Sleep, NothingSleepsWithAutoDisableOff) {
  EXPECT_EQ(QeldWorldSetAutoDisable(world, 0), nullptr);
  const std::vector<QeldBody*> boxes = stack(2);
  for (int n = 1; n <= 20; ++n) ASSERT_EQ(step(), 1) << "step " << n;
  EXPECT_EQ(awakePattern(boxes), "11");
  EXPECT_EQ(QeldWorldSetAutoDisable(world, 1), &QeldAutoDisableLastPartition);
  EXPECT_EQ(step(), 0);
}

// A stack of three boxes sleeps as one partition and wakes as a whole when its top box is hit.
TEST_F(Sleep, StackSleepsAsOneAndWakesAsAWhole) {
  const std::vector<QeldBody*> boxes = stack(3);
  QeldBody* top = boxes[2];
  int steps = 0;
  while (step() > 0 && steps < 20) {
    ++steps;
    ASSERT_EQ(out->partitionCount, 1);
    EXPECT_EQ(out->bodyCount[0], 3);
  }
  EXPECT_EQ(steps, 10);
  EXPECT_EQ(awakePattern(boxes), "000");

  QeldBodyEnable(top, true);  // the hit
  QeldBodySetLinearVelocity(top, 0.0, -1.0, 0.0);
  QeldPartitionResetGraphData(world);
  EXPECT_FALSE(WakeConnectedBodies(&world->firstEnabledBody));
  EXPECT_EQ(awakePattern(boxes), "111");
  EXPECT_EQ(QeldBodyGetEnabledTime(boxes[0]), 0);  // a full alive window ahead
  EXPECT_EQ(world->enabledBodies, 3);
  ASSERT_EQ(step(), 1);
  EXPECT_EQ(out->bodyCount[0], 3);
}

// A resting box on a moving kinematic platform never sleeps: its partition has a moving
// boundary. Once the platform stops, the box sleeps at the first step it may.
TEST_F(Sleep, RestingBodyOnAMovingKinematicBodyStaysAwake) {
  QeldBody* platform = body(false);
  QeldBodyMakeKinematic(platform);
  QeldBodySetLinearVelocity(platform, 0.5, 0.0, 0.0);
  QeldBody* box = body(true);
  joint(box, platform);
  for (int n = 1; n <= 15; ++n) {
    ASSERT_EQ(step(), 1) << "step " << n;
    EXPECT_EQ(out->movingBoundary[0], 1);
  }
  EXPECT_GT(QeldBodyGetEnabledTime(box), 10);
  QeldBodySetLinearVelocity(platform, 0.0, 0.0, 0.0);
  EXPECT_EQ(step(), 0);
  EXPECT_TRUE(asleep(box));
}

// Two resting chains coupled through a weak joint: the end callback leaves their coupled
// partitions alone, and the group sleep pass puts both to sleep at the end of the step whose
// packing brought their enabled time to 10. The partitions stay in the output.
TEST_F(Sleep, WeaklyCoupledChainsSleepThroughTheGroupPass) {
  const std::vector<QeldBody*> a = stack(2);
  const std::vector<QeldBody*> b = stack(2);
  QeldConstraintSetWeak(joint(a[1], b[1]), 2);
  int n = 0;
  for (n = 1; n <= 20; ++n) {
    const int solved = step();
    ASSERT_EQ(solved, 3) << "step " << n;  // two primaries and their secondary
    if (asleep(a[0])) break;
  }
  EXPECT_EQ(n, 10);
  EXPECT_EQ(awakePattern(a) + awakePattern(b), "0000");
  EXPECT_EQ(out->partitionCount, 3);
  EXPECT_EQ(step(), 0);
}

// The callback leaves the partition when it touches a moving body it could not take in, has
// coupling constraints, or a body still moves; it removes an empty one.
TEST_F(Sleep, LastPartitionKeptOrRemoved) {
  struct Case {
    const char* what;
    bool withBody;
    int enabledTime;
    double vx;
    int movingBoundary;
    int coupling;
    bool removed;
  };
  const Case cases[] = {
      {"at rest", true, 10, 0.0, 0, 0, true},
      {"within the alive window", true, 9, 0.0, 0, 0, false},
      {"moving", true, 10, 0.05, 0, 0, false},
      {"moving boundary", true, 10, 0.0, 1, 0, false},
      {"coupling constraints", true, 10, 0.0, 0, 2, false},
      {"empty", false, 0, 0.0, 0, 0, true},
      {"empty with a moving boundary", false, 0, 0.0, 1, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    clearOutput();
    // A partition closed before, which the callback must not touch.
    QeldBody* a = body(true, 10);
    QeldBody* b = body(true, 10);
    const int p0 = partition({a, b});
    add(p0, joint(a, b));
    QeldBody* box = body(true, k.enabledTime);
    QeldBaseConstraint* ground = joint(box, nullptr);
    const int p = open();
    out->movingBoundary[p] = k.movingBoundary;
    out->partitionCouplingCount[p] = k.coupling;
    if (k.withBody) {
      add(p, box);
      add(p, ground);
      QeldBodySetLinearVelocity(box, k.vx, 0.0, 0.0);
    }
    QeldAutoDisableLastPartition(out);
    EXPECT_EQ(out->partitionCount, k.removed ? 1 : 2);
    EXPECT_EQ(out->totalBodyCount, 2 + (!k.removed && k.withBody ? 1 : 0));
    EXPECT_EQ(out->totalConstraintCount, 1 + (!k.removed && k.withBody ? 1 : 0));
    EXPECT_EQ(asleep(box), k.removed && k.withBody);
    EXPECT_EQ(awakePattern({a, b}), "11");
    if (k.removed && k.withBody) {
      EXPECT_EQ(ground->edge.state, 0);
    }
    QeldBodyDisable(a, true);
    QeldBodyDisable(b, true);
    QeldBodyDisable(box, true);
  }
}

// ---- Wake pass ----

// Waking the first body of a chain: through bodies without selective wake the wake spreads
// without limit; selective bodies pass it on only up to the largest wake depth met.
TEST_F(Sleep, WakePassDepthAlongAChain) {
  struct Case {
    const char* chain;  // 'n' no selective wake, a digit: selective with that wake depth
    const char* awake;  // after waking body 0
    bool result;
  };
  const Case cases[] = {
      {"22222", "11100", true},   // depth 2: neighbours up to two links away
      {"nnnnn", "11111", false},  // the whole chain
      {"n2222", "11100", false},  // the limit rises to 2 at the first selective neighbour
      {"1nnnn", "11111", true},   // the wake leaves the selective body at depth 0
      {"02222", "10000", true},   // depth 0: the start body itself is past the limit
      {"2n222", "11110", true},   // a body without selective wake restarts the count
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.chain);
    std::vector<QeldBody*> chain;
    for (const char* c = k.chain; *c; ++c) chain.push_back(*c == 'n' ? body(false) : selective(false, *c - '0'));
    for (size_t i = 0; i + 1 < chain.size(); ++i) joint(chain[i], chain[i + 1]);
    QeldBodyEnable(chain[0], true);
    EXPECT_EQ(WakeConnectedBodies(&world->firstEnabledBody), k.result);
    EXPECT_EQ(awakePattern(chain), k.awake);
    for (QeldBody* b : chain) {
      EXPECT_EQ(b->graphNode.depthKey, 0);
      EXPECT_EQ(b->graphNode.state, 0);
      QeldBodyDisable(b, true);
      QeldBodyDisableConstraints(b);
    }
  }
}

// The wake does not pass through a constraint's strongest body, to kinematic or frozen bodies,
// nor start from a body that has been awake for a step already.
TEST_F(Sleep, WakePassStopsAt) {
  {
    QeldBody* a = body(true);
    QeldBody* strong = body(false);
    QeldBaseConstraint* c = joint(a, strong);
    c->forcedStrongestBody = strong;
    QeldConstraintUpdateStrongestAndWeakestBody(c);
    ASSERT_EQ(c->header.strongestBody, strong);
    WakeConnectedBodies(&world->firstEnabledBody);
    EXPECT_TRUE(asleep(strong)) << "strongest body";
    QeldBodyDisable(a, true);
  }
  {
    QeldBody* a = body(true);
    QeldBody* kinematic = body(false);
    QeldBody* frozen = body(false);
    QeldBody* behind = body(false);
    QeldBodyMakeKinematic(kinematic);
    QeldBodyFreeze(frozen);
    joint(a, kinematic);
    joint(a, frozen);
    joint(kinematic, behind);
    WakeConnectedBodies(&world->firstEnabledBody);
    EXPECT_FALSE(QeldBodyIsEnabled(kinematic));
    EXPECT_FALSE(QeldBodyIsEnabled(frozen));
    EXPECT_TRUE(asleep(behind)) << "behind a kinematic body";
    QeldBodyDisable(a, true);
  }
  {
    QeldBody* settled = body(true, 3);
    QeldBody* neighbour = body(false);
    joint(settled, neighbour);
    WakeConnectedBodies(&world->firstEnabledBody);
    EXPECT_TRUE(asleep(neighbour)) << "start body enabled 3 steps ago";
  }
}

// Woken bodies go to the head of the enabled list; the bodies enabled before keep their order.
TEST_F(Sleep, WokenBodiesGoToTheHeadOfTheEnabledList) {
  QeldBody* old = body(true, 4);
  QeldBody* start = body(true);
  QeldBody* woken = body(false);
  joint(start, woken);
  WakeConnectedBodies(&world->firstEnabledBody);
  std::vector<QeldBody*> order;
  for (QeldBody* b = world->firstEnabledBody; b; b = b->nextEnabled) order.push_back(b);
  EXPECT_EQ(order, (std::vector<QeldBody*>{woken, start, old}));
  EXPECT_EQ(QeldBodyGetEnabledTime(old), 4);
}

// The search queue is the output's; it grows once for bodies inserted since the last resize,
// then the pass asks the memory table for nothing.
TEST(SleepMemory, WakePassAllocatesNothingOnceTheQueueFits) {
  ZyTest::CountingMemoryAPI counting;
  QeldWorld* world = QeldWorldCreate(1, 1);
  ASSERT_NE(world, nullptr);
  std::vector<QeldBody*> chain;
  for (int i = 0; i < 8; ++i) chain.push_back(QeldBodyCreate(world));
  for (int i = 0; i + 1 < 8; ++i) {
    QeldBaseConstraint* c = BaseConstraintCreate(world);
    c->addRows = noRows;
    QeldConstraintSetBodies(c, chain[i], chain[i + 1]);
    QeldConstraintEnable(c);
  }
  QeldBodyEnable(chain[0], true);
  ZyTest::CountingMemoryAPI::requests.clear();
  WakeConnectedBodies(&world->firstEnabledBody);
  EXPECT_FALSE(ZyTest::CountingMemoryAPI::requests.empty());
  EXPECT_GE(world->partitionOutput.bodyCapacity, 8);
  for (QeldBody* b : chain) EXPECT_TRUE(QeldBodyIsEnabled(b));

  for (QeldBody* b : chain) QeldBodyDisable(b, true);
  QeldBodyEnable(chain[0], true);
  ZyTest::CountingMemoryAPI::requests.clear();
  WakeConnectedBodies(&world->firstEnabledBody);
  EXPECT_TRUE(ZyTest::CountingMemoryAPI::requests.empty());
  for (QeldBody* b : chain) EXPECT_TRUE(QeldBodyIsEnabled(b));
  QeldWorldDestroy(world);
}

// ---- Selective wake test ----

namespace {

// A sleeping selective-wake box Y resting on an awake box A through a contact with a normal row
// along y (linear) and a twist row about y (angular), solved into a row store of its own.
class SelectiveWake : public Sleep {
 protected:
  void SetUp() override {
    Sleep::SetUp();
    A = body(true, 5);
    Y = selective(false);
    contact = joint(Y, A);
    const int p = partition({A});
    add(p, contact);

    rows = QeldsConstraintsCreate(QelMemoryAPI);
    ASSERT_NE(rows, nullptr);
    entry = {&A->solverBody, 0};
    map.count = 1;
    map.entries = &entry;
    ASSERT_TRUE(QeldsConstraintsResize(rows, 1, 1, 4));
    QeldsConstraintsSetIndices(rows, &map);
    ASSERT_TRUE(QeldsConstraintsReset(rows, 4, 1, 1));
    double normal[12] = {0, 1, 0, 0, 0, 0, /* twist */ 0, 0, 0, 0, 1, 0};
    double* J[2] = {nullptr, normal};
    QeldsInputRowFactors factors{};
    factors.J = J;
    _QeldsBody* bodies[2] = {contact->header.solverBodies[0], contact->header.solverBodies[1]};
    ASSERT_EQ(bodies[0], nullptr);  // Y sleeps: no columns
    ASSERT_TRUE(QeldsConstraintsPushConstraint(rows, &factors, bodies, 2, 2, 5));
    rows->rowFlags[0] = 2;  // linear
    rows->rowFlags[1] = 4;  // angular
  }
  void TearDown() override {
    QeldsConstraintsDestroy(rows);
    Sleep::TearDown();
  }

  QeldBody* A = nullptr;
  QeldBody* Y = nullptr;
  QeldBaseConstraint* contact = nullptr;
  QeldsConstraints* rows = nullptr;
  DovAssocArrayEntry entry{};
  DovAssocArray map{};
};

}  // namespace

// With the default scale 10000 the thresholds are 200 and 20 (linear velocity and
// acceleration), 10 and 20 (angular); a row wakes Y only when its multiplier is non-zero.
// No universe is set on the world.
TEST_F(SelectiveWake, WakesWhenAPushingRowSeesMotionAboveTheScaledThresholds) {
  ASSERT_EQ(QeldWorldGetUniverse(world), nullptr);
  struct Case {
    const char* what;
    double normalLambda, twistLambda;
    double v[3], w[3], a[3], alpha[3];
    bool woken;
  };
  const Case cases[] = {
      {"velocity 201 along the normal", 1.0, 0.0, {0, 201, 0}, {}, {}, {}, true},
      {"velocity 200 along the normal", 1.0, 0.0, {0, 200, 0}, {}, {}, {}, false},
      {"velocity 201, normal force 0", 0.0, 1.0, {0, 201, 0}, {}, {}, {}, false},
      {"velocity 201 across the normal", 1.0, 1.0, {201, 0, 201}, {}, {}, {}, false},
      {"velocity -201 along the normal", 1.0, 0.0, {0, -201, 0}, {}, {}, {}, true},
      {"acceleration 20.5 along the normal", 1.0, 0.0, {}, {}, {0, 20.5, 0}, {}, true},
      {"acceleration 20 along the normal", 1.0, 0.0, {}, {}, {0, 20, 0}, {}, false},
      {"velocity 15: linear row, linear threshold", 1.0, 0.0, {0, 15, 0}, {}, {}, {}, false},
      {"angular velocity 10.5 about the twist", 0.0, -1.0, {}, {0, 10.5, 0}, {}, {}, true},
      {"angular velocity 10.5, twist force 0", 1.0, 0.0, {}, {0, 10.5, 0}, {}, {}, false},
      {"angular acceleration 20.5 about the twist", 0.0, 1.0, {}, {}, {}, {0, 20.5, 0}, true},
      {"angular acceleration 19.5 about the twist", 0.0, 1.0, {}, {}, {}, {0, 19.5, 0}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    QeldBodyDisable(Y, true);
    rows->lambda[0] = k.normalLambda;
    rows->lambda[1] = k.twistLambda;
    for (int i = 0; i < 3; ++i) {
      A->solverBody.linearVelocity[i] = k.v[i];
      A->solverBody.angularVelocity[i] = k.w[i];
      A->solverBody.linearAcceleration[i] = k.a[i];
      A->solverBody.angularAcceleration[i] = k.alpha[i];
    }
    WakeSelectiveBodiesOfPartition(out, 0, rows);
    EXPECT_EQ(!asleep(Y), k.woken);
  }
}

// The sleeping body's own scale and thresholds decide.
TEST_F(SelectiveWake, ThresholdsAreTheSleepingBodysScaled) {
  Y->autoDisable.wakeUpThresholdScale = 1.0;
  rows->lambda[0] = 2.5;
  A->solverBody.linearVelocity[1] = 0.03;  // above 1 x 0.02
  WakeSelectiveBodiesOfPartition(out, 0, rows);
  EXPECT_FALSE(asleep(Y));
}

// A contact whose sleeping body has no selective wake is not the test's business (the
// partitioner wakes such bodies).
TEST_F(SelectiveWake, IgnoresConstraintsWithoutASleepingSelectiveBody) {
  Y->autoDisable.selectiveWakeUp = 0;
  rows->lambda[0] = 1.0;
  A->solverBody.linearVelocity[1] = 1000.0;
  WakeSelectiveBodiesOfPartition(out, 0, rows);
  EXPECT_TRUE(asleep(Y));
}

// ---- Group sleep ----

// Two coupled primaries (key 0) with their secondary and an uncoupled primary: the group sleeps
// only when none of its primaries' bodies moves; uncoupled primaries are left to the callback.
TEST_F(Sleep, RestingCoupledGroupSleepsAsAWhole) {
  struct Case {
    const char* what;
    int moving;  // index of a moving body, -1 none
    const char* awake;  // b[0], b[1] (first primary), b[2] (second), b[3] (uncoupled)
  };
  const Case cases[] = {
      {"all at rest", -1, "0001"},
      {"one body of the second primary moves", 2, "1111"},
      {"the uncoupled body moves", 3, "0001"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    clearOutput();
    std::vector<QeldBody*> b = {body(true, 10), body(true, 10), body(true, 10), body(true, 10)};
    partition({b[0], b[1]}, 0);
    partition({b[2]}, 0);
    partition({b[3]});
    partition({b[1], b[2]}, 0, 1);
    if (k.moving >= 0) QeldBodySetLinearVelocity(b[k.moving], 0.5, 0.0, 0.0);
    AutoDisableRestingPartitions(out);
    EXPECT_EQ(awakePattern(b), k.awake);
    EXPECT_EQ(out->partitionCount, 4);  // the partitions stay
    for (QeldBody* x : b) QeldBodyDisable(x, true);
  }
}

// Groups are decided apart: a moving group does not keep a resting one awake.
TEST_F(Sleep, EachCoupledGroupIsDecidedApart) {
  std::vector<QeldBody*> b = {body(true, 10), body(true, 10), body(true, 10), body(true, 10)};
  partition({b[0]}, 0);
  partition({b[1]}, 1);
  partition({b[2]}, 0);
  partition({b[3]}, 1);
  QeldBodySetAngularVelocity(b[3], 0.0, 0.0, 0.1);
  AutoDisableRestingPartitions(out);
  EXPECT_EQ(awakePattern(b), "0101");
  double v[3];
  QeldBodyGetAngularVelocity(b[3], v);
  EXPECT_EQ(v[2], 0.1);
}

// ---- Selective sleep ----

// In partitions made only of selective bodies, each resting body that has been solved at least
// once falls asleep on its own; a partition with one ordinary body keeps all awake.
TEST_F(Sleep, SelectiveBodiesFallAsleepOneByOne) {
  QeldBody* resting = selective(true);
  QeldBody* moving = selective(true);
  QeldBody* fresh = selective(true);
  QeldBody* mixedSelective = selective(true);
  QeldBody* ordinary = body(true, 10);
  QeldBody* inSecondary = selective(true);
  QeldBodySetEnabledTime(resting, 10);
  QeldBodySetEnabledTime(moving, 10);
  QeldBodySetLinearVelocity(moving, 0.0, 0.3, 0.0);
  fresh->autoDisable.aliveWindow = 0;  // at rest, but just enabled
  QeldBodySetEnabledTime(mixedSelective, 10);
  QeldBodySetEnabledTime(inSecondary, 10);
  QeldBodyAddForce(resting, 1.0, 2.0, 3.0);
  partition({resting, moving, fresh});
  partition({mixedSelective, ordinary});
  open();  // empty
  partition({inSecondary}, 0, 1);
  AutoDisableSelectiveBodies(out);
  EXPECT_EQ(awakePattern({resting, moving, fresh, mixedSelective, ordinary, inSecondary}), "011110");
  double f[3];
  QeldBodyGetForce(resting, f);
  EXPECT_EQ(f[0], 0.0);
  EXPECT_EQ(out->partitionCount, 4);
}

// ---- Refusals ----

TEST_F(Sleep, RefusesNullRecordsAndPartitionsOutsideTheOutput) {
  QeldsConstraints* rows = QeldsConstraintsCreate(QelMemoryAPI);
  ASSERT_NE(rows, nullptr);
  auto count = [this] { return static_cast<double>(out->partitionCount); };
  const ZyTest::Refusal cases[] = {
      {"QeldAutoDisableLastPartition: Output is null.\n", [] { QeldAutoDisableLastPartition(nullptr); }, count},
      {"QeldAutoDisableLastPartition: No partition was closed.\n", [this] { QeldAutoDisableLastPartition(out); },
       count},
      {"WakeConnectedBodies: Enabled list is null.\n", [] { EXPECT_FALSE(WakeConnectedBodies(nullptr)); }, count},
      {"WakeSelectiveBodies: World is null.\n", [] { WakeSelectiveBodies(nullptr, 0, 0); }, count},
      {"WakeSelectiveBodies: Slice 0..1 is not within the 0 partitions.\n",
       [this] { WakeSelectiveBodies(world, 0, 1); }, count},
      {"WakeSelectiveBodies: Slice -1..0 is not within the 0 partitions.\n",
       [this] { WakeSelectiveBodies(world, -1, 0); }, count},
      {"WakeSelectiveBodiesOfPartition: Output is null.\n",
       [rows] { WakeSelectiveBodiesOfPartition(nullptr, 0, rows); }, count},
      {"WakeSelectiveBodiesOfPartition: Partition 0 does not exist (0 partitions).\n",
       [this, rows] { WakeSelectiveBodiesOfPartition(out, 0, rows); }, count},
      {"AutoDisableRestingPartitions: Output is null.\n", [] { AutoDisableRestingPartitions(nullptr); }, count},
      {"AutoDisableSelectiveBodies: Output is null.\n", [] { AutoDisableSelectiveBodies(nullptr); }, count},
  };
  ZyTest::expectRefused(cases, out, sizeof *out);

  open();
  const ZyTest::Refusal withPartition[] = {
      {"WakeSelectiveBodiesOfPartition: Row store is null.\n",
       [this] { WakeSelectiveBodiesOfPartition(out, 0, nullptr); }, count},
      {"WakeSelectiveBodiesOfPartition: Partition -1 does not exist (1 partitions).\n",
       [this, rows] { WakeSelectiveBodiesOfPartition(out, -1, rows); }, count},
  };
  ZyTest::expectRefused(withPartition, out, sizeof *out);
  QeldsConstraintsDestroy(rows);

  QeldBody* loose = QeldBodyCreateInPool(&world->bodyPool);  // in no world
  ZyTest::LogCapture log;
  EXPECT_FALSE(WakeConnectedBodies(&loose));
  EXPECT_TRUE(log.contains("WakeConnectedBodies: Body is not in a world.\n"));
  QeldBodyDestroyInPool(loose, &world->bodyPool);
}
