// Composite geometries and models: mass properties checkable by hand, the bounding sphere's merge
// rules, world boxes (disabled elements at infinity), nested placements, the support point and the
// point tests; the children arrays with their refusals, and the links a composite model keeps
// with its children (parent, reference transform, velocity pointers) until removal or destruction.
#include "QelcComposite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QelcModel.h"
#include "QelcPrimitives.h"
#include "QelcSpace.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"

using ZyTest::LogCapture;

// The high layer's answers for the test geometries below: each stands for one collision
// geometry with its model and its two switches.
namespace {
struct FakeGeometry {
  QelcModel* model = nullptr;
  bool collision = true;
  bool mass = true;
};
const FakeGeometry* fake(const Zy::ZyCollisionGeometry* g) { return reinterpret_cast<const FakeGeometry*>(g); }
Zy::ZyCollisionGeometry* asCollisionGeometry(FakeGeometry* g) { return reinterpret_cast<Zy::ZyCollisionGeometry*>(g); }
}  // namespace

bool QelcCollisionGeometryIsCollisionEnabled(const Zy::ZyCollisionGeometry* g) { return fake(g)->collision; }
bool QelcCollisionGeometryIsMassEnabled(const Zy::ZyCollisionGeometry* g) { return fake(g)->mass; }
QelcModel* QelcCollisionGeometryGetModel(const Zy::ZyCollisionGeometry* g) { return fake(g)->model; }

namespace {

// A rigid placement: a turn of `degrees` about z, then the translation (x, y, z).
struct Placement {
  double m[16];
  explicit Placement(double x = 0.0, double y = 0.0, double z = 0.0, double degrees = 0.0) {
    const double a = degrees * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const double v[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    for (int k = 0; k < 16; ++k) m[k] = v[k];
  }
};

// A child model of its own geometry, with the world transform buffer the composite writes and its
// relative placement in the composite. A composite geometry gets a composite model, which
// destroys it with itself.
struct Child {
  Placement relative;
  double world[16] = {};
  QelcGeometry* geometry;
  QelcModel* model;
  FakeGeometry owner;
  double* velocity[3] = {nullptr, nullptr, nullptr};

  Child(QelcGeometry* g, const Placement& at)
      : relative(at),
        geometry(g),
        model(QelcGeometryIsComposite(g) ? QelcCompositeModelCreateFromCompositeGeometry(g) : QelcModelCreate(g)) {
    QelcModelSetTransformPtr(model, world);
    owner.model = model;
  }
  ~Child() {
    const bool composite = QelcModelIsComposite(model);
    QelcModelDestroy(model);
    if (!composite) QelcGeometryDestroy(geometry);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
};

std::unique_ptr<Child> sphere(double r, double x, double y = 0.0, double z = 0.0) {
  return std::make_unique<Child>(QelcSphereCreate(r), Placement(x, y, z));
}
std::unique_ptr<Child> box(double x, double y, double z, const Placement& at) {
  return std::make_unique<Child>(QelcBoxCreate(x, y, z), at);
}

// A composite geometry destroyed at the end of the scope (its children are the test's).
struct Composite {
  QelcGeometry* g = QelcCompositeGeometryCreate();
  ~Composite() { QelcCompositeDestroy(g); }
  void add(Child& child) { QelcCompositeGeometryAddElement(g, child.model, child.relative.m); }
  void addHole(Child& child) { QelcCompositeGeometryAddElementHole(g, child.model, child.relative.m); }
};

class QelcCompositeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
    QelcPrimitivesRegisterTypes();
    QelcCompositeRegisterType();
  }
  void TearDown() override { QelcTerm(); }
};

struct Mass {
  double frame[4][4];
  double inertia[3][3];
  double volume = -1.0;
};

Mass massOf(const QelcGeometry* g) {
  Mass m;
  EXPECT_EQ(QelcGeometryGetMassProperties(g, m.frame, m.inertia, &m.volume), 1);
  return m;
}

}  // namespace

// ---- Mass ----

