// The height field: its grid, box and triangle order, request id and sharing, elevation and
// normals, the refusal of bad grids and indices; the bitmap reader on files written here,
// including headers that lie about their sizes.
#include <Zy/ZyArray>
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyHeightField>
#include <Zy/ZyPart>
#include <Zy/ZySmartPtr>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "QelcHeightFieldQueryInterface.h"
#include "QelcTerrainPairs.h"
#include "support/DumpText.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyArray;
using Zy::ZyHeightField;
using Zy::ZySmartPtr;
using ZyTest::LogCapture;

// Heights go in as a flat list with the x index running fastest, so a 2 x 2 grid takes nine
// values: three for row j = 0, then three for each row after it.
ZyArray<double> arrayOf(const std::vector<double>& v) {
  ZyArray<double> a;
  for (double x : v) a.push_back(x);
  return a;
}

// The tolerance is absolute, which suits the unit normals and small coordinates compared here. It
// also serves to show that an output was left alone, by passing the marker values the array was
// filled with.
void expectVector(const double* v, double x, double y, double z) {
  EXPECT_NEAR(v[0], x, 1e-12);
  EXPECT_NEAR(v[1], y, 1e-12);
  EXPECT_NEAR(v[2], z, 1e-12);
}

// The call fails with exactly this one debug line.
void expectRefusedOnce(const std::string& message, const std::function<bool()>& call) {
  // The table-driven tests send many cases through this helper, so the trace names the case that
  // failed.
  SCOPED_TRACE(message);
  LogCapture log;
  EXPECT_FALSE(call());
  EXPECT_TRUE(log.contains(message, Zy::kLogDebug));
  // The count matters as much as the text: a refusal that also trips a second check further down
  // would log twice and fail here.
  EXPECT_EQ(log.size(), 1u);
}

// The cast is unchecked and relies on a height field holding this kind of query geometry. An
// unbuilt field returns null from getQelcGeometry(), so use the result only on a field that was
// built.
const QelcHeightFieldQueryInterface* queryOf(const ZyHeightField& f) {
  return static_cast<const QelcHeightFieldQueryInterface*>(f.getQelcGeometry());
}

// ---- Grid ----

TEST(ZyHeightFieldTest, AFlatBuildIsCentredWithItsBoxReachingDownByHalfTheLargerExtent) {
  ZySmartPtr<ZyHeightField> f(new ZyHeightField());
  EXPECT_FALSE(f->isBuilt());
  EXPECT_TRUE(f->build(2, 3, 1.0, 1.0, 5.0));
  EXPECT_TRUE(f->isBuilt());
  // Heights belong to vertices, not cells: (2 + 1) * (3 + 1) = 12.
  ASSERT_EQ(f->getHeights().size(), 12u);
  for (double h : f->getHeights()) EXPECT_EQ(h, 5.0);
  double ox = 0.0, oy = 0.0;
  f->getOrigin(&ox, &oy);
  // A build without an origin puts the grid's centre at zero, so the corner is minus half of each
  // extent: -(2 * 1.0) / 2 = -1 and -(3 * 1.0) / 2 = -1.5.
  EXPECT_EQ(ox, -1.0);
  EXPECT_EQ(oy, -1.5);
  const QelcHeightFieldQueryInterface* q = queryOf(*f);
  ASSERT_NE(q, nullptr);
  // The extents are 2 and 3, so the box reaches 3 / 2 = 1.5 below the lowest height, down to 3.5.
  // The top stays at the highest height. These values are exact in binary, which is why plain
  // equality is enough.
  EXPECT_EQ(q->boxMin, ZyHeightField::Vector3(-1.0, -1.5, 5.0 - 1.5));
  EXPECT_EQ(q->boxMax, ZyHeightField::Vector3(1.0, 1.5, 5.0));
  EXPECT_EQ(f->getBoundingBoxExtensionDepth(), 1.5);
  // The query geometry answers with the field's one record, whatever the box.
  EXPECT_EQ(q->getHeightPatch({100, 100, 100}, {101, 101, 101}), f->getRecord());
  // Cloning returns the same object, so whoever clones a field shares its heights and settings
  // with the original.
  EXPECT_EQ(f->clone(), f.get());
  EXPECT_TRUE(f->isOfClassType(303));
  EXPECT_TRUE(f->isOfClassType(266));
  EXPECT_STREQ(f->getClassName(), "ZyHeightField");
}

TEST(ZyHeightFieldTest, AHeightFieldTakesRequestOne) {
  ZySmartPtr<ZyHeightField> f(new ZyHeightField(2, 3, 1.0, 1.0, 5.0));
  EXPECT_EQ(Zy::ZyGeometry::getDefaultRequestID(f.get()), 1);
  // The field is now referenced by both the smart pointer and the geometry. The geometry is
  // declared later, so it is destroyed first and the field outlives it.
  Zy::ZyCollisionGeometry geometry(f.get());
  EXPECT_EQ(geometry.getRequestID(), 1);
  // A shape derived from the height field is one too.
  struct Terrain : ZyHeightField {
    using ZyHeightField::ZyHeightField;
  };
  ZySmartPtr<Terrain> derived(new Terrain(2, 2, 1.0, 1.0, 0.0));
  EXPECT_EQ(Zy::ZyGeometry::getDefaultRequestID(derived.get()), 1);
}

