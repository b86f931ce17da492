/*
 * Couples each secondary partition with the primaries of its slice by solving them in turn until
 * their index states stop changing, repeat, or the budget is spent. work() drives a step:
 * secondary setups write the links and budgets that the primary setups then read, and each
 * iteration prepares the coupled primaries, solves secondaries, then primaries, and checks
 * convergence. PartitionData carries the state between phases, and its finished() decides which
 * partitions still take part. The matrix work is left to the Impl hooks that the units call. Units
 * and PartitionData are pooled: resize() grows the pools and cleanup() deletes them.
 */
#include "SchurComplementCoupling.h"

#include <ZyFoundation/ZyLog.h>
#include <ZyFoundation/ZyTimer.h>
#include <Zy/ZyHybridArray>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "PartitionFaults.h"
#include "PartitionWorkUnits.h"
#include "QelCheck.h"
#include "QeldConstraintKind.h"
#include "QeldsBody.h"
#include "QeldsConstraints.h"
#include "QeldsFrame.h"
#include "QeldsFrameThreadPool.h"
#include "QeldsLCPHash.h"
#include "QeldsSolverInternal.h"
#include "StepperData.h"
#include "WorldStepper.h"
#include "constraint_solver.h"

namespace {

// Rows whose box is narrower than this on both sides carry no force.
constexpr double kZeroBox = 1e-7;

ZyPlatform::ThreadPool* framePool() { return QeldsFrameThreadPool ? QeldsFrameThreadPool() : nullptr; }

double elapsedMilliseconds(double since) { return 1000.0 * (Zy::ZyTimer::now() - since); }

// A slot the setup cannot solve is passed over by every phase (its PartitionData keeps no
// StepperData); its bodies are still prepared for their acceleration when the step allows. Why
// it is not solved is said once while the cause lasts.
bool refuseUnusable(StepperData* sd, int position, bool primary) {
  if (QeldsPartitionSolvableThisStep(sd, static_cast<unsigned>(position))) {
    sd->unsolved = 0;
    return false;
  }
  sd->unsolved = 1;
  QeldsClearPartitionResults(sd->constraints());
  // Only a primary prepares bodies, as each body's acceleration is computed with its primary
  // partition; without a usable step size there is nothing to prepare them with.
  if (primary && QeldsUsableTimeStep(sd->parameters.h))
    WorldStepper::prepareBodies(sd->bodies, sd->bodyCount, sd->parameters.h, sd->noAddedMass != 0, true);
  return true;
}

// The stepper's setup for the partition; the constraint solver is set up too when setupSolver.
void setupStepper(StepperData* sd, constraint_solver* solver, bool primary, bool setupSolver) {
  WorldStepper* stepper = sd->model();
  // A secondary partition's bodies get their non-inertial forces with their primary partition.
  stepper->nonInertialForces = primary ? 1 : 0;
  stepper->setup(sd->constraints(), &sd->parameters, sd->bodies, sd->bodyCount, sd->noAddedMass != 0,
                 sd->lcp_solver(), sd->linear_solver(), solver, setupSolver);
}

// Every body of the partition gets the primary partition index (-1 for a secondary partition)
// and its position in the list (-1 likewise). The index is read by other primary setups while
// this one writes it (QeldsBodyInPrimary).
void claimBodies(StepperData* sd, int primary) {
  // The secondary setups run first and write -1; the primary setups then overwrite that with their
  // own index. After both passes a body of a primary partition names that partition, even when a
  // secondary also lists it.
  for (int k = 0; k < sd->bodyCount; ++k) {
    _QeldsBody* b = sd->bodies[k];
    // Relaxed order is enough because only the index itself is exchanged; no other data is
    // published through it.
    std::atomic_ref<int32_t>(b->solverPartition).store(primary, std::memory_order_relaxed);
    b->primaryIndex = primary < 0 ? -1 : k;
  }
}

// Rows whose both bounds are (nearly) zero hold no force: excluded from pivoting, λ = 0.
void excludeZeroBoxRows(QeldsConstraints* rows) {
  // Both bounds must be narrow: a box of (-1e-8, 1e-8) is excluded, while (0, 5) stays in play
  // because its upper side can still carry force.
  for (int i = 0; i < rows->rowCount; ++i) {
    if (std::fabs(rows->lower[i]) < kZeroBox && std::fabs(rows->upper[i]) < kZeroBox) {
      rows->indexState[i] = kLCPStateExcluded;
      rows->lambda[i] = 0.0;
    }
  }
}

void resizeIndexVector(QeldsIndexVector& v, int n) {
  if (v.size() != n) v.resize(n);
}

// previous must come from copyStates with the same row count, since the comparison reads rowCount
// entries from it.
bool statesChanged(const QeldsConstraints* rows, const QeldsIndexVector& previous) {
  return std::memcmp(rows->indexState, previous.data(), sizeof(int) * rows->rowCount) != 0;
}

void copyStates(const QeldsConstraints* rows, QeldsIndexVector& previous) {
  resizeIndexVector(previous, rows->rowCount);
  std::memcpy(previous.data(), rows->indexState, sizeof(int) * rows->rowCount);
}

// Each iteration starts again from the base right-hand side, so coupling terms written into rhs by
// one iteration do not pile up in the next.
void resetRhs(QeldsConstraints* rows) {
  std::memcpy(rows->rhs, rows->baseRhs, sizeof(double) * rows->rowCount);
}

// Position k of a partition's body list -> its body slot in the row store, or -1 when no block
// of the store is on it. The packer gives body k the slot k; a store that numbers otherwise is
// searched.
int slotOfBody(const QeldsConstraints* rows, _QeldsBody* const* bodies, int k) {
  // The shortcut is taken only after checking that slot k has a block and that this block is on
  // the very same body; a slot without blocks has a first block below zero.
  if (k < rows->bodyCount && rows->bodyFirstBlock[k] >= 0 && rows->blockBody[rows->bodyFirstBlock[k]] == bodies[k])
    return k;
  for (int s = 0; s < rows->bodyCount; ++s)
    if (rows->bodyFirstBlock[s] >= 0 && rows->blockBody[rows->bodyFirstBlock[s]] == bodies[k]) return s;
  return -1;
}

// The map of one side: the identity when the store numbers every body of the list, else the
// slots kept in map.
std::function<int(int)> bodyMap(const StepperData* sd, bool allowEmptyStore, Zy::ZyHybridArray<int, 512>& map) {
  const QeldsConstraints* rows = sd->constraints();
  // Renumbering is judged by the body counts alone. With 5 bodies listed and 3 in the store, the
  // map gets 5 entries, -1 for those without a block. A store with no bodies gives a map of all -1
  // when allowEmptyStore is set, and the identity otherwise.
  const bool renumbered = rows->bodyCount != sd->bodyCount && (allowEmptyStore || rows->bodyCount != 0);
  if (!renumbered) return [](int k) { return k; };
  map.resize(static_cast<size_t>(sd->bodyCount));
  for (int k = 0; k < sd->bodyCount; ++k) map[k] = slotOfBody(rows, sd->bodies, k);
  // The function refers to map rather than copying it, so map must outlive it; the callers pass
  // arrays that are members of the setup unit. A position outside the list gives -1.
  return [&map](int k) { return k >= 0 && k < static_cast<int>(map.size()) ? map[k] : -1; };
}

}  // namespace

