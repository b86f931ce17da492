#pragma once
// The kind of a low-level constraint: fixed per joint type and stored first in every record
// (QeldcConstraintHeader::kind). 17 is not used; -1 marks a destroyed record.
enum QeldConstraintKind : int {
  kQeldKindDestroyed = -1,
  kQeldKindBSJoint = 0,
  kQeldKindHinge = 1,
  kQeldKindPrismatic = 2,
  kQeldKindCarWheel2 = 3,
  kQeldKindWheelConstraint = 4,
  kQeldKindContact = 5,
  kQeldKindFixedPath = 6,
  kQeldKindRPROJoint = 7,
  kQeldKindUniversal = 8,
  kQeldKindHomokinetic = 9,
  kQeldKindLinear1 = 10,
  kQeldKindLinear2 = 11,
  kQeldKindLinear3 = 12,
  kQeldKindAngular3 = 13,
  kQeldKindSpring = 14,
  kQeldKindConeLimit = 15,
  kQeldKindGearRatio = 16,
  kQeldKindUnused17 = 17,
  kQeldKindScrewJoint = 18,
  kQeldKindWinchJoint = 19,
  kQeldKindDoubleWinchJoint = 20,
  kQeldKindSumDistance = 21,
  kQeldKindCylindrical = 22,
  kQeldKindDistance = 23,
  kQeldKindDoubleHinge = 24,
  kQeldKindDifferentialJoint = 25,
  kQeldKindCoupledDistance = 26,
  kQeldKindA1P3Joint = 27,
  kQeldKindA2P3Joint = 28,
  kQeldKindMotorJoint = 29,
  kQeldKindUserConstraint = 30,
  kQeldKindGenericConstraint = 31,
  kQeldKindCount = 32,
};

// True for the ids 0 to 31 that a record can carry.
inline bool QeldConstraintKindIsValid(int kind) { return kind >= 0 && kind < kQeldKindCount && kind != kQeldKindUnused17; }
