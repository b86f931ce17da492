/*
 * Owns the arrays of one partition's rows, blocks and body lists, and hands results back per
 * constraint. Create yields a zeroed record, resize gives it arrays, reset clears them for a
 * packing, and pushes then append constraints one behind another, looking bodies up in the index
 * map. Four running counts (rows, constraints, blocks, block rows) decide where the next data goes
 * and which constraint numbers the getters accept. Solvers write multipliers straight into the
 * arrays. The memory table given at creation serves every allocation and release, so it has to
 * outlive the store.
 */
#include "QeldsConstraints.h"

#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "DovAssocArray.h"
#include "QelCheck.h"

namespace {

constexpr size_t kAlignment = 64;
constexpr int kMaxBodiesPerConstraint = 6;
constexpr int kGeometricStiffnessBlock = 144;  // 12 x 12
// Largest sizes whose element counts still fit an int: J and G hold 36 doubles per row of
// capacity, the geometric-stiffness blocks 144 per constraint.
constexpr int kMaxRows = INT_MAX / 36 - 11;
// INT_MAX / 144 is 14913080. Sizes such as 144 * constraints are computed as int, and so is 8 *
// blocks for the forces, at most 48 per constraint, which this limit covers too.
constexpr int kMaxConstraints = INT_MAX / kGeometricStiffnessBlock;

// p is written even when the allocation fails, as null, so a caller may request a whole set and
// then release it without knowing which requests succeeded. Three ints ask for 64 bytes instead of
// 12.
template <class T>
bool allocAligned(QelMemoryAPIStruct* api, T*& p, int count) {
  // Never a zero-byte request, so that a table which answers those with null is not taken
  // for out of memory.
  const size_t bytes = std::max<size_t>(sizeof(T) * static_cast<size_t>(std::max(count, 0)), kAlignment);
  p = static_cast<T*>(api->createAligned(bytes, kAlignment));
  return p != nullptr;
}

template <class T>
void freeAligned(QelMemoryAPIStruct* api, T*& p) {
  if (p) api->destroyAligned(p);
  // Null marks the array as absent: a second release does nothing, and the init functions of the
  // optional arrays see that they have to allocate again.
  p = nullptr;
}

// The null test lets callers pass the optional arrays (pivot counts, geometric stiffness) without
// asking whether they are on. T is deduced from the pointer and from the value, so the two must
// agree exactly: double arrays need 0.0 rather than 0, and pointer arrays a cast nullptr.
template <class T>
void fill(T* p, int count, T value) {
  if (p && count > 0) std::fill(p, p + count, value);
}

// Moves an aligned array to a larger one, keeping its first `kept` elements and filling the rest.
template <class T>
bool growAligned(QelMemoryAPIStruct* api, T*& p, int kept, int count, T value) {
  // The old array is released only after the new one is filled, so a failed allocation leaves p
  // and its contents as they were. kept must not exceed count.
  T* grown = nullptr;
  if (!allocAligned(api, grown, count)) return false;
  if (p && kept > 0) std::copy(p, p + kept, grown);
  fill(grown + kept, count - kept, value);
  freeAligned(api, p);
  p = grown;
  return true;
}

// Has to list every aligned array of the record, the optional ones included. kind is absent
// because it comes from the unaligned calls of the table and needs destroy instead of
// destroyAligned.
void freeArrays(QeldsConstraints* R) {
  QelMemoryAPIStruct* api = R->memApi;
  freeAligned(api, R->phi);
  freeAligned(api, R->velocity);
  freeAligned(api, R->lower);
  freeAligned(api, R->upper);
  freeAligned(api, R->lambda);
  freeAligned(api, R->epsilon);
  freeAligned(api, R->gamma);
  freeAligned(api, R->frictionReference);
  freeAligned(api, R->frictionCoefficient);
  freeAligned(api, R->indexState);
  freeAligned(api, R->rowFlags);
  freeAligned(api, R->baseRhs);
  freeAligned(api, R->rhs);
  freeAligned(api, R->blockRows);
  freeAligned(api, R->blockFirstRow);
  freeAligned(api, R->constraintBlockCount);
  freeAligned(api, R->constraintFirstBlock);
  freeAligned(api, R->bodyFirstBlock);
  freeAligned(api, R->bodyLastBlock);
  freeAligned(api, R->blockNext);
  freeAligned(api, R->blockBody);
  freeAligned(api, R->blockBodyIndex);
  freeAligned(api, R->blockForce);
  freeAligned(api, R->blockJ);
  freeAligned(api, R->blockG);
  freeAligned(api, R->J);
  freeAligned(api, R->G);
  freeAligned(api, R->pivotCounts);
  freeAligned(api, R->gsBlocks);
  freeAligned(api, R->gsList);
  freeAligned(api, R->gsRowScales);
}

bool allocateArrays(QeldsConstraints* R) {
  QelMemoryAPIStruct* api = R->memApi;
  const int rows = R->rowCapacity, blocks = R->blockCapacity, blockRows = R->blockRowCapacity;
  const int constraints = R->constraintCapacity, bodies = R->bodyCapacity;
  // The &= below does not short-circuit: after a failure the remaining requests are still made, so
  // each pointer ends up as a new array or null and the caller can pass the record to freeArrays.
  // The previous arrays must already be freed, since their pointers are overwritten.
  bool ok = true;
  ok &= allocAligned(api, R->phi, rows);
  ok &= allocAligned(api, R->velocity, rows);
  ok &= allocAligned(api, R->lower, rows);
  ok &= allocAligned(api, R->upper, rows);
  ok &= allocAligned(api, R->lambda, rows);
  ok &= allocAligned(api, R->epsilon, rows);
  ok &= allocAligned(api, R->gamma, rows);
  ok &= allocAligned(api, R->frictionReference, rows);
  ok &= allocAligned(api, R->frictionCoefficient, rows);
  ok &= allocAligned(api, R->indexState, rows);
  ok &= allocAligned(api, R->rowFlags, rows);
  ok &= allocAligned(api, R->baseRhs, rows);
  ok &= allocAligned(api, R->rhs, rows);
  ok &= allocAligned(api, R->blockRows, blocks);
  ok &= allocAligned(api, R->blockFirstRow, blocks);
  ok &= allocAligned(api, R->constraintBlockCount, constraints);
  ok &= allocAligned(api, R->constraintFirstBlock, constraints);
  ok &= allocAligned(api, R->bodyFirstBlock, bodies);
  ok &= allocAligned(api, R->bodyLastBlock, bodies);
  ok &= allocAligned(api, R->blockNext, blocks);
  ok &= allocAligned(api, R->blockBody, blocks);
  ok &= allocAligned(api, R->blockBodyIndex, blocks);
  ok &= allocAligned(api, R->blockForce, 8 * blocks);
  ok &= allocAligned(api, R->blockJ, blocks);
  ok &= allocAligned(api, R->blockG, blocks);
  ok &= allocAligned(api, R->J, 6 * blockRows);
  ok &= allocAligned(api, R->G, 6 * blockRows);
  return ok;
}

// Fills the arrays for the sizes a packing will use: zeros, -1 for the friction references and
// the list links.
void fillArrays(QeldsConstraints* R, int nRows, int nConstraints, int nBodies) {
  // Six blocks per constraint are cleared only as far as the arrays reach: 8 constraints with a
  // block capacity of 20 give min(48, 20) = 20. Blocks gained later are filled by growAligned.
  const int nBlocks = std::min(kMaxBodiesPerConstraint * nConstraints, R->blockCapacity);
  fill(R->phi, nRows, 0.0);
  fill(R->velocity, nRows, 0.0);
  fill(R->lower, nRows, 0.0);
  fill(R->upper, nRows, 0.0);
  fill(R->lambda, nRows, 0.0);
  fill(R->epsilon, nRows, 0.0);
  fill(R->gamma, nRows, 0.0);
  fill(R->frictionCoefficient, nRows, 0.0);
  fill(R->rowFlags, nRows, 0);
  fill(R->indexState, nRows, 0);
  fill(R->pivotCounts, nRows, 0);
  fill(R->frictionReference, nRows, -1);
  fill(R->blockRows, nBlocks, 0);
  fill(R->blockFirstRow, nBlocks, 0);
  fill(R->blockBody, nBlocks, static_cast<_QeldsBody*>(nullptr));
  fill(R->blockBodyIndex, nBlocks, 0);
  fill(R->blockForce, 8 * nBlocks, 0.0);
  fill(R->blockJ, nBlocks, static_cast<double*>(nullptr));
  fill(R->blockNext, nBlocks, -1);
  fill(R->constraintFirstBlock, nConstraints, 0);
  fill(R->constraintBlockCount, nConstraints, 0);
  // Push starts a new list only where the first block is negative. Without this fill a packing
  // would link its blocks to those of the previous one.
  fill(R->bodyFirstBlock, nBodies, -1);
  fill(R->bodyLastBlock, nBodies, -1);
  fill(R->J, 6 * std::min(4 * nRows, R->blockRowCapacity), 0.0);
  fill(R->rhs, nRows, 0.0);
  fill(R->baseRhs, nRows, 0.0);
  fill(R->gsBlocks, kGeometricStiffnessBlock * nConstraints, 0.0);
  fill(R->gsList, nConstraints, 0);
  fill(R->gsRowScales, nRows, 0.0);
}

// Leaves capacities and arrays alone; the next push simply writes at index 0 again. bodyCount is
// not among these counts, reset clears it.
void clearPushCounts(QeldsConstraints* R) {
  R->scaledBoxCount = R->scaledBoxFastCount = 0;
  R->rowCount = R->constraintCount = R->blockCount = R->blockRowCount = 0;
  R->gsCount = 0;
}

// The block arrays start at what a store of two-body constraints needs and grow, keeping what
// was pushed, when a constraint of more bodies or rows needs room (up to six bodies per
// constraint): a partition of a million contacts would otherwise reserve six times its Jacobian.
bool growBlocks(QeldsConstraints* R, int blocks, int blockRows) {
  QelMemoryAPIStruct* api = R->memApi;
  const int blockLimit = kMaxBodiesPerConstraint * R->constraintCapacity;
  const int blockRowLimit = kMaxBodiesPerConstraint * R->rowCapacity;
  // The limits apply to the store's totals. A request beyond either of them returns before
  // anything has been changed.
  if (blocks > blockLimit || blockRows > blockRowLimit) return false;
  if (blocks > R->blockCapacity) {
    // Doubling keeps a series of pushes from copying the arrays each time. With 10 constraints the
    // capacity starts at 20 and the limit is 60: a need for 21 gives max(21, 40) = 40, and a later
    // need for 41 gives min(60, 80) = 60.
    const int n = static_cast<int>(std::min<long long>(blockLimit, std::max<long long>(blocks, 2LL * R->blockCapacity)));
    const int kept = R->blockCount;
    bool ok = growAligned(api, R->blockRows, kept, n, 0) && growAligned(api, R->blockFirstRow, kept, n, 0) &&
              growAligned(api, R->blockNext, kept, n, -1) &&
              growAligned(api, R->blockBody, kept, n, static_cast<_QeldsBody*>(nullptr)) &&
              growAligned(api, R->blockBodyIndex, kept, n, 0) && growAligned(api, R->blockForce, 8 * kept, 8 * n, 0.0) &&
              growAligned(api, R->blockJ, kept, n, static_cast<double*>(nullptr)) &&
              growAligned(api, R->blockG, kept, n, static_cast<double*>(nullptr));
    // Some of the arrays may have grown already. blockCapacity keeps the old, smaller value, which
    // holds for all of them, and a later attempt reallocates the whole set.
    if (!ok) return false;
    R->blockCapacity = n;
  }
  if (blockRows > R->blockRowCapacity) {
    const int n =
        static_cast<int>(std::min<long long>(blockRowLimit, std::max<long long>(blockRows, 2LL * R->blockRowCapacity)));
    const int kept = 6 * R->blockRowCount;
    const bool ok = growAligned(api, R->J, kept, 6 * n, 0.0) && growAligned(api, R->G, kept, 6 * n, 0.0);
    // Blocks were pushed back to back: each one's rows start where the ones before it end.
    size_t first = 0;
    // Runs before ok is tested, because J may have moved although G could not grow. The old J is
    // freed by then, so the block pointers have to be rebuilt in either case. Blocks of 3, 3 and 1
    // rows start at offsets 0, 18 and 36.
    for (int b = 0; b < R->blockCount; ++b) {
      R->blockJ[b] = R->J + first;
      R->blockG[b] = R->G + first;
      first += 6 * static_cast<size_t>(R->blockRows[b]);
    }
    if (!ok) return false;
    R->blockRowCapacity = n;
  }
  return true;
}

}  // namespace

