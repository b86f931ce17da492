/*
 * Applies a pair of equal and opposite forces to two parts at the midpoint of their positions. The
 * mode picks a unit direction, which is scaled by factor and the length of the tension. The random
 * mode draws from mRandom, seeded with 0 until setSeed is called.
 */
#include <Zy/Snapback>
#include <Zy/ZyPart>
#include <ZyFoundation/ZyLog.h>

namespace Zy {

namespace {
using Vector3 = ZyMath::Vector3T<double>;
constexpr double kShortest = 1e-7;

// v without its component along the unit vector a.
Vector3 across(const Vector3& v, const Vector3& a) { return v - a * v.dot(a); }
}  // namespace

Snapback::Snapback() { mRandom.seed(0); }

Snapback::~Snapback() = default;

void Snapback::setSeed(unsigned int seed) { mRandom.seed(seed); }

Vector3 Snapback::applySnapback(DirectionMode mode, double factor, const Vector3& tension, const Vector3& point,
                                ZyPart* part0, ZyPart* part1) const {
  if (!part0 || !part1) return Vector3(0.0, 0.0, 0.0);
  Vector3 a = tension;
  if (!a.normalize(kShortest)) {
    LogTrace("Snapback::setTensionLineAxis:Invalid axis. Using world space z axis instead.\n");
    a = Vector3(0.0, 0.0, 1.0);
  }
  const Vector3 m = (Vector3(part0->getPosition()) + Vector3(part1->getPosition())) * 0.5;
  Vector3 d;
  if (mode == kTowardsPoint) {
    d = point - m;
  } else if (mode == kTowardsPointPerpendicular) {
    d = across(point - m, a);
  } else {
    // Separate statements fix the order of the draws; as call arguments their order would be
    // unspecified.
    const double x = mRandom.generateSym(1.0);
    const double y = mRandom.generateSym(1.0);
    const double z = mRandom.generateSym(1.0);
    d = across(Vector3(x, y, z), a);
  }
  if (!d.normalize(kShortest)) d = Vector3(0.0, 1.0, 0.0);
  // A factor of 0.5 and a tension of length 200 give a force of length 100.
  const Vector3 F = d * (factor * tension.length());
  part0->addForceAtAbsolutePosition(F, m);
  part1->addForceAtAbsolutePosition(-F, m);
  return F;
}

}  // namespace Zy
