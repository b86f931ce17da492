// Box fitting for tree nodes: the principal-axis box, the one-triangle box, the axis-aligned box
// and the extremal-vertex searches they share.
#include "ObbFinder.h"

#include <cfloat>
#include <cmath>
#include <utility>

#include "BVTreeMeshInternal.h"
#include "ObbFitTighter.h"
#include "QelMemoryAPI.h"
#include "TriangleGeometry.h"
#include "jacobi3x3.h"
#include "lsVec3Math.h"

// Builds an oriented box round a list of mesh triangles by choosing three orthonormal rows,
// projecting the corners on them and taking half the spread as extent and the midpoint as centre.
// For two or more triangles the rows are eigenvectors of a weighted corner scatter; a single
// triangle supplies them from its own edges, and the axis-aligned variant uses the coordinate
// axes. Finished boxes have their extents in descending order. ObbFinder keeps the mesh, box and
// list of the current call in members, so its helpers rely on process having set them. A nonzero
// value here lets process run the rotation search when its caller also asks for it.
int gQelcTriangleMeshFitTighter = 1;

namespace {

lsVec3 rowOf(const CxObb& box, int k) { return {box.axes[3 * k], box.axes[3 * k + 1], box.axes[3 * k + 2]}; }
void setRow(CxObb& box, int k, const lsVec3& r) {
  box.axes[3 * k] = r.x;
  box.axes[3 * k + 1] = r.y;
  box.axes[3 * k + 2] = r.z;
}

// Moves an extent together with its row, so the box covers the same points; one swap reverses the
// handedness of the frame.
void swapAxes(CxObb* box, int i, int j) {
  std::swap(box->halfExtents[i], box->halfExtents[j]);
  for (int c = 0; c < 3; ++c) std::swap(box->axes[3 * i + c], box->axes[3 * j + c]);
}

// The search of every listed corner in triangle and corner order, from vertex 0 of the first.
void extremal(const CxTriangleMesh_* m, const int* triangles, int count, const lsVec3& axis, lsVec3** maxVertex,
              lsVec3** minVertex, double* maxProjection, double* minProjection) {
  // Reads the first listed triangle before the loop, so the list must not be empty. Strict
  // comparisons below let the first corner met win a tie.
  lsVec3* first = bvmesh::vertex(m, triangles[0], 0);
  lsVec3 *hiV = first, *loV = first;
  double hi = lsv::dot(*first, axis), lo = hi;
  for (int j = 0; j < count; ++j) {
    const CxTriangleMeshCorner* c = &m->corners[3 * triangles[j]];
    for (int k = 0; k < 3; ++k) {
      const double p = lsv::dot(*c[k].vertex, axis);
      if (p > hi) hi = p, hiV = c[k].vertex;
      if (p < lo) lo = p, loV = c[k].vertex;
    }
  }
  // The vertex outputs may be null, as process passes them; the two projections are always
  // written.
  if (maxVertex) *maxVertex = hiV;
  if (minVertex) *minVertex = loV;
  *maxProjection = hi;
  *minProjection = lo;
}

// Any unit vector perpendicular to the unit u.
lsVec3 perpendicularTo(const lsVec3& u) {
  // The helper must not be nearly parallel to u, or the cross product would lose its direction.
  // Below 0.57 the x axis gives a product at least 0.82 long; otherwise |u.y| is at most 0.82 and
  // the y axis still gives about 0.57.
  const lsVec3 helper = std::fabs(u.x) < 0.57 ? lsVec3{1, 0, 0} : lsVec3{0, 1, 0};
  lsVec3 p;
  lsVec3::cross(u, helper, p);
  p.normalize();
  return p;
}

}  // namespace

// ---- Small routines ----

void initmat(double (*A)[3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) A[i][j] = 0.0;
}

// Overwrites A, unlike matsum, which adds to it and so needs a cleared start.
void vec3mulvec3t(double (*A)[3], const lsVec3& v) {
  const double c[3] = {v.x, v.y, v.z};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) A[i][j] = c[i] * c[j];
}

void matsum(double (*A)[3], const double (*B)[3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) A[i][j] += B[i][j];
}

void matmulfloat(double (*A)[3], const double& s) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) A[i][j] *= s;
}

