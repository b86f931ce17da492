#pragma once
// Two hulls at their poses, and their signed distance (GJK apart, the penetration search when
// they overlap): what the convex benches draw their seeded pairs from.
#include <memory>

#include "../tests/support/CnvGjkTestSupport.h"
#include "CnvGjk.h"

namespace CnvGjkTest {

struct Pair {
  std::unique_ptr<Hull> a, b;
  lsTransform ta, tb;
};

inline double signedDistance(Pair& p) {
  Convex ca{p.a->p, &p.ta, 0.0}, cb{p.b->p, &p.tb, 0.0};
  Simplex s{};
  lsVec3 sep, pA, pB;
  SimplexInit(&s, nullptr, nullptr, &sep, &ca, &cb);
  bool flag = false;
  const double d = GjkDistance(&ca, &cb, &s, nullptr, nullptr, &pA, &pB, &flag);
  if (d > 1e-9) return d;
  SimplexInit(&s, nullptr, nullptr, &sep, &ca, &cb);
  const double q = GjkQel(&ca, &cb, &s, nullptr, nullptr, &sep, &flag);
  return q < 0.0 ? q : 0.0;
}

}  // namespace CnvGjkTest
