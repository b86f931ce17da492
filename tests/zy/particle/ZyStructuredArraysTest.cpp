// The particle property store: where the two layouts put the built-in properties, the views
// over packed, interleaved and fixed properties (the same results either way), persistence,
// deep copies, and the refusals and failures.
#include <Zy/ZyPsKernels>
#include <Zy/ZyStructuredArrays>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

using Store = Zy::ZyStructuredArrays;

constexpr int kCapacity = 37;  // not a multiple of 8: the kernels run a scalar tail

// The built-in properties of a particle system, in one of its two layouts.
struct Particles {
  // Both layouts add the properties in the same order, so their indices are 0 to 3 either way.
  // Tests use these indices directly to look up expected blocks, sizes and offsets.
  Store store;
  int position = -1, velocity = -1, force = -1, id = -1;

  // The arguments of addSingleData are element size, block, element count and persistence. The
  // force is the one property added as not persistent, in both layouts.
  explicit Particles(bool interleaved) {
    position = store.addSingleData(12, 0, kCapacity, true);
    if (interleaved) {
      velocity = store.addSingleData(12, 1, kCapacity, true);
      force = store.addSingleData(12, 1, kCapacity, false);
      // The last block with 37 records is block 1 at this point, so the id joins velocity and
      // force there: 12 + 12 + 4 bytes make a record of 28.
      id = store.addSingleData(4, store.lastStructOfLength(kCapacity), kCapacity, true);
    } else {
      // Each call sees the blocks taken by the calls before it, so velocity, force and id land in
      // blocks 1, 2 and 3.
      velocity = store.addSingleData(12, store.firstFreeStruct(), kCapacity, true);
      force = store.addSingleData(12, store.firstFreeStruct(), kCapacity, false);
      id = store.addSingleData(4, store.firstFreeStruct(), kCapacity, true);
    }
  }
  const Store::SingleData& operator[](int p) const { return store.singleData[p]; }
};

// The expected alignment follows the allocator installed at the moment of the check: 32 bytes for
// the AVX one, 16 otherwise.
uintptr_t kernelAlignment() { return Zy::ZyPsMallocKernel.load() == Zy::PsMalloc_avx ? 32 : 16; }

std::vector<int> persistentList(const Store& s) {
  return std::vector<int>(s.persistentStructs, s.persistentStructs + s.persistentStructCount);
}

// Every byte of the first n records of each used block.
std::vector<unsigned char> blockBytes(const Store& s) {
  // Blocks without a buffer are skipped, and count × stride leaves out the spare record that a
  // block allocates past its last one. Two snapshots can therefore be compared to show that no
  // element changed.
  std::vector<unsigned char> bytes;
  for (int b = 0; b < s.structDataCount; ++b) {
    const Store::StructData& block = s.structData[b];
    if (block.data) bytes.insert(bytes.end(), block.data, block.data + block.count * block.stride);
  }
  return bytes;
}

// Values differ by element and by component, so a mixed-up index shows. With salt 1, element 2
// holds 1.74, 0.64 and -0.46. Tests repeat this very expression to get their expected values.
void fill(const Zy::VectorAccessor& v, float salt) {
  for (int i = 0; i < kCapacity; ++i)
    for (int k = 0; k < 3; ++k) v[i][k] = salt + 0.37f * i - 1.1f * k;
}

}  // namespace

TEST(ZyStructuredArrays, SeparateLayoutGivesEachPropertyAnAlignedPackedBlock) {
  Particles ps(false);
  ASSERT_TRUE(ps.store.resize());
  // Property p sits in block p in this layout, so both tables are indexed by property.
  const int expectedBlock[] = {0, 1, 2, 3};
  const int expectedSize[] = {12, 12, 12, 4};
  for (int p : {ps.position, ps.velocity, ps.force, ps.id}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(ps[p].structIndex, expectedBlock[p]);
    EXPECT_EQ(ps[p].offset, 0);
    EXPECT_EQ(ps[p].stride, expectedSize[p]);
    EXPECT_TRUE(ps[p].isContiguous());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ps[p].data) % kernelAlignment(), 0u);
    EXPECT_EQ(ps[p].data, ps.store.structData[p].data);
  }
  // The force is scratch: its block does not follow deletions.
  EXPECT_EQ(persistentList(ps.store), (std::vector<int>{0, 1, 3}));
}

TEST(ZyStructuredArrays, InterleavedLayoutSharesOneRecordForVelocityForceAndId) {
  Particles ps(true);
  ASSERT_TRUE(ps.store.resize());
  EXPECT_EQ(ps.store.structDataCount, 2);
  EXPECT_EQ(ps.store.structData[1].stride, 28);
  // The table is indexed by property. Its first entry belongs to the position, which the loop
  // leaves out because it has block 0 to itself.
  const int expectedOffset[] = {0, 0, 12, 24};
  for (int p : {ps.velocity, ps.force, ps.id}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(ps[p].structIndex, 1);
    EXPECT_EQ(ps[p].offset, expectedOffset[p]);
    EXPECT_EQ(ps[p].stride, 28);
    EXPECT_FALSE(ps[p].isContiguous());
    EXPECT_EQ(ps[p].data, ps.store.structData[1].data + expectedOffset[p]);
  }
  EXPECT_TRUE(ps[ps.position].isContiguous());
  // Block 1 is listed although the force in it is scratch, since velocity and id share its records
  // and are persistent.
  EXPECT_EQ(persistentList(ps.store), (std::vector<int>{0, 1}));
}

