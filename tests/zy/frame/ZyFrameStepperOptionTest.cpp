/*
 * Tests how ZyFrameStepperOption turns a mode into step actions, runs its list of checks, keeps
 * the settings of its built-in checks and forces, then restores, the solver settings of the
 * universes. The link functions the option needs from a universe are defined here over
 * FakeUniverse, so a test sets up groups and contacts as plain data and reads the outcome from the
 * same fields. The fixture gives each test a new frame and world, and universes added to the frame
 * belong to it. Recording checks write their calls into a journal that is compared whole, which
 * shows wrong order, extra calls and absent calls alike.
 */
#include <Zy/ZyCheckAcceleration>
#include <Zy/ZyCheckContact>
#include <Zy/ZyCheckFastMoving>
#include <Zy/ZyCheckForceFrictionless>
#include <Zy/ZyCheckForceKinematicPart>
#include <Zy/ZyFrame>
#include <Zy/ZyFrameSettle>
#include <Zy/ZyFrameStepperOption>
#include <Zy/ZyPartitionFilter>
#include <Zy/ZyPartitionStatistics>
#include <gtest/gtest.h>
#include <support/FakeUniverse.h>
#include <support/LogCapture.h>
#include <support/RefusalTable.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

#include "QeldWorld.h"

namespace {

using Option = Zy::ZyFrameStepperOption;
using Setting = Option::SolverSetting;
using ZyTest::asUniverse;
using ZyTest::fake;
using ZyTest::FakeUniverse;

// Filled by ZyFrameStepperOptionVerifyUniverse in the order of its calls. As a global it outlives
// a test, so SetUp empties it.
std::vector<FakeUniverse*> gVerified;

// Makes distinct handles out of addresses in one static buffer. They are only compared, not
// dereferenced, by the code here, and i must stay below 64 to remain inside the buffer.
Zy::ZyDynamicsContact* contact(int i) {
  static char storage[64];
  return reinterpret_cast<Zy::ZyDynamicsContact*>(storage + i);
}

}  // namespace

// The option's links the universe defines, over the stand-in.
namespace Zy {
unsigned int ZyFrameStepperOptionSolverGroupCount(ZyUniverse* universe) {
  return static_cast<unsigned int>(fake(universe)->groups.size());
}
// Returns a copy, so a setting read before forcing does not change when the group is overwritten
// later. The group index is not checked and must be below the group count.
ZyFrameStepperOption::SolverSetting ZyFrameStepperOptionGetSolverSetting(ZyUniverse* universe, unsigned int group) {
  return fake(universe)->groups[group];
}
void ZyFrameStepperOptionSetSolverSetting(ZyUniverse* universe, unsigned int group,
                                          const ZyFrameStepperOption::SolverSetting& setting) {
  fake(universe)->groups[group] = setting;
}
ZyDynamicsContact* ZyFrameStepperOptionFirstDynamicsContact(ZyUniverse* universe) {
  const auto& list = fake(universe)->contacts;
  // front() on an empty container is undefined, so a universe without contacts answers null
  // instead.
  return list.empty() ? nullptr : list.front();
}
// The handle does not say which universe holds it, so the lists of the current frame's universes
// are searched for it. This needs a living frame, and a universe already taken out of the frame is
// not reached.
void ZyFrameStepperOptionDisableDynamicsContact(ZyDynamicsContact* c) {
  ZyFrame* frame = ZyFrame::currentInstance();
  for (unsigned long u = 0; u < frame->getUniverseCount(); ++u) {
    FakeUniverse* universe = fake(frame->getUniverse(u));
    // A stuck universe ignores the request, so its first contact stays first however often it is
    // disabled.
    if (universe->stuck) continue;
    auto& list = universe->contacts;
    for (auto it = list.begin(); it != list.end(); ++it)
      if (*it == c) {
        // erase makes the iterator invalid, and the return right after it keeps the loop from
        // advancing it.
        list.erase(it);
        return;
      }
  }
}
void ZyFrameStepperOptionVerifyUniverse(ZyUniverse* universe) { gVerified.push_back(fake(universe)); }
void ZyFrameStepperOptionReleaseKinematicParts(ZyUniverse* universe) { ++fake(universe)->releases; }
}  // namespace Zy

namespace {

// Records every call into a shared journal; answers `answer` from the per-partition checks.
class RecordingCheck : public Option::CheckSubscriber {
 public:
  // The journal is held by pointer and must live as long as calls can arrive. The destructor
  // touches only the optional death counter, so that counter must outlive the check as well.
  RecordingCheck(std::string name, std::vector<std::string>* journal, bool answer = true, int* deaths = nullptr)
      : mName(std::move(name)), mJournal(journal), mAnswer(answer), mDeaths(deaths) {}
  ~RecordingCheck() override {
    // Lets a test tell a check deleted by the option from one that was handed back.
    if (mDeaths) ++*mDeaths;
  }
  bool preUpdateForceCheck() override { return note("pre"); }
  // batch() stands on the left of && so that the call is noted even when mAnswer is false. With
  // the operands swapped, a failing check would leave no journal entry and an old batch in its
  // fields.
  bool subPreUpdateForceCheck(Zy::ZyPartitionFilter* filter) override { return batch("subPre", filter) && mAnswer; }
  bool subPostUpdateForceCheck(Zy::ZyPartitionFilter* filter) override {
    return batch("subPost", filter) && mAnswer;
  }
  bool postUpdateForceCheck() override { return note("post"); }
  bool postStepCheck() override { return note("postStep"); }
  void timeOfImpactEvent(double time) override {
    note("impact");
    impacts.push_back(time);
  }

  std::vector<double> impacts;
  // The batch of the last per-partition call.
  Zy::ZyUniverse* universe = nullptr;
  // -1 marks that no batch has been seen, since a batch starting below zero is refused by the
  // option.
  int first = -1;
  int last = -1;

