// The constraint base through the hinge and a plain constraint of the test's own: the shared
// pool, the enabling rule, the kinematic-update registration, destruction callbacks, slot and
// record refusals, and what happens when a part or a universe goes away under a constraint.
#include <Zy/ZyConstraint>
#include <Zy/ZyFrame>
#include <Zy/ZyFrameStepperOption>
#include <Zy/ZyHinge>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <Zy/ZyUniverseObserver>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "QelPool.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldJoints.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyConstraint;
using Zy::ZyFrame;
using Zy::ZyHinge;
using Zy::ZyPart;
using Zy::ZyUniverse;

// A constraint of any slot count over a low-level record the test gives (null: a failed pool).
class Plain : public ZyConstraint {
 public:
  Plain(QeldBaseConstraint* record, int slots) : ZyConstraint(record, slots) {}
  ~Plain() override { enable(false); }
  const char* getClassName() const override { return "Plain"; }
};

// The pool as takeRecord hands it to a joint class (the only way to it), read by a test that runs
// alone.
const QelPool* thePool() {
  static const QelPool* seen = nullptr;
  ZyConstraint::takeRecord([](QelPool* pool) -> QeldBaseConstraint* {
    seen = pool;
    return nullptr;
  });
  return seen;
}

class ZyConstraintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    universe = new ZyUniverse(100, 1000, nullptr);
    other = new ZyUniverse(100, 1000, nullptr);
    ZyFrame::instance()->addUniverse(universe);
    ZyFrame::instance()->addUniverse(other);
  }
  void TearDown() override { ZyFrame::release(); }

  ZyPart* dynamicPart(ZyUniverse* in, double x = 0.0) {
    auto* part = new ZyPart(1.0);
    part->setPosition(x, 0.0, 0.0);
    if (in) in->addPart(part);
    return part;
  }
  static bool inEffect(const ZyConstraint& c) { return QeldConstraintIsEnabled(c.getQeldConstraint()) != 0; }
  static bool registered(const ZyConstraint& c) { return c.getQeldConstraint()->needKinematicUpdate == 1; }

  ZyUniverse* universe = nullptr;
  ZyUniverse* other = nullptr;
};

// In effect exactly when the user's flag is set, the constraint is in a universe, a slot holds a
// part and every part present is in some universe. The last rows hold two parts, the second
// outside every universe: one part out is enough to keep the constraint out of effect, and its
// joining the universe brings the constraint into effect.
TEST_F(ZyConstraintTest, IsInEffectExactlyWhileItsEnablingRuleHolds) {
  for (int row = 0; row < 17; ++row) {
    const bool secondOutside = row == 16;
    const bool enabled = secondOutside || (row & 1), inUniverse = secondOutside || (row & 2);
    const bool partPresent = secondOutside || (row & 4), partInUniverse = secondOutside || (row & 8);
    SCOPED_TRACE("enabled " + std::to_string(enabled) + ", in universe " + std::to_string(inUniverse) +
                 ", part " + std::to_string(partPresent) + ", part in a universe " + std::to_string(partInUniverse) +
                 ", second part outside " + std::to_string(secondOutside));
    ZyPart* part = dynamicPart(partInUniverse ? universe : nullptr);
    ZyPart* second = dynamicPart(nullptr, 1.0);
    auto* hinge = new ZyHinge;
    if (partPresent) hinge->setPart(0, part);
    if (secondOutside) hinge->setPart(1, second);
    if (inUniverse) universe->addConstraint(hinge);
    hinge->enable(enabled);
    EXPECT_EQ(inEffect(*hinge), !secondOutside && enabled && inUniverse && partPresent && partInUniverse);
    EXPECT_EQ(hinge->isEnabled(), enabled);
    EXPECT_EQ(hinge->getUniverse(), inUniverse ? universe : nullptr);
    if (secondOutside) {
      universe->addPart(second);
      EXPECT_TRUE(inEffect(*hinge));
    }
    delete hinge;
    delete part;
    delete second;
  }
}