QeldsConstraints* QeldsConstraintsCreate(QelMemoryAPIStruct* memApi) {
  QEL_REFUSE_IF(!memApi, nullptr, "null memory table.\n");
  // Cleared memory means null pointers and zero capacities. The first resize depends on it, since
  // it compares and frees these fields before anything else has set them.
  auto* R = static_cast<QeldsConstraints*>(memApi->createCleared(sizeof(QeldsConstraints)));
  if (!R) {
    Zy::LogError("%s: out of memory.\n", __func__);
    return nullptr;
  }
  R->memApi = memApi;
  return R;
}

void QeldsConstraintsDestroy(QeldsConstraints* rows) {
  QEL_REFUSE_IF(!rows, , "null row store.\n");
  // The arrays go first because they are released through the memApi kept in the record itself.
  // The index map and the world are only referenced and are not released here.
  freeArrays(rows);
  if (rows->kind) rows->memApi->destroy(rows->kind);
  rows->memApi->destroy(rows);
}

bool QeldsConstraintsResize(QeldsConstraints* rows, int nConstraints, int nBodies, int nRows) {
  QEL_REFUSE_IF(!rows, false, "null row store.\n");
  QEL_REFUSE_IF(nConstraints < 0 || nBodies < 0 || nRows < 0, false,
                "negative size (%d constraints, %d bodies, %d rows).\n", nConstraints, nBodies, nRows);
  // Must stay ahead of the capacity updates: the rounding and the int products further down rely
  // on these bounds.
  QEL_REFUSE_IF(nConstraints > kMaxConstraints || nRows > kMaxRows, false,
                "%d constraints and %d rows are more than the store can index.\n", nConstraints, nRows);
  QeldsConstraints* R = rows;
  R->constraintCapacity = std::max(R->constraintCapacity, nConstraints);
  R->bodyCapacity = std::max(R->bodyCapacity, nBodies);
  // Rounds up to a multiple of 12: 12 stays 12, 13 becomes 24 / 12 * 12 = 24, and 0 stays 0.
  // kMaxRows is 11 short of the indexable size to leave room for this. Unlike the two capacities
  // above, this one can shrink.
  R->rowCapacity = (nRows + 11) / 12 * 12;
  clearPushCounts(R);

  bool ok = true;
  if (R->constraintCapacity > 0) {
    // On the first call R->kind is still null, so resize has to act as a plain allocation. If it
    // returns null, the old pointer is kept so that the failure branch below can destroy it.
    void* kind = R->memApi->resize(R->kind, sizeof(int) * static_cast<size_t>(R->constraintCapacity));
    if (kind) R->kind = static_cast<int*>(kind);
    ok = kind != nullptr;
  } else if (R->kind) {
    R->memApi->destroy(R->kind);
    R->kind = nullptr;
  }
  // Old arrays are released before new ones are requested, so the two sets never exist side by
  // side. Pivot counts and geometric stiffness disappear here as well and are not allocated again
  // below; their init functions have to be called after each resize.
  freeArrays(R);
  R->blockCapacity = R->blockRowCapacity = 0;
  // A store for zero constraints succeeds without any arrays. phi then stays null, which reset
  // tests before it fills.
  if (ok && R->constraintCapacity < 1) return true;

  if (ok) {
    // The min yields 2, so 100 constraints start with 200 blocks.
    R->blockCapacity = std::min(kMaxBodiesPerConstraint, 2) * R->constraintCapacity;
    R->blockRowCapacity = R->rowCapacity;
    ok = allocateArrays(R);
  }
  if (!ok) {
    Zy::LogError("%s: out of memory for %d constraints, %d bodies and %d rows.\n", __func__, nConstraints, nBodies,
                 nRows);
    freeArrays(R);
    if (R->kind) R->memApi->destroy(R->kind);
    R->kind = nullptr;
    // With zero capacities push and reset refuse their sizes, so the freed arrays are not indexed.
    R->constraintCapacity = R->bodyCapacity = R->rowCapacity = 0;
    R->blockCapacity = R->blockRowCapacity = 0;
    return false;
  }
  // Nothing is left undefined: a store read before its first reset holds empty lists.
  fillArrays(R, R->rowCapacity, R->constraintCapacity, R->bodyCapacity);
  // fillArrays leaves out blockG and G, so they get defined values here and a reset does not touch
  // them. Push sets blockG for each block it adds.
  std::fill(R->blockG, R->blockG + R->blockCapacity, nullptr);
  std::fill(R->G, R->G + 6 * R->blockRowCapacity, 0.0);
  return true;
}

