#pragma once
// Fixtures of the per-triangle kernel tests: a triangle record over its own corners, and the
// point, depth and surface-index arrays with their cursors.
#include "CxTriangleNE.h"
#include "lsVec3.h"

// A built triangle owning its corners; folds -2.0 (none) until set.
struct Tri {
  lsVec3 v[3];
  CxTriangleNE t;
  Tri(lsVec3 a, lsVec3 b, lsVec3 c, int id = 7) : v{a, b, c} {
    QelcTriangleNEInit(&t, &v[0], &v[1], &v[2]);
    QelcTriangleNEBuild(&t);
    t.id = id;
  }
  Tri(const Tri&) = delete;
  void fold(int edge, double cosine, double sine) {
    t.edgeCos[edge] = cosine;
    t.edgeSin[edge] = sine;
  }
  void foldAll(double cosine, double sine) {
    for (int k = 0; k < 3; ++k) fold(k, cosine, sine);
  }
};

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
