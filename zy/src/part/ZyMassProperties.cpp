/*
 * Holds an object's mass, centre-of-mass frame, inertia tensor and 6×6 added-mass tensor in local
 * coordinates and combines them with another object's. The reference frame is only pointed to: a
 * part's live transform or one shared identity, so the world-frame methods follow a moving part.
 * Setters test the values they take before writing. Adding and subtracting, whether through a
 * given transform or between two reference frames, end in _combine, which works on a copy and
 * stores it only when everything is finite. ZyPart hands the stored values to its body separately,
 * so a change here doesn't reach the body by itself.
 */
#include <Zy/ZyMassProperties>
#include <Zy/ZyPart>
#include <ZyFoundation/ZyNumeric.h>
#include <ZyMath/ZyEulerAngles.h>

#include "QelCheck.h"
#include "QelMatrixInverse.h"
#include "QelMatrixProduct.h"
#include "QelScalar.h"
#include "jacobi3x3.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zy {

namespace {

constexpr const char* kScope = "ZyMassProperties";

// The frame of every free-standing object; built once when the library is loaded.
const ZyTransform sIdentityReferenceFrame = ZyEulerAngles(0.0, 0.0, 0.0).toMatrix44();

bool allFinite3x3(const double M[3][3]) { return QelAllFinite(&M[0][0], 9); }

// P(v) = |v|²·E − v·vᵀ: the parallel-axis term of a unit mass at v.
void parallelAxis(const ZyMath::Vector3T<double>& v, double P[3][3]) {
  // For v = (0, 0, 2) the result is diag(4, 4, 0): a mass on the z axis adds nothing about z.
  const double v2 = v.length2();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) P[i][j] = (i == j ? v2 : 0.0) - v[i] * v[j];
}

// Each off-diagonal pair becomes its mean.
void symmetrise3(double M[3][3]) {
  // The mean is computed before either element is written, so both old values count: 2 and 4 both
  // become 3. The diagonal is left alone.
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j) M[i][j] = M[j][i] = 0.5 * (M[i][j] + M[j][i]);
}

// Two moments count as equal within this when telling an isotropic tensor.
constexpr double kMomentTolerance = 1e-7;
constexpr int kJacobiSweeps = 10;

}  // namespace

// Shared by all objects: the fraction of the largest moment that makeValidInertiaTensor accepts as
// the smallest. With 0.01 and a largest moment of 5, the floor is 0.05.
double ZyMassProperties::sInertiaRatioLimit = 0.01;

ZyMassProperties::ZyMassProperties() : mReferenceFrame(&sIdentityReferenceFrame) {}

// The address of the part's transform is kept, not its value, so the part has to outlive the use
// of this frame. The identity is set first, so a null part still leaves a usable reference.
ZyMassProperties::ZyMassProperties(ZyPart* part) : mReferenceFrame(&sIdentityReferenceFrame) {
  QEL_REFUSE_IN(kScope, part == nullptr, , "Part is null.\n");
  mReferenceFrame = &part->getTransform();
}

// The copy shares the source's reference frame, unlike assignment and copy(), which keep the
// target's own.
ZyMassProperties::ZyMassProperties(const ZyMassProperties& other) : mReferenceFrame(other.mReferenceFrame) {
  _copyFields(other);
}

ZyMassProperties& ZyMassProperties::operator=(const ZyMassProperties& other) {
  if (this != &other) _copyFields(other);
  return *this;
}

ZyMassProperties::~ZyMassProperties() = default;

ZyMassProperties& ZyMassProperties::copy(const ZyMassProperties& other) {
  QEL_REFUSE_IN(kScope, this == &other, *this, "can't copy from self.\n");
  _copyFields(other);
  return *this;
}

