#include <QeldsConstraintFrames.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/LogCapture.h"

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

// Any non-zero threaded flag means threaded and is kept as given; a coupling budget is a count, so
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
