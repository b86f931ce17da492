// Culling of mesh contacts: a close candidate is absorbed by normal agreement (deeper kept,
// opposite dropped, otherwise averaged), a far one kept, and at the maximum the closest pair of
// all meets at its midpoint.
#include "CullContacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// A result over its own buffer of eight contacts; add writes the candidate at the end and culls.
struct Culler {
  QelcContact buffer[8] = {};
  QelcIntersectResult result;
  CullInfo info = {3, 0.25, 0.6};

  Culler() {
    result.contacts = buffer;
    result.capacity = 8;
    result.contactCount = 0;
  }
  int add(lsVec3 position, lsVec3 normal, double separation, int id = 0, int max = 3) {
    QelcContact& c = buffer[result.contactCount];
    c = QelcContact{};
    c.position = position;
    c.normal = normal;
    c.separation = separation;
    c.index1 = id;
    return CullContacts(&result, &info, max);
  }
  int count() const { return result.contactCount; }
};

const lsVec3 kUp = {0, 0, 1};

}  // namespace

TEST(CullContactsTest, TheFirstCloseContactAbsorbsTheCandidateByHowTheirNormalsAgree) {
  const double s = std::sqrt(1.0 - 0.81);
  struct Case {
    const char* name;
    lsVec3 offset, normal;
    int count;
    lsVec3 keptNormal;
    double keptSeparation;
  } cases[] = {
      // cullCosine 0.6 reached exactly: the deeper separation, the normal kept.
      {"same direction, deeper", {0.1, 0, 0}, {0, 0.8, 0.6}, 1, kUp, -0.3},
      {"opposite: dropped", {0.1, 0, 0}, {0, 0, -1}, 1, kUp, -0.1},
      // Exactly −0.9 is averaged: (0, s, 0.1)/|…| and the mean separation.
      {"cosine −0.9: averaged", {0.1, 0, 0}, {0, s, -0.9}, 1, {0, s / std::hypot(s, 0.1), 0.1 / std::hypot(s, 0.1)},
       -0.2},
      // d² = 0.25 equals the cull distance: not close, kept as a second contact.
      {"at the cull distance: kept", {0.5, 0, 0}, kUp, 2, kUp, -0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Culler culler;
    ASSERT_EQ(culler.add({1, 1, 1}, kUp, -0.1), 0);
    EXPECT_EQ(culler.add({1 + c.offset.x, 1 + c.offset.y, 1 + c.offset.z}, c.normal, -0.3), 0);
    EXPECT_EQ(culler.count(), c.count);
    const QelcContact& kept = culler.buffer[0];
    EXPECT_EQ(kept.position.x, 1.0) << "an absorbing contact stays where it is";
    EXPECT_NEAR(kept.normal.x, c.keptNormal.x, 1e-15);
    EXPECT_NEAR(kept.normal.y, c.keptNormal.y, 1e-15);
    EXPECT_NEAR(kept.normal.z, c.keptNormal.z, 1e-15);
    EXPECT_DOUBLE_EQ(kept.separation, c.keptSeparation);
  }
}

TEST(CullContactsTest, OnlyTheFirstCloseContactAbsorbs) {
  Culler culler;
  culler.info.cullDistanceSquared = 1.0;
  culler.add({0, 0, 0}, kUp, -0.1);
  culler.add({1.5, 0, 0}, kUp, -0.1);
  // 0.81 from the first, 0.36 from the second: the first in order takes it.
  EXPECT_EQ(culler.add({0.9, 0, 0}, kUp, -0.4), 0);
  EXPECT_EQ(culler.count(), 2);
  EXPECT_EQ(culler.buffer[0].separation, -0.4);
  EXPECT_EQ(culler.buffer[1].separation, -0.1);
}

TEST(CullContactsTest, AtTheMaximumTheClosestPairMergesAtItsMidpoint) {
  {
    SCOPED_TRACE("the candidate and a contact, opposite normals");
    Culler culler;
    culler.add({0, 0, 0}, kUp, -0.1, 1);
    culler.add({10, 0, 0}, kUp, -0.2, 2);
    culler.add({20, 0, 0}, kUp, -0.1, 3);
    EXPECT_EQ(culler.add({10.6, 0, 0}, {0, 0, -1}, -0.5, 4), 1);
    EXPECT_EQ(culler.count(), 3);
    const QelcContact& merged = culler.buffer[1];
    EXPECT_DOUBLE_EQ(merged.position.x, 10.3);
    EXPECT_EQ(merged.normal.z, 1.0);
    EXPECT_EQ(merged.separation, -0.2);
    EXPECT_EQ(merged.index1, 2);
  }
  {
    SCOPED_TRACE("two standing contacts: the later keeps, the candidate takes the earlier's slot");
    Culler culler;
    culler.add({0, 0, 0}, kUp, -0.1, 1);
    culler.add({1, 0, 0}, {1, 0, 0}, -0.3, 2);
    culler.add({10, 0, 0}, kUp, -0.1, 3);
    EXPECT_EQ(culler.add({20, 5, 0}, kUp, -0.7, 4), 1);
    EXPECT_EQ(culler.count(), 3);
    const QelcContact& merged = culler.buffer[1];
    EXPECT_DOUBLE_EQ(merged.position.x, 0.5);
    EXPECT_NEAR(merged.normal.x, std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(merged.normal.z, std::sqrt(0.5), 1e-15);
    EXPECT_DOUBLE_EQ(merged.separation, -0.2);
    EXPECT_EQ(culler.buffer[0].index1, 4);
    EXPECT_EQ(culler.buffer[0].position.y, 5.0);
    EXPECT_EQ(culler.buffer[0].separation, -0.7);
  }
}

TEST(CullContactsTest, TheCountNeverExceedsTheMaximum) {
  std::mt19937 rng(57);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int max = 1; max <= 6; ++max) {
    Culler culler;
    culler.info.cullDistanceSquared = 0.01;
    for (int k = 0; k < 200; ++k) {
      lsVec3 n = {u(rng), u(rng), u(rng)};
      n.normalize();
      culler.add({u(rng), u(rng), u(rng)}, n, -0.01, k, max);
      ASSERT_LE(culler.count(), max);
    }
    EXPECT_EQ(culler.count(), max);
  }
}
