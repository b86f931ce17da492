// The nearest-hit and all-hits segment casts of the triangle mesh.
#include "IxTriangleMeshLineSegment.h"

#include <cmath>

#include "CxTriangleMesh.h"
#include "QelCheck.h"
#include "QelScalar.h"
#include "QelcCore.h"
#include "QelcModel.h"
#include "QelcPairQueries.h"
#include "TriangleGeometry.h"

namespace {

using V3 = ZyMath::Vector3T<double>;

V3 v3(const lsVec3& v) { return V3(&v.x); }
lsVec3 ls(const V3& v) { return {v[0], v[1], v[2]}; }

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// p·R + t: a point of the mesh in world coordinates (rows of R are the mesh's axes).
lsVec3 toWorld(const double* T, const lsVec3& p) {
  return {p.x * T[0] + p.y * T[4] + p.z * T[8] + T[12], p.x * T[1] + p.y * T[5] + p.z * T[9] + T[13],
          p.x * T[2] + p.y * T[6] + p.z * T[10] + T[14]};
}
lsVec3 rotated(const double* T, const lsVec3& d) {
  return {d.x * T[0] + d.y * T[4] + d.z * T[8], d.x * T[1] + d.y * T[5] + d.z * T[9],
          d.x * T[2] + d.y * T[6] + d.z * T[10]};
}
// (w - t)·row_k: a world point in the mesh's coordinates.
lsVec3 toLocal(const double* T, const double* w) {
  const double d[3] = {w[0] - T[12], w[1] - T[13], w[2] - T[14]};
  return {dot(d, T), dot(d, T + 4), dot(d, T + 8)};
}

constexpr double kSlack = 1e-14;

// The segment (its middle m and half length w along each of the box's rows) against the box by
// separating axes: the box's three rows first, then the cross axes row_i × segment.
bool segmentMissesBox(const CxObb& box, const lsVec3& from, const lsVec3& to) {
  const double a[3] = {from.x - box.center[0], from.y - box.center[1], from.z - box.center[2]};
  const double b[3] = {to.x - box.center[0], to.y - box.center[1], to.z - box.center[2]};
  const double* h = box.halfExtents;
  double m[3], w[3];
  for (int k = 0; k < 3; ++k) {
    const double ak = dot(box.axes + 3 * k, a), bk = dot(box.axes + 3 * k, b);
    m[k] = (ak + bk) / 2.0;
    w[k] = (bk - ak) / 2.0;
    if (std::fabs(m[k]) > std::fabs(w[k]) + h[k] + kSlack) return true;
  }
  if (std::fabs(w[2] * m[1] - w[1] * m[2]) > std::fabs(w[2]) * h[1] + std::fabs(w[1]) * h[2] + kSlack) return true;
  if (std::fabs(w[2] * m[0] - w[0] * m[2]) > std::fabs(w[2]) * h[0] + std::fabs(w[0]) * h[2] + kSlack) return true;
  return std::fabs(w[1] * m[0] - w[0] * m[1]) > std::fabs(w[1]) * h[0] + std::fabs(w[0]) * h[1] + kSlack;
}

// The leaf's triangle in world coordinates against the segment: on a hit the point, distance,
// turned stored normal and triangle index go into result.
bool leafLineSegment(int triangle, QelcModel* model, double* from, double* to, const lsVec3& dir,
                     const double& length, double& tBest, QelcLineSegIntersectResult* result) {
  const QelcGeometry* mesh = QelcModelGetGeometry(model);
  const double* T = QelcModelGetTransformPtr(model);
  lsVec3 *p0, *p1, *p2, *n;
  CxTriangleMeshGetTriangleVertexPtrs(mesh, triangle, &p0, &p1, &p2);
  CxTriangleMeshGetTriangleNormalPtr(mesh, triangle, &n);
  const lsVec3 normal = rotated(T, *n);
  lsVec3 point;
  if (!IxTriangleLineSegment(toWorld(T, *p0), toWorld(T, *p1), toWorld(T, *p2), normal, from, to, dir, length, &tBest,
                             &point, &result->distance))
    return false;
  result->point[0] = point.x, result->point[1] = point.y, result->point[2] = point.z;
  result->normal[0] = normal.x, result->normal[1] = normal.y, result->normal[2] = normal.z;
  result->id = triangle;
  return true;
}

// The checks both mesh casts make, by the caller's name; out is the result or the list.
bool meshCastIsSound(QelcModel* model, const double* from, const double* to, const void* out, const char* caller) {
  if (!model) return QelRefuse(caller, "Model is null.\n");
  if (!from || !to) return QelRefuse(caller, "Segment is null.\n");
  if (!out) return QelRefuse(caller, "Output is null.\n");
  if (!QelIsFinite3(from) || !QelIsFinite3(to)) return QelRefuse(caller, "The segment is not finite.\n");
  QelcGeometry* mesh = model->geometry;
  if (!mesh || mesh->typeId != kQelcGeometryTriangleMesh)
    return QelRefuse(caller, "The model's geometry is not a triangle mesh.\n");
  if (!model->transform) return QelRefuse(caller, "Transform is null.\n");
  if (CxTriangleMeshGetTriangleCount(mesh) <= 0) return QelRefuse(caller, "The mesh has no triangles.\n");
  if (!CxTriangleMeshIsBuilt(mesh)) return QelRefuse(caller, "The mesh is not built.\n");
  return true;
}

// What both casts compute once per cast: the root, the segment in the mesh's coordinates, its
// direction and length in world coordinates.
struct MeshSegment {
  MeshSegment(QelcModel* model, const double* from, const double* to) {
    const double* T = model->transform;
    root = &CxTriangleMeshGetBVTreePtr(model->geometry)->nodes[0];
    fromLocal = ::toLocal(T, from);
    toLocal = ::toLocal(T, to);
    dir = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  }
  BVNode* root;
  lsVec3 fromLocal, toLocal, dir;
  double length;
};

}  // namespace

