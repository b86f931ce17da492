// Collision models: defaults of a new model, reference frames, boxes, moving to a pose, mass
// properties in the parent frame, parking, what a destroyed model gives back, and destroying a
// model that is still in a space.
#include "QelcModel.h"

#include <ZyPlatform/Mutex.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

#include "QelcCore.h"
#include "QelPool.h"
#include "QelTransform.h"
#include "QelcSpace.h"
#include "lsVec3.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"
#include "support/QelcSpaceTestSupport.h"
#include "support/RefusalTable.h"

// The broad phase's parking, as the model calls it: recorded here instead (this definition takes
// the place of the library's for the whole program; no test here parks a model of a real space).
namespace {
std::vector<std::pair<QelcModel*, int>> gParkCalls;
}
void QelcSpaceParkModel(QelcModel* model, int park) { gParkCalls.emplace_back(model, park); }

namespace {

// A test geometry: an axis-aligned slab of half extents h around a centre c in its own frame.
// Its box function answers 7, so that a caller's pass-through can be told from a plain 1.
struct Slab {
  QelcGeometry header;
  double h[3];
  double c[3];
};

constexpr int kSlabType = kQelcGeometryBox;

void slabDestroy(QelcGeometry*) {}

int slabAABB(const QelcGeometry* g, const double* T, double* min, double* max, double* box) {
  const Slab* s = reinterpret_cast<const Slab*>(g);
  for (int k = 0; k < 3; ++k) {
    // World centre and the extent of the rotated box on axis k.
    const double centre = s->c[0] * T[k] + s->c[1] * T[4 + k] + s->c[2] * T[8 + k] + T[12 + k];
    const double extent = s->h[0] * std::fabs(T[k]) + s->h[1] * std::fabs(T[4 + k]) + s->h[2] * std::fabs(T[8 + k]);
    min[k] = centre - extent;
    max[k] = centre + extent;
    box[2 * k] = min[k];
    box[2 * k + 1] = max[k];
  }
  return 7;
}

// A composite stand-in: a slab whose box function also notes the pose it was last asked at, as
// a composite's children's cached boxes would.
double gCompositeBoxAtX = 0.0;
int compositeAABB(const QelcGeometry* g, const double* T, double* min, double* max, double* box) {
  gCompositeBoxAtX = T[12];
  return slabAABB(g, T, min, max, box);
}

void slabBSphere(const QelcGeometry* g, double* centre, double* radius) {
  const Slab* s = reinterpret_cast<const Slab*>(g);
  for (int k = 0; k < 3; ++k) centre[k] = s->c[k];
  *radius = std::sqrt(s->h[0] * s->h[0] + s->h[1] * s->h[1] + s->h[2] * s->h[2]);
}

// Inertia per unit mass of a solid box about its centre: (b² + c²)/3 with b, c the other half
// extents; the frame's translation row is the centre.
int slabMass(const QelcGeometry* g, double (*frame)[4], double (*inertia)[3], double* volume) {
  const Slab* s = reinterpret_cast<const Slab*>(g);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) frame[i][j] = i == j ? 1.0 : 0.0;
  for (int k = 0; k < 3; ++k) frame[3][k] = s->c[k];
  const double x = s->h[0] * s->h[0], y = s->h[1] * s->h[1], z = s->h[2] * s->h[2];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inertia[i][j] = 0.0;
  inertia[0][0] = (y + z) / 3.0;
  inertia[1][1] = (x + z) / 3.0;
  inertia[2][2] = (x + y) / 3.0;
  *volume = 8.0 * s->h[0] * s->h[1] * s->h[2];
  return 1;
}

Slab makeSlab(double hx, double hy, double hz, double cx = 0.0, double cy = 0.0, double cz = 0.0) {
  Slab s;
  QelcGeometryInitObject(&s.header, kSlabType);
  s.h[0] = hx, s.h[1] = hy, s.h[2] = hz;
  s.c[0] = cx, s.c[1] = cy, s.c[2] = cz;
  return s;
}

// Rows 0 to 2 the turned axes, row 3 the translation: a turn by angle about z.
void turnAboutZ(double* T, double angle, double tx = 0.0, double ty = 0.0, double tz = 0.0) {
  QelMatrix4SetIdentity(T);
  T[0] = std::cos(angle), T[1] = std::sin(angle);
  T[4] = -std::sin(angle), T[5] = std::cos(angle);
  T[12] = tx, T[13] = ty, T[14] = tz;
}

void identity(double* T, double tx = 0.0, double ty = 0.0, double tz = 0.0) { turnAboutZ(T, 0.0, tx, ty, tz); }

class QelcModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(QelcInit(20, 20), nullptr);
    ASSERT_EQ(QelcGeometryRegisterType(kSlabType, "Box", &slabDestroy, &slabAABB, nullptr, &slabBSphere, nullptr,
                                       &slabMass, nullptr),
              kSlabType);
    gParkCalls.clear();
  }
  void TearDown() override {
    for (QelcModel* m : mModels) QelcModelDestroy(m);
    QelcTerm();
  }
  QelcModel* create(QelcGeometry* geometry = nullptr) {
    QelcModel* m = QelcModelCreate(geometry);
    if (m) mModels.push_back(m);
    return m;
  }
  // A model at the identity with velocity vectors of its own, (v, w) and no acceleration.
  struct Moving {
    double T[16];
    double v[3], w[3], a[3] = {0.0, 0.0, 0.0};
    QelcModel* model;
  };
  void createMoving(Moving& m, const lsVec3& v, const lsVec3& w, QelcGeometry* geometry = nullptr) {
    identity(m.T);
    m.v[0] = v.x, m.v[1] = v.y, m.v[2] = v.z;
    m.w[0] = w.x, m.w[1] = w.y, m.w[2] = w.z;
    m.model = create(geometry);
    QelcModelSetTransformPtr(m.model, m.T);
    QelcModelSetVelocityPtr(m.model, m.v, m.w, m.a);
  }
  std::vector<QelcModel*> mModels;
};

}  // namespace

