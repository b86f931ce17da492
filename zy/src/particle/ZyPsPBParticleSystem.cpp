// The position-based particle system: construction, the constraint registry, the two halves of
// its step (prediction before the narrow phase; gathering, projection, velocities and part
// forces after it) and the remapping of constraints when particles are deleted.
#include <Zy/ConstraintContainer>
#include <Zy/MergeProjectionWorkUnit>
#include <Zy/ParticlePermutationTracker>
#include <Zy/ProjectionWorkUnit>
#include <Zy/ZyContactMaterial>
#include <Zy/ZyFrame>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyPart>
#include <Zy/ZyPsGrid>
#include <Zy/ZyPsPBContactConstraintFn_Version2018c>
#include <Zy/ZyPsPBContactProperties>
#include <Zy/ZyPsPBDynamicsContactInput>
#include <Zy/ZyPsPBDistanceConstraint>
#include <Zy/ZyPsPBParticleSystem>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>
#include <ZyFoundation/ZyTimer.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "QelCheck.h"

namespace Zy {

namespace {

// Not a particle index, and not InternalConstraint::kNoParticle either.
constexpr uint32_t kDeleted = 0xfffffffeu;

// Event 10: persistent (and pending per-step) entries that name a deleted particle are released;
// the others follow the particles that the deletion moved into the holes. The deletion fills
// each hole, from the highest deleted index down, with the then last particle.
class ParticleDeletionListener : public ZyPsEventListener {
 public:
  using ZyPsEventListener::listen;

  // Builds a table from old to new particle indices by replaying the deletion, then rewrites both
  // sets of containers with it. With 5 particles and holes {1, 3}, hole 3 takes particle 4, then
  // hole 1 takes that same particle from place 3. Particles 1 and 3 end as deleted, 4 becomes 1,
  // and 0 and 2 stay.
  void listen(int event, ZyParticleSystem* ps, int* indices, int count, int, void*) override {
    if (event != ZyParticleSystem::kEventParticlesDeleted || !ps || !indices || count <= 0) return;
    if (!ps->isOfClassType(ZyPsPBParticleSystem::getStaticClassType())) return;
    auto* pb = static_cast<ZyPsPBParticleSystem*>(ps);
    int unique = 0;
    // Repeated indices stand next to each other in an ascending list, so comparing with the
    // previous one counts the distinct holes. particleCount is already the count after the
    // deletion, and adding the holes gives back the range of the old indices.
    for (int k = 0; k < count; ++k) unique += k == 0 || indices[k] != indices[k - 1];
    const int before = pb->particleCount + unique;
    // The deletion raises the event with its holes ascending; any other list names no deletion.
    for (int k = 0; k < count; ++k) {
      if (indices[k] < 0 || indices[k] >= before || (k > 0 && indices[k] < indices[k - 1])) {
        ZyAssertImplementation(__FILE__, __LINE__, "0 <= index < count, ascending",
                               "ZyPsPBParticleSystem::particlesDeleted: invalid list of deleted particles.\n");
        // Nothing has been changed at this point, so a rejected list leaves the tables and every
        // container as they were.
        return;
      }
    }
    // newIndex[old], and which old particle sits at each place while the holes are filled.
    newIndex.resize(static_cast<size_t>(before));
    // occupant is needed besides newIndex because a particle moved into a high hole can be the
    // last one when a lower hole is filled, and so move a second time.
    occupant.resize(static_cast<size_t>(before));
    for (int i = 0; i < before; ++i) newIndex[i] = occupant[i] = static_cast<uint32_t>(i);
    int last = before - 1;
    for (int k = count; k-- > 0;) {
      const int hole = indices[k];
      // A repeated hole is handled once, at its last occurrence. Handling it again would lower
      // last twice and shift every later move by one place.
      if (k + 1 < count && indices[k + 1] == hole) continue;
      newIndex[occupant[hole]] = kDeleted;
      // When the hole is itself the last place, nothing moves into it and the range just shrinks.
      if (hole < last) {
        occupant[hole] = occupant[last];
        newIndex[occupant[hole]] = static_cast<uint32_t>(hole);
      }
      --last;
    }
    // Per-step entries need the remapping too, since preCollision deletes particles after callers
    // may have queued such entries for the coming step.
    for (int duration = 0; duration < 2; ++duration) {
      const ZyArray<ConstraintContainer*>& containers =
          duration == 0 ? pb->stepContainers : pb->persistentContainers;
      for (ConstraintContainer* container : containers) remap(*container);
    }
  }

  bool listensTo(int event) const override { return event == ZyParticleSystem::kEventParticlesDeleted; }

 private:
  uint32_t mapped(uint32_t p) const {
    // kNoParticle passes through unchanged, so an entry with one particle is not taken for one
    // whose second particle was deleted.
    return p == InternalConstraint::kNoParticle || p >= newIndex.size() ? p : newIndex[p];
  }

