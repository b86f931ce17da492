// Triangle mesh against triangle list, and the descent of one foreign triangle down the mesh's
// tree that the height-field pair shares.
#include "QelcTriangleMeshTriangleList.h"

#include <cfloat>
#include <cmath>

#include "CullContacts.h"
#include "CxSODist.h"
#include "CxTriangleMesh.h"
#include "QelCheck.h"
#include "QelcContactSimplify.h"
#include "QelcInteractions.h"
#include "QelcPairsInternal.h"
#include "QelcTriangleList.h"
#include "QelcTriangleMeshTriTriInternal.h"
#include "TriTriIsect.h"
#include "lsVec3Math.h"

using lsv::cross;
using lsv::dot;
using lsv::scale;
using lsv::sub;

namespace {

// Upper bound on the contacts one append may keep. The record's own maximum wins when smaller: 12
// against 30 keeps 12.
constexpr int kCullMax = 30;

// Twice the area over the normal: (n × e0)·e1.
double twiceArea(const CxTriangleNE& t) { return dot(cross(t.normal, t.edges[0]), t.edges[1]); }

// Writes one contact (mesh frame) and culls it.
void appendContact(QelcIntersectResult* result, CullInfo* cull, const lsVec3& point, const lsVec3& normal,
                   double separation, int first, int second) {
  QelcTriangleMeshPairAppend(result, cull, cull->maxContacts < kCullMax ? cull->maxContacts : kCullMax, point, normal,
                             separation, first, second);
}

// The normal of a crossing of M (mesh) and T (foreign), from T's side toward the mesh: T's face
// normal when M pierces T (code 2), minus M's when T pierces M (code 3), else the larger
// triangle's first; each only where neither triangle's folds refuse it. False when none is allowed.
bool chooseNormal(int code, const CxTriangleNE& M, const CxTriangleNE& T, lsVec3& N) {
  // Both candidates point from T toward the mesh, hence the minus on M's normal. Each triangle's
  // folds are asked about the direction leaving that triangle: M about -nT, T about nM.
  const lsVec3 nT = T.normal, nM = scale(M.normal, -1.0);
  const bool allowT = NormalAllowedByTriNE(M, scale(T.normal, -1.0));
  const bool allowM = NormalAllowedByTriNE(T, nM);
  bool firstT;
  if (code == 2 || code == 3) {
    firstT = code == 2;
    // A piercing has no second choice: if the pierced face's normal is refused, the crossing gives
    // no contact.
    if (firstT ? !allowT : !allowM) return false;
    N = firstT ? nT : nM;
    return true;
  }
  // Equal areas go to T, since only a strictly larger mesh triangle puts M first.
  firstT = !(twiceArea(M) > twiceArea(T));
  if (firstT ? allowT : allowM) {
    N = firstT ? nT : nM;
    return true;
  }
  if (firstT ? allowM : allowT) {
    N = firstT ? nM : nT;
    return true;
  }
  return false;
}

// The crossing of mesh triangle i with T.
void collideLeaf(QelcIntersectResult* result, const CxTriangleNE& T, QelcGeometry* mesh, int i, CullInfo* cull) {
  // The corners stay in the mesh's own storage and frame, so T must already be in the mesh frame.
  // M only points at them.
  lsVec3 *a, *b, *c;
  CxTriangleMeshGetTriangleVertexPtrs(mesh, i, &a, &b, &c);
  CxTriangleNE M;
  QelcTriangleNEInit(&M, a, b, c);
  M.id = i;
  lsVec3 cosines, sines;
  CxTriangleMeshGetEdgeAngles(mesh, i, &cosines, &sines);
  M.edgeCos[0] = cosines.x, M.edgeCos[1] = cosines.y, M.edgeCos[2] = cosines.z;
  M.edgeSin[0] = sines.x, M.edgeSin[1] = sines.y, M.edgeSin[2] = sines.z;
  QelcTriangleNEBuild(&M);

  lsVec3 points[6];
  int k = 0;
  const int code = TriTriIsect(&a->x, &b->x, &c->x, &T.corners[0]->x, &T.corners[1]->x, &T.corners[2]->x, points, 6, k);
  if (code == 0) return;
  // With k at 0 the loop writes nothing. Only a two-point crossing goes on to the normal choice
  // and the depth solver.
  if (k != 2) {
    // A coplanar overlap of one point or of three or more: the foreign face, no depth.
    for (int p = 0; p < k; ++p) appendContact(result, cull, points[p], T.normal, 0.0, i, T.id);
    return;
  }
  lsVec3 N;
  if (!chooseNormal(code, M, T, N)) return;
  CxSODistTriTri solver(M.corners[0], M.corners[1], M.corners[2], T.corners[0], T.corners[1], T.corners[2], &M.normal,
                        &T.normal, &N);
  solver.process();
  // A distance never found stays DBL_MAX and so gives 0.
  const double s = solver.bestDistance <= 0.0 ? solver.bestDistance : 0.0;
  for (int p = 0; p < 2; ++p) appendContact(result, cull, points[p], N, s, i, T.id);
}

}  // namespace

