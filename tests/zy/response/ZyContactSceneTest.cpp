// Whole scenes stepped by the frame through the bridge and the rigid-body response: boxes and
// spheres dropped on a plane, a box on an incline with friction, a stack, a pile poured into a
// bin, the events an intersect subscriber hears (rigid pairs and a touch sensor), the growth of
// too small contact buffers, and the dynamics contacts of a box at rest.
#include <Zy/ZyBox>
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyDynamicsContactInput>
#include <Zy/ZyFrame>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyMaterial>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZyResponseActive>
#include <Zy/ZyResponsePair>
#include <Zy/ZySmartPtr>
#include <Zy/ZySolverParameters>
#include <Zy/ZySphere>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include "support/SanitizerBuild.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldContact.h"
#include "QeldWorld.h"
#include "QeldsLCPInternal.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyFrame;
using Zy::ZyMaterialBase;
using Zy::ZyPart;
using Zy::ZySmartPtr;
using Zy::ZyTransform;
using Zy::ZyUniverse;
using Vector3 = ZyPart::Vector3;
using Event = ZyUniverse::eIntersectEventType;

constexpr double kG = 9.80665;
constexpr double kH = 1.0 / 60.0;
constexpr double kPi = 3.14159265358979323846;

ZyTransform at(double x, double y, double z) {
  ZyTransform t;
  t.setTranslation(x, y, z);
  return t;
}

// Turned by angle about the x axis, the local origin at p.
ZyTransform turnedAboutX(double angle, const Vector3& p) {
  ZyTransform t;
  const double c = std::cos(angle), s = std::sin(angle);
  t.setRotation({1.0, 0.0, 0.0}, {0.0, c, s}, {0.0, -s, c});
  t.setTranslation(p);
  return t;
}

// Both linear axes with scaled-box friction of coefficient 0.5.
ZySmartPtr<Zy::ZyMaterial> roughMaterial() {
  ZySmartPtr<Zy::ZyMaterial> rough(new Zy::ZyMaterial);
  rough->setName("rough");
  rough->setFrictionModel(ZyMaterialBase::kFrictionAxisLinear, ZyMaterialBase::kFrictionModelScaledBox);
  rough->setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinear, 0.5);
  return rough;
}

