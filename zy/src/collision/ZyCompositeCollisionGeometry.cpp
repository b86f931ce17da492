// The composite collision geometry: its children and their models in the composite model, the
// operations it hands on to its children, its states and clones, and the snapping of hole
// surfaces onto the solids that contain them.
#include <Zy/ZyBox>
#include <Zy/ZyBoxHole>
#include <Zy/ZyCompositeCollisionGeometry>
#include <Zy/ZyCompositeCollisionGeometryState>
#include <Zy/ZyCylinder>
#include <Zy/ZyCylinderHole>
#include <Zy/ZyFluidInteraction>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "QelCheck.h"
#include "QelcComposite.h"
#include "QelcModel.h"
#include "ZyCreationOrder.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyCompositeCollisionGeometry";
// The request row of composites.
constexpr int kCompositeRequestID = 5;

}  // namespace

// The state owns the child states made by createStateImpl. A nested composite's state deletes its
// own in turn, so deleting the top one frees the whole tree.
ZyCompositeCollisionGeometryState::~ZyCompositeCollisionGeometryState() {
  for (ZyCollisionGeometryState* state : mChildStates) delete state;
}

ZyCompositeCollisionGeometry::ZyCompositeCollisionGeometry() {
  // If this fails, the object still exists but without a model: it then refuses every child, and
  // _childChanged does nothing.
  mModel = QelcCompositeModelCreate();
  if (!mModel) {
    LogError("ZyCompositeCollisionGeometry: cannot create the composite model.\n");
    return;
  }
  // The back pointer lets code that holds only the model, such as the pair handle, find this
  // geometry.
  QelcModelSetCollisionGeometry(mModel, this);
  setRequestID(kCompositeRequestID, true);
  updateReferenceFrame();
}

// The composite record goes with the model at the end of the inherited destruction.
ZyCompositeCollisionGeometry::~ZyCompositeCollisionGeometry() {
  // Children go first, while the composite model still exists, because taking a child out also
  // edits that model. Only then does the composite leave its own parent, part and universe.
  destroyCollisionGeometries();
  if (ZyCompositeCollisionGeometry* parent = getParent()) parent->removeCollisionGeometry(this);
  if (mPart) mPart->removeCollisionGeometry(this);
  if (mUniverse) mUniverse->removeCollisionGeometry(this);
}

// --- children ---

bool ZyCompositeCollisionGeometry::addCollisionGeometry(ZyCollisionGeometry* geometry) {
  QEL_REFUSE_IN(kScope, !geometry, false, "geometry is null.\n");
  // Its own child would hold itself, and every walk over the children would recurse forever.
  QEL_REFUSE_IN(kScope, geometry == this, false, "a composite cannot be its own child.\n");
  QEL_REFUSE_IN(kScope, !geometry->getQelcModel() || !mModel, false, "the geometry has no model.\n");
  const auto* composite = dynamic_cast<const ZyCompositeCollisionGeometry*>(geometry);
  // Adding an ancestor would close a loop in the tree. If A holds B, then B must not take A. Only
  // a composite can be an ancestor, hence the cast.
  if (composite && composite->isAncestorOf(this)) {
    LogDebug("ZyCompositeCollisionGeometry::addCollisionGeometry: Cannot add the specified collision geometry, because "
             "it is our ancestor.\n");
    return false;
  }
  // A geometry that is already a child is reported as false, with nothing changed.
  if (findInCreationOrder(mChildren, geometry) != mChildren.end()) return false;
  // The geometry leaves its former parent, part and universe before it is listed here, so it has
  // one owner at a time.
  if (ZyCompositeCollisionGeometry* parent = geometry->getParent()) parent->removeCollisionGeometry(geometry);
  if (ZyPart* part = geometry->getPart()) part->removeCollisionGeometry(geometry);
  if (ZyUniverse* universe = geometry->getUniverse()) universe->removeCollisionGeometry(geometry);
  insertInCreationOrder(mChildren, geometry);
  geometry->_setParent(this);
  appendChildModel(geometry);
  // The child takes over the composite's static and fast-moving settings, and its own earlier ones
  // are lost.
  geometry->setStatic(isStatic());
  geometry->enableFastMoving(isFastMovingEnabled());
  updateMassPropertiesPart();
  return true;
}

ZyCollisionGeometry* ZyCompositeCollisionGeometry::removeCollisionGeometry(ZyCollisionGeometry* geometry) {
  QEL_REFUSE_IN(kScope, !geometry, nullptr, "geometry is null.\n");
  // Null tells the caller that the geometry was not a child. Otherwise the geometry is returned
  // alive, and destroyCollisionGeometry relies on this to decide whether to delete.
  if (!eraseInCreationOrder(mChildren, geometry)) return nullptr;
  geometry->_setParent(nullptr);
  eraseChildModel(geometry->getQelcModel());
  // eraseChildModel does not rebuild the composite geometry itself, unlike appendChildModel, so it
  // has to be done here.
  QelcCompositeGeometryRebuild(QelcModelGetGeometry(mModel));
  // The composite model's removal leaves the child without velocities.
  geometry->updateBodyProperties();
  // Both settings are switched off, not put back to what they were before the child was added. A
  // geometry that was static on its own comes out non-static.
  geometry->setStatic(false);
  geometry->enableFastMoving(false);
  updateMassPropertiesPart();
  return geometry;
}

