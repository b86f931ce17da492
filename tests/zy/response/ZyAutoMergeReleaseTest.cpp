// The contact response's release of automatically merged parts: the componentwise tolerance
// test, the events that always release, the motion at each contact that releases at event 0,
// and a box dropped on a merged pair releasing the box it lands on.
#include <Zy/ZyBox>
#include <Zy/ZyFrame>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyPart>
#include <Zy/ZyPartMerging>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "QelcContact.h"
#include "QeldBody.h"
#include "../zy/src/response/ZyAutoMergeRelease.h"
#include "support/BridgeScene.h"

namespace {

using Zy::ZyPart;
using Zy::ZyUniverse;
using Vector3 = ZyMath::Vector3T<double>;

TEST(ZyAutoMergeNearTest, ComponentsAgreeAbsolutelyAtTheToleranceAndRelativelyAboveIt) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Vector3 a, b;
    double tol;
    bool near;
  };
  const Case cases[] = {
      {{0.1, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.1, true},     // at the tolerance, absolute
      {{0.05, 0.0, 0.0}, {-0.05, 0.0, 0.0}, 0.1, true},  // below it on both sides
      {{0.0, 0.0, 0.1}, {0.0, 0.0, 0.2001}, 0.1, false},  // one side small: the difference decides
      {{0.0, 0.25, 0.0}, {0.0, 0.0, 0.0}, 0.2, false},   // one above, the other zero
      {{10.0, 0.0, 0.0}, {10.9, 0.0, 0.0}, 0.1, true},   // both above: 0.9 ≤ 0.1 × 10 and × 10.9
      {{10.0, 0.0, 0.0}, {11.2, 0.0, 0.0}, 0.1, false},  // 1.2 > 0.1 × 10
      {{10.0, 0.0, 0.0}, {11.05, 0.0, 0.0}, 0.1, false}, // 1.05 ≤ 0.1 × 11.05 but not ≤ 0.1 × 10
      {{0.05, 0.0, 0.0}, {0.14, 0.0, 0.0}, 0.1, true},   // one side small, the difference within
      {{-10.0, 0.0, 0.0}, {10.0, 0.0, 0.0}, 0.1, false},
      {{0.0, 0.0, nan}, {0.0, 0.0, 0.0}, 0.1, false},
      {{nan, 0.0, 0.0}, {nan, 0.0, 0.0}, 0.1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Zy::Near(c.a, c.b, c.tol), c.near)
        << "(" << c.a[0] << ", " << c.a[1] << ", " << c.a[2] << ") vs (" << c.b[0] << ", " << c.b[1] << ", " << c.b[2]
        << ") within " << c.tol;
    EXPECT_EQ(Zy::Near(c.b, c.a, c.tol), c.near) << "swapped";
  }
}

// Two free parts side by side along x with the contacts of a result placed by hand.
class ZyAutoMergeReleaseJudgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Zy::ZyFrame::instance();
    p1 = new ZyPart(1.0);
    p2 = new ZyPart(1.0);
    // Switching automatic merging off asks for an unmerge: the flags start untouched.
    if (autoMerge1) p1->enableAutoMerge(true);
    if (autoMerge2) p2->enableAutoMerge(true);
    QelcIntersectResultInit(&result);
    result.contacts = contacts;
    result.capacity = 4;
  }
  void TearDown() override {
    delete p1;
    delete p2;
    Zy::ZyFrame::release();
  }
  void setContacts(const std::vector<Vector3>& points) {
    result.contactCount = int(points.size());
    for (size_t i = 0; i < points.size(); ++i) contacts[i].position = lsVec3{points[i][0], points[i][1], points[i][2]};
  }
  void release(ZyUniverse::eIntersectEventType type) { Zy::ReleaseAutoMerged(p1, p2, type, &result); }

  bool autoMerge1 = true, autoMerge2 = true;
  ZyPart* p1 = nullptr;
  ZyPart* p2 = nullptr;
  QelcContact contacts[4] = {};
  QelcIntersectResult result;
};

