/*
 * Drives a frame-stepper option through its modes, check subscribers and iterative-solver forcing
 * without a simulation. The option reaches universes, solver groups, contacts and the abort flag
 * through virtual hooks, which a derived option answers from vectors that a test fills and reads
 * back. Subscribers write into a journal shared within the test, so one comparison proves both
 * which checks ran and in what order. Forcing is a pair of calls: preUpdateForce saves and
 * replaces the solver settings, and postStep puts them back. One test uses the plain option with
 * the real frame, which it releases at its end.
 */
#include <Zy/ZyFrame>
#include <Zy/ZyFrameStepperOption>
#include <gtest/gtest.h>
#include <support/LogCapture.h>
#include <support/RefusalTable.h>

#include <string>
#include <vector>

namespace {

using Option = Zy::ZyFrameStepperOption;
using Setting = Option::SolverSetting;

// Universes, solver groups, contacts and the frame's abort flag as plain vectors. Contacts are
// distinct addresses that are never dereferenced.
class TestOption : public Option {
 public:
  struct Universe {
    std::vector<Setting> groups;
    std::vector<Zy::ZyDynamicsContact*> contacts;
    // With this set the disable hook returns without erasing, so asking for the first contact
    // gives the same pointer again.
    bool stuck = false;  // enableContact(false) leaves the first contact enabled
  };

  std::vector<Universe> universes;
  bool aborted = false;
  // Counted apart from the flag, so that a test can clear aborted by hand and still see that a
  // second abort was requested.
  int abortCalls = 0;
  std::vector<unsigned int> verified;

  // Hands out the address of byte i of a static buffer, so equal i gives equal pointers and
  // different i different ones. i must stay within 0 to 63.
  static Zy::ZyDynamicsContact* contact(int i) {
    static char storage[64];
    return reinterpret_cast<Zy::ZyDynamicsContact*>(storage + i);
  }

 protected:
  bool getFrameStepAborted() const override { return aborted; }
  void setFrameStepAborted() override {
    aborted = true;
    ++abortCalls;
  }
  unsigned int getUniverseCount() const override { return static_cast<unsigned int>(universes.size()); }
  unsigned int getSolverGroupCount(unsigned int u) const override {
    return static_cast<unsigned int>(universes[u].groups.size());
  }
  Setting getSolverSetting(unsigned int u, unsigned int j) const override { return universes[u].groups[j]; }
  void setSolverSetting(unsigned int u, unsigned int j, const Setting& s) override { universes[u].groups[j] = s; }
  // Null on an empty list is what ends a loop that keeps disabling the first contact.
  Zy::ZyDynamicsContact* getFirstDynamicsContact(unsigned int u) override {
    return universes[u].contacts.empty() ? nullptr : universes[u].contacts.front();
  }
  // Erasing the contact moves the next one to the front: {0, 1, 2} becomes {1, 2} after contact 0
  // is disabled. An unknown contact leaves the list as it is.
  void disableDynamicsContact(unsigned int u, Zy::ZyDynamicsContact* c) override {
    if (universes[u].stuck) return;
    auto& list = universes[u].contacts;
    for (auto it = list.begin(); it != list.end(); ++it)
      if (*it == c) {
        list.erase(it);
        return;
      }
  }
  void verifyUniverse(unsigned int u) override { verified.push_back(u); }
};

// Records every call into a shared journal; answers `answer` from the per-partition checks.
class RecordingCheck : public Option::CheckSubscriber {
 public:
  // The journal must outlive the check, since each call writes through the pointer. deaths may be
  // null; otherwise the destructor increments it, which shows who deleted the check.
  RecordingCheck(std::string name, std::vector<std::string>* journal, bool answer = true, int* deaths = nullptr)
      : mName(std::move(name)), mJournal(journal), mAnswer(answer), mDeaths(deaths) {}
  ~RecordingCheck() override {
    if (mDeaths) ++*mDeaths;
  }
  bool preUpdateForceCheck() override { return note("pre"); }
  // note comes first in the expression because && stops at a false left side: with mAnswer in
  // front, a failing check would leave no trace in the journal.
  bool subPreUpdateForceCheck(Zy::ZyPartitionFilter*) override { return note("subPre") && mAnswer; }
  bool subPostUpdateForceCheck(Zy::ZyPartitionFilter*) override { return note("subPost") && mAnswer; }
  bool postUpdateForceCheck() override { return note("post"); }
  bool postStepCheck() override { return note("postStep"); }

