// Safe times: the box-bound sweep of nine pairs (its bounds never overlap before the time it
// gives, head on that time is the touch, resting apart nothing, overlapping at once, speeds
// that bound nothing at once), the closed forms of sphere-plane, sphere-sphere and box-plane,
// and the refusals at the boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "QelcCore.h"
#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcPairQueries.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "support/LogCapture.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::at;
using QelcPairTest::ShapePair;
using QelcPairTest::turned;

constexpr double kDt = 1.0 / 60.0;

class QelcSafeTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
    QelcPrimitivesRegisterTypes();
  }
  void TearDown() override { QelcTerm(); }
};

// A shape of random size and the half extents of the box that bounds it along its own axes
// (first: as the pair's first model).
struct Shape {
  std::function<QelcGeometry*(std::mt19937_64&, lsVec3&, bool first)> make;
};
double uniform(std::mt19937_64& g, double lo, double hi) {
  return std::uniform_real_distribution<double>(lo, hi)(g);
}
const Shape kBoxShape = {[](std::mt19937_64& g, lsVec3& h, bool) {
  h = {uniform(g, 0.1, 0.6), uniform(g, 0.1, 0.6), uniform(g, 0.1, 0.6)};
  return QelcBoxCreate(2 * h.x, 2 * h.y, 2 * h.z);
}};
const Shape kSphereShape = {[](std::mt19937_64& g, lsVec3& h, bool) {
  const double r = uniform(g, 0.05, 0.5);
  h = {r, r, r};
  return QelcSphereCreate(r);
}};
const Shape kCapsuleShape = {[](std::mt19937_64& g, lsVec3& h, bool) {
  const double r = uniform(g, 0.05, 0.4), l = uniform(g, 0.05, 0.6);
  h = {r, r, r + l};
  return QelcCapsuleCreate(r, 2 * l);
}};
// The cylinder of box-cylinder (second) is bounded by its half height; as a first model by r
// more.
const Shape kCylinderShape = {[](std::mt19937_64& g, lsVec3& h, bool first) {
  const double r = uniform(g, 0.05, 0.4), hh = uniform(g, 0.05, 0.6);
  h = {r, r, first ? r + hh : hh};
  return QelcCylinderCreate(r, 2 * hh);
}};

struct Kind {
  const char* name;
  const Shape &a, &b;
  QelcSafeTimeFn safeTime;
};
const Kind kBoxBound[] = {
    {"box-box", kBoxShape, kBoxShape, QelcBoxBoxSafeTime},
    {"box-capsule", kBoxShape, kCapsuleShape, QelcBoxCapsuleSafeTime},
    {"box-cylinder", kBoxShape, kCylinderShape, QelcBoxCylinderSafeTime},
    {"box-sphere", kBoxShape, kSphereShape, QelcBoxSphereSafeTime},
    {"capsule-capsule", kCapsuleShape, kCapsuleShape, QelcCapsuleCapsuleSafeTime},
    {"capsule-sphere", kCapsuleShape, kSphereShape, QelcCapsuleSphereSafeTime},
    {"cylinder-capsule", kCylinderShape, kCapsuleShape, QelcCylinderCapsuleSafeTime},
    {"cylinder-cylinder", kCylinderShape, kCylinderShape, QelcCylinderCylinderSafeTime},
    {"cylinder-sphere", kCylinderShape, kSphereShape, QelcCylinderSphereSafeTime},
};

