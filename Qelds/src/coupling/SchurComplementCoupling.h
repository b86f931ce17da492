#pragma once
// The partition coupler of coupling types 1 and 2: primary partitions (disjoint bodies) are
// solved on their own; a secondary partition (constraints between bodies of primaries that
// share its slice key) is coupled to them through the Schur complement of their free rows.
// Each coupling iteration: every coupled primary eliminates its free rows F and hands its
// secondary S = Kᵀ A_FF⁻¹ K and deltab = Kᵀ A_FF⁻¹ (b_F − A_FT λ_T) + A_sT λ_T (K = A_Fs);
// the secondary solves (A_ss − Σ S) λ_s = b_s − Σ deltab; every primary re-solves with
// A_ps λ_s moved to its right-hand side. It ends when no partition changes its active set,
// when a group's combined active set repeats (a cycle), or when the budget is spent.
//
// This class holds the frame, the phase order, the linking, cycle detection and convergence;
// the matrix work lives in the variants (SchurComplementCouplingStd on the row store's own
// band matrices, SchurComplementCouplingEigen on Eigen matrices), which only implement the
// seven factories.
//
// Threads: only the calling thread enters the coupler. Each phase is one list of work units,
// run on the frame's pool or serially in list order; within a list every unit touches its own
// partition (reads of the other side's data are of values no unit of that list writes).
#include <Eigen/Core>
#include <ZyPlatform/ThreadPool.h>
#include <Zy/ZyHybridArray>

#include <functional>
#include <utility>
#include <vector>

#include "QeldsConstraintFrames.h"

class StepperData;
struct QeldsConstraints;
struct _QeldsBody;

// Row indices of the free or tight rows; 32-byte aligned dense storage.
typedef Eigen::Matrix<int, -1, 1, 0, -1, 1> QeldsIndexVector;

// The matrix profile of one partition: rows n, n² times the envelope fill and its zeros.
struct LCPMatrixStats {
  double envelopeSize = 0.0;
  double nbZeroInEnvelope = 0.0;
  int rows = 0;
  void extractStats(const QeldsConstraints* rows);
};

// The coupling state of one partition.
class PartitionData {
 public:
  PartitionData() = default;
  PartitionData(const PartitionData&) = delete;
  PartitionData& operator=(const PartitionData&) = delete;
  virtual ~PartitionData() = default;
  // Back to the state after construction; the five index vectors keep size and content.
  virtual void reset();
  // Cycle found, converged, no StepperData, or the coupling budget spent.
  bool finished() const;

  StepperData* stepperData = nullptr;
  PartitionData* coupledSecondary = nullptr;    // primary side; null when uncoupled
  std::vector<PartitionData*> linkedPrimaries;  // secondary side, in primary order
  int partitionIndex = -1;
  std::vector<int> primaryBodySlots;    // interface bodies' slots in the primary row store
  std::vector<int> secondaryBodySlots;  // the same bodies' slots in the secondary row store
  bool changed = true;
  bool converged = false;
  bool cycleDetected = false;
  int freeCount = 0;
  int tightCount = 0;
  QeldsIndexVector freeVariables;
  QeldsIndexVector tightVariables;
  QeldsIndexVector freePosition;  // per row: position in freeVariables, or -1
  QeldsIndexVector tightPosition;
  QeldsIndexVector previousStates;
};

// Null records and arrays are refused (debug message naming the function) and change nothing.
//
// Rows i < n in state 0 (free), or 2 and 4 (tight), ascending, into out; their number (0 for n < 1).
int get_free_variables(int n, const int* states, int* out);
int get_tight_variables(int n, const int* states, int* out);
// When data.changed: the free and tight sets and positions from the row store's index states.
void update_variable_sets(PartitionData& data);
// The shared friction-box pass of both variants: the scaled boxes of every contact rebuilt from
// its normal force (a pulling contact, negative force, gets a zero box), rows with a zero box
// deactivated (state 16, λ 0), widened ones reactivated, every λ clamped into its box.
// Returns the number of rows whose state it changed.
int update_contact_friction_boxes(QeldsConstraints* rows);
// The friction re-scaling passes a partition's parameters ask for: one fewer without a
// scaled-box row (the count of the standard solve's scaled-box loop).
int QeldsScaledBoxPasses(const StepperData* sd);
// Whether body b belongs to the primary partition of the given index, read as the interface
// mappings must: the primary setups write their bodies' partition index while other primary
// setups read it, and only the setup of that partition writes that index (a match is the
// reader's own write).
bool QeldsBodyInPrimary(const _QeldsBody* b, int primaryIndex);

