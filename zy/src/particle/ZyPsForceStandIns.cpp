// Weak bodies of the two vector-view operations the body forces use, so that the forces link
// and run before the property views are in the library. Each real definition replaces its
// stand-in at link time; this file goes once they are.
#include <Zy/ZyStructuredArrays>

namespace Zy {

// stand-in: the property views (particle systems)
[[gnu::weak]] void VectorAccessor::add(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) (*this)[i][k] += v[k];
}

// stand-in: the property views (particle systems)
[[gnu::weak]] void VectorAccessor::scaleAdd(const FloatAccessor* f, const float* v, int n) {
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) (*this)[i][k] += (*f)[i] * v[k];
}

}  // namespace Zy
