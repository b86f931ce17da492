// The intersect result as functors and subscribers read it: a view of a record laid out by hand
// (two groups of 2 and 3 contacts between a part's box and a free sphere), and the owning
// result of on-demand queries.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyPart>
#include <Zy/ZySphere>
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "QelcContact.h"
#include "QelcModelPair.h"
#include "support/CollisionGeometryWorld.h"
#include "support/LogCapture.h"
#include "support/QelcTestContacts.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyIntersectResult;

class ZyIntersectResultTest : public ZyTest::CollisionGeometryWorld {
 protected:
  void SetUp() override {
    CollisionGeometryWorld::SetUp();
    part = addPart();
    box = addToPart(part, new Zy::ZyBox(1, 1, 1));
    sphere = new ZyCollisionGeometry(new Zy::ZySphere(0.5));
    universe->addCollisionGeometry(sphere);
    pair = QelcModelPairCreate(box->getQelcModel(), sphere->getQelcModel());
    for (int i = 0; i < 5; ++i) contacts.push_back(QelcTest::contactAt(i, 0.0, 0.0, -0.01 * i));
    record.pair = pair;
    record.contacts = contacts.data();
    record.capacity = 5;
    record.contactCount = 5;
    record.groupCount = 2;
    record.groups[0] = {2, 0.25, {0.0, 0.0, 1.0}, 0.5, 0.0, {1.0, 2.0, 3.0}};
    record.groups[1] = {3, 0.75, {1.0, 0.0, 0.0}, 1.5, 0.0, {4.0, 5.0, 6.0}};
    record.intersectReturn = 1;
    record.normal = {0.0, 0.6, 0.8};
    record.hitTime = 0.004;
  }
  void TearDown() override {
    QelcModelPairDestroy(pair);
    CollisionGeometryWorld::TearDown();
  }

  Zy::ZyPart* part = nullptr;
  ZyCollisionGeometry* box = nullptr;
  ZyCollisionGeometry* sphere = nullptr;
  QelcModelPair* pair = nullptr;
  std::vector<QelcContact> contacts;
  QelcIntersectResult record;
};

TEST_F(ZyIntersectResultTest, AViewReadsTheRecordAndItsGroups) {
  const ZyIntersectResult view(&record, 0, 5);
  int id1 = -7, id2 = -7;
  view.getResponseIDPair(&id1, &id2);
  EXPECT_EQ(id1, 0);
  EXPECT_EQ(id2, 5);
  EXPECT_FALSE(view.isOwning());
  EXPECT_EQ(view.getContactMaxCount(), 5);
  EXPECT_EQ(view.getContactCount(), 5);
  EXPECT_EQ(view.getGroupCount(), 2);
  EXPECT_TRUE(view.isPairTouching());
  EXPECT_DOUBLE_EQ(view.getSafeTime(), 0.004);
  double n[3];
  view.getContactsNormal(n);
  EXPECT_EQ(std::vector<double>(n, n + 3), (std::vector<double>{0.0, 0.6, 0.8}));
  view.getGroupNormal(1, n);
  EXPECT_EQ(std::vector<double>(n, n + 3), (std::vector<double>{1.0, 0.0, 0.0}));
  EXPECT_DOUBLE_EQ(view.getGroupSurface(1), 0.75);
  EXPECT_DOUBLE_EQ(view.getGroupVolume(0), 0.5);
  EXPECT_DOUBLE_EQ(view.getGroupVolumeCenter(1)[2], 6.0);
  EXPECT_EQ(view.getGroupContactCount(1), 3);
  // The walk over the groups stops at the last one.
  const int firstIndex[][2] = {{-1, 0}, {0, 0}, {1, 2}, {2, 5}, {6, 5}, {100, 5}};
  for (const auto& row : firstIndex) EXPECT_EQ(view.getGroupFirstContactIndex(row[0]), row[1]) << "group " << row[0];

  ZyCollisionGeometry* cg1 = nullptr;
  ZyCollisionGeometry* cg2 = nullptr;
  view.getCollisionGeometryPair(&cg1, &cg2);
  EXPECT_EQ(cg1, box);
  EXPECT_EQ(cg2, sphere);
  Zy::ZyPart* p1 = nullptr;
  Zy::ZyPart* p2 = part;
  view.getPartPair(&p1, &p2);
  EXPECT_EQ(p1, part);
  EXPECT_EQ(p2, nullptr);  // the sphere is on no part
}

// Fault: a group outside [0, group count) read beyond the groups in use; it now gives 0, a
// zero normal and null, with a debug message. Group 2 lies inside the record's six but is not
// in use.
TEST_F(ZyIntersectResultTest, AGroupOutsideTheGroupsInUseIsRefused) {
  record.groups[2] = {9, 9.0, {9.0, 9.0, 9.0}, 9.0, 9.0, {9.0, 9.0, 9.0}};
  const ZyIntersectResult view(&record, 0, 0);
  ZyTest::LogCapture logs(Zy::kLogDebug);
  for (int g : {-1, 2, 6, 1000}) {
    double n[3] = {7.0, 7.0, 7.0};
    view.getGroupNormal(g, n);
    EXPECT_EQ(std::vector<double>(n, n + 3), (std::vector<double>{0.0, 0.0, 0.0})) << "group " << g;
    EXPECT_EQ(view.getGroupSurface(g), 0.0) << "group " << g;
    EXPECT_EQ(view.getGroupVolume(g), 0.0) << "group " << g;
    EXPECT_EQ(view.getGroupVolumeCenter(g), nullptr) << "group " << g;
    EXPECT_EQ(view.getGroupContactCount(g), 0) << "group " << g;
  }
  EXPECT_TRUE(logs.contains("ZyIntersectResult::getGroupSurface: group 2 is not in [0, 2).\n"));
  EXPECT_EQ(logs.size(), 20u);
}

