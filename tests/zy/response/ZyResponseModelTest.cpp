// Response models: clones, response pairs, and how a universe has its models fill the bridge's
// response pairs as they are registered and unregistered.
#include <Zy/ZyBox>
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyResponseActive>
#include <Zy/ZyResponseGoodbye>
#include <Zy/ZyResponseHello>
#include <Zy/ZyResponseModel>
#include <Zy/ZyResponseModelClone>
#include <Zy/ZyResponseNotify>
#include <Zy/ZyResponsePair>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZySmartPtr>
#include <Zy/ZyTouchSensorResponseModel>
#include <Zy/ZyUniverse>
#include <Zy/ZyUniverseObserver>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/CollisionGeometryWorld.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyResponseModel;
using Zy::ZyResponseModelClone;
using Zy::ZyResponsePair;
using Zy::ZySmartPtr;
using Zy::ZyUniverse;
using Log = std::vector<std::string>;

struct Hello : Zy::ZyResponseHello {
  void operator()(Zy::ZyBridge*, Zy::ZyCollisionGeometryPair*, const ZyResponsePair*) const override {}
};
struct Active : Zy::ZyResponseActive {
  void operator()(Zy::ZyBridge*, Zy::ZyCollisionGeometryPair*, ZyUniverse::eIntersectEventType, Zy::ZyIntersectResult*,
                  const ZyResponsePair*) const override {}
};
struct Goodbye : Zy::ZyResponseGoodbye {
  void operator()(Zy::ZyBridge*, Zy::ZyCollisionGeometryPair*, const ZyResponsePair*) const override {}
};
struct Notify : Zy::ZyResponseNotify {
  void operator()(Zy::ZyIntersectSubscriberList*, Zy::ZyCollisionGeometryPair*, ZyUniverse::eIntersectEventType,
                  Zy::ZyIntersectResult*) const override {}
};

// Logs "<name><-<other's name>" for each pair it is asked to fill; when it accepts, writes its
// own active functor.
class Recording : public ZyResponseModel {
 public:
  Recording(const char* name, Log* log, bool accepts) : mLog(log), mAccepts(accepts) { setName(name); }
  bool _specifyResponseFunctions(const ZyResponseModel& other, ZyResponsePair& pair) override {
    if (mLog) mLog->push_back(std::string(getName()) + "<-" + other.getName());
    if (mAccepts) pair.active = active;
    return mAccepts;
  }
  const ZySmartPtr<Zy::ZyResponseActive> active = new Active;

 private:
  Log* mLog;
  bool mAccepts;
};

ZyResponsePair fullPair() {
  ZyResponsePair pair;
  pair.hello = new Hello;
  pair.active = new Active;
  pair.goodbye = new Goodbye;
  pair.notify = new Notify;
  pair.processed = true;
  return pair;
}

bool allNull(const ZyResponsePair& pair) { return !pair.hello && !pair.active && !pair.goodbye && !pair.notify; }

// --- clones ---

// clone() marks its result; a clone's clone stands for the same model; cast knows clones only
// by that mark.
TEST(ZyResponseModelCloneTest, ClonesAreNeverMadeOfClones) {
  const ZySmartPtr<ZyResponseModel> model = new Recording("m", nullptr, false);
  const ZySmartPtr<ZyResponseModel> c = model->clone();
  const ZySmartPtr<ZyResponseModel> cc = c->clone();
  ASSERT_NE(ZyResponseModelClone::cast(c.get()), nullptr);
  EXPECT_EQ(ZyResponseModelClone::cast(c.get()), c.get());
  EXPECT_EQ(ZyResponseModelClone::cast(c.get())->getClonedModel(), model.get());
  EXPECT_EQ(ZyResponseModelClone::cast(cc.get())->getClonedModel(), model.get());
  EXPECT_EQ(ZyResponseModelClone::cast(model.get()), nullptr);
  EXPECT_EQ(ZyResponseModelClone::cast(static_cast<const ZyResponseModel*>(nullptr)), nullptr);
  EXPECT_STREQ(c->getClassName(), "ZyResponseModel");
  EXPECT_EQ(c->getResponseID(), ZyResponseModel::kInvalidResponseID);
  EXPECT_EQ(c->getUniverse(), nullptr);
  // Built directly, a clone carries no mark but still forwards.
  const ZySmartPtr<ZyResponseModelClone> direct = new ZyResponseModelClone(model.get());
  EXPECT_EQ(ZyResponseModelClone::cast(static_cast<ZyResponseModel*>(direct.get())), nullptr);
  EXPECT_FALSE(direct->isClone());
}