 private:
  // Returns true so that it can stand inside a return expression. The three whole-step checks hand
  // that true on directly; mAnswer counts only in the two partition checks.
  bool note(const char* what) {
    mJournal->push_back(mName + "." + what);
    return true;
  }
  std::string mName;
  std::vector<std::string>* mJournal;
  bool mAnswer;
  int* mDeaths;
};

// Gives a non-null world with only an int behind it. It suits calls that treat the world as an
// address, not ones that read its fields.
QeldWorld* fakeWorld() {
  static int storage;
  return reinterpret_cast<QeldWorld*>(&storage);
}

// Compares all five actions at once, so a setter that also disturbs a neighbouring action is
// noticed. Failures are reported at these lines, hence the SCOPED_TRACE in callers that loop.
void expectActions(const Option& o, bool collision, bool dynamics, bool integrate, bool check, bool recovery) {
  EXPECT_EQ(o.getUpdateActionCollision(), collision);
  EXPECT_EQ(o.getUpdateActionDynamics(), dynamics);
  EXPECT_EQ(o.getUpdateActionIntegrate(), integrate);
  EXPECT_EQ(o.getUpdateActionCheck(), check);
  EXPECT_EQ(o.getUpdateActionRecovery(), recovery);
}

void expectConstructionState(const Option& o) {
  EXPECT_EQ(o.getStepperMode(), 0);
  expectActions(o, true, true, true, false, false);
  EXPECT_EQ(o.getRecoverySubstepCount(), 10u);
  EXPECT_FALSE(o.getForceIterativeSolver());
  EXPECT_EQ(o.getForcedIterationCount(), 1);
  EXPECT_FALSE(o.getForcing());
  EXPECT_FALSE(o.getVerbose());
  EXPECT_EQ(o.getCheckSubscriberCount(), 0);
  // ASSERT leaves only this helper, not the calling test. The ten records exist before any
  // forcing, each with solver 0 and limit 1; the forcing tests rely on telling these apart from
  // really saved settings.
  ASSERT_EQ(o.getSavedSolverSettings().size(), 10u);
  for (const Setting& s : o.getSavedSolverSettings()) {
    EXPECT_EQ(s.solverId, 0u);
    EXPECT_EQ(s.iterationLimit, 1u);
  }
}

TEST(ZyFrameStepperOptionTest, AfterConstruction) {
  TestOption o;
  expectConstructionState(o);
  SCOPED_TRACE("static instance");
  // The static instance is shared by the whole process, so this holds only while no test run
  // earlier has changed it.
  expectConstructionState(Option::sZyFrameStepperOption);
}

TEST(ZyFrameStepperOptionTest, ModesSetTheirActions) {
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
  TestOption o;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    o.setStepperMode(r.mode);
    EXPECT_EQ(o.getStepperMode(), r.mode);
    expectActions(o, r.collision, r.dynamics, r.integrate, r.check, r.recovery);
    // 7 and above store the mode and keep every action.
    for (int custom : {7, 12}) {
      // Run after every row and not once, because the kept actions differ by row: after kModeNone
      // all five must stay off, after kModeFullWithCheckAndRecovery all five on.
      o.setStepperMode(static_cast<Option::StepperModeEnum>(custom));
      EXPECT_EQ(o.getStepperMode(), custom);
      expectActions(o, r.collision, r.dynamics, r.integrate, r.check, r.recovery);
    }
  }
}

TEST(ZyFrameStepperOptionTest, SingleActionSetterMakesModeSeven) {
  TestOption o;
  // Starts from the mode with all five actions on, so the one switched off is the only false
  // expected below.
  o.setStepperMode(Option::kModeFullWithCheckAndRecovery);
  o.setUpdateActionIntegrate(false);
  EXPECT_EQ(o.getStepperMode(), 7);
  expectActions(o, true, true, false, true, true);

  // Each of the other setters does the same to its own action only.
  o.setStepperMode(Option::kModeFull);
  o.setUpdateActionCheck(true);
  EXPECT_EQ(o.getStepperMode(), 7);
  o.setUpdateActionRecovery(true);
  o.setUpdateActionDynamics(false);
  o.setUpdateActionCollision(false);
  // Traced from kModeFull (on, on, on, off, off): check and recovery go on, dynamics and collision
  // go off, and integrate is the one left untouched.
  expectActions(o, false, false, true, true, true);

  o.resetStepperMode();
  EXPECT_EQ(o.getStepperMode(), 0);
  expectActions(o, true, true, true, false, false);
}

