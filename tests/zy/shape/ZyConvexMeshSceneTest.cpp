// A convex hull of a box's corners dropped on a plane beside a box of the same size: both come to
// rest on a face at the half height, at the same height, with at most four contacts; the hull
// dropped turned about x settles on a face too.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyConvexMesh>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cmath>

#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldWorld.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyTransform;
using Zy::ZyUniverse;
using Vector3 = ZyPart::Vector3;

constexpr double kPi = 3.14159265358979323846;

ZyTransform turnedAboutX(double angle, double x, double z) {
  ZyTransform t;
  const double c = std::cos(angle), s = std::sin(angle);
  t.setRotation({1.0, 0.0, 0.0}, {0.0, c, s}, {0.0, -s, c});
  t.setTranslation(x, 0.0, z);
  return t;
}

double length(const Vector3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

class ZyConvexMeshSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    universe = new ZyUniverse(2000, 10000, nullptr);
    ZyFrame::instance()->addUniverse(universe);
  }
  void TearDown() override { ZyFrame::release(); }

  ZyPart* add(Zy::ZyGeometry* shape, const ZyTransform& pose, double mass) {
    auto* part = mass > 0.0 ? new ZyPart(mass) : new ZyPart();
    part->setTransform(pose);
    EXPECT_TRUE(universe->addPart(part));
    if (mass <= 0.0) part->setControl(ZyPart::kControlStatic);
    EXPECT_TRUE(part->addCollisionGeometry(new ZyCollisionGeometry(shape)));
    return part;
  }
  static Zy::ZyConvexMesh* hull() {
    double corners[8][3];
    for (int i = 0; i < 8; ++i)
      for (int k = 0; k < 3; ++k) corners[i][k] = (i >> k & 1) ? 0.5 : -0.5;
    return new Zy::ZyConvexMesh(corners, 8, 0.0);
  }
  // The enabled contacts of the world, or only those on the given part.
  int contacts(const ZyPart* part = nullptr) const {
    int n = 0;
    for (QeldBaseConstraint* c = universe->getQeldWorld()->firstEnabledConstraint; c; c = c->next) {
      if (QeldConstraintGetTypeId(c) != kQeldKindContact) continue;
      if (!part || QeldConstraintGetBody(c, 0) == part->getQeldBody() ||
          QeldConstraintGetBody(c, 1) == part->getQeldBody())
        ++n;
    }
    return n;
  }

  ZyUniverse* universe = nullptr;
};

}  // namespace

TEST_F(ZyConvexMeshSceneTest, HullAndBoxDroppedSideBySideRestAlike) {
  ASSERT_DOUBLE_EQ(ZyFrame::instance()->getTimeStep(), 1.0 / 60.0);
  add(new Zy::ZyPlane, ZyTransform(), 0.0);
  ZyPart* mesh = add(hull(), turnedAboutX(0.0, 0.0, 1.0), 1.0);
  ZyPart* box = add(new Zy::ZyBox(1.0, 1.0, 1.0), turnedAboutX(0.0, 3.0, 1.0), 1.0);
  for (int n = 0; n < 120; ++n) ZyFrame::instance()->step();
  const double zm = mesh->getPosition()[2], zb = box->getPosition()[2];
  EXPECT_NEAR(zm, 0.5, 2e-3);
  EXPECT_NEAR(zb, 0.5, 2e-3);
  EXPECT_NEAR(zm, zb, 1e-3);
  EXPECT_LT(length(mesh->getLinearVelocity()), 1e-3);
  EXPECT_LT(length(box->getLinearVelocity()), 1e-3);
  // Each part rests on the plane through at most four contacts; the two never touch.
  EXPECT_LE(contacts(mesh), 4);
  EXPECT_GE(contacts(mesh), 1);
  EXPECT_LE(contacts(box), 4);
  EXPECT_GE(contacts(box), 1);
  EXPECT_EQ(contacts(mesh) + contacts(box), contacts());
}

// Alone, so that the world's contacts are the hull's: flat, and turned 30 degrees about x (it
// lands on an edge and tips onto a face).
TEST_F(ZyConvexMeshSceneTest, HullSettlesOnAFace) {
  add(new Zy::ZyPlane, ZyTransform(), 0.0);
  ZyPart* mesh = add(hull(), turnedAboutX(30.0 * kPi / 180.0, 0.0, 1.0), 1.0);
  for (int n = 0; n < 180; ++n) ZyFrame::instance()->step();
  EXPECT_NEAR(mesh->getPosition()[2], 0.5, 2e-3);
  EXPECT_LT(length(mesh->getLinearVelocity()), 1e-3);
  EXPECT_LE(contacts(), 4);
  EXPECT_GE(contacts(), 1);
}