 private:
  // Builds entries such as "a.subPre" from the name and the hook. It returns true so that the
  // hooks can hand the result straight on; only the two per-partition hooks combine it with
  // mAnswer.
  bool note(const char* what) {
    mJournal->push_back(mName + "." + what);
    return true;
  }
  bool batch(const char* what, Zy::ZyPartitionFilter* filter) {
    // The values are copied out of the filter, because the tests read them after the call has
    // returned and the filter need not exist by then.
    universe = filter->getUniverse();
    first = filter->getFirst();
    last = filter->getLast();
    return note(what);
  }
  std::string mName;
  std::vector<std::string>* mJournal;
  bool mAnswer;
  int* mDeaths;
};

// From inside each of its calls: hands back and deletes the victim, a check behind it in the
// list, and subscribes new checks, enough for the list to move to new storage.
class MeddlingCheck : public Option::CheckSubscriber {
 public:
  // The option is the one this check is subscribed to, so changes made through it hit the list
  // being walked. The victim must be subscribed there before the first call.
  MeddlingCheck(Option& option, Option::CheckSubscriber* victim, std::vector<std::string>* journal)
      : mOption(option), mVictim(victim), mJournal(journal) {}
  bool preUpdateForceCheck() override { return meddle(); }
  bool subPreUpdateForceCheck(Zy::ZyPartitionFilter*) override { return meddle(); }
  bool subPostUpdateForceCheck(Zy::ZyPartitionFilter*) override { return meddle(); }
  bool postUpdateForceCheck() override { return meddle(); }
  bool postStepCheck() override { return meddle(); }
  void timeOfImpactEvent(double) override { meddle(); }

 private:
  bool meddle() {
    if (mVictim) {
      // Unsubscribing comes before the delete: it takes the pointer out of the list and hands
      // ownership back, so the option will not delete the victim a second time. Clearing mVictim
      // then limits this part to the first call.
      mOption.unsubscribeCheck(mVictim);
      delete mVictim;
      mVictim = nullptr;
    }
    // The option takes ownership of these eight checks, and each later call would add eight more.
    for (int i = 0; i < 8; ++i) mOption.subscribeCheck(new RecordingCheck("new", mJournal));
    return true;
  }
  Option& mOption;
  Option::CheckSubscriber* mVictim;
  std::vector<std::string>* mJournal;
};

// Holds the frame and the world of one test. The frame is a process-wide singleton, so it is
// released after each test and no universe or abort flag carries over into the next.
class ZyFrameStepperOptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = Zy::ZyFrame::instance();
    world = QeldWorldCreate(1, 1);
    gVerified.clear();
  }
  void TearDown() override {
    QeldWorldDestroy(world);
    Zy::ZyFrame::release();
  }

  // The frame owns the universe from here on.
  FakeUniverse* addUniverse() {
    // The universe is passed to the frame as an opaque handle. The returned pointer is for reading
    // and changing its data; a test deletes it only after removeUniverse.
    auto* universe = new FakeUniverse;
    frame->addUniverse(asUniverse(universe));
    return universe;
  }
  // Two universes of ten groups each, group j of universe u on {0, 20 + 10u + j}; group 3 of the
  // second is already iterative.
  void addTwoUniverses() {
    for (unsigned int u = 0; u < 2; ++u) {
      FakeUniverse* universe = addUniverse();
      // The limits run from 20 to 29 in the first universe and from 30 to 39 in the second, so no
      // two groups look alike and a setting restored to the wrong group shows up.
      for (unsigned int j = 0; j < 10; ++j) universe->groups.push_back({0, 20 + 10 * u + j});
    }
    // This group takes the path where the solver is already iterative. Its limit of 7 differs from
    // the forced count of 1, which shows whether forcing touched it.
    universe(1)->groups[3] = {1, 7};
  }
  FakeUniverse* universe(unsigned long u) { return fake(frame->getUniverse(u)); }
  // Takes a copy of the settings, indexed by universe and then by group, so it can serve as the
  // expected state after forcing has overwritten the originals.
  std::vector<std::vector<Setting>> groups() {
    std::vector<std::vector<Setting>> out;
    for (unsigned long u = 0; u < frame->getUniverseCount(); ++u) out.push_back(universe(u)->groups);
    return out;
  }
  // Walks the expected entries only. Extra groups in a universe pass unnoticed and absent ones
  // would be indexed out of range, so a test that changes the counts must compare sizes first.
  void expectGroups(const std::vector<std::vector<Setting>>& expected) {
    for (unsigned long u = 0; u < expected.size(); ++u)
      for (size_t j = 0; j < expected[u].size(); ++j) {
        // With ten groups per universe the number reads as universe and group: 13 is group 3 of
        // the second universe.
        SCOPED_TRACE(10 * u + j);
        EXPECT_EQ(universe(u)->groups[j].solverId, expected[u][j].solverId);
        EXPECT_EQ(universe(u)->groups[j].iterationLimit, expected[u][j].iterationLimit);
      }
  }
  // Only a new step clears the frame's abort flag.
  void clearAbort() { frame->stepUpdate(); }

  // universe() and the helpers go through this pointer, so a test that releases the frame must
  // assign the new instance here before using them.
  Zy::ZyFrame* frame = nullptr;
  QeldWorld* world = nullptr;
};

void expectActions(const Option& o, bool collision, bool dynamics, bool integrate, bool check, bool recovery) {
  EXPECT_EQ(o.getUpdateActionCollision(), collision);
  EXPECT_EQ(o.getUpdateActionDynamics(), dynamics);
  EXPECT_EQ(o.getUpdateActionIntegrate(), integrate);
  EXPECT_EQ(o.getUpdateActionCheck(), check);
  EXPECT_EQ(o.getUpdateActionRecovery(), recovery);
}

// Reads no threshold, since reading the linear acceleration threshold switches its check on and
// would alter the very state being compared.
void expectConstructionState(const Option& o) {
  EXPECT_EQ(o.getStepperMode(), 0);
  expectActions(o, true, true, true, false, false);
  EXPECT_EQ(o.getRecoverySubstepCount(), 10u);
  EXPECT_FALSE(o.getForceIterativeSolver());
  EXPECT_EQ(o.getForcedIterationCount(), 1);
  EXPECT_FALSE(o.getForcing());
  EXPECT_FALSE(o.getVerbose());
  EXPECT_EQ(o.getCheckSubscriberCount(), 0);
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_EQ(o.getSavedSolverSettings().size(), 10u);
  for (const Setting& s : o.getSavedSolverSettings()) {
    EXPECT_EQ(s.solverId, 0u);
    EXPECT_EQ(s.iterationLimit, 1u);
  }
  EXPECT_FALSE(o.getSettle());
  EXPECT_FALSE(o.getPartitionStatistics());
  EXPECT_FALSE(o.getCheckFastMoving());
  EXPECT_FALSE(o.getCheckContactPenetration());
  EXPECT_FALSE(o.getCheckAcceleration());
  EXPECT_FALSE(o.getCheckForceFrictionless());
  EXPECT_FALSE(o.getCheckForceKinematicPart());
}

TEST_F(ZyFrameStepperOptionTest, AfterConstruction) {
  Option o;
  expectConstructionState(o);
  // Placed after the first call, so the trace marks only failures of the static instance. This
  // part relies on no other test changing that instance; the others here each work on an option of
  // their own.
  SCOPED_TRACE("static instance");
  expectConstructionState(Option::sZyFrameStepperOption);
}

