// An owner's list of collision rules and its registered copy in a universe.
#include <Zy/ZyCollisionRuleContainer>
#include <Zy/ZyUniverse>

#include "QelCheck.h"

namespace Zy {

// The priority the caller gave the rule is dropped in favour of the owner's. The change is made on
// a copy, so the caller's rule stays as it was.
ZyCollisionRule ZyCollisionRuleContainer::withOwnPriority(const ZyCollisionRule& rule) const {
  ZyCollisionRule copy(rule);
  copy.setPriority(getCollisionRulePriority());
  return copy;
}

void ZyCollisionRuleContainer::appendCollisionRule(const ZyCollisionRule& rule) {
  mRules.push_back(withOwnPriority(rule));
  mDirty = true;
}

bool ZyCollisionRuleContainer::insertCollisionRule(unsigned int index, const ZyCollisionRule& rule) {
  // An index at or past the end appends: with three rules, 3 and 9 both insert last.
  const auto at = index < mRules.size() ? mRules.begin() + index : mRules.end();
  mRules.insert(at, withOwnPriority(rule));
  mDirty = true;
  return true;
}

bool ZyCollisionRuleContainer::removeCollisionRule(unsigned int index) {
  if (index >= mRules.size()) return false;
  mRules.erase(mRules.begin() + index);
  mDirty = true;
  return true;
}

void ZyCollisionRuleContainer::removeCollisionRules() {
  if (mRules.empty()) return;
  mRules.clear();
  mDirty = true;
}

void ZyCollisionRuleContainer::preStepCollisionRuleContainer(ZyUniverse* universe) {
  QEL_REFUSE_IN("ZyCollisionRuleContainer", !universe, , "Universe is null.\n");
  if (!mDirty) return;
  // The old registrations are removed by the IDs the universe gave out, then the whole list is
  // added again, even if one rule changed. Edits therefore reach the universe at the next
  // pre-step.
  universe->removeCollisionRules(mRegisteredIDs);
  mRegisteredIDs.clear();
  mRegisteredIDs = universe->addCollisionRules(mRules);
  mDirty = false;
}

void ZyCollisionRuleContainer::onCollisionRuleContainerUniverseChanged(ZyUniverse* oldUniverse,
                                                                       ZyUniverse* newUniverse) {
  if (oldUniverse) {
    // Must come before mRegisteredIDs is overwritten below, or the old universe would keep rules
    // that nobody could name any more.
    oldUniverse->removeCollisionRules(mRegisteredIDs);
    mRegisteredIDs.clear();
  }
  if (!newUniverse) return;
  mRegisteredIDs = newUniverse->addCollisionRules(mRules);
  mDirty = false;
}

}  // namespace Zy
