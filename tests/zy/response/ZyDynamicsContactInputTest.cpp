#include <gtest/gtest.h>

#include <vector>

#include <Zy/ZyCollisionPairRequest>
#include <Zy/ZyContactMaterial>
#include <Zy/ZyDynamicsContactInput>
#include <Zy/ZyIntersectResult>

#include "QelcContact.h"
#include "QelcModelPair.h"
#include "QelcRequest.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldContact.h"
#include "QeldWorld.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyDynamicsContact;
using Zy::ZyDynamicsContactInput;

struct Point {
  double x, y, z;
  double nx, ny, nz;
  double depth;
};

// A chain of enabled contacts between two bodies, in a world with room for `capacity` contacts.
class ZyDynamicsContactInputTest : public ::testing::Test {
 protected:
  void SetUp() override { make(16); }
  void TearDown() override { QeldWorldDestroy(world); }

  void make(int capacity) {
    if (world) QeldWorldDestroy(world);
    world = QeldWorldCreate(2, capacity);
    body0 = QeldBodyCreate(world);
    body1 = QeldBodyCreate(world);
    chain.clear();
  }

  QeldContact* add(const Point& p, int group = -1) {
    QeldContact* c = QeldContactCreate(world);
    QeldContactSetBodies(c, body0, body1);
    QeldContactSetPosition(c, p.x, p.y, p.z);
    QeldContactSetNormal(c, p.nx, p.ny, p.nz);
    QeldContactSetPenetration(c, p.depth);
    QeldContactSetGroupIndex(c, group);
    QeldConstraintEnable(c);
    if (!chain.empty()) QeldContactSetNext(chain.back(), c);
    chain.push_back(c);
    return c;
  }

  std::vector<QeldContact*> walk(const ZyDynamicsContactInput& input) {
    std::vector<QeldContact*> seen;
    for (auto it = input.dynamicsContactBegin(); it != input.dynamicsContactEnd(); ++it)
      seen.push_back(reinterpret_cast<QeldContact*>(*it));
    return seen;
  }

  QeldWorld* world = nullptr;
  QeldBody* body0 = nullptr;
  QeldBody* body1 = nullptr;
  std::vector<QeldContact*> chain;
};

TEST(ZyDynamicsContactInputTypeTest, ClassTypesOfTheInputAndItsBase) {
  const ZyDynamicsContactInput input;
  const Zy::ZyDynamicsResponseInput& base = input;
  EXPECT_TRUE(base.isOfClassType(276));
  EXPECT_TRUE(base.isOfClassType(318));
  EXPECT_FALSE(base.isOfExactClassType(318));
  EXPECT_EQ(base.getExactClassType(), 276);
  EXPECT_STREQ(input.getClassName(), "ZyDynamicsContactInput");
  EXPECT_TRUE(input.dynamicsContactBegin() == input.dynamicsContactEnd());
}

TEST_F(ZyDynamicsContactInputTest, IteratorWalksTheChainInOrder) {
  for (int i = 0; i < 3; ++i) add({double(i), 0, 0, 0, 0, 1, 0.01});
  const ZyDynamicsContactInput input(chain[0]);
  EXPECT_EQ(walk(input), chain);
  auto it = input.dynamicsContactBegin();
  auto old = it++;
  EXPECT_EQ(reinterpret_cast<QeldContact*>(*old), chain[0]);
  EXPECT_EQ(reinterpret_cast<QeldContact*>(*it), chain[1]);
  ++it;
  ++it;
  EXPECT_TRUE(it == ZyDynamicsContactInput::DynamicsContactIterator());
  ++it;  // the end stays the end
  EXPECT_TRUE(it == input.dynamicsContactEnd());
}

// The duplicate of the first contact goes after the last one, one group further on.
TEST_F(ZyDynamicsContactInputTest, DuplicateCopiesTheContactAndEndsTheChainInANewGroup) {
  QeldContact* first = add({1, 2, 3, 0, 0, 1, 0.05}, 0);
  add({0, 0, 0, 0, 0, 1, 0.01}, 0);
  add({0, 0, 0, 0, 0, 1, 0.01}, 1);
  QeldContactSetDirection(first, 0, 1, 0);
  QeldContactSetSurface(first, 0.3);
  Zy::ZyContactMaterial material;
  material.setName("steel-wood");
  material.setRestitution(0.4);
  auto* g = reinterpret_cast<Zy::ZyCollisionGeometry*>(&material);  // a tag, never read
  QeldContactSetParams(first, &material, nullptr, nullptr, g, nullptr);
  first->data.normalForce = 7.0;
  first->data.stateFlags = QELD_CONTACT_MATCHED;

  ZyDynamicsContactInput input(chain[0]);
  const auto it = input.addDuplicateContact(input.dynamicsContactBegin());
  ASSERT_TRUE(it != input.dynamicsContactEnd());
  const std::vector<QeldContact*> seen = walk(input);
  ASSERT_EQ(seen.size(), 4u);
  QeldContact* copy = seen[3];
  EXPECT_EQ(reinterpret_cast<QeldContact*>(*it), copy);
  EXPECT_EQ(copy->bodies[0], body0);
  EXPECT_EQ(copy->bodies[1], body1);
  EXPECT_EQ(copy->data.position[2], 3.0);
  EXPECT_EQ(copy->data.penetration, 0.05);
  EXPECT_EQ(copy->data.direction[1], 1.0);
  EXPECT_EQ(copy->data.directionSet, 1);
  EXPECT_EQ(copy->data.groupIndex, 2);
  EXPECT_EQ(copy->data.surface, 1.0);
  EXPECT_TRUE(QeldConstraintIsEnabled(copy));
  EXPECT_EQ(copy->data.material.getRestitution(), 0.4);
  EXPECT_STREQ((*it)->getContactMaterialName(), "steel-wood");
  EXPECT_EQ(copy->data.geometry0, g);
  // Its history is its own.
  EXPECT_EQ(copy->data.normalForce, 0.0);
  EXPECT_FALSE((*it)->getMatched());
}

