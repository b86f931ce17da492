// Grasp quality from friction-cone wrenches. The two-contact grasp holds a part between contacts
// at z = −0.5 (normal +z) and z = +0.5 (normal −z), tangent x, cone angle 0.5, patch radius 0.01.
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyGrasp>
#include <Zy/ZyMaterial>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyPart>
#include <Zy/ZyRigidBodyResponseModel>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "QeldBody.h"
#include "QeldContact.h"
#include "QeldWorld.h"
#include "support/BridgeScene.h"
#include "support/LogCapture.h"

namespace {

using Vector = ZyMath::Vector3T<double>;
using ZyMath::Vector6;
using Zy::ZyGrasp;
using Zy::ZyMaterialBase;

constexpr double kPi = 3.141592653589793;

void holdBetweenTwoContacts(ZyGrasp& grasp) {
  grasp.addWrench(Vector(0, 0, 1), Vector(0, 0, -0.5), Vector(1, 0, 0), 0.5, 0.01);
  grasp.addWrench(Vector(0, 0, -1), Vector(0, 0, 0.5), Vector(1, 0, 0), 0.5, 0.01);
}

double distance(const Vector& a, const Vector& b) { return (a - b).length(); }

TEST(ZyGrasp, TooFewWrenchesOrANarrowSingleConeGiveZero) {
  ZyGrasp empty(nullptr);
  EXPECT_EQ(empty.computeGraspQuality(), 0.0);
  EXPECT_EQ(empty.getFacetList().size(), 0u);
  EXPECT_EQ(empty.getMinDistance(), DBL_MAX);

  // One cone's edges are 2θ apart: 2θ + θ reaches π only from θ = π/3 on.
  struct Case {
    double coneAngle;
    bool passes;
  } cases[] = {{0.5, false}, {kPi / 3.0 - 1e-3, false}, {1.1, true}};
  for (const Case& c : cases) {
    ZyGrasp grasp(nullptr);
    grasp.addWrench(Vector(0, 0, 1), Vector(), Vector(1, 0, 0), c.coneAngle, 0.01);
    EXPECT_EQ(grasp.testNormalCone(), c.passes) << c.coneAngle;
    if (!c.passes) {
      EXPECT_EQ(grasp.computeGraspQuality(), 0.0);
    }
  }
}

// Two opposing cones enclose the origin: the quality is the nearest facet's distance, the same
// for a second computation, whose facets are appended to the first's.
TEST(ZyGrasp, TwoOpposingContactsHoldThePart) {
  ZyGrasp grasp(nullptr);
  holdBetweenTwoContacts(grasp);
  ASSERT_EQ(grasp.getWrenchList().size(), 8u);
  EXPECT_TRUE(grasp.testNormalCone());
  EXPECT_EQ(grasp.getMinDistance(), DBL_MAX);
  const double q = grasp.computeGraspQuality();
  EXPECT_GT(q, 0.0);
  EXPECT_LT(q, 1.0);
  EXPECT_NEAR(distance(grasp.centroid, Vector()), 0.0, 1e-15);
  const size_t facets = grasp.getFacetList().size();
  ASSERT_GT(facets, 0u);
  EXPECT_EQ(grasp.getMinDistance(), q);
  for (const ZyGrasp::GraspFacet& f : grasp.getFacetList()) {
    EXPECT_GE(f.distance, q);
    EXPECT_NEAR(f.normal.length(), 1.0, 1e-12);
  }
  EXPECT_EQ(grasp.computeGraspQuality(), q);
  EXPECT_EQ(grasp.getFacetList().size(), 2 * facets);
  EXPECT_EQ(grasp.getMinDistance(), q);
}

// Contacts all at one point under torques about the origin: every torque is e × 0 = 0, the hull
// is flat in six dimensions and qhull gives no hull (a non-zero exit): no facets are read.
TEST(ZyGrasp, AHullQhullCannotMakeGivesZeroAndNoFacets) {
  ZyGrasp grasp(nullptr);
  grasp.torqueAboutCentroid = false;
  grasp.addWrench(Vector(0, 0, 1), Vector(), Vector(1, 0, 0), 0.5, 0.0);
  grasp.addWrench(Vector(0, 0, -1), Vector(), Vector(1, 0, 0), 0.5, 0.0);
  EXPECT_TRUE(grasp.testNormalCone());
  ZyTest::LogCapture quiet;
  EXPECT_EQ(grasp.computeGraspQuality(), 0.0);
  EXPECT_EQ(grasp.getFacetList().size(), 0u);
}

// A cone angle outside [0, π/2) is π/4: the forces are (n ± t)/√2 and (n ± b)/√2, b = t × n, at
// p ± r·b and p ± r·t; without the patch (or with r = 0) all at p; torques about the origin are
// e × q at once.
TEST(ZyGrasp, WrenchesAreTheConeEdgesAtTheirPatchPoints) {
  const Vector n(0, 0, 1), t(1, 0, 0), b(0, -1, 0), p(1, 2, 3);
  const double h = std::sqrt(0.5), r = 0.25;
  const Vector edges[4] = {(n + t) * h, (n - t) * h, (n + b) * h, (n - b) * h};
  const Vector spread[4] = {p + b * r, p - b * r, p + t * r, p - t * r};
  for (double angle : {-0.1, kPi / 2.0, 3.0}) {
    ZyGrasp grasp(nullptr);
    grasp.addWrench(n, p, t, angle, r);
    grasp.addWrench(n, p, t, angle, 0.0);
    grasp.usePatch = false;
    grasp.addWrench(n, p, t, angle, r);
    grasp.torqueAboutCentroid = false;
    grasp.addWrench(n, p, t, angle, 0.0);
    const auto& w = grasp.getWrenchList();
    ASSERT_EQ(w.size(), 16u);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(distance(w[4 * k + i].getFirst(), edges[i]), 0.0, 1e-15);
      EXPECT_NEAR(distance(w[i].getSecond(), spread[i]), 0.0, 1e-15);
      EXPECT_EQ(w[4 + i].getSecond(), p);
      EXPECT_EQ(w[8 + i].getSecond(), p);
      EXPECT_NEAR(distance(w[12 + i].getSecond(), edges[i].cross(p)), 0.0, 1e-15);
    }
  }
}

