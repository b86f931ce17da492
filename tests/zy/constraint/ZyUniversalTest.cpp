// The universal and homokinetic joints: their attachment setters, the frame of their position
// equations and their reset; and a 1 kg box hung 1 m below a static anchor on a universal joint
// (tests/support/AnchoredBoxScene.h), swung and spun at 60 Hz under gravity.
#include <Zy/ZyHomokinetic>
#include <Zy/ZyUniversal>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "QeldBaseConstraint.h"
#include "support/AnchoredBoxScene.h"
#include "support/LogCapture.h"

namespace {

using AnchoredBox::Scene;
using Zy::ZyConstraint;
using Zy::ZyHomokinetic;
using Zy::ZyUniversal;

void expectVector(const double* got, const double* want, double tolerance) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "component " << k;
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Both joints store -1, 0 and 1 and keep them through a reset; any other value is refused in the
// setter's name and the old one stays.
template <class Joint>
void checkLinearAxisReference(const char* scope) {
  Joint joint;
  EXPECT_EQ(joint.getLinearAxisReferencePartIndex(), Joint::kLinearAxisWorld);
  joint.setLinearAxisReferencePartIndex(Joint::kLinearAxisPart1);
  joint._reset();
  EXPECT_EQ(joint.getLinearAxisReferencePartIndex(), Joint::kLinearAxisPart1);
  ZyTest::LogCapture log;
  for (int bad : {2, -2}) {
    joint.setLinearAxisReferencePartIndex(static_cast<typename Joint::LinearAxisReferencePartIndex>(bad));
    EXPECT_EQ(joint.getLinearAxisReferencePartIndex(), Joint::kLinearAxisPart1);
    EXPECT_TRUE(log.contains(std::string(scope) + "::setLinearAxisReferencePartIndex: index " + std::to_string(bad) +
                             " is not -1, 0 or 1 for constraint [].\n"));
  }
  joint.setLinearAxisReferencePartIndex(Joint::kLinearAxisPart0);
  EXPECT_EQ(joint.getLinearAxisReferencePartIndex(), Joint::kLinearAxisPart0);
  EXPECT_EQ(joint.getQeldConstraint()->owner, &joint);
}

TEST(ZyUniversal, TheLinearAxisReferenceIsMinusOneZeroOrOne) { checkLinearAxisReference<ZyUniversal>("ZyUniversal"); }

TEST(ZyHomokinetic, TheLinearAxisReferenceIsMinusOneZeroOrOne) {
  checkLinearAxisReference<ZyHomokinetic>("ZyHomokinetic");
}

// Both parts get the point and the two axes, each normalised, the third their cross product; a
// zero primary is the x axis.
TEST(ZyUniversal, BothPartsGetThePointAndBothAxes) {
  Scene scene(0.0, 0.0, -1.0);
  const double at[3] = {0.0, 0.0, 0.5}, x[3] = {2.0, 0.0, 0.0}, y[3] = {0.0, 3.0, 0.0};
  const double unitX[3] = {1.0, 0.0, 0.0}, unitY[3] = {0.0, 1.0, 0.0}, zero[3] = {0.0, 0.0, 0.0};
  ZyUniversal joint(scene.anchor, scene.box, at, x, y);
  EXPECT_EQ(joint.getPartCount(), 2);
  double p[3], a[3], s[3];
  for (int i = 0; i < 2; ++i) {
    joint.getPartAttachmentPosition(i, p);
    joint.getPartAttachmentAxes(i, a, s);
    expectVector(p, at, 1e-12);
    expectVector(a, unitX, 1e-15);
    expectVector(s, unitY, 1e-15);
  }
  const double z[3] = {0.0, 0.0, 1.0};
  joint.setAttachmentAxes(zero, z);
  for (int i = 0; i < 2; ++i) {
    joint.getPartAttachmentAxes(i, a, s);
    expectVector(a, unitX, 0.0);
    expectVector(s, z, 0.0);
  }
  // The third axis, row 2 of the frame, is primary × secondary = x × z = −y.
  const double* frame = joint.getQeldConstraint()->header.frames[0];
  const double minusY[3] = {0.0, -1.0, 0.0};
  expectVector(frame + 8, minusY, 1e-15);
}

// A null vector is refused in the setter's name and changes nothing; the five-argument form with
// a null point still joins the parts and sets the axes.
TEST(ZyUniversal, NullVectorsAreRefused) {
  Scene scene;
  const double y[3] = {0.0, 1.0, 0.0}, z[3] = {0.0, 0.0, 1.0};
  ZyTest::LogCapture log;
  ZyUniversal joint(scene.anchor, scene.box, nullptr, z, y);
  EXPECT_TRUE(log.contains("ZyUniversal::setAttachmentPosition: Input is null.\n"));
  EXPECT_EQ(joint.getPartCount(), 2);
  double a[3], s[3];
  joint.getPartAttachmentAxes(1, a, s);
  expectVector(a, z, 0.0);
  joint.setAttachmentAxes(y, nullptr);
  joint.setAttachmentAxes(nullptr, z);
  EXPECT_EQ(log.count("ZyUniversal::setAttachmentAxes: Input is null.\n"), 2u);
  joint.getPartAttachmentAxes(1, a, s);
  expectVector(a, z, 0.0);
  expectVector(s, y, 0.0);
}

// The four-argument form gives both parts the point and the primary axis, and the secondary axis
// the low layer chooses for that axis, the same for both.
TEST(ZyHomokinetic, BothPartsGetThePointAndThePrimaryAxis) {
  Scene scene(0.3, 0.0, -1.0);
  const double at[3] = {0.0, 0.0, 0.0}, axis[3] = {0.0, 0.0, -2.0}, down[3] = {0.0, 0.0, -1.0};
  ZyHomokinetic joint(scene.anchor, scene.box, at, axis);
  EXPECT_EQ(joint.getPartCount(), 2);
  double p[2][3], a[2][3], s[2][3];
  for (int i = 0; i < 2; ++i) {
    joint.getPartAttachmentPosition(i, p[i]);
    joint.getPartAttachmentAxes(i, a[i], s[i]);
    expectVector(p[i], at, 1e-12);
    expectVector(a[i], down, 1e-15);
  }
  expectVector(s[1], s[0], 1e-15);
  EXPECT_NEAR(dot(a[0], s[0]), 0.0, 1e-15);

  ZyTest::LogCapture log;
  ZyHomokinetic noAxis(scene.anchor, scene.box, at, nullptr);
  EXPECT_EQ(noAxis.getPartCount(), 2);
  EXPECT_EQ(log.count("ZyConstraint::setPartAttachmentAxes: Input is null.\n"), 2u);
  noAxis.getPartAttachmentPosition(1, p[1]);
  expectVector(p[1], at, 1e-12);
  noAxis.setAttachmentPosition(nullptr);
  EXPECT_TRUE(log.contains("ZyHomokinetic::setAttachmentPosition: Input is null.\n"));
}

// A reset clears the parts and both coordinates' settings; the record stays the joint's.
TEST(ZyUniversal, AResetKeepsTheRecordBound) {
  Scene scene(0.0, 0.0, -1.0);
  const double at[3] = {0.0, 0.0, 0.0}, x[3] = {1.0, 0.0, 0.0}, y[3] = {0.0, 1.0, 0.0};
  ZyUniversal& joint = *scene.add(new ZyUniversal(scene.anchor, scene.box, at, x, y));
  joint.setControl(0, ZyConstraint::kLocked);
  joint.setLimitsActive(1, true);
  joint._reset();
  EXPECT_EQ(joint.getPartCount(), 0);
  EXPECT_EQ(joint.getControl(0), ZyConstraint::kFree);
  EXPECT_FALSE(joint.getLimitsActive(1));
  EXPECT_EQ(joint.getQeldConstraint()->owner, &joint);
}

// Hung 1 m below the joint (axes x on the anchor, y on the box), swung about x and spun about the
// vertical: the joint takes the spin out, and for 10 s the box's point stays within 1 mm of the
// anchor's while the anchor's x axis stays perpendicular to the box's y axis (|x0·y1| < 1e-3).
TEST(ZyUniversalPhysics, TheCrossStaysSquareWhileTheBoxSwings) {
  Scene scene(0.0, 0.0, -1.0);
  const double at[3] = {0.0, 0.0, 0.0}, x[3] = {1.0, 0.0, 0.0}, y[3] = {0.0, 1.0, 0.0};
  ZyUniversal& joint = *scene.add(new ZyUniversal(scene.anchor, scene.box, at, x, y));
  scene.box->setAngularVelocity({0.5, 0.3, 2.0});
  scene.box->setLinearVelocity({0.3, -0.5, 0.0});
  double gap = 0.0, square = 0.0, swing = 0.0;
  for (int n = 0; n < 600; ++n) {
    Scene::step();
    double p0[3], p1[3], a0[3], s0[3], a1[3], s1[3];
    joint.getPartAttachmentPosition(0, p0);
    joint.getPartAttachmentPosition(1, p1);
    joint.getPartAttachmentAxes(0, a0, s0);
    joint.getPartAttachmentAxes(1, a1, s1);
    gap = std::max(gap, std::sqrt((p1[0] - p0[0]) * (p1[0] - p0[0]) + (p1[1] - p0[1]) * (p1[1] - p0[1]) +
                                  (p1[2] - p0[2]) * (p1[2] - p0[2])));
    square = std::max(square, std::fabs(dot(a0, s1)));
    swing = std::max(swing, std::fabs(joint.getCoordinateCurrentPosition(0)));
  }
  EXPECT_LT(gap, 1e-3);
  EXPECT_LT(square, 1e-3);
  EXPECT_GT(swing, 0.1);  // 0.5 rad/s about x swings it about 0.16 rad
}

}  // namespace
