// The builders of the gear ratio, the screw joint and the differential: one row each whose
// Jacobian spreads over up to six bodies. F_i are the world attachment frames, x_i their
// primary axes, p_i their points, r_i the levers of the preamble; J = (linear, angular) per
// body. A gear member (a gear, or the reference it is measured against) with axis a, factor f
// and lever r contributes
//   rotational (motion 3):  J = (0, f·a);     linear (motion 0):  J = (f·a, f·(r × a)),
// so that J·(v, ω) is f times the member's rate along or about a. A reference body is driven
// along x_m, m its gear's reference index (the gear's own slot, or the reference body's with
// independent reference axes). No friction rows; bounds are the kind's torque range.
#include <cfloat>

#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldGearJoints.h"
#include "QeldcBuilderHelpers.h"
#include "QeldcConstraintParameters.h"
#include "QeldcGearJointRows.h"
#include "QeldcJointRowsInternal.h"
#include "QeldcMechanismRowsInternal.h"
#include "QeldcRowFrame.h"
#include "QeldsBody.h"

using namespace QeldcMechanismRowsDetail;

namespace {

// Below this the centre distance, the centres' relative velocity or its part along x0 is
// taken as none, and the engage corrections are skipped.
constexpr double kEngageFloor = 1e-7;
// A backlash at or below this is none.
constexpr double kBacklashFloor = 1e-7;

constexpr uint32_t kAngularLoss = kQeldcRowAngular | kQeldcRowVelocity | kQeldcRowWarmStart;

// J += member(motion, factor, a, r), see the top of the file.
void addMember(double* J, int motion, double factor, const double* a, const double* r) {
  addAxis(J, motionPart(motion), factor, a);
  if (motionPart(motion) == 3) return;
  double ra[3];
  QelVector3Cross(r, a, ra);
  addAxis(J, 3, factor, ra);
}

const double* primaryAxis(const QeldcRowFrame& f, int slot) { return axisOf(f.frames[slot], 0); }

// The preamble of a builder that takes the kind's every slot, without the parameters check.
bool beginAll(QeldsConstraints* rows, QeldcConstraintHeader* header, int kind, int bodies, QeldcRowFrame* f,
              const char* function) {
  if (!rows || !header) return QelRefuse(function, "Row store or header is null.\n");
  if (header->kind != kind) return QelRefuse(function, "The header is of kind %d, not %d.\n", header->kind, kind);
  if (header->bodyCount < bodies)
    return QelRefuse(function, "Body count %d is below %d.\n", header->bodyCount, bodies);
  return QeldcBeginConstraint(rows, header, f);
}

// The relative linear velocity of the two gears' centres, w = v0 − v1 (a slot without solver
// body at rest).
void centreVelocity(const QeldcConstraintHeader* header, double w[3]) {
  for (int e = 0; e < 3; ++e) w[e] = 0.0;
  if (const _QeldsBody* s = header->solverBodies[0])
    for (int e = 0; e < 3; ++e) w[e] += s->linearVelocity[e];
  if (const _QeldsBody* s = header->solverBodies[1])
    for (int e = 0; e < 3; ++e) w[e] -= s->linearVelocity[e];
}

// The engage mode's correction of the target for gears in contact: the rolling of one pitch
// circle on the other while the centres move, with n the line of centres and D their distance:
//   R = D − ρ·D/(ρ + 1)  (the pitch radius of gear 0),  w = v0 − v1,  u = (x0·w)·x0,
//   target −= ((w × n)·x0)/R  [|D|, |w| > 1e-7],   target −= ((u × n)·x1)/R  [|u| > 1e-7].
double engageCorrection(const QeldcConstraintHeader* header, const QeldcRowFrame& f, double ratio, const double* n,
                        double D) {
  double w[3];
  centreVelocity(header, w);
  if (!(std::fabs(D) > kEngageFloor) || !(length3(w) > kEngageFloor)) return 0.0;
  const double R = D - ratio * D / (ratio + 1.0);
  const double* x0 = primaryAxis(f, 0);
  double wn[3];
  QelVector3Cross(w, n, wn);
  double correction = QelVector3Dot(wn, x0) / R;
  double u[3];
  for (int e = 0; e < 3; ++e) u[e] = QelVector3Dot(x0, w) * x0[e];
  if (length3(u) > kEngageFloor) {
    double un[3];
    QelVector3Cross(u, n, un);
    correction += QelVector3Dot(un, primaryAxis(f, 1)) / R;
  }
  return correction;
}

}  // namespace