lsVec3 axis(const lsTransform& t, int k) { return {t.m[k][0], t.m[k][1], t.m[k][2]}; }
double dot(const lsVec3& a, const lsVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
lsVec3 cross(const lsVec3& a, const lsVec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Two boxes overlap when no one of the fifteen axes separates them (by more than a rounding).
bool boxesOverlap(const lsVec3& hA, const lsTransform& A, const lsVec3& cA, const lsVec3& hB, const lsTransform& B,
                  const lsVec3& cB) {
  const lsVec3 d = {cB.x - cA.x, cB.y - cA.y, cB.z - cA.z};
  const double ha[3] = {hA.x, hA.y, hA.z}, hb[3] = {hB.x, hB.y, hB.z};
  auto separates = [&](const lsVec3& L) {
    double r = 0.0;
    for (int k = 0; k < 3; ++k) r += ha[k] * std::fabs(dot(L, axis(A, k))) + hb[k] * std::fabs(dot(L, axis(B, k)));
    return std::fabs(dot(L, d)) > r - 1e-9 * std::sqrt(dot(L, L));
  };
  for (int i = 0; i < 3; ++i) {
    if (separates(axis(A, i)) || separates(axis(B, i))) return false;
    for (int j = 0; j < 3; ++j)
      if (separates(cross(axis(A, i), axis(B, j)))) return false;
  }
  return true;
}

lsTransform randomPose(std::mt19937_64& g, const lsVec3& c) {
  lsVec3 u = {uniform(g, -1, 1), uniform(g, -1, 1), uniform(g, -1, 1)};
  const double n = std::sqrt(dot(u, u));
  u = n > 1e-6 ? lsVec3{u.x / n, u.y / n, u.z / n} : lsVec3{0, 0, 1};
  return turned(u, uniform(g, 0, 2 * M_PI), c);
}
lsVec3 randomVelocity(std::mt19937_64& g, double most) {
  const lsVec3 u = {uniform(g, -1, 1), uniform(g, -1, 1), uniform(g, -1, 1)};
  const double n = std::sqrt(dot(u, u)), s = uniform(g, 0, most) / (n > 1e-9 ? n : 1.0);
  return {u.x * s, u.y * s, u.z * s};
}

// The pair's models move by the given vectors (they must outlive the pair).
void move(ShapePair& p, double* vA, double* wA, double* vB, double* wB) {
  QelcModelSetLinearVelocityPtr(p.a.model, vA);
  QelcModelSetAngularVelocityPtr(p.a.model, wA);
  QelcModelSetLinearVelocityPtr(p.b.model, vB);
  QelcModelSetAngularVelocityPtr(p.b.model, wB);
}

}  // namespace

TEST_F(QelcSafeTimeTest, BoundsOfTranslatingPairsDoNotOverlapBeforeTheSafeTime) {
  std::mt19937_64 g(20261228);
  for (const Kind& k : kBoxBound) {
    SCOPED_TRACE(k.name);
    int hits = 0;
    for (int n = 0; n < 200; ++n) {
      SCOPED_TRACE(n);
      lsVec3 hA, hB;
      QelcGeometry* a = k.a.make(g, hA, true);
      QelcGeometry* b = k.b.make(g, hB, false);
      const lsTransform poseA = randomPose(g, {0, 0, 0});
      // B apart from A by up to 0.6 beyond their bounding spheres, in a random direction.
      const lsVec3 u = randomVelocity(g, 1.0);
      const double un = std::sqrt(dot(u, u)) + 1e-12;
      const double reach = std::sqrt(dot(hA, hA)) + std::sqrt(dot(hB, hB)) + uniform(g, 0, 0.6);
      const lsTransform poseB = randomPose(g, {u.x / un * reach, u.y / un * reach, u.z / un * reach});
      ShapePair p(a, &poseA, b, &poseB);
      // Every other pair has B heading at A.
      lsVec3 va = randomVelocity(g, 50), vb = randomVelocity(g, 50);
      if (n % 2 == 0) {
        const double s = uniform(g, 10, 50) / un;
        vb = {-u.x * s, -u.y * s, -u.z * s};
        va = randomVelocity(g, 5);
      }
      double vA[3] = {va.x, va.y, va.z}, vB[3] = {vb.x, vb.y, vb.z}, w[3] = {0, 0, 0};
      move(p, vA, w, vB, w);
      QelcSafeTimeResult r = {nullptr, -1.0};
      const int answer = k.safeTime(&p.pair, kDt, &r);
      EXPECT_EQ(r.pair, &p.pair);
      ASSERT_GE(r.time, 0.0);
      ASSERT_LE(r.time, kDt);
      if (answer == 0) {
        EXPECT_EQ(r.time, kDt);
      }
      hits += answer == 1 && r.time > 0.0;
      // Over [0, time) when a meeting is possible, over the whole step when not.
      const double until = answer == 1 ? r.time : kDt;
      for (int i = 0; i < 1000; ++i) {
        const double t = until * i / 1000.0;
        if (answer == 1 && !(t < r.time)) break;
        const lsVec3 cA = {poseA.m[3][0] + vA[0] * t, poseA.m[3][1] + vA[1] * t, poseA.m[3][2] + vA[2] * t};
        const lsVec3 cB = {poseB.m[3][0] + vB[0] * t, poseB.m[3][1] + vB[1] * t, poseB.m[3][2] + vB[2] * t};
        ASSERT_FALSE(boxesOverlap(hA, poseA, cA, hB, poseB, cB)) << "at t = " << t << " of " << r.time;
      }
    }
    EXPECT_GT(hits, 20);  // the poses do reach each other within the step
  }
}

TEST_F(QelcSafeTimeTest, BoxBoundCasesAtTheirLimits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    double gap;  // along x, between the bounds
    double closing;
    double spin;  // of A about z
    int answer;
    double time;  // < 0: dt
  } cases[] = {
      {"head on", 0.3, 30.0, 0.0, 1, 0.01},
      {"resting apart", 0.3, 0.0, 0.0, 0, -1},
      {"too far for the step", 0.6, 30.0, 0.0, 0, -1},
      {"overlapping", -0.01, 0.0, 0.0, 1, 0.0},
      {"spinning at NaN", 0.3, 0.0, nan, 1, 0.0},
      {"spinning at 1e300", 0.3, 0.0, 1e300, 1, 0.0},
  };
  std::mt19937_64 g(7);
  for (const Kind& k : kBoxBound)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << k.name << ", " << c.what);
      lsVec3 hA, hB;
      QelcGeometry* a = k.a.make(g, hA, true);
      QelcGeometry* b = k.b.make(g, hB, false);
      const lsTransform poseA = at({0, 0, 0}), poseB = at({hA.x + hB.x + c.gap, 0, 0});
      ShapePair p(a, &poseA, b, &poseB);
      double vA[3] = {0, 0, 0}, wA[3] = {0, 0, c.spin}, vB[3] = {-c.closing, 0, 0}, wB[3] = {0, 0, 0};
      move(p, vA, wA, vB, wB);
      QelcSafeTimeResult r = {nullptr, -1.0};
      EXPECT_EQ(k.safeTime(&p.pair, kDt, &r), c.answer);
      EXPECT_NEAR(r.time, c.time < 0 ? kDt : c.time, 1e-9);
    }
}

