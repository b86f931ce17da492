// Segment casts against primitives and the ray-box routines under them. The box [0,1]x[0,2]x[0,3]
// is small enough that every entry and exit below is checkable by hand.
#include "IxPrimitiveLineSegment.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "QelcCore.h"
#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcPairQueries.h"
#include "QelcPrimitives.h"
#include "QelcRegisterInteractions.h"
#include "support/LogCapture.h"
#include "support/SanitizerBuild.h"
#include "support/SegmentCastSupport.h"
#include "support/SweptBoxes.h"

namespace {

// The three sides differ in length, so a routine that mixed up two axes would return a wrong point
// or parameter instead of passing by symmetry.
double gMin[3] = {0, 0, 0}, gMax[3] = {1, 2, 3};

// One row serves both routines. With answer 1 they must agree on every later field; with answer 2
// those fields describe the exit that IxRayAABBIntersect finds, since IxRayAABBOverlap then stays
// at the origin; with answer 0 they are not read.
struct RayCase {
  const char* name;
  double origin[3], dir[3];
  int answer;  // IxRayAABBOverlap's; IxRayAABBIntersect answers true for 1 and, from inside, the exit
  // t counts multiples of dir, which need not have unit length: from x -1 along (2, 0, 0) the face
  // x = 0 is reached at t = 0.5, not 1.
  double point[3], t;
  int axis, minSide;
};

// From outside: the latest plane entered, ties to the lower axis; touching a face's edge counts.
TEST(IxRayAABBTest, FromOutsideTheRayEntersThroughTheLatestPlane) {
  // For the corner edge, x = 0 and y = 0 are both reached at t = 1, and the tie goes to axis 0.
  // Along the y max face the direction has no y part and y = 2 equals the maximum, which still
  // counts as within that slab. In "parallel outside" x stays at -1, so no t can bring the ray
  // into the box.
  const RayCase cases[] = {
      {"into the x min face", {-1, 1, 1}, {2, 0, 0}, 1, {0, 1, 1}, 0.5, 0, 1},
      {"down onto the z max face", {0.5, 1, 5}, {0, 0, -1}, 1, {0.5, 1, 3}, 2, 2, 0},
      {"through the corner edge, tie to x", {-1, -1, 1}, {1, 1, 0}, 1, {0, 0, 1}, 1, 0, 1},
      {"along the y max face", {-1, 2, 1}, {1, 0, 0}, 1, {0, 2, 1}, 1, 0, 1},
      {"beside the box", {-1, 5, 1}, {1, 0, 0}, 0, {}, 0, 0, 0},
      {"away from the box", {-1, 1, 1}, {-1, 0, 0}, 0, {}, 0, 0, 0},
      {"parallel outside", {-1, 1, 1}, {0, 1, 0}, 0, {}, 0, 0, 0},
  };
  for (const RayCase& k : cases) {
    SCOPED_TRACE(k.name);
    double o[3] = {k.origin[0], k.origin[1], k.origin[2]}, d[3] = {k.dir[0], k.dir[1], k.dir[2]};
    // Pass 0 calls IxRayAABBOverlap and pass 1 IxRayAABBIntersect, whose bool is turned into 1 or
    // 0 so that both are held to the same expected answer.
    for (int intersect = 0; intersect < 2; ++intersect) {
      // The fill values are renewed for each pass, so results left by the first routine cannot
      // satisfy the checks on the second. 7 lies outside the box and 9 is no axis.
      double point[3] = {7, 7, 7}, t = 7;
      FaceId face = {9, 9};
      const int answer = intersect ? (IxRayAABBIntersect(gMin, gMax, o, d, point, &t, &face) ? 1 : 0)
                                   : IxRayAABBOverlap(gMin, gMax, o, d, point, &t, &face);
      ASSERT_EQ(answer, k.answer);
      if (k.answer == 0) {
        EXPECT_EQ(point[0], 7.0);  // a miss writes nothing
        continue;
      }
      for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(point[i], k.point[i]);
      EXPECT_DOUBLE_EQ(t, k.t);
      EXPECT_EQ(face.axis, k.axis);
      // minSide is compared as a truth value, so a nonzero value other than 1 passes as well.
      EXPECT_EQ(face.minSide != 0, k.minSide != 0);
    }
  }
}

// From inside or on the surface IxRayAABBOverlap answers 2 at the origin, and IxRayAABBIntersect
// the exit: on a face pointing out it leaves at once; pointing in, through the opposite face,
// whichever side the start lies on.
TEST(IxRayAABBTest, FromInsideTheRayLeavesThroughTheNearestExitPlane) {
  // Here the earliest plane ahead wins, the reverse of the entry rule. From (0.5, 1, 1) along (-1,
  // -1, 0), x = 0 is reached at t = 0.5 and y = 0 only at t = 1, so the ray leaves at (0, 0.5, 1)
  // through the x min face. Axes with a zero direction offer no exit.
  const RayCase cases[] = {
      {"up from inside", {0.5, 1, 1}, {0, 0, 1}, 2, {0.5, 1, 3}, 2, 2, 0},
      {"down and back, x first", {0.5, 1, 1}, {-1, -1, 0}, 2, {0, 0.5, 1}, 0.5, 0, 1},
      {"on the x max face, out", {1, 1, 1}, {1, 0, 0}, 2, {1, 1, 1}, 0, 0, 0},
      {"on the x max face, in", {1, 1, 1}, {-1, 0, 0}, 2, {0, 1, 1}, 1, 0, 1},
      {"on the x min face, in", {0, 1, 1}, {1, 0, 0}, 2, {1, 1, 1}, 1, 0, 0},
      {"on the x min face, out", {0, 1, 1}, {-2, 0, 0}, 2, {0, 1, 1}, 0, 0, 1},
  };
  for (const RayCase& k : cases) {
    SCOPED_TRACE(k.name);
    double o[3] = {k.origin[0], k.origin[1], k.origin[2]}, d[3] = {k.dir[0], k.dir[1], k.dir[2]};
    double point[3], t = 7;
    FaceId face = {9, 9};
    // This call has to come before IxRayAABBIntersect: both share point, t and face, and the check
    // that face still holds 9 is only meaningful until the second call fills it.
    ASSERT_EQ(IxRayAABBOverlap(gMin, gMax, o, d, point, &t, &face), 2);
    // The comparison is exact because the answer is the origin itself, with no arithmetic that
    // could round it.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(point[i], o[i]);
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(face.axis, 9);  // not written
    ASSERT_TRUE(IxRayAABBIntersect(gMin, gMax, o, d, point, &t, &face));
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(point[i], k.point[i]);
    EXPECT_DOUBLE_EQ(t, k.t);
    EXPECT_EQ(face.axis, k.axis);
    EXPECT_EQ(face.minSide != 0, k.minSide != 0);
  }
}

// From inside, a ray without direction reaches no plane at all, so there is no exit to report and
// IxRayAABBIntersect has to answer false instead of returning a point.
TEST(IxRayAABBTest, AZeroDirectionFromInsideAndBadInputAreRefusedWithOneMessage) {
  double o[3] = {0.5, 1, 1}, zero[3] = {0, 0, 0}, d[3] = {1, 0, 0}, nan[3] = {0, NAN, 0};
  double point[3], t;
  FaceId face;
  {
    // The inner block ends this capture before the loop below opens its own, so each count covers
    // only the calls made next to it.
    ZyTest::LogCapture log;
    EXPECT_FALSE(IxRayAABBIntersect(gMin, gMax, o, zero, point, &t, &face));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(log.contains("IxRayAABBIntersect: ray origin lies inside aabb but no intersection could be found. "
                             "Check input parameters, e.g. ray direction vector and bounding box!\n",
                             Zy::kLogDebug));
  }
  const std::string messages[][2] = {
      {"IxRayAABBOverlap: Input is null.\n", "IxRayAABBIntersect: Input is null.\n"},
      {"IxRayAABBOverlap: Output is null.\n", "IxRayAABBIntersect: Output is null.\n"},
      {"IxRayAABBOverlap: The box or the ray is not finite.\n", "IxRayAABBIntersect: The box or the ray is not finite.\n"},
  };
  // Each round spoils one argument and keeps the others valid, which ties every message to one
  // cause: 0 a null origin, 1 a null face output, 2 a NaN in the direction.
  for (int c = 0; c < 3; ++c) {
    double* origin = c == 0 ? nullptr : o;
    double* dir = c == 2 ? nan : d;
    FaceId* out = c == 1 ? nullptr : &face;
    ZyTest::LogCapture log;
    EXPECT_EQ(IxRayAABBOverlap(gMin, gMax, origin, dir, point, &t, out), 0);
    EXPECT_FALSE(IxRayAABBIntersect(gMin, gMax, origin, dir, point, &t, out));
    // Two lines for two calls: IxRayAABBIntersect reports under its own name and must not add a
    // line from IxRayAABBOverlap on top.
    EXPECT_EQ(log.size(), 2u);
    EXPECT_TRUE(log.contains(messages[c][0], Zy::kLogDebug)) << messages[c][0];
    EXPECT_TRUE(log.contains(messages[c][1], Zy::kLogDebug)) << messages[c][1];
  }
}

// ---- The four shapes through the dispatch ----

class IxPrimitiveLineSegmentTest : public ::testing::Test {
 protected:
  void SetUp() override { ZyTest::startCollisionWithPrimitiveCasts(); }
  // The fixture keeps no list of what a test creates, so each test has to destroy its models and
  // geometries before this runs.
  void TearDown() override { QelcTerm(); }
};

// Rows are the local axes in world coordinates, then the origin.
struct Pose {
  // Element 4 * i + j is world component j of local axis i, and elements 12 to 14 are the origin.
  // In kQuarterZ the first row (0, 1, 0) therefore sends local x to world y.
  double m[16];
};
const Pose kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
Pose translated(double x, double y, double z) {
  Pose p = kIdentity;
  p.m[12] = x, p.m[13] = y, p.m[14] = z;
  return p;
}
// 90° about z at (10, 0, 0): local x is world y, local y world -x.
const Pose kQuarterZ = {{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1}};
// 90° about x at (1, 2, 3): local y is world z, local z world -y.
const Pose kQuarterX = {{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 1, 2, 3, 1}};
// This must stay above kPlaneTilt, which reads it. Namespace-scope variables that need run-time
// initialisation are set up in the order of their definitions within a source file.
const double kC30 = std::sqrt(3.0) / 2.0;
// 30° about x at (0, 0, 1): the normal (local z) is (0, -1/2, √3/2).
const Pose kPlaneTilt = {{1, 0, 0, 0, 0, kC30, 0.5, 0, 0, -0.5, kC30, 0, 0, 0, 1, 1}};

// These values only choose the factory in make. They are not the library's type numbers: kBoxShape
// is 0, while the box cast below names its type as 2.
enum Shape { kBoxShape, kSphereShape, kCylinderShape, kPlaneShape };

// For a miss the point, normal and distance are left empty, because the test then checks that the
// record was not filled instead of reading them.
struct CastCase {
  const char* name;
  Shape shape;
  double size[3];  // box: full sides; sphere: radius; cylinder: radius, full height
  Pose pose;
  double from[3], to[3];
  bool hit;
  double point[3], normal[3], distance;
};

// The caller owns the result and destroys it. A plane takes no size: its position and tilt come
// entirely from the pose.
QelcGeometry* make(Shape shape, const double* size) {
  switch (shape) {
    case kBoxShape: return QelcBoxCreate(size[0], size[1], size[2]);
    case kSphereShape: return QelcSphereCreate(size[0]);
    case kCylinderShape: return QelcCylinderCreate(size[0], size[1]);
    case kPlaneShape: return QelcPlaneCreate();
  }
  // Every enumerator returns inside the switch, so only a value outside the enum gets here.
  return nullptr;
}

using ZyTest::markedHit;

TEST_F(IxPrimitiveLineSegmentTest, EachShapeReportsItsEntryOrExitPointNormalAndDistance) {
  // The segment from (0, 0, 2) to (0.8, 0, 0) has length √(0.64 + 4) and meets the cap z = 1 half
  // way, at x 0.4. That is inside the radius 0.5, so the cap is hit before the side.
  const double s464 = 0.5 * std::sqrt(4.64);
  // The turned box has half sides 0.5, 1 and 1.5, and its local x lies along world y, hence faces
  // at y ±0.5 and a distance of 4.5 from y 5. Touching counts: the sphere at x 1.5 is met in one
  // tangent point, and a segment ending on the sphere hits. Stopping 1e-9 before the box misses. A
  // start inside reports the exit with its outward normal, unless the segment also ends inside. A
  // segment lying in the plane is a miss.
  const CastCase cases[] = {
      {"sphere from above", kSphereShape, {0.5}, translated(1, 2, 3), {1, 2, 5}, {1, 2, 1}, true, {1, 2, 3.5}, {0, 0, 1}, 1.5},
      {"sphere from its centre up", kSphereShape, {0.5}, translated(1, 2, 3), {1, 2, 3}, {1, 2, 5}, true, {1, 2, 3.5}, {0, 0, 1}, 0.5},
      {"sphere grazed", kSphereShape, {0.5}, translated(1, 2, 3), {1.5, 2, 5}, {1.5, 2, 1}, true, {1.5, 2, 3}, {1, 0, 0}, 2},
      {"sphere ending short", kSphereShape, {0.5}, translated(1, 2, 3), {1, 2, 5}, {1, 2, 3.6}, false, {}, {}, 0},
      {"sphere ending on it", kSphereShape, {0.5}, translated(1, 2, 3), {1, 2, 5}, {1, 2, 3.5}, true, {1, 2, 3.5}, {0, 0, 1}, 1.5},
      {"sphere behind", kSphereShape, {0.5}, translated(1, 2, 3), {1, 2, 5}, {1, 2, 7}, false, {}, {}, 0},
      {"turned box across", kBoxShape, {1, 2, 3}, kQuarterZ, {10, 5, 0}, {10, -5, 0}, true, {10, 0.5, 0}, {0, 1, 0}, 4.5},
      {"turned box from the face out", kBoxShape, {1, 2, 3}, kQuarterZ, {10, 0.5, 0}, {10, 5, 0}, true, {10, 0.5, 0}, {0, 1, 0}, 0},
      {"turned box from the face in", kBoxShape, {1, 2, 3}, kQuarterZ, {10, 0.5, 0}, {10, -5, 0}, true, {10, -0.5, 0}, {0, -1, 0}, 1},
      {"turned box ending short", kBoxShape, {1, 2, 3}, kQuarterZ, {10, 5, 0}, {10, 0.5 + 1e-9, 0}, false, {}, {}, 0},
      {"turned box, inside to inside", kBoxShape, {1, 2, 3}, kQuarterZ, {10, 0.2, 0}, {10, -0.2, 0.5}, false, {}, {}, 0},
      {"turned box from inside out its end", kBoxShape, {1, 2, 3}, kQuarterZ, {10, 0, 0}, {10, 0, 5}, true, {10, 0, 1.5}, {0, 0, 1}, 1.5},
      {"cylinder down its axis", kCylinderShape, {0.5, 2}, kIdentity, {0, 0, 3}, {0, 0, -3}, true, {0, 0, 1}, {0, 0, 1}, 2},
      {"cylinder from its centre down", kCylinderShape, {0.5, 2}, kIdentity, {0, 0, 0}, {0, 0, -3}, true, {0, 0, -1}, {0, 0, -1}, 1},
      {"cylinder across its side", kCylinderShape, {0.5, 2}, kIdentity, {2, 0, 0}, {-2, 0, 0}, true, {0.5, 0, 0}, {1, 0, 0}, 1.5},
      {"cylinder side along the rim", kCylinderShape, {0.5, 2}, kIdentity, {2, 0, 1}, {-2, 0, 1}, true, {0.5, 0, 1}, {1, 0, 0}, 1.5},
      {"cylinder cap before side", kCylinderShape, {0.5, 2}, kIdentity, {0, 0, 2}, {0.8, 0, 0}, true, {0.4, 0, 1}, {0, 0, 1}, s464},
      {"turned cylinder", kCylinderShape, {0.5, 2}, kQuarterX, {1, 5, 3}, {1, -5, 3}, true, {1, 3, 3}, {0, 1, 0}, 2},
      {"cylinder passed beside", kCylinderShape, {0.5, 2}, kIdentity, {2, 0.6, 0}, {-2, 0.6, 0}, false, {}, {}, 0},
      {"tilted plane from above", kPlaneShape, {}, kPlaneTilt, {0, 0, 5}, {0, 0, -5}, true, {0, 0, 1}, {0, -0.5, kC30}, 4},
      {"plane from below", kPlaneShape, {}, kIdentity, {0, 0, -2}, {0, 0, 2}, true, {0, 0, 0}, {0, 0, 1}, 2},
      {"in the plane", kPlaneShape, {}, kPlaneTilt, {0, 0, 1}, {1, 0, 1}, false, {}, {}, 0},
      {"above the plane", kPlaneShape, {}, kIdentity, {0, 0, 2}, {1, 0, 1}, false, {}, {}, 0},
  };
  for (const CastCase& k : cases) {
    SCOPED_TRACE(k.name);
    QelcGeometry* g = make(k.shape, k.size);
    QelcModel* model = QelcModelCreate(g);
    // The copy gives a writable matrix and outlives the model within the loop body, so the test
    // holds whether the model copies the matrix or keeps the pointer.
    Pose pose = k.pose;
    QelcModelSetTransformPtr(model, pose.m);
    double from[3] = {k.from[0], k.from[1], k.from[2]}, to[3] = {k.to[0], k.to[1], k.to[2]};
    QelcLineSegIntersectResult r = markedHit();
    ASSERT_EQ(QelcLineSegIntersect(model, from, to, &r, nullptr), k.hit ? 1 : 0);
    // These two are checked before the branch because the dispatch sets them on a miss as well.
    EXPECT_EQ(r.model, model);
    EXPECT_EQ(r.childModel, nullptr);
    if (k.hit) {
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(r.point[i], k.point[i], 1e-12) << i;
        EXPECT_NEAR(r.normal[i], k.normal[i], 1e-12) << i;
      }
      EXPECT_NEAR(r.distance, k.distance, 1e-12);
    } else {
      const QelcLineSegIntersectResult before = markedHit();
      EXPECT_EQ(r.id, -1);
      // One compare spans point, normal and distance, so it relies on the three lying next to each
      // other in the record, in that order. All must still hold the fill pattern.
      EXPECT_EQ(std::memcmp(r.point, before.point, sizeof r.point + sizeof r.normal + sizeof r.distance), 0);
    }
    // The model goes first, since it was created on the geometry.
    QelcModelDestroy(model);
    QelcGeometryDestroy(g);
  }
}

