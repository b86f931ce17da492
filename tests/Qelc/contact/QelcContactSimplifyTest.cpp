// Contact reduction: normal groups, duplicates, the largest-area hull and the group records.
#include "QelcContactSimplify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QelPool.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcRequest.h"
#include "support/CountingMemoryAPI.h"
#include "support/CountingNew.h"
#include "support/LogCapture.h"
#include "support/QelcTestContacts.h"

namespace {

using QelcTest::contactAt;

// The unit square's corners at separation -0.01 and its centre, deeper, at -0.02; all +z.
std::vector<QelcContact> squareWithDeeperCentre() {
  return {contactAt(0, 0, 0, -0.01), contactAt(1, 0, 0, -0.01), contactAt(1, 1, 0, -0.01),
          contactAt(0, 1, 0, -0.01), contactAt(0.5, 0.5, 0, -0.02)};
}

bool isCentre(const QelcContact& c) { return c.position.x == 0.5 && c.position.y == 0.5; }
bool isCorner(const QelcContact& c) {
  return (c.position.x == 0.0 || c.position.x == 1.0) && (c.position.y == 0.0 || c.position.y == 1.0);
}
std::pair<double, double> xy(const QelcContact& c) { return {c.position.x, c.position.y}; }

// A pair with its own request, both models carrying a contact tolerance, and a result of 16
// contacts over it.
struct Reduction {
  QelcRequest request;
  QelcModel modelA, modelB;
  QelcModelPair pair;
  QelcContact buffer[16];
  QelcIntersectResult result;

  explicit Reduction(double tolerance = 0.0) {
    QelcRequestInit(&request);
    modelA.contactTolerance = modelB.contactTolerance = tolerance / 2.0;
    QelcModelPairReset(&pair, &modelA, &modelB);
    pair.request = &request;
    result.pair = &pair;
    result.contacts = buffer;
    result.capacity = 16;
  }
  int simplify(std::vector<QelcContact> contacts, lsVec3 normal = {0.0, 0.0, 1.0}) {
    return QelcContactSimplify(normal, contacts.data(), int(contacts.size()), &result, nullptr, false);
  }
  std::vector<QelcContact> kept() const { return {buffer, buffer + result.contactCount}; }
};

// A result holding the square with its centre, as a pair function left it.
void fillWithSquare(Reduction& r) {
  const std::vector<QelcContact> input = squareWithDeeperCentre();
  std::memcpy(static_cast<void*>(r.buffer), input.data(), sizeof(QelcContact) * input.size());
  r.result.contactCount = 5;
  r.result.normal = {0, 0, 1};
}

// Puts the process-wide thresholds back after each test.
class ContactSimplify : public ::testing::Test {
 protected:
  void SetUp() override { QelcGetContactDegeneracyThreshold(&mDistance, &mCosine); }
  void TearDown() override { QelcSetContactDegeneracyThreshold(mDistance, mCosine); }

 private:
  double mDistance = 0.0, mCosine = 0.0;
};

}  // namespace

// ---- The square with a deeper centre ----

