#include "SchurComplementCouplingEigen.h"

#include <ZyFoundation/ZyLog.h>
#include <ZyFoundation/ZyTimer.h>

#include <climits>
#include <vector>

#include "QelCheck.h"
#include "QeldsBody.h"
#include "QeldsConstraints.h"
#include "QeldsSolverInternal.h"
#include "StepperData.h"

namespace {

typedef Eigen::Triplet<double, int> Entry;
typedef Eigen::Map<Eigen::VectorXd> VectorView;
typedef Eigen::Map<const Eigen::VectorXd> ConstVectorView;

PartitionDataEigen* eigenData(PartitionData* data) { return static_cast<PartitionDataEigen*>(data); }

QeldsConstraints* rowsOf(const PartitionData* data) {
  return data && data->stepperData ? data->stepperData->constraints() : nullptr;
}

// Per-thread triplet list, reused from build to build.
std::vector<Entry>& entries() {
  thread_local std::vector<Entry> list;
  list.clear();
  return list;
}

// a = J M⁻¹ Jᵀ + diag(epsilon): the partition's LCP matrix, as the band builders make it.
void buildLcpMatrix(const QeldsConstraints* rows, PartitionDataEigen& d) {
  d.a = Eigen::MatrixXd(d.jMinv * d.j.transpose());
  for (int i = 0; i < rows->rowCount; ++i) d.a(i, i) += rows->epsilon[i];
}

void factorFree(PartitionDataEigen& d, const Eigen::MatrixXd& matrix) {
  build_subproblem_matrix(matrix, d.freeCount, d.freeVariables.data(), d.freeMatrix);
  d.freeFactor.compute(d.freeMatrix);
}

void setsFromStates(PartitionDataEigen& d, const QeldsConstraints* rows) {
  d.freeCount = get_free_variables(rows->rowCount, rows->indexState, d.freeVariables.data());
  d.tightCount = get_tight_variables(rows->rowCount, rows->indexState, d.tightVariables.data());
}

// One direct solve of the partition on matrix (a, or the secondary's reduced copy), from the
// sets and factor that d holds. Multipliers that are not finite become 0.
void directSolve(PartitionDataEigen& d, const Eigen::MatrixXd& matrix) {
  StepperData* sd = d.stepperData;
  QeldsConstraints* rows = sd->constraints();
  const int n = rows->rowCount;
  if (d.w.size() != n) d.w.setZero(n);

  Zy::ZyTimer timer;
  timer.start();
  lcp_direct_Eigen(d, matrix, rows->rhs, rows->lambda, d.w.data(), rows->lower, rows->upper, rows->indexState,
                   sd->parameters.lcp.tolerance, sd->parameters.lcp.maxIterations, INT_MAX);
  rows->solveTime += timer.getTime();
  QeldsClearNonFinite(n, rows->lambda);
}

// The friction boxes re-scaled from the new normal forces; the sets and the factor follow the
// rows that changed state. False when the partition has no scaled-box row.
bool rescaleFriction(PartitionDataEigen& d, const Eigen::MatrixXd& matrix) {
  QeldsConstraints* rows = d.stepperData->constraints();
  if (rows->scaledBoxCount == 0 && rows->scaledBoxFastCount == 0) return false;
  if (update_contact_friction_boxes(rows) > 0) {
    setsFromStates(d, rows);
    if (d.freeCount > 0) factorFree(d, matrix);
  }
  return true;
}

// A coupled partition's solve: the friction boxes are re-scaled between coupling iterations as
// the standard variant does, never after the solve of the last iteration the budget allows.
void solveCoupled(PartitionDataEigen& d, const Eigen::MatrixXd& matrix) {
  directSolve(d, matrix);
  const StepperData* sd = d.stepperData;
  const int k = sd->couplingIterations;
  if (k + 1 < sd->couplingBudget && k < QeldsScaledBoxPasses(sd)) rescaleFriction(d, matrix);
}

// An uncoupled primary is solved in one iteration, so its friction passes run inside its solve,
// as the standard solve runs them (when its parameters ask for scaled boxes): up to the passes of
// {new boxes, solve} after the first solve, ending once a solve moves λ by no more than the
// scaled-box tolerance (relative, Euclidean).
void solveUncoupled(PartitionDataEigen& d) {
  directSolve(d, d.a);
  StepperData* sd = d.stepperData;
  QeldsConstraints* rows = sd->constraints();
  const int passes = QeldsScaledBoxPasses(sd);
  if (!sd->parameters.scaledBox || passes < 1) return;
  const VectorView lambda(rows->lambda, rows->rowCount);
  thread_local Eigen::VectorXd previous;
  const double tolerance = sd->parameters.lcp.scaledBoxTolerance;
  double change = 1.0 + tolerance;
  int k = 0;
  for (; k < passes && change > tolerance; ++k) {
    previous = lambda;
    if (!rescaleFriction(d, d.a)) break;
    directSolve(d, d.a);
    change = (lambda - previous).norm() / (previous.norm() + 1e-14);
  }
  if (k == 0) return;
  rows->scaledBoxIterations = k;
  rows->scaledBoxError = change;
}

// The J and J M⁻¹ rows of the secondary's blocks on the interface bodies, in the primary's slot
// columns; false when the secondary touches none of this primary's bodies.
bool buildInterface(PartitionDataEigen& d, const PartitionData& secondary, const std::function<int(int)>& primaryMap,
                    const std::function<int(int)>& secondaryMap) {
  const QeldsConstraints* primaryRows = d.stepperData->constraints();
  const StepperData* sd = secondary.stepperData;
  const QeldsConstraints* rows = sd->constraints();
  const int columns = 6 * primaryRows->bodyCount;
  d.interfaceJ.resize(rows->rowCount, columns);
  d.interfaceJMinv.resize(rows->rowCount, columns);
  if (primaryRows->bodyCount < 1) return true;

  std::vector<Entry>& jEntries = entries();
  thread_local std::vector<Entry> gEntries;
  gEntries.clear();
  for (int k = 0; k < sd->bodyCount; ++k) {
    const int s = secondaryMap(k);
    const _QeldsBody* body = sd->bodies[k];
    if (s < 0 || s >= rows->bodyCount || !QeldsBodyInPrimary(body, d.partitionIndex)) continue;
    if (primaryRows->constraintCount < 1) continue;
    const int p = primaryMap(body->primaryIndex);
    if (p < 0 || p >= primaryRows->bodyCount) continue;
    for (int b = rows->bodyFirstBlock[s]; b >= 0 && b < rows->blockCount; b = rows->blockNext[b])
      for (int r = 0; r < rows->blockRows[b]; ++r)
        for (int c = 0; c < 6; ++c) {
          const int row = rows->blockFirstRow[b] + r;
          jEntries.emplace_back(row, 6 * p + c, rows->blockJ[b][6 * r + c]);
          gEntries.emplace_back(row, 6 * p + c, rows->blockG[b][6 * r + c]);
        }
  }
  if (jEntries.empty()) return false;
  d.interfaceJ.setFromTriplets(jEntries.begin(), jEntries.end());
  d.interfaceJMinv.setFromTriplets(gEntries.begin(), gEntries.end());
  d.interfaceJ.makeCompressed();
  d.interfaceJMinv.makeCompressed();
  return true;
}

}  // namespace

