// Triangle mesh against triangle mesh: the simultaneous tree walks, the leaf tests and the trace
// normal of the one-normal mode.
#include "QelcTriangleMeshTriangleMesh.h"

#include "QelcTriangleMeshDistance.h"

#include <cfloat>
#include <cmath>

#include "CullContacts.h"
#include "CxSODist.h"
#include "CxTriangleMesh.h"
#include "CxTriangleNE.h"
#include "IxTriangleMeshLineSegment.h"
#include "ObbDisjoint.h"
#include "QelCheck.h"
#include "QelcContactSimplify.h"
#include "QelcInteractions.h"
#include "QelcPairsInternal.h"
#include "QelcTriangleMesh.h"
#include "QelcTriangleMeshPairs.h"
#include "QelcTriangleMeshTriTriInternal.h"
#include "TriTriIsect.h"
#include "lsVec3Math.h"

using lsv::add;
using lsv::cross;
using lsv::dot;
using lsv::scale;
using lsv::sub;

namespace {

// Regular mode keeps this many contacts at most, one-normal mode kOneNormalMax.
constexpr int kRegularMax = 30;
constexpr int kOneNormalMax = 4;
// Below these sizes the trace of all crossings is taken as one plane.
constexpr int kOneNormalTotal = 119;
constexpr int kOneNormalSmaller = 20;
constexpr double kDegenerate = 1e-14;

bool isLeaf(const BVNode* n) { return !n->left && !n->right; }

// p through the placement: p.x·row0 + p.y·row1 + p.z·row2 + t.
lsVec3 place(const BVTransform& t, const lsVec3& p) {
  const double* r = t.rotation;
  return {p.x * r[0] + p.y * r[3] + p.z * r[6] + t.translation[0],
          p.x * r[1] + p.y * r[4] + p.z * r[7] + t.translation[1],
          p.x * r[2] + p.y * r[5] + p.z * r[8] + t.translation[2]};
}

lsVec3 turn(const BVTransform& t, const lsVec3& v) {
  const double* r = t.rotation;
  return {v.x * r[0] + v.y * r[3] + v.z * r[6], v.x * r[1] + v.y * r[4] + v.z * r[7],
          v.x * r[2] + v.y * r[5] + v.z * r[8]};
}

BVTransform placementOf(const lsTransform& m) {
  BVTransform t;
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) t.rotation[3 * k + c] = m.m[k][c];
    t.translation[k] = m.m[3][k];
  }
  return t;
}

// A leaf's triangle in world coordinates, as nine consecutive doubles.
struct WorldTriangle {
  lsVec3 v[3];
  lsVec3 normal;  // the stored unit normal, turned
  int index;

  WorldTriangle(const BVTree* tree, const BVNode* leaf, const BVTransform& t) : index(leaf->triangle) {
    lsVec3 *a, *b, *c, *n;
    CxTriangleMeshGetTriangleVertexPtrs(tree->mesh, index, &a, &b, &c);
    CxTriangleMeshGetTriangleNormalPtr(tree->mesh, index, &n);
    v[0] = place(t, *a);
    v[1] = place(t, *b);
    v[2] = place(t, *c);
    normal = turn(t, *n);
  }
  const double* p(int k) const { return &v[k].x; }
};
static_assert(sizeof(lsVec3[3]) == 9 * sizeof(double), "the corners are read as nine doubles");

// The directional separation of the two world triangles along n (DBL_MAX when none).
double separationAlong(const WorldTriangle& A, const WorldTriangle& B, const lsVec3& n) {
  CxSODistTriTri solver(&A.v[0], &A.v[1], &A.v[2], &B.v[0], &B.v[1], &B.v[2], &A.normal, &B.normal, &n);
  solver.process();
  return solver.bestDistance;
}

// The same, at most 0.
double depthAlong(const WorldTriangle& A, const WorldTriangle& B, const lsVec3& n) {
  const double d = separationAlong(A, B, n);
  return d < 0.0 ? d : 0.0;
}

// The larger of the two culling cosines, the smaller distance.
CullInfo cullInfoOf(int maxContacts, const CxTriangleMesh_* a, const CxTriangleMesh_* b) {
  const double d = a->cullingDistance < b->cullingDistance ? a->cullingDistance : b->cullingDistance;
  CullInfo info;
  info.maxContacts = maxContacts;
  info.cullDistanceSquared = d * d;
  info.cullCosine = a->cullingCosine > b->cullingCosine ? a->cullingCosine : b->cullingCosine;
  return info;
}

const CxTriangleMesh_* meshRecord(const BVTree* tree) { return reinterpret_cast<const CxTriangleMesh_*>(tree->mesh); }