// Separating-axis test in the box's frame, with the box centred at the origin: one face axis,
// three box axes and nine edge axes. True as soon as one axis shows a gap beyond the tolerance;
// false means no such axis was found. The face and box axes use the tolerance as given, the edge
// axes use it clamped to at least 0.
bool OBBTriDisjoint(const double& tolerance, const lsVec3& halfExtents, const CxTriangleNE& triangle) {
  const double tol = tolerance;
  const double t = tol > 0.0 ? tol : 0.0;
  const double h[3] = {halfExtents.x, halfExtents.y, halfExtents.z};
  const lsVec3& n = triangle.normal;
  const double* P[3] = {&triangle.corners[0]->x, &triangle.corners[1]->x, &triangle.corners[2]->x};
  // Face axis: |n·P0| against the box's reach along n.
  if (std::fabs(dot(n, *triangle.corners[0])) -
          (std::fabs(n.x) * h[0] + std::fabs(n.y) * h[1] + std::fabs(n.z) * h[2]) >
      tol)
    return true;
  // Box axes: the triangle's interval's middle against its half length plus the box's.
  for (int a = 0; a < 3; ++a) {
    double lo = P[0][a], hi = P[0][a];
    for (int v = 1; v < 3; ++v) {
      if (P[v][a] < lo) lo = P[v][a];
      if (P[v][a] > hi) hi = P[v][a];
    }
    // With corners at 3, 4 and 5 on this axis and a half extent of 1, the middle is 4 and the
    // reaches add to 2, leaving a gap of 2.
    if (std::fabs((hi + lo) / 2) - ((hi - lo) / 2 + h[a]) > tol) return true;
  }
  // Edge axes L = axis_a × e_j: corners j, j + 1 project to p, the third to p + q.
  for (int j = 0; j < 3; ++j) {
    const double* e = &triangle.edges[j].x;
    const double* f = &triangle.edges[(j + 1) % 3].x;
    const double e2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    for (int a = 0; a < 3; ++a) {
      const int b = (a + 1) % 3, c = (a + 2) % 3;
      // The squared length of axis_a × e, without building it: e = (3, 4, 0) and a = 0 give 25 - 9
      // = 16, matching L = (0, 0, 4).
      const double L2 = e2 - e[a] * e[a];
      // An edge nearly parallel to the box axis gives a vanishing L, which has no usable direction
      // and would spoil the division below. Skipping it can only leave the box counted as met.
      if (!(L2 > t * t)) continue;
      double L[3];
      L[a] = 0.0;
      L[b] = -e[c];
      L[c] = e[b];
      const double p = P[j][0] * L[0] + P[j][1] * L[1] + P[j][2] * L[2];
      const double q = f[0] * L[0] + f[1] * L[1] + f[2] * L[2];
      const double reach = h[b] * std::fabs(e[c]) + h[c] * std::fabs(e[b]);
      // The triangle covers p to p + q: p = 5 and q = -2 give middle 4 and half length 1. L is not
      // a unit vector, so the gap is divided by its length before it meets the tolerance.
      if ((std::fabs(p + q / 2) - reach - std::fabs(q) / 2) / std::sqrt(L2) > t) return true;
    }
  }
  return false;
}

