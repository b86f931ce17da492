#pragma once
// The add-rows functions of the joint kinds (the QeldcAddRowsFn of the kind table): each runs
// the builder preamble, writes the kind's rows, its limit blocks and its friction rows, and
// pushes them (QeldcRowFrame.h). The contact's builder is in QeldcContact.h.
//
// Each is refused (0, nothing pushed) for a null store, header or parameters, for a header of
// another kind or with fewer than two bodies (the lock serves every lockable kind, the generic
// constraint any body count), and for a linear axis reference slot the bodies do not have.
#include <cstdint>

#include "QeldsConstraints.h"

struct QeldBaseConstraint;
struct QeldcConstraintHeader;
struct QeldcConstraintParameters;
namespace Zy {
class ZyGenericConstraint;
}

int QeldcAddBSJoint(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params);
// Installed instead of a kind's own builder while the joint is locked.
int QeldcAddLockJoint(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params);
int QeldcAddGenericConstraint(QeldsConstraints* rows, QeldcConstraintHeader* header,
                              const QeldcConstraintParameters* params);
int QeldcAddHinge(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params);
int QeldcAddPrismatic(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params);
int QeldcAddCylindrical(QeldsConstraints* rows, QeldcConstraintHeader* header,
                        const QeldcConstraintParameters* params);
int QeldcAddA1P3Joint(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params);

// Joints of the attachment points' positions and distance (QeldcPositionalJointRows.cpp).
int QeldcAddDistance(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params);
int QeldcAddLinear1(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params);
int QeldcAddLinear2(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params);
int QeldcAddLinear3(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params);
int QeldcAddFixedPath(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params);
int QeldcAddSpring(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params);
int QeldcAddDoubleHinge(QeldsConstraints* rows, QeldcConstraintHeader* header,
                        const QeldcConstraintParameters* params);
// Joints of the attachment frames' orientations (QeldcAngularJointRows.cpp).
int QeldcAddAngular3(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params);
int QeldcAddUniversal(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params);
int QeldcAddA2P3Joint(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params);
int QeldcAddMotorJoint(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params);
int QeldcAddConeLimit(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params);
int QeldcAddHomokinetic(QeldsConstraints* rows, QeldcConstraintHeader* header,
                        const QeldcConstraintParameters* params);

// What the generic constraint's builder hands to the owning high-level constraint for one
// packing: the layout of Zy::ZyGenericConstraint::ConstraintInternal, which is this record seen
// from the high layer. Valid only during the call; the owner writes rows 0, 1, ... through the
// factors with the row primitives (QeldcRowPrimitives.h) and leaves their number in rowCount.
struct QeldcGenericConstraintRows {
  int32_t partCount;    // the header's body count
  int32_t maxRowCount;  // the header's row capacity
  int32_t rowCount;     // 0 on entry
  double* attachmentFrames[6];   // world attachment frame of each slot below partCount (16 apart), else null
  double* attachmentOffsets[6];  // its lever (3 apart), else null
  QeldsInputRowFactors factors;  // at the constraint's local row 0; lambda and indexState null
  double invTimeStep;
  QeldBaseConstraint* lowLevelConstraint;
};

// The owner's update(record), defined by the high layer's generic constraint (the low layer
// does not see its class). Weak, as QeldWorldStepHooks.h does it: until the high layer is linked
// in, a generic constraint gets no rows of its owner, only its friction rows (said once per
// process at debug level).
void QeldcGenericConstraintUpdate(Zy::ZyGenericConstraint* owner, QeldcGenericConstraintRows* record)
    __attribute__((weak));