TEST_F(ZyAutoMergeReleaseJudgeTest, StartingOrStoppingToTouchReleasesADynamicPartWhateverItsMotion) {
  struct Case {
    ZyUniverse::eIntersectEventType type;
    ZyPart::EntityControlTypeEnum control2;
    bool autoMerge2;
    bool released1, released2;
  };
  const Case cases[] = {
      {ZyUniverse::kFirstIntersection, ZyPart::kControlDynamic, true, true, true},
      {ZyUniverse::kDisjoint, ZyPart::kControlDynamic, true, true, true},
      {ZyUniverse::kFirstIntersection, ZyPart::kControlAnimated, true, true, false},
      {ZyUniverse::kDisjoint, ZyPart::kControlStatic, true, true, false},
      {ZyUniverse::kDisjoint, ZyPart::kControlDynamic, false, true, false},
      {ZyUniverse::kFrozenStillTouching, ZyPart::kControlDynamic, true, false, false},
  };
  for (const Case& c : cases) {
    TearDown();
    autoMerge2 = c.autoMerge2;
    SetUp();
    p2->setControl(c.control2);
    // Equal motion: only the event speaks.
    setContacts({Vector3(0.5, 0.0, 0.0)});
    release(c.type);
    EXPECT_EQ(p1->isUnmergeRequested(), c.released1) << "event " << c.type << ", control " << c.control2;
    EXPECT_EQ(p2->isUnmergeRequested(), c.released2) << "event " << c.type << ", control " << c.control2;
  }
  // Either part may be missing.
  TearDown();
  SetUp();
  Zy::ReleaseAutoMerged(nullptr, p2, ZyUniverse::kFirstIntersection, nullptr);
  EXPECT_TRUE(p2->isUnmergeRequested());
}

// P2 turns about z through its centre at 0.5 rad/s, within P1's angular tolerance (1000 × 1e-3
// rad/s): at P2's centre both move alike, one metre out P2 moves at 0.5 m/s, above P1's linear
// tolerance of 1000 × 1e-6 m/s but within P2's own of 1000 × 1e-2 m/s.
TEST_F(ZyAutoMergeReleaseJudgeTest, StillTouchingReleasesAtTheFirstContactWherePartsMoveApart) {
  p1->setAutoSleepThreshold(1e-6, 1.0, 1e-3, 1.0, 10);
  p2->setAutoSleepThreshold(1e-2, 1.0, 1e-3, 1.0, 10);
  p2->setAngularVelocity(Vector3(0.0, 0.0, 0.5));
  const Vector3 centre2 = p2->getTransform().getTranslation();
  const Vector3 out = centre2 + Vector3(1.0, 0.0, 0.0);
  setContacts({centre2});
  release(ZyUniverse::kStillIntersecting);
  EXPECT_FALSE(p1->isUnmergeRequested()) << "moving alike at the only contact";
  setContacts({centre2, out, centre2});
  release(ZyUniverse::kStillIntersecting);
  EXPECT_TRUE(p1->isUnmergeRequested()) << "apart at the second contact";
  EXPECT_FALSE(p2->isUnmergeRequested()) << "P2's own tolerance keeps it";
  // A part that does not merge by itself is never released here.
  TearDown();
  autoMerge1 = false;
  SetUp();
  p1->setAutoSleepThreshold(1e-6, 1.0, 1e-3, 1.0, 10);
  p2->setAngularVelocity(Vector3(0.0, 0.0, 0.5));
  setContacts({p2->getTransform().getTranslation() + Vector3(1.0, 0.0, 0.0)});
  release(ZyUniverse::kStillIntersecting);
  EXPECT_FALSE(p1->isUnmergeRequested());
}

// Linear or angular accelerations that differ by 5 against a tolerance of 1000 × 1e-3, at the
// centre, where the angular one adds nothing to the linear: compared only between two dynamic
// parts.
TEST_F(ZyAutoMergeReleaseJudgeTest, AccelerationsAreComparedOnlyBetweenTwoDynamicParts) {
  for (ZyPart::EntityControlTypeEnum control2 : {ZyPart::kControlDynamic, ZyPart::kControlAnimated})
    for (bool angular : {false, true}) {
      TearDown();
      SetUp();
      p1->setAutoSleepThreshold(1.0, 1e-3, 1.0, 1e-3, 10);
      p2->setControl(control2);
      double* at = angular ? QeldBodyGetAngularAccelerationPtr(p2->getQeldBody())
                           : QeldBodyGetLinearAccelerationPtr(p2->getQeldBody());
      at[2] = 5.0;
      setContacts({p2->getTransform().getTranslation()});
      release(ZyUniverse::kStillIntersecting);
      EXPECT_EQ(p1->isUnmergeRequested(), control2 == ZyPart::kControlDynamic)
          << "control " << control2 << (angular ? ", angular" : ", linear");
    }
}

