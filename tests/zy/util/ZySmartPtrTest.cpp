/*
 * Tests an intrusive smart pointer: the count sits in a block belonging to the object, handles
 * raise and lower it, and the release that brings it to zero deletes the object and tells the
 * block's subscribers. The block is itself held by shared_ptr, so a test can keep it and inspect
 * it after the object is gone. A counter of live objects, reset before each test and checked after
 * it, shows leaks and double deletions.
 */
#include <Zy/ZySmartPtr>
#include <gtest/gtest.h>
#include <support/LogCapture.h>

#include <atomic>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Counts its live instances, Steel included. The copy constructor is written out because an
// implicit one would skip the increment while the destructor still decrements, leaving alive below
// zero.
struct Material : Zy::ZyRefCount {
  static inline int alive = 0;
  Material() { ++alive; }
  Material(const Material& other) : Zy::ZyRefCount(other) { ++alive; }
  Material& operator=(const Material&) = default;
  ~Material() override { --alive; }
};

struct Steel : Material {};

class ZySmartPtrTest : public ::testing::Test {
 protected:
  void SetUp() override { Material::alive = 0; }
  // Runs after the test body has returned, so its local handles have already released their
  // objects.
  void TearDown() override { EXPECT_EQ(Material::alive, 0) << "objects leaked"; }
};

TEST_F(ZySmartPtrTest, LastReleaseDeletesTheObject) {
  auto* m = new Material;
  // A new object starts at 0 and is not deleted for it; only a release that comes down to 0
  // deletes.
  EXPECT_EQ(m->getRefCount(), 0);
  {
    Zy::ZySmartPtr<Material> a(m);
    EXPECT_EQ(m->getRefCount(), 1);
    {
      Zy::ZySmartPtr<Material> b(a);
      Zy::ZySmartPtr<Material> c;
      c = b;
      EXPECT_EQ(m->getRefCount(), 3);
    }
    EXPECT_EQ(m->getRefCount(), 1);
    EXPECT_EQ(Material::alive, 1);
  }
  EXPECT_EQ(Material::alive, 0);
}

TEST_F(ZySmartPtrTest, HandleToADeadObjectIsNull) {
  auto* m = new Material;
  // Taken before the handle below deletes m, because m can no longer be asked for its block
  // afterwards.
  std::shared_ptr<Zy::ZyRefCount::RefCountData> block = m->getRefCountData();
  { Zy::ZySmartPtr<Material> a(m); }
  EXPECT_TRUE(block->dead.load());
  EXPECT_EQ(block->owner, nullptr);
  // The block outlives the object; a dead block ignores further counts.
  block->unref();
  EXPECT_EQ(block->count.load(), 0);
}

// The count is the block's first field; the block carries no hidden base in front of it.
TEST_F(ZySmartPtrTest, CountBlockBeginsWithTheCount) {
  Material m;
  const std::shared_ptr<Zy::ZyRefCount::RefCountData>& block = m.getRefCountData();
  EXPECT_EQ(static_cast<const void*>(&block->count), static_cast<const void*>(block.get()));
  EXPECT_EQ(block->owner, &m);
  EXPECT_FALSE(block->dead.load());
  EXPECT_TRUE(block->subscribers.empty());
}

TEST_F(ZySmartPtrTest, SelfAssignmentAndSameObjectChangeNothing) {
  Zy::ZySmartPtr<Material> a(new Material);
  Zy::ZySmartPtr<Material> b(a);
  Zy::ZySmartPtr<Material>& alias = a;
  a = alias;
  a = b;
  // Assigning the raw pointer is no second ownership: the count belongs to the object, so it stays
  // at 2 for a and b.
  a = a.get();
  EXPECT_EQ(a->getRefCount(), 2);
  EXPECT_EQ(Material::alive, 1);
}

TEST_F(ZySmartPtrTest, MovesLeaveTheCountAlone) {
  Zy::ZySmartPtr<Material> a(new Material);
  Zy::ZySmartPtr<Material> b(std::move(a));
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(b->getRefCount(), 1);
  Zy::ZySmartPtr<Material> c(new Material);
  c = std::move(b);  // exchanges: b now holds c's old object
  EXPECT_EQ(c->getRefCount(), 1);
  ASSERT_NE(b.get(), nullptr);
  EXPECT_EQ(b->getRefCount(), 1);
  EXPECT_EQ(Material::alive, 2);
}

TEST_F(ZySmartPtrTest, AssignmentTakesTheNewBeforeReleasingTheOld) {
  Zy::ZySmartPtr<Material> a(new Material);
  Zy::ZySmartPtr<Material> b(new Material);
  Material* second = b.get();
  // The first object drops from 1 to 0 and is deleted, while the second rises from 1 to 2. The two
  // null assignments below then bring it to 1 and to 0.
  a = b;
  EXPECT_EQ(Material::alive, 1);
  EXPECT_EQ(a.get(), second);
  EXPECT_EQ(second->getRefCount(), 2);
  a = nullptr;
  b = nullptr;
  EXPECT_EQ(Material::alive, 0);
}