// A 2 x 1 x 1 box has I = diag(2, 5, 5)/12 per unit mass; turned 45° about z,
// Ixx = Iyy = (1/6 + 5/12)/2 = 7/24 and Ixy = sin·cos·(Ixx - Iyy) = -1/8.
TEST_F(QelcCompositeTest, TurnedBoxWeighsAsItsTurnedTensor) {
  Composite c;
  auto b = box(2, 1, 1, Placement(0, 0, 0, 45));
  c.add(*b);
  const Mass m = massOf(c.g);
  EXPECT_NEAR(m.volume, 2.0, 1e-12);
  EXPECT_NEAR(m.inertia[0][0], 7.0 / 24, 1e-12);
  EXPECT_NEAR(m.inertia[1][1], 7.0 / 24, 1e-12);
  EXPECT_NEAR(m.inertia[0][1], -1.0 / 8, 1e-12);
  EXPECT_NEAR(m.inertia[1][0], -1.0 / 8, 1e-12);
  EXPECT_NEAR(m.inertia[2][2], 5.0 / 12, 1e-12);
  EXPECT_NEAR(m.inertia[0][2], 0.0, 1e-12);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.frame[3][k], 0.0, 1e-12);
}

// Two unit cubes side by side along x weigh as one 2 x 1 x 1 box about their common centre,
// wherever that centre is; a disabled element still weighs.
TEST_F(QelcCompositeTest, SideBySideCubesWeighAsOneBoxAboutTheirCentre) {
  struct Case {
    double x0, x1, centre;
    int disabled;  // temporary-disabled status of the first cube
  } cases[] = {{-0.5, 0.5, 0.0, 0}, {0.5, 1.5, 1.0, 0}, {-0.5, 0.5, 0.0, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.x0);
    Composite c;
    auto a = box(1, 1, 1, Placement(k.x0));
    auto b = box(1, 1, 1, Placement(k.x1));
    a->model->temporaryDisabledStatus = k.disabled;
    c.add(*a);
    c.add(*b);
    const Mass m = massOf(c.g);
    EXPECT_NEAR(m.volume, 2.0, 1e-12);
    EXPECT_NEAR(m.frame[3][0], k.centre, 1e-12);
    EXPECT_NEAR(m.inertia[0][0], 2.0 / 12, 1e-12);
    EXPECT_NEAR(m.inertia[1][1], 5.0 / 12, 1e-12);
    EXPECT_NEAR(m.inertia[2][2], 5.0 / 12, 1e-12);
    EXPECT_NEAR(m.inertia[0][1], 0.0, 1e-12);
  }
}

// Without elements a composite is the solid ball of its bounding radius: 0 for a new one.
TEST_F(QelcCompositeTest, EmptyCompositeWeighsAsABallOfItsBoundingRadius) {
  Composite c;
  const Mass m = massOf(c.g);
  EXPECT_EQ(m.volume, 0.0);
  EXPECT_EQ(m.inertia[0][0], 0.0);
  EXPECT_EQ(m.frame[0][0], 1.0);
  EXPECT_EQ(m.frame[3][0], 0.0);
}

// A part's geometries: those whose mass is enabled count, each placed by its model's relative
// transform; the inertia comes out symmetric. An empty list leaves the outputs as given.
TEST_F(QelcCompositeTest, PartGeometriesWeighThroughTheirModels) {
  auto a = box(1, 1, 1, Placement(0.5));
  auto b = box(1, 1, 1, Placement(1.5));
  auto heavy = box(5, 5, 5, Placement(9));
  for (Child* c : {a.get(), b.get(), heavy.get()}) c->model->relativeTransform = c->relative.m;
  heavy->owner.mass = false;
  Zy::ZyArray<Zy::ZyCollisionGeometry*> list;
  for (Child* c : {a.get(), heavy.get(), b.get()}) list.push_back(asCollisionGeometry(&c->owner));
  Mass m;
  ASSERT_EQ(QelcGetMassPropertiesFromModelList(list, m.frame, m.inertia, &m.volume), 1);
  EXPECT_NEAR(m.volume, 2.0, 1e-12);
  EXPECT_NEAR(m.frame[3][0], 1.0, 1e-12);
  EXPECT_NEAR(m.inertia[0][0], 2.0 / 12, 1e-12);
  EXPECT_NEAR(m.inertia[1][1], 5.0 / 12, 1e-12);

  const Zy::ZyArray<Zy::ZyCollisionGeometry*> empty;
  Mass given;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) given.frame[i][j] = i == j ? 1.0 : 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) given.inertia[i][j] = i == j ? 7.0 : 0.0;
  given.inertia[0][1] = 1.0, given.inertia[1][0] = 3.0;
  given.volume = 0.0;
  ASSERT_EQ(QelcGetMassPropertiesFromModelList(empty, given.frame, given.inertia, &given.volume), 1);
  EXPECT_EQ(given.volume, 0.0);
  EXPECT_EQ(given.inertia[0][0], 7.0);
  EXPECT_EQ(given.inertia[0][1], 2.0);
  EXPECT_EQ(given.inertia[1][0], 2.0);
}