double length(const Vector3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
double dot(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vector3 positionOf(const ZyPart* part) {
  const double* p = part->getPosition();
  return Vector3(p[0], p[1], p[2]);
}

// The low-level contacts of the world that take part in the next solve, and the largest
// penetration among them.
double largestEnabledPenetration(QeldWorld* world) {
  double largest = 0.0;
  for (QeldBaseConstraint* c = world->firstEnabledConstraint; c; c = c->next)
    if (QeldConstraintGetTypeId(c) == kQeldKindContact)
      largest = std::max(largest, QeldContactGetPenetration(static_cast<QeldContact*>(c)));
  return largest;
}

// Runs of equal events folded into one: 2 0 0 0 3 gives 2 0 3.
std::vector<int> folded(const std::vector<int>& events) {
  std::vector<int> runs;
  for (int e : events)
    if (runs.empty() || runs.back() != e) runs.push_back(e);
  return runs;
}

// Records every event it hears, with the contact count of the result; onIntersect, when set,
// also sees the response input of each intersect event.
struct RecordingSubscriber : ZyUniverse::IntersectSubscriber {
  std::vector<int> events;
  std::vector<int> contactCounts;
  std::function<void(Event, Zy::ZyIntersectResult*, Zy::ZyDynamicsResponseInput*)> onIntersect;

  void notifyDisjoint(Event type, Zy::ZyIntersectResult* result) override { record(type, result); }
  void notifyIntersect(Event type, Zy::ZyIntersectResult* result, Zy::ZyDynamicsResponseInput* input) override {
    record(type, result);
    if (onIntersect) onIntersect(type, result, input);
  }
  void record(Event type, const Zy::ZyIntersectResult* result) {
    events.push_back(type);
    contactCounts.push_back(result ? result->getContactCount() : -1);
  }
  size_t count(int type) const { return static_cast<size_t>(std::count(events.begin(), events.end(), type)); }
};

// Stands in front of another active functor: counts the calls, keeps the last event and
// contact count, then hands the call on.
struct CountingActive : Zy::ZyResponseActive {
  explicit CountingActive(Zy::ZyResponseActive* inner) : inner(inner) {}
  void operator()(Zy::ZyBridge* bridge, Zy::ZyCollisionGeometryPair* pair, Event type, Zy::ZyIntersectResult* result,
                  const Zy::ZyResponsePair* response) const override {
    ++calls;
    lastType = type;
    lastContactCount = result->getContactCount();
    (*inner)(bridge, pair, type, result, response);
  }
  ZySmartPtr<Zy::ZyResponseActive> inner;
  mutable int calls = 0;
  mutable int lastType = -1;
  mutable int lastContactCount = -1;
};

// A universe of the default sizes in the frame at its default step (1/60 s) and earth gravity;
// the frame's release deletes it with everything still in it.
class ZyContactSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    universe = new ZyUniverse(2000, 10000, nullptr);
    ZyFrame::instance()->addUniverse(universe);
  }
  void TearDown() override { ZyFrame::release(); }

  // A part in the universe carrying one geometry of shape: dynamic of that mass, or static for
  // mass 0. The default material for a null one.
  ZyPart* add(Zy::ZyGeometry* shape, const ZyTransform& pose, double mass, Zy::ZyMaterial* material = nullptr) {
    auto* part = mass > 0.0 ? new ZyPart(mass) : new ZyPart();
    part->setTransform(pose);
    EXPECT_TRUE(universe->addPart(part));
    if (mass <= 0.0) part->setControl(ZyPart::kControlStatic);
    EXPECT_TRUE(part->addCollisionGeometry(new ZyCollisionGeometry(shape, material)));
    return part;
  }
  ZyPart* addGround(Zy::ZyMaterial* material = nullptr) { return add(new Zy::ZyPlane, ZyTransform(), 0.0, material); }
  // A two-dimensional pyramid of unit boxes of 1 kg, layers + ... + 1 of them, on the plane: the
  // boxes of a layer touching, each box on the two below. The last one is the top box.
  std::vector<ZyPart*> addPyramid(int layers, Zy::ZyMaterial* material) {
    std::vector<ZyPart*> boxes;
    for (int layer = 0; layer < layers; ++layer)
      for (int i = 0; i < layers - layer; ++i)
        boxes.push_back(
            add(new Zy::ZyBox(1.0, 1.0, 1.0), at(i - 0.5 * (layers - layer - 1), 0.0, 0.5 + layer), 1.0, material));
    return boxes;
  }
  static void step(int n = 1) {
    for (int i = 0; i < n; ++i) ZyFrame::instance()->step();
  }
  // Every box's linear and angular velocity after the first step of a pyramid of rough boxes in
  // a fresh universe, with every pivoting iteration forced onto route (and the solver named, or
  // the default one); the route is chosen by cost again afterwards.
  std::vector<Vector3> pyramidsFirstStep(int layers, QeldsActiveSetRoute route, const char* solver,
                                         Zy::ZyMaterial* material, bool oneThread) {
    QeldsLCPSetActiveSetRoute(route);
    ZyFrame::release();
    universe = new ZyUniverse(2000, 10000, nullptr);
    ZyFrame::instance()->addUniverse(universe);
    if (oneThread) ZyFrame::instance()->setMaxThreadCount(1);
    if (solver) {
      for (int g = 0; g < universe->getSolverGroupCount(); ++g)
        EXPECT_TRUE(universe->getSolverParameters(g)->setConstraintSolverByName(solver));
    }
    addGround(material);
    const std::vector<ZyPart*> boxes = addPyramid(layers, material);
    step();
    std::vector<Vector3> velocities;
    for (const ZyPart* box : boxes) {
      velocities.push_back(box->getLinearVelocity());
      velocities.push_back(box->getAngularVelocity());
    }
    QeldsLCPSetActiveSetRoute(QeldsActiveSetRoute::kByCost);
    return velocities;
  }
  int lowLevelConstraints() const { return QeldWorldGetTotalConstraints(universe->getQeldWorld()); }

  ZyUniverse* universe = nullptr;
};

