// The generic path intersect: sub-step counts, the walk of a fast ball onto a resting one, its
// strides and refinement, what it puts back, and the threaded walk over copies.
#include "QelcPathIntersect.h"

#include <ZyPlatform/Mutex.h>
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "QelcIntersectThreadedData.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"
#include "support/QelcTestGeometry.h"

namespace {

using QelcTest::BallModel;

// Every box computation of the walk, and every intersect call with what the pair looked like.
struct Probe {
  const QelcGeometry* geometry;
  double x;
};
struct Call {
  QelcModel* modelA;
  double xA;
  int contactMaxCount;
  const QelcRequest* request;
  const int* responseIDData;  // where model A's response ids were stored during the call
  std::vector<int> responseIDs;
};
std::vector<Probe> gProbes;
std::vector<Call> gCalls;
// The threaded tests record from two threads at once.
std::mutex gRecordMutex;
// Checked inside each intersect call while the walk runs.
const QelcModel* gWatchedReal = nullptr;
const double* gWatchedTransform = nullptr;
double gWatchedBox[6];
bool gWatchedStayed = true;

int recordingAABB(const QelcGeometry* g, const double* transform, double* min, double* max, double* box) {
  {
    std::lock_guard<std::mutex> lock(gRecordMutex);
    gProbes.push_back({g, transform[12]});
  }
  return QelcTest::ballGetAABB(g, transform, min, max, box);
}

int recordingIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  const QelcResponseIDList& ids = pair->modelA->responseIDs;
  std::lock_guard<std::mutex> lock(gRecordMutex);
  gCalls.push_back({pair->modelA, pair->modelA->transform[12], pair->request->contactMaxCount, pair->request,
                    ids.data(), std::vector<int>(ids.data(), ids.data() + ids.size())});
  if (gWatchedReal && (gWatchedReal->transform != gWatchedTransform ||
                       std::memcmp(gWatchedReal->box, gWatchedBox, sizeof gWatchedBox) != 0))
    gWatchedStayed = false;
  return QelcTest::ballBallIntersect(pair, result);
}

int registerRecordingBall(int id) {
  return QelcGeometryRegisterType(id, "Ball", QelcTest::ballDestroy, recordingAABB, nullptr,
                                  QelcTest::ballGetBSphere, nullptr, QelcTest::ballGetMassProperties,
                                  QelcTest::ballPointInVolume);
}

int gSafeTimeAnswer = 1;
double gSafeTimeBound = 0.0;
int gSafeTimeCalls = 0;
int safeTime(QelcModelPair*, double, QelcSafeTimeResult* r) {
  ++gSafeTimeCalls;
  r->time = gSafeTimeBound;
  return gSafeTimeAnswer;
}

// The process-wide walk settings as they were, put back at the end of the scope, also when an
// assertion ends the test early.
struct RestoreWalkSettings {
  int64_t cap = QelcGetFastMovingMaxIterations();
  double factor = QelcGetSubSteppingPenetrationFactor();
  ~RestoreWalkSettings() {
    QelcSetFastMovingMaxIterations(cap);
    QelcSetSubSteppingPenetrationFactor(factor);
  }
};

class PathIntersect : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(QelcInit(20, 20), nullptr);
    registerRecordingBall(kQelcGeometrySphere);
    registerRecordingBall(kQelcGeometryComposite);
    QelcInteractions f;
    QelcInteractionsInit(&f);
    f.intersect = recordingIntersect;
    f.safeTime = safeTime;
    QelcInteractionTableSetElement(kQelcGeometrySphere, kQelcGeometrySphere, &f, nullptr);
    QelcInteractionTableSetElement(kQelcGeometryComposite, kQelcGeometrySphere, &f, nullptr);
    QelcInteractionTableSetElement(kQelcGeometryComposite, kQelcGeometryComposite, &f, nullptr);
    gProbes.clear();
    gCalls.clear();
    gWatchedReal = nullptr;
    gWatchedStayed = true;
    gSafeTimeAnswer = 1;
    gSafeTimeBound = 0.0;
    gSafeTimeCalls = 0;
    result.contacts = contacts;
    result.capacity = 8;
  }
  void TearDown() override { QelcTerm(); }

  // Binds a pair of the two balls, both path-flagged unless said otherwise.
  void bind(BallModel& a, BallModel& b, bool flagA = true, bool flagB = true) {
    a.model->pathFlag = flagA;
    b.model->pathFlag = flagB;
    QelcModelPairReset(&pair, a.model, b.model);
    QelcHelloWithRequest(&pair, nullptr);
    ASSERT_EQ(pair.modelA, a.model);  // equal radii: no swap
    // What placing the models computed does not belong to the walk.
    gProbes.clear();
    gCalls.clear();
  }

  // Sub-step indices at which A's box was computed, from its x (A starts at 0 and moves at v).
  std::vector<int> probedIndices(const BallModel& a, double stepLength) const {
    std::vector<int> out;
    for (const Probe& p : gProbes)
      if (p.geometry == &a.ball.header) out.push_back(int(std::lround(p.x / stepLength)));
    return out;
  }

  QelcContact contacts[8];
  QelcIntersectResult result;
  QelcModelPair pair;
};

