#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include <Zy/ZyContactMaterial>

#include "DovAssocArray.h"
#include "QelMemoryAPI.h"
#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldContact.h"
#include "QeldWorld.h"
#include "QeldcConstraintParameters.h"
#include "QeldcContact.h"
#include "QeldcRowFrame.h"
#include "QeldsConstraints.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyMaterialBase;
using Axis = ZyMaterialBase::FrictionAxis;
using Model = ZyMaterialBase::FrictionModel;

constexpr double kH = 1.0 / 60.0;

void expectVec(const double* v, double x, double y, double z, double tol = 1e-15) {
  EXPECT_NEAR(v[0], x, tol);
  EXPECT_NEAR(v[1], y, tol);
  EXPECT_NEAR(v[2], z, tol);
}

// A ball (body 0) on a contact, against a second body or the static ground (slot 1 empty), a
// row store of 48 rows that knows both bodies, and the default row softness for step h. The
// normal points from body 1 towards body 0.
class QeldcContactTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world = QeldWorldCreate(8, 8);
    ball = QeldBodyCreate(world);
    other = QeldBodyCreate(world);
    QeldBodyEnable(ball, true);
    QeldBodyEnable(other, true);
    contact = QeldContactCreate(world);
    rows = QeldsConstraintsCreate(QelMemoryAPI);
    ASSERT_TRUE(QeldsConstraintsResize(rows, 16, 4, 48));
    entries[0] = {&ball->solverBody, 0};
    entries[1] = {&other->solverBody, 1};
    map.count = 2;
    map.entries = entries;
    DovAssocArraySort(&map);
    QeldsConstraintsSetIndices(rows, &map);
    resetStore();
    QeldcSetDefaultConstraintParameters(&params);
    QeldcUpdateConstraintParameters(&params, 0, 0.0, 0.0, 0.0, kH);
    QeldContactSetNormal(contact, 0.0, 0.0, 1.0);
    onGround();
  }
  void TearDown() override {
    QeldsConstraintsDestroy(rows);
    QeldWorldDestroy(world);
  }

  void resetStore() { ASSERT_TRUE(QeldsConstraintsReset(rows, 48, 16, 4)); }
  void onGround() { attach(nullptr); }
  void onOther() { attach(other); }
  void attach(QeldBody* second) {
    QeldConstraintDisable(contact);
    QeldContactSetBodies(contact, ball, second);
    QeldConstraintEnable(contact);
  }

  Zy::ZyContactMaterial& material() { return *QeldContactGetParams(contact); }
  void setModels(Model model, std::initializer_list<int> axes) {
    for (int a : axes) material().setFrictionModel(static_cast<Axis>(a), model);
  }
  void setAll(void (ZyMaterialBase::*set)(Axis, double), double value) {
    for (int a = 0; a < 5; ++a) (material().*set)(static_cast<Axis>(a), value);
  }
  // Builds the contact's rows; the accessors below read the last build's local row k.
  int build() {
    first = rows->rowCount;
    return QeldcAddContact(rows, &contact->header, &params);
  }
  double lower(int k) const { return rows->lower[first + k]; }
  double upper(int k) const { return rows->upper[first + k]; }
  double epsilon(int k) const { return rows->epsilon[first + k]; }
  double gamma(int k) const { return rows->gamma[first + k]; }
  double velocity(int k) const { return rows->velocity[first + k]; }
  double phi(int k) const { return rows->phi[first + k]; }
  int type(int k) const { return rows->rowFlags[first + k]; }

  QeldWorld* world = nullptr;
  QeldBody* ball = nullptr;
  QeldBody* other = nullptr;
  QeldContact* contact = nullptr;
  QeldsConstraints* rows = nullptr;
  DovAssocArrayEntry entries[2];
  DovAssocArray map{};
  QeldcConstraintParameters params{};
  int first = 0;
};

