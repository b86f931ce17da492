// Segment queries: a vertical segment onto unit boxes held still in a universe (the hit point,
// normal and distance checkable by hand), the nearer of two boxes in either order, filters that
// skip or stop, filter boxes hiding the entry face, a composite's child asked through the
// filter, batches of rays, the triangle and box tests, a box settled on a flat height field, and
// refused input.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCompositeCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyHeightField>
#include <Zy/ZyLineSegIntersect>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <map>
#include <vector>

#include "support/LogCapture.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyLineSegIntersectResult;
using Vec = ZyMath::Vector3T<double>;

Zy::ZyTransform at(double x, double y, double z) {
  Zy::ZyTransform t;
  t.setTranslation(x, y, z);
  return t;
}

// Answers per geometry (0 for those not listed) and records what it was asked.
struct ScriptedFilter : Zy::ZyLineSegIntersectSub {
  std::map<const ZyCollisionGeometry*, int> answers;
  std::vector<const ZyCollisionGeometry*> asked;
  int notify(ZyCollisionGeometry* g) override {
    asked.push_back(g);
    auto it = answers.find(g);
    return it == answers.end() ? 0 : it->second;
  }
};

class SegmentWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    universe = new Zy::ZyUniverse(2000, 10000, nullptr);
    Zy::ZyFrame::instance()->addUniverse(universe);
  }
  void TearDown() override { Zy::ZyFrame::release(); }

  // A free unit box centred at (x, y, z).
  ZyCollisionGeometry* box(double x, double y, double z) {
    auto* g = new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
    g->setTransformRelative(at(x, y, z));
    EXPECT_TRUE(universe->addCollisionGeometry(g));
    return g;
  }
  // Places the models.
  void settle() { Zy::ZyFrame::instance()->step(); }
  // A composite at the origin of two unit boxes at x = -2 and 2, placed.
  ZyCollisionGeometry* twoBoxComposite(ZyCollisionGeometry** left, ZyCollisionGeometry** right) {
    auto* composite = new Zy::ZyCompositeCollisionGeometry();
    *left = new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
    *right = new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
    (*left)->setTransformRelative(at(-2.0, 0.0, 0.0));
    (*right)->setTransformRelative(at(2.0, 0.0, 0.0));
    EXPECT_TRUE(composite->addCollisionGeometry(*left));
    EXPECT_TRUE(composite->addCollisionGeometry(*right));
    EXPECT_TRUE(universe->addCollisionGeometry(composite));
    settle();
    return composite;
  }

  Zy::ZyUniverse* universe = nullptr;
};

void expectTopHit(const ZyLineSegIntersectResult& r, const ZyCollisionGeometry* g, double top, double start = 10.0) {
  EXPECT_EQ(r.geometry, g);
  EXPECT_NEAR(r.position[0], 0.0, 1e-9);
  EXPECT_NEAR(r.position[1], 0.0, 1e-9);
  EXPECT_NEAR(r.position[2], top, 1e-9);
  EXPECT_NEAR(r.normal[0], 0.0, 1e-9);
  EXPECT_NEAR(r.normal[1], 0.0, 1e-9);
  EXPECT_NEAR(r.normal[2], 1.0, 1e-9);
  EXPECT_NEAR(r.distance, start - top, 1e-9);
}

TEST_F(SegmentWorld, ADownwardSegmentHitsTheTopOfAUnitBox) {
  ZyCollisionGeometry* cube = box(0.0, 0.0, 0.0);
  settle();
  ZyLineSegIntersectResult r;
  ASSERT_TRUE(Zy::ZyLineSegIntersect(universe, Vec(0, 0, 10), Vec(0, 0, -10), false, &r, nullptr));
  expectTopHit(r, cube, 0.5);
  EXPECT_EQ(r.primitive, -1);
  // Only the answer wanted; a segment that stops short misses and leaves the record alone.
  EXPECT_TRUE(Zy::ZyLineSegIntersect(universe, Vec(0, 0, 10), Vec(0, 0, -10), false, nullptr, nullptr));
  ZyLineSegIntersectResult untouched;
  EXPECT_FALSE(Zy::ZyLineSegIntersect(universe, Vec(0, 0, 10), Vec(0, 0, 1), false, &untouched, nullptr));
  EXPECT_EQ(untouched.geometry, nullptr);
  EXPECT_EQ(untouched.distance, DBL_MAX);
}