TEST_F(ContactSimplify, SquareWithDeeperCentreKeepsTheDeepestOrTheLargestArea) {
  struct Case {
    const char* name;
    int mode, maxCount;
    int expectedCount;
    bool centreFirst;   // the deepest comes first
    int cornersKept;
  } cases[] = {
      {"mode 2 keeps the deepest and three corners", 2, 4, 4, true, 3},
      {"mode 1 maximises the area alone", 1, 4, 4, false, 4},
      {"mode 1 with room for two keeps the deepest", 1, 2, 2, true, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Reduction r;
    r.request.reductionMode = k.mode;
    r.request.contactMaxCount = k.maxCount;
    ASSERT_EQ(r.simplify(squareWithDeeperCentre()), k.expectedCount);
    const std::vector<QelcContact> kept = r.kept();
    EXPECT_EQ(isCentre(kept[0]), k.centreFirst);
    std::set<std::pair<double, double>> corners;
    for (const QelcContact& c : kept)
      if (isCorner(c)) corners.insert(xy(c));
    EXPECT_EQ(int(corners.size()), k.cornersKept);  // distinct corners
    EXPECT_EQ(r.request.reductionMode, k.mode);     // the shared request is never written
    EXPECT_EQ(r.result.groupCount, 1);
    EXPECT_EQ(r.result.groups[0].count, k.expectedCount);
  }
}

// Two pairs share one request: the first, with room for two contacts only, reduces as mode 2;
// the second, with room for four, still maximises the area (all four corners, no centre).
TEST_F(ContactSimplify, ModeOneWithLittleRoomLeavesTheSharedRequestForLaterPairs) {
  Reduction first;
  first.request.reductionMode = 1;
  first.result.capacity = 2;
  ASSERT_EQ(first.simplify(squareWithDeeperCentre()), 2);
  EXPECT_TRUE(isCentre(first.kept()[0]));
  EXPECT_TRUE(isCorner(first.kept()[1]));

  Reduction second;
  second.pair.request = &first.request;  // the same record
  ASSERT_EQ(second.simplify(squareWithDeeperCentre()), 4);
  for (const QelcContact& c : second.kept()) EXPECT_TRUE(isCorner(c));
  EXPECT_EQ(first.request.reductionMode, 1);
}

TEST_F(ContactSimplify, AboveEightContactsPassThroughUnchangedWithUnitArea) {
  Reduction r;
  r.request.contactMaxCount = 9;
  r.request.computeArea = 1;
  const std::vector<QelcContact> input = squareWithDeeperCentre();
  ASSERT_EQ(r.simplify(input), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(xy(r.buffer[i]), xy(input[i]));
  EXPECT_EQ(r.result.groups[0].surface, 1.0);

  std::vector<QelcContact> again = input;
  double area = -1.0;
  EXPECT_EQ(QelcContactSimplifyGroup({0, 0, 1}, again.data(), 5, r.buffer, 16, &r.request, &area, false), 5);
  EXPECT_EQ(area, 1.0);
}

// The hull of a reduction lives on the stack: neither the memory table nor operator new is asked.
TEST_F(ContactSimplify, GroupReductionAllocatesNothing) {
  std::vector<QelcContact> contacts;
  for (int i = 0; i < 8; ++i)
    contacts.push_back(contactAt(std::cos(i * M_PI / 4), std::sin(i * M_PI / 4), 0, -0.01 * (i + 1)));
  QelcRequest request;
  QelcRequestInit(&request);
  QelcContact out[8];
  ZyTest::CountingMemoryAPI memory;
  gNews = 0;
  gCounting = true;
  const int kept = QelcContactSimplifyGroup({0, 0, 1}, contacts.data(), 8, out, 8, &request, nullptr, false);
  gCounting = false;
  EXPECT_EQ(kept, 4);
  EXPECT_TRUE(ZyTest::CountingMemoryAPI::requests.empty());
  EXPECT_EQ(gNews, 0);
}

// ---- Groups ----

TEST_F(ContactSimplify, NormalsFormGroupsUpToTheGroupMaxCount) {
  const lsVec3 z = {0, 0, 1}, x = {1, 0, 0};
  struct Case {
    const char* name;
    std::vector<lsVec3> normals;
    int groupMax;
    double cosine;
    std::vector<int> counts;  // per group
  } cases[] = {
      {"two normals 90 degrees apart", {z, x}, 4, 0.5, {1, 1}},
      {"one group allowed", {z, x}, 1, 0.5, {2}},
      {"alike normals share a group", {z, x, z}, 4, 0.5, {2, 1}},
      {"the seventh joins the sixth group",
       {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)}},
       6,
       0.9,
       {1, 1, 1, 1, 1, 2}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Reduction r;
    r.request.groupMaxCount = k.groupMax;
    r.request.groupAngleCosTolerance = k.cosine;
    std::vector<QelcContact> contacts;
    for (size_t i = 0; i < k.normals.size(); ++i) contacts.push_back(contactAt(double(i), 0, 0, -0.01, k.normals[i]));
    EXPECT_EQ(r.simplify(contacts), int(k.normals.size()));
    ASSERT_EQ(r.result.groupCount, int(k.counts.size()));
    for (size_t g = 0; g < k.counts.size(); ++g) EXPECT_EQ(r.result.groups[g].count, k.counts[g]) << "group " << g;
  }
}

// Each group's contacts follow the previous group's in the buffer, in contact order.
TEST_F(ContactSimplify, GroupsAreWrittenInGroupOrder) {
  Reduction r;
  r.request.groupAngleCosTolerance = 0.5;
  const lsVec3 z = {0, 0, 1}, x = {1, 0, 0};
  ASSERT_EQ(r.simplify({contactAt(0, 0, 0, -0.1, z), contactAt(0, 1, 0, -0.1, x), contactAt(0, 2, 0, -0.1, z),
                        contactAt(0, 3, 0, -0.1, x)}),
            4);
  const double order[] = {0, 2, 1, 3};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.buffer[i].position.y, order[i]);
  EXPECT_EQ(r.result.groups[0].normal.z, 1.0);
  EXPECT_EQ(r.result.groups[1].normal.x, 1.0);
  EXPECT_EQ(r.result.groups[0].separation, -0.1);
}

