// The two built-in friction-direction callbacks of a body. The callback data is an axis a in
// the body frame (three doubles); for each contact of the list, with n the contact normal and
// aw = a·R the axis in world coordinates (R the rotation of the body transform):
//   perpendicular to the axis:  d = n × aw                (rolling direction of a wheel)
//   parallel to the axis:       d = n × (n × aw)          (aw projected into the contact plane, negated)
// The contact's primary friction direction becomes d/|d| when |d|² > 0.1; a contact whose
// normal is (nearly) along the axis keeps the direction it has.
#include <ZyFoundation/ZyLog.h>

#include <cmath>

#include "QelCheck.h"
#include "QelVector3.h"
#include "QeldBody.h"
#include "QeldBodyFrames.h"
#include "QeldConstraintKind.h"
#include "QeldContact.h"

namespace {

// Below this |d|² the axis is too close to the normal to give a direction.
constexpr double kMinDirectionLength2 = 0.1;

// Refusals are in the name of the callback (function).
void setFrictionDirections(QeldBody* body, QeldBaseConstraint* contacts, bool parallel,
                           const char* function) {
  if (!body || !body->frictionDirectionData) {
    QelRefuse(function, "body or its axis is null.\n");
    return;
  }
  if (!contacts) return;  // an empty list
  if (contacts->header.kind != kQeldKindContact) {
    QelRefuse(function, "constraint of kind %d is not a contact.\n", contacts->header.kind);
    return;
  }
  double aw[3];
  QeldConvertVector(body, static_cast<const double*>(body->frictionDirectionData), nullptr, aw);

  for (QeldContact* c = static_cast<QeldContact*>(contacts); c; c = QeldContactGetNext(c)) {
    ZY_DEBUG_ASSERT(c->header.kind == kQeldKindContact, "%s: a contact list holds a constraint of kind %d.\n",
                    function, c->header.kind);
    double n[3], d[3];
    QeldContactGetNormal(c, n);
    QelVector3Cross(n, aw, d);
    if (parallel) {
      const double t[3] = {d[0], d[1], d[2]};
      QelVector3Cross(n, t, d);
    }
    const double l2 = QelVector3Dot(d, d);
    if (!(l2 > kMinDirectionLength2)) continue;
    const double l = std::sqrt(l2);
    QeldContactSetDirection(c, d[0] / l, d[1] / l, d[2] / l);
  }
}

}  // namespace

void QeldBodyFrictionDirectionPerpendicularToAxisCB(QeldBody* body, QeldBaseConstraint* contacts) {
  setFrictionDirections(body, contacts, false, __func__);
}

void QeldBodyFrictionDirectionParallelToAxisCB(QeldBody* body, QeldBaseConstraint* contacts) {
  setFrictionDirections(body, contacts, true, __func__);
}
