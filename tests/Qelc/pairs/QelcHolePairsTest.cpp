// Shapes kept inside a box hole, a cylinder hole and a sphere hole: contacts where they reach
// through the wall (normal into the wall material, separation minus the reach), the rim of an
// open face, the room a result gives, and every pair's answers on random poses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "QelPool.h"
#include "QelcContact.h"
#include "QelcCore.h"
#include "QelcInteractions.h"
#include "QelcRegisterInteractions.h"
#include "QelcHolePairs.h"
#include "QelcPrimitives.h"
#include "support/LogCapture.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::at;
using QelcPairTest::expectNear;
using QelcPairTest::ShapePair;
using QelcPairTest::turned;
using QelcPairTest::wordOf;

// Fixture for tests that mostly hand a pair function straight to ShapePair::run() instead of
// looking it up in the interaction table; RegistrationsFillTheIntersectOnly fills the table itself
// before reading it. SetUp ends any earlier session before it starts a new one, so a test does not
// depend on what ran before it, and the geometry types are registered after QelcInit.
class QelcHolePairsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
    QelcPrimitivesRegisterTypes();
  }
  void TearDown() override { QelcTerm(); }
};

// Half extents 1 (dimensions 2), faces removed by mask.
QelcGeometry* boxHole(uint32_t removed = 0) {
  // The creator returns the base type, so the mask is set through a cast to the hole's own record.
  // In the masks used by these tests, bit 0 stands for the +x face, bit 2 for the top and bit 3
  // for the -x face; 0 leaves the hole closed.
  QelcGeometry* g = QelcBoxHoleCreate(2, 2, 2);
  reinterpret_cast<QelcBoxHole*>(g)->removedFaces = removed;
  return g;
}
// Radius 1, half height 1.
QelcGeometry* cylinderHole(uint32_t removed = 0) {
  // Bit 0 of this mask is the top, unlike the box hole's, where bit 0 is the +x face.
  QelcGeometry* g = QelcCylinderHoleCreate(1, 2);
  reinterpret_cast<QelcCylinderHole*>(g)->removedFaces = removed;
  return g;
}

// Compares the squared length, so no root is taken; a NaN component fails as well, because no
// comparison with NaN holds.
void expectUnit(const lsVec3& n) { EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0, 1e-9); }

// Every contact written: normal (0, 0, -1), separation, position z, word 0.
void expectFloorContacts(const ShapePair& p, double separation, double z) {
  // With no contacts the loop checks nothing and passes, so a caller has to test the count on its
  // own first.
  for (int i = 0; i < p.result.contactCount; ++i) {
    SCOPED_TRACE(i);
    const QelcContact& c = p.contacts[i];
    expectNear(c.normal, {0, 0, -1}, 1e-12);
    EXPECT_NEAR(c.separation, separation, 1e-12);
    EXPECT_NEAR(c.position.z, z, 1e-12);
    EXPECT_EQ(wordOf(c), 0x0000);
  }
}

}  // namespace

// Each block sinks one shape through the closed floor at z = -1 and keeps it clear of the side
// walls, so a contact with any normal other than (0, 0, -1) is an error.
TEST_F(QelcHolePairsTest, BoxHoleKeepsShapesOffItsFloor) {
  {
    SCOPED_TRACE("a box wholly inside touches nothing");
    const lsTransform box = turned({0, 0, 1}, 0.3, {0.2, -0.1, 0.3});
    ShapePair p(boxHole(), nullptr, QelcBoxCreate(0.5, 0.5, 0.5), &box);
    // The box hole answers 1 even when it writes no contact, so here the count tells whether
    // something touches. The cylinder hole differs: it answers 0 for a box floating inside.
    EXPECT_EQ(1, p.run(QelcBoxHoleBoxIntersect));
    EXPECT_EQ(0, p.result.contactCount);
  }
  {
    SCOPED_TRACE("a box 0.1 through the floor: its bottom corners on the floor plane");
    // Half height 0.5 below a centre at -0.6 puts the bottom at -1.1, which gives the separation
    // -0.1. The contacts are expected at z = -1.0, on the wall, and not at the corners' own height
    // of -1.1.
    const lsTransform box = at({0, 0, -0.6});
    ShapePair p(boxHole(), nullptr, QelcBoxCreate(1, 1, 1), &box);
    EXPECT_EQ(1, p.run(QelcBoxHoleBoxIntersect));
    EXPECT_GE(p.result.contactCount, 1);
    // The number of corners reported is left open between one and four; each one written has to
    // carry the full depth.
    EXPECT_LE(p.result.contactCount, 4);
    expectFloorContacts(p, -0.1, -1.0);
    for (int i = 0; i < p.result.contactCount; ++i) {
      EXPECT_EQ(0, p.contacts[i].index1);
      EXPECT_EQ(0, p.contacts[i].surfaceIndex);
    }
  }
  {
    SCOPED_TRACE("a sphere 0.1 through the floor");
    const lsTransform sphere = at({0, 0, -0.6});
    ShapePair p(boxHole(), nullptr, QelcSphereCreate(0.5), &sphere);
    EXPECT_EQ(1, p.run(QelcBoxHoleSphereIntersect));
    ASSERT_EQ(1, p.result.contactCount);
    expectFloorContacts(p, -0.1, -1.0);
    expectNear(p.contacts[0].position, {0, 0, -1}, 1e-12);
    // The box hole leaves the group count at 0 for a sphere, while the sphere hole writes a group
    // along with its contact.
    EXPECT_EQ(0, p.result.groupCount);
  }
  {
    SCOPED_TRACE("a lying capsule: one contact per end sphere");
    // The axis lies along x with half length 0.5, so the end centres are at x = -0.5 and 0.5, and
    // radius 0.25 below z = -0.8 reaches -1.05. The contact stays at that depth on the capsule,
    // where the box and the sphere above have theirs on the wall.
    const lsTransform capsule = QelcPairTest::alongX({0, 0, -0.8});
    ShapePair p(boxHole(), nullptr, QelcCapsuleCreate(0.25, 1.0), &capsule);
    EXPECT_EQ(1, p.run(QelcBoxHoleCapsuleIntersect));
    ASSERT_EQ(2, p.result.contactCount);
    expectFloorContacts(p, -0.05, -1.05);  // on the capsule's surface
    // A sum of 0 together with a magnitude of 1 means that one contact has index2 = 1 and the
    // other -1, in either order. The sign names the end, and the last check ties it to the
    // contact's side: index2 = -1 has to lie at x = -0.5.
    EXPECT_EQ(0, p.contacts[0].index2 + p.contacts[1].index2);
    EXPECT_EQ(1, std::abs(p.contacts[0].index2));
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(p.contacts[i].position.x, 0.5 * p.contacts[i].index2, 1e-12);
  }
  {
    SCOPED_TRACE("an upright cylinder 0.05 through the floor: its bottom rim");
    const lsTransform cylinder = at({0, 0, -0.55});
    ShapePair p(boxHole(), nullptr, QelcCylinderCreate(0.25, 1.0), &cylinder);
    EXPECT_EQ(1, p.run(QelcBoxHoleCylinderIntersect));
    EXPECT_GE(p.result.contactCount, 1);
    expectFloorContacts(p, -0.05, -1.0);
  }
}

