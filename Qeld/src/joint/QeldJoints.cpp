// The create and reset operations of every joint kind: one pattern, the kind's fields read
// from the kind table.
#include "QeldJoints.h"

#include "QelPool.h"
#include "QeldJointsInternal.h"
#include "QeldLimit.h"
#include "QeldWorld.h"

using QeldJointDetail::ofKind;

namespace {

// The table entry is dereferenced untested, so kind must be one the table knows; callers here pass
// kQeldKind constants.
const QeldJointKindInfo& infoOf(int kind) { return *QeldJointKindGetInfo(kind); }

// Leaves the joint disabled, without bodies and owner; what the creation set stays.
void resetJoint(QeldBaseConstraint* c, const QeldJointKindInfo& k) {
  // Disabling comes first, while the joint still has its bodies; BaseConstraintReset below takes
  // them away.
  QeldConstraintDisable(c);
  QeldcLimit* limits = QeldConstraintGetLimits(c);
  // The limit count comes from the table and not from the record, so k must describe the kind of
  // c. A kind with no limits skips the loop.
  for (int i = 0; i < k.limitCount; ++i) QeldLimitReset(&limits[i]);
  if (k.resetKindData) k.resetKindData(c);
  BaseConstraintReset(c);
  // A negative index means the kind has no such friction record. The write follows
  // BaseConstraintReset, so it holds whatever that call leaves in the friction records. Kinds
  // marked as creation-only are skipped here and handled in configure.
  if (k.frictionOnSlot1 >= 0 && !k.frictionOnSlot1AtCreationOnly)
    c->header.friction[k.frictionOnSlot1].setPartReferenceIndex(1);
}

// A new record becomes a joint of the kind: the table's fields, the creation values of its
// kind data, then the reset.
QeldBaseConstraint* configure(QeldBaseConstraint* c, int kind) {
  const QeldJointKindInfo& k = infoOf(kind);
  QeldcConstraintHeader& h = c->header;
  h.kind = kind;
  h.bodyCount = k.bodyCount;
  h.rowCapacity = k.rowCapacity;
  // The limits must be set up before resetJoint runs, because it walks them.
  QeldJointKindSetLimits(c, &k);
  c->addRows = k.addRows;
  c->setBodiesFn = BaseConstraintSetBodies;
  c->setAxisFn = BaseConstraintSetAxis;
  // Creation values go in before the reset, so where both write the same field of the kind data,
  // the reset value is the one that stays.
  if (k.createKindData) k.createKindData(c);
  resetJoint(c, k);
  // This has to come after resetJoint, which resets the base record. A later reset of the joint
  // does not repeat it. The index is used unchecked, so a table entry with this flag needs a valid
  // friction index.
  if (k.frictionOnSlot1AtCreationOnly) h.friction[k.frictionOnSlot1].setPartReferenceIndex(1);
  return c;
}

QeldBaseConstraint* createInPool(QelPool* pool, int kind, const char* function) {
  if (!pool) {
    QelRefuse(function, "Pool is null.\n");
    return nullptr;
  }
  // The limits and the kind data are written behind the base record.
  if (QelPoolGetStructSize(pool) < QeldJointKindRecordSize(kind)) {
    QelRefuse(function, "Records of pool %s are too small for a %s.\n", pool->name, infoOf(kind).name);
    return nullptr;
  }
  QeldBaseConstraint* c = BaseConstraintCreateInPool(pool);
  // A null record means the pool gave none; nothing has been configured then, and null is passed
  // on.
  return c ? configure(c, kind) : nullptr;
}

// Made in the world's pool, to which QeldConstraintDestroy gives it back.
QeldBaseConstraint* createOnWorld(QeldWorld* world, QeldBaseConstraint* (*createInWorldPool)(QelPool*),
                                  const char* function) {
  if (!world) {
    QelRefuse(function, "World is null.\n");
    return nullptr;
  }
  QeldBaseConstraint* c = createInWorldPool(&world->constraintPool);
  // Leaving before the insertion keeps the world unchanged when creation fails. The pool create
  // function has already logged any refusal of its own.
  if (!c) return nullptr;
  QeldWorldInsertConstraint(world, c);
  // Set here and not in createInPool, so a joint made directly in a caller's pool does not get the
  // world's pool recorded by this code.
  c->worldPool = &world->constraintPool;
  return c;
}

QeldBaseConstraint* createWorldOnly(QeldWorld* world, int kind, const char* function) {
  if (!world) {
    QelRefuse(function, "World is null.\n");
    return nullptr;
  }
  // BaseConstraintCreate takes the world itself, so no pool create function is involved and the
  // kind is passed in to configure the record.
  QeldBaseConstraint* c = BaseConstraintCreate(world);
  return c ? configure(c, kind) : nullptr;
}

void resetOfKind(QeldBaseConstraint* c, int kind, const char* function) {
  // The kind check guards the table lookup: resetting with another kind's entry would use the
  // wrong limit count and kind data layout.
  if (ofKind(c, kind, function)) resetJoint(c, infoOf(kind));
}

}  // namespace