TEST_F(QelcSafeTimeTest, ClosedFormsOfPlanesAndSpheres) {
  struct Case {
    const char* what;
    QelcSafeTimeFn safeTime;
    bool sphereFirst;  // else a unit box (half extents 0.5) first
    bool planeSecond;  // else a sphere r 0.5
    double height;     // of A's centre over the plane, or the distance of the centres
    double closing;    // A's speed towards the second model
    int answer;
    double time;
  } cases[] = {
      {"sphere approaching the plane", QelcSpherePlaneSafeTime, true, true, 0.8, 30, 1, 0.01},
      {"sphere leaving the plane", QelcSpherePlaneSafeTime, true, true, 0.8, -30, 0, kDt},
      // Beyond the step: no meeting within it, and the time says dt.
      {"sphere far above the plane", QelcSpherePlaneSafeTime, true, true, 2.5, 30, 0, kDt},
      {"sphere touching the plane at rest", QelcSpherePlaneSafeTime, true, true, 0.5, 0, 1, 0},
      {"spheres head on", QelcSphereSphereSafeTime, true, false, 1.3, 30, 1, 0.01},
      {"spheres too far", QelcSphereSphereSafeTime, true, false, 3.0, 30, 0, kDt},
      {"spheres parting", QelcSphereSphereSafeTime, true, false, 1.3, -30, 0, kDt},
      {"spheres touching at rest", QelcSphereSphereSafeTime, true, false, 1.0, 0, 1, 0},
      {"box falling onto the plane", QelcBoxPlaneSafeTime, false, true, 0.8, 30, 1, 0.01},
      // Box-plane keeps the time beyond the step.
      {"box far above the plane", QelcBoxPlaneSafeTime, false, true, 3.5, 30, 0, 0.1},
      {"box leaving the plane", QelcBoxPlaneSafeTime, false, true, 0.8, -30, 1, 0},
      {"box above the plane at rest", QelcBoxPlaneSafeTime, false, true, 0.8, 0, 0, kDt},
      {"box on the plane at rest", QelcBoxPlaneSafeTime, false, true, 0.5, 0, 1, 0},
      {"box below the plane", QelcBoxPlaneSafeTime, false, true, 0.4, -30, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QelcGeometry* a = c.sphereFirst ? QelcSphereCreate(0.5) : QelcBoxCreate(1, 1, 1);
    QelcGeometry* b = c.planeSecond ? QelcPlaneCreate() : QelcSphereCreate(0.5);
    // The plane z = 0 turned to face +x; A beside it along x.
    const lsTransform plane = turned({0, 1, 0}, M_PI / 2, {0, 0, 0});
    const lsTransform second = c.planeSecond ? plane : at({0, 0, 0});
    const lsTransform first = at({c.height, 0, 0});
    ShapePair p(a, &first, b, &second);
    double vA[3] = {-c.closing, 0, 0}, zero[3] = {0, 0, 0};
    move(p, vA, zero, zero, zero);
    QelcSafeTimeResult r = {nullptr, -1.0};
    EXPECT_EQ(c.safeTime(&p.pair, kDt, &r), c.answer);
    EXPECT_EQ(r.pair, &p.pair);
    EXPECT_NEAR(r.time, c.time, 1e-12);
  }
}

TEST_F(QelcSafeTimeTest, RefusesBadInputAndTakesMissingVelocitiesForRest) {
  const lsTransform near = at({1.0, 0, 0});
  ShapePair good(QelcBoxCreate(1, 1, 1), nullptr, QelcSphereCreate(0.25), &near);
  ShapePair wrong(QelcSphereCreate(0.5), nullptr, QelcBoxCreate(1, 1, 1), &near);
  lsTransform bad = near;
  bad.m[3][1] = std::numeric_limits<double>::infinity();
  ShapePair unplaced(QelcBoxCreate(1, 1, 1), nullptr, QelcSphereCreate(0.25), &bad);
  QelcSafeTimeResult r = {nullptr, 0.5};
  struct Case {
    const char* what;
    QelcModelPair* pair;
    QelcSafeTimeResult* result;
    double dt;
    const char* message;
  } cases[] = {
      {"no pair", nullptr, &r, kDt, "Pair is null.\n"},
      {"no result", &good.pair, nullptr, kDt, "Result is null.\n"},
      {"other types", &wrong.pair, &r, kDt, "The models' geometries are not of the pair's types.\n"},
      {"dt not finite", &good.pair, &r, std::numeric_limits<double>::quiet_NaN(), "The time step nan is not finite.\n"},
      {"transform not finite", &unplaced.pair, &r, kDt, "A model's transform is not finite.\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ZyTest::LogCapture log;
    EXPECT_EQ(QelcBoxSphereSafeTime(k.pair, k.dt, k.result), 0);
    EXPECT_TRUE(log.contains(std::string("QelcBoxSphereSafeTime: ") + k.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(r.pair, nullptr);  // the result as it was
    EXPECT_EQ(r.time, 0.5);
  }
  {
    ZyTest::LogCapture log;
    EXPECT_EQ(QelcBoxBoxSafeTimeExt(&good.pair, kDt, nullptr, nullptr, &r), 0);
    EXPECT_TRUE(log.contains("QelcBoxBoxSafeTimeExt: Half extents are null.\n", Zy::kLogDebug));
  }
  // Without velocity vectors the models rest: apart, they cannot meet within the step.
  move(good, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(QelcBoxSphereSafeTime(&good.pair, kDt, &r), 0);
  EXPECT_EQ(r.pair, &good.pair);
  EXPECT_EQ(r.time, kDt);
}

TEST(QelcMovingBoxBox, ReportsTheLatestTimeAnAxisStopsSeparating) {
  const double h[3] = {0.5, 0.5, 0.5};
  const lsTransform A = at({0, 0, 0}), B = at({2, 1.5, 0});
  lsVec3 unused;
  double hit = -1;
  // B closes along x at 2 and along y at 1.5: y stops separating at 0.5/1.5, x at 0.5.
  EXPECT_EQ(MovingBoxBoxIntersect(h, &A, {0, 0, 0}, h, &B, {-2, -1.5, 0}, 1.0, hit, unused), 1);
  EXPECT_NEAR(hit, 0.5, 1e-15);
  // Moving along y only: x keeps them apart throughout.
  EXPECT_EQ(MovingBoxBoxIntersect(h, &A, {0, 0, 0}, h, &B, {0, -3, 0}, 1.0, hit, unused), 0);
  // Overlapping at the start: hit time 0.
  const lsTransform C = at({0.5, 0, 0});
  EXPECT_EQ(MovingBoxBoxIntersect(h, &A, {0, 0, 0}, h, &C, {5, 0, 0}, 1.0, hit, unused), 1);
  EXPECT_EQ(hit, 0.0);
}
