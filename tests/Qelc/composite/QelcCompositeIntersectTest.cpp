// Pairs with a composite through the real dispatch: two spheres resting on a plane (the real
// sphere-plane pair and a test pair registered plane first), the request's zero max count, a
// disabled or filtered second model, the hole cut and the hole surfaces through scripted pair
// functions, reduction of a large composite through a small contact block, the particle copy,
// the approximate distance and the segment cast, and the contact copy.
#include "QelcComposite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "QelPool.h"
#include "QelcContact.h"
#include "QelcContactSimplify.h"
#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcPairQueries.h"
#include "QelcPrimitiveDistance.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "QelcRegisterInteractions.h"
#include "QelcRequest.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"

using ZyTest::LogCapture;

// The high layer's answers: a collision geometry is a switch, a filter refuses one first geometry
// and records what it was asked, a segment subscriber answers per geometry.
namespace {
struct FakeGeometry {
  bool collision = true;
  int segmentAnswer = 0;
};
struct FakeFilter {
  Zy::ZyCollisionGeometry* refused = nullptr;
  std::vector<std::pair<Zy::ZyCollisionGeometry*, Zy::ZyCollisionGeometry*>> asked;
};
Zy::ZyCollisionGeometry* asGeometry(FakeGeometry* g) { return reinterpret_cast<Zy::ZyCollisionGeometry*>(g); }
}  // namespace

bool QelcCollisionGeometryIsCollisionEnabled(const Zy::ZyCollisionGeometry* g) {
  return reinterpret_cast<const FakeGeometry*>(g)->collision;
}
bool QelcIntersectFilterAccepts(Zy::ZyIntersectFilter* filter, Zy::ZyCollisionGeometry* first,
                                Zy::ZyCollisionGeometry* second) {
  auto* f = reinterpret_cast<FakeFilter*>(filter);
  f->asked.push_back({first, second});
  return first != f->refused;
}
int QelcLineSegIntersectSubTest(Zy::ZyLineSegIntersectSub*, Zy::ZyCollisionGeometry* g) {
  return g ? reinterpret_cast<FakeGeometry*>(g)->segmentAnswer : 0;
}
namespace {
QelcRequest gBridgeRequest;
QelcRequest* gBridgeSlot = &gBridgeRequest;
unsigned int gBridgeAsked[2] = {0, 0};
}  // namespace
QelcRequest** QelcBridgeGetCollisionPairRequest(Zy::ZyBridge*, unsigned int first, unsigned int second) {
  gBridgeAsked[0] = first, gBridgeAsked[1] = second;
  return &gBridgeSlot;
}