std::vector<int> range(int from, int to, int step) {
  std::vector<int> out;
  for (int i = from; i <= to; i += step) out.push_back(i);
  return out;
}

// What one threaded walk over dt = 0.01 found.
struct Walk {
  int touching;
  double hitTime;
  double normalX;  // of the first contact; 0 without one
};

// Walks pairs[t] `rounds` times on thread t of two, both with one threaded data and its guard.
std::array<std::vector<Walk>, 2> walkOnTwoThreads(QelcModelPair* pairs, int rounds) {
  ZyPlatform::Mutex guard;
  QelcIntersectThreadedData threaded{};
  threaded.guardMutex = &guard;
  std::array<std::vector<Walk>, 2> walks;
  auto run = [&](int t) {
    QelcContact buffer[4];
    QelcIntersectResult r;
    r.contacts = buffer;
    r.capacity = 4;
    r.threadedData = &threaded;
    for (int i = 0; i < rounds; ++i) {
      const int touching = QelcGenericPathIntersectFn(&pairs[t], &r, 0.01, 0.0);
      walks[t].push_back({touching, r.hitTime, r.contactCount == 1 ? buffer[0].normal.x : 0.0});
    }
  };
  std::thread first(run, 0), second(run, 1);
  first.join();
  second.join();
  return walks;
}

}  // namespace

// Two balls of radius 0.5 whose surfaces are 9.005 apart; A closes at 1000 m/s over a step of
// 0.01 s. Both flagged: the size is half the smaller half extent, 0.25, so 800 sub-steps keep the
// motion per sub-step (0.0125) at 5 % of it. A touches B after 9.005 / 0.0125 = 720.4 sub-steps:
// the first touching one is 721, at 721·0.01/800 s.
TEST_F(PathIntersect, FastBallHitsRestingBallAtTheFirstTouchingSubStep) {
  BallModel a(0.5, 0.0, 0.0, 0.0), b(0.5, 10.005, 0.0, 0.0);
  a.linearVelocity[0] = 1000.0;
  bind(a, b);
  const double dt = 0.01;
  ASSERT_EQ(QelcGetPathIntersectSubStep(a.model, b.model, dt, pair.request->maxPenetrationFactor), 800);
  double boxA[6], boxB[6];
  std::memcpy(boxA, a.model->box, sizeof boxA);
  std::memcpy(boxB, b.model->box, sizeof boxB);
  QelcRequest* request = pair.request;

  EXPECT_EQ(QelcPathIntersect(&pair, &result, dt), 1);
  EXPECT_EQ(result.intersectReturn, 1);
  EXPECT_NEAR(result.hitTime, 721 * dt / 800, 1e-12);
  EXPECT_NEAR(result.hitTime, 0.0090125, 1e-12);
  ASSERT_EQ(result.contactCount, 1);
  EXPECT_NEAR(contacts[0].separation, 10.005 - 721 * 0.0125 - 1.0, 1e-9);
  EXPECT_NEAR(contacts[0].normal.x, -1.0, 1e-15);
  EXPECT_EQ(contacts[0].modelA, a.model);
  EXPECT_EQ(contacts[0].modelB, b.model);

  // Strides of 10 (1 / 0.05 halved) while apart, the touch at 730, then single steps from 721.
  std::vector<int> expected = range(10, 730, 10);
  expected.push_back(721);
  EXPECT_EQ(probedIndices(a, 0.0125), expected);
  // Only two probes pass the box test; the coarse one asks for no contacts on a private request.
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].contactMaxCount, 0);
  EXPECT_NE(gCalls[0].request, request);
  EXPECT_EQ(gCalls[1].contactMaxCount, 4);
  EXPECT_EQ(gCalls[1].request, request);

  // Everything the walk moved is back: transforms, cached boxes of both models, the request.
  EXPECT_EQ(a.model->transform, a.transform);
  EXPECT_EQ(b.model->transform, b.transform);
  EXPECT_EQ(a.transform[12], 0.0);
  EXPECT_EQ(std::memcmp(a.model->box, boxA, sizeof boxA), 0);
  EXPECT_EQ(std::memcmp(b.model->box, boxB, sizeof boxB), 0);
  EXPECT_EQ(pair.request, request);
  EXPECT_EQ(request->contactMaxCount, 4);
}

