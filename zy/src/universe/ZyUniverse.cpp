// The universe as a whole: construction in two stages, teardown, the partition coupling, the
// reference-counted start of the collision layer, the collision settings it forwards to its
// bridge, and the links through which the frame, its stepper option and the world step reach
// universes. The phases, the content and the solver groups are in ZyUniversePhases.cpp,
// ZyUniverseContent.cpp and ZyUniverseSolverGroups.cpp.
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionPairRequest>
#include <Zy/ZyConstraint>
#include <Zy/ZyContactSensorResponseModel>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyDynamicsExtension>
#include <Zy/ZyFrame>
#include <Zy/ZyFrameStepperOption>
#include <Zy/ZyIntersectSubscriberLogging>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyPart>
#include <Zy/ZyPsSphResponseModel>
#include <Zy/ZyPsPBResponseModel>
#include <Zy/ZyPsStdResponseModel>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZySolverParameters>
#include <Zy/ZyStructuredArrays>
#include <Zy/ZyTouchSensorResponseModel>
#include <Zy/ZyAssembly>
#include <Zy/ZyUniverse>
#include <ZyPlatform/CPU.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "CnvScratchTriangles.h"
#include "QelCheck.h"
#include "QelcContactSimplify.h"
#include "QelcConvexDistance.h"
#include "QelcCore.h"
#include "QelcModel.h"
#include "QelcPrimitiveDistance.h"
#include "QelcPs.h"
#include "QelcPsPairs.h"
#include "QelcSpace.h"
#include "QelcHeightFieldDistance.h"
#include "QelcTriangleMeshDistance.h"
#include "QelcTriangleMeshPrimitiveDistance.h"
#include "QelcTriangleMeshHeightField.h"
#include "QelcTriangleMeshPairs.h"
#include "QelcTriangleMeshTriangleList.h"
#include "QelcTriangleMeshTriangleMesh.h"
#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldGrouping.h"
#include "QeldWorld.h"
#include "QeldWorldStepHooks.h"
#include "QeldsUsesAVX.h"
#include "ZyCollisionDetectionInternal.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyUniverse";
constexpr int kPriority = 5;
// Solver groups 0 to 9 exist from the start.
constexpr int kLastInitialSolverGroup = 9;

// The default model contact tolerance that the collision layer takes when it starts. Written
// under the universes' lock but read by getDefaultContactTolerance on any thread: an atomic.
std::atomic<double> gDefaultContactTolerance{0.001};

// Hands the stored tolerance to the collision layer, which keeps its own atomic copies, with
// cosine as the second degeneracy threshold. Called with the universes' lock held.
void applyDefaultContactTolerance(double cosine) {
  const double tolerance = gDefaultContactTolerance.load(std::memory_order_relaxed);
  QelcModelSetDefaultContactTolerance(&tolerance);
  QelcSetContactDegeneracyThreshold(tolerance, cosine);
}

// The process-wide state of the universes, made and ended on any thread: the count of the
// collision layer and the universes alive, both under the one lock (the first universe starts
// the layer while the others wait). Never freed, so a universe may still die during the exit.
struct Universes {
  std::mutex lock;
  uint64_t collisionDetectionCount = 0;  // universes holding the collision layer
  // The collision layer's default pair request while the layer runs, null otherwise.
  ZyCollisionPairRequest* defaultRequest = nullptr;
  // So that the frame's links answer only for real universes: the frame may be handed any
  // address.
  std::vector<ZyUniverse*> live;
};

Universes& universes() {
  static auto* state = new Universes;
  return *state;
}

// Call with the lock held.
bool isLiveLocked(const ZyUniverse* universe) {
  const std::vector<ZyUniverse*>& live = universes().live;
  return universe && std::find(live.begin(), live.end(), universe) != live.end();
}

bool isLive(const ZyUniverse* universe) {
  std::lock_guard<std::mutex> guard(universes().lock);
  return isLiveLocked(universe);
}