// From z = 2 the bottom falls 1.5 m: it lands after sqrt(3 / g) = 0.553 s at sqrt(3 g) =
// 5.42 m/s, and stays there without bouncing (restitution 0).
TEST_F(ZyContactSceneTest, ABoxAndASphereDroppedOnAPlaneComeToRestOnIt) {
  ASSERT_DOUBLE_EQ(ZyFrame::instance()->getTimeStep(), kH);
  ASSERT_DOUBLE_EQ(universe->getGravity()[2], -kG);
  addGround();
  struct Drop {
    const char* name;
    ZyPart* part;
    double x;
    double impactTime = 0.0;
    double impactSpeed = 0.0;
  };
  std::vector<Drop> drops = {{"box", add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 2.0), 1.0), 0.0},
                             {"sphere", add(new Zy::ZySphere(0.5), at(3.0, 0.0, 2.0), 1.0), 3.0}};
  for (int n = 1; n <= 120; ++n) {
    std::vector<double> before;
    for (const Drop& d : drops) before.push_back(d.part->getLinearVelocity()[2]);
    step();
    for (size_t i = 0; i < drops.size(); ++i)
      if (drops[i].impactTime == 0.0 && drops[i].part->getLinearVelocity()[2] > before[i]) {
        drops[i].impactTime = n * kH;
        drops[i].impactSpeed = -before[i];
      }
  }
  for (const Drop& d : drops) {
    SCOPED_TRACE(d.name);
    EXPECT_NEAR(d.impactTime, std::sqrt(3.0 / kG), 1.5 * kH);
    EXPECT_NEAR(d.impactSpeed, std::sqrt(3.0 * kG), 0.15);
    const Vector3 p = positionOf(d.part);
    EXPECT_NEAR(p[2], 0.5, 1e-3);
    EXPECT_LT(length(d.part->getLinearVelocity()), 1e-3);
    EXPECT_NEAR(p[0], d.x, 1e-9);
    EXPECT_NEAR(p[1], 0.0, 1e-9);
  }
}

// A rough box resting on a rough plane turned by theta: below the friction angle (tan 20° =
// 0.36 < 0.5) it stays; above it (tan 30° = 0.58) it slides down at g (sin θ − μ cos θ).
struct Incline {
  double degrees;
  bool slides;
};
void PrintTo(const Incline& incline, std::ostream* os) { *os << incline.degrees << " degrees"; }

class ZyContactSceneInclineTest : public ZyContactSceneTest, public ::testing::WithParamInterface<Incline> {};

TEST_P(ZyContactSceneInclineTest, ARoughBoxHoldsBelowTheFrictionAngleAndSlidesAbove) {
  const ZySmartPtr<Zy::ZyMaterial> rough = roughMaterial();
  const double theta = GetParam().degrees * kPi / 180.0;
  add(new Zy::ZyPlane, turnedAboutX(theta, {0.0, 0.0, 0.0}), 0.0, rough.get());
  const ZyTransform start = turnedAboutX(theta, {0.0, -0.5 * std::sin(theta), 0.5 * std::cos(theta)});
  ZyPart* box = add(new Zy::ZyBox(1.0, 1.0, 1.0), start, 1.0, rough.get());
  const Vector3 downhill(0.0, -std::cos(theta), -std::sin(theta));
  step(60);
  const double v1 = dot(box->getLinearVelocity(), downhill);
  step(60);
  const double v2 = dot(box->getLinearVelocity(), downhill);
  const Vector3 p = positionOf(box);
  const Vector3 moved(p[0] - start[12], p[1] - start[13], p[2] - start[14]);
  if (GetParam().slides)
    EXPECT_NEAR(v2 - v1, kG * (std::sin(theta) - 0.5 * std::cos(theta)), 1e-3);
  else
    EXPECT_LT(length(moved), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(TwentyAndThirtyDegrees, ZyContactSceneInclineTest,
                         ::testing::Values(Incline{20.0, false}, Incline{30.0, true}),
                         [](const ::testing::TestParamInfo<Incline>& info) {
                           return std::to_string(static_cast<int>(info.param.degrees)) + "Degrees";
                         });

// Ten rough unit boxes stacked touching on the plane: after 10 s the top one is within 1 mm of
// where it started.
TEST_F(ZyContactSceneTest, ATowerOfTenRoughBoxesStands) {
  const ZySmartPtr<Zy::ZyMaterial> rough = roughMaterial();
  addGround(rough.get());
  ZyPart* top = nullptr;
  for (int i = 0; i < 10; ++i) top = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 0.5 + i), 1.0, rough.get());
  step(600);
  const Vector3 p = positionOf(top);
  EXPECT_LT(length(Vector3(p[0], p[1], p[2] - 9.5)), 1e-3);
}