// Ball centre x0 = (1, 2, 3), other body x1 = (−1, 0, 0), contact point p = (0.5, 1, 0.5),
// n = (0, 0, 1):
//   ρ0 = p − x0 = (−0.5, −1, −2.5),  ρ0 × n = (−1, 0.5, 0);
//   ρ1 = p − x1 = (1.5, 1, 0.5),     ρ1 × n = (1, −1.5, 0);
//   J = [ nᵀ  (ρ0 × n)ᵀ   −nᵀ  −(ρ1 × n)ᵀ ] = [ 0 0 1  −1 0.5 0    0 0 −1  −1 1.5 0 ],
// and the rigid row is a linear position row with C = −penetration, λ ∈ [−adhesion, ∞).
TEST_F(QeldcContactTest, TheNormalRowIsTheHandWrittenJacobianOfTwoBodies) {
  QeldBodySetPosition(ball, 1.0, 2.0, 3.0);
  QeldBodySetPosition(other, -1.0, 0.0, 0.0);
  onOther();
  QeldContactSetPosition(contact, 0.5, 1.0, 0.5);
  QeldContactSetPenetration(contact, 0.02);
  material().setAdhesiveForce(3.0);

  ASSERT_EQ(build(), 1);
  ASSERT_EQ(rows->blockCount, 2);
  EXPECT_EQ(rows->blockBody[0], &ball->solverBody);
  EXPECT_EQ(rows->blockBody[1], &other->solverBody);
  const double J0[6] = {0, 0, 1, -1, 0.5, 0}, J1[6] = {0, 0, -1, -1, 1.5, 0};
  for (int e = 0; e < 6; ++e) {
    EXPECT_DOUBLE_EQ(rows->blockJ[0][e], J0[e]) << "body 0, element " << e;
    EXPECT_DOUBLE_EQ(rows->blockJ[1][e], J1[e]) << "body 1, element " << e;
  }
  EXPECT_EQ(phi(0), -0.02);
  EXPECT_EQ(lower(0), -3.0);
  EXPECT_EQ(upper(0), DBL_MAX);
  // Rigid: type 10 without 32, the parameters' linear softness.
  EXPECT_EQ(type(0), kQeldcRowLinearPosition);
  EXPECT_DOUBLE_EQ(epsilon(0), params.linearEpsilon);
  EXPECT_DOUBLE_EQ(gamma(0), params.linearGamma);
}

// restitution e = 0.5, threshold 0.1: an approach v_n = −1 m/s leaves at −e·v_n = 0.5 m/s;
// −0.05 m/s is below the threshold and does not bounce; a separating ball does not either.
TEST_F(QeldcContactTest, OnlyAnApproachFasterThanTheThresholdBounces) {
  material().setRestitution(0.5);
  material().setRestitutionThreshold(0.1);
  struct Case {
    double vz, target;
  } const cases[] = {{-1.0, 0.5}, {-0.05, 0.0}, {-0.1, 0.0}, {2.0, 0.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.vz);
    QeldBodySetLinearVelocity(ball, 0.3, 0.0, k.vz);
    ASSERT_EQ(build(), 1);
    EXPECT_DOUBLE_EQ(velocity(0), k.target);
  }
}

// A compliant material (compliance 1e-6, damping 1e3) per contact surface s: C' = 1e-6/s and
// D' = 1e3·s, gamma = 1/(D'·C'·60 + 1) = 1/1.06 for every s, epsilon = C'·gamma·3600. A surface
// of 0 or below is used as 1 for the step, with the message, and stays stored.
TEST_F(QeldcContactTest, ACompliantNormalRowIsSoftenedPerContactSurface) {
  material().setCompliance(1e-6);
  material().setDamping(1e3);
  const std::string message = "QeldcAddContact: invalid contact surface, the contact surface is reset to 1.\n";
  struct Case {
    double surface, used;
  } const cases[] = {{1.0, 1.0}, {2.0, 2.0}, {0.0, 1.0}, {-2.0, 1.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.surface);
    QeldContactSetSurface(contact, k.surface);
    ZyTest::LogCapture log;
    ASSERT_EQ(build(), 1);
    EXPECT_EQ(log.count(message), k.surface > 0.0 ? 0u : 1u);
    EXPECT_TRUE(k.surface > 0.0 || log.contains(message, Zy::kLogDebug));
    EXPECT_DOUBLE_EQ(gamma(0), 1.0 / 1.06);
    EXPECT_DOUBLE_EQ(epsilon(0), 1e-6 / k.used * 3600.0 / 1.06);
    EXPECT_EQ(type(0), kQeldcRowLinearPosition | kQeldcRowOwnFactors);
    EXPECT_EQ(QeldContactGetSurface(contact), k.surface);
  }
}