// The geometry types first, since every later registration names them; the composite's entries
// before every other family's, so that each pair with a composite reaches the composite's
// functions; the composite's distance last among the distances. Registrars that are not in the
// library yet join at the places named.
void startCollisionLayer() {
  QelcDefaultInit();
  QelcPrimitivesRegisterTypes();
  QelcTriangleMeshRegisterType();
  QelcConvexMeshRegisterType();
  QelcHeightFieldQueryInterfaceRegisterType();
  QelcTriangleMeshConvexMeshRegisterInteraction();
  QelcCompositeRegisterType();
  QelcCompositeGenericRegisterInteractions();
  QelcTriangleListLineSegmentRegisterInteraction();
  QelcTriangleMeshTriangleMeshRegisterInteraction();
  QelcTriangleMeshPrimitivesRegisterInteractions();
  QelcTriangleMeshTriangleListRegisterInteraction();
  QelcTriangleMeshHeightFieldQueryInterfaceRegisterInteraction();
  QelcTriangleMeshCapsuleRegisterInteraction();
  QelcPrimitivesRegisterInteractions();
  QelcHolesPrimitivesRegisterInteractions();
  QelcCapsulePrimitiveRegisterInteraction();
  QelcHeightFieldQueryInterfacePrimitivesRegisterInteractions();
  QelcConvexMeshTriangleListRegisterInteraction();
  QelcConvexMeshPrimitivesRegisterInteractions();
  QelcCapsuleConvexMeshRegisterInteraction();
  QelcConvexMeshHeightFieldQueryInterfaceRegisterInteraction();
  QelcTriangleMeshPrimitiveRegisterApproximateDistance();
  QelcTriangleMeshPrimitiveRegisterDistance();
  QelcTriangleMeshTriangleMeshRegisterApproximateDistance();
  QelcTriangleMeshTriangleMeshRegisterDistance();
  QelcPrimitiveHeightFieldQueryInterfaceRegisterDistance();
  QelcPrimitivePrimitiveRegisterApproximateDistance();
  QelcPrimitivePrimitiveRegisterDistance();
  QelcConvexRegisterDistance();
  QelcCompositeGenericRegisterDistance();
  applyDefaultContactTolerance(static_cast<double>(0.99f));
  // The process-wide default pair request, with face normals first; it lives until the layer
  // stops. Called with the universes' lock held.
  auto* request = new ZyCollisionPairRequest;
  QelcRequestInit(request->getRequest());
  QelcSetDefaultRequestPtr(request->getRequest());
  request->setFaceNormalsFirst(true);
  universes().defaultRequest = request;
  // The particle type and its interactions join here.
  QelcPsRegisterType();
  const int particleThreads = ZyFrame::currentInstance() ? ZyFrame::currentInstance()->getMaxThreadCount() : 1;
  QelcPsBoxRegisterInteraction();
  QelcPsCapsuleRegisterInteraction();
  QelcPsCylinderRegisterInteraction();
  QelcPsPlaneRegisterInteraction();
  QelcPsRGHeightFieldRegisterMTInteraction(particleThreads);
  QelcPsSphereRegisterInteraction();
  QelcPsTriangleListRegisterMTInteraction(particleThreads);
}

// The particle buffers are freed here once they exist. The built-in request becomes the default
// again; QelcTerm's term actions set every type id, the composite's included, back to -1.
void stopCollisionLayer() {
  // Also a term action of the layer: releasing the scratch triangles twice is harmless.
  QelcConvexMeshTriangleListTermAction(nullptr);
  QelcRequestDefaultInit();
  delete universes().defaultRequest;
  universes().defaultRequest = nullptr;
  QelcPsRGHeightFieldUnRegisterMTInteraction();
  QelcPsTriangleListUnRegisterMTInteraction();
  QelcTerm();
}

}  // namespace

// --- construction and teardown ---

