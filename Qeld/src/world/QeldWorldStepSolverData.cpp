// Replay of captured solver problems: temporary bodies from the records' parts, the records'
// rows written into the solver frames' row stores, one QeldsStep, one integration step of the
// primary records' bodies, and the results copied back into the records.
#include "QeldWorldStepSolverData.h"

#include <Zy/ZySolverData>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "DovAssocArray.h"
#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelQuaternion.h"
#include "QeldBaseConstraint.h"
#include "QeldGrouping.h"
#include "QeldPackPartition.h"
#include "QeldWorld.h"
#include "QeldsBody.h"
#include "QeldsConstraintFrames.h"
#include "QeldsConstraints.h"
#include "QeldsParameters.h"
#include "ZyConstraintSolverRegistry.h"

namespace {

using Zy::ZySolverData;
using Records = std::vector<ZySolverData*>;


// NaN fails the first comparison. The last test refuses steps that are positive but too small to
// square: h = 1e-160 gives h * h = 1e-320, whose inverse exceeds the range of a double and becomes
// infinite.
bool usableStep(double h) {
  return h > 0.0 && h <= kQeldWorldMaxTimeStep && std::isfinite(1.0 / (h * h));
}

// Whether every record can be replayed; the first fault is refused in the caller's name.
bool recordsAreValid(const Records& records, const char* function) {
  // Once set, no further primary record is accepted. Body building relies on this order too: with
  // the primaries in front, the running index of a primary part is also its index into the array
  // of bodies.
  bool secondarySeen = false;
  for (size_t i = 0; i < records.size(); ++i) {
    const ZySolverData* d = records[i];
    if (!d) return QelRefuse(function, "Record %zu is null.\n", i);
    // The record's own check comes before its index arrays are read below.
    if (const std::string fault = d->findFault(); !fault.empty())
      return QelRefuse(function, "Record %zu: %s.\n", i, fault.c_str());
    if (!usableStep(d->timeStep))
      return QelRefuse(function, "Record %zu: h = %g is not a time step in (0, %g].\n", i, d->timeStep,
                       kQeldWorldMaxTimeStep);
    if (d->primary) {
      // The coupler solves the secondary partitions of a slice after all of its primaries.
      if (secondarySeen) return QelRefuse(function, "Record %zu: primary = 1 after a secondary record.\n", i);
      continue;
    }
    secondarySeen = true;
    for (int j = 0; j < d->partCount; ++j) {
      const int p = d->primaryIndex[j];
      // The named record must lie before this one, so its first index and body slots are already
      // filled when the secondary record's parts are resolved. For record 3, p may be 0, 1 or 2,
      // provided that record is primary.
      if (p < 0 || static_cast<size_t>(p) >= i || !records[static_cast<size_t>(p)]->primary)
        return QelRefuse(function, "Record %zu: primaryIdx[%d] = %d names no earlier primary record.\n", i, j, p);
      const int k = d->indexInPrimary[j];
      // Keeps the later lookup, first index of record p plus k, inside the run of record p. With 4
      // parts there, k = 4 would already reach into the next record's slots.
      if (k < 0 || k >= records[static_cast<size_t>(p)]->partCount)
        return QelRefuse(function, "Record %zu: idxInPrimary[%d] = %d names no part of record %d.\n", i, j, k, p);
    }
  }
  return true;
}

// The temporary memory of one replay, from the memory table, freed as a whole.
struct Scratch {
  // Counts first, then allocates. An allocation that fails leaves its pointer null, so the caller
  // must ask complete() before using any array. Bodies are counted for primary parts alone, while
  // slots and entries cover the parts of every record.
  explicit Scratch(const Records& records) : count(static_cast<int>(records.size())) {
    for (const ZySolverData* d : records) {
      allParts += d->partCount;
      if (d->primary) primaryParts += d->partCount;
      if (!d->primary) ++secondaries;
    }
    // This memory is raw until buildBody initialises each body. The destructor frees it without
    // terminating the bodies, so the replay must call QeldsBodyTerm on each of them before the
    // scratch goes out of scope.
    bodies = static_cast<_QeldsBody*>(QelMemoryAPI->createAligned(
        sizeof(_QeldsBody) * static_cast<size_t>(std::max(primaryParts, 1)), 64));
    slots = allocate<_QeldsBody*>(allParts);
    entries = allocate<DovAssocArrayEntry>(allParts);
    constraints = allocate<int>(count);
    parts = allocate<int>(count);
    rows = allocate<int>(count);
    firstIndex = allocate<int>(count);
    keys = allocate<int>(count);
    noAddedMass = allocate<uint8_t>(count);
  }
  ~Scratch() {
    QelMemoryAPI->destroyAligned(bodies);
    for (void* p : {static_cast<void*>(slots), static_cast<void*>(entries), static_cast<void*>(constraints),
                    static_cast<void*>(parts), static_cast<void*>(rows), static_cast<void*>(firstIndex),
                    static_cast<void*>(keys), static_cast<void*>(noAddedMass)})
      QelMemoryAPI->destroy(p);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  template <class T>
  static T* allocate(int n) {
    // At least one element is requested even when n is 0, so that complete() can take a null
    // pointer as a failed allocation and not as an empty array.
    return static_cast<T*>(QelMemoryAPI->createCleared(sizeof(T) * static_cast<size_t>(std::max(n, 1))));
  }
  bool complete() const {
    return bodies && slots && entries && constraints && parts && rows && firstIndex && keys && noAddedMass;
  }

  int count;
  int allParts = 0;
  int primaryParts = 0;
  int secondaries = 0;
  _QeldsBody* bodies = nullptr;  // one per part of a primary record, in running order
  _QeldsBody** slots = nullptr;  // per running part index: its body (a secondary's: its primary's)
  DovAssocArrayEntry* entries = nullptr;
  int* constraints = nullptr;
  int* parts = nullptr;
  int* rows = nullptr;
  int* firstIndex = nullptr;
  int* keys = nullptr;
  uint8_t* noAddedMass = nullptr;
};

// A body of part j of record d, at rest in the record's pose with the record's load.
void buildBody(_QeldsBody* b, const ZySolverData& d, int j, uint8_t* noAddedMass) {
  // Initialisation comes first because the body lies in raw memory. Velocity and force hold six
  // numbers per part, linear before angular: for j = 2 the linear velocity is at 12 to 14 and the
  // angular velocity at 15 to 17.
  QeldsBodyInit(b);
  std::copy(d.velocity + 6 * j, d.velocity + 6 * j + 3, b->linearVelocity);
  std::copy(d.velocity + 6 * j + 3, d.velocity + 6 * j + 6, b->angularVelocity);
  std::copy(d.force + 6 * j, d.force + 6 * j + 3, b->force);
  std::copy(d.force + 6 * j + 3, d.force + 6 * j + 6, b->torque);
  // The transform is stored with a stride of 4, its translation in elements 12 to 14 and its
  // rotation in the elements before.
  std::copy(d.position + 3 * j, d.position + 3 * j + 3, b->comTransform + 12);
  // A read-back quaternion holds three decimals: the body turns by its unit direction.
  std::copy(d.orientation + 4 * j, d.orientation + 4 * j + 4, b->quaternion);
  QelQuaternionNormalize(b->quaternion);
  // The rotation is derived from the quaternion, so it has to follow the normalisation; otherwise
  // the rounding of the read-back values would scale the matrix.
  QelQuaternionToRotation(b->comTransform, 4, b->quaternion);
  QeldsBodySetMass(b, d.mass[j]);
  QeldsBodySetInertiaTensor(b, d.inertia + 9 * j);
  if (d.hasAddedMass[j]) {
    // The flag belongs to the whole record: the caller starts it at 1, and a single part with
    // added mass clears it for all parts of that record.
    QeldsBodySetAddedMassTensor(b, d.addedMass + 36 * j);
    *noAddedMass = 0;
  }
}

// The record's rows, constraints and blocks written into its slot's store, as the builders and
// the packer would: bodies found by their index in the record, a friction row (reference q > 0)
// bounded by its coefficient times the force of the row q rows before it.
void writeRows(QeldsConstraints* R, const ZySolverData& d, _QeldsBody** bodies, DovAssocArrayEntry* entries) {
  // Maps each body pointer to its part index within this record, sorted for lookup. For a
  // secondary record the pointers are those of primary bodies, but the indices are still the
  // record's own 0 to partCount - 1.
  for (int j = 0; j < d.partCount; ++j) entries[j] = {bodies[j], j};
  DovAssocArray map{d.partCount, entries};
  DovAssocArraySort(&map);
  QeldsConstraintsSetIndices(R, &map);
  const double* J = d.jacobian;
  const int* ids = d.bodyIds;
  // J, ids and row walk the record's packed arrays side by side and advance together at the end of
  // each pass. With row counts 3 and 2, the second constraint reads record rows 3 and 4.
  for (int k = 0, row = 0; k < d.constraintCount; ++k) {
    const int nRows = d.rowCountPerConstraint[k], nBodies = d.bodyCountPerConstraint[k];
    // Taken before the constraint is pushed: the row values are stored first, from the current end
    // of the store onwards, and the push then adds the blocks for them.
    const int first = R->rowCount;
    for (int q = 0; q < nRows; ++q) {
      const int r = row + q, s = first + q;
      R->phi[s] = d.phi[r];
      R->velocity[s] = d.velocityTerm[r];
      R->lower[s] = d.lower[r];
      R->upper[s] = d.upper[r];
      R->epsilon[s] = d.epsilon[r];
      R->gamma[s] = d.gamma[r];
      // A friction row does not use the bounds captured in the record; it starts from an empty box
      // and keeps its reference and coefficient instead. A reference of 2 on store row 5 names row
      // 3.
      if (d.reference[r] > 0) {
        R->lower[s] = -0.0;
        R->upper[s] = 0.0;
        R->frictionReference[s] = d.reference[r];
        R->frictionCoefficient[s] = d.coefficient[r];
        ++R->scaledBoxCount;
      }
    }
    _QeldsBody* blockBodies[kQeldConstraintMaxBodies];
    double* blocks[kQeldConstraintMaxBodies];
    // Each body's block takes 6 * nRows numbers and the blocks follow one another. With 3 rows and
    // 2 bodies they start at J and J + 18, and the next constraint starts at J + 36.
    for (int b = 0; b < nBodies; ++b) {
      blockBodies[b] = bodies[ids[b]];
      blocks[b] = const_cast<double*>(J) + 6 * static_cast<size_t>(nRows) * static_cast<size_t>(b);
    }
    QeldsInputRowFactors factors{};
    factors.J = blocks;
    QeldsConstraintsPushConstraint(R, &factors, blockBodies, nBodies, nRows, d.type[k]);
    J += 6 * static_cast<size_t>(nRows) * static_cast<size_t>(nBodies);
    ids += nBodies;
    row += nRows;
  }
  // The map is a local variable, so the row store must let go of it before this function returns.
  QeldsConstraintsSetIndices(R, nullptr);
}

// Has to run after the primary bodies were integrated, since pose, velocity and inertia are read
// from the bodies as they stand. The old result is reset first, so a record whose result arrays do
// not match its counts is left with the reset result.
void copyResult(ZySolverData& d, const QeldsConstraints* R, const QeldsParameters* params, _QeldsBody** bodies) {
  d.resetResult();
  ZySolverData::Result& res = *d.result;
  if (res.allocatedPartCount != d.partCount || res.allocatedRowCount != d.rowCount) return;  // not allocated
  res.solverId = params->constraintSolverId;
  const char* name = Zy::ZyConstraintSolverRegistry::instance()->getSolverName(static_cast<uint32_t>(res.solverId));
  res.solverName = name ? name : "";
  res.solveTime = R->solveTime;
  res.lcpIterations = R->lcpIterations;
  res.lcpIterationMax = R->lcpIterationMax;
  res.lcpFailures = R->lcpFailures;
  res.lastLcpError = R->lastLcpError;
  res.scaledBoxError = QeldsConstraintsGetScaledBoxError(R);
  // The store can hold fewer rows than the record, for instance when its reset failed and no rows
  // were written. The copy stops at the smaller count, and the remaining entries keep what
  // resetResult gave them.
  const int r = std::min(d.rowCount, R->rowCount);
  std::copy(R->lambda, R->lambda + r, res.lambda);
  std::copy(R->indexState, R->indexState + r, res.indexSet);
  std::copy(R->rhs, R->rhs + r, res.rhs);
  if (R->pivotCounts) std::copy(R->pivotCounts, R->pivotCounts + r, res.indexSetPivotCount);
  for (int j = 0; j < d.partCount; ++j) {
    _QeldsBody* b = bodies[j];
    QeldsBodyGetStabilizedInverseMassMatrix(b, reinterpret_cast<double(*)[6]>(res.inverseMassMatrix + 36 * j));
    std::copy(b->linearVelocity, b->linearVelocity + 3, res.velocity + 6 * j);
    std::copy(b->angularVelocity, b->angularVelocity + 3, res.velocity + 6 * j + 3);
    std::copy(b->comTransform + 12, b->comTransform + 15, res.position + 3 * j);
    std::copy(b->quaternion, b->quaternion + 4, res.orientation + 4 * j);
    // Stored row by row, nine numbers per part: part 1, row 2, column 0 goes to element 9 + 6 + 0
    // = 15.
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) res.globalInertia[9 * j + 3 * row + col] = b->worldInertia[row][col];
  }
}

}  // namespace

