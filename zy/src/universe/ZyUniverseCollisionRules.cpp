// The collision rules of a universe: changes are recorded between steps and applied to the space
// once per step, at the start of collision detection, for the geometries they concern.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionRule>
#include <Zy/ZyUniverse>

#include <algorithm>

#include "QelCheck.h"
#include "QelcModel.h"
#include "QelcSpace.h"

namespace Zy {

namespace {

using Target = ZyCollisionRule::Target;

bool takesPartInRules(const ZyCollisionGeometry* g) {
  return g->isCollisionEnabled() && g->getTemporaryDisabledStatus() == ZyCollisionGeometry::kTemporaryDisabledNone;
}

bool someRuleConcerns(const std::vector<ZyCollisionRule>& rules, const Target& target) {
  for (const ZyCollisionRule& rule : rules)
    if (rule.appliesTo(target)) return true;
  return false;
}

// Moves every active rule that matches into the pending changes, keeping the others' order.
template <typename Matches>
void takeOutRules(std::vector<ZyCollisionRule>& active, std::vector<ZyCollisionRule>& pending, Matches matches) {
  size_t kept = 0;
  for (size_t i = 0; i < active.size(); ++i) {
    if (matches(active[i]))
      pending.push_back(active[i]);
    else
      active[kept++] = active[i];
  }
  active.resize(kept);
}

}  // namespace

// A lower-bound insertion: among equivalent rules the newest comes first.
unsigned int ZyUniverse::addCollisionRule(const ZyCollisionRule& rule) {
  QEL_REFUSE_IN("ZyUniverse", rule.getKind() < 0, ZyCollisionRule::InvalidID, "the rule covers nothing.\n");
  ZyCollisionRule copy(rule);
  copy.setID(mNextCollisionRuleID++);
  mCollisionRules.insert(std::lower_bound(mCollisionRules.begin(), mCollisionRules.end(), copy), copy);
  mPendingCollisionRules.push_back(copy);
  return copy.getID();
}

std::vector<unsigned int> ZyUniverse::addCollisionRules(const std::vector<ZyCollisionRule>& rules) {
  std::vector<unsigned int> ids;
  ids.reserve(rules.size());
  for (const ZyCollisionRule& rule : rules) ids.push_back(addCollisionRule(rule));
  return ids;
}

void ZyUniverse::removeCollisionRule(const unsigned int& id) {
  const unsigned int removed = id;  // id may name a field of a rule that moves below
  takeOutRules(mCollisionRules, mPendingCollisionRules,
               [removed](const ZyCollisionRule& rule) { return rule.getID() == removed; });
}

void ZyUniverse::removeCollisionRules() {
  mPendingCollisionRules.insert(mPendingCollisionRules.end(), mCollisionRules.begin(), mCollisionRules.end());
  mCollisionRules.clear();
}

void ZyUniverse::removeCollisionRules(const std::vector<unsigned int>& ids) {
  std::vector<unsigned int> sorted(ids);
  std::sort(sorted.begin(), sorted.end());
  takeOutRules(mCollisionRules, mPendingCollisionRules, [&sorted](const ZyCollisionRule& rule) {
    return std::binary_search(sorted.begin(), sorted.end(), rule.getID());
  });
}

// Rules changed while suspended are not tracked one by one: the first step after it evaluates
// every geometry.
void ZyUniverse::setCollisionRulesSuspended(bool suspended) {
  if (suspended == mCollisionRulesSuspended) return;
  mCollisionRulesSuspended = suspended;
  if (suspended) mReevaluateAllCollisionRules = true;
}

void ZyUniverse::collisionGeometryDirty(ZyCollisionGeometry* geometry) {
  if (!geometry) return;
  if (someRuleConcerns(mCollisionRules, Target(geometry)))
    mCollisionGeometryDirty = true;
  else
    geometry->_clearDirtyFlag();
}

void ZyUniverse::stepCollisionRules() {
  if (mCollisionRulesSuspended) return;
  const bool firstStep = mFirstStep;
  if (!mReevaluateAllCollisionRules && !mPendingCollisionRules.empty()) {
    if (ZyCollisionRule::appliesToEverything(mPendingCollisionRules)) {
      mReevaluateAllCollisionRules = true;
    } else {
      // A removed rule re-evaluates what it concerned against the rules that remain.
      for (ZyCollisionGeometry* g : mCollisionGeometries) {
        if (!takesPartInRules(g) || !someRuleConcerns(mPendingCollisionRules, Target(g))) continue;
        g->_clearDirtyFlag();
        applyCollisionRules(g, mCollisionGeometries, mCollisionRules, mScratchCollisionRules, firstStep);
      }
    }
  }
  mPendingCollisionRules.clear();
  if (!mReevaluateAllCollisionRules && !mCollisionGeometryDirty) return;
  for (ZyCollisionGeometry* g : mCollisionGeometries) {
    if (!takesPartInRules(g) || !(mReevaluateAllCollisionRules || g->getDirtyFlag())) continue;
    applyCollisionRules(g, mCollisionGeometries, mCollisionRules, mScratchCollisionRules, firstStep);
  }
  mReevaluateAllCollisionRules = false;
  if (mCollisionGeometryDirty) {
    for (ZyCollisionGeometry* g : mCollisionGeometries) g->_clearDirtyFlag();
    mCollisionGeometryDirty = false;
  }
}

// The space is asked before it is changed, so a pair already in the wanted state costs no write.
void ZyUniverse::applyCollisionRules(ZyCollisionGeometry* g, const std::vector<ZyCollisionGeometry*>& geometries,
                                     const std::vector<ZyCollisionRule>& rules, std::vector<ZyCollisionRule>& scratch,
                                     bool keepUncoveredPairs) {
  QelcModel* model = g->getQelcModel();
  if (!model) return;
  const Target target(g);
  scratch.clear();
  for (const ZyCollisionRule& rule : rules)
    if (rule.appliesTo(target)) scratch.push_back(rule);
  // No rule for this geometry and uncovered pairs kept: nothing to change.
  if (scratch.empty() && keepUncoveredPairs) return;
  for (ZyCollisionGeometry* h : geometries) {
    QelcModel* other = h->getQelcModel();
    if (h == g || !takesPartInRules(h) || !other) continue;
    if (g->getPart() && g->getPart() == h->getPart()) continue;
    const Target partner(h);
    const auto decides = std::find_if(scratch.begin(), scratch.end(), [&](const ZyCollisionRule& rule) {
      return rule.appliesTo(target, partner);
    });
    const bool collide = decides == scratch.end() || decides->getCollide();
    const bool enabled = QelcSpacePairIsEnabled(model, other) != 0;
    if (!collide && enabled)
      QelcSpaceDisablePair(model, other);
    else if (collide && !enabled && !keepUncoveredPairs)
      QelcSpaceEnablePair(model, other);
  }
}

}  // namespace Zy
