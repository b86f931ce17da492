// Constraint factories and their registry: creation with a hook that makes hinges (or nothing),
// the list of what a factory made as constraints are deleted by others or by the factory, and
// the registry's order by address.
#include <gtest/gtest.h>

#include <Zy/ZyConstraintFactory>
#include <Zy/ZyConstraintRegistry>
#include <Zy/ZyHinge>
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Zy::ZyConstraint;
using Zy::ZyConstraintFactory;
using Zy::ZyConstraintRegistry;

class HingeFactory : public ZyConstraintFactory {
 public:
  explicit HingeFactory(const std::string& name) : ZyConstraintFactory(name) {}
  const char* getRTTI() const override { return "HingeFactory"; }
  bool makesNothing = false;
  // Hinges of this factory deleted so far; shared, as the factory's own destructor deletes hinges
  // when this class's members are gone.
  std::shared_ptr<int> destroyed = std::make_shared<int>(0);

 protected:
  ZyConstraint* createImpl() override {
    if (makesNothing) return nullptr;
    auto* hinge = new Zy::ZyHinge();
    hinge->registerDestructionCallback([count = destroyed] { ++*count; });
    return hinge;
  }
};

bool registered(const ZyConstraintFactory* f) {
  const auto& all = ZyConstraintRegistry::instance()->getFactories();
  return std::find(all.begin(), all.end(), f) != all.end();
}

TEST(ZyConstraintFactory, AHookThatMakesNothingLeavesTheListAlone) {
  HingeFactory f("hinges");
  ZyConstraint* made = f.createConstraint();
  f.makesNothing = true;
  EXPECT_EQ(f.createConstraint(), nullptr);
  EXPECT_EQ(f.getConstraints(), std::vector<ZyConstraint*>{made});
}

// Listed by creation number; a constraint deleted by someone else leaves the list, and is then
// traced to no factory.
TEST(ZyConstraintFactory, AConstraintDeletedDirectlyLeavesTheList) {
  HingeFactory f("hinges");
  std::vector<ZyConstraint*> made;
  for (int k = 0; k < 3; ++k) made.push_back(f.createConstraint());
  EXPECT_EQ(f.getConstraints(), made);
  EXPECT_EQ(ZyConstraintFactory::findFactoryCreatorOf(made[1]), &f);
  delete made[1];
  EXPECT_EQ(f.getConstraints(), (std::vector<ZyConstraint*>{made[0], made[2]}));
  EXPECT_EQ(ZyConstraintFactory::findFactoryCreatorOf(made[1]), nullptr);
  Zy::ZyHinge stranger;
  EXPECT_EQ(ZyConstraintFactory::findFactoryCreatorOf(&stranger), nullptr);
  EXPECT_EQ(ZyConstraintFactory::findFactoryCreatorOf(nullptr), nullptr);
}

TEST(ZyConstraintFactory, DestroyAllDeletesEachConstraintOnce) {
  HingeFactory f("hinges");
  for (int k = 0; k < 4; ++k) f.createConstraint();
  f.destroyAll();
  EXPECT_EQ(*f.destroyed, 4);
  EXPECT_TRUE(f.getConstraints().empty());
  f.destroyAll();
  EXPECT_EQ(*f.destroyed, 4);
}

// The first constraint's destruction deletes the second and looks the factory up: destroyAll
// deletes the second only once (AddressSanitizer tells) and holds no lock that the lookup or the
// second's notification would wait for.
TEST(ZyConstraintFactory, DestroyAllDeletesOnceWhatADeletionDeletesInTurn) {
  HingeFactory f("hinges");
  ZyConstraint* first = f.createConstraint();
  ZyConstraint* second = f.createConstraint();
  ZyConstraint* third = f.createConstraint();
  const ZyConstraintFactory* found = nullptr;
  first->registerDestructionCallback([&] {
    delete second;
    found = ZyConstraintFactory::findFactoryCreatorOf(third);
  });
  f.destroyAll();
  EXPECT_EQ(*f.destroyed, 3);
  EXPECT_EQ(found, &f);
  EXPECT_TRUE(f.getConstraints().empty());
}

TEST(ZyConstraintFactory, AFactoryIsRegisteredForItsLifeAndTakesItsConstraintsWithIt) {
  int destroyed = 0;
  const ZyConstraintFactory* gone;
  {
    HingeFactory f("short-lived");
    gone = &f;
    EXPECT_TRUE(registered(&f));
    EXPECT_EQ(ZyConstraintRegistry::instance()->getFactory("short-lived"), &f);
    f.createConstraint()->registerDestructionCallback([&destroyed] { ++destroyed; });
    f.createConstraint()->registerDestructionCallback([&destroyed] { ++destroyed; });
  }
  EXPECT_EQ(destroyed, 2);
  EXPECT_FALSE(registered(gone));
  EXPECT_EQ(ZyConstraintRegistry::instance()->getFactory("short-lived"), nullptr);
}

TEST(ZyConstraintRegistry, SameNamedFactoriesGiveTheLowerAddress) {
  HingeFactory a("twin"), b("twin");
  EXPECT_EQ(ZyConstraintRegistry::instance()->getFactory("twin"), std::min(&a, &b, std::less<HingeFactory*>()));
  EXPECT_EQ(ZyConstraintRegistry::instance()->getFactory("twi"), nullptr);
  const auto& all = ZyConstraintRegistry::instance()->getFactories();
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), std::less<ZyConstraintFactory*>()));
}

TEST(ZyConstraintRegistry, UnregisteringTwiceOrNullIsFalse) {
  ZyConstraintRegistry* registry = ZyConstraintRegistry::instance();
  HingeFactory f("once");
  EXPECT_TRUE(registry->unregisterFactory(&f));
  EXPECT_FALSE(registry->unregisterFactory(&f));
  EXPECT_FALSE(registry->unregisterFactory(nullptr));
  registry->registerFactory(nullptr);
  registry->registerFactory(&f);
  registry->registerFactory(&f);
  EXPECT_EQ(std::count(registry->getFactories().begin(), registry->getFactories().end(), &f), 1);
}

// Factories made, used and deleted on four threads at once, while another thread looks them and
// their constraints up: the registry and each list stay whole (run under ThreadSanitizer too).
TEST(ZyConstraintRegistry, FactoriesOnSeveralThreadsAtOnce) {
  const size_t before = ZyConstraintRegistry::instance()->getFactories().size();
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    Zy::ZyHinge stranger;
    while (!done) {
      if (ZyConstraintFactory::findFactoryCreatorOf(&stranger)) ++wrong;
      if (ZyConstraintRegistry::instance()->getFactory("nobody")) ++wrong;
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&wrong, t] {
      for (int round = 0; round < 10; ++round) {
        HingeFactory f("worker " + std::to_string(t));
        std::vector<ZyConstraint*> made;
        for (int k = 0; k < 20; ++k) made.push_back(f.createConstraint());
        for (int k = 0; k < 20; k += 2) delete made[k];
        if (ZyConstraintFactory::findFactoryCreatorOf(made[1]) != &f) ++wrong;
        if (f.getConstraints().size() != 10u) ++wrong;
      }
    });
  for (std::thread& w : workers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(ZyConstraintRegistry::instance()->getFactories().size(), before);
}

}  // namespace
