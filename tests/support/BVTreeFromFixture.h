#pragma once
// A BV-tree mesh shape from a mesh fixture: a copy of every fixture triangle that skip (when
// given) does not reject, built. Triangles of area below minArea (the mesh's default 1e-14) are
// left out by the mesh.
#include <Zy/ZyTriangleMeshBVTree>

#include <functional>

#include "MeshFixtures.h"

namespace ZyTest {

inline Zy::ZyTriangleMeshBVTree* bvTreeOf(const MeshFixture& f, const std::function<bool(int)>& skip = nullptr,
                                          double minArea = 1e-14) {
  auto* mesh = new Zy::ZyTriangleMeshBVTree(f.count());
  mesh->setTriangleAreaThreshold(minArea);
  for (int t = 0; t < f.count(); ++t) {
    if (skip && skip(t)) continue;
    double c[3][3];
    for (int k = 0; k < 3; ++k) {
      const lsVec3& v = f.vertices[f.triangles[3 * t + k]];
      c[k][0] = v.x, c[k][1] = v.y, c[k][2] = v.z;
    }
    mesh->addTriangleByVertexCopy(c[0], c[1], c[2]);
  }
  mesh->build();
  return mesh;
}

}  // namespace ZyTest
