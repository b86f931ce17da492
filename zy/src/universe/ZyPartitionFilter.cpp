#include <Zy/ZyConstraint>
#include <Zy/ZyPartitionFilter>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include <cmath>
#include <ostream>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldPartition.h"
#include "QeldWorld.h"
#include "QeldsBody.h"
#include "QeldsConstraintFrames.h"
#include "QeldsConstraints.h"
#include "QeldsParameters.h"

namespace Zy {

namespace {

constexpr const char* kSource = "zy/src/ZyPartitionFilter";

// An index below its count; otherwise reported with message (an internal check that logs).
bool inRange(int i, int count, int line, const char* message) {
  if (i >= 0 && i < count) return true;
  ZyAssertImplementation(kSource, line, "index >= 0 && index < count", "%s", message);
  return false;
}

}  // namespace

// ---- filter ----

ZyPartitionFilter::ZyPartitionFilter(ZyUniverse* universe, int first, int last)
    : mUniverse(universe), mFirst(0), mLast(0) {
  QEL_REFUSE_IN("ZyPartitionFilter", !isBatch(first, last), , "[%d, %d) is not a batch of partitions.\n", first,
                last);
  mFirst = first;
  mLast = last;
}

ZyPartitionFilter::ZyPartitionFilter(ZyUniverse* universe) : mUniverse(universe), mFirst(0), mLast(0) {
  const QeldWorld* w = world();
  if (w && universe->getSolverPartitionSplitting() == ZyUniverse::kSolverPartitionSplittingOnePass)
    mLast = w->partitionOutput.partitionCount;
}

// Looked up when asked: the filter itself is only the batch.
QeldWorld* ZyPartitionFilter::world() const { return mUniverse ? mUniverse->getQeldWorld() : nullptr; }

bool ZyPartitionFilter::isPosition(int i) const {
  return inRange(i, mLast - mFirst, __LINE__, "ZyPartitionFilter::getPartition index out of bounds");
}

// Batch position first + i is slot i of the solver frames and names its partition through the
// output's order table.
ZyPartitionFilter::Partition ZyPartitionFilter::getPartition(int i) const {
  QeldWorld* w = isPosition(i) ? world() : nullptr;
  if (!w || !w->solverFrames) return Partition();
  const QeldPartitionOutput* out = &w->partitionOutput;
  if (i >= w->solverFrames->partitionCount() || mFirst + i >= out->partitionCount) return Partition();
  const int slot = out->order[mFirst + i];
  return Partition(QeldsConstraintFramesGetConstraints(w->solverFrames, i),
                   QeldsConstraintFramesGetParameters(w->solverFrames, i), out, slot, out->key[slot]);
}

bool ZyPartitionFilter::isLastCallBack() const {
  QeldWorld* w = world();
  return w && QeldWorldGetSolverFinalSlicedStep(w) != 0;
}

// The output values come from the partition's own slot, as the partition view reads them.
ZyPartitionFilter::PartitionStatistics ZyPartitionFilter::getPartitionStatistics(int i) const {
  PartitionStatistics s;
  const Partition p = getPartition(i);
  if (p.getSlot() < 0) return s;
  QeldWorld* w = world();
  const QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(w->solverFrames, i);
  const QeldPartitionOutput* out = &w->partitionOutput;
  const int slot = p.getSlot();
  s.primary = p.isPrimary();
  s.partCount = out->bodyCount[slot];
  s.constraintCount = out->constraintCount[slot];
  s.noSleepCount = out->movingBoundary[slot];
  s.couplingIterations = out->couplingIterations[slot];
  if (rows) {
    s.scaledBoxIterations = rows->scaledBoxIterations;
    s.lcpIterations = rows->lcpIterations;
    s.lcpIterationMax = rows->lcpIterationMax;
    s.lcpFailures = rows->lcpFailures;
    s.lastLcpError = rows->lastLcpError;
    s.envelopeFill = rows->envelopeFill;
    s.envelopeZeros = rows->envelopeZeros;
    s.solveTime = rows->solveTime;
  }
  return s;
}

void ZyPartitionFilter::getPartitionStatistics(std::vector<PartitionStatistics>& out) const {
  out.clear();
  for (int i = 0; i < mLast - mFirst; ++i) out.push_back(getPartitionStatistics(i));
}

// ---- partition ----

bool ZyPartitionFilter::Partition::isPrimary() const { return hasSlot() && mOutput->secondary[mSlot] == 0; }
int ZyPartitionFilter::Partition::getRowCount() const { return mRows ? mRows->rowCount : 0; }
int ZyPartitionFilter::Partition::getScaledBoxRowCount() const { return mRows ? mRows->scaledBoxCount : 0; }
int ZyPartitionFilter::Partition::getJacobianBlockCount() const { return mRows ? mRows->blockCount : 0; }
int ZyPartitionFilter::Partition::getJacobianRowCount() const { return mRows ? mRows->blockRowCount : 0; }

double ZyPartitionFilter::Partition::getRHS(int row) const {
  QEL_REFUSE_IN("ZyPartitionFilter::Partition", row < 0 || row >= getRowCount(), 0.0,
                "row %d is outside the partition's %d rows.\n", row, getRowCount());
  return mRows->rhs[row];
}

void ZyPartitionFilter::Partition::setRHS(int row, double value) {
  QEL_REFUSE_IN("ZyPartitionFilter::Partition", row < 0 || row >= getRowCount(), ,
                "row %d is outside the partition's %d rows.\n", row, getRowCount());
  mRows->rhs[row] = value;
}

double* ZyPartitionFilter::Partition::getRHSVector() const { return mRows ? mRows->rhs : nullptr; }
double* ZyPartitionFilter::Partition::getVelocityTermVector() const { return mRows ? mRows->velocity : nullptr; }
double* ZyPartitionFilter::Partition::getPhiVector() const { return mRows ? mRows->phi : nullptr; }
double* ZyPartitionFilter::Partition::getLowerVector() const { return mRows ? mRows->lower : nullptr; }
double* ZyPartitionFilter::Partition::getUpperVector() const { return mRows ? mRows->upper : nullptr; }
double* ZyPartitionFilter::Partition::getEpsilonVector() const { return mRows ? mRows->epsilon : nullptr; }
double* ZyPartitionFilter::Partition::getGammaVector() const { return mRows ? mRows->gamma : nullptr; }
double* ZyPartitionFilter::Partition::getCoefficientVector() const {
  return mRows ? mRows->frictionCoefficient : nullptr;
}
double* ZyPartitionFilter::Partition::getLambdaVector() const { return mRows ? mRows->lambda : nullptr; }
int* ZyPartitionFilter::Partition::getIndexSetVector() const { return mRows ? mRows->indexState : nullptr; }
int* ZyPartitionFilter::Partition::getIndexSetPivotCountVector() const {
  return mRows ? mRows->pivotCounts : nullptr;
}
int* ZyPartitionFilter::Partition::getScaledBoxRefIndexVector() const {
  return mRows ? mRows->frictionReference : nullptr;
}

int ZyPartitionFilter::Partition::getPartCount() const { return hasSlot() ? mOutput->bodyCount[mSlot] : 0; }

ZyPartitionFilter::Part ZyPartitionFilter::Partition::getPart(int i) const {
  if (!inRange(i, getPartCount(), __LINE__, "ZyPartitionFilter::Partition::getPart index out of bounds")) return Part();
  return Part(mOutput->bodies[mOutput->firstBody[mSlot] + i]);
}

int ZyPartitionFilter::Partition::getConstraintCount() const {
  return hasSlot() ? mOutput->constraintCount[mSlot] : 0;
}

ZyPartitionFilter::Constraint ZyPartitionFilter::Partition::getConstraint(int i) const {
  if (!inRange(i, getConstraintCount(), __LINE__, "ZyPartitionFilter::Partition::getConstraint index out of bounds"))
    return Constraint();
  // A constraint whose builder pushed no row is not in the row store.
  if (i >= mRows->constraintCount) return Constraint();
  return Constraint(mOutput->constraints[mOutput->firstConstraint[mSlot] + i], mRows, i, mOutput);
}

double ZyPartitionFilter::Partition::getTimeStep() const { return mParameters ? mParameters->h : 0.0; }
int ZyPartitionFilter::Partition::getConstraintSolver() const {
  return mParameters ? mParameters->constraintSolverId : 0;
}
int ZyPartitionFilter::Partition::getCouplingIterations() const {
  return hasSlot() ? mOutput->couplingIterations[mSlot] : 0;
}
double ZyPartitionFilter::Partition::getScaledBoxError() const { return mRows ? mRows->scaledBoxError : 0.0; }

void ZyPartitionFilter::Partition::setIntegrationState(IntegrationStateEnum state) {
  if (!mRows) return;
  mRows->integrationState = state == kIntegrationPositionOnly || state == kIntegrationNone ? state : 0;
}

ZyPartitionFilter::Partition::IntegrationStateEnum ZyPartitionFilter::Partition::getIntegrationState() const {
  const int s = mRows ? mRows->integrationState : 0;
  return s == kIntegrationPositionOnly || s == kIntegrationNone ? static_cast<IntegrationStateEnum>(s)
                                                                : kIntegrationDefault;
}

// ---- constraint ----

ZyPartitionFilter::Constraint::Constraint(QeldBaseConstraint* constraint, QeldsConstraints* rows, int index,
                                          const QeldPartitionOutput* output)
    : mConstraint(constraint), mRows(rows), mIndex(index), mOutput(output) {
  mFirstBlock = rows->constraintFirstBlock[index];
  mFirstRow = rows->blockFirstRow[mFirstBlock];
}

int ZyPartitionFilter::Constraint::getInternalConstraintType() const {
  return mConstraint ? QeldConstraintGetTypeId(mConstraint) : -1;
}

bool ZyPartitionFilter::Constraint::isContact() const { return getInternalConstraintType() == kQeldKindContact; }

ZyConstraint* ZyPartitionFilter::Constraint::getZyConstraint() const {
  if (!mConstraint) return nullptr;
  if (isContact()) {
    ZyAssertImplementation(kSource, __LINE__, "!isContact()", "%s",
                           "ZyPartitionFilter::Constraint::getZyConstraint: No ZyConstraint for a contact");
    return nullptr;
  }
  return mConstraint->owner;
}

const char* ZyPartitionFilter::Constraint::getZyConstraintClassName() const {
  if (!mConstraint) return "";
  if (isContact()) return "ZyDynamicsContact";
  return mConstraint->owner ? mConstraint->owner->getClassName() : "";
}

int ZyPartitionFilter::Constraint::getPartCount() const {
  return mRows ? mRows->constraintBlockCount[mIndex] : 0;
}

int ZyPartitionFilter::Constraint::getRowCount() const { return mRows ? mRows->blockRows[mFirstBlock] : 0; }

bool ZyPartitionFilter::Constraint::isRow(int r, const char* function) const {
  if (r >= 0 && r < getRowCount()) return true;
  QelRefuseIn("ZyPartitionFilter::Constraint", function, "row %d is outside the constraint's %d rows.\n", r,
              getRowCount());
  return false;
}

bool ZyPartitionFilter::Constraint::isPart(int p, const char* message) const {
  return inRange(p, getPartCount(), __LINE__, message);
}

int ZyPartitionFilter::Constraint::block(int p) const { return mFirstBlock + p; }

// One getter and one setter per row array, each checking the row.
#define ZY_PARTITION_FILTER_ROW(Name, array, type)                              \
  type ZyPartitionFilter::Constraint::getRow##Name(int r) const {               \
    return isRow(r, __func__) ? static_cast<type>(mRows->array[mFirstRow + r]) : type(); \
  }                                                                             \
  void ZyPartitionFilter::Constraint::setRow##Name(int r, type value) {         \
    if (isRow(r, __func__)) mRows->array[mFirstRow + r] = value;                \
  }

