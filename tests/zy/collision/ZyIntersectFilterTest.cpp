// An application's intersect filter through the shipped library: the bridge asks it before the
// narrow phase (a box whose filter refuses the ground falls through it, one that accepts rests
// on it), and a composite asks it for each child (one refused child makes no contact). Also the
// composite's other links into the high layer: its leaves take the bridge's requests, a child
// whose geometry has collisions off makes no contact, and a part's mass comes from its
// geometries' models, those with mass enabled only.
#include <Zy/ZyBox>
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionPairRequest>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyIntersectFilter>
#include <Zy/ZyMassProperties>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZySphere>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "QelPool.h"
#include "QelcComposite.h"
#include "QelcContact.h"
#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcPrimitives.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyTransform;
using Zy::ZyUniverse;

// Refuses every pair that holds the refused geometry, in either place, and notes each question.
class RefusingFilter : public Zy::ZyIntersectFilter {
 public:
  explicit RefusingFilter(const ZyCollisionGeometry* refused) : mRefused(refused) {}
  bool accept(ZyCollisionGeometry* first, ZyCollisionGeometry* second) override {
    asked.emplace_back(first, second);
    return first != mRefused && second != mRefused;
  }
  std::vector<std::pair<ZyCollisionGeometry*, ZyCollisionGeometry*>> asked;

 private:
  const ZyCollisionGeometry* mRefused;
};

class ZyIntersectFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    universe = new ZyUniverse(100, 1000, nullptr);
    ZyFrame::instance()->addUniverse(universe);
  }
  void TearDown() override { ZyFrame::release(); }

  ZyCollisionGeometry* addGround() {
    auto* part = new ZyPart();
    EXPECT_TRUE(universe->addPart(part));
    part->setControl(ZyPart::kControlStatic);
    auto* g = new ZyCollisionGeometry(new Zy::ZyPlane);
    EXPECT_TRUE(part->addCollisionGeometry(g));
    return g;
  }
  ZyCollisionGeometry* addBox(double z) {
    auto* part = new ZyPart(1.0);
    ZyTransform pose;
    pose.setTranslation(0.0, 0.0, z);
    part->setTransform(pose);
    EXPECT_TRUE(universe->addPart(part));
    auto* g = new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
    EXPECT_TRUE(part->addCollisionGeometry(g));
    return g;
  }

  ZyUniverse* universe = nullptr;
};

// A box released at rest on the ground: refused, it falls g t² / 2 = 4.9 m in one second; accepted,
// it stays at 0.5. The filter is asked about the box and the ground, whichever comes first.
TEST_F(ZyIntersectFilterTest, ABoxWhoseFilterRefusesTheGroundFallsThroughIt) {
  struct Case {
    const char* name;
    bool refuseGround;
    double lowest;
    double highest;
  } cases[] = {{"refused", true, -5.0, -4.0}, {"accepted", false, 0.499, 0.501}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ZyCollisionGeometry* ground = addGround();
    ZyCollisionGeometry* box = addBox(0.5);
    RefusingFilter filter(k.refuseGround ? ground : nullptr);
    box->setIntersectFilter(&filter);
    EXPECT_EQ(box->getIntersectFilter(), &filter);
    for (int i = 0; i < 60; ++i) ZyFrame::instance()->step();
    const double z = box->getPart()->getPosition()[2];
    EXPECT_GT(z, k.lowest);
    EXPECT_LT(z, k.highest);
    ASSERT_FALSE(filter.asked.empty());
    const auto& q = filter.asked.front();
    EXPECT_TRUE((q.first == box && q.second == ground) || (q.first == ground && q.second == box));
    ZyFrame::release();
    SetUp();
  }
}

// A composite of two unit spheres at (±2, 0, 0.9), 0.1 deep in a free ground plane, met through
// the collision layer's dispatch as the bridge's narrow phase meets a pair.
struct SpheresOnGround {
  struct Child {
    ZyCollisionGeometry geometry{new Zy::ZySphere(1.0)};  // the child's owner, as the filter sees it
    double world[16];
    double relative[16];
    QelcGeometry* shape = QelcSphereCreate(1.0);
    QelcModel* model = QelcModelCreate(shape);
    ~Child() {
      QelcModelDestroy(model);
      QelcGeometryDestroy(shape);
    }
  };
  double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double compositeWorld[16];
  QelcModel* composite = QelcCompositeModelCreate();
  std::vector<std::unique_ptr<Child>> children;
  ZyCollisionGeometry ground{new Zy::ZyPlane};
  QelcModelPair pair;
  QelPool pool;
  std::vector<QelcContact> buffer = std::vector<QelcContact>(16);
  QelcIntersectResult result;

  SpheresOnGround() {
    std::copy(identity, identity + 16, compositeWorld);
    QelcModelSetTransformPtr(composite, compositeWorld);
    for (double x : {-2.0, 2.0}) {
      auto c = std::make_unique<Child>();
      std::copy(identity, identity + 16, c->world);
      std::copy(identity, identity + 16, c->relative);
      c->relative[12] = c->world[12] = x;
      c->relative[14] = c->world[14] = 0.9;
      QelcModelSetTransformPtr(c->model, c->world);
      c->model->collisionGeometry = &c->geometry;
      QelcCompositeModelAddElement(composite, c->model, c->relative);
      children.push_back(std::move(c));
    }
    QelPoolInit(&pool, 2, 64 * int(sizeof(QelcContact)), 0);
    for (QelcContact& c : buffer) QelcContactInit(&c);
  }
  ~SpheresOnGround() {
    QelPoolTerm(&pool);
    QelcModelDestroy(composite);
  }
  SpheresOnGround(const SpheresOnGround&) = delete;
  SpheresOnGround& operator=(const SpheresOnGround&) = delete;

