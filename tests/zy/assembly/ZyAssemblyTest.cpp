// An assembly as a whole: rigid moves about its reference part, the reference's choice, content
// moving between assemblies and following the assembly into and out of a universe, observers
// that move between assemblies, sub-assembly cycles refused, and states that go back into the
// objects they were made from.
#include <Zy/ZyAssembly>
#include <Zy/ZyAssemblyObserver>
#include <Zy/ZyAssemblyState>
#include <Zy/ZyAttachment>
#include <Zy/ZyAttachmentPoint>
#include <Zy/ZyBallAndSocket>
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyDynamicsExtension>
#include <Zy/ZyFrame>
#include <Zy/ZyHinge>
#include <Zy/ZyMassProperties>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <Zy/ZyUniverseObserver>
#include <ZyMath/ZyEulerAngles.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/UniverseRecording.h"

namespace {

using Zy::ZyAssembly;
using Zy::ZyPart;
using Zy::ZyTransform;
using Zy::ZyUniverse;
using ZyTest::Log;
using ZyTest::nameOf;
using Vector3 = ZyMath::Vector3T<double>;

ZyPart* namedPart(const char* name, double x = 0.0) {
  ZyPart* p = new ZyPart(1.0);
  p->setName(name);
  p->setPosition(x, 0.0, 0.0);
  return p;
}

ZyAssembly* namedAssembly(const char* name) {
  ZyAssembly* a = new ZyAssembly;
  a->setName(name);
  return a;
}

// Writes what it hears as "<who> <what> <object>".
class AssemblyLog : public Zy::ZyAssemblyObserver {
 public:
  AssemblyLog(const char* who, Log* log) : mWho(who), mLog(log) {}
  void onPartAdded(ZyPart* p) override { record("partAdded", p); }
  void onPartRemoved(ZyPart* p) override { record("partRemoved", p); }
  void onConstraintAdded(Zy::ZyConstraint* c) override { record("constraintAdded", c); }
  void onConstraintRemoved(Zy::ZyConstraint* c) override { record("constraintRemoved", c); }

 private:
  void record(const char* what, const Zy::ZyBase* object) { mLog->push_back(mWho + " " + what + " " + nameOf(object)); }
  std::string mWho;
  Log* mLog;
};

// The content kinds an assembly brings into a universe, in the order the universe hears of them.
class ContentLog : public Zy::ZyUniverseObserver {
 public:
  explicit ContentLog(Log* log) : mLog(log) {}
  void onPartAdded(ZyPart* p) override { record("+part", p); }
  void onPartRemoved(ZyPart* p) override { record("-part", p); }
  void onConstraintAdded(Zy::ZyConstraint* c) override { record("+constraint", c); }
  void onConstraintRemoved(Zy::ZyConstraint* c) override { record("-constraint", c); }
  void onAssemblyAdded(ZyAssembly* a) override { record("+assembly", a); }
  void onAssemblyRemoved(ZyAssembly* a) override { record("-assembly", a); }
  void onExtensionAdded(Zy::ZyDynamicsExtension* e) override { record("+extension", e); }
  void onExtensionRemoved(Zy::ZyDynamicsExtension* e) override { record("-extension", e); }
  void onAttachmentAdded(Zy::ZyAttachment* a) override { record("+attachment", a); }
  void onAttachmentRemoved(Zy::ZyAttachment* a) override { record("-attachment", a); }

 private:
  void record(const char* what, const Zy::ZyBase* object) { mLog->push_back(std::string(what) + " " + nameOf(object)); }
  Log* mLog;
};

class ZyAssemblyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    u1 = std::make_unique<ZyUniverse>(100, 1000, nullptr);
    u2 = std::make_unique<ZyUniverse>(100, 1000, nullptr);
  }
  void TearDown() override {
    u1.reset();
    u2.reset();
    Zy::ZyFrame::release();
  }
  // Assembly "S" in u1 holding part p at the origin and part q at x = 1.
  ZyAssembly* twoPartsInU1(ZyPart*& p, ZyPart*& q) {
    ZyAssembly* s = namedAssembly("S");
    u1->addAssembly(s);
    p = namedPart("p");
    q = namedPart("q", 1.0);
    s->addPart(p);
    s->addPart(q);
    return s;
  }
  std::unique_ptr<ZyUniverse> u1, u2;
};

// --- moves ---

