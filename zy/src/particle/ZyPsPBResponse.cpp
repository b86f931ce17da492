// The position-based particle response: particle-body pairs become per-step part-contact
// constraints of the system, sensors get the standard particle model's functors.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionGeometryPair>
#include <Zy/ZyContactMaterial>
#include <Zy/ZyContactSensorResponseModel>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyIntersectSubscriberList>
#include <Zy/ZyMassProperties>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyPart>
#include <Zy/ZyPsPBConstraintPool>
#include <Zy/ZyPsPBDynamicsContactInput>
#include <Zy/ZyPsPBParticleSystem>
#include <Zy/ZyPsPBPartContactConstraint>
#include <Zy/ZyPsPBResponseModel>
#include <Zy/ZyResponsePair>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZyTouchSensorResponseModel>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include "QelMatrixInverse.h"

#include <cmath>

#include "QelcContact.h"
#include "QelcModel.h"
#include "QelcModelPair.h"

#include <cmath>

namespace Zy {

namespace {

constexpr const char* kNoRangeMessage = "ZyPsResponse_ZyPS_Body_PB::operator: internal error: response data pointer is NULL.\n";

PairContactRange* rangeOf(const ZyCollisionGeometryPair* pair) {
  QelcModelPair* modelPair = pair ? pair->getQelcModelPair() : nullptr;
  return modelPair ? static_cast<PairContactRange*>(modelPair->responseData) : nullptr;
}

// The range a functor must find in the slot; the internal error when the hello left none.
PairContactRange* requireRange(const ZyCollisionGeometryPair* pair, int line) {
  PairContactRange* range = rangeOf(pair);
  if (!range) ZyAssertImplementation("zy/src/ZyPsResponse", line, "contactRange", "%s", kNoRangeMessage);
  return range;
}

int idOf(const ZyResponseModel* model) { return model ? model->getResponseID() : ZyResponseModel::kInvalidResponseID; }

// Sets slot to functor unless it already holds it.
template <class Slot, class Functor>
void bind(Slot& slot, const ZySmartPtr<Functor>& functor) {
  if (slot.get() != functor.get()) slot = functor;
}

// The part as the constraints see it, and whether it receives the contact forces: a static part
// is dropped (a part at rest to the contact law), a dynamic one is woken and pushed unless the
// coupling is one-way, an animated one is named but not pushed.
ZyPart* constraintPart(ZyPart* part, const ZyParticleSystem& ps, bool& applyForce) {
  applyForce = false;
  if (!part) return nullptr;
  switch (part->getEffectiveControl()) {
    case ZyPart::kControlStatic:
      return nullptr;
    case ZyPart::kControlDynamic:
      part->wakeDynamics(true);
      applyForce = !ps.oneWayCoupling;
      return part;
    default:
      return part;
  }
}

// 1/M + (r x n)·I⁻¹(r x n) with r from the part's centre of mass to the contact point x: how far
// the part gives way at x along n per unit impulse. 0 (a part that holds) without a valid mass.
double inverseMassAlong(const ZyPart& part, const double x[3], const double n[3]) {
  const ZyMassProperties* mp = part.getMassProperties();
  const double M = mp ? mp->getMass() : 0.0;
  if (!(M > 0.0) || !std::isfinite(M)) return 0.0;
  double c[3], I[3][3];
  mp->getCOMPositionAbsolute(c);
  mp->getInertiaTensorAbsolute(I);
  const double r[3] = {x[0] - c[0], x[1] - c[1], x[2] - c[2]};
  const double rn[3] = {r[1] * n[2] - r[2] * n[1], r[2] * n[0] - r[0] * n[2], r[0] * n[1] - r[1] * n[0]};
  double w = 1.0 / M;
  if (QelMatrix3SymmetricInvert(&I[0][0]))
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) w += rn[i] * I[i][j] * rn[j];
  return std::isfinite(w) ? w : 0.0;
}

// The contact material of the system's material against the geometry's; null when the table
// has no materials.
const ZyContactMaterial* contactMaterialOf(const ZyMaterialTable* table, const ZyParticleSystem& ps,
                                           const ZyCollisionGeometry* geometry) {
  if (!table || table->getMaterialCount() == 0) return nullptr;
  return table->getContactMaterial(ps.material.get(), geometry ? geometry->getMaterial() : nullptr);
}

// False, with a debug line, for a contact that names no particle of the system or whose normal
// or point is not finite: it would make a record the system refuses, or carry NaN into the
// particles and the part.
bool usableContact(const QelcContact& contact, int particle, int particleCount) {
  if (particle < 0 || particle >= particleCount) {
    LogDebug("ZyPsResponse_ZyPS_Body_PB::operator: particle %d is not in [0, %d); the contact is skipped.\n", particle,
             particleCount);
    return false;
  }
  const double values[6] = {contact.normal.x,   contact.normal.y,   contact.normal.z,
                            contact.position.x, contact.position.y, contact.position.z};
  for (double v : values)
    if (!std::isfinite(v)) {
      LogDebug("ZyPsResponse_ZyPS_Body_PB::operator: the contact of particle %d is not finite; it is skipped.\n",
               particle);
      return false;
    }
  return true;
}

}  // namespace