bool IxTriangleLineSegment(const lsVec3& a, const lsVec3& b, const lsVec3& c, const lsVec3& normal, double* from,
                           double* to, const lsVec3& dir, const double& length, double* tBest, lsVec3* point,
                           double* distance) {
  // One segment-triangle test serves both layers: the high layer's on its own vectors.
  V3 hit;
  if (!Zy::TriangleLineSegment(v3(a), v3(b), v3(c), v3(normal), V3(from), to ? V3(to) : V3(), v3(dir), length, tBest,
                               &hit, distance))
    return false;
  *point = ls(hit);
  return true;
}

void IxNodeLineSegment(BVNode* node, QelcModel* model, double* from, double* to, const lsVec3* fromLocal,
                       const lsVec3* toLocal, const lsVec3& dir, const double& length, double& tBest,
                       QelcLineSegIntersectResult* result) {
  if (segmentMissesBox(node->box, *fromLocal, *toLocal)) return;
  if (node->left) {
    IxNodeLineSegment(node->left, model, from, to, fromLocal, toLocal, dir, length, tBest, result);
    IxNodeLineSegment(node->right, model, from, to, fromLocal, toLocal, dir, length, tBest, result);
    return;
  }
  leafLineSegment(node->triangle, model, from, to, dir, length, tBest, result);
}

int IxTriangleMeshLineSegment(QelcModel* model, double* from, double* to, QelcLineSegIntersectResult* result,
                              Zy::ZyLineSegIntersectSub* /*sub*/) {
  if (!meshCastIsSound(model, from, to, result, __func__)) return 0;
  const MeshSegment seg(model, from, to);
  // Above 1: nothing hit yet. The hit is gathered in a copy so that a miss leaves result as it was.
  double tBest = 2.0;
  QelcLineSegIntersectResult best = *result;
  IxNodeLineSegment(seg.root, model, from, to, &seg.fromLocal, &seg.toLocal, seg.dir, seg.length, tBest, &best);
  if (tBest > 1.0) return 0;
  *result = best;
  return 1;
}

void IxNodeLineSegmentList(BVNode* node, QelcModel* model, double* from, double* to, const lsVec3* fromLocal,
                           const lsVec3* toLocal, const lsVec3& dir, const double& length,
                           QelcLineSegIntersectResultList* list) {
  if (segmentMissesBox(node->box, *fromLocal, *toLocal)) return;
  if (node->left) {
    IxNodeLineSegmentList(node->left, model, from, to, fromLocal, toLocal, dir, length, list);
    IxNodeLineSegmentList(node->right, model, from, to, fromLocal, toLocal, dir, length, list);
    return;
  }
  // Every leaf on its own: a fresh record and a fresh best parameter.
  QelcLineSegIntersectResult hit = {};
  hit.id = -1;
  hit.triangleList = list->triangleList;
  double tBest = 2.0;
  if (!leafLineSegment(node->triangle, model, from, to, dir, length, tBest, &hit)) return;
  hit.model = model;
  list->push_back(hit);
}

int IxTriangleMeshLineSegmentIntersectionList(QelcModel* model, double* from, double* to,
                                              QelcLineSegIntersectResultList* list, Zy::ZyLineSegIntersectSub*) {
  if (!meshCastIsSound(model, from, to, list, __func__)) return 0;
  const MeshSegment seg(model, from, to);
  const unsigned before = list->size();
  IxNodeLineSegmentList(seg.root, model, from, to, &seg.fromLocal, &seg.toLocal, seg.dir, seg.length, list);
  // A cast that adds nothing leaves the list as it was, hits of earlier casts unsorted included.
  if (list->size() == before) return 0;
  list->sort();
  return 1;
}

int QelcTriangleMeshLineSegmentRegisterInteraction() {
  QelcLineSegRegisterInteraction(CxTriangleMeshGetTypeId(), IxTriangleMeshLineSegment);
  QelcLineSegListRegisterInteraction(CxTriangleMeshGetTypeId(), IxTriangleMeshLineSegmentIntersectionList);
  return 1;
}
