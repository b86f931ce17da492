#include <QelChunk.h>
#include <QelMemoryPool.h>
#include <QeldsBody.h>
#include <QeldsConstraintFrames.h>
#include <QeldsConstraints.h>
#include <QeldsFrame.h>
#include <StepperData.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"
#include "support/RefusalTable.h"

TEST(QeldsConstraintFrames, CreateRefusesAnUnknownTypeAndANullTable) {
  ZyTest::LogCapture log;
  for (int type : {-1, 3}) {
    EXPECT_EQ(QeldsConstraintFramesCreate(QelMemoryAPI, type), nullptr) << type;
    EXPECT_TRUE(log.contains("QeldsConstraintFramesCreate: Type " + std::to_string(type) + " is not 0, 1 or 2.\n",
                             Zy::kLogDebug));
  }
  EXPECT_EQ(QeldsConstraintFramesCreate(nullptr, 0), nullptr);
  EXPECT_TRUE(log.contains("QeldsConstraintFramesCreate: null memory table.\n", Zy::kLogDebug));

  log.clear();
  for (int type = 0; type <= 2; ++type) {
    QeldsConstraintFrames* frames = QeldsConstraintFramesCreate(QelMemoryAPI, type);
    ASSERT_NE(frames, nullptr) << type;
    EXPECT_EQ(frames->type, type);
    EXPECT_EQ(QeldsConstraintFramesGetThreaded(frames), 1);
    QeldsConstraintFramesDestroy(frames);
  }
  EXPECT_EQ(log.size(), 0u);
}

// A world may have no coupler: destroy and reset take null as nothing to do; every other
// function refuses it once, at debug level, with its failure value.
TEST(QeldsConstraintFrames, NullCouplerIsRefusedExceptByDestroyAndReset) {
  {
    ZyTest::LogCapture log;
    QeldsConstraintFramesDestroy(nullptr);
    QeldsConstraintFramesReset(nullptr);
    EXPECT_EQ(log.size(), 0u);
  }
  const struct {
    const char* function;
    std::function<bool()> failed;
  } cases[] = {
      {"QeldsConstraintFramesGetThreaded", [] { return QeldsConstraintFramesGetThreaded(nullptr) == 0; }},
      {"QeldsConstraintFramesSetThreaded", [] { return QeldsConstraintFramesSetThreaded(nullptr, 1) == 0; }},
      {"QeldsConstraintFramesSetFrameCouplingIterations",
       [] { return QeldsConstraintFramesSetFrameCouplingIterations(nullptr, 0, 1), true; }},
      {"QeldsConstraintFramesGetConstraints",
       [] { return QeldsConstraintFramesGetConstraints(nullptr, 0) == nullptr; }},
      {"QeldsConstraintFramesGetParameters", [] { return QeldsConstraintFramesGetParameters(nullptr, 0) == nullptr; }},
      {"QeldsConstraintFramesGetQeldsFrame", [] { return QeldsConstraintFramesGetQeldsFrame(nullptr, 0) == nullptr; }},
      {"QeldsConstraintFramesGetStepCount", [] { return QeldsConstraintFramesGetStepCount(nullptr) == 0; }},
      {"QeldsConstraintFramesPrintMemoryUsage", [] { return QeldsConstraintFramesPrintMemoryUsage(nullptr), true; }},
      {"QeldsConstraintFramesGetLCPMatrixEnvelopeSize",
       [] { return QeldsConstraintFramesGetLCPMatrixEnvelopeSize(nullptr) == 0.0; }},
      {"QeldsConstraintFramesGetLCPMatrixNbZeroInEnvelope",
       [] { return QeldsConstraintFramesGetLCPMatrixNbZeroInEnvelope(nullptr) == 0.0; }},
      {"QeldsConstraintFramesEnableLCPMatrixProfiling",
       [] { return QeldsConstraintFramesEnableLCPMatrixProfiling(nullptr, true), true; }},
      {"QeldsConstraintFramesGetCouplingIterationCount",
       [] { return QeldsConstraintFramesGetCouplingIterationCount(nullptr) == 0; }},
      {"QeldsConstraintFramesGetCouplingConverged", [] { return !QeldsConstraintFramesGetCouplingConverged(nullptr); }},
      {"QeldsConstraintFramesResizeIfNeeded",
       [] {
         return QeldsConstraintFramesResizeIfNeeded(nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr, 0, nullptr, 0, nullptr),
                true;
       }},
      {"QeldsConstraintFramesGetCouplingTolerance",
       [] { return QeldsConstraintFramesGetCouplingTolerance(nullptr) == 0.0; }},
      {"QeldsConstraintFramesSetCouplingTolerance",
       [] { return QeldsConstraintFramesSetCouplingTolerance(nullptr, 1.0) == 0.0; }},
      {"QeldsConstraintFramesGetTimings", [] { return QeldsConstraintFramesGetTimings(nullptr) == nullptr; }},
      {"QeldsConstraintFramesGetMemoryPool", [] { return QeldsConstraintFramesGetMemoryPool(nullptr, 0) == nullptr; }},
      {"QeldsConstraintFramesSetStepFunc", [] { return QeldsConstraintFramesSetStepFunc(nullptr, nullptr), true; }},
      {"QeldsStep", [] { return QeldsStep(nullptr, 1) == 0; }},
  };
  for (const auto& c : cases) {
    ZyTest::LogCapture log;
    EXPECT_TRUE(c.failed()) << c.function;
    EXPECT_TRUE(log.contains(std::string(c.function) + ": Frames is null.\n", Zy::kLogDebug)) << c.function;
    EXPECT_EQ(log.size(), 1u) << c.function;
  }
}

