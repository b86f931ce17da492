// Packing and unpacking of one partition, and the step's per-partition wrappers around them.
#include "QeldPackPartition.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <span>

#include "DovAssocArray.h"
#include "QelCheck.h"
#include "QelTransform.h"
#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldGeometricStiffness.h"
#include "QeldGrouping.h"
#include "QeldJointStiffness.h"
#include "QeldWorld.h"
#include "QeldWorldStepHooks.h"
#include "QeldcConstraintParameters.h"
#include "QeldsConstraintFrames.h"
#include "QeldsConstraints.h"
#include "QeldsParameters.h"
#include "QeldsTimelineIntervalGuardWithPartitionID.h"

namespace {

bool validPartition(const QeldPartitionOutput* out, int p, const char* function) {
  if (!out) return QelRefuse(function, "Output is null.\n");
  if (p >= 0 && p < out->partitionCount) return true;
  return QelRefuse(function, "Partition %d does not exist (%d partitions).\n", p, out->partitionCount);
}

std::span<QeldBody*> bodiesOf(const QeldPartitionOutput* out, int p) {
  return {out->bodies + out->firstBody[p], static_cast<size_t>(out->bodyCount[p])};
}

QeldBaseConstraint** constraintsOf(const QeldPartitionOutput* out, int p) {
  return out->constraints + out->firstConstraint[p];
}

int budgetOf(const QeldPartitionOutput* out, int p) {
  int rows = 0;
  QeldBaseConstraint** cs = constraintsOf(out, p);
  for (int i = 0; i < out->constraintCount[p]; ++i) rows += QeldConstraintRowBudget(cs[i]);
  return rows;
}

// Gravity, pending impulses, the alive count, the joints' rotational stiffness where the step
// needs it implicitly, and their turn torque, of the bodies of a primary partition. An impulse J over the step is the force J/h.
void prepareBodies(const QeldPartitionOutput* out, int p, const double* gravity, double h) {
  for (QeldBody* b : bodiesOf(out, p)) {
    _QeldsBody& s = b->solverBody;
    QeldBodyUpdateJointStiffness(b);
    QeldBodyGateJointStiffness(b, h);
    QeldBodyAddJointTurnTorque(b, h);
    if (b->constraints)
      s.flags |= QELDS_BODY_HAS_CONSTRAINTS;
    else
      s.flags &= ~QELDS_BODY_HAS_CONSTRAINTS;
    for (int k = 0; k < 3; ++k) s.force[k] += s.mass * gravity[k];
    ++b->enabledTime;
    if (!b->hasImpulse) continue;
    b->hasImpulse = 0;
    for (int k = 0; k < 3; ++k) {
      s.force[k] += b->pendingLinearImpulse[k] / h;
      s.torque[k] += b->pendingAngularImpulse[k] / h;
      b->pendingLinearImpulse[k] = b->pendingAngularImpulse[k] = 0.0;
    }
  }
}

// Proportional friction follows the load: a record along (or about) axis a of its reference
// slot's attachment frame in world coordinates may carry at most
//   coefficient · |F − (F·a) a|,
// the part of the constraint force F perpendicular to the axis (F on slot 0, or on slot 1 when
// slot 0 is not solved). Angular records use the force too.
void updateProportionalFriction(QeldBaseConstraint* c) {
  QeldcConstraintHeader& h = c->header;
  const int slots = std::clamp(h.bodyCount, 0, kQeldConstraintMaxBodies);
  double frames[kQeldConstraintMaxBodies][16];
  for (int j = 0; j < slots; ++j) {
    if (h.comTransforms[j])
      QelMatrix4TMCompoundRotation(frames[j], h.frames[j], h.comTransforms[j]);
    else
      std::copy(h.frames[j], h.frames[j] + 16, frames[j]);
  }
  const double* F = h.solverBodies[0] ? c->forces[0] : c->forces[1];
  bool updated = false;
  for (int k = 0; k < 6; ++k) {
    Zy::ZyConstraintFriction& f = h.friction[k];
    if (!f.getEnabled() || !f.isProportional()) continue;
    const int slot = f.getPartReferenceIndex();
    if (slot < 0 || slot >= slots) continue;
    const double* a = frames[slot] + 4 * (k % 3);
    const double along = QelVector3Dot(F, a);
    double perpendicular[3];
    for (int e = 0; e < 3; ++e) perpendicular[e] = F[e] - along * a[e];
    // Written in place: waking the owner's bodies from a pool thread would race.
    f.storeMaxForce(f.getCoefficient() * std::sqrt(QelVector3Dot(perpendicular, perpendicular)));
    updated = true;
  }
  h.frictionActive = updated ? 1 : 0;
}

bool validGroup(const QeldWorld* w, int g) { return g >= 0 && g < w->groupingCount && w->groupings[g]; }

// The grouping whose parameters solve partition p: that of its first body; for a secondary
// partition the universe's global coupling group when one is set, else the secondary group of
// the first body's grouping. May name no grouping (-1, or out of range).
int groupOf(const QeldWorld* w, const QeldPartitionOutput* out, int p) {
  int g = out->bodyCount[p] > 0 ? out->bodies[out->firstBody[p]]->solverBody.userGroup : -1;
  if (!out->secondary[p]) return g;
  const int global = QeldWorldGlobalCouplingSolverGroup(w->universe);
  if (global >= 0) return global;
  return validGroup(w, g) ? w->groupings[g]->secondarySolverGroup : g;
}

bool validEntry(const QeldPartitionEntry* entry, const char* function) {
  if (!entry || !entry->world) return QelRefuse(function, "Entry or its world is null.\n");
  return validPartition(&entry->world->partitionOutput, entry->partition, function);
}

}  // namespace

