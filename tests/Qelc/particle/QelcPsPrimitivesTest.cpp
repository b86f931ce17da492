// Particles against boxes, capsules, cylinders, spheres and planes through the interaction
// table: depths, normals, points and feature kinds checkable by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include <Zy/ZyFrame>

#include "support/CountingNew.h"
#include "support/LogCapture.h"
#include "support/QelcPairTestSupport.h"
#include "support/ParticleGridScene.h"
#include "CxRGHeightField.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcInteractions.h"
#include "QelcPrimitives.h"
#include "QelcPs.h"
#include "QelcPsPairs.h"
#include "QelcTriangleList.h"

namespace {

using ZyTest::ParticleGrid;
using ZyTest::ParticlePair;
using ZyTest::Point;

// Stored as float, as the grid takes it. 0.1f is off from 0.1 by about 1.5e-9, far below kEps, so
// the expected values can be written with a plain 0.1.
constexpr float kRadius = 0.1f;
// Positions are floats: a tenth of a micrometre at these sizes.
constexpr double kEps = 1e-6;

// Within kEps unless the case says otherwise.
void expectVec(const lsVec3& v, const lsVec3& expected, double eps = kEps) { QelcPairTest::expectNear(v, expected, eps); }

// One particle in a grid of 0.1 cells around it.
ParticleGrid gridAround(const Point& p) {
  // The grid starts one metre below the particle on each axis and has 20 cells of 0.1, so it spans
  // two metres with the particle in the middle, wherever the case puts it.
  return ParticleGrid({p}, kRadius, 0.1, {p[0] - 1.0, p[1] - 1.0, p[2] - 1.0}, {20, 20, 20});
}

// One particle against one shape, with all expected values in world coordinates. turned() and the
// list in cases() fill it by position, so a new or moved field must be followed in both.
struct Case {
  const char* name;
  // A maker, not a geometry: the plain and the turned copy of a case both call it and get an
  // object of their own.
  std::function<QelcGeometry*()> shape;
  lsTransform pose;
  Point particle;
  // Distance from the shape's surface to the particle's centre, less the particle's radius:
  // positive for a gap, negative for a depth.
  double separation;
  // Points from the shape towards the particle.
  lsVec3 normal;
  // Lies on the shape's surface, not on the particle's; the case centred on the sphere is the
  // exception and expects the centre itself.
  lsVec3 position;
  // Expected in dimensions[0] of the contact: 0 for a corner, 1 for an edge or rim, 2 for a flat
  // face, 3 for a curved surface.
  uint8_t shapeKind;
};

// Divides by the length, so the vector must not be zero; (1, 1, 0) gives (0.7071, 0.7071, 0).
lsVec3 unit(double x, double y, double z) {
  const double l = std::sqrt(x * x + y * y + z * z);
  return {x / l, y / l, z / l};
}

// The arguments are full edge lengths: the faces lie at -0.5 and 0.5, which the expected positions
// below rely on.
QelcGeometry* unitBox() { return QelcBoxCreate(1.0, 1.0, 1.0); }

// The box cases again under a quarter turn about z at (5, 0, 0): local (x, y, z) is world
// (5 - y, x, z), a local direction (x, y, z) the world (-y, x, z).
Case turned(const Case& c) {
  // Only points get the shift of 5; a direction is just turned. The edge contact (0.5, 0.5, 0)
  // goes to (4.5, 0.5, 0), while its normal goes from (1, 1, 0)/√2 to (-1, 1, 0)/√2.
  const auto place = [](lsVec3 v, bool point) { return lsVec3{(point ? 5.0 : 0.0) - v.y, v.x, v.z}; };
  const lsVec3 p = place({c.particle[0], c.particle[1], c.particle[2]}, true);
  // Separation and kind are taken over unchanged, since a rigid motion alters neither. The name
  // stays too, so a failure trace reads the same for the plain and the turned case.
  return {c.name,
          c.shape,
          ZyTest::quarterTurnAboutZ(5.0, 0.0, 0.0),
          {p.x, p.y, p.z},
          c.separation,
          place(c.normal, false),
          place(c.position, true),
          c.shapeKind};
}

// Builds the list with each expected number derived from the shape's size and the radius 0.1.
// Positive separations stay under the tolerance 0.001, otherwise the case would give no contact.
std::vector<Case> cases() {
  const lsTransform at0 = lsTransform::kIdentity;
  // Edge: the centre is 0.05 out along x and y, so √0.005 - 0.1 = -0.0293. Corner: 0.05 out on
  // three axes, √0.0075 - 0.1 = -0.0134. Inside at (0.2, 0, 0.3), the top face is 0.2 away and the
  // nearest side face 0.3, so the top wins and the depth is 0.2 + 0.1 = 0.3.
  const std::vector<Case> box = {
      {"box face", unitBox, at0, {0, 0, 0.6005}, 0.0005, {0, 0, 1}, {0, 0, 0.5}, 2},
      {"box edge", unitBox, at0, {0.55, 0.55, 0}, std::sqrt(0.005) - 0.1, unit(1, 1, 0), {0.5, 0.5, 0}, 1},
      {"box corner", unitBox, at0, {0.55, 0.55, 0.55}, std::sqrt(0.0075) - 0.1, unit(1, 1, 1), {0.5, 0.5, 0.5}, 0},
      {"box inside", unitBox, at0, {0.2, 0, 0.3}, -0.3, {0, 0, 1}, {0.2, 0, 0.5}, 2},
  };
  std::vector<Case> all = box;
  // Walks the separate list box while all grows; walking all itself would break as soon as
  // push_back moved its storage.
  for (const Case& c : box) all.push_back(turned(c));
  // Radius 0.25 and a straight part of full length 1.0, so the end centres lie at z = -0.5 and 0.5
  // and the tips at -0.75 and 0.75.
  const auto capsule = [] { return QelcCapsuleCreate(0.25, 1.0); };
  const auto cylinder = [] { return QelcCylinderCreate(0.5, 1.0); };
  // 0.3 above the upper end centre: 0.3 - 0.25 - 0.1 = -0.05. The side case has the same 0.3,
  // measured from the axis.
  all.push_back({"capsule end", capsule, at0, {0, 0, 0.8}, -0.05, {0, 0, 1}, {0, 0, 0.75}, 3});
  all.push_back({"capsule side", capsule, at0, {0.3, 0, 0.2}, -0.05, {1, 0, 0}, {0.25, 0, 0.2}, 3});
  // The centre is inside, 0.05 under the top and 0.5 from the side, so the top decides: -(0.05 +
  // 0.1) = -0.15.
  all.push_back({"cylinder end", cylinder, at0, {0, 0, 0.45}, -0.15, {0, 0, 1}, {0, 0, 0.5}, 2});
  all.push_back(
      {"cylinder rim", cylinder, at0, {0.55, 0, 0.55}, std::sqrt(0.005) - 0.1, unit(1, 0, 1), {0.5, 0, 0.5}, 1});
  // 0.58 from the axis: 0.58 - 0.5 - 0.1 = -0.02. The ends are 0.5 away and play no part.
  all.push_back({"cylinder side", cylinder, at0, {0.58, 0, 0}, -0.02, {1, 0, 0}, {0.5, 0, 0}, 3});
  all.push_back({"sphere",
                 [] { return QelcSphereCreate(0.5); },
                 ZyTest::placedAt(1, 2, 3),
                 {1, 2, 3.6005},
                 0.0005,
                 {0, 0, 1},
                 {1, 2, 3.5},
                 3});
  // Centred on the sphere's centre: there, along x, as deep as both radii.
  all.push_back({"sphere centre", [] { return QelcSphereCreate(0.5); }, ZyTest::placedAt(1, 2, 3), {1, 2, 3}, -0.6,
                 {1, 0, 0}, {1, 2, 3}, 3});
  return all;
}

// Runs each case through the interaction table and checks every field written for the one contact,
// including the ones that must be zero.
TEST(QelcPsPrimitives, OneParticleGivesTheShapesDepthNormalPointAndKinds) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ParticleGrid particles = gridAround(c.particle);
    ParticlePair p(particles, c.shape(), c.pose);
    ASSERT_EQ(p.run(), 1);
    const QelcContact& k = p[0];
    EXPECT_NEAR(k.separation, c.separation, kEps);
    // A float position five metres out moves the edge and corner normals by some 1e-6.
    expectVec(k.normal, c.normal, 2e-5);
    expectVec(k.position, c.position);
    // Entry 0 belongs to the shape and entry 1 to the particle, although the particles are model
    // A. The particle counts as a curved surface, kind 3.
    EXPECT_EQ(k.dimensions[0], c.shapeKind);
    EXPECT_EQ(k.dimensions[1], 3);
    EXPECT_EQ(k.surfaceIndex, kQelcContactSurfaceB);
    // index1 is the particle's index, 0 here because the grid holds a single one; index2 stays 0
    // for these shapes.
    EXPECT_EQ(k.index1, 0);
    EXPECT_EQ(k.index2, 0);
    EXPECT_EQ(k.volume, 0.0);
    EXPECT_EQ(k.modelA, particles.grid->getModel());
    EXPECT_EQ(p.result.intersectReturn, 1);
    // Particle contacts form no groups, and the normal of the whole result stays exactly zero: the
    // contacts alone carry the answer.
    EXPECT_EQ(p.result.groupCount, 0);
    expectVec(p.result.normal, {0, 0, 0}, 0.0);
  }
}

