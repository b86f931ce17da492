// Composite models: a QelcModel over a composite geometry that keeps its children's parent links,
// reference transforms, world transforms and velocity pointers in step with its own.
#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"
#include "QelPool.h"
#include "QelcComposite.h"
#include "QelcCore.h"
#include "QelcModel.h"
#include "QelcModelLinks.h"

namespace {

using Children = Zy::ZyArray<QelcModel*>;

// The composite of a composite model, or null (refused in caller's name) for a null model or one
// over another geometry.
QelcComposite* compositeOfModel(const QelcModel* model, const char* caller) {
  if (!model) {
    QelRefuse(caller, "Model is null.\n");
    return nullptr;
  }
  if (!QelcGeometryIsComposite(model->geometry)) {
    QelRefuse(caller, "The model's geometry is not a composite.\n");
    return nullptr;
  }
  // The type check above is what makes this cast valid. The const on model does not reach the
  // composite, so a caller holding a const model can still change its child lists.
  return reinterpret_cast<QelcComposite*>(model->geometry);
}

// A child without a setVelocity hook is skipped and keeps the pointers it has. For a nested
// composite model the hook is QelcCompositeModelSetVelocityPtr, so one call here reaches that
// model's own children as well.
void setVelocities(QelcModel* child, double* linear, double* angular, double* acceleration) {
  if (child->setVelocity) child->setVelocity(child, linear, angular, acceleration);
}

// The child shares the parent's transform by pointer, so new values written there are seen without
// linking again. If the parent's transform pointer itself were replaced, the child would keep the
// old one until its next link.
void link(QelcModel* child, QelcModel* parent) {
  child->parent = parent;
  child->referenceTransform = parent->transform;
}

// Removal and destruction leave a child with no link into the composite model.
void unlink(QelcModel* child) {
  child->parent = nullptr;
  child->referenceTransform = nullptr;
}

// On failure the geometry is left alone, because only the caller knows whether it owns it:
// createOverNewComposite destroys the one it made, while
// QelcCompositeModelCreateFromCompositeGeometry leaves its argument with its caller.
QelcModel* makeModel(QelcGeometry* geometry, QelPool* pool) {
  QelcModel* model = pool ? QelcModelCreateInPool(geometry, pool) : QelcModelCreate(geometry);
  if (!model) return nullptr;
  model->updateCallback = nullptr;
  model->setVelocity = QelcCompositeModelSetVelocityPtr;
  return model;
}

QelcModel* createOverNewComposite(QelPool* pool) {
  QelcGeometry* geometry = QelcCompositeGeometryCreate();
  if (!geometry) return nullptr;
  QelcModel* model = makeModel(geometry, pool);
  if (!model) QelcCompositeDestroy(geometry);
  return model;
}

// Returns the size of the chosen list, elements or holes, after the call. With 3 elements a
// successful add gives 4, a null child or a failed add gives 3, and a refused model gives 0.
int addChild(QelcModel* model, QelcModel* child, double* relativeTransform, bool hole, const char* caller) {
  QelcComposite* c = compositeOfModel(model, caller);
  if (!c) return 0;
  Children& children = hole ? c->holes : c->elements;
  const int before = int(children.size());
  if (!child) {
    QelRefuse(caller, "Child is null.\n");
    return before;
  }
  const int count = hole ? QelcCompositeGeometryAddElementHole(model->geometry, child, relativeTransform)
                         : QelcCompositeGeometryAddElement(model->geometry, child, relativeTransform);
  // An unchanged count is the only sign of failure, which is why the size is read before the add.
  // Leaving here keeps the child's parent and velocity pointers as they were.
  if (count == before) return count;  // not added (no memory, logged)
  link(child, model);
  setVelocities(child, model->linearVelocity, model->angularVelocity, model->linearAcceleration);
  return count;
}

// Returns how many children remain in the chosen list. A bad index changes nothing and returns the
// current size; 0 can mean either a refused model or that the last child has just gone.
int removeChild(QelcModel* model, int i, bool hole, const char* caller) {
  QelcComposite* c = compositeOfModel(model, caller);
  if (!c) return 0;
  Children& children = hole ? c->holes : c->elements;
  if (i < 0 || size_t(i) >= children.size()) {
    QelRefuse(caller, "The index %d is outside the %zu children.\n", i, children.size());
    return int(children.size());
  }
  // Fetched before the removal, since afterwards index i no longer leads to this child.
  QelcModel* child = children[size_t(i)];
  const int count = hole ? QelcCompositeGeometryRemoveElementHole(model->geometry, i)
                         : QelcCompositeGeometryRemoveElement(model->geometry, i);
  unlink(child);
  // Without this the child would go on pointing at velocities that belong to the model it has
  // left.
  setVelocities(child, nullptr, nullptr, nullptr);
  return count;
}

}  // namespace

void QelcCompositeModelTearDown(QelcModel* model, QelPool* pool) {
  // A model over another type registered under the composite's id is a plain one: its record
  // only goes back.
  if (QelcCompositeGetTypeId() != kQelcGeometryComposite) {
    QelcModelPoolPut(model, pool);
    return;
  }
  QelcComposite* c = reinterpret_cast<QelcComposite*>(model->geometry);
  // The lists live in the composite, so the children must be unlinked before it is destroyed. They
  // are only detached here; this function does not destroy them.
  for (const Children* children : {&c->elements, &c->holes})
    for (QelcModel* child : *children) unlink(child);
  QelcCompositeDestroy(model->geometry);
  model->geometry = nullptr;
  QelcModelPoolPut(model, pool);
}

