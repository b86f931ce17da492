// OBJ files of the triangle mesh data: points scaled and carried, faces fanned (and flipped, and
// filtered), relative and forward vertex numbers, bad files refused whole with the mesh left
// empty and loadable, the writer's exact text, and a closed mesh saved and read back.
#include <Zy/ZyTriangleFilter>
#include <Zy/ZyTriangleMeshData>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/ObjFiles.h"

namespace {

using Zy::ZyTriangleMeshData;
using ZyTest::LogCapture;
using ZyTest::ObjFile;
using Vec3 = ZyTriangleMeshData::Vec3;

constexpr const char* kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

bool load(ZyTriangleMeshData& mesh, const std::string& path, double scale = 1.0, double (*m)[4] = nullptr,
          bool flip = false, Zy::ZyTriangleFilter* filter = nullptr) {
  return mesh.loadFromFile(path, scale, m, 0.0, flip, filter);
}

// The triangles by vertex number in the store.
std::vector<unsigned> cornerNumbers(const ZyTriangleMeshData& mesh) {
  Zy::ZyArray<unsigned> numbers;
  mesh.computeVertexIndices(numbers);
  return std::vector<unsigned>(numbers.begin(), numbers.end());
}

// The whole mesh holds nothing: no triangle, vertex or reserved room.
void expectEmptyAndBare(const ZyTriangleMeshData& mesh) {
  EXPECT_EQ(mesh.getTriangleCount(), 0u);
  EXPECT_EQ(mesh.getHalfEdges().capacity(), 0u);
  EXPECT_EQ(mesh.getFaceNormals().capacity(), 0u);
  EXPECT_EQ(mesh.getVertices().capacity(), 0u);
}

TEST(ZyTriangleMeshDataOBJTest, PointsAreScaledThenCarriedByTheTransformRows) {
  const ObjFile file("v 1 2 3\nv 0 0 0\nv 0 1 0\nf 1 2 3\n");
  double shift[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}};
  double turn[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};  // x -> y, y -> -x
  const struct {
    double (*m)[4];
    Vec3 first;
  } cases[] = {{nullptr, {2, 4, 6}}, {shift, {12, 4, 6}}, {turn, {-4, 2, 6}}};
  for (const auto& c : cases) {
    ZyTriangleMeshData mesh;
    ASSERT_TRUE(load(mesh, file.path(), 2.0, c.m));
    ASSERT_EQ(mesh.getTriangleCount(), 1u);
    EXPECT_EQ(*mesh.getHalfEdges()[0].vertex, c.first);
  }
}

// Fans from the first corner; flip exchanges the first two corners of every triangle; vertex
// numbers are the store's, in the order the corners were added.
TEST(ZyTriangleMeshDataOBJTest, FacesFanFromTheirFirstCornerAndFlipReversesTheWinding) {
  const ObjFile file("# quad\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\nvt 0 0\ng q\nf 1/1/1 2/2/2 3/3/3 4/4/4\n");
  ZyTriangleMeshData plain, flipped;
  ASSERT_TRUE(load(plain, file.path()));
  ASSERT_TRUE(load(flipped, file.path(), 1.0, nullptr, true));
  EXPECT_EQ(cornerNumbers(plain), (std::vector<unsigned>{0, 1, 2, 0, 2, 3}));
  // Stored in the order added: 2 first, then 1, 3, 4.
  const std::vector<unsigned> f = cornerNumbers(flipped);
  ASSERT_EQ(f.size(), 6u);
  const Zy::ZyArray<Vec3>& v = flipped.getVertices();
  const Vec3 expected[6] = {{1, 0, 0}, {0, 0, 0}, {1, 1, 0}, {1, 1, 0}, {0, 0, 0}, {0, 1, 0}};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(v[f[k]], expected[k]) << k;
  EXPECT_DOUBLE_EQ(flipped.getFaceNormals()[0][2], -1.0);
  EXPECT_DOUBLE_EQ(plain.getFaceNormals()[0][2], 1.0);
}

