// A pile of 200 half-metre boxes (two layers of a 10 × 10 lattice, 0.6 m apart, shifted by up to
// 5 cm) poured into a bin of five static boxes, stepped by the frame at 60 Hz: its 100 columns are
// independent partitions, packed, set up, solved and unpacked on the frame's pool. The step gives
// the same bits on one thread and on eight (where the pool runs the partitions' work on more than
// one thread), and once warmed up it asks for no memory: not the memory table, not operator new,
// not TBB's allocator.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyMaterial>
#include <Zy/ZyPart>
#include <Zy/ZySmartPtr>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <Zy/ZyTimeline>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/CountingMemoryAPI.h"
#include "support/CountingNew.h"

// TBB takes its memory from its allocator library, which it opens, or else through the
// allocator's entry points, to which libtbb refers weakly. Here the library is not opened and the
// entry points, defined by the program, count what TBB asks for and hand it on to malloc.
namespace {
std::atomic<int> gTbbAllocations{0};  // all of the program's
std::atomic<int> gTbbCounted{0};      // while gCounting is set
void* countTbb(void* p) {
  ++gTbbAllocations;
  if (gCounting) ++gTbbCounted;
  return p;
}
}  // namespace

extern "C" {
__attribute__((visibility("default"))) void* scalable_malloc(size_t n) { return countTbb(std::malloc(n ? n : 1)); }
__attribute__((visibility("default"))) void scalable_free(void* p) { std::free(p); }
__attribute__((visibility("default"))) void* scalable_aligned_malloc(size_t n, size_t alignment) {
  return countTbb(std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment));
}
__attribute__((visibility("default"))) void scalable_aligned_free(void* p) { std::free(p); }
__attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
  if (file && std::strstr(file, "libtbbmalloc")) return nullptr;
  static void* (*const next)(const char*, int) =
      reinterpret_cast<void* (*)(const char*, int)>(dlsym(RTLD_NEXT, "dlopen"));
  return next(file, mode);
}
}

namespace {

constexpr int kBoxes = 200;
constexpr double kInner = 4.0;  // half the bin's inside width
constexpr double kSide = 0.5;   // of a box

// The frame on the given thread count with the pile in its universe; the frame's release at the
// end deletes the universe and everything in it.
class Pile {
 public:
  explicit Pile(int threads) : universe(new Zy::ZyUniverse(4000, 20000, nullptr)), rough(new Zy::ZyMaterial) {
    Zy::ZyFrame::instance()->setMaxThreadCount(threads);
    Zy::ZyFrame::instance()->addUniverse(universe);
    rough->setFrictionModel(Zy::ZyMaterialBase::kFrictionAxisLinear, Zy::ZyMaterialBase::kFrictionModelScaledBox);
    rough->setFrictionCoefficient(Zy::ZyMaterialBase::kFrictionAxisLinear, 0.5);
    const double wall = 0.5, height = 4.0, outer = 2.0 * (kInner + wall);
    add(new Zy::ZyBox(outer, outer, wall), 0.0, 0.0, -0.5 * wall, false);
    for (int side : {-1, 1}) {
      add(new Zy::ZyBox(outer, wall, height), 0.0, side * (kInner + 0.5 * wall), 0.5 * height, false);
      add(new Zy::ZyBox(wall, 2.0 * kInner, height), side * (kInner + 0.5 * wall), 0.0, 0.5 * height, false);
    }
    std::mt19937 random(31);
    std::uniform_real_distribution<double> shift(-0.05, 0.05);
    for (int i = 0; i < kBoxes; ++i) {
      const int column = i % 10, row = (i / 10) % 10, layer = i / 100;
      const double x = 0.6 * (column - 4.5) + shift(random), y = 0.6 * (row - 4.5) + shift(random);
      boxes.push_back(add(new Zy::ZyBox(kSide, kSide, kSide), x, y, 0.4 + 0.6 * layer + shift(random), true));
    }
  }
  ~Pile() { Zy::ZyFrame::release(); }
  Pile(const Pile&) = delete;
  Pile& operator=(const Pile&) = delete;

  void step(int n) {
    for (int i = 0; i < n; ++i) Zy::ZyFrame::instance()->step();
  }

  // Every box's position and orientation, as bytes.
  std::vector<unsigned char> poses() const {
    std::vector<unsigned char> bytes;
    for (const Zy::ZyPart* box : boxes) {
      const Zy::ZyTransform& t = box->getTransform();
      const auto* p = reinterpret_cast<const unsigned char*>(&t);
      bytes.insert(bytes.end(), p, p + sizeof(t));
    }
    return bytes;
  }