// A pyramid of ten layers (55 boxes, one partition) stands: after 10 s the top box is within 1 mm
// of where it started, with the default solver and with the hybrid one on every solver group (one
// thread). The hybrid solver's pivoting used to start every normal row free, the open contact
// points too (gaps of a micrometre beside touching corners): the free rows' equations were
// inconsistent, the pivoting took more iterations step after step and at step 123 ran out of
// them with contacts pulling at -29 N, and the pyramid blew apart.
TEST_F(ZyContactSceneTest, ATenLayerPyramidOfRoughBoxesStands) {
  ZY_SKIP_LONG_SCENE_UNDER_SANITIZER();
  for (const char* solver : {static_cast<const char*>(nullptr), "HybridDirectIterativeConstraintSolver"}) {
    SCOPED_TRACE(solver ? solver : "default solver");
    ZyFrame::release();
    universe = new ZyUniverse(2000, 10000, nullptr);
    ZyFrame::instance()->addUniverse(universe);
    ZyFrame::instance()->setMaxThreadCount(1);
    if (solver) {
      for (int g = 0; g < universe->getSolverGroupCount(); ++g)
        ASSERT_TRUE(universe->getSolverParameters(g)->setConstraintSolverByName(solver));
    }
    const ZySmartPtr<Zy::ZyMaterial> rough = roughMaterial();
    addGround(rough.get());
    const std::vector<ZyPart*> boxes = addPyramid(10, rough.get());
    const Vector3 start = positionOf(boxes.back());
    step(600);
    const Vector3 p = positionOf(boxes.back());
    EXPECT_LT(length(Vector3(p[0] - start[0], p[1] - start[1], p[2] - start[2])), 1e-3);
  }
}

// The first step of the ten-layer pyramid, once with every pivoting iteration on the dense tight
// block, once with every one on the free rows' band factored anew and once bordered on the
// factor kept from an earlier iteration: the same multipliers, so the same velocities of every
// box to 1e-9 of the weight's impulse over the step (g h = 0.16 m/s). With the default solver
// and with the hybrid one, whose direct rows are a filtered part of the store.
TEST_F(ZyContactSceneTest, APyramidsFirstStepIsTheSameOnEitherPivotingRoute) {
  const ZySmartPtr<Zy::ZyMaterial> rough = roughMaterial();
  auto firstStep = [&](QeldsActiveSetRoute route, const char* solver) {
    return pyramidsFirstStep(10, route, solver, rough.get(), false);
  };
  for (const char* solver : {static_cast<const char*>(nullptr), "HybridDirectIterativeConstraintSolver"}) {
    SCOPED_TRACE(solver ? solver : "default solver");
    const std::vector<Vector3> tight = firstStep(QeldsActiveSetRoute::kTightBlock, solver);
    const std::vector<Vector3> free = firstStep(QeldsActiveSetRoute::kFreeRows, solver);
    const std::vector<Vector3> kept = firstStep(QeldsActiveSetRoute::kKeptFreeRows, solver);
    ASSERT_EQ(free.size(), tight.size());
    ASSERT_EQ(kept.size(), tight.size());
    double largest = 0.0;
    for (size_t i = 0; i < tight.size(); ++i) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(free[i][k], tight[i][k], 1e-9 * kG * kH) << "velocity " << i;
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(kept[i][k], tight[i][k], 1e-9 * kG * kH) << "kept factor, velocity " << i;
      largest = std::max(largest, length(tight[i]));
    }
    EXPECT_GT(largest, 0.0) << "the step moves the boxes";
  }
}

