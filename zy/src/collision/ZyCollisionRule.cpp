// The rule's targets, its kind, its order and the coverage tests the universe walks each step.
#include <Zy/ZyAssembly>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionRule>
#include <Zy/ZyPart>

#include <functional>
#include <set>

#include "QelCheck.h"

namespace Zy {

namespace {

constexpr int kLevels = 4;  // geometry, part, assembly, container
constexpr int kNothing = kLevels;

int mostSpecificLevel(const ZyCollisionRule::Target& t) {
  for (int level = 0; level < kLevels; ++level)
    if (t.at(level)) return level;
  return kNothing;
}

// Kinds by (first level, second level); the first target is never less specific than the second.
constexpr int kKinds[kLevels + 1][kLevels + 1] = {
    {0, 1, 2, 3, 4}, {-1, 5, 6, 7, 8}, {-1, -1, 9, 10, 11}, {-1, -1, -1, 12, 13}, {-1, -1, -1, -1, 14}};

// The two levels a kind names (second kNothing for a one-sided kind); false for kind 14 and an
// invalid kind.
bool levelsOf(int kind, int* first, int* second) {
  for (int f = 0; f < kLevels; ++f)
    for (int s = f; s <= kLevels; ++s)
      if (kKinds[f][s] == kind) {
        *first = f;
        *second = s;
        return true;
      }
  return false;
}

// The order at one level: -1 when a goes first, 1 when it does not (b first, or the same
// object), 0 when neither is set and the next level decides.
int compareLevel(const void* a, const void* b) {
  if (a && b) return std::less<const void*>()(a, b) ? -1 : 1;
  if (a) return -1;
  if (b) return 1;
  return 0;
}

}  // namespace

ZyCollisionRule::Target::Target(ZyCollisionGeometry* geometry)
    : mGeometry(geometry),
      mPart(geometry ? geometry->getPart() : nullptr),
      mAssembly(mPart ? mPart->getAssembly() : nullptr),
      mContainer(mAssembly ? mAssembly->getContainer() : nullptr) {}

const void* ZyCollisionRule::Target::at(int level) const {
  switch (level) {
    case 0:
      return mGeometry;
    case 1:
      return mPart;
    case 2:
      return mAssembly;
    default:
      return mContainer;
  }
}

// Two targets with the same geometry are equivalent whatever their parts: once both name an
// object at a level, the later levels are not looked at.
bool ZyCollisionRule::Target::operator<(const Target& other) const {
  for (int level = 0; level < kLevels; ++level)
    if (const int c = compareLevel(at(level), other.at(level))) return c < 0;
  return false;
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

ZyCollisionRule::ZyCollisionRule(ZyCollisionGeometry* g, ZyAssembly* a, bool collide, int priority)
    : ZyCollisionRule(Target(g, nullptr), Target(nullptr, nullptr, a), collide, priority) {
  refuseNull(g, a);
}

ZyCollisionRule::ZyCollisionRule(ZyAssembly* a, ZyCollisionGeometry* g, bool collide, int priority)
    : ZyCollisionRule(g, a, collide, priority) {}

ZyCollisionRule::ZyCollisionRule(ZyCollisionGeometry* g, ZyAssemblyContainer* c, bool collide, int priority)
    : ZyCollisionRule(Target(g, nullptr), Target(nullptr, nullptr, nullptr, c), collide, priority) {
  refuseNull(g, c);
}

ZyCollisionRule::ZyCollisionRule(ZyAssemblyContainer* c, ZyCollisionGeometry* g, bool collide, int priority)
    : ZyCollisionRule(g, c, collide, priority) {}

ZyCollisionRule::ZyCollisionRule(ZyPart* p, ZyAssembly* a, bool collide, int priority)
    : ZyCollisionRule(Target(nullptr, p), Target(nullptr, nullptr, a), collide, priority) {
  refuseNull(p, a);
}

ZyCollisionRule::ZyCollisionRule(ZyAssembly* a, ZyPart* p, bool collide, int priority)
    : ZyCollisionRule(p, a, collide, priority) {}

ZyCollisionRule::ZyCollisionRule(ZyPart* p, ZyAssemblyContainer* c, bool collide, int priority)
    : ZyCollisionRule(Target(nullptr, p), Target(nullptr, nullptr, nullptr, c), collide, priority) {
  refuseNull(p, c);
}

ZyCollisionRule::ZyCollisionRule(ZyAssemblyContainer* c, ZyPart* p, bool collide, int priority)
    : ZyCollisionRule(p, c, collide, priority) {}

ZyCollisionRule::ZyCollisionRule(ZyAssembly* a, bool collide, int priority)
    : ZyCollisionRule(Target(nullptr, nullptr, a), Target(), collide, priority) {
  refuseNull(a, a);
}

ZyCollisionRule::ZyCollisionRule(ZyAssembly* a, ZyAssembly* b, bool collide, int priority)
    : ZyCollisionRule(Target(nullptr, nullptr, a), Target(nullptr, nullptr, b), collide, priority) {
  refuseNull(a, b);
}

ZyCollisionRule::ZyCollisionRule(ZyAssembly* a, ZyAssemblyContainer* c, bool collide, int priority)
    : ZyCollisionRule(Target(nullptr, nullptr, a), Target(nullptr, nullptr, nullptr, c), collide, priority) {
  refuseNull(a, c);
}

ZyCollisionRule::ZyCollisionRule(ZyAssemblyContainer* c, ZyAssembly* a, bool collide, int priority)
    : ZyCollisionRule(a, c, collide, priority) {}

ZyCollisionRule::ZyCollisionRule(ZyAssemblyContainer* c, bool collide, int priority)
    : ZyCollisionRule(Target(nullptr, nullptr, nullptr, c), Target(), collide, priority) {
  refuseNull(c, c);
}

ZyCollisionRule::ZyCollisionRule(ZyAssemblyContainer* a, ZyAssemblyContainer* b, bool collide, int priority)
    : ZyCollisionRule(Target(nullptr, nullptr, nullptr, a), Target(nullptr, nullptr, nullptr, b), collide,
                      priority) {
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

// Level A in the first target, B in the second (B nothing for a one-sided kind): the pair is
// covered when one side matches F at A and the other S at B.
bool ZyCollisionRule::appliesTo(const Target& t1, const Target& t2) const {
  if (mKind == 14) return true;
  int A = 0, B = 0;
  if (!levelsOf(mKind, &A, &B)) return false;
  const void* f = mFirst.at(A);
  if (B == kNothing) return t1.at(A) == f || t2.at(A) == f;
  const void* s = mSecond.at(B);
  return (t1.at(A) == f && t2.at(B) == s) || (t2.at(A) == f && t1.at(B) == s);
}

bool ZyCollisionRule::appliesTo(const Target& t) const {
  if (appliesToEverything()) return true;
  int A = 0, B = 0;
  if (!levelsOf(mKind, &A, &B)) return false;
  return t.at(A) == mFirst.at(A) || t.at(B) == mSecond.at(B);
}

bool ZyCollisionRule::appliesToEverything() const {
  return mKind == 4 || mKind == 8 || mKind == 11 || mKind == 13 || mKind == 14;
}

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
