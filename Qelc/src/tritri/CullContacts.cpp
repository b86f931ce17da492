// Culling of mesh contacts as they are written: absorb into a close one, keep, or merge the
// closest pair once the buffer is full.
#include "CullContacts.h"

#include <ZyFoundation/ZyLog.h>

#include "lsVec3Math.h"

namespace {

// Nearly opposite normals: the two contacts come from the two sides of a thin part.
constexpr double kOppositeCosine = -0.9;

// Folds D's normal and separation into K's: the same direction keeps the deeper separation,
// opposite ones leave K as it is, others average (normal n_K + n_D normalised unless zero).
void foldInto(QelcContact& K, const QelcContact& D, double cullCosine) {
  const double c = lsv::dot(K.normal, D.normal);
  if (c >= cullCosine) {
    if (D.separation < K.separation) K.separation = D.separation;
  } else if (c >= kOppositeCosine) {
    K.normal = lsv::add(K.normal, D.normal);
    K.normal.normalize();
    K.separation = 0.5 * (K.separation + D.separation);
  }
}

}  // namespace

int CullContacts(QelcIntersectResult* result, CullInfo* info, int max) {
  ZY_DEBUG_ASSERT(result && info && result->contacts, "CullContacts: result and cull info required.\n");
  if (max < 1) max = 1;
  QelcContact* contacts = result->contacts;
  const int n = result->contactCount;
  QelcContact& C = contacts[n];
  double best = 0.0;
  int bestK = -1, bestD = n;  // the closest pair found so far: K kept, D absorbed
  for (int k = 0; k < n; ++k) {
    const double d2 = lsv::length2(lsv::sub(contacts[k].position, C.position));
    if (d2 < info->cullDistanceSquared) {
      foldInto(contacts[k], C, info->cullCosine);
      return 0;
    }
    if (bestK < 0 || d2 < best) best = d2, bestK = k;
  }
  if (n < max) {
    result->contactCount = n + 1;
    return 0;
  }
  for (int q = 1; q < n; ++q)
    for (int p = 0; p < q; ++p) {
      const double d2 = lsv::length2(lsv::sub(contacts[p].position, contacts[q].position));
      if (d2 < best) best = d2, bestK = q, bestD = p;
    }
  // The pair always meets at its midpoint, whatever its normals.
  QelcContact& K = contacts[bestK];
  QelcContact& D = contacts[bestD];
  K.position = lsv::scale(lsv::add(K.position, D.position), 0.5);
  foldInto(K, D, info->cullCosine);
  if (bestD != n) D = C;
  return 1;
}
