#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsBoxFiller>

#include "QelCheck.h"
#include "ZyPsEmitterMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace Zy {

namespace {

constexpr const char* kScope = "ZyPsBoxFiller";
// Keeps the cell product within 64 bits whatever the box's proportions.
constexpr float kMaxCellsPerAxis = 1 << 20;
// Lattices seen where a search swung from too many points to too few; a repeat ends the search.
constexpr int kMaxSwings = 64;

struct Lattice {
  int cells[3];
  int64_t points;
};

Lattice countCells(const float* size, float spacing) {
  Lattice l;
  for (int i = 0; i < 3; ++i) {
    const float q = std::floor(size[i] / spacing);
    l.cells[i] = q >= 1.0f ? static_cast<int>(std::min(q, kMaxCellsPerAxis)) : 1;
  }
  l.points = int64_t{l.cells[0]} * l.cells[1] * l.cells[2];
  return l;
}

bool sameCells(const Lattice& a, const Lattice& b) {
  return a.cells[0] == b.cells[0] && a.cells[1] == b.cells[1] && a.cells[2] == b.cells[2];
}

}  // namespace

ZyPsBoxFiller::ZyPsBoxFiller(const float* size, double (*transform)[4], int count) : ZyPsFiller(count) {
  QEL_REFUSE_IN(kScope, size == nullptr, , "size is null.\n");
  QEL_REFUSE_IN(kScope, !(size[0] > 0.0f && size[1] > 0.0f && size[2] > 0.0f) ||
                            !std::isfinite(size[0] * size[1] * size[2]),
                , "edges must be positive and finite.\n");
  std::memcpy(mBoxSize, size, sizeof mBoxSize);
  if (transform) {
    std::memcpy(mBoxTransform, transform, sizeof mBoxTransform);
    mHasTransform = true;
  }
}

// Grows the spacing while the lattice has more than 2n points and shrinks it when it has fewer
// than n. Some boxes swing for ever between the two; the search then keeps the smallest lattice
// of at least n points it met.
void ZyPsBoxFiller::findLattice(int n) {
  float spacing = mSpacing;
  Lattice best{{1, 1, 1}, INT64_MAX};
  float bestSpacing = spacing;
  Lattice swings[kMaxSwings];
  int swingCount = 0;
  auto keep = [&](const Lattice& l, float s) {
    if (l.points >= n && l.points < best.points) best = l, bestSpacing = s;
  };
  for (;;) {
    Lattice l = countCells(mBoxSize, spacing);
    keep(l, spacing);
    bool grew = false;
    while (l.points > 2 * int64_t{n}) {
      spacing *= 1.1f;
      l = countCells(mBoxSize, spacing);
      keep(l, spacing);
      grew = true;
    }
    if (l.points >= n) {
      best = l, bestSpacing = spacing;
      break;
    }
    if (grew) {
      const bool repeated = std::any_of(swings, swings + swingCount, [&](const Lattice& s) { return sameCells(s, l); });
      if (repeated || swingCount == kMaxSwings) break;
      swings[swingCount++] = l;
    }
    spacing *= 0.95f;
  }
  mSpacing = bestSpacing;
  std::copy(best.cells, best.cells + 3, mCellCounts);
}

void ZyPsBoxFiller::fill(ZyParticleSystem* ps) {
  if (!bind(ps)) return;
  const int n = mNumToAdd;
  if (n == 0 || !(mBoxSize[0] > 0.0f)) return;
  mSpacing = std::pow(mBoxSize[0] * mBoxSize[1] * mBoxSize[2] / static_cast<float>(n), 0.33333334f);
  // A volume per particle that rounds to 0 leaves a spacing no growth can change.
  QEL_REFUSE_IN(kScope, !(mSpacing >= FLT_MIN), , "the box is too small to hold %d particles.\n", n);
  findLattice(n);

  float stagger[3], start[3];
  for (int i = 0; i < 3; ++i) {
    if (mCellCounts[i] < 2) {
      stagger[i] = mBoxSize[i] * 0.5f;
      start[i] = -mBoxSize[i] * 0.25f;
    } else {
      stagger[i] = mSpacing * 0.5f;
      start[i] = mSpacing * 0.25f - mBoxSize[i] * 0.5f;
    }
  }
  const int first = ps->particleCount;
  VectorAccessor positions(ps, ps->positionIndex);
  VectorAccessor velocities(ps, ps->velocityIndex);
  int placed = 0;
  for (int ix = 0; ix < mCellCounts[0] && placed < n; ++ix) {
    const float x0 = start[0] + ix * mSpacing;
    for (int iy = 0; iy < mCellCounts[1] && placed < n; ++iy) {
      const float y = start[1] + ((ix & 1) ? stagger[1] : 0.0f) + iy * mSpacing;
      for (int iz = 0; iz < mCellCounts[2] && placed < n; ++iz) {
        const float z = start[2] + ((iy & 1) ? stagger[2] : 0.0f) + iz * mSpacing;
        float* p = positions[first + placed];
        float* v = velocities[first + placed];
        p[0] = x0 + ((iz & 1) ? stagger[0] : 0.0f), p[1] = y, p[2] = z;
        v[0] = v[1] = v[2] = 0.0f;
        addRandom(p, stagger);
        ++placed;
      }
    }
  }
  if (mHasTransform)
    for (int i = first; i < first + placed; ++i) ZyPsTransformPoint(mBoxTransform, positions[i]);
  mNumToAdd = placed;
  endFill();
}

}  // namespace Zy
