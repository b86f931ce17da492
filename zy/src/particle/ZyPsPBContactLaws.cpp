// Contact laws and the distance constraint of position-based systems.
#include <Zy/ZyPart>
#include <Zy/ZyPsPBContactConstraint>
#include <Zy/ZyPsPBContactConstraintFn_Version1>
#include <Zy/ZyPsPBContactConstraintFn_Version2018c>
#include <Zy/ZyPsPBDistanceConstraint>
#include <Zy/ZyPsPBParticleSystem>
#include <Zy/ZyPsPBPartContactConstraint>
#include <Zy/ZyStructuredArrays>
#include <ZyFoundation/ZyLog.h>
#include <ZyMath/Vector3T.h>

#include <algorithm>
#include <cmath>

namespace Zy {

namespace {

using V3f = ZyMath::Vector3T<float>;
using V3d = ZyMath::Vector3T<double>;

constexpr double kPi = 3.141592653589793;
// Below this squared length a tangential displacement has no direction.
constexpr double kTangentEpsilon2 = 1e-14;

V3f load(const float* p) { return V3f(p[0], p[1], p[2]); }
V3d widen(const V3f& v) { return V3d(v[0], v[1], v[2]); }
void add(float* out, const V3d& v) {
  out[0] += static_cast<float>(v[0]), out[1] += static_cast<float>(v[1]), out[2] += static_cast<float>(v[2]);
}
void store(float* out, const V3d& v) { out[0] = static_cast<float>(v[0]), out[1] = static_cast<float>(v[1]), out[2] = static_cast<float>(v[2]); }

float massOf(const ZyPsPBParticleSystem* s, int i) { return FloatAccessor(s, s->massIndex)[i]; }
float radiusOf(const ZyPsPBParticleSystem* s, int i) { return FloatAccessor(s, s->radiusIndex)[i]; }
V3f lastPositionOf(const ZyPsPBParticleSystem* s, int i) { return load(VectorAccessor(s, s->lastPositionIndex)[i]); }

// The iterations left in the step, the current one included.
unsigned int iterationsLeft(const ZyPsPBParticleSystem* s, unsigned int iteration) {
  ZY_DEBUG_ASSERT(iteration < s->iterationCount, "ZyPsPBContactLaws: iteration past the iteration count.\n");
  return iteration < s->iterationCount ? s->iterationCount - iteration : 1u;
}

// One implicit step of a spring-damper on mass m, as shares of the error:
//   a = k dt^2 / m,  e = c dt / m,  D = 1 + a + e,  x = a / D,  y = e / D.
void factorSetUp(unsigned int N, const ZyPsPBContactProperties& p, double dt, double m, double& stiffness,
                 double& damping) {
  const double a = p.stiffness * dt * dt / m;
  const double e = p.damping * dt / m;
  const double D = 1.0 + a + e;
  perIterationFactors(N, stiffness, damping, a / D, e / D);
}

// F = A area(Rb, h): the adhesive pull across a bridge of radius Rb cut at depth h.
double bridgeForce(const ZyPsPBContactProperties& p, double Rb, double h) { return p.adhesion * waterBridgeArea(Rb, h); }

// The gap where adhesion F and stiffness k balance, -F / k within [-w, 0]; 0 for a rigid contact.
double restGapOf(const ZyPsPBContactProperties& p, double F, double w) {
  if (p.stiffness == ZyPsPBContactProperties::kStiffnessLimits.maximum) return 0.0;
  return std::clamp(-F / p.stiffness, -w, 0.0);
}

// Moves by at most the budget towards the rest gap, using the budget up:
//   delta = g - g0,  move = min(B, delta),  B -= move.  False (no move) unless g > g0 and B > 0.
bool adhesionStep(double delta, double& budget, double& move) {
  if (!(delta > 0.0) || !(budget > 0.0)) return false;
  move = std::min(budget, delta);
  budget = budget <= delta ? 0.0 : budget - delta;
  return true;
}

// Friction length: sliding (lambda mu) when the static limit lambda mu S + extra is below the
// tangential length |t|, else sticking (|t|); extra is the limit adhesion adds.
double frictionLength(double lambda, const ZyPsPBContactProperties& p, double tangentLength, double extra = 0.0) {
  return lambda * p.frictionCoefficient * p.staticFrictionScale + extra < tangentLength
             ? lambda * p.frictionCoefficient + extra
             : tangentLength;
}

// Two particles as the particle laws see them: n from particle2 to particle1 (zero when they
// coincide), gap g = |dp| - R.
struct ParticlePair {
  V3f dp;
  double dp2;  // |dp|^2 in double from the float components
  float r1, r2, R, g;
  V3f n;
  V3f rel;      // relative displacement in the step, (p1 - q1) - (p2 - q2)
  float vn;     // rel . n
  V3f tangent;  // rel - vn n
  double cosG;  // n . u
};

ParticlePair pairOf(const ZyPsPBParticleSystem* s, int i1, int i2, const float* p1, const float* p2) {
  ParticlePair q;
  q.dp = load(p1) - load(p2);
  q.dp2 = double(q.dp[0]) * q.dp[0] + double(q.dp[1]) * q.dp[1] + double(q.dp[2]) * q.dp[2];
  q.r1 = radiusOf(s, i1), q.r2 = radiusOf(s, i2);
  q.R = q.r1 + q.r2;
  return q;
}

// The rest of the pair's values, once it is known to be within reach.
void completePair(const ZyPsPBParticleSystem* s, int i1, int i2, const float* p1, const float* p2, ParticlePair& q) {
  const float dist = std::sqrt(static_cast<float>(q.dp2));
  q.g = dist - q.R;
  q.n = dist > 0.0f ? q.dp / dist : V3f(0.0f, 0.0f, 0.0f);
  q.rel = (load(p1) - lastPositionOf(s, i1)) - (load(p2) - lastPositionOf(s, i2));
  q.vn = q.n.dot(q.rel);
  q.tangent = q.rel - q.n * q.vn;
  const V3d u(s->refAccelerationDir[0], s->refAccelerationDir[1], s->refAccelerationDir[2]);
  q.cosG = widen(q.n).dot(u);
}

// The pair, when it is within the law's reach: touching, or inside the bridge zone of an
// adhesive contact (compared in double from the float values).
bool reachablePair(const ZyPsPBParticleSystem* s, const ZyPsPBContactProperties& p, int i1, int i2, const float* p1,
                   const float* p2, ParticlePair& q) {
  q = pairOf(s, i1, i2, p1, p2);
  const double reach = p.adhesion > 0.0 ? (1.0 + s->waterBridgeSizeScale) * double(q.R) : double(q.R);
  if (reach * reach <= q.dp2) return false;
  completePair(s, i1, i2, p1, p2, q);
  return true;
}

// Adhesion set-up of a particle pair: the bridge of the smaller particle, Rb = min(r1, r2)(1 + s),
// cut at h = s R - g; fills the first budget and the rest gap and returns the force F.
double pairAdhesionSetUp(const ZyPsPBContactProperties& p, const ParticlePair& q, double s, double dt, double m1,
                         ZyPsPBContactConstraint& c) {
  const double F = bridgeForce(p, std::min(q.r1, q.r2) * (1.0 + s), s * q.R - q.g);
  c.adhesionBudget1 = dt * dt * F / m1;
  c.adhesionRestGap = restGapOf(p, F, s * q.R);
  return F;
}

// lambda n - f (1 - cosG^2) t/|t| for one particle: the normal push and, where the tangential
// motion has a direction, the friction against it (lessened where n lines up with u).
V3d particleContactTerm(const ParticlePair& q, double lambda, const ZyPsPBContactProperties& p, double extra = 0.0) {
  V3d term = widen(q.n) * lambda;
  const double t2 = widen(q.tangent).length2();
  if (t2 > kTangentEpsilon2) {
    const double tl = std::sqrt(t2);
    const double f = frictionLength(lambda, p, tl, extra);
    term -= widen(q.tangent) * (f * (1.0 - q.cosG * q.cosG) / tl);
  }
  return term;
}

// lambda = max(0, -damping vn - stiffness g), in single precision.
double contactLambda(double stiffness, double damping, const ParticlePair& q) {
  return static_cast<float>(std::max(0.0, -damping * q.vn - stiffness * q.g));
}

// Particle against part, common to both versions: the gap, the relative displacement of the
// particle against the part's surface point, its normal and tangential parts.
struct PartContact {
  V3d n;
  double r1, d, m1, toForce;  // toForce = m1 / dt^2 turns a displacement into a force
  V3d rel;
  double vn;
  V3d tangent;
};

PartContact partContactOf(const ZyPsPBParticleSystem* s, const ZyPsPBPartContactConstraint& c, int i1,
                          const float* p1, double dt) {
  PartContact q;
  q.n = V3d(c.normal[0], c.normal[1], c.normal[2]);
  q.r1 = s->getParticleRadiusValue(i1);
  const V3d x(c.position[0], c.position[1], c.position[2]);
  q.d = (widen(load(p1)) - x).dot(q.n) - q.r1;
  q.m1 = massOf(s, i1);
  q.toForce = q.m1 / (dt * dt);
  return q;
}

// rel = (p1 - q1) - dt v, with v the part's velocity at p1 (a null part is at rest).
void partMotionOf(const ZyPsPBParticleSystem* s, const ZyPsPBPartContactConstraint& c, int i1, const float* p1,
                  double dt, PartContact& q) {
  const V3d p = widen(load(p1));
  const V3d v = c.part ? c.part->getLinearVelocityAtAbsolutePosition(p) : V3d(0.0, 0.0, 0.0);
  q.rel = widen(load(p1) - lastPositionOf(s, i1)) - v * dt;
  q.vn = q.rel.dot(q.n);
  q.tangent = q.rel - q.n * q.vn;
}

// The push lambda n on the particle and its friction, and their reactions on the part.
void applyPartContact(const PartContact& q, double lambda, const ZyPsPBContactProperties& p, double extra,
                      float* correction1, double* partForce) {
  V3d correction = q.n * lambda;
  V3d force = q.n * (-lambda * q.toForce);
  const double t2 = q.tangent.length2();
  if (t2 > kTangentEpsilon2) {
    const double tl = std::sqrt(t2);
    const V3d along = q.tangent / tl;
    const double f = frictionLength(lambda, p, tl, extra);
    correction -= along * f;
    force += along * (f * q.toForce);
  }
  add(correction1, correction);
  for (int k = 0; k < 3; ++k) partForce[k] += force[k];
}

}  // namespace

// ---- Shared numerics ----

double waterBridgeArea(double R, double h) {
  if (!(R > 0.0)) return 0.0;
  const double x = h / R;
  const double g = x > 1.0 ? 1.0 : x < 0.0 ? 0.0 : 1.0 - (x - 1.0) * (x - 1.0);
  return kPi * R * R * g;
}

void perIterationFactors(unsigned int N, double& stiffness, double& damping, double x, double y) {
  ZY_ASSERT(N > 0, "perIterationFactors: no iteration to spread over; one is used.\n");
  const double iterations = N > 0 ? double(N) : 1.0;
  const double r = 1.0 - x - y;
  const double root = std::pow(r, 1.0 / iterations);
  // (1 - r^(1/N)) / (1 - r) tends to 1/N as r -> 1, where the quotient loses every digit.
  const double f = 1.0 - r < 1e-12 ? 1.0 / iterations : (1.0 - root) / (1.0 - r);
  damping = f * y;
  stiffness = 1.0 - f * y - root;
}

// ---- Particle against part ----

unsigned char ZyPsPBPartContactConstraintFn_Version2018c::operator()(int particle1, int, ZyPsPBConstraint* record,
                                                                      unsigned int iteration, double dt,
                                                                      float* position1, float*, float* correction1,
                                                                      float*) const {
  auto& c = *static_cast<ZyPsPBPartContactConstraint*>(record);
  if (iteration == 0) {
    c.partForce[0] = c.partForce[1] = c.partForce[2] = 0.0;
    c.partRecession = 0.0;
  }
  const ZyPsPBContactProperties& p = c.properties;
  PartContact q = partContactOf(system, c, particle1, position1, dt);
  // A part that gives way is met where it will be after the step, its own motion v dt plus its
  // recession so far; meeting it where it was lags the push by a step and keeps the part bouncing.
  const bool yielding = c.partInverseMass > 0.0 && c.part;
  if (yielding) {
    const V3d v = c.part->getLinearVelocityAtAbsolutePosition(widen(load(position1)));
    q.d += c.partRecession - dt * v.dot(q.n);
  }
  const double s = system->waterBridgeSizeScale;
  unsigned char count = 0;
  if (p.adhesion > 0.0 && q.d < q.r1 * s) {
    if (c.adhesionBudget == ZyPsPBPartContactConstraint::kUncomputed) {
      const double F = bridgeForce(p, q.r1 * (1.0 + s), q.r1 * s - q.d);
      c.adhesionBudget = dt * dt * F / q.m1;
      c.adhesionRestGap = restGapOf(p, F, q.r1 * s);
    }
    double move = 0.0;
    if (adhesionStep(q.d - c.adhesionRestGap, c.adhesionBudget, move)) {
      store(correction1, q.n * -move);
      for (int k = 0; k < 3; ++k) c.partForce[k] += move * q.toForce * q.n[k];
      count = 1;
    }
  }
  if (q.d < 0.0) {
    // Against a yielding part the law acts on the pair's reduced mass mr = 1 / (1/m1 + wp).
    const double w1 = 1.0 / q.m1;
    const double reduced = yielding ? 1.0 / (w1 + c.partInverseMass) : q.m1;
    if (c.stiffnessFactor == ZyPsPBPartContactConstraint::kUncomputed)
      factorSetUp(iterationsLeft(system, iteration), p, dt, reduced, c.stiffnessFactor, c.dampingFactor);
    partMotionOf(system, c, particle1, position1, dt, q);
    double lambda = -c.dampingFactor * q.vn - c.stiffnessFactor * q.d;
    if (lambda > 0.0) {
      // The closing lambda splits by inverse mass: wp mr lambda for the part, the rest for the
      // particle, whose push m1 / dt^2 per unit is then the part's load mr lambda / dt^2.
      if (yielding) {
        c.partRecession += lambda * c.partInverseMass * reduced;
        lambda *= w1 * reduced;
      }
      applyPartContact(q, lambda, p, 0.0, correction1, c.partForce);
      ++count;
    }
  }
  return count;
}

// ---- Particle against particle ----

namespace {

// The particle laws of the current version; kBoth also corrects particle2 (own factors and
// budget, mirrored terms), and in the bridge zone counts even once both budgets are spent.
template <bool kBoth>
unsigned char particleContact2018c(const ZyPsPBParticleSystem* system, int particle1, int particle2,
                                   ZyPsPBConstraint* record, unsigned int iteration, double dt, float* position1,
                                   float* position2, float* correction1, float* correction2) {
  auto& c = *static_cast<ZyPsPBContactConstraint*>(record);
  const ZyPsPBContactProperties& p = c.properties;
  const float s = system->waterBridgeSizeScale;
  ParticlePair q;
  if (!reachablePair(system, p, particle1, particle2, position1, position2, q)) return 0;
  const double m1 = massOf(system, particle1);
  const double m2 = kBoth ? massOf(system, particle2) : 0.0;
  unsigned char count = 0;
  if (p.adhesion > 0.0 && q.g < s * q.R) {
    if (c.adhesionBudget1 == ZyPsPBContactConstraint::kUncomputed) {
      const double F = pairAdhesionSetUp(p, q, s, dt, m1, c);
      if (kBoth) c.adhesionBudget2 = dt * dt * F / m2;
    }
    double move = 0.0;
    if (adhesionStep(static_cast<float>(q.g - c.adhesionRestGap), c.adhesionBudget1, move)) {
      store(correction1, widen(q.n) * -move);
      count = 1;
    }
    if (kBoth && q.g > c.adhesionRestGap) {
      if (adhesionStep(q.g - c.adhesionRestGap, c.adhesionBudget2, move)) store(correction2, widen(q.n) * move);
      count = 1;
    }
  }
  if (q.g < 0.0f) {
    if (c.stiffnessFactor1 == ZyPsPBContactConstraint::kUncomputed) {
      const unsigned int N = iterationsLeft(system, iteration);
      factorSetUp(N, p, dt, m1, c.stiffnessFactor1, c.dampingFactor1);
      if (kBoth) factorSetUp(N, p, dt, m2, c.stiffnessFactor2, c.dampingFactor2);
    }
    const double bias = q.cosG * system->refDirectionBias;
    add(correction1, particleContactTerm(q, contactLambda(c.stiffnessFactor1, c.dampingFactor1, q), p) * (1.0 - bias));
    // The second particle's term is the first's mirror: push along -n, friction along +t.
    if (kBoth)
      add(correction2,
          particleContactTerm(q, contactLambda(c.stiffnessFactor2, c.dampingFactor2, q), p) * -(1.0 + bias));
    ++count;
  }
  return count;
}

// The earlier particle laws: only while overlapping, factors over the whole step, and adhesion
// raising the friction limit by adh = dt^2 A area(min(r1, r2), -g) / m.
template <bool kBoth>
unsigned char particleContactVersion1(const ZyPsPBParticleSystem* system, int particle1, int particle2,
                                      ZyPsPBConstraint* record, double dt, float* position1, float* position2,
                                      float* correction1, float* correction2) {
  auto& c = *static_cast<ZyPsPBContactConstraint*>(record);
  const ZyPsPBContactProperties& p = c.properties;
  ParticlePair q = pairOf(system, particle1, particle2, position1, position2);
  if (!(q.dp2 < double(q.R) * q.R)) return 0;
  completePair(system, particle1, particle2, position1, position2, q);
  const double m1 = massOf(system, particle1);
  const double m2 = kBoth ? massOf(system, particle2) : 0.0;
  if (c.stiffnessFactor1 == ZyPsPBContactConstraint::kUncomputed) {
    factorSetUp(system->iterationCount, p, dt, m1, c.stiffnessFactor1, c.dampingFactor1);
    if (kBoth) factorSetUp(system->iterationCount, p, dt, m2, c.stiffnessFactor2, c.dampingFactor2);
  }
  const double F = bridgeForce(p, std::min(q.r1, q.r2), -q.g);
  const double bias = q.cosG * system->refDirectionBias;
  const double lambda1 = contactLambda(c.stiffnessFactor1, c.dampingFactor1, q);
  add(correction1, particleContactTerm(q, lambda1, p, dt * dt * F / m1) * (1.0 - bias));
  if (kBoth) {
    const double lambda2 = contactLambda(c.stiffnessFactor2, c.dampingFactor2, q);
    add(correction2, particleContactTerm(q, lambda2, p, dt * dt * F / m2) * -(1.0 + bias));
  }
  return 1;
}

}  // namespace

unsigned char ZyPsPBUnidirectionalContactConstraintFn_Version2018c::operator()(
    int particle1, int particle2, ZyPsPBConstraint* record, unsigned int iteration, double dt, float* position1,
    float* position2, float* correction1, float* correction2) const {
  return particleContact2018c<false>(system, particle1, particle2, record, iteration, dt, position1, position2,
                                     correction1, correction2);
}

unsigned char ZyPsPBBidirectionalContactConstraintFn_Version2018c::operator()(
    int particle1, int particle2, ZyPsPBConstraint* record, unsigned int iteration, double dt, float* position1,
    float* position2, float* correction1, float* correction2) const {
  return particleContact2018c<true>(system, particle1, particle2, record, iteration, dt, position1, position2,
                                    correction1, correction2);
}

// ---- Distance ----

unsigned char ZyPsPBDistanceConstraint::constraintFn(int, int, ZyPsPBConstraint* record, unsigned int, double,
                                                     float* position1, float* position2, float* correction1,
                                                     float*) {
  const auto& c = *static_cast<ZyPsPBDistanceConstraint*>(record);
  const V3f e = load(position2) - load(position1);
  const float l = e.length();
  // Coincident particles have no direction to be pulled along.
  if (l > 0.0f) {
    const V3f correction = e * ((l - c.restLength) / l);
    correction1[0] += correction[0], correction1[1] += correction[1], correction1[2] += correction[2];
  }
  return 1;
}

// ---- The earlier laws ----

namespace Deprecated {

unsigned char ZyPsPBPartContactConstraintFn_Version1::operator()(int particle1, int, ZyPsPBConstraint* record,
                                                                  unsigned int, double dt, float* position1, float*,
                                                                  float* correction1, float*) const {
  auto& c = *static_cast<ZyPsPBPartContactConstraint*>(record);
  const ZyPsPBContactProperties& p = c.properties;
  PartContact q = partContactOf(system, c, particle1, position1, dt);
  if (!(q.d < 0.0)) return 0;
  if (c.stiffnessFactor == ZyPsPBPartContactConstraint::kUncomputed)
    factorSetUp(system->iterationCount, p, dt, q.m1, c.stiffnessFactor, c.dampingFactor);
  partMotionOf(system, c, particle1, position1, dt, q);
  const double lambda = std::max(0.0, -c.dampingFactor * q.vn - c.stiffnessFactor * q.d);
  // Adhesion raises the friction limit: adh = dt^2 A area(r1, -d) / m1.
  const double adhesion = dt * dt * bridgeForce(p, q.r1, -q.d) / q.m1;
  applyPartContact(q, lambda, p, adhesion, correction1, c.partForce);
  return 1;
}

unsigned char ZyPsPBUnidirectionalContactConstraintFn_Version1::operator()(int particle1, int particle2,
                                                                           ZyPsPBConstraint* record, unsigned int,
                                                                           double dt, float* position1,
                                                                           float* position2, float* correction1,
                                                                           float* correction2) const {
  return particleContactVersion1<false>(system, particle1, particle2, record, dt, position1, position2, correction1,
                                        correction2);
}

unsigned char ZyPsPBBidirectionalContactConstraintFn_Version1::operator()(int particle1, int particle2,
                                                                          ZyPsPBConstraint* record, unsigned int,
                                                                          double dt, float* position1,
                                                                          float* position2, float* correction1,
                                                                          float* correction2) const {
  return particleContactVersion1<true>(system, particle1, particle2, record, dt, position1, position2, correction1,
                                       correction2);
}

}  // namespace Deprecated

}  // namespace Zy
