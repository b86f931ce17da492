// The space against a brute-force oracle over 200 seeded steps. Each step, while the space is
// open: removals and parking, then insertions (up to 300 models), unparking, freezing and
// unfreezing and pair switches, each at most once per model or pair; then every model takes a
// random step, the space is refit, closed, read through a container of four and opened again.
// The oracle keeps each model's box as of its last refit and the disabled pairs, and says which
// pairs must be live; what the space reports must be exactly the difference to the last step.
// The same run with refits on eight threads must report the same pairs in the same order, and a
// run where models also jump across the region (their markers pass many others in one refit).
#include "QelcSpace.h"

#include <Zy/ZyFrame>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "support/LogCapture.h"
#include "support/QelcSpaceTestSupport.h"

namespace {

using QelcTest::BallModel;
using QelcTest::Fetch;
using QelcTest::Fetched;
using QelcTest::ModelPair;

constexpr int kSteps = 200;
constexpr int kMaxModels = 300;
constexpr double kRegion = 20.0;  // centres in [0, 20]^3, radii in [0.5, 1.5]: a few neighbours each
constexpr uint32_t kSeed = 20240611;

// A pair of model tags, smaller first.
using Key = uint64_t;
Key key(int a, int b) {
  const auto lo = static_cast<uint64_t>(std::min(a, b)), hi = static_cast<uint64_t>(std::max(a, b));
  return lo << 32 | hi;
}

// Box calls on threads other than the test's, counted while a refit runs.
std::thread::id gTestThread;
std::atomic<int> gOffThreadBoxes{0};
// A caller that works slowly leaves units to the workers even on a loaded machine.
std::atomic<bool> gSlowCaller{false};
void countingPathAABB(void* model, double* min, double* max, double dt) {
  if (std::this_thread::get_id() != gTestThread)
    ++gOffThreadBoxes;
  else if (gSlowCaller.load())
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  QelcModelGetPathAABB(static_cast<QelcModel*>(model), min, max, dt);
}

// A ball of radius in [0.5, 1.5] somewhere in the region.
std::unique_ptr<BallModel> randomBall(std::mt19937& random) {
  std::uniform_real_distribution<double> radius(0.5, 1.5), place(0.0, kRegion);
  const double r = radius(random);
  const double x = place(random), y = place(random), z = place(random);
  return std::make_unique<BallModel>(r, x, y, z);
}

struct Options {
  int axisMask = 7;
  Fetch how = Fetch::kPairsIncludingFrozen;
  bool threads = false;       // the space's multithreading switch, under a frame of eight threads
  bool countThreads = false;  // install the counting box function
  bool jumps = false;         // one step in eight, a model jumps to anywhere in the region
};

// What a run leaves for comparison: every step's reports in order, as (section, tag, tag), and
// per step the model count and the box calls made off the test's thread during the refit.
struct Trace {
  std::vector<std::vector<int>> reports;
  std::vector<int> modelCounts, offThread;
  std::vector<int> resizeAt;  // the model count at which each table resize was logged
};

class Oracle {
 public:
  explicit Oracle(const Options& o) : mOptions(o), mRandom(kSeed) {}

  // Runs every step; stops at the first step that disagrees with the oracle.
  void run(Trace& trace) {
    ZyTest::LogCapture log;
    mSpace = QelcSpaceAxisSortCreate(mOptions.axisMask, 64, 16, 0);
    ASSERT_NE(mSpace, nullptr);
    if (mOptions.countThreads) QelcSpaceSetAABBFn(mSpace, &countingPathAABB);
    reinterpret_cast<CxSpace*>(mSpace)->multithreading = mOptions.threads;
    for (mStep = 0; mStep < kSteps && !testing::Test::HasFatalFailure(); ++mStep) {
      changes(log, trace);
      if (testing::Test::HasFatalFailure()) break;
      walk();
      refit(trace);
      if (testing::Test::HasFatalFailure()) break;
      check(trace);
    }
    // Every message was a resize: nothing was refused on the way.
    for (const ZyTest::LogEntry& e : log.entries()) EXPECT_EQ(e.text.rfind("Resizing geometry ", 0), 0u) << e.text;
    for (const char* n : {"128", "256", "512"})
      EXPECT_EQ(log.count(std::string("Resizing geometry table size to ") + n + " geometries\n"), 1u) << n;
    EXPECT_EQ(log.count("Resizing geometry pair table size to 32 pairs.\n"), 1u);
    EXPECT_TRUE(log.contains("Resizing geometry pair table size to 32 pairs.\n", Zy::kLogDebug));
    for (Entry& e : mModels) {
      if (e.inSpace) {
        EXPECT_EQ(QelcSpaceRemoveModel(e.ball->model), 1);
      }
    }
    QelcSpaceDestroy(mSpace);
    mModels.clear();
  }