void LCPMatrixStats::extractStats(const QeldsConstraints* store) {
  QEL_REFUSE_IN("LCPMatrixStats", !store, , "Row store is null.\n");
  rows = store->rowCount;
  // Squared as a double because 46341 rows already give a square beyond a 32-bit int. The fill
  // values are fractions of that square: 100 rows with a fill of 0.25 make an envelope of 2500
  // entries.
  const double n2 = static_cast<double>(rows) * rows;
  envelopeSize = n2 * store->envelopeFill;
  nbZeroInEnvelope = n2 * store->envelopeZeros;
}

// Brings the slot back to its state before setup while the index vectors keep their storage. The
// pointers are only dropped, as the slot owns neither the StepperData nor the linked partitions.
void PartitionData::reset() {
  stepperData = nullptr;
  coupledSecondary = nullptr;
  linkedPrimaries.clear();
  partitionIndex = -1;
  primaryBodySlots.clear();
  secondaryBodySlots.clear();
  // Starting as changed makes the first update_variable_sets build the sets instead of returning
  // early.
  changed = true;
  converged = false;
  cycleDetected = false;
  freeCount = 0;
  tightCount = 0;
}

// A slot without StepperData counts as finished, which is how a refused partition drops out of all
// iterations. That test also has to precede the budget comparison, which reads through the
// pointer.
bool PartitionData::finished() const {
  return cycleDetected || converged || !stepperData ||
         stepperData->couplingIterations >= stepperData->couplingBudget;
}

// Writes the indices in ascending order and returns how many there are. out needs room for n
// entries, since every row may be free; with n of 0 both pointers may be null.
int get_free_variables(int n, const int* states, int* out) {
  QEL_REFUSE_IF(n >= 1 && (!states || !out), 0, "The index states or the output are null.\n");
  int count = 0;
  for (int i = 0; i < n; ++i)
    if (states[i] == kLCPStateFree) out[count++] = i;
  return count;
}

// Tight means held at either bound: for the states free, lower, excluded, upper the result is 1,
// 3. Excluded rows appear in neither this list nor the free one.
int get_tight_variables(int n, const int* states, int* out) {
  QEL_REFUSE_IF(n >= 1 && (!states || !out), 0, "The index states or the output are null.\n");
  int count = 0;
  for (int i = 0; i < n; ++i)
    if (states[i] == kLCPStateLower || states[i] == kLCPStateUpper) out[count++] = i;
  return count;
}

