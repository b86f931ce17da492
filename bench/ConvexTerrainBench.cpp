// Contacts per second, and pairs per second, of a convex hull resting on height-field terrain
// through the convex mesh against height field pair.
//
// The scene is a plain function of a seed and a count, so that another library's terrain (for
// instance a btHeightfieldTerrainShape with btConvexConvexAlgorithm) can be run on the same poses:
//   the field: 64 × 64 vertices, spacing 1, origin (0, 0), height of vertex (i, j)
//     0.1·sin(0.3·i)·cos(0.2·j), the diagonal of each cell from (i + 1, j) to (i, j + 1);
//   random numbers: std::mt19937_64 from seed 52 + pose index; a uniform real in [lo, hi) is
//     lo + (hi - lo) * (next() >> 11) * 2^-53;
//   a pose of the unit cube hull: x and y uniform in [4, 59), a turn about z uniform in [0, 2π),
//     then the depth uniform in [0, 0.02); the cube's centre lies 0.5 − depth above the highest
//     surface point under its bottom face (the surface at its four bottom corners and the
//     field's vertices inside the face's outline).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "CnvScratchTriangles.h"
#include "CxRGHeightField.h"
#include "QelPool.h"
#include "QelcContact.h"
#include "QelcConvexMesh.h"
#include "QelcConvexMeshTerrain.h"
#include "QelcCore.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcRequest.h"

namespace {

constexpr int kN = 64;
constexpr int kPoses = 64;

double uniform(std::mt19937_64& g, double lo, double hi) {
  return lo + (hi - lo) * static_cast<double>(g() >> 11) * 0x1.0p-53;
}

struct Scene {
  std::vector<double> heights;
  CxRGHeightField_* field = nullptr;
  QelcGeometry* terrain = nullptr;
  QelcGeometry* cube = nullptr;
  std::vector<lsTransform> poses;
  QelPool pool;

  Scene() {
    QelcInit(20, 20);
    CreateTriangleArray();
    QelPoolInit(&pool, 4, 64 * int(sizeof(QelcContact)), 8);
    for (int j = 0; j < kN; ++j)
      for (int i = 0; i < kN; ++i) heights.push_back(0.1 * std::sin(0.3 * i) * std::cos(0.2 * j));
    field = CxRGHeightFieldCreate(heights.data(), nullptr, kN, kN, 1.0, 1.0, 0.0, 0.0);
    terrain = QelcHeightFieldQueryInterfaceCreate(
        [this](const ZyMath::Vector3T<double>&, const ZyMath::Vector3T<double>&) { return field; });
    double corners[8][3];
    for (int c = 0; c < 8; ++c)
      for (int k = 0; k < 3; ++k) corners[c][k] = (c >> k & 1) ? 0.5 : -0.5;
    cube = QelcConvexMeshCreateHull(corners, 8, 0.0);
    for (int p = 0; p < kPoses; ++p) {
      std::mt19937_64 g(52 + p);
      const double x = uniform(g, 4.0, 59.0), y = uniform(g, 4.0, 59.0), a = uniform(g, 0.0, 2.0 * M_PI);
      const double depth = uniform(g, 0.0, 0.02);
      // The surface's highest point under the cube's bottom face: at a corner or at a vertex.
      const double c = std::cos(a), sn = std::sin(a);
      double top = -1e300;
      for (int k = 0; k < 4; ++k) {
        const double u = (k & 1) ? 0.5 : -0.5, v = (k & 2) ? 0.5 : -0.5;
        double h = 0.0;
        if (CxRGHeightFieldGetHeightAtLocal(field, x + c * u - sn * v, y + sn * u + c * v, &h)) top = std::fmax(top, h);
      }
      for (int j = int(y) - 1; j <= int(y) + 2; ++j)
        for (int i = int(x) - 1; i <= int(x) + 2; ++i) {
          const double dx = i - x, dy = j - y;
          if (std::fabs(c * dx + sn * dy) <= 0.5 && std::fabs(-sn * dx + c * dy) <= 0.5)
            top = std::fmax(top, heights[j * kN + i]);
        }
      lsTransform t = lsTransform::kIdentity;
      t.m[0][0] = std::cos(a), t.m[0][1] = std::sin(a), t.m[1][0] = -std::sin(a), t.m[1][1] = std::cos(a);
      t.m[3][0] = x, t.m[3][1] = y, t.m[3][2] = top + 0.5 - depth;
      poses.push_back(t);
    }
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_HullOnHeightField(benchmark::State& state) {
  Scene& s = scene();
  lsTransform pose = s.poses[0];
  QelcModel* hull = QelcModelCreate(s.cube);
  QelcModel* ground = QelcModelCreate(s.terrain);
  QelcModelSetTransformPtr(hull, &pose.m[0][0]);
  QelcRequest request;
  QelcRequestInit(&request);
  QelcModelPair pair;
  QelcModelPairReset(&pair, hull, ground);
  QelcModelPairSetRequestPtr(&pair, &request);
  QelcContact contacts[16];
  QelcIntersectResult result;
  result.contacts = contacts;
  result.capacity = 16;
  result.contactPool = &s.pool;
  int64_t made = 0, pairs = 0;
  for (auto _ : state) {
    for (const lsTransform& t : s.poses) {
      pose = t;
      result.pair = &pair;
      QelcConvexMeshHeightFieldQueryInterfaceIntersect(&pair, &result);
      made += result.contactCount;
      ++pairs;
    }
  }
  state.counters["contacts/s"] = benchmark::Counter(double(made), benchmark::Counter::kIsRate);
  state.counters["pairs/s"] = benchmark::Counter(double(pairs), benchmark::Counter::kIsRate);
  QelcModelDestroy(hull);
  QelcModelDestroy(ground);
}
BENCHMARK(BM_HullOnHeightField);

}  // namespace
