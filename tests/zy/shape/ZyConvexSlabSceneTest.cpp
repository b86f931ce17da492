// Shapes dropped with their centre 1 m above a static hull slab (the corners of 4 x 4 x 0.2, top at z = 0) come
// to rest on it at their half height within 2 s, still and where they fell: the hull-on-hull
// contacts hold a resting body as a plane does.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyConvexMesh>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyTransform;
using Zy::ZyUniverse;
using Vector3 = ZyPart::Vector3;

double length(const Vector3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The box of half extents (hx, hy, hz) about (0, 0, cz) as a hull.
Zy::ZyConvexMesh* boxHull(double hx, double hy, double hz, double cz = 0.0) {
  double corners[8][3];
  for (int i = 0; i < 8; ++i) {
    corners[i][0] = (i & 1) ? hx : -hx;
    corners[i][1] = (i & 2) ? hy : -hy;
    corners[i][2] = ((i & 4) ? hz : -hz) + cz;
  }
  return new Zy::ZyConvexMesh(corners, 8, 0.0);
}

ZyTransform at(double x, double y, double z) {
  ZyTransform t;
  t.setTranslation(x, y, z);
  return t;
}

class ZyConvexSlabSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    universe = new ZyUniverse(2000, 10000, nullptr);
    ZyFrame::instance()->addUniverse(universe);
    ZyPart* slab = add(boxHull(2.0, 2.0, 0.1, -0.1), ZyTransform(), 0.0);
    slab->setControl(ZyPart::kControlStatic);
  }
  void TearDown() override { ZyFrame::release(); }

  ZyPart* add(Zy::ZyGeometry* shape, const ZyTransform& pose, double mass) {
    auto* part = mass > 0.0 ? new ZyPart(mass) : new ZyPart();
    part->setTransform(pose);
    EXPECT_TRUE(universe->addPart(part));
    EXPECT_TRUE(part->addCollisionGeometry(new ZyCollisionGeometry(shape)));
    return part;
  }

  ZyUniverse* universe = nullptr;
};

}  // namespace

TEST_F(ZyConvexSlabSceneTest, DroppedShapesRestOnTheSlabAtTheirHalfHeight) {
  ASSERT_DOUBLE_EQ(ZyFrame::instance()->getTimeStep(), 1.0 / 60.0);
  struct Row {
    const char* name;
    std::function<Zy::ZyGeometry*()> shape;
    double restHeight;
    double x, y;
  };
  // Side by side, apart, all dropped at once (as on a plane, a drop from higher sinks deeper than
  // the response takes back within 2 s).
  const Row rows[] = {
      {"1 m cube hull", [] { return boxHull(0.5, 0.5, 0.5); }, 0.5, -1.0, 0.9},
      {"1 x 0.6 x 0.4 m box hull, flat", [] { return boxHull(0.5, 0.3, 0.2); }, 0.2, 0.8, -1.1},
  };
  ZyPart* parts[2];
  for (int i = 0; i < 2; ++i) parts[i] = add(rows[i].shape(), at(rows[i].x, rows[i].y, 1.0), 1.0);
  for (int n = 0; n < 120; ++n) ZyFrame::instance()->step();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(rows[i].name);
    const ZyPart* part = parts[i];
    EXPECT_NEAR(part->getPosition()[2], rows[i].restHeight, 3e-3);
    EXPECT_NEAR(part->getPosition()[0], rows[i].x, 1e-3);
    EXPECT_NEAR(part->getPosition()[1], rows[i].y, 1e-3);
    EXPECT_LT(length(part->getLinearVelocity()), 1e-3);
    EXPECT_LT(length(part->getAngularVelocity()), 1e-3);
  }
}
