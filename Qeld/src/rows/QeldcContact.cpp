#include "QeldcContact.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QelTransform.h"
#include "QelVector3.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldContact.h"
#include "QeldcBuilderHelpers.h"
#include "QeldcConstraintParameters.h"
#include "QeldcRowFrame.h"
#include "QeldsConstraints.h"

namespace {

using Zy::ZyMaterialBase;

constexpr int kAxes = ZyMaterialBase::kFrictionAxisCount;
// The linear axes 0 and 1 are local rows 1 and 2 when both have a row.
constexpr int kPrimary = ZyMaterialBase::kFrictionAxisLinearPrimary;
constexpr int kSecondary = ZyMaterialBase::kFrictionAxisLinearSecondary;
constexpr int kAngularNormal = ZyMaterialBase::kFrictionAxisAngularNormal;
constexpr int kAngularPrimary = ZyMaterialBase::kFrictionAxisAngularPrimary;
constexpr int kAngularSecondary = ZyMaterialBase::kFrictionAxisAngularSecondary;
// Below this length the tangential slip has no direction to shape the friction ellipse.
constexpr double kEllipseSlipFloor = 1e-7;
// The smallest share of its bound an axis keeps on the ellipse.
constexpr double kEllipseMinimumShare = 0.1;
// What a sticking contact's displacement starts from: not zero, so the next build integrates.
constexpr double kDisplacementSeed = 1e-14;

ZyMaterialBase::FrictionAxis frictionAxis(int a) { return static_cast<ZyMaterialBase::FrictionAxis>(a); }

int modelOf(const Zy::ZyContactMaterial& m, int a) { return m.getFrictionModel(frictionAxis(a)); }

bool hasRow(const Zy::ZyContactMaterial& m, int a) { return modelOf(m, a) != ZyMaterialBase::kFrictionModelNone; }

bool isZero(const double* v) { return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0; }

void setVector(double* v, double x, double y, double z) { v[0] = x, v[1] = y, v[2] = z; }

// The two bodies of a contact; a header of fewer slots has fewer.
int contactBodies(const QeldcConstraintHeader* header) { return std::min(header->bodyCount, 2); }

// Row `row` against the bodies' velocity blocks: Σ_k J_k,row · (v_k, ω_k), over the bodies that
// have a block.
double rowVelocity(const QeldcConstraintHeader* header, const double* const* J, int row) {
  double sum = 0.0;
  for (int k = 0; k < contactBodies(header); ++k) {
    const double* u = header->velocities[k];
    if (!u) continue;
    const double* Jr = J[k] + 6 * row;
    sum += QelVector3Dot(Jr, u) + QelVector3Dot(Jr + 3, u + 4);
  }
  return sum;
}

// The slip anchors: the contact point in the frame of each anchor body (world without one), so
// that the next step's contact at the same material point is recognised as it moves with its body.
void relativePositions(QeldContactData& d) {
  QeldBody* const anchors[2] = {d.anchorBody0, d.anchorBody1};
  double* const out[2] = {d.positionRel0, d.positionRel1};
  for (int k = 0; k < 2; ++k) {
    if (anchors[k])
      QelMatrix4TMInverseTransformPoint(out[k], anchors[k]->transform, d.position);
    else
      QelVector3Copy(d.position, out[k]);
  }
}

// The slip integration starts again: D := 0 and both anchors at the contact point.
void restartSlip(QeldContactData& d) {
  setVector(d.integratedDisplacement, 0.0, 0.0, 0.0);
  relativePositions(d);
}

// The tangents (t1, t2) of the friction rows:
//   no secondary row (axes 1 and 4 None): t1 = normalise(d − (d·n)n) when axis 0 or 3 has a
//     row, t2 = 0;
//   direction not set: t1 = normalise((n_z, 0, −n_x)) when |n_y| < |n_x| + |n_z|, else
//     normalise((0, −n_z, n_y)); t2 = n × t1; t1 is the contact's new friction direction;
//   direction set: t1 = normalise(n × (d × n)), the set direction in the tangent plane, and
//     t2 = t1 × n, the direction of d × n. t2 is unit: a d that is not a unit vector across n
//     would otherwise scale the secondary row and its friction by |d × n|.
// A zero tangent falls back to (1, 0, 0). `chosen` (may be null) receives a chosen t1.
void tangents(const QeldContactData& d, double* t1, double* t2, double* chosen) {
  const Zy::ZyContactMaterial& m = d.material;
  const double* n = d.normal;
  setVector(t1, 0.0, 0.0, 0.0);
  setVector(t2, 0.0, 0.0, 0.0);
  if (!hasRow(m, kSecondary) && !hasRow(m, kAngularSecondary)) {
    if (!hasRow(m, kPrimary) && !hasRow(m, kAngularPrimary)) return;
    const double along = QelVector3Dot(d.direction, n);
    for (int k = 0; k < 3; ++k) t1[k] = d.direction[k] - along * n[k];
    QelVector3NormalizeOr(t1, QelVector3UnitX());
  } else if (!d.directionSet) {
    if (std::fabs(n[1]) < std::fabs(n[0]) + std::fabs(n[2]))
      setVector(t1, n[2], 0.0, -n[0]);
    else
      setVector(t1, 0.0, -n[2], n[1]);
    QelVector3NormalizeOr(t1, QelVector3UnitX());
    QelVector3Cross(n, t1, t2);
    if (chosen) QelVector3Copy(t1, chosen);
  } else {
    QelVector3Cross(d.direction, n, t2);
    QelVector3Cross(n, t2, t1);
    QelVector3NormalizeOr(t1, QelVector3UnitX());
    QelVector3Cross(t1, n, t2);
  }
}

// The contact Jacobian, rows in the contact's row order:
//   row 0 = J_lin(n); then J_lin(t1) when axis 0 has a row, J_lin(t2) when axis 1 has one;
//   then J_ang(n), J_ang(t1), J_ang(t2) for axes 2, 3, 4 with a row,
// J_lin(e) = [ eᵀ  (ρ0 × e)ᵀ   −eᵀ  −(ρ1 × e)ᵀ ] with ρ_k = p − x_k, J_ang(e) = [ 0  eᵀ   0  −eᵀ ].
// Body k's linear rows are written only when it has a velocity block, the angular rows for
// both blocks. directions (may be null) receives (n, t1, t2).
void contactJacobian(const QeldcConstraintHeader* header, const QeldContactData& d, double* const* J,
                     double (*directions)[3], double* chosen) {
  const Zy::ZyContactMaterial& m = d.material;
  double t1[3], t2[3];
  tangents(d, t1, t2, chosen);
  const double* linear[3] = {d.normal, t1, t2};
  const bool linearRow[3] = {true, hasRow(m, kPrimary), hasRow(m, kSecondary)};

  for (int k = 0; k < contactBodies(header); ++k) {
    if (!header->velocities[k]) continue;
    const double s = k == 0 ? 1.0 : -1.0;
    const double* T = header->comTransforms[k];
    double rho[3];
    for (int e = 0; e < 3; ++e) rho[e] = s * (d.position[e] - (T ? T[12 + e] : 0.0));
    int row = 0;
    for (int r = 0; r < 3; ++r) {
      if (!linearRow[r]) continue;
      double* Jr = J[k] + 6 * row++;
      for (int e = 0; e < 3; ++e) Jr[e] = s * linear[r][e];
      QelVector3Cross(rho, linear[r], Jr + 3);
    }
  }

  int row = 1 + linearRow[1] + linearRow[2];
  const double* angular[3] = {d.normal, t1, t2};
  for (int a = kAngularNormal; a <= kAngularSecondary; ++a) {
    if (!hasRow(m, a)) continue;
    const double* e = angular[a - kAngularNormal];
    for (int c = 0; c < 3; ++c) {
      J[0][6 * row + 3 + c] = e[c];
      J[1][6 * row + 3 + c] = -e[c];
    }
    ++row;
  }

  if (directions) {
    QelVector3Copy(d.normal, directions[0]);
    QelVector3Copy(t1, directions[1]);
    QelVector3Copy(t2, directions[2]);
  }
}

// One contact build, from the normal row to the friction bounds.
struct ContactBuild {
  QeldcConstraintHeader* header;
  QeldContactData& d;
  const Zy::ZyContactMaterial& m;
  QeldsInputRowFactors& f;
  const QeldcConstraintParameters& p;
  int row[kAxes] = {};       // r(a): the local row of axis a, 0 for none
  double bound[kAxes] = {};  // |λ_a| allowed
  double sigma[kAxes] = {1.0, 1.0, 1.0, 1.0, 1.0};
  int rowCount = 1;
};

// Fastest separation the correction of a penetration asks for. The correction velocity is
// gamma·C/h (about 10 C per second with the default softness): parts created inside each other,
// a metre deep, would otherwise be pushed apart at tens of metres per second, and many such
// contacts on one part add up. Shallow contacts (below about 0.1 m with the default softness)
// are not affected.
constexpr double kMaxSeparationSpeed = 1.0;

// The penetration the normal row corrects: at most what gamma turns into kMaxSeparationSpeed.
double correctedPenetration(double penetration, double gamma, double h) {
  if (!(gamma > 0.0) || !(penetration > 0.0)) return penetration;
  return std::min(penetration, kMaxSeparationSpeed * h / gamma);
}

// The normal row (local row 0): C = −penetration, λ ∈ [−adhesive force, ∞), a linear position
// row. A compliant material is softened per unit of contact surface s:
//   C' = compliance/s,  D' = s·damping,  gamma = 1/(D'·C'/h + 1) (0 for D' = DBL_MAX),
//   epsilon = C'·gamma/h².
// A deep penetration of a rigid contact is corrected at no more than kMaxSeparationSpeed. A
// compliant contact keeps its whole penetration: there it is the spring's stretch, and capping
// it would cap the force that carries the load (a heavy part would sink through).
void normalRow(ContactBuild& b) {
  QeldsInputRowFactors& f = b.f;
  f.phi[0] = -correctedPenetration(b.d.penetration, b.p.linearGamma, b.p.h);
  f.rowFlags[0] = kQeldcRowLinearPosition;
  f.lower[0] = -b.m.getAdhesiveForce();
  f.upper[0] = DBL_MAX;
  if (!b.m.isCompliant()) return;
  double s = b.d.surface;
  if (!(s > 0.0)) {
    Zy::LogDebug("QeldcAddContact: invalid contact surface, the contact surface is reset to 1.\n");
    s = 1.0;
  }
  // A large surface times a rigid damping, or a tiny surface under the compliance, would
  // overflow: both saturate at DBL_MAX, and epsilon then takes its limit form
  // 1/(h D' + h²/C') (the same value where the products stay finite).
  const double damping = std::min(s * b.m.getDamping(), DBL_MAX);
  const double compliance = std::min(b.m.getCompliance() / s, DBL_MAX);
  const double gamma = damping == DBL_MAX ? 0.0 : 1.0 / (damping * compliance * b.p.invH + 1.0);
  double epsilon = compliance * gamma * b.p.invH2;
  if (!std::isfinite(epsilon) || (gamma == 0.0 && damping != DBL_MAX))
    epsilon = std::min(1.0 / (damping / b.p.invH + 1.0 / (compliance * b.p.invH2)), DBL_MAX);
  f.gamma[0] = gamma;
  f.epsilon[0] = epsilon;
  f.phi[0] = -b.d.penetration;
  f.rowFlags[0] |= kQeldcRowOwnFactors;
}

// One velocity-level row per axis whose model is not None: linear loss rows for axes 0 and 1,
// angular ones for 2 to 4; a slip s > 0 makes the row soft, epsilon = s/h, gamma = 0; the target
// velocity is the axis's slide.
void frictionRows(ContactBuild& b) {
  for (int a = 0; a < kAxes; ++a) {
    if (!hasRow(b.m, a)) continue;
    const int r = b.rowCount++;
    b.row[a] = r;
    b.f.rowFlags[r] = a <= kSecondary ? kQeldcRowLinearLoss : kQeldcRowAngularLoss;
    const double slip = b.m.getSlip(frictionAxis(a));
    if (slip > 0.0) {
      b.f.epsilon[r] = slip * b.p.invH;
      b.f.gamma[r] = 0.0;
      b.f.rowFlags[r] |= kQeldcRowOwnFactors;
    }
    b.f.velocity[r] = b.m.getSlide(frictionAxis(a));
  }
}

// Box: the axis's own force |F_box|; the others: normal force·σ·μ. A box force that σ would
// carry past DBL_MAX is unbounded.
void modelBounds(ContactBuild& b) {
  for (int a = 0; a < kAxes; ++a) {
    if (!b.row[a]) continue;
    const ZyMaterialBase::FrictionAxis ax = frictionAxis(a);
    if (modelOf(b.m, a) == ZyMaterialBase::kFrictionModelBox) {
      const double box = std::fabs(b.m.getBoxFrictionForce(ax));
      b.bound[a] = DBL_MAX / b.sigma[a] <= box ? DBL_MAX : b.sigma[a] * box;
    } else {
      b.bound[a] = b.d.normalForce * b.sigma[a] * b.m.getFrictionCoefficient(ax);
    }
  }
}

// A kinetic (sliding) pair of linear rows, velocity level: with (c_1, c_2) the unit tangential
// slip g/|g|, g_j = J_j·u, and the ellipse on, each axis keeps the share f_j = max(|c_j|, 0.1)
// of its bound, σ and slip. Each row is then softened by its slip speed s_j over its bound:
//   epsilon = max(slip', s_j/bound)/h   (integrated slip off or slip' ≠ 0),
//   epsilon = max(L, max(v_th, s_j)/bound)/h   (integrated slip on and slip' = 0),
// gamma = 0, L the linear kinetic loss of the parameters, s_j = |u_j|. A Scaled Box axis takes
// s_j = min(|u_j|, v_th): its bound here is the carried normal force, but the solver clamps the
// row at σμ of this step's normal force, and a row softened by |u_j| over a lightly carried share
// could never reach that clamp (the contact would slide with less than Coulomb friction); below
// v_th the row stays as stiff as before, so a sticking contact does not creep.
void kineticRows(ContactBuild& b, const double* u, double vth, bool integrated) {
  QeldContactData& d = b.d;
  restartSlip(d);
  d.stateFlags &= ~QELD_CONTACT_DISPLACEMENT_VALID;
  const double g[2] = {rowVelocity(b.header, b.f.J, 1), rowVelocity(b.header, b.f.J, 2)};
  const double length = std::hypot(g[0], g[1]);
  double slip[2] = {b.m.getSlip(frictionAxis(kPrimary)), b.m.getSlip(frictionAxis(kSecondary))};
  if (length > kEllipseSlipFloor && b.m.getClampFrictionBoundsToEllipse()) {
    for (int j = 0; j < 2; ++j) {
      const double share = std::max(std::fabs(g[j] / length), kEllipseMinimumShare);
      b.bound[j] *= share;
      b.sigma[j] *= share;
      slip[j] *= share;
    }
  }
  const double L = b.p.linearKineticLoss;
  for (int j = 0; j < 2; ++j) {
    const int r = j + 1;
    const bool scaled = modelOf(b.m, j) == ZyMaterialBase::kFrictionModelScaledBox;
    const double speed = scaled ? std::min(std::fabs(u[j]), vth) : std::fabs(u[j]);
    double y;
    if (slip[j] == 0.0 && integrated) {
      y = b.bound[j] != 0.0 ? std::max(vth, speed) / b.bound[j] : L;
      y = std::max(L, y);
    } else {
      y = slip[j];
      if (b.bound[j] != 0.0) y = std::max(y, speed / b.bound[j]);
    }
    b.f.epsilon[r] = y * b.p.invH;
    b.f.gamma[r] = 0.0;
    b.f.rowFlags[r] |= kQeldcRowOwnFactors;
  }
}

// A sticking pair of linear rows becomes two position-level springs on the integrated slip D:
//   D += h·(u_1·d + u_2·t̂ + v_n·n),   D_j = D·(d, t̂)_j clamped to ±C·bound_j,
//   C_j = D_j (position error),  softness from δ = 1/max(L, y), y = slip_j, else v_th/bound_j,
//   else h/M:  gamma = 1/(δ·C/h + 1),  epsilon = C·gamma/h²,
// C the material compliance, M the larger unmerged mass. A zero D is seeded instead, so that
// the integration begins at the next build.
void stickingRows(ContactBuild& b, const double* u, double vn, const double* tHat, double vth) {
  QeldContactData& d = b.d;
  d.stateFlags |= QELD_CONTACT_DISPLACEMENT_VALID;
  double* D = d.integratedDisplacement;
  const double* dir = d.direction;
  const bool integrating = !isZero(D);
  double Dj[2] = {0.0, 0.0};
  if (integrating) {
    for (int e = 0; e < 3; ++e) D[e] += b.p.h * (u[0] * dir[e] + u[1] * tHat[e] + vn * d.normal[e]);
    Dj[0] = QelVector3Dot(D, dir);
    Dj[1] = QelVector3Dot(D, tHat);
  }
  const double C = b.m.getCompliance();
  const double L = b.p.linearKineticLoss;
  const double mass = GetLargerMass(d.unmergedBody0, d.unmergedBody1);
  for (int j = 0; j < 2; ++j) {
    const int r = j + 1;
    const double reach = C * b.bound[j];
    if (reach < std::fabs(Dj[j])) Dj[j] = std::copysign(reach, Dj[j]);
    b.f.phi[r] = Dj[j];
    double y = b.m.getSlip(frictionAxis(j));
    if (y == 0.0) y = b.bound[j] != 0.0 ? vth / b.bound[j] : (mass != 0.0 ? b.p.h / mass : INFINITY);
    b.f.rowFlags[r] = (b.f.rowFlags[r] & ~kQeldcRowLevelMask) | kQeldcRowPosition | kQeldcRowOwnFactors;
    // An infinite δ (L = y = 0) counts as DBL_MAX: no position correction, and no 0·∞.
    const double delta = 1.0 / std::max(L, y);
    const double gamma = delta < DBL_MAX ? 1.0 / (delta * C * b.p.invH + 1.0) : 0.0;
    b.f.gamma[r] = gamma;
    b.f.epsilon[r] = C * gamma * b.p.invH2;
  }
  if (integrating) {
    for (int e = 0; e < 3; ++e) D[e] = Dj[0] * dir[e] + Dj[1] * tHat[e];
  } else {
    setVector(D, kDisplacementSeed, kDisplacementSeed, kDisplacementSeed);
  }
}

// Both linear rows: the contact slides when either slip speed passes the threshold v_th; while
// it sticks the static friction scales raise the bounds (angular axes only when they stuck in
// the last solve). Then kinetic or sticking rows.
void bothLinearRows(ContactBuild& b, const double* u, double vn, const double* tHat, double vth) {
  QeldContactData& d = b.d;
  d.stateFlags |= QELD_CONTACT_FRICTION_ROWS;
  const bool matched = d.stateFlags & QELD_CONTACT_MATCHED;
  if (!matched) restartSlip(d);
  const bool sliding = vth < std::fabs(u[0]) || vth < std::fabs(u[1]);
  d.sliding = sliding ? 1 : 0;
  if (!sliding) {
    for (int a = 0; a < kAxes; ++a) {
      if (a > kSecondary && (!matched || !b.row[a] || (b.header->rowFlags[b.row[a]] & kQeldcRowAtBound)))
        continue;
      b.sigma[a] = std::max(1.0, b.m.getStaticFrictionScale(frictionAxis(a)));
    }
  }
  modelBounds(b);
  const bool integrated = b.m.getIntegratedSlipDisplacement();
  if (!integrated || sliding || !matched || b.bound[kPrimary] == 0.0 || b.bound[kSecondary] == 0.0)
    kineticRows(b, u, vth, integrated);
  else
    stickingRows(b, u, vn, tHat, vth);
}

// The friction bounds and softness of the linear rows (the rows exist; J is built).
void frictionState(ContactBuild& b, double vn) {
  QeldContactData& d = b.d;
  modelBounds(b);
  const double u[2] = {rowVelocity(b.header, b.f.J, 1) - b.f.velocity[1],
                       rowVelocity(b.header, b.f.J, 2) - b.f.velocity[2]};
  double tHat[3];
  if (d.directionSet)
    QelVector3Cross(d.direction, d.normal, tHat);
  else
    QelVector3Cross(d.normal, d.direction, tHat);
  QelVector3NormalizeOr(tHat, QelVector3UnitX());
  const double vth = d.slidingVelocityThreshold;

  const bool primary = b.row[kPrimary] != 0, secondary = b.row[kSecondary] != 0;
  if (primary && secondary) {
    bothLinearRows(b, u, vn, tHat, vth);
  } else if (primary || secondary) {
    // One linear row, local row 1: above the threshold its softness shrinks with (v_th/|u|)².
    if (vth < std::fabs(u[0])) {
      const double q = vth / std::fabs(u[0]);
      b.f.epsilon[1] *= q * q;
    } else {
      restartSlip(d);
    }
  } else {
    restartSlip(d);
  }
}

// Bounds by model at each axis's row. Scaled Box rows start at [−0, 0] and are listed for the
// solver, which scales σ·μ by the normal row's force; every other model gets ±bound: Box,
// Scaled Box Fast (also listed), Box proportional Low and High (±N·σ·μ) and Neutral, which is
// taken as box proportional so that its row is bounded like the others.
void writeBounds(ContactBuild& b) {
  for (int a = 0; a < kAxes; ++a) {
    const int r = b.row[a];
    if (!r) continue;
    if (modelOf(b.m, a) == ZyMaterialBase::kFrictionModelScaledBox) {
      b.f.lower[r] = -0.0;
      b.f.upper[r] = 0.0;
    } else {
      b.f.lower[r] = -b.bound[a];
      b.f.upper[r] = b.bound[a];
    }
  }
}

// After the push: each scaled row names its normal row (its local row back) and its σ·μ.
void listScaledRows(QeldsConstraints* rows, int first, const ContactBuild& b) {
  for (int a = 0; a < kAxes; ++a) {
    const int r = b.row[a];
    const int model = modelOf(b.m, a);
    if (!r) continue;
    if (model == ZyMaterialBase::kFrictionModelScaledBox)
      ++rows->scaledBoxCount;
    else if (model == ZyMaterialBase::kFrictionModelScaledBoxFast)
      ++rows->scaledBoxFastCount;
    else
      continue;
    rows->frictionReference[first + r] = r;
    rows->frictionCoefficient[first + r] = b.sigma[a] * b.m.getFrictionCoefficient(frictionAxis(a));
  }
}

bool isContactHeader(const QeldcConstraintHeader* header, const char* function) {
  if (header->kind == kQeldKindContact) return true;
  return QelRefuse(function, "Header is not a contact's (kind %d).\n", header->kind);
}

}  // namespace

