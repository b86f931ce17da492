// Dynamics extensions on their own: the holder hooks, destruction leaving container, universe and
// factory in that order, snapshots bound by weak pointer, factories and their registry. Universes
// are stand-in addresses, never dereferenced; the universe's removal is the link the test defines.
#include <Zy/ZyDynamicsExtension>
#include <Zy/ZyDynamicsExtensionContainer>
#include <Zy/ZyDynamicsExtensionFactory>
#include <Zy/ZyDynamicsExtensionRegistry>
#include <Zy/ZyDynamicsExtensionState>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using Zy::ZyDynamicsExtension;
using Zy::ZyDynamicsExtensionContainer;
using Zy::ZyDynamicsExtensionFactory;
using Zy::ZyDynamicsExtensionRegistry;
using Zy::ZyDynamicsExtensionState;
using Zy::ZyUniverse;

// What happened, in order, across extensions, holders and the universe link.
std::vector<std::string> gLog;

ZyUniverse* fakeUniverse(int i) {
  static char slots[4];
  return reinterpret_cast<ZyUniverse*>(&slots[i]);
}

std::string name(const void* p) {
  for (int i = 0; i < 4; ++i)
    if (p == fakeUniverse(i)) return "U" + std::to_string(i);
  return p ? "X" : "null";
}

// A snapshot carrying one value.
struct CounterState : ZyDynamicsExtensionState {
  int value = 0;
};

class Recording : public ZyDynamicsExtension {
 public:
  ~Recording() override { ++destroyed; }

  int counter = 0;
  int restores = 0;
  static inline int destroyed = 0;

 protected:
  ZyDynamicsExtensionState* createStateImpl() const override {
    auto* s = new CounterState;
    s->value = counter;
    return s;
  }
  void restoreStateImpl(ZyDynamicsExtensionState* state) override {
    ++restores;
    counter = static_cast<CounterState*>(state)->value;
  }
  void onUniverseChanged(ZyUniverse* previous, ZyUniverse* current) override {
    gLog.push_back("universe " + name(previous) + "->" + name(current));
  }
  void onContainerChanged(ZyDynamicsExtensionContainer* previous, ZyDynamicsExtensionContainer* current) override {
    gLog.push_back(std::string("container ") + (previous ? "C" : "null") + "->" + (current ? "C" : "null"));
  }
};

// Holds extensions the way an assembly does; optionally takes them out of their universe too.
class Holder : public ZyDynamicsExtensionContainer {
 public:
  explicit Holder(bool leavesUniverse = false) : mLeavesUniverse(leavesUniverse) {}
  const std::vector<ZyDynamicsExtension*>& getExtensions() const override { return mList; }
  bool addExtension(ZyDynamicsExtension* e) override {
    if (!e || std::find(mList.begin(), mList.end(), e) != mList.end()) return false;
    mList.push_back(e);
    e->setContainer(this);
    return true;
  }
  ZyDynamicsExtension* removeExtension(ZyDynamicsExtension* e) override {
    auto at = std::find(mList.begin(), mList.end(), e);
    if (at == mList.end()) return nullptr;
    gLog.push_back("container remove, universe " + name(e->getUniverse()) + ", factory lists it " +
                   (listedByFactory(e) ? "yes" : "no"));
    mList.erase(at);
    e->setContainer(nullptr);
    if (mLeavesUniverse) e->setUniverse(nullptr);
    return e;
  }
  bool destroyExtension(ZyDynamicsExtension* e) override {
    if (!removeExtension(e)) return false;
    delete e;
    return true;
  }
  void destroyExtensions() override {
    while (!mList.empty()) destroyExtension(mList.back());
  }

  static bool listedByFactory(ZyDynamicsExtension* e) {
    if (!e->getFactory()) return false;
    const auto& list = e->getFactory()->getExtensions();
    return std::find(list.begin(), list.end(), e) != list.end();
  }

 private:
  std::vector<ZyDynamicsExtension*> mList;
  bool mLeavesUniverse;
};

// Makes Recording extensions, or nothing when told to fail.
class RecordingFactory : public ZyDynamicsExtensionFactory {
 public:
  explicit RecordingFactory(const std::string& n = "recording") : ZyDynamicsExtensionFactory(n) {}
  const char* getDescription() const override { return "records its hooks"; }
  bool fail = false;
  ZyDynamicsExtension* handOver = nullptr;  // returned instead of a new one when set