// dt = 0 is the plain intersect at the current poses, flags or not: the ball that would hit
// within the step is not touching now.
TEST_F(PathIntersect, ZeroStepIsThePlainIntersect) {
  BallModel a(0.5, 0.0, 0.0, 0.0), b(0.5, 10.005, 0.0, 0.0), c(0.5, 0.9, 0.0, 0.0);
  a.linearVelocity[0] = 1000.0;
  bind(a, b);
  EXPECT_EQ(QelcPathIntersect(&pair, &result, 0.0), 1);
  EXPECT_EQ(result.intersectReturn, 0);
  EXPECT_EQ(result.contactCount, 0);
  EXPECT_TRUE(gProbes.empty());
  ASSERT_EQ(gCalls.size(), 1u);

  bind(a, c);
  gCalls.clear();
  EXPECT_EQ(QelcGenericPathIntersectFn(&pair, &result, 0.0, 0.0), 1);
  EXPECT_EQ(result.hitTime, 0.0);
  ASSERT_EQ(result.contactCount, 1);
  EXPECT_NEAR(contacts[0].separation, -0.1, 1e-15);
  EXPECT_EQ(contacts[0].modelA, a.model);
  EXPECT_EQ(gCalls.size(), 1u);
}

// Sub-step counts by hand, with f = 0.25 so that every ratio is exact. Half extents 0.5 unless
// said otherwise; motion along x.
TEST_F(PathIntersect, SubStepCountFollowsRelativeMotionOverSize) {
  struct Case {
    const char* what;
    bool flagA, flagB;
    double vA, vB, accelA, wzA, wzB, radiusB;
    double dt;
    int steps;
  };
  const Case cases[] = {
      // m·dt / (f·s) with s = 0.25 when both are flagged, else the flagged model's 0.5.
      {"both flagged", true, true, 16.0, 0.0, 0.0, 0.0, 0.0, 0.5, 0.125, 32},
      {"only A flagged", true, false, 16.0, 0.0, 0.0, 0.0, 0.0, 0.5, 0.125, 16},
      {"only B flagged", false, true, 16.0, 0.0, 0.0, 0.0, 0.0, 0.5, 0.125, 16},
      {"relative speed", true, true, 16.0, 8.0, 0.0, 0.0, 0.0, 0.5, 0.125, 16},
      {"truncated", true, true, 16.3, 0.0, 0.0, 0.0, 0.0, 0.5, 0.125, 32},
      {"below one sub-step", true, true, 0.25, 0.0, 0.0, 0.0, 0.0, 0.5, 0.125, 1},
      // Linear motion at mid-step: a·dt/2 = 16·0.5/2 = 4, then 4·0.5 / 0.125 = 16.
      {"acceleration", true, false, 0.0, 0.0, 16.0, 0.0, 0.0, 0.5, 0.5, 16},
      // |w × e| = (4·0.5, 4·0.5, 0) for a turn of 4 rad/s about z: 2·0.5 / 0.125 = 8.
      {"turning flagged A", true, false, 0.0, 0.0, 0.0, 4.0, 0.0, 0.5, 0.5, 8},
      // The turn of an unflagged model does not count.
      {"turning unflagged B", true, false, 0.0, 0.0, 0.0, 0.0, 4.0, 0.5, 0.5, 1},
      {"turning flagged B", false, true, 0.0, 0.0, 0.0, 0.0, 4.0, 0.5, 0.5, 8},
      // A point has no size: the largest int, so that the cap applies.
      {"zero size", true, true, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.125, INT_MAX},
      {"at rest", true, true, 0.0, 0.0, 0.0, 0.0, 0.0, 0.5, 0.125, 1},
      {"zero step", true, true, 16.0, 0.0, 0.0, 0.0, 0.0, 0.5, 0.0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    BallModel a(0.5, 0.0, 0.0, 0.0), b(k.radiusB, 3.0, 0.0, 0.0);
    a.model->pathFlag = k.flagA;
    b.model->pathFlag = k.flagB;
    a.linearVelocity[0] = k.vA;
    b.linearVelocity[0] = k.vB;
    a.linearAcceleration[0] = k.accelA;
    a.angularVelocity[2] = k.wzA;
    b.angularVelocity[2] = k.wzB;
    EXPECT_EQ(QelcGetPathIntersectSubStep(a.model, b.model, k.dt, 0.25), k.steps);
  }
}

TEST_F(PathIntersect, SubStepCountRefusesWhatHasNoMeaning) {
  BallModel a(0.5, 0.0, 0.0, 0.0), b(0.5, 3.0, 0.0, 0.0);
  a.linearVelocity[0] = 100.0;
  struct Case {
    const QelcModel* a;
    const QelcModel* b;
    double dt, f;
    const char* message;
  };
  const Case cases[] = {
      {nullptr, b.model, 0.1, 0.05, "QelcGetPathIntersectSubStep: Model A is null.\n"},
      {a.model, nullptr, 0.1, 0.05, "QelcGetPathIntersectSubStep: Model B is null.\n"},
      {a.model, b.model, -0.1, 0.05, "QelcGetPathIntersectSubStep: The time step -0.1 must be finite and not negative.\n"},
      {a.model, b.model, NAN, 0.05, "QelcGetPathIntersectSubStep: The time step nan must be finite and not negative.\n"},
      {a.model, b.model, INFINITY, 0.05,
       "QelcGetPathIntersectSubStep: The time step inf must be finite and not negative.\n"},
      {a.model, b.model, 0.1, 0.0, "QelcGetPathIntersectSubStep: The penetration factor 0 must be positive and finite.\n"},
      {a.model, b.model, 0.1, -0.5,
       "QelcGetPathIntersectSubStep: The penetration factor -0.5 must be positive and finite.\n"},
      {a.model, b.model, 0.1, NAN,
       "QelcGetPathIntersectSubStep: The penetration factor nan must be positive and finite.\n"},
  };
  for (const Case& k : cases) {
    ZyTest::LogCapture log;
    EXPECT_EQ(QelcGetPathIntersectSubStep(k.a, k.b, k.dt, k.f), 1) << k.message;
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug)) << k.message;
    EXPECT_EQ(log.size(), 1u) << k.message;
  }
}

