/*
 * Collides a convex mesh with terrain, taken either from a height field or from a user triangle
 * list, by running the convex-convex test on one triangle at a time. Both intersect functions work
 * in the terrain's frame: they cull triangles by the mesh's bounding sphere, gather candidates and
 * the sum of their normals in a local buffer, then reduce these into the result and turn them to
 * world space. A requested maximum of zero asks only for overlap, so the first hit answers 1
 * without contacts; a negative maximum answers 0. The scratch triangle is rewritten for each test.
 */
#include "QelcConvexMeshTerrain.h"

#include <cmath>

#include "CnvConvexConvex.h"
#include "CnvScratchTriangles.h"
#include "CxConvex.h"
#include "CxTriangleNE.h"
#include "QelCheck.h"
#include "QelcContactSimplify.h"
#include "QelcConvexMesh.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcHeightFieldWalkInternal.h"
#include "QelcInteractions.h"
#include "QelcPairsInternal.h"
#include "QelcTriangleList.h"
#include "lsVec3Math.h"

using lsv::add;
using lsv::dot;
using lsv::scale;
using lsv::sub;

namespace {

// Candidates of all triangles of one test.
constexpr int kCandidateCount = 400;

// Rewrites the scratch triangle with the kernel triangle: corners, the facet's normal and its
// ring's corner normals, then the neighbour order.
void loadTriangle(CnvPolyhedron* scratch, const CxTriangleNE& t) {
  CnvFacet& facet = scratch->facets[0];
  // Corners go in first because the ring positions below are read back through the vertex
  // pointers.
  for (int k = 0; k < 3; ++k) scratch->vertices[k].position = *t.corners[k];
  facet.normal = t.normal;
  for (int k = 0; k < 3; ++k) {
    facet.ring[k].position = facet.ring[k].vertex->position;
    facet.ring[k].normal = t.normal;
  }
  cnvOrderEdgeLists(scratch);
}

// The candidates reduced into the result, then carried into the world by the terrain's pose.
int reduceToWorld(const lsVec3& summed, QelcContact* candidates, int total, QelcIntersectResult* result,
                  const char* label, const lsTransform& terrain) {
  QelcContactSimplifyBufferToResult(summed, candidates, total, result, label, nullptr);
  for (int i = 0; i < result->contactCount; ++i) {
    QelcContact& c = result->contacts[i];
    // Copies are taken because each transform writes into the field it would otherwise be reading.
    const lsVec3 p = c.position, n = c.normal;
    terrain.transform(p, c.position);
    terrain.transformWithoutTranslate(n, c.normal);
    c.surfaceIndex = -1;
  }
  const lsVec3 n = result->normal;
  terrain.transformWithoutTranslate(n, result->normal);
  return 1;
}

// The convex mesh is the first geometry of the row and the terrain the second. Hello and goodbye
// are those of the convex-convex pair; only the intersect function differs.
void setConvexTerrainRow(int second, QelcIntersectFn intersect) {
  QelcInteractions f;
  QelcInteractionsInit(&f);
  f.hello = QelcConvexMeshConvexMeshHello;
  f.goodbye = QelcConvexMeshConvexMeshGoodbye;
  f.intersect = intersect;
  QelcInteractionTableSetElement(kQelcGeometryConvex, second, &f, nullptr);
}

}  // namespace

// Tests one triangle, with pose carrying the mesh into the triangle's frame. With capacity 0 a
// true answer means overlap and neither out nor count is written; otherwise true means at least
// one contact. On false, count may be untouched, so callers set it to 0 beforehand.
bool ConvexMeshTriFn(QelcGeometry* convex, lsTransform* pose, CxTriangleNE* triangle, int capacity,
                     QelcContact* out, int* count, QelcIntersectResult* caller) {
  QEL_REFUSE_IF(!convex || !pose || !triangle || !count || !caller, false, "Input is null.\n");
  QEL_REFUSE_IF(convex->typeId != kQelcGeometryConvex, false, "The geometry is not a convex mesh.\n");
  QEL_REFUSE_IF(capacity < 0 || (capacity > 0 && !out), false, "The capacity %d has no room.\n", capacity);
  CnvPolyhedron* scratch = CnvScratchTriangleFor(caller);
  if (!scratch) return false;
  loadTriangle(scratch, *triangle);
  // The triangle has no pose and no radius, so contacts come out in the frame its corners are
  // given in.
  Convex first = {scratch, nullptr, 0.0};
  Convex second = {QelcConvexMeshGetPolyhedron(convex), pose, QelcConvexGetRadius(convex)};
  // A separate result pointing at out keeps the caller's own contacts and count untouched while
  // candidates gather; the pool, thread data and owner are shared with the caller.
  QelcIntersectResult local;
  local.contacts = out;
  local.capacity = capacity;
  local.pair = caller->pair;
  local.contactPool = caller->contactPool;
  local.threadedData = caller->threadedData;
  local.owner = caller->owner;
  // Every triangle starts GJK afresh.
  Simplex simplex{};
  lsVec3 separation = {0.0, 0.0, 0.0};
  if (!ConvexConvexFn2(&local, &first, &second, nullptr, nullptr, 0.0, &simplex, &separation, false)) return false;
  if (capacity == 0) return true;
  // The driver's normals run from the mesh toward the triangle; the pair's from the terrain.
  for (int i = 0; i < local.contactCount; ++i) {
    QelcPairSetFeatureWord(out[i], 0);
    out[i].normal = scale(out[i].normal, -1.0);
  }
  *count = local.contactCount;
  return local.contactCount > 0;
}

