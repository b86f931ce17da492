// The contact gear: a generic constraint of two slots and two rows whose kinematic update finds
// the pitch point of two meshing gears and their teeth position, and whose row update holds that
// position at the reference along the common normal. Notation: C_i, A_i, B_i gear i's centre,
// axis and angle reference (its attachment point, primary and secondary axes), r_i its radius,
// D = C_0 − C_1, N the common normal, R_i the radial direction from C_i to the pitch point,
// T_i = N × R_i.
#include <Zy/ZyContactGear>
#include <Zy/ZyContactGearState>
#include <Zy/ZyMassProperties>
#include <Zy/ZyPart>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "QelCheck.h"

namespace Zy {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kTiny = 1e-14;
constexpr double kMeshSlack = 1e-7;
using Vector3 = ZyContactGear::Vector3;

bool circular(ZyContactGear::GearTypeEnum t) { return t != ZyContactGear::kRack && t != ZyContactGear::kWorm; }

}  // namespace

ZyContactGear::ZyContactGear() : ZyGenericConstraint(2, 2) { init(); }

ZyContactGear::ZyContactGear(ZyPart* part0, ZyPart* part1, double radius0, double radius1, const double* axis0,
                             const double* axis1)
    : ZyGenericConstraint(2, 2) {
  init();
  QEL_REFUSE_IN("ZyContactGear", !part0 || !part1 || !axis0 || !axis1, , "The parts and axes must not be null.\n");
  setPart(0, part0);
  setPart(1, part1);
  const Vector3 p0(part0->getPosition()), p1(part1->getPosition()), d = p0 - p1;
  const Vector3 a0(axis0), a1(axis1);
  Vector3 s0 = d.cross(a0), s1 = d.cross(a1);
  s0.normalize();
  s1.normalize();
  setPartAndAttachment(0, part0, p0.data(), a0.data(), s0.data());
  setPartAndAttachment(1, part1, p1.data(), a1.data(), s1.data());
  mType[0] = mType[1] = kCircular;
  setRadius(0, radius0);
  setRadius(1, radius1);
  resetInitialPosition();
}

ZyContactGear::~ZyContactGear() { enable(false); }

void ZyContactGear::init() {
  mMaxForceForward = DBL_MAX;
  mMaxForceReverse = DBL_MAX;
  mStiffness = DBL_MAX;
  mProximityStiffness = DBL_MAX;
  addConstraintEquationDefinition("Constraint Teeth Contact");
  addConstraintEquationDefinition("Proximity Contact");
}

void ZyContactGear::setPart(int index, ZyPart* part) {
  ZyConstraint::setPart(index, part);
  resetInitialPosition();
}

bool ZyContactGear::gearIndex(int i, const char* method) const {
  if (i == 0 || i == 1) return true;
  LogDebug("ZyContactGear::%s: part index must be 0 or 1.\n", method);
  return false;
}

void ZyContactGear::setRadius(int i, double r) {
  if (!(r >= 0.0) || !std::isfinite(r) || (i != 0 && i != 1)) {
    LogDebug("ZyContactGear::setRadius: radius must be larger of equal to 0 and part index 0 or 1.\n");
    return;
  }
  mRadius[i] = r;
  testGearConfiguration();
}

double ZyContactGear::getRadius(int i) const { return gearIndex(i, __func__) ? mRadius[i] : 0.0; }

void ZyContactGear::setGearType(int i, GearTypeEnum t) {
  if ((i != 0 && i != 1) || t < kCircular || t >= kInvalid) {
    LogDebug("ZyContactGear::setGearType: part index must be 0 or 1.");
    return;
  }
  if (!circular(mType[1 - i]) && !circular(t)) {
    LogDebug("ZyContactGear::setGearType: at least one of the gear must be of type circular.");
    return;
  }
  mType[i] = t;
  testGearConfiguration();
}

ZyContactGear::GearTypeEnum ZyContactGear::getGearType(int i) const {
  if (i == 0 || i == 1) return mType[i];
  LogDebug("ZyContactGear::getGearType: part index must be 0 or 1.");
  return kInvalid;
}

void ZyContactGear::setTeethCount0(int n) {
  if (n < 0) {
    LogDebug("ZyContactGear::setTeethCount0: count must >= 0.\n");
    return;
  }
  mTeethCount[0] = n;
  testGearConfiguration();
}