// Leaves mReferenceFrame out: local numbers move from one object to another without tying the
// target to the source's part. The added-mass flag travels with its tensor because the two must
// agree.
void ZyMassProperties::_copyFields(const ZyMassProperties& other) {
  mMass = other.mMass;
  mCOMTransform = other.mCOMTransform;
  std::memcpy(mInertiaTensor, other.mInertiaTensor, sizeof(mInertiaTensor));
  std::memcpy(mAddedMassTensor, other.mAddedMassTensor, sizeof(mAddedMassTensor));
  mHasAddedMassTensor = other.mHasAddedMassTensor;
}

// Compares addresses, not matrices: an object tied to a part gives false even when that part
// stands at the identity pose.
bool ZyMassProperties::getHasIdentityReferenceFrame() const { return mReferenceFrame == &sIdentityReferenceFrame; }

// --- plain fields ---

void ZyMassProperties::setMass(double mass) {
  QEL_REFUSE_IN(kScope, !std::isfinite(mass), , "The mass must be finite.\n");
  mMass = mass;
}

// The rotation stored here doesn't turn the inertia tensor, which is expressed in the object's own
// axes; combining and the world position read only the translation.
void ZyMassProperties::setCOMTransformLocal(const double M[4][4]) {
  QEL_REFUSE_IN(kScope, M == nullptr, , "Transform is null.\n");
  QEL_REFUSE_IN(kScope, !QelAllFinite(&M[0][0], 16), , "The transform must be finite.\n");
  mCOMTransform.set(M);
}

void ZyMassProperties::getCOMPositionLocal(double p[3]) const {
  QEL_REFUSE_IN(kScope, p == nullptr, , "Position is null.\n");
  // Row 3 of the matrix is the translation, so its components are the flat elements 12, 13 and 14.
  for (int i = 0; i < 3; ++i) p[i] = mCOMTransform[12 + i];
}

void ZyMassProperties::setCOMPositionLocal(const double p[3]) {
  QEL_REFUSE_IN(kScope, p == nullptr, , "Position is null.\n");
  QEL_REFUSE_IN(kScope, !QelIsFinite3(p), , "The position must be finite.\n");
  mCOMTransform.setTranslation(p[0], p[1], p[2]);
}

void ZyMassProperties::getInertiaTensorLocal(double I[3][3]) const {
  QEL_REFUSE_IN(kScope, I == nullptr, , "Tensor is null.\n");
  std::memcpy(I, mInertiaTensor, sizeof(mInertiaTensor));
}

// Only finiteness is tested. ZyPart::setMassAndInertia tries the tensor on a copy of its body
// before it calls this.
void ZyMassProperties::setInertiaTensorLocal(const double I[3][3]) {
  QEL_REFUSE_IN(kScope, I == nullptr, , "Tensor is null.\n");
  QEL_REFUSE_IN(kScope, !allFinite3x3(I), , "The tensor must be finite.\n");
  std::memcpy(mInertiaTensor, I, sizeof(mInertiaTensor));
}

// The mass is not scaled along; ZyPart::setMass passes new mass over old, so going from 2 to 6
// scales by 3, and sets the mass itself.
void ZyMassProperties::scaleInertiaTensor(double s) {
  QEL_REFUSE_IN(kScope, !std::isfinite(s), , "The scale must be finite.\n");
  // Scaled aside first, so that an overflow of finite factors, such as 1e200 · 1e200, leaves the
  // old tensor whole.
  double scaled[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) scaled[i][j] = mInertiaTensor[i][j] * s;
  QEL_REFUSE_IN(kScope, !allFinite3x3(scaled), , "The scaled tensor would not be finite.\n");
  std::memcpy(mInertiaTensor, scaled, sizeof(mInertiaTensor));
}

void ZyMassProperties::setAddedMassTensor(double A[6][6]) {
  QEL_REFUSE_IN(kScope, A == nullptr, , "Tensor is null.\n");
  // Only the upper triangle is read, so the lower one may hold anything. Row i has 6 − i elements
  // from its diagonal on: row 4 tests A[4][4] and A[4][5].
  for (int i = 0; i < 6; ++i)
    QEL_REFUSE_IN(kScope, !QelAllFinite(&A[i][i], 6 - i), , "The tensor must be finite.\n");
  for (int i = 0; i < 6; ++i)
    for (int j = i; j < 6; ++j) mAddedMassTensor[i][j] = mAddedMassTensor[j][i] = A[i][j];
  _updateAddedMassFlag();
}

