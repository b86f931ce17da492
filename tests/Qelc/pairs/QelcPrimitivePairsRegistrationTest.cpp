// The contract every primitive pair keeps: what its registration puts into the interaction table,
// the order of the models the table hands it, the counts and group record of a touching or a
// missing pair, a model at the identity without a transform, the result's pair and the types of
// the shapes it takes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "QelcContact.h"
#include "QelcCore.h"
#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcPathIntersect.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "QelcRequest.h"
#include "support/LogCapture.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::at;
using QelcPairTest::turned;
using QelcPairTest::ShapePair;

// Shared by every placement that needs no turn, and by inverse() as the start value whose
// remaining entries stay the identity's.
const lsTransform kIdentity = at({0, 0, 0});

// The rigid inverse: rows transposed, translation -R t.
lsTransform inverse(const lsTransform& t) {
  // Starting from the identity keeps whatever the two loops below do not write as an identity has
  // it.
  lsTransform r = kIdentity;
  // The rotation is orthonormal, so its transpose undoes it; a scaled matrix would not come back
  // right from here.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = t.m[j][i];
  // Each component is the negated dot product of t's translation with t's row j, because points
  // are rows and the translation sits in row 3. For at({0.99, 0, 0}) this gives {-0.99, 0, 0}.
  for (int j = 0; j < 3; ++j) r.m[3][j] = -(t.m[3][0] * t.m[j][0] + t.m[3][1] * t.m[j][1] + t.m[3][2] * t.m[j][2]);
  return r;
}

using MakeGeometry = std::function<QelcGeometry*()>;
// Makers rather than shapes: every run calls one and gets a geometry of its own, so no two runs
// share or destroy the same one.
const MakeGeometry kSphere = [] { return QelcSphereCreate(0.5); };
const MakeGeometry kBox = [] { return QelcBoxCreate(1, 1, 1); };
const MakeGeometry kPlane = [] { return QelcPlaneCreate(); };
const MakeGeometry kCapsule = [] { return QelcCapsuleCreate(0.25, 1); };    // half length 0.5
const MakeGeometry kCylinder = [] { return QelcCylinderCreate(0.5, 1); };  // half height 0.5

// A at the identity; B placed where the two overlap by 0.01, or far apart.
struct PairCase {
  // Also the key by which the single-contact test picks its rows, so a changed name here must
  // change in its lists too.
  const char* name;
  MakeGeometry a, b;
  QelcIntersectFn intersect;
  const char* function;  // the intersect's name, which its refusals carry
  lsTransform touching, apart;
};

// A plane turned so that its normal is +x, standing 0.24 beside the capsule's axis.
const lsTransform kWall = turned({0, 1, 0}, M_PI / 2, {-0.24, 0, 0});
// With the capsule's radius of 0.25 the near wall leaves 0.25 - 0.24 = 0.01 of overlap, while this
// one stands 9.75 clear of its surface.
const lsTransform kFarWall = turned({0, 1, 0}, M_PI / 2, {-10, 0, 0});
// A capsule along x, crossing A's axis 0.49 away.
const lsTransform kCrossing = turned({0, 1, 0}, M_PI / 2, {0, 0.49, 0});

// The intersect and its name.
#define INTERSECT(function) function, #function

