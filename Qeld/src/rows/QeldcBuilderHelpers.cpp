/*
 * Measures how far a gear has turned or slid against its reference frame, and answers small
 * questions about the mass and spin of a body pair. The entry points that take frames, a header or
 * a track check them first and then hand over to helpers in the unnamed namespace, which index the
 * frames unchecked. Gear positions are state carried from call to call: an angular update reads
 * the stored value as its unwrapping reference and then overwrites it.
 */
#include "QeldcBuilderHelpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldGearJoints.h"
#include "QeldcJointRowsInternal.h"
#include "QeldcLimitCoordinates.h"
#include "QeldcRowFrameInternal.h"

using QeldcJointRowsDetail::axisOf;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kSlots = kQeldConstraintMaxBodies;

bool countsForMass(const QeldBody* body) {
  return body && !(body->state & (QELD_BODY_FROZEN | QELD_BODY_KINEMATIC));
}


bool validSlots(int i, int j, const char* function) {
  if (i >= 0 && i < kSlots && j >= 0 && j < kSlots) return true;
  return QelRefuse(function, "Slots %d and %d are not both in 0..5.\n", i, j);
}

// Slots are not checked here, so i and j must already lie in 0..5. The angular branch unwraps
// against previous, while the linear one ignores it: frame i at (3, 0, 0), frame j at (1, 0, 0)
// and x_i = (1, 0, 0) give 2.
double gearPosition(const double (*F)[16], double previous, int i, int j, int motion) {
  if (motion > 2) return QeldcUpdateRotationalPosition(previous, axisOf(F[j], 2), axisOf(F[i], 2), axisOf(F[i], 1));
  const double d[3] = {F[i][12] - F[j][12], F[i][13] - F[j][13], F[i][14] - F[j][14]};
  return QelVector3Dot(d, axisOf(F[i], 0));
}

void independentReferenceFrames(double (*F)[16], double* direction, double* distance) {
  double n[3] = {F[0][12] - F[1][12], F[0][13] - F[1][13], F[0][14] - F[1][14]};
  // Taken before n is normalised in place, because the 1e-7 test and the distance output both need
  // the raw separation.
  const double length = std::sqrt(QelVector3Dot(n, n));
  QelVector3NormalizeOr(n, QelVector3UnitX());
  // Coincident centres give no line: the third body's own y axis stands in for it.
  if (length < 1e-7) QelVector3Copy(axisOf(F[2], 1), n);
  // Each reference is gear k's frame, position included, turned about its own x axis until y lies
  // as close to the line of centres as it can: x = (1, 0, 0) and n = (0, 1, 0) give z = (0, 0, 1)
  // and y = (0, 1, 0). The first pass overwrites F[2], so its y axis has to be read before the
  // loop.
  for (int k = 0; k < 2; ++k) {
    double* R = F[k + 2];
    std::copy(F[k], F[k] + 16, R);
    double* x = R;
    double* y = R + 4;
    double* z = R + 8;
    QelVector3Cross(x, n, z);
    QelVector3NormalizeOr(z, QelVector3UnitX());
    QelVector3Cross(z, x, y);
    QelVector3NormalizeOr(y, QelVector3UnitX());
  }
  if (direction) QelVector3Copy(n, direction);
  if (distance) *distance = length;
}

bool validTrack(const QeldcConstraintHeader* header, const QeldcGearTrack* track, const char* function) {
  if (!header) return QelRefuse(function, "Header is null.\n");
  if (!track) return QelRefuse(function, "Track is null.\n");
  return track->motion && track->position ? true : QelRefuse(function, "The track has no motion or position array.\n");
}

}  // namespace

void GetPartMass(const QeldBody* a, const QeldBody* b, double& minMass, double& maxMass) {
  minMass = maxMass = 0.0;
  const bool ca = countsForMass(a), cb = countsForMass(b);
  if (ca && cb) {
    minMass = std::min(a->solverBody.mass, b->solverBody.mass);
    maxMass = std::max(a->solverBody.mass, b->solverBody.mass);
  } else if (ca || cb) {
    minMass = maxMass = (ca ? a : b)->solverBody.mass;
  }
}

double GetLargerMass(const QeldBody* a, const QeldBody* b) {
  double minMass, maxMass;
  GetPartMass(a, b, minMass, maxMass);
  return std::max(minMass, maxMass);
}

