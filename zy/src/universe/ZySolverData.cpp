// The solver-data record: sizing its arrays, its result, the fault check that every replay and
// dump makes first, and the text dumps.
#include <Zy/DumpFileHelper>
#include <Zy/ZyMassProperties>
#include <Zy/ZyPart>
#include <Zy/ZySolverData>
#include <Zy/ZySolverParameters>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyMemory.h>

#include <algorithm>
#include <cfloat>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstring>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldBody.h"
#include "QeldsBody.h"
#include "QeldsConstraints.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZySolverData";
// Room for six values per body at the largest body count; the filled part is packed by the real
// body counts.
constexpr int kJacobianPerRow = 6 * kQeldConstraintMaxBodies;
// The largest count whose widest array (36 doubles per row or part) still has an int index.
constexpr int kMaxCount = INT_MAX / 36;

// Resizes one array by the record's rule (see the header); false when an allocation failed.
template <class T>
bool resizeArray(T*& array, int width, int previous, int n) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(n);
  // A count of zero frees the array and cannot fail, so callers can clean up after a failed
  // allocation with a reset to zero.
  if (n <= 0) {
    ZyMemory::destroy(array);
    array = nullptr;
    return true;
  }
  // Old contents are never carried over: a larger need frees first and allocates anew, an equal or
  // smaller one keeps the block. Callers then record n as the allocated count, so arrays for 10
  // parts reset to 4 are reused, but a following reset to 8 allocates again.
  if (previous < n || !array) {
    ZyMemory::destroy(array);
    array = static_cast<T*>(ZyMemory::create(sizeof(T) * count));
    if (!array) return false;
  }
  // Kept and new blocks are both zeroed, so entries that a later fill skips, such as the added
  // mass of a part without one, read as 0.
  std::memset(array, 0, sizeof(T) * count);
  return true;
}

// True when v[0 .. n) holds neither NaN nor infinity, and for an n of zero. ±DBL_MAX is finite, so
// a value dumped as "inf" passes.
bool finite(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// The first entry of v[0 .. n) that is not finite, or -1.
int firstNotFinite(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return i;
  return -1;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buffer[256];
  va_list args;
  va_start(args, fmt);
  vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return buffer;
}

// A double as the dumps write it: ±DBL_MAX as "inf", everything else with three decimals.
void printDouble(FILE* f, double v) {
  if (v == DBL_MAX)
    std::fputs("  inf", f);
  else if (v == -DBL_MAX)
    std::fputs("  -inf", f);
  else
    std::fprintf(f, "  %.3f", v);
}

// "label:" then the values, a line break before every perLine-th, and a final line break.
void printList(FILE* f, const char* label, const double* v, int n, int perLine) {
  std::fprintf(f, "%s:", label);
  for (int i = 0; i < n; ++i) {
    // The break comes before the value: seven values at five per line give the label line, a line
    // of five and a line of two. An n of zero leaves the label line alone.
    if (i % perLine == 0) std::fputc('\n', f);
    printDouble(f, v[i]);
  }
  std::fputc('\n', f);
}

void printList(FILE* f, const char* label, const int32_t* v, int n, int perLine) {
  std::fprintf(f, "%s:", label);
  for (int i = 0; i < n; ++i) {
    if (i % perLine == 0) std::fputc('\n', f);
    std::fprintf(f, "  %d", v[i]);
  }
  std::fputc('\n', f);
}

}  // namespace

// ---- Result ----

ZySolverData::Result::~Result() { reset(0, 0); }

