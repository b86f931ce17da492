// The signed-distance level set: fields of a sphere and a slab, a subtracted box, values one
// step away, gradients beside a flat surface, mass properties, the text dump and refusals.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyIntersect>
#include <Zy/ZyLevelSetSDF>
#include <Zy/ZyPlane>
#include <Zy/ZySmartPtr>
#include <Zy/ZySphere>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "support/DumpText.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyCoord3D;
using Zy::ZyHashGrid3D;
using Zy::ZyLevelSet;
using Zy::ZyLevelSetSDF;
using Zy::ZySmartPtr;
using Zy::ZyTransform;
using Vec3 = ZyLevelSet::Vec3;
using MicroCell = ZyHashGrid3D::MicroCell;

// Eight cells of 0.25 make a block two units wide, and block k is centred at 2k on each axis:
// block 0 spans -1 to 1, block 5 spans 9 to 11. The expected coordinates below depend on this.
constexpr uint32_t kN[3] = {8, 8, 8};
constexpr double kH = 0.25;

ZyTransform at(double x, double y, double z) {
  ZyTransform t;
  t.setTranslation(Vec3(x, y, z));
  return t;
}

// The micro cell whose corner 0 is the vertex at p.
const MicroCell* cellAt(const ZyLevelSet& ls, const Vec3& p) {
  // The nudge of a tenth of a cell moves the lookup off the shared grid point, so rounding can't
  // pick a neighbouring cell. Points passed here must lie in a block that exists, since valueAt
  // hands the cell straight to the tree.
  const double q = 0.1 * ls.getGrid()->getH();
  return ls.getGrid()->getMicroCell(p + Vec3(q, q, q));
}
// Reads through the CSG tree's root rather than a data array, so the tests see the value the whole
// tree yields at corner 0.
float valueAt(const ZyLevelSet& ls, const Vec3& p) { return ls.getCSGTree()->traverse(cellAt(ls, p), 0u); }

class SphereLevelSet : public ::testing::Test {
 protected:
  void SetUp() override {
    // With w equal to the radius, the centre at distance -1 just reaches the end of the band. The
    // sphere's box widened by w runs from -2 to 2, which touches blocks -1 to 1 on each axis.
    levelSet = ZyLevelSetSDF::createFromGeometry(sphere.get(), ZyTransform(), 1.0f, kN, kH, 16, Vec3(0, 0, 0));
    ASSERT_NE(levelSet.get(), nullptr);
  }
  void TearDown() override {
    // Members are destroyed only after TearDown, so the level set is dropped by hand to go before
    // the frame is released.
    levelSet = nullptr;
    Zy::ZyFrame::release();
  }

  ZySmartPtr<Zy::ZyGeometry> sphere{new Zy::ZySphere(1.0)};
  ZySmartPtr<ZyLevelSetSDF> levelSet;
};

TEST_F(SphereLevelSet, ValuesAreSignedDistancesClampedToTheBand) {
  EXPECT_NEAR(valueAt(*levelSet, Vec3(0, 0, 0)), -1.0f, 1e-6);
  EXPECT_NEAR(valueAt(*levelSet, Vec3(1, 0, 0)), 0.0f, 1e-6);
  EXPECT_NEAR(valueAt(*levelSet, Vec3(0, -1, 0)), 0.0f, 1e-6);
  EXPECT_NEAR(valueAt(*levelSet, Vec3(0.5, 0.5, 0)), std::sqrt(0.5) - 1.0, 1e-6);
  // At (2, 0, 0) the distance is exactly w. At the next point it is about 2.03 and clamps to w, so
  // both compare exactly.
  EXPECT_EQ(valueAt(*levelSet, Vec3(2, 0, 0)), 1.0f);
  EXPECT_EQ(valueAt(*levelSet, Vec3(-1.75, -1.75, -1.75)), 1.0f);
  // A block no update reached reads w.
  levelSet->getGrid()->getOrCreateMacroCell(ZyCoord3D(5, 5, 5));
  EXPECT_EQ(valueAt(*levelSet, Vec3(10, 10, 10)), 1.0f);
}

