// The projection of a position-based system: the work units that own the particles of a step,
// the fill that turns the gathered pairs into contacts and hands every entry to the unit of the
// particle it corrects, the correction kernels and the iteration loops of the three solvers.
#include <Zy/ConstraintContainer>
#include <Zy/ConstraintData>
#include <Zy/MergeProjectionWorkUnit>
#include <Zy/ProjectionWorkUnit>
#include <Zy/ZyContactMaterial>
#include <Zy/ZyFrame>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyPsPBContactConstraint>
#include <Zy/ZyPsPBContactProperties>
#include <Zy/ZyPsPBParticleSystem>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>
#include <ZyPlatform/CPU.h>
#include <ZyPlatform/ThreadPool.h>

#include "ZyPsPBProjection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zy {

namespace {

using ContactIndexAccessor = ZyStructuredArrays::SingleDataAccessor<ParticleContactIndex>;

constexpr unsigned int kMaxCorrectionCount = 255;
constexpr uint32_t kLowBits = 0xffffffffu;

// The four views every kernel gets.
struct ProjectionViews {
  VectorAccessor sums, positions;
  CountAccessor counts;
  FloatAccessor masses;
};

ProjectionViews viewsOf(const ZyPsPBParticleSystem* s) {
  return {VectorAccessor(s, s->correctionSumIndex), VectorAccessor(s, s->positionIndex),
          CountAccessor(s, s->correctionCountIndex), FloatAccessor(s, s->massIndex)};
}

double frameTimeStep() {
  const ZyFrame* frame = ZyFrame::currentInstance();
  return frame ? frame->getTimeStep() : 0.0;
}

ZyPlatform::ThreadPool* framePool() {
  const ZyFrame* frame = ZyFrame::currentInstance();
  return frame ? frame->getThreadPool() : nullptr;
}

// Calls the entry's constraint function on zeroed corrections; its result is the weight n.
unsigned char evaluate(const InternalConstraint& e, const ConstraintData& data, unsigned int iteration, double dt,
                       float* position1, float* position2, float* c1, float* c2) {
  c1[0] = c1[1] = c1[2] = 0.0f;
  c2[0] = c2[1] = c2[2] = 0.0f;
  return data[e.type](static_cast<int>(e.particle1), static_cast<int>(e.particle2), e.constraint, iteration, dt,
                      position1, position2, c1, c2);
}

// w1 / (w1 + w2) with w = 1 / mass: the share of a two-particle correction that particle 1 takes.
float shareOf(const FloatAccessor& masses, uint32_t i, uint32_t j) {
  const float w1 = 1.0f / masses[static_cast<int>(i)];
  const float w2 = 1.0f / masses[static_cast<int>(j)];
  return w1 + w2 > 0.0f ? w1 / (w1 + w2) : 0.0f;
}

void addTo(float* x, const float* c, float scale = 1.0f) {
  for (int k = 0; k < 3; ++k) x[k] += scale * c[k];
}

// A one-particle entry moves the position it is handed at once: x += c1.
void correctInPlace(const InternalConstraint& e, const ConstraintData& data, unsigned int iteration, double dt, float* x) {
  float c1[3], c2[3];
  evaluate(e, data, iteration, dt, x, nullptr, c1, c2);
  addTo(x, c1);
}

// A term of weight n proposes p + c / n; the mean over the terms is sums / counts with
//   sums += c + n p,  counts += n.
// The count is a byte: past 255 the weight is cut to what is left and c scaled alike, so the
// terms that still fit keep their proposed positions.
void addWeightedCorrection(const VectorAccessor& sums, const CountAccessor& counts, uint32_t particle,
                           const float* c, unsigned int n, const float* p) {
  if (n == 0) return;
  unsigned char& count = counts[static_cast<int>(particle)];
  const unsigned int room = kMaxCorrectionCount - count;
  float scale = 1.0f;
  if (n > room) {
    if (room == 0) return;
    scale = static_cast<float>(room) / static_cast<float>(n);
    n = room;
  }
  float* sum = sums[static_cast<int>(particle)];
  const float weight = static_cast<float>(n);
  for (int k = 0; k < 3; ++k) sum[k] += scale * c[k] + weight * p[k];
  count = static_cast<unsigned char>(count + n);
}

}  // namespace

