/*
 * Looks the coefficient up by speed in a table that the constructor fills with seven pairs;
 * pressure and load play no part.
 */
#include <Zy/ZyRollingResistanceTable>

namespace Zy {

ZyRollingResistanceTable::ZyRollingResistanceTable() {
  static constexpr double kSpeeds[7] = {20.0, 70.0, 100.0, 120.0, 130.0, 140.0, 160.0};
  static constexpr double kCoefficients[7] = {1.0, 1.0, 1.03, 0.5, 0.7, 1.2, 1.3};
  table.set(7, kSpeeds, kCoefficients);
}

double ZyRollingResistanceTable::getRollingResistanceCoefficient(double speed, double, double) const {
  return table.getValue(speed);
}

}  // namespace Zy
