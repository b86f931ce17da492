#include "SchurComplementCouplingStd.h"

#include <ZyFoundation/ZyLog.h>
#include <Zy/ZyHybridArray>

#include <algorithm>
#include <cstring>

#include "QelCheck.h"
#include "QelMemoryPool.h"
#include "QeldsBody.h"
#include "QeldsConstraints.h"
#include "QeldsFrame.h"
#include "QeldsUsesAVX.h"
#include "StepperData.h"
#include "WorldStepper.h"
#include "constraint_solver.h"
#include "std_constraint_solver.h"

namespace {

int roundUp4(int n) { return (n + 3) / 4 * 4; }

double dot6(const double* a, const double* b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3] + a[4] * b[4] + a[5] * b[5];
}

// The products of every row of one block with every row of another (6-component dot products,
// J₁ M_b⁻¹ J₂ᵀ for their body b), in a scratch sized from the two blocks: inline for up to 256
// entries (two blocks of 16 rows), on the heap beyond.
class BlockProduct {
 public:
  // (u, t) = a[u] · b[t] for u < na, t < nb, rows of 6 doubles; false (logged) when the scratch
  // cannot be had.
  bool compute(const double* a, int na, const double* b, int nb) {
    const size_t n = static_cast<size_t>(na) * static_cast<size_t>(nb);
    mValues.resize(n);
    if (mValues.size() != n) return false;
    mColumns = nb;
    for (int u = 0; u < na; ++u)
      for (int t = 0; t < nb; ++t) mValues[static_cast<size_t>(u) * nb + t] = dot6(a + 6 * u, b + 6 * t);
    return true;
  }
  double operator()(int u, int t) const { return mValues[static_cast<size_t>(u) * mColumns + t]; }

 private:
  Zy::ZyHybridArray<double, 256> mValues;
  int mColumns = 0;
};

// f(block) for every block of the store on the body slot, in list order.
template <class F>
void forEachBlockOnSlot(const QeldsConstraints* rows, int slot, F f) {
  if (slot < 0 || slot >= rows->bodyCount) return;
  for (int b = rows->bodyFirstBlock[slot]; b >= 0; b = rows->blockNext[b]) f(b);
}

// The first row of block b to look at for rows with a position: leading rows without one are
// passed over while more than one row remains; -1 when the row reached has none either.
int firstRowWithPosition(const QeldsConstraints* rows, int b, const int* position) {
  const int first = rows->blockFirstRow[b], n = rows->blockRows[b];
  int u = 0;
  while (u < n - 1 && position[first + u] == -1) ++u;
  return position[first + u] == -1 ? -1 : u;
}

PartitionDataStd& stdData(PartitionData* d) { return *static_cast<PartitionDataStd*>(d); }

QelMemoryPool* poolOf(const PartitionData& d) { return d.stepperData->parameters.memoryPool; }

// A linked primary whose terms the secondary takes: coupled, with at least one constraint.
bool contributes(const PartitionData* q) {
  return q->coupledSecondary && q->stepperData && q->stepperData->constraints()->constraintCount >= 1;
}