void update_variable_sets(PartitionData& data) {
  QEL_REFUSE_NULL(data.stepperData, , "Stepper data");
  const QeldsConstraints* rows = data.stepperData->constraints();
  QEL_REFUSE_NULL(rows, , "Row store");
  // The sets still match the index states when the last solve changed none, so the rebuild is
  // skipped. This relies on the solver units setting changed after each solve of a coupled
  // partition.
  if (!data.changed) return;
  const int n = rows->rowCount;
  // The vectors only grow here and may be longer than the sets they hold, so readers must go by
  // freeCount and tightCount rather than size().
  for (QeldsIndexVector* v : {&data.freeVariables, &data.tightVariables, &data.freePosition, &data.tightPosition})
    if (v->size() < n) v->resize(n);
  data.freeCount = get_free_variables(n, rows->indexState, data.freeVariables.data());
  data.tightCount = get_tight_variables(n, rows->indexState, data.tightVariables.data());
  std::fill_n(data.freePosition.data(), n, -1);
  std::fill_n(data.tightPosition.data(), n, -1);
  // The position arrays invert the lists. For the states free, lower, free, the free list is 0, 2
  // and freePosition is 0, -1, 1; the tight list is 1 and tightPosition is -1, 0, -1.
  for (int j = 0; j < data.freeCount; ++j) data.freePosition[data.freeVariables[j]] = j;
  for (int j = 0; j < data.tightCount; ++j) data.tightPosition[data.tightVariables[j]] = j;
}

// A friction row r of a contact scales with its normal force f = λ[r − o]:
//   lo = −μ|f|,  hi = μ|f|   (μ taken as |μ|; a side that overflows is unbounded),
// and a box of zero width, (−0, +0), when μ or f is zero, f not finite or μ infinite. A row
// whose box is that narrow carries nothing: state 16 and λ = 0; a row that was inactive and
// whose box has opened is free again; then every λ is clamped into its box (state 2 or 4).
int update_contact_friction_boxes(QeldsConstraints* rows) {
  QEL_REFUSE_NULL(rows, 0, "Row store");
  int changes = 0;
  for (int c = 0; c < rows->constraintCount; ++c) {
    if (rows->kind[c] != kQeldKindContact || rows->constraintBlockCount[c] < 1) continue;
    const int block = rows->constraintFirstBlock[c];
    const int first = rows->blockFirstRow[block], last = first + rows->blockRows[block];
    for (int r = first; r < last; ++r) {
      const int o = rows->frictionReference[r];
      // The reference is an offset back to the normal row, not an index: row 7 with o = 2 takes
      // its normal force from row 5. A value of -1 marks a row that does not scale, and an offset
      // leading outside the store is passed over.
      if (o == -1 || r - o < 0 || r - o >= rows->rowCount) continue;
      // A contact that pulls carries no friction: a negative normal force counts as none.
      double f = rows->lambda[r - o];
      if (!std::isfinite(f) || f < 0.0) f = 0.0;
      double mu = std::fabs(rows->frictionCoefficient[r]);
      if (!std::isfinite(mu)) mu = 0.0;
      // With a coefficient of 0.5 and a normal force of 10 the box becomes (-5, 5).
      if (mu != 0.0 && f != 0.0) {
        double hi = mu * std::fabs(f);
        // When the product overflows, both sides are set to the largest double together, so the
        // box stays symmetric and finite.
        if (!std::isfinite(hi)) hi = DBL_MAX;
        rows->upper[r] = hi;
        rows->lower[r] = hi == DBL_MAX ? -DBL_MAX : -hi;
      } else {
        rows->upper[r] = +0.0;
        rows->lower[r] = -0.0;
      }
    }
    // A second loop, so that all boxes of the block are computed from the forces as they were on
    // entry, before any of them is clamped. It covers every row of the block, also those that do
    // not scale and keep the bounds they had.
    for (int r = first; r < last; ++r) {
      const double lo = rows->lower[r], hi = rows->upper[r];
      const bool narrow = std::fabs(hi) < kZeroBox && std::fabs(lo) < kZeroBox;
      int& state = rows->indexState[r];
      const int before = state;
      const bool active = (state & (kLCPStateExcluded | kLCPStateForcedZero)) == 0;
      if (narrow && active) {
        state = kLCPStateExcluded;
        rows->lambda[r] = 0.0;
      } else if (!narrow && !active) {
        state = kLCPStateFree;
      }
      // A force of 7 in the box (-5, 5) becomes 5 with the state upper. A row just excluded with
      // the box (-0, +0) passes both tests untouched, because its force of 0 is neither below nor
      // above the bounds.
      if (rows->lambda[r] < lo) {
        state = kLCPStateLower;
        rows->lambda[r] = lo;
      } else if (rows->lambda[r] > hi) {
        state = kLCPStateUpper;
        rows->lambda[r] = hi;
      }
      // Compared with the state on entry, so a row that was already at its upper bound and merely
      // follows a moved bound is not counted.
      if (state != before) ++changes;
    }
  }
  return changes;
}

