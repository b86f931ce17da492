// Snapshots of a universe: rewinding a scene of a resting box and two falling parts, with its
// contacts refreshed at once; which states are refused; each constraint state going back to its
// own constraint after the list changed; the sub-states each object gets back and loses with
// the state; an assembly with an attachment rewound, each of its objects restored once; and the
// geometries of assembly parts restored once, by their assemblies only.
#include <Zy/ZyAssembly>
#include <Zy/ZyAttachment>
#include <Zy/ZyAttachmentPoint>
#include <Zy/ZyBox>
#include <Zy/ZyCollisionPairRequest>
#include <Zy/ZyConstraintState>
#include <Zy/ZyDynamicsContactInput>
#include <Zy/ZyDynamicsExtension>
#include <Zy/ZyDynamicsExtensionContainer>
#include <Zy/ZyDynamicsExtensionState>
#include <Zy/ZyFrameStepperOption>
#include <Zy/ZyHinge>
#include <Zy/ZyPartState>
#include <Zy/ZyPlane>
#include <Zy/ZySphere>
#include <Zy/ZySpring>
#include <Zy/ZyUniverseState>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "support/BridgeScene.h"
#include "support/LogCapture.h"
#include "support/UniverseRecording.h"

namespace {

using Zy::ZyBase;
using Zy::ZyCollisionGeometry;
using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyTransform;
using Zy::ZyUniverse;
using Zy::ZyUniverseState;
using ZyTest::at;
using Vector3 = ZyPart::Vector3;
using State = std::unique_ptr<ZyUniverseState>;

size_t watchers(const ZyBase* object) { return object->getSubscriberCount(ZyBase::kEventDestruction); }

struct RestoreCounter : Zy::ZyUniverseObserver {
  int restored = 0;
  void onStateRestored() override { ++restored; }
};

// Where a part stood and how it moved.
struct Motion {
  ZyPart* part;
  ZyTransform transform;
  Vector3 linear, angular;
};

// A spring whose states count their deletions.
struct CountedSpringState : Zy::ZySpringState {
  explicit CountedSpringState(int* deleted) : deleted(deleted) {}
  ~CountedSpringState() override { ++*deleted; }
  int* deleted;
};
struct CountedSpring : Zy::ZySpring {
  CountedSpring(ZyPart* a, ZyPart* b, int* deleted) : ZySpring(a, b, 1.0, 100.0, 1.0), deleted(deleted) {}
  Zy::ZyConstraintState* createStateImpl() const override {
    auto* state = new CountedSpringState(deleted);
    state->naturalLength = getNaturalLength();
    return state;
  }
  int* deleted;
};

// An extension whose state carries one value and counts its restores.
struct ValueState : Zy::ZyDynamicsExtensionState {
  int value = 0;
};
class ValueExtension : public Zy::ZyDynamicsExtension {
 public:
  int value = 0;
  int restores = 0;
  std::function<void()> onRestore;  // sees the scene as the restore reaches the extension