ZyUniverse::ZyUniverse(int maxCollisionGeometries, int maxCollisionGeometryPairs, ZyMaterialTable* materialTable)
    : ZyStepperBase(kPriority) {
  {
    std::lock_guard<std::mutex> guard(universes().lock);
    universes().live.push_back(this);
  }
  // The even maximum is ((n + 1) / 2) * 2, which n = INT_MAX overflows.
  if (maxCollisionGeometries < 1 || maxCollisionGeometries == INT_MAX) {
    QelRefuseIn(kScope, __func__, "the geometry maximum %d is not in [1, %d]; %d is used.\n", maxCollisionGeometries,
                INT_MAX - 1, kCollisionGeometryDefaultMaxCount);
    maxCollisionGeometries = kCollisionGeometryDefaultMaxCount;
  }
  if (maxCollisionGeometryPairs < 0) {
    QelRefuseIn(kScope, __func__, "the pair maximum %d is negative; %d is used.\n", maxCollisionGeometryPairs,
                kCollisionGeometryDefaultPairMaxCount);
    maxCollisionGeometryPairs = kCollisionGeometryDefaultPairMaxCount;
  }
  ZyCollisionDetection_INCREF();
  init(maxCollisionGeometries, maxCollisionGeometryPairs, materialTable);
  // Room for the rules up front: adding them between steps and the per-geometry filtering of a
  // step then allocate nothing.
  mCollisionRules.reserve(kCollisionRuleReserve);
  mPendingCollisionRules.reserve(kCollisionRuleReserve);
  mScratchCollisionRules.reserve(kCollisionRuleReserve);
  setEarthGravity();
}

// The default response models are registered rigid body, touch sensor, contact sensor, then the
// three particle models.
void ZyUniverse::init(int maxCollisionGeometries, int maxCollisionGeometryPairs, ZyMaterialTable* materialTable) {
  // The frame and its thread pool exist before anything below asks for them.
  ZyFrame::instance();
  // The particle kernel set, chosen once per process.
  ZyPsInitializeSIMD();
  mWorld = QeldWorldCreate(1, 1);
  QeldWorldSetUniverse(mWorld, this);
  QeldWorldSetPartitionGroupingMode(mWorld, 1);
  // Group 0 takes the world's default blocks when it is made.
  QeldGroupingGet(mWorld, 0);
  setMaxSimultaneousSolverCount(ZyPlatform::CPU::getCoreCount());
  setPartitionCouplingMethod(kPartitionCouplingSchurComplement);
  mCollisionGeometryMaxCount = ((maxCollisionGeometries + 1) / 2) * 2;
  mCollisionGeometryPairMaxCount = maxCollisionGeometryPairs;
  // The space's tables are sized for the first models and pairs (at least one) and grow on
  // demand: its id table is quadratic in the models, so a large maximum, which the universe
  // still reports, is reached only as geometries enter.
  const int firstModels = std::min<int>(mCollisionGeometryMaxCount, kCollisionGeometryDefaultMaxCount);
  const int firstPairs = std::clamp<int>(maxCollisionGeometryPairs, 1, kCollisionGeometryDefaultPairMaxCount);
  mSpace = QelcSpaceAxisSortCreate(QelcAllAxes, firstModels, firstPairs, 0);
  if (!mSpace) LogError("ZyUniverse::init: cannot create the collision space.\n");
  setAutoSleep(true);
  mStepping = false;
  mBridge = new ZyBridge(mSpace, mWorld, ZyBridge::kDefaultContactBufferSize);
  mBridge->setCollisionPairsMaxCount(static_cast<unsigned int>(maxCollisionGeometryPairs));
  // The contact log is switched on from outside the program.
  if (const char* config = std::getenv(ZyIntersectSubscriberLogging::kEnvVariableName); config && *config) {
    mContactLogger = new ZyIntersectSubscriberLogging(config);
    mContactLogger->registerLogging(this);
  }
  mBridge->setResponseCount(static_cast<size_t>(kDefaultResponseCount));
  mResponseModels.resize(static_cast<size_t>(kDefaultResponseCount));
  mDefaultRigidBodyResponseModel = new ZyRigidBodyResponseModel(materialTable);
  mDefaultRigidBodyResponseModel->setName("DefaultRigidBodyResponseModel");
  mDefaultTouchSensorResponseModel = new ZyTouchSensorResponseModel();
  mDefaultTouchSensorResponseModel->setName("DefaultTouchSensorResponseModel");
  mDefaultContactSensorResponseModel = new ZyContactSensorResponseModel();
  mDefaultContactSensorResponseModel->setName("DefaultContactSensorResponseModel");
  auto registerDefault = [this](const ZySmartPtr<ZyResponseModel>& model, int id) {
    _registerResponseModel(model, id);
    return model->getUniverse() == this && model->getResponseID() == id;
  };
  if (!registerDefault(mDefaultRigidBodyResponseModel, kResponseRigidBody))
    ZyAssertImplementation("zy/src/ZyUniverse", __LINE__, "rigid body response ID",
                           "ZyUniverse::init: internal error: invalid rigid body response ID.\n");
  if (!registerDefault(mDefaultTouchSensorResponseModel, kResponseSensorTouch))
    ZyAssertImplementation("zy/src/ZyUniverse", __LINE__, "touch sensor response ID",
                           "ZyUniverse::init: internal error: invalid touch sensor response ID.\n");
  if (!registerDefault(mDefaultContactSensorResponseModel, kResponseSensorContact))
    ZyAssertImplementation("zy/src/ZyUniverse", __LINE__, "contact sensor response ID",
                           "ZyUniverse::init: internal error: invalid contact sensor response ID.\n");
  ZySmartPtr<ZyResponseModel> particles = new ZyPsStdResponseModel(), sphParticles = new ZyPsSphResponseModel();
  particles->setName("DefaultPsStdResponseModel");
  sphParticles->setName("DefaultPsSphResponseModel");
  if (!registerDefault(particles, kResponseParticle))
    ZyAssertImplementation("zy/src/ZyUniverse", __LINE__, "particle response ID",
                           "ZyUniverse::init: internal error: invalid particle response ID.\n");
  if (!registerDefault(sphParticles, kResponseSphParticle))
    ZyAssertImplementation("zy/src/ZyUniverse", __LINE__, "SPH particle response ID",
                           "ZyUniverse::init: internal error: invalid SPH particle response ID.\n");
  ZySmartPtr<ZyResponseModel> pbParticles = new ZyPsPBResponseModel();
  pbParticles->setName("DefaultPsPBResponseModel");
  if (!registerDefault(pbParticles, kResponsePBParticle))
    ZyAssertImplementation("zy/src/ZyUniverse", __LINE__, "position-based particle response ID",
                           "ZyUniverse::init: internal error: invalid position-based particle response ID.\n");
  QeldsInitialize();
  getSolverParameters(kLastInitialSolverGroup);
  fluidInteractionStepper();
}