// ---------------------------------------------------------------------------------------------
// Setup units.

void SecondarySetupWorkUnit::_initPartitionData() {
  partitionData->stepperData = stepperData;
  partitionData->partitionIndex = globalIndex;
  // Done before the Impl hook, so that whatever the variant builds there already sees these rows
  // as excluded.
  excludeZeroBoxRows(stepperData->constraints());
  _initPartitionDataImpl();
}

void SecondarySetupWorkUnit::process() {
  QeldsConstraints* rows = stepperData->constraints();
  // On this path the slot's stepperData is left null, so finished() holds and the step loop
  // neither solves the partition nor synchronises its forces.
  const bool unusable = refuseUnusable(stepperData, globalIndex, false);
  if (unusable || rows->rowCount == 0) {
    // Nothing to couple to: the primaries it would link stay uncoupled.
    partitionData->converged = true;
    for (PartitionData* q : partitionData->linkedPrimaries) q->coupledSecondary = nullptr;
    partitionData->linkedPrimaries.clear();
    return;
  }
  const int n = rows->rowCount;
  stepperData->couplingIterations = 0;
  // The reduced system A_ss − Σ S is a matrix only: the standard solver solves it, whatever
  // solver the partition's group names for its own rows.
  constraint_solver* solver = stepperData->frame()->solver(0);
  // Falls back to the partition's own solver when the frame has none for type 0.
  if (!solver) solver = stepperData->ct_solver();
  setupStepper(stepperData, solver, false, false);
  // The forces of an earlier solve may be reused as a start, and a single NaN among them would
  // spread through the whole solve.
  QeldsClearNonFinite(n, rows->lambda);
  // setupStepper was told not to set up the solver, so the fields it works from are filled in by
  // hand here.
  solver->n = n;
  solver->rows = rows;
  solver->params = &stepperData->parameters;
  solver->matrix = stepperData->linear_solver();
  solver->lcp = stepperData->lcp_solver();
  solver->bodies = stepperData->bodies;
  solver->nBodies = stepperData->bodyCount;
  solver->user = nullptr;
  stepperData->linear_solver()->allocate(n);
  stepperData->model()->initialize();

  stepperData->partitionIndex = globalIndex;
  claimBodies(stepperData, -1);
  _initPartitionData();
  // A variant without the partition's matrices has said so and marked it converged: it couples
  // nothing this step, links no primary and holds no force.
  if (partitionData->converged) {
    QeldsClearPartitionResults(rows);
    return;
  }
  // The coupling iteration runs the friction-box passes itself.
  stepperData->parameters.scaledBox = 0;

  // Other secondary setups link other primaries meanwhile: the group is found from the
  // primaries' slots, which no setup writes here.
  auto inGroup = [this](const StepperData* primary) {
    // Grouping goes by slice alone: every solvable primary with the same slice key is linked,
    // without looking at whether it shares a body with this partition.
    return primary->sliceKey == stepperData->sliceKey && QeldsPartitionSolvable(primary);
  };
  // One budget for the group: enough for every member's own budget and its friction passes.
  auto need = [](const StepperData* sd) {
    // Example: a coupling budget of 4 with 10 scaled-box iterations and no scaled boxes gives 9
    // passes, so the need is 10; with scaled boxes present it is 11. The inner max keeps a budget
    // of zero or less from ending the group before its first solve.
    return std::max(std::max(sd->couplingBudget, 1), QeldsScaledBoxPasses(sd) + 1);
  };
  int budget = need(stepperData);
  // The links are made from the StepperData list because the primaries' PartitionData get their
  // stepperData only later, in the primary setups.
  for (int j = 0; j < primaryCount; ++j) {
    StepperData* primary = (*primaryStepperData)[j];
    if (!inGroup(primary)) continue;
    PartitionData* q = (*primaryPartitionData)[j];
    partitionData->linkedPrimaries.push_back(q);
    q->coupledSecondary = partitionData;
    budget = std::max(budget, need(primary));
  }
  stepperData->couplingBudget = budget;
  // A second loop is needed because the largest need is known only after every member has been
  // looked at.
  for (int j = 0; j < primaryCount; ++j)
    if (inGroup((*primaryStepperData)[j])) (*primaryStepperData)[j]->couplingBudget = budget;
}

