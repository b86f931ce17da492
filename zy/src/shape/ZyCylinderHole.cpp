// The cylindrical cavity over the low-level cylinder-hole record: dimensions, end faces, skin.
#include <Zy/ZyCylinderHole>

#include "QelCheck.h"
#include "QelcPrimitives.h"

namespace Zy {

namespace {

// Wraps a low-level record for a cylindrical cavity, with a radius, a height, two removable end
// faces and a skin thickness. As with the solid cylinder, refused sizes leave the shape without a
// record, and later setters then log and do nothing. Dimension setters validate first, write the
// record and then drop the cached mass properties. The skin thickness goes through the base class,
// which does its checking.
constexpr const char* kScope = "ZyCylinderHole";

// Valid only for a record made by QelcCylinderHoleCreate; the cast itself checks nothing.
QelcCylinderHole* record(QelcGeometry* geometry) { return reinterpret_cast<QelcCylinderHole*>(geometry); }

}  // namespace

ZyCylinderHole::ZyCylinderHole(double radius, double height) {
  QEL_REFUSE_IN(kScope, !_isSize(radius) || !_isSize(height), ,
                "radius %g and height %g must be finite and not negative.\n", radius, height);
  _setQelcGeometry(QelcCylinderHoleCreate(radius, height));
}

ZyGeometry* ZyCylinderHole::clone() const {
  if (_refuseWithoutGeometry(__func__)) return nullptr;
  return new ZyCylinderHole(getRadius(), getHeight());
}

// Overrides the base version, which logs that it is not implemented. This one is silent and leaves
// the transform and the dimensions as they were.
void ZyCylinderHole::computeSmallestEnclosing(const ZyArray<Vector3>&, ZyTransform*, eSmallestEnclosingLockedAxes,
                                              bool) {}

void ZyCylinderHole::computeSmallestEnclosing(const Vector3*, unsigned long, ZyTransform*,
                                              eSmallestEnclosingLockedAxes, bool) {}

void ZyCylinderHole::setDimensions(const Vector3& dimensions) {
  if (_refuseWithoutGeometry(__func__)) return;
  QEL_REFUSE_IN(kScope, !_isSize(dimensions[0]) || !_isSize(dimensions[1]), ,
                "radius %g and height %g must be finite and not negative.\n", dimensions[0], dimensions[1]);
  QelcCylinderHoleSetGeometricalParameters(getQelcGeometry(), dimensions[0], dimensions[1]);
  _invalidateMassProperties();
}

void ZyCylinderHole::setRadius(double radius) {
  if (_refuseWithoutGeometry(__func__)) return;
  QEL_REFUSE_IN(kScope, !_isSize(radius), , "radius %g must be finite and not negative.\n", radius);
  QelcCylinderHoleSetRadius(getQelcGeometry(), radius);
  _invalidateMassProperties();
}

double ZyCylinderHole::getRadius() const {
  return getQelcGeometry() ? QelcCylinderHoleGetRadius(getQelcGeometry()) : 0.0;
}

void ZyCylinderHole::setHeight(double height) {
  if (_refuseWithoutGeometry(__func__)) return;
  QEL_REFUSE_IN(kScope, !_isSize(height), , "height %g must be finite and not negative.\n", height);
  QelcCylinderHoleSetHeight(getQelcGeometry(), height);
  _invalidateMassProperties();
}

double ZyCylinderHole::getHeight() const {
  return getQelcGeometry() ? QelcCylinderHoleGetHeight(getQelcGeometry()) : 0.0;
}

void ZyCylinderHole::setFaceRemoved(bool first, bool second) {
  if (_refuseWithoutGeometry(__func__)) return;
  // The whole mask is replaced, so passing false puts a face back. First alone gives 1, second
  // alone 2, both 3.
  record(getQelcGeometry())->removedFaces = (first ? 1u : 0u) | (second ? 2u : 0u);
}

void ZyCylinderHole::getFaceRemoved(bool& first, bool& second) const {
  // Without a record the two references are not written, so callers should set them beforehand.
  if (_refuseWithoutGeometry(__func__)) return;
  const uint32_t mask = record(getQelcGeometry())->removedFaces;
  first = (mask & 1u) != 0;
  second = (mask & 2u) != 0;
}

// The base refuses a negative or non-finite thickness and logs it under this class's name.
void ZyCylinderHole::setSkinThickness(double thickness) { _setSkinThickness(thickness); }

double ZyCylinderHole::getSkinThickness() const { return _getSkinThickness(); }

}  // namespace Zy
