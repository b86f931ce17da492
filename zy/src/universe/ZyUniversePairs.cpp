// Which pairs of collision geometries the broad phase may report, and what it says of a pair:
// thin over the space's pair switches. The geometry pair is the primitive every form reduces to.
#include <Zy/ZyAssembly>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionGeometryPair>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>

#include "QelcModel.h"
#include "QelcSpace.h"

namespace Zy {

namespace {

// The model of a geometry that takes part in collision, null otherwise.
QelcModel* activeModel(const ZyCollisionGeometry* g) {
  // A null geometry and one with collision switched off both come back as null, so callers need a
  // single test for either case.
  return g && g->isCollisionEnabled() ? g->getQelcModel() : nullptr;
}

// The two models when they share a space, else false.
bool modelsInOneSpace(const ZyCollisionGeometry* a, const ZyCollisionGeometry* b, QelcModel** ma,
                      QelcModel** mb) {
  *ma = activeModel(a);
  *mb = activeModel(b);
  if (!*ma || !*mb) return false;
  QelcSpace* space = QelcModelGetSpace(*ma);
  // Two models outside any space would both give null and compare equal; testing the first space
  // for null keeps such a pair from passing as sharing one.
  return space && space == QelcModelGetSpace(*mb);
}

// The answer is true only if the space call returns nonzero. When either geometry is null or has
// collision disabled, or the spaces differ, the space is not called and nothing is kept here to
// apply later.
bool setPair(const ZyCollisionGeometry* a, const ZyCollisionGeometry* b, bool enable) {
  QelcModel* ma = nullptr;
  QelcModel* mb = nullptr;
  if (!modelsInOneSpace(a, b, &ma, &mb)) return false;
  return (enable ? QelcSpaceEnablePair(ma, mb) : QelcSpaceDisablePair(ma, mb)) != 0;
}

void setPairParts(const ZyPart* p, const ZyPart* q, bool enable) {
  // Two parts without a universe compare equal and get past this line; the space test in setPair
  // then decides for each geometry pair. Because p == q returns, geometries of one part are not
  // switched against each other through this form.
  if (!p || !q || p == q || p->getUniverse() != q->getUniverse()) return;
  for (const ZyCollisionGeometry* a : p->getCollisionGeometries())
    for (const ZyCollisionGeometry* b : q->getCollisionGeometries()) setPair(a, b, enable);
}

void setPairGeometryPart(const ZyCollisionGeometry* g, const ZyPart* p, bool enable) {
  if (!g || !p || g->getUniverse() != p->getUniverse()) return;
  // Results of setPair are dropped: a geometry it refuses is passed over and the rest of the part
  // is still switched.
  for (const ZyCollisionGeometry* b : p->getCollisionGeometries()) setPair(g, b, enable);
}

// Makes one call on the model's own switch instead of visiting partner geometries, so the cost
// here does not grow with the number of geometries in the universe.
void setPairsWith(const ZyCollisionGeometry* g, bool enable) {
  QelcModel* model = activeModel(g);
  if (model) QelcSpaceSetPairEnableWith(model, enable ? 1 : 0);
}

void setPairsWithPart(const ZyPart* p, bool enable) {
  if (!p) return;
  for (const ZyCollisionGeometry* g : p->getCollisionGeometries()) setPairsWith(g, enable);
}

// Any effective control other than dynamic counts as kinematic, while a geometry without a part
// does not. The argument must not be null.
bool isKinematic(const ZyCollisionGeometry* g) {
  const ZyPart* part = g->getPart();
  return part && part->getEffectiveControl() != ZyPart::kControlDynamic;
}

// Every unordered pair of the list's geometries that the filter admits, in list order.
template <typename Admits>
void setListPairs(const std::vector<ZyCollisionGeometry*>& geometries, bool enable, Admits admits) {
  for (size_t i = 0; i < geometries.size(); ++i) {
    if (!admits(geometries[i])) continue;
    // Starting at i + 1 visits each pair once and keeps a geometry from meeting itself: three
    // admitted geometries give (0,1), (0,2) and (1,2).
    for (size_t j = i + 1; j < geometries.size(); ++j)
      if (admits(geometries[j])) setPair(geometries[i], geometries[j], enable);
  }
}

// Whether visit answers true for some part of a's tree: a's parts, then each sub-assembly's
// tree in list order.
template <typename Visit>
bool anyPartOfTree(const ZyAssembly* a, Visit visit) {
  // The first true ends the whole walk, through every level of the recursion. Null entries are
  // skipped, but a itself must be non-null, which the callers check beforehand.
  for (const ZyPart* part : a->getParts())
    if (part && visit(part)) return true;
  for (const ZyAssembly* sub : a->getSubAssemblies())
    if (sub && anyPartOfTree(sub, visit)) return true;
  return false;
}

template <typename Visit>
void eachPartOfTree(const ZyAssembly* a, Visit visit) {
  anyPartOfTree(a, [&](const ZyPart* part) {
    visit(part);
    // Answering false each time keeps the search from stopping early, so every part is visited.
    return false;
  });
}

// An assembly with no universe of its own is let through; the universe comparisons made for its
// parts further down still apply.
bool inOtherUniverse(const ZyAssembly* a, const ZyUniverse* other) {
  return a->getUniverse() && a->getUniverse() != other;
}

void setPairAssemblyGeometry(const ZyAssembly* a, const ZyCollisionGeometry* g, bool enable) {
  // Disabling does nothing for a geometry that has no part, whereas enabling goes on to the walk.
  if (!a || !g || (!enable && !g->getPart()) || inOtherUniverse(a, g->getUniverse())) return;
  eachPartOfTree(a, [&](const ZyPart* part) { setPairGeometryPart(g, part, enable); });
}

void setPairAssemblyPart(const ZyAssembly* a, const ZyPart* p, bool enable) {
  if (!a || !p || inOtherUniverse(a, p->getUniverse())) return;
  // The part p may itself be in the tree: setPairParts returns when both parts are the same, so p
  // is only switched against the others.
  eachPartOfTree(a, [&](const ZyPart* part) { setPairParts(part, p, enable); });
}

void setPairAssemblies(const ZyAssembly* a, const ZyAssembly* b, bool enable) {
  if (!a || !b || inOtherUniverse(a, b->getUniverse())) return;
  // The tree of b is walked anew for each part of a: two parts against three make six setPairParts
  // calls. If both are the same assembly, each two parts meet twice, which sets the same state
  // again.
  eachPartOfTree(a, [&](const ZyPart* part) { setPairAssemblyPart(b, part, enable); });
}

}  // namespace

void ZyUniverse::disablePairIntersect(ZyAssembly* a, const ZyCollisionGeometry* g) {
  setPairAssemblyGeometry(a, g, false);
}

void ZyUniverse::enablePairIntersect(ZyAssembly* a, const ZyCollisionGeometry* g) {
  setPairAssemblyGeometry(a, g, true);
}

void ZyUniverse::disablePairIntersect(ZyAssembly* a, const ZyPart* p) { setPairAssemblyPart(a, p, false); }

void ZyUniverse::enablePairIntersect(ZyAssembly* a, const ZyPart* p) { setPairAssemblyPart(a, p, true); }

void ZyUniverse::disablePairIntersect(ZyAssembly* a, ZyAssembly* b) { setPairAssemblies(a, b, false); }

void ZyUniverse::enablePairIntersect(ZyAssembly* a, ZyAssembly* b) { setPairAssemblies(a, b, true); }

// This form passes on whether the switch was carried out; the part and assembly forms return
// nothing.
bool ZyUniverse::disablePairIntersect(const ZyCollisionGeometry* a, const ZyCollisionGeometry* b) {
  return setPair(a, b, false);
}

bool ZyUniverse::enablePairIntersect(const ZyCollisionGeometry* a, const ZyCollisionGeometry* b) {
  return setPair(a, b, true);
}

void ZyUniverse::disablePairIntersect(const ZyPart* p, const ZyPart* q) { setPairParts(p, q, false); }

void ZyUniverse::enablePairIntersect(const ZyPart* p, const ZyPart* q) { setPairParts(p, q, true); }

void ZyUniverse::disablePairIntersect(const ZyCollisionGeometry* g, const ZyPart* p) {
  setPairGeometryPart(g, p, false);
}

void ZyUniverse::enablePairIntersect(const ZyCollisionGeometry* g, const ZyPart* p) {
  setPairGeometryPart(g, p, true);
}

void ZyUniverse::disablePairsWith(const ZyCollisionGeometry* g) { setPairsWith(g, false); }

void ZyUniverse::enablePairsWith(const ZyCollisionGeometry* g) { setPairsWith(g, true); }

void ZyUniverse::disablePairsWith(const ZyPart* p) { setPairsWithPart(p, false); }

void ZyUniverse::enablePairsWith(const ZyPart* p) { setPairsWithPart(p, true); }

// Goes through setPair pair by pair, so the work grows with the square of the list: 4 geometries
// make 6 calls, 100 make 4950.
void ZyUniverse::disableAllPairs() {
  setListPairs(mCollisionGeometries, false, [](const ZyCollisionGeometry*) { return true; });
}

void ZyUniverse::enableAllPairs() {
  setListPairs(mCollisionGeometries, true, [](const ZyCollisionGeometry*) { return true; });
}

// Both geometries must be kinematic for a pair to be touched; a kinematic one against a dynamic
// one keeps its setting.
void ZyUniverse::disableKinematicPairs() { setListPairs(mCollisionGeometries, false, isKinematic); }

void ZyUniverse::enableKinematicPairs() { setListPairs(mCollisionGeometries, true, isKinematic); }

bool ZyUniverse::isPairNearby(const ZyCollisionGeometry* a, const ZyCollisionGeometry* b) const {
  QelcModel* ma = nullptr;
  QelcModel* mb = nullptr;
  return modelsInOneSpace(a, b, &ma, &mb) && QelcSpacePairIsNearby(ma, mb) != 0;
}

bool ZyUniverse::isPairNearby(const ZyPart* p, const ZyPart* q) const {
  if (!p || !q) return false;
  // No universe comparison is needed here, since the geometry form answers false for models in
  // different spaces.
  for (const ZyCollisionGeometry* a : p->getCollisionGeometries())
    for (const ZyCollisionGeometry* b : q->getCollisionGeometries())
      if (isPairNearby(a, b)) return true;
  return false;
}

bool ZyUniverse::isPairNearby(const ZyAssembly* a, const ZyPart* p) const {
  if (!a || !p) return false;
  return anyPartOfTree(a, [&](const ZyPart* part) { return isPairNearby(part, p); });
}

bool ZyUniverse::isPairNearby(const ZyAssembly* a, const ZyAssembly* b) const {
  if (!a || !b) return false;
  // The parts of b drive the outer walk, and each is tested against the whole tree of a until one
  // is nearby.
  return anyPartOfTree(b, [&](const ZyPart* part) { return isPairNearby(a, part); });
}

// False does not by itself mean the pair was switched off: a geometry with collision disabled, or
// models in different spaces, give the same answer.
bool ZyUniverse::getPairIntersectEnabled(const ZyCollisionGeometry* a, const ZyCollisionGeometry* b) const {
  QelcModel* ma = nullptr;
  QelcModel* mb = nullptr;
  return modelsInOneSpace(a, b, &ma, &mb) && QelcSpacePairIsEnabled(ma, mb) != 0;
}

int ZyUniverse::getPairEnabledCount() const { return mSpace ? QelcSpaceGetPairEnableCount(mSpace) : 0; }

bool ZyUniverse::getCollisionGeometryPair(const ZyCollisionGeometry* a, const ZyCollisionGeometry* b,
                                          ZyCollisionGeometryPair& pair) const {
  QelcModel* ma = activeModel(a);
  QelcModel* mb = activeModel(b);
  // On false the caller's pair is left as it was. Unlike the queries above, this one does not
  // compare spaces; true says that both models take part in collision, whatever the space lookup
  // returned.
  if (!ma || !mb) return false;
  pair = ZyCollisionGeometryPair(QelcSpaceGetModelPair(ma, mb));
  return true;
}

}  // namespace Zy
