#include <ZyFoundation/ZyBase.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// The ids 500 and 501 must differ from each other and from the id of ZyBase, or the negative
// checks below would prove nothing.
class Middle : public Zy::ZyBase {
  ZY_DECLARE_CLASS_TYPE(500, Zy::ZyBase, "Middle")
};

class Leaf : public Middle {
  ZY_DECLARE_CLASS_TYPE(501, Middle, "Leaf")
};

// Keeps the object pointer as a plain address and does not read through it, so a recorded call can
// still be compared after the object is gone.
struct Recorder : Zy::ZyBase::Subscriber {
  std::vector<std::pair<int, Zy::ZyBase*>> calls;
  void notify(int event, Zy::ZyBase* object) override { calls.emplace_back(event, object); }
};

// Removes itself (and optionally another subscriber) while being notified.
struct SelfRemover : Zy::ZyBase::Subscriber {
  Zy::ZyBase::Subscriber* alsoRemove = nullptr;
  int calls = 0;
  void notify(int event, Zy::ZyBase* object) override {
    ++calls;
    // Shrinks the subscriber list of the very event being delivered, so the loop that made this
    // call has to cope with entries vanishing under it.
    object->removeSubscriber(event, this);
    if (alsoRemove) object->removeSubscriber(event, alsoRemove);
  }
};

}  // namespace

TEST(ZyBaseClassType, TwoLevelDerivedClassKnowsItsAncestors) {
  Leaf leaf;
  const Zy::ZyBase& base = leaf;
  // The chain runs from the class itself to the root, so a derived id comes before its parent's.
  EXPECT_EQ(Leaf::getIDVector(), (std::vector<int>{501, 500, Zy::ZyBase::getStaticClassType()}));
  EXPECT_TRUE(base.isOfClassType(501));
  EXPECT_TRUE(base.isOfClassType(500));
  EXPECT_TRUE(base.isOfClassType(Zy::ZyBase::getStaticClassType()));
  EXPECT_FALSE(base.isOfClassType(502));
  EXPECT_TRUE(base.isOfExactClassType(501));
  EXPECT_FALSE(base.isOfExactClassType(500));
  EXPECT_EQ(base.getExactClassType(), 501);
  EXPECT_STREQ(base.getClassName(), "Leaf");

  Middle middle;
  EXPECT_FALSE(middle.isOfClassType(501));
  EXPECT_STREQ(middle.getClassName(), "Middle");
}

TEST(ZyBaseSubscribers, DestructionNotifiesEventZeroOnce) {
  Recorder recorder;
  Zy::ZyBase* object = new Zy::ZyBase;
  object->addSubscriber(0, &recorder);
  object->addSubscriber(0, &recorder);  // a second add is ignored
  object->addSubscriber(3, &recorder);
  delete object;
  // One call results from three adds: the repeated add for event 0 does not count twice, and
  // destruction does not raise event 3.
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].first, 0);
  EXPECT_EQ(recorder.calls[0].second, object);
}

TEST(ZyBaseSubscribers, RemovalDuringNotificationIsSafe) {
  Zy::ZyBase object;
  SelfRemover first;
  Recorder skipped;
  Recorder last;
  first.alsoRemove = &skipped;
  object.addSubscriber(7, &first);
  object.addSubscriber(7, &skipped);
  object.addSubscriber(7, &last);
  object.notifySubscribers(7);
  EXPECT_EQ(first.calls, 1);
  EXPECT_TRUE(skipped.calls.empty());  // removed before its turn
  EXPECT_EQ(last.calls.size(), 1u);
  // Three were added and two were removed inside the first call, which leaves the last one.
  EXPECT_EQ(object.getSubscriberCount(7), 1u);
}

TEST(ZyBaseTracking, LiveListFollowsCreationAndDestruction) {
  auto* a = new Zy::ZyBase;
  auto* b = new Zy::ZyBase;
  EXPECT_LT(a->getCreationNumber(), b->getCreationNumber());
  EXPECT_TRUE(Zy::ZyBase::isZyBaseValid(a));
  EXPECT_TRUE(Zy::ZyBase::isZyBaseValid(b));
  delete a;
  // The address is dangling here, so the answer must come from a lookup by address and not from
  // reading the object.
  EXPECT_FALSE(Zy::ZyBase::isZyBaseValid(a));
  EXPECT_TRUE(Zy::ZyBase::isZyBaseValid(b));
  delete b;

  Zy::ZyBase::setEnableMemoryTracking(false);
  Zy::ZyBase untracked;
  EXPECT_FALSE(Zy::ZyBase::isZyBaseValid(&untracked));
  // Tracking is on again before untracked is destroyed, so its destructor also meets the case of
  // an object that was not listed.
  Zy::ZyBase::setEnableMemoryTracking(true);
}

// An untracked scope keeps this thread's objects out of the live list and nobody else's: while
// two threads make objects inside scopes, two others make tracked objects, and every one of
// those is in the list; the process-wide switch stays on.
TEST(ZyBaseTracking, AnUntrackedScopeHoldsForItsOwnThreadOnly) {
  {
    // Declared before the object, so it is destroyed after it: the object's whole life lies inside
    // the scope.
    Zy::ZyBase::UntrackedScope scope;
    Zy::ZyBase inside;
    EXPECT_FALSE(Zy::ZyBase::isZyBaseValid(&inside));
  }
  Zy::ZyBase after;
  EXPECT_TRUE(Zy::ZyBase::isZyBaseValid(&after));

  // Two threads may raise the same counter, hence atomics; they are compared after the joins, on
  // the main thread.
  std::atomic<int> lost{0}, leaked{0};
  auto untracking = [&] {
    for (int i = 0; i < 2000; ++i) {
      Zy::ZyBase::UntrackedScope scope;
      Zy::ZyBase object;
      if (Zy::ZyBase::isZyBaseValid(&object)) ++leaked;
    }
  };
  auto tracking = [&] {
    for (int i = 0; i < 2000; ++i) {
      Zy::ZyBase object;
      if (!Zy::ZyBase::isZyBaseValid(&object)) ++lost;
    }
  };
  std::thread a(untracking), b(untracking), c(tracking), d(tracking);
  a.join();
  b.join();
  c.join();
  d.join();
  EXPECT_EQ(lost.load(), 0);
  EXPECT_EQ(leaked.load(), 0);
  EXPECT_TRUE(Zy::ZyBase::getEnableMemoryTracking());
}

TEST(ZyBaseName, CopyKeepsNameButGetsANewCreationNumber) {
  Zy::ZyBase a;
  a.setName("wheel");
  Zy::ZyBase b(a);
  EXPECT_STREQ(b.getName(), "wheel");
  EXPECT_NE(a.getCreationNumber(), b.getCreationNumber());
  a.setName(nullptr);
  EXPECT_STREQ(a.getName(), "");
}
