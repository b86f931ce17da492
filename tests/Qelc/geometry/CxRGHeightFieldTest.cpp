// The regular-grid height field: triangle numbering, heights on planes and on the far border,
// disabled cells, the angle tables (flat, folded, flattened, resized), the cell ranges of the box,
// sphere and distance lookups, and the parameters it refuses.
#include "CxRGHeightField.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"
#include "support/RefusalTable.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A field over heights of its own (heap storage, so that a read past them shows under ASan).
struct Field {
  std::vector<double> heights;
  std::vector<char> disabledStore;  // cellsX·cellsY flags once disable() is called
  CxRGHeightField_* hf = nullptr;

  Field(int nx, int ny, double dx, double dy, double ox = 0.0, double oy = 0.0,
        const std::function<double(double, double)>& z = [](double, double) { return 0.0; })
      : heights(static_cast<size_t>(nx) * ny) {
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) heights[j * nx + i] = z(ox + i * dx, oy + j * dy);
    hf = CxRGHeightFieldCreate(heights.data(), nullptr, nx, ny, dx, dy, ox, oy);
  }
  ~Field() { CxRGHeightFieldDestroy(hf); }
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  // Installs a disabled array with the given cells disabled (all when `all`).
  bool* disable(std::initializer_list<std::pair<int, int>> cells, bool all = false) {
    disabledStore.assign(static_cast<size_t>(hf->cellsX) * hf->cellsY, all ? 1 : 0);
    bool* flags = reinterpret_cast<bool*>(disabledStore.data());
    for (auto [i, j] : cells) flags[j * hf->cellsX + i] = true;
    CxRGHeightFieldSetCellsDisabledArray(hf, flags);
    return flags;
  }

  struct SinCos {
    double s[3], c[3];
  };
  SinCos sinCos(int i, int j, int t) const {
    SinCos r;
    EXPECT_EQ(CxRGHeightFieldGetSinCos(hf, i, j, t, r.s, r.c), 1);
    return r;
  }
};

// Which edges of triangle (i, j, t) lie on the outer border.
std::vector<bool> borderEdges(const CxRGHeightField_* hf, int i, int j, int t) {
  if (t == 0) return {j == 0, false, i == 0};
  return {i == hf->cellsX - 1, j == hf->cellsY - 1, false};
}

}  // namespace

TEST(CxRGHeightFieldTest, TrianglesAreNumberedThreeEntriesApartInCellOrder) {
  Field f(3, 3, 1.0, 1.0);
  ASSERT_NE(f.hf, nullptr);
  std::vector<int> ids;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i)
      for (int t = 0; t < 2; ++t) ids.push_back(CxRGHeightFieldGetTriangleID(f.hf, i, j, t));
  EXPECT_EQ(ids, (std::vector<int>{0, 3, 6, 9, 12, 15, 18, 21}));
  EXPECT_EQ(CxRGHeightFieldGetTriangleID(f.hf, 1, 1, 1), 21);

  ZyTest::LogCapture log;
  EXPECT_EQ(CxRGHeightFieldGetTriangleID(f.hf, 2, 0, 0), -1);
  EXPECT_EQ(CxRGHeightFieldGetTriangleID(f.hf, 0, 0, 2), -1);
  EXPECT_TRUE(log.contains("CxRGHeightFieldGetTriangleID: The triangle (2, 0, 0) is outside the grid.\n", Zy::kLogDebug));
}

