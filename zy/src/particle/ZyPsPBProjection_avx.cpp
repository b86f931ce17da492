// The one-sided particle contact law, 8 contacts at a time (AVX, no FMA). Entered only after
// the processor check. Differences from the scalar law: approximate reciprocals for the normal
// and the tangent direction, the tangential length taken as sqrt(max(|t|^2, 1e-5)) (friction is
// never skipped), everything in single precision; the factors' root is taken of
// max(1 - x - y, 1e-6) (pbLaneFactors).
#include <immintrin.h>

#include "ZyPsPBProjection.h"

namespace Zy {

namespace {

struct V {
  __m256 x, y, z;
};

inline __m256 select(__m256 mask, __m256 a, __m256 b) { return _mm256_blendv_ps(b, a, mask); }
inline V load3(const float* p, size_t cap, size_t l) {
  return {_mm256_load_ps(p + l), _mm256_load_ps(p + cap + l), _mm256_load_ps(p + 2 * cap + l)};
}
inline void store3(float* p, size_t cap, size_t l, const V& v) {
  _mm256_store_ps(p + l, v.x), _mm256_store_ps(p + cap + l, v.y), _mm256_store_ps(p + 2 * cap + l, v.z);
}
inline V sub(const V& a, const V& b) { return {_mm256_sub_ps(a.x, b.x), _mm256_sub_ps(a.y, b.y), _mm256_sub_ps(a.z, b.z)}; }
inline V scale(const V& a, __m256 s) { return {_mm256_mul_ps(a.x, s), _mm256_mul_ps(a.y, s), _mm256_mul_ps(a.z, s)}; }
inline V addv(const V& a, const V& b) { return {_mm256_add_ps(a.x, b.x), _mm256_add_ps(a.y, b.y), _mm256_add_ps(a.z, b.z)}; }
inline V selectv(__m256 m, const V& a, const V& b) { return {select(m, a.x, b.x), select(m, a.y, b.y), select(m, a.z, b.z)}; }
inline __m256 dot(const V& a, const V& b) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a.x, b.x), _mm256_mul_ps(a.y, b.y)), _mm256_mul_ps(a.z, b.z));
}
inline __m256 lt(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
inline __m256 gt(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }

// pi R^2 g(h / R),  g(x) = 1 - (min(max(x, 0), 1) - 1)^2  (0 below 0, 1 above 1).
inline __m256 bridgeArea(__m256 R, __m256 h) {
  const __m256 one = _mm256_set1_ps(1.0f);
  __m256 x = _mm256_div_ps(h, R);
  x = _mm256_min_ps(_mm256_max_ps(x, _mm256_setzero_ps()), one);
  const __m256 d = _mm256_sub_ps(x, one);
  const __m256 g = _mm256_sub_ps(one, _mm256_mul_ps(d, d));
  const __m256 area = _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(3.14159265f), _mm256_mul_ps(R, R)), g);
  return select(gt(R, _mm256_setzero_ps()), area, _mm256_setzero_ps());
}

}  // namespace