// ---- Correction kernels ----

// sums[p1] += c1 + n x1,  counts[p1] += n.
void msCorrect1(const InternalConstraint& e, const VectorAccessor& sums, const VectorAccessor& positions,
                const CountAccessor& counts, const FloatAccessor&, const ConstraintData& data,
                unsigned int iteration, double dt) {
  float c1[3], c2[3];
  float* x1 = positions[static_cast<int>(e.particle1)];
  const unsigned char n = evaluate(e, data, iteration, dt, x1, nullptr, c1, c2);
  addWeightedCorrection(sums, counts, e.particle1, c1, n, x1);
}

// sums[p1] += share1 c1 + n x1,  counts[p1] += n;  c2 is dropped (particle 2 corrects itself).
void msCorrect2Unidirectional(const InternalConstraint& e, const VectorAccessor& sums,
                              const VectorAccessor& positions, const CountAccessor& counts,
                              const FloatAccessor& masses, const ConstraintData& data, unsigned int iteration,
                              double dt) {
  float c1[3], c2[3];
  float* x1 = positions[static_cast<int>(e.particle1)];
  const unsigned char n =
      evaluate(e, data, iteration, dt, x1, positions[static_cast<int>(e.particle2)], c1, c2);
  const float share = shareOf(masses, e.particle1, e.particle2);
  for (float& c : c1) c *= share;
  addWeightedCorrection(sums, counts, e.particle1, c1, n, x1);
}

// The vectorised path's correction and weight: as msCorrect2Unidirectional.
void msCorrect2UnidirectionalSIMD(const InternalConstraint& e, const VectorAccessor& sums,
                                  const VectorAccessor& positions, const CountAccessor& counts,
                                  const FloatAccessor& masses, float* correction, unsigned char n) {
  const float share = shareOf(masses, e.particle1, e.particle2);
  for (int k = 0; k < 3; ++k) correction[k] *= share;
  addWeightedCorrection(sums, counts, e.particle1, correction, n, positions[static_cast<int>(e.particle1)]);
}

// The sums are the corrected particle's working position: sums[p1] += c1.
void gjCorrect1(const InternalConstraint& e, const VectorAccessor& sums, const VectorAccessor&,
                const CountAccessor&, const FloatAccessor&, const ConstraintData& data, unsigned int iteration,
                double dt) {
  correctInPlace(e, data, iteration, dt, sums[static_cast<int>(e.particle1)]);
}

// sums[p1] += share1 c1, the other particle read from the positions.
void gjCorrect2(const InternalConstraint& e, const VectorAccessor& sums, const VectorAccessor& positions,
                const CountAccessor&, const FloatAccessor& masses, const ConstraintData& data,
                unsigned int iteration, double dt) {
  float c1[3], c2[3];
  float* s1 = sums[static_cast<int>(e.particle1)];
  evaluate(e, data, iteration, dt, s1, positions[static_cast<int>(e.particle2)], c1, c2);
  addTo(s1, c1, shareOf(masses, e.particle1, e.particle2));
}

// x1 += c1.
void gsCorrect1(const InternalConstraint& e, const VectorAccessor&, const VectorAccessor& positions,
                const CountAccessor&, const FloatAccessor&, const ConstraintData& data, unsigned int iteration,
                double dt) {
  correctInPlace(e, data, iteration, dt, positions[static_cast<int>(e.particle1)]);
}