TEST(CxRGHeightFieldTest, CreateDerivesTheGridAndItsBox) {
  Field f(4, 3, 0.5, 2.0, -1.0, 3.0, [](double x, double y) { return x - y; });
  ASSERT_NE(f.hf, nullptr);
  EXPECT_EQ(f.hf->cellsX, 3);
  EXPECT_EQ(f.hf->cellsY, 2);
  EXPECT_DOUBLE_EQ(f.hf->extentX, 1.5);
  EXPECT_DOUBLE_EQ(f.hf->extentY, 4.0);
  EXPECT_DOUBLE_EQ(f.hf->invDy, 0.5);
  // Heights x − y over x in [−1, 0.5], y in [3, 7].
  EXPECT_DOUBLE_EQ(f.hf->minHeight, -8.0);
  EXPECT_DOUBLE_EQ(f.hf->maxHeight, -2.5);
  EXPECT_DOUBLE_EQ(CxRGHeightFieldGetExtensionDepth(f.hf), 2.0);  // max(1.5, 4)/2
  EXPECT_TRUE(CxRGHeightFieldGetUseExtendedBoundingBox(f.hf));
  EXPECT_FALSE(CxRGHeightFieldGetUpdateAdjacentTrianglesEnabled(f.hf));
  EXPECT_FALSE(CxRGHeightFieldGetFlattenHeightFieldLimits(f.hf));

  ZyMath::Vector3T<double> min, max;
  CxRGHeightFieldGetBoundingBox(f.hf, min, max);
  EXPECT_EQ(min, ZyMath::Vector3T<double>(-1.0, 3.0, -10.0));
  EXPECT_EQ(max, ZyMath::Vector3T<double>(0.5, 7.0, -2.5));
  // The plain box reaches the thickness below the surface, and the extension lifts the top.
  CxRGHeightFieldSetUseExtendedBoundingBox(f.hf, false);
  CxRGHeightFieldSetSurfaceThickness(f.hf, 0.25);
  f.hf->boundingBoxExtension = 1.0;
  CxRGHeightFieldGetBoundingBox(f.hf, min, max);
  EXPECT_DOUBLE_EQ(min[2], -8.25);
  EXPECT_DOUBLE_EQ(max[2], -1.5);
  CxRGHeightFieldSetExtensionDepth(f.hf, -1.0);
  EXPECT_EQ(CxRGHeightFieldGetExtensionDepth(f.hf), 0.0);
}

// Every point of a plane's field reads the plane back, borders and far corner included.
TEST(CxRGHeightFieldTest, HeightsOnATiltedPlaneAreThePlane) {
  auto plane = [](double x, double y) { return 0.3 * x + 0.2 * y; };
  Field f(5, 4, 0.5, 0.7, -1.0, 2.0, plane);
  ASSERT_NE(f.hf, nullptr);
  const double x1 = -1.0 + f.hf->extentX, y1 = 2.0 + f.hf->extentY;
  for (double x : {-1.0, -0.93, -0.5, 0.1, 0.77, x1}) {
    for (double y : {2.0, 2.35, 3.1, 3.99, y1}) {
      double h = -99.0;
      ASSERT_EQ(CxRGHeightFieldGetHeightAtLocal(f.hf, x, y, &h), 1) << x << ", " << y;
      EXPECT_NEAR(h, plane(x, y), 1e-12) << x << ", " << y;
      if (x == x1 || y == y1) continue;
      lsVec3 a, b, c;
      ASSERT_EQ(CxRGHeightFieldGetHeightAndVerticesAtLocal(f.hf, x, y, &h, &a, &b, &c), 1);
      EXPECT_NEAR(h, plane(x, y), 1e-12);
      for (const lsVec3& v : {a, b, c}) {
        EXPECT_NEAR(v.z, plane(v.x, v.y), 1e-12);
        EXPECT_LE(std::fabs(v.x - x), 0.5 + 1e-12);
        EXPECT_LE(std::fabs(v.y - y), 0.7 + 1e-12);
      }
    }
  }
  // No answer, output untouched: outside, on the far border for the vertex form, not finite.
  struct Miss {
    double x, y;
  };
  for (const Miss& m : {Miss{-1.01, 2.5}, Miss{0.0, y1 + 1e-9}, Miss{kNaN, 2.5}, Miss{0.0, kInf}, Miss{-kInf, 2.5},
                        Miss{1e300, -1e300}}) {
    double h = -99.0;
    EXPECT_EQ(CxRGHeightFieldGetHeightAtLocal(f.hf, m.x, m.y, &h), 0) << m.x << ", " << m.y;
    EXPECT_EQ(h, -99.0);
  }
  double h = -99.0;
  lsVec3 a, b, c;
  EXPECT_EQ(CxRGHeightFieldGetHeightAndVerticesAtLocal(f.hf, x1, 2.5, &h, &a, &b, &c), 0);
  EXPECT_EQ(h, -99.0);
}