// The assertion's text ends the line the assertion logs.
size_t assertions(const ZyTest::LogCapture& logs, const std::string& text) {
  size_t n = 0;
  for (const ZyTest::LogEntry& e : logs.entries())
    n += e.level == Zy::kLogError && e.text.size() >= text.size() &&
         e.text.compare(e.text.size() - text.size(), text.size(), text) == 0;
  return n;
}

TEST(ZyResponseModelCloneTest, CloningNothingOrACloneIsAnInternalError) {
  const char* message = "ZyResponseModelClone::CONSTRUCTOR: can only be used to clone an uncloned response model.\n";
  const ZySmartPtr<ZyResponseModel> model = new Recording("m", nullptr, false);
  const ZySmartPtr<ZyResponseModel> c = model->clone();
  ZyTest::LogCapture logs(Zy::kLogError);
  const ZySmartPtr<ZyResponseModelClone> ofNothing = new ZyResponseModelClone(nullptr);
  EXPECT_EQ(assertions(logs, message), 1u);
  const ZySmartPtr<ZyResponseModelClone> ofClone = new ZyResponseModelClone(c.get());
  EXPECT_EQ(assertions(logs, message), 2u);
  // The clone goes on standing for the model the given clone stands for.
  EXPECT_EQ(ofClone->getClonedModel(), model.get());
  ZyResponsePair pair;
  EXPECT_FALSE(ofNothing->_specifyResponseFunctions(*model, pair));
}

// A model asked to fill a pair with a clone answers for the clone's model; a clone forwards
// the question to its model.
TEST(ZyResponseModelCloneTest, FillingAPairSeesTheClonedModel) {
  Log log;
  const ZySmartPtr<ZyResponseModel> m = new Recording("m", &log, true);
  const ZySmartPtr<ZyResponseModel> n = new Recording("n", &log, false);
  const ZySmartPtr<ZyResponseModel> c = m->clone();
  c->setName("c");
  ZyResponsePair pair;
  EXPECT_FALSE(n->_fillResponsePair(*c, pair));
  EXPECT_TRUE(c->_fillResponsePair(*n, pair));
  EXPECT_TRUE(c->_fillResponsePair(*c, pair));
  EXPECT_EQ(log, (Log{"n<-m", "m<-n", "m<-m"}));
  EXPECT_EQ(pair.active.get(), static_cast<Recording*>(m.get())->active.get());
  // The base fills nothing.
  const ZySmartPtr<ZyResponseModel> base = new ZyResponseModel;
  ZyResponsePair untouched;
  EXPECT_FALSE(base->_fillResponsePair(*m, untouched));
  EXPECT_TRUE(allNull(untouched));
}

// --- response pairs ---

// Copies share the functors: releasing one pair leaves them alive in the other.
TEST(ZyResponsePairTest, CopiesShareTheFunctorsAndResetDropsThem) {
  ZyResponsePair source = fullPair();
  Zy::ZyResponseActive* active = source.active.get();
  EXPECT_EQ(active->getRefCount(), 1);
  auto copy = std::make_unique<ZyResponsePair>(source);
  EXPECT_EQ(copy->active.get(), active);
  EXPECT_TRUE(copy->processed);
  EXPECT_EQ(active->getRefCount(), 2);
  ZyResponsePair assigned;
  assigned = *copy;
  assigned = assigned;
  EXPECT_EQ(active->getRefCount(), 3);
  copy.reset();
  EXPECT_EQ(active->getRefCount(), 2);
  source.reset();
  EXPECT_TRUE(allNull(source));
  EXPECT_FALSE(source.processed);
  EXPECT_EQ(active->getRefCount(), 1);
  EXPECT_EQ(assigned.active.get(), active);

  ZyResponsePair moved(std::move(assigned));
  EXPECT_TRUE(allNull(assigned));
  EXPECT_EQ(moved.active.get(), active);
  EXPECT_EQ(active->getRefCount(), 1);
  EXPECT_TRUE(moved.processed);
}

