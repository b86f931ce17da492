/*
 * Tests a vector property of the particles against a bound by scanning the particle indices and
 * passing each vector to testVector. The two component bounds gate that shared scan: with a
 * component outside 0..2 they log the fault and test no particle.
 */
#include <Zy/ZyPsVectorBound>
#include <Zy/ZyPsVectorComponentLowerBound>
#include <Zy/ZyPsVectorComponentUpperBound>
#include <Zy/ZyStructuredArrays>

#include "ZyPsBoundScan.h"

namespace Zy {

void ZyPsVectorBound::testBound(ZyParticleSystem* ps) {
  // A system turned down here never has a view built on it.
  if (!ZyPsBoundHasParticles(ps, this, 12)) return;
  const VectorAccessor v(ps, mPropertyIndex);
  ZyPsScanBound(ps, this, [&](int i) { return testVector(v[i]); });
}

namespace {

// Element k of a vector exists for k = 0, 1, 2 only.
bool testsAComponent(const ZyPsBound* bound, int component) {
  if (component >= 0 && component <= 2) return true;
  LogDebug("%s::testBound: component %d is not 0, 1 or 2.\n", bound->getClassName(), component);
  return false;
}

}  // namespace

void ZyPsVectorComponentLowerBound::testBound(ZyParticleSystem* ps) {
  if (testsAComponent(this, mComponent)) ZyPsVectorBound::testBound(ps);
}

void ZyPsVectorComponentUpperBound::testBound(ZyParticleSystem* ps) {
  if (testsAComponent(this, mComponent)) ZyPsVectorBound::testBound(ps);
}

}  // namespace Zy