TEST_F(ZyIntersectResultTest, ContactsAreWalkedInRecordOrderWithThePairsModels) {
  const ZyIntersectResult view(&record, 0, 0);
  EXPECT_EQ(view.collisionContactEnd() - view.collisionContactBegin(), 5);
  int i = 0;
  for (auto it = view.collisionContactBegin(); it != view.collisionContactEnd(); ++it, ++i) {
    const Zy::ZyCollisionContact contact = *it;
    EXPECT_EQ(contact.getQelcContact(), &contacts[i]);
    // The view's models are the pair's, as the shape test reads them.
    EXPECT_TRUE(contact.isOfExactClassType(1, Zy::ZyBox::getStaticClassType()));
    EXPECT_TRUE(contact.isOfExactClassType(2, Zy::ZySphere::getStaticClassType()));
    EXPECT_EQ(view.getContact(i).getQelcContact(), &contacts[i]);
    EXPECT_TRUE(view.getContact(i).isOfExactClassType(2, Zy::ZySphere::getStaticClassType()));
  }
  EXPECT_EQ(i, 5);
  ZyTest::LogCapture logs(Zy::kLogDebug);
  EXPECT_EQ(view.getContact(5).getQelcContact(), nullptr);
  EXPECT_EQ(view.getContact(-1).getQelcContact(), nullptr);
  EXPECT_TRUE(logs.contains("ZyIntersectResult::getContact: contact 5 is not in [0, 5).\n"));
}

// Fault: the iterator called itself a forward iterator without a default constructor, so the
// range algorithms refused it. A default one is at no record, like the end of a view of none.
TEST_F(ZyIntersectResultTest, TheContactIteratorIsAForwardIterator) {
  using Iterator = ZyIntersectResult::CollisionContactIterator;
  static_assert(std::forward_iterator<Iterator>);
  const ZyIntersectResult view(&record, 0, 0);
  EXPECT_EQ(std::ranges::distance(view.collisionContactBegin(), view.collisionContactEnd()), 5);
  const Iterator none;
  EXPECT_EQ(none, Iterator());
  EXPECT_EQ(none, ZyIntersectResult(nullptr, 0, 0).collisionContactEnd());
  EXPECT_NE(none, view.collisionContactBegin());
  EXPECT_EQ((*none).getQelcContact(), nullptr);
}

TEST_F(ZyIntersectResultTest, WithoutARecordEverythingIsZeroAndNothingIsWritten) {
  const ZyIntersectResult view(nullptr, 1, 2);
  EXPECT_EQ(view.getContactCount(), 0);
  EXPECT_EQ(view.getContactMaxCount(), 0);
  EXPECT_FALSE(view.isPairTouching());
  EXPECT_EQ(view.getSafeTime(), 0.0);
  EXPECT_EQ(view.getGroupFirstContactIndex(3), 0);
  EXPECT_EQ(view.collisionContactEnd() - view.collisionContactBegin(), 0);
  ZyCollisionGeometry* cg1 = box;
  view.getCollisionGeometryPair(&cg1, nullptr);
  EXPECT_EQ(cg1, box);
}

// The owning result has a buffer of n contacts from its own pool, a triangle list, no IDs; a
// reset keeps the buffer. Its end frees everything (checked by the sanitizer builds).
TEST_F(ZyIntersectResultTest, AnOwningResultHasItsOwnBuffer) {
  ZyIntersectResult owned(8);
  const QelcIntersectResult* r = owned.getQelcIntersectResult();
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(owned.isOwning());
  EXPECT_EQ(owned.getContactMaxCount(), 8);
  EXPECT_NE(r->contacts, nullptr);
  EXPECT_NE(r->contactPool, nullptr);
  EXPECT_NE(r->userTriangleList, nullptr);
  int id1 = 0, id2 = 0;
  owned.getResponseIDPair(&id1, &id2);
  EXPECT_EQ(id1, -1);
  EXPECT_EQ(id2, -1);
  owned.getQelcIntersectResult()->contactCount = 3;
  QelcContact* buffer = r->contacts;
  owned.reset();
  EXPECT_EQ(owned.getContactCount(), 0);
  EXPECT_EQ(r->contacts, buffer);
  EXPECT_EQ(owned.getContactMaxCount(), 8);

  ZyTest::LogCapture logs(Zy::kLogDebug);
  ZyIntersectResult refused(-4);
  EXPECT_EQ(refused.getContactMaxCount(), 0);
  EXPECT_TRUE(logs.contains(
      "ZyIntersectResult::ZyIntersectResult: a contact count of -4 cannot be served; the result has no buffer.\n"));
}

}  // namespace
