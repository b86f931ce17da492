/*
 * Derives the softness terms of the constraint rows in two stages. The first stores damping and
 * kinetic loss from the compliances, and the second turns these into gamma, epsilon and loss rate
 * for one step length. The second therefore has to run again after the first, and whenever h
 * changes.
 */
#include "QeldcConstraintParameters.h"

#include <cmath>

#include "QelCheck.h"
#include "QelScalar.h"

// Every term is computed into a copy and stored only when all are finite, so that a refused
// call leaves the record as it was.

void QeldcSetCriticalConstraintParameters(QeldcConstraintParameters* params, double linearCompliance,
                                          double angularCompliance, double h, double dampingFactor) {
  QEL_REFUSE_NULL(params, , "Parameters");
  const double given[] = {linearCompliance, angularCompliance, h, dampingFactor};
  // This test comes before the sign test because a NaN compares false with 0 and would pass it.
  QEL_REFUSE_IF(!QelAllFinite(given, 4), , "Values must be finite.\n");
  QEL_REFUSE_IF(linearCompliance < 0.0 || angularCompliance < 0.0 || h < 0.0 || dampingFactor < 0.0, ,
                "Compliances, time step and damping factor must not be negative.\n");
  if (h == 0.0) h = 1.0 / 60.0;
  QeldcConstraintParameters p = *params;
  p.linearCompliance = linearCompliance;
  p.angularCompliance = angularCompliance;
  // A zero compliance would divide by zero here; its damping of 0 later gives gamma = 1 and
  // epsilon = 0.
  p.linearDamping = linearCompliance == 0.0 ? 0.0 : h * dampingFactor / linearCompliance;
  p.angularDamping = angularCompliance == 0.0 ? 0.0 : h * dampingFactor / angularCompliance;
  p.linearKineticLoss = linearCompliance / h;
  p.angularKineticLoss = angularCompliance / h;
  const double terms[] = {p.linearDamping, p.angularDamping, p.linearKineticLoss, p.angularKineticLoss};
  QEL_REFUSE_IF(!QelAllFinite(terms, 4), , "The damping or the kinetic loss would not be finite.\n");
  *params = p;
}

// Unlike the critical parameters, the per-step terms give h = 0 no meaning: 1/h is their scale.
void QeldcUpdateConstraintParameters(QeldcConstraintParameters* params, int, double, double, double,
                                     double h) {
  QEL_REFUSE_NULL(params, , "Parameters");
  QEL_REFUSE_IF(!(h > 0.0) || !std::isfinite(h), , "The time step must be positive and finite.\n");
  QeldcConstraintParameters p = *params;
  p.h = h;
  p.invH = 1.0 / h;
  p.invH2 = 1.0 / (h * h);
  // While h equals the step the damping was set with, c·d/h is just the damping factor: 5 gives
  // gamma = 1/6, and with c = 1e-10 and h = 1/60 epsilon is 6e-8. Halving h alone makes the
  // quotient 10 and gamma 1/11.
  p.linearGamma = 1.0 / (1.0 + p.linearCompliance * p.linearDamping / h);
  p.angularGamma = 1.0 / (1.0 + p.angularCompliance * p.angularDamping / h);
  p.linearEpsilon = p.linearCompliance * p.linearGamma * p.invH2;
  p.angularEpsilon = p.angularCompliance * p.angularGamma * p.invH2;
  p.linearLossRate = p.linearKineticLoss / h;
  p.angularLossRate = p.angularKineticLoss / h;
  const double terms[] = {p.invH,         p.invH2,          p.linearGamma,    p.angularGamma,
                          p.linearEpsilon, p.angularEpsilon, p.linearLossRate, p.angularLossRate};
  // A positive h can still fail here: at 1e-200 its square underflows to 0 and invH2 becomes
  // infinite.
  QEL_REFUSE_IF(!QelAllFinite(terms, 8), , "The per-step terms would not be finite for the step %g.\n", h);
  *params = p;
}

void QeldcSetDefaultConstraintParameters(QeldcConstraintParameters* params) {
  QEL_REFUSE_NULL(params, , "Parameters");
  // Only the compliances, damping and kinetic loss are set; h and the per-step terms keep their
  // old contents until QeldcUpdateConstraintParameters runs.
  QeldcSetCriticalConstraintParameters(params, 1e-10, 1e-10, 1.0 / 60.0, 5.0);
  params->warmStart = 0;
}