bool ZyCompositeCollisionGeometry::destroyCollisionGeometry(ZyCollisionGeometry* geometry) {
  QEL_REFUSE_IN(kScope, !geometry, false, "geometry is null.\n");
  if (removeCollisionGeometry(geometry) != geometry) return false;
  delete geometry;
  return true;
}

// Each child leaves the list in its destructor; one that a destruction callback deleted
// meanwhile is no longer listed and is skipped.
void ZyCompositeCollisionGeometry::destroyCollisionGeometries() { deleteStillListed(mChildren, false); }

// Walks up the parent links from the geometry. If A holds B and B holds C, the walk from C meets B
// and then A, so both are ancestors. A geometry is not its own ancestor.
bool ZyCompositeCollisionGeometry::isAncestorOf(const ZyCollisionGeometry* geometry) const {
  if (!geometry || geometry == this) return false;
  for (const ZyCollisionGeometry* g = geometry->getParent(); g; g = g->getParent())
    if (g == this) return true;
  return false;
}

void ZyCompositeCollisionGeometry::appendChildModel(ZyCollisionGeometry* child) {
  QelcModel* model = child->getQelcModel();
  // Holes are kept in a separate list of the composite model. Either way the element enters with
  // the model's current relative transform.
  if (child->isHole())
    QelcCompositeModelAddElementHole(mModel, model, model->relativeTransform);
  else
    QelcCompositeModelAddElement(mModel, model, model->relativeTransform);
  QelcCompositeGeometryRebuild(QelcModelGetGeometry(mModel));
}

void ZyCompositeCollisionGeometry::eraseChildModel(QelcModel* model) {
  // Counting down means that a removal cannot make the loop skip an element that moves into the
  // freed place. Both lists are searched, so the caller need not know whether the model is a hole.
  for (int i = QelcCompositeModelGetElementCount(mModel) - 1; i >= 0; --i)
    if (QelcCompositeModelGetElement(mModel, i) == model) QelcCompositeModelRemoveElement(mModel, i);
  for (int i = QelcCompositeModelGetElementHoleCount(mModel) - 1; i >= 0; --i)
    if (QelcCompositeModelGetElementHole(mModel, i) == model) QelcCompositeModelRemoveElementHole(mModel, i);
}

// A static composite is frozen in the broad phase: its box is refit here, or it would miss
// what the moved child now touches.
void ZyCompositeCollisionGeometry::_childChanged() {
  if (!mModel) return;
  QelcCompositeGeometryRebuild(QelcModelGetGeometry(mModel));
  updateSpaceProperties();
  updateMassPropertiesPart();
}

// --- operations handed on to the children ---

void ZyCompositeCollisionGeometry::setMaterial(ZyMaterial* material) {
  // The composite does not store the material. A child added later therefore does not receive it
  // and keeps its own.
  for (ZyCollisionGeometry* child : mChildren)
    if (child) child->setMaterial(material);
}

// Answers with the first material found in list order. If the children differ, the others do not
// show here.
ZyMaterial* ZyCompositeCollisionGeometry::getMaterial() const {
  for (const ZyCollisionGeometry* child : mChildren)
    if (ZyMaterial* material = child ? child->getMaterial() : nullptr) return material;
  return nullptr;
}

// The index goes to each child unchanged and does not count across children. A plain child answers
// an index outside its map with its own material, so the first child that has one usually decides.
ZyMaterial* ZyCompositeCollisionGeometry::getMaterial(int index) const {
  for (const ZyCollisionGeometry* child : mChildren)
    if (ZyMaterial* material = child ? child->getMaterial(index) : nullptr) return material;
  return nullptr;
}

void ZyCompositeCollisionGeometry::getCOM(double com[3]) const {
  QEL_REFUSE_IN(kScope, !com, , "com must not be null.\n");
  com[0] = com[1] = com[2] = 0.0;
}

ZyCollisionGeometry::Vector3 ZyCompositeCollisionGeometry::getExtremePoint(const Vector3& direction) const {
  Vector3 best(0.0, 0.0, 0.0);
  // Starting at minus infinity lets the first child win even when its dot product is negative.
  // With products of -3 and -1, the point with -1 is returned; starting at zero would give the
  // origin. On a tie the earlier child stays, and without children the result is the origin.
  double bestDot = -std::numeric_limits<double>::infinity();
  for (const ZyCollisionGeometry* child : mChildren) {
    if (!child) continue;
    const Vector3 p = child->getExtremePoint(direction);
    const double d = p.dot(direction);
    if (d > bestDot) {
      bestDot = d;
      best = p;
    }
  }
  return best;
}

