#pragma once
// Box fitting for the nodes of a triangle mesh's tree. An oriented box takes its rows from the
// principal directions of the node's triangles (area-weighted scatter, Jacobi solve), measures the
// triangles along them, sorts the rows by half extent and may then be turned to a smaller surface
// (QelcObbFitTighter). An axis-aligned box is the plain bounding box, rows sorted the same way. A
// node of one triangle gets the flat box along the triangle's longest edge and its normal.
//
// Every box is a CxObb in the mesh's own coordinates; 3x3 matrices are nine doubles, row by row.
// The fits only read the mesh; they keep nothing between calls.
#include "BVTree.h"
#include "lsVec3.h"

// Nonzero: oriented boxes fitted while a tree is built are turned to a smaller surface. 1 at
// load; nothing in the library writes it (an application may, between builds).
extern int gQelcTriangleMeshFitTighter;

// A short-lived fitting context over one node's stretch of triangle indices.
struct ObbFinder {
  QelcGeometry* mesh = nullptr;
  CxObb* box = nullptr;
  int* triangles = nullptr;
  int count = 0;

  // Fits an oriented box to the listed triangles into box (count >= 1); with tighten and the
  // switch above, the rotation search follows.
  void process(QelcGeometry* mesh, CxObb* box, int* triangles, int count, int tighten);
  // The flat box of the first listed triangle: row 0 along its longest edge (ties e0, e1, e2),
  // row 2 its normal, row 1 = row 2 × row 0.
  void computeObbOneTriangle();
  // Adds the triangles' area-weighted scatter matrix to C (the caller clears C).
  void generateCovarianceMatrixTris(double (*C)[3]);
  // The eigenvectors of C as the columns of E, by decreasing eigenvalue; the Jacobi sweeps made.
  int computeSortedEigenVector(double (*E)[3], double (*C)[3]);
  // Nothing: the rotation search is QelcObbFitTighter.
  void tightenObb(QelcGeometry* mesh, CxObb* box, int* triangles, int count);
  // Re-measures box along its current rows over the listed triangles (count 1: the flat box
  // again), each distinct vertex once per row through the vertex index and marks; *markStamp
  // advances by one per row, and before it would reach its last value every mark is cleared and
  // the stamps start again, so that no old mark equals a new stamp. Rows sorted by half extent.
  void resize(QelcGeometry* mesh, CxObb* box, int* triangles, int count, unsigned* cornerVertexIds,
              unsigned* vertexMarks, unsigned* markStamp);
};

struct AABBFinder {
  // The axis-aligned bounding box of the listed triangles, rows sorted by half extent.
  static void process(QelcGeometry* mesh, CxObb* box, int* triangles, int count);
  // The axis-aligned box around two child boxes, rows x, y, z; the two compute the same box.
  static void resizeFromOBBChild(CxObb& box, const CxObb& childA, const CxObb& childB);
  static void resizeFromAABBChild(CxObb& box, const CxObb& childA, const CxObb& childB);
};

// As ComputeExtremalVertices, each distinct vertex examined once per pass: a corner's vertex is
// skipped when its mark (vertexMarks[cornerVertexIds[3t + c]]) already holds stamp, else marked.
void ComputeExtremalVerticesOneTime(QelcGeometry* mesh, int* triangles, int count, const lsVec3& axis,
                                    lsVec3** maxVertex, lsVec3** minVertex, double* maxProjection,
                                    double* minProjection, unsigned* cornerVertexIds, unsigned* vertexMarks,
                                    unsigned stamp);

// The vertices of the listed triangles with the largest and smallest projection on axis; the
// search starts at vertex 0 of the first triangle and the first vertex met wins ties.
void ComputeExtremalVertices(QelcGeometry* mesh, int* triangles, int count, const lsVec3& axis, lsVec3** maxVertex,
                             lsVec3** minVertex, double* maxProjection, double* minProjection);
// The same over every triangle of the mesh.
void ComputeExtremalVerticesEntireMesh(QelcGeometry* mesh, const lsVec3& axis, lsVec3** maxVertex,
                                       lsVec3** minVertex, double* maxProjection, double* minProjection);
// An estimate: triangles 0, 2, 4, ... and of each one corner, cycling 0, 1, 2.
void ComputeSampledExtremalVerticesEntireMesh(QelcGeometry* mesh, const lsVec3& axis, lsVec3** maxVertex,
                                              lsVec3** minVertex, double* maxProjection, double* minProjection);

// A = 0.
void initmat(double (*A)[3]);
// A = v·vᵀ.
void vec3mulvec3t(double (*A)[3], const lsVec3& v);
// A = A + B.
void matsum(double (*A)[3], const double (*B)[3]);
// A = s·A.
void matmulfloat(double (*A)[3], const double& s);
// Sorts the rows by half extent, largest first, with three exchanges (if h2 > h1 swap 1 and 2;
// if h1 > h0 swap 0 and 1; if h2 > h1 swap 1 and 2); no sign changes.
void orderAxes(CxObb* box);
// The index of the largest of v's three values; ties go to the lower index.
int maxLength(BVVec3* v);
// out_k = rows[k]·v.
void MTxV(lsVec3& out, BVVec3** rows, lsVec3* v);
// Per component: if lo_k > p_k then lo_k = p_k, else if p_k > hi_k then hi_k = p_k.
void minmax(lsVec3& lo, lsVec3& hi, const lsVec3& p);