// Both sides from the same positions, then x1 += share1 c1, x2 += share2 c2.
void gsCorrect2(const InternalConstraint& e, const VectorAccessor&, const VectorAccessor& positions,
                const CountAccessor&, const FloatAccessor& masses, const ConstraintData& data,
                unsigned int iteration, double dt) {
  float c1[3], c2[3], scratch[3];
  float* x1 = positions[static_cast<int>(e.particle1)];
  float* x2 = positions[static_cast<int>(e.particle2)];
  evaluate(e, data, iteration, dt, x1, x2, c1, scratch);
  InternalConstraint mirrored = e;
  std::swap(mirrored.particle1, mirrored.particle2);
  evaluate(mirrored, data, iteration, dt, x2, x1, c2, scratch);
  addTo(x1, c1, shareOf(masses, e.particle1, e.particle2));
  addTo(x2, c2, shareOf(masses, e.particle2, e.particle1));
}

// ---- Work units ----

ProjectionWorkUnit::ProjectionWorkUnit(ZyPsPBParticleSystem* s, uint32_t solverType, CorrectFunction correct1,
                                       CorrectFunction correct2)
    : system(s),
      container(solverType, correct1, correct2),
      avxSupported(ZyPlatform::CPU::is_avx_supported() ? 1 : 0),
      avx2Supported(ZyPlatform::CPU::is_avx2_supported() ? 1 : 0) {
  // The ordering's scratch as large as the entry list, so that a unit meeting its first part
  // contacts late does not allocate in the step.
  sortKeys.reserve(ConstraintContainer::kDefaultReserve);
  sortScratch.reserve(ConstraintContainer::kDefaultReserve);
}

ProjectionWorkUnit::~ProjectionWorkUnit() = default;

// The part contacts, from splitIndex on, ordered by particle (stable, so that a particle's
// contacts keep their distribution order whatever the units), and each particle's run of them
// noted in its contact index.
void ProjectionWorkUnit::sortPartContacts() {
  std::vector<InternalConstraint>& entries = container.constraints;
  const size_t split = static_cast<size_t>(splitIndex);
  const auto byParticle = [](const InternalConstraint& a, const InternalConstraint& b) {
    return static_cast<int32_t>(a.particle1) < static_cast<int32_t>(b.particle1);
  };
  if (!std::is_sorted(entries.begin() + static_cast<ptrdiff_t>(split), entries.end(), byParticle)) {
    // Sorting (particle, position) keys keeps the order of equal particles without the
    // temporary buffer of a stable sort; the scratch vectors only grow.
    const size_t n = entries.size() - split;
    // Headroom, so that a slowly growing count of part contacts does not reallocate every step.
    if (sortKeys.capacity() < n) sortKeys.reserve(std::max(n + n / 2, entries.capacity()));
    if (sortScratch.capacity() < n) sortScratch.reserve(std::max(n + n / 2, entries.capacity()));
    sortKeys.clear();
    for (size_t k = split; k < entries.size(); ++k)
      sortKeys.push_back(static_cast<uint64_t>(static_cast<uint32_t>(static_cast<int32_t>(entries[k].particle1) ^
                                                                      INT32_MIN))
                             << 32 |
                         static_cast<uint64_t>(k - split));
    std::sort(sortKeys.begin(), sortKeys.end());
    sortScratch.assign(entries.begin() + static_cast<ptrdiff_t>(split), entries.end());
    for (size_t k = 0; k < sortKeys.size(); ++k) entries[split + k] = sortScratch[sortKeys[k] & kLowBits];
  }
  const ContactIndexAccessor index(system, system->contactIndexIndex);
  for (size_t k = split; k < entries.size();) {
    size_t end = k + 1;
    while (end < entries.size() && entries[end].particle1 == entries[k].particle1) ++end;
    ParticleContactIndex& ci = index[static_cast<int>(entries[k].particle1)];
    ci.partContactFirst = static_cast<int32_t>(k);
    ci.partContactCount = static_cast<uint32_t>(end - k);
    k = end;
  }
}

