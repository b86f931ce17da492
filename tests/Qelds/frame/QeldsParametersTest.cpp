#include <QeldsParameters.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <string>

#include "support/LogCapture.h"

TEST(QeldsParameters, NullBlockIsRefused) {
  ZyTest::LogCapture log;
  QeldsParametersSetDefault(nullptr);
  EXPECT_FALSE(QeldsValidateQeldsParameters(nullptr));
  QeldsFrameDestroy(nullptr);
  for (const char* text : {"QeldsParametersSetDefault: Parameters is null.\n",
                           "QeldsValidateQeldsParameters: Parameters is null.\n",
                           "QeldsFrameDestroy: Parameters is null.\n"})
    EXPECT_TRUE(log.contains(text, Zy::kLogDebug)) << text;
  EXPECT_EQ(log.size(), 3u);
}

// A block without a frame has no LCP function to run: invalid, said at trace level.
TEST(QeldsParameters, DefaultsHaveNoFrameAndAreNotValidWithoutOne) {
  QeldsParameters params{};
  QeldsParametersSetDefault(&params);
  EXPECT_EQ(params.frame, nullptr);
  ZyTest::LogCapture log;
  EXPECT_FALSE(QeldsValidateQeldsParameters(&params));
  EXPECT_TRUE(log.contains("QeldsStep: no such lcp solver : 0\n", Zy::kLogTrace));
}

// One row per setting of the block and a value without meaning: the check refuses the block in
// the caller's name, naming the setting. Every default passes.
TEST(QeldsParameters, CheckRefusesEverySettingWithoutMeaning) {
  const struct {
    const char* text;  // after "Caller: "
    void (*spoil)(QeldsParameters&);
  } cases[] = {
      {"The coupling iteration limit must not be negative.\n", [](QeldsParameters& p) { p.maxCouplingIterations = -1; }},
      {"The LCP function index must name one of the frame's LCP functions.\n",
       [](QeldsParameters& p) { p.lcp.functionIndex = 1; }},
      {"The LCP function index must name one of the frame's LCP functions.\n",
       [](QeldsParameters& p) { p.lcp.functionIndex = -1; }},
      {"The LCP iteration limit must not be negative.\n", [](QeldsParameters& p) { p.lcp.maxIterations = -1; }},
      {"The block iteration limit must not be negative.\n",
       [](QeldsParameters& p) { p.lcp.blockPivotIterations = INT_MIN; }},
      {"The LCP tolerance must be finite.\n", [](QeldsParameters& p) { p.lcp.tolerance = std::nan(""); }},
      {"The LCP tolerance must not be negative.\n", [](QeldsParameters& p) { p.lcp.tolerance = -1e-9; }},
      {"The scaled-box iteration limit must not be negative.\n",
       [](QeldsParameters& p) { p.lcp.scaledBoxMaxIterations = -1; }},
      {"The scaled-box tolerance must be finite.\n", [](QeldsParameters& p) { p.lcp.scaledBoxTolerance = HUGE_VAL; }},
      {"The degeneracy filter must not be negative.\n", [](QeldsParameters& p) { p.lcp.degeneracyFilter = -1.0; }},
      {"The problem-dump flag must be 0 or 1.\n", [](QeldsParameters& p) { p.lcp.problemDump = -1; }},
      {"The iterative iteration limit must not be negative.\n",
       [](QeldsParameters& p) { p.iterativeMaxIterations = -20; }},
      {"The iterative tolerance must be finite.\n", [](QeldsParameters& p) { p.iterativeTolerance = -HUGE_VAL; }},
      {"The constraint solver id must be 0, 1 or 2.\n", [](QeldsParameters& p) { p.constraintSolverId = 3; }},
      {"The constraint solver id must be 0, 1 or 2.\n", [](QeldsParameters& p) { p.constraintSolverId = -1; }},
  };
  QeldsParameters good{};
  QeldsParametersSetDefault(&good);
  {
    ZyTest::LogCapture log;
    EXPECT_TRUE(QeldsParametersCheck(&good, "Caller"));
    EXPECT_EQ(log.size(), 0u);
  }
  {
    QeldsParameters on = good;
    on.lcp.cycleDetection = 2;  // any non-zero value switches cycle detection on
    EXPECT_TRUE(QeldsParametersCheck(&on, "Caller"));
  }
  for (const auto& c : cases) {
    QeldsParameters p = good;
    c.spoil(p);
    ZyTest::LogCapture log;
    EXPECT_FALSE(QeldsParametersCheck(&p, "Caller")) << c.text;
    EXPECT_EQ(log.count(std::string("Caller: ") + c.text), 1u) << c.text;
    EXPECT_EQ(log.size(), 1u) << c.text;
  }
  ZyTest::LogCapture log;
  EXPECT_FALSE(QeldsParametersCheck(nullptr, "Caller"));
  EXPECT_TRUE(log.contains("QeldsParametersCheck: Parameters is null.\n", Zy::kLogDebug));
}

// The LCP function rule and the frame check agree: index 0 is the frame's only function.
TEST(QeldsParameters, TheLCPFunctionRuleIsTheFramesTable) {
  EXPECT_EQ(QeldsLCPFunctionFault(0), nullptr);
  EXPECT_NE(QeldsLCPFunctionFault(1), nullptr);
  EXPECT_NE(QeldsLCPFunctionFault(-1), nullptr);
  for (int id = 0; id < 3; ++id) EXPECT_EQ(QeldsConstraintSolverFault(id), nullptr) << id;
  EXPECT_EQ(QeldsNonNegativeFault(0.0), nullptr);
  EXPECT_EQ(QeldsNonNegativeFault(DBL_MAX), nullptr);
  EXPECT_EQ(QeldsCountFault(0), nullptr);
  EXPECT_EQ(QeldsCountFault(INT_MAX), nullptr);
}
