/*
 * Drives the row store that packs constraints into rows, with one Jacobian block per participating
 * body, and reads the solved forces back out. The usual path is create, resize, reset, set the
 * body index map, push constraints, then QeldsConstraintsGetForces; Partition carries the bodies,
 * the map and the store for most tests. Blocks lie one after another in shared arrays and are also
 * chained per body, so many checks compare offsets and links as well as values. The rest covers
 * limits: refused arguments, full or unindexable sizes, failing memory and giving all memory back.
 */
#include <QeldsConstraints.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <functional>
#include <string>

#include "support/RowStoreTestSupport.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"

using LcpTest::Partition;

namespace {

// Six Jacobian values per row, counting up from base, so a value copied to the wrong place shows
// up. For example rampRows(2, 50) holds 50 to 61.
std::vector<double> rampRows(int nRows, double base) {
  std::vector<double> j(6 * nRows);
  for (int k = 0; k < 6 * nRows; ++k) j[k] = base + k;
  return j;
}

// The memory table with an aligned slot that fails from its failAt-th request on.
struct FailingTable {
  // Both counters are static because the table holds plain function pointers with no object behind
  // them. table() restarts them and returns the same static table each time, so one failure point
  // is in force at a time.
  static inline int calls = 0;
  static inline int failAt = 0;
  static void* createAligned(size_t bytes, size_t alignment) {
    // The call is counted before the test, so failAt = 1 fails the very first request, while
    // failAt = 3 lets two through and fails the third and all later ones.
    if (++calls >= failAt) return nullptr;
    return QelMemoryAPI_createAligned(bytes, alignment);
  }
  static QelMemoryAPIStruct* table(int failFrom) {
    // Filled by position, so the order here has to match the slots of QelMemoryAPIStruct; only the
    // aligned create slot is replaced.
    static QelMemoryAPIStruct api = {QelMemoryAPI_create,     QelMemoryAPI_createCleared, createAligned,
                                     QelMemoryAPI_destroy,    QelMemoryAPI_destroyAligned, QelMemoryAPI_resize};
    calls = 0;
    failAt = failFrom;
    return &api;
  }
};

}  // namespace

// A two-body, three-row joint: one block per body, both starting at row 0; the packer's row
// count (block rows) is 2 x 3.
TEST(QeldsConstraints, TwoBodyThreeRowConstraintMakesTwoBlocks) {
  Partition p(3);
  p.prepare(4, 12);
  const std::vector<double> jA = rampRows(3, 1.0), jB = rampRows(3, 100.0);
  // The bodies are pushed in the order 2, 0 so that a block's place in the push can be told apart
  // from its body's index.
  ASSERT_TRUE(p.push({&p.bodies[2], &p.bodies[0]}, {jA, jB}, 3, {0.1, 0.2, 0.3}, 7));
  QeldsConstraints* R = p.rows;
  EXPECT_EQ(QeldsConstraintsGetNumRows(R), 6);
  EXPECT_EQ(R->rowCount, 3);
  EXPECT_EQ(R->constraintCount, 1);
  EXPECT_EQ(R->blockCount, 2);
  EXPECT_EQ(R->kind[0], 7);
  EXPECT_EQ(R->constraintFirstBlock[0], 0);
  EXPECT_EQ(R->constraintBlockCount[0], 2);
  EXPECT_EQ(R->blockBody[0], &p.bodies[2]);
  EXPECT_EQ(R->blockBodyIndex[0], 2);
  EXPECT_EQ(R->blockBodyIndex[1], 0);
  EXPECT_EQ(R->bodyCount, 3);
  for (int b = 0; b < 2; ++b) {
    EXPECT_EQ(R->blockRows[b], 3);
    EXPECT_EQ(R->blockFirstRow[b], 0);
    // A block takes 6 values for each of its rows, 6 * 3 = 18 here, so the second block starts 18
    // values into J and likewise into G.
    EXPECT_EQ(R->blockJ[b], R->J + 18 * b);
    EXPECT_EQ(R->blockG[b], R->G + 18 * b);
  }
  for (int k = 0; k < 18; ++k) {
    EXPECT_EQ(R->blockJ[0][k], jA[k]);
    EXPECT_EQ(R->blockJ[1][k], jB[k]);
  }
  // The arrays must start on a 64-byte boundary, which plain allocation does not promise.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(R->phi) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(R->J) % 64, 0u);
}