 private:
  struct Entry {
    std::unique_ptr<BallModel> ball;
    int tag;
    bool inSpace = true, parked = false, frozen = false;
    int parkedAt = -1;  // the step it was parked in
    double box[6];      // min xyz, max xyz at its last refit
  };

  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(mRandom); }
  int count(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(mRandom); }

  // The box the space computes now: the ball's centre plus and minus its radius.
  static void refitBox(Entry& e) {
    for (int k = 0; k < 3; ++k) {
      e.box[k] = e.ball->transform[12 + k] - e.ball->ball.radius;
      e.box[3 + k] = e.ball->transform[12 + k] + e.ball->ball.radius;
    }
  }

  // Indices of live entries that no model change has touched in this step.
  std::vector<int> untouched(bool parked) {
    std::vector<int> out;
    for (int i = 0; i < int(mModels.size()); ++i)
      if (mModels[i].inSpace && mModels[i].parked == parked && !mTouched.count(mModels[i].tag)) out.push_back(i);
    return out;
  }
  int pick(std::vector<int>& from) {
    const int k = count(0, int(from.size()) - 1);
    const int i = from[k];
    from.erase(from.begin() + k);
    mTouched.insert(mModels[i].tag);
    return i;
  }
  int liveCount() const {
    int n = 0;
    for (const Entry& e : mModels) n += e.inSpace;
    return n;
  }