// A part in another universe counts as present, but its body moves in that universe's world: the
// constraint refuses to put its record into effect (a record joining bodies of another world would
// throw the partitioner's counts off every step) and the box falls freely, with nothing else said
// while it falls. Moved into the constraint's universe, the part takes the constraint into effect.
TEST_F(ZyConstraintTest, APartInAnotherUniverseKeepsTheConstraintOutOfEffect) {
  ZyPart* box = dynamicPart(universe);
  auto* hinge = new ZyHinge;
  hinge->setName("h");
  hinge->setPart(0, box);
  ZyTest::LogCapture log;
  other->addConstraint(hinge);
  EXPECT_FALSE(inEffect(*hinge));
  EXPECT_TRUE(hinge->isEnabled());
  EXPECT_TRUE(log.contains("ZyConstraint::enable: constraint [h] holds a part of another universe: not in effect.\n",
                           Zy::kLogDebug));
  log.clear();
  const double h = ZyFrame::instance()->getTimeStep();
  constexpr int kSteps = 30;
  for (int n = 0; n < kSteps; ++n) ZyFrame::instance()->step();
  EXPECT_EQ(log.size(), 0u);
  // Free fall with the step's symplectic Euler: z = -g·h²·n(n+1)/2.
  EXPECT_NEAR(box->getPosition()[2], -9.80665 * h * h * kSteps * (kSteps + 1) / 2.0, 1e-9);
  universe->removePart(box);
  other->addPart(box);
  EXPECT_TRUE(inEffect(*hinge));
  for (int n = 0; n < 3; ++n) ZyFrame::instance()->step();
  EXPECT_EQ(log.size(), 0u);
}

TEST_F(ZyConstraintTest, DisablingKeepsTheUniverseAndEnablingAgainTakesEffect) {
  ZyPart* part = dynamicPart(universe);
  auto* hinge = new ZyHinge;
  hinge->setPart(0, part);
  universe->addConstraint(hinge);
  ASSERT_TRUE(inEffect(*hinge));
  hinge->enable(false);
  EXPECT_FALSE(inEffect(*hinge));
  EXPECT_EQ(hinge->getUniverse(), universe);
  EXPECT_EQ(universe->getConstraints(), std::vector<ZyConstraint*>{hinge});
  EXPECT_EQ(hinge->getQeldConstraint()->world, universe->getQeldWorld());
  hinge->enable(true);
  EXPECT_TRUE(inEffect(*hinge));
  // A part leaving every universe takes the constraint out of effect.
  universe->removePart(part);
  EXPECT_FALSE(inEffect(*hinge));
  delete part;
}

// Clearing an empty slot reaches nothing below: the last solve's results and the partitioner's
// data of a constraint in effect stay as they were.
TEST_F(ZyConstraintTest, ClearingAnEmptySlotMakesNoLowLevelCall) {
  ZyPart* part = dynamicPart(universe);
  ZyHinge hinge;
  hinge.setPart(0, part);
  universe->addConstraint(&hinge);
  QeldBaseConstraint* c = hinge.getQeldConstraint();
  c->header.lambda[0] = 5.0;
  c->edge.partition = 7;
  hinge.setPart(1, nullptr);
  EXPECT_EQ(c->header.lambda[0], 5.0);
  EXPECT_EQ(c->edge.partition, 7);
  EXPECT_TRUE(inEffect(hinge));
  universe->removeConstraint(&hinge);
}

// The base is abstract: every joint class names itself.
static_assert(std::is_abstract_v<ZyConstraint>);

