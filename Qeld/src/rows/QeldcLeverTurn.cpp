/*
 * Rotates a lever by a step's turn and keeps the turn with its coefficients, so the transposed
 * left Jacobian can be applied later without more trigonometry.
 */
#include "QeldcLeverTurn.h"

#include <cmath>

#include "QelVector3.h"

QeldcLeverTurn QeldcTurnLever(const double* theta, const double* r) {
  QeldcLeverTurn t;
  QelVector3Copy(r, t.turned);
  const double phi2 = QelVector3Dot(theta, theta);
  // The negated test also catches NaN; t.theta stays zero, so the transposed Jacobian then returns
  // its input.
  if (!(phi2 > 0.0) || !std::isfinite(phi2)) return t;
  QelVector3Copy(theta, t.theta);
  const double phi = std::sqrt(phi2);
  // sin φ/φ, (1 − cos φ)/φ² = ½·(sin(φ/2)/(φ/2))² and (φ − sin φ)/φ³, by their series where
  // the differences cancel.
  const double sine = std::sin(phi);
  const double sinc = phi < 1e-4 ? 1.0 - phi2 / 6.0 : sine / phi;
  const double half = phi < 1e-4 ? 1.0 - phi2 / 24.0 : std::sin(0.5 * phi) / (0.5 * phi);
  t.b = 0.5 * half * half;
  // φ − sin φ is only about 1.7e-7 at φ = 0.01, so this series must take over earlier than those
  // above.
  t.c = phi < 1e-2 ? 1.0 / 6.0 - phi2 / 120.0 : (phi - sine) / (phi2 * phi);
  double tr[3], ttr[3];
  QelVector3Cross(t.theta, r, tr);
  QelVector3Cross(t.theta, tr, ttr);
  for (int e = 0; e < 3; ++e) t.turned[e] = r[e] + sinc * tr[e] + t.b * ttr[e];
  return t;
}

void QeldcLeverTurnLeftJacobianTransposed(const QeldcLeverTurn& t, const double* a, double* out) {
  double ta[3], tta[3];
  QelVector3Cross(t.theta, a, ta);
  QelVector3Cross(t.theta, ta, tta);
  // Transposing negates [θ]× but not its square, so only the b term changes sign.
  for (int e = 0; e < 3; ++e) out[e] = a[e] - t.b * ta[e] + t.c * tta[e];
}