// On the far border the vertex beyond is the border vertex itself, whether the point lies there
// exactly or its grid coordinate rounds onto it; both cases read heights that exist.
TEST(CxRGHeightFieldTest, TheFarBorderInterpolatesTheBorderVertices) {
  struct Case {
    const char* what;
    double d;
    std::vector<double> heights;  // 2 × 2
    double x, y;                  // as fractions of the extent; 1 = the far border
    bool ulpInside;
    double expected;
  };
  const Case cases[] = {
      // 0.093·(1/0.093) is 1 − 1 ulp: the border x must not drop to the left vertex's height.
      {"x on the far border, fu just below 1", 0.093, {0.0, 1.0, 0.0, 1.0}, 1.0, 0.0, false, 1.0},
      // One ulp inside the far corner, fu and fv round up to 1: the last vertex, nothing past it.
      {"one ulp inside the far corner", 0.123, {0.0, 1.0, 2.0, 3.0}, 1.0, 1.0, true, 3.0},
      {"the far corner at spacing 1", 1.0, {0.0, 1.0, 2.0, 3.0}, 1.0, 1.0, false, 3.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<double> heights = k.heights;
    CxRGHeightField_* hf = CxRGHeightFieldCreate(heights.data(), nullptr, 2, 2, k.d, k.d, 0.0, 0.0);
    ASSERT_NE(hf, nullptr);
    double x = k.x * hf->extentX, y = k.y * hf->extentY;
    if (k.ulpInside) {
      x = std::nextafter(x, 0.0);
      y = std::nextafter(y, 0.0);
    }
    double h = -99.0;
    EXPECT_EQ(CxRGHeightFieldGetHeightAtLocal(hf, x, y, &h), 1);
    EXPECT_NEAR(h, k.expected, 1e-12);
    CxRGHeightFieldDestroy(hf);
  }
}

TEST(CxRGHeightFieldTest, DisabledCellsHaveNoSurfaceAndTheirLoneVerticesNoHeight) {
  // 3 × 3 cells, heights 10·i + j.
  Field f(4, 4, 1.0, 1.0, 0.0, 0.0, [](double x, double y) { return 10.0 * x + y; });
  ASSERT_NE(f.hf, nullptr);
  EXPECT_FALSE(CxRGHeightFieldGetCellDisabled(f.hf, 1, 1));  // no array
  f.disable({{1, 1}, {2, 2}});
  EXPECT_TRUE(CxRGHeightFieldGetCellDisabled(f.hf, 1, 1));
  EXPECT_FALSE(CxRGHeightFieldGetCellDisabled(f.hf, 1, 2));

  double h = -99.0;
  EXPECT_EQ(CxRGHeightFieldGetHeightAtLocal(f.hf, 1.5, 1.5, &h), 0);
  EXPECT_EQ(h, -99.0);
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const double below[3] = {1.5, 1.5, -100.0};
  EXPECT_EQ(CxRGHeightFieldGetPointInVolume(f.hf, identity, below), 0);
  // The far corner cell (2, 2) is disabled, and the border point (3, 3) lies in it.
  EXPECT_EQ(CxRGHeightFieldGetHeightAtLocal(f.hf, 3.0, 3.0, &h), 0);

  // A corner vertex has one cell; an inner vertex is disabled only with all four.
  EXPECT_TRUE(CxRGHeightFieldGetVertexDisabled(f.hf, 3, 3));
  EXPECT_FALSE(CxRGHeightFieldGetVertexDisabled(f.hf, 0, 0));
  EXPECT_FALSE(CxRGHeightFieldGetVertexDisabled(f.hf, 2, 2));
  f.disable({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
  EXPECT_TRUE(CxRGHeightFieldGetVertexDisabled(f.hf, 0, 0));
  EXPECT_TRUE(CxRGHeightFieldGetVertexDisabled(f.hf, 1, 1));
  EXPECT_FALSE(CxRGHeightFieldGetVertexDisabled(f.hf, 2, 1));

  // Min and max skip the disabled vertices (0,0), (1,0), (0,1), (1,1) and the 0 on (0, 0).
  double lo, hi;
  ASSERT_EQ(CxRGHeightFieldGetIndexRangeMinMaxHeight(f.hf, 0, 1, 0, 2, &lo, &hi), 1);
  EXPECT_EQ(lo, 2.0);   // (0, 2)
  EXPECT_EQ(hi, 12.0);  // (1, 2)
  ASSERT_EQ(CxRGHeightFieldGetIndexRangeMinMaxHeight(f.hf, 0, 1, 0, 1, &lo, &hi), 1);
  EXPECT_EQ(lo, DBL_MAX);
  EXPECT_EQ(hi, -DBL_MAX);
  CxRGHeightFieldComputeMinMaxHeight(f.hf);
  EXPECT_EQ(f.hf->minHeight, 2.0);
  EXPECT_EQ(f.hf->maxHeight, 33.0);
}

// With the heights on a plane every shared edge is flat (sin 0, cos 1); the border edges hold
// (−2, −2) without the flatten flag and (0, 1) with it. The table reads as GetSinCos answers
// without tables.
TEST(CxRGHeightFieldTest, AFlatFieldHasFlatEdgesAndBordersMarkedByTheFlattenFlag) {
  const std::function<double(double, double)> planes[] = {[](double, double) { return 0.0; },
                                                           [](double x, double y) { return 0.3 * x + 0.2 * y; }};
  for (const auto& plane : planes) {
    Field f(4, 3, 1.0, 0.5, 0.0, 0.0, plane);
    ASSERT_NE(f.hf, nullptr);
    for (bool flatten : {false, true}) {
      SCOPED_TRACE(flatten ? "flatten on" : "flatten off");
      CxRGHeightFieldSetUpdateAdjacentTrianglesEnabled(f.hf, false);
      CxRGHeightFieldSetFlattenHeightFieldLimits(f.hf, flatten);
      std::vector<Field::SinCos> without;
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
          for (int t = 0; t < 2; ++t) without.push_back(f.sinCos(i, j, t));
      CxRGHeightFieldSetUpdateAdjacentTrianglesEnabled(f.hf, true);
      ASSERT_TRUE(CxRGHeightFieldGetUpdateAdjacentTrianglesEnabled(f.hf));
      int n = 0;
      for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 3; ++i) {
          for (int t = 0; t < 2; ++t, ++n) {
            const Field::SinCos with = f.sinCos(i, j, t);
            const std::vector<bool> border = borderEdges(f.hf, i, j, t);
            for (int k = 0; k < 3; ++k) {
              SCOPED_TRACE(testing::Message() << "triangle " << i << ", " << j << ", " << t << " edge " << k);
              const bool none = border[k] && !flatten;
              EXPECT_NEAR(with.s[k], none ? -2.0 : 0.0, 1e-15);
              EXPECT_NEAR(with.c[k], none ? -2.0 : 1.0, 1e-15);
              EXPECT_NEAR(without[n].s[k], with.s[k], 1e-15);
              EXPECT_NEAR(without[n].c[k], with.c[k], 1e-15);
            }
          }
        }
      }
    }
  }
}

// A ridge along x = 1 (heights 0, 1, 0 at x = 0, 1, 2): the right edge of cell 0 joins the
// slopes z = x and z = 2 − x, normals (−1, 0, 1)/√2 and (1, 0, 1)/√2, running along +y:
// cos = 0 and sin = ((−1, 0, 1) × (1, 0, 1))/2 · (0, 1, 0) = +1. A valley gives sin −1. Both
// triangles of the edge hold the pair; the diagonals lie in their cell's plane. Turning the
// flatten flag on afterwards rewrites the border entries only.
TEST(CxRGHeightFieldTest, AFoldHoldsItsAngleOnBothSidesAndFlattenRewritesOnlyTheBorder) {
  for (double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign > 0 ? "ridge" : "valley");
    Field f(3, 2, 1.0, 1.0, 0.0, 0.0, [sign](double x, double) { return sign * (x == 1.0 ? 1.0 : 0.0); });
    ASSERT_NE(f.hf, nullptr);
    CxRGHeightFieldSetUpdateAdjacentTrianglesEnabled(f.hf, true);
    const Field::SinCos left = f.sinCos(0, 0, 1), right = f.sinCos(1, 0, 0);
    EXPECT_NEAR(left.c[0], 0.0, 1e-15);
    EXPECT_NEAR(left.s[0], sign, 1e-15);
    EXPECT_NEAR(right.c[2], 0.0, 1e-15);
    EXPECT_NEAR(right.s[2], sign, 1e-15);
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(f.sinCos(i, 0, 0).c[1], 1.0, 1e-15);
      EXPECT_NEAR(f.sinCos(i, 0, 0).s[1], 0.0, 1e-15);
      EXPECT_NEAR(f.sinCos(i, 0, 1).s[2], 0.0, 1e-15);
    }

    const std::vector<double> sines(f.hf->edgeSines, f.hf->edgeSines + 12);
    const std::vector<double> cosines(f.hf->edgeCosines, f.hf->edgeCosines + 12);
    CxRGHeightFieldSetFlattenHeightFieldLimits(f.hf, true);
    for (int id = 0; id < 12; ++id) {
      const int cell = id / 6, t = id / 3 % 2, k = id % 3;
      const bool border = borderEdges(f.hf, cell, 0, t)[k];
      EXPECT_EQ(f.hf->edgeSines[id], border ? 0.0 : sines[id]) << id;
      EXPECT_EQ(f.hf->edgeCosines[id], border ? 1.0 : cosines[id]) << id;
      if (border) {
        EXPECT_EQ(sines[id], -2.0) << id;
      }
    }
  }
}

