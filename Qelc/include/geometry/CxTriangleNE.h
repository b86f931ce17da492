#pragma once
// The triangle every per-triangle contact kernel takes: three corners it does not own, the edge
// vectors and unit normal built from them, the triangle's id in its source and, per edge, how the
// surface folds to the neighbour across it (cosine -2.0: no neighbour information).
#include "QelcCore.h"
#include "lsVec3.h"

struct CxObb;
struct lsTransform;

struct CxTriangleNE {
  const lsVec3* corners[3];  // not owned
  lsVec3 normal;             // edge 0 × edge 1, normalised; zero for a degenerate triangle
  lsVec3 edges[3];           // edge k = corner k+1 - corner k (indices modulo 3)
  int id;                    // index in the source; -1 unset
  double edgeCos[3];         // n·u for the neighbour's normal u across edge k; -2.0 none
  double edgeSin[3];         // ê·(n × u); 0 by default
};
using QelcTriangleNE = CxTriangleNE;

// Points the record at three corners; id -1, cosines -2.0, sines 0. Normal and edges are left to
// the build. A null record is ignored.
void QelcTriangleNEInit(QelcTriangleNE* triangle, const lsVec3* p0, const lsVec3* p1, const lsVec3* p2);
// Edges and the normal from the current corners; a zero-length normal stays zero. Id and the
// neighbour values are left as they are. A null record is ignored.
void QelcTriangleNEBuild(QelcTriangleNE* triangle);

// True when the projection q of p onto the triangle's plane lies inside or on every edge:
// (q - corner j)·edgeNormals[j] >= 0, the edge normals pointing into the triangle.
bool vertexProjInTrianglePlane(const lsVec3& p, const CxTriangleNE& triangle, const lsVec3* edgeNormals);

// Whether a direction d from the triangle's surface towards the other body leans out over no edge
// by too much: for each edge k with neighbour information (cosine not -2.0), s = ê·(n × d), the
// component of d along the edge's outward in-plane normal, must stay below 0.4 + edgeSin[k]. A
// flat neighbour allows about 23.6 degrees, a ridge more, a valley less.
bool NormalAllowedByTriNE(const CxTriangleNE& triangle, const lsVec3& d);
// The same test on triangle i of a mesh: its folds from the mesh, edge k = corner k+1 - corner k of
// the nine doubles, n the given unit normal.
bool NormalAllowedByMeshTri(const QelcGeometry* mesh, int i, const double* corners, const lsVec3* normal,
                            const lsVec3* d);
// The triangle in the box's frame: corner q_i = (p - c)·R_i into out's corner storage (out must
// point at three writable vectors), edges rebuilt, the normal rotated (not recomputed), the folds
// copied; out's id stays.
void TriNEToOBBFrame(const CxTriangleNE& in, CxTriangleNE& out, const CxObb& box);
// The triangle in the frame of a shape placed by frame: corner q_j = Rᵀ(p_j - c) (R the axis rows,
// c the translation) into corners, at which out's corner pointers are set; edges and normal rebuilt
// from the new corners; id and folds copied.
void TriNEToFrame(const CxTriangleNE& in, CxTriangleNE& out, lsVec3* corners, const lsTransform& frame);