TEST(QeldsConstraintFrames, CouplingBudgetOfAMissingPartitionIsRefused) {
  QeldsConstraintFrames* frames = QeldsConstraintFramesCreate(QelMemoryAPI, 1);
  ASSERT_NE(frames, nullptr);
  ZyTest::LogCapture log;
  QeldsConstraintFramesSetFrameCouplingIterations(frames, 0, 3);
  QeldsConstraintFramesSetFrameCouplingIterations(frames, -1, 3);
  EXPECT_TRUE(log.contains("QeldsConstraintFramesSetFrameCouplingIterations: No partition 0.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldsConstraintFramesSetFrameCouplingIterations: No partition -1.\n", Zy::kLogDebug));
  QeldsConstraintFramesDestroy(frames);
}

// Any threaded flag is kept as given (a positive one asks for the threaded solve); a coupling budget is a count, so
// a negative one is refused.
TEST(QeldsConstraintFrames, SettersRefuseValuesWithoutMeaning) {
  QeldsConstraintFrames* frames = QeldsConstraintFramesCreate(QelMemoryAPI, 0);
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(QeldsConstraintFramesSetThreaded(frames, 0), 1);
  int previous = 0;
  for (int flag : {2, -1, 1 << 30}) {
    ZyTest::LogCapture log;
    EXPECT_EQ(QeldsConstraintFramesSetThreaded(frames, flag), previous) << flag;
    EXPECT_EQ(log.size(), 0u) << flag;
    EXPECT_EQ(QeldsConstraintFramesGetThreaded(frames), flag) << flag;
    previous = flag;
  }
  ZyTest::LogCapture log;
  QeldsConstraintFramesSetFrameCouplingIterations(frames, 0, -1);
  EXPECT_EQ(log.count("QeldsConstraintFramesSetFrameCouplingIterations: The coupling iteration limit must not be "
                      "negative.\n"),
            1u);
  EXPECT_EQ(log.size(), 1u);
  QeldsConstraintFramesDestroy(frames);
}

namespace {

// The per-partition arrays of a slice as the world hands them over, for partitions 0 .. n-1.
struct Slice {
  std::vector<int> constraints, bodies, rows, offsets, order, keys;
  std::vector<uint8_t> noAddedMass;
  std::vector<_QeldsBody> records;
  std::vector<_QeldsBody*> bodyArray;

