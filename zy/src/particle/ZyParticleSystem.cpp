/*
 * Holds a particle population as property arrays and advances it in two halves, preCollision and
 * step. Properties are declared first, build then allocates them, and from then on no property can
 * be added. New particles wait behind the live ones until preCollision initialises and counts
 * them. Removals travel as death events into a queue that the next deletion pass empties by moving
 * the last record into each hole. Forces, initializers, steppers, emitters and listeners are held
 * by reference count, while bounds and event records are owned outright.
 */
#include <Zy/ZyParticleSystem>

#include <Zy/ZyFrame>
#include <Zy/ZyMaterial>
#include <Zy/ZyPsBound>
#include <Zy/ZyPsEmitter>
#include <Zy/ZyPsEulerStepper>
#include <Zy/ZyPsEventListener>
#include <Zy/ZyPsFiller>
#include <Zy/ZyPsFloatGaussianPropertyInitializer>
#include <Zy/ZyPsForce>
#include <Zy/ZyPsGrid>
#include <Zy/ZyPsParticleIDPropertyInitializer>
#include <Zy/ZyPsPropertyInitializerToZero>
#include <Zy/ZyPsTimeStepper>
#include <Zy/ZyPsUpperBound>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace Zy {

namespace {

constexpr const char* kScope = "ZyParticleSystem";

// Refuses a property index outside the table of the system the method runs on.
#define ZY_REFUSE_BAD_PROPERTY(property, ret)                                                              \
  QEL_REFUSE_IN(kScope, (property) < 0 || (property) >= singleDataCount, ret, "property %d is outside 0..%d.\n", \
                (property), singleDataCount - 1)

// Systems may be made and destroyed by worlds on different threads.
std::mutex& instancesMutex() {
  // A function-local static is constructed on first use, even when several threads arrive
  // together, so there is no initialisation order to get right.
  static std::mutex mutex;
  return mutex;
}

// Puts object into slot with one reference of its own and lets the previous one go. An object
// whose count already reached zero once is not taken.
template <class T>
void replaceHeld(T*& slot, T* object) {
  // Setting the same object again must change nothing; going on would take a reference and drop it
  // again for no gain.
  if (slot == object) return;
  T* old = slot;
  // The slot is emptied first and filled only once the new reference proves valid, so a refused
  // object leaves null here and not the old pointer. The old object is released last, when the
  // slot already shows its final state.
  slot = nullptr;
  if (object) {
    object->ref();
    if (object->getRefCount() > 0) slot = object;
  }
  if (old) old->unref();
}

}  // namespace

// Hands out the set without locking; the constructors and the destructor hold instancesMutex
// around their own access to it.
ZySet<ZyParticleSystem*>& ZyParticleSystem::instances() {
  static ZySet<ZyParticleSystem*> set;
  return set;
}

namespace {
// Made when the library is loaded, so that the set and its lock outlive any static object of an
// application that still holds systems when the program ends.
[[maybe_unused]] ZySet<ZyParticleSystem*>& gLoadedInstances = ZyParticleSystem::instances();
[[maybe_unused]] std::mutex& gLoadedInstancesMutex = instancesMutex();
}  // namespace

// The empty system's values; the sized constructor adds its properties on top.
void ZyParticleSystem::initFields() {
  // An index of -1 means that the system has no such property, and the accessors test for that
  // before they touch singleData. The default events are created last because createDefaultEvents
  // fills the event table and count that are cleared here.
  responseId = ZyUniverse::kResponseParticle;
  std::fill(forces, forces + kMaxForces, nullptr);
  forceCount = 0;
  restitution = 0.1;
  frictionCoefficient = 0.2;
  positionCorrection = true;
  oneWayCoupling = false;
  std::fill(events, events + kMaxEvents, nullptr);
  eventCount = 0;
  std::fill(bounds, bounds + kMaxBounds, nullptr);
  boundCount = 0;
  std::fill(initializers, initializers + kMaxSingleData, nullptr);
  zeroInitializer = nullptr;
  std::fill(steppers, steppers + kMaxSingleData, nullptr);
  emitterSlots = new std::map<ZyPsEmitter*, size_t>();
  positionIndex = velocityIndex = forceIndex = idIndex = massIndex = -1;
  radiusValue = massValue = 0.0f;
  lifeTimeIndex = ageIndex = radiusIndex = -1;
  lifeTimeFixed = false;
  lifeTimeBound = -1;
  capacity = 0;
  particleCount = 0;
  addedCount = 0;
  built = false;
  tmpArray = nullptr;
  tmpArrayFree = false;
  grid = nullptr;
  memoryLayout = kMemoryLayoutSeparate;
  createDefaultEvents();
}