void ZyContactGear::setTeethCount1(int n) {
  if (n < 0) {
    LogDebug("ZyContactGear::setTeethCount1: count must be >= 0.\n");
    return;
  }
  mTeethCount[1] = n;
  testGearConfiguration();
}

void ZyContactGear::setBacklash(double b) {
  if (!(b >= 0.0) || !std::isfinite(b)) {
    LogDebug("ZyContactGear::setBacklash: backlash must be larger of equal to 0.\n");
    return;
  }
  mBacklash = b;
  testGearConfiguration();
}

void ZyContactGear::setWormGearLeadAngle(double a) {
  if (!(std::fabs(a) <= kQuarterPi)) {
    LogDebug("ZyContactGear::setWormGearAngle: angle should be within -ZY_PI/4 and ZY_PI/4.\n");
    return;
  }
  mLeadAngle = a;
  mTanLeadAngle = std::tan(a);
}

void ZyContactGear::setMaxForceForward(double f) {
  QEL_REFUSE_IN("ZyContactGear", !std::isfinite(f), , "Force %g must be finite.\n", f);
  mMaxForceForward = f;
}

void ZyContactGear::setMaxForceReverse(double f) {
  QEL_REFUSE_IN("ZyContactGear", !std::isfinite(f), , "Force %g must be finite.\n", f);
  mMaxForceReverse = f;
}

void ZyContactGear::setStiffness(double k) {
  QEL_REFUSE_IN("ZyContactGear", !std::isfinite(k), , "Stiffness %g must be finite.\n", k);
  mStiffness = k;
}

void ZyContactGear::setDamping(double b) {
  QEL_REFUSE_IN("ZyContactGear", !std::isfinite(b), , "Damping %g must be finite.\n", b);
  mDamping = b;
}

void ZyContactGear::setProximityStiffness(double k) {
  QEL_REFUSE_IN("ZyContactGear", !std::isfinite(k), , "Stiffness %g must be finite.\n", k);
  mProximityStiffness = k;
}

void ZyContactGear::setProximityDamping(double b) {
  QEL_REFUSE_IN("ZyContactGear", !std::isfinite(b), , "Damping %g must be finite.\n", b);
  mProximityDamping = b;
}

void ZyContactGear::setRefPosition(double p) {
  QEL_REFUSE_IN("ZyContactGear", !std::isfinite(p), , "Position %g must be finite.\n", p);
  mRefPosition = p;
}

void ZyContactGear::setConnectionTolerance(double tol) {
  QEL_REFUSE_IN("ZyContactGear", !(tol >= 0.0) || !std::isfinite(tol), ,
                "Tolerance %g must be finite and not negative.\n", tol);
  mTolerance = tol;
}

// tan(lead) = r_other / (ratio·r_worm): one worm turn advances the other gear by 1/ratio turn.
void ZyContactGear::computeWormGearLeadAngleFromGearRatio(double ratio) {
  for (int i = 0; i < 2; ++i) {
    if (mType[i] != kWorm) continue;
    if (mRadius[0] > 0.0 && mRadius[1] > 0.0 && std::fabs(ratio) > 1.0) {
      const double x = mRadius[1 - i] / (ratio * mRadius[i]);
      if (std::fabs(x) > 1.0) {
        mTanLeadAngle = 0.0;
        LogDebug(
            "ZyContactGear::computeWormGearLeadAngleFromGearRatio: angle should be within -ZY_PI/4 and ZY_PI/4. Use "
            "a larger value of gearRatio.\n");
      } else {
        mTanLeadAngle = x;
      }
    } else {
      LogDebug("ZyContactGear::computeWormGearLeadAngleFromGearRatio: Requires radius and teeth count properly set\n");
    }
    mLeadAngle = std::atan(mTanLeadAngle);
  }
}

void ZyContactGear::computeWormGearLeadAngleFromTeethCount(bool positive) {
  for (int i = 0; i < 2; ++i) {
    if (mType[i] != kWorm) continue;
    const int n = mTeethCount[1 - i];
    if (mRadius[0] > 0.0 && mRadius[1] > 0.0 && n >= 1)
      computeWormGearLeadAngleFromGearRatio(positive ? n : -n);
    else
      LogDebug("ZyContactGear::computeWormGearLeadAngleFromTeethCount: Requires radius and teeth count properly set\n");
    mLeadAngle = std::atan(mTanLeadAngle);
  }
}

