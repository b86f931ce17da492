// A world destroyed with contacts still alive ends their material copies: a named copy holds its
// name on the heap, which the leak check of a sanitizer build reports when the copy is dropped
// with the pool. Contacts destroyed before, other kinds and never-used slots are left alone.
#include <gtest/gtest.h>

#include <Zy/ZyContactMaterial>

#include <string>
#include <vector>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldContact.h"
#include "QeldWorld.h"
#include "support/CountingMemoryAPI.h"

namespace {

TEST(WorldDestroyTest, LiveContactsEndTheirMaterialCopies) {
  ZyTest::CountingMemoryAPI counting;
  // Two blocks of the constraint pool: more contacts than the world was made for.
  QeldWorld* world = QeldWorldCreate(2, 2);
  QeldBody* body = QeldBodyCreate(world);
  QeldBodyEnable(body, true);
  const std::string name(200, 'm');  // beyond any in-place string storage
  std::vector<QeldContact*> contacts;
  for (int i = 0; i < 7; ++i) {
    QeldContact* c = QeldContactCreate(world);
    ASSERT_NE(c, nullptr);
    QeldContactGetParams(c)->setName((name + std::to_string(i)).c_str());
    QeldContactSetBodies(c, body, nullptr);
    QeldConstraintEnable(c);
    contacts.push_back(c);
  }
  // A destroyed contact has ended its copy already, and its slot may be handed out again.
  QeldContactDestroy(contacts[2]);
  QeldContactDestroy(contacts[5]);
  QeldContact* again = QeldContactCreate(world);
  QeldContactGetParams(again)->setName(name.c_str());
  // A joint in the same pool has no copy.
  QeldBaseConstraint* joint = BaseConstraintCreate(world);
  joint->header.kind = kQeldKindHinge;
  EXPECT_EQ(QeldWorldDestroy(world), 1);
  EXPECT_EQ(ZyTest::CountingMemoryAPI::live.load(), 0);
}

}  // namespace
