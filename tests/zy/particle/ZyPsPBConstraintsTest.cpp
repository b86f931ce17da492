// Position-based constraint records: pools and reference counts, entries and their index
// remap, containers, and the tracker that remaps the persistent entries after a reordering.
#include <Zy/ConstraintContainer>
#include <Zy/InternalConstraint>
#include <Zy/ParticlePermutationTracker>
#include <Zy/ZyPsPBContactConstraint>
#include <Zy/ZyPsPBConstraintPool>
#include <Zy/ZyPsPBDistanceConstraint>
#include <Zy/ZyPsPBPartContactConstraint>
#include <Zy/ZyPsPBParticleSystem>
#include <Zy/ZyFrame>
#include <Zy/ZyPs3dHashGrid>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

using Zy::ConstraintContainer;
using Zy::InternalConstraint;
using Zy::ZyPsPBContactConstraint;
using Zy::ZyPsPBPartContactConstraint;

using ContactPool = Zy::ZyPsPBConstraintPool<ZyPsPBContactConstraint>;

// Matches a substring against each captured entry and stops at the first hit, so it tells that a
// message was logged but not how often; a test that needs the number of messages counts them
// itself.
bool logged(const ZyTest::LogCapture& log, const std::string& text) {
  for (const ZyTest::LogEntry& e : log.entries())
    if (e.text.find(text) != std::string::npos) return true;
  return false;
}

// The entry addConstraint makes for a two-particle constraint; it takes over the caller's reference.
InternalConstraint twoParticleEntry(Zy::ZyPsPBConstraint* c, uint32_t i, uint32_t j) {
  // Only the raw pointer is stored and refCount is left alone. A caller that wants to keep its own
  // reference must pass c->duplicate(), otherwise the entry's later release uses up the caller's.
  InternalConstraint e;
  e.constraint = c;
  e.type = 1;
  e.permute = Zy::permute2;
  e.particle1 = i;
  e.particle2 = j;
  return e;
}

// particle2 keeps its default, kNoParticle, and permute1 never looks at it, so the remap cannot
// use that marker as an index into the map.
InternalConstraint oneParticleEntry(Zy::ZyPsPBConstraint* c, uint32_t i) {
  InternalConstraint e;
  e.constraint = c;
  e.permute = Zy::permute1;
  e.particle1 = i;
  return e;
}

// Both kernels are null, because the tests built on this only handle entries, references and lanes
// and never run a correction.
ConstraintContainer makeContainer() { return ConstraintContainer(0, nullptr, nullptr, 16); }

// A record starts with one reference, owned by whoever called createConstraint, so a single
// release gives it back. The value -1.0 marks a factor, gap or budget that has not been computed
// yet; the contact laws fill it in when they first need it.
TEST(ZyPsPBConstraintPool, CreatesRecordsWithOneReferenceAndNothingComputed) {
  ContactPool pool;
  ZyPsPBContactConstraint* c = pool.createConstraint();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->pool, &pool);
  EXPECT_EQ(c->refCount, 1);
  EXPECT_EQ(c->enabled, 1);
  EXPECT_EQ(c->properties.stiffness, 1e10);
  // Zero could not serve as the mark: a budget of 0.0 means the adhesion is spent, which differs
  // from one never computed.
  for (double v : {c->stiffnessFactor1, c->dampingFactor1, c->stiffnessFactor2, c->dampingFactor2,
                   c->adhesionRestGap, c->adhesionBudget1, c->adhesionBudget2})
    EXPECT_EQ(v, -1.0);
  c->release();

  Zy::ZyPsPBConstraintPool<ZyPsPBPartContactConstraint> parts;
  ZyPsPBPartContactConstraint* p = parts.createConstraint();
  EXPECT_EQ(p->part, nullptr);
  EXPECT_EQ(p->applyForceToPart, 1);
  EXPECT_EQ(p->partForce[2], 0.0);
  EXPECT_EQ(p->adhesionBudget, -1.0);
  p->release();
}

