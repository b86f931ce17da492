#include "QeldcRowFrame.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"
#include "QelTransform.h"
#include "QelVector3.h"
#include "QeldBody.h"
#include "QeldGrouping.h"
#include "QeldWorld.h"
#include "QeldcConstraintParameters.h"
#include "QeldcRowFrameInternal.h"

namespace {

constexpr int kRows = kQeldConstraintMaxRows;
constexpr int kBodies = kQeldConstraintMaxBodies;

bool validBodyCount(const QeldcConstraintHeader* header, const char* function) {
  if (header->bodyCount >= 0 && header->bodyCount <= kBodies) return true;
  return QelRefuse(function, "Body count %d is not in 0..6.\n", header->bodyCount);
}

// The factors of local row 0 at the given arrays.
void pointFactors(QeldsInputRowFactors& f, double* phi, double* velocity, double* lower, double* upper,
                  double* epsilon, double* gamma, int* rowFlags, double* lambda, int* indexState) {
  f.phi = phi;
  f.velocity = velocity;
  f.lower = lower;
  f.upper = upper;
  f.epsilon = epsilon;
  f.gamma = gamma;
  f.rowFlags = rowFlags;
  f.lambda = lambda;
  f.indexState = indexState;
}

// Zero, as the store's reset leaves them, so that a row a builder writes only in part (a type
// it ORs into, a bound it leaves) does not inherit a dropped constraint's values.
void clearRows(const QeldsInputRowFactors& f, int n) {
  std::fill(f.phi, f.phi + n, 0.0);
  std::fill(f.velocity, f.velocity + n, 0.0);
  std::fill(f.lower, f.lower + n, 0.0);
  std::fill(f.upper, f.upper + n, 0.0);
  std::fill(f.epsilon, f.epsilon + n, 0.0);
  std::fill(f.gamma, f.gamma + n, 0.0);
  std::fill(f.rowFlags, f.rowFlags + n, 0);
  std::fill(f.lambda, f.lambda + n, 0.0);
  std::fill(f.indexState, f.indexState + n, 0);
}

// Row k's softness. With c, d, L the row's relaxation compliance, damping and loss:
//   relaxed, without 32:  position row  gamma = 1/(d·c/h + 1) (0 for d = DBL_MAX),
//                                       epsilon = c·gamma/h²;
//                         loss row      epsilon = L/h, gamma = 0;
//                         bounds narrowed to the relaxation force range; nothing more.
//   relaxed, with 32:     kept as the builder wrote it.
//   not relaxed:          the exact words 10, 12, 18, 20 take the defaults of the parameters,
//                         then every row is floored: epsilon >= e0 (the family's default
//                         epsilon for a position row, its loss rate otherwise); a raised row
//                         takes the default gamma (0 for a loss row) and result flag 8.
void softenRow(QeldcConstraintHeader* header, QeldsInputRowFactors* f, int k,
               const QeldcConstraintParameters* p) {
  const uint32_t t = static_cast<uint32_t>(f->rowFlags[k]);
  const bool position = t & kQeldcRowPosition;
  if (header->relaxed[k]) {
    if (t & kQeldcRowOwnFactors) return;
    const double c = header->relaxCompliance[k];
    const double d = header->relaxDamping[k];
    if (position) {
      const double gamma = d == DBL_MAX ? 0.0 : 1.0 / (d * c * p->invH + 1.0);
      f->gamma[k] = gamma;
      f->epsilon[k] = c * gamma * p->invH2;
    } else {
      f->epsilon[k] = header->relaxLoss[k] * p->invH;
      f->gamma[k] = 0.0;
    }
    f->lower[k] = std::max(f->lower[k], header->lowerForce[k]);
    f->upper[k] = std::min(f->upper[k], header->upperForce[k]);
    return;
  }
  switch (t) {
    case kQeldcRowLinearPosition:
      f->epsilon[k] = p->linearEpsilon;
      f->gamma[k] = p->linearGamma;
      break;
    case kQeldcRowAngularPosition:
      f->epsilon[k] = p->angularEpsilon;
      f->gamma[k] = p->angularGamma;
      break;
    case kQeldcRowLinearLoss:
      f->epsilon[k] = p->linearLossRate;
      break;
    case kQeldcRowAngularLoss:
      f->epsilon[k] = p->angularLossRate;
      break;
    default:
      break;
  }
  const bool angular = t & kQeldcRowAngular;
  const double e0 = position ? (angular ? p->angularEpsilon : p->linearEpsilon)
                             : (angular ? p->angularLossRate : p->linearLossRate);
  if (f->epsilon[k] < e0) {
    f->epsilon[k] = e0;
    f->gamma[k] = position ? (angular ? p->angularGamma : p->linearGamma) : 0.0;
    header->rowFlags[k] |= kQeldcRowSoftnessFloor;
  }
}

const QeldBody* bodyOf(const _QeldsBody* solver) {
  return reinterpret_cast<const QeldBody*>(reinterpret_cast<const char*>(solver) - offsetof(QeldBody, solverBody));
}

// The strength level of a grouping; 0 for a group that no grouping has.
int groupingStrength(const QeldWorld* world, int group) {
  if (!world || group < 0 || group >= world->groupingCount || !world->groupings[group]) return 0;
  return world->groupings[group]->strength;
}

// Whether the partition solves slot i's body. A slot without a solver body is external when it
// has a velocity (a kinematic body), else absent. A solved body is external when it is the
// constraint's strongest body (through its graph node's owner), or when the weakest body lies
// in another partition and the two bodies' groupings differ in strength.
bool solvedHere(const QeldsConstraints* rows, const QeldcConstraintHeader* header, int i) {
  const _QeldsBody* s = header->solverBodies[i];
  if (!s) return false;
  if (const QeldBody* strongest = header->strongestBody) {
    const QeldBody* root = strongest->graphNode.owner ? strongest->graphNode.owner : strongest;
    if (s == &root->solverBody) return false;
  }
  if (const QeldBody* weakest = header->weakestBody) {
    const QeldWorld* world = rows->world ? rows->world : weakest->world;
    if (weakest->partitionIndex != bodyOf(s)->partitionIndex &&
        groupingStrength(world, weakest->solverBody.userGroup) != groupingStrength(world, s->userGroup))
      return false;
  }
  return true;
}

// A body the partition does not solve moves with its own velocity over the step, so its part
// of every row goes to the right-hand side:
//   target_k −= J_i,k · (v + h·a, ω + h·α)
// with (a, α) the body's acceleration when it has a solver body, else zero.
void moveToTarget(const QeldcConstraintHeader* header, const QeldsInputRowFactors* f, int i, int n, double h) {
  const double* vel = header->velocities[i];
  if (!vel) return;
  double u[6] = {vel[0], vel[1], vel[2], vel[4], vel[5], vel[6]};
  if (const _QeldsBody* s = header->solverBodies[i]) {
    for (int k = 0; k < 3; ++k) {
      u[k] += h * s->linearAcceleration[k];
      u[3 + k] += h * s->angularAcceleration[k];
    }
  }
  for (int k = 0; k < n; ++k) {
    const double* J = f->J[i] + 6 * k;
    f->velocity[k] -= QelVector3Dot(J, u) + QelVector3Dot(J + 3, u + 3);
  }
}

// A body listed twice acts through one block: J_j += J_i, J_i = 0.
void foldInto(const QeldsInputRowFactors* f, int i, int j, int n) {
  for (int e = 0; e < 6 * n; ++e) {
    f->J[j][e] += f->J[i][e];
    f->J[i][e] = 0.0;
  }
}

bool rowArraysSet(const QeldsInputRowFactors* f, int bodyCount) {
  if (!f->phi || !f->velocity || !f->lower || !f->upper || !f->epsilon || !f->gamma || !f->rowFlags || !f->J)
    return false;
  for (int i = 0; i < bodyCount; ++i)
    if (!f->J[i]) return false;
  return true;
}

// Rows written outside the store (the spare rows of a frame) are copied to its row count.
void copyIntoStore(QeldsConstraints* rows, const QeldsInputRowFactors* f, int n) {
  const int b = rows->rowCount;
  std::copy(f->phi, f->phi + n, rows->phi + b);
  std::copy(f->velocity, f->velocity + n, rows->velocity + b);
  std::copy(f->lower, f->lower + n, rows->lower + b);
  std::copy(f->upper, f->upper + n, rows->upper + b);
  std::copy(f->epsilon, f->epsilon + n, rows->epsilon + b);
  std::copy(f->gamma, f->gamma + n, rows->gamma + b);
  std::copy(f->rowFlags, f->rowFlags + n, rows->rowFlags + b);
  if (f->lambda) std::copy(f->lambda, f->lambda + n, rows->lambda + b);
  if (f->indexState) std::copy(f->indexState, f->indexState + n, rows->indexState + b);
}

}  // namespace