  // Keeps the order of the surviving entries.
  void remap(ConstraintContainer& container) {
    // Survivors are compacted in place. kept never passes the entry being read, so no unread entry
    // is overwritten.
    size_t kept = 0;
    for (InternalConstraint& entry : container.constraints) {
      const uint32_t p1 = mapped(entry.particle1);
      const uint32_t p2 = mapped(entry.particle2);
      if (p1 == kDeleted || p2 == kDeleted) {
        // The entry is about to be dropped from the container, so its record is released here;
        // later there would be no pointer left to release it through.
        entry.constraint->release();
        continue;
      }
      entry.particle1 = p1;
      entry.particle2 = p2;
      container.constraints[kept++] = entry;
    }
    container.constraints.resize(kept);
  }

  std::vector<uint32_t> newIndex;
  std::vector<uint32_t> occupant;
};

// An unknown type leaves both outputs as they were passed in, so callers must set them first.
void correctionsOf(uint32_t type, CorrectFunction& one, CorrectFunction& two) {
  switch (type) {
    case ZyPsPBParticleSystem::kSolverMS:
      one = msCorrect1, two = msCorrect2Unidirectional;
      break;
    case ZyPsPBParticleSystem::kSolverGJ:
      one = gjCorrect1, two = gjCorrect2;
      break;
    case ZyPsPBParticleSystem::kSolverGS:
      one = gsCorrect1, two = gsCorrect2;
      break;
    default:
      break;
  }
}

// A negative or non-finite scale is refused with message, the field kept.
void storeScale(float scale, float& field, const char* message) {
  // The negated comparison also catches NaN, which a plain scale < 0 test would let through;
  // isfinite then catches infinity.
  if (!(scale >= 0.0f) || !std::isfinite(scale)) {
    ZyAssertImplementation(__FILE__, __LINE__, "scale >= 0", "%s", message);
    return;
  }
  field = scale;
}

// The value is unsigned, so the upper bound is the only one to test.
bool validDuration(uint32_t duration) { return duration <= ZyPsPBParticleSystem::kConstraintDurationPersistent; }

}  // namespace

// ---- Construction ----

ZyPsPBParticleSystem::ZyPsPBParticleSystem(int capacity, float maxParticleRadius)
    : ZyParticleSystem(capacity, kMemoryLayoutSeparate),
      gravityForce(new ZyPsGravityForce()),
      collisionForce(maxParticleRadius),
      constraintData(new ConstraintData()) {
  // The tracker must exist before the first registerConstraintType call, which adds each
  // persistent container to it as an observer.
  permutationTracker = new ParticlePermutationTracker();
  setSolverType(kSolverMS);
  setMaxParticleRadius(maxParticleRadius);
  responseId = ZyUniverse::kResponsePBParticle;
  // The system moves its particles itself, by prediction and projection.
  setPropertyStepper(nullptr, positionIndex);
  // Second position property. preCollision writes the prediction into it, and _postSolve exchanges
  // its role with that of the previous positions, so no positions are copied back after a step.
  positionBufferIndex = addVariableProperty(12, true);
  setParticleMass(1.0f, 0.1f, true);
  setParticleRadius(0.1f, 0.01f, true);
  correctionSumIndex = addVariableProperty(12, false);
  correctionCountIndex = addVariableProperty(1, false);
  permutationMapIndex = addVariableProperty(4, true);
  // The size has to hold a ParticleContactIndex, the type through which particleContactBegin reads
  // this property.
  contactIndexIndex = addVariableProperty(20, false);
  // The listener lists hold the tracker; it goes with the last of them.
  addEventListener(kEventPreGridUpdate, permutationTracker);
  addEventListener(kEventPostGridUpdate, permutationTracker);
  addEventListener(kEventParticlesDeleted, new ParticleDeletionListener());

  // The response makes its part contacts with type 0, the projection its particle contacts with 1.
  registerConstraintType(ZyPsPBPartContactConstraintFn_Version2018c(this));
  // A type number is just the position at registration, so the order of these calls is fixed.
  // addConstraint, _calculateRefAccelerationDir and _applyForceToParts all take type 0 to mean
  // part contacts, and the last two cast its records accordingly.
  if (registerConstraintType(ZyPsPBUnidirectionalContactConstraintFn_Version2018c(this)) != 1)
    ZyAssertImplementation(__FILE__, __LINE__, "type == 1",
                           "ZyPsPBParticleSystem::CONSTRUCTOR: internal error: invalid order of default constraint "
                           "types.\n");
  registerConstraintType(ZyPsPBBidirectionalContactConstraintFn_Version2018c(this));
  registerConstraintType(&ZyPsPBDistanceConstraint::constraintFn);
  // Gravity reaches the particles as an ordinary force through applyForces in preCollision, which
  // is also where its value is refreshed from the universe.
  addForce(gravityForce);
}

// The containers release their records, so they go before the pools.
ZyPsPBParticleSystem::~ZyPsPBParticleSystem() {
  for (MergeProjectionWorkUnit* unit : mergeWorkUnits) delete unit;
  for (ProjectionWorkUnit* unit : projectionWorkUnits) delete unit;
  mergeWorkUnits.clear();
  projectionWorkUnits.clear();
  // The tracker is held by the listener lists and outlives this body, so the containers are taken
  // off it before they are deleted; otherwise it would keep dangling observers.
  for (ConstraintContainer* container : persistentContainers) permutationTracker->removeObserver(container);
  for (ConstraintContainer* container : stepContainers) delete container;
  for (ConstraintContainer* container : persistentContainers) delete container;
  stepContainers.clear();
  persistentContainers.clear();
  // The records in the containers are gone by now, and the pools, being members, are destroyed
  // only after this body ends.
  delete constraintData;
  constraintData = nullptr;
}

// ---- Configuration ----

void ZyPsPBParticleSystem::setSolverType(eSolverType t) {
  QEL_REFUSE_IN("ZyPsPBParticleSystem", t > kSolverGS, , "solver type %u does not exist.\n", static_cast<unsigned>(t));
  solverType = t;
  CorrectFunction one = nullptr;
  CorrectFunction two = nullptr;
  auto resetContainer = [t, &one, &two](ConstraintContainer& container) {
    // The container's current functions are loaded first, because correctionsOf writes nothing for
    // a type it does not know.
    one = container.correct1, two = container.correct2;
    correctionsOf(t, one, two);
    container.reset(t, one, two);
  };
  for (ConstraintContainer* container : stepContainers) resetContainer(*container);
  for (ConstraintContainer* container : persistentContainers) resetContainer(*container);
  // Work units carry containers of their own, which have to agree with the solver type as well.
  for (ProjectionWorkUnit* unit : projectionWorkUnits) resetContainer(unit->container);
}

void ZyPsPBParticleSystem::setMaxParticleRadius(float r) { collisionForce.setMaxParticleRadius(r); }

float ZyPsPBParticleSystem::getMaxParticleRadius() const { return collisionForce.getMaxParticleRadius(); }

void ZyPsPBParticleSystem::setPotentialCollisionEnvelopeScale(float scale) {
  storeScale(scale, potentialCollisionEnvelopeScale,
             "ZyPsCollisionForce::setPotentialCollisionEnvelopeScale: scale must be zero or positive.\n");
}

void ZyPsPBParticleSystem::setWaterBridgeSizeScale(float scale) {
  storeScale(scale, waterBridgeSizeScale, "ZyPsCollisionForce::setWaterBridgeSizeScale: scale must be zero or positive.\n");
}

ZyMath::Vector3T<double> ZyPsPBParticleSystem::getGravity() const {
  double g[3] = {0.0, 0.0, 0.0};
  gravityForce->getGravity(g);
  return ZyMath::Vector3T<double>(g[0], g[1], g[2]);
}

// Takes the square of the distance: to snap movements up to 0.001, pass 1e-6. Zero turns snapping
// off in _integrate.
void ZyPsPBParticleSystem::setPositionSnapDistanceSquared(float d2) {
  QEL_REFUSE_IN("ZyPsPBParticleSystem", !(d2 >= 0.0f) || !std::isfinite(d2), ,
                "squared distance %g is not finite and >= 0.\n", static_cast<double>(d2));
  positionSnapDistanceSquared = d2;
}

// An infinite limit is accepted, while NaN is refused because every comparison with it would fail
// and _integrate would then stop each particle.
void ZyPsPBParticleSystem::setAccelerationLimit(bool enabled, double limitSquared) {
  QEL_REFUSE_IN("ZyPsPBParticleSystem", !(limitSquared >= 0.0) || std::isnan(limitSquared), ,
                "squared limit %g is NaN or negative.\n", limitSquared);
  accelerationLimitEnabled = enabled;
  accelerationLimitSquared = limitSquared;
}

// The contact laws scale the correction of particle1 by 1 - cosG * bias and that of particle2 by 1
// + cosG * bias. With cosG = 1 and a bias of 0.1, the particle lying further along the reference
// direction gets 0.9 of its push and the other 1.1. Negative values are accepted and reverse the
// effect.
void ZyPsPBParticleSystem::setRefDirectionBias(double bias) {
  QEL_REFUSE_IN("ZyPsPBParticleSystem", !std::isfinite(bias), , "bias %g is not finite.\n", bias);
  refDirectionBias = bias;
}

// ---- Constraint registry ----

uint64_t ZyPsPBParticleSystem::registerConstraintType(const ConstraintFunction& fn) {
  // The type is the shared index into functions, stepContainers and persistentContainers. The
  // three arrays must grow together, one element per call, and elements must never be removed or
  // reordered.
  ZyArray<ConstraintFunction>& functions = constraintData->functions;
  const uint64_t type = functions.size();
  // Grows by about half; the + 1 gets an empty array started. Capacity requests run 1, 2, 4, 7
  // when each is met exactly.
  if (functions.size() == functions.capacity()) functions.reserve(functions.size() * 3 / 2 + 1);
  functions.push_back(fn);
  auto* step = new ConstraintContainer(kSolverMS, msCorrect1, msCorrect2Unidirectional);
  auto* persistent = new ConstraintContainer(kSolverMS, msCorrect1, msCorrect2Unidirectional);
  stepContainers.push_back(step);
  persistentContainers.push_back(persistent);
  // The step containers are empty whenever the particles are reordered.
  permutationTracker->addObserver(persistent);
  // Looks both containers up again by type, which confirms that the container arrays still run in
  // step with the functions.
  if (_getConstraintContainer(type, kConstraintDurationStep) != step ||
      _getConstraintContainer(type, kConstraintDurationPersistent) != persistent)
    ZyAssertImplementation(__FILE__, __LINE__, "container found",
                           "ZyPsPBParticleSystem::registerConstraintType: internal error: constraint container "
                           "invalid.\n");
  return type;
}

void ZyPsPBParticleSystem::setConstraintFunction(uint64_t type, const ConstraintFunction& fn) {
  if (type >= getConstraintTypeCount()) {
    ZyAssertImplementation(__FILE__, __LINE__, "type < getConstraintTypeCount()",
                           "ZyPsPBParticleSystem::setConstraintFunction: invalid constraint type [%d].\n",
                           static_cast<int>(type));
    return;
  }
  (*constraintData)[type] = fn;
}

void ZyPsPBParticleSystem::addConstraint(uint64_t type, eConstraintDuration duration, int particle,
                                         ZyPsPBConstraint* constraint) {
  // -1 is the mark for "no second particle"; the overload stores it as kNoParticle.
  addConstraint(type, duration, particle, -1, constraint);
}

// On success the entry goes into the container, which later releases the record. On refusal the
// record is not touched and remains the caller's to deal with.
void ZyPsPBParticleSystem::addConstraint(uint64_t type, eConstraintDuration duration, int particle1, int particle2,
                                         ZyPsPBConstraint* constraint) {
  if (type >= getConstraintTypeCount()) {
    ZyAssertImplementation(__FILE__, __LINE__, "type < getConstraintTypeCount()",
                           "ZyPsPBParticleSystem::addConstraint: invalid constraint type.\n");
    return;
  }
  // Only -1 means a single particle; any other negative second index is refused below instead of
  // being read as absent.
  const bool two = particle2 != -1;
  if (!validDuration(duration) || !constraint || particle1 < 0 || particle1 >= particleCount ||
      (two && (particle2 < 0 || particle2 >= particleCount))) {
    ZyAssertImplementation(__FILE__, __LINE__, "valid constraint",
                           "ZyPsPBParticleSystem::addConstraint: invalid duration, particle index or constraint.\n");
    return;
  }
  ConstraintContainer* container = _getConstraintContainer(type, duration);
  InternalConstraint entry;
  entry.constraint = constraint;
  entry.type = type;
  // Part contacts are applied one after the other, whatever the solver type.
  entry.correct = two ? container->correct2 : type == 0 ? gsCorrect1 : container->correct1;
  // The permute function must match the number of particles, so that reordering does not treat
  // kNoParticle as an index.
  entry.permute = two ? permute2 : permute1;
  entry.particle1 = static_cast<uint32_t>(particle1);
  entry.particle2 = two ? static_cast<uint32_t>(particle2) : InternalConstraint::kNoParticle;
  container->constraints.push_back(entry);
}

void ZyPsPBParticleSystem::removeConstraint(uint64_t type, eConstraintDuration duration,
                                            const ZyPsPBConstraint* constraint) {
  // The lookup returns null for a bad type and for a bad duration, so one test covers both.
  ConstraintContainer* container = _getConstraintContainer(type, duration);
  if (!container) {
    ZyAssertImplementation(__FILE__, __LINE__, "valid container",
                           "ZyPsPBParticleSystem::removeConstraint: invalid constraint type or duration.\n");
    return;
  }
  container->remove(constraint);
}

uint64_t ZyPsPBParticleSystem::getConstraintCount(uint64_t type, eConstraintDuration duration) const {
  const ConstraintContainer* container = _getConstraintContainer(type, duration);
  return container ? container->constraints.size() : 0;
}

// On failure the three outputs keep their previous values, so a caller that cannot rule failure
// out should set them beforehand, as ZyPsPBDynamicsContactInput::getContact does.
void ZyPsPBParticleSystem::getConstraint(uint64_t index, uint64_t type, eConstraintDuration duration,
                                         int& particle1, int& particle2, ZyPsPBConstraint*& constraint) const {
  if (type >= getConstraintTypeCount()) {
    ZyAssertImplementation(__FILE__, __LINE__, "type < getConstraintTypeCount()",
                           "ZyPsPBParticleSystem::getConstraint: invalid constraint type.\n");
    return;
  }
  const ConstraintContainer* container = _getConstraintContainer(type, duration);
  if (!container || index >= container->constraints.size()) {
    ZyAssertImplementation(__FILE__, __LINE__, "index < count",
                           "ZyPsPBParticleSystem::getConstraint: invalid duration or record index.\n");
    return;
  }
  const InternalConstraint& entry = container->constraints[index];
  particle1 = static_cast<int>(entry.particle1);
  // Turns the stored mark back into the -1 that addConstraint accepts.
  particle2 = entry.particle2 == InternalConstraint::kNoParticle ? -1 : static_cast<int>(entry.particle2);
  constraint = entry.constraint;
}

// The pools are members of this system and are handed out for modification even through a const
// system, hence the casts. They must not be used after the system is destroyed.
ZyPsPBConstraintPoolBase* ZyPsPBParticleSystem::getContactConstraintPool(eContactType type) const {
  switch (type) {
    case kContactTypePart:
      return const_cast<ZyPsPBConstraintPool<ZyPsPBPartContactConstraint>*>(&partContactConstraintPool);
    case kContactTypeParticle:
      return const_cast<ZyPsPBConstraintPool<ZyPsPBContactConstraint>*>(&contactConstraintPool);
    default:
      QEL_REFUSE_IN("ZyPsPBParticleSystem", true, nullptr, "contact type %u does not exist.\n",
                    static_cast<unsigned>(type));
  }
}

ConstraintContainer* ZyPsPBParticleSystem::_getConstraintContainer(uint64_t type,
                                                                    eConstraintDuration duration) const {
  // The type is tested against the container array itself, so the lookup already works inside
  // registerConstraintType, once both containers are appended.
  if (type >= stepContainers.size() || !validDuration(duration)) return nullptr;
  return duration == kConstraintDurationStep ? stepContainers[type] : persistentContainers[type];
}

// ---- Contact iteration ----

std::pair<ZyPsPBPartContactConstraint*, int> ZyPsPBDynamicsContactInput::getContact(uint64_t i) const {
  // The index is relative to firstIndex in the per-step part contacts. Those are cleared by
  // _postSolve, so an input kept beyond the step has to be checked against the present count; it
  // then yields null and -1.
  const std::pair<ZyPsPBPartContactConstraint*, int> none(nullptr, -1);
  if (i >= contactCount || !particleSystem ||
      !particleSystem->isOfClassType(ZyPsPBParticleSystem::getStaticClassType()))
    return none;
  const auto* pb = static_cast<const ZyPsPBParticleSystem*>(particleSystem);
  const uint64_t index = firstIndex + i;
  if (index >= pb->getConstraintCount(0, ZyPsPBParticleSystem::kConstraintDurationStep)) return none;
  int particle1 = -1, particle2 = -1;
  ZyPsPBConstraint* constraint = nullptr;
  pb->getConstraint(index, 0, ZyPsPBParticleSystem::kConstraintDurationStep, particle1, particle2, constraint);
  return {static_cast<ZyPsPBPartContactConstraint*>(constraint), particle1};
}

namespace {

// The entry an iterator stands on; null for the end iterator or an index past the entries.
const InternalConstraint* entryAt(const ConstraintContainer* container, int index) {
  // The sign is tested before the cast to size_t, which would turn a negative index into a huge
  // one.
  if (!container || index < 0 || static_cast<size_t>(index) >= container->constraints.size()) return nullptr;
  return &container->constraints[static_cast<size_t>(index)];
}

}  // namespace

ZyPsPBConstraint* ZyPsPBParticleSystem::DynamicsContactIterator::getContactConstraint() const {
  const InternalConstraint* entry = entryAt(container, index);
  return entry ? entry->constraint : nullptr;
}

int ZyPsPBParticleSystem::DynamicsContactIterator::getParticleIndex2() const {
  const InternalConstraint* entry = entryAt(container, index);
  return !entry || entry->particle2 == InternalConstraint::kNoParticle ? -1 : static_cast<int>(entry->particle2);
}

// Finds a particle's contacts through its ParticleContactIndex, which names one work unit and, for
// each contact type, a first entry and a count within that unit's container. No search over the
// contacts is needed.
ZyPsPBParticleSystem::DynamicsContactIterator ZyPsPBParticleSystem::particleContactBegin(eContactType type,
                                                                                         int particle) const {
  if (particle < 0 || particle >= particleCount) {
    ZyAssertImplementation(__FILE__, __LINE__, "0 <= particle < particleCount",
                           "ZyPsPBParticleSystem::particleContactBegin: internal error: particle index out of "
                           "bounds.\n");
    return particleContactEnd();
  }
  const ZyStructuredArrays::SingleDataAccessor<ParticleContactIndex> indices(this, contactIndexIndex);
  const ParticleContactIndex& r = indices[particle];
  const int unit = static_cast<int>(r.workUnit);
  // The stored unit is only usable if it names an existing work unit; a particle without one gets
  // the end iterator, so a loop over its contacts runs zero times.
  if (unit < 0 || unit >= static_cast<int>(projectionWorkUnits.size())) return particleContactEnd();
  const ConstraintContainer* container = &projectionWorkUnits[static_cast<size_t>(unit)]->container;
  const int partCount = static_cast<int>(r.partContactCount);
  const int particleContactCount = static_cast<int>(r.particleContactCount);
  // A count of zero falls through to the end iterator instead of making an empty range, so callers
  // need only compare with particleContactEnd().
  if (type == kContactTypePart && partCount > 0)
    return DynamicsContactIterator(type, container, particle, r.partContactFirst, partCount);
  if (type == kContactTypeParticle && particleContactCount > 0)
    return DynamicsContactIterator(type, container, particle, r.particleContactFirst, particleContactCount);
  return particleContactEnd();
}

// ---- Stepping ----

void ZyPsPBParticleSystem::preCollision() {
  // Without a grid there is no tolerance to set and nothing to gather: nothing changes.
  if (!grid) {
    LogDebug("ZyPsPBParticleSystem::preCollision: particle system has no grid. Skipping preCollision().\n");
    return;
  }
  // A prediction that no step consumed: its positions stand, unprojected, and the older ones
  // become the buffer again; otherwise both roles would fall on one property for good.
  if (lastPositionIndex != -1 && positionIndex == positionBufferIndex) {
    LogDebug("ZyPsPBParticleSystem::preCollision: the last prediction was not stepped; its positions are kept.\n");
    // This also clears the step containers, so per-step constraints queued since the skipped
    // prediction are dropped with it.
    _postSolve();
  }
  ZyTimer timer;
  timer.start();
  timings = Timings();
  // Without a frame dt is 0 and the prediction equals the current positions; _integrate then
  // leaves the velocities alone.
  const double dt = ZyFrame::currentInstance() ? ZyFrame::currentInstance()->getTimeStep() : 0.0;
  // Read anew for every prediction, so a value set directly on the gravity force lasts only until
  // here if the system is in a universe.
  if (ZyUniverse* universe = getUniverse()) gravityForce->setGravity(universe->getGravity());
  notifyEventListeners(kEventParticlePreStep, dt, 0, nullptr);
  // Additions and deletions are settled before the forces are applied and before n is read below,
  // so the whole prediction works on one particle count.
  initAddedParticles();
  deleteParticles();
  resetForces();
  applyForces();

  // a = F / m;  v += dt a;  x' = x + dt v
  const int n = particleCount;
  const float h = static_cast<float>(dt);
  VectorAccessor forces(this, forceIndex);
  VectorAccessor velocities(this, velocityIndex);
  VectorAccessor positions(this, positionIndex);
  VectorAccessor predicted(this, positionBufferIndex);
  const FloatAccessor masses(this, massIndex);
  // From here on the force property holds accelerations, F / m. The next preCollision resets it
  // before forces are added again.
  forces.invscale(&masses, n);
  // The velocity is advanced first and the new one moves the position. From rest with a = -10 and
  // dt = 0.01, v becomes -0.1 and the position changes by -0.001.
  velocities.scaleAdd(h, &forces, n);
  predicted.set(&positions, n);
  predicted.scaleAdd(h, &velocities, n);
  // From here positionIndex names the prediction and lastPositionIndex the positions at the start
  // of the step. The contact laws and _integrate take their displacements from this pair, so both
  // must stay in place until _postSolve.
  lastPositionIndex = positionIndex;
  positionIndex = positionBufferIndex;

  // A length in proportion to the largest radius: radius 0.1 with scales 0.5 and 0.1 gives 0.06.
  // The bridge scale is included so that adhesive contacts are found before the surfaces touch.
  const float tolerance = getMaxParticleRadius() * (potentialCollisionEnvelopeScale + waterBridgeSizeScale);
  grid->setContactTolerance(static_cast<double>(tolerance));
  timings.predictTime = timer.getTime();

  ZyTimer gridTimer;
  gridTimer.start();
  // Runs after the index change and the new tolerance, so the grid is built from predicted
  // positions and with this step's reach.
  updateGrid(true);
  timings.gridTime = gridTimer.getTime();
  timings.totalTime = timings.predictTime + timings.gridTime;
}

// Completes what preCollision began: gather pairs, turn them into constraints, project the
// positions, derive velocities, load the parts, then exchange the position roles. Each stage reads
// what the one before wrote, so the order is fixed.
void ZyPsPBParticleSystem::step() {
  if (!grid) {
    ZyAssertImplementation(__FILE__, __LINE__, "grid != NULL",
                           "ZyPsPBParticleSystem::build: particle system must have a grid.\n");
    return;
  }
  // -1 means that no prediction has been made yet, so there are no previous positions to measure
  // displacements from.
  if (lastPositionIndex == -1) {
    LogDebug("ZyPsPBParticleSystem::step: invalid last position index, probably due to missing preCollision(). "
             "Skipping step().\n");
    return;
  }
  if (particleCount == 0) {
    // Even with no particles the position properties must change roles and the step containers be
    // emptied, or the next preCollision would take the prediction for an unused one.
    _postSolve();
    return;
  }
  ZyTimer total;
  total.start();
  _resizeWorkUnitArrays();
  ZyTimer phase;
  phase.start();

  // The self-contact material decides whether particle pairs are gathered and how far apart.
  ZyPsPBContactProperties self;
  // Any link may be absent: universe, response model, table or contact material. The
  // default-constructed properties then stand.
  if (ZyUniverse* universe = getUniverse()) {
    ZySmartPtr<ZyRigidBodyResponseModel> response = universe->getRigidBodyResponseModel();
    ZyMaterialTable* table = response ? response->getMaterialTable() : nullptr;
    if (ZyContactMaterial* contact = table ? table->getContactMaterial(material.get(), material.get()) : nullptr)
      self.fromMaterial(contact);
  }
  // fromMaterial never yields a stiffness of zero, so the lower limit stands for "no stiffness".
  // Damping alone is enough to have pairs gathered.
  const bool stiff = self.stiffness > ZyPsPBContactProperties::kStiffnessLimits.minimum || self.damping > 0.0;
  const bool adhesive = self.adhesion > 0.0;
  if (stiff || adhesive) {
    // The bridge adds to the reach only when there is adhesion; without it, pairs further apart
    // would cost time and give no force.
    const float s = potentialCollisionEnvelopeScale + (adhesive ? waterBridgeSizeScale : 0.0f);
    collisionForce.setPotentialCollisionEnvelopeScale(s);
    const size_t models = collisionForce.getForceModelCount();
    // With deferSort set, record appends pairs that come out of order instead of inserting each
    // into the middle of the array. The single sort afterwards replaces all those insertions.
    for (size_t t = 0; t < models; ++t) collisionForce.getForceModel(t)->deferSort = true;
    collisionForce.apply(this);
    for (size_t t = 0; t < models; ++t) {
      ZyPsPBGatherContactsModel* model = collisionForce.getForceModel(t);
      // Besides sorting, this removes duplicates that record could not recognise while sorting was
      // deferred; they would otherwise stand as two contacts of the same pair.
      model->sortPairs();
      model->deferSort = false;
    }
  } else {
    // The last gathering's pairs stay, but those naming a particle deleted since name none.
    const int32_t n = particleCount;
    for (size_t t = 0; t < collisionForce.getForceModelCount(); ++t) {
      ZyArray<ZyPsPBGatherContactsModel::Pair>& pairs = collisionForce.getForceModel(t)->contactPairs;
      // remove_if keeps the order of the remaining pairs, so the list stays sorted without another
      // sort.
      auto* end = std::remove_if(pairs.begin(), pairs.end(), [n](const ZyPsPBGatherContactsModel::Pair& p) {
        return p.first < 0 || p.first >= n || p.second < 0 || p.second >= n;
      });
      pairs.erase(end, pairs.end());
    }
  }
  timings.gatherTime = phase.getTime();

  _fillProjectionWorkUnits();
  // Reads the part contacts in the step containers and must precede the solve, where the particle
  // laws use the direction for friction and bias.
  _calculateRefAccelerationDir();
  ZyTimer solve;
  solve.start();
  _solveConstraints();
  timings.solveTime = solve.getTime();
  ZyTimer integrate;
  integrate.start();
  _integrate();
  timings.integrateTime = integrate.getTime();
  // Must come before _postSolve, which clears the step containers holding the part contacts and
  // their accumulated forces.
  _applyForceToParts();
  _postSolve();
  ZyParticleSystem::step();
  // Adds to the time that preCollision stored, so the total covers both halves of the step.
  timings.totalTime += total.getTime();
}

// v = (x - x0) / dt, in single precision; with the limit, a = (v' - v) / dt beyond it puts the
// particle back and stops it.
void ZyPsPBParticleSystem::_integrate() {
  const int n = particleCount;
  const double dt = ZyFrame::currentInstance() ? ZyFrame::currentInstance()->getTimeStep() : 0.0;
  // Leaves before the division by dt; positions and velocities then stay as they are.
  if (n <= 0 || !(dt > 0.0)) return;
  const float k = static_cast<float>(1.0 / dt);
  VectorAccessor x(this, positionIndex);
  VectorAccessor x0(this, lastPositionIndex);
  VectorAccessor v(this, velocityIndex);
  const float snap = positionSnapDistanceSquared;
  auto snapBack = [&](int i) {
    // Movements too small to matter are undone before the velocity is computed, so such a particle
    // also comes to rest. With snap = 1e-6, a movement of 0.0005 has square 2.5e-7 and is taken
    // back.
    if (!(snap > 0.0f)) return;
    float* p = x[i];
    const float* q = x0[i];
    const float d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= snap) p[0] = q[0], p[1] = q[1], p[2] = q[2];
  };
  if (!accelerationLimitEnabled) {
    if (snap > 0.0f)
      for (int i = 0; i < n; ++i) snapBack(i);
    // The same v = k (x - x0) as in the loop below, done on whole arrays in three passes: copy x,
    // subtract x0, scale by 1 / dt.
    v.set(&x, n);
    v.scaleAdd(-1.0f, &x0, n);
    v.scale(k, n);
    return;
  }
  for (int i = 0; i < n; ++i) {
    snapBack(i);
    float* p = x[i];
    const float* q = x0[i];
    float* vi = v[i];
    float vNew[3], a[3];
    for (int c = 0; c < 3; ++c) {
      vNew[c] = k * (p[c] - q[c]);
      // vi still holds the velocity advanced in preCollision, forces included, so a measures what
      // projection and snapping changed and not gravity. With dt = 0.01, a correction of 0.001
      // changes the velocity by 0.1 and gives a = 10, hence a2 = 100.
      a[c] = k * (vNew[c] - vi[c]);
    }
    const float a2 = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    // Written so that a NaN fails the test: a particle whose projection went wrong is put back at
    // its last position instead of keeping the NaN.
    if (static_cast<double>(a2) <= accelerationLimitSquared) {
      vi[0] = vNew[0], vi[1] = vNew[1], vi[2] = vNew[2];
    } else {
      p[0] = q[0], p[1] = q[1], p[2] = q[2];
      vi[0] = vi[1] = vi[2] = 0.0f;
    }
  }
}