void PrimarySetupWorkUnit::_initPartitionData() {
  partitionData->stepperData = stepperData;
  partitionData->partitionIndex = primaryIndex;
  QeldsConstraints* rows = stepperData->constraints();
  const int n = rows->rowCount;
  // Only coupled primaries take part in the variable sets; an uncoupled one is solved once by its
  // own solver and needs none. The link tested here was written by the secondary setup, which must
  // have finished.
  if (partitionData->coupledSecondary && n >= 1) {
    excludeZeroBoxRows(rows);
    for (QeldsIndexVector* v : {&partitionData->freeVariables, &partitionData->tightVariables}) {
      resizeIndexVector(*v, n);
      v->setZero();
    }
    resizeIndexVector(partitionData->freePosition, n);
    resizeIndexVector(partitionData->tightPosition, n);
    // Runs after the exclusion above, so excluded rows enter neither set.
    update_variable_sets(*partitionData);
  }
  _initPartitionDataImpl();
  if (partitionData->coupledSecondary) _computeInterfaceMapping();
}

void PrimarySetupWorkUnit::_computeInterfaceMapping() {
  // The two sides treat an empty store differently: here it gives the identity, while for the
  // secondary side it gives a map of -1.
  const std::function<int(int)> primaryMap = bodyMap(stepperData, false, primaryBodyMap);
  const std::function<int(int)> secondaryMap =
      bodyMap(partitionData->coupledSecondary->stepperData, true, secondaryBodyMap);
  _computeInterfaceMappingImpl(primaryMap, secondaryMap);
}

void PrimarySetupWorkUnit::process() {
  QeldsConstraints* rows = stepperData->constraints();
  if (refuseUnusable(stepperData, primaryIndex, true)) {
    // Its bodies stay this partition's; no secondary links a partition that cannot be solved.
    stepperData->partitionIndex = primaryIndex;
    claimBodies(stepperData, primaryIndex);
    partitionData->coupledSecondary = nullptr;
    stepperData->couplingBudget = 1;
    return;
  }
  stepperData->couplingIterations = 0;
  setupStepper(stepperData, stepperData->ct_solver(), true, true);
  stepperData->model()->initialize();
  QeldsClearNonFinite(rows->rowCount, rows->lambda);

  stepperData->partitionIndex = primaryIndex;
  stats.extractStats(rows);
  claimBodies(stepperData, primaryIndex);
  _initPartitionData();
  // An uncoupled primary keeps its own scaled-box setting, so its single solve handles friction
  // itself; a coupled one has it switched off.
  if (!partitionData->coupledSecondary)
    stepperData->couplingBudget = 1;
  else
    stepperData->parameters.scaledBox = 0;
}

// Tells whether a body belongs to the given primary, and may run while other primary setups write
// their own bodies. The const_cast is there because atomic_ref needs a non-const object; the body
// is only read.
bool QeldsBodyInPrimary(const _QeldsBody* b, int primaryIndex) {
  QEL_REFUSE_NULL(b, false, "Body");
  return std::atomic_ref<int32_t>(const_cast<_QeldsBody*>(b)->solverPartition).load(std::memory_order_relaxed) ==
         primaryIndex;
}

// ---------------------------------------------------------------------------------------------
// Iteration units.

void SecondarySolverWorkUnit::process() {
  StepperData* sd = partitionData->stepperData;
  QeldsConstraints* rows = sd->constraints();
  if (rows->rowCount > 0) {
    // The states must be saved before the solve, which rewrites them in place; comparing
    // afterwards is what sets changed.
    copyStates(rows, partitionData->previousStates);
    resetRhs(rows);
    _solveLCPImpl();
    QeldsClearNonFinite(rows->rowCount, rows->lambda);
    partitionData->changed = statesChanged(rows, partitionData->previousStates);
  }
  ++sd->couplingIterations;
}

void PrimarySolverWorkUnit::process() {
  StepperData* sd = partitionData->stepperData;
  QeldsConstraints* rows = sd->constraints();
  if (rows->rowCount > 0) {
    resetRhs(rows);
    if (partitionData->coupledSecondary) copyStates(rows, partitionData->previousStates);
    _solveLCPImpl();
    QeldsClearNonFinite(rows->rowCount, rows->lambda);
    if (partitionData->coupledSecondary) partitionData->changed = statesChanged(rows, partitionData->previousStates);
  }
  // Counted even when the partition has no rows, so that an empty coupled primary also reaches its
  // budget and finishes.
  ++sd->couplingIterations;
  // An uncoupled primary is solved once.
  if (!partitionData->coupledSecondary) partitionData->converged = true;
}

void PrepareCouplingWorkUnit::process() {
  if (partitionData->stepperData->constraints()->rowCount < 1) return;
  // Uses changed as the previous iteration's primary solve left it; in the first iteration it is
  // still true from reset() unless setup cleared it.
  update_variable_sets(*partitionData);
  _prepareNextCouplingIterationImpl();
}

void ConvergenceCheckWorkUnit::process() {
  if (partitionData->changed) return;
  // A linked primary without rows is not solved, so its changed flag can stay true from reset();
  // the constraint count test keeps it from holding up the group.
  for (const PartitionData* q : partitionData->linkedPrimaries)
    if (q->coupledSecondary && q->stepperData && q->stepperData->constraints()->constraintCount >= 1 && q->changed)
      return;
  // The group converges as a whole: a coupled primary is not marked on its own, because a later
  // change in the secondary could still move its states.
  partitionData->converged = true;
  for (PartitionData* q : partitionData->linkedPrimaries) q->converged = true;
}

