// On-demand queries on small scenes checkable by hand: a 1 m box resting on the z = 0 plane
// touches it and nothing else; two 1 m boxes 0.9 apart overlap by 0.1; unit spheres 3 apart are
// 1 apart; a point 2 above the origin lies 1.5 above a unit box and 2 above flat ground.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionPairRequest>
#include <Zy/ZyCompositeCollisionGeometry>
#include <Zy/ZyConvexMesh>
#include <Zy/ZyTriangleMeshBVTree>
#include <Zy/ZyTriangleMeshUVGrid>
#include <Zy/ZyHeightField>
#include <Zy/ZyIntersect>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyPlane>
#include <Zy/ZySphere>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "QelcContact.h"
#include "support/BridgeScene.h"
#include "support/LogCapture.h"
#include "support/UVGridMesh.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyIntersect;
using Zy::ZyPart;
using Vector3 = ZyMath::Vector3T<double>;
using ZyTest::at;

// Records each touching geometry with the contact count the result held then; answers the filter
// and the continuation it was given.
struct Recorder : ZyIntersect::IntersectSubscriber {
  const ZyCollisionGeometry* skip = nullptr;  // the filter gives 2 for it
  bool keepGoing = true;
  std::vector<const ZyCollisionGeometry*> met;
  std::vector<int> contacts;
  std::vector<const ZyCollisionGeometry*> tested;  // the geometry field at each report
  int collisionFilter(ZyCollisionGeometry* other) override { return other == skip ? 2 : 0; }
  bool onIntersection(ZyCollisionGeometry* other) override {
    met.push_back(other);
    contacts.push_back(result ? result->getContactCount() : -1);
    tested.push_back(geometry);
    return keepGoing;
  }
};

class ZyIntersectTest : public ZyTest::BridgeScene {
 protected:
  // A static plane at z = 0 and a 1 m box resting on it, one step taken so the pair is known.
  void restBoxOnPlane() {
    plane = add(new Zy::ZyPlane(), at(0, 0, 0), 0.0);
    box = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0, 0, 0.5), 1.0);
    step();
  }
  ZyPart* plane = nullptr;
  ZyPart* box = nullptr;
};

TEST_F(ZyIntersectTest, ABoxRestingOnAPlaneMeetsThePlane) {
  restBoxOnPlane();
  Recorder s;
  EXPECT_TRUE(ZyIntersect::intersect(box, &s, true));
  ASSERT_EQ(s.met.size(), 1u);
  EXPECT_EQ(s.met[0], geometryOf(plane));
  EXPECT_GE(s.contacts[0], 4);  // the four corners of the bottom face
  EXPECT_EQ(s.tested[0], geometryOf(box));
  EXPECT_EQ(s.result, nullptr);  // the bridge's result is gone after the query

  // The same through the geometry, and without a subscriber.
  Recorder t;
  EXPECT_TRUE(ZyIntersect::intersect(geometryOf(box), &t, false));
  EXPECT_EQ(t.met.size(), 1u);
  EXPECT_TRUE(ZyIntersect::intersect(box, nullptr, false));
}

TEST_F(ZyIntersectTest, TheFilterSkipsAndTheSubscriberEndsTheQuery) {
  restBoxOnPlane();
  // A second box overlapping the first: two touching pairs.
  ZyPart* other = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.9, 0, 0.5), 0.0);
  other->setControl(ZyPart::kControlAnimated);
  step();
  Recorder all;
  EXPECT_TRUE(ZyIntersect::intersect(box, &all, true));
  EXPECT_EQ(all.met.size(), 2u);

  Recorder skipPlane;
  skipPlane.skip = geometryOf(plane);
  EXPECT_TRUE(ZyIntersect::intersect(box, &skipPlane, false));
  ASSERT_EQ(skipPlane.met.size(), 1u);
  EXPECT_EQ(skipPlane.met[0], geometryOf(other));

  Recorder stop;
  stop.keepGoing = false;
  EXPECT_TRUE(ZyIntersect::intersect(box, &stop, false));
  EXPECT_EQ(stop.met.size(), 1u);
}

