// Body and centre-of-mass frames, conversions between frames, inertia tensors, row softness.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "QelPool.h"
#include "QeldBody.h"
#include "QeldBodyFrames.h"

namespace {

// Bodies come straight from a small pool, with no world behind them. Each one made by body() is
// remembered in made, because TearDown has to hand it back itself.
class Frames : public ::testing::Test {
 protected:
  void SetUp() override { QelPoolInit(&pool, 4, sizeof(QeldBody), 16); }
  void TearDown() override {
    // The bodies lie in the pool's memory, so they are destroyed before the pool is terminated.
    for (QeldBody* b : made) QeldBodyDestroyInPool(b, &pool);
    QelPoolTerm(&pool);
  }
  QeldBody* body() {
    QeldBody* b = QeldBodyCreateInPool(&pool);
    made.push_back(b);
    return b;
  }
  QelPool pool;
  std::vector<QeldBody*> made;
};

void translation(double T[16], double x, double y, double z) {
  // Indices 0, 5, 10 and 15 are the diagonal. The axes are stored one after another, four entries
  // each, so the origin lies in 12 to 14.
  for (int i = 0; i < 16; ++i) T[i] = (i % 5 == 0) ? 1.0 : 0.0;
  T[12] = x;
  T[13] = y;
  T[14] = z;
}

// A quarter turn about z: the local x axis is the world y axis.
void quarterTurnZ(double T[16], double x, double y, double z) {
  // This comes first because it writes all sixteen entries; the turn then replaces only the x and
  // y axes.
  translation(T, x, y, z);
  T[0] = 0.0;
  T[1] = 1.0;
  T[4] = -1.0;
  T[5] = 0.0;
}

void expectVec(const double* got, double x, double y, double z, double tol = 1e-15) {
  EXPECT_NEAR(got[0], x, tol);
  EXPECT_NEAR(got[1], y, tol);
  EXPECT_NEAR(got[2], z, tol);
}

}  // namespace

TEST(QeldInertiaTensor, BoxAndSphere) {
  double I[3][3];
  QeldMakeInertiaTensorBox(12.0, 1.0, 2.0, 3.0, I);
  // m/12 times the sum of the other two sides squared. Mass 12 makes the factor 1: 4 + 9 = 13, 1 +
  // 9 = 10, 1 + 4 = 5.
  const double box[3] = {13.0, 10.0, 5.0};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(I[r][c], r == c ? box[r] : 0.0);
  // 2/5 · m · r² = 0.4 · 2 · 0.25 = 0.2 on the diagonal.
  QeldMakeInertiaTensorSphere(2.0, 0.5, I);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(I[r][c], r == c ? 0.2 : 0.0);
}

TEST_F(Frames, WithoutOffsetBothTransformsAgree) {
  QeldBody* b = body();
  double T[16];
  quarterTurnZ(T, 1.0, 2.0, 3.0);
  QeldBodySetTransform(b, T);
  // Compared exactly: without an offset, no rounding may creep into either transform.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b->solverBody.comTransform[i], T[i]);
  UpdateBodyTransform(b);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b->transform[i], T[i]);
  // A quarter turn about z: (cos 45°, 0, 0, sin 45°).
  EXPECT_NEAR(b->solverBody.quaternion[0], std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(b->solverBody.quaternion[3], std::sqrt(0.5), 1e-15);
}

// A centre of mass 1 above the body origin; the integration moves the centre-of-mass frame to
// (5, 0, 1) and the body origin follows to (5, 0, 0).
TEST_F(Frames, CentreOfMassOffsetCarriesTheBodyOrigin) {
  QeldBody* b = body();
  double rel[16];
  translation(rel, 0.0, 0.0, 1.0);
  QeldBodySetCenterOfMassRelativeTransform(b, rel);
  expectVec(b->solverBody.comTransform + 12, 0.0, 0.0, 1.0);
  expectVec(b->transform + 12, 0.0, 0.0, 0.0);
  // Written directly, as an integration step would. The body transform is derived from this one
  // and stays stale until UpdateBodyTransform.
  b->solverBody.comTransform[12] = 5.0;
  UpdateBodyTransform(b);
  expectVec(b->transform + 12, 5.0, 0.0, 0.0);
}

TEST_F(Frames, CentreOfMassOffsetTurnsWithTheBody) {
  QeldBody* b = body();
  double rel[16];
  translation(rel, 1.0, 0.0, 0.0);
  QeldBodySetCenterOfMassRelativeTransform(b, rel);
  double T[16];
  quarterTurnZ(T, 0.0, 0.0, 0.0);
  QeldBodySetTransform(b, T);
  // The offset (1, 0, 0) in the body frame points along world y.
  expectVec(b->solverBody.comTransform + 12, 0.0, 1.0, 0.0);
  // The way back: the turned offset (0, 1, 0) is taken off the centre of mass, which returns the
  // origin to zero.
  UpdateBodyTransform(b);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(b->transform[i], T[i], 1e-15);
}