// With the top removed, the plane z = 1 no longer holds anything back, but the edges around the
// opening still do. The first two shapes keep clear of those edges and the third one overlaps two
// of them.
TEST_F(QelcHolePairsTest, BoxHoleOpeningLetsAShapeLeave) {
  {
    SCOPED_TRACE("top removed, a sphere above the opening's middle");
    // The nearest point of a rim edge is 1 to the side and 0.2 below the centre, about 1.02 away
    // against a radius of 0.5, so the rim is not reached either.
    const lsTransform sphere = at({0, 0, 1.2});
    ShapePair p(boxHole(1u << 2), nullptr, QelcSphereCreate(0.5), &sphere);
    EXPECT_EQ(1, p.run(QelcBoxHoleSphereIntersect));
    EXPECT_EQ(0, p.result.contactCount);
  }
  {
    SCOPED_TRACE("top removed, a box through the opening touches no wall");
    const lsTransform box = at({0, 0, 1.0});
    ShapePair p(boxHole(1u << 2), nullptr, QelcBoxCreate(1, 1, 1), &box);
    EXPECT_EQ(1, p.run(QelcBoxHoleBoxIntersect));
    EXPECT_EQ(0, p.result.contactCount);
  }
  {
    SCOPED_TRACE("top removed, a sphere over the opening's corner rests on two rim edges");
    const lsTransform sphere = at({0.8, 0.8, 1.1});
    ShapePair p(boxHole(1u << 2), nullptr, QelcSphereCreate(0.5), &sphere);
    EXPECT_EQ(1, p.run(QelcBoxHoleSphereIntersect));
    ASSERT_EQ(2, p.result.contactCount);
    // From the centre (0.8, 0.8, 1.1) the nearest point on the edge x = 1 is (1, 0.8, 1), which is
    // 0.2 across and 0.1 down, so the distance is the root of 0.05, about 0.224, and the
    // separation about -0.276. The normal runs from the centre to the rim. The edge y = 1 mirrors
    // this and is expected second.
    const double d = std::sqrt(0.05);
    const lsVec3 rim[2] = {{1, 0.8, 1}, {0.8, 1, 1}}, normal[2] = {{0.2 / d, 0, -0.1 / d}, {0, 0.2 / d, -0.1 / d}};
    for (int i = 0; i < 2; ++i) {
      expectNear(p.contacts[i].position, rim[i], 1e-12);
      expectNear(p.contacts[i].normal, normal[i], 1e-12);
      EXPECT_NEAR(p.contacts[i].separation, d - 0.5, 1e-12);
    }
  }
}

// The rim contacts of an opening come four at a time; the room the result gives bounds each
// write, not each face.
TEST_F(QelcHolePairsTest, BoxHoleSphereNeverWritesPastItsRoom) {
  // This pose has two rim contacts when there is room for them, so any smaller limit has to cut in
  // the middle of one face's output. The expected count is the smaller of 2, the capacity and the
  // wanted count; a wanted count of 0 has to leave even the first record untouched.
  const lsTransform sphere = at({0.8, 0.8, 1.1});
  struct Case {
    int capacity, maxCount, expected;
  } cases[] = {{16, 1, 1}, {1, 4, 1}, {2, 4, 2}, {16, 0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << k.capacity << ", max count " << k.maxCount);
    ShapePair p(boxHole(1u << 2), nullptr, QelcSphereCreate(0.5), &sphere);
    p.result.capacity = k.capacity;
    p.request.contactMaxCount = k.maxCount;
    EXPECT_EQ(1, p.run(QelcBoxHoleSphereIntersect));
    EXPECT_EQ(k.expected, p.result.contactCount);
    // The records past the count keep the fill of run().
    const unsigned char* untouched = reinterpret_cast<const unsigned char*>(&p.contacts[k.expected]);
    for (size_t b = 0; b < sizeof(QelcContact); ++b) ASSERT_EQ(0x5A, untouched[b]);
  }
}

