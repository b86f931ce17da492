// Model pairs and the pair container: reset state, requests, flags, the four sections of a
// container and failed allocations.
#include "QelcModelPair.h"

#include <gtest/gtest.h>

#include <cstring>

#include "QelcModelPairContainer.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"

namespace {

// The addresses are made up (k = 1 gives 0x1000, k = 2 gives 0x2000), so they are distinct and
// non-null for k from 1 up. They may only be compared: reading through one would touch memory that
// holds no model.
QelcModel* fakeModel(int k) { return reinterpret_cast<QelcModel*>(static_cast<uintptr_t>(0x1000 * k)); }

// Only the address is used, as a non-null value for a pair's callback slot. The tests here do not
// call it or look at its result.
int anIntersect(QelcModelPair*, QelcIntersectResult*) { return 1; }

}  // namespace

TEST(QelcModelPair, ResetClearsEverySlotAndTakesTheDefaultRequest) {
  QelcModelPair pair;
  // Filling the record with 0xAB first makes every slot non-null and the flags nonzero, so a field
  // that the reset skipped would fail its check below instead of passing by luck.
  std::memset(&pair, 0xAB, sizeof pair);
  QelcModelPairReset(&pair, fakeModel(1), fakeModel(2));
  QelcModel *a = nullptr, *b = nullptr;
  QelcModelPairGetModels(&pair, &a, &b);
  EXPECT_EQ(a, fakeModel(1));
  EXPECT_EQ(b, fakeModel(2));
  EXPECT_EQ(pair.request, gQelcDefaultRequest);
  EXPECT_EQ(pair.userData, nullptr);
  EXPECT_EQ(pair.interactionData, nullptr);
  EXPECT_EQ(pair.intersect, nullptr);
  EXPECT_EQ(pair.pathIntersect, nullptr);
  EXPECT_EQ(pair.safeTime, nullptr);
  EXPECT_EQ(pair.goodbye, nullptr);
  EXPECT_EQ(pair.usesMultithreading, nullptr);
  EXPECT_EQ(pair.responseData, nullptr);
  EXPECT_EQ(pair.flags, 0u);
}

TEST(QelcModelPair, ResetTakesTheDefaultRequestCurrentAtTheTime) {
  QelcRequest own;
  QelcRequestInit(&own);
  // From here the global default points at a local of this test, so it must be set to something
  // else before the test ends.
  QelcSetDefaultRequestPtr(&own);
  QelcModelPair pair;
  QelcModelPairReset(&pair, fakeModel(1), fakeModel(2));
  EXPECT_EQ(pair.request, &own);
  // Moves the default away from `own`, which serves two ends: the next check can tell a stored
  // request from one looked up anew, and no later test finds a default that points at a dead stack
  // object.
  QelcRequestDefaultInit();
  EXPECT_EQ(pair.request, &own);  // a pair keeps the request it took
}

TEST(QelcModelPair, ANullRequestSelectsTheDefaultNotNull) {
  QelcModelPair pair;
  QelcModelPairReset(&pair, fakeModel(1), fakeModel(2));
  QelcRequest own;
  QelcRequestInit(&own);
  // Setting a request of its own first means that the null below has something to replace;
  // straight after a reset the pair would hold the default anyway.
  QelcModelPairSetRequestPtr(&pair, &own);
  EXPECT_EQ(QelcModelPairGetRequestPtr(&pair), &own);
  QelcModelPairSetRequestPtr(&pair, nullptr);
  EXPECT_EQ(QelcModelPairGetRequestPtr(&pair), gQelcDefaultRequest);
  // The comparison above would also hold if the default itself were null, so this is checked
  // separately.
  EXPECT_NE(QelcModelPairGetRequestPtr(&pair), nullptr);
}

TEST(QelcModelPair, WasIntersectingIsBitZeroAndLeavesTheOtherFlags) {
  QelcModelPair pair;
  QelcModelPairReset(&pair, fakeModel(1), fakeModel(2));
  pair.flags = kQelcPairGoodbyeDone;
  // The value 7 has three bits set. Stored as it is, it would read back as 7 and spill into
  // neighbouring flags; the checks need any nonzero value to become the single flag bit and read
  // back as 1.
  QelcModelPairSetWasIntersecting(&pair, 7);
  EXPECT_EQ(QelcModelPairGetWasIntersecting(&pair), 1);
  EXPECT_EQ(pair.flags, kQelcPairGoodbyeDone | kQelcPairWasIntersecting);
  QelcModelPairSetWasIntersecting(&pair, 0);
  EXPECT_EQ(QelcModelPairGetWasIntersecting(&pair), 0);
  EXPECT_EQ(pair.flags, uint32_t(kQelcPairGoodbyeDone));
}

