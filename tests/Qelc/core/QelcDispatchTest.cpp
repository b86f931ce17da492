// Pair dispatch through the interaction table: the swap rule at hello (by registration order, by
// bounding radius for one type, never for composites, with selectors), the hello callback, goodbye,
// intersect with its stamping of the models, path intersect, intersect at a time, safe time,
// nearness, distances, and the batches over a pair container.
#include "QelcInteractions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <thread>
#include <vector>

#include "QelcContact.h"
#include "QelcCore.h"
#include "QelcModelPair.h"
#include "QelcModelPairContainer.h"
#include "support/LogCapture.h"
#include "support/QelcTestGeometry.h"

using QelcTest::BallModel;

namespace {

constexpr int kSphere = kQelcGeometrySphere;
constexpr int kBox = kQelcGeometryBox;  // ball-shaped here: only the id matters
constexpr int kComposite = kQelcGeometryComposite;

class QelcDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
    QelcTest::registerBallType(kSphere, "Sphere");
    QelcTest::registerBallType(kBox, "Box");
    QelcTest::registerBallType(kComposite, "Composite");
    QelcTest::ballIntersectCalls = 0;
  }
  void TearDown() override { QelcTerm(); }
};

// What the functions saw, for the tests to compare.
struct Seen {
  QelcModel* helloA = nullptr;
  QelcModel* callbackA = nullptr;
  void* callbackData = nullptr;
  void** callbackDataAddress = nullptr;
  int intersectCalls = 0;
  int pathCalls = 0;
  double pathDt = 0.0;
  int safeTimeCalls = 0;
  int distanceCalls = 0;
  int approximateCalls = 0;
  QelcModel* distanceA = nullptr;
};
Seen gSeen;

void recordHello(QelcModelPair* pair) { gSeen.helloA = pair->modelA; }
void recordCallback(QelcModelPair* pair, void* data, void** address) {
  gSeen.callbackA = pair->modelA;
  gSeen.callbackData = data;
  gSeen.callbackDataAddress = address;
}
int goodbyeSeven(QelcModelPair*) { return 7; }
// Writes three contacts with unset models.
int threeContacts(QelcModelPair*, QelcIntersectResult* result) {
  ++gSeen.intersectCalls;
  for (int i = 0; i < 3; ++i) QelcContactInit(&result->contacts[i]);
  result->contactCount = 3;
  result->groupCount = 1;
  return 5;
}
int otherIntersect(QelcModelPair*, QelcIntersectResult*) { return 9; }
int recordPath(QelcModelPair*, QelcIntersectResult* result, double dt) {
  ++gSeen.pathCalls;
  gSeen.pathDt = dt;
  result->contactCount = 0;
  return 4;
}
int safeTimeHalf(QelcModelPair*, double dt, QelcSafeTimeResult* r) {
  ++gSeen.safeTimeCalls;
  r->time = dt / 2;
  return 1;
}
bool usesThreads(QelcModelPair*) { return true; }
void exactDistance(QelcModelPair* pair, QelcDistanceResult* r) {
  ++gSeen.distanceCalls;
  gSeen.distanceA = pair->modelA;
  r->distance = 1.5;
}
void approximateDistance(QelcModelPair* pair, QelcDistanceRequest* request, QelcDistanceResult* r) {
  ++gSeen.approximateCalls;
  gSeen.distanceA = pair->modelA;
  r->distanceUpperBound = request->maxDistance;
}

QelcInteractions gSelected;
QelcInteractions* selectOther(QelcModelPair*) { return &gSelected; }

QelcInteractions fullSet() {
  QelcInteractions f;
  QelcInteractionsInit(&f);
  f.hello = recordHello;
  f.goodbye = goodbyeSeven;
  f.intersect = threeContacts;
  f.pathIntersect = recordPath;
  f.safeTime = safeTimeHalf;
  f.usesMultithreading = usesThreads;
  return f;
}

// A result over a buffer of its own.
struct Result {
  QelcContact buffer[16];
  QelcIntersectResult r;
  Result() {
    r.contacts = buffer;
    r.capacity = 16;
  }
};

}  // namespace

// ---- Hello ----