// The pool accepts an element size smaller than its record type when it is constructed; the
// refusal comes at creation, as a null result plus a log message. Callers that choose their own
// element size must therefore check the returned pointer.
TEST(ZyPsPBConstraintPool, TooSmallElementsAreRefused) {
  ZyTest::LogCapture log;
  ContactPool pool(sizeof(Zy::ZyPsPBConstraint));
  EXPECT_EQ(pool.createConstraint(), nullptr);
  EXPECT_TRUE(logged(log, "ZyMemoryPool::get: struct size too small for this type."));
}

// A persistent two-particle entry seen from both its particles' work units holds three
// references; dropping them all gives the storage back, and the next record there is new.
TEST(ZyPsPBConstraintPool, LastReleaseReturnsTheStorageAndTheNextRecordIsFresh) {
  // The element size is exactly that of the record, the smallest that fits the type.
  ContactPool pool(sizeof(ZyPsPBContactConstraint), 4);
  ZyPsPBContactConstraint* c = pool.createConstraint();
  ConstraintContainer persistent = makeContainer();
  persistent.constraints.push_back(twoParticleEntry(c, 0, 1));
  EXPECT_EQ(c->refCount, 1);

  ConstraintContainer unit0 = makeContainer(), unit1 = makeContainer();
  // Copying an entry copies the pointer without counting it. Each copy therefore gets its own
  // duplicate(), since clear() on each unit releases one reference per entry; without that the
  // record would be returned while persistent still points to it.
  InternalConstraint copy = persistent.constraints[0];
  copy.constraint = c->duplicate();
  unit0.constraints.push_back(copy);
  // Each work unit sees its own particle as particle1, so the entry (0, 1) becomes (1, 0) for the
  // second unit.
  std::swap(copy.particle1, copy.particle2);
  copy.constraint = c->duplicate();
  unit1.constraints.push_back(copy);
  EXPECT_EQ(c->refCount, 3);

  // This value also serves as a trace: if it were still there after the slot is reused, the record
  // would not have been constructed again.
  c->stiffnessFactor1 = 0.43;  // computed during the step
  unit0.clear();
  unit1.clear();
  EXPECT_EQ(c->refCount, 1);
  EXPECT_EQ(c->pool, &pool);
  // From here on c points to returned storage and must not be dereferenced; below, only its
  // address is compared.
  persistent.clear();  // the last holder

  ZyPsPBContactConstraint* next = pool.createConstraint();
  EXPECT_EQ(static_cast<void*>(next), static_cast<void*>(c));  // the same slot, constructed anew
  EXPECT_EQ(next->stiffnessFactor1, -1.0);
  EXPECT_EQ(next->refCount, 1);
  next->release();
}

// At the limit duplicate() returns null and leaves the count as it is, so the caller has gained no
// reference and must not store or release one.
TEST(ZyPsPBConstraint, DuplicateIsRefusedAt255References) {
  ContactPool pool;
  ZyPsPBContactConstraint* c = pool.createConstraint();
  // Writing the count directly stands in for 253 further holders, leaving room for exactly one
  // more duplicate.
  c->refCount = 254;
  EXPECT_EQ(c->duplicate(), c);
  EXPECT_EQ(c->refCount, 255);
  ZyTest::LogCapture log;
  EXPECT_EQ(c->duplicate(), nullptr);
  EXPECT_EQ(c->refCount, 255);
  EXPECT_TRUE(logged(log, "ZyPsPBConstraint::duplicate: the record already has 255 references."));
  // There is only one real holder. With the count left at 255, the release would merely lower it
  // to 254 and the slot would not go back to the pool.
  c->refCount = 1;
  c->release();
}

// A record not made by a pool has nowhere to go: the release is refused and the record is left
// as it was (it must not be freed into a pool that does not own it).
TEST(ZyPsPBConstraint, ReleaseWithoutPoolIsRefusedAndKeepsTheRecord) {
  ZyPsPBContactConstraint onStack;
  // A value other than the default -1.0, so that a record reset by the refused release would show.
  onStack.stiffnessFactor1 = 0.5;
  ZyTest::LogCapture log;
  onStack.release();
  EXPECT_TRUE(logged(log, "ZyPsPBConstraint::release: the record has no pool to return to."));
  EXPECT_EQ(onStack.refCount, 1);
  EXPECT_EQ(onStack.stiffnessFactor1, 0.5);
}