  // The pair (composite, ground) refit, greeted and intersected into result, for the bridge.
  int intersect(Zy::ZyBridge* bridge) {
    double min[3], max[3];
    QelcModelGetAABB(composite, min, max);
    QelcModelGetAABB(ground.getQelcModel(), min, max);
    QelcModelPairReset(&pair, composite, ground.getQelcModel());
    QelcHello(&pair);
    QelcIntersectResultReset(&result);
    result.pair = &pair;
    result.owner = bridge;
    result.contacts = buffer.data();
    result.capacity = int(buffer.size());
    result.contactPool = &pool;
    const int answer = QelcIntersect(&pair, &result);
    QelcGoodbye(&pair);
    return answer;
  }
};

// The ground's filter refuses the left sphere's geometry, so only the right sphere touches.
TEST_F(ZyIntersectFilterTest, AFilterRefusesOneChildOfAComposite) {
  SpheresOnGround s;
  RefusingFilter filter(&s.children[0]->geometry);
  s.ground.setIntersectFilter(&filter);
  s.intersect(nullptr);
  ASSERT_EQ(s.result.contactCount, 1);
  EXPECT_EQ(s.result.contacts[0].modelA, s.children[1]->model);
  EXPECT_NEAR(s.result.contacts[0].separation, -0.1, 1e-12);
  ASSERT_EQ(filter.asked.size(), 2u) << "asked once for each child";
  EXPECT_EQ(filter.asked[0].second, &s.ground);
  EXPECT_EQ(filter.asked[1].second, &s.ground);
}

// A leaf pair takes the request of its two request IDs from the bridge that runs the narrow
// phase: the right sphere's ID 1 meets the ground's 0 under a request that wants no contacts.
TEST_F(ZyIntersectFilterTest, CompositeLeavesTakeTheBridgesRequestOfTheirIDs) {
  Zy::ZyBridge* bridge = universe->getBridge();
  ASSERT_NE(bridge, nullptr);
  Zy::ZyCollisionPairRequest none;
  none.setContactMaxCount(0);
  bridge->setCollisionPairRequest(0, 1, none);
  bridge->setCollisionPairRequest(1, 0, none);
  SpheresOnGround s;
  s.children[1]->model->requestID = 1;
  s.intersect(bridge);
  ASSERT_EQ(s.result.contactCount, 1);
  EXPECT_EQ(s.result.contacts[0].modelA, s.children[0]->model);
  s.intersect(nullptr);
  EXPECT_EQ(s.result.contactCount, 2) << "without a bridge both leaves take the pair's request";
}

// The left sphere's geometry has collisions off: only the right sphere touches, and turned back
// on both do.
TEST_F(ZyIntersectFilterTest, AChildWhoseGeometryHasCollisionsOffMakesNoContact) {
  SpheresOnGround s;
  s.children[0]->geometry.enableCollision(false);
  s.intersect(nullptr);
  ASSERT_EQ(s.result.contactCount, 1);
  EXPECT_EQ(s.result.contacts[0].modelA, s.children[1]->model);
  s.children[0]->geometry.enableCollision(true);
  s.intersect(nullptr);
  EXPECT_EQ(s.result.contactCount, 2);
}

// A part of a unit box at x = -1 and a 2 m box at x = 1 (eight times the volume) weighs through
// the boxes' models: the centre of mass is at (8 - 1) / 9; with the big box's mass off it is at
// the small box's centre.
TEST_F(ZyIntersectFilterTest, APartsMassComesFromItsGeometriesWithMassEnabled) {
  auto* part = new ZyPart(1.0);
  ASSERT_TRUE(universe->addPart(part));
  ZyTransform left, right;
  left.setTranslation(-1.0, 0.0, 0.0);
  right.setTranslation(1.0, 0.0, 0.0);
  auto* small = new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0), nullptr, left);
  auto* big = new ZyCollisionGeometry(new Zy::ZyBox(2.0, 2.0, 2.0), nullptr, right);
  ASSERT_TRUE(part->addCollisionGeometry(small));
  ASSERT_TRUE(part->addCollisionGeometry(big));
  Zy::ZyArray<ZyCollisionGeometry*> list;
  list.push_back(small);
  list.push_back(big);
  double frame[4][4], inertia[3][3], volume = 0.0;
  ASSERT_EQ(QelcGetMassPropertiesFromModelList(list, frame, inertia, &volume), 1);
  EXPECT_NEAR(volume, 9.0, 1e-12);
  EXPECT_NEAR(frame[3][0], 7.0 / 9.0, 1e-12);
  EXPECT_NEAR(part->getMassProperties()->getCOMPositionLocal()[0], 7.0 / 9.0, 1e-12);
  big->enableMass(false);
  ASSERT_EQ(QelcGetMassPropertiesFromModelList(list, frame, inertia, &volume), 1);
  EXPECT_NEAR(volume, 1.0, 1e-12);
  EXPECT_NEAR(frame[3][0], -1.0, 1e-12);
  EXPECT_NEAR(inertia[0][0], 1.0 / 6.0, 1e-12) << "a unit box's inertia per unit mass about its centre";
  EXPECT_NEAR(part->getMassProperties()->getCOMPositionLocal()[0], -1.0, 1e-12);
}

}  // namespace
