// Segment casts against capsules and cones: the hits checkable by hand, each also with the shape
// turned and moved; seeded random segments whose hits must lie on the surface with nothing of
// the shape before them; bad input.
#include "IxCapsuleConeLineSegment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "QelcCore.h"
#include "QelcModel.h"
#include "QelcPairQueries.h"
#include "QelcPrimitives.h"
#include "support/LogCapture.h"
#include "support/LsVec3Ops.h"
#include "support/QelcPairTestSupport.h"
#include "support/SegmentCastSupport.h"

namespace {

using QelcPairTest::at;
using QelcPairTest::turned;

class IxCapsuleConeLineSegmentTest : public ::testing::Test {
 protected:
  void SetUp() override { ZyTest::startCollisionWithPrimitiveCasts(); }
  void TearDown() override { QelcTerm(); }
};

// A model of the shape placed by its own pose.
struct Placed {
  QelcGeometry* geometry;
  lsTransform pose;
  QelcModel* model;
  Placed(QelcGeometry* g, const lsTransform& p) : geometry(g), pose(p), model(QelcModelCreate(g)) {
    QelcModelSetTransformPtr(model, &pose.m[0][0]);
  }
  ~Placed() {
    QelcModelDestroy(model);
    QelcGeometryDestroy(geometry);
  }
};

struct CastCase {
  const char* name;
  double r, h;  // capsule radius and half length; a cone of length 1, radius 0.5 ignores them
  double from[3], to[3];
  bool hits;
  lsVec3 point, normal;
  double distance;
};

const lsTransform kPlaces[] = {at({0, 0, 0}), turned({0, 0.6, 0.8}, 2.2, {1, -2, 3})};

// The case with the shape at each place: a capsule of the case's size, or with cone set the cone.
void expectCase(const CastCase& k, QelcLineSegIntersectFn cast, bool cone) {
  for (const lsTransform& place : kPlaces) {
    SCOPED_TRACE(k.name);
    Placed s(cone ? QelcConeCreatePointed(1.0, 0.5) : QelcCapsuleCreate(k.r, 2 * k.h), place);
    lsVec3 f, t;
    place.transform({k.from[0], k.from[1], k.from[2]}, f);
    place.transform({k.to[0], k.to[1], k.to[2]}, t);
    double from[3] = {f.x, f.y, f.z}, to[3] = {t.x, t.y, t.z};
    QelcLineSegIntersectResult hit = ZyTest::markedHit(), before = hit;
    ASSERT_EQ(cast(s.model, from, to, &hit, nullptr), k.hits ? 1 : 0);
    if (!k.hits) {
      EXPECT_EQ(std::memcmp(&hit, &before, sizeof hit), 0);
      continue;
    }
    lsVec3 p, n;
    place.transform(k.point, p);
    place.transformWithoutTranslate(k.normal, n);
    QelcPairTest::expectNear({hit.point[0], hit.point[1], hit.point[2]}, p, 1e-12);
    QelcPairTest::expectNear({hit.normal[0], hit.normal[1], hit.normal[2]}, n, 1e-12);
    EXPECT_NEAR(hit.distance, k.distance, 1e-12);
  }
}

// Points on the capsule's axis segment nearest p, in the capsule's frame.
double capsuleGap(double r, double h, const lsVec3& q) {
  const double z = q.z - std::clamp(q.z, -h, h);
  return std::sqrt(q.x * q.x + q.y * q.y + z * z) - r;
}

// Signed distance-like gap of the cone of length 1, radius 0.5: <= 0 inside.
double coneGap(const lsVec3& q) {
  const double rho = std::hypot(q.x, q.y);
  const double slant = (rho - 0.5 * (0.75 - q.z)) / std::sqrt(1.25);
  return std::max({slant, -0.25 - q.z, q.z - 0.75});
}

}  // namespace

