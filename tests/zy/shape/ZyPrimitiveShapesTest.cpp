// The primitive shapes: their class and geometry type ids, text dumps and volumes; the generic
// resize and the dimension setters, which all clear the cached mass properties; copies; the
// faces and skins of the holes; the cylinder's contact settings; and the refusal of sizes that
// mean nothing.
#include <Zy/ZyArray>
#include <Zy/ZyBox>
#include <Zy/ZyBoxHole>
#include <Zy/ZyCapsule>
#include <Zy/ZyCylinder>
#include <Zy/ZyCylinderHole>
#include <Zy/ZyPlane>
#include <Zy/ZySmartPtr>
#include <Zy/ZySphere>
#include <Zy/ZySphereHole>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "QelcPrimitives.h"
#include "support/LogCapture.h"
#include "support/RefusalTable.h"

namespace {

using Zy::ZyGeometry;
using Zy::ZySmartPtr;
using ZyTest::LogCapture;
using Vector3 = ZyGeometry::Vector3;

// Runs the shape's stream operator into a string, so a test can compare the whole dump at once.
// After a refused or ignored call, the same comparison shows that the printed sizes did not move.
std::string text(const ZyGeometry& g) {
  std::ostringstream s;
  s << g;
  return s.str();
}

// One row of the table below, with what a new shape must report before and after a generic resize.
// The function make hands out a raw pointer from new, so the caller has to take ownership, which
// the tests do by storing it in a ZySmartPtr at once.
struct Shape {
  const char* name;
  std::function<ZyGeometry*()> make;
  int classType;
  // The type number held in the shape's Qelc record, separate from the class type above. In this
  // table the holes have 13, 14 and 15 and the solids and the plane stay at 6 or below, which lets
  // a test derive the expected isHole() from it.
  int typeId;
  // The full expected text, compared character by character, so spacing counts as well. The sphere
  // and cylinder holes print just the hole flag, hence their dumps say nothing about a changed
  // radius or height.
  const char* dump;
  double volume;
  // The generic resize and the volume it leads to.
  Vector3 resize;
  // Components a shape does not read are filled with 9, so that using one by mistake would change
  // the result. The sphere resized by (2, 9, 9) must give 4/3 π 2³ = 32/3 π, from the first
  // component alone.
  double resizedVolume;
};

// The table is built on the first call and shared by the tests as a constant. It stores factories
// instead of shapes, so a test that resizes or fits its shape cannot disturb the next one.
const std::vector<Shape>& shapes() {
  static const std::vector<Shape> table = {
      {"ZyBox", [] { return new Zy::ZyBox(1, 2, 3); }, 299, 2, "is Hole=0 dX=1 dY=2dZ=3", 6.0, {4, 5, 6}, 120.0},
      {"ZyBoxHole", [] { return new Zy::ZyBoxHole(1, 2, 3); }, 415, 14, "is Hole=1 dX=1 dY=2dZ=3", 6.0, {4, 5, 6},
       120.0},
      {"ZySphere", [] { return new Zy::ZySphere(1); }, 305, 1, "is Hole=0 radius=1", 4.0 / 3.0 * M_PI, {2, 9, 9},
       32.0 / 3.0 * M_PI},
      {"ZySphereHole", [] { return new Zy::ZySphereHole(1); }, 413, 13, "is Hole=1", 4.0 / 3.0 * M_PI, {2, 9, 9},
       32.0 / 3.0 * M_PI},
      // π r² l + 4/3 π r³.
      {"ZyCapsule", [] { return new Zy::ZyCapsule(0.5, 2); }, 300, 6, "is Hole=0 radius=0.5 length=2",
       2.0 / 3.0 * M_PI, {1, 2, 9}, 2.0 * M_PI + 4.0 / 3.0 * M_PI},
      {"ZyCylinder", [] { return new Zy::ZyCylinder(1, 2); }, 302, 3, "is Hole=0 radius=1 height=2", 2.0 * M_PI,
       {2, 3, 9}, 12.0 * M_PI},
      {"ZyCylinderHole", [] { return new Zy::ZyCylinderHole(1, 2); }, 414, 15, "is Hole=1", 2.0 * M_PI, {2, 3, 9},
       12.0 * M_PI},
      // The half-space has no dimensions; its record reports a volume of 1.
      {"ZyPlane", [] { return new Zy::ZyPlane(); }, 304, 0, "is Hole=0", 1.0, {2, 3, 4}, 1.0},
  };
  return table;
}

TEST(ZyPrimitiveShapesTest, IdsTextAndVolumeOfEachShape) {
  for (const Shape& s : shapes()) {
    SCOPED_TRACE(s.name);
    ZySmartPtr<ZyGeometry> g = s.make();
    // An assertion that stops the test, because the record is dereferenced further down to read
    // typeId.
    ASSERT_NE(g->getQelcGeometry(), nullptr);
    EXPECT_STREQ(g->getClassName(), s.name);
    EXPECT_EQ(g->getExactClassType(), s.classType);
    EXPECT_TRUE(g->isOfExactClassType(s.classType));
    // The two checks differ on purpose: the exact test must reject the id of the base class, while
    // isOfClassType below must accept 266, which is that same id.
    EXPECT_FALSE(g->isOfExactClassType(ZyGeometry::getStaticClassType()));
    EXPECT_TRUE(g->isOfClassType(266));
    EXPECT_EQ(g->getQelcGeometry()->typeId, s.typeId);
    // For example, the capsule with 6 must answer false and the sphere hole with 13 must answer
    // true.
    EXPECT_EQ(g->isHole(), s.typeId >= 13);
    EXPECT_EQ(ZyGeometry::getDefaultRequestID(g), 0);
    EXPECT_EQ(text(*g), s.dump);
    EXPECT_NEAR(g->getVolume(), s.volume, 1e-12);
    EXPECT_EQ(g->getCOM()[0], 0.0);
    EXPECT_EQ(g->getCOM()[2], 0.0);
  }
  // Each id list is the shape's id followed by the geometry's (266, then the base's).
  const std::vector<int>& box = Zy::ZyBox::getIDVector();
  // Guards the lines below: box[0] needs one element, and begin() + 1 would be undefined on an
  // empty vector.
  ASSERT_GE(box.size(), 2u);
  EXPECT_EQ(box[0], 299);
  // The whole tail is compared, so the geometry's ids must follow in the same order with nothing
  // inserted between.
  EXPECT_EQ(std::vector<int>(box.begin() + 1, box.end()), ZyGeometry::getIDVector());
  EXPECT_EQ(ZyGeometry::getIDVector()[0], 266);
  EXPECT_EQ(Zy::ZyCylinderHole::getStaticClassType(), 414);
}

// Through ZyGeometry's resize, each shape reads the vector its own way; the volume that follows
// is computed anew, holes included.
TEST(ZyPrimitiveShapesTest, GenericResizeRecomputesTheVolume) {
  for (const Shape& s : shapes()) {
    SCOPED_TRACE(s.name);
    ZySmartPtr<ZyGeometry> g = s.make();
    // This read has to come before the resize. Without it the volume would be computed for the
    // first time after the change, and a resize that forgot to clear the cache would still pass.
    ASSERT_NEAR(g->getVolume(), s.volume, 1e-12);  // fills the cache
    // Called through the base type, so the shape's own override decides which components count.
    // The plane ignores the vector and must still report 1 afterwards.
    g->setDimensions(s.resize);
    EXPECT_NEAR(g->getVolume(), s.resizedVolume, 1e-12);
  }
}

// Every dimension setter of a hole drops the cached volume, as those of the solids do.
TEST(ZyPrimitiveShapesTest, HoleSettersClearTheMassCache) {
  // The change function receives the base type and casts down to the concrete shape. The
  // static_cast is not checked at run time, so make and change in one row must name the same
  // class.
  struct Case {
    const char* name;
    std::function<ZyGeometry*()> make;
    double before;
    std::function<void(ZyGeometry&)> change;
    double after;
  } cases[] = {
      {"box hole dimensions", [] { return new Zy::ZyBoxHole(1, 1, 1); }, 1.0,
       [](ZyGeometry& g) { static_cast<Zy::ZyBoxHole&>(g).setDimensions(1, 2, 3); }, 6.0},
      {"sphere hole radius", [] { return new Zy::ZySphereHole(1); }, 4.0 / 3.0 * M_PI,
       [](ZyGeometry& g) { static_cast<Zy::ZySphereHole&>(g).setRadius(2); }, 32.0 / 3.0 * M_PI},
      {"cylinder hole radius", [] { return new Zy::ZyCylinderHole(1, 2); }, 2.0 * M_PI,
       [](ZyGeometry& g) { static_cast<Zy::ZyCylinderHole&>(g).setRadius(2); }, 8.0 * M_PI},
      {"cylinder hole height", [] { return new Zy::ZyCylinderHole(1, 2); }, 2.0 * M_PI,
       [](ZyGeometry& g) { static_cast<Zy::ZyCylinderHole&>(g).setHeight(4); }, 4.0 * M_PI},
      {"sphere radius", [] { return new Zy::ZySphere(1); }, 4.0 / 3.0 * M_PI,
       [](ZyGeometry& g) { static_cast<Zy::ZySphere&>(g).setRadius(2); }, 32.0 / 3.0 * M_PI},
      {"capsule length", [] { return new Zy::ZyCapsule(1, 0); }, 4.0 / 3.0 * M_PI,
       [](ZyGeometry& g) { static_cast<Zy::ZyCapsule&>(g).setLength(3); }, 3.0 * M_PI + 4.0 / 3.0 * M_PI},
      {"cylinder height", [] { return new Zy::ZyCylinder(1, 2); }, 2.0 * M_PI,
       [](ZyGeometry& g) { static_cast<Zy::ZyCylinder&>(g).setHeight(1); }, M_PI},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZySmartPtr<ZyGeometry> g = c.make();
    // Fills the cache, so that the second read can tell a cleared cache from a stale one. For the
    // cylinder hole of radius 1 and height 2, doubling the radius must move 2π to 8π, while
    // doubling the height moves it to 4π.
    EXPECT_NEAR(g->getVolume(), c.before, 1e-12);
    c.change(*g);
    EXPECT_NEAR(g->getVolume(), c.after, 1e-12);
  }
}

TEST(ZyPrimitiveShapesTest, DimensionsReadBackAsGiven) {
  Zy::ZyBox box(1, 2, 3);
  double d[3];
  box.getDimensions(d);
  EXPECT_EQ(Vector3(d), Vector3(1, 2, 3));
  box.setDimensions(Vector3(4, 5, 6));
  box.getDimensions(d);
  EXPECT_EQ(Vector3(d), Vector3(4, 5, 6));
  EXPECT_EQ(box.getVolume(), 120.0);

  // Halves, quarters and whole numbers are exact in binary, which is why the values read back can
  // be compared without a tolerance.
  const double dims[3] = {0.5, 0.25, 2};
  Zy::ZyBoxHole hole(dims);
  hole.getDimensions(d);
  EXPECT_EQ(Vector3(d), Vector3(0.5, 0.25, 2));

  Zy::ZyCapsule capsule(0.5, 2);
  EXPECT_EQ(capsule.getRadius(), 0.5);
  EXPECT_EQ(capsule.getLength(), 2.0);
  // The capsule's sizes clamp: a negative length is a sphere, a negative radius a segment.
  capsule.setLength(-1);
  // The capsule differs here from the other shapes, which refuse a negative size and keep the old
  // one: -1 is accepted and stored as 0. A caller therefore cannot take the absence of a message
  // as proof that the value was stored as given.
  EXPECT_EQ(capsule.getLength(), 0.0);
  capsule.setRadius(-3);
  EXPECT_EQ(capsule.getRadius(), 0.0);

  Zy::ZyCylinder cylinder(1, 2);
  // The cylinder reads radius and height from the first two components; the 0 in the third is
  // ignored and does not flatten it.
  cylinder.setDimensions(Vector3(3, 4, 0));
  EXPECT_EQ(cylinder.getRadius(), 3.0);
  EXPECT_EQ(cylinder.getHeight(), 4.0);
  Zy::ZyCylinderHole cylinderHole(1, 2);
  cylinderHole.setDimensions(Vector3(5, 6, 0));
  EXPECT_EQ(cylinderHole.getRadius(), 5.0);
  EXPECT_EQ(cylinderHole.getHeight(), 6.0);
  Zy::ZySphereHole sphereHole(1);
  sphereHole.setDimensions(Vector3(7, 0, 0));
  EXPECT_EQ(sphereHole.getRadius(), 7.0);
}

// Copies carry the dimensions and nothing else: the holes' faces and skin and the cylinder's
// edge settings are those of a new shape. The plane has nothing to copy and gives itself.
TEST(ZyPrimitiveShapesTest, ClonesCopyDimensionsOnly) {
  for (const Shape& s : shapes()) {
    SCOPED_TRACE(s.name);
    ZySmartPtr<ZyGeometry> g = s.make();
    ZySmartPtr<ZyGeometry> copy = g->clone();
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_EQ(copy->getExactClassType(), s.classType);
    EXPECT_EQ(text(*copy), s.dump);
    // Compares two truth values, so it checks both directions: the plane (304) must return the
    // very same object, and the other shapes must return a different one.
    EXPECT_EQ(copy.get() == g.get(), s.classType == 304);
  }

  Zy::ZyCylinder cylinder(1, 2);
  EXPECT_EQ(cylinder.getMaxEdgeCosForEdgeContact(), 0.996999979019165);
  EXPECT_TRUE(cylinder.getCullContactAtFlatEdge());
  cylinder.setMaxEdgeCosForEdgeContact(0.5);
  cylinder.setCullContactAtFlatEdge(false);
  // Confirms that the setters took effect before cloning. Otherwise a copy with the default
  // settings would prove nothing, since the source might have kept them too.
  EXPECT_EQ(cylinder.getMaxEdgeCosForEdgeContact(), 0.5);
  EXPECT_FALSE(cylinder.getCullContactAtFlatEdge());
  ZySmartPtr<ZyGeometry> cylinderCopy = cylinder.clone();
  // The cast is valid because a clone has the exact class type of its source, as the loop above
  // checks for the cylinder among the others.
  auto* c = static_cast<Zy::ZyCylinder*>(cylinderCopy.get());
  EXPECT_EQ(c->getMaxEdgeCosForEdgeContact(), 0.996999979019165);
  EXPECT_TRUE(c->getCullContactAtFlatEdge());

  Zy::ZyBoxHole hole(1, 2, 3);
  hole.setFaceRemoved(1, true, true);
  hole.setSkinThickness(0.25);
  ZySmartPtr<ZyGeometry> holeCopy = hole.clone();
  auto* h = static_cast<Zy::ZyBoxHole*>(holeCopy.get());
  // Both flags start true, the opposite of the expected answer, so a getter that wrote nothing
  // would be noticed.
  bool p = true, n = true;
  h->getFaceRemoved(1, p, n);
  EXPECT_FALSE(p);
  EXPECT_FALSE(n);
  EXPECT_EQ(h->getSkinThickness(), 1e-5);
}

// A new hole has a skin of 1e-5 and all its faces.
TEST(ZyPrimitiveShapesTest, NewHolesAreClosedWithAThinSkin) {
  Zy::ZyBoxHole box(1, 1, 1);
  Zy::ZySphereHole sphere(1);
  Zy::ZyCylinderHole cylinder(1, 1);
  EXPECT_EQ(box.getSkinThickness(), 1e-5);
  EXPECT_EQ(sphere.getSkinThickness(), 1e-5);
  EXPECT_EQ(cylinder.getSkinThickness(), 1e-5);
  for (int axis = 0; axis < 3; ++axis) {
    // Set to true again for each axis, so that an answer left over from the previous axis cannot
    // pass for a fresh one.
    bool p = true, n = true;
    box.getFaceRemoved(axis, p, n);
    EXPECT_FALSE(p || n);
  }
  bool first = true, second = true;
  cylinder.getFaceRemoved(first, second);
  EXPECT_FALSE(first || second);
  sphere.setSkinThickness(0.5);
  EXPECT_EQ(sphere.getSkinThickness(), 0.5);
}

// Removing the positive face of an axis restores the faces of the other axes; clearing one axis
// leaves the others.
TEST(ZyPrimitiveShapesTest, BoxHoleFaces) {
  // The arguments of one setFaceRemoved call. A case is a sequence of them, because the outcome
  // depends on what earlier calls left in the mask.
  struct Call {
    int axis;
    bool positive, negative;
  };
  struct Case {
    const char* name;
    std::vector<Call> calls;
    // The removedFaces bits expected after the last call: bit axis stands for the positive face
    // and bit axis + 3 for the negative one. Both z faces give bits 2 and 5, which is 4 + 32 = 36.
    uint32_t mask;
  } cases[] = {
      {"+x, then y cleared", {{0, true, false}, {1, false, false}}, 1u},
      {"+x, then both z", {{0, true, false}, {2, true, true}}, (1u << 2) | (1u << 5)},
      {"-y alone", {{1, false, true}}, 1u << 4},
      {"+x, then -z resets +x", {{0, true, false}, {2, false, true}}, 1u << 5},
      {"both x, then x cleared", {{0, true, true}, {0, false, false}}, 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zy::ZyBoxHole hole(1, 1, 1);
    // In these cases a call that removes at least one face starts from an empty mask, while a call
    // with both flags false clears just its own axis. So +x followed by -z ends at bit 5 alone,
    // but +x followed by clearing y keeps bit 0. Faces on different axes therefore do not add up
    // over several calls.
    for (const Call& k : c.calls) hole.setFaceRemoved(k.axis, k.positive, k.negative);
    // Reads the bits straight from the record, so a setter and a getter that shared the same wrong
    // layout could not cancel each other out. The cast relies on the record of a box hole being a
    // QelcBoxHole.
    EXPECT_EQ(reinterpret_cast<const QelcBoxHole*>(hole.getQelcGeometry())->removedFaces, c.mask);
    for (int axis = 0; axis < 3; ++axis) {
      bool p = false, n = false;
      hole.getFaceRemoved(axis, p, n);
      // The shift binds tighter than the &, but != binds tighter still than &, so the parentheses
      // are needed. With mask 36 and axis 2, 36 >> 2 = 9 has its low bit set, and so has 36 >> 5 =
      // 1 for the negative face.
      EXPECT_EQ(p, (c.mask >> axis & 1u) != 0);
      EXPECT_EQ(n, (c.mask >> (axis + 3) & 1u) != 0);
    }
  }
}

// Unlike the box hole, there is no axis to choose: a call states both ends and replaces both bits.
// Removing the first and then the second leaves 2, not 3; removing both takes one call with two
// true flags.
TEST(ZyPrimitiveShapesTest, CylinderHoleFacesSetTheWholeMask) {
  Zy::ZyCylinderHole hole(1, 2);
  // A function and not a stored value, so that it reads the record anew after each setter call.
  const auto mask = [&] { return reinterpret_cast<const QelcCylinderHole*>(hole.getQelcGeometry())->removedFaces; };
  hole.setFaceRemoved(true, false);
  EXPECT_EQ(mask(), 1u);
  hole.setFaceRemoved(false, true);
  EXPECT_EQ(mask(), 2u);
  // Each variable starts as the opposite of what the getter must write.
  bool first = true, second = false;
  hole.getFaceRemoved(first, second);
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
  hole.setFaceRemoved(true, true);
  EXPECT_EQ(mask(), 3u);
}

// The bounds of a box of (1, 2, 3) moved to (1, 0, 0); the plane's bounds through the same calls.
TEST(ZyPrimitiveShapesTest, BoundsUnderATransform) {
  // Vectors are rows here: the first three rows are the axes and the last row holds the
  // translation. The box reaches 0.5, 1 and 1.5 from its centre, so the shift of 1 along x gives
  // 0.5 to 1.5 there and leaves y and z symmetric.
  const double t[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}};
  Zy::ZyBox box(1, 2, 3);
  double min[3], max[3];
  box.getBoundingBox(t, min, max);
  EXPECT_EQ(Vector3(min), Vector3(0.5, -1, -1.5));
  EXPECT_EQ(Vector3(max), Vector3(1.5, 1, 1.5));
  // The half diagonal: 0.25 + 1 + 2.25 = 3.5 under the root. It takes no transform, as moving or
  // turning the box does not change it.
  EXPECT_DOUBLE_EQ(box.getBoundingSphereRadius(), std::sqrt(3.5));
  // A unit vector along the positive diagonal. Its components are all positive, so the farthest
  // point is the corner with the largest x, y and z, the same as the maximum of the bounds.
  const double d[3] = {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)};
  double point[3];
  box.getExtremePoint(t, d, point);
  EXPECT_EQ(Vector3(point), Vector3(1.5, 1, 1.5));

