// Intersection volume of a contact set, the convex reductions and the triangle-list group filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "QelPool.h"
#include "QelcContactSimplify.h"
#include "QelcModelPair.h"
#include "QelcRequest.h"
#include "QelcTriangleList.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"
#include "support/QelcTestContacts.h"

namespace {

using QelcTest::contactAt;

std::vector<QelcContact> cubeCorners() {
  std::vector<QelcContact> out;
  for (int i = 0; i < 8; ++i) out.push_back(contactAt(i & 1, (i >> 1) & 1, (i >> 2) & 1, -0.1));
  return out;
}

// A pair with its own request and a result of 256 contacts over it.
struct Convex {
  QelcRequest request;
  QelcModelPair pair;
  std::vector<QelcContact> buffer = std::vector<QelcContact>(256);
  QelcIntersectResult result;

  Convex() {
    QelcRequestInit(&request);
    QelcModelPairReset(&pair, nullptr, nullptr);
    pair.request = &request;
    result.pair = &pair;
    result.contacts = buffer.data();
    result.capacity = int(buffer.size());
    result.normal = {0, 0, 1};
  }
  std::vector<QelcContact> kept() const { return {buffer.begin(), buffer.begin() + result.contactCount}; }
};

double separationSum(const std::vector<QelcContact>& contacts) {
  double sum = 0.0;
  for (const QelcContact& c : contacts) sum += c.separation;
  return sum;
}

}  // namespace

// ---- Volume ----

TEST(QelcIntersectionVolume, VolumeAndCentreOfContactSets) {
  std::vector<QelcContact> tetraWithInside = {contactAt(0, 0, 0, -0.1), contactAt(1, 0, 0, -0.1),
                                              contactAt(0, 1, 0, -0.1), contactAt(0, 0, 1, -0.1),
                                              contactAt(0.1, 0.1, 0.1, -0.1)};
  std::vector<QelcContact> flatFive;
  for (int i = 0; i < 5; ++i) flatFive.push_back(contactAt(std::cos(i * 1.2), std::sin(i * 1.2), 2, -0.1));
  struct Case {
    const char* name;
    std::vector<QelcContact> contacts;
    double volume;
    lsVec3 centre;
  } cases[] = {
      {"one contact", {contactAt(1, 2, 3, -0.5)}, 1e-14, {1, 2, 3}},
      // Separation-weighted: (0.1 * 0 + 0.3 * 4) / 0.4 = 3.
      {"two penetrating", {contactAt(0, 0, 0, -0.1), contactAt(4, 0, 0, -0.3)}, 0.4, {3, 0, 0}},
      {"two apart", {contactAt(0, 0, 0, 0.1), contactAt(4, 0, 0, 0.2)}, 1e-14, {2, 0, 0}},
      {"unit right tetrahedron",
       {contactAt(0, 0, 0, -0.1), contactAt(1, 0, 0, -0.1), contactAt(0, 1, 0, -0.1), contactAt(0, 0, 1, -0.1)},
       1.0 / 6.0,
       {0.25, 0.25, 0.25}},
      {"unit cube", cubeCorners(), 1.0, {0.5, 0.5, 0.5}},
      {"tetrahedron with a point inside", tetraWithInside, 1.0 / 6.0, {0.25, 0.25, 0.25}},
      {"five on a plane", flatFive, 1e-14, {0, 0, 2}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    lsVec3 centre = {-9, -9, -9};
    EXPECT_NEAR(QelcContactComputeIntersectionVolume(k.contacts.data(), int(k.contacts.size()), centre, false), k.volume,
                1e-12);
    if (std::string(k.name) == "five on a plane") {
      // The mean of the five.
      double x = 0, y = 0;
      for (const QelcContact& c : k.contacts) x += c.position.x / 5, y += c.position.y / 5;
      EXPECT_NEAR(centre.x, x, 1e-15);
      EXPECT_NEAR(centre.y, y, 1e-15);
    } else {
      EXPECT_NEAR(centre.x, k.centre.x, 1e-12);
      EXPECT_NEAR(centre.y, k.centre.y, 1e-12);
    }
    EXPECT_NEAR(centre.z, k.centre.z, 1e-12);
  }
}

// Five contacts on the bottom face of a unit square slab, each 0.5 deep: with both surfaces the
// points on B's surface lift the set into a 1 x 1 x 0.5 box.
TEST(QelcIntersectionVolume, BothSurfacesSpanThePenetratedRegion) {
  std::vector<QelcContact> face;
  for (auto [x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}, {0.5, 0.5}})
    face.push_back(contactAt(x, y, 0, -0.5, {0, 0, 1}, kQelcContactSurfaceA));
  lsVec3 centre;
  EXPECT_NEAR(QelcContactComputeIntersectionVolume(face.data(), 5, centre, true), 0.5, 1e-12);
  EXPECT_NEAR(centre.x, 0.5, 1e-12);
  EXPECT_NEAR(centre.y, 0.5, 1e-12);
  EXPECT_NEAR(centre.z, 0.25, 1e-12);
  EXPECT_NEAR(QelcContactComputeIntersectionVolume(face.data(), 5, centre, false), 1e-14, 1e-20);
}

