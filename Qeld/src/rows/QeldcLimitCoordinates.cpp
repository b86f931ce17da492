#include "QeldcLimitCoordinates.h"
#include "QelVector3.h"

#include <cmath>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldLimit.h"
#include "QeldcRowFrameInternal.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The check of the exported measures, in the caller's name.
bool measurable(const QeldcConstraintHeader* h, const QeldcLimit* l, const char* function) {
  if (!h) return QelRefuse(function, "Header is null.\n");
  return l ? true : QelRefuse(function, "Limit is null.\n");
}

// F_i of the first two slots and the separation d = p0 - p1 of their points.
struct WorldFrames {
  double F[2][16];
  double d[3];
};

WorldFrames worldFrames(const QeldcConstraintHeader* h) {
  WorldFrames w;
  QeldcWorldAttachmentFrames(h, 2, w.F, nullptr);
  for (int k = 0; k < 3; ++k) w.d[k] = w.F[0][12 + k] - w.F[1][12 + k];
  return w;
}

const double* row(const double* F, int r) { return F + 4 * r; }

// Coordinates are measured in the frame of slot 0 or slot 1.
int referenceSlot(const QeldcLimit* l) {
  ZY_DEBUG_ASSERT(l->referenceSlot == 0 || l->referenceSlot == 1, "Limit reference slot %d is not 0 or 1.\n",
                  l->referenceSlot);
  return l->referenceSlot == 1 ? 1 : 0;
}

// θ moved by whole turns to within π of the previous value P:
//   θ > P + π:  θ += 2π·(trunc((P + π − θ)/2π) − 1);   P > θ + π:  θ += 2π·(trunc((P − θ − π)/2π) + 1).
double unwrap(double theta, double previous) {
  const double turn = 2.0 * kPi;
  if (theta > previous + kPi)
    theta += turn * (std::trunc((previous + kPi - theta) / turn) - 1.0);
  else if (previous > theta + kPi)
    theta += turn * (std::trunc((previous - theta - kPi) / turn) + 1.0);
  return theta;
}

// Velocity of the attachment point of slot i (v + ω × r, r the lever from the centre of mass),
// and the angular velocity; zero for a slot without velocity.
void slotVelocity(const QeldcConstraintHeader* h, const double F[16], int i, double v[3], double w[3]) {
  const double* vel = h->velocities[i];
  if (!vel) {
    v[0] = v[1] = v[2] = w[0] = w[1] = w[2] = 0.0;
    return;
  }
  QelVector3Copy(vel, v);
  QelVector3Copy(vel + 4, w);
  if (!h->comTransforms[i]) return;
  const double* c = h->comTransforms[i] + 12;
  const double r[3] = {F[12] - c[0], F[13] - c[1], F[14] - c[2]};
  double wr[3];
  QelVector3Cross(w, r, wr);
  for (int k = 0; k < 3; ++k) v[k] += wr[k];
}

}  // namespace

double QeldcUpdateRotationalPosition(double previous, const double* a, const double* b, const double* c) {
  QEL_REFUSE_IF(!a || !b || !c, previous, "A vector is null.\n");
  return unwrap(std::atan2(QelVector3Dot(a, c), QelVector3Dot(a, b)), previous);
}

double QeldcConstraintGetLimitLinearPosition(QeldcConstraintHeader* h, QeldcLimit* l) {
  if (!measurable(h, l, __func__)) return 0.0;
  const WorldFrames frames = worldFrames(h);
  l->position = QelVector3Dot(frames.d, row(frames.F[referenceSlot(l)], l->axisIndex));
  return l->position;
}

// The angle of frame F_i's axis k: the other frame's axis measured in the plane of F_i's two
// remaining axes. A double hinge measures the separation direction instead.
double QeldcConstraintGetLimitRotationalPosition(QeldcConstraintHeader* h, QeldcLimit* l) {
  if (!measurable(h, l, __func__)) return 0.0;
  const WorldFrames frames = worldFrames(h);
  const auto& F = frames.F;
  l->previousPosition = l->position;
  const int i = referenceSlot(l);
  const int k = l->axisIndex;
  static const int U[2][3] = {{2, 0, 1}, {1, 2, 0}};
  static const int V[2][3] = {{1, 2, 0}, {2, 0, 1}};
  double theta;
  if (h->kind == kQeldKindDoubleHinge) {
    double n[3] = {frames.d[0], frames.d[1], frames.d[2]};
    QelVector3NormalizeOr(n, QelVector3UnitX());
    static const int B[3] = {1, 2, 0};
    static const int C[3] = {2, 0, 1};
    theta = std::atan2(QelVector3Dot(n, row(F[i], C[k])), QelVector3Dot(n, row(F[i], B[k])));
  } else {
    const int j = i == 0 ? 1 : 0;
    const double* u = row(F[i], U[i][k]);
    const double* v = row(F[i], V[i][k]);
    const double* a = row(F[j], V[i][k]);
    theta = -std::atan2(QelVector3Dot(a, u), QelVector3Dot(a, v));
  }
  l->position = unwrap(theta, l->previousPosition);
  return l->position;
}

double QeldcConstraintGetLimitDistancePosition(QeldcConstraintHeader* h, QeldcLimit* l) {
  if (!measurable(h, l, __func__)) return 0.0;
  const WorldFrames frames = worldFrames(h);
  l->position = std::sqrt(QelVector3Dot(frames.d, frames.d));
  return l->position;
}

double QeldcConstraintLimitGetCurrentVelocity(QeldcConstraintHeader* h, QeldcLimit* l) {
  if (!measurable(h, l, __func__)) return 0.0;
  if (!h->solverBodies[0] && !h->solverBodies[1]) return 0.0;
  const WorldFrames frames = worldFrames(h);
  const auto& F = frames.F;
  double v0[3], w0[3], v1[3], w1[3];
  slotVelocity(h, F[0], 0, v0, w0);
  slotVelocity(h, F[1], 1, v1, w1);
  const double dv[3] = {v0[0] - v1[0], v0[1] - v1[1], v0[2] - v1[2]};
  const double dw[3] = {w0[0] - w1[0], w0[1] - w1[1], w0[2] - w1[2]};
  switch (l->type) {
    case QELD_LIMIT_ANGULAR:
      l->velocity = QelVector3Dot(dw, row(F[referenceSlot(l)], l->axisIndex));
      break;
    case QELD_LIMIT_LINEAR:
      l->velocity = QelVector3Dot(dv, row(F[referenceSlot(l)], l->axisIndex));
      break;
    case QELD_LIMIT_DISTANCE: {
      const double s2 = QelVector3Dot(frames.d, frames.d);
      l->velocity = s2 > 1e-14 ? QelVector3Dot(dv, frames.d) / std::sqrt(s2) : 0.0;
      break;
    }
    default:
      return 0.0;
  }
  return l->velocity;
}