// Sizes the row arrays by rows and the part arrays by parts, then clears the scalars. The
// allocated counts are updated last because resizeArray compares against the old ones.
void ZySolverData::Result::reset(int parts, int rows) {
  QEL_REFUSE_IN("ZySolverData::Result", parts < 0 || rows < 0 || parts > kMaxCount || rows > kMaxCount, ,
                "counts %d parts, %d rows are not sizes.\n", parts, rows);
  bool ok = resizeArray(lambda, 1, allocatedRowCount, rows) && resizeArray(indexSet, 1, allocatedRowCount, rows) &&
            resizeArray(indexSetPivotCount, 1, allocatedRowCount, rows) &&
            resizeArray(rhs, 1, allocatedRowCount, rows);
  ok = ok && resizeArray(inverseMassMatrix, 36, allocatedPartCount, parts) &&
       resizeArray(position, 3, allocatedPartCount, parts) && resizeArray(orientation, 4, allocatedPartCount, parts) &&
       resizeArray(velocity, 6, allocatedPartCount, parts) && resizeArray(globalInertia, 9, allocatedPartCount, parts);
  // The && chain stops at the first failed allocation and leaves old and new sizes side by side.
  // Resetting to zero frees them all and cannot fail, so the recursion ends after one level.
  if (!ok) {
    LogError("ZySolverData::Result::reset: Cannot allocate the arrays of %d parts and %d rows.\n", parts, rows);
    reset(0, 0);
    return;
  }
  solverId = 0;
  solverName.clear();
  solveTime = scaledBoxError = lastLcpError = 0.0;
  lcpIterations = lcpIterationMax = lcpFailures = 0;
  partCount = parts;
  allocatedPartCount = parts;
  allocatedRowCount = rows;
}

// ---- record ----

ZySolverData::ZySolverData(int parts, int constraints, int rows) { reset(parts, constraints, rows); }

ZySolverData::ZySolverData(ZyPartitionFilter::Partition& partition, bool withResult) {
  reset(partition, withResult);
}

ZySolverData::~ZySolverData() {
  reset(0, 0, 0);
  delete result;
}

// Makes a zeroed record of the given sizes; false when the counts are refused or memory runs out.
// The old contents are lost even if the sizes stay the same. The attached result is not touched,
// so its sizes can differ from the record's until resetResult runs.
bool ZySolverData::reset(int parts, int constraints, int rows) {
  QEL_REFUSE_IN(kScope, parts < 0 || constraints < 0 || rows < 0, false,
                "counts %d parts, %d constraints, %d rows are not sizes.\n", parts, constraints, rows);
  // The widest arrays are indexed as 36 * i in int: the limit of 59652323 gives 2147483628, just
  // under INT_MAX.
  QEL_REFUSE_IN(kScope, parts > kMaxCount || constraints > kMaxCount || rows > kMaxCount, false,
                "counts %d parts, %d constraints, %d rows are too large to index.\n", parts, constraints, rows);
  const int p = mAllocatedParts, c = mAllocatedConstraints, r = mAllocatedRows;
  bool ok = resizeArray(mass, 1, p, parts) && resizeArray(inertia, 9, p, parts) &&
            resizeArray(hasAddedMass, 1, p, parts) && resizeArray(addedMass, 36, p, parts) &&
            resizeArray(position, 3, p, parts) && resizeArray(orientation, 4, p, parts) &&
            resizeArray(velocity, 6, p, parts) && resizeArray(force, 6, p, parts) && resizeArray(ids, 1, p, parts) &&
            resizeArray(indexInPrimary, 1, p, parts) && resizeArray(primaryIndex, 1, p, parts);
  ok = ok && resizeArray(type, 1, c, constraints) && resizeArray(rowCountPerConstraint, 1, c, constraints) &&
       resizeArray(bodyCountPerConstraint, 1, c, constraints) &&
       resizeArray(bodyIds, kQeldConstraintMaxBodies, c, constraints);
  ok = ok && resizeArray(phi, 1, r, rows) && resizeArray(lower, 1, r, rows) && resizeArray(upper, 1, r, rows) &&
       resizeArray(epsilon, 1, r, rows) && resizeArray(gamma, 1, r, rows) && resizeArray(velocityTerm, 1, r, rows) &&
       resizeArray(coefficient, 1, r, rows) && resizeArray(jacobian, kJacobianPerRow, r, rows) &&
       resizeArray(reference, 1, r, rows);
  // Defaults that a partition overwrites. A record read from text keeps primary and
  // couplingIterations at 1, which findFault accepts.
  timeStep = 0.0;
  sliceKey = 2147483647;
  primary = 1;
  couplingIterations = 1;
  if (!ok) {
    LogError("ZySolverData::reset: Cannot allocate the arrays of %d parts, %d constraints and %d rows.\n", parts,
             constraints, rows);
    reset(0, 0, 0);
    return false;
  }
  partCount = mAllocatedParts = parts;
  constraintCount = mAllocatedConstraints = constraints;
  rowCount = mAllocatedRows = rows;
  return true;
}