TEST(QelcIntersectionVolume, QhullVariantDiffersOnSmallAndFlatSets) {
  std::vector<QelcContact> flatFive;
  for (int i = 0; i < 5; ++i) flatFive.push_back(contactAt(i, i * i, 0, -0.1));
  struct Case {
    const char* name;
    std::vector<QelcContact> contacts;
    double volume;
    double x;
  } cases[] = {
      {"one contact gives its depth", {contactAt(1, 0, 0, -0.5)}, 0.5, 1},
      {"two apart, weighted all the same", {contactAt(0, 0, 0, 0.1), contactAt(3, 0, 0, 0.2)}, -0.3, 2},
      {"two summing to 0: the plain mean", {contactAt(0, 0, 0, 0.1), contactAt(3, 0, 0, -0.1)}, 0.0, 1.5},
      {"unit cube", cubeCorners(), 1.0, 0.5},
      {"flat: qhull has no hull", flatFive, 0.0, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    lsVec3 centre;
    EXPECT_NEAR(QelcContactComputeIntersectionVolumeQHull(k.contacts.data(), int(k.contacts.size()), centre, false),
                k.volume, 1e-12);
    EXPECT_NEAR(centre.x, k.x, 1e-12);
  }
}

// Every block qhull takes goes back, after a hull and after a refused flat set alike.
TEST(QelcIntersectionVolume, QhullGivesBackAllItsMemory) {
  ZyTest::CountingMemoryAPI memory;
  std::vector<QelcContact> cube = cubeCorners();
  std::vector<QelcContact> flat;
  for (int i = 0; i < 6; ++i) flat.push_back(contactAt(i, i * i, 1, -0.1));
  lsVec3 centre;
  QelcContactComputeIntersectionVolumeQHull(cube.data(), 8, centre, true);
  QelcContactComputeIntersectionVolumeQHull(flat.data(), 6, centre, false);
  QelcContactComputeIntersectionVolume(cube.data(), 8, centre, false);
  EXPECT_FALSE(ZyTest::CountingMemoryAPI::requests.empty());
  EXPECT_EQ(ZyTest::CountingMemoryAPI::live, 0);
}

TEST(QelcIntersectionVolume, RefusesAnEmptyOrMissingSet) {
  QelcContact c = contactAt(0, 0, 0, -0.1);
  lsVec3 centre = {7, 7, 7};
  ZyTest::LogCapture log;
  EXPECT_EQ(QelcContactComputeIntersectionVolume(&c, 0, centre, false), 0.0);
  EXPECT_TRUE(log.contains("QelcContactComputeIntersectionVolume: Contact count 0 is below 1.\n", Zy::kLogDebug));
  EXPECT_EQ(QelcContactComputeIntersectionVolumeQHull(nullptr, 3, centre, false), 0.0);
  EXPECT_TRUE(log.contains("QelcContactComputeIntersectionVolumeQHull: Contacts are null.\n", Zy::kLogDebug));
  EXPECT_EQ(centre.x, 7.0);
}

// ---- Convex reduction ----

// Four contacts at the corners of a square round c share the pair's separation d equally.
TEST(QelcConvexReduction, SquareRoundTheCentreSharesTheSeparationEqually) {
  Convex r;
  const double d = -0.08;
  std::vector<QelcContact> square = {contactAt(1, 1, 0, -0.1), contactAt(3, 1, 0, -0.1), contactAt(3, 3, 0, -0.1),
                                     contactAt(1, 3, 0, -0.1)};
  EXPECT_EQ(QelcSimplifyConvexContacts(square.data(), 4, &r.result, d), 4);
  for (const QelcContact& c : r.kept()) {
    EXPECT_NEAR(c.separation, d / 4, 1e-15);
    EXPECT_EQ(c.volume, 0.0);
  }
  EXPECT_EQ(r.result.groupCount, 1);
  EXPECT_EQ(r.result.groups[0].count, 4);
  EXPECT_EQ(r.result.groups[0].separation, d);
  EXPECT_EQ(r.result.groups[0].centre.x, 2.0);
  EXPECT_EQ(r.result.groups[0].centre.y, 2.0);
  EXPECT_EQ(r.request.reductionMode, 2);  // the copy changed, not the pair's request
}

TEST(QelcConvexReduction, MaxCountOneGivesOneContactAtTheVolumeCentre) {
  struct Case {
    bool normalize;
    double volume;
  } cases[] = {{true, 0.0}, {false, 1.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.normalize);
    Convex r;
    r.request.contactMaxCount = 1;
    r.request.normalizeVolume = k.normalize;
    std::vector<QelcContact> cube = cubeCorners();
    for (QelcContact& c : cube) c.index1 = 3, c.surfaceIndex = 1;
    EXPECT_EQ(QelcSimplifyConvexContacts(cube.data(), 8, &r.result, -0.2), 1);
    const QelcContact& c = r.buffer[0];
    EXPECT_NEAR(c.position.x, 0.5, 1e-12);
    EXPECT_NEAR(c.position.y, 0.5, 1e-12);
    EXPECT_NEAR(c.position.z, 0.5, 1e-12);
    EXPECT_EQ(c.separation, -0.2);
    EXPECT_EQ(c.surfaceIndex, -1);
    EXPECT_EQ(c.index1, 0);
    EXPECT_NEAR(c.volume, k.volume, 1e-12);
    EXPECT_NEAR(r.result.groups[0].volume, 1.0, 1e-12);
    EXPECT_EQ(r.result.groups[0].separation, -0.2);
  }
}

// Three kept contacts on one line through c span no polygon: the shares go inversely to the
// distance from c, the nearest carrying most, and add up to d. c = (1/3, 0, 0); distances 4/3,
// 1/3, 5/3: b = V / (1 + 4 + 4/5), shares b, 4b, 4b/5.
TEST(QelcConvexReduction, CollinearContactsShareByDistance) {
  Convex r;
  const double d = -0.29;
  std::vector<QelcContact> line = {contactAt(-1, 0, 0, -0.1), contactAt(0, 0, 0, -0.1), contactAt(2, 0, 0, -0.1)};
  ASSERT_EQ(QelcSimplifyConvexContacts(line.data(), 3, &r.result, d), 3);
  const std::vector<QelcContact> kept = r.kept();
  EXPECT_NEAR(kept[0].separation, d / 5.8, 1e-15);
  EXPECT_NEAR(kept[1].separation, d * 4 / 5.8, 1e-15);
  EXPECT_NEAR(kept[2].separation, d * 0.8 / 5.8, 1e-15);
  EXPECT_NEAR(separationSum(kept), d, 1e-15);

  // Without normalisation the volume 0.3 is shared the same way.
  Convex v;
  v.request.normalizeVolume = false;
  line = {contactAt(-1, 0, 0, -0.1), contactAt(0, 0, 0, -0.1), contactAt(2, 0, 0, -0.1)};
  QelcSimplifyConvexContacts(line.data(), 3, &v.result, d);
  EXPECT_NEAR(v.buffer[1].volume, 0.3 * 4 / 5.8, 1e-15);
  EXPECT_EQ(v.buffer[1].separation, -0.1);
}

// d / 10 = 0.05: two contacts 0.02 apart are one when the request allows more than two, the
// unset one taking the set one's place.
TEST(QelcConvexReduction, ContactsCloserThanATenthOfTheDepthMerge) {
  struct Case {
    int maxCount, kept;
  } cases[] = {{4, 1}, {3, 1}, {2, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.maxCount);
    Convex r;
    r.request.contactMaxCount = k.maxCount;
    std::vector<QelcContact> contacts = {contactAt(0, 0, 0, -0.4, {0, 0, 1}, kQelcContactSurfaceA),
                                         contactAt(0.02, 0, 0, -0.4)};
    EXPECT_EQ(QelcSimplifyConvexContacts(contacts.data(), 2, &r.result, -0.5), k.kept);
    if (k.kept == 1) {
      EXPECT_EQ(r.buffer[0].position.x, 0.02);
    }
  }
}

// ---- Box-capsule and box-cylinder variant ----

// Set contacts at x = 0 and 4, 0.2 deep, carry W = -0.4 centred at x = 2; all are kept, so half
// of W goes to the two unset contacts, 1 away from that centre each: -0.1 apiece.
TEST(QelcConvexReduction64, UnsetContactsShareThePenetrationRoundItsCentre) {
  Convex r;
  std::vector<QelcContact> contacts = {contactAt(0, 0, 0, -0.2, {0, 0, 1}, 0), contactAt(4, 0, 0, -0.2, {0, 0, 1}, 0),
                                       contactAt(1, 0, 0, 0.0), contactAt(3, 0, 0, 0.0)};
  ASSERT_EQ(QelcSimplifyConvexContacts64(contacts.data(), 4, &r.result, -0.2), 4);
  for (const QelcContact& c : r.kept()) {
    if (c.surfaceIndex == kQelcContactSurfaceUnset)
      EXPECT_NEAR(c.separation, -0.1, 1e-15);
    else
      EXPECT_EQ(c.separation, -0.2);
  }
}

TEST(QelcConvexReduction64, ShallowPairsGiveUnsetContactsTheSeparation) {
  Convex r;
  std::vector<QelcContact> contacts = {contactAt(0, 0, 0, -0.05, {0, 0, 1}, 0), contactAt(1, 0, 0, 0.0)};
  QelcSimplifyConvexContacts64(contacts.data(), 2, &r.result, -0.2);
  EXPECT_EQ(r.buffer[1].separation, -0.2);
  EXPECT_EQ(r.buffer[0].separation, -0.05);
}

// Beyond 127 kept contacts d is split evenly: d / u / (s + 1) for each of the u unset ones.
TEST(QelcConvexReduction64, ManyKeptContactsSplitTheSeparationEvenly) {
  Convex r;
  r.request.contactMaxCount = 200;
  const double d = -0.3;
  std::vector<QelcContact> contacts;
  for (int i = 0; i < 200; ++i)
    contacts.push_back(contactAt(0.1 * (i % 20), 0.1 * (i / 20), 0, i < 100 ? d : 0.0, {0, 0, 1},
                                 i < 100 ? kQelcContactSurfaceA : kQelcContactSurfaceUnset));
  ASSERT_EQ(QelcSimplifyConvexContacts64(contacts.data(), 200, &r.result, d), 200);
  for (const QelcContact& c : r.kept()) {
    if (c.surfaceIndex == kQelcContactSurfaceUnset) {
      EXPECT_DOUBLE_EQ(c.separation, d / 100 / 101);
    }
  }
}

// No pair, no request: each entry logs and keeps nothing; values without meaning are refused
// before anything is written.
TEST(QelcConvexReduction, RefusesWhatItCannotReduce) {
  Convex r;
  QelcContact c = contactAt(0, 0, 0, -0.1);
  // Runs a reduction over a result whose buffer or capacity is set aside for the call.
  using Reduce = int (*)(QelcContact*, int, QelcIntersectResult*, double);
  auto withBuffer = [&r](QelcContact* buffer, int capacity, Reduce reduce, QelcContact* contacts) {
    r.result.contacts = buffer;
    r.result.capacity = capacity;
    const int kept = reduce(contacts, 1, &r.result, -0.1);
    r.result.contacts = r.buffer.data();
    r.result.capacity = int(r.buffer.size());
    return kept;
  };
  struct Case {
    const char* message;
    int level;
    std::function<int()> call;
  } cases[] = {
      {"QelcSimplifyConvexContacts: Result capacity -1 is negative.\n", Zy::kLogDebug,
       [&] { return withBuffer(r.buffer.data(), -1, QelcSimplifyConvexContacts, &c); }},
      {"QelcSimplifyConvexContacts: Result has no contact buffer.\n", Zy::kLogDebug,
       [&] { return withBuffer(nullptr, 4, QelcSimplifyConvexContacts, &c); }},
      {"QelcSimplifyConvexContacts64: Result capacity -3 is negative.\n", Zy::kLogDebug,
       [&] { return withBuffer(r.buffer.data(), -3, QelcSimplifyConvexContacts64, &c); }},
      {"QelcSimplifyConvexContacts: Separation nan is not finite.\n", Zy::kLogDebug,
       [&] { return QelcSimplifyConvexContacts(&c, 1, &r.result, NAN); }},
      {"QelcSimplifyConvexContacts64: Separation -inf is not finite.\n", Zy::kLogDebug,
       [&] { return QelcSimplifyConvexContacts64(&c, 1, &r.result, -INFINITY); }},
      {"QelcSimplifyConvexContacts: Result is null.\n", Zy::kLogDebug,
       [&] { return QelcSimplifyConvexContacts(&c, 1, nullptr, -0.1); }},
      {"QelcSimplifyConvexContacts64: Contact count -2 is negative.\n", Zy::kLogDebug,
       [&] { return QelcSimplifyConvexContacts64(&c, -2, &r.result, -0.1); }},
      {"QelcContactSimplify: result with a valid pair required.\n", Zy::kLogError,
       [&] {
         r.result.pair = nullptr;
         const int kept = QelcSimplifyConvexContacts(&c, 1, &r.result, -0.1);
         r.result.pair = &r.pair;
         return kept;
       }},
      {"QelcContactSimplify: result with a valid pair required.\n", Zy::kLogError,
       [&] {
         r.result.pair = nullptr;
         const int kept = QelcSimplifyConvexContacts64(&c, 1, &r.result, -0.1);
         r.result.pair = &r.pair;
         return kept;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    r.result.contactCount = 3;
    r.result.groupCount = 2;
    r.result.groups[0].count = 7;
    ZyTest::LogCapture log;
    EXPECT_EQ(k.call(), 0);
    EXPECT_TRUE(log.contains(k.message, k.level));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(r.result.contactCount, 3);
    EXPECT_EQ(r.result.groupCount, 2);
    EXPECT_EQ(r.result.groups[0].count, 7);
  }
}

// Twenty contacts round c on a circle, all kept: the polygon gives each the same weight, d / 20.
// Its records take scratch that exists: the input buffer, or a pool block when the input is the
// result's own buffer; with neither the shares go by distance (equal here too) and a debug
// message says so.
TEST(QelcConvexReduction, ManyKeptContactsWeighWithoutAllocating) {
  constexpr int kCount = 20;
  const double d = -0.2;
  auto circle = [] {
    std::vector<QelcContact> out;
    for (int i = 0; i < kCount; ++i)
      out.push_back(contactAt(std::cos(i * M_PI / 10), std::sin(i * M_PI / 10), 0, -0.1));
    return out;
  };
  const char* kNoRoom = "QelcSimplifyConvexContacts: No room for 20 angle records; the contacts share by distance.\n";
  struct Case {
    const char* name;
    bool ownBuffer;  // the input is the result's buffer
    int poolContacts;  // contacts a pool block holds; 0: no pool
    bool logged;
  } cases[] = {
      {"a separate input", false, 0, false},
      {"the result's buffer and a pool", true, 16, false},
      {"the result's buffer and a pool too small", true, 4, true},
      {"the result's buffer and no pool", true, 0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Convex r;
    r.request.contactMaxCount = kCount;
    QelPool pool;
    if (k.poolContacts) {
      QelPoolInit(&pool, 2, k.poolContacts * int(sizeof(QelcContact)), 8);
      r.result.contactPool = &pool;
    }
    std::vector<QelcContact> input = circle();
    QelcContact* contacts = input.data();
    if (k.ownBuffer) {
      std::memcpy(static_cast<void*>(r.buffer.data()), input.data(), sizeof(QelcContact) * kCount);
      contacts = r.buffer.data();
    }
    ZyTest::LogCapture log;
    ZyTest::CountingMemoryAPI memory;
    ASSERT_EQ(QelcSimplifyConvexContacts(contacts, kCount, &r.result, d), kCount);
    if (!k.poolContacts) {
      EXPECT_TRUE(ZyTest::CountingMemoryAPI::requests.empty());
    }
    EXPECT_EQ(log.contains(kNoRoom, Zy::kLogDebug), k.logged);
    for (int i = 0; i < kCount; ++i) {
      EXPECT_NEAR(r.buffer[i].separation, d / kCount, 1e-15) << i;
      EXPECT_EQ(r.buffer[i].volume, 0.0);
      EXPECT_NEAR(r.buffer[i].position.x, std::cos(i * M_PI / 10), 1e-15) << i;
    }
    if (k.poolContacts) {
      EXPECT_EQ(QelPoolGetUsed(&pool), 0);
      QelPoolTerm(&pool);
    }
  }
}

// ---- Triangle-list groups ----

namespace {

// Two triangles meeting along the y axis at x = 0, the left one at x < 0; each group is one
// contact on its triangle with the triangle's normal.
struct TwoTriangles {
  lsVec3 corners[6];
  double normals[2][3];
  QelcUserTriangle triangles[2];
  QelcTriangleList list;
  double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  // ridge: the normals lean away from each other (/\); else they lean together (\/).
  explicit TwoTriangles(bool ridge) {
    const double h = ridge ? 1.0 : -1.0;  // height of the outer corners relative to the shared edge
    const lsVec3 c[6] = {{0, -1, 0}, {0, 1, 0}, {-1, 0, -h}, {0, 1, 0}, {0, -1, 0}, {1, 0, -h}};
    std::memcpy(corners, c, sizeof c);
    const double s = std::sqrt(0.5);
    const double left[3] = {-s * h, 0, s}, right[3] = {s * h, 0, s};
    std::memcpy(normals[0], left, sizeof left);
    std::memcpy(normals[1], right, sizeof right);
    std::memset(static_cast<void*>(&list), 0, sizeof list);
    for (int t = 0; t < 2; ++t) {
      std::memset(static_cast<void*>(&triangles[t]), 0, sizeof triangles[t]);
      for (int k = 0; k < 3; ++k) triangles[t].vertices[k] = &corners[3 * t + k];
      triangles[t].normal = normals[t];
    }
    list.triangles = triangles;
    list.count = 2;
  }
  lsVec3 normal(int t) const { return {normals[t][0], normals[t][1], normals[t][2]}; }
};

// Groups of one contact each: (triangle, separation) in group order.
void fillGroups(QelcIntersectResult& result, const TwoTriangles& tris, std::vector<std::pair<int, double>> groups) {
  result.contactCount = result.groupCount = 0;
  for (auto [tri, separation] : groups) {
    QelcContact& c = result.contacts[result.contactCount++];
    c = contactAt(tri == 0 ? -0.5 : 0.5, 0, 0, separation, tris.normal(tri));
    c.index2 = tri;
    QelcContactGroup& g = result.groups[result.groupCount++];
    g.count = 1;
    g.normal = tris.normal(tri);
    g.separation = std::min(0.0, separation);
  }
}

}  // namespace

// On a ridge the deeper group comes from the triangle the primitive is not over and goes,
// whichever group comes first; in a valley both triangles hold the primitive.
TEST(QelcTriListGroups, RidgeDropsTheDeeperGroupValleyKeepsBoth) {
  struct Case {
    const char* name;
    bool ridge;
    std::vector<std::pair<int, double>> groups;
    std::vector<int> keptTriangles;
  } cases[] = {
      {"ridge, shallow first", true, {{0, -0.1}, {1, -0.3}}, {0}},
      {"ridge, deep first", true, {{1, -0.3}, {0, -0.1}}, {0}},
      {"valley", false, {{0, -0.1}, {1, -0.3}}, {0, 1}},
      {"a group that does not penetrate goes first", false, {{0, 0.01}, {1, -0.3}}, {1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TwoTriangles tris(k.ridge);
    Convex r;
    fillGroups(r.result, tris, k.groups);
    QelcGroupSimplifyForPrimitiveTriList(&r.result, tris.identity, &tris.list);
    ASSERT_EQ(r.result.groupCount, int(k.keptTriangles.size()));
    ASSERT_EQ(r.result.contactCount, int(k.keptTriangles.size()));
    for (size_t g = 0; g < k.keptTriangles.size(); ++g) EXPECT_EQ(r.buffer[g].index2, k.keptTriangles[g]);
    EXPECT_EQ(r.result.normal.x, r.result.groups[0].normal.x);
  }
}

// The comparison runs in the list's frame: turning the list and the contacts together changes
// nothing.
TEST(QelcTriListGroups, ComparesInTheListsFrame) {
  TwoTriangles tris(true);
  // The list turned a quarter turn about y; its rows are the local axes in the world: x -> -z,
  // z -> x, so a local normal n reads (n.z, n.y, -n.x) in the world. Taking the matrix's columns
  // for its rows would turn the normals half a turn and see a valley.
  double turned[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
  Convex r;
  fillGroups(r.result, tris, {{0, -0.1}, {1, -0.3}});
  for (int i = 0; i < 2; ++i) {
    lsVec3& n = r.buffer[i].normal;
    n = {n.z, n.y, -n.x};
    r.result.groups[i].normal = n;
  }
  QelcGroupSimplifyForPrimitiveTriList(&r.result, turned, &tris.list);
  ASSERT_EQ(r.result.groupCount, 1);
  EXPECT_EQ(r.buffer[0].index2, 0);
}