// Makes a system with capacity 0, no properties and no scratch array. It enters the shared set
// only after its fields have values, so whoever walks the set under the lock finds no half-filled
// system.
ZyParticleSystem::ZyParticleSystem() {
  initFields();
  std::lock_guard<std::mutex> lock(instancesMutex());
  instances().insert(this);
}

// Order matters here: fields first, then the zero initializer, then the properties that receive
// it, and registration at the very end.
ZyParticleSystem::ZyParticleSystem(int maxParticles, MemoryLayoutEnum layout) {
  initFields();
  if (maxParticles < 0) {
    // A negative capacity cannot be reported through a return value, so it is logged and treated
    // as 0.
    QelRefuseIn(kScope, __func__, "the capacity %d is negative; the system holds no particle.\n", maxParticles);
    maxParticles = 0;
  }
  capacity = maxParticles;
  memoryLayout = layout;

  // Must exist before the first addVariableProperty call, which installs it as the default
  // initializer of each property it adds. The system keeps this one reference for itself, apart
  // from the references held by the initializer slots.
  zeroInitializer = new ZyPsPropertyInitializerToZero();
  zeroInitializer->ref();

  // Position goes to block 0 and velocity to block 1, which makes them properties 0 and 1; build
  // relies on that numbering when it starts its loop at 2.
  positionIndex = addVariableProperty(12, 0, true);
  if (positionIndex >= 0) setPropertyStepper(new ZyPsEulerStepper(), positionIndex);
  velocityIndex = addVariableProperty(12, 1, true);
  // The interleaved layout places force beside velocity in block 1, the separate layout gives it
  // block 2. It is declared non-persistent because preCollision zeroes and rebuilds it.
  forceIndex = addVariableProperty(12, layout == kMemoryLayoutInterleaved ? 1 : 2, false);
  idIndex = addVariableProperty(4, true);
  // Replaces the zero initializer that addVariableProperty has just put into this slot.
  if (idIndex >= 0) setPropertyInitializer(new ZyPsParticleIDPropertyInitializer(), idIndex);

  // One int per particle, and at least one element so that the pointer is valid for a capacity of
  // 0.
  tmpArray = new int[capacity > 0 ? capacity : 1];
  tmpArrayFree = true;
  // With these set, mass and radius read as 1 although neither property exists yet; build adds the
  // mass property if nobody has.
  radiusValue = massValue = 1.0f;

  std::lock_guard<std::mutex> lock(instancesMutex());
  instances().insert(this);
}

// Leaves the shared set first, so that another thread walking it under the lock cannot find a
// system that is being taken apart.
ZyParticleSystem::~ZyParticleSystem() {
  {
    std::lock_guard<std::mutex> lock(instancesMutex());
    instances().erase(this);
  }
  // The material leaves its universe's registration before anything else goes.
  setMaterial(nullptr);

  for (int i = 0; i < forceCount; ++i) forces[i]->unref();
  forceCount = 0;

  // Last first; an emitter that was added without emitInto does not know this system (it may
  // feed another one, which keeps it), so the list lets it go itself.
  while (!emitters.empty()) {
    // The emitter is detached through its own emitInto when it targets this system. If it is still
    // last in the list afterwards, removeEmitter drops it, so the loop does not depend on emitInto
    // having done so.
    ZyPsEmitter* emitter = emitters.back();
    if (emitter->getTargetSystem() == this) emitter->emitInto(nullptr);
    if (!emitters.empty() && emitters.back() == emitter) removeEmitter(emitter);
  }

  for (int p = 0; p < singleDataCount; ++p) {
    replaceHeld<ZyPsPropertyInitializer>(initializers[p], nullptr);
    replaceHeld<ZyPsPropertyStepper>(steppers[p], nullptr);
  }
  // Drops only the system's own reference; the slots cleared just above had each held another one.
  if (zeroInitializer) zeroInitializer->unref();
  zeroInitializer = nullptr;

  // Every record stays (emptied) until all listeners are released: a listener that unsubscribes
  // itself when it goes then finds nothing to erase instead of a freed record or a walked set.
  for (int e = 0; e < eventCount; ++e) {
    std::set<ZyPsEventListener*> held;
    held.swap(events[e]->listeners);
    for (ZyPsEventListener* listener : held) listener->unref();
  }
  for (int e = 0; e < eventCount; ++e) {
    delete events[e];
    events[e] = nullptr;
  }
  eventCount = 0;
  for (int b = 0; b < boundCount; ++b) delete bounds[b];
  boundCount = 0;

  delete[] tmpArray;
  delete grid;
  delete emitterSlots;
  material = nullptr;
}