TEST_F(QelcDispatchTest, HelloSwapsAPairInTheMirroredOrderAfterTheCallbackSawItAsGiven) {
  gSeen = {};
  QelcInteractions f = fullSet();
  QelcInteractionTableSetElement(kBox, kSphere, &f, nullptr);  // written for A box, B sphere
  QelcSetHelloCallback(recordCallback, &gSeen);
  BallModel sphere(1.0, 0, 0, 0, kSphere), box(1.0, 1, 0, 0, kBox);
  QelcModelPair pair;
  QelcModelPairReset(&pair, sphere.model, box.model);
  pair.flags = kQelcPairGoodbyeDone | kQelcPairWasIntersecting;
  QelcHello(&pair);
  EXPECT_EQ(gSeen.callbackA, sphere.model);  // the broad phase's order
  EXPECT_EQ(gSeen.callbackData, &gSeen);
  EXPECT_EQ(gSeen.callbackDataAddress, &gQelcHelloCallbackFnData);
  EXPECT_EQ(gSeen.helloA, box.model);  // the registered order
  EXPECT_EQ(pair.modelA, box.model);
  EXPECT_EQ(pair.modelB, sphere.model);
  EXPECT_EQ(pair.intersect, threeContacts);
  EXPECT_EQ(pair.pathIntersect, recordPath);
  EXPECT_EQ(pair.safeTime, safeTimeHalf);
  EXPECT_EQ(pair.goodbye, goodbyeSeven);
  EXPECT_EQ(pair.usesMultithreading, usesThreads);
  EXPECT_EQ(pair.flags, kQelcPairWasIntersecting);  // goodbye-done cleared, the rest kept

  // In the registered order nothing is swapped.
  QelcModelPairReset(&pair, box.model, sphere.model);
  QelcHello(&pair);
  EXPECT_EQ(pair.modelA, box.model);
}

TEST_F(QelcDispatchTest, ModelsOfOneTypeSwapOnlyWhenAIsStrictlyLargerAndCompositesNever) {
  QelcInteractions f = fullSet();
  QelcInteractionTableSetElement(kSphere, kSphere, &f, nullptr);
  QelcInteractionTableSetElement(kComposite, kComposite, &f, nullptr);
  struct Case {
    int type;
    double radiusA, radiusB;
    bool swapped;
  };
  const Case cases[] = {
      {kSphere, 2.0, 1.0, true},      {kSphere, 1.0, 2.0, false},     {kSphere, 1.0, 1.0, false},
      {kComposite, 2.0, 1.0, false},  {kComposite, 1.0, 2.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << ": " << c.radiusA << ", " << c.radiusB);
    BallModel a(c.radiusA, 0, 0, 0, c.type), b(c.radiusB, 5, 0, 0, c.type);
    QelcModelPair pair;
    QelcModelPairReset(&pair, a.model, b.model);
    QelcHello(&pair);
    EXPECT_EQ(pair.modelA, c.swapped ? b.model : a.model);
    EXPECT_EQ(pair.intersect, threeContacts);
  }
}

TEST_F(QelcDispatchTest, ASelectorReplacesTheSlotsWhileTheEntrysSwapFlagStillApplies) {
  QelcInteractions f = fullSet();
  QelcInteractionTableSetElement(kBox, kSphere, &f, selectOther);
  QelcInteractionsInit(&gSelected);
  gSelected.intersect = otherIntersect;
  BallModel sphere(1.0, 0, 0, 0, kSphere), box(1.0, 1, 0, 0, kBox);
  QelcModelPair pair;
  QelcModelPairReset(&pair, sphere.model, box.model);
  QelcHello(&pair);
  EXPECT_EQ(pair.modelA, box.model);
  EXPECT_EQ(pair.intersect, otherIntersect);
  EXPECT_EQ(pair.goodbye, nullptr);
  EXPECT_EQ(pair.pathIntersect, nullptr);
}

TEST_F(QelcDispatchTest, HelloWithRequestSetsTheRequestSkipsTheCallbackAndNullTakesTheDefault) {
  gSeen = {};
  QelcInteractions f = fullSet();
  QelcInteractionTableSetElement(kBox, kSphere, &f, nullptr);
  QelcSetHelloCallback(recordCallback, nullptr);
  BallModel sphere(1.0, 0, 0, 0, kSphere), box(1.0, 1, 0, 0, kBox);
  QelcRequest own;
  QelcRequestInit(&own);
  QelcModelPair pair;
  QelcModelPairReset(&pair, sphere.model, box.model);
  QelcHelloWithRequest(&pair, &own);
  EXPECT_EQ(pair.request, &own);
  EXPECT_EQ(gSeen.callbackA, nullptr);
  EXPECT_EQ(pair.modelA, box.model);
  EXPECT_EQ(gSeen.helloA, box.model);
  QelcHelloWithRequest(&pair, nullptr);
  EXPECT_EQ(pair.request, QelcGetDefaultRequestPtr());
}