TEST(ZyPsPBConstraint, PermuteRemapsOneOrBothIndices) {
  // Read as map[0] = 3, map[1] = 2, map[2] = 0, map[3] = 1. The table is not its own inverse, so a
  // lookup in the wrong direction gives other numbers: index 0 goes to 3, whereas the inverse
  // would give 2.
  unsigned int table[] = {3, 2, 0, 1};  // old index -> new index
  Zy::PermutationMapAccessor map;
  map.data = reinterpret_cast<unsigned char*>(table);
  // Stride equals element size because the table is a plain packed array; the accessor steps
  // through it by bytes.
  map.stride = map.size = sizeof(unsigned int);
  map.count = 4;

  // The null record is enough here, as the remap changes indices in the entry and does not need
  // the constraint behind it.
  InternalConstraint one = oneParticleEntry(nullptr, 1);
  Zy::permute1(map, one);
  EXPECT_EQ(one.particle1, 2u);
  EXPECT_EQ(one.particle2, InternalConstraint::kNoParticle);

  InternalConstraint two = twoParticleEntry(nullptr, 0, 2);
  Zy::permute1(map, two);  // the first index only
  EXPECT_EQ(two.particle1, 3u);
  EXPECT_EQ(two.particle2, 2u);
  // The entry is built anew because a remap is not repeatable: particle1 is already 3, and a
  // second pass would send it on to map[3] = 1.
  two = twoParticleEntry(nullptr, 0, 2);
  Zy::permute2(map, two);
  EXPECT_EQ(two.particle1, 3u);
  EXPECT_EQ(two.particle2, 0u);
}

// remove() finds an entry by its record's address and hands the reference back to the caller, who
// must release it. The pool is declared before the container so that it is destroyed after it,
// when the two remaining entries have been released.
TEST(ConstraintContainer, RemoveTakesOutOneEntryKeepsTheOrderAndReleasesNothing) {
  ContactPool pool;
  ZyPsPBContactConstraint* c[3] = {pool.createConstraint(), pool.createConstraint(), pool.createConstraint()};
  ConstraintContainer container = makeContainer();
  for (uint32_t i = 0; i < 3; ++i) container.constraints.push_back(twoParticleEntry(c[i], i, i + 1));

  ZyPsPBContactConstraint stranger;
  EXPECT_FALSE(container.remove(&stranger));
  ASSERT_EQ(container.constraints.size(), 3u);

  EXPECT_TRUE(container.remove(c[1]));
  ASSERT_EQ(container.constraints.size(), 2u);
  EXPECT_EQ(container.constraints[0].constraint, c[0]);
  EXPECT_EQ(container.constraints[1].constraint, c[2]);
  EXPECT_EQ(c[1]->refCount, 1);  // the caller's now
  c[1]->release();
}

// reset() empties the container for reuse: it releases one reference per entry but keeps the
// allocated capacity, so refilling up to that size needs no new allocation.
TEST(ConstraintContainer, ResetReleasesEntriesAndTakesTheNewKernels) {
  ContactPool pool;
  ZyPsPBContactConstraint* c = pool.createConstraint();
  c->refCount = 2;  // a second holder elsewhere
  ConstraintContainer container = makeContainer();
  container.constraints.push_back(oneParticleEntry(c, 0));
  const size_t capacity = container.constraints.capacity();
  // Without captures the lambda converts to a plain function pointer, which is what the container
  // stores; the comparison below needs the same conversion spelled out.
  auto kernel = [](const InternalConstraint&, const Zy::VectorAccessor&, const Zy::VectorAccessor&,
                   const Zy::CountAccessor&, const Zy::FloatAccessor&, const Zy::ConstraintData&, unsigned int,
                   double) {};
  container.reset(2, kernel, kernel);
  EXPECT_TRUE(container.constraints.empty());
  EXPECT_EQ(container.constraints.capacity(), capacity);
  EXPECT_EQ(container.solverType, 2u);
  EXPECT_EQ(container.correct1, static_cast<Zy::CorrectFunction>(kernel));
  EXPECT_EQ(c->refCount, 1);
  c->release();
}