bool QeldsConstraintsReset(QeldsConstraints* rows, int nRows, int nConstraints, int nBodies) {
  QEL_REFUSE_IF(!rows, false, "null row store.\n");
  QeldsConstraints* R = rows;
  R->bodyCount = 0;
  // The counters are cleared before the sizes are checked, so even a refused reset empties the
  // store.
  clearPushCounts(R);
  R->scaledBoxIterations = 0;
  R->scaledBoxError = 0.0;
  R->integrationState = 0;
  R->solveTime = 0.0;
  R->lcpIterations = R->lcpIterationMax = R->lcpFailures = 0;
  R->lastLcpError = 0.0;
  R->envelopeFill = R->envelopeZeros = 0.0;
  R->lcpProfiling = 0;
  // The arrays keep their old contents in this case, but with constraintCount at 0 the getters
  // that take a constraint number do not read them.
  if (nConstraints <= 0) return true;
  QEL_REFUSE_IF(nRows < 0 || nBodies < 0 || nRows > R->rowCapacity || nConstraints > R->constraintCapacity ||
                    nBodies > R->bodyCapacity || !R->phi,
                false, "%d rows, %d constraints and %d bodies exceed the capacities %d, %d, %d.\n", nRows,
                nConstraints, nBodies, R->rowCapacity, R->constraintCapacity, R->bodyCapacity);
  // Only the announced sizes are cleared, so the cost follows the packing and not the capacity.
  // Pushes have to stay within these sizes to find cleared entries.
  fillArrays(R, nRows, nConstraints, nBodies);
  return true;
}