TEST_F(ZyDynamicsContactInputTest, DuplicateWithoutAFreeContactOrOfTheEndAddsNothing) {
  make(2);
  add({0, 0, 0, 0, 0, 1, 0.01});
  add({1, 0, 0, 0, 0, 1, 0.01});
  ZyDynamicsContactInput input(chain[0]);
  {
    ZyTest::LogCapture log(Zy::kLogDebug);
    EXPECT_TRUE(input.addDuplicateContact(input.dynamicsContactEnd()) == input.dynamicsContactEnd());
    EXPECT_TRUE(log.contains("ZyDynamicsContactInput::addDuplicateContact: Iterator is at the end.\n"));
  }
  {
    // The world's two records are in use and its pool cannot grow.
    ZyTest::CountingMemoryAPI memory;
    ZyTest::CountingMemoryAPI::failAfter = 0;
    ZyTest::LogCapture log(Zy::kLogError);
    EXPECT_TRUE(input.addDuplicateContact(input.dynamicsContactBegin()) == input.dynamicsContactEnd());
  }
  EXPECT_EQ(walk(input).size(), 2u);
}

// A square of four corners and its centre on the floor, two points on an x wall and one
// disabled contact. With two contacts per group the floor keeps two, the wall both.
TEST_F(ZyDynamicsContactInputTest, RecomputeReducesTheEnabledContactsIntoGroups) {
  const Point floor[] = {{0, 0, 0, 0, 0, 1, 0.02}, {1, 0, 0, 0, 0, 1, 0.02}, {1, 1, 0, 0, 0, 1, 0.02},
                         {0, 1, 0, 0, 0, 1, 0.02}, {0.5, 0.5, 0, 0, 0, 1, 0.01}};
  for (const Point& p : floor) add(p);
  add({2, 0, 1, 1, 0, 0, 0.03});
  QeldContact* off = add({9, 9, 9, 0, 0, 1, 0.5});
  QeldConstraintDisable(off);
  add({2, 1, 1, 1, 0, 0, 0.03});

  Zy::ZyIntersectResult result(16);
  QelcModelPair pair;
  QelcModelPairReset(&pair, nullptr, nullptr);
  QelcRequest* own = pair.request;
  result.getQelcIntersectResult()->pair = &pair;
  Zy::ZyCollisionPairRequest request;
  request.setContactMaxCount(2);

  ZyDynamicsContactInput input(chain[0]);
  input.recomputeContactGroups(&result, &request);
  EXPECT_EQ(pair.request, own);
  ASSERT_EQ(result.getGroupCount(), 2);

  int floorKept = 0, floorGroup = -1, wallGroup = -1;
  for (int i = 0; i < 5; ++i) {
    if (!QeldConstraintIsEnabled(chain[i])) continue;
    ++floorKept;
    floorGroup = chain[i]->data.groupIndex;
    EXPECT_EQ(chain[i]->data.normal[2], 1.0);
  }
  EXPECT_EQ(floorKept, 2);
  EXPECT_FALSE(QeldConstraintIsEnabled(chain[4]));  // the centre spans no area
  for (QeldContact* w : {chain[5], chain[7]}) {
    EXPECT_TRUE(QeldConstraintIsEnabled(w));
    EXPECT_EQ(w->data.penetration, 0.03);
    wallGroup = w->data.groupIndex;
  }
  EXPECT_EQ(chain[5]->data.groupIndex, chain[7]->data.groupIndex);
  EXPECT_EQ(floorGroup + wallGroup, 1);
  EXPECT_EQ(off->data.groupIndex, -1);
  EXPECT_EQ(off->data.penetration, 0.5);
}