// Body 0 takes part in three constraints: its blocks 0, 3 and 4 are linked in push order.
TEST(QeldsConstraints, EveryBodyListsItsBlocksInPushOrder) {
  Partition p(3);
  p.prepare(4, 12);
  _QeldsBody* A = &p.bodies[0];
  _QeldsBody* B = &p.bodies[1];
  _QeldsBody* C = &p.bodies[2];
  ASSERT_TRUE(p.push({A, B}, {rampRows(2, 0), rampRows(2, 0)}, 2, {0, 0}));
  // The null slot gets no block and no rows, so C becomes block 2 and A block 3, and the
  // constraint counts two blocks although three slots were passed.
  ASSERT_TRUE(p.push({C, nullptr, A}, {rampRows(1, 0), {}, rampRows(1, 0)}, 1, {0}));
  ASSERT_TRUE(p.push({A}, {rampRows(3, 0)}, 3, {0, 0, 0}));
  QeldsConstraints* R = p.rows;
  EXPECT_EQ(R->rowCount, 6);
  EXPECT_EQ(QeldsConstraintsGetNumRows(R), 2 * 2 + 2 * 1 + 3);
  // Body 0's chain runs 0, 3, 4 and ends with -1. The last block is kept as well as the first, and
  // a new block goes behind it, which preserves push order.
  EXPECT_EQ(R->bodyFirstBlock[0], 0);
  EXPECT_EQ(R->blockNext[0], 3);
  EXPECT_EQ(R->blockNext[3], 4);
  EXPECT_EQ(R->blockNext[4], -1);
  EXPECT_EQ(R->bodyLastBlock[0], 4);
  EXPECT_EQ(R->bodyFirstBlock[1], 1);
  EXPECT_EQ(R->bodyLastBlock[1], 1);
  EXPECT_EQ(R->blockNext[1], -1);
  EXPECT_EQ(R->bodyFirstBlock[2], 2);
  // First rows count constraint rows, not block rows: the second constraint starts after 2 rows,
  // the third after 2 + 1 = 3, however many bodies share them.
  EXPECT_EQ(R->blockFirstRow[3], 2);
  EXPECT_EQ(R->blockFirstRow[4], 3);
  EXPECT_EQ(R->constraintFirstBlock[1], 2);
  EXPECT_EQ(R->constraintBlockCount[1], 2);
}

TEST(QeldsConstraints, EmptyPushesRecordNothing) {
  Partition p(2);
  p.prepare(3, 12);
  QeldsConstraints* R = p.rows;
  EXPECT_FALSE(p.push({&p.bodies[0]}, {rampRows(1, 0)}, 0, {}, 9));
  EXPECT_EQ(R->constraintCount, 0);
  EXPECT_EQ(R->rowCount, 0);

  // All bodies null: only the kind slot is written, and the next push takes it over.
  EXPECT_FALSE(p.push({nullptr, nullptr}, {rampRows(2, 0), rampRows(2, 0)}, 2, {0, 0}, 5));
  EXPECT_EQ(R->kind[0], 5);
  EXPECT_EQ(R->constraintCount, 0);
  EXPECT_EQ(R->rowCount, 0);
  EXPECT_EQ(R->blockCount, 0);
  // Kind 3 replaces the 5 left by the refused push, and the rows start at 0 again, because the
  // refused push advanced no counter.
  ASSERT_TRUE(p.push({&p.bodies[1]}, {rampRows(2, 0)}, 2, {0, 0}, 3));
  EXPECT_EQ(R->kind[0], 3);
  EXPECT_EQ(R->blockFirstRow[0], 0);
}

TEST(QeldsConstraints, BodyMissingFromTheIndexMapIsFiledUnderIndexZero) {
  Partition p(2);
  p.prepare(2, 12);
  // This body is not in the partition's index map. Its block is still stored and joins the chain
  // of index 0, which is why that chain starts at block 1 although body 0 was not pushed.
  _QeldsBody stranger{};
  ASSERT_TRUE(p.push({&p.bodies[1], &stranger}, {rampRows(1, 0), rampRows(1, 0)}, 1, {0}));
  EXPECT_EQ(p.rows->blockBodyIndex[0], 1);
  EXPECT_EQ(p.rows->blockBodyIndex[1], 0);
  EXPECT_EQ(p.rows->bodyFirstBlock[0], 1);
}