// Creates the result on first use and sizes it by the record's current counts, so the record must
// be reset first. Earlier results are zeroed.
void ZySolverData::resetResult() {
  if (!result) result = new Result;
  result->reset(partCount, rowCount);
}

namespace {

// One body of a partition into part slot i: mass and inertia of its part's merged mass
// properties (the solver body's own for a body without a part), pose, velocity and load.
void captureBody(ZyPartitionFilter::Part view, int i, ZySolverData& d) {
  const QeldBody* body = view.getQeldBody();
  const _QeldsBody& sb = body->solverBody;
  const ZyPart* part = view.getZyPart();
  const ZyMassProperties* mp = part ? part->getMergedMassProperties() : nullptr;
  // ids holds the slot number itself. The next two fields do not pair up by name: the body's
  // primaryIndex goes into indexInPrimary, and its solverPartition into primaryIndex.
  d.ids[i] = i;
  d.indexInPrimary[i] = sb.primaryIndex;
  d.primaryIndex[i] = sb.solverPartition;
  if (mp) {
    double I[3][3];
    mp->getInertiaTensorLocal(I);
    d.mass[i] = mp->getMass();
    std::memcpy(d.inertia + 9 * i, I, sizeof I);
    d.hasAddedMass[i] = mp->getHasAddedMassTensor() ? 1 : 0;
    // Without an added mass tensor the flag is 0 and the 36 values keep the zeros from reset.
    if (d.hasAddedMass[i]) std::copy(mp->getAddedMassTensor(), mp->getAddedMassTensor() + 36, d.addedMass + 36 * i);
  } else {
    d.mass[i] = sb.mass;
    for (int e = 0; e < 9; ++e) d.inertia[9 * i + e] = sb.bodyInertia[e / 3][e % 3];
  }
  if (part) {
    std::copy(part->getPosition(), part->getPosition() + 3, d.position + 3 * i);
    part->getOrientationQuaternion(d.orientation + 4 * i);
  } else {
    std::copy(body->transform + 12, body->transform + 15, d.position + 3 * i);
    std::copy(sb.quaternion, sb.quaternion + 4, d.orientation + 4 * i);
  }
  // Six values per part, linear at 0 to 2 and angular at 3 to 5; the load below is laid out alike,
  // force before torque.
  std::copy(sb.linearVelocity, sb.linearVelocity + 3, d.velocity + 6 * i);
  std::copy(sb.angularVelocity, sb.angularVelocity + 3, d.velocity + 6 * i + 3);
  const double* f = view.getExternalForce();
  const double* t = view.getExternalTorque();
  std::copy(f, f + 3, d.force + 6 * i);
  std::copy(t, t + 3, d.force + 6 * i + 3);
}

}  // namespace

