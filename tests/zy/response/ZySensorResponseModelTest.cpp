// The sensor models of a universe: which response pairs they fill, and what the touch sensor's
// hello does to a model pair.
#include <Zy/ZyBox>
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionGeometryPair>
#include <Zy/ZyContactSensorResponseModel>
#include <Zy/ZyResponseHello>
#include <Zy/ZyResponsePair>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZySmartPtr>
#include <Zy/ZyTouchSensorResponseModel>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <string>

#include "QelcModelPair.h"
#include "QelcRequest.h"
#include "support/CollisionGeometryWorld.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyResponsePair;
using Zy::ZyUniverse;

constexpr int kRigid = ZyUniverse::kResponseRigidBody;
constexpr int kTouch = ZyUniverse::kResponseSensorTouch;
constexpr int kContact = ZyUniverse::kResponseSensorContact;

class ZySensorResponseModelTest : public ZyTest::CollisionGeometryWorld {
 protected:
  const ZyResponsePair& pair(int i, int j) const { return universe->getBridge()->getResponse(i, j); }
};

TEST_F(ZySensorResponseModelTest, TheUniverseHoldsBothSensorModelsUnderTheirIDs) {
  const Zy::ZySmartPtr<Zy::ZyTouchSensorResponseModel> touch = universe->getTouchSensorResponseModel();
  const Zy::ZySmartPtr<Zy::ZyContactSensorResponseModel> contact = universe->getContactSensorResponseModel();
  ASSERT_NE(touch.get(), nullptr);
  ASSERT_NE(contact.get(), nullptr);
  EXPECT_EQ(touch->getResponseID(), kTouch);
  EXPECT_EQ(contact->getResponseID(), kContact);
  EXPECT_STREQ(touch->getName(), "DefaultTouchSensorResponseModel");
  EXPECT_STREQ(contact->getName(), "DefaultContactSensorResponseModel");
  EXPECT_STREQ(touch->getClassName(), "ZyTouchSensorResponseModel");
  EXPECT_STREQ(contact->getClassName(), "ZyContactSensorResponseModel");
  EXPECT_EQ(touch->getRefCount(), 3);  // the slot, the universe's own handle and this one
  // A slot that holds no model of the class gives null.
  ASSERT_TRUE(universe->_unregisterResponseModel(touch));
  EXPECT_EQ(universe->getTouchSensorResponseModel().get(), nullptr);
}

// The touch sensor greets rigid bodies, contact sensors and touch sensors; nothing else is
// filled for the sensors, and no sensor pair has an active functor.
TEST_F(ZySensorResponseModelTest, OnlyTouchSensorPairsGetAHello) {
  const Zy::ZyResponseHello* touchHello = pair(kTouch, kTouch).hello.get();
  ASSERT_NE(touchHello, nullptr);
  const struct {
    int i, j;
    bool hello;
  } table[] = {{kTouch, kRigid, true},   {kRigid, kTouch, true},     {kTouch, kTouch, true},
               {kTouch, kContact, true}, {kContact, kContact, false}, {kContact, kRigid, false}};
  for (const auto& row : table) {
    const ZyResponsePair& p = pair(row.i, row.j);
    const std::string at = "pair (" + std::to_string(row.i) + ", " + std::to_string(row.j) + ")";
    EXPECT_EQ(p.hello.get(), row.hello ? touchHello : nullptr) << at;
    EXPECT_EQ(p.active.get(), nullptr) << at;
    EXPECT_EQ(p.goodbye.get(), nullptr) << at;
    EXPECT_EQ(p.notify.get(), nullptr) << at;
  }
  // The sensors' pairs with the particle models are the particle models' own.
  for (int particles :
       {ZyUniverse::kResponseParticle, ZyUniverse::kResponseSphParticle, ZyUniverse::kResponsePBParticle})
    for (int sensor : {kTouch, kContact}) EXPECT_NE(pair(sensor, particles).hello.get(), touchHello);
}

// The hello empties the response-data slot and points the pair at the sensor's own request
// (defaults: 4 contacts per group, 4 groups, matching epsilon 0.001), the same for every pair.
TEST_F(ZySensorResponseModelTest, TheHelloGivesThePairTheSensorsRequest) {
  auto* sensor = new Zy::ZyCollisionGeometry(new Zy::ZyBox(1, 1, 1));
  auto* rigid = new Zy::ZyCollisionGeometry(new Zy::ZyBox(1, 1, 1));
  universe->addCollisionGeometry(sensor);
  universe->addCollisionGeometry(rigid);
  QelcModelPair* first = QelcModelPairCreate(sensor->getQelcModel(), rigid->getQelcModel());
  QelcModelPair* second = QelcModelPairCreate(rigid->getQelcModel(), sensor->getQelcModel());
  int kept = 0;
  QelcModelPairSetResponseData(first, &kept);
  const ZyResponsePair& response = pair(kTouch, kRigid);
  for (QelcModelPair* p : {first, second}) {
    Zy::ZyCollisionGeometryPair view(p);
    (*response.hello)(universe->getBridge(), &view, &response);
  }
  EXPECT_EQ(QelcModelPairGetResponseData(first), nullptr);
  const QelcRequest* request = QelcModelPairGetRequestPtr(first);
  EXPECT_EQ(QelcModelPairGetRequestPtr(second), request);
  EXPECT_NE(request, QelcGetDefaultRequestPtr());
  EXPECT_EQ(request->contactMaxCount, 4);
  EXPECT_EQ(request->groupMaxCount, 4);
  EXPECT_DOUBLE_EQ(request->contactMatchingEpsilon, 0.001);
  QelcModelPairDestroy(first);
  QelcModelPairDestroy(second);
}

TEST_F(ZySensorResponseModelTest, ATouchSensorOutsideAUniverseFillsNothing) {
  const Zy::ZySmartPtr<Zy::ZyTouchSensorResponseModel> loose = new Zy::ZyTouchSensorResponseModel;
  ZyResponsePair p;
  ZyTest::LogCapture logs(Zy::kLogError);
  EXPECT_FALSE(loose->_specifyResponseFunctions(*universe->getRigidBodyResponseModel(), p));
  EXPECT_EQ(p.hello.get(), nullptr);
  ASSERT_EQ(logs.size(), 1u);
  const std::string text = logs.entries()[0].text;
  EXPECT_NE(text.find("ZyTouchSensorResponseModel::_specifyResponseFunctions: internal error: universe must be present."),
            std::string::npos)
      << text;
}

}  // namespace
