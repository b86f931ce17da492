#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <type_traits>
#include <vector>

#include "../zy/src/response/ZyContactMatchingInternal.h"
#include "QelcContact.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldContact.h"
#include "QeldWorld.h"

// The switch is read inside the step while the application may set it.
static_assert(std::is_same_v<decltype(Zy::gUseExtrapolatedPosition), std::atomic<int>>);

namespace {

using Zy::ContactGroupWalk;
using Zy::ContactMatching;

struct V {
  double x, y, z;
};

constexpr double kEps = 0.001;

// Earlier contacts (a chain with given anchors) and the collision contacts of a new result, both
// built by hand. body1 sits at (1, 2, 3) unrotated, so its frame is the world shifted; the
// second geometry has no body, so its frame is the world.
class ZyContactMatchingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world = QeldWorldCreate(2, 160);
    QeldWorldSetTimeStep(world, 0.1);
    body1 = QeldBodyCreate(world);
    double T[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    QeldBodySetTransform(body1, T);
    contacts.resize(128);
    result.contacts = contacts.data();
    result.capacity = int(contacts.size());
  }
  void TearDown() override {
    Zy::gUseExtrapolatedPosition = 0;
    QeldWorldDestroy(world);
  }

  QeldContact* earlier(V anchor1, V anchor2, V position = {0, 0, 0}) {
    QeldContact* c = QeldContactCreate(world);
    QeldContactSetBodies(c, body1, nullptr);
    const double a1[3] = {anchor1.x, anchor1.y, anchor1.z}, a2[3] = {anchor2.x, anchor2.y, anchor2.z};
    for (int i = 0; i < 3; ++i) c->data.positionRel0[i] = a1[i], c->data.positionRel1[i] = a2[i];
    QeldContactSetPosition(c, position.x, position.y, position.z);
    if (!chain.empty()) QeldContactSetNext(chain.back(), c);
    chain.push_back(c);
    return c;
  }
  // A collision contact at world point p (on the first surface), normal +z.
  void now(V p) {
    QelcContact& c = contacts[result.contactCount++];
    QelcContactInit(&c);
    c.position = {p.x, p.y, p.z};
    c.normal = {0, 0, 1};
    c.surfaceIndex = kQelcContactSurfaceA;
  }
  ContactMatching match() { return ContactMatching(chain.empty() ? nullptr : chain[0], result, body1, nullptr, kEps, 0.1); }

  QeldWorld* world = nullptr;
  QeldBody* body1 = nullptr;
  std::vector<QeldContact*> chain;
  std::vector<QelcContact> contacts;
  QelcIntersectResult result;
};

// Body 1's frame: the world point (1.5, 2, 3) is (0.5, 0, 0). The first anchor moved by less than
// eps, the second far: still exact.
TEST_F(ZyContactMatchingTest, AnAnchorWithinEpsInEitherFrameIsAnExactMatch) {
  earlier({5, 5, 5}, {5, 5, 5});
  earlier({0.5004, 0, 0}, {40, 0, 0});
  earlier({9, 9, 9}, {2.0, 1.0, 0.9995});  // second frame: the world
  now({1.5, 2, 3});
  now({2.0, 1.0, 1.0});
  const ContactMatching m = match();
  EXPECT_EQ(m.getEntryCount(), 3);
  EXPECT_EQ(m.getAssigned(0), 1);
  EXPECT_EQ(m.getAssigned(1), 2);
  EXPECT_EQ(m.getEntry(1).matchKind, ContactMatching::kMatchExact);
  EXPECT_FALSE(m.getEntry(0).taken);
}

// Fewer earlier contacts than new ones: no nearest test, so a far contact stays unmatched.
TEST_F(ZyContactMatchingTest, WithFewerEarlierContactsOnlyExactMatchesCount) {
  earlier({0, 0, 0}, {50, 50, 50});
  earlier({1, 0, 0}, {50, 50, 50});
  now({1, 2, 3});      // local (0, 0, 0)
  now({1.3, 2, 3});    // local (0.3, 0, 0): nearest would be entry 0 or 1
  now({2, 2, 3});      // local (1, 0, 0)
  const ContactMatching m = match();
  EXPECT_EQ(m.getAssigned(0), 0);
  EXPECT_EQ(m.getAssigned(1), -1);
  EXPECT_EQ(m.getAssigned(2), 1);
}