TEST(ZyHeightFieldTest, RebuildingResetsTheCollisionSettingsAndKeepsTheQueryGeometry) {
  ZySmartPtr<ZyHeightField> f(new ZyHeightField(2, 2, 1.0, 1.0, 0.0));
  // Kept as a bare address to compare after the rebuild: anything already holding the query
  // geometry must still point at the live one.
  const QelcGeometry* query = f->getQelcGeometry();
  f->setSurfaceThickness(0.25);
  EXPECT_FALSE(f->getUseExtendedBoundingBox());
  f->setBoundingBoxExtension(2.0);
  // With the thickness at 0.25 the extended box is off, so the bottom is 0 - 0.25 and not half an
  // extent down. The extension of 2.0 raises only the top.
  EXPECT_EQ(queryOf(*f)->boxMin[2], -0.25);
  EXPECT_EQ(queryOf(*f)->boxMax[2], 2.0);
  // A negative thickness is not stored as a distance here; it turns the extended box back on.
  f->setSurfaceThickness(-1.0);
  EXPECT_TRUE(f->getUseExtendedBoundingBox());
  // Fifteen heights for (4 + 1) * (2 + 1) vertices, with an explicit origin at (3, -1) in place of
  // the centred one.
  ASSERT_TRUE(f->build(4, 2, 0.5, 1.0, 3.0, -1.0, arrayOf(std::vector<double>(15, 1.0))));
  EXPECT_EQ(f->getQelcGeometry(), query);
  EXPECT_TRUE(f->getUseExtendedBoundingBox());
  EXPECT_EQ(f->getSurfaceThickness(), 0.0);
  EXPECT_EQ(f->getBoundingBoxExtension(), 0.0);
  // Both extents are 2 (4 * 0.5 and 2 * 1.0), so the extended box goes down by 1 from height 1 to
  // 0. The top is 1, not 3, which shows that the earlier extension of 2.0 is gone.
  EXPECT_EQ(queryOf(*f)->boxMin, ZyHeightField::Vector3(3.0, -1.0, 0.0));
  EXPECT_EQ(queryOf(*f)->boxMax, ZyHeightField::Vector3(5.0, 1.0, 1.0));
}

// A collision geometry's deep clone shares the field (its clone is itself) and holds its own
// reference: either geometry may go first.
TEST(ZyHeightFieldTest, ACloneOfItsCollisionGeometrySharesTheFieldAndEitherMayGoFirst) {
  for (const bool originalFirst : {true, false}) {
    SCOPED_TRACE(originalFirst);
    // No smart pointer holds the field here, so its lifetime rests only on the references of the
    // two collision geometries. That is what makes the order of deletion a real test.
    auto* field = new ZyHeightField(2, 2, 1.0, 1.0, 0.75);
    auto* original = new Zy::ZyCollisionGeometry(field);
    Zy::ZyCollisionGeometry* copy = original->clone(true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getGeometry(), field);
    EXPECT_EQ(copy->getRequestID(), 1);
    delete (originalFirst ? original : copy);
    // Only the surviving geometry keeps the field alive at this point. If the clone had not taken
    // its own reference, this would read a destroyed object.
    EXPECT_DOUBLE_EQ(field->getElevation(0.3, 0.3, nullptr, 10.0), 0.75);
    delete (originalFirst ? copy : original);
  }
}

// Heights i + 10·j over a 2 × 3 grid from (0, 0), so every vertex tells its indices.
ZyHeightField* indexedField() {
  // The result is a bare pointer with no owner yet; the caller has to put it into a ZySmartPtr.
  // The cell sizes differ (1 and 2) so that swapped axes show up in the positions.
  ZyArray<double> h;
  for (int j = 0; j <= 3; ++j)
    for (int i = 0; i <= 2; ++i) h.push_back(i + 10.0 * j);
  return new ZyHeightField(2, 3, 1.0, 2.0, 0.0, 0.0, h);
}