// Boxes at z 0 and 3: the one at 3 is nearer, whichever the universe lists first; with firstHit
// the first listed one that is hit answers.
TEST_F(SegmentWorld, OfTwoBoxesTheNearerIsReportedInEitherOrder) {
  for (bool nearFirst : {true, false}) {
    SCOPED_TRACE(nearFirst ? "near box added first" : "far box added first");
    ZyCollisionGeometry *nearBox, *farBox;
    if (nearFirst) {
      nearBox = box(0.0, 0.0, 3.0);
      farBox = box(0.0, 0.0, 0.0);
    } else {
      farBox = box(0.0, 0.0, 0.0);
      nearBox = box(0.0, 0.0, 3.0);
    }
    settle();
    ZyLineSegIntersectResult r;
    ASSERT_TRUE(Zy::ZyLineSegIntersect(universe, Vec(0, 0, 10), Vec(0, 0, -10), false, &r, nullptr));
    expectTopHit(r, nearBox, 3.5);
    ZyLineSegIntersectResult first;
    ASSERT_TRUE(Zy::ZyLineSegIntersect(universe, Vec(0, 0, 10), Vec(0, 0, -10), true, &first, nullptr));
    EXPECT_EQ(first.geometry, nearFirst ? nearBox : farBox);
    universe->destroyCollisionGeometry(nearBox);
    universe->destroyCollisionGeometry(farBox);
  }
}

TEST_F(SegmentWorld, AFilterSkipsAGeometryOrEndsTheSearch) {
  ZyCollisionGeometry* lower = box(0.0, 0.0, 0.0);
  ZyCollisionGeometry* upper = box(0.0, 0.0, 3.0);
  settle();
  struct Case {
    const char* what;
    std::map<const ZyCollisionGeometry*, int> answers;
    bool hit;
    const ZyCollisionGeometry* geometry;
  };
  const Case cases[] = {
      {"skip the upper box: the lower one", {{upper, 1}}, true, lower},
      {"any answer but 0 and 2 skips", {{upper, 7}}, true, lower},
      {"stop at the lower box (listed first): nothing yet", {{lower, 2}}, false, nullptr},
      {"stop at the upper box: the lower hit stays", {{upper, 2}}, true, lower},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedFilter filter;
    filter.answers = c.answers;
    ZyLineSegIntersectResult r;
    EXPECT_EQ(Zy::ZyLineSegIntersect(universe, Vec(0, 0, 10), Vec(0, 0, -10), false, &r, &filter), c.hit);
    EXPECT_EQ(r.geometry, c.geometry);
  }
  // Stopping at the first geometry asks nothing further.
  ScriptedFilter stop;
  stop.answers[lower] = 2;
  Zy::ZyLineSegIntersect(universe, Vec(0, 0, 10), Vec(0, 0, -10), false, nullptr, &stop);
  EXPECT_EQ(stop.asked, std::vector<const ZyCollisionGeometry*>{lower});
}

// A filter box over the top face hides the entry: the nearest hit outside it is the bottom face,
// where the segment leaves the box.
TEST_F(SegmentWorld, AHitInsideAFilterBoxGivesWayToTheNearestOutside) {
  ZyCollisionGeometry* cube = box(0.0, 0.0, 0.0);
  cube->addFilterBox(Zy::ZyOBB(2.0, 2.0, 0.4, at(0.0, 0.0, 0.5)));
  settle();
  ZyLineSegIntersectResult r;
  ASSERT_TRUE(Zy::ZyLineSegIntersectWithCollisionGeometry(cube, Vec(0, 0, 10).data(), Vec(0, 0, -10).data(), false,
                                                          &r, nullptr));
  EXPECT_EQ(r.geometry, cube);
  EXPECT_NEAR(r.position[2], -0.5, 1e-9);
  EXPECT_NEAR(r.normal[2], -1.0, 1e-9);
  EXPECT_NEAR(r.distance, 10.5, 1e-9);

  Zy::ZyArray<ZyLineSegIntersectResult> hits;
  ASSERT_TRUE(Zy::ZyLineSegIntersectWithCollisionGeometry(cube, Vec(0, 0, 10).data(), Vec(0, 0, -10).data(), hits,
                                                          nullptr));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_NEAR(hits[0].distance, 10.5, 1e-9);
  // The universe query sees the same.
  ASSERT_TRUE(Zy::ZyLineSegIntersect(universe, Vec(0, 0, 10), Vec(0, 0, -10), false, &r, nullptr));
  EXPECT_NEAR(r.position[2], -0.5, 1e-9);
  // A segment ending inside the filter box hits nothing it may report.
  hits.resize(3);
  EXPECT_FALSE(Zy::ZyLineSegIntersectWithCollisionGeometry(cube, Vec(0, 0, 10).data(), Vec(0, 0, 0.45).data(), hits,
                                                           nullptr));
  EXPECT_TRUE(hits.empty());
}

