// OBJ files of the triangle mesh data: read with std streams, written through QelStream.
//
// Reading takes two passes. The first counts the vertex lines and the triangles of the face
// lines, and those counts alone size every reservation (a number inside the file never does).
// The second reads the points (scaled and transformed) and the face triangles into temporary
// arrays and checks every line; only a file that passed all checks reaches the mesh, so a refused
// file leaves the mesh as it was: empty, loadable, holding no memory.
//
// Face numbers count from 1 over all vertex lines of the file (a face may name a vertex whose
// line comes later); negative numbers count back from the latest vertex line before the face
// (-1 is that line). Writing numbers the vertices by object in corner order and prints each
// coordinate rounded to single precision with "%g".
#include <Zy/ZyTriangleFilter>
#include <Zy/ZyTriangleMeshData>
#include <ZyFoundation/ZyLog.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unordered_map>

#include "QelCheck.h"
#include "QelStream.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyTriangleMeshData";
using Vec3 = ZyTriangleMeshData::Vec3;

// Vertex numbers are 32-bit with 0xFFFFFFFF for none; the collision layer indexes half-edges
// (3 per triangle) with an int.
constexpr size_t kMaxVertices = 0xFFFFFFFEu;
constexpr size_t kMaxTriangles = INT_MAX / 3;

// One triangle of a face fan: its three vertex numbers (from 0) and its index within the face
// (from 1), which the filter is given.
struct ObjTriangle {
  uint32_t corner[3];
  int fanIndex;
};

bool isVertexLine(const std::string& line) { return line.size() >= 3 && line[0] == 'v' && line[1] == ' '; }
bool isFaceLine(const std::string& line) { return line.size() >= 3 && line[0] == 'f' && line[1] == ' '; }

// Calls f(token) for the tokens after the two-character keyword: split at spaces, a run of
// spaces counting as one; tabs and a carriage return stay inside a token. f returns false to
// stop.
template <class F>
void forEachToken(const std::string& line, F&& f) {
  const size_t n = line.size();
  size_t i = 2;
  while (i < n) {
    while (i < n && line[i] == ' ') ++i;
    if (i == n) return;
    const size_t begin = i;
    while (i < n && line[i] != ' ') ++i;
    // The token ends at a space or the end of the string, where both conversions stop.
    if (!f(line.c_str() + begin)) return;
  }
}

// The leading integer of a token ("7", "7/3", "7/3/2" all give 7), as "%d" reads it; false for a
// token that does not start with one. Values past the long range saturate, which every range
// check below refuses.
bool leadingInteger(const char* token, long* value) {
  char* end = nullptr;
  *value = std::strtol(token, &end, 10);
  return end != token;
}

size_t countIntegers(const std::string& line) {
  size_t count = 0;
  forEachToken(line, [&](const char* token) {
    long value;
    count += leadingInteger(token, &value);
    return true;
  });
  return count;
}

// The line's three coordinates; false when one is missing or not a number.
bool readCoordinates(const std::string& line, double p[3]) {
  int found = 0;
  forEachToken(line, [&](const char* token) {
    char* end = nullptr;
    const double value = std::strtod(token, &end);
    if (end == token) return false;
    p[found++] = value;
    return found < 3;
  });
  return found == 3;
}

// p scaled, then carried by the rows of m (row vector times matrix).
Vec3 placePoint(const double p[3], double scale, const double (*m)[4]) {
  const double x = p[0] * scale, y = p[1] * scale, z = p[2] * scale;
  if (!m) return Vec3(x, y, z);
  return Vec3(x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0], x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1],
              x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2]);
}

bool isFinite(const Vec3& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

bool isFiniteTransform(const double (*m)[4]) {
  if (!m) return true;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c)
      if (!std::isfinite(m[r][c])) return false;
  return true;
}

// What one OBJ file holds, read and checked before the mesh is touched.
class ObjReader {
 public:
  ObjReader(std::istream& in, const std::string& path, double scale, const double (*transform)[4])
      : mIn(in), mPath(path), mScale(scale), mTransform(transform) {}

  // Both passes; false (logged) for a file that must be refused.
  bool read() { return count() && reserve() && parse() && checkAreas(); }

  ZyArray<Vec3>& points() { return mPoints; }
  const ZyArray<ObjTriangle>& triangles() const { return mTriangles; }
  size_t vertexLines() const { return mVertexLines; }

 private:
  // First pass: vertex lines and the triangles of the face lines ((numbers - 2) per face).
  bool count() {
    std::string line;
    while (std::getline(mIn, line)) {
      if (isVertexLine(line)) {
        ++mVertexLines;
      } else if (isFaceLine(line)) {
        const size_t numbers = countIntegers(line);
        if (numbers > 2) mTriangleCount += numbers - 2;
      }
      if (mVertexLines > kMaxVertices || mTriangleCount > kMaxTriangles) {
        LogDebug("ZyTriangleMeshData::loadFromOBJFile: File %s holds more vertices or triangles than a mesh can.\n",
                 mPath.c_str());
        return false;
      }
    }
    if (mIn.bad()) return readError();
    mIn.clear();
    mIn.seekg(0);
    return !mIn.fail() || readError();
  }