namespace {

double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A model of its own geometry with its world transform (written by a composite for its
// children) and its relative placement (a translation).
struct Shape {
  double world[16];
  double relative[16];
  QelcGeometry* geometry;
  QelcModel* model;
  FakeGeometry owner;

  Shape(QelcGeometry* g, double x, double y, double z) : geometry(g), model(QelcModelCreate(g)) {
    std::copy(identity, identity + 16, world);
    std::copy(identity, identity + 16, relative);
    relative[12] = world[12] = x, relative[13] = world[13] = y, relative[14] = world[14] = z;
    QelcModelSetTransformPtr(model, world);
    model->collisionGeometry = asGeometry(&owner);
  }
  ~Shape() {
    QelcModelDestroy(model);
    QelcGeometryDestroy(geometry);
  }
  Shape(const Shape&) = delete;
  Shape& operator=(const Shape&) = delete;
};

// A composite model at the identity over its own children.
struct CompositeModel {
  double world[16];
  QelcModel* model = QelcCompositeModelCreate();
  std::vector<std::unique_ptr<Shape>> children;

  CompositeModel() {
    std::copy(identity, identity + 16, world);
    QelcModelSetTransformPtr(model, world);
  }
  ~CompositeModel() { QelcModelDestroy(model); }
  Shape& add(QelcGeometry* g, double x, double y, double z, bool hole = false) {
    children.push_back(std::make_unique<Shape>(g, x, y, z));
    Shape& s = *children.back();
    if (hole)
      QelcCompositeModelAddElementHole(model, s.model, s.relative);
    else
      QelcCompositeModelAddElement(model, s.model, s.relative);
    return s;
  }
};

// The broad phase's refit: a composite's children placed, every cached box written.
void refit(QelcModel* model) {
  double min[3], max[3];
  QelcModelGetAABB(model, min, max);
}

// A result with its own buffer and a pool of contact blocks.
struct Result {
  QelPool pool;
  std::vector<QelcContact> buffer;
  QelcIntersectResult r;
  explicit Result(int blockContacts = 64, int capacity = 16) : buffer(size_t(capacity) + 1) {
    QelPoolInit(&pool, 2, blockContacts * int(sizeof(QelcContact)), 0);
    for (QelcContact& c : buffer) QelcContactInit(&c);
    buffer.back().separation = 12345.0;  // guard past the capacity
    r.contacts = buffer.data();
    r.capacity = capacity;
    r.contactPool = &pool;
  }
  ~Result() { QelPoolTerm(&pool); }
  bool guardIntact() const { return buffer.back().separation == 12345.0; }
};

// Two models refit and greeted as the narrow phase meets them, with a result of their own.
struct Meeting {
  QelcModelPair pair;
  Result out;
  Meeting(QelcModel* a, QelcModel* b, int blockContacts = 64, int capacity = 16) : out(blockContacts, capacity) {
    refit(a);
    refit(b);
    QelcModelPairReset(&pair, a, b);
    QelcHello(&pair);
  }
  ~Meeting() { QelcGoodbye(&pair); }
  int intersect() { return QelcIntersect(&pair, &out.r); }
};

// ---- Scripted pair functions ----

// What the scripted function of a type writes for model A of that type, in world coordinates.
std::vector<QelcContact> gScript[kQelcGeometryCylinderHole + 1];
int gScriptedCalls = 0;
const QelcRequest* gScriptedRequest = nullptr;  // the last child pair's

QelcContact scripted(double x, double y, double z, double nz, double separation, int16_t surface = -1) {
  QelcContact c;
  QelcContactInit(&c);
  c.position = {x, y, z};
  c.normal = {0.0, 0.0, nz};
  c.separation = separation;
  c.surfaceIndex = surface;
  return c;
}

int scriptedIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  ++gScriptedCalls;
  gScriptedRequest = pair->request;
  const std::vector<QelcContact>& script = gScript[pair->modelA->geometry->typeId];
  result->contactCount = 0;
  result->groupCount = 0;
  for (const QelcContact& c : script)
    if (result->contactCount < result->capacity) result->contacts[result->contactCount++] = c;
  result->normal = script.empty() ? lsVec3{0, 0, 0} : script[0].normal;
  return script.empty() ? 0 : 1;
}

void registerScripted(int a, int b) {
  QelcInteractions f;
  QelcInteractionsInit(&f);
  f.intersect = scriptedIntersect;
  QelcInteractionTableSetElement(a, b, &f, nullptr);
}

// A plane-first sphere-plane pair: normal from the sphere towards the plane (-z), at the
// sphere's lowest point.
int planeSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  const double* c = pair->modelB->transform + 12;
  const double r = QelcSphereGetRadius(pair->modelB->geometry);
  result->contactCount = 0;
  result->groupCount = 0;
  if (c[2] - r > 0.0) return 0;
  QelcContact& k = result->contacts[0];
  QelcContactInit(&k);
  k.position = {c[0], c[1], c[2] - r};
  k.normal = {0, 0, -1};
  k.separation = c[2] - r;
  k.surfaceIndex = kQelcContactSurfaceB;
  result->contactCount = 1;
  result->normal = k.normal;
  return 1;
}

class QelcCompositeIntersectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
    QelcPrimitivesRegisterTypes();
    QelcCompositeRegisterType();
    QelcCompositeGenericRegisterInteractions();
    QelcCompositeGenericRegisterDistance();
    QelcSpherePlaneRegisterInteraction();
    for (auto& s : gScript) s.clear();
    gScriptedCalls = 0;
  }
  void TearDown() override { QelcTerm(); }
};