void QeldcWorldAttachmentFrames(const QeldcConstraintHeader* header, int count, double (*F)[16],
                                double (*levers)[3]) {
  for (int i = 0; i < count; ++i) {
    const double* T = i < header->bodyCount ? header->comTransforms[i] : nullptr;
    if (T)
      QelMatrix4TMCompound(F[i], header->frames[i], T);
    else
      std::memcpy(F[i], header->frames[i], sizeof F[i]);
    if (!levers) continue;
    for (int k = 0; k < 3; ++k) levers[i][k] = F[i][12 + k] - (T ? T[12 + k] : 0.0);
  }
}

bool QeldcBeginConstraint(QeldsConstraints* rows, const QeldcConstraintHeader* header, QeldcRowFrame* frame) {
  QEL_REFUSE_NULL(rows, false, "Row store");
  QEL_REFUSE_NULL(header, false, "Header");
  QEL_REFUSE_NULL(frame, false, "Frame");
  if (!validBodyCount(header, __func__)) return false;

  QeldcWorldAttachmentFrames(header, header->bodyCount, frame->frames, frame->levers);
  const int n = header->bodyCount;
  for (int k = 0; k < 3; ++k)
    frame->separation[k] = (n > 0 ? frame->frames[0][12 + k] : 0.0) - (n > 1 ? frame->frames[1][12 + k] : 0.0);

  std::memset(frame->blocks, 0, sizeof frame->blocks);
  for (int i = 0; i < kBodies; ++i) frame->J[i] = frame->blocks[i];
  frame->factors.J = frame->J;

  const int b = rows->rowCount;
  if (rows->phi && rows->rowCapacity - b >= kRows) {
    pointFactors(frame->factors, rows->phi + b, rows->velocity + b, rows->lower + b, rows->upper + b,
                 rows->epsilon + b, rows->gamma + b, rows->rowFlags + b, rows->lambda + b, rows->indexState + b);
  } else {
    QeldcRowFrame::Spare& s = frame->spare;
    pointFactors(frame->factors, s.phi, s.velocity, s.lower, s.upper, s.epsilon, s.gamma, s.rowFlags, s.lambda,
                 s.indexState);
  }
  clearRows(frame->factors, kRows);
  return true;
}