TEST_F(QelcHolePairsTest, BoxHoleWallNextToAnOpening) {
  // Corner (0.9, 1.2, 0.9) beyond the +y wall by 0.2, 0.1 short of the removed +x face's plane:
  // nearer to the opening than it is deep, so the wall lets it go.
  const lsVec3 h = {1, 1, 1};
  QelcContact buffer[8];
  // The candidates are a write position and an end. A write moves next forward, so comparing next
  // with buffer gives the number of contacts added.
  QelcHoleCandidates out = {buffer, buffer + 8};
  int beyond = 0;
  TestPointInBox({0.5, 0.5, 0.5}, {0.9, 1.2, 0.9}, 1u << 0, h, beyond, out, 0.0, 0.001);
  EXPECT_EQ(1, beyond);
  EXPECT_EQ(buffer, out.next);
  // Closed, the +y wall pushes it back by 0.2.
  beyond = 0;
  // The same point with no face removed: the opening no longer excuses it, and 1.2 against the
  // wall at 1 gives the separation -0.2. Both indices name the +y wall as 1.
  TestPointInBox({0.5, 0.5, 0.5}, {0.9, 1.2, 0.9}, 0u, h, beyond, out, 0.0, 0.001);
  ASSERT_EQ(buffer + 1, out.next);
  expectNear(buffer[0].normal, {0, 1, 0}, 0.0);
  EXPECT_NEAR(-0.2, buffer[0].separation, 1e-15);
  EXPECT_EQ(1, buffer[0].index1);
  EXPECT_EQ(1, buffer[0].surfaceIndex);
  // A centre past the +y plane: a corner still inside is pushed on out, normal reversed.
  out.next = buffer;
  // The counter is reset so that the value checked below comes from this call alone. It has to
  // stay 0, since the point at y = 0.9 is still 0.1 inside the wall even though the centre at 1.2
  // is past it.
  beyond = 0;
  TestPointInBox({0, 1.2, 0}, {0.5, 0.9, 0.5}, 0u, h, beyond, out, 0.0, 0.001);
  ASSERT_EQ(buffer + 1, out.next);
  expectNear(buffer[0].normal, {0, -1, 0}, 0.0);
  EXPECT_NEAR(buffer[0].separation, -0.1, 1e-15);
  EXPECT_EQ(0, beyond);
  // A full buffer drops what does not fit.
  QelcHoleCandidates full = {buffer, buffer};
  // This point produced a contact in the closed case above, so only the missing room can keep next
  // where it is.
  TestPointInBox({0.5, 0.5, 0.5}, {0.9, 1.2, 0.9}, 0u, h, beyond, full, 0.0, 0.001);
  EXPECT_EQ(buffer, full.next);
}

// A box poking out of the open top, its vertical edge 0.1 beyond the +x wall: the rim edge at
// x = 1 meets it with a contact on the rim, no deeper than the boxes' face overlap.
TEST_F(QelcHolePairsTest, BoxHoleRimEdgeAgainstAShapeEdge) {
  const lsVec3 h = {1, 1, 1};
  for (const double faceSeparation : {-0.3, -0.05}) {
    SCOPED_TRACE(faceSeparation);
    QelcContact buffer[8];
    QelcHoleCandidates out = {buffer, buffer + 8};
    // The edge crosses the open plane z = 1 at (1.1, 0.5, 1), which is 0.1 beyond the +x wall.
    // Against a face separation of -0.3 that depth is acceptable and the contact is kept; against
    // -0.05 it would be deeper than the faces overlap and is dropped.
    TestEdgeFace({1.1, 0.5, 0.7}, {1.1, 0.5, 1.7}, h, 2, 1 << 2, out, faceSeparation, 0.001);
    if (faceSeparation < -0.1) {
      ASSERT_EQ(buffer + 1, out.next);
      expectNear(buffer[0].position, {1, 0.5, 1}, 1e-12);
      expectNear(buffer[0].normal, {1, 0, 0}, 1e-12);
      EXPECT_NEAR(buffer[0].separation, -0.1, 1e-12);
      EXPECT_EQ(0, buffer[0].surfaceIndex);
      // index1 names the open face whose rim was met, while surfaceIndex names the wall that the
      // rim edge belongs to.
      EXPECT_EQ(2, buffer[0].index1);
    } else {
      EXPECT_EQ(buffer, out.next);  // deeper than the faces overlap
    }
  }
  // Wholly inside the opening's cross-section, or beyond the walls on one side: nothing.
  QelcContact buffer[8];
  QelcHoleCandidates out = {buffer, buffer + 8};
  // The face separation of -1 is deeper than either edge's reach, at most 0.5 past the wall, so
  // the depth limit is not what drops them. Both calls share one buffer, and a single check at the
  // end covers the two.
  TestEdgeFace({0.5, 0.5, 0.7}, {0.5, 0.5, 1.7}, h, 2, 1 << 2, out, -1.0, 0.001);
  TestEdgeFace({1.5, 0.5, 1.2}, {1.5, 0.5, 1.7}, h, 2, 1 << 2, out, -1.0, 0.001);
  EXPECT_EQ(buffer, out.next);
}