void ZyCompositeCollisionGeometry::updateAbsoluteTransform() {
  // The composite is updated before its children, so that those that build on its transform find
  // the new one.
  ZyCollisionGeometry::updateAbsoluteTransform();
  for (ZyCollisionGeometry* child : mChildren)
    if (child) child->updateAbsoluteTransform();
}

void ZyCompositeCollisionGeometry::updateReferenceFrame() {
  ZyCollisionGeometry::updateReferenceFrame();
  for (ZyCollisionGeometry* child : mChildren)
    if (child) child->updateReferenceFrame();
}

bool ZyCompositeCollisionGeometry::setDefaultFluidInteractionForceFn() {
  // Gives the composite its own function, then lets each child choose by its shape. The result is
  // true even if some child's shape is unsupported and that child ends up disabled.
  setFluidInteractionForceFn(&ZyAddCompositeFluidInteractionForce);
  for (ZyCollisionGeometry* child : mChildren)
    if (child) child->setDefaultFluidInteractionForceFn();
  return true;
}

// The data goes to the children alone: the composite's own record and its enabled flag are not
// touched.
void ZyCompositeCollisionGeometry::setFluidInteractionData(const double a[3], const double b[3], double c, double d) {
  for (ZyCollisionGeometry* child : mChildren)
    if (child) child->setFluidInteractionData(a, b, c, d);
}

void ZyCompositeCollisionGeometry::setFluidInteractionData(const FluidInteractionData& data) {
  for (ZyCollisionGeometry* child : mChildren)
    if (child) child->setFluidInteractionData(data);
}

// A shape nobody else holds is released, as any refused shape is.
void ZyCompositeCollisionGeometry::setGeometry(ZyGeometry* geometry) {
  const ZySmartPtr<ZyGeometry> released(geometry);
  LogDebug("ZyCompositeCollisionGeometry: composites don't have geometries. Ignoring.\n");
}

void ZyCompositeCollisionGeometry::setStatic(bool on) {
  ZyCollisionGeometry::setStatic(on);
  for (ZyCollisionGeometry* child : mChildren)
    if (child) child->setStatic(on);
}

void ZyCompositeCollisionGeometry::enableFastMoving(bool enable) {
  ZyCollisionGeometry::enableFastMoving(enable);
  for (ZyCollisionGeometry* child : mChildren)
    if (child) child->enableFastMoving(enable);
}

void ZyCompositeCollisionGeometry::_registerAllMaterials(ZyUniverse* universe) {
  if (!universe) return;
  // The inherited version is not called, since setMaterial stores nothing on the composite and it
  // takes no shape. Nested composites pass the call further down.
  for (ZyCollisionGeometry* child : mChildren)
    if (child) child->_registerAllMaterials(universe);
}

void ZyCompositeCollisionGeometry::_unregisterAllMaterials(ZyUniverse* universe) {
  if (!universe) return;
  for (ZyCollisionGeometry* child : mChildren)
    if (child) child->_unregisterAllMaterials(universe);
}

// --- states and clones ---

ZyCollisionGeometryState* ZyCompositeCollisionGeometry::createStateImpl() const {
  auto* state = new ZyCompositeCollisionGeometryState;
  // createState calls this first and then fills in the common fields. Each child makes a full
  // state of its own, so nested composites are captured to any depth.
  for (const ZyCollisionGeometry* child : mChildren)
    if (child) state->mChildStates.push_back(child->createState());
  return state;
}

void ZyCompositeCollisionGeometry::restoreStateImpl(ZyCollisionGeometryState* state) {
  auto* composite = dynamic_cast<ZyCompositeCollisionGeometryState*>(state);
  if (!composite) return;
  for (ZyCollisionGeometryState* child : composite->mChildStates) {
    ZyCollisionGeometry* g = child ? child->getCollisionGeometry() : nullptr;
    // A child that has since moved to another parent is left alone, and children added after the
    // snapshot stay. restoreState calls this last, so each child's saved static and fast-moving
    // settings replace those the composite has just handed down.
    if (g && g->getParent() == this) g->restoreState(child);
  }
}

// The snapshot copies the composite's own settings; its child states find no children in the
// new composite and restore nothing.
ZyCollisionGeometry* ZyCompositeCollisionGeometry::clone(bool deep) const {
  auto* copy = new ZyCompositeCollisionGeometry;
  const std::unique_ptr<ZyCollisionGeometryState> state(createState());
  // restoreState refuses a state that belongs to another geometry, so the snapshot is pointed at
  // the copy first.
  state->mGeometry = copy;
  copy->restoreState(state.get());
  for (const ZyCollisionGeometry* child : mChildren) {
    if (!child) continue;
    ZyCollisionGeometry* c = child->clone(deep);
    // A refused child copy has no owner and is deleted here. The clone then simply has fewer
    // children than the original.
    if (!copy->addCollisionGeometry(c)) {
      delete c;
      continue;
    }
    // Set after the child has been added, because the transform is relative to the new parent. The
    // child's clone came with only the absolute transform of its original.
    c->setTransformRelative(child->getTransformRelative());
  }
  return copy;
}

}  // namespace Zy
