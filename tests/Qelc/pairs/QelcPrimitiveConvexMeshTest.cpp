// Box, sphere, capsule and cylinder against a convex hull through the convex driver: touching
// without overlap, the warm start kept only while it points into this call's shapes, a capsule
// resized between calls, a fresh cylinder record, pairs moving between threads, refused input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "CnvPolyhedron.h"
#include "CnvScratchPolyhedra.h"
#include "CxConvex.h"
#include "QelPool.h"
#include "QelcConvexMesh.h"
#include "QelcInteractions.h"
#include "QelcPrimitiveConvexMesh.h"
#include "QelcPrimitives.h"
#include "support/LogCapture.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::alongX;
using QelcPairTest::at;
using QelcPairTest::expectNear;
using QelcPairTest::ShapePair;

// The cube of side 1 about the origin as a hull: top face at z = 0.5.
QelcGeometry* cube() {
  double corners[8][3];
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 3; ++k) corners[i][k] = (i >> k & 1) ? 0.5 : -0.5;
  return QelcConvexMeshCreateHull(corners, 8, 0.0);
}

class QelcPrimitiveConvexMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
    QelPoolInit(&pool, 2, 64 * int(sizeof(QelcContact)), 8);
  }
  void TearDown() override {
    QelPoolTerm(&pool);
    QelcTerm();
  }
  // A pair over a hull cube at the origin with its own warm-start record.
  std::unique_ptr<ShapePair> overCube(QelcGeometry* shape, const lsTransform& pose, GjkCoherence& record) {
    auto p = std::make_unique<ShapePair>(shape, &pose, cube(), nullptr);
    p->result.contactPool = &pool;
    p->pair.interactionData = &record;
    return p;
  }
  QelPool pool;
};

const CnvPolyhedron* meshOf(const ShapePair& p) {
  return reinterpret_cast<const CxConvex*>(p.b.geometry)->polyhedron;
}

}  // namespace