TEST_F(ZyFrameStepperOptionTest, ModesSetTheirActions) {
  struct Row {
    Option::StepperModeEnum mode;
    bool collision, dynamics, integrate, check, recovery;
  };
  const Row rows[] = {
      {Option::kModeFull, true, true, true, false, false},
      {Option::kModeFullWithCheck, true, true, true, true, false},
      {Option::kModeFullWithCheckAndRecovery, true, true, true, true, true},
      {Option::kModeNone, false, false, false, false, false},
      {Option::kModeCollisionOnly, true, false, false, false, false},
      {Option::kModeCollisionAndDynamics, true, true, false, true, false},
      {Option::kModeDynamicsOnly, false, true, true, true, false},
  };
  Option o;
  // One option goes through the rows in turn, so each mode has to write all five actions, not just
  // the ones it switches on. kModeNone, for example, follows the mode with all five on and must
  // clear them.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    o.setStepperMode(r.mode);
    EXPECT_EQ(o.getStepperMode(), r.mode);
    expectActions(o, r.collision, r.dynamics, r.integrate, r.check, r.recovery);
    // 7 and above store the mode and keep every action.
    for (int custom : {7, 12}) {
      // The cast is needed because these values have no enumerator here. Repeating the check after
      // each row shows that the kept actions are those of the previous mode, not a fixed set.
      o.setStepperMode(static_cast<Option::StepperModeEnum>(custom));
      EXPECT_EQ(o.getStepperMode(), custom);
      expectActions(o, r.collision, r.dynamics, r.integrate, r.check, r.recovery);
    }
  }
}

TEST_F(ZyFrameStepperOptionTest, SingleActionSetterMakesModeSeven) {
  Option o;
  o.setStepperMode(Option::kModeFullWithCheckAndRecovery);
  o.setUpdateActionIntegrate(false);
  EXPECT_EQ(o.getStepperMode(), 7);
  expectActions(o, true, true, false, true, true);

  // Each of the other setters does the same to its own action only.
  o.setStepperMode(Option::kModeFull);
  // Starting from full mode (on, on, on, off, off), check and recovery go on and dynamics and
  // collision go off, which leaves off, off, on, on, on. Since the changes add up, a setter that
  // disturbed another action would break the final comparison.
  o.setUpdateActionCheck(true);
  EXPECT_EQ(o.getStepperMode(), 7);
  o.setUpdateActionRecovery(true);
  o.setUpdateActionDynamics(false);
  o.setUpdateActionCollision(false);
  expectActions(o, false, false, true, true, true);

  // Goes back to mode 0 together with its actions, not just to the mode number.
  o.resetStepperMode();
  EXPECT_EQ(o.getStepperMode(), 0);
  expectActions(o, true, true, true, false, false);
}

TEST_F(ZyFrameStepperOptionTest, RecoverySubstepCount) {
  Option o;
  {
    ZyTest::LogCapture log;
    o.setRecoverySubstepCount(0);
    EXPECT_TRUE(log.contains("ZyFrameStepperOption::setRecoverySubstepCount: @cout must be superior to 1.",
                             Zy::kLogDebug));
    EXPECT_EQ(o.getRecoverySubstepCount(), 10u);
  }
  // 1 is the lowest count accepted, as only 0 is refused above.
  for (unsigned int n : {1u, 1000u}) {
    o.setRecoverySubstepCount(n);
    EXPECT_EQ(o.getRecoverySubstepCount(), n);
  }
}

TEST_F(ZyFrameStepperOptionTest, BadValuesAreRefused) {
  // An ordered comparison with NaN is false, so a plain test for values below zero would let it
  // through. Infinity in turn passes a test for >= 0 and needs the finite test.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Option o;
  // A state other than the default makes a wrongly reset value visible. It also puts a built-in
  // check at index 0, which the unsubscribe case needs.
  o.setStepperMode(Option::kModeFullWithCheck);
  o.setCheckFastMoving(true);
  Option::CheckSubscriber* builtIn = o.getCheckSubscribers()[0];
  // Each case holds the message, the bad call and a reading of the state that the call concerns.
  // The batches show both ways to be invalid, an end before the start and a negative start. 1e+200
  // is finite itself, but its square of 1e+400 exceeds the largest double, about 1.8e+308.
  const ZyTest::Refusal cases[] = {
      {"ZyFrameStepperOption::setStepperMode: mode -1 is not a stepper mode.\n",
       [&] { o.setStepperMode(static_cast<Option::StepperModeEnum>(-1)); },
       [&] { return double(o.getStepperMode()); }},
      {"ZyFrameStepperOption::setRecoverySubstepCount: @cout must be superior to 1.",
       [&] { o.setRecoverySubstepCount(0); }, [&] { return double(o.getRecoverySubstepCount()); }},
      {"ZyFrameStepperOption::subscribeCheck: check is null.\n", [&] { o.subscribeCheck(nullptr); },
       [&] { return double(o.getCheckSubscriberCount()); }},
      {"ZyFrameStepperOption::unsubscribeCheck: check is null.\n", [&] { o.unsubscribeCheck(nullptr); },
       [&] { return double(o.getCheckSubscriberCount()); }},
      {"ZyFrameStepperOption::unsubscribeCheck: a built-in check is switched off with its setter.\n",
       [&] { o.unsubscribeCheck(builtIn); }, [&] { return double(o.getCheckSubscriberCount()); }},
      {"ZyFrameStepperOption::preUpdateForce: world is null.\n", [&] { o.preUpdateForce(nullptr, 0, 1); },
       [&] { return double(frame->getStepAborted()); }},
      {"ZyFrameStepperOption::postUpdateForce: [3, 2) is not a batch of partitions.\n",
       [&] { o.postUpdateForce(world, 3, 2); }, [&] { return double(frame->getStepAborted()); }},
      {"ZyFrameStepperOption::preUpdateForce: [-1, 2) is not a batch of partitions.\n",
       [&] { o.preUpdateForce(world, -1, 2); }, [&] { return double(frame->getStepAborted()); }},
      {"ZyFrameStepperOption::setSettlingFactor: factor nan is not a finite number >= 0.\n",
       [&] { o.setSettlingFactor(nan); }, [&] { return o.getSettlingFactor(); }},
      {"ZyFrameStepperOption::setSettlingFactor: factor -0.5 is not a finite number >= 0.\n",
       [&] { o.setSettlingFactor(-0.5); }, [&] { return o.getSettlingFactor(); }},
      {"ZyFrameStepperOption::setCheckContactPenetrationThreshold: threshold inf is not a finite number >= 0.\n",
       [&] { o.setCheckContactPenetrationThreshold(inf); }, [&] { return o.getCheckContactPenetrationThreshold(); }},
      {"ZyFrameStepperOption::setCheckContactPenetrationThreshold: threshold -0.1 is not a finite number >= 0.\n",
       [&] { o.setCheckContactPenetrationThreshold(-0.1); },
       [&] { return o.getCheckContactPenetrationThreshold(); }},
      {"ZyFrameStepperOption::setCheckAccelerationLinearThreshold: threshold -1 is not a number >= 0 with a finite "
       "square.\n",
       [&] { o.setCheckAccelerationLinearThreshold(-1.0); }, [&] { return o.getCheckAccelerationLinearThreshold(); }},
      // Its square would not be finite.
      {"ZyFrameStepperOption::setCheckAccelerationLinearThreshold: threshold 1e+200 is not a number >= 0 with "
       "a finite square.\n",
       [&] { o.setCheckAccelerationLinearThreshold(1e200); },
       [&] { return o.getCheckAccelerationLinearThreshold(); }},
      {"ZyFrameStepperOption::setCheckAccelerationAngularThreshold: threshold nan is not a number >= 0 with a "
       "finite square.\n",
       [&] { o.setCheckAccelerationAngularThreshold(nan); },
       [&] { return o.getCheckAccelerationAngularThreshold(); }},
      {"ZyFrameStepperOption::setCheckForceKinematicPartMassThreshold: threshold -inf is not a finite number "
       ">= 0.\n",
       [&] { o.setCheckForceKinematicPartMassThreshold(-inf); },
       [&] { return o.getCheckForceKinematicPartMassThreshold(); }},
  };
  ZyTest::expectRefused(cases, &o, sizeof(Option));
  EXPECT_EQ(o.getStepperMode(), 1);
  EXPECT_TRUE(o.getCheckFastMoving());
}