// Both makers take the full length. Should one read it as a half length, the ends would move from
// 0.5 to 1.0 and the expected depths above would no longer fit.
TEST(QelcPsPrimitives, CapsuleAndCylinderAreMadeWithTheHalfLengthsOfTheCases) {
  ParticleGrid particles = gridAround({0, 0, 0});
  QelcGeometry* capsule = QelcCapsuleCreate(0.25, 1.0);
  QelcGeometry* cylinder = QelcCylinderCreate(0.5, 1.0);
  EXPECT_DOUBLE_EQ(QelcCapsuleGetHalfLength(capsule), 0.5);
  EXPECT_DOUBLE_EQ(QelcCylinderGetHalfHeight(cylinder), 0.5);
  QelcGeometryDestroy(capsule);
  QelcGeometryDestroy(cylinder);
}

TEST(QelcPsPrimitives, ParticleBeyondTheToleranceGivesNothing) {
  // 0.0015 above the face: beyond the tolerance 0.001.
  ParticleGrid particles = gridAround({0, 0, 0.6015});
  ParticlePair p(particles, unitBox(), lsTransform::kIdentity);
  EXPECT_EQ(p.run(), 0);
  EXPECT_EQ(p.result.intersectReturn, 0);
}

// Particles of radii of their own (about 0.1, deviation 0.02) 0.03 over a plane, a turned plane
// and a box top, and 0.53 from a sphere's centre: each is measured with its own radius.
TEST(QelcPsPrimitives, EachParticleIsMeasuredWithItsOwnRadius) {
  const double a = M_PI / 6;
  // The plane's normal (0, 0, 1) after the turn about x by a: (0, -0.5, 0.866) for 30 degrees.
  const lsVec3 up = {0.0, -std::sin(a), std::cos(a)};
  const struct {
    const char* name;
    std::function<QelcGeometry*()> shape;
    lsTransform pose;
    std::function<Point(int)> place;  // particle k of 16
  } cases[] = {
      {"plane", [] { return QelcPlaneCreate(); }, lsTransform::kIdentity,
       [](int k) { return Point{0.1 * (k % 4), 0.1 * (k / 4), 0.03}; }},
      {"turned plane", [] { return QelcPlaneCreate(); }, ZyTest::turnedAboutX(a),
       [&](int k) {
         // First a point in the turned plane, (x, y cos a, y sin a), then 0.03 along its normal,
         // so the height over the plane is 0.03 for all 16.
         const double x = 0.1 * (k % 4), y = 0.1 * (k / 4);
         return Point{x, y * std::cos(a) + 0.03 * up.y, y * std::sin(a) + 0.03 * up.z};
       }},
      {"box", unitBox, lsTransform::kIdentity, [](int k) { return Point{0.1 * (k % 4), 0.1 * (k / 4), 0.53}; }},
      {"sphere", [] { return QelcSphereCreate(0.5); }, lsTransform::kIdentity,
       [](int k) {
         // Angles around and above the equator give a unit vector, scaled to 0.53: 0.03 outside
         // the sphere of radius 0.5 in 16 different directions.
         const double t = 0.3 * k, s = 0.2 * k;
         return Point{0.53 * std::cos(t) * std::cos(s), 0.53 * std::sin(t) * std::cos(s), 0.53 * std::sin(s)};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Point> points;
    for (int k = 0; k < 16; ++k) points.push_back(c.place(k));
    // The last two arguments are the tolerance 0.001 and the radius deviation 0.02.
    ParticleGrid particles(points, kRadius, 0.1, {-1, -1, -1}, {20, 20, 20}, 0.001, 0.02f);
    ParticlePair p(particles, c.shape(), c.pose);
    // For all 16 to touch, every radius must be at least 0.03 - 0.001 = 0.029; a much larger
    // deviation could drop some of them.
    ASSERT_EQ(p.run(), 16);
    std::set<float> radii;
    for (int i = 0; i < 16; ++i) {
      // The radius is looked up through the contact's own index1, so the check does not depend on
      // the order of the contacts.
      const double r = particles.system->getParticleRadiusValue(p[i].index1);
      radii.insert(float(r));
      EXPECT_NEAR(p[i].separation, 0.03 - r, kEps);
    }
    // Guards the set-up: with equal radii the loop above would pass even if one common radius were
    // used for all particles.
    EXPECT_GT(radii.size(), 8u);
  }
}

// 100 particles 0.1005 over z = 0 on a 10 x 10 patch of spacing 0.2.
std::vector<Point> patchOver(double height, int n = 10) {
  // Starts at 0.1 on both axes, so n = 10 reaches 1.9 and n = 4 reaches 0.7; the grids built
  // around it must cover that range.
  std::vector<Point> points;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) points.push_back({0.1 + 0.2 * i, 0.1 + 0.2 * j, height});
  return points;
}

TEST(QelcPsPlane, EveryParticleOverThePlaneRestsOnItAtItsFoot) {
  ParticleGrid particles(patchOver(0.1005), kRadius, 0.1, {0, 0, -0.5}, {20, 20, 10});
  ParticlePair p(particles, QelcPlaneCreate(), lsTransform::kIdentity);
  ASSERT_EQ(p.run(), 100);
  for (int i = 0; i < 100; ++i) {
    const QelcContact& k = p[i];
    // Read back from the particle system, so the foot is compared with the stored float position
    // and not with the double it was made from.
    const Point x = particles.position(k.index1);
    EXPECT_NEAR(k.separation, 0.0005, kEps);
    expectVec(k.normal, {0, 0, 1}, 0.0);
    expectVec(k.position, {x[0], x[1], 0.0});
    EXPECT_EQ(k.dimensions[0], 2);
    EXPECT_EQ(k.dimensions[1], 3);
    EXPECT_EQ(k.index2, 0);
    EXPECT_EQ(k.surfaceIndex, kQelcContactSurfaceB);
  }
}

// The full run fixes the order, and a run with room for 3 must return its first 3. Comparing with
// that run, not with 0, 1, 2, keeps the test free of how particles are sorted into cells.
TEST(QelcPsPlane, FullBufferKeepsTheFirstParticlesInCellOrder) {
  ParticleGrid particles(patchOver(0.1005, 4), kRadius, 0.1, {0, 0, -0.5}, {10, 10, 10});
  std::vector<int> all;
  {
    ParticlePair p(particles, QelcPlaneCreate(), lsTransform::kIdentity);
    ASSERT_EQ(p.run(), 16);
    for (int i = 0; i < 16; ++i) all.push_back(p[i].index1);
  }
  {
    ParticlePair p(particles, QelcPlaneCreate(), lsTransform::kIdentity, 3);
    ASSERT_EQ(p.run(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i].index1, all[size_t(i)]);
  }
  // With no room the answer is 0 although 16 particles touch. The capsule pair differs: with no
  // contacts wanted it still reports 1.
  ParticlePair none(particles, QelcPlaneCreate(), lsTransform::kIdentity, 0);
  EXPECT_EQ(none.run(), 0);
  EXPECT_EQ(none.result.intersectReturn, 0);
}

// Turned 2 degrees about x: a particle 0.1005 along the true normal ten metres either side is
// as high over the plane as one at the origin.
TEST(QelcPsPlane, SlightlyTiltedPlaneIsMeasuredAlongItsOwnNormal) {
  const double a = 2.0 * M_PI / 180.0;
  // Two degrees are small but matter ten metres out: the plane is there 10 · tan 2° = 0.349 higher
  // or lower, so taking it as level would miss one particle and sink the other by about 0.35.
  const lsVec3 n = {0.0, -std::sin(a), std::cos(a)};
  std::vector<Point> points;
  for (double y : {-10.0, 10.0}) {
    // The foot on the plane z = y tan a; the particle is then set 0.1005 from it along n, not
    // along z.
    const lsVec3 q = {0.0, y, y * std::tan(a)};
    points.push_back({q.x + 0.1005 * n.x, q.y + 0.1005 * n.y, q.z + 0.1005 * n.z});
  }
  ParticleGrid particles(points, kRadius, 0.1, {-0.5, -10.5, -1.0}, {10, 210, 20});
  ParticlePair p(particles, QelcPlaneCreate(), ZyTest::turnedAboutX(a));
  ASSERT_EQ(p.run(), 2);
  for (int i = 0; i < 2; ++i) {
    // Wider than kEps because floats near 10 are about 1e-6 apart.
    EXPECT_NEAR(p[i].separation, 0.0005, 2e-6);
    expectVec(p[i].normal, n, 1e-12);
  }
}

// Cells of 0.2 and a particle of radius 0.3 at its cell's centre 0.25 over a plane of normal
// (0.6, 0, 0.8): the cell lies beyond |n|₁(s/2 + tol) = 0.1414 of the plane, its particle 0.05
// into it.
TEST(QelcPsPlane, ParticleLargerThanHalfACellIsTestedFromItsCell) {
  // The particle's height is 0.6 · 0.15 + 0.8 · 0.2 = 0.25, so the separation is 0.25 - 0.3 =
  // -0.05 and the foot is the origin. A cell test that ignored the radius would drop this cell,
  // since 0.25 is more than 0.1414.
  ParticleGrid particles({{0.15, 0.0, 0.2}}, 0.3f, 0.2, {0.05, -0.1, 0.1}, {5, 5, 5});
  float centre[3];
  particles.grid->getCellPos(particles.grid->getFirstOccupiedCell(), centre);
  // Checks the premise: away from the cell's centre, the distances worked out above would no
  // longer describe this case.
  ASSERT_NEAR(centre[0], 0.15, 1e-6);
  ASSERT_NEAR(centre[2], 0.2, 1e-6);
  lsTransform tilted = lsTransform::kIdentity;
  // Each row is the world direction of a local axis, so the third row is the plane's normal.
  // Transposed, the plane would tilt to (-0.6, 0, 0.8) and the separation would be -0.23.
  const double rows[3][3] = {{0.8, 0.0, -0.6}, {0.0, 1.0, 0.0}, {0.6, 0.0, 0.8}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) tilted.m[i][j] = rows[i][j];
  ParticlePair p(particles, QelcPlaneCreate(), tilted);
  ASSERT_EQ(p.run(), 1);
  EXPECT_NEAR(p[0].separation, -0.05, kEps);
  expectVec(p[0].normal, {0.6, 0.0, 0.8}, 1e-12);
  expectVec(p[0].position, {0.0, 0.0, 0.0});
}

// Once the calling thread's cell list has grown, a further call on any shape allocates nothing.
TEST(QelcPsPrimitives, WarmCallsAllocateNothing) {
  const struct {
    const char* name;
    std::function<QelcGeometry*()> shape;
    lsTransform pose;
  } cases[] = {
      {"box", unitBox, lsTransform::kIdentity},
      {"capsule", [] { return QelcCapsuleCreate(0.25, 1.0); }, lsTransform::kIdentity},
      {"cylinder", [] { return QelcCylinderCreate(0.5, 1.0); }, lsTransform::kIdentity},
      {"sphere", [] { return QelcSphereCreate(0.5); }, lsTransform::kIdentity},
      {"plane", [] { return QelcPlaneCreate(); }, ZyTest::placedAt(0, 0, 0.5)},
      {"tilted plane", [] { return QelcPlaneCreate(); }, ZyTest::turnedAboutX(M_PI / 6)},
  };
  ParticleGrid particles(patchOver(0.55), kRadius, 0.1, {-1, -1, -1}, {40, 40, 20});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParticlePair p(particles, c.shape(), c.pose);
    // The first call may allocate. It must also find contacts, or the counted call would not go
    // through the code that writes them.
    const int warm = p.run();
    EXPECT_GT(warm, 0);
    gNews = 0;
    // Counting is on for the one call alone, so that allocations by the test framework and the
    // scene are not counted.
    gCounting = true;
    const int again = p.run();
    gCounting = false;
    EXPECT_EQ(gNews.load(), 0);
    // The same number of contacts shows that the counted call did the full work.
    EXPECT_EQ(again, warm);
  }
}

