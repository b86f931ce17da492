#include <Zy/ZyRollingResistanceTirePressure>

#include <cfloat>
#include <cmath>

#include "ZySmallReal.h"

namespace Zy {

namespace {
constexpr double kMinimumPressure = 0.1;
constexpr double kMinimumLoad = 1e-14;

// x when above m, else m (a NaN gives m).
double atLeast(double x, double m) { return x > m ? x : m; }
}  // namespace

// μ = (c0 + c1·s + c2·s²) · Lf · Pf, Lf = max(L, 1e-14)^(beta − 1), Pf = (max(p, 0.1) / p0)^alpha;
// without the pressure factor (p or p0 of DBL_MAX) Lf = L^(beta − 1), L not clamped.
double ZyRollingResistanceTirePressure::getRollingResistanceCoefficient(double speed, double pressure,
                                                                        double load) const {
  const double eps = ZY_SMALL_REAL<double>::epsilon;
  const double poly = c0 + c1 * speed + c2 * speed * speed;
  const bool linearLoad = std::fabs(beta - 1.0) <= eps;
  if (p0 == DBL_MAX || pressure == DBL_MAX) return linearLoad ? poly : poly * std::pow(load, beta - 1.0);
  const double loadFactor = linearLoad ? 1.0 : std::pow(atLeast(load, kMinimumLoad), beta - 1.0);
  const double pressureFactor =
      std::fabs(alpha) <= eps ? 1.0 : std::pow(atLeast(pressure, kMinimumPressure) / p0, alpha);
  return poly * loadFactor * pressureFactor;
}

bool ZyRollingResistanceTirePressure::isRollingResistanceEffective() const {
  return c1 != 0.0 || c0 != 0.0 || c2 != 0.0;
}

}  // namespace Zy
