#pragma once
// Oriented box: three full side lengths, then the box frame (rows 0 to 2 the box axes,
// row 3 the centre). The layout is relied on: three doubles followed by a Zy::ZyTransform.
#include <ZyMath/ZyTransform.h>

namespace Zy {

struct ZyOBB {
  double dims[3] = {0.0, 0.0, 0.0};
  ZyTransform transform;

  constexpr ZyOBB() = default;
  constexpr ZyOBB(double dx, double dy, double dz, const ZyTransform& frame) : dims{dx, dy, dz}, transform(frame) {}

  // Exact comparison of the dimensions and of all sixteen doubles of the frame.
  bool operator==(const ZyOBB& o) const {
    return dims[0] == o.dims[0] && dims[1] == o.dims[1] && dims[2] == o.dims[2] && transform == o.transform;
  }
  bool operator!=(const ZyOBB& o) const { return !(*this == o); }
};

}  // namespace Zy