// The universe stays live until its collision layer is released: observers and content ending
// here may still reach it through the frame's links.
ZyUniverse::~ZyUniverse() {
  // Deleted by the application while the frame still holds it: the frame forgets it first, so
  // that its next step and its release do not reach a freed universe.
  if (ZyFrame* frame = ZyFrame::currentInstance(); frame && !frame->releasing())
    for (unsigned long i = 0; i < frame->getUniverseCount(); ++i)
      if (frame->getUniverse(i) == this) {
        frame->removeUniverse(this);
        break;
      }
  mStepping = false;
  // An observer that leaves or dies in its callback is simply no longer found.
  while (!mObservers.empty()) {
    ZyUniverseObserver* observer = mObservers.front();
    observer->onUniverseAboutToBeDestroyed();
    unregisterObserver(observer, true);
  }
  // The user contacts and subscribers leave the bridge before the models. The response models
  // leave before the content: geometries dying afterwards find no rigid-body model to
  // unregister from.
  if (mBridge) {
    mBridge->deleteAllUserDynamicsContacts();
    mBridge->removeAllIntersectSubscriber();
  }
  for (size_t id = 0; id < mResponseModels.size(); ++id)
    if (mResponseModels[id]) _unregisterResponseModel(mResponseModels[id]);
  mFluidUpdaterClosed = true;
  destroyExtensions();
  // Then the assemblies, the constraints, the parts, whose bodies must leave the world before it
  // ends, and the free geometries.
  destroyAttachments();
  destroyAssemblies();
  destroyConstraints();
  destroyParts();
  destroyCollisionGeometries();
  delete mBridge;
  mBridge = nullptr;
  QeldWorldDestroy(mWorld);
  mWorld = nullptr;
  if (mSpace) QelcSpaceDestroy(mSpace);
  mSpace = nullptr;
  // The contact logger follows the space.
  delete mContactLogger;
  mContactLogger = nullptr;
  mPendingBodyChanges.clear();
  {
    std::lock_guard<std::mutex> guard(universes().lock);
    std::vector<ZyUniverse*>& live = universes().live;
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
  }
  ZyCollisionDetection_DECREF();
}