// Tooth pitch q_i = r_i·2π/n_i of each circular gear with teeth: two gears mesh only when one
// pitch is a whole multiple of the other; a backlash of half a pitch would skip teeth.
void ZyContactGear::testGearConfiguration() const {
  double q = 0.0;
  bool first = true;
  for (int i = 0; i < 2; ++i) {
    if (!circular(mType[i]) || mTeethCount[i] <= 0 || !(mRadius[i] > 0.0)) continue;
    const double qi = mRadius[i] * kTwoPi / mTeethCount[i];
    if (first) {
      q = qi;
      first = false;
      continue;
    }
    const double x = std::fabs(q - qi) / std::min(q, qi);
    if (std::fabs(x - std::trunc(x)) > 0.0001)
      LogDebug("ZyContactGear::testGearConfiguration: gears teeth distance are not matching\n");
    q = std::min(q, qi);
  }
  if (mBacklash > 0.5 * q)
    LogDebug(
        "ZyContactGear::testGearConfiguration: gear back lash exceeds 0.5 * gears teeth distance. Please reduce "
        "backlash or decrease circular gear teeth count.\n");
}

void ZyContactGear::resetInitialPosition() {
  mAngle[0] = mAngle[1] = 0.0;
  updateKinematic(0.0);
  mRefPosition = mTeethPosition;
  mTeethRow = mProximityRow = -1;
  mError = 0.0;
}

void ZyContactGear::resetKinematic() { resetInitialPosition(); }

double ZyContactGear::getConstraintEquationForce(int equation) const {
  if (equation != 0 && equation != 1) {
    LogDebug("ZyContactGear::getConstraintEquationForce: Invalid ConstraintEquationID\n");
    return 0.0;
  }
  const int row = equation == 0 ? mTeethRow : mProximityRow;
  return row < 0 ? 0.0 : ZyConstraint::getConstraintEquationForce(row);
}

ZyConstraintState* ZyContactGear::createStateImpl() const {
  auto* state = new ZyContactGearState();
  state->refPosition = mRefPosition;
  return state;
}

void ZyContactGear::restoreStateImpl(ZyConstraintState* state) {
  if (auto* own = dynamic_cast<ZyContactGearState*>(state)) mRefPosition = own->refPosition;
}

// θ = atan2(a·c, a·b), moved by whole turns to the branch nearest the last angle so that the
// angle keeps counting turns. A θ that is not finite (broken transforms) keeps the last angle.
bool ZyContactGear::UpdateRotationalPosition(int i, const Vector3& a, const Vector3& b, const Vector3& c) {
  const double theta = std::atan2(a.dot(c), a.dot(b));
  if (!(std::fabs(theta) <= DBL_MAX)) {
    ZyAssertImplementation("zy/src/ZyContactGear", __LINE__, "fabs(theta) <= DBL_MAX",
                           "UpdateRotationalPosition: invalid constraint position, probably due to invalid "
                           "transforms.\n");
    return false;
  }
  const double turns = (theta - mAngle[i]) / kTwoPi;
  const double m = std::trunc(turns >= 0.0 ? turns + 0.5 : turns - 0.5);
  mAngle[i] = theta - kTwoPi * m;
  return true;
}

// p = Σ_circular r_i·θ_i, plus for a rack or worm k its displacement D·N, less s_k·r_k·tan(lead)·θ_k
// for a worm (s_0 = −1, s_1 = 1).
bool ZyContactGear::recomputePosition(int k, const Vector3& D, const Vector3* A, const Vector3* B, const Vector3& N,
                                      const Vector3* R, const Vector3* T, double& p) {
  (void)A;
  p = 0.0;
  for (int i = 0; i < 2; ++i) {
    if (i == k) continue;
    if (!UpdateRotationalPosition(i, B[i], N, R[i])) return false;
    p += mRadius[i] * mAngle[i];
  }
  if (k == 0 || k == 1) {
    p += D.dot(N);
    if (mType[k] == kWorm) {
      if (!UpdateRotationalPosition(k, B[k], R[k], T[k])) return false;
      p -= (k == 0 ? -1.0 : 1.0) * mRadius[k] * mTanLeadAngle * mAngle[k];
    }
  }
  return true;
}