TEST_F(Frames, ConversionsBetweenBodyFrames) {
  QeldBody* a = body();
  QeldBody* b = body();
  double T[16];
  translation(T, 1.0, 2.0, 3.0);
  QeldBodySetTransform(b, T);
  quarterTurnZ(T, 0.0, 0.0, 5.0);
  QeldBodySetTransform(a, T);

  const double p[3] = {4.0, 5.0, 6.0};
  double out[3];
  // A null body stands for the world, so world to world changes nothing.
  QeldConvertVector(nullptr, p, nullptr, out);
  expectVec(out, 4.0, 5.0, 6.0);
  QeldConvertPositionVector(nullptr, p, b, out);  // p − t
  expectVec(out, 3.0, 3.0, 3.0);
  QeldConvertVector(nullptr, p, b, out);  // directions ignore the translation
  expectVec(out, 4.0, 5.0, 6.0);

  const double x[3] = {1.0, 0.0, 0.0};
  QeldConvertVector(a, x, nullptr, out);  // a's x axis is world y
  expectVec(out, 0.0, 1.0, 0.0);
  QeldConvertPositionVector(a, x, b, out);  // (0, 1, 5) in the world, minus b's origin
  expectVec(out, -1.0, -1.0, 2.0);
  double back[3];
  // Back again: adding b's origin gives (0, 1, 5), taking off a's leaves (0, 1, 0), and undoing
  // the turn gives (1, 0, 0).
  QeldConvertPositionVector(b, out, a, back);
  expectVec(back, 1.0, 0.0, 0.0);
}

TEST_F(Frames, ConversionsBetweenCentreOfMassFrames) {
  QeldBody* a = body();
  double rel[16];
  translation(rel, 0.0, 0.0, 1.0);
  QeldBodySetCenterOfMassRelativeTransform(a, rel);
  double T[16];
  quarterTurnZ(T, 2.0, 0.0, 0.0);
  QeldBodySetTransform(a, T);

  const double zero[3] = {0.0, 0.0, 0.0};
  double out[3];
  QeldConvertCOMPositionVector(a, zero, nullptr, out);
  double com[3];
  QeldBodyGetCenterOfMassPosition(a, com);
  expectVec(out, com[0], com[1], com[2]);
  // The offset lies along the turn's axis, so it stays (0, 0, 1) and adds to the origin (2, 0, 0).
  expectVec(out, 2.0, 0.0, 1.0);

  const double y[3] = {0.0, 1.0, 0.0};
  QeldConvertCOMVector(nullptr, y, a, out);  // world y is a's x axis
  expectVec(out, 1.0, 0.0, 0.0);
  const double w[3] = {2.0, 1.0, 1.0};  // one along a's x from its centre of mass
  // w minus the centre of mass is (0, 1, 0), which is a's x axis.
  QeldConvertCOMPositionVector(nullptr, w, a, out);
  expectVec(out, 1.0, 0.0, 0.0);
}

TEST(QeldRowSoftness, EpsilonAndGamma) {
  double e = 0.0, g = 0.0;
  QeldConvertStiffnessDampingToEpsilonGamma(1e6, 1e3, &e, &g, 0.01);
  // damping / (step · stiffness) = 1e3 / 1e4 = 0.1, hence 1 / (1 + 0.1). Epsilon is gamma times
  // the softness 1e-6 over the squared step 1e-4.
  EXPECT_DOUBLE_EQ(g, 1.0 / 1.1);
  EXPECT_NEAR(e, g * 1e-6 / 1e-4, 1e-17);
  EXPECT_NEAR(e, 0.00909, 1e-5);
  // DBL_MAX means rigid. Epsilon must be exactly 0, where plain division would leave a tiny
  // remainder.
  QeldConvertStiffnessDampingToEpsilonGamma(DBL_MAX, 1e3, &e, &g, 0.01);
  EXPECT_EQ(g, 1.0);
  EXPECT_EQ(e, 0.0);
  // With zero softness the damping drops out, however large it is.
  for (double d : {0.0, 1.0, 1e9}) {
    QeldConvertSoftnessDampingToEpsilonGamma(0.0, d, &e, &g, 1.0 / 60.0);
    EXPECT_EQ(g, 1.0);
    EXPECT_EQ(e, 0.0);
  }
}