TEST_F(ZyIntersectTest, AFilterThatSkipsEverythingTouchesNothing) {
  restBoxOnPlane();
  Recorder s;
  s.skip = geometryOf(plane);
  EXPECT_FALSE(ZyIntersect::intersect(box, &s, true));
  EXPECT_TRUE(s.met.empty());
}

TEST_F(ZyIntersectTest, QueriesOutsideAUniverseAreRefused) {
  ZyTest::LogCapture log;
  ZyPart loose;
  loose.addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0)));
  EXPECT_FALSE(ZyIntersect::intersect(&loose, nullptr, true));
  EXPECT_TRUE(log.contains("ZyIntersect::intersect: This method requires the part to be added to the universe.\n",
                           Zy::kLogDebug));

  // A child of a composite has no part of its own.
  auto* composite = new Zy::ZyCompositeCollisionGeometry();
  auto* child = new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
  ASSERT_TRUE(composite->addCollisionGeometry(child));
  ZyPart* part = add(new Zy::ZySphere(0.1), at(5, 5, 5), 1.0);
  ASSERT_TRUE(part->addCollisionGeometry(composite));
  Recorder s;
  EXPECT_FALSE(ZyIntersect::intersect(child, &s, true));
  EXPECT_EQ(s.geometry, child);
  EXPECT_TRUE(log.contains(
      "ZyIntersect::intersect: This method requires the collision geometry to be added to the universe.\n"));

  log.clear();
  EXPECT_FALSE(ZyIntersect::intersect(static_cast<ZyPart*>(nullptr), nullptr, true));
  EXPECT_FALSE(ZyIntersect::intersect(static_cast<ZyCollisionGeometry*>(nullptr), nullptr, true));
  EXPECT_EQ(log.count("ZyIntersect::intersect: collision geometry is NULL\n"), 2u);
}

// --- pairs ---

class ZyIntersectPairTest : public ::testing::Test {
 protected:
  ZyCollisionGeometry* box(double x, double y, double z) {
    auto* cg = new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
    cg->setTransformAbsolute(at(x, y, z));
    owned.emplace_back(cg);
    return cg;
  }
  std::vector<std::unique_ptr<ZyCollisionGeometry>> owned;
};

TEST_F(ZyIntersectPairTest, DisjointBoxesLeaveTheResultUntouched) {
  ZyCollisionGeometry* a = box(0, 0, 0);
  ZyCollisionGeometry* b = box(0.9, 0, 0);
  ZyCollisionGeometry* far = box(3, 0, 0);
  Zy::ZyIntersectResult result(16);
  ASSERT_TRUE(ZyIntersect::intersectPair(a, b, &result));
  const int n = result.getContactCount();
  ASSERT_GT(n, 0);
  EXPECT_FALSE(ZyIntersect::intersectPair(a, far, &result));
  EXPECT_EQ(result.getContactCount(), n);
  EXPECT_FALSE(ZyIntersect::intersectPair(a, far, nullptr));
}

TEST_F(ZyIntersectPairTest, OverlappingBoxesGiveTheirContacts) {
  ZyCollisionGeometry* a = box(0, 0, 0);
  ZyCollisionGeometry* b = box(0.9, 0, 0);
  EXPECT_TRUE(ZyIntersect::intersectPair(a, b, nullptr));

  Zy::ZyIntersectResult result(16);
  EXPECT_TRUE(ZyIntersect::intersectPair(a, b, &result));
  ASSERT_GE(result.getContactCount(), 4);
  for (int i = 0; i < result.getContactCount(); ++i) {
    const Zy::ZyCollisionContact c = result.getContact(i);
    double n[3];
    c.getNormal(n);
    EXPECT_NEAR(std::fabs(n[0]), 1.0, 1e-9) << i;
    EXPECT_NEAR(c.getPenetration(), 0.1, 1e-9) << i;
  }
  EXPECT_EQ(result.getQelcIntersectResult()->pair, nullptr);

  Zy::ZyCollisionPairRequest one;
  one.setContactMaxCount(1);
  EXPECT_TRUE(ZyIntersect::intersectPair(a, b, &one, &result));
  EXPECT_EQ(result.getContactCount(), 1);
}