TEST_F(QelcHolePairsTest, CylinderHoleFloorSideAndOpening) {
  {
    SCOPED_TRACE("a box 0.05 through the bottom: its four bottom corners");
    // The bottom lies at -0.8 - 0.25 = -1.05. The corners are about 0.354 from the axis, well
    // inside radius 1, so the side wall adds no contact to the four.
    const lsTransform box = at({0, 0, -0.8});
    ShapePair p(cylinderHole(), nullptr, QelcBoxCreate(0.5, 0.5, 0.5), &box);
    EXPECT_EQ(1, p.run(QelcCylinderHoleBoxIntersect));
    ASSERT_EQ(4, p.result.contactCount);
    expectFloorContacts(p, -0.05, -1.0);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(std::fabs(p.contacts[i].position.x), 0.25, 1e-12);
      EXPECT_NEAR(std::fabs(p.contacts[i].position.y), 0.25, 1e-12);
    }
  }
  {
    SCOPED_TRACE("a box floating inside");
    const lsTransform box = turned({1, 0, 0}, 0.4, {0.1, 0, 0.2});
    ShapePair p(cylinderHole(), nullptr, QelcBoxCreate(0.5, 0.5, 0.5), &box);
    EXPECT_EQ(0, p.run(QelcCylinderHoleBoxIntersect));
    EXPECT_EQ(0, p.result.contactCount);
  }
  {
    SCOPED_TRACE("a box 0.05 through the side wall: its four outer corners push radially");
    // Turned by an eighth of a turn, the box has its half diagonal 0.25·√2 along x, so its
    // outermost vertical edge stands at x = 1.05 and y = 0. That is why the normals are exactly +x
    // and the depth is 0.05. The turn is composed on the inside, so it happens about the box's own
    // centre before the move.
    const lsTransform box = at({1.05 - 0.25 * std::sqrt(2.0), 0, 0});
    const lsTransform turnedBox = QelcPairTest::compose(box, turned({0, 0, 1}, M_PI / 4, {0, 0, 0}));
    ShapePair p(cylinderHole(), nullptr, QelcBoxCreate(0.5, 0.5, 0.5), &turnedBox);
    EXPECT_EQ(1, p.run(QelcCylinderHoleBoxIntersect));
    ASSERT_GE(p.result.contactCount, 1);
    for (int i = 0; i < p.result.contactCount; ++i) {
      expectNear(p.contacts[i].normal, {1, 0, 0}, 1e-12);
      EXPECT_NEAR(p.contacts[i].separation, -0.05, 1e-12);
      EXPECT_NEAR(p.contacts[i].position.x, 1.0, 1e-12);  // moved onto the wall
    }
  }
  {
    SCOPED_TRACE("top removed, a box poking up at the rim: radial contacts where its edges cross the top plane");
    const lsTransform box = at({0.9, 0, 1.0});
    ShapePair p(cylinderHole(1u), nullptr, QelcBoxCreate(0.5, 0.5, 0.5), &box);
    EXPECT_EQ(1, p.run(QelcCylinderHoleBoxIntersect));
    ASSERT_GE(p.result.contactCount, 1);
    // The outer vertical edges stand at (1.15, ±0.25), about 1.177 from the axis, so the
    // separation is about -0.177. The inner ones at x = 0.65 are only about 0.70 out and stay
    // within the wall. The sign of y depends on the edge, hence the absolute value.
    const double rho = std::hypot(1.15, 0.25);
    for (int i = 0; i < p.result.contactCount; ++i) {
      const QelcContact& c = p.contacts[i];
      EXPECT_NEAR(c.normal.x, 1.15 / rho, 1e-12);
      EXPECT_NEAR(std::fabs(c.normal.y), 0.25 / rho, 1e-12);
      EXPECT_NEAR(c.separation, 1.0 - rho, 1e-12);
      EXPECT_NEAR(std::hypot(c.position.x, c.position.y), 1.0, 1e-12);  // on the wall
    }
  }
  {
    SCOPED_TRACE("an upright capsule 0.05 through the bottom: its lower end");
    // Half length 0.25 puts the lower end's centre at z = -0.8, and radius 0.25 takes it to -1.05.
    // Only that end reaches the floor, and index2 = -1 identifies it.
    const lsTransform capsule = at({0, 0, -0.55});
    ShapePair p(cylinderHole(), nullptr, QelcCapsuleCreate(0.25, 0.5), &capsule);
    EXPECT_EQ(1, p.run(QelcCylinderHoleCapsuleIntersect));
    ASSERT_EQ(1, p.result.contactCount);
    expectFloorContacts(p, -0.05, -1.05);
    EXPECT_EQ(-1, p.contacts[0].index2);
  }
  {
    SCOPED_TRACE("a tilted cylinder on the bottom: its lowest rim point");
    // Tilted by 0.3 about x: its lowest rim point lies 0.25·(cos 0.3 + sin 0.3) below its centre.
    const double z = -1.0 + 0.25 * std::cos(0.3) + 0.25 * std::sin(0.3) - 0.02;
    const lsTransform cylinder = turned({1, 0, 0}, 0.3, {0, 0, z});
    ShapePair p(cylinderHole(), nullptr, QelcCylinderCreate(0.25, 0.5), &cylinder);
    EXPECT_EQ(1, p.run(QelcCylinderHoleCylinderIntersect));
    ASSERT_GE(p.result.contactCount, 1);
    expectFloorContacts(p, -0.02, -1.0);
  }
  {
    SCOPED_TRACE("a sphere against the side wall");
    const lsTransform sphere = at({0, 0.6, 0});
    ShapePair p(cylinderHole(), nullptr, QelcSphereCreate(0.5), &sphere);
    EXPECT_EQ(1, p.run(QelcCylinderHoleSphereIntersect));
    ASSERT_EQ(1, p.result.contactCount);
    expectNear(p.contacts[0].normal, {0, 1, 0}, 1e-12);
    expectNear(p.contacts[0].position, {0, 1, 0}, 1e-12);
    EXPECT_NEAR(p.contacts[0].separation, -0.1, 1e-12);
  }
  {
    SCOPED_TRACE("a sphere longer than the cavity, its near end open: the far end pushes");
    // The bottom is 1.5 from the centre and the radius is 2.2, which leaves a separation of -0.7.
    // The sphere also reaches far past the side wall, but a centre on the axis offers no radial
    // direction, so the bottom's contact has to be the only one.
    const lsTransform sphere = at({0, 0, 0.5});
    ShapePair p(cylinderHole(1u), nullptr, QelcSphereCreate(2.2), &sphere);
    EXPECT_EQ(1, p.run(QelcCylinderHoleSphereIntersect));
    ASSERT_EQ(1, p.result.contactCount);  // on the axis the side wall gives no direction
    expectNear(p.contacts[0].normal, {0, 0, -1}, 0.0);
    expectNear(p.contacts[0].position, {0, 0, -1}, 1e-15);
    EXPECT_NEAR(p.contacts[0].separation, 0.5 + 1 - 2.2, 1e-15);
  }
}