void computeContactRelativePosition(QeldContact* contact) {
  QEL_REFUSE_NULL(contact, , "Contact");
  if (!isContactHeader(&contact->header, __func__)) return;
  relativePositions(contact->data);
}

void QeldcGetContactJacobian(QeldContact* contact, double* const* J, double (*directions)[3]) {
  QEL_REFUSE_NULL(contact, , "Contact");
  QEL_REFUSE_IF(!J || !J[0] || !J[1], , "Jacobian blocks are null.\n");
  if (!isContactHeader(&contact->header, __func__)) return;
  contactJacobian(&contact->header, contact->data, J, directions, contact->data.direction);
}

void QeldcContactGetSlipVelocity(const QeldcConstraintHeader* header, double out[3]) {
  QEL_REFUSE_NULL(header, , "Header");
  QEL_REFUSE_NULL(out, , "Output");
  setVector(out, 0.0, 0.0, 0.0);
  if (header->kind != kQeldKindContact) return;
  double blocks[2][6 * kQeldContactRowCapacity] = {};
  double* J[2] = {blocks[0], blocks[1]};
  contactJacobian(header, *QeldcContactGetData(header), J, nullptr, nullptr);
  for (int k = 0; k < 3; ++k) out[k] = rowVelocity(header, J, k);
}

