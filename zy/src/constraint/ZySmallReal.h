#pragma once
// The small tolerance of the constraint classes' equality tests (the power steering's desired
// angle, the rolling-resistance models): Zy::ZY_SMALL_REAL<double>::epsilon = 1e-12, and the
// equality rule Zy::ZY_ARE_EQUAL that uses it, as the platform defines them for the whole
// library; this header only names where the constraint classes take them from.
#include <ZyFoundation/ZyNumeric.h>