void PartitionDataEigen::reset() {
  jMinv.setZero();
  j.setZero();
  freeJMinv.setZero();
  schur.setZero();
  a.setZero();
  reducedA.setZero();
  tightForces.setZero();
  rhsFree.setZero();
  w.setZero();
  subproblemRhs.setZero();
  tightWrench.setZero();
  deltab.setZero();
  schurDropped = false;
  PartitionData::reset();
}

// j(r, 6·slot + c) = J, jMinv(r, 6·slot + c) = G = J M⁻¹ of every block row r on body slot slot.
void build_jacobian_matrices(const QeldsConstraints* rows, QeldsSparseRowMatrix& j, QeldsSparseRowMatrix& jMinv) {
  QEL_REFUSE_NULL(rows, , "Row store");
  const int columns = 6 * rows->bodyCount;
  j.resize(rows->rowCount, columns);
  jMinv.resize(rows->rowCount, columns);
  std::vector<Entry>& jEntries = entries();
  thread_local std::vector<Entry> gEntries;
  gEntries.clear();
  jEntries.reserve(6 * static_cast<size_t>(rows->blockRowCount));
  gEntries.reserve(6 * static_cast<size_t>(rows->blockRowCount));
  for (int b = 0; b < rows->blockCount; ++b) {
    const int slot = rows->blockBodyIndex[b];
    for (int r = 0; r < rows->blockRows[b]; ++r)
      for (int c = 0; c < 6; ++c) {
        jEntries.emplace_back(rows->blockFirstRow[b] + r, 6 * slot + c, rows->blockJ[b][6 * r + c]);
        gEntries.emplace_back(rows->blockFirstRow[b] + r, 6 * slot + c, rows->blockG[b][6 * r + c]);
      }
  }
  j.setFromTriplets(jEntries.begin(), jEntries.end());
  jMinv.setFromTriplets(gEntries.begin(), gEntries.end());
  j.makeCompressed();
  jMinv.makeCompressed();
}