void QeldsConstraintsSetIndices(QeldsConstraints* rows, DovAssocArray* map) {
  QEL_REFUSE_IF(!rows, , "null row store.\n");
  // Only the pointer is kept. Push looks every non-null body up here twice, so the map must
  // already be filled and must not change while constraints are pushed.
  rows->bodyIndexMap = map;
}

bool QeldsConstraintsPushConstraint(QeldsConstraints* rows, const QeldsInputRowFactors* factors,
                                    _QeldsBody* const* bodies, int nBodies, int nRows, int kind) {
  QEL_REFUSE_IF(!rows, false, "null row store.\n");
  if (nRows < 1) return false;
  QeldsConstraints* R = rows;
  if (R->constraintCount >= R->constraintCapacity) {
    ZY_DEBUG_ASSERT(false, "QeldsConstraintsPushConstraint: constraint capacity %d is full.\n", R->constraintCapacity);
    return QelRefuse(__func__, "the store is full (%d constraints).\n", R->constraintCapacity);
  }
  const int firstRow = R->rowCount;
  // The slot belongs to constraintCount, which advances only at the end, so the next push
  // overwrites it when this one returns false.
  R->kind[R->constraintCount] = kind;
  if (nBodies < 1) return false;
  QEL_REFUSE_IF(!bodies || !factors || !factors->J, false, "null bodies or Jacobian table.\n");

  // Everything is checked before anything is written, so a refused push leaves no trace.
  int blocks = 0;
  // Written as a subtraction because firstRow + nRows could overflow for a huge nRows.
  bool fits = nRows <= R->rowCapacity - firstRow;
  for (int s = 0; s < nBodies && fits; ++s) {
    if (!bodies[s]) continue;
    QEL_REFUSE_IF(!factors->J[s], false, "body slot %d has no Jacobian rows.\n", s);
    // The second loop derives the index in the same way, so the value tested here is the one that
    // later indexes the body lists.
    const int index = std::max(DovAssocArrayFind(R->bodyIndexMap, bodies[s]), 0);
    fits = index < R->bodyCapacity;
    ++blocks;
  }
  // Three rows on two bodies add 6 block rows. The product can pass INT_MAX, hence long long until
  // it has been compared.
  const long long blockRows = static_cast<long long>(blocks) * nRows + R->blockRowCount;
  fits = fits && blockRows <= INT_MAX;
  if (fits && (blocks > R->blockCapacity - R->blockCount || blockRows > R->blockRowCapacity)) {
    fits = growBlocks(R, R->blockCount + blocks, static_cast<int>(blockRows));
    // Logs only for a request within the six-fold limits, where a failed growth points to memory
    // and not to the size of the constraint.
    if (!fits && blocks <= kMaxBodiesPerConstraint && blockRows <= kMaxBodiesPerConstraint * R->rowCapacity)
      Zy::LogError("%s: out of memory for %lld Jacobian rows.\n", __func__, blockRows);
  }
  if (!fits) {
    ZY_DEBUG_ASSERT(fits, "QeldsConstraintsPushConstraint: %d rows of %d bodies do not fit.\n", nRows, blocks);
    return QelRefuse(__func__,
                     "the constraint does not fit the store's capacities (rows %d + %d of %d, blocks %d of %d).\n",
                     firstRow, nRows, R->rowCapacity, R->blockCount, R->blockCapacity);
  }
  if (blocks == 0) return false;

  // Traced on an empty store: 3 rows on bodies with index 0 and 1 give blocks 0 and 1 with J
  // offsets 0 and 18, leaving rowCount 3 and blockRowCount 6. A following single row on body 1
  // becomes block 2 with first row 3 and J offset 36, and blockNext[1] becomes 2.
  R->constraintFirstBlock[R->constraintCount] = R->blockCount;
  for (int s = 0; s < nBodies; ++s) {
    _QeldsBody* body = bodies[s];
    if (!body) continue;
    const int b = R->blockCount;
    const int index = std::max(DovAssocArrayFind(R->bodyIndexMap, body), 0);  // missing: index 0
    R->blockBody[b] = body;
    R->blockBodyIndex[b] = index;
    R->bodyCount = std::max(R->bodyCount, index + 1);
    R->blockRows[b] = nRows;
    R->blockFirstRow[b] = firstRow;
    R->blockJ[b] = R->J + 6 * static_cast<size_t>(R->blockRowCount);
    R->blockG[b] = R->G + 6 * static_cast<size_t>(R->blockRowCount);
    R->blockNext[b] = -1;
    // Appends at the tail through bodyLastBlock, so the list need not be walked and stays in push
    // order.
    if (R->bodyFirstBlock[index] < 0) {
      R->bodyFirstBlock[index] = b;
    } else {
      R->blockNext[R->bodyLastBlock[index]] = b;
    }
    R->bodyLastBlock[index] = b;
    R->blockCount = b + 1;
    std::memcpy(R->blockJ[b], factors->J[s], sizeof(double) * 6 * static_cast<size_t>(nRows));
    R->blockRowCount += nRows;
  }
  R->constraintBlockCount[R->constraintCount] = blocks;
  R->constraintCount += 1;
  R->rowCount += nRows;
  return true;
}