void ProjectionWorkUnit::process() {
  if (phase == 0) {
    const uint64_t own = std::min(contactCount, splitIndex);
    if (system->simdEnabled && system->solverType == ZyPsPBParticleSystem::kSolverMS && avxSupported && own > 0) {
      // The vectorised law holds for the fill's own contacts only; whatever an application
      // added to the first pass goes through its own kernel.
      system->_applyConstraintCorrectionsSIMD(&container, 0, own, static_cast<int>(iteration), avx2Supported != 0);
      system->_applyConstraintCorrections(&container, own, splitIndex, static_cast<int>(iteration));
    } else {
      system->_applyConstraintCorrections(&container, 0, splitIndex, static_cast<int>(iteration));
    }
    return;
  }
  sortPartContacts();
  system->_applyConstraintCorrections(&container, splitIndex, container.constraints.size(),
                                      static_cast<int>(iteration));
}

// Each particle of the range with corrections takes their mean: x = sums / counts.
void MergeProjectionWorkUnit::process() {
  const VectorAccessor positions(system, system->positionIndex);
  const VectorAccessor sums(system, system->correctionSumIndex);
  const CountAccessor counts(system, system->correctionCountIndex);
  const int last = static_cast<int>(firstParticle) + numParticles;
  for (int k = static_cast<int>(firstParticle); k < last; ++k) {
    if (counts[k] == 0) continue;
    const float inverse = static_cast<float>(1.0 / counts[k]);
    const float* s = sums[k];
    float* x = positions[k];
    for (int a = 0; a < 3; ++a) x[a] = s[a] * inverse;
  }
}

// ---- Filling and distribution ----

namespace {

// The contact properties of the system's material against itself, from the universe's
// rigid-body material table; the defaults outside a universe.
ZyPsPBContactProperties selfContactProperties(const ZyPsPBParticleSystem& system) {
  ZyPsPBContactProperties properties;
  const ZyUniverse* universe = system.getUniverse();
  const ZySmartPtr<ZyRigidBodyResponseModel> model = universe ? universe->getRigidBodyResponseModel() : nullptr;
  const ZyMaterialTable* table = model ? model->getMaterialTable() : nullptr;
  const ZyContactMaterial* material = table ? table->getContactMaterial(system.material.get(), system.material.get()) : nullptr;
  if (material) properties.fromMaterial(material);
  return properties;
}

// The gathered pairs of all models, model after model, passing over pairs that name a particle
// outside [0, particleCount) (pairs kept from a step before particles were deleted).
class PairCursor {
 public:
  PairCursor(const ZyPsCollisionForce<ZyPsPBGatherContactsModel>& force, int particleCount)
      : force(force), particleCount(particleCount) {
    skipUnusable();
  }
  bool valid() const { return model < force.getForceModelCount(); }
  int32_t first() const { return pairs()[index].first; }
  int32_t second() const { return pairs()[index].second; }
  void next() {
    ++index;
    skipUnusable();
  }
  uint64_t skipped = 0;  // pairs passed over for a particle outside the system

 private:
  const ZyArray<std::pair<int32_t, int32_t>>& pairs() const { return force.getForceModel(model)->contactPairs; }
  bool inSystem(int32_t i) const { return i >= 0 && i < particleCount; }
  void skipUnusable() {
    while (valid()) {
      if (index >= pairs().size()) {
        ++model, index = 0;
      } else if (!inSystem(first()) || !inSystem(second())) {
        ++index, ++skipped;
      } else {
        break;
      }
    }
  }
  const ZyPsCollisionForce<ZyPsPBGatherContactsModel>& force;
  int particleCount;
  size_t model = 0;
  size_t index = 0;
};

// The record the mirrored copy of a two-particle entry holds. The contact laws write their
// cached values into the record they are given, and the two copies run in the units of two
// different particles: a particle contact gets a record of its own for the second side (its
// properties, values computed afresh for that side); a record no law writes is shared.
ZyPsPBConstraint* mirroredRecord(ZyPsPBConstraint* record, const ZyPsPBConstraintPool<ZyPsPBContactConstraint>& pool) {
  const auto* contact = dynamic_cast<const ZyPsPBContactConstraint*>(record);
  if (!contact) return record->duplicate();
  ZyPsPBContactConstraint* side = pool.createConstraint();
  if (side) side->properties = contact->properties;
  return side;
}

}  // namespace

