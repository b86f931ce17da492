// Collision geometries in a universe: their models in the space, the collision, static and
// disabled settings, the pairs of one part, changing the shape, the transforms on a part, mass
// properties, filter boxes, callbacks, and what a geometry without model does.
#include <Zy/ZyBox>
#include <Zy/ZyBridge>
#include <Zy/ZyBoxHole>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyConvexMesh>
#include <Zy/ZyMassProperties>
#include <Zy/ZyPart>
#include <Zy/ZySmartPtr>
#include <Zy/ZySphere>
#include <Zy/ZyUniverse>
#include <Zy/ZyUniverseObserver>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QelcModel.h"
#include "QelcSpace.h"
#include "QeldBody.h"
#include "QelcPathIntersect.h"
#include "support/CollisionGeometryWorld.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"
#include "support/QelcSpaceTestSupport.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyPart;
using Zy::ZySmartPtr;
using Zy::ZyUniverse;
using Zy::ZyTransform;
using ZyTest::LogCapture;
using ZyTest::quarterTurnAboutZ;
using ZyTest::translation;
using Vector3 = ZyCollisionGeometry::Vector3;

class ZyCollisionGeometryTest : public ZyTest::CollisionGeometryWorld {
 protected:
  static bool frozen(const ZyCollisionGeometry* g) { return QelcSpaceModelIsFrozen(g->getQelcModel()); }
  static bool paired(const ZyCollisionGeometry* a, const ZyCollisionGeometry* b) {
    return QelcSpacePairIsEnabled(a->getQelcModel(), b->getQelcModel()) == 1;
  }
  static bool nearby(const ZyCollisionGeometry* a, const ZyCollisionGeometry* b) {
    return QelcSpacePairIsNearby(a->getQelcModel(), b->getQelcModel()) == 1;
  }
};

// A shape without geometry record that counts its deaths.
struct CountingMesh : Zy::ZyConvexMesh {
  static inline int dead = 0;
  ~CountingMesh() override { ++dead; }
};

void expectNear(const ZyTransform& a, const ZyTransform& b, double tolerance) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

TEST_F(ZyCollisionGeometryTest, ABoxOnADynamicPartEntersTheSpaceWithItsDefaults) {
  ZyPart* part = addPart();
  ZyCollisionGeometry* g = addToPart(part, new Zy::ZyBox(1, 2, 3));
  QelcModel* model = g->getQelcModel();
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(inSpace(g));
  EXPECT_EQ(QelcModelGetCollisionGeometry(model), g);
  EXPECT_EQ(g->getAssignedResponseIDCount(), 1u);
  EXPECT_EQ(g->getAssignedResponseID(0), ZyUniverse::kResponseRigidBody);
  ASSERT_EQ(QelcModelGetResponseIDCount(model), 1);
  EXPECT_EQ(QelcModelGetResponseID(model, 0), 0);
  EXPECT_EQ(g->getRequestID(), 0);
  EXPECT_TRUE(g->isCollisionEnabled());
  EXPECT_TRUE(g->isMassEnabled());
  EXPECT_FALSE(g->isFluidInteractionEnabled());
  EXPECT_FALSE(g->isStatic());
  EXPECT_EQ(g->isFastMovingEnabled(), ZyCollisionGeometry::isAutoFastMovingEnabled());
  EXPECT_EQ(g->getUniverse(), universe.get());
  EXPECT_EQ(g->getPart(), part);
  EXPECT_EQ(QelcModelGetBodyData(model), part->getQeldBody());
  // With an identity relative transform the model reads the body's own matrix.
  EXPECT_EQ(g->getTransformAbsolute().data(), QeldBodyGetTransformPtr(part->getQeldBody()));
  EXPECT_EQ(QelcModelGetUpdateCallback(model), nullptr);
  EXPECT_EQ(universe->getCollisionGeometries(), std::vector<ZyCollisionGeometry*>{g});
  LogCapture log;
  g->invariant();
  EXPECT_EQ(log.size(), 0u);
}

TEST_F(ZyCollisionGeometryTest, EnablingCollisionMovesTheModelAndWakesThePart) {
  ZyPart* part = addPart();
  ZyCollisionGeometry* g = addToPart(part, new Zy::ZyBox(1, 1, 1));
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    part->wakeDynamics(false);
    ASSERT_FALSE(part->isDynamicsAwake());
    g->enableCollision(on);
    EXPECT_EQ(inSpace(g), on);
    EXPECT_TRUE(part->isDynamicsAwake());
  }
}