// Copies a partition into this record. The rows are counted first because the arrays need their
// final size before anything is written. If the sizing fails, nothing is copied and the method
// returns false.
bool ZySolverData::reset(const ZyPartitionFilter::Partition& partition, bool withResult) {
  int rows = 0;
  for (int k = 0; k < partition.getConstraintCount(); ++k) rows += partition.getConstraint(k).getRowCount();
  if (!reset(partition.getPartCount(), partition.getConstraintCount(), rows)) return false;
  timeStep = partition.getTimeStep();
  sliceKey = partition.getSliceKey();
  primary = partition.isPrimary() ? 1 : 0;
  couplingIterations = partition.getCouplingIterations();
  for (int i = 0; i < partCount; ++i) captureBody(partition.getPart(i), i, *this);
  // Three running positions pack the data without gaps: rows one after another, one id per body,
  // and 6 * n Jacobian values per body. A constraint of 3 rows and 2 bodies moves row by 3, ids by
  // 2 and values by 36, with body 0 in the first 18 values and body 1 in the next 18. Code that
  // walks the record must use this same order.
  int row = 0, values = 0, ids = 0;
  for (int k = 0; k < constraintCount; ++k) {
    const ZyPartitionFilter::Constraint c = partition.getConstraint(k);
    const int n = c.getRowCount(), bodies = c.getPartCount();
    const bool contact = c.isContact();
    type[k] = c.getInternalConstraintType();
    rowCountPerConstraint[k] = n;
    bodyCountPerConstraint[k] = bodies;
    for (int q = 0; q < n; ++q, ++row) {
      phi[row] = c.getRowPhi(q);
      lower[row] = c.getRowLowerForce(q);
      upper[row] = c.getRowUpperForce(q);
      epsilon[row] = c.getRowEpsilon(q);
      gamma[row] = c.getRowGamma(q);
      velocityTerm[row] = c.getRowVelocityTerm(q);
      coefficient[row] = contact ? c.getRowFrictionCoefficient(q) : 0.0;
      // Counted from the constraint's own first row, not from the start of the record. A contact
      // row refers to itself, the highest value findStructureFault accepts; other rows refer to
      // row 0.
      reference[row] = contact ? q : 0;
    }
    for (int b = 0; b < bodies; ++b) {
      bodyIds[ids++] = c.getPartIndex(b);
      const double* J = *c.getJacobian(b);
      std::copy(J, J + 6 * n, jacobian + values);
      values += 6 * n;
    }
  }
  jacobianCount = values;
  bodyIdCount = ids;
  if (withResult) copySolverResult(partition, this);
  return true;
}

// Rebuilds the result of data from a partition: solver identity, iteration figures, then the row
// and part arrays. Position, orientation, velocity and global inertia stay zero until
// copyIntegrationResult fills them.
void ZySolverData::copySolverResult(const ZyPartitionFilter::Partition& partition, ZySolverData* data) {
  QEL_REFUSE_IN(kScope, !data, , "Record is null.\n");
  data->resetResult();
  Result& res = *data->result;
  if (partition.getPartCount() > 0) {
    // The solver is looked up through the first part's universe and solver group and stands for
    // the whole partition. If a link in this chain is null, the id stays 0 and the name empty.
    const ZyPart* first = partition.getPart(0).getZyPart();
    ZyUniverse* u = first ? first->getUniverse() : nullptr;
    const ZySolverParameters* p = u ? u->getSolverParameters(first->getSolverGroup()) : nullptr;
    if (p) {
      res.solverId = static_cast<int32_t>(p->getConstraintSolver());
      res.solverName = p->getConstraintSolverName() ? p->getConstraintSolverName() : "";
    }
  }
  if (const QeldsConstraints* R = partition.mRows) {
    res.solveTime = R->solveTime;
    res.lcpIterations = R->lcpIterations;
    res.lcpIterationMax = R->lcpIterationMax;
    res.lcpFailures = R->lcpFailures;
    res.lastLcpError = R->lastLcpError;
  }
  res.scaledBoxError = partition.getScaledBoxError();
  // The smaller count bounds the copy, since data need not have been sized from this partition.
  const int r = std::min(data->rowCount, partition.getRowCount());
  const int* pivots = partition.getIndexSetPivotCountVector();
  for (int q = 0; q < r; ++q) {
    res.indexSet[q] = partition.getIndexSetVector()[q];
    res.indexSetPivotCount[q] = pivots ? pivots[q] : 0;
    res.lambda[q] = partition.getLambdaVector()[q];
    res.rhs[q] = partition.getRHSVector()[q];
  }
  const int n = std::min(data->partCount, partition.getPartCount());
  for (int i = 0; i < n; ++i)
    partition.getPart(i).getStabilizedInverseMassMatrix(reinterpret_cast<double(*)[6]>(res.inverseMassMatrix + 36 * i));
}