// --- settings of the whole ---

int ZyUniverse::getCollisionGeometryPairMaxCount() const {
  return mBridge ? static_cast<int>(mBridge->getCollisionPairsMaxCount()) : mCollisionGeometryPairMaxCount;
}

void ZyUniverse::setPartitionCouplingMethod(ePartitionCouplingMethod method) {
  QEL_REFUSE_IN(kScope, method < kPartitionCouplingPointForce || method > kPartitionCouplingSchurComplementEigen, ,
                "method %d is not 0, 1 or 2.\n", static_cast<int>(method));
  QeldWorldSetCouplingSolverType(mWorld, method);
}

ZyUniverse::ePartitionCouplingMethod ZyUniverse::getPartitionCouplingMethod() const {
  return static_cast<ePartitionCouplingMethod>(QeldWorldGetCouplingSolverType(mWorld));
}

void ZyUniverse::reinitializeSimulation() {
  if (mBridge) mBridge->resetSpace();
  QeldWorldResetConstraintFrames(mWorld);
}

double ZyUniverse::getDefaultContactTolerance() {
  return gDefaultContactTolerance.load(std::memory_order_relaxed);
}

// Under the universes' lock: a universe starting the collision layer on another thread applies
// the stored value. Without a running layer the value waits for the first universe.
void ZyUniverse::setDefaultContactTolerance(double tolerance) {
  std::lock_guard<std::mutex> guard(universes().lock);
  gDefaultContactTolerance.store(tolerance, std::memory_order_relaxed);
  if (universes().collisionDetectionCount == 0) return;
  double distance = 0.0, cosine = 0.0;
  QelcGetContactDegeneracyThreshold(&distance, &cosine);
  applyDefaultContactTolerance(cosine);
}

// --- collision settings ---

void ZyUniverse::addIntersectSubscriber(int id1, int id2, eIntersectEventType type, IntersectSubscriber* s,
                                        int priority) {
  if (mBridge) mBridge->addIntersectSubscriber(id1, id2, type, s, priority);
}

bool ZyUniverse::removeIntersectSubscriber(int id1, int id2, eIntersectEventType type, const IntersectSubscriber* s) {
  return mBridge && mBridge->removeIntersectSubscriber(id1, id2, type, s);
}

int ZyUniverse::getIntersectSubscriberPriority(int id1, int id2, eIntersectEventType type,
                                               const IntersectSubscriber* s) const {
  return mBridge ? mBridge->getIntersectSubscriberPriority(id1, id2, type, s) : -1;
}

void ZyUniverse::setContactBufferSize(unsigned int size, unsigned int count) {
  if (mStepping || size == 0 || count == 0) {
    LogDebug("ZyUniverse::setContactBufferSize: this should not be called during an update step with positive values.\n");
    return;
  }
  if (mBridge) mBridge->setContactBufferSize(size, count);
}

void ZyUniverse::getContactBufferSize(unsigned int* size, unsigned int* count) const {
  QEL_REFUSE_IN(kScope, !size || !count, , "an output is null.\n");
  *size = mBridge ? mBridge->getContactBufferSize() : 0u;
  *count = mBridge ? mBridge->getContactBufferCount() : 0u;
}