// Appends every enabled entry of container, with one more reference, to the unit of the
// particle it corrects; a two-particle entry also to the unit of its second particle, seen from
// there (particles exchanged).
void distributeConstraints(const ConstraintContainer& container, const ZyArray<ProjectionWorkUnit*>& units,
                           const ContactIndexAccessor& index,
                           const ZyPsPBConstraintPool<ZyPsPBContactConstraint>& contactPool) {
  for (const InternalConstraint& entry : container.constraints) {
    if (!entry.constraint || !entry.constraint->enabled) continue;
    InternalConstraint copy = entry;
    copy.constraint = entry.constraint->duplicate();
    if (!copy.constraint) continue;
    units[index[static_cast<int>(entry.particle1)].workUnit]->container.constraints.push_back(copy);
    if (entry.particle2 == InternalConstraint::kNoParticle) continue;
    InternalConstraint mirrored = entry;
    std::swap(mirrored.particle1, mirrored.particle2);
    mirrored.constraint = mirroredRecord(entry.constraint, contactPool);
    if (!mirrored.constraint) continue;
    units[index[static_cast<int>(mirrored.particle1)].workUnit]->container.constraints.push_back(mirrored);
  }
}

void ZyPsPBParticleSystem::_resizeWorkUnitArrays() {
  const ZyPlatform::ThreadPool* pool = framePool();
  const size_t threads = static_cast<size_t>(std::max(1, pool ? pool->getThreadCount() : 1));
  while (mergeWorkUnits.size() < threads) mergeWorkUnits.push_back(new MergeProjectionWorkUnit(this));
  while (mergeWorkUnits.size() > threads) {
    delete mergeWorkUnits.back();
    mergeWorkUnits.pop_back();
  }
  // The type-0 containers exist from construction and take the kernels of every solver-type change.
  CorrectFunction one = msCorrect1, two = msCorrect2Unidirectional;
  if (!stepContainers.empty()) one = stepContainers[0]->correct1, two = stepContainers[0]->correct2;
  while (projectionWorkUnits.size() < threads)
    projectionWorkUnits.push_back(new ProjectionWorkUnit(this, solverType, one, two));
  while (projectionWorkUnits.size() > threads) {
    delete projectionWorkUnits.back();
    projectionWorkUnits.pop_back();
  }
}

