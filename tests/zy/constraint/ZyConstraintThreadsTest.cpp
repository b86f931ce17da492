// Constraints made and deleted on several threads at once share the pool safely: every one gets
// a record of its own, the live count comes back to zero and the last one frees the pool.
#include <Zy/ZyHinge>
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "QeldBaseConstraint.h"

namespace {

TEST(ZyConstraintThreads, ThreadsMakeAndDeleteConstraintsAtOnce) {
  constexpr int kThreads = 4, kRounds = 50, kBatch = 40;
  std::vector<std::vector<int>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &ids] {
      for (int round = 0; round < kRounds; ++round) {
        std::vector<Zy::ZyHinge*> hinges;
        for (int k = 0; k < kBatch; ++k) {
          hinges.push_back(new Zy::ZyHinge);
          ids[t].push_back(hinges.back()->registerDestructionCallback([] {}));
        }
        for (Zy::ZyHinge* h : hinges) {
          EXPECT_NE(h->getQeldConstraint(), nullptr);
          delete h;
        }
      }
    });
  for (std::thread& t : threads) t.join();
  std::set<int> distinct;
  for (const std::vector<int>& list : ids) distinct.insert(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kRounds * kBatch));
  EXPECT_EQ(Zy::ZyConstraint::getLiveConstraintCount(), 0u);
  EXPECT_FALSE(Zy::ZyConstraint::hasConstraintPool());
}

}  // namespace