// Composite A of two unit spheres at (±2, 0, 0.9) and the plane z = 0 as B.
struct SpheresOnPlane {
  CompositeModel a;
  Shape plane{QelcPlaneCreate(), 0, 0, 0};
  Shape* left = &a.add(QelcSphereCreate(1), -2, 0, 0.9);
  Shape* right = &a.add(QelcSphereCreate(1), 2, 0, 0.9);
  Meeting m{a.model, plane.model};
};

}  // namespace

// ---- Spheres on a plane ----

// Whichever order the child pair is registered in, the contacts point from the plane to the
// composite: +z, separation 1 - 0.9 below, model A the sphere.
TEST_F(QelcCompositeIntersectTest, SpheresOnAPlanePointUpWhateverOrderTheChildPairHas) {
  struct Case {
    const char* name;
    bool planeFirst;
  } cases[] = {{"sphere-plane registered sphere first", false}, {"a test pair registered plane first", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.planeFirst) {
      QelcInteractions f;
      QelcInteractionsInit(&f);
      f.intersect = planeSphereIntersect;
      QelcInteractionTableSetElement(kQelcGeometryPlane, kQelcGeometrySphere, &f, nullptr);
    }
    SpheresOnPlane s;
    const QelcIntersectResult& out = s.m.out.r;
    ASSERT_EQ(s.m.intersect(), 1);
    EXPECT_EQ(out.intersectReturn, 1);
    ASSERT_EQ(out.contactCount, 2);
    for (int i = 0; i < 2; ++i) {
      const QelcContact& c = out.contacts[i];
      EXPECT_NEAR(c.separation, -0.1, 1e-9);
      EXPECT_NEAR(c.normal.x, 0.0, 1e-12);
      EXPECT_NEAR(c.normal.z, 1.0, 1e-12);
      EXPECT_TRUE(c.modelA == s.left->model || c.modelA == s.right->model);
      EXPECT_EQ(c.modelB, s.plane.model);
    }
    EXPECT_NE(out.contacts[0].modelA, out.contacts[1].modelA);
    EXPECT_NEAR(out.normal.z, 1.0, 1e-12);
    EXPECT_EQ(s.m.out.pool.overflow, 0);
  }
}

// A composite nested in the composite turns its contacts the same way.
TEST_F(QelcCompositeIntersectTest, NestedCompositeOnAPlanePointsUp) {
  CompositeModel outer;
  Shape plane(QelcPlaneCreate(), 0, 0, 0);
  QelcModel* inner = QelcCompositeModelCreate();
  double innerWorld[16], innerRelative[16];
  std::copy(identity, identity + 16, innerWorld);
  std::copy(identity, identity + 16, innerRelative);
  innerRelative[12] = 3.0;
  QelcModelSetTransformPtr(inner, innerWorld);
  Shape leaf(QelcSphereCreate(1), 0, 0, 0.9);
  QelcCompositeModelAddElement(inner, leaf.model, leaf.relative);
  QelcCompositeModelAddElement(outer.model, inner, innerRelative);
  {
    Meeting m(outer.model, plane.model);
    m.intersect();
    const QelcIntersectResult& out = m.out.r;
    ASSERT_EQ(out.contactCount, 1);
    EXPECT_NEAR(out.contacts[0].normal.z, 1.0, 1e-12);
    EXPECT_NEAR(out.contacts[0].position.x, 3.0, 1e-12);
    EXPECT_NEAR(out.contacts[0].separation, -0.1, 1e-9);
    EXPECT_EQ(out.contacts[0].modelA, leaf.model);
  }
  QelcCompositeModelRemoveElement(outer.model, 0);
  QelcModelDestroy(inner);
}

// Max count 0 asks only whether the pair touches: 1 and no contacts.
TEST_F(QelcCompositeIntersectTest, MaxCountZeroAnswersOneWithoutContacts) {
  SpheresOnPlane s;
  QelcRequest request;
  QelcRequestInit(&request);
  request.contactMaxCount = 0;
  QelcModelPairSetRequestPtr(&s.m.pair, &request);
  s.m.intersect();
  EXPECT_EQ(s.m.out.r.intersectReturn, 1);
  EXPECT_EQ(s.m.out.r.contactCount, 0);
}