TEST(QelcPsRegistration, LayerStartEntersEveryParticlePair) {
  Zy::ZyFrame::instance()->setMaxThreadCount(2);
  ParticleGrid particles = gridAround({0, 0, 0});
  const struct {
    int type;
    QelcIntersectFn intersect;
  } entries[] = {
      {kQelcGeometryBox, QelcPsBoxIntersect},
      {kQelcGeometryCapsule, QelcPsCapsuleIntersect},
      {kQelcGeometryCylinder, QelcPsCylinderIntersect},
      {kQelcGeometryPlane, QelcPsPlaneIntersect},
      {kQelcGeometrySphere, QelcPsSphereIntersect},
      {kQelcGeometryHeightFieldQueryInterface, QelcPsHeightFieldQueryInterfaceIntersect},
      {kQelcGeometryTriangleList, QelcPsTriangleListIntersect},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(e.type);
    const QelcInteractionTableElement* element = QelcInteractionTableGetElementPtr(kQelcGeometryParticleSystem, e.type);
    // Stops the test here, since the next lines read through the pointer.
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->swap, 0u);
    EXPECT_EQ(element->interactions.intersect, e.intersect);
    // Only the height field and triangle list entries carry a threading callback; for the five
    // primitives it must be null.
    const bool threaded = e.type == kQelcGeometryHeightFieldQueryInterface || e.type == kQelcGeometryTriangleList;
    EXPECT_EQ(element->interactions.usesMultithreading != nullptr, threaded);
  }
  const QelcInteractionTableElement* composite =
      QelcInteractionTableGetElementPtr(kQelcGeometryParticleSystem, kQelcGeometryComposite);
  EXPECT_EQ(composite->interactions.usesMultithreading, QelcPsCompositePairUsesMultiThreading);
  EXPECT_NE(composite->interactions.intersect, nullptr);
}