int QeldcGetConstraintFastSpinBodyID(const QeldcConstraintHeader* header) {
  QEL_REFUSE_NULL(header, -1, "Header");
  for (int i = 0; i < 2; ++i) {
    const _QeldsBody* s = header->solverBodies[i];
    if (s && (s->flags & QELDS_BODY_FAST_SPIN)) return i;
  }
  return -1;
}

double QeldcGearPosition(const double (*frames)[16], double previous, int i, int j, int motion) {
  QEL_REFUSE_NULL(frames, previous, "Frames");
  if (!validSlots(i, j, __func__)) return previous;
  return gearPosition(frames, previous, i, j, motion);
}

double QeldcGearPositionWithVelocity(const double (*frames)[16], double previous, int i, int j, int motion,
                                     const QeldcConstraintHeader* header, double h) {
  QEL_REFUSE_NULL(frames, previous, "Frames");
  QEL_REFUSE_NULL(header, previous, "Header");
  QEL_REFUSE_IF(!std::isfinite(h), previous, "The time step must be finite.\n");
  if (!validSlots(i, j, __func__)) return previous;
  double theta = gearPosition(frames, previous, i, j, motion);
  if (motion <= 2) return theta;
  const double* x = axisOf(frames[i], 0);
  // The angular velocity starts at element 4 of a velocity block. A slot without a block adds
  // nothing and so counts as not turning.
  double s = 0.0;
  if (const double* v = header->velocities[i]) s += QelVector3Dot(x, v + 4);
  if (const double* v = header->velocities[j]; v && header->solverBodies[j]) s -= QelVector3Dot(x, v + 4);
  s *= h;
  // Angles alone cannot tell a long turn forward from a short one back. From previous = 1.0 with s
  // = 4.0, an unwrapped θ of −1.28 lies behind although the gear ran forward, so a full turn is
  // added and θ becomes 5.0.
  if (s > 0.5 * kPi && previous > theta)
    theta += 2.0 * kPi;
  else if (s < -0.5 * kPi && theta > previous)
    theta -= 2.0 * kPi;
  return theta;
}

void QeldcIndependentReferenceFrames(double (*frames)[16], double* direction, double* distance) {
  QEL_REFUSE_NULL(frames, , "Frames");
  independentReferenceFrames(frames, direction, distance);
}

void QeldcGearRatioUpdatePositions(const QeldcConstraintHeader* header, const QeldcGearTrack* track) {
  if (!validTrack(header, track, __func__)) return;
  double F[kSlots][16];
  // The frames are a local copy, so rebuilding frames 2 and 3 below does not reach the header. The
  // rebuild must come before the loop, which measures against those two frames.
  QeldcWorldAttachmentFrames(header, kSlots, F, nullptr);
  if (track->engage) independentReferenceFrames(F, nullptr, nullptr);
  for (int k = 0; k < 2; ++k) track->position[k] = gearPosition(F, track->position[k], k, k + 2, track->motion[k]);
}

void QeldcDifferentialUpdatePositions(const QeldcConstraintHeader* header, const QeldcGearTrack* track) {
  if (!validTrack(header, track, __func__)) return;
  double F[kSlots][16];
  QeldcWorldAttachmentFrames(header, kSlots, F, nullptr);
  for (int k = 0; k < 3; ++k) track->position[k] = gearPosition(F, track->position[k], k, k + 3, track->motion[k]);
}

void QeldcUpdateGearPositions(QeldcConstraintHeader* header) {
  QEL_REFUSE_NULL(header, , "Header");
  QEL_REFUSE_IF(header->kind != kQeldKindGearRatio, , "Header is not a gear ratio's (kind %d).\n", header->kind);
  QeldcGearTrack track{};
  // The track carries pointers, so the update writes straight into the arrays they point at. When
  // the getter returns false the positions stay as they are.
  if (QeldGearRatioGetGearTrack(header, &track))
    QeldcGearRatioUpdatePositions(header, &track);
}

void QeldcUpdateDifferentialGearPositions(QeldcConstraintHeader* header) {
  QEL_REFUSE_NULL(header, , "Header");
  QEL_REFUSE_IF(header->kind != kQeldKindDifferentialJoint, , "Header is not a differential's (kind %d).\n",
                header->kind);
  QeldcGearTrack track{};
  if (QeldDifferentialGetGearTrack(header, &track))
    QeldcDifferentialUpdatePositions(header, &track);
}