// Three compare-and-swap steps sort descending; h points into the box, so each test sees the
// earlier swaps. Extents 1, 2, 3 become 1, 3, 2, then 3, 1, 2, then 3, 2, 1.
void orderAxes(CxObb* box) {
  const double* h = box->halfExtents;
  if (h[2] > h[1]) swapAxes(box, 1, 2);
  if (h[1] > h[0]) swapAxes(box, 0, 1);
  if (h[2] > h[1]) swapAxes(box, 1, 2);
}

// Ties keep the lower index: (4, 9, 9) gives 1.
int maxLength(BVVec3* v) {
  int k = 0;
  double best = v->x;
  if (v->y > best) k = 1, best = v->y;
  if (v->z > best) k = 2;
  return k;
}

// Gives the projection of v on each row. The output must not be v itself, because v is read again
// after out.x is written.
void MTxV(lsVec3& out, BVVec3** rows, lsVec3* v) {
  out.x = rows[0]->x * v->x + rows[0]->y * v->y + rows[0]->z * v->z;
  out.y = rows[1]->x * v->x + rows[1]->y * v->y + rows[1]->z * v->z;
  out.z = rows[2]->x * v->x + rows[2]->y * v->y + rows[2]->z * v->z;
}

// The else branches are valid only while lo <= hi, so both must start from a real point. Starting
// from opposite infinities, the first point would set lo and leave hi untouched.
void minmax(lsVec3& lo, lsVec3& hi, const lsVec3& p) {
  if (lo.x > p.x) lo.x = p.x;
  else if (p.x > hi.x) hi.x = p.x;
  if (lo.y > p.y) lo.y = p.y;
  else if (p.y > hi.y) hi.y = p.y;
  if (lo.z > p.z) lo.z = p.z;
  else if (p.z > hi.z) hi.z = p.z;
}

// ---- Extremal vertices ----

void ComputeExtremalVertices(QelcGeometry* mesh, int* triangles, int count, const lsVec3& axis, lsVec3** maxVertex,
                             lsVec3** minVertex, double* maxProjection, double* minProjection) {
  extremal(bvmesh::record(mesh), triangles, count, axis, maxVertex, minVertex, maxProjection, minProjection);
}

void ComputeExtremalVerticesEntireMesh(QelcGeometry* mesh, const lsVec3& axis, lsVec3** maxVertex,
                                       lsVec3** minVertex, double* maxProjection, double* minProjection) {
  const CxTriangleMesh_* m = bvmesh::record(mesh);
  lsVec3 *hiV = bvmesh::vertex(m, 0, 0), *loV = hiV;
  double hi = lsv::dot(*hiV, axis), lo = hi;
  for (int c = 0; c < 3 * m->triangleCount; ++c) {
    const double p = lsv::dot(*m->corners[c].vertex, axis);
    if (p > hi) hi = p, hiV = m->corners[c].vertex;
    if (p < lo) lo = p, loV = m->corners[c].vertex;
  }
  *maxVertex = hiV, *minVertex = loV, *maxProjection = hi, *minProjection = lo;
}

void ComputeSampledExtremalVerticesEntireMesh(QelcGeometry* mesh, const lsVec3& axis, lsVec3** maxVertex,
                                              lsVec3** minVertex, double* maxProjection, double* minProjection) {
  const CxTriangleMesh_* m = bvmesh::record(mesh);
  lsVec3 *hiV = bvmesh::vertex(m, 0, 0), *loV = hiV;
  double hi = lsv::dot(*hiV, axis), lo = hi;
  // Visits every second triangle and one corner of each, in rotation: triangles 0, 2, 4, 6 give
  // corners 0, 1, 2, 0. The true extreme may be missed, so the projections can fall inside those
  // of the full search.
  for (int t = 0, corner = 0; t < m->triangleCount; t += 2, corner = (corner + 1) % 3) {
    lsVec3* v = bvmesh::vertex(m, t, corner);
    const double p = lsv::dot(*v, axis);
    if (p > hi) hi = p, hiV = v;
    if (p < lo) lo = p, loV = v;
  }
  *maxVertex = hiV, *minVertex = loV, *maxProjection = hi, *minProjection = lo;
}

// ---- ObbFinder ----