// A refused linear threshold does not switch the acceleration check on either.
TEST_F(ZyFrameStepperOptionTest, RefusedLinearThresholdLeavesTheCheckOff) {
  Option o;
  {
    ZyTest::LogCapture log;
    o.setCheckAccelerationLinearThreshold(std::numeric_limits<double>::quiet_NaN());
  }
  // The switch is read rather than the threshold, because reading the linear threshold would turn
  // the check on and hide the result.
  EXPECT_FALSE(o.getCheckAcceleration());
  EXPECT_EQ(o.getCheckSubscriberCount(), 0);
}

TEST_F(ZyFrameStepperOptionTest, CollisionOffDisablesEveryDynamicsContact) {
  // -1 selects the single setter; the other two values are modes that include switching collision
  // off. All three ways must empty the contact lists.
  for (int mode : {-1, int(Option::kModeNone), int(Option::kModeDynamicsOnly)}) {
    SCOPED_TRACE(mode);
    Option o;
    FakeUniverse* first = addUniverse();
    FakeUniverse* second = addUniverse();
    first->contacts = {contact(0), contact(1), contact(2)};
    second->contacts = {contact(3)};
    if (mode < 0)
      o.setUpdateActionCollision(false);
    else
      o.setStepperMode(static_cast<Option::StepperModeEnum>(mode));
    EXPECT_TRUE(first->contacts.empty());
    EXPECT_TRUE(second->contacts.empty());
    EXPECT_FALSE(o.getUpdateActionCollision());
    // The frame outlives the pass, so both universes are taken out before the next one. Removing
    // them first also keeps the frame from holding pointers to deleted universes.
    frame->removeUniverse(asUniverse(first));
    frame->removeUniverse(asUniverse(second));
    delete first;
    delete second;
  }
}

// A contact that stays first after enableContact(false) used to loop for ever.
TEST_F(ZyFrameStepperOptionTest, CollisionOffStopsOnAContactThatStaysFirst) {
  Option o;
  FakeUniverse* first = addUniverse();
  FakeUniverse* second = addUniverse();
  first->contacts = {contact(0), contact(1)};
  // Disabling a contact of this universe has no effect, so a loop that waits for the list to
  // become empty would not end.
  first->stuck = true;
  second->contacts = {contact(2), contact(3)};
  ZyTest::LogCapture log;
  o.setUpdateActionCollision(false);
  EXPECT_EQ(first->contacts.size(), 2u);
  EXPECT_TRUE(second->contacts.empty());  // the next universe is still served
  // One line for the stuck universe, not one for each of its two contacts.
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(o.getStepperMode(), 7);
}

TEST_F(ZyFrameStepperOptionTest, PartitionChecksRunOnlyWithTheCheckAction) {
  std::vector<std::string> journal;
  Option o;
  // This check answers false, so a call would show twice: as a journal entry and as an aborted
  // step. The abort flag also covers the built-in acceleration check, which writes no journal.
  o.subscribeCheck(new RecordingCheck("a", &journal, false));
  o.setCheckAcceleration(true);
  o.preUpdateForce(world, 0, 4);
  o.postUpdateForce(world, 0, 4);
  o.preUpdateForce();
  o.postUpdateForce();
  o.postStep();
  EXPECT_TRUE(journal.empty());
  EXPECT_FALSE(frame->getStepAborted());
}

// The filter covers the batch and names the universe that owns the world.
TEST_F(ZyFrameStepperOptionTest, PartitionChecksGetTheBatchOfTheWorldsUniverse) {
  std::vector<std::string> journal;
  Option o;
  o.setUpdateActionCheck(true);
  auto* check = new RecordingCheck("a", &journal);
  o.subscribeCheck(check);
  FakeUniverse* owner = addUniverse();
  // The option is given only the world, so the universe in the filter has to come from this link.
  QeldWorldSetUniverse(world, asUniverse(owner));
  o.preUpdateForce(world, 2, 5);
  EXPECT_EQ(check->universe, asUniverse(owner));
  EXPECT_EQ(check->first, 2);
  EXPECT_EQ(check->last, 5);
  // An empty batch, [5, 5), is valid and still reaches the check; only an end before the start is
  // refused.
  o.postUpdateForce(world, 5, 5);
  EXPECT_EQ(check->first, 5);
  EXPECT_EQ(check->last, 5);
  EXPECT_EQ(journal, (std::vector<std::string>{"a.subPre", "a.subPost"}));
}

