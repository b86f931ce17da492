// A collision geometry and its model: the shape, the reference frame and body the model rides
// on, its membership of the universe's space, the part and universe links, the settings, the
// queries and the filter boxes. Response IDs, materials and fluid settings are in
// ZyCollisionGeometryResponse.cpp; states and clones in ZyCollisionGeometryState.cpp.
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCompositeCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyFrameStepperOption>
#include <Zy/ZyMassProperties>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QelcComposite.h"
#include "QelcModel.h"
#include "QelcPathIntersect.h"
#include "QelcSpace.h"
#include "QeldBody.h"

namespace Zy {

std::atomic<int> ZyCollisionGeometry::Callback::next{0};
bool ZyCollisionGeometry::sAutoFastMoving = false;
std::atomic<bool> ZyCollisionGeometry::sAutomaticGeometryOwnerListMaintenance{false};
ZyCollisionGeometry::FastMovingMaxIterations ZyCollisionGeometry::sFastMovingMaxIterations;

namespace {

constexpr const char* kScope = "ZyCollisionGeometry";
// A relative transform this close to the identity lets the model read the body in place.
constexpr double kIdentityTolerance = 1e-14;

// The model's update functions. The model owner is the geometry, which refreshes its filter
// boxes from the new absolute transform.
int updateFilterBoxesOf(QelcModel* model) {
  if (ZyCollisionGeometry* geometry = QelcModelGetCollisionGeometry(model)) geometry->updateFilterBoxes();
  return 1;
}

// transform = relative · reference, then the filter boxes.
int compoundAndUpdateFilterBoxes(QelcModel* model) {
  const int compounded = QelcModelCompoundTransforms(model);
  updateFilterBoxesOf(model);
  return compounded;
}

bool isFiniteTransform(const ZyTransform& t) { return QelAllFinite(t.data(), 16); }

}  // namespace

// --- process-wide settings ---

void ZyCollisionGeometry::enableAutoFastMoving(bool enable) { sAutoFastMoving = enable; }
bool ZyCollisionGeometry::isAutoFastMovingEnabled() { return sAutoFastMoving; }
void ZyCollisionGeometry::setAutomaticGeometryOwnerListMaintenance(bool enable) {
  sAutomaticGeometryOwnerListMaintenance = enable;
}
bool ZyCollisionGeometry::getAutomaticGeometryOwnerListMaintenance() { return sAutomaticGeometryOwnerListMaintenance.load(); }
ZyCollisionGeometry::FastMovingMaxIterations::operator int64_t() const { return QelcGetFastMovingMaxIterations(); }

ZyCollisionGeometry::FastMovingMaxIterations& ZyCollisionGeometry::FastMovingMaxIterations::operator=(int64_t cap) {
  QelcSetFastMovingMaxIterations(cap);
  return *this;
}

// --- construction and destruction ---

ZyCollisionGeometry::ZyCollisionGeometry() {
  ZyCollisionDetection_INCREF();
  assignResponseID(ZyUniverse::kResponseRigidBody);
}

ZyCollisionGeometry::ZyCollisionGeometry(ZyGeometry* geometry) {
  ZyCollisionDetection_INCREF();
  setGeometry(geometry);
  assignResponseID(ZyUniverse::kResponseRigidBody);
}

ZyCollisionGeometry::ZyCollisionGeometry(ZyGeometry* geometry, ZyMaterial* material) {
  ZyCollisionDetection_INCREF();
  assignResponseID(ZyUniverse::kResponseRigidBody);
  setGeometry(geometry);
  setMaterial(material);
}

ZyCollisionGeometry::ZyCollisionGeometry(ZyGeometry* geometry, ZyMaterial* material, const ZyTransform& relative)
    : ZyCollisionGeometry(geometry, material) {
  setTransformRelative(relative);
}

// A callback may delete other objects, but not this geometry: it runs inside its destructor.
ZyCollisionGeometry::~ZyCollisionGeometry() {
  std::vector<Callback> callbacks = std::move(mDestructionCallbacks);
  mDestructionCallbacks.clear();
  for (const Callback& callback : callbacks)
    if (callback.function) callback.function();
  setMaterial(nullptr);
  enableCollision(false);
  if (ZyCompositeCollisionGeometry* parent = getParent()) parent->removeCollisionGeometry(this);
  if (mPart) mPart->removeCollisionGeometry(this);
  if (mUniverse) mUniverse->removeCollisionGeometry(this);
  dropModelAndShape();
  delete mFluidInteractionData;
  mFluidInteractionData = nullptr;
  ZyCollisionDetection_DECREF();
}

// --- shape and model ---

// The fluid updater, once there is one, lets go of the geometry here as well.
void ZyCollisionGeometry::dropModelAndShape() {
  _leaveFluidInteraction(mUniverse);
  if (mModel) {
    if (mUniverse && QelcModelGetSpace(mModel)) mUniverse->removeQelcModel(mModel);
    QelcModelSetRelativeTransformPtrs(mModel, nullptr, nullptr, nullptr);
    QelcModelSetCollisionGeometry(mModel, nullptr);
    QelcModelDestroy(mModel);
    mModel = nullptr;
    if (mGeometry) mGeometry->_removeModelUser();
  }
  if (!mGeometry) return;
  mGeometry->removeOwner(this);
  mGeometry = nullptr;
}

// Each step that can fail comes before the old model and shape go, so that a refusal leaves
// them as they were.
void ZyCollisionGeometry::setGeometry(ZyGeometry* geometry) {
  ZY_ASSERT(geometry != nullptr, "ZyCollisionGeometry::setGeometry: geometry can not be NULL.\n");
  if (!geometry || geometry == mGeometry.get()) return;
  // Held from here: a shape nobody else holds is released when it is refused, and outlives the
  // old shape, which may be its last holder, when it is taken.
  const ZySmartPtr<ZyGeometry> held(geometry);
  // A model needs a record to stand on.
  QEL_REFUSE_IN(kScope, !geometry->getQelcGeometry(), , "the shape %s has no geometry.\n", geometry->getClassName());
  QelcModel* model = QelcModelCreate(geometry->getQelcGeometry());
  if (!model) {
    LogError("ZyCollisionGeometry::setGeometry: cannot create the collision model of %s.\n", geometry->getClassName());
    return;
  }
  QelcModelSetCollisionGeometry(model, this);
  // What the application set on the old model carries over to the new one.
  if (mModel) {
    model->parent = mModel->parent;
    QelcModelSetContactTolerance(model, QelcModelGetContactTolerance(mModel));
    model->intersectFilter = mModel->intersectFilter;
  }
  // In a universe the new shape's materials are in use before the old shape's are let go: one
  // that both maps hold stays in the table, with the pairs locked to it.
  geometry->_registerAllMaterials(mUniverse);
  const ZySmartPtr<ZyGeometry> old = mGeometry;
  // The parent's arrays hold the model: it leaves them before it goes, the new one takes its
  // place before anything walks the children again.
  ZyCompositeCollisionGeometry* parent = getParent();
  if (parent) parent->eraseChildModel(mModel);
  dropModelAndShape();
  if (old) old->_unregisterAllMaterials(mUniverse);
  mModel = model;
  mGeometry = held;
  if (parent) parent->appendChildModel(this);
  geometry->_addModelUser();
  geometry->build();
  if (sAutomaticGeometryOwnerListMaintenance) geometry->addOwner(this);
  updateBodyProperties();
  updateReferenceFrame();
  updateAbsoluteTransform();
  updateSpaceProperties();
  updateMassPropertiesPart();
  updateFluidInteractionProperties();
  setDirtyFlag();
  setRequestID(ZyGeometry::getDefaultRequestID(geometry), true);
}

ZyCollisionGeometry* ZyCollisionGeometry::parentGeometry() const {
  return mModel && mModel->parent ? QelcModelGetCollisionGeometry(mModel->parent) : nullptr;
}

ZyCompositeCollisionGeometry* ZyCollisionGeometry::getParent() const {
  // Only composites own parent models.
  return static_cast<ZyCompositeCollisionGeometry*>(parentGeometry());
}

void ZyCollisionGeometry::setParent(ZyCompositeCollisionGeometry* parent) {
  if (parent)
    parent->addCollisionGeometry(this);
  else if (ZyCompositeCollisionGeometry* current = getParent())
    current->removeCollisionGeometry(this);
}

void ZyCollisionGeometry::_setParent(ZyCompositeCollisionGeometry* parent) {
  if (!mModel) return;
  QelcModel* parentModel = parent ? parent->getQelcModel() : nullptr;
  if (mModel->parent == parentModel) return;
  mModel->parent = parentModel;
  updateReferenceFrame();
  updateAbsoluteTransform();
  setDirtyFlag();
}

ZyPart* ZyCollisionGeometry::getPartRecursive() const {
  ZyPart* part = mPart;
  for (const ZyCollisionGeometry* g = parentGeometry(); g; g = g->parentGeometry()) part = g->mPart;
  return part;
}

// --- reference frame, body and mass ---

// Four cases: on a part with an identity relative transform the model reads the body's matrix
// in place; on a part otherwise, and below a parent model, it compounds the relative transform
// with its reference (the parent's transform, else the body's) into the absolute storage; a free
// geometry's relative transform is its absolute one.
void ZyCollisionGeometry::updateReferenceFrame() {
  if (!mModel) return;
  QeldBody* body = mPart ? mPart->getQeldBody() : nullptr;
  double* parentTransform = mModel->parent ? mModel->parent->transform : nullptr;
  const bool filters = !mFilterBoxes.empty();
  if (body && !parentTransform && mRelativeTransform.isIdentity(kIdentityTolerance)) {
    QelcModelSetRelativeTransformPtrs(mModel, nullptr, nullptr, QeldBodyGetTransformPtr(body));
    QelcModelSetUpdateCallback(mModel, filters ? &updateFilterBoxesOf : nullptr);
  } else if (body || parentTransform) {
    double* reference = parentTransform ? parentTransform : QeldBodyGetTransformPtr(body);
    QelcModelSetRelativeTransformPtrs(mModel, mRelativeTransform.data(), reference, mAbsoluteTransform.data());
    QelcModelSetUpdateCallback(mModel, filters ? &compoundAndUpdateFilterBoxes : &QelcModelCompoundTransforms);
  } else {
    QelcModelSetRelativeTransformPtrs(mModel, nullptr, nullptr, mRelativeTransform.data());
    QelcModelSetUpdateCallback(mModel, filters ? &updateFilterBoxesOf : nullptr);
  }
}

void ZyCollisionGeometry::updateAbsoluteTransform() {
  if (mModel) QelcModelUpdate(mModel);
}

// Without a body the velocities are the parent composite's, else the collision layer's shared
// zero vector.
void ZyCollisionGeometry::updateBodyProperties() {
  if (!mModel) return;
  QeldBody* body = mPart ? mPart->getQeldBody() : nullptr;
  QelcModelSetBodyData(mModel, body);
  if (!body && mModel->parent) {
    const QelcModel* p = mModel->parent;
    mModel->setVelocity(mModel, p->linearVelocity, p->angularVelocity, p->linearAcceleration);
    return;
  }
  if (!body) {
    double* zero = const_cast<double*>(QelcModelGetZeroVector());
    mModel->setVelocity(mModel, zero, zero, zero);
    return;
  }
  mModel->setVelocity(mModel, QeldBodyGetLinearVelocityPtr(body), QeldBodyGetAngularVelocityPtr(body),
                      QeldBodyGetLinearAccelerationPtr(body));
}

// A child's part is its composite's.
void ZyCollisionGeometry::updateMassPropertiesPart() {
  if (mPart)
    mPart->_updateMass();
  else if (ZyCompositeCollisionGeometry* parent = getParent())
    parent->_childChanged();
}

void ZyCollisionGeometry::updateMassPropertiesCollisionGeometry() {
  if (!mModel || !mPart || !mPart->getMassProperties()) return;
  const Vector3 com = mPart->getMassProperties()->getCOMPositionLocal();
  QelcModelSetCOMRelativePosition(mModel, com.data());
}

// --- transforms ---

const ZyTransform& ZyCollisionGeometry::getTransformAbsolute() const {
  return mModel && mModel->transform ? ZyTransform::view(mModel->transform) : mRelativeTransform;
}

void ZyCollisionGeometry::setTransformRelative(const ZyTransform& relative) {
  QEL_REFUSE_IN(kScope, !isFiniteTransform(relative), , "the transform must be finite.\n");
  if (&relative != &mRelativeTransform) mRelativeTransform = relative;
  updateReferenceFrame();
  updateAbsoluteTransform();
  updateMassPropertiesPart();
}

// r with r · R = t, R the reference the relative transform is taken in.
void ZyCollisionGeometry::setTransformAbsolute(const ZyTransform& absolute) {
  QEL_REFUSE_IN(kScope, !isFiniteTransform(absolute), , "the transform must be finite.\n");
  const ZyTransform* reference = nullptr;
  if (const ZyCollisionGeometry* parent = parentGeometry())
    reference = &parent->getTransformAbsolute();
  else if (mPart)
    reference = &mPart->getTransform();
  if (!reference) {
    setTransformRelative(absolute);
    return;
  }
  ZyTransform relative = ZyTransform::kIdentity;
  relative.compoundFirstThenInverseSecond(absolute, *reference);
  setTransformRelative(relative);
}

// --- part and universe ---

namespace {

// Calls f with the model of every geometry of part other than self that is in a universe with
// collision on.
template <class F>
void forEachCollidingModel(const ZyPart* part, const ZyCollisionGeometry* self, F f) {
  for (ZyCollisionGeometry* other : part->getCollisionGeometries())
    if (other && other != self && other->getUniverse() && other->isCollisionEnabled() && other->getQelcModel())
      f(other->getQelcModel());
}

// A running contact update walks the model's pairs; the bridge steps its cursors past them
// before parking moves them to the space's retired list.
void beforeParking(ZyUniverse* universe, QelcModel* model) {
  if (universe && universe->getBridge()) universe->getBridge()->_onModelLeaving(model);
}

}  // namespace

// While the bridge reads the space (a closed batch) a pair that arrived in that batch cannot be
// switched off. Parked, the model has no pairs, so the switch takes; back in the broad phase it
// pairs only where it may. Parking retires the model's pairs (those allowed arrive again after
// the batch), so it is done only when a switch was refused.
void ZyCollisionGeometry::disablePairsWithPart(ZyPart* part) {
  QelcSpace* space = mModel ? QelcModelGetSpace(mModel) : nullptr;
  if (!part || !space || !mUniverse || !mCollisionEnabled) return;
  bool refused = false;
  forEachCollidingModel(part, this, [&](QelcModel* other) {
    if (QelcModelGetSpace(other) == space && !QelcSpaceDisablePair(mModel, other)) refused = true;
  });
  if (!refused) return;
  const bool parked = QelcModelGetTemporaryDisabledStatus(mModel) == kTemporaryDisabledParked;
  if (!parked) {
    beforeParking(mUniverse, mModel);
    QelcSpaceParkModel(mModel, 1);
  }
  forEachCollidingModel(part, this, [&](QelcModel* other) { QelcSpaceDisablePair(mModel, other); });
  if (!parked) QelcSpaceParkModel(mModel, 0);
}

// The part keeps its list, its mass and its universe's list in step; the link alone would leave
// the part holding a geometry that no longer names it.
void ZyCollisionGeometry::setPart(ZyPart* part) {
  if (part == mPart) return;
  if (part)
    part->addCollisionGeometry(this);
  else
    mPart->removeCollisionGeometry(this);
}

// Re-inserting the model drops its pairs and the pair switches of its space id; the switches
// with the old part's geometries are then enabled again.
void ZyCollisionGeometry::_setPart(ZyPart* part) {
  if (part == mPart) return;
  ZyPart* old = mPart;
  mPart = part;
  if (old && mUniverse && mCollisionEnabled && mModel) {
    if (QelcModelGetSpace(mModel)) mUniverse->removeQelcModel(mModel);
    mUniverse->insertQelcModel(mModel);
    forEachCollidingModel(old, this, [&](QelcModel* other) { QelcSpaceEnablePair(mModel, other); });
  }
  disablePairsWithPart(part);
  updateBodyProperties();
  updateReferenceFrame();
  updateAbsoluteTransform();
  updateFluidInteractionProperties();
  updateMassPropertiesCollisionGeometry();
  setDirtyFlag();
}

// Through the universe, whose list would otherwise keep a geometry it no longer owns.
void ZyCollisionGeometry::setUniverse(ZyUniverse* universe) {
  if (universe == mUniverse) return;
  if (universe)
    universe->addCollisionGeometry(this);
  else
    mUniverse->removeCollisionGeometry(this);
}

// The pairs with the part's other geometries are disabled as the model enters the new space
// (updateSpaceProperties).
void ZyCollisionGeometry::_setUniverse(ZyUniverse* universe) {
  if (universe == mUniverse) return;
  ZyUniverse* old = mUniverse;
  _leaveFluidInteraction(old);
  _unregisterAllMaterials(old);
  mUniverse = universe;
  _registerAllMaterials(universe);
  if (old && mModel && QelcModelGetSpace(mModel)) old->removeQelcModel(mModel);
  updateSpaceProperties();
  updateFluidInteractionProperties();
  setDirtyFlag();
}

// --- space properties ---

// Inside a batch of changes the model is refit at once (a static one frozen again after);
// outside one only its frozen state follows the static flag. A model entering a space never
// pairs with the other geometries of its part, whatever the space remembered of its id.
void ZyCollisionGeometry::updateSpaceProperties() {
  if (!mModel) return;
  if (mUniverse) {
    QelcSpace* space = mUniverse->getQelcSpace();
    if (mCollisionEnabled && space && QelcModelGetSpace(mModel) != space) {
      const size_t request = static_cast<size_t>(std::max(0, mModel->requestID));
      if (mUniverse->getPartPartCollisionRequestCount() <= request)
        mUniverse->setPartPartCollisionRequestCount(
            std::min(2 * request, static_cast<size_t>(ZyUniverse::kPartPartRequestIDCap)));
      if (mUniverse->insertQelcModel(mModel)) disablePairsWithPart(mPart);
    } else if (!mCollisionEnabled && QelcModelGetSpace(mModel)) {
      mUniverse->removeQelcModel(mModel);
    }
  }
  if (QelcSpace* space = QelcModelGetSpace(mModel)) {
    const bool frozen = QelcSpaceModelIsFrozen(mModel);
    if (QelcSpaceIsChanging(space)) {
      mModel->pathFlag = mFastMoving && !mStatic;
      if (frozen) QelcSpaceUnfreezeModel(mModel);
      if (mStatic) {
        QelcSpaceUpdateModel(mModel);
        QelcSpaceFreezeModel(mModel);
      } else {
        // Over the frame's step; a geometry changed while no frame exists makes none.
        const ZyFrame* frame = ZyFrame::currentInstance();
        QelcSpacePathUpdateModel(mModel, 1, frame ? frame->getTimeStep() : 0.0);
      }
    } else if (!mStatic && frozen) {
      QelcSpaceUnfreezeModel(mModel);
    } else if (mStatic && !frozen) {
      QelcSpaceFreezeModel(mModel);
    }
  }
  if (mCollisionEnabled)
    if (ZyCollisionGeometry* parent = parentGeometry()) parent->updateSpaceProperties();
  if (mTemporaryDisabledStatus == kTemporaryDisabledParked &&
      QelcModelGetTemporaryDisabledStatus(mModel) != kTemporaryDisabledParked)
    beforeParking(mUniverse, mModel);
  QelcModelSetTemporaryDisabledStatus(mModel, mTemporaryDisabledStatus);
  _validateAndUpdateResponseIDs();
}

// --- settings ---

// The part wakes and leaves its automatic merges: what it touches changes.
void ZyCollisionGeometry::enableCollision(bool enable) {
  if (enable == mCollisionEnabled) return;
  if (mPart) {
    mPart->wakeDynamics(true);
    mPart->autoUnmerge();
  }
  mCollisionEnabled = enable;
  updateSpaceProperties();
  setDirtyFlag();
}

void ZyCollisionGeometry::enableMass(bool enable) {
  if (enable == mMassEnabled) return;
  mMassEnabled = enable;
  updateMassPropertiesPart();
}

void ZyCollisionGeometry::setStatic(bool on) {
  if (on == mStatic) return;
  mStatic = on;
  updateSpaceProperties();
}

void ZyCollisionGeometry::enableFastMoving(bool enable) {
  if (enable == mFastMoving) return;
  mFastMoving = enable;
  updateSpaceProperties();
}

void ZyCollisionGeometry::setTemporaryDisabledStatus(TemporaryDisabledStatus status) {
  if (status == mTemporaryDisabledStatus) return;
  mTemporaryDisabledStatus = status;
  updateSpaceProperties();
  setDirtyFlag();
}

int ZyCollisionGeometry::getRequestID() const { return mModel ? QelcModelGetRequestID(mModel) : 0; }

// With updatePairs the bridge re-binds the pairs already bound to the new request row.
bool ZyCollisionGeometry::setRequestID(int id, bool updatePairs) {
  QEL_REFUSE_IN(kScope, id < 0, false, "request ID %d is negative.\n", id);
  QEL_REFUSE_IN(kScope, id >= ZyUniverse::kPartPartRequestIDCap, false, "request ID %d is not below %d.\n", id,
                ZyUniverse::kPartPartRequestIDCap);
  // Outside a universe no table says which rows exist; inside one the bridge's does.
  const ZyBridge* bridge = mUniverse ? mUniverse->getBridge() : nullptr;
  QEL_REFUSE_IN(kScope, bridge && size_t(id) >= bridge->getCollisionPairRequestCount(), false,
                "request ID %d is not below the request count %zu.\n", id, bridge->getCollisionPairRequestCount());
  if (!mModel || QelcModelGetRequestID(mModel) == id) return true;
  QelcModelSetRequestID(mModel, id);
  updateSpaceProperties();
  if (updatePairs && mUniverse && mCollisionEnabled && mUniverse->getBridge())
    mUniverse->getBridge()->updatePairsForNewCollisionGeometryRequest(this);
  return true;
}

double ZyCollisionGeometry::getContactTolerance() const {
  return mModel ? QelcModelGetContactTolerance(mModel) : 0.0;
}

void ZyCollisionGeometry::setContactTolerance(double tolerance) {
  QEL_REFUSE_IN(kScope, !std::isfinite(tolerance) || tolerance < 0.0, , "tolerance %g must be finite and not negative.\n",
                tolerance);
  if (mModel) QelcModelSetContactTolerance(mModel, tolerance);
}

ZyIntersectFilter* ZyCollisionGeometry::getIntersectFilter() const { return mModel ? mModel->intersectFilter : nullptr; }

bool ZyCollisionGeometry::setInternalID(int id) {
  QEL_REFUSE_IN(kScope, id < 0, false, "the internal id %d is negative.\n", id);
  mInternalID = id;
  return true;
}

void ZyCollisionGeometry::setIntersectFilter(ZyIntersectFilter* filter) {
  if (mModel) mModel->intersectFilter = filter;
}

void ZyCollisionGeometry::setDirtyFlag() {
  mDirty = true;
  if (mUniverse) mUniverse->collisionGeometryDirty(this);
}

// --- queries ---

bool ZyCollisionGeometry::computeMassPropertiesFromMass(double mass, double com[3], double inertia[3][3],
                                                        double* volume) const {
  QEL_REFUSE_IN(kScope, !com || !inertia, false, "com and inertia must not be null.\n");
  QEL_REFUSE_IN(kScope, !std::isfinite(mass) || mass < 0.0, false, "mass %g must be finite and not negative.\n", mass);
  if (!mModel) return false;
  double frame[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  double I[3][3];
  double v = 0.0;
  if (!QelcModelGetMassProperties(mModel, frame, I, &v)) return false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inertia[i][j] = mass * I[i][j];
  if (volume) *volume = v;
  for (int k = 0; k < 3; ++k) com[k] = frame[3][k];
  return true;
}

// The model stores the origin's offset from the centre of mass, negated, in the model frame:
// the centre is t − offset·R.
void ZyCollisionGeometry::getCOM(double com[3]) const {
  QEL_REFUSE_IN(kScope, !com, , "com must not be null.\n");
  if (!mModel || !mModel->transform) return;
  const double* T = mModel->transform;
  const double* o = mModel->comOffset;
  for (int k = 0; k < 3; ++k) com[k] = T[12 + k] - (o[0] * T[k] + o[1] * T[4 + k] + o[2] * T[8 + k]);
}

ZyCollisionGeometry::Vector3 ZyCollisionGeometry::getExtremePoint(const Vector3& direction) const {
  Vector3 point(0.0, 0.0, 0.0);
  if (mGeometry) mGeometry->getExtremePoint(getTransformAbsolute().matrix(), direction.data(), point.data());
  return point;
}

ZyMath::BoundingBoxT<double> ZyCollisionGeometry::getBoundingBox() const {
  ZyMath::BoundingBoxT<double> box;
  if (mModel) QelcModelGetAABB(mModel, box.min.data(), box.max.data());
  return box;
}

ZyMath::BoundingSphere ZyCollisionGeometry::getBoundingSphere() const {
  ZyMath::BoundingSphere sphere(Vector3(0.0, 0.0, 0.0), -1.0);
  if (mModel) QelcModelGetBSphere(mModel, sphere.center.data(), &sphere.radius);
  return sphere;
}

void ZyCollisionGeometry::getAABBRef(const ZyTransform& reference, Vector3* min, Vector3* max, double dt) const {
  QEL_REFUSE_IN(kScope, !min || !max, , "min and max must not be null.\n");
  QEL_REFUSE_IN(kScope, !std::isfinite(dt), , "dt %g must be finite.\n", dt);
  if (mModel) QelcModelGetPathAABBRef(mModel, min->data(), max->data(), reference.data(), dt);
}

// --- filter boxes ---

void ZyCollisionGeometry::addFilterBox(const ZyOBB& box) {
  QEL_REFUSE_IN(kScope, !QelIsFinite3(box.dims) || !isFiniteTransform(box.transform), ,
                "the box must be finite.\n");
  QEL_REFUSE_IN(kScope, box.dims[0] < 0.0 || box.dims[1] < 0.0 || box.dims[2] < 0.0, ,
                "the box dimensions must not be negative.\n");
  mFilterBoxes.push_back(box);
  updateReferenceFrame();
  updateFilterBoxes();
}

void ZyCollisionGeometry::removeFilterBox(const ZyOBB& box) {
  for (size_t i = 0; i < mFilterBoxes.size(); ++i) {
    if (mFilterBoxes[i] != box) continue;
    mFilterBoxes.erase(mFilterBoxes.begin() + i);
    updateReferenceFrame();
    updateFilterBoxes();
    return;
  }
}

void ZyCollisionGeometry::updateFilterBoxes() {
  mFilterBoxesAbsolute.clear();
  const ZyTransform& absolute = getTransformAbsolute();
  for (const ZyOBB& box : mFilterBoxes) {
    ZyOBB world = box;
    world.transform.postCompound(absolute);
    mFilterBoxesAbsolute.push_back(world);
  }
}

// p is inside when its offset from the centre projects strictly within half a side on every axis.
bool ZyCollisionGeometry::filterBoxesContain(const double point[3]) const {
  for (const ZyOBB& box : mFilterBoxesAbsolute) {
    const double* t = box.transform.data();
    const double d[3] = {point[0] - t[12], point[1] - t[13], point[2] - t[14]};
    bool in = true;
    for (int axis = 0; axis < 3 && in; ++axis) {
      const double along = d[0] * t[4 * axis] + d[1] * t[4 * axis + 1] + d[2] * t[4 * axis + 2];
      in = std::fabs(along) < box.dims[axis] * 0.5;
    }
    if (in) return true;
  }
  return false;
}

// --- destruction callbacks ---

int ZyCollisionGeometry::registerDestructionCallback(const std::function<void()>& callback) {
  const int id = ++Callback::next;
  mDestructionCallbacks.push_back({id, callback});
  return id;
}

void ZyCollisionGeometry::unregisterDestructionCallback(int id) {
  auto& list = mDestructionCallbacks;
  list.erase(std::remove_if(list.begin(), list.end(), [id](const Callback& c) { return c.id == id; }), list.end());
}

// --- self-test ---

void ZyCollisionGeometry::invariant() const {
  ZY_ASSERT(mModel != nullptr, "ZyCollisionGeometry::invariant: a collision geometry must have a model\n");
  const ZyCollisionGeometry* parent = parentGeometry();
  ZY_ASSERT(!(parent && mUniverse),
            "ZyCollisionGeometry::invariant: a collision geometry cannot both have a parent and be in a universe\n");
  ZY_ASSERT(!(parent && mPart),
            "ZyCollisionGeometry::invariant: a collision geometry cannot both have a parent and be in a part\n");
  ZY_ASSERT(!mPart || !mPart->getUniverse() || mPart->getUniverse() == mUniverse,
            "ZyCollisionGeometry::invariant: a collision geometry cannot be in a different universe than it's part\n");
  if (!mModel) return;
  if (mUniverse)
    ZY_ASSERT((QelcModelGetSpace(mModel) == mUniverse->getQelcSpace()) == mCollisionEnabled,
              "ZyCollisionGeometry::invariant: a model is in a space if, and only if, it's collision geometry is an "
              "universe and is enabled\n");
  ZY_ASSERT(QelcModelGetBodyData(mModel) == (mPart ? mPart->getQeldBody() : nullptr),
            "ZyCollisionGeometry::invariant: a model's body must match it's part's body\n");
}

// The stability checks name geometries through this.
const char* ZyFrameStepperOptionCollisionGeometryName(const ZyCollisionGeometry* geometry) {
  return geometry->getName();
}

}  // namespace Zy

// --- what the collision layer asks of a geometry ---

bool QelcCollisionGeometryIsCollisionEnabled(const Zy::ZyCollisionGeometry* geometry) {
  return geometry->isCollisionEnabled();
}

bool QelcCollisionGeometryIsMassEnabled(const Zy::ZyCollisionGeometry* geometry) { return geometry->isMassEnabled(); }

QelcModel* QelcCollisionGeometryGetModel(const Zy::ZyCollisionGeometry* geometry) { return geometry->getQelcModel(); }