// Gear ratio (kind 16): gear k = 0, 1 at slot k, measured against slot k + 2.
//   Ċ = rate0 + ρ·rate1 = target,   bounds [T_min, T_max],
//   J0 = member(x0, 1),  J1 = member(x1, ρ),  J2 = member(x_m0, −1),  J3 = member(x_m1, −ρ),
// with the gears' motions (the row typed angular when gear 0 turns, else linear).
// Update mode 0: target v (the differential). Modes 1 and 2 track the positions pos_k of the
// gears (the velocity-aware gear position, frames k and k + 2; the plain one without
// parameters): e = ρ·pos1 + pos0 + o, less the backlash b: |e| <= b gives no row (return 0,
// the gears turn freely), e > b: e − b with upper bound 0, e < −b: e + b with lower bound 0.
// Mode 1: velocity level, target v − e/τ; mode 2: position level, C = e, target v.
// Engage mode: F2 and F3 are rebuilt as independent reference frames facing the other gear,
// the references get no Jacobian and the target takes the rolling correction (engageCorrection).
// Bit 64 on the row. Without parameters only the positions are brought up to date (0 rows).
int QeldcAddGearRatio(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!beginAll(rows, header, kQeldKindGearRatio, 4, &f, __func__)) return 0;
  QeldGearRatioData& g = *kindData<QeldGearRatioData>(header);
  if (!usedSlot(header, g.referenceIndex[0], __func__) || !usedSlot(header, g.referenceIndex[1], __func__)) return 0;
  double lower = g.minTorque, upper = g.maxTorque, target = g.differential, phi = 0.0;
  double n[3] = {1.0, 0.0, 0.0}, D = 0.0;
  if (g.engage) QeldcIndependentReferenceFrames(f.frames, n, &D);

  const bool tracked = g.updateMode == 1 || g.updateMode == 2;
  if (tracked) {
    for (int k = 0; k < 2; ++k)
      g.position[k] = params ? QeldcGearPositionWithVelocity(f.frames, g.position[k], k, k + 2, g.motion[k], header,
                                                             params->h)
                             : QeldcGearPosition(f.frames, g.position[k], k, k + 2, g.motion[k]);
    double e = g.ratio * g.position[1] + g.position[0] + g.positionOffset;
    const double b = g.backlash;
    if (b > kBacklashFloor) {
      if (e >= -b && e <= b) return 0;
      if (e < -b) {
        e += b;
        lower = 0.0;
      } else {
        e -= b;
        upper = 0.0;
      }
    }
    if (g.updateMode == 2)
      phi = e;
    else
      target -= e / g.positionOffsetMeanLifetime;
  }
  if (!params) return 0;

  const int m0 = g.motion[0], m1 = g.motion[1];
  addMember(jacobian(f, 0, 0), m0, 1.0, primaryAxis(f, 0), f.levers[0]);
  addMember(jacobian(f, 1, 0), m1, g.ratio, primaryAxis(f, 1), f.levers[1]);
  if (g.engage) {
    target -= engageCorrection(header, f, g.ratio, n, D);
  } else {
    addMember(jacobian(f, 2, 0), m0, -1.0, primaryAxis(f, g.referenceIndex[0]), f.levers[2]);
    addMember(jacobian(f, 3, 0), m1, -g.ratio, primaryAxis(f, g.referenceIndex[1]), f.levers[3]);
  }
  const uint32_t family = motionPart(m0) == 3 ? kQeldcRowAngular : kQeldcRowLinear;
  const uint32_t level = g.updateMode == 2 ? kQeldcRowPosition : kQeldcRowVelocity;
  setRow(f, 0, lower, upper, target, phi, family | level | kQeldcRowWarmStart);
  return finish(rows, header, f, 4, 1, params, __func__);
}

