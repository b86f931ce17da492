// Seeded mutations of three valid OBJ files (bytes flipped, the file cut, numbers swapped for 0,
// -1, 2^31, 1e400, nan or 1e200, lines duplicated or deleted), thousands of loads: each file
// either loads whole and silently (it builds, three records per triangle, symmetric twins, vertex
// pointers in the store, everything finite, memory within a small multiple of the file size) or
// is refused with one debug message, leaving the mesh empty, without memory, and loadable. Run
// under ASan/UBSan too.
#include <Zy/ZyTriangleMeshData>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/ObjFiles.h"

namespace {

using Zy::ZyTriangleMeshData;
using Vec3 = ZyTriangleMeshData::Vec3;

std::string cubeText() {
  return "# a cube of quads\r\nmtllib cube.mtl\no cube\n"
         "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
         "vn 0 0 1\nvt 0.5 0.5\ns off\n"
         "f 1/1/1 4/1/1 3/1/1 2/1/1\nf 5//1 6//1 7//1 8//1\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
}

std::string sphereText() {
  std::string text;
  char line[96];
  int n = 0;
  for (const ZyTest::ObjTriangle& t : ZyTest::icosphere(1)) {
    for (const auto& p : t) {
      std::snprintf(line, sizeof line, "v %.17g %.17g %.17g\n", p[0], p[1], p[2]);
      text += line;
    }
    std::snprintf(line, sizeof line, "f %d %d %d\n", n + 1, n + 2, n + 3);
    text += line;
    n += 3;
  }
  return text;
}

// A strip named by relative numbers and forward references.
std::string stripText() {
  std::string text = "g strip\n";
  for (int i = 0; i < 12; ++i) {
    text += "v " + std::to_string(i) + " 0 0\nv " + std::to_string(i) + " 1 0.5\n";
    if (i > 0) text += "f -4 -3 -1 -2\n";
  }
  return text + "f 1 2 24\nv 20 20 20\nf 1 3 25\n";
}

// The starts of the numbers of a text (after a space or a slash).
std::vector<size_t> numberStarts(const std::string& text) {
  std::vector<size_t> starts;
  for (size_t i = 1; i < text.size(); ++i)
    if ((text[i - 1] == ' ' || text[i - 1] == '/') && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '-'))
      starts.push_back(i);
  return starts;
}

std::vector<size_t> lineStarts(const std::string& text) {
  std::vector<size_t> starts{0};
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '\n') starts.push_back(i + 1);
  return starts;
}

size_t lineEnd(const std::string& text, size_t start) {
  const size_t end = text.find('\n', start);
  return end == std::string::npos ? text.size() : end + 1;
}

std::string mutate(std::string text, std::mt19937& rng) {
  // 1e200 is finite, but two such corners make a triangle whose area overflows.
  static const char* kNumbers[] = {"0", "-1", "2147483648", "1e400", "nan", "1e200"};
  const int count = 1 + static_cast<int>(rng() % 3);
  for (int m = 0; m < count && !text.empty(); ++m) {
    switch (rng() % 5) {
      case 0:
        text[rng() % text.size()] = static_cast<char>(rng() % 256);
        break;
      case 1:
        text.resize(rng() % text.size());
        break;
      case 2: {
        const std::vector<size_t> starts = numberStarts(text);
        if (starts.empty()) break;
        const size_t at = starts[rng() % starts.size()];
        size_t end = at + 1;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '.'))
          ++end;
        text.replace(at, end - at, kNumbers[rng() % 6]);
        break;
      }
      default: {
        const std::vector<size_t> starts = lineStarts(text);
        const size_t at = starts[rng() % starts.size()];
        const std::string line = text.substr(at, lineEnd(text, at) - at);
        if (rng() % 2)
          text.insert(at, line);
        else
          text.erase(at, line.size());
      }
    }
  }
  return text;
}

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// A loaded file built: its records are whole and consistent.
void expectWhole(ZyTriangleMeshData& mesh, size_t fileSize) {
  mesh.buildHalfEdges();
  const auto& h = mesh.getHalfEdges();
  const auto& v = mesh.getVertices();
  ASSERT_EQ(h.size(), 3 * mesh.getTriangleCount());
  ASSERT_EQ(mesh.getFaceNormals().size(), mesh.getTriangleCount());
  for (size_t k = 0; k < h.size(); ++k) {
    ASSERT_TRUE(h[k].twin == ZyTriangleMeshData::kNone || (h[k].twin < h.size() && h[h[k].twin].twin == k)) << k;
    ASSERT_TRUE(h[k].vertex >= v.data() && h[k].vertex < v.data() + v.size()) << k;
    ASSERT_TRUE(finite(*h[k].vertex)) << k;
  }
  for (const Vec3& n : mesh.getFaceNormals()) ASSERT_TRUE(finite(n));
  const size_t bytes = (h.capacity() + mesh.getFaceNormals().capacity() + v.capacity()) * sizeof(Vec3);
  EXPECT_LE(bytes, 128 * fileSize + 4096);
}

TEST(ZyTriangleMeshDataOBJFuzzTest, MutatedFilesLoadWholeOrAreRefusedLeavingTheMeshEmpty) {
  const std::string originals[] = {cubeText(), sphereText(), stripText()};
  const ZyTest::ObjFile file("", "zy_fuzz");
  std::mt19937 rng(20261229);
  int loaded = 0, refused = 0;
  for (int round = 0; round < 1200; ++round) {
    for (const std::string& original : originals) {
      const std::string text = mutate(original, rng);
      {
        std::FILE* f = std::fopen(file.path().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
      }
      const double tolerance = (round % 3 == 0) ? -1.0 : (round % 3 == 1 ? 0.0 : 1e-3);
      ZyTriangleMeshData mesh;
      ZyTest::LogCapture log(Zy::kLogDebug);
      if (mesh.loadFromFile(file.path(), 1.0, nullptr, tolerance, false, nullptr)) {
        ++loaded;
        ASSERT_EQ(log.size(), 0u) << log.entries()[0].text << text;
        expectWhole(mesh, text.size());
      } else {
        ++refused;
        ASSERT_EQ(log.size(), 1u) << text;
        EXPECT_EQ(mesh.getTriangleCount(), 0u);
        EXPECT_EQ(mesh.getHalfEdges().capacity() + mesh.getVertices().capacity() + mesh.getFaceNormals().capacity(),
                  0u);
        const ZyTest::ObjFile good(original, "zy_fuzz_good");
        ASSERT_TRUE(mesh.loadFromFile(good.path(), 1.0, nullptr, tolerance, false, nullptr));
        EXPECT_GT(mesh.getTriangleCount(), 0u);
      }
      if (HasFatalFailure()) return;
    }
  }
  // Both outcomes are exercised.
  EXPECT_GT(loaded, 500);
  EXPECT_GT(refused, 500);
}

}  // namespace