// 2 × 6 vertices (5 cells) to 3 × 4 (6 cells): the vertex count stays 12 but the tables must grow
// from 30 to 36 entries.
TEST(CxRGHeightFieldTest, TheAngleTablesFollowTheCellCount) {
  ZyTest::CountingMemoryAPI memory;
  std::vector<double> heights(12, 0.0);
  CxRGHeightField_* hf = CxRGHeightFieldCreate(heights.data(), nullptr, 2, 6, 1.0, 1.0, 0.0, 0.0);
  ASSERT_NE(hf, nullptr);
  CxRGHeightFieldSetUpdateAdjacentTrianglesEnabled(hf, true);
  EXPECT_EQ(memory.live, 3);
  memory.requests.clear();
  ASSERT_EQ(CxRGHeightFieldSetParams(hf, heights.data(), nullptr, 3, 4, 1.0, 1.0, 0.0, 0.0, true, 0.0), 1);
  EXPECT_EQ(memory.requests, (std::vector<size_t>{36 * sizeof(double), 36 * sizeof(double)}));
  EXPECT_EQ(memory.live, 3);
  // The last triangle's entries exist and hold the flat field's values.
  double s[3], c[3];
  ASSERT_EQ(CxRGHeightFieldGetSinCos(hf, 1, 2, 1, s, c), 1);
  EXPECT_EQ(s[0], -2.0);  // right border
  EXPECT_EQ(s[1], -2.0);  // top border
  EXPECT_EQ(c[2], 1.0);   // diagonal

  // The same cell count keeps the tables; turning adjacency off frees them.
  memory.requests.clear();
  ASSERT_EQ(CxRGHeightFieldSetParams(hf, heights.data(), nullptr, 3, 4, 2.0, 1.0, 0.0, 0.0, true, 0.0), 1);
  EXPECT_TRUE(memory.requests.empty());
  CxRGHeightFieldSetUpdateAdjacentTrianglesEnabled(hf, false);
  EXPECT_FALSE(CxRGHeightFieldGetUpdateAdjacentTrianglesEnabled(hf));
  EXPECT_EQ(memory.live, 1);
  CxRGHeightFieldDestroy(hf);
  EXPECT_EQ(memory.live, 0);
}

