// The position-based particle response: its registration, the pair-range record of hello and
// goodbye, the part-contact constraints the active functor makes (part by control, force flag,
// normal orientation, material, range as the tail of the step's part contacts, event 0) and the
// input its notify hands to subscribers.
#include <Zy/ZyBox>
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionGeometryPair>
#include <Zy/ZyContactMaterial>
#include <Zy/ZyFrame>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyIntersectSubscriberList>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyPart>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPs3dGrid>
#include <Zy/ZyPsEventListener>
#include <Zy/ZyPsPBConstraintPool>
#include <Zy/ZyPsPBDynamicsContactInput>
#include <Zy/ZyPsPBParticleSystem>
#include <Zy/ZyPsPBPartContactConstraint>
#include <Zy/ZyPsPBResponseModel>
#include <Zy/ZyResponsePair>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZyTouchSensorResponseModel>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "QelcContact.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "support/BridgeScene.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyParticleSystem;
using Zy::ZyPsPBParticleSystem;
using Zy::ZyUniverse;
using Vec3 = ZyMath::Vector3T<double>;

constexpr auto kPart = ZyPsPBParticleSystem::kContactTypePart;
constexpr auto kStep = ZyPsPBParticleSystem::kConstraintDurationStep;

Zy::ZyPsPBResponseModel* pbModel(ZyUniverse* universe) {
  return dynamic_cast<Zy::ZyPsPBResponseModel*>(universe->getResponseModel(ZyUniverse::kResponsePBParticle));
}

// ---- Registration ----

class ZyPsPBResponseRegistration : public ZyTest::BridgeScene {};

TEST_F(ZyPsPBResponseRegistration, BodiesGetFourFunctorsSensorsTheSensorOnesParticlesNone) {
  Zy::ZyPsPBResponseModel* model = pbModel(universe);
  ASSERT_NE(model, nullptr);
  EXPECT_STREQ(model->getName(), "DefaultPsPBResponseModel");
  EXPECT_STREQ(model->getClassName(), "ZyResponseModel");  // no class type of its own
  EXPECT_EQ(model->getResponseID(), ZyUniverse::kResponsePBParticle);
  EXPECT_GE(model->getContactDataPool().getStructSize(), sizeof(Zy::PairContactRange));
  EXPECT_EQ(model->bodyHello->model, model);
  EXPECT_EQ(model->bodyGoodbye->model, model);

  const Zy::ZyResponsePair& rigid = bridge->getResponse(ZyUniverse::kResponsePBParticle, ZyUniverse::kResponseRigidBody);
  EXPECT_EQ(rigid.hello.get(), model->bodyHello.get());
  EXPECT_EQ(rigid.active.get(), model->bodyActive.get());
  EXPECT_EQ(rigid.goodbye.get(), model->bodyGoodbye.get());
  EXPECT_EQ(rigid.notify.get(), model->bodyNotify.get());
  const Zy::ZyResponsePair& touch = bridge->getResponse(ZyUniverse::kResponsePBParticle, ZyUniverse::kResponseSensorTouch);
  EXPECT_EQ(touch.hello.get(), model->touchSensorStart.get());
  EXPECT_EQ(touch.active.get(), model->sensorActive.get());
  EXPECT_EQ(touch.goodbye.get(), nullptr);
  EXPECT_EQ(model->touchSensorStart->getRequest().getContactMaxCount(), 0);
  const Zy::ZyResponsePair& contact =
      bridge->getResponse(ZyUniverse::kResponsePBParticle, ZyUniverse::kResponseSensorContact);
  EXPECT_EQ(contact.active.get(), model->sensorActive.get());
  EXPECT_EQ(contact.hello.get(), nullptr);
  // A case fills only the slots it names.
  Zy::ZyResponsePair filled;
  filled.goodbye = model->bodyGoodbye;
  filled.notify = model->bodyNotify;
  ASSERT_TRUE(model->_specifyResponseFunctions(*universe->getTouchSensorResponseModel(), filled));
  EXPECT_EQ(filled.hello.get(), model->touchSensorStart.get());
  EXPECT_EQ(filled.goodbye.get(), model->bodyGoodbye.get());
  EXPECT_EQ(filled.notify.get(), model->bodyNotify.get());
  for (int id : {ZyUniverse::kResponseParticle, ZyUniverse::kResponseSphParticle, ZyUniverse::kResponsePBParticle}) {
    const Zy::ZyResponsePair& pair = bridge->getResponse(ZyUniverse::kResponsePBParticle, id);
    EXPECT_TRUE(!pair.hello && !pair.active && !pair.goodbye && !pair.notify) << "4-" << id;
    // Asked directly, it declines and leaves the pair as it was.
    Zy::ZyResponsePair mine;
    EXPECT_FALSE(model->_specifyResponseFunctions(*universe->getResponseModel(id), mine));
    EXPECT_TRUE(!mine.hello && !mine.active && !mine.goodbye && !mine.notify);
  }
}