// Softening by a surface that overflows the products keeps the row's factors finite: a damping
// near DBL_MAX on a surface above 1 saturates to rigid (the step's default softness, gamma 1/6
// and epsilon 6e-8 at h = 1/60), and the smallest surface makes
// the compliance saturate at DBL_MAX: the row is as soft as a row can be (epsilon DBL_MAX).
TEST_F(QeldcContactTest, ExtremeContactSurfacesKeepTheNormalRowFinite) {
  struct Case {
    double damping, surface, gamma, epsilon;
  } const cases[] = {
      {1e308, 2.0, 1.0 / 6.0, 6e-8},
      {1e3, 5e-324, 1.0, DBL_MAX},
  };
  material().setCompliance(1e-6);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.surface);
    material().setDamping(k.damping);
    QeldContactSetSurface(contact, k.surface);
    ASSERT_EQ(build(), 1);
    EXPECT_NEAR(gamma(0), k.gamma, 1e-9);
    EXPECT_DOUBLE_EQ(epsilon(0), k.epsilon);
  }
}

// The directions of the friction rows are tangents orthogonal to n and to each other: unit
// tangents chosen from n while the friction direction is not set (t1 written back), and from
// a set direction d: t1 the unit projection of d on the tangent plane and t2 = t1 × n, unit
// even when d is neither unit nor across n (else the secondary friction would be scaled).
// The rows follow the axis order: t1, t2, then about n, t1, t2.
TEST_F(QeldcContactTest, FrictionRowsAreOrthogonalToTheNormal) {
  setModels(ZyMaterialBase::kFrictionModelBox, {0, 1, 2, 3, 4});
  struct Case {
    const char* what;
    double n[3];
    bool set;
    double d[3];
    double t1[3];  // NaN: only orthogonality is checked
    double t2Squared;
  } const cases[] = {
      {"n = z, chosen", {0, 0, 1}, false, {}, {1, 0, 0}, 1.0},
      {"n = y, chosen", {0, 1, 0}, false, {}, {0, 0, 1}, 1.0},
      {"n oblique, chosen", {1.0 / 3, 2.0 / 3, 2.0 / 3}, false, {}, {NAN, NAN, NAN}, 1.0},
      // d × z = (1, −1, 0): t1 = (1, 1, 0)/√2, t2 = (1, −1, 0)/√2.
      {"n = z, set along (1, 1, 5)", {0, 0, 1}, true, {1, 1, 5}, {M_SQRT1_2, M_SQRT1_2, 0}, 1.0},
      {"n oblique, set across n", {1.0 / 3, 2.0 / 3, 2.0 / 3}, true, {2.0 / 3, 1.0 / 3, -2.0 / 3},
       {2.0 / 3, 1.0 / 3, -2.0 / 3}, 1.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    QeldContactReset(contact);
    onGround();
    setModels(ZyMaterialBase::kFrictionModelBox, {0, 1, 2, 3, 4});
    QeldContactSetNormal(contact, k.n[0], k.n[1], k.n[2]);
    if (k.set) QeldContactSetDirection(contact, k.d[0], k.d[1], k.d[2]);
    double blocks[2][36] = {};
    double* J[2] = {blocks[0], blocks[1]};
    double e[3][3];
    QeldcGetContactJacobian(contact, J, e);
    const double* n = e[0];
    const double* t1 = e[1];
    const double* t2 = e[2];
    EXPECT_NEAR(QelVector3Dot(t1, n), 0.0, 1e-15);
    EXPECT_NEAR(QelVector3Dot(t2, n), 0.0, 1e-15);
    EXPECT_NEAR(QelVector3Dot(t1, t2), 0.0, 1e-15);
    EXPECT_NEAR(QelVector3Dot(t1, t1), 1.0, 1e-15);
    EXPECT_NEAR(QelVector3Dot(t2, t2), k.t2Squared, 1e-15);
    if (!std::isnan(k.t1[0])) expectVec(t1, k.t1[0], k.t1[1], k.t1[2]);
    double stored[3];
    QeldContactGetDirection(contact, stored);
    if (!k.set) expectVec(stored, t1[0], t1[1], t1[2], 0.0);
    // Ball rows: linear along n, t1, t2; angular rows about n, t1, t2, negated for slot 1.
    const double* linear[3] = {n, t1, t2};
    for (int r = 0; r < 3; ++r) {
      expectVec(J[0] + 6 * r, linear[r][0], linear[r][1], linear[r][2], 0.0);
      expectVec(J[0] + 6 * (r + 3) + 3, linear[r][0], linear[r][1], linear[r][2], 0.0);
      expectVec(J[1] + 6 * (r + 3) + 3, -linear[r][0], -linear[r][1], -linear[r][2], 0.0);
    }
  }
}

// Normal force N = 10, μ = 0.5, box force −3, a ball at rest (sticking, σ = 1): every model
// but None writes a row on each of the five axes, bounded by
//   Box ±|F_box| = ±3;  Scaled Box [−0, 0], listed with σ·μ for the solver to scale;
//   Scaled Box Fast ±N·μ = ±5, also listed;  Box proportional Low and High ±N·σ·μ = ±5;
//   Neutral, taken as box proportional, ±5.
TEST_F(QeldcContactTest, FrictionBoundsFollowTheModelOfEachAxis) {
  struct Case {
    Model model;
    double bound;  // NaN: the scaled box's [−0, 0]
    int scaled, fast;
  } const cases[] = {
      {ZyMaterialBase::kFrictionModelBox, 3.0, 0, 0},
      {ZyMaterialBase::kFrictionModelScaledBox, NAN, 5, 0},
      {ZyMaterialBase::kFrictionModelBoxProportionalLow, 5.0, 0, 0},
      {ZyMaterialBase::kFrictionModelBoxProportionalHigh, 5.0, 0, 0},
      {ZyMaterialBase::kFrictionModelScaledBoxFast, 5.0, 0, 5},
      {ZyMaterialBase::kFrictionModelNeutral, 5.0, 0, 0},
  };
  contact->data.normalForce = 10.0;
  setAll(&ZyMaterialBase::setFrictionCoefficient, 0.5);
  setAll(&ZyMaterialBase::setBoxFrictionForce, -3.0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.model);
    resetStore();
    setModels(k.model, {0, 1, 2, 3, 4});
    ASSERT_EQ(build(), 6);
    for (int r = 1; r < 6; ++r) {
      SCOPED_TRACE(r);
      if (std::isnan(k.bound)) {
        EXPECT_EQ(lower(r), 0.0);
        EXPECT_TRUE(std::signbit(lower(r)));
        EXPECT_EQ(upper(r), 0.0);
      } else {
        EXPECT_DOUBLE_EQ(lower(r), -k.bound);
        EXPECT_DOUBLE_EQ(upper(r), k.bound);
      }
      const bool listed = k.scaled || k.fast;
      EXPECT_EQ(rows->frictionReference[first + r], listed ? r : -1);
      EXPECT_EQ(rows->frictionCoefficient[first + r], listed ? 0.5 : 0.0);
      EXPECT_EQ(type(r), r < 3 ? kQeldcRowLinearLoss | kQeldcRowOwnFactors : kQeldcRowAngularLoss);
    }
    EXPECT_EQ(rows->scaledBoxCount, k.scaled);
    EXPECT_EQ(rows->scaledBoxFastCount, k.fast);
    EXPECT_EQ(rows->frictionReference[first], -1);
  }
  // None on every axis: the normal row alone, and no friction state is touched.
  resetStore();
  setModels(ZyMaterialBase::kFrictionModelNone, {0, 1, 2, 3, 4});
  QeldContactSetPosition(contact, 1.0, 2.0, 3.0);
  contact->data.integratedDisplacement[0] = 0.25;
  const uint32_t flags = contact->data.stateFlags;
  ASSERT_EQ(build(), 1);
  EXPECT_EQ(contact->data.integratedDisplacement[0], 0.25);
  expectVec(contact->data.positionRel0, 0, 0, 0, 0.0);
  EXPECT_EQ(contact->data.stateFlags, flags);
}