// The placements follow from the sizes above: two spheres give 0.5 + 0.5 - 0.99 = 0.01, capsule
// and sphere 0.25 + 0.5 - 0.74 = 0.01. The box-box turn is about z, so the facing sides stay
// parallel and the depth is still 0.01. A row here takes a pair through all the loops over this
// table; cylinder-cylinder and cylinder-capsule appear only in the registration test.
const PairCase kPairs[] = {
    {"sphere-sphere", kSphere, kSphere, INTERSECT(QelcSphereSphereIntersect), at({0.99, 0, 0}), at({10, 0, 0})},
    {"box-box", kBox, kBox, INTERSECT(QelcBoxBoxIntersect), turned({0, 0, 1}, 0.3, {0, 0, 0.99}), at({0, 0, 10})},
    {"box-plane", kBox, kPlane, INTERSECT(QelcBoxPlaneIntersect), at({0, 0, -0.49}), at({0, 0, -10})},
    {"sphere-plane", kSphere, kPlane, INTERSECT(QelcSpherePlaneIntersect), at({0, 0, -0.49}), at({0, 0, -10})},
    {"capsule-plane", kCapsule, kPlane, INTERSECT(QelcCapsulePlaneIntersect), kWall, kFarWall},
    {"cylinder-plane", kCylinder, kPlane, INTERSECT(QelcCylinderPlaneIntersect), at({0, 0, -0.49}), at({0, 0, -10})},
    {"capsule-sphere", kCapsule, kSphere, INTERSECT(QelcCapsuleSphereIntersect), at({0.74, 0, 0}), at({10, 0, 0})},
    {"capsule-capsule", kCapsule, kCapsule, INTERSECT(QelcCapsuleCapsuleIntersect), kCrossing,
     turned({0, 1, 0}, M_PI / 2, {0, 10, 0})},
    {"cylinder-sphere", kCylinder, kSphere, INTERSECT(QelcCylinderSphereIntersect), at({0, 0, 0.99}), at({0, 0, 10})},
    {"box-sphere", kBox, kSphere, INTERSECT(QelcBoxSphereIntersect), at({0, 0, 0.99}), at({0, 0, 10})},
    {"box-capsule", kBox, kCapsule, INTERSECT(QelcBoxCapsuleIntersect), QelcPairTest::alongX({0, 0, 0.74}),
     at({0, 0, 10})},
    {"box-cylinder", kBox, kCylinder, INTERSECT(QelcBoxCylinderIntersect), at({0, 0, 0.99}), at({0, 0, 10})},
};

#undef INTERSECT

// Compares without a tolerance, so it suits only runs that should do the very same arithmetic, not
// runs that merely describe the same pose in another frame.
void expectSameContacts(const ShapePair& e, const ShapePair& g) {
  // An ASSERT, since the loop reads g's contacts by e's count and would reach unwritten records if
  // the counts differed. It leaves only this helper; the calling test goes on.
  ASSERT_EQ(e.result.contactCount, g.result.contactCount);
  EXPECT_EQ(e.result.groupCount, g.result.groupCount);
  for (int i = 0; i < e.result.contactCount; ++i) {
    SCOPED_TRACE(i);
    const QelcContact &a = e.contacts[i], &b = g.contacts[i];
    EXPECT_EQ(a.position.x, b.position.x);
    EXPECT_EQ(a.position.y, b.position.y);
    EXPECT_EQ(a.position.z, b.position.z);
    EXPECT_EQ(a.normal.x, b.normal.x);
    EXPECT_EQ(a.normal.y, b.normal.y);
    EXPECT_EQ(a.normal.z, b.normal.z);
    EXPECT_EQ(a.separation, b.separation);
  }
}

// Sets up the library and the shape types afresh for each test but registers no pair. Tests that
// go through the interaction table register the pairs they need first; the others call the
// intersect functions directly.
class QelcPrimitivePairsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops whatever an earlier test left, so that the registrations below start from a new
    // QelcInit.
    QelcTerm();
    QelcInit(20, 20);
    QelcSphereRegisterType();
    QelcBoxRegisterType();
    QelcPlaneRegisterType();
    QelcCapsuleRegisterType();
    QelcCylinderRegisterType();
  }
  void TearDown() override { QelcTerm(); }
};

}  // namespace