  // One partition per entry of bodyCounts, with c constraints and r rows each.
  Slice(std::vector<int> bodyCounts, int c, int r) : bodies(std::move(bodyCounts)) {
    const size_t n = bodies.size();
    constraints.assign(n, c);
    rows.assign(n, r);
    noAddedMass.assign(n, 0);
    int total = 0;
    for (int b : bodies) {
      offsets.push_back(total);
      total += b;
    }
    records.resize(total);
    for (_QeldsBody& b : records) bodyArray.push_back(&b);
  }
  void resize(QeldsConstraintFrames* frames, int nSecondary, int pivots = 0) {
    QeldsConstraintFramesResizeIfNeeded(frames, 0, static_cast<int>(bodies.size()), constraints.data(), bodies.data(),
                                        rows.data(), bodyArray.data(), offsets.data(),
                                        order.empty() ? nullptr : order.data(), nSecondary, noAddedMass.data(),
                                        pivots, keys.empty() ? nullptr : keys.data());
  }
};

}  // namespace

// Slot i holds partition order[i]: the primary partitions take the primary slots in order, the
// secondary ones the secondary slots; each slot gets its partition's bodies, flags, slice key,
// a row store that fits and a pool of 256 bytes per row and one more.
TEST(QeldsConstraintFrames, ResizeLaysOutTheSliceInOrder) {
  QeldsConstraintFrames* frames = QeldsConstraintFramesCreate(QelMemoryAPI, 0);
  Slice slice({2, 3, 4}, 5, 7);
  slice.rows = {7, 30, 1};
  slice.noAddedMass = {0, 1, 0};
  slice.order = {2, 0, 1};
  slice.resize(frames, 1, 1);
  ASSERT_EQ(frames->partitionCount(), 3);
  EXPECT_EQ(frames->primaryCount, 2);
  EXPECT_EQ(frames->secondaryCount, 1);
  ASSERT_EQ(frames->primaryList.size(), 2u);
  ASSERT_EQ(frames->secondaryList.size(), 1u);
  EXPECT_EQ(frames->partitionList[0], frames->primaryList[0]);
  EXPECT_EQ(frames->partitionList[1], frames->primaryList[1]);
  EXPECT_EQ(frames->partitionList[2], frames->secondaryList[0]);
  for (int slot = 0; slot < 3; ++slot) {
    const int p = slice.order[slot];
    StepperData* sd = frames->partitionList[slot];
    EXPECT_EQ(sd->bodies, slice.bodyArray.data() + slice.offsets[p]) << slot;
    EXPECT_EQ(sd->bodyCount, slice.bodies[p]) << slot;
    EXPECT_EQ(sd->noAddedMass, slice.noAddedMass[p]) << slot;
    EXPECT_EQ(sd->sliceKey, INT_MAX) << slot;
    const QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(frames, slot);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows, sd->constraints());
    EXPECT_GE(rows->rowCapacity, slice.rows[p]) << slot;
    EXPECT_EQ(rows->rowCapacity % 12, 0) << slot;
    EXPECT_GE(rows->constraintCapacity, 5) << slot;
    EXPECT_GE(rows->bodyCapacity, slice.bodies[p]) << slot;
    EXPECT_NE(rows->pivotCounts, nullptr) << slot;
    const QeldsParameters* params = QeldsConstraintFramesGetParameters(frames, slot);
    EXPECT_EQ(params, &sd->parameters);
    EXPECT_EQ(params->poolSize, 256u * (slice.rows[p] + 1)) << slot;
    EXPECT_NE(params->poolBuffer, nullptr) << slot;
    EXPECT_EQ(QeldsConstraintFramesGetMemoryPool(frames, slot), &sd->chunk);
    EXPECT_EQ(QeldsConstraintFramesGetQeldsFrame(frames, slot), sd->frame());
    EXPECT_NE(sd->frame(), nullptr);
  }
  // With slice keys; a smaller slice keeps the slots it made.
  slice.keys = {4, 5, 6};
  slice.resize(frames, 0);
  EXPECT_EQ(frames->partitionList[0]->sliceKey, 6);
  EXPECT_EQ(frames->partitionList[2]->sliceKey, 5);
  EXPECT_EQ(frames->primaryList.size(), 3u);
  EXPECT_EQ(frames->secondaryList.size(), 1u);
  QeldsConstraintFramesDestroy(frames);
}