// p2 sits one unit from the reference p1 along x; after the move it sits one unit along the
// rotated x axis, that is world y, with the reference's rotation.
TEST_F(ZyAssemblyTest, SetTransformMovesTheTreeRigidlyAboutTheReference) {
  ZyAssembly* s = namedAssembly("S");
  ZyAssembly* sub = namedAssembly("A");
  ZyPart* p1 = namedPart("p1", 1.0);
  ZyPart* p2 = namedPart("p2", 2.0);
  s->addPart(p1);
  sub->addPart(p2);
  s->addSubAssembly(sub);
  u1->addAssembly(s);
  p2->setLinearVelocity(Vector3(0.0, 0.0, 3.0));

  ZyTransform T = Zy::ZyEulerAngles(0.0, 0.0, M_PI / 2).toMatrix44();
  T.setTranslation(0.0, 0.0, 5.0);
  s->setTransform(T);

  const ZyTransform& t1 = p1->getTransform();
  const ZyTransform& t2 = p2->getTransform();
  const Vector3 expected[2] = {Vector3(0.0, 0.0, 5.0), Vector3(0.0, 1.0, 5.0)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(t1.getTranslation()[i], expected[0][i], 1e-12) << i;
    EXPECT_NEAR(t2.getTranslation()[i], expected[1][i], 1e-12) << i;
  }
  for (int i = 0; i < 12; ++i) {
    EXPECT_NEAR(t1.data()[i], T.data()[i], 1e-12) << i;
    EXPECT_NEAR(t2.data()[i], T.data()[i], 1e-12) << i;
  }
  EXPECT_EQ(p2->getLinearVelocity()[2], 0.0) << "a moved part loses its motion";

  // To where it is: nothing moves and no part loses its motion.
  p2->setLinearVelocity(Vector3(0.0, 0.0, 3.0));
  p1->setAngularVelocity(Vector3(1.0, 0.0, 0.0));
  s->setTransform(ZyTransform(p1->getTransform()));
  EXPECT_EQ(p2->getLinearVelocity()[2], 3.0);
  EXPECT_EQ(p1->getAngularVelocity()[0], 1.0);
}

TEST_F(ZyAssemblyTest, AnAssemblyOfOnlyASubAssemblyTakesItsReference) {
  ZyAssembly s, empty;
  ZyAssembly* sub = namedAssembly("A");
  ZyPart* p = namedPart("p", 4.0);
  sub->addPart(p);
  s.addSubAssembly(sub);
  EXPECT_EQ(s.getReferenceFrame(), p);
  EXPECT_EQ(s.getPosition()[0], 4.0);
  EXPECT_EQ(empty.getReferenceFrame(), nullptr);
  EXPECT_TRUE(empty.getTransform().isIdentity(0.0));
}

TEST_F(ZyAssemblyTest, TheReferenceIsTheFirstPartUntilChosenAndMovesOnWhenRemoved) {
  ZyAssembly a;
  a.setName("A");
  ZyAssembly b;
  b.setName("B");
  ZyPart* p1 = namedPart("p1");
  ZyPart* p2 = namedPart("p2");
  ZyPart* p3 = namedPart("p3");
  a.addPart(p3);  // added first, created last
  a.addPart(p2);
  a.addPart(p1);
  EXPECT_EQ(a.getReferenceFrame(), p3) << "the first part added";
  EXPECT_EQ(a.getParts(), (std::vector<ZyPart*>{p1, p2, p3}));
  a.setReferenceFrame(p2);
  std::unique_ptr<ZyPart> removed(a.removePart(p2));
  EXPECT_EQ(a.getReferenceFrame(), p1) << "the next part in creation order";

  std::unique_ptr<ZyPart> none(namedPart("q"));
  ZyPart* ofB = namedPart("q");
  b.addPart(ofB);
  struct Case {
    ZyPart* part;
    const char* message;
  } cases[] = {
      {ofB, "ZyAssembly::setReferenceFrame cannot use part 'q' since it belongs to 'B'.\n"},
      {none.get(),
       "ZyAssembly::setReferenceFrame the entity 'q' must be added to an assembly prior to be set as a reference.\n"},
  };
  for (const Case& c : cases) {
    ZyTest::LogCapture capture;
    a.setReferenceFrame(c.part);
    EXPECT_TRUE(capture.contains(c.message, Zy::kLogDebug)) << c.message;
    EXPECT_EQ(a.getReferenceFrame(), p1);
    EXPECT_EQ(c.part->getAssembly(), c.part == ofB ? &b : nullptr);
  }
}

