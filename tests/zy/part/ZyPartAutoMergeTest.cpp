// The part's side of automatic merging: what asks a part to leave its automatic merges, which
// joints keep it from merging again, its contacts moved to where the geometries touch after an
// automatic unmerge, and the contact response releasing a part that no longer moves with what it
// touches.
#include <Zy/ZyBallAndSocket>
#include <Zy/ZyBox>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyPartMerging>
#include <Zy/ZyPlane>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldContact.h"
#include "QeldcContact.h"
#include "support/AnchoredBoxScene.h"
#include "support/BridgeScene.h"
#include "support/CountingNew.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyPart;
using Zy::ZyPartMerging;
using Zy::ZyUniverse;
using ZyTest::at;
using Vector3 = ZyMath::Vector3T<double>;

constexpr double kDt = 1.0 / 60.0;
const double kOrigin[3] = {0.0, 0.0, 0.0};
const double kAxisZ[3] = {0.0, 0.0, 1.0};

// Links two parts as the universe's automatic merging does.
void autoLink(ZyPart* a, ZyPart* b) {
  const ZyPartMerging::Link link = ZyPartMerging::addLink(a, b);
  ASSERT_NE(link, ZyPartMerging::kInvalidLink);
  a->_getAutoMergeLinks()[b] = link;
  b->_getAutoMergeLinks()[a] = link;
}

TEST(ZyPartAutoMergeRequestTest, PushesJointsAndCollisionChangesAskForAnUnmergeAndAResetForgetsIt) {
  struct Case {
    const char* what;
    std::function<void(AnchoredBox::Scene&, ZyPart*)> act;
  };
  const Vector3 f(0.0, 1.0, 0.0);
  const Case cases[] = {
      {"force", [&](AnchoredBox::Scene&, ZyPart* p) { p->addForce(f); }},
      {"torque", [&](AnchoredBox::Scene&, ZyPart* p) { p->addTorque(f); }},
      {"impulse", [&](AnchoredBox::Scene&, ZyPart* p) { p->addImpulse(f); }},
      {"force at a point", [&](AnchoredBox::Scene&, ZyPart* p) { p->addForceAtAbsolutePosition(f, Vector3(1, 0, 0)); }},
      {"a joint taking it",
       [&](AnchoredBox::Scene& s, ZyPart* p) { s.add(new Zy::ZyBallAndSocket(p, s.anchor, kOrigin, kAxisZ)); }},
      {"collision switched off",
       [&](AnchoredBox::Scene&, ZyPart* p) {
         auto* g = new Zy::ZyCollisionGeometry(new Zy::ZyBox(0.2, 0.2, 0.2));
         p->addCollisionGeometry(g);
         p->_computeAutoMerge();  // the new geometry's request is not the one under test
         g->enableCollision(false);
       }},
      {"auto merge switched off", [&](AnchoredBox::Scene&, ZyPart* p) { p->enableAutoMerge(false); }},
  };
  for (const Case& c : cases) {
    AnchoredBox::Scene scene(0.0, 0.0, 1.0);
    ZyPart* box = scene.box;
    box->enableAutoMerge(true);
    scene.step();
    ASSERT_FALSE(box->isUnmergeRequested()) << c.what;
    c.act(scene, box);
    EXPECT_TRUE(box->isUnmergeRequested()) << c.what;
    box->resetDynamics();
    EXPECT_FALSE(box->isUnmergeRequested()) << c.what;
  }
}

TEST(ZyPartAutoMergeRequestTest, AnAskedUnmergeTakesThePartOutAtTheNextSolvePhase) {
  AnchoredBox::Scene scene(0.0, 0.0, 1.0);
  scene.universe->setGravity(0.0, 0.0, 0.0);
  ZyPart* other = scene.addBox(1.0, 0.0, 1.0);
  autoLink(scene.box, other);
  scene.step(3);
  EXPECT_TRUE(scene.box->isMerged());
  other->addForce(Vector3(0.0, 0.0, 1e-6));
  scene.step();
  EXPECT_FALSE(scene.box->isMerged());
  EXPECT_FALSE(other->isAutoMerged());
  EXPECT_FALSE(other->isUnmergeRequested()) << "cleared once acted upon";
  EXPECT_EQ(other->getAutoMergeStepCount(), 1);
}