TEST(QelcModelPair, UserAndResponseDataAreSeparateSlots) {
  QelcModelPair pair;
  QelcModelPairReset(&pair, fakeModel(1), fakeModel(2));
  int user = 0, response = 0;
  QelcModelPairSetUserData(&pair, &user);
  QelcModelPairSetResponseData(&pair, &response);
  EXPECT_EQ(QelcModelPairGetUserData(&pair), &user);
  EXPECT_EQ(QelcModelPairGetResponseData(&pair), &response);
}

TEST(QelcModelPair, CreateGivesAResetPairAndDestroyFreesOnlyTheRecord) {
  // The counter has to be in place before the pair is created, so that it sees both the allocation
  // and its release.
  ZyTest::CountingMemoryAPI memory;
  QelcModelPair* pair = QelcModelPairCreate(fakeModel(3), fakeModel(4));
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(memory.live, 1);
  EXPECT_EQ(pair->modelA, fakeModel(3));
  EXPECT_EQ(pair->modelB, fakeModel(4));
  EXPECT_EQ(pair->request, gQelcDefaultRequest);
  EXPECT_EQ(pair->flags, 0u);
  // A filled callback slot and two fake models make sure that destroying the pair releases the
  // record alone, without following what its slots point at.
  pair->intersect = &anIntersect;
  QelcModelPairDestroy(pair);
  EXPECT_EQ(memory.live, 0);
}

TEST(QelcModelPair, CreateAnswersNullWhenTheRecordCannotBeHad) {
  ZyTest::CountingMemoryAPI memory;
  // With 0 allocations allowed, the very first request fails.
  memory.failAfter = 0;
  ZyTest::LogCapture log;
  EXPECT_EQ(QelcModelPairCreate(fakeModel(1), fakeModel(2)), nullptr);
  EXPECT_TRUE(log.contains("QelcModelPairCreate: cannot allocate a model pair.\n", Zy::kLogError));
  EXPECT_EQ(memory.live, 0);
}

TEST(QelcModelPair, NullPairsAreRefused) {
  ZyTest::LogCapture log;
  QelcModelPairReset(nullptr, nullptr, nullptr);
  QelcModelPairSetRequestPtr(nullptr, nullptr);
  // A null pair answers null, whereas a valid pair given a null request answers the default.
  EXPECT_EQ(QelcModelPairGetRequestPtr(nullptr), nullptr);
  EXPECT_EQ(QelcModelPairGetWasIntersecting(nullptr), 0);
  EXPECT_TRUE(log.contains("QelcModelPairReset: Pair is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelcModelPairSetRequestPtr: Pair is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelcModelPairGetRequestPtr: Pair is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelcModelPairGetWasIntersecting: Pair is null.\n", Zy::kLogDebug));
  QelcModelPairDestroy(nullptr);  // nothing to free
}

// ---- Container ----

namespace {

// Offsets are counted in slots, not bytes, because they come from subtracting pointers to array
// elements.
struct Sections {
  int goodbye, hello, staying, frozen;     // counts
  int helloAt, stayingAt, frozenAt;        // offsets of the arrays from the start
};

// Reads the sections through the public getters and checks on the way that each count getter
// agrees with the count its array getter writes. The goodbye array starts the storage, so the
// other offsets are measured from it.
Sections sectionsOf(QelcModelPairContainer* c) {
  Sections s{};
  QelcModelPair** base = QelcModelPairContainerGetGoodbyeArray(c, &s.goodbye);
  s.helloAt = int(QelcModelPairContainerGetHelloArray(c, &s.hello) - base);
  s.stayingAt = int(QelcModelPairContainerGetStayingArray(c, &s.staying) - base);
  s.frozenAt = int(QelcModelPairContainerGetFrozenArray(c, &s.frozen) - base);
  EXPECT_EQ(base, c->pairs);
  EXPECT_EQ(QelcModelPairContainerGetGoodbyeCount(c), s.goodbye);
  EXPECT_EQ(QelcModelPairContainerGetHelloCount(c), s.hello);
  EXPECT_EQ(QelcModelPairContainerGetStayingCount(c), s.staying);
  EXPECT_EQ(QelcModelPairContainerGetFrozenCount(c), s.frozen);
  return s;
}

}  // namespace