// --- sums over the parts ---

// A unit box at x = 0 in S and one at x = 4 in its sub-assembly.
TEST_F(ZyAssemblyTest, SumsTakeTheSubAssembliesOnlyWhenRecursive) {
  ZyAssembly s, empty;
  ZyAssembly* sub = namedAssembly("A");
  ZyPart* p = namedPart("p", 0.0);
  ZyPart* q = namedPart("q", 4.0);
  for (ZyPart* part : {p, q}) part->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0)));
  p->setMass(1.0);
  q->setMass(3.0);
  s.addPart(p);
  sub->addPart(q);
  s.addSubAssembly(sub);

  Zy::ZyMassProperties own, all;
  s.computeAbsoluteMassProperties(own, false);
  s.computeAbsoluteMassProperties(all, true);
  EXPECT_DOUBLE_EQ(own.getMass(), 1.0);
  EXPECT_DOUBLE_EQ(all.getMass(), 4.0);

  const std::array<double, 6> box = s.computeBoundingBox(false), tree = s.computeBoundingBox(true);
  EXPECT_NEAR(box[3], 0.5, 1e-9);
  EXPECT_NEAR(tree[0], -0.5, 1e-9);
  EXPECT_NEAR(tree[3], 4.5, 1e-9);
  const std::array<double, 6> none = empty.computeBoundingBox(true);
  EXPECT_GT(none[0], none[3]);
  EXPECT_EQ(empty.computeBoundingSphere(true).radius, -1.0);
  EXPECT_GT(s.computeBoundingSphere(true).radius, s.computeBoundingSphere(false).radius);
}

// The reference p stands at (1, 0, 0) turned 90 degrees about z; the sub-assembly's cube q at
// (0, 0, 5) lies at (0, 1, 5) in p's frame. There the tree spans x [-0.5, 0.5], y [-1, 1.5],
// z [-1.5, 5.5]: centre (0, 0.25, 2), in the world (0.75, 0, 2).
TEST_F(ZyAssemblyTest, TheOrientedBoxLiesInTheReferenceFrameAndCoversTheSubAssemblies) {
  ZyAssembly s;
  ZyAssembly* sub = new ZyAssembly;
  ZyPart* p = namedPart("p");
  ZyPart* q = namedPart("q");
  p->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 2.0, 3.0)));
  q->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0)));
  const ZyTransform turned(ZyTransform::Quaternion::fromAxisAngle(Vector3(0.0, 0.0, 1.0), M_PI / 2), Vector3(1.0, 0.0, 0.0));
  p->setTransform(turned);
  q->setPosition(0.0, 0.0, 5.0);
  s.addPart(p);
  sub->addPart(q);
  s.addSubAssembly(sub);
  ZyTransform lifted;
  lifted.setTranslation(0.0, 0.0, 1.0);
  Zy::ZyOBB box;
  s.getBoundingBoxOriented(lifted, &box, 0.0);
  const double dims[3] = {1.0, 2.5, 7.0};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(box.dims[i], dims[i], 1e-9) << "extent " << i;
  ZyTransform want = turned;
  want.setTranslation(0.75, 0.0, 1.0);  // the centre seen from one above the origin
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(box.transform[i], want[i], 1e-9) << "element " << i;
}

// --- membership ---

TEST_F(ZyAssemblyTest, APartMovedBetweenAssembliesTellsBothAndTakesTheNewUniverse) {
  Log log;
  AssemblyLog ox("X", &log), oy("Y", &log);
  ZyAssembly* x = namedAssembly("X");
  ZyAssembly* y = namedAssembly("Y");
  x->registerObserver(&ox);
  y->registerObserver(&oy);
  u1->addAssembly(x);
  u2->addAssembly(y);
  ZyPart* p = namedPart("p");
  x->addPart(p);
  EXPECT_EQ(p->getUniverse(), u1.get());
  log.clear();

  EXPECT_TRUE(y->addPart(p));
  EXPECT_EQ(log, (Log{"X partRemoved p", "Y partAdded p"}));
  EXPECT_EQ(p->getAssembly(), y);
  EXPECT_EQ(p->getUniverse(), u2.get());
  EXPECT_TRUE(x->getParts().empty());
  EXPECT_TRUE(u1->getParts().empty());
  EXPECT_EQ(x->getReferenceFrame(), nullptr);
  EXPECT_FALSE(y->addPart(p));
  EXPECT_TRUE(y->destroyPart(nullptr));
  EXPECT_EQ(y->removePart(nullptr), nullptr);
}