// The first constraint makes the pool: 1000 records of the largest kind, each further block twice
// the one before; the last one destroyed frees it, and the next constraint makes another.
TEST_F(ZyConstraintTest, ThePoolLivesWhileConstraintsDo) {
  ASSERT_EQ(ZyConstraint::getLiveConstraintCount(), 0u);
  EXPECT_FALSE(ZyConstraint::hasConstraintPool());
  std::vector<ZyHinge*> hinges;
  hinges.push_back(new ZyHinge);
  ASSERT_TRUE(ZyConstraint::hasConstraintPool());
  const QelPool* pool = thePool();
  EXPECT_EQ(pool->structSize, QeldConstraintUnionSize);
  EXPECT_EQ(pool->initialCount, 1000);
  EXPECT_FLOAT_EQ(pool->growthFactor, 2.0f);
  for (int i = 1; i <= 1000; ++i) hinges.push_back(new ZyHinge);
  EXPECT_EQ(pool->used, 1001);
  ASSERT_NE(pool->block, nullptr);
  ASSERT_NE(pool->block->next, nullptr);
  auto slots = [pool](const QelPoolBlock* b) { return (b->end - b->first) / pool->stride; };
  EXPECT_EQ(slots(pool->block->next), 1000);
  EXPECT_EQ(slots(pool->block), 2000);
  EXPECT_EQ(ZyConstraint::getLiveConstraintCount(), 1001u);
  for (ZyHinge* h : hinges) delete h;
  EXPECT_FALSE(ZyConstraint::hasConstraintPool());
  ZyHinge next;
  EXPECT_TRUE(ZyConstraint::hasConstraintPool());
  EXPECT_EQ(thePool()->used, 1);
}

// Callbacks run once each, in registration order, after the constraint left its universe and
// before its parts let go of it; an unregistered one never runs. Ids rise by one.
TEST_F(ZyConstraintTest, DestructionCallbacksRunFirstInOrderOnce) {
  ZyPart* part = dynamicPart(universe);
  auto* hinge = new ZyHinge;
  hinge->setPart(0, part);
  universe->addConstraint(hinge);
  std::vector<std::string> heard;
  const int first = hinge->registerDestructionCallback([&] {
    const bool listed = !universe->getConstraints().empty();
    heard.push_back(!listed && !hinge->getUniverse() && hinge->getPart(0) == part ? "first, parts held" : "first");
  });
  const int dropped = hinge->registerDestructionCallback([&] { heard.push_back("dropped"); });
  const int last = hinge->registerDestructionCallback([&] { heard.push_back("last"); });
  EXPECT_EQ(dropped, first + 1);
  EXPECT_EQ(last, first + 2);
  hinge->unregisterDestructionCallback(dropped);
  hinge->unregisterDestructionCallback(12345);
  delete hinge;
  EXPECT_EQ(heard, (std::vector<std::string>{"first, parts held", "last"}));
  EXPECT_TRUE(universe->getConstraints().empty());
  EXPECT_EQ(part->getConstraintCount(), 0u);
}

// A callback may delete the constraint's universe (the constraint is out of its list by then, so
// it is deleted once), and one that throws is logged at error level without stopping the others or
// leaving the destructor.
TEST_F(ZyConstraintTest, CallbacksMayDeleteTheUniverseOrThrow) {
  ZyPart* part = dynamicPart(nullptr);
  auto* hinge = new ZyHinge;
  hinge->setName("h");
  hinge->setPart(0, part);
  universe->addConstraint(hinge);
  ZyFrame::instance()->removeUniverse(universe);
  std::vector<std::string> heard;
  hinge->registerDestructionCallback([&] {
    delete universe;
    universe = nullptr;
    heard.push_back("universe deleted");
  });
  hinge->registerDestructionCallback([] { throw std::runtime_error("boom"); });
  hinge->registerDestructionCallback([] { throw 7; });
  hinge->registerDestructionCallback([&] { heard.push_back("last"); });
  ZyTest::LogCapture log;
  delete hinge;
  EXPECT_EQ(heard, (std::vector<std::string>{"universe deleted", "last"}));
  EXPECT_TRUE(log.contains("ZyConstraint::~ZyConstraint: a destruction callback of constraint [h] threw: boom.\n",
                           Zy::kLogError));
  EXPECT_TRUE(log.contains("ZyConstraint::~ZyConstraint: a destruction callback of constraint [h] threw.\n",
                           Zy::kLogError));
  EXPECT_EQ(part->getConstraintCount(), 0u);
  EXPECT_EQ(ZyConstraint::getLiveConstraintCount(), 0u);
  delete part;
}

