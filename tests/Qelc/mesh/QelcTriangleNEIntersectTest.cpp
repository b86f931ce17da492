// One model against one triangle of the caller's: the typed functions with the model's own
// tolerance, the dispatch by geometry type, and the refusals.
#include "QelcTriangleNEIntersect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "QelcCore.h"
#include "QelcModel.h"
#include "QelcPrimitives.h"
#include "support/KernelTriangle.h"
#include "support/LogCapture.h"
#include "support/MeshFixtures.h"

using ZyTest::expectNear;
using ZyTest::KernelResult;
using ZyTest::KernelTriangle;

namespace {

// A model of its own geometry, placed by a translation.
struct Placed {
  // Plain pointers with no destructor: the fixture's TearDown destroys the model and the geometry
  // separately.
  QelcGeometry* geometry = nullptr;
  QelcModel* model = nullptr;
  // The model is given the address of this matrix, so a Placed must stay where it is once make has
  // run; a copy would leave the model reading the old one.
  lsTransform T = lsTransform::kIdentity;
  void make(QelcGeometry* g, lsVec3 at, double tolerance) {
    geometry = g;
    model = QelcModelCreate(g);
    QelcModelSetTransformPtr(model, &T.m[0][0]);
    QelcModelSetContactTolerance(model, tolerance);
    moveTo(at);
  }
  // Writing the translation row is enough to move the model, because it reads T through the
  // pointer set in make. The rotation stays the identity.
  void moveTo(lsVec3 at) {
    T.m[3][0] = at.x;
    T.m[3][1] = at.y;
    T.m[3][2] = at.z;
  }
};

// Builds one model of each kind in contact with the floor triangle at z = 0, all with a contact
// tolerance of 0.01. Tests then move a model or change its tolerance before calling the functions.
class QelcTriangleNEIntersectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZyTest::startCollisionWithMeshTypes();
    QelcSphereRegisterType();
    QelcCylinderRegisterType();
    QelcCapsuleRegisterType();
    QelcPlaneRegisterType();
    // Half height 1 with the centre at 0.99 puts the bottom face at z = -0.01, which is the
    // separation the face contacts must report.
    box.make(QelcBoxCreate(2, 2, 2), {0, 0, 0.99}, 0.01);
    sphere.make(QelcSphereCreate(2.0), {0.2, 0.3, 1.0}, 0.01);
    // Same depth as the box: 0.49 less half the height of 1.0 is -0.01.
    cylinder.make(QelcCylinderCreate(0.5, 1.0), {0, 0, 0.49}, 0.01);
    capsule.make(QelcCapsuleCreate(0.25, 1.0), {0, 0, 0.2}, 0.01);
    plane.make(QelcPlaneCreate(), {0, 0, 0.5}, 0.01);
    mesh.make(floorFixture.makeMesh(), {0, 0, 0}, 0.01);
  }
  void TearDown() override {
    // The models go first, since they refer to the geometries destroyed below; QelcTerm comes
    // last, after everything made under it is gone.
    for (Placed* p : {&box, &sphere, &cylinder, &capsule, &plane, &mesh}) QelcModelDestroy(p->model);
    QelcBoxDestroy(box.geometry);
    QelcSphereDestroy(sphere.geometry);
    QelcCylinderDestroy(cylinder.geometry);
    QelcCapsuleDestroy(capsule.geometry);
    QelcPlaneDestroy(plane.geometry);
    QelcTriangleMeshDestroy(mesh.geometry);
    QelcTerm();
  }

  Placed box, sphere, cylinder, capsule, plane, mesh;
  ZyTest::MeshFixture floorFixture = ZyTest::floorMesh();
  // A large floor at z = 0, normal +z.
  KernelTriangle floor{{-10, -10, 0}, {20, -10, 0}, {-10, 20, 0}, 21};
};

}  // namespace