// Every pair function refuses a particle model without grid, and one whose grid has no particle
// system, with one debug line under its name: 0 contacts, the buffer untouched.
TEST(QelcPsRefusals, ModelWithoutGridOrSystemGivesNothing) {
  ParticleGrid particles = gridAround({0, 0, 0.6005});
  const unsigned dims[3] = {4, 4, 4};
  // A grid that was never given to a particle system, for the second refusal.
  Zy::ZyPs3dGrid bare(ZyMath::Vector3T<double>(0.0, 0.0, 0.0), dims, 0.1);
  const struct {
    const char* name;
    QelcIntersectFn intersect;
    std::function<QelcGeometry*()> shape;
  } pairs[] = {
      {"QelcPsBoxIntersect", QelcPsBoxIntersect, unitBox},
      {"QelcPsCapsuleIntersect", QelcPsCapsuleIntersect, [] { return QelcCapsuleCreate(0.25, 1.0); }},
      {"QelcPsCylinderIntersect", QelcPsCylinderIntersect, [] { return QelcCylinderCreate(0.5, 1.0); }},
      {"QelcPsPlaneIntersect", QelcPsPlaneIntersect, [] { return QelcPlaneCreate(); }},
      {"QelcPsSphereIntersect", QelcPsSphereIntersect, [] { return QelcSphereCreate(0.5); }},
      {"QelcPsHeightFieldQueryInterfaceIntersect", QelcPsHeightFieldQueryInterfaceIntersect,
       [] {
         // The callback only has to exist: the refusal concerns the particle model, so no height
         // field is needed.
         return QelcHeightFieldQueryInterfaceCreate(
             [](const ZyMath::Vector3T<double>&, const ZyMath::Vector3T<double>&) -> CxRGHeightField_* {
               return nullptr;
             });
       }},
      {"QelcPsTriangleListIntersect", QelcPsTriangleListIntersect,
       [] {
         return &QelcTriangleListCreate([](QelcModelPair*, const lsVec3*, QelcTriangleList*, double) { return 0; },
                                        1, 1, 1)
                     ->header;
       }},
  };
  const struct {
    Zy::ZyPsGrid* grid;
    const char* message;
  } models[] = {
      {nullptr, ": The particle model has no grid.\n"},
      {&bare, ": The particle model's grid has no particle system.\n"},
  };
  for (const auto& m : models) {
    QelcPs* lone = QelcPsCreate(m.grid);
    QelcModel* model = QelcModelCreate(&lone->header);
    for (const auto& c : pairs) {
      SCOPED_TRACE(std::string(c.name) + m.message);
      QelcGeometry* g = c.shape();
      QelcModel* shape = QelcModelCreate(g);
      QelcModelPair pair;
      QelcModelPairReset(&pair, model, shape);
      QelcContact contact, before;
      // A fill pattern instead of zeros, so that even a zero written into the buffer shows up in
      // the comparison below.
      std::memset(&contact, 0x5A, sizeof contact);
      before = contact;
      QelcIntersectResult result;
      result.contacts = &contact;
      result.capacity = 1;
      // A stale count, which a refusing function must still reset to 0.
      result.contactCount = 3;
      ZyTest::LogCapture log(Zy::kLogDebug);
      EXPECT_EQ(c.intersect(&pair, &result), 0);
      EXPECT_EQ(log.count(std::string(c.name) + m.message), 1u);
      // Together with the count above: the expected line once, and no other line beside it.
      EXPECT_EQ(log.size(), 1u);
      EXPECT_EQ(result.contactCount, 0);
      EXPECT_EQ(std::memcmp(&contact, &before, sizeof contact), 0);
      QelcModelDestroy(shape);
      QelcGeometryDestroy(g);
    }
    QelcModelDestroy(model);
    QelcPsDestroy(lone);
  }
  QelcContact contact;
  QelcIntersectResult result;
  result.contacts = &contact;
  result.capacity = 1;
  ZyTest::LogCapture log(Zy::kLogDebug);
  // A null pair is refused before any model is looked at, again under the function's name; the
  // sphere function is the one tried.
  EXPECT_EQ(QelcPsSphereIntersect(nullptr, &result), 0);
  EXPECT_TRUE(log.contains("QelcPsSphereIntersect: Pair is null.\n"));
}

}  // namespace