// --- registration in a universe ---

class ZyResponseRegistryTest : public ZyTest::CollisionGeometryWorld {
 protected:
  Zy::ZyBridge& bridge() const { return *universe->getBridge(); }
  const ZyResponsePair& pair(int i, int j) const { return bridge().getResponse(i, j); }
  ZySmartPtr<ZyResponseModel> recording(const char* name, bool accepts) {
    return ZySmartPtr<ZyResponseModel>(new Recording(name, &log, accepts));
  }
  Log log;
};

// New IDs start at 6 and grow the slots and the bridge's table together; the ID released last
// is reused first.
TEST_F(ZyResponseRegistryTest, NewIDsGrowTheTableAndReleasedOnesComeBackLastFirst) {
  EXPECT_EQ(bridge().getResponseCount(), 6u);
  const ZySmartPtr<ZyResponseModel> a = recording("a", false), b = recording("b", false), c = recording("c", false);
  ASSERT_TRUE(universe->registerResponseModel(a));
  ASSERT_TRUE(universe->registerResponseModel(b));
  EXPECT_EQ(a->getResponseID(), 6);
  EXPECT_EQ(b->getResponseID(), 7);
  EXPECT_EQ(bridge().getResponseCount(), 8u);
  EXPECT_TRUE(universe->isResponseIDValid(7));
  EXPECT_TRUE(universe->registerResponseModel(a));  // already here: nothing changes
  EXPECT_EQ(a->getResponseID(), 6);
  ASSERT_TRUE(universe->unregisterResponseModel(a));
  ASSERT_TRUE(universe->unregisterResponseModel(b));
  EXPECT_TRUE(universe->unregisterResponseModel(b));  // registered nowhere
  EXPECT_EQ(b->getUniverse(), nullptr);
  ASSERT_TRUE(universe->registerResponseModel(c));
  EXPECT_EQ(c->getResponseID(), 7);
  ASSERT_TRUE(universe->registerResponseModel(a));
  EXPECT_EQ(a->getResponseID(), 6);
  EXPECT_EQ(bridge().getResponseCount(), 8u);
}

// For each registered model in slot order the model that was there first decides; the new one
// is asked only where it declines, and decides its pair with itself.
TEST_F(ZyResponseRegistryTest, ModelsRegisteredEarlierFillTheirPairsFirst) {
  const ZySmartPtr<ZyResponseModel> early = recording("early", false), late = recording("late", true);
  ASSERT_TRUE(universe->registerResponseModel(early));
  log.clear();
  ASSERT_TRUE(universe->registerResponseModel(late));
  EXPECT_EQ(log, (Log{"late<-DefaultRigidBodyResponseModel", "late<-DefaultTouchSensorResponseModel",
                      "late<-DefaultPsStdResponseModel", "late<-DefaultPsSphResponseModel",
                      "late<-DefaultPsPBResponseModel", "late<-DefaultContactSensorResponseModel", "early<-late",
                      "late<-early", "late<-late"}));
  const auto* active = static_cast<Recording*>(late.get())->active.get();
  for (int id : {0, 1, 5, 6, 7}) EXPECT_EQ(pair(7, id).active.get(), active) << "pair (7, " << id << ")";

  const ZySmartPtr<ZyResponseModel> last = recording("last", false);
  log.clear();
  ASSERT_TRUE(universe->registerResponseModel(last));
  // late takes the pair with last; last is not asked for it.
  EXPECT_EQ(log, (Log{"last<-DefaultRigidBodyResponseModel", "last<-DefaultTouchSensorResponseModel",
                      "last<-DefaultPsStdResponseModel", "last<-DefaultPsSphResponseModel",
                      "last<-DefaultPsPBResponseModel", "last<-DefaultContactSensorResponseModel", "early<-last",
                      "last<-early", "late<-last", "last<-last"}));  // asked once for its pair with itself
  EXPECT_EQ(pair(8, 7).active.get(), active);
  EXPECT_TRUE(allNull(pair(8, 6)));
}