// Adds the state of the parts to an existing result, so copySolverResult or resetResult must have
// run first. Entry i goes to slot i, so parts must be listed in the record's order; surplus
// entries are ignored and a null one leaves its slot as it was.
void ZySolverData::copyIntegrationResult(const std::vector<ZyPart*>& parts, ZySolverData* data) {
  QEL_REFUSE_IN(kScope, !data || !data->result, , "Record or its result is null.\n");
  Result& r = *data->result;
  const int n = std::min(static_cast<int>(parts.size()), r.partCount);
  for (int i = 0; i < n; ++i) {
    const ZyPart* part = parts[static_cast<size_t>(i)];
    if (!part) continue;
    double I[3][3];
    if (const ZyMassProperties* mp = part->getMergedMassProperties()) {
      mp->getInertiaTensorAbsolute(I);
      std::memcpy(r.globalInertia + 9 * i, I, sizeof I);
    }
    const double* t = part->getPosition();
    std::copy(t, t + 3, r.position + 3 * i);
    part->getOrientationQuaternion(r.orientation + 4 * i);
    const double* v = part->getLinearVelocityPtr();
    const double* w = part->getAngularVelocityPtr();
    std::copy(v, v + 3, r.velocity + 6 * i);
    std::copy(w, w + 3, r.velocity + 6 * i + 3);
  }
}

// Checks what indexing depends on, not whether the masses or other values make sense, and returns
// an empty string when no fault is found. The order matters: the counts must fit the arrays before
// the loop reads them, and a constraint's own counts are tested before they advance the running
// positions. The reader takes the text up to the first "[" or blank as a dump label, so a message
// about a list must begin with that list's label.
std::string ZySolverData::findStructureFault() const {
  const int n = partCount, c = constraintCount, r = rowCount;
  if (n < 0 || c < 0 || r < 0 || n > mAllocatedParts || c > mAllocatedConstraints || r > mAllocatedRows)
    return format("counts %d parts, %d constraints, %d rows do not fit the arrays of %d, %d, %d", n, c, r,
                  mAllocatedParts, mAllocatedConstraints, mAllocatedRows);
  int rows = 0, bodies = 0;
  long long values = 0;
  for (int k = 0; k < c; ++k) {
    const int rk = rowCountPerConstraint[k], bk = bodyCountPerConstraint[k];
    // With r = 10 and 8 rows used, a count of 3 is refused here, before reference[10] would be
    // read.
    if (rk < 1 || rk > r - rows) return format("rcount[%d] = %d does not fit the %d rows left", k, rk, r - rows);
    // This bound also keeps the packed ids inside bodyIds, which has room for
    // kQeldConstraintMaxBodies per constraint.
    if (bk < 1 || bk > kQeldConstraintMaxBodies)
      return format("bcount[%d] = %d is not 1 to %d", k, bk, kQeldConstraintMaxBodies);
    for (int q = 0; q < rk; ++q) {
      const int ref = reference[rows + q];
      if (ref < 0 || ref > q)
        return format("refn[%d] = %d is not a row of constraint %d before row %d", rows + q, ref, k, q);
    }
    if (bodies + bk > bodyIdCount)
      return format("bids of constraint %d end past the %d in use", k, bodyIdCount);
    for (int b = 0; b < bk; ++b) {
      const int id = bodyIds[bodies + b];
      if (id < 0 || id >= n) return format("bids[%d] = %d names no part of %d", bodies + b, id, n);
    }
    rows += rk;
    bodies += bk;
    values += 6LL * rk * bk;
  }
  // The loop rules out too many rows; this catches rows left over that belong to no constraint.
  if (rows != r) return format("rcount adds up to %d rows, not %d", rows, r);
  if (values > jacobianCount) return format("jac holds %d values, short of the %lld of its constraints", jacobianCount, values);
  return {};
}