QelcModel* QelcCompositeModelCreate() {
  QEL_REFUSE_IF(!gQelcFramework, nullptr, "No framework exists.\n");
  return createOverNewComposite(nullptr);
}

QelcModel* QelcCompositeModelCreateInPool(QelPool* pool) {
  // Null has to be refused here, because makeModel takes a null pool as a request for a model made
  // outside any pool.
  QEL_REFUSE_NULL(pool, nullptr, "Pool");
  return createOverNewComposite(pool);
}

// On success the model takes over the geometry, and its teardown destroys it. Children already in
// the geometry get their parent links here, but their velocity pointers stay as they are until
// QelcCompositeModelSetVelocityPtr runs.
QelcModel* QelcCompositeModelCreateFromCompositeGeometry(QelcGeometry* geometry) {
  QEL_REFUSE_NULL(geometry, nullptr, "Geometry");
  QEL_REFUSE_IF(!QelcGeometryIsComposite(geometry), nullptr, "Geometry of type %d is not a composite.\n",
                geometry->typeId);
  QEL_REFUSE_IF(!gQelcFramework, nullptr, "No framework exists.\n");
  QelcModel* model = makeModel(geometry, nullptr);
  if (!model) return nullptr;
  QelcComposite* c = reinterpret_cast<QelcComposite*>(geometry);
  for (const Children* children : {&c->elements, &c->holes})
    for (QelcModel* child : *children) link(child, model);
  return model;
}

// Both go through the model's destroys, which leave the space and release what every model owns
// before the composite's own teardown.
void QelcCompositeModelDestroy(QelcModel* model) {
  QEL_REFUSE_IF(!gQelcFramework, , "No framework exists.\n");
  if (compositeOfModel(model, __func__)) QelcModelDestroy(model);
}

void QelcCompositeModelDestroyInPool(QelcModel* model, QelPool* pool) {
  QEL_REFUSE_NULL(pool, , "Pool");
  if (compositeOfModel(model, __func__)) QelcModelDestroyInPool(model, pool);
}

// The flag picks the list, false for elements and true for holes. __func__ is expanded here so
// that a refusal names the public function and not the shared helper.
int QelcCompositeModelAddElement(QelcModel* model, QelcModel* child, double* relativeTransform) {
  return addChild(model, child, relativeTransform, false, __func__);
}

int QelcCompositeModelAddElementHole(QelcModel* model, QelcModel* child, double* relativeTransform) {
  return addChild(model, child, relativeTransform, true, __func__);
}

int QelcCompositeModelRemoveElement(QelcModel* model, int i) { return removeChild(model, i, false, __func__); }

int QelcCompositeModelRemoveElementHole(QelcModel* model, int i) { return removeChild(model, i, true, __func__); }

QelcModel* QelcCompositeModelGetElement(const QelcModel* model, int i) {
  return compositeOfModel(model, __func__) ? QelcCompositeGeometryGetModel(model->geometry, i) : nullptr;
}

QelcModel* QelcCompositeModelGetElementHole(const QelcModel* model, int i) {
  return compositeOfModel(model, __func__) ? QelcCompositeGeometryHoleGetModel(model->geometry, i) : nullptr;
}

// Gives the child's own pointer, not a copy, so writing through it changes the child. It looks
// among the elements only, never the holes.
double* QelcCompositeModelGetElementRelativeTransformPtr(const QelcModel* model, int i) {
  const QelcModel* child = QelcCompositeModelGetElement(model, i);
  return child ? child->relativeTransform : nullptr;
}

int QelcCompositeModelGetElementCount(const QelcModel* model) {
  return compositeOfModel(model, __func__) ? QelcCompositeGeometryGetElementCount(model->geometry) : 0;
}

int QelcCompositeModelGetElementHoleCount(const QelcModel* model) {
  return compositeOfModel(model, __func__) ? QelcCompositeGeometryGetElementHoleCount(model->geometry) : 0;
}

void QelcCompositeModelBuild(QelcModel* model) {
  if (compositeOfModel(model, __func__)) QelcCompositeGeometryRebuild(model->geometry);
}

void QelcCompositeModelUpdateTransform(QelcModel* model) {
  if (!compositeOfModel(model, __func__)) return;
  QEL_REFUSE_IF(!model->transform, , "The model has no transform.\n");
  // Must come before the composite's update, which passes model->transform on to the children and
  // would otherwise work from the transform of the previous call.
  if (model->relativeTransform) QelcModelCompoundTransforms(model);
  QelcCompositeGeometryUpdateTransform(model->geometry, model->transform);
}

void QelcCompositeModelSetVelocityPtr(QelcModel* model, double* linear, double* angular, double* acceleration) {
  QelcComposite* c = compositeOfModel(model, __func__);
  if (!c) return;
  // Kept on the model too, even when it has no children yet, because addChild hands these pointers
  // to children added later. Only the pointers are stored, so the arrays must outlive their use by
  // the model and its children.
  model->linearVelocity = linear;
  model->angularVelocity = angular;
  model->linearAcceleration = acceleration;
  for (const Children* children : {&c->elements, &c->holes})
    for (QelcModel* child : *children) setVelocities(child, linear, angular, acceleration);
}

// A null model is an ordinary false here, with no refusal logged, unlike in compositeOfModel.
bool QelcModelIsComposite(const QelcModel* model) { return model && QelcGeometryIsComposite(model->geometry); }

QelcModel* QelcModelGetParent(const QelcModel* model) {
  QEL_REFUSE_NULL(model, nullptr, "Model");
  return model->parent;
}