TEST(QelcModelRecord, FieldsLieInTheirSharedOrder) {
  const size_t offsets[] = {
      offsetof(QelcModel, geometry),          offsetof(QelcModel, box),
      offsetof(QelcModel, transform),         offsetof(QelcModel, linearVelocity),
      offsetof(QelcModel, angularVelocity),   offsetof(QelcModel, linearAcceleration),
      offsetof(QelcModel, parent),            offsetof(QelcModel, contactTolerance),
      offsetof(QelcModel, collisionGeometry), offsetof(QelcModel, particleSystem),
      offsetof(QelcModel, space),             offsetof(QelcModel, spaceIndex),
      offsetof(QelcModel, updateCallback),    offsetof(QelcModel, setVelocity),
      offsetof(QelcModel, relativeTransform), offsetof(QelcModel, referenceTransform),
      offsetof(QelcModel, bodyData),          offsetof(QelcModel, requestID),
      offsetof(QelcModel, comOffset),         offsetof(QelcModel, pathFlag),
      offsetof(QelcModel, temporaryDisabledStatus), offsetof(QelcModel, intersectFilter),
      offsetof(QelcModel, mutex),             offsetof(QelcModel, responseIDs),
  };
  EXPECT_EQ(offsets[0], 0u);
  EXPECT_EQ(offsets[1], sizeof(void*));
  EXPECT_EQ(offsets[2], sizeof(void*) + 6 * sizeof(double));
  for (size_t i = 1; i < sizeof offsets / sizeof offsets[0]; ++i) EXPECT_LT(offsets[i - 1], offsets[i]) << i;
}

TEST_F(QelcModelTest, ANewModelHasEveryDefault) {
  Slab slab = makeSlab(1, 1, 1);
  QelcModel* m = create(&slab.header);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->geometry, &slab.header);
  EXPECT_EQ(m->transform, nullptr);
  const double* zero = QelcModelGetZeroVector();
  EXPECT_EQ(m->linearVelocity, zero);
  EXPECT_EQ(m->angularVelocity, zero);
  EXPECT_EQ(m->linearAcceleration, zero);
  EXPECT_EQ(m->parent, nullptr);
  EXPECT_EQ(m->contactTolerance, 0.004999999888241291);
  EXPECT_EQ(m->collisionGeometry, nullptr);
  EXPECT_EQ(m->particleSystem, nullptr);
  EXPECT_EQ(m->space, nullptr);
  EXPECT_EQ(m->spaceIndex, -1);
  EXPECT_EQ(m->updateCallback, nullptr);
  EXPECT_EQ(m->setVelocity, &QelcModelSetVelocityPtr);
  EXPECT_EQ(m->relativeTransform, nullptr);
  EXPECT_EQ(m->referenceTransform, nullptr);
  EXPECT_EQ(m->bodyData, nullptr);
  EXPECT_EQ(m->requestID, 0);
  for (double c : m->comOffset) EXPECT_EQ(c, 0.0);
  EXPECT_FALSE(m->pathFlag);
  EXPECT_EQ(m->temporaryDisabledStatus, 0);
  EXPECT_EQ(m->intersectFilter, nullptr);
  EXPECT_EQ(m->mutex, nullptr);
  EXPECT_EQ(m->responseIDs.size(), 0u);
  EXPECT_EQ(m->responseIDs.capacity(), 8u);
}

TEST_F(QelcModelTest, NewModelsTakeTheDefaultToleranceOfTheirTime) {
  const double tolerance = 0.001;
  QelcModelSetDefaultContactTolerance(&tolerance);
  EXPECT_EQ(QelcModelGetDefaultContactTolerance(), 0.001);
  EXPECT_EQ(create()->contactTolerance, 0.001);
}

TEST_F(QelcModelTest, AccessorsReadBackWhatWasSet) {
  QelcModel* m = create();
  Slab slab = makeSlab(1, 1, 1);
  double T[16], v[3], w[3], a[3];
  int body = 0;
  auto* owner = reinterpret_cast<Zy::ZyCollisionGeometry*>(&body);
  auto* particles = reinterpret_cast<Zy::ZyParticleSystem*>(&slab);
  QelcModelSetGeometry(m, &slab.header);
  QelcModelSetTransformPtr(m, T);
  QelcModelSetLinearVelocityPtr(m, v);
  QelcModelSetAngularVelocityPtr(m, w);
  QelcModelSetContactTolerance(m, 0.25);
  QelcModelSetCollisionGeometry(m, owner);
  QelcModelSetParticleSystem(m, particles);
  QelcModelSetBodyData(m, &body);
  QelcModelSetRequestID(m, 5);
  QelcModelSetUpdateCallback(m, &QelcModelCompoundTransforms);
  EXPECT_EQ(QelcModelGetGeometry(m), &slab.header);
  EXPECT_EQ(QelcModelGetTransformPtr(m), T);
  EXPECT_EQ(QelcModelGetLinearVelocityPtr(m), v);
  EXPECT_EQ(QelcModelGetAngularVelocityPtr(m), w);
  EXPECT_EQ(QelcModelGetContactTolerance(m), 0.25);
  EXPECT_EQ(QelcModelGetCollisionGeometry(m), owner);
  EXPECT_EQ(QelcModelGetParticleSystem(m), particles);
  EXPECT_EQ(QelcModelGetBodyData(m), &body);
  EXPECT_EQ(QelcModelGetRequestID(m), 5);
  EXPECT_EQ(QelcModelGetUpdateCallback(m), &QelcModelCompoundTransforms);
  QelcModelSetVelocityPtr(m, v, w, a);
  EXPECT_EQ(m->linearVelocity, v);
  EXPECT_EQ(m->angularVelocity, w);
  EXPECT_EQ(m->linearAcceleration, a);
}