// 4000 contacts alternating +z and +x on the line x = y = z (distinct across either normal),
// 0.01 deep but for one in the middle of each group. Each group is gathered whole, in contact order, in
// the scratch input; its reduction keeps its deepest contact first; nothing is allocated.
TEST_F(ContactSimplify, ManyContactsOfTwoNormalsAreGroupedInPlaceInContactOrder) {
  constexpr int kCount = 4000;
  const lsVec3 z = {0, 0, 1}, x = {1, 0, 0};
  std::vector<QelcContact> contacts;
  for (int i = 0; i < kCount; ++i)
    contacts.push_back(contactAt(i, i, i, i / 2 == kCount / 4 ? -0.5 : -0.01, i % 2 ? x : z));
  Reduction r;
  ZyTest::CountingMemoryAPI memory;
  gNews = 0;
  gCounting = true;
  const int kept = QelcContactSimplify(z, contacts.data(), kCount, &r.result, nullptr, false);
  gCounting = false;
  EXPECT_EQ(gNews, 0);
  EXPECT_TRUE(ZyTest::CountingMemoryAPI::requests.empty());

  ASSERT_EQ(r.result.groupCount, 2);
  ASSERT_EQ(kept, r.result.groups[0].count + r.result.groups[1].count);
  EXPECT_EQ(r.result.groups[0].normal.z, 1.0);
  EXPECT_EQ(r.result.groups[1].normal.x, 1.0);
  // The deepest of each group leads its contacts.
  EXPECT_EQ(r.buffer[0].position.x, kCount / 2);
  EXPECT_EQ(r.buffer[r.result.groups[0].count].position.x, kCount / 2 + 1);
  for (int i = 0; i < kept; ++i) EXPECT_EQ(r.buffer[i].normal.x, i < r.result.groups[0].count ? 0.0 : 1.0);
  // Even contacts first, then odd ones, each in input order.
  int misplaced = 0;
  for (int i = 0; i < kCount; ++i) {
    const int from = i < kCount / 2 ? 2 * i : 2 * (i - kCount / 2) + 1;
    misplaced += contacts[i].position.x != from;
  }
  EXPECT_EQ(misplaced, 0);
}

// Group 0 opens with +z at depth 0.1, then takes (s, 0, s) at depth 0.3 and (0, s, s) standing
// 0.05 off; the contact along x forms group 1.
TEST_F(ContactSimplify, GroupNormalFollowsTheRequestsMethod) {
  const double s = std::sqrt(0.5);
  // 1: (0, 0, 1) twice + (s, 0, s) + (0, s, s): the opening counted again.
  const double all = std::sqrt(2 * s * s + (2 + 2 * s) * (2 + 2 * s));
  // 3: (0, 0, 1) + 0.1 (0, 0, 1) + 0.3 (s, 0, s); the one standing off weighs 0.
  const double deep = std::sqrt(0.09 * s * s + (1.1 + 0.3 * s) * (1.1 + 0.3 * s));
  struct Case {
    int method;
    lsVec3 normal;
    bool notImplemented;
  } cases[] = {
      {0, {0.0, 0.0, 1.0}, false},  // the opening normal
      {1, {s / all, s / all, (2 + 2 * s) / all}, false},
      {2, {0.0, 0.0, 1.0}, true},
      {3, {0.3 * s / deep, 0.0, (1.1 + 0.3 * s) / deep}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.method);
    Reduction r;
    r.request.groupAngleCosTolerance = 0.5;
    r.request.groupNormalMethod = k.method;
    ZyTest::LogCapture log;
    r.simplify({contactAt(0, 0, 0, -0.1), contactAt(1, 0, 0, -0.3, {s, 0, s}), contactAt(2, 0, 0, -0.1, {1, 0, 0}),
                contactAt(3, 0, 0, 0.05, {0, s, s})});
    ASSERT_EQ(r.result.groupCount, 2);
    ASSERT_EQ(r.result.groups[0].count, 3);
    EXPECT_NEAR(r.result.groups[0].normal.x, k.normal.x, 1e-15);
    EXPECT_NEAR(r.result.groups[0].normal.y, k.normal.y, 1e-15);
    EXPECT_NEAR(r.result.groups[0].normal.z, k.normal.z, 1e-15);
    EXPECT_EQ(log.contains("Not implemented\n", Zy::kLogDebug), k.notImplemented);
  }
}

// ---- Group records ----

