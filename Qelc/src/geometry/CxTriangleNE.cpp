/*
 * Prepares single triangles for direction and projection tests. QelcTriangleNEInit stores pointers
 * to the corners, so those points must outlive the triangle, and QelcTriangleNEBuild then derives
 * the edges and unit normal that the tests read. The last two functions carry a triangle into
 * another frame: one rotates the normal, the other rebuilds it.
 */
#include "CxTriangleNE.h"

#include "BVTree.h"
#include "CxTriangleMesh.h"
#include "lsVec3Math.h"

namespace {

// Leaning out over an edge with a flat neighbour is allowed up to this component.
constexpr double kEdgeLeanMargin = 0.4;
// Lies outside the range of a cosine, and is exact in single and double precision, so the == tests
// below hold for the mesh's widened values too.
constexpr double kNoNeighbour = -2.0;

// Whether d leans out over edge e (not normalised) of a triangle with unit normal n by at least the
// margin plus the fold's sine.
bool leansOutOver(const lsVec3& e, const lsVec3& n, const lsVec3& d, double sine) {
  // u·(n × d) is the part of d pointing out of the triangle across e, given counter-clockwise
  // corners about n. With n = (0,0,1), e = (1,0,0) and d = (0,-1,0) it is 1, which reaches 0.4 on
  // a flat fold but not 1.1 when the sine is 0.7.
  lsVec3 u = e;
  u.normalize();
  lsVec3 nxd;
  lsVec3::cross(n, d, nxd);
  return lsv::dot(u, nxd) >= kEdgeLeanMargin + sine;
}

}  // namespace

void QelcTriangleNEInit(QelcTriangleNE* triangle, const lsVec3* p0, const lsVec3* p1, const lsVec3* p2) {
  if (!triangle) return;
  triangle->corners[0] = p0;
  triangle->corners[1] = p1;
  triangle->corners[2] = p2;
  triangle->id = -1;
  for (int k = 0; k < 3; ++k) {
    triangle->edgeCos[k] = -2.0;
    triangle->edgeSin[k] = 0.0;
  }
}

void QelcTriangleNEBuild(QelcTriangleNE* triangle) {
  if (!triangle) return;
  const lsVec3 &p0 = *triangle->corners[0], &p1 = *triangle->corners[1], &p2 = *triangle->corners[2];
  lsVec3* e = triangle->edges;
  e[0] = lsv::sub(p1, p0);
  e[1] = lsv::sub(p2, p1);
  e[2] = lsv::sub(p0, p2);
  lsVec3 n = {e[0].y * e[1].z - e[0].z * e[1].y, e[0].z * e[1].x - e[0].x * e[1].z, e[0].x * e[1].y - e[0].y * e[1].x};
  const double l = lsv::length(n);
  // A NaN length is scaled too, so that a non-finite corner shows in the normal.
  if (l != 0.0) n = lsv::scale(n, 1.0 / l);
  // A triangle without area keeps a zero normal.
  triangle->normal = n;
}

// Drops p onto the plane, which needs a unit normal, then tests each edge. The edge normals must
// point inward; their length is irrelevant as only the sign counts. Points on an edge are inside,
// and NaN is outside.
bool vertexProjInTrianglePlane(const lsVec3& p, const CxTriangleNE& triangle, const lsVec3* edgeNormals) {
  const lsVec3& n = triangle.normal;
  const lsVec3 q = lsv::along(p, -lsv::dot(lsv::sub(p, *triangle.corners[0]), n), n);
  for (int j = 0; j < 3; ++j)
    if (!(lsv::dot(lsv::sub(q, *triangle.corners[j]), edgeNormals[j]) >= 0.0)) return false;
  return true;
}

bool NormalAllowedByTriNE(const CxTriangleNE& triangle, const lsVec3& d) {
  for (int k = 0; k < 3; ++k) {
    if (triangle.edgeCos[k] == kNoNeighbour) continue;
    if (leansOutOver(triangle.edges[k], triangle.normal, d, triangle.edgeSin[k])) return false;
  }
  return true;
}

bool NormalAllowedByMeshTri(const QelcGeometry* mesh, int i, const double* corners, const lsVec3* normal,
                            const lsVec3* d) {
  lsVec3 cosines, sines;
  CxTriangleMeshGetEdgeAngles(mesh, i, &cosines, &sines);
  const double* cos = &cosines.x;
  const double* sin = &sines.x;
  for (int k = 0; k < 3; ++k) {
    if (cos[k] == kNoNeighbour) continue;
    const double* p = corners + 3 * k;
    // Edge 2 wraps from corner 2 to corner 0, the same order as in QelcTriangleNEBuild.
    const double* q = corners + 3 * ((k + 1) % 3);
    const lsVec3 e = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    if (leansOutOver(e, *normal, *d, sin[k])) return false;
  }
  return true;
}

// The corners of out must already point at writable storage, since the results are written through
// them.
void TriNEToOBBFrame(const CxTriangleNE& in, CxTriangleNE& out, const CxObb& box) {
  const lsVec3 c = {box.center[0], box.center[1], box.center[2]};
  const lsVec3 R[3] = {{box.axes[0], box.axes[1], box.axes[2]},
                       {box.axes[3], box.axes[4], box.axes[5]},
                       {box.axes[6], box.axes[7], box.axes[8]}};
  lsVec3 q[3];
  for (int j = 0; j < 3; ++j) {
    const lsVec3 p = lsv::sub(*in.corners[j], c);
    q[j] = {lsv::dot(p, R[0]), lsv::dot(p, R[1]), lsv::dot(p, R[2])};
  }
  // Written after all three are read, so that out may share its corners with in.
  for (int j = 0; j < 3; ++j) *const_cast<lsVec3*>(out.corners[j]) = q[j];
  out.edges[0] = lsv::sub(q[1], q[0]);
  out.edges[1] = lsv::sub(q[2], q[1]);
  out.edges[2] = lsv::sub(q[0], q[2]);
  const lsVec3 n = in.normal;
  out.normal = {lsv::dot(n, R[0]), lsv::dot(n, R[1]), lsv::dot(n, R[2])};
  for (int k = 0; k < 3; ++k) {
    out.edgeCos[k] = in.edgeCos[k];
    out.edgeSin[k] = in.edgeSin[k];
  }
}

void TriNEToFrame(const CxTriangleNE& in, CxTriangleNE& out, lsVec3* corners, const lsTransform& frame) {
  for (int j = 0; j < 3; ++j) {
    frame.inverseTransform(*in.corners[j], corners[j]);
    out.corners[j] = &corners[j];
  }
  // Needs the new corner pointers set above. The fold values are copied, as a rigid motion leaves
  // them unchanged.
  QelcTriangleNEBuild(&out);
  out.id = in.id;
  for (int k = 0; k < 3; ++k) {
    out.edgeCos[k] = in.edgeCos[k];
    out.edgeSin[k] = in.edgeSin[k];
  }
}