// A hinge between two moving bodies is registered for the kinematic update; a lock that does not
// move takes it out, one that moves faster than 1e-7 puts it back; locking the whole constraint
// takes it out and unlocking puts it back.
TEST_F(ZyConstraintTest, RegistrationForTheKinematicUpdate) {
  ZyHinge hinge;
  universe->addConstraint(&hinge);
  hinge.setPart(0, dynamicPart(universe));
  hinge.setPart(1, dynamicPart(universe, 1.0));
  EXPECT_TRUE(registered(hinge));
  ASSERT_EQ(hinge.getLockVelocity(0), 0.0);
  EXPECT_TRUE(hinge.setControl(0, ZyConstraint::kLocked));
  EXPECT_FALSE(registered(hinge));
  struct Step {
    double velocity;
    bool registered;
  };
  for (const Step& s : {Step{1e-8, false}, Step{1e-6, true}, Step{0.0, false}, Step{1e-6, true}}) {
    hinge.setLockVelocity(0, s.velocity);
    EXPECT_EQ(registered(hinge), s.registered) << "lock velocity " << s.velocity;
  }
  hinge.lockAll(true);
  EXPECT_TRUE(hinge.isLockedAll());
  EXPECT_FALSE(registered(hinge));
  hinge.lockAll(false);
  EXPECT_FALSE(hinge.isLockedAll());
  EXPECT_TRUE(registered(hinge));
  universe->removeConstraint(&hinge);
}

TEST_F(ZyConstraintTest, GivingTheFirstTwoSlotsOnePartIsKeptWithAWarning) {
  ZyTest::LogCapture log;
  ZyPart* part = dynamicPart(universe);
  ZyHinge hinge;
  hinge.setName("twice");
  hinge.setPart(0, part);
  hinge.setPart(1, part);
  EXPECT_EQ(log.count("ZyConstraint::setPart: constraint twice has its two first parts set to the same value, the "
                      "constraint might not work correctly.\n"),
            1u);
  EXPECT_EQ(hinge.getPart(0), part);
  EXPECT_EQ(hinge.getPart(1), part);
  EXPECT_EQ(part->getConstraintCount(), 1u);
  // Both slots act on one body: the constraint has nothing to do and stays out of the kinematic
  // update, whatever its lock moves.
  EXPECT_EQ(hinge.getQeldConstraint()->merged, 1);
  hinge.setControl(0, ZyConstraint::kLocked);
  hinge.setLockVelocity(0, 1.0);
  EXPECT_FALSE(registered(hinge));
  hinge.setPart(0, nullptr);  // the part stays listed while slot 1 holds it
  EXPECT_EQ(part->getConstraintCount(), 1u);
  hinge.setPart(1, nullptr);
  EXPECT_EQ(part->getConstraintCount(), 0u);
}

// A slot outside [0, slot count) is refused in the method's name; getters answer null or zeros.
TEST_F(ZyConstraintTest, SlotsOutOfRangeAreRefused) {
  ZyPart* part = dynamicPart(universe);
  ZyHinge hinge;
  hinge.setName("h");
  hinge.setPart(0, part);
  const double p[3] = {1.0, 2.0, 3.0};
  for (int slot : {-1, 2}) {
    ZyTest::LogCapture log;
    hinge.setPart(slot, part);
    hinge.setPartAttachmentPosition(slot, p);
    hinge.setPartAttachmentAxis(slot, p);
    EXPECT_EQ(hinge.getPart(slot), nullptr);
    double out[3] = {7.0, 7.0, 7.0}, second[3] = {7.0, 7.0, 7.0};
    hinge.getPartAttachmentPosition(slot, out);
    EXPECT_EQ(out[0] + out[1] + out[2], 0.0);
    hinge.getPartAttachmentAxes(slot, out, second);
    EXPECT_EQ(second[0] + second[1] + second[2], 0.0);
    hinge.getPartForce(slot, out);
    EXPECT_EQ(out[0] + out[1] + out[2], 0.0);
    EXPECT_EQ(hinge.getPartAttachment(slot), nullptr);
    EXPECT_TRUE(log.contains("ZyConstraint::setPart: slot " + std::to_string(slot) +
                             " is not in [0, 2) for constraint [h].\n"));
    EXPECT_TRUE(log.contains("ZyConstraint::getPartAttachmentPosition: slot " + std::to_string(slot) +
                             " is not in [0, 2) for constraint [h].\n"));
  }
  EXPECT_EQ(hinge.getPart(0), part);
  EXPECT_EQ(hinge.getPartCount(), 1);
  EXPECT_EQ(part->getConstraintCount(), 1u);
}

