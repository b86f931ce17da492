// The tiled terrain: tile addressing, the accessor, the record cache (reuse, widening, refresh)
// and the records it hands to the collision layer, refused input, two threads asking at once,
// and a cube resting across two tiles.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyConvexMesh>
#include <Zy/ZyFrame>
#include <Zy/ZyHeightField>
#include <Zy/ZyPart>
#include <Zy/ZySmartPtr>
#include <Zy/ZyTiledHeightField>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "CxRGHeightField.h"
#include "QelcHeightFieldQueryInterface.h"
#include "support/CountingMemoryAPI.h"
#include "support/CountingNew.h"
#include "support/LogCapture.h"
#include "support/TerrainScene.h"

namespace {

using Zy::ZyTiledHeightField;
using Coord = ZyTiledHeightField::Coord;
using Tile = ZyTiledHeightField::Tile;
using Vector3 = Zy::ZyGeometry::Vector3;

// 8 × 8 vertices per tile, cells of 0.5 m: a tile spans 4 m.
class TiledField : public ::testing::Test {
 protected:
  TiledField() : field(new ZyTiledHeightField({8, 8}, {0.5, 0.5})) {}

  Tile* tile(long long tx, long long ty, double height) {
    Tile* t = nullptr;
    EXPECT_TRUE(field->createTile(Coord(tx, ty), height, t));
    return t;
  }
  struct Flat {
    long long tx, ty;
    double height;
  };
  // Flat tiles, then the update that collision needs before it asks.
  void tiles(std::initializer_list<Flat> flats) {
    for (const Flat& f : flats) tile(f.tx, f.ty, f.height);
    field->updateBoundingBox();
  }
  CxRGHeightField_* patch(double x0, double y0, double x1, double y1) {
    auto* query = static_cast<QelcHeightFieldQueryInterface*>(field->getQelcGeometry());
    return query->getHeightPatch(Vector3(x0, y0, -1.0), Vector3(x1, y1, 1.0));
  }
  // Height of global vertex (i, j) as the record stores it.
  static double recordHeight(const CxRGHeightField_* r, long long i, long long j, double cell = 0.5) {
    const long long i0 = std::llround(r->ox / cell), j0 = std::llround(r->oy / cell);
    return r->heights[(j - j0) * r->nx + (i - i0)];
  }