TEST_F(SphereLevelSet, TheBoxIsTheShapesBoxInLocalAndWorldForm) {
  Vec3 lo, hi;
  // The box is the shape's own, without the band's width added.
  levelSet->getBoundingBox(lo, hi);
  EXPECT_EQ(lo, Vec3(-1, -1, -1));
  EXPECT_EQ(hi, Vec3(1, 1, 1));
  const ZyTransform moved = at(5, 0, 0);
  double wlo[3], whi[3];
  levelSet->getBoundingBox(reinterpret_cast<const double(*)[4]>(moved.data()), wlo, whi);
  EXPECT_NEAR(wlo[0], 4.0, 1e-9);
  EXPECT_NEAR(whi[0], 6.0, 1e-9);
  EXPECT_NEAR(wlo[1], -1.0, 1e-9);
  EXPECT_NEAR(whi[2], 1.0, 1e-9);
}

TEST_F(SphereLevelSet, SubtractingABoxTakesTheLargerOfOldAndMinusTheBoxDistance) {
  ZySmartPtr<Zy::ZyGeometry> box(new Zy::ZyBox(1.0, 1.0, 1.0));
  const ZyTransform place = at(1.0, 0.0, 0.0);
  const size_t id = static_cast<const ZyLevelSet::CSGGeometry*>(levelSet->getCSGTree())->getDataId();
  std::vector<Vec3> points;
  std::vector<float> before;
  // The steps 0.25 and 0.5 are exact in binary, so both loops reach their end values and every
  // point is a grid vertex.
  for (double x = -0.5; x <= 2.0; x += kH)
    for (double y = -1.0; y <= 1.0; y += 0.5) {
      points.push_back(Vec3(x, y, 0.25));
      // The old values must be read before the update, which changes the same array in place.
      before.push_back(valueAt(*levelSet, points.back()));
    }
  ZyMath::BoundingBoxT<double> bounds(Vec3(0.5, -0.5, -0.5), Vec3(1.5, 0.5, 0.5));
  ASSERT_TRUE(levelSet->updateDistanceField(id, ZyLevelSet::kBooleanSubtraction, box.get(), place, bounds));
  // The expected distance comes from a separate point query on the placed box, clamped to the band
  // like the stored values.
  Zy::ZyCollisionGeometry probe(box.get());
  probe.setTransformAbsolute(place);
  for (size_t k = 0; k < points.size(); ++k) {
    SCOPED_TRACE(k);
    const double d = std::max(-1.0, std::min(1.0, Zy::distancePointSurface(&probe, points[k])));
    // At (1, 0, 0.25) the old value is about 0.03 and the box distance -0.25, so the result is
    // 0.25. Where the box is a full band away, -d is -1 and the old value stays, whether or not
    // the update visits that vertex.
    EXPECT_NEAR(valueAt(*levelSet, points[k]), std::max(before[k], static_cast<float>(-d)), 1e-6);
  }
  // The centre of the box was inside the sphere (-0 there) and now lies outside.
  EXPECT_NEAR(valueAt(*levelSet, Vec3(1, 0, 0)), 0.5f, 1e-6);
}

// The stamps and ids past the arrays are no value arrays: updates, dumps and leaves over them
// are refused with one debug line each.
TEST_F(SphereLevelSet, StampsAndUnknownIdsAreNoValueArrays) {
  ZySmartPtr<Zy::ZyGeometry> small(new Zy::ZySphere(0.5));
  const ZyLevelSet::CSGNode* root = levelSet->getCSGTree();
  // The second id is one past the last array, the smallest id that is out of range.
  const size_t ids[] = {levelSet->getStampArrayId(), levelSet->getGrid()->getVertexDataArrayCount()};
  const std::string path = ZyTest::tempPath("levelset_stamps");
  for (size_t id : ids) {
    SCOPED_TRACE(id);
    ZyTest::LogCapture log(Zy::kLogDebug);
    EXPECT_FALSE(levelSet->isValueArray(id));
    EXPECT_FALSE(levelSet->updateDistanceField(id, ZyLevelSet::kBooleanUnion, small.get(), ZyTransform(),
                                               ZyMath::BoundingBoxT<double>(Vec3(-0.5, -0.5, -0.5), Vec3(0.5, 0.5, 0.5))));
    levelSet->saveSDFData(static_cast<uint32_t>(id), path);
    EXPECT_FALSE(std::ifstream(path).good());
    // A refused leaf is not taken over by the level set, so the test still owns it and deletes it
    // below.
    auto* leaf = new ZyLevelSet::CSGGeometry(id);
    levelSet->setCSGTree(leaf);
    EXPECT_EQ(levelSet->getCSGTree(), root);
    delete leaf;
    // One line each from the update, the dump and the tree change; isValueArray answers without
    // logging.
    EXPECT_EQ(log.size(), 3u);
  }
  EXPECT_TRUE(levelSet->isValueArray(static_cast<const ZyLevelSet::CSGGeometry*>(root)->getDataId()));
}

