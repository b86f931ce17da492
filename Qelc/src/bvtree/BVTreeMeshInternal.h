#pragma once
// The tree code's reads of a triangle mesh it was handed (already checked to be one): corner
// vertices and stored normals straight from the record, without the accessors' type check on
// every corner of every fit.
#include "CxTriangleMesh.h"

namespace bvmesh {

inline const CxTriangleMesh_* record(const QelcGeometry* mesh) { return reinterpret_cast<const CxTriangleMesh_*>(mesh); }
inline lsVec3* vertex(const CxTriangleMesh_* m, int triangle, int corner) { return m->corners[3 * triangle + corner].vertex; }
inline void vertices(const CxTriangleMesh_* m, int triangle, lsVec3** v) {
  const CxTriangleMeshCorner* c = &m->corners[3 * triangle];
  v[0] = c[0].vertex;
  v[1] = c[1].vertex;
  v[2] = c[2].vertex;
}
// Null when the mesh has no normals linked.
inline const lsVec3* normal(const CxTriangleMesh_* m, int triangle) { return m->normals ? &m->normals[triangle] : nullptr; }

}  // namespace bvmesh