TEST_F(QelcDispatchTest, GoodbyeSetsItsFlagAndReturnsTheGoodbyeFunctionsResult) {
  QelcModelPair pair;
  QelcModelPairReset(&pair, nullptr, nullptr);
  EXPECT_EQ(QelcGoodbye(&pair), 0);  // without a function: the flag only
  EXPECT_EQ(pair.flags, kQelcPairGoodbyeDone);
  pair.flags = 0;
  pair.goodbye = goodbyeSeven;
  EXPECT_EQ(QelcGoodbye(&pair), 7);
  EXPECT_EQ(pair.flags, kQelcPairGoodbyeDone);
}

TEST_F(QelcDispatchTest, HelloEachAndGoodbyeEachWalkTheirSectionsInIndexOrder) {
  QelcInteractions f = fullSet();
  QelcInteractionTableSetElement(kBox, kSphere, &f, nullptr);
  BallModel sphere(1.0, 0, 0, 0, kSphere), box(1.0, 1, 0, 0, kBox);
  QelcModelPair pairs[4];
  for (QelcModelPair& p : pairs) QelcModelPairReset(&p, sphere.model, box.model);
  QelcModelPair* slots[8];
  QelcModelPairContainer c;
  QelcModelPairContainerInit(&c, slots, 8);
  slots[0] = &pairs[0];  // goodbye [0, 1)
  c.goodbyeCount = 1;
  slots[2] = &pairs[1];  // hello [2, 4)
  slots[3] = &pairs[2];
  c.helloStart = 2;
  slots[4] = &pairs[3];  // staying [4, 5)
  c.stayingEnd = 5;
  QelcHelloEach(&c);
  QelcGoodbyeEach(&c);
  EXPECT_EQ(pairs[0].flags, kQelcPairGoodbyeDone);
  EXPECT_EQ(pairs[1].modelA, box.model);
  EXPECT_EQ(pairs[2].modelA, box.model);
  EXPECT_EQ(pairs[3].modelA, sphere.model);  // staying pairs are not greeted again
  EXPECT_EQ(pairs[0].modelA, sphere.model);
}

// ---- Intersect ----

TEST_F(QelcDispatchTest, IntersectStampsModelsAAndBInEveryContactUnlessOneIsAComposite) {
  QelcInteractions f = fullSet();
  QelcInteractionTableSetElement(kBox, kSphere, &f, nullptr);
  QelcInteractionTableSetElement(kComposite, kSphere, &f, nullptr);
  QelcInteractionTableSetElement(kSphere, kComposite, &f, nullptr);
  struct Case {
    int typeA, typeB;
    bool stamped;
  };
  for (const Case& c : {Case{kSphere, kBox, true}, Case{kComposite, kSphere, false}, Case{kSphere, kComposite, false}}) {
    SCOPED_TRACE(testing::Message() << c.typeA << ", " << c.typeB);
    BallModel a(1.0, 0, 0, 0, c.typeA), b(1.0, 1, 0, 0, c.typeB);
    QelcModelPair pair;
    QelcModelPairReset(&pair, a.model, b.model);
    QelcHello(&pair);
    Result res;
    res.r.hitTime = 3.0;
    EXPECT_EQ(QelcIntersect(&pair, &res.r), 1);
    EXPECT_EQ(res.r.pair, &pair);
    EXPECT_EQ(res.r.hitTime, 0.0);
    EXPECT_EQ(res.r.intersectReturn, 5);
    ASSERT_EQ(res.r.contactCount, 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(res.buffer[i].modelA, c.stamped ? pair.modelA : nullptr);
      EXPECT_EQ(res.buffer[i].modelB, c.stamped ? pair.modelB : nullptr);
    }
    if (c.stamped) {
      EXPECT_EQ(res.buffer[0].modelA, b.model);  // swapped at hello: the box is A
    }
  }
}

TEST_F(QelcDispatchTest, APairWithoutIntersectFunctionReportsNothing) {
  BallModel a(1.0, 0, 0, 0), b(1.0, 1, 0, 0);
  QelcModelPair pair;
  QelcModelPairReset(&pair, a.model, b.model);
  QelcHello(&pair);  // nobody registered (sphere, sphere)
  Result res;
  res.r.contactCount = 4;
  res.r.groupCount = 2;
  res.r.intersectReturn = 1;
  EXPECT_EQ(QelcIntersect(&pair, &res.r), 0);
  EXPECT_EQ(res.r.contactCount, 0);
  EXPECT_EQ(res.r.groupCount, 0);
  EXPECT_EQ(res.r.intersectReturn, 0);
  res.r.contactCount = 4;
  EXPECT_EQ(QelcPathIntersect(&pair, &res.r, 0.01), 0);
  EXPECT_EQ(res.r.contactCount, 0);
  EXPECT_EQ(res.r.intersectReturn, 0);
}