TEST_F(ZyFrameStepperOptionTest, FailedPartitionCheckAbortsAndSkipsTheRest) {
  std::vector<std::string> journal;
  Option o;
  o.setUpdateActionCheck(true);
  o.subscribeCheck(new RecordingCheck("a", &journal));
  o.subscribeCheck(new RecordingCheck("b", &journal, false));
  o.subscribeCheck(new RecordingCheck("c", &journal));

  o.preUpdateForce(world, 0, 2);
  // The walk stops at the first failure: a passes, b fails and c is not called.
  EXPECT_EQ(journal, (std::vector<std::string>{"a.subPre", "b.subPre"}));
  EXPECT_TRUE(frame->getStepAborted());

  // Once the step is aborted no later batch is checked.
  journal.clear();
  o.postUpdateForce(world, 2, 3);
  EXPECT_TRUE(journal.empty());

  clearAbort();
  EXPECT_FALSE(frame->getStepAborted());
  // With the flag cleared the same batch is checked again, so the earlier silence came from the
  // frame's flag and not from something the option remembers.
  o.postUpdateForce(world, 2, 3);
  EXPECT_EQ(journal, (std::vector<std::string>{"a.subPost", "b.subPost"}));
  EXPECT_TRUE(frame->getStepAborted());
}

// Without a frame nothing is aborted and nothing kept; with one the abort is read back from it.
TEST_F(ZyFrameStepperOptionTest, FailedPartitionCheckAbortsTheFrameStep) {
  std::vector<std::string> journal;
  Option o;
  o.setUpdateActionCheck(true);
  o.subscribeCheck(new RecordingCheck("a", &journal, false));
  Zy::ZyFrame::release();
  // With no frame there is nowhere to keep the abort, so the second batch is checked although the
  // first one failed, giving two journal entries.
  o.preUpdateForce(world, 0, 1);
  o.preUpdateForce(world, 1, 2);
  EXPECT_EQ(journal.size(), 2u);

  // Stored in the fixture's member because the old pointer went with the release.
  frame = Zy::ZyFrame::instance();
  journal.clear();
  EXPECT_FALSE(frame->getStepAborted());
  o.preUpdateForce(world, 0, 1);
  EXPECT_TRUE(frame->getStepAborted());
  // The failure of the call before has set the frame's flag, so this one adds nothing to the
  // journal.
  o.postUpdateForce(world, 0, 1);
  EXPECT_EQ(journal, (std::vector<std::string>{"a.subPre"}));
}

TEST_F(ZyFrameStepperOptionTest, WholeStepChecksRunInListOrderAndNeverAbort) {
  std::vector<std::string> journal;
  Option o;
  o.setUpdateActionCheck(true);
  o.subscribeCheck(new RecordingCheck("a", &journal, false));
  o.subscribeCheck(new RecordingCheck("b", &journal, false));
  // The overloads without arguments are the whole-step calls. Each walk finishes the list before
  // the next begins, hence a.pre, b.pre and only then a.post.
  o.preUpdateForce();
  o.postUpdateForce();
  o.postStep();
  EXPECT_EQ(journal, (std::vector<std::string>{"a.pre", "b.pre", "a.post", "b.post", "a.postStep", "b.postStep"}));
  EXPECT_FALSE(frame->getStepAborted());
}