// The centre of a mesh's bounding sphere in world coordinates.
lsVec3 sphereCentre(const BVTree* tree, const BVTransform& t) {
  const double* c = meshRecord(tree)->centre;
  return place(t, lsVec3{c[0], c[1], c[2]});
}

// The hit distance of the segment on the model's mesh, 0 without a hit.
double castDistance(QelcModel* model, const lsVec3& from, const lsVec3& to) {
  QelcLineSegIntersectResult hit{};
  hit.id = -1;
  double f[3] = {from.x, from.y, from.z}, e[3] = {to.x, to.y, to.z};
  return IxTriangleMeshLineSegment(model, f, e, &hit, nullptr) ? hit.distance : 0.0;
}

}  // namespace

// ---- Descent ----

int CollideNode(QelcIntersectResult* result, CullInfo* info, BVNode* na, const BVTree* a, const BVTransform* ta,
                BVNode* nb, const BVTree* b, const BVTransform* tb, bool oneNormal) {
  const bool leafA = isLeaf(na), leafB = isLeaf(nb);
  if (leafA && leafB) {
    if (oneNormal)
      CollideTriTriOneNormal(result, info, na, a, ta, nb, b, tb);
    else
      CollideTriTri(result, info, na, a, ta, nb, b, tb);
    return 0;
  }
  bool splitA;
  if (!leafA && !leafB) {
    if (separation(na->box, *ta, nb->box, *tb)) return 0;
    const double* ha = na->box.halfExtents;
    const double* hb = nb->box.halfExtents;
    splitA = ha[0] + ha[1] + ha[2] > hb[0] + hb[1] + hb[2];
  } else if (leafB) {
    if (separation_rect_box(nb->box, *tb, na->box, *ta)) return 0;
    splitA = true;
  } else {
    if (separation_rect_box(na->box, *ta, nb->box, *tb)) return 0;
    splitA = false;
  }
  if (splitA) {
    CollideNode(result, info, na->left, a, ta, nb, b, tb, oneNormal);
    CollideNode(result, info, na->right, a, ta, nb, b, tb, oneNormal);
  } else {
    CollideNode(result, info, na, a, ta, nb->left, b, tb, oneNormal);
    CollideNode(result, info, na, a, ta, nb->right, b, tb, oneNormal);
  }
  return 0;
}

int CollideNode_deform(QelcIntersectResult* result, CullInfo* info, BVNode* na, const BVTree* a, const BVTransform* ta,
                       BVNode* nb, const BVTree* b, const BVTransform* tb, bool oneNormal) {
  return CollideNode(result, info, na, a, ta, nb, b, tb, oneNormal);
}

int CollideNode_deform_recursive(QelcIntersectResult* result, CullInfo* info, BVNode* na, int, const BVTree* a,
                                 const BVTransform* ta, BVNode* nb, int, const BVTree* b, const BVTransform* tb,
                                 const BVTransform*, bool oneNormal) {
  return CollideNode(result, info, na, a, ta, nb, b, tb, oneNormal);
}

// ---- Leaf tests ----