// Defaults and 100 sub-steps (speed 125 over 0.01 s, 0.0125 per sub-step): stride 10. The probe
// sequences, read from where A's box was computed: a touch inside a stride, no touch, a touch
// after the shortened last stride, and a walk from half the step.
TEST_F(PathIntersect, StridesRefineOneStrideBackAndEndOnTheLastSubStep) {
  struct Case {
    const char* what;
    double gap;        // between the two surfaces at the start
    double startTime;  // share of dt
    std::vector<int> probes;
    int hit;           // -1: none
  };
  const Case cases[] = {
      // First touch at 35 (0.43125 / 0.0125 = 34.5): found at 40, refined from 31.
      {"touch at 35", 0.43125, 0.0, [] {
         std::vector<int> p = range(10, 40, 10);
         for (int i = 31; i <= 35; ++i) p.push_back(i);
         return p;
       }(), 35},
      // Never touching: the last probe is shortened to land on 99, never on 100 (t = dt).
      {"no touch", 5.0, 0.0, [] {
         std::vector<int> p = range(10, 90, 10);
         p.push_back(99);
         return p;
       }(), -1},
      // First touch at 95: the shortened stride of 9 finds it at 99 and refines from 91.
      {"touch at 95", 0.0125 * 94.5, 0.0, [] {
         std::vector<int> p = range(10, 90, 10);
         p.push_back(99);
         for (int i = 91; i <= 95; ++i) p.push_back(i);
         return p;
       }(), 95},
      // Half the step: the walk begins at index 50.
      {"from half the step", 0.0125 * 54.5, 0.5, {50, 60, 51, 52, 53, 54, 55}, 55},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    gProbes.clear();
    gCalls.clear();
    BallModel a(0.5, 0.0, 0.0, 0.0), b(0.5, 1.0 + k.gap, 0.0, 0.0);
    a.linearVelocity[0] = 125.0;
    bind(a, b);
    ASSERT_EQ(QelcGetPathIntersectSubStep(a.model, b.model, 0.01, 0.05), 100);
    const int touching = QelcGenericPathIntersectFn(&pair, &result, 0.01, k.startTime * 0.01);
    EXPECT_EQ(probedIndices(a, 0.0125), k.probes);
    if (k.hit < 0) {
      EXPECT_EQ(touching, 0);
      EXPECT_EQ(result.contactCount, 0);
      EXPECT_EQ(result.hitTime, 0.0);
    } else {
      EXPECT_EQ(touching, 1);
      EXPECT_EQ(result.contactCount, 1);
      EXPECT_NEAR(result.hitTime, k.hit * 1e-4, 1e-15);
    }
  }
}

// Touching at the start: the coarse probe at index 0 switches to refining, which probes index 0
// again with the full request; the hit time is 0 and the models never moved.
TEST_F(PathIntersect, TouchAtTheFirstProbeIsRefinedThere) {
  BallModel a(0.5, 0.0, 0.0, 0.0), b(0.5, 0.95, 0.0, 0.0);
  a.linearVelocity[0] = 125.0;
  bind(a, b);
  QelcRequest* request = pair.request;
  EXPECT_EQ(QelcPathIntersect(&pair, &result, 0.01), 1);
  EXPECT_EQ(result.intersectReturn, 1);
  EXPECT_EQ(result.hitTime, 0.0);
  ASSERT_EQ(result.contactCount, 1);
  EXPECT_NEAR(contacts[0].separation, -0.05, 1e-15);
  EXPECT_TRUE(gProbes.empty());
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_NE(gCalls[0].request, request);
  EXPECT_EQ(gCalls[1].request, request);
  EXPECT_EQ(gCalls[1].xA, 0.0);
}

