// The solid box over the low-level box record (full edge lengths in, half extents stored).
#include <Zy/ZyBox>

#include "QelCheck.h"
#include "QelcPrimitives.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyBox";

}  // namespace

ZyBox::ZyBox(double x, double y, double z) { create(x, y, z); }

ZyBox::ZyBox(const double dims[3]) {
  QEL_REFUSE_IN(kScope, !dims, , "dims must not be null.\n");
  create(dims[0], dims[1], dims[2]);
}

// Both constructors refuse under the constructor's name.
void ZyBox::create(double x, double y, double z) {
  if (!_isSize(x, y, z)) {
    // A refused box has no geometry: setDimensions() and clone() then refuse as well, and
    // getDimensions() reports zeros.
    QelRefuseIn(kScope, "ZyBox", "dimensions (%g, %g, %g) must be finite and not negative.\n", x, y, z);
    return;
  }
  _setQelcGeometry(QelcBoxCreate(x, y, z));
}

ZyGeometry* ZyBox::clone() const {
  if (_refuseWithoutGeometry(__func__)) return nullptr;
  // The copy is rebuilt from the dimensions, so getDimensions() must return the full edge lengths
  // the constructor takes, not the stored halves.
  double dims[3];
  getDimensions(dims);
  return new ZyBox(dims);
}

void ZyBox::setDimensions(const Vector3& dimensions) { setDimensions(dimensions[0], dimensions[1], dimensions[2]); }

void ZyBox::setDimensions(double x, double y, double z) {
  if (_refuseWithoutGeometry(__func__)) return;
  // The sizes are checked before the record is touched, so a refused call keeps the old box.
  QEL_REFUSE_IN(kScope, !_isSize(x, y, z), , "dimensions (%g, %g, %g) must be finite and not negative.\n", x,
                y, z);
  QelcBoxSetDimensions(getQelcGeometry(), x, y, z);
  // Volume and inertia follow from the size, so cached values would be stale after the change.
  _invalidateMassProperties();
}

void ZyBox::getDimensions(double dims[3]) const {
  QEL_REFUSE_IN(kScope, !dims, , "dims must not be null.\n");
  // The zeros are written first so that a box without geometry still gives defined values.
  dims[0] = dims[1] = dims[2] = 0.0;
  if (getQelcGeometry()) QelcBoxGetDimensions(getQelcGeometry(), &dims[0], &dims[1], &dims[2]);
}

void ZyBox::printContent(std::ostream& stream) const {
  double dims[3];
  getDimensions(dims);
  stream << " dX=" << dims[0] << " dY=" << dims[1] << "dZ=" << dims[2];
}

}  // namespace Zy