TEST_F(QelcDispatchTest, PathIntersectUsesThePathFunctionOnlyForAFlaggedPairAndAPositiveStep) {
  gSeen = {};
  QelcInteractions f = fullSet();
  QelcInteractionTableSetElement(kSphere, kSphere, &f, nullptr);
  BallModel a(1.0, 0, 0, 0), b(1.0, 1, 0, 0);
  QelcModelPair pair;
  QelcModelPairReset(&pair, a.model, b.model);
  QelcHello(&pair);
  Result res;
  // Not flagged: the plain intersect, stamped.
  EXPECT_EQ(QelcPathIntersect(&pair, &res.r, 0.01), 1);
  EXPECT_EQ(gSeen.intersectCalls, 1);
  EXPECT_EQ(res.buffer[0].modelA, pair.modelA);
  // Flagged, dt = 0: still the plain intersect.
  b.model->pathFlag = true;
  EXPECT_EQ(QelcPathIntersect(&pair, &res.r, 0.0), 1);
  EXPECT_EQ(gSeen.intersectCalls, 2);
  EXPECT_EQ(gSeen.pathCalls, 0);
  // Flagged, dt > 0: the path function, its return kept.
  EXPECT_EQ(QelcPathIntersect(&pair, &res.r, 0.01), 1);
  EXPECT_EQ(gSeen.pathCalls, 1);
  EXPECT_EQ(gSeen.pathDt, 0.01);
  EXPECT_EQ(res.r.intersectReturn, 4);
  EXPECT_EQ(res.r.pair, &pair);

  // Flagged, dt < 0: no step forward, so the plain intersect again.
  ZyTest::LogCapture log;
  EXPECT_EQ(QelcPathIntersect(&pair, &res.r, -0.01), 1);
  EXPECT_EQ(log.size(), 0u);
  EXPECT_EQ(gSeen.intersectCalls, 3);
  EXPECT_EQ(gSeen.pathCalls, 1);
  EXPECT_EQ(res.r.intersectReturn, 5);
  EXPECT_EQ(res.buffer[0].modelA, pair.modelA);
  // A step without a value is refused and the result is left alone.
  for (double dt : {NAN, INFINITY, -INFINITY}) {
    SCOPED_TRACE(dt);
    res.r.contactCount = 2;
    log.clear();
    EXPECT_EQ(QelcPathIntersect(&pair, &res.r, dt), 0);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(res.r.contactCount, 2);
  }
  EXPECT_TRUE(log.contains("QelcPathIntersect: The time step -inf is not finite.\n", Zy::kLogDebug));
  EXPECT_EQ(gSeen.intersectCalls, 3);
  EXPECT_EQ(gSeen.pathCalls, 1);
}

// Two flagged balls of radius 1 closing at 100 m/s with a gap of 1.51: the generic walk (no path
// function) finds the touch that a plain intersect at the start misses. Both flagged, the
// sub-steps are 100 * 0.1 / (0.05 * 0.5) = 400 of 0.025 m each; the first touch is sub-step 61.
TEST_F(QelcDispatchTest, PathIntersectWithoutPathFunctionWalksThePairAlongItsMotion) {
  QelcTest::registerBallInteraction(kSphere, kSphere);
  BallModel a(1.0, 0, 0, 0), b(1.0, 3.51, 0, 0);
  a.linearVelocity[0] = 100.0;
  a.model->pathFlag = b.model->pathFlag = true;
  QelcModelPair pair;
  QelcModelPairReset(&pair, a.model, b.model);
  QelcHello(&pair);
  Result res;
  EXPECT_EQ(QelcIntersect(&pair, &res.r), 1);
  EXPECT_EQ(res.r.intersectReturn, 0);
  EXPECT_EQ(QelcPathIntersect(&pair, &res.r, 0.1), 1);
  EXPECT_NE(res.r.intersectReturn, 0);
  EXPECT_NEAR(res.r.hitTime, 61 * 0.1 / 400, 1e-12);
  ASSERT_EQ(res.r.contactCount, 1);
  EXPECT_EQ(res.buffer[0].modelA, a.model);
  EXPECT_EQ(a.transform[12], 0.0);  // put back
}