// The installed allocator, with every buffer it gives filled with 0xab.
namespace {

// The wrapper below has to match a plain function pointer type and cannot capture anything, so the
// allocator it forwards to is kept here. It must be set before the wrapper is installed.
Zy::PsMallocFunction gUnpoisonedMalloc = nullptr;

void* poisonedMalloc(size_t bytes) {
  void* p = gUnpoisonedMalloc(bytes);
  if (p) std::memset(p, 0xab, bytes);
  return p;
}

}  // namespace

TEST(ZyStructuredArrays, ResizeZeroesOrdinaryPropertiesAndKeepsFixedValues) {
  // The allocator is initialised before it is saved, so the pointer put back at the end is the
  // installed one.
  Zy::ZyPsInitializeSIMD();
  gUnpoisonedMalloc = Zy::ZyPsMallocKernel.load();
  Zy::ZyPsMallocKernel.store(poisonedMalloc);
  for (bool interleaved : {false, true}) {
    SCOPED_TRACE(interleaved ? "interleaved" : "separate");
    Particles ps(interleaved);
    const float mass = 2.5f;
    // Interleaved: no block holds one record yet, so the fixed property opens the first free block.
    const int block = interleaved ? ps.store.lastStructOfLength(1) : ps.store.firstFreeStruct();
    // The separate layout has used blocks 0 to 3 and the interleaved one blocks 0 and 1, which
    // makes 4 and 2 the next free ones.
    EXPECT_EQ(block, interleaved ? 2 : 4);
    const int m = ps.store.addFixedSingleData(4, block, &mass);
    ASSERT_GE(m, 0);
    ASSERT_TRUE(ps.store.resize());
    for (int p : {ps.position, ps.velocity, ps.force, ps.id}) {
      const Store::SingleData& d = ps[p];
      // Fresh buffers are full of 0xab here, so a zero byte can only come from resize() clearing
      // it. Stepping by stride and reading just size bytes keeps the check on this property within
      // a shared record.
      for (int i = 0; i < kCapacity; ++i)
        for (int byte = 0; byte < d.size; ++byte) ASSERT_EQ(d.data[i * d.stride + byte], 0) << p << " " << i;
    }
    EXPECT_EQ(ps[m].data, ps.store.structData[block].data);
    Zy::FloatAccessor masses(ps[m]);
    // With a stride of 0 each index addresses the same float. That is why index 7 reads 2.5, and
    // why adding 1 over three indices ends at 5.5.
    EXPECT_EQ(masses.stride, 0);
    EXPECT_EQ(masses[7], 2.5f);
    masses.add(1.0f, 3);  // one value, added once per index
    EXPECT_EQ(masses[0], 5.5f);
    // A fixed block never follows deletions.
    for (int b : persistentList(ps.store)) EXPECT_NE(b, block);
  }
  // The allocator pointer is global, so the wrapper must not stay installed for the tests that run
  // later.
  Zy::ZyPsMallocKernel.store(gUnpoisonedMalloc);
}

TEST(ZyStructuredArrays, PackedVectorScaleRunsOverEveryComponent) {
  Particles ps(false);
  ASSERT_TRUE(ps.store.resize());
  Zy::VectorAccessor v(ps[ps.velocity]);
  fill(v, 1.0f);
  // On a packed property the vectors form one run of 37 × 3 = 111 floats, which is not a multiple
  // of 8 either. Doubling a float is exact here, so the results can be compared for equality.
  v.scale(2.0f, kCapacity);
  for (int i = 0; i < kCapacity; ++i)
    for (int k = 0; k < 3; ++k) ASSERT_EQ(v[i][k], 2.0f * (1.0f + 0.37f * i - 1.1f * k)) << i << " " << k;
}

