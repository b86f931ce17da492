// The spherical cavity over the low-level sphere-hole record.
#include <Zy/ZySphereHole>

#include "QelCheck.h"
#include "QelcPrimitives.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZySphereHole";

}  // namespace

// Zero passes the check, and unlike the solid sphere there is no upper limit here.
ZySphereHole::ZySphereHole(double radius) {
  QEL_REFUSE_IN(kScope, !_isSize(radius), , "radius %g must be finite and not negative.\n", radius);
  _setQelcGeometry(QelcSphereHoleCreate(radius));
}

ZyGeometry* ZySphereHole::clone() const {
  if (_refuseWithoutGeometry(__func__)) return nullptr;
  return new ZySphereHole(getRadius());
}

// Both overloads do nothing: the radius stays as it is and the transform is not written, so a
// caller must not read a fitted pose from it.
void ZySphereHole::computeSmallestEnclosing(const ZyArray<Vector3>&, ZyTransform*, eSmallestEnclosingLockedAxes,
                                            bool) {}

void ZySphereHole::computeSmallestEnclosing(const Vector3*, unsigned long, ZyTransform*,
                                            eSmallestEnclosingLockedAxes, bool) {}

void ZySphereHole::setDimensions(const Vector3& dimensions) { setRadius(dimensions[0]); }

// Needs an existing record: a hole whose constructor refused its radius cannot be repaired by
// setting a good one here.
void ZySphereHole::setRadius(double radius) {
  if (_refuseWithoutGeometry(__func__)) return;
  QEL_REFUSE_IN(kScope, !_isSize(radius), , "radius %g must be finite and not negative.\n", radius);
  QelcSphereHoleSetRadius(getQelcGeometry(), radius);
  _invalidateMassProperties();
}

// Zero is returned both for a missing record and for a hole of radius 0.
double ZySphereHole::getRadius() const {
  return getQelcGeometry() ? QelcSphereHoleGetRadius(getQelcGeometry()) : 0.0;
}

// Passed straight on, so any range check on the thickness is made there.
void ZySphereHole::setSkinThickness(double thickness) { _setSkinThickness(thickness); }

double ZySphereHole::getSkinThickness() const { return _getSkinThickness(); }

}  // namespace Zy