int QeldsConstraintsGetNumRows(const QeldsConstraints* rows) {
  QEL_REFUSE_IF(!rows, 0, "null row store.\n");
  return rows->blockRowCount;
}

bool QeldsConstraintsGetForces(const QeldsConstraints* rows, int c, _QeldsBody* const* bodies, int nBodies,
                               double (*force)[4], double (*torque)[4], double* lambda, double* phi,
                               double* lower, double* upper, int* state, int* flags) {
  QEL_REFUSE_IF(!rows || c < 0 || c >= rows->constraintCount, false, "constraint %d does not exist.\n", c);
  QEL_REFUSE_IF((nBodies > 0 && (!bodies || !force || !torque)) || !lambda || !phi || !lower || !upper || !state ||
                    !flags,
                false, "null output array.\n");
  const QeldsConstraints* R = rows;
  const int first = R->constraintFirstBlock[c];
  const int end = first + R->constraintBlockCount[c];
  // b moves on only after a match, because push stored no block for null slots. Slots {A, null, B}
  // match blocks A and B with zeros between. The slots must come in push order: asking for {B, A}
  // gives B zeros, since block A is still waiting at that moment.
  int b = first;
  for (int s = 0; s < nBodies; ++s) {
    if (bodies[s] && b < end && bodies[s] == R->blockBody[b]) {
      const double* f = R->blockForce + 8 * static_cast<size_t>(b);
      std::copy(f, f + 4, force[s]);
      std::copy(f + 4, f + 8, torque[s]);
      ++b;
    } else {
      std::fill(force[s], force[s] + 4, 0.0);
      std::fill(torque[s], torque[s] + 4, 0.0);
    }
  }
  // All blocks of a constraint share the same rows, so the first one is enough. It exists because
  // push records no constraint without a block.
  const int row0 = R->blockFirstRow[first];
  for (int i = 0; i < R->blockRows[first]; ++i) {
    const int r = row0 + i;
    lambda[i] = R->lambda[r];
    phi[i] = R->phi[r];
    lower[i] = R->lower[r];
    upper[i] = R->upper[r];
    state[i] = R->indexState[r];
    // The upper bound is tested first, so a row with lower = upper = lambda = 0 gets 3 and not 5.
    // The bits are added to what flags[i] already holds, so the caller has to initialise it.
    if (R->lambda[r] >= R->upper[r]) {
      flags[i] |= 3;
    } else if (R->lambda[r] <= R->lower[r]) {
      flags[i] |= 5;
    }
  }
  return true;
}