TEST_F(ZySmartPtrTest, DerivedHandlesConvertToBase) {
  Zy::ZySmartPtr<Steel> steel(new Steel);
  Zy::ZySmartPtr<Material> material(steel);
  EXPECT_EQ(steel->getRefCount(), 2);
  // The base handle alone now keeps the Steel object alive, and its release deletes it through the
  // virtual destructor.
  steel = nullptr;
  EXPECT_EQ(Material::alive, 1);
}

TEST_F(ZySmartPtrTest, CopyOfObjectGetsItsOwnCount) {
  Zy::ZySmartPtr<Material> a(new Material);
  // The copied object begins with a count of 0 in a block of its own, so b brings it to 1 and a's
  // count is untouched.
  Zy::ZySmartPtr<Material> b(new Material(*a));
  EXPECT_EQ(a->getRefCount(), 1);
  EXPECT_EQ(b->getRefCount(), 1);
  *b = *a;  // assignment leaves both counts as they are
  EXPECT_EQ(a->getRefCount(), 1);
  EXPECT_NE(a->getRefCountData(), b->getRefCountData());
}

TEST_F(ZySmartPtrTest, DeletingAReferencedObjectWarns) {
  ZyTest::LogCapture log;
  auto* m = new Material;
  // Counts taken by hand, without a handle, so nothing releases them before the delete and the
  // warning reports 2.
  m->ref();
  m->ref();
  std::shared_ptr<Zy::ZyRefCount::RefCountData> block = m->getRefCountData();
  delete m;
  EXPECT_TRUE(log.contains("ZyRefCount: deleting still referenced object (refcount = 2)\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("ZyRefCount: memory corruption is possible.\n", Zy::kLogDebug));
  // The remaining counts can no longer delete the object a second time.
  block->unref();
  block->unref();
  EXPECT_EQ(Material::alive, 0);
}

struct Watcher : Zy::ZyRefCount::Subscriber {
  std::shared_ptr<Zy::ZyRefCount::RefCountData> block;
  Watcher* other = nullptr;
  int calls = 0;
  // Runs during the last release. Calling back into the block works only if no lock that
  // removeSubscriber needs is held across this call.
  void notify() override {
    ++calls;
    // Unsubscribing from inside a notification must not dead-lock.
    if (other) block->removeSubscriber(other);
  }
};

TEST_F(ZySmartPtrTest, SubscribersAreToldOnceAtZero) {
  auto* m = new Material;
  Watcher first, second;
  first.block = m->getRefCountData();
  first.other = &second;
  // Registration order matters: first is told before second and removes it, so the block has to
  // look at its current subscribers before each call instead of walking a copy taken at the start.
  m->getRefCountData()->addSubscriber(&first);
  m->getRefCountData()->addSubscriber(&second);
  { Zy::ZySmartPtr<Material> a(m); }
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 0) << "removed by the first before its turn";
  EXPECT_EQ(Material::alive, 0);
}

TEST_F(ZySmartPtrTest, HandlesInAnArray) {
  Zy::ZyArray<Zy::ZySmartPtr<Material>> slots;
  slots.resize(3);  // null handles
  for (const Zy::ZySmartPtr<Material>& s : slots) EXPECT_EQ(s, nullptr);
  Zy::ZySmartPtr<Material> m(new Material);
  slots.push_back(std::move(m));
  EXPECT_EQ(m, nullptr) << "a moved-from handle is null";
  EXPECT_EQ(slots[3]->getRefCount(), 1);
  // The argument refers to a slot that the insertion itself shifts or reallocates. The handle from
  // index 3 ends up at 4 with its copy at 0, hence a count of 2; erasing the front moves it back
  // to 3 and the count to 1.
  slots.insert(slots.begin(), slots[3]);  // grows while copying an own element
  EXPECT_EQ(slots[0], slots[4]);
  EXPECT_EQ(slots[0]->getRefCount(), 2);
  slots.erase(slots.begin());
  EXPECT_EQ(slots[3]->getRefCount(), 1);
  std::map<Zy::ZySmartPtr<Material>, int> byHandle;
  byHandle[slots[3]] = 1;
  EXPECT_EQ(byHandle.count(slots[3]), 1u);
  // The map's key is a handle too, so it has to go before the resize can release the last count.
  byHandle.clear();
  slots.resize(0);
  EXPECT_EQ(Material::alive, 0);
}

// Each thread takes and drops two handles 2000 times, so a non-atomic count would lose updates and
// not end at 1. Since root holds one count throughout, no thread can bring it to 0; the joins must
// come before root is cleared, because the threads read it by reference.
TEST_F(ZySmartPtrTest, HandlesTakenAndDroppedOnManyThreads) {
  Zy::ZySmartPtr<Material> root(new Material);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&root] {
      for (int i = 0; i < 2000; ++i) {
        Zy::ZySmartPtr<Material> local(root);
        Zy::ZySmartPtr<Material> copy(local);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(root->getRefCount(), 1);
  root = nullptr;
  EXPECT_EQ(Material::alive, 0);
}

}  // namespace