namespace {

// The normal of a crossing segment by how the triangles cross (from B toward A), with its depth s:
// B's face when A passes through it (code 2), minus A's when B passes through A (3). Through each
// other's edges (4) the two faces and the area-weighted blend of both (B's side out) compete, and
// the one needing the least push to part the pair wins: where a face crosses a seam between
// coplanar triangles the blend leans toward that face by the triangles' area ratio, and a body
// resting flat would be pushed sideways. A blend that vanishes gives B's face. In regular mode the triangles' folds must allow the normal; false when none is allowed.
bool crossingNormal(int code, const WorldTriangle& A, const BVTree* a, const WorldTriangle& B, const BVTree* b,
                    bool vetted, lsVec3& n, double& s) {
  const QelcGeometry* meshA = a->mesh;
  const QelcGeometry* meshB = b->mesh;
  // d is the direction that leaves triangle A's face toward B.
  auto allowedA = [&](const lsVec3& d) {
    return !vetted || NormalAllowedByMeshTri(meshA, A.index, A.p(0), &A.normal, &d);
  };
  auto allowedB = [&](const lsVec3& d) {
    return !vetted || NormalAllowedByMeshTri(meshB, B.index, B.p(0), &B.normal, &d);
  };
  if (code == 2 || code == 3) {
    n = code == 2 ? B.normal : scale(A.normal, -1.0);
    if (!(code == 2 ? allowedA(scale(n, -1.0)) : allowedB(n))) return false;
    s = depthAlong(A, B, n);
    return true;
  }
  const double areaA = CxTriangleMeshGetTriangleArea(meshA, A.index);
  const double areaB = CxTriangleMeshGetTriangleArea(meshB, B.index);
  lsVec3 blend = dot(A.normal, B.normal) >= 0.0 ? add(scale(A.normal, areaA), scale(B.normal, areaB))
                                                : sub(scale(B.normal, areaB), scale(A.normal, areaA));
  const double length = lsv::length(blend);
  if (length < kDegenerate) {
    n = B.normal;
    if (!allowedA(scale(B.normal, -1.0))) return false;
    s = depthAlong(A, B, n);
    return true;
  }
  if (length > kDegenerate) blend = scale(blend, 1.0 / length);
  // The larger triangle's face first (B's on equal areas), the blend last: ties, as where two
  // triangles only touch at a point, go to the face that more likely holds the other's chord.
  const lsVec3 minusA = scale(A.normal, -1.0);
  const bool bFirst = areaB >= areaA;
  const lsVec3 candidates[3] = {bFirst ? B.normal : minusA, bFirst ? minusA : B.normal, blend};
  const bool allowedFaceB = allowedA(scale(B.normal, -1.0)), allowedFaceA = allowedB(minusA);
  const bool allowed[3] = {bFirst ? allowedFaceB : allowedFaceA, bFirst ? allowedFaceA : allowedFaceB,
                           allowedB(blend) && allowedA(scale(blend, -1.0))};
  double leastPush = 0.0;
  bool found = false;
  for (int k = 0; k < 3; ++k) {
    if (!allowed[k]) continue;
    const double depth = separationAlong(A, B, candidates[k]);
    // Unmeasured (no line along it meets both) counts as the deepest.
    const double push = depth == DBL_MAX ? DBL_MAX : (depth < 0.0 ? -depth : 0.0);
    if (!found || push < leastPush) {
      found = true;
      leastPush = push;
      n = candidates[k];
      s = depth < 0.0 ? depth : 0.0;
    }
  }
  return found;
}

// Both leaf tests: regular mode vets the normal and keeps up to 30 contacts, one-normal mode
// does not vet, keeps up to 4 and stops the trace at 30 points.
int collideLeaves(QelcIntersectResult* result, CullInfo* info, const BVNode* na, const BVTree* a, const BVTransform* ta,
                  const BVNode* nb, const BVTree* b, const BVTransform* tb, bool oneNormal) {
  if (separation_rect_rect(na->box, *ta, nb->box, *tb)) return 0;
  const WorldTriangle A(a, na, *ta), B(b, nb, *tb);
  lsVec3 points[6];
  int count = 0;
  const int code = TriTriIsect(A.p(0), A.p(1), A.p(2), B.p(0), B.p(1), B.p(2), points, 6, count);
  if (code == 0) return 0;
  const int keep = oneNormal ? kOneNormalMax : kRegularMax;
  const int max = info->maxContacts < keep ? info->maxContacts : keep;
  // A contact is written while the count is at most this.
  const int pointLimit = oneNormal ? kRegularMax - 1 : result->capacity;
  if (count != 2) {
    // A coplanar overlap: its corners, with B's face and no depth.
    for (int k = 0; k < count; ++k)
      if (result->contactCount <= pointLimit)
        QelcTriangleMeshPairAppend(result, info, max, points[k], B.normal, 0.0, A.index, B.index);
    return 1;
  }
  lsVec3 n;
  double s = 0.0;
  if (!crossingNormal(code, A, a, B, b, !oneNormal, n, s)) return 0;
  for (int k = 0; k < 2; ++k)
    if (result->contactCount <= pointLimit)
      QelcTriangleMeshPairAppend(result, info, max, points[k], n, s, A.index, B.index);
  return 1;
}

}  // namespace

int CollideTriTri(QelcIntersectResult* result, CullInfo* info, BVNode* na, const BVTree* a, const BVTransform* ta,
                  BVNode* nb, const BVTree* b, const BVTransform* tb) {
  return collideLeaves(result, info, na, a, ta, nb, b, tb, false);
}

int CollideTriTriOneNormal(QelcIntersectResult* result, CullInfo* info, BVNode* na, const BVTree* a,
                           const BVTransform* ta, BVNode* nb, const BVTree* b, const BVTransform* tb) {
  return collideLeaves(result, info, na, a, ta, nb, b, tb, true);
}

// ---- Trace normal ----