 protected:
  ZyDynamicsExtension* createImpl() override {
    if (fail) return nullptr;
    if (handOver) return handOver;
    return new Recording;
  }
};

bool registered(ZyDynamicsExtensionFactory* f) {
  const auto all = ZyDynamicsExtensionRegistry::instance()->getFactories();
  return std::find(all.begin(), all.end(), f) != all.end();
}

class ZyDynamicsExtensionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog.clear();
    Recording::destroyed = 0;
  }
};

}  // namespace

// The universe's removal, as the universe will do it: the extension forgets its universe.
namespace Zy {
void ZyDynamicsExtensionLeaveUniverse(ZyUniverse* universe, ZyDynamicsExtension* extension) {
  gLog.push_back("universe remove " + name(universe) + ", factory lists it " +
                 (Holder::listedByFactory(extension) ? "yes" : "no"));
  extension->setUniverse(nullptr);
}
}  // namespace Zy

namespace {

TEST_F(ZyDynamicsExtensionTest, StartsDetachedWithItsClassName) {
  Recording e;
  EXPECT_EQ(e.getFactory(), nullptr);
  EXPECT_EQ(e.getUniverse(), nullptr);
  EXPECT_EQ(e.getContainer(), nullptr);
  EXPECT_STREQ(static_cast<ZyDynamicsExtension&>(e).ZyDynamicsExtension::getClassName(), "ZyDynamicsExtension");
  EXPECT_EQ(e.getExactClassType(), Zy::ZyBase::getStaticClassType());
}

// Each row sets a universe and names the hook calls it must cause; setting the current one
// causes none.
TEST_F(ZyDynamicsExtensionTest, SetUniverseCallsTheHookOnlyOnAChange) {
  struct Row {
    ZyUniverse* set;
    std::vector<std::string> calls;
  };
  const Row rows[] = {
      {nullptr, {}},
      {fakeUniverse(0), {"universe null->U0"}},
      {fakeUniverse(0), {}},
      {fakeUniverse(1), {"universe U0->U1"}},
      {fakeUniverse(1), {}},
      {nullptr, {"universe U1->null"}},
  };
  Recording e;
  for (const Row& row : rows) {
    gLog.clear();
    e.setUniverse(row.set);
    EXPECT_EQ(gLog, row.calls) << "setting " << name(row.set);
    EXPECT_EQ(e.getUniverse(), row.set);
  }
}

TEST_F(ZyDynamicsExtensionTest, SetContainerCallsTheHookOnlyOnAChange) {
  Holder a, b;
  Recording e;
  e.setContainer(&a);
  e.setContainer(&a);
  EXPECT_EQ(gLog, (std::vector<std::string>{"container null->C"}));
  e.setContainer(&b);
  e.setContainer(nullptr);
  e.setContainer(nullptr);
  EXPECT_EQ(gLog, (std::vector<std::string>{"container null->C", "container C->C", "container C->null"}));
  EXPECT_EQ(e.getContainer(), nullptr);
}

// The container is told first, with the universe still set and the factory still listing the
// extension; then the universe; the factory's list is left last.
TEST_F(ZyDynamicsExtensionTest, DestructionLeavesContainerThenUniverseThenFactory) {
  RecordingFactory factory;
  Holder holder;
  ZyDynamicsExtension* e = factory.createExtension();
  ASSERT_NE(e, nullptr);
  holder.addExtension(e);
  e->setUniverse(fakeUniverse(2));
  gLog.clear();

  delete e;
  // The derived part is gone by then, so its change hooks are not called.
  EXPECT_EQ(gLog, (std::vector<std::string>{"container remove, universe U2, factory lists it yes",
                                            "universe remove U2, factory lists it yes"}));
  EXPECT_TRUE(holder.getExtensions().empty());
  EXPECT_TRUE(factory.getExtensions().empty());
}

// A container that also takes the extension out of its universe leaves nothing for the link.
TEST_F(ZyDynamicsExtensionTest, AUniverseClearedByTheContainerIsNotAskedAgain) {
  Holder holder(true);
  auto* e = new Recording;
  holder.addExtension(e);
  e->setUniverse(fakeUniverse(0));
  gLog.clear();
  delete e;
  EXPECT_EQ(gLog, (std::vector<std::string>{"container remove, universe U0, factory lists it no"}));
}

TEST_F(ZyDynamicsExtensionTest, AStateRestoresOnlyTheExtensionThatMadeIt) {
  Recording a, b;
  a.counter = 4;
  std::unique_ptr<ZyDynamicsExtensionState> fromA(a.createState());
  ASSERT_NE(fromA, nullptr);
  EXPECT_EQ(fromA->getExtension(), &a);
  a.counter = 9;
  b.counter = 1;

  EXPECT_FALSE(b.restoreState(fromA.get()));
  EXPECT_FALSE(b.restoreState(nullptr));
  EXPECT_EQ(b.restores, 0);
  EXPECT_EQ(b.counter, 1);

  EXPECT_TRUE(a.restoreState(fromA.get()));
  EXPECT_EQ(a.restores, 1);
  EXPECT_EQ(a.counter, 4);

  a.counter = 9;
  fromA->restore();
  EXPECT_EQ(a.restores, 2);
  EXPECT_EQ(a.counter, 4);

  // An unbound state belongs to nobody.
  ZyDynamicsExtensionState loose;
  EXPECT_FALSE(a.restoreState(&loose));
  loose.restore();
  EXPECT_EQ(a.restores, 2);
}

TEST_F(ZyDynamicsExtensionTest, TheDefaultStateIsBoundAndRestoresNothingElse) {
  struct Plain : ZyDynamicsExtension {};
  Plain e;
  std::unique_ptr<ZyDynamicsExtensionState> s(e.createState());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->getExtension(), &e);
  EXPECT_TRUE(e.restoreState(s.get()));
}