// Structure comes first because the value checks below index by the same counts. Parts, row lists,
// constraint kinds and the Jacobian follow, and the first fault found is returned.
std::string ZySolverData::findFault() const {
  if (std::string fault = findStructureFault(); !fault.empty()) return fault;
  const int n = partCount, c = constraintCount, r = rowCount;
  if (primary != 0 && primary != 1) return format("primary = %d is not 0 or 1", primary);
  if (couplingIterations < 0) return format("coupling iterations = %d are negative", couplingIterations);
  for (int i = 0; i < n; ++i) {
    if (!QeldsBodyIsMassInRange(mass[i]))
      return format("mass[%d] = %g is not a mass in [%g, %g]", i, mass[i], kQeldsBodyMinMass, kQeldsBodyMaxMass);
    double inv[3][4];
    if (const char* fault = QeldsBodyInertiaTensorFault(inertia + 9 * i, inv)) return format("inertia[%d]: %s", i, fault);
    if (hasAddedMass[i] != 0 && hasAddedMass[i] != 1)
      return format("has_addedmass[%d] = %d is not 0 or 1", i, hasAddedMass[i]);
    if (hasAddedMass[i] && !finite(addedMass + 36 * i, 36)) return format("addedmass[%d] is not finite", i);
    if (!finite(position + 3 * i, 3)) return format("pos[%d] is not finite", i);
    const double* q = orientation + 4 * i;
    // The quaternion need not have unit length, but its squared length must be usable: entries of
    // 1e-200 square to 0 and entries of 1e200 to infinity, and both are refused although each
    // entry is finite.
    const double q2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (!finite(q, 4) || !(q2 > 0.0) || !std::isfinite(q2)) return format("quat[%d] is zero or not finite", i);
    if (!finite(velocity + 6 * i, 6)) return format("vel[%d] is not finite", i);
    if (!finite(force + 6 * i, 6)) return format("force[%d] is not finite", i);
  }
  // The labels are those printContent writes, which lets the reader trace a fault back to the line
  // of its list.
  struct RowList {
    const char* label;
    const double* v;
  } lists[] = {{"phi", phi}, {"low", lower}, {"upp", upper}, {"eps", epsilon},
               {"gam", gamma}, {"v0", velocityTerm}, {"coef", coefficient}};
  for (const RowList& list : lists)
    if (const int i = firstNotFinite(list.v, r); i >= 0) return format("%s[%d] is not finite", list.label, i);
  for (int k = 0; k < c; ++k)
    if (!QeldConstraintKindIsValid(type[k])) return format("type[%d] = %d is no joint kind", k, type[k]);
  // The scan stops at 36 values per row, the size of the jacobian array, should jacobianCount be
  // larger.
  const long long values = std::min<long long>(jacobianCount, 36LL * r);
  if (const int i = firstNotFinite(jacobian, static_cast<int>(values)); i >= 0) return format("jac[%d] is not finite", i);
  return {};
}