// Copying one slot's frame to the other is for constraints of two slots only.
TEST_F(ZyConstraintTest, UpdatingTheAttachmentFromAPartNeedsExactlyTwoSlots) {
  Plain three(ZyConstraint::takeRecord(QeldHingeCreateInPool), 1);
  three.setName("one");
  ZyTest::LogCapture log;
  three.updateAttachmentFromPart(0);
  EXPECT_TRUE(log.contains("ZyConstraint::updateAttachmentFromPart: constraint [one] has 1 slots, not 2.\n"));

  ZyHinge hinge;
  const double at[3] = {0.5, -1.0, 2.0}, axis[3] = {0.0, 0.0, 1.0};
  hinge.setPartAttachmentPosition(1, at);
  hinge.setPartAttachmentAxis(1, axis);
  hinge.updateAttachmentFromPart(1);
  double p[3], a[3], s[3];
  hinge.getPartAttachmentPosition(0, p);
  hinge.getPartAttachmentAxes(0, a, s);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(p[k], at[k], 1e-12);
    EXPECT_NEAR(a[k], axis[k], 1e-12);
  }
  log.clear();
  hinge.updateAttachmentFromPart(2);
  EXPECT_TRUE(log.contains("ZyConstraint::updateAttachmentFromPart: slot 2 is not in [0, 2) for constraint [].\n"));
}

// A constraint whose pool gave no record reports it once and does nothing afterwards: it can be
// set up, joined to a universe, asked and deleted without touching anything below.
TEST_F(ZyConstraintTest, WithoutALowLevelRecordEveryOperationDoesNothing) {
  ZyPart* part = dynamicPart(universe);
  Plain* c;
  {
    ZyTest::LogCapture log;
    c = new Plain(nullptr, 2);
    EXPECT_TRUE(log.contains("ZyConstraint::ZyConstraint: Cannot create internal memory for the constraint.\n",
                             Zy::kLogError));
  }
  const double v[3] = {0.0, 0.0, 1.0};
  c->setPart(0, part);
  c->setPartAttachmentPosition(0, v);
  c->setPartAttachmentAxis(0, v);
  c->enable(true);
  c->lockAll(true);
  c->setWeak(true);
  c->setForcePartKinematicResponseIndex(0);
  universe->addConstraint(c);
  c->setControl(0, ZyConstraint::kLocked);
  c->setLockVelocity(0, 1.0);
  c->enableRelaxation(0, true);
  EXPECT_EQ(c->getPart(0), nullptr);
  EXPECT_EQ(part->getConstraintCount(), 0u);
  EXPECT_EQ(c->getUniverse(), universe);
  EXPECT_EQ(c->getCoordinateCount(), 0);
  EXPECT_FALSE(c->isLockedAll());
  EXPECT_FALSE(c->getWeak());
  EXPECT_EQ(c->getFriction(0, true), nullptr);
  EXPECT_EQ(c->getConstraintEquationForce(0), 0.0);
  ZyFrame::instance()->step();
  delete c;
  EXPECT_TRUE(universe->getConstraints().empty());
}