// T must be in the mesh frame with its edges and normal built. Each node gets its own copy of T in
// the box's frame for the test, while the leaf receives T itself. A node with either child is
// followed on both sides, so an inner node needs two children.
void IxBVNodeTriangle(QelcIntersectResult* result, CxTriangleNE* T, QelcGeometry* mesh, BVNode* node, double tolerance,
                      CullInfo* cull) {
  lsVec3 local[3] = {};
  CxTriangleNE inBox;
  QelcTriangleNEInit(&inBox, &local[0], &local[1], &local[2]);
  TriNEToOBBFrame(*T, inBox, node->box);
  const lsVec3 h = {node->box.halfExtents[0], node->box.halfExtents[1], node->box.halfExtents[2]};
  if (OBBTriDisjoint(tolerance, h, inBox)) return;
  if (node->left || node->right) {
    IxBVNodeTriangle(result, T, mesh, node->left, tolerance, cull);
    IxBVNodeTriangle(result, T, mesh, node->right, tolerance, cull);
    return;
  }
  collideLeaf(result, *T, mesh, node->triangle, cull);
}

int QelcTriangleMeshForeignFinish(QelcIntersectResult* result, const lsTransform& meshPose) {
  lsVec3 sum = {0.0, 0.0, 0.0};
  // Every contact weighs the same. Opposite normals such as (0, 0, 1) and (0, 0, -1) cancel, and
  // the fixed axis below then avoids a division by zero.
  for (int k = 0; k < result->contactCount; ++k) sum = lsv::add(sum, result->contacts[k].normal);
  const double length = lsv::length(sum);
  result->normal = length > 0.0 ? scale(sum, 1.0 / length) : lsVec3{1.0, 0.0, 0.0};
  QelcContactSimplifyResult(result, nullptr);
  for (int k = 0; k < result->contactCount; ++k) {
    QelcContact& c = result->contacts[k];
    // Copies keep the inputs intact while the transform writes into the same contact. Positions
    // take the translation, normals only the rotation.
    const lsVec3 p = c.position, n = c.normal;
    meshPose.transform(p, c.position);
    meshPose.transformWithoutTranslate(n, c.normal);
    c.surfaceIndex = kQelcContactSurfaceUnset;
  }
  for (int g = 0; g < result->groupCount; ++g) {
    const lsVec3 n = result->groups[g].normal;
    meshPose.transformWithoutTranslate(n, result->groups[g].normal);
  }
  const lsVec3 n = result->normal;
  meshPose.transformWithoutTranslate(n, result->normal);
  return result->contactCount;
}