TEST_F(QelcModelTest, SettersRefuseValuesWithoutMeaning) {
  QelcModel* m = create();
  QelcModelSetContactTolerance(m, 0.01);
  QelcModelSetRequestID(m, 2);
  const double nan = std::nan(""), inf = INFINITY, negative = -1.0;
  const ZyTest::Refusal cases[] = {
      {"QelcModelSetContactTolerance: The tolerance nan is not a finite value >= 0.\n",
       [&] { QelcModelSetContactTolerance(m, nan); }, [&] { return QelcModelGetContactTolerance(m); }},
      {"QelcModelSetContactTolerance: The tolerance inf is not a finite value >= 0.\n",
       [&] { QelcModelSetContactTolerance(m, inf); }, [&] { return QelcModelGetContactTolerance(m); }},
      {"QelcModelSetContactTolerance: The tolerance -1 is not a finite value >= 0.\n",
       [&] { QelcModelSetContactTolerance(m, negative); }, [&] { return QelcModelGetContactTolerance(m); }},
      {"QelcModelSetRequestID: The request id -1 is negative.\n", [&] { QelcModelSetRequestID(m, -1); },
       [&] { return double(QelcModelGetRequestID(m)); }},
      {"QelcModelSetDefaultContactTolerance: The tolerance nan is not a finite value >= 0.\n",
       [&] { QelcModelSetDefaultContactTolerance(&nan); }, [] { return QelcModelGetDefaultContactTolerance(); }},
      {"QelcModelSetDefaultContactTolerance: The tolerance -1 is not a finite value >= 0.\n",
       [&] { QelcModelSetDefaultContactTolerance(&negative); }, [] { return QelcModelGetDefaultContactTolerance(); }},
      {"QelcModelSetDefaultContactTolerance: Value is null.\n", [] { QelcModelSetDefaultContactTolerance(nullptr); },
       [] { return QelcModelGetDefaultContactTolerance(); }},
  };
  ZyTest::expectRefused(cases, m, sizeof(QelcModel));
}

