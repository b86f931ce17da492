// Convex decomposition: the defaults of both parameter records; an L-shaped prism split into
// hulls whose union has the prism's volume; appending on a second call; cancelling; the HACD
// route ignoring cancel; a null mesh refused.
#include <Zy/ZyConvexDecomposition>
#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"

namespace {

using Zy::ZyConvexDecomposition;
using Zy::ZyConvexMesh;
using Zy::ZyTriangleMeshData;
using ZyTest::LogCapture;
using Vec3 = ZyTriangleMeshData::Vec3;

// The closed L prism over (0,0) (2,0) (2,1) (1,1) (1,2) (0,2), height 1: volume 3.
void buildLPrism(ZyTriangleMeshData& mesh) {
  const double outline[6][2] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  auto at = [&](int i, double z) { return Vec3(outline[i % 6][0], outline[i % 6][1], z); };
  // Caps as a fan from the reflex corner (1, 1), which sees the whole outline.
  for (int i = 4; i < 4 + 4; ++i) {
    mesh.addTriangle(at(3, 1), at(i, 1), at(i + 1, 1), 0.0);
    mesh.addTriangle(at(3, 0), at(i + 1, 0), at(i, 0), 0.0);
  }
  for (int i = 0; i < 6; ++i) {
    mesh.addTriangle(at(i, 0), at(i + 1, 0), at(i + 1, 1), 0.0);
    mesh.addTriangle(at(i, 0), at(i + 1, 1), at(i, 1), 0.0);
  }
}

bool insideHull(const ZyConvexMesh& hull, const double p[3]) {
  for (int i = 0; i < hull.getPolygonCount(); ++i) {
    double n[3], v[3];
    hull.getPolygonNormal(i, n);
    hull.getPolygonVertex(i, 0, v);
    if (n[0] * (p[0] - v[0]) + n[1] * (p[1] - v[1]) + n[2] * (p[2] - v[2]) > 1e-12) return false;
  }
  return hull.getPolygonCount() > 0;
}

// Volume of the union of hulls [first, end), sampled at cell centres over the prism's box.
double unionVolume(const ZyConvexDecomposition::ConvexMeshes& hulls, size_t first) {
  const double h = 0.025;
  const int nx = 92, nz = 44;  // covers [-0.05, 2.25] x [-0.05, 2.25] x [-0.05, 1.05]
  size_t hits = 0;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < nx; ++j)
      for (int k = 0; k < nz; ++k) {
        const double p[3] = {-0.05 + (i + 0.5) * h, -0.05 + (j + 0.5) * h, -0.05 + (k + 0.5) * h};
        for (size_t m = first; m < hulls.size(); ++m)
          if (insideHull(*hulls[m], p)) {
            ++hits;
            break;
          }
      }
  return hits * h * h * h;
}

// Threads of this process.
int threadCount() {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  int n = 0;
  while (const dirent* e = readdir(dir)) n += e->d_name[0] != '.';
  closedir(dir);
  return n;
}

// Counts messages and those from another thread; cancels at the first one when asked.
struct Recorder : ZyConvexDecomposition::Handler {
  explicit Recorder(bool cancelFirst) : cancelFirst(cancelFirst) {}
  void onProgress(const std::string& message) override {
    messages.push_back(message);
    foreign += std::this_thread::get_id() != caller;
    if (cancelFirst) cancel();
  }
  bool cancelFirst;
  std::thread::id caller = std::this_thread::get_id();
  int foreign = 0;
  std::vector<std::string> messages;
};

// V-HACD's default voxel count, fewer in sanitizer builds where voxelising costs most of the
// test's time; both resolve the L within the volume bound.
ZyConvexDecomposition::ParametersVHACD lParameters() {
  ZyConvexDecomposition::ParametersVHACD p;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  p.resolution = 20000;
#endif
  return p;
}

class ZyConvexDecompositionTest : public ::testing::Test {
 protected:
  void SetUp() override { buildLPrism(mesh); }
  ZyTriangleMeshData mesh;
  ZyConvexDecomposition::ConvexMeshes result;
};