// ---- The functors, called on hand-made contacts ----

// Records event 0 with the part contacts the system held when it was raised.
class EventRecorder : public Zy::ZyPsEventListener {
 public:
  void listen(int event, ZyParticleSystem* ps, int*, int count, int extra, void* data) override {
    const auto* pb = static_cast<const ZyPsPBParticleSystem*>(ps);
    heard.push_back({event, count, extra, data, pb->getConstraintCount(kPart, kStep)});
  }
  struct Heard {
    int event, count, extra;
    void* data;
    uint64_t partContacts;
  };
  std::vector<Heard> heard;
};

// Keeps the input of each intersect notification.
class InputRecorder : public ZyUniverse::IntersectSubscriber {
 public:
  void notifyDisjoint(ZyUniverse::eIntersectEventType, Zy::ZyIntersectResult*) override {}
  void notifyIntersect(ZyUniverse::eIntersectEventType, Zy::ZyIntersectResult*, Zy::ZyDynamicsResponseInput* in) override {
    const auto* pb = dynamic_cast<const Zy::ZyPsPBDynamicsContactInput*>(in);
    ASSERT_NE(pb, nullptr);
    inputs.push_back(*pb);
    for (uint64_t i = 0; i < pb->contactCount; ++i) contacts.push_back(pb->getContact(i));
  }
  std::vector<Zy::ZyPsPBDynamicsContactInput> inputs;
  std::vector<std::pair<Zy::ZyPsPBPartContactConstraint*, int>> contacts;  // read during the notification
};

// Three position-based particles above a 1 m box whose top is z = 0; the pair's contacts are
// written by hand, with the particle model first or second.
class ZyPsPBBodyResponse : public ZyTest::BridgeScene {
 protected:
  void SetUp() override {
    Zy::ZyFrame::instance()->setTimeStep(1.0 / 60.0);
    Zy::ZyFrame::instance()->setMaxThreadCount(1);
    BridgeScene::SetUp();
    model = pbModel(universe);
    ps = new ZyPsPBParticleSystem(8, 0.11f);
    ps->build();
    for (int i = 0; i < 3; ++i) {
      const double x[3] = {0.3 * i, 0.0, 0.09}, v[3] = {0.0, 0.0, 0.0};
      ps->addParticle(x, v);
    }
    ps->initAddedParticles();
    const unsigned dims[3] = {20, 20, 20};
    ps->setGrid(new Zy::ZyPs3dGrid(Vec3(0, 0, 0), dims, 0.25));
    ASSERT_TRUE(universe->addExtension(ps));
    ps->addEventListener(ZyParticleSystem::kEventParticlePartCollision, &events);
    events.ref();  // held by the test as well, so the system never deletes it
  }
  void TearDown() override {
    if (hadHello) (*model->bodyGoodbye)(bridge, geometryPair(), nullptr);
    universe->removeExtension(ps);
    delete ps;
    BridgeScene::TearDown();
  }

