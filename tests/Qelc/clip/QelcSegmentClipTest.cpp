// Segments clipped against the plane z = 0 and against a box at the origin.
#include "QelcSegmentClip.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Points {
  lsVec3 buffer[8];
  lsVec3* cursor = buffer;
  std::vector<lsVec3> appended() const { return std::vector<lsVec3>(buffer, const_cast<const lsVec3*>(cursor)); }
};

void expectPoints(const std::vector<lsVec3>& expected, const std::vector<lsVec3>& got) {
  ASSERT_EQ(expected.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(expected[i].x, got[i].x);
    EXPECT_DOUBLE_EQ(expected[i].y, got[i].y);
    EXPECT_DOUBLE_EQ(expected[i].z, got[i].z);
  }
}

}  // namespace

TEST(SegmentPlaneIntersect, EndPointFormCrossesParallelOrMisses) {
  struct Case {
    lsVec3 a, b;
    int answer;
    lsVec3 out;  // the sentinel (7, 7, 7) when out must stay untouched
  } cases[] = {
      {{0, 0, 1}, {2, 0, -1}, 1, {1, 0, 0}},
      {{0, 0, -1}, {2, 0, 1}, 1, {1, 0, 0}},
      {{0, 0, 1}, {5, 5, 1 + 1e-7}, 2, {7, 7, 7}},  // rises 1e-7 over a length of 7
      {{0, 0, 1}, {0, 0, 2}, 0, {7, 7, 7}},
      {{1, 1, -2}, {3, 1, -1}, 0, {7, 7, 7}},
      {{1, 1, 0}, {1, 1, -3}, 1, {1, 1, 0}},          // an end on the plane crosses
      {{0, 0, 0.3}, {1, 0, -0.7}, 1, {0.3, 0, 0}},    // z exactly 0, not a rounding of it
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "a.z " << k.a.z << " b.z " << k.b.z);
    lsVec3 out = {7, 7, 7};
    EXPECT_EQ(k.answer, SegmentPlaneIntersect(k.a, k.b, &out));
    EXPECT_NEAR(k.out.x, out.x, 1e-15);
    EXPECT_EQ(k.out.y, out.y);
    EXPECT_EQ(k.out.z, out.z);
  }
}