// Registers each pair in turn and looks its element up in both type orders, checking every slot,
// including those that must stay null.
TEST_F(QelcPrimitivePairsTest, RegistrationsFillIntersectPathAndSafeTimeOnly) {
  struct Registration {
    const char* name;
    int (*registerPair)();
    int first, second;
    // Both the direct and the mirrored element must hold this same function; it is never replaced
    // by one with its arguments reversed.
    QelcIntersectFn intersect;
    QelcSafeTimeFn safeTime;  // null for the pairs without one
  } registrations[] = {
      {"sphere-sphere", QelcSphereSphereRegisterInteraction, kQelcGeometrySphere, kQelcGeometrySphere,
       QelcSphereSphereIntersect, QelcSphereSphereSafeTime},
      {"box-box", QelcBoxBoxRegisterInteraction, kQelcGeometryBox, kQelcGeometryBox, QelcBoxBoxIntersect,
       QelcBoxBoxSafeTime},
      {"box-plane", QelcBoxPlaneRegisterInteraction, kQelcGeometryBox, kQelcGeometryPlane, QelcBoxPlaneIntersect,
       QelcBoxPlaneSafeTime},
      {"sphere-plane", QelcSpherePlaneRegisterInteraction, kQelcGeometrySphere, kQelcGeometryPlane,
       QelcSpherePlaneIntersect, QelcSpherePlaneSafeTime},
      {"capsule-plane", QelcCapsulePlaneRegisterInteraction, kQelcGeometryCapsule, kQelcGeometryPlane,
       QelcCapsulePlaneIntersect, nullptr},
      {"cylinder-plane", QelcCylinderPlaneRegisterInteraction, kQelcGeometryCylinder, kQelcGeometryPlane,
       QelcCylinderPlaneIntersect, nullptr},
      {"capsule-sphere", QelcCapsuleSphereRegisterInteraction, kQelcGeometryCapsule, kQelcGeometrySphere,
       QelcCapsuleSphereIntersect, QelcCapsuleSphereSafeTime},
      {"capsule-capsule", QelcCapsuleCapsuleRegisterInteraction, kQelcGeometryCapsule, kQelcGeometryCapsule,
       QelcCapsuleCapsuleIntersect, QelcCapsuleCapsuleSafeTime},
      {"cylinder-sphere", QelcCylinderSphereRegisterInteraction, kQelcGeometryCylinder, kQelcGeometrySphere,
       QelcCylinderSphereIntersect, QelcCylinderSphereSafeTime},
      {"box-sphere", QelcBoxSphereRegisterInteraction, kQelcGeometryBox, kQelcGeometrySphere, QelcBoxSphereIntersect,
       QelcBoxSphereSafeTime},
      {"box-capsule", QelcBoxCapsuleRegisterInteraction, kQelcGeometryBox, kQelcGeometryCapsule,
       QelcBoxCapsuleIntersect, QelcBoxCapsuleSafeTime},
      {"box-cylinder", QelcBoxCylinderRegisterInteraction, kQelcGeometryBox, kQelcGeometryCylinder,
       QelcBoxCylinderIntersect, QelcBoxCylinderSafeTime},
      {"cylinder-cylinder", QelcCylinderCylinderRegisterInteraction, kQelcGeometryCylinder, kQelcGeometryCylinder,
       QelcCylinderCylinderIntersect, QelcCylinderCylinderSafeTime},
      {"cylinder-capsule", QelcCylinderCapsuleRegisterInteraction, kQelcGeometryCylinder, kQelcGeometryCapsule,
       QelcCylinderCapsuleIntersect, QelcCylinderCapsuleSafeTime},
  };
  for (const Registration& r : registrations) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(1, r.registerPair());
    // For a pair of one type, such as sphere-sphere, both rounds look up the same element.
    for (const bool mirrored : {false, true}) {
      const QelcInteractionTableElement* e =
          mirrored ? QelcInteractionTableGetElementPtr(r.second, r.first) : QelcInteractionTableGetElementPtr(r.first, r.second);
      // The checks below dereference the element, so a missing one has to end the test here.
      ASSERT_NE(nullptr, e);
      // swap tells the caller to exchange the models before the call. Box-plane looked up as
      // (plane, box) has 1, looked up as (box, plane) 0, and box-box has 0 both times.
      EXPECT_EQ(mirrored && r.first != r.second ? 1u : 0u, e->swap);
      const QelcInteractions& f = e->interactions;
      EXPECT_EQ(nullptr, f.hello);
      EXPECT_EQ(nullptr, f.goodbye);
      EXPECT_EQ(r.intersect, f.intersect);
      // The generic path test works through a safe time function, so the two slots are filled
      // together or not at all: capsule-plane and cylinder-plane have neither.
      EXPECT_EQ(r.safeTime ? QelcGenericPathIntersectWithSafeTime : nullptr, f.pathIntersect);
      EXPECT_EQ(r.safeTime, f.safeTime);
      EXPECT_EQ(nullptr, f.distance);
      EXPECT_EQ(nullptr, f.approximateDistance);
      EXPECT_EQ(nullptr, f.usesMultithreading);
      EXPECT_EQ(nullptr, e->selector);
    }
  }
}

