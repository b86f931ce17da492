// Euler angles: the meaning of each order (turns about fixed axes, first angle first), round
// trips, and gimbal lock.
#include <ZyMath/QuaternionT.h>
#include <ZyMath/ZyEulerAngles.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using Zy::ZyEulerAngles;
using Zy::ZyTransform;
using Vec = ZyMath::Vector3T<double>;
using Quat = ZyMath::QuaternionT<double>;

constexpr ZyEulerAngles::eEulerOrder kOrders[] = {ZyEulerAngles::eXYZ, ZyEulerAngles::eXZY, ZyEulerAngles::eYXZ,
                                                  ZyEulerAngles::eYZX, ZyEulerAngles::eZXY, ZyEulerAngles::eZYX};
// Axes of each order, first to third.
constexpr int kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

Vec unit(int axis) {
  Vec v;
  v[axis] = 1.0;
  return v;
}

// Turn about the first axis, then the second, then the third, all fixed world axes:
// built from quaternions, independently of the angle code.
ZyTransform turnsAboutFixedAxes(int order, double a0, double a1, double a2) {
  const ZyTransform t0(Quat::fromAxisAngle(unit(kAxes[order][0]), a0), Vec());
  const ZyTransform t1(Quat::fromAxisAngle(unit(kAxes[order][1]), a1), Vec());
  const ZyTransform t2(Quat::fromAxisAngle(unit(kAxes[order][2]), a2), Vec());
  return t0 * t1 * t2;
}

void expectSameRotation(const ZyTransform& expected, const ZyTransform& got, double tol) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected[i], got[i], tol) << "element " << i;
}

TEST(ZyEulerAngles, EachOrderTurnsAboutFixedAxesInItsOrder) {
  for (int o = 0; o < 6; ++o) {
    const ZyEulerAngles e(0.3, -0.4, 1.2, kOrders[o]);
    expectSameRotation(turnsAboutFixedAxes(o, 0.3, -0.4, 1.2), e.toMatrix44(), 1e-15);
  }
  // eXYZ by a quarter turn about z only: the x axis goes to y.
  const ZyTransform quarter = ZyEulerAngles(0, 0, M_PI / 2).toMatrix44();
  EXPECT_NEAR(1.0, quarter.transformVector(Vec(1, 0, 0)).y(), 1e-15);
  EXPECT_EQ(ZyEulerAngles::eXYZ, ZyEulerAngles::defaultEulerOrder);
}

TEST(ZyEulerAngles, RoundTripGivesBackTheAnglesInEveryOrder) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> outer(-3.1, 3.1), middle(-1.55, 1.55);
  for (int o = 0; o < 6; ++o)
    for (int trial = 0; trial < 200; ++trial) {
      const ZyEulerAngles in(outer(rng), middle(rng), outer(rng), kOrders[o]);
      ZyTransform t = in.toMatrix44();
      t.setTranslation(7, 8, 9);  // not read
      const ZyEulerAngles out = ZyEulerAngles::fromMatrix44(t, kOrders[o]);
      EXPECT_EQ(kOrders[o], out.getOrder());
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(in[i], out[i], 1e-11) << "order " << o << " angle " << i;
    }
}

TEST(ZyEulerAngles, DefaultOrderRoundTripFromAMatrixArray) {
  double m[4][4];
  ZyEulerAngles(0.3, -0.4, 1.2).toMatrix44(m);
  EXPECT_EQ(0.0, m[3][0]);
  EXPECT_EQ(1.0, m[3][3]);
  EXPECT_EQ(0.0, m[1][3]);
  const ZyEulerAngles back = ZyEulerAngles::fromMatrix44(m);
  EXPECT_NEAR(0.3, back[0], 1e-15);
  EXPECT_NEAR(-0.4, back[1], 1e-15);
  EXPECT_NEAR(1.2, back[2], 1e-15);
  EXPECT_TRUE(ZyEulerAngles().toMatrix44().isIdentity());
}

// Middle angle ±π/2: first and third axes merge. The first angle comes back 0, the third
// carries the turn, and the rotation is the same.
TEST(ZyEulerAngles, GimbalLockFoldsTheFirstAngleIntoTheThird) {
  for (double middle : {M_PI / 2, -M_PI / 2})
    for (int o = 0; o < 6; ++o) {
      const ZyEulerAngles in(0.3, middle, 1.2, kOrders[o]);
      const ZyTransform t = in.toMatrix44();
      const ZyEulerAngles out = ZyEulerAngles::fromMatrix44(t, kOrders[o]);
      EXPECT_EQ(0.0, out[0]) << "order " << o;
      EXPECT_NEAR(middle, out[1], 1e-7) << "order " << o;
      expectSameRotation(t, out.toMatrix44(), 1e-14);
    }
  // eXYZ at +π/2: after the quarter turn about y the first turn, about x, acts about the
  // world z axis against the third one, so (0.3, π/2, 1.2) is (0, π/2, 1.2 − 0.3).
  const ZyEulerAngles folded = ZyEulerAngles::fromMatrix44(ZyEulerAngles(0.3, M_PI / 2, 1.2).toMatrix44());
  EXPECT_NEAR(0.9, folded[2], 1e-12);
}

TEST(ZyEulerAngles, OrderOutsideTheEnumerationIsTheDefault) {
  const ZyTransform t = ZyEulerAngles(0.1, 0.2, 0.3).toMatrix44();
  const ZyEulerAngles e = ZyEulerAngles::fromMatrix44(t, static_cast<ZyEulerAngles::eEulerOrder>(17));
  EXPECT_EQ(ZyEulerAngles::defaultEulerOrder, e.getOrder());
  EXPECT_NEAR(0.2, e[1], 1e-15);
}

}  // namespace
