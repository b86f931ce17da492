// Means, covariances and principal axes of point sets: the corners of a box have the box's axes
// as principal axes, with the squared half extents as variances.
#include <Zy/ZyGeometryTools>
#include <gtest/gtest.h>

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

}  // namespace
