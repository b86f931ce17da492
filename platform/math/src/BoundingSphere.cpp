#include <ZyMath/BoundingSphere.h>

namespace ZyMath {

void BoundingSphere::expandBy(const Vector3T<double>& p) {
  if (isEmpty()) {
    center = p;
    radius = 0.0;
    return;
  }
  const Vector3T<double> d = p - center;
  const double dist = d.length();
  if (!(dist > radius)) return;
  // New sphere spans from the far side of the old one to p.
  const double r = 0.5 * (radius + dist);
  center += d * ((r - radius) / dist);
  radius = r;
}

void BoundingSphere::expandBy(const BoundingSphere& s) {
  if (s.isEmpty()) return;
  if (isEmpty()) {
    *this = s;
    return;
  }
  const Vector3T<double> d = s.center - center;
  const double dist = d.length();
  if (dist + s.radius <= radius) return;  // s inside this
  if (dist + radius <= s.radius) {        // this inside s
    *this = s;
    return;
  }
  // Neither holds the other, so dist > 0: the new diameter runs across both far sides.
  const double r = 0.5 * (dist + radius + s.radius);
  center += d * ((r - radius) / dist);
  radius = r;
}

void BoundingSphere::expandBy(const BoundingBoxT<double>& box) {
  if (box.isEmpty()) return;
  const BoundingSphere around(box.getCenter(), 0.5 * box.getSize().length());
  if (isEmpty()) {
    *this = around;
    return;
  }
  BoundingSphere byCorners = *this;
  for (int i = 0; i < 8; ++i) byCorners.expandBy(box.getCorner(i));
  BoundingSphere joined = *this;
  joined.expandBy(around);
  *this = byCorners.radius <= joined.radius ? byCorners : joined;
}

}  // namespace ZyMath
