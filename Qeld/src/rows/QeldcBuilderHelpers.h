#pragma once
// Small functions several row builders share, and the gear ratio and differential joints with
// them: the masses of a body pair, the fast-spinning body of a constraint and the part
// reference positions of gears (what the gear ratio and differential rows compare).
//
// Frames are the world attachment frames F_0..F_5 of the builder preamble (QeldcRowFrame.h):
// rows 0 to 2 the x, y and z axes, row 3 the position. For a gear, frame i is the gear's own
// attachment and frame j the attachment of the part it is measured against.
#include <cstdint>

struct QeldBody;
struct QeldcConstraintHeader;

// A body counts for the masses when it is present and neither frozen nor kinematic; its mass
// is its solver body's. Both outputs start at 0: two counting bodies give the smaller and the
// larger mass, one gives its mass twice, none leaves 0. Null bodies are allowed.
void GetPartMass(const QeldBody* a, const QeldBody* b, double& minMass, double& maxMass);
// The heaviest counting mass of the two, 0 when none counts.
double GetLargerMass(const QeldBody* a, const QeldBody* b);

// 0 when slot 0 has a solver body with the fast-spin flag, else 1 when slot 1 has, else −1
// (also for a null header, refused).
int QeldcGetConstraintFastSpinBodyID(const QeldcConstraintHeader* header);

// The part reference position of a gear, from frames i (the gear) and j (its reference):
//   angular (motion > 2): θ = atan2(z_j·y_i, z_j·z_i), unwrapped against previous;
//   linear:               (p_i − p_j)·x_i.
// Null frames or a slot outside 0..5 are refused and previous is returned.
double QeldcGearPosition(const double (*frames)[16], double previous, int i, int j, int motion);

// As QeldcGearPosition, with the turn over the step steering the unwrapping of an angular
// gear, so that one turning by more than π/2 a step never loses a turn:
//   s = h·(x_i·ω_i − x_i·ω_j)   (ω_i when slot i has a velocity, ω_j when slot j has a solver
//                                body and a velocity)
//   s > π/2 and previous > θ:  θ += 2π;   s < −π/2 and θ > previous:  θ −= 2π.
// Also refused: a null header, a non-finite h.
double QeldcGearPositionWithVelocity(const double (*frames)[16], double previous, int i, int j, int motion,
                                     const QeldcConstraintHeader* header, double h);

// Frames 2 and 3 as reference frames that share gear 0's and gear 1's axes: with the line of
// centres n = (p_0 − p_1)/|p_0 − p_1| ((1, 0, 0) at distance 0; the y axis of F_2 as given when
// the distance is below 1e-7), for k = 0, 1:
//   F_{k+2} = F_k with z = normalise(x_k × n), y = normalise(z × x_k) ((1, 0, 0) when zero).
// direction and distance (either may be null) receive n and |p_0 − p_1|. Null frames are refused.
void QeldcIndependentReferenceFrames(double (*frames)[16], double* direction, double* distance);

// The tracked fields of a gear kind's data (the gear ratio has two gears, the differential three).
struct QeldcGearTrack {
  const int32_t* motion;  // per gear: above 2 angular (3, the default), else linear
  double* position;       // per gear: the part reference position
  int32_t engage;         // gear ratio only: frames 2 and 3 rebuilt as independent references
};

// The gear ratio's positions from the header's world attachment frames: gear 0 measured by
// frames (0, 2), gear 1 by (1, 3), frames 2 and 3 first rebuilt in engage mode. Refused for a
// null header or track, or a track without its arrays.
void QeldcGearRatioUpdatePositions(const QeldcConstraintHeader* header, const QeldcGearTrack* track);
// The differential's: gear k = 0, 1, 2 measured by frames (k, k + 3).
void QeldcDifferentialUpdatePositions(const QeldcConstraintHeader* header, const QeldcGearTrack* track);

// The same on the kinds' own data (their tracks, QeldGearJoints.h), for the gear ratio's
// position reset and position error and the differential's position reset. The header must be
// of that kind (refused otherwise).
void QeldcUpdateGearPositions(QeldcConstraintHeader* header);
void QeldcUpdateDifferentialGearPositions(QeldcConstraintHeader* header);
