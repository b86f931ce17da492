// Where each emitter shape puts new particles and which way it sends them.
#include <Zy/ZyDiscEmitter>
#include <Zy/ZyPointEmitter>
#include <Zy/ZyRandomNumberGenerator>
#include <Zy/ZyRectangleEmitter>
#include <Zy/ZySpawningEmitter>
#include <Zy/ZySphereEmitter>
#include <Zy/ZyTriangleMeshBVTree>
#include <Zy/ZyTriangleMeshEmitter>
#include <gtest/gtest.h>

#include <cmath>

#include "support/LogCapture.h"

namespace {

using Zy::ZyPsEmitter;

constexpr int kDraws = 500;

double dot(const float* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Each component is widened before it is multiplied, so the squares are not rounded to float.
double length(const float* a) { return std::sqrt(double{a[0]} * a[0] + double{a[1]} * a[1] + double{a[2]} * a[2]); }

// EXPECT_DOUBLE_EQ allows a few units in the last place and takes -0.0 for 0.0, so the sign of a
// zero component does not matter.
void expectVector(const double* actual, double x, double y, double z) {
  EXPECT_DOUBLE_EQ(actual[0], x);
  EXPECT_DOUBLE_EQ(actual[1], y);
  EXPECT_DOUBLE_EQ(actual[2], z);
}

TEST(ZyPsEmitterShapesTest, ClassTypesListTheirOwnIdThenTheEmitters) {
  Zy::ZySpawningEmitter spawning;
  Zy::ZyDiscEmitter disc;
  EXPECT_TRUE(spawning.isOfClassType(330));
  EXPECT_TRUE(spawning.isOfClassType(326));
  EXPECT_TRUE(spawning.isOfClassType(325));
  EXPECT_FALSE(spawning.isOfClassType(328));  // not listed though it derives from the sphere
  EXPECT_STREQ(spawning.getClassName(), "ZySpawningEmitter");
  EXPECT_EQ(spawning.getEmitterType(), ZyPsEmitter::kEmitterSpawning);
  EXPECT_EQ(disc.getExactClassType(), 331);
  EXPECT_EQ(Zy::ZyPointEmitter().getEmitterType(), ZyPsEmitter::kEmitterPoint);
  EXPECT_EQ(Zy::ZySphereEmitter().getEmitterType(), ZyPsEmitter::kEmitterSphere);
}

// In both valid frames below U x V gives the normal: (0, 0, -1) x (0, 1, 0) = (1, 0, 0) and (0, 0,
// 1) x (1, 0, 0) = (0, 1, 0). Swapping the axes or flipping one would break that.
TEST(ZyPsEmitterShapesTest, DiscNormalFixesItsAxes) {
  Zy::ZyDiscEmitter disc;
  disc.setNormal(0.0, 0.0, 0.0);  // degenerate: the x axis
  expectVector(disc.getNormal(), 1.0, 0.0, 0.0);
  expectVector(disc.getAxisU(), 0.0, 0.0, -1.0);
  expectVector(disc.getAxisV(), 0.0, 1.0, 0.0);
  disc.setNormal(0.0, 3.0, 0.0);
  expectVector(disc.getNormal(), 0.0, 1.0, 0.0);
  expectVector(disc.getAxisU(), 0.0, 0.0, 1.0);
  expectVector(disc.getAxisV(), 1.0, 0.0, 0.0);
  // The normal was (0, 1, 0) until here, so getting the x axis shows that a NaN resets the normal
  // instead of leaving the last valid one.
  disc.setNormal(NAN, 0.0, 1.0);
  expectVector(disc.getNormal(), 1.0, 0.0, 0.0);
}

// Without spread every particle leaves along the normal at the set speed, from within the disc.
TEST(ZyPsEmitterShapesTest, DiscWithoutSpreadEmitsAlongTheNormalFromTheDisc) {
  Zy::ZyDiscEmitter disc;
  disc.setNormal(0.0, 0.0, 1.0);
  disc.setRadius(0.5);
  disc.setPosition(1.0f, 2.0f, 3.0f);
  // The set velocity is added to the speed along the normal: (0, 1, 0) + 4 * (0, 0, 1) = (0, 1,
  // 4).
  disc.setVelocity(0.0f, 1.0f, 0.0f);
  disc.setSpeed(4.0f);
  for (int i = 0; i < kDraws; ++i) {
    float p[3], v[3];
    disc.randomPositionAndVelocity(p, v);
    EXPECT_FLOAT_EQ(p[2], 3.0f);
    EXPECT_LE(std::hypot(p[0] - 1.0, p[1] - 2.0), 0.5 + 1e-6);
    EXPECT_FLOAT_EQ(v[0], 0.0f);
    EXPECT_FLOAT_EQ(v[1], 1.0f);
    EXPECT_FLOAT_EQ(v[2], 4.0f);
  }
}

// A spread beyond a right angle is a right angle: the directions lie in the disc's plane.
TEST(ZyPsEmitterShapesTest, DiscSpreadStopsAtARightAngle) {
  Zy::ZyDiscEmitter disc;
  disc.setVelocityAngularSpread(2.0);
  EXPECT_DOUBLE_EQ(disc.getVelocityAngularSpread(), M_PI / 2);
  // M_PI / 2 is a rounded right angle, so its cosine as a double is this tiny number and not 0.
  EXPECT_EQ(disc.getCosSpread(), 6.123233995736766e-17);
  EXPECT_EQ(disc.getSinSpread(), 1.0);
  disc.setSpeed(2.0f);
  for (int i = 0; i < kDraws; ++i) {
    float p[3], v[3];
    disc.randomPositionAndVelocity(p, v);
    EXPECT_NEAR(dot(v, disc.getNormal()), 0.0, 1e-6);
    EXPECT_LE(length(v), 2.0 + 1e-5);
  }
  // Coming back below the limit must recompute the cosine, with nothing left over from the clamped
  // angle.
  disc.setVelocityAngularSpread(0.5);
  EXPECT_DOUBLE_EQ(disc.getCosSpread(), std::cos(0.5));
}

TEST(ZyPsEmitterShapesTest, RectangleAxesAreMadePerpendicular) {
  Zy::ZyRectangleEmitter rectangle;
  // A is scaled to (1, 0, 0); B loses its part along A, (1, 1, 0) - (1, 0, 0) = (0, 1, 0); the
  // normal is A x B = (0, 0, 1).
  const double a[3] = {2.0, 0.0, 0.0}, b[3] = {1.0, 1.0, 0.0};
  rectangle.setAxes(a, b);
  expectVector(rectangle.getAxisA(), 1.0, 0.0, 0.0);
  expectVector(rectangle.getAxisB(), 0.0, 1.0, 0.0);
  expectVector(rectangle.getNormal(), 0.0, 0.0, 1.0);
  // Sides 2 and 1: within +-1 along A, +-0.5 along B, nothing along the normal.
  rectangle.setSides(2.0, 1.0);
  rectangle.setPosition(0.0f, 0.0f, 7.0f);
  for (int i = 0; i < kDraws; ++i) {
    float p[3], v[3];
    rectangle.randomPositionAndVelocity(p, v);
    EXPECT_LE(std::fabs(p[0]), 1.0f);
    EXPECT_LE(std::fabs(p[1]), 0.5f);
    EXPECT_FLOAT_EQ(p[2], 7.0f);
  }
}

TEST(ZyPsEmitterShapesTest, SphereParticlesLeaveTheShellRadially) {
  Zy::ZySphereEmitter sphere;
  sphere.setRadius(2.0);
  sphere.setPosition(1.0f, 1.0f, 1.0f);
  sphere.setVelocity(0.0f, 0.0f, 3.0f);
  // With a deviation of 0 every particle gets the speed 1.5, which makes the exact ratio below
  // possible.
  sphere.setSpeedMeanAndDev(1.5, 0.0);
  for (int i = 0; i < kDraws; ++i) {
    float p[3], v[3];
    sphere.randomPositionAndVelocity(p, v);
    // Taking off the centre and the emitter's own velocity leaves the purely radial parts r and u.
    // Their lengths are 2 and 1.5, hence the factor 1.5 / 2 = 0.75.
    const double r[3] = {p[0] - 1.0, p[1] - 1.0, p[2] - 1.0};
    const double u[3] = {v[0] - 0.0, v[1] - 0.0, v[2] - 3.0};
    EXPECT_NEAR(std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]), 2.0, 1e-5);
    // u = 0.75 r: parallel and pointing outwards.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(u[k], 0.75 * r[k], 1e-5);
  }
}

