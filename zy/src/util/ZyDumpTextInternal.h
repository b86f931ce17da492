#pragma once
// Small rules that every text dump of the high layer follows.
#include <cmath>
#include <ostream>

namespace Zy {

// Names print as "" where there is none.
inline const char* dumpName(const char* name) { return name ? name : ""; }

// Fixed notation writes values that round to zero from below as "-0.00"; they print as 0.
inline double dumpFixed(double v, int decimals) { return std::fabs(v) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : v; }

// Saves the stream's flags, precision and width and puts them back at the end of the scope.
class FormatGuard {
 public:
  explicit FormatGuard(std::ostream& os) : mOs(os), mFlags(os.flags()), mPrecision(os.precision()), mWidth(os.width()) {}
  ~FormatGuard() {
    mOs.flags(mFlags);
    mOs.precision(mPrecision);
    mOs.width(mWidth);
  }
  FormatGuard(const FormatGuard&) = delete;
  FormatGuard& operator=(const FormatGuard&) = delete;

 private:
  std::ostream& mOs;
  std::ios_base::fmtflags mFlags;
  std::streamsize mPrecision;
  std::streamsize mWidth;
};

}  // namespace Zy