TEST_F(QelcTriangleNEIntersectTest, ASphereTouchesWithinItsOwnTolerance) {
  // Centre over the face at radius + d: a contact of separation d while d is within 0.01.
  struct Case {
    double d;
    // A gap of 0.006 still counts as touching, 0.03 of penetration does too, and a gap of 0.014
    // exceeds the tolerance.
    int answer;
  } cases[] = {{0.006, 1}, {-0.03, 1}, {0.014, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    sphere.moveTo({0.2, 0.3, 2.0 + c.d});
    KernelResult<4> out;
    EXPECT_EQ(QelcSphereTriangleNEIntersect(sphere.model, &floor.t, &out.result), c.answer);
    ASSERT_EQ(out.count(), c.answer);
    if (!c.answer) {
      EXPECT_TRUE(out.untouched());
      continue;
    }
    EXPECT_NEAR(out[0].separation, c.d, 1e-12);
    expectNear(out[0].normal, {0, 0, 1}, 0.0);
    // The contact lies on the sphere, not on the triangle: its lowest point is at (2.0 + d) - 2.0
    // = d. With d = 0.006 it floats above the floor.
    expectNear(out[0].position, {0.2, 0.3, c.d}, 1e-12);
    EXPECT_EQ(out[0].index1, 21);
  }
}

TEST_F(QelcTriangleNEIntersectTest, ABoxOrACylinderRestingOnTheTriangleGetsFaceContacts) {
  KernelResult<32> onBox;
  EXPECT_EQ(QelcBoxTriangleNEIntersect(box.model, &floor.t, &onBox.result), 1);
  ASSERT_EQ(onBox.count(), 4);  // the bottom corners
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(onBox[i].separation, -0.01, 1e-12);
    expectNear(onBox[i].normal, {0, 0, 1}, 1e-12);
    // The position is the box's own corner, 0.01 below the floor, not its projection onto the
    // triangle.
    EXPECT_NEAR(onBox[i].position.z, -0.01, 1e-12);
    EXPECT_EQ(onBox[i].index1, 21);
  }

  KernelResult<32> onCylinder;
  EXPECT_EQ(QelcCylinderTriangleNEIntersect(cylinder.model, &floor.t, &onCylinder.result), 1);
  // The number of contacts around the round base is left open; only their depth, normal and id are
  // fixed.
  ASSERT_GT(onCylinder.count(), 0);
  for (int i = 0; i < onCylinder.count(); ++i) {
    EXPECT_NEAR(onCylinder[i].separation, -0.01, 1e-12);
    expectNear(onCylinder[i].normal, {0, 0, 1}, 1e-12);
    EXPECT_EQ(onCylinder[i].index1, 21);
  }
}

// The two return values differ in meaning: the dispatch answers 1 when it serves the model's type,
// even without a contact, while a typed function answers 1 only for a contact. A caller of the
// dispatch must read the contact count to learn about touching.
TEST_F(QelcTriangleNEIntersectTest, TheDispatchAnswersForTheThreeTypesItServesAndNoOther) {
  // The sphere 0.006 above the floor touches within its tolerance of 0.01, not within 0.001; a
  // sphere is served either way.
  sphere.moveTo({0, 0, 2.006});
  KernelResult<32> near;
  EXPECT_EQ(QelcTriangleNEIntersect(sphere.model, &floor.t, &near.result), 1);
  ASSERT_EQ(near.count(), 1);
  EXPECT_NEAR(near[0].separation, 0.006, 1e-12);
  QelcModelSetContactTolerance(sphere.model, 0.001);
  KernelResult<32> apart;
  EXPECT_EQ(QelcTriangleNEIntersect(sphere.model, &floor.t, &apart.result), 1);
  EXPECT_TRUE(apart.untouched());
  // The same sphere and result as the dispatch call above, which answered 1; here the miss itself
  // gives 0.
  EXPECT_EQ(QelcSphereTriangleNEIntersect(sphere.model, &floor.t, &apart.result), 0);
  QelcModelSetContactTolerance(sphere.model, 0.01);

  // A box that misses is served too.
  box.moveTo({0, 0, 3.0});
  KernelResult<32> missed;
  EXPECT_EQ(QelcTriangleNEIntersect(box.model, &floor.t, &missed.result), 1);
  EXPECT_TRUE(missed.untouched());
  EXPECT_EQ(QelcBoxTriangleNEIntersect(box.model, &floor.t, &missed.result), 0);
  // Back to 0.01 deep, as the dispatch below must find the four bottom corners again.
  box.moveTo({0, 0, 0.99});

  KernelResult<32> onBox, onCylinder;
  EXPECT_EQ(QelcTriangleNEIntersect(box.model, &floor.t, &onBox.result), 1);
  EXPECT_EQ(onBox.count(), 4);
  EXPECT_EQ(QelcTriangleNEIntersect(cylinder.model, &floor.t, &onCylinder.result), 1);
  EXPECT_GT(onCylinder.count(), 0);

  // Capsule, plane and mesh models touch the floor, yet are not served: 0, nothing written.
  for (Placed* p : {&capsule, &plane, &mesh}) {
    KernelResult<32> out;
    ZyTest::LogCapture log;
    EXPECT_EQ(QelcTriangleNEIntersect(p->model, &floor.t, &out.result), 0);
    EXPECT_TRUE(out.untouched());
    EXPECT_EQ(out.count(), 0);
    expectNear(out.result.normal, {0, 0, 0}, 0.0);
    // An unserved type is an ordinary answer and logs nothing, unlike the bad input in the next
    // test.
    EXPECT_EQ(log.size(), 0u);
  }
}