// ---- Functors ----

void ZyPsResponse_ZyPS_Body_PB_Start::operator()(ZyBridge*, ZyCollisionGeometryPair* pair,
                                                  const ZyResponsePair*) const {
  QelcModelPair* modelPair = pair ? pair->getQelcModelPair() : nullptr;
  if (!modelPair || !model) return;
  // get<T> value-initialises the record: first = count = 0.
  PairContactRange* range = model->getContactDataPool().get<PairContactRange>();
  QelcModelPairSetResponseData(modelPair, range);
}

void ZyPsResponse_ZyPS_Body_PB_End::operator()(ZyBridge*, ZyCollisionGeometryPair* pair,
                                                const ZyResponsePair*) const {
  // The slot is left as it is: the pair is about to be destroyed.
  PairContactRange* range = rangeOf(pair);
  if (range && model) model->getContactDataPool().put(range);
}

// Each contact becomes a part-contact constraint with n pointing from the part towards the
// particle; the pair's range is the tail it appends: [first, first + count).
void ZyPsResponse_ZyPS_Body_PB::operator()(ZyBridge*, ZyCollisionGeometryPair* pair, ZyUniverse::eIntersectEventType,
                                           ZyIntersectResult* result, const ZyResponsePair*) const {
  // Until this call adds constraints the pair names none: the previous step's are released.
  if (PairContactRange* stale = rangeOf(pair)) stale->count = 0;
  const QelcIntersectResult* r = result ? result->getQelcIntersectResult() : nullptr;
  const int count = r && r->contacts ? r->contactCount : 0;
  if (count <= 0) return;
  ZyPsResponseSide side;
  if (!ZyPsFindResponseSide(pair, result, side) || !side.system) return;
  ZyParticleSystem* ps = side.system;
  ps->notifyEventListeners(ZyParticleSystem::kEventParticlePartCollision, nullptr, 0, 0, result);

  auto* pb = ps->isOfClassType(ZyPsPBParticleSystem::getStaticClassType()) ? static_cast<ZyPsPBParticleSystem*>(ps)
                                                                           : nullptr;
  const ZyPsPBConstraintPoolBase* pool = pb ? pb->getContactConstraintPool(ZyPsPBParticleSystem::kContactTypePart)
                                            : nullptr;
  if (!pool) {
    LogDebug(
        "ZyPsResponse_ZyPS_Body_PB::operator: could not retrieve part contact constraint pool. No contacts will be "
        "created.\n");
    return;
  }
  const uint64_t first = pb->getConstraintCount(ZyPsPBParticleSystem::kContactTypePart,
                                                ZyPsPBParticleSystem::kConstraintDurationStep);
  bool applyForce = false;
  ZyPart* part = constraintPart(side.part, *ps, applyForce);
  ZyUniverse* universe = ps->getUniverse();
  const ZySmartPtr<ZyRigidBodyResponseModel> rigid = universe ? universe->getRigidBodyResponseModel() : nullptr;
  const ZyMaterialTable* table = rigid ? rigid->getMaterialTable() : nullptr;
  const QelcModelPair* modelPair = pair->getQelcModelPair();

  uint64_t added = 0;  // below count when a contact is skipped or the pool runs out of memory
  for (int c = 0; c < count; ++c) {
    const QelcContact& contact = r->contacts[c];
    const int particle = side.systemIsSecond ? contact.index2 : contact.index1;
    if (!usableContact(contact, particle, ps->particleCount)) continue;
    const QelcModel* bodyModel = side.systemIsSecond ? (contact.modelA ? contact.modelA : modelPair->modelA)
                                                     : (contact.modelB ? contact.modelB : modelPair->modelB);
    auto* constraint = static_cast<ZyPsPBPartContactConstraint*>(pool->createConstraint());
    if (!constraint) continue;
    constraint->part = part;
    constraint->collisionGeometry = QelcModelGetCollisionGeometry(bodyModel);
    const double n[3] = {contact.normal.x, contact.normal.y, contact.normal.z};
    const double p[3] = {contact.position.x, contact.position.y, contact.position.z};
    for (int a = 0; a < 3; ++a) {
      constraint->normal[a] = side.sign * n[a];
      constraint->position[a] = p[a];
    }
    constraint->applyForceToPart = applyForce ? 1 : 0;
    constraint->partInverseMass = applyForce ? inverseMassAlong(*part, constraint->position, constraint->normal) : 0.0;
    if (const ZyContactMaterial* material = contactMaterialOf(table, *ps, constraint->collisionGeometry))
      constraint->properties.fromMaterial(material);
    pb->addConstraint(ZyPsPBParticleSystem::kContactTypePart, ZyPsPBParticleSystem::kConstraintDurationStep, particle,
                      constraint);
    ++added;
  }
  PairContactRange* range = requireRange(pair, __LINE__);
  if (!range) return;
  range->first = first;
  range->count = added;
}