// Ball sliding at 1 m/s along t1 = (1, 0, 0) over the ground, threshold 0.1, N = 10, μ = 0.5,
// static friction scale 2, Box proportional Low: the contact slides, so σ = 1, and on the
// ellipse the slip (c1, c2) = (1, 0) leaves the primary bound at N·μ = 5 and the secondary at
// 0.1·5 = 0.5. The kinetic rows are softened by slip speed over bound: epsilon = (1/5)/h = 12
// on the primary row; the secondary, without slip, is floored to the loss rate. At rest the
// contact sticks and the static scale doubles both linear bounds to ±10.
TEST_F(QeldcContactTest, ASlidingContactHasKineticBoundsOnTheEllipse) {
  contact->data.normalForce = 10.0;
  contact->data.slidingVelocityThreshold = 0.1;
  setModels(ZyMaterialBase::kFrictionModelBoxProportionalLow, {0, 1});
  setAll(&ZyMaterialBase::setFrictionCoefficient, 0.5);
  setAll(&ZyMaterialBase::setStaticFrictionScale, 2.0);

  QeldBodySetLinearVelocity(ball, 1.0, 0.0, 0.0);
  ASSERT_EQ(build(), 3);
  EXPECT_EQ(contact->data.sliding, 1);
  EXPECT_DOUBLE_EQ(upper(1), 5.0);
  EXPECT_DOUBLE_EQ(lower(1), -5.0);
  EXPECT_DOUBLE_EQ(upper(2), 0.5);
  EXPECT_DOUBLE_EQ(epsilon(1), 12.0);
  EXPECT_EQ(gamma(1), 0.0);
  EXPECT_DOUBLE_EQ(epsilon(2), params.linearLossRate);
  EXPECT_EQ(contact->data.stateFlags & QELD_CONTACT_FRICTION_ROWS, QELD_CONTACT_FRICTION_ROWS);

  QeldBodySetLinearVelocity(ball, 0.0, 0.0, 0.0);
  ASSERT_EQ(build(), 3);
  EXPECT_EQ(contact->data.sliding, 0);
  EXPECT_DOUBLE_EQ(upper(1), 10.0);
  EXPECT_DOUBLE_EQ(upper(2), 10.0);
}

