#include "QeldcConstraintParameters.h"

#include "QelCheck.h"

void QeldcSetCriticalConstraintParameters(QeldcConstraintParameters* params, double linearCompliance,
                                          double angularCompliance, double h, double dampingFactor) {
  QEL_REFUSE_NULL(params, , "Parameters");
  if (h == 0.0) h = 1.0 / 60.0;
  params->linearCompliance = linearCompliance;
  params->angularCompliance = angularCompliance;
  params->linearDamping = linearCompliance == 0.0 ? 0.0 : h * dampingFactor / linearCompliance;
  params->angularDamping = angularCompliance == 0.0 ? 0.0 : h * dampingFactor / angularCompliance;
  params->linearKineticLoss = linearCompliance / h;
  params->angularKineticLoss = angularCompliance / h;
}

void QeldcUpdateConstraintParameters(QeldcConstraintParameters* params, int, double, double, double,
                                     double h) {
  QEL_REFUSE_NULL(params, , "Parameters");
  params->h = h;
  params->invH = 1.0 / h;
  params->invH2 = 1.0 / (h * h);
  params->linearGamma = 1.0 / (1.0 + params->linearCompliance * params->linearDamping / h);
  params->angularGamma = 1.0 / (1.0 + params->angularCompliance * params->angularDamping / h);
  params->linearEpsilon = params->linearCompliance * params->linearGamma * params->invH2;
  params->angularEpsilon = params->angularCompliance * params->angularGamma * params->invH2;
  params->linearLossRate = params->linearKineticLoss / h;
  params->angularLossRate = params->angularKineticLoss / h;
}

void QeldcSetDefaultConstraintParameters(QeldcConstraintParameters* params) {
  QEL_REFUSE_NULL(params, , "Parameters");
  QeldcSetCriticalConstraintParameters(params, 1e-10, 1e-10, 1.0 / 60.0, 5.0);
  params->warmStart = 0;
}
