// The fluid state's own data: subscriber, density, gravity and the force functions' defaults.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFluidState>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>

#include <cmath>

#include "QelCheck.h"

namespace Zy {

namespace {
constexpr const char* kScope = "ZyFluidState";
}  // namespace

// The float literals fix the exact values: 0.4f widens to about 0.400000006, so writing 0.4 here
// would slightly change the drag of spheres without data of their own.
double ZyFluidState::sSphereDragCoeff = static_cast<double>(0.4f);
double ZyFluidState::sCylinderDragCoeff = static_cast<double>(0.6f);
double ZyFluidState::sFaceDragCoeff = 1.0;
double ZyFluidState::sFaceLiftCoeff = 1.0;
double ZyFluidState::sFaceAddedMassCoeff = 2.0;
double ZyFluidState::sFaceDragMomentCoeff = 2.0;
double ZyFluidState::sFaceAddedMassMomentCoeff = 2.0;
double ZyFluidState::sCylinderTorqueDragScale = 1.0;
double ZyFluidState::sBoxTorqueDragScale = 1.0;
ZyFluidState::Vec3 ZyFluidState::sBoxSubdivisionSideMaxLengthXYZ{1.0, 1.0, 1.0};

// a = |F|² / m²; above limit², s = limit / √a scales the force and s² the torque.
bool ZyFluidState::DefaultFluidStateSub::notifyFluidInteraction(ZyCollisionGeometry* geometry, Vec3& force,
                                                                Vec3& torque, bool fullySubmerged) {
  (void)fullySubmerged;
  const ZyPart* part = geometry ? geometry->getPart() : nullptr;
  const double m = part ? part->getMass() : 0.0;
  // Without a part or a positive mass there is no acceleration to limit, and the sums pass
  // unchanged.
  if (!(m > 0.0)) return true;
  // Squares are compared so that the root is taken only above the limit. With m = 2, |F| = 40 and
  // a limit of 10, a is 400 and s is 0.5: the force halves and the torque drops to a quarter. A
  // large torque alone triggers nothing.
  const double a = force.length2() / (m * m);
  const double limit = mAccelerationFactor * mReferenceAcceleration;
  if (a > limit * limit) {
    const double s = limit / std::sqrt(a);
    force *= s;
    torque *= s * s;
  }
  // True lets LocalPartHelper apply the sums; this subscriber limits but does not veto.
  return true;
}

ZyFluidState::ZyFluidState() { setSubscriber(new DefaultFluidStateSub); }

ZyFluidState::~ZyFluidState() {
  // Leaves the universe's list before the memory goes. The updater's destructor calls
  // setUniverse(nullptr) before it deletes its states.
  if (mUniverse) mUniverse->removeFluidState(this);
  delete mSubscriber;
}

void ZyFluidState::getVelocity(const Vec3& position, Vec3& velocity) const {
  (void)position;
  velocity = mVelocity;
}

double ZyFluidState::getTemperature(const Vec3& position) const {
  (void)position;
  return 0.0;
}

double ZyFluidState::getDensity(const Vec3& position) const {
  (void)position;
  return mDefaultDensity;
}

// The state owns its subscriber and deletes it on replacement, so s must come from new and belong
// to one state only. With null, LocalPartHelper applies the sums unlimited.
void ZyFluidState::setSubscriber(Subscriber* s) {
  // Setting the same subscriber again would otherwise delete it and keep a dangling pointer.
  if (s == mSubscriber) return;
  delete mSubscriber;
  mSubscriber = s;
}

void ZyFluidState::setDefaultDensity(double density) {
  QEL_REFUSE_IN(kScope, !std::isfinite(density), , "the density must be finite.\n");
  mDefaultDensity = density;
  // The updater inserts by default density, so the new value must be stored before the state is
  // taken out and added again. Its addFluidState also sets the universe's gravity on the state,
  // replacing one set by hand.
  if (ZyUniverse* universe = mUniverse) {
    universe->removeFluidState(this);
    universe->addFluidState(this);
  }
}

void ZyFluidState::setGravity(const Vec3& gravity) {
  QEL_REFUSE_IN(kScope, !gravity.isFinite(), , "the gravity must be finite.\n");
  const double g = gravity.length();
  // Too weak to give a direction: up falls back to +z, so mUp stays a unit vector as the height
  // tests need. Otherwise (0, 0, -9.81) gives magnitude 9.81 and up (0, 0, 1).
  if (g < 1e-7) {
    mGravityMagnitude = 0.0;
    mUp = Vec3(0.0, 0.0, 1.0);
  } else {
    mGravityMagnitude = g;
    mUp = gravity * (-1.0 / g);
  }
}

void ZyFluidState::setVelocity(const Vec3& velocity) {
  QEL_REFUSE_IN(kScope, !velocity.isFinite(), , "the velocity must be finite.\n");
  mVelocity = velocity;
}

// --- defaults ---

namespace {
// Stores c in target unless it is not finite; function names the setter in the refusal.
void setCoefficient(double& target, double c, const char* function) {
  if (!std::isfinite(c)) {
    QelRefuseIn(kScope, function, "the coefficient must be finite.\n");
    return;
  }
  target = c;
}
}  // namespace

// __func__ is taken here, not in setCoefficient, so that a refusal carries this setter's name.
// Zero or a negative value is accepted and switches off sphere drag where it is used.
void ZyFluidState::setDefaultSphereDragCoefficient(double c) { setCoefficient(sSphereDragCoeff, c, __func__); }
void ZyFluidState::setDefaultCylinderDragCoefficient(double c) { setCoefficient(sCylinderDragCoeff, c, __func__); }
void ZyFluidState::setDefaultFaceDragCoefficient(double c) { setCoefficient(sFaceDragCoeff, c, __func__); }
void ZyFluidState::setDefaultFaceLiftCoefficient(double c) { setCoefficient(sFaceLiftCoeff, c, __func__); }
void ZyFluidState::setDefaultFaceAddedMassCoefficient(double c) { setCoefficient(sFaceAddedMassCoeff, c, __func__); }
void ZyFluidState::setDefaultFaceDragMomentCoefficient(double c) {
  setCoefficient(sFaceDragMomentCoeff, c, __func__);
}
void ZyFluidState::setDefaultFaceAddedMassMomentCoefficient(double c) {
  setCoefficient(sFaceAddedMassMomentCoeff, c, __func__);
}

void ZyFluidState::setBoxSubdivisionSideMaxLengthXYZ(Vec3 lengths) {
  QEL_REFUSE_IN(kScope, !lengths.isFinite(), , "the lengths must be finite.\n");
  sBoxSubdivisionSideMaxLengthXYZ = lengths;
}

}  // namespace Zy