// The container gets a reference of its own through duplicate() while the test keeps the first, so
// c can still be read after the inner scope has ended.
TEST(ConstraintContainer, DestructionReleasesItsEntries) {
  ContactPool pool;
  ZyPsPBContactConstraint* c = pool.createConstraint();
  {
    ConstraintContainer container = makeContainer();
    container.constraints.push_back(oneParticleEntry(c->duplicate(), 0));
    EXPECT_EQ(c->refCount, 2);
  }
  EXPECT_EQ(c->refCount, 1);
  c->release();
}

TEST(ConstraintContainer, SimdLanesGrowInBlocksOfEightWithHeadroom) {
  ConstraintContainer container = makeContainer();
  EXPECT_EQ(container.simdCapacity, 0u);
  ASSERT_TRUE(container.reserveSimdLanes(10));  // 16 lanes + 8 trunc(0.8 * 16 / 8) = 24
  EXPECT_EQ(container.simdCapacity, 24u);
  for (const float* p : {container.simdPosition1, container.simdMass1, container.simdCorrection})
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
  // A request that fits the 24 lanes must not reallocate, so the pointer stays the same; the next
  // one, a single lane more, has to grow.
  float* before = container.simdPosition1;
  ASSERT_TRUE(container.reserveSimdLanes(24));
  EXPECT_EQ(container.simdPosition1, before);
  ASSERT_TRUE(container.reserveSimdLanes(25));  // 32 + 8 trunc(3.2) = 56
  EXPECT_EQ(container.simdCapacity, 56u);
  // Three components for 56 lanes make 168 floats, and index 167 is the last of them.
  container.simdCorrection[3 * 56 - 1] = 1.0f;  // the last lane's z
}

// arrays[0] holds the containers of the step and arrays[1] the persistent ones. The sum is 0 + 2
// for the step and 1 persistent, and an empty container adds nothing.
TEST(ConstraintContainer, ConstraintCountSumsBothDurations) {
  Zy::ZyArray<ConstraintContainer*> arrays[2];
  EXPECT_EQ(Zy::computeConstraintCount(arrays), 0u);
  ContactPool pool;
  ConstraintContainer step0 = makeContainer(), step1 = makeContainer(), persistent0 = makeContainer();
  step1.constraints.push_back(oneParticleEntry(pool.createConstraint(), 0));
  step1.constraints.push_back(oneParticleEntry(pool.createConstraint(), 1));
  persistent0.constraints.push_back(twoParticleEntry(pool.createConstraint(), 0, 1));
  arrays[0].push_back(&step0);
  arrays[0].push_back(&step1);
  arrays[1].push_back(&persistent0);
  EXPECT_EQ(Zy::computeConstraintCount(arrays), 3u);
}

// Builds the system and gives it count particles at rest at the origin.
void addParticlesAtRest(Zy::ZyPsPBParticleSystem& ps, int count) {
  // Properties must be laid out by build() before particles are added, and initAddedParticles()
  // has to follow before the tests count or access them. The one zero vector serves as both
  // position and velocity.
  ps.build();
  const double zero[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < count; ++i) ps.addParticle(zero, zero);
  ps.initAddedParticles();
}

