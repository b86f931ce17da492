#pragma once
// The walk every terrain pair takes over a height-field query geometry: the other shape's pose in
// the terrain's frame, its exact box there (no tolerance margin), the patch the terrain hands out
// for that box, the cells under the box, and each cell's two triangles loaded into one reused
// kernel record with their number and neighbour data.
//
// Triangle k of cell (i, j) of a patch with nx vertices per row has the number
// 2·((nx − 1)·j + i) + k; the terrain pairs write it as a contact's second feature index.
//
// Threads: the walk only reads the patch; its records belong to the calling pair test.
#include "CxRGHeightField.h"
#include "CxTriangleNE.h"
#include "QelcCore.h"
#include "QelcHeightFieldQueryInterface.h"
#include "lsTransform.h"
#include "lsVec3.h"

struct QelcHeightFieldWalk {
  lsTransform pose;                // the shape in the terrain's frame
  double box[6];                   // its box there: x min, x max, y min, y max, z min, z max
  const CxRGHeightField_* patch;   // not owned
  int i0, i1, j0, j1;              // cells [i0, i1) × [j0, j1)
};

// Steps up to the cell range. False (walk not begun) when the shape has no finite box, the
// terrain hands no patch or the box lies beside the patch.
inline bool QelcHeightFieldWalkBegin(const QelcGeometry* shape, const lsTransform& shapePose,
                                     const QelcHeightFieldQueryInterface* terrain,
                                     const lsTransform& terrainPose, QelcHeightFieldWalk& walk) {
  walk.patch = nullptr;
  walk.pose.thisIsFirstThenInverseSecond(shapePose, terrainPose);
  double min[3], max[3];
  if (!QelcGeometryGetAABB(shape, &walk.pose.m[0][0], min, max, walk.box)) return false;
  const CxRGHeightField_* patch =
      terrain->getHeightPatch(ZyMath::Vector3T<double>(min[0], min[1], min[2]),
                              ZyMath::Vector3T<double>(max[0], max[1], max[2]));
  if (!patch) return false;
  if (!CxRGHeightFieldFindIndicesOfInterest(patch, walk.box, &walk.i0, &walk.i1, &walk.j0, &walk.j1))
    return false;
  walk.patch = patch;
  return true;
}

// Number of triangle k of cell (i, j).
inline int QelcHeightFieldTriangleNumber(const CxRGHeightField_* patch, int i, int j, int k) {
  return 2 * ((patch->nx - 1) * j + i) + k;
}

// Calls cell(i, j) for every enabled cell of the range, rows j upward and i upward within a row,
// skipping with the height filter a cell whose highest vertex is not above the box's bottom
// (nothing of the shape can reach it). cell returns false to end the walk; so does this.
template <class CellFn>
bool QelcHeightFieldWalkCells(const QelcHeightFieldWalk& walk, bool heightFilter, CellFn&& cell) {
  const CxRGHeightField_* p = walk.patch;
  for (int j = walk.j0; j < walk.j1; ++j)
    for (int i = walk.i0; i < walk.i1; ++i) {
      if (CxRGHeightFieldGetCellDisabled(p, i, j)) continue;
      if (heightFilter) {
        const double* h = p->heights;
        const int r0 = j * p->nx + i, r1 = r0 + p->nx;
        double top = h[r0];
        if (h[r0 + 1] > top) top = h[r0 + 1];
        if (h[r1] > top) top = h[r1];
        if (h[r1 + 1] > top) top = h[r1 + 1];
        if (top <= walk.box[4]) continue;
      }
      if (!cell(i, j)) return false;
    }
  return true;
}

// One kernel triangle and the vertex copies it points at, reused from triangle to triangle.
struct QelcHeightFieldTriangle {
  lsVec3 corners[3];
  CxTriangleNE record;
  int number;

  // Id -1, no neighbour information: what a record holds before its first triangle.
  QelcHeightFieldTriangle() : number(-1) { QelcTriangleNEInit(&record, &corners[0], &corners[1], &corners[2]); }
};

// Loads triangle k of cell (i, j) with its vertices taken by toKernel from the terrain's frame
// into the frame the kernel works in (null: the terrain's own), its normal pointing up out of the
// surface, its edges and the neighbour data of the patch. The record's id is left to the caller.
inline void QelcHeightFieldLoadTriangle(const CxRGHeightField_* patch, int i, int j, int k,
                                        const lsTransform* toKernel, QelcHeightFieldTriangle& t) {
  static const int kCell[2][3][2] = {{{0, 0}, {1, 0}, {0, 1}}, {{1, 0}, {1, 1}, {0, 1}}};
  for (int v = 0; v < 3; ++v) {
    lsVec3 p;
    CxRGHeightFieldGetVertex(patch, &p, i + kCell[k][v][0], j + kCell[k][v][1]);
    if (toKernel)
      toKernel->transform(p, t.corners[v]);
    else
      t.corners[v] = p;
  }
  QelcTriangleNEBuild(&t.record);
  CxRGHeightFieldGetSinCos(patch, i, j, k, t.record.edgeSin, t.record.edgeCos);
  t.number = QelcHeightFieldTriangleNumber(patch, i, j, k);
}