  void changes(ZyTest::LogCapture& log, Trace& trace) {
    mTouched.clear();
    // Removals (parked models among them), then parking.
    std::vector<int> any = untouched(false), parked = untouched(true);
    any.insert(any.end(), parked.begin(), parked.end());
    for (int n = mStep < 10 ? 0 : count(0, 2); n > 0 && !any.empty(); --n) {
      Entry& e = mModels[pick(any)];
      ASSERT_EQ(QelcSpaceRemoveModel(e.ball->model), 1);
      e.inSpace = false;
      for (auto it = mDisabled.begin(); it != mDisabled.end();)
        it = (int(*it >> 32) == e.tag || int(*it & 0xffffffffu) == e.tag) ? mDisabled.erase(it) : std::next(it);
    }
    std::vector<int> free = untouched(false);
    for (int n = count(0, 2); n > 0 && !free.empty(); --n) {
      Entry& e = mModels[pick(free)];
      QelcModelSetTemporaryDisabledStatus(e.ball->model, 2);
      e.parked = true;
      e.parkedAt = mStep;
    }
    // Insertions, one in eight parked.
    for (int n = count(0, 10); n > 0 && liveCount() < kMaxModels; --n) {
      Entry e;
      e.tag = mNextTag++;
      e.ball = randomBall(mRandom);
      e.parked = count(0, 7) == 0;
      if (e.parked) QelcModelSetTemporaryDisabledStatus(e.ball->model, 2);
      const size_t resizes = log.size();
      ASSERT_EQ(QelcSpaceInsertModel(mSpace, e.ball->model), 1);
      for (size_t k = resizes; k < log.size(); ++k)
        if (log.entries()[k].text.rfind("Resizing geometry table", 0) == 0) {
          trace.resizeAt.push_back(QelcSpaceGetModelCount(mSpace));
          EXPECT_EQ(log.entries()[k].level, Zy::kLogInfo);
        }
      if (!e.parked) refitBox(e);
      mTags[e.ball->model] = e.tag;
      mTouched.insert(e.tag);
      mModels.push_back(std::move(e));
    }
    // Unparking models parked in an earlier step.
    std::vector<int> waiting;
    for (int i : untouched(true))
      if (mModels[i].parkedAt < mStep) waiting.push_back(i);
    for (int n = count(0, 2); n > 0 && !waiting.empty(); --n) {
      Entry& e = mModels[pick(waiting)];
      QelcModelSetTemporaryDisabledStatus(e.ball->model, 0);
      e.parked = false;
      refitBox(e);
    }
    // Freezing and unfreezing.
    std::vector<int> rest = untouched(false), restParked = untouched(true);
    rest.insert(rest.end(), restParked.begin(), restParked.end());
    for (int n = count(0, 4); n > 0 && !rest.empty(); --n) {
      Entry& e = mModels[pick(rest)];
      e.frozen = !e.frozen;
      ASSERT_EQ(e.frozen ? QelcSpaceFreezeModel(e.ball->model) : QelcSpaceUnfreezeModel(e.ball->model), 1);
    }
    // Pair switches over all models in the space, touched or not, once per pair: a pair that
    // was live, a disabled one, or any.
    std::vector<int> live;
    std::unordered_map<int, int> index;
    for (int i = 0; i < int(mModels.size()); ++i) {
      if (!mModels[i].inSpace) continue;
      live.push_back(i);
      index[mModels[i].tag] = i;
    }
    std::vector<Key> disabled(mDisabled.begin(), mDisabled.end());
    std::set<Key> switched;
    for (int n = live.size() < 2 ? 0 : count(0, 6); n > 0; --n) {
      const int from = count(0, 3);
      Key k;
      if (from == 0 && !mLast.empty()) {
        k = mLast[count(0, int(mLast.size()) - 1)];
      } else if (from == 1 && !disabled.empty()) {
        k = disabled[count(0, int(disabled.size()) - 1)];
      } else {
        k = key(mModels[live[count(0, int(live.size()) - 1)]].tag, mModels[live[count(0, int(live.size()) - 1)]].tag);
      }
      const int ta = int(k >> 32), tb = int(k & 0xffffffffu);
      if (ta == tb || !index.count(ta) || !index.count(tb) || !switched.insert(k).second) continue;
      QelcModel* a = mModels[index[ta]].ball->model;
      QelcModel* b = mModels[index[tb]].ball->model;
      const bool wasDisabled = mDisabled.count(k) != 0;
      ASSERT_EQ(wasDisabled ? QelcSpaceEnablePair(a, b) : QelcSpaceDisablePair(b, a), 1);
      if (wasDisabled)
        mDisabled.erase(k);
      else
        mDisabled.insert(k);
    }
  }

  // Every model, parked, frozen or not, takes a random step (or, with jumps, one in eight a jump
  // anywhere) and stays in the region.
  void walk() {
    for (Entry& e : mModels) {
      if (!e.inSpace) continue;
      const bool jump = mOptions.jumps && count(0, 7) == 0;
      for (int k = 0; k < 3; ++k) {
        double& x = e.ball->transform[12 + k];
        x = jump ? uniform(0.0, kRegion) : x + uniform(-0.25, 0.25);
        if (x < 0.0) x = -x;
        if (x > kRegion) x = 2.0 * kRegion - x;
      }
    }
  }

  void refit(Trace& trace) {
    gTestThread = std::this_thread::get_id();
    gOffThreadBoxes = 0;
    ASSERT_EQ(QelcSpacePathUpdateAll(mSpace, 1.0 / 60.0), 1);
    trace.modelCounts.push_back(QelcSpaceGetModelCount(mSpace));
    trace.offThread.push_back(gOffThreadBoxes.load());
    for (Entry& e : mModels)
      if (e.inSpace && !e.parked && !e.frozen) refitBox(e);
  }

  bool overlap(const Entry& a, const Entry& b) const {
    for (int k = 0; k < 3; ++k)
      if ((mOptions.axisMask >> k & 1) && !(a.box[k] < b.box[3 + k] && b.box[k] < a.box[3 + k])) return false;
    return true;
  }