ZY_PARTITION_FILTER_ROW(Phi, phi, double)
ZY_PARTITION_FILTER_ROW(VelocityTerm, velocity, double)
ZY_PARTITION_FILTER_ROW(UpperForce, upper, double)
ZY_PARTITION_FILTER_ROW(LowerForce, lower, double)
ZY_PARTITION_FILTER_ROW(FrictionCoefficient, frictionCoefficient, double)
ZY_PARTITION_FILTER_ROW(Epsilon, epsilon, double)
ZY_PARTITION_FILTER_ROW(Gamma, gamma, double)
ZY_PARTITION_FILTER_ROW(RefNormal, frictionReference, unsigned)
#undef ZY_PARTITION_FILTER_ROW

int ZyPartitionFilter::Constraint::getRowMode(int r) const {
  return isRow(r, __func__) ? mRows->rowFlags[mFirstRow + r] : 0;
}

// The blocks follow the slots that take part in the solve (those with a solver body), in slot
// order.
ZyPartitionFilter::Part ZyPartitionFilter::Constraint::getPart(int p) const {
  if (!isPart(p, "ZyPartitionFilter::Constraint::getPart: invalid part index")) return Part();
  int counted = 0;
  for (int slot = 0; slot < kQeldConstraintMaxBodies; ++slot) {
    if (!mConstraint->header.solverBodies[slot]) continue;
    if (counted++ != p) continue;
    if (mConstraint->bodies[slot]) return Part(mConstraint->bodies[slot]);
    break;
  }
  ZyAssertImplementation(kSource, __LINE__, "part found", "%s",
                         "ZyPartitionFilter::Constraint::getPart: internal error: part not found");
  return Part();
}