// ---- Building ----

void ZyParticleSystem::build() {
  if (built) return;
  // Mass has to be added before the arrays are allocated and before built is set, since
  // addFixedProperty refuses afterwards. A system without a mass gets the single shared value 1.
  if (massIndex < 0) setParticleMass(1.0f, 0.0f, false);
  if (!resize()) return;  // logged by the store; the system stays unbuilt
  // Skips properties 0 and 1, position and velocity in a sized system, whose values come from
  // addParticle and not from an initializer.
  for (int p = 2; p < singleDataCount; ++p)
    if (initializers[p]) initializers[p]->initProperty(this, p, particleCount, addedCount);
  // Set last, so a failed resize leaves the system open for further properties and another build.
  built = true;
}

// Empties the population and lets the filler, if there is one, create a new one. Forces are
// cleared after filling because resetForces covers just the first particleCount elements, and the
// grid is updated last so that it sees the new population.
void ZyParticleSystem::reset(ZyPsFiller* filler) {
  particleCount = 0;
  // Pending particles and queued removals belonged to the old population.
  addedCount = 0;
  removalList.clear();
  if (filler) filler->fill(this);
  resetForces();
  updateGrid(true);
}

// ---- Properties ----

int ZyParticleSystem::findStructIndex(int count) {
  // Chooses the block for a property that was added without one. The separate layout takes a free
  // block, while the interleaved layout looks for an existing block of the same element count. A
  // negative result makes the callers return -1.
  switch (memoryLayout) {
    case kMemoryLayoutSeparate:
      return firstFreeStruct();
    case kMemoryLayoutInterleaved:
      return lastStructOfLength(count);
  }
  QelRefuseIn(kScope, __func__, "selected memory layout %d is invalid.\n", static_cast<int>(memoryLayout));
  return -1;
}

// Per-particle properties ask for a block of capacity elements, so under the interleaved layout
// they can share one record.
int ZyParticleSystem::addVariableProperty(int size, bool persistent) {
  QEL_REFUSE_IN(kScope, built, -1, "the particle system has been built.\n");
  const int block = findStructIndex(capacity);
  if (block < 0) return -1;
  return addVariableProperty(size, block, persistent);
}

// Does the real work for both overloads. Size is in bytes per element, 12 for three floats, and
// the result is the property index or -1.
int ZyParticleSystem::addVariableProperty(int size, int block, bool persistent) {
  QEL_REFUSE_IN(kScope, built, -1, "the particle system has been built.\n");
  QEL_REFUSE_IN(kScope, size <= 0, -1, "the size %d is not positive.\n", size);
  QEL_REFUSE_IN(kScope, block < 0 || block >= kMaxStructData, -1, "block %d is outside 0..%d.\n", block,
                kMaxStructData - 1);
  const int property = addSingleData(size, block, capacity, persistent);
  if (property < 0) return -1;
  // Gives the new property a defined starting value until setPropertyInitializer replaces it. The
  // empty constructor makes no zero initializer, so there the slot stays null.
  if (zeroInitializer) replaceHeld<ZyPsPropertyInitializer>(initializers[property], zeroInitializer);
  return property;
}

// A fixed property has one element shared by the whole population, hence the search for a block of
// length 1.
int ZyParticleSystem::addFixedProperty(int size, void* value) {
  QEL_REFUSE_IN(kScope, built, -1, "the particle system has been built.\n");
  const int block = findStructIndex(1);
  if (block < 0) return -1;
  return addFixedProperty(size, block, value);
}