TEST_F(IxCapsuleConeLineSegmentTest, ACapsuleIsHitOnTheNearestOfItsEndsAndSide) {
  const double n = 1.0 / std::sqrt(2.0);
  const CastCase cases[] = {
      {"down the axis onto the +1 end", 0.5, 1, {0, 0, 5}, {0, 0, 0}, true, {0, 0, 1.5}, {0, 0, 1}, 3.5},
      {"up the axis, r >= 2h: the -1 end", 0.5, 0.25, {0, 0, -5}, {0, 0, 5}, true, {0, 0, -0.75}, {0, 0, -1}, 4.25},
      {"across the middle onto the side", 0.5, 1, {3, 0, 0.2}, {-3, 0, 0.2}, true, {0.5, 0, 0.2}, {1, 0, 0}, 2.5},
      {"half length 0: a sphere", 0.5, 0, {0, 0, 5}, {0, 0, 0}, true, {0, 0, 0.5}, {0, 0, 1}, 4.5},
      {"slanting onto the -1 end", 0.5, 1, {-3, 0, -4}, {3, 0, 2}, true, {-0.5 * n, 0, -1 - 0.5 * n},
       {-n, 0, -n}, std::sqrt(2.0) * (3 - 0.5 * n)},
      {"from inside out through the +1 end", 0.5, 1, {0, 0, 0}, {0, 0, 5}, true, {0, 0, 1.5}, {0, 0, 1}, 1.5},
      {"from inside out through the -1 end", 0.5, 1, {0, 0, 1.2}, {0, 0, -5}, true, {0, 0, -1.5}, {0, 0, -1}, 2.7},
      {"wholly inside", 0.5, 1, {0, 0, -1.2}, {0.1, 0, 1.2}, false, {}, {}, 0},
      {"ending short", 0.5, 1, {0, 0, 5}, {0, 0, 1.6}, false, {}, {}, 0},
      {"passing beside", 0.5, 1, {0.6, -3, 0}, {0.6, 3, 0}, false, {}, {}, 0},
  };
  for (const CastCase& k : cases) expectCase(k, IxCapsuleLineSegment, false);
}

// A start on the surface lies inside or outside by rounding, as a sphere cast's does: pointing
// out it hits at the start or not at all; pointing in it enters at the start or leaves through
// the far side. Capsule r 0.5, h 1.
TEST_F(IxCapsuleConeLineSegmentTest, ACapsuleCastFromItsSurfaceHitsAtTheStartOrTheFarSide) {
  const double n = 1.0 / std::sqrt(2.0);
  struct Case {
    const char* name;
    lsVec3 start, out, far;  // the far side's point along -out
  } cases[] = {
      {"on the +1 end's pole", {0, 0, 1.5}, {0, 0, 1}, {0, 0, -1.5}},
      {"on the -1 end, slanting", {0.5 * n, 0, -1 - 0.5 * n}, {n, 0, -n}, {-0.5, 0, -0.5}},
      {"on the side", {0, 0.5, 0.3}, {0, 1, 0}, {0, -0.5, 0.3}},
      {"on the seam of end and side", {-0.5, 0, 1}, {-1, 0, 0}, {0.5, 0, 1}},
  };
  int far = 0;
  for (const lsTransform& place : kPlaces) {
    Placed capsule(QelcCapsuleCreate(0.5, 2.0), place);
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      lsVec3 f, t, in, p;
      place.transform(k.start, f);
      place.transform(tv::along(k.start, 3.0, k.out), t);
      place.transform(tv::along(k.start, -5.0, k.out), in);
      place.transform(k.far, p);
      double from[3] = {f.x, f.y, f.z}, out[3] = {t.x, t.y, t.z}, inward[3] = {in.x, in.y, in.z};
      QelcLineSegIntersectResult hit = ZyTest::markedHit();
      if (IxCapsuleLineSegment(capsule.model, from, out, &hit, nullptr)) {
        EXPECT_NEAR(hit.distance, 0.0, 1e-12);
      }
      ASSERT_EQ(IxCapsuleLineSegment(capsule.model, from, inward, &hit, nullptr), 1);
      if (hit.distance < 1e-12) continue;
      ++far;
      QelcPairTest::expectNear({hit.point[0], hit.point[1], hit.point[2]}, p, 1e-12);
      const lsVec3 gap = tv::add(f, tv::scale(p, -1.0));
      EXPECT_NEAR(hit.distance, std::sqrt(tv::dot(gap, gap)), 1e-12);
    }
  }
  EXPECT_GT(far, 0);
}