// A part deleted while a constraint holds it clears the constraint's slot, so that the record
// keeps no body given back to the pool; the constraint goes on with the part that is left.
TEST_F(ZyConstraintTest, APartDeletedUnderAConstraintLeavesItSafe) {
  ZyPart* kept = dynamicPart(universe);
  ZyPart* doomed = dynamicPart(universe, 1.0);
  ZyHinge hinge;
  universe->addConstraint(&hinge);
  hinge.setPart(0, kept);
  hinge.setPart(1, doomed);
  ZyFrame::instance()->step();
  delete doomed;
  EXPECT_EQ(hinge.getPart(1), nullptr);
  EXPECT_EQ(QeldConstraintGetBody(hinge.getQeldConstraint(), 1), nullptr);
  EXPECT_EQ(hinge.getPartCount(), 1);
  EXPECT_TRUE(inEffect(hinge));
  for (int n = 0; n < 3; ++n) ZyFrame::instance()->step();
  universe->destroyPart(kept);
  EXPECT_EQ(hinge.getPartCount(), 0);
  EXPECT_FALSE(inEffect(hinge));
  ZyFrame::instance()->step();
  universe->removeConstraint(&hinge);
}

// The universe owns its constraints: another universe's add moves one over, removal gives it back
// with its record out of the world, and the universe's end deletes those still in it.
TEST_F(ZyConstraintTest, TheUniverseOwnsItsConstraints) {
  ZyPart* part = dynamicPart(universe);
  auto* hinge = new ZyHinge;
  hinge->setPart(0, part);
  EXPECT_TRUE(universe->addConstraint(hinge));
  EXPECT_FALSE(universe->addConstraint(hinge));
  EXPECT_TRUE(other->addConstraint(hinge));
  EXPECT_TRUE(universe->getConstraints().empty());
  EXPECT_EQ(hinge->getQeldConstraint()->world, other->getQeldWorld());
  EXPECT_FALSE(inEffect(*hinge));  // its part is in the first universe: refused
  EXPECT_EQ(other->removeConstraint(hinge), hinge);
  EXPECT_EQ(hinge->getQeldConstraint()->world, nullptr);
  EXPECT_EQ(other->removeConstraint(hinge), nullptr);
  universe->addConstraint(hinge);
  bool deleted = false;
  hinge->registerDestructionCallback([&] { deleted = true; });
  ZyFrame::instance()->removeUniverse(universe);
  delete universe;
  universe = nullptr;
  EXPECT_TRUE(deleted);
  EXPECT_EQ(ZyConstraint::getLiveConstraintCount(), 0u);
}

// The low layer names the constraint in its messages and takes a slot's frame from the slot's
// record when the slot's body changes.
TEST_F(ZyConstraintTest, TheLowLayerReadsItsOwnersNameAndRecords) {
  Plain sum(ZyConstraint::takeRecord(QeldSumDistanceCreateInPool), 2);
  sum.setName("pulley");
  {
    ZyTest::LogCapture log;
    sum.lockAll(true);
    EXPECT_TRUE(log.contains("QeldConstraintLockConstraint: pulley not supported on this constraint\n"));
  }
  ZyHinge hinge;
  Zy::ZyConstraintAttachment record(Zy::ZyConstraintAttachment::kAttachmentWorld);
  Zy::ZyTransform frame;
  frame.setTranslation(1.0, 2.0, 3.0);
  record.setTransform(frame);
  hinge.setAttachment(1, record);
  hinge.setPartAttachmentPosition(1, 5.0, 5.0, 5.0);
  hinge.setPart(1, dynamicPart(universe, 4.0));
  double p[3];
  hinge.getPartAttachmentPosition(1, p);
  EXPECT_NEAR(p[0], 1.0, 1e-12);
  EXPECT_NEAR(p[1], 2.0, 1e-12);
  EXPECT_NEAR(p[2], 3.0, 1e-12);
  hinge.setPart(0, dynamicPart(universe));  // an empty record: the slot's frame stays in place
  hinge.setPartAttachmentPosition(0, 5.0, 5.0, 5.0);
  hinge.setPart(0, dynamicPart(universe, -2.0));
  hinge.getPartAttachmentPosition(0, p);
  EXPECT_NEAR(p[0], 5.0, 1e-12);
}

