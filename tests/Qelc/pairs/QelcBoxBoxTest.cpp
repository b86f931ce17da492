// Box against box: the separating-axis test, the clipped candidates and the pair test that
// reduces them, with boxes whose contacts can be worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "QelcCore.h"
#include "QelcPairQueries.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "support/LogCapture.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::at;
using QelcPairTest::ShapePair;
using QelcPairTest::turned;
using QelcPairTest::wordOf;

const double kRoot2 = std::sqrt(2.0);

QelcGeometry* box(lsVec3 h) { return QelcBoxCreate(2 * h.x, 2 * h.y, 2 * h.z); }

// Two boxes as a pair; a null placement leaves the model without a transform (the identity).
struct BoxPair : ShapePair {
  BoxPair(lsVec3 hA, const lsTransform* tA, lsVec3 hB, const lsTransform* tB, double tolerance = 0.001)
      : ShapePair(box(hA), tA, box(hB), tB, tolerance) {}
  int intersect() { return run(QelcBoxBoxIntersect); }
};

struct Overlap {
  bool touching;
  double separation, offset;
  lsVec3 normal;  // A's frame
  short word;
  unsigned char code;
};

Overlap overlap(lsVec3 hA, lsVec3 hB, const lsTransform& bInA, double tolerance) {
  Overlap o = {};
  o.touching = overlapOBBs(o.separation, o.normal, o.offset, o.word, tolerance, hA, hB, bInA, tolerance, o.code);
  return o;
}

struct Candidate {
  lsVec3 point;
  int surface;
  short word;
};

std::vector<Candidate> candidates(const lsTransform& bInA, lsVec3 hA, lsVec3 hB) {
  lsVec3 points[48];
  int surfaces[48];
  short words[48];
  lsVec3* end = points;
  BoxBoxIntersect(end, bInA, hA, hB, 0.002, surfaces, words);
  std::vector<Candidate> out;
  for (long i = 0; i < end - points; ++i) out.push_back({points[i], surfaces[i], words[i]});
  return out;
}

long countOf(const std::vector<Candidate>& v, int surface, short word) {
  return std::count_if(v.begin(), v.end(), [&](const Candidate& c) { return c.surface == surface && c.word == word; });
}

void expectSameContacts(const QelcIntersectResult& e, const QelcIntersectResult& g) {
  ASSERT_EQ(e.contactCount, g.contactCount);
  for (int i = 0; i < e.contactCount; ++i) {
    SCOPED_TRACE(i);
    const QelcContact &a = e.contacts[i], &b = g.contacts[i];
    EXPECT_EQ(0, std::memcmp(&a.position, &b.position, sizeof(lsVec3)));
    EXPECT_EQ(0, std::memcmp(&a.normal, &b.normal, sizeof(lsVec3)));
    EXPECT_EQ(a.separation, b.separation);
    EXPECT_EQ(wordOf(a), wordOf(b));
    EXPECT_EQ(a.surfaceIndex, b.surfaceIndex);
  }
}

class QelcBoxBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
  }
  void TearDown() override { QelcTerm(); }
};

const lsVec3 kHalf = {0.5, 0.5, 0.5};

// A turned 45° about y stands on an edge along its y axis, its top at √½; B turned 45° about x
// hangs on an edge along its x axis, its bottom at z - √½. The two edges cross at right angles.
lsTransform crossedA() { return turned({0, 1, 0}, M_PI / 4, {0, 0, 0}); }
lsTransform crossedB(double gap) { return turned({1, 0, 0}, M_PI / 4, {0, 0, kRoot2 + gap}); }

// B (h 0.25) with its axis 0 turned onto A's body diagonal, centred on it so that B's face 0 lies
// 0.01 into A's corner (√3/2 out along the diagonal): only B's face measures that.
lsTransform onAsCorner() {
  const double d = 1 / std::sqrt(3.0), reach = 0.25 + std::sqrt(3.0) / 2 - 0.01;
  return turned({0, -1 / kRoot2, 1 / kRoot2}, std::acos(d), {reach * d, reach * d, reach * d});
}

}  // namespace