TEST_F(SegmentWorld, AllHitsOnOneGeometryComeNearestFirst) {
  ZyCollisionGeometry* cube = box(0.0, 0.0, 0.0);
  settle();
  Zy::ZyArray<ZyLineSegIntersectResult> hits;
  ASSERT_TRUE(Zy::ZyLineSegIntersectWithCollisionGeometry(cube, Vec(0, 0, 10).data(), Vec(0, 0, -10).data(), hits,
                                                          nullptr));
  ASSERT_EQ(hits.size(), 2u);
  expectTopHit(hits[0], cube, 0.5);
  EXPECT_NEAR(hits[1].position[2], -0.5, 1e-6);
  EXPECT_NEAR(hits[1].distance, 10.5, 1e-6);
  // A miss leaves the array as it was.
  EXPECT_FALSE(Zy::ZyLineSegIntersectWithCollisionGeometry(cube, Vec(5, 0, 10).data(), Vec(5, 0, -10).data(), hits,
                                                           nullptr));
  EXPECT_EQ(hits.size(), 2u);
}

// Two child boxes at x = -2 and x = 2 in a composite at the origin: the segment over the right
// one hits it, and reports the child; a filter skipping that child (asked by the composite's
// cast) leaves nothing to hit.
TEST_F(SegmentWorld, ACompositeReportsItsChildAndAsksTheFilterForIt) {
  ZyCollisionGeometry *left, *right;
  ZyCollisionGeometry* composite = twoBoxComposite(&left, &right);
  ZyLineSegIntersectResult r;
  ASSERT_TRUE(Zy::ZyLineSegIntersect(universe, Vec(2, 0, 10), Vec(2, 0, -10), false, &r, nullptr));
  EXPECT_EQ(r.geometry, right);
  EXPECT_NEAR(r.position[2], 0.5, 1e-9);
  ScriptedFilter filter;
  filter.answers[right] = 1;
  EXPECT_FALSE(Zy::ZyLineSegIntersect(universe, Vec(2, 0, 10), Vec(2, 0, -10), false, nullptr, &filter));
  EXPECT_EQ(filter.asked, (std::vector<const ZyCollisionGeometry*>{composite, left, right}));
}

// A batch over the composite: the child hit is tried first on the next ray, and a ray over the
// other child still finds that one.
TEST_F(SegmentWorld, ABatchOverACompositeReportsEachRaysChild) {
  ZyCollisionGeometry *left, *right;
  twoBoxComposite(&left, &right);
  const double starts[][3] = {{2, 0, 10}, {2, 0, 10}, {-2, 0, 10}, {2, 0, 10}};
  const double ends[][3] = {{2, 0, -10}, {2, 0, -10}, {-2, 0, -10}, {2, 0, -10}};
  ZyLineSegIntersectResult results[4];
  ASSERT_TRUE(Zy::ZyLineSegArrayIntersect(universe, starts, ends, 4, false, results, nullptr));
  ZyCollisionGeometry* expected[] = {right, right, left, right};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].geometry, expected[i]);
    EXPECT_NEAR(results[i].position[0], starts[i][0], 1e-9);
    EXPECT_NEAR(results[i].position[2], 0.5, 1e-9);
    EXPECT_NEAR(results[i].distance, 9.5, 1e-9);
  }
}

// A record kept from earlier queries may name a geometry since removed: it seeds the next query
// without being followed.
TEST_F(SegmentWorld, ARecordNamingAGoneGeometryIsSafeToReuse) {
  ZyCollisionGeometry* cube = box(0.0, 0.0, 0.0);
  settle();
  ZyLineSegIntersectResult r;
  // Stands for a freed geometry: any dereference faults.
  r.geometry = reinterpret_cast<ZyCollisionGeometry*>(alignof(ZyCollisionGeometry));
  r.distance = 1.0;
  ASSERT_TRUE(Zy::ZyLineSegIntersectWithCollisionGeometry(cube, Vec(0, 0, 10).data(), Vec(0, 0, -10).data(), false,
                                                          &r, nullptr));
  expectTopHit(r, cube, 0.5);
  r.geometry = reinterpret_cast<ZyCollisionGeometry*>(alignof(ZyCollisionGeometry));
  const double start[][3] = {{0, 0, 10}}, end[][3] = {{0, 0, -10}};
  ASSERT_TRUE(Zy::ZyLineSegArrayIntersect(universe, start, end, 1, false, &r, nullptr));
  expectTopHit(r, cube, 0.5);
}