void AccelerationWorkUnit::process() {
  if (stepperData) computeAcceleration(stepperData);
}

// ---------------------------------------------------------------------------------------------
// The frame.

SchurComplementCoupling::SchurComplementCoupling(QelMemoryAPIStruct* memApi, int type_)
    : QeldsConstraintFrames(memApi, type_) {}

// Inside a destructor the call reaches this class's cleanup(), not an override further down. A
// second run after an earlier cleanup() is harmless because the lists are empty by then.
SchurComplementCoupling::~SchurComplementCoupling() { cleanup(); }

namespace {

// The pool owns the units and only grows, while the active list borrows from it. Reserving here
// keeps the push_back calls during a step from allocating.
template <class Unit, class Make>
void growPool(std::vector<Unit*>& pool, std::vector<Unit*>& active, int count, Make make) {
  while (static_cast<int>(pool.size()) < count) pool.push_back(make());
  active.reserve(static_cast<size_t>(count));
}

template <class Unit>
void deleteAll(std::vector<Unit*>& units) {
  for (Unit* u : units) delete u;
  units.clear();
}

}  // namespace

// Must run after the partition counts change and before work(), which indexes the pools up to
// these counts without checking.
void SchurComplementCoupling::resize() {
  const int P = primaryCount, S = secondaryCount;
  growPool(primarySetupPool, primarySetupUnits, P, [this] { return _createPrimarySetupWorkUnit(); });
  growPool(primarySolverPool, primarySolverUnits, P, [this] { return _createPrimarySolverWorkUnit(); });
  growPool(prepareCouplingPool, prepareCouplingUnits, P, [this] { return _createPrepareCouplingWorkUnit(); });
  growPool(accelerationPool, accelerationUnits, P, [] { return new AccelerationWorkUnit(); });
  growPool(secondarySetupPool, secondarySetupUnits, S, [this] { return _createSecondarySetupWorkUnit(); });
  growPool(secondarySolverPool, secondarySolverUnits, S, [this] { return _createSecondarySolverWorkUnit(); });
  growPool(convergenceCheckPool, convergenceCheckUnits, S, [] { return new ConvergenceCheckWorkUnit(); });
  while (static_cast<int>(primaryPartitionData.size()) < P) primaryPartitionData.push_back(_createPrimaryPartitionData());
  while (static_cast<int>(secondaryPartitionData.size()) < S)
    secondaryPartitionData.push_back(_createSecondaryPartitionData());
  growStepperLists();
}

void SchurComplementCoupling::cleanup() {
  deleteAll(primarySetupPool);
  deleteAll(secondarySetupPool);
  deleteAll(primarySolverPool);
  deleteAll(secondarySolverPool);
  deleteAll(prepareCouplingPool);
  deleteAll(convergenceCheckPool);
  deleteAll(accelerationPool);
  // The active lists still point at the units deleted above, so they are emptied too.
  clearActiveLists();
  for (StepperData* sd : primaryList) deleteStepperData(sd, memoryAPI);
  for (StepperData* sd : secondaryList) deleteStepperData(sd, memoryAPI);
  primaryList.clear();
  secondaryList.clear();
  deleteAll(primaryPartitionData);
  deleteAll(secondaryPartitionData);
  primaryCount = secondaryCount = 0;
  partitionList.clear();
}

void SchurComplementCoupling::clearActiveLists() {
  primarySetupUnits.clear();
  secondarySetupUnits.clear();
  primarySolverUnits.clear();
  secondarySolverUnits.clear();
  prepareCouplingUnits.clear();
  convergenceCheckUnits.clear();
  accelerationUnits.clear();
}

void SchurComplementCoupling::reset() {
  stepCount = 0;
  couplingIterationCount = 0;
  couplingConverged = 0;
  // The lists may be shorter than the counts when resize() has not yet caught up, hence the double
  // bound.
  for (int i = 0; i < primaryCount && i < static_cast<int>(primaryList.size()); ++i) {
    primaryList[i]->couplingIterations = 0;
    primaryPartitionData[i]->reset();
  }
  for (int i = 0; i < secondaryCount && i < static_cast<int>(secondaryList.size()); ++i) {
    secondaryList[i]->couplingIterations = 0;
    secondaryPartitionData[i]->reset();
  }
  envelopeAccumulator = zeroAccumulator = 0.0;
  sampleCount = 0;
}

template <class Unit>
double SchurComplementCoupling::runList(std::vector<Unit*>& units, bool onPool) {
  const double start = Zy::ZyTimer::now();
  if (onPool) {
    ZyPlatform::ThreadPoolExecute(framePool(), units, mUnitList);
  } else {
    for (Unit* unit : units) unit->process();
  }
  return elapsedMilliseconds(start);
}