void ZyMassProperties::getAddedMassTensor(double A[6][6]) const {
  QEL_REFUSE_IN(kScope, A == nullptr, , "Tensor is null.\n");
  std::memcpy(A, mAddedMassTensor, sizeof(mAddedMassTensor));
}

void ZyMassProperties::_updateAddedMassFlag() {
  // Bits, not values: −0.0 counts as set.
  static const double kZero[6][6] = {};
  // ZyPart::_applyMassProperties chooses by this flag between setting the body's added-mass tensor
  // and unsetting it, so every change of the tensor has to refresh it.
  mHasAddedMassTensor = std::memcmp(mAddedMassTensor, kZero, sizeof(kZero)) != 0;
}

// --- world frame ---

ZyMassProperties::Vector3 ZyMassProperties::getCOMPositionAbsolute() const {
  return mReferenceFrame->transformPoint(mCOMTransform.getTranslation());
}

void ZyMassProperties::getCOMPositionAbsolute(double p[3]) const {
  QEL_REFUSE_IN(kScope, p == nullptr, , "Position is null.\n");
  const Vector3 c = getCOMPositionAbsolute();
  for (int i = 0; i < 3; ++i) p[i] = c[i];
}

void ZyMassProperties::setCOMPositionAbsolute(const double p[3]) {
  QEL_REFUSE_IN(kScope, p == nullptr, , "Position is null.\n");
  QEL_REFUSE_IN(kScope, !QelIsFinite3(p), , "The position must be finite.\n");
  // The stored position is local, so the world point goes back through the reference frame; if the
  // part moves later, the centre of mass moves with it.
  const Vector3 local = mReferenceFrame->inverseTransformPoint(Vector3(p));
  mCOMTransform.setTranslation(local);
}

void ZyMassProperties::getInertiaTensorAbsolute(double I[3][3]) const {
  QEL_REFUSE_IN(kScope, I == nullptr, , "Tensor is null.\n");
  // Only the rotation matters: the moments are about the centre of mass, wherever the reference
  // stands. Rounding in the rotation can leave mirrored elements slightly apart, hence the
  // symmetrising after it.
  QelMatrix3RotateTensor(mReferenceFrame->data(), &mInertiaTensor[0][0], 3, &I[0][0], 3);
  symmetrise3(I);
}

void ZyMassProperties::getOrthogonalInertiaTensor(double moments[3][3], double frame[4][4]) const {
  QEL_REFUSE_IN(kScope, moments == nullptr || frame == nullptr, , "Output is null.\n");
  // The view lets the other overload write straight into the caller's sixteen doubles, so null has
  // to be refused before it is formed.
  getOrthogonalInertiaTensor(moments, &ZyTransform::view(frame));
}