// Every view operation gives the same bits on packed and on interleaved properties, with
// ordinary and fixed factors.
TEST(ZyStructuredArrays, InterleavedAndSeparateLayoutsGiveTheSameResults) {
  using Op = std::function<void(Zy::VectorAccessor&, Zy::VectorAccessor&, Zy::FloatAccessor&, Zy::FloatAccessor&)>;
  const float wind[3] = {0.25f, -3.0f, 7.5f};
  // Each operation receives the velocity view, the force view, a float view with one value per
  // element and a view of a fixed float. Operations write only to the velocity or to the
  // per-element floats, the two views whose bytes are compared below.
  const std::pair<const char*, Op> ops[] = {
      {"set", [](auto& v, auto& f, auto&, auto&) { v.set(&f, kCapacity); }},
      {"add", [](auto& v, auto& f, auto&, auto&) { v.add(&f, kCapacity); }},
      {"add vector", [&](auto& v, auto&, auto&, auto&) { v.add(wind, kCapacity); }},
      {"scale", [](auto& v, auto&, auto&, auto&) { v.scale(0.3f, kCapacity); }},
      {"scale by floats", [](auto& v, auto&, auto& s, auto&) { v.scale(&s, kCapacity); }},
      {"scale by fixed", [](auto& v, auto&, auto&, auto& m) { v.scale(&m, kCapacity); }},
      {"scale2", [](auto& v, auto& f, auto&, auto&) { v.scale(-0.7f, &f, kCapacity); }},
      {"invscale", [](auto& v, auto&, auto& s, auto&) { v.invscale(&s, kCapacity); }},
      {"invscale by fixed", [](auto& v, auto&, auto&, auto& m) { v.invscale(&m, kCapacity); }},
      {"scaleAdd", [](auto& v, auto& f, auto&, auto&) { v.scaleAdd(0.1f, &f, kCapacity); }},
      {"scaleAdd floats", [&](auto& v, auto&, auto& s, auto&) { v.scaleAdd(&s, wind, kCapacity); }},
      {"scaleAdd fixed", [&](auto& v, auto&, auto&, auto& m) { v.scaleAdd(&m, wind, kCapacity); }},
      {"float add", [](auto&, auto&, auto& s, auto&) { s.add(0.1f, kCapacity); }},
      {"float add floats", [](auto&, auto&, auto& s, auto& m) { s.add(&m, kCapacity); }},
      {"float scale", [](auto&, auto&, auto& s, auto&) { s.scale(1.3f, kCapacity); }},
      {"float set", [](auto&, auto&, auto& s, auto&) { s.set(-2.0f, kCapacity); }},
  };
  for (const auto& [name, op] : ops) {
    SCOPED_TRACE(name);
    std::vector<unsigned char> results[2];
    for (bool interleaved : {false, true}) {
      Particles ps(interleaved);
      // Interleaved, the extra float joins block 1 and its record grows from 28 to 32 bytes;
      // separate, it gets block 4.
      const int scalar = ps.store.addSingleData(4, interleaved ? 1 : ps.store.firstFreeStruct(), kCapacity, true);
      const float mass = 4.0f;
      const int m = ps.store.addFixedSingleData(4, ps.store.firstFreeStruct(), &mass);
      ASSERT_TRUE(ps.store.resize());
      Zy::VectorAccessor v(ps[ps.velocity]), f(ps[ps.force]);
      Zy::FloatAccessor s(ps[scalar]), fixed(ps[m]);
      // This makes sure that the two runs really use different layouts; otherwise the comparison
      // at the end would prove nothing.
      EXPECT_EQ(v.isContiguous(), !interleaved);
      fill(v, 1.0f);
      fill(f, -2.0f);
      // The floats run from 0.5 to 0.86 and never reach zero, because invscale divides by them.
      for (int i = 0; i < kCapacity; ++i) s[i] = 0.5f + 0.01f * i;
      op(v, f, s, fixed);
      for (int i = 0; i < kCapacity; ++i) {
        // Results are gathered as raw bytes, so the comparison is stricter than one of floats:
        // even 0 and -0 would count as different.
        const auto* vb = reinterpret_cast<const unsigned char*>(v[i]);
        const auto* sb = reinterpret_cast<const unsigned char*>(&s[i]);
        results[interleaved].insert(results[interleaved].end(), vb, vb + 12);
        results[interleaved].insert(results[interleaved].end(), sb, sb + 4);
      }
    }
    EXPECT_EQ(results[0], results[1]);
  }
}

TEST(ZyStructuredArrays, FixedFactorsScaleByTheOneValue) {
  Particles ps(true);
  const float two = 2.0f;
  // No block holds a single record yet, so the call offers the next free block and the fixed value
  // does not disturb the particle blocks.
  const int m = ps.store.addFixedSingleData(4, ps.store.lastStructOfLength(1), &two);
  ASSERT_TRUE(ps.store.resize());
  Zy::VectorAccessor v(ps[ps.velocity]);
  Zy::FloatAccessor fixed(ps[m]);
  fill(v, 3.0f);
  v.scale(&fixed, kCapacity);
  // Element 9 starts at 3 + 3.33 - 1.1 = 5.23 in y, and the fixed factor doubles it to 10.46.
  EXPECT_EQ(v[9][1], 2.0f * (3.0f + 0.37f * 9 - 1.1f));
  v.invscale(&fixed, kCapacity);  // multiplies by 1/2: exact
  EXPECT_EQ(v[9][1], 3.0f + 0.37f * 9 - 1.1f);
  const float up[3] = {0, 1, 0};
  // The fixed value times the vector is added to each element. With 2 and (0, 1, 0), y of element
  // 36 goes from 15.22 to 17.22 while x stays at 16.32.
  v.scaleAdd(&fixed, up, kCapacity);
  EXPECT_EQ(v[36][1], (3.0f + 0.37f * 36 - 1.1f) + 2.0f);
  EXPECT_EQ(v[36][0], 3.0f + 0.37f * 36);
}

