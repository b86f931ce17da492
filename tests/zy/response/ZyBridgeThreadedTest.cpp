// The threaded narrow phase in a real universe: when a batch goes threaded, how the live pairs
// are split, that it makes exactly the calls of the serial path (a pile of boxes stepped both
// ways, with small buffers and batches, and with a subscriber that removes a geometry), new
// slots for a larger thread count, and the pairs left to the stepping thread.
#include <Zy/ZyBox>
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionContact>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyMaterial>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZySmartPtr>
#include <Zy/ZyTriListMemProvider>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "QelcContact.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcModelPairContainer.h"
#include "support/BridgeScene.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyBridge;
using Zy::ZyCollisionGeometry;
using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyUniverse;
using Event = ZyUniverse::eIntersectEventType;

const char* const kThreadedMessage = "ZyBridge::handleCollisions running in threaded mode.\n";
const char* const kStoreGrown =
    "ZyBridge::_handleFinalPairResponse: flushing results as contactMaxCount reached max value\n";
const char* const kSlotsGrown =
    "ZyBridge::_handleFinalPairResponse: flushing results as finalResultCount reached max value\n";

// Every call as words: the step, the pair's two geometries by creation index, the event, and the
// bits of every contact's position and normal.
struct CallLog : ZyUniverse::IntersectSubscriber {
  std::map<const ZyCollisionGeometry*, int> index;
  std::vector<std::vector<uint64_t>> calls;
  int step = 0;
  // Called on each call before it is logged.
  std::function<void(Zy::ZyIntersectResult*)> onCall;

  void notifyDisjoint(Event type, Zy::ZyIntersectResult* result) override { record(type, result); }
  void notifyIntersect(Event type, Zy::ZyIntersectResult* result, Zy::ZyDynamicsResponseInput*) override {
    record(type, result);
  }
  void record(Event type, Zy::ZyIntersectResult* result) {
    if (onCall) onCall(result);
    ZyCollisionGeometry *g1 = nullptr, *g2 = nullptr;
    result->getCollisionGeometryPair(&g1, &g2);
    std::vector<uint64_t> call = {uint64_t(step), uint64_t(index[g1]), uint64_t(index[g2]), uint64_t(type)};
    for (int c = 0; c < result->getContactCount(); ++c) {
      double p[3], n[3];
      result->getContact(c).getPosition(p, 0);
      result->getContact(c).getNormal(n);
      for (double v : {p[0], p[1], p[2], n[0], n[1], n[2]}) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        call.push_back(bits);
      }
    }
    calls.push_back(call);
  }
};

// A scene's run: the calls its subscribers heard and the bits of every box's final state.
struct PileRun {
  std::vector<std::vector<uint64_t>> first, second;  // two subscribers of (0, 0)
  std::vector<uint64_t> state;
  std::vector<unsigned> batches;  // the bridge's batch size after each step
  int units = 0;
};

struct PileOptions {
  int boxes = 200;
  int steps = 120;
  int threads = 8;
  bool multithreaded = true;
  int pairBatch = 20000;
  unsigned contactBuffer = 0;  // 0 keeps the universe's
  // On the first call of this step, the geometry of the batch's last live pair leaves.
  int removeAtStep = -1;
  // The batch sizes to give the bridge after each step: the serial path grows its batch only
  // when told, the threaded one by itself.
  const std::vector<unsigned>* batches = nullptr;
};

