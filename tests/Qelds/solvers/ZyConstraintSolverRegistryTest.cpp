// The solver registry as loading the library leaves it, names and ids of further factories, and
// the factories' lists of the solvers they made. The first test to register a factory of its
// own is the one that checks the fresh ids 3 and 4; ids are never handed out twice in a process.
#include <HybridDirectIterativeConstraintSolver.h>
#include <ZyConstraintSolverRegistry.h>
#include <gtest/gtest.h>
#include <itr_constraint_solver.h>
#include <std_constraint_solver.h>

#include <atomic>
#include <memory>
#include <thread>
#include <typeinfo>
#include <vector>

#include "support/LogCapture.h"

using Zy::ZyConstraintSolverFactory;
using Zy::ZyConstraintSolverRegistry;

namespace {

class NullSolver : public constraint_solver {
 public:
  int solve() override { return kLCPSolved; }
  void cleanup() override {}
};

using NullFactory = Zy::ZyConstraintSolverFactoryImpl<NullSolver>;

ZyConstraintSolverRegistry& registry() { return *ZyConstraintSolverRegistry::instance(); }

}  // namespace

TEST(ZyConstraintSolverRegistry, NewNamesGetTheNextIdAndIdsAreNeverReused) {
  auto first = std::make_unique<NullFactory>("first added solver");
  EXPECT_EQ(registry().getId("first added solver"), 3u);
  EXPECT_TRUE(registry().isIdValid(3));
  EXPECT_STREQ(registry().getSolverName(3), "first added solver");
  first.reset();  // unregisters
  EXPECT_FALSE(registry().isIdValid(3));
  EXPECT_EQ(registry().getSolverName(3), nullptr);

  NullFactory second("second added solver");
  EXPECT_EQ(registry().getId("second added solver"), 4u);
}

TEST(ZyConstraintSolverRegistry, AfterLoadingTheThreeSolversHaveIds0To2) {
  struct Case {
    const char* name;
    uint32_t id;
    const std::type_info& type;
  };
  const Case cases[] = {{"std_constraint_solver", 0, typeid(std_constraint_solver)},
                        {"itr_constraint_solver", 1, typeid(itr_constraint_solver)},
                        {"HybridDirectIterativeConstraintSolver", 2, typeid(HybridDirectIterativeConstraintSolver)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(registry().getId(c.name), c.id);
    EXPECT_TRUE(registry().isIdValid(c.id));
    EXPECT_STREQ(registry().getSolverName(c.id), c.name);
    ZyConstraintSolverFactory* f = registry().getFactory(c.name);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->getName(), c.name);
    EXPECT_TRUE(f->getRTTI() == c.type);
    std::unique_ptr<constraint_solver> s(f->create());
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(typeid(*s) == c.type);
  }
  EXPECT_EQ(registry().getFactories().size(), 3u);
  const std::vector<ZyConstraintSolverFactory*> factories = registry().getFactories();
  EXPECT_TRUE(std::is_sorted(factories.begin(), factories.end()));  // by address
}

TEST(ZyConstraintSolverRegistry, AnUnknownNameIsReportedLiterally) {
  ZyTest::LogCapture log;
  EXPECT_EQ(registry().getId("nope"), 0xFFFFFFFFu);
  EXPECT_TRUE(log.contains("The name [nope] is not the name of a valid constraint solver.\n", Zy::kLogDebug));
  EXPECT_EQ(registry().getId("%s%d"), 0xFFFFFFFFu);
  EXPECT_TRUE(log.contains("The name [%s%d] is not the name of a valid constraint solver.\n"));
  EXPECT_EQ(registry().getId(nullptr), 0xFFFFFFFFu);
  EXPECT_TRUE(log.contains("ZyConstraintSolverRegistry::getId: name is null.\n", Zy::kLogDebug));
  EXPECT_EQ(registry().getFactory("nope"), nullptr);
  EXPECT_FALSE(registry().isIdValid(0xFFFFFFFFu));
  EXPECT_EQ(registry().getSolverName(1000), nullptr);
}