// u = (g - a_part) / |g - a_part|, a_part of the first awake part in a part contact; below a
// length of 1e-12 (no gravity, a part falling freely) there is no direction: u = 0.
void ZyPsPBParticleSystem::_calculateRefAccelerationDir() {
  // The universe's gravity unrounded: the gravity force holds it in floats, which would leave a
  // part falling freely with a spurious direction of 4e-7.
  const ZyUniverse* universe = getUniverse();
  // With gravity (0, 0, -9.8) and a part at rest, u ends as (0, 0, -1). Subtracting the part's
  // acceleration gives the direction as felt in a frame moving with the part.
  ZyMath::Vector3T<double> u = universe ? universe->getGravity() : getGravity();
  const ZyPart* awake = nullptr;
  // Step contacts are searched before persistent ones, and the first awake part decides alone; the
  // accelerations of several parts are not averaged.
  for (const ConstraintContainer* container : {stepContainers[0], persistentContainers[0]}) {
    for (const InternalConstraint& entry : container->constraints) {
      const ZyPart* part = static_cast<const ZyPsPBPartContactConstraint*>(entry.constraint)->part;
      if (part && part->isDynamicsAwake()) {
        awake = part;
        break;
      }
    }
    if (awake) break;
  }
  if (awake) u = u - awake->getLinearAcceleration();
  const double length = u.length();
  // A zero direction makes cosG zero in the particle laws, so friction acts in full and the bias
  // has no effect.
  if (!(length > 1e-12) || !std::isfinite(length)) u = ZyMath::Vector3T<double>(0.0, 0.0, 0.0);
  else u = u * (1.0 / length);
  for (int c = 0; c < 3; ++c) refAccelerationDir[c] = u[c];
}