TEST_F(IxCapsuleConeLineSegmentTest, AConeIsHitOnItsBaseOrSlantWithTheOutwardNormal) {
  const double o = 1.0 / std::sqrt(1.25);
  const CastCase cases[] = {
      {"up the axis through the cone", 0, 0, {0, 0, -5}, {0, 0, 5}, true, {0, 0, -0.25}, {0, 0, -1}, 4.75},
      {"up the axis, ending inside", 0, 0, {0, 0, -5}, {0, 0, 0}, true, {0, 0, -0.25}, {0, 0, -1}, 4.75},
      {"down the axis onto the apex", 0, 0, {0, 0, 5}, {0, 0, -5}, true, {0, 0, 0.75}, {0, 0, 1}, 4.25},
      {"down a steep line through the apex", 0, 0, {0.3, -0.4, 5.75}, {-0.3, 0.4, -4.25}, true, {0, 0, 0.75},
       {0, 0, 1}, 0.5 * std::sqrt(0.36 + 0.64 + 100)},
      // Near the apex the slant equation's discriminant is of the square of the distance.
      {"passing 1e-6 beside the apex", 0, 0, {-5, 1e-6, 1.25}, {5, 1e-6, 0.25}, false, {}, {}, 0},
      {"grazing 1e-6 above the apex", 0, 0, {-5, 0, 0.75 + 1e-6}, {5, 0, 0.75 + 1e-6}, false, {}, {}, 0},
      {"parallel below the base", 0, 0, {-5, 0, -0.3}, {5, 0, -0.3}, false, {}, {}, 0},
      {"parallel through the middle", 0, 0, {-5, 0, 0.25}, {5, 0, 0.25}, true, {-0.25, 0, 0.25}, {-o, 0, 0.5 * o},
       4.75},
      {"past the base's rim into the slant", 0, 0, {1, 0, -0.5}, {0.1, 0, 0.3}, true, {0.325, 0, 0.1},
       {o, 0, 0.5 * o}, 0.75 * std::sqrt(0.81 + 0.64)},
      {"tilted through the base", 0, 0, {0.3, 0, -1}, {0, 0, 0.5}, true, {0.15, 0, -0.25}, {0, 0, -1},
       0.5 * std::sqrt(0.09 + 2.25)},
      {"from inside out through the slant", 0, 0, {0, 0, 0}, {0, 5, 0}, true, {0, 0.375, 0}, {0, o, 0.5 * o}, 0.375},
      {"ending short of the base", 0, 0, {0, 0, -5}, {0, 0, -0.3}, false, {}, {}, 0},
  };
  for (const CastCase& k : cases) expectCase(k, IxConeLineSegment, true);
}