void QeldWorldStepSolverData(QeldWorld* world, const std::vector<Zy::ZySolverData*>& records) {
  QEL_REFUSE_NULL(world, , "World");
  QEL_REFUSE_IF(!world->solverFrames, , "World has no solver frames.\n");
  // The whole list is checked before anything is allocated or written, so one bad record leaves
  // the world and the other records as they were.
  if (!recordsAreValid(records, __func__)) return;
  QeldGrouping* grouping = QeldGroupingGet(world, 0);
  QEL_REFUSE_IF(!grouping, , "World has no grouping 0.\n");
  Scratch s(records);
  if (!s.complete()) {
    Zy::LogError("QeldWorldStepSolverData: Cannot allocate the bodies and arrays of %d records.\n", s.count);
    return;
  }

  // Bodies: primary parts get their own, by running index; secondary parts name them.
  for (int i = 0, k = 0; i < s.count; ++i) {
    const ZySolverData& d = *records[static_cast<size_t>(i)];
    // The running part index at which the record begins. Records of 2, 3 and 1 parts get 0, 2 and
    // 5, and their slots and entries are found from there in every later step.
    s.firstIndex[i] = k;
    s.parts[i] = d.partCount;
    s.constraints[i] = d.constraintCount;
    s.rows[i] = d.rowCount;
    s.keys[i] = d.sliceKey;
    // Assumed until buildBody finds a part with added mass. A secondary record builds no bodies
    // and therefore keeps 1.
    s.noAddedMass[i] = 1;
    for (int j = 0; j < d.partCount; ++j, ++k) {
      if (d.primary) {
        // k stays below the number of bodies because no primary record follows a secondary one.
        s.slots[k] = &s.bodies[k];
        buildBody(s.slots[k], d, j, &s.noAddedMass[i]);
      } else {
        // Shares the primary's body instead of copying it, so both records act on the same state.
        // If record 1 starts at 2, its part 2 is found in slot 4.
        s.slots[k] = s.slots[s.firstIndex[d.primaryIndex[j]] + d.indexInPrimary[j]];
      }
    }
  }

  QeldsConstraintFrames* frames = world->solverFrames;
  QeldsConstraintFramesResizeIfNeeded(frames, 0, s.count, s.constraints, s.parts, s.rows, s.slots, s.firstIndex,
                                      nullptr, s.secondaries, s.noAddedMass, 1, s.keys);
  const QeldsParameters& settings = grouping->solverParameters;
  // Without one slot per record, the loops that fill the slots and read them back are both
  // skipped, and the records keep the results they had.
  const bool prepared = frames->partitionCount() == s.count;
  for (int i = 0; prepared && i < s.count; ++i) {
    const ZySolverData& d = *records[static_cast<size_t>(i)];
    QeldsConstraintFramesSetFrameCouplingIterations(frames, i, d.couplingIterations);
    QeldsConstraints* R = QeldsConstraintFramesGetConstraints(frames, i);
    QeldsParameters* slot = QeldsConstraintFramesGetParameters(frames, i);
    if (!R || !slot) continue;
    R->world = world;
    QeldsConstraintsSetType(R, d.primary ? 0 : 1);
    world->timeStep = d.timeStep;
    // The settings come from the grouping but h from the record, so records with different time
    // steps can be solved in the same call.
    QeldCopySolverParametersToSlot(slot, settings, QeldsConstraintFramesGetQeldsFrame(frames, i), d.timeStep);
    // Rows are written only after the store has accepted the record's row, constraint and part
    // counts, as writeRows itself checks no capacity.
    if (QeldsConstraintsReset(R, d.rowCount, d.constraintCount, d.partCount))
      writeRows(R, d, s.slots + s.firstIndex[i], s.entries + s.firstIndex[i]);
  }

  QeldsStep(frames, world->finalSlicedStep);

  for (int i = 0; prepared && i < s.count; ++i) {
    ZySolverData& d = *records[static_cast<size_t>(i)];
    _QeldsBody** bodies = s.slots + s.firstIndex[i];
    const QeldsConstraints* R = QeldsConstraintFramesGetConstraints(frames, i);
    const QeldsParameters* slot = QeldsConstraintFramesGetParameters(frames, i);
    if (!R || !slot) continue;
    // Secondary records are not integrated: their bodies belong to primary records and would
    // otherwise advance twice. As the primaries come first in the list, those bodies have already
    // been moved when a secondary record's result is copied.
    if (d.primary) {
      const double h = slot->h;
      const bool noAddedMass = s.noAddedMass[i] != 0;
      // The order matters: the velocity is advanced first so that position and quaternion move
      // with the new one, and the rotation must be rebuilt from the new quaternion before the
      // world inertia and momentum that depend on it.
      QeldsBodyUpdateVelocity(bodies, d.partCount, h, noAddedMass);
      QeldsBodyUpdatePosition(bodies, d.partCount, h);
      QeldsBodyUpdateQuaternion(bodies, d.partCount, h, QeldsRotationFiniteRotation);
      QeldsBodyUpdateRotation(bodies, d.partCount);
      QeldsBodyUpdateInertiaTensor(bodies, d.partCount, noAddedMass);
      QeldsBodyUpdateMomentum(bodies, d.partCount, noAddedMass);
    }
    copyResult(d, R, slot, bodies);
  }
  // Only now: a secondary record's results are read from its primaries' bodies.
  for (int k = 0; k < s.primaryParts; ++k) QeldsBodyTerm(&s.bodies[k]);
}