void ZyPsResponse_ZyPS_Body_PB_Notify::operator()(ZyIntersectSubscriberList* list, ZyCollisionGeometryPair* pair,
                                                  ZyUniverse::eIntersectEventType type,
                                                  ZyIntersectResult* result) const {
  if (!list) return;
  ZyPsResponseSide side;
  if (!ZyPsFindResponseSide(pair, result, side)) return;
  const PairContactRange* range = requireRange(pair, __LINE__);
  if (!range) return;
  ZyPsPBDynamicsContactInput input(side.system, side.part, range->first, range->count);
  list->notifyIntersect(type, result, &input);
}

// ---- Model ----

ZyPsPBResponseModel::ZyPsPBResponseModel() : contactDataPool(sizeof(PairContactRange), 100, 0) {
  bodyActive = new ZyPsResponse_ZyPS_Body_PB();
  bodyNotify = new ZyPsResponse_ZyPS_Body_PB_Notify();
  touchSensorStart = new ZyPsResponse_ZyPS_TouchSensor_Start();
  sensorActive = new ZyPsResponse_ZyPS_Sensor();
  bodyHello = new ZyPsResponse_ZyPS_Body_PB_Start(this);
  bodyGoodbye = new ZyPsResponse_ZyPS_Body_PB_End(this);
}

// Members go in reverse order: the pool first, then the functors from sensorActive to bodyHello.
ZyPsPBResponseModel::~ZyPsPBResponseModel() = default;

bool ZyPsPBResponseModel::_specifyResponseFunctions(const ZyResponseModel& other, ZyResponsePair& pair) {
  ZyUniverse* universe = getUniverse();
  if (!universe) return false;
  const int id = other.getResponseID();
  if (id == ZyResponseModel::kInvalidResponseID) return false;
  if (id == idOf(universe->getRigidBodyResponseModel().get())) {
    bind(pair.hello, bodyHello);
    bind(pair.active, bodyActive);
    bind(pair.goodbye, bodyGoodbye);
    bind(pair.notify, bodyNotify);
    return true;
  }
  if (id == idOf(universe->getTouchSensorResponseModel().get())) {
    bind(pair.hello, touchSensorStart);
    bind(pair.active, sensorActive);
    return true;
  }
  if (id == idOf(universe->getContactSensorResponseModel().get())) {
    bind(pair.active, sensorActive);
    return true;
  }
  return false;
}

}  // namespace Zy