// Points (0, 4, 0) and (0, 0, 0) with forces x and y: centroid (0, 2, 0), q' = ±(0, 2, 0),
// torques x × (0, 2, 0) = (0, 0, 2) and y × (0, −2, 0) = 0; normalised by the mean distance 2.
TEST(ZyGrasp, TranslateWrenchPositionTakesTorquesAboutTheCentroid) {
  for (bool normalize : {false, true}) {
    Zy::ZyArray<Vector6> w;
    w.push_back(Vector6(Vector(1, 0, 0), Vector(0, 4, 0)));
    w.push_back(Vector6(Vector(0, 1, 0), Vector(0, 0, 0)));
    Vector centroid(9, 9, 9);
    ZyGrasp::translateWrenchPosition(w, centroid, normalize);
    EXPECT_EQ(centroid, Vector(0, 2, 0));
    EXPECT_EQ(w[0], Vector6(1, 0, 0, 0, 0, normalize ? 1.0 : 2.0));
    EXPECT_EQ(w[1], Vector6(0, 1, 0, 0, 0, 0));
  }
  Zy::ZyArray<Vector6> none;
  Vector centroid(9, 9, 9);
  ZyGrasp::translateWrenchPosition(none, centroid, true);
  EXPECT_EQ(centroid, Vector(9, 9, 9));
}

// Contacts of the part from low-level records: the normal points into the part whichever slot
// it holds, the patch radius is the penetration; a contact of other parts is skipped.
class GraspFromContacts : public ::testing::Test {
 protected:
  void SetUp() override { world = QeldWorldCreate(8, 8); }
  void TearDown() override { QeldWorldDestroy(world); }
  Zy::ZyDynamicsContact* make(Zy::ZyPart* first, Zy::ZyPart* second, double z, double nz) {
    QeldContact* c = QeldContactCreate(world);
    QeldContactSetBodies(c, first ? first->getQeldBody() : nullptr, second ? second->getQeldBody() : nullptr);
    QeldContactSetNormal(c, 0.0, 0.0, nz);
    QeldContactSetPosition(c, 0.0, 0.0, z);
    QeldContactSetPenetration(c, 0.01);
    return reinterpret_cast<Zy::ZyDynamicsContact*>(c);
  }
  Zy::ZyPart part{1.0}, finger{1.0}, bystander{1.0};
  QeldWorld* world = nullptr;
};