void QeldCopySolverParametersToSlot(QeldsParameters* slot, const QeldsParameters& source, QeldsFrame* frame, double h) {
  QEL_REFUSE_NULL(slot, , "Slot");
  const QeldsParameters kept = *slot;
  *slot = source;
  slot->poolBuffer = kept.poolBuffer;
  slot->memoryPool = kept.memoryPool;
  slot->poolSize = kept.poolSize;
  slot->heapBytesNeeded = kept.heapBytesNeeded;
  slot->frame = frame;
  slot->h = h;
  slot->lcp.problemDumpDescription = nullptr;  // the world's block owns the text
}

int QeldConstraintRowBudget(const QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, 0, "Constraint");
  if (!c->addRows) return 0;
  return c->header.rowCapacity >= 0 ? c->header.rowCapacity : kQeldConstraintMaxRows;
}

void QeldPartitionCountRows(QeldPartitionOutput* out) {
  QEL_REFUSE_NULL(out, , "Output");
  for (int p = 0; p < out->partitionCount; ++p) out->rows[p] = budgetOf(out, p);
}

int QeldPackPartition(QeldPartitionOutput* out, int p, const double* stepAndGravity, QeldcConstraintParameters* params,
                      QeldsConstraints* rows, double h) {
  if (!validPartition(out, p, __func__)) return 0;
  QEL_REFUSE_IF(!stepAndGravity || !params || !rows, 0, "Step and gravity, parameters or row store is null.\n");
  QEL_REFUSE_IF(!(h > 0.0 && std::isfinite(h) && std::isfinite(1.0 / h)), 0,
                "The step %g is not positive and finite.\n", h);

  if (!out->secondary[p]) prepareBodies(out, p, stepAndGravity + 1, h);

  // The store finds each body's column through the map while the rows are pushed.
  const int first = out->firstBody[p];
  const int nBodies = out->bodyCount[p];
  DovAssocArrayEntry* entries = out->indexEntries + first;
  for (int j = 0; j < nBodies; ++j) entries[j] = {out->solverBodies[first + j], j};
  DovAssocArray map{nBodies, entries};
  DovAssocArraySort(&map);
  QeldsConstraintsSetIndices(rows, &map);

  const int n = out->constraintCount[p];
  if (n == 0) {
    QeldsConstraintsReset(rows, 0, 0, nBodies);
    QeldsConstraintsSetIndices(rows, nullptr);
    return QeldsConstraintsGetNumRows(rows);
  }
  const int capacity = (budgetOf(out, p) + 3) / 4 * 4;
  if (!QeldsConstraintsReset(rows, capacity, n, nBodies)) {
    // The store was not prepared for this partition: nothing of it is solved.
    QeldsConstraintsReset(rows, 0, 0, nBodies);
    QeldsConstraintsSetIndices(rows, nullptr);
    out->constraintCount[p] = 0;
    return 0;
  }

  QeldBaseConstraint** cs = constraintsOf(out, p);
  int kept = 0;
  int count = n;
  while (kept < count) {
    QeldBaseConstraint* c = cs[kept];
    --c->header.partitionCounter;
    const int before = rows->constraintCount;
    if (c->addRows) c->addRows(rows, &c->header, params);
    // The store is what gets solved and unpacked: a constraint stays when its builder pushed it.
    if (rows->constraintCount > before) {
      if (c->header.geometricStiffness.enabled)
        gsConstraint(rows, c->header, rows->constraintCount - 1);
      ++kept;
    } else {
      cs[kept] = cs[--count];
    }
  }
  out->constraintCount[p] = count;
  QeldsConstraintsSetIndices(rows, nullptr);
  return QeldsConstraintsGetNumRows(rows);
}