  // A static box part (mass 0), a dynamic one, or an animated one.
  void addBox(double mass, bool animated = false) {
    part = add(new Zy::ZyBox(1.0, 1.0, 1.0), ZyTest::at(0.0, 0.0, -0.5), mass);
    if (animated) part->setControl(Zy::ZyPart::kControlAnimated);
    geometry = geometryOf(part);
  }

  Zy::ZyCollisionGeometryPair* geometryPair() {
    geometryPairStore = Zy::ZyCollisionGeometryPair(&modelPair);
    return &geometryPairStore;
  }

  // The pair of the particle model and the box with its hello run; n contacts on the box top
  // below particles 0..n-1, normal from the box towards the particle, stored from model B
  // towards model A.
  void setContacts(int n, bool particleFirst = true) {
    QelcModel* particles = ps->grid->getModel();
    QelcModel* shape = geometry->getQelcModel();
    void* kept = modelPair.responseData;
    QelcModelPairReset(&modelPair, particleFirst ? particles : shape, particleFirst ? shape : particles);
    modelPair.responseData = kept;
    if (!hadHello) {
      (*model->bodyHello)(bridge, geometryPair(), nullptr);
      hadHello = true;
    }
    contacts.assign(n, QelcContact());
    for (int i = 0; i < n; ++i) {
      QelcContact& c = contacts[i];
      c.position = {0.3 * i, 0.0, 0.0};
      c.normal = particleFirst ? lsVec3{0.0, 0.0, 1.0} : lsVec3{0.0, 0.0, -1.0};
      c.separation = -0.01;
      c.index1 = particleFirst ? i : 7;
      c.index2 = particleFirst ? 7 : i;
    }
    qelcResult.pair = &modelPair;
    qelcResult.contacts = contacts.data();
    qelcResult.capacity = n;
    qelcResult.contactCount = n;
  }

  Zy::PairContactRange& range() const { return *static_cast<Zy::PairContactRange*>(modelPair.responseData); }

  void callActive() {
    Zy::ZyIntersectResult result(&qelcResult, ZyUniverse::kResponsePBParticle, ZyUniverse::kResponseRigidBody);
    lastResult = &result;
    (*model->bodyActive)(bridge, geometryPair(), ZyUniverse::eIntersectEventType(0), &result, nullptr);
  }

  void callNotify() {
    Zy::ZyIntersectResult result(&qelcResult, ZyUniverse::kResponsePBParticle, ZyUniverse::kResponseRigidBody);
    Zy::ZyIntersectSubscriberList list;
    list.insert(&inputs, 0);
    (*model->bodyNotify)(&list, geometryPair(), ZyUniverse::eIntersectEventType(0), &result);
    list.remove(&inputs);
  }

  // Record i of the step's part contacts, with its particle.
  const Zy::ZyPsPBPartContactConstraint* partContact(uint64_t i, int& particle) const {
    int other = -1;
    Zy::ZyPsPBConstraint* c = nullptr;
    ps->getConstraint(i, kPart, kStep, particle, other, c);
    return static_cast<const Zy::ZyPsPBPartContactConstraint*>(c);
  }

  Zy::ZyPsPBResponseModel* model = nullptr;
  ZyPsPBParticleSystem* ps = nullptr;
  Zy::ZyPart* part = nullptr;
  Zy::ZyCollisionGeometry* geometry = nullptr;
  QelcModelPair modelPair{};
  Zy::ZyCollisionGeometryPair geometryPairStore;
  std::vector<QelcContact> contacts;
  QelcIntersectResult qelcResult{};
  Zy::ZyIntersectResult* lastResult = nullptr;
  bool hadHello = false;
  EventRecorder events;
  InputRecorder inputs;
};

// The hello hands out a zeroed range; the goodbye gives its storage back to the pool.
TEST_F(ZyPsPBBodyResponse, HelloHandsOutAZeroRangeGoodbyeTakesItBack) {
  addBox(0.0);
  setContacts(1);
  ASSERT_NE(modelPair.responseData, nullptr);
  EXPECT_EQ(range().first, 0u);
  EXPECT_EQ(range().count, 0u);
  range().first = 9;
  void* first = modelPair.responseData;
  (*model->bodyGoodbye)(bridge, geometryPair(), nullptr);
  modelPair.responseData = nullptr;
  (*model->bodyHello)(bridge, geometryPair(), nullptr);
  EXPECT_EQ(modelPair.responseData, first);  // the same slot, zeroed afresh
  EXPECT_EQ(range().first, 0u);
}