// A Scaled Box row is clamped by the solver at σμ of this step's normal force, not at the bound
// from the carried normal force that softens it here, so a sliding axis is softened by v_th,
// not its slip speed, over that bound: at this step's slip the row can then carry more than the
// carried share and reach the solver's clamp. Ball sliding at u = (0.12, 0.09) over the ground,
// v_th = 0.1, N = 10, μ = 0.5: on the ellipse (0.8, 0.6) the bounds are 4 and 3, and only the
// primary axis passes v_th.
//   Box proportional:  epsilon = (|u_j|/bound_j)/h = (0.12/4)·60 = 1.8 and (0.09/3)·60 = 1.8;
//   Scaled Box:        epsilon_1 = (v_th/4)·60 = 1.5, the slow axis as before (1.8);
//   integrated slip on, max(v_th, s_j)/bound_j: 1.8 and 2.0 for both models but Scaled Box's
//   primary, (0.1/4)·60 = 1.5.
// The listed coefficient is σ·share·μ = 0.8·0.5 and 0.6·0.5.
TEST_F(QeldcContactTest, ASlidingScaledBoxRowIsSoftEnoughToReachTheSolversBound) {
  struct Case {
    Model model;
    bool integrated;
    double epsilon1, epsilon2;
  } const cases[] = {
      {ZyMaterialBase::kFrictionModelBoxProportionalLow, false, 1.8, 1.8},
      {ZyMaterialBase::kFrictionModelScaledBox, false, 1.5, 1.8},
      {ZyMaterialBase::kFrictionModelBoxProportionalLow, true, 1.8, 2.0},
      {ZyMaterialBase::kFrictionModelScaledBox, true, 1.5, 2.0},
  };
  contact->data.normalForce = 10.0;
  contact->data.slidingVelocityThreshold = 0.1;
  setAll(&ZyMaterialBase::setFrictionCoefficient, 0.5);
  QeldBodySetLinearVelocity(ball, 0.12, 0.09, 0.0);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.model << (k.integrated ? " integrated" : ""));
    resetStore();
    setModels(k.model, {0, 1});
    material().setIntegratedSlipDisplacement(k.integrated);
    ASSERT_EQ(build(), 3);
    EXPECT_EQ(contact->data.sliding, 1);
    EXPECT_DOUBLE_EQ(epsilon(1), k.epsilon1);
    EXPECT_DOUBLE_EQ(epsilon(2), k.epsilon2);
    EXPECT_EQ(gamma(1), 0.0);
    EXPECT_EQ(gamma(2), 0.0);
    if (k.model == ZyMaterialBase::kFrictionModelScaledBox) {
      EXPECT_EQ(upper(1), 0.0);
      EXPECT_DOUBLE_EQ(rows->frictionCoefficient[first + 1], 0.4);
      EXPECT_DOUBLE_EQ(rows->frictionCoefficient[first + 2], 0.3);
    } else {
      EXPECT_DOUBLE_EQ(upper(1), 4.0);
      EXPECT_DOUBLE_EQ(upper(2), 3.0);
    }
  }
}