// A system of four particles whose grid rebuild reverses them: the tracker numbers the
// particles before, builds old -> new after and lets the persistent container follow.
TEST(ParticlePermutationTracker, PersistentEntriesFollowAReordering) {
  Zy::ZyPsPBParticleSystem ps(4, 0.1f);
  addParticlesAtRest(ps, 4);
  ASSERT_EQ(ps.particleCount, 4);
  ASSERT_NE(ps.permutationTracker, nullptr);

  ContactPool pool;
  ConstraintContainer container = makeContainer();
  container.constraints.push_back(twoParticleEntry(pool.createConstraint(), 0, 3));
  container.constraints.push_back(oneParticleEntry(pool.createConstraint(), 1));
  // The system's own persistent containers are observers already.
  const size_t own = ps.permutationTracker->observers.size();
  ps.permutationTracker->addObserver(&container);
  ps.permutationTracker->addObserver(&container);  // listed once
  EXPECT_EQ(ps.permutationTracker->observers.size(), own + 1);

  // The event before the update writes each particle's current index into its id. The ids then
  // travel with the particles, which is how the old index is known afterwards.
  ps.notifyEventListeners(Zy::ZyParticleSystem::kEventPreGridUpdate, 0.0, 0, nullptr);
  Zy::ZyStructuredArrays::SingleDataAccessor<int> id(&ps, ps.idIndex);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(id[i], i);
  // The ids now read 3, 2, 1, 0. The second event inverts them, setting map[id[slot]] = slot, so
  // the entry (0, 3) becomes (3, 0) and the single index 1 becomes 2.
  std::swap(id[0], id[3]), std::swap(id[1], id[2]);  // what a reversing rebuild does to the ids
  ps.notifyEventListeners(Zy::ZyParticleSystem::kEventPostGridUpdate, 0.0, 0, nullptr);

  EXPECT_EQ(container.constraints[0].particle1, 3u);
  EXPECT_EQ(container.constraints[0].particle2, 0u);
  EXPECT_EQ(container.constraints[1].particle1, 2u);
  // The container is destroyed before the system, so it must leave the tracker first, or the
  // tracker would keep a pointer to a dead object.
  ps.permutationTracker->removeObserver(&container);
  EXPECT_EQ(ps.permutationTracker->observers.size(), own);
}

