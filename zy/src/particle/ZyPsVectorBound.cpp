#include <Zy/ZyPsVectorBound>
#include <Zy/ZyStructuredArrays>

#include "ZyPsBoundScan.h"

namespace Zy {

void ZyPsVectorBound::testBound(ZyParticleSystem* ps) {
  if (!ZyPsBoundHasParticles(ps, this, 12)) return;
  const VectorAccessor v(ps, mPropertyIndex);
  ZyPsScanBound(ps, this, [&](int i) { return testVector(v[i]); });
}

}  // namespace Zy