TEST(SegmentPlaneIntersect, IntervalFormKeepsThePartBelowThePlane) {
  struct Case {
    const char* what;
    lsVec3 p, d;
    double invDz;
    bool answer;
    double t0, t1;  // the interval afterwards, from [-1, 1]
  } cases[] = {
      {"falling through", {0, 0, 1}, {0, 0, -2}, -0.5, true, 0.5, 1.0},
      {"rising through", {0, 0, -1}, {0, 0, 2}, 0.5, true, -1.0, 0.5},
      {"flat on the plane", {0, 0, 0}, {1, 0, 0}, DBL_MAX, true, -1.0, 1.0},
      {"flat above the plane", {0, 0, 0.1}, {1, 0, 0}, DBL_MAX, false, -1.0, 1.0},
      {"rising, wholly above", {0, 0, 3}, {0, 0, 1}, 1.0, false, -1.0, -3.0},
      // A rise too small for its reciprocal: the caller passes DBL_MAX, the products overflow
      // to infinities that still compare the right way.
      {"creeping up, above", {0, 0, 2}, {1, 0, 1e-320}, DBL_MAX, false, -1.0, -kInf},
      {"creeping up, below", {0, 0, -2}, {1, 0, 1e-320}, DBL_MAX, true, -1.0, 1.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    double t0 = -1.0, t1 = 1.0;
    EXPECT_EQ(k.answer, SegmentPlaneIntersect(t0, t1, k.p, k.d, k.invDz));
    EXPECT_EQ(k.t0, t0);
    EXPECT_EQ(k.t1, t1);
  }
}

TEST(SegmentPlaneReciprocalZ, LargestFiniteDoubleWhereTheReciprocalIsNot) {
  EXPECT_EQ(2.0, SegmentPlaneReciprocalZ(0.5));
  EXPECT_EQ(-4.0, SegmentPlaneReciprocalZ(-0.25));
  EXPECT_EQ(DBL_MAX, SegmentPlaneReciprocalZ(0.0));
  EXPECT_EQ(DBL_MAX, SegmentPlaneReciprocalZ(1e-320));
  EXPECT_EQ(-DBL_MAX, SegmentPlaneReciprocalZ(-1e-320));
}

TEST(AddPlaneBoxPoints, CrossingsOnlyOrTheWholePartBelow) {
  struct Case {
    const char* what;
    lsVec3 p, d;
    std::vector<lsVec3> clipped, segment;
  } cases[] = {
      {"half below", {0, 0, 0}, {0, 0, 1}, {{0, 0, 0}}, {{0, 0, -1}, {0, 0, 0}}},
      {"half below, falling", {2, 0, 0}, {0, 0, -1}, {{2, 0, 0}}, {{2, 0, 0}, {2, 0, -1}}},
      {"wholly below", {0, 0, -3}, {1, 0, 1}, {}, {{-1, 0, -4}, {1, 0, -2}}},
      {"wholly above", {0, 0, 3}, {1, 0, 1}, {}, {}},
      {"flat below", {0, 0, -1}, {1, 1, 0}, {}, {{-1, -1, -1}, {1, 1, -1}}},
      // Slanted: the crossing at t = 0.3 / 0.7 lies exactly on the plane.
      {"slanted", {0, 0, 0.3}, {1, 0, -0.7}, {{0.3 / 0.7, 0, 0}}, {{0.3 / 0.7, 0, 0}, {1, 0, -0.4}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const double invDz = SegmentPlaneReciprocalZ(k.d.z);
    Points clipped, segment;
    AddPlaneBoxClippedPoints(clipped.cursor, k.p, k.d, invDz);
    AddPlaneBoxSegmentPoints(segment.cursor, k.p, k.d, invDz);
    expectPoints(k.clipped, clipped.appended());
    expectPoints(k.segment, segment.appended());
  }
}

TEST(ClipSegmentToBox, SlabsNarrowTheIntervalAxisByAxis) {
  const lsVec3 h = {1, 1, 1};
  struct Case {
    const char* what;
    lsVec3 p, d;
    double t0in, t1in;
    bool answer;
    double t0, t1;
  } cases[] = {
      {"through along x", {0, 0, 0}, {2, 0, 0}, -1, 1, true, -0.5, 0.5},
      {"through against x", {0, 0, 0}, {-2, 0, 0}, -1, 1, true, -0.5, 0.5},
      {"touching a face at its end", {2, 0, 0}, {1, 0, 0}, -1, 1, true, -1, -1},
      {"parallel on the face", {0, 1, 0}, {2, 1e-15, 0}, -1, 1, true, -0.5, 0.5},
      {"parallel outside", {0, 1.5, 0}, {2, 1e-15, 0}, -1, 1, false, -0.5, 0.5},  // x narrowed first
      // x keeps t in [-2.5, -0.5], then y asks for [0.5, 2.5]: empty.
      {"past the corner", {1.5, 1.5, 9}, {1, -1, 0}, -5, 5, false, 0.5, -0.5},
      {"caller's interval inside", {0, 0, 0}, {0, 0, 2}, 0, 0.25, true, 0, 0.25},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    double t0 = k.t0in, t1 = k.t1in;
    EXPECT_EQ(k.answer, ClipSegmentToBox(t0, t1, k.p, k.d, SegmentBoxReciprocal(k.d), h));
    EXPECT_DOUBLE_EQ(k.t0, t0);
    EXPECT_DOUBLE_EQ(k.t1, t1);
  }
}

TEST(AddBoxBoxClippedPoints, AppendsOnlyTheEndsThatWereCut) {
  const lsVec3 h = {1, 1, 1};
  struct Case {
    const char* what;
    lsVec3 p, d, invD;
    bool answer;
    std::vector<lsVec3> points;
  } cases[] = {
      {"through", {0, 0, 0}, {2, 0, 0}, {0.5, kInf, kInf}, true, {{-1, 0, 0}, {1, 0, 0}}},
      {"through, entry first", {0, 0, 0}, {-2, 0, 0}, {-0.5, kInf, kInf}, true, {{1, 0, 0}, {-1, 0, 0}}},
      {"inside", {0, 0, 0}, {0.5, 0, 0}, {2, kInf, kInf}, true, {}},
      {"beside", {0, 2, 0}, {2, 0, 0}, {0.5, kInf, kInf}, false, {}},
      {"one end out", {1, 0, 0}, {1, 0, 0}, {1, kInf, kInf}, true, {{1, 0, 0}}},
      {"on a face, nearly parallel", {0, 1, 0}, {2, 1e-15, 0}, {0.5, 1e15, kInf}, true,
       {{-1, 1 - 0.5e-15, 0}, {1, 1 + 0.5e-15, 0}}},
      {"beyond a face, nearly parallel", {0, 1.5, 0}, {2, 1e-15, 0}, {0.5, 1e15, kInf}, false, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Points out;
    EXPECT_EQ(k.answer, AddBoxBoxClippedPoints(out.cursor, k.p, k.d, k.invD, h, 0.001));
    expectPoints(k.points, out.appended());
  }
}

TEST(AddBoxBoxSegmentPointsWithOutput, BothEndsAndTheNarrowedInterval) {
  const lsVec3 h = {1, 1, 1};
  const lsVec3 d = {0, 0, 2};
  const lsVec3 invD = SegmentBoxReciprocal(d);
  struct Case {
    double t0in, t1in;
    bool answer;
    double t0, t1;
    std::vector<lsVec3> points;
  } cases[] = {
      {-1, 1, true, -0.5, 0.5, {{0, 0, -1}, {0, 0, 1}}},
      {0, 1, true, 0, 0.5, {{0, 0, 0}, {0, 0, 1}}},       // the start lies inside: left at 0
      {0.1, 0.2, true, 0.1, 0.2, {{0, 0, 0.2}, {0, 0, 0.4}}},
      {0.75, 1, false, 0.75, 0.5, {}},                   // narrowed, then found empty
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "[" << k.t0in << ", " << k.t1in << "]");
    Points out;
    double t0 = k.t0in, t1 = k.t1in;
    EXPECT_EQ(k.answer, AddBoxBoxSegmentPointsWithOutput(out.cursor, {0, 0, 0}, d, invD, h, 0.001, t0, t1));
    EXPECT_EQ(k.t0, t0);
    EXPECT_EQ(k.t1, t1);
    expectPoints(k.points, out.appended());
  }
}

TEST(SegmentBoxReciprocal, ComponentsTheClipNeverReadsAreFinite) {
  const lsVec3 r = SegmentBoxReciprocal({4, -1e-15, 0});
  EXPECT_EQ(0.25, r.x);
  EXPECT_EQ(DBL_MAX, r.y);
  EXPECT_EQ(DBL_MAX, r.z);
}