// Refuses a null value because a fixed property takes its single element from it; value must point
// to at least size bytes.
int ZyParticleSystem::addFixedProperty(int size, int block, void* value) {
  QEL_REFUSE_IN(kScope, built, -1, "the particle system has been built.\n");
  QEL_REFUSE_IN(kScope, !value, -1, "value is null.\n");
  QEL_REFUSE_IN(kScope, size <= 0, -1, "the size %d is not positive.\n", size);
  QEL_REFUSE_IN(kScope, block < 0 || block >= kMaxStructData, -1, "block %d is outside 0..%d.\n", block,
                kMaxStructData - 1);
  return addFixedSingleData(size, block, value);
}

void ZyParticleSystem::setFixedProperty(int property, void* value) {
  ZY_REFUSE_BAD_PROPERTY(property, );
  QEL_REFUSE_IN(kScope, !value, , "value is null.\n");
  // Element 0 can be written only once it has storage.
  QEL_REFUSE_IN(kScope, !singleData[property].data, , "property %d has no element before build.\n", property);
  singleData[property].setToValue(0, value);
}

// Returns the raw array, or null without a position property. The data pointer is also null until
// storage exists, so callers have to test the result.
float* ZyParticleSystem::getParticlePositionStream() {
  return positionIndex >= 0 ? reinterpret_cast<float*>(singleData[positionIndex].data) : nullptr;
}

int* ZyParticleSystem::getParticleIDStream() {
  return idIndex >= 0 ? reinterpret_cast<int*>(singleData[idIndex].data) : nullptr;
}

// The slot takes its own reference. Passing null clears the slot, and initAddedParticles then
// skips this property for new particles.
void ZyParticleSystem::setPropertyInitializer(ZyPsPropertyInitializer* initializer, int property) {
  ZY_REFUSE_BAD_PROPERTY(property, );
  replaceHeld(initializers[property], initializer);
}

ZyPsPropertyInitializer* ZyParticleSystem::getPropertyInitializer(int property) {
  ZY_REFUSE_BAD_PROPERTY(property, nullptr);
  return initializers[property];
}

// Null removes the stepper, and step then leaves the property unchanged.
void ZyParticleSystem::setPropertyStepper(ZyPsPropertyStepper* stepper, int property) {
  ZY_REFUSE_BAD_PROPERTY(property, );
  replaceHeld(steppers[property], stepper);
}

ZyPsPropertyStepper* ZyParticleSystem::getPropertyStepper(int property) {
  ZY_REFUSE_BAD_PROPERTY(property, nullptr);
  return steppers[property];
}

// ---- Mass, radius, lifetime, age ----

void ZyParticleSystem::setDistributedProperty(int& index, float& value, float mean, float deviation, bool variable) {
  // A non-zero value is a shortcut that readers use instead of the array. Mean 2 with deviation 0
  // stores 2; mean 2 with deviation 0.5 stores 0, which sends distributedValue to the property.
  value = deviation == 0.0f ? mean : 0.0f;
  if (index >= 0) {
    ZyPsPropertyInitializer* init = initializers[index];
    // An existing property is retuned and not added again. The type check must come before the
    // cast, because the slot can hold any kind of initializer.
    if (init && init->isOfClassType(ZyPsFloatGaussianPropertyInitializer::getStaticClassType())) {
      auto* gaussian = static_cast<ZyPsFloatGaussianPropertyInitializer*>(init);
      gaussian->mean = mean;
      gaussian->dev = deviation;
      // After build the initializer runs again over the whole array from element 0, so particles
      // already alive get new values too, not just later ones.
      if (built) gaussian->initProperty(this, index, 0, singleData[index].count);
    } else if (singleData[index].data) {
      singleData[index].setToValue(0, &mean);
    }
    return;
  }
  // Without a spread one shared element is enough, unless the caller asks for an array because the
  // values are to differ later.
  if (deviation == 0.0f && !variable) {
    index = addFixedProperty(4, &mean);
    return;
  }
  index = addVariableProperty(4, true);
  if (index >= 0) setPropertyInitializer(new ZyPsFloatGaussianPropertyInitializer(mean, deviation), index);
}

// Rejects NaN and infinity before anything is stored, since the mean reaches both the cached value
// and the property.
void ZyParticleSystem::setParticleMass(float mean, float deviation, bool variable) {
  QEL_REFUSE_IN(kScope, !std::isfinite(mean) || !std::isfinite(deviation), , "mean %g or deviation %g is not finite.\n",
                mean, deviation);
  setDistributedProperty(massIndex, massValue, mean, deviation, variable);
}

