/*
 * Defines the destructor of the rolling-resistance models' common base class.
 */
#include <Zy/ZyRollingResistanceCoefficientModel>

namespace Zy {

ZyRollingResistanceCoefficientModel::~ZyRollingResistanceCoefficientModel() = default;

}  // namespace Zy