TEST_F(ZyCollisionGeometryTest, StatusTwoParksTheModelAndZeroUnparksIt) {
  ZyCollisionGeometry* a = addToPart(addPart(), new Zy::ZyBox(1, 1, 1));
  ZyCollisionGeometry* b = addToPart(addPart(), new Zy::ZyBox(1, 1, 1));
  ASSERT_TRUE(nearby(a, b));
  a->setTemporaryDisabledStatus(ZyCollisionGeometry::kTemporaryDisabledParked);
  EXPECT_EQ(QelcModelGetTemporaryDisabledStatus(a->getQelcModel()), 2);
  EXPECT_TRUE(inSpace(a));
  EXPECT_FALSE(nearby(a, b));
  a->setTemporaryDisabledStatus(ZyCollisionGeometry::kTemporaryDisabledNone);
  EXPECT_EQ(QelcModelGetTemporaryDisabledStatus(a->getQelcModel()), 0);
  EXPECT_TRUE(nearby(a, b));
}

// Inside a batch of changes (the space between steps) and outside one (while the bridge reads
// it), the static flag freezes and unfreezes the model.
TEST_F(ZyCollisionGeometryTest, StaticFreezesTheModelInsideAndOutsideABatch) {
  ZyCollisionGeometry* g = addToPart(addPart(), new Zy::ZyBox(1, 1, 1));
  QelcSpace* space = universe->getQelcSpace();
  for (bool inBatch : {true, false}) {
    SCOPED_TRACE(inBatch);
    if (!inBatch) QelcSpaceEndChanges(space);
    ASSERT_EQ(QelcSpaceIsChanging(space) == 1, inBatch);
    g->setStatic(true);
    EXPECT_TRUE(frozen(g));
    g->setStatic(false);
    EXPECT_FALSE(frozen(g));
    if (!inBatch) QelcSpaceBeginChanges(space);
  }
}

// A sleeping dynamic part hands its sleep to a new geometry; a static part freezes it.
TEST_F(ZyCollisionGeometryTest, ANewGeometryTakesItsStaticFlagFromThePart) {
  ZyPart* sleeping = addPart();
  sleeping->wakeDynamics(false);
  EXPECT_TRUE(addToPart(sleeping, new Zy::ZyBox(1, 1, 1))->isStatic());
  ZyPart* fixed = addPart();
  fixed->setControl(ZyPart::kControlStatic);
  ZyCollisionGeometry* g = addToPart(fixed, new Zy::ZyBox(1, 1, 1));
  EXPECT_TRUE(g->isStatic());
  EXPECT_TRUE(frozen(g));
  fixed->setControl(ZyPart::kControlDynamic);
  EXPECT_FALSE(g->isStatic());
  EXPECT_FALSE(frozen(g));
}

// Overlapping geometries of one part are near each other but never a pair, also after one left
// the space and came back; moved to another part, the two pair.
TEST_F(ZyCollisionGeometryTest, TwoGeometriesOfOnePartNeverPair) {
  ZyPart* part = addPart();
  ZyCollisionGeometry* a = addToPart(part, new Zy::ZyBox(1, 1, 1));
  ZyCollisionGeometry* b = addToPart(part, new Zy::ZyBox(1, 1, 1));
  ASSERT_TRUE(nearby(a, b));
  EXPECT_FALSE(paired(a, b));
  b->enableCollision(false);
  b->enableCollision(true);
  EXPECT_FALSE(paired(a, b));
  // The part leaving and joining the universe again brings its geometries back unpaired.
  ASSERT_EQ(universe->removePart(part), part);
  ASSERT_TRUE(universe->addPart(part));
  ASSERT_TRUE(nearby(a, b));
  EXPECT_FALSE(paired(a, b));
  const QelcTest::Fetched before = QelcTest::closeFetchOpen(universe->getQelcSpace());
  EXPECT_TRUE(before.hello.empty());
  ZyPart* other = addPart();
  ASSERT_TRUE(other->addCollisionGeometry(b));
  EXPECT_EQ(part->getCollisionGeometries(), std::vector<ZyCollisionGeometry*>{a});
  EXPECT_EQ(b->getPart(), other);
  EXPECT_TRUE(paired(a, b));
  const QelcTest::Fetched after = QelcTest::closeFetchOpen(universe->getQelcSpace());
  EXPECT_EQ(after.hello, (std::vector<QelcTest::ModelPair>{
                             QelcTest::unordered(a->getQelcModel(), b->getQelcModel())}));
}