TEST_F(ContactSimplify, GroupSurfaceAndSeparationFromTheKeptContacts) {
  const double tol = 0.002;
  struct Case {
    const char* name;
    std::vector<QelcContact> contacts;
    int maxCount, mode;
    double surface, separation;
  } cases[] = {
      // pi r^2 with r = |s|; a single contact's group keeps its separation unset.
      {"one contact", {contactAt(0, 0, 0, -0.1)}, 4, 2, M_PI * 0.01, 0.0},
      // |p1 - p2| times twice the deeper |s|.
      {"two contacts", {contactAt(0, 0, 0, -0.1), contactAt(3, 0, 0, -0.2)}, 4, 2, 3 * 2 * 0.2, -0.2},
      // Area of the three corners the hull keeps of the unit square.
      {"three of a square",
       {contactAt(0, 0, 0, -0.1), contactAt(1, 0, 0, -0.1), contactAt(1, 1, 0, -0.1), contactAt(0, 1, 0, -0.1)},
       3,
       1,
       0.5,
       -0.1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Reduction r(tol);
    r.request.computeArea = 1;
    r.request.contactMaxCount = k.maxCount;
    r.request.reductionMode = k.mode;
    r.result.groups[0].separation = 0.0;
    r.simplify(k.contacts);
    EXPECT_NEAR(r.result.groups[0].surface, k.surface, 1e-15);
    EXPECT_EQ(r.result.groups[0].separation, k.separation);
  }
}

namespace {

// The response layer's surface-normalisation switch, on for one owner only.
alignas(8) char gNormalizingOwner, gPlainOwner;
const Zy::ZyBridge* owner(char& tag) { return reinterpret_cast<const Zy::ZyBridge*>(&tag); }

}  // namespace

bool QelcBridgeContactSurfaceNormalization(const Zy::ZyBridge* bridge) { return bridge == owner(gNormalizingOwner); }

// Of the square's corners at -0.1, -0.2, -0.3 and -0.05 the three deepest stay (area 0.5). An
// owner that normalises scales the surface by the separation over the sum, -0.3 / -0.6.
TEST_F(ContactSimplify, OwnersSurfaceNormalisationScalesTheGroupSurface) {
  struct Case {
    const char* name;
    char* owner;
    double surface;
  } cases[] = {
      {"no owner", nullptr, 0.5},
      {"an owner that does not normalise", &gPlainOwner, 0.5},
      {"an owner that normalises", &gNormalizingOwner, 0.25},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Reduction r;
    r.request.computeArea = 1;
    r.request.contactMaxCount = 3;
    r.result.owner = k.owner ? const_cast<Zy::ZyBridge*>(owner(*k.owner)) : nullptr;
    ASSERT_EQ(r.simplify({contactAt(0, 0, 0, -0.1), contactAt(1, 0, 0, -0.2), contactAt(1, 1, 0, -0.3),
                          contactAt(0, 1, 0, -0.05)}),
              3);
    EXPECT_EQ(r.result.groups[0].separation, -0.3);
    EXPECT_NEAR(r.result.groups[0].surface, k.surface, 1e-15);
  }
}

// ---- Duplicates ----

TEST_F(ContactSimplify, DegeneracyThresholdsDefaultAndStartUpValues) {
  double distance = 0.0, cosine = 0.0;
  QelcGetContactDegeneracyThreshold(&distance, &cosine);
  EXPECT_DOUBLE_EQ(distance, 0.01);
  EXPECT_EQ(cosine, 0.99);
  QelcSetContactDegeneracyThreshold(0.001, 0.99f);
  QelcGetContactDegeneracyThreshold(&distance, &cosine);
  EXPECT_DOUBLE_EQ(distance, 0.001);
  EXPECT_EQ(cosine, 0.9900000095367432);
}

TEST_F(ContactSimplify, DegeneracyThresholdRefusesValuesWithoutMeaning) {
  QelcSetContactDegeneracyThreshold(0.002, 0.95);
  struct Case {
    double distance, cosine;
    const char* message;
  } cases[] = {
      {NAN, 0.9, "QelcSetContactDegeneracyThreshold: Distance nan must be finite and not negative.\n"},
      {-1.0, 0.9, "QelcSetContactDegeneracyThreshold: Distance -1 must be finite and not negative.\n"},
      {INFINITY, 0.9, "QelcSetContactDegeneracyThreshold: Distance inf must be finite and not negative.\n"},
      {1e200, 0.9, "QelcSetContactDegeneracyThreshold: Distance 1e+200 must be finite and not negative.\n"},
      {0.01, NAN, "QelcSetContactDegeneracyThreshold: Cosine nan is not finite.\n"},
      {0.01, -INFINITY, "QelcSetContactDegeneracyThreshold: Cosine -inf is not finite.\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    ZyTest::LogCapture log;
    QelcSetContactDegeneracyThreshold(k.distance, k.cosine);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    double distance = 0.0, cosine = 0.0;
    QelcGetContactDegeneracyThreshold(&distance, &cosine);
    EXPECT_DOUBLE_EQ(distance, 0.002);
    EXPECT_EQ(cosine, 0.95);
  }
  // 0 is a distance: no two contacts are duplicates.
  QelcSetContactDegeneracyThreshold(0.0, 0.95);
  double distance = 1.0;
  QelcGetContactDegeneracyThreshold(&distance, nullptr);
  EXPECT_EQ(distance, 0.0);
}

// Of two duplicates the removal keeps one; which one follows the keep rule of each test.
TEST_F(ContactSimplify, DuplicateRemovalKeepsByItsRule) {
  enum Test { kSurface, kSurfaceFixed, kVolume };
  struct Case {
    const char* name;
    Test test;
    bool keepDeeper;
    double si, sj;
    int16_t surfaceI, surfaceJ;
    double kept;  // separation of the survivor
  } cases[] = {
      {"surface, keep deeper, same surfaces", kSurface, true, -0.1, -0.2, 0, 0, -0.2},
      {"surface, keep deeper, j's surface set", kSurface, true, -0.2, -0.1, -1, 1, -0.1},
      {"surface, keep deeper, j's surface unset", kSurface, true, -0.1, -0.2, 1, -1, -0.1},
      {"surface, keep shallower", kSurface, false, -0.1, -0.2, 0, 0, -0.1},
      {"fixed, keep deeper", kSurfaceFixed, true, -0.1, -0.2, 0, 1, -0.2},
      {"fixed, keep shallower", kSurfaceFixed, false, -0.2, -0.1, 0, 1, -0.1},
      {"volume, an unset one replaces a set one", kVolume, true, -0.1, -0.2, 0, -1, -0.2},
      {"volume, a set one stays", kVolume, true, -0.1, -0.2, 0, 1, -0.1},
  };
  QelcSetContactDegeneracyThreshold(0.001, 0.99f);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // 1e-4 apart: within 0.001 and within the fixed test's sqrt(1e-7).
    QelcContact contacts[3] = {contactAt(0, 0, 0, k.si, {0, 0, 1}, k.surfaceI),
                               contactAt(1e-4, 0, 0, k.sj, {0, 0, 1}, k.surfaceJ), contactAt(5, 0, 0, -0.5)};
    int count = 3;
    const lsVec3 n = {0, 0, 1};
    if (k.test == kSurface) removeDegenerateContactsForSurface(contacts, count, n, k.keepDeeper);
    if (k.test == kSurfaceFixed) removeDegenerateContactsForSurfaceFixed(contacts, count, n, k.keepDeeper);
    if (k.test == kVolume) removeDegenerateContactsForVolume(contacts, count, 1e-6);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(contacts[0].separation, k.kept);
    EXPECT_EQ(contacts[1].position.x, 5.0);  // the last moved into the freed slot
  }
}

TEST_F(ContactSimplify, DuplicatesNeedAlikeNormals) {
  QelcSetContactDegeneracyThreshold(0.001, 0.99f);
  const QelcContact a = contactAt(0, 0, 0, -0.1);
  const QelcContact near = contactAt(1e-4, 0, 0, -0.1);
  const QelcContact tilted = contactAt(1e-4, 0, 0, -0.1, {0, std::sin(0.2), std::cos(0.2)});
  const QelcContact far = contactAt(2e-3, 0, 0, -0.1);
  const double d2 = 1e-6;
  EXPECT_TRUE(DegenerateForSurface(a, near, {0, 0, 1}, d2));
  EXPECT_FALSE(DegenerateForSurface(a, tilted, {0, 0, 1}, d2));  // cos 0.2 = 0.980 < 0.99
  EXPECT_FALSE(DegenerateForSurface(a, far, {0, 0, 1}, d2));
  // Along the normal the surface test does not look.
  EXPECT_TRUE(DegenerateForSurface(a, contactAt(0, 0, 5, -0.1), {0, 0, 1}, d2));
  EXPECT_FALSE(DegenerateForVolume(a, contactAt(0, 0, 5, -0.1), d2));
}

// ---- Hull ----

TEST_F(ContactSimplify, NearlyCollinearContactsAreDropped) {
  QelcSetContactDegeneracyThreshold(0.001, 0.99f);  // seeds a triangle of doubled area 2e-6
  struct Case {
    double threshold;
    int expected;
  } cases[] = {{0.1, 2}, {0.0, 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.threshold);
    Reduction r;
    r.request.contactMaxCount = 3;
    r.request.collinearThreshold = k.threshold;
    // The middle one lies 1e-6 off the line; the fourth inside the sliver goes with the hull.
    r.simplify({contactAt(0, 0, 0, -0.1), contactAt(1, 1e-6, 0, -0.1), contactAt(2, 0, 0, -0.1),
                contactAt(1.5, 1e-7, 0, -0.1)});
    EXPECT_EQ(r.result.contactCount, k.expected);
    bool middle = false;
    for (const QelcContact& c : r.kept()) middle |= c.position.x == 1.0;
    EXPECT_EQ(middle, k.expected == 3);
  }
}

namespace {

// A counter-clockwise polygon of links over the given contacts, values T(prev, link, next).
void linkPolygon(QelcContactList& list, std::vector<QelcContact>& contacts) {
  initList(list);
  _QelcContactLink* last = nullptr;
  for (QelcContact& c : contacts) {
    _QelcContactLink* link = newElt(list, &c);
    insAfter(list, last, link);
    last = link;
  }
  _QelcContactLink* l = list.head;
  for (int i = 0; i < list.count; ++i, l = l->next) {
    lsVec3 ab = {l->contact->position.x - l->previous->contact->position.x,
                 l->contact->position.y - l->previous->contact->position.y, 0};
    lsVec3 ac = {l->next->contact->position.x - l->previous->contact->position.x,
                 l->next->contact->position.y - l->previous->contact->position.y, 0};
    l->value = ab.x * ac.y - ab.y * ac.x;
  }
}

std::vector<std::pair<double, double>> polygon(const QelcContactList& list) {
  std::vector<std::pair<double, double>> out;
  const _QelcContactLink* l = list.head;
  for (int i = 0; i < list.count; ++i, l = l->next) out.push_back(xy(*l->contact));
  return out;
}

}  // namespace

TEST_F(ContactSimplify, UpdateHullGrowsTheConvexPolygon) {
  using P = std::vector<std::pair<double, double>>;
  struct Case {
    const char* name;
    double x, y;
    P expected;  // from the head
  } cases[] = {
      {"inside: dropped", 0.5, 0.5, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {"on an edge: dropped", 0.5, 0.0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {"beside one edge: added", 0.5, -1.0, {{0, 0}, {0.5, -1}, {1, 0}, {1, 1}, {0, 1}}},
      // Edges (1,0)-(1,1) and (1,1)-(0,1) see it: the corner between them goes.
      {"beyond a corner: the corner goes", 2, 2, {{0, 1}, {0, 0}, {1, 0}, {2, 2}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<QelcContact> square = {contactAt(0, 0, 0, 0), contactAt(1, 0, 0, 0), contactAt(1, 1, 0, 0),
                                       contactAt(0, 1, 0, 0)};
    QelcContactList list;
    linkPolygon(list, square);
    QelcContact c = contactAt(k.x, k.y, 0, 0);
    UpdateHull(list, &c, {0, 0, 1});
    EXPECT_EQ(polygon(list), k.expected);
    // Every value is again T(previous, link, next) of the new polygon.
    const _QelcContactLink* l = list.head;
    for (int i = 0; i < list.count; ++i, l = l->next) {
      const lsVec3 &a = l->previous->contact->position, &b = l->contact->position, &d = l->next->contact->position;
      EXPECT_DOUBLE_EQ(l->value, (b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x));
    }
  }
}

// A contact that barely touches goes before penetrating ones whatever its area; among
// penetrating ones area times depth decides.
TEST_F(ContactSimplify, PseudoVolumeRemovalPrefersContactsThatDoNotPenetrate) {
  struct Case {
    const char* name;
    double separations[4];
    double values[4];
    int removed;
  } cases[] = {
      {"the touching one, despite the largest area", {-0.1, -0.1, 0.0, -0.1}, {1, 1, 5, 1}, 2},
      {"the least area among touching ones", {0.0, -0.1, -5e-8, -0.1}, {3, 1, 2, 1}, 2},
      {"all penetrate: least area times depth", {-0.1, -0.5, -0.1, -0.3}, {2, 1, 3, 1}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<QelcContact> square = {contactAt(0, 0, 0, k.separations[0]), contactAt(1, 0, 0, k.separations[1]),
                                       contactAt(1, 1, 0, k.separations[2]), contactAt(0, 1, 0, k.separations[3])};
    QelcContactList list;
    linkPolygon(list, square);
    _QelcContactLink* l = list.head;
    for (int i = 0; i < 4; ++i, l = l->next) l->value = k.values[i];
    RemoveMinPseudoVolumeContact(list, {0, 0, 1});
    ASSERT_EQ(list.count, 3);
    l = list.head;
    for (int i = 0; i < 3; ++i, l = l->next) EXPECT_NE(l->contact, &square[k.removed]);
    // The link after the removed one is the head.
    EXPECT_EQ(list.head->contact, &square[(k.removed + 1) % 4]);
  }
}

TEST_F(ContactSimplify, AreaRemovalAndClosestRemoval) {
  std::vector<QelcContact> square = {contactAt(0, 0, 0, 0), contactAt(1, 0, 0, 0), contactAt(1, 1, 0, 0),
                                     contactAt(0, 1, 0, 0)};
  QelcContactList list;
  linkPolygon(list, square);
  list.head->next->next->value = 0.25;  // (1, 1)
  RemoveMinAreaContact(list, {0, 0, 1});
  EXPECT_EQ(polygon(list), (std::vector<std::pair<double, double>>{{0, 1}, {0, 0}, {1, 0}}));
  RemoveClosestContact(list, {0, 0, 1}, {0.9, 0.1, 0});
  EXPECT_EQ(polygon(list), (std::vector<std::pair<double, double>>{{0, 1}, {0, 0}}));
  EXPECT_EQ(list.head->value, 0.0);  // two links span no area
}

// ---- Entries ----

TEST_F(ContactSimplify, BufferToResultReplacesAnImplausibleNormalByTheFirstContacts) {
  struct Case {
    lsVec3 given, used;
  } cases[] = {
      {{0, 0, 2}, {0, 1, 0}},        // length 2
      {{0, 0, NAN}, {0, 1, 0}},      // no length at all
      {{0, 0, 1.04}, {0, 0, 1.04}},  // squared length 1.08 is plausible
  };
  for (const Case& k : cases) {
    Reduction r;
    std::vector<QelcContact> one = {contactAt(0, 0, 0, -0.1, {0, 1, 0})};
    EXPECT_EQ(QelcContactSimplifyBufferToResult(k.given, one.data(), 1, &r.result, "test", nullptr), 1);
    EXPECT_EQ(r.result.contactCount, 1);
    EXPECT_EQ(r.result.normal.y, k.used.y);
    EXPECT_EQ(r.result.normal.z, k.used.z);
  }
}

TEST_F(ContactSimplify, GroupSimplifyBufferToResultMakesOneGroup) {
  Reduction r;
  r.request.groupAngleCosTolerance = 0.5;
  std::vector<QelcContact> contacts = {contactAt(0, 0, 0, -0.1), contactAt(1, 0, 0, -0.2, {1, 0, 0})};
  EXPECT_EQ(QelcContactGroupSimplifyBufferToResult({0, 0, 1}, contacts.data(), 2, &r.result, "test", nullptr), 2);
  EXPECT_EQ(r.result.groupCount, 1);
  EXPECT_EQ(r.result.groups[0].count, 2);
  EXPECT_EQ(r.result.groups[0].surface, 1.0);
  EXPECT_EQ(r.result.groups[0].separation, 0.0);
  EXPECT_EQ(r.result.normal.z, 1.0);
}

// Without a pair no reduction entry has a request: each logs the one error, answers 0 and leaves
// the result as it was.
TEST_F(ContactSimplify, EveryEntryNeedsThePair) {
  const char* kNoPair = "QelcContactSimplify: result with a valid pair required.\n";
  QelPool pool;
  QelPoolInit(&pool, 2, 8 * int(sizeof(QelcContact)), 8);
  struct Case {
    const char* name;
    std::function<int(QelcContact*, QelcIntersectResult*)> call;
  } cases[] = {
      {"QelcContactSimplify",
       [](QelcContact* c, QelcIntersectResult* r) { return QelcContactSimplify({0, 0, 1}, c, 5, r, nullptr, false); }},
      {"QelcContactSimplifyBufferToResult",
       [](QelcContact* c, QelcIntersectResult* r) {
         return QelcContactSimplifyBufferToResult({0, 0, 1}, c, 5, r, "test", nullptr);
       }},
      {"QelcContactGroupSimplifyBufferToResult",
       [](QelcContact* c, QelcIntersectResult* r) {
         return QelcContactGroupSimplifyBufferToResult({0, 0, 1}, c, 5, r, "test", nullptr);
       }},
      {"QelcContactSimplifyResult",
       [&pool](QelcContact*, QelcIntersectResult* r) {
         r->contactPool = &pool;
         return QelcContactSimplifyResult(r, nullptr);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Reduction r;
    r.result.pair = nullptr;
    fillWithSquare(r);
    r.result.groupCount = 2;
    r.result.normal = {0, 1, 0};
    std::vector<QelcContact> contacts = squareWithDeeperCentre();
    ZyTest::LogCapture log;
    EXPECT_EQ(k.call(contacts.data(), &r.result), 0);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(log.contains(kNoPair, Zy::kLogError));
    EXPECT_EQ(r.result.contactCount, 5);
    EXPECT_EQ(r.result.groupCount, 2);
    EXPECT_EQ(r.result.normal.y, 1.0);
    EXPECT_TRUE(isCentre(r.buffer[4]));
  }
  EXPECT_EQ(QelPoolGetUsed(&pool), 0);
  QelPoolTerm(&pool);
}

TEST_F(ContactSimplify, EntriesRefuseRecordsWithoutMeaning) {
  Reduction r;
  QelcContact c = contactAt(0, 0, 0, -0.1);
  QelcContact out[4];
  struct Case {
    const char* message;
    std::function<int()> call;
  } cases[] = {
      {"QelcContactSimplify: Result is null.\n", [&] { return QelcContactSimplify({0, 0, 1}, &c, 1, nullptr, nullptr, false); }},
      {"QelcContactSimplify: Contact count -1 is negative.\n",
       [&] { return QelcContactSimplify({0, 0, 1}, &c, -1, &r.result, nullptr, false); }},
      {"QelcContactGroupSimplifyBufferToResult: Result capacity -1 is negative.\n",
       [&] {
         r.result.capacity = -1;
         const int kept = QelcContactGroupSimplifyBufferToResult({0, 0, 1}, &c, 1, &r.result, "", nullptr);
         r.result.capacity = 16;
         return kept;
       }},
      {"QelcContactSimplifyBufferToResult: Contacts are null.\n",
       [&] { return QelcContactSimplifyBufferToResult({0, 0, 1}, nullptr, 2, &r.result, "", nullptr); }},
      {"QelcContactSimplifyGroup: Request is null.\n",
       [&] { return QelcContactSimplifyGroup({0, 0, 1}, &c, 1, out, 4, nullptr, nullptr, false); }},
      {"QelcContactSimplifyGroup: Normal is not finite.\n",
       [&] { return QelcContactSimplifyGroup({0, NAN, 1}, &c, 1, out, 4, &r.request, nullptr, false); }},
      {"QelcContactSimplifyGroup: Counts 1 and -4 must not be negative.\n",
       [&] { return QelcContactSimplifyGroup({0, 0, 1}, &c, 1, out, -4, &r.request, nullptr, false); }},
      {"QelcContactSimplifyResult: Result is null.\n", [&] { return QelcContactSimplifyResult(nullptr, nullptr); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    r.result.contactCount = 3;
    ZyTest::LogCapture log;
    EXPECT_EQ(k.call(), 0);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(r.result.contactCount, 3);
  }
}

// ---- Reducing a result again ----

TEST_F(ContactSimplify, SimplifyResultReducesThroughAPoolBlock) {
  Reduction r;
  QelPool pool;
  QelPoolInit(&pool, 2, 8 * int(sizeof(QelcContact)), 8);
  r.result.contactPool = &pool;
  fillWithSquare(r);
  EXPECT_EQ(QelcContactSimplifyResult(&r.result, nullptr), 4);
  EXPECT_EQ(r.result.contactCount, 4);
  EXPECT_TRUE(isCentre(r.buffer[0]));
  EXPECT_EQ(QelPoolGetUsed(&pool), 0);  // the block went back
  QelPoolTerm(&pool);

  // A block of three contacts takes the first three only.
  QelPoolInit(&pool, 2, 3 * int(sizeof(QelcContact)), 8);
  r.result.contactPool = &pool;
  fillWithSquare(r);
  ZyTest::LogCapture log;
  EXPECT_EQ(QelcContactSimplifyResult(&r.result, nullptr), 3);
  EXPECT_TRUE(log.contains("QelcContactSimplifyResult: pool contact count too small. Some contacts may be lost.\n",
                           Zy::kLogDebug));
  for (const QelcContact& c : r.kept()) EXPECT_FALSE(isCentre(c));
  QelPoolTerm(&pool);
}

// No block, no reduction: the error row says so and the result stays as the pair left it.
TEST_F(ContactSimplify, SimplifyResultWithoutABlockLeavesTheResultUnreduced) {
  struct Case {
    const char* name;
    bool pool;
  } cases[] = {{"no pool", false}, {"a pool that cannot make a block", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Reduction r;
    fillWithSquare(r);
    QelcContact before[5];
    std::memcpy(static_cast<void*>(before), r.buffer, sizeof before);
    QelPool pool;
    ZyTest::CountingMemoryAPI memory;
    if (k.pool) {
      ZyTest::CountingMemoryAPI::failAfter = 0;
      QelPoolInit(&pool, 2, 8 * int(sizeof(QelcContact)), 8);
      r.result.contactPool = &pool;
    }
    ZyTest::LogCapture log;
    EXPECT_EQ(QelcContactSimplifyResult(&r.result, nullptr), 5);
    EXPECT_TRUE(log.contains("Qelc: Internal error: Ran out of contact in pool, QelcContactSimplifyResult.\n",
                             Zy::kLogWarn));
    EXPECT_EQ(r.result.contactCount, 5);
    EXPECT_EQ(std::memcmp(before, r.buffer, sizeof before), 0);
    if (k.pool) QelPoolTerm(&pool);
  }
}
