#pragma once
// What the mesh's pairs against foreign triangles (triangle lists, height fields) share: their
// culling record and the finish that reduces the mesh-frame contacts and carries them to the
// world.
#include "CullContacts.h"
#include "CxTriangleMesh.h"
#include "QelcContact.h"
#include "lsTransform.h"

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