// Gives the principal moments, and a frame whose rows are the principal axes in world coordinates
// with its origin at the centre of mass. The frame is built in a local and assigned last, so the
// reference is read in full before the output changes.
void ZyMassProperties::getOrthogonalInertiaTensor(double moments[3][3], ZyTransform* frame) const {
  QEL_REFUSE_IN(kScope, moments == nullptr || frame == nullptr, , "Output is null.\n");
  const ZyTransform& ref = *mReferenceFrame;
  const double(*I)[3] = mInertiaTensor;
  ZyTransform result;  // column 3 stays (0, 0, 0, 1)
  if (ZY_ARE_EQUAL(I[0][0], I[1][1], kMomentTolerance) && ZY_ARE_EQUAL(I[0][0], I[2][2], kMomentTolerance)) {
    // Isotropic: any axes are principal, the reference's serve.
    std::memcpy(moments, I, sizeof(mInertiaTensor));
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) result(r, c) = ref(r, c);
  } else {
    // The solver works in place: A turns into the moments and V, started at the identity, gathers
    // the axes. The member tensor must therefore be copied first.
    double A[3][3], V[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::memcpy(A, I, sizeof(A));
    jacobi3x3(A, V, kJacobiSweeps);
    std::memcpy(moments, A, sizeof(A));
    // Row k: eigenvector k (column k of V) in world axes, V[:,k]ᵀ·R.
    for (int k = 0; k < 3; ++k) {
      // Row k belongs to moments[k][k]; reordering one without the other would give moments to the
      // wrong axes.
      const Vector3 axis = ref.transformVector(Vector3(V[0][k], V[1][k], V[2][k]));
      for (int c = 0; c < 3; ++c) result(k, c) = axis[c];
    }
  }
  result.setTranslation(getCOMPositionAbsolute());
  *frame = result;
}

// --- combination ---

void ZyMassProperties::addMassPropertiesLocal(const ZyMassProperties& other) {
  // Takes other's numbers as already lying in this object's coordinates, whatever the two
  // reference frames are. Self is allowed here: the mass and inertia double and the centre of mass
  // stays.
  _combine(__func__, other, false, nullptr);
}

// T takes other's local coordinates to this object's; neither reference frame is consulted.
void ZyMassProperties::addMassProperties(const ZyMassProperties& other, const ZyTransform& T) {
  QEL_REFUSE_IN(kScope, this == &other, , "can't add self.\n");
  _combine(__func__, other, false, &T);
}

void ZyMassProperties::subtractMassProperties(const ZyMassProperties& other, const ZyTransform& T) {
  QEL_REFUSE_IN(kScope, this == &other, , "can't subtract self.\n");
  _combine(__func__, other, true, &T);
}

ZyMassProperties& ZyMassProperties::operator+=(const ZyMassProperties& other) {
  QEL_REFUSE_IN(kScope, this == &other, *this, "can't add self.\n");
  _combineAcrossFrames(__func__, other, false);
  return *this;
}

ZyMassProperties& ZyMassProperties::operator-=(const ZyMassProperties& other) {
  QEL_REFUSE_IN(kScope, this == &other, *this, "can't subtract self.\n");
  _combineAcrossFrames(__func__, other, true);
  return *this;
}

// other's frame, then the inverse of this one: other's local coordinates into this object's.
void ZyMassProperties::_combineAcrossFrames(const char* caller, const ZyMassProperties& other, bool subtract) {
  // Equal pointers mean the relative transform is the identity, so no inverse and no rounding
  // enter. Two free-standing objects take this path too.
  if (mReferenceFrame == other.mReferenceFrame) {
    _combine(caller, other, subtract, nullptr);
    return;
  }
  ZyTransform T = *other.mReferenceFrame;
  // With unturned frames, other at x = 5 and this one at x = 2, T shifts by 3: other's origin lies
  // at 3 here.
  T.postCompoundWithInverse(*mReferenceFrame);
  _combine(caller, other, subtract, &T);
}

void ZyMassProperties::_combine(const char* caller, const ZyMassProperties& other, bool subtract,
                                const ZyTransform* T) {
  if (T != nullptr && !QelAllFinite(T->data(), 16)) {
    QelRefuseIn(kScope, caller, "The transform must be finite.\n");
    return;
  }
  // Worked on a copy: other may be this object, and a result that is not finite leaves the old.
  ZyMassProperties result(*this);
  result._combineInertiaTensors(other, subtract, T);
  // Runs whatever the inertia step did: an other of zero mass can still bring an added-mass
  // tensor.
  result._combineAddedMassTensors(other, subtract, T);
  // Finite inputs can still overflow: 1e308 + 1e308 is infinite, and the sum is refused.
  const bool finite = std::isfinite(result.mMass) && QelAllFinite(result.mCOMTransform.data(), 16) &&
                      allFinite3x3(result.mInertiaTensor) && QelAllFinite(&result.mAddedMassTensor[0][0], 36);
  if (!finite) {
    QelRefuseIn(kScope, caller, "The combined mass properties would not be finite.\n");
    return;
  }
  _copyFields(result);
}

