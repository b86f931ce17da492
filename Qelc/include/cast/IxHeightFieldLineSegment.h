#pragma once
// The segment cast of the height-field query geometry: the segment is taken into the terrain's
// frame, the terrain hands the patch under the segment's box, and the cast walks the patch's
// cells from where the segment enters it, in the segment's direction, testing both triangles of
// each enabled cell until one is hit. Disabled cells (holes) are crossed untested, so terrain
// beyond a hole is still reached.
//
// Cell (i, j) has corners A = (x0, y0, h0), B = (x1, y0, h1), C = (x1, y1, h2), D = (x0, y1, h3);
// triangle 0 is (A, B, D) with normal (B − A) × (D − A), triangle 1 is (B, C, D) with normal
// (C − B) × (D − B): both point up. The id of triangle t of cell (i, j) is
// 2·((nx − 1)·j + i) + t, nx the patch's vertices per row.
//
// A hit reports the world point, the triangle's unit upward normal in world coordinates (also for
// a segment coming from below), the distance from the segment's start and the id. The kernels
// below the cast trust their input.
#include "CxRGHeightField.h"
#include "QelcInteractions.h"
#include "lsTransform.h"
#include "lsVec3.h"

// Segments AB and CD in the plane: with den = (B − A) × (D − C), false when |den| < 1e-14; else
// *t = ((D − C) × (A − C))/den (along AB) and u = ((B − A) × (A − C))/den (along CD); true when
// both lie in [0, 1].
bool IxLinesegLineseg2D(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy,
                        double* t);
// Where the segment (x and y of a and b) enters the closed rectangle: *t = 0 and true when a lies
// in it (b outside: only when the segment crosses an edge); from outside the smallest crossing
// parameter over the bottom, right, top and left edges, true when it is below 1.
bool IxLinesegRect(double xmin, double xmax, double ymin, double ymax, const lsVec3& a, const lsVec3& b,
                   double* t);
// True when both ends lie in the closed rectangle or the segment crosses one of its edges.
bool IxLinesegTile(double xmin, double xmax, double ymin, double ymax, const lsVec3& a, const lsVec3& b);
// The cell under the patch point (x, y): i = (x − ox)/dx and j = (y − oy)/dy truncated toward
// zero; true when the cell exists.
bool GetTileIndices(const CxRGHeightField_* patch, double x, double y, int* i, int* j);
// The cell's rectangle and corner heights h0..h3 (order A, B, C, D); false for a cell outside the
// patch or disabled.
bool GetTileCoord(const CxRGHeightField_* patch, int i, int j, double* x0, double* x1, double* y0, double* y1,
                  double heights[4]);
// q (x and y) inside the triangle (p1, p2, p3) seen from above, edges within 1e-14 included; false
// for a triangle whose projection has |det| < 1e-14.
bool IsInsideTri(const lsVec3& p1, const lsVec3& p2, const lsVec3& p3, const lsVec3& q);
// The segment a→b (patch frame) against both triangles of one cell: the one met at the smaller
// segment parameter wins, triangle 0 on a tie. On a hit writes the hit's point and normal (world,
// through T), its distance |q − a| and id 0 or 1, and returns true; on a miss writes nothing.
bool IxLineseg2Tris(double x0, double x1, double y0, double y1, const double heights[4], const lsTransform& T,
                    const lsVec3& a, const lsVec3& b, QelcLineSegIntersectResult* hit);

// The segment function of the height-field query type: 1 on a hit. 0 when the terrain hands no
// patch (the hit untouched), or when the segment misses (the model stored in the hit). A null
// model, segment or hit, a point that is not finite or a model of another type is refused (debug
// message, 0, the hit untouched). sub is not used.
int IxHeightFieldQueryInterfaceLineSegment(QelcModel* model, double* from, double* to,
                                           QelcLineSegIntersectResult* hit, Zy::ZyLineSegIntersectSub* sub);
// Registers the cast under the height-field query type id; 1.
int QelcHeightFieldQueryInterfaceLineSegmentRegisterInteraction();
