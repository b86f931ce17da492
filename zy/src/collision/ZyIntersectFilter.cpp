// The intersect filter and the collision layer's link to it: the composite's children and the
// bridge's pair filter ask it through QelcIntersectFilterAccepts.
#include <Zy/ZyIntersectFilter>

#include "QelcComposite.h"

namespace Zy {

ZyIntersectFilter::~ZyIntersectFilter() = default;

bool ZyIntersectFilter::acceptParticles(ZyParticleSystem*, ZyCollisionGeometry*) { return true; }

}  // namespace Zy

bool QelcIntersectFilterAccepts(Zy::ZyIntersectFilter* filter, Zy::ZyCollisionGeometry* first,
                                Zy::ZyCollisionGeometry* second) {
  return !filter || filter->accept(first, second);
}