// Cell (i, j) holds triangles 2 * (i + 2 * j) and the one after it on this grid two cells wide.
// The even one is (i, j), (i+1, j), (i, j+1) and the odd one (i+1, j), (i+1, j+1), (i, j+1), so
// they share the diagonal from (i+1, j) to (i, j+1). Triangle 5 is the odd one of cell (0, 1): (1,
// 1), (1, 2), (0, 2).
TEST(ZyHeightFieldTest, TrianglesRunRowByRowTwoPerCellInTheirVertexOrder) {
  ZySmartPtr<ZyHeightField> f(indexedField());
  ASSERT_EQ(f->getTriangleCount(), 12);
  struct Case {
    int t;
    int v[3][2];  // (i, j) of a, b, c
  } cases[] = {
      {0, {{0, 0}, {1, 0}, {0, 1}}},
      {1, {{1, 0}, {1, 1}, {0, 1}}},
      {3, {{2, 0}, {2, 1}, {1, 1}}},
      {5, {{1, 1}, {1, 2}, {0, 2}}},
      {10, {{1, 2}, {2, 2}, {1, 3}}},
      {11, {{2, 2}, {2, 3}, {1, 3}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.t);
    double p[3][3];
    ASSERT_TRUE(f->getVerticesPosition(k.t, p[0], p[1], p[2]));
    for (int n = 0; n < 3; ++n) {
      const int i = k.v[n][0], j = k.v[n][1];
      // The origin is (0, 0), so x and y are just index times cell size, and z spells out the
      // indices: vertex (2, 3) lies at (2, 6, 32).
      expectVector(p[n], i * 1.0, j * 2.0, i + 10.0 * j);
    }
  }
}

// ---- Elevation and normals ----

TEST(ZyHeightFieldTest, ElevationIsGivenOnlyStrictlyBelowTheQueryHeight) {
  // z = x over [−1, 1] × [−1, 1].
  ZySmartPtr<ZyHeightField> f(new ZyHeightField(2, 2, 1.0, 1.0, -1.0, -1.0,
                                                arrayOf({-1, 0, 1, -1, 0, 1, -1, 0, 1})));
  // The surface is the plane z = x, so the expected elevation is simply the x that was asked for.
  EXPECT_DOUBLE_EQ(f->getElevation(0.5, 0.2, nullptr, 10.0), 0.5);
  EXPECT_DOUBLE_EQ(f->getElevation(0.5, 0.2, nullptr, INFINITY), 0.5);  // no ceiling
  // -DBL_MAX is the answer for "no surface below". A query height equal to the surface counts as a
  // miss, so a point resting exactly on the terrain does not find it.
  EXPECT_EQ(f->getElevation(0.5, 0.2, nullptr, 0.5), -DBL_MAX);     // strict
  EXPECT_EQ(f->getElevation(0.5, 0.2, nullptr, -2.0), -DBL_MAX);    // the whole field lies above
  EXPECT_EQ(f->getElevation(3.0, 0.0, nullptr, 10.0), -DBL_MAX);    // outside
  double normal[3] = {7, 7, 7};
  const double position[2] = {-0.3, 0.6};
  EXPECT_DOUBLE_EQ(f->getElevation(position, normal, 10.0), -0.3);
  // The plane z = x has the upward normal (-1, 0, 1) / sqrt(2), the same in both triangles of a
  // cell, so it does not matter which one the point falls in.
  expectVector(normal, -std::sqrt(0.5), 0.0, std::sqrt(0.5));
  double untouched[3] = {7, 7, 7};
  // The query height 0.0 is under the surface at 0.5. On such a miss the normal is not written, so
  // a caller must look at the returned elevation before using it.
  EXPECT_EQ(f->getElevation(0.5, 0.2, untouched, 0.0), -DBL_MAX);
  expectVector(untouched, 7, 7, 7);
  double lo = 0.0, hi = 0.0;
  f->getMinMaxElevation(&lo, &hi);
  EXPECT_EQ(lo, -1.0);
  EXPECT_EQ(hi, 1.0);
  const double boxMin[3] = {-0.9, -0.9, 0}, boxMax[3] = {-0.1, 0.9, 0};
  // The box covers x from -0.9 to -0.1, inside the first column of cells. The answer is -1 and 0,
  // the heights at that column's vertices, and not the -0.9 and -0.1 found at the box edges: the
  // range is that of whole cells.
  ASSERT_TRUE(f->getMinMaxElevation(boxMin, boxMax, &lo, &hi));
  EXPECT_EQ(lo, -1.0);
  EXPECT_EQ(hi, 0.0);
}

TEST(ZyHeightFieldTest, VertexNormalsAreTheMeanOfTheAdjacentFaces) {
  ZySmartPtr<ZyHeightField> flat(new ZyHeightField(3, 2, 0.5, 2.0, 1.0));
  double n[3][3];
  // Vertex normals are not made by the build. Until computeVerticesNormal() has run, asking for
  // them fails.
  EXPECT_FALSE(flat->getVerticesNormal(0, n[0], n[1], n[2]));
  flat->computeVerticesNormal();
  for (int t = 0; t < flat->getTriangleCount(); ++t) {
    ASSERT_TRUE(flat->getVerticesNormal(t, n[0], n[1], n[2]));
    for (auto& v : n) expectVector(v, 0, 0, 1);
  }
  // A ridge along y at x = 0: z = −|x|. The ridge vertex (1, 0) meets two faces of the left
  // slope and one of the right: normalize(2·(−1, 0, 1) + (1, 0, 1)) = (−1, 0, 3)/√10.
  ZySmartPtr<ZyHeightField> ridge(new ZyHeightField(2, 1, 1.0, 1.0, -1.0, 0.0, arrayOf({-1, 0, -1, -1, 0, -1})));
  ridge->computeVerticesNormal();
  const double s = std::sqrt(0.5), r = std::sqrt(10.0);
  ASSERT_TRUE(ridge->getVerticesNormal(0, n[0], n[1], n[2]));  // (0,0) (1,0) (0,1)
  // Vertex (0, 0) touches one triangle and (0, 1) two, all on the left slope, so both keep that
  // slope's plain normal (-1, 0, 1) / sqrt(2).
  expectVector(n[0], -s, 0, s);
  expectVector(n[1], -1 / r, 0, 3 / r);
  expectVector(n[2], -s, 0, s);
  // Triangle 3 mirrors the case above. Its last vertex (1, 1) meets one face on the left and two
  // on the right, which turns the sign of x: (1, 0, 3) / sqrt(10).
  ASSERT_TRUE(ridge->getVerticesNormal(3, n[0], n[1], n[2]));  // (2,0) (2,1) (1,1)
  expectVector(n[0], s, 0, s);
  expectVector(n[2], 1 / r, 0, 3 / r);
  // Halfway along the edge from (0, 0) to (1, 0) the weights are 1/2 and 1/2.
  double normal[3];
  // The surface normal is blended from the three vertex normals by the point's position in the
  // triangle. It differs from the face normal, which would be (-1, 0, 1) / sqrt(2) across the
  // whole triangle.
  ASSERT_TRUE(ridge->getSurfaceNormal(0, {-0.5, 0.0, -0.5}, normal));
  ZyHeightField::Vector3 mid = ZyHeightField::Vector3(-s, 0, s) * 0.5 + ZyHeightField::Vector3(-1 / r, 0, 3 / r) * 0.5;
  // The mean of two unit vectors that differ is shorter than one, so the expected value has to be
  // normalized as well.
  mid.normalize();
  expectVector(normal, mid[0], mid[1], mid[2]);
  // On the vertex itself the weights are 1, 0 and 0, and the vertex's own normal comes back.
  ASSERT_TRUE(ridge->getSurfaceNormal(0, {-1.0, 0.0, -1.0}, normal));
  expectVector(normal, -s, 0, s);
}

TEST(ZyHeightFieldTest, AWavyBuildFollowsItsFormula) {
  ZySmartPtr<ZyHeightField> f(new ZyHeightField());
  // The fifth argument is the amplitude here and the sixth the step in angle per index. The same
  // five leading arguments without the sixth give a flat field at that height.
  ASSERT_TRUE(f->build(4, 6, 1.0, 1.0, 2.0, 0.5));
  for (int j = 0; j <= 6; ++j)
    for (int i = 0; i <= 4; ++i)
      EXPECT_DOUBLE_EQ(f->getVertexPosition(i, j)[2], 2.0 * std::sin(j * 0.5) * std::cos(i * 0.5));
  // The wave counts its angle from index 0 while the grid is still centred, so the corner with
  // zero phase lies at (-2, -3).
  EXPECT_EQ(f->getVertexPosition(0, 0)[0], -2.0);
  EXPECT_EQ(f->getVertexPosition(0, 0)[1], -3.0);
}

// New heights show in the box only after update(); a deformation updates by itself.
TEST(ZyHeightFieldTest, HeightsSetInPlaceShowAfterUpdateAndADeformationAddsItsFormula) {
  ZySmartPtr<ZyHeightField> f(new ZyHeightField(2, 2, 1.0, 1.0, 0.0));
  {
    LogCapture log;
    // Three heights cannot fill the nine vertices of a 2 x 2 grid. The whole array is turned down,
    // and the old heights stay.
    f->setHeights(arrayOf({1, 2, 3}));
    EXPECT_TRUE(log.contains("ZyHeightField:setHeights() heights array have different sizes.\n", Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(f->getHeights()[0], 0.0);
  }
  // The fifth value has index 4 = 1 + 3 * 1, so the peak stands on the middle vertex (1, 1), which
  // is at (0, 0) in space.
  f->setHeights(arrayOf({0, 0, 0, 0, 2, 0, 0, 0, 0}));
  EXPECT_EQ(f->getVertexPosition(1, 1)[2], 2.0);
  // The vertex already reads 2.0 but the box still ends at 0. Until update() is called, anything
  // relying on the box works with the old top.
  EXPECT_EQ(queryOf(*f)->boxMax[2], 0.0);
  f->update();
  EXPECT_EQ(queryOf(*f)->boxMax[2], 2.0);
  double h = 0.0;
  ASSERT_TRUE(f->getInterpolatedHeightAtPosition(0.0, 0.0, h));
  EXPECT_EQ(h, 2.0);
  // sin of the x index times cos of the y index, unlike the wavy build.
  f->addDeformation(1.0, 0.5);
  for (int j = 0; j <= 2; ++j)
    for (int i = 0; i <= 2; ++i)
      EXPECT_DOUBLE_EQ(f->getVertexPosition(i, j)[2],
                       (i == 1 && j == 1 ? 2.0 : 0.0) + std::sin(i * 0.5) * std::cos(j * 0.5));
  // The middle vertex stays the highest: 2 + sin(0.5) * cos(0.5) is about 2.42, while the others
  // reach at most sin(1), about 0.84. No update() is needed before this check.
  EXPECT_DOUBLE_EQ(queryOf(*f)->boxMax[2], 2.0 + std::sin(0.5) * std::cos(0.5));
}

// ---- Bad input ----

TEST(ZyHeightFieldTest, WrongHeightCountsAreRefusedAndChangeNothing) {
  const std::string assertion = "size of height array must be (cellCountX+1)*(cellCountY+1).\n";
  {
    LogCapture log;
    // A constructor cannot return false, so isBuilt() is how a caller learns that the heights were
    // refused.
    ZySmartPtr<ZyHeightField> f(new ZyHeightField(2, 2, 1.0, 1.0, 0.0, 0.0, arrayOf({1, 2, 3})));
    EXPECT_FALSE(f->isBuilt());
    EXPECT_TRUE(log.contains("ZyHeightField::CONSTRUCTOR: " + assertion, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
  }
  ZySmartPtr<ZyHeightField> f(new ZyHeightField(2, 2, 1.0, 1.0, 4.0));
  LogCapture log;
  // A 3 x 3 grid needs 16 heights. The nine given would fit the 2 x 2 grid already in place, so a
  // check against the current counts instead of the new ones would let them through.
  EXPECT_FALSE(f->build(3, 3, 1.0, 1.0, 0.0, 0.0, arrayOf(std::vector<double>(9, 0.0))));
  EXPECT_TRUE(log.contains("ZyHeightField::build: " + assertion, Zy::kLogDebug));
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(f->getCellCountX(), 2);
  EXPECT_EQ(f->getHeights().size(), 9u);
  EXPECT_EQ(f->getHeights()[0], 4.0);
  EXPECT_EQ(queryOf(*f)->boxMax[2], 4.0);
}

TEST(ZyHeightFieldTest, BadGridsAndIndicesAreRefusedWithOneDebugMessage) {
  ZySmartPtr<ZyHeightField> f(new ZyHeightField(2, 3, 1.0, 1.0, 5.0));
  // Only a is filled with a marker, because only a is compared after each case.
  double a[3] = {9, 9, 9}, b[3], c[3];
  const struct {
    const char* message;
    std::function<bool()> call;
  } cases[] = {
      {"ZyHeightField::build: cell counts (0, 3) must be at least 1.\n",
       [&] { return f->build(0, 3, 1.0, 1.0, 1.0); }},
      {"ZyHeightField::build: cell sizes (1, -1) must be positive and finite.\n",
       [&] { return f->build(2, 3, 1.0, -1.0, 1.0); }},
      {"ZyHeightField::build: height nan must be finite.\n", [&] { return f->build(2, 3, 1.0, 1.0, NAN); }},
      // Both pass the checks above, yet the record could not keep 1/size or the far corner.
      {"ZyHeightField::build: cell sizes (1e-310, 1) are too small.\n",
       [&] { return f->build(2, 3, 1e-310, 1.0, 1.0); }},
      {"ZyHeightField::build: the grid 1 x 3 is too large.\n",
       [&] { return f->build(1, 3, 1e308, 1.0, 1e308, 0.0, arrayOf(std::vector<double>(8, 0.0))); }},
      {"ZyHeightField::build: origin (inf, 0) must be finite.\n",
       [&] { return f->build(2, 3, 1.0, 1.0, INFINITY, 0.0, arrayOf(std::vector<double>(12, 0.0))); }},
      {"ZyHeightField::getVerticesPosition: triangle 12 is outside the 12 triangles.\n",
       [&] { return f->getVerticesPosition(12, a, b, c); }},
      {"ZyHeightField::getVerticesPosition: triangle -1 is outside the 12 triangles.\n",
       [&] { return f->getVerticesPosition(-1, a, b, c); }},
      {"ZyHeightField::getElevation: position (nan, 0) must be finite and height 10 a number.\n",
       [&] { return f->getElevation(NAN, 0.0, a, 10.0) != -DBL_MAX; }},
      {"ZyHeightField::getElevation: position (0, 0) must be finite and height nan a number.\n",
       [&] { return f->getElevation(0.0, 0.0, a, NAN) != -DBL_MAX; }},
      {"ZyHeightField::setBoundingBoxExtensionDepth: depth inf must be finite.\n",
       [&] {
         // The setter returns nothing, so the case reports whether something changed. The old
         // depth is 1.5 and the old bottom 5 - 1.5 = 3.5; if either moved, the call counts as
         // accepted and the case fails.
         f->setBoundingBoxExtensionDepth(INFINITY);
         return f->getBoundingBoxExtensionDepth() != 1.5 || queryOf(*f)->boxMin[2] != 3.5;
       }},
      {"ZyHeightField::getInterpolatedHeightAtPosition: position (0, -inf) must be finite.\n",
       [&] {
         double h = 0.0;
         return f->getInterpolatedHeightAtPosition(0.0, -INFINITY, h);
       }},
  };
  // The normals must exist before the index checks below: without them getVerticesNormal(-3) would
  // fail for a different reason, and the refusal of the index would go untested.
  f->computeVerticesNormal();
  for (const auto& k : cases) {
    expectRefusedOnce(k.message, k.call);
    // All cases run on the same field, so a refused call that altered it would also spoil the
    // cases after it. The grid, its heights and the output array are therefore checked each time.
    EXPECT_EQ(f->getHeights().size(), 12u);
    EXPECT_EQ(f->getHeights()[0], 5.0);
    expectVector(a, 9, 9, 9);
  }
  LogCapture log;
  double normal[3] = {9, 9, 9};
  // Twelve triangles are numbered 0 to 11, so 12 is the first index past the end.
  EXPECT_FALSE(f->getSurfaceNormal(12, {0, 0, 0}, normal));
  EXPECT_FALSE(f->getVerticesNormal(-3, a, b, c));
  EXPECT_EQ(log.size(), 2u);
  expectVector(normal, 9, 9, 9);
  // An origin whose far corner is not finite: the field and its record keep the old one.
  ZySmartPtr<ZyHeightField> wide(new ZyHeightField(1, 1, 1e308, 1.0, 0.0, 0.0, arrayOf({0, 0, 0, 0})));
  log.clear();
  // The single cell is 1e308 wide, so the far corner would be at 1e308 + 1e308 = 2e308, beyond the
  // largest double of about 1.8e308. The origin is finite by itself; only the sum overflows.
  wide->setOrigin(1e308, 0.0);
  EXPECT_TRUE(log.contains("ZyHeightField::setOrigin: origin (1e+308, 0) must be finite, with a finite far corner.\n",
                           Zy::kLogDebug));
  EXPECT_EQ(log.size(), 1u);
  // The starting values differ from the expected origin, so the comparison below cannot pass on an
  // output that was not written.
  double x = 1.0, y = 1.0, h = 1.0;
  wide->getOrigin(&x, &y);
  EXPECT_EQ(x, 0.0);
  EXPECT_TRUE(wide->getInterpolatedHeightAtPosition(1.0, 0.5, h));
  EXPECT_EQ(queryOf(*wide)->boxMin[0], 0.0);
}

TEST(ZyHeightFieldTest, TheDefaultPrimitiveBufferSizeSetsAllFourAndRefusesZero) {
  // These sizes are globals shared by the whole process, not settings of one field. The test saves
  // them first and puts them back at the end so that other tests see their usual values.
  int* sizes[] = {&gQelcBoxHeightFieldQueryInterfaceContactBufferSize,
                  &gQelcSphereHeightFieldQueryInterfaceContactBufferSize,
                  &gQelcCylinderHeightFieldQueryInterfaceContactBufferSize,
                  &gQelcCapsuleHeightFieldQueryInterfaceContactBufferSize};
  int old[4];
  for (int k = 0; k < 4; ++k) old[k] = *sizes[k];
  ZyHeightField::setDefaultPrimitiveBufferSize(7);
  for (int* size : sizes) EXPECT_EQ(*size, 7);
  {
    LogCapture log;
    ZyHeightField::setDefaultPrimitiveBufferSize(0);
    EXPECT_TRUE(log.contains("ZyHeightField::setDefaultPrimitiveBufferSize: buffer size must be larger than 0\n",
                             Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
  }
  // The refused zero must leave the last good value, 7, in place.
  for (int* size : sizes) EXPECT_EQ(*size, 7);
  // Above the most the tests grow them to, the scratch size would overflow.
  {
    LogCapture log;
    ZyHeightField::setDefaultPrimitiveBufferSize(kQelcTerrainBufferMax + 1);
    EXPECT_TRUE(log.contains("ZyHeightField::setDefaultPrimitiveBufferSize: buffer size 1048577 is above the "
                             "largest, 1048576.\n",
                             Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
  }
  for (int* size : sizes) EXPECT_EQ(*size, 7);
  // The limit itself is allowed: 1048576 passes where 1048577 was refused.
  ZyHeightField::setDefaultPrimitiveBufferSize(kQelcTerrainBufferMax);
  for (int* size : sizes) EXPECT_EQ(*size, kQelcTerrainBufferMax);
  for (int k = 0; k < 4; ++k) *sizes[k] = old[k];
}

// ---- Bitmaps ----

struct Bmp {
  // The defaults describe a good file of 3 x 2 pixels. A test changes just the field it is about,
  // so the rest of the file gives no other reason to refuse it.
  int32_t width = 3;
  int32_t height = 2;
  // The file header takes 14 bytes and the info header 40, so pixels that follow directly start at
  // 54.
  uint32_t pixelOffset = 54;
  uint16_t bitsPerPixel = 24;
  uint32_t compression = 0;
  long cut = 0;  // bytes dropped from the end
  // Changes the finished file: header fields that lie about the pixels.
  std::function<void(std::vector<uint8_t>&)> patch;
  // Pixel (c, r) as (R, G, B).
  std::function<std::vector<uint8_t>(int, int)> pixel = [](int c, int r) {
    // Red gives both column and row: pixel (2, 1) has 21. Reading with only the red scale is then
    // enough to show which pixel went where.
    return std::vector<uint8_t>{uint8_t(10 * c + r), uint8_t(c), uint8_t(r)};
  };

  // Bytes are written lowest first, the order the format uses, whatever the byte order of the
  // machine. The caller must keep at + bytes within the buffer.
  static void put(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) b[at + k] = uint8_t(v >> (8 * k));
  }
  std::vector<uint8_t> bytes() const {
    // A negative height marks a top-down bitmap. The header keeps the sign, while the pixel block
    // needs the plain row count.
    const int w = std::abs(width), h = std::abs(height);
    // Rows are padded to a multiple of four bytes: three pixels take 9 bytes and are stored in 12,
    // while four pixels take 12 and need no padding.
    const size_t row = (3 * size_t(w) + 3) / 4 * 4;
    // A reader that skipped the row padding wrongly would pick up 0xEE as colour. Header fields
    // that are not set below keep this value too.
    std::vector<uint8_t> b(pixelOffset + row * h, 0xEE);  // padding marked
    b[0] = 'B';
    b[1] = 'M';
    // The size is recorded before the file is shortened or patched, so a cut file still claims its
    // full length.
    put(b, 2, uint32_t(b.size()), 4);
    put(b, 10, pixelOffset, 4);
    put(b, 14, 40, 4);
    put(b, 18, uint32_t(width), 4);
    put(b, 22, uint32_t(height), 4);
    put(b, 26, 1, 2);
    put(b, 28, bitsPerPixel, 2);
    put(b, 30, compression, 4);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        const std::vector<uint8_t> rgb = pixel(c, r);
        const size_t at = pixelOffset + r * row + 3 * c;
        if (at + 3 > b.size()) continue;
        // The format stores blue first, while the pixel function returns red first.
        b[at] = rgb[2];
        b[at + 1] = rgb[1];
        b[at + 2] = rgb[0];
      }
    b.resize(b.size() - cut);
    // The patch comes last so that it changes only what the header says. The layout was already
    // worked out from the true sizes, and the pixels stay where they are.
    if (patch) patch(b);
    return b;
  }
  std::string write(const char* stem) const {
    // The file stays on disk after this returns, and removing it is up to the caller.
    const std::string path = ZyTest::tempPath(stem);
    FILE* file = std::fopen(path.c_str(), "wb");
    const std::vector<uint8_t> b = bytes();
    std::fwrite(b.data(), 1, b.size(), file);
    std::fclose(file);
    return path;
  }
};

struct ReadBmp {
  bool ok;
  ZyArray<double> heights;
  // The markers show whether the reader wrote the sizes; neither is a width or height it could
  // report.
  int w = -7;
  int h = -7;
};

ReadBmp read(const Bmp& bmp, double r, double g, double b, double offset) {
  const std::string path = bmp.write("zy_heightmap.bmp");
  ReadBmp out;
  // The array starts with an old value so that a successful read must replace the contents, not
  // append to them: six pixels have to give six heights, not seven.
  out.heights.push_back(42.0);
  out.ok = Zy::CreateHeightMatrixFromBmp(path.c_str(), r, g, b, offset, &out.heights, &out.w, &out.h);
  std::remove(path.c_str());
  return out;
}

TEST(ZyHeightFieldTest, ABitmapGivesOneHeightPerPixelRowByRowAsStored) {
  LogCapture log;
  // Each colour is divided by 255 before scaling, so a scale of 255 cancels this and leaves the
  // red byte.
  const ReadBmp got = read(Bmp(), 255.0, 0.0, 0.0, 0.0);  // the height is R itself
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(log.size(), 0u);
  EXPECT_EQ(got.w, 3);
  EXPECT_EQ(got.h, 2);
  ASSERT_EQ(got.heights.size(), 6u);
  // Row 0 here is the first row stored in the file; the reader does not flip the rows. The
  // tolerance covers the single precision quotient, which multiplying by 255 does not fully undo.
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got.heights[c + 3 * r], 10 * c + r, 1e-4);

  Bmp red;
  red.pixel = [](int, int) { return std::vector<uint8_t>{255, 0, 0}; };
  // Only red is set, so the height is 255 / 255 * 2 + 0 * 5 + 0 * 7 + 1 = 3. The other scales
  // differ from it, so a mixed-up channel would change the result.
  const ReadBmp scaled = read(red, 2.0, 5.0, 7.0, 1.0);
  ASSERT_TRUE(scaled.ok);
  for (double h : scaled.heights) EXPECT_EQ(h, 3.0);
  // The quotients are single precision, widened before the scale.
  Bmp blue;
  blue.pixel = [](int, int) { return std::vector<uint8_t>{0, 0, 100}; };
  EXPECT_EQ(read(blue, 0, 0, 1.0, 0).heights[0], double(100.0f / 255.0f));
}

TEST(ZyHeightFieldTest, AnUnexpectedPixelOffsetIsWarnedAboutAndUsed) {
  Bmp bmp;
  // This leaves 16 filler bytes between the 54 bytes of headers and the pixels.
  bmp.pixelOffset = 70;
  LogCapture log;
  const std::string path = bmp.write("zy_heightmap_offset.bmp");
  ZyArray<double> heights;
  int w = 0, h = 0;
  ASSERT_TRUE(Zy::CreateHeightMatrixFromBmp(path.c_str(), 255, 0, 0, 0, &heights, &w, &h));
  std::remove(path.c_str());
  EXPECT_TRUE(log.contains("CreateHeightMatrixFromBmp: Unexpected header length in " + path + ", continuing...\n"));
  ASSERT_EQ(heights.size(), 6u);
  // Index 4 is pixel (1, 1), whose red is 11. A reader that started at 54 in spite of the header
  // would get other bytes here.
  EXPECT_NEAR(heights[4], 11.0, 1e-4);
}

TEST(ZyHeightFieldTest, BitmapsThatCannotBeReadAsHeightsAreRefused) {
  // Each case starts from the good file and makes one change, so the message can only come from
  // that change.
  const auto with = [](auto change) {
    Bmp b;
    change(b);
    return b;
  };
  // The good 3 x 2 file is 54 + 2 rows of 12 bytes.
  const struct {
    const char* name;
    Bmp bmp;
    // The path is not known until the file is written, so the table holds just the part of the
    // message that follows it.
    std::string message;  // after "CreateHeightMatrixFromBmp: <path>"
  } cases[] = {
      {"32 bpp", with([](Bmp& b) { b.bitsPerPixel = 32; }), " is not 24bpp and so cannot be loaded.\n"},
      // 24 in the low byte: a reader of one byte would take it.
      {"bpp high byte", with([](Bmp& b) { b.bitsPerPixel = 0x118; }), " is not 24bpp and so cannot be loaded.\n"},
      {"compressed", with([](Bmp& b) { b.compression = 1; }), " is in a compressed format and will not be loaded.\n"},
      {"compression high byte", with([](Bmp& b) { b.compression = 0x100; }),
       " is in a compressed format and will not be loaded.\n"},
      {"zero width", with([](Bmp& b) { b.width = 0; }), " is 0 x 2 pixels; both sides must be at least 2.\n"},
      {"top-down", with([](Bmp& b) { b.height = -2; }), " is 3 x -2 pixels; both sides must be at least 2.\n"},
      {"one row", with([](Bmp& b) { b.height = 1; }), " is 3 x 1 pixels; both sides must be at least 2.\n"},
      {"offset below the header", with([](Bmp& b) { b.patch = [](auto& f) { Bmp::put(f, 10, 20, 4); }; }),
       " has its pixels at 20, outside 54 to 78.\n"},
      {"offset past the end", with([](Bmp& b) { b.patch = [](auto& f) { Bmp::put(f, 10, 1 << 20, 4); }; }),
       " has its pixels at 1048576, outside 54 to 78.\n"},
      {"short", with([](Bmp& b) { b.cut = 1; }), " is too short for 2 rows of 3 pixels.\n"},
      // w·h·3 wraps in 32 bits; a reader of 16 bits would take 65535 x 65535.
      {"huge", with([](Bmp& b) {
         // Only the two size fields are changed; the file itself still holds 3 x 2 pixels. The
         // reader has to compare the claimed sizes with the real length before it allocates or
         // reads rows.
         b.patch = [](auto& f) {
           Bmp::put(f, 18, 0x7fffffff, 4);
           Bmp::put(f, 22, 0x7fffffff, 4);
         };
       }),
       " is too short for 2147483647 rows of 2147483647 pixels.\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = k.bmp.write("zy_heightmap_bad.bmp");
    LogCapture log;
    ZyArray<double> heights;
    heights.push_back(42.0);
    int w = -7, h = -7;
    EXPECT_FALSE(Zy::CreateHeightMatrixFromBmp(path.c_str(), 1, 1, 1, 0, &heights, &w, &h));
    EXPECT_TRUE(log.contains("CreateHeightMatrixFromBmp: " + path + k.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    // A refused file leaves all three outputs as the caller set them, so a failed load does not
    // clobber heights already in use.
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, -7);
    ASSERT_EQ(heights.size(), 1u);
    EXPECT_EQ(heights[0], 42.0);
    // The field over a refused bitmap is unbuilt, safe to query and destroy.
    ZySmartPtr<ZyHeightField> f(new ZyHeightField(path.c_str(), 0, 0, 1, 1, 1, 1, 1, 0));
    EXPECT_FALSE(f->isBuilt());
    EXPECT_EQ(f->getElevation(0.0, 0.0, nullptr, 1.0), -DBL_MAX);
    // The file is removed only now because the field's constructor above reads it a second time.
    std::remove(path.c_str());
  }
}

TEST(ZyHeightFieldTest, NullOutputsAndScalesThatAreNotFiniteAreRefusedBeforeTheFileIsRead) {
  // The file is a good one, so a refusal can be due only to the arguments.
  const std::string path = Bmp().write("zy_heightmap_args.bmp");
  ZyArray<double> heights;
  heights.push_back(42.0);
  int w = -7, h = -7;
  const struct {
    const char* message;
    std::function<bool()> call;
  } cases[] = {
      {"CreateHeightMatrixFromBmp: scales (nan, 0, 0) and offset 0 must be finite.\n",
       [&] { return Zy::CreateHeightMatrixFromBmp(path.c_str(), NAN, 0, 0, 0, &heights, &w, &h); }},
      {"CreateHeightMatrixFromBmp: scales (1, 0, 0) and offset inf must be finite.\n",
       [&] { return Zy::CreateHeightMatrixFromBmp(path.c_str(), 1, 0, 0, INFINITY, &heights, &w, &h); }},
      {"CreateHeightMatrixFromBmp: path, heights, width and height must not be null.\n",
       [&] { return Zy::CreateHeightMatrixFromBmp(path.c_str(), 1, 0, 0, 0, &heights, nullptr, &h); }},
  };
  for (const auto& k : cases) {
    expectRefusedOnce(k.message, k.call);
    ASSERT_EQ(heights.size(), 1u);
    EXPECT_EQ(w, -7);
  }
  std::remove(path.c_str());
}

TEST(ZyHeightFieldTest, AMissingFileIsReported) {
  LogCapture log;
  ZyArray<double> heights;
  int w = 0, h = 0;
  // This only forms a name; nothing is written there, so opening it has to fail.
  const std::string path = ZyTest::tempPath("zy_heightmap_missing.bmp");
  EXPECT_FALSE(Zy::CreateHeightMatrixFromBmp(path.c_str(), 1, 1, 1, 0, &heights, &w, &h));
  EXPECT_TRUE(log.contains("CreateHeightMatrixFromBmp: Couldn't open file: " + path + "\n"));
}

TEST(ZyHeightFieldTest, AFieldFromAnUnreadableBitmapIsUnbuiltAndItsSettingsAskForABuild) {
  LogCapture log;
  const std::string path = ZyTest::tempPath("zy_heightmap_missing.bmp");
  ZySmartPtr<ZyHeightField> f(new ZyHeightField(path.c_str(), 0, 0, 6, 6, 1, 0, 0, 0));
  EXPECT_TRUE(log.contains("ZyHeightField::ZyHeightField: cannot create height field matrix from input bitmap.\n",
                           Zy::kLogError));
  EXPECT_FALSE(f->isBuilt());
  // With no query geometry there is nowhere to keep the box and thickness settings, which is why
  // the calls below ask for a build first.
  EXPECT_EQ(f->getQelcGeometry(), nullptr);
  // Drops the constructor's messages, so the lines found below come from the setting calls alone.
  log.clear();
  f->setUseExtendedBoundingBox(true);
  // On an unbuilt field the getters fall back to false and 0.0. The same values are possible on a
  // built field, so the log line is what tells the two apart.
  EXPECT_FALSE(f->getUseExtendedBoundingBox());
  f->setBoundingBoxExtensionDepth(1.0);
  EXPECT_EQ(f->getBoundingBoxExtensionDepth(), 0.0);
  f->setSurfaceThickness(1.0);
  EXPECT_EQ(f->getSurfaceThickness(), 0.0);
  for (const char* name : {"setUseExtendedBoundingBox", "getUseExtendedBoundingBox", "setBoundingBoxExtensionDepth",
                           "getBoundingBoxExtensionDepth", "setSurfaceThickness", "getSurfaceThickness"})
    EXPECT_TRUE(log.contains(std::string("ZyHeightField::") + name + ": call build() prior to this call.\n",
                             Zy::kLogDebug))
        << name;
  EXPECT_EQ(f->getElevation(0.0, 0.0, nullptr, 10.0), -DBL_MAX);
}

TEST(ZyHeightFieldTest, AFieldFromABitmapSpansTheGivenSize) {
  Bmp bmp;
  bmp.width = 4;
  bmp.height = 3;
  const std::string path = bmp.write("zy_heightmap_field.bmp");
  // The bitmap's 4 x 3 pixels are vertices, giving 3 x 2 cells. The size arguments are for the
  // whole field, so a cell measures 6 / 3 = 2 by 4 / 2 = 2.
  ZySmartPtr<ZyHeightField> f(new ZyHeightField(path.c_str(), -3.0, -1.0, 6.0, 4.0, 255.0, 0, 0, 0.5));
  std::remove(path.c_str());
  ASSERT_TRUE(f->isBuilt());
  EXPECT_EQ(f->getCellCountX(), 3);
  EXPECT_EQ(f->getCellCountY(), 2);
  EXPECT_EQ(f->getCellSizeX(), 2.0);
  EXPECT_EQ(f->getCellSizeY(), 2.0);
  // From the origin (-3, -1) this is x = -3 + 3 * 2 = 3 and y = -1 + 1 * 2 = 1. The red of pixel
  // (3, 1) is 31, and the offset adds 0.5.
  const ZyHeightField::Vector3 v = f->getVertexPosition(3, 1);  // pixel (3, 1)
  EXPECT_EQ(v[0], 3.0);
  EXPECT_EQ(v[1], 1.0);
  EXPECT_NEAR(v[2], 31.5, 1e-4);
}

// ---- On the main road ----

TEST(ZyHeightFieldTest, ABoxDroppedOnBitmapTerrainRestsOnIt) {
  Bmp bmp;
  bmp.width = 4;
  bmp.height = 4;
  // Uniform red makes the terrain flat at 255 / 255 * 1.0 + 0.5 = 1.5.
  bmp.pixel = [](int, int) { return std::vector<uint8_t>{255, 0, 0}; };
  const std::string path = bmp.write("zy_heightmap_terrain.bmp");
  auto* universe = new Zy::ZyUniverse(2000, 10000, nullptr);
  Zy::ZyFrame::instance()->addUniverse(universe);
  auto* ground = new Zy::ZyPart();
  ASSERT_TRUE(universe->addPart(ground));
  ground->setControl(Zy::ZyPart::kControlStatic);
  auto* terrain = new ZyHeightField(path.c_str(), -3.0, -3.0, 6.0, 6.0, 1.0, 0.0, 0.0, 0.5);
  // The constructor has already turned the pixels into heights, so the simulation does not need
  // the file.
  std::remove(path.c_str());
  ASSERT_TRUE(terrain->isBuilt());
  ASSERT_TRUE(ground->addCollisionGeometry(new Zy::ZyCollisionGeometry(terrain)));
  auto* box = new Zy::ZyPart(1.0);
  Zy::ZyTransform pose;
  // The centre starts at 4.0 and the underside at 3.5, so the box falls 2 units before it touches
  // the terrain. It starts off centre, over the inside of a cell and not over a vertex.
  pose.setTranslation(0.3, -0.2, 4.0);
  box->setTransform(pose);
  ASSERT_TRUE(universe->addPart(box));
  ASSERT_TRUE(box->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0))));
  // The steps have to cover both the fall and the settling, since the checks below expect a box at
  // rest.
  for (int n = 0; n < 120; ++n) Zy::ZyFrame::instance()->step();
  // Terrain at 1.5, the box's half height 0.5.
  EXPECT_NEAR(box->getPosition()[2], 2.0, 1e-3);
  // Flat ground should push straight up. A tilted contact normal would show as sideways drift from
  // the starting x and y.
  EXPECT_NEAR(box->getPosition()[0], 0.3, 1e-3);
  EXPECT_NEAR(box->getPosition()[1], -0.2, 1e-3);
  const Zy::ZyPart::Vector3 v = box->getLinearVelocity();
  // The height alone could match while the box is still moving through it, so the speed has to be
  // near zero as well.
  EXPECT_LT(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1e-3);
  // The frame is one instance for the whole process, so it is released here to keep this universe
  // out of later tests.
  Zy::ZyFrame::release();
}

}  // namespace