// A micro cell of another level set's grid is refused by every call that takes one.
TEST_F(SphereLevelSet, CellsOfAnotherGridAreRefused) {
  const uint32_t n2[3] = {2, 2, 2};
  ZySmartPtr<ZyLevelSetSDF> other(new ZyLevelSetSDF(0.4f, n2, 0.1, 2, Vec3(0, 0, 0)));
  // The cell is valid in its own grid, so only its belonging to another grid can cause the
  // refusals.
  const MicroCell* foreign = other->getGrid()->getOrCreateMacroCell(ZyCoord3D(0, 0, 0))->microCellAt(0, 0, 0);
  const uint32_t generation = levelSet->getGeneration();
  ZyTest::LogCapture log(Zy::kLogDebug);
  levelSet->notifyDeformation(foreign, MicroCell::kVertex000);
  EXPECT_FALSE(levelSet->isDeformed());
  EXPECT_EQ(levelSet->triangulateIntoCache(foreign, 0, true), nullptr);
  // The fallback is this level set's spacing, 0.25, neither the other grid's 0.1 nor the band
  // value 1.
  EXPECT_EQ(levelSet->getNextVertexSDF(foreign, 0, 0, 1), static_cast<float>(kH));
  EXPECT_EQ(levelSet->computeGradientAtVertex(foreign, 0), Vec3());
  EXPECT_EQ(levelSet->computeCurvatureAtVertex(foreign, 0), 0.0);
  EXPECT_EQ(log.size(), 5u);
  // The refused notification left nothing marked as deformed, so this update has no work and the
  // generation stays put.
  levelSet->update();
  EXPECT_EQ(levelSet->getGeneration(), generation);
}

TEST_F(SphereLevelSet, AnInvalidOperationIsLoggedAndUnites) {
  ZySmartPtr<Zy::ZyGeometry> small(new Zy::ZySphere(0.5));
  const size_t id = static_cast<const ZyLevelSet::CSGGeometry*>(levelSet->getCSGTree())->getDataId();
  ZyTest::LogCapture log;
  ZyMath::BoundingBoxT<double> bounds(Vec3(1.0, -0.5, -0.5), Vec3(2.0, 0.5, 0.5));
  levelSet->updateDistanceField(id, static_cast<ZyLevelSet::eBooleanOpType>(7), small.get(), at(1.5, 0, 0), bounds);
  EXPECT_TRUE(log.contains("ZyLevelSetSDF::_updateDistanceFieldImplementation: given operation type is invalid.\n",
                           Zy::kLogError));
  EXPECT_NEAR(valueAt(*levelSet, Vec3(1.5, 0, 0)), -0.5f, 1e-6);  // min(0.5, -0.5)
  // The origin is 1 away from the small sphere, so min(-1, 1) leaves the old value.
  EXPECT_NEAR(valueAt(*levelSet, Vec3(0, 0, 0)), -1.0f, 1e-6);
}