// Turning the forced-kinematic-part check off takes back the kinematic responses it forced on
// constraints between two dynamic parts, and only there.
TEST_F(ZyConstraintTest, TheKinematicPartCheckReleasesItsConstraints) {
  ZyPart* a = dynamicPart(universe);
  ZyPart* b = dynamicPart(universe, 1.0);
  ZyPart* wall = dynamicPart(universe, 2.0);
  wall->setControl(ZyPart::kControlStatic);
  ZyHinge between, onWall;
  between.setPart(0, a);
  between.setPart(1, b);
  onWall.setPart(0, b);
  onWall.setPart(1, wall);
  universe->addConstraint(&between);
  universe->addConstraint(&onWall);
  between.setForcePartKinematicResponseIndex(1);
  onWall.setForcePartKinematicResponseIndex(0);
  EXPECT_EQ(between.getForcePartKinematicResponse(), b);
  Zy::ZyFrameStepperOptionReleaseKinematicParts(universe);
  EXPECT_EQ(between.getForcePartKinematicResponseIndex(), -1);
  EXPECT_EQ(between.getForcePartKinematicResponse(), nullptr);
  EXPECT_EQ(onWall.getForcePartKinematicResponseIndex(), 0);
  EXPECT_EQ(onWall.getForcePartKinematicResponse(), b);
  universe->removeConstraint(&between);
  universe->removeConstraint(&onWall);
}

// The universe's list is in creation order whatever the order of adding; its observers hear of
// every constraint added and removed; destroying deletes.
TEST_F(ZyConstraintTest, TheUniversesListAndItsObservers) {
  struct Heard : Zy::ZyUniverseObserver {
    std::vector<std::string> log;
    void onConstraintAdded(ZyConstraint* c) override { log.push_back(std::string("added ") + c->getName()); }
    void onConstraintRemoved(ZyConstraint* c) override { log.push_back(std::string("removed ") + c->getName()); }
  } heard;
  universe->registerObserver(&heard, false);
  auto* first = new ZyHinge;
  auto* second = new ZyHinge;
  first->setName("first");
  second->setName("second");
  universe->addConstraint(second);
  universe->addConstraint(first);
  EXPECT_EQ(universe->getConstraints(), (std::vector<ZyConstraint*>{first, second}));
  EXPECT_TRUE(universe->destroyConstraint(second));
  auto* outsider = new ZyHinge;
  EXPECT_FALSE(universe->destroyConstraint(outsider));  // not in this universe: not deleted
  universe->unregisterObserver(&heard, false);
  EXPECT_EQ(heard.log, (std::vector<std::string>{"added second", "added first", "removed second"}));
  universe->destroyConstraints();
  EXPECT_TRUE(universe->getConstraints().empty());
  EXPECT_EQ(ZyConstraint::getLiveConstraintCount(), 1u);
  delete outsider;
}

TEST_F(ZyConstraintTest, ClassTypes) {
  ZyHinge hinge;
  EXPECT_TRUE(hinge.isOfClassType(267));
  EXPECT_TRUE(hinge.isOfClassType(288));
  EXPECT_FALSE(hinge.isOfExactClassType(267));
  EXPECT_TRUE(hinge.isOfExactClassType(288));
  EXPECT_EQ(hinge.getExactClassType(), 288);
  EXPECT_EQ(ZyConstraint::getStaticClassType(), 267);
  EXPECT_EQ(ZyHinge::getIDVector().front(), 288);
  EXPECT_EQ(ZyHinge::getIDVector()[1], 267);
  EXPECT_STREQ(hinge.getClassName(), "ZyHinge");
  EXPECT_EQ(hinge.getForcePartKinematicResponseIndex(), -1);
}

}  // namespace