TEST_F(QelcDispatchTest, IntersectAtMovesBothModelsToTheirPosesAtTAndPutsTheTransformsBack) {
  QelcTest::registerBallInteraction(kSphere, kSphere);
  BallModel a(1.0, 0, 0, 0), b(1.0, 3, 0, 0);
  a.linearVelocity[0] = 2.0;  // touches from t = 0.5
  QelcModelPair pair;
  QelcModelPairReset(&pair, a.model, b.model);
  QelcHello(&pair);
  Result res;
  EXPECT_EQ(QelcIntersectAt(&pair, &res.r, 0.25), 1);
  EXPECT_EQ(res.r.intersectReturn, 0);
  EXPECT_EQ(res.r.hitTime, 0.25);
  EXPECT_EQ(QelcIntersectAt(&pair, &res.r, 0.75), 1);
  EXPECT_EQ(res.r.intersectReturn, 1);
  EXPECT_EQ(res.r.hitTime, 0.75);
  ASSERT_EQ(res.r.contactCount, 1);
  EXPECT_DOUBLE_EQ(res.buffer[0].separation, -0.5);  // centres 1.5 apart
  EXPECT_DOUBLE_EQ(res.buffer[0].position.x, 2.5);   // on A's surface, facing B
  EXPECT_EQ(a.model->transform, a.transform);
  EXPECT_EQ(b.model->transform, b.transform);
  EXPECT_EQ(a.transform[12], 0.0);
}

// ---- Safe time, nearness, distances ----

TEST_F(QelcDispatchTest, SafeTimeRunsOnlyWithAFunctionAndVelocityPointersElseTheBoundIsTheStepOfEitherSign) {
  gSeen = {};
  BallModel a(1.0, 0, 0, 0), b(1.0, 1, 0, 0);
  QelcModelPair pair;
  QelcModelPairReset(&pair, a.model, b.model);
  QelcSafeTimeResult r = {nullptr, 0.0};
  ZyTest::LogCapture log;
  EXPECT_EQ(QelcSafeTime(&pair, &r, 0.2), 0);  // no function
  EXPECT_EQ(r.time, 0.2);
  EXPECT_EQ(QelcSafeTime(&pair, &r, -0.2), 0);  // a negative step is a step like any other
  EXPECT_EQ(r.time, -0.2);
  pair.safeTime = safeTimeHalf;
  EXPECT_EQ(QelcSafeTime(&pair, &r, 0.2), 1);
  EXPECT_EQ(r.time, 0.1);
  EXPECT_EQ(QelcSafeTime(&pair, &r, -0.2), 1);
  EXPECT_EQ(r.time, -0.1);
  EXPECT_EQ(gSeen.safeTimeCalls, 2);
  b.model->angularVelocity = nullptr;
  EXPECT_EQ(QelcSafeTime(&pair, &r, 0.4), 1);  // a function, but B cannot move
  EXPECT_EQ(r.time, 0.4);
  EXPECT_EQ(gSeen.safeTimeCalls, 2);
  EXPECT_EQ(log.size(), 0u);
}

TEST_F(QelcDispatchTest, NearbyWhenTheCurrentBoxesOverlapOnEveryAxisTouchingIncluded) {
  BallModel a(1.0, 0, 0, 0), b(1.0, 2, 0, 0), c(1.0, 2, 2.5, 0);
  QelcModelPair touching, apart;
  QelcModelPairReset(&touching, a.model, b.model);
  QelcModelPairReset(&apart, a.model, c.model);
  EXPECT_TRUE(QelcNearby(&touching));
  EXPECT_FALSE(QelcNearby(&apart));
  c.transform[13] = 2.0;  // the current transform counts, not the cached box
  EXPECT_TRUE(QelcNearby(&apart));
}

// A model without a box (no geometry, or a type without a box function) is near nothing.
TEST_F(QelcDispatchTest, AModelWithoutABoxIsNeverNearby) {
  constexpr int kBoxless = kQelcGeometryCylinder;
  ASSERT_EQ(QelcGeometryRegisterType(kBoxless, "Cylinder", QelcTest::ballDestroy, nullptr, nullptr,
                                     QelcTest::ballGetBSphere, nullptr, nullptr, nullptr),
            kBoxless);
  BallModel ball(1.0, 0, 0, 0), bare(1.0, 0, 0, 0), boxless(1.0, 0, 0, 0, kBoxless);
  QelcModelSetGeometry(bare.model, nullptr);
  for (QelcModel* other : {bare.model, boxless.model}) {
    QelcModelPair pair;
    QelcModelPairReset(&pair, ball.model, other);
    EXPECT_FALSE(QelcNearby(&pair));
    QelcModelPairReset(&pair, other, ball.model);
    EXPECT_FALSE(QelcNearby(&pair));
    QelcModelPairReset(&pair, other, other);
    EXPECT_FALSE(QelcNearby(&pair));
  }
}