// The three operations of a kind created in a pool or on a world.
#define QELD_JOINT_FAMILY(PoolCreate, WorldCreate, Reset, kind)                                            \
  QeldBaseConstraint* PoolCreate(QelPool* pool) { return createInPool(pool, kind, __func__); }             \
  QeldBaseConstraint* WorldCreate(QeldWorld* world) { return createOnWorld(world, PoolCreate, __func__); } \
  void Reset(QeldBaseConstraint* joint) { resetOfKind(joint, kind, __func__); }
// Builds the three names from one stem: Hinge gives QeldHingeCreateInPool, QeldHingeCreate and
// QeldHingeReset. Since __func__ expands inside each generated function, a null world is logged
// under the world create's name, but a pool too small under the pool create's name, even when
// called through the world.
#define QELD_JOINT_KIND(Name, kind) \
  QELD_JOINT_FAMILY(Qeld##Name##CreateInPool, Qeld##Name##Create, Qeld##Name##Reset, kind)

// A kind whose names do not share one stem, such as RPRO, calls QELD_JOINT_FAMILY directly with
// all three names spelled out.
QELD_JOINT_KIND(BSJoint, kQeldKindBSJoint)
QELD_JOINT_KIND(Hinge, kQeldKindHinge)
QELD_JOINT_KIND(Prismatic, kQeldKindPrismatic)
QELD_JOINT_KIND(CarWheel2, kQeldKindCarWheel2)
QELD_JOINT_KIND(WheelConstraint, kQeldKindWheelConstraint)
QELD_JOINT_FAMILY(QeldRPROCreateInPool, QeldRPROJointCreate, QeldRPROJointReset, kQeldKindRPROJoint)
QELD_JOINT_KIND(Universal, kQeldKindUniversal)
QELD_JOINT_KIND(Homokinetic, kQeldKindHomokinetic)
QELD_JOINT_KIND(Linear1, kQeldKindLinear1)
QELD_JOINT_KIND(Linear2, kQeldKindLinear2)
QELD_JOINT_KIND(Linear3, kQeldKindLinear3)
QELD_JOINT_KIND(Angular3, kQeldKindAngular3)
QELD_JOINT_KIND(Spring, kQeldKindSpring)
QELD_JOINT_KIND(ConeLimit, kQeldKindConeLimit)
QELD_JOINT_KIND(GearRatio, kQeldKindGearRatio)
QELD_JOINT_KIND(ScrewJoint, kQeldKindScrewJoint)
QELD_JOINT_KIND(WinchJoint, kQeldKindWinchJoint)
QELD_JOINT_KIND(DoubleWinchJoint, kQeldKindDoubleWinchJoint)
QELD_JOINT_KIND(SumDistance, kQeldKindSumDistance)
QELD_JOINT_KIND(Cylindrical, kQeldKindCylindrical)
QELD_JOINT_KIND(Distance, kQeldKindDistance)
QELD_JOINT_KIND(DoubleHinge, kQeldKindDoubleHinge)
QELD_JOINT_KIND(DifferentialJoint, kQeldKindDifferentialJoint)
QELD_JOINT_KIND(CoupledDistance, kQeldKindCoupledDistance)
QELD_JOINT_KIND(A1P3Joint, kQeldKindA1P3Joint)
QELD_JOINT_KIND(A2P3Joint, kQeldKindA2P3Joint)
QELD_JOINT_KIND(MotorJoint, kQeldKindMotorJoint)
QELD_JOINT_KIND(GenericConstraint, kQeldKindGenericConstraint)

#undef QELD_JOINT_KIND
#undef QELD_JOINT_FAMILY

QeldBaseConstraint* QeldFixedPathCreate(QeldWorld* world) {
  return createWorldOnly(world, kQeldKindFixedPath, __func__);
}
void QeldFixedPathReset(QeldBaseConstraint* joint) { resetOfKind(joint, kQeldKindFixedPath, __func__); }

QeldBaseConstraint* QeldUserConstraintCreate(QeldWorld* world) {
  return createWorldOnly(world, kQeldKindUserConstraint, __func__);
}
void QeldUserConstraintReset(QeldBaseConstraint* joint) { resetOfKind(joint, kQeldKindUserConstraint, __func__); }
