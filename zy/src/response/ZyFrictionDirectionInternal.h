#pragma once
// What the friction-direction subscribers share: the reference direction in world axes, and the
// rule that turns a contact only when the tangent they found is long enough.
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyDynamicsContactInput>
#include <Zy/ZyPart>
#include <ZyMath/Vector3T.h>

#include <cmath>

#include "QelCheck.h"

namespace Zy::FrictionDirection {

// Below this |t|² the axis lies within about 5.74° of the normal and gives no direction.
constexpr double kMinDirectionLength2 = 0.01;

// d, given in the part's own frame, in world axes (d·R with the part's axes as rows of R).
inline ZyMath::Vector3T<double> worldAxis(const ZyPart& part, const ZyMath::Vector3T<double>& d) {
  return part.getTransform().transformVector(d);
}

inline ZyMath::Vector3T<double> normalOf(const ZyDynamicsContact& contact) {
  ZyMath::Vector3T<double> n;
  contact.getNormal(n.data());
  return n;
}

// primary direction = t / |t| when |t|² > 0.01; the contact keeps its direction otherwise.
inline void setDirectionIfLong(ZyMath::Vector3T<double> t, ZyDynamicsContact* contact) {
  const double l2 = t.length2();
  if (!(l2 > kMinDirectionLength2)) return;
  t /= std::sqrt(l2);
  contact->setPrimaryDirection(t.data());
}

// The axis kinds' setReferenceDirection: d stored normalised (a zero d stays zero), one that is
// not finite refused in the name of scope's method.
inline void storeReference(const char* scope, ZyMath::Vector3T<double>& stored, const ZyMath::Vector3T<double>& d) {
  if (!d.isFinite()) {
    QelRefuseIn(scope, "setReferenceDirection", "Direction is not finite.\n");
    return;
  }
  stored = d;
  stored.normalize();
}

// The axis kinds' notify: Kind's rule with the reference in world axes, rotated once per call.
template <class Kind, class Contacts>
void notifyInWorldAxes(const char* scope, const ZyPart* part, const ZyMath::Vector3T<double>& reference,
                       Contacts* contacts) {
  if (!part || !contacts) {
    QelRefuseIn(scope, "notify", "Input is null.\n");
    return;
  }
  Kind::updateContactDirection(worldAxis(*part, reference), contacts);
}

// fn(contact) for every contact of the chain, in its order.
template <class Fn>
void forEachContact(const ZyDynamicsContactInput& input, Fn fn) {
  for (auto it = input.dynamicsContactBegin(); it != input.dynamicsContactEnd(); ++it) fn(*it);
}

}  // namespace Zy::FrictionDirection
