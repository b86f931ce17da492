// Segments clipped against the plane z = 0, against a box at the origin and against a cylinder on z.
#include "QelcSegmentClip.h"
#include "QelcTriangleList.h"
#include "support/KernelTriangle.h"
#include "support/TriangleKernelFixtures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using Tri = ZyTest::KernelTriangle;

// Serves two purposes: the reciprocal of a zero direction component in hand-written invD vectors,
// and the expected interval end where a product overflows.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The cursor points into the struct's own buffer, so use a Points in place: a copy's cursor would
// still point into the original. A clipper takes the cursor by reference and moves it on, and the
// distance from the buffer's start is the number of points appended. There is room for eight.
struct Points {
  lsVec3 buffer[8];
  lsVec3* cursor = buffer;
  // In a const member buffer decays to const lsVec3* while cursor stays lsVec3*. The vector's
  // range constructor needs both iterators to have one type, hence the cast.
  std::vector<lsVec3> appended() const { return std::vector<lsVec3>(buffer, const_cast<const lsVec3*>(cursor)); }
};

// Order counts: point i is compared with point i, so a clipper that swaps entry and exit fails.
// The size assertion comes first to keep the loop inside both vectors, and it leaves just this
// helper, so the calling test carries on with its next case.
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

// The answer is 1 for a crossing, 2 for a segment too nearly parallel to the plane and 0 for one
// wholly on one side. In the first case z goes from 1 to -1, so the crossing lies halfway, at x =
// 1. The third case shows that parallel is a matter of slope, not of an exact zero.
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
    // x is interpolated and may round, so it gets a small tolerance. y and z are compared exactly:
    // a z of 1e-17 where the plane is at 0 would fail here.
    EXPECT_NEAR(k.out.x, out.x, 1e-15);
    EXPECT_EQ(k.out.y, out.y);
    EXPECT_EQ(k.out.z, out.z);
  }
}

// The plane is met at t = -p.z * invDz. A falling line is below it after that t, so t0 is raised;
// a rising one is below it before, so t1 is lowered. Falling from z = 1 with d.z = -2 gives -1 *
// -0.5 = 0.5, and [-1, 1] becomes [0.5, 1].
TEST(SegmentPlaneIntersect, IntervalFormKeepsThePartBelowThePlane) {
  struct Case {
    const char* what;
    lsVec3 p, d;
    double invDz;
    // False does not mean the interval was left alone. For the line rising from z = 3, t1 drops to
    // -3, below t0 = -1, and stays there, while the flat line above the plane is rejected with
    // [-1, 1] unchanged.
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

// p is the segment's middle and d its half extent, so t runs over [-1, 1]: p.z = -3 with d.z = 1
// spans z from -4 to -2. The clipped form appends just the crossing, so a segment wholly below
// gives nothing, while the segment form appends both ends of the part below in order of rising t.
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
    // One reciprocal feeds both calls, so the two forms cut the segment at the same parameter.
    const double invDz = SegmentPlaneReciprocalZ(k.d.z);
    Points clipped, segment;
    AddPlaneBoxClippedPoints(clipped.cursor, k.p, k.d, invDz);
    AddPlaneBoxSegmentPoints(segment.cursor, k.p, k.d, invDz);
    expectPoints(k.clipped, clipped.appended());
    expectPoints(k.segment, segment.appended());
  }
}

// The slabs are taken in the order x, y, z, and an interval that shrinks to one point still counts
// as a hit: from x = 2 with d.x = 1 the box allows t in [-3, -1], which meets [-1, 1] at -1 alone.
// On a miss t0 and t1 keep whatever the earlier axes made of them, so a caller must not read them
// as a valid range.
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
    // A direction component as small as 1e-15 is treated as parallel: the slab then merely accepts
    // or rejects the segment by its position, and a position exactly on the face is accepted.
    EXPECT_EQ(k.answer, ClipSegmentToBox(t0, t1, k.p, k.d, SegmentBoxReciprocal(k.d), h));
    EXPECT_DOUBLE_EQ(k.t0, t0);
    EXPECT_DOUBLE_EQ(k.t1, t1);
  }
}

