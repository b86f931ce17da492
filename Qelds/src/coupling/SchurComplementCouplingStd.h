#pragma once
// Coupling type 1: the Schur-complement frame on the row store's own band matrices. For a
// primary partition p coupled to its secondary s, with F and T the free and tight rows of p,
//   K = A_Fs = J_F M⁻¹ J_sᵀ,   S = Kᵀ A_FF⁻¹ K,
//   deltab = Kᵀ A_FF⁻¹ (b_F − A_FT λ_T) + A_sT λ_T,
// the secondary solves (A_ss − Σ S) λ_s = b_s − Σ deltab and each primary re-solves its own
// LCP with A_ps λ_s moved to its right-hand side. K and X = A_FF⁻¹ K are dense over the free rows
// and the interface columns only (the rows of s whose blocks act on a body that p and s share);
// every product with the Jacobian is formed block by block from the row stores.
#include <cstddef>
#include <utility>
#include <vector>

#include "SchurComplementCoupling.h"
#include "bvbCholRRT.h"

// The secondary's reduced matrix A_ss − Σ S as the LCP functions see it: every operation is the
// band matrix's, but it is not the build of the row store's blocks, so no solve may rebuild a
// part of it from the rows (solve_lcp_system rebuilds a bvbCholRRT without its rows fixed at
// zero). The column cache is the band matrix's own.
class QeldsReducedLCPMatrix final : public LCPMatrix {
 public:
  // Seen through from now on; the fields follow it after every call that may change them.
  void view(bvbCholRRT* matrix);

  bool allocate(int n) override;
  void destroy() override;
  void reset_sparse_maps() override;
  void setElement(int i, int j, double v) override;
  double getElement(int i, int j) override;
  double getElementFactor(int i, int j) override;
  double& getElementRef(int i, int j) override;
  bool calcJinvMJT(void* rows) override;
  void calcStatistics(void* rows) override;
  bool factorize() override;
  bool multiply(const double* x, double* y) override;
  bool solve(double* x) override;
  bool solveUnit(double* x, int k) override;
  bool solveFromStartingRow(double* x, int k) override;
  void factor_dense(double* a, int m) override;
  void solve_dense(double* a, double* b, int m) override;
  double getDiagInv(int i) override;
  const char* get_name() override;

 private:
  void follow();
  bvbCholRRT* mMatrix = nullptr;
};

// The coupling state of one partition on band matrices; the arrays come from the partition's
// memory pool for one step.
class PartitionDataStd : public PartitionData {
 public:
  struct Triplet {
    int row;  // rows of the secondary row store
    int column;
    double value;
  };

  // Secondary: matrix takes the pool. Coupled primary: freeMatrix takes the pool, and K, X
  // (ld_p × n_s doubles each, ld_p = n_p rounded up to 4), deltab and rhsFree come from it.
  // A primary whose arrays cannot be had is uncoupled (logged). A secondary whose matrices
  // cannot be had couples nothing this step, and a primary whose free-row factor cannot be had
  // is uncoupled from then on (both logged).
  void init();
  // Releases the per-step storage, then the base's reset.
  void reset() override;

  bvbCholRRT matrix;      // secondary: A_ss, built at setup, copied into the linear solver each iteration
  bvbCholRRT freeMatrix;  // primary: the factor of A_FF
  double* K = nullptr;    // ld × interface columns, column-major: column c holds K for interface row c
  std::vector<int> firstFreeRow;  // per interface column: smallest free position with a non-zero, or -1
  size_t kBytes = 0;              // bytes of K (and X) in use: ld × 8 × n_s
  int kPadding = 0;               // ld − freeCount
  double* X = nullptr;            // A_FF⁻¹ K
  std::vector<std::pair<int, int>> interfaceRowBlocks;  // (first row, rows) of s's interface blocks
  std::vector<Triplet> schurTriplets;                   // the non-zero entries of S, both triangles
  double* rhsFree = nullptr;  // b_F − A_FT λ_T, then A_FF⁻¹ of it
  double* deltab = nullptr;   // one entry per row of s
  QeldsReducedLCPMatrix reducedMatrix;  // secondary: the solve's view of its linear solver
  // Primary: this step's setup built and factorised A in the linear solver (its constraint solver
  // is the standard one). Other solvers leave there whatever a step before left, so with every
  // row free only then is that factor A_FF.
  bool ownFactor = false;
};

class SecondarySetupWorkUnitStd : public SecondarySetupWorkUnit {
 public:
  void _initPartitionDataImpl() override;
};

class PrimarySetupWorkUnitStd : public PrimarySetupWorkUnit {
 public:
  void _initPartitionDataImpl() override;
  void _computeInterfaceMappingImpl(const std::function<int(int)>& primaryMap,
                                    const std::function<int(int)>& secondaryMap) override;
};

class SecondarySolverWorkUnitStd : public SecondarySolverWorkUnit {
 public:
  void _solveLCPImpl() override;
  void _defineLCP();
  void _solveLCP();
};

class PrimarySolverWorkUnitStd : public PrimarySolverWorkUnit {
 public:
  void _solveLCPImpl() override;
  void _defineLCP();
  void _solveLCP();
};

class PrepareCouplingWorkUnitStd : public PrepareCouplingWorkUnit {
 public:
  void _prepareNextCouplingIterationImpl() override;
};

class SchurComplementCouplingStd : public SchurComplementCoupling {
 public:
  explicit SchurComplementCouplingStd(QelMemoryAPIStruct* memApi);

  SecondarySetupWorkUnit* _createSecondarySetupWorkUnit() const override;
  PrimarySetupWorkUnit* _createPrimarySetupWorkUnit() const override;
  SecondarySolverWorkUnit* _createSecondarySolverWorkUnit() const override;
  PrimarySolverWorkUnit* _createPrimarySolverWorkUnit() const override;
  PrepareCouplingWorkUnit* _createPrepareCouplingWorkUnit() const override;
  PartitionData* _createPrimaryPartitionData() const override;
  PartitionData* _createSecondaryPartitionData() const override;
};

// rhs −= A_ps λ_s over the interface pairs (primaryBodySlots[j], secondaryBodySlots[j]):
//   rhs[row u of P] −= Σ_t (G_P[u] · J_B[t]) λ_s[row t of B]
// for every block P of the primary and B of the secondary on the pair's body.
void subtract_coupling_forces_from_rhs(const QeldsConstraints* secondary, const QeldsConstraints* primary,
                                       double* rhs, const double* secondaryForces,
                                       const std::vector<int>& secondaryBodySlots,
                                       const std::vector<int>& primaryBodySlots);
// rhsFree −= A_FT λ_T within one row store: for blocks B₁, B₂ on the same body,
//   rhsFree[freePosition[i]] −= (G_B₁[i] · J_B₂[j]) λ[j]   (i free, j tight).
void subtract_tight_forces_from_free_rhs(const QeldsConstraints* rows, double* rhsFree, const double* forces,
                                         const int* freePosition, const int* tightPosition);
// deltab += A_sT λ_T over the interface pairs: deltab[row t of B] += (G_B[t] · J_P[u]) λ_p[u]
// for every tight row u of every primary block P on the pair's body.
void add_tight_forces_to_interface_rhs(const QeldsConstraints* secondary, const QeldsConstraints* primary,
                                       double* deltab, const double* primaryForces,
                                       const std::vector<int>& secondaryBodySlots,
                                       const std::vector<int>& primaryBodySlots, const int* tightPosition);
