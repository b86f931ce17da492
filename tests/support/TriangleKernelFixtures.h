#pragma once
// Fixtures of the per-triangle kernel tests: the point, depth and surface-index arrays with their
// cursors, what a kernel reports beside them, and a grid floor of triangle records.
#include "CxTriangleNE.h"
#include "lsVec3.h"

#include <vector>

// N slots of each, filled with 7 so that a write past what was appended shows.
template <int N>
struct PointCursors {
  lsVec3 points[N];
  double depths[N];
  int surfaces[N];
  lsVec3* p;
  double* d;
  int* s;
  PointCursors() {
    for (int i = 0; i < N; ++i) {
      points[i] = {7, 7, 7};
      depths[i] = 7;
      surfaces[i] = 7;
    }
    rewind();
  }
  void rewind() {
    p = points;
    d = depths;
    s = surfaces;
  }
  int count() const { return static_cast<int>(p - points); }
  // The three cursors moved together.
  bool inStep() const { return d - depths == count() && s - surfaces == count(); }
};

// What a contact kernel reports beside its points, each starting at a value no kernel writes.
template <int N>
struct KernelOut : PointCursors<N> {
  bool answer = false;
  double depth = 7, offset = 7;
  lsVec3 normal = {7, 7, 7};
  short kinds = 0x7777;
  int n = 0;
};

// A flat grid of n × n cells over [-half, half]² at height z, two triangles a cell (split along
// the cell's diagonal), normals +z: folds flat (cosine 1, sine 0) between triangles, none (-2.0)
// on the border.
struct GridFloor {
  std::vector<lsVec3> vertices;
  std::vector<CxTriangleNE> triangles;
  GridFloor(int n, double half, double z) : vertices((n + 1) * (n + 1)) {
    const double step = 2 * half / n;
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) vertices[j * (n + 1) + i] = {-half + i * step, -half + j * step, z};
    auto at = [&](int i, int j) { return &vertices[j * (n + 1) + i]; };
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        // Lower: (i, j), (i+1, j), (i+1, j+1); edge 2 the diagonal. Upper: (i, j), (i+1, j+1),
        // (i, j+1); edge 0 the diagonal.
        const lsVec3* lower[3] = {at(i, j), at(i + 1, j), at(i + 1, j + 1)};
        const lsVec3* upper[3] = {at(i, j), at(i + 1, j + 1), at(i, j + 1)};
        const bool lowerBorder[3] = {j == 0, i == n - 1, false};
        const bool upperBorder[3] = {false, j == n - 1, i == 0};
        add(lower, lowerBorder);
        add(upper, upperBorder);
      }
    }
  }
  GridFloor(const GridFloor&) = delete;

 private:
  void add(const lsVec3* const* c, const bool* border) {
    CxTriangleNE t;
    QelcTriangleNEInit(&t, c[0], c[1], c[2]);
    QelcTriangleNEBuild(&t);
    t.id = static_cast<int>(triangles.size());
    for (int k = 0; k < 3; ++k) {
      t.edgeCos[k] = border[k] ? -2.0 : 1.0;
      t.edgeSin[k] = 0.0;
    }
    triangles.push_back(t);
  }
};