 protected:
  Zy::ZyDynamicsExtensionState* createStateImpl() const override {
    auto* state = new ValueState;
    state->value = value;
    return state;
  }
  void restoreStateImpl(Zy::ZyDynamicsExtensionState* state) override {
    ++restores;
    value = static_cast<ValueState*>(state)->value;
    if (onRestore) onRestore();
  }
};

// A geometry that counts its restores: the fast-moving switch is set once by each restore and by
// nothing else on the way.
struct CountedGeometry : ZyCollisionGeometry {
  CountedGeometry() : ZyCollisionGeometry(new Zy::ZySphere(0.5)) {}
  void enableFastMoving(bool enable) override {
    ++restores;
    ZyCollisionGeometry::enableFastMoving(enable);
  }
  int restores = 0;
};

// Stands for an assembly holding an extension: it only marks the extension as contained.
struct Container : Zy::ZyDynamicsExtensionContainer {
  std::vector<Zy::ZyDynamicsExtension*> list;
  const std::vector<Zy::ZyDynamicsExtension*>& getExtensions() const override { return list; }
  bool addExtension(Zy::ZyDynamicsExtension* e) override {
    list.push_back(e);
    e->setContainer(this);
    return true;
  }
  Zy::ZyDynamicsExtension* removeExtension(Zy::ZyDynamicsExtension* e) override {
    list.clear();
    e->setContainer(nullptr);
    return e;
  }
  bool destroyExtension(Zy::ZyDynamicsExtension*) override { return false; }
  void destroyExtensions() override {}
};

class ZyUniverseStateTest : public ZyTest::BridgeScene {
 protected:
  void SetUp() override {
    BridgeScene::SetUp();
    ZyFrame::instance()->setTimeStep(1.0 / 60.0);
    universe->registerObserver(&observer, false);
  }
  void TearDown() override {
    universe->unregisterObserver(&observer, false);
    BridgeScene::TearDown();
  }
  ZyPart* box(double x, double y, double z) { return add(new Zy::ZyBox(1.0, 1.0, 1.0), at(x, y, z), 1.0); }
  bool touching(ZyPart* a, ZyPart* b) {
    Zy::ZyDynamicsContactInput input = universe->getDynamicsContactInputOnPair(geometryOf(a), geometryOf(b));
    return input.dynamicsContactBegin() != input.dynamicsContactEnd();
  }
  static Motion motionOf(ZyPart* p) {
    return {p, p->getTransform(), p->getLinearVelocity(), p->getAngularVelocity()};
  }
  static void expectBack(const Motion& m) {
    SCOPED_TRACE(m.part->getName());
    for (int i = 0; i < 16; ++i)
      EXPECT_NEAR(m.part->getTransform().data()[i], m.transform.data()[i], 1e-12) << "element " << i;
    EXPECT_EQ(m.part->getLinearVelocity(), m.linear);
    EXPECT_EQ(m.part->getAngularVelocity(), m.angular);
  }
  int contactMax() { return universe->getPartPartCollisionPairRequest(0, 0)->getContactMaxCount(); }