// Relative numbers count back from the latest vertex line; a face may name a later line.
TEST(ZyTriangleMeshDataOBJTest, RelativeAndForwardVertexNumbersNameTheirLines) {
  const struct {
    const char* text;
    Vec3 third;
  } cases[] = {
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 5 5 5\n", {0, 1, 0}},
      {"v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 2 0\n", {0, 2, 0}},
      {"v 0 0 0\nv 1 0 0\nv 0 3 0\nv 9 9 9\nf 1 2 -2\n", {0, 3, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ObjFile file(c.text);
    ZyTriangleMeshData mesh;
    ASSERT_TRUE(load(mesh, file.path()));
    ASSERT_EQ(mesh.getTriangleCount(), 1u);
    EXPECT_EQ(*mesh.getHalfEdges()[2].vertex, c.third);
  }
}

// Two numbers add nothing and the reading goes on; words in a face are skipped; a degenerate
// triangle is dropped; a carriage return stays on the last token, which still reads as its number.
TEST(ZyTriangleMeshDataOBJTest, ShortFacesAndStrayTokensAddNothingAndTheReadingGoesOn) {
  const ObjFile file("v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2\r\nf 1 1 2\r\nf x 1 2 y 3\r\nf\nv\n");
  ZyTriangleMeshData mesh;
  LogCapture log;
  ASSERT_TRUE(load(mesh, file.path()));
  EXPECT_EQ(cornerNumbers(mesh), (std::vector<unsigned>{0, 1, 2}));
  EXPECT_EQ(mesh.getDegenerateCount(), 1u);
  EXPECT_EQ(log.size(), 0u);
}

struct RefuseSecond : Zy::ZyTriangleFilter {
  bool acceptTriangle(int fanIndex, Vec3* a, Vec3*, Vec3*) override {
    seen.push_back(fanIndex);
    (*a)[2] += 1.0;  // lifts the face's first point for this triangle and the later ones
    return fanIndex != 2;
  }
  std::vector<int> seen;
};

TEST(ZyTriangleMeshDataOBJTest, AFilterThatRefusesFanIndexTwoDropsTheSecondTriangleOfEachPolygon) {
  const ObjFile file("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nf 1 2 3 4\nf 2 5 3\nf 1 2 3 4 5\n");
  RefuseSecond filter;
  ZyTriangleMeshData mesh;
  ASSERT_TRUE(load(mesh, file.path(), 1.0, nullptr, false, &filter));
  EXPECT_EQ(filter.seen, (std::vector<int>{1, 2, 1, 1, 2, 3}));
  EXPECT_EQ(mesh.getTriangleCount(), 4u);
  // Each call lifts its face's first point; each stored triangle took it as it was after its own
  // call.
  const auto& h = mesh.getHalfEdges();
  EXPECT_EQ(*h[0].vertex, Vec3(0, 0, 1));
  EXPECT_EQ(*h[3].vertex, Vec3(1, 0, 1));
  EXPECT_EQ(*h[6].vertex, Vec3(0, 0, 3));
  EXPECT_EQ(*h[9].vertex, Vec3(0, 0, 5));
}

TEST(ZyTriangleMeshDataOBJTest, OnlyTheObjExtensionsAreRead) {
  for (const char* stem : {"zy_mesh.Obj", "zy_mesh_without_extension", "zy_mesh.stl"}) {
    SCOPED_TRACE(stem);
    const std::string path = ZyTest::tempPath("x") + stem;
    ZyTriangleMeshData mesh;
    LogCapture log;
    EXPECT_FALSE(load(mesh, path));
    EXPECT_TRUE(log.contains("ZyTriangleMeshData::loadFromFile - unknown file format (" + path + ")", Zy::kLogDebug));
  }
  const ObjFile upper(kTriangle, "zy_upper");
  const std::string path = upper.path().substr(0, upper.path().size() - 4) + ".OBJ";
  std::rename(upper.path().c_str(), path.c_str());
  ZyTriangleMeshData mesh;
  EXPECT_TRUE(load(mesh, path));
  EXPECT_EQ(mesh.getTriangleCount(), 1u);
  std::remove(path.c_str());
}

// An unopenable file leaves the mesh empty and loadable; a loaded mesh takes no second file.
TEST(ZyTriangleMeshDataOBJTest, AnUnopenableFileLeavesTheMeshLoadable) {
  const std::string missing = ZyTest::tempPath("zy_missing") + ".obj";
  ZyTriangleMeshData mesh;
  {
    LogCapture log;
    EXPECT_FALSE(load(mesh, missing));
    EXPECT_TRUE(log.contains("ZyTriangleMeshData::loadFromOBJFile: Can not open file '" + missing + "'.\n",
                             Zy::kLogDebug));
  }
  expectEmptyAndBare(mesh);
  const ObjFile file(kTriangle);
  ASSERT_TRUE(load(mesh, file.path()));
  LogCapture log;
  EXPECT_FALSE(load(mesh, file.path()));
  EXPECT_TRUE(log.contains("ZyTriangleMeshData::loadFromFile: the mesh is not empty.\n", Zy::kLogDebug));
  EXPECT_EQ(mesh.getTriangleCount(), 1u);
}

// Every bad file is refused whole: one debug message naming the line and file, false, and the
// mesh as before (empty, no memory), after which a good file loads.
TEST(ZyTriangleMeshDataOBJTest, BadFilesAreRefusedWholeAndLeaveTheMeshEmptyAndLoadable) {
  const struct {
    const char* text;
    double scale;
    bool turn;  // carried by a rotation with entries of 1e300
    const char* what;
    const char* line;
    int number;
  } cases[] = {
      {"v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 1", 1, false, "Vertex incomplete", "v 0 1", 4},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 2\n", 1, false, "Face incomplete", "f 2", 5},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf\n", 1, false, nullptr, nullptr, 0},  // "f" is skipped: too short
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf  \n", 1, false, "Face incomplete", "f  ", 5},
      {"v 0 0 0\nv 1 nan 0\nv 0 1 0\nf 1 2 3\n", 1, false, "Vertex not finite", "v 1 nan 0", 2},
      {"v 0 0 0\nv 1 0 0\nv 0 1 inf\nf 1 2 3\n", 1, false, "Vertex not finite", "v 0 1 inf", 3},
      {"v 1e400 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 1, false, "Vertex not finite", "v 1e400 0 0", 1},
      {"v 1e300 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 1e10, false, "Vertex not finite", "v 1e300 0 0", 1},
      {"v 0 0 0\nv 1e10 0 0\nv 0 1 0\nf 1 2 3\n", 1, true, "Vertex not finite", "v 1e10 0 0", 2},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 0 1 2\n", 1, false, "Face vertex out of range", "f 0 1 2", 5},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", 1, false, "Face vertex out of range", "f 1 2 4", 4},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 2147483648\n", 1, false, "Face vertex out of range", "f 1 2 2147483648",
       4},
      {"v 0 0 0\nv 1 0 0\nf -3 -2 -1\nv 0 1 0\n", 1, false, "Face vertex out of range", "f -3 -2 -1", 3},
      {"f 1 2 3\n", 1, false, "Face vertex out of range", "f 1 2 3", 1},
      {"f 1 2 3\nv 0 0 0\nv 1e200 0 0\nv 0 1e200 0\n", 1, false, "Face too large", "f 1 2 3", 1},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1e160 0 0\nv 0 1e160 0\nf 1 2 3\nf 1 2 4 5\n", 1e10, false,
       "Face too large", "f 1 2 4 5", 7},
  };
  const ObjFile good(kTriangle, "zy_good");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ObjFile file(c.text);
    double turn[4][4] = {{0, 1e300, 0, 0}, {-1e300, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    ZyTriangleMeshData mesh;
    LogCapture log;
    const bool loaded = load(mesh, file.path(), c.scale, c.turn ? turn : nullptr);
    if (!c.what) {
      EXPECT_TRUE(loaded);
      continue;
    }
    EXPECT_FALSE(loaded);
    const std::string message = std::string("ZyTriangleMeshData::loadFromOBJFile: ") + c.what + ": " + c.line +
                                "\nFile " + file.path() + ", line " + std::to_string(c.number) + ".\n";
    EXPECT_TRUE(log.contains(message, Zy::kLogDebug)) << (log.size() ? log.entries()[0].text : "nothing logged");
    EXPECT_EQ(log.size(), 1u);
    expectEmptyAndBare(mesh);
    EXPECT_TRUE(load(mesh, good.path()));
    EXPECT_EQ(mesh.getTriangleCount(), 1u);
  }
}

TEST(ZyTriangleMeshDataOBJTest, ScalesTransformsAndTolerancesThatAreNotFiniteAreRefusedAtTheBoundary) {
  const ObjFile file(kTriangle);
  double bad[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {INFINITY, 0, 0, 1}};
  const struct {
    double scale;
    double (*m)[4];
    double tol;
    const char* message;
  } cases[] = {{NAN, nullptr, 0, "ZyTriangleMeshData::loadFromFile: scale nan is not finite.\n"},
               {INFINITY, nullptr, 0, "ZyTriangleMeshData::loadFromFile: scale inf is not finite.\n"},
               {1, bad, 0, "ZyTriangleMeshData::loadFromFile: the transform is not finite.\n"},
               {1, nullptr, NAN, "ZyTriangleMeshData::loadFromFile: merge tolerance nan is not finite.\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ZyTriangleMeshData mesh;
    LogCapture log;
    EXPECT_FALSE(mesh.loadFromFile(file.path(), c.scale, c.m, c.tol, false, nullptr));
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(mesh.loadFromFile(file.path(), 1.0, nullptr, 0.0, false, nullptr));
  }
}

// Two triangles sharing an edge through the same vertex objects: four vertex lines, the group,
// two faces; read back with tolerance 0: 4 vertices, 2 triangles. An empty mesh writes the group.
TEST(ZyTriangleMeshDataOBJTest, TheWriterNumbersVerticesByObjectAndRoundsToSinglePrecision) {
  ZyTriangleMeshData mesh;
  // 0.3333335 prints as 0.333334 but its nearest float (0.33333349...) as 0.333333.
  mesh.addTriangle(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.3333335, 1, 0), 0.0);
  mesh.addTriangle(Vec3(1, 0, 0), Vec3(1.5, 1, 0), Vec3(0.3333335, 1, 0), 0.0);
  const std::string path = ZyTest::tempPath("zy_saved") + ".obj";
  ASSERT_TRUE(mesh.saveToFile(path, 0.0));
  EXPECT_EQ(ZyTest::readFile(path), "v 0 0 0\nv 1 0 0\nv 0.333333 1 0\nv 1.5 1 0\ng one\nf 1 2 3\nf 2 4 3\n");
  ZyTriangleMeshData back;
  ASSERT_TRUE(load(back, path));
  EXPECT_EQ(back.getVertices().size(), 4u);
  EXPECT_EQ(back.getTriangleCount(), 2u);
  EXPECT_EQ(back.getVertices()[2][0], 0.333333);

  ZyTriangleMeshData empty;
  ASSERT_TRUE(empty.saveToFile(path, 0.0));
  EXPECT_EQ(ZyTest::readFile(path), "g one\n");
  std::remove(path.c_str());
  LogCapture log;
  EXPECT_FALSE(mesh.saveToFile("/nonexistent-folder/zy_mesh.obj", 0.0));
  EXPECT_TRUE(log.contains("ZyTriangleMeshData::saveToFile: Can not open file '/nonexistent-folder/zy_mesh.obj'.\n",
                           Zy::kLogDebug));

  // A coordinate past the float range would be written as "inf", which no load takes back.
  ZyTriangleMeshData wide;
  wide.addTriangle(Vec3(0, 0, 0), Vec3(1e39, 0, 0), Vec3(0, 1, 0), 0.0);
  log.clear();
  EXPECT_FALSE(wide.saveToFile(path, 0.0));
  EXPECT_TRUE(log.contains("ZyTriangleMeshData::saveToFile: vertex (1e+39, 0, 0) does not fit in single precision.\n",
                           Zy::kLogDebug));
  EXPECT_FALSE(std::ifstream(path).good());
}

// A closed icosphere of 320 triangles built with tolerance 0, saved and read back with tolerance 0:
// the same vertices (after float rounding and "%g"), triangles by number and twins.
TEST(ZyTriangleMeshDataOBJTest, AClosedMeshSurvivesASaveAndALoad) {
  ZyTriangleMeshData mesh;
  for (const ZyTest::ObjTriangle& t : ZyTest::icosphere(2)) mesh.addTriangle(t[0], t[1], t[2], 0.0);
  mesh.buildHalfEdges();
  ASSERT_EQ(mesh.getTriangleCount(), 320u);
  ASSERT_EQ(mesh.getVertices().size(), 162u);
  const std::string path = ZyTest::tempPath("zy_icosphere") + ".obj";
  ASSERT_TRUE(mesh.saveToFile(path, 0.0));
  ZyTriangleMeshData back;
  ASSERT_TRUE(load(back, path));
  std::remove(path.c_str());
  back.buildHalfEdges();

  ASSERT_EQ(back.getVertices().size(), mesh.getVertices().size());
  EXPECT_EQ(cornerNumbers(back), cornerNumbers(mesh));
  for (size_t k = 0; k < mesh.getHalfEdges().size(); ++k) {
    EXPECT_EQ(back.getHalfEdges()[k].twin, mesh.getHalfEdges()[k].twin) << k;
    EXPECT_NE(mesh.getHalfEdges()[k].twin, ZyTriangleMeshData::kNone) << k;
  }
  for (size_t i = 0; i < mesh.getVertices().size(); ++i)
    for (int k = 0; k < 3; ++k) {
      char text[32];
      std::snprintf(text, sizeof text, "%g", double(float(mesh.getVertices()[i][k])));
      EXPECT_EQ(back.getVertices()[i][k], std::strtod(text, nullptr)) << i << " " << k;
    }
}

}  // namespace