TEST_F(QelcBoxBoxTest, CrossedEdgesTouchAlongTheirCommonNormal) {
  const lsTransform tA = crossedA(), tB = crossedB(-0.01);
  lsTransform bInA;
  bInA.thisIsFirstThenInverseSecond(tB, tA);

  const Overlap o = overlap(kHalf, kHalf, bInA, 0.002);
  ASSERT_TRUE(o.touching);
  EXPECT_EQ(1, o.code);  // A's axis 1 (y) with B's axis 0 (x)
  EXPECT_EQ(0x0101, o.word);
  EXPECT_NEAR(-0.01, o.separation, 1e-12);
  lsVec3 n;
  tA.transformWithoutTranslate(o.normal, n);
  EXPECT_NEAR(0.0, n.x, 1e-12);
  EXPECT_NEAR(0.0, n.y, 1e-12);
  EXPECT_NEAR(-1.0, n.z, 1e-12);  // from B above towards A below

  // B's lower edge cuts A's upper edge region at x = ±0.01 (on B's surface: separation 0); A's
  // upper edge cuts B at y = ±0.01, 0.01 deep in B.
  const auto c = candidates(bInA, kHalf, kHalf);
  ASSERT_EQ(4u, c.size());
  EXPECT_EQ(2, countOf(c, -1, 0x0102));
  EXPECT_EQ(2, countOf(c, -1, 0x0201));

  BoxPair p(kHalf, &tA, kHalf, &tB);
  EXPECT_EQ(1, p.intersect());
  ASSERT_EQ(4, p.result.contactCount);
  EXPECT_NEAR(-1.0, p.result.normal.z, 1e-12);
  int onB = 0, inB = 0;
  for (int i = 0; i < 4; ++i) {
    const QelcContact& k = p.contacts[i];
    EXPECT_EQ(-1, k.surfaceIndex);
    EXPECT_NEAR(-1.0, k.normal.z, 1e-12);
    if (wordOf(k) == 0x0102) {
      ++onB;
      EXPECT_NEAR(0.0, k.separation, 1e-12);
      EXPECT_NEAR(0.01, std::fabs(k.position.x), 1e-12);
      EXPECT_NEAR(kRoot2 / 2 - 0.01, k.position.z, 1e-12);
    } else {
      EXPECT_EQ(0x0201, wordOf(k));
      ++inB;
      EXPECT_NEAR(-0.01, k.separation, 1e-12);
      EXPECT_NEAR(0.01, std::fabs(k.position.y), 1e-12);
      EXPECT_NEAR(kRoot2 / 2, k.position.z, 1e-12);
    }
  }
  EXPECT_EQ(2, onB);
  EXPECT_EQ(2, inB);
}

TEST_F(QelcBoxBoxTest, EdgeAxesRejectOnlyBeyondRootTenTimesTheTolerance) {
  // Tolerance 0.002 (0.001 per box): the edge axis passes a gap up to √10·0.002 ≈ 0.0063.
  struct Case {
    double gap;
    bool touching;
  } cases[] = {{0.005, true}, {0.007, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.gap);
    const lsTransform tA = crossedA(), tB = crossedB(k.gap);
    lsTransform bInA;
    bInA.thisIsFirstThenInverseSecond(tB, tA);
    const Overlap o = overlap(kHalf, kHalf, bInA, 0.002);
    EXPECT_EQ(k.touching, o.touching);
    if (o.touching) {
      EXPECT_NEAR(k.gap, o.separation, 1e-12);
      EXPECT_EQ(1, o.code);
    }
    BoxPair p(kHalf, &tA, kHalf, &tB);
    EXPECT_EQ(0, p.intersect());  // apart: the clipping finds no point
    EXPECT_EQ(0, p.result.contactCount);
    EXPECT_EQ(0, p.result.groupCount);
  }
}