// Two boxes merged automatically float side by side; a third box comes down on the first one.
// At its first contact the box it lands on is asked to leave the merge, the other is not, and
// the next step parts them.
class ZyAutoMergeDropTest : public ZyTest::BridgeScene {
 protected:
  struct Watch : ZyUniverse::IntersectSubscriber {
    ZyPart *dropped = nullptr, *hit = nullptr, *other = nullptr;
    int firstContacts = 0;
    bool hitRequested = false, otherRequested = false;
    void notifyDisjoint(ZyUniverse::eIntersectEventType, Zy::ZyIntersectResult*) override {}
    void notifyIntersect(ZyUniverse::eIntersectEventType, Zy::ZyIntersectResult* r,
                         Zy::ZyDynamicsResponseInput*) override {
      ZyPart *a = nullptr, *b = nullptr;
      r->getPartPair(&a, &b);
      if (!((a == dropped && b == hit) || (a == hit && b == dropped))) return;
      ++firstContacts;
      hitRequested = hit->isUnmergeRequested();
      otherRequested = other->isUnmergeRequested();
    }
  };
};

TEST_F(ZyAutoMergeDropTest, ABoxDroppedOnAMergedPairReleasesTheBoxItLandsOn) {
  Zy::ZyFrame::instance()->setTimeStep(1.0 / 60.0);
  universe->setGravity(0.0, 0.0, 0.0);
  ZyPart* left = add(new Zy::ZyBox(1.0, 1.0, 1.0), ZyTest::at(0.0, 0.0, 0.5), 1.0);
  ZyPart* right = add(new Zy::ZyBox(1.0, 1.0, 1.0), ZyTest::at(1.0, 0.0, 0.5), 1.0);
  ZyPart* dropped = add(new Zy::ZyBox(0.5, 0.5, 0.5), ZyTest::at(0.0, 0.0, 1.4), 1.0);
  dropped->setLinearVelocity(Vector3(0.0, 0.0, -3.0));
  for (ZyPart* p : {left, right}) {
    p->enableAutoMerge(true);
    p->setAutoSleepThreshold(1e-4, 1e-4, 1e-4, 1e-4, 1000000);  // no merging of its own
  }
  const Zy::ZyPartMerging::Link link = Zy::ZyPartMerging::addLink(left, right);
  ASSERT_NE(link, Zy::ZyPartMerging::kInvalidLink);
  left->_getAutoMergeLinks()[right] = link;
  right->_getAutoMergeLinks()[left] = link;
  ASSERT_EQ(left->getMergeRoot(), right->getMergeRoot());
  Watch watch;
  watch.dropped = dropped;
  watch.hit = left;
  watch.other = right;
  universe->addIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody,
                                   ZyUniverse::kFirstIntersection, &watch, 0);
  for (int i = 0; i < 20 && watch.firstContacts == 0; ++i) step();
  ASSERT_EQ(watch.firstContacts, 1);
  EXPECT_TRUE(watch.hitRequested);
  EXPECT_FALSE(watch.otherRequested);
  step();
  EXPECT_NE(left->getMergeRoot(), right->getMergeRoot());
  universe->removeIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody,
                                      ZyUniverse::kFirstIntersection, &watch);
}

// The pair filter keeps the pairs of a sleeping dynamic part that merges by itself.
TEST_F(ZyAutoMergeDropTest, APairOfSleepingPartsIsKeptWhileOneOfThemMergesByItself) {
  ZyPart* a = add(new Zy::ZyBox(1.0, 1.0, 1.0), ZyTest::at(0.0, 0.0, 0.5), 1.0);
  ZyPart* b = add(new Zy::ZyBox(1.0, 1.0, 1.0), ZyTest::at(0.0, 0.0, 1.5), 1.0);
  struct Case {
    bool first;  // the part that may merge is the pair's first
    bool autoMerge;
    ZyPart::EntityControlTypeEnum control;
    bool accepted;
  };
  const Case cases[] = {{false, false, ZyPart::kControlDynamic, false},
                        {false, true, ZyPart::kControlDynamic, true},
                        {false, true, ZyPart::kControlAnimated, false},
                        {true, true, ZyPart::kControlDynamic, true}};
  for (const Case& c : cases) {
    ZyPart* merging = c.first ? a : b;
    ZyPart* other = c.first ? b : a;
    other->setControl(ZyPart::kControlDynamic);
    other->enableAutoMerge(false);
    merging->setControl(c.control);
    merging->enableAutoMerge(c.autoMerge);
    a->wakeDynamics(false);
    b->wakeDynamics(false);
    EXPECT_EQ(Zy::ZyBridge::AcceptPair(geometryOf(a)->getQelcModel(), geometryOf(b)->getQelcModel(), true, true, 0),
              c.accepted)
        << "first " << c.first << ", auto merge " << c.autoMerge << ", control " << c.control;
  }
}

}  // namespace