void ZyContactGear::updateKinematic(double) {
  const bool wasConnected = mConnected;
  if (!wasConnected) mError = mGap = 0.0;
  mConnected = false;

  Vector3 C[2], A[2], B[2];
  for (int i = 0; i < 2; ++i) {
    getPartAttachmentPosition(i, C[i].data());
    getPartAttachmentAxes(i, A[i].data(), B[i].data());
    mContact[i] = C[i];
  }
  Vector3 D = C[0] - C[1];
  if (D.dot(D) < kTiny) return;

  const double r0 = mRadius[0], r1 = mRadius[1], reach = r0 + r1 + mTolerance;
  int j = 0, k = -1;
  bool linear = false;
  Vector3 N;
  if (!circular(mType[0]) || !circular(mType[1])) {
    // A rack or worm k against the circular gear j: the gear's centre moves along its axis into
    // the plane of the other point, the rack's point slides along its axis to face the gear.
    const double s = !circular(mType[0]) ? 1.0 : -1.0;
    j = !circular(mType[0]) ? 1 : 0;
    k = 1 - j;
    const double t = D.dot(A[j]);
    D -= A[j] * t;
    C[j] += A[j] * (s * t);
    N = k == 0 ? -A[k] : A[k];
    C[k] -= A[k] * (s * D.dot(A[k]));
    Vector3 E = C[0] - C[1];
    const double L = E.length();
    E.normalize();
    mCentreDirection = E;
    if (reach < L) return;
    linear = true;
  } else {
    if (reach * reach < D.dot(D)) return;
    const bool far = r0 * r0 + r1 * r1 < D.dot(D);  // external meshing
    const double ca = A[0].dot(A[1]);
    // External parallel gears end with A1 along A0, internal ones against it.
    if (std::fabs(ca) < 0.01) {
      if (D.dot(A[1]) * D.dot(A[0]) > 0.0) A[1] = -A[1];
    } else if (far == (ca < 0.0)) {
      A[1] = -A[1];
    }
    if (std::fabs(ca) > 0.999 && far) {
      linear = true;
      const double t = D.dot(A[0]);
      D -= A[0] * t;
      C[0] -= A[0] * t;
    }
    mCentreDirection = D;
    mCentreDirection.normalize();
    N = D.cross(A[0]);
  }
  double length = 0.0;
  if (!N.normalize(kTiny, length)) return;

  Vector3 R[2], T[2];
  double g[2] = {1.0, 1.0};
  R[j] = A[j].cross(N);
  if (R[j].dot(D) < 0.0) R[j] = -R[j];
  if (j == 1) g[1] = -1.0;
  if (!R[j].normalize(kTiny, length)) return;
  if (k < 0 && linear) {
    R[1] = R[0];
    g[0] = 1.0;
    g[1] = -1.0;
  } else if (k < 0) {
    R[1] = A[1].cross(N);
    if (D.dot(R[1]) > 0.0) g[1] = -1.0;
    if (!R[1].normalize(kTiny, length)) return;
    g[0] = 1.0;
  } else {
    g[k] = -g[j];
    R[k] = R[j];
  }
  for (int i = 0; i < 2; ++i) T[i] = N.cross(R[i]);

  // Pitch points; outside the linear cases the other sides of the circles are tried in turn.
  Vector3 P0 = C[0] - R[0] * (g[0] * r0), P1 = C[1] - R[1] * (g[1] * r1);
  if (linear) {
    mGap = (P0 - P1).dot(mCentreDirection);
  } else {
    const double limit = mTolerance + kMeshSlack;
    mGap = (P0 - P1).length();
    if (mGap > limit) P1 = C[1] + R[1] * (g[1] * r1), mGap = (P0 - P1).length();
    if (mGap > limit) P0 = C[0] + R[0] * (g[0] * r0), mGap = (P0 - P1).length();
    if (mGap > limit) P1 = C[1] - R[1] * (g[1] * r1), mGap = (P0 - P1).length();
    if (mGap > limit) return;
  }
  mContact[0] = mContact[1] = (P0 + P1) * 0.5;

  double p = 0.0;
  if (!recomputePosition(k, D, A, B, N, R, T, p)) return;  // the gears stay apart this step
  mTeethPosition = p;
  double e = p - mRefPosition;
  if (std::fabs(e) > r0 + r1) {
    mAngle[0] = mAngle[1] = 0.0;
    if (!recomputePosition(k, D, A, B, N, R, T, p)) return;
    mTeethPosition = p;
    e = 0.0;
    mRefPosition = p;
  }
  if (!wasConnected) {
    mRefPosition = p;
    e = 0.0;
  }
  mError = e;

  // A soft or force-limited mesh skips a tooth when the error passes half a pitch.
  if (mStiffness < DBL_MAX || mMaxForceForward < DBL_MAX || mMaxForceReverse < DBL_MAX) {
    double q = 0.0;
    if (mTeethCount[j] > 0)
      q = mRadius[j] * kTwoPi / mTeethCount[j];
    else if (k < 0 && mTeethCount[1] > 0)
      q = mRadius[1] * kTwoPi / mTeethCount[1];
    if (e > 0.5 * q) mRefPosition += q;
    if (e < -0.5 * q) mRefPosition -= q;
  }
  mConnected = true;
  mNormal = N;
}