void ZyParticleSystem::setParticleRadius(float mean, float deviation, bool variable) {
  QEL_REFUSE_IN(kScope, !std::isfinite(mean) || !std::isfinite(deviation), , "mean %g or deviation %g is not finite.\n",
                mean, deviation);
  setDistributedProperty(radiusIndex, radiusValue, mean, deviation, variable);
}

void ZyParticleSystem::setParticleLifeTime(float mean, float deviation) {
  QEL_REFUSE_IN(kScope, !std::isfinite(mean) || !std::isfinite(deviation), , "mean %g or deviation %g is not finite.\n",
                mean, deviation);
  // A spread needs one lifetime per particle, and such an array cannot be added once the system is
  // built.
  QEL_REFUSE_IN(kScope, deviation != 0.0f && built, , "can't set lifetime with deviation after particle system has been built.\n");
  // A fixed lifetime set after build has its bound but no property; it is moved, not doubled.
  if (lifeTimeIndex >= 0 || (lifeTimeFixed && lifeTimeBound >= 0)) {
    QEL_REFUSE_IN(kScope, !lifeTimeFixed, , "can't modify lifetime with a deviation after particle system has been built.\n");
    // The value lives in two places, the property read by getParticleRelativeAge and the bound
    // tested in step, so both have to change together.
    if (lifeTimeIndex >= 0) setFixedProperty(lifeTimeIndex, &mean);
    // The bound made with a fixed lifetime is an upper bound on age that carries the value.
    if (lifeTimeBound >= 0 && lifeTimeBound < boundCount)
      static_cast<ZyPsUpperBound<float>*>(bounds[lifeTimeBound])->setValue(mean);
    return;
  }
  // Age must exist before the bound, which tests it. The call does nothing when the property is
  // already there.
  addParticleAgeProperty();
  if (deviation == 0.0f) {
    lifeTimeFixed = true;
    lifeTimeIndex = addFixedProperty(4, &mean);
    // Raises the death event when age passes the shared limit. The slot is remembered so that a
    // later call can move the limit.
    if (ageIndex >= 0) lifeTimeBound = addParticleRealBound(ageIndex, kBoundUpper, mean, 0.0f, kEventParticleDeath);
    return;
  }
  // Here every particle has its own limit, so the bound compares the age property with the
  // lifetime property element by element.
  lifeTimeFixed = false;
  lifeTimeIndex = addVariableProperty(4, true);
  if (lifeTimeIndex < 0) return;
  setPropertyInitializer(new ZyPsFloatGaussianPropertyInitializer(mean, deviation), lifeTimeIndex);
  if (ageIndex >= 0)
    lifeTimeBound = addParticlePropertyBound(ageIndex, kBoundUpper, lifeTimeIndex, kEventParticleDeath);
}

// Can be called repeatedly: an existing age property is kept, and after build the call has no
// effect. The time stepper lets age advance along with the other properties in step.
void ZyParticleSystem::addParticleAgeProperty() {
  if (ageIndex >= 0 || built) return;
  ageIndex = addVariableProperty(4, true);
  if (ageIndex >= 0 && !steppers[ageIndex]) setPropertyStepper(new ZyPsTimeStepper(1.0), ageIndex);
}

namespace {

// value when it is non-zero, else element i of property (element 0 when it is fixed); absent when
// there is no such property.
float distributedValue(const ZyParticleSystem& ps, const char* function, float value, int property, float absent,
                       int i) {
  // The cached value applies to the whole population, so it is returned before the index is even
  // checked.
  if (value != 0.0f) return value;
  if (i < 0 || i >= ps.capacity)
    return QelRefuseIn(kScope, function, "particle %d is outside 0..%d.\n", i, ps.capacity - 1), 0.0f;
  if (property < 0) return absent;
  // A per-particle array has no elements before build.
  if (!ps.singleData[property].data)
    return QelRefuseIn(kScope, function, "the particle system has not been built.\n"), 0.0f;
  return FloatAccessor(&ps, property)[i];
}

}  // namespace

// A system without a mass property or cached value reports 1 for an index in range.
float ZyParticleSystem::getParticleMassValue(int i) const {
  return distributedValue(*this, __func__, massValue, massIndex, 1.0f, i);
}

// Works like the mass getter, except that a missing radius reads as 0.
float ZyParticleSystem::getParticleRadiusValue(int i) const {
  return distributedValue(*this, __func__, radiusValue, radiusIndex, 0.0f, i);
}