namespace {

// Each contact's own normal made unit; its separation stays.
void keepOwnNormals(QelcIntersectResult* result) {
  for (int k = 0; k < result->contactCount; ++k) {
    QelcContact& c = result->contacts[k];
    const double length = lsv::length(c.normal);
    if (length != 0.0) c.normal = scale(c.normal, 1.0 / length);
  }
}

// The back-off of the depth casts: 0.1, but never more than half the smaller mesh's bounding
// radius, so that a thin mesh is not cast from beyond its far side.
double castBackOff(const BVTree* a, const BVTree* b) {
  const double ra = meshRecord(a)->boundingRadius, rb = meshRecord(b)->boundingRadius;
  const double half = 0.5 * (ra < rb ? ra : rb);
  return half < 0.1 ? half : 0.1;
}

}  // namespace

int CompteNormalBasedOnTrace(QelcIntersectResult* result, CullInfo*, const BVTree* a, const BVTree* b,
                             const BVTransform* ta, const BVTransform* tb) {
  const int n = result->contactCount;
  if (n == 0) return 0;
  if (n <= 2) {
    keepOwnNormals(result);
    return 1;
  }
  // c_k = (p_(k+2) - p_k) × (p_(k+1) - p_k); the longest is the reference orientation.
  lsVec3 c[kRegularMax];
  int ref = -1;
  double best = kDegenerate;
  for (int k = 0; k + 1 < n; ++k) {
    const lsVec3& p0 = result->contacts[k].position;
    const lsVec3& p1 = result->contacts[k + 1].position;
    const lsVec3& p2 = result->contacts[(k + 2) % n].position;
    c[k] = cross(sub(p2, p0), sub(p1, p0));
    const double l2 = lsv::length2(c[k]);
    if (l2 > best) {
      best = l2;
      ref = k;
    }
  }
  if (ref < 0) {
    // A collinear trace spans no plane: each leaf keeps its own normal and separation.
    keepOwnNormals(result);
    return 1;
  }
  lsVec3 N = {0.0, 0.0, 0.0};
  for (int k = 0; k + 1 < n; ++k) N = dot(c[k], c[ref]) > 0.0 ? add(N, c[k]) : sub(N, c[k]);
  const double length = lsv::length(N);
  if (length != 0.0) N = scale(N, 1.0 / length);
  if (dot(N, sub(sphereCentre(a, *ta), sphereCentre(b, *tb))) < 0.0) N = scale(N, -1.0);

  lsVec3 m = {0.0, 0.0, 0.0};
  for (int k = 0; k < n; ++k) m = add(m, result->contacts[k].position);
  m = scale(m, 1.0 / n);
  // Casts from b behind the mean into each mesh, 10b long; the overlap is what the two hits
  // leave of the 2b between their starts.
  const double back = castBackOff(a, b);
  QelcModel* modelA = result->pair->modelA;
  QelcModel* modelB = result->pair->modelB;
  const double tB = castDistance(modelB, lsv::along(m, -back, N), lsv::along(m, 9.0 * back, N));
  const double tA = castDistance(modelA, lsv::along(m, back, N), lsv::along(m, -9.0 * back, N));
  const double span = back == 0.1 ? static_cast<double>(0.2f) : 2.0 * back;
  const double gap = span - tA - tB;
  const double s = gap < 0.0 ? gap : 0.0;
  for (int k = 0; k < n; ++k) {
    result->contacts[k].normal = N;
    result->contacts[k].separation = s;
  }
  return 1;
}

int IxBVTreeBVTree(QelcIntersectResult* result, CullInfo* info, const BVTree* a, const BVTree* b, const BVTransform* ta,
                   const BVTransform* tb, bool oneNormal) {
  CollideNode(result, info, &a->nodes[0], a, ta, &b->nodes[0], b, tb, oneNormal);
  return oneNormal ? CompteNormalBasedOnTrace(result, info, a, b, ta, tb) : 1;
}

// ---- Touch-only walk ----

int CollideNode_touch(BVNode* na, BVTree* a, BVTransform* ta, BVNode* nb, BVTree* b, BVTransform* tb, int& hits) {
  if (hits) return 0;
  const bool leafA = isLeaf(na), leafB = isLeaf(nb);
  if (leafA && leafB) {
    if (separation(na->box, *ta, nb->box, *tb)) return 0;
    const WorldTriangle A(a, na, *ta), B(b, nb, *tb);
    if (TriTriIsect(A.p(0), A.p(1), A.p(2), B.p(0), B.p(1), B.p(2))) ++hits;
    return 0;
  }
  if (!leafA) {
    const int apart = leafB ? separation_rect_box(nb->box, *tb, na->box, *ta) : separation(na->box, *ta, nb->box, *tb);
    if (apart) return 0;
    CollideNode_touch(na->left, a, ta, nb, b, tb, hits);
    if (!hits) CollideNode_touch(na->right, a, ta, nb, b, tb, hits);
    return 0;
  }
  if (separation_rect_box(na->box, *ta, nb->box, *tb)) return 0;
  CollideNode_touch(na, a, ta, nb->left, b, tb, hits);
  if (!hits) CollideNode_touch(na, a, ta, nb->right, b, tb, hits);
  return 0;
}