// Both rows act through the pitch point P, o_i = P − (gear i's centre of mass); d lies along the
// row direction, so the lever choice of addDot2Constraint does not change the Jacobian.
// Teeth row, along the common normal N, d = e·N (e the teeth position error):
//   C = e,  J0 = (N, o0 × N),  J1 = (−N, N × o1),  within [−forward, reverse];
//   with backlash b none for |e| < b, else one-sided: C = e + b, λ ≥ 0 (e ≤ −b) or C = e − b, λ ≤ 0.
// Proximity row, along the centre direction E (from gear 1 towards gear 0), written when the
// signed gap g between the pitch points is below −0.1·tol, d = (g + 0.1·tol)·E:
//   C = g + 0.1·tol,  J0 = (E, o0 × E),  J1 = (−E, E × o1),  λ ≥ 0 (pushes the centres apart).
void ZyContactGear::update(ConstraintInternal* ci) {
  mTeethRow = mProximityRow = -1;
  if (!mConnected || !ci) return;
  for (int i = 0; i < 2; ++i) {
    double* frame = ci->attachmentFrames[i];
    double* offset = ci->attachmentOffsets[i];
    if (!frame || !offset) return;
    for (int e = 0; e < 3; ++e) {
      frame[12 + e] = mContact[i][e];
      frame[e] = mNormal[e];
      if (mProximityContact) frame[4 + e] = mCentreDirection[e];
    }
    Vector3 lever = mContact[i];
    const ZyPart* part = getPart(i);
    if (part && part->getMassProperties()) lever -= part->getMassProperties()->getCOMPositionAbsolute();
    for (int e = 0; e < 3; ++e) offset[e] = lever[e];
  }
  const Vector3 d = mNormal * mError;
  const int lever = circular(mType[0]) ? 0 : 1;
  const int row = ci->rowCount;
  bool written = false;
  if (mBacklash <= 0.0) {
    if (ci->addDot2Constraint(d, lever, 0) == 1) {
      ci->factors.lowerBound[row] = -mMaxForceForward;
      ci->factors.upperBound[row] = mMaxForceReverse;
      written = true;
    }
  } else if (std::fabs(mError) >= mBacklash && ci->addDot2Constraint(d, 0, 0) == 1) {
    if (mError < mBacklash) {
      ci->factors.lowerBound[row] = 0.0;
      ci->factors.upperBound[row] = mMaxForceReverse;
      ci->factors.phi[row] = mError + mBacklash;
    } else {
      ci->factors.upperBound[row] = 0.0;
      ci->factors.lowerBound[row] = -mMaxForceForward;
      ci->factors.phi[row] = mError - mBacklash;
    }
    written = true;
  }
  if (written) {
    mTeethRow = row;
    double v = 0.0;
    if (mType[0] == kWorm || mType[1] == kWorm) {
      Vector3 w[2];
      for (int i = 0; i < 2; ++i)
        if (const ZyPart* part = getPart(i)) w[i] = Vector3(part->getAngularVelocityPtr());
      v = -0.5 * mTanLeadAngle * (w[0] - w[1]).dot(mNormal);
    }
    ci->factors.velocity[row] = v;
    if (mStiffness < DBL_MAX) ci->factors.setStrength(row, mStiffness, mDamping);
  }
  if (mProximityContact && mGap < -0.1 * mTolerance) {
    const int proximity = ci->rowCount;
    if (ci->addDot2Constraint(mCentreDirection * (mGap + 0.1 * mTolerance), lever, 1) == 1) {
      mProximityRow = proximity;
      ci->factors.lowerBound[proximity] = 0.0;
      if (mProximityStiffness < DBL_MAX) ci->factors.setStrength(proximity, mProximityStiffness, mProximityDamping);
    }
  }
}

}  // namespace Zy
