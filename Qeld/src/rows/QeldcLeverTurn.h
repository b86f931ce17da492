#pragma once
// How the update turns a body's lever r over the step: by θ = h·ω (ω the body's angular velocity
// at the step's start), φ = |θ|,
//   R(θ)·r = r + (sin φ/φ)·θ × r + ((1 − cos φ)/φ²)·θ × (θ × r);
// a turn θ + h·δω moves R·r further by (J_l·h·δω) × R·r, with the rotation's left Jacobian
//   J_l(θ) = I + b·[θ]× + c·[θ]×²,   b = (1 − cos φ)/φ²,   c = (φ − sin φ)/φ³.
// The ball-and-socket rows measured at the step's end and the joints' turn torque both use it.
struct QeldcLeverTurn {
  double theta[3] = {0.0, 0.0, 0.0};
  double turned[3] = {0.0, 0.0, 0.0};  // R(θ)·r
  double b = 0.5;
  double c = 1.0 / 6.0;
};

// The turn θ of lever r. A zero or non-finite turn leaves r as it is (with the factors at θ = 0).
QeldcLeverTurn QeldcTurnLever(const double* theta, const double* r);

// J_lᵀ·a = a − b·θ × a + c·θ × (θ × a).
void QeldcLeverTurnLeftJacobianTransposed(const QeldcLeverTurn& t, const double* a, double* out);