// The answer says whether the segment meets the box, not whether points were added: a segment
// wholly inside answers true and appends none. Points follow the parameter, so with d.x = -2 the
// entry at x = 1 comes before the exit at x = -1.
TEST(AddBoxBoxClippedPoints, AppendsOnlyTheEndsThatWereCut) {
  const lsVec3 h = {1, 1, 1};
  struct Case {
    const char* what;
    // Written by hand rather than taken from SegmentBoxReciprocal, so the clipper also meets
    // infinities and a large finite 1e15. In the nearly parallel case on the face y = 1, using
    // that 1e15 to cut would end the segment at t = 0; the expected points at t = -0.5 and 0.5
    // show that the y slab leaves it alone.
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

// t0 and t1 are both input and output, and the points are p + t * d for the narrowed values: with
// d.z = 2 the interval [0.1, 0.2] gives z = 0.2 and 0.4. When the start 0.75 lies past the exit at
// 0.5, t1 has already become 0.5 by the time the answer is false, and no point is appended.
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
    // Exact comparison is intended: an end that was not cut must come back bit for bit, and the
    // cuts at -0.5 and 0.5 have exact binary values.
    EXPECT_EQ(k.t0, t0);
    EXPECT_EQ(k.t1, t1);
    expectPoints(k.points, out.appended());
  }
}

// The reciprocal of -1e-15 would be a finite -1e15, yet it is replaced as well, and by a positive
// value. Here the replacement depends on how small the component is, not on overflow, and the sign
// is dropped, unlike in SegmentPlaneReciprocalZ.
TEST(SegmentBoxReciprocal, ComponentsTheClipNeverReadsAreFinite) {
  const lsVec3 r = SegmentBoxReciprocal({4, -1e-15, 0});
  EXPECT_EQ(0.25, r.x);
  EXPECT_EQ(DBL_MAX, r.y);
  EXPECT_EQ(DBL_MAX, r.z);
}

