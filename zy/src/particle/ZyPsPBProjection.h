#pragma once
// The vectorised one-sided particle contact of the position-based projection: the staged lanes
// of a unit's own particle contacts (one lane per contact, structure of arrays, 32-byte
// aligned, vectors stored x block, y block, z block of capacity lanes each) and the values
// every lane shares. The lane kernel lives in its own AVX source, entered only after the
// processor check.
#include <cstddef>

namespace Zy {

struct PBContactLanes {
  size_t capacity;  // lanes per component block
  const float* position1;
  const float* position2;
  const float* lastPosition1;
  const float* lastPosition2;
  const float* mass1;
  const float* radius1;
  const float* radius2;
  float* adhesionMask;  // all ones: budget and rest gap still to be computed
  float* adhesionBudget;
  float* adhesionRestGap;
  float* factorMask;  // all ones: stiffness and damping factors still to be computed
  float* stiffnessFactor;
  float* dampingFactor;
  float* correctionCount;
  float* correction;
};

struct PBContactParameters {
  float friction, staticScale, stiffness, damping, adhesion;
  bool rigid;  // stiffness at its upper bound: no adhesion rest gap
  float timeStep;
  float bridgeScale;  // s
  float refDirection[3];
  float refBias;
  unsigned int iterationsLeft;
};

// The one-sided particle law over lanes 0 .. laneCount - 1 (rounded up to blocks of 8; the
// lanes past the end compute from stale values): correction and count per lane, the cached
// values kept in their lanes.
void pbUnidirectionalContactLanes_avx(const PBContactLanes& lanes, size_t laneCount, const PBContactParameters& p);

// Per-iteration stiffness and damping of a mass m, in single precision with the root taken of
// max(1 - x - y, 1e-6).
void pbLaneFactors(const PBContactParameters& p, float m, float& stiffness, float& damping);

}  // namespace Zy