// World frames in both (no body1 for this test). Contact 0's nearest entries disagree between
// the frames (A by the first anchor, B by the second) until contact 1 takes B; the next pass
// gives A to contact 0.
TEST_F(ZyContactMatchingTest, NearestNeedsBothFramesToAgreeAndLaterPassesRetry) {
  QeldBodyDestroy(body1);
  body1 = nullptr;
  earlier({0.1, 0, 0}, {0, -2, 0});   // A
  earlier({0.1, 3, 0}, {0, 1.4, 0});  // B
  earlier({5, 5, 0}, {5, 5, 0});      // C
  for (QeldContact* c : chain) QeldContactSetBodies(c, nullptr, nullptr);
  now({0, 0, 0});
  now({0, 3, 0});
  const ContactMatching m = match();
  EXPECT_EQ(m.getAssigned(0), 0);
  EXPECT_EQ(m.getAssigned(1), 1);
  EXPECT_EQ(m.getEntry(0).matchKind, ContactMatching::kMatchNearest);
  EXPECT_EQ(m.getEntry(1).matchKind, ContactMatching::kMatchNearest);
  EXPECT_FALSE(m.getEntry(2).taken);
}

// A chain of 120 gives 99 entries; contact 99 would match entry 99 exactly, contact 100 is
// beyond the matched range.
TEST_F(ZyContactMatchingTest, SnapshotAndAssignmentAreBounded) {
  for (int i = 0; i < 120; ++i) earlier({double(i), 0, 0}, {-1000, 0, 0});
  for (int i = 0; i < 101; ++i) now({1.0 + i, 2, 3});
  const ContactMatching m = match();
  EXPECT_EQ(m.getEntryCount(), 99);
  EXPECT_EQ(m.getAssigned(0), 0);
  EXPECT_EQ(m.getAssigned(98), 98);
  EXPECT_EQ(m.getAssigned(99), -1);
  EXPECT_EQ(m.getAssigned(100), -1);
  EXPECT_EQ(m.getAssigned(150), -1);
}

TEST_F(ZyContactMatchingTest, NoSnapshotWithoutNewContactsOrWithoutAChain) {
  earlier({0, 0, 0}, {0, 0, 0});
  EXPECT_EQ(match().getEntryCount(), 0);
  chain.clear();
  now({1, 2, 3});
  const ContactMatching m = match();
  EXPECT_EQ(m.getEntryCount(), 0);
  EXPECT_EQ(m.getAssigned(0), -1);
}

// History that travels: on a matched earlier contact everything; on an unmatched one only the
// anchors and the row status; the record's own entry keeps its data.
TEST_F(ZyContactMatchingTest, CarriedDataDependOnTheEarlierContactsMatchedBit) {
  QeldContact* matched = earlier({0, 0, 0}, {-9, 0, 0});
  QeldContact* unmatched = earlier({1, 0, 0}, {-9, 0, 0});
  QeldContact* own = earlier({2, 0, 0}, {-9, 0, 0});
  for (QeldContact* c : chain) {
    c->data.integratedDisplacement[0] = 0.25;
    c->data.sliding = 1;
    c->header.rowFlags[5] = 4;
    c->header.lambda[0] = -6.0;
    c->header.lambda[2] = 1.5;
  }
  matched->data.stateFlags = QELD_CONTACT_MATCHED;
  own->data.stateFlags = QELD_CONTACT_MATCHED | QELD_CONTACT_DISPLACEMENT_VALID;
  own->header.lambda[0] = 3.0;
  now({1, 2, 3});
  now({2, 2, 3});
  now({3, 2, 3});
  now({50, 50, 50});  // unmatched
  const ContactMatching m = match();

  // The records now used: fresh ones for 0, 1 and 3, the entry's own for 2.
  QeldContact* fresh[3];
  for (QeldContact*& f : fresh) {
    f = QeldContactCreate(world);
    f->data.positionRel0[1] = 7.0;
    f->data.normalForce = 5.0;
    f->data.stateFlags = QELD_CONTACT_MATCHED;
    f->header.lambda[1] = 2.0;
  }
  m.carry(0, fresh[0]);
  m.carry(1, fresh[1]);
  m.carry(2, own);
  m.carry(3, fresh[2]);

  EXPECT_EQ(fresh[0]->data.integratedDisplacement[0], 0.25);
  EXPECT_EQ(fresh[0]->data.sliding, 1);
  EXPECT_EQ(fresh[0]->header.lambda[2], 1.5);
  EXPECT_EQ(fresh[0]->header.rowFlags[5], 4u);
  EXPECT_EQ(fresh[0]->data.normalForce, 6.0);
  EXPECT_EQ(fresh[0]->data.positionRel1[0], -9.0);
  EXPECT_TRUE(fresh[0]->data.stateFlags & QELD_CONTACT_MATCHED);

  EXPECT_EQ(fresh[1]->data.positionRel0[0], 1.0);
  EXPECT_EQ(fresh[1]->header.rowFlags[5], 4u);
  EXPECT_EQ(fresh[1]->data.integratedDisplacement[0], 0.0);
  EXPECT_EQ(fresh[1]->data.sliding, 0);
  EXPECT_EQ(fresh[1]->header.lambda[1], 0.0);
  EXPECT_EQ(fresh[1]->data.normalForce, 0.0);
  EXPECT_TRUE(fresh[1]->data.stateFlags & QELD_CONTACT_MATCHED);
  (void)unmatched;

  EXPECT_EQ(own->data.integratedDisplacement[0], 0.25);
  EXPECT_EQ(own->data.normalForce, 3.0);
  EXPECT_EQ(own->data.stateFlags, uint32_t(QELD_CONTACT_MATCHED | QELD_CONTACT_DISPLACEMENT_VALID));

  // Unassigned: no history, no matched bit, anchors as they were.
  EXPECT_EQ(fresh[2]->data.normalForce, 0.0);
  EXPECT_EQ(fresh[2]->header.lambda[1], 0.0);
  EXPECT_FALSE(fresh[2]->data.stateFlags & QELD_CONTACT_MATCHED);
  EXPECT_EQ(fresh[2]->data.positionRel0[1], 7.0);
}

