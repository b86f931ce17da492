// Shapes against boxes through the whole step at 60 Hz on the rough material (scaled box, mu
// 0.5): a lying cylinder and a lying capsule come to rest on a static box at their radius above
// its top, a cylinder rolls down the box turned by 10 degrees at (2/3) g sin 10 without
// slipping, and a small fast sphere stays above a thin slab with continuous collision and its
// fast moving on (and passes through it in one step with both off).
#include <Zy/ZyBox>
#include <Zy/ZyCapsule>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCylinder>
#include <Zy/ZyFrame>
#include <Zy/ZyMaterial>
#include <Zy/ZyPart>
#include <Zy/ZySmartPtr>
#include <Zy/ZySphere>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kG = 9.80665;

class Scene {
 public:
  Scene() : universe(new Zy::ZyUniverse(100, 1000, nullptr)), rough(new Zy::ZyMaterial) {
    Zy::ZyFrame::instance()->addUniverse(universe);
    rough->setFrictionModel(Zy::ZyMaterialBase::kFrictionAxisLinear, Zy::ZyMaterialBase::kFrictionModelScaledBox);
    rough->setFrictionCoefficient(Zy::ZyMaterialBase::kFrictionAxisLinear, 0.5);
  }
  ~Scene() { Zy::ZyFrame::release(); }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // A part of mass m (0: static) at p turned by the unit quaternion q.
  Zy::ZyPart* add(Zy::ZyGeometry* shape, double m, const double* p, const double* q = nullptr) {
    auto* part = m > 0.0 ? new Zy::ZyPart(m) : new Zy::ZyPart();
    part->setPosition(p[0], p[1], p[2]);
    if (q) part->setOrientationQuaternion(q[0], q[1], q[2], q[3]);
    EXPECT_TRUE(universe->addPart(part));
    if (!(m > 0.0)) part->setControl(Zy::ZyPart::kControlStatic);
    geometry = new Zy::ZyCollisionGeometry(shape, rough.get());
    EXPECT_TRUE(part->addCollisionGeometry(geometry));
    return part;
  }
  void step(int n) {
    for (int i = 0; i < n; ++i) Zy::ZyFrame::instance()->step();
  }

  Zy::ZyUniverse* universe;
  Zy::ZySmartPtr<Zy::ZyMaterial> rough;
  Zy::ZyCollisionGeometry* geometry = nullptr;  // the last one added
};

// A quarter turn about x: the shape's z axis along world y.
const double kAcrossY[4] = {M_SQRT1_2, M_SQRT1_2, 0, 0};
// A quarter turn about y: the shape's z axis along world x.
const double kAlongX[4] = {M_SQRT1_2, 0, M_SQRT1_2, 0};

}  // namespace

TEST(ZyFrameBoxPairs, LyingCylinderAndCapsuleRestOnABox) {
  struct Case {
    const char* what;
    bool cylinder;
    double radius;
  } cases[] = {{"cylinder r 0.5, half height 0.5", true, 0.5}, {"capsule r 0.25, half length 0.5", false, 0.25}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Scene s;
    const double floor[3] = {0, 0, -0.5}, start[3] = {0, 0, k.radius + 0.01};
    s.add(new Zy::ZyBox(4, 4, 1), 0.0, floor);  // top at z = 0
    Zy::ZyGeometry* shape = k.cylinder ? static_cast<Zy::ZyGeometry*>(new Zy::ZyCylinder(0.5, 1.0))
                                       : static_cast<Zy::ZyGeometry*>(new Zy::ZyCapsule(0.25, 1.0));
    Zy::ZyPart* part = s.add(shape, 1.0, start, k.cylinder ? kAcrossY : kAlongX);
    s.step(120);
    EXPECT_NEAR(part->getPosition()[2], k.radius, 2e-3);
    EXPECT_LT(part->getLinearVelocity().length(), 1e-3);
  }
}

TEST(ZyFrameBoxPairs, CylinderRollsDownATurnedBoxWithoutSlipping) {
  Scene s;
  const double slope = 10.0 * M_PI / 180.0;
  // The box turned about y: its top descends along +x' = (cos, 0, -sin).
  const double turn[4] = {std::cos(slope / 2), 0, std::sin(slope / 2), 0};
  const double centre[3] = {0, 0, 0};
  s.add(new Zy::ZyBox(20, 4, 1), 0.0, centre, turn);
  // The cylinder's axis along y, across the slope, resting on the top face (normal
  // (sin, 0, cos)) near its upper end.
  const double up[3] = {std::sin(slope), 0, std::cos(slope)}, along[3] = {std::cos(slope), 0, -std::sin(slope)};
  const double r = 0.5, lift = 0.5 + r;
  const double start[3] = {-6 * along[0] + lift * up[0], 0, -6 * along[2] + lift * up[2]};
  Zy::ZyPart* cylinder = s.add(new Zy::ZyCylinder(r, 1.0), 1.0, start, kAcrossY);
  auto speed = [&] {
    const auto v = cylinder->getLinearVelocity();
    return v[0] * along[0] + v[2] * along[2];
  };
  s.step(60);
  const double v1 = speed();
  s.step(60);
  const double v2 = speed();
  const double expected = 2.0 / 3.0 * kG * std::sin(slope);  // 1.1353 m/s²
  EXPECT_NEAR((v2 - v1) / 1.0, expected, 0.02 * expected);
  // Rolling: the spin about y carries the rim at the centre's speed.
  EXPECT_NEAR(cylinder->getAngularVelocity()[1] * r, v2, 0.02 * v2);
}

TEST(ZyFrameBoxPairs, FastSphereStaysAboveAThinSlabWithContinuousCollision) {
  for (const bool ccd : {false, true}) {
    SCOPED_TRACE(ccd ? "continuous collision and fast moving on" : "both off");
    Scene s;
    Zy::ZyFrame::instance()->setContinuousCollisionDetection(ccd);
    const double slab[3] = {0, 0, 0}, start[3] = {0, 0, 1};
    s.add(new Zy::ZyBox(2, 2, 0.01), 0.0, slab);  // half extents (1, 1, 0.005)
    Zy::ZyPart* sphere = s.add(new Zy::ZySphere(0.05), 1.0, start);
    s.geometry->enableFastMoving(ccd);
    sphere->setLinearVelocity({0, 0, -100});
    if (!ccd) {
      s.step(1);

      EXPECT_LT(sphere->getPosition()[2], -0.005);
      continue;
    }
    double lowest = 1.0;
    for (int i = 0; i < 60; ++i) {
      s.step(1);
      lowest = std::fmin(lowest, sphere->getPosition()[2]);

    }
    EXPECT_GE(lowest, 0.005);
    EXPECT_NEAR(sphere->getPosition()[2], 0.055, 5e-3);  // resting on the slab
    EXPECT_LT(sphere->getLinearVelocity().length(), 0.1);
  }
}