// 2 × 7 vertices (1 × 6 cells) to 3 × 4 (2 × 3 cells): the tables keep their 36 entries, but
// edges that were interior are border edges now. Every entry matches a field made 3 × 4, with
// the flatten flag off and on.
TEST(CxRGHeightFieldTest, ANewGridShapeOfTheSameCellCountRewritesTheBorder) {
  const auto bumpy = [](double x, double y) { return 0.3 * x * x - 0.2 * y + 0.1 * x * y; };
  for (bool flatten : {false, true}) {
    SCOPED_TRACE(flatten ? "flatten on" : "flatten off");
    Field reshaped(2, 7, 1.0, 1.0, 0.0, 0.0, bumpy);
    Field fresh(3, 4, 1.0, 1.0, 0.0, 0.0, bumpy);
    ASSERT_NE(reshaped.hf, nullptr);
    ASSERT_NE(fresh.hf, nullptr);
    for (Field* f : {&reshaped, &fresh}) {
      CxRGHeightFieldSetFlattenHeightFieldLimits(f->hf, flatten);
      CxRGHeightFieldSetUpdateAdjacentTrianglesEnabled(f->hf, true);
    }
    // The heights of the 3 × 4 field, laid out row by row as the reshaped field reads them.
    ASSERT_EQ(CxRGHeightFieldSetParams(reshaped.hf, fresh.heights.data(), nullptr, 3, 4, 1.0, 1.0, 0.0, 0.0, true,
                                       0.0),
              1);
    for (int k = 0; k < 36; ++k) {
      EXPECT_EQ(reshaped.hf->edgeSines[k], fresh.hf->edgeSines[k]) << "entry " << k;
      EXPECT_EQ(reshaped.hf->edgeCosines[k], fresh.hf->edgeCosines[k]) << "entry " << k;
    }
  }
}