// Each primitive's surface exactly on the cube's top face only touches (0), 0.01 lower overlaps
// (1) with the summed normal up, from the hull toward the primitive.
TEST_F(QelcPrimitiveConvexMeshTest, TouchingIsNoOverlapAndOverlapPointsUp) {
  struct Case {
    const char* name;
    std::function<QelcGeometry*()> make;
    double restHeight;  // centre height at which the shape's lowest point is at z = 0.5
    bool lying;         // axis along x
    QelcIntersectFn intersect;
  } cases[] = {
      {"sphere r 0.5", [] { return QelcSphereCreate(0.5); }, 1.0, false, QelcSphereConvexMeshIntersect},
      {"lying capsule r 0.25", [] { return QelcCapsuleCreate(0.25, 1.0); }, 0.75, true,
       QelcCapsuleConvexMeshIntersect},
      {"standing capsule r 0.25", [] { return QelcCapsuleCreate(0.25, 1.0); }, 0.75 + 0.5, false,
       QelcCapsuleConvexMeshIntersect},
      {"standing cylinder", [] { return QelcCylinderCreate(0.3, 1.0); }, 1.0, false, QelcCylinderConvexMeshIntersect},
      {"box of side 0.5", [] { return QelcBoxCreate(0.5, 0.5, 0.5); }, 0.75, false, QelcBoxConvexMeshIntersect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (double dz : {0.0, -0.01}) {
      SCOPED_TRACE(dz);
      const lsVec3 centre = {0.1, -0.05, c.restHeight + dz};
      const lsTransform pose = c.lying ? alongX(centre) : at(centre);
      GjkCoherence record = {};
      auto p = overCube(c.make(), pose, record);
      // A standing capsule's half length comes from its record, whatever the length convention.
      if (std::strncmp(c.name, "standing capsule", 16) == 0) {
        const auto* cap = reinterpret_cast<const QelcCapsule*>(p->a.geometry);
        // The segment's end point reaches the face through a rounded line coordinate: a gap of
        // 1e-12 stands for the touch.
        p->a.transform.m[3][2] = 0.5 + cap->radius + cap->halfLength + (dz == 0.0 ? 1e-12 : dz);
      }
      const int answer = p->run(c.intersect);
      if (dz == 0.0) {
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(p->result.contactCount, 0);
        continue;
      }
      EXPECT_EQ(answer, 1);
      expectNear(p->result.normal, {0, 0, 1}, 1e-9);
      EXPECT_NE(record.simplex.count, 0);
    }
  }
}

// A pair handled last step by another thread keeps pointers into that thread's point: this call
// restarts, so the simplex afterwards points into this thread's point and the hull only.
TEST_F(QelcPrimitiveConvexMeshTest, AWarmStartFromAnotherThreadsPointRestarts) {
  GjkCoherence record = {};
  auto p = overCube(QelcSphereCreate(0.5), at({0, 0, 0.99}), record);
  int first = 0;
  std::thread([&] { first = p->run(QelcSphereConvexMeshIntersect); }).join();
  ASSERT_EQ(first, 1);
  const CnvPolyhedron* mine = CnvThreadPointPolyhedron();
  ASSERT_NE(record.simplex.lastA, &mine->vertices[0].position);
  ASSERT_EQ(p->run(QelcSphereConvexMeshIntersect), 1);
  expectNear(p->result.normal, {0, 0, 1}, 1e-9);
  EXPECT_EQ(record.simplex.lastA, &mine->vertices[0].position);
  for (int i = 0; i < record.simplex.count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(record.simplex.pointsA[i], &mine->vertices[0].position);
    const auto* v = reinterpret_cast<const CnvPolyhedronVertex*>(record.simplex.pointsB[i]);
    EXPECT_GE(v, meshOf(*p)->vertices);
    EXPECT_LT(v, meshOf(*p)->vertices + meshOf(*p)->vertexCount);
  }
}

// A capsule lying along x beside the cube (its face at x = 0.5) with its centre at x = -0.5:
// half length 0.5 leaves its end 0.25 short of the face, half length 1.1 reaches 0.35 into it;
// the same record follows each change at once.
TEST_F(QelcPrimitiveConvexMeshTest, ACapsulesHalfLengthChangeIsFollowedAtOnce) {
  GjkCoherence record = {};
  auto p = overCube(QelcCapsuleCreate(0.25, 1.0), alongX({-1.25, 0.0, 0.0}), record);
  auto* cap = reinterpret_cast<QelcCapsule*>(p->a.geometry);
  for (double h : {0.5, 1.1, 0.5, 1.1}) {
    SCOPED_TRACE(h);
    cap->halfLength = h;
    const int expected = -1.25 + h + 0.25 > -0.5 ? 1 : 0;
    EXPECT_EQ(p->run(QelcCapsuleConvexMeshIntersect), expected);
  }
}

// A fresh record (simplex count 0) is initialised inside the driver; an unrecorded pair works on
// a cold record and answers the same.
TEST_F(QelcPrimitiveConvexMeshTest, ACylinderWithAFreshOrNoRecordInitialises) {
  GjkCoherence record = {};
  auto p = overCube(QelcCylinderCreate(0.5, 1.0), at({0.0, 0.0, 0.99}), record);
  EXPECT_EQ(p->run(QelcCylinderConvexMeshIntersect), 1);
  EXPECT_NE(record.simplex.count, 0);
  expectNear(record.separation, {0, 0, 1}, 1e-9);
  p->pair.interactionData = nullptr;
  EXPECT_EQ(p->run(QelcCylinderConvexMeshIntersect), 1);
  expectNear(p->result.normal, {0, 0, 1}, 1e-9);
}

// Sixteen sphere and capsule pairs over three steps, each step's pair i handled by thread
// (i + step) mod 8 so that every pair changes thread: the answers, counts and normals of one
// thread running them all.
TEST_F(QelcPrimitiveConvexMeshTest, EightThreadsGiveTheOneThreadResults) {
  constexpr int kPairs = 16, kSteps = 3, kThreads = 8;
  struct Outcome {
    int answer, count;
    lsVec3 normal;
  };
  auto runAll = [&](bool threaded) {
    std::vector<GjkCoherence> records(kPairs, GjkCoherence{});
    std::vector<std::unique_ptr<ShapePair>> pairs;
    std::vector<QelPool> pools(kThreads);
    for (QelPool& q : pools) QelPoolInit(&q, 2, 64 * int(sizeof(QelcContact)), 8);
    for (int i = 0; i < kPairs; ++i) {
      const double x = -0.3 + 0.04 * i, dz = -0.002 * (i % 5);
      QelcGeometry* shape = i % 2 ? QelcCapsuleCreate(0.25, 1.0) : QelcSphereCreate(0.5);
      const lsTransform pose = i % 2 ? alongX({x, 0.1, 0.75 + dz}) : at({x, 0.1, 1.0 + dz});
      pairs.push_back(overCube(shape, pose, records[i]));
    }
    std::vector<Outcome> out(kPairs * kSteps);
    for (int step = 0; step < kSteps; ++step) {
      auto work = [&](int thread) {
        for (int i = 0; i < kPairs; ++i) {
          if (threaded && (i + step) % kThreads != thread) continue;
          ShapePair& p = *pairs[i];
          p.result.contactPool = &pools[thread];
          p.a.transform.m[3][0] += 0.001;  // moves a little each step
          const int a = p.run(i % 2 ? QelcCapsuleConvexMeshIntersect : QelcSphereConvexMeshIntersect);
          out[step * kPairs + i] = {a, p.result.contactCount, p.result.normal};
        }
      };
      if (!threaded) {
        work(0);
        continue;
      }
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
      for (std::thread& t : threads) t.join();
    }
    pairs.clear();
    for (QelPool& q : pools) QelPoolTerm(&q);
    return out;
  };
  const std::vector<Outcome> one = runAll(false);
  const std::vector<Outcome> eight = runAll(true);
  for (size_t k = 0; k < one.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(eight[k].answer, one[k].answer);
    EXPECT_EQ(eight[k].count, one[k].count);
    expectNear(eight[k].normal, one[k].normal, 1e-12);
  }
}

// The pair contract's refusals: a debug message naming the function, 0, the result as it was.
TEST_F(QelcPrimitiveConvexMeshTest, BadInputIsRefused) {
  struct Case {
    const char* function;
    QelcIntersectFn intersect;
    std::function<QelcGeometry*()> make;
  } cases[] = {
      {"QelcBoxConvexMeshIntersect", QelcBoxConvexMeshIntersect, [] { return QelcBoxCreate(1, 1, 1); }},
      {"QelcSphereConvexMeshIntersect", QelcSphereConvexMeshIntersect, [] { return QelcSphereCreate(0.5); }},
      {"QelcCapsuleConvexMeshIntersect", QelcCapsuleConvexMeshIntersect,
       [] { return QelcCapsuleCreate(0.25, 1.0); }},
      {"QelcCylinderConvexMeshIntersect", QelcCylinderConvexMeshIntersect,
       [] { return QelcCylinderCreate(0.5, 1.0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    GjkCoherence record = {};
    auto p = overCube(c.make(), at({0, 0, 0.9}), record);
    ShapePair wrong(QelcSphereCreate(0.5), nullptr, QelcSphereCreate(0.5), nullptr);  // B not a hull
    lsTransform bad = at({0, 0, 0.9});
    bad.m[3][0] = std::nan("");
    struct Refusal {
      const char* what;
      std::function<int()> call;
      QelcIntersectResult* result;
    } refusals[] = {
        {"Pair is null.", [&] { return c.intersect(nullptr, &p->result); }, &p->result},
        {"Result is null.", [&] { return c.intersect(&p->pair, nullptr); }, nullptr},
        {"The models' geometries are not of the pair's types.",
         [&] { return c.intersect(&wrong.pair, &wrong.result); }, &wrong.result},
        {"A model's transform is not finite.",
         [&] {
           p->a.transform = bad;
           return c.intersect(&p->pair, &p->result);
         },
         &p->result},
    };
    for (const Refusal& r : refusals) {
      SCOPED_TRACE(r.what);
      if (r.result) r.result->contactCount = 7;
      ZyTest::LogCapture log;
      EXPECT_EQ(r.call(), 0);
      EXPECT_TRUE(log.contains((std::string(c.function) + ": " + r.what + "\n").c_str(), Zy::kLogDebug));
      if (r.result) {
        EXPECT_EQ(r.result->contactCount, 7);
      }
    }
    EXPECT_EQ(record.simplex.count, 0);
  }
}

// A capsule (r 0.25) lying along x 0.01 deep on a wide slab (top z = 0.5): contacts near its two
// ends carry -1 and +1, and every contact the end whose centre lies within r + tolerance of it
// (0 for neither).
TEST_F(QelcPrimitiveConvexMeshTest, ALyingCapsuleMarksItsEnds) {
  double corners[8][3];
  for (int i = 0; i < 8; ++i) {
    corners[i][0] = (i & 1) ? 5.0 : -5.0;
    corners[i][1] = (i & 2) ? 5.0 : -5.0;
    corners[i][2] = (i & 4) ? 0.5 : -3.5;
  }
  const lsVec3 centre = {0.2, 0.1, 0.5 + 0.25 - 0.01};
  const lsTransform pose = alongX(centre);
  ShapePair p(QelcCapsuleCreate(0.25, 1.0), &pose, QelcConvexMeshCreateHull(corners, 8, 0.0), nullptr);
  p.result.contactPool = &pool;
  GjkCoherence record = {};
  p.pair.interactionData = &record;
  ASSERT_EQ(p.run(QelcCapsuleConvexMeshIntersect), 1);
  const double h = reinterpret_cast<const QelcCapsule*>(p.a.geometry)->halfLength;
  const double reach = 0.25 + 0.002;
  bool ends[2] = {false, false};
  for (int i = 0; i < p.result.contactCount; ++i) {
    SCOPED_TRACE(i);
    const QelcContact& c = p.contacts[i];
    const double dl = std::hypot(c.position.x - (centre.x - h), c.position.z - centre.z, c.position.y - centre.y);
    const double du = std::hypot(c.position.x - (centre.x + h), c.position.z - centre.z, c.position.y - centre.y);
    EXPECT_EQ(c.index1, dl <= reach ? -1 : (du <= reach ? 1 : 0));
    if (c.index1 == -1) ends[0] = true;
    if (c.index1 == 1) ends[1] = true;
  }
  EXPECT_TRUE(ends[0]);
  EXPECT_TRUE(ends[1]);
}

// The convex registrations put box, sphere and cylinder against convex mesh in the table with the
// convex hello and goodbye; the capsule row waits for its own registration, which the collision
// layer's start calls after them.
TEST_F(QelcPrimitiveConvexMeshTest, TheCapsuleRowHasARegistrationOfItsOwn) {
  struct Row {
    int first;
    QelcIntersectFn intersect;
  };
  const Row rows[] = {{kQelcGeometryBox, QelcBoxConvexMeshIntersect},
                      {kQelcGeometrySphere, QelcSphereConvexMeshIntersect},
                      {kQelcGeometryCylinder, QelcCylinderConvexMeshIntersect}};
  const auto element = [](int first) { return QelcInteractionTableGetElementPtr(first, kQelcGeometryConvex); };
  ASSERT_EQ(QelcConvexMeshPrimitivesRegisterInteractions(), 1);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.first);
    ASSERT_NE(element(r.first), nullptr);
    EXPECT_EQ(element(r.first)->interactions.intersect, r.intersect);
    EXPECT_EQ(element(r.first)->interactions.hello, QelcConvexMeshConvexMeshHello);
    EXPECT_EQ(element(r.first)->interactions.goodbye, QelcConvexMeshConvexMeshGoodbye);
  }
  const QelcInteractionTableElement* capsule = element(kQelcGeometryCapsule);
  EXPECT_TRUE(!capsule || capsule->interactions.intersect != QelcCapsuleConvexMeshIntersect);
  ASSERT_EQ(QelcCapsuleConvexMeshRegisterInteraction(), 1);
  capsule = element(kQelcGeometryCapsule);
  ASSERT_NE(capsule, nullptr);
  EXPECT_EQ(capsule->interactions.intersect, QelcCapsuleConvexMeshIntersect);
  EXPECT_EQ(capsule->interactions.hello, QelcConvexMeshConvexMeshHello);
  EXPECT_EQ(capsule->interactions.goodbye, QelcConvexMeshConvexMeshGoodbye);
}