TEST(ZyPsEmitterShapesTest, PointOfRadiusZeroDrawsNothing) {
  Zy::ZyPointEmitter point;
  point.setPosition(1.0f, -2.0f, 3.0f);
  point.setVelocity(0.5f, 0.0f, 0.0f);
  for (int i = 0; i < 10; ++i) {
    float p[3], v[3];
    point.randomPositionAndVelocity(p, v);
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[1], -2.0f);
    EXPECT_EQ(p[2], 3.0f);
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 0.0f);
  }
  // The emitter's generator must still give the first number of a fresh one. Had any of the ten
  // calls drawn a number, the two sequences would be out of step.
  Zy::ZyRandomNumberGenerator fresh;
  EXPECT_EQ(point.getRandomGenerator().generate(1.0), fresh.generate(1.0));
}

TEST(ZyPsEmitterShapesTest, PointOfRadiusRKeepsParticlesAtLeastRAway) {
  Zy::ZyPointEmitter point;
  point.setRadius(0.25);
  point.setSpeed(1.0f);
  for (int i = 0; i < kDraws; ++i) {
    float p[3], v[3];
    point.randomPositionAndVelocity(p, v);
    // The radius is a lower bound here, so no upper one is checked; the factor leaves room for
    // rounding to float.
    EXPECT_GE(length(p), 0.25 * (1.0 - 1e-6));
    EXPECT_NEAR(length(v), 1.0, 1e-5);
  }
}