// A second model disabled, or switched off by its collision geometry, meets no child: 0, no
// child pair tried.
TEST_F(QelcCompositeIntersectTest, DisabledSecondModelMeetsNoChild) {
  registerScripted(kQelcGeometryBox, kQelcGeometrySphere);
  for (const bool switchedOff : {false, true}) {
    SCOPED_TRACE(switchedOff);
    CompositeModel a;
    a.add(QelcBoxCreate(1, 1, 1), 0, 0, 0);
    gScript[kQelcGeometryBox] = {scripted(0, 0, 0.5, 1, -0.1)};
    Shape b(QelcSphereCreate(1), 0, 0, 1);
    b.model->temporaryDisabledStatus = switchedOff ? 0 : 1;
    b.owner.collision = !switchedOff;
    Meeting m(a.model, b.model);
    gScriptedCalls = 0;
    EXPECT_EQ(QelcCompositeGenericIntersect(&m.pair, &m.out.r), 0);
    EXPECT_EQ(m.out.r.contactCount, 0);
    EXPECT_EQ(gScriptedCalls, 0);
  }
}

// The child's filter refusing (child, B) skips that child; B's own filter is asked the same
// question when it is another one.
TEST_F(QelcCompositeIntersectTest, RefusingFilterSkipsItsChild) {
  SpheresOnPlane s;
  FakeFilter childFilter, planeFilter;
  childFilter.refused = s.left->model->collisionGeometry;
  s.left->model->intersectFilter = reinterpret_cast<Zy::ZyIntersectFilter*>(&childFilter);
  s.right->model->intersectFilter = reinterpret_cast<Zy::ZyIntersectFilter*>(&childFilter);
  s.plane.model->intersectFilter = reinterpret_cast<Zy::ZyIntersectFilter*>(&planeFilter);
  s.m.intersect();
  ASSERT_EQ(s.m.out.r.contactCount, 1);
  EXPECT_EQ(s.m.out.r.contacts[0].modelA, s.right->model);
  ASSERT_EQ(planeFilter.asked.size(), 1u);
  EXPECT_EQ(planeFilter.asked[0].first, s.right->model->collisionGeometry);
  EXPECT_EQ(planeFilter.asked[0].second, s.plane.model->collisionGeometry);
  EXPECT_EQ(childFilter.asked.size(), 2u);
}

// ---- Holes ----

// A box element with a sphere hole of radius 1 at its centre, a small ball B inside the hole.
// The box's contacts that lie in the hole (its skin of 1e-5 included, on either surface of a
// contact whose surface is set) go; the contacts against the hole's inner surface come.
TEST_F(QelcCompositeIntersectTest, HoleCutsElementContactsAndAddsItsSurface) {
  registerScripted(kQelcGeometryBox, kQelcGeometrySphere);
  registerScripted(kQelcGeometrySphereHole, kQelcGeometrySphere);
  CompositeModel a;
  Shape& element = a.add(QelcBoxCreate(4, 4, 4), 0, 0, 0);
  Shape& hole = a.add(QelcSphereHoleCreate(1), 0, 0, 0, true);
  Shape b(QelcSphereCreate(0.25), 0, 0, 0);
  QelcContact onSetSurface = scripted(1.5, 0, 0, 1, 1.2, kQelcContactSurfaceA);
  onSetSurface.normal = {1, 0, 0};  // its other surface at (1.5 - 1.2, 0, 0), inside
  gScript[kQelcGeometryBox] = {
      scripted(0.5, 0, 0, 1, -0.01),           // inside
      scripted(0, 1 + 5e-6, 0, 1, -0.01),      // inside by the skin
      scripted(0, 0, 1 + 5e-5, 1, -0.01),      // outside
      onSetSurface,
  };
  gScript[kQelcGeometrySphereHole] = {scripted(0, -0.9, 0, -1, -0.05)};
  Meeting m(a.model, b.model);
  ASSERT_EQ(m.intersect(), 1);
  EXPECT_EQ(m.out.r.intersectReturn, 1);
  ASSERT_EQ(m.out.r.contactCount, 2);
  const QelcContact* kept = &m.out.r.contacts[0];
  const QelcContact* surface = &m.out.r.contacts[1];
  if (kept->modelA != element.model) std::swap(kept, surface);
  EXPECT_EQ(kept->modelA, element.model);
  EXPECT_NEAR(kept->position.z, 1 + 5e-5, 1e-12);
  EXPECT_EQ(surface->modelA, hole.model);
  EXPECT_EQ(surface->modelB, b.model);
  EXPECT_NEAR(surface->position.y, -0.9, 1e-12);
  EXPECT_NEAR(surface->separation, -0.05, 1e-12);
}