// A pool that had to take k bytes from the heap is k bytes larger in the next step; it never
// shrinks.
TEST(QeldsConstraintFrames, PoolGrowsByItsOverflowAndNeverShrinks) {
  QeldsConstraintFrames* frames = QeldsConstraintFramesCreate(QelMemoryAPI, 0);
  Slice slice({1}, 1, 3);
  slice.resize(frames, 0);
  QeldsParameters* params = QeldsConstraintFramesGetParameters(frames, 0);
  EXPECT_EQ(params->poolSize, 1024u);
  params->heapBytesNeeded = 500;
  slice.resize(frames, 0);
  EXPECT_EQ(params->poolSize, 1524u);
  EXPECT_EQ(params->heapBytesNeeded, 0u);
  slice.rows = {0};
  slice.resize(frames, 0);
  EXPECT_EQ(params->poolSize, 1524u);
  // The pool works in the buffer it was given.
  QelMemoryPool* pool = params->memoryPool;
  ASSERT_NE(pool, nullptr);
  char* p = static_cast<char*>(pool->create_aligned(64, 16, "probe"));
  EXPECT_GE(p, static_cast<char*>(params->poolBuffer));
  EXPECT_LT(p, static_cast<char*>(params->poolBuffer) + params->poolSize);
  EXPECT_EQ(pool->extra_bytes_needed(), 0u);
  QeldsConstraintFramesDestroy(frames);
}

// A slice that cannot be laid out is refused before anything changes.
TEST(QeldsConstraintFrames, ResizeRefusesASliceThatCannotBeLaidOut) {
  QeldsConstraintFrames* frames = QeldsConstraintFramesCreate(QelMemoryAPI, 0);
  Slice slice({2, 2}, 1, 3);
  slice.resize(frames, 0);
  const auto resize = [&](int first, int last, int nSecondary, _QeldsBody** bodies, const int* counts) {
    return [=, &slice] {
      QeldsConstraintFramesResizeIfNeeded(frames, first, last, counts ? counts : slice.constraints.data(),
                                          slice.bodies.data(), slice.rows.data(), bodies, slice.offsets.data(),
                                          nullptr, nSecondary, slice.noAddedMass.data(), 0, nullptr);
    };
  };
  static const int negative[2] = {1, -1};
  const auto slots = [&] { return static_cast<double>(frames->partitionCount()); };
  const ZyTest::Refusal cases[] = {
      {"QeldsConstraintFramesResizeIfNeeded: Slice 1..0 is not a range of partitions.\n",
       resize(1, 0, 0, slice.bodyArray.data(), nullptr), slots},
      {"QeldsConstraintFramesResizeIfNeeded: Slice -1..1 is not a range of partitions.\n",
       resize(-1, 1, 0, slice.bodyArray.data(), nullptr), slots},
      {"QeldsConstraintFramesResizeIfNeeded: 3 secondary partitions do not fit a slice of 2.\n",
       resize(0, 2, 3, slice.bodyArray.data(), nullptr), slots},
      {"QeldsConstraintFramesResizeIfNeeded: -1 secondary partitions do not fit a slice of 2.\n",
       resize(0, 2, -1, slice.bodyArray.data(), nullptr), slots},
      {"QeldsConstraintFramesResizeIfNeeded: Partition 1 has a negative count or body offset.\n",
       resize(0, 2, 0, slice.bodyArray.data(), negative), slots},
      {"QeldsConstraintFramesResizeIfNeeded: Body array is null.\n", resize(0, 2, 0, nullptr, nullptr), slots},
      {"QeldsConstraintFramesResizeIfNeeded: A per-partition count array is null.\n",
       [&] {
         QeldsConstraintFramesResizeIfNeeded(frames, 0, 1, nullptr, slice.bodies.data(), slice.rows.data(),
                                             slice.bodyArray.data(), slice.offsets.data(), nullptr, 0,
                                             slice.noAddedMass.data(), 0, nullptr);
       },
       slots},
  };
  ZyTest::expectRefused(cases, frames, sizeof(*frames));
  EXPECT_EQ(frames->partitionCount(), 2);
  QeldsConstraintFramesDestroy(frames);
}