TEST(ZyFrameStepperOptionTest, RecoverySubstepCount) {
  TestOption o;
  {
    ZyTest::LogCapture log;
    o.setRecoverySubstepCount(0);
    EXPECT_TRUE(log.contains("ZyFrameStepperOption::setRecoverySubstepCount: @cout must be superior to 1.",
                             Zy::kLogDebug));
    // The refused 0 leaves the constructed 10 in place; it is not raised to 1.
    EXPECT_EQ(o.getRecoverySubstepCount(), 10u);
  }
  for (unsigned int n : {1u, 1000u}) {
    o.setRecoverySubstepCount(n);
    EXPECT_EQ(o.getRecoverySubstepCount(), n);
  }
}

TEST(ZyFrameStepperOptionTest, BadValuesAreRefused) {
  TestOption o;
  // Mode 1 differs from the constructed 0, so the last expectation also shows that a refused mode
  // does not fall back to the default.
  o.setStepperMode(Option::kModeFullWithCheck);
  // Each row holds the message, the refused call and a reading of the value that call could have
  // changed. For the batches that is abortCalls: a bad range or a null world must not count as a
  // failed check.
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
      {"ZyFrameStepperOption::preUpdateForce: world is null.\n", [&] { o.preUpdateForce(nullptr, 0, 1); },
       [&] { return double(o.abortCalls); }},
      {"ZyFrameStepperOption::postUpdateForce: [3, 2) is not a batch of partitions.\n",
       [&] { o.postUpdateForce(fakeWorld(), 3, 2); }, [&] { return double(o.abortCalls); }},
      {"ZyFrameStepperOption::preUpdateForce: [-1, 2) is not a batch of partitions.\n",
       [&] { o.preUpdateForce(fakeWorld(), -1, 2); }, [&] { return double(o.abortCalls); }},
  };
  // The size passed is that of the base Option, so the vectors and counters added by TestOption
  // lie outside it.
  ZyTest::expectRefused(cases, &o, sizeof(Option));
  EXPECT_EQ(o.getStepperMode(), 1);
}

TEST(ZyFrameStepperOptionTest, CollisionOffDisablesEveryDynamicsContact) {
  // -1 is a marker for the single-action setter, not a mode. The other two values are modes that
  // turn collision off, so all three ways must empty the contact lists.
  for (int mode : {-1, int(Option::kModeNone), int(Option::kModeDynamicsOnly)}) {
    SCOPED_TRACE(mode);
    TestOption o;
    o.universes.resize(2);
    o.universes[0].contacts = {TestOption::contact(0), TestOption::contact(1), TestOption::contact(2)};
    o.universes[1].contacts = {TestOption::contact(3)};
    if (mode < 0)
      o.setUpdateActionCollision(false);
    else
      o.setStepperMode(static_cast<Option::StepperModeEnum>(mode));
    EXPECT_TRUE(o.universes[0].contacts.empty());
    EXPECT_TRUE(o.universes[1].contacts.empty());
    EXPECT_FALSE(o.getUpdateActionCollision());
  }
}

// A contact that stays first after enableContact(false) used to loop for ever.
TEST(ZyFrameStepperOptionTest, CollisionOffStopsOnAContactThatStaysFirst) {
  TestOption o;
  o.universes.resize(2);
  o.universes[0].contacts = {TestOption::contact(0), TestOption::contact(1)};
  o.universes[0].stuck = true;
  o.universes[1].contacts = {TestOption::contact(2), TestOption::contact(3)};
  ZyTest::LogCapture log;
  // The log capture is already in place here, because the message comes from inside this call.
  // Universe 0 keeps both contacts and yields a single message, not one for each attempt.
  o.setUpdateActionCollision(false);
  EXPECT_EQ(o.universes[0].contacts.size(), 2u);
  EXPECT_TRUE(o.universes[1].contacts.empty());  // the next universe is still served
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(o.getStepperMode(), 7);
}

