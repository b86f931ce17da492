// The universe's diagnostics: the text dump of its content (printContent) and the two
// verifications that the stepper option's static check runs. They read the universe and write
// text; nothing in the universe changes, not even the solver groups a dump names.
#include <Zy/DumpFileHelper>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCompositeCollisionGeometry>
#include <Zy/ZyConstraint>
#include <Zy/ZyFrameStepperOption>
#include <Zy/ZyMassProperties>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyPart>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZySolverParameters>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>
#include <sstream>
#include <string>

#include "QelCheck.h"
#include "QelTransform.h"
#include "QeldWorld.h"
#include "ZyCollisionGeometryDumpInternal.h"

namespace Zy {

namespace {

// A row of material IDs breaks after its tenth entry: 23 IDs print as two full rows and a last row
// of three.
constexpr size_t kIDsPerLine = 10;
// Above these ratios the solver's matrices become badly conditioned.
constexpr double kMaxInertiaRatio = 10000.0;
// Used twice by verifyUniverseContent: once for the heaviest against the lightest dynamic part of
// the whole universe, and once for the two parts that a constraint joins.
constexpr double kMaxMassRatio = 1000.0;
// The mass range a dynamic part should keep.
constexpr double kMinSafeMass = 1e-6;
// Both ends of the mass range are inclusive, so a part of exactly 100000 passes verifyPart.
constexpr double kMaxSafeMass = 100000.0;
// A rigid transform to single precision.
constexpr double kTransformTolerance = 0.001f;

// Tallies gathered while printContent walks the parts and constraints, and printed by printCounts
// once both walks are done. The counts overlap: a sleeping part is counted as dynamic and as
// asleep. An animated part enters none of them.
struct ContentCounts {
  int dynamicParts = 0;
  int staticParts = 0;
  int asleepParts = 0;
  int enabledConstraints = 0;
};

// The last return is a catch-all: whatever is neither of the two statuses tested here reads as a
// long-term disabling.
const char* statusText(ZyCollisionGeometry::TemporaryDisabledStatus status) {
  if (status == ZyCollisionGeometry::kTemporaryDisabledNone) return "NotDisabled";
  if (status == ZyCollisionGeometry::kTemporaryDisabledNoContacts) return "Disabled Short Term";
  return "Disabled Long Term";
}

// A composite prints its children one level deeper between a start and a stop line.
void printGeometry(FILE* file, const ZyCollisionGeometry& g, int depth) {
  // The static_cast below is valid because of this class test. A composite returns from this
  // branch, so its own material, pose and box are not printed, only those of its children.
  if (g.isOfExactClassType(ZyCompositeCollisionGeometry::getStaticClassType())) {
    const auto& children = static_cast<const ZyCompositeCollisionGeometry&>(g).getCollisionGeometries();
    std::fprintf(file, "  startComposite depth %d, %lu subcg\n", depth, static_cast<unsigned long>(children.size()));
    // The recursion carries the nesting level. A composite inside a composite printed at depth 0
    // gets start and stop lines with depth 1, and its children print with depth 2.
    for (const ZyCollisionGeometry* child : children) printGeometry(file, *child, depth + 1);
    std::fprintf(file, "%s  stopComposite depth %d\n", std::string(static_cast<size_t>(depth), ' ').c_str(), depth);
    return;
  }
  // This line of output is built in three pieces: the depth here, then the material, then the
  // rest, which holds the newline. A piece added between them must not end the line.
  std::fprintf(file, "   cg depth=%d, ", depth);
  // The precision in the format cuts a material name to its first 30 characters.
  if (const ZyMaterial* material = g.getMaterial())
    std::fprintf(file, "material=%.30s (Id=%u),", dumpName(material->getName()),
                 static_cast<unsigned>(material->getID()));
  else
    std::fputs("material=NULL,", file);
  const ZyGeometry* shape = g.getGeometry();
  const ZyTransform& rel = g.getTransformRelative();
  const ZyTransform& abs = g.getTransformAbsolute();
  const ZyMath::BoundingBoxT<double> box = g.getBoundingBox();
  // Elements 12 to 14 of each transform are its translation. The aabb numbers are the box's side
  // lengths, not its corners: a box from 1 to 4 along x prints 3.000. A geometry without a shape
  // still gets this line, with an empty type.
  std::fprintf(file,
               "name=%s, type=%s, status=%s, relpos = %.3f %.3f %.3f, abspos = %.3f %.3f %.3f, "
               "aabb = %.3f %.3f %.3f\n",
               dumpName(g.getName()), shape ? dumpName(shape->getClassName()) : "",
               statusText(g.getTemporaryDisabledStatus()), dumpFixed(rel[12], 3), dumpFixed(rel[13], 3),
               dumpFixed(rel[14], 3), dumpFixed(abs[12], 3), dumpFixed(abs[13], 3), dumpFixed(abs[14], 3),
               box.max[0] - box.min[0], box.max[1] - box.min[1], box.max[2] - box.min[2]);
  // Everything below dereferences the shape, so a geometry without one ends here.
  if (!shape) return;
  const std::vector<const ZyMaterial*> materials = distinctMapMaterials(*shape);
  if (!materials.empty()) {
    std::fputs("\n    Begin list of material ids found in the triangle index materials map:\n", file);
    for (size_t i = 0; i < materials.size(); ++i) {
      std::fprintf(file, "%3zu ", materials[i]->getID());
      // The test uses i + 1 because i counts from zero: the first break comes after i = 9, and
      // none comes before the first ID.
      if ((i + 1) % kIDsPerLine == 0) std::fputs("\n", file);
    }
    std::fputs("\n    End triangle index map\n", file);
  }
  // The shape describes itself through a stream operator while the dump writes to a C FILE, so the
  // text is gathered in a string first.
  std::ostringstream text;
  text << std::string(static_cast<size_t>(depth), ' ') << *shape;
  std::fprintf(file, "%s\n", text.str().c_str());
}

// Three numbers in "%.2f" without negative zeros.
struct Fixed2 {
  // The digits passed to dumpFixed must match the precision of the format that prints the value.
  // With two digits, a plain -0.001 would come out as "-0.00".
  explicit Fixed2(const double* v) : x(dumpFixed(v[0], 2)), y(dumpFixed(v[1], 2)), z(dumpFixed(v[2], 2)) {}
  double x, y, z;
};

// The text starts with a space because for static and animated parts it continues the line that
// printPart has begun with "Static :" or "Animated :".
void printPose(FILE* file, const ZyPart& part) {
  const Fixed2 p(part.getPosition());
  double angles[3];
  part.getOrientationEulerAngles(angles, ZyEulerAngles::defaultEulerOrder);
  const Fixed2 e(angles);
  std::fprintf(file, " position = %.2f, %.2f, %.2f, euler = %.2f, %.2f, %.2f\n", p.x, p.y, p.z, e.x, e.y, e.z);
}

// Negative counts (a sleeping body's) print as the unsigned number the low layer keeps.
unsigned long steps(int n) { return static_cast<unsigned long>(static_cast<unsigned int>(n)); }

// Prints the motion state in full for a part that is not merged. The speeds and accelerations are
// vector lengths, while v and w above them are given by component.
void printDynamicPart(FILE* file, const ZyPart& part) {
  std::fprintf(file, "Dynamic : mass = %g in group %d \n", part.getMass(), part.getSolverGroup());
  printPose(file, part);
  const ZyPart::Vector3 v = part.getLinearVelocity();
  const ZyPart::Vector3 w = part.getAngularVelocity();
  const Fixed2 v2(v.data());
  const Fixed2 w2(w.data());
  std::fprintf(file, "   v  , w    = %.2f, %.2f, %.2f and %.2f, %.2f, %.2f\n", v2.x, v2.y, v2.z, w2.x, w2.y, w2.z);
  double I[3][3];
  part.getMassProperties()->getInertiaTensorLocal(I);
  std::fputs("Inertia Matrix : \n", file);
  for (const auto& row : I) std::fprintf(file, "%12.6f, %12.6f, %12.6f\n", row[0], row[1], row[2]);
  // The step count passes through steps(), which narrows to unsigned int before widening. With a
  // 32-bit int, -1 prints as 4294967295 whatever the width of unsigned long.
  std::fprintf(file,
               "   lin_speed  = %12.6f lin_acc  = %12.6f ang_speed = %12.6f ang_ acc = %12.6f          alive = %lu\n",
               v.length(), part.getLinearAcceleration().length(), w.length(), part.getAngularAcceleration().length(),
               steps(part.getEnabledSteps()));
  // The thresholds stand in the order of the values in the line above (linear speed, linear
  // acceleration, angular speed, angular acceleration), so that each can be read against the
  // current value over it. Keep the two orders the same.
  std::fprintf(file,
               "   thresholds = %12.6f            %12.6f             %12.6f            %12.6f          alive = %lu\n",
               part.getAutoSleepLinearSpeedThreshold(), part.getAutoSleepLinearAccelerationThreshold(),
               part.getAutoSleepAngularSpeedThreshold(), part.getAutoSleepAngularAccelerationThreshold(),
               steps(part.getAutoSleepStepLiveThreshold()));
}

// Besides printing, this collects what later sections of the dump need: the tallies in counts, and
// in groups the solver group of each dynamic part.
void printPart(FILE* file, const ZyPart& part, ContentCounts& counts, std::set<int>& groups) {
  std::fprintf(file, "Part: %s\n", dumpName(part.getName()));
  switch (part.getControl()) {
    case ZyPart::kControlDynamic:
      // A merged part names its root instead of its own motion data, but it is still counted as
      // dynamic below and its solver group is still recorded.
      if (part.isMerged()) {
        const ZyPart* root = part.getMergeRoot();
        std::fprintf(file, "Dynamic : is merged to root part %s\n", root ? dumpName(root->getName()) : "");
      } else {
        printDynamicPart(file, part);
      }
      ++counts.dynamicParts;
      if (!part.isDynamicsAwake()) ++counts.asleepParts;
      // The set drops duplicates and keeps the IDs ascending: parts in groups 3, 0 and 3 lead to
      // one block for group 0 and then one for group 3.
      groups.insert(part.getSolverGroup());
      break;
    case ZyPart::kControlStatic:
    case ZyPart::kControlAnimated:
      // No newline here: printPose completes the line.
      std::fputs(part.getControl() == ZyPart::kControlStatic ? "Static :" : "Animated :", file);
      printPose(file, part);
      break;
  }
  // The switch shares one case between static and animated parts, so the static tally is taken
  // apart from it.
  if (part.getControl() == ZyPart::kControlStatic) ++counts.staticParts;
  const std::vector<ZyCollisionGeometry*>& geometries = part.getCollisionGeometries();
  if (!geometries.empty()) {
    std::fprintf(file, " %lu Collision geometries:\n", static_cast<unsigned long>(geometries.size()));
    // Depth restarts at 0 for each geometry of the part; only composites raise it.
    for (const ZyCollisionGeometry* g : geometries) printGeometry(file, *g, 0);
    std::fputs("\n", file);
  }
  std::fputs("\n", file);
}

// Trace log first, then the file, with the same texts.
template <class... Args>
void traceAndPrint(FILE* file, const char* format, Args... args) {
  // The arguments are taken by value and used twice, so both outputs show the same numbers. The
  // format must suit both calls, as the callers' literals do.
  LogTrace(format, args...);
  std::fprintf(file, format, args...);
}

// Must run after the parts and the constraints have been walked, or the tallies are incomplete.
// The output calls static parts "frozen".
void printCounts(FILE* file, const ContentCounts& counts) {
  traceAndPrint(file, "\ndynamic part count = %d\n", counts.dynamicParts);
  traceAndPrint(file, "frozen part count = %d\n", counts.staticParts);
  traceAndPrint(file, "asleep part count = %d\n", counts.asleepParts);
  traceAndPrint(file, "enabled constraint count = %d\n\n", counts.enabledConstraints);
}

// Explains the two-letter labels that printGroupBlock writes, once per section rather than once
// per group.
void printGroupLegend(FILE* file, const char* heading) {
  std::fputs(heading, file);
  std::fputs("\tLC: LinearCompliance \t LD: LinearDamping \t\t LK: LinearKineticLoss\n", file);
  std::fputs("\tAC: AngularCompliance \t AD: AngularDamping \t AK: AngularKineticLoss\n", file);
}

// Any value other than 0 and 1 is shown as "Keller".
const char* solverName(unsigned int solver) {
  if (solver == 0) return "Std";
  if (solver == 1) return "Iterative";
  return "Keller";
}

// The cross grouping depth is handed in because it is a setting of the universe, not of the group.
// The strength line appears for groups in use and is left out for those listed as secondary.
void printGroupBlock(FILE* file, int id, const ZySolverParameters& p, int crossGroupingDepth, bool withStrength) {
  std::fprintf(file,
               "Parameters for group id: %d (%s), partition part max count = %3d, cross grp depth = %3d, max "
               "coupling iterations = %3d, secondary solver group = %3d\n",
               id, solverName(p.getConstraintSolver()), p.getPartitionPartMaxCount(), crossGroupingDepth,
               p.getConstraintSolverMaxCouplingIteration(), p.getSecondarySolverGroup());
  if (withStrength) std::fprintf(file, "\tStrength = %d\n", p.getStrength());
  std::fprintf(file, "\tLC = %12.4g   LD = %12.4g   LK = %12.4g\n", p.getConstraintLinearCompliance(),
               p.getConstraintLinearDamping(), p.getConstraintLinearKineticLoss());
  std::fprintf(file, "\tAC = %12.4g   AD = %12.4g   AK = %12.4g\n", p.getConstraintAngularCompliance(),
               p.getConstraintAngularDamping(), p.getConstraintAngularKineticLoss());
  std::fprintf(file,
               "\tLCP Parameters: max iteration = %3d, scale box max iteration = %3d, scale box tolerance = %12.4g\n",
               p.getConstraintStdSolverMaxIteration(), p.getScaleBoxMaxIteration(), p.getScaleBoxTolerance());
  std::fprintf(file, "\tIterative Constraint Solver Parameters: max iteration = %3d, solver tolerance = %12.4g\n",
               p.getConstraintIterativeSolverMaxIteration(), p.getConstraintIterativeSolverTolerance());
  std::fputs("\n", file);
}

// Null for a group the world has not made: the dump makes none.
const ZySolverParameters* groupRecord(const QeldWorld* world, int id) {
  // The bounds are tested before the array is indexed. With a groupingCount of 3, IDs 0 to 2 have
  // a record; -1 and 3 give null, and the caller prints no block for them.
  if (!world || id < 0 || id >= world->groupingCount) return nullptr;
  return ZySolverParameters::fromGrouping(world->groupings[id]);
}

// Accepts null, so that verifyUniverseContent can pass a constraint's part slot without testing it
// first.
bool isDynamic(const ZyPart* part) { return part && part->getControl() == ZyPart::kControlDynamic; }

}  // namespace

// The order of the sections matters. The part walk fills the solver groups and most of the
// tallies, the constraint walk adds the last tally, and only then can the counts and the group
// blocks be written.
void ZyUniverse::printContent(const char* fileName) const {
  const DumpFileHelper helper(fileName);
  FILE* file = helper.getFilePtr();
  // If the file can't be opened, a warning is logged and nothing is dumped.
  if (!file) {
    LogWarn("ZyUniverse::printContent - ERROR unable to open file for writing: %s\n", dumpName(fileName));
    return;
  }
  ContentCounts counts;
  std::set<int> groups;
  for (const ZyPart* part : mParts) printPart(file, *part, counts, groups);
  for (const ZyCollisionGeometry* g : mCollisionGeometries) {
    std::fprintf(file, "CollisonGeometry: %s\n", dumpName(g->getName()));
    printGeometry(file, *g, 0);
    std::fputs("\n", file);
  }
  for (const ZyConstraint* c : mConstraints) {
    std::ostringstream text;
    text << *c;
    std::fprintf(file, "%s\n", text.str().c_str());
    // The tally follows isEnabledInternal(), whereas verifyDynamics decides by isEnabled().
    if (c->isEnabledInternal()) ++counts.enabledConstraints;
  }
  printCounts(file, counts);

  const int depth = getPartitionerCrossGroupingDepth();
  std::fputs("Global solver parameters:\n", file);
  std::fprintf(file, "cross grp depth = %3d, max coupling iterations = %3d, secondary partition max size = %3d\n",
               depth, static_cast<int>(getPartitionCouplingMaxIterationCount()), getPartitionerMaxSecondarySize());
  std::fputs("\n", file);

  // Filled while the groups in use are printed, and followed one step only. If group 0 names 2 as
  // secondary and 2 names 5, then 0 and 2 are printed but 5 is not, unless a part uses it. A group
  // that is both in use and secondary appears in both sections.
  std::set<int> secondaryGroups;
  printGroupLegend(file, "Solver group in use:\n");
  for (int id : groups)
    if (const ZySolverParameters* p = groupRecord(mWorld, id)) {
      printGroupBlock(file, id, *p, depth, true);
      secondaryGroups.insert(p->getSecondarySolverGroup());
    }
  std::fputs("\n", file);
  printGroupLegend(file, "Secondary solver group in use:\n");
  for (int id : secondaryGroups)
    if (const ZySolverParameters* p = groupRecord(mWorld, id)) printGroupBlock(file, id, *p, depth, false);
  std::fputs("\n", file);

  // Output parameters, filled by the call below. It takes both speeds before both accelerations,
  // while the printed line pairs speed and acceleration for linear and then for angular; swapping
  // them would compile without complaint, as all four are doubles.
  double linearSpeed, angularSpeed, linearAcceleration, angularAcceleration;
  int aliveSteps;
  ZyPart::getDefaultAutoSleepParameters(linearSpeed, angularSpeed, linearAcceleration, angularAcceleration,
                                        aliveSteps);
  std::fputs("Default Auto-Disable Parameters:\n", file);
  std::fprintf(file, "Lin Speed = %.4g Lin Acc = %.4g   Ang Speed = %.4g  Ang Acc = %.4g  steps = %d\n",
               linearSpeed, linearAcceleration, angularSpeed, angularAcceleration, aliveSteps);
  std::fputs("\n\n", file);

  // The model is null when its default slot holds nothing of that class; the dump then ends
  // without a material table. The table's dump is given the file name, not the open handle.
  const ZySmartPtr<ZyRigidBodyResponseModel> model = getRigidBodyResponseModel();
  if (model && model->getMaterialTable()) model->getMaterialTable()->dump(fileName);
}

// Looks for mass and inertia values that strain the solver, and reports them as advice: nothing is
// returned, and a content without findings writes nothing at all.
void ZyUniverse::verifyUniverseContent() const {
  FILE* file = mVerificationFile;
  // Starting values that the first dynamic part replaces. Without any dynamic part the ratio below
  // is 0 / DBL_MAX, which is 0, so a universe of static parts gives no warning.
  double minMass = DBL_MAX;
  double maxMass = 0.0;
  for (const ZyPart* part : mParts) {
    if (!isDynamic(part)) continue;
    double moments[3][3];
    ZyTransform frame;
    part->getMassProperties()->getOrthogonalInertiaTensor(moments, &frame);
    // Only the diagonal of the tensor is compared. Moments of 2, 5 and 30000 give a ratio of
    // 15000, above the limit of 10000, and are reported.
    const double smallest = std::min({moments[0][0], moments[1][1], moments[2][2]});
    const double largest = std::max({moments[0][0], moments[1][1], moments[2][2]});
    if (largest / smallest > kMaxInertiaRatio) {
      std::fprintf(file, "ZyUniverse::verifyUniverseContent: part (%s) has high ratio of value in its inertia tensor\n",
                   dumpName(part->getName()));
      std::fprintf(file, "   which might cause instability. Suggested max ratio is %f.\n", kMaxInertiaRatio);
    }
    minMass = std::min(minMass, part->getMass());
    maxMass = std::max(maxMass, part->getMass());
  }
  // Compares the extremes of the whole universe, whether or not the parts are connected. Masses of
  // 0.5 and 600 give 1200 and a warning; a ratio of exactly 1000 gives none.
  const double ratio = maxMass / minMass;
  if (!mParts.empty() && ratio > kMaxMassRatio) {
    std::fprintf(file, "ZyUniverse::verifyUniverseContent: Ratio of max mass on min mass is very large (%f)\n", ratio);
    std::fprintf(file, "   and might cause instability. Suggested max ratio is %f.\n", kMaxMassRatio);
  }
  // The pair check adds what the overall ratio can't tell: which connection is at fault. In a
  // chain of masses 1, 100 and 10000 the overall ratio warns, but each constraint sees only 100
  // and stays silent.
  for (const ZyConstraint* c : mConstraints) {
    // Slot 1 is read below, so a constraint with fewer than two slots is passed over. Further
    // slots are not compared.
    if (c->getPartSlotCount() < 2) continue;
    const ZyPart* a = c->getPart(0);
    const ZyPart* b = c->getPart(1);
    // A missing, static or animated partner leaves no pair of dynamic masses to compare.
    if (!isDynamic(a) || !isDynamic(b)) continue;
    if (std::max(a->getMass(), b->getMass()) / std::min(a->getMass(), b->getMass()) <= kMaxMassRatio) continue;
    std::fprintf(file, "ZyUniverse::verifyUniverseContent: constraint %s (between parts %s and %s) has high ratio \n",
                 dumpName(c->getName()), dumpName(a->getName()), dumpName(b->getName()));
    std::fprintf(file, "   between its parts' masses which might cause instability. Suggested max ratio is %f.\n",
                 kMaxMassRatio);
  }
}

namespace {

// False for infinities as well as for NaN, in any of the three components.
bool finite3(const ZyPart::Vector3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The checks of one dynamic part; true when one failed.
bool verifyPart(FILE* file, const char* prefix, const ZyPart& part, int level) {
  const char* name = dumpName(part.getName());
  bool problem = false;
  // The later checks run even when this one fails, so one pass lists all that is wrong with the
  // part at this level.
  if (!QelMatrix4IsTM(part.getTransformPtr(), kTransformTolerance)) {
    std::fprintf(file, "%s: entity %s has invalid transformation matrix\n", prefix, name);
    problem = true;
  }
  const double mass = part.getMass();
  // Written as a negated range test so that a NaN mass is caught: its comparisons are both false,
  // and the negation turns that into a failure. Testing for mass < min or mass > max would let it
  // pass.
  if (!(mass >= kMinSafeMass && mass <= kMaxSafeMass)) {
    std::fprintf(file, "%s: entity %s has extreme mass\n", prefix, name);
    problem = true;
  }
  // Velocities are checked from level 1 upward; level 0 stops at the transform and the mass.
  if (level < 1) return problem;
  // Both velocities share one message, so a part with a bad linear and a bad angular velocity gets
  // the same line twice.
  for (const ZyPart::Vector3& v : {part.getLinearVelocity(), part.getAngularVelocity()})
    if (!finite3(v)) {
      std::fprintf(file, "%s: part %s has bad velocity\n", prefix, name);
      problem = true;
    }
  return problem;
}

// Checks the relaxation values of each constraint equation; true when one failed. An equation
// whose relaxation is not enabled is skipped, whatever values it holds.
bool verifyEquations(FILE* file, const char* prefix, const ZyConstraint& c) {
  const char* name = dumpName(c.getName());
  bool problem = false;
  for (int i = 0; i < c.getConstraintEquationCount(); ++i) {
    double stiffness = 0.0, damping = 0.0, loss = 0.0;
    bool enabled = false;
    c.getRelaxationParameters(i, &stiffness, &damping, &loss, &enabled);
    if (!enabled) continue;
    const size_t e = static_cast<size_t>(i);
    // Zero is refused for the stiffness only; a damping or loss of zero is accepted below.
    if (stiffness == 0.0 || !std::isfinite(stiffness)) {
      std::fprintf(file, "%s: constraint %s has relax coord %zu with bad stiffness\n", prefix, name, e);
      problem = true;
    }
    if (!std::isfinite(damping)) {
      std::fprintf(file, "%s: constraint %s has relax coord %zu with bad damping\n", prefix, name, e);
      problem = true;
    }
    if (!std::isfinite(loss)) {
      std::fprintf(file, "%s: constraint %s has relax coord %zu with bad loss\n", prefix, name, e);
      problem = true;
    }
  }
  return problem;
}

// The comparison refuses zero, negative numbers and NaN; isfinite is still needed to refuse
// positive infinity.
bool isPositiveFinite(double v) { return v > 0.0 && std::isfinite(v); }

// Checks motor, lock and limits of each coordinate; true when one failed. The level decides both
// how much is printed and, for missing limits, what counts as a problem.
bool verifyCoordinates(FILE* file, const char* prefix, const ZyConstraint& c, int level) {
  const char* name = dumpName(c.getName());
  bool problem = false;
  for (int i = 0; i < c.getCoordinateCount(); ++i) {
    // The motor is asked about first: a coordinate that is both motorized and locked is checked as
    // motorized only. The limits are looked at in either case.
    if (c.isMotorized(i)) {
      const double velocity = c.getMotorDesiredVelocity(i);
      const double force = c.getMotorMaximumForce(i);
      // Information for the reader, printed from level 2 on even when the values are good; it does
      // not mark a problem.
      if (level > 1)
        std::fprintf(file, "%s: constraint %s has motorized coord %d with desired vel %g and maxForce %g\n", prefix,
                     name, i, velocity, force);
      if (!std::isfinite(velocity)) {
        std::fprintf(file, "%s: constraint %s has motorized coord %d with bad desired vel\n", prefix, name, i);
        problem = true;
      }
      if (!isPositiveFinite(force)) {
        std::fprintf(file, "%s: constraint %s has motorized coord %d with bad max force\n", prefix, name, i);
        problem = true;
      }
    } else if (c.isLocked(i)) {
      const double position = c.getLockPosition(i);
      const double force = c.getLockMaximumForce(i);
      if (level > 1)
        std::fprintf(file, "%s: constraint %s has locked coord %d at pos %g and maxForce %g, curr pos is %g\n", prefix,
                     name, i, position, force, c.getCoordinateCurrentPosition(i));
      if (!std::isfinite(position)) {
        std::fprintf(file, "%s: constraint %s has locked coord %d with bad locked pos\n", prefix, name, i);
        problem = true;
      }
      if (!isPositiveFinite(force)) {
        std::fprintf(file, "%s: constraint %s has locked coord %d with bad max force\n", prefix, name, i);
        problem = true;
      }
    }
    if (c.getLimitsActive(i)) {
      // Equal limits are reported too: a range from 0.5 to 0.5 fails.
      if (c.getLimitPosition(i, ZyConstraint::kLowerLimit) >= c.getLimitPosition(i, ZyConstraint::kUpperLimit)) {
        std::fprintf(file, "%s: constraint %s coord %d has low limit >= upper limit\n", prefix, name, i);
        problem = true;
      }
    } else if (level >= 2) {
      // From level 2 on, a coordinate without active limits counts as a problem, so a single one
      // is enough to keep "No problem found." out of the report.
      std::fprintf(file, "%s: constraint %s has no limit on coord %d \n", prefix, name, i);
      problem = true;
    }
  }
  return problem;
}

}  // namespace

// Runs the part checks and then the constraint checks, writing to the verification file. The
// outcome is only in the text; the caller gets no result.
void ZyUniverse::verifyDynamics(const char* prefix, int level) const {
  FILE* file = mVerificationFile;
  prefix = dumpName(prefix);
  std::fputs("Verifying parts and constraints dynamics:\n", file);
  bool problem = false;
  // The |= evaluates its right side every time, so parts after the first failing one are still
  // checked and reported. A short-circuiting || with the flag on the left would stop the reports
  // at the first failure.
  for (const ZyPart* part : mParts)
    if (isDynamic(part)) problem |= verifyPart(file, prefix, *part, level);
  for (const ZyConstraint* c : mConstraints) {
    // A disabled constraint is mentioned and not examined. It is no problem in itself, so the
    // report can still end with "No problem found."
    if (!c->isEnabled()) {
      std::fprintf(file, "%s: constraint %s is disabled\n", prefix, dumpName(c->getName()));
      continue;
    }
    problem |= verifyEquations(file, prefix, *c);
    problem |= verifyCoordinates(file, prefix, *c, level);
  }
  std::fputs(problem ? "\n\n\n" : "No problem found.\n\n\n", file);
}

// Null selects stderr, so after this call the verifications have a stream to write to and don't
// test for one.
void ZyUniverse::setVerificationFile(FILE* file) { mVerificationFile = file ? file : stderr; }

void ZyFrameStepperOptionVerifyUniverse(ZyUniverse* universe) {
  QEL_REFUSE_NULL(universe, , "Universe");
  // Level 2 switches on every check of verifyDynamics, including the velocity checks, the listing
  // of motors and locks, and the demand for limits on each coordinate.
  universe->verifyDynamics("ZyFrameStepperOption::staticCheck", 2);
  universe->verifyUniverseContent();
}

}  // namespace Zy