ZyDynamicsContact* ZyUniverse::createUserDynamicsContact(ZyPart* part1, ZyPart* part2, ZyContactMaterial* material,
                                                         const ZyMath::Vector3T<double>& position,
                                                         const ZyMath::Vector3T<double>& normal, double penetration) {
  if (!part1 && !part2)
    ZyAssertImplementation("zy/src/ZyUniverse", __LINE__, "part1 || part2",
                           "ZyUniverse::createUserDynamicsContact: at least one input parts must be added\n");
  auto qualifies = [this](const ZyPart* part) {
    return part && part->getEffectiveControl() == ZyPart::kControlDynamic && part->getUniverse() == this;
  };
  if (!qualifies(part1) && !qualifies(part2)) {
    LogDebug(
        "ZyUniverse::createUserDynamicsContact: need at least one dynamic, non-frozen part for the contact to be "
        "valid.\n");
    return nullptr;
  }
  // A part of another universe has a body of another world.
  for (const ZyPart* part : {part1, part2})
    QEL_REFUSE_IN(kScope, part && part->getUniverse() != this, nullptr, "a part is not in this universe.\n");
  if (!material) {
    ZySmartPtr<ZyRigidBodyResponseModel> rigid = getRigidBodyResponseModel();
    ZyMaterialTable* table = rigid ? rigid->getMaterialTable() : nullptr;
    material = table ? table->getContactMaterial(size_t(0), size_t(0)) : nullptr;
  }
  double p[3] = {position[0], position[1], position[2]};
  double n[3] = {normal[0], normal[1], normal[2]};
  ZyDynamicsContact* contact =
      mBridge ? mBridge->createUserDynamicsContact(part1, part2, material, p, n, penetration) : nullptr;
  if (!contact)
    ZyAssertImplementation("zy/src/ZyUniverse", __LINE__, "contact",
                           "ZyUniverse::createUserDynamicsContact : contact could not be created\n");
  return contact;
}

void ZyUniverse::deleteUserDynamicsContact(ZyDynamicsContact* contact) {
  if (!contact) {
    ZyAssertImplementation("zy/src/ZyUniverse", __LINE__, "contact",
                           "ZyUniverse::deleteUserDynamicsContact: need a valid contact.\n");
    return;
  }
  if (mBridge) mBridge->deleteUserDynamicsContact(contact);
}

void ZyUniverse::deleteAllUserDynamicsContacts() {
  if (mBridge) mBridge->deleteAllUserDynamicsContacts();
}

void ZyUniverse::setCollisionMultithreaded(bool enable) {
  setCollisionIntersectMultithreaded(enable);
  setCollisionBroadPhaseMultithreaded(enable);
}

void ZyUniverse::setCollisionIntersectMultithreaded(bool enable) {
  if (mBridge) mBridge->setMultithreaded(enable);
}

bool ZyUniverse::getCollisionIntersectMultithreaded() const { return mBridge && mBridge->getMultithreaded(); }

void ZyUniverse::setCollisionBroadPhaseMultithreaded(bool enable) {
  if (mBridge) mBridge->setBroadPhaseMultithreaded(enable);
}

bool ZyUniverse::getCollisionBroadPhaseMultithreaded() const {
  return mBridge && mBridge->getBroadPhaseMultithreaded();
}

void ZyUniverse::setAnimatedCollisionEnabledFlags(eAnimatedCollisionFlags flags) {
  QEL_REFUSE_IN(kScope, (flags & ~(kAnimatedCollisionSleeping | kAnimatedCollisionAnimatedDynamic)) != 0, ,
                "flags %d hold bits other than 1 and 2.\n", static_cast<int>(flags));
  if (mBridge) mBridge->setAnimatedCollisionFlags(flags);
}

ZyUniverse::eAnimatedCollisionFlags ZyUniverse::getAnimatedCollisionEnabledFlags() const {
  return static_cast<eAnimatedCollisionFlags>(mBridge ? mBridge->getAnimatedCollisionFlags() : 0);
}

void ZyUniverse::enableContactSurfaceNormalization(bool enable) {
  if (mBridge) mBridge->setContactSurfaceNormalization(enable);
}

bool ZyUniverse::isContactSurfaceNormalizationEnabled() const {
  return mBridge && mBridge->getContactSurfaceNormalization();
}

bool ZyUniverse::isLoggingCollisionValid() const { return mContactLogger && mContactLogger->isValid(); }

bool ZyUniverse::setLoggingCollision(bool enable) {
  if (!isLoggingCollisionValid()) return false;
  mContactLogger->setLogging(enable);
  return true;
}

// --- the collision layer ---

ZyCollisionPairRequest* ZyUniverse::getDefaultCollisionPairRequest() {
  std::lock_guard<std::mutex> guard(universes().lock);
  return universes().defaultRequest;
}

uint64_t ZyCollisionDetection_INCREF() {
  std::lock_guard<std::mutex> guard(universes().lock);
  uint64_t& count = universes().collisionDetectionCount;
  if (count != 0) return ++count;
  startCollisionLayer();
  count = 1;
  return count;
}