// With the bodies handed back in another order than pushed, the slot that does not meet the
// next unmatched block receives zeros.
TEST(QeldsConstraints, GetForcesWithSwappedBodiesGivesZerosForTheMismatchedSlot) {
  Partition p(2);
  p.prepare(1, 12);
  _QeldsBody* A = &p.bodies[0];
  _QeldsBody* B = &p.bodies[1];
  ASSERT_TRUE(p.push({A, B}, {rampRows(1, 0), rampRows(1, 0)}, 1, {0}));
  QeldsConstraints* R = p.rows;
  // Each block has 8 result values, the first four for the force and the next four for the torque,
  // so B's block starts at 8.
  for (int k = 0; k < 8; ++k) {
    R->blockForce[k] = 1.0 + k;       // block of A
    R->blockForce[8 + k] = 11.0 + k;  // block of B
  }
  double force[2][4], torque[2][4], lambda[1], phi[1], lo[1], hi[1];
  int state[1], flags[1] = {0};

  _QeldsBody* inOrder[2] = {A, B};
  ASSERT_TRUE(QeldsConstraintsGetForces(R, 0, inOrder, 2, force, torque, lambda, phi, lo, hi, state, flags));
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(force[0][k], 1.0 + k);
    EXPECT_EQ(torque[0][k], 5.0 + k);
    EXPECT_EQ(force[1][k], 11.0 + k);
    EXPECT_EQ(torque[1][k], 15.0 + k);
  }

  // The blocks are walked once, in push order. B does not match A's block, so slot 0 gets zeros
  // and the walk stays on that block; A in slot 1 then matches it and reads 1 to 4. B's values
  // from 11 on are not handed out at all.
  _QeldsBody* swapped[2] = {B, A};
  ASSERT_TRUE(QeldsConstraintsGetForces(R, 0, swapped, 2, force, torque, lambda, phi, lo, hi, state, flags));
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(force[0][k], 0.0) << "B meets A's block first";
    EXPECT_EQ(torque[0][k], 0.0);
    EXPECT_EQ(force[1][k], 1.0 + k) << "A still matches the next unmatched block";
  }

  // A null slot gets zeros and does not step past a block either, so B is again compared with A's
  // block and gets zeros too.
  _QeldsBody* withNull[2] = {nullptr, B};
  ASSERT_TRUE(QeldsConstraintsGetForces(R, 0, withNull, 2, force, torque, lambda, phi, lo, hi, state, flags));
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(force[0][k], 0.0);
    EXPECT_EQ(force[1][k], 0.0) << "B is not the next unmatched block (A's is)";
  }
}

// A multiplier at its upper bound is flagged 3, at its lower bound (below the upper) 5;
// flags are only OR-ed, never cleared.
TEST(QeldsConstraints, GetForcesFlagsRowsAtTheirBounds) {
  Partition p(1);
  p.prepare(1, 12);
  ASSERT_TRUE(p.push({&p.bodies[0]}, {rampRows(5, 0)}, 5, {0, 0, 0, 0, 0}));
  QeldsConstraints* R = p.rows;
  // One case for each outcome: at the upper bound, at the lower, between them, beyond the upper,
  // and at a lower bound that means no limit. The first row's bounds are read back at the end as
  // -1 and 1.
  const double lambdas[5] = {1.0, -1.0, 0.5, 2.0, -DBL_MAX};
  for (int i = 0; i < 5; ++i) {
    R->lambda[i] = lambdas[i];
    R->phi[i] = 0.1 * i;
    R->indexState[i] = 2 * i;
  }
  // Row 4 has no real bounds, yet its multiplier equals the stored lower value, so it is flagged 5
  // like any row at its lower bound.
  R->lower[4] = -DBL_MAX;
  R->upper[4] = DBL_MAX;
  double force[1][4], torque[1][4], lambda[5], phi[5], lo[5], hi[5];
  // The 8 set in advance must survive: row 0 ends as 8 | 3 = 11.
  int state[5], flags[5] = {8, 0, 0, 0, 0};
  _QeldsBody* slots[1] = {&p.bodies[0]};
  ASSERT_TRUE(QeldsConstraintsGetForces(R, 0, slots, 1, force, torque, lambda, phi, lo, hi, state, flags));
  EXPECT_EQ(flags[0], 8 | 3);  // lambda == upper
  EXPECT_EQ(flags[1], 5);      // lambda == lower
  EXPECT_EQ(flags[2], 0);      // inside
  EXPECT_EQ(flags[3], 3);      // above upper
  EXPECT_EQ(flags[4], 5);      // at an unbounded lower side
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(lambda[i], lambdas[i]);
    EXPECT_EQ(phi[i], 0.1 * i);
    EXPECT_EQ(state[i], 2 * i);
  }
  EXPECT_EQ(lo[0], -1.0);
  EXPECT_EQ(hi[0], 1.0);
}

TEST(QeldsConstraints, GetForcesRefusesAConstraintThatDoesNotExist) {
  ZyTest::LogCapture log;
  Partition p(1);
  p.prepare(1, 12);
  double force[1][4], torque[1][4], v[1];
  int s[1], f[1];
  _QeldsBody* slots[1] = {&p.bodies[0]};
  // Nothing has been pushed, so even index 0 is out of range: constraints are checked against the
  // number pushed, not against the capacity of 1.
  EXPECT_FALSE(QeldsConstraintsGetForces(p.rows, 0, slots, 1, force, torque, v, v, v, v, s, f));
  EXPECT_TRUE(log.contains("QeldsConstraintsGetForces: constraint 0 does not exist.\n", Zy::kLogDebug));
}