TEST(ZyStructuredArrays, NonPositiveCountsChangeNothing) {
  const float w[3] = {1, 2, 3};
  for (bool interleaved : {false, true}) {
    SCOPED_TRACE(interleaved ? "interleaved" : "separate");
    Particles ps(interleaved);
    const int scalar = ps.store.addSingleData(4, ps.store.firstFreeStruct(), kCapacity, true);
    ASSERT_TRUE(ps.store.resize());
    Zy::VectorAccessor v(ps[ps.velocity]), f(ps[ps.force]);
    Zy::FloatAccessor s(ps[scalar]);
    // setTo0 and copy belong to the property itself and not to a view, so they need a reference
    // that can be written through.
    Store::SingleData& d = ps.store.singleData[ps.velocity];
    fill(v, 1.0f);
    fill(f, 2.0f);
    // The values are nonzero and all different, so that one stray write or division would alter
    // the snapshot taken next.
    for (int i = 0; i < kCapacity; ++i) s[i] = 1.0f + i;
    const std::vector<unsigned char> before = blockBytes(ps.store);
    // Zero and a negative count are both tried: a negative one would turn into a huge length if it
    // were converted to an unsigned size.
    for (int n : {0, -4}) {
      v.set(&f, n);
      v.add(&f, n);
      v.add(w, n);
      v.scale(2.0f, n);
      v.scale(&s, n);
      v.scale(2.0f, &f, n);
      v.invscale(&s, n);
      v.scaleAdd(2.0f, &f, n);
      v.scaleAdd(&s, w, n);
      s.set(1.0f, n);
      s.add(1.0f, n);
      s.add(&s, n);
      s.scale(2.0f, n);
      d.setTo0(0, n);
      d.copy(&ps[ps.force], n);
      d.copy(&ps[ps.force], 2, n);
    }
    EXPECT_EQ(blockBytes(ps.store), before);
  }
}

// copy(source, 2, 3) moves exactly elements 2, 3 and 4, interleaved or packed.
TEST(ZyStructuredArrays, CopyOfARangeTouchesOnlyThatRange) {
  for (bool interleaved : {false, true}) {
    SCOPED_TRACE(interleaved ? "interleaved" : "separate");
    Particles ps(interleaved);
    ASSERT_TRUE(ps.store.resize());
    Zy::VectorAccessor v(ps[ps.velocity]), f(ps[ps.force]);
    // The two salts tell the sources apart after the copy. Element 3 of the force should then read
    // 2.11 in x, taken from the velocity, while element 5 keeps 101.85.
    fill(v, 1.0f);
    fill(f, 100.0f);
    Zy::FloatAccessor id(ps[ps.id]);
    for (int i = 0; i < kCapacity; ++i) id[i] = -1.0f * i;
    ps.store.singleData[ps.force].copy(&ps[ps.velocity], 2, 3);
    for (int i = 0; i < kCapacity; ++i) {
      const bool copied = i >= 2 && i <= 4;
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(f[i][k], (copied ? 1.0f : 100.0f) + 0.37f * i - 1.1f * k) << i << " " << k;
      EXPECT_EQ(id[i], -1.0f * i);  // the neighbouring field of the record
      EXPECT_EQ(v[i][0], 1.0f + 0.37f * i);
    }
    // The range is a first element and a count, so this clears elements 30 to 34.
    ps.store.singleData[ps.velocity].setTo0(30, 5);
    // The z component was filled with 0.37 × i - 1.2, which is zero for no whole i, so a zero
    // found here can only come from the clearing.
    for (int i = 0; i < kCapacity; ++i) EXPECT_EQ(v[i][2] == 0.0f, i >= 30 && i < 35) << i;
    // The force lies right behind the velocity in the record, and element 32 is outside the range
    // copied earlier, so it must still hold its first value.
    EXPECT_EQ(f[32][0], 100.0f + 0.37f * 32);
  }
}

TEST(ZyStructuredArrays, PersistentListFollowsThePersistentProperties) {
  Particles ps(true);
  const float one = 1.0f;
  const int m = ps.store.addFixedSingleData(4, ps.store.lastStructOfLength(1), &one);
  ASSERT_TRUE(ps.store.resize());
  EXPECT_EQ(persistentList(ps.store), (std::vector<int>{0, 1}));
  ps.store.setSingleDataPersistent(ps.velocity, false);  // the id still keeps block 1
  EXPECT_EQ(persistentList(ps.store), (std::vector<int>{0, 1}));
  // Velocity and id are now both off and the force never was persistent, so nothing keeps block 1
  // in the list.
  ps.store.setSingleDataPersistent(ps.id, false);
  EXPECT_EQ(persistentList(ps.store), (std::vector<int>{0}));
  EXPECT_FALSE(ps.store.structData[1].persistent);
  // One persistent property is enough to bring the block back, and the list is in ascending order
  // again. The velocity stays off.
  ps.store.setSingleDataPersistent(ps.id, true);
  EXPECT_EQ(persistentList(ps.store), (std::vector<int>{0, 1}));
  ps.store.setSingleDataPersistent(m, true);  // a block of one record is never listed
  EXPECT_EQ(persistentList(ps.store), (std::vector<int>{0, 1}));
  // The position is alone in block 0, so the block leaves the list and block 1 moves up to the
  // front.
  ps.store.setSingleDataPersistent(ps.position, false);
  EXPECT_EQ(persistentList(ps.store), (std::vector<int>{1}));
}