// S holds parts p, q joined by c, a sub-assembly A with part a, and an extension e.
TEST_F(ZyAssemblyTest, JoiningAUniverseBringsTheContentInKindOrderAndLeavingTakesItOutLastFirst) {
  Log log;
  ContentLog watch(&log);
  u1->registerObserver(&watch, false);
  ZyAssembly* s = namedAssembly("S");
  ZyAssembly* sub = namedAssembly("A");
  ZyPart* p = namedPart("p");
  ZyPart* q = namedPart("q", 1.0);
  ZyPart* a = namedPart("a", 2.0);
  const double origin[3] = {0.0, 0.0, 0.0}, axis[3] = {0.0, 0.0, 1.0};
  Zy::ZyHinge* c = new Zy::ZyHinge(p, q, origin, axis);
  c->setName("c");
  auto* e = new ZyTest::RecordingExtension("e", nullptr);
  s->addPart(q);
  s->addPart(p);
  s->addConstraint(c);
  sub->addPart(a);
  s->addSubAssembly(sub);
  s->addExtension(e);
  auto* pp = new Zy::ZyAttachmentPoint(p);
  pp->setName("pp");
  auto* pa = new Zy::ZyAttachmentPoint(a);
  pa->setName("pa");
  s->addAttachmentPoint(pp);
  sub->addAttachmentPoint(pa);
  ASSERT_TRUE(s->addAttachment(new Zy::ZyAttachment(pp, pa, false)));

  u1->addAssembly(s);
  EXPECT_EQ(log, (Log{"+part p", "+part q", "+constraint c", "+part a", "+assembly A", "+extension e",
                      "+attachment pp+pa", "+assembly S"}));
  EXPECT_EQ(u1->getAssemblies().size(), 2u);
  EXPECT_EQ(e->getContainer(), s);

  log.clear();
  u1->removeAssembly(s);
  EXPECT_EQ(log, (Log{"-part q", "-part p", "-constraint c", "-part a", "-assembly A", "-extension e",
                      "-attachment pp+pa", "-assembly S"}));
  EXPECT_EQ(a->getUniverse(), nullptr);
  EXPECT_EQ(c->getUniverse(), nullptr);

  // Back in and destroyed with the universe: every object once (a sanitizer build tells).
  u1->addAssembly(s);
  u1->unregisterObserver(&watch, false);
  u1.reset();
}

TEST_F(ZyAssemblyTest, DestroyingContentTakesItOutOfTheAssemblyAndTheUniverse) {
  ZyPart *p, *q;
  ZyAssembly* s = twoPartsInU1(p, q);
  const double origin[3] = {0.0, 0.0, 0.0};
  auto* c = new Zy::ZyBallAndSocket(p, q, origin, nullptr);
  s->addConstraint(c);
  EXPECT_EQ(u1->getConstraints().size(), 1u);
  delete c;
  EXPECT_TRUE(s->getConstraints().empty());
  EXPECT_TRUE(u1->getConstraints().empty());
  delete p;
  EXPECT_EQ(s->getParts(), std::vector<ZyPart*>{q});
  EXPECT_EQ(u1->getParts(), std::vector<ZyPart*>{q});
  EXPECT_EQ(s->getReferenceFrame(), q);
  EXPECT_TRUE(u1->destroyAssembly(s));
  EXPECT_TRUE(u1->getParts().empty());
}

// --- observers and the tree ---

TEST_F(ZyAssemblyTest, AnObserverRegisteredWithASecondAssemblyLeavesTheFirst) {
  Log log;
  ZyAssembly x, y;
  auto o = std::make_unique<AssemblyLog>("o", &log);
  x.registerObserver(o.get());
  y.registerObserver(o.get());
  EXPECT_TRUE(x.getObservers().empty());
  EXPECT_EQ(y.getObservers().size(), 1u);
  EXPECT_EQ(o->getAssembly(), &y);
  x.addPart(namedPart("p"));
  EXPECT_TRUE(log.empty());
  o.reset();  // a dangling entry in x would be called below
  EXPECT_TRUE(y.getObservers().empty());
  x.addPart(namedPart("q"));
  y.addPart(namedPart("r"));
}

