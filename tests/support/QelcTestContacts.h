#pragma once
// A contact written out in one call, for the tests of the contact reduction.
#include "QelcContact.h"

namespace QelcTest {

inline QelcContact contactAt(double x, double y, double z, double separation, lsVec3 normal = {0.0, 0.0, 1.0},
                             int16_t surface = kQelcContactSurfaceUnset) {
  QelcContact c;
  QelcContactInit(&c);
  c.position = {x, y, z};
  c.normal = normal;
  c.separation = separation;
  c.surfaceIndex = surface;
  return c;
}

}  // namespace QelcTest
