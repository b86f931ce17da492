#pragma once
// Default softness of the constraint rows: one record in the world and a copy in every solver
// grouping. The user-facing values (fields 3 to 8) are turned into the per-step terms (the
// fields after them) for the current h at the start of every step.
#include <cstdint>

struct QeldcConstraintParameters {
  double h;
  uint8_t warmStart;  // restore the warm-start data of rows typed 64
  double linearCompliance;
  double angularCompliance;
  double linearDamping;
  double angularDamping;
  double linearKineticLoss;
  double angularKineticLoss;
  double invH;
  double invH2;
  double linearEpsilon;
  double angularEpsilon;
  double linearLossRate;
  double angularLossRate;
  double linearGamma;
  double angularGamma;
};

// Compliances, critical damping (h·factor/c, 0 for c = 0) and kinetic loss (c/h) of both
// families; h = 0 stands for 1/60. The other fields are left alone. NaN, ±inf, negative values
// and a damping or loss that would not be finite are refused (debug message, record unchanged).
void QeldcSetCriticalConstraintParameters(QeldcConstraintParameters* params, double linearCompliance,
                                          double angularCompliance, double h, double dampingFactor);
// The per-step terms for step h: gamma = 1/(1 + c·d/h), epsilon = c·gamma/h², loss rate = loss/h.
// The index and the three doubles are not used. An h that is not positive and finite, or one
// for which a term would not be finite, is refused and the record stays as it was.
void QeldcUpdateConstraintParameters(QeldcConstraintParameters* params, int index, double a, double b,
                                     double c, double h);
// Compliance 1e-10 for both families, step 1/60, damping factor 5; warm start off.
void QeldcSetDefaultConstraintParameters(QeldcConstraintParameters* params);