// A plane cast from below used to report a negative distance, which sorted it before every other
// hit of a list and was added into the restarts' distances: it is t·|to - from|.
TEST_F(IxPrimitiveLineSegmentTest, APlaneCrossedFromBelowSortsByItsTrueDistance) {
  QelcGeometry* plane = QelcPlaneCreate();
  QelcModel* model = QelcModelCreate(plane);
  double from[3] = {0, 0, -2}, to[3] = {0, 0, 2};
  QelcLineSegIntersectResultList list;
  // The seeded record has distance 1, nearer than the plane's 2. A signed distance of -2 would
  // sort the plane's hit in front of it and fail the checks below.
  list.push_back(QelcLineSegIntersectResult{nullptr, {}, {}, 1.0, nullptr, -1, 0, nullptr});
  // The answer counts the whole list, the seeded record included, although the cast adds only one
  // hit.
  ASSERT_EQ(QelcLineSegIntersectList(model, from, to, &list, nullptr), 2);
  EXPECT_EQ(list[0].distance, 1.0);
  // The plane is crossed at t = 0.5 of a segment of length 4. The normal checked next stays +z
  // although the segment comes from below.
  EXPECT_NEAR(list[1].distance, 2.0, 1e-15);
  EXPECT_EQ(list[1].normal[2], 1.0);
  QelcModelDestroy(model);
  QelcGeometryDestroy(plane);
}