namespace {

// A particle resting on each shape beside particles at NaN and at infinity: the others touch
// nothing, and the one contact is the resting particle's.
TEST(QelcPsRefusals, ParticlesAtNaNOrInfinityTouchNothing) {
  // Any ordered comparison with NaN is false, so a check that only rejects distances above a limit
  // would let such a particle through. Infinity tests the same places with a value that does
  // compare.
  const double nan = std::nan(""), inf = INFINITY;
  const struct {
    const char* name;
    std::function<QelcGeometry*()> shape;
    lsTransform pose;
    Point resting;
  } cases[] = {
      {"box", unitBox, lsTransform::kIdentity, {0, 0, 0.6005}},
      {"capsule", [] { return QelcCapsuleCreate(0.25, 1.0); }, lsTransform::kIdentity, {0, 0, 0.8505}},
      {"cylinder", [] { return QelcCylinderCreate(0.5, 1.0); }, lsTransform::kIdentity, {0, 0, 0.6005}},
      {"sphere", [] { return QelcSphereCreate(0.5); }, lsTransform::kIdentity, {0, 0, 0.6005}},
      {"plane", [] { return QelcPlaneCreate(); }, lsTransform::kIdentity, {0, 0, 0.1005}},
      // Turned 30 degrees about x: the path over every occupied cell.
      {"tilted plane", [] { return QelcPlaneCreate(); }, ZyTest::turnedAboutX(M_PI / 6),
       {0, -0.1005 * 0.5, 0.1005 * std::sqrt(0.75)}},
  };
  for (const auto& c : cases) {
    // The odd value sits in x or in z, so the trace prints just these two coordinates.
    for (const Point& odd : {Point{nan, 0, 0}, Point{0, 0, nan}, Point{0, 0, inf}, Point{-inf, 0, 0}}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(odd[0]) + " " + std::to_string(odd[2]));
      ParticleGrid particles({c.resting, odd}, kRadius, 0.1, {-1, -1, -1}, {20, 20, 20});
      ParticlePair p(particles, c.shape(), c.pose);
      // Exactly one: an odd particle that touched would make it two, and one that spoiled its
      // neighbour's result would make it none.
      ASSERT_EQ(p.run(), 1);
      EXPECT_NEAR(p[0].separation, 0.0005, kEps);
      EXPECT_TRUE(std::isfinite(p[0].position.x) && std::isfinite(p[0].position.y) && std::isfinite(p[0].position.z));
    }
  }
}

}  // namespace
