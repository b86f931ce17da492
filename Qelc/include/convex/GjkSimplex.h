#pragma once
// The GJK simplex that a convex pair keeps between steps, and the support cache of a cylinder
// side (a cylinder has no vertex array for the simplex to point into).
#include <cstdint>

#include "lsVec3.h"

struct GjkLocalCoords {
  uint8_t inUse[4];  // 1 when the matching slot holds a point of the current simplex
  lsVec3 slots[4];   // cylinder support points, in the cylinder's local frame
};

struct Simplex {
  int32_t count;       // 0 to 4 points; 0 means not initialised
  lsVec3* pointsA[4];  // local position on the first shape: a vertex position or a cache slot
  lsVec3* pointsB[4];  // the same on the second shape
  lsVec3* lastA;       // the last support point on each shape: where the next hill climb starts
  lsVec3* lastB;
};