TEST_F(QelcTriangleNEIntersectTest, BadInputIsRefusedAndLeavesTheResultAsItWas) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  KernelTriangle broken({nan, 0, 0}, {1, 0, 0}, {0, 1, 0});
  KernelTriangle unset({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  // The triangle is built from valid corners first, then loses one pointer, so the null corner is
  // its only defect.
  unset.t.corners[2] = nullptr;
  // One result serves all the cases, so a write by one refusal would also show in the cases after
  // it.
  KernelResult<8> out;
  QelcIntersectResult* r = &out.result;
  using Fn = int (*)(QelcModel*, QelcTriangleNE*, QelcIntersectResult*);
  // Each row spoils a single argument and keeps the rest valid, which ties the message to that one
  // check.
  struct Case {
    const char* message;
    Fn fn;
    QelcModel* model;
    QelcTriangleNE* triangle;
    QelcIntersectResult* result;
  } cases[] = {
      {"QelcBoxTriangleNEIntersect: The model is not a box.\n", QelcBoxTriangleNEIntersect, sphere.model, &floor.t, r},
      {"QelcSphereTriangleNEIntersect: The model is not a sphere.\n", QelcSphereTriangleNEIntersect, box.model,
       &floor.t, r},
      {"QelcCylinderTriangleNEIntersect: The model is not a cylinder.\n", QelcCylinderTriangleNEIntersect,
       capsule.model, &floor.t, r},
      {"QelcSphereTriangleNEIntersect: Model is null.\n", QelcSphereTriangleNEIntersect, nullptr, &floor.t, r},
      {"QelcTriangleNEIntersect: Triangle is null.\n", QelcTriangleNEIntersect, box.model, nullptr, r},
      {"QelcTriangleNEIntersect: Result is null.\n", QelcTriangleNEIntersect, box.model, &floor.t, nullptr},
      {"QelcBoxTriangleNEIntersect: The triangle's corners are not finite.\n", QelcBoxTriangleNEIntersect,
       box.model, &broken.t, r},
      {"QelcTriangleNEIntersect: The triangle has a null corner.\n", QelcTriangleNEIntersect, sphere.model,
       &unset.t, r},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ZyTest::LogCapture log;
    EXPECT_EQ(c.fn(c.model, c.triangle, c.result), 0);
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    // A fresh capture per case makes this count exact: a refusal logs one message and no
    // follow-up.
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(out.untouched());
    EXPECT_EQ(out.count(), 0);
  }

  // A transform that is not finite.
  sphere.T.m[3][0] = nan;
  ZyTest::LogCapture log;
  EXPECT_EQ(QelcSphereTriangleNEIntersect(sphere.model, &floor.t, r), 0);
  EXPECT_TRUE(log.contains("QelcSphereTriangleNEIntersect: The model's transform is not finite.\n", Zy::kLogDebug));
  EXPECT_TRUE(out.untouched());
}