// ---- Bounding sphere ----

TEST_F(QelcCompositeTest, BoundingSphereMergesTheElementsInOrder) {
  struct Ball {
    double r, x;
  };
  struct Case {
    const char* name;
    std::vector<Ball> balls;
    double x, radius;
  } cases[] = {
      {"two unit spheres at +-2", {{1, -2}, {1, 2}}, 0.0, 3.0},
      {"second inside the first", {{3, 0}, {1, 1}}, 0.0, 3.0},
      {"second containing the first", {{1, 0}, {5, 1}}, 1.0, 5.0},
      {"same centre keeps the larger", {{1, 0}, {2, 0}}, 0.0, 2.0},
      // R = (1 + 5 + 2)/2 = 4, centre 0 + (4 - 1)/5 · 5 = 3.
      {"apart: the sphere around both", {{1, 0}, {2, 5}}, 3.0, 4.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Composite c;
    std::vector<std::unique_ptr<Child>> children;
    for (const Ball& b : k.balls) {
      children.push_back(sphere(b.r, b.x));
      c.add(*children.back());
    }
    QelcCompositeGeometryRebuild(c.g);
    double centre[3], radius;
    ASSERT_EQ(QelcGeometryGetBSphere(c.g, centre, &radius), 1);
    EXPECT_NEAR(centre[0], k.x, 1e-12);
    EXPECT_EQ(centre[1], 0.0);
    EXPECT_NEAR(radius, k.radius, 1e-12);
  }
}

// A nested composite's sphere is rebuilt with the outer one and placed by its relative transform.
TEST_F(QelcCompositeTest, NestedCompositeSphereIsRebuiltAndPlaced) {
  Composite outer;
  auto a = sphere(1, -1);
  auto b = sphere(1, 1);
  QelcGeometry* inner = QelcCompositeGeometryCreate();
  QelcCompositeGeometryAddElement(inner, a->model, a->relative.m);
  QelcCompositeGeometryAddElement(inner, b->model, b->relative.m);
  Child nested(inner, Placement(10, 0, 0));
  outer.add(nested);
  QelcCompositeGeometryBuild(outer.g);
  double centre[3], radius;
  QelcGeometryGetBSphere(outer.g, centre, &radius);
  EXPECT_NEAR(centre[0], 10.0, 1e-12);
  EXPECT_NEAR(radius, 2.0, 1e-12);
}

// ---- Placement and bounds ----

// Outer M: 90° about z at (1, 0, 0). The nested composite at (0, 2, 0) of it lands at
// (0, 2, 0)·R + (1, 0, 0) = (-1, 0, 0); its leaf at (1, 0, 0) of that at (1, 0, 0)·R - (1, 0, 0) =
// (-1, 1, 0), both turned as M.
TEST_F(QelcCompositeTest, NestedChildrenArePlacedFromTheirCompositesWorldTransform) {
  Composite outer;
  auto leaf = sphere(0.5, 1);
  auto hole = sphere(0.25, 0, 0, 3);
  QelcGeometry* inner = QelcCompositeGeometryCreate();
  QelcCompositeGeometryAddElement(inner, leaf->model, leaf->relative.m);
  outer.addHole(*hole);
  Child nested(inner, Placement(0, 2, 0));
  outer.add(nested);
  const Placement M(1, 0, 0, 90);
  QelcCompositeGeometryUpdateTransform(outer.g, M.m);
  const double expectNested[3] = {-1, 0, 0}, expectLeaf[3] = {-1, 1, 0}, expectHole[3] = {1, 0, 3};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(nested.world[12 + k], expectNested[k], 1e-12);
    EXPECT_NEAR(leaf->world[12 + k], expectLeaf[k], 1e-12);
    EXPECT_NEAR(hole->world[12 + k], expectHole[k], 1e-12);
  }
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(leaf->world[i], M.m[i], 1e-12) << i;
}

