#pragma once
// The rotational stiffness that ball-and-socket joints give a body through the forces of their
// last solve, for the body's stabilised inverse mass (QeldsBodyBuildMassMatrixStabilizedInverse
// adds h²·K to the rotational block, like the gyroscopic term).
//
// A chain's rows are linearised at the start of the step: the force F_i that a joint's point
// rows put on body i at its lever a_i keeps its world direction while the body turns. Turning
// the body by δθ turns the lever, and the joint's torque a_i × F_i changes by
//   δτ = (δθ × a_i) × F_i = skew(F_i)·skew(a_i)·δθ,
// a stiffness K_i = −skew(F_i)·skew(a_i) = (a_i·F_i)·I − a_i·F_iᵀ. Left explicit, it limits the
// step: a link of inertia I between two joints under tension T turns in a zig-zag mode with
// ω² ≈ 2·T·|a|/I, and the step diverges once h²·ω² > 4 (at 60 Hz a hanging chain of 0.2 m,
// 1 kg links comes apart beyond some 30 links). Taken implicitly it holds at any tension.
//
// The body keeps the part that tension gives, symmetric and positive semidefinite:
//   K = Σ_i max(a_i·F_i, 0)·(I − â_i·â_iᵀ),   â_i = a_i/|a_i|,
// exact for a force along the lever (F_i ∥ a_i, the usual case in a pulled chain); a pushed
// joint (a_i·F_i < 0) adds nothing, so the body's inertia never drops. The joints counted are
// the enabled, unmerged ball-and-socket joints whose rows are the three world-axis point rows
// (no linear-axis reference slot); a slot of the body without a lever (the joint at its centre
// of mass) adds nothing.
struct QeldBody;

// Writes the body's jointStiffness from the joints in its constraint list and sets
// QELDS_BODY_JOINT_STIFFNESS when the sum is not zero (clears it otherwise). A sum that would
// not be finite clears the flag. A null body is refused.
void QeldBodyUpdateJointStiffness(QeldBody* body);

// Taken implicitly, the stiffness also counts the turn of the joint forces with the body as if
// they kept their world directions, and brakes a body spinning about a pulled joint: a link
// whirling about its hold at 0.4 rad per step, with h²·K/I ≈ 0.46, lost more than half its spin
// within 20 steps. The step needs the implicit term only where the explicit step would not hold:
// a body keeps its stiffness when h²·λ_max(I⁻¹·K) exceeds this gate (the stiffness against the
// inertia about the axes it acts on; the zig-zag mode diverges from 2 on, 1 leaves a margin),
// and moves explicitly otherwise.
constexpr double kQeldJointStiffnessGate = 1.0;

// Clears QELDS_BODY_JOINT_STIFFNESS (and the body's jointStiffness) when the step h leaves
// h²·λ_max(I⁻¹·K) at or below kQeldJointStiffnessGate, I the body's inertia about its centre of
// mass; returns whether the flag stays set. A body without the flag, or without a finite
// positive inertia, keeps what it has. A null body and a step that is not finite and positive
// are refused (false, the body unchanged).
bool QeldBodyGateJointStiffness(QeldBody* body, double h);

// The ball-and-socket rows measure the separation at the step's end, the levers turned by
// θ = h·ω (ω the angular velocity at the step's start): the force F_i they put on the body acts
// at R(θ)·a_i, through the left Jacobian of the turn, with the torque J_l(θ)ᵀ·(R(θ)·a_i × F_i)
// instead of a_i × F_i. The extra part turns the force over the step and brakes a body whose
// joint force turns with it (a link whirling about its hold: 24 rad/s fell to 10 within 20 steps
// without it). This adds the torque that takes it back out, for the force of the last solve
// turned with the body by θ (the force a steady whirl needs this step),
//   τ += Σ_i a_i × F̃_i − J_l(θ)ᵀ·(R(θ)·a_i × F̃_i),   F̃_i = R(θ)·F_i,
// zero at ω = 0 and of first order h·K_F,i·ω with K_F,i = (a_i·F_i)·I − a_i·F_iᵀ. Every joint
// QeldBodyUpdateJointStiffness counts adds its part, pulled or pushed, whether the body keeps its
// stiffness or not. A null body and a step that is not finite are refused; a torque that would
// not be finite is not added.
void QeldBodyAddJointTurnTorque(QeldBody* body, double h);