// A warm-started solve takes a matched row's bounds and index state from the record now used
// for it: a fresh record carries those of the earlier contact (a normal row's [0, inf) at its
// lower bound, a friction box), not its own unbounded ones, which let the normal row pull.
TEST_F(ZyContactMatchingTest, AFreshRecordTakesTheEarlierContactsBoundsAndStates) {
  QeldContact* before = earlier({0, 0, 0}, {-9, 0, 0});
  before->data.stateFlags = QELD_CONTACT_MATCHED;
  before->header.lowerForce[0] = 0.0;
  before->header.rowSolverModes[0] = 2;
  before->header.lowerForce[1] = -1.25, before->header.upperForce[1] = 1.25;
  before->header.rowSolverModes[1] = 4;
  now({1, 2, 3});
  const ContactMatching m = match();
  QeldContact* fresh = QeldContactCreate(world);
  ASSERT_EQ(fresh->header.lowerForce[0], -DBL_MAX);
  m.carry(0, fresh);
  for (int r = 0; r < 6; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(fresh->header.lowerForce[r], before->header.lowerForce[r]);
    EXPECT_EQ(fresh->header.upperForce[r], before->header.upperForce[r]);
    EXPECT_EQ(fresh->header.rowSolverModes[r], before->header.rowSolverModes[r]);
  }
  EXPECT_EQ(fresh->header.lowerForce[0], 0.0);
  EXPECT_EQ(fresh->header.upperForce[1], 1.25);
}

// Body 1 moves at (1, 0, 0): over dt = 0.1 the earlier point (0, 0, 0) is predicted at
// (0.1, 0, 0), where the new contact lies. The match gives no displacement and no matched bit.
TEST_F(ZyContactMatchingTest, ExtrapolatedMatchFollowsTheBodyVelocityWhenEnabled) {
  QeldBodySetLinearVelocity(body1, 1.0, 0.0, 0.0);
  QeldContact* before = earlier({-30, 0, 0}, {-30, 0, 0}, {0, 0, 0});
  before->data.stateFlags = QELD_CONTACT_MATCHED;
  before->data.integratedDisplacement[1] = 0.5;
  before->header.lambda[0] = 2.0;
  now({0.1, 0, 0});
  now({80, 0, 0});  // more new contacts than earlier ones: no nearest test
  EXPECT_EQ(match().getAssigned(0), -1);

  Zy::gUseExtrapolatedPosition = 1;
  const ContactMatching m = match();
  ASSERT_EQ(m.getAssigned(0), 0);
  EXPECT_EQ(m.getEntry(0).matchKind, ContactMatching::kMatchExtrapolated);
  QeldContact* record = QeldContactCreate(world);
  m.carry(0, record);
  EXPECT_EQ(record->data.integratedDisplacement[1], 0.0);
  EXPECT_EQ(record->data.normalForce, 2.0);
  EXPECT_FALSE(record->data.stateFlags & QELD_CONTACT_MATCHED);
  EXPECT_EQ(record->data.positionRel0[0], -30.0);
}

TEST(ZyContactGroupWalkTest, IndicesAndSurfacesFollowTheGroups) {
  struct Case {
    std::vector<int> sizes;
    int contacts;
    std::vector<int> indices;
  };
  const Case cases[] = {
      {{2, 3}, 5, {0, 0, 1, 1, 1}},
      {{}, 3, {-1, -1, -1}},
      {{1}, 3, {0, 0, 0}},  // past the last group: the walk stays there
      {{0, 2}, 2, {1, 1}},  // an empty group holds no contact
  };
  for (const Case& c : cases) {
    QelcIntersectResult r;
    r.groupCount = int(c.sizes.size());
    for (size_t g = 0; g < c.sizes.size(); ++g) r.groups[g].count = c.sizes[g], r.groups[g].surface = 0.5 + g;
    ContactGroupWalk walk(r);
    for (int k = 0; k < c.contacts; ++k) {
      walk.next();
      EXPECT_EQ(walk.index(), c.indices[k]) << k;
      EXPECT_EQ(walk.surface(), c.indices[k] < 0 ? 1.0 : 0.5 + c.indices[k]);
    }
  }
}

}  // namespace