TEST_F(QelcHolePairsTest, CylinderHoleRimOfAnOpenTop) {
  // A capsule standing up through the open top, leaning on the rim at x = +1.
  const double r = 0.25;
  // The capsule's side reaches x = 1.05, 0.05 past the wall, and its end centres lie at z = 0.5
  // and 1.5, so its straight part crosses the open plane at z = 1.
  const lsTransform capsule = at({1.0 - r + 0.05, 0, 1.0});
  ShapePair p(cylinderHole(1u), nullptr, QelcCapsuleCreate(r, 1.0), &capsule);
  EXPECT_EQ(1, p.run(QelcCylinderHoleCapsuleIntersect));
  ASSERT_GE(p.result.contactCount, 1);
  bool rim = false;
  for (int i = 0; i < p.result.contactCount; ++i) {
    const QelcContact& c = p.contacts[i];
    expectUnit(c.normal);
    // index2 = 0 marks a contact on the capsule's straight part, as opposed to ±1 for its ends.
    // The lower end may report the side wall as well, so other contacts are allowed and only the
    // presence of a rim contact is required.
    if (c.index2 == 0) {
      rim = true;
      EXPECT_NEAR(c.position.z, 1.0, 1e-9);
      EXPECT_NEAR(c.position.x, 1.0, 1e-3);
      expectNear(c.normal, {1, 0, 0}, 1e-3);
      EXPECT_NEAR(c.separation, -0.05, 1e-3);
    }
  }
  EXPECT_TRUE(rim);
}

TEST_F(QelcHolePairsTest, CylinderHoleCylinderCrossingTheOpenTopOutsideTheRadius) {
  // Lying almost flat across the open top, both end centres above it: the upper end circle
  // crosses the top plane beyond the radius at two points mirrored in y, and re-enters the
  // radius between the end planes deeper than it reaches out, so each crossing stays radial.
  const lsTransform pose = turned({0, 1, 0}, 1.4, {0.7, 0, 1.15});
  // The upper end's centre is near (0.996, 0, 1.201). Its circle comes down through z = 1 near
  // (1.030, ±0.220), about 1.0535 from the axis, so the separation should be about -0.054; the
  // bounds of -0.07 and -0.04 below leave room for an approximate crossing.
  ShapePair p(cylinderHole(1u), nullptr, QelcCylinderCreate(0.3, 0.6), &pose);
  EXPECT_EQ(1, p.run(QelcCylinderHoleCylinderIntersect));
  int radial = 0;
  double y = 0.0, separation = 0.0;
  for (int i = 0; i < p.result.contactCount; ++i) {
    const QelcContact& c = p.contacts[i];
    expectUnit(c.normal);
    // Contacts with a vertical part in their normal are passed over; the two crossings are
    // recognised by their purely horizontal normals.
    if (std::fabs(c.normal.z) > 1e-12) continue;
    ++radial;
    EXPECT_NEAR(c.position.z, 1.0, 0.01);                         // at the top plane
    EXPECT_NEAR(std::hypot(c.position.x, c.position.y), 1.0, 1e-9);  // moved onto the wall
    // On a wall of radius 1 the horizontal position equals the radial unit normal, so the two can
    // be compared directly.
    EXPECT_NEAR(c.normal.x, c.position.x, 1e-9);
    EXPECT_NEAR(c.normal.y, c.position.y, 1e-9);
    EXPECT_LT(c.separation, -0.04);
    EXPECT_GT(c.separation, -0.07);
    // Mirrored points have opposite y, so the sum returns to 0. Together with the equal
    // separations this shows a symmetric pair without fixing which one comes first.
    y += c.position.y;
    if (radial == 1) {
      separation = c.separation;
    } else {
      EXPECT_NEAR(c.separation, separation, 1e-9);
    }
  }
  EXPECT_EQ(2, radial);
  EXPECT_NEAR(y, 0.0, 1e-9);
}

TEST_F(QelcHolePairsTest, SphereHoleWallContacts) {
  {
    SCOPED_TRACE("a sphere 0.1 past the wall");
    const lsTransform sphere = at({0, 0, -0.6});
    ShapePair p(QelcSphereHoleCreate(1.0), nullptr, QelcSphereCreate(0.5), &sphere);
    EXPECT_EQ(1, p.run(QelcSphereHoleSphereIntersect));
    ASSERT_EQ(1, p.result.contactCount);
    EXPECT_EQ(1, p.result.groupCount);
    EXPECT_EQ(0x0303, wordOf(p.contacts[0]));
    expectNear(p.contacts[0].normal, {0, 0, -1}, 1e-12);
    expectNear(p.contacts[0].position, {0, 0, -1}, 1e-12);
    EXPECT_NEAR(p.contacts[0].separation, -0.1, 1e-12);
    EXPECT_EQ(1.0, p.result.groups[0].surface);
  }
  {
    SCOPED_TRACE("a capsule poking out at both ends: a group per end");
    // Half length 0.8 plus radius 0.25 reaches 1.05 from the centre at either end. The normals are
    // opposite, and each contact gets a group of its own; the end with index2 = 1 comes first.
    const lsTransform capsule = QelcPairTest::alongX({0, 0, 0});
    ShapePair p(QelcSphereHoleCreate(1.0), nullptr, QelcCapsuleCreate(0.25, 1.6), &capsule);
    EXPECT_EQ(1, p.run(QelcSphereHoleCapsuleIntersect));
    ASSERT_EQ(2, p.result.contactCount);
    EXPECT_EQ(2, p.result.groupCount);
    for (int i = 0; i < 2; ++i) {
      const QelcContact& c = p.contacts[i];
      EXPECT_EQ(i == 0 ? 1 : -1, c.index2);
      EXPECT_NEAR(c.separation, 1.0 - 1.05, 1e-12);
      EXPECT_EQ(1, p.result.groups[i].count);
      EXPECT_EQ(0x0303, wordOf(c));
    }
  }
  {
    SCOPED_TRACE("a box with its top corners out");
    const lsTransform box = at({0, 0, 0.8});
    ShapePair p(QelcSphereHoleCreate(1.0), nullptr, QelcBoxCreate(0.5, 0.5, 0.5), &box);
    EXPECT_EQ(1, p.run(QelcSphereHoleBoxIntersect));
    ASSERT_EQ(4, p.result.contactCount);
    // A top corner at (±0.25, ±0.25, 1.05) is about 1.108 from the centre, which gives a
    // separation of about -0.108. The bottom corners at z = 0.55 are about 0.65 out and stay
    // inside. The contact is the corner drawn back onto the unit sphere, so its z equals the
    // normal's z.
    const double d = std::sqrt(0.125 + 1.05 * 1.05);
    for (int i = 0; i < 4; ++i) {
      const QelcContact& c = p.contacts[i];
      EXPECT_NEAR(std::fabs(c.normal.x), 0.25 / d, 1e-12);
      EXPECT_NEAR(c.normal.z, 1.05 / d, 1e-12);
      EXPECT_NEAR(c.position.z, 1.05 / d, 1e-12);
      EXPECT_NEAR(c.separation, 1.0 - d, 1e-12);
    }
  }
  {
    SCOPED_TRACE("an upright cylinder on the bottom: the two rim points beside its axis");
    const lsTransform cylinder = at({0.3, 0, -0.5});
    ShapePair p(QelcSphereHoleCreate(1.0), nullptr, QelcCylinderCreate(0.5, 1.0), &cylinder);
    EXPECT_EQ(1, p.run(QelcSphereHoleCylinderIntersect));
    ASSERT_GE(p.result.contactCount, 1);
    for (int i = 0; i < p.result.contactCount; ++i) {
      const QelcContact& c = p.contacts[i];
      EXPECT_NEAR(c.position.x * c.position.x + c.position.y * c.position.y + c.position.z * c.position.z, 1.0,
                  1e-12);
      EXPECT_LT(c.separation, 0.0);
    }
  }
}

