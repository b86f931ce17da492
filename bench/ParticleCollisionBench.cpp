// Contacts per second of 100,000 particles of radius 0.05 against a height field, a triangle
// list of the same surface, a plane and a box, on one thread and on every core (the plane and
// box pairs run on the calling thread whatever the count).
//
// The scenes are plain functions of a seed and a count, so that another library can be run on
// the same particles:
//   the surface: 256 × 256 vertices, spacing 0.1, vertex (0, 0) at the origin, height of vertex
//     (i, j) 0.5·sin(0.2·j)·cos(0.2·i); the list holds its 2·255² triangles, (i, j), (i+1, j),
//     (i+1, j+1) and (i, j), (i+1, j+1), (i, j+1) of each cell;
//   random numbers: std::mt19937_64 from the seed; a uniform real in [lo, hi) is
//     lo + (hi - lo) * (next() >> 11) * 2^-53;
//   particle k: x and y uniform in [0.5, 25), z the surface height at the nearest vertex plus a
//     uniform in [0, 0.1) (for the plane z = 0 and the box top z = 1: that uniform alone);
//   the regular grid has cells of 0.1 over the scene; one iteration is one intersect call.
#include <Zy/ZyFrame>
#include <ZyPlatform/CPU.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "WavyTerrain.h"

#include "../tests/support/ParticleGridScene.h"
#include "CxRGHeightField.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcPrimitives.h"
#include "QelcTriangleList.h"

namespace {

constexpr int kN = 256;
constexpr double kSpacing = 0.1;
constexpr float kRadius = 0.05f;

using ZyBench::uniform;
double height(int i, int j) { return ZyBench::wavyHeight(i, j); }

enum class Surface { kHeightField, kTriangleList, kPlane, kBox };

std::vector<ZyTest::Point> particles(uint64_t seed, int count, Surface surface) {
  std::mt19937_64 g(seed);
  std::vector<ZyTest::Point> points;
  for (int k = 0; k < count; ++k) {
    const double x = uniform(g, 0.5, 25.0), y = uniform(g, 0.5, 25.0);
    const double base = surface == Surface::kPlane ? 0.0
                        : surface == Surface::kBox
                            ? 1.0
                            : height(int(std::lround(x / kSpacing)), int(std::lround(y / kSpacing)));
    points.push_back({x, y, base + uniform(g, 0.0, 0.1)});
  }
  return points;
}

// The surface's vertices and its triangles as a list's records; the generator hands out the
// triangles of the cells under the query sphere.
struct SurfaceList {
  std::vector<double> heights;
  std::vector<lsVec3> vertices;
  std::vector<lsVec3> normals;
  std::vector<QelcUserTriangle> triangles;
  std::vector<QelcUserTriangle> own = std::vector<QelcUserTriangle>(1000);

  SurfaceList() {
    for (int j = 0; j < kN; ++j)
      for (int i = 0; i < kN; ++i) {
        heights.push_back(height(i, j));
        vertices.push_back({i * kSpacing, j * kSpacing, height(i, j)});
      }
    normals.reserve(2 * (kN - 1) * (kN - 1));
    for (int j = 0; j + 1 < kN; ++j)
      for (int i = 0; i + 1 < kN; ++i) {
        const int v[4] = {j * kN + i, j * kN + i + 1, (j + 1) * kN + i + 1, (j + 1) * kN + i};
        for (int t = 0; t < 2; ++t) {
          const lsVec3 &a = vertices[v[0]], &b = vertices[v[1 + t]], &c = vertices[v[2 + t]];
          const lsVec3 e = {b.x - a.x, b.y - a.y, b.z - a.z}, f = {c.x - a.x, c.y - a.y, c.z - a.z};
          lsVec3 n = {e.y * f.z - e.z * f.y, e.z * f.x - e.x * f.z, e.x * f.y - e.y * f.x};
          const double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
          normals.push_back({n.x / l, n.y / l, n.z / l});
          QelcUserTriangle ut;
          QelcUserTriangleInit(&ut);
          ut.vertices[0] = &vertices[v[0]];
          ut.vertices[1] = &vertices[v[1 + t]];
          ut.vertices[2] = &vertices[v[2 + t]];
          ut.normal = &normals.back().x;
          ut.id = int64_t(triangles.size());
          triangles.push_back(ut);
        }
      }
  }

