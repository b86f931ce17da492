#pragma once
// What the box, cylinder and sphere triangle adapters and the mesh and height-field distances
// share: a triangle mapped into the primitive's frame, from mesh-local corners and the
// mesh-to-primitive matrix or from world corners and the primitive's model, the way back to world
// coordinates, the kernels' answer kept when nearer, a pose as a 4x4 matrix, the finite-pose check.
#include <cfloat>
#include <cmath>

#include "BVTree.h"
#include "CxTriangleNE.h"
#include "QelCheck.h"
#include "QelScalar.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcPairQueries.h"
#include "lsVec3.h"

namespace pritri {

// A triangle owning its corners in the primitive's frame; edge cosines −2, sines 0, id −1.
struct FrameTriangle {
  lsVec3 corner[3];
  CxTriangleNE tri;

  FrameTriangle() = default;
  FrameTriangle(const FrameTriangle&) = delete;  // tri points at corner
  FrameTriangle& operator=(const FrameTriangle&) = delete;

  void build(const lsVec3* givenNormal) {
    QelcTriangleNEInit(&tri, &corner[0], &corner[1], &corner[2]);
    QelcTriangleNEBuild(&tri);
    if (givenNormal) tri.normal = *givenNormal;
  }
};

// q_j = Σ_i p_i·M[i][j] + M[3][j]; the normal by the rotation rows alone, else e0 × e1 normalised.
inline void fromMesh(FrameTriangle& out, const double* p0, const double* p1, const double* p2, const double* normal,
                     const double (*M)[4]) {
  const double* p[3] = {p0, p1, p2};
  for (int v = 0; v < 3; ++v) {
    double q[3];
    for (int j = 0; j < 3; ++j) q[j] = p[v][0] * M[0][j] + p[v][1] * M[1][j] + p[v][2] * M[2][j] + M[3][j];
    out.corner[v] = {q[0], q[1], q[2]};
  }
  if (!normal) {
    out.build(nullptr);
    return;
  }
  lsVec3 n;
  n.x = normal[0] * M[0][0] + normal[1] * M[1][0] + normal[2] * M[2][0];
  n.y = normal[0] * M[0][1] + normal[1] * M[1][1] + normal[2] * M[2][1];
  n.z = normal[0] * M[0][2] + normal[1] * M[1][2] + normal[2] * M[2][2];
  out.build(&n);
}

// World corners into the model's frame: ((p − origin)·axis_k).
inline void fromWorld(FrameTriangle& out, const QelcModel* model, const double* p0, const double* p1,
                      const double* p2) {
  const double* T = QelcModelGetTransformPtr(model);
  const double* p[3] = {p0, p1, p2};
  for (int v = 0; v < 3; ++v) {
    const double d[3] = {p[v][0] - T[12], p[v][1] - T[13], p[v][2] - T[14]};
    double q[3];
    for (int k = 0; k < 3; ++k) q[k] = d[0] * T[4 * k] + d[1] * T[4 * k + 1] + d[2] * T[4 * k + 2];
    out.corner[v] = {q[0], q[1], q[2]};
  }
  out.build(nullptr);
}

// p.x·row0 + p.y·row1 + p.z·row2 + row3 of a 4x4 transform.
inline lsVec3 toWorld(const double* T, const lsVec3& p) {
  return {p.x * T[0] + p.y * T[4] + p.z * T[8] + T[12], p.x * T[1] + p.y * T[5] + p.z * T[9] + T[13],
          p.x * T[2] + p.y * T[6] + p.z * T[10] + T[14]};
}

// A found kernel answer replaces the result's when strictly nearer (points mapped by T when given);
// a rejection or a farther answer leaves the result as it was.
inline void keepIfNearer(int found, double distance, const lsVec3& onPrimitive, const lsVec3& onTriangle,
                         QelcDistanceResult& result, const double* T = nullptr) {
  if (!found || !(distance < result.distance)) return;
  result.distance = distance;
  result.point0 = T ? toWorld(T, onPrimitive) : onPrimitive;
  result.point1 = T ? toWorld(T, onTriangle) : onTriangle;
}

// A pose as the layer's 4x4 rows: rotation rows 0 to 2 (fourth column 0), translation row 3 (1).
inline void poseMatrix(const BVTransform& pose, double (*M)[4]) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) M[i][j] = pose.rotation[3 * i + j];
    M[i][3] = 0.0;
  }
  for (int j = 0; j < 3; ++j) M[3][j] = pose.translation[j];
  M[3][3] = 1.0;
}

// A world adapter's arguments: a model of the given type with a finite pose, three finite corners.
// Otherwise one debug line under the caller's name and false; nothing is written.
inline bool worldArgsUsable(const QelcModel* model, int typeId, const double* p0, const double* p1, const double* p2,
                            const char* caller) {
  if (!model) return QelRefuse(caller, "Model is null.\n");
  if (!p0 || !p1 || !p2) return QelRefuse(caller, "Vertex is null.\n");
  const QelcGeometry* g = QelcModelGetGeometry(model);
  if (!g || g->typeId != typeId) return QelRefuse(caller, "The model's geometry is not of the kernel's type.\n");
  if (!QelAllFinite(QelcModelGetTransformPtr(model), 16)) return QelRefuse(caller, "A pose is not finite.\n");
  if (!QelAllFinite(p0, 3) || !QelAllFinite(p1, 3) || !QelAllFinite(p2, 3))
    return QelRefuse(caller, "A vertex is not finite.\n");
  return true;
}

// Both models' transforms finite; otherwise nothing can be measured: DBL_MAX twice, ids −1, one
// debug line under the caller's name, false.
inline bool posesFinite(const QelcModelPair* pair, QelcDistanceResult* result, const char* caller) {
  if (QelAllFinite(QelcModelGetTransformPtr(pair->modelA), 16) && QelAllFinite(QelcModelGetTransformPtr(pair->modelB), 16))
    return true;
  result->distance = result->distanceUpperBound = DBL_MAX;
  result->featureId0 = result->featureId1 = -1;
  return QelRefuse(caller, "A pose is not finite.\n");
}

}  // namespace pritri