  bool readError() const {
    LogDebug("ZyTriangleMeshData::loadFromOBJFile: Can not read file '%s'.\n", mPath.c_str());
    return false;
  }

  bool reserve() {
    mPoints.reserve(mVertexLines);
    mTriangles.reserve(mTriangleCount);
    if (mPoints.capacity() < mVertexLines || mTriangles.capacity() < mTriangleCount) {
      LogError("ZyTriangleMeshData::loadFromOBJFile: could not allocate room for %zu points and %zu triangles of file "
               "%s.\n",
               mVertexLines, mTriangleCount, mPath.c_str());
      return false;
    }
    return true;
  }

  // Second pass, lines counted from 1 (skipped ones too).
  bool parse() {
    std::string line;
    long number = 0;
    while (std::getline(mIn, line)) {
      ++number;
      if (isVertexLine(line) && !parseVertex(line, number)) return false;
      if (isFaceLine(line) && !parseFace(line, number)) return false;
    }
    if (mIn.bad()) return readError();
    // The file changed between the passes.
    if (mPoints.size() != mVertexLines) return readError();
    return true;
  }

  // Corners so far apart that a triangle's area overflows could not be stored: the file is
  // refused with the face line rather than loaded without that triangle.
  bool checkAreas() {
    for (size_t k = 0; k < mTriangles.size(); ++k) {
      const ObjTriangle& t = mTriangles[k];
      const double area =
          ZyTriangleMeshData::triangleArea(mPoints[t.corner[0]], mPoints[t.corner[1]], mPoints[t.corner[2]]);
      if (!std::isfinite(area)) return refuseFaceOf(k);
    }
    return true;
  }

  // Reads the file once more to the face line that gave triangle k (each face line of a checked
  // file gave one triangle per integer past the second) and refuses it.
  bool refuseFaceOf(size_t k) {
    mIn.clear();
    mIn.seekg(0);
    std::string line;
    size_t before = 0;
    for (long number = 1; std::getline(mIn, line); ++number) {
      if (!isFaceLine(line)) continue;
      const size_t numbers = countIntegers(line);
      if (numbers > 2) before += numbers - 2;
      if (before > k) return refuseLine("Face too large", line, number);
    }
    return readError();
  }

  bool refuseLine(const char* what, const std::string& line, long number) const {
    LogDebug("ZyTriangleMeshData::loadFromOBJFile: %s: %s\nFile %s, line %ld.\n", what, line.c_str(), mPath.c_str(),
             number);
    return false;
  }

  bool parseVertex(const std::string& line, long number) {
    double p[3];
    if (!readCoordinates(line, p)) return refuseLine("Vertex incomplete", line, number);
    const Vec3 raw(p[0], p[1], p[2]);
    const Vec3 placed = placePoint(p, mScale, mTransform);
    if (!isFinite(raw) || !isFinite(placed)) return refuseLine("Vertex not finite", line, number);
    if (mPoints.size() == mVertexLines) return readError();  // more vertex lines than counted
    mPoints.push_back(placed);
    return true;
  }

  // A face of k >= 3 numbers w0 .. wk-1 becomes the fan (w0, wi-1, wi), i = 2 .. k-1.
  bool parseFace(const std::string& line, long number) {
    mCorners.clear();
    bool inRange = true;
    forEachToken(line, [&](const char* token) {
      long value;
      if (!leadingInteger(token, &value)) return true;  // not a number: skipped
      const long seen = static_cast<long>(mPoints.size());
      const long index = value > 0 ? value - 1 : seen + value;
      if (value == 0 || index < 0 || static_cast<unsigned long>(index) >= mVertexLines) return inRange = false;
      mCorners.push_back(static_cast<uint32_t>(index));
      return true;
    });
    if (!inRange) return refuseLine("Face vertex out of range", line, number);
    if (mCorners.size() < 2) return refuseLine("Face incomplete", line, number);
    for (size_t i = 2; i < mCorners.size(); ++i) {
      if (mTriangles.size() == mTriangleCount) return readError();  // more triangles than counted
      mTriangles.push_back(ObjTriangle{{mCorners[0], mCorners[i - 1], mCorners[i]}, static_cast<int>(i - 1)});
    }
    return true;
  }

  std::istream& mIn;
  const std::string& mPath;
  const double mScale;
  const double (*mTransform)[4];
  size_t mVertexLines = 0;
  size_t mTriangleCount = 0;
  ZyArray<Vec3> mPoints;
  ZyArray<ObjTriangle> mTriangles;
  ZyArray<uint32_t> mCorners;  // the numbers of the current face line
};

// True, with the debug message under the function's name, for a scale, transform or merge
// tolerance that is not finite.
bool refuseArguments(const char* function, double scale, const double (*transform)[4], double mergeTolerance) {
  if (!std::isfinite(scale)) return !QelRefuseIn(kScope, function, "scale %g is not finite.\n", scale);
  if (!isFiniteTransform(transform)) return !QelRefuseIn(kScope, function, "the transform is not finite.\n");
  if (!std::isfinite(mergeTolerance))
    return !QelRefuseIn(kScope, function, "merge tolerance %g is not finite.\n", mergeTolerance);
  return false;
}