// A second factory of a fixed name keeps the fixed id; both stay registered. Unregistering one
// drops the name's id, so the test registers the built-in factory again afterwards.
TEST(ZyConstraintSolverRegistry, ADuplicateNameIsLoggedAndKeepsItsFixedId) {
  ZyConstraintSolverFactory* original = registry().getFactory("std_constraint_solver");
  ASSERT_NE(original, nullptr);
  ZyTest::LogCapture log;
  {
    NullFactory duplicate("std_constraint_solver");
    EXPECT_TRUE(log.contains("ConstraintSolverRegistry: Registering more than one factory with the name "
                             "\"std_constraint_solver\" causes undefined behavior.\n",
                             Zy::kLogDebug));
    EXPECT_EQ(registry().getId("std_constraint_solver"), 0u);
    EXPECT_EQ(registry().getFactories().size(), 4u);
  }
  EXPECT_EQ(registry().getFactories().size(), 3u);
  log.clear();
  registry().registerFactory(original);
  EXPECT_EQ(log.size(), 0u);  // registering a listed factory again is no duplicate
  EXPECT_EQ(registry().getId("std_constraint_solver"), 0u);
  EXPECT_EQ(registry().getFactories().size(), 3u);
  registry().registerFactory(nullptr);
  registry().unregisterFactory(nullptr);
  EXPECT_EQ(registry().getFactories().size(), 3u);
}

TEST(ZyConstraintSolverFactory, DeletingASolverAnywhereUnlistsIt) {
  NullFactory factory("listing solver");
  EXPECT_TRUE(factory.getConstraintList().empty());
  factory.destroyAll();  // nothing to do
  constraint_solver* a = factory.create();
  constraint_solver* b = factory.create();
  const std::vector<constraint_solver*> listed = factory.getConstraintList();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
  EXPECT_EQ(ZyConstraintSolverFactory::findFactoryCreatorOf(a), &factory);
  delete a;
  EXPECT_EQ(factory.getConstraintList(), std::vector<constraint_solver*>{b});
  EXPECT_EQ(ZyConstraintSolverFactory::findFactoryCreatorOf(a), nullptr);
  EXPECT_FALSE(factory.onConstraintSolverDestroyed(a));

  // Made by no factory: deleted without effect on any list.
  delete new NullSolver();
  EXPECT_EQ(factory.getConstraintList().size(), 1u);
  factory.destroyAll();  // deletes b
  EXPECT_TRUE(factory.getConstraintList().empty());
}

TEST(ZyConstraintSolverFactory, DeletingAFactoryDeletesWhatItMade) {
  static std::atomic<int> alive{0};
  struct Counted : NullSolver {
    Counted() { ++alive; }
    ~Counted() override { --alive; }
  };
  {
    Zy::ZyConstraintSolverFactoryImpl<Counted> factory("counting solver");
    factory.create();
    factory.create();
    EXPECT_EQ(alive.load(), 2);
  }
  EXPECT_EQ(alive.load(), 0);
  EXPECT_EQ(registry().getFactory("counting solver"), nullptr);
}

// Worlds stepping on different threads make and delete solver frames at once: every created
// list stays exact.
TEST(ZyConstraintSolverFactory, ThreadsCreatingAndDeletingSolversKeepTheListsExact) {
  ZyConstraintSolverFactory* standard = registry().getFactory("std_constraint_solver");
  ASSERT_NE(standard, nullptr);
  const size_t before = standard->getConstraintList().size();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int k = 0; k < 500; ++k) {
        std::vector<std::unique_ptr<constraint_solver>> frame;
        for (ZyConstraintSolverFactory* f : registry().getFactories()) {
          EXPECT_LT(registry().getId(f->getName()), 3u);
          frame.emplace_back(f->create());
        }
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(standard->getConstraintList().size(), before);
}