// A geometry joining a part while the batch is closed (the bridge reading the space) pairs with
// the part's others neither then nor after the batch opens again, whether it enters the space
// on the part or was in it already; its pairs with another part's geometry arrive as usual.
TEST_F(ZyCollisionGeometryTest, GeometriesJoiningAPartInAClosedBatchNeverPairWithIt) {
  QelcSpace* space = universe->getQelcSpace();
  ZyPart* part = addPart();
  ZyCollisionGeometry* a = addToPart(part, new Zy::ZyBox(1, 1, 1));
  ZyCollisionGeometry* other = addToPart(addPart(), new Zy::ZyBox(1, 1, 1));
  QelcTest::closeFetchOpen(space);
  ASSERT_EQ(QelcSpaceEndChanges(space), 1);
  ZyCollisionGeometry* b = addToPart(part, new Zy::ZyBox(1, 1, 1));
  auto* c = new ZyCollisionGeometry(new Zy::ZyBox(1, 1, 1));
  ASSERT_TRUE(universe->addCollisionGeometry(c));
  ASSERT_TRUE(part->addCollisionGeometry(c));
  for (bool open : {false, true}) {
    SCOPED_TRACE(open);
    if (open) QelcSpaceBeginChanges(space);
    EXPECT_FALSE(paired(a, b));
    EXPECT_FALSE(paired(a, c));
    EXPECT_FALSE(paired(b, c));
    EXPECT_TRUE(paired(other, b));
  }
  const QelcTest::Fetched next = QelcTest::closeFetchOpen(space);
  std::vector<QelcTest::ModelPair> hello = next.hello;
  std::vector<QelcTest::ModelPair> expected = {QelcTest::unordered(other->getQelcModel(), b->getQelcModel()),
                                               QelcTest::unordered(other->getQelcModel(), c->getQelcModel())};
  std::sort(hello.begin(), hello.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(hello, expected);
  EXPECT_EQ(next.staying, (std::vector<QelcTest::ModelPair>{
                              QelcTest::unordered(a->getQelcModel(), other->getQelcModel())}));
}

// The new model stands on the new shape, in the space, with the settings the application gave
// the old one.
TEST_F(ZyCollisionGeometryTest, SetGeometryMakesANewModelKeepingToleranceAndFilter) {
  ZyCollisionGeometry* g = addToPart(addPart(), new Zy::ZyBox(1, 1, 1));
  auto* filter = reinterpret_cast<Zy::ZyIntersectFilter*>(0x40);
  g->setContactTolerance(0.01);
  g->setIntersectFilter(filter);
  auto* sphere = new Zy::ZySphere(1);
  g->setGeometry(sphere);
  EXPECT_EQ(g->getGeometry(), sphere);
  ASSERT_NE(g->getQelcModel(), nullptr);
  EXPECT_EQ(QelcModelGetGeometry(g->getQelcModel()), sphere->getQelcGeometry());
  EXPECT_TRUE(inSpace(g));
  EXPECT_DOUBLE_EQ(g->getContactTolerance(), 0.01);
  EXPECT_EQ(g->getIntersectFilter(), filter);
  EXPECT_EQ(QelcModelGetResponseIDCount(g->getQelcModel()), 1);
  EXPECT_EQ(g->getRequestID(), 0);
}

// The current shape, null (asserted) and a shape without record leave shape and model alone.
TEST_F(ZyCollisionGeometryTest, SetGeometryWithoutAUsableNewShapeChangesNothing) {
  ZyCollisionGeometry* g = addToPart(addPart(), new Zy::ZyBox(1, 1, 1));
  g->setContactTolerance(0.02);
  const ZySmartPtr<Zy::ZyGeometry> hullless(new Zy::ZyConvexMesh());
  struct Case {
    const char* name;
    Zy::ZyGeometry* shape;
    bool logs;
  };
  const Case cases[] = {{"current", g->getGeometry(), false}, {"null", nullptr, true}, {"hull-less", hullless, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zy::ZyGeometry* shape = g->getGeometry();
    QelcModel* model = g->getQelcModel();
    LogCapture log;
    g->setGeometry(c.shape);
    EXPECT_EQ(log.size() > 0, c.logs);
    EXPECT_EQ(g->getGeometry(), shape);
    EXPECT_EQ(g->getQelcModel(), model);
    EXPECT_EQ(QelcModelGetGeometry(model), shape->getQelcGeometry());
    EXPECT_TRUE(inSpace(g));
    EXPECT_DOUBLE_EQ(g->getContactTolerance(), 0.02);
  }
  LogCapture log;
  g->setGeometry(hullless);
  EXPECT_TRUE(log.contains("ZyCollisionGeometry::setGeometry: the shape ZyConvexMesh has no geometry.\n", Zy::kLogDebug));
  EXPECT_EQ(hullless->getModelUserCount(), 0);
}

// A refused shape that nobody else holds is released, at construction as on a geometry in use.
TEST_F(ZyCollisionGeometryTest, ARefusedShapeHeldByNobodyIsReleased) {
  CountingMesh::dead = 0;
  {
    LogCapture log;
    delete new ZyCollisionGeometry(new CountingMesh());
  }
  EXPECT_EQ(CountingMesh::dead, 1);
  ZyCollisionGeometry* g = addToPart(addPart(), new Zy::ZyBox(1, 1, 1));
  Zy::ZyGeometry* box = g->getGeometry();
  LogCapture log;
  g->setGeometry(new CountingMesh());
  EXPECT_EQ(CountingMesh::dead, 2);
  EXPECT_EQ(g->getGeometry(), box);
  EXPECT_TRUE(inSpace(g));
}

// The new model is made before the old one goes: without memory for it, the old model and shape
// stay, in the space, with their settings, and the new shape is not taken.
TEST_F(ZyCollisionGeometryTest, SetGeometryWithoutMemoryForTheModelKeepsTheOldOne) {
  ZyCollisionGeometry* g = addToPart(addPart(), new Zy::ZyBox(1, 1, 1));
  g->setContactTolerance(0.03);
  Zy::ZyGeometry* box = g->getGeometry();
  QelcModel* model = g->getQelcModel();
  const ZySmartPtr<Zy::ZySphere> sphere(new Zy::ZySphere(1));
  std::vector<QelcModel*> drained;
  {
    ZyTest::CountingMemoryAPI memory;
    ZyTest::CountingMemoryAPI::failAfter = 0;
    LogCapture log;
    // The model pool's free slots first, so that the next model needs a block of its own.
    while (QelcModel* taken = QelcModelCreate(sphere->getQelcGeometry())) drained.push_back(taken);
    log.clear();
    g->setGeometry(sphere.get());
    EXPECT_TRUE(log.contains("ZyCollisionGeometry::setGeometry: cannot create the collision model of ZySphere.\n",
                             Zy::kLogError));
  }
  for (QelcModel* taken : drained) QelcModelDestroy(taken);
  EXPECT_EQ(g->getGeometry(), box);
  EXPECT_EQ(g->getQelcModel(), model);
  EXPECT_EQ(QelcModelGetCollisionGeometry(model), g);
  EXPECT_TRUE(inSpace(g));
  EXPECT_DOUBLE_EQ(g->getContactTolerance(), 0.03);
  EXPECT_EQ(sphere->getModelUserCount(), 0);
  g->setGeometry(sphere.get());
  EXPECT_EQ(g->getGeometry(), sphere.get());
}

// The space starts at 2000 models and grows as more enter.
TEST_F(ZyCollisionGeometryTest, TheSpaceGrowsPastItsFirstSizeAsGeometriesEnter) {
  ZyUniverse big(3000, 100, nullptr);
  const ZySmartPtr<Zy::ZyBox> box(new Zy::ZyBox(1, 1, 1));
  LogCapture log;
  ZyCollisionGeometry* last = nullptr;
  for (int i = 0; i < 2001; ++i) {
    last = new ZyCollisionGeometry(box, nullptr, translation(2.0 * i, 0, 0));
    ASSERT_TRUE(big.addCollisionGeometry(last));
  }
  EXPECT_TRUE(log.contains("Resizing geometry table size to 4000 geometries\n", Zy::kLogInfo));
  EXPECT_EQ(QelcModelGetSpace(last->getQelcModel()), big.getQelcSpace());
  EXPECT_EQ(big.getCollisionGeometryMaxCount(), 3000);
}

// r · P = t for a part at P, and the model is then at t.
TEST_F(ZyCollisionGeometryTest, SetTransformAbsoluteOnAPartGivesTheRelativeTransform) {
  ZyPart* part = addPart();
  const ZyTransform P = quarterTurnAboutZ(1, 2, 3);
  part->setTransform(P);
  ZyCollisionGeometry* g = addToPart(part, new Zy::ZyBox(1, 1, 1));
  ZyTransform t;
  t.setRotation({0.0, 0.0, 1.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
  t.setTranslation(-4, 5, 0.5);
  g->setTransformAbsolute(t);
  ZyTransform rp;
  rp.compound(g->getTransformRelative(), P);
  expectNear(rp, t, 1e-12);
  expectNear(g->getTransformAbsolute(), t, 1e-12);
  // The model now compounds into its own storage and follows the part.
  EXPECT_NE(g->getTransformAbsolute().data(), QeldBodyGetTransformPtr(part->getQeldBody()));
  part->setTransform(ZyTransform::kIdentity);
  expectNear(g->getTransformAbsolute(), g->getTransformRelative(), 1e-12);
}

// A free geometry's relative transform is its absolute one.
TEST_F(ZyCollisionGeometryTest, AFreeGeometryIsWhereItsRelativeTransformSays) {
  auto* g = new ZyCollisionGeometry(new Zy::ZyBox(1, 1, 1));
  ASSERT_TRUE(universe->addCollisionGeometry(g));
  EXPECT_TRUE(inSpace(g));
  const ZyTransform t = quarterTurnAboutZ(7, 8, 9);
  g->setTransformAbsolute(t);
  EXPECT_EQ(g->getTransformRelative(), t);
  EXPECT_EQ(g->getTransformAbsolute().data(), g->getTransformRelative().data());
  const ZyMath::BoundingBoxT<double> box = g->getBoundingBox();
  EXPECT_NEAR(box.min[0], 6.5, 1e-12);
  EXPECT_NEAR(box.max[2], 9.5, 1e-12);
}

// A box of 1 × 2 × 3 and mass 2 turned a quarter about z and moved by (1, 0, 0): its own
// inertia diag(2·13/12, 2·10/12, 2·5/12) with x and y swapped by the turn.
TEST_F(ZyCollisionGeometryTest, MassOfATurnedOffsetBox) {
  ZyPart* part = addPart(2.0);
  auto* g = new ZyCollisionGeometry(new Zy::ZyBox(1, 2, 3), nullptr, quarterTurnAboutZ(1, 0, 0));
  ASSERT_TRUE(part->addCollisionGeometry(g));
  double com[3], I[3][3], volume = 0.0;
  ASSERT_TRUE(g->computeMassPropertiesFromMass(2.0, com, I, &volume));
  EXPECT_NEAR(volume, 6.0, 1e-12);
  EXPECT_NEAR(com[0], 1.0, 1e-12);
  EXPECT_NEAR(com[1], 0.0, 1e-12);
  EXPECT_NEAR(com[2], 0.0, 1e-12);
  const double expected[3] = {5.0 / 3.0, 13.0 / 6.0, 5.0 / 6.0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(I[i][j], i == j ? expected[i] : 0.0, 1e-12) << i << j;
  // The part takes the same from its one geometry: inertia, and its centre of mass at (1, 0, 0).
  double partI[3][3];
  part->getMassProperties()->getInertiaTensorLocal(partI);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(partI[i][i], expected[i], 1e-12);
  EXPECT_NEAR(part->getMassProperties()->getCOMPositionLocal()[0], 1.0, 1e-12);
  // The model records the centre; seen from the world it is the part's centre of mass.
  part->setTransform(translation(0, 0, 5));
  double world[3] = {};
  g->getCOM(world);
  EXPECT_NEAR(world[0], 1.0, 1e-12);
  EXPECT_NEAR(world[1], 0.0, 1e-12);
  EXPECT_NEAR(world[2], 5.0, 1e-12);
  // Without mass the geometry weighs nothing and the part keeps what it had.
  g->enableMass(false);
  part->getMassProperties()->getInertiaTensorLocal(partI);
  EXPECT_NEAR(partI[0][0], expected[0], 1e-12);
}

// The absolute boxes follow the geometry; with boxes the model gets an update function even at
// an identity relative transform, and loses it with the last box.
TEST_F(ZyCollisionGeometryTest, FilterBoxesFollowTheGeometry) {
  ZyPart* part = addPart();
  part->setTransform(translation(0, 0, 10));
  ZyCollisionGeometry* g = addToPart(part, new Zy::ZyBox(1, 1, 1));
  const Zy::ZyOBB box(0.5, 0.5, 0.5, translation(1, 0, 0));
  g->addFilterBox(box);
  EXPECT_NE(QelcModelGetUpdateCallback(g->getQelcModel()), nullptr);
  ASSERT_EQ(g->getFilterBoxesAbsolute().size(), 1u);
  EXPECT_EQ(g->getFilterBoxesAbsolute()[0].transform.getTranslation(), Vector3(1, 0, 10));
  part->setTransform(translation(0, 3, 0));
  g->updateAbsoluteTransform();
  EXPECT_EQ(g->getFilterBoxesAbsolute()[0].transform.getTranslation(), Vector3(1, 3, 0));
  g->removeFilterBox(Zy::ZyOBB(0.5, 0.5, 0.5, translation(2, 0, 0)));  // not one of them
  EXPECT_EQ(g->getFilterBoxes().size(), 1u);
  g->removeFilterBox(box);
  EXPECT_TRUE(g->getFilterBoxes().empty());
  EXPECT_TRUE(g->getFilterBoxesAbsolute().empty());
  EXPECT_EQ(QelcModelGetUpdateCallback(g->getQelcModel()), nullptr);
}

TEST_F(ZyCollisionGeometryTest, OnlyTheCallbacksStillRegisteredRunAtDestruction) {
  auto* g = new ZyCollisionGeometry(new Zy::ZyBox(1, 1, 1));
  std::vector<int> ran;
  const int first = g->registerDestructionCallback([&] { ran.push_back(1); });
  const int second = g->registerDestructionCallback([&] { ran.push_back(2); });
  EXPECT_GT(second, first);
  g->unregisterDestructionCallback(first);
  delete g;
  EXPECT_EQ(ran, std::vector<int>{2});
}

// Geometries registering on two threads at once (two universes stepped apart) never get one id
// twice.
TEST_F(ZyCollisionGeometryTest, CallbackIdsStayUniqueAcrossThreads) {
  constexpr int kPerThread = 20000;
  ZyCollisionGeometry first, second;
  std::vector<int> ids[2];
  auto work = [](ZyCollisionGeometry* g, std::vector<int>* out) {
    for (int i = 0; i < kPerThread; ++i) out->push_back(g->registerDestructionCallback([] {}));
  };
  std::thread one(work, &first, &ids[0]);
  std::thread two(work, &second, &ids[1]);
  one.join();
  two.join();
  std::set<int> all(ids[0].begin(), ids[0].end());
  all.insert(ids[1].begin(), ids[1].end());
  EXPECT_EQ(all.size(), 2u * kPerThread);
  EXPECT_TRUE(std::is_sorted(ids[0].begin(), ids[0].end()));
}

// The vtable byte offset a pointer to a virtual member holds, -1 for a member that is not
// virtual (the Itanium ABI of x86: the pointer field is 1 + the offset).
template <class Member>
std::ptrdiff_t slotOf(Member member) {
  struct {
    std::uintptr_t ptr;
    std::ptrdiff_t adjustment;
  } raw;
  static_assert(sizeof(raw) == sizeof(member));
  std::memcpy(&raw, &member, sizeof(raw));
  return (raw.ptr & 1) ? static_cast<std::ptrdiff_t>(raw.ptr - 1) : -1;
}

// Derived geometries (the composite's class among them) override by slot: the virtuals follow
// setName one after the other in the documented order.
TEST_F(ZyCollisionGeometryTest, VirtualsFollowTheDocumentedSlotOrder) {
#if !(defined(__x86_64__) || defined(__i386__))
  GTEST_SKIP() << "reads pointers to members as the x86 Itanium ABI lays them out";
#else
  struct Exposed : ZyCollisionGeometry {
    static std::ptrdiff_t createStateSlot() { return slotOf(&Exposed::createStateImpl); }
    static std::ptrdiff_t restoreStateSlot() { return slotOf(&Exposed::restoreStateImpl); }
  };
  using G = ZyCollisionGeometry;
  using FluidArrays = void (G::*)(const double[3], const double[3], double, double);
  using FluidRecord = void (G::*)(const G::FluidInteractionData&);
  const std::ptrdiff_t slots[] = {
      slotOf(&G::setName),
      slotOf(&G::clone),
      slotOf(&G::setMaterial),
      slotOf(static_cast<Zy::ZyMaterial* (G::*)() const>(&G::getMaterial)),
      slotOf(static_cast<Zy::ZyMaterial* (G::*)(int) const>(&G::getMaterial)),
      slotOf(&G::computeMassPropertiesFromMass),
      slotOf(&G::getCOM),
      slotOf(&G::getExtremePoint),
      slotOf(&G::updateAbsoluteTransform),
      slotOf(&G::setDefaultFluidInteractionForceFn),
      slotOf(static_cast<FluidArrays>(&G::setFluidInteractionData)),
      slotOf(static_cast<FluidRecord>(&G::setFluidInteractionData)),
      slotOf(&G::getGeometry),
      slotOf(&G::setGeometry),
      slotOf(&G::isStatic),
      slotOf(&G::setStatic),
      slotOf(&G::isFastMovingEnabled),
      slotOf(&G::enableFastMoving),
      Exposed::createStateSlot(),
      Exposed::restoreStateSlot(),
      slotOf(&G::updateReferenceFrame),
      slotOf(&G::_registerAllMaterials),
      slotOf(&G::_unregisterAllMaterials),
  };
  for (size_t i = 1; i < sizeof(slots) / sizeof(slots[0]); ++i)
    EXPECT_EQ(slots[i], slots[i - 1] + static_cast<std::ptrdiff_t>(sizeof(void*))) << "entry " << i;
#endif
}

// The cap is the collision layer's own: the class's static reads and writes it there, and the
// layer refuses a cap below 1.
TEST_F(ZyCollisionGeometryTest, TheFastMovingCapIsTheCollisionLayers) {
  EXPECT_EQ(static_cast<int64_t>(ZyCollisionGeometry::sFastMovingMaxIterations), 10000);
  ZyCollisionGeometry::sFastMovingMaxIterations = 50;
  EXPECT_EQ(QelcGetFastMovingMaxIterations(), 50);
  QelcSetFastMovingMaxIterations(70);
  EXPECT_EQ(static_cast<int64_t>(ZyCollisionGeometry::sFastMovingMaxIterations), 70);
  {
    LogCapture log;
    ZyCollisionGeometry::sFastMovingMaxIterations = 0;
    EXPECT_TRUE(log.contains("QelcSetFastMovingMaxIterations: The sub-step cap 0 is below 1.\n", Zy::kLogDebug));
  }
  EXPECT_EQ(static_cast<int64_t>(ZyCollisionGeometry::sFastMovingMaxIterations), 70);
  ZyCollisionGeometry::sFastMovingMaxIterations = 10000;
}

// A part leaving its universe takes its geometries out; deleting the part deletes them.
TEST_F(ZyCollisionGeometryTest, GeometriesFollowTheirPartOutOfTheUniverseAndDieWithIt) {
  struct Observer : Zy::ZyUniverseObserver {
    void onCollisionGeometryRemoved(ZyCollisionGeometry* g) override { removed.push_back(g); }
    std::vector<ZyCollisionGeometry*> removed;
  } observer;
  universe->registerObserver(&observer, false);
  ZyPart* part = addPart();
  ZyCollisionGeometry* g = addToPart(part, new Zy::ZyBox(1, 1, 1));
  ASSERT_EQ(universe->removePart(part), part);
  EXPECT_FALSE(inSpace(g));
  EXPECT_EQ(g->getUniverse(), nullptr);
  EXPECT_EQ(observer.removed, std::vector<ZyCollisionGeometry*>{g});
  ASSERT_TRUE(universe->addPart(part));
  EXPECT_TRUE(inSpace(g));
  bool died = false;
  g->registerDestructionCallback([&] { died = true; });
  delete part;
  EXPECT_TRUE(died);
  EXPECT_TRUE(universe->getCollisionGeometries().empty());
  universe->unregisterObserver(&observer, false);
}

// A geometry without model (no shape) keeps its flags, answers its start values and leaves
// every model operation alone.
TEST_F(ZyCollisionGeometryTest, AGeometryWithoutModelAnswersItsStartValues) {
  auto* g = new ZyCollisionGeometry();
  EXPECT_EQ(g->getQelcModel(), nullptr);
  EXPECT_EQ(g->getGeometry(), nullptr);
  ASSERT_TRUE(universe->addCollisionGeometry(g));
  g->setContactTolerance(0.5);
  g->setStatic(true);
  g->setTransformRelative(translation(1, 2, 3));
  g->enableCollision(false);
  g->enableCollision(true);
  EXPECT_EQ(g->getContactTolerance(), 0.0);
  EXPECT_TRUE(g->isStatic());
  EXPECT_EQ(g->getRequestID(), 0);
  EXPECT_EQ(g->getIntersectFilter(), nullptr);
  EXPECT_EQ(g->getTransformAbsolute(), translation(1, 2, 3));
  const ZyMath::BoundingBoxT<double> box = g->getBoundingBox();
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(box.min[k], DBL_MAX);
    EXPECT_EQ(box.max[k], -DBL_MAX);
  }
  EXPECT_EQ(g->getBoundingSphere().radius, -1.0);
  EXPECT_EQ(g->getExtremePoint(Vector3(1, 0, 0)), Vector3(0, 0, 0));
  double com[3] = {7, 7, 7}, I[3][3];
  EXPECT_FALSE(g->computeMassPropertiesFromMass(1.0, com, I, nullptr));
  g->getCOM(com);
  EXPECT_EQ(com[0], 7.0);
}

// Values without meaning are refused with the setter's message; the getter reads the old value.
TEST_F(ZyCollisionGeometryTest, SettersRefuseValuesWithoutMeaning) {
  ZyCollisionGeometry* g = addToPart(addPart(), new Zy::ZyBox(1, 1, 1));
  g->setContactTolerance(0.25);
  const ZyTransform start = translation(1, 0, 0);
  g->setTransformRelative(start);
  ZyTransform nan = start;
  nan[13] = NAN;
  ZyTransform inf = start;
  inf[0] = INFINITY;
  struct Case {
    const char* message;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"ZyCollisionGeometry::setContactTolerance: tolerance nan must be finite and not negative.\n",
       [&] { g->setContactTolerance(NAN); }},
      {"ZyCollisionGeometry::setContactTolerance: tolerance -1 must be finite and not negative.\n",
       [&] { g->setContactTolerance(-1.0); }},
      {"ZyCollisionGeometry::setContactTolerance: tolerance inf must be finite and not negative.\n",
       [&] { g->setContactTolerance(INFINITY); }},
      {"ZyCollisionGeometry::setTransformRelative: the transform must be finite.\n",
       [&] { g->setTransformRelative(nan); }},
      {"ZyCollisionGeometry::setTransformAbsolute: the transform must be finite.\n",
       [&] { g->setTransformAbsolute(inf); }},
      {"ZyCollisionGeometry::setRequestID: request ID -1 is negative.\n", [&] { g->setRequestID(-1, true); }},
      {"ZyCollisionGeometry::setRequestID: request ID 1000 is not below the request count 6.\n",
       [&] { EXPECT_FALSE(g->setRequestID(1000, true)); }},
      {"ZyCollisionGeometry::setRequestID: request ID 6 is not below the request count 6.\n",
       [&] { EXPECT_FALSE(g->setRequestID(6, false)); }},
      {"ZyCollisionGeometry::addFilterBox: the box dimensions must not be negative.\n",
       [&] { g->addFilterBox(Zy::ZyOBB(-1, 1, 1, start)); }},
      {"ZyCollisionGeometry::addFilterBox: the box must be finite.\n",
       [&] { g->addFilterBox(Zy::ZyOBB(1, NAN, 1, start)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    LogCapture log;
    c.set();
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(g->getContactTolerance(), 0.25);
    EXPECT_EQ(g->getTransformRelative(), start);
    EXPECT_EQ(g->getRequestID(), 0);
    EXPECT_TRUE(g->getFilterBoxes().empty());
  }
}

// The rows of the universe's request table bound the IDs a geometry in it takes; the table grows
// on request, and outside a universe no table bounds them.
TEST_F(ZyCollisionGeometryTest, RequestIDsFollowTheUniversesRequestTable) {
  ZyCollisionGeometry* g = addToPart(addPart(), new Zy::ZyBox(1, 1, 1));
  EXPECT_TRUE(g->setRequestID(5, true));
  EXPECT_EQ(g->getRequestID(), 5);
  ASSERT_TRUE(universe->getBridge()->setCollisionPairRequestCount(11));
  EXPECT_TRUE(g->setRequestID(10, true));
  EXPECT_EQ(g->getRequestID(), 10);
  auto* loose = new ZyCollisionGeometry(new Zy::ZyBox(1, 1, 1));
  EXPECT_TRUE(loose->setRequestID(4000, false));
  EXPECT_EQ(loose->getRequestID(), 4000);
  delete loose;
}

// Holes go to composites only; a part's bounds are those of its geometries that are not
// disabled.
TEST_F(ZyCollisionGeometryTest, APartTakesNoHolesAndBoundsItsEnabledGeometries) {
  ZyPart* part = addPart();
  auto* hole = new ZyCollisionGeometry(new Zy::ZyBoxHole(1, 1, 1));
  LogCapture log;
  EXPECT_FALSE(part->addCollisionGeometry(hole));
  EXPECT_TRUE(log.contains("ZyPart::addCollisionGeometry: hole collision geometries can only be added to a "
                           "ZyCompositeCollisionGeometry.\n",
                           Zy::kLogDebug));
  delete hole;
  EXPECT_TRUE(part->getBoundingBox().isEmpty());
  EXPECT_EQ(part->getBoundingSphere().radius, -1.0);
  auto* near = new ZyCollisionGeometry(new Zy::ZyBox(1, 1, 1), nullptr, translation(-1, 0, 0));
  auto* far = new ZyCollisionGeometry(new Zy::ZyBox(1, 1, 1), nullptr, translation(5, 0, 0));
  ASSERT_TRUE(part->addCollisionGeometry(near));
  ASSERT_TRUE(part->addCollisionGeometry(far));
  EXPECT_FALSE(part->addCollisionGeometry(far));
  EXPECT_NEAR(part->getBoundingBox().min[0], -1.5, 1e-12);
  EXPECT_NEAR(part->getBoundingBox().max[0], 5.5, 1e-12);
  far->setTemporaryDisabledStatus(ZyCollisionGeometry::kTemporaryDisabledNoContacts);
  EXPECT_NEAR(part->getBoundingBox().max[0], -0.5, 1e-12);
  EXPECT_EQ(part->removeCollisionGeometry(far), far);
  EXPECT_EQ(far->getPart(), nullptr);
  EXPECT_FALSE(inSpace(far));
  EXPECT_EQ(part->removeCollisionGeometry(far), nullptr);
  EXPECT_FALSE(part->destroyCollisionGeometry(far));
  delete far;
  EXPECT_TRUE(part->destroyCollisionGeometry(near));
  EXPECT_TRUE(part->getCollisionGeometries().empty());
}

// Destroying the universe deletes the free geometries it still holds.
TEST_F(ZyCollisionGeometryTest, TheUniverseDeletesTheGeometriesItHolds) {
  auto* g = new ZyCollisionGeometry(new Zy::ZyBox(1, 1, 1));
  ASSERT_TRUE(universe->addCollisionGeometry(g));
  EXPECT_FALSE(universe->addCollisionGeometry(g));
  bool died = false;
  g->registerDestructionCallback([&] { died = true; });
  universe.reset();
  EXPECT_TRUE(died);
}

}  // namespace
