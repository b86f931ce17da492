#pragma once
// The regular-grid height field: terrain heights over a grid in the local XY plane. It is not a
// geometry type of its own: the height-field query geometry hands such a record (a whole field or
// a patch) to the pair tests, which triangulate the cells under the other shape.
//
// Grid: nx × ny vertices, vertex (i, j) at (ox + i·dx, oy + j·dy, H[j·nx + i]); cellsX = nx − 1 by
// cellsY = ny − 1 cells. Cell (i, j) is split along the diagonal (i+1, j)–(i, j+1):
//   triangle 0: (i, j), (i+1, j), (i, j+1); edges bottom, diagonal, left;
//   triangle 1: (i+1, j), (i+1, j+1), (i, j+1); edges right, top, diagonal.
// Edge k of a triangle runs from its vertex k to vertex k + 1. Triangle (i, j, t) has the id
// 3·(2·(j·cellsX + i) + t), the first of its three per-edge entries in the angle tables.
//
// Angle tables: for an edge shared by triangle T (normal n) and its neighbour (normal m), both
// triangles hold cos = n·m and sin = (n × m)·e, e the unit edge vector as it runs in triangle 1
// of the cell that owns the edge; so a ridge (convex fold) has sin > 0. Outer border edges hold
// (sin 0, cos 1) with the flatten flag set (the field goes on flat beyond its border) and
// (-2, -2) without (no neighbour).
//
// Cell ranges are half-open: cells i0 <= i < i1, j0 <= j < j1.
//
// Threads: lookups only read the record and may run on several threads; setters, table changes
// and destroy must not overlap them. Heights and disabled flags belong to the owner.
#include <ZyMath/Vector3T.h>

#include "lsVec3.h"

struct CxRGHeightField_ {
  double* heights;               // nx·ny values, index j·nx + i; not owned
  bool* disabledCells;           // cellsX·cellsY flags, index j·cellsX + i, true = no surface; not owned; may be null
  int nx;
  int ny;
  double dx;
  double dy;
  double ox;                     // local position of vertex (0, 0)
  double oy;
  int cellsX;
  int cellsY;
  double extentX;                // cellsX·dx
  double extentY;                // cellsY·dy
  double invDx;                  // 1/dx: lookups multiply instead of dividing
  double invDy;
  double minHeight;              // over the enabled vertices
  double maxHeight;
  bool useExtendedBoundingBox;
  double extensionDepth;         // >= 0; below the minimum height in the extended box
  double surfaceThickness;
  double boundingBoxExtension;   // above the maximum height in the box; written by the high-level field
  double* edgeSines;             // 6·cellsX·cellsY entries, by triangle id + edge; owned; null without adjacency
  double* edgeCosines;
  bool flattenHeightFieldLimits;
};

// ---- Record ----

// A record from the memory table with no angle tables and flatten off, then SetParams with the
// extended box on and thickness 0. Null when SetParams refuses or the allocation fails.
CxRGHeightField_* CxRGHeightFieldCreate(double* heights, bool* disabled, const int& nx, const int& ny,
                                        const double& dx, const double& dy, const double& ox, const double& oy);
// Stores the arrays (not copied) and values, derives counts, extents and reciprocals, extension
// depth max(extentX, extentY)/2, bounding box extension 0; rebuilds the angle tables when they
// exist (new tables when the cell count changes); recomputes min and max height. 1; refused (0,
// record kept) for nx or ny below 2, a spacing that is not positive, values that are not finite
// or give no finite extent or reciprocal, and null heights.
int CxRGHeightFieldSetParams(CxRGHeightField_* hf, double* heights, bool* disabled, const int& nx, const int& ny,
                             const double& dx, const double& dy, const double& ox, const double& oy,
                             const bool& useExtendedBox, const double& thickness);
// Null allowed; frees the angle tables, then the record.
void CxRGHeightFieldDestroy(CxRGHeightField_* hf);

// ---- Fields ----

void CxRGHeightFieldSetOrigin(CxRGHeightField_* hf, double ox, double oy);
// Min and max height are not recomputed.
void CxRGHeightFieldSetCellsDisabledArray(CxRGHeightField_* hf, bool* disabled);
bool* CxRGHeightFieldGetCellsDisabledArray(const CxRGHeightField_* hf);
// The cell's flag; false without an array. A cell outside the grid has no surface: true.
bool CxRGHeightFieldGetCellDisabled(const CxRGHeightField_* hf, int i, int j);
// True when none of the existing cells (i, j), (i−1, j), (i−1, j−1), (i, j−1) is enabled; false
// without an array. A vertex outside the grid: true.
bool CxRGHeightFieldGetVertexDisabled(const CxRGHeightField_* hf, int i, int j);
void CxRGHeightFieldSetUseExtendedBoundingBox(CxRGHeightField_* hf, bool on);
bool CxRGHeightFieldGetUseExtendedBoundingBox(const CxRGHeightField_* hf);
// Stored as max(d, 0).
void CxRGHeightFieldSetExtensionDepth(CxRGHeightField_* hf, double d);
double CxRGHeightFieldGetExtensionDepth(const CxRGHeightField_* hf);
// No clamping.
void CxRGHeightFieldSetSurfaceThickness(CxRGHeightField_* hf, double t);
double CxRGHeightFieldGetSurfaceThickness(const CxRGHeightField_* hf);