class SecondarySetupWorkUnit : public ZyPlatform::ThreadPool::WorkUnit {
 public:
  void process() override;
  // The variant's matrices of the partition. One that cannot have them logs an error and sets
  // converged: the partition then couples nothing this step (no force; the primaries it would
  // link are solved on their own).
  virtual void _initPartitionDataImpl() = 0;
  void _initPartitionData();

  PartitionData* partitionData = nullptr;
  StepperData* stepperData = nullptr;
  int globalIndex = -1;
  std::vector<PartitionData*>* primaryPartitionData = nullptr;
  std::vector<StepperData*>* primaryStepperData = nullptr;
  int primaryCount = 0;
  LCPMatrixStats stats;
};

class PrimarySetupWorkUnit : public ZyPlatform::ThreadPool::WorkUnit {
 public:
  void process() override;
  virtual void _initPartitionDataImpl() = 0;
  virtual void _computeInterfaceMappingImpl(const std::function<int(int)>& primaryMap,
                                            const std::function<int(int)>& secondaryMap) = 0;
  void _initPartitionData();
  void _computeInterfaceMapping();

  PartitionData* partitionData = nullptr;
  StepperData* stepperData = nullptr;
  LCPMatrixStats stats;
  int primaryIndex = -1;
  Zy::ZyHybridArray<int, 512> primaryBodyMap;
  Zy::ZyHybridArray<int, 512> secondaryBodyMap;
};

class SecondarySolverWorkUnit : public ZyPlatform::ThreadPool::WorkUnit {
 public:
  void process() override;
  virtual void _solveLCPImpl() = 0;
  PartitionData* partitionData = nullptr;
};

class PrimarySolverWorkUnit : public ZyPlatform::ThreadPool::WorkUnit {
 public:
  void process() override;
  virtual void _solveLCPImpl() = 0;
  PartitionData* partitionData = nullptr;
};

class PrepareCouplingWorkUnit : public ZyPlatform::ThreadPool::WorkUnit {
 public:
  void process() override;
  virtual void _prepareNextCouplingIterationImpl() = 0;
  PartitionData* partitionData = nullptr;
};

class ConvergenceCheckWorkUnit : public ZyPlatform::ThreadPool::WorkUnit {
 public:
  void process() override;
  PartitionData* partitionData = nullptr;
};

class AccelerationWorkUnit : public ZyPlatform::ThreadPool::WorkUnit {
 public:
  void process() override;
  StepperData* stepperData = nullptr;
};

class SchurComplementCoupling : public QeldsConstraintFrames {
 public:
  SchurComplementCoupling(QelMemoryAPIStruct* memApi, int type);
  ~SchurComplementCoupling() override;  // cleanup()

  void resize() override;
  void cleanup() override;
  int work(bool threaded) override;
  void reset() override;

  void initStepperData(bool threaded);
  void cleanupStepperData();
  void computeAccelerations(bool threaded);

  virtual SecondarySetupWorkUnit* _createSecondarySetupWorkUnit() const = 0;
  virtual PrimarySetupWorkUnit* _createPrimarySetupWorkUnit() const = 0;
  virtual SecondarySolverWorkUnit* _createSecondarySolverWorkUnit() const = 0;
  virtual PrimarySolverWorkUnit* _createPrimarySolverWorkUnit() const = 0;
  virtual PrepareCouplingWorkUnit* _createPrepareCouplingWorkUnit() const = 0;
  virtual PartitionData* _createPrimaryPartitionData() const = 0;
  virtual PartitionData* _createSecondaryPartitionData() const = 0;

  std::vector<PartitionData*> primaryPartitionData;
  std::vector<PartitionData*> secondaryPartitionData;
  std::vector<PrimarySetupWorkUnit*> primarySetupUnits, primarySetupPool;
  std::vector<SecondarySetupWorkUnit*> secondarySetupUnits, secondarySetupPool;
  std::vector<PrimarySolverWorkUnit*> primarySolverUnits, primarySolverPool;
  std::vector<SecondarySolverWorkUnit*> secondarySolverUnits, secondarySolverPool;
  std::vector<PrepareCouplingWorkUnit*> prepareCouplingUnits, prepareCouplingPool;
  std::vector<ConvergenceCheckWorkUnit*> convergenceCheckUnits, convergenceCheckPool;
  std::vector<AccelerationWorkUnit*> accelerationUnits, accelerationPool;

 private:
  // Runs one active list: on the frame's pool when onPool is set, else each unit in list order
  // on the calling thread. Returns the elapsed milliseconds.
  template <class Unit>
  double runList(std::vector<Unit*>& units, bool onPool);
  // Empties the seven active lists (they keep their capacity).
  void clearActiveLists();
  // The pointers handed to the pool, kept so that a run allocates nothing once warmed up.
  std::vector<ZyPlatform::ThreadPool::WorkUnit*> mUnitList;
};