// Cylinder r 1, half height 2 unless the case says otherwise.
TEST(SegmentCylinderIntersect, NarrowsToTheInsideAndTellsWhatBoundsEachEnd) {
  // In contrast to the box clip, every miss here hands the interval back as given, with both kinds
  // at -1. On a hit the kind names the tighter bound: along (1, 0, 1) the side is met at t = 1, so
  // a half height of 0.5 makes it the cap, 2 makes it the side, and 1 is a tie that the side wins.
  struct Case {
    const char* name;
    lsVec3 p, d;
    double t0, t1, r, h;
    bool hit;
    double e0, e1;  // the narrowed interval
    int k0, k1;     // 0 side, 1 cap, -1 undecided
  } cases[] = {
      {"along the axis inside the radius", {0.5, 0, 0}, {0, 0, 1}, -5, 5, 1, 2, true, -2, 2, 1, 1},
      {"along the axis outside the radius", {1.5, 0, 0}, {0, 0, 1}, -5, 5, 1, 2, false, -5, 5, -1, -1},
      {"across the axis", {0, 0, 0}, {1, 0, 0}, -5, 5, 1, 2, true, -1, 1, 0, 0},
      {"across, above the cap", {0, 0, 2.5}, {1, 0, 0}, -5, 5, 1, 2, false, -5, 5, -1, -1},
      {"missing the circle", {0, 2, 0}, {1, 0, 0.1}, -5, 5, 1, 2, false, -5, 5, -1, -1},
      // Slanted (1, 0, 1) through the origin, half height 0.5: enters and leaves through the caps.
      {"slanted through both caps", {0, 0, 0}, {1, 0, 1}, -5, 5, 1, 0.5, true, -0.5, 0.5, 1, 1},
      // Half height 2: the side bounds both ends.
      {"slanted through the side", {0, 0, 0}, {1, 0, 1}, -5, 5, 1, 2, true, -1, 1, 0, 0},
      // From (0, 0, 0) along (1, 0, 1), half height 0.5 and the interval [0, 5]: the exit through
      // the top cap; the entry left at 0, bounded below by the bottom cap.
      {"an end inside keeps its parameter", {0, 0, 0}, {1, 0, 1}, 0, 5, 1, 0.5, true, 0, 0.5, 1, 1},
      {"interval ending before the circle", {-3, 0, 0}, {1, 0, 0}, 0, 1, 1, 2, false, 0, 1, -1, -1},
      {"interval starting after it", {3, 0, 0}, {1, 0, 0}, 0, 1, 1, 2, false, 0, 1, -1, -1},
      {"ties go to the side", {0, 0, 0}, {1, 0, 1}, -5, 5, 1, 1, true, -1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double t0 = c.t0, t1 = c.t1;
    // 7 is not among the expected kinds, so an output that was left unwritten shows up.
    int k0 = 7, k1 = 7;
    EXPECT_EQ(c.hit, SegmentCylinderIntersectWithOutput(t0, t1, c.p, c.d, c.r, c.h, k0, k1));
    EXPECT_DOUBLE_EQ(c.e0, t0);
    EXPECT_DOUBLE_EQ(c.e1, t1);
    EXPECT_EQ(c.k0, k0);
    EXPECT_EQ(c.k1, k1);
    // The first call has already narrowed t0 and t1, so the plain form starts from fresh copies.
    // Both forms must then agree exactly, not just closely.
    double s0 = c.t0, s1 = c.t1;
    EXPECT_EQ(c.hit, SegmentCylinderIntersect(s0, s1, c.p, c.d, c.r, c.h));
    EXPECT_EQ(t0, s0);
    EXPECT_EQ(t1, s1);
  }
}

TEST(AddBoxCylPoints, CutEndsBothEndsAndACapsuleCoreWithoutCaps) {
  const double r = 1.0;
  // From (0, 0, 0) along (1, 0, 1): leaves the cylinder (r 1, half height 0.5) through the top cap
  // at (0.5, 0, 0.5) and enters through the bottom one at (-0.5, 0, -0.5).
  const lsVec3 p = {0, 0, 0}, d = {1, 0, 1};
  {
    // The side would be met at t = -1 and 1, but the caps come sooner, at -0.5 and 0.5, so both
    // cut points lie on caps.
    Points out;
    AddBoxCylClippedPoints(out.cursor, p, d, r, 0.5, -1.0, 1.0);
    expectPoints({{-0.5, 0, -0.5}, {0.5, 0, 0.5}}, out.appended());
  }
  {
    // Through the top cap and the side (half height 0.5, from below the centre): only the side
    // crossing with the capsule flag.
    const lsVec3 q = {-1.5, 0, 0}, e = {1.5, 0, 0.75};  // t = 1/3: side at x = -1; t = 2/3: cap z 0.5
    // With the flag set, the cut at the cap is dropped while the one at the side stays. At t = 1/3
    // the height is 0.25, inside the half height, so the side crossing is a real one for both
    // calls.
    Points cyl, core;
    AddBoxCylOrCapClippedPoints(cyl.cursor, q, e, r, 0.5, 0.0, 1.0, false);
    AddBoxCylOrCapClippedPoints(core.cursor, q, e, r, 0.5, 0.0, 1.0, true);
    ASSERT_EQ(cyl.appended().size(), 2u);
    EXPECT_NEAR(cyl.buffer[0].x, -1.0, 1e-12);
    EXPECT_NEAR(cyl.buffer[1].z, 0.5, 1e-12);
    ASSERT_EQ(core.appended().size(), 1u);
    EXPECT_NEAR(core.buffer[0].x, -1.0, 1e-12);
  }
  {
    // Both ends, also when an end lies inside and was left as given.
    Points out;
    // The given start 0 lies inside the cylinder and is kept, whereas 5 is cut to 0.5 by the top
    // cap. All three segment forms below must append the same two points.
    double t0 = 0.0, t1 = 5.0;
    EXPECT_TRUE(AddBoxCylSegmentPointsWithOutput(out.cursor, p, d, r, 0.5, t0, t1));
    EXPECT_EQ(0.0, t0);
    EXPECT_EQ(0.5, t1);
    expectPoints({{0, 0, 0}, {0.5, 0, 0.5}}, out.appended());
    Points copy;
    // This form gets its interval as literals, so the caller learns the narrowed range from the
    // points alone.
    AddBoxCylSegmentPoints(copy.cursor, p, d, r, 0.5, 0.0, 5.0);
    expectPoints(out.appended(), copy.appended());
    Points kinds;
    int k[2] = {7, 7};
    double u0 = 0.0, u1 = 5.0;
    AddBoxCylSegmentPoints2(kinds.cursor, p, d, r, 0.5, u0, u1, k);
    expectPoints(out.appended(), kinds.appended());
    // The start was not cut, yet its kind is still the cap: going backwards, the bottom cap at t =
    // -0.5 would be met before the side at t = -1.
    EXPECT_EQ(1, k[0]);
    EXPECT_EQ(1, k[1]);
  }
  {
    // A miss appends nothing and says so.
    Points out;
    double t0 = -1.0, t1 = 1.0;
    EXPECT_FALSE(AddBoxCylSegmentPointsWithOutput(out.cursor, {0, 3, 0}, {1, 0, 0}, r, 0.5, t0, t1));
    // Both calls share one cursor, so the single check for emptiness below covers them both.
    AddBoxCylClippedPoints(out.cursor, {0, 3, 0}, {1, 0, 0}, r, 0.5, -1.0, 1.0);
    EXPECT_TRUE(out.appended().empty());
  }
}

// The counterpart to AddBoxBoxClippedPoints, on much the same segments: here an end inside the box
// is appended too. The segment from x = 0 to x = 2 therefore gives (0, 0, 0) and (1, 0, 0), where
// the clipped form gives just the second.
TEST(AddBoxBoxSegmentPoints, BothEndsOfThePartInsideTheBox) {
  const lsVec3 h = {1, 1, 1};
  struct Case {
    const char* what;
    lsVec3 p, d;
    bool answer;
    std::vector<lsVec3> points;
  } cases[] = {
      {"through", {0, 0.5, 0}, {2, 0, 0}, true, {{-1, 0.5, 0}, {1, 0.5, 0}}},
      {"inside: its own ends", {0, 0, 0}, {0.5, 0, 0}, true, {{-0.5, 0, 0}, {0.5, 0, 0}}},
      {"one end out", {1, 0, 0}, {1, 0, 0}, true, {{0, 0, 0}, {1, 0, 0}}},
      {"beside", {0, 2, 0}, {2, 0, 0}, false, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Points out;
    EXPECT_EQ(k.answer, AddBoxBoxSegmentPoints(out.cursor, k.p, k.d, SegmentBoxReciprocal(k.d), h, 0.001));
    expectPoints(k.points, out.appended());
  }
}

// Every clipper appends at most kQelcClipMaxPoints, over segments that cross, graze and miss a
// box (1, 0.5, 2), the cylinder (r 0.8, half height 0.6) and the plane; the slot after them
// keeps its sentinel.
TEST(SegmentClippers, NoneAppendsMoreThanItsStatedMost) {
  const lsVec3 h = {1, 0.5, 2};
  const double r = 0.8, hh = 0.6;
  const lsVec3 kSentinel = {123, 456, 789};
  // A fixed seed makes the sequence the same on each run, so a failure can be reproduced. The
  // multiplication is meant to wrap, which is well defined for unsigned arithmetic.
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // Sixteen middle bits are used: 0 gives -1, and 65535 gives about 0.99997.
    return ((seed >> 8) & 0xFFFF) / 32768.0 - 1.0;  // [-1, 1)
  };
  for (int n = 0; n < 2000; ++n) {
    // Braces evaluate their elements from left to right, so x, y and z take their draws in a fixed
    // order. As function arguments the order would be up to the compiler.
    const lsVec3 p = {2 * next(), 2 * next(), 2 * next()};
    lsVec3 d = {3 * next(), 3 * next(), 3 * next()};
    if (n % 5 == 0) d.y = 0;  // parallel to a slab
    const lsVec3 invD = SegmentBoxReciprocal(d);
    const double invDz = SegmentPlaneReciprocalZ(d.z);
    // Gives each clipper a fresh buffer with one slot more than the stated maximum. The assertion
    // returns from this lambda alone, so the remaining clippers are still tried on the same
    // segment.
    auto run = [&](const char* what, auto&& call) {
      lsVec3 buffer[kQelcClipMaxPoints + 1];
      for (lsVec3& b : buffer) b = kSentinel;
      lsVec3* cursor = buffer;
      call(cursor);
      SCOPED_TRACE(what);
      ASSERT_LE(cursor - buffer, kQelcClipMaxPoints);
      EXPECT_EQ(kSentinel.x, buffer[kQelcClipMaxPoints].x);
    };
    double t0 = -1.0, t1 = 1.0;
    int kinds[2];
    run("AddBoxBoxClippedPoints", [&](lsVec3*& c) { AddBoxBoxClippedPoints(c, p, d, invD, h, 0); });
    run("AddBoxBoxSegmentPoints", [&](lsVec3*& c) { AddBoxBoxSegmentPoints(c, p, d, invD, h, 0); });
    run("AddBoxBoxSegmentPointsWithOutput",
        [&](lsVec3*& c) { AddBoxBoxSegmentPointsWithOutput(c, p, d, invD, h, 0, t0, t1); });
    run("AddBoxCylClippedPoints", [&](lsVec3*& c) { AddBoxCylClippedPoints(c, p, d, r, hh, -1.0, 1.0); });
    run("AddBoxCylOrCapClippedPoints",
        [&](lsVec3*& c) { AddBoxCylOrCapClippedPoints(c, p, d, r, hh, -1.0, 1.0, n % 2 == 0); });
    run("AddBoxCylSegmentPoints", [&](lsVec3*& c) { AddBoxCylSegmentPoints(c, p, d, r, hh, -1.0, 1.0); });
    // The previous call narrowed t0 and t1 through references. Without the reset the cylinder
    // clipper would start from the part inside the box and cover fewer cases.
    t0 = -1.0, t1 = 1.0;
    run("AddBoxCylSegmentPointsWithOutput",
        [&](lsVec3*& c) { AddBoxCylSegmentPointsWithOutput(c, p, d, r, hh, t0, t1); });
    t0 = -1.0, t1 = 1.0;
    run("AddBoxCylSegmentPoints2", [&](lsVec3*& c) { AddBoxCylSegmentPoints2(c, p, d, r, hh, t0, t1, kinds); });
    run("AddPlaneBoxClippedPoints", [&](lsVec3*& c) { AddPlaneBoxClippedPoints(c, p, d, invDz); });
    run("AddPlaneBoxSegmentPoints", [&](lsVec3*& c) { AddPlaneBoxSegmentPoints(c, p, d, invDz); });
  }
}

// The triangle (0,0,0), (1,0,0), (0,1,0), normal +z, floor -0.1.
TEST(AddPointBelowTriangle, PointsBehindTheFaceInsideItsEdgesWithDepthsClampedByTheFloor) {
  const Tri triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const CxTriangleNE& tri = triangle.t;
  lsVec3 edgeNormals[3];
  // normal x edge points into the triangle, so a point is inside when its offset from each edge
  // has no negative component along that edge's vector. For edge 0 this is (0, 1, 0). For edge 2,
  // running down the y axis, it is (1, 0, 0), and x = -1e-9 is already outside: there is no
  // tolerance.
  for (int k = 0; k < 3; ++k) lsVec3::cross(tri.normal, tri.edges[k], edgeNormals[k]);
  struct Case {
    const char* what;
    lsVec3 p;
    bool appended;
    double depth;
  } cases[] = {
      {"under the face", {0.2, 0.2, -0.05}, true, -0.05},
      {"deeper than the floor", {0.2, 0.2, -0.3}, true, -0.1},
      {"in front of the face", {0.2, 0.2, 0.01}, false, 0},
      {"on the face", {0.2, 0.2, 0}, true, 0},
      {"beyond the hypotenuse", {0.8, 0.8, -0.05}, false, 0},
      {"on edge 0", {0.5, 0, -0.05}, true, -0.05},
      {"on a corner", {1, 0, -0.05}, true, -0.05},
      {"beside edge 2", {-1e-9, 0.5, -0.05}, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PointCursors<kQelcPointBelowTriangleMaxPoints + 1> out;
    EXPECT_EQ(k.appended, AddPointBelowTriangle(k.p, tri, edgeNormals, out.p, out.d, out.s, -0.1));
    EXPECT_EQ(k.appended ? 1 : 0, out.count());
    EXPECT_TRUE(out.inStep());
    EXPECT_EQ(7, out.depths[kQelcPointBelowTriangleMaxPoints]);
    if (!k.appended) continue;
    // The floor limits the reported depth, not the position: the point at z = -0.3 is appended
    // where it is, with depth -0.1.
    EXPECT_EQ(k.p.z, out.points[0].z);
    EXPECT_DOUBLE_EQ(k.depth, out.depths[0]);
    EXPECT_EQ(0, out.surfaces[0]);
  }
}

// With s = w·d measured from a, and d·d = 4, w.x = 1 gives s = 2 and lands halfway, at x = 1. The
// line form uses s / 4 unclamped, so w.x = 3 gives x = 3, while the segment form stops at 2. Its
// answer is true strictly between the ends; s = 4 already counts as the far end.
TEST(ClosestPoints, OnALineAndOnASegment) {
  const lsVec3 a = {0, 0, 0}, d = {2, 0, 0};
  struct Case {
    lsVec3 w;
    lsVec3 onSegment;
    bool interior;
    double onLineX;
  } cases[] = {
      {{-1, 1, 0}, {0, 0, 0}, false, -1},
      {{3, 0, 0}, {2, 0, 0}, false, 3},
      {{1, 5, 0}, {1, 0, 0}, true, 1},
      {{2, 1, 0}, {2, 0, 0}, false, 2},  // s = d·d: the far end
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "w.x " << k.w.x);
    lsVec3 out;
    EXPECT_EQ(k.interior, ClosestPointOnSegment(out, a, d, k.w));
    expectPoints({k.onSegment}, {out});
    ClosestPointOnLine(out, a, d, k.w);
    expectPoints({{k.onLineX, 0, 0}}, {out});
  }
  // A zero direction gives its start, not a division by zero.
  const lsVec3 start = {1, 2, 3}, zero = {0, 0, 0};
  lsVec3 out = {7, 7, 7};
  ClosestPointOnLine(out, start, zero, {4, 5, 6});
  expectPoints({start}, {out});
  // Reset to the sentinel, or the result of the line form would satisfy the check even if the
  // segment form wrote nothing.
  out = {7, 7, 7};
  EXPECT_FALSE(ClosestPointOnSegment(out, start, zero, {4, 5, 6}));
  expectPoints({start}, {out});
}

TEST(ClosestPointToLineBOnLineA, FootOfTheCommonPerpendicularOnA) {
  lsVec3 out;
  // Line A the x axis, line B along y through (2, 0, 1): the foot on A is (2, 0, 0).
  ClosestPointToLineBOnLineA(out, {0, 0, 0}, {1, 0, 0}, {2, 0, 1}, {0, 1, 0});
  expectPoints({{2, 0, 0}}, {out});
  // A shorter, reversed direction on A and a slanted B through (-3, 5, 2) along (1, 1, 0):
  // B meets the plane y = 0 at x = -8.
  ClosestPointToLineBOnLineA(out, {1, 0, 0}, {-0.5, 0, 0}, {-3, 5, 2}, {1, 1, 0});
  // Both lines are unbounded: x = -8 lies at t = 18 along A's direction, far outside [0, 1], and
  // is not clamped.
  expectPoints({{-8, 0, 0}}, {out});
  // Parallel lines: a0.
  ClosestPointToLineBOnLineA(out, {1, 2, 3}, {1, 0, 0}, {0, 5, 0}, {-2, 0, 0});
  expectPoints({{1, 2, 3}}, {out});
}

// Each array holds the centre in its first three elements and the radius in the fourth. A distance
// of 3 against radii 1 + 2 is mere touching and answers false; 2.9 answers true, whichever sphere
// comes first.
TEST(BSphereOverlap, StrictlyCloserThanTheSumOfTheRadii) {
  const double a[4] = {0, 0, 0, 1};
  const double touching[4] = {3, 0, 0, 2};
  const double overlapping[4] = {0, 2.9, 0, 2};
  const double apart[4] = {2, 2, 2, 2};  // |c| = 3.46 > 3
  EXPECT_FALSE(BSphereOverlap(a, touching));
  EXPECT_TRUE(BSphereOverlap(a, overlapping));
  EXPECT_TRUE(BSphereOverlap(overlapping, a));
  EXPECT_FALSE(BSphereOverlap(a, apart));
}

TEST(QuickDisjointAABBTri, AUserTriangleBeyondAFaceOfTheBox) {
  lsVec3 v[3] = {{-0.5, 0.2, 0.2}, {-0.1, 0.5, 0.5}, {0, 0.8, 0.3}};
  QelcUserTriangle tri = {};
  // The triangle holds pointers to v, so the later changes to v reach it without rebuilding it,
  // and v must outlive it.
  for (int k = 0; k < 3; ++k) tri.vertices[k] = &v[k];
  const lsVec3 min = {0, 0, 0}, max = {1, 1, 1};
  EXPECT_FALSE(QuickDisjointAABBTri(min, max, &tri));  // a vertex on the face x = 0
  // The x values are now -0.5, -0.1 and -0.01, all strictly below the box. y and z stay within its
  // range throughout, so x alone decides each answer.
  v[2].x = -0.01;
  EXPECT_TRUE(QuickDisjointAABBTri(min, max, &tri));
  for (lsVec3& p : v) p.x += 2.02;  // all beyond x = 1
  EXPECT_TRUE(QuickDisjointAABBTri(min, max, &tri));
  // One vertex back at x = 0.5 is enough: the triangle is disjoint when all three vertices lie
  // beyond the same face.
  v[0].x = 0.5;
  EXPECT_FALSE(QuickDisjointAABBTri(min, max, &tri));
}