TEST_F(SphereLevelSet, NextVertexValues) {
  const MicroCell* centre = cellAt(*levelSet, Vec3(0, 0, 0));
  // Inside the cell: the corner at +x; outside it: the neighbour's same corner.
  EXPECT_NEAR(levelSet->getNextVertexSDF(centre, 0, 0, +1), -0.75f, 1e-6);
  // Corner 0 lies at the origin, so the step down reads x = -0.25, which belongs to the
  // neighbouring cell.
  EXPECT_NEAR(levelSet->getNextVertexSDF(centre, 0, 0, -1), -0.75f, 1e-6);
  // Corner 1 lies at x = 0.25, so the step down stays inside the cell and reads the origin.
  EXPECT_NEAR(levelSet->getNextVertexSDF(centre, 1, 0, -1), -1.0f, 1e-6);
  // The updated blocks run from -1 to 1; stepping below x = -3 leaves them.
  const MicroCell* edge = levelSet->getGrid()->getMacroCell(ZyCoord3D(-1, 0, 0))->microCellAt(0, 4, 4);
  // This cell's corner 0 is at (-3, 0, 0), the low edge of block -1. With no block beyond it the
  // call returns h, not w.
  EXPECT_EQ(levelSet->getNextVertexSDF(edge, 0, 0, -1), static_cast<float>(kH));
  // Capturing starts here so that the count covers just the three bad arguments: axis 3, step 2
  // and a null cell.
  ZyTest::LogCapture log(Zy::kLogDebug);
  EXPECT_EQ(levelSet->getNextVertexSDF(centre, 0, 3, 1), static_cast<float>(kH));
  EXPECT_EQ(levelSet->getNextVertexSDF(centre, 0, 0, 2), static_cast<float>(kH));
  EXPECT_EQ(levelSet->computeGradientAtVertex(nullptr, 0), Vec3());
  EXPECT_EQ(log.size(), 3u);
}

TEST_F(SphereLevelSet, VolumeAndCentreOfTheTriangulatedSphere) {
  ZyTest::LogCapture log;
  EXPECT_NEAR(levelSet->getVolume(), 4.0 * M_PI / 3.0, 0.05 * 4.0 * M_PI / 3.0);
  const Vec3 com = levelSet->getCOM();
  EXPECT_LT(com.length(), 0.01);
  // Searches for the one warning about an open surface instead of asking for an empty log, so
  // other messages don't fail the test.
  for (const auto& e : log.entries()) EXPECT_EQ(e.text.find("not to be closed"), std::string::npos) << e.text;
}

TEST_F(SphereLevelSet, TheDumpListsEveryVertexOfTheCentralBlock) {
  const uint32_t n2[3] = {2, 2, 2};
  ZySmartPtr<ZyLevelSetSDF> small(new ZyLevelSetSDF(0.4f, n2, 0.1, 2, Vec3(0, 0, 0)));
  // This field is never set as the tree's root, so the test keeps ownership and deletes it at the
  // end.
  ZyLevelSet::CSGGeometry* field = small->createCSGGeometry();
  const std::string path = ZyTest::tempPath("levelset_dump");
  {
    ZyTest::LogCapture log;
    small->saveSDFData(static_cast<uint32_t>(field->getDataId()), path);
    EXPECT_TRUE(log.contains("ZyLevelSetSDF::saveSDFData: the grid has no macro cell at (0, 0, 0); nothing written.\n"));
    EXPECT_FALSE(std::ifstream(path).good());
  }
  small->getGrid()->getOrCreateMacroCell(ZyCoord3D(0, 0, 0));
  small->saveSDFData(static_cast<uint32_t>(field->getDataId()), path);
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 27u);
  EXPECT_EQ(lines[0], "0,0,0,0,0.4");
  EXPECT_EQ(lines[5], "5,2,1,0,0.4");
  EXPECT_EQ(lines[26], "26,2,2,2,0.4");
  std::remove(path.c_str());
  delete field;
}

