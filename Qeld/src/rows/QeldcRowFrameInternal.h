#pragma once
// The world attachment frames shared by the row frame, the limit coordinates and the gear
// positions. Inner code: the caller has checked the header.
#include "QeldBaseConstraint.h"

// For slots 0..count−1:
//   F_i = A_i·T_i and r_i = p(F_i) − p(T_i) for a used slot (i < body count) with a
//   centre-of-mass transform T_i; F_i = A_i and r_i = p(A_i) otherwise.
// levers may be null.
void QeldcWorldAttachmentFrames(const QeldcConstraintHeader* header, int count, double (*F)[16],
                                double (*levers)[3]);