// A filter may query from inside notify, while the composite's all-hits cast is in progress: the
// nested query must not disturb the hits gathered so far.
struct NestedQueryFilter : Zy::ZyLineSegIntersectSub {
  const ZyCollisionGeometry* probe = nullptr;
  size_t nestedHits = 0;
  int notify(ZyCollisionGeometry*) override {
    Zy::ZyArray<ZyLineSegIntersectResult> hits;
    Zy::ZyLineSegIntersectWithCollisionGeometry(probe, Vec(-2, 0, 9).data(), Vec(-2, 0, -9).data(), hits, nullptr);
    nestedHits = hits.size();
    return 0;
  }
};

TEST_F(SegmentWorld, AFilterQueryingInsideNotifyLeavesTheOuterHitsAlone) {
  ZyCollisionGeometry *left, *right;
  ZyCollisionGeometry* composite = twoBoxComposite(&left, &right);
  NestedQueryFilter filter;
  filter.probe = left;
  Zy::ZyArray<ZyLineSegIntersectResult> hits;
  ASSERT_TRUE(Zy::ZyLineSegIntersectWithCollisionGeometry(composite, Vec(-5, 0, 0).data(), Vec(5, 0, 0).data(), hits,
                                                          &filter));
  EXPECT_EQ(filter.nestedHits, 2u);
  const double x[] = {-2.5, -1.5, 1.5, 2.5};
  ASSERT_EQ(hits.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(hits[i].geometry, i < 2 ? left : right);
    EXPECT_NEAR(hits[i].position[0], x[i], 1e-6);
    EXPECT_NEAR(hits[i].distance, x[i] + 5.0, 1e-6);
  }
}

TEST_F(SegmentWorld, BatchRaysReportEachRaysNearestHit) {
  ZyCollisionGeometry* lower = box(0.0, 0.0, 0.0);
  ZyCollisionGeometry* upper = box(3.0, 0.0, 2.0);
  settle();
  // Identical rays, then one over the taller box, then one beside both, then the first again.
  const double starts[][3] = {{0, 0, 10}, {0, 0, 10}, {0, 0, 10}, {3, 0, 10}, {9, 0, 10}, {0, 0, 10}};
  const double ends[][3] = {{0, 0, -10}, {0, 0, -10}, {0, 0, -10}, {3, 0, -10}, {9, 0, -10}, {0, 0, -10}};
  ZyLineSegIntersectResult results[6];
  ASSERT_TRUE(Zy::ZyLineSegArrayIntersect(universe, starts, ends, 6, false, results, nullptr));
  for (int i : {0, 1, 2, 5}) {
    SCOPED_TRACE(i);
    expectTopHit(results[i], lower, 0.5);
  }
  EXPECT_EQ(results[3].geometry, upper);
  EXPECT_NEAR(results[3].position[2], 2.5, 1e-9);
  EXPECT_EQ(results[4].distance, DBL_MAX);
  // The previous ray's box is tried first, but a nearer one on the next ray still wins.
  ZyCollisionGeometry* cap = box(0.0, 0.0, 4.0);
  settle();
  ASSERT_TRUE(Zy::ZyLineSegArrayIntersect(universe, starts, ends, 2, false, results, nullptr));
  EXPECT_EQ(results[0].geometry, cap);
  EXPECT_EQ(results[1].geometry, cap);
  // A batch missing everything.
  const double away[][3] = {{9, 9, 10}};
  const double awayEnd[][3] = {{9, 9, -10}};
  EXPECT_FALSE(Zy::ZyLineSegArrayIntersect(universe, away, awayEnd, 1, false, results, nullptr));
  EXPECT_EQ(results[0].distance, DBL_MAX);
}