  Zy::ZySmartPtr<ZyTiledHeightField> field;
};

TEST_F(TiledField, VerticesFallInTilesByFloorDivision) {
  struct Case {
    Coord vertex;
    Coord tile;
    long long local;  // i + j·8
  };
  const Case cases[] = {
      {{0, 0}, {0, 0}, 0},     {{7, 7}, {0, 0}, 63},  {{8, 0}, {1, 0}, 0},
      {{-1, 0}, {-1, 0}, 7},   {{-8, -1}, {-1, -1}, 56}, {{-9, 15}, {-2, 1}, 7 + 7 * 8},
  };
  std::vector<double> heights(64);
  for (int k = 0; k < 64; ++k) heights[k] = 0.01 * k;
  for (const Case& c : cases) {
    Tile* t = nullptr;
    field->createTile(c.tile, heights.data(), t);
    ASSERT_NE(t, nullptr);
  }
  auto accessor = field->obtainVertexAccessor();
  for (const Case& c : cases) {
    double h = -1.0;
    ASSERT_TRUE(accessor.getVertexHeight(c.vertex, h)) << c.vertex.x() << ", " << c.vertex.y();
    EXPECT_DOUBLE_EQ(h, heights[c.local]) << c.vertex.x() << ", " << c.vertex.y();
    Vector3 p;
    ASSERT_TRUE(accessor.getVertexPosition(c.vertex, p));
    EXPECT_DOUBLE_EQ(p[0], 0.5 * c.vertex.x());
    EXPECT_DOUBLE_EQ(p[1], 0.5 * c.vertex.y());
    EXPECT_DOUBLE_EQ(p[2], heights[c.local]);
  }
}

TEST_F(TiledField, WithResolutionFourVertexMinusOneIsTheLastOfTileMinusOne) {
  Zy::ZySmartPtr<ZyTiledHeightField> small(new ZyTiledHeightField({4, 4}, {1.0, 1.0}));
  const std::vector<double> heights = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  Tile* t = nullptr;
  ASSERT_TRUE(small->createTile(Coord(-1, 0), heights.data(), t));
  double h = 0.0;
  ASSERT_TRUE(small->obtainVertexAccessor().getVertexHeight(Coord(-1, 0), h));
  EXPECT_EQ(h, 3.0);
  EXPECT_EQ(t->getOrigin().x(), -4.0);
}

TEST_F(TiledField, CreatingAnExistingTileGivesThatTileUnchanged) {
  Tile* first = tile(2, -3, 1.5);
  Tile* again = nullptr;
  EXPECT_FALSE(field->createTile(Coord(2, -3), 9.0, again));
  EXPECT_EQ(again, first);
  EXPECT_EQ(field->getTile(Coord(2, -3)), first);
  EXPECT_EQ(first->getHeights().front(), 1.5);
  EXPECT_EQ(field->getTile(Coord(3, -3)), nullptr);
}

TEST_F(TiledField, TheAccessorIsFalseOutsideTiles) {
  tile(0, 0, 1.0);
  auto accessor = field->obtainVertexAccessor();
  double h = 7.0;
  Vector3 p(1.0, 2.0, 3.0);
  EXPECT_FALSE(accessor.getVertexHeight(Coord(8, 0), h));
  EXPECT_FALSE(accessor.getVertexPosition(Coord(-1, 3), p));
  EXPECT_FALSE(accessor.setVertexHeight(Coord(0, 8), 2.0));
  EXPECT_EQ(h, 7.0);
  EXPECT_EQ(p[2], 3.0);
  EXPECT_TRUE(accessor.getVertexHeight(Coord(7, 7), h));
  EXPECT_EQ(h, 1.0);
}

TEST_F(TiledField, TheBoxIsTheUnionOfTilesUpToTheNextTilesFirstVertex) {
  EXPECT_GT(field->getBoundingBoxMin()[0], field->getBoundingBoxMax()[0]);
  tiles({{0, 0, 0.25}, {-1, 1, -2.0}});
  EXPECT_EQ(field->getBoundingBoxMin(), Vector3(-4.0, 0.0, -2.0));
  EXPECT_EQ(field->getBoundingBoxMax(), Vector3(4.0, 8.0, 0.25));
  auto* query = static_cast<QelcHeightFieldQueryInterface*>(field->getQelcGeometry());
  EXPECT_EQ(query->boxMin, Vector3(-4.0, 0.0, -2.0));
  EXPECT_EQ(query->boxMax, Vector3(4.0, 8.0, 0.25));
  Coord vmin, vmax;
  field->getBoundingBoxVertexCoords(vmin, vmax);
  EXPECT_EQ(vmin, Coord(-8, 0));
  EXPECT_EQ(vmax, Coord(8, 16));
  // Clamped to the box, floor of the minimum and ceil of the maximum.
  ASSERT_TRUE(field->getVerticesOfInterest(Vector3(-100.0, 1.2, 0.0), Vector3(0.9, 100.0, 0.0), vmin, vmax));
  EXPECT_EQ(vmin, Coord(-8, 2));
  EXPECT_EQ(vmax, Coord(2, 16));
  ZyTest::LogCapture log(Zy::kLogDebug);
  EXPECT_FALSE(field->getVerticesOfInterest(Vector3(NAN, 0.0, 0.0), Vector3(1.0, 1.0, 0.0), vmin, vmax));
  EXPECT_EQ(vmin, Coord(-8, 2));
  EXPECT_EQ(log.size(), 1u);
  EXPECT_TRUE(log.contains("ZyTiledHeightField::getVerticesOfInterest: the box is not a number.\n", Zy::kLogDebug));
}

TEST_F(TiledField, OneAreaAskedTwiceGivesOneRecord) {
  tiles({{0, 0, 0.25}});
  CxRGHeightField_* a = patch(1.0, 1.0, 2.0, 2.0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(patch(1.2, 1.1, 1.9, 1.8), a);
  EXPECT_EQ(field->getCacheEntryCount(), 1u);
  // One tile: the record reads the tile's own heights, at the tile's origin.
  EXPECT_EQ(a->heights, field->getTile(Coord(0, 0))->getHeights().data());
  EXPECT_EQ(a->nx, 8);
  EXPECT_EQ(a->ox, 0.0);
  EXPECT_EQ(a->minHeight, 0.25);
}

TEST_F(TiledField, ALargerAreaFromTheSameTileWidensTheEntryAndKeepsTheOldRecordUntilTheUpdate) {
  tiles({{0, 0, 0.25}, {1, 0, 0.5}, {0, 1, 0.25}});
  // Holds the collision layer's set-up when the field goes.
  Zy::ZySmartPtr<ZyTiledHeightField> keeper(new ZyTiledHeightField({2, 2}, {1.0, 1.0}));
  ZyTest::CountingMemoryAPI records;
  CxRGHeightField_* narrow = patch(1.0, 1.0, 2.0, 2.0);
  ASSERT_NE(narrow, nullptr);
  CxRGHeightField_* wide = patch(1.0, 1.0, 5.0, 2.0);
  ASSERT_NE(wide, nullptr);
  EXPECT_NE(wide, narrow);
  EXPECT_EQ(field->getCacheEntryCount(), 1u);
  EXPECT_EQ(wide->nx, 16);
  EXPECT_EQ(wide->ny, 8);
  EXPECT_EQ(recordHeight(wide, 7, 3), 0.25);
  EXPECT_EQ(recordHeight(wide, 8, 3), 0.5);
  EXPECT_EQ(wide->maxHeight, 0.5);
  // A thread given the narrow record before the widening may still read it.
  EXPECT_EQ(narrow->heights[0], 0.25);
  EXPECT_EQ(narrow->nx, 8);
  EXPECT_EQ(records.live, 2);
  // Both areas now come from the wide record.
  EXPECT_EQ(patch(1.0, 1.0, 2.0, 2.0), wide);
  field->updateBoundingBox();
  EXPECT_EQ(records.live, 1);
  // The destructor frees the retired records too.
  CxRGHeightField_* tall = patch(1.0, 1.0, 2.0, 6.0);
  EXPECT_EQ(tall->ny, 16);
  EXPECT_EQ(records.live, 2);
  field = nullptr;
  EXPECT_EQ(records.live, 0);
}

// The cells between tile (0, 0)'s last vertex (x 3.5) and tile (1, 0)'s first (x 4) exist
// where both tiles do: a box over them only gets a record that has both.
TEST_F(TiledField, ABoxOverTheCellsBetweenTwoTilesGetsBothTiles) {
  tiles({{0, 0, 0.25}, {1, 0, 0.5}});
  CxRGHeightField_* r = patch(3.6, 1.0, 3.9, 1.2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ox, 0.0);
  EXPECT_EQ(r->nx, 16);
  double h = 0.0;
  ASSERT_TRUE(CxRGHeightFieldGetHeightAtLocal(r, 3.75, 1.1, &h));
  EXPECT_NEAR(h, 0.375, 1e-12);
}

TEST_F(TiledField, AMissingTileInsideARecordReadsAsMinusDblMax) {
  tiles({{0, 0, 1.0}, {2, 0, 1.0}});
  CxRGHeightField_* r = patch(3.0, 1.0, 9.0, 2.0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->nx, 24);
  EXPECT_EQ(recordHeight(r, 7, 2), 1.0);
  EXPECT_EQ(recordHeight(r, 8, 2), -DBL_MAX);
  EXPECT_EQ(recordHeight(r, 15, 7), -DBL_MAX);
  EXPECT_EQ(recordHeight(r, 16, 2), 1.0);
  // Beyond the terrain's box there is nothing to answer with.
  EXPECT_EQ(patch(20.0, 1.0, 21.0, 2.0), nullptr);
}

// Tiles far apart make a box of the whole terrain too large for one record: such a box is
// answered with nothing at once, without walking the tiles between, and the area near the
// first tile still gets its record.
TEST_F(TiledField, ABoxTooLargeForOneRecordGetsNoneAndSparesTheCache) {
  tiles({{0, 0, 0.25}, {1000000000000LL, 0, 0.25}});
  {
    ZyTest::LogCapture log;
    EXPECT_EQ(patch(-1.0, 1.0, 1.0e13, 2.0), nullptr);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(log.contains(
        "ZyTiledHeightField::_heightPatchQueryFn: a record of 8000000000016 x 8 vertices is too large.\n",
        Zy::kLogError));
  }
  EXPECT_EQ(field->getCacheEntryCount(), 0u);
  CxRGHeightField_* r = patch(1.0, 1.0, 2.0, 2.0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->nx, 8);
}

// A raised vertex shows after the update in a one-tile and a two-tile record, with the record's
// highest height raised too (the pair tests reject boxes above it).
TEST_F(TiledField, AHeightSetThroughTheAccessorShowsAfterTheUpdate) {
  tiles({{0, 0, 0.25}, {1, 0, 0.25}});
  CxRGHeightField_* one = patch(1.0, 1.0, 2.0, 2.0);
  CxRGHeightField_* two = patch(5.0, 1.0, 6.0, 2.0);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  auto accessor = field->obtainVertexAccessor();
  ASSERT_TRUE(accessor.setVertexHeight(Coord(9, 3), 2.0));
  EXPECT_TRUE(field->getTile(Coord(1, 0))->isDirty());
  field->updateBoundingBox();
  EXPECT_FALSE(field->getTile(Coord(1, 0))->isDirty());
  EXPECT_EQ(field->getBoundingBoxMax()[2], 2.0);
  EXPECT_EQ(patch(5.0, 1.0, 6.0, 2.0), two);
  EXPECT_EQ(recordHeight(two, 9, 3), 2.0);
  EXPECT_EQ(two->maxHeight, 2.0);

  // Widens the entry of tile (0, 0) over both tiles.
  CxRGHeightField_* across = patch(3.0, 1.0, 5.0, 2.0);
  ASSERT_NE(across, nullptr);
  EXPECT_EQ(across->nx, 16);
  EXPECT_EQ(recordHeight(across, 9, 3), 2.0);
  ASSERT_TRUE(accessor.setVertexHeight(Coord(10, 4), 3.0));
  ASSERT_TRUE(accessor.setVertexHeight(Coord(2, 2), -1.0));
  field->updateBoundingBox();
  EXPECT_EQ(patch(3.0, 1.0, 5.0, 2.0), across);
  EXPECT_EQ(recordHeight(across, 10, 4), 3.0);
  EXPECT_EQ(recordHeight(across, 2, 2), -1.0);
  EXPECT_EQ(across->maxHeight, 3.0);
  EXPECT_EQ(across->minHeight, -1.0);
}

// What the narrow phase asks each step, once the areas have records: no allocation, also for
// the refresh after a height changed.
TEST_F(TiledField, QueriesOverAWarmedAreaAllocateNothing) {
  tiles({{0, 0, 0.25}, {1, 0, 0.25}});
  ASSERT_NE(patch(1.0, 1.0, 2.0, 2.0), nullptr);
  ASSERT_NE(patch(3.0, 1.0, 5.0, 2.0), nullptr);
  auto accessor = field->obtainVertexAccessor();
  ASSERT_TRUE(accessor.setVertexHeight(Coord(9, 3), 1.0));
  field->updateBoundingBox();
  ASSERT_NE(patch(3.0, 1.0, 5.0, 2.0), nullptr);
  ASSERT_TRUE(accessor.setVertexHeight(Coord(9, 3), 2.0));
  field->updateBoundingBox();
  gNews = 0;
  gCounting = true;
  CxRGHeightField_* r = nullptr;
  for (int n = 0; n < 3; ++n) {
    r = patch(3.0, 1.0, 5.0, 2.0);
    patch(1.0, 1.0, 2.0, 2.0);
    patch(5.0, 1.0, 6.0, 2.0);
  }
  gCounting = false;
  EXPECT_EQ(gNews, 0);
  EXPECT_EQ(recordHeight(r, 9, 3), 2.0);
  EXPECT_EQ(field->getCacheEntryCount(), 1u);
}

TEST_F(TiledField, ATileCreatedUnderAnExistingRecordFillsItsBlockAfterTheUpdate) {
  tiles({{0, 0, 1.0}, {2, 0, 1.0}});
  CxRGHeightField_* r = patch(3.0, 1.0, 9.0, 2.0);
  ASSERT_NE(r, nullptr);
  tiles({{1, 0, 0.5}});
  EXPECT_EQ(patch(3.0, 1.0, 9.0, 2.0), r);
  EXPECT_EQ(recordHeight(r, 12, 2), 0.5);
  EXPECT_EQ(r->minHeight, 0.5);
}

TEST_F(TiledField, ItIsAShapeOfItsOwnThatSharesOnClone) {
  EXPECT_EQ(field->getExactClassType(), 430);
  EXPECT_TRUE(field->isOfClassType(266));
  EXPECT_FALSE(field->isOfClassType(303));
  EXPECT_STREQ(field->getClassName(), "ZyTiledHeightField");
  ZyTest::LogCapture log;
  EXPECT_EQ(field->clone(), field.get());
  EXPECT_TRUE(log.contains(
      "ZyTiledHeightField::clone(): cloning of ZyTiledHeightField is not implemented, it will be shared.\n",
      Zy::kLogDebug));
  std::unique_ptr<Zy::ZyCollisionGeometry> geometry(new Zy::ZyCollisionGeometry(field.get()));
  EXPECT_EQ(geometry->getRequestID(), 0);
}

TEST(TiledFieldBadInput, AResolutionBelowTwoGivesNoTileAndNoPatch) {
  for (const ZyTiledHeightField::Resolution res : {ZyTiledHeightField::Resolution(1, 8),
                                                   ZyTiledHeightField::Resolution(8, 0)}) {
    ZyTest::LogCapture log;
    Zy::ZySmartPtr<ZyTiledHeightField> field(new ZyTiledHeightField(res, {0.5, 0.5}));
    char text[160];
    std::snprintf(text, sizeof text,
                  "ZyTiledHeightField::ZyTiledHeightField: Given tile resolution (%u x %u) is invalid. Resolution "
                  "must be at least 2 x 2.\n",
                  static_cast<unsigned>(res.x()), static_cast<unsigned>(res.y()));
    bool found = false;
    for (const auto& e : log.entries()) found = found || e.text.find(text) != std::string::npos;
    EXPECT_TRUE(found);
    Tile* t = reinterpret_cast<Tile*>(1);
    EXPECT_FALSE(field->createTile(Coord(0, 0), 1.0, t));
    EXPECT_EQ(t, nullptr);
    field->updateBoundingBox();
    EXPECT_EQ(field->_heightPatchQueryFn(Vector3(0, 0, 0), Vector3(1, 1, 1)), nullptr);
    double h = 0.0;
    EXPECT_FALSE(field->obtainVertexAccessor().getVertexHeight(Coord(0, 0), h));
  }
}

TEST(TiledFieldBadInput, ACellSizeNotPositiveAndFiniteGivesNoTile) {
  for (const ZyTiledHeightField::CellSize cell :
       {ZyTiledHeightField::CellSize(0.0, 0.5), ZyTiledHeightField::CellSize(0.5, -1.0),
        ZyTiledHeightField::CellSize(NAN, 0.5), ZyTiledHeightField::CellSize(0.5, INFINITY)}) {
    ZyTest::LogCapture log(Zy::kLogDebug);
    Zy::ZySmartPtr<ZyTiledHeightField> field(new ZyTiledHeightField({8, 8}, cell));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(log.entries().at(0).text.rfind("ZyTiledHeightField::ZyTiledHeightField: cell size (", 0), 0u);
    Tile* t = nullptr;
    EXPECT_FALSE(field->createTile(Coord(0, 0), 1.0, t));
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(field->getTile(Coord(0, 0)), nullptr);
  }
}

TEST_F(TiledField, RefusedValuesChangeNothing) {
  Tile* t = tile(0, 0, 1.0);
  ZyTest::LogCapture log(Zy::kLogDebug);
  Tile* out = t;
  EXPECT_FALSE(field->createTile(Coord(1, 0), NAN, out));
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(field->createTile(Coord(1, 0), static_cast<const double*>(nullptr), out));
  std::vector<double> bad(64, 0.0);
  bad[10] = INFINITY;
  EXPECT_FALSE(field->createTile(Coord(1, 0), bad.data(), out));
  EXPECT_EQ(field->getTile(Coord(1, 0)), nullptr);
  EXPECT_FALSE(field->obtainVertexAccessor().setVertexHeight(Coord(0, 0), NAN));
  EXPECT_EQ(t->getHeights()[0], 1.0);
  EXPECT_EQ(log.size(), 4u);
  for (const auto& e : log.entries()) EXPECT_EQ(e.text.rfind("ZyTiledHeightField::", 0), 0u) << e.text;
}

// Run under the thread sanitizer: the cache is shared by the narrow-phase threads.
TEST_F(TiledField, TwoThreadsQueryingOneFieldGetRecordsThatCoverTheirBoxes) {
  for (long long tx = -2; tx < 2; ++tx)
    for (long long ty = -2; ty < 2; ++ty) tile(tx, ty, 0.1 * (tx + 3 * ty));
  field->updateBoundingBox();
  auto run = [this](int seed, bool* ok) {
    *ok = true;
    for (int n = 0; n < 400; ++n) {
      const double x = -7.0 + std::fmod(0.37 * n * (seed + 1), 13.0);
      const double y = -7.0 + std::fmod(0.53 * n + seed, 13.0);
      const double w = 0.2 + std::fmod(0.11 * n, 3.0);
      CxRGHeightField_* r = patch(x, y, x + w, y + w);
      // The terrain's vertices run from -8 to 7.5 on both axes.
      if (!r || r->ox > std::max(x, -8.0) || r->oy > std::max(y, -8.0) || r->ox + r->extentX < std::min(x + w, 7.5) ||
          r->oy + r->extentY < std::min(y + w, 7.5))
        *ok = false;
    }
  };
  bool ok[2] = {false, false};
  std::thread a(run, 0, &ok[0]);
  std::thread b(run, 1, &ok[1]);
  a.join();
  b.join();
  EXPECT_TRUE(ok[0]);
  EXPECT_TRUE(ok[1]);
  field->updateBoundingBox();
}

// A 1 m cube dropped at (4, 1.75), across tiles (0, 0) and (1, 0) of height 0.25, on a static
// part: it rests with its centre half a metre above the terrain.
// The terrain scene's universe and parts, placed where the case needs them.
class TiledFieldScene : public ZyTest::TerrainScene {
 protected:
  Zy::ZyPart* add(Zy::ZyGeometry* shape, double x, double y, double z, double mass) {
    Zy::ZyPart* part = TerrainScene::add(shape, z, mass);
    Zy::ZyTransform pose;
    pose.setTranslation(x, y, z);
    part->setTransform(pose);
    return part;
  }
};

TEST_P(TiledFieldScene, ACubeAcrossTwoTilesRestsOnThem) {
  auto* terrain = new ZyTiledHeightField({8, 8}, {0.5, 0.5});
  Tile* t = nullptr;
  ASSERT_TRUE(terrain->createTile(Coord(0, 0), 0.25, t));
  ASSERT_TRUE(terrain->createTile(Coord(1, 0), 0.25, t));
  terrain->updateBoundingBox();
  add(terrain, 0.0, 0.0, 0.0, 0.0);
  Zy::ZyGeometry* cube = nullptr;
  if (GetParam()) {
    cube = new Zy::ZyBox(1.0, 1.0, 1.0);
  } else {
    double corners[8][3];
    for (int i = 0; i < 8; ++i)
      for (int k = 0; k < 3; ++k) corners[i][k] = (i >> k & 1) ? 0.5 : -0.5;
    cube = new Zy::ZyConvexMesh(corners, 8, 0.0);
  }
  Zy::ZyPart* body = add(cube, 4.0, 1.75, 1.5, 1.0);
  for (int n = 0; n < 120; ++n) Zy::ZyFrame::instance()->step();
  EXPECT_NEAR(body->getPosition()[2], 0.75, 1e-3);
  EXPECT_NEAR(body->getPosition()[0], 4.0, 1e-3);
  EXPECT_NEAR(body->getPosition()[1], 1.75, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TiledFieldScene, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Box" : "ConvexHull"; });

// Where a 1 m box dropped onto the terrain (a static part) at (4.1, 3.9) is after 2 s, and its
// speed.
std::pair<std::array<double, 3>, double> dropBox(Zy::ZyGeometry* terrain) {
  auto* universe = new Zy::ZyUniverse(2000, 10000, nullptr);
  Zy::ZyFrame::instance()->addUniverse(universe);
  auto* ground = new Zy::ZyPart();
  universe->addPart(ground);
  ground->setControl(Zy::ZyPart::kControlStatic);
  ground->addCollisionGeometry(new Zy::ZyCollisionGeometry(terrain));
  auto* body = new Zy::ZyPart(1.0);
  Zy::ZyTransform pose;
  pose.setTranslation(4.1, 3.9, 1.5);
  body->setTransform(pose);
  universe->addPart(body);
  body->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0)));
  for (int n = 0; n < 120; ++n) Zy::ZyFrame::instance()->step();
  const std::array<double, 3> p = {body->getPosition()[0], body->getPosition()[1], body->getPosition()[2]};
  const double speed = body->getLinearVelocity().length();
  Zy::ZyFrame::release();
  return {p, speed};
}

// The same wavy heights as one height field and as 4 × 4 tiles: a box dropped on a slope near a
// tile corner ends where it ends on the plain field, since the patches hold the same cells.
TEST(TiledFieldWavyScene, ABoxEndsWhereItEndsOnTheSameHeightField) {
  auto height = [](int i, int j) { return 0.4 * std::sin(0.3 * j) * std::cos(0.25 * i); };
  constexpr int kTile = 8, kTiles = 4, kN = kTile * kTiles;
  Zy::ZyArray<double> all;
  for (int j = 0; j < kN; ++j)
    for (int i = 0; i < kN; ++i) all.push_back(height(i, j));
  auto* tiled = new ZyTiledHeightField({kTile, kTile}, {0.5, 0.5});
  std::vector<double> block(kTile * kTile);
  for (int ty = 0; ty < kTiles; ++ty)
    for (int tx = 0; tx < kTiles; ++tx) {
      for (int j = 0; j < kTile; ++j)
        for (int i = 0; i < kTile; ++i) block[j * kTile + i] = height(tx * kTile + i, ty * kTile + j);
      Tile* t = nullptr;
      ASSERT_TRUE(tiled->createTile(Coord(tx, ty), block.data(), t));
    }
  tiled->updateBoundingBox();
  const auto onTiles = dropBox(tiled);
  const auto onField = dropBox(new Zy::ZyHeightField(kN - 1, kN - 1, 0.5, 0.5, 0.0, 0.0, all));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(onTiles.first[k], onField.first[k], 1e-6) << k;
  EXPECT_NEAR(onTiles.second, onField.second, 1e-6);
  // It slides down the slope across the tile line x = 4 and stays on the surface (>= -0.4).
  EXPECT_GT(onTiles.first[0], 4.5);
  EXPECT_GT(onTiles.first[2], 0.05);
}

}  // namespace