void ZyCollisionDetection_DECREF() {
  std::lock_guard<std::mutex> guard(universes().lock);
  uint64_t& count = universes().collisionDetectionCount;
  QEL_REFUSE_IF(count == 0, , "the collision layer is not registered.\n");
  if (--count == 0) stopCollisionLayer();
}

// --- the links of the frame, the stepper option, extensions and the world step ---

ZyUniverse* ZyFrameUniverseOfStepper(ZyStepperBase* stepper) {
  std::lock_guard<std::mutex> guard(universes().lock);
  for (ZyUniverse* universe : universes().live)
    if (static_cast<ZyStepperBase*>(universe) == stepper) return universe;
  return nullptr;
}

ZyStepperBase* ZyFrameStepperOfUniverse(ZyUniverse* universe) { return isLive(universe) ? universe : nullptr; }

double ZyFrameUniverseCollisionSafeTime(ZyUniverse* universe) {
  return isLive(universe) ? universe->getCollisionSafeTime() : DBL_MAX;
}

ZyUniverse* ZyFrameCreateDefaultUniverse() {
  return new ZyUniverse(ZyUniverse::kCollisionGeometryDefaultMaxCount, ZyUniverse::kCollisionGeometryDefaultPairMaxCount,
                        nullptr);
}

unsigned int ZyFrameStepperOptionSolverGroupCount(ZyUniverse* universe) {
  return static_cast<unsigned int>(universe->getSolverGroupCount());
}

ZyFrameStepperOption::SolverSetting ZyFrameStepperOptionGetSolverSetting(ZyUniverse* universe, unsigned int group) {
  const ZySolverParameters* p = universe->getSolverParameters(static_cast<int>(group));
  if (!p) return {};
  return {p->getConstraintSolver(), static_cast<unsigned int>(p->getConstraintIterativeSolverMaxIteration())};
}

void ZyFrameStepperOptionSetSolverSetting(ZyUniverse* universe, unsigned int group,
                                          const ZyFrameStepperOption::SolverSetting& setting) {
  ZySolverParameters* p = universe->getSolverParameters(static_cast<int>(group));
  if (!p) return;
  p->setConstraintSolver(setting.solverId);
  p->setConstraintIterativeSolverMaxIteration(static_cast<int>(setting.iterationLimit));
}

// The world's enabled list holds every contact that takes part in the next solve.
ZyDynamicsContact* ZyFrameStepperOptionFirstDynamicsContact(ZyUniverse* universe) {
  QeldWorld* world = universe ? universe->getQeldWorld() : nullptr;
  if (!world) return nullptr;
  for (QeldBaseConstraint* c = world->firstEnabledConstraint; c; c = c->next)
    if (QeldConstraintGetTypeId(c) == kQeldKindContact) return reinterpret_cast<ZyDynamicsContact*>(c);
  return nullptr;
}

void ZyFrameStepperOptionDisableDynamicsContact(ZyDynamicsContact* contact) {
  QEL_REFUSE_NULL(contact, , "Contact");
  contact->enableContact(false);
}

// The kinematic responses the check forces are on constraints between two dynamic parts.
void ZyFrameStepperOptionReleaseKinematicParts(ZyUniverse* universe) {
  if (!universe) return;
  for (ZyConstraint* c : std::vector<ZyConstraint*>(universe->getConstraints())) {
    if (!c->isEnabled() || c->getPartSlotCount() != 2 || c->getPartCount() != 2) continue;
    const ZyPart* a = c->getPart(0);
    const ZyPart* b = c->getPart(1);
    if (a->getEffectiveControl() == ZyPart::kControlDynamic && b->getEffectiveControl() == ZyPart::kControlDynamic)
      c->setForcePartKinematicResponseIndex(-1);
  }
}

void ZyDynamicsExtensionLeaveUniverse(ZyUniverse* universe, ZyDynamicsExtension* extension) {
  universe->removeExtension(extension);
}

}  // namespace Zy

// The world may carry any address in its universe field: only a live universe is asked.
int QeldWorldUniverseGlobalCouplingSolverGroup(const Zy::ZyUniverse* universe) {
  std::lock_guard<std::mutex> guard(Zy::universes().lock);
  return Zy::isLiveLocked(universe) ? universe->getGlobalCouplingSolverGroup() : -1;
}