void QeldsConstraintsGetPivotCount(const QeldsConstraints* rows, int c, int* out) {
  QEL_REFUSE_IF(!rows, , "null row store.\n");
  if (!rows->pivotCounts) return;  // pivot monitoring is off: nothing to copy
  QEL_REFUSE_IF(c < 0 || c >= rows->constraintCount || !out, , "constraint %d does not exist.\n", c);
  const int b = rows->constraintFirstBlock[c];
  const int* counts = rows->pivotCounts + rows->blockFirstRow[b];
  std::copy(counts, counts + rows->blockRows[b], out);
}

double QeldsConstraintsGetScaledBoxError(const QeldsConstraints* rows) {
  QEL_REFUSE_IF(!rows, 0.0, "null row store.\n");
  return rows->scaledBoxError;
}

int QeldsConstraintsGetScaledBoxIterations(const QeldsConstraints* rows) {
  QEL_REFUSE_IF(!rows, 0, "null row store.\n");
  return rows->scaledBoxIterations;
}

int QeldsConstraintsGetIntegrationState(const QeldsConstraints* rows) {
  QEL_REFUSE_IF(!rows, 0, "null row store.\n");
  return rows->integrationState;
}

void QeldsConstraintsSetType(QeldsConstraints* rows, int type) {
  QEL_REFUSE_IF(!rows, , "null row store.\n");
  rows->partitionType = type;
}