TEST_F(ZyAssemblyTest, ASubAssemblyCannotHoldItselfOrAnAncestor) {
  ZyAssembly* root = namedAssembly("root");
  ZyAssembly* mid = namedAssembly("mid");
  ZyAssembly* leaf = namedAssembly("leaf");
  EXPECT_TRUE(root->addSubAssembly(mid));
  EXPECT_TRUE(mid->addSubAssembly(leaf));
  for (ZyAssembly* ancestor : {leaf, mid, root}) EXPECT_FALSE(leaf->addSubAssembly(ancestor)) << ancestor->getName();
  EXPECT_FALSE(root->addSubAssembly(mid)) << "already there";
  EXPECT_TRUE(leaf->getSubAssemblies().empty());
  EXPECT_EQ(leaf->getParentAssembly(), mid);

  // Moving a sub-assembly to another parent takes it from the first.
  EXPECT_TRUE(root->addSubAssembly(leaf));
  EXPECT_TRUE(mid->getSubAssemblies().empty());
  EXPECT_EQ(root->getSubAssemblies(), (std::vector<ZyAssembly*>{mid, leaf}));
  u1->addAssembly(root);
  EXPECT_EQ(u1->getAssemblies().size(), 3u);
  delete root;
  EXPECT_TRUE(u1->getAssemblies().empty());
}

// --- state ---

// Two constraints of different classes and coordinate counts; the first is destroyed after the
// snapshot. Matched by position, the hinge's state would land on the ball and socket.
TEST_F(ZyAssemblyTest, AStateGoesBackIntoItsOwnObjectsAndSkipsTheGone) {
  ZyPart *p, *q;
  ZyAssembly* s = twoPartsInU1(p, q);
  const double origin[3] = {0.0, 0.0, 0.0}, axis[3] = {0.0, 0.0, 1.0};
  auto* hinge = new Zy::ZyHinge(p, q, origin, axis);
  auto* ball = new Zy::ZyBallAndSocket(p, q, origin, nullptr);
  s->addConstraint(hinge);
  s->addConstraint(ball);
  hinge->enable(false);
  s->setSelfCollide(false);
  std::unique_ptr<Zy::ZyAssemblyState> state(s->createState());
  ASSERT_EQ(state->constraintStates.size(), 2u);

  s->setSelfCollide(true);
  ball->enable(false);
  delete hinge;
  auto* later = new Zy::ZyBallAndSocket(p, q, origin, nullptr);
  s->addConstraint(later);
  later->enable(false);
  EXPECT_TRUE(s->restoreState(state.get()));
  EXPECT_FALSE(s->getSelfCollide());
  EXPECT_TRUE(ball->isEnabled()) << "its own state, not the hinge's";
  EXPECT_FALSE(later->isEnabled()) << "made after the state: left alone";
  EXPECT_FALSE(s->restoreState(nullptr));

  // A constraint moved out of the assembly since is not restored by it.
  std::unique_ptr<Zy::ZyConstraint> out(s->removeConstraint(ball));
  out->enable(false);
  s->restoreState(state.get());
  EXPECT_FALSE(out->isEnabled());
}

// Moved, not copied: each sub-state has one owner; an assignment frees the target's old ones.
TEST_F(ZyAssemblyTest, StatesMoveTheirSubStatesAndFreeWhatTheyReplace) {
  ZyAssembly s;
  ZyPart* p = namedPart("p");
  s.addPart(p);
  const double origin[3] = {0.0, 0.0, 0.0};
  s.addConstraint(new Zy::ZyBallAndSocket(p, nullptr, origin, nullptr));
  s.addExtension(new ZyTest::RecordingExtension("e", nullptr));
  std::unique_ptr<Zy::ZyAssemblyState> made(s.createState());
  Zy::ZyAssemblyState moved(std::move(*made));
  EXPECT_TRUE(made->constraintStates.empty());
  EXPECT_EQ(moved.constraintStates.size(), 1u);
  EXPECT_EQ(moved.extensionStates.size(), 1u);
  std::unique_ptr<Zy::ZyAssemblyState> other(s.createState());
  moved = std::move(*other);  // the old entries go; a leak check tells
  EXPECT_EQ(moved.constraintStates.size(), 1u);
  EXPECT_TRUE(s.restoreState(&moved));
}

}  // namespace
