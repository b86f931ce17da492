#pragma once
// The rows of a low-level contact (kind 5): one normal row and up to five friction rows, read
// from the contact's own copy of the material pair's properties.
//
// Row order: local row 0 is the normal row, then one row per friction axis whose model is not
// None, in axis order 0 linear primary (t1), 1 linear secondary (t2), 2 angular normal (n),
// 3 angular primary (t1), 4 angular secondary (t2).
//
// Sign convention: the normal n points from body 1 towards body 0 (body 0 is pushed along n),
// as the collision layer's normal points from model B towards model A. With p the contact
// point, x_k body k's centre of mass and ρ_k = p − x_k, a linear row along a unit direction e
// and an angular row about e are
//   J_lin(e) = [ eᵀ  (ρ0 × e)ᵀ   −eᵀ  −(ρ1 × e)ᵀ ],    J_ang(e) = [ 0  eᵀ   0  −eᵀ ],
// so J·u > 0 separates (or moves body 0 along e relative to body 1).
#include "QeldBaseConstraint.h"

struct QeldContact;
struct QeldcConstraintParameters;
struct QeldsConstraints;

// The add-rows function of kind 5. The normal row keeps the bodies apart:
//   C = −penetration ≥ 0,   J = J_lin(n),   λ ∈ [−adhesive force, ∞),
// with a target velocity −e·v_n (restitution e) when the approach v_n = J·u is faster than the
// restitution threshold; a compliant material softens it per unit of contact surface. Each
// friction row is a velocity-level row along or about its direction with target velocity the
// axis's slide and bounds by its friction model (see the source). Refused (0, nothing written)
// for a null store, header or parameters, a header that is not a contact's, and parameters
// without a positive finite step.
int QeldcAddContact(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params);

// The rows' Jacobian into blocks J[0] and J[1] (6 doubles per row, cleared by the caller) and,
// when directions is not null, the directions (n, t1, t2). Writes the chosen t1 back as the
// contact's friction direction while that direction is not set. Refused for null arguments.
void QeldcGetContactJacobian(QeldContact* contact, double* const* J, double (*directions)[3]);

// Both slip anchors (the relative positions of body 0 and body 1) := the contact position.
void computeContactRelativePosition(QeldContact* contact);

// The relative velocity along the contact's first three rows (normal, then the first two
// friction rows), out[k] = Σ_bodies J_k · (v, ω), from the bodies' current velocity blocks; a
// body without one contributes nothing. (0, 0, 0) for any kind other than 5. The contact is
// only read: the friction direction is not written back.
void QeldcContactGetSlipVelocity(const QeldcConstraintHeader* header, double out[3]);
