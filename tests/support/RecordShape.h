#pragma once
// A test-only shape that carries a collision record the test made (a height-field query geometry,
// a triangle list): the high layer has no shape of its own for them yet. Shared, like the shapes
// built from points.
#include <Zy/ZyGeometry>

namespace ZyTest {

class RecordShape : public Zy::ZyGeometry {
 public:
  explicit RecordShape(QelcGeometry* record) { _setQelcGeometry(record); }
  Zy::ZyGeometry* clone() const override { return const_cast<RecordShape*>(this); }
};

}  // namespace ZyTest