int ZyPartitionFilter::Constraint::getPartIndex(int p) const {
  if (!isPart(p, "ZyPartitionFilter::Constraint::getPartBlockIndex: invalid part index")) return -1;
  return mRows->blockBodyIndex[block(p)];
}

double* ZyPartitionFilter::Constraint::getPartForce(int p) const {
  if (!isPart(p, "ZyPartitionFilter::Constraint::getPartForce: invalid part index")) return nullptr;
  return mRows->blockForce + 8 * block(p);
}

double* ZyPartitionFilter::Constraint::getPartTorque(int p) const {
  if (!isPart(p, "ZyPartitionFilter::Constraint::getPartTorque: invalid part index")) return nullptr;
  return mRows->blockForce + 8 * block(p) + 4;
}

double* ZyPartitionFilter::Constraint::getPartJacobianRow(int p, int r) const {
  if (!isPart(p, "Constraint::getPartJacobianRow: invalid part id") || !isRow(r, __func__)) return nullptr;
  return mRows->blockJ[block(p)] + 6 * r;
}

double** ZyPartitionFilter::Constraint::getJacobian(int p) const {
  if (!isPart(p, "Constraint::getPartJacobianRow: invalid part id")) return nullptr;
  return mRows->blockJ + block(p);
}

double* ZyPartitionFilter::Constraint::getPartJacobianInvMRow(int p, int r) const {
  if (!isPart(p, "Constraint::getPartJacobianRow: invalid part id") || !isRow(r, __func__)) return nullptr;
  return mRows->blockG[block(p)] + 6 * r;
}

