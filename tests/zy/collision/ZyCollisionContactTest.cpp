// The contact and pair views over records of the collision layer.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionContact>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionGeometryPair>
#include <Zy/ZyMaterial>
#include <Zy/ZySmartPtr>
#include <Zy/ZySphere>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "QelcContact.h"
#include "QelcModelPair.h"
#include "support/CollisionGeometryWorld.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyCollisionContact;
using Zy::ZyCollisionGeometry;
using Zy::ZyMaterial;

// Checks the views that wrap a contact record and a pair record without owning them. Most tests
// fill a QelcContact by hand, wrap its address in a ZyCollisionContact and compare the view's
// answers with what was written. setPenetration writes into the record itself, so the record has
// to outlive the view. Geometries and materials are reached through models, and the material test
// adds its geometries to the universe first so that the material table supplies the index.
class ZyCollisionContactTest : public ZyTest::CollisionGeometryWorld {
 protected:
  // A contact at the origin with normal z, penetrating by 0.01.
  static QelcContact contactAtOrigin(int16_t surface) {
    QelcContact c;
    QelcContactInit(&c);
    c.normal = {0.0, 0.0, 1.0};
    c.separation = -0.01;
    c.surfaceIndex = surface;
    return c;
  }
};

// A position on one surface is moved across the gap, along the normal, for the other side.
TEST_F(ZyCollisionContactTest, EachSideSeesThePointOnItsOwnSurface) {
  struct Case {
    int16_t surface;
    double z0, z1;  // side 0, side 1
  };
  // The stored point is the origin, and surface names the side it lies on. For surface 1, side 0
  // reads 0 + (-0.01) * 1 = -0.01; for surface 0, side 1 reads 0 - (-0.01) * 1 = 0.01. Surface -1
  // names neither side, so nothing moves.
  const Case cases[] = {{1, -0.01, 0.0}, {0, 0.0, 0.01}, {-1, 0.0, 0.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.surface);
    QelcContact c = contactAtOrigin(k.surface);
    const ZyCollisionContact view(&c, nullptr, nullptr);
    double p[3];
    view.getPosition(p, 0);
    EXPECT_EQ(p[0], 0.0);
    EXPECT_EQ(p[1], 0.0);
    EXPECT_DOUBLE_EQ(p[2], k.z0);
    view.getPosition(p, 1);
    EXPECT_DOUBLE_EQ(p[2], k.z1);
    EXPECT_EQ(view.getSurfaceIndex(), k.surface);
  }
}

