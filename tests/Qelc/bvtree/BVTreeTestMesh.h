#pragma once
// Small triangle meshes for the tree tests: shared vertices, corners and normals owned here, the
// mesh linked to them and built (normals from the vertices).
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "BVTree.h"
#include "CxTriangleMesh.h"
#include "support/MeshFixtures.h"

namespace bvtest {

struct Mesh {
  std::vector<lsVec3> vertices;
  std::vector<int> indices;  // three per triangle
  std::vector<CxTriangleMeshCorner> corners;
  std::vector<lsVec3> normals;
  QelcGeometry* geometry = nullptr;

  Mesh() = default;
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;
  ~Mesh() { CxTriangleMeshDestroy(geometry); }

  int count() const { return int(indices.size() / 3); }
  // Links and builds with the option flags and OBB subtree height; the build's result.
  int build(int options = 0, int height = -1) {
    link(options, height);
    return CxTriangleMeshBuild(geometry);
  }
  // Creates the mesh and links it, normals computed, not built.
  void link(int options = 0, int height = -1) {
    CxTriangleMeshDestroy(geometry);
    corners.clear();
    for (int i : indices) corners.push_back({&vertices[i], -1, -2.0f, -2.0f, 0});
    normals.assign(count(), lsVec3{0, 0, 0});
    geometry = CxTriangleMeshCreate(count(), options);
    CxTriangleMeshLinkData(geometry, corners.data(), reinterpret_cast<double(*)[3]>(normals.data()), count());
    CxTriangleMeshComputeNormal(geometry);
    reinterpret_cast<CxTriangleMesh_*>(geometry)->obbSubtreeHeight = height;
  }
  BVTree* tree() const { return CxTriangleMeshGetBVTreePtr(geometry); }
  void add(int a, int b, int c) { indices.insert(indices.end(), {a, b, c}); }
};

inline void triangle(Mesh& m, lsVec3 a, lsVec3 b, lsVec3 c) {
  m.vertices = {a, b, c};
  m.indices = {0, 1, 2};
}

// An n × n grid of unit squares in z = 0, two triangles a square.
inline void grid(Mesh& m, int n) {
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) m.vertices.push_back({double(i), double(j), 0.0});
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int v = j * (n + 1) + i;
      m.add(v, v + 1, v + n + 2);
      m.add(v, v + n + 2, v + n + 1);
    }
}

// The icosahedron on the unit sphere, each triangle split in four `levels` times: 20·4^levels
// (the shared fixture's vertices and triangles).
inline void icosphere(Mesh& m, int levels) {
  ZyTest::MeshFixture f = ZyTest::icosphereMesh(levels);
  m.vertices = std::move(f.vertices);
  m.indices = std::move(f.triangles);
}

// copies triangles on the same three vertices.
inline void coincident(Mesh& m, int copies) {
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int i = 0; i < copies; ++i) m.add(0, 1, 2);
}

// The unit cube's twelve triangles, wound outwards.
inline void cube(Mesh& m) {
  for (int i = 0; i < 8; ++i) m.vertices.push_back({double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)});
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) {
    m.add(q[0], q[1], q[2]);
    m.add(q[0], q[2], q[3]);
  }
}

}  // namespace bvtest