TEST_F(QelcModelTest, NullModelsAreRefused) {
  ZyTest::LogCapture log;
  EXPECT_EQ(QelcModelGetGeometry(nullptr), nullptr);
  QelcModelMoveTo(nullptr, nullptr, 1.0);
  QelcModelDestroy(nullptr);
  EXPECT_EQ(QelcModelGetMassProperties(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(log.contains("QelcModelGetGeometry: Model is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelcModelMoveTo: Model is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelcModelDestroy: Model is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelcModelGetMassProperties: Model is null.\n", Zy::kLogDebug));
}

// ---- Moving to a pose ----

TEST_F(QelcModelTest, MoveToAQuarterTurnInOneSecondGivesTwiceTheSineOfHalfTheAngle) {
  Moving s;
  createMoving(s, {9, 9, 9}, {9, 9, 9});
  QelcModel* m = s.model;
  double *T = s.T, *v = s.v, *w = s.w;
  identity(T, 1.0, 2.0, 3.0);
  double N[16];
  turnAboutZ(N, M_PI / 2, 4.0, 2.0, 1.0);
  QelcModelMoveTo(m, N, 1.0);
  // ω = 2·sin(45°)·z = √2 z (the vector part of the turn's quaternion, doubled), not π/2.
  EXPECT_NEAR(w[0], 0.0, 1e-15);
  EXPECT_NEAR(w[1], 0.0, 1e-15);
  EXPECT_NEAR(w[2], 1.4142135623730951, 1e-12);
  EXPECT_GT(std::fabs(w[2] - M_PI / 2), 0.1);
  EXPECT_DOUBLE_EQ(v[0], 3.0);
  EXPECT_DOUBLE_EQ(v[1], 0.0);
  EXPECT_DOUBLE_EQ(v[2], -2.0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(T[i], N[i]) << i;

  // Over half a second the same turn is twice as fast.
  identity(T);
  QelcModelMoveTo(m, N, 0.5);
  EXPECT_NEAR(w[2], 2.0 * 1.4142135623730951, 1e-12);
}

TEST_F(QelcModelTest, MoveToNeverWritesTheSharedZeroVector) {
  double T[16], N[16];
  identity(T);
  turnAboutZ(N, M_PI / 2, 5.0, 0.0, 0.0);
  const double* zero = QelcModelGetZeroVector();

  // A new model: only the transform moves.
  QelcModel* fresh = create();
  QelcModelSetTransformPtr(fresh, T);
  QelcModelMoveTo(fresh, N, 1.0);
  EXPECT_EQ(T[12], 5.0);
  EXPECT_EQ(fresh->linearVelocity, zero);
  EXPECT_EQ(fresh->angularVelocity, zero);

  // One vector of its own, the other still shared: neither is written.
  double v[3] = {7, 7, 7};
  QelcModel* half = create();
  identity(T);
  QelcModelSetTransformPtr(half, T);
  QelcModelSetLinearVelocityPtr(half, v);
  QelcModelMoveTo(half, N, 1.0);
  EXPECT_EQ(v[0], 7.0);
  EXPECT_EQ(T[12], 5.0);

  for (int k = 0; k < 3; ++k) EXPECT_EQ(zero[k], 0.0) << k;
  EXPECT_EQ(create()->linearVelocity, zero);
}

// A step of 1e-7 or less, 0 or a negative one gives no velocities: only the transform moves.
TEST_F(QelcModelTest, MoveToWithATinyZeroOrNegativeStepMovesTheTransformOnly) {
  for (double dt : {1e-8, 1e-7, 0.0, -1e-8, -1.0}) {
    SCOPED_TRACE(dt);
    Moving s;
    createMoving(s, {1, 2, 3}, {4, 5, 6});
    double N[16];
    turnAboutZ(N, M_PI / 2, 1.0, 0.0, 0.0);
    ZyTest::LogCapture log;
    QelcModelMoveTo(s.model, N, dt);
    EXPECT_EQ(log.size(), 0u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.T[i], N[i]) << i;
    EXPECT_EQ(s.v[0], 1.0);
    EXPECT_EQ(s.w[2], 6.0);
  }
}

TEST_F(QelcModelTest, MoveToOfARidingModelMovesItsReferenceFrame) {
  QelcModel* m = create();
  double relative[16], reference[16], T[16], N[16];
  identity(relative, 0.0, 0.0, 1.0);
  identity(reference);
  identity(T);
  QelcModelSetRelativeTransformPtrs(m, relative, reference, T);
  turnAboutZ(N, M_PI / 2, 2.0, 0.0, 0.0);
  QelcModelMoveTo(m, N, 1.0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(reference[i], N[i]) << i;
  // The update ran: the model sits one unit above the moved reference frame.
  EXPECT_DOUBLE_EQ(T[12], 2.0);
  EXPECT_DOUBLE_EQ(T[14], 1.0);
  EXPECT_NEAR(T[1], 1.0, 1e-15);
}

TEST_F(QelcModelTest, MoveToRefusesBadPosesAndSteps) {
  Moving s;
  createMoving(s, {1, 1, 1}, {1, 1, 1});
  QelcModel* m = s.model;
  double N[16];
  identity(N, 3.0, 0.0, 0.0);
  ZyTest::LogCapture log;
  QelcModelMoveTo(m, N, -INFINITY);
  QelcModelMoveTo(m, N, std::nan(""));
  N[5] = INFINITY;
  QelcModelMoveTo(m, N, 1.0);
  QelcModelMoveTo(m, nullptr, 1.0);
  N[5] = 1.0;
  N[12] = 1e303;
  QelcModelMoveTo(m, N, 1e-6);  // a velocity of 1e309 would overflow
  EXPECT_TRUE(log.contains("QelcModelMoveTo: The time step -inf is not finite.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelcModelMoveTo: The time step nan is not finite.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelcModelMoveTo: The transform is not finite.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelcModelMoveTo: Input is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelcModelMoveTo: The velocities over 1e-06 would not be finite.\n", Zy::kLogDebug));
  EXPECT_EQ(log.size(), 5u);
  EXPECT_EQ(s.T[12], 0.0);
  EXPECT_EQ(s.v[0], 1.0);
}

// ---- Reference frames ----

int countingUpdate(QelcModel*) { return 3; }

TEST_F(QelcModelTest, ARelativeTransformInstallsTheCompoundAndRemovingItRemovesAnyCallback) {
  Slab slab = makeSlab(1, 1, 1);
  QelcModel* m = create(&slab.header);
  double relative[16], reference[16], T[16];
  identity(relative, 1.0, 0.0, 0.0);
  turnAboutZ(reference, M_PI / 2, 0.0, 0.0, 4.0);
  identity(T);
  QelcModelSetRelativeTransformPtrs(m, relative, reference, T);
  EXPECT_EQ(m->updateCallback, &QelcModelCompoundTransforms);
  double *r = nullptr, *f = nullptr;
  QelcModelGetRelativeTransformPtrs(m, &r, &f);
  EXPECT_EQ(r, relative);
  EXPECT_EQ(f, reference);

  // The box query brings the transform up to date first: (1, 0, 0) in the turned frame is
  // (0, 1, 0), lifted by 4.
  double min[3], max[3];
  QelcModelGetAABB(m, min, max);
  EXPECT_NEAR(T[12], 0.0, 1e-15);
  EXPECT_NEAR(T[13], 1.0, 1e-15);
  EXPECT_EQ(T[14], 4.0);
  EXPECT_NEAR(min[1], 0.0, 1e-15);
  EXPECT_NEAR(max[1], 2.0, 1e-15);

  QelcModelSetUpdateCallback(m, &countingUpdate);
  QelcModelSetRelativeTransformPtrs(m, nullptr, nullptr, T);
  EXPECT_EQ(m->updateCallback, nullptr);
  EXPECT_EQ(m->transform, T);
}

TEST_F(QelcModelTest, TheReferenceFrameIsTheRelativeOnesOrTheModelsOwn) {
  QelcModel* m = create();
  double T[16], U[16], relative[16], reference[16];
  QelcModelSetReferenceTransformPtr(m, T);
  EXPECT_EQ(m->transform, T);
  EXPECT_EQ(QelcModelGetReferenceTransformPtr(m), T);
  QelcModelSetRelativeTransformPtrs(m, relative, reference, T);
  QelcModelSetReferenceTransformPtr(m, U);
  EXPECT_EQ(m->referenceTransform, U);
  EXPECT_EQ(m->transform, T);
  EXPECT_EQ(QelcModelGetReferenceTransformPtr(m), U);
}

TEST_F(QelcModelTest, TheCentreOfMassOffsetIsTheNegatedCentreInTheModelFrame) {
  QelcModel* m = create();
  const double p[3] = {1.0, 2.0, 0.0};
  QelcModelSetCOMRelativePosition(m, p);
  EXPECT_EQ(m->comOffset[0], -1.0);
  EXPECT_EQ(m->comOffset[1], -2.0);
  EXPECT_EQ(m->comOffset[2], 0.0);

  // Riding a quarter turn about z placed at (1, 0, 0): the centre (1, 2, 0) of the parent frame
  // is (2, 0, 0) in the model frame.
  double relative[16], reference[16], T[16];
  turnAboutZ(relative, M_PI / 2, 1.0, 0.0, 0.0);
  identity(reference);
  QelcModelSetRelativeTransformPtrs(m, relative, reference, T);
  QelcModelSetCOMRelativePosition(m, p);
  EXPECT_NEAR(m->comOffset[0], -2.0, 1e-15);
  EXPECT_NEAR(m->comOffset[1], 0.0, 1e-15);
  EXPECT_NEAR(m->comOffset[2], 0.0, 1e-15);
}

// ---- Boxes ----

TEST_F(QelcModelTest, TheBoxIsCachedInAxisOrderAndTheQueryResultPassesThrough) {
  Slab slab = makeSlab(1.0, 2.0, 3.0);
  QelcModel* m = create(&slab.header);
  double T[16];
  identity(T, 10.0, 0.0, 0.0);
  QelcModelSetTransformPtr(m, T);
  double min[3], max[3];
  EXPECT_EQ(QelcModelGetAABB_PathCompatible(m, min, max), 7);
  const double expected[6] = {9.0, 11.0, -2.0, 2.0, -3.0, 3.0};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(m->box[k], expected[k]) << k;

  // Without a geometry: the update callback's answer, or 0.
  QelcModel* bare = create();
  EXPECT_EQ(QelcModelGetAABB_PathCompatible(bare, min, max), 0);
  QelcModelSetUpdateCallback(bare, &countingUpdate);
  EXPECT_EQ(QelcModelGetAABB_PathCompatible(bare, min, max), 3);
}

TEST_F(QelcModelTest, OnlyAFlaggedMovingModelSweepsItsBroadPhaseBox) {
  Slab slab = makeSlab(1.0, 1.0, 1.0);
  Moving s;
  createMoving(s, {10.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, &slab.header);
  QelcModel* m = s.model;
  // A negative step sweeps back to the pose dt before now, as any step that is not 0 does.
  struct Case {
    bool flag;
    double dt;
    double minX, maxX;
  } cases[] = {{false, 0.1, -1.0, 1.0}, {true, 0.0, -1.0, 1.0}, {true, 0.1, -1.0, 2.0},
               {true, 0.5, -1.0, 6.0},  {false, -0.1, -1.0, 1.0}, {true, -0.1, -2.0, 1.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "flag " << k.flag << " dt " << k.dt);
    m->pathFlag = k.flag;
    double min[3], max[3];
    ZyTest::LogCapture log;
    QelcModelGetPathAABB(m, min, max, k.dt);
    EXPECT_EQ(log.size(), 0u);
    EXPECT_DOUBLE_EQ(max[0], k.maxX);
    EXPECT_DOUBLE_EQ(min[0], k.minX);
    EXPECT_EQ(max[1], 1.0);
    EXPECT_EQ(m->box[1], 1.0);  // the cached box stays the current one
  }
  // An accelerating model: x(t) = v·t + a·t²/2 = 1 + 0.5 over 0.1 s with a = 100.
  s.a[0] = 100.0;
  m->pathFlag = true;
  double min[3], max[3];
  QelcModelGetPathAABB(m, min, max, 0.1);
  EXPECT_DOUBLE_EQ(max[0], 2.5);
}

TEST_F(QelcModelTest, ASweptCompositeLeavesItsChildrenAtTheCurrentPose) {
  ASSERT_EQ(QelcGeometryRegisterType(kQelcGeometryComposite, "Composite", &slabDestroy, &compositeAABB, nullptr,
                                     &slabBSphere, nullptr, &slabMass, nullptr),
            kQelcGeometryComposite);
  Slab slab = makeSlab(1.0, 1.0, 1.0);
  slab.header.typeId = kQelcGeometryComposite;
  Moving s;
  createMoving(s, {10.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, &slab.header);
  s.T[12] = 3.0;
  s.model->pathFlag = true;
  double min[3], max[3];
  QelcModelGetPathAABB(s.model, min, max, 0.1);
  EXPECT_DOUBLE_EQ(max[0], 5.0);
  EXPECT_EQ(gCompositeBoxAtX, 3.0);
  EXPECT_EQ(s.model->box[1], 4.0);
}

TEST_F(QelcModelTest, TheQueryBoxSweepsAnyMovingModelRelativeToAReference) {
  Slab slab = makeSlab(1.0, 1.0, 1.0);
  Moving s;
  createMoving(s, {10.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, &slab.header);
  QelcModel* m = s.model;
  double plainMin[3], plainMax[3];
  QelcModelGetPathAABB(m, plainMin, plainMax, 0.1);
  double cached[6];
  for (int k = 0; k < 6; ++k) cached[k] = m->box[k];

  double min[3], max[3];
  QelcModelGetPathAABBRef(m, min, max, nullptr, 0.1);
  EXPECT_EQ(plainMax[0], 1.0);
  EXPECT_DOUBLE_EQ(max[0], 2.0);  // unflagged, swept all the same
  QelcModelGetPathAABBRef(m, min, max, nullptr, -0.1);
  EXPECT_DOUBLE_EQ(min[0], -2.0);  // back to the pose 0.1 s ago
  EXPECT_EQ(max[0], 1.0);

  // Relative to a frame at x = 5: everything 5 lower.
  double reference[16];
  identity(reference, 5.0, 0.0, 0.0);
  QelcModelGetPathAABBRef(m, min, max, reference, 0.1);
  EXPECT_DOUBLE_EQ(min[0], -6.0);
  EXPECT_DOUBLE_EQ(max[0], -3.0);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(m->box[k], cached[k]) << k;

  // Without a velocity pointer nothing is swept.
  m->angularVelocity = nullptr;
  QelcModelGetPathAABBRef(m, min, max, nullptr, 0.1);
  EXPECT_EQ(max[0], 1.0);
}

// A model without geometry, or of a type without a box function, has the empty box: it overlaps
// nothing, and a sweep adds nothing to it. The caller's arrays never keep what was in them.
TEST_F(QelcModelTest, AModelWithoutABoxGetsTheEmptyBoxFromEveryBoxQuery) {
  constexpr int kBoxless = kQelcGeometryCylinder;
  ASSERT_EQ(QelcGeometryRegisterType(kBoxless, "Cylinder", &slabDestroy, nullptr, nullptr, &slabBSphere, nullptr,
                                     &slabMass, nullptr),
            kBoxless);
  Slab boxless = makeSlab(1.0, 1.0, 1.0);
  boxless.header.typeId = kBoxless;
  Moving bare, typed;
  createMoving(bare, {10.0, 0.0, 0.0}, {0.0, 0.0, 0.0});
  createMoving(typed, {10.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, &boxless.header);
  const std::vector<std::pair<const char*, void (*)(QelcModel*, double*, double*)>> queries = {
      {"plain", [](QelcModel* m, double* min, double* max) { QelcModelGetAABB(m, min, max); }},
      {"path", [](QelcModel* m, double* min, double* max) { QelcModelGetPathAABB(m, min, max, 0.1); }},
      {"query", [](QelcModel* m, double* min, double* max) { QelcModelGetPathAABBRef(m, min, max, nullptr, 0.1); }},
  };
  for (QelcModel* m : {bare.model, typed.model}) {
    m->pathFlag = true;
    for (const auto& [name, query] : queries) {
      SCOPED_TRACE(::testing::Message() << name << (m == bare.model ? " without geometry" : " without box function"));
      double min[3] = {0.5, 0.5, 0.5}, max[3] = {0.5, 0.5, 0.5};
      ZyTest::LogCapture log;
      query(m, min, max);
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(min[k], DBL_MAX) << k;
        EXPECT_EQ(max[k], -DBL_MAX) << k;
      }
    }
  }
}

TEST_F(QelcModelTest, BoxQueriesRefuseBadSteps) {
  Slab slab = makeSlab(1.0, 1.0, 1.0);
  QelcModel* m = create(&slab.header);
  double T[16], min[3] = {0, 0, 0}, max[3] = {0, 0, 0};
  identity(T);
  QelcModelSetTransformPtr(m, T);
  ZyTest::LogCapture log;
  QelcModelGetPathAABB(m, min, max, std::nan(""));
  QelcModelGetPathAABBRef(m, min, max, nullptr, -INFINITY);
  QelcModelGetPathAABB(m, nullptr, max, 0.1);
  EXPECT_TRUE(log.contains("QelcModelGetPathAABB: The time step nan is not finite.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelcModelGetPathAABBRef: The time step -inf is not finite.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelcModelGetPathAABB: Output is null.\n", Zy::kLogDebug));
  EXPECT_EQ(max[0], 0.0);
}

TEST_F(QelcModelTest, TheBoundingSphereCentreIsTakenIntoTheWorld) {
  Slab slab = makeSlab(1.0, 2.0, 2.0, 1.0, 0.0, 0.0);
  QelcModel* m = create(&slab.header);
  double T[16];
  turnAboutZ(T, M_PI / 2, 0.0, 0.0, 5.0);
  QelcModelSetTransformPtr(m, T);
  double c[3], r = 0.0;
  QelcModelGetBSphere(m, c, &r);
  EXPECT_NEAR(c[0], 0.0, 1e-15);
  EXPECT_NEAR(c[1], 1.0, 1e-15);
  EXPECT_EQ(c[2], 5.0);
  EXPECT_DOUBLE_EQ(r, 3.0);

  double untouched[3] = {-1, -1, -1}, r2 = -1;
  QelcModelGetBSphere(create(), untouched, &r2);
  EXPECT_EQ(untouched[0], -1.0);
  EXPECT_EQ(r2, -1.0);
}

// ---- Mass properties ----

TEST_F(QelcModelTest, MassPropertiesOfARidingModelAreInTheParentFrame) {
  // Half extents 1, 2, 3: inertia per unit mass (13/3, 10/3, 5/3), volume 48, centre (1, 0, 0).
  Slab slab = makeSlab(1.0, 2.0, 3.0, 1.0, 0.0, 0.0);
  QelcModel* m = create(&slab.header);
  double frame[4][4], inertia[3][3], volume = 0.0;
  ASSERT_EQ(QelcModelGetMassProperties(m, frame, inertia, &volume), 1);
  EXPECT_EQ(volume, 48.0);
  EXPECT_DOUBLE_EQ(inertia[0][0], 13.0 / 3.0);
  EXPECT_EQ(frame[3][0], 1.0);

  // A quarter turn about z lifted by 2: x and y swap in the tensor, the centre goes to (0, 1, 2),
  // the frame's rotation rows stay as the geometry gave them.
  double relative[16], reference[16], T[16];
  turnAboutZ(relative, M_PI / 2, 0.0, 0.0, 2.0);
  identity(reference);
  QelcModelSetRelativeTransformPtrs(m, relative, reference, T);
  ASSERT_EQ(QelcModelGetMassProperties(m, frame, inertia, &volume), 1);
  EXPECT_NEAR(inertia[0][0], 10.0 / 3.0, 1e-14);
  EXPECT_NEAR(inertia[1][1], 13.0 / 3.0, 1e-14);
  EXPECT_NEAR(inertia[2][2], 5.0 / 3.0, 1e-14);
  EXPECT_NEAR(inertia[0][1], 0.0, 1e-14);
  EXPECT_EQ(inertia[0][1], inertia[1][0]);
  EXPECT_NEAR(frame[3][0], 0.0, 1e-15);
  EXPECT_NEAR(frame[3][1], 1.0, 1e-15);
  EXPECT_EQ(frame[3][2], 2.0);
  EXPECT_EQ(frame[0][0], 1.0);
  EXPECT_EQ(frame[0][1], 0.0);
}

// ---- Parking ----

TEST_F(QelcModelTest, EnteringOrLeavingStatusTwoParksAModelInASpace) {
  QelcModel* m = create();
  m->space = reinterpret_cast<QelcSpace*>(m);  // any space: the broad phase is a test double here
  struct Step {
    int status;
    int parkCalls;  // calls so far
    int lastPark;
  } steps[] = {{1, 0, -1}, {2, 1, 1}, {2, 1, 1}, {1, 2, 0}, {0, 2, 0}, {5, 2, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.status);
    QelcModelSetTemporaryDisabledStatus(m, s.status);
    EXPECT_EQ(QelcModelGetTemporaryDisabledStatus(m), s.status);
    ASSERT_EQ(int(gParkCalls.size()), s.parkCalls);
    if (s.lastPark >= 0) {
      EXPECT_EQ(gParkCalls.back().first, m);
      EXPECT_EQ(gParkCalls.back().second, s.lastPark);
    }
  }
  // A model in no space only stores the status.
  QelcModel* loose = create();
  QelcModelSetTemporaryDisabledStatus(loose, 2);
  EXPECT_EQ(loose->temporaryDisabledStatus, 2);
  EXPECT_EQ(gParkCalls.size(), 2u);
  m->space = nullptr;  // the fake space must not be asked to remove the model at teardown
}

// ---- Response ids, mutex and destruction ----

TEST_F(QelcModelTest, ResponseIdsAreReadByIndexWithinTheList) {
  QelcModel* m = create();
  for (int id : {3, 1, 4}) QelcModelGetResponseIDs(m)->push_back(id);
  EXPECT_EQ(QelcModelGetResponseIDCount(m), 3);
  EXPECT_EQ(QelcModelGetResponseID(m, 2), 4);
  ZyTest::LogCapture log;
  EXPECT_EQ(QelcModelGetResponseID(m, 3), -1);
  EXPECT_TRUE(log.contains("QelcModelGetResponseID: The index 3 is outside the 3 response ids.\n", Zy::kLogDebug));
}

TEST_F(QelcModelTest, ACopyOfAModelHasItsOwnResponseIds) {
  QelcModel* m = create();
  for (int id = 0; id < 12; ++id) m->responseIDs.push_back(id);  // beyond the 8 inline ids
  {
    QelcModel copy = *m;
    EXPECT_NE(copy.responseIDs.data(), m->responseIDs.data());
    ASSERT_EQ(copy.responseIDs.size(), 12u);
    copy.responseIDs[0] = 99;
    EXPECT_EQ(m->responseIDs[0], 0);
    EXPECT_EQ(copy.transform, m->transform);  // the pointers are shared, not what they point at
  }
  EXPECT_EQ(QelcModelGetResponseID(m, 11), 11);
}

TEST_F(QelcModelTest, AModelHasOneMutexMadeOnDemand) {
  QelcModel* m = create();
  ZyPlatform::Mutex* mutex = QelcModelCreateMutex(m);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(QelcModelCreateMutex(m), mutex);
  EXPECT_EQ(m->mutex, mutex);
  mutex->lock();
  mutex->unlock();
}

// Run under AddressSanitizer, this also shows that the heap storage of the response ids and the
// mutex are released.
TEST_F(QelcModelTest, DestroyGivesTheRecordAndWhatItOwnsBack) {
  const int used = QelPoolGetUsed(&gQelcFramework->modelPool);
  ZyTest::CountingMemoryAPI memory;
  QelcModel* m = QelcModelCreate(nullptr);
  ASSERT_NE(m, nullptr);
  for (int id = 0; id < 20; ++id) m->responseIDs.push_back(id);
  ASSERT_NE(QelcModelCreateMutex(m), nullptr);
  EXPECT_EQ(QelPoolGetUsed(&gQelcFramework->modelPool), used + 1);
  QelcModelDestroy(m);
  EXPECT_EQ(QelPoolGetUsed(&gQelcFramework->modelPool), used);
  EXPECT_EQ(memory.live, 0);  // the mutex came from the memory table and went back to it
}

TEST_F(QelcModelTest, CreateAnswersNullWhenThePoolGivesNone) {
  QelPool pool;
  {
    ZyTest::CountingMemoryAPI memory;
    memory.failAfter = 0;
    ZyTest::LogCapture log;
    QelPoolInit(&pool, 4, sizeof(QelcModel), alignof(QelcModel));  // no block can be made
    EXPECT_EQ(QelcModelCreateInPool(nullptr, &pool), nullptr);
    EXPECT_TRUE(log.contains("QelcModelCreateInPool: cannot allocate a model.\n", Zy::kLogError));
  }
  QelcModel* m = QelcModelCreateInPool(nullptr, &pool);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->contactTolerance, QelcModelGetDefaultContactTolerance());
  QelcModelDestroyInPool(m, &pool);
  EXPECT_EQ(QelPoolGetUsed(&pool), 0);
  QelPoolTerm(&pool);
}

TEST_F(QelcModelTest, InitAnswersZeroWhenThePoolCannotBeHad) {
  QelcModelTerm();
  {
    ZyTest::CountingMemoryAPI memory;
    memory.failAfter = 0;
    ZyTest::LogCapture log;
    EXPECT_EQ(QelcModelInit(20), 0);
    EXPECT_TRUE(log.contains("QelcModelInit: cannot allocate a pool of 20 models.\n", Zy::kLogError));
    EXPECT_EQ(memory.live, 0);
  }
  ASSERT_EQ(QelcModelInit(20), 1);
  EXPECT_NE(create(), nullptr);
}

// Worlds on different threads make and free their models from the one framework pool at the
// same time: no record may be handed to two of them. Each thread marks the models it holds and
// checks the marks before giving them back.
TEST_F(QelcModelTest, ThreadsMakingAndFreeingModelsNeverShareARecord) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  constexpr int kHeld = 3;
  std::atomic<bool> go{false};
  std::atomic<int> shared{0}, missing{0};
  auto work = [&](int id) {
    int mark = id;  // the address tells the threads apart
    while (!go.load()) std::this_thread::yield();
    for (int round = 0; round < kRounds; ++round) {
      QelcModel* held[kHeld];
      for (QelcModel*& m : held) {
        m = QelcModelCreate(nullptr);
        if (!m) {
          ++missing;
          continue;
        }
        m->bodyData = &mark;
      }
      for (QelcModel* m : held) {
        if (!m) continue;
        if (m->bodyData != &mark) ++shared;
        QelcModelDestroy(m);
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  go = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(shared.load(), 0);
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(QelPoolGetUsed(&gQelcFramework->modelPool), 0);
}

// ---- Destroying a model still in a space ----

// Both destroys report row 38 and take the model out of its space first: the space no longer
// lists it, and its pair departs at the next step (the record is compared, never read through).
TEST_F(QelcModelTest, DestroyingAModelInItsSpaceWarnsAndRemovesItFirst) {
  struct Case {
    const char* name;
    bool ownPool;  // QelcModelDestroyInPool with a pool of the test's, else QelcModelDestroy
  } cases[] = {{"framework pool", false}, {"given pool", true}};
  Slab slab = makeSlab(1.0, 1.0, 1.0);
  double T[16], U[16];
  identity(T);
  identity(U, 1.0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    QelcSpace* space = QelcSpaceAxisSortCreate(QelcAllAxes, 8, 8, 0);
    ASSERT_NE(space, nullptr);
    QelcModel* a = create(&slab.header);
    QelcModelSetTransformPtr(a, T);
    QelPool pool;
    QelPoolInit(&pool, 4, sizeof(QelcModel), alignof(QelcModel));
    QelcModel* doomed = k.ownPool ? QelcModelCreateInPool(&slab.header, &pool) : QelcModelCreate(&slab.header);
    ASSERT_NE(doomed, nullptr);
    QelcModelSetTransformPtr(doomed, U);
    ASSERT_EQ(QelcSpaceInsertModel(space, a), 1);
    ASSERT_EQ(QelcSpaceInsertModel(space, doomed), 1);
    ASSERT_EQ(QelcSpacePathUpdateAll(space, 0.0), 1);
    EXPECT_EQ(QelcTest::closeFetchOpen(space).hello.size(), 1u);

    {
      ZyTest::LogCapture log;
      if (k.ownPool)
        QelcModelDestroyInPool(doomed, &pool);
      else
        QelcModelDestroy(doomed);
      EXPECT_TRUE(
          log.contains("Qelc: QelcModelDestroy: model being destroyed while still in an QelcSpace.\n", Zy::kLogWarn));
    }
    EXPECT_EQ(QelPoolGetUsed(&pool), 0);
    EXPECT_EQ(QelcSpaceGetModelCount(space), 1);
    QelcSpaceModelIterator it;
    QelcSpaceModelIteratorBegin(space, &it);
    QelcModel* out = nullptr;
    EXPECT_EQ(QelcSpaceGetModel(space, &it, &out), 1);
    EXPECT_EQ(out, a);
    EXPECT_EQ(QelcSpaceGetModel(space, &it, &out), 0);
    ASSERT_EQ(QelcSpacePathUpdateAll(space, 0.0), 1);
    const QelcTest::Fetched f = QelcTest::closeFetchOpen(space);
    ASSERT_EQ(f.goodbye.size(), 1u);
    EXPECT_EQ(QelcTest::unordered(f.goodbye[0].first, f.goodbye[0].second), QelcTest::unordered(a, doomed));

    EXPECT_EQ(QelcSpaceRemoveModel(a), 1);
    QelcSpaceDestroy(space);
    QelPoolTerm(&pool);
  }
}

TEST(QelcModelWithoutFramework, CreationIsRefused) {
  ASSERT_EQ(gQelcFramework, nullptr);
  ZyTest::LogCapture log;
  EXPECT_EQ(QelcModelCreate(nullptr), nullptr);
  EXPECT_TRUE(log.contains("QelcModelCreate: No framework exists.\n", Zy::kLogDebug));
  EXPECT_EQ(QelcModelGetDefaultContactTolerance(), 0.004999999888241291);
}