TEST(ZyFrameStepperOptionTest, PartitionChecksRunOnlyWithTheCheckAction) {
  std::vector<std::string> journal;
  TestOption o;
  // The check answers false, so if it ran by mistake it would show twice: as a journal entry and
  // as an abort.
  o.subscribeCheck(new RecordingCheck("a", &journal, false));
  o.preUpdateForce(fakeWorld(), 0, 4);
  o.postUpdateForce(fakeWorld(), 0, 4);
  o.preUpdateForce();
  o.postUpdateForce();
  o.postStep();
  EXPECT_TRUE(journal.empty());
  EXPECT_FALSE(o.aborted);
}

TEST(ZyFrameStepperOptionTest, FailedPartitionCheckAbortsAndSkipsTheRest) {
  std::vector<std::string> journal;
  TestOption o;
  o.setUpdateActionCheck(true);
  o.subscribeCheck(new RecordingCheck("a", &journal));
  o.subscribeCheck(new RecordingCheck("b", &journal, false));
  o.subscribeCheck(new RecordingCheck("c", &journal));

  // The batch runs a, then b, whose false answer stops the list before c. That one failure gives
  // one abort request.
  o.preUpdateForce(fakeWorld(), 0, 2);
  EXPECT_EQ(journal, (std::vector<std::string>{"a.subPre", "b.subPre"}));
  EXPECT_TRUE(o.aborted);
  EXPECT_EQ(o.abortCalls, 1);

  // Once the step is aborted no later batch is checked.
  journal.clear();
  o.postUpdateForce(fakeWorld(), 2, 3);
  EXPECT_TRUE(journal.empty());

  // Clearing the flag by hand stands for a new step. The same batch that was skipped above is now
  // checked, fails at b again and raises abortCalls to 2.
  o.aborted = false;
  o.postUpdateForce(fakeWorld(), 2, 3);
  EXPECT_EQ(journal, (std::vector<std::string>{"a.subPost", "b.subPost"}));
  EXPECT_EQ(o.abortCalls, 2);
}

// Without the test hooks the abort goes to the current frame, and is read back from it.
TEST(ZyFrameStepperOptionTest, FailedPartitionCheckAbortsTheFrameStep) {
  std::vector<std::string> journal;
  Option o;
  o.setUpdateActionCheck(true);
  o.subscribeCheck(new RecordingCheck("a", &journal, false));
  o.preUpdateForce(fakeWorld(), 0, 1);  // no frame: nothing to abort, nothing kept
  o.preUpdateForce(fakeWorld(), 1, 2);
  // Two entries prove that the first failure was not remembered: a stored abort would have kept
  // the second batch from being checked.
  EXPECT_EQ(journal.size(), 2u);

  // From here on there is a frame to hold the abort. The expectation before the next call makes
  // sure that the two earlier failures have not reached it.
  Zy::ZyFrame* frame = Zy::ZyFrame::instance();
  journal.clear();
  EXPECT_FALSE(frame->getStepAborted());
  o.preUpdateForce(fakeWorld(), 0, 1);
  EXPECT_TRUE(frame->getStepAborted());
  o.postUpdateForce(fakeWorld(), 0, 1);
  EXPECT_EQ(journal, (std::vector<std::string>{"a.subPre"}));
  // The frame is a process-wide singleton with its abort flag now set; left alive, it would carry
  // that state into later tests.
  Zy::ZyFrame::release();
}

TEST(ZyFrameStepperOptionTest, WholeStepChecksRunInListOrderAndNeverAbort) {
  std::vector<std::string> journal;
  TestOption o;
  o.setUpdateActionCheck(true);
  o.subscribeCheck(new RecordingCheck("a", &journal, false));
  o.subscribeCheck(new RecordingCheck("b", &journal, false));
  o.preUpdateForce();
  o.postUpdateForce();
  o.postStep();
  // Each phase goes through the whole list before the next phase starts, in order of subscription.
  EXPECT_EQ(journal, (std::vector<std::string>{"a.pre", "b.pre", "a.post", "b.post", "a.postStep", "b.postStep"}));
  EXPECT_FALSE(o.aborted);
}

