#pragma once
// OBJ texts for the mesh-file tests: a per-process file holding a text, and closed meshes to save
// and read back.
#include <ZyMath/Vector3T.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/DumpText.h"

namespace ZyTest {

using ObjPoint = ZyMath::Vector3T<double>;
using ObjTriangle = std::array<ObjPoint, 3>;

// A temporary file with the text; removed when the object goes.
class ObjFile {
 public:
  explicit ObjFile(const std::string& text, const char* stem = "zy_mesh") : mPath(tempPath(stem) + ".obj") {
    std::ofstream(mPath, std::ios::binary) << text;
  }
  ~ObjFile() { std::remove(mPath.c_str()); }
  ObjFile(const ObjFile&) = delete;
  ObjFile& operator=(const ObjFile&) = delete;
  const std::string& path() const { return mPath; }

 private:
  std::string mPath;
};

// The icosahedron on the unit sphere, each triangle split into four `levels` times, the new
// corners pushed out to the sphere; outward winding. Shared edges produce bit-equal midpoints
// from either side.
inline std::vector<ObjTriangle> icosphere(int levels) {
  const double t = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<ObjPoint> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                             {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  for (ObjPoint& p : v) p.normalize();
  const int faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                            {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                            {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  std::vector<ObjTriangle> mesh;
  for (const auto& f : faces) mesh.push_back({v[f[0]], v[f[1]], v[f[2]]});
  for (int l = 0; l < levels; ++l) {
    std::vector<ObjTriangle> finer;
    for (const ObjTriangle& tri : mesh) {
      ObjPoint m[3];
      for (int k = 0; k < 3; ++k) {
        m[k] = (tri[k] + tri[(k + 1) % 3]) * 0.5;
        m[k].normalize();
      }
      finer.push_back({tri[0], m[0], m[2]});
      finer.push_back({m[0], tri[1], m[1]});
      finer.push_back({m[2], m[1], tri[2]});
      finer.push_back({m[0], m[1], m[2]});
    }
    mesh.swap(finer);
  }
  return mesh;
}

}  // namespace ZyTest
