#include <Zy/ZyConeConstraint>

#include <numbers>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldJointOperations.h"
#include "QeldJoints.h"

namespace Zy {

namespace {

// A direction perpendicular to a (not normalised): a × (0, 1, 0) = (−z, 0, x) when z > y, else
// a × (0, 0, 1) = (y, −x, 0).
void perpendicular(const double a[3], double out[3]) {
  if (a[2] > a[1]) {
    out[0] = -a[2], out[1] = 0.0, out[2] = a[0];
  } else {
    out[0] = a[1], out[1] = -a[0], out[2] = 0.0;
  }
}

}  // namespace

ZyConeConstraint::ZyConeConstraint() : ZyConstraint(takeRecord(QeldConeLimitCreateInPool), 2) { init(); }

ZyConeConstraint::ZyConeConstraint(ZyPart* part0, ZyPart* part1, const double* axis0, const double* axis1)
    : ZyConeConstraint() {
  setPart(0, part0);
  setPart(1, part1);
  if (axis0) setAxis1(axis0);
  if (axis1) setAxis2(axis1);
}

ZyConeConstraint::~ZyConeConstraint() { enable(false); }

void ZyConeConstraint::init() { addEquation(0, sEquationNameA0); }

void ZyConeConstraint::setAxis1(const double* axis) { setAxisOf(0, axis, __func__); }

void ZyConeConstraint::setAxis2(const double* axis) { setAxisOf(1, axis, __func__); }

// The low layer takes a zero primary axis as x; its secondary is then the one x gets, so that the
// frame is not degenerate.
void ZyConeConstraint::setAxisOf(int slot, const double* axis, const char* method) {
  if (!usable(method)) return;
  if (!axis) {
    QelRefuseIn("ZyConeConstraint", method, "Input is null.\n");
    return;
  }
  double primary[3] = {axis[0], axis[1], axis[2]};
  if (primary[0] == 0.0 && primary[1] == 0.0 && primary[2] == 0.0) primary[0] = 1.0;
  double secondary[3];
  perpendicular(primary, secondary);
  QeldConstraintBodySetAxes(getQeldConstraint(), slot, primary[0], primary[1], primary[2], secondary[0],
                            secondary[1], secondary[2]);
}

void ZyConeConstraint::setHalfAngle(double angle) {
  if (!usable(__func__)) return;
  QEL_REFUSE_IN("ZyConeConstraint", !(angle >= 0.0 && angle <= std::numbers::pi), ,
                "half angle %g is not in [0, pi] for constraint [%s].\n", angle, getName());
  QeldConeLimitSetConeHalfAngle(getQeldConstraint(), angle);
  enableBodies();
}

double ZyConeConstraint::getHalfAngle() const {
  return getQeldConstraint() ? QeldConeLimitGetConeHalfAngle(getQeldConstraint()) : std::numbers::pi;
}

// The low-level reset clears the record's owner and sets the half angle back to pi: the cone
// binds itself again.
void ZyConeConstraint::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  QeldConeLimitReset(c);
  c->setZyConstraint(this);
}

}  // namespace Zy