TEST(ZyFrameStepperOptionTest, SubscribersAreOwnedAndListedOnce) {
  int deaths = 0;
  std::vector<std::string> journal;
  auto* kept = new RecordingCheck("kept", &journal, true, &deaths);
  {
    TestOption o;
    auto* a = new RecordingCheck("a", &journal, true, &deaths);
    EXPECT_TRUE(o.subscribeCheck(a));
    // A second entry for the same pointer would mean a second delete when the option is destroyed,
    // so the duplicate is refused and the count below is 2, not 3.
    EXPECT_FALSE(o.subscribeCheck(a));
    EXPECT_TRUE(o.subscribeCheck(kept));
    EXPECT_EQ(o.getCheckSubscriberCount(), 2);
    EXPECT_TRUE(o.unsubscribeCheck(kept));  // handed back
    EXPECT_FALSE(o.unsubscribeCheck(kept));
    EXPECT_TRUE(o.hasCheck(a));
    EXPECT_FALSE(o.hasCheck(kept));
  }
  // Leaving the block destroyed the option and with it a, the one check it still owned. kept was
  // unsubscribed before, so it is alive and the test has to delete it.
  EXPECT_EQ(deaths, 1);
  delete kept;
}

TEST(ZyFrameStepperOptionTest, VerboseReachesOnlyTheChecksNowSubscribed) {
  std::vector<std::string> journal;
  TestOption o;
  auto* early = new RecordingCheck("early", &journal);
  o.subscribeCheck(early);
  o.setVerbose(true);
  EXPECT_TRUE(early->mVerbose);
  auto* late = new RecordingCheck("late", &journal);
  o.subscribeCheck(late);
  EXPECT_FALSE(late->mVerbose);
  // late is still quiet although the option is verbose: the flag is copied to the checks only when
  // its value changes, not on subscription.
  o.setVerbose(true);  // unchanged flag: nothing copied
  EXPECT_FALSE(late->mVerbose);
  o.setVerbose(false);
  EXPECT_FALSE(early->mVerbose);
}

// Not copyable, so the test builds the fixture in place.
void fillTwoUniverses(TestOption& o) {
  o.universes.resize(2);
  for (unsigned int u = 0; u < 2; ++u) {
    o.universes[u].groups.clear();
    // Limits run from 20 to 29 in universe 0 and from 30 to 39 in universe 1, so no two groups are
    // alike and a restore from the wrong index shows.
    for (unsigned int j = 0; j < 10; ++j) o.universes[u].groups.push_back({0, 20 + 10 * u + j});
  }
  o.universes[1].groups[3] = {1, 7};  // already iterative
}

TEST(ZyFrameStepperOptionTest, ForcingAndRestoreOverTwoUniverses) {
  TestOption o;
  fillTwoUniverses(o);
  // A deep copy of the vectors, taken before forcing overwrites the groups, to compare with after
  // the restore.
  const auto before = o.universes;
  o.setForceIterativeSolver(true);
  o.preUpdateForce();
  EXPECT_TRUE(o.getForcing());
  // 10 records of construction for the first universe, 2 * 10 more for the second.
  ASSERT_EQ(o.getSavedSolverSettings().size(), 30u);
  for (unsigned int u = 0; u < 2; ++u)
    for (unsigned int j = 0; j < 10; ++j) {
      SCOPED_TRACE(10 * u + j);
      const Setting& g = o.universes[u].groups[j];
      EXPECT_EQ(g.solverId, 1u);
      // Forced groups get the default forced iteration count, 1. Group 3 of universe 1 was
      // iterative already and keeps its own 7.
      EXPECT_EQ(g.iterationLimit, (u == 1 && j == 3) ? 7u : 1u);
      // Records are indexed by 10 * u + j, so the group that was already iterative is record 13,
      // the only one saved with solver 1.
      EXPECT_EQ(o.getSavedSolverSettings()[10 * u + j].solverId, (u == 1 && j == 3) ? 1u : 0u);
    }
  // Records 20 to 29 belong to no universe here and still hold their constructed values.
  EXPECT_EQ(o.getSavedSolverSettings()[20].solverId, 0u);
  EXPECT_EQ(o.getSavedSolverSettings()[20].iterationLimit, 1u);

  o.postStep();
  EXPECT_FALSE(o.getForcing());
  for (unsigned int u = 0; u < 2; ++u)
    for (unsigned int j = 0; j < 10; ++j) {
      EXPECT_EQ(o.universes[u].groups[j].solverId, before[u].groups[j].solverId);
      EXPECT_EQ(o.universes[u].groups[j].iterationLimit, before[u].groups[j].iterationLimit);
    }
}