double** ZyPartitionFilter::Constraint::getJacobianInvM(int p) const {
  if (!isPart(p, "Constraint::getPartJacobianRow: invalid part id")) return nullptr;
  return mRows->blockG + block(p);
}

double* ZyPartitionFilter::Constraint::getLambda() const { return mRows ? mRows->lambda + mFirstRow : nullptr; }

int* ZyPartitionFilter::Constraint::getPivotingCountArray() const {
  return mRows && mRows->pivotCounts ? mRows->pivotCounts + mFirstRow : nullptr;
}

// ---- part ----

ZyPart* ZyPartitionFilter::Part::getZyPart() { return mBody ? mBody->owner : nullptr; }
double* ZyPartitionFilter::Part::getConstraintForce() { return mBody ? mBody->solverBody.constraintForce : nullptr; }
double* ZyPartitionFilter::Part::getConstraintTorque() {
  return mBody ? mBody->solverBody.constraintTorque : nullptr;
}
double* ZyPartitionFilter::Part::getExternalForce() { return mBody ? mBody->solverBody.force : nullptr; }
double* ZyPartitionFilter::Part::getExternalTorque() { return mBody ? mBody->solverBody.torque : nullptr; }

ZyTransform ZyPartitionFilter::Part::getMassMatrix() const {
  ZyTransform m = ZyTransform::kIdentity;
  if (!mBody) return m;
  const _QeldsBody& b = mBody->solverBody;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[4 * r + c] = b.worldInertia[r][c];
  m[3] = 1.0 / b.invMass;
  return m;
}