// With s = ±1, m = m1 + s·m2, d = p2 − p1 and e = (s·m2/m)·d (the shift of the centre of mass):
//   c = (m1·p1 + s·m2·p2)/m
//   J = (I1 + s·I2 + s·m2·P(d))/m     the other's inertia carried to p1, per unit of new mass
//   K = m·(J − P(e))                   carried to c; K = I1 + s·I2 + s·(m1·m2/m)·P(d)
void ZyMassProperties::_combineInertiaTensors(const ZyMassProperties& other, bool subtract, const ZyTransform* T) {
  const double eps = ZY_SMALL_REAL<double>::epsilon;
  const double s = subtract ? -1.0 : 1.0;
  const double m1 = mMass, m2 = other.mMass;
  // An other of practically no mass changes nothing here, even if its inertia tensor is not zero.
  if (std::fabs(m2) <= eps) return;
  const double m = m1 + s * m2;
  // Taking away the whole mass, as in 2 − 2, would divide by zero below; the result is emptied
  // instead and its centre-of-mass frame reset.
  if (std::fabs(m) <= eps) {
    mMass = 0.0;
    mCOMTransform = ZyTransform();
    std::memset(mInertiaTensor, 0, sizeof(mInertiaTensor));
    return;
  }
  const Vector3 p1 = mCOMTransform.getTranslation();
  Vector3 p2 = other.mCOMTransform.getTranslation();
  double I2[3][3];
  // Rotated in place below, so it has to be a copy. The translation of T reaches the result only
  // through p2, because the tensor is about other's own centre of mass.
  std::memcpy(I2, other.mInertiaTensor, sizeof(I2));
  if (T) {
    p2 = T->transformPoint(p2);
    QelMatrix3RotateTensor(T->data(), &I2[0][0], 3, &I2[0][0], 3);
  }
  const Vector3 c = (p1 * m1 + p2 * (s * m2)) / m;
  const Vector3 d = p2 - p1;
  const Vector3 e = d * (s * m2 / m);
  double Pd[3][3], Pe[3][3], K[3][3];
  parallelAxis(d, Pd);
  parallelAxis(e, Pe);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double J = (mInertiaTensor[i][j] + s * I2[i][j] + s * m2 * Pd[i][j]) / m;
      K[i][j] = m * (J - Pe[i][j]);
    }
  symmetrise3(K);
  // Only the position moves; the centre-of-mass frame keeps this object's rotation.
  mCOMTransform.setTranslation(c);
  mMass = m;
  std::memcpy(mInertiaTensor, K, sizeof(K));
}

// The other's tensor is turned by diag(R_T, R_T) (no shift for the translation of T), added or
// subtracted element by element, and the upper triangle mirrored.
void ZyMassProperties::_combineAddedMassTensors(const ZyMassProperties& other, bool subtract, const ZyTransform* T) {
  // One tensor is enough to go on: if only other has one, this object gains it.
  if (!mHasAddedMassTensor && !other.mHasAddedMassTensor) return;
  double A[6][6];
  std::memcpy(A, other.mAddedMassTensor, sizeof(A));
  if (T) QelMatrix6x6RotateTensor(T->data(), &A[0][0], &A[0][0]);
  const double s = subtract ? -1.0 : 1.0;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) mAddedMassTensor[i][j] += s * A[i][j];
  // The rotation may round mirrored elements differently; copying the upper triangle down keeps
  // the tensor exactly symmetric.
  for (int i = 0; i < 6; ++i)
    for (int j = i + 1; j < 6; ++j) mAddedMassTensor[j][i] = mAddedMassTensor[i][j];
  // Taking away an equal tensor leaves +0.0 everywhere, so the flag clears again.
  _updateAddedMassFlag();
}