// An id rewritten between the two events to no index of before the reordering is refused with
// one assertion; the map stays inside the particles and the other entries still follow.
TEST(ParticlePermutationTracker, AnIdOutsideTheParticlesIsRefused) {
  Zy::ZyPsPBParticleSystem ps(4, 0.1f);
  addParticlesAtRest(ps, 4);
  ContactPool pool;
  ConstraintContainer container = makeContainer();
  container.constraints.push_back(twoParticleEntry(pool.createConstraint(), 0, 3));
  container.constraints.push_back(oneParticleEntry(pool.createConstraint(), 2));
  ps.permutationTracker->addObserver(&container);

  ps.notifyEventListeners(Zy::ZyParticleSystem::kEventPreGridUpdate, 0.0, 0, nullptr);
  Zy::ZyStructuredArrays::SingleDataAccessor<int> id(&ps, ps.idIndex);
  // Slots 0 and 3 keep valid ids, which give map[3] = 0 and map[0] = 3. No slot claims the old
  // indices 1 and 2 any more, and these map to themselves.
  std::swap(id[0], id[3]);
  id[1] = 1000000, id[2] = -7;  // particles 1 and 2 lost their old indices
  ZyTest::LogCapture log;
  ps.notifyEventListeners(Zy::ZyParticleSystem::kEventPostGridUpdate, 0.0, 0, nullptr);

  // Counted rather than merely searched for, so that a repeated message would fail the test.
  int refusals = 0;
  for (const ZyTest::LogEntry& e : log.entries())
    refusals += e.text.find("ParticlePermutationTracker::listen: id 1000000 of particle 1 is not an index of the 4 "
                            "particles before the reordering.\n") != std::string::npos;
  EXPECT_EQ(refusals, 1);
  const Zy::PermutationMapAccessor map(&ps, ps.permutationMapIndex);
  const unsigned int expected[4] = {3, 1, 2, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(map[i], expected[i]) << i;
  EXPECT_EQ(container.constraints[0].particle1, 3u);
  EXPECT_EQ(container.constraints[0].particle2, 0u);
  // Old index 2 was claimed by no id, so this entry stays where it was.
  EXPECT_EQ(container.constraints[1].particle1, 2u);
  ps.permutationTracker->removeObserver(&container);
}

// The same through a real rebuild: a hash grid sorts the particles by cell. Each particle
// carries its first index in its velocity, which travels with it.
TEST(ParticlePermutationTracker, AGridRebuildLeavesEachIdAtItsOldIndex) {
  constexpr int kCount = 6;
  Zy::ZyPsPBParticleSystem ps(kCount, 0.1f);
  ps.build();
  for (int i = 0; i < kCount; ++i) {
    // x falls from 0.9 to -0.85 as the index rises, while y cycles through -0.6, 0.6 and 0, so the
    // order of the cells is unlikely to match the order of insertion.
    const double p[3] = {0.9 - 0.35 * i, 0.6 * ((i * 5) % 3) - 0.6, 0.1 * i};
    const double tag[3] = {double(i), 0.0, 0.0};
    ps.addParticle(p, tag);
  }
  ps.initAddedParticles();
  const unsigned int dims[3] = {8, 8, 8};
  ps.setGrid(new Zy::ZyPs3dHashGrid(ZyMath::Vector3T<double>(0.0, 0.0, 0.0), dims, 0.1f, 2));

  ContactPool pool;
  ConstraintContainer container = makeContainer();
  container.constraints.push_back(twoParticleEntry(pool.createConstraint(), 0, kCount - 1));
  ps.permutationTracker->addObserver(&container);
  // Unlike the tests above, nothing is notified by hand: the update itself has to raise both
  // events around its sort.
  ps.updateGrid(true);

  const Zy::VectorAccessor tag(&ps, ps.velocityIndex);
  Zy::ZyStructuredArrays::SingleDataAccessor<int> id(&ps, ps.idIndex);
  // The -1 start values turn into the largest uint32_t if a tag is never found, so the comparisons
  // below would fail instead of passing by chance.
  int moved = 0, first = -1, last = -1;
  for (int i = 0; i < kCount; ++i) {
    // The tag is stored as a float, which holds such small integers exactly, so the cast loses
    // nothing.
    const int old = static_cast<int>(tag[i][0]);
    EXPECT_EQ(id[i], old) << "slot " << i;
    moved += old != i;
    if (old == 0) first = i;
    if (old == kCount - 1) last = i;
  }
  // If nothing had moved, an identity map would satisfy all the other checks.
  EXPECT_GT(moved, 0);  // the rebuild did reorder
  EXPECT_EQ(container.constraints[0].particle1, static_cast<uint32_t>(first));
  EXPECT_EQ(container.constraints[0].particle2, static_cast<uint32_t>(last));
  ps.permutationTracker->removeObserver(&container);
  Zy::ZyFrame::release();
}

// Position has no stepper, and lastPositionIndex stays -1 until something sets it; the contact
// laws read the step's start through that index, so it must be set before they run.
TEST(ZyPsPBParticleSystem, LaysOutItsProperties) {
  Zy::ZyPsPBParticleSystem ps(8, 0.1f);
  EXPECT_EQ(ps.getExactClassType(), 428);
  EXPECT_TRUE(ps.isOfClassType(Zy::ZyParticleSystem::getStaticClassType()));
  EXPECT_STREQ(ps.getClassName(), "ZyParticleSystem");
  EXPECT_EQ(ps.responseId, 4);
  EXPECT_EQ(ps.getPropertyStepper(ps.positionIndex), nullptr);
  EXPECT_EQ(ps.lastPositionIndex, -1);
  EXPECT_EQ(ps.iterationCount, 5u);
  struct Expected {
    int index;
    int size;
    bool persistent;
  };
  for (const Expected& e : {Expected{ps.positionBufferIndex, 12, true}, Expected{ps.correctionSumIndex, 12, false},
                            Expected{ps.correctionCountIndex, 1, false}, Expected{ps.permutationMapIndex, 4, true},
                            Expected{ps.contactIndexIndex, 20, false}}) {
    // This has to be an ASSERT, since a negative index would be used on singleData in the next
    // line.
    ASSERT_GE(e.index, 0);
    EXPECT_EQ(ps.singleData[e.index].size, e.size);
    EXPECT_EQ(ps.singleData[e.index].persistent, e.persistent);
  }
  EXPECT_GE(ps.radiusIndex, 0);
  EXPECT_GE(ps.massIndex, 0);
}

}  // namespace