TEST_F(QelcDispatchTest, DistanceTakesTheExactFunctionElseTheApproximateElseTheLargestDouble) {
  gSeen = {};
  BallModel sphere(1.0, 0, 0, 0, kSphere), box(1.0, 3, 0, 0, kBox);
  QelcModelPair pair;
  QelcModelPairReset(&pair, sphere.model, box.model);
  QelcDistanceResult r = {nullptr, 0.0, 0.0};
  // Nothing registered.
  EXPECT_EQ(QelcDistance(&pair, &r), 0);
  EXPECT_EQ(r.pair, &pair);
  EXPECT_EQ(r.distance, DBL_MAX);
  EXPECT_EQ(r.distanceUpperBound, DBL_MAX);
  // Only an approximate one, registered for A box: the fallback swaps (and the swap stays).
  QelcInteractionTableRegisterApproximateDistanceFn(kBox, kSphere, approximateDistance);
  QelcInteractionTableGetElementPtr(kSphere, kBox)->swap = 1;
  EXPECT_EQ(QelcDistance(&pair, &r), 1);
  EXPECT_EQ(gSeen.approximateCalls, 1);
  EXPECT_EQ(gSeen.distanceA, box.model);
  EXPECT_EQ(pair.modelA, box.model);
  EXPECT_EQ(r.distanceUpperBound, DBL_MAX);  // the default request's maximum distance
  // An exact one wins.
  QelcInteractionTableRegisterDistanceFn(kBox, kSphere, exactDistance);
  EXPECT_EQ(QelcDistance(&pair, &r), 1);
  EXPECT_EQ(gSeen.distanceCalls, 1);
  EXPECT_EQ(r.distance, 1.5);

  QelcDistanceRequest request = {1, 2, 3};
  QelcDistanceRequestInit(&request);
  EXPECT_EQ(request.acceptDistance, 0.0);
  EXPECT_EQ(request.maxDistance, DBL_MAX);
  EXPECT_EQ(request.relativeTolerance, 0.0);
}

TEST_F(QelcDispatchTest, PointSurfaceDistanceAnswersZeroForOtherTypesAndCallsThePrimitives) {
  BallModel sphere(1.0, 0, 0, 0, kSphere), composite(1.0, 0, 0, 0, kComposite);
  const double p[3] = {2, 0, 0};
  double d = -1.0;
  ZyTest::LogCapture log;
  EXPECT_EQ(QelcPointSurfaceDistance(composite.model, p, &d, nullptr), 0);
  EXPECT_TRUE(log.contains("QelcPointSurfaceDistance: not implemented for this geometry type.\n", Zy::kLogDebug));
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(d, -1.0);
  EXPECT_EQ(QelcPointSurfaceDistance(sphere.model, p, &d, nullptr), 1);
  EXPECT_DOUBLE_EQ(d, 1.0);
}

TEST_F(QelcDispatchTest, TheNullFunctionClearsTheCountsAndNeverTouches) {
  Result res;
  res.r.contactCount = 3;
  res.r.groupCount = 2;
  EXPECT_EQ(QELCNULLFn(nullptr, &res.r), 0);
  EXPECT_EQ(res.r.contactCount, 0);
  EXPECT_EQ(res.r.groupCount, 0);
}

TEST_F(QelcDispatchTest, RefusedArguments) {
  QelcModelPair pair;
  QelcModelPairReset(&pair, nullptr, nullptr);
  Result res;
  ZyTest::LogCapture log;
  EXPECT_EQ(QelcIntersect(nullptr, &res.r), 0);
  EXPECT_TRUE(log.contains("QelcIntersect: Pair is null.\n", Zy::kLogDebug));
  EXPECT_EQ(QelcIntersect(&pair, &res.r), 0);
  EXPECT_TRUE(log.contains("QelcIntersect: Model is null.\n", Zy::kLogDebug));
  QelcHello(&pair);
  EXPECT_TRUE(log.contains("QelcHello: Model is null.\n", Zy::kLogDebug));
  BallModel a(1.0, 0, 0, 0), b(1.0, 1, 0, 0);
  QelcModelPairReset(&pair, a.model, b.model);
  EXPECT_EQ(QelcIntersectAt(&pair, &res.r, NAN), 0);
  EXPECT_TRUE(log.contains("QelcIntersectAt: The time nan is not finite.\n", Zy::kLogDebug));
  QelcSafeTimeResult st = {nullptr, 5.0};
  EXPECT_EQ(QelcSafeTime(&pair, &st, INFINITY), 0);
  EXPECT_TRUE(log.contains("QelcSafeTime: The time step inf is not finite.\n", Zy::kLogDebug));
  EXPECT_EQ(st.time, 5.0);
  EXPECT_EQ(log.size(), 5u);
}