TEST_F(ZyCollisionContactTest, PenetrationIsTheNegatedSeparation) {
  QelcContact c = contactAtOrigin(1);
  ZyCollisionContact view(&c, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(view.getPenetration(), 0.01);
  // The setter flips the sign on the way in as the getter does on the way out, so 0.25 lands in c
  // as -0.25.
  view.setPenetration(0.25);
  EXPECT_EQ(c.separation, -0.25);
  double n[3];
  view.getNormal(n);
  EXPECT_EQ(n[2], 1.0);
}

// The record's models name the geometries; their materials come per feature index, and a
// geometry without material has no material index.
TEST_F(ZyCollisionContactTest, MaterialsComeFromTheGeometriesOfTheRecord) {
  auto* sphere = new Zy::ZySphere(1);
  const Zy::ZySmartPtr<ZyMaterial> steel(new ZyMaterial);
  steel->setName("steel");
  auto* a = new ZyCollisionGeometry(sphere, steel);
  auto* b = new ZyCollisionGeometry(new Zy::ZyBox(1, 1, 1));
  ASSERT_TRUE(universe->addCollisionGeometry(a));
  ASSERT_TRUE(universe->addCollisionGeometry(b));
  QelcContact c = contactAtOrigin(0);
  c.modelA = a->getQelcModel();
  c.modelB = b->getQelcModel();
  // Neither shape has a material map, so these feature indices select no map entry and the
  // geometry's own material answers. They differ so that swapped sides would show.
  c.index1 = 4;
  c.index2 = 2;
  c.dimensions[0] = 0;
  c.dimensions[1] = 2;
  const ZyCollisionContact view(&c, a->getQelcModel(), b->getQelcModel());
  EXPECT_EQ(view.getCollisionGeometry1(), a);
  EXPECT_EQ(view.getCollisionGeometry2(), b);
  // Compared with a->getMaterial() and not with steel, because on entering the universe the
  // geometry takes the table's own object of that name. The table's "default" comes first, which
  // leaves 1 for "steel".
  EXPECT_EQ(view.getMaterial1(), a->getMaterial());
  EXPECT_EQ(view.getMaterialIndex1(), 1u);  // the table's "steel"
  EXPECT_EQ(view.getMaterial2(), nullptr);
  EXPECT_EQ(view.getMaterialIndex2(), ZyMaterial::INVALID_INDEX);
  int i1 = 0, i2 = 0;
  view.getIndices(&i1, &i2);
  EXPECT_EQ(i1, 4);
  EXPECT_EQ(i2, 2);
  short d1 = -1, d2 = -1;
  view.getDimensions(&d1, &d2);
  EXPECT_EQ(d1, 0);
  EXPECT_EQ(d2, 2);
  EXPECT_TRUE(view.isOfExactClassType(1, Zy::ZySphere::getStaticClassType()));
  EXPECT_FALSE(view.isOfExactClassType(1, Zy::ZyBox::getStaticClassType()));
  EXPECT_TRUE(view.isOfExactClassType(2, Zy::ZyBox::getStaticClassType()));
  EXPECT_FALSE(view.isOfExactClassType(2, Zy::ZyGeometry::getStaticClassType()));
}

// A view of no record refuses every read and write with its name: zeros, null, no material
// index, no surface.
TEST_F(ZyCollisionContactTest, AViewOfANullRecordRefusesEveryCall) {
  ZyCollisionContact view(nullptr, nullptr, nullptr);
  // Starting at 7 makes a zero afterwards proof that the refused call wrote its outputs.
  double v[3] = {7, 7, 7};
  short d1 = 7, d2 = 7;
  int i1 = 7, i2 = 7;
  struct Case {
    const char* function;
    std::function<bool()> zeroAnswer;
  };
  // The lambdas capture by reference, so the variables above must live until the loop has run.
  // getPosition sets v back to 7 because getNormal has already zeroed it. setPenetration returns
  // nothing to judge, so the log check in the loop carries most of its case.
  const Case cases[] = {
      {"getNormal", [&] { view.getNormal(v); return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0; }},
      {"getPosition", [&] { v[0] = v[1] = v[2] = 7; view.getPosition(v, 1); return v[0] == 0.0 && v[2] == 0.0; }},
      {"getPenetration", [&] { return view.getPenetration() == 0.0; }},
      {"setPenetration", [&] { view.setPenetration(0.5); return view.getQelcContact() == nullptr; }},
      {"getDimensions", [&] { view.getDimensions(&d1, &d2); return d1 == 0 && d2 == 0; }},
      {"getIndices", [&] { view.getIndices(&i1, &i2); return i1 == 0 && i2 == 0; }},
      {"getIndex1", [&] { return view.getIndex1() == 0; }},
      {"getIndex2", [&] { return view.getIndex2() == 0; }},
      {"getSurfaceIndex", [&] { return view.getSurfaceIndex() == -1; }},
      {"getCollisionGeometry1", [&] { return view.getCollisionGeometry1() == nullptr; }},
      {"getCollisionGeometry2", [&] { return view.getCollisionGeometry2() == nullptr; }},
      {"getMaterial1", [&] { return view.getMaterial1() == nullptr; }},
      {"getMaterial2", [&] { return view.getMaterial2() == nullptr; }},
      {"getMaterialIndex1", [&] { return view.getMaterialIndex1() == ZyMaterial::INVALID_INDEX; }},
      {"getMaterialIndex2", [&] { return view.getMaterialIndex2() == ZyMaterial::INVALID_INDEX; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    // A new capture for each case keeps one call's message from satisfying the next check.
    ZyTest::LogCapture log;
    EXPECT_TRUE(c.zeroAnswer());
    EXPECT_TRUE(log.contains(std::string("ZyCollisionContact::") + c.function + ": the contact record is null.\n",
                             Zy::kLogDebug));
  }
}

TEST_F(ZyCollisionContactTest, APairHandleReadsItsRecordAndANullOneAnswersNothing) {
  const Zy::ZyCollisionGeometryPair none;
  EXPECT_FALSE(none.getWasIntersecting());
  EXPECT_EQ(none.getUserData(), nullptr);
  ZyCollisionGeometry* first = nullptr;
  ZyCollisionGeometry* second = nullptr;
  none.getCollisionGeometryPair(&first, &second);
  EXPECT_EQ(first, nullptr);

  ZyCollisionGeometry a(new Zy::ZyBox(1, 1, 1));
  ZyCollisionGeometry b(new Zy::ZyBox(1, 1, 1));
  QelcModelPair record;
  // The reset binds the record to the two models and must come before the handle reads it; the
  // intersecting flag is expected to be off afterwards.
  QelcModelPairReset(&record, a.getQelcModel(), b.getQelcModel());
  Zy::ZyCollisionGeometryPair pair(&record);
  pair.getCollisionGeometryPair(&first, &second);
  EXPECT_EQ(first, &a);
  EXPECT_EQ(second, &b);
  EXPECT_FALSE(pair.getWasIntersecting());
  // Set on the record after the handle was made, the flag still shows, so the handle reads the
  // record at each call and keeps no copy.
  QelcModelPairSetWasIntersecting(&record, 1);
  EXPECT_TRUE(pair.getWasIntersecting());
  int data = 0;
  pair.setUserData(&data);
  EXPECT_EQ(pair.getUserData(), &data);
}

}  // namespace