// Column 3 of a child's buffer is not the composite's to write: placement writes the rotation
// rows and the translation only, with a relative transform or without. M turns 90° about z and
// moves to (1, 0, 0): the child at (2, 0, 0) lands at (2, 0, 0)·R + (1, 0, 0) = (1, 2, 0).
TEST_F(QelcCompositeTest, PlacementLeavesColumn3OfTheChildsBuffer) {
  Composite c;
  auto placed = sphere(1, 2);
  auto plain = sphere(1, 0);
  c.add(*placed);
  QelcCompositeGeometryAddElement(c.g, plain->model, nullptr);
  for (Child* k : {placed.get(), plain.get()}) std::fill(k->world, k->world + 16, 7.0);
  const Placement M(1, 0, 0, 90);
  QelcCompositeGeometryUpdateTransform(c.g, M.m);
  struct Case {
    const char* name;
    const Child* child;
    double t[3];
  } cases[] = {{"relative (2, 0, 0)", placed.get(), {1, 2, 0}}, {"no relative", plain.get(), {1, 0, 0}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const double* W = k.child->world;
    for (int r = 0; r < 4; ++r) EXPECT_EQ(W[4 * r + 3], 7.0) << r;
    for (int r = 0; r < 3; ++r)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(W[4 * r + j], M.m[4 * r + j], 1e-12) << r << j;
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(W[12 + j], k.t[j], 1e-12) << j;
  }
}

// The composite's box merges its enabled elements at its transform; holes get their own caches
// but stay out of it.
TEST_F(QelcCompositeTest, WorldBoxMergesElementsAndCachesHoles) {
  Composite c;
  auto left = sphere(1, -2);
  auto right = sphere(1, 2);
  auto hole = sphere(0.5, 0, 0, 5);
  c.add(*left);
  c.add(*right);
  c.addHole(*hole);
  const Placement M(10, 0, 0);
  double min[3], max[3], cache[6];
  ASSERT_EQ(QelcGeometryGetAABB(c.g, M.m, min, max, cache), 1);
  const double expect[6] = {7, 13, -1, 1, -1, 1};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(min[k], expect[2 * k], 1e-12);
    EXPECT_NEAR(max[k], expect[2 * k + 1], 1e-12);
  }
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(cache[k], expect[k], 1e-12);
  EXPECT_NEAR(right->model->box[0], 11.0, 1e-12);
  EXPECT_NEAR(hole->model->box[5], 5.5, 1e-12);

  double xy[4];
  ASSERT_EQ(QelcGeometryGetXYAABB(c.g, M.m, xy), 1);
  EXPECT_NEAR(xy[0], 7.0, 1e-12);
  EXPECT_NEAR(xy[1], 13.0, 1e-12);
}

// An element parked, disabled or switched off by its collision geometry does not count: the only
// element so disabled leaves the box at +DBL_MAX, where it overlaps nothing, and the XY box empty.
TEST_F(QelcCompositeTest, OnlyElementDisabledPutsTheBoxAtInfinity) {
  struct Case {
    const char* name;
    int status;
    bool collision;
  } cases[] = {{"disabled", 1, true}, {"parked", 2, true}, {"switched off", 0, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Composite c;
    auto only = sphere(1, 0);
    only->model->temporaryDisabledStatus = k.status;
    only->owner.collision = k.collision;
    only->model->collisionGeometry = asCollisionGeometry(&only->owner);
    c.add(*only);
    const Placement M;
    double min[3], max[3], cache[6], xy[4];
    QelcGeometryGetAABB(c.g, M.m, min, max, cache);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(min[i], DBL_MAX);
      EXPECT_EQ(max[i], DBL_MAX);
    }
    QelcGeometryGetXYAABB(c.g, M.m, xy);
    EXPECT_EQ(xy[0], DBL_MAX);
    EXPECT_EQ(xy[1], -DBL_MAX);
    EXPECT_EQ(xy[2], DBL_MAX);
    EXPECT_EQ(xy[3], -DBL_MAX);
    EXPECT_FALSE(QelcCompositeGeometryContainsGeometryType(c.g, kQelcGeometrySphere));
  }
}