// The slot functions know only the slots of the current slice.
TEST(QeldsConstraintFrames, SlotFunctionsRefuseASlotOutsideTheSlice) {
  QeldsConstraintFrames* frames = QeldsConstraintFramesCreate(QelMemoryAPI, 0);
  Slice slice({1, 1}, 1, 3);
  slice.resize(frames, 0);
  const struct {
    const char* function;
    std::function<bool(int)> failed;
  } cases[] = {
      {"QeldsConstraintFramesGetConstraints",
       [&](int s) { return QeldsConstraintFramesGetConstraints(frames, s) == nullptr; }},
      {"QeldsConstraintFramesGetParameters",
       [&](int s) { return QeldsConstraintFramesGetParameters(frames, s) == nullptr; }},
      {"QeldsConstraintFramesGetQeldsFrame",
       [&](int s) { return QeldsConstraintFramesGetQeldsFrame(frames, s) == nullptr; }},
      {"QeldsConstraintFramesGetMemoryPool",
       [&](int s) { return QeldsConstraintFramesGetMemoryPool(frames, s) == nullptr; }},
      {"QeldsConstraintFramesSetFrameCouplingIterations",
       [&](int s) { return QeldsConstraintFramesSetFrameCouplingIterations(frames, s, 4), true; }},
  };
  for (const auto& c : cases) {
    for (int slot : {-1, 2}) {
      ZyTest::LogCapture log;
      EXPECT_TRUE(c.failed(slot)) << c.function << " " << slot;
      EXPECT_EQ(log.count(std::string(c.function) + ": No partition " + std::to_string(slot) + ".\n"), 1u)
          << c.function;
      EXPECT_EQ(log.size(), 1u) << c.function;
    }
  }
  QeldsConstraintFramesSetFrameCouplingIterations(frames, 1, 4);
  EXPECT_EQ(frames->partitionList[1]->couplingBudget, 4);
  EXPECT_EQ(frames->partitionList[0]->couplingBudget, 0);
  QeldsConstraintFramesDestroy(frames);
}

// The largest coupling budget of the current primary partitions, at least 1; the secondary
// partitions' budgets do not count.
TEST(QeldsConstraintFrames, MaxIterationIsTheLargestPrimaryBudget) {
  QeldsConstraintFrames* frames = QeldsConstraintFramesCreate(QelMemoryAPI, 0);
  EXPECT_EQ(frames->getStepperDataMaxIteration(), 1);
  Slice slice({1, 1, 1}, 1, 3);
  slice.resize(frames, 1);
  EXPECT_EQ(frames->getStepperDataMaxIteration(), 1);
  QeldsConstraintFramesSetFrameCouplingIterations(frames, 1, 6);
  QeldsConstraintFramesSetFrameCouplingIterations(frames, 2, 9);
  EXPECT_EQ(frames->getStepperDataMaxIteration(), 6);
  QeldsConstraintFramesDestroy(frames);
}