void ZyPsPBParticleSystem::_fillProjectionWorkUnits() {
  if (projectionWorkUnits.empty() || collisionForce.getForceModelCount() == 0) {
    ZyAssertImplementation(__FILE__, __LINE__, "projectionWorkUnits.size() > 0",
                           "ZyPsPBParticleSystem::_fillProjectionWorkUnits: no work units.\n");
    return;
  }
  const uint64_t unitCount = projectionWorkUnits.size();
  uint64_t total = 0;
  for (size_t m = 0; m < collisionForce.getForceModelCount(); ++m)
    total += collisionForce.getForceModel(m)->contactPairs.size();
  int64_t perUnit = static_cast<int64_t>(total / unitCount);
  if (perUnit == 0 && total > 0) perUnit = 1;
  const size_t reserve = static_cast<size_t>(static_cast<double>(perUnit) * 1.5 +
                                             static_cast<double>(computeConstraintCount(&stepContainers)));
  const ZyPsPBContactProperties properties = selfContactProperties(*this);
  const ContactIndexAccessor index(this, contactIndexIndex);

  PairCursor pairs(collisionForce, particleCount);
  int64_t taken = 0;
  int last = -1;
  for (uint64_t u = 0; u < unitCount; ++u) {
    ProjectionWorkUnit& unit = *projectionWorkUnits[u];
    std::vector<InternalConstraint>& entries = unit.container.constraints;
    unit.container.clear();
    entries.reserve(reserve);
    const bool lastUnit = u + 1 == unitCount;
    while (pairs.valid() && (taken < perUnit || lastUnit)) {
      const int i = pairs.first();
      for (int p = last + 1; p < i; ++p) index[p] = {static_cast<uint32_t>(u), -1, 0, -1, 0};
      last = i;
      const size_t start = entries.size();
      for (; pairs.valid() && pairs.first() == i; pairs.next(), ++taken) {
        ZyPsPBContactConstraint* record = contactConstraintPool.createConstraint();
        if (!record) continue;
        record->properties = properties;
        InternalConstraint entry;
        entry.constraint = record;
        entry.type = 1;
        entry.correct = unit.container.correct2;
        entry.permute = permute2;
        entry.particle1 = static_cast<uint32_t>(i);
        entry.particle2 = static_cast<uint32_t>(pairs.second());
        entries.push_back(entry);
      }
      index[i] = {static_cast<uint32_t>(u), static_cast<int32_t>(start), static_cast<uint32_t>(entries.size() - start),
                  -1, 0};
    }
    unit.contactCount = entries.size();
    taken -= perUnit;
    if (taken > perUnit) taken = 0;
  }
  for (int p = last + 1; p < particleCount; ++p) index[p] = {static_cast<uint32_t>(unitCount - 1), -1, 0, -1, 0};
  if (pairs.skipped > 0)
    LogDebug("ZyPsPBParticleSystem::_fillProjectionWorkUnits: %llu particle pairs name no particle of the system; "
             "skipped.\n",
             static_cast<unsigned long long>(pairs.skipped));

  for (size_t type = 1; type < stepContainers.size(); ++type) {
    distributeConstraints(*stepContainers[type], projectionWorkUnits, index, contactConstraintPool);
    distributeConstraints(*persistentContainers[type], projectionWorkUnits, index, contactConstraintPool);
  }
  for (ProjectionWorkUnit* unit : projectionWorkUnits) unit->splitIndex = unit->container.constraints.size();
  if (!stepContainers.empty()) {
    distributeConstraints(*stepContainers[0], projectionWorkUnits, index, contactConstraintPool);
    distributeConstraints(*persistentContainers[0], projectionWorkUnits, index, contactConstraintPool);
  }
}

// ---- Applying corrections ----

void ZyPsPBParticleSystem::_applyConstraintCorrections(const ConstraintContainer* container, unsigned long first,
                                                       unsigned long last, int iteration) {
  const ProjectionViews v = viewsOf(this);
  const double dt = frameTimeStep();
  for (unsigned long k = first; k < last; ++k) {
    const InternalConstraint& e = container->constraints[k];
    e.correct(e, v.sums, v.positions, v.counts, v.masses, *constraintData, static_cast<unsigned int>(iteration), dt);
  }
}

// ---- The vectorised particle contacts ----

void pbLaneFactors(const PBContactParameters& p, float m, float& stiffness, float& damping) {
  // a = k dt^2 / m, e = c dt / m, D = 1 + a + e, x = a / D, y = e / D, r = max(1 - x - y, 1e-6),
  // root = r^(1/N), f = (1 - root) / (1 - r) (1/N as r -> 1): damping f y, stiffness 1 - f y - root.
  const float a = p.stiffness * p.timeStep * p.timeStep / m;
  const float e = p.damping * p.timeStep / m;
  const float D = 1.0f + a + e;
  const float x = a / D, y = e / D;
  const float N = static_cast<float>(p.iterationsLeft);
  const float r = std::max(1.0f - x - y, 1e-6f);
  const float root = std::pow(r, 1.0f / N);
  const float f = 1.0f - r < 1e-12f ? 1.0f / N : (1.0f - root) / (1.0f - r);
  damping = f * y;
  stiffness = 1.0f - f * y - root;
}