TEST(QeldsConstraints, ResizeGrowsConstraintsAndBodiesButSetsTheRowCapacity) {
  Partition p(1);
  QeldsConstraints* R = p.rows;
  ASSERT_TRUE(QeldsConstraintsResize(R, 10, 5, 30));
  // Row capacities come out as multiples of 12: 30 becomes 36, the later 5 becomes 12, and 0 stays
  // 0.
  EXPECT_EQ(R->rowCapacity, 36);
  EXPECT_EQ(R->constraintCapacity, 10);
  EXPECT_EQ(R->blockCapacity, 20);     // two bodies per constraint
  EXPECT_EQ(R->blockRowCapacity, 36);  // the row count asked for: the world asks for block rows
  // Asking for fewer constraints and bodies keeps the 10 and 5 already there, while the row
  // capacity follows the request down.
  ASSERT_TRUE(QeldsConstraintsResize(R, 4, 2, 5));
  EXPECT_EQ(R->rowCapacity, 12);
  EXPECT_EQ(R->constraintCapacity, 10);
  EXPECT_EQ(R->bodyCapacity, 5);
  ASSERT_TRUE(QeldsConstraintsResize(R, 4, 2, 0));
  EXPECT_EQ(R->rowCapacity, 0);
}

TEST(QeldsConstraints, ResetClearsTheRowsAPackingUses) {
  Partition p(2);
  p.prepare(2, 12);
  ASSERT_TRUE(p.push({&p.bodies[0], &p.bodies[1]}, {rampRows(2, 1), rampRows(2, 1)}, 2, {0.5, 0.5}));
  QeldsConstraints* R = p.rows;
  // These values differ from what a reset leaves behind, so the checks below cannot pass by
  // chance.
  R->frictionReference[1] = 1;
  R->scaledBoxCount = 1;
  R->lcpIterations = 9;
  ASSERT_TRUE(QeldsConstraintsReset(R, 4, 2, 2));
  EXPECT_EQ(R->rowCount, 0);
  EXPECT_EQ(R->blockRowCount, 0);
  EXPECT_EQ(R->scaledBoxCount, 0);
  EXPECT_EQ(R->lcpIterations, 0);
  EXPECT_EQ(R->epsilon[0], 0.0);
  EXPECT_EQ(R->lower[1], 0.0);
  // Links and references are reset to -1 and not 0, because 0 is a valid row or block index.
  EXPECT_EQ(R->frictionReference[1], -1);
  EXPECT_EQ(R->bodyFirstBlock[0], -1);
  EXPECT_EQ(R->blockNext[0], -1);
  EXPECT_EQ(R->J[0], 0.0);
}

// The block arrays are reserved for two-body constraints: a six-body constraint after a
// two-body one grows them, and what was pushed before keeps its rows and its place.
TEST(QeldsConstraints, ManyBodyConstraintGrowsTheBlocksAndKeepsThePushedOnes) {
  Partition p(6);
  p.prepare(2, 12);
  QeldsConstraints* R = p.rows;
  // Room for 12 block rows and, at two blocks per constraint, 4 blocks. The two pushes need 2 * 2
  // + 6 * 3 = 22 block rows and 2 + 6 = 8 blocks, so both limits are passed during the second
  // push.
  ASSERT_EQ(R->blockRowCapacity, 12);
  const std::vector<double> jA = rampRows(2, 1.0), jB = rampRows(2, 50.0);
  ASSERT_TRUE(p.push({&p.bodies[0], &p.bodies[1]}, {jA, jB}, 2, {0.0, 0.0}));
  std::vector<_QeldsBody*> six;
  std::vector<std::vector<double>> js;
  // The ramps start 100 apart and hold 18 values each, so no two of these six blocks share a
  // value.
  for (int b = 0; b < 6; ++b) six.push_back(&p.bodies[b]), js.push_back(rampRows(3, 100.0 * (b + 1)));
  ASSERT_TRUE(p.push(six, js, 3, {0.0, 0.0, 0.0}));
  EXPECT_EQ(QeldsConstraintsGetNumRows(R), 2 * 2 + 6 * 3);
  EXPECT_EQ(R->blockCount, 8);
  EXPECT_GE(R->blockRowCapacity, 22);
  size_t first = 0;
  // blockJ and blockG point into J and G, so growing those arrays means the pointers of earlier
  // blocks must be set anew. The expected starts are the running sums 0, 12, 24, 42 and so on.
  for (int b = 0; b < R->blockCount; ++b) {
    EXPECT_EQ(R->blockJ[b], R->J + first) << "block " << b;
    EXPECT_EQ(R->blockG[b], R->G + first) << "block " << b;
    first += 6 * static_cast<size_t>(R->blockRows[b]);
  }
  for (int k = 0; k < 12; ++k) {
    EXPECT_EQ(R->blockJ[0][k], jA[k]);
    EXPECT_EQ(R->blockJ[1][k], jB[k]);
  }
  for (int b = 0; b < 6; ++b)
    for (int k = 0; k < 18; ++k) EXPECT_EQ(R->blockJ[2 + b][k], js[b][k]);
  EXPECT_EQ(R->bodyFirstBlock[0], 0);
  EXPECT_EQ(R->blockNext[0], 2);  // body 0's second block is the six-body constraint's first
}