bool IxBVTreeBVTree_touch(BVTree* a, BVTree* b, BVTransform* ta, BVTransform* tb) {
  int hits = 0;
  CollideNode_touch(&a->nodes[0], a, ta, &b->nodes[0], b, tb, hits);
  return hits > 0;
}

// ---- Pair ----

bool TriangleMeshTriangleMeshFn(QelcIntersectResult* result, int maxContacts, QelcModel* a, QelcModel* b) {
  const CxTriangleMesh_* meshA = reinterpret_cast<const CxTriangleMesh_*>(a->geometry);
  const CxTriangleMesh_* meshB = reinterpret_cast<const CxTriangleMesh_*>(b->geometry);
  BVTree* treeA = meshA->tree;
  BVTree* treeB = meshB->tree;
  BVTransform ta = placementOf(QelcPairModelTransform(a));
  BVTransform tb = placementOf(QelcPairModelTransform(b));
  if (result->capacity == 0 || maxContacts == 0) {
    const bool touch = IxBVTreeBVTree_touch(treeA, treeB, &ta, &tb);
    result->intersectReturn = touch ? 1 : 0;
    result->contactCount = 0;
    result->groupCount = 0;
    return touch;
  }
  const int nA = meshA->triangleCount, nB = meshB->triangleCount;
  const bool oneNormal = nA + nB <= kOneNormalTotal && (nA < kOneNormalSmaller || nB < kOneNormalSmaller);
  CullInfo info = cullInfoOf(maxContacts, meshA, meshB);
  result->contactCount = 0;
  result->groupCount = 0;
  IxBVTreeBVTree(result, &info, treeA, treeB, &ta, &tb, oneNormal);
  if (!oneNormal) {
    // Merging may have cancelled a normal: such a contact gives way to the last one.
    for (int k = 0; k < result->contactCount;) {
      QelcContact& c = result->contacts[k];
      const double length = lsv::length(c.normal);
      if (length != 0.0) c.normal = scale(c.normal, 1.0 / length);
      if (length < 1e-7) {
        c = result->contacts[--result->contactCount];
        continue;
      }
      ++k;
    }
  }
  if (result->contactCount == 0) {
    result->intersectReturn = 0;
    return false;
  }
  result->normal = result->contacts[0].normal;
  result->intersectReturn = 1;
  return true;
}

int QelcTriangleMeshTriangleMeshIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QEL_REFUSE_NULL(pair, 0, "Pair");
  QEL_REFUSE_NULL(result, 0, "Result");
  if (!QelcPairModelsOfTypes(__func__, pair, kQelcGeometryTriangleMesh, kQelcGeometryTriangleMesh)) return 0;
  if (!QelcTriangleMeshPairBuilt(__func__, pair->modelA->geometry) ||
      !QelcTriangleMeshPairBuilt(__func__, pair->modelB->geometry))
    return 0;
  QelcPairModels m;
  if (!QelcPairBegin(__func__, pair, result, kQelcGeometryTriangleMesh, kQelcGeometryTriangleMesh, m)) return 0;
  const bool touch = TriangleMeshTriangleMeshFn(result, 12, pair->modelA, pair->modelB);
  if (pair->request->contactMaxCount == 0 && result->contactCount > 0) {
    result->contactCount = 0;
    result->groupCount = 0;
    return 1;
  }
  QelcContactSimplifyResult(result, nullptr);
  return touch ? 1 : 0;
}

// ---- Registration ----

int QelcTriangleMeshTriangleMeshRegisterInteraction() {
  QelcTriangleMeshPairRegister(kQelcGeometryTriangleMesh, QelcTriangleMeshTriangleMeshIntersect);
  return 1;
}

int QelcTriangleMeshRegisterInteractions() {
  QelcTriangleMeshTriangleMeshRegisterInteraction();
  QelcTriangleMeshPrimitivesRegisterInteractions();
  QelcTriangleMeshLineSegmentRegisterInteraction();
  // Storing the mesh-mesh record rewrote its distance slots: they are registered again.
  QelcTriangleMeshTriangleMeshRegisterApproximateDistance();
  QelcTriangleMeshTriangleMeshRegisterDistance();
  return 1;
}