// Unregistration resets every pair of the ID, including those other models filled.
TEST_F(ZyResponseRegistryTest, UnregistrationResetsThePairsOfTheID) {
  const ZySmartPtr<ZyResponseModel> m = recording("m", true);
  ASSERT_TRUE(universe->registerResponseModel(m));
  bridge().getResponse(6, 3).processed = true;
  ASSERT_TRUE(universe->unregisterResponseModel(m));
  for (int k = 0; k < 7; ++k) {
    EXPECT_TRUE(allNull(pair(6, k))) << "pair (6, " << k << ")";
    EXPECT_FALSE(pair(6, k).processed) << "pair (6, " << k << ")";
  }
  EXPECT_EQ(m->getResponseID(), ZyResponseModel::kInvalidResponseID);
  EXPECT_NE(pair(0, 0).active.get(), nullptr);  // other IDs keep theirs
}

// A clone of the rigid-body model answers as it does under its own ID: body-body functors
// against ID 0 and against itself, and the touch sensor's hello as the rigid body gets it.
TEST_F(ZyResponseRegistryTest, ACloneOfTheRigidBodyModelGetsBodyBodyResponses) {
  const ZySmartPtr<ZyResponseModel> clone = universe->getRigidBodyResponseModel()->clone();
  ASSERT_TRUE(universe->registerResponseModel(clone));
  const int c = clone->getResponseID();
  ASSERT_EQ(c, 6);
  ASSERT_NE(pair(0, 0).active.get(), nullptr);
  for (int other : {0, c}) {
    EXPECT_EQ(pair(c, other).hello.get(), pair(0, 0).hello.get()) << other;
    EXPECT_EQ(pair(c, other).active.get(), pair(0, 0).active.get()) << other;
    EXPECT_EQ(pair(c, other).goodbye.get(), pair(0, 0).goodbye.get()) << other;
    EXPECT_EQ(pair(c, other).notify.get(), pair(0, 0).notify.get()) << other;
  }
  EXPECT_EQ(pair(c, 1).hello.get(), pair(0, 1).hello.get());
  EXPECT_NE(pair(c, 1).hello.get(), nullptr);
  EXPECT_TRUE(allNull(pair(c, 5)));
}

TEST_F(ZyResponseRegistryTest, ClonesOfModelsElsewhereAndDefaultsAreRefused) {
  ZyUniverse other(100, 100, nullptr);
  const ZySmartPtr<ZyResponseModel> stranger = other.getRigidBodyResponseModel()->clone();
  stranger->setName("stranger");
  ZyTest::LogCapture logs(Zy::kLogDebug);
  EXPECT_FALSE(universe->registerResponseModel(stranger));
  EXPECT_TRUE(logs.contains("ZyUniverse::_registerResponseModel: response model with name 'stranger' is a clone but its "
                            "underlying cloned model is not registered in this universe.\n"));
  // The ID it took goes back to the free IDs: valid, empty, and the next model's.
  EXPECT_TRUE(universe->isResponseIDValid(6));
  EXPECT_EQ(universe->getResponseModel(6), nullptr);
  EXPECT_EQ(stranger->getResponseID(), ZyResponseModel::kInvalidResponseID);
  const ZySmartPtr<ZyResponseModel> next = recording("next", false);
  ASSERT_TRUE(universe->registerResponseModel(next));
  EXPECT_EQ(next->getResponseID(), 6);
  EXPECT_EQ(bridge().getResponseCount(), 7u);

  const ZySmartPtr<ZyResponseModel> rigid = universe->getRigidBodyResponseModel();
  EXPECT_FALSE(universe->unregisterResponseModel(rigid));
  EXPECT_TRUE(logs.contains("ZyUniverse::unregisterResponseModel: response model with name "
                            "'DefaultRigidBodyResponseModel' is a default response and can't be unregistered.\n"));
  EXPECT_EQ(rigid->getUniverse(), universe.get());
  EXPECT_FALSE(other.registerResponseModel(rigid));
  EXPECT_TRUE(logs.contains("ZyUniverse::registerResponseModel: response model with name "
                            "DefaultRigidBodyResponseModel already registered in another universe.\n"));
  EXPECT_FALSE(other.unregisterResponseModel(rigid));
  EXPECT_FALSE(universe->registerResponseModel(nullptr));
  EXPECT_TRUE(logs.contains("ZyUniverse::registerResponseModel: response model can't be null.\n"));
}