ZyTransform ZyPartitionFilter::Part::getStabilizedInverseMassMatrix() const {
  ZyTransform m = ZyTransform::kIdentity;
  for (int i = 0; i < 16; ++i) m[i] = 0.0;
  if (!mBody) return m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m[4 * r + c] = mBody->solverBody.stabilizedInverse[r][c];
  return m;
}

bool ZyPartitionFilter::Part::getStabilizedInverseMassMatrix(double (*out)[6]) const {
  QEL_REFUSE_IN("ZyPartitionFilter::Part", !out, false, "Output is null.\n");
  if (!mBody) return false;
  QeldsBodyGetStabilizedInverseMassMatrix(&mBody->solverBody, out);
  return true;
}

// The inverse of the 3x3 block A is adj(A) / det(A); the mass in element 3 inverts alone.
bool ZyPartitionFilter::Part::inverseMassMatrix(const ZyTransform& in, ZyTransform& out) {
  auto a = [&in](int r, int c) { return in[4 * r + c]; };
  const double d = a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) -
                   a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) +
                   a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
  if (d == 0.0) return false;
  double inv[9];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // Cofactor of element (c, r): the transpose of the cofactor matrix.
      const int r0 = (c + 1) % 3, r1 = (c + 2) % 3, c0 = (r + 1) % 3, c1 = (r + 2) % 3;
      inv[3 * r + c] = (a(r0, c0) * a(r1, c1) - a(r0, c1) * a(r1, c0)) / d;
    }
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[4 * r + c] = inv[3 * r + c];
  out[3] = 1.0 / in[3];
  out[7] = 0.0;
  for (int i = 11; i < 16; ++i) out[i] = 0.0;
  return true;
}

// ---- text ----

std::ostream& operator<<(std::ostream& os, const ZyPartitionFilter::Constraint& c) {
  os << "c" << c.getIndex() << "={\n";
  for (int r = 0; r < c.getRowCount(); ++r) {
    for (int p = 0; p < c.getPartCount(); ++p) {
      const double* j = c.getPartJacobianRow(p, r);
      os << "    (";
      for (int k = 0; k < 6; ++k) os << (k ? ", " : "") << (std::fabs(j[k]) <= 1e-7 ? 0.0 : j[k]);
      os << ")";
    }
    os << "\n";
  }
  return os << "}\n";
}

std::ostream& operator<<(std::ostream& os, const ZyPartitionFilter::Partition& p) {
  os << "Partition " << p.getSlot() << ":\n" << "Constraint Jacobians:\n";
  for (int i = 0; i < p.getConstraintCount(); ++i) os << p.getConstraint(i);
  return os;
}

}  // namespace Zy