// Support point: the componentwise maximum of the enabled elements' support points.
TEST_F(QelcCompositeTest, SupportPointIsTheLargestOfTheElements) {
  Composite c;
  const Placement M(0, 0, 1);
  const double d[3] = {1, 0, 0};
  double p[3];
  QelcGeometryMaximumPoint(c.g, M.m, d, p);
  EXPECT_EQ(p[0], DBL_MAX);
  auto left = sphere(1, -2, 1);
  auto right = sphere(1, 2, -1);
  auto far = sphere(1, 9);
  far->model->temporaryDisabledStatus = 1;
  c.add(*left);
  c.add(*right);
  c.add(*far);
  QelcGeometryMaximumPoint(c.g, M.m, d, p);
  // Right (3, -1, 1), left (-1, 1, 1).
  EXPECT_NEAR(p[0], 3.0, 1e-12);
  EXPECT_NEAR(p[1], 1.0, 1e-12);
  EXPECT_NEAR(p[2], 1.0, 1e-12);
}

// A null transform is refused as the primitives refuse it: no output and no child's buffer is
// written.
TEST_F(QelcCompositeTest, BoundsAndSupportPointRefuseANullTransform) {
  Composite c;
  auto a = sphere(1, 2);
  c.add(*a);
  for (double& x : a->world) x = 7.0;
  const double d[3] = {1, 0, 0};
  double min[3], max[3], cache[6], xy[4], p[3];
  struct Case {
    std::string message;
    std::function<int()> call;
  } cases[] = {
      {"QelcCompositeGetAABB: Transform is null.\n", [&] { return QelcCompositeGetAABB(c.g, nullptr, min, max, cache); }},
      {"QelcCompositeGetXYAABB: Transform is null.\n",
       [&] {
         QelcCompositeGetXYAABB(c.g, nullptr, xy);
         return 0;
       }},
      {"QelcCompositeMaximumPoint: Transform is null.\n",
       [&] {
         QelcCompositeMaximumPoint(c.g, nullptr, d, p);
         return 0;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    for (double* out : {min, max, p}) std::fill(out, out + 3, 5.0);
    std::fill(cache, cache + 6, 5.0);
    std::fill(xy, xy + 4, 5.0);
    LogCapture log;
    EXPECT_EQ(k.call(), 0);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    for (const double* out : {min, max, p})
      for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], 5.0);
    for (double x : cache) EXPECT_EQ(x, 5.0);
    for (double x : xy) EXPECT_EQ(x, 5.0);
    for (double x : a->world) EXPECT_EQ(x, 7.0);
  }
}

// The point test takes every element at its world transform; the hole test only enabled holes,
// widened by their skin.
TEST_F(QelcCompositeTest, PointTestsOfElementsAndHoles) {
  Composite c;
  auto a = box(2, 2, 2, Placement(0));
  auto off = box(2, 2, 2, Placement(5));
  off->model->temporaryDisabledStatus = 1;
  auto hole = std::make_unique<Child>(QelcSphereHoleCreate(0.5), Placement(0));
  auto parked = std::make_unique<Child>(QelcSphereHoleCreate(0.5), Placement(5));
  parked->model->temporaryDisabledStatus = 2;
  c.add(*a);
  c.add(*off);
  c.addHole(*hole);
  c.addHole(*parked);
  const Placement M;
  QelcCompositeGeometryUpdateTransform(c.g, M.m);
  struct Case {
    double x;
    bool volume, hole;
  } cases[] = {{0, true, true}, {0.5 + 5e-6, true, true}, {0.5 + 2e-5, true, false}, {5, true, false},
               {7, false, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.x);
    const double p[3] = {k.x, 0, 0};
    EXPECT_EQ(QelcGeometryGetPointInVolume(c.g, M.m, p), k.volume);
    EXPECT_EQ(QelcCompositeGeometryGetPointInHole(reinterpret_cast<QelcComposite*>(c.g), p), k.hole);
  }
}

TEST_F(QelcCompositeTest, TypeSearchLooksIntoEnabledNestedComposites) {
  Composite outer;
  auto b = box(1, 1, 1, Placement());
  QelcGeometry* inner = QelcCompositeGeometryCreate();
  QelcCompositeGeometryAddElement(inner, b->model, nullptr);
  Child nested(inner, Placement());
  outer.add(nested);
  EXPECT_TRUE(QelcCompositeGeometryContainsGeometryType(outer.g, kQelcGeometryBox));
  EXPECT_TRUE(QelcCompositeGeometryContainsGeometryType(outer.g, kQelcGeometryComposite));
  EXPECT_FALSE(QelcCompositeGeometryContainsGeometryType(outer.g, kQelcGeometrySphere));
  nested.model->temporaryDisabledStatus = 1;
  EXPECT_FALSE(QelcCompositeGeometryContainsGeometryType(outer.g, kQelcGeometryBox));
}

