// The rule's targets, its kind, its order and the coverage tests the universe walks each step.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionRule>

#include <set>

#include "QelCheck.h"

namespace Zy {

namespace {

enum Level { kGeometry = 0, kPart = 1, kNothing = 2 };

Level mostSpecificLevel(const ZyCollisionRule::Target& t) {
  if (t.getGeometry()) return kGeometry;
  if (t.getPart()) return kPart;
  return kNothing;
}

// Kinds by (first level, second level); the first target is never less specific than the second.
constexpr int kKinds[3][3] = {{0, 1, 4}, {-1, 5, 8}, {-1, -1, 14}};

// The order at one level: -1 when a goes first, 1 when it does not (b first, or the same
// object), 0 when neither is set and the next level decides.
template <typename T>
int compareLevel(const T* a, const T* b) {
  if (a && b) return a < b ? -1 : 1;
  if (a) return -1;
  if (b) return 1;
  return 0;
}

}  // namespace

ZyCollisionRule::Target::Target(ZyCollisionGeometry* geometry)
    : mGeometry(geometry), mPart(geometry ? geometry->getPart() : nullptr) {}

// Two targets with the same geometry are equivalent whatever their parts: once both name a
// geometry, the part is not looked at.
bool ZyCollisionRule::Target::operator<(const Target& other) const {
  if (const int c = compareLevel(mGeometry, other.mGeometry)) return c < 0;
  return compareLevel(mPart, other.mPart) < 0;
}

ZyCollisionRule::ZyCollisionRule(const Target& a, const Target& b, bool collide, int priority)
    : mCollide(collide), mPriority(priority) {
  setTargets(a, b);
}

// The typed forms name every target they take: a null one would widen the rule to everything on
// that side (a part against everything, or every pair), so it makes a rule that covers nothing,
// which the universe refuses.
ZyCollisionRule::ZyCollisionRule(ZyCollisionGeometry* g, bool collide, int priority)
    : ZyCollisionRule(Target(g, nullptr), Target(), collide, priority) {
  refuseNull(g, g);
}

ZyCollisionRule::ZyCollisionRule(ZyCollisionGeometry* a, ZyCollisionGeometry* b, bool collide, int priority)
    : ZyCollisionRule(Target(a, nullptr), Target(b, nullptr), collide, priority) {
  refuseNull(a, b);
}

ZyCollisionRule::ZyCollisionRule(ZyCollisionGeometry* g, ZyPart* p, bool collide, int priority)
    : ZyCollisionRule(Target(g, nullptr), Target(nullptr, p), collide, priority) {
  refuseNull(g, p);
}

ZyCollisionRule::ZyCollisionRule(ZyPart* p, ZyCollisionGeometry* g, bool collide, int priority)
    : ZyCollisionRule(Target(g, nullptr), Target(nullptr, p), collide, priority) {
  refuseNull(g, p);
}

ZyCollisionRule::ZyCollisionRule(ZyPart* p, bool collide, int priority)
    : ZyCollisionRule(Target(nullptr, p), Target(), collide, priority) {
  refuseNull(p, p);
}

ZyCollisionRule::ZyCollisionRule(ZyPart* a, ZyPart* b, bool collide, int priority)
    : ZyCollisionRule(Target(nullptr, a), Target(nullptr, b), collide, priority) {
  refuseNull(a, b);
}

void ZyCollisionRule::refuseNull(const void* a, const void* b) {
  if (a && b) return;
  mKind = -1;
  QelRefuseIn("ZyCollisionRule", "ZyCollisionRule", "a target is null: the rule covers nothing.\n");
}

void ZyCollisionRule::setTargets(const Target& a, const Target& b) {
  mFirst = a < b ? a : b;
  mSecond = a < b ? b : a;
  mKind = kKinds[mostSpecificLevel(mFirst)][mostSpecificLevel(mSecond)];
}

bool ZyCollisionRule::operator==(const ZyCollisionRule& other) const {
  return mCollide == other.mCollide && mPriority == other.mPriority && mFirst == other.mFirst &&
         mSecond == other.mSecond;
}

bool ZyCollisionRule::operator<(const ZyCollisionRule& other) const {
  if (mPriority != other.mPriority) return mPriority > other.mPriority;
  if (mFirst < other.mFirst) return true;
  if (other.mFirst < mFirst) return false;
  return mSecond < other.mSecond;
}

bool ZyCollisionRule::appliesTo(const Target& t1, const Target& t2) const {
  const Target& F = mFirst;
  const Target& S = mSecond;
  switch (mKind) {
    case 0:
      return (t1.getGeometry() == F.getGeometry() && t2.getGeometry() == S.getGeometry()) ||
             (t2.getGeometry() == F.getGeometry() && t1.getGeometry() == S.getGeometry());
    case 1:
      return (t1.getGeometry() == F.getGeometry() && t2.getPart() == S.getPart()) ||
             (t2.getGeometry() == F.getGeometry() && t1.getPart() == S.getPart());
    case 4:
      return t1.getGeometry() == F.getGeometry() || t2.getGeometry() == F.getGeometry();
    case 5:
      return (t1.getPart() == F.getPart() && t2.getPart() == S.getPart()) ||
             (t2.getPart() == F.getPart() && t1.getPart() == S.getPart());
    case 8:
      return t1.getPart() == F.getPart() || t2.getPart() == F.getPart();
    case 14:
      return true;
    default:
      return false;
  }
}

bool ZyCollisionRule::appliesTo(const Target& t) const {
  switch (mKind) {
    case 0:
      return t.getGeometry() == mFirst.getGeometry() || t.getGeometry() == mSecond.getGeometry();
    case 1:
      return t.getGeometry() == mFirst.getGeometry() || t.getPart() == mSecond.getPart();
    case 5:
      return t.getPart() == mFirst.getPart() || t.getPart() == mSecond.getPart();
    case 4:
    case 8:
    case 14:
      return true;
    default:
      return false;
  }
}

bool ZyCollisionRule::appliesToEverything() const { return mKind == 4 || mKind == 8 || mKind == 14; }

bool ZyCollisionRule::appliesToEverything(const std::vector<ZyCollisionRule>& rules) {
  for (const ZyCollisionRule& rule : rules)
    if (rule.appliesToEverything()) return true;
  return false;
}

std::vector<ZyCollisionRule> ZyCollisionRule::detectContradictions(const std::vector<ZyCollisionRule>& rules) {
  std::vector<ZyCollisionRule> repeats;
  std::set<ZyCollisionRule> seen;
  for (const ZyCollisionRule& rule : rules)
    if (!seen.insert(rule).second) repeats.push_back(rule);
  return repeats;
}

}  // namespace Zy