// A store sized for one constraint of 12 rows: a second constraint or rows past the capacity
// are refused and leave no trace.
TEST(QeldsConstraints, PushBeyondTheCapacitiesIsRefused) {
  ZyTest::LogCapture log;
  Partition p(2);
  p.prepare(1, 12);
  QeldsConstraints* R = p.rows;
  // 13 rows exceed the 12 available, and the refusal must come before any count moves, because the
  // next push expects to start at row 0.
  EXPECT_FALSE(p.push({&p.bodies[0]}, {rampRows(13, 0)}, 13, std::vector<double>(13, 0.0)));
  EXPECT_EQ(R->rowCount, 0);
  EXPECT_EQ(R->blockCount, 0);
  ASSERT_TRUE(p.push({&p.bodies[0]}, {rampRows(2, 0)}, 2, {0, 0}));
  // The rows would fit, 2 + 2 of 12, so it is the limit of one constraint that refuses this push.
  EXPECT_FALSE(p.push({&p.bodies[1]}, {rampRows(2, 0)}, 2, {0, 0}));
  EXPECT_EQ(R->constraintCount, 1);
  EXPECT_EQ(R->rowCount, 2);
  EXPECT_TRUE(log.contains("QeldsConstraintsPushConstraint: the store is full (1 constraints).\n", Zy::kLogDebug));
  bool reported = false;
  for (const auto& e : log.entries())
    reported |= e.text.rfind("QeldsConstraintsPushConstraint: the constraint does not fit", 0) == 0;
  EXPECT_TRUE(reported);
  EXPECT_TRUE(log.contains("QeldsConstraintsPushConstraint: the constraint does not fit the store's capacities "
                           "(rows 0 + 13 of 12, blocks 0 of 2).\n",
                           Zy::kLogDebug));
}

// A null store is misuse: every function says so once, at debug level, and answers its failure
// value. Destroy included: only the null-safe coupler functions take null as nothing to do.
TEST(QeldsConstraints, EveryFunctionRefusesANullStore) {
  int counts[4] = {};
  // Functions that return nothing are wrapped with a comma and true, so for them the log line is
  // the real check. The name is kept beside the call because the expected message starts with it.
  const struct {
    const char* function;
    std::function<bool()> failed;  // true when the call answered its failure value
  } cases[] = {
      {"QeldsConstraintsDestroy", [] { return QeldsConstraintsDestroy(nullptr), true; }},
      {"QeldsConstraintsResize", [] { return !QeldsConstraintsResize(nullptr, 1, 1, 12); }},
      {"QeldsConstraintsReset", [] { return !QeldsConstraintsReset(nullptr, 4, 1, 1); }},
      {"QeldsConstraintsSetIndices", [] { return QeldsConstraintsSetIndices(nullptr, nullptr), true; }},
      {"QeldsConstraintsPushConstraint",
       [] { return !QeldsConstraintsPushConstraint(nullptr, nullptr, nullptr, 1, 1, 1); }},
      {"QeldsConstraintsGetNumRows", [] { return QeldsConstraintsGetNumRows(nullptr) == 0; }},
      {"QeldsConstraintsGetPivotCount", [&counts] { return QeldsConstraintsGetPivotCount(nullptr, 0, counts), true; }},
      {"QeldsConstraintsGetScaledBoxError", [] { return QeldsConstraintsGetScaledBoxError(nullptr) == 0.0; }},
      {"QeldsConstraintsGetScaledBoxIterations", [] { return QeldsConstraintsGetScaledBoxIterations(nullptr) == 0; }},
      {"QeldsConstraintsGetIntegrationState", [] { return QeldsConstraintsGetIntegrationState(nullptr) == 0; }},
      {"QeldsConstraintsSetType", [] { return QeldsConstraintsSetType(nullptr, 3), true; }},
      {"QeldsConstraintsGetType", [] { return QeldsConstraintsGetType(nullptr) == 0; }},
      {"QeldsConstraintsGeometricStiffnessInit", [] { return !QeldsConstraintsGeometricStiffnessInit(nullptr); }},
      {"QeldsConstraintsPivotMonitoringInit", [] { return !QeldsConstraintsPivotMonitoringInit(nullptr); }},
  };
  for (const auto& c : cases) {
    // A fresh capture per case, so that a size of 1 proves this one call logged exactly once.
    ZyTest::LogCapture log;
    EXPECT_TRUE(c.failed()) << c.function;
    EXPECT_TRUE(log.contains(std::string(c.function) + ": null row store.\n", Zy::kLogDebug)) << c.function;
    EXPECT_EQ(log.size(), 1u) << c.function;
  }
  // The pivot count getter must leave the caller's array alone when there is no store.
  for (int n : counts) EXPECT_EQ(n, 0);

  ZyTest::LogCapture log;
  EXPECT_EQ(QeldsConstraintsCreate(nullptr), nullptr);
  EXPECT_TRUE(log.contains("QeldsConstraintsCreate: null memory table.\n", Zy::kLogDebug));
  double force[1][4], torque[1][4], v[1];
  int state[1], flags[1];
  // Kept out of the table because its message differs: a null store is reported here as a
  // constraint that does not exist.
  EXPECT_FALSE(QeldsConstraintsGetForces(nullptr, 0, nullptr, 0, force, torque, v, v, v, v, state, flags));
  EXPECT_TRUE(log.contains("QeldsConstraintsGetForces: constraint 0 does not exist.\n", Zy::kLogDebug));
}