// Two sub-steps walk one by one; a zero-size model drives the count to the cap.
TEST_F(PathIntersect, FewSubStepsWalkSingly_AndTheCapBoundsTheCount) {
  {
    BallModel a(0.5, 0.0, 0.0, 0.0), b(0.5, 5.0, 0.0, 0.0);
    a.linearVelocity[0] = 2.5;  // 0.025 over 0.01 s against 0.0125: 2 sub-steps
    bind(a, b);
    ASSERT_EQ(QelcGetPathIntersectSubStep(a.model, b.model, 0.01, 0.05), 2);
    QelcGenericPathIntersectFn(&pair, &result, 0.01, 0.0);
    EXPECT_EQ(probedIndices(a, 0.0125), std::vector<int>{1});
  }
  gProbes.clear();
  RestoreWalkSettings restore;
  {
    ZyTest::LogCapture log;
    QelcSetFastMovingMaxIterations(0);
    EXPECT_TRUE(log.contains("QelcSetFastMovingMaxIterations: The sub-step cap 0 is below 1.\n", Zy::kLogDebug));
  }
  EXPECT_EQ(QelcGetFastMovingMaxIterations(), 10000);
  QelcSetFastMovingMaxIterations(50);
  // The point goes first: the pair puts the smaller bounding radius first.
  BallModel point(0.0, 5.0, 0.0, 0.0), a(0.5, 0.0, 0.0, 0.0);
  a.linearVelocity[0] = 100.0;
  bind(point, a);
  ASSERT_EQ(QelcGetPathIntersectSubStep(point.model, a.model, 0.01, 0.05), INT_MAX);
  EXPECT_EQ(QelcGenericPathIntersectFn(&pair, &result, 0.01, 0.0), 0);
  // 50 sub-steps of 0.02: strides of 10, the last one shortened to land on 49.
  EXPECT_EQ(probedIndices(a, 0.02), (std::vector<int>{10, 20, 30, 40, 49}));
}

// The process-wide settings refuse what has no meaning and keep their value.
TEST_F(PathIntersect, WalkSettingsRefuseWhatHasNoMeaning) {
  RestoreWalkSettings restore;
  EXPECT_EQ(QelcGetFastMovingMaxIterations(), 10000);
  EXPECT_EQ(QelcGetSubSteppingPenetrationFactor(), 0.5);
  QelcSetFastMovingMaxIterations(77);
  QelcSetSubSteppingPenetrationFactor(0.25);
  struct Case {
    void (*set)();
    const char* message;
  };
  const Case cases[] = {
      {[] { QelcSetFastMovingMaxIterations(0); }, "QelcSetFastMovingMaxIterations: The sub-step cap 0 is below 1.\n"},
      {[] { QelcSetFastMovingMaxIterations(-5); }, "QelcSetFastMovingMaxIterations: The sub-step cap -5 is below 1.\n"},
      {[] { QelcSetSubSteppingPenetrationFactor(0.0); },
       "QelcSetSubSteppingPenetrationFactor: The factor 0 must be positive and finite.\n"},
      {[] { QelcSetSubSteppingPenetrationFactor(-0.5); },
       "QelcSetSubSteppingPenetrationFactor: The factor -0.5 must be positive and finite.\n"},
      {[] { QelcSetSubSteppingPenetrationFactor(NAN); },
       "QelcSetSubSteppingPenetrationFactor: The factor nan must be positive and finite.\n"},
      {[] { QelcSetSubSteppingPenetrationFactor(INFINITY); },
       "QelcSetSubSteppingPenetrationFactor: The factor inf must be positive and finite.\n"},
  };
  for (const Case& k : cases) {
    ZyTest::LogCapture log;
    k.set();
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug)) << k.message;
    EXPECT_EQ(log.size(), 1u) << k.message;
    EXPECT_EQ(QelcGetFastMovingMaxIterations(), 77) << k.message;
    EXPECT_EQ(QelcGetSubSteppingPenetrationFactor(), 0.25) << k.message;
  }
}

// The stride is the factor's share of 1 / f: 0.2 of 20 strides 4 sub-steps. The touch at 35 is
// found at 36 and refined from 33.
TEST_F(PathIntersect, SubSteppingFactorSetsTheStride) {
  RestoreWalkSettings restore;
  QelcSetSubSteppingPenetrationFactor(0.2);
  BallModel a(0.5, 0.0, 0.0, 0.0), b(0.5, 1.0 + 0.43125, 0.0, 0.0);
  a.linearVelocity[0] = 125.0;
  bind(a, b);
  EXPECT_EQ(QelcGenericPathIntersectFn(&pair, &result, 0.01, 0.0), 1);
  std::vector<int> expected = range(4, 36, 4);
  for (int i = 33; i <= 35; ++i) expected.push_back(i);
  EXPECT_EQ(probedIndices(a, 0.0125), expected);
  EXPECT_NEAR(result.hitTime, 35e-4, 1e-15);
}

