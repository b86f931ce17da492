/*
 * Joins a wheel to a second part, with springs for its compliance, a power steering built on the
 * steering coordinate's motor and lock, and an optional wheel table. Most settings live in the
 * low-level record, but the table's memory belongs to this object and the record only points into
 * it. Whenever the table is replaced, freed or cleared by a reset, the low level has to be told in
 * the right order so that it never reads freed memory. Longitudinal and roll compliance go through
 * the relaxation of their equations instead of spring settings of their own.
 */
#include <Zy/ZyWheelConstraint>
#include <ZyFoundation/ZyLog.h>

#include <cfloat>
#include <cmath>
#include <new>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QeldBaseConstraint.h"
#include "QeldJoints.h"
#include "QeldWheelJoints.h"
#include "ZyPowerSteeringInternal.h"

namespace Zy {

namespace {
constexpr const char* kScope = "ZyWheelConstraint";
// Coordinates and equations are numbered separately: 1 is the lateral coordinate and also the
// longitudinal equation.
constexpr int kVertical = 0, kLateral = 1;
constexpr int kLongitudinalEquation = 1, kRollEquation = 2;
}  // namespace

ZyWheelConstraint::ZyWheelConstraint() : ZyConstraint(takeRecord(QeldWheelConstraintCreateInPool), 2) { init(); }

// A table refused by setWheelTable still leaves a complete joint, only without that table.
ZyWheelConstraint::ZyWheelConstraint(int count, const double (*table)[6]) : ZyWheelConstraint() {
  setWheelTable(count, table);
}

ZyWheelConstraint::ZyWheelConstraint(ZyPart* part0, ZyPart* part1, const double* position,
                                     const double* steeringAxis, const double* hingeAxis)
    : ZyWheelConstraint() {
  // The parts must be set before the position, because setAttachmentPosition informs the low level
  // only when both are present.
  setPart(0, part0);
  setPart(1, part1);
  QEL_REFUSE_IN(kScope, !position || !steeringAxis || !hingeAxis, , "Input is null.\n");
  setAttachmentPosition(position);
  // The order changes here: this constructor takes the steering axis first, setAttachmentAxes the
  // hinge axis.
  setAttachmentAxes(hingeAxis, steeringAxis);
}

ZyWheelConstraint::~ZyWheelConstraint() {
  // The table goes first, while the record can still be told to drop its pointers into it.
  freeTable();
  enable(false);
}

void ZyWheelConstraint::init() {
  addEquation(kLongitudinalEquation, sEquationNameP2);
  addEquation(kRollEquation, sEquationNameA2);
  addCoordinate(kVertical, "Vertical");
  addCoordinate(kLateral, "Lateral");
  addCoordinate(kSteering, "Steering");
  addCoordinate(3, "Pitch");
  handTableDown();
  // Every coordinate up to and including the steering starts locked; those numbered after it are
  // not locked here.
  for (int i = 0; i <= kSteering; ++i) {
    setLockParameters(i, 0.0, DBL_MAX, DBL_MAX, 0.0, 0.0);
    setControl(i, kLocked);
  }
}

// --- attachment ---

void ZyWheelConstraint::setAttachmentPosition(const double* position) {
  QEL_REFUSE_IN(kScope, !position, , "Input is null.\n");
  setAttachmentPosition(position[0], position[1], position[2]);
}

void ZyWheelConstraint::setAttachmentPosition(double x, double y, double z) {
  if (!usable(__func__)) return;
  // The base versions are named explicitly because this class's own setPartAttachmentPosition
  // calls back into this method, and an unqualified call would recurse without end. Both parts get
  // the same point.
  ZyConstraint::setPartAttachmentPosition(0, x, y, z);
  ZyConstraint::setPartAttachmentPosition(1, x, y, z);
  if (getPart(0) && getPart(1)) QeldWheelConstraintSetPosition(getQeldConstraint(), x, y, z);
}

// The part index is ignored: the two attachment points are kept together, so moving one moves
// both.
void ZyWheelConstraint::setPartAttachmentPosition(int, double x, double y, double z) { setAttachmentPosition(x, y, z); }

void ZyWheelConstraint::setAttachmentAxes(const double* hingeAxis, const double* steeringAxis) {
  if (!usable(__func__)) return;
  QEL_REFUSE_IN(kScope, !hingeAxis || !steeringAxis, , "Input is null.\n");
  QeldWheelConstraintSetHingeAxis(getQeldConstraint(), hingeAxis[0], hingeAxis[1], hingeAxis[2]);
  QeldWheelConstraintSetSteeringAxis(getQeldConstraint(), steeringAxis[0], steeringAxis[1], steeringAxis[2]);
}

void ZyWheelConstraint::setPartAttachmentAxes(int, const double* primary, const double* secondary) {
  // The primary axis is the steering axis and the secondary the hinge, so the arguments swap
  // places. The index is ignored here as well.
  setAttachmentAxes(secondary, primary);
}

// --- springs ---

void ZyWheelConstraint::setVerticalParams(double stiffness, double damping, double reference) {
  if (usable(__func__)) QeldWheelConstraintSetVertical(getQeldConstraint(), stiffness, damping, reference);
}

void ZyWheelConstraint::getVerticalParams(double* stiffness, double* damping, double* reference) const {
  // All the outputs are required; if one is null, none is written.
  QEL_REFUSE_IN(kScope, !stiffness || !damping || !reference, , "Output is null.\n");
  const QeldBaseConstraint* c = getQeldConstraint();
  *stiffness = c ? QeldWheelConstraintGetVerticalKp(c) : 0.0;
  *damping = c ? QeldWheelConstraintGetVerticalKd(c) : 0.0;
  *reference = c ? QeldWheelConstraintGetVerticalReference(c) : 0.0;
}

void ZyWheelConstraint::setLateralParams(double stiffness, double damping) {
  if (usable(__func__)) QeldWheelConstraintSetLateral(getQeldConstraint(), stiffness, damping, 0.0);
}

void ZyWheelConstraint::getLateralParams(double* stiffness, double* damping) const {
  QEL_REFUSE_IN(kScope, !stiffness || !damping, , "Output is null.\n");
  const QeldBaseConstraint* c = getQeldConstraint();
  *stiffness = c ? QeldWheelConstraintGetLateralKp(c) : 0.0;
  *damping = c ? QeldWheelConstraintGetLateralKd(c) : 0.0;
}

void ZyWheelConstraint::setYawParams(double stiffness, double damping) {
  if (usable(__func__)) QeldWheelConstraintSetYaw(getQeldConstraint(), stiffness, damping, 0.0);
}

void ZyWheelConstraint::getYawParams(double* stiffness, double* damping) const {
  QEL_REFUSE_IN(kScope, !stiffness || !damping, , "Output is null.\n");
  const QeldBaseConstraint* c = getQeldConstraint();
  *stiffness = c ? QeldWheelConstraintGetYawKp(c) : 0.0;
  *damping = c ? QeldWheelConstraintGetYawKd(c) : 0.0;
}

void ZyWheelConstraint::setLongitudinalParams(double stiffness, double damping) {
  // The relaxation is switched on together with its values, so the equation acts as a spring and
  // damper once this has been called.
  enableRelaxation(kLongitudinalEquation, true);
  setRelaxationStiffnessAndDamping(kLongitudinalEquation, stiffness, damping);
}

// The outputs come damping first, the reverse of the setter's order; both are double pointers, so
// the compiler does not catch a swap.
void ZyWheelConstraint::getLongitudinalParams(double* damping, double* stiffness) const {
  QEL_REFUSE_IN(kScope, !damping || !stiffness, , "Output is null.\n");
  *damping = getRelaxationDamping(kLongitudinalEquation);
  *stiffness = getRelaxationStiffness(kLongitudinalEquation);
}

void ZyWheelConstraint::setRollParams(double stiffness, double damping) {
  enableRelaxation(kRollEquation, true);
  setRelaxationStiffnessAndDamping(kRollEquation, stiffness, damping);
}

// Damping comes first here too, unlike in setRollParams.
void ZyWheelConstraint::getRollParams(double* damping, double* stiffness) const {
  QEL_REFUSE_IN(kScope, !damping || !stiffness, , "Output is null.\n");
  *damping = getRelaxationDamping(kRollEquation);
  *stiffness = getRelaxationStiffness(kRollEquation);
}

// --- wheel table ---

// Checked whole before anything is freed: a refused table leaves the old one with the object and
// with the low level, which points into it.
void ZyWheelConstraint::setWheelTable(int count, const double (*table)[6]) {
  if (!usable(__func__)) return;
  // No rows means remove the table, and a single row is refused, so a stored table has at least
  // two.
  QEL_REFUSE_IN(kScope, count < 0 || count == 1, , "row count %d is not 0 or at least 2.\n", count);
  if (count == 0) {
    freeTable();
    return;
  }
  QEL_REFUSE_IN(kScope, !table, , "Input is null.\n");
  for (int r = 0; r < count; ++r)
    QEL_REFUSE_IN(kScope, !QelAllFinite(table[r], 6), , "row %d holds a value that is not finite.\n", r);
  // Keys in column 0 must rise strictly: 1, 2, 5 passes, while 1, 2, 2 is refused at row 2.
  for (int r = 1; r < count; ++r)
    QEL_REFUSE_IN(kScope, !(table[r][0] > table[r - 1][0]), , "key %d (%g) is not above key %d (%g).\n", r,
                  table[r][0], r - 1, table[r - 1][0]);
  storeTable(count, table);
}

void ZyWheelConstraint::storeTable(int count, const double (*table)[6]) {
  // With the same row count the block is reused and the column pointers stay valid. Another count
  // needs a new block.
  if (count != mTableRowCount) {
    // One block for the six columns; the old block goes once the low level holds the new one.
    double* block = new (std::nothrow) double[6 * static_cast<size_t>(count)];
    // A failed allocation returns before any member changes, so the old table stays in use.
    if (!block) {
      LogError("ZyWheelConstraint::setWheelTable: could not allocate a table of %d rows.\n", count);
      return;
    }
    double* old = mTableColumns[0];
    // Rows come in but columns are stored: entry (r, j) lies at block[j * count + r], so with 4
    // rows, row 2 of column 3 is element 14.
    for (int j = 0; j < 6; ++j) mTableColumns[j] = block + static_cast<size_t>(j) * static_cast<size_t>(count);
    for (int r = 0; r < count; ++r)
      for (int j = 0; j < 6; ++j) mTableColumns[j][r] = table[r][j];
    mTableRowCount = count;
    // Must come before the delete, since until this call the low level still points into the old
    // block.
    handTableDown();
    delete[] old;
    return;
  }
  for (int r = 0; r < count; ++r)
    for (int j = 0; j < 6; ++j) mTableColumns[j][r] = table[r][j];
  handTableDown();
}

void ZyWheelConstraint::freeTable() {
  if (mTableRowCount == 0) return;
  // The low level lets go of the table before its memory is released.
  if (getQeldConstraint()) QeldWheelConstraintSetWheelTable(getQeldConstraint(), 0, nullptr);
  // Column 0 points to the start of the single block, so this one delete frees all six columns.
  delete[] mTableColumns[0];
  for (double*& column : mTableColumns) column = nullptr;
  mTableRowCount = 0;
}

void ZyWheelConstraint::handTableDown() {
  QeldBaseConstraint* c = getQeldConstraint();
  if (!c) return;
  const double* columns[6];
  // The copy adds const to each pointer; the array itself lives only for the length of this call,
  // the columns as long as the table.
  for (int j = 0; j < 6; ++j) columns[j] = mTableColumns[j];
  QeldWheelConstraintSetWheelTable(c, mTableRowCount, mTableRowCount ? columns : nullptr);
}

double ZyWheelConstraint::getWheelTableData(int row, int column) const {
  // An index outside the table gives 0, which a valid entry may hold too. Without a table each row
  // is refused.
  QEL_REFUSE_IN(kScope, row < 0 || row >= mTableRowCount || column < 0 || column >= 6, 0.0,
                "entry (%d, %d) is outside the table of %d rows and 6 columns.\n", row, column, mTableRowCount);
  return mTableColumns[column][row];
}

// --- power steering ---

double ZyWheelConstraint::getPowerSteeringCurrentAngle() const { return getCoordinateCurrentPosition(kSteering); }

// The desired angle has no field of its own; it is the position of the steering lock.
double ZyWheelConstraint::getPowerSteeringDesiredAngle() const { return getLockPosition(kSteering); }

// At the lock already (within the shared tolerance, relative for values above it): a free steering
// locks, anything else stays. Otherwise the motor turns toward the angle and stops at the lock.
void ZyWheelConstraint::setPowerSteeringDesiredAngle(const double& angle) {
  if (!usable(__func__)) return;
  internal::PowerSteering(*this, kSteering, kScope).setDesiredAngle(angle);
}

double ZyWheelConstraint::getPowerSteeringVelocity() const { return std::fabs(getMotorDesiredVelocity(kSteering)); }

void ZyWheelConstraint::setPowerSteeringVelocity(const double& velocity) {
  internal::PowerSteering(*this, kSteering, kScope).setVelocity(velocity);
}

// Loss and maximum force belong to the steering motor, while stiffness and damping belong to its
// lock.
double ZyWheelConstraint::getPowerSteeringLoss() const { return getMotorLoss(kSteering); }
void ZyWheelConstraint::setPowerSteeringLoss(const double& loss) { setMotorLoss(kSteering, loss); }
double ZyWheelConstraint::getPowerSteeringStiffness() const { return getLockStiffness(kSteering); }
void ZyWheelConstraint::setPowerSteeringStiffness(const double& stiffness) { setLockStiffness(kSteering, stiffness); }
double ZyWheelConstraint::getPowerSteeringDamping() const { return getLockDamping(kSteering); }
void ZyWheelConstraint::setPowerSteeringDamping(const double& damping) { setLockDamping(kSteering, damping); }
double ZyWheelConstraint::getPowerSteeringMaxForce() const { return getMotorMaximumForce(kSteering); }

void ZyWheelConstraint::setPowerSteeringMaxForce(const double& force) {
  internal::PowerSteering(*this, kSteering, kScope).setMaxForce(force);
}

void ZyWheelConstraint::setPowerSteeringParameters(const double& velocity, const double& loss,
                                                   const double& stiffness, const double& damping,
                                                   const double& maxForce) {
  internal::PowerSteering(*this, kSteering, kScope).setParameters(velocity, loss, stiffness, damping, maxForce);
}

// --- reset and friction ---

// The low-level reset clears the record's owner and its table: the wheel binds itself and hands
// its table down again.
void ZyWheelConstraint::_reset() {
  ZyConstraint::_reset();
  QeldBaseConstraint* c = getQeldConstraint();
  // Without a record there is nothing to bind; the table stays with this object either way.
  if (!c) return;
  QeldWheelConstraintReset(c);
  c->setZyConstraint(this);
  handTableDown();
}

bool ZyWheelConstraint::getConstraintEquationFrictionIndex(int equation, int& slot) const {
  // Equation 1 maps to friction slot 2 and equation 2 to slot 5. Any other number returns false
  // and leaves slot untouched.
  if (equation == kLongitudinalEquation) {
    slot = 2;
  } else if (equation == kRollEquation) {
    slot = 5;
  } else {
    return false;
  }
  return true;
}

}  // namespace Zy