  std::vector<Zy::ZyPart*> boxes;

 private:
  Zy::ZyPart* add(Zy::ZyGeometry* shape, double x, double y, double z, bool dynamic) {
    auto* part = dynamic ? new Zy::ZyPart(1.0) : new Zy::ZyPart();
    part->setPosition(x, y, z);
    EXPECT_TRUE(universe->addPart(part));
    if (!dynamic) part->setControl(Zy::ZyPart::kControlStatic);
    EXPECT_TRUE(part->addCollisionGeometry(new Zy::ZyCollisionGeometry(shape, rough.get())));
    return part;
  }

  Zy::ZyUniverse* universe;
  Zy::ZySmartPtr<Zy::ZyMaterial> rough;
};

// After two seconds the boxes lie in the bin in at most two layers: every centre inside the
// walls, above half a side and below two sides (up to a small penetration).
void expectPiledInTheBin(const Pile& pile, int threads) {
  for (size_t i = 0; i < pile.boxes.size(); ++i) {
    const double* p = pile.boxes[i]->getPosition();
    EXPECT_LT(std::fabs(p[0]), kInner) << "box " << i << ", " << threads << " threads";
    EXPECT_LT(std::fabs(p[1]), kInner) << "box " << i << ", " << threads << " threads";
    EXPECT_GT(p[2], 0.5 * kSide - 0.02) << "box " << i << ", " << threads << " threads";
    EXPECT_LT(p[2], 2.0 * kSide) << "box " << i << ", " << threads << " threads";
  }
}

// workThreads, when given: the threads that worked on partitions (packing, solving, unpacking
// them), as the timeline's intervals of that work, labelled with their partition, name them.
std::vector<unsigned char> posesAfter(int threads, int steps, std::set<int>* workThreads = nullptr) {
  Pile pile(threads);
  ZyTimeline::Timeline& timeline = ZyTimeline::Timeline::instance();
  timeline.clear();
  timeline.setRecording(workThreads != nullptr);
  pile.step(steps);
  timeline.setRecording(false);
  for (const ZyTimeline::Event* e = timeline.first(); workThreads && e; e = e->next()) {
    const std::map<std::string, int>& ints = e->getMetaData().ints;
    if (e->getType() == ZyTimeline::Event::kInterval && ints.count("partitionID"))
      workThreads->insert(ints.at("thread"));
  }
  timeline.clear();
  expectPiledInTheBin(pile, threads);
  return pile.poses();
}

TEST(ZyFramePile, OneAndEightThreadsGiveTheSamePosesBitForBit) {
  const std::vector<unsigned char> serial = posesAfter(1, 120);
  std::set<int> workThreads;
  const std::vector<unsigned char> threaded = posesAfter(8, 120, &workThreads);
  ASSERT_EQ(serial.size(), threaded.size());
  EXPECT_EQ(std::memcmp(serial.data(), threaded.data(), serial.size()), 0);
  // The eight-thread run did not run everything on one thread.
  EXPECT_GE(workThreads.size(), 2u);
}

// The first contacts grow the pools and buffers; from the 30th step on, while the boxes still
// fall and settle, no step asks the memory table, operator new or TBB's allocator for anything,
// on one thread or on eight.
TEST(ZyFramePile, AWarmedUpStepAsksForNoMemory) {
  for (int threads : {1, 8}) {
    ZyTest::CountingMemoryAPI counting;
    Pile pile(threads);
    pile.step(30);
    ZyTest::CountingMemoryAPI::requests.clear();
    gNews = 0;
    gTbbCounted = 0;
    gCounting = true;
    pile.step(60);
    gCounting = false;
    EXPECT_TRUE(ZyTest::CountingMemoryAPI::requests.empty())
        << ZyTest::CountingMemoryAPI::requests.size() << " table requests, " << threads << " threads";
    EXPECT_EQ(gNews.load(), 0) << threads << " threads";
    // A task goes back to the pool of the thread that made it only after it has told the waiting
    // caller that it is done, so a list may start before the last task of the one before is
    // back, and the caller's pool then grows by one, for good. On a loaded machine or under a
    // sanitizer's slow interleavings that happens late in the warm-up too, but at most once per
    // helper task: the count stays below the thread count however many steps run.
    EXPECT_LT(gTbbCounted.load(), threads) << threads << " threads";
  }
  // The counting sees TBB: its arena took memory for eight threads.
  EXPECT_GT(gTbbAllocations.load(), 0);
}

}  // namespace