void SchurComplementCoupling::initStepperData(bool threaded) {
  envelopeAccumulator = zeroAccumulator = 0.0;
  sampleCount = 0;
  const int P = primaryCount, S = secondaryCount;

  secondarySetupUnits.clear();
  for (int i = 0; i < S; ++i) {
    StepperData* sd = secondaryList[i];
    if (QeldsConstraints* rows = sd->constraints()) rows->lcpProfiling = profiling;
    SecondarySetupWorkUnit* unit = secondarySetupPool[i];
    unit->stepperData = sd;
    unit->partitionData = secondaryPartitionData[i];
    // Secondary partitions are numbered after the primaries: with 3 primaries and 2 secondaries
    // they get 3 and 4.
    unit->globalIndex = P + i;
    unit->primaryPartitionData = &primaryPartitionData;
    unit->primaryStepperData = &primaryList;
    unit->primaryCount = P;
    // Cleared because units are reused from step to step; a refused partition would otherwise add
    // the figures of an earlier step to the totals.
    unit->stats = {};
    secondarySetupUnits.push_back(unit);
  }
  timings[1] = runList(secondarySetupUnits, threaded && S >= 2);

  const double start = Zy::ZyTimer::now();
  primarySetupUnits.clear();
  for (int j = 0; j < P; ++j) {
    StepperData* sd = primaryList[j];
    if (QeldsConstraints* rows = sd->constraints()) rows->lcpProfiling = profiling;
    PrimarySetupWorkUnit* unit = primarySetupPool[j];
    unit->stepperData = sd;
    unit->partitionData = primaryPartitionData[j];
    unit->primaryIndex = j;
    unit->stats = {};
    primarySetupUnits.push_back(unit);
  }
  // May start only once the secondary setups are done, since each primary reads its link and goes
  // through it to the secondary's StepperData.
  runList(primarySetupUnits, threaded && P >= 2);
  if (profiling) {
    auto add = [this](const LCPMatrixStats& s) {
      envelopeAccumulator += s.envelopeSize;
      zeroAccumulator += s.nbZeroInEnvelope;
      sampleCount += s.rows;
    };
    for (const PrimarySetupWorkUnit* unit : primarySetupUnits) add(unit->stats);
    for (const SecondarySetupWorkUnit* unit : secondarySetupUnits) add(unit->stats);
  }
  timings[0] = elapsedMilliseconds(start);
}

namespace {

// The combined index states of a secondary partition and its linked primaries, as one hash.
uint32_t cycleKey(const PartitionData& secondary) {
  const int count = 1 + static_cast<int>(secondary.linkedPrimaries.size());
  return jenkins_hash(count, [&secondary](int i, const int*& keys, int& n) {
    const PartitionData* d = i == 0 ? &secondary : secondary.linkedPrimaries[i - 1];
    const QeldsConstraints* rows = d->stepperData ? d->stepperData->constraints() : nullptr;
    keys = rows ? rows->indexState : nullptr;
    n = rows ? rows->rowCount : 0;
  });
}

}  // namespace