namespace {


float maskOf(bool set) {
  uint32_t bits = set ? 0xffffffffu : 0u;
  float mask;
  std::memcpy(&mask, &bits, sizeof mask);
  return mask;
}

}  // namespace

void ZyPsPBParticleSystem::_applyConstraintCorrectionsSIMD(ConstraintContainer* container, unsigned long first,
                                                           unsigned long last, int iteration, bool) {
  const size_t count = last - first;
  if (count == 0) return;
  if (!container->reserveSimdLanes(count)) {
    _applyConstraintCorrections(container, first, last, iteration);
    return;
  }
  const ProjectionViews v = viewsOf(this);
  const VectorAccessor lastPositions(this, lastPositionIndex);
  const FloatAccessor radii(this, radiusIndex);
  ConstraintContainer& c = *container;
  const size_t cap = c.simdCapacity;
  // Staging: one lane per contact.
  for (size_t l = 0; l < count; ++l) {
    const InternalConstraint& e = c.constraints[first + l];
    const int i = static_cast<int>(e.particle1), j = static_cast<int>(e.particle2);
    const float *x1 = v.positions[i], *x2 = v.positions[j], *q1 = lastPositions[i], *q2 = lastPositions[j];
    for (int k = 0; k < 3; ++k) {
      c.simdPosition1[k * cap + l] = x1[k], c.simdPosition2[k * cap + l] = x2[k];
      c.simdLastPosition1[k * cap + l] = q1[k], c.simdLastPosition2[k * cap + l] = q2[k];
    }
    c.simdMass1[l] = v.masses[i];
    c.simdRadius1[l] = radii[i], c.simdRadius2[l] = radii[j];
    const InternalConstraint::ContactData& d = e.contactData;
    c.simdStiffnessFactor[l] = d.simdStiffnessFactor, c.simdDampingFactor[l] = d.simdDampingFactor;
    c.simdAdhesionBudget[l] = d.simdAdhesionBudget, c.simdAdhesionRestGap[l] = d.simdAdhesionRestGap;
    c.simdFactorMask[l] = maskOf(d.simdStiffnessFactor == InternalConstraint::ContactData::kUninitializedProperty);
    c.simdAdhesionMask[l] = maskOf(d.simdAdhesionBudget == InternalConstraint::ContactData::kUninitializedProperty);
  }
  // Every lane takes the contact properties of the first contact: the fill gives them all the same.
  const ZyPsPBContactProperties& props = static_cast<const ZyPsPBContactConstraint*>(c.constraints[first].constraint)->properties;
  PBContactParameters p;
  p.friction = static_cast<float>(props.frictionCoefficient);
  p.staticScale = static_cast<float>(props.staticFrictionScale);
  p.stiffness = static_cast<float>(props.stiffness);
  p.damping = static_cast<float>(props.damping);
  p.adhesion = static_cast<float>(props.adhesion);
  p.rigid = props.stiffness == ZyPsPBContactProperties::kStiffnessLimits.maximum;
  p.timeStep = static_cast<float>(frameTimeStep());
  p.bridgeScale = waterBridgeSizeScale;
  for (int k = 0; k < 3; ++k) p.refDirection[k] = static_cast<float>(refAccelerationDir[k]);
  p.refBias = static_cast<float>(refDirectionBias);
  p.iterationsLeft = iterationCount - static_cast<uint32_t>(iteration);
  const PBContactLanes lanes{cap,
                             c.simdPosition1,
                             c.simdPosition2,
                             c.simdLastPosition1,
                             c.simdLastPosition2,
                             c.simdMass1,
                             c.simdRadius1,
                             c.simdRadius2,
                             c.simdAdhesionMask,
                             c.simdAdhesionBudget,
                             c.simdAdhesionRestGap,
                             c.simdFactorMask,
                             c.simdStiffnessFactor,
                             c.simdDampingFactor,
                             c.simdCorrectionCount,
                             c.simdCorrection};
  pbUnidirectionalContactLanes_avx(lanes, count, p);
  for (size_t l = 0; l < count; ++l) {
    InternalConstraint& e = c.constraints[first + l];
    float correction[3] = {c.simdCorrection[l], c.simdCorrection[cap + l], c.simdCorrection[2 * cap + l]};
    msCorrect2UnidirectionalSIMD(e, v.sums, v.positions, v.counts, v.masses, correction,
                                 static_cast<unsigned char>(c.simdCorrectionCount[l]));
    InternalConstraint::ContactData& d = e.contactData;
    d.simdStiffnessFactor = c.simdStiffnessFactor[l], d.simdDampingFactor = c.simdDampingFactor[l];
    d.simdAdhesionBudget = c.simdAdhesionBudget[l], d.simdAdhesionRestGap = c.simdAdhesionRestGap[l];
  }
}