// The bench's pile: half-metre boxes of 1 kg from a 10 x 10 lattice of layers 0.6 m apart,
// shifted by up to 5 cm by the seed, poured into a bin of five static boxes.
PileRun pile(const PileOptions& o, unsigned seed = 31) {
  ZyFrame* frame = ZyFrame::instance();
  frame->setTimeStep(1.0 / 60.0);
  frame->setMaxThreadCount(o.threads);
  auto* universe = new ZyUniverse(4000, o.pairBatch, nullptr);
  frame->addUniverse(universe);
  ZyBridge* bridge = universe->getBridge();
  bridge->setMultithreaded(o.multithreaded);
  if (o.contactBuffer) universe->setContactBufferSize(o.contactBuffer, 2);
  Zy::ZySmartPtr<Zy::ZyMaterial> rough(new Zy::ZyMaterial);
  rough->setFrictionModel(Zy::ZyMaterialBase::kFrictionAxisLinear, Zy::ZyMaterialBase::kFrictionModelScaledBox);
  rough->setFrictionCoefficient(Zy::ZyMaterialBase::kFrictionAxisLinear, 0.5);
  CallLog first, second;
  std::vector<ZyPart*> boxes;
  auto add = [&](Zy::ZyGeometry* shape, double x, double y, double z, bool dynamic) {
    auto* part = dynamic ? new ZyPart(1.0) : new ZyPart();
    part->setPosition(x, y, z);
    universe->addPart(part);
    if (!dynamic) part->setControl(ZyPart::kControlStatic);
    auto* cg = new ZyCollisionGeometry(shape, rough.get());
    part->addCollisionGeometry(cg);
    const int index = int(first.index.size());
    first.index[cg] = second.index[cg] = index;
    return part;
  };
  const double wall = 0.5, inner = 4.0, height = 4.0, size = 0.5, outer = 2.0 * (inner + wall);
  add(new Zy::ZyBox(outer, outer, wall), 0.0, 0.0, -0.5 * wall, false);
  for (int side : {-1, 1}) {
    add(new Zy::ZyBox(outer, wall, height), 0.0, side * (inner + 0.5 * wall), 0.5 * height, false);
    add(new Zy::ZyBox(wall, 2.0 * inner, height), side * (inner + 0.5 * wall), 0.0, 0.5 * height, false);
  }
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> shift(-0.05, 0.05);
  for (int i = 0; i < o.boxes; ++i) {
    const int column = i % 10, row = (i / 10) % 10, layer = i / 100;
    const double x = 0.6 * (column - 4.5) + shift(random), y = 0.6 * (row - 4.5) + shift(random);
    const double z = 0.4 + 0.6 * layer + shift(random);
    boxes.push_back(add(new Zy::ZyBox(size, size, size), x, y, z, true));
  }
  for (Event type : {ZyUniverse::kStillIntersecting, ZyUniverse::kFirstIntersection, ZyUniverse::kDisjoint}) {
    universe->addIntersectSubscriber(0, 0, type, &first, 0);
    universe->addIntersectSubscriber(0, 0, type, &second, 1);
  }
  bool removed = false;
  first.onCall = [&](Zy::ZyIntersectResult*) {
    if (first.step != o.removeAtStep || removed) return;
    removed = true;
    const QelcModelPairContainer* batch = bridge->_getPairContainer();
    QelcModelPair* last = batch->pairs[batch->stayingEnd - 1];
    ZyCollisionGeometry* leaving = QelcModelGetCollisionGeometry(last->modelA);
    leaving->getPart()->removeCollisionGeometry(leaving);
    delete leaving;
  };
  PileRun run;
  for (int s = 0; s < o.steps; ++s) {
    first.step = second.step = s;
    frame->step();
    run.batches.push_back(bridge->getCollisionPairsMaxCount());
    if (o.batches) bridge->setCollisionPairsMaxCount((*o.batches)[size_t(s)]);
  }
  run.first = first.calls;
  run.second = second.calls;
  run.units = int(bridge->_getWorkUnitCount());
  for (ZyPart* box : boxes) {
    const double* m = box->getTransformPtr();
    std::vector<double> values(m, m + 16);
    for (int k = 0; k < 3; ++k) values.push_back(box->getLinearVelocity()[k]);
    for (int k = 0; k < 3; ++k) values.push_back(box->getAngularVelocity()[k]);
    for (double v : values) {
      uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      run.state.push_back(bits);
    }
  }
  ZyFrame::release();
  return run;
}

void expectSameRun(const PileRun& serial, const PileRun& threaded) {
  ASSERT_EQ(serial.first.size(), threaded.first.size());
  for (size_t i = 0; i < serial.first.size(); ++i) ASSERT_EQ(serial.first[i], threaded.first[i]) << "call " << i;
  EXPECT_EQ(serial.second, threaded.second);
  EXPECT_EQ(serial.state, threaded.state);
}

// The pile stepped with the threaded narrow phase and without: the same calls in the same order
// with the same contacts, and the same final state to the bit. Smaller buffers and batches make
// the units grow their stores and result slots; a geometry removed by a subscriber ends its
// later pair on both paths alike.
struct SameAsSerialCase {
  const char* name;
  PileOptions options;
  const char* trace;  // a line the threaded run must log, or null
};

class ThreadedNarrowPhaseSameAsSerial : public ::testing::TestWithParam<SameAsSerialCase> {};