// An element contact at the rim of a hole, within its depth (plus the skins) of a hole contact,
// loses its depth; a shallower one keeps it.
TEST_F(QelcCompositeIntersectTest, ElementContactAtAHoleRimLosesItsDepth) {
  registerScripted(kQelcGeometryBox, kQelcGeometrySphere);
  registerScripted(kQelcGeometrySphereHole, kQelcGeometrySphere);
  struct Case {
    double separation, expect;  // the element contact 0.02 from the hole contact
  } cases[] = {{-0.03, 0.0}, {-0.01, -0.01}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.separation);
    CompositeModel a;
    a.add(QelcBoxCreate(4, 4, 4), 0, 0, 0);
    a.add(QelcSphereHoleCreate(1), 0, 0, 0, true);
    Shape b(QelcSphereCreate(0.25), 0, 0, 1);
    gScript[kQelcGeometryBox] = {scripted(0, 0, 1.02, 1, k.separation)};
    gScript[kQelcGeometrySphereHole] = {scripted(0, 0, 1.0, -1, -0.05)};
    Meeting m(a.model, b.model);
    m.intersect();
    const QelcIntersectResult& out = m.out.r;
    ASSERT_EQ(out.contactCount, 2);
    const QelcContact& c = out.contacts[0].normal.z > 0 ? out.contacts[0] : out.contacts[1];
    EXPECT_EQ(c.separation, k.expect);
  }
}

// A child pair of two leaves takes the bridge's request for (B's request id, the child's); without
// a bridge the default hello's; a caller wanting no contacts hands its own down.
TEST_F(QelcCompositeIntersectTest, LeafChildPairsTakeTheBridgesRequest) {
  registerScripted(kQelcGeometryBox, kQelcGeometrySphere);
  QelcRequestInit(&gBridgeRequest);
  QelcRequest own, none;
  QelcRequestInit(&own);
  QelcRequestInit(&none);
  none.contactMaxCount = 0;
  int bridge = 0;
  struct Case {
    const char* name;
    Zy::ZyBridge* owner;
    QelcRequest* pairRequest;
    const QelcRequest* expect;
  } cases[] = {
      {"bridge", reinterpret_cast<Zy::ZyBridge*>(&bridge), &own, &gBridgeRequest},
      {"no bridge", nullptr, &own, QelcGetDefaultRequestPtr()},
      {"no contacts wanted", reinterpret_cast<Zy::ZyBridge*>(&bridge), &none, &none},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CompositeModel a;
    Shape& element = a.add(QelcBoxCreate(1, 1, 1), 0, 0, 0);
    element.model->requestID = 3;
    gScript[kQelcGeometryBox] = {scripted(0, 0, 0.5, 1, -0.1)};
    Shape b(QelcSphereCreate(1), 0, 0, 1);
    b.model->requestID = 5;
    Meeting m(a.model, b.model);
    QelcModelPairSetRequestPtr(&m.pair, k.pairRequest);
    m.out.r.owner = k.owner;
    gBridgeAsked[0] = gBridgeAsked[1] = 0;
    EXPECT_EQ(m.intersect(), 1);
    EXPECT_EQ(gScriptedRequest, k.expect);
    if (k.expect == &gBridgeRequest) {
      EXPECT_EQ(gBridgeAsked[0], 5u);
      EXPECT_EQ(gBridgeAsked[1], 3u);
    }
  }
}