// The result must bring its own triangle list, which the pair's generator callback fills with the
// triangles near the mesh. Each is carried into the mesh frame, sent down the tree, and the
// contacts are finished in the world. Refusals, a missing generator and a generator that returns 0
// all answer 0.
int QelcTriangleMeshTriangleListIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QEL_REFUSE_NULL(pair, 0, "Pair");
  QEL_REFUSE_NULL(result, 0, "Result");
  if (!QelcPairModelsOfTypes(__func__, pair, kQelcGeometryTriangleMesh, kQelcGeometryTriangleList)) return 0;
  if (!QelcTriangleMeshPairBuilt(__func__, pair->modelA->geometry)) return 0;
  QEL_REFUSE_IF(!result->userTriangleList, 0, "The result has no triangle list.\n");
  QelcPairModels m;
  if (!QelcPairBegin(__func__, pair, result, kQelcGeometryTriangleMesh, kQelcGeometryTriangleList, m)) return 0;
  QelcGeometry* mesh = pair->modelA->geometry;
  result->normal = {0.0, 0.0, 0.0};
  QelcTriangleList* list = result->userTriangleList;
  QelcTriangleListShallowCopy(list, reinterpret_cast<const QelcTriangleList*>(m.geometryB));

  lsTransform meshInList;
  // Mesh to list frame, because the box handed to the generator is measured there. The triangles
  // later need the opposite transform, listInMesh.
  meshInList.thisIsFirstThenInverseSecond(*m.transformA, *m.transformB);
  double min[3], max[3], box[6];
  if (!QelcGeometryGetAABB(mesh, &meshInList.m[0][0], min, max, box) || !list->aabbGenerator) return 0;
  lsVec3 lo = {min[0], min[1], min[2]}, hi = {max[0], max[1], max[2]};
  if (!list->aabbGenerator(pair, &lo, &hi, list)) return 0;

  const int maxCount = pair->request->contactMaxCount;
  const bool touchOnly = (result->capacity < maxCount ? result->capacity : maxCount) == 0;
  // Read after the generator has run, and bounded by the array: a count of 120 with a capacity of
  // 100 visits 100 triangles.
  const uint32_t n = list->count < list->capacity ? list->count : list->capacity;
  lsTransform listInMesh;
  listInMesh.thisIsFirstThenInverseSecond(*m.transformB, *m.transformA);
  CullInfo cull = QelcTriangleMeshForeignCullInfo(mesh);
  BVNode* root = &reinterpret_cast<CxTriangleMesh_*>(mesh)->tree->nodes[0];
  lsVec3 corners[3];
  CxTriangleNE T;
  // T points at the local corners for the whole loop, so rewriting them moves T; its edges and
  // normal are stale until the next build.
  QelcTriangleNEInit(&T, &corners[0], &corners[1], &corners[2]);
  for (uint32_t t = 0; t < n; ++t) {
    const QelcUserTriangle& u = list->triangles[t];
    for (int k = 0; k < 3; ++k) {
      // The first cosine pointer decides for all three edges, sines included. Without it the edges
      // get -2.0, below any real cosine, as the mark for no fold.
      T.edgeCos[k] = u.edgeCosines[0] ? static_cast<double>(*u.edgeCosines[k]) : -2.0;
      T.edgeSin[k] = u.edgeCosines[0] ? static_cast<double>(*u.edgeSines[k]) : 0.0;
    }
    T.id = static_cast<int>(u.id);
    for (int k = 0; k < 3; ++k) listInMesh.transform(*u.vertices[k], corners[k]);
    // Must follow the new corners and precede the assignment of T.normal below, which replaces the
    // built normal with the record's own.
    QelcTriangleNEBuild(&T);
    // The depth solver measures along unit normals: the record's is normalised, a zero one skips.
    lsVec3 normal;
    listInMesh.transformWithoutTranslate(lsVec3{u.normal[0], u.normal[1], u.normal[2]}, normal);
    const double length = lsv::length(normal);
    if (!(length > 0.0)) continue;
    T.normal = scale(normal, 1.0 / length);
    IxBVNodeTriangle(result, &T, mesh, root, m.tolerance, &cull);
    // The first contact settles a touch-only query, so the remaining triangles are not visited and
    // the result leaves empty.
    if (touchOnly && result->contactCount > 0) {
      result->contactCount = 0;
      result->groupCount = 0;
      return 1;
    }
  }
  return QelcTriangleMeshForeignFinish(result, *m.transformA) > 0 ? 1 : 0;
}

int QelcTriangleMeshTriangleListRegisterInteraction() {
  QelcTriangleMeshPairRegister(kQelcGeometryTriangleList, QelcTriangleMeshTriangleListIntersect);
  return 1;
}