// Random segments from outside and from inside: a hit lies on the surface, as far from the start
// as it says, with nothing of the shape sampled before it (from outside) or a part outside before
// it (from inside); a miss from outside crosses nothing.
TEST_F(IxCapsuleConeLineSegmentTest, RandomSegmentsHitTheFirstCrossingOfTheSurface) {
  std::mt19937 rng(123);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int hits[2] = {};
  for (int n = 0; n < 4000; ++n) {
    const bool isCone = n % 2;
    const double r = 0.2 + 0.4 * (u(rng) + 1), h = n % 7 == 0 ? 0.0 : 0.6 * (u(rng) + 1);
    const lsTransform place = turned({0.48, 0.6, 0.64}, 3 * u(rng), {u(rng), u(rng), u(rng)});
    Placed s(isCone ? QelcConeCreatePointed(1.0, 0.5) : QelcCapsuleCreate(r, 2 * h), place);
    auto gap = [&](const lsVec3& world) {
      lsVec3 q;
      place.inverseTransform(world, q);
      return isCone ? coneGap(q) : capsuleGap(r, h, q);
    };
    const double spread = n % 3 == 0 ? 0.5 : 3.0;  // a third start near, often inside
    lsVec3 f = {place.m[3][0] + spread * u(rng), place.m[3][1] + spread * u(rng), place.m[3][2] + spread * u(rng)};
    lsVec3 t = {place.m[3][0] + 3 * u(rng), place.m[3][1] + 3 * u(rng), place.m[3][2] + 3 * u(rng)};
    double from[3] = {f.x, f.y, f.z}, to[3] = {t.x, t.y, t.z};
    QelcLineSegIntersectResult hit = ZyTest::markedHit();
    const int answer = (isCone ? IxConeLineSegment : IxCapsuleLineSegment)(s.model, from, to, &hit, nullptr);
    const bool outside = gap(f) > 0.0;
    const double S = std::sqrt((t.x - f.x) * (t.x - f.x) + (t.y - f.y) * (t.y - f.y) + (t.z - f.z) * (t.z - f.z));
    const double reach = answer ? hit.distance : S;
    if (answer) {
      ++hits[isCone];
      const lsVec3 p = {hit.point[0], hit.point[1], hit.point[2]};
      ASSERT_NEAR(gap(p), 0.0, 1e-9) << n;
      ASSERT_NEAR(std::sqrt((p.x - f.x) * (p.x - f.x) + (p.y - f.y) * (p.y - f.y) + (p.z - f.z) * (p.z - f.z)),
                  hit.distance, 1e-9);
      ASSERT_NEAR(hit.normal[0] * hit.normal[0] + hit.normal[1] * hit.normal[1] + hit.normal[2] * hit.normal[2], 1.0,
                  1e-9);
      // Outward: a step along the normal leaves the shape.
      ASSERT_GT(gap({p.x + 1e-6 * hit.normal[0], p.y + 1e-6 * hit.normal[1], p.z + 1e-6 * hit.normal[2]}), 0.0) << n;
    }
    for (int k = 0; k < 200; ++k) {
      const double d = reach * k / 200.0 - 1e-9;
      if (d <= 1e-9) continue;
      const lsVec3 q = {f.x + (t.x - f.x) * d / S, f.y + (t.y - f.y) * d / S, f.z + (t.z - f.z) * d / S};
      if (outside) {
        ASSERT_GT(gap(q), -1e-9) << n << " sample " << k;
      } else {
        ASSERT_LT(gap(q), 1e-9) << n << " sample " << k;
      }
    }
    // From inside, a miss means the segment ends inside.
    if (!answer && !outside) {
      ASSERT_LE(gap(t), 1e-9) << n;
    }
  }
  EXPECT_GT(hits[0], 500);
  EXPECT_GT(hits[1], 300);
}

// Bad input: one debug message naming the cast, 0, the hit as it was.
TEST_F(IxCapsuleConeLineSegmentTest, BadInputIsRefused) {
  Placed capsule(QelcCapsuleCreate(0.5, 1.0), at({0, 0, 0}));
  Placed cone(QelcConeCreatePointed(1.0, 0.5), at({0, 0, 0}));
  double from[3] = {0, 0, 5}, to[3] = {0, 0, -5}, bad[3] = {0, NAN, 0};
  struct Case {
    QelcLineSegIntersectFn cast;
    const char* name;
    QelcModel *model, *other;
  } casts[] = {{IxCapsuleLineSegment, "IxCapsuleLineSegment", capsule.model, cone.model},
               {IxConeLineSegment, "IxConeLineSegment", cone.model, capsule.model}};
  for (const Case& c : casts) {
    SCOPED_TRACE(c.name);
    QelcLineSegIntersectResult hit = ZyTest::markedHit(), before = hit;
    const auto refused = [&](QelcModel* m, double* a, double* b, QelcLineSegIntersectResult* out, const char* text) {
      ZyTest::LogCapture log;
      EXPECT_EQ(c.cast(m, a, b, out, nullptr), 0);
      EXPECT_EQ(log.entries().size(), 1u);
      EXPECT_TRUE(log.contains(std::string(c.name) + ": " + text, Zy::kLogDebug)) << text;
    };
    refused(nullptr, from, to, &hit, "Model is null.\n");
    refused(c.model, nullptr, to, &hit, "Input is null.\n");
    refused(c.model, from, nullptr, &hit, "Input is null.\n");
    refused(c.model, from, to, nullptr, "Output is null.\n");
    refused(c.model, bad, to, &hit, "The segment is not finite.\n");
    refused(c.other, from, to, &hit, c.cast == IxConeLineSegment ? "The model's geometry is not a cone.\n"
                                                                 : "The model's geometry is not a capsule.\n");
    lsTransform broken = at({0, 0, 0});
    broken.m[3][1] = NAN;
    QelcModelSetTransformPtr(c.model, &broken.m[0][0]);
    refused(c.model, from, to, &hit, "The model's transform is not finite.\n");
    QelcModelSetTransformPtr(c.model, nullptr);
    EXPECT_EQ(std::memcmp(&hit, &before, sizeof hit), 0);
  }
}