// Rows, in order (J_lin, J_ang as in contactJacobian):
//   normal    C = −penetration,  J = J_lin(n),  λ ∈ [−adhesion, ∞),  target −e·v_n on a bounce;
//   friction  velocity level,    J = J_lin(t1), J_lin(t2), J_ang(n), J_ang(t1), J_ang(t2) for
//             the axes with a row,  target the axis's slide,  λ within the model's bounds
//             (sticking linear rows with integrated slip: position level, C = D_j).
// The steps: the normal row, the friction rows, the Jacobian, the bounce target, the friction
// bounds and softness, the bounds by model; rows of a contact matched to the previous step
// are warm-startable. The scaled rows are listed in the store once the rows are pushed.
int QeldcAddContact(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params) {
  QEL_REFUSE_NULL(header, 0, "Header");
  QEL_REFUSE_NULL(params, 0, "Parameters");
  if (!isContactHeader(header, __func__)) return 0;
  QEL_REFUSE_IF(!(params->h > 0.0) || !std::isfinite(params->h), 0,
                "The parameters have no positive finite time step (%g).\n", params->h);
  QeldcRowFrame frame;
  if (!QeldcBeginConstraint(rows, header, &frame)) return 0;

  QeldContactData& d = *QeldcContactGetData(header);
  ContactBuild b{header, d, d.material, frame.factors, *params};
  normalRow(b);
  frictionRows(b);
  contactJacobian(header, d, frame.J, nullptr, d.direction);

  // Restitution e: an approach faster than the threshold leaves at e times its speed.
  const double vn = rowVelocity(header, frame.J, 0);
  const double e = d.material.getRestitution();
  if (e > 0.0 && vn < -d.material.getRestitutionThreshold()) frame.factors.velocity[0] = -e * vn;

  if (b.rowCount > 1) {
    frictionState(b, vn);
    writeBounds(b);
  }
  if (d.stateFlags & QELD_CONTACT_MATCHED)
    for (int k = 0; k < b.rowCount; ++k) frame.factors.rowFlags[k] |= kQeldcRowWarmStart;

  const int first = rows->rowCount;
  const int pushed = QeldcEndConstraint(rows, header, &frame.factors, b.rowCount, params);
  if (pushed) listScaledRows(rows, first, b);
  return pushed;
}
