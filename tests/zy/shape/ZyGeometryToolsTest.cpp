// Means, covariances and principal axes of point sets: the corners of a box have the box's axes
// as principal axes, with the squared half extents as variances.
#include <Zy/ZyGeometryTools>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <vector>

#include "support/LogCapture.h"

namespace {

using Zy::ZyGeometryTools;
using ZyTest::LogCapture;
using Vector3 = ZyGeometryTools::Vector3;

// The corners of [-hx, hx] x [-hy, hy] x [-hz, hz] moved by centre.
std::vector<Vector3> boxCorners(const Vector3& h, const Vector3& centre) {
  std::vector<Vector3> corners;
  for (int i = 0; i < 8; ++i)
    corners.push_back(centre + Vector3(i & 1 ? h[0] : -h[0], i & 2 ? h[1] : -h[1], i & 4 ? h[2] : -h[2]));
  return corners;
}

ZyGeometryTools::Points view(const std::vector<Vector3>& points) {
  return ZyGeometryTools::Points(points.data(), points.data() + points.size());
}

// Each corner is ±h along every axis: the variance along axis a is h_a², the covariances 0.
// Sorted, the eigenvalues are 9, 4, 1 with the eigenvectors along z, y, x.
TEST(ZyGeometryToolsTest, BoxCornersHaveTheBoxAxesAsPrincipalAxes) {
  const std::vector<Vector3> corners = boxCorners(Vector3(1, 2, 3), Vector3(5, -1, 2));
  EXPECT_EQ(ZyGeometryTools::computeMean(view(corners)), Vector3(5, -1, 2));
  double vectors[3][3], values[3], covariance[3][3];
  Vector3 mean;
  ASSERT_TRUE(ZyGeometryTools::performPrincipalComponentAnalysis(view(corners), vectors, values, covariance, mean));
  EXPECT_EQ(mean, Vector3(5, -1, 2));
  const double expected[3][3] = {{1, 0, 0}, {0, 4, 0}, {0, 0, 9}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(covariance[r][c], expected[r][c], 1e-12) << r << c;
  EXPECT_NEAR(values[0], 9.0, 1e-12);
  EXPECT_NEAR(values[1], 4.0, 1e-12);
  EXPECT_NEAR(values[2], 1.0, 1e-12);
  // Column k is eigenvector k: z, y, x up to sign.
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(std::fabs(vectors[2 - k][k]), 1.0, 1e-12) << k;
}

// The matrix passed in is added to before the scaling by 1/n.
TEST(ZyGeometryToolsTest, CovarianceAddsToTheMatrixPassedIn) {
  const std::vector<Vector3> points = {{0, 0, 0}, {2, 0, 0}};
  double m[3][3] = {{2, 0, 0}, {0, 0, 0}, {0, 0, 4}};
  Vector3 mean;
  ZyGeometryTools::generateCovarianceMatrix(view(points), m, mean);
  EXPECT_EQ(mean, Vector3(1, 0, 0));
  EXPECT_EQ(m[0][0], 2.0);  // (2 + 1 + 1) / 2
  EXPECT_EQ(m[2][2], 2.0);
  EXPECT_EQ(m[0][1], 0.0);
}

// A tilted symmetric matrix: sorted descending, and each column an eigenvector (A v = λ v).
TEST(ZyGeometryToolsTest, EigenvectorsAreSortedByDescendingEigenvalue) {
  const double a[3][3] = {{2, 1, 0}, {1, 2, 0}, {0, 0, 5}};  // eigenvalues 5, 3, 1
  double vectors[3][3], values[3];
  ASSERT_TRUE(ZyGeometryTools::computeSortedEigenvectors(a, vectors, values));
  EXPECT_NEAR(values[0], 5.0, 1e-9);
  EXPECT_NEAR(values[1], 3.0, 1e-9);
  EXPECT_NEAR(values[2], 1.0, 1e-9);
  for (int k = 0; k < 3; ++k)
    for (int r = 0; r < 3; ++r) {
      const double av = a[r][0] * vectors[0][k] + a[r][1] * vectors[1][k] + a[r][2] * vectors[2][k];
      EXPECT_NEAR(av, values[k] * vectors[r][k], 1e-9) << k << r;
    }
}

TEST(ZyGeometryToolsTest, RefusesNullOutputsAndMatricesThatAreNotFinite) {
  const std::vector<Vector3> points = {{0, 0, 0}, {1, 0, 0}};
  const double notFinite[3][3] = {{1, 0, 0}, {0, NAN, 0}, {0, 0, 1}};
  double vectors[3][3], values[3], covariance[3][3];
  Vector3 mean;
  struct Case {
    const char* message;
    std::function<bool()> call;
  } cases[] = {
      {"ZyGeometryTools::performPrincipalComponentAnalysis: The eigenvectors, eigenvalues and covariance must not "
       "be null.\n",
       [&] { return ZyGeometryTools::performPrincipalComponentAnalysis(view(points), nullptr, values, covariance, mean); }},
      {"ZyGeometryTools::computeSortedEigenvectors: The matrix, eigenvectors and eigenvalues must not be null.\n",
       [&] { return ZyGeometryTools::computeSortedEigenvectors(notFinite, vectors, nullptr); }},
      {"ZyGeometryTools::computeSortedEigenvectors: The matrix is not finite.\n",
       [&] { return ZyGeometryTools::computeSortedEigenvectors(notFinite, vectors, values); }},
      {"ZyGeometryTools::generateCovarianceMatrix: The matrix is null.\n", [&] {
         ZyGeometryTools::generateCovarianceMatrix(view(points), nullptr, mean);
         return false;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    mean = Vector3(7, 7, 7);
    LogCapture log;
    EXPECT_FALSE(c.call());
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(mean, Vector3(7, 7, 7));
  }
}

ZyGeometryTools::Weights weightView(const std::vector<double>& weights) {
  return ZyGeometryTools::Weights(weights.data(), weights.data() + weights.size());
}

// Weights 1 and 3 on (0,0,0) and (4,0,0): mean (3,0,0); variance (1·9 + 3·1)/4 = 3 along x.
TEST(ZyGeometryToolsTest, WeightedMeanAndCovariance) {
  const std::vector<Vector3> points = {{0, 0, 0}, {4, 0, 0}};
  const std::vector<double> weights = {1, 3};
  EXPECT_EQ(ZyGeometryTools::computeWeightedMean(view(points), weightView(weights)), Vector3(3, 0, 0));
  double m[3][3] = {};
  Vector3 mean;
  ZyGeometryTools::generateCovarianceMatrix(view(points), weightView(weights), m, mean);
  EXPECT_EQ(mean, Vector3(3, 0, 0));
  EXPECT_DOUBLE_EQ(m[0][0], 3.0);
  EXPECT_EQ(m[1][1], 0.0);
  double vectors[3][3], values[3], covariance[3][3];
  ASSERT_TRUE(ZyGeometryTools::performPrincipalComponentAnalysis(view(points), weightView(weights), vectors, values,
                                                                 covariance, mean));
  EXPECT_DOUBLE_EQ(values[0], 3.0);
  EXPECT_NEAR(std::fabs(vectors[0][0]), 1.0, 1e-12);
}

// Three points and two weights: the mean is zero with the mismatch message; the covariance
// reads no weight past the array's end and comes out zero; the analysis is false. An empty set
// has no principal axes either.
TEST(ZyGeometryToolsTest, ShortWeightArraysAndEmptySetsAreRefused) {
  const std::vector<Vector3> points = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
  const std::vector<double> weights = {1, 1};
  const char* mismatch = "ZyGeometryTools::computeWeightedMean: number of points and weights do not match.\n";
  {
    LogCapture log;
    EXPECT_EQ(ZyGeometryTools::computeWeightedMean(view(points), weightView(weights)), Vector3(0, 0, 0));
    EXPECT_TRUE(log.contains(mismatch, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
  }
  {
    LogCapture log;
    double m[3][3] = {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}};
    Vector3 mean(7, 7, 7);
    ZyGeometryTools::generateCovarianceMatrix(view(points), weightView(weights), m, mean);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(m[r][c], 0.0);
    EXPECT_EQ(mean, Vector3(0, 0, 0));
    EXPECT_TRUE(log.contains(mismatch, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
  }
  double vectors[3][3], values[3], covariance[3][3];
  Vector3 mean;
  {
    LogCapture log;
    EXPECT_FALSE(ZyGeometryTools::performPrincipalComponentAnalysis(view(points), weightView(weights), vectors,
                                                                    values, covariance, mean));
    EXPECT_EQ(covariance[1][1], 0.0);
    EXPECT_TRUE(log.contains(mismatch, Zy::kLogDebug));
  }
  const std::vector<Vector3> none;
  const std::vector<double> noWeights;
  for (bool weighted : {false, true}) {
    SCOPED_TRACE(weighted);
    LogCapture log;
    values[0] = 42.0;
    EXPECT_FALSE(weighted ? ZyGeometryTools::performPrincipalComponentAnalysis(view(none), weightView(noWeights),
                                                                               vectors, values, covariance, mean)
                          : ZyGeometryTools::performPrincipalComponentAnalysis(view(none), vectors, values,
                                                                               covariance, mean));
    EXPECT_EQ(values[0], 42.0);
    EXPECT_TRUE(log.contains("ZyGeometryTools::performPrincipalComponentAnalysis: The point set is empty.\n",
                             Zy::kLogDebug));
  }
}

// Distances to a point, a line along x through (0, 1, 0) and the segment (0,0,0)-(2,0,0).
TEST(ZyGeometryToolsTest, DistancesToOriginLinesAndSegments) {
  const std::vector<Vector3> points = {{1, 3, 0}, {-1, 0, 4}, {5, 0, 0}, {1, 0, -4}};
  Vector3 farthest, foot, closest;
  EXPECT_DOUBLE_EQ(ZyGeometryTools::computeMaxDistanceToOrigin(view(points), Vector3(0, 0, 0), farthest), 5.0);
  EXPECT_EQ(farthest, Vector3(5, 0, 0));  // (-1, 0, 4) is only sqrt(17) away

  EXPECT_DOUBLE_EQ(
      ZyGeometryTools::computeDistanceToLine(Vector3(3, 4, 0), Vector3(0, 1, 0), Vector3(1, 0, 0), foot), 3.0);
  EXPECT_EQ(foot, Vector3(3, 1, 0));
  // (-1,0,4) and (1,0,-4) are both sqrt(17) from the line: the first is kept.
  EXPECT_DOUBLE_EQ(ZyGeometryTools::computeMaxDistanceToLine(view(points), Vector3(0, 1, 0), Vector3(1, 0, 0),
                                                             farthest, foot),
                   std::sqrt(17.0));
  EXPECT_EQ(farthest, Vector3(-1, 0, 4));
  EXPECT_EQ(foot, Vector3(-1, 1, 0));

  struct Case {
    Vector3 point, closest;
    double distance;
  } cases[] = {
      {{-3, 4, 0}, {0, 0, 0}, 5.0},  // before the start
      {{5, 0, 4}, {2, 0, 0}, 5.0},   // beyond the end
      {{1, 2, 0}, {1, 0, 0}, 2.0},   // over the middle
      {{0, 0, 0}, {0, 0, 0}, 0.0},   // the start itself
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ZyGeometryTools::computeDistanceToLineSegment(c.point, Vector3(0, 0, 0), Vector3(2, 0, 0), closest),
                     c.distance);
    EXPECT_EQ(closest, c.closest);
  }
  EXPECT_DOUBLE_EQ(ZyGeometryTools::computeMaxDistanceToLineSegment(view(points), Vector3(0, 0, 0), Vector3(2, 0, 0),
                                                                    farthest, closest),
                   std::sqrt(17.0));
  EXPECT_EQ(farthest, Vector3(-1, 0, 4));
  EXPECT_EQ(closest, Vector3(0, 0, 0));
}

// Equal projections keep the first point for both extremes; no points leave the vertices alone.
TEST(ZyGeometryToolsTest, ExtremalVerticesKeepTheFirstOfEqualProjections) {
  const std::vector<Vector3> points = {{1, 5, 0}, {3, 0, 0}, {1, -2, 0}, {-2, 1, 0}, {-2, 9, 0}, {3, 7, 0}};
  Vector3 hiV, loV;
  double hi, lo;
  ZyGeometryTools::computeExtremalVertices(view(points), Vector3(1, 0, 0), hiV, loV, hi, lo);
  EXPECT_EQ(hi, 3.0);
  EXPECT_EQ(lo, -2.0);
  EXPECT_EQ(hiV, Vector3(3, 0, 0));
  EXPECT_EQ(loV, Vector3(-2, 1, 0));
  const std::vector<Vector3> same = {{0, 1, 0}, {0, 2, 0}};
  ZyGeometryTools::computeExtremalVertices(view(same), Vector3(1, 0, 0), hiV, loV, hi, lo);
  EXPECT_EQ(hiV, Vector3(0, 1, 0));
  EXPECT_EQ(loV, Vector3(0, 1, 0));
  hiV = loV = Vector3(9, 9, 9);
  ZyGeometryTools::computeExtremalVertices(view({}), Vector3(1, 0, 0), hiV, loV, hi, lo);
  EXPECT_EQ(hi, -DBL_MAX);
  EXPECT_EQ(lo, DBL_MAX);
  EXPECT_EQ(hiV, Vector3(9, 9, 9));
}

}  // namespace
