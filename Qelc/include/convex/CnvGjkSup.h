#pragma once
// Overlap of any two geometries by GJK on their registered support functions (the cone pairs):
// no polyhedron, no warm start, no pair record. The simplex holds copies of world support points.
#include "lsVec3.h"

struct QelcGeometry;
struct QelcModel;

struct SimplexPrim {
  int count;
  double lambda[4];  // lambda[0] starts at 1 with count 1
};

struct SimplexPrimCoords {
  lsVec3 a[4];  // world points on the first shape
  lsVec3 b[4];  // on the second
};

// Witness points of the last run on the first and second shape. Several threads may run the loop
// at once: each component is written as a relaxed atomic, so a reader sees values of some run.
extern lsVec3 QelcGjkPt1;
extern lsVec3 QelcGjkPt2;

// True when the two models' shapes overlap. The simplex argument is not read; null witnesses are
// allowed. A null model or geometry is refused (debug, false).
bool GjkSupDisjoint(const QelcModel* a, const QelcModel* b, void* simplex, lsVec3* witnessA, lsVec3* witnessB);
// The same loop with the caller's direction (in: the start unless useDirection is false, out: the
// last search direction), witnesses and squared distance; refused as above and for a null direction.
bool GjkSupDistance(const QelcModel* a, const QelcModel* b, lsVec3* direction, bool useDirection, lsVec3* witnessA,
                    lsVec3* witnessB, double* squaredDistance);
// The starting support pair: unless useDirection, direction becomes B's translation minus A's.
void FindInitialPair(const QelcModel* a, const QelcModel* b, lsVec3* direction, bool useDirection, lsVec3* pointA,
                     lsVec3* pointB);
void SimplexPrimCoordsInit(SimplexPrimCoords* coords, const SimplexPrim* simplex, const lsVec3* pointA,
                           const lsVec3* pointB, const double* transformA, const double* transformB);
// 1 overlap, 0 separated, from the pair in slot 0. lastDirection, the witnesses and squaredDistance
// may be null.
int GjkLoopSupDisjoint(const QelcGeometry* a, const QelcGeometry* b, const double* transformA, const double* transformB,
                       lsVec3* lastDirection, lsVec3* witnessA, lsVec3* witnessB, SimplexPrim* simplex,
                       SimplexPrimCoords* coords, double* squaredDistance);
