#pragma once
// The add-rows functions of the two wheel joints (the QeldcAddRowsFn of kinds 3 and 4): the
// wheel centre (slot 1) moves relative to the chassis (slot 0) only along its suspension
// directions, the wheel spins about its hinge axis and the chassis steers it about the
// steering axis; suspension, steering and spin are limit records (stops, lock, motor). The
// wheel constraint also moves its wheel frame by its wheel table, as a function of the travel.
// Each is refused (0, nothing pushed) for a null store, header or parameters, a header of the
// other kind or with fewer than two bodies. The equations are above each builder in the source.
#include "QeldsConstraints.h"

struct QeldcConstraintHeader;
struct QeldcConstraintParameters;

int QeldcAddCarWheel2(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params);
int QeldcAddWheelConstraint(QeldsConstraints* rows, QeldcConstraintHeader* header,
                            const QeldcConstraintParameters* params);
