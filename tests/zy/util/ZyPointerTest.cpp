/*
 * Tests a weak pointer to ZyBase objects that subscribes to its target's destruction event and
 * turns null when the target dies. Subscriber counts read from the target show whether copying,
 * reassigning, clearing or destroying a pointer adds and drops subscriptions in step. Further
 * tests assign objects of unrelated classes, which compiles and is decided at run time, and
 * compare the null result and the exact log text.
 */
#include <Zy/ZyPointer>
#include <gtest/gtest.h>
#include <support/LogCapture.h>

#include <map>
#include <string>
#include <typeinfo>

namespace {

class Part : public Zy::ZyBase {
  ZY_DECLARE_CLASS_TYPE(9101, Zy::ZyBase, "Part")
};

class Geometry : public Zy::ZyBase {
  ZY_DECLARE_CLASS_TYPE(9102, Zy::ZyBase, "Geometry")
};

class Box : public Geometry {
  ZY_DECLARE_CLASS_TYPE(9103, Geometry, "Box")
};

// Declares no class type of its own: only the run-time type tells it from a Part.
class Wheel : public Part {};

// Names of types in an unnamed namespace can carry a leading '*' in the GCC ABI; "*X" becomes "X"
// here, the form the expected log messages are built from.
std::string typeName(const std::type_info& t) {
  const char* n = t.name();
  return n[0] == '*' ? n + 1 : n;
}

TEST(ZyPointer, BecomesNullWhenTheTargetDies) {
  auto* part = new Part;
  Zy::ZyPointer<Part> p(part);
  Zy::ZyPointer<Part> copy(p);
  // A copy subscribes for itself, so two pointers to one object count 2.
  EXPECT_EQ(part->getSubscriberCount(Zy::ZyBase::kEventDestruction), 2u);
  delete part;
  EXPECT_EQ(p.get(), nullptr);
  EXPECT_EQ(copy.get(), nullptr);
}

TEST(ZyPointer, DestroyingThePointerFirstUnsubscribes) {
  Part part;
  {
    Zy::ZyPointer<Part> p(&part);
    EXPECT_EQ(part.getSubscriberCount(Zy::ZyBase::kEventDestruction), 1u);
  }
  EXPECT_EQ(part.getSubscriberCount(Zy::ZyBase::kEventDestruction), 0u);
  {
    Zy::ZyPointer<Part> p(&part);
    p = &part;  // re-subscribes, still once
    EXPECT_EQ(part.getSubscriberCount(Zy::ZyBase::kEventDestruction), 1u);
    p = nullptr;
    EXPECT_EQ(part.getSubscriberCount(Zy::ZyBase::kEventDestruction), 0u);
  }
}

TEST(ZyPointer, IncompatibleTypeStoresNullWithAMessage) {
  ZyTest::LogCapture log;
  Part part;
  part.setName("chassis");
  Box box;
  box.setName("crate");
  const std::string partType = typeName(typeid(Part));
  const std::string geometryType = typeName(typeid(Geometry));

  Zy::ZyPointer<Geometry> g;
  g = &part;
  EXPECT_EQ(g.get(), nullptr);
  EXPECT_TRUE(log.contains("ZyPointer::changeTo(): Trying to assign [chassis] of type [" + partType +
                               "] into a ZyPointer of type [" + geometryType +
                               "]. Those two types are incompatible. Setting pointer to NULL instead of crashing.\n",
                           Zy::kLogDebug));
  // A refused target must gain no subscription, since the pointer holds null and has no target
  // left to unsubscribe from.
  EXPECT_EQ(part.getSubscriberCount(Zy::ZyBase::kEventDestruction), 0u);

  g = &box;  // a Box is a Geometry
  EXPECT_EQ(g.get(), &box);
  // This time the pointer already has a target, so box is dropped as well and the message below
  // gains the part naming crate.
  g = &part;
  EXPECT_EQ(g.get(), nullptr);
  EXPECT_EQ(box.getSubscriberCount(Zy::ZyBase::kEventDestruction), 0u) << "the old target is unsubscribed";
  EXPECT_TRUE(log.contains("ZyPointer::changeTo(): Trying to assign [chassis] of type [" + partType +
                               "] into a ZyPointer of type [" + geometryType + "] which already contains [crate]. " +
                               "Those two types are incompatible. Setting pointer to NULL instead of crashing.\n",
                           Zy::kLogDebug));
}

TEST(ZyPointer, RunTimeTypeDecidesForAClassWithoutItsOwnTypeID) {
  ZyTest::LogCapture log;
  Part part;
  part.setName("hub");
  Wheel wheel;
  Zy::ZyPointer<Wheel> w;
  w = &part;  // shares Part's class type id, but is not a Wheel
  EXPECT_EQ(w.get(), nullptr);
  EXPECT_TRUE(log.contains("ZyPointer::changeTo(): Trying to assign [hub] of type [" + typeName(typeid(Part)) +
                               "] into a ZyPointer of type [" + typeName(typeid(Wheel)) +
                               "]. Those two types are incompatible. Setting pointer to NULL instead of crashing.\n",
                           Zy::kLogDebug));
  w = &wheel;
  EXPECT_EQ(w.get(), &wheel);
  Zy::ZyPointer<Part> p;
  p = &wheel;  // a Wheel is a Part
  EXPECT_EQ(p.get(), &wheel);
}

TEST(ZyPointer, BasePointerTakesAnyObject) {
  Part part;
  Zy::ZyPointer<Zy::ZyBase> any;
  any = &part;
  EXPECT_EQ(any.get(), &part);
}

TEST(ZyPointer, KeysAnOrderedMap) {
  Box a, b;
  // Declared after the boxes, so the pointers in its keys are destroyed first, while their targets
  // still live. Lookup goes by the target: a new pointer to a finds the entry made through the
  // first one, giving 1 + 10 = 11 and two entries.
  std::map<Zy::ZyPointer<Geometry>, int> uses;
  uses[Zy::ZyPointer<Geometry>(&a)] = 1;
  uses[Zy::ZyPointer<Geometry>(&b)] = 2;
  uses[Zy::ZyPointer<Geometry>(&a)] += 10;
  EXPECT_EQ(uses.size(), 2u);
  EXPECT_EQ(uses[Zy::ZyPointer<Geometry>(&a)], 11);
}

}  // namespace