TEST_P(ThreadedNarrowPhaseSameAsSerial, MakesTheSameCallsAndEndsInTheSameState) {
  PileOptions options = GetParam().options;
  ZyTest::LogCapture log(Zy::kLogTrace);
  const PileRun threaded = pile(options);
  if (GetParam().trace) {
    EXPECT_GT(log.count(GetParam().trace), 0u);
  }
  options.multithreaded = false;
  options.batches = &threaded.batches;
  const PileRun serial = pile(options);
  EXPECT_EQ(serial.units, 0);
  EXPECT_EQ(threaded.units, options.threads);
  ASSERT_GT(serial.first.size(), size_t(options.boxes));
  expectSameRun(serial, threaded);
}

PileOptions pileOf(int boxes, int steps, int threads) {
  PileOptions o;
  o.boxes = boxes;
  o.steps = steps;
  o.threads = threads;
  return o;
}

PileOptions smallBuffers() {
  PileOptions o = pileOf(60, 40, 3);
  o.contactBuffer = 6;  // a unit's store and its pool both grow
  o.pairBatch = 24;     // several batches; units keep their first result capacity
  return o;
}

PileOptions manyThreads() {
  PileOptions o = pileOf(100, 30, 40);  // (2 x 24) / 40 result slots: at least 2, then grown
  o.pairBatch = 24;
  return o;
}

PileOptions removal() {
  PileOptions o = pileOf(60, 40, 4);
  o.removeAtStep = 30;
  return o;
}

INSTANTIATE_TEST_SUITE_P(Piles, ThreadedNarrowPhaseSameAsSerial,
                         ::testing::Values(SameAsSerialCase{"EightThreads", pileOf(200, 120, 8), nullptr},
                                           SameAsSerialCase{"OneThread", pileOf(200, 120, 1), nullptr},
                                           SameAsSerialCase{"SmallBuffersAndBatches", smallBuffers(), kStoreGrown},
                                           SameAsSerialCase{"MoreThreadsThanResultSlots", manyThreads(), kSlotsGrown},
                                           SameAsSerialCase{"ASubscriberRemovesALaterPair", removal(), nullptr}),
                         [](const ::testing::TestParamInfo<SameAsSerialCase>& info) { return info.param.name; });

// Boxes a metre apart on a plane: one live pair each.
class ThreadedSplit : public ZyTest::BridgeScene {
 protected:
  void SetUp() override {
    ZyFrame::instance()->setMaxThreadCount(threads);
    BridgeScene::SetUp();
    add(new Zy::ZyPlane(), ZyTest::at(0.0, 0.0, 0.0), 0.0);
  }
  void boxes(int n) {
    for (int i = 0; i < n; ++i) add(new Zy::ZyBox(0.5, 0.5, 0.5), ZyTest::at(1.0 * i, 0.0, 0.24), 1.0);
  }
  std::vector<int> unitSizes() const {
    std::vector<int> sizes;
    for (int k = 0; k < int(bridge->_getWorkUnitCount()); ++k) {
      int first = 0, last = 0;
      bridge->_getWorkUnitRange(k, &first, &last);
      if (last > first) sizes.push_back(last - first);
    }
    return sizes;
  }
  int threads = 3;
};

TEST_F(ThreadedSplit, EightLivePairsStaySerialNineGoThreadedAndSayItOnce) {
  ZyTest::LogCapture log(Zy::kLogDebug);
  boxes(8);
  step(2);
  EXPECT_EQ(bridge->_getWorkUnitCount(), 0u);
  EXPECT_EQ(bridge->_getThreadedData(), nullptr);
  EXPECT_EQ(log.count(kThreadedMessage), 0u);
  boxes(1);
  step(3);
  EXPECT_EQ(bridge->_getWorkUnitCount(), 3u);
  ASSERT_NE(bridge->_getThreadedData(), nullptr);
  EXPECT_EQ(log.count(kThreadedMessage), 1u);
}

TEST_F(ThreadedSplit, MultithreadingOffKeepsEveryBatchSerial) {
  bridge->setMultithreaded(false);
  boxes(20);
  step(2);
  EXPECT_EQ(bridge->_getWorkUnitCount(), 0u);
}

TEST_F(ThreadedSplit, TheLastUnitTakesWhatTheDivisionLeaves) {
  boxes(10);
  step();
  EXPECT_EQ(unitSizes(), (std::vector<int>{3, 3, 4}));
}

