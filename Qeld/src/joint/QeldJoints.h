#pragma once
// Creation and reset of every joint kind, one pattern for all (the fields of each kind are in
// the kind table, QeldJointKinds.h):
//
// - Qeld<Kind>CreateInPool(pool): a record from the pool (null when the pool is exhausted; a
//   null pool, or one whose records are too small for the kind, is refused) with the kind's
//   number, bodies, row capacity, limits, builder and the creation values of its kind data;
//   then the kind's reset. Not in a world, not enabled.
// - Qeld<Kind>Create(world): the same on the world's constraint pool, inserted into the world
//   (null, and the world unchanged, when its pool is exhausted). Destroyed with
//   QeldConstraintDestroy.
// - Qeld<Kind>Reset(joint): disables the joint, resets its limits and the reset values of its
//   kind data, then BaseConstraintReset (no bodies, no owner) and the friction records whose
//   axes come from slot 1. A record of another kind is refused.
//
// The contact (kind 5) is created by QeldContactCreate; the fixed path (6) and the user
// constraint (30) only on a world. A joint whose kind has no builder in this library is
// refused by QeldConstraintEnable (the user constraint until its builder is set).
struct QeldBaseConstraint;
struct QeldWorld;
struct QelPool;

// 0: ball and socket.
QeldBaseConstraint* QeldBSJointCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldBSJointCreate(QeldWorld* world);
void QeldBSJointReset(QeldBaseConstraint* joint);
// 1: hinge.
QeldBaseConstraint* QeldHingeCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldHingeCreate(QeldWorld* world);
void QeldHingeReset(QeldBaseConstraint* joint);
// 2: prismatic.
QeldBaseConstraint* QeldPrismaticCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldPrismaticCreate(QeldWorld* world);
void QeldPrismaticReset(QeldBaseConstraint* joint);
// 3: car wheel.
QeldBaseConstraint* QeldCarWheel2CreateInPool(QelPool* pool);
QeldBaseConstraint* QeldCarWheel2Create(QeldWorld* world);
void QeldCarWheel2Reset(QeldBaseConstraint* joint);
// 4: wheel.
QeldBaseConstraint* QeldWheelConstraintCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldWheelConstraintCreate(QeldWorld* world);
void QeldWheelConstraintReset(QeldBaseConstraint* joint);
// 8: universal.
QeldBaseConstraint* QeldUniversalCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldUniversalCreate(QeldWorld* world);
void QeldUniversalReset(QeldBaseConstraint* joint);
// 9: homokinetic.
QeldBaseConstraint* QeldHomokineticCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldHomokineticCreate(QeldWorld* world);
void QeldHomokineticReset(QeldBaseConstraint* joint);
// 10: one linear row.
QeldBaseConstraint* QeldLinear1CreateInPool(QelPool* pool);
QeldBaseConstraint* QeldLinear1Create(QeldWorld* world);
void QeldLinear1Reset(QeldBaseConstraint* joint);
// 11: two linear rows.
QeldBaseConstraint* QeldLinear2CreateInPool(QelPool* pool);
QeldBaseConstraint* QeldLinear2Create(QeldWorld* world);
void QeldLinear2Reset(QeldBaseConstraint* joint);
// 12: three linear rows.
QeldBaseConstraint* QeldLinear3CreateInPool(QelPool* pool);
QeldBaseConstraint* QeldLinear3Create(QeldWorld* world);
void QeldLinear3Reset(QeldBaseConstraint* joint);
// 13: three angular rows.
QeldBaseConstraint* QeldAngular3CreateInPool(QelPool* pool);
QeldBaseConstraint* QeldAngular3Create(QeldWorld* world);
void QeldAngular3Reset(QeldBaseConstraint* joint);
// 14: spring.
QeldBaseConstraint* QeldSpringCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldSpringCreate(QeldWorld* world);
void QeldSpringReset(QeldBaseConstraint* joint);
// 15: cone limit.
QeldBaseConstraint* QeldConeLimitCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldConeLimitCreate(QeldWorld* world);
void QeldConeLimitReset(QeldBaseConstraint* joint);
// 16: gear ratio.
QeldBaseConstraint* QeldGearRatioCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldGearRatioCreate(QeldWorld* world);
void QeldGearRatioReset(QeldBaseConstraint* joint);
// 18: screw.
QeldBaseConstraint* QeldScrewJointCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldScrewJointCreate(QeldWorld* world);
void QeldScrewJointReset(QeldBaseConstraint* joint);
// 19: winch.
QeldBaseConstraint* QeldWinchJointCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldWinchJointCreate(QeldWorld* world);
void QeldWinchJointReset(QeldBaseConstraint* joint);
// 20: double winch.
QeldBaseConstraint* QeldDoubleWinchJointCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldDoubleWinchJointCreate(QeldWorld* world);
void QeldDoubleWinchJointReset(QeldBaseConstraint* joint);
// 21: sum of distances.
QeldBaseConstraint* QeldSumDistanceCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldSumDistanceCreate(QeldWorld* world);
void QeldSumDistanceReset(QeldBaseConstraint* joint);
// 22: cylindrical.
QeldBaseConstraint* QeldCylindricalCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldCylindricalCreate(QeldWorld* world);
void QeldCylindricalReset(QeldBaseConstraint* joint);
// 23: distance.
QeldBaseConstraint* QeldDistanceCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldDistanceCreate(QeldWorld* world);
void QeldDistanceReset(QeldBaseConstraint* joint);
// 24: double hinge.
QeldBaseConstraint* QeldDoubleHingeCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldDoubleHingeCreate(QeldWorld* world);
void QeldDoubleHingeReset(QeldBaseConstraint* joint);
// 25: differential.
QeldBaseConstraint* QeldDifferentialJointCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldDifferentialJointCreate(QeldWorld* world);
void QeldDifferentialJointReset(QeldBaseConstraint* joint);
// 26: coupled distance.
QeldBaseConstraint* QeldCoupledDistanceCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldCoupledDistanceCreate(QeldWorld* world);
void QeldCoupledDistanceReset(QeldBaseConstraint* joint);
// 27: one rotation and three translations free.
QeldBaseConstraint* QeldA1P3JointCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldA1P3JointCreate(QeldWorld* world);
void QeldA1P3JointReset(QeldBaseConstraint* joint);
// 28: two rotations and three translations free.
QeldBaseConstraint* QeldA2P3JointCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldA2P3JointCreate(QeldWorld* world);
void QeldA2P3JointReset(QeldBaseConstraint* joint);
// 29: motor; created on a world by its own name (QeldConeLimitCreate makes a cone limit).
QeldBaseConstraint* QeldMotorJointCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldMotorJointCreate(QeldWorld* world);
void QeldMotorJointReset(QeldBaseConstraint* joint);
// 31: generic.
QeldBaseConstraint* QeldGenericConstraintCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldGenericConstraintCreate(QeldWorld* world);
void QeldGenericConstraintReset(QeldBaseConstraint* joint);

// 7: relative position and orientation; its pool create has a short name.
QeldBaseConstraint* QeldRPROCreateInPool(QelPool* pool);
QeldBaseConstraint* QeldRPROJointCreate(QeldWorld* world);
void QeldRPROJointReset(QeldBaseConstraint* joint);

// 6: fixed path, created on a world only.
QeldBaseConstraint* QeldFixedPathCreate(QeldWorld* world);
void QeldFixedPathReset(QeldBaseConstraint* joint);
// 30: user constraint, created on a world only.
QeldBaseConstraint* QeldUserConstraintCreate(QeldWorld* world);
void QeldUserConstraintReset(QeldBaseConstraint* joint);