TEST(ZyConvexDecompositionDefaults, RecordsHoldTheDefaults) {
  const ZyConvexDecomposition::ParametersHACD hacd;
  EXPECT_EQ(hacd.targetTriangleCount, 10000u);
  EXPECT_EQ(hacd.verticesPerConvexHull, 30u);
  EXPECT_EQ(hacd.scaleFactor, 1000.0);
  EXPECT_EQ(hacd.smallClusterThreshold, 2.0);
  EXPECT_TRUE(hacd.addFacesPoints);
  EXPECT_FALSE(hacd.addExtraDistPoints);
  EXPECT_EQ(hacd.minClusterCount, 1u);
  EXPECT_EQ(hacd.concavity, 1.0);
  EXPECT_EQ(hacd.connectDistance, 0.0);

  const ZyConvexDecomposition::ParametersVHACD vhacd;
  EXPECT_EQ(vhacd.resolution, 100000u);
  EXPECT_EQ(vhacd.depth, 32u);
  EXPECT_EQ(vhacd.concavity, 0.0);
  EXPECT_EQ(vhacd.planeDownsampling, 16u);
  EXPECT_EQ(vhacd.convexhullDownsampling, 16u);
  EXPECT_EQ(vhacd.alpha, 1e-5);
  EXPECT_EQ(vhacd.beta, 1e-5);
  EXPECT_EQ(vhacd.gamma, 1e-5);
  EXPECT_FALSE(vhacd.pca);
  EXPECT_FALSE(vhacd.mode);
  EXPECT_EQ(vhacd.maxVerticesPerConvexHull, 1024u);
  EXPECT_EQ(vhacd.minVolumePerConvexHull, 1e-5);
}

TEST_F(ZyConvexDecompositionTest, LPrismMeshIsClosedWithTwelveVertices) {
  EXPECT_EQ(mesh.getVertices().size(), 12u);
  EXPECT_EQ(mesh.getTriangleCount(), 20u);
  Zy::ZyArray<unsigned> indices;
  mesh.computeVertexIndices(indices);
  ASSERT_EQ(indices.size(), 60u);
  for (unsigned i : indices) EXPECT_LT(i, 12u);
}

// The merge tolerance the decomposition's input is built with: -1 appends, 0 merges equal
// coordinates only, a positive one the first vertex within it.
TEST(ZyTriangleMeshDataMerge, ToleranceDecidesWhichVertexIsReused) {
  struct Case {
    double tol;
    Vec3 p;
    uint32_t expected;
  };
  const Case cases[] = {
      {-1.0, Vec3(0, 0, 0), 3}, {0.0, Vec3(0, 0, 0), 0}, {0.0, Vec3(0, 0, 1e-12), 3},
      {0.5, Vec3(0.9, 0.1, 0), 1}, {0.5, Vec3(0.3, 0, 0), 0}, {0.05, Vec3(0.5, 0.5, 0), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tol);
    ZyTriangleMeshData data;
    ASSERT_EQ(data.addTriangle(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), 0.0), 0u);
    EXPECT_EQ(data.addVertex(c.p, c.tol), c.expected);
  }
  ZyTriangleMeshData data;
  EXPECT_EQ(data.addTriangle(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0), 0.0), ZyTriangleMeshData::kNone);
  EXPECT_EQ(data.getDegenerateCount(), 1u);
  EXPECT_EQ(data.getTriangleCount(), 0u);
}

TEST_F(ZyConvexDecompositionTest, VHACDHullsFillTheLAndASecondCallAppends) {
  Recorder handler(false);
  const int threads = threadCount();
  ASSERT_TRUE(ZyConvexDecomposition::computeVHACD(&mesh, lParameters(), result, &handler));
  EXPECT_EQ(threadCount(), threads);  // no worker left behind
  EXPECT_EQ(handler.foreign, 0);      // progress on the caller's thread
  const size_t first = result.size();
  ASSERT_GE(first, 2u);  // an L is not convex
  EXPECT_NEAR(unionVolume(result, 0), 3.0, 0.15);
  EXPECT_FALSE(handler.messages.empty());
  EXPECT_NE(handler.messages.front().find(" - "), std::string::npos);

  ASSERT_TRUE(ZyConvexDecomposition::computeVHACD(&mesh, lParameters(), result, nullptr));
  EXPECT_EQ(result.size(), 2 * first);
  EXPECT_NEAR(unionVolume(result, first), 3.0, 0.15);
}

TEST_F(ZyConvexDecompositionTest, VHACDCancelledAtFirstMessageAppendsNothing) {
  result.push_back(new ZyConvexMesh());  // kept: results are never cleared
  Recorder handler(true);
  EXPECT_FALSE(ZyConvexDecomposition::computeVHACD(&mesh, {}, result, &handler));
  EXPECT_EQ(result.size(), 1u);
  EXPECT_GE(handler.messages.size(), 1u);
}