TEST_F(ZyIntersectPairTest, BoxesWhoseBoundsOverlapButNotTheShapes) {
  // A box turned 45° about z beside the corner of the other: a diamond 1.2 (in x + y) from that
  // corner reaches 0.71 of it, while the boxes' bounds overlap by about 0.1 on x and on y.
  ZyCollisionGeometry* a = box(0, 0, 0);
  ZyCollisionGeometry* b = box(1.1, 1.1, 0);
  Zy::ZyTransform turned = at(1.1, 1.1, 0);
  turned.setRotation(Zy::ZyTransform::Quaternion(std::cos(M_PI / 8), 0.0, 0.0, std::sin(M_PI / 8)));
  b->setTransformAbsolute(turned);
  EXPECT_TRUE(ZyIntersect::intersectPair(a, b, nullptr));
  Zy::ZyIntersectResult result(16);
  EXPECT_FALSE(ZyIntersect::intersectPair(a, b, &result));
  EXPECT_EQ(result.getContactCount(), 0);
}

TEST_F(ZyIntersectPairTest, NullGeometriesAreRefused) {
  ZyTest::LogCapture log;
  EXPECT_FALSE(ZyIntersect::intersectPair(box(0, 0, 0), nullptr, nullptr));
  EXPECT_TRUE(log.contains("ZyIntersect::intersectPair: collision geometry is NULL\n", Zy::kLogDebug));
  ZyCollisionGeometry shapeless;
  EXPECT_FALSE(ZyIntersect::intersectPair(box(0, 0, 0), &shapeless, nullptr));
}

// --- distances ---

class ZyDistanceTest : public ZyTest::BridgeScene {
 protected:
  static ZyCollisionGeometry* sphere(ZyPart* part) { return geometryOf(part); }
};

TEST_F(ZyDistanceTest, UnitSpheresThreeApart) {
  ZyPart* p = add(new Zy::ZySphere(1.0), at(0, 0, 0), 1.0);
  ZyPart* q = add(new Zy::ZySphere(1.0), at(3, 0, 0), 1.0);
  struct Case {
    const char* name;
    ZyCollisionGeometry* first;
    ZyCollisionGeometry* second;
    double x1, x2, d;
  };
  // A smaller sphere 2 beyond p's surface: the pair's order must not follow the radii.
  ZyPart* small = add(new Zy::ZySphere(0.5), at(3.5, 0, 0), 1.0);
  const Case cases[] = {{"in order", sphere(p), sphere(q), 1.0, 2.0, 1.0},
                        {"swapped", sphere(q), sphere(p), 2.0, 1.0, 1.0},
                        {"small second", sphere(p), sphere(small), 1.0, 3.0, 2.0},
                        {"small first", sphere(small), sphere(p), 3.0, 1.0, 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zy::ZyDistanceResult r;
    EXPECT_NEAR(Zy::distance(c.first, c.second, &r), c.d, 1e-9);
    EXPECT_NEAR(r.distance, c.d, 1e-9);
    EXPECT_EQ(r.geometry1, c.first);
    EXPECT_EQ(r.geometry2, c.second);
    EXPECT_NEAR(r.point1[0], c.x1, 1e-9);
    EXPECT_NEAR(r.point2[0], c.x2, 1e-9);
    EXPECT_NEAR(r.point1[1], 0.0, 1e-9);
    EXPECT_NEAR(r.point2[2], 0.0, 1e-9);

    Zy::ZyDistanceResult a;
    const Zy::ZyDistanceRequest request;
    EXPECT_NEAR(Zy::approximateDistance(c.first, c.second, &request, &a), c.d, 1e-9);
    EXPECT_NEAR(a.point1[0], c.x1, 1e-9);
    EXPECT_NEAR(a.point2[0], c.x2, 1e-9);
  }
}

// A box and a sphere of one part, in either argument order: the collision layer orders the
// pair by shape type, the result must follow the arguments.
TEST_F(ZyDistanceTest, GeometriesOfOnePartKeepArgumentOrder) {
  ZyPart* p = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0, 0, 0), 1.0);
  auto* ball = new ZyCollisionGeometry(new Zy::ZySphere(0.5));
  ball->setTransformRelative(at(3, 0, 0));
  ASSERT_TRUE(p->addCollisionGeometry(ball));
  ZyCollisionGeometry* cube = geometryOf(p);
  for (bool boxFirst : {true, false}) {
    SCOPED_TRACE(boxFirst ? "box first" : "sphere first");
    ZyCollisionGeometry* first = boxFirst ? cube : ball;
    ZyCollisionGeometry* second = boxFirst ? ball : cube;
    Zy::ZyDistanceResult r;
    EXPECT_NEAR(Zy::distance(first, second, &r), 2.0, 1e-6);
    EXPECT_EQ(r.geometry1, first);
    EXPECT_EQ(r.geometry2, second);
    EXPECT_NEAR(r.point1[0], boxFirst ? 0.5 : 2.5, 1e-6);
    EXPECT_NEAR(r.point2[0], boxFirst ? 2.5 : 0.5, 1e-6);
  }
}

