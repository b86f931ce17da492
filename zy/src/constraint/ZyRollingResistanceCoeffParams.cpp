/*
 * Holds a rolling-resistance model and forwards every query to it, so callers need not know which
 * kind they have. A new object starts with the speed-based model.
 */
#include <Zy/ZyRollingResistanceCoeffParams>
#include <Zy/ZyRollingResistanceSpeed>
#include <Zy/ZyRollingResistanceTable>
#include <Zy/ZyRollingResistanceTirePressure>
#include <ZyFoundation/ZyLog.h>

namespace Zy {

ZyRollingResistanceCoeffParams::ZyRollingResistanceCoeffParams() : mModel(new ZyRollingResistanceSpeed()) {
  // The type tag is read off the object with dynamic_cast, so it describes the model really held.
  const ZyRollingResistanceCoefficientModel* model = mModel.get();
  if (dynamic_cast<const ZyRollingResistanceSpeed*>(model))
    mModelType = kSpeed;
  else if (dynamic_cast<const ZyRollingResistanceTable*>(model))
    mModelType = kTable;
  else if (dynamic_cast<const ZyRollingResistanceTirePressure*>(model))
    mModelType = kTirePressure;
  else
    LogError("ZyRollingResistanceCoeffParams:: invalid rolling resistance type.\n");
}

ZyRollingResistanceCoeffParams::~ZyRollingResistanceCoeffParams() { mModel = nullptr; }

double ZyRollingResistanceCoeffParams::getRollingResistanceCoefficient(double speed, double pressure,
                                                                       double load) const {
  // The model is used with no null check, so mModel must be set whenever a query is made.
  return mModel->getRollingResistanceCoefficient(speed, pressure, load);
}

bool ZyRollingResistanceCoeffParams::isRollingResistanceEffective() const {
  return mModel->isRollingResistanceEffective();
}

}  // namespace Zy
