#pragma once
// Bounding sphere: centre and radius. A negative radius means empty (the default: centre 0,
// radius −1); growing an empty sphere gives the thing it is grown by.
#include <ZyMath/BoundingBoxT.h>
#include <ZyMath/Vector3T.h>

namespace ZyMath {

class BoundingSphere {
 public:
  Vector3T<double> center;
  double radius = -1.0;

  constexpr BoundingSphere() = default;
  constexpr BoundingSphere(const Vector3T<double>& c, double r) : center(c), radius(r) {}

  constexpr bool isEmpty() const { return radius < 0.0; }
  constexpr bool operator==(const BoundingSphere& o) const { return center == o.center && radius == o.radius; }
  constexpr bool operator!=(const BoundingSphere& o) const { return !(*this == o); }

  // The smallest sphere holding this sphere and p.
  void expandBy(const Vector3T<double>& p);
  // The smallest sphere holding both spheres; an empty s adds nothing.
  void expandBy(const BoundingSphere& s);
  // A sphere holding this sphere and the box (not always the smallest): the smaller of this
  // sphere grown corner by corner and this sphere joined with the box's circumscribed
  // sphere. An empty sphere becomes the box's circumscribed sphere; an empty box adds nothing.
  void expandBy(const BoundingBoxT<double>& box);
};

}  // namespace ZyMath
