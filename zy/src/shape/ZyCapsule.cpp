// The capsule over the low-level capsule record, which keeps the radius and half the length of
// the straight part, both clamped to 0 and above.
#include <Zy/ZyCapsule>

#include <cmath>

#include "QelCheck.h"
#include "QelcPrimitives.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyCapsule";

}  // namespace

ZyCapsule::ZyCapsule(double radius, double length) {
  // Negative values pass this check, since the record clamps them to 0; NaN and infinity are
  // refused, and the capsule is then left without geometry.
  QEL_REFUSE_IN(kScope, !std::isfinite(radius) || !std::isfinite(length), ,
                "radius %g and length %g must be finite.\n", radius, length);
  _setQelcGeometry(QelcCapsuleCreate(radius, length));
}

ZyGeometry* ZyCapsule::clone() const {
  if (_refuseWithoutGeometry(__func__)) return nullptr;
  // The getters return the radius and the full length, which is what the constructor expects.
  return new ZyCapsule(getRadius(), getLength());
}

// The first component is the radius and the second the length; the third is ignored, not even
// checked.
void ZyCapsule::setDimensions(const Vector3& dimensions) {
  if (_refuseWithoutGeometry(__func__)) return;
  QEL_REFUSE_IN(kScope, !std::isfinite(dimensions[0]) || !std::isfinite(dimensions[1]), ,
                "radius %g and length %g must be finite.\n", dimensions[0], dimensions[1]);
  QelcCapsuleSetGeometricalParameters(getQelcGeometry(), dimensions[0], dimensions[1]);
  _invalidateMassProperties();
}

void ZyCapsule::printContent(std::ostream& stream) const {
  stream << " radius=" << getRadius() << " length=" << getLength();
}

void ZyCapsule::setRadius(double radius) {
  if (_refuseWithoutGeometry(__func__)) return;
  QEL_REFUSE_IN(kScope, !std::isfinite(radius), , "radius %g must be finite.\n", radius);
  QelcCapsuleSetRadius(getQelcGeometry(), radius);
  // The mass properties depend on the radius, so they must be computed anew.
  _invalidateMassProperties();
}

// Without geometry the answer is 0, the same as for a radius clamped to 0.
double ZyCapsule::getRadius() const { return getQelcGeometry() ? QelcCapsuleGetRadius(getQelcGeometry()) : 0.0; }

void ZyCapsule::setLength(double length) {
  if (_refuseWithoutGeometry(__func__)) return;
  QEL_REFUSE_IN(kScope, !std::isfinite(length), , "length %g must be finite.\n", length);
  QelcCapsuleSetLength(getQelcGeometry(), length);
  _invalidateMassProperties();
}

double ZyCapsule::getLength() const {
  // The record keeps half the length, so a length of 3 is stored as 1.5 and doubled again here.
  // After setting -2, the clamped length reads back as 0.
  return getQelcGeometry() ? 2.0 * QelcCapsuleGetHalfLength(getQelcGeometry()) : 0.0;
}

}  // namespace Zy
