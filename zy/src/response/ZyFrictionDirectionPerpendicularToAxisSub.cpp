// Friction across an axis of the part: the rolling direction of a wheel.
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyDynamicsContactInput>
#include <Zy/ZyFrictionDirectionPerpendicularToAxisSub>
#include <Zy/ZyPart>

#include <cmath>

#include "QelCheck.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyFrictionDirectionPerpendicularToAxisSub";
// Below this |t|² the axis lies too close to the normal to give a direction.
constexpr double kMinDirectionLength2 = 0.01;

using Vector = ZyMath::Vector3T<double>;

// d in world axes: the part's transform holds its axes as rows 0 to 2, so d·R weights them.
Vector worldAxis(const ZyPart& part, const Vector& d) {
  const double* t = part.getTransformPtr();
  return Vector(d[0] * t[0] + d[1] * t[4] + d[2] * t[8], d[0] * t[1] + d[1] * t[5] + d[2] * t[9],
                d[0] * t[2] + d[1] * t[6] + d[2] * t[10]);
}

}  // namespace

ZyFrictionDirectionPerpendicularToAxisSub::ZyFrictionDirectionPerpendicularToAxisSub(const Vector& direction) {
  setReferenceDirection(direction);
}

void ZyFrictionDirectionPerpendicularToAxisSub::setReferenceDirection(const Vector& direction) {
  QEL_REFUSE_IN(kScope, !direction.isFinite(), , "Direction is not finite.\n");
  mDirection = direction;
  mDirection.normalize();
}

void ZyFrictionDirectionPerpendicularToAxisSub::notify(ZyPart* part, ZyDynamicsContactInput* input) {
  QEL_REFUSE_IN(kScope, !part || !input, , "Input is null.\n");
  updateContactDirection(worldAxis(*part, mDirection), input);
}

void ZyFrictionDirectionPerpendicularToAxisSub::notify(ZyPart* part, ZyDynamicsContact* contact) {
  QEL_REFUSE_IN(kScope, !part || !contact, , "Input is null.\n");
  updateContactDirection(worldAxis(*part, mDirection), contact);
}

// t = a × n (axis first); the contact keeps its direction when |t|² <= 0.01.
void ZyFrictionDirectionPerpendicularToAxisSub::updateContactDirection(const Vector& axis,
                                                                        ZyDynamicsContact* contact) {
  QEL_REFUSE_IN(kScope, !contact, , "Input is null.\n");
  Vector n;
  contact->getNormal(n.data());
  Vector t = axis.cross(n);
  const double l2 = t.length2();
  if (!(l2 > kMinDirectionLength2)) return;
  t /= std::sqrt(l2);
  contact->setPrimaryDirection(t.data());
}

void ZyFrictionDirectionPerpendicularToAxisSub::updateContactDirection(const Vector& axis,
                                                                        ZyDynamicsContactInput* input) {
  QEL_REFUSE_IN(kScope, !input, , "Input is null.\n");
  for (auto it = input->dynamicsContactBegin(); it != input->dynamicsContactEnd(); ++it)
    updateContactDirection(axis, *it);
}

}  // namespace Zy
