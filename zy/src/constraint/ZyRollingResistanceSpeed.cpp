/*
 * Computes the rolling-resistance coefficient from speed alone, ignoring pressure and load.
 */
#include <Zy/ZyRollingResistanceSpeed>

#include <cmath>

#include "ZySmallReal.h"

namespace Zy {

// μ = c0 + c1·s^e.
double ZyRollingResistanceSpeed::getRollingResistanceCoefficient(double speed, double, double) const {
  const double eps = ZY_SMALL_REAL<double>::epsilon;
  // Exponents within eps of 0, 1 or 2 avoid pow: e = 2 at speed 3 gives c0 + 9·c1.
  if (std::fabs(e) <= eps) return c0 + c1;
  if (std::fabs(e - 1.0) <= eps) return c0 + c1 * speed;
  if (std::fabs(e - 2.0) <= eps) return c0 + c1 * speed * speed;
  return c0 + c1 * std::pow(speed, e);
}

bool ZyRollingResistanceSpeed::isRollingResistanceEffective() const { return c1 != 0.0 || c0 != 0.0; }

}  // namespace Zy