void SecondarySetupWorkUnitEigen::_initPartitionDataImpl() {
  PartitionDataEigen& d = *eigenData(partitionData);
  const QeldsConstraints* rows = stepperData->constraints();
  const int n = rows->rowCount;
  if (n < 1) {
    d.freeVariables.resize(0);
    d.tightVariables.resize(0);
    d.freeCount = d.tightCount = 0;
    d.freeMatrix.resize(0, 0);
    d.rhsFree.resize(0);
    return;
  }
  d.freeVariables.setZero(n);
  d.tightVariables.setZero(n);
  setsFromStates(d, rows);
  build_jacobian_matrices(rows, d.j, d.jMinv);
  d.w.setZero(n);
  buildLcpMatrix(rows, d);
  if (d.freeCount >= 1) factorFree(d, d.a);
}

void PrimarySetupWorkUnitEigen::_initPartitionDataImpl() {
  PartitionDataEigen& d = *eigenData(partitionData);
  const QeldsConstraints* rows = stepperData->constraints();
  if (rows->rowCount < 1) return;
  build_jacobian_matrices(rows, d.j, d.jMinv);
  d.w.setZero(rows->rowCount);
  buildLcpMatrix(rows, d);
  if (d.freeCount >= 1) factorFree(d, d.a);
}

void PrimarySetupWorkUnitEigen::_computeInterfaceMappingImpl(const std::function<int(int)>& primaryMap,
                                                             const std::function<int(int)>& secondaryMap) {
  PartitionDataEigen& d = *eigenData(partitionData);
  if (!d.coupledSecondary || !d.coupledSecondary->stepperData) return;
  if (!buildInterface(d, *d.coupledSecondary, primaryMap, secondaryMap)) d.coupledSecondary = nullptr;
}

// With F the free rows of primary p, T its tight rows and s the secondary rows:
//   K = A_Fs = (J M⁻¹)_F J_sᵀ,  schur = Kᵀ A_FF⁻¹ K,
//   deltab = A_sT λ_T + Kᵀ A_FF⁻¹ (b_F − A_FT λ_T),
// A_sT λ_T = J_s M⁻¹ (Jᵀ λ_T) and A_FT λ_T = (J M⁻¹)_F (Jᵀ λ_T) through the tight wrench.
void PrepareCouplingWorkUnitEigen::_prepareNextCouplingIterationImpl() {
  PartitionDataEigen& d = *eigenData(partitionData);
  const QeldsConstraints* rows = d.stepperData->constraints();
  const int n = rows->rowCount, columns = 6 * rows->bodyCount;
  if (d.freeCount > 0) factorFree(d, d.a);
  const bool factored = d.freeCount < 1 || QeldsFreeFactorUsable(d.freeFactor);

  d.tightForces.setZero(n);
  for (int k = 0; k < d.tightCount; ++k) d.tightForces[d.tightVariables[k]] = rows->lambda[d.tightVariables[k]];
  d.rhsFree.resize(d.freeCount);
  for (int i = 0; i < d.freeCount; ++i) d.rhsFree[i] = rows->baseRhs[d.freeVariables[i]];

  if (d.changed) {
    d.freeJMinv.resize(d.freeCount, columns);
    std::vector<Entry>& list = entries();
    for (int b = 0; b < rows->blockCount; ++b) {
      const int slot = rows->blockBodyIndex[b];
      for (int r = 0; r < rows->blockRows[b]; ++r) {
        const int position = d.freePosition[rows->blockFirstRow[b] + r];
        if (position < 0) continue;
        for (int c = 0; c < 6; ++c) list.emplace_back(position, 6 * slot + c, rows->blockG[b][6 * r + c]);
      }
    }
    d.freeJMinv.setFromTriplets(list.begin(), list.end());
    d.freeJMinv.makeCompressed();
  }
  if (d.tightCount >= 1)
    d.tightWrench = d.j.transpose() * d.tightForces;
  else
    d.tightWrench.setZero(columns);
  if (d.changed) {
    d.kTransposed = d.interfaceJ * d.freeJMinv.transpose();
    d.k = d.kTransposed.transpose();
  }
  d.deltab = d.interfaceJMinv * d.tightWrench;
  if (!factored) {
    // A failed factor solves nothing (Eigen leaves the output unwritten): the free rows' share
    // is unknown this iteration, so the secondary gets no Schur term and only A_sT λ_T, the
    // tight rows' forces that are known, as if the free rows carried nothing.
    Zy::LogDebug("PrepareCouplingWorkUnitEigen::%s: the factorisation of %d free rows failed; partition %d hands its "
                 "secondary only the term of its tight rows.\n",
                 __func__, d.freeCount, d.partitionIndex);
    d.schur.resize(d.interfaceJ.rows(), d.interfaceJ.rows());
    d.schurDropped = true;
    return;
  }
  if (d.freeCount >= 1) {
    if (d.changed || d.schurDropped) d.schur = d.kTransposed * QeldsSparseColMatrix(d.freeFactor.solve(d.k));
    d.schurDropped = false;
    const Eigen::VectorXd y = d.freeFactor.solve(d.rhsFree - d.freeJMinv * d.tightWrench);
    d.deltab += d.kTransposed * y;
  }
}