  static int generate(QelcModelPair*, const lsVec3* c, QelcTriangleList* list, double r) {
    const auto* self = static_cast<const SurfaceList*>(list->userData);
    const int i0 = std::max(0, int(std::floor((c->x - r) / kSpacing)));
    const int i1 = std::min(kN - 2, int(std::floor((c->x + r) / kSpacing)));
    const int j0 = std::max(0, int(std::floor((c->y - r) / kSpacing)));
    const int j1 = std::min(kN - 2, int(std::floor((c->y + r) / kSpacing)));
    uint32_t n = 0;
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i)
        for (int t = 0; t < 2 && n < list->capacity; ++t)
          list->triangles[n++] = self->triangles[2 * (j * (kN - 1) + i) + t];
    list->count = n;
    return int(n);
  }
};

SurfaceList& surfaceList() {
  static SurfaceList list;
  return list;
}

QelcGeometry* makeSurface(Surface surface, CxRGHeightField_*& patch) {
  SurfaceList& s = surfaceList();
  switch (surface) {
    case Surface::kHeightField: {
      const int n = kN;
      const double d = kSpacing, o = 0.0;
      patch = CxRGHeightFieldCreate(s.heights.data(), nullptr, n, n, d, d, o, o);
      CxRGHeightField_* p = patch;
      return QelcHeightFieldQueryInterfaceCreate(
          [p](const ZyMath::Vector3T<double>&, const ZyMath::Vector3T<double>&) { return p; });
    }
    case Surface::kTriangleList: {
      QelcTriangleList* list = QelcTriangleListCreate(SurfaceList::generate, 30, 30, 2);
      QelcTriangleListSetUserData(list, &s);
      QelcTriangleListSetList(list, s.own.data(), 0, uint32_t(s.own.size()));
      return &list->header;
    }
    case Surface::kPlane:
      return QelcPlaneCreate();
    case Surface::kBox:
      return QelcBoxCreate(30, 30, 1);
  }
  return nullptr;
}

void BM_ParticleContacts(benchmark::State& state) {
  const auto surface = static_cast<Surface>(state.range(0));
  const int threads = state.range(1) == 0 ? 1 : ZyPlatform::CPU::getCoreCount();
  Zy::ZyFrame::instance()->setMaxThreadCount(threads);
  const int count = 100000;
  ZyTest::ParticleGrid grid(particles(7, count, surface), kRadius, 0.1, {0.0, 0.0, -1.0}, {256, 256, 24});
  CxRGHeightField_* patch = nullptr;
  QelcGeometry* shape = makeSurface(surface, patch);
  const lsTransform pose = surface == Surface::kBox ? ZyTest::placedAt(12.8, 12.8, 0.5) : lsTransform::kIdentity;
  ZyTest::ParticlePair pair(grid, shape, pose, count);
  int64_t contacts = 0;
  for (auto _ : state) {
    QelcIntersect(&pair.pair, &pair.result);
    contacts += pair.result.contactCount;
  }
  state.counters["contacts"] = double(pair.result.contactCount);
  state.counters["contacts/s"] = benchmark::Counter(double(contacts), benchmark::Counter::kIsRate);
  state.counters["threads"] = threads;
  if (patch) CxRGHeightFieldDestroy(patch);
}

}  // namespace

// Surface (0 height field, 1 triangle list, 2 plane, 3 box) × threads (0: one, 1: every core).
BENCHMARK(BM_ParticleContacts)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