// The candidates beyond the wanted count are reduced through the result's pool.
TEST_F(QelcHolePairsTest, SphereHoleBoxReducesInPlace) {
  // The pool is handed to each result by address, so it has to outlive the runs and is ended only
  // after the loop. The eight corners exceed the four contacts wanted, which forces a reduction;
  // in the second case the capacity of 3 is tighter still and sets the count.
  QelPool pool;
  QelPoolInit(&pool, 2, 16 * int(sizeof(QelcContact)), 8);
  // Wholly outside: all eight corners beyond the wall, their normals alike.
  const lsTransform box = turned({0.6, 0.8, 0}, 0.2, {0, 0, 3});
  struct Case {
    int capacity, maxCount, expected;
  } cases[] = {{8, 4, 4}, {3, 4, 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.capacity);
    ShapePair p(QelcSphereHoleCreate(1.0), nullptr, QelcBoxCreate(0.5, 0.5, 0.5), &box);
    p.result.contactPool = &pool;
    p.result.capacity = k.capacity;
    p.request.contactMaxCount = k.maxCount;
    EXPECT_EQ(1, p.run(QelcSphereHoleBoxIntersect));
    EXPECT_EQ(k.expected, p.result.contactCount);
    for (int i = 0; i < p.result.contactCount; ++i) EXPECT_LT(p.contacts[i].separation, 0.0);
  }
  QelPoolTerm(&pool);
}

TEST_F(QelcHolePairsTest, FindHPoint2FindsWhereACircleMeetsAHeight) {
  double angles[2];
  // 0.5 + sin t + 0·cos t = 1: t = pi/6 and 5 pi/6, within the searches' tolerance (the
  // callers ask 0.01 of the height).
  ASSERT_EQ(2, FindHPoint2(0.5, 1.0, 0.0, 1.0, 1.0, 0.01, angles));
  // The order of the two angles is not fixed, so they are sorted first. The tolerance of 0.01
  // applies to the height: with a slope of cos(pi/6), about 0.866, it allows an error of about
  // 0.0115 in the angle, just under the 0.012 accepted here.
  const double lo = std::fmin(angles[0], angles[1]), hi = std::fmax(angles[0], angles[1]);
  EXPECT_NEAR(lo, M_PI / 6, 0.012);
  EXPECT_NEAR(hi, 5 * M_PI / 6, 0.012);
  // Tangent: 0.5 + 0.5·cos t = 1 at t = 0 only.
  EXPECT_EQ(1, FindHPoint2(0.5, 0.0, 0.5, 1.0, 0.999, 0.01, angles));
  // Never reaching 2.
  EXPECT_EQ(0, FindHPoint2(0.5, 1.0, 0.0, 1.0, 2.0, 1e-3, angles));
  // Below: -0.5 + cos t = -1.2 is never met.
  EXPECT_EQ(0, FindHPoint2(-0.5, 0.0, 1.0, 0.5, -1.2, 1e-3, angles));
}

// The third argument is the point's distance from the axis and the return value is the number of
// contacts written. The two refused calls must not move the write position, or the accepted
// contact would not be found in buffer[0]. Its separation is the radius less the distance, 1 -
// 1.2, and the point's height does not enter the normal.
TEST_F(QelcHolePairsTest, RadialContactNeedsADirectionAndAReach) {
  QelcContact buffer[2];
  QelcHoleCandidates out = {buffer, buffer + 2};
  EXPECT_EQ(0, LocalAddHorizontalContact({0, 0, 0.5}, 1.0, 0.0, out, 1));   // on the axis
  EXPECT_EQ(0, LocalAddHorizontalContact({2.5, 0, 0}, 1.0, 2.5, out, 1));   // beyond 2R
  ASSERT_EQ(1, LocalAddHorizontalContact({0, 1.2, 0.3}, 1.0, 1.2, out, 1));
  expectNear(buffer[0].normal, {0, 1, 0}, 0.0);
  EXPECT_NEAR(buffer[0].separation, -0.2, 1e-15);
  EXPECT_EQ(1, buffer[0].surfaceIndex);
}