void ZyPsPBParticleSystem::_applyForceToParts() const {
  // With one-way coupling the particles still react to the parts, but no load goes back.
  if (oneWayCoupling) return;
  for (const ConstraintContainer* container : {stepContainers[0], persistentContainers[0]}) {
    for (const InternalConstraint& entry : container->constraints) {
      const auto* contact = static_cast<const ZyPsPBPartContactConstraint*>(entry.constraint);
      if (!contact->applyForceToPart) continue;
      ZY_DEBUG_ASSERT(contact->part, "ZyPsPBParticleSystem::_applyForceToParts: a contact to apply names no part.\n");
      if (!contact->part) continue;
      // partForce was summed by the contact law during the solve. Applying it at the contact
      // position, not at the centre of mass, lets it turn the part as well.
      const ZyPart::Vector3 force(contact->partForce[0], contact->partForce[1], contact->partForce[2]);
      const ZyPart::Vector3 at(contact->position[0], contact->position[1], contact->position[2]);
      contact->part->addForceAtAbsolutePosition(force, at);
    }
  }
}

// The projected positions stay; the previous ones become the next prediction's buffer.
void ZyPsPBParticleSystem::_postSolve() {
  // With positions in A and the buffer in B, preCollision sets last = A and position = B. Here
  // position stays B and the buffer becomes A, so the next prediction reads B and writes A.
  positionIndex = positionBufferIndex;
  positionBufferIndex = lastPositionIndex;
  // Per-step constraints last for one solve. Emptying the containers here is also why they need no
  // observer for particle reordering.
  for (ConstraintContainer* container : stepContainers) container->clear();
}

}  // namespace Zy
