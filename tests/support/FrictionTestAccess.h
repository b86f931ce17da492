// Writes a friction record's values as they are, past the setters' refusals, so that a test can
// hand the row builder a record spoiled some other way (the proportional update stores its bound
// unchecked) and see the builder guard its input.
#pragma once

#include <Zy/ZyConstraintFriction>

namespace Zy {

struct ZyConstraintFrictionTestAccess {
  static void setLoss(ZyConstraintFriction& f, double loss) { f.mLoss = loss; }
  static void setStaticFrictionScale(ZyConstraintFriction& f, double scale) { f.mStaticFrictionScale = scale; }
  static void setMaxForce(ZyConstraintFriction& f, double force) { f.mMaxForce = force; }
};

}  // namespace Zy