// Missing bodies, Jacobian table or output arrays are refused before anything is read or written.
TEST(QeldsConstraints, MissingInputsAndOutputsAreRefused) {
  ZyTest::LogCapture log;
  Partition p(1);
  p.prepare(1, 12);
  std::vector<double> j = rampRows(1, 0);
  double* table[1] = {j.data()};
  // The braces set all members to zero or null, so the first push below sees a table without J.
  // Later J alone is filled in, and that is enough for a push to succeed.
  QeldsInputRowFactors factors{};
  _QeldsBody* slots[1] = {&p.bodies[0]};
  EXPECT_FALSE(QeldsConstraintsPushConstraint(p.rows, &factors, slots, 1, 1, 1)) << "a table without J";
  factors.J = table;
  EXPECT_FALSE(QeldsConstraintsPushConstraint(p.rows, nullptr, slots, 1, 1, 1));
  EXPECT_FALSE(QeldsConstraintsPushConstraint(p.rows, &factors, nullptr, 1, 1, 1));
  EXPECT_EQ(log.count("QeldsConstraintsPushConstraint: null bodies or Jacobian table.\n"), 3u);
  EXPECT_TRUE(log.contains("QeldsConstraintsPushConstraint: null bodies or Jacobian table.\n", Zy::kLogDebug));
  EXPECT_EQ(p.rows->constraintCount, 0);

  // The same call with nothing missing goes through, which ties the three refusals above to the
  // missing pointers. It also provides a constraint 0, so the reads below get as far as the output
  // check.
  ASSERT_TRUE(QeldsConstraintsPushConstraint(p.rows, &factors, slots, 1, 1, 1));
  double force[1][4], torque[1][4], v[1];
  int state[1], flags[1] = {0};
  EXPECT_FALSE(QeldsConstraintsGetForces(p.rows, 0, slots, 1, nullptr, torque, v, v, v, v, state, flags));
  EXPECT_FALSE(QeldsConstraintsGetForces(p.rows, 0, slots, 1, force, torque, v, v, v, v, state, nullptr));
  EXPECT_EQ(log.count("QeldsConstraintsGetForces: null output array.\n"), 2u);
  EXPECT_TRUE(log.contains("QeldsConstraintsGetForces: null output array.\n", Zy::kLogDebug));
  EXPECT_EQ(flags[0], 0);
}

TEST(QeldsConstraints, ResetAboveTheCapacitiesIsRefused) {
  ZyTest::LogCapture log;
  Partition p(2);
  p.prepare(2, 12);
  // Each of the three calls exceeds a single capacity, in the order rows, constraints, bodies, so
  // every limit is tested without help from the others.
  EXPECT_FALSE(QeldsConstraintsReset(p.rows, 24, 2, 2));
  EXPECT_FALSE(QeldsConstraintsReset(p.rows, 12, 3, 2));
  EXPECT_FALSE(QeldsConstraintsReset(p.rows, 12, 2, 3));
  EXPECT_TRUE(QeldsConstraintsReset(p.rows, 0, 0, 50)) << "no constraints: nothing is filled";
  EXPECT_EQ(log.count("QeldsConstraintsReset: 24 rows, 2 constraints and 2 bodies exceed the capacities 12, 2, 2.\n"), 1u);
}

