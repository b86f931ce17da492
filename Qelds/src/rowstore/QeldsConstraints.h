#pragma once
// The row store of one partition: every scalar constraint equation (row) that the partition's
// joints and contacts contribute, with its Jacobian, bounds, softness, right-hand side and
// solution, and the blocks that tie rows to bodies.
//
// Rows are numbered in push order and a constraint's rows are consecutive. A block is the part
// of one constraint that concerns one of its bodies: as many block rows as the constraint has
// rows, each block row six doubles (linear x, y, z, angular x, y, z). J holds the block rows as
// pushed, G the same rows times the body's inverse mass (G = J M^-1, written by the stepper);
// a block's G row k sits at the same place in G as its J row k in J. Every body's blocks form a
// singly linked list in push order (body first block, block next ..., body last block).
//
// Index state of a row: 0 free, 2 at the lower bound, 4 at the upper bound; bit 16 excludes the
// row from pivoting, bit 32 forces its multiplier to 0. Unbounded sides are exactly +-DBL_MAX.
//
// A plain record handled by free functions, touched by one thread at a time. Every array comes
// from the memory table given at creation, 64-byte aligned except the kind array.
#include "QelMemoryAPI.h"

struct _QeldsBody;
struct DovAssocArray;
struct QeldWorld;

// A row builder's view of the row store at the current row count (its local row 0): the
// builder writes its rows through these, fills one block of nRows Jacobian rows per body and
// then calls QeldsConstraintsPushConstraint.
struct QeldsInputRowFactors {
  double* phi;       // position error
  double* velocity;  // target velocity
  double* lower;     // lower bound of the multiplier
  double* upper;     // upper bound
  double* epsilon;   // regularisation on the diagonal
  double* gamma;     // gain on phi in the right-hand side
  double** J;        // per body slot: nRows rows of 6 doubles
  int* rowFlags;     // row type word
  double* lambda;    // warm-start multiplier
  int* indexState;   // warm-start index state
};

struct QeldsConstraints {
  QelMemoryAPIStruct* memApi;

  // Per row.
  double* phi;
  double* velocity;
  double* lower;
  double* upper;
  double* lambda;
  double* epsilon;
  double* gamma;
  int* kind;  // per constraint: joint kind given by the builder (not aligned)
  int* rowFlags;
  int* indexState;
  int* pivotCounts;  // optional: index-set changes since the last reset

  // Scaled friction ("Scaled Box": bounds start at zero; "Scaled Box Fast": at the builder's).
  int scaledBoxCount;
  int scaledBoxFastCount;
  int* frictionReference;        // per row: distance back to the normal row, -1 for none
  double* frictionCoefficient;   // per row

  int rowCount;
  int constraintCount;
  int blockCount;
  int blockRowCount;

  // Per block.
  int* blockRows;
  int* blockFirstRow;
  // Per constraint.
  int* constraintFirstBlock;
  int* constraintBlockCount;
  // Per body / per block: the body lists.
  int* bodyFirstBlock;
  int* blockNext;
  int* bodyLastBlock;
  _QeldsBody** blockBody;
  int* blockBodyIndex;
  double* blockForce;  // 8 per block: force x, y, z, spare, torque x, y, z, spare (J^T lambda)
  double** blockJ;     // first J row of the block
  double** blockG;     // first G row of the block
  double* J;           // 6 doubles per block row
  double* G;

  int blockCapacity;     // 2 x constraint capacity, grown on push up to 6 x (six bodies at most)
  int blockRowCapacity;  // the row capacity, grown on push up to 6 x
  int constraintCapacity;
  int bodyCapacity;
  int rowCapacity;  // a multiple of 12
  int bodyCount;    // one more than the largest body index pushed

  double* rhs;      // per row: right-hand side handed to the LCP function
  double* baseRhs;  // per row: right-hand side built by the stepper's setup

  int scaledBoxIterations;
  double scaledBoxError;
  int partitionType;            // written by the world, never interpreted here
  DovAssocArray* bodyIndexMap;  // _QeldsBody* -> index in the partition; not owned
  int integrationState;