// A slab with its top at z = 0.1 and a band of 0.3: below the vertex at z = 0 the values clamp,
// so a central difference there would read 0.9 rather than 1.
TEST(LevelSetSDFGradient, BesideAFlatSurfaceTheDifferenceIsOneSidedTowardTheOtherSide) {
  {
    ZySmartPtr<Zy::ZyGeometry> slab(new Zy::ZyBox(4.0, 4.0, 1.0));
    ZySmartPtr<ZyLevelSetSDF> ls(
        ZyLevelSetSDF::createFromGeometry(slab.get(), at(0, 0, -0.4), 0.3f, kN, kH, 32, Vec3(0, 0, 0)));
    ASSERT_NE(ls.get(), nullptr);
    const MicroCell* inside = cellAt(*ls, Vec3(0, 0, 0));
    const MicroCell* outside = cellAt(*ls, Vec3(0, 0, 0.25));
    EXPECT_NEAR(ls->getCSGTree()->traverse(inside, 0u), -0.1f, 1e-6);
    // The values at z = -0.25, 0 and 0.25 are -0.3 (clamped from -0.35), -0.1 and 0.15. The
    // one-sided difference (0.15 + 0.1) / 0.25 gives 1, where the central one gives 0.45 / 0.5 =
    // 0.9.
    const Vec3 gi = ls->computeGradientAtVertex(inside, 0);
    // From outside, the vertex above clamps from 0.4 to 0.3, so the difference must be taken
    // downward, across the surface, to give 1 again.
    const Vec3 go = ls->computeGradientAtVertex(outside, 0);
    EXPECT_NEAR(gi[2], 1.0, 1e-5);
    EXPECT_NEAR(go[2], 1.0, 1e-5);
    EXPECT_NEAR(gi[0], 0.0, 1e-6);
    EXPECT_NEAR(gi[1], 0.0, 1e-6);
    // Curvature: (0.15 - 2·(-0.1) + (-0.3))/h² on z, nothing across x and y.
    EXPECT_NEAR(ls->computeCurvatureAtVertex(inside, 0), 0.05 / (kH * kH), 1e-4);
  }
  // The inner block has ended, so the smart pointers let go of their objects before the frame is
  // released.
  Zy::ZyFrame::release();
}

// The update holds the shape for its duration only: a held shape keeps its one count, a shape
// nobody holds goes with the call (no leak).
TEST(LevelSetSDFShapes, TheUpdateHoldsTheShapeForItsDurationOnly) {
  {
    ZySmartPtr<Zy::ZyGeometry> held(new Zy::ZySphere(1.0));
    ZySmartPtr<ZyLevelSetSDF> a(ZyLevelSetSDF::createFromGeometry(held.get(), ZyTransform(), 1.0f, kN, kH, 16, Vec3()));
    ASSERT_NE(a.get(), nullptr);
    EXPECT_EQ(held->getRefCount(), 1);
    ZySmartPtr<ZyLevelSetSDF> b(
        ZyLevelSetSDF::createFromGeometry(new Zy::ZySphere(1.0), ZyTransform(), 1.0f, kN, kH, 16, Vec3()));
    ASSERT_NE(b.get(), nullptr);
    // The shape went with the call above, so this value can come only from the stored field.
    EXPECT_NEAR(valueAt(*b, Vec3(0, 0, 0)), -1.0f, 1e-6);
  }
  Zy::ZyFrame::release();
}

TEST(LevelSetSDFRefusals, UnboundedOrOutOfRangeShapesMakeNothing) {
  {
    ZySmartPtr<Zy::ZyGeometry> plane(new Zy::ZyPlane());
    ZySmartPtr<Zy::ZyGeometry> sphere(new Zy::ZySphere(1.0));
    // Each row spoils one input and keeps the rest valid. At 1e12 with h = 0.25 the cell index
    // would be 4e12, far beyond 32 bits.
    struct Case {
      const char* name;
      Zy::ZyGeometry* geometry;
      ZyTransform place;
      float w;
      double h;
    } cases[] = {
        {"plane", plane.get(), ZyTransform(), 1.0f, kH},
        {"past 32-bit cells", sphere.get(), at(1e12, 0, 0), 1.0f, kH},
        {"null geometry", nullptr, ZyTransform(), 1.0f, kH},
        {"w NaN", sphere.get(), ZyTransform(), std::nanf(""), kH},
        {"h negative", sphere.get(), ZyTransform(), 1.0f, -1.0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ZyTest::LogCapture log(Zy::kLogDebug);
      EXPECT_EQ(ZyLevelSetSDF::createFromGeometry(c.geometry, c.place, c.w, kN, c.h, 4, Vec3(0, 0, 0)), nullptr);
      ASSERT_GE(log.size(), 1u);
      // Searching backwards from position 0 can match only at the start, so this checks the
      // message's prefix.
      EXPECT_EQ(log.entries()[0].text.rfind("ZyLevelSetSDF::createFromGeometry: ", 0), 0u) << log.entries()[0].text;
    }
    // The refused calls must give back any hold they took on the sphere, leaving only the test's
    // own reference.
    EXPECT_EQ(sphere->getRefCount(), 1);
  }
  Zy::ZyFrame::release();
}

}  // namespace
