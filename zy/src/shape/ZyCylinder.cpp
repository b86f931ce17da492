// The solid cylinder over the low-level cylinder record, with the two contact settings the
// cylinder pair tests read from it.
#include <Zy/ZyCylinder>

#include <cmath>

#include "QelCheck.h"
#include "QelcPrimitives.h"

namespace Zy {

namespace {

// Wraps a low-level cylinder record and keeps its radius, height and contact settings behind
// checked setters. The constructor creates the record only for finite, non-negative sizes; after a
// refusal the shape has none, the setters log and return, and the getters give zero or false.
// Setters that change a dimension also drop the cached mass properties, while the two contact
// settings leave them alone.
constexpr const char* kScope = "ZyCylinder";
// The shape's edge cosine is a single-precision constant, so it reads 0.996999979019165.
constexpr double kMaxEdgeCosForEdgeContact = static_cast<double>(0.997f);

// The cast holds only for a record made by QelcCylinderCreate, whose common geometry part is the
// start of the cylinder record.
QelcCylinder* record(QelcGeometry* geometry) { return reinterpret_cast<QelcCylinder*>(geometry); }

}  // namespace

ZyCylinder::ZyCylinder(double radius, double height) {
  QEL_REFUSE_IN(kScope, !_isSize(radius) || !_isSize(height), ,
                "radius %g and height %g must be finite and not negative.\n", radius, height);
  _setQelcGeometry(QelcCylinderCreate(radius, height));
  if (getQelcGeometry()) QelcCylinderSetMaxEdgeCosForEdgeContact(getQelcGeometry(), kMaxEdgeCosForEdgeContact);
}

ZyGeometry* ZyCylinder::clone() const {
  if (_refuseWithoutGeometry(__func__)) return nullptr;
  // Built from the two dimensions through the normal constructor, so the result has a record of
  // its own.
  return new ZyCylinder(getRadius(), getHeight());
}

void ZyCylinder::setDimensions(const Vector3& dimensions) {
  if (_refuseWithoutGeometry(__func__)) return;
  // Both values are checked before either is written, so a bad height cannot leave a new radius
  // behind. The third component is ignored.
  QEL_REFUSE_IN(kScope, !_isSize(dimensions[0]) || !_isSize(dimensions[1]), ,
                "radius %g and height %g must be finite and not negative.\n", dimensions[0], dimensions[1]);
  QelcCylinderSetGeometricalParameters(getQelcGeometry(), dimensions[0], dimensions[1]);
  _invalidateMassProperties();
}

void ZyCylinder::printContent(std::ostream& stream) const {
  // Starts with a space because operator<< has already written the hole flag: "is Hole=0 radius=1
  // height=2".
  stream << " radius=" << getRadius() << " height=" << getHeight();
}

void ZyCylinder::setRadius(double radius) {
  if (_refuseWithoutGeometry(__func__)) return;
  QEL_REFUSE_IN(kScope, !_isSize(radius), , "radius %g must be finite and not negative.\n", radius);
  QelcCylinderSetRadius(getQelcGeometry(), radius);
  _invalidateMassProperties();
}

// Zero is also a legal radius, so 0.0 does not tell a missing record from a degenerate cylinder.
double ZyCylinder::getRadius() const { return getQelcGeometry() ? QelcCylinderGetRadius(getQelcGeometry()) : 0.0; }

void ZyCylinder::setHeight(double height) {
  if (_refuseWithoutGeometry(__func__)) return;
  QEL_REFUSE_IN(kScope, !_isSize(height), , "height %g must be finite and not negative.\n", height);
  QelcCylinderSetHeight(getQelcGeometry(), height);
  _invalidateMassProperties();
}

double ZyCylinder::getHeight() const { return getQelcGeometry() ? QelcCylinderGetHeight(getQelcGeometry()) : 0.0; }

void ZyCylinder::setMaxEdgeCosForEdgeContact(double cosine) {
  if (_refuseWithoutGeometry(__func__)) return;
  QEL_REFUSE_IN(kScope, !std::isfinite(cosine), , "cosine %g must be finite.\n", cosine);
  // The setting does not alter the solid, so volume and centre of mass stay valid.
  QelcCylinderSetMaxEdgeCosForEdgeContact(getQelcGeometry(), cosine);
}

double ZyCylinder::getMaxEdgeCosForEdgeContact() const {
  return getQelcGeometry() ? QelcCylinderGetMaxEdgeCosForEdgeContact(getQelcGeometry()) : 0.0;
}

void ZyCylinder::setCullContactAtFlatEdge(bool cull) {
  if (_refuseWithoutGeometry(__func__)) return;
  record(getQelcGeometry())->cullContactAtFlatEdge = cull ? 1 : 0;
}

bool ZyCylinder::getCullContactAtFlatEdge() const {
  return getQelcGeometry() && record(getQelcGeometry())->cullContactAtFlatEdge != 0;
}

}  // namespace Zy