// The first step of the twenty-layer pyramid (some 5,000 rows: too many for a unit cache, so
// every pivoting iteration runs on the free rows' band, and the re-solves carry a factor from
// call to call): factored anew each iteration, or bordered on the factor kept within a call or
// carried from the last, the same velocities of every box to 1e-9 of g h.
TEST_F(ZyContactSceneTest, ALargePyramidsFirstStepIsTheSameWithTheCarriedFactor) {
  ZY_SKIP_LONG_SCENE_UNDER_SANITIZER();
  const ZySmartPtr<Zy::ZyMaterial> rough = roughMaterial();
  auto firstStep = [&](QeldsActiveSetRoute route) {
    return pyramidsFirstStep(20, route, nullptr, rough.get(), true);
  };
  const std::vector<Vector3> free = firstStep(QeldsActiveSetRoute::kFreeRows);
  const std::vector<Vector3> kept = firstStep(QeldsActiveSetRoute::kKeptFreeRows);
  const std::vector<Vector3> byCost = firstStep(QeldsActiveSetRoute::kByCost);
  ASSERT_EQ(kept.size(), free.size());
  ASSERT_EQ(byCost.size(), free.size());
  double largest = 0.0;
  for (size_t i = 0; i < free.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(kept[i][k], free[i][k], 1e-9 * kG * kH) << "kept and carried factors, velocity " << i;
      EXPECT_NEAR(byCost[i][k], free[i][k], 1e-9 * kG * kH) << "by cost, velocity " << i;
    }
    largest = std::max(largest, length(free[i]));
  }
  EXPECT_GT(largest, 0.0) << "the step moves the boxes";
}

// 1000 half-metre boxes from a 10 × 10 × 10 lattice (0.6 m apart, each shifted by up to 5 cm
// from a fixed seed) poured into a bin of five static boxes, a floor and four walls 4 m high
// around 8 × 8 m: none escapes the walls or sinks through the floor.
TEST_F(ZyContactSceneTest, AThousandBoxesPouredIntoABinStayInside) {
  const ZySmartPtr<Zy::ZyMaterial> rough = roughMaterial();
  const double wall = 0.5, inner = 4.0, height = 4.0;
  const double outer = 2.0 * (inner + wall);
  add(new Zy::ZyBox(outer, outer, wall), at(0.0, 0.0, -0.5 * wall), 0.0, rough.get());
  for (int side : {-1, 1}) {
    add(new Zy::ZyBox(outer, wall, height), at(0.0, side * (inner + 0.5 * wall), 0.5 * height), 0.0, rough.get());
    add(new Zy::ZyBox(wall, 2.0 * inner, height), at(side * (inner + 0.5 * wall), 0.0, 0.5 * height), 0.0, rough.get());
  }
  std::mt19937 random(31);
  std::uniform_real_distribution<double> jitter(-0.05, 0.05);
  std::vector<ZyPart*> boxes;
  for (int k = 0; k < 10; ++k)
    for (int j = 0; j < 10; ++j)
      for (int i = 0; i < 10; ++i) {
        const double x = 0.6 * (i - 4.5) + jitter(random);
        const double y = 0.6 * (j - 4.5) + jitter(random);
        const double z = 0.4 + 0.6 * k + jitter(random);
        boxes.push_back(add(new Zy::ZyBox(0.5, 0.5, 0.5), at(x, y, z), 1.0, rough.get()));
      }
  double largest = 0.0;
  for (int n = 0; n < 600; ++n) {
    step();
    largest = std::max(largest, largestEnabledPenetration(universe->getQeldWorld()));
  }
  std::printf("pile of %zu boxes: largest penetration %.4f m\n", boxes.size(), largest);
  RecordProperty("largest_penetration_mm", std::to_string(largest * 1e3));
  int outside = 0;
  for (const ZyPart* box : boxes) {
    const Vector3 p = positionOf(box);
    const bool inside = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::fabs(p[0]) < inner &&
                        std::fabs(p[1]) < inner && p[2] > 0.0;
    outside += !inside;
  }
  EXPECT_EQ(outside, 0);
}