// Every walk over the checks survives a check that changes the list from inside its call: the
// checks subscribed meanwhile wait for the next walk, and one handed back and deleted is not
// called (the sanitizer build sees any use of freed memory).
TEST_F(ZyFrameStepperOptionTest, ChecksMayChangeTheListFromInsideTheirCall) {
  struct Row {
    const char* name;
    std::function<void(Option&)> walk;
    const char* call;  // as the recording checks note it
  };
  const Row rows[] = {
      {"per-partition before the solve", [this](Option& o) { o.preUpdateForce(world, 0, 1); }, "subPre"},
      {"per-partition after the solve", [this](Option& o) { o.postUpdateForce(world, 0, 1); }, "subPost"},
      {"before the solve", [](Option& o) { o.preUpdateForce(); }, "pre"},
      {"after the solve", [](Option& o) { o.postUpdateForce(); }, "post"},
      {"after the step", [](Option& o) { o.postStep(); }, "postStep"},
      {"time of impact", [](Option& o) { o.timeOfImpactEvent(0.5); }, "impact"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> journal;
    Option o;
    o.setUpdateActionCheck(true);
    auto* victim = new RecordingCheck("victim", &journal);
    // Subscribed first, so that the victim and the last check are still ahead in the walk when the
    // list changes under it.
    o.subscribeCheck(new MeddlingCheck(o, victim, &journal));
    o.subscribeCheck(victim);
    o.subscribeCheck(new RecordingCheck("last", &journal));
    r.walk(o);
    EXPECT_EQ(journal, (std::vector<std::string>{std::string("last.") + r.call}));  // not the victim, not the new
    // Three subscribed, minus the victim, plus the eight new ones makes 10.
    EXPECT_EQ(o.getCheckSubscriberCount(), 10);
    EXPECT_FALSE(frame->getStepAborted());
    // Setting the flag walks the changed list again and writes to each check, which would touch
    // the victim if its pointer were still listed.
    o.setVerbose(true);
    for (Option::CheckSubscriber* check : o.getCheckSubscribers()) EXPECT_TRUE(check->mVerbose);
  }
}

TEST_F(ZyFrameStepperOptionTest, TimeOfImpactReachesTheChecksWithTheCheckAction) {
  std::vector<std::string> journal;
  Option o;
  auto* check = new RecordingCheck("a", &journal);
  o.subscribeCheck(check);
  // The check action is still off, so this time is dropped and not kept for later: after the
  // second event the list holds 0.5 alone.
  o.timeOfImpactEvent(0.25);
  EXPECT_TRUE(check->impacts.empty());
  o.setUpdateActionCheck(true);
  o.timeOfImpactEvent(0.5);
  EXPECT_EQ(check->impacts, (std::vector<double>{0.5}));
}

TEST_F(ZyFrameStepperOptionTest, SubscribersAreOwnedAndListedOnce) {
  int deaths = 0;
  std::vector<std::string> journal;
  auto* kept = new RecordingCheck("kept", &journal, true, &deaths);
  {
    Option o;
    auto* a = new RecordingCheck("a", &journal, true, &deaths);
    EXPECT_TRUE(o.subscribeCheck(a));
    // A second entry for the same check would have the option delete it twice, so the repeat is
    // refused with false.
    EXPECT_FALSE(o.subscribeCheck(a));
    EXPECT_TRUE(o.subscribeCheck(kept));
    EXPECT_EQ(o.getCheckSubscriberCount(), 2);
    EXPECT_TRUE(o.unsubscribeCheck(kept));  // handed back
    EXPECT_FALSE(o.unsubscribeCheck(kept));
    EXPECT_TRUE(o.hasCheck(a));
    EXPECT_FALSE(o.hasCheck(kept));
  }
  // Only a died with the option. The check handed back is still alive and now belongs to the test,
  // which deletes it.
  EXPECT_EQ(deaths, 1);
  delete kept;
}

// One row per built-in check: its switch, its getter, its class and whether the switch sets the
// log level to 3.
struct BuiltIn {
  const char* name;
  // Holds a pointer to a member function; std::function passes the option as the object to call it
  // on.
  std::function<void(Option&, bool)> set;
  std::function<bool(const Option&)> get;
  // A reference, because type_info cannot be copied. The objects behind typeid live until the
  // program ends.
  const std::type_info& type;
  bool setsLogLevel;
};

const BuiltIn kBuiltIns[] = {
    {"settle", &Option::setSettle, &Option::getSettle, typeid(Zy::ZyFrameSettle), true},
    {"partition statistics", &Option::setPartitionStatistics, &Option::getPartitionStatistics,
     typeid(Zy::ZyPartitionStatistics), false},
    {"fast moving", &Option::setCheckFastMoving, &Option::getCheckFastMoving, typeid(Zy::ZyCheckFastMoving), false},
    {"contact penetration", &Option::setCheckContactPenetration, &Option::getCheckContactPenetration,
     typeid(Zy::ZyCheckContact), false},
    {"acceleration", &Option::setCheckAcceleration, &Option::getCheckAcceleration, typeid(Zy::ZyCheckAcceleration),
     false},
    {"force frictionless", &Option::setCheckForceFrictionless, &Option::getCheckForceFrictionless,
     typeid(Zy::ZyCheckForceFrictionless), true},
    {"force kinematic part", &Option::setCheckForceKinematicPart, &Option::getCheckForceKinematicPart,
     typeid(Zy::ZyCheckForceKinematicPart), false},
};

TEST_F(ZyFrameStepperOptionTest, BuiltInChecksSwitchOnOnceAndOffKeepsThem) {
  // The log level is process-wide and some switches change it, so it is put back at the end.
  const int oldLevel = Zy::LogGetLevel();
  for (const BuiltIn& b : kBuiltIns) {
    SCOPED_TRACE(b.name);
    Option o;
    std::vector<std::string> journal;
    // Takes index 0, so the built-in check is expected at index 1 and its place behind the others
    // can be seen.
    o.subscribeCheck(new RecordingCheck("first", &journal));
    // Set anew for each row, so that a level left by the previous row is not mistaken for the
    // effect of this switch.
    Zy::LogSetLevel(Zy::kLogTrace);
    b.set(o, false);  // creates it, off
    EXPECT_EQ(Zy::LogGetLevel(), b.setsLogLevel ? 3 : int(Zy::kLogTrace));
    EXPECT_FALSE(b.get(o));
    EXPECT_EQ(o.getCheckSubscriberCount(), 1);

    b.set(o, true);
    b.set(o, true);
    EXPECT_TRUE(b.get(o));
    ASSERT_EQ(o.getCheckSubscriberCount(), 2);
    Option::CheckSubscriber* check = o.getCheckSubscribers()[1];
    // Applied to the object, typeid gives its dynamic class, so this demands the exact class and
    // not just a base of it.
    EXPECT_EQ(typeid(*check), b.type);

    // Off takes it out of the list and keeps it; on brings the same one back, behind the others.
    b.set(o, false);
    EXPECT_FALSE(b.get(o));
    EXPECT_EQ(o.getCheckSubscriberCount(), 1);
    o.subscribeCheck(new RecordingCheck("second", &journal));
    b.set(o, true);
    ASSERT_EQ(o.getCheckSubscriberCount(), 3);
    // The same pointer, now behind "first" and "second", shows that the check was kept and not
    // created again, which is why its settings survive being switched off.
    EXPECT_EQ(o.getCheckSubscribers()[2], check);
  }
  Zy::LogSetLevel(oldLevel);
}

// The subscribed check of class Check, null when none is.
template <class Check>
Check* subscribed(const Option& o) {
  // Searches the subscribed checks only, so a built-in check that was created but is switched off
  // is not found.
  for (Option::CheckSubscriber* c : o.getCheckSubscribers())
    if (auto* check = dynamic_cast<Check*>(c)) return check;
  return nullptr;
}

// One row per setting: its default on creation, a value, how it is stored in the check, and
// whether the setting switches its check on.
TEST_F(ZyFrameStepperOptionTest, SettingsCreateTheirCheckWithItsDefaults) {
  struct Row {
    const char* name;
    std::function<void(Option&, double)> set;
    std::function<double(Option&)> get;
    // These functions dereference the result of subscribed() without a null test, so they may run
    // only once the check is in the list.
    std::function<double(const Option&)> stored;  // once subscribed
    double byDefault;
    double value;
    double storedValue;
    bool switchesOn;
  };
  // The two acceleration thresholds are stored squared, so 3 becomes 9 and 4 becomes 16, while the
  // getters give back the root. Those values have exact squares and roots, which allows the plain
  // equality below.
  const Row rows[] = {
      {"settling factor", &Option::setSettlingFactor, &Option::getSettlingFactor,
       [](const Option& o) { return subscribed<Zy::ZyFrameSettle>(o)->mSettlingFactor; }, 0.5, 0.25, 0.25, false},
      {"penetration threshold", &Option::setCheckContactPenetrationThreshold,
       &Option::getCheckContactPenetrationThreshold,
       [](const Option& o) { return subscribed<Zy::ZyCheckContact>(o)->mPenetrationThreshold; }, 0.1, 0.3, 0.3,
       false},
      {"linear acceleration", &Option::setCheckAccelerationLinearThreshold,
       &Option::getCheckAccelerationLinearThreshold,
       [](const Option& o) { return subscribed<Zy::ZyCheckAcceleration>(o)->mSquaredLinearThreshold; },
       std::sqrt(100000.0), 3.0, 9.0, true},
      {"angular acceleration", &Option::setCheckAccelerationAngularThreshold,
       &Option::getCheckAccelerationAngularThreshold,
       [](const Option& o) { return subscribed<Zy::ZyCheckAcceleration>(o)->mSquaredAngularThreshold; }, 100.0, 4.0,
       16.0, false},
      {"mass ratio", &Option::setCheckForceKinematicPartMassThreshold, &Option::getCheckForceKinematicPartMassThreshold,
       [](const Option& o) { return subscribed<Zy::ZyCheckForceKinematicPart>(o)->mMassRatioThreshold; }, 50.0, 80.0,
       80.0, false},
  };
  const int oldLevel = Zy::LogGetLevel();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Option o;
    // Read before anything is set, so the getter itself must create the check. For the linear
    // acceleration threshold this also subscribes it, which is why the count in the next line is
    // already 1.
    EXPECT_EQ(r.get(o), r.byDefault);
    EXPECT_EQ(o.getCheckSubscriberCount(), r.switchesOn ? 1 : 0);
    r.set(o, r.value);
    EXPECT_EQ(r.get(o), r.value);
    EXPECT_EQ(o.getCheckSubscriberCount(), r.switchesOn ? 1 : 0);
    // Switched on (again) with the setting kept.
    for (const BuiltIn& b : kBuiltIns) b.set(o, true);
    // Two of the switches set the log level to 3, so it is restored within each pass.
    Zy::LogSetLevel(oldLevel);
    // One entry for each of the seven built-in checks, including the one that its setting may
    // already have switched on.
    EXPECT_EQ(o.getCheckSubscriberCount(), 7);
    EXPECT_EQ(r.stored(o), r.storedValue);
  }
  // The factor of the fast-moving check has no setting.
  Option o;
  o.setCheckFastMoving(true);
  EXPECT_EQ(subscribed<Zy::ZyCheckFastMoving>(o)->mDisplacementFactor, 0.25);
}