void pbUnidirectionalContactLanes_avx(const PBContactLanes& L, size_t laneCount, const PBContactParameters& p) {
  const size_t cap = L.capacity;
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 s = _mm256_set1_ps(p.bridgeScale);
  const __m256 dt = _mm256_set1_ps(p.timeStep);
  const V u = {_mm256_set1_ps(p.refDirection[0]), _mm256_set1_ps(p.refDirection[1]), _mm256_set1_ps(p.refDirection[2])};
  const bool adhesive = p.adhesion > 0.0f;
  for (size_t l = 0; l < laneCount; l += 8) {
    const V p1 = load3(L.position1, cap, l), p2 = load3(L.position2, cap, l);
    const __m256 r1 = _mm256_load_ps(L.radius1 + l), r2 = _mm256_load_ps(L.radius2 + l);
    const V dp = sub(p1, p2);
    const __m256 dp2 = dot(dp, dp);
    const __m256 R = _mm256_add_ps(r1, r2);
    const __m256 reach = adhesive ? _mm256_mul_ps(_mm256_add_ps(one, s), R) : R;
    const __m256 active = lt(dp2, _mm256_mul_ps(reach, reach));
    const __m256 dist = _mm256_sqrt_ps(dp2);
    // n = dp / |dp| (zero for coincident particles), g = |dp| - R.
    const V n = selectv(gt(dist, zero), scale(dp, _mm256_rcp_ps(dist)), V{zero, zero, zero});
    const __m256 g = _mm256_sub_ps(dist, R);
    V correction = {zero, zero, zero};
    __m256 count = zero;

    if (adhesive) {
      const __m256 sR = _mm256_mul_ps(s, R);
      const __m256 zone = _mm256_and_ps(active, lt(g, sR));
      __m256 budget = _mm256_load_ps(L.adhesionBudget + l);
      __m256 restGap = _mm256_load_ps(L.adhesionRestGap + l);
      const __m256 setUp = _mm256_and_ps(zone, _mm256_load_ps(L.adhesionMask + l));
      if (_mm256_movemask_ps(setUp)) {
        // F = A area(min(r1, r2)(1 + s), s R - g),  budget = dt^2 F / m1,  gap0 = -F / k in [-s R, 0].
        const __m256 F = _mm256_mul_ps(_mm256_set1_ps(p.adhesion),
                                       bridgeArea(_mm256_mul_ps(_mm256_min_ps(r1, r2), _mm256_add_ps(one, s)),
                                                  _mm256_sub_ps(sR, g)));
        const __m256 newBudget = _mm256_div_ps(_mm256_mul_ps(_mm256_mul_ps(dt, dt), F), _mm256_load_ps(L.mass1 + l));
        __m256 newGap = zero;
        if (!p.rigid) {
          newGap = _mm256_div_ps(_mm256_sub_ps(zero, F), _mm256_set1_ps(p.stiffness));
          newGap = _mm256_min_ps(_mm256_max_ps(newGap, _mm256_sub_ps(zero, sR)), zero);
        }
        budget = select(setUp, newBudget, budget);
        restGap = select(setUp, newGap, restGap);
        _mm256_store_ps(L.adhesionMask + l, _mm256_andnot_ps(setUp, _mm256_load_ps(L.adhesionMask + l)));
      }
      // move = min(B, delta) while delta = g - gap0 > 0 and B > 0; the budget is used up.
      const __m256 delta = _mm256_sub_ps(g, restGap);
      const __m256 moves = _mm256_and_ps(zone, _mm256_and_ps(gt(delta, zero), gt(budget, zero)));
      const __m256 move = _mm256_min_ps(budget, delta);
      const __m256 spent = select(_mm256_cmp_ps(budget, delta, _CMP_LE_OQ), zero, _mm256_sub_ps(budget, delta));
      budget = select(moves, spent, budget);
      correction = selectv(moves, scale(n, _mm256_sub_ps(zero, move)), correction);
      count = select(moves, one, count);
      _mm256_store_ps(L.adhesionBudget + l, budget);
      _mm256_store_ps(L.adhesionRestGap + l, restGap);
    }

    const __m256 contact = _mm256_and_ps(active, lt(g, zero));
    if (_mm256_movemask_ps(contact)) {
      // Factors on the first penetrating call, lane by lane (a root per lane).
      const int setUp = _mm256_movemask_ps(_mm256_and_ps(contact, _mm256_load_ps(L.factorMask + l)));
      for (int k = 0; k < 8; ++k) {
        if (!(setUp & (1 << k))) continue;
        pbLaneFactors(p, L.mass1[l + k], L.stiffnessFactor[l + k], L.dampingFactor[l + k]);
        L.factorMask[l + k] = 0.0f;
      }
      const __m256 stiffness = _mm256_load_ps(L.stiffnessFactor + l);
      const __m256 damping = _mm256_load_ps(L.dampingFactor + l);
      // rel = (p1 - q1) - (p2 - q2),  lambda = max(0, -damping vn - stiffness g).
      const V rel = sub(sub(p1, load3(L.lastPosition1, cap, l)), sub(p2, load3(L.lastPosition2, cap, l)));
      const __m256 vn = dot(n, rel);
      const __m256 lambda = _mm256_max_ps(
          zero, _mm256_sub_ps(_mm256_sub_ps(zero, _mm256_mul_ps(damping, vn)), _mm256_mul_ps(stiffness, g)));
      // Friction against t = rel - vn n: sliding lambda mu beyond lambda mu S, else sticking |t|.
      const V t = sub(rel, scale(n, vn));
      const __m256 tl = _mm256_sqrt_ps(_mm256_max_ps(dot(t, t), _mm256_set1_ps(1e-5f)));
      const __m256 slide = _mm256_mul_ps(lambda, _mm256_set1_ps(p.friction));
      const __m256 f = select(lt(_mm256_mul_ps(slide, _mm256_set1_ps(p.staticScale)), tl), slide, tl);
      const __m256 cosG = dot(n, u);
      const __m256 lessened = _mm256_sub_ps(one, _mm256_mul_ps(cosG, cosG));
      V term = sub(scale(n, lambda), scale(t, _mm256_mul_ps(_mm256_mul_ps(f, lessened), _mm256_rcp_ps(tl))));
      term = scale(term, _mm256_sub_ps(one, _mm256_mul_ps(cosG, _mm256_set1_ps(p.refBias))));
      correction = selectv(contact, addv(correction, term), correction);
      count = select(contact, _mm256_add_ps(count, one), count);
    }
    store3(L.correction, cap, l, correction);
    _mm256_store_ps(L.correctionCount + l, count);
  }
}

}  // namespace Zy