int QeldsConstraintsGetType(const QeldsConstraints* rows) {
  QEL_REFUSE_IF(!rows, 0, "null row store.\n");
  return rows->partitionType;
}

bool QeldsConstraintsGeometricStiffnessInit(QeldsConstraints* rows) {
  QEL_REFUSE_IF(!rows, false, "null row store.\n");
  QeldsConstraints* R = rows;
  QelMemoryAPIStruct* api = R->memApi;
  const int nC = R->constraintCapacity;
  // Each array is requested only when absent. After a failure those already obtained stay in the
  // record, and another call asks just for the missing ones. The sizes come from the capacities,
  // so resize has to come first.
  if (!R->gsBlocks && allocAligned(api, R->gsBlocks, kGeometricStiffnessBlock * nC))
    fill(R->gsBlocks, kGeometricStiffnessBlock * nC, 0.0);
  if (!R->gsList && allocAligned(api, R->gsList, nC)) fill(R->gsList, nC, 0);
  if (!R->gsRowScales && allocAligned(api, R->gsRowScales, R->rowCapacity)) fill(R->gsRowScales, R->rowCapacity, 0.0);
  if (R->gsBlocks && R->gsList && R->gsRowScales) return true;
  Zy::LogError("%s: out of memory.\n", __func__);
  return false;
}

bool QeldsConstraintsPivotMonitoringInit(QeldsConstraints* rows) {
  QEL_REFUSE_IF(!rows, false, "null row store.\n");
  // Without row capacity this succeeds but allocates nothing, and monitoring stays off until the
  // function is called again after a resize.
  if (rows->pivotCounts || rows->rowCapacity <= 0) return true;
  if (!allocAligned(rows->memApi, rows->pivotCounts, rows->rowCapacity)) {
    Zy::LogError("%s: out of memory.\n", __func__);
    return false;
  }
  fill(rows->pivotCounts, rows->rowCapacity, 0);
  return true;
}