// ---- Angle tables ----

// On: CxRGHeightFieldComputeSinCos; off: frees both tables.
void CxRGHeightFieldSetUpdateAdjacentTrianglesEnabled(CxRGHeightField_* hf, bool on);
// True while the tables exist.
bool CxRGHeightFieldGetUpdateAdjacentTrianglesEnabled(const CxRGHeightField_* hf);
// Stores the flag; when it changes and the tables exist, every outer border edge gets the new
// border value.
void CxRGHeightFieldSetFlattenHeightFieldLimits(CxRGHeightField_* hf, bool on);
bool CxRGHeightFieldGetFlattenHeightFieldLimits(const CxRGHeightField_* hf);
// Builds or refreshes the tables from the current heights, the outer border edges with the
// flatten flag's border value. 1; 0 with an error log when they cannot be allocated (adjacency is
// then off).
int CxRGHeightFieldComputeSinCos(CxRGHeightField_* hf);
// The three edge entries of triangle (i, j, t). Without tables sines 0 and cosines 1, the border
// edges -2 in both while the flatten flag is off. 1; 0 for a triangle outside the grid.
int CxRGHeightFieldGetSinCos(const CxRGHeightField_* hf, int i, int j, int t, double sines[3], double cosines[3]);

// ---- Grid ----

// 3·(2·(j·cellsX + i) + t); -1 for a triangle outside the grid.
int CxRGHeightFieldGetTriangleID(const CxRGHeightField_* hf, int i, int j, int t);
// (ox + i·dx, oy + j·dy, H[j·nx + i]). 1; 0 for a vertex outside the grid.
int CxRGHeightFieldGetVertex(const CxRGHeightField_* hf, lsVec3* out, int i, int j);
// (p1 − p0) × (p2 − p1) over the triangle's vertices, unit unless zero. 1; 0 outside the grid.
int CxRGHeightFieldGetNormal(const CxRGHeightField_* hf, int i, int j, int t, double n[3]);

// ---- Heights ----

// Min and max over the enabled vertices (all without an array), from DBL_MAX and -DBL_MAX.
void CxRGHeightFieldComputeMinMaxHeight(CxRGHeightField_* hf);
// Min and max over vertices i0..i1, j0..j1 (inclusive), skipping disabled vertices when an array
// exists; DBL_MAX and -DBL_MAX when none counts. 1; 0 (outputs kept) for a range outside the grid.
int CxRGHeightFieldGetIndexRangeMinMaxHeight(const CxRGHeightField_* hf, int i0, int i1, int j0, int j1,
                                             double* min, double* max);

// ---- Lookups ----
// Each answers 1 or 0 (outside, disabled, input not finite) and leaves its outputs untouched on 0.

// The surface height at local (x, y), bounds included.
int CxRGHeightFieldGetHeightAtLocal(const CxRGHeightField_* hf, double x, double y, double* h);
// As above, plus the three vertices of the triangle under (x, y); 0 on the far x or y border.
int CxRGHeightFieldGetHeightAndVerticesAtLocal(const CxRGHeightField_* hf, double x, double y, double* h,
                                               lsVec3* a, lsVec3* b, lsVec3* c);
// 1 when the world point lies strictly below the surface (no height there: outside).
int CxRGHeightFieldGetPointInVolume(const CxRGHeightField_* hf, const double* transform, const double* point);
// Cells under a local XY box (min x, max x, min y, max y).
int CxRGHeightFieldFindIndicesOfInterest(const CxRGHeightField_* hf, const double box[4], int* i0, int* i1, int* j0,
                                         int* j1);
// Cells under a local sphere; 0 when it lies wholly above the maximum height.
int CxRGHeightFieldFindIndicesOfInterest(const CxRGHeightField_* hf, const lsVec3* centre, const double& radius,
                                         int* i0, int* i1, int* j0, int* j1);
// Cells for a distance query: a box beyond the field on an axis takes the nearest cell on it; the
// range then widens one ring per step on every side that can, until a ring holds an enabled
// cell, and takes that whole ring (0 when none exists).
int CxRGHeightFieldFindIndicesOfInterestForDistance(const CxRGHeightField_* hf, const double box[4], int* i0,
                                                    int* i1, int* j0, int* j1);
// Local box: min (ox, oy, extended ? min height − extension depth : min height − thickness), max
// (ox + extentX, oy + extentY, max height + bounding box extension).
void CxRGHeightFieldGetBoundingBox(const CxRGHeightField_* hf, ZyMath::Vector3T<double>& min,
                                   ZyMath::Vector3T<double>& max);