// --- validation ---

void ZyMassProperties::setInertiaRatioLimit(double r) {
  // Both ends are excluded, since a limit of 1 would raise every moment to the largest. Other
  // values, NaN included, are ignored without a message.
  if (r > 0.0 && r < 1.0) sInertiaRatioLimit = r;
}

bool ZyMassProperties::makeValidInertiaTensor(double I[3][3]) {
  QEL_REFUSE_IN(kScope, I == nullptr, false, "Tensor is null.\n");
  QEL_REFUSE_IN(kScope, !allFinite3x3(I), false, "The tensor must be finite.\n");
  double A[3][3], V[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  std::memcpy(A, I, sizeof(A));
  jacobi3x3(A, V, kJacobiSweeps);
  double e[3] = {A[0][0], A[1][1], A[2][2]};
  bool changed = false;
  // Floor: no moment below the ratio limit of the largest.
  const double floor = std::max({e[0], e[1], e[2]}) * sInertiaRatioLimit;
  for (double& ek : e)
    if (ek < floor) ek = floor, changed = true;
  // Triangle inequality, each test on the values already corrected.
  for (int k = 0; k < 3; ++k) {
    // With limit 0.01, moments (10, 1, 0.05) are first floored to (10, 1, 0.1); then 10 > 1.1
    // lowers the first to 1, giving (1, 1, 0.1). For positive moments one pass is enough: after
    // such a cut the larger two are equal and the other tests hold.
    const double a = e[(k + 1) % 3], b = e[(k + 2) % 3];
    if (e[k] > a + b) e[k] = std::max(a, b), changed = true;
  }
  // An acceptable tensor is returned bit for bit, without the rounding of a trip through its
  // principal axes.
  if (!changed) return false;
  for (int k = 0; k < 3; ++k) A[k][k] = e[k];
  // I = V·A·Vᵀ.
  double VA[3][3];
  QelMatrix3x3_mmNN(1.0, &V[0][0], 3, &A[0][0], 3, 0.0, &VA[0][0], 3);
  QelMatrix3x3_mmNT(1.0, &VA[0][0], 3, &V[0][0], 3, 0.0, &I[0][0], 3);
  symmetrise3(I);
  return true;
}

// Corrects the stored tensor only; a part's body gets it when the part next applies its mass
// properties.
bool ZyMassProperties::makeValidInertiaTensor() { return makeValidInertiaTensor(mInertiaTensor); }

// Judges the sum of rigid-body and added mass, not the added mass alone, which may well be
// singular, for example all zero.
bool ZyMassProperties::addedMassTensorValid(double mass, const double inertia[3][3], const double addedMass[6][6]) {
  QEL_REFUSE_IN(kScope, inertia == nullptr || addedMass == nullptr, false, "Tensor is null.\n");
  QEL_REFUSE_IN(kScope, !std::isfinite(mass) || !allFinite3x3(inertia) || !QelAllFinite(&addedMass[0][0], 36),
                false, "The mass and tensors must be finite.\n");
  double M[6][6];
  // The matrix is built from the upper triangle alone, although the test above wants all 36
  // elements finite.
  for (int i = 0; i < 6; ++i)
    for (int j = i; j < 6; ++j) M[i][j] = M[j][i] = addedMass[i][j];
  for (int i = 0; i < 3; ++i) {
    // Mass goes to the first three diagonal elements and inertia to the lower right block. Mass 2
    // with unit inertia and no added mass gives diag(2, 2, 2, 1, 1, 1).
    M[i][i] += mass;
    for (int j = 0; j < 3; ++j) M[3 + i][3 + j] += inertia[i][j];
  }
  // The inversion overwrites the local M; only its success counts.
  return QelMatrix6x6SymmetricInvert(&M[0][0]) != 0;
}

}  // namespace Zy
