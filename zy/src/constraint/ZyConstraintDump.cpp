// The text dump of a constraint: its name, its attachments slot by slot, the settings of the
// mechanisms that have their own, each coordinate's lock, motor and limits, and its constraint
// equations' relaxation. Each section sets the notation and precision it needs and puts the
// caller's back when it ends.
#include <Zy/ZyConstraint>
#include <Zy/ZyContactGear>
#include <Zy/ZyDifferential>
#include <Zy/ZyDoubleWinch>
#include <Zy/ZyGearRatio>
#include <Zy/ZyPart>

#include <ostream>

#include "ZyDumpTextInternal.h"

namespace Zy {

namespace {

// Sets a notation (and a precision, unless negative) for the life of the object.
class FormatScope {
 public:
  // mGuard is built before the body runs, so it sees the stream as the caller left it; nothing may
  // change os ahead of it.
  FormatScope(std::ostream& os, std::ios_base::fmtflags notation, std::streamsize precision = -1) : mGuard(os) {
    // The floatfield mask clears the old notation first; without it, scientific set over fixed
    // would leave both bits on, which means hexfloat.
    os.setf(notation, std::ios_base::floatfield);
    if (precision >= 0) os.precision(precision);
  }

 private:
  FormatGuard mGuard;
};

// Three numbers joined by ", "; in fixed notation a value that rounds to zero prints as 0.
void writeTriple(std::ostream& os, const double* v) {
  // Notation and precision come from the stream, so the caller's FormatScope decides the digits;
  // outside fixed notation the value goes out as it is.
  const bool fixed = (os.flags() & std::ios_base::floatfield) == std::ios_base::fixed;
  for (int i = 0; i < 3; ++i) {
    if (i) os << ", ";
    os << (fixed ? dumpFixed(v[i], static_cast<int>(os.precision())) : v[i]);
  }
}

void writeAttachments(std::ostream& os, const ZyConstraint& c) {
  os << "Attached to:\n";
  for (int i = 0; i < c.getPartSlotCount(); ++i) {
    const ZyPart* part = c.getPart(i);
    os << " " << (part ? dumpName(part->getName()) : "world") << "\n";
    // Zeroed so that a getter that writes nothing leaves zeros to print; writeTriple reads the
    // first three of the four.
    double relAxis0[4] = {}, relAxis1[4] = {}, relPos[4] = {}, axis0[4] = {}, axis1[4] = {}, pos[4] = {};
    c.getPartAttachmentAxesRel(i, relAxis0, relAxis1);
    c.getPartAttachmentPositionRel(i, relPos);
    c.getPartAttachmentAxes(i, axis0, axis1);
    c.getPartAttachmentPosition(i, pos);
    // Opened inside the loop, so it ends with each slot, before the next part's name is written.
    FormatScope format(os, std::ios_base::fixed, 2);
    const struct {
      const char* label;
      const double* v;
    } lines[] = {{"\trelpos = ", relPos}, {"\trelax0 = ", relAxis0}, {"\trelax1 = ", relAxis1},
                 {"\tabspos = ", pos},    {"\tabsax0 = ", axis0},    {"\tabsax1 = ", axis1}};
    // The slot number leads the relpos line; the other five lines start with their tab alone.
    os << " " << i;
    for (const auto& line : lines) {
      os << line.label;
      writeTriple(os, line.v);
      os << "\n";
    }
  }
}

// The mechanisms whose settings are not coordinates.
void writeMechanism(std::ostream& os, const ZyConstraint& c) {
  // Compares the exact class, which makes the static_casts below valid; a class derived from one
  // of these four matches none and writes nothing here.
  const int type = c.getExactClassType();
  if (type == ZyDifferential::getStaticClassType()) {
    const auto& d = static_cast<const ZyDifferential&>(c);
    const double ratios[3] = {d.getGearRatio(0), d.getGearRatio(1), d.getGearRatio(2)};
    FormatScope format(os, std::ios_base::fixed, 2);
    os << "  ratios = ";
    writeTriple(os, ratios);
    os << "\n";
  } else if (type == ZyGearRatio::getStaticClassType()) {
    const auto& g = static_cast<const ZyGearRatio&>(c);
    FormatScope format(os, std::ios_base::fixed, 2);
    os << "  ratios = " << g.getGearRatio() << " differential = " << g.getDifferential()
       << " backlash =" << g.getBacklash() << " \n";
  } else if (type == ZyDoubleWinch::getStaticClassType()) {
    const auto& w = static_cast<const ZyDoubleWinch&>(c);
    // No precision is given, so the winch prints with the caller's, unlike the two decimals of the
    // other mechanisms.
    FormatScope format(os, std::ios_base::fixed);
    // The force line has no closing bracket.
    os << "  Force [Min, Max]=[" << w.getMinForce() << ", " << w.getMaxForce() << "\n";
    os << "  Line Length [Min, Max]=[" << w.getMinLineLength() << ", " << w.getMaxLineLength() << "]\n";
    os << "  Line Length: " << w.getLineLength() << "\n";
    for (int j = 0; j < 2; ++j) {
      const ZyMath::Vector3T<double> a = w.getLineAttachment(j);
      const double at[3] = {a[0], a[1], a[2]};
      os << "    [" << j << "] Radius: " << w.getRadius(j) << " Line Attachment: [";
      writeTriple(os, at);
      os << "]\n";
    }
  } else if (type == ZyContactGear::getStaticClassType()) {
    const auto& g = static_cast<const ZyContactGear&>(c);
    FormatScope format(os, std::ios_base::fixed, 2);
    os << "  radius = " << g.getRadius(0) << " " << g.getRadius(1) << "\n";
  }
}

// Under each heading go two lines, first how the coordinate is driven, then its limits and
// position, in scientific notation with the caller's precision.
void writeCoordinates(std::ostream& os, const ZyConstraint& c) {
  FormatScope format(os, std::ios_base::scientific);
  for (int i = 0; i < c.getCoordinateCount(); ++i) {
    os << "  " << (c.isAngular(i) ? "Angular " : "Linear ") << "Coord " << i << ":\n";
    // The lock is tested first, so a coordinate both locked and motorized is reported as locked
    // and its motor settings are not shown.
    if (c.isLocked(i)) {
      os << " is locked at position " << c.getLockPosition(i) << " with min and max force ["
         << c.getLockMinimumForce(i) << ", " << c.getLockMaximumForce(i) << "]"
         << ", lock stiffness " << c.getLockStiffness(i) << " and lock damping " << c.getLockDamping(i)
         << (c.isLockPlastic(i) ? " in plastic mode." : " ") << "\n";
    } else if (c.isMotorized(i)) {
      os << " is motorized at velocity " << c.getMotorDesiredVelocity(i) << " with max force "
         << c.getMotorMaximumForce(i) << "\n";
    } else {
      os << " is free.\n";
    }
    const double position = c.getCoordinateCurrentPosition(i);
    // Limits are asked for apart from lock and motor, so this line follows whichever of the three
    // was written.
    if (c.getLimitsActive(i))
      os << " is limited at [" << c.getLimitPosition(i, ZyConstraint::kLowerLimit) << ", "
         << c.getLimitPosition(i, ZyConstraint::kUpperLimit) << "], curr pos = " << position << ".\n";
    else
      os << " is not limited, curr pos = " << position << ".\n";
  }
}

void writeEquations(std::ostream& os, const ZyConstraint& c) {
  // Returns before the heading, so a constraint without equations leaves no empty section.
  if (c.getConstraintEquationCount() == 0) return;
  FormatScope format(os, std::ios_base::scientific);
  os << "Constraint Equation:\n";
  for (int i = 0; i < c.getConstraintEquationCount(); ++i) {
    double stiffness = 0.0, damping = 0.0, loss = 0.0;
    bool enabled = false;
    // A row that validEquation refuses comes back zeroed with enabled false, so it prints as
    // disabled, just like a row that is merely not relaxed.
    c.getRelaxationParameters(i, &stiffness, &damping, &loss, &enabled);
    if (enabled)
      os << "\t" << i << " stiffness: " << stiffness << " damping: " << damping << "  loss: " << loss << "\n";
    else
      os << "\t" << i << " disabled\n";
  }
}

}  // namespace

// A user-disabled constraint writes its first line only.
std::ostream& operator<<(std::ostream& os, const ZyConstraint& c) {
  // The line is left open: a disabled constraint finishes it with ": is disabled", an enabled one
  // with the newline before "Universe:".
  os << "Constraint: " << dumpName(c.getClassName()) << ": " << dumpName(c.getName());
  if (!c.isEnabled()) return os << ": is disabled\n";
  // The cast prints the universe's address, so this line can differ between two runs of the same
  // scene.
  os << "\nUniverse:" << static_cast<const void*>(c.getUniverse()) << "\n";
  writeAttachments(os, c);
  writeMechanism(os, c);
  writeCoordinates(os, c);
  writeEquations(os, c);
  return os << "\n";
}

}  // namespace Zy