TEST_F(QelcBoxBoxTest, StackedBoxesTouchOnAsTopFace) {
  // B 0.01 into A's top face: A's face axis 2 decides; B's bottom corners lie in A, A's top
  // corners in B, B's side edges cross A's top face and A's side edges cross B's bottom face.
  const lsTransform tB = at({0, 0, 0.99});
  const Overlap o = overlap(kHalf, kHalf, tB, 0.002);
  ASSERT_TRUE(o.touching);
  EXPECT_EQ(14, o.code);
  EXPECT_EQ(0x0202, o.word);  // face on face
  EXPECT_NEAR(-0.01, o.separation, 1e-15);
  EXPECT_EQ(0.0, o.normal.x);
  EXPECT_EQ(-1.0, o.normal.z);
  EXPECT_EQ(-0.5, o.offset);

  const auto c = candidates(tB, kHalf, kHalf);
  EXPECT_EQ(16u, c.size());
  EXPECT_EQ(4, countOf(c, 1, 0x0002));   // B's bottom corners
  EXPECT_EQ(4, countOf(c, 0, 0x0200));   // A's top corners
  EXPECT_EQ(4, countOf(c, -1, 0x0102));  // B's side edges through A's top face
  EXPECT_EQ(4, countOf(c, -1, 0x0201));  // A's side edges through B's bottom face
  for (const Candidate& k : c) {
    EXPECT_EQ(0.5, std::fabs(k.point.x));
    EXPECT_EQ(0.5, std::fabs(k.point.y));
    const bool onAsFace = k.word == 0x0200 || k.word == 0x0102;
    EXPECT_NEAR(onAsFace ? 0.5 : 0.49, k.point.z, 1e-15);
  }

  BoxPair p(kHalf, nullptr, kHalf, &tB);
  EXPECT_EQ(1, p.intersect());
  EXPECT_EQ(4, p.result.contactCount);  // one per corner of the square
  EXPECT_EQ(-1.0, p.result.normal.z);
  for (int i = 0; i < p.result.contactCount; ++i) {
    EXPECT_EQ(0.5, std::fabs(p.contacts[i].position.x));
    EXPECT_EQ(0.5, std::fabs(p.contacts[i].position.y));
    EXPECT_EQ(-1.0, p.contacts[i].normal.z);
    EXPECT_NEAR(-0.01, p.contacts[i].separation, 1e-15);  // the penetration of B's corners is kept
    EXPECT_EQ(0, p.contacts[i].index1);
    EXPECT_EQ(0, p.contacts[i].index2);
  }
}

