/*
 * Fills a range of elements in one particle property with zeros, Gaussian draws, another
 * property's values or running IDs. Each initializer first has elementsToWrite check its arguments
 * and clip the range, and it writes nothing when the result is zero or negative. The ID
 * initializer also carries state between calls, so the order of its calls decides which particle
 * gets which ID.
 */
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsFloatGaussianPropertyInitializer>
#include <Zy/ZyPsParticleIDPropertyInitializer>
#include <Zy/ZyPsPropertyInitializerCopyOtherProp>
#include <Zy/ZyPsPropertyInitializerToZero>
#include <Zy/ZyRandomNumberGenerator>

#include "QelCheck.h"

#include <algorithm>

namespace Zy {

namespace {

// Number of elements first .. first + count - 1 that property really has: a fixed property has
// element 0 only, so nothing past it is written; -1 when ps or property is not valid.
int elementsToWrite(const char* scope, const char* function, ZyParticleSystem* ps, int property, int first,
                    int count) {
  // The comma operator makes the reported refusal yield -1, which callers treat like an empty
  // range.
  if (!ps) return QelRefuseIn(scope, function, "ps is null.\n"), -1;
  if (property < 0 || property >= ps->singleDataCount)
    return QelRefuseIn(scope, function, "property %d is outside 0..%d.\n", property, ps->singleDataCount - 1), -1;
  if (first < 0) return QelRefuseIn(scope, function, "first %d is negative.\n", first), -1;
  const ZyStructuredArrays::SingleData& d = ps->singleData[property];
  // A property without storage is a quiet no-op, not a refusal.
  if (!d.data) return 0;
  // With d.count 1 and count 10, first 0 gives 1, while first 3 gives min(10, -2) and so 0.
  return std::max(0, std::min(count, d.count - first));
}

}  // namespace

void ZyPsPropertyInitializerToZero::initProperty(ZyParticleSystem* ps, int property, int first, int count) {
  const int n = elementsToWrite("ZyPsPropertyInitializerToZero", __func__, ps, property, first, count);
  if (n > 0) ps->singleData[property].setTo0(first, n);
}

// x_i ~ N(mean, dev²), one draw per element in index order; exactly mean without a draw at dev 0.
void ZyPsFloatGaussianPropertyInitializer::initProperty(ZyParticleSystem* ps, int property, int first, int count) {
  const int n = elementsToWrite("ZyPsFloatGaussianPropertyInitializer", __func__, ps, property, first, count);
  if (n <= 0) return;
  const FloatAccessor values(ps, property);
  if (dev == 0.0f) {
    for (int i = first; i < first + n; ++i) values[i] = mean;
    return;
  }
  for (int i = first; i < first + n; ++i) values[i] = static_cast<float>(ZyRandomFnGaussian(mean, dev));
}

void ZyPsPropertyInitializerCopyOtherProp::initProperty(ZyParticleSystem* ps, int property, int first, int count) {
  const int n = elementsToWrite("ZyPsPropertyInitializerCopyOtherProp", __func__, ps, property, first, count);
  if (n <= 0) return;
  // This must precede the indexing of singleData below; an empty target range has already
  // returned, so a bad otherProperty goes unreported there.
  QEL_REFUSE_IN("ZyPsPropertyInitializerCopyOtherProp", otherProperty < 0 || otherProperty >= ps->singleDataCount, ,
                "the copied property %d is outside 0..%d.\n", otherProperty, ps->singleDataCount - 1);
  const ZyStructuredArrays::SingleData& source = ps->singleData[otherProperty];
  // Only the element sizes in bytes are compared, not the element types.
  QEL_REFUSE_IN("ZyPsPropertyInitializerCopyOtherProp", source.size != ps->singleData[property].size, ,
                "the copied property %d has elements of %d bytes, not %d.\n", otherProperty, source.size,
                ps->singleData[property].size);
  ps->singleData[property].copy(&source, first, std::min(n, source.count - first));
}

void ZyPsParticleIDPropertyInitializer::initProperty(ZyParticleSystem* ps, int property, int first, int count) {
  (void)property;
  // A system without an ID property is skipped silently, and nextID does not advance.
  if (!ps || ps->idIndex < 0) return;
  const int n = elementsToWrite("ZyPsParticleIDPropertyInitializer", __func__, ps, ps->idIndex, first, count);
  if (n <= 0) return;
  const ZyStructuredArrays::SingleDataAccessor<int> ids(ps, ps->idIndex);
  // If nextID is 5 and n is 3, the elements get 5, 6, 7 and the next call starts at 8.
  for (int i = first; i < first + n; ++i) ids[i] = nextID++;
}

}  // namespace Zy