  Zy::ZyPlane plane;
  // The transform moves the plane along x, within itself, so the bounds stay those of the
  // half-space below z = 0. Unbounded sides are reported as DBL_MAX, a finite number, and not as
  // infinity; code that adds to these bounds has to allow for overflow.
  plane.getBoundingBox(t, min, max);
  EXPECT_EQ(max[2], 0.0);  // the solid ends at the plane, below the normal
  EXPECT_EQ(min[2], -DBL_MAX);
  EXPECT_EQ(max[0], DBL_MAX);
  EXPECT_EQ(plane.getBoundingSphereRadius(), DBL_MAX);
  // Tilted by 90° about x: the normal is world -y.
  const double tilted[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 2, 0, 1}};
  double normal[3];
  plane.getNormal(tilted, normal);
  EXPECT_EQ(Vector3(normal), Vector3(0, -1, 0));
  const double above[3] = {5, -1, 7};
  double distance = 0.0;
  plane.getDistanceToPoint(tilted, above, distance);
  // The point minus the plane's position (0, 2, 0) is (5, -3, 7); its dot product with the normal
  // (0, -1, 0) is 3. The sign is positive on the side the normal points to, even though the
  // point's world y is lower.
  EXPECT_EQ(distance, 3.0);
}

// The plane through points: its frame has the centroid as position and the normal as z axis,
// orthonormal. Four corners of a unit square at z = 1, and a tilted set on x + y + z = 3 whose
// centroid is (1.2, 1, 0.8).
TEST(ZyPrimitiveShapesTest, LeastSquaresPlaneOfPoints) {
  struct Case {
    const char* name;
    std::vector<Vector3> points;
    Vector3 centroid, normal;
  } cases[] = {
      {"unit square at z = 1", {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, {0.5, 0.5, 1}, {0, 0, 1}},
      {"tilted", {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {1, 1, 1}, {2, 1, 0}}, {1.2, 1, 0.8},
       Vector3(1, 1, 1) * (1 / std::sqrt(3.0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zy::ZyTransform fit;
    Zy::ZyPlane::computeLeastSquaresPlane(c.points.data(), c.points.size(), &fit);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(fit.getTranslation()[k], c.centroid[k], 1e-12) << k;
    // The absolute value is taken because a normal and its opposite describe the same plane, and
    // the fit may return either one.
    EXPECT_NEAR(std::fabs(fit.getAxis(2).dot(c.normal)), 1.0, 1e-9);
    EXPECT_TRUE(fit.isValid(1e-12));
    // Every point lies on the plane's own z = 0.
    for (const Vector3& p : c.points) EXPECT_NEAR((p - fit.getTranslation()).dot(fit.getAxis(2)), 0.0, 1e-9);

    Zy::ZyArray<Vector3> array;
    for (const Vector3& p : c.points) array.push_back(p);
    Zy::ZyTransform fromArray;
    Zy::ZyPlane::computeLeastSquaresPlane(array, &fromArray);
    // Both overloads get the same points in the same order, so the sixteen entries must match
    // exactly, without a tolerance.
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) EXPECT_EQ(fromArray(r, k), fit(r, k));
  }
}

// No points, null pointers and points without meaning leave the transform as it was, as does a
// spread of 1e100: the eigen-solver's stop test is absolute (off-diagonal terms below 0.001),
// which the rounding of covariances near 1e200 never meets.
TEST(ZyPrimitiveShapesTest, LeastSquaresPlaneWithoutAnswerKeepsTheTransform) {
  // A set that has an answer, used in the cases where the count or a pointer is wrong, so that the
  // points themselves cannot be the cause of the refusal.
  const std::vector<Vector3> square = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  const std::vector<Vector3> withNaN = {{0, 0, 1}, {1, NAN, 1}, {0, 1, 1}};
  // The tilted set of the previous test scaled up. Its coordinates are finite and its plane is
  // well defined, so it passes the checks on the input and fails later, inside the analysis.
  std::vector<Vector3> huge;
  for (const Vector3& p : {Vector3(3, 0, 0), Vector3(0, 3, 0), Vector3(0, 0, 3), Vector3(1, 1, 1), Vector3(2, 1, 0)})
    huge.push_back(p * 1e100);
  Zy::ZyTransform fit;
  // A start other than the identity, so that a failed fit which reset the transform would show up
  // as clearly as one that wrote half a result.
  fit.setTranslation(7, 8, 9);
  const Zy::ZyTransform before = fit;
  struct Case {
    const char* name;
    std::function<void()> call;
    // The complete log expected, in order. A failed analysis gives two messages, one from the
    // analysis and one from the fit that gave up because of it; refused input gives one.
    std::vector<std::string> messages;
  } cases[] = {
      {"no point", [&] { Zy::ZyPlane::computeLeastSquaresPlane(square.data(), 0, &fit); },
       {"ZyPlane::computeSmallestEnclosing: insufficient number of points (0) specified.\n"}},
      {"empty array", [&] { Zy::ZyPlane::computeLeastSquaresPlane(Zy::ZyArray<Vector3>(), &fit); },
       {"ZyPlane::computeSmallestEnclosing: insufficient number of points (0) specified.\n"}},
      {"null points", [&] { Zy::ZyPlane::computeLeastSquaresPlane(nullptr, 4, &fit); },
       {"ZyPlane::computeLeastSquaresPlane: points and transform must not be null.\n"}},
      {"null transform", [&] { Zy::ZyPlane::computeLeastSquaresPlane(square.data(), 4, nullptr); },
       {"ZyPlane::computeLeastSquaresPlane: points and transform must not be null.\n"}},
      {"a point not finite", [&] { Zy::ZyPlane::computeLeastSquaresPlane(withNaN.data(), 3, &fit); },
       {"ZyPlane::computeLeastSquaresPlane: point 1 is not finite.\n"}},
      {"spread of 1e100", [&] { Zy::ZyPlane::computeLeastSquaresPlane(huge.data(), huge.size(), &fit); },
       {"ZyPlane::computeLeastSquaresPlane: error performing principal component analysis.\n",
        "ZyPlane::computeSmallestEnclosing: internal error computing least squares plane.\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Created inside the loop and before the call, so the count covers this case alone.
    LogCapture log;
    c.call();
    // Stops here if the counts differ, since the loop below indexes the log entries by the
    // position of the expected messages.
    ASSERT_EQ(log.size(), c.messages.size());
    for (size_t i = 0; i < c.messages.size(); ++i) {
      EXPECT_EQ(log.entries()[i].text, c.messages[i]);
      EXPECT_EQ(log.entries()[i].level, Zy::kLogDebug);
    }
    // All the cases share the one transform, so it is compared after each call; the trace then
    // names the case that first changed it.
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) EXPECT_EQ(fit(r, k), before(r, k));
  }
}

// Null arrays for the dimensions, in or out, are refused with one debug message: a constructor
// then leaves the shape without record, a getter does nothing.
TEST(ZyPrimitiveShapesTest, NullDimensionArraysAreRefused) {
  Zy::ZyBox box(1, 2, 3);
  Zy::ZyBoxHole hole(1, 2, 3);
  struct Case {
    const char* message;
    // The getter cases return null because they make nothing. In the constructor cases the cast
    // gives nullptr the type const double*, which selects the constructor that takes an array.
    std::function<ZyGeometry*()> call;  // the shape it made, if any
  } cases[] = {
      {"ZyBox::ZyBox: dims must not be null.\n", [] { return new Zy::ZyBox(static_cast<const double*>(nullptr)); }},
      {"ZyBoxHole::ZyBoxHole: dims must not be null.\n",
       [] { return new Zy::ZyBoxHole(static_cast<const double*>(nullptr)); }},
      {"ZyBox::getDimensions: dims must not be null.\n", [&]() -> ZyGeometry* {
         box.getDimensions(nullptr);
         return nullptr;
       }},
      {"ZyBoxHole::getDimensions: dims must not be null.\n", [&]() -> ZyGeometry* {
         hole.getDimensions(nullptr);
         return nullptr;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    LogCapture log;
    ZySmartPtr<ZyGeometry> made = c.call();
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    // A refused constructor still yields an object, since new returns one unless the constructor
    // throws. The missing record is what tells a caller that it is unusable.
    if (made) {
      EXPECT_EQ(made->getQelcGeometry(), nullptr);
    }
  }
  // The two shapes used by the getter cases must come out of the loop as they went in.
  EXPECT_EQ(text(box), "is Hole=0 dX=1 dY=2dZ=3");
  EXPECT_EQ(text(hole), "is Hole=1 dX=1 dY=2dZ=3");
}

// Holes are not fitted and say nothing; the plane and the shapes without a fit log that they
// cannot. (The solid primitives fit: ZyPrimitiveFitTest.)
TEST(ZyPrimitiveShapesTest, SmallestEnclosingOfHolesDoesNothing) {
  const Vector3 points[2] = {{0, 0, 0}, {1, 1, 1}};
  for (const Shape& s : shapes()) {
    SCOPED_TRACE(s.name);
    ZySmartPtr<ZyGeometry> g = s.make();
    Zy::ZyTransform t;
    LogCapture log;
    g->computeSmallestEnclosing(points, 2, &t, ZyGeometry::kLockedAxesNone, false);
    // Box, sphere, cylinder and capsule are resized by the fit, so their dump is not compared with
    // the one in the table.
    const bool fits = s.classType == 299 || s.classType == 305 || s.classType == 302 || s.classType == 300;
    if (!fits) {
      EXPECT_EQ(text(*g), s.dump);
    }
    // Silence is part of what is expected from a hole, hence the check for an empty log. The
    // plane's message carries the name of ZyGeometry, not its own.
    if (g->isHole()) {
      EXPECT_EQ(log.size(), 0u);
    } else if (s.classType == 304) {
      EXPECT_TRUE(log.contains("ZyGeometry::computeSmallestEnclosing: not implemented.\n", Zy::kLogDebug));
    }
  }
}

// Sizes without meaning: refused with one debug message, the value and every byte of the
// record unchanged.
TEST(ZyPrimitiveShapesTest, SettersRefuseSizesWithoutMeaning) {
  Zy::ZyBox box(1, 2, 3);
  double d[3];
  // The probe that reads the value a refused call must leave alone. One component is enough, as
  // the byte comparison of the record covers the others.
  const auto boxX = [&] {
    box.getDimensions(d);
    return d[0];
  };
  // The cases go through both overloads, three numbers and a vector, and put the bad value in
  // different places. One bad component refuses the whole set.
  const ZyTest::Refusal boxCases[] = {
      {"ZyBox::setDimensions: dimensions (-1, 2, 3) must be finite and not negative.\n",
       [&] { box.setDimensions(-1, 2, 3); }, boxX},
      {"ZyBox::setDimensions: dimensions (nan, 2, 3) must be finite and not negative.\n",
       [&] { box.setDimensions(Vector3(NAN, 2, 3)); }, boxX},
      {"ZyBox::setDimensions: dimensions (1, 2, inf) must be finite and not negative.\n",
       [&] { box.setDimensions(1, 2, INFINITY); }, boxX},
  };
  // The size is that of the concrete record, so the comparison also reaches the fields that follow
  // the part common to the shapes.
  ZyTest::expectRefused(boxCases, box.getQelcGeometry(), sizeof(QelcBox));

  Zy::ZyBoxHole hole(1, 2, 3);
  const auto holeX = [&] {
    hole.getDimensions(d);
    return d[0];
  };
  // Converted to double so that the mask can serve as a probe in the same table as the sizes.
  const auto holeMask = [&] { return double(reinterpret_cast<const QelcBoxHole*>(hole.getQelcGeometry())->removedFaces); };
  // The axes 3 and -1 lie just outside the range on either side. By the mask layout, 3 would
  // address bit 3, the negative x face, and a shift by -1 is undefined in C++, so the check has to
  // come before the bit is formed.
  const ZyTest::Refusal holeCases[] = {
      {"ZyBoxHole::setDimensions: dimensions (1, -2, 3) must be finite and not negative.\n",
       [&] { hole.setDimensions(1, -2, 3); }, holeX},
      {"ZyBoxHole::setFaceRemoved: axis 3 is not 0, 1 or 2.\n", [&] { hole.setFaceRemoved(3, true, true); }, holeMask},
      {"ZyBoxHole::setFaceRemoved: axis -1 is not 0, 1 or 2.\n", [&] { hole.setFaceRemoved(-1, true, false); },
       holeMask},
      {"ZyBoxHole::setSkinThickness: thickness -0.1 must be finite and not negative.\n",
       [&] { hole.setSkinThickness(-0.1); }, [&] { return hole.getSkinThickness(); }},
      {"ZyBoxHole::setSkinThickness: thickness nan must be finite and not negative.\n",
       [&] { hole.setSkinThickness(NAN); }, [&] { return hole.getSkinThickness(); }},
  };
  ZyTest::expectRefused(holeCases, hole.getQelcGeometry(), sizeof(QelcBoxHole));

  Zy::ZySphere sphere(1);
  Zy::ZySphereHole sphereHole(1);
  // The generic resize of a sphere goes through setRadius, so a bad vector is reported under that
  // name, with the first component as the radius.
  const ZyTest::Refusal sphereCases[] = {
      {"ZySphere::setRadius: radius -1 must be finite and not negative.\n", [&] { sphere.setRadius(-1); },
       [&] { return sphere.getRadius(); }},
      {"ZySphere::setRadius: radius inf must be finite and not negative.\n",
       [&] { sphere.setDimensions(Vector3(INFINITY, 0, 0)); }, [&] { return sphere.getRadius(); }},
  };
  ZyTest::expectRefused(sphereCases, sphere.getQelcGeometry(), sizeof(QelcSphere));
  const ZyTest::Refusal sphereHoleCases[] = {
      {"ZySphereHole::setRadius: radius nan must be finite and not negative.\n", [&] { sphereHole.setRadius(NAN); },
       [&] { return sphereHole.getRadius(); }},
      {"ZySphereHole::setSkinThickness: thickness inf must be finite and not negative.\n",
       [&] { sphereHole.setSkinThickness(INFINITY); }, [&] { return sphereHole.getSkinThickness(); }},
  };
  ZyTest::expectRefused(sphereHoleCases, sphereHole.getQelcGeometry(), sizeof(QelcSphereHole));

  Zy::ZyCapsule capsule(0.5, 2);
  // There are no finite negative sizes here because the capsule clamps those. In the last case the
  // radius 1 is valid but the length is not, and the radius must still be 0.5 afterwards: both
  // values are checked before either is written.
  const ZyTest::Refusal capsuleCases[] = {
      {"ZyCapsule::setRadius: radius nan must be finite.\n", [&] { capsule.setRadius(NAN); },
       [&] { return capsule.getRadius(); }},
      {"ZyCapsule::setLength: length -inf must be finite.\n", [&] { capsule.setLength(-INFINITY); },
       [&] { return capsule.getLength(); }},
      {"ZyCapsule::setDimensions: radius 1 and length nan must be finite.\n",
       [&] { capsule.setDimensions(Vector3(1, NAN, 0)); }, [&] { return capsule.getRadius(); }},
  };
  ZyTest::expectRefused(capsuleCases, capsule.getQelcGeometry(), sizeof(QelcCapsule));

  Zy::ZyCylinder cylinder(1, 2);
  // The sizes must be finite and not negative, while the message for the cosine asks for a finite
  // value and sets no condition on its sign.
  const ZyTest::Refusal cylinderCases[] = {
      {"ZyCylinder::setRadius: radius -2 must be finite and not negative.\n", [&] { cylinder.setRadius(-2); },
       [&] { return cylinder.getRadius(); }},
      {"ZyCylinder::setHeight: height nan must be finite and not negative.\n", [&] { cylinder.setHeight(NAN); },
       [&] { return cylinder.getHeight(); }},
      {"ZyCylinder::setDimensions: radius 1 and height -1 must be finite and not negative.\n",
       [&] { cylinder.setDimensions(Vector3(1, -1, 0)); }, [&] { return cylinder.getHeight(); }},
      {"ZyCylinder::setMaxEdgeCosForEdgeContact: cosine nan must be finite.\n",
       [&] { cylinder.setMaxEdgeCosForEdgeContact(NAN); }, [&] { return cylinder.getMaxEdgeCosForEdgeContact(); }},
  };
  ZyTest::expectRefused(cylinderCases, cylinder.getQelcGeometry(), sizeof(QelcCylinder));

  Zy::ZyCylinderHole cylinderHole(1, 2);
  const ZyTest::Refusal cylinderHoleCases[] = {
      {"ZyCylinderHole::setRadius: radius inf must be finite and not negative.\n",
       [&] { cylinderHole.setRadius(INFINITY); }, [&] { return cylinderHole.getRadius(); }},
      {"ZyCylinderHole::setHeight: height -3 must be finite and not negative.\n",
       [&] { cylinderHole.setHeight(-3); }, [&] { return cylinderHole.getHeight(); }},
      {"ZyCylinderHole::setSkinThickness: thickness -1 must be finite and not negative.\n",
       [&] { cylinderHole.setSkinThickness(-1); }, [&] { return cylinderHole.getSkinThickness(); }},
  };
  ZyTest::expectRefused(cylinderHoleCases, cylinderHole.getQelcGeometry(), sizeof(QelcCylinderHole));
}

// A shape whose sizes were refused at construction has no record: it answers zeros, refuses its
// setters and copies, and its mass properties stay unset.
TEST(ZyPrimitiveShapesTest, RefusedConstructionLeavesNoRecord) {
  struct Case {
    std::function<ZyGeometry*()> make;
    const char* message;
    // Rows that leave this out get setDimensions. The two spheres name setRadius, since their
    // resize passes the first component on to it and the message carries that name.
    const char* resize = "setDimensions";  // the setter the generic resize goes through
  } cases[] = {
      {[] { return new Zy::ZyBox(-1, 1, 1); }, "ZyBox::ZyBox: dimensions (-1, 1, 1) must be finite and not negative.\n"},
      {[] { return new Zy::ZyBoxHole(1, NAN, 1); },
       "ZyBoxHole::ZyBoxHole: dimensions (1, nan, 1) must be finite and not negative.\n"},
      {[] { return new Zy::ZySphere(-2); }, "ZySphere::ZySphere: radius -2 must be finite and not negative.\n",
       "setRadius"},
      {[] { return new Zy::ZySphereHole(INFINITY); },
       "ZySphereHole::ZySphereHole: radius inf must be finite and not negative.\n", "setRadius"},
      {[] { return new Zy::ZyCapsule(NAN, 1); }, "ZyCapsule::ZyCapsule: radius nan and length 1 must be finite.\n"},
      {[] { return new Zy::ZyCylinder(1, -1); },
       "ZyCylinder::ZyCylinder: radius 1 and height -1 must be finite and not negative.\n"},
      {[] { return new Zy::ZyCylinderHole(-1, 1); },
       "ZyCylinderHole::ZyCylinderHole: radius -1 and height 1 must be finite and not negative.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    LogCapture log;
    ZySmartPtr<ZyGeometry> g = c.make();
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    EXPECT_EQ(g->getQelcGeometry(), nullptr);
    // A volume of -1 marks mass properties that were not computed, which keeps this state apart
    // from a real shape of size zero, whose volume would be 0.
    EXPECT_EQ(g->getVolume(), -1.0);
    // This holds for the hole classes too: without a record they no longer answer as holes,
    // although a complete one does.
    EXPECT_FALSE(g->isHole());
    // The 7s are a marker the call must leave in place. The same array is passed for both the
    // minimum and the maximum, so a write to either would be seen.
    double min[3] = {7, 7, 7};
    const double t[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    g->getBoundingBox(t, min, min);
    EXPECT_EQ(Vector3(min), Vector3(7, 7, 7));
    // Drops the constructor's message, so that the next check can be met just by what
    // setDimensions logs. The log is cleared again before the clone for the same reason.
    log.clear();
    // Sizes of 1 are valid for all these shapes, so the refusal can come from nothing but the
    // missing record, and a later resize does not bring the shape back to life.
    g->setDimensions(Vector3(1, 1, 1));
    EXPECT_TRUE(log.contains(std::string(g->getClassName()) + "::" + c.resize + ": the shape has no geometry.\n"));
    log.clear();
    EXPECT_EQ(g->clone(), nullptr);
    EXPECT_TRUE(log.contains(std::string(g->getClassName()) + "::clone: the shape has no geometry.\n"));
  }
}

}  // namespace