void SecondarySolverWorkUnitEigen::_solveLCPImpl() {
  _defineLCP();
  _solveLCP();
}

// (A_ss − Σ schur_q) λ_s = b_s − Σ deltab_q over the coupled primaries q.
void SecondarySolverWorkUnitEigen::_defineLCP() {
  PartitionDataEigen& d = *eigenData(partitionData);
  QeldsConstraints* rows = d.stepperData->constraints();
  VectorView b(rows->rhs, rows->rowCount);
  d.reducedA = d.a;
  for (PartitionData* linked : d.linkedPrimaries) {
    const PartitionDataEigen& q = *eigenData(linked);
    const QeldsConstraints* qRows = rowsOf(&q);
    if (!q.coupledSecondary || !qRows || qRows->constraintCount < 1) continue;
    if (q.freeCount >= 1) {
      for (int c = 0; c < q.schur.outerSize(); ++c)
        for (QeldsSparseColMatrix::InnerIterator it(q.schur, c); it; ++it) d.reducedA(it.row(), it.col()) -= it.value();
    } else if (q.tightCount < 1) {
      continue;
    }
    if (q.deltab.size() == b.size()) b -= q.deltab;
  }
}

void SecondarySolverWorkUnitEigen::_solveLCP() {
  PartitionDataEigen& d = *eigenData(partitionData);
  if (d.freeCount > 0) factorFree(d, d.reducedA);
  solveCoupled(d, d.reducedA);
}

void PrimarySolverWorkUnitEigen::_solveLCPImpl() {
  _defineLCP();
  _solveLCP();
}

// b_p −= A_ps λ_s = (J M⁻¹)_p (J_sᵀ λ_s) over the interface bodies.
void PrimarySolverWorkUnitEigen::_defineLCP() {
  PartitionDataEigen& d = *eigenData(partitionData);
  if (!d.coupledSecondary) return;
  QeldsConstraints* rows = d.stepperData->constraints();
  const QeldsConstraints* secondaryRows = rowsOf(d.coupledSecondary);
  if (!secondaryRows || d.interfaceJ.rows() != secondaryRows->rowCount || d.interfaceJ.cols() != d.jMinv.cols())
    return;
  VectorView b(rows->rhs, rows->rowCount);
  const ConstVectorView lambda(secondaryRows->lambda, secondaryRows->rowCount);
  const Eigen::VectorXd wrench = d.interfaceJ.transpose() * lambda;
  b -= d.jMinv * wrench;
}

// An uncoupled primary starts from the sets of its warm-start states (its setup computed none).
void PrimarySolverWorkUnitEigen::_solveLCP() {
  PartitionDataEigen& d = *eigenData(partitionData);
  const QeldsConstraints* rows = d.stepperData->constraints();
  const int n = rows->rowCount;
  if (d.coupledSecondary) {
    solveCoupled(d, d.a);
    return;
  }
  d.freeVariables.setZero(n);
  d.tightVariables.setZero(n);
  d.freePosition.resize(n);
  d.tightPosition.resize(n);
  setsFromStates(d, rows);
  if (d.freeCount > 0) factorFree(d, d.a);
  solveUncoupled(d);
}

