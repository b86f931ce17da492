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

// The ball-and-socket rows measure the separation at the step's end, the levers turned by h·ω
// (ω the angular velocity at the step's start): the force they put on the body then acts at
// a_i + h·ω × a_i, and its torque already holds the turn h·(ω × a_i) × F_i = −h·K_F,i·ω, with
// the full stiffness K_F,i = (a_i·F_i)·I − a_i·F_iᵀ of any joint, pulled or pushed. The
// implicit term h²·K of the stabilised inverse counts the turn over the step once more, on the
// whole new velocity ω'. This adds the torque that takes the first count back out,
//   τ += h·Σ_i K_F,i·ω,
// so that the implicit term acts on the change ω' − ω only, as in a linearly implicit step
// whose forces are taken at the predicted position. Zero at ω = 0. The forces are those of the
// last solve, the joints those QeldBodyUpdateJointStiffness counts. A null body and a step that
// is not finite are refused; a torque that would not be finite is not added.
void QeldBodyAddJointTurnTorque(QeldBody* body, double h);