// Integrated slip on, a matched contact sticking (slip 0.05 m/s along t1 under the 0.1
// threshold), compliance C = 1e-3, N = 10, μ = 0.5 (bound 5, reach C·bound = 5e-3):
//   build 1 seeds D = 1e-14 per component, phi 0;
//   build 2 adds h·0.05 along d = t1 = (1, 0, 0):  phi_1 = 1e-14 + 0.05/60, phi_2 = 1e-14;
//   build 3 adds it again.
// The rows are position-level springs (8|32, 64 as matched) with δ = bound/v_th = 50:
//   gamma = 1/(50·C·60 + 1) = 1/4,  epsilon = C·gamma·3600 = 0.9.
// With compliance 1e-4 the reach is 5e-4 and the displacement is clamped to it.
TEST_F(QeldcContactTest, AStickingContactIntegratesItsSlipIntoSprings) {
  contact->data.normalForce = 10.0;
  contact->data.slidingVelocityThreshold = 0.1;
  contact->data.stateFlags = QELD_CONTACT_MATCHED;
  material().setIntegratedSlipDisplacement(true);
  material().setCompliance(1e-3);
  material().setFrictionModel(ZyMaterialBase::kFrictionAxisLinear, ZyMaterialBase::kFrictionModelBoxProportionalHigh);
  setAll(&ZyMaterialBase::setFrictionCoefficient, 0.5);
  QeldBodySetLinearVelocity(ball, 0.05, 0.0, 0.0);

  ASSERT_EQ(build(), 3);
  expectVec(contact->data.integratedDisplacement, 1e-14, 1e-14, 1e-14, 0.0);
  EXPECT_EQ(phi(1), 0.0);
  EXPECT_EQ(contact->data.stateFlags, QELD_CONTACT_MATCHED | QELD_CONTACT_FRICTION_ROWS |
                                          QELD_CONTACT_DISPLACEMENT_VALID);
  const int spring = kQeldcRowLinear | kQeldcRowPosition | kQeldcRowOwnFactors | kQeldcRowWarmStart;
  for (int k = 1; k < 3; ++k) {
    EXPECT_EQ(type(k), spring);
    EXPECT_DOUBLE_EQ(gamma(k), 0.25);
    EXPECT_DOUBLE_EQ(epsilon(k), 0.9);
    EXPECT_DOUBLE_EQ(upper(k), 5.0);
  }
  EXPECT_EQ(type(0), kQeldcRowLinearPosition | kQeldcRowOwnFactors | kQeldcRowWarmStart);

  const double step = 0.05 * kH;
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(build(), 3);
    EXPECT_NEAR(phi(1), 1e-14 + n * step, 1e-17);
    EXPECT_NEAR(phi(2), 1e-14, 1e-17);
  }
  expectVec(contact->data.integratedDisplacement, 1e-14 + 2 * step, 1e-14, 0.0, 1e-17);

  material().setCompliance(1e-4);
  ASSERT_EQ(build(), 3);
  EXPECT_DOUBLE_EQ(phi(1), 5e-4);

  // Unmatched, the integration starts over from the contact point.
  contact->data.stateFlags = 0;
  QeldContactSetPosition(contact, 0.0, 0.0, -0.5);
  ASSERT_EQ(build(), 3);
  expectVec(contact->data.positionRel0, 0.0, 0.0, -0.5, 0.0);
  expectVec(contact->data.positionRel1, 0.0, 0.0, -0.5, 0.0);
  EXPECT_EQ(contact->data.stateFlags & QELD_CONTACT_DISPLACEMENT_VALID, 0u);
  expectVec(contact->data.integratedDisplacement, 0, 0, 0, 0.0);
}

