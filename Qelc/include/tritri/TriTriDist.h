#pragma once
// The closest points of two triangles, for the leaf pairs of the mesh distance search.
//
// Feature pairs are tried in a fixed order, vertex-edge, vertex-vertex, edge-edge, vertex-face,
// and the first candidate that proves itself closest wins: with P on one triangle X and Q on the
// other Y, w = Q − P, it is accepted when no tested vertex x of X has (x − P)·ŵ > tol and no
// tested vertex y of Y has (y − Q)·ŵ < −tol (an empty slab between the planes through P and Q
// normal to w), with ŵ = w / (0.333·(1 + |wx| + |wy| + |wz|)) so that no square root is needed.
// When no candidate passes, the yes/no triangle test decides: crossing triangles keep the
// caller's distance (0) and kind 4; apart ones (rounding can defeat every slab) get the least
// vertex-face or edge-edge distance.
//
// The caller fills the record before each query: the six vertex pointers, both normals (unit,
// along (p1 − p0) × (p2 − p0) of their own triangle, both triangles in one frame),
// closestKind = kNone and distance = 0. Edge k runs from vertex k to vertex (k + 1) mod 3.
#include "lsVec3.h"

struct TriTriDist {
  enum Kind : int { kVertexVertex = 0, kVertexFace = 1, kVertexEdge = 2, kEdgeEdge = 3, kNone = 4 };
  // The slab tolerance: 1e-4 in single precision.
  static constexpr double kTolerance = 9.999999747378752e-5;

  struct Triangle {
    const lsVec3* vertex[3];
    const lsVec3* normal;
  };

  int closestKind;       // the accepted pair's Kind; kNone before the query
  Triangle triangle[2];
  double distance;       // of the accepted pair; the caller stores 0
  lsVec3 closest[2];     // on triangle 0, on triangle 1

  // The distance; the closest points into pointOn0 and pointOn1 unless closestKind is still
  // kNone afterwards (crossing triangles: both left as they were).
  double getMinDist(lsVec3* pointOn0, lsVec3* pointOn1);
  // The same without copying the points.
  double getMinDist();

  // Stage drivers: 1 when a candidate was accepted (distance and closest written), else 0.
  // Vertex-edge: vertex i of 0 (outer) against edge k of 1 (inner), then vertex of 1 against 0.
  int processVertexEdge();
  // Vertex i of 0 (outer) against vertex j of 1 (inner).
  int processVertexVertex();
  // Edge i of 0 (outer) against edge j of 1 (inner).
  int processEdgeEdge();
  // The vertices of 0 over the face of 1, then those of 1 over the face of 0.
  int processVertexFace();

  // Candidates: 1 when accepted. minVertexVertex only tests; its driver writes.
  int minVertexVertex(int const& i, int const& j);
  // The vertex of t nearest to the face of f, when all of t lies on one side of f's plane and
  // that vertex projects inside f (its border included).
  int minVertexFace(int const& t, int const& f);
  // Vertex i of t against edge k of e; the foot may lie up to kTolerance (in edge parameter)
  // beyond the edge's ends. A zero-length edge fails.
  int minVertexEdge(int const& t, int const& i, int const& e, int const& k);
  // The closest points of the lines P0P1 and Q0Q1, both parameters within [−T, 1 + T]; parallel
  // or degenerate edges fail.
  int minEdgeEdge(lsVec3 const* P0, lsVec3 const* P1, lsVec3 const* Q0, lsVec3 const* Q1);

 private:
  void runStages();
  void closestOfApartTriangles();
};