// Every aligned array in turn fails: the resize reports it, the store is left empty with zero
// capacities, and the packing that follows records nothing instead of writing to null.
TEST(QeldsConstraints, FailedAllocationFailsThePackingWithALoggedError) {
  for (int failFrom = 1; failFrom <= 27; failFrom += 2) {
    ZyTest::LogCapture log;
    Partition p(2, FailingTable::table(failFrom));
    // The store record must exist even at failFrom = 1, where no aligned request succeeds; the
    // failure has to surface in the resize below.
    ASSERT_NE(p.rows, nullptr);
    QeldsConstraints* R = p.rows;
    EXPECT_FALSE(QeldsConstraintsResize(R, 2, 2, 12)) << "failing request " << failFrom;
    // Running out of memory is logged as an error, unlike the misuse messages in this file, which
    // are logged at debug level.
    EXPECT_TRUE(log.contains("QeldsConstraintsResize: out of memory for 2 constraints, 2 bodies and 12 rows.\n",
                             Zy::kLogError));
    EXPECT_EQ(R->constraintCapacity, 0);
    EXPECT_EQ(R->rowCapacity, 0);
    EXPECT_EQ(R->phi, nullptr);
    // With all capacities at zero, the reset for 4 rows is refused by the ordinary capacity check,
    // and SetIndices must cope with arrays that are null.
    EXPECT_FALSE(QeldsConstraintsReset(R, 4, 2, 2));
    QeldsConstraintsSetIndices(R, &p.map);
    double* table[1] = {nullptr};
    std::vector<double> j = rampRows(1, 0);
    table[0] = j.data();
    QeldsInputRowFactors factors{};
    factors.J = table;
    _QeldsBody* slots[1] = {&p.bodies[0]};
    // The arguments are valid, so the empty store is the sole reason for this refusal.
    EXPECT_FALSE(QeldsConstraintsPushConstraint(R, &factors, slots, 1, 1, 1));
    EXPECT_EQ(QeldsConstraintsGetNumRows(R), 0);
  }
}

TEST(QeldsConstraints, OptionalArraysStartZeroedAndPivotCountsAreCopiedPerConstraint) {
  Partition p(1);
  p.prepare(2, 12);
  QeldsConstraints* R = p.rows;
  int counts[3] = {-1, -1, -1};
  ASSERT_TRUE(p.push({&p.bodies[0]}, {rampRows(1, 0)}, 1, {0}));
  ASSERT_TRUE(p.push({&p.bodies[0]}, {rampRows(3, 0)}, 3, {0, 0, 0}));
  // Without PivotMonitoringInit there is no count array; the -1 markers show that the output is
  // not touched, not even with zeros.
  QeldsConstraintsGetPivotCount(R, 1, counts);
  EXPECT_EQ(counts[0], -1) << "nothing is copied without pivot monitoring";

  ASSERT_TRUE(QeldsConstraintsPivotMonitoringInit(R));
  ASSERT_NE(R->pivotCounts, nullptr);
  for (int i = 0; i < R->rowCapacity; ++i) ASSERT_EQ(R->pivotCounts[i], 0);
  // Counts are kept per row. Constraint 0 has one row, so constraint 1 owns rows 1 to 3, and the
  // values at 1 and 3 arrive in counts[0] and counts[2].
  R->pivotCounts[1] = 4;
  R->pivotCounts[3] = 6;
  QeldsConstraintsGetPivotCount(R, 1, counts);
  EXPECT_EQ(counts[0], 4);
  EXPECT_EQ(counts[2], 6);

  ASSERT_TRUE(QeldsConstraintsGeometricStiffnessInit(R));
  double* blocks = R->gsBlocks;
  for (int i = 0; i < 144 * R->constraintCapacity; ++i) ASSERT_EQ(R->gsBlocks[i], 0.0);
  // Written so the second Init shows whether it reallocates: it must answer true and leave the
  // pointer as it is. Clearing the contents is the job of the reset that follows.
  R->gsBlocks[5] = 1.0;
  R->gsCount = 1;
  ASSERT_TRUE(QeldsConstraintsGeometricStiffnessInit(R));
  EXPECT_EQ(R->gsBlocks, blocks) << "existing storage is kept";
  ASSERT_TRUE(QeldsConstraintsReset(R, 4, 2, 1));
  EXPECT_EQ(R->gsBlocks[5], 0.0);
  EXPECT_EQ(R->gsCount, 0);
  EXPECT_EQ(R->pivotCounts[1], 0);
}

TEST(QeldsConstraints, TypeAndResultGetters) {
  Partition p(1);
  p.prepare(1, 12);
  QeldsConstraintsSetType(p.rows, 1);
  EXPECT_EQ(QeldsConstraintsGetType(p.rows), 1);
  p.rows->scaledBoxIterations = 3;
  p.rows->scaledBoxError = 0.25;
  p.rows->integrationState = 2;
  EXPECT_EQ(QeldsConstraintsGetScaledBoxIterations(p.rows), 3);
  EXPECT_EQ(QeldsConstraintsGetScaledBoxError(p.rows), 0.25);
  EXPECT_EQ(QeldsConstraintsGetIntegrationState(p.rows), 2);
  // A reset clears results such as the integration state but not the type, which is a setting and
  // need not be set again for each packing.
  ASSERT_TRUE(QeldsConstraintsReset(p.rows, 4, 1, 1));
  EXPECT_EQ(QeldsConstraintsGetIntegrationState(p.rows), 0);
  EXPECT_EQ(QeldsConstraintsGetType(p.rows), 1) << "the type survives a reset";
}