// Calls that mean nothing push no row.
TEST_F(QeldcContactTest, BadCallsAreRefused) {
  QeldBaseConstraint* hinge = BaseConstraintCreate(world);
  hinge->header.kind = kQeldKindHinge;
  QeldcConstraintParameters noStep = params;
  noStep.h = 0.0;
  struct Case {
    const char* message;
    QeldsConstraints* rows;
    QeldcConstraintHeader* header;
    const QeldcConstraintParameters* params;
  } const cases[] = {
      {"QeldcAddContact: Header is null.\n", rows, nullptr, &params},
      {"QeldcAddContact: Parameters is null.\n", rows, &contact->header, nullptr},
      {"QeldcAddContact: Header is not a contact's (kind 1).\n", rows, &hinge->header, &params},
      {"QeldcAddContact: The parameters have no positive finite time step (0).\n", rows, &contact->header,
       &noStep},
      {"QeldcBeginConstraint: Row store is null.\n", nullptr, &contact->header, &params},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    ZyTest::LogCapture log;
    EXPECT_EQ(QeldcAddContact(k.rows, k.header, k.params), 0);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(rows->rowCount, 0);
  }
  ZyTest::LogCapture log;
  double out[3] = {7, 7, 7};
  QeldcContactGetSlipVelocity(&hinge->header, out);
  expectVec(out, 0, 0, 0, 0.0);
  QeldcGetContactJacobian(contact, nullptr, nullptr);
  EXPECT_TRUE(log.contains("QeldcGetContactJacobian: Jacobian blocks are null.\n", Zy::kLogDebug));
}

}  // namespace

// The anchors a build starts from are the contact point in each anchor body's frame (world
// without one): ball at (1, 2, 3) turned by 90° about z (x axis (0, 1, 0), y axis (−1, 0, 0)),
// p = (0.5, 1, 0.5): d = p − x = (−0.5, −1, −2.5), in the ball's frame (d·x, d·y, d·z) =
// (−1, 0.5, −2.5); with the ground as the second anchor it stays p.
TEST_F(QeldcContactTest, AnUnmatchedBuildAnchorsThePointInEachAnchorBodysFrame) {
  const double T[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  QeldBodySetTransform(ball, T);
  QeldContactSetAnchorBodies(contact, ball, nullptr);
  QeldContactSetPosition(contact, 0.5, 1.0, 0.5);
  setModels(ZyMaterialBase::kFrictionModelBox, {0, 1});
  contact->data.stateFlags = 0;
  ASSERT_EQ(build(), 3);
  expectVec(contact->data.positionRel0, -1.0, 0.5, -2.5, 1e-15);
  expectVec(contact->data.positionRel1, 0.5, 1.0, 0.5, 0.0);
}