// Ranges are half-open cells [i0, i1) × [j0, j1) of a 4 × 3-cell field at origin (1, −1),
// spacing 0.5: x in [1, 3], y in [−1, 0.5].
TEST(CxRGHeightFieldTest, CellRangesUnderBoxesSpheresAndForDistances) {
  Field f(5, 4, 0.5, 0.5, 1.0, -1.0, [](double x, double) { return x; });
  ASSERT_NE(f.hf, nullptr);
  struct Case {
    const char* what;
    double box[4];
    int ordinary;           // result of the ordinary lookup
    int range[4];           // its range when found
    int distanceRange[4];   // the distance lookup's range (always found here)
  };
  const Case cases[] = {
      {"inside", {1.6, 2.2, -0.9, -0.1}, 1, {1, 3, 0, 2}, {1, 3, 0, 2}},
      {"left of the field", {-3.0, 0.5, -0.6, -0.4}, 0, {}, {0, 1, 0, 2}},
      {"beyond the far corner", {3.5, 4.0, 1.0, 2.0}, 0, {}, {3, 4, 2, 3}},
      {"the far edge exactly", {3.0, 3.5, -1.0, -0.9}, 1, {4, 4, 0, 1}, {3, 4, 0, 1}},
      {"far beyond the int range", {-1e30, 1e30, -1e30, 1e30}, 1, {0, 4, 0, 3}, {0, 4, 0, 3}},
      {"up to DBL_MAX", {-DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX}, 1, {0, 4, 0, 3}, {0, 4, 0, 3}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    int r[4] = {-9, -9, -9, -9};
    EXPECT_EQ(CxRGHeightFieldFindIndicesOfInterest(f.hf, k.box, &r[0], &r[1], &r[2], &r[3]), k.ordinary);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(r[n], k.ordinary ? k.range[n] : -9) << n;
    ASSERT_EQ(CxRGHeightFieldFindIndicesOfInterestForDistance(f.hf, k.box, &r[0], &r[1], &r[2], &r[3]), 1);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(r[n], k.distanceRange[n]) << n;
  }

  // Values that are not finite find nothing, in every form.
  int r[4] = {-9, -9, -9, -9};
  for (double bad : {kNaN, kInf, -kInf}) {
    const double box[4] = {1.5, 2.0, bad, 0.0};
    EXPECT_EQ(CxRGHeightFieldFindIndicesOfInterest(f.hf, box, &r[0], &r[1], &r[2], &r[3]), 0);
    EXPECT_EQ(CxRGHeightFieldFindIndicesOfInterestForDistance(f.hf, box, &r[0], &r[1], &r[2], &r[3]), 0);
    const lsVec3 centre = {2.0, bad, 0.0};
    EXPECT_EQ(CxRGHeightFieldFindIndicesOfInterest(f.hf, &centre, 0.5, &r[0], &r[1], &r[2], &r[3]), 0);
    const lsVec3 ok = {2.0, 0.0, 0.0};
    EXPECT_EQ(CxRGHeightFieldFindIndicesOfInterest(f.hf, &ok, bad, &r[0], &r[1], &r[2], &r[3]), 0);
  }
  EXPECT_EQ(r[0], -9);

  // Spheres: the square under them, nothing when wholly above the highest point (z = x <= 3).
  const lsVec3 low = {2.0, -0.5, 2.0};
  ASSERT_EQ(CxRGHeightFieldFindIndicesOfInterest(f.hf, &low, 0.3, &r[0], &r[1], &r[2], &r[3]), 1);
  EXPECT_EQ((std::vector<int>{r[0], r[1], r[2], r[3]}), (std::vector<int>{1, 3, 0, 2}));
  const lsVec3 high = {2.0, -0.5, 3.31};
  EXPECT_EQ(CxRGHeightFieldFindIndicesOfInterest(f.hf, &high, 0.3, &r[0], &r[1], &r[2], &r[3]), 0);
  const lsVec3 huge = {2.0, -0.5, 0.0};
  ASSERT_EQ(CxRGHeightFieldFindIndicesOfInterest(f.hf, &huge, 1e30, &r[0], &r[1], &r[2], &r[3]), 1);
  EXPECT_EQ((std::vector<int>{r[0], r[1], r[2], r[3]}), (std::vector<int>{0, 4, 0, 3}));
}

// The distance lookup widens its range ring by ring until it holds an enabled cell.
TEST(CxRGHeightFieldTest, DistanceRangesWidenToTheNearestEnabledCell) {
  Field f(4, 4, 1.0, 1.0);
  ASSERT_NE(f.hf, nullptr);
  const double leftOfRow1[4] = {-2.0, -1.0, 1.2, 1.8};  // first cell only: [0, 1) × [1, 2)
  int r[4] = {-9, -9, -9, -9};

  f.disable({}, true);
  EXPECT_EQ(CxRGHeightFieldFindIndicesOfInterestForDistance(f.hf, leftOfRow1, &r[0], &r[1], &r[2], &r[3]), 0);
  EXPECT_EQ(r[0], -9);

  // Only the far corner cell (2, 2): the first ring reaches [0, 2) × [0, 3), the second adds
  // column 2 and finds it.
  bool* flags = f.disable({}, true);
  flags[2 * 3 + 2] = false;
  ASSERT_EQ(CxRGHeightFieldFindIndicesOfInterestForDistance(f.hf, leftOfRow1, &r[0], &r[1], &r[2], &r[3]), 1);
  EXPECT_EQ((std::vector<int>{r[0], r[1], r[2], r[3]}), (std::vector<int>{0, 3, 0, 3}));

  // An enabled cell in the first range: no widening.
  flags[1 * 3 + 0] = false;
  ASSERT_EQ(CxRGHeightFieldFindIndicesOfInterestForDistance(f.hf, leftOfRow1, &r[0], &r[1], &r[2], &r[3]), 1);
  EXPECT_EQ((std::vector<int>{r[0], r[1], r[2], r[3]}), (std::vector<int>{0, 1, 1, 2}));
}

// A step widens every side before it looks: two enabled cells equally far on either side of the
// box both come into the range, not only the one on the side scanned first.
TEST(CxRGHeightFieldTest, DistanceRangesTakeTheWholeRingThatFindsACell) {
  Field f(6, 6, 1.0, 1.0);  // 5 × 5 cells
  ASSERT_NE(f.hf, nullptr);
  bool* flags = f.disable({}, true);
  flags[2 * 5 + 0] = false;  // (0, 2)
  flags[2 * 5 + 4] = false;  // (4, 2)
  const double box[4] = {2.9, 2.95, 2.1, 2.2};  // cell (2, 2)
  int r[4] = {-9, -9, -9, -9};
  ASSERT_EQ(CxRGHeightFieldFindIndicesOfInterestForDistance(f.hf, box, &r[0], &r[1], &r[2], &r[3]), 1);
  EXPECT_EQ((std::vector<int>{r[0], r[1], r[2], r[3]}), (std::vector<int>{0, 5, 0, 5}));
  EXPECT_TRUE(r[0] <= 4 && 4 < r[1] && r[2] <= 2 && 2 < r[3]) << "(4, 2) is in the range";
}

TEST(CxRGHeightFieldTest, PointsBelowTheSurfaceAreInsideThroughTheTransform) {
  Field f(3, 3, 1.0, 1.0, 0.0, 0.0, [](double x, double) { return x; });
  ASSERT_NE(f.hf, nullptr);
  // Field turned 90° about z (local x along world y) and lifted by 10.
  const double transform[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
  struct Case {
    double p[3];
    int inside;
  };
  // Local (1.5, 0.5) has height 1.5: world (−0.5, 1.5, 10 + z).
  for (const Case& k : {Case{{-0.5, 1.5, 11.4}, 1}, Case{{-0.5, 1.5, 11.6}, 0}, Case{{0.5, 1.5, 0.0}, 0}}) {
    EXPECT_EQ(CxRGHeightFieldGetPointInVolume(f.hf, transform, k.p), k.inside) << k.p[0] << ", " << k.p[2];
  }
}

// Every refused call leaves the record as it was; Create with such values makes nothing.
TEST(CxRGHeightFieldTest, ParametersWithoutMeaningAreRefused) {
  Field f(3, 3, 1.0, 1.0);
  ASSERT_NE(f.hf, nullptr);
  CxRGHeightField_* hf = f.hf;
  double* h = f.heights.data();
  auto params = [hf, h](double* heights, int nx, int ny, double dx, double dy, double ox, double thickness) {
    return [=] { CxRGHeightFieldSetParams(hf, heights, nullptr, nx, ny, dx, dy, ox, 0.0, true, thickness); };
  };
  auto dx = [hf] { return hf->dx; };
  const ZyTest::Refusal cases[] = {
      {"CxRGHeightFieldSetParams: Heights is null.\n", params(nullptr, 3, 3, 1, 1, 0, 0), dx},
      {"CxRGHeightFieldSetParams: The grid of 1 x 3 vertices has fewer than 2 x 2.\n", params(h, 1, 3, 1, 1, 0, 0), dx},
      {"CxRGHeightFieldSetParams: The grid of 3 x -2 vertices has fewer than 2 x 2.\n", params(h, 3, -2, 1, 1, 0, 0), dx},
      {"CxRGHeightFieldSetParams: The grid of 100000 x 100000 vertices has more cells than ids.\n",
       params(h, 100000, 100000, 1, 1, 0, 0), dx},
      {"CxRGHeightFieldSetParams: The spacing (0, 1) is not finite and positive.\n", params(h, 2, 2, 0, 1, 0, 0), dx},
      {"CxRGHeightFieldSetParams: The spacing (1, -1) is not finite and positive.\n", params(h, 2, 2, 1, -1, 0, 0), dx},
      {"CxRGHeightFieldSetParams: The spacing (nan, 1) is not finite and positive.\n", params(h, 2, 2, kNaN, 1, 0, 0), dx},
      {"CxRGHeightFieldSetParams: The spacing (1, inf) is not finite and positive.\n", params(h, 2, 2, 1, kInf, 0, 0), dx},
      {"CxRGHeightFieldSetParams: The spacing (1e-310, 1) gives no finite extent or reciprocal.\n",
       params(h, 2, 2, 1e-310, 1, 0, 0), dx},
      {"CxRGHeightFieldSetParams: The spacing (1e+308, 1) gives no finite extent or reciprocal.\n",
       params(h, 3, 3, 1e308, 1, 0, 0), dx},
      {"CxRGHeightFieldSetParams: The origin (nan, 0) is not finite.\n", params(h, 2, 2, 1, 1, kNaN, 0), dx},
      {"CxRGHeightFieldSetParams: The surface thickness -inf is not finite.\n", params(h, 2, 2, 1, 1, 0, -kInf), dx},
      {"CxRGHeightFieldSetOrigin: The origin (inf, 0) gives no finite field.\n",
       [hf] { CxRGHeightFieldSetOrigin(hf, kInf, 0.0); }, [hf] { return hf->ox; }},
      {"CxRGHeightFieldSetExtensionDepth: The extension depth nan is not finite.\n",
       [hf] { CxRGHeightFieldSetExtensionDepth(hf, kNaN); }, [hf] { return hf->extensionDepth; }},
      {"CxRGHeightFieldSetSurfaceThickness: The surface thickness inf is not finite.\n",
       [hf] { CxRGHeightFieldSetSurfaceThickness(hf, kInf); }, [hf] { return hf->surfaceThickness; }},
  };
  ZyTest::expectRefused(cases, hf, sizeof(CxRGHeightField_));

  ZyTest::LogCapture log;
  std::vector<double> heights(4, 0.0);
  EXPECT_EQ(CxRGHeightFieldCreate(heights.data(), nullptr, 2, 2, -1.0, 1.0, 0.0, 0.0), nullptr);
  EXPECT_EQ(CxRGHeightFieldCreate(nullptr, nullptr, 2, 2, 1.0, 1.0, 0.0, 0.0), nullptr);
  EXPECT_EQ(log.size(), 2u);
}
