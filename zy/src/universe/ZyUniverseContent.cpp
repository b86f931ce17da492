// What a universe holds and who is told about it: the content lists (kept sorted by creation
// number, then address, and searched by bisection), the observers (sorted by address), the
// response-model slots and the fluid states. Extensions, parts, constraints, assemblies,
// attachments and collision geometries are the kinds of content.
#include <Zy/ZyAssembly>
#include <Zy/ZyAttachment>
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCompositeCollisionGeometry>
#include <Zy/ZyConstraint>
#include <Zy/ZyContactSensorResponseModel>
#include <Zy/ZyDynamicsExtension>
#include <Zy/ZyFluidState>
#include <Zy/ZyPart>
#include <Zy/ZyResponseModel>
#include <Zy/ZyResponseModelClone>
#include <Zy/ZyResponsePair>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZyTouchSensorResponseModel>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <functional>

#include "QelCheck.h"
#include "ZyCreationOrder.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyUniverse";

// First element after first element: a destruction may delete others of the list. Each
// destructor takes its object out; one that did not leave is taken out here, so that the loop
// ends.
template <class T>
void deleteFromTheFront(std::vector<T*>& list) {
  while (!list.empty()) {
    T* first = list.front();
    delete first;
    if (!list.empty() && list.front() == first) list.erase(list.begin());
  }
}

bool observerPrecedes(const ZyUniverseObserver* a, const ZyUniverseObserver* b) {
  return std::less<const void*>()(a, b);
}

}  // namespace

// --- extensions ---

// The object joins this list before it leaves its old universe: the old universe's observers
// hear of the removal, then this one's of the addition.
bool ZyUniverse::addExtension(ZyDynamicsExtension* extension) {
  QEL_REFUSE_IN(kScope, !extension, false, "extension is null.\n");
  if (!insertInCreationOrder(mExtensions, extension)) return false;
  ZyUniverse* previous = extension->getUniverse();
  if (previous && previous != this) previous->removeExtension(extension);
  extension->setUniverse(this);
  for (ZyUniverseObserver* observer : observersCopy()) observer->onExtensionAdded(extension);
  return true;
}

ZyDynamicsExtension* ZyUniverse::removeExtension(ZyDynamicsExtension* extension) {
  QEL_REFUSE_IN(kScope, !extension, nullptr, "extension is null.\n");
  if (!eraseInCreationOrder(mExtensions, extension)) return nullptr;
  strikeFromExtensionWalks(extension);
  extension->setUniverse(nullptr);
  for (ZyUniverseObserver* observer : observersCopy()) observer->onExtensionRemoved(extension);
  return extension;
}

bool ZyUniverse::destroyExtension(ZyDynamicsExtension* extension) {
  QEL_REFUSE_IN(kScope, !extension, false, "extension is null.\n");
  if (removeExtension(extension) != extension) return false;
  delete extension;
  return true;
}

void ZyUniverse::destroyExtensions() {
  deleteFromTheFront(mExtensions);
}

// --- parts ---

// As for extensions: the old universe hears of the removal before this one of the addition.
bool ZyUniverse::addPart(ZyPart* part) {
  QEL_REFUSE_IN(kScope, !part, false, "part is null.\n");
  QEL_REFUSE_IN(kScope, !part->getQeldBody(), false, "part %s has no body.\n", part->getName());
  if (!insertInCreationOrder(mParts, part)) return false;
  ZyUniverse* previous = part->getUniverse();
  if (previous && previous != this) previous->removePart(part);
  part->_setUniverse(this);
  for (ZyUniverseObserver* observer : observersCopy()) observer->onPartAdded(part);
  return true;
}

ZyPart* ZyUniverse::removePart(ZyPart* part) {
  QEL_REFUSE_IN(kScope, !part, nullptr, "part is null.\n");
  if (!eraseInCreationOrder(mParts, part)) return nullptr;
  part->_setUniverse(nullptr);
  for (ZyUniverseObserver* observer : observersCopy()) observer->onPartRemoved(part);
  return part;
}

bool ZyUniverse::destroyPart(ZyPart* part) {
  QEL_REFUSE_IN(kScope, !part, false, "part is null.\n");
  if (removePart(part) != part) return false;
  delete part;
  return true;
}

// A part's destruction may delete other parts of the copy (a destruction callback): each is
// deleted only while it is still in the list, looked up by address alone (a deleted part
// cannot be asked for its creation number).
void ZyUniverse::destroyParts() {
  deleteStillListed(mParts, false);
}