class ZyTriangleMeshEmitterTest : public ::testing::Test {
 protected:
  // Triangles in the plane z = 0 (normal +z): (0,0)(1,0)(0,1), and with two, (10,0)(11,0)(10,1).
  static Zy::ZyTriangleMeshBVTree* mesh(int triangles) {
    // The mesh starts without references. The emitter it is given to takes one and so becomes its
    // owner, which is why the tests don't delete it.
    auto* m = new Zy::ZyTriangleMeshBVTree(triangles);
    for (int t = 0; t < triangles; ++t) {
      const double x = 10.0 * t;
      // The vertices run counter-clockwise seen from +z: (1, 0, 0) x (0, 1, 0) = (0, 0, 1).
      // Reversing them would turn the normal and the emission downwards.
      const double a[3] = {x, 0.0, 0.0}, b[3] = {x + 1.0, 0.0, 0.0}, c[3] = {x, 1.0, 0.0};
      m->addTriangleByVertexCopy(a, b, c);
    }
    m->build();
    return m;
  }
};

TEST_F(ZyTriangleMeshEmitterTest, ParticlesLieInTheTriangleAndLeaveAlongItsNormal) {
  Zy::ZyTriangleMeshEmitter emitter(mesh(1));
  emitter.setSpeed(2.0f);
  for (int i = 0; i < kDraws; ++i) {
    float p[3], v[3];
    emitter.randomPositionAndVelocity(p, v);
    EXPECT_GE(p[0], 0.0f);
    EXPECT_GE(p[1], 0.0f);
    // x + y = 1 is the slanted edge; together with the two checks above it bounds the whole
    // triangle.
    EXPECT_LE(p[0] + p[1], 1.0f + 1e-6f);
    EXPECT_EQ(p[2], 0.0f);
    EXPECT_FLOAT_EQ(v[2], 2.0f);
  }
}

// One draw picks among all triangles: both of two are hit about equally.
TEST_F(ZyTriangleMeshEmitterTest, EveryTriangleIsPicked) {
  Zy::ZyTriangleMeshEmitter emitter(mesh(2));
  int far = 0;
  for (int i = 0; i < kDraws; ++i) {
    float p[3], v[3];
    emitter.randomPositionAndVelocity(p, v);
    // The first triangle ends at x = 1 and the second starts at x = 10, so this adds 1 for each
    // hit on the second.
    far += p[0] >= 10.0f;
  }
  // About 250 of 500 draws are expected, with a standard deviation near 11. The limits 166 and 333
  // are over seven deviations away, so chance hardly ever fails the test.
  EXPECT_GT(far, kDraws / 3);
  EXPECT_LT(far, 2 * kDraws / 3);
}