// A dropped box's pair with the ground: first intersection once, then still intersecting until
// it sleeps (a frozen pair reports only to type 1), disjoint once when its part leaves, and the
// contacts go with the pair.
TEST_F(ZyContactSceneTest, ARigidPairReportsFirstThenStillThenDisjointWhenItsPartLeaves) {
  addGround();
  ZyPart* box = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 2.0), 1.0);
  RecordingSubscriber subscriber;
  for (Event type : {ZyUniverse::kFirstIntersection, ZyUniverse::kStillIntersecting, ZyUniverse::kDisjoint})
    universe->addIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody, type, &subscriber,
                                     0);
  step(120);
  EXPECT_EQ(folded(subscriber.events), (std::vector<int>{ZyUniverse::kFirstIntersection, ZyUniverse::kStillIntersecting}));
  EXPECT_EQ(subscriber.count(ZyUniverse::kFirstIntersection), 1u);
  EXPECT_GT(box->getContactCount(), 0u);
  EXPECT_GT(lowLevelConstraints(), 0);

  ASSERT_TRUE(universe->removePart(box));
  EXPECT_EQ(subscriber.count(ZyUniverse::kDisjoint), 1u);
  EXPECT_EQ(subscriber.events.back(), ZyUniverse::kDisjoint);
  EXPECT_EQ(lowLevelConstraints(), 0);
  step(2);
  EXPECT_EQ(subscriber.count(ZyUniverse::kDisjoint), 1u);
  EXPECT_EQ(lowLevelConstraints(), 0);
  delete box;
}

// A touch sensor falls through a static slab as if nothing were there: the (1, 0) subscriber
// hears 2, 0 ... 0, 3, and no dynamics contact is ever made.
TEST_F(ZyContactSceneTest, ATouchSensorFallsThroughASlabAndIsOnlyHeard) {
  add(new Zy::ZyBox(4.0, 4.0, 0.1), ZyTransform(), 0.0);
  ZyPart* sensor = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 1.0), 1.0);
  ASSERT_TRUE(sensor->getCollisionGeometries()[0]->replaceAllResponseIDs(ZyUniverse::kResponseSensorTouch));
  RecordingSubscriber subscriber;
  for (Event type : {ZyUniverse::kFirstIntersection, ZyUniverse::kStillIntersecting, ZyUniverse::kDisjoint})
    universe->addIntersectSubscriber(ZyUniverse::kResponseSensorTouch, ZyUniverse::kResponseRigidBody, type,
                                     &subscriber, 0);
  // Overlap from z < 0.55 (after 0.30 s) until z < -0.55 (after 0.62 s).
  for (int n = 1; n <= 60; ++n) {
    step();
    ASSERT_NEAR(sensor->getLinearVelocity()[2], -n * kG / 60.0, 1e-9) << "step " << n;
    ASSERT_EQ(lowLevelConstraints(), 0) << "step " << n;
  }
  EXPECT_EQ(folded(subscriber.events), (std::vector<int>{ZyUniverse::kFirstIntersection, ZyUniverse::kStillIntersecting,
                                                         ZyUniverse::kDisjoint}));
  EXPECT_EQ(subscriber.count(ZyUniverse::kFirstIntersection), 1u);
  EXPECT_EQ(subscriber.count(ZyUniverse::kDisjoint), 1u);
  EXPECT_GT(subscriber.contactCounts.front(), 0);
  EXPECT_EQ(sensor->getContactCount(), 0u);
}