// A part held by an enabled joint to a dynamic part that does not merge by itself may not merge
// again: its request stays, so the universe leaves it alone.
TEST(ZyPartAutoMergeAllowAgainTest, AJointToADynamicPartThatDoesNotMergeKeepsThePartApart) {
  struct Case {
    const char* what;
    ZyPart::EntityControlTypeEnum otherControl;
    bool otherMerges;
    bool jointEnabled;
    bool allowed;
  };
  const Case cases[] = {
      {"dynamic partner without auto merge", ZyPart::kControlDynamic, false, true, false},
      {"dynamic partner with auto merge", ZyPart::kControlDynamic, true, true, true},
      {"animated partner", ZyPart::kControlAnimated, false, true, true},
      {"static partner", ZyPart::kControlStatic, false, true, true},
      {"joint switched off", ZyPart::kControlDynamic, false, false, true},
  };
  for (const Case& c : cases) {
    AnchoredBox::Scene scene(0.0, 0.0, 1.0);
    ZyPart* part = scene.box;
    EXPECT_TRUE(part->_computeAllowAutoMergeAgain()) << "without joints";
    part->enableAutoMerge(true);
    ZyPart* other = scene.addBox(1.0, 0.0, 1.0);
    other->setControl(c.otherControl);
    other->enableAutoMerge(c.otherMerges);
    auto* joint = scene.add(new Zy::ZyBallAndSocket(part, other, kOrigin, kAxisZ));
    if (!c.jointEnabled) joint->enable(false);
    EXPECT_EQ(part->_computeAllowAutoMergeAgain(), c.allowed) << c.what;
    // Enabling the joint decides for the auto-merging part and asks it to leave its merges.
    joint->enable(false);
    joint->enable(true);
    if (!c.jointEnabled) joint->enable(false);
    scene.step(2);
    EXPECT_EQ(part->isUnmergeRequested(), !c.allowed) << c.what;
  }
}

// The response releases a part with automatic merging whose contact partner moves away from it
// at the contact, and keeps one that moves with it; the subscriber reads the request right
// after the response, before the part's own evaluation clears it.
class ZyPartAutoMergeReleaseTest : public ZyTest::BridgeScene {
 protected:
  struct Watch : ZyUniverse::IntersectSubscriber {
    ZyPart* part = nullptr;
    std::vector<bool> requested;  // at each still-intersecting event
    void notifyDisjoint(ZyUniverse::eIntersectEventType, Zy::ZyIntersectResult*) override {}
    void notifyIntersect(ZyUniverse::eIntersectEventType type, Zy::ZyIntersectResult*,
                         Zy::ZyDynamicsResponseInput*) override {
      if (type == ZyUniverse::kStillIntersecting) requested.push_back(part->isUnmergeRequested());
    }
  };
};

TEST_F(ZyPartAutoMergeReleaseTest, APartWhosePlatformSlidesAwayIsAskedToLeave) {
  for (double platformSpeed : {0.0, 2.0}) {
    TearDown();
    SetUp();
    Zy::ZyFrame::instance()->setTimeStep(kDt);
    universe->setGravity(0.0, 0.0, 0.0);
    ZyPart* platform = add(new Zy::ZyBox(4.0, 4.0, 1.0), at(0.0, 0.0, 0.5), 1.0);
    platform->setControl(ZyPart::kControlAnimated);
    platform->setLinearVelocity(Vector3(platformSpeed, 0.0, 0.0));
    ZyPart* rider = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 1.499), 1.0);
    // Tolerance 1000 × 1e-4 = 0.1 m/s; a threshold that keeps the universe from merging them.
    rider->setAutoSleepThreshold(1e-4, 1e-4, 1e-4, 1e-4, 1000000);
    rider->enableAutoMerge(true);
    Watch watch;
    watch.part = rider;
    universe->addIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody,
                                     ZyUniverse::kStillIntersecting, &watch, 0);
    step(3);
    ASSERT_FALSE(watch.requested.empty()) << "speed " << platformSpeed;
    EXPECT_EQ(watch.requested.front(), platformSpeed > 0.0) << "speed " << platformSpeed;
    universe->removeIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody,
                                        ZyUniverse::kStillIntersecting, &watch);
  }
}

// After an automatic unmerge the contacts between the part and its former partner take the
// points of a fresh intersection; each contact is found again from the anchor of the part's own
// body, whichever order its geometries and the sorted pair have. A box standing on a static
// plane, once with the plane's geometry at the lower address and once with the box's: the pair
// function takes the two shapes in one order, so one of the scenes has contacts whose first
// geometry is not the one that sorts first.
class ZyPartAutoMergeContactTest : public ZyTest::BridgeScene {};

