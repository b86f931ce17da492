#pragma once
// Reading a space as the contact bridge does: pour the closed batch into a small container until
// the space has nothing left, and keep what each section received (as model pairs, read while
// the records are still valid). A ball world for the space tests: balls of the test geometry
// that the fixture owns, placed and moved by their centres.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "QelcCore.h"
#include "QelcModelPairContainer.h"
#include "QelcSpace.h"
#include "support/QelcTestGeometry.h"

namespace QelcTest {

// A pair as its record holds it, modelA first.
using ModelPair = std::pair<QelcModel*, QelcModel*>;

// The same pair whichever model comes first.
inline ModelPair unordered(QelcModel* a, QelcModel* b) { return a < b ? ModelPair{a, b} : ModelPair{b, a}; }

enum class Fetch { kPairs, kPairsIncludingFrozen, kTransitions };

struct Fetched {
  std::vector<ModelPair> goodbye, hello, staying, frozen;
  std::vector<QelcModelPair*> goodbyeRecords, helloRecords;
  std::vector<int> results;  // what each call answered
  // Per call: goodbye, staying, frozen and hello counts.
  std::vector<std::array<int, 4>> perCall;
  int calls() const { return static_cast<int>(results.size()); }
  bool empty() const { return goodbye.empty() && hello.empty() && staying.empty() && frozen.empty(); }
};

// One pass of iterator and container over the lists of the space as they stand (the caller
// closes and reopens the batch). Every call's sections are appended in section order.
inline Fetched fetchPairs(QelcSpace* space, int capacity = 4, Fetch how = Fetch::kPairsIncludingFrozen) {
  Fetched out;
  std::vector<QelcModelPair*> slots(static_cast<size_t>(capacity));
  QelcModelPairContainer c;
  QelcModelPairContainerInit(&c, slots.data(), capacity);
  QelcSpacePairIterator it;
  QelcSpacePairIteratorBegin(space, &it);
  auto take = [](std::vector<ModelPair>& to, QelcModelPair** pairs, int n, std::vector<QelcModelPair*>* records) {
    for (int i = 0; i < n; ++i) {
      to.emplace_back(pairs[i]->modelA, pairs[i]->modelB);
      if (records) records->push_back(pairs[i]);
    }
  };
  for (int guard = 0; guard < 100000; ++guard) {
    QelcModelPairContainerReset(&c);
    const int more = how == Fetch::kPairs                  ? QelcSpaceGetPairs(space, &it, &c)
                     : how == Fetch::kPairsIncludingFrozen ? QelcSpaceGetPairsIncludingFrozen(space, &it, &c)
                                                           : QelcSpaceGetTransitions(space, &it, &c);
    out.results.push_back(more);
    std::array<int, 4> n{};
    QelcModelPair** goodbye = QelcModelPairContainerGetGoodbyeArray(&c, &n[0]);
    QelcModelPair** staying = QelcModelPairContainerGetStayingArray(&c, &n[1]);
    QelcModelPair** frozen = QelcModelPairContainerGetFrozenArray(&c, &n[2]);
    QelcModelPair** hello = QelcModelPairContainerGetHelloArray(&c, &n[3]);
    take(out.goodbye, goodbye, n[0], &out.goodbyeRecords);
    take(out.staying, staying, n[1], nullptr);
    take(out.frozen, frozen, n[2], nullptr);
    take(out.hello, hello, n[3], &out.helloRecords);
    out.perCall.push_back(n);
    if (!more) break;
  }
  return out;
}

// The step's reading: close, fetch, reopen.
inline Fetched closeFetchOpen(QelcSpace* space, int capacity = 4, Fetch how = Fetch::kPairsIncludingFrozen) {
  QelcSpaceEndChanges(space);
  Fetched f = fetchPairs(space, capacity, how);
  QelcSpaceBeginChanges(space);
  return f;
}

// The pairs of a section as unordered pairs, sorted, for comparing with an expected set.
inline std::vector<ModelPair> sortedSet(const std::vector<ModelPair>& pairs) {
  std::vector<ModelPair> s;
  for (const ModelPair& p : pairs) s.push_back(unordered(p.first, p.second));
  std::sort(s.begin(), s.end());
  return s;
}

// A framework with the ball type registered, one space and the balls of a test.
class SpaceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(QelcInit(20, 64), nullptr);
    ASSERT_EQ(registerBallType(), kQelcGeometrySphere);
    space = QelcSpaceAxisSortCreate(QelcAllAxes, 8, 8, 0);
    ASSERT_NE(space, nullptr);
  }
  void TearDown() override {
    // Out of every space before they go, so that no test sees a model destroyed in a space.
    for (auto& b : balls) QelcSpaceRemoveModel(b->model);
    balls.clear();
    for (QelcSpace* s : spaces) QelcSpaceDestroy(s);
    if (space) QelcSpaceDestroy(space);
    QelcTerm();
  }
  // A ball of radius 1 (or r) at x on the x axis, in no space yet.
  QelcModel* ball(double x, double y = 0.0, double z = 0.0, double r = 1.0) {
    balls.push_back(std::make_unique<BallModel>(r, x, y, z));
    return balls.back()->model;
  }
  // A ball of radius 1 inserted into a space, the fixture's by default.
  QelcModel* inserted(double x, double y = 0.0, double z = 0.0, QelcSpace* into = nullptr) {
    QelcModel* m = ball(x, y, z);
    EXPECT_EQ(QelcSpaceInsertModel(into ? into : space, m), 1);
    return m;
  }
  // A space of the test's own, destroyed with the fixture.
  QelcSpace* otherSpace(int axisMask = 7, int pairsDisabled = 0) {
    QelcSpace* s = QelcSpaceAxisSortCreate(axisMask, 8, 8, pairsDisabled);
    if (s) spaces.push_back(s);
    return s;
  }
  static void moveTo(QelcModel* m, double x, double y = 0.0, double z = 0.0) {
    m->transform[12] = x;
    m->transform[13] = y;
    m->transform[14] = z;
  }
  // Refit and read, as one step of the universe, of a space (the fixture's by default).
  Fetched step(QelcSpace* of = nullptr, Fetch how = Fetch::kPairsIncludingFrozen, int capacity = 4) {
    QelcSpace* s = of ? of : space;
    EXPECT_EQ(QelcSpacePathUpdateAll(s, 1.0 / 60.0), 1);
    return closeFetchOpen(s, capacity, how);
  }

  QelcSpace* space = nullptr;
  std::vector<std::unique_ptr<BallModel>> balls;
  std::vector<QelcSpace*> spaces;
};

}  // namespace QelcTest