void ObbFinder::process(QelcGeometry* triangleMesh, CxObb* target, int* list, int listed, int tighten) {
  mesh = triangleMesh, box = target, triangles = list, count = listed;
  if (count == 1) {
    computeObbOneTriangle();
    return;
  }
  double C[3][3], E[3][3];
  // The scatter is accumulated into C, so it must start at zero.
  initmat(C);
  generateCovarianceMatrixTris(C);
  const int sweeps = computeSortedEigenVector(E, C);
  // The eigenvectors are the columns of E and become the rows of the box. Above 35 sweeps they are
  // discarded for the coordinate axes, which still give a bounding box since the extents are
  // measured afterwards.
  for (int k = 0; k < 3; ++k) setRow(*box, k, sweeps > 35 ? lsVec3{k == 0 ? 1.0 : 0.0, k == 1 ? 1.0 : 0.0, k == 2 ? 1.0 : 0.0}
                                                         : lsVec3{E[0][k], E[1][k], E[2][k]});
  // h_k = |max_k − min_k|/2 along row k; centre = Σ (min_k + h_k)·row_k.
  lsVec3 centre = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    const lsVec3 row = rowOf(*box, k);
    double hi, lo;
    ComputeExtremalVertices(mesh, triangles, count, row, nullptr, nullptr, &hi, &lo);
    // With lo = 1 and hi = 5 the half extent is 2 and the centre lies at 3 along this row.
    box->halfExtents[k] = std::fabs(hi - lo) / 2.0;
    centre = lsv::along(centre, lo + box->halfExtents[k], row);
  }
  box->center[0] = centre.x, box->center[1] = centre.y, box->center[2] = centre.z;
  // Eigenvalue order need not match the order of the measured extents, so the rows are sorted
  // again. The centre is a point, not row coordinates, and stays valid.
  orderAxes(box);
  if (gQelcTriangleMeshFitTighter && tighten) QelcObbFitTighter(mesh, triangles, count, box);
}

void ObbFinder::computeObbOneTriangle() {
  lsVec3* v[3];
  bvmesh::vertices(bvmesh::record(mesh), triangles[0], v);
  const lsVec3 e[3] = {lsv::sub(*v[0], *v[1]), lsv::sub(*v[1], *v[2]), lsv::sub(*v[2], *v[0])};
  BVVec3 lengths = {lsv::length2(e[0]), lsv::length2(e[1]), lsv::length2(e[2])};
  // The longest edge becomes row 0 and the normal row 2, so the extents come out descending
  // without orderAxes. A 3-4-5 triangle gives 2.5, 1.2 and 0.
  lsVec3 r0 = e[maxLength(&lengths)], r1, r2;
  r0.normalize();
  lsVec3::cross(e[0], e[1], r2);
  r2.normalize();
  // No area: the triangle lies on the line of its longest edge (or is a point), and any frame
  // around that line bounds it; complete one so that the rows stay orthonormal.
  if (lsv::length2(r0) == 0.0) r0 = {1, 0, 0};
  if (lsv::length2(r2) == 0.0) r2 = perpendicularTo(r0);
  // This operand order makes r0 × r1 = r2, a right-handed frame.
  lsVec3::cross(r2, r0, r1);
  setRow(*box, 0, r0), setRow(*box, 1, r1), setRow(*box, 2, r2);
  // These are views into box->axes, not copies, and rely on BVVec3 being laid out as three
  // consecutive doubles.
  BVVec3* rows[3] = {reinterpret_cast<BVVec3*>(&box->axes[0]), reinterpret_cast<BVVec3*>(&box->axes[3]),
                     reinterpret_cast<BVVec3*>(&box->axes[6])};
  lsVec3 lo, hi, p;
  MTxV(lo, rows, v[0]);
  hi = lo;
  MTxV(p, rows, v[1]);
  minmax(lo, hi, p);
  MTxV(p, rows, v[2]);
  minmax(lo, hi, p);
  const double l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
  lsVec3 centre = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    box->halfExtents[k] = (h[k] - l[k]) / 2.0;
    centre = lsv::along(centre, (l[k] + h[k]) / 2.0, rowOf(*box, k));
  }
  box->center[0] = centre.x, box->center[1] = centre.y, box->center[2] = centre.z;
}