// --- constraints ---

// As for parts.
bool ZyUniverse::addConstraint(ZyConstraint* constraint) {
  QEL_REFUSE_IN(kScope, !constraint, false, "constraint is null.\n");
  if (!insertInCreationOrder(mConstraints, constraint)) return false;
  ZyUniverse* previous = constraint->getUniverse();
  if (previous && previous != this) previous->removeConstraint(constraint);
  constraint->setUniverse(this);
  for (ZyUniverseObserver* observer : observersCopy()) observer->onConstraintAdded(constraint);
  return true;
}

ZyConstraint* ZyUniverse::removeConstraint(ZyConstraint* constraint) {
  QEL_REFUSE_IN(kScope, !constraint, nullptr, "constraint is null.\n");
  if (!eraseInCreationOrder(mConstraints, constraint)) return nullptr;
  constraint->setUniverse(nullptr);
  for (ZyUniverseObserver* observer : observersCopy()) observer->onConstraintRemoved(constraint);
  return constraint;
}

bool ZyUniverse::destroyConstraint(ZyConstraint* constraint) {
  QEL_REFUSE_IN(kScope, !constraint, false, "constraint is null.\n");
  if (removeConstraint(constraint) != constraint) return false;
  delete constraint;
  return true;
}

// As for parts: a destruction callback may delete other constraints of the copy.
void ZyUniverse::destroyConstraints() {
  deleteStillListed(mConstraints, false);
}

// --- assemblies ---

// As for parts; the assembly's hook moves its content.
bool ZyUniverse::addAssembly(ZyAssembly* assembly) {
  QEL_REFUSE_IN(kScope, !assembly, false, "assembly is null.\n");
  if (!insertInCreationOrder(mAssemblies, assembly)) return false;
  ZyUniverse* previous = assembly->getUniverse();
  if (previous && previous != this) previous->removeAssembly(assembly);
  assembly->setUniverse(this);
  for (ZyUniverseObserver* observer : observersCopy()) observer->onAssemblyAdded(assembly);
  return true;
}

ZyAssembly* ZyUniverse::removeAssembly(ZyAssembly* assembly) {
  QEL_REFUSE_IN(kScope, !assembly, nullptr, "assembly is null.\n");
  if (!eraseInCreationOrder(mAssemblies, assembly)) return nullptr;
  assembly->setUniverse(nullptr);
  for (ZyUniverseObserver* observer : observersCopy()) observer->onAssemblyRemoved(assembly);
  return assembly;
}

bool ZyUniverse::destroyAssembly(ZyAssembly* assembly) {
  QEL_REFUSE_IN(kScope, !assembly, false, "assembly is null.\n");
  if (removeAssembly(assembly) != assembly) return false;
  delete assembly;
  return true;
}

// As for extensions: deleting one assembly deletes its sub-assemblies, which stand elsewhere in
// the list.
void ZyUniverse::destroyAssemblies() {
  deleteFromTheFront(mAssemblies);
}

// --- attachments ---

// As for parts.
bool ZyUniverse::addAttachment(ZyAttachment* attachment) {
  QEL_REFUSE_IN(kScope, !attachment, false, "attachment is null.\n");
  if (!insertInCreationOrder(mAttachments, attachment)) return false;
  ZyUniverse* previous = attachment->getUniverse();
  if (previous && previous != this) previous->removeAttachment(attachment);
  attachment->setUniverse(this);
  for (ZyUniverseObserver* observer : observersCopy()) observer->onAttachmentAdded(attachment);
  return true;
}

ZyAttachment* ZyUniverse::removeAttachment(ZyAttachment* attachment) {
  QEL_REFUSE_IN(kScope, !attachment, nullptr, "attachment is null.\n");
  if (!eraseInCreationOrder(mAttachments, attachment)) return nullptr;
  attachment->setUniverse(nullptr);
  for (ZyUniverseObserver* observer : observersCopy()) observer->onAttachmentRemoved(attachment);
  return attachment;
}

bool ZyUniverse::destroyAttachment(ZyAttachment* attachment) {
  QEL_REFUSE_IN(kScope, !attachment, false, "attachment is null.\n");
  if (removeAttachment(attachment) != attachment) return false;
  delete attachment;
  return true;
}

// As for parts.
void ZyUniverse::destroyAttachments() { deleteStillListed(mAttachments, false); }

// --- collision geometries ---