TEST_F(ZyFrameStepperOptionTest, ContactPenetrationOffKeepsItsThreshold) {
  Option o;
  o.setCheckContactPenetration(true);
  o.setCheckContactPenetrationThreshold(0.3);
  o.setCheckContactPenetration(false);
  o.setCheckContactPenetration(true);
  o.setCheckContactPenetration(true);
  // Switching on twice in a row must not list the check twice.
  EXPECT_EQ(o.getCheckSubscriberCount(), 1);
  EXPECT_EQ(o.getCheckContactPenetrationThreshold(), 0.3);
}

TEST_F(ZyFrameStepperOptionTest, ReadingTheLinearAccelerationThresholdSwitchesTheCheckOn) {
  Option o;
  EXPECT_FALSE(o.getCheckAcceleration());
  // Called for its side effect: the angular getter leaves the check switched off, unlike the
  // linear one below.
  o.getCheckAccelerationAngularThreshold();
  EXPECT_FALSE(o.getCheckAcceleration());
  // The root of the stored square 100000.
  EXPECT_DOUBLE_EQ(o.getCheckAccelerationLinearThreshold(), 316.22776601683796);
  EXPECT_TRUE(o.getCheckAcceleration());
  EXPECT_EQ(o.getCheckSubscriberCount(), 1);
}

TEST_F(ZyFrameStepperOptionTest, ForceKinematicPartOffReleasesEveryUniverse) {
  Option o;
  FakeUniverse* first = addUniverse();
  FakeUniverse* second = addUniverse();
  o.setCheckForceKinematicPart(true);
  EXPECT_EQ(first->releases, 0);
  o.setCheckForceKinematicPart(false);
  o.setCheckForceKinematicPart(false);
  // Both switch-offs release, the second one too, although the check was already off. Switching on
  // releases nothing.
  EXPECT_EQ(first->releases, 2);
  EXPECT_EQ(second->releases, 2);
}

TEST_F(ZyFrameStepperOptionTest, VerboseReachesOnlyTheChecksNowSubscribed) {
  std::vector<std::string> journal;
  Option o;
  auto* early = new RecordingCheck("early", &journal);
  o.subscribeCheck(early);
  o.setCheckContactPenetration(true);
  o.setCheckAcceleration(false);  // created, not subscribed
  o.setVerbose(true);
  EXPECT_TRUE(early->mVerbose);
  // The list now holds early at 0 and the contact check at 1; late follows at 2 and the
  // acceleration check at 3.
  EXPECT_TRUE(o.getCheckSubscribers()[1]->mVerbose);
  auto* late = new RecordingCheck("late", &journal);
  o.subscribeCheck(late);
  EXPECT_FALSE(late->mVerbose);
  o.setCheckAcceleration(true);
  // It already existed when the flag was set but was not in the list, and subscribing it later
  // does not pass the flag on.
  EXPECT_FALSE(o.getCheckSubscribers()[3]->mVerbose);
  o.setVerbose(true);  // unchanged flag: nothing copied
  EXPECT_FALSE(late->mVerbose);
  // A real change of the flag, so it is copied to the subscribed checks again.
  o.setVerbose(false);
  EXPECT_FALSE(early->mVerbose);
  EXPECT_FALSE(o.getCheckSubscribers()[1]->mVerbose);
}

// Built-in checks, subscribed or not, and the subscribers left in the list all die with the
// option (the sanitizer build sees any leak); switching the kinematic-part check off on the way
// releases the universes.
TEST_F(ZyFrameStepperOptionTest, DestructionDeletesEveryCheck) {
  const int oldLevel = Zy::LogGetLevel();
  int deaths = 0;
  std::vector<std::string> journal;
  FakeUniverse* u = addUniverse();
  {
    Option o;
    for (const BuiltIn& b : kBuiltIns) b.set(o, true);
    // Leaves a built-in check that exists but is not in the list, so deleting the listed ones
    // alone would leak it.
    o.setCheckFastMoving(false);
    o.subscribeCheck(new RecordingCheck("a", &journal, true, &deaths));
    o.subscribeCheck(new RecordingCheck("b", &journal, true, &deaths));
    // Seven built-in checks minus the one switched off, plus a and b.
    EXPECT_EQ(o.getCheckSubscriberCount(), 8);
  }
  EXPECT_EQ(deaths, 2);
  // The block never switches the kinematic-part check off, so this one release comes from the
  // destruction.
  EXPECT_EQ(u->releases, 1);
  EXPECT_EQ(Zy::LogGetLevel(), 3);
  Zy::LogSetLevel(oldLevel);
}

TEST_F(ZyFrameStepperOptionTest, ForcingAndRestoreOverTwoUniverses) {
  Option o;
  addTwoUniverses();
  const auto before = groups();
  o.setForceIterativeSolver(true);
  o.preUpdateForce();
  EXPECT_TRUE(o.getForcing());
  // 10 records of construction for the first universe, 2 * 10 more for the second.
  ASSERT_EQ(o.getSavedSolverSettings().size(), 30u);
  for (unsigned int u = 0; u < 2; ++u)
    for (unsigned int j = 0; j < 10; ++j) {
      SCOPED_TRACE(10 * u + j);
      const Setting& g = universe(u)->groups[j];
      EXPECT_EQ(g.solverId, 1u);
      // Group 3 of the second universe was iterative already and keeps its limit of 7; the other
      // groups take the forced count of 1.
      EXPECT_EQ(g.iterationLimit, (u == 1 && j == 3) ? 7u : 1u);
      EXPECT_EQ(o.getSavedSolverSettings()[10 * u + j].solverId, (u == 1 && j == 3) ? 1u : 0u);
    }
  // The second universe fills records 10 to 19. From 20 on the records are unused and still hold
  // the values of construction.
  EXPECT_EQ(o.getSavedSolverSettings()[20].solverId, 0u);
  EXPECT_EQ(o.getSavedSolverSettings()[20].iterationLimit, 1u);

  o.postStep();
  // The restore also ends the forcing, so the next forced solve can save afresh.
  EXPECT_FALSE(o.getForcing());
  expectGroups(before);
}