// A second world starting on another thread registers every type and interaction again while
// this one says hello and intersects: the same functions go in, so nothing this thread reads
// changes under it (run under ThreadSanitizer to see the reads are not racing writes).
TEST_F(QelcDispatchTest, AWorldStartingOnAnotherThreadRegistersAgainWhileThisOneDispatches) {
  QelcTest::registerBallInteraction(kSphere, kSphere);
  BallModel a(1.0, 0, 0, 0), b(1.0, 1.5, 0, 0);
  QelcModelPair pair;
  QelcModelPairReset(&pair, a.model, b.model);
  std::atomic<bool> started{false}, done{false};
  std::thread starter([&] {
    started = true;
    for (int i = 0; i < 2000; ++i) {
      QelcTest::registerBallType(kSphere, "Sphere");
      QelcTest::registerBallType(kBox, "Box");
      QelcTest::registerBallInteraction(kSphere, kSphere);
    }
    done = true;
  });
  while (!started.load()) std::this_thread::yield();
  Result res;
  int rounds = 0, touches = 0;
  while (!done.load() || rounds < 100) {
    QelcHello(&pair);
    touches += QelcIntersect(&pair, &res.r) == 1 && res.r.intersectReturn == 1;
    double min[3], max[3];
    QelcModelGetAABB(a.model, min, max);
    touches -= max[0] != 1.0;
    ++rounds;
  }
  starter.join();
  EXPECT_EQ(touches, rounds);
}

namespace {

// Each callback is installed with its own tag as data: a greeting that sees one callback with the
// other's data read the pair half-changed.
int gTagA, gTagB;
std::atomic<int> gMismatchedCallbacks{0};
void callbackA(QelcModelPair*, void* data, void**) { gMismatchedCallbacks += data != &gTagA; }
void callbackB(QelcModelPair*, void* data, void**) { gMismatchedCallbacks += data != &gTagB; }

}  // namespace

