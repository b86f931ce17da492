#pragma once
// Coupling type 2: the Schur-complement frame with every partition matrix an Eigen object and
// every partition's LCP solved by the block-pivoting direct solver below (one sparse LDLᵀ factor
// of the free sub-matrix, tight rows at their bounds) instead of by its constraint solver.
#include <Eigen/Core>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include "SchurComplementCoupling.h"

typedef Eigen::SparseMatrix<double, Eigen::RowMajor, int> QeldsSparseRowMatrix;
typedef Eigen::SparseMatrix<double, Eigen::ColMajor, int> QeldsSparseColMatrix;
typedef Eigen::SimplicialLDLT<QeldsSparseColMatrix, Eigen::Lower, Eigen::NaturalOrdering<int>> QeldsFreeFactor;

// The coupling state of one partition on Eigen matrices. n rows, S bodies in the row store
// (6 columns each), n_s rows of the coupled secondary, S_p bodies of the primary.
class PartitionDataEigen : public PartitionData {
 public:
  // jMinv, j, freeJMinv and schur to zero (sizes kept), every dense member zeroed, then the base.
  void reset() override;

  QeldsSparseRowMatrix jMinv;  // n × 6S, J M⁻¹
  QeldsSparseRowMatrix j;      // n × 6S, J
  Eigen::MatrixXd a;           // J M⁻¹ Jᵀ + epsilon on the diagonal
  Eigen::MatrixXd reducedA;    // secondary: a minus this iteration's Schur terms
  Eigen::VectorXd tightForces;    // λ at the tight rows, 0 elsewhere
  Eigen::VectorXd rhsFree;        // base right-hand side at the free rows
  Eigen::VectorXd w;              // a x − b of the last direct solve
  Eigen::VectorXd subproblemRhs;  // b_F − A_FT x_T of the last direct solve
  Eigen::VectorXd tightWrench;    // jᵀ tightForces
  QeldsFreeFactor freeFactor;     // LDLᵀ of freeMatrix
  QeldsSparseColMatrix freeMatrix;    // free sub-matrix of a (or reducedA)
  QeldsSparseRowMatrix kTransposed;   // n_s × freeCount, J_s M⁻¹ J_Fᵀ
  QeldsSparseColMatrix k;             // freeCount × n_s
  QeldsSparseColMatrix schur;         // n_s × n_s, Kᵀ A_FF⁻¹ K
  Eigen::VectorXd deltab;             // n_s
  QeldsSparseRowMatrix freeJMinv;       // freeCount × 6S
  QeldsSparseRowMatrix interfaceJ;      // n_s × 6S_p
  QeldsSparseRowMatrix interfaceJMinv;  // n_s × 6S_p
  // The last prepare step had no factor and handed a zero schur: the next one rebuilds it even
  // when the sets did not change.
  bool schurDropped = false;
};

class SecondarySetupWorkUnitEigen : public SecondarySetupWorkUnit {
 public:
  void _initPartitionDataImpl() override;
};

class PrimarySetupWorkUnitEigen : public PrimarySetupWorkUnit {
 public:
  void _initPartitionDataImpl() override;
  void _computeInterfaceMappingImpl(const std::function<int(int)>& primaryMap,
                                    const std::function<int(int)>& secondaryMap) override;
};

class SecondarySolverWorkUnitEigen : public SecondarySolverWorkUnit {
 public:
  void _solveLCPImpl() override;
  void _defineLCP();
  void _solveLCP();
};

class PrimarySolverWorkUnitEigen : public PrimarySolverWorkUnit {
 public:
  void _solveLCPImpl() override;
  void _defineLCP();
  void _solveLCP();
};

class PrepareCouplingWorkUnitEigen : public PrepareCouplingWorkUnit {
 public:
  void _prepareNextCouplingIterationImpl() override;
};

class SchurComplementCouplingEigen : public SchurComplementCoupling {
 public:
  explicit SchurComplementCouplingEigen(QelMemoryAPIStruct* memApi);

  SecondarySetupWorkUnit* _createSecondarySetupWorkUnit() const override;
  PrimarySetupWorkUnit* _createPrimarySetupWorkUnit() const override;
  SecondarySolverWorkUnit* _createSecondarySolverWorkUnit() const override;
  PrimarySolverWorkUnit* _createPrimarySolverWorkUnit() const override;
  PrepareCouplingWorkUnit* _createPrepareCouplingWorkUnit() const override;
  PartitionData* _createPrimaryPartitionData() const override;
  PartitionData* _createSecondaryPartitionData() const override;
};

// j and jMinv become n × 6S with entry (r, 6·slot + c) of every block row: J and J M⁻¹.
void build_jacobian_matrices(const QeldsConstraints* rows, QeldsSparseRowMatrix& j, QeldsSparseRowMatrix& jMinv);
// out = a restricted to the rows and columns indices[0..m); the sparse form drops |entry| <= 1e-14
// (an entry that is not a number is kept).
void build_subproblem_matrix(const Eigen::MatrixXd& a, int m, const int* indices, QeldsSparseColMatrix& out);
void build_subproblem_matrix(const Eigen::MatrixXd& a, int m, const int* indices, Eigen::MatrixXd& out);
// out = (b − a x_T) at the free rows, x_T holding lo (state 2) or hi (state 4) at the tight rows.
void build_subproblem_vector(const Eigen::MatrixXd& a, int n, const double* b, const double* hi, const double* lo,
                             const int* states, int m, const int* freeIndices, int t, const int* tightIndices,
                             Eigen::VectorXd& out);
void build_subproblem_vector(const QeldsSparseColMatrix& a, int n, const double* b, const double* hi,
                             const double* lo, const int* states, int m, const int* freeIndices, int t,
                             const int* tightIndices, Eigen::VectorXd& out);
// Whether factor solves: factorised, with every pivot a number (Eigen reports only zero pivots;
// an entry that is not a number makes pivots that are not either).
bool QeldsFreeFactorUsable(const QeldsFreeFactor& factor);
// Root of the summed squared complementarity residuals of (x, w) in the box [lo, hi].
double lcp_solution_error(int n, const Eigen::MatrixXd& a, const double* x, const double* w, const double* lo,
                          const double* hi);
// Block-pivoting solve of the box LCP a x − b = w on the rows of a, starting from data's free and
// tight sets and factor. Returns the iterations to convergence; −maxIterations when the budget ran
// out or a factor of the free rows failed (the iterate of smallest error is put back, or, when no
// iterate had a finite error, the last one stays); 0 for maxIterations < 1 (nothing changed).
// A list of visited index sets that fills (1024) is reported once and records no more.
int lcp_direct_Eigen(PartitionDataEigen& data, const Eigen::MatrixXd& a, const double* b, double* x, double* w,
                     const double* lo, const double* hi, int* states, double tolerance, int maxIterations,
                     int maxFlips);
// Every partition's LCP error into its row store's last LCP error (diagnostics). Meaningful only
// within a step: after work() every PartitionData is reset and holds no matrices to measure with.
void computeLcpErrorsForAllPartitionsEigen(PartitionData* const* primaries, int primaryCount,
                                           PartitionData* const* secondaries, int secondaryCount);
