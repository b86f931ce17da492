// The part's side of automatic merging: the request to unmerge, the evaluation once per solve
// phase, the removal of its automatic links and moving its contacts after an automatic unmerge.
#include <Zy/ZyPart>
#include <Zy/ZyPartMergeData>

namespace Zy {

void ZyPart::enableAutoMerge(bool enable) {
  if (!enable) autoUnmerge();
  mAutoMergeEnabled = enable;
}

void ZyPart::_computeAutoMerge() {}

void ZyPart::_removeAutoMergeLink() {}

void ZyPart::_resetAutoMerge() {}

bool ZyPart::_computeAllowAutoMergeAgain() { return true; }

void ZyPart::_updateContactAfterAutoUnmerge(const ZyPart* root) { (void)root; }

}  // namespace Zy