TEST(QeldsConstraintFrames, CouplingToleranceTakesFiniteNonNegativeValues) {
  QeldsConstraintFrames* frames = QeldsConstraintFramesCreate(QelMemoryAPI, 0);
  EXPECT_EQ(QeldsConstraintFramesSetCouplingTolerance(frames, 0.25), 0.0);
  EXPECT_EQ(QeldsConstraintFramesSetCouplingTolerance(frames, 0.5), 0.25);
  const auto set = [frames](double v) { return [=] { QeldsConstraintFramesSetCouplingTolerance(frames, v); }; };
  const auto get = [frames] { return QeldsConstraintFramesGetCouplingTolerance(frames); };
  const ZyTest::Refusal cases[] = {
      {"QeldsConstraintFramesSetCouplingTolerance: The coupling tolerance must be finite.\n", set(std::nan("")), get},
      {"QeldsConstraintFramesSetCouplingTolerance: The coupling tolerance must be finite.\n", set(HUGE_VAL), get},
      {"QeldsConstraintFramesSetCouplingTolerance: The coupling tolerance must not be negative.\n", set(-1e-9), get},
  };
  ZyTest::expectRefused(cases, frames, sizeof(*frames));
  EXPECT_EQ(get(), 0.5);
  QeldsConstraintFramesDestroy(frames);
}

// The timings are six zeros the point-force coupler never writes; the memory report names every
// slot's capacities.
TEST(QeldsConstraintFrames, TimingsAndMemoryReport) {
  QeldsConstraintFrames* frames = QeldsConstraintFramesCreate(QelMemoryAPI, 0);
  const double* t = QeldsConstraintFramesGetTimings(frames);
  ASSERT_EQ(t, frames->timings);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(t[k], 0.0);
  Slice slice({2, 3}, 4, 13);
  slice.resize(frames, 0);
  ZyTest::LogCapture log;
  QeldsConstraintFramesPrintMemoryUsage(frames);
  EXPECT_TRUE(log.contains("Frame 0: partCount=2, constraintCount=4, maxRows=24\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("Frame 1: partCount=3, constraintCount=4, maxRows=24\n", Zy::kLogDebug));
  EXPECT_EQ(log.size(), 2u);
  QeldsConstraintFramesDestroy(frames);
}

// Reset forgets the step: counts, the current slots' coupling iterations, the statistics.
TEST(QeldsConstraintFrames, ResetForgetsThePerStepState) {
  QeldsConstraintFrames* frames = QeldsConstraintFramesCreate(QelMemoryAPI, 0);
  Slice slice({1, 1}, 1, 3);
  slice.resize(frames, 1);
  frames->stepCount = 4;
  frames->couplingIterationCount = 3;
  frames->couplingConverged = 1;
  frames->envelopeAccumulator = frames->zeroAccumulator = 2.0;
  frames->sampleCount = 5;
  for (StepperData* sd : frames->partitionList) sd->couplingIterations = 2;
  QeldsConstraintFramesReset(frames);
  EXPECT_EQ(QeldsConstraintFramesGetStepCount(frames), 0);
  EXPECT_EQ(QeldsConstraintFramesGetCouplingIterationCount(frames), 0);
  EXPECT_FALSE(QeldsConstraintFramesGetCouplingConverged(frames));
  EXPECT_EQ(QeldsConstraintFramesGetLCPMatrixEnvelopeSize(frames), 0.0);
  EXPECT_EQ(QeldsConstraintFramesGetLCPMatrixNbZeroInEnvelope(frames), 0.0);
  for (StepperData* sd : frames->partitionList) EXPECT_EQ(sd->couplingIterations, 0);
  QeldsConstraintFramesDestroy(frames);
}

// Every block the coupler, its slots, row stores, frames, solvers' frames and pools took goes
// back to the memory table.
TEST(QeldsConstraintFrames, DestroyGivesEveryBlockBack) {
  ZyTest::CountingMemoryAPI api;
  for (int type = 0; type <= 2; ++type) {
    QeldsConstraintFrames* frames = QeldsConstraintFramesCreate(QelMemoryAPI, type);
    Slice slice({2, 2, 2}, 3, 9);
    slice.resize(frames, 1);
    EXPECT_GT(api.live, 0);
    QeldsConstraintFramesDestroy(frames);
    EXPECT_EQ(api.live, 0) << type;
  }
}