// A box dropped onto a flat height field at 0 rests with its top at 1 after 2 s.
TEST(SegmentOnTheMainRoad, ABoxRestingOnAHeightFieldIsHitOnItsTop) {
  auto* universe = new Zy::ZyUniverse(2000, 10000, nullptr);
  Zy::ZyFrame::instance()->addUniverse(universe);
  auto* ground = new Zy::ZyPart();
  ASSERT_TRUE(universe->addPart(ground));
  ground->setControl(Zy::ZyPart::kControlStatic);
  ASSERT_TRUE(ground->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyHeightField(20, 20, 1.0, 1.0, 0.0))));
  auto* body = new Zy::ZyPart(1.0);
  body->setTransform(at(0.0, 0.0, 1.0));
  ASSERT_TRUE(universe->addPart(body));
  auto* cube = new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
  ASSERT_TRUE(body->addCollisionGeometry(cube));
  for (int n = 0; n < 120; ++n) Zy::ZyFrame::instance()->step();
  ZyLineSegIntersectResult r;
  ASSERT_TRUE(Zy::ZyLineSegIntersect(universe, Vec(0, 0, 5), Vec(0, 0, -5), false, &r, nullptr));
  EXPECT_EQ(r.geometry, cube);
  EXPECT_NEAR(r.position[2], 1.0, 1e-3);
  EXPECT_NEAR(r.normal[0], 0.0, 1e-3);
  EXPECT_NEAR(r.normal[1], 0.0, 1e-3);
  EXPECT_NEAR(r.normal[2], 1.0, 1e-3);
  // Beside the box, the field.
  ASSERT_TRUE(Zy::ZyLineSegIntersect(universe, Vec(3, 0, 5), Vec(3, 0, -5), false, &r, nullptr));
  EXPECT_NE(r.geometry, cube);
  EXPECT_NEAR(r.position[2], 0.0, 1e-9);
  Zy::ZyFrame::release();
}