// A composite with holes against one without: the pair is exchanged so that the one without
// holes is split.
TEST_F(QelcCompositeIntersectTest, CompositeWithHolesMeetsTheOthersChildren) {
  CompositeModel withHoles, plain;
  withHoles.add(QelcBoxCreate(1, 1, 1), 0, 0, 0);
  withHoles.add(QelcSphereHoleCreate(0.25), 0, 0, 0, true);
  plain.add(QelcSphereCreate(1), 0, 0, 0);
  Meeting m(withHoles.model, plain.model);
  QelcCompositeGenericIntersect(&m.pair, &m.out.r);
  EXPECT_EQ(m.pair.modelA, plain.model);
  EXPECT_EQ(m.pair.modelB, withHoles.model);
}

// ---- Blocks and copies ----

// Ten unit spheres on a plane through blocks of 8 contacts: the block is reduced on the way
// once more than half full, so the result gets the request's 4 instead of losing every contact
// to a full block.
TEST_F(QelcCompositeIntersectTest, LargeCompositeIsReducedThroughASmallBlock) {
  CompositeModel a;
  for (int i = 0; i < 10; ++i) a.add(QelcSphereCreate(1), 3.0 * (i % 4), 3.0 * (i / 4), 0.9);
  Shape plane(QelcPlaneCreate(), 0, 0, 0);
  Meeting m(a.model, plane.model, 8);
  m.intersect();
  EXPECT_EQ(m.out.r.intersectReturn, 1);
  EXPECT_EQ(m.out.r.contactCount, 4);
  EXPECT_EQ(m.out.pool.overflow, 0);
  EXPECT_EQ(QelPoolGetUsed(&m.out.pool), 0);
}

// Particle pairs are copied unreduced, never past the result's capacity.
TEST_F(QelcCompositeIntersectTest, ParticlePairCopyStopsAtTheResultsCapacity) {
  SpheresOnPlane s;
  s.plane.model->particleSystem = reinterpret_cast<Zy::ZyParticleSystem*>(&s);
  Result out(64, 1);
  LogCapture log;
  QelcIntersect(&s.m.pair, &out.r);
  EXPECT_EQ(out.r.contactCount, 1);
  EXPECT_TRUE(out.guardIntact());
  EXPECT_TRUE(log.contains("QelcCompositeGenericIntersect: pool contact count too small. Some contacts may be lost.\n",
                           Zy::kLogDebug));
}