TEST(ZyStructuredArrays, CopiesOwnTheirBlocks) {
  Particles ps(true);
  const float mass = 3.0f;
  const int m = ps.store.addFixedSingleData(4, ps.store.lastStructOfLength(1), &mass);
  // Changing a flag after the property was added lets the checks below show that copies take over
  // the current state.
  ps.store.setSingleDataPersistent(ps.velocity, false);
  // A copy taken before allocation keeps the fixed value in a buffer of its own.
  Store unallocated(ps.store);
  ASSERT_TRUE(ps.store.resize());
  Zy::VectorAccessor v(ps[ps.velocity]);
  fill(v, 5.0f);

  Store copy(ps.store);
  Store assigned;
  // The target of the assignment already owns an allocated block with another layout, so assigning
  // has to replace existing contents as well as copy new ones.
  assigned.addSingleData(100, 4, 3, true);
  ASSERT_TRUE(assigned.resize());
  assigned = ps.store;
  for (const Store* c : {&copy, &assigned}) {
    EXPECT_EQ(c->singleDataCount, ps.store.singleDataCount);
    EXPECT_EQ(c->structDataCount, ps.store.structDataCount);
    EXPECT_EQ(persistentList(*c), persistentList(ps.store));
    for (int b = 0; b < ps.store.structDataCount; ++b) {
      // The buffers must differ, or changes in one store would show in the other and both would
      // own the same memory.
      EXPECT_NE(c->structData[b].data, ps.store.structData[b].data);
      EXPECT_EQ(c->structData[b].stride, ps.store.structData[b].stride);
      EXPECT_EQ(c->structData[b].persistent, ps.store.structData[b].persistent);
    }
    for (int p = 0; p < ps.store.singleDataCount; ++p) {
      const Store::SingleData& d = c->singleData[p];
      // A property's data pointer has to be worked out again from the copy's own block. Taken over
      // unchanged, it would still point into the source.
      EXPECT_EQ(d.data, c->structData[d.structIndex].data + d.offset);
      EXPECT_EQ(d.stride, ps[p].stride);
      EXPECT_EQ(d.offset, ps[p].offset);
      EXPECT_EQ(d.persistent, ps[p].persistent);
    }
    EXPECT_EQ(blockBytes(*c), blockBytes(ps.store));
    EXPECT_EQ(Zy::FloatAccessor(c->singleData[m])[12], 3.0f);
  }
  // Wiping the source leaves the copies at 5 + 7.4 - 1.1 = 11.3 for y of element 20.
  v.scale(0.0f, kCapacity);  // the copies keep their own values
  EXPECT_EQ(Zy::VectorAccessor(copy.singleData[ps.velocity])[20][1], 5.0f + 0.37f * 20 - 1.1f);
  EXPECT_EQ(Zy::VectorAccessor(assigned.singleData[ps.velocity])[20][1], 5.0f + 0.37f * 20 - 1.1f);

  // This copy was made before the velocity was filled, so it allocates its own blocks now, starts
  // with zero velocities and still has the fixed value 3.
  ASSERT_TRUE(unallocated.resize());
  EXPECT_EQ(Zy::FloatAccessor(unallocated.singleData[m])[0], 3.0f);
  EXPECT_EQ(Zy::VectorAccessor(unallocated.singleData[ps.velocity])[20][1], 0.0f);
}