// As for parts. The bridge's space is reset before the first geometry joins, once there is a
// bridge.
bool ZyUniverse::addCollisionGeometry(ZyCollisionGeometry* geometry) {
  QEL_REFUSE_IN(kScope, !geometry, false, "geometry is null.\n");
  if (!insertInCreationOrder(mCollisionGeometries, geometry)) return false;
  // A child of a composite stands in the space through its composite only.
  if (ZyCompositeCollisionGeometry* parent = geometry->getParent()) parent->removeCollisionGeometry(geometry);
  ZyUniverse* previous = geometry->getUniverse();
  if (previous && previous != this) previous->removeCollisionGeometry(geometry);
  geometry->_setUniverse(this);
  for (ZyUniverseObserver* observer : observersCopy()) observer->onCollisionGeometryAdded(geometry);
  return true;
}

ZyCollisionGeometry* ZyUniverse::removeCollisionGeometry(ZyCollisionGeometry* geometry) {
  QEL_REFUSE_IN(kScope, !geometry, nullptr, "geometry is null.\n");
  if (!eraseInCreationOrder(mCollisionGeometries, geometry)) return nullptr;
  geometry->_setUniverse(nullptr);
  for (ZyUniverseObserver* observer : observersCopy()) observer->onCollisionGeometryRemoved(geometry);
  return geometry;
}

bool ZyUniverse::destroyCollisionGeometry(ZyCollisionGeometry* geometry) {
  QEL_REFUSE_IN(kScope, !geometry, false, "geometry is null.\n");
  if (removeCollisionGeometry(geometry) != geometry) return false;
  delete geometry;
  return true;
}

// As for parts: a destruction callback may delete other geometries of the copy.
void ZyUniverse::destroyCollisionGeometries() {
  deleteStillListed(mCollisionGeometries, false);
}

// --- response models ---

namespace {

// A clone's cloned model, or null for a model that is not a clone made by clone().
ZyResponseModel* clonedModelOf(ZyResponseModel* model) {
  const ZyResponseModelClone* clone = ZyResponseModelClone::cast(model);
  return clone ? clone->getClonedModel() : nullptr;
}

const char* nameOf(const ZyResponseModel* model, const char* none) {
  return *model->getName() ? model->getName() : none;
}

}  // namespace

// The default models are looked for in their slots, by class.
ZySmartPtr<ZyRigidBodyResponseModel> ZyUniverse::getRigidBodyResponseModel() const {
  return dynamic_cast<ZyRigidBodyResponseModel*>(getResponseModel(kResponseRigidBody));
}

ZySmartPtr<ZyTouchSensorResponseModel> ZyUniverse::getTouchSensorResponseModel() const {
  return dynamic_cast<ZyTouchSensorResponseModel*>(getResponseModel(kResponseSensorTouch));
}

ZySmartPtr<ZyContactSensorResponseModel> ZyUniverse::getContactSensorResponseModel() const {
  return dynamic_cast<ZyContactSensorResponseModel*>(getResponseModel(kResponseSensorContact));
}

ZyResponseModel* ZyUniverse::getResponseModel(int id) const {
  return isResponseIDValid(id) ? mResponseModels[static_cast<size_t>(id)].get() : nullptr;
}

bool ZyUniverse::isResponseIDValid(int id) const { return id >= 0 && static_cast<size_t>(id) < mResponseModels.size(); }

// Each ID stands for its clone's cloned model; an empty slot keeps its own.
bool ZyUniverse::areResponseIDsEquivalent(int a, int b) const {
  if (a == b) return true;
  if (!isResponseIDValid(a) || !isResponseIDValid(b)) return false;
  auto original = [this](int id) {
    const ZyResponseModel* cloned = clonedModelOf(getResponseModel(id));
    return cloned ? cloned->getResponseID() : id;
  };
  return original(a) == original(b);
}

// A new ID grows the slots and the bridge's response table together; a refused registration
// gives the ID it took back to the free IDs, its slot empty and still valid.
bool ZyUniverse::registerResponseModel(ZySmartPtr<ZyResponseModel> model) {
  QEL_REFUSE_IN(kScope, !model, false, "response model can't be null.\n");
  if (model->getUniverse() && model->getResponseID() != ZyResponseModel::kInvalidResponseID) {
    if (model->getUniverse() == this) return true;
    LogDebug("ZyUniverse::registerResponseModel: response model with name %s already registered in another universe.\n",
             model->getName());
    return false;
  }
  int id;
  if (!mFreeResponseIDs.empty()) {
    id = mFreeResponseIDs.back();
    mFreeResponseIDs.pop_back();
  } else {
    id = static_cast<int>(mResponseModels.size());
    if (mBridge) mBridge->setResponseCount(static_cast<size_t>(id) + 1);
    mResponseModels.resize(static_cast<size_t>(id) + 1);
  }
  ZY_ASSERT(!mBridge || mBridge->getResponseCount() == mResponseModels.size(),
            "ZyUniverse::registerResponseModel: internal error: response table is out of sync.\n");
  if (_registerResponseModel(model, id)) return true;
  mFreeResponseIDs.push_back(id);
  return false;
}

