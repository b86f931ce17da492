// The box cavity over the low-level box-hole record: dimensions, removed faces and skin.
#include <Zy/ZyBoxHole>

#include "QelCheck.h"
#include "QelcPrimitives.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyBoxHole";

// The cast holds just for a geometry made by QelcBoxHoleCreate(), as create() does here.
QelcBoxHole* record(QelcGeometry* geometry) { return reinterpret_cast<QelcBoxHole*>(geometry); }

}  // namespace

ZyBoxHole::ZyBoxHole(double x, double y, double z) { create(x, y, z); }

ZyBoxHole::ZyBoxHole(const double dims[3]) {
  QEL_REFUSE_IN(kScope, !dims, , "dims must not be null.\n");
  create(dims[0], dims[1], dims[2]);
}

// Both constructors refuse under the constructor's name.
void ZyBoxHole::create(double x, double y, double z) {
  if (!_isSize(x, y, z)) {
    // After a refusal there is no low-level record, which is why the methods below test for one
    // before they use it.
    QelRefuseIn(kScope, "ZyBoxHole", "dimensions (%g, %g, %g) must be finite and not negative.\n", x, y, z);
    return;
  }
  _setQelcGeometry(QelcBoxHoleCreate(x, y, z));
}

ZyGeometry* ZyBoxHole::clone() const {
  if (_refuseWithoutGeometry(__func__)) return nullptr;
  double dims[3];
  getDimensions(dims);
  return new ZyBoxHole(dims);
}

void ZyBoxHole::computeSmallestEnclosing(const ZyArray<Vector3>&, ZyTransform*, eSmallestEnclosingLockedAxes, bool) {}

void ZyBoxHole::computeSmallestEnclosing(const Vector3*, unsigned long, ZyTransform*, eSmallestEnclosingLockedAxes,
                                         bool) {}

void ZyBoxHole::setDimensions(const Vector3& dimensions) {
  setDimensions(dimensions[0], dimensions[1], dimensions[2]);
}

void ZyBoxHole::setDimensions(double x, double y, double z) {
  if (_refuseWithoutGeometry(__func__)) return;
  QEL_REFUSE_IN(kScope, !_isSize(x, y, z), , "dimensions (%g, %g, %g) must be finite and not negative.\n", x,
                y, z);
  QelcBoxHoleSetDimensions(getQelcGeometry(), x, y, z);
  // Must follow each change of size, or mass properties computed for the old dimensions would stay
  // in use.
  _invalidateMassProperties();
}

void ZyBoxHole::getDimensions(double dims[3]) const {
  QEL_REFUSE_IN(kScope, !dims, , "dims must not be null.\n");
  // Callers such as printContent() read the array without a check, so it is filled even when there
  // is no geometry.
  dims[0] = dims[1] = dims[2] = 0.0;
  if (getQelcGeometry()) QelcBoxHoleGetDimensions(getQelcGeometry(), &dims[0], &dims[1], &dims[2]);
}

void ZyBoxHole::printContent(std::ostream& stream) const {
  double dims[3];
  getDimensions(dims);
  stream << " dX=" << dims[0] << " dY=" << dims[1] << "dZ=" << dims[2];
}

// Setting the positive face resets the faces of the other axes: one call opens one side of the
// cavity, or both sides of one axis.
void ZyBoxHole::setFaceRemoved(int axis, bool positive, bool negative) {
  if (_refuseWithoutGeometry(__func__)) return;
  QEL_REFUSE_IN(kScope, axis < 0 || axis > 2, , "axis %d is not 0, 1 or 2.\n", axis);
  // Bits 0 to 2 stand for the positive faces and bits 3 to 5 for the negative ones. Axis 1 gives p
  // = 2 and n = 16.
  const uint32_t p = 1u << axis;
  const uint32_t n = 1u << (axis + 3);
  // A reference, so that the assignments below change the record itself.
  uint32_t& mask = record(getQelcGeometry())->removedFaces;
  if (positive) {
    // The whole mask is replaced. If it was 1, a call for axis 1 with both faces makes it 18, and
    // the opening on axis 0 is closed again.
    mask = negative ? (p | n) : p;
  } else if (negative) {
    // Opening the negative face alone replaces the mask in the same way.
    mask = n;
  } else {
    // With both flags false just this axis's two bits are cleared: a mask of 18 becomes 0 for axis
    // 1, while a mask of 1 stays 1.
    mask &= ~(p | n);
  }
}

// When the call is refused, neither output is written, so callers should initialize both.
void ZyBoxHole::getFaceRemoved(int axis, bool& positive, bool& negative) const {
  if (_refuseWithoutGeometry(__func__)) return;
  QEL_REFUSE_IN(kScope, axis < 0 || axis > 2, , "axis %d is not 0, 1 or 2.\n", axis);
  const uint32_t mask = record(getQelcGeometry())->removedFaces;
  positive = (mask & (1u << axis)) != 0;
  negative = (mask & (1u << (axis + 3))) != 0;
}

void ZyBoxHole::setSkinThickness(double thickness) { _setSkinThickness(thickness); }

double ZyBoxHole::getSkinThickness() const { return _getSkinThickness(); }

}  // namespace Zy