TEST_F(GraspFromContacts, EachContactAddsItsConeOrientedIntoThePart) {
  Zy::ZyArray<Zy::ZyDynamicsContact*> contacts;
  contacts.push_back(make(&part, &finger, -0.5, 1.0));    // part first: normal kept, +z
  contacts.push_back(make(&finger, &part, 0.5, 1.0));     // part second: normal negated, −z
  contacts.push_back(make(&finger, &bystander, 3.0, 1.0));
  ZyGrasp grasp(nullptr);
  grasp.addContacts(contacts, &part, 0.5);
  const auto& w = grasp.getWrenchList();
  ASSERT_EQ(w.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(w[i].getFirst()[2], (i < 4 ? 1.0 : -1.0) * std::cos(0.5), 1e-15) << i;
    const Vector offset = w[i].getSecond() - Vector(0, 0, i < 4 ? -0.5 : 0.5);
    EXPECT_NEAR(offset.length(), 0.01, 1e-15) << i;
    EXPECT_NEAR(offset[2], 0.0, 1e-15) << i;
  }
  EXPECT_GT(grasp.computeGraspQuality(), 0.0);
}

TEST_F(GraspFromContacts, BadInputIsRefusedAndAddsNothing) {
  ZyGrasp grasp(nullptr);
  ZyTest::LogCapture log;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  grasp.addWrench(Vector(nan, 0, 1), Vector(), Vector(1, 0, 0), 0.5, 0.0);
  grasp.addWrench(Vector(0, 0, 1), Vector(), Vector(1, 0, 0), nan, 0.0);
  grasp.addWrench(Vector(0, 0, 1), Vector(), Vector(1, 0, 0), 0.5, std::numeric_limits<double>::infinity());
  grasp.addContact(nullptr, 0, 0.5);
  grasp.addContact(make(&part, &finger, 0.0, 1.0), 2, 0.5);
  grasp.addContacts(Zy::ZyArray<Zy::ZyDynamicsContact*>(), nullptr, 0.5);
  EXPECT_EQ(grasp.getWrenchList().size(), 0u);
  EXPECT_TRUE(log.contains("ZyGrasp::addWrench: Input is not finite.\n"));
  EXPECT_EQ(log.count("ZyGrasp::addWrench: Cone angle is not a number or patch radius not finite.\n"), 2u);
  EXPECT_TRUE(log.contains("ZyGrasp::addContact: Contact is null.\n"));
  EXPECT_TRUE(log.contains("ZyGrasp::addContact: Side 2 is neither 0 nor 1.\n"));
  EXPECT_TRUE(log.contains("ZyGrasp::addContacts: Part is null.\n"));
  EXPECT_EQ(grasp.getFrictionConeAngleFromContactProperties(nullptr, nullptr), 0.0);
  EXPECT_TRUE(log.contains("ZyGrasp::getFrictionConeAngleFromContactProperties: Material is null.\n"));
}

// The cone's half-angle atan(μ) of a scaled-box contact material; any other model warns and
// gives 0, as does a grasp without a universe.
class GraspConeAngle : public ZyTest::BridgeScene {};

TEST_F(GraspConeAngle, IsAtanMuOfAScaledBoxContactMaterial) {
  const char* warning =
      "getFrictionConeAngleFromContactProperties: contact property should be set to kFrictionModelScaledBox for a "
      "valid friction cone angle.\n";
  struct Case {
    const char* name;
    ZyMaterialBase::FrictionModel model;
    double mu, angle;
  } cases[] = {
      {"scaled box, 0.5", ZyMaterialBase::kFrictionModelScaledBox, 0.5, 0.4636476090008061},
      {"scaled box, 1", ZyMaterialBase::kFrictionModelScaledBox, 1.0, kPi / 4.0},
      {"scaled box, 2 (asin would be NaN)", ZyMaterialBase::kFrictionModelScaledBox, 2.0, std::atan(2.0)},
      {"box", ZyMaterialBase::kFrictionModelBox, 0.5, 0.0},
  };
  Zy::ZyMaterialTable* table = universe->getRigidBodyResponseModel()->getMaterialTable();
  ZyGrasp grasp(universe);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zy::ZyMaterial m;
    m.setName(c.name);
    m.setFrictionModel(ZyMaterialBase::kFrictionAxisLinear, c.model);
    m.setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinear, c.mu);
    const Zy::ZyMaterial* registered = table->registerMaterial(&m);
    ASSERT_NE(registered, nullptr);
    ZyTest::LogCapture log;
    EXPECT_DOUBLE_EQ(grasp.getFrictionConeAngleFromContactProperties(registered, registered), c.angle);
    EXPECT_EQ(log.count(warning), c.angle == 0.0 ? 1u : 0u);
  }
  ZyTest::LogCapture log;
  EXPECT_EQ(ZyGrasp(nullptr).getFrictionConeAngleFromContactProperties(0ul, 0ul), 0.0);
  EXPECT_EQ(grasp.getFrictionConeAngleFromContactProperties(999ul, 0ul), 0.0);
  EXPECT_EQ(log.count(warning), 2u);
}

}  // namespace
