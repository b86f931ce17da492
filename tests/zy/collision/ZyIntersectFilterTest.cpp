// An application's intersect filter through the shipped library: the bridge asks it before the
// narrow phase (a box whose filter refuses the ground falls through it, one that accepts rests
// on it), and a composite asks it for each child (one refused child makes no contact).
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyIntersectFilter>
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

// A composite of two unit spheres at (±2, 0, 0.9), 0.1 deep in the ground plane; the ground's
// filter refuses the left sphere's geometry, so only the right sphere touches.
TEST_F(ZyIntersectFilterTest, AFilterRefusesOneChildOfAComposite) {
  double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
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
  double compositeWorld[16];
  std::copy(identity, identity + 16, compositeWorld);
  QelcModel* composite = QelcCompositeModelCreate();
  QelcModelSetTransformPtr(composite, compositeWorld);
  std::vector<std::unique_ptr<Child>> children;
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
  ZyCollisionGeometry ground(new Zy::ZyPlane);
  RefusingFilter filter(&children[0]->geometry);
  ground.setIntersectFilter(&filter);

  double min[3], max[3];
  QelcModelGetAABB(composite, min, max);
  QelcModelGetAABB(ground.getQelcModel(), min, max);
  QelcModelPair pair;
  QelcModelPairReset(&pair, composite, ground.getQelcModel());
  QelcHello(&pair);
  QelPool pool;
  QelPoolInit(&pool, 2, 64 * int(sizeof(QelcContact)), 0);
  std::vector<QelcContact> buffer(16);
  for (QelcContact& c : buffer) QelcContactInit(&c);
  QelcIntersectResult result;
  QelcIntersectResultReset(&result);
  result.pair = &pair;
  result.contacts = buffer.data();
  result.capacity = int(buffer.size());
  result.contactPool = &pool;
  QelcIntersect(&pair, &result);
  ASSERT_EQ(result.contactCount, 1);
  EXPECT_EQ(result.contacts[0].modelA, children[1]->model);
  EXPECT_NEAR(result.contacts[0].separation, -0.1, 1e-12);
  ASSERT_EQ(filter.asked.size(), 2u) << "asked once for each child";
  EXPECT_EQ(filter.asked[0].second, &ground);
  EXPECT_EQ(filter.asked[1].second, &ground);
  QelcGoodbye(&pair);
  QelPoolTerm(&pool);
  QelcModelDestroy(composite);
}

}  // namespace