// A composite model refits its box under its own transform afterwards (so that its children's
// boxes describe the pose again); the other model gets its saved box back. Contacts keep the
// model fields the composite's functions wrote.
TEST_F(PathIntersect, CompositePairsRefitTheCompositeAndDoNotStamp) {
  BallModel a(0.5, 0.0, 0.0, 0.0, kQelcGeometryComposite), b(0.5, 1.0 + 0.43125, 0.0, 0.0);
  a.linearVelocity[0] = 125.0;
  a.model->pathFlag = true;
  b.model->pathFlag = true;
  QelcModelPairReset(&pair, a.model, b.model);
  QelcHelloWithRequest(&pair, nullptr);
  ASSERT_EQ(pair.modelA, a.model);
  gProbes.clear();
  // Boxes as the broad phase may have left them: swept, or stale.
  a.model->box[3] = 7.0;
  const double sweptB[6] = {0.93125, 2.5, -0.5, 0.5, -0.5, 0.5};
  std::memcpy(b.model->box, sweptB, sizeof sweptB);

  EXPECT_EQ(QelcPathIntersect(&pair, &result, 0.01), 1);
  ASSERT_EQ(result.contactCount, 1);
  EXPECT_NEAR(result.hitTime, 35e-4, 1e-15);
  EXPECT_EQ(contacts[0].modelA, nullptr);
  EXPECT_EQ(contacts[0].modelB, nullptr);
  const double boxA[6] = {-0.5, 0.5, -0.5, 0.5, -0.5, 0.5};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(a.model->box[k], boxA[k]) << k;
    EXPECT_EQ(b.model->box[k], sweptB[k]) << k;
  }
  // The last box computation of A is the refit at its own pose.
  ASSERT_FALSE(gProbes.empty());
  EXPECT_EQ(gProbes.back().geometry, &a.ball.header);
  EXPECT_EQ(gProbes.back().x, 0.0);
}

// With threaded data the walk moves copies: the real models keep their transforms and boxes
// throughout, each gets a mutex, and the contacts name the real models.
TEST_F(PathIntersect, ThreadedWalkMovesCopiesAndNamesTheRealModels) {
  BallModel a(0.5, 0.0, 0.0, 0.0), b(0.5, 10.005, 0.0, 0.0);
  a.linearVelocity[0] = 1000.0;
  a.model->responseIDs.push_back(3);
  bind(a, b);
  ZyPlatform::Mutex guard;
  QelcIntersectThreadedData threaded{};
  threaded.guardMutex = &guard;
  result.threadedData = &threaded;
  gWatchedReal = a.model;
  gWatchedTransform = a.model->transform;
  std::memcpy(gWatchedBox, a.model->box, sizeof gWatchedBox);

  EXPECT_EQ(QelcPathIntersect(&pair, &result, 0.01), 1);
  EXPECT_NEAR(result.hitTime, 0.0090125, 1e-12);
  ASSERT_EQ(result.contactCount, 1);
  EXPECT_EQ(contacts[0].modelA, a.model);
  EXPECT_EQ(contacts[0].modelB, b.model);
  EXPECT_EQ(pair.modelA, a.model);
  EXPECT_EQ(pair.modelB, b.model);
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_NE(gCalls[0].modelA, a.model);  // a copy
  EXPECT_TRUE(gWatchedStayed);
  EXPECT_EQ(std::memcmp(a.model->box, gWatchedBox, sizeof gWatchedBox), 0);
  EXPECT_EQ(a.model->responseIDs.size(), 1u);
  // Both models have mutexes now, and nothing is left locked.
  ASSERT_NE(a.model->mutex, nullptr);
  ASSERT_NE(b.model->mutex, nullptr);
  EXPECT_TRUE(a.model->mutex->try_lock());
  a.model->mutex->unlock();
  EXPECT_TRUE(b.model->mutex->try_lock());
  b.model->mutex->unlock();
  EXPECT_TRUE(guard.try_lock());
  guard.unlock();

  // Without a path flag nothing is copied, but the mutexes are still taken and given back.
  a.model->pathFlag = b.model->pathFlag = false;
  gCalls.clear();
  EXPECT_EQ(QelcGenericPathIntersectFn(&pair, &result, 0.01, 0.0), 0);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].modelA, a.model);
  EXPECT_TRUE(a.model->mutex->try_lock());
  a.model->mutex->unlock();
}

// The copies own their response-id lists: a list grown past its inline room is copied into a
// buffer of the copy's own, which the copy frees (a shared buffer would be freed twice).
TEST_F(PathIntersect, ThreadedWalkCopiesLongResponseIDListsDeeply) {
  BallModel a(0.5, 0.0, 0.0, 0.0), b(0.5, 10.005, 0.0, 0.0);
  a.linearVelocity[0] = 1000.0;
  std::vector<int> ids;
  for (int i = 0; i < 12; ++i) ids.push_back(100 + i);
  for (int id : ids) a.model->responseIDs.push_back(id);
  bind(a, b);
  ZyPlatform::Mutex guard;
  QelcIntersectThreadedData threaded{};
  threaded.guardMutex = &guard;
  result.threadedData = &threaded;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    gCalls.clear();
    EXPECT_EQ(QelcPathIntersect(&pair, &result, 0.01), 1);
    ASSERT_EQ(gCalls.size(), 2u);
    for (const Call& c : gCalls) {
      EXPECT_NE(c.modelA, a.model);
      EXPECT_NE(c.responseIDData, a.model->responseIDs.data());
      EXPECT_EQ(c.responseIDs, ids);
    }
  }
  EXPECT_EQ(std::vector<int>(a.model->responseIDs.data(), a.model->responseIDs.data() + a.model->responseIDs.size()),
            ids);
}