// ---- Children ----

TEST_F(QelcCompositeTest, RemovingAnElementMovesTheLaterOnesDown) {
  Composite c;
  auto a = sphere(1, 0), b = sphere(2, 0), d = sphere(3, 0);
  for (Child* k : {a.get(), b.get(), d.get()}) c.add(*k);
  EXPECT_EQ(QelcCompositeGeometryRemoveElement(c.g, 0), 2);
  EXPECT_EQ(QelcCompositeGeometryGetModel(c.g, 0), b->model);
  EXPECT_EQ(QelcCompositeGeometryGetModel(c.g, 1), d->model);
  QelcGeometry* g = nullptr;
  double* relative = nullptr;
  QelcCompositeGeometryGetElement(c.g, 1, &g, &relative);
  EXPECT_EQ(g, d->geometry);
  EXPECT_EQ(relative, d->relative.m);
  EXPECT_EQ(d->model->relativeTransform, d->relative.m);
}

// Bad indices, a null child and a geometry of another type change nothing: counts are returned
// as they were, getters answer null, each with its one message.
TEST_F(QelcCompositeTest, BadIndicesAndNullChildrenChangeNothing) {
  Composite c;
  auto a = sphere(1, 0), b = sphere(1, 1);
  c.add(*a);
  c.addHole(*b);
  QelcGeometry* notComposite = a->geometry;
  QelcGeometry* g = nullptr;
  double* relative = nullptr;
  struct Case {
    std::string message;
    std::function<int()> call;
    int expect;
  } cases[] = {
      {"QelcCompositeGeometryAddElement: Model is null.\n",
       [&] { return QelcCompositeGeometryAddElement(c.g, nullptr, nullptr); }, 1},
      {"QelcCompositeGeometryAddElementHole: Model is null.\n",
       [&] { return QelcCompositeGeometryAddElementHole(c.g, nullptr, nullptr); }, 1},
      {"QelcCompositeGeometryRemoveElement: The index 1 is outside the 1 children.\n",
       [&] { return QelcCompositeGeometryRemoveElement(c.g, 1); }, 1},
      {"QelcCompositeGeometryRemoveElementHole: The index -1 is outside the 1 children.\n",
       [&] { return QelcCompositeGeometryRemoveElementHole(c.g, -1); }, 1},
      {"QelcCompositeGeometryGetModel: The index 7 is outside the 1 children.\n",
       [&] { return QelcCompositeGeometryGetModel(c.g, 7) ? 1 : 0; }, 0},
      {"QelcCompositeGeometryHoleGetModel: The index 1 is outside the 1 children.\n",
       [&] { return QelcCompositeGeometryHoleGetModel(c.g, 1) ? 1 : 0; }, 0},
      {"QelcCompositeGeometryGetElement: The index 2 is outside the 1 children.\n",
       [&] {
         g = a->geometry, relative = a->relative.m;
         QelcCompositeGeometryGetElement(c.g, 2, &g, &relative);
         return (g ? 1 : 0) + (relative ? 1 : 0);
       },
       0},
      {"QelcCompositeGeometryAddElement: Geometry of type 1 is not a composite.\n",
       [&] { return QelcCompositeGeometryAddElement(notComposite, b->model, nullptr); }, 0},
      {"QelcCompositeGeometryGetElementCount: Geometry is null.\n",
       [&] { return QelcCompositeGeometryGetElementCount(nullptr); }, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    LogCapture log;
    EXPECT_EQ(k.call(), k.expect);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(QelcCompositeGeometryGetElementCount(c.g), 1);
    EXPECT_EQ(QelcCompositeGeometryGetElementHoleCount(c.g), 1);
    EXPECT_EQ(QelcCompositeGeometryGetModel(c.g, 0), a->model);
    EXPECT_EQ(QelcCompositeGeometryHoleGetModel(c.g, 0), b->model);
  }
}

// ---- Composite models ----

struct Motion {
  double linear[3] = {1, 0, 0}, angular[3] = {0, 1, 0}, acceleration[3] = {0, 0, 1};
};

TEST_F(QelcCompositeTest, ModelLinksItsChildrenUntilRemoval) {
  QelcModel* m = QelcCompositeModelCreate();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(QelcModelIsComposite(m));
  EXPECT_EQ(m->updateCallback, nullptr);
  double transform[16];
  QelcModelSetTransformPtr(m, transform);
  Motion motion;
  m->setVelocity(m, motion.linear, motion.angular, motion.acceleration);
  auto a = sphere(1, 0);
  auto h = sphere(1, 0);
  EXPECT_EQ(QelcCompositeModelAddElement(m, a->model, a->relative.m), 1);
  EXPECT_EQ(QelcCompositeModelAddElementHole(m, h->model, nullptr), 1);
  for (Child* c : {a.get(), h.get()}) {
    EXPECT_EQ(QelcModelGetParent(c->model), m);
    EXPECT_EQ(c->model->referenceTransform, transform);
    EXPECT_EQ(c->model->linearVelocity, motion.linear);
    EXPECT_EQ(c->model->angularVelocity, motion.angular);
    EXPECT_EQ(c->model->linearAcceleration, motion.acceleration);
  }
  EXPECT_EQ(QelcCompositeModelGetElement(m, 0), a->model);
  EXPECT_EQ(QelcCompositeModelGetElementHole(m, 0), h->model);
  EXPECT_EQ(QelcCompositeModelGetElementRelativeTransformPtr(m, 0), a->relative.m);

  // New velocity pointers reach every child.
  Motion other;
  m->setVelocity(m, other.linear, other.angular, other.acceleration);
  EXPECT_EQ(a->model->linearVelocity, other.linear);
  EXPECT_EQ(h->model->angularVelocity, other.angular);

  EXPECT_EQ(QelcCompositeModelRemoveElement(m, 0), 0);
  EXPECT_EQ(QelcCompositeModelRemoveElementHole(m, 0), 0);
  for (Child* c : {a.get(), h.get()}) {
    EXPECT_EQ(QelcModelGetParent(c->model), nullptr);
    EXPECT_EQ(c->model->referenceTransform, nullptr);
    EXPECT_EQ(c->model->linearVelocity, nullptr);
    EXPECT_EQ(c->model->linearAcceleration, nullptr);
  }
  QelcModelDestroy(m);
}

// Every destroy of a composite model leaves its children without links to the freed record; the
// composite's own destroys are the model's, so each also gives back what every model owns (its
// mutex, the response ids' heap storage) and takes the model out of its space first. Under
// AddressSanitizer this also shows that nothing leaks and that the space never touches the
// freed record.
TEST_F(QelcCompositeTest, EveryDestroyClearsTheChildrensLinksReleasesWhatTheModelOwnsAndLeavesTheSpace) {
  struct Case {
    const char* name;
    bool inPool;
    void (*destroy)(QelcModel*, QelPool*);
  } cases[] = {
      {"QelcModelDestroy", false, [](QelcModel* m, QelPool*) { QelcModelDestroy(m); }},
      {"QelcModelDestroyInPool", true, [](QelcModel* m, QelPool* pool) { QelcModelDestroyInPool(m, pool); }},
      {"QelcCompositeModelDestroy", false, [](QelcModel* m, QelPool*) { QelcCompositeModelDestroy(m); }},
      {"QelcCompositeModelDestroyInPool", true,
       [](QelcModel* m, QelPool* pool) { QelcCompositeModelDestroyInPool(m, pool); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ZyTest::CountingMemoryAPI memory;
    QelPool pool;
    QelPoolInit(&pool, 4, sizeof(QelcModel), alignof(QelcModel));
    QelcSpace* space = QelcSpaceAxisSortCreate(QelcAllAxes, 8, 8, 0);
    ASSERT_NE(space, nullptr);
    QelcModel* m = k.inPool ? QelcCompositeModelCreateInPool(&pool) : QelcCompositeModelCreate();
    ASSERT_NE(m, nullptr);
    const Placement at;
    double transform[16];
    std::copy(at.m, at.m + 16, transform);
    QelcModelSetTransformPtr(m, transform);
    auto a = sphere(1, 0);
    auto h = sphere(1, 0);
    QelcCompositeModelAddElement(m, a->model, nullptr);
    QelcCompositeModelAddElementHole(m, h->model, nullptr);
    ASSERT_EQ(QelcSpaceInsertModel(space, m), 1);
    ASSERT_NE(QelcModelCreateMutex(m), nullptr);
    for (int id = 0; id < 20; ++id) QelcModelGetResponseIDs(m)->push_back(id);
    const int frameworkUsed = QelPoolGetUsed(&gQelcFramework->modelPool);
    {
      LogCapture log;
      k.destroy(m, &pool);
      EXPECT_TRUE(
          log.contains("Qelc: QelcModelDestroy: model being destroyed while still in an QelcSpace.\n", Zy::kLogWarn));
    }
    for (Child* c : {a.get(), h.get()}) {
      EXPECT_EQ(c->model->parent, nullptr);
      EXPECT_EQ(c->model->referenceTransform, nullptr);
    }
    EXPECT_EQ(QelcSpaceGetModelCount(space), 0);
    EXPECT_EQ(QelPoolGetUsed(&pool), 0);
    EXPECT_EQ(QelPoolGetUsed(&gQelcFramework->modelPool), frameworkUsed - (k.inPool ? 0 : 1));
    a.reset();
    h.reset();
    QelcSpaceDestroy(space);
    QelPoolTerm(&pool);
    EXPECT_EQ(memory.live, 0);  // the mutex went back to the table it came from
  }
}

// A model over an existing composite takes its children; its update writes them from its own
// transform, compounded first when the model rides on a reference frame.
TEST_F(QelcCompositeTest, ModelOverAnExistingCompositeMovesItsChildren) {
  QelcGeometry* g = QelcCompositeGeometryCreate();
  auto a = sphere(1, 0, 0, 1);
  QelcCompositeGeometryAddElement(g, a->model, a->relative.m);
  QelcModel* m = QelcCompositeModelCreateFromCompositeGeometry(g);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(a->model->parent, m);
  double transform[16];
  Placement relative(1, 0, 0), reference(0, 5, 0);
  QelcModelSetRelativeTransformPtrs(m, relative.m, reference.m, transform);
  QelcCompositeModelUpdateTransform(m);
  EXPECT_NEAR(a->world[12], 1.0, 1e-12);
  EXPECT_NEAR(a->world[13], 5.0, 1e-12);
  EXPECT_NEAR(a->world[14], 1.0, 1e-12);
  EXPECT_EQ(QelcCompositeModelGetElementCount(m), 1);
  QelcModelDestroy(m);
  EXPECT_EQ(a->model->parent, nullptr);
}

TEST_F(QelcCompositeTest, ModelCallsRefuseOtherModels) {
  auto a = sphere(1, 0);
  QelcModel* m = QelcCompositeModelCreate();
  struct Case {
    std::string message;
    std::function<int()> call;
  } cases[] = {
      {"QelcCompositeModelAddElement: The model's geometry is not a composite.\n",
       [&] { return QelcCompositeModelAddElement(a->model, m, nullptr); }},
      {"QelcCompositeModelAddElement: Child is null.\n", [&] { return QelcCompositeModelAddElement(m, nullptr, nullptr); }},
      {"QelcCompositeModelRemoveElement: The index 0 is outside the 0 children.\n",
       [&] { return QelcCompositeModelRemoveElement(m, 0); }},
      {"QelcCompositeModelGetElementCount: Model is null.\n", [&] { return QelcCompositeModelGetElementCount(nullptr); }},
      {"QelcCompositeModelCreateFromCompositeGeometry: Geometry of type 1 is not a composite.\n",
       [&] { return QelcCompositeModelCreateFromCompositeGeometry(a->geometry) ? 1 : 0; }},
      {"QelcCompositeModelDestroy: The model's geometry is not a composite.\n",
       [&] {
         QelcCompositeModelDestroy(a->model);
         return 0;
       }},
      {"QelcCompositeModelDestroyInPool: The model's geometry is not a composite.\n",
       [&] {
         QelcCompositeModelDestroyInPool(a->model, &gQelcFramework->modelPool);
         return 0;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    LogCapture log;
    EXPECT_EQ(k.call(), 0);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(QelcCompositeModelGetElementCount(m), 0);
    EXPECT_EQ(a->model->parent, nullptr);
  }
  QelcModelDestroy(m);
}