// The solve of a solver unit: the stepper's (its constraint solver with the partition's linear
// solver and right-hand side), then the friction boxes re-scaled from the new normal forces
// while further iterations of the budget and passes of the parameters remain.
void solveAndRescaleFriction(StepperData* sd) {
  sd->model()->get_forces();
  QeldsConstraints* rows = sd->constraints();
  const int k = sd->couplingIterations;
  const int passes = QeldsScaledBoxPasses(sd);
  if (k + 1 < sd->couplingBudget && k < passes && (rows->scaledBoxCount != 0 || rows->scaledBoxFastCount != 0))
    update_contact_friction_boxes(rows);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void QeldsReducedLCPMatrix::view(bvbCholRRT* matrix) {
  mMatrix = matrix;
  follow();
}

void QeldsReducedLCPMatrix::follow() {
  dimension = mMatrix->dimension;
  column_solved = mMatrix->column_solved;
  inverse = mMatrix->inverse;
  inverse_stride = mMatrix->inverse_stride;
  memory = mMatrix->memory;
  flags = mMatrix->flags;
}

bool QeldsReducedLCPMatrix::allocate(int n) {
  mMatrix->memory = memory;
  const bool ok = mMatrix->allocate(n);
  follow();
  return ok;
}
void QeldsReducedLCPMatrix::destroy() {
  mMatrix->destroy();
  follow();
}
void QeldsReducedLCPMatrix::reset_sparse_maps() { mMatrix->reset_sparse_maps(); }
void QeldsReducedLCPMatrix::setElement(int i, int j, double v) { mMatrix->setElement(i, j, v); }
double QeldsReducedLCPMatrix::getElement(int i, int j) { return mMatrix->getElement(i, j); }
double QeldsReducedLCPMatrix::getElementFactor(int i, int j) { return mMatrix->getElementFactor(i, j); }
double& QeldsReducedLCPMatrix::getElementRef(int i, int j) { return mMatrix->getElementRef(i, j); }
bool QeldsReducedLCPMatrix::calcJinvMJT(void* rows) {
  const bool ok = mMatrix->calcJinvMJT(rows);
  follow();
  return ok;
}
void QeldsReducedLCPMatrix::calcStatistics(void* rows) { mMatrix->calcStatistics(rows); }
bool QeldsReducedLCPMatrix::factorize() {
  const bool ok = mMatrix->factorize();
  follow();
  return ok;
}
bool QeldsReducedLCPMatrix::multiply(const double* x, double* y) { return mMatrix->multiply(x, y); }
bool QeldsReducedLCPMatrix::solve(double* x) { return mMatrix->solve(x); }
bool QeldsReducedLCPMatrix::solveUnit(double* x, int k) { return mMatrix->solveUnit(x, k); }
bool QeldsReducedLCPMatrix::solveFromStartingRow(double* x, int k) { return mMatrix->solveFromStartingRow(x, k); }
void QeldsReducedLCPMatrix::factor_dense(double* a, int m) { mMatrix->factor_dense(a, m); }
void QeldsReducedLCPMatrix::solve_dense(double* a, double* b, int m) { mMatrix->solve_dense(a, b, m); }
double QeldsReducedLCPMatrix::getDiagInv(int i) { return mMatrix->getDiagInv(i); }
const char* QeldsReducedLCPMatrix::get_name() { return mMatrix->get_name(); }

// ---------------------------------------------------------------------------------------------

void PartitionDataStd::init() {
  if (!stepperData) {
    Zy::ZyAssertImplementation("Qelds/src/SchurComplementStdData", 12, "stepperData",
                               "PartitionDataStd::init: stepperData not available.\n");
    return;
  }
  QelMemoryPool* pool = poolOf(*this);
  // The setups call this for secondaries and for coupled primaries only.
  if (!coupledSecondary) {
    matrix.memory = pool;
    return;
  }
  freeMatrix.memory = pool;
  const int np = stepperData->constraints()->rowCount;
  const int ns = coupledSecondary->stepperData->constraints()->rowCount;
  const int ld = roundUp4(np);
  kPadding = ld - np;
  const size_t alignment = QeldsUsesAVX() ? 32 : 16;
  const size_t columnsBytes = sizeof(double) * static_cast<size_t>(ld) * static_cast<size_t>(std::max(ns, 1));
  K = static_cast<double*>(pool->create_aligned(columnsBytes, alignment, "K"));
  X = static_cast<double*>(pool->create_aligned(columnsBytes, alignment, "X"));
  deltab = static_cast<double*>(pool->create_aligned(sizeof(double) * roundUp4(std::max(ns, 1)), alignment, "deltab"));
  rhsFree = static_cast<double*>(pool->create_aligned(sizeof(double) * std::max(ld, 4), alignment, "rhsFree"));
  firstFreeRow.reserve(static_cast<size_t>(ns));
  if (!K || !X || !deltab || !rhsFree) {
    Zy::LogError("PartitionDataStd::init: cannot allocate the coupling arrays of %d x %d rows; partition %d is "
                 "solved uncoupled.\n",
                 np, ns, partitionIndex);
    coupledSecondary = nullptr;
  }
}

void PartitionDataStd::reset() {
  matrix.destroy();
  freeMatrix.destroy();
  if (K || X || deltab || rhsFree) {
    if (stepperData) {
      QelMemoryPool* pool = poolOf(*this);
      if (!pool) {
        Zy::ZyAssertImplementation("Qelds/src/SchurComplementStdData", 60, "memory pool",
                                   "PartitionDataStd::reset: Stepper data is invalid.\n");
      } else {
        for (double* p : {K, X, deltab, rhsFree})
          if (p) pool->destroy_aligned(p);
      }
    }
    K = X = deltab = rhsFree = nullptr;
  }
  kBytes = 0;
  kPadding = 0;
  ownFactor = false;
  PartitionData::reset();
}

// ---------------------------------------------------------------------------------------------

void SecondarySetupWorkUnitStd::_initPartitionDataImpl() {
  QeldsConstraints* rows = stepperData->constraints();
  const int n = rows->rowCount;
  if (n < 1) return;
  PartitionDataStd& d = stdData(partitionData);
  d.init();
  // Every iteration copies A_ss into the linear solver, which the setup sized for it.
  const LCPMatrix* solver = stepperData->linear_solver();
  if (!solver->isAllocated() || solver->dimension != n || !d.matrix.allocate(n) || !d.matrix.calcJinvMJT(rows)) {
    Zy::LogError("SecondarySetupWorkUnitStd::_initPartitionDataImpl: cannot build the matrices of %d rows; "
                 "partition %d couples nothing this step.\n",
                 n, d.partitionIndex);
    d.converged = true;
    return;
  }
  d.matrix.calcStatistics(rows);
  stats.extractStats(rows);
}

void PrimarySetupWorkUnitStd::_initPartitionDataImpl() {
  PartitionDataStd& d = stdData(partitionData);
  const int n = stepperData->constraints()->rowCount;
  const LCPMatrix* solver = stepperData->linear_solver();
  const constraint_solver* own = stepperData->ct_solver();
  // A standard solver that handed this step's partition to the iterative one factorised nothing
  // this step: a factor of the same size left from an earlier step is not this one's.
  const auto* standard = dynamic_cast<const std_constraint_solver*>(own);
  d.ownFactor = standard && !standard->delegate && own->matrix == solver && solver->isAllocated() &&
                (solver->flags & kLCPMatrixFactorized) && solver->dimension == n;
  if (d.coupledSecondary && n >= 1) d.init();
}

void PrimarySetupWorkUnitStd::_computeInterfaceMappingImpl(const std::function<int(int)>& primaryMap,
                                                           const std::function<int(int)>& secondaryMap) {
  const QeldsConstraints* rows = stepperData->constraints();
  if (rows->bodyCount < 1) return;
  PartitionData& d = *partitionData;
  d.primaryBodySlots.reserve(static_cast<size_t>(rows->bodyCount));
  d.secondaryBodySlots.reserve(static_cast<size_t>(rows->bodyCount));
  const StepperData* secondary = d.coupledSecondary->stepperData;
  for (int k = 0; k < secondary->bodyCount; ++k) {
    const int s = secondaryMap(k);
    const _QeldsBody* b = secondary->bodies[k];
    if (s < 0 || !QeldsBodyInPrimary(b, primaryIndex) || rows->constraintCount < 1) continue;
    const int p = primaryMap(b->primaryIndex);
    if (p < 0) continue;
    d.primaryBodySlots.push_back(p);
    d.secondaryBodySlots.push_back(s);
  }
  if (d.primaryBodySlots.empty() && d.secondaryBodySlots.empty()) d.coupledSecondary = nullptr;
}

// ---------------------------------------------------------------------------------------------

void SecondarySolverWorkUnitStd::_solveLCPImpl() {
  _defineLCP();
  _solveLCP();
}

// The linear solver becomes A_ss − Σ S (lower triangle) and is factorised; b_s −= Σ deltab.
void SecondarySolverWorkUnitStd::_defineLCP() {
  PartitionDataStd& d = stdData(partitionData);
  StepperData* sd = d.stepperData;
  QeldsConstraints* rows = sd->constraints();
  bvbCholRRT& A = sd->frame()->matrix;
  A = d.matrix;
  for (const PartitionData* q : d.linkedPrimaries) {
    if (!contributes(q) || q->freeCount < 1) continue;
    for (const PartitionDataStd::Triplet& e : static_cast<const PartitionDataStd*>(q)->schurTriplets)
      if (e.row >= e.column) A.getElementRef(e.row, e.column) -= e.value;
  }
  A.factorize();
  for (const PartitionData* q : d.linkedPrimaries) {
    if (!contributes(q) || (q->freeCount < 1 && q->tightCount < 1)) continue;
    const double* deltab = static_cast<const PartitionDataStd*>(q)->deltab;
    for (int i = 0; i < rows->rowCount; ++i) rows->rhs[i] -= deltab[i];
  }
  d.reducedMatrix.view(&A);
  if (constraint_solver* solver = sd->model()->solver) solver->matrix = &d.reducedMatrix;
}

void SecondarySolverWorkUnitStd::_solveLCP() { solveAndRescaleFriction(partitionData->stepperData); }

void PrimarySolverWorkUnitStd::_solveLCPImpl() {
  _defineLCP();
  _solveLCP();
}

// b_p −= A_ps λ_s; the matrix is the one the constraint solver prepared at setup.
void PrimarySolverWorkUnitStd::_defineLCP() {
  const PartitionData& d = *partitionData;
  if (!d.coupledSecondary) return;
  QeldsConstraints* rows = d.stepperData->constraints();
  const QeldsConstraints* secondary = d.coupledSecondary->stepperData->constraints();
  subtract_coupling_forces_from_rhs(secondary, rows, rows->rhs, secondary->lambda, d.secondaryBodySlots,
                                    d.primaryBodySlots);
}

void PrimarySolverWorkUnitStd::_solveLCP() { solveAndRescaleFriction(partitionData->stepperData); }

// ---------------------------------------------------------------------------------------------

namespace {

// A_FF of the primary, factorised: a copy of its linear solver when every row is free and this
// step's setup factorised A there (a factor left owed is made by the copy, in this partition's
// own unit), else the matrix of the free rows at their free positions. False when the pool
// cannot serve it.
bool buildFreeFactor(PartitionDataStd& d) {
  StepperData* sd = d.stepperData;
  QeldsConstraints* rows = sd->constraints();
  if (d.freeCount == rows->rowCount && d.ownFactor) {
    d.freeMatrix = *static_cast<bvbCholRRT*>(sd->linear_solver());
    return d.freeMatrix.isAllocated() && (d.freeMatrix.flags & kLCPMatrixFactorized) &&
           d.freeMatrix.dimension == d.freeCount;
  }
  // The pool gives nothing back before the step ends: a matrix of the same size is rebuilt in place.
  if (!d.freeMatrix.isAllocated() || d.freeMatrix.dimension != d.freeCount) {
    d.freeMatrix.destroy();
    if (!d.freeMatrix.allocate(d.freeCount)) return false;
  }
  d.freeMatrix.flags &= ~kLCPMatrixFactorized;
  return d.freeMatrix.calcJinvMJT_withVariableFilter(rows, d.freePosition.data()) && d.freeMatrix.factorize();
}

// The interface column of a secondary block's first row: after the columns of the blocks found
// before it, a block of the same constraint (same rows) shares their columns.
int interfaceColumn(PartitionDataStd& d, int firstRow, int rowCount) {
  int column = 0;
  for (const std::pair<int, int>& block : d.interfaceRowBlocks) {
    if (block.first <= firstRow && firstRow < block.first + block.second) return column + (firstRow - block.first);
    column += block.second;
  }
  d.interfaceRowBlocks.emplace_back(firstRow, rowCount);
  return column;
}

// K over the free rows of p and the interface columns: for every block B of s and P of p on a
// shared body, K[(c + t) ld + φ(u)] += J_B[t] · G_P[u] (u free, φ its free position), and each
// column's first free position with an entry.
void buildK(PartitionDataStd& d, const QeldsConstraints* primary, const QeldsConstraints* secondary, int ld) {
  const int* freePosition = d.freePosition.data();
  BlockProduct product;
  for (size_t j = 0; j < d.primaryBodySlots.size(); ++j) {
    forEachBlockOnSlot(secondary, d.secondaryBodySlots[j], [&](int B) {
      const int nB = secondary->blockRows[B];
      const int c = interfaceColumn(d, secondary->blockFirstRow[B], nB);
      forEachBlockOnSlot(primary, d.primaryBodySlots[j], [&](int P) {
        const int u0 = firstRowWithPosition(primary, P, freePosition);
        if (u0 < 0) return;
        const int fP = primary->blockFirstRow[P], nP = primary->blockRows[P] - u0;
        if (!product.compute(secondary->blockJ[B], nB, primary->blockG[P] + 6 * u0, nP)) return;
        for (int t = 0; t < nB; ++t) {
          double* column = d.K + static_cast<size_t>(c + t) * ld;
          int& firstFree = d.firstFreeRow[c + t];
          for (int u = 0; u < nP; ++u) {
            const int phi = freePosition[fP + u0 + u];
            if (phi == -1) continue;
            if (firstFree == -1 || firstFree > phi) firstFree = phi;
            column[phi] += product(t, u);
          }
        }
      });
    });
  }
}

// The secondary row of every interface column, in column order.
template <class F>
void forEachInterfaceColumn(const PartitionDataStd& d, F f) {
  int column = 0;
  for (const std::pair<int, int>& block : d.interfaceRowBlocks)
    for (int k = 0; k < block.second; ++k) f(column++, block.first + k);
}

double dotColumns(const double* a, const double* b, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

}  // namespace

void PrepareCouplingWorkUnitStd::_prepareNextCouplingIterationImpl() {
  PartitionDataStd& d = stdData(partitionData);
  if (!d.coupledSecondary || !d.K) return;
  StepperData* sd = d.stepperData;
  QeldsConstraints* primary = sd->constraints();
  const QeldsConstraints* secondary = d.coupledSecondary->stepperData->constraints();
  const int ns = secondary->rowCount;
  const int ld = roundUp4(d.freeCount);

  if (d.changed && d.freeCount >= 1) {
    if (!buildFreeFactor(d)) {
      // No Schur term without A_FF⁻¹: the primary is solved on its own from now on.
      Zy::LogError("PrepareCouplingWorkUnitStd::_prepareNextCouplingIterationImpl: cannot build the free-row "
                   "matrix of %d rows; partition %d is solved uncoupled.\n",
                   d.freeCount, d.partitionIndex);
      d.coupledSecondary = nullptr;
      sd->couplingBudget = 1;
      return;
    }
    d.kPadding = ld - d.freeCount;
    d.kBytes = sizeof(double) * static_cast<size_t>(ld) * static_cast<size_t>(ns);
    std::memset(d.K, 0, d.kBytes);
    d.firstFreeRow.assign(static_cast<size_t>(ns), -1);
    d.interfaceRowBlocks.clear();
    buildK(d, primary, secondary, ld);
    std::memcpy(d.X, d.K, d.kBytes);
    // The leading zeros of a column let its forward substitution start at its first entry.
    forEachInterfaceColumn(d, [&](int c, int) {
      if (d.firstFreeRow[c] != -1) d.freeMatrix.solveFromStartingRow(d.X + static_cast<size_t>(c) * ld, d.firstFreeRow[c]);
    });
    d.schurTriplets.clear();
    forEachInterfaceColumn(d, [&](int c1, int r1) {
      if (d.firstFreeRow[c1] == -1) return;
      forEachInterfaceColumn(d, [&](int c2, int r2) {
        if (d.firstFreeRow[c2] == -1) return;
        const double v = dotColumns(d.K + static_cast<size_t>(c1) * ld, d.X + static_cast<size_t>(c2) * ld, d.freeCount);
        if (v != 0.0) d.schurTriplets.push_back({r1, r2, v});
      });
    });
  }

  std::fill_n(d.deltab, ns, 0.0);
  if (d.freeCount > 0) {
    std::fill_n(d.rhsFree, ld, 0.0);
    for (int j = 0; j < d.freeCount; ++j) d.rhsFree[j] = primary->baseRhs[d.freeVariables[j]];
    if (d.tightCount > 0)
      subtract_tight_forces_from_free_rhs(primary, d.rhsFree, primary->lambda, d.freePosition.data(),
                                          d.tightPosition.data());
    d.freeMatrix.solve(d.rhsFree);
    forEachInterfaceColumn(d, [&](int c, int r) {
      d.deltab[r] = dotColumns(d.rhsFree, d.K + static_cast<size_t>(c) * ld, d.freeCount);
    });
  }
  if (d.tightCount > 0)
    add_tight_forces_to_interface_rhs(secondary, primary, d.deltab, primary->lambda, d.secondaryBodySlots,
                                      d.primaryBodySlots, d.tightPosition.data());
}

// ---------------------------------------------------------------------------------------------

void subtract_coupling_forces_from_rhs(const QeldsConstraints* secondary, const QeldsConstraints* primary,
                                       double* rhs, const double* secondaryForces,
                                       const std::vector<int>& secondaryBodySlots,
                                       const std::vector<int>& primaryBodySlots) {
  QEL_REFUSE_IF(!secondary || !primary || !rhs || !secondaryForces, ,
                "A row store, the right-hand side or the forces are null.\n");
  QEL_REFUSE_IF(secondaryBodySlots.size() != primaryBodySlots.size(), , "The slot lists differ in length (%zu and %zu).\n",
                secondaryBodySlots.size(), primaryBodySlots.size());
  BlockProduct product;
  for (size_t j = 0; j < primaryBodySlots.size(); ++j) {
    forEachBlockOnSlot(primary, primaryBodySlots[j], [&](int P) {
      const int fP = primary->blockFirstRow[P], nP = primary->blockRows[P];
      forEachBlockOnSlot(secondary, secondaryBodySlots[j], [&](int B) {
        const int fB = secondary->blockFirstRow[B], nB = secondary->blockRows[B];
        if (!product.compute(primary->blockG[P], nP, secondary->blockJ[B], nB)) return;
        for (int u = 0; u < nP; ++u) {
          double s = 0.0;
          for (int t = 0; t < nB; ++t) s += product(u, t) * secondaryForces[fB + t];
          rhs[fP + u] -= s;
        }
      });
    });
  }
}

void subtract_tight_forces_from_free_rhs(const QeldsConstraints* rows, double* rhsFree, const double* forces,
                                         const int* freePosition, const int* tightPosition) {
  QEL_REFUSE_IF(!rows || !rhsFree || !forces || !freePosition || !tightPosition, ,
                "The row store, the right-hand side, the forces or a position array is null.\n");
  BlockProduct product;
  for (int c = 0; c < rows->constraintCount; ++c) {
    const int firstBlock = rows->constraintFirstBlock[c];
    for (int B1 = firstBlock; B1 < firstBlock + rows->constraintBlockCount[c]; ++B1) {
      const int i0 = firstRowWithPosition(rows, B1, freePosition);
      if (i0 < 0) continue;
      const int f1 = rows->blockFirstRow[B1] + i0, n1 = rows->blockRows[B1] - i0;
      forEachBlockOnSlot(rows, rows->blockBodyIndex[B1], [&](int B2) {
        const int j0 = firstRowWithPosition(rows, B2, tightPosition);
        if (j0 < 0) return;
        const int f2 = rows->blockFirstRow[B2] + j0, n2 = rows->blockRows[B2] - j0;
        if (!product.compute(rows->blockG[B1] + 6 * i0, n1, rows->blockJ[B2] + 6 * j0, n2)) return;
        for (int i = 0; i < n1; ++i) {
          const int phi = freePosition[f1 + i];
          if (phi == -1) continue;
          for (int j = 0; j < n2; ++j)
            if (tightPosition[f2 + j] != -1) rhsFree[phi] -= product(i, j) * forces[f2 + j];
        }
      });
    }
  }
}

void add_tight_forces_to_interface_rhs(const QeldsConstraints* secondary, const QeldsConstraints* primary,
                                       double* deltab, const double* primaryForces,
                                       const std::vector<int>& secondaryBodySlots,
                                       const std::vector<int>& primaryBodySlots, const int* tightPosition) {
  QEL_REFUSE_IF(!secondary || !primary || !deltab || !primaryForces || !tightPosition, ,
                "A row store, deltab, the forces or the tight positions are null.\n");
  QEL_REFUSE_IF(secondaryBodySlots.size() != primaryBodySlots.size(), , "The slot lists differ in length (%zu and %zu).\n",
                secondaryBodySlots.size(), primaryBodySlots.size());
  BlockProduct product;
  for (size_t j = 0; j < primaryBodySlots.size(); ++j) {
    forEachBlockOnSlot(secondary, secondaryBodySlots[j], [&](int B) {
      const int fB = secondary->blockFirstRow[B], nB = secondary->blockRows[B];
      forEachBlockOnSlot(primary, primaryBodySlots[j], [&](int P) {
        const int u0 = firstRowWithPosition(primary, P, tightPosition);
        if (u0 < 0) return;
        const int fP = primary->blockFirstRow[P] + u0, nP = primary->blockRows[P] - u0;
        if (!product.compute(secondary->blockG[B], nB, primary->blockJ[P] + 6 * u0, nP)) return;
        for (int t = 0; t < nB; ++t)
          for (int u = 0; u < nP; ++u)
            if (tightPosition[fP + u] != -1) deltab[fB + t] += product(t, u) * primaryForces[fP + u];
      });
    });
  }
}

// ---------------------------------------------------------------------------------------------

SchurComplementCouplingStd::SchurComplementCouplingStd(QelMemoryAPIStruct* memApi)
    : SchurComplementCoupling(memApi, 1) {}

SecondarySetupWorkUnit* SchurComplementCouplingStd::_createSecondarySetupWorkUnit() const {
  return new SecondarySetupWorkUnitStd();
}
PrimarySetupWorkUnit* SchurComplementCouplingStd::_createPrimarySetupWorkUnit() const {
  return new PrimarySetupWorkUnitStd();
}
SecondarySolverWorkUnit* SchurComplementCouplingStd::_createSecondarySolverWorkUnit() const {
  return new SecondarySolverWorkUnitStd();
}
PrimarySolverWorkUnit* SchurComplementCouplingStd::_createPrimarySolverWorkUnit() const {
  return new PrimarySolverWorkUnitStd();
}
PrepareCouplingWorkUnit* SchurComplementCouplingStd::_createPrepareCouplingWorkUnit() const {
  return new PrepareCouplingWorkUnitStd();
}
PartitionData* SchurComplementCouplingStd::_createPrimaryPartitionData() const { return new PartitionDataStd(); }
PartitionData* SchurComplementCouplingStd::_createSecondaryPartitionData() const { return new PartitionDataStd(); }