// Equal IDs always are; otherwise a clone's ID stands for its model's, and only valid IDs count.
// Only a clone is the clone of its model, not the other way round nor of its sibling.
TEST_F(ZyResponseRegistryTest, ClonesAreEquivalentToTheirModelAndToEachOther) {
  const ZySmartPtr<ZyResponseModel> m = recording("m", false);
  ASSERT_TRUE(universe->registerResponseModel(m));
  const ZySmartPtr<ZyResponseModel> c1 = m->clone(), c2 = m->clone();
  ASSERT_TRUE(universe->registerResponseModel(c1));
  ASSERT_TRUE(universe->registerResponseModel(c2));
  ASSERT_EQ((std::vector<int>{m->getResponseID(), c1->getResponseID(), c2->getResponseID()}),
            (std::vector<int>{6, 7, 8}));
  const struct {
    int a, b;
    bool equivalent, cloneOf;
  } table[] = {{40, 40, true, false}, {40, 0, false, false}, {7, 6, true, true},  {6, 7, true, false},
               {7, 8, true, false},   {8, 6, true, true},    {7, 0, false, false}, {1, 5, false, false},
               {-1, 0, false, false}, {7, 42, false, false}, {6, 6, true, false}};
  for (const auto& row : table) {
    EXPECT_EQ(universe->areResponseIDsEquivalent(row.a, row.b), row.equivalent) << row.a << ", " << row.b;
    EXPECT_EQ(universe->isResponseIDCloneOf(row.a, row.b), row.cloneOf) << row.a << ", " << row.b;
  }
}

// Told of the removal, the observer still finds the model in its slot and in this universe.
class RemovalWitness : public Zy::ZyUniverseObserver {
 public:
  explicit RemovalWitness(ZyUniverse* u) : mHome(u) {}
  void onResponseModelRemoved(ZyResponseModel* m) override {
    stillRegistered = m->getUniverse() == mHome && mHome->getResponseModel(m->getResponseID()) == m;
    ++calls;
  }
  bool stillRegistered = false;
  int calls = 0;

 private:
  ZyUniverse* mHome;
};

// A model that leaves while a geometry carries its ID: one line names it, the geometry loses the
// ID (in the collision model too), and the observers hear of it before it goes.
TEST_F(ZyResponseRegistryTest, UnregisteringAModelInUseTakesItsIDFromTheGeometries) {
  const ZySmartPtr<ZyResponseModel> m = recording("m", false);
  ASSERT_TRUE(universe->registerResponseModel(m));
  Zy::ZyCollisionGeometry* g = addToPart(addPart(), new Zy::ZyBox(1, 1, 1));
  ASSERT_TRUE(g->assignResponseID(6));
  ASSERT_TRUE(g->isResponseIDAssigned(6));
  RemovalWitness witness(universe.get());
  universe->registerObserver(&witness, false);
  ZyTest::LogCapture logs(Zy::kLogDebug);
  ASSERT_TRUE(universe->unregisterResponseModel(m));
  EXPECT_EQ(logs.count("ZyUniverse::unregisterResponseModel: The response model \"m\" with response ID 6 is still in "
                       "use by collision geometries. Response ID will be removed from such cgs automatically.\n"),
            1u);
  EXPECT_FALSE(g->isResponseIDAssigned(6));
  for (int i = 0; i < QelcModelGetResponseIDCount(g->getQelcModel()); ++i)
    EXPECT_NE(QelcModelGetResponseID(g->getQelcModel(), i), 6);
  EXPECT_EQ(witness.calls, 1);
  EXPECT_TRUE(witness.stillRegistered);
  EXPECT_EQ(m->getUniverse(), nullptr);
  universe->unregisterObserver(&witness, false);
}

}  // namespace