TEST_F(ZyDistanceTest, PartsGiveTheirNearestGeometries) {
  ZyPart* p = add(new Zy::ZySphere(1.0), at(0, 0, 0), 1.0);
  ZyPart* q = add(new Zy::ZySphere(1.0), at(5, 0, 0), 1.0);
  // q also carries a small sphere 2 from its centre toward p: 1.5 from p's surface.
  auto* near = new ZyCollisionGeometry(new Zy::ZySphere(0.5));
  near->setTransformRelative(at(-2, 0, 0));
  ASSERT_TRUE(q->addCollisionGeometry(near));
  for (bool approximate : {false, true}) {
    SCOPED_TRACE(approximate ? "approximate" : "exact");
    Zy::ZyDistanceResult r;
    const Zy::ZyDistanceRequest request;
    const double d = approximate ? Zy::approximateDistance(p, q, &request, &r) : Zy::distance(p, q, &r);
    EXPECT_NEAR(d, 1.5, 1e-9);
    EXPECT_EQ(r.geometry1, sphere(p));
    EXPECT_EQ(r.geometry2, near);
    EXPECT_NEAR(r.point1[0], 1.0, 1e-9);
    EXPECT_NEAR(r.point2[0], 2.5, 1e-9);
  }
  // Swapped parts: q's geometry first.
  Zy::ZyDistanceResult r;
  EXPECT_NEAR(Zy::distance(q, p, &r), 1.5, 1e-9);
  EXPECT_EQ(r.geometry1, near);
  EXPECT_NEAR(r.point1[0], 2.5, 1e-9);

  ZyPart bare;
  EXPECT_EQ(Zy::distance(p, &bare, &r), DBL_MAX);
  EXPECT_EQ(r.distance, DBL_MAX);
}

TEST_F(ZyDistanceTest, NoDistanceFunctionGivesDblMax) {
  ZyPart* ground = add(new Zy::ZyPlane(), at(0, 0, 0), 0.0);
  ZyPart* ball = add(new Zy::ZySphere(1.0), at(0, 0, 3), 1.0);
  Zy::ZyDistanceResult r;
  r.distance = 7.0;
  EXPECT_EQ(Zy::distance(geometryOf(ground), geometryOf(ball), &r), DBL_MAX);
  EXPECT_EQ(r.distance, DBL_MAX);
  const Zy::ZyDistanceRequest request;
  EXPECT_EQ(Zy::approximateDistance(geometryOf(ground), geometryOf(ball), &request, &r), DBL_MAX);

  ZyTest::LogCapture log;
  EXPECT_EQ(Zy::distance(geometryOf(ground), nullptr, &r), DBL_MAX);
  EXPECT_EQ(Zy::distance(geometryOf(ground), geometryOf(ball), nullptr), DBL_MAX);
  EXPECT_EQ(Zy::approximateDistance(geometryOf(ground), geometryOf(ball), nullptr, &r), DBL_MAX);
  EXPECT_EQ(Zy::distance(static_cast<const ZyPart*>(nullptr), ball, &r), DBL_MAX);
  EXPECT_EQ(log.size(), 4u);
}

// --- point distances ---