// A request table set up on one thread repoints the hello callback while worlds on other threads
// greet their pairs: every greeting calls a callback with that callback's own data (run under
// ThreadSanitizer to see the callback is not read while it is written).
TEST_F(QelcDispatchTest, TheHelloCallbackChangesOnOneThreadWhileOthersGreetWithAConsistentPair) {
  QelcTest::registerBallInteraction(kSphere, kSphere);
  BallModel a(1.0, 0, 0, 0), b(1.0, 1.5, 0, 0);  // only read by the greeters
  gMismatchedCallbacks = 0;
  std::atomic<int> greetings{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> greeters;
  for (int t = 0; t < 3; ++t)
    greeters.emplace_back([&] {
      QelcModelPair pair;
      while (!done.load()) {
        QelcModelPairReset(&pair, a.model, b.model);
        QelcHello(&pair);
        ++greetings;
      }
    });
  for (int i = 0; i < 2000 || greetings.load() < 3000; ++i) {  // the greeters run throughout
    if (i % 2)
      QelcSetHelloCallback(callbackA, &gTagA);
    else
      QelcSetHelloCallback(callbackB, &gTagB);
  }
  done = true;
  for (std::thread& t : greeters) t.join();
  QelcSetHelloCallback(nullptr, nullptr);
  EXPECT_EQ(gMismatchedCallbacks.load(), 0);
}

// ---- Batches ----

namespace {

// A container of 10 (middle 5) holding goodbye, hello, staying and frozen pairs; results keep
// which pair each result was for.
struct Batch {
  BallModel a{1.0, 0, 0, 0};
  BallModel b{1.0, 1, 0, 0};
  QelcModelPair pairs[8];
  QelcModelPair* slots[10] = {};
  QelcModelPairContainer container;
  QelcModelPairContainerIterator iterator;
  QelcContact contacts[8];
  QelcIntersectResult results[4];

  Batch(int staying, int hello) {
    QelcTest::registerBallInteraction(kSphere, kSphere);
    for (QelcModelPair& p : pairs) QelcModelPairReset(&p, a.model, b.model);
    QelcModelPairContainerInit(&container, slots, 10);
    slots[0] = &pairs[7];  // a goodbye pair, never intersected
    container.goodbyeCount = 1;
    for (int i = 0; i < staying; ++i) slots[5 + i] = &pairs[i];
    container.stayingEnd = 5 + staying;
    for (int i = 0; i < hello; ++i) slots[4 - i] = &pairs[staying + i];
    container.helloStart = 5 - hello;
    for (int i = container.goodbyeCount; i < container.stayingEnd; ++i)
      if (slots[i]) QelcHello(slots[i]);
    QelcModelPairContainerIteratorInit(&iterator, &container);
  }
  int index(int k) const { return static_cast<int>(results[k].pair - pairs); }
};

}  // namespace

TEST_F(QelcDispatchTest, IntersectEachDoesStayingPairsFromTheTopThenHelloPairsInBatches) {
  Batch batch(3, 2);  // staying pairs 0, 1, 2 at slots 5..7; hello pairs 3, 4 at slots 4, 3
  int resultCount = -1, contactCount = -1;
  std::vector<int> returns, counts, order;
  for (int call = 0; call < 4; ++call) {
    const int more = QelcIntersectEach(&batch.container, &batch.iterator, batch.results, 2, &resultCount,
                                       batch.contacts, 8, &contactCount);
    returns.push_back(more);
    counts.push_back(resultCount);
    for (int k = 0; k < resultCount; ++k) order.push_back(batch.index(k));
    EXPECT_EQ(contactCount, resultCount);  // one contact per touching ball pair
    if (!more) break;
  }
  EXPECT_EQ(returns, (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(counts, (std::vector<int>{2, 2, 1}));
  EXPECT_EQ(order, (std::vector<int>{2, 1, 0, 3, 4}));
  // Results of one batch share the buffer, one after the other.
  EXPECT_EQ(batch.results[0].contacts, batch.contacts);
  EXPECT_EQ(batch.results[0].capacity, 8);
  EXPECT_EQ(batch.results[0].contacts[0].modelA, batch.a.model);
  EXPECT_EQ(batch.pairs[7].flags, 0u);
}

TEST_F(QelcDispatchTest, IntersectEachWithoutLivePairsReturnsZeroAtOnce) {
  Batch batch(0, 0);
  int resultCount = -1, contactCount = -1;
  EXPECT_EQ(QelcIntersectEach(&batch.container, &batch.iterator, batch.results, 2, &resultCount, batch.contacts, 8,
                              &contactCount),
            0);
  EXPECT_EQ(resultCount, 0);
  EXPECT_EQ(contactCount, 0);
  EXPECT_EQ(QelcTest::ballIntersectCalls, 0);
}

// Each pair may write its request's contact max count (4 by default): with room for 4 contacts,
// the second pair starts the next batch; a pair asking for more than the whole buffer is
// intersected into it anyway rather than holding every call up.
TEST_F(QelcDispatchTest, IntersectEachStartsABatchWithAPairThatMayNotFitAndServesOneTooBigForTheBuffer) {
  Batch batch(3, 0);
  QelcRequest greedy;
  QelcRequestInit(&greedy);
  greedy.contactMaxCount = 50;
  batch.pairs[1].request = &greedy;
  int resultCount = -1, contactCount = -1;
  struct Call {
    int more, pair;
  };
  // Pair 2 leaves 3 of 4; the greedy pair 1 waits, then goes alone into the whole buffer; pair 0
  // then finds 3 of 4 and waits too.
  for (const Call& call : {Call{1, 2}, Call{1, 1}, Call{0, 0}}) {
    SCOPED_TRACE(call.pair);
    EXPECT_EQ(QelcIntersectEach(&batch.container, &batch.iterator, batch.results, 4, &resultCount, batch.contacts,
                                4, &contactCount),
              call.more);
    ASSERT_EQ(resultCount, 1);
    EXPECT_EQ(contactCount, 1);
    EXPECT_EQ(batch.index(0), call.pair);
    EXPECT_EQ(batch.results[0].capacity, 4);
  }
  EXPECT_EQ(QelcTest::ballIntersectCalls, 3);
}

TEST_F(QelcDispatchTest, IntersectEachRefusesANonPositiveResultCount) {
  Batch batch(2, 0);
  int resultCount = -1, contactCount = -1;
  ZyTest::LogCapture log;
  for (int maxResults : {0, -3}) {
    EXPECT_EQ(QelcIntersectEach(&batch.container, &batch.iterator, batch.results, maxResults, &resultCount,
                                batch.contacts, 8, &contactCount),
              0);
    EXPECT_EQ(resultCount, 0);
    EXPECT_EQ(contactCount, 0);
  }
  EXPECT_TRUE(log.contains("QelcIntersectEach: The result count 0 is not positive.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelcIntersectEach: The result count -3 is not positive.\n", Zy::kLogDebug));
  EXPECT_EQ(batch.iterator.index, 7);  // untouched
  EXPECT_EQ(QelcTest::ballIntersectCalls, 0);
}