// The per-type casts and the two exported kernels refuse bad input with one message and write
// nothing.
TEST_F(IxPrimitiveLineSegmentTest, BadInputIsRefusedWithOneMessage) {
  QelcGeometry* box = QelcBoxCreate(1, 1, 1);
  QelcGeometry* sphere = QelcSphereCreate(1);
  QelcModel* boxModel = QelcModelCreate(box);
  QelcModel* sphereModel = QelcModelCreate(sphere);
  double from[3] = {0, 0, 5}, to[3] = {0, 0, -5}, nan[3] = {0, NAN, 0};
  lsTransform pose = lsTransform::kIdentity;
  QelcLineSegIntersectResult r = markedHit();
  struct Refused {
    const char* message;
    // Every case receives the same full set of arguments and swaps in the bad one itself. The
    // lambdas capture nothing, which is what lets them convert to this plain function pointer.
    int (*call)(QelcModel*, QelcModel*, double*, double*, double*, lsTransform*, QelcLineSegIntersectResult*);
  };
  const Refused cases[] = {
      {"IxBoxLineSegment: Model is null.\n",
       [](QelcModel*, QelcModel*, double* f, double* t, double*, lsTransform*, QelcLineSegIntersectResult* h) {
         return IxBoxLineSegment(nullptr, f, t, h, nullptr);
       }},
      {"IxSphereLineSegment: Segment is null.\n",
       [](QelcModel*, QelcModel* s, double*, double* t, double*, lsTransform*, QelcLineSegIntersectResult* h) {
         return IxSphereLineSegment(s, nullptr, t, h, nullptr);
       }},
      {"IxCylinderLineSegment: Result is null.\n",
       [](QelcModel* b, QelcModel*, double* f, double* t, double*, lsTransform*, QelcLineSegIntersectResult*) {
         // The model passed is a box, yet the null result is what gets reported: null checks come
         // before the type check.
         return IxCylinderLineSegment(b, f, t, nullptr, nullptr);
       }},
      {"IxPlaneLineSegment: The segment is not finite.\n",
       [](QelcModel* b, QelcModel*, double* f, double*, double* n, lsTransform*, QelcLineSegIntersectResult* h) {
         // Again a box model, here with a NaN end point: the finiteness check also comes before
         // the type check.
         return IxPlaneLineSegment(b, f, n, h, nullptr);
       }},
      {"IxSphereLineSegment: The model's geometry is not of type 1.\n",
       [](QelcModel* b, QelcModel*, double* f, double* t, double*, lsTransform*, QelcLineSegIntersectResult* h) {
         return IxSphereLineSegment(b, f, t, h, nullptr);
       }},
      {"IxBoxLineSegment: The model's geometry is not of type 2.\n",
       [](QelcModel*, QelcModel* s, double* f, double* t, double*, lsTransform*, QelcLineSegIntersectResult* h) {
         return IxBoxLineSegment(s, f, t, h, nullptr);
       }},
      {"CylinderLineSegment: The size is negative or not finite.\n",
       [](QelcModel*, QelcModel*, double* f, double* t, double*, lsTransform* p, QelcLineSegIntersectResult* h) {
         // The kernels take a pose and sizes instead of a model. One negative size is enough for a
         // refusal, though the other is valid.
         return CylinderLineSegment(p, 1.0, -1.0, f, t, h, nullptr);
       }},
      {"SphereLineSeg: Input is null.\n",
       [](QelcModel*, QelcModel*, double* f, double* t, double*, lsTransform*, QelcLineSegIntersectResult* h) {
         return SphereLineSeg(nullptr, 1.0, f, t, h, nullptr);
       }},
      {"SphereLineSeg: The pose or the segment is not finite.\n",
       [](QelcModel*, QelcModel*, double*, double* t, double* n, lsTransform* p, QelcLineSegIntersectResult* h) {
         return SphereLineSeg(p, 1.0, n, t, h, nullptr);
       }},
  };
  for (const Refused& k : cases) {
    SCOPED_TRACE(k.message);
    ZyTest::LogCapture log;
    EXPECT_EQ(k.call(boxModel, sphereModel, from, to, nan, &pose, &r), 0);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    const QelcLineSegIntersectResult before = markedHit();
    // r is filled once, before the loop. As no refusal may write to it, the same record serves all
    // cases, and a stray write would also fail those that follow.
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
  }
  // The kernels themselves, as the capsule's cast calls them: a cylinder thinner than 1e-14 is
  // never hit, a sphere is.
  EXPECT_EQ(CylinderLineSegment(&pose, 1.0, 1e-15, from, to, &r, nullptr), 0);
  // This comes after the loop because it does write r. From z 5 the unit sphere at the origin is
  // met at z 1, after a distance of 4.
  ASSERT_EQ(SphereLineSeg(&pose, 1.0, from, to, &r, nullptr), 1);
  EXPECT_DOUBLE_EQ(r.point[2], 1.0);
  EXPECT_DOUBLE_EQ(r.distance, 4.0);
  QelcModelDestroy(boxModel);
  QelcModelDestroy(sphereModel);
  QelcGeometryDestroy(box);
  QelcGeometryDestroy(sphere);
}