// Threaded data without its guard mutex cannot serialise making the model mutexes: refused
// before anything is touched.
TEST_F(PathIntersect, ThreadedDataWithoutGuardIsRefused) {
  BallModel a(0.5, 0.0, 0.0, 0.0), b(0.5, 0.9, 0.0, 0.0);
  bind(a, b);
  QelcIntersectThreadedData threaded{};
  result.threadedData = &threaded;
  result.contactCount = 3;
  ZyTest::LogCapture log;
  EXPECT_EQ(QelcGenericPathIntersectFn(&pair, &result, 0.01, 0.0), 0);
  EXPECT_TRUE(log.contains("QelcGenericPathIntersectFn: The threaded data has no guard mutex.\n", Zy::kLogDebug));
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(result.contactCount, 3);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(a.model->mutex, nullptr);
  EXPECT_EQ(b.model->mutex, nullptr);
}

// A model mutex that cannot be had ends the walk before it starts: no contact, nothing locked.
TEST_F(PathIntersect, ThreadedWalkWithoutModelMutexesFindsNothing) {
  BallModel a(0.5, 0.0, 0.0, 0.0), b(0.5, 0.9, 0.0, 0.0);
  bind(a, b);
  ZyPlatform::Mutex guard;
  QelcIntersectThreadedData threaded{};
  threaded.guardMutex = &guard;
  result.threadedData = &threaded;
  ZyTest::LogCapture log;
  {
    ZyTest::CountingMemoryAPI memory;
    memory.failAfter = 0;
    EXPECT_EQ(QelcGenericPathIntersectFn(&pair, &result, 0.01, 0.0), 0);
  }
  bool errorLogged = false;
  for (const ZyTest::LogEntry& e : log.entries()) errorLogged |= e.level == Zy::kLogError;
  EXPECT_TRUE(errorLogged);
  EXPECT_EQ(result.contactCount, 0);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_TRUE(guard.try_lock());
  guard.unlock();
  if (a.model->mutex) {
    EXPECT_TRUE(a.model->mutex->try_lock());
    a.model->mutex->unlock();
  }
}

// Two threads walk pairs that share the resting ball B, one closing from each side. Each walk
// holds both of its models' mutexes, taken in address order, so the two never wait on each other
// in opposite order; every walk finds the same hit, and the shared model never moves.
TEST_F(PathIntersect, ThreadedWalksOfPairsSharingAModelAgree) {
  BallModel a(0.5, 0.0, 0.0, 0.0), b(0.5, 10.005, 0.0, 0.0), c(0.5, 20.01, 0.0, 0.0);
  a.model->pathFlag = b.model->pathFlag = c.model->pathFlag = true;
  a.linearVelocity[0] = 1000.0;
  c.linearVelocity[0] = -1000.0;
  QelcModelPair pairs[2];
  QelcModelPairReset(&pairs[0], a.model, b.model);
  QelcModelPairReset(&pairs[1], c.model, b.model);
  for (QelcModelPair& p : pairs) QelcHelloWithRequest(&p, nullptr);
  const std::array<std::vector<Walk>, 2> walks = walkOnTwoThreads(pairs, 50);
  for (int t = 0; t < 2; ++t) {
    ASSERT_EQ(walks[t].size(), 50u);
    for (const Walk& w : walks[t]) {
      EXPECT_EQ(w.touching, 1);
      EXPECT_NEAR(w.hitTime, 0.0090125, 1e-12);
    }
  }
  EXPECT_EQ(b.transform[12], 10.005);
}