  RestoreCounter observer;
};

// The box rests on the plane and the two others fall when the state is made. The box is then
// carried off to fall where nothing is and the others land; the restore puts every free part
// back, gives the box its contacts and takes the landed parts' away before any step.
TEST_F(ZyUniverseStateTest, RewindingAHundredStepsBringsBackEveryFreePartAndItsContacts) {
  ZyPart* ground = add(new Zy::ZyPlane, ZyTransform(), 0.0);
  ZyPart* resting = box(0.0, 0.0, 0.5);
  resting->setName("resting");
  ZyPart* faller = box(4.0, 0.0, 3.0);
  faller->setName("faller");
  ZyPart* spinner = add(new Zy::ZySphere(0.5), at(-4.0, 0.0, 2.0), 2.0);
  spinner->setName("spinner");
  spinner->setAngularVelocity(Vector3(0.0, 3.0, 0.0));
  step(5);
  ASSERT_TRUE(touching(resting, ground));
  ASSERT_FALSE(touching(faller, ground) || touching(spinner, ground));
  const Vector3 gravity = universe->getGravity();
  const int maxContacts = contactMax();
  const State saved(universe->createState());
  EXPECT_EQ(saved->getUniverse(), universe);
  const std::vector<Motion> motions = {motionOf(resting), motionOf(faller), motionOf(spinner)};

  resting->setPosition(100.0, 0.0, 50.0);
  step(100);
  ASSERT_FALSE(touching(resting, ground));
  ASSERT_TRUE(touching(faller, ground) && touching(spinner, ground));
  universe->setGravity(0.0, 0.0, -1.0);
  universe->getPartPartCollisionPairRequest(0, 0)->setContactMaxCount(maxContacts + 3);

  ASSERT_TRUE(universe->restoreState(saved.get()));
  EXPECT_EQ(observer.restored, 1);
  for (const Motion& m : motions) expectBack(m);
  EXPECT_TRUE(touching(resting, ground));
  EXPECT_FALSE(touching(faller, ground));
  EXPECT_FALSE(touching(spinner, ground));
  EXPECT_EQ(universe->getGravity(), gravity);
  EXPECT_EQ(contactMax(), maxContacts);

  // The state stays usable: restore() goes through the same universe again.
  step(10);
  EXPECT_TRUE(saved->restore());
  EXPECT_EQ(observer.restored, 2);
  for (const Motion& m : motions) expectBack(m);
}

// Null, another universe's state and a restore from inside the step are refused with nothing
// changed; once its universe is deleted a state answers false.
TEST_F(ZyUniverseStateTest, NullAForeignStateAndAStepAreRefusedAndADeadUniversesStateAnswersFalse) {
  ZyPart* part = box(0.0, 0.0, 5.0);
  auto* other = new ZyUniverse(100, 100, nullptr);
  const State foreign(other->createState());
  const State own(universe->createState());
  part->setPosition(1.0, 0.0, 5.0);
  universe->setGravity(0.0, 0.0, -2.0);
  {
    ZyTest::LogCapture log;
    EXPECT_FALSE(universe->restoreState(nullptr));
    EXPECT_FALSE(universe->restoreState(foreign.get()));
    EXPECT_FALSE(other->restoreState(own.get()));
    EXPECT_TRUE(log.contains("ZyUniverse::restoreState: state is null.\n", Zy::kLogDebug));
    EXPECT_EQ(log.count("ZyUniverse::restoreState: the state belongs to another universe.\n"), 2u);
  }
  EXPECT_EQ(observer.restored, 0);
  EXPECT_EQ(part->getPosition()[0], 1.0);
  EXPECT_EQ(universe->getGravity(), Vector3(0.0, 0.0, -2.0));

  ZyTest::OnceInsideTheWorldStep inside;
  bool restoredInside = true;
  inside.action = [&](ZyUniverse* stepping) { restoredInside = stepping->restoreState(own.get()); };
  auto& option = Zy::ZyFrameStepperOption::sZyFrameStepperOption;
  option.setStepperMode(Zy::ZyFrameStepperOption::kModeFullWithCheck);
  ASSERT_TRUE(option.subscribeCheck(&inside));
  {
    ZyTest::LogCapture log;
    step(1);
    EXPECT_TRUE(log.contains("ZyUniverse::restoreState: a state can't be restored during an update step.\n"));
  }
  option.unsubscribeCheck(&inside);
  option.resetStepperMode();
  ASSERT_TRUE(inside.done);
  EXPECT_FALSE(restoredInside);
  EXPECT_EQ(observer.restored, 0);

  EXPECT_TRUE(foreign->restore());
  delete other;
  EXPECT_EQ(foreign->getUniverse(), nullptr);
  EXPECT_FALSE(foreign->restore());
}

// Each constraint state goes back to the constraint it was made from. With the hinge made first
// destroyed and a spring added since, states taken by position would give the first spring the
// hinge's one coordinate and the new spring the first one's length.
TEST_F(ZyUniverseStateTest, AConstraintStateGoesBackToItsOwnConstraintAfterTheListChanged) {
  ZyPart* a = box(0.0, 0.0, 5.0);
  ZyPart* b = box(3.0, 0.0, 5.0);
  const double origin[3] = {1.5, 0.0, 5.0}, axis[3] = {0.0, 1.0, 0.0};
  auto* hinge = new Zy::ZyHinge(a, b, origin, axis);
  auto* spring = new Zy::ZySpring(a, b, 2.5, 100.0, 1.0);
  auto* leaving = new Zy::ZySpring(a, b, 4.0, 100.0, 1.0);
  for (Zy::ZyConstraint* c : {static_cast<Zy::ZyConstraint*>(hinge), static_cast<Zy::ZyConstraint*>(spring),
                              static_cast<Zy::ZyConstraint*>(leaving)})
    ASSERT_TRUE(universe->addConstraint(c));
  const State saved(universe->createState());
  ASSERT_EQ(saved->getConstraintStates().size(), 3u);
  EXPECT_EQ(saved->getConstraintStates()[1].object.get(), spring);

  ASSERT_TRUE(universe->destroyConstraint(hinge));
  EXPECT_EQ(saved->getConstraintStates()[0].object.get(), nullptr);
  auto* added = new Zy::ZySpring(a, b, 7.0, 100.0, 1.0);
  ASSERT_TRUE(universe->addConstraint(added));
  ASSERT_EQ(universe->removeConstraint(leaving), leaving);
  spring->setNaturalLength(1.0);
  spring->enable(false);
  leaving->setNaturalLength(1.0);
  step(3);

  ASSERT_TRUE(universe->restoreState(saved.get()));
  EXPECT_EQ(spring->getNaturalLength(), 2.5);
  EXPECT_TRUE(spring->isEnabled());
  EXPECT_EQ(added->getNaturalLength(), 7.0);
  // Out of the universe, the third is not the universe's to restore.
  EXPECT_EQ(leaving->getNaturalLength(), 1.0);
  delete leaving;
}

// Every kind gets its own state back (a free geometry, a part with its geometry, a constraint, a
// free extension; the contained extension is left to its container), and deleting the state
// deletes every sub-state: the watches on the objects end and the constraint state is deleted.
TEST_F(ZyUniverseStateTest, EachObjectGetsItsOwnStateBackAndDeletingTheStateFreesThemAll) {
  ZyPart* part = box(0.0, 0.0, 5.0);
  ZyPart* partner = box(3.0, 0.0, 5.0);
  auto* lone = new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
  ASSERT_TRUE(universe->addCollisionGeometry(lone));
  lone->setTransformAbsolute(at(0.0, 5.0, 0.0));
  int springStatesDeleted = 0;
  auto* spring = new CountedSpring(part, partner, &springStatesDeleted);
  ASSERT_TRUE(universe->addConstraint(spring));
  auto* loose = new ValueExtension;
  auto* held = new ValueExtension;
  Container container;
  container.addExtension(held);
  for (ValueExtension* e : {loose, held}) {
    e->value = 1;
    ASSERT_TRUE(universe->addExtension(e));
  }
  const std::vector<const ZyBase*> watched = {universe, part, geometryOf(part), lone, spring, loose, held};
  std::vector<size_t> before;
  for (const ZyBase* object : watched) before.push_back(watchers(object));

  auto* state = universe->createState();
  ASSERT_EQ(state->getCollisionGeometryStates().size(), 1u);
  EXPECT_EQ(state->getPartStates().size(), 2u);
  EXPECT_EQ(state->getExtensionStates().size(), 3u) << "the two and the fluid updater";
  for (size_t i = 0; i < watched.size(); ++i) EXPECT_EQ(watchers(watched[i]), before[i] + 1) << "object " << i;

  lone->setTransformAbsolute(at(0.0, 9.0, 0.0));
  part->setPosition(1.0, 1.0, 1.0);
  geometryOf(part)->enableMass(false);
  spring->setNaturalLength(3.0);
  loose->value = held->value = 2;
  ASSERT_TRUE(state->restore());
  EXPECT_EQ(lone->getTransformAbsolute(), at(0.0, 5.0, 0.0));
  EXPECT_EQ(part->getTransform(), at(0.0, 0.0, 5.0));
  EXPECT_TRUE(geometryOf(part)->isMassEnabled());
  EXPECT_EQ(spring->getNaturalLength(), 1.0);
  EXPECT_EQ(loose->value, 1);
  EXPECT_EQ(loose->restores, 1);
  EXPECT_EQ(held->value, 2);
  EXPECT_EQ(held->restores, 0);

  delete state;
  EXPECT_EQ(springStatesDeleted, 1);
  for (size_t i = 0; i < watched.size(); ++i) EXPECT_EQ(watchers(watched[i]), before[i]) << "object " << i;
  container.removeExtension(held);
}

// S holds A and B, each with a part; the parts are welded by an attachment owned by S, and S holds
// an extension. The parts fall while welded; detached and moved, they come back to the saved
// poses and weld, and every object of the tree is restored exactly once, by its own assembly:
// the parts and constraints of the whole tree first, then each assembly's attachments and then
// its extensions.
TEST_F(ZyUniverseStateTest, AnAssemblyWithAnAttachmentIsRewoundAndEachOfItsObjectsRestoredOnce) {
  auto* S = new Zy::ZyAssembly;
  auto* A = new Zy::ZyAssembly;
  auto* B = new Zy::ZyAssembly;
  ASSERT_TRUE(S->addSubAssembly(A) && S->addSubAssembly(B));
  ASSERT_TRUE(universe->addAssembly(S));
  ZyPart* a = new ZyPart(1.0);
  ZyPart* b = new ZyPart(1.0);
  a->setName("a");
  b->setName("b");
  b->setPosition(1.0, 0.0, 0.0);
  ASSERT_TRUE(A->addPart(a) && B->addPart(b));
  EXPECT_EQ(a->getUniverse(), universe);
  auto* pa = new Zy::ZyAttachmentPoint(a);
  auto* pb = new Zy::ZyAttachmentPoint(b);
  ASSERT_TRUE(A->addAttachmentPoint(pa) && B->addAttachmentPoint(pb));
  ASSERT_TRUE(pa->attachTo(pb));
  Zy::ZyAttachment* weld = S->getAttachments().front();
  auto* extension = new ValueExtension;
  extension->value = 1;
  ASSERT_TRUE(S->addExtension(extension));
  step(3);

  const State saved(universe->createState());
  EXPECT_EQ(saved->getAssemblyStates().size(), 3u);
  EXPECT_EQ(saved->getAttachmentStates().size(), 1u);
  const std::vector<Motion> motions = {motionOf(a), motionOf(b)};
  step(100);
  weld->attach(false);
  b->setPosition(0.0, 7.0, 0.0);
  extension->value = 2;
  ASSERT_NE(a->getTransform(), motions[0].transform);

  bool weldedWhenExtensionRestored = false;
  extension->onRestore = [&] { weldedWhenExtensionRestored = weld->isAttached(); };
  ASSERT_TRUE(universe->restoreState(saved.get()));
  for (const Motion& m : motions) expectBack(m);
  EXPECT_TRUE(weld->isAttached());
  EXPECT_TRUE(weldedWhenExtensionRestored) << "an assembly's attachments come back before its extensions";
  EXPECT_EQ(a->getMergeRoot(), b->getMergeRoot());
  EXPECT_EQ(extension->restores, 1);
  EXPECT_EQ(extension->value, 1);
  EXPECT_EQ(observer.restored, 1);

  // A sub-assembly destroyed since is skipped, its parts with it.
  ASSERT_TRUE(S->destroySubAssembly(A));
  EXPECT_TRUE(universe->restoreState(saved.get()));
  EXPECT_EQ(extension->restores, 2);
}

// A part of an assembly and one of its sub-assembly are in the universe's part list too; each is
// restored by its own assembly and skipped by the universe, so each of their geometries is
// restored once. A free part's geometry, restored by the universe, counts once as well.
TEST_F(ZyUniverseStateTest, APartOfAnAssemblyIsRestoredOnceByItsAssembly) {
  auto* S = new Zy::ZyAssembly;
  auto* A = new Zy::ZyAssembly;
  ASSERT_TRUE(S->addSubAssembly(A));
  ASSERT_TRUE(universe->addAssembly(S));
  std::vector<CountedGeometry*> geometries;
  auto partWithGeometry = [&](double x) {
    auto* p = new ZyPart(1.0);
    p->setPosition(x, 0.0, 0.0);
    geometries.push_back(new CountedGeometry);
    EXPECT_TRUE(p->addCollisionGeometry(geometries.back()));
    return p;
  };
  ASSERT_TRUE(S->addPart(partWithGeometry(0.0)));
  ASSERT_TRUE(A->addPart(partWithGeometry(2.0)));
  ASSERT_TRUE(universe->addPart(partWithGeometry(4.0)));
  ASSERT_EQ(universe->getParts().size(), 3u);

  const State saved(universe->createState());
  for (CountedGeometry* g : geometries) g->restores = 0;
  ASSERT_TRUE(universe->restoreState(saved.get()));
  for (size_t i = 0; i < geometries.size(); ++i) EXPECT_EQ(geometries[i]->restores, 1) << "part " << i;
  EXPECT_EQ(observer.restored, 1);
}

}  // namespace