bool hasObjExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string extension = path.substr(dot);
  return extension == ".obj" || extension == ".OBJ";
}

}  // namespace

bool ZyTriangleMeshData::loadFromFile(const std::string& path, double scale, double (*transform)[4],
                                      double mergeTolerance, bool flip, ZyTriangleFilter* filter) {
  if (refuseArguments(__func__, scale, transform, mergeTolerance)) return false;
  QEL_REFUSE_IN(kScope, mState != kEmpty, false, "the mesh is not empty.\n");
  if (!hasObjExtension(path)) {
    LogDebug("ZyTriangleMeshData::loadFromFile - unknown file format (%s)", path.c_str());
    return false;
  }
  if (!loadFromOBJFile(path, scale, transform, mergeTolerance, flip, filter)) return false;
  mState = kLoadedFromFile;
  return true;
}

bool ZyTriangleMeshData::loadFromOBJFile(const std::string& path, double scale, double (*transform)[4],
                                         double mergeTolerance, bool flip, ZyTriangleFilter* filter) {
  if (refuseArguments(__func__, scale, transform, mergeTolerance)) return false;
  QEL_REFUSE_IN(kScope, mState != kEmpty && mState != kCopyBuilding, false,
                "the mesh takes no more triangles by copy.\n");
  std::ifstream in(path);
  if (!in) {
    LogDebug("ZyTriangleMeshData::loadFromOBJFile: Can not open file '%s'.\n", path.c_str());
    return false;
  }
  ObjReader file(in, path, scale, transform);
  if (!file.read()) return false;

  ZyArray<Vec3>& p = file.points();
  const ZyArray<ObjTriangle>& triangles = file.triangles();
  reserveVertices(static_cast<unsigned>(file.vertexLines()));
  reserveTriangles(static_cast<unsigned>(triangles.size()));
  if (mFaceNormals.capacity() < triangles.size() || mHalfEdges.capacity() < 3 * triangles.size() ||
      mVertices.capacity() < file.vertexLines()) {
    LogError("ZyTriangleMeshData::loadFromOBJFile: could not allocate room for %zu vertices and %zu triangles of file "
             "%s.\n",
             file.vertexLines(), triangles.size(), path.c_str());
    clear();
    return false;
  }
  for (const ObjTriangle& t : triangles) {
    Vec3& a = p[t.corner[0]];
    Vec3& b = p[t.corner[1]];
    Vec3& c = p[t.corner[2]];
    // The filter is given the file's points themselves: what it writes there is what this and
    // later triangles use (addTriangle still refuses corners it made non-finite).
    if (filter && !filter->acceptTriangle(t.fanIndex, &a, &b, &c)) continue;
    if (flip)
      addTriangle(b, a, c, mergeTolerance);
    else
      addTriangle(a, b, c, mergeTolerance);
  }
  return true;
}

bool ZyTriangleMeshData::saveToFile(const std::string& path, double) const {
  // Vertices by object, numbered from 1 in corner order.
  std::unordered_map<const Vec3*, uint32_t> numbers;
  ZyArray<const Vec3*> order;
  numbers.reserve(mHalfEdges.size());
  for (const HalfEdge& h : mHalfEdges) {
    const Vec3& v = *h.vertex;
    QEL_REFUSE_IN(kScope, !(std::fabs(v[0]) <= FLT_MAX && std::fabs(v[1]) <= FLT_MAX && std::fabs(v[2]) <= FLT_MAX),
                  false, "vertex (%g, %g, %g) does not fit in single precision.\n", v[0], v[1], v[2]);
    if (numbers.emplace(h.vertex, static_cast<uint32_t>(order.size() + 1)).second) order.push_back(h.vertex);
  }
  QelStream* stream = QelStreamOpen(path.c_str(), 1);
  if (!stream) {
    LogDebug("ZyTriangleMeshData::saveToFile: Can not open file '%s'.\n", path.c_str());
    return false;
  }
  bool written = true;
  char line[128];
  auto put = [&](int length) {
    written = written && length > 0 && QelStreamWrite(line, 1, static_cast<size_t>(length), stream) == size_t(length);
  };
  for (const Vec3* v : order)
    put(std::snprintf(line, sizeof line, "v %g %g %g\n", double(float((*v)[0])), double(float((*v)[1])),
                      double(float((*v)[2]))));
  put(std::snprintf(line, sizeof line, "g one\n"));
  for (size_t k = 0; k + 2 < mHalfEdges.size(); k += 3)
    put(std::snprintf(line, sizeof line, "f %u %u %u\n", numbers[mHalfEdges[k].vertex],
                      numbers[mHalfEdges[k + 1].vertex], numbers[mHalfEdges[k + 2].vertex]));
  written = written && std::fflush(stream->file) == 0;
  QelStreamClose(stream);
  if (!written) LogDebug("ZyTriangleMeshData::saveToFile: Can not write file '%s'.\n", path.c_str());
  return written;
}

}  // namespace Zy