// Buffers of 4 contacts are too small for a box resting on four corners (4 >= 4 - 1): the
// bridge doubles them, says so once, and handles the pair again, so the functor runs once.
TEST_F(ZyContactSceneTest, ContactBuffersTooSmallForARestingBoxGrowOnce) {
  addGround();
  add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 0.5), 1.0);
  RecordingSubscriber subscriber;
  universe->addIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody,
                                   ZyUniverse::kStillIntersecting, &subscriber, 0);
  step(3);
  universe->setContactBufferSize(4, 2);
  Zy::ZyBridge* bridge = universe->getBridge();
  ASSERT_EQ(bridge->getContactBufferSize(), 4u);
  Zy::ZyResponsePair& rigid = bridge->getResponse(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody);
  ASSERT_NE(rigid.active.get(), nullptr);
  ZySmartPtr<CountingActive> counting(new CountingActive(rigid.active.get()));
  rigid.active = counting.get();
  subscriber.events.clear();
  subscriber.contactCounts.clear();

  const std::string grown =
      "ZyBridge::handleCollisions: ContactBuffer size has been increased to 8, the initial buffer size can be set "
      "using ZyUniverse::setContactBufferSize.\n";
  ZyTest::LogCapture log(Zy::kLogDebug);
  step();
  EXPECT_TRUE(log.contains(grown, Zy::kLogDebug));
  EXPECT_EQ(counting->calls, 1);
  EXPECT_EQ(counting->lastType, ZyUniverse::kStillIntersecting);
  EXPECT_EQ(counting->lastContactCount, 4);
  EXPECT_EQ(subscriber.events, std::vector<int>{ZyUniverse::kStillIntersecting});
  EXPECT_EQ(subscriber.contactCounts, std::vector<int>{4});
  EXPECT_EQ(bridge->getContactBufferSize(), 8u);
  step(2);
  EXPECT_EQ(log.count(grown), 1u);
}

// A rough box at rest on a rough plane, kept awake so that every step is solved and reported.
// Laid exactly on the plane it touches from step 2 (a box counts as touching once a corner is
// below the plane). From its second touching step on, the rigid-body response reuses the same
// records for the same corners, each matched, and at 2 s their normal forces carry its weight.
TEST_F(ZyContactSceneTest, ARestingBoxKeepsItsMatchedContactsAndTheyCarryItsWeight) {
  universe->setAutoSleep(false);
  const ZySmartPtr<Zy::ZyMaterial> rough = roughMaterial();
  addGround(rough.get());
  add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 0.5), 1.0, rough.get());
  struct Touch {
    int step;
    std::set<const Zy::ZyDynamicsContact*> records;
    bool allMatched = true;
    double normalForce = 0.0;
  };
  std::vector<Touch> touches;
  int n = 0;
  RecordingSubscriber subscriber;
  subscriber.onIntersect = [&](Event, Zy::ZyIntersectResult*, Zy::ZyDynamicsResponseInput* input) {
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(input->isOfClassType(Zy::ZyDynamicsContactInput::getStaticClassType()));
    const auto* contacts = static_cast<const Zy::ZyDynamicsContactInput*>(input);
    Touch touch;
    touch.step = n;
    for (auto it = contacts->dynamicsContactBegin(); it != contacts->dynamicsContactEnd(); ++it) {
      touch.records.insert(*it);
      touch.allMatched = touch.allMatched && (*it)->getMatched();
      touch.normalForce += (*it)->getContactNormalForce();
    }
    touches.push_back(touch);
  };
  for (Event type : {ZyUniverse::kFirstIntersection, ZyUniverse::kStillIntersecting})
    universe->addIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody, type, &subscriber,
                                     0);
  for (n = 1; n <= 120; ++n) step();
  ASSERT_GE(touches.size(), 100u);
  EXPECT_EQ(subscriber.events.front(), ZyUniverse::kFirstIntersection);
  EXPECT_EQ(touches.back().step, 120);
  EXPECT_EQ(touches.back().step - touches.front().step + 1, static_cast<int>(touches.size())) << "a step without touch";
  EXPECT_EQ(touches[0].records.size(), 4u);
  for (size_t k = 1; k < touches.size(); ++k) {
    SCOPED_TRACE(touches[k].step);
    EXPECT_EQ(touches[k].records, touches[1].records);
    EXPECT_TRUE(touches[k].allMatched);
  }
  EXPECT_NEAR(touches.back().normalForce, kG, 0.01 * kG);
}

}  // namespace