// A spread whose cosine rounds to 1: bending ends at the normal. The normal (3, -3, 1)/sqrt(19)
// has a squared length of 0.9999999999999996, and bending towards it never reaches the cosine 1.
TEST_F(ZyTriangleMeshEmitterTest, AHairlineSpreadEndsAtTheNormal) {
  // Two edges from the origin give the normal as b x c; for the second case (1, 1, 0) x (-1, 1, 6)
  // = (6, -6, 2).
  const struct {
    double b[3], c[3];
  } cases[] = {
      {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}},   // normal (0, 0, 1)
      {{1.0, 1.0, 0.0}, {-1.0, 1.0, 6.0}},  // normal along (6, -6, 2)
  };
  for (const auto& c : cases) {
    auto* m = new Zy::ZyTriangleMeshBVTree(1);
    const double a[3] = {0.0, 0.0, 0.0};
    m->addTriangleByVertexCopy(a, c.b, c.c);
    m->build();
    double normal[3];
    // The directions are compared with the normal the mesh itself reports, so its rounding is part
    // of the expected value.
    m->getTriangleNormal(0, normal);
    Zy::ZyTriangleMeshEmitter emitter(m);
    emitter.setVelocityAngularSpread(1e-12);
    // cos(1e-12) is about 1 - 5e-25, far closer to 1 than the next smaller double, so it rounds to
    // exactly 1.
    EXPECT_EQ(emitter.getCosSpread(), 1.0);
    emitter.setSpeed(1.0f);
    for (int i = 0; i < 50; ++i) {
      float p[3], v[3];
      emitter.randomPositionAndVelocity(p, v);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], normal[k], 1e-6) << "axis " << k;
    }
  }
}

// A wide spread bends into the cone above the triangle.
TEST_F(ZyTriangleMeshEmitterTest, DirectionsStayInTheCone) {
  Zy::ZyTriangleMeshEmitter emitter(mesh(1));
  emitter.setSpeed(1.0f);
  emitter.setVelocityAngularSpread(1.0);
  for (int i = 0; i < kDraws; ++i) {
    float p[3], v[3];
    emitter.randomPositionAndVelocity(p, v);
    // The normal is +z and the speed 1, so v[2] is the cosine of the angle to the normal; within 1
    // radian it is at least 0.5403.
    EXPECT_GE(v[2], std::cos(1.0) - 1e-6);
  }
}

TEST_F(ZyTriangleMeshEmitterTest, NullOrEmptyMeshIsRefused) {
  ZyTest::LogCapture log;
  // The constructor passes its mesh through setTriangleMesh, so the refusal is logged under that
  // name and leaves the emitter disabled.
  Zy::ZyTriangleMeshEmitter none(nullptr);
  EXPECT_TRUE(log.contains("ZyTriangleMeshEmitter::setTriangleMesh: mesh is null.\n"));
  EXPECT_FALSE(none.getEnabled());
  auto* empty = new Zy::ZyTriangleMeshBVTree(0);
  Zy::ZyTriangleMeshEmitter emptyEmitter(empty);
  EXPECT_TRUE(log.contains("ZyTriangleMeshEmitter::setTriangleMesh: mesh has no triangles.\n"));
  EXPECT_EQ(emptyEmitter.getTriangleMesh(), nullptr);
  // The refused mesh was never taken over, so the test still owns it and has to delete it.
  delete empty;
  // Drawing without a mesh reads nothing: the emitter's own position and velocity.
  none.setPosition(1.0f, 2.0f, 3.0f);
  float p[3], v[3];
  none.randomPositionAndVelocity(p, v);
  EXPECT_EQ(p[2], 3.0f);
  EXPECT_EQ(v[0], 0.0f);
}

TEST_F(ZyTriangleMeshEmitterTest, TheEmitterHoldsItsMesh) {
  Zy::ZyTriangleMeshBVTree* first = mesh(1);
  // The test's own reference keeps the mesh alive after the emitter lets go of it; without it the
  // last count would be read from a freed object. The counts run 1 here, 2 with the emitter, and 1
  // after the swap.
  first->ref();
  {
    Zy::ZyTriangleMeshEmitter emitter(first);
    EXPECT_EQ(first->getRefCount(), 2);
    emitter.setTriangleMesh(first);  // again: kept alive
    EXPECT_EQ(first->getRefCount(), 2);
    // The replacement is referenced by the emitter alone and goes when the emitter does, at the
    // end of this scope.
    emitter.setTriangleMesh(mesh(2));
    EXPECT_EQ(first->getRefCount(), 1);
  }
  // This gives back the last reference.
  first->unref();
}

}  // namespace