// Each universe's groups go back to the records saved for that universe, whatever the others
// gained or lost, or whether one left, between the forcing and the restore; a group without a
// saved record keeps what it has.
TEST_F(ZyFrameStepperOptionTest, RestoreMatchesTheRecordsOfEachUniverse) {
  using Groups = std::vector<std::vector<Setting>>;
  struct Row {
    const char* name;
    std::function<void()> change;          // on the frame's universes
    std::function<void(Groups&)> expect;   // the same on the groups expected back
  };
  // Differs from the forced settings and from the saved ones, so it shows whether the restore
  // wrote to the added group.
  const Setting added{5, 50};
  // The lambdas look up universe(0) when they run, so they act on the frame made for their row.
  // Matching by a running index would fail here: with 11 groups in the first universe, group 0 of
  // the second would get record 11 and a limit of 31 instead of 30. With the first universe gone
  // it would get record 0 and a limit of 20.
  const Row rows[] = {
      {"the first gains a group", [&] { universe(0)->groups.push_back(added); },
       [&](Groups& g) { g[0].push_back(added); }},
      {"the first loses a group", [&] { universe(0)->groups.pop_back(); }, [](Groups& g) { g[0].pop_back(); }},
      {"the first leaves",
       [&] {
         // Fetched before the removal, because afterwards index 0 means the other universe.
         FakeUniverse* first = universe(0);
         frame->removeUniverse(asUniverse(first));
         delete first;
       },
       [](Groups& g) { g.erase(g.begin()); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The universes of the previous row still belong to the old frame, so each row starts with a
    // new one.
    Zy::ZyFrame::release();
    frame = Zy::ZyFrame::instance();
    Option o;
    addTwoUniverses();
    // Taken before the forcing; the row's expect function then applies the same change to this
    // copy.
    Groups expected = groups();
    o.setForceIterativeSolver(true);
    o.preUpdateForce();
    r.change();
    r.expect(expected);
    {
      ZyTest::LogCapture log;
      o.postStep();
    }
    // The counts come first, since expectGroups indexes the real groups by the expected sizes.
    ASSERT_EQ(frame->getUniverseCount(), expected.size());
    for (unsigned long u = 0; u < expected.size(); ++u) ASSERT_EQ(universe(u)->groups.size(), expected[u].size());
    expectGroups(expected);
  }
}

TEST_F(ZyFrameStepperOptionTest, ForcingNeedsTheDynamicsAction) {
  Option o;
  addTwoUniverses();
  o.setForceIterativeSolver(true);
  o.setUpdateActionDynamics(false);
  o.preUpdateForce();
  // The request to force stays set, but without the dynamics action no group is touched and
  // nothing waits to be restored.
  EXPECT_FALSE(o.getForcing());
  EXPECT_EQ(universe(0)->groups[0].solverId, 0u);
}

// The solve of every sub-step forces again; the settings saved by the first must survive.
TEST_F(ZyFrameStepperOptionTest, SubStepsDoNotOverwriteTheSavedSolverSettings) {
  Option o;
  addTwoUniverses();
  const auto before = groups();
  o.setForceIterativeSolver(true);
  // If the second pass saved again, it would record the forced settings, and the restore would
  // then leave the groups iterative.
  for (int subStep = 0; subStep < 3; ++subStep) o.preUpdateForce();
  o.postStep();
  expectGroups(before);
}

// A universe added during the step has no saved record: its groups keep what they have.
TEST_F(ZyFrameStepperOptionTest, GroupsWithoutASavedRecordAreLeftUnchanged) {
  Option o;
  addUniverse()->groups.assign(10, Setting{2, 30});
  o.setForceIterativeSolver(true);
  o.preUpdateForce();
  // Joins between saving and restoring. Its settings differ from the construction records of
  // solver 0 and limit 1, so a restore from an unused record would show.
  addUniverse()->groups.assign(10, Setting{3, 40});
  ZyTest::LogCapture log;
  o.postStep();
  EXPECT_TRUE(log.contains("ZyFrameStepperOption::forceIterativeSolverPost: frame, universe and solver parameter "
                           "content should not be done during the step. Restoring of the solver data may be wrong.",
                           Zy::kLogDebug));
  for (const Setting& g : universe(1)->groups) {
    EXPECT_EQ(g.solverId, 3u);
    EXPECT_EQ(g.iterationLimit, 40u);
  }
  // The universe that was there when the settings were saved is restored as usual, despite the
  // logged message.
  for (const Setting& g : universe(0)->groups) {
    EXPECT_EQ(g.solverId, 2u);
    EXPECT_EQ(g.iterationLimit, 30u);
  }
  EXPECT_EQ(o.getSavedSolverSettings().size(), 30u);
}

// The records of construction are not saved settings either.
TEST_F(ZyFrameStepperOptionTest, RestoreWithoutForcingChangesNoGroup) {
  Option o;
  o.setForceIterativeSolver(true);
  o.preUpdateForce();  // no universe yet
  addUniverse()->groups.assign(10, Setting{2, 30});
  ZyTest::LogCapture log;
  // Called directly, so that only the restore runs. Writing back the construction records would
  // turn solver 2 and limit 30 into 0 and 1.
  o.forceIterativeSolverPost();
  EXPECT_EQ(log.size(), 0u);
  for (const Setting& g : universe(0)->groups) {
    EXPECT_EQ(g.solverId, 2u);
    EXPECT_EQ(g.iterationLimit, 30u);
  }
}

TEST_F(ZyFrameStepperOptionTest, StaticCheckVisitsEveryUniverseInOrder) {
  Option o;
  FakeUniverse* a = addUniverse();
  FakeUniverse* b = addUniverse();
  FakeUniverse* c = addUniverse();
  o.staticCheck();
  // The universes are compared by address, so this checks the order and that each is visited
  // exactly once.
  EXPECT_EQ(gVerified, (std::vector<FakeUniverse*>{a, b, c}));
}

}  // namespace