// ---- A sweep over many boxes ----

// The slab test on its own: the segment in the box's frame, the latest entry over the three slabs
// and the earliest exit; the normal is the entry slab's outward axis.
bool slabHit(const ZyTest::SweptBox& b, const double* from, const double* to, double* distance, double* normal) {
  // Past the bounding sphere of the box by more than its radius: no slab to test.
  double w[3], e[3], we = 0.0, ee = 0.0, ww = 0.0;
  // w runs from the segment's start to the box centre and e along the segment. Their dot products
  // give the centre's distance from the line without a square root.
  for (int j = 0; j < 3; ++j) {
    w[j] = b.pose[12 + j] - from[j], e[j] = to[j] - from[j];
    we += w[j] * e[j], ee += e[j] * e[j], ww += w[j] * w[j];
  }
  const double r2 = b.h[0] * b.h[0] + b.h[1] * b.h[1] + b.h[2] * b.h[2];
  // ww - we²/ee is the squared distance from the centre to the endless line through the segment,
  // and the division needs from and to to differ. The slack of 1.0001 keeps rounding from
  // rejecting a box that is just touched. Boxes behind the start pass here and are left to the
  // slabs.
  if (ww - we * we / ee > r2 * 1.0001) return false;
  double a[3], d[3];
  // Dotting with the rows of the pose moves the start (a) and the direction (d) into the box's
  // frame. d is not normalised, so the parameters below run from 0 at from to 1 at to.
  for (int i = 0; i < 3; ++i) {
    a[i] = d[i] = 0.0;
    for (int j = 0; j < 3; ++j) {
      a[i] += (from[j] - b.pose[12 + j]) * b.pose[4 * i + j];
      d[i] += (to[j] - from[j]) * b.pose[4 * i + j];
    }
  }
  double enter = 0.0, leave = 1.0;
  int axis = -1;
  double sign = 0.0;
  for (int i = 0; i < 3; ++i) {
    // Parallel to this slab there is no plane to cross and the division would be by zero: outside
    // it the segment misses, inside it the slab sets no limit.
    if (d[i] == 0.0) {
      if (std::fabs(a[i]) > b.h[i]) return false;
      continue;
    }
    double t0 = (-b.h[i] - a[i]) / d[i], t1 = (b.h[i] - a[i]) / d[i];
    double s = -1.0;
    // Running against the axis, the segment meets the +h face first, so the order and the sign
    // flip. With a = 5, d = -10 and h = 1, t0 is 0.6 and t1 is 0.4; after the swap the entry is
    // 0.4 with normal sign +1.
    if (t0 > t1) std::swap(t0, t1), s = 1.0;
    // The strict comparison keeps the lower axis on a tie, and leaves axis at -1 when every slab
    // was entered at or before the start.
    if (t0 > enter) enter = t0, axis = i, sign = s;
    leave = std::fmin(leave, t1);
    // As leave starts at 1 and enter at 0, this also rejects boxes beyond the segment's end (enter
    // above 1) and behind its start (leave below 0).
    if (enter > leave) return false;
  }
  if (axis < 0) return false;  // starts inside: not drawn here
  const double L = std::sqrt((to[0] - from[0]) * (to[0] - from[0]) + (to[1] - from[1]) * (to[1] - from[1]) +
                             (to[2] - from[2]) * (to[2] - from[2]));
  *distance = enter * L;
  for (int j = 0; j < 3; ++j) normal[j] = sign * b.pose[4 * axis + j];
  return true;
}