TEST_F(ZyConvexDecompositionTest, HACDRouteFillsTheLAndIgnoresCancel) {
  Recorder handler(true);
  ZyConvexDecomposition::computeHACD(&mesh, {}, result, &handler);
  ASSERT_GE(result.size(), 2u);
  EXPECT_GT(handler.messages.size(), 1u);  // cancel asked at the first, the run went on
  EXPECT_NEAR(unionVolume(result, 0), 3.0, 0.15);
  for (const auto& hull : result) EXPECT_GT(hull->getPolygonCount(), 3);
}

TEST_F(ZyConvexDecompositionTest, NullMeshIsRefused) {
  LogCapture log;
  Recorder handler(false);
  EXPECT_FALSE(ZyConvexDecomposition::computeVHACD(nullptr, {}, result, &handler));
  ZyConvexDecomposition::computeHACD(nullptr, {}, result, &handler);
  EXPECT_TRUE(log.contains("ZyConvexDecomposition::computeVHACD: mesh is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("ZyConvexDecomposition::computeHACD: mesh is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(result.empty());
  EXPECT_TRUE(handler.messages.empty());
}

// A mesh built on the caller's vertices leaves the vertex store empty: nothing to decompose.
TEST_F(ZyConvexDecompositionTest, MeshOnCallerVerticesIsRefused) {
  std::vector<Vec3> corners;
  for (uint32_t t = 0; t < mesh.getTriangleCount(); ++t) {
    Vec3 *a, *b, *c;
    mesh.getTriangleVertexPointers(t, &a, &b, &c);
    corners.insert(corners.end(), {*a, *b, *c});
  }
  ZyTriangleMeshData byPointer;
  for (size_t i = 0; i < corners.size(); i += 3)
    ASSERT_NE(byPointer.addTriangle(&corners[i], &corners[i + 1], &corners[i + 2], 0.0), ZyTriangleMeshData::kNone);
  LogCapture log;
  Recorder handler(false);
  EXPECT_FALSE(ZyConvexDecomposition::computeVHACD(&byPointer, {}, result, &handler));
  ZyConvexDecomposition::computeHACD(&byPointer, {}, result, &handler);
  EXPECT_EQ(log.size(), 2u);
  EXPECT_TRUE(log.contains(
      "ZyConvexDecomposition::computeVHACD: mesh does not hold its vertices (built on the caller's).\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains(
      "ZyConvexDecomposition::computeHACD: mesh does not hold its vertices (built on the caller's).\n", Zy::kLogDebug));
  EXPECT_TRUE(result.empty());
}

// A NaN or infinite corner would be voxelised into dozens of meaningless hulls. The mesh refuses
// one when it is added; one written later through the half-edges' vertex pointers (as the
// collision layer may) is refused by both routes.
TEST_F(ZyConvexDecompositionTest, NonFiniteVertexIsRefused) {
  for (const double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
    SCOPED_TRACE(bad);
    ZyTriangleMeshData broken;
    buildLPrism(broken);
    const size_t triangles = broken.getTriangleCount();
    {
      LogCapture log;
      EXPECT_EQ(broken.addTriangle(Vec3(bad, 0, 0), Vec3(1, 0, 5), Vec3(0, 1, 5), 0.0), ZyTriangleMeshData::kNone);
      EXPECT_TRUE(log.contains("ZyTriangleMeshData::addTriangle: the corners must be finite.\n", Zy::kLogDebug));
      EXPECT_EQ(broken.getTriangleCount(), triangles);
    }
    {
      LogCapture quiet(Zy::kLogInfo);
      broken.buildHalfEdges();
    }
    (*broken.getHalfEdgeArray()[4].vertex)[1] = bad;
    LogCapture log;
    Recorder handler(false);
    EXPECT_FALSE(ZyConvexDecomposition::computeVHACD(&broken, {}, result, &handler));
    ZyConvexDecomposition::computeHACD(&broken, {}, result, &handler);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_TRUE(log.contains("ZyConvexDecomposition::computeVHACD: mesh has a vertex that is not finite.\n",
                             Zy::kLogDebug));
    EXPECT_TRUE(log.contains("ZyConvexDecomposition::computeHACD: mesh has a vertex that is not finite.\n",
                             Zy::kLogDebug));
    EXPECT_TRUE(result.empty());
    EXPECT_TRUE(handler.messages.empty());
  }
}

TEST(ZyConvexDecompositionEmpty, EmptyMeshYieldsNoHulls) {
  ZyTriangleMeshData empty;
  ZyConvexDecomposition::ConvexMeshes result;
  ZyConvexDecomposition::computeVHACD(&empty, {}, result, nullptr);  // V-HACD's answer, true in 4.1
  ZyConvexDecomposition::computeHACD(&empty, {}, result, nullptr);
  EXPECT_TRUE(result.empty());
}

}  // namespace