  // Geometric stiffness, optional.
  double* gsBlocks;     // 144 doubles (12 x 12) per constraint
  int* gsList;          // constraints that have a block, in push order
  double* gsRowScales;  // per row
  int gsCount;

  // Statistics since the last reset.
  double solveTime;
  int lcpIterations;
  int lcpIterationMax;
  int lcpFailures;
  double lastLcpError;
  double envelopeFill;   // % of n^2 inside the LCP matrix's envelope
  double envelopeZeros;  // % of n^2 of zeros inside it
  unsigned char lcpProfiling;

  QeldWorld* world;
};

// Allocates the record through the table's slot 1 and stores the table; resize before use.
// Null for a null table (refused) or when the record cannot be allocated (a logged error).
// Every function refuses a null store: debug message, failure value, nothing written.
QeldsConstraints* QeldsConstraintsCreate(QelMemoryAPIStruct* memApi);
void QeldsConstraintsDestroy(QeldsConstraints* rows);

// Sets the capacities (constraints and bodies only grow, the row capacity becomes nRows rounded
// up to 12) and reallocates every array; contents are not kept, counts are cleared. The block
// arrays are reserved for two bodies per constraint and nRows Jacobian rows in all (the world
// passes its block-row count) and grow on push when a constraint needs more. On an
// allocation failure the store is left empty with zero capacities (every later push is refused)
// and false is returned with a logged error. Negative sizes and sizes too large to index (more
// than about 14.9 million constraints or 59.6 million rows) are refused and change nothing.
bool QeldsConstraintsResize(QeldsConstraints* rows, int nConstraints, int nBodies, int nRows);

// Clears the counters and statistics and, when nConstraints > 0, fills the arrays for the given
// sizes. Sizes above the capacities are refused (false) and nothing is filled.
bool QeldsConstraintsReset(QeldsConstraints* rows, int nRows, int nConstraints, int nBodies);

// Appends one constraint whose nRows rows the builder wrote at the current row count: one block
// per non-null body, in slot order, with the slot's nRows Jacobian rows from factors->J. Returns
// whether the constraint was recorded: false for nRows < 1, for all-null bodies (only the kind
// slot is written) and, refused, for a constraint that does not fit the capacities or whose
// non-null body has no Jacobian rows.
bool QeldsConstraintsPushConstraint(QeldsConstraints* rows, const QeldsInputRowFactors* factors,
                                    _QeldsBody* const* bodies, int nBodies, int nRows, int kind);

void QeldsConstraintsSetIndices(QeldsConstraints* rows, DovAssocArray* map);

// The block-row count (each constraint's rows times its number of bodies), what the packer returns.
int QeldsConstraintsGetNumRows(const QeldsConstraints* rows);

// Constraint c's results: for each body slot, the force and torque of the next unmatched block
// when the slot holds that block's body, else zeros; per row lambda, phi, bounds and index
// state; flags[i] |= 3 when lambda >= upper, else |= 5 when lambda <= lower.
bool QeldsConstraintsGetForces(const QeldsConstraints* rows, int c, _QeldsBody* const* bodies, int nBodies,
                               double (*force)[4], double (*torque)[4], double* lambda, double* phi,
                               double* lower, double* upper, int* state, int* flags);

// Constraint c's per-row pivot counts; copies nothing without pivot monitoring.
void QeldsConstraintsGetPivotCount(const QeldsConstraints* rows, int c, int* out);

double QeldsConstraintsGetScaledBoxError(const QeldsConstraints* rows);
int QeldsConstraintsGetScaledBoxIterations(const QeldsConstraints* rows);
int QeldsConstraintsGetIntegrationState(const QeldsConstraints* rows);
void QeldsConstraintsSetType(QeldsConstraints* rows, int type);
int QeldsConstraintsGetType(const QeldsConstraints* rows);

// Allocate the optional arrays when absent (zeroed); false with a logged error on failure.
bool QeldsConstraintsGeometricStiffnessInit(QeldsConstraints* rows);
bool QeldsConstraintsPivotMonitoringInit(QeldsConstraints* rows);