// Without an enabled contact, or without room in the result, nothing changes: before the guard a
// result of capacity 0 averaged 0/0 normals and disabled every contact.
TEST_F(ZyDynamicsContactInputTest, RecomputeWithNothingToWriteChangesNothing) {
  add({0, 0, 0, 0, 0, 1, 0.02}, 3);
  add({1, 0, 0, 0, 0, 1, 0.02}, 3);
  QelcModelPair pair;
  QelcModelPairReset(&pair, nullptr, nullptr);
  QelcRequest* own = pair.request;
  Zy::ZyCollisionPairRequest request;
  ZyDynamicsContactInput input(chain[0]);

  Zy::ZyIntersectResult empty(0);
  empty.getQelcIntersectResult()->pair = &pair;
  input.recomputeContactGroups(&empty, &request);
  EXPECT_EQ(pair.request, own);
  for (QeldContact* c : chain) {
    EXPECT_TRUE(QeldConstraintIsEnabled(c));
    EXPECT_EQ(c->data.groupIndex, 3);
    EXPECT_EQ(c->data.normal[2], 1.0);
  }

  for (QeldContact* c : chain) QeldConstraintDisable(c);
  Zy::ZyIntersectResult result(8);
  result.getQelcIntersectResult()->pair = &pair;
  input.recomputeContactGroups(&result, &request);
  EXPECT_EQ(pair.request, own);
  EXPECT_EQ(result.getContactCount(), 0);
  for (QeldContact* c : chain) EXPECT_EQ(c->data.groupIndex, 3);
}

// A result without a model pair has no request to reduce with: refused before the result or
// any contact changes (the request is not put anywhere either).
TEST_F(ZyDynamicsContactInputTest, RecomputeWithoutAPairIsRefusedAndChangesNothing) {
  add({0, 0, 0, 0, 0, 1, 0.02}, 3);
  add({1, 0, 0, 0, 0, 1, 0.04}, 3);
  QeldContactSetSurface(chain[0], 0.3);
  Zy::ZyIntersectResult result(8);
  QelcIntersectResult* r = result.getQelcIntersectResult();
  r->contactCount = 5;
  r->groupCount = 1;
  Zy::ZyCollisionPairRequest request;
  request.setContactMaxCount(1);
  ZyDynamicsContactInput input(chain[0]);
  ZyTest::LogCapture log;
  input.recomputeContactGroups(&result, &request);
  EXPECT_TRUE(log.contains("ZyDynamicsContactInput::recomputeContactGroups: Result has no pair.\n", Zy::kLogDebug));
  EXPECT_EQ(r->pair, nullptr);
  EXPECT_EQ(r->contactCount, 5);
  EXPECT_EQ(r->groupCount, 1);
  for (QeldContact* c : chain) {
    EXPECT_TRUE(QeldConstraintIsEnabled(c));
    EXPECT_EQ(c->data.groupIndex, 3);
  }
  EXPECT_EQ(chain[0]->data.surface, 0.3);
  EXPECT_EQ(chain[1]->data.penetration, 0.04);
}

// A long chain with disabled contacts between the enabled ones and more enabled contacts than
// the result holds: every written contact is written back to its own record (the reduction
// passes them through above its largest max count), the disabled ones are left alone and the
// ones past the capacity leave the solve.
TEST_F(ZyDynamicsContactInputTest, RecomputeWritesEachContactBackToItsOwnRecord) {
  constexpr int kCount = 300, kCapacity = 200;
  make(kCount + 4);
  for (int i = 0; i < kCount; ++i) add({double(i), 0, 0, 0, 0, 1, 0.001 * (i + 1)}, 7);
  for (int i = 0; i < kCount; i += 3) QeldConstraintDisable(chain[i]);
  QelcModelPair pair;
  QelcModelPairReset(&pair, nullptr, nullptr);
  Zy::ZyIntersectResult result(kCapacity);
  result.getQelcIntersectResult()->pair = &pair;
  Zy::ZyCollisionPairRequest request;
  request.setContactMaxCount(kCapacity);
  ZyDynamicsContactInput input(chain[0]);
  input.recomputeContactGroups(&result, &request);
  EXPECT_EQ(result.getContactCount(), kCapacity);

  int enabled = 0;
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    const QeldContactData& d = chain[i]->data;
    EXPECT_EQ(d.position[0], double(i));
    EXPECT_DOUBLE_EQ(d.penetration, 0.001 * (i + 1));
    if (i % 3 == 0) {
      EXPECT_FALSE(QeldConstraintIsEnabled(chain[i]));
      EXPECT_EQ(d.groupIndex, 7);
      continue;
    }
    // The enabled contacts of rank below the capacity stay; the rest find no room.
    EXPECT_EQ(QeldConstraintIsEnabled(chain[i]) != 0, enabled < kCapacity);
    if (enabled < kCapacity) {
      EXPECT_NE(d.groupIndex, 7);
    }
    ++enabled;
  }
}

}  // namespace