TEST(QelcModelPairContainer, CapacitySevenHasItsMiddleAtThree) {
  QelcModelPairContainer* c = QelcModelPairContainerCreate(7);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->capacity, 7);
  // Integer division rounds down: 7 / 2 = 3 leaves 3 slots below the middle and 4 from it up.
  EXPECT_EQ(c->middle, 3);
  EXPECT_EQ(c->end, 7);
  const Sections empty = sectionsOf(c);
  EXPECT_EQ(empty.goodbye + empty.hello + empty.staying + empty.frozen, 0);
  EXPECT_EQ(empty.helloAt, 3);
  EXPECT_EQ(empty.stayingAt, 3);
  // An empty frozen section starts one past the last slot, so its array pointer must not be read
  // while the count is 0.
  EXPECT_EQ(empty.frozenAt, 7);

  // Fill as the broad phase does: goodbye up from 0, hello down from the middle, staying up from
  // the middle, frozen down from the end. Goodbye and hello share the 3 slots below the middle,
  // staying and frozen the 4 from the middle up.
  QelcModelPair p[7];
  // The two upward cursors name the next free slot, so they are advanced after the store; the two
  // downward ones name the lowest slot in use, so they are lowered before it. Here goodbye takes
  // slot 0, hello 2 then 1, staying 3, and frozen 6, 5 and 4. Both halves end exactly full, with
  // each pair of cursors meeting at 1 and at 4.
  c->pairs[c->goodbyeCount++] = &p[0];
  c->pairs[--c->helloStart] = &p[1];
  c->pairs[--c->helloStart] = &p[2];
  c->pairs[c->stayingEnd++] = &p[3];
  c->pairs[--c->frozenStart] = &p[4];
  c->pairs[--c->frozenStart] = &p[5];
  c->pairs[--c->frozenStart] = &p[6];
  const Sections full = sectionsOf(c);
  EXPECT_EQ(full.goodbye, 1);
  EXPECT_EQ(full.hello, 2);
  EXPECT_EQ(full.staying, 1);
  EXPECT_EQ(full.frozen, 3);
  EXPECT_EQ(full.helloAt, 1);
  EXPECT_EQ(full.stayingAt, 3);
  EXPECT_EQ(full.frozenAt, 4);
  EXPECT_EQ(c->pairs[full.helloAt], &p[2]);  // the newest hello pair is the lowest

  QelcModelPairContainerIterator it;
  QelcModelPairContainerIteratorInit(&it, c);
  EXPECT_EQ(it.container, c);
  // The index is one past the last staying pair, which sits in slot 3.
  EXPECT_EQ(it.index, 4);  // the end of the staying section

  QelcModelPairContainerReset(c);
  const Sections reset = sectionsOf(c);
  EXPECT_EQ(reset.goodbye + reset.hello + reset.staying + reset.frozen, 0);
  EXPECT_EQ(reset.helloAt, 3);
  EXPECT_EQ(reset.frozenAt, 7);
  QelcModelPairContainerDestroy(c);
}

TEST(QelcModelPairContainer, InitTakesACallersArray) {
  QelcModelPair* slots[10];
  QelcModelPairContainer c;
  // Record and array both live on the stack here, so the container is not passed to the destroy
  // function, which frees both.
  QelcModelPairContainerInit(&c, slots, 10);
  EXPECT_EQ(c.pairs, slots);
  EXPECT_EQ(c.middle, 5);
  EXPECT_EQ(c.helloStart, 5);
  EXPECT_EQ(c.stayingEnd, 5);
  EXPECT_EQ(c.frozenStart, 10);
  EXPECT_EQ(c.goodbyeCount, 0);
}

TEST(QelcModelPairContainer, CreateAnswersNullWhenTheRecordOrTheArrayCannotBeHad) {
  // The log outlives the loop and gathers the messages of both passes, while the memory counter is
  // made afresh in each.
  ZyTest::LogCapture log;
  for (int failAfter : {0, 1}) {
    SCOPED_TRACE(failAfter);
    ZyTest::CountingMemoryAPI memory;
    // 0 refuses the first allocation; 1 grants it and refuses the second, so what was already
    // obtained has to be given back.
    memory.failAfter = failAfter;
    EXPECT_EQ(QelcModelPairContainerCreate(16), nullptr);
    EXPECT_EQ(memory.live, 0);  // nothing half made is kept
  }
  EXPECT_EQ(log.count("QelcModelPairContainerCreate: cannot allocate a container of 16 pairs.\n"), 2u);
}

TEST(QelcModelPairContainer, DestroyFreesTheArrayAndTheRecord) {
  ZyTest::CountingMemoryAPI memory;
  QelcModelPairContainer* c = QelcModelPairContainerCreate(4);
  ASSERT_NE(c, nullptr);
  // One allocation is the record, the other its array of slots.
  EXPECT_EQ(memory.live, 2);
  QelcModelPairContainerDestroy(c);
  EXPECT_EQ(memory.live, 0);
}

TEST(QelcModelPairContainer, NegativeCapacitiesAreRefused) {
  ZyTest::LogCapture log;
  EXPECT_EQ(QelcModelPairContainerCreate(-1), nullptr);
  QelcModelPair* slots[2];
  QelcModelPairContainer c;
  // A valid setup first gives the refused call a known state to leave alone: the capacity must
  // still be 2 afterwards.
  QelcModelPairContainerInit(&c, slots, 2);
  QelcModelPairContainerInit(&c, slots, -3);
  EXPECT_EQ(c.capacity, 2);
  EXPECT_TRUE(log.contains("QelcModelPairContainerCreate: The capacity -1 is negative.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelcModelPairContainerInit: The capacity -3 is negative.\n", Zy::kLogDebug));
}