namespace {

using MakeGeometry = std::function<QelcGeometry*()>;

// One row of the table behind the random, refusal and registration tests. It holds makers instead
// of geometries because each run needs a new pair of them. The function's name is compared with
// the prefix of its log messages, and the type numbers look up its entry in the interaction table.
struct HolePair {
  const char* name;
  MakeGeometry hole, shape;
  QelcIntersectFn intersect;
  const char* function;
  int holeType, shapeType;
};

// Expands to two initialisers, the function and its spelling, so the name expected in the log
// cannot drift from the function called.
#define INTERSECT(function) function, #function

const MakeGeometry kBox = [] { return QelcBoxCreate(0.8, 0.6, 0.5); };
const MakeGeometry kSphere = [] { return QelcSphereCreate(0.4); };
const MakeGeometry kCapsule = [] { return QelcCapsuleCreate(0.25, 0.8); };
const MakeGeometry kCylinder = [] { return QelcCylinderCreate(0.3, 0.8); };
// Two neighbouring faces are open, the top and the -x face, so the random poses also meet the edge
// where two openings join.
const MakeGeometry kOpenBoxHole = [] { return boxHole((1u << 2) | (1u << 3)); };
const MakeGeometry kOpenCylinderHole = [] { return cylinderHole(1u); };
const MakeGeometry kSphereHole = [] { return QelcSphereHoleCreate(1.0); };

// The hole comes first in each row, matching the order in which the pair functions take their
// models. A row added here is picked up by the random, refusal and registration tests alike.
const HolePair kHolePairs[] = {
    {"sphere hole-capsule", kSphereHole, kCapsule, INTERSECT(QelcSphereHoleCapsuleIntersect), 13, 6},
    {"sphere hole-sphere", kSphereHole, kSphere, INTERSECT(QelcSphereHoleSphereIntersect), 13, 1},
    {"sphere hole-box", kSphereHole, kBox, INTERSECT(QelcSphereHoleBoxIntersect), 13, 2},
    {"sphere hole-cylinder", kSphereHole, kCylinder, INTERSECT(QelcSphereHoleCylinderIntersect), 13, 3},
    {"box hole-sphere", kOpenBoxHole, kSphere, INTERSECT(QelcBoxHoleSphereIntersect), 14, 1},
    {"box hole-box", kOpenBoxHole, kBox, INTERSECT(QelcBoxHoleBoxIntersect), 14, 2},
    {"box hole-cylinder", kOpenBoxHole, kCylinder, INTERSECT(QelcBoxHoleCylinderIntersect), 14, 3},
    {"box hole-capsule", kOpenBoxHole, kCapsule, INTERSECT(QelcBoxHoleCapsuleIntersect), 14, 6},
    {"cylinder hole-sphere", kOpenCylinderHole, kSphere, INTERSECT(QelcCylinderHoleSphereIntersect), 15, 1},
    {"cylinder hole-box", kOpenCylinderHole, kBox, INTERSECT(QelcCylinderHoleBoxIntersect), 15, 2},
    {"cylinder hole-capsule", kOpenCylinderHole, kCapsule, INTERSECT(QelcCylinderHoleCapsuleIntersect), 15, 6},
    {"cylinder hole-cylinder", kOpenCylinderHole, kCylinder, INTERSECT(QelcCylinderHoleCylinderIntersect), 15, 3},
};

#undef INTERSECT

}  // namespace

// Random poses in and around each hole (open faces where the hole has them): no write past the
// room, every contact finite with a unit normal, scratch 0, counts within the room.
TEST_F(QelcHolePairsTest, SeededRandomPosesStayWithinTheirRoom) {
  // A fixed seed makes a failure repeatable. The distributions are not specified bit for bit by
  // the standard, so another standard library may draw other poses; the checks below therefore
  // hold for any pose and do not expect particular contacts.
  std::mt19937 random(56);
  std::uniform_real_distribution<double> place(-1.6, 1.6), unit(-1.0, 1.0), angle(0.0, 2.0 * M_PI);
  QelPool pool;
  QelPoolInit(&pool, 2, 16 * int(sizeof(QelcContact)), 8);
  int touching = 0, withContacts = 0;
  for (const HolePair& h : kHolePairs) {
    SCOPED_TRACE(h.name);
    for (int n = 0; n < 400; ++n) {
      lsVec3 axis = {unit(random), unit(random), unit(random)};
      axis.normalize();
      // A draw of zero length would leave no axis to turn about, so the z axis stands in for it.
      if (axis.x == 0 && axis.y == 0 && axis.z == 0) axis = {0, 0, 1};
      const double a = angle(random);
      const lsVec3 c = {place(random), place(random), place(random)};
      const lsTransform holePose = turned({0, 0, 1}, 0.4, {0.1, -0.2, 0.3});
      // The drawn centre is meant in the hole's frame. Composing it with the hole's pose keeps it
      // within 1.6 of the hole along each axis, so the shapes fall inside, across a wall or
      // outside, and the moved and turned hole exercises the change of frames too.
      const lsTransform shapePose = QelcPairTest::compose(holePose, turned(axis, a, c));
      ShapePair p(h.hole(), &holePose, h.shape(), &shapePose);
      p.result.contactPool = &pool;
      // The capacity runs through 1 to 5 and the wanted count changes after every fifth pose, so
      // 20 poses cover each combination once and 400 cover it 20 times. For n = 7 the capacity is
      // 3 and the wanted count 2.
      const int capacity = 1 + n % 5;
      p.result.capacity = capacity;
      p.request.contactMaxCount = 1 + (n / 5) % 4;
      const int answer = p.run(h.intersect);
      ASSERT_TRUE(answer == 0 || answer == 1);
      const int room = std::min(capacity, p.request.contactMaxCount);
      if (answer == 0) {
        EXPECT_EQ(0, p.result.contactCount);
        continue;
      }
      ++touching;
      // The reduction keeps up to the room per normal group, never more than the capacity.
      ASSERT_LE(p.result.contactCount, capacity);
      // The wanted count limits a group, not the whole result: with capacity 5 and 2 wanted, two
      // groups may hold four contacts together.
      for (int g = 0; g < p.result.groupCount; ++g) ASSERT_LE(p.result.groups[g].count, room);
      withContacts += p.result.contactCount > 0;
      for (int i = 0; i < p.result.contactCount; ++i) {
        const QelcContact& k = p.contacts[i];
        ASSERT_TRUE(std::isfinite(k.position.x) && std::isfinite(k.position.y) && std::isfinite(k.position.z));
        ASSERT_TRUE(std::isfinite(k.separation));
        expectUnit(k.normal);
        EXPECT_EQ(0.0, k.volume);
      }
      // The first record behind the capacity must still hold the fill of run(). Records between
      // the count and the capacity are not checked.
      const unsigned char* past = reinterpret_cast<const unsigned char*>(&p.contacts[capacity]);
      for (size_t b = 0; b < sizeof(QelcContact); ++b) ASSERT_EQ(0x5A, past[b]);
    }
  }
  QelPoolTerm(&pool);
  // Guards against a test that passes because nothing happened: of the 12 · 400 = 4800 runs,
  // enough must answer 1 and enough must write contacts for the checks inside the loop to mean
  // something.
  EXPECT_GT(touching, 1000);
  EXPECT_GT(withContacts, 500);
}

