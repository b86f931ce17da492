// Segment casts against primitives and the ray-box routines.
#include "IxPrimitiveLineSegment.h"

#include <cfloat>

#include "QelCheck.h"
#include "QelScalar.h"

namespace {

enum Quadrant { kLeft, kRight, kMiddle };

int rayBoxFromOutside(const double* min, const double* max, const double* origin, const double* dir, double* point,
                      double* t, FaceId* face) {
  Quadrant quadrant[3];
  double candidate[3] = {0.0, 0.0, 0.0};
  bool inside = true;
  for (int k = 0; k < 3; ++k) {
    if (origin[k] < min[k]) {
      quadrant[k] = kLeft, candidate[k] = min[k], inside = false;
    } else if (origin[k] > max[k]) {
      quadrant[k] = kRight, candidate[k] = max[k], inside = false;
    } else {
      quadrant[k] = kMiddle;
    }
  }
  if (inside) {
    for (int k = 0; k < 3; ++k) point[k] = origin[k];
    *t = 0.0;
    return 2;
  }
  // T_k = (plane_k - o_k)/d_k on the axes the origin lies outside of; the latest plane is entered.
  double T[3];
  for (int k = 0; k < 3; ++k) T[k] = quadrant[k] != kMiddle && dir[k] != 0.0 ? (candidate[k] - origin[k]) / dir[k] : -1.0;
  int entry = 0;
  for (int k = 1; k < 3; ++k)
    if (T[k] > T[entry]) entry = k;
  if (T[entry] < 0.0) return 0;
  double p[3];
  for (int k = 0; k < 3; ++k) {
    if (k == entry) {
      p[k] = candidate[k];
      continue;
    }
    p[k] = origin[k] + T[entry] * dir[k];
    if (p[k] < min[k] || p[k] > max[k]) return 0;
  }
  for (int k = 0; k < 3; ++k) point[k] = p[k];
  face->axis = static_cast<uint16_t>(entry);
  face->minSide = quadrant[entry] == kLeft ? 1 : 0;
  *t = T[entry];
  return 1;
}

// From inside or on the surface: per axis the plane the direction leaves through, (plane - o)/d;
// the nearest one is the exit.
bool rayBoxFromInside(const double* min, const double* max, const double* origin, const double* dir, double* point,
                      double* t, FaceId* face) {
  double s[3];
  bool minSide[3] = {false, false, false};
  for (int k = 0; k < 3; ++k) {
    s[k] = DBL_MAX;
    if (dir[k] > 0.0) {
      s[k] = (max[k] - origin[k]) / dir[k];
    } else if (dir[k] < 0.0) {
      s[k] = (min[k] - origin[k]) / dir[k];
      minSide[k] = true;
    }
  }
  int exit = 0;
  for (int k = 1; k < 3; ++k)
    if (s[k] < s[exit]) exit = k;
  if (s[exit] == DBL_MAX) {
    Zy::LogDebug(
        "IxRayAABBIntersect: ray origin lies inside aabb but no intersection could be found. Check input parameters, "
        "e.g. ray direction vector and bounding box!\n");
    return false;
  }
  for (int k = 0; k < 3; ++k) point[k] = origin[k] + s[exit] * dir[k];
  point[exit] = minSide[exit] ? min[exit] : max[exit];
  face->axis = static_cast<uint16_t>(exit);
  face->minSide = minSide[exit] ? 1 : 0;
  *t = s[exit];
  return true;
}

bool rayArgumentsAreSound(const double* min, const double* max, const double* origin, const double* dir,
                          const double* point, const double* t, const FaceId* face, const char* caller) {
  if (!min || !max || !origin || !dir) return QelRefuse(caller, "Input is null.\n");
  if (!point || !t || !face) return QelRefuse(caller, "Output is null.\n");
  if (!QelIsFinite3(min) || !QelIsFinite3(max) || !QelIsFinite3(origin) || !QelIsFinite3(dir))
    return QelRefuse(caller, "The box or the ray is not finite.\n");
  return true;
}

}  // namespace

int IxRayAABBOverlap(double* min, double* max, double* origin, double* dir, double* point, double* t, FaceId* face) {
  if (!rayArgumentsAreSound(min, max, origin, dir, point, t, face, __func__)) return 0;
  return rayBoxFromOutside(min, max, origin, dir, point, t, face);
}

bool IxRayAABBIntersect(double* min, double* max, double* origin, double* dir, double* point, double* t,
                        FaceId* face) {
  if (!rayArgumentsAreSound(min, max, origin, dir, point, t, face, __func__)) return false;
  for (int k = 0; k < 3; ++k)
    if (origin[k] < min[k] || origin[k] > max[k]) return rayBoxFromOutside(min, max, origin, dir, point, t, face) == 1;
  return rayBoxFromInside(min, max, origin, dir, point, t, face);
}