// Without a pool, or a pool that gives no block (both its blocks out, no memory to grow):
// error row 27 names the function; 0, no contacts.
TEST_F(QelcCompositeIntersectTest, NoContactBlockReportsAndAnswersZero) {
  struct Case {
    const char* name;
    bool exhausted;  // else no pool
  } cases[] = {{"no pool", false}, {"exhausted pool", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SpheresOnPlane s;
    Result out;
    void* taken[2] = {nullptr, nullptr};
    if (k.exhausted)
      for (void*& block : taken) ASSERT_NE(block = QelPoolGetStruct(&out.pool), nullptr);
    else
      out.r.contactPool = nullptr;
    out.r.contactCount = 3;
    {
      ZyTest::CountingMemoryAPI memory;
      memory.failAfter = 0;
      LogCapture log;
      EXPECT_EQ(QelcCompositeGenericIntersect(&s.m.pair, &out.r), 0);
      EXPECT_EQ(out.r.contactCount, 0);
      EXPECT_EQ(out.r.intersectReturn, 0);
      EXPECT_TRUE(log.contains("Qelc: Internal error: Ran out of contact in pool, QelcCompositeGenericIntersect.\n",
                               Zy::kLogWarn));
    }
    if (k.exhausted) {
      EXPECT_EQ(QelPoolGetUsed(&out.pool), 2);
      for (void* block : taken) QelPoolPutStruct(&out.pool, block);
    }
  }
}

TEST_F(QelcCompositeIntersectTest, ContactCopyCopiesWhatFits) {
  QelcContact source[5], target[4];
  for (int i = 0; i < 5; ++i) {
    QelcContactInit(&source[i]);
    source[i].separation = -i;
  }
  for (QelcContact& c : target) QelcContactInit(&c);
  struct Case {
    int count, capacity, expect;
  } cases[] = {{5, 3, 3}, {0, 3, 0}, {2, 3, 2}, {-1, 3, 0}, {5, 0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.count);
    target[3].separation = 99.0;
    EXPECT_EQ(QelcContactCopy(source, k.count, target, k.capacity), k.expect);
    for (int i = 0; i < k.expect; ++i) EXPECT_EQ(target[i].separation, -i);
    EXPECT_EQ(target[3].separation, 99.0);
  }
}

// ---- Distance and segment cast ----

// Ball distances for the approximate distance: centre distance minus both radii.
void ballDistance(QelcModelPair* pair, QelcDistanceRequest*, QelcDistanceResult* result) {
  const double* a = pair->modelA->transform + 12;
  const double* b = pair->modelB->transform + 12;
  const double d = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
  result->distance = d - QelcSphereGetRadius(pair->modelA->geometry) - QelcSphereGetRadius(pair->modelB->geometry);
  result->distanceUpperBound = result->distance + 1.0;
  // The centres as points, the radii as ids: the composite must hand them back in its own order.
  result->point0 = {a[0], a[1], a[2]};
  result->point1 = {b[0], b[1], b[2]};
  result->featureId0 = static_cast<int>(QelcSphereGetRadius(pair->modelA->geometry));
  result->featureId1 = static_cast<int>(QelcSphereGetRadius(pair->modelB->geometry));
}

TEST_F(QelcCompositeIntersectTest, ApproximateDistanceNamesTheNearestElement) {
  QelcInteractionTableRegisterApproximateDistanceFn(kQelcGeometrySphere, kQelcGeometrySphere, ballDistance);
  CompositeModel a;
  a.add(QelcSphereCreate(1), 10, 0, 0);
  Shape& nearest = a.add(QelcSphereCreate(1), 0, 4, 0);
  a.add(QelcSphereCreate(1), -6, 0, 0);
  refit(a.model);
  Shape point(QelcSphereCreate(0), 0, 0, 0);
  QelcModelPair query;
  QelcModelPairReset(&query, a.model, point.model);
  QelcDistanceRequest request;
  QelcDistanceRequestInit(&request);
  QelcDistanceResult result{};
  result.distance = DBL_MAX;
  result.distanceUpperBound = DBL_MAX;
  ASSERT_EQ(QelcApproximateDistance(&query, &request, &result), 1);
  EXPECT_EQ(result.pair, &query);
  EXPECT_EQ(query.modelA, nearest.model);
  EXPECT_EQ(query.modelB, point.model);
  EXPECT_NEAR(result.distance, 3.0, 1e-12);
  EXPECT_NEAR(result.distanceUpperBound, 4.0, 1e-12);
  EXPECT_EQ(result.point0.y, 4.0);
  EXPECT_EQ(result.point1.y, 0.0);
  EXPECT_EQ(result.featureId0, 1);
  EXPECT_EQ(result.featureId1, 0);
}

// The shipped primitive distances behind the composite: spheres r 0.25 at x = 0, 2 and 4 against
// an upright capsule r 0.25, half length 0.5 at (5.5, 0, 0). The x-4 sphere is nearest, 1.0 apart,
// and the points come back in the composite's order although the table puts the capsule first.
TEST_F(QelcCompositeIntersectTest, ApproximateDistanceOfRealSpheresToACapsule) {
  QelcPrimitivesRegisterInteractions();
  QelcCapsulePrimitiveRegisterInteraction();
  QelcCompositeGenericRegisterInteractions();
  QelcPrimitivePrimitiveRegisterApproximateDistance();
  QelcCompositeGenericRegisterDistance();
  CompositeModel a;
  a.add(QelcSphereCreate(0.25), 0, 0, 0);
  a.add(QelcSphereCreate(0.25), 2, 0, 0);
  Shape& nearest = a.add(QelcSphereCreate(0.25), 4, 0, 0);
  refit(a.model);
  Shape capsule(QelcCapsuleCreate(0.25, 1.0), 5.5, 0, 0);
  QelcModelPair query;
  QelcModelPairReset(&query, a.model, capsule.model);
  // Garbage in every field: the composite must not read the incoming distance.
  QelcDistanceResult result{};
  result.distance = result.distanceUpperBound = -5.0;
  result.point0 = result.point1 = {7.0, 7.0, 7.0};
  result.featureId0 = result.featureId1 = 9;
  ASSERT_EQ(QelcDistance(&query, &result), 1);
  EXPECT_EQ(query.modelA, nearest.model);
  EXPECT_EQ(query.modelB, capsule.model);
  EXPECT_NEAR(result.distance, 1.0, 1e-12);
  EXPECT_NEAR(result.distanceUpperBound, 1.0, 1e-12);
  EXPECT_NEAR(result.point0.x, 4.25, 1e-12);
  EXPECT_NEAR(result.point1.x, 5.25, 1e-12);
  EXPECT_EQ(result.point0.y, 0.0);
  EXPECT_EQ(result.point1.z, 0.0);
  EXPECT_EQ(result.featureId0, -1);
  EXPECT_EQ(result.featureId1, -1);
  // With every element switched off nothing is found, whatever the result held.
  for (auto& child : a.children) child->model->temporaryDisabledStatus = 1;
  QelcModelPairReset(&query, a.model, capsule.model);
  result.distance = result.distanceUpperBound = -5.0;
  result.featureId0 = 9;
  ASSERT_EQ(QelcDistance(&query, &result), 1);
  EXPECT_EQ(result.distance, DBL_MAX);
  EXPECT_EQ(result.distanceUpperBound, DBL_MAX);
  EXPECT_EQ(result.featureId0, -1);
}

// Ray-ball cast along +x for the segment tests: the entry point of the ball.
int ballCast(QelcModel* model, double* start, double* end, QelcLineSegIntersectResult* result,
             Zy::ZyLineSegIntersectSub*) {
  const double cx = model->transform[12], r = QelcSphereGetRadius(model->geometry);
  if (start[0] > cx - r || end[0] < cx - r) return 0;
  result->point[0] = cx - r, result->point[1] = 0, result->point[2] = 0;
  result->normal[0] = -1, result->normal[1] = 0, result->normal[2] = 0;
  result->distance = cx - r - start[0];
  result->id = 7;
  return 1;
}

TEST_F(QelcCompositeIntersectTest, SegmentReportsTheNearerHitOrTheFirst) {
  QelcLineSegRegisterInteraction(kQelcGeometrySphere, ballCast);
  CompositeModel a;
  Shape& far = a.add(QelcSphereCreate(1), 6, 0, 0);
  Shape& nearer = a.add(QelcSphereCreate(1), 3, 0, 0);
  refit(a.model);
  double start[3] = {0, 0, 0}, end[3] = {10, 0, 0};
  struct Case {
    const char* name;
    int firstHitOnly;
    int farAnswer;  // the subscriber's answer for the far sphere
    QelcModel* expect;
    double distance;
  } cases[] = {
      {"nearest", 0, 0, nearer.model, 2.0},
      {"first hit only", 1, 0, far.model, 5.0},
      {"far skipped", 1, 1, nearer.model, 2.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    far.owner.segmentAnswer = k.farAnswer;
    QelcLineSegIntersectResult hit{};
    hit.firstHitOnly = k.firstHitOnly;
    ASSERT_EQ(QelcCompositeLineSegmentIntersect(a.model, start, end, &hit,
                                                reinterpret_cast<Zy::ZyLineSegIntersectSub*>(&a)),
              1);
    EXPECT_EQ(hit.model, k.expect);
    EXPECT_EQ(hit.childModel, k.expect);
    EXPECT_NEAR(hit.distance, k.distance, 1e-12);
    EXPECT_EQ(hit.id, 7);
  }
  // A subscriber stopping at the first element: no hit yet, and the record is left as it was.
  far.owner.segmentAnswer = 2;
  QelcLineSegIntersectResult hit, before;
  std::memset(static_cast<void*>(&hit), 0x5a, sizeof hit);
  std::memset(static_cast<void*>(&before), 0x5a, sizeof before);
  EXPECT_EQ(QelcCompositeLineSegmentIntersect(a.model, start, end, &hit, reinterpret_cast<Zy::ZyLineSegIntersectSub*>(&a)),
            0);
  EXPECT_EQ(std::memcmp(&hit, &before, sizeof hit), 0);
}