// The steps, for n = rowCount rows written from local row 0 (store row b = rows->rowCount):
//   1. n = 0: nothing to push.
//   2. The header's result flags of all 16 rows are cleared; 3. each row is softened
//      (softenRow).
//   4. A constraint listed in another partition still to be packed (partition counter not 0)
//      pushes nothing here.
//   5. Bodies the partition does not solve move into the target velocities and are passed as
//      null; a solved body listed earlier takes the later slot's rows (the later slot is
//      still passed, with a zero block).
//   6. Warm start: rows typed 64 take lambda, solver mode and bounds of the last solve.
//   7. The rows are pushed with the kind.
int QeldcEndConstraint(QeldsConstraints* rows, QeldcConstraintHeader* header, QeldsInputRowFactors* factors,
                       int rowCount, const QeldcConstraintParameters* params) {
  QEL_REFUSE_NULL(rows, 0, "Row store");
  QEL_REFUSE_NULL(header, 0, "Header");
  QEL_REFUSE_NULL(factors, 0, "Factors");
  QEL_REFUSE_NULL(params, 0, "Parameters");
  QEL_REFUSE_IF(rowCount < 0 || rowCount > kRows, 0, "Row count %d is not in 0..16.\n", rowCount);
  if (rowCount == 0) return 0;
  if (!validBodyCount(header, __func__)) return 0;
  QEL_REFUSE_IF(!rowArraysSet(factors, header->bodyCount), 0, "A row array of the factors is null.\n");
  QEL_REFUSE_IF(!(params->h > 0.0) || !std::isfinite(params->h), 0,
                "The parameters have no positive finite time step (%g).\n", params->h);
  const int n = rowCount;
  // The store reserves each constraint the rows its kind declares (16 for a kind that declares
  // none): more rows take room reserved for the constraints packed after this one.
  ZY_DEBUG_ASSERT(n <= (header->rowCapacity >= 0 ? header->rowCapacity : kRows),
                  "%s: %d rows written, %d reserved.\n", __func__, n, header->rowCapacity);
  // Refused before anything is written: the header and the factors stay as the builder left them.
  const int b = rows->rowCount;
  QEL_REFUSE_IF(header->partitionCounter == 0 && (!rows->phi || n > rows->rowCapacity - b), 0,
                "%d rows from row %d do not fit the store of %d rows.\n", n, b, rows->rowCapacity);

  std::fill(header->rowFlags, header->rowFlags + kRows, 0u);
  for (int k = 0; k < n; ++k) softenRow(header, factors, k, params);

  if (header->partitionCounter != 0) return 0;

  _QeldsBody* bodies[kBodies] = {};
  for (int i = 0; i < header->bodyCount; ++i) {
    if (!solvedHere(rows, header, i)) {
      moveToTarget(header, factors, i, n, params->h);
      continue;
    }
    bodies[i] = header->solverBodies[i];
    for (int j = 0; j < i; ++j) {
      if (bodies[j] == bodies[i]) {
        foldInto(factors, i, j, n);
        break;
      }
    }
  }

  if (factors->phi != rows->phi + b) copyIntoStore(rows, factors, n);

  if (params->warmStart) {
    for (int k = 0; k < n; ++k) {
      if (!(static_cast<uint32_t>(rows->rowFlags[b + k]) & kQeldcRowWarmStart)) continue;
      rows->lambda[b + k] = header->lambda[k];
      rows->indexState[b + k] = static_cast<int>(header->rowSolverModes[k]);
      rows->lower[b + k] = header->lowerForce[k];
      rows->upper[b + k] = header->upperForce[k];
    }
  }

  const bool pushed = QeldsConstraintsPushConstraint(rows, factors, bodies, header->bodyCount, n, header->kind);
  return pushed ? n : 0;
}