// Two threads walk the pairs (a, b) and (b, a) over and over: each takes the same two mutexes,
// named in opposite order. Taken by address they are always taken in one order, so neither
// thread waits for the other while holding what the other needs (a deadlock would hang the test
// until its time limit). Both find the hit at the same time, with normals of opposite sign.
TEST_F(PathIntersect, ThreadedWalksOfOppositeOrderPairsDoNotDeadlock) {
  BallModel a(0.5, 0.0, 0.0, 0.0), b(0.5, 10.005, 0.0, 0.0);
  a.model->pathFlag = b.model->pathFlag = true;
  a.linearVelocity[0] = 1000.0;
  QelcModelPair pairs[2];
  QelcModelPairReset(&pairs[0], a.model, b.model);
  QelcModelPairReset(&pairs[1], b.model, a.model);
  for (QelcModelPair& p : pairs) QelcHelloWithRequest(&p, nullptr);
  ASSERT_EQ(pairs[0].modelA, a.model);
  ASSERT_EQ(pairs[1].modelA, b.model);  // equal radii: kept as given
  const std::array<std::vector<Walk>, 2> walks = walkOnTwoThreads(pairs, 200);
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(walks[t].size(), 200u);
    for (const Walk& w : walks[t]) {
      EXPECT_EQ(w.touching, 1);
      EXPECT_NEAR(w.hitTime, 0.0090125, 1e-12);
      EXPECT_NEAR(w.normalX, t == 0 ? -1.0 : 1.0, 1e-15);
    }
  }
  EXPECT_EQ(a.transform[12], 0.0);
  EXPECT_EQ(b.transform[12], 10.005);
  EXPECT_TRUE(a.model->mutex->try_lock());
  a.model->mutex->unlock();
  EXPECT_TRUE(b.model->mutex->try_lock());
  b.model->mutex->unlock();
}

TEST_F(PathIntersect, SafeTimeStartsTheWalkOrRulesTheContactOut) {
  BallModel a(0.5, 0.0, 0.0, 0.0), b(0.5, 1.0 + 0.0125 * 54.5, 0.0, 0.0);
  a.linearVelocity[0] = 125.0;
  bind(a, b);
  result.contactCount = 3;
  gSafeTimeAnswer = 0;
  EXPECT_EQ(QelcGenericPathIntersectWithSafeTime(&pair, &result, 0.01), 0);
  EXPECT_EQ(result.contactCount, 0);
  EXPECT_TRUE(gProbes.empty());
  EXPECT_TRUE(gCalls.empty());

  gSafeTimeAnswer = 1;
  gSafeTimeBound = 0.005;
  EXPECT_EQ(QelcGenericPathIntersectWithSafeTime(&pair, &result, 0.01), 1);
  EXPECT_EQ(probedIndices(a, 0.0125), (std::vector<int>{50, 60, 51, 52, 53, 54, 55}));
  EXPECT_NEAR(result.hitTime, 55e-4, 1e-15);
}

// A time step without meaning is refused before the pair's safe-time function sees it; the
// result keeps what it held.
TEST_F(PathIntersect, SafeTimeVariantRefusesABadStepBeforeAskingThePair) {
  BallModel a(0.5, 0.0, 0.0, 0.0), b(0.5, 3.0, 0.0, 0.0);
  bind(a, b);
  struct Case {
    double dt;
    const char* message;
  };
  const Case cases[] = {
      {NAN, "QelcGenericPathIntersectWithSafeTime: The time step nan must be finite and not negative.\n"},
      {INFINITY, "QelcGenericPathIntersectWithSafeTime: The time step inf must be finite and not negative.\n"},
      {-INFINITY, "QelcGenericPathIntersectWithSafeTime: The time step -inf must be finite and not negative.\n"},
      {-0.01, "QelcGenericPathIntersectWithSafeTime: The time step -0.01 must be finite and not negative.\n"},
  };
  for (const Case& k : cases) {
    result.contactCount = 3;
    ZyTest::LogCapture log;
    EXPECT_EQ(QelcGenericPathIntersectWithSafeTime(&pair, &result, k.dt), 0) << k.message;
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug)) << k.message;
    EXPECT_EQ(log.size(), 1u) << k.message;
    EXPECT_EQ(result.contactCount, 3) << k.message;
  }
  EXPECT_EQ(gSafeTimeCalls, 0);
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(PathIntersect, WalkRefusesWhatHasNoMeaning) {
  BallModel a(0.5, 0.0, 0.0, 0.0), b(0.5, 3.0, 0.0, 0.0);
  bind(a, b);
  struct Case {
    QelcModelPair* pair;
    QelcIntersectResult* result;
    double dt, start;
    const char* message;
  };
  const Case cases[] = {
      {nullptr, &result, 0.01, 0.0, "QelcGenericPathIntersectFn: Pair is null.\n"},
      {&pair, nullptr, 0.01, 0.0, "QelcGenericPathIntersectFn: Result is null.\n"},
      {&pair, &result, -0.01, 0.0, "QelcGenericPathIntersectFn: The time step -0.01 must be finite and not negative.\n"},
      {&pair, &result, NAN, 0.0, "QelcGenericPathIntersectFn: The time step nan must be finite and not negative.\n"},
      {&pair, &result, 0.01, INFINITY, "QelcGenericPathIntersectFn: The start time inf is not finite.\n"},
  };
  for (const Case& k : cases) {
    ZyTest::LogCapture log;
    EXPECT_EQ(QelcGenericPathIntersectFn(k.pair, k.result, k.dt, k.start), 0) << k.message;
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug)) << k.message;
    EXPECT_EQ(log.size(), 1u) << k.message;
  }
  EXPECT_TRUE(gCalls.empty());
}