  // Reads the closed batch and holds it against the oracle.
  void check(Trace& trace) {
    ASSERT_EQ(QelcSpaceEndChanges(mSpace), 1);
    const Fetched f = QelcTest::fetchPairs(mSpace, 4, mOptions.how);
    ASSERT_EQ(QelcSpaceBeginChanges(mSpace), 1);

    std::vector<int> report;
    auto tags = [&](const std::vector<ModelPair>& section, int id, std::vector<Key>& keys) {
      for (const ModelPair& p : section) {
        const int a = mTags.at(p.first), b = mTags.at(p.second);
        report.insert(report.end(), {id, a, b});
        keys.push_back(key(a, b));
      }
      std::sort(keys.begin(), keys.end());
      EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << "a pair twice in section " << id;
    };
    std::vector<Key> goodbye, hello, staying, frozen;
    tags(f.goodbye, 0, goodbye);
    tags(f.hello, 1, hello);
    tags(f.staying, 2, staying);
    tags(f.frozen, 3, frozen);
    trace.reports.push_back(report);
    // Removed models lived until the records that name them were read.
    mModels.erase(std::remove_if(mModels.begin(), mModels.end(), [](const Entry& e) { return !e.inSpace; }),
                  mModels.end());

    // The oracle: enabled pairs of unparked models whose boxes overlap on the sorted axes.
    std::vector<Key> now, arrived, departed, moving, resting;
    std::unordered_map<int, const Entry*> byTag;
    for (const Entry& e : mModels) byTag[e.tag] = &e;
    for (size_t i = 0; i < mModels.size(); ++i) {
      const Entry& a = mModels[i];
      if (a.parked) continue;
      for (size_t j = i + 1; j < mModels.size(); ++j) {
        const Entry& b = mModels[j];
        if (b.parked || !overlap(a, b) || mDisabled.count(key(a.tag, b.tag))) continue;
        now.push_back(key(a.tag, b.tag));
      }
    }
    std::sort(now.begin(), now.end());
    std::set_difference(now.begin(), now.end(), mLast.begin(), mLast.end(), std::back_inserter(arrived));
    std::set_difference(mLast.begin(), mLast.end(), now.begin(), now.end(), std::back_inserter(departed));
    for (Key k : now) {
      if (!std::binary_search(mLast.begin(), mLast.end(), k)) continue;
      const bool dynamic = !byTag.at(int(k >> 32))->frozen || !byTag.at(int(k & 0xffffffffu))->frozen;
      (dynamic ? moving : resting).push_back(k);
    }
    ASSERT_EQ(goodbye, departed) << "step " << mStep;
    ASSERT_EQ(hello, arrived) << "step " << mStep;
    ASSERT_EQ(staying, moving) << "step " << mStep;
    if (mOptions.how == Fetch::kPairsIncludingFrozen) {
      ASSERT_EQ(frozen, resting) << "step " << mStep;
    } else {
      ASSERT_TRUE(frozen.empty()) << "step " << mStep;
    }
    mLast = now;
  }

  Options mOptions;
  std::mt19937 mRandom;
  QelcSpace* mSpace = nullptr;
  int mStep = 0;
  int mNextTag = 0;
  std::vector<Entry> mModels;
  std::unordered_map<QelcModel*, int> mTags;
  std::set<int> mTouched;
  std::set<Key> mDisabled;
  std::vector<Key> mLast;
};

class QelcSpaceOracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(QelcInit(20, 400), nullptr);
    ASSERT_EQ(QelcTest::registerBallType(), kQelcGeometrySphere);
  }
  void TearDown() override { QelcTerm(); }
};

TEST_F(QelcSpaceOracleTest, ReportsMatchTheBruteForceOverEveryStep) {
  struct Case {
    int axisMask;
    Fetch how;
    bool jumps;
  } cases[] = {
      {7, Fetch::kPairsIncludingFrozen, false},
      {7, Fetch::kPairs, false},
      {1, Fetch::kPairsIncludingFrozen, false},
      {1, Fetch::kPairs, false},
      {7, Fetch::kPairsIncludingFrozen, true},
      {5, Fetch::kPairs, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "axis mask " << c.axisMask << (c.how == Fetch::kPairs ? ", frozen skipped" : "")
                                    << (c.jumps ? ", jumps" : ""));
    Trace trace;
    Options o;
    o.axisMask = c.axisMask;
    o.how = c.how;
    o.jumps = c.jumps;
    Oracle(o).run(trace);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(trace.reports.size(), size_t(kSteps));
    // The model table doubled at the 65th, 129th and 257th model; the oracle saw no status lost.
    EXPECT_EQ(trace.resizeAt, (std::vector<int>{65, 129, 257}));
    EXPECT_GT(*std::max_element(trace.modelCounts.begin(), trace.modelCounts.end()), 256);
  }
}