int SchurComplementCoupling::work(bool threaded) {
  std::fill(std::begin(timings), std::end(timings), 0.0);
  if (primaryCount == 0) return 0;
  const int P = primaryCount, S = secondaryCount;
  initStepperData(threaded);

  // Read after the setups because those write the coupling budgets.
  const int maxIterations = getStepperDataMaxIteration();
  // A group whose table of cycle keys could not be had is coupled without cycle detection: its
  // every insert would answer full, which reads as a repeat.
  Zy::ZyHybridArray<lcp_simple_hash_tbl, 32> tables;
  // Stops at the first table that cannot be added, so table i always belongs to secondary i and
  // only the tail of the list goes without one.
  for (int i = 0; i < S; ++i)
    if (!tables.push_back(lcp_simple_hash_tbl(maxIterations, nullptr))) break;
  auto detectsCycles = [&tables](int i) { return i < static_cast<int>(tables.size()) && tables[i].capacity > 0; };
  for (int i = 0; i < S; ++i)
    if (!detectsCycles(i) && !secondaryPartitionData[i]->finished())
      Zy::LogError("SchurComplementCoupling::work: no room for the cycle keys of partition %d; its group is coupled "
                   "without cycle detection.\n",
                   P + i);

  couplingIterationCount = 0;
  // Without secondaries there is nothing to couple, and the result must already stand when the
  // loop ends on the iteration limit after the single solve of the primaries.
  couplingConverged = S == 0 ? 1 : 0;
  bool cycle = false;
  for (;;) {
    secondarySolverUnits.clear();
    primarySolverUnits.clear();
    prepareCouplingUnits.clear();
    convergenceCheckUnits.clear();
    for (int i = 0; i < S; ++i) {
      PartitionData* d = secondaryPartitionData[i];
      if (d->finished()) continue;
      // The key describes the states before this iteration's solves, so a repeat means the group
      // is back where it has been. A group that simply settles does not get here with a repeated
      // key: the convergence check has marked it finished at the end of the previous iteration.
      if (detectsCycles(i) && tables[i].insert_key(cycleKey(*d)) != lcp_simple_hash_tbl::Insert::kStored) {
        Zy::LogWarn("SchurComplementCoupling::work: cycle detected in coupling.\n");
        d->cycleDetected = true;
        for (PartitionData* q : d->linkedPrimaries) q->cycleDetected = true;
        cycle = true;
        continue;
      }
      // Pool units are handed out by position in the active list, not by partition, so finished
      // partitions leave no gaps.
      const size_t k = secondarySolverUnits.size();
      secondarySolverPool[k]->partitionData = d;
      convergenceCheckPool[k]->partitionData = d;
      secondarySolverUnits.push_back(secondarySolverPool[k]);
      convergenceCheckUnits.push_back(convergenceCheckPool[k]);
    }
    // Follows the secondary loop so that primaries whose group was just found to cycle are already
    // finished and are not queued.
    for (int j = 0; j < P; ++j) {
      PartitionData* d = primaryPartitionData[j];
      if (d->finished()) continue;
      PrimarySolverWorkUnit* solver = primarySolverPool[primarySolverUnits.size()];
      solver->partitionData = d;
      primarySolverUnits.push_back(solver);
      if (!d->coupledSecondary) continue;
      PrepareCouplingWorkUnit* prepare = prepareCouplingPool[prepareCouplingUnits.size()];
      prepare->partitionData = d;
      prepareCouplingUnits.push_back(prepare);
    }
    if (secondarySolverUnits.empty() && primarySolverUnits.empty()) {
      couplingConverged = cycle ? 0 : 1;
      break;
    }
    // The order matters: the variable sets of the primaries are refreshed from their last solve
    // first, then the secondaries are solved, then the primaries.
    timings[4] += runList(prepareCouplingUnits, threaded);
    timings[3] += runList(secondarySolverUnits, threaded);
    timings[2] += runList(primarySolverUnits, threaded);
    // Waits for both solves, as it reads the changed flags that they write.
    for (ConvergenceCheckWorkUnit* unit : convergenceCheckUnits) unit->process();
    if (++couplingIterationCount >= maxIterations) break;
  }

  // The loop stopped at the limit without seeing that nothing was left to do, so the last
  // iteration may still have converged everything; the flags are looked through once more.
  if (!couplingConverged && couplingIterationCount == maxIterations) {
    bool all = true;
    for (int i = 0; i < S && all; ++i) all = secondaryPartitionData[i]->converged;
    for (int j = 0; j < P && all; ++j) all = primaryPartitionData[j]->converged;
    couplingConverged = all ? 1 : 0;
  }

  const double start = Zy::ZyTimer::now();
  for (int i = 0; i < S; ++i)
    if (secondaryPartitionData[i]->stepperData) postSyncForces(secondaryList[i]);
  for (int j = 0; j < P; ++j)
    if (primaryPartitionData[j]->stepperData) postSyncForces(primaryList[j]);
  // Comes after the forces of both kinds of partition are synchronised, because secondary
  // constraints act on bodies whose acceleration is computed with their primary.
  computeAccelerations(threaded);
  timings[5] = elapsedMilliseconds(start);

  cleanupStepperData();
  return 0;
}

void SchurComplementCoupling::computeAccelerations(bool threaded) {
  accelerationUnits.clear();
  // Takes all primaries from the list, including refused ones: their bodies still move, and the
  // setup prepared them for it.
  for (int j = 0; j < primaryCount; ++j) {
    accelerationPool[j]->stepperData = primaryList[j];
    accelerationUnits.push_back(accelerationPool[j]);
  }
  runList(accelerationUnits, threaded && primaryCount > 1);
}

void SchurComplementCoupling::cleanupStepperData() {
  for (int j = 0; j < primaryCount; ++j) {
    cleanupPartition(primaryList[j]);
    // Resetting after the last use leaves no link or result behind; the next setup counts on
    // finding the links empty and changed set.
    primaryPartitionData[j]->reset();
  }
  for (int i = 0; i < secondaryCount; ++i) {
    cleanupPartition(secondaryList[i]);
    secondaryPartitionData[i]->reset();
  }
  clearActiveLists();
}

// With a limit of 10 iterations this gives 10 passes when there are scaled boxes and 9 when there
// are none. A limit of 0 can give -1, which the callers' max with the budget absorbs.
int QeldsScaledBoxPasses(const StepperData* sd) {
  return sd->parameters.lcp.scaledBoxMaxIterations - (sd->constraints()->scaledBoxCount == 0 ? 1 : 0);
}