// Rays from outside every box through the cube: the nearest hit over all models, each cast only up
// to the nearest hit so far, is the one the slab test finds, with or without the cached world boxes
// as a prefilter.
TEST_F(IxPrimitiveLineSegmentTest, TheNearestHitAmongAThousandTurnedBoxesIsTheSlabTestsOne) {
  std::vector<ZyTest::SweptBox> boxes = ZyTest::sweptBoxes(54, 1000);
  std::vector<QelcGeometry*> geometries;
  std::vector<QelcModel*> models;
  for (ZyTest::SweptBox& b : boxes) {
    // h holds half sides while QelcBoxCreate takes full ones.
    geometries.push_back(QelcBoxCreate(2 * b.h[0], 2 * b.h[1], 2 * b.h[2]));
    models.push_back(QelcModelCreate(geometries.back()));
    QelcModelSetTransformPtr(models.back(), b.pose);
  }
  // The world boxes the models cache, for the same query with them as a prefilter.
  std::vector<const double*> cached;
  for (QelcModel* m : models) {
    double min[3], max[3];
    // The returned min and max go unused; what is kept is the pointer to the model's own box.
    // cached has the same order as models, and its pointers are valid only while the models live.
    QelcModelGetAABB(m, min, max);
    cached.push_back(m->box);
  }
  const int rays = ZyTest::kSanitizerBuild ? 10000 : 100000;
  std::mt19937 rng(4);
  int hits = 0;
  for (int n = 0; n < rays; ++n) {
    double from[3], to[3];
    ZyTest::sweepRay(rng, from, to);
    // The expected answer is a plain scan of every box with slabHit. The strict comparison keeps
    // the lower index if two boxes are equally near.
    int expectBox = -1;
    double expectDistance = DBL_MAX, expectNormal[3] = {0, 0, 0};
    for (size_t i = 0; i < boxes.size(); ++i) {
      double d, nrm[3];
      if (slabHit(boxes[i], from, to, &d, nrm) && d < expectDistance) {
        expectBox = int(i), expectDistance = d;
        std::memcpy(expectNormal, nrm, sizeof nrm);
      }
    }
    QelcLineSegIntersectResult best = {}, prefiltered = {};
    const int gotBox = ZyTest::nearestHit(models, from, to, nullptr, &best);
    ASSERT_EQ(ZyTest::nearestHit(models, from, to, cached.data(), &prefiltered), gotBox) << "ray " << n;
    if (gotBox >= 0) {
      // Exact equality is intended: the prefilter may skip models but must not change the distance
      // computed for the one that is hit.
      ASSERT_EQ(prefiltered.distance, best.distance);
    }
    // Both sides use -1 for no hit, so this line also checks that rays the slab test calls misses
    // are misses for the library.
    ASSERT_EQ(gotBox, expectBox) << "ray " << n;
    if (gotBox < 0) continue;
    ++hits;
    ASSERT_NEAR(best.distance, expectDistance, 1e-9) << "ray " << n;
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(best.normal[k], expectNormal[k], 1e-9) << "ray " << n;
  }
  // Guards against a sweep that passes because nearly every ray misses. The bound scales with the
  // ray count, so it also holds for the shorter sanitizer run.
  EXPECT_GT(hits, rays / 4);
  for (size_t i = 0; i < models.size(); ++i) {
    QelcModelDestroy(models[i]);
    QelcGeometryDestroy(geometries[i]);
  }
}

}  // namespace