// Age divided by lifetime: an age of 0.5 with a lifetime of 2 gives 0.25. Returns 0 when either
// property is missing.
float ZyParticleSystem::getParticleRelativeAge(int i) const {
  if (ageIndex < 0 || lifeTimeIndex < 0) return 0.0f;
  QEL_REFUSE_IN(kScope, i < 0 || i >= capacity, 0.0f, "particle %d is outside 0..%d.\n", i, capacity - 1);
  QEL_REFUSE_IN(kScope, !singleData[ageIndex].data || !singleData[lifeTimeIndex].data, 0.0f,
                "the particle system has not been built.\n");
  return FloatAccessor(this, ageIndex)[i] / FloatAccessor(this, lifeTimeIndex)[i];
}

// ---- Particles ----

void ZyParticleSystem::addParticle(const double* position, const double* velocity) {
  // Position and velocity are written straight into the arrays, which have no storage before
  // build.
  QEL_REFUSE_IN(kScope, !built, , "the particle system has not been built.\n");
  QEL_REFUSE_IN(kScope, !position || !velocity, , "position or velocity is null.\n");
  for (int k = 0; k < 3; ++k)
    QEL_REFUSE_IN(kScope, !std::isfinite(position[k]) || !std::isfinite(velocity[k]), ,
                  "position or velocity is not finite.\n");
  // Pending particles sit directly behind the live ones. With capacity 10, 7 live and 2 pending,
  // the next one takes slot 9; the one after that would need slot 10 and is dropped without a
  // message.
  const int i = particleCount + addedCount;
  if (i >= capacity) return;
  float* x = VectorAccessor(this, positionIndex)[i];
  float* v = VectorAccessor(this, velocityIndex)[i];
  for (int k = 0; k < 3; ++k) {
    // Callers pass doubles but the arrays store floats, so precision is lost here.
    x[k] = static_cast<float>(position[k]);
    v[k] = static_cast<float>(velocity[k]);
  }
  ++addedCount;
}

// Turns pending particles into live ones by running the initializers on the new range only. With 7
// live and 2 pending they get start 7 and count 2, and particleCount then becomes 9.
void ZyParticleSystem::initAddedParticles() {
  const int n = addedCount;
  if (n == 0) return;
  for (int p = 0; p < singleDataCount; ++p) {
    // addParticle has already written position and velocity; initialising them again would
    // overwrite the caller's values.
    if (p == positionIndex || p == velocityIndex || !initializers[p]) continue;
    initializers[p]->initProperty(this, p, particleCount, n);
  }
  particleCount += n;
  // Cleared before the listeners run, so that one adding a particle appends after these.
  addedCount = 0;
  // Passes no index list: when the event is raised, the newcomers are the last n records.
  notifyEventListeners(kEventParticleBirth, nullptr, n, 0, nullptr);
}

// Makes count more records live at once, without running initializers or using the pending stage.
// The count is cut to the free room: 10 requested at 95 of 100 adds 5.
void ZyParticleSystem::addNewParticles(int count) {
  QEL_REFUSE_IN(kScope, !built, , "the particle system has not been built.\n");
  QEL_REFUSE_IN(kScope, count < 0, , "the count %d is negative.\n", count);
  const int n = std::min(count, capacity - particleCount);
  if (n <= 0) return;
  particleCount += n;
  notifyEventListeners(kEventParticleBirth, nullptr, n, 0, nullptr);
}

void ZyParticleSystem::removeParticle(int i) { removeParticle(&i, 1); }

// Only raises the death event. Listeners see the particles while their records still exist, then
// notifyEventListeners queues the indices, and the records go in the next deleteParticles pass.
void ZyParticleSystem::removeParticle(int* indices, int count) {
  QEL_REFUSE_IN(kScope, count < 0, , "the count %d is negative.\n", count);
  QEL_REFUSE_IN(kScope, count > 0 && !indices, , "indices is null.\n");
  notifyEventListeners(kEventParticleDeath, indices, count, 0, nullptr);
}

// Silently drops indices outside the live range, which includes particles still pending.
// Duplicates may enter the queue; deleteParticles skips them.
void ZyParticleSystem::_removeParticle(const int* indices, int count) {
  QEL_REFUSE_IN(kScope, count > 0 && !indices, , "indices is null.\n");
  for (int k = 0; k < count; ++k)
    if (indices[k] >= 0 && indices[k] < particleCount) removalList.push_back(indices[k]);
}

