#pragma once
// What the triangle mesh's pairs whose leaves cross triangle with triangle (meshes, triangle lists,
// height fields) share: the refusal of a mesh without a tree, their registration, the contact
// writer that culls, and, for the pairs against foreign triangles, the culling record and the
// finish that reduces the mesh-frame contacts and carries them to the world.
#include "CullContacts.h"
#include "CxTriangleMesh.h"
#include "QelCheck.h"
#include "QelcContact.h"
#include "QelcInteractions.h"
#include "lsTransform.h"

// Refuses (under the caller's name, debug) a mesh that is unbuilt or empty: it has no tree.
inline bool QelcTriangleMeshPairBuilt(const char* function, const QelcGeometry* mesh) {
  if (!CxTriangleMeshIsBuilt(mesh) || CxTriangleMeshGetTriangleCount(mesh) < 1)
    return QelRefuse(function, "The mesh is unbuilt or empty.\n");
  return true;
}

// Entry (TriangleMesh, other) with the intersect slot alone.
inline void QelcTriangleMeshPairRegister(int other, QelcIntersectFn intersect) {
  QelcInteractions f;
  QelcInteractionsInit(&f);
  f.intersect = intersect;
  QelcInteractionTableSetElement(kQelcGeometryTriangleMesh, other, &f, nullptr);
}

// Writes a contact at the end of the buffer and culls it against the others (at most max kept);
// false when the buffer is full.
inline bool QelcTriangleMeshPairAppend(QelcIntersectResult* result, CullInfo* info, int max, const lsVec3& point,
                                       const lsVec3& normal, double separation, int first, int second) {
  if (result->contactCount >= result->capacity) return false;
  QelcContact& c = result->contacts[result->contactCount];
  c.position = point;
  c.normal = normal;
  c.separation = separation;
  c.volume = 0.0;
  c.surfaceIndex = kQelcContactSurfaceUnset;
  c.index1 = first;
  c.index2 = second;
  CullContacts(result, info, max);
  return true;
}

// At most 12 contacts, within the mesh's own culling thresholds.
inline CullInfo QelcTriangleMeshForeignCullInfo(const QelcGeometry* mesh) {
  const CxTriangleMesh_* m = reinterpret_cast<const CxTriangleMesh_*>(mesh);
  CullInfo info;
  info.maxContacts = 12;
  info.cullDistanceSquared = m->cullingDistance * m->cullingDistance;
  info.cullCosine = m->cullingCosine;
  return info;
}

// The contacts normal from the contacts' sum ((1, 0, 0) when it vanishes), the reduction in place,
// then every kept contact, the groups' normals and the contacts normal turned by the mesh's pose;
// surface indices -1. The contact count afterwards.
int QelcTriangleMeshForeignFinish(QelcIntersectResult* result, const lsTransform& meshPose);
