#include "TriangleGeometry.h"

#include "lsVec3Math.h"

#include "QelCheck.h"

#include <cmath>

double triArea(const lsVec3& a, const lsVec3& b, const lsVec3& c) {
  lsVec3 n;
  lsVec3::cross(lsv::sub(c, b), lsv::sub(b, a), n);
  return 0.5 * lsv::length(n);
}

double triArea(const lsVec3* const v[3]) { return triArea(*v[0], *v[1], *v[2]); }

double triArea(const double* a, const double* b, const double* c) {
  return triArea(lsVec3{a[0], a[1], a[2]}, lsVec3{b[0], b[1], b[2]}, lsVec3{c[0], c[1], c[2]});
}

namespace Zy {

bool QuickDisjointAABBTri(const double* min, const double* max, const double* a, const double* b, const double* c) {
  for (int k = 0; k < 3; ++k) {
    if (min[k] > a[k] && min[k] > b[k] && min[k] > c[k]) return true;
    if (a[k] > max[k] && b[k] > max[k] && c[k] > max[k]) return true;
  }
  return false;
}

bool QuickDisjointAABBTri(const ZyMath::Vector3T<double>& min, const ZyMath::Vector3T<double>& max,
                          const ZyMath::Vector3T<double>& a, const ZyMath::Vector3T<double>& b,
                          const ZyMath::Vector3T<double>& c) {
  return QuickDisjointAABBTri(min.data(), max.data(), a.data(), b.data(), c.data());
}

bool TriangleLineSegment(const ZyMath::Vector3T<double>& p0, const ZyMath::Vector3T<double>& p1,
                         const ZyMath::Vector3T<double>& p2, const ZyMath::Vector3T<double>& normal,
                         const ZyMath::Vector3T<double>& start, const ZyMath::Vector3T<double>& /*end*/,
                         const ZyMath::Vector3T<double>& delta, double length, double* t,
                         ZyMath::Vector3T<double>* hit, double* distance) {
  QEL_REFUSE_IN("Zy", !t || !hit || !distance, false, "null output.\n");
  const double den = normal.dot(delta);
  if (std::fabs(den) < 1e-14) return false;  // parallel to the plane
  const double u = normal.dot(p0 - start) / den;
  if (u > *t || u < 0.0 || u > 1.0) return false;
  const ZyMath::Vector3T<double> H = start + delta * u;
  // Barycentric test in the coordinate plane that drops the normal's largest axis.
  const double ax = std::fabs(normal[0]), ay = std::fabs(normal[1]), az = std::fabs(normal[2]);
  int i, j;
  if (ax <= ay) {
    if (az < ay)
      i = 0, j = 2;
    else
      i = 0, j = 1;
  } else {
    if (az < ax)
      i = 1, j = 2;
    else
      i = 0, j = 1;
  }
  const ZyMath::Vector3T<double> e1 = p1 - p0, e2 = p2 - p0, w = H - p0;
  const double det = e1[j] * e2[i] - e1[i] * e2[j];
  if (std::fabs(det) < 1e-14) return false;
  const double beta = (w[i] * e1[j] - e1[i] * w[j]) / det;   // weight of p2
  const double gamma = (w[j] * e2[i] - w[i] * e2[j]) / det;  // weight of p1
  if (beta < -1e-14 || gamma < -1e-14 || 1.0 - beta - gamma < -1e-14) return false;
  *hit = H;
  *t = u;
  *distance = u * length;
  return true;
}

}  // namespace Zy