bool ZyUniverse::unregisterResponseModel(ZySmartPtr<ZyResponseModel> model) {
  QEL_REFUSE_IN(kScope, !model, false, "response model can't be null.\n");
  if (!model->getUniverse() || model->getResponseID() == ZyResponseModel::kInvalidResponseID) return true;
  if (model->getUniverse() != this) {
    LogDebug("ZyUniverse::unregisterResponseModel: response model with name '%s' is not registered in this universe.\n",
             model->getName());
    return false;
  }
  const int id = model->getResponseID();
  if (!isResponseIDValid(id)) {
    ZyAssertImplementation(__FILE__, __LINE__, "isResponseIDValid(id)",
                           "ZyUniverse::unregisterResponseModel: internal error: response ID %d is out of bounds.\n", id);
    return false;
  }
  if (id < kDefaultResponseCount) {
    LogDebug("ZyUniverse::unregisterResponseModel: response model with name '%s' is a default response and can't be "
             "unregistered.\n",
             model->getName());
    return false;
  }
  for (ZyCollisionGeometry* geometry : mCollisionGeometries)
    if (geometry->isResponseIDAssigned(id))
      LogDebug("ZyUniverse::unregisterResponseModel: The response model \"%s\" with response ID %d is still in use by "
               "collision geometries. Response ID will be removed from such cgs automatically.\n",
               nameOf(model, "*"), id);
  return _unregisterResponseModel(model);
}

bool ZyUniverse::_registerResponseModel(ZySmartPtr<ZyResponseModel> model, int id) {
  if (!isResponseIDValid(id)) {
    ZyAssertImplementation(__FILE__, __LINE__, "isResponseIDValid(id)",
                           "ZyUniverse::_registerResponseModel: internal error: response ID %d out of range.\n", id);
    return false;
  }
  if (!model) return false;
  if (model->getUniverse() && model->getResponseID() != ZyResponseModel::kInvalidResponseID) {
    if (model->getUniverse() == this) return true;
    LogDebug("ZyUniverse::_registerResponseModel: response model with name '%s' already registered in another "
             "universe.\n",
             model->getName());
    return false;
  }
  if (mResponseModels[static_cast<size_t>(id)]) {
    LogDebug("ZyUniverse::_registerResponseModel: response ID %d is already used.\n", id);
    return false;
  }
  if (model->isClone()) {
    const ZyResponseModel* cloned = clonedModelOf(model.get());
    if (!cloned) {
      ZyAssertImplementation(__FILE__, __LINE__, "cloned",
                             "ZyUniverse::_registerResponseModel: response model with name '%s' is a clone but has no "
                             "cloned model.\n",
                             model->getName());
      return false;
    }
    if (cloned->getUniverse() != this || !isResponseIDValid(cloned->getResponseID())) {
      LogDebug("ZyUniverse::_registerResponseModel: response model with name '%s' is a clone but its underlying cloned "
               "model is not registered in this universe.\n",
               model->getName());
      return false;
    }
  }
  for (ZyCollisionGeometry* geometry : mCollisionGeometries) {
    if (!geometry->isResponseIDAssigned(id)) continue;
    LogDebug("ZyUniverse::_registerResponseModel: A cg was found which has the response ID [%d] assigned that will be "
             "used for the response model \"%s\" that is about to be registered.\nThis case can only occur if "
             "previously an invalid response ID had been assigned to this cg. This response ID will be removed from "
             "the cg.\n",
             id, nameOf(model, "*"));
    geometry->removeResponseID(id);
  }
  model->_setResponseID(id);
  model->_setUniverse(this);
  mResponseModels[static_cast<size_t>(id)] = model;
  fillResponsePairs(*model);
  for (ZyUniverseObserver* observer : observersCopy()) observer->onResponseModelAdded(model.get());
  return true;
}