void QeldUnpackPartition(QeldsConstraints* rows, int p, QeldPartitionOutput* out) {
  QEL_REFUSE_NULL(rows, , "Row store");
  if (!validPartition(out, p, __func__)) return;
  out->integrationState[p] = QeldsConstraintsGetIntegrationState(rows);
  QeldBaseConstraint** cs = constraintsOf(out, p);
  const int n = std::min(out->constraintCount[p], rows->constraintCount);
  for (int i = 0; i < n; ++i) {
    QeldBaseConstraint* c = cs[i];
    QeldcConstraintHeader& h = c->header;
    QeldsConstraintsGetPivotCount(rows, i, h.pivotCounts);
    const int slots = std::clamp(h.bodyCount, 0, kQeldConstraintMaxBodies);
    double force[kQeldConstraintMaxBodies][4];
    double torque[kQeldConstraintMaxBodies][4];
    if (!QeldsConstraintsGetForces(rows, i, h.solverBodies, slots, force, torque, h.lambda, h.phi, h.lowerForce,
                                   h.upperForce, reinterpret_cast<int*>(h.rowSolverModes),
                                   reinterpret_cast<int*>(h.rowFlags)))
      continue;
    for (int s = 0; s < slots; ++s) {
      QelVector3Copy(force[s], c->forces[s]);
      QelVector3Copy(torque[s], c->torques[s]);
    }
    c->weak &= ~1;  // weak for one solve only
    if (h.frictionActive) updateProportionalFriction(c);
  }
}

double QeldPartitionGetSafeTime(QeldPartitionOutput* out, int p) {
  if (!validPartition(out, p, __func__)) return DBL_MAX;
  double t = DBL_MAX;
  for (const QeldBody* b : bodiesOf(out, p)) t = std::min(t, b->safeTime);
  return t;
}

void PreProcessPartition(QeldPartitionEntry* entry) {
  if (!validEntry(entry, __func__)) return;
  QeldWorld* w = entry->world;
  QeldPartitionOutput* out = &w->partitionOutput;
  const int p = entry->partition;
  const int s = entry->slot;
  QeldsTimelineIntervalGuardWithPartitionID interval("solver:pre_process_partition", p, !out->secondary[p]);
  QeldsConstraintFrames* frames = w->solverFrames;
  QeldsConstraints* rows = frames ? QeldsConstraintFramesGetConstraints(frames, s) : nullptr;
  QeldsParameters* slot = rows ? QeldsConstraintFramesGetParameters(frames, s) : nullptr;
  QEL_REFUSE_IF(!slot, , "Partition %d has no solver state in slot %d.\n", p, s);

  out->couplingIterations[p] = std::min(out->couplingIterations[p], w->solverParameters.maxCouplingIterations);
  QeldsConstraintFramesSetFrameCouplingIterations(frames, s, out->couplingIterations[p]);
  rows->world = w;
  QeldsConstraintsSetType(rows, out->secondary[p] ? 1 : 0);

  const int g = groupOf(w, out, p);
  const bool grouped = validGroup(w, g);
  const QeldcConstraintParameters& chosen = grouped && w->partitionParameters.groupingMode != 0
                                                ? w->groupings[g]->constraintParameters
                                                : w->constraintParameters;
  QeldCopySolverParametersToSlot(slot, grouped ? w->groupings[g]->solverParameters : w->solverParameters,
                                 QeldsConstraintFramesGetQeldsFrame(frames, s), w->timeStep);

  // The builders read the warm-start byte from a copy: partitions of one slice are packed at
  // once, and those of different groupings may want different values for one block.
  QeldcConstraintParameters params = chosen;
  params.warmStart = QeldsConstraintFramesGetStepCount(frames) > 0 ? slot->warmStarting : 0;
  QeldPackPartition(out, p, &w->timeStep, &params, rows, w->timeStep);
}

void PostProcessPartition(QeldPartitionEntry* entry) {
  if (!validEntry(entry, __func__)) return;
  QeldWorld* w = entry->world;
  QeldPartitionOutput* out = &w->partitionOutput;
  const int p = entry->partition;
  QeldsTimelineIntervalGuardWithPartitionID interval("solver:post_process_partition", p, !out->secondary[p]);
  QeldsConstraints* rows =
      w->solverFrames ? QeldsConstraintFramesGetConstraints(w->solverFrames, entry->slot) : nullptr;
  QEL_REFUSE_IF(!rows, , "Partition %d has no row store in slot %d.\n", p, entry->slot);
  QeldUnpackPartition(rows, p, out);
}
