#pragma once
// Small triangle meshes for the mesh tests: a two-triangle floor, a flat grid, a seeded terrain,
// an icosphere, a cube about the origin and coincident copies of one triangle. Each fixture owns
// its vertices, the corner records the mesh links (three per triangle, counter-clockwise seen from
// the front) and a normal array; the corners carry the folds to their neighbours as the mesh data
// lays them out: cosine n·u and sine ê·(n × u) across a shared edge (a flat interior edge 1 and 0),
// -2 in both on a border edge.
//
// Corners point into the fixture's own vertex array: a fixture moves but does not copy.
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "CxTriangleMesh.h"
#include "QelcCore.h"
#include "QelcPrimitives.h"
#include "QelcTriangleMesh.h"
#include "lsVec3.h"

namespace ZyTest {

struct MeshFixture {
  std::vector<lsVec3> vertices;
  std::vector<int> triangles;  // three vertex indices per triangle
  std::vector<CxTriangleMeshCorner> corners;
  std::vector<lsVec3> normals;

  MeshFixture() = default;
  MeshFixture(MeshFixture&&) = default;
  MeshFixture& operator=(MeshFixture&&) = default;
  MeshFixture(const MeshFixture&) = delete;
  MeshFixture& operator=(const MeshFixture&) = delete;

  int count() const { return int(triangles.size() / 3); }
  double (*normalArray())[3] { return reinterpret_cast<double(*)[3]>(normals.data()); }

  // Corners, twins, folds and unit normals from the vertex and triangle arrays; call once both are
  // final (after moving vertices, recomputeNormals refreshes the normals only).
  void link() {
    const int n = count();
    corners.assign(3 * size_t(n), CxTriangleMeshCorner{nullptr, -1, -2.0f, -2.0f, 0});
    normals.assign(size_t(n), lsVec3{0, 0, 0});
    recomputeNormals();
    std::map<std::pair<int, int>, int> edgeCorner;
    for (int c = 0; c < 3 * n; ++c) {
      corners[c].vertex = &vertices[triangles[c]];
      edgeCorner[{triangles[c], triangles[next(c)]}] = c;
    }
    for (int c = 0; c < 3 * n; ++c) {
      const auto twin = edgeCorner.find({triangles[next(c)], triangles[c]});
      if (twin == edgeCorner.end()) continue;
      const lsVec3& nThis = normals[c / 3];
      const lsVec3& nOther = normals[twin->second / 3];
      lsVec3 e = sub(vertices[triangles[next(c)]], vertices[triangles[c]]);
      e.normalize();
      lsVec3 nxu;
      lsVec3::cross(nThis, nOther, nxu);
      corners[c].twin = twin->second;
      corners[c].edgeCosine = float(dot(nThis, nOther));
      corners[c].edgeSine = float(dot(e, nxu));
    }
  }

  void recomputeNormals() {
    for (int t = 0; t < count(); ++t) {
      const lsVec3& a = vertices[triangles[3 * t]];
      lsVec3 n;
      lsVec3::cross(sub(vertices[triangles[3 * t + 1]], a), sub(vertices[triangles[3 * t + 2]], a), n);
      n.normalize();
      normals[t] = n;
    }
  }

  // A mesh geometry linked to the fixture and built; the caller destroys it before the fixture.
  QelcGeometry* makeMesh(int options = 0, int obbSubtreeHeight = -1) {
    QelcGeometry* mesh = CxTriangleMeshCreate(count(), options);
    if (!mesh) return nullptr;
    CxTriangleMeshLinkData(mesh, corners.data(), normalArray(), count());
    reinterpret_cast<CxTriangleMesh*>(mesh)->obbSubtreeHeight = obbSubtreeHeight;
    CxTriangleMeshBuild(mesh);
    return mesh;
  }