bool ConvexTriFn(QelcModel* convex, lsTransform* pose, CxTriangleNE* triangle, int capacity, QelcContact* out,
                 int* count, QelcIntersectResult* caller) {
  QEL_REFUSE_NULL(convex, false, "Model");
  return ConvexMeshTriFn(convex->geometry, pose, triangle, capacity, out, count, caller);
}

int QelcConvexMeshHeightFieldQueryInterfaceIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m;
  if (!QelcPairBegin(__func__, pair, result, kQelcGeometryConvex, kQelcGeometryHeightFieldQueryInterface, m))
    return 0;
  const int maxCount = pair->request->contactMaxCount;
  if (maxCount < 0) return 0;
  const auto* terrain = static_cast<const QelcHeightFieldQueryInterface*>(m.geometryB);
  QelcHeightFieldWalk walk;
  if (!QelcHeightFieldWalkBegin(m.geometryA, *m.transformA, terrain, *m.transformB, walk)) return 0;
  double localCentre[3], rb = 0.0;
  CxConvexGetBSphere(m.geometryA, localCentre, &rb);
  lsVec3 c;
  // The sphere's centre is moved into the terrain's frame once, so each triangle costs only a
  // plane distance.
  walk.pose.transform(lsVec3{localCentre[0], localCentre[1], localCentre[2]}, c);

  QelcContact candidates[kCandidateCount];
  QelcHeightFieldTriangle tri;
  lsVec3 summed = {0.0, 0.0, 0.0};
  int total = 0;
  bool overlap = false;
  QelcHeightFieldWalkCells(walk, true, [&](int i, int j) {
    int remaining = kCandidateCount - total;
    if (remaining < 1) return false;
    lsVec3 p10;
    // This one corner serves the plane test of both triangles of the cell, so it must belong to
    // both.
    CxRGHeightFieldGetVertex(walk.patch, &p10, i + 1, j);
    for (int k = 0; k < 2; ++k) {
      QelcHeightFieldLoadTriangle(walk.patch, i, j, k, nullptr, tri);
      tri.record.id = tri.number;
      // The mesh's bounding sphere must cut the triangle's plane.
      const double d = dot(sub(c, p10), tri.record.normal);
      // The test is two-sided and strict: with rb = 2, distances 1.9 and -1.9 go on to the full
      // test, while 2.0 is skipped.
      if (d > -rb && d < rb) {
        int made = 0;
        if (ConvexTriFn(pair->modelA, &walk.pose, &tri.record,
                        maxCount == 0 ? 0 : remaining, candidates + total, &made, result)) {
          if (maxCount == 0) {
            overlap = true;
            return false;
          }
          // Only the new entries are tagged and summed: with total = 390 and made = 3 these are
          // 390 to 392.
          for (int n = total; n < total + made; ++n) {
            candidates[n].index2 = tri.number;
            summed = add(summed, candidates[n].normal);
          }
          total += made;
          remaining -= made;
        }
      }
      if (k == 0 && remaining < 1) return false;
    }
    return true;
  });
  // Overlap has its own flag because a test with capacity 0 adds nothing to total.
  if (overlap) return 1;
  if (total == 0) return 0;
  return reduceToWorld(summed, candidates, total, result, "ConvexMeshTriList", *m.transformB);
}

int QelcConvexMeshTriangleListIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m;
  if (!QelcPairBegin(__func__, pair, result, kQelcGeometryConvex, kQelcGeometryTriangleList, m)) return 0;
  QelcTriangleList* list = result->userTriangleList;
  if (!list) return 0;
  const int maxCount = pair->request->contactMaxCount;
  if (maxCount < 0) return 0;
  // The geometry stays const; the count reset and the generator's filling act on the result's
  // list.
  QelcTriangleListShallowCopy(list, reinterpret_cast<const QelcTriangleList*>(m.geometryB));
  lsTransform pose;
  pose.thisIsFirstThenInverseSecond(*m.transformA, *m.transformB);
  double localCentre[3], rb = 0.0;
  CxConvexGetBSphere(m.geometryA, localCentre, &rb);
  lsVec3 c;
  pose.transform(lsVec3{localCentre[0], localCentre[1], localCentre[2]}, c);
  // Zeroed before the generator runs, so one that adds nothing leaves the loop below with no
  // triangles.
  list->count = 0;
  double min[3], max[3], box[6];
  // The box is taken under the relative pose, so the generator receives bounds in the list's own
  // frame.
  if (!QelcGeometryGetAABB(m.geometryA, &pose.m[0][0], min, max, box) || !list->aabbGenerator) return 0;
  lsVec3 lo = {min[0], min[1], min[2]}, hi = {max[0], max[1], max[2]};
  list->aabbGenerator(pair, &lo, &hi, list);

  // With no contact wanted a triangle above the centre may still cut the mesh.
  const double lower = maxCount == 0 ? -rb : 0.0;
  QelcContact candidates[kCandidateCount];
  lsVec3 corners[3];
  CxTriangleNE record;
  // The record is bound to the addresses of corners, so refilling that array changes the triangle
  // it describes.
  QelcTriangleNEInit(&record, &corners[0], &corners[1], &corners[2]);
  lsVec3 summed = {0.0, 0.0, 0.0};
  int total = 0;
  for (uint32_t t = 0; t < list->count && total < kCandidateCount; ++t) {
    const QelcUserTriangle& ut = list->triangles[t];
    const lsVec3 n = {ut.normal[0], ut.normal[1], ut.normal[2]};
    const double d = dot(sub(c, *ut.vertices[0]), n);
    // One-sided when contacts are wanted: with rb = 2, d = -0.5 is skipped and d = 1.5 tested. For
    // overlap only, lower is -2 and both are tested.
    if (d < lower || d > rb) continue;
    for (int k = 0; k < 3; ++k) corners[k] = *ut.vertices[k];
    QelcTriangleNEBuild(&record);
    // Set after the build so that the user's normal, the one used for culling, is also the one the
    // contact test sees.
    record.normal = n;
    const int room = kCandidateCount - total;
    int made = 0;
    // A triangle may give no more than the request wants or the buffer still holds: with maxCount
    // 5 and total 398, room is 2 and the capacity passed is 2.
    if (!ConvexTriFn(pair->modelA, &pose, &record, maxCount < room ? maxCount : room, candidates + total, &made,
                     result))
      continue;
    if (maxCount == 0) return 1;
    for (int i = total; i < total + made; ++i) {
      candidates[i].index1 = -1;
      candidates[i].index2 = static_cast<int>(ut.id);
      candidates[i].surfaceIndex = -1;
      summed = add(summed, candidates[i].normal);
    }
    total += made;
  }
  if (total == 0) return 0;
  // This call serves no more than the request wants; the caller's capacity comes back after.
  const int capacity = result->capacity;
  // Capacity is only ever lowered here: 16 with a maximum of 4 becomes 4 for the reduction, while
  // 3 stays 3.
  if (maxCount < result->capacity) result->capacity = maxCount;
  reduceToWorld(summed, candidates, total, result, "ConvexTriList", *m.transformB);
  result->capacity = capacity;
  return 1;
}

// Unlike the height-field row, this one also creates the triangle array and registers a
// termination action before the row is installed.
int QelcConvexMeshTriangleListRegisterInteraction() {
  CreateTriangleArray();
  QelcRegisterTermAction(QelcConvexMeshTriangleListTermAction);
  setConvexTerrainRow(kQelcGeometryTriangleList, QelcConvexMeshTriangleListIntersect);
  return 1;
}

int QelcConvexMeshHeightFieldQueryInterfaceRegisterInteraction() {
  setConvexTerrainRow(kQelcGeometryHeightFieldQueryInterface, QelcConvexMeshHeightFieldQueryInterfaceIntersect);
  return 1;
}