TEST_F(ZyPartAutoMergeContactTest, EveryContactIsFoundAgainFromThePartsOwnAnchor) {
  int reversedWithOtherFirst = 0;
  for (bool planeSortsFirst : {true, false}) {
    TearDown();
    SetUp();
    Zy::ZyFrame::instance()->setTimeStep(kDt);
    universe->setAutoSleep(false);
    // Of a few geometries of each shape, the plane and the box whose addresses sort as wanted.
    std::vector<Zy::ZyCollisionGeometry*> planes, boxes;
    for (int k = 0; k < 3; ++k) {
      planes.push_back(new Zy::ZyCollisionGeometry(new Zy::ZyPlane));
      boxes.push_back(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 2.0)));
    }
    std::sort(planes.begin(), planes.end());
    std::sort(boxes.begin(), boxes.end());
    Zy::ZyCollisionGeometry* planeGeometry = planeSortsFirst ? planes.front() : planes.back();
    Zy::ZyCollisionGeometry* boxGeometry = planeSortsFirst ? boxes.back() : boxes.front();
    ASSERT_EQ(planeGeometry < boxGeometry, planeSortsFirst) << "the allocator interleaves no two shapes";
    for (auto* g : planes)
      if (g != planeGeometry) delete g;
    for (auto* g : boxes)
      if (g != boxGeometry) delete g;
    auto* base = new ZyPart();
    universe->addPart(base);
    base->setControl(ZyPart::kControlStatic);
    base->addCollisionGeometry(planeGeometry);
    auto* standing = new ZyPart(1.0);
    standing->setPosition(0.0, 0.0, 0.999);
    universe->addPart(standing);
    standing->addCollisionGeometry(boxGeometry);
    step(2);
    ASSERT_GT(standing->getContactCount(), 1u);
    for (ZyPart* self : {base, standing}) {
      ZyPart* other = self == base ? standing : base;
      std::vector<Zy::ZyDynamicsContact*> contacts;
      for (const cNode* n = self->getQeldBody()->constraints; n; n = n->next)
        if (QeldConstraintGetTypeId(n->constraint) == kQeldKindContact)
          contacts.push_back(reinterpret_cast<Zy::ZyDynamicsContact*>(n->constraint));
      ASSERT_GT(contacts.size(), 1u);
      std::vector<Vector3> before;
      for (Zy::ZyDynamicsContact* contact : contacts) {
        Zy::ZyCollisionGeometry* first = nullptr;
        Zy::ZyCollisionGeometry* second = nullptr;
        contact->getCollisionGeometryPair(&first, &second);
        const Zy::ZyCollisionGeometry* g1 = first < second ? first : second;
        reversedWithOtherFirst += first->getPart() == self && first != g1;
        // Both anchors at the contact point, each in its body's frame: the other body's anchor
        // is a metre from the point once placed by this part's transform.
        computeContactRelativePosition(reinterpret_cast<QeldContact*>(contact));
        double p[3];
        contact->getPosition(p);
        before.emplace_back(p[0], p[1], p[2]);
        // Off by a centimetre: the fresh intersection puts it back.
        p[0] += 0.01;
        contact->setPosition(p);
      }
      ZyTest::LogCapture log;
      self->_updateContactAfterAutoUnmerge(other);
      for (const ZyTest::LogEntry& e : log.entries())
        ADD_FAILURE() << "plane sorts first " << planeSortsFirst << ": " << e.text;
      for (size_t i = 0; i < contacts.size(); ++i) {
        double p[3];
        contacts[i]->getPosition(p);
        // Where the step left the parts, within what they moved since the contacts were made.
        EXPECT_LT((Vector3(p[0], p[1], p[2]) - before[i]).length(), 2e-3) << "contact " << i;
      }
    }
  }
  EXPECT_GT(reversedWithOtherFirst, 0) << "no contact had this part's geometry first and the other's sorted first";
}

// Finding the contacts again after an automatic unmerge runs in the solve phase, as often as a
// part leaves an island: once its storage is grown, it allocates nothing.
TEST_F(ZyPartAutoMergeContactTest, FindingTheContactsAgainAllocatesNothingOnceWarm) {
  Zy::ZyFrame::instance()->setTimeStep(kDt);
  universe->setAutoSleep(false);
  ZyPart* plane = add(new Zy::ZyPlane, Zy::ZyTransform(), 0.0);
  ZyPart* box = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 0.499), 1.0);
  step(2);
  ASSERT_GT(box->getContactCount(), 1u);
  box->_updateContactAfterAutoUnmerge(plane);
  gNews = 0;
  gCounting = true;
  for (int k = 0; k < 3; ++k) box->_updateContactAfterAutoUnmerge(plane);
  gCounting = false;
  EXPECT_EQ(gNews.load(), 0);
}

}  // namespace