// Each hole takes the last particle's record, in every persistent block:
//   for i in sorted(unique(list)) descending:  record[i] := record[count - 1],  count -= 1.
// Descending order keeps every later index below the shrinking count.
void ZyParticleSystem::deleteParticles() {
  // The flag stops a listener of the deleted event from starting a second pass while mDeletedList
  // is still being read.
  if (removalList.empty() || mDeleting) return;
  // Indices queued before the population shrank (reset, a restored state) are stale.
  int* kept = std::remove_if(removalList.begin(), removalList.end(), [this](int i) { return i >= particleCount; });
  removalList.erase(kept, removalList.end());
  if (removalList.empty()) return;
  std::sort(removalList.begin(), removalList.end());

  // No queued index is negative, so -1 matches none of them. After sorting, duplicates are
  // neighbours, and comparing with the previous index is enough to skip them.
  int previous = -1;
  for (size_t k = removalList.size(); k-- > 0;) {
    const int i = removalList[k];
    if (i == previous) continue;
    previous = i;
    // With 5 particles and the queue 1, 3: record 4 moves into 3 and the count becomes 4, then
    // record 3 moves into 1 and the count becomes 3. The survivors are the old 0, 4 and 2. When
    // the hole is itself the last record, nothing is copied.
    const int last = particleCount - 1;
    if (i < last) {
      // Only persistent blocks are moved. Contents of the others are not carried along, which
      // suits forces because preCollision zeroes them right after this pass.
      for (int s = 0; s < persistentStructCount; ++s) {
        StructData& block = structData[persistentStructs[s]];
        const size_t stride = static_cast<size_t>(block.stride);
        std::memcpy(block.data + static_cast<size_t>(i) * stride, block.data + static_cast<size_t>(last) * stride,
                    stride);
      }
    }
    particleCount = last;
  }

  // Listeners may queue new removals while they read the deleted list.
  removalList.swap(mDeletedList);
  mDeleting = true;
  // The indices are in ascending order, refer to the numbering before the pass, and may still
  // contain duplicates.
  notifyEventListeners(kEventParticlesDeleted, mDeletedList.data(), static_cast<int>(mDeletedList.size()), 0, nullptr);
  mDeleting = false;
  mDeletedList.clear();
}

// ---- Forces ----

bool ZyParticleSystem::addForce(ZyPsForce* force) {
  // The same force may be added twice; it then holds two slots and two references and is applied
  // twice.
  QEL_REFUSE_IN(kScope, !force, false, "force is null.\n");
  QEL_REFUSE_IN(kScope, forceCount >= kMaxForces, false, "the system already holds %d forces.\n", kMaxForces);
  force->ref();
  forces[forceCount++] = force;
  return true;
}

// Removes the first match and fills the gap with the last force, so order is not kept: removing A
// from A, B, C leaves C, B.
bool ZyParticleSystem::removeForce(ZyPsForce* force) {
  for (int i = 0; i < forceCount; ++i) {
    if (forces[i] != force) continue;
    forces[i] = forces[--forceCount];
    forces[forceCount] = nullptr;
    force->unref();
    return true;
  }
  return false;
}

// Forces add to the force array, so it has to be zeroed beforehand; preCollision does that.
void ZyParticleSystem::applyForces() {
  for (int i = 0; i < forceCount; ++i) forces[i]->apply(this);
}

void ZyParticleSystem::resetForces() {
  // Before build the force property has no storage to clear.
  if (forceIndex < 0 || !built) return;
  singleData[forceIndex].setTo0(0, particleCount);
}

// ---- Emitters ----

bool ZyParticleSystem::addEmitter(ZyPsEmitter* emitter) {
  QEL_REFUSE_IN(kScope, !emitter, false, "emitter is null.\n");
  // Each emitter is listed once; the map from emitter to list position also makes removal possible
  // without a search through the list.
  if (emitterSlots->count(emitter)) return false;
  emitter->ref();
  (*emitterSlots)[emitter] = emitters.size();
  emitters.push_back(emitter);
  return true;
}