SchurComplementCouplingEigen::SchurComplementCouplingEigen(QelMemoryAPIStruct* memApi)
    : SchurComplementCoupling(memApi, 2) {}

SecondarySetupWorkUnit* SchurComplementCouplingEigen::_createSecondarySetupWorkUnit() const {
  return new SecondarySetupWorkUnitEigen();
}
PrimarySetupWorkUnit* SchurComplementCouplingEigen::_createPrimarySetupWorkUnit() const {
  return new PrimarySetupWorkUnitEigen();
}
SecondarySolverWorkUnit* SchurComplementCouplingEigen::_createSecondarySolverWorkUnit() const {
  return new SecondarySolverWorkUnitEigen();
}
PrimarySolverWorkUnit* SchurComplementCouplingEigen::_createPrimarySolverWorkUnit() const {
  return new PrimarySolverWorkUnitEigen();
}
PrepareCouplingWorkUnit* SchurComplementCouplingEigen::_createPrepareCouplingWorkUnit() const {
  return new PrepareCouplingWorkUnitEigen();
}
PartitionData* SchurComplementCouplingEigen::_createPrimaryPartitionData() const { return new PartitionDataEigen(); }
PartitionData* SchurComplementCouplingEigen::_createSecondaryPartitionData() const { return new PartitionDataEigen(); }

namespace {

double errorOf(const PartitionDataEigen& d, const QeldsConstraints* rows, const Eigen::VectorXd& t) {
  const int n = rows->rowCount;
  const Eigen::VectorXd w = t - ConstVectorView(rows->baseRhs, n);
  return lcp_solution_error(n, d.a, rows->lambda, w.data(), rows->lower, rows->upper);
}

}  // namespace

// The error of every partition's multipliers in the coupled system: a secondary's w includes
// A_sq λ_q of its primaries, a primary's A_qs λ_s.
void computeLcpErrorsForAllPartitionsEigen(PartitionData* const* primaries, int primaryCount,
                                           PartitionData* const* secondaries, int secondaryCount) {
  QEL_REFUSE_IF(primaryCount < 0 || secondaryCount < 0, , "The counts %d and %d must be 0 or more.\n", primaryCount,
                secondaryCount);
  QEL_REFUSE_IF((primaryCount > 0 && !primaries) || (secondaryCount > 0 && !secondaries), ,
                "A partition list is null.\n");
  for (int i = 0; i < secondaryCount; ++i) {
    const PartitionDataEigen* s = eigenData(secondaries[i]);
    QeldsConstraints* sRows = rowsOf(s);
    if (!sRows) continue;
    const int ns = sRows->rowCount;
    if (ns < 1) {
      sRows->lastLcpError = 0.0;
      continue;
    }
    const ConstVectorView lambdaS(sRows->lambda, ns);
    Eigen::VectorXd ts = s->a * lambdaS;
    for (PartitionData* linked : s->linkedPrimaries) {
      const PartitionDataEigen* q = eigenData(linked);
      QeldsConstraints* qRows = rowsOf(q);
      if (!qRows) continue;
      const int nq = qRows->rowCount;
      if (nq < 1) {
        qRows->lastLcpError = 0.0;
        continue;
      }
      const ConstVectorView lambdaQ(qRows->lambda, nq);
      Eigen::VectorXd tq = q->a * lambdaQ;
      if (q->interfaceJ.rows() == ns && q->interfaceJ.cols() == q->jMinv.cols()) {
        tq += q->jMinv * (q->interfaceJ.transpose() * lambdaS);
        ts += q->interfaceJ * (q->jMinv.transpose() * lambdaQ);
      }
      qRows->lastLcpError = errorOf(*q, qRows, tq);
    }
    sRows->lastLcpError = errorOf(*s, sRows, ts);
  }
  for (int i = 0; i < primaryCount; ++i) {
    const PartitionDataEigen* q = eigenData(primaries[i]);
    QeldsConstraints* qRows = rowsOf(q);
    if (!qRows || q->coupledSecondary) continue;
    const int nq = qRows->rowCount;
    qRows->lastLcpError = nq < 1 ? 0.0 : errorOf(*q, qRows, q->a * ConstVectorView(qRows->lambda, nq));
  }
}
