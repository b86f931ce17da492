#pragma once
// The add-rows function of the relative position and orientation joint (kind 7): six rows that
// hold slot 0's attachment frame at the prescribed pose relative to slot 1's, then the friction
// rows. Refused (0, nothing pushed) for a null store, header or parameters and a header of
// another kind or with fewer than two bodies. The equations are above the builder in the source.
#include "QeldsConstraints.h"

struct QeldcConstraintHeader;
struct QeldcConstraintParameters;

int QeldcAddRPROJoint(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params);