// Writes the text that the reader parses, so labels, order and the bids and jac layout must change
// in both places together. Time step, slice key, primary flag and coupling iterations are not
// written. Numbers keep three decimals: 0.12345 comes back as 0.123.
void ZySolverData::printContent(const char* fileName) const {
  DumpFileHelper dump(fileName);
  FILE* f = dump.getFilePtr();
  if (!f) {
    LogDebug("ZySolverData::printContent - ERROR unable to open file for writing: %s\n", fileName ? fileName : "");
    return;
  }
  const int n = partCount, c = constraintCount, r = rowCount;
  std::fprintf(f, "Part count %d, constraint count %d, row count %d\n", n, c, r);
  // A record whose counts and indices do not hold together would be read past its arrays: only
  // its counts are said.
  if (!findStructureFault().empty()) return;
  if (n > 0) {
    std::fputs("Parts data\n", f);
    printList(f, "mass", mass, n, 5);
    printList(f, "pos", position, 3 * n, 3);
    printList(f, "quat", orientation, 4 * n, 4);
    printList(f, "vel", velocity, 6 * n, 6);
    printList(f, "inertia", inertia, 9 * n, 9);
    printList(f, "has_addedmass", hasAddedMass, n, 1);
    printList(f, "addedmass", addedMass, 36 * n, 6);
    printList(f, "force", force, 6 * n, 6);
    printList(f, "ids", ids, n, 10);
    printList(f, "idxInPrimary", indexInPrimary, n, 10);
    printList(f, "primaryIdx", primaryIndex, n, 10);
  }
  if (c > 0 && r > 0) {
    std::fputs("Constraints data\n", f);
    printList(f, "phi", phi, r, 5);
    printList(f, "low", lower, r, 5);
    printList(f, "upp", upper, r, 5);
    printList(f, "eps", epsilon, r, 5);
    printList(f, "gam", gamma, r, 5);
    printList(f, "v0", velocityTerm, r, 5);
    printList(f, "coef", coefficient, r, 5);
    printList(f, "refn", reference, r, 10);
    printList(f, "rcount", rowCountPerConstraint, c, 10);
    printList(f, "bcount", bodyCountPerConstraint, c, 10);
    printList(f, "type", type, c, 10);
    std::fputs("bids\n", f);
    for (int k = 0, b = 0; k < c; ++k) {
      for (int j = 0; j < bodyCountPerConstraint[k]; ++j) std::fprintf(f, " %d", bodyIds[b++]);
      std::fputc('\n', f);
    }
    std::fputs("jac\n", f);
    // J steps through the packed values in storage order, by constraint, body and row, so no index
    // has to be worked out.
    const double* J = jacobian;
    for (int k = 0; k < c; ++k)
      for (int b = 0; b < bodyCountPerConstraint[k]; ++b) {
        std::fprintf(f, "constraint %d  body %d\n", k, b);
        for (int q = 0; q < rowCountPerConstraint[k]; ++q, J += 6) {
          std::fprintf(f, "row %d: ", q);
          for (int e = 0; e < 6; ++e) std::fprintf(f, " %.3f", J[e]);
          std::fputc('\n', f);
        }
      }
  }
  if (result) {
    // The leading line break makes the blank line that the reader skips before it stops at "Result
    // data".
    std::fputs("\nResult data\n", f);
    printResult(f);
  }
}

// Prints nothing without a result. The three header lines appear even when there are no parts or
// no rows; the arrays follow only when both exist.
void ZySolverData::printResult(FILE* f) const {
  QEL_REFUSE_IN(kScope, !f, , "File is null.\n");
  if (!result) return;
  const Result& res = *result;
  std::fprintf(f, "Solver id %d, solver name %s\n", res.solverId, res.solverName.c_str());
  std::fprintf(f, "Part count %d, constraint count %d, row count %d\n", partCount, constraintCount, rowCount);
  std::fprintf(f, "lcp iteration count %d, scaled box error %f\n", res.lcpIterations, res.scaledBoxError);
  // The result was sized by its own last reset.
  const int n = std::min(partCount, res.allocatedPartCount), r = std::min(rowCount, res.allocatedRowCount);
  if (n <= 0 || r <= 0) return;
  printList(f, "lambda", res.lambda, r, 5);
  printList(f, "rhs", res.rhs, r, 5);
  printList(f, "index_set", res.indexSet, r, 5);
  printList(f, "index_set_pivot_count", res.indexSetPivotCount, r, 5);
  printList(f, "inv_mass_matrix", res.inverseMassMatrix, 36 * n, 6);
  printList(f, "pos", res.position, 3 * n, 3);
  printList(f, "quat", res.orientation, 4 * n, 4);
  printList(f, "vel", res.velocity, 6 * n, 6);
  printList(f, "global_inertia", res.globalInertia, 9 * n, 9);
}

// The result is tested before the dump file is set up, so a record without one never gets that
// far.
void ZySolverData::printResult(const char* fileName) const {
  if (!result) return;
  DumpFileHelper dump(fileName);
  FILE* f = dump.getFilePtr();
  if (!f) {
    LogDebug("ZySolverData::printResult - ERROR unable to open file for writing: %s\n", fileName ? fileName : "");
    return;
  }
  printResult(f);
}

}  // namespace Zy