// Scatter of the triangles' corners about their mean m, each triangle weighted by 1/a_i:
//   m = Σ_i (V0 + V1 + V2)/a_i / (6n),   C += Σ_i Σ_v (v − m)(v − m)ᵀ / a_i,   C /= 12n,
// over the triangles with a_i > 1e-14; n counts every listed triangle.
void ObbFinder::generateCovarianceMatrixTris(double (*C)[3]) {
  const CxTriangleMesh_* m = bvmesh::record(mesh);
  // The areas are only a cache: if the allocation yields null, the second loop computes them
  // again.
  auto* areas = static_cast<double*>(QelMemoryAPI->create(sizeof(double) * static_cast<size_t>(count)));
  lsVec3 sum = {0, 0, 0};
  for (int i = 0; i < count; ++i) {
    lsVec3* v[3];
    bvmesh::vertices(m, triangles[i], v);
    const double a = triArea(v);
    if (areas) areas[i] = a;
    if (std::fabs(a) > 1e-14) sum = lsv::along(sum, 1.0 / a, lsv::add(lsv::add(*v[0], *v[1]), *v[2]));
  }
  const lsVec3 mean = lsv::scale(sum, 1.0 / (6.0 * count));
  for (int i = 0; i < count; ++i) {
    lsVec3* v[3];
    bvmesh::vertices(m, triangles[i], v);
    const double a = areas ? areas[i] : triArea(v);
    // The same cutoff as in the first loop, so both sums cover the same triangles; the negated
    // form also drops a NaN area.
    if (!(std::fabs(a) > 1e-14)) continue;
    double M[3][3], P[3][3];
    initmat(M);
    for (int k = 0; k < 3; ++k) {
      vec3mulvec3t(P, lsv::sub(*v[k], mean));
      matsum(M, P);
    }
    matmulfloat(M, 1.0 / a);
    matsum(C, M);
  }
  // A common positive factor changes neither the eigenvectors nor their order.
  matmulfloat(C, 1.0 / (12.0 * count));
  QelMemoryAPI->destroy(areas);
}

int ObbFinder::computeSortedEigenVector(double (*E)[3], double (*C)[3]) {
  double V[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const int sweeps = jacobi3x3(C, V, 101);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) E[i][j] = V[i][j];
  // The columns are left unsorted here because process ignores E beyond the same limit; the two
  // thresholds must stay equal.
  if (sweeps > 35) return sweeps;
  double lambda[3] = {C[0][0], C[1][1], C[2][2]};
  auto swapColumns = [&](int a, int b) {
    std::swap(lambda[a], lambda[b]);
    for (int r = 0; r < 3; ++r) std::swap(E[r][a], E[r][b]);
  };
  // Each eigenvalue moves with its column. Values 1, 5, 3 become 5, 1, 3 and then 5, 3, 1, which
  // is why the first comparison is repeated.
  if (lambda[2] > lambda[1]) swapColumns(1, 2);
  if (lambda[1] > lambda[0]) swapColumns(0, 1);
  if (lambda[2] > lambda[1]) swapColumns(1, 2);
  return sweeps;
}

void ObbFinder::tightenObb(QelcGeometry*, CxObb*, int*, int) {}

// ---- AABBFinder ----

void AABBFinder::process(QelcGeometry* mesh, CxObb* box, int* triangles, int count) {
  const CxTriangleMesh_* m = bvmesh::record(mesh);
  double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
  for (int j = 0; j < count; ++j) {
    const CxTriangleMeshCorner* c = &m->corners[3 * triangles[j]];
    for (int k = 0; k < 3; ++k) {
      const double p[3] = {c[k].vertex->x, c[k].vertex->y, c[k].vertex->z};
      for (int a = 0; a < 3; ++a) {
        // Two independent tests, since the first point has to replace both starting sentinels.
        if (lo[a] > p[a]) lo[a] = p[a];
        if (p[a] > hi[a]) hi[a] = p[a];
      }
    }
  }
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) box->axes[3 * k + c] = k == c ? 1.0 : 0.0;
    box->halfExtents[k] = std::fabs(hi[k] - lo[k]) / 2.0;
    box->center[k] = lo[k] + box->halfExtents[k];
  }
  // Sorting may leave row 0 on another coordinate axis: extents 1, 3, 2 end as 3, 2, 1 with rows
  // y, z, x. The centre stays in x, y, z order.
  orderAxes(box);
}
