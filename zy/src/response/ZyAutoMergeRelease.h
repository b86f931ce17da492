#pragma once
// The contact response's share of automatic merging: whether a part must leave its merge, read
// from the events of its pairs and from how it moves against its partner at their contacts.
#include <Zy/ZyUniverse>
#include <ZyMath/Vector3T.h>

struct QelcIntersectResult;

namespace Zy {

class ZyPart;

// Each component agrees within tol: absolutely when either side is at most tol in size, else
// relatively to both sides. A NaN component never agrees.
bool Near(const ZyMath::Vector3T<double>& a, const ZyMath::Vector3T<double>& b, double tol);

// Asks p1 or p2 (either may be null) for an automatic unmerge when the event of type for their
// pair, with the contacts of result at event 0, says it no longer moves with the other.
void ReleaseAutoMerged(ZyPart* p1, ZyPart* p2, ZyUniverse::eIntersectEventType type, const QelcIntersectResult* result);

}  // namespace Zy