// A state and its copies watch their extension: once it is destroyed they are unbound and
// restore() does nothing.
TEST_F(ZyDynamicsExtensionTest, AStateOfADestroyedExtensionRestoresNothing) {
  auto* e = new Recording;
  std::unique_ptr<ZyDynamicsExtensionState> s(e->createState());
  ZyDynamicsExtensionState copy(*s);
  ZyDynamicsExtensionState assigned;
  assigned = *s;
  EXPECT_EQ(copy.getExtension(), e);
  EXPECT_EQ(assigned.getExtension(), e);
  EXPECT_EQ(e->getSubscriberCount(Zy::ZyBase::kEventDestruction), 3u);

  delete e;
  EXPECT_EQ(Recording::destroyed, 1);
  for (ZyDynamicsExtensionState* state : {s.get(), &copy, &assigned}) {
    EXPECT_EQ(state->getExtension(), nullptr);
    state->restore();  // would reach freed memory if still bound (ASan)
  }
}

// States dying first leave no watcher behind.
TEST_F(ZyDynamicsExtensionTest, AStateDyingFirstStopsWatching) {
  Recording e;
  {
    std::unique_ptr<ZyDynamicsExtensionState> s(e.createState());
    ZyDynamicsExtensionState copy(*s);
    EXPECT_EQ(e.getSubscriberCount(Zy::ZyBase::kEventDestruction), 2u);
  }
  EXPECT_EQ(e.getSubscriberCount(Zy::ZyBase::kEventDestruction), 0u);
}

TEST_F(ZyDynamicsExtensionTest, FactoryListsWhatItMadeInCreationOrder) {
  RecordingFactory factory;
  EXPECT_EQ(factory.getName(), "recording");
  std::vector<ZyDynamicsExtension*> made;
  for (int i = 0; i < 6; ++i) made.push_back(factory.createExtension());
  for (ZyDynamicsExtension* e : made) EXPECT_EQ(e->getFactory(), &factory);
  EXPECT_EQ(factory.getExtensions(), made);  // by creation number, whatever the addresses

  delete made[2];
  made.erase(made.begin() + 2);
  EXPECT_EQ(factory.getExtensions(), made);

  Recording stranger;
  factory.onExtensionDestroyed(&stranger);
  factory.onExtensionDestroyed(nullptr);
  EXPECT_EQ(factory.getExtensions(), made);

  factory.destroyAll();
  EXPECT_TRUE(factory.getExtensions().empty());
  EXPECT_EQ(Recording::destroyed, 6);
}

TEST_F(ZyDynamicsExtensionTest, ANullCreationLeavesTheListUnchanged) {
  RecordingFactory factory;
  ZyDynamicsExtension* kept = factory.createExtension();
  factory.fail = true;
  EXPECT_EQ(factory.createExtension(), nullptr);
  EXPECT_EQ(factory.getExtensions(), (std::vector<ZyDynamicsExtension*>{kept}));
}

