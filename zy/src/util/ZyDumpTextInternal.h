#pragma once
// Small rules that every text dump of the high layer follows.
#include <cmath>

namespace Zy {

// Names print as "" where there is none.
inline const char* dumpName(const char* name) { return name ? name : ""; }

// Fixed notation writes values that round to zero from below as "-0.00"; they print as 0.
inline double dumpFixed(double v, int decimals) { return std::fabs(v) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : v; }

}  // namespace Zy