TEST(ZyFrameStepperOptionTest, ForcingNeedsTheDynamicsAction) {
  TestOption o;
  fillTwoUniverses(o);
  o.setForceIterativeSolver(true);
  // Forcing was requested, but without a dynamics action there is no solve to force, so the groups
  // keep solver 0.
  o.setUpdateActionDynamics(false);
  o.preUpdateForce();
  EXPECT_FALSE(o.getForcing());
  EXPECT_EQ(o.universes[0].groups[0].solverId, 0u);
}

// The solve of every sub-step forces again; the settings saved by the first must survive.
TEST(ZyFrameStepperOptionTest, SubStepsDoNotOverwriteTheSavedSolverSettings) {
  TestOption o;
  fillTwoUniverses(o);
  const auto before = o.universes;
  o.setForceIterativeSolver(true);
  // Three forcings against one restore. If the second pass saved again, it would record the forced
  // solver 1 and postStep would restore that.
  for (int subStep = 0; subStep < 3; ++subStep) o.preUpdateForce();
  o.postStep();
  for (unsigned int u = 0; u < 2; ++u)
    for (unsigned int j = 0; j < 10; ++j) {
      SCOPED_TRACE(10 * u + j);
      EXPECT_EQ(o.universes[u].groups[j].solverId, before[u].groups[j].solverId);
      EXPECT_EQ(o.universes[u].groups[j].iterationLimit, before[u].groups[j].iterationLimit);
    }
}

// A universe added during the step has no saved record: its groups keep what they have.
TEST(ZyFrameStepperOptionTest, GroupsWithoutASavedRecordAreLeftUnchanged) {
  TestOption o;
  o.universes.resize(1);
  // Solver 2 with limit 30 differs from both the forced values and the constructed record, so a
  // wrong source for the restore is recognisable.
  o.universes[0].groups.assign(10, Setting{2, 30});
  o.setForceIterativeSolver(true);
  o.preUpdateForce();
  TestOption::Universe added;
  added.groups.assign(10, Setting{3, 40});
  // Added between forcing and restore. Its records 10 to 19 hold constructed values at best;
  // writing them back would turn {3, 40} into {0, 1}.
  o.universes.push_back(added);
  ZyTest::LogCapture log;
  o.postStep();
  EXPECT_TRUE(log.contains("ZyFrameStepperOption::forceIterativeSolverPost: frame, universe and solver parameter "
                           "content should not be done during the step. Restoring of the solver data may be wrong.",
                           Zy::kLogDebug));
  for (const Setting& g : o.universes[1].groups) {
    EXPECT_EQ(g.solverId, 3u);
    EXPECT_EQ(g.iterationLimit, 40u);
  }
  for (const Setting& g : o.universes[0].groups) {
    EXPECT_EQ(g.solverId, 2u);
    EXPECT_EQ(g.iterationLimit, 30u);
  }
  EXPECT_EQ(o.getSavedSolverSettings().size(), 30u);
}

// The records of construction are not saved settings either.
TEST(ZyFrameStepperOptionTest, RestoreWithoutForcingChangesNoGroup) {
  TestOption o;
  o.setForceIterativeSolver(true);
  o.preUpdateForce();  // no universe yet
  o.universes.resize(1);
  o.universes[0].groups.assign(10, Setting{2, 30});
  ZyTest::LogCapture log;
  // Called directly, after a forcing pass that met no universe. The constructed records must not
  // be taken for saved ones, which would set the groups to {0, 1}, and there is nothing to warn
  // about.
  o.forceIterativeSolverPost();
  EXPECT_EQ(log.size(), 0u);
  for (const Setting& g : o.universes[0].groups) {
    EXPECT_EQ(g.solverId, 2u);
    EXPECT_EQ(g.iterationLimit, 30u);
  }
}

TEST(ZyFrameStepperOptionTest, StaticCheckVisitsEveryUniverseInOrder) {
  TestOption o;
  o.universes.resize(3);
  // The option is in its constructed mode with the check action off, so this visit does not depend
  // on that action.
  o.staticCheck();
  EXPECT_EQ(o.verified, (std::vector<unsigned int>{0, 1, 2}));
}

}  // namespace
