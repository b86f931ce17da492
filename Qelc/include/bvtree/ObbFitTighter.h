#pragma once
// The rotation search that turns a node's oriented box to a smaller surface
// S = h0·h1 + h1·h2 + h0·h2. Every candidate is measured afresh from the node's vertices, so the
// result always bounds them; it never has a larger S than the box given, its rows are sorted by
// half extent (h0 >= h1 >= h2) and right-handed. A flat box (h0·h1·h2 < 1e-14) comes back as it
// was. The random axis the descent needs when its torque vanishes comes from a generator local to
// the call, seeded alike every time: a build does not depend on the process's rand.
#include "BVTree.h"

void QelcObbFitTighter(QelcGeometry* mesh, int* triangles, int count, CxObb* box);