TEST_F(ZyDynamicsExtensionTest, ReturningAListedExtensionAgainListsItOnce) {
  RecordingFactory first("first"), second("second");
  ZyDynamicsExtension* e = first.createExtension();
  first.handOver = e;
  EXPECT_EQ(first.createExtension(), e);
  EXPECT_EQ(first.getExtensions().size(), 1u);

  // Handed to another factory, it leaves the first one's list.
  second.handOver = e;
  EXPECT_EQ(second.createExtension(), e);
  EXPECT_EQ(e->getFactory(), &second);
  EXPECT_TRUE(first.getExtensions().empty());
  delete e;
  EXPECT_TRUE(second.getExtensions().empty());
}

// The factory's death deletes what it still lists and takes it out of the registry.
TEST_F(ZyDynamicsExtensionTest, FactoryDestructionDeletesItsExtensionsAndUnregisters) {
  auto* factory = new RecordingFactory;
  EXPECT_TRUE(registered(factory));
  Holder holder;
  holder.addExtension(factory->createExtension());
  factory->createExtension();
  delete factory;
  EXPECT_FALSE(registered(factory));
  EXPECT_EQ(Recording::destroyed, 2);
  EXPECT_TRUE(holder.getExtensions().empty());
}

TEST_F(ZyDynamicsExtensionTest, RegistryKeepsFactoriesInAddressOrderOnce) {
  ZyDynamicsExtensionRegistry* registry = ZyDynamicsExtensionRegistry::instance();
  EXPECT_EQ(registry, ZyDynamicsExtensionRegistry::instance());
  const size_t before = registry->getFactories().size();
  {
    RecordingFactory a("a"), b("b"), c("c");
    registry->registerFactory(&b);
    registry->registerFactory(nullptr);
    auto all = registry->getFactories();
    EXPECT_EQ(all.size(), before + 3);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), std::less<ZyDynamicsExtensionFactory*>()));
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());

    registry->unregisterFactory(&b);
    registry->unregisterFactory(&b);
    registry->unregisterFactory(nullptr);
    EXPECT_FALSE(registered(&b));
    EXPECT_EQ(registry->getFactories().size(), before + 2);
    EXPECT_EQ(registry->getFactory("a"), &a);
    EXPECT_EQ(registry->getFactory("b"), nullptr);
    EXPECT_EQ(registry->getFactory("A"), nullptr);
    EXPECT_EQ(registry->getFactory(""), nullptr);
  }
  EXPECT_EQ(registry->getFactories().size(), before);
}

// Made in either order, the lower address wins; once it goes, the other one answers.
TEST_F(ZyDynamicsExtensionTest, SameNamedFactoriesAnswerByLowerAddress) {
  // Both construction orders over two neighbouring slots.
  for (bool lowFirst : {true, false}) {
    alignas(RecordingFactory) unsigned char slots[2][sizeof(RecordingFactory)];
    const int order[2] = {lowFirst ? 0 : 1, lowFirst ? 1 : 0};
    RecordingFactory* made[2];
    for (int i : order) made[i] = new (slots[i]) RecordingFactory("twin");
    EXPECT_EQ(ZyDynamicsExtensionRegistry::instance()->getFactory("twin"), made[0]) << "low made first: " << lowFirst;
    for (int i : order) made[i]->~RecordingFactory();
  }
  auto* x = new RecordingFactory("twin");
  auto* y = new RecordingFactory("twin");
  ZyDynamicsExtensionFactory* low = std::min(x, y, std::less<RecordingFactory*>());
  ZyDynamicsExtensionFactory* high = low == x ? y : x;
  EXPECT_EQ(ZyDynamicsExtensionRegistry::instance()->getFactory("twin"), low);
  delete low;
  EXPECT_EQ(ZyDynamicsExtensionRegistry::instance()->getFactory("twin"), high);
  delete high;
  EXPECT_EQ(ZyDynamicsExtensionRegistry::instance()->getFactory("twin"), nullptr);
}

// Factories made and dropped on several threads at once leave the list whole.
TEST_F(ZyDynamicsExtensionTest, RegistryTakesFactoriesFromManyThreads) {
  const size_t before = ZyDynamicsExtensionRegistry::instance()->getFactories().size();
  RecordingFactory anchor("anchor");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) {
        RecordingFactory f("worker");
        EXPECT_NE(ZyDynamicsExtensionRegistry::instance()->getFactory("worker"), nullptr);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ZyDynamicsExtensionRegistry::instance()->getFactories().size(), before + 1);
  EXPECT_EQ(ZyDynamicsExtensionRegistry::instance()->getFactory("anchor"), &anchor);
}

}  // namespace