// ---- The iterations ----

namespace {

void zeroScratch(const ZyPsPBParticleSystem& s, int n) {
  const VectorAccessor sums(&s, s.correctionSumIndex);
  const CountAccessor counts(&s, s.correctionCountIndex);
  if (sums.isContiguous()) {
    std::memset(sums.data, 0, static_cast<size_t>(n) * 3 * sizeof(float));
  } else {
    for (int k = 0; k < n; ++k) sums[k][0] = sums[k][1] = sums[k][2] = 0.0f;
  }
  if (counts.isContiguous()) {
    std::memset(counts.data, 0, static_cast<size_t>(n));
  } else {
    for (int k = 0; k < n; ++k) counts[k] = 0;
  }
}

}  // namespace

void ZyPsPBParticleSystem::_solveConstraints() {
  const int n = particleCount;
  ZyPlatform::ThreadPool* pool = framePool();
  const auto runUnits = [&](uint8_t phase, uint32_t iteration) {
    for (ProjectionWorkUnit* unit : projectionWorkUnits) unit->phase = phase, unit->iteration = iteration;
    ZyPlatform::ThreadPoolExecute(pool, projectionWorkUnits, projectionUnitList);
  };
  switch (solverType) {
    case kSolverMS: {
      // Merge ranges: the first n - base M units one particle more than the others.
      const int m = static_cast<int>(mergeWorkUnits.size());
      const int base = m > 0 ? n / m : 0;
      int first = 0;
      for (int u = 0; u < m; ++u) {
        mergeWorkUnits[u]->firstParticle = static_cast<uint32_t>(first);
        mergeWorkUnits[u]->numParticles = base + (u < n - base * m ? 1 : 0);
        first += mergeWorkUnits[u]->numParticles;
      }
      for (uint32_t k = 0; k < iterationCount; ++k) {
        zeroScratch(*this, n);
        runUnits(0, k);
        ZyPlatform::ThreadPoolExecute(pool, mergeWorkUnits, projectionUnitList);
        runUnits(1, k);
      }
      break;
    }
    case kSolverGJ: {
      // The sums are the working positions of the first pass: filled from the positions,
      // corrected against the positions of the others, then taken back.
      VectorAccessor positions(this, positionIndex);
      VectorAccessor sums(this, correctionSumIndex);
      for (uint32_t k = 0; k < iterationCount; ++k) {
        sums.set(&positions, n);
        runUnits(0, k);
        positions.set(&sums, n);
        runUnits(1, k);
      }
      break;
    }
    case kSolverGS: {
      const ProjectionViews v = viewsOf(this);
      const double dt = frameTimeStep();
      for (uint32_t k = 0; k < iterationCount; ++k)
        for (ProjectionWorkUnit* unit : projectionWorkUnits)
          for (const InternalConstraint& e : unit->container.constraints)
            if (e.constraint->enabled) e.correct(e, v.sums, v.positions, v.counts, v.masses, *constraintData, k, dt);
      // The part-contact ranges, as the averaged solver leaves them.
      for (ProjectionWorkUnit* unit : projectionWorkUnits) unit->sortPartContacts();
      break;
    }
  }
}

}  // namespace Zy