// Screw joint (kind 18): the screw's turn against its reference and the nut's travel against
// its reference, p the pitch ratio, a and c the rotation's and the translation's reference
// indices:
//   Ċ = ω0·x0 − ω2·x_a − p·(ṗ1·x1) + p·(ṗ3·x_c) = v,   bounds [T_min, T_max],
//   J0 = (0, x0),  J2 = (0, −x_a),  J1 = (−p·x1, −p·(r1 × x1)),  J3 = (p·x_c, p·(r3 × x_c)),
// ṗ_i the velocity of slot i's attachment point. Angular velocity level, bit 64.
int QeldcAddScrewJoint(QeldsConstraints* rows, QeldcConstraintHeader* header,
                       const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!QeldcJointRowsDetail::begin(rows, header, params, kQeldKindScrewJoint, 4, &f, __func__)) return 0;
  const QeldScrewJointData& s = *kindData<QeldScrewJointData>(header);
  const int a = s.rotationReferenceIndex, c = s.translationReferenceIndex;
  if (!usedSlot(header, a, __func__) || !usedSlot(header, c, __func__)) return 0;
  addMember(jacobian(f, 0, 0), 3, 1.0, primaryAxis(f, 0), f.levers[0]);
  addMember(jacobian(f, 2, 0), 3, -1.0, primaryAxis(f, a), f.levers[2]);
  addMember(jacobian(f, 1, 0), 0, -s.ratio, primaryAxis(f, 1), f.levers[1]);
  addMember(jacobian(f, 3, 0), 0, s.ratio, primaryAxis(f, c), f.levers[3]);
  setRow(f, 0, s.minTorque, s.maxTorque, s.differential, 0.0, kAngularLoss);
  return finish(rows, header, f, 4, 1, params, __func__);
}

// Differential (kind 25): gears i = 0, 1, 2 at slots i, measured against slots i + 3:
//   Ċ = Σ ρ_i·(rate_i − rate of reference i) = target,   bounds [T_min, T_max],
//   J_i = member(x_i, ρ_i),  J_{i+3} = member(x_{m_i}, −ρ_i),  m_i gear i's reference index.
// Target 0; positional: the gear positions pos_i (frames i and i + 3) are brought up to date
// and target = −(ρ0·pos0 + ρ1·pos1 + ρ2·pos2 + o)/τ. Angular velocity level whatever the
// gears' motions, bit 64.
int QeldcAddDifferential(QeldsConstraints* rows, QeldcConstraintHeader* header,
                         const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!QeldcJointRowsDetail::begin(rows, header, params, kQeldKindDifferentialJoint, 6, &f, __func__)) return 0;
  QeldDifferentialJointData& g = *kindData<QeldDifferentialJointData>(header);
  for (int i = 0; i < 3; ++i)
    if (!usedSlot(header, g.referenceIndex[i], __func__)) return 0;
  double target = 0.0;
  if (g.positional) {
    double sum = g.positionOffset;
    for (int i = 0; i < 3; ++i) {
      g.position[i] = QeldcGearPosition(f.frames, g.position[i], i, i + 3, g.motion[i]);
      sum += g.ratio[i] * g.position[i];
    }
    target = -sum / g.positionOffsetMeanLifetime;
  }
  for (int i = 0; i < 3; ++i) {
    addMember(jacobian(f, i, 0), g.motion[i], g.ratio[i], primaryAxis(f, i), f.levers[i]);
    addMember(jacobian(f, i + 3, 0), g.motion[i], -g.ratio[i], primaryAxis(f, g.referenceIndex[i]), f.levers[i + 3]);
  }
  setRow(f, 0, g.minTorque, g.maxTorque, target, 0.0, kAngularLoss);
  return finish(rows, header, f, 6, 1, params, __func__);
}