// Gives each pair in the order opposite to its registration and follows it through
// QelcHelloWithRequest and QelcIntersect, the way that uses the table's swap.
TEST_F(QelcPrimitivePairsTest, ReversedPairsReachTheirTestWithTheRegisteredFirstTypeAsA) {
  QelcBoxPlaneRegisterInteraction();
  QelcCylinderSphereRegisterInteraction();
  QelcBoxCapsuleRegisterInteraction();
  struct Case {
    const char* name;
    MakeGeometry given, other;  // the pair as the broad phase gives it: given first
    // Only the second shape is placed; the given one has no transform and so stands at the
    // identity.
    lsTransform otherPlacement;
    QelcIntersectFn expected;
    int contacts;
    lsVec3 normal;  // from the sphere or the plane towards the box or the cylinder
  } cases[] = {
      // A box resting 0.01 deep on the world plane: its four bottom corners.
      {"(plane, box)", kPlane, kBox, at({0, 0, 0.49}), QelcBoxPlaneIntersect, 4, {0, 0, 1}},
      // A sphere 0.01 deep on the top face of an upright cylinder below it.
      {"(sphere, cylinder)", kSphere, kCylinder, at({0, 0, -0.99}), QelcCylinderSphereIntersect, 1, {0, 0, -1}},
      // An upright capsule 0.01 into the side of a box beside it: its two end spheres.
      {"(capsule, box)", kCapsule, kBox, at({0.74, 0, 0}), QelcBoxCapsuleIntersect, 2, {1, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // run.a holds the shape as given and run.b the other one. These names do not move when the
    // pair's models are exchanged.
    ShapePair run(k.given(), nullptr, k.other(), &k.otherPlacement);
    QelcHelloWithRequest(&run.pair, &run.request);
    // The exchange shows in the pair itself: modelA is now the shape handed over second, the one
    // whose type was registered first.
    EXPECT_EQ(run.b.model, run.pair.modelA);
    EXPECT_EQ(run.a.model, run.pair.modelB);
    EXPECT_EQ(k.expected, run.pair.intersect);
    EXPECT_EQ(1, QelcIntersect(&run.pair, &run.result));
    ASSERT_EQ(k.contacts, run.result.contactCount);
    for (int i = 0; i < k.contacts; ++i) {
      const QelcContact& c = run.contacts[i];
      // The contacts name the models in the exchanged order too, which is what gives the normal
      // its sense: it points towards modelA.
      EXPECT_EQ(run.b.model, c.modelA);
      EXPECT_NEAR(k.normal.x, c.normal.x, 1e-15);
      EXPECT_NEAR(k.normal.y, c.normal.y, 1e-15);
      EXPECT_NEAR(k.normal.z, c.normal.z, 1e-15);
      // Separation is negative for overlap. For the capsule and the box, the box's side lies at
      // 0.74 - 0.5 = 0.24 and the capsule reaches 0.25, hence -0.01.
      EXPECT_NEAR(-0.01, c.separation, 1e-12);
    }
  }
}

// Runs the pairs that can give one contact at most through rows of room and limits, starting from
// stale values to tell what is written from what was there.
TEST_F(QelcPrimitivePairsTest, SingleContactPairsWriteContactAndGroupZero) {
  // Each pair touches 0.01 deep with a sphere of radius 0.5 in it.
  const char* singles[] = {"sphere-sphere", "sphere-plane", "capsule-sphere", "cylinder-sphere", "box-sphere"};
  // Sphere-sphere and sphere-plane ask the capacity alone whether a contact can be served.
  const char* capacityAlone[] = {"sphere-sphere", "sphere-plane"};
  // Contacts and groups are the counts after the call. They can be 0 although the answer is 1: the
  // shapes touch, but there was no room to record it.
  struct Expected {
    int answer, contacts, groups;
  };
  struct Row {
    const char* what;
    int capacity, maxCount, groupMax, computeArea;
    // Room of 0 still answers 1, negative room answers 0. With capacity 8 and max count -1 the
    // minimum is -1, so most pairs answer 0, while the two that look at the capacity alone write
    // their contact.
    Expected most, byCapacity;  // the pairs that read min(capacity, max count), the two that do not
  } rows[] = {
      {"capacity 0", 0, 4, 4, 0, {1, 0, 0}, {1, 0, 0}},
      {"max count 0", 8, 0, 4, 0, {1, 0, 0}, {1, 0, 0}},
      {"group max 0", 8, 4, 0, 0, {1, 1, 0}, {1, 1, 0}},
      {"defaults", 8, 4, 4, 0, {1, 1, 1}, {1, 1, 1}},
      {"area wanted", 8, 4, 4, 1, {1, 1, 1}, {1, 1, 1}},
      {"max count -1", 8, -1, 4, 0, {0, 0, 0}, {1, 1, 1}},
      {"capacity -1", -1, 4, 4, 0, {0, 0, 0}, {0, 0, 0}},
  };
  // Compares text, not pointers, as equal literals in different tables need not share an address.
  auto isIn = [](const char* name, const auto& names) {
    for (const char* s : names)
      if (std::string(s) == name) return true;
    return false;
  };
  for (const PairCase& p : kPairs) {
    if (!isIn(p.name, singles)) continue;
    for (const Row& r : rows) {
      SCOPED_TRACE(testing::Message() << p.name << ", " << r.what);
      const Expected& e = isIn(p.name, capacityAlone) ? r.byCapacity : r.most;
      ShapePair run(p.a(), nullptr, p.b(), &p.touching);
      // Set after construction, so that the row's values replace those the ShapePair starts with.
      run.result.capacity = r.capacity;
      run.request.contactMaxCount = r.maxCount;
      run.request.groupMaxCount = r.groupMax;
      run.request.computeArea = r.computeArea;
      // Stale values that the pair must overwrite or leave alone.
      run.result.contactCount = 3;
      run.result.groupCount = 2;
      // Values other than 0, so that the zeros expected below can only come from the pair's own
      // writing.
      run.contacts[0].index1 = run.contacts[0].index2 = 7;
      run.contacts[0].volume = 5.0;
      run.contacts[0].surfaceIndex = 1;
      EXPECT_EQ(e.answer, p.intersect(&run.pair, &run.result));
      // Also holds for the rows that answer 0: negative room clears the stale 3 and 2, unlike the
      // refusals tested further down, which leave the counts alone.
      EXPECT_EQ(e.contacts, run.result.contactCount);
      EXPECT_EQ(e.groups, run.result.groupCount);
      // Without a contact, record 0 still holds the stale values, so there is nothing to compare.
      if (e.contacts == 0) continue;
      const QelcContact& c = run.contacts[0];
      EXPECT_NEAR(-0.01, c.separation, 1e-12);
      EXPECT_EQ(0.0, c.volume);
      EXPECT_EQ(0, c.surfaceIndex);
      EXPECT_EQ(0, c.index1);  // the side of the capsule, the cylinder's face: feature 0
      EXPECT_EQ(0, c.index2);
      EXPECT_EQ(c.normal.x, run.result.normal.x);  // the summed normal is the contact's
      EXPECT_EQ(c.normal.y, run.result.normal.y);
      EXPECT_EQ(c.normal.z, run.result.normal.z);
      // Group max 0 drops the group but keeps the contact, so the contact is checked before this
      // point.
      if (e.groups == 0) continue;
      const QelcContactGroup& g = run.result.groups[0];
      EXPECT_EQ(1, g.count);
      EXPECT_EQ(c.normal.x, g.normal.x);
      EXPECT_EQ(c.normal.y, g.normal.y);
      EXPECT_EQ(c.normal.z, g.normal.z);
      // The surface is 1 when no area is asked for. For sphere-sphere the row with the area wanted
      // checks the count and normal of the group, not its surface.
      if (!r.computeArea) {
        EXPECT_EQ(1.0, g.surface);
      } else if (std::string(p.name) != "sphere-sphere") {
        EXPECT_DOUBLE_EQ(M_PI / 4, g.surface);  // π r², r = 0.5
      }
    }
  }
}

// A result may be used again for the next test, so a miss has to set both counts to 0, or the
// caller would read the former contacts as new ones.
TEST_F(QelcPrimitivePairsTest, AMissClearsStaleCounts) {
  for (const PairCase& p : kPairs) {
    SCOPED_TRACE(p.name);
    ShapePair run(p.a(), nullptr, p.b(), &p.apart);
    run.result.contactCount = 3;
    run.result.groupCount = 2;
    EXPECT_EQ(0, p.intersect(&run.pair, &run.result));
    EXPECT_EQ(0, run.result.contactCount);
    EXPECT_EQ(0, run.result.groupCount);
  }
}

// Checks each side separately, comparing a null transform with an explicit identity in the same
// pose.
TEST_F(QelcPrimitivePairsTest, AModelWithoutATransformStandsAtTheIdentity) {
  for (const PairCase& p : kPairs) {
    SCOPED_TRACE(p.name);
    // A at the identity, then B at the identity with A placed by the inverse.
    const lsTransform aForB = inverse(p.touching);
    // These two differ only in how A's identity is given, so their contacts must agree to the last
    // bit.
    ShapePair placedA(p.a(), &kIdentity, p.b(), &p.touching), bareA(p.a(), nullptr, p.b(), &p.touching);
    // The inverse keeps the relative pose with B at the origin. For the spheres, A then stands at
    // x = -0.99.
    ShapePair placedB(p.a(), &aForB, p.b(), &kIdentity), bareB(p.a(), &aForB, p.b(), nullptr);
    for (ShapePair* run : {&placedA, &bareA, &placedB, &bareB}) EXPECT_EQ(1, p.intersect(&run->pair, &run->result));
    // Guards against two empty results passing as equal.
    EXPECT_GE(placedA.result.contactCount, 1);
    EXPECT_GE(placedB.result.contactCount, 1);
    // Compared within each placement only: the contacts of placedA and placedB are in different
    // frames.
    expectSameContacts(placedA, bareA);
    expectSameContacts(placedB, bareB);
  }
}

TEST_F(QelcPrimitivePairsTest, AResultWithoutAPairServesThePairTested) {
  // The multi-contact pairs reduce through the result's pair (its request and tolerances): a
  // result handed over without one is taken for the pair being tested.
  for (const PairCase& p : kPairs) {
    SCOPED_TRACE(p.name);
    ShapePair named(p.a(), nullptr, p.b(), &p.touching), bare(p.a(), nullptr, p.b(), &p.touching);
    // Low enough to make the reduction work where a pair finds more, as a box lying flat on a
    // plane does with its four corners.
    named.request.contactMaxCount = bare.request.contactMaxCount = 2;
    bare.result.pair = nullptr;
    EXPECT_EQ(1, named.run(p.intersect));
    EXPECT_EQ(1, bare.run(p.intersect));
    // The pair tested is written into the result and stays there after the call.
    EXPECT_EQ(&bare.pair, bare.result.pair);
    EXPECT_GE(named.result.contactCount, 1);
    EXPECT_LE(named.result.contactCount, 2);
    expectSameContacts(named, bare);
  }
}

// These refusals answer 0, log one message and leave the result as it was, including its pair.
// That differs from a miss, which clears the counts.
TEST_F(QelcPrimitivePairsTest, RefusesAResultOfAnotherPairAndShapesOfOtherTypes) {
  // A shape the pair does not take: a box for a sphere, a sphere for any other.
  auto otherThan = [](const MakeGeometry& make) {
    // Made only to read its type and destroyed at once; what goes back is a maker, not a shape.
    QelcGeometry* g = make();
    const bool sphere = g->typeId == kQelcGeometrySphere;
    QelcGeometryDestroy(g);
    return sphere ? kBox : kSphere;
  };
  for (const PairCase& p : kPairs) {
    struct Case {
      const char* what;
      MakeGeometry a, b;
      bool resultOfAnotherPair;
      const char* message;
    } cases[] = {
        {"the result of another pair", p.a, p.b, true, "The result belongs to another pair.\n"},
        {"A of another type", otherThan(p.a), p.b, false, "The models' geometries are not of the pair's types.\n"},
        {"B of another type", p.a, otherThan(p.b), false, "The models' geometries are not of the pair's types.\n"},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << p.name << ", " << k.what);
      ShapePair run(k.a(), nullptr, k.b(), &p.touching), other(p.a(), nullptr, p.b(), &p.touching);
      // other is a complete pair of the right types, so the result's owner is the only thing wrong
      // in this case.
      if (k.resultOfAnotherPair) run.result.pair = &other.pair;
      // Remembered before the call, because the first case expects other's pair to remain and the
      // remaining cases the result's own.
      QelcModelPair* const owner = run.result.pair;
      run.result.contactCount = 3;
      run.result.groupCount = 2;
      // Starts after both ShapePairs are built, so that the single message counted below is the
      // intersect's.
      ZyTest::LogCapture log;
      EXPECT_EQ(0, p.intersect(&run.pair, &run.result));
      EXPECT_TRUE(log.contains(std::string(p.function) + ": " + k.message, Zy::kLogDebug));
      EXPECT_EQ(1u, log.size());
      EXPECT_EQ(3, run.result.contactCount);  // the result as it was
      EXPECT_EQ(2, run.result.groupCount);
      EXPECT_EQ(owner, run.result.pair);
    }
  }
}

// Breaks one input at a time in an otherwise touching pair, so an answer of 0 can only come from
// the refusal.
TEST_F(QelcPrimitivePairsTest, RefusesNullRecordsAndTransformsThatAreNotFinite) {
  for (const PairCase& p : kPairs) {
    struct Case {
      const char* what;
      const char* message;
    } cases[] = {
        {"no pair", "Pair is null.\n"},
        {"no result", "Result is null.\n"},
        {"no request", "The pair's request is null.\n"},
        {"a transform with a NaN", "A model's transform is not finite.\n"},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << p.name << ", " << k.what);
      // A copy, as the table's placement serves the other cases and tests.
      lsTransform placed = p.touching;
      // Puts the NaN into the y translation of B. The std::string makes this a comparison of text;
      // two char pointers would compare addresses.
      if (k.what == std::string("a transform with a NaN")) placed.m[3][1] = std::nan("");
      ShapePair run(p.a(), nullptr, p.b(), &placed);
      if (k.what == std::string("no request")) run.pair.request = nullptr;
      run.result.contactCount = 3;
      run.result.groupCount = 2;
      ZyTest::LogCapture log;
      // Only the argument becomes null; run keeps its records, so the counts can still be read
      // after the call.
      QelcModelPair* pair = k.what == std::string("no pair") ? nullptr : &run.pair;
      QelcIntersectResult* result = k.what == std::string("no result") ? nullptr : &run.result;
      EXPECT_EQ(0, p.intersect(pair, result));
      EXPECT_TRUE(log.contains(std::string(p.function) + ": " + k.message, Zy::kLogDebug));
      // One message per refusal: the checks stop at the first thing found wrong.
      EXPECT_EQ(1u, log.size());
      EXPECT_EQ(3, run.result.contactCount);
      EXPECT_EQ(2, run.result.groupCount);
    }
  }
}