// The same steps with the multithreading switch on and eight threads: the same reports in the
// same order, with small moves and with models that jump anywhere (long slides after the pool's
// box computations); box computations leave the test's thread only from 129 models on.
TEST_F(QelcSpaceOracleTest, ThreadedRefitsReportTheSameInTheSameOrder) {
  int parallelBoxes = 0;
  for (bool jumps : {false, true}) {
    SCOPED_TRACE(jumps ? "jumps" : "small moves");
    Trace serial, threaded;
    Options o;
    o.countThreads = true;
    o.jumps = jumps;
    Oracle(o).run(serial);
    ASSERT_FALSE(HasFatalFailure());

    // A slow caller leaves units to the workers also on an idle machine, where the caller could
    // finish every unit before a worker wakes.
    Zy::ZyFrame::instance()->setMaxThreadCount(8);
    o.threads = true;
    gSlowCaller = true;
    Oracle(o).run(threaded);
    gSlowCaller = false;
    Zy::ZyFrame::release();
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_EQ(threaded.reports.size(), serial.reports.size());
    for (size_t t = 0; t < serial.reports.size(); ++t)
      ASSERT_EQ(threaded.reports[t], serial.reports[t]) << "step " << t;
    EXPECT_EQ(threaded.modelCounts, serial.modelCounts);
    for (size_t t = 0; t < serial.offThread.size(); ++t) {
      EXPECT_EQ(serial.offThread[t], 0);
      if (threaded.modelCounts[t] <= 128) {
        EXPECT_EQ(threaded.offThread[t], 0) << "step " << t << ", " << threaded.modelCounts[t] << " models";
      } else {
        parallelBoxes += threaded.offThread[t];
      }
    }
  }
  // Over both runs some boxes were computed on the pool.
  EXPECT_GT(parallelBoxes, 0);
}

// The switch on and eight threads: a space of 128 models, parked and frozen ones counted, refits
// on the test's thread; its 129th model (parked) sends the box computations to the pool.
TEST_F(QelcSpaceOracleTest, RefitGoesToThePoolFrom129Models) {
  Zy::ZyFrame::instance()->setMaxThreadCount(8);
  QelcSpace* space = QelcSpaceAxisSortCreate(QelcAllAxes, 200, 200, 0);
  ASSERT_NE(space, nullptr);
  QelcSpaceSetAABBFn(space, &countingPathAABB);
  reinterpret_cast<CxSpace*>(space)->multithreading = true;
  std::mt19937 random(kSeed);
  std::vector<std::unique_ptr<BallModel>> balls;
  auto add = [&](bool parked) {
    balls.push_back(randomBall(random));
    if (parked) QelcModelSetTemporaryDisabledStatus(balls.back()->model, 2);
    ASSERT_EQ(QelcSpaceInsertModel(space, balls.back()->model), 1);
  };
  for (int i = 0; i < 128; ++i) add(i % 16 == 0);
  for (int i = 1; i < 128; i += 16) ASSERT_EQ(QelcSpaceFreezeModel(balls[i]->model), 1);
  ASSERT_EQ(QelcSpaceGetModelCount(space), 128);

  gTestThread = std::this_thread::get_id();
  gOffThreadBoxes = 0;
  for (int r = 0; r < 50; ++r) ASSERT_EQ(QelcSpaceUpdateAll(space), 1);
  EXPECT_EQ(gOffThreadBoxes.load(), 0);

  add(true);
  ASSERT_EQ(QelcSpaceGetModelCount(space), 129);
  // The pool decides which threads take the units: some refit soon lets a worker take one.
  gSlowCaller = true;
  for (int r = 0; r < 500 && gOffThreadBoxes.load() == 0; ++r) ASSERT_EQ(QelcSpaceUpdateAll(space), 1);
  gSlowCaller = false;
  EXPECT_GT(gOffThreadBoxes.load(), 0);

  for (auto& b : balls) QelcSpaceRemoveModel(b->model);
  balls.clear();
  QelcSpaceDestroy(space);
  Zy::ZyFrame::release();
}

}  // namespace