// Per control of the part: which part the constraints name, whether its force is passed on,
// and whether the part is woken.
TEST_F(ZyPsPBBodyResponse, PartControlDecidesPartFlagAndWaking) {
  struct Case {
    const char* name;
    double mass;
    bool animated, oneWay;
    bool named, applied, woken;
  };
  const Case cases[] = {
      {"static", 0.0, false, false, false, false, false},
      {"dynamic", 10.0, false, false, true, true, true},
      {"dynamic one-way", 10.0, false, true, true, false, true},
      {"animated", 10.0, true, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    universe->setGravity(0.0, 0.0, 0.0);
    addBox(c.mass, c.animated);
    ps->oneWayCoupling = c.oneWay;
    part->wakeDynamics(false);
    const uint64_t before = ps->getConstraintCount(kPart, kStep);
    hadHello = false;
    setContacts(2);
    callActive();
    ASSERT_EQ(ps->getConstraintCount(kPart, kStep), before + 2);
    for (uint64_t i = before; i < before + 2; ++i) {
      int particle = -1;
      const auto* pc = partContact(i, particle);
      ASSERT_NE(pc, nullptr);
      EXPECT_EQ(pc->part, c.named ? part : nullptr);
      EXPECT_EQ(pc->applyForceToPart, c.applied ? 1 : 0);
      EXPECT_EQ(pc->collisionGeometry, geometry);
      // A part pushed gives way: 1/M + (r x n)·I⁻¹(r x n), r = (0.3 particle, 0, 0.5) from the
      // 1 m cube's centre, n = +z, Iyy = M (1 + 1) / 12; one that is not pushed holds.
      const double wp = 1.0 / c.mass + 0.09 * particle * particle / (c.mass / 6.0);
      EXPECT_NEAR(pc->partInverseMass, c.applied ? wp : 0.0, 1e-12);
    }
    EXPECT_EQ(part->isDynamicsAwake(), c.woken);
    (*model->bodyGoodbye)(bridge, geometryPair(), nullptr);
    modelPair.responseData = nullptr;
  }
  hadHello = false;
}

// Stored normals point from the part towards the particle whichever side the system is on; the
// particle is the contact's feature index on the system's side.
TEST_F(ZyPsPBBodyResponse, NormalsPointFromThePartTowardsTheParticle) {
  addBox(0.0);
  for (bool first : {true, false}) {
    SCOPED_TRACE(first ? "system first" : "system second");
    const uint64_t before = ps->getConstraintCount(kPart, kStep);
    setContacts(3, first);
    callActive();
    for (int i = 0; i < 3; ++i) {
      int particle = -1;
      const auto* pc = partContact(before + i, particle);
      ASSERT_NE(pc, nullptr);
      EXPECT_EQ(particle, i);
      EXPECT_EQ(pc->normal[0], 0.0);
      EXPECT_EQ(pc->normal[2], 1.0);
      EXPECT_DOUBLE_EQ(pc->position[0], 0.3 * i);
      EXPECT_EQ(pc->partForce[2], 0.0);
    }
  }
}

// With 5 part contacts already in the step, a pair of 3 takes records 5, 6 and 7; the
// subscribers get (system, part, 5, 3), and getContact(0..2) gives those records.
TEST_F(ZyPsPBBodyResponse, RangeIsTheTailThePairAppended) {
  addBox(10.0);
  const Zy::ZyPsPBConstraintPoolBase* pool = ps->getContactConstraintPool(kPart);
  ASSERT_NE(pool, nullptr);
  for (int i = 0; i < 5; ++i) ps->addConstraint(kPart, kStep, 2, pool->createConstraint());
  setContacts(3);
  callActive();
  EXPECT_EQ(range().first, 5u);
  EXPECT_EQ(range().count, 3u);
  for (int i = 0; i < 3; ++i) {
    int particle = -1;
    ASSERT_NE(partContact(5 + i, particle), nullptr);
    EXPECT_EQ(particle, i);
  }
  callNotify();
  ASSERT_EQ(inputs.inputs.size(), 1u);
  const Zy::ZyPsPBDynamicsContactInput& in = inputs.inputs[0];
  EXPECT_EQ(in.particleSystem, ps);
  EXPECT_EQ(in.part, part);
  EXPECT_EQ(in.firstIndex, 5u);
  EXPECT_EQ(in.contactCount, 3u);
  ASSERT_EQ(inputs.contacts.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    int particle = -1;
    EXPECT_EQ(inputs.contacts[i].first, partContact(5 + i, particle));
    EXPECT_EQ(inputs.contacts[i].second, i);
  }
}

// A result without contacts leaves the pair naming none, so a notification that follows never
// names the records of an earlier step.
TEST_F(ZyPsPBBodyResponse, ResultWithoutContactsEmptiesTheRange) {
  addBox(0.0);
  setContacts(2);
  callActive();
  ASSERT_EQ(range().count, 2u);
  events.heard.clear();
  const uint64_t before = ps->getConstraintCount(kPart, kStep);
  setContacts(0);
  callActive();
  EXPECT_EQ(range().count, 0u);
  EXPECT_EQ(ps->getConstraintCount(kPart, kStep), before);
  EXPECT_TRUE(events.heard.empty());
  callNotify();
  ASSERT_EQ(inputs.inputs.size(), 1u);
  EXPECT_EQ(inputs.inputs[0].contactCount, 0u);
}

// Event 0 comes once per call, with no indices, extra 0 and the result pointer itself as data,
// before the pair's constraints exist.
TEST_F(ZyPsPBBodyResponse, PartCollisionEventCarriesTheResultBeforeTheConstraints) {
  addBox(0.0);
  const uint64_t before = ps->getConstraintCount(kPart, kStep);
  setContacts(3);
  callActive();
  ASSERT_EQ(events.heard.size(), 1u);
  const EventRecorder::Heard& h = events.heard[0];
  EXPECT_EQ(h.event, ZyParticleSystem::kEventParticlePartCollision);
  EXPECT_EQ(h.count, 0);
  EXPECT_EQ(h.extra, 0);
  EXPECT_EQ(h.data, static_cast<void*>(lastResult));
  EXPECT_EQ(h.partContacts, before);
}

// The properties come from the table's contact material of the two materials (here both null:
// the default pair).
TEST_F(ZyPsPBBodyResponse, PropertiesComeFromTheContactMaterial) {
  addBox(0.0);
  Zy::ZyMaterialTable* table = universe->getRigidBodyResponseModel()->getMaterialTable();
  Zy::ZyContactMaterial* material = table->getContactMaterial(size_t(0), size_t(0));
  ASSERT_NE(material, nullptr);
  material->setFrictionCoefficient(Zy::ZyMaterialBase::kFrictionAxisLinearPrimary, 0.7);
  material->setCompliance(1e-8);
  setContacts(1);
  callActive();
  int particle = -1;
  const auto* pc = partContact(range().first, particle);
  ASSERT_NE(pc, nullptr);
  EXPECT_DOUBLE_EQ(pc->properties.frictionCoefficient, 0.7);
  EXPECT_NEAR(pc->properties.stiffness, 1e8, 1.0);
}

// A system that is not position-based: event 0, the debug line, no constraint, range kept 0.
TEST_F(ZyPsPBBodyResponse, OrdinarySystemGetsNoConstraints) {
  addBox(0.0);
  auto* plain = new ZyParticleSystem(4, ZyParticleSystem::kMemoryLayoutSeparate);
  plain->build();
  const double x[3] = {0.0, 0.0, 0.05}, v[3] = {0.0, 0.0, 0.0};
  plain->addParticle(x, v);
  plain->initAddedParticles();
  const unsigned dims[3] = {10, 10, 10};
  plain->setGrid(new Zy::ZyPs3dGrid(Vec3(0, 0, 0), dims, 0.25));
  ASSERT_TRUE(universe->addExtension(plain));
  setContacts(1);
  QelcModelPairReset(&modelPair, plain->grid->getModel(), geometry->getQelcModel());
  (*model->bodyHello)(bridge, geometryPair(), nullptr);
  contacts[0].index1 = 0;
  const uint64_t before = ps->getConstraintCount(kPart, kStep);
  ZyTest::LogCapture log;
  callActive();
  EXPECT_TRUE(log.contains(
      "ZyPsResponse_ZyPS_Body_PB::operator: could not retrieve part contact constraint pool. No contacts will be "
      "created.\n",
      Zy::kLogDebug));
  EXPECT_EQ(range().count, 0u);
  EXPECT_EQ(ps->getConstraintCount(kPart, kStep), before);
  universe->removeExtension(plain);
  delete plain;
}

// A contact naming no particle of the system, or with a non-finite normal or point, is skipped
// with one debug line: the pair's range holds only the contacts that became records, and no
// assertion fires.
TEST_F(ZyPsPBBodyResponse, BadContactIsSkippedWithADebugLine) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    int particle;
    lsVec3 normal, position;
    const char* message;
  };
  const Case cases[] = {
      {"particle beyond the count", 3, {0.0, 0.0, 1.0}, {0.3, 0.0, 0.0},
       "ZyPsResponse_ZyPS_Body_PB::operator: particle 3 is not in [0, 3); the contact is skipped.\n"},
      {"negative particle", -1, {0.0, 0.0, 1.0}, {0.3, 0.0, 0.0},
       "ZyPsResponse_ZyPS_Body_PB::operator: particle -1 is not in [0, 3); the contact is skipped.\n"},
      {"NaN normal", 1, {0.0, nan, 1.0}, {0.3, 0.0, 0.0},
       "ZyPsResponse_ZyPS_Body_PB::operator: the contact of particle 1 is not finite; it is skipped.\n"},
      {"infinite point", 1, {0.0, 0.0, 1.0}, {0.3, 0.0, inf},
       "ZyPsResponse_ZyPS_Body_PB::operator: the contact of particle 1 is not finite; it is skipped.\n"},
  };
  addBox(0.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t before = ps->getConstraintCount(kPart, kStep);
    setContacts(3);
    contacts[1].index1 = c.particle;
    contacts[1].normal = c.normal;
    contacts[1].position = c.position;
    ZyTest::LogCapture log;
    callActive();
    EXPECT_EQ(log.count(c.message), 1u);
    for (const auto& e : log.entries()) EXPECT_NE(e.level, Zy::kLogError) << e.text;
    ASSERT_EQ(ps->getConstraintCount(kPart, kStep), before + 2);
    EXPECT_EQ(range().first, before);
    EXPECT_EQ(range().count, 2u);
    int particle = -1;
    ASSERT_NE(partContact(before, particle), nullptr);
    EXPECT_EQ(particle, 0);
    ASSERT_NE(partContact(before + 1, particle), nullptr);
    EXPECT_EQ(particle, 2);
  }
}

// A pair whose hello never ran: the internal error from both functors, nothing else.
TEST_F(ZyPsPBBodyResponse, PairWithoutRangeIsAnInternalError) {
  addBox(0.0);
  setContacts(1);
  (*model->bodyGoodbye)(bridge, geometryPair(), nullptr);
  modelPair.responseData = nullptr;
  hadHello = false;
  const std::string message = "ZyPsResponse_ZyPS_Body_PB::operator: internal error: response data pointer is NULL.\n";
  ZyTest::LogCapture log;
  callActive();
  callNotify();
  size_t found = 0;
  for (const auto& e : log.entries()) found += e.text.find(message) != std::string::npos;
  EXPECT_EQ(found, 2u);
  EXPECT_TRUE(inputs.inputs.empty());
}

}  // namespace