// Moves the last emitter into the freed position and corrects its entry in the map. The two must
// stay in step, since the stored position is used as an index without a further check.
bool ZyParticleSystem::removeEmitter(ZyPsEmitter* emitter) {
  auto found = emitterSlots->find(emitter);
  if (found == emitterSlots->end()) return false;
  const size_t slot = found->second;
  emitterSlots->erase(found);
  ZyPsEmitter* last = emitters.back();
  emitters[slot] = last;
  emitters.pop_back();
  // Skipped when the removed emitter was itself the last one, because this would put its erased
  // entry back.
  if (last != emitter) (*emitterSlots)[last] = slot;
  // Comes last, as the release may delete the emitter.
  emitter->unref();
  return true;
}

// ---- Stepping ----

void ZyParticleSystem::onUniverseChanged(ZyUniverse* previous, ZyUniverse* current) {
  if (grid) grid->setUniverse(current);
  // The material moves its registration; held aside so that unregistering cannot free it.
  ZySmartPtr<ZyMaterial> held = material;
  _setMaterial(nullptr, previous);
  _setMaterial(held, current);
}

// Births come before deletions, so a particle removed by a birth listener goes in the same pass.
// Forces are zeroed once the population is settled, and the grid is brought up to date before the
// forces run. Listeners of the pre-step event therefore find the forces already summed.
void ZyParticleSystem::preCollision() {
  initAddedParticles();
  deleteParticles();
  resetForces();
  updateGrid(false);
  applyForces();
  notifyEventListeners(kEventParticlePreStep, ZyFrame::instance()->getTimeStep(), 0, nullptr);
}

// Steppers run in order of property index and bounds follow, so they test the new values. Deaths
// they raise are only queued, and the records remain until the next preCollision.
void ZyParticleSystem::step() {
  const double dt = ZyFrame::instance()->getTimeStep();
  for (int p = 0; p < singleDataCount; ++p)
    if (steppers[p]) steppers[p]->stepProperty(this, p, dt);
  for (int b = 0; b < boundCount; ++b) bounds[b]->testBound(this);
  notifyEventListeners(kEventParticlePostStep, dt, 0, nullptr);
  // Positions may have moved, so the grid must be rebuilt before it is next used.
  if (grid) grid->setUpToDate(false);
}

// ---- Scratch array, diagnostics ----

int* ZyParticleSystem::getTmpArray() {
  // The scratch array has one borrower at a time. A second request returns null until
  // releaseTmpArray is called, so callers must check the result.
  if (!tmpArrayFree) return nullptr;
  tmpArrayFree = false;
  return tmpArray;
}

// A system made by the empty constructor has no array, and for it the flag stays false.
void ZyParticleSystem::releaseTmpArray() { tmpArrayFree = tmpArray != nullptr; }

// The format must take a string, an int and three numbers in that order. A particle is printed
// when one component exceeds the limit in absolute value; a component equal to the limit does not
// count.
void ZyParticleSystem::printLarge(int property, float limit, const char* format, const char* label) const {
  if (property < 0 || !built) return;
  const VectorAccessor values(this, property);
  for (int i = 0; i < particleCount; ++i) {
    const float* v = values[i];
    if (std::fabs(v[0]) > limit || std::fabs(v[1]) > limit || std::fabs(v[2]) > limit)
      std::printf(format, label ? label : "", i, v[0], v[1], v[2]);
  }
}

void ZyParticleSystem::testForce(float limit, const char* label) {
  // Every comparison with NaN is false, so such a limit would print nothing and look like a good
  // result.
  QEL_REFUSE_IN(kScope, std::isnan(limit), , "the limit is NaN.\n");
  printLarge(forceIndex, limit, "maxforce %s %d %g %g %g\n", label);
}

void ZyParticleSystem::testSpeed(float limit, const char* label) {
  QEL_REFUSE_IN(kScope, std::isnan(limit), , "the limit is NaN.\n");
  printLarge(velocityIndex, limit, "maxspeed %s %d %g %g %g\n", label);
}

void ZyParticleSystem::testPos(float limit, const char* label) {
  QEL_REFUSE_IN(kScope, std::isnan(limit), , "the limit is NaN.\n");
  printLarge(positionIndex, limit, "maxpos %s %d %g %g %g\n", label);
}

namespace ZyPs {
float getSmallEpsilon() { return 1e-6f; }
float getMediumEpsilon() { return 1e-4f; }
// Together with getMaxCoordinate this spans the range of a signed 16-bit integer, 65536 values.
int getMinCoordinate() { return -32768; }
int getMaxCoordinate() { return 32767; }
}  // namespace ZyPs

}  // namespace Zy
