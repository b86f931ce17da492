// Constraint records of position-based systems: reference counting, entries and their index
// remap, containers, and the tracker that tells the containers of a reordering.
#include <Zy/ConstraintContainer>
#include <Zy/InternalConstraint>
#include <Zy/ParticlePermutationTracker>
#include <Zy/ZyPsPBConstraint>
#include <Zy/ZyPsPBConstraintPool>
#include <Zy/ZyPsPBParticleSystem>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cstdlib>

namespace Zy {

// ---- Records ----

ZyPsPBConstraint* ZyPsPBConstraint::duplicate() {
  // 255 is the ceiling of the count. On null no reference was added, so the caller must not
  // release one.
  if (refCount == 255) {
    ZyAssertImplementation(__FILE__, __LINE__, "refCount < 255",
                           "ZyPsPBConstraint::duplicate: the record already has 255 references.\n");
    return nullptr;
  }
  ++refCount;
  return this;
}

void ZyPsPBConstraint::release() {
  ZY_DEBUG_ASSERT(refCount > 0, "ZyPsPBConstraint::release: the record has no reference left.\n");
  // Every release but the last only lowers the count; the last one destroys the record and hands
  // its storage to the pool.
  if (refCount > 1) {
    --refCount;
    return;
  }
  // Only the pool that made the record may take its storage back.
  if (!pool) {
    // A record without a pool is neither destroyed nor freed and keeps its count of 1.
    ZyAssertImplementation(__FILE__, __LINE__, "pool != NULL",
                           "ZyPsPBConstraint::release: the record has no pool to return to.\n");
    return;
  }
  // The pool pointer is saved first because the record's members may not be read once its
  // destructor has run. The storage goes back only after that.
  ZyPsPBConstraintPoolBase* owner = pool;
  refCount = 0;
  pool = nullptr;
  this->~ZyPsPBConstraint();
  owner->getMemoryPool()._put(this);
}

// ---- Entries ----

void permute1(const PermutationMapAccessor& map, InternalConstraint& entry) {
  // The map is indexed by the old particle index and yields the new one. particle2 is left alone,
  // for entries that refer to a single particle.
  entry.particle1 = map[static_cast<int>(entry.particle1)];
}

void permute2(const PermutationMapAccessor& map, InternalConstraint& entry) {
  entry.particle2 = map[static_cast<int>(entry.particle2)];
  entry.particle1 = map[static_cast<int>(entry.particle1)];
}

// ---- Containers ----

ConstraintContainer::ConstraintContainer(uint32_t type, CorrectFunction one, CorrectFunction two, size_t reserve)
    : solverType(type), correct1(one), correct2(two) {
  constraints.reserve(reserve);
}

ConstraintContainer::~ConstraintContainer() {
  freeSimdLanes();
  clear();
}

// Must run after the tracker has filled the map, and once per reordering, since the indices are
// overwritten in place. Each entry carries the permute function that fits its number of particles.
void ConstraintContainer::notify(ZyPsPBParticleSystem* system) {
  if (constraints.empty()) return;
  const PermutationMapAccessor map(system, system->permutationMapIndex);
  for (InternalConstraint& entry : constraints) {
    ZY_DEBUG_ASSERT(entry.permute, "ConstraintContainer::notify: entry without permute function.\n");
    entry.permute(map, entry);
  }
}

bool ConstraintContainer::remove(const ZyPsPBConstraint* constraint) {
  const auto it = std::find_if(constraints.begin(), constraints.end(),
                               [constraint](const InternalConstraint& e) { return e.constraint == constraint; });
  if (it == constraints.end()) return false;
  // Unlike clear, this drops the entry without calling release, so the count of the record is
  // unchanged.
  constraints.erase(it);
  return true;
}

void ConstraintContainer::clear() {
  // Gives back the reference of each entry; entries without a record are allowed. The SIMD lanes
  // stay allocated for reuse.
  for (InternalConstraint& entry : constraints)
    if (entry.constraint) entry.constraint->release();
  constraints.clear();
}

void ConstraintContainer::reset(uint32_t type, CorrectFunction one, CorrectFunction two) {
  solverType = type;
  clear();
  correct1 = one;
  correct2 = two;
}

bool ConstraintContainer::reserveSimdLanes(size_t lanes) {
  // Rounds up to whole blocks: 100 lanes become 104, and the headroom of int(10.4) = 10 blocks
  // makes the capacity 184. Requests up to 184 then return at once. Growing frees the old lanes
  // first, so their contents are lost.
  const size_t wanted = (lanes + 7) / 8 * 8;
  if (simdCapacity >= wanted) return true;
  freeSimdLanes();
  // 80 % headroom, in whole blocks of 8 lanes, so that a slowly growing range reallocates rarely.
  const size_t capacity = wanted + 8 * static_cast<size_t>(0.8 * static_cast<double>(wanted) / 8.0);
  // Lanes come in blocks of 8 floats, so every size is a multiple of the 32-byte alignment.
  auto lanesOf = [capacity](size_t width) { return static_cast<float*>(std::aligned_alloc(32, capacity * width * sizeof(float))); };
  float** vectors[] = {&simdPosition1, &simdPosition2, &simdLastPosition1, &simdLastPosition2, &simdCorrection};
  float** scalars[] = {&simdMass1,           &simdRadius1,    &simdRadius2,         &simdAdhesionMask,
                       &simdAdhesionBudget,  &simdAdhesionRestGap, &simdFactorMask, &simdStiffnessFactor,
                       &simdDampingFactor,   &simdCorrectionCount};
  bool ok = true;
  // The allocation stands before && ok so that it is attempted even after a failure. Vectors take
  // 3 floats per lane, scalars 1.
  for (float** v : vectors) ok = (*v = lanesOf(3)) && ok;
  for (float** s : scalars) ok = (*s = lanesOf(1)) && ok;
  if (!ok) {
    LogError("ConstraintContainer::reserveSimdLanes: no memory for %zu lanes.\n", capacity);
    // All or nothing: after a failure every pointer is null and the capacity is 0, so a later call
    // tries again.
    freeSimdLanes();
    return false;
  }
  simdCapacity = capacity;
  return true;
}

void ConstraintContainer::freeSimdLanes() {
  float** all[] = {&simdPosition1,      &simdPosition2,      &simdLastPosition1,   &simdLastPosition2,
                   &simdMass1,          &simdRadius1,        &simdRadius2,         &simdAdhesionMask,
                   &simdAdhesionBudget, &simdAdhesionRestGap, &simdFactorMask,     &simdStiffnessFactor,
                   &simdDampingFactor,  &simdCorrectionCount, &simdCorrection};
  for (float** p : all) {
    std::free(*p);
    *p = nullptr;
  }
  // Without this, reserveSimdLanes would report success for lanes that have just been freed.
  simdCapacity = 0;
}

uint64_t computeConstraintCount(const ZyArray<ConstraintContainer*>* arrays) {
  uint64_t count = 0;
  // The argument must point to two consecutive arrays of containers.
  for (int duration = 0; duration < 2; ++duration)
    for (const ConstraintContainer* container : arrays[duration]) count += container->constraints.size();
  return count;
}

// ---- Permutation tracking ----

void ParticlePermutationTracker::listen(int event, ZyParticleSystem* system, double, int, void*) {
  if (event != ZyParticleSystem::kEventPreGridUpdate && event != ZyParticleSystem::kEventPostGridUpdate) return;
  // Other kinds of system are ignored; this check is what makes the cast below valid.
  if (!system || !system->isOfClassType(ZyPsPBParticleSystem::getStaticClassType())) return;
  auto* pb = static_cast<ZyPsPBParticleSystem*>(system);
  const int n = pb->particleCount;
  ZyStructuredArrays::SingleDataAccessor<int> id(pb, pb->idIndex);
  // The ids move with the particles through the reordering: they carry the old indices.
  if (event == ZyParticleSystem::kEventPreGridUpdate) {
    for (int i = 0; i < n; ++i) id[i] = i;
    return;
  }
  PermutationMapAccessor map(pb, pb->permutationMapIndex);
  // Inverts the carried ids. If old particles 2, 0, 1 now stand at 0, 1, 2, then map[2] = 0,
  // map[0] = 1 and map[1] = 2. Observers are called only when the map is complete.
  for (int i = 0; i < n; ++i) map[id[i]] = static_cast<unsigned int>(i);
  for (Observer* observer : observers) observer->notify(pb);
}

void ParticlePermutationTracker::addObserver(Observer* observer) {
  // A container registered twice would be remapped twice: in the example above, index 2 would
  // become 0 and then wrongly 1.
  if (!observer || std::find(observers.begin(), observers.end(), observer) != observers.end()) return;
  observers.push_back(observer);
}

void ParticlePermutationTracker::removeObserver(Observer* observer) {
  Observer** it = std::find(observers.begin(), observers.end(), observer);
  // An unknown observer is ignored, and a known one is only unlisted, not deleted.
  if (it != observers.end()) observers.erase(it);
}

}  // namespace Zy
