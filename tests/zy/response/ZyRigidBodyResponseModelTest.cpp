/*
 * Drives the rigid-body functors by hand and reads back the contact records they leave. The
 * fixture puts two boxes in a real universe and runs the hello functor. Each test then writes an
 * intersect result, calls the active functor and walks the chain of QeldContact records that
 * starts at the model pair's responseData. That chain outlives a call, so what a second call does
 * depends on what the first one left. The goodbye functor ends the pair while the bridge still
 * exists. The remaining tests use models without a universe, or a small scene stepped through
 * ZyFrame.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <Zy/ZyBox>
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionGeometryPair>
#include <Zy/ZyContactMaterial>
#include <Zy/ZyDynamicsContactInput>
#include <Zy/ZyFrame>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyIntersectSubscriberList>
#include <Zy/ZyMaterial>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyPart>
#include <Zy/ZyResponseActive>
#include <Zy/ZyResponseGoodbye>
#include <Zy/ZyResponseHello>
#include <Zy/ZyResponseNotify>
#include <Zy/ZyResponsePair>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZyUniverse>

#include "QelcContact.h"
#include "QelcModelPair.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldContact.h"
#include "QeldWorld.h"
#include "support/FrictionDirectionCalls.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyMaterialBase;
using Zy::ZyRigidBodyResponseModel;
using Zy::ZyUniverse;

// One contact of a hand-written result, with its position in world coordinates. A secondDepth of 0
// counts as unset, and the depth is then the negated separation: {x, y, z} alone gives 0.01.
struct Touch {
  double x, y, z;
  double separation = -0.01;
  double secondDepth = 0.0;
};

// Two dynamic boxes of masses 3 and 5 in a real universe, the model pair of their geometries and
// the universe's rigid-body functors for it. Results are written by hand, so that each test says
// exactly which collision contacts the active functor sees.
class ZyRigidBodyResponseModelTest : public ::testing::Test {
 protected:
  // The boxes are 1 high with centres at z = 0 and z = 0.9, so they overlap from 0.4 to 0.5. The
  // touches in the tests therefore lie at z = 0.45, the middle of that layer.
  void SetUp() override {
    universe = std::make_unique<ZyUniverse>(2000, 10000, nullptr);
    partA = addBox(3.0, 0.0);
    partB = addBox(5.0, 0.9);
    bodyA = partA->getQeldBody();
    bodyB = partB->getQeldBody();
    // The order of the two models matters: the tests expect A's body as bodies[0] and B's as
    // bodies[1] in every record.
    QelcModelPairReset(&pair, geometryA->getQelcModel(), geometryB->getQelcModel());
    geometryPair = Zy::ZyCollisionGeometryPair(&pair);
    // ID 0 is the universe's rigid-body model, so this is the response for two plain bodies. It is
    // a copy that shares the functors with the bridge's table.
    response = universe->getBridge()->getResponse(0, 0);
    ASSERT_TRUE(response.active && response.hello && response.goodbye && response.notify);
    // Sized once, before the record takes the address of the storage: a later resize could move
    // the contacts and leave record.contacts dangling. It also limits a test to 16 touches, since
    // result() doesn't check the count.
    contacts.resize(16);
    record.contacts = contacts.data();
    record.capacity = int(contacts.size());
    record.pair = &pair;
    (*response.hello)(universe->getBridge(), &geometryPair, &response);
  }
  // Goodbye needs the bridge, so it has to run before the universe is destroyed. The universe was
  // never added to ZyFrame; the unique_ptr is what deletes it.
  void TearDown() override {
    (*response.goodbye)(universe->getBridge(), &geometryPair, &response);
    universe.reset();
    Zy::ZyFrame::release();
  }

  // Builds a unit box at height z and adds it to the universe. The mass also decides which
  // geometry pointer is set: exactly 3.0 means A, any other value B. A changed mass for the first
  // box must be changed in that comparison too, or geometryA stays null.
  Zy::ZyPart* addBox(double mass, double z) {
    auto* part = new Zy::ZyPart(mass);
    auto* geometry = new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
    part->addCollisionGeometry(geometry);
    part->setPosition(0.0, 0.0, z);
    EXPECT_TRUE(universe->addPart(part));
    (mass == 3.0 ? geometryA : geometryB) = geometry;
    return part;
  }

  // The result: the touches, in groups of the given sizes (areas 0.5, 1.5, ...).
  void result(const std::vector<Touch>& touches, const std::vector<int>& groups = {}) {
    // Overwrites the record in place, so the next active() sees only these touches. The chain of
    // the previous call isn't touched here.
    record.contactCount = int(touches.size());
    for (size_t k = 0; k < touches.size(); ++k) {
      QelcContact& c = contacts[k];
      // The entries are reused from one result to the next; initialising them first keeps values
      // of an earlier touch out of the fields not set below.
      QelcContactInit(&c);
      c.position = {touches[k].x, touches[k].y, touches[k].z};
      c.normal = {0.0, 0.0, -1.0};
      c.separation = touches[k].separation;
      // The second depth travels in the volume field. When it isn't zero, the active functor takes
      // it as the penetration in place of the negated separation.
      c.volume = touches[k].secondDepth;
      c.surfaceIndex = kQelcContactSurfaceA;
      c.modelA = pair.modelA;
      c.modelB = pair.modelB;
    }
    // Without groups the count is 0, and the records then get group index -1. With groups, the
    // sizes should add up to the number of touches, as in {2, 3} for five.
    record.groupCount = int(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) record.groups[g].count = groups[g], record.groups[g].surface = 0.5 + g;
  }
  // Wraps the current record in a new view for each call. The default event is kStillIntersecting
  // even for a test's first call: the chain is built all the same, because it follows the contacts
  // and not the event.
  void active(ZyUniverse::eIntersectEventType type = ZyUniverse::kStillIntersecting) {
    Zy::ZyIntersectResult view(&record, 0, 0);
    (*response.active)(universe->getBridge(), &geometryPair, type, &view, &response);
  }
  // Returns a snapshot of the record pointers, head first. A later active() may destroy some of
  // those records, so pointers from an older snapshot may be compared but not always dereferenced.
  std::vector<QeldContact*> chain() const {
    std::vector<QeldContact*> all;
    for (auto* c = static_cast<QeldContact*>(pair.responseData); c; c = c->data.next) all.push_back(c);
    return all;
  }
  // Gives the table's own contact material for the two geometries, not a copy. Settings made on it
  // reach the records at the next active(), which puts a copy in each record's data.material.
  Zy::ZyContactMaterial* contactMaterial() {
    ZyRigidBodyResponseModel* model = universe->getRigidBodyResponseModel();
    return model->getMaterialTable()->getContactMaterial(geometryA->getMaterial(), geometryB->getMaterial());
  }

  std::unique_ptr<ZyUniverse> universe;
  Zy::ZyPart* partA = nullptr;
  Zy::ZyPart* partB = nullptr;
  Zy::ZyCollisionGeometry* geometryA = nullptr;
  Zy::ZyCollisionGeometry* geometryB = nullptr;
  QeldBody* bodyA = nullptr;
  QeldBody* bodyB = nullptr;
  // Holds the head of the chain in responseData between calls, which is what makes reuse of
  // records testable.
  QelcModelPair pair;
  Zy::ZyCollisionGeometryPair geometryPair;
  Zy::ZyResponsePair response;
  std::vector<QelcContact> contacts;
  QelcIntersectResult record;
};

TEST_F(ZyRigidBodyResponseModelTest, UniverseModelIsTheRigidBodyModelWithItsTable) {
  ZyRigidBodyResponseModel* model = universe->getRigidBodyResponseModel();
  ASSERT_NE(model, nullptr);
  EXPECT_STREQ(model->getClassName(), "ZyRigidBodyResponseModel");
  EXPECT_STREQ(model->getName(), "DefaultRigidBodyResponseModel");
  EXPECT_EQ(model->getResponseID(), 0);
  ASSERT_NE(model->getMaterialTable(), nullptr);
  // Declared outside the block so that it lives longer than the universe that borrows it. The
  // count read afterwards shows that it still has its one material.
  Zy::ZyMaterialTable table;
  {
    ZyUniverse given(10, 10, &table);
    EXPECT_EQ(given.getRigidBodyResponseModel()->getMaterialTable(), &table);
  }
  EXPECT_EQ(table.getMaterialCount(), 1u);  // not deleted with the universe
}

// Every record of a first call is new and takes the collision contact and the pair's bodies.
TEST_F(ZyRigidBodyResponseModelTest, FirstCallBuildsOneNewContactPerCollisionContact) {
  // The thresholds differ so that the test can tell which one a record takes: 0.05, the larger of
  // the two, here that of B.
  QeldBodySetAutoDisableVelocityThreshold(bodyA, 0.02);
  QeldBodySetAutoDisableVelocityThreshold(bodyB, 0.05);
  // The first touch has only a separation, -0.02, and yields a penetration of 0.02. The second has
  // a separation of -0.01 and a second depth of 0.3, and the second depth wins.
  result({{0.5, 0.5, 0.45, -0.02}, {-0.5, 0.5, 0.45, -0.01, 0.3}});
  active(ZyUniverse::kFirstIntersection);
  const std::vector<QeldContact*> all = chain();
  ASSERT_EQ(all.size(), 2u);
  for (QeldContact* c : all) {
    EXPECT_TRUE(QeldConstraintIsEnabled(c));
    EXPECT_EQ(c->bodies[0], bodyA);
    EXPECT_EQ(c->bodies[1], bodyB);
    EXPECT_EQ(c->data.unmergedBody0, bodyA);
    EXPECT_EQ(c->data.anchorBody1, bodyB);
    // Compares the whole flag word, so a new record must not carry the matched flag or any other
    // besides NEW.
    EXPECT_EQ(c->data.stateFlags, uint32_t(QELD_CONTACT_NEW));
    EXPECT_EQ(c->data.normal[2], -1.0);
    EXPECT_EQ(c->data.groupIndex, -1);
    EXPECT_DOUBLE_EQ(c->data.slidingVelocityThreshold, 0.05);
    EXPECT_EQ(c->data.geometry0, geometryA);
    EXPECT_EQ(c->data.geometry1, geometryB);
  }
  EXPECT_EQ(all[0]->data.position[0], 0.5);
  EXPECT_EQ(all[0]->data.penetration, 0.02);  // the negated separation
  EXPECT_EQ(all[1]->data.penetration, 0.3);   // the second depth, when set
  EXPECT_EQ(all[1]->data.surface, 1.0);
}

// Five records, then three contacts: the first three are reused, the last two destroyed.
TEST_F(ZyRigidBodyResponseModelTest, ChainRecordsAreReusedInOrderAndTheSurplusDestroyed) {
  result({{0, 0, 0.45}, {0.1, 0, 0.45}, {0.2, 0, 0.45}, {0.3, 0, 0.45}, {0.4, 0, 0.45}});
  active();
  // Only the first three of these pointers may be dereferenced after the next active(), which
  // destroys the records behind five[3] and five[4].
  const std::vector<QeldContact*> five = chain();
  const int before = QeldWorldGetTotalConstraints(universe->getBridge()->getWorld());
  result({{0, 0, 0.45}, {0.1, 0, 0.45}, {0.2, 0, 0.45}});
  active();
  const std::vector<QeldContact*> three = chain();
  ASSERT_EQ(three.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(three[i], five[i]);
    EXPECT_EQ(three[i]->data.stateFlags & QELD_CONTACT_NEW, 0u);
  }
  // The last record kept must end the chain; otherwise the next walk would run into the destroyed
  // ones.
  EXPECT_EQ(three[2]->data.next, nullptr);
  EXPECT_EQ(QeldWorldGetTotalConstraints(universe->getBridge()->getWorld()), before - 2);
}

TEST_F(ZyRigidBodyResponseModelTest, ReusedRecordWithOtherBodiesTakesThePairsBodies) {
  result({{0, 0, 0.45}});
  active();
  QeldContact* c = chain()[0];
  // Leaves the record disabled, with B in the first place and nothing in the second. The next call
  // has to restore both the bodies and the enabled state, so reuse can't rely on what the record
  // still holds.
  QeldConstraintDisable(c);
  QeldContactSetBodies(c, bodyB, nullptr);
  active();
  ASSERT_EQ(chain()[0], c);
  EXPECT_EQ(c->bodies[0], bodyA);
  EXPECT_EQ(c->bodies[1], bodyB);
  EXPECT_TRUE(QeldConstraintIsEnabled(c));
}

// Also when the event is not a separation.
TEST_F(ZyRigidBodyResponseModelTest, AResultWithoutContactsDestroysTheChain) {
  result({{0, 0, 0.45}, {0.1, 0, 0.45}});
  active();
  const int before = QeldWorldGetTotalConstraints(universe->getBridge()->getWorld());
  result({});
  active(ZyUniverse::kStillIntersecting);
  EXPECT_EQ(pair.responseData, nullptr);
  EXPECT_EQ(QeldWorldGetTotalConstraints(universe->getBridge()->getWorld()), before - 2);
}

TEST_F(ZyRigidBodyResponseModelTest, APairWithoutADynamicBodyKeepsItsChain) {
  result({{0, 0, 0.45}, {0.1, 0, 0.45}});
  active();
  const std::vector<QeldContact*> two = chain();
  // Animated motion and freezing are two different ways for a body to stop being dynamic; the pair
  // is skipped only when neither body is dynamic.
  partA->setControl(Zy::ZyPart::kControlAnimated);
  partB->freeze(true);
  ASSERT_FALSE(QeldBodyIsDynamic(bodyA) || QeldBodyIsDynamic(bodyB));
  // One contact against two records: had the call been processed, the second record would be gone
  // and the first would stand at x = 0.3. Both remain, and the first still has x = 0.
  result({{0.3, 0, 0.45}});
  active();
  EXPECT_EQ(chain(), two);
  EXPECT_EQ(two[0]->data.position[0], 0.0);
  // The check for an empty result comes before the one for dynamic bodies, so a chain can't stay
  // behind on a pair that no longer touches.
  result({});
  active();  // no contact: destroyed all the same
  EXPECT_EQ(pair.responseData, nullptr);
}

// Box friction force 2 read as an acceleration: times 5 (the larger mass) or 3 (the smaller).
TEST_F(ZyRigidBodyResponseModelTest, ProportionalBoxFrictionScalesByAMassOfThePair) {
  struct Case {
    ZyMaterialBase::FrictionModel model;
    double force;
  };
  const Case cases[] = {{ZyMaterialBase::kFrictionModelBoxProportionalHigh, 10.0},
                        {ZyMaterialBase::kFrictionModelBoxProportionalLow, 6.0}};
  for (const Case& k : cases) {
    // The material belongs to the table and keeps its settings from one pass to the next, so each
    // pass sets all it needs.
    Zy::ZyContactMaterial* m = contactMaterial();
    m->setFrictionModel(ZyMaterialBase::kFrictionAxisLinearPrimary, k.model);
    m->setBoxFrictionForce(ZyMaterialBase::kFrictionAxisLinearPrimary, 2.0);
    m->setFrictionModel(ZyMaterialBase::kFrictionAxisAngularNormal, ZyMaterialBase::kFrictionModelNeutral);
    result({{0, 0, 0.45}});
    active();
    // The record's copy holds the resolved values: the proportional model has become a plain box
    // with force 2 * 5 = 10 or 2 * 3 = 6, and the neutral model has become none.
    const Zy::ZyContactMaterial& copy = chain()[0]->data.material;
    EXPECT_EQ(copy.getFrictionModel(ZyMaterialBase::kFrictionAxisLinearPrimary), ZyMaterialBase::kFrictionModelBox);
    EXPECT_EQ(copy.getBoxFrictionForce(ZyMaterialBase::kFrictionAxisLinearPrimary), k.force);
    EXPECT_EQ(copy.getFrictionModel(ZyMaterialBase::kFrictionAxisAngularNormal), ZyMaterialBase::kFrictionModelNone);
    // The table keeps its own values.
    EXPECT_EQ(m->getBoxFrictionForce(ZyMaterialBase::kFrictionAxisLinearPrimary), 2.0);
  }
}

// Without history the fast scaled box is a scaled box; a matched contact with a normal force
// keeps it.
TEST_F(ZyRigidBodyResponseModelTest, ScaledBoxFastNeedsAMatchedContactWithANormalForce) {
  // The linear axis stands for both tangential directions, so this one call changes the models of
  // axes 0 and 1 that are read below.
  contactMaterial()->setFrictionModel(ZyMaterialBase::kFrictionAxisLinear, ZyMaterialBase::kFrictionModelScaledBoxFast);
  auto model = [this](int axis) { return chain()[0]->data.material.getFrictionModel(ZyMaterialBase::FrictionAxis(axis)); };
  result({{0, 0, 0.45}});
  active();
  EXPECT_EQ(model(0), ZyMaterialBase::kFrictionModelScaledBox);
  EXPECT_EQ(model(1), ZyMaterialBase::kFrictionModelScaledBox);
  EXPECT_FALSE(chain()[0]->data.stateFlags & QELD_CONTACT_MATCHED);

  // The sign is flipped on the way: a lambda of -4 becomes a normal force of 4. Without this line
  // the second call would find no normal force to work with.
  chain()[0]->header.lambda[0] = -4.0;  // as the last solve left it
  active();
  EXPECT_TRUE(chain()[0]->data.stateFlags & QELD_CONTACT_MATCHED);
  EXPECT_EQ(chain()[0]->data.normalForce, 4.0);
  EXPECT_EQ(model(0), ZyMaterialBase::kFrictionModelScaledBoxFast);
}

// Two touches at x = ±0.3 whose records hold a history each (displacement, normal force, row
// status, anchors at their points). Listed again in the same order, each record keeps its own;
// listed swapped, the records are reused in chain order and each takes the history of the point
// it now serves, the one its neighbour held before the call.
TEST_F(ZyRigidBodyResponseModelTest, ARecordTakesTheHistoryOfThePointItServes) {
  const Touch plus{0.3, 0, 0.45}, minus{-0.3, 0, 0.45};
  result({plus, minus});
  active();
  const std::vector<QeldContact*> records = chain();
  ASSERT_EQ(records.size(), 2u);
  // As the last solve and the row builder leave them: anchors at the point in the frames of A
  // (at z = 0) and B (at z = 0.9).
  auto history = [&](double x, double displacement, double lambda, uint32_t status) {
    QeldContact* c = records[x > 0.0 ? 0 : 1];
    c->data.positionRel0[0] = x, c->data.positionRel0[1] = 0.0, c->data.positionRel0[2] = 0.45;
    // The same point seen from B, whose centre is at z = 0.9: 0.45 - 0.9 = -0.45.
    c->data.positionRel1[0] = x, c->data.positionRel1[1] = 0.0, c->data.positionRel1[2] = -0.45;
    c->data.integratedDisplacement[0] = displacement;
    c->data.stateFlags |= QELD_CONTACT_MATCHED;
    c->header.lambda[0] = lambda;
    c->header.rowFlags[5] = status;
  };
  struct Expected {
    double displacement, normalForce;
    uint32_t status;
  };
  // The two histories differ in every field, so a value taken from the wrong record shows up
  // whichever field it is.
  const Expected atPlus{0.1, 4.0, 2u}, atMinus{0.2, 7.0, 6u};
  for (bool swapped : {false, true}) {
    history(plus.x, atPlus.displacement, -atPlus.normalForce, atPlus.status);
    history(minus.x, atMinus.displacement, -atMinus.normalForce, atMinus.status);
    result(swapped ? std::vector<Touch>{minus, plus} : std::vector<Touch>{plus, minus});
    active();
    ASSERT_EQ(chain(), records);
    // In the swapped pass the first record held 0.1, 4 and 2 but now serves x = -0.3, so it must
    // end with 0.2, 7 and 6, and the second the other way round. This works only if the old
    // histories are kept until both records are filled: copying straight from record to record
    // would overwrite one before it is read.
    const Expected* served[2] = {swapped ? &atMinus : &atPlus, swapped ? &atPlus : &atMinus};
    for (int i = 0; i < 2; ++i) {
      const QeldContact* c = records[i];
      EXPECT_EQ(c->data.integratedDisplacement[0], served[i]->displacement) << i << (swapped ? " swapped" : "");
      EXPECT_EQ(c->data.normalForce, served[i]->normalForce) << i << (swapped ? " swapped" : "");
      EXPECT_EQ(c->header.rowFlags[5], served[i]->status) << i << (swapped ? " swapped" : "");
      EXPECT_TRUE(c->data.stateFlags & QELD_CONTACT_MATCHED) << i << (swapped ? " swapped" : "");
    }
  }
}

// Groups of sizes 2 and 3: indices 0, 0, 1, 1, 1, and each group's area as the surface.
TEST_F(ZyRigidBodyResponseModelTest, ContactsTakeTheirGroupIndexAndArea) {
  // The fifth touch is in the second group but has a second depth. It keeps group index 1, while
  // its surface becomes 1.0 instead of the group's 1.5.
  result({{0, 0, 0.45}, {0.1, 0, 0.45}, {0.2, 0, 0.45}, {0.3, 0, 0.45}, {0.4, 0, 0.45, -0.01, 0.2}}, {2, 3});
  active();
  const std::vector<QeldContact*> all = chain();
  ASSERT_EQ(all.size(), 5u);
  const int groups[5] = {0, 0, 1, 1, 1};
  const double surfaces[5] = {0.5, 0.5, 1.5, 1.5, 1.0};  // the last has a second depth
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(all[k]->data.groupIndex, groups[k]);
    EXPECT_EQ(all[k]->data.surface, surfaces[k]);
  }
}

TEST_F(ZyRigidBodyResponseModelTest, FirstBodysFrictionDirectionCallbackRunsOncePerCall) {
  using Calls = ZyTest::FrictionDirectionCalls;
  // The counter is static and keeps its value between tests, so it has to be cleared before use.
  Calls::count = 0;
  bodyA->frictionDirectionCB = Calls::record;
  bodyB->frictionDirectionCB = Calls::record;
  // Two contacts but one expected call: the callback gets the head of the chain and isn't repeated
  // for each record.
  result({{0, 0, 0.45}, {0.1, 0, 0.45}});
  active();
  EXPECT_EQ(Calls::count, 1);
  EXPECT_EQ(Calls::body, bodyA);
  EXPECT_EQ(Calls::contact, chain()[0]);
  bodyA->frictionDirectionCB = nullptr;
  bodyB->frictionDirectionCB = nullptr;
}

// Only one body is asked: the first when it has a callback, else the second.
TEST_F(ZyRigidBodyResponseModelTest, FrictionDirectionCallbackFallsBackToTheSecondBody) {
  using Calls = ZyTest::FrictionDirectionCalls;
  struct Case {
    bool onA, onB;
    char called;  // 'A', 'B' or 0
  };
  const Case cases[] = {{false, true, 'B'}, {true, false, 'A'}, {false, false, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "A " << k.onA << ", B " << k.onB);
    Calls::count = 0;
    // Without this the last case, where no callback is set, would still see the body recorded by
    // the case before it.
    Calls::body = nullptr;
    bodyA->frictionDirectionCB = k.onA ? Calls::record : nullptr;
    bodyB->frictionDirectionCB = k.onB ? Calls::record : nullptr;
    result({{0, 0, 0.45}, {0.1, 0, 0.45}});
    active();
    EXPECT_EQ(Calls::count, k.called ? 1 : 0);
    EXPECT_EQ(Calls::body, k.called == 'A' ? bodyA : k.called == 'B' ? bodyB : nullptr);
    if (k.called) {
      EXPECT_EQ(Calls::contact, chain()[0]);
    }
  }
  bodyA->frictionDirectionCB = nullptr;
  bodyB->frictionDirectionCB = nullptr;
}

// Keeps the event type and the contact records of the latest notification; earlier ones are
// dropped.
struct Recorder : ZyUniverse::IntersectSubscriber {
  void notifyDisjoint(ZyUniverse::eIntersectEventType, Zy::ZyIntersectResult*) override {}
  void notifyIntersect(ZyUniverse::eIntersectEventType type, Zy::ZyIntersectResult*,
                       Zy::ZyDynamicsResponseInput* input) override {
    lastType = type;
    seen.clear();
    // The input arrives as the base type. The class check that follows must pass before the
    // iterators are used, and a failed ASSERT returns from this function, leaving seen empty.
    auto* contacts = static_cast<Zy::ZyDynamicsContactInput*>(input);
    ASSERT_TRUE(input->isOfClassType(Zy::ZyDynamicsContactInput::getStaticClassType()));
    for (auto it = contacts->dynamicsContactBegin(); it != contacts->dynamicsContactEnd(); ++it)
      seen.push_back(reinterpret_cast<QeldContact*>(*it));
  }
  int lastType = -1;
  std::vector<QeldContact*> seen;
};

TEST_F(ZyRigidBodyResponseModelTest, NotifyShowsTheChainToTheSubscribers) {
  result({{0, 0, 0.45}, {0.1, 0, 0.45}});
  active();
  Zy::ZyIntersectSubscriberList list;
  Recorder recorder;
  list.insert(&recorder, 0);
  Zy::ZyIntersectResult view(&record, 0, 0);
  (*response.notify)(&list, &geometryPair, ZyUniverse::kFirstIntersection, &view);
  EXPECT_EQ(recorder.lastType, ZyUniverse::kFirstIntersection);
  EXPECT_EQ(recorder.seen, chain());
  // After the notification the pair's own input starts at the head of the chain, just as an input
  // made directly from that record does.
  EXPECT_EQ(geometryPair.getDynamicsContactInput().dynamicsContactBegin(),
            Zy::ZyDynamicsContactInput(chain()[0]).dynamicsContactBegin());
}

// The model compares response IDs, not objects: two models with equal IDs count as a rigid-body
// pair.
TEST(ZyRigidBodyResponseModelAloneTest, PairsOfItsOwnIdGetTheFourFunctors) {
  Zy::ZySmartPtr<ZyRigidBodyResponseModel> model = new ZyRigidBodyResponseModel;
  Zy::ZySmartPtr<ZyRigidBodyResponseModel> other = new ZyRigidBodyResponseModel;
  Zy::ZyResponsePair pair;
  EXPECT_TRUE(model->_specifyResponseFunctions(*other, pair));  // both unregistered: the same ID
  EXPECT_TRUE(pair.hello && pair.active && pair.goodbye && pair.notify);
  Zy::ZyResponsePair first = pair;
  EXPECT_TRUE(model->_specifyResponseFunctions(*model, pair));
  // Filling the pair again yields the same functor object, so the model hands out functors it
  // keeps and doesn't make new ones for each pair.
  EXPECT_EQ(pair.active.get(), first.active.get());

  // Sets the ID without a universe. The IDs now differ, so the model declines and must leave the
  // pair as it was.
  other->_setResponseID(3);
  Zy::ZyResponsePair untouched;
  EXPECT_FALSE(model->_specifyResponseFunctions(*other, untouched));
  EXPECT_FALSE(untouched.hello || untouched.active || untouched.goodbye || untouched.notify);
}

// A table cleared without its default material has no pair to give: a box resting on the ground
// keeps resting, its contacts on the contact material as made, and the step asks the empty
// table for nothing.
TEST(ZyRigidBodyResponseModelSceneTest, AClearedTableGivesTheDefaultPair) {
  // Handed to ZyFrame, whose step() drives it, unlike the fixture's universe.
  auto* universe = new ZyUniverse(2000, 10000, nullptr);
  Zy::ZyFrame::instance()->addUniverse(universe);
  auto* ground = new Zy::ZyPart();
  ASSERT_TRUE(universe->addPart(ground));
  ground->setControl(Zy::ZyPart::kControlStatic);
  ASSERT_TRUE(ground->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(10.0, 10.0, 1.0))));
  Zy::ZyTransform above;
  // The ground's top is at z = 0.5 and the box's lower face at 1.0 - 0.5 = 0.5, so the box starts
  // exactly in contact and has no fall to settle from.
  above.setTranslation(0.0, 0.0, 1.0);
  auto* box = new Zy::ZyPart(1.0);
  box->setTransform(above);
  ASSERT_TRUE(universe->addPart(box));
  ASSERT_TRUE(box->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0))));
  Zy::ZyMaterialTable* table = universe->getRigidBodyResponseModel()->getMaterialTable();
  // Marks the table's only contact material with a value of its own, so that contacts still using
  // it after the clear would be recognised.
  table->getContactMaterial(size_t(0), size_t(0))->setRestitution(0.7);
  auto step = [](int n) {
    for (int i = 0; i < n; ++i) Zy::ZyFrame::instance()->step();
  };
  step(10);
  ASSERT_GT(box->getContactCount(), 0u);

  table->clear(false);
  // Starts after the clear, so that whatever it catches comes from the 60 steps.
  ZyTest::LogCapture log;
  step(60);
  EXPECT_EQ(log.size(), 0u);
  for (const ZyTest::LogEntry& e : log.entries()) ADD_FAILURE() << e.text;
  EXPECT_NEAR(box->getPosition()[2], 1.0, 0.01);
  ASSERT_GT(box->getContactCount(), 0u);
  const double made = Zy::ZyContactMaterial().getRestitution();
  // If the default were 0.7 as well, the loop below couldn't tell the two materials apart.
  ASSERT_NE(made, 0.7);
  // The cast to QeldContact holds because the scene has no joints: contacts are the only
  // constraints on this body.
  for (const cNode* node = box->getQeldBody()->constraints; node; node = node->next) {
    const auto* contact = static_cast<const QeldContact*>(node->constraint);
    EXPECT_EQ(contact->data.material.getRestitution(), made);
  }
  Zy::ZyFrame::release();
}

// A null table is refused before anything is deleted: the model keeps the one it has.
TEST(ZyRigidBodyResponseModelAloneTest, MaterialTableIsNeverNull) {
  ZyRigidBodyResponseModel model;
  Zy::ZyMaterialTable* own = model.getMaterialTable();
  ASSERT_NE(own, nullptr);
  {
    // The refusal is logged at debug level, so the capture has to listen at that level to see it.
    ZyTest::LogCapture log(Zy::kLogDebug);
    model.setMaterialTable(nullptr);
    EXPECT_TRUE(log.contains("ZyRigidBodyResponseModel::setMaterialTable: table cannot be null.\n", Zy::kLogDebug));
  }
  EXPECT_EQ(model.getMaterialTable(), own);
  // Setting a table normally releases the one the model owns. Here both are the same object, which
  // must survive the call.
  model.setMaterialTable(own);  // its own table stays its own
  EXPECT_EQ(model.getMaterialTable(), own);
  // This table lives on the stack and is destroyed before model is, so neither model may ever
  // delete it.
  Zy::ZyMaterialTable given;
  model.setMaterialTable(&given);
  EXPECT_EQ(model.getMaterialTable(), &given);
  ZyRigidBodyResponseModel borrowing(&given);  // not owned: outlives neither model
  EXPECT_EQ(borrowing.getMaterialTable(), &given);
}

// The table's own object comes back, with its users recorded; it goes once the last user does.
TEST(ZyRigidBodyResponseModelAloneTest, MaterialsAreRegisteredWithTheirUsers) {
  ZyRigidBodyResponseModel model;
  Zy::ZyMaterial wood;
  wood.setName("wood");
  // Users are told apart by address alone; plain ZyBase objects are enough.
  Zy::ZyBase user1, user2;
  EXPECT_EQ(model.registerMaterial(nullptr, &user1), nullptr);
  Zy::ZyMaterial* registered = model.registerMaterial(&wood, &user1);
  ASSERT_NE(registered, nullptr);
  EXPECT_NE(registered, &wood);
  // The second registration finds the object made by the first and adds user2 to it. With a count
  // of n, removing user1 leaves n and removing user2 gives n - 1.
  EXPECT_EQ(model.registerMaterial(&wood, &user2), registered);
  const size_t count = model.getMaterialTable()->getMaterialCount();
  model.unregisterMaterial(registered, &user1);
  EXPECT_EQ(model.getMaterialTable()->getMaterialCount(), count);
  model.unregisterMaterial(registered, &user2);
  EXPECT_EQ(model.getMaterialTable()->getMaterialCount(), count - 1);
  // A null material is ignored here, matching the null that registration returns for one.
  model.unregisterMaterial(nullptr, &user1);
}

}  // namespace