// The model registered earlier decides first; the new model answers only where it declines.
// For its pair with itself the new model decides, asked once.
void ZyUniverse::fillResponsePairs(ZyResponseModel& model) {
  if (!mBridge) return;
  for (size_t k = 0; k < mResponseModels.size(); ++k) {
    ZyResponseModel* other = mResponseModels[k].get();
    if (!other) continue;
    ZyResponsePair& pair = mBridge->getResponse(model.getResponseID(), static_cast<int>(k));
    if (!other->_fillResponsePair(model, pair) && other != &model) model._fillResponsePair(*other, pair);
  }
}

bool ZyUniverse::_unregisterResponseModel(ZySmartPtr<ZyResponseModel> model) {
  if (!model) {
    LogDebug("ZyUniverse::_unregisterResponseModel: response model can't be null.\n");
    return false;
  }
  const int id = model->getResponseID();
  if (!isResponseIDValid(id)) {
    ZyAssertImplementation(__FILE__, __LINE__, "isResponseIDValid(id)",
                           "ZyUniverse::_unregisterResponseModel: internal error: response ID %d is out of bounds.\n",
                           id);
    return false;
  }
  if (mResponseModels[static_cast<size_t>(id)].get() != model.get()) {
    ZyAssertImplementation(__FILE__, __LINE__, "mResponseModels[id] == model",
                           "ZyUniverse::_unregisterResponseModel: internal error: unable to retrieve response model.\n");
    return false;
  }
  // A hello of the model may have pointed the geometries' pairs at a request the model owns:
  // they go back to the bridge's table before the model can die.
  std::vector<ZyCollisionGeometry*> carriers;
  for (ZyCollisionGeometry* geometry : std::vector<ZyCollisionGeometry*>(mCollisionGeometries))
    if (geometry->isResponseIDAssigned(id)) {
      geometry->removeResponseID(id);
      carriers.push_back(geometry);
    }
  for (ZyUniverseObserver* observer : observersCopy()) observer->onResponseModelRemoved(model.get());
  mResponseModels[static_cast<size_t>(id)] = nullptr;
  mFreeResponseIDs.push_back(id);
  model->_setUniverse(nullptr);
  model->_setResponseID(ZyResponseModel::kInvalidResponseID);
  if (mBridge) {
    for (size_t k = 0; k < mBridge->getResponseCount(); ++k) mBridge->getResponse(id, static_cast<int>(k)).reset();
    std::vector<QelcModel*> models;
    for (ZyCollisionGeometry* geometry : carriers) models.push_back(geometry->getQelcModel());
    mBridge->rebindPairsOfAny(std::move(models));  // one walk: a walk per geometry is quadratic
  }
  return true;
}

size_t ZyUniverse::getPartPartCollisionRequestCount() const {
  return mBridge ? mBridge->getCollisionPairRequestCount() : 0;
}

// The table is quadratic in its IDs: it grows no further than the IDs below the cap.
bool ZyUniverse::setPartPartCollisionRequestCount(size_t count) {
  QEL_REFUSE_IN(kScope, count > static_cast<size_t>(kPartPartRequestIDCap), false,
                "request count %zu is above %d.\n", count, kPartPartRequestIDCap);
  return mBridge && mBridge->setCollisionPairRequestCount(count);
}

// --- observers ---

void ZyUniverse::registerObserver(ZyUniverseObserver* observer, bool notify) {
  QEL_REFUSE_IN(kScope, !observer, , "observer is null.\n");
  if (std::binary_search(mObservers.begin(), mObservers.end(), observer, observerPrecedes)) return;
  // Left registered there, it would be called by that universe after its end here.
  ZyUniverse* previous = observer->mUniverse;
  if (previous && previous != this) previous->unregisterObserver(observer, notify);
  mObservers.insert(std::lower_bound(mObservers.begin(), mObservers.end(), observer, observerPrecedes), observer);
  observer->mUniverse = this;
  if (notify) notifyContent(observer, true);
}

void ZyUniverse::unregisterObserver(ZyUniverseObserver* observer, bool notify) {
  QEL_REFUSE_IN(kScope, !observer, , "observer is null.\n");
  const auto at = std::lower_bound(mObservers.begin(), mObservers.end(), observer, observerPrecedes);
  if (at == mObservers.end() || *at != observer) return;
  mObservers.erase(at);
  observer->mUniverse = nullptr;
  if (notify) notifyContent(observer, false);
}

