// The ray-cast sensor's collector: which geometries touched the field-of-view volume this step.
#include <Zy/ZySensorIntersectHandler>

#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyDynamicsExtension>
#include <Zy/ZyHeightField>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyRayCastSensor>
#include <Zy/ZyTriangleMeshUVGrid>

#include <algorithm>

namespace Zy {

// Empties the handler's lists at the start of every step: what the last collision phase found
// and nobody scanned must not outlive the geometries it names. Destroyed by another owner, it
// lets the handler know.
class ZySensorIntersectHandler::PreStepClear : public ZyDynamicsExtension {
 public:
  explicit PreStepClear(ZySensorIntersectHandler* handler) : mHandler(handler) {}
  ~PreStepClear() override {
    // The handler's pointer is reset only while it still names this object. After that, the
    // handler's destructor deletes nothing and the next attach() makes a new extension.
    if (mHandler->mPreStep == this) mHandler->mPreStep = nullptr;
  }
  const char* getClassName() const override { return "ZySensorIntersectHandlerPreStep"; }
  void preStep() override { mHandler->clear(); }

 private:
  ZySensorIntersectHandler* mHandler;
};

namespace {

// Every occurrence goes, not just the first: notifyIntersect() appends without looking for
// duplicates, so one geometry may be listed several times.
void strike(ZyArray<ZyCollisionGeometry*>& list, const ZyCollisionGeometry* geometry) {
  list.erase(std::remove(list.begin(), list.end(), geometry), list.end());
}

}  // namespace

ZySensorIntersectHandler::ZySensorIntersectHandler(ZyRayCastSensor* sensor) : mSensor(sensor) {}

ZySensorIntersectHandler::~ZySensorIntersectHandler() {
  // Detaching comes first, so that the universe has let go of the extension and the observer
  // before the extension is deleted.
  if (ZyUniverse* universe = getUniverse()) detach(universe);
  delete mPreStep;
}

void ZySensorIntersectHandler::notifyIntersect(ZyUniverse::eIntersectEventType, ZyIntersectResult* result,
                                               ZyDynamicsResponseInput*) {
  if (!result || !result->isPairTouching()) return;
  ZyCollisionGeometry* a = nullptr;
  ZyCollisionGeometry* b = nullptr;
  result->getCollisionGeometryPair(&a, &b);
  const ZyCollisionGeometry* sensor = mSensor->getSensorGeometry();
  // The handler may be told of pairs that do not include the sensor's geometry; these are dropped
  // here.
  if (!sensor || (a != sensor && b != sensor)) return;
  ZyCollisionGeometry* other = a == sensor ? b : a;
  if (!other) return;
  const ZyGeometry* shape = other->getGeometry();
  // The class test is exact: a type derived from either terrain class lands in mOthers, as does a
  // geometry without a shape.
  const bool terrain = shape && (shape->isOfExactClassType(ZyHeightField::getStaticClassType()) ||
                                 shape->isOfExactClassType(ZyTriangleMeshUVGrid::getStaticClassType()));
  (terrain ? mTerrain : mOthers).push_back(other);
}

void ZySensorIntersectHandler::clear() {
  mTerrain.clear();
  mOthers.clear();
}

void ZySensorIntersectHandler::attach(ZyUniverse* universe) {
  universe->registerObserver(this, false);
  // The extension survives detach(), so attaching again reuses it.
  if (!mPreStep) mPreStep = new PreStepClear(this);
  universe->addExtension(mPreStep);
}

void ZySensorIntersectHandler::detach(ZyUniverse* universe) {
  if (mPreStep) universe->removeExtension(mPreStep);
  universe->unregisterObserver(this, false);
  // The lists hold plain pointers into the universe being left, so they are emptied with it.
  clear();
}

// Without this, a geometry removed between the collision phase and the next preStep() would leave
// a dangling pointer in a list.
void ZySensorIntersectHandler::onCollisionGeometryRemoved(ZyCollisionGeometry* geometry) {
  strike(mTerrain, geometry);
  strike(mOthers, geometry);
}

void ZySensorIntersectHandler::onUniverseAboutToBeDestroyed() { mSensor->setUniverse(nullptr); }

}  // namespace Zy
