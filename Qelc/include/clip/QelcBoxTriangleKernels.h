#pragma once
// Box kernels shared by the box pairs: clipping the edges of one box against another, in the
// frame of the box clipped against (centred at the origin, faces at ± its half extents).
#include "lsTransform.h"
#include "lsVec3.h"

// The edges of box B (half extents hB, placed in A's frame by T: rows = B's axes, row 3 = its
// centre) clipped against box A (hA). Appends, advancing all three cursors:
//   - each crossing of one of B's twelve edges with a face of A: surface index -1, word 0x0102
//     (A's face, B's edge);
//   - each corner of B inside A (an end of one of B's z edges left uncut): surface index 1,
//     word 0x0002 (A's face, B's vertex).
// Every crossing and every inside corner is appended once; at most 24 points. tol is not read.
void BoxEdgeBoxIntersect(lsVec3*& points, lsTransform const& T, lsVec3 const& hA, lsVec3 const& hB, double tol,
                         int*& surfaces, short*& kinds);