TEST_F(ZyDistanceTest, PointAboveABoxAndAboveFlatGround) {
  ZyPart* cube = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0, 0, 0), 0.0);
  ZyPart* ground = add(new Zy::ZyHeightField(10, 10, 1.0, 1.0, 0.0), at(20, 0, 0), 0.0);
  const double corners[][3] = {{-0.5, -0.5, -0.5}, {0.5, -0.5, -0.5}, {0.5, 0.5, -0.5}, {-0.5, 0.5, -0.5},
                               {-0.5, -0.5, 0.5},  {0.5, -0.5, 0.5},  {0.5, 0.5, 0.5},  {-0.5, 0.5, 0.5}};
  ZyPart* hull = add(new Zy::ZyConvexMesh(corners, 8, 0.0), at(-20, 0, 0), 0.0);
  // The same cube as a closed triangle mesh, outward winding.
  auto* cubeMesh = new Zy::ZyTriangleMeshBVTree(12);
  const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                            {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  for (const auto& f : faces) cubeMesh->addTriangleByVertexCopy(corners[f[0]], corners[f[1]], corners[f[2]]);
  ZyPart* mesh = add(cubeMesh, at(40, 0, 0), 0.0);
  struct Case {
    const char* name;
    ZyCollisionGeometry* cg;
    Vector3 point;
    double distance;
    Vector3 closest;
  };
  const Case cases[] = {
      {"above the box", geometryOf(cube), {0, 0, 2}, 1.5, {0, 0, 0.5}},
      {"inside the box", geometryOf(cube), {0, 0, 0.25}, -0.25, {0, 0, 0.5}},
      {"above flat ground", geometryOf(ground), {20.2, 0.3, 2}, 2.0, {20.2, 0.3, 0}},
      {"below flat ground", geometryOf(ground), {20.2, 0.3, -0.5}, -0.5, {20.2, 0.3, 0}},
      {"above a hull", geometryOf(hull), {-20, 0, 2}, 1.5, {-20, 0, 0.5}},
      {"above a mesh", geometryOf(mesh), {40, 0.1, 2}, 1.5, {40, 0.1, 0.5}},
      {"inside a mesh", geometryOf(mesh), {40, 0.1, 0.25}, -0.25, {40, 0.1, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vector3 closest(9, 9, 9);
    EXPECT_NEAR(Zy::distancePointSurface(c.cg, c.point, &closest), c.distance, 1e-6);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(closest[k], c.closest[k], 1e-6) << k;
    EXPECT_NEAR(Zy::distancePointSurface(c.cg, c.point), c.distance, 1e-6);
  }
}

// The terrain takes the mesh-like way (a tiny sphere's distance, signed by the nearest triangle);
// the collision layer gives no distance against a triangle list, so the answer is DBL_MAX on
// either side and the closest point is left as it was.
TEST_F(ZyDistanceTest, PointDistanceOfAUVGridTerrainIsNoneFromTheCollisionLayer) {
  auto* terrain = new Zy::ZyTriangleMeshUVGrid();
  ZyTest::fillGrid(*terrain, 4, 4, 1.0, -2.0, -2.0);
  ASSERT_TRUE(terrain->createTerrain(0, 1, 2, 2, 0, 5, 20, 0.0, nullptr));
  ZyCollisionGeometry cg(terrain);
  for (const double z : {1.5, -0.5}) {
    SCOPED_TRACE(z);
    Vector3 closest(9, 9, 9);
    EXPECT_EQ(Zy::distancePointSurface(&cg, Vector3(0.2, 0.3, z), &closest), DBL_MAX);
    EXPECT_EQ(closest, Vector3(9, 9, 9));
  }
}

TEST_F(ZyDistanceTest, PointDistanceRefusals) {
  ZyTest::LogCapture log;
  ZyCollisionGeometry shapeless;
  shapeless.setName("nothing");
  EXPECT_EQ(Zy::distancePointSurface(&shapeless, Vector3(0, 0, 2)), 0.0);
  EXPECT_TRUE(
      log.contains("Zy::distancePointSurface: cg with name 'nothing' does not have a geometry.\n", Zy::kLogDebug));
  EXPECT_EQ(Zy::distancePointSurface(nullptr, Vector3(0, 0, 2)), DBL_MAX);
  ZyCollisionGeometry ball(new Zy::ZySphere(1.0));
  EXPECT_EQ(Zy::distancePointSurface(&ball, Vector3(0, NAN, 2)), DBL_MAX);
  // A plane has no point distance.
  ZyCollisionGeometry plane(new Zy::ZyPlane());
  EXPECT_EQ(Zy::distancePointSurface(&plane, Vector3(0, 0, 2)), DBL_MAX);
}

}  // namespace
