#pragma once
// Johnson's sub-algorithm over the 16 subsets of at most four simplex points (bit mask s), shared
// by the polyhedron GJK and the support-mapping GJK. Delta[s][i] is the cofactor of point i in
// subset s; the closest point of the simplex to the origin has weights Delta/sum on the selected
// subset.
#include "lsVec3.h"

namespace cnvgjk {

struct Tables {
  int cardinality[16];
  int maxElement[16];    // -1 for the empty set
  int elements[16][4];   // members, ascending; 0 past the count
  int nonElements[16][4];
};

constexpr Tables makeTables() {
  Tables t{};
  for (int s = 0; s < 16; ++s) {
    int c = 0, nc = 0;
    t.maxElement[s] = -1;
    for (int i = 0; i < 4; ++i) {
      if (s & (1 << i)) {
        t.elements[s][c++] = i;
        t.maxElement[s] = i;
      } else {
        t.nonElements[s][nc++] = i;
      }
    }
    t.cardinality[s] = c;
  }
  return t;
}
inline constexpr Tables kTables = makeTables();
inline constexpr const int (&kCardinality)[16] = kTables.cardinality;
inline constexpr const int (&kElements)[16][4] = kTables.elements;

struct Subsets {
  double delta[16][4];  // indexed by subset and point index
};

// The first subset, in ascending mask order among those of the n points w, whose members all have
// Delta > 0, whose one-larger subsets give each missing point Delta <= 0, and whose Delta sum is at
// least 1e-20; -1 when none qualifies.
inline int selectSubset(const lsVec3* w, int n, Subsets* out) {
  double dp[4][4];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) dp[i][j] = w[i].x * w[j].x + w[i].y * w[j].y + w[i].z * w[j].z;
  const int limit = 1 << n;
  for (int s = 1; s < limit; ++s) {
    const int c = kTables.cardinality[s];
    for (int j = 0; j < c; ++j) {
      const int e = kTables.elements[s][j];
      if (c == 1) {
        out->delta[s][e] = 1.0;
        continue;
      }
      const int t = s & ~(1 << e);
      const int k = kTables.elements[t][0];
      double sum = 0.0;
      for (int m = 0; m < c - 1; ++m) {
        const int i = kTables.elements[t][m];
        sum += out->delta[t][i] * (dp[i][k] - dp[i][e]);
      }
      out->delta[s][e] = sum;
    }
  }
  for (int s = 1; s < limit; ++s) {
    const int c = kTables.cardinality[s];
    bool ok = true;
    double sum = 0.0;
    for (int j = 0; j < c && ok; ++j) {
      const double d = out->delta[s][kTables.elements[s][j]];
      ok = d > 0.0;
      sum += d;
    }
    for (int j = 0; j < 4 - c && ok; ++j) {
      const int missing = kTables.nonElements[s][j];
      if (missing >= n) continue;
      ok = out->delta[s | (1 << missing)][missing] <= 0.0;
    }
    if (ok && sum >= 1e-20) return s;
  }
  return -1;
}

}  // namespace cnvgjk