// Sizes whose element counts would overflow the store's int indices, and negative sizes, are
// refused before anything changes; a store sized before keeps its capacities and its arrays.
TEST(QeldsConstraints, ResizeRefusesSizesItCannotIndex) {
  ZyTest::LogCapture log;
  Partition p(2);
  p.prepare(2, 12);
  QeldsConstraints* R = p.rows;
  // Kept to show that a refused resize neither frees nor replaces the arrays; equal capacities
  // alone would not reveal that.
  double* phi = R->phi;
  // The limit concerns element counts, not the sizes themselves. At 144 geometric stiffness values
  // per constraint, 15000000 constraints need 2160000000 elements, just above the int maximum of
  // 2147483647.
  const int cases[][2] = {{2, 0x7fffffff}, {2, 60000000}, {15000000, 12}};
  for (const auto& c : cases) {
    EXPECT_FALSE(QeldsConstraintsResize(R, c[0], 2, c[1])) << c[0] << " constraints, " << c[1] << " rows";
    EXPECT_TRUE(log.contains("QeldsConstraintsResize: " + std::to_string(c[0]) + " constraints and " +
                             std::to_string(c[1]) + " rows are more than the store can index.\n", Zy::kLogDebug));
    EXPECT_EQ(R->rowCapacity, 12);
    EXPECT_EQ(R->constraintCapacity, 2);
    EXPECT_EQ(R->phi, phi);
  }
  // One size is negative in each case, so each of the three arguments has to be checked on its
  // own.
  const int negative[][3] = {{-1, 2, 12}, {2, -1, 12}, {2, 2, -1}};
  for (const auto& c : negative) {
    EXPECT_FALSE(QeldsConstraintsResize(R, c[0], c[1], c[2]));
    EXPECT_TRUE(log.contains("QeldsConstraintsResize: negative size (" + std::to_string(c[0]) + " constraints, " +
                             std::to_string(c[1]) + " bodies, " + std::to_string(c[2]) + " rows).\n", Zy::kLogDebug));
    EXPECT_EQ(R->rowCapacity, 12);
    EXPECT_EQ(R->phi, phi);
  }
  EXPECT_TRUE(p.push({&p.bodies[0]}, {rampRows(2, 0)}, 2, {0, 0})) << "the store is still usable";
}

// A body that takes part but whose Jacobian block pointer is null: the push is refused with its
// own message and records nothing.
TEST(QeldsConstraints, PushWithoutJacobianRowsForABodyIsRefused) {
  ZyTest::LogCapture log;
  Partition p(2);
  p.prepare(2, 12);
  std::vector<double> j = rampRows(1, 0);
  // A null Jacobian pointer for a body that is present is an error, whereas a null body simply
  // drops its slot.
  double* table[2] = {j.data(), nullptr};
  QeldsInputRowFactors factors{};
  factors.J = table;
  _QeldsBody* slots[2] = {&p.bodies[0], &p.bodies[1]};
  EXPECT_FALSE(QeldsConstraintsPushConstraint(p.rows, &factors, slots, 2, 1, 1));
  EXPECT_TRUE(log.contains("QeldsConstraintsPushConstraint: body slot 1 has no Jacobian rows.\n", Zy::kLogDebug));
  EXPECT_EQ(p.rows->constraintCount, 0);
  EXPECT_EQ(p.rows->blockCount, 0);
  // Slot 0 was valid, yet its body has no block: the slots must be checked before the first one is
  // linked, or a half-recorded constraint would remain.
  EXPECT_EQ(p.rows->bodyFirstBlock[0], -1);
}

// Every block the store takes from its table comes back: the record, the kind array, the
// arrays of each resize and the optional arrays.
TEST(QeldsConstraints, DestroyGivesEveryBlockBack) {
  // Stands ahead of the create call so that the store's very first block is already counted.
  ZyTest::CountingMemoryAPI counting;
  QeldsConstraints* R = QeldsConstraintsCreate(QelMemoryAPI);
  ASSERT_NE(R, nullptr);
  ASSERT_TRUE(QeldsConstraintsResize(R, 3, 2, 12));
  ASSERT_TRUE(QeldsConstraintsPivotMonitoringInit(R));
  ASSERT_TRUE(QeldsConstraintsGeometricStiffnessInit(R));
  // Grows the store while the optional arrays exist, so the blocks of the first sizing must be
  // returned as well as those in use at the end.
  ASSERT_TRUE(QeldsConstraintsResize(R, 5, 4, 30));
  ASSERT_TRUE(QeldsConstraintsGeometricStiffnessInit(R));
  // Guards the final check: if the counter were not in use, live would be 0 after the destroy
  // whatever the store did.
  EXPECT_GT(ZyTest::CountingMemoryAPI::live, 1);
  QeldsConstraintsDestroy(R);
  EXPECT_EQ(ZyTest::CountingMemoryAPI::live, 0);
}