TEST(ZyStructuredArrays, RefusesA21stPropertyOrBlock) {
  Store store;
  // One property per block uses up all 20 properties and all 20 blocks at once, so this store
  // serves both for the full property table and for the missing free block.
  for (int p = 0; p < 20; ++p) ASSERT_EQ(store.addSingleData(4, p, 8, true), p);
  const float value = 1.0f;
  struct Case {
    std::function<int()> add;
    const char* message;
  };
  // An empty store is needed for the bad block, size, count and value cases, since a full one
  // reports its property limit.
  Store fresh;
  Particles packed(false);
  const Case cases[] = {
      {[&] { return store.addSingleData(4, 19, 8, true); }, "ZyStructuredArrays::addSingleData: all 20 properties are in use.\n"},
      {[&] { return store.addFixedSingleData(4, 19, &value); }, "ZyStructuredArrays::addFixedSingleData: all 20 properties are in use.\n"},
      {[&] { return fresh.addSingleData(4, 20, 8, true); }, "ZyStructuredArrays::addSingleData: block 20 is not in 0..19.\n"},
      {[&] { return fresh.addSingleData(4, -1, 8, true); }, "ZyStructuredArrays::addSingleData: block -1 is not in 0..19.\n"},
      {[&] { return fresh.addFixedSingleData(4, 20, &value); }, "ZyStructuredArrays::addFixedSingleData: block 20 is not in 0..19.\n"},
      {[&] { return fresh.addSingleData(-4, 0, 8, true); }, "ZyStructuredArrays::addSingleData: the element size -4 is not positive.\n"},
      {[&] { return fresh.addSingleData(4, 0, -8, true); }, "ZyStructuredArrays::addSingleData: the element count -8 is negative.\n"},
      {[&] { return fresh.addFixedSingleData(4, 0, nullptr); }, "ZyStructuredArrays::addFixedSingleData: value is null.\n"},
      // A block's properties have one element per record: the block would shrink under the others.
      {[&] { return packed.store.addFixedSingleData(4, 0, &value); },
       "ZyStructuredArrays::addFixedSingleData: block 0 holds 37 records, not 1.\n"},
      {[&] { return packed.store.addSingleData(4, 3, kCapacity + 1, true); },
       "ZyStructuredArrays::addSingleData: block 3 holds 37 records, not 38.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ZyTest::LogCapture log;
    EXPECT_EQ(c.add(), -1);
    // The exact message and a log size of one together show that the intended check refused the
    // call and that no second check reported as well.
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
  }
  EXPECT_EQ(store.singleDataCount, 20);
  // A refused 4-byte property must not have widened block 19; had it been added, the stride would
  // be 8.
  EXPECT_EQ(store.structData[19].stride, 4);
  EXPECT_EQ(fresh.singleDataCount, 0);
  EXPECT_EQ(fresh.structDataCount, 0);
  EXPECT_EQ(packed.store.singleDataCount, 4);
  EXPECT_EQ(packed.store.structData[0].count, kCapacity);
  EXPECT_EQ(packed.store.structData[3].stride, 4);
  // Every block in use: no free one to offer, and a block of another count cannot be had.
  const std::pair<std::function<int()>, const char*> full[] = {
      {[&] { return store.firstFreeStruct(); }, "ZyStructuredArrays::firstFreeStruct: all 20 blocks are in use.\n"},
      {[&] { return store.lastStructOfLength(1); }, "ZyStructuredArrays::lastStructOfLength: all 20 blocks are in use.\n"},
  };
  for (const auto& [choose, message] : full) {
    SCOPED_TRACE(message);
    ZyTest::LogCapture log;
    EXPECT_EQ(choose(), -1);
    EXPECT_TRUE(log.contains(message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
  }
  // A full store can still name a block of matching length, because an existing one is reused and
  // no free one is needed.
  EXPECT_EQ(store.lastStructOfLength(8), 19);
}

// An allocator that gives out a set number of buffers, then fails.
namespace {

Zy::PsMallocFunction gRealMalloc = nullptr;
int gBuffersLeft = 0;

// The counter drops on each call. Starting from 2, two calls get real buffers, and the third and
// later ones get null.
void* rationedMalloc(size_t bytes) { return gBuffersLeft-- > 0 ? gRealMalloc(bytes) : nullptr; }

}  // namespace

TEST(ZyStructuredArrays, FailedAllocationIsReportedAndLeavesTheStoreUnallocated) {
  Particles ps(false);
  const float mass = 7.0f;
  const int m = ps.store.addFixedSingleData(4, ps.store.firstFreeStruct(), &mass);
  ASSERT_GE(m, 0);
  gRealMalloc = Zy::ZyPsMallocKernel.load();
  ASSERT_NE(gRealMalloc, nullptr);
  gBuffersLeft = 2;  // blocks 0 and 1; block 2 fails
  Zy::ZyPsMallocKernel.store(rationedMalloc);
  bool resized = true;
  size_t errors = 0;
  {
    ZyTest::LogCapture log;
    resized = ps.store.resize();
    // Only error entries are counted, so lines of other levels do not affect the result.
    for (const ZyTest::LogEntry& e : log.entries()) errors += e.level == Zy::kLogError;
    // The size is 38 × 12 = 456, since a block asks for one record more than it holds.
    EXPECT_TRUE(log.contains("ZyStructuredArrays::StructData::build: cannot allocate 456 bytes for 37 records of 12 bytes.\n",
                             Zy::kLogError));
  }
  // The real allocator goes back before the results are checked, so an assertion that ends the
  // test early cannot leave the rationed one installed.
  Zy::ZyPsMallocKernel.store(gRealMalloc);
  EXPECT_FALSE(resized);
  EXPECT_EQ(errors, 1u);
  // Blocks 0 and 1 had received buffers before block 2 failed. They must be null again too, so
  // that a later resize() starts from a store with nothing allocated.
  for (int b = 0; b < Store::kMaxStructData; ++b) EXPECT_EQ(ps.store.structData[b].data, nullptr) << b;
  EXPECT_EQ(ps[ps.velocity].data, nullptr);
  // Nothing was lost: with memory the store allocates as usual.
  ASSERT_TRUE(ps.store.resize());
  // The fixed value has come through the failed attempt and is copied into the block by the second
  // one.
  EXPECT_EQ(Zy::FloatAccessor(ps[m])[3], 7.0f);
  {
    ZyTest::LogCapture log;
    // A second resize() on an allocated store is refused and leaves the values alone, as the last
    // check confirms.
    EXPECT_FALSE(ps.store.resize());
    EXPECT_TRUE(log.contains("ZyStructuredArrays::resize: the arrays are already allocated.\n", Zy::kLogDebug));
  }
  EXPECT_EQ(Zy::FloatAccessor(ps[m])[0], 7.0f);
}

// Element ranges a property or view does not have, null operands and unallocated properties are
// refused with one debug line, and nothing is written.
TEST(ZyStructuredArrays, OutOfRangeElementsAndNullOperandsAreRefused) {
  Particles ps(true);
  const float two = 2.0f;
  const int fixedMass = ps.store.addFixedSingleData(4, ps.store.lastStructOfLength(1), &two);
  // This store is never resized, so its property has a place in the table but no elements.
  Store unallocated;
  const int early = unallocated.addSingleData(4, 0, 8, true);
  // With 8 elements this velocity is shorter than the 37 of the main store, which allows counts
  // that fit the destination but not the source.
  Store small;
  const int shortVelocity = small.addSingleData(12, 0, 8, true);
  ASSERT_TRUE(ps.store.resize());
  ASSERT_TRUE(small.resize());
  Store::SingleData& velocity = ps.store.singleData[ps.velocity];
  Zy::VectorAccessor v(velocity), f(ps[ps.force]), shortView(small.singleData[shortVelocity]);
  Zy::FloatAccessor mass(ps[fixedMass]), id(ps[ps.id]), none;
  // A vector view of a 4-byte property can be made; the wrong element size is reported only when
  // an operation uses the view.
  const Zy::VectorAccessor idAsVector(ps[ps.id]);
  fill(v, 1.0f);
  fill(f, 2.0f);
  const float x[3] = {1, 2, 3};
  struct Case {
    std::function<void()> run;
    const char* message;
  };
  // Range messages name the first and the last element, both inclusive: 5 elements from 35 are
  // reported as 35 .. 39 against 0..36. The cases cover a bad destination as well as a bad
  // operand.
  const Case cases[] = {
      {[&] { velocity.setTo0(35, 5); },
       "ZyStructuredArrays::SingleData::setTo0: elements 35 .. 39 of the property are outside 0..36.\n"},
      {[&] { velocity.setTo0(-1, 2); },
       "ZyStructuredArrays::SingleData::setTo0: elements -1 .. 0 of the property are outside 0..36.\n"},
      {[&] { velocity.setToValue(kCapacity, x); },
       "ZyStructuredArrays::SingleData::setToValue: elements 37 .. 37 of the property are outside 0..36.\n"},
      {[&] { velocity.setToValue(0, nullptr); }, "ZyStructuredArrays::SingleData::setToValue: value is null.\n"},
      {[&] { unallocated.singleData[early].setTo0(0, 1); },
       "ZyStructuredArrays::SingleData::setTo0: the property has no elements yet.\n"},
      {[&] { velocity.copy(nullptr, 3); }, "ZyStructuredArrays::SingleData::copy: source is null.\n"},
      {[&] { velocity.copy(&ps[ps.id], 3); },
       "ZyStructuredArrays::SingleData::copy: the source has elements of 4 bytes, not 12.\n"},
      {[&] { velocity.copy(&ps[ps.force], 30, 10); },
       "ZyStructuredArrays::SingleData::copy: elements 30 .. 39 of the source are outside 0..36.\n"},
      {[&] { velocity.copy(&small.singleData[shortVelocity], 5, 4); },
       "ZyStructuredArrays::SingleData::copy: elements 5 .. 8 of the source are outside 0..7.\n"},
      {[&] { id.add(1.0f, kCapacity + 1); }, "FloatAccessor::add: 38 elements do not fit in the view of 37.\n"},
      {[&] { none.set(1.0f, 1); }, "FloatAccessor::set: the view has no elements.\n"},
      {[&] { id.set(static_cast<const Zy::FloatAccessor*>(nullptr), 2); }, "FloatAccessor::set: the operand is null.\n"},
      {[&] { v.add(&shortView, 10); }, "VectorAccessor::add: 10 elements do not fit in the operand of 8.\n"},
      {[&] { v.scale(&none, 3); }, "VectorAccessor::scale: the operand has no elements.\n"},
      {[&] { v.scaleAdd(&mass, nullptr, 3); }, "VectorAccessor::scaleAdd: the vector is null.\n"},
      {[&] { v.add(static_cast<const float*>(nullptr), 3); }, "VectorAccessor::add: the vector is null.\n"},
      {[&] { v.invscale(&id, kCapacity + 1); }, "VectorAccessor::invscale: 38 elements do not fit in the view of 37.\n"},
      {[&] { Zy::FloatAccessor(&ps.store, ps.store.singleDataCount).add(1.0f, 3); },
       "FloatAccessor::add: the view has no elements.\n"},
      {[&] { Zy::VectorAccessor(&ps.store, -1).scale(2.0f, 3); }, "VectorAccessor::scale: the view has no elements.\n"},
      {[&] { Zy::VectorAccessor(ps[ps.id]).scale(2.0f, 3); },
       "VectorAccessor::scale: the view has elements of 4 bytes, not 12.\n"},
      {[&] { v.add(&idAsVector, 3); }, "VectorAccessor::add: the operand has elements of 4 bytes, not 12.\n"},
  };
  // The snapshot is taken after the fills and compared once after all the cases, so a write by one
  // of the refused calls would show.
  const std::vector<unsigned char> before = blockBytes(ps.store);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ZyTest::LogCapture log;
    c.run();
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
  }
  EXPECT_EQ(blockBytes(ps.store), before);
  // A fixed view has every index: n past its one element is not refused.
  ZyTest::LogCapture log;
  v.scale(&mass, kCapacity);
  EXPECT_EQ(log.size(), 0u);
  // Element 36 has 1 + 13.32 - 2.2 = 12.12 in z, doubled to 24.24, which shows that the fixed
  // factor reached the last element.
  EXPECT_EQ(v[36][2], 2.0f * (1.0f + 0.37f * 36 - 2.2f));
}

TEST(ZyStructuredArrays, PersistenceOfAPropertyOutsideTheTableIsRefused) {
  Particles ps(false);
  // These are the nearest indices on either side of the four valid ones, 0 to 3.
  for (int property : {-1, 4}) {
    SCOPED_TRACE(property);
    ZyTest::LogCapture log;
    ps.store.setSingleDataPersistent(property, false);
    EXPECT_TRUE(log.contains("ZyStructuredArrays::setSingleDataPersistent: property " + std::to_string(property) +
                                 " is not in 0..3.\n",
                             Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
  }
  ASSERT_TRUE(ps.store.resize());
  // The refused calls changed no flag, so only the force's block 2 is absent, just as it would be
  // without them.
  EXPECT_EQ(persistentList(ps.store), (std::vector<int>{0, 1, 3}));
}

// A block bigger than an int can count: its size is computed in size_t, asked of the allocator
// whole, and its failure is reported with that size.
namespace {

size_t gAskedBytes = 0;

// The request is recorded and turned down, so the test can check a size of about 7.5 GB without
// needing that memory.
void* refusingMalloc(size_t bytes) {
  gAskedBytes = bytes;
  return nullptr;
}

}  // namespace

TEST(ZyStructuredArrays, BlocksPastTwoGigabytesAreSizedWithoutOverflow) {
  Store store;
  // The count itself fits in an int, but 28 bytes times 2^28 is 7516192768, past what 32 bits can
  // hold.
  const int count = 1 << 28;
  ASSERT_EQ(store.addSingleData(12, 0, count, true), 0);
  ASSERT_EQ(store.addSingleData(12, 0, count, false), 1);
  ASSERT_EQ(store.addSingleData(4, 0, count, true), 2);
  Zy::ZyPsInitializeSIMD();
  const Zy::PsMallocFunction real = Zy::ZyPsMallocKernel.load();
  Zy::ZyPsMallocKernel.store(refusingMalloc);
  bool resized = true;
  {
    ZyTest::LogCapture log;
    resized = store.resize();
    // (2^28 + 1) records of 28 bytes.
    EXPECT_TRUE(log.contains(
        "ZyStructuredArrays::StructData::build: cannot allocate 7516192796 bytes for 268435456 records of 28 bytes.\n",
        Zy::kLogError));
  }
  Zy::ZyPsMallocKernel.store(real);
  EXPECT_FALSE(resized);
  // Cut to 32 bits, the request would have been 3221225500, so equality here shows that the full
  // size reached the allocator.
  EXPECT_EQ(gAskedBytes, size_t{7516192796});
  EXPECT_EQ(store.structData[0].data, nullptr);
}

// Float views between two properties, packed (the add kernel, one block copy) and interleaved:
// exactly elements 0 .. n - 1 change, to the hand values.
TEST(ZyStructuredArrays, FloatViewsAddAndCopyExactlyNElements) {
  // Using 34 of the 37 elements leaves three at the end that must not change, and 34 is still no
  // multiple of 8.
  constexpr int n = kCapacity - 3;
  for (bool interleaved : {false, true}) {
    SCOPED_TRACE(interleaved ? "interleaved" : "separate");
    Particles ps(interleaved);
    // Interleaved, both floats join block 1 and its record grows to 36 bytes; separate, they get
    // blocks 4 and 5.
    const int a = ps.store.addSingleData(4, interleaved ? 1 : ps.store.firstFreeStruct(), kCapacity, true);
    const int b = ps.store.addSingleData(4, interleaved ? 1 : ps.store.firstFreeStruct(), kCapacity, true);
    ASSERT_TRUE(ps.store.resize());
    Zy::FloatAccessor x(ps[a]), y(ps[b]);
    EXPECT_EQ(x.isContiguous(), !interleaved);
    for (int i = 0; i < kCapacity; ++i) {
      // Whole and half numbers of this size are exact in float, so each step can be checked for
      // equality. Element 10 goes from 10 to 15, then to 5, then to 20, while element 35 stays at
      // 35.
      x[i] = float(i);
      y[i] = 0.5f * i;
    }
    x.add(&y, n);
    for (int i = 0; i < kCapacity; ++i) ASSERT_EQ(x[i], i < n ? 1.5f * i : float(i)) << i;
    x.set(&y, n);
    for (int i = 0; i < kCapacity; ++i) ASSERT_EQ(x[i], i < n ? 0.5f * i : float(i)) << i;
    x.scale(4.0f, n);
    for (int i = 0; i < kCapacity; ++i) ASSERT_EQ(x[i], i < n ? 2.0f * i : float(i)) << i;
  }
}
