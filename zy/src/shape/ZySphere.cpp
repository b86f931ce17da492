// The solid sphere over the low-level sphere record.
#include <Zy/ZySphere>

#include "QelCheck.h"
#include "QelcPrimitives.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZySphere";

}  // namespace

// A refused radius returns before the record is created, leaving an object without geometry, for
// which getRadius() gives 0.
ZySphere::ZySphere(double radius) {
  QEL_REFUSE_IN(kScope, !_isSize(radius), , "radius %g must be finite and not negative.\n", radius);
  QEL_REFUSE_IN(kScope, radius > kQelcSphereMaxRadius, , "radius %g exceeds %g.\n", radius, kQelcSphereMaxRadius);
  _setQelcGeometry(QelcSphereCreate(radius));
}

ZyGeometry* ZySphere::clone() const {
  if (_refuseWithoutGeometry(__func__)) return nullptr;
  return new ZySphere(getRadius());
}

// Only the first component counts, as the radius and not a diameter: (7, 8, 9) sets radius 7.
void ZySphere::setDimensions(const Vector3& dimensions) { setRadius(dimensions[0]); }

void ZySphere::printContent(std::ostream& stream) const { stream << " radius=" << getRadius(); }

// Both range checks come before the write, so a refused radius leaves the old one in place.
void ZySphere::setRadius(double radius) {
  if (_refuseWithoutGeometry(__func__)) return;
  QEL_REFUSE_IN(kScope, !_isSize(radius), , "radius %g must be finite and not negative.\n", radius);
  QEL_REFUSE_IN(kScope, radius > kQelcSphereMaxRadius, , "radius %g exceeds %g.\n", radius, kQelcSphereMaxRadius);
  QelcSphereSetRadius(getQelcGeometry(), radius);
  // Mass properties depend on the radius, so values computed for the old one must not be reused.
  _invalidateMassProperties();
}

double ZySphere::getRadius() const { return getQelcGeometry() ? QelcSphereGetRadius(getQelcGeometry()) : 0.0; }

}  // namespace Zy