TEST(ZyLineSegTriangleIntersect, HitsInsideTheTriangleAndWithinTheSegment) {
  const double a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, c[3] = {0, 2, 0}, n[3] = {0, 0, 1};
  struct Case {
    const char* what;
    double start[3], end[3];
    bool hit;
    double z, distance;
  };
  const Case cases[] = {
      {"down through the inside", {0.5, 0.5, 3}, {0.5, 0.5, -1}, true, 0.0, 3.0},
      {"up through the inside", {0.5, 0.5, -1}, {0.5, 0.5, 1}, true, 0.0, 1.0},
      {"on an edge", {1, 1, 1}, {1, 1, -1}, true, 0.0, 1.0},
      {"outside the triangle", {1.5, 1.5, 1}, {1.5, 1.5, -1}, false, 0, 0},
      {"stops short of the plane", {0.5, 0.5, 3}, {0.5, 0.5, 1}, false, 0, 0},
      {"parallel to the plane", {0.5, 0.5, 1}, {1.5, 0.5, 1}, false, 0, 0},
      {"shorter than 1e-14", {0.5, 0.5, 0}, {0.5, 0.5, 5e-15}, false, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    double p[3] = {-7, -7, -7}, d = -7;
    ASSERT_EQ(Zy::ZyLineSegTriangleIntersect(a, b, c, n, k.start, k.end, p, &d), k.hit);
    if (!k.hit) continue;
    EXPECT_NEAR(p[0], k.start[0], 1e-12);
    EXPECT_NEAR(p[2], k.z, 1e-12);
    EXPECT_NEAR(d, k.distance, 1e-12);
  }
}

TEST(ZyLineSegIntersectAABB, RaysAgainstTheUnitBox) {
  const double lo[3] = {-0.5, -0.5, -0.5}, hi[3] = {0.5, 0.5, 0.5};
  struct Case {
    const char* what;
    double origin[3], direction[3], maxT;
    bool hit;
  };
  const Case cases[] = {
      {"from inside, any direction", {0.1, 0.2, 0.3}, {0, 0, 0}, 0.0, true},
      {"on the surface counts as inside", {0.5, 0, 0}, {1, 0, 0}, 0.0, true},
      {"towards the box, within maxT", {0, 0, 3}, {0, 0, -1}, 2.5, true},
      {"towards the box, just beyond maxT", {0, 0, 3}, {0, 0, -1}, 2.4, false},
      {"a unit direction of 2 halves t", {0, 0, 3}, {0, 0, -2}, 1.25, true},
      {"pointing away", {0, 0, 3}, {0, 0, 1}, 100.0, false},
      {"passing beside", {0, 0.6, 3}, {0, 0, -1}, 100.0, false},
      {"diagonal through a corner region", {2, 2, 2}, {-1, -1, -1}, 100.0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(Zy::ZyLineSegIntersectAABB(lo, hi, k.origin, k.direction, k.maxT), k.hit);
  }
}

TEST_F(SegmentWorld, BadInputIsRefused) {
  ZyCollisionGeometry* cube = box(0.0, 0.0, 0.0);
  settle();
  const double nan = std::nan("");
  const double up[3] = {0, 0, 10}, down[3] = {0, 0, -10}, bad[3] = {0, nan, 0};
  ZyLineSegIntersectResult r;
  {
    ZyTest::LogCapture log;
    EXPECT_FALSE(Zy::ZyLineSegArrayIntersect(universe, &up, &down, 1, false, nullptr, nullptr));
    EXPECT_TRUE(log.contains("ZyLineSegArrayIntersect : outOverlap can't be NULL.\n", Zy::kLogError));
    EXPECT_EQ(log.size(), 1u);
  }
  struct Case {
    const char* message;
    bool (*call)(Zy::ZyUniverse*, ZyCollisionGeometry*, const double*, const double*, ZyLineSegIntersectResult*);
  };
  const Case cases[] = {
      {"ZyLineSegIntersect: Universe is null.\n",
       [](Zy::ZyUniverse*, ZyCollisionGeometry*, const double* s, const double* e, ZyLineSegIntersectResult* o) {
         return Zy::ZyLineSegIntersect(nullptr, Vec(s[0], s[1], s[2]), Vec(e[0], e[1], e[2]), false, o, nullptr);
       }},
      {"ZyLineSegIntersect: The segment is not finite.\n",
       [](Zy::ZyUniverse* u, ZyCollisionGeometry*, const double* s, const double*, ZyLineSegIntersectResult* o) {
         return Zy::ZyLineSegIntersect(u, Vec(s[0], s[1], s[2]), Vec(0, std::nan(""), 0), false, o, nullptr);
       }},
      {"ZyLineSegIntersectWithCollisionGeometry: Geometry is null.\n",
       [](Zy::ZyUniverse*, ZyCollisionGeometry*, const double* s, const double* e, ZyLineSegIntersectResult* o) {
         return Zy::ZyLineSegIntersectWithCollisionGeometry(nullptr, s, e, false, o, nullptr);
       }},
      {"ZyLineSegIntersectWithCollisionGeometry: Segment is null.\n",
       [](Zy::ZyUniverse*, ZyCollisionGeometry* g, const double* s, const double*, ZyLineSegIntersectResult* o) {
         return Zy::ZyLineSegIntersectWithCollisionGeometry(g, s, nullptr, false, o, nullptr);
       }},
      {"ZyLineSegArrayIntersect: The ray count -1 is negative.\n",
       [](Zy::ZyUniverse* u, ZyCollisionGeometry*, const double* s, const double* e, ZyLineSegIntersectResult* o) {
         const double from[][3] = {{s[0], s[1], s[2]}}, to[][3] = {{e[0], e[1], e[2]}};
         return Zy::ZyLineSegArrayIntersect(u, from, to, -1, false, o, nullptr);
       }},
      {"ZyLineSegArrayIntersect: Ray 0 is not finite.\n",
       [](Zy::ZyUniverse* u, ZyCollisionGeometry*, const double* s, const double*, ZyLineSegIntersectResult* o) {
         const double from[][3] = {{s[0], s[1], s[2]}}, to[][3] = {{0, 0, std::nan("")}};
         return Zy::ZyLineSegArrayIntersect(u, from, to, 1, false, o, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ZyTest::LogCapture log;
    ZyLineSegIntersectResult before;
    r = before;
    EXPECT_FALSE(c.call(universe, cube, up, down, &r));
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    EXPECT_EQ(r.geometry, nullptr);
    EXPECT_EQ(r.distance, DBL_MAX);
  }
  ZyTest::LogCapture log;
  double p[3], d;
  EXPECT_FALSE(Zy::ZyLineSegTriangleIntersect(up, down, up, nullptr, up, down, p, &d));
  EXPECT_TRUE(log.contains("ZyLineSegTriangleIntersect: Input is null.\n"));
  EXPECT_FALSE(Zy::ZyLineSegIntersectAABB(down, up, bad, up, 1.0));
  EXPECT_TRUE(log.contains("ZyLineSegIntersectAABB: The box or the ray is not finite.\n"));
}

}  // namespace