// Boxes face on face, apart by no more than the summed tolerance (0.002): they touch at the
// corners of the overlap of the two faces, each contact with its own positive gap.
TEST_F(QelcBoxBoxTest, FacesApartWithinTheToleranceTouchAtTheirOverlap) {
  // B tipped about y: its bottom edges (along y, 1 apart) 0.0002 and 0.0017 over A's top face.
  // The lower one lies over A at x = lowX; the upper one overhangs A's side, where B's bottom
  // face crosses over x = -0.5 with the gap edgeGap.
  const double tip = std::asin(0.0015);
  const double lowX = 0.5 * (std::cos(tip) - 0.0015);
  const double edgeGap = 0.0002 + (lowX + 0.5) * std::tan(tip);
  struct Case {
    const char* what;
    lsVec3 hA, hB;
    lsTransform tB;
    std::vector<lsVec3> corners;  // x, y of the expected contacts; z their gap over A's top face
  } cases[] = {
      {"lying on A", kHalf, kHalf, at({0, 0, 1}),
       {{-0.5, -0.5, 0}, {0.5, -0.5, 0}, {-0.5, 0.5, 0}, {0.5, 0.5, 0}}},
      {"hovering", kHalf, kHalf, at({0, 0, 1.0005}),
       {{-0.5, -0.5, 0.0005}, {0.5, -0.5, 0.0005}, {-0.5, 0.5, 0.0005}, {0.5, 0.5, 0.0005}}},
      {"hovering at the tolerance", kHalf, kHalf, at({0, 0, 1.0019}),
       {{-0.5, -0.5, 0.0019}, {0.5, -0.5, 0.0019}, {-0.5, 0.5, 0.0019}, {0.5, 0.5, 0.0019}}},
      // One corner of B, two crossings of B's edges with A's sides and one corner of A.
      {"shifted sideways", kHalf, kHalf, at({0.2, 0.1, 1.0005}),
       {{-0.3, -0.4, 0.0005}, {0.5, -0.4, 0.0005}, {-0.3, 0.5, 0.0005}, {0.5, 0.5, 0.0005}}},
      {"tipped about y", kHalf, kHalf, turned({0, 1, 0}, tip, {0, 0, 0.5 + 0.0002 + 0.5 * (0.0015 + std::cos(tip))}),
       {{-0.5, -0.5, edgeGap}, {-0.5, 0.5, edgeGap}, {lowX, -0.5, 0.0002}, {lowX, 0.5, 0.0002}}},
      // A small box on a large one: A's four corners are the contacts.
      {"small A on a large B", {0.25, 0.25, 0.25}, {1, 1, 0.5}, at({0, 0, -0.7505}),
       {{-0.25, -0.25, 0.0005}, {0.25, -0.25, 0.0005}, {-0.25, 0.25, 0.0005}, {0.25, 0.25, 0.0005}}},
      {"small B on a large A", {1, 1, 0.5}, {0.25, 0.25, 0.25}, at({0, 0, 0.7505}),
       {{-0.25, -0.25, 0.0005}, {0.25, -0.25, 0.0005}, {-0.25, 0.25, 0.0005}, {0.25, 0.25, 0.0005}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    BoxPair p(k.hA, nullptr, k.hB, &k.tB);
    ASSERT_EQ(1, p.intersect());
    ASSERT_EQ(static_cast<int>(k.corners.size()), p.result.contactCount);
    const double sign = k.tB.m[3][2] > 0.0 ? 1.0 : -1.0;  // B above A, or below it
    EXPECT_NEAR(-sign, p.result.normal.z, 1e-12);
    std::vector<bool> met(k.corners.size(), false);
    for (int i = 0; i < p.result.contactCount; ++i) {
      const QelcContact& c = p.contacts[i];
      EXPECT_NEAR(-sign, c.normal.z, 1e-12);
      for (size_t e = 0; e < k.corners.size(); ++e) {
        const lsVec3& q = k.corners[e];
        if (std::fabs(c.position.x - q.x) < 1e-9 && std::fabs(c.position.y - q.y) < 1e-9) {
          met[e] = true;
          EXPECT_NEAR(q.z, c.separation, 1e-9) << c.position.x << ", " << c.position.y;
        }
      }
    }
    EXPECT_EQ(std::vector<bool>(k.corners.size(), true), met);
  }

  // Just beyond the tolerance there is no contact.
  const lsTransform apart = at({0, 0, 1.0021});
  BoxPair p(kHalf, nullptr, kHalf, &apart);
  EXPECT_EQ(0, p.intersect());
  EXPECT_EQ(0, p.result.contactCount);
}

TEST_F(QelcBoxBoxTest, AxisChoice) {
  const lsTransform onCorner = onAsCorner();
  // B barely tilted about A's xy diagonal, beside A's vertical edge: the cross product of the two
  // vertical edges (q = 1e-6, below 10·tol²) would measure the gap along the diagonal, 0.0009,
  // more than the faces' 0.00065, but parallel edges are no axis.
  const lsTransform besideEdge = turned({1 / kRoot2, 1 / kRoot2, 0}, 1e-3, {1.001, 1.001, 0});
  constexpr int kNotAnEdge = -1;
  struct Case {
    const char* what;
    lsVec3 hB;
    lsTransform bInA;
    bool touching;
    int code;
    double separation;
    short word;
  } cases[] = {
      // Face axis apart by exactly the tolerance 2^-7 passes, a little more is rejected.
      {"face gap = tolerance", kHalf, at({0, 0, 1 + 0x1p-7}), true, 14, 0x1p-7, 0x0202},
      {"face gap > tolerance", kHalf, at({0, 0, 1 + 0x1p-7 + 0x1p-20}), false, 0, 0, 0},
      // A's x and z faces, B's faces and the edge axes along x and z all give -1/64: the first
      // of them, A's x face, is kept.
      {"ties keep the first", kHalf, at({0.984375, 0, 0.984375}), true, 12, -0.015625, 0x0202},
      // B tipped 0.01 about A's xy diagonal onto its lowest corner: none of B's axes lies in
      // A's top face (their z components are ±sin(0.01)/√2 and cos(0.01)).
      {"face of A under B's corner", kHalf, turned({1 / kRoot2, 1 / kRoot2, 0}, 0.01, {0, 0, 0.99}), true, 14,
       0.49 - 0.5 * (kRoot2 * std::sin(0.01) + std::cos(0.01)), 0x0002},
      {"face of B on A's corner", {0.25, 0.25, 0.25}, onCorner, true, 3, -0.01, 0x0200},
      {"parallel edges", kHalf, besideEdge, true, kNotAnEdge, 0.00065, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Overlap o = overlap(kHalf, k.hB, k.bInA, 0x1p-7);
    ASSERT_EQ(k.touching, o.touching);
    if (!k.touching) continue;
    if (k.code == kNotAnEdge) {
      EXPECT_TRUE((o.code & 3) == 3 || (o.code >> 2) == 3) << int(o.code);
      EXPECT_NEAR(k.separation, o.separation, 1e-5);
      continue;
    }
    EXPECT_EQ(k.code, o.code);
    EXPECT_NEAR(k.separation, o.separation, 1e-12);
    EXPECT_EQ(k.word, o.word);
  }
}

TEST_F(QelcBoxBoxTest, CornerOfAInAFaceOfB) {
  // A's corner (½, ½, ½) lies 0.01 under B's face; A's three edges there cross that face.
  const lsTransform tB = onAsCorner();
  BoxPair p(kHalf, nullptr, {0.25, 0.25, 0.25}, &tB);
  ASSERT_EQ(1, p.intersect());
  ASSERT_EQ(4, p.result.contactCount);
  const double d = -1 / std::sqrt(3.0);  // B's face normal, from B towards A
  int corners = 0;
  for (int i = 0; i < 4; ++i) {
    const QelcContact& k = p.contacts[i];
    EXPECT_NEAR(d, k.normal.x, 1e-12);
    EXPECT_NEAR(d, k.normal.z, 1e-12);
    if (wordOf(k) == 0x0200) {
      ++corners;
      EXPECT_EQ(0, k.surfaceIndex);
      EXPECT_NEAR(-0.01, k.separation, 1e-12);
      EXPECT_NEAR(0.5, k.position.y, 1e-12);
    } else {
      EXPECT_EQ(0x0201, wordOf(k));
      EXPECT_EQ(-1, k.surfaceIndex);
      EXPECT_NEAR(0.0, k.separation, 1e-12);  // on B's face
    }
  }
  EXPECT_EQ(1, corners);
}

TEST_F(QelcBoxBoxTest, NullTransformIsTheIdentity) {
  const lsTransform identity = at({0, 0, 0}), tB = turned({0, 0, 1}, 0.3, {0.2, 0.1, 0.99});
  BoxPair placed(kHalf, &identity, kHalf, &tB);
  BoxPair bare(kHalf, nullptr, kHalf, &tB);
  ASSERT_EQ(1, placed.intersect());
  ASSERT_EQ(1, bare.intersect());
  EXPECT_GE(placed.result.contactCount, 1);
  expectSameContacts(placed.result, bare.result);

  // B at the identity with no transform, A placed below it: the same contacts as B placed there.
  const lsTransform below = at({0, 0, -0.99});
  BoxPair bareB(kHalf, &below, kHalf, nullptr);
  BoxPair placedB(kHalf, &below, kHalf, &identity);
  ASSERT_EQ(1, bareB.intersect());
  ASSERT_EQ(1, placedB.intersect());
  EXPECT_GE(placedB.result.contactCount, 1);
  expectSameContacts(placedB.result, bareB.result);
}

TEST_F(QelcBoxBoxTest, NoContactsWantedOrNoneServable) {
  const lsTransform tB = at({0, 0, 0.99});
  struct Case {
    int capacity, maxCount, answer;
  } cases[] = {{0, 4, 1}, {16, 0, 1}, {-1, 4, 0}, {16, -2, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << k.capacity << " max count " << k.maxCount);
    BoxPair p(kHalf, nullptr, kHalf, &tB);
    p.result.capacity = k.capacity;
    p.request.contactMaxCount = k.maxCount;
    EXPECT_EQ(k.answer, p.intersect());  // over stale counts
    EXPECT_EQ(0, p.result.contactCount);
    EXPECT_EQ(0, p.result.groupCount);
  }
}

TEST_F(QelcBoxBoxTest, RefusesRecordsItCannotRead) {
  struct Case {
    const char* message;
    std::function<void(BoxPair&)> spoil;
    bool nullPair = false, nullResult = false;
  } cases[] = {
      {"QelcBoxBoxIntersect: Pair is null.\n", nullptr, true, false},
      {"QelcBoxBoxIntersect: Result is null.\n", nullptr, false, true},
      {"QelcBoxBoxIntersect: The pair lacks a model.\n", [](BoxPair& p) { p.pair.modelB = nullptr; }},
      {"QelcBoxBoxIntersect: A model of the pair has no geometry.\n",
       [](BoxPair& p) { p.a.model->geometry = nullptr; }},
      {"QelcBoxBoxIntersect: The pair's request is null.\n", [](BoxPair& p) { p.pair.request = nullptr; }},
      {"QelcBoxBoxIntersect: The result has a capacity of 16 and no buffer.\n",
       [](BoxPair& p) { p.result.contacts = nullptr; }},
      {"QelcBoxBoxIntersect: A model's transform is not finite.\n",
       [](BoxPair& p) { p.b.transform.m[3][2] = std::nan(""); }},
      {"QelcBoxBoxIntersect: A model's transform is not finite.\n",
       [](BoxPair& p) { p.a.transform.m[1][0] = HUGE_VAL; }},
  };
  const lsTransform tA = at({0, 0, 0}), tB = at({0, 0, 0.99});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    BoxPair p(kHalf, &tA, kHalf, &tB);
    if (k.spoil) k.spoil(p);
    p.result.contactCount = 3;
    p.result.groupCount = 2;
    ZyTest::LogCapture log;
    EXPECT_EQ(0, QelcBoxBoxIntersect(k.nullPair ? nullptr : &p.pair, k.nullResult ? nullptr : &p.result));
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(1u, log.size());
    EXPECT_EQ(3, p.result.contactCount);  // the result as it was
    EXPECT_EQ(2, p.result.groupCount);
  }
}

TEST_F(QelcBoxBoxTest, SafeTimeIsTheStartOfTheStep) {
  BoxPair p(kHalf, nullptr, kHalf, nullptr);
  QelcSafeTimeResult r = {&p.pair, 1.0};
  EXPECT_EQ(1, QelcBoxBoxSafeTime(&p.pair, 0.5, &r));
  EXPECT_EQ(0.0, r.time);
}

// Two unit boxes side by side, as in a layer of touching boxes in a pyramid: B is A's neighbour
// along x, 2e-5 further out than touching, both turned by a few microradians about skew axes,
// tops and bottoms flush within that. Every point of the touching faces is then apart by the
// centre gap plus at most the tilts times the faces' reach: within [0, 6e-5]. A point where the
// faces' edges meet (a corner of the clipping on the flush top or side) was taken as leaving the
// other box through that face at once, and apart by up to the clipping's shift (4 mm here).
TEST_F(QelcBoxBoxTest, NeighboursTurnedByMicroradiansAreApartByTheGapOfTheirFaces) {
  struct Pose {
    lsVec3 axis;
    double angle;
    lsVec3 centre;
  };
  struct Case {
    Pose a, b;
  } cases[] = {
      {{{-0.61339257362864297, -0.326679747031898, -0.71904790765039084}, 3.1538872358281835e-06,
        {2.5, -9.2458991378652626e-07, 3.5000001105821319}},
       {{0.27195585946000539, 0.41384879968442001, -0.86877452857754445}, -4.0062561989776461e-06,
        {3.5000203256733045, 1.2416266117341879e-07, 3.5000000454871443}}},
      {{{0, 0, 1}, 0.0, {0, 0, 0}}, {{0, 1, 0}, 1e-6, {1.00002, 0, 0}}},
      {{{0, 1, 0}, -3e-6, {-4.5, 0, 2.5}}, {{0, 0, 1}, 5e-6, {-3.49998, 0, 2.5}}},
      {{{1, 0, 0}, 4e-6, {0.5, 0, 9.5}}, {{0, 1, 0}, -5e-6, {1.50002, 0, 9.5}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "B at " << k.b.centre.x << ", A at " << k.a.centre.x);
    const lsTransform tA = turned(k.a.axis, k.a.angle, k.a.centre);
    const lsTransform tB = turned(k.b.axis, k.b.angle, k.b.centre);
    BoxPair p(kHalf, &tA, kHalf, &tB, 0.002);
    ASSERT_EQ(1, p.intersect());
    ASSERT_GE(p.result.contactCount, 3);
    for (int i = 0; i < p.result.contactCount; ++i) {
      const QelcContact& c = p.contacts[i];
      EXPECT_NEAR(-1.0, c.normal.x, 1e-9);
      EXPECT_LE(-1e-9, c.separation);
      EXPECT_GE(6e-5, c.separation) << "at " << c.position.x << ", " << c.position.y << ", " << c.position.z;
    }
  }
}