TEST_F(QelcHolePairsTest, RefusesNullRecordsAndShapesOfOtherTypes) {
  for (const HolePair& h : kHolePairs) {
    const lsTransform pose = at({0, 0, -0.7});
    struct Case {
      const char* what;
      const char* message;
    } cases[] = {
        {"no pair", "Pair is null.\n"},
        {"no result", "Result is null.\n"},
        {"no request", "The pair's request is null.\n"},
        {"a NaN in a transform", "A model's transform is not finite.\n"},
        {"a shape of another type", "The models' geometries are not of the pair's types.\n"},
    };
    // The case's text also selects what gets broken, by string comparison, so a new case needs a
    // matching branch below; without one the pair would stay valid and no refusal would come.
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << h.name << ", " << k.what);
      const std::string what = k.what;
      lsTransform placed = pose;
      if (what == "a NaN in a transform") placed.m[3][2] = std::nan("");
      QelcGeometry* shape = what == "a shape of another type" ? QelcPlaneCreate() : h.shape();
      ShapePair run(h.hole(), nullptr, shape, &placed);
      if (what == "no request") run.pair.request = nullptr;
      // Counts that no refused call would produce by itself. They have to survive, which shows
      // that a refusal leaves the result alone and does not even clear it.
      run.result.contactCount = 3;
      run.result.groupCount = 2;
      ZyTest::LogCapture log;
      // The function is called directly because run() has no way to pass a null pair or a null
      // result.
      EXPECT_EQ(0, h.intersect(what == "no pair" ? nullptr : &run.pair, what == "no result" ? nullptr : &run.result));
      EXPECT_TRUE(log.contains(std::string(h.function) + ": " + k.message, Zy::kLogDebug));
      // Exactly one message means that the first failed check ends the call.
      EXPECT_EQ(1u, log.size());
      EXPECT_EQ(3, run.result.contactCount);
      EXPECT_EQ(2, run.result.groupCount);
    }
  }
}

TEST_F(QelcHolePairsTest, RegistrationsFillTheIntersectOnly) {
  QelcHolesPrimitivesRegisterInteractions();
  for (const HolePair& h : kHolePairs) {
    SCOPED_TRACE(h.name);
    // Each pair has to be found in both orders of its types. The mirrored entry holds the same
    // function and differs in swap = 1, which records that the models come in the opposite order
    // to the one the function takes.
    for (const bool mirrored : {false, true}) {
      const QelcInteractionTableElement* e = mirrored ? QelcInteractionTableGetElementPtr(h.shapeType, h.holeType)
                                                      : QelcInteractionTableGetElementPtr(h.holeType, h.shapeType);
      ASSERT_NE(nullptr, e);
      EXPECT_EQ(mirrored ? 1u : 0u, e->swap);
      const QelcInteractions& f = e->interactions;
      EXPECT_EQ(h.intersect, f.intersect);
      EXPECT_EQ(nullptr, f.hello);
      EXPECT_EQ(nullptr, f.goodbye);
      EXPECT_EQ(nullptr, f.pathIntersect);
      EXPECT_EQ(nullptr, f.safeTime);
      EXPECT_EQ(nullptr, f.distance);
      EXPECT_EQ(nullptr, f.approximateDistance);
      EXPECT_EQ(nullptr, f.usesMultithreading);
      EXPECT_EQ(nullptr, e->selector);
    }
  }
}

// Poses (axis, angle, centre in the hole's frame) of a cylinder through the openings of a box hole
// with its top and its -x face removed, where a rim edge runs through the cylinder and leaves it
// through an end face: that clipped end lies on the end face, not within it, and adds nothing.
TEST_F(QelcHolePairsTest, BoxHoleRimEdgeLeavingThroughACylinderEndFaceAddsNoContact) {
  const double poses[][7] = {
      {-0.48643572271255775, -0.71025945302462323, -0.50883376171228523, 1.4817868265341267, -1.2067222878268919,
       -0.4780672217830535, 1.0132427145843881},
      {-0.61124290452546071, -0.78802465290608681, 0.073479643980628395, 4.6364422461480101, -1.341776604602569,
       -0.18791363879360001, -0.81689316996772421},
      {0.12771443847355521, 0.93047469139730821, 0.34337424317276455, 3.3485340347661157, -1.2980427197330735,
       -0.55126764066320799, 0.69219936421704986}};
  // The hole pose, the open faces and the cylinder's size equal those of the box hole-cylinder row
  // in the random test.
  const lsTransform holePose = turned({0, 0, 1}, 0.4, {0.1, -0.2, 0.3});
  for (const auto& q : poses) {
    const lsTransform pose = QelcPairTest::compose(holePose, turned({q[0], q[1], q[2]}, q[3], {q[4], q[5], q[6]}));
    ShapePair p(boxHole((1u << 2) | (1u << 3)), &holePose, QelcCylinderCreate(0.3, 0.8), &pose);
    // An answer of 1 with no contacts is the box hole's normal result for a shape that touches
    // nothing, so the count is what this test is about.
    EXPECT_EQ(1, p.run(QelcBoxHoleCylinderIntersect));
    EXPECT_EQ(0, p.result.contactCount);
  }
}