// Each list is walked over a copy: the observer may change the content from its callbacks.
// Solver groups are announced when added only: a group is never removed.
void ZyUniverse::notifyContent(ZyUniverseObserver* observer, bool added) {
  auto each = [](auto list, auto call) {
    for (auto* object : list) call(object);
  };
  each(mAssemblies, [&](ZyAssembly* a) { added ? observer->onAssemblyAdded(a) : observer->onAssemblyRemoved(a); });
  each(mParts, [&](ZyPart* p) { added ? observer->onPartAdded(p) : observer->onPartRemoved(p); });
  each(mCollisionGeometries, [&](ZyCollisionGeometry* g) {
    added ? observer->onCollisionGeometryAdded(g) : observer->onCollisionGeometryRemoved(g);
  });
  each(mAttachments,
       [&](ZyAttachment* a) { added ? observer->onAttachmentAdded(a) : observer->onAttachmentRemoved(a); });
  each(mConstraints,
       [&](ZyConstraint* c) { added ? observer->onConstraintAdded(c) : observer->onConstraintRemoved(c); });
  each(mExtensions,
       [&](ZyDynamicsExtension* e) { added ? observer->onExtensionAdded(e) : observer->onExtensionRemoved(e); });
  for (const ZySmartPtr<ZyResponseModel>& m : ZyArray<ZySmartPtr<ZyResponseModel>>(mResponseModels))
    added ? observer->onResponseModelAdded(m.get()) : observer->onResponseModelRemoved(m.get());
  if (!added) return;
  const int groups = getSolverGroupCount();
  for (int i = 0; i < groups; ++i) observer->onSolverGroupAdded(getSolverParameters(i));
}

// --- fluid states ---

// A dying universe makes none: its geometries and states may still ask while it ends.
ZyFluidInteractionUniverseUpdate* ZyUniverse::fluidInteractionStepper() {
  if (!mFluidUpdater && !mFluidUpdaterClosed) {
    auto* updater = new ZyFluidInteractionUniverseUpdate;
    mFluidUpdater = updater;
    addExtension(updater);
  }
  return mFluidUpdater.get();
}
const ZyFluidInteractionUniverseUpdate* ZyUniverse::fluidInteractionStepper() const {
  return const_cast<ZyUniverse*>(this)->fluidInteractionStepper();
}

// A state of another universe leaves it first; then it takes this universe's gravity.
void ZyUniverse::addFluidState(ZyFluidState* fluidState) {
  QEL_REFUSE_IN(kScope, !fluidState, , "fluidState is null.\n");
  ZyFluidInteractionUniverseUpdate* updater = fluidInteractionStepper();
  if (!updater) return;
  ZyUniverse* other = fluidState->getUniverse();
  if (other && other != this) {
    LogDebug(
        "ZyUniverse::AddFluidState: A fluid state can only be in one universe at a time. fs was removed from "
        "other universe.\n");
    other->removeFluidState(fluidState);
  }
  fluidState->setUniverse(this);
  fluidState->setGravity(getGravity());
  updater->addFluidState(fluidState);
}

bool ZyUniverse::removeFluidState(ZyFluidState* fluidState) {
  QEL_REFUSE_IN(kScope, !fluidState, false, "fluidState is null.\n");
  if (fluidState->getUniverse() != this) return false;
  fluidState->setUniverse(nullptr);
  ZyFluidInteractionUniverseUpdate* updater = _existingFluidInteractionStepper();
  return updater && updater->removeFluidState(fluidState);
}

int ZyUniverse::getFluidStateCount() const {
  const ZyFluidInteractionUniverseUpdate* updater = fluidInteractionStepper();
  return updater ? updater->getFluidStateCount() : 0;
}

ZyFluidState* ZyUniverse::getFluidState(int index) const {
  const ZyFluidInteractionUniverseUpdate* updater = fluidInteractionStepper();
  return updater ? updater->getFluidState(index) : nullptr;
}

void ZyUniverse::setFluidInteractionMultithreaded(bool enable) {
  if (ZyFluidInteractionUniverseUpdate* updater = fluidInteractionStepper()) updater->setMultithreaded(enable);
}
bool ZyUniverse::getFluidInteractionMultithreaded() const {
  const ZyFluidInteractionUniverseUpdate* updater = fluidInteractionStepper();
  return updater && updater->getMultithreaded();
}
void ZyUniverse::updateFluidStateGravity() {
  ZyFluidInteractionUniverseUpdate* updater = fluidInteractionStepper();
  if (!updater) return;
  const ZyMath::Vector3T<double> g = getGravity();
  for (int i = 0; i < updater->getFluidStateCount(); ++i) updater->getFluidState(i)->setGravity(g);
}

}  // namespace Zy