// Parts of two boxes each on the plane, flagged: five groups of two pairs, none split, so the
// earlier unit takes the pair across each border.
TEST_F(ThreadedSplit, WithSimplificationAGroupAtABorderGoesWholeToTheEarlierUnit) {
  for (int i = 0; i < 5; ++i) {
    auto* part = new ZyPart(1.0);
    part->setTransform(ZyTest::at(3.0 * i, 0.0, 0.24));
    ASSERT_TRUE(universe->addPart(part));
    for (double dx : {-0.3, 0.3})
      ASSERT_TRUE(part->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyBox(0.5, 0.5, 0.5), nullptr,
                                                                     ZyTest::at(dx, 0.0, 0.0))));
    part->setEnableContactSimplification(true);
  }
  step();
  EXPECT_EQ(unitSizes(), (std::vector<int>{4, 4, 2}));
  const QelcModelPairContainer* batch = bridge->_getPairContainer();
  for (int k = 0; k < 3; ++k) {
    int first = 0, last = 0;
    bridge->_getWorkUnitRange(k, &first, &last);
    if (last < batch->stayingEnd) {
      EXPECT_FALSE(ZyBridge::SameRootBodyGroup(batch->pairs[last - 1], batch->pairs[last])) << "border " << k;
    }
  }
}

class ThreadedSlots : public ThreadedSplit {
 protected:
  ThreadedSlots() { threads = 2; }
};

TEST_F(ThreadedSlots, ALargerThreadCountGetsUnitsPoolsAndTriangleListsForTheNewSlots) {
  boxes(12);
  step();
  EXPECT_EQ(bridge->_getWorkUnitCount(), 2u);
  ZyFrame::instance()->setMaxThreadCount(8);
  step();
  EXPECT_EQ(bridge->_getWorkUnitCount(), 8u);
  EXPECT_GE(Zy::ZyTriListMemProvider::instance()->getTriListCount(bridge), 8);
  for (int k = 1; k < 8; ++k) {
    EXPECT_NE(bridge->_getContactPool(k), nullptr) << k;
    EXPECT_NE(bridge->_getUserTriangleList(k), nullptr) << k;
  }
}

// Pairs whose collision code says it runs parallel work of its own.
std::vector<const QelcModelPair*> gParallelPairs;
bool runsParallelWork(QelcModelPair* pair) {
  for (const QelcModelPair* p : gParallelPairs)
    if (p == pair) return true;
  return false;
}

TEST_F(ThreadedSlots, PairsRunningParallelWorkAreHandledAfterTheUnitsInIndexOrder) {
  boxes(12);
  step();
  QelcModelPairContainer* batch = bridge->_getPairContainer();
  gParallelPairs = {batch->pairs[batch->helloStart + 7], batch->pairs[batch->helloStart + 2]};
  for (const QelcModelPair* p : gParallelPairs) const_cast<QelcModelPair*>(p)->usesMultithreading = runsParallelWork;
  struct Heard : ZyUniverse::IntersectSubscriber {
    std::vector<const QelcModelPair*> pairs;
    void notifyDisjoint(Event, Zy::ZyIntersectResult*) override {}
    void notifyIntersect(Event, Zy::ZyIntersectResult* r, Zy::ZyDynamicsResponseInput*) override {
      pairs.push_back(r->getQelcIntersectResult()->pair);
    }
  } heard;
  universe->addIntersectSubscriber(0, 0, ZyUniverse::kStillIntersecting, &heard, 0);
  step();
  std::vector<int> marked;
  for (int k = batch->helloStart; k < batch->stayingEnd; ++k)
    if (runsParallelWork(batch->pairs[k])) marked.push_back(k);
  ASSERT_EQ(marked.size(), 2u);
  EXPECT_EQ(std::vector<int>(bridge->_getDeferredPairs().begin(), bridge->_getDeferredPairs().end()), marked);
  ASSERT_EQ(heard.pairs.size(), 12u);
  EXPECT_EQ(heard.pairs[10], batch->pairs[marked[0]]);
  EXPECT_EQ(heard.pairs[11], batch->pairs[marked[1]]);
  for (const QelcModelPair* p : gParallelPairs) const_cast<QelcModelPair*>(p)->usesMultithreading = nullptr;
  gParallelPairs.clear();
}

}  // namespace
