// The fluid interaction extension: states in density order, fluid-enabled geometries, and the
// step that hands each geometry to the densest state it touches, serially or in work units on
// the frame's pool. A unit owns whole merge islands, so no two units push the same body.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFluidInteractionUniverseUpdate>
#include <Zy/ZyFluidState>
#include <Zy/ZyFrame>
#include <Zy/ZyMassProperties>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>

#include <algorithm>
#include <cstddef>
#include <functional>

namespace Zy {

namespace {

// The body a geometry's forces reach: the merge root of its part.
ZyPart* islandOf(const ZyCollisionGeometry* g) {
  ZyPart* part = g->getPart();
  return part ? part->getMergeRoot() : nullptr;
}

// Orders geometries by island, then by part, so that each island and each part is one run.
bool islandThenPart(const ZyCollisionGeometry* a, const ZyCollisionGeometry* b) {
  const std::less<const void*> before;
  const ZyPart *ra = islandOf(a), *rb = islandOf(b);
  if (ra != rb) return before(ra, rb);
  return before(a->getPart(), b->getPart());
}

}  // namespace

// --- the accumulator ---

LocalPartHelper::LocalPartHelper(ZyCollisionGeometry* g, const ZyFluidState* fluid)
    : geometry(g), part(g ? g->getPartRecursive() : nullptr), fluidState(fluid) {
  if (part) referencePoint = part->getMassProperties()->getCOMPositionAbsolute();
}

LocalPartHelper::LocalPartHelper(ZyCollisionGeometry* g, const ZyFluidState* fluid, const Vector3& reference)
    : geometry(g), part(g ? g->getPartRecursive() : nullptr), fluidState(fluid), referencePoint(reference) {}

// The subscriber may change the sums or veto them.
LocalPartHelper::~LocalPartHelper() {
  if (empty || !part) return;
  if (ZyFluidState::Subscriber* subscriber = fluidState ? fluidState->getSubscriber() : nullptr)
    if (!subscriber->notifyFluidInteraction(geometry, force, torque, fullySubmerged)) return;
  part->addForce(force);
  part->addTorque(torque);
}

// --- states ---

// The states forget the universe before they die, so that none reaches back into this list
// (or makes a new updater) while it is walked; the walk runs over a copy.
ZyFluidInteractionUniverseUpdate::~ZyFluidInteractionUniverseUpdate() {
  ZyArray<ZyFluidState*> doomed;
  doomed.swap(mFluidStates);
  for (ZyFluidState* fs : doomed) fs->setUniverse(nullptr);
  for (ZyFluidState* fs : doomed) delete fs;
}

void ZyFluidInteractionUniverseUpdate::addFluidState(ZyFluidState* fs) {
  if (!fs || std::find(mFluidStates.begin(), mFluidStates.end(), fs) != mFluidStates.end()) return;
  const double density = fs->getDefaultDensity();
  ZyFluidState** at = std::find_if(mFluidStates.begin(), mFluidStates.end(),
                                   [density](const ZyFluidState* s) { return !(s->getDefaultDensity() > density); });
  mFluidStates.insert(at, fs);
  if (ZyUniverse* universe = getUniverse()) fs->setGravity(universe->getGravity());
}

bool ZyFluidInteractionUniverseUpdate::removeFluidState(ZyFluidState* fs) {
  ZyFluidState** at = std::find(mFluidStates.begin(), mFluidStates.end(), fs);
  if (!fs || at == mFluidStates.end()) return false;
  mFluidStates.erase(at);
  return true;
}

void ZyFluidInteractionUniverseUpdate::reorderFluidState() {
  std::stable_sort(mFluidStates.begin(), mFluidStates.end(), [](const ZyFluidState* a, const ZyFluidState* b) {
    return a->getDefaultDensity() > b->getDefaultDensity();
  });
}

ZyFluidState* ZyFluidInteractionUniverseUpdate::getFluidState(int i) const {
  return i >= 0 && i < int(mFluidStates.size()) ? mFluidStates[size_t(i)] : nullptr;
}

// --- geometries ---

void ZyFluidInteractionUniverseUpdate::addCollisionGeometry(ZyCollisionGeometry* cg) {
  if (!cg || std::find(mGeometries.begin(), mGeometries.end(), cg) != mGeometries.end()) return;
  mGeometries.push_back(cg);
}

bool ZyFluidInteractionUniverseUpdate::removeCollisionGeometry(ZyCollisionGeometry* cg) {
  ZyCollisionGeometry** at = std::find(mGeometries.begin(), mGeometries.end(), cg);
  if (!cg || at == mGeometries.end()) return false;
  mGeometries.erase(at);
  return true;
}

ZyCollisionGeometry* ZyFluidInteractionUniverseUpdate::getCollisionGeometry(int i) const {
  return i >= 0 && i < int(mGeometries.size()) ? mGeometries[size_t(i)] : nullptr;
}

// --- the step ---

// Densest first; the first state the geometry touches is the only one it feels.
void ZyFluidInteractionUniverseUpdate::applyToGeometry(ZyCollisionGeometry* g, const ZyArray<ZyFluidState*>& states) {
  ZyPart* part = g->getPart();
  if (!part || part->getEffectiveControl() != ZyPart::kControlDynamic) return;
  for (const ZyFluidState* fs : states)
    if (g->addFluidInteractionForce(fs)) return;
}

void ZyFluidInteractionUniverseUpdate::FluidUpdaterWorkUnit::process() {
  for (; begin != end; ++begin) applyToGeometry(*begin, *fluidStates);
}

void ZyFluidInteractionUniverseUpdate::step() {
  if (mFluidStates.empty()) return;
  // The collision pass refreshed only the poses of geometries it saw.
  for (ZyCollisionGeometry* g : mGeometries)
    if (!g->isCollisionEnabled()) g->updateAbsoluteTransform();
  ZyFrame* frame = ZyFrame::currentInstance();
  const int threads = frame ? frame->getMaxThreadCount() : 1;
  const int n = int(mGeometries.size());
  if (mMultithreaded && threads >= 2 && n / threads > 2) {
    stepThreaded(threads);
    return;
  }
  for (ZyCollisionGeometry* g : mGeometries) applyToGeometry(g, mFluidStates);
}

// Cuts by count, each moved forward to the next island boundary: a unit's bodies are its own.
void ZyFluidInteractionUniverseUpdate::stepThreaded(int threads) {
  // What a pushed part does to shared state happens here, on the caller's thread: woken islands
  // and automatic merges left, so the workers' wakes and unmerge requests change nothing shared.
  for (ZyCollisionGeometry* g : mGeometries) {
    ZyPart* part = g->getPart();
    if (!part) continue;
    if (part->isAutoMerged()) part->autoUnmerge();
    part->wakeDynamics(true);
  }
  if (mWorkUnits.size() < size_t(threads)) mWorkUnits.resize(size_t(threads));
  mUnitSizes.assign(size_t(threads), 0);
  // Kept sorted from step to step; merges and new geometries call for a new sort.
  if (!std::is_sorted(mGeometries.begin(), mGeometries.end(), islandThenPart))
    std::sort(mGeometries.begin(), mGeometries.end(), islandThenPart);

  const int n = int(mGeometries.size());
  const int q = n / threads;
  ZyCollisionGeometry** const first = mGeometries.begin();
  ZyCollisionGeometry** const last = mGeometries.end();
  ZyCollisionGeometry** cut = first;
  for (int k = 0; k < threads; ++k) {
    FluidUpdaterWorkUnit& unit = mWorkUnits[size_t(k)];
    unit.fluidStates = &mFluidStates;
    unit.begin = cut;
    if (k == threads - 1) {
      cut = last;
    } else {
      // Never past the end: a moved cut may already sit close to it.
      cut += std::min<std::ptrdiff_t>(k == 0 ? q + 1 : q, last - cut);
      while (cut != first && cut != last && islandOf(*(cut - 1)) == islandOf(*cut)) ++cut;
    }
    unit.end = cut;
    mUnitSizes[size_t(k)] = int(cut - unit.begin);
  }
  for (size_t k = size_t(threads); k < mWorkUnits.size(); ++k) mWorkUnits[k].begin = mWorkUnits[k].end = last;
  _validateWorkUnits();

  mUnitList.clear();
  for (int k = 0; k < threads; ++k) mUnitList.push_back(&mWorkUnits[size_t(k)]);
  ZyFrame::currentInstance()->getThreadPool()->execute(mUnitList);
}

}  // namespace Zy