  static int next(int corner) { return corner % 3 == 2 ? corner - 2 : corner + 1; }
  static lsVec3 sub(const lsVec3& a, const lsVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  static double dot(const lsVec3& a, const lsVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
};

// A fresh collision layer with the box type and the triangle mesh registered (the mesh's type, then
// its segment cast), as the start of the library registers them: the mesh takes type id 10.
inline void startCollisionWithMeshTypes() {
  QelcTerm();
  QelcInit(20, 20);
  QelcBoxRegisterType();
  QelcTriangleMeshRegisterType();
}

// Triangle 0 = (-1,-1,0), (1,-1,0), (1,1,0); triangle 1 = (-1,-1,0), (1,1,0), (-1,1,0); normal +z.
inline MeshFixture floorMesh() {
  MeshFixture f;
  f.vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  f.triangles = {0, 1, 2, 0, 2, 3};
  f.link();
  return f;
}

// nx × ny cells of side `cell` in the plane z = 0 from the origin, two triangles per cell (the
// diagonal from the cell's low corner), normal +z: 2·nx·ny triangles on (nx + 1)(ny + 1) vertices.
inline MeshFixture gridMesh(int nx, int ny, double cell = 1.0) {
  MeshFixture f;
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) f.vertices.push_back({i * cell, j * cell, 0.0});
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const int v00 = j * (nx + 1) + i, v10 = v00 + 1, v01 = v00 + nx + 1, v11 = v01 + 1;
      f.triangles.insert(f.triangles.end(), {v00, v10, v11, v00, v11, v01});
    }
  f.link();
  return f;
}

// The grid with seeded heights in [-amplitude, amplitude] (the same heights for the same seed).
inline MeshFixture terrainMesh(int nx, int ny, double cell, double amplitude, uint32_t seed) {
  MeshFixture f = gridMesh(nx, ny, cell);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> height(-amplitude, amplitude);
  for (lsVec3& v : f.vertices) v.z = height(rng);
  f.link();
  return f;
}

// The icosahedron on the sphere of the given radius about the origin, each triangle split into four
// `subdivisions` times, new vertices pushed onto the sphere: 20·4^s triangles (1280 for s = 3),
// facing outwards.
inline MeshFixture icosphereMesh(int subdivisions, double radius = 1.0) {
  MeshFixture f;
  const double p = (1.0 + std::sqrt(5.0)) / 2.0;
  const double base[12][3] = {{-1, p, 0}, {1, p, 0}, {-1, -p, 0}, {1, -p, 0}, {0, -1, p}, {0, 1, p},
                              {0, -1, -p}, {0, 1, -p}, {p, 0, -1}, {p, 0, 1}, {-p, 0, -1}, {-p, 0, 1}};
  auto onSphere = [radius](double x, double y, double z) {
    const double s = radius / std::sqrt(x * x + y * y + z * z);
    return lsVec3{x * s, y * s, z * s};
  };
  for (const auto& b : base) f.vertices.push_back(onSphere(b[0], b[1], b[2]));
  f.triangles = {0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2, 10, 7, 6, 7, 1, 8,
                 3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8, 3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1};
  for (int s = 0; s < subdivisions; ++s) {
    std::map<std::pair<int, int>, int> middle;
    auto mid = [&](int a, int b) {
      const auto key = std::make_pair(std::min(a, b), std::max(a, b));
      const auto found = middle.find(key);
      if (found != middle.end()) return found->second;
      const lsVec3 &va = f.vertices[a], &vb = f.vertices[b];
      f.vertices.push_back(onSphere(va.x + vb.x, va.y + vb.y, va.z + vb.z));
      return middle[key] = int(f.vertices.size()) - 1;
    };
    std::vector<int> finer;
    for (size_t t = 0; t < f.triangles.size(); t += 3) {
      const int a = f.triangles[t], b = f.triangles[t + 1], c = f.triangles[t + 2];
      const int ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
      finer.insert(finer.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
    }
    f.triangles.swap(finer);
  }
  f.link();
  return f;
}

// The cube [-h, h]³ about the origin: eight shared vertices, twelve triangles facing outwards.
inline MeshFixture cubeMesh(double h = 1.0) {
  MeshFixture f;
  for (int i = 0; i < 8; ++i) f.vertices.push_back({(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h});
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) f.triangles.insert(f.triangles.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
  f.link();
  return f;
}

// `copies` triangles on the same three vertices (0,0,0), (1,0,0), (0,1,0): every edge a border.
inline MeshFixture coincidentCopiesMesh(int copies) {
  MeshFixture f;
  f.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int i = 0; i < copies; ++i) f.triangles.insert(f.triangles.end(), {0, 1, 2});
  f.link();
  return f;
}

// One triangle on the given corners.
inline MeshFixture oneTriangleMesh(const lsVec3& a, const lsVec3& b, const lsVec3& c) {
  MeshFixture f;
  f.vertices = {a, b, c};
  f.triangles = {0, 1, 2};
  f.link();
  return f;
}

}  // namespace ZyTest
