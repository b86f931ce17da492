// The bounds on scalar properties (float or int): against a constant, optionally spread per
// particle and step, or against a second property of the same particle. Every comparison
// includes equality and a NaN compares false, so a NaN value is never reported.
#include <Zy/ZyPsLowerBound>
#include <Zy/ZyPsLowerPropBound>
#include <Zy/ZyPsUpperBound>
#include <Zy/ZyPsUpperPropBound>

#include <functional>

#include "ZyPsBoundScan.h"

namespace Zy {

namespace {

// Reports x_i reaches(x_i, limit), the limit being value, or a draw around it with a deviation.
template <class T, class Reaches>
void testAgainstValue(ZyParticleSystem* ps, ZyPsBound* bound, T value, T deviation, Reaches reaches) {
  if (!ZyPsBoundHasParticles(ps, bound, static_cast<int>(sizeof(T)))) return;
  const ZyStructuredArrays::SingleDataAccessor<T> x(ps, bound->getPropertyIndex());
  if (deviation == T(0)) {
    ZyPsScanBound(ps, bound, [&](int i) { return reaches(x[i], value); });
  } else {
    ZyPsScanBound(ps, bound, [&](int i) { return reaches(x[i], ZyPsDrawBoundLimit(value, deviation)); });
  }
}

// Reports x_i reaches(x_i, y_i), y the limit property.
template <class T, class Reaches>
void testAgainstProperty(ZyParticleSystem* ps, ZyPsBound* bound, int limitProperty, Reaches reaches) {
  const int size = static_cast<int>(sizeof(T));
  if (!ZyPsBoundHasParticles(ps, bound, size) || !ZyPsBoundReads(ps, bound, limitProperty, size)) return;
  const ZyStructuredArrays::SingleDataAccessor<T> x(ps, bound->getPropertyIndex());
  const ZyStructuredArrays::SingleDataAccessor<T> y(ps, limitProperty);
  ZyPsScanBound(ps, bound, [&](int i) { return reaches(x[i], y[i]); });
}

}  // namespace

// x_i <= limit
template <class T>
void ZyPsLowerBound<T>::testBound(ZyParticleSystem* ps) {
  testAgainstValue(ps, this, mValue, mDeviation, std::less_equal<T>());
}

// x_i >= limit
template <class T>
void ZyPsUpperBound<T>::testBound(ZyParticleSystem* ps) {
  testAgainstValue(ps, this, mValue, mDeviation, std::greater_equal<T>());
}

// x_i <= y_i
template <class T>
void ZyPsLowerPropBound<T>::testBound(ZyParticleSystem* ps) {
  testAgainstProperty<T>(ps, this, mLimitPropertyIndex, std::less_equal<T>());
}

// x_i >= y_i
template <class T>
void ZyPsUpperPropBound<T>::testBound(ZyParticleSystem* ps) {
  testAgainstProperty<T>(ps, this, mLimitPropertyIndex, std::greater_equal<T>());
}

template class ZyPsLowerBound<float>;
template class ZyPsLowerBound<int>;
template class ZyPsUpperBound<float>;
template class ZyPsUpperBound<int>;
template class ZyPsLowerPropBound<float>;
template class ZyPsLowerPropBound<int>;
template class ZyPsUpperPropBound<float>;
template class ZyPsUpperPropBound<int>;

}  // namespace Zy
