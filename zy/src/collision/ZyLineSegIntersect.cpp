// Segment queries over the collision layer's per-type casts, and the collision layer's link to the
// segment filter (QelcLineSegIntersectSubTest, asked by the composite's cast for each child).
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyLineSegIntersect>
#include <Zy/ZyTriListMemProvider>
#include <Zy/ZyTriangleMeshUVGrid>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include <cmath>
#include <memory>
#include <new>

#include "IxPrimitiveLineSegment.h"
#include "QelCheck.h"
#include "QelScalar.h"
#include "QelcComposite.h"
#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcPairQueries.h"
#include "TriangleGeometry.h"

namespace Zy {

namespace {

// What a thread's queries work in, made on its first query, so that queries on two threads share
// nothing and a query allocates nothing once warmed up. Casts on triangle lists build their
// triangles in the scratch list; the hit list and array gather the hits of the all-hits query.
// A filter may query from inside notify: the nested query then works in records of its own.
struct Scratch {
  QelcTriangleList* triangles = ZyTriListMemProvider::createTriList(ZyTriListMemProvider::kDefaultTriangleMaxCount);
  QelcLineSegIntersectResultList list;
  ZyArray<ZyLineSegIntersectResult> hits;
  bool busy = false;
  ~Scratch() { ZyTriListMemProvider::destroyTriList(triangles); }
};

Scratch& threadScratch() {
  thread_local Scratch scratch;
  return scratch;
}

QelcTriangleList* scratchTriangleList() { return threadScratch().triangles; }

// The thread's scratch while no outer query holds it, else a fresh one; emptied.
class ScratchLease {
 public:
  ScratchLease() : mScratch(&threadScratch()) {
    if (mScratch->busy) {
      mOwn.reset(new (std::nothrow) Scratch);
      mScratch = mOwn.get();
    }
    if (!mScratch) return;
    mScratch->busy = true;
    if (mScratch->list.results) mScratch->list.results->clear();
    mScratch->list.sorted = false;
    mScratch->list.triangleList = mScratch->triangles;
    mScratch->hits.clear();
  }
  ~ScratchLease() {
    if (mScratch) mScratch->busy = false;
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  Scratch* get() const { return mScratch; }

 private:
  Scratch* mScratch;
  std::unique_ptr<Scratch> mOwn;
};

// The batch's filter: skips the geometry the previous ray hit (tested apart), else asks the
// caller's.
class ZyLineSegIntersectArraySub : public ZyLineSegIntersectSub {
 public:
  explicit ZyLineSegIntersectArraySub(ZyLineSegIntersectSub* sub) : mSub(sub) {}
  int notify(ZyCollisionGeometry* geometry) override {
    if (geometry == mSkip) return 1;
    return mSub ? mSub->notify(geometry) : 0;
  }
  void skip(ZyCollisionGeometry* geometry) { mSkip = geometry; }

 private:
  ZyLineSegIntersectSub* mSub;
  ZyCollisionGeometry* mSkip = nullptr;
};

bool segmentIsSound(const double* start, const double* end, const char* caller) {
  if (!start || !end) return QelRefuse(caller, "Segment is null.\n");
  if (!QelIsFinite3(start) || !QelIsFinite3(end)) return QelRefuse(caller, "The segment is not finite.\n");
  return true;
}

// On a composite the child hit, else the model's own geometry.
void copyHit(const QelcLineSegIntersectResult& hit, ZyLineSegIntersectResult& out) {
  out.geometry = QelcModelGetCollisionGeometry(hit.childModel ? hit.childModel : hit.model);
  for (int k = 0; k < 3; ++k) out.position[k] = hit.point[k], out.normal[k] = hit.normal[k];
  out.distance = hit.distance;
  out.primitive = hit.id;
}

// Gathers the hits in the scratch's list.
bool allHits(const ZyCollisionGeometry* geometry, const double* start, const double* end,
             ZyArray<ZyLineSegIntersectResult>& hits, ZyLineSegIntersectSub* sub, Scratch& scratch) {
  QelcModel* model = geometry->getQelcModel();
  if (!model || !scratch.list.results) return false;
  QelcLineSegIntersectResultList& list = scratch.list;
  double from[3] = {start[0], start[1], start[2]}, to[3] = {end[0], end[1], end[2]};
  if (!QelcLineSegIntersectList(model, from, to, &list, sub) || list.empty()) return false;
  if (!geometry->getFilterBoxes().empty()) {
    for (unsigned i = 0; i < list.size();) {
      if (geometry->filterBoxesContain(list[i].point))
        list.erase(i);
      else
        ++i;
    }
  }
  hits.resize(list.size());
  for (unsigned i = 0; i < list.size(); ++i) copyHit(list[i], hits[i]);
  return !hits.empty();
}

bool oneHit(const ZyCollisionGeometry* geometry, const double* start, const double* end, bool firstHit,
            ZyLineSegIntersectResult* result, ZyLineSegIntersectSub* sub) {
  QelcModel* model = geometry->getQelcModel();
  if (!model) return false;
  QelcLineSegIntersectResult hit = {};
  hit.id = -1;
  if (result) {
    // Only compared, never followed: the record may name a geometry that is gone.
    hit.model = result->geometry == geometry ? model : nullptr;
    for (int k = 0; k < 3; ++k) hit.point[k] = result->position[k], hit.normal[k] = result->normal[k];
    hit.distance = result->distance;
    hit.id = result->primitive;
  }
  hit.firstHitOnly = firstHit ? 1 : 0;
  hit.triangleList = scratchTriangleList();
  double from[3] = {start[0], start[1], start[2]}, to[3] = {end[0], end[1], end[2]};
  if (!QelcLineSegIntersect(model, from, to, &hit, sub)) return false;
  if (geometry->getFilterBoxes().empty() || !geometry->filterBoxesContain(hit.point)) {
    if (result) copyHit(hit, *result);
    return true;
  }
  // The nearest hit lies in a filter box: the nearest one outside them all.
  ScratchLease lease;
  if (!lease.get()) return false;
  ZyArray<ZyLineSegIntersectResult>& hits = lease.get()->hits;
  const bool found = allHits(geometry, start, end, hits, sub, *lease.get());
  if (!hits.empty() && result) *result = hits[0];
  return found;
}

// The universe query on validated input; result is never null here.
bool universeHit(const ZyUniverse* universe, const double* start, const double* end, bool firstHit,
                 ZyLineSegIntersectResult* result, ZyLineSegIntersectSub* sub) {
  double to[3] = {end[0], end[1], end[2]};
  bool found = false;
  for (ZyCollisionGeometry* geometry : universe->getCollisionGeometries()) {
    if (!geometry) continue;
    if (sub) {
      const int answer = sub->notify(geometry);
      if (answer == 2) break;
      if (answer != 0) continue;
    }
    if (!oneHit(geometry, start, to, firstHit, result, sub)) continue;
    found = true;
    // Later geometries are tested only up to the nearest hit so far.
    for (int k = 0; k < 3; ++k) to[k] = result->position[k];
    if (firstHit) break;
  }
  return found;
}

}  // namespace

bool ZyLineSegIntersectWithCollisionGeometry(const ZyCollisionGeometry* geometry, const double start[3],
                                             const double end[3], ZyArray<ZyLineSegIntersectResult>& hits,
                                             ZyLineSegIntersectSub* sub) {
  QEL_REFUSE_NULL(geometry, false, "Geometry");
  if (!segmentIsSound(start, end, __func__)) return false;
  ScratchLease lease;
  return lease.get() && allHits(geometry, start, end, hits, sub, *lease.get());
}

bool ZyLineSegIntersectWithCollisionGeometry(const ZyCollisionGeometry* geometry, const double start[3],
                                             const double end[3], bool firstHit, ZyLineSegIntersectResult* result,
                                             ZyLineSegIntersectSub* sub) {
  QEL_REFUSE_NULL(geometry, false, "Geometry");
  if (!segmentIsSound(start, end, __func__)) return false;
  return oneHit(geometry, start, end, firstHit, result, sub);
}

bool ZyLineSegIntersect(const ZyUniverse* universe, const ZyMath::Vector3T<double>& start,
                        const ZyMath::Vector3T<double>& end, bool firstHit, ZyLineSegIntersectResult* result,
                        ZyLineSegIntersectSub* sub) {
  QEL_REFUSE_NULL(universe, false, "Universe");
  if (!segmentIsSound(start.data(), end.data(), __func__)) return false;
  ZyLineSegIntersectResult local;
  return universeHit(universe, start.data(), end.data(), firstHit, result ? result : &local, sub);
}

// Ray i first tries the geometry ray i - 1 hit (neighbouring rays mostly hit the same one), then
// searches the rest of the universe only up to that hit.
bool ZyLineSegArrayIntersect(ZyUniverse* universe, const double starts[][3], const double ends[][3], int count,
                             bool firstHit, ZyLineSegIntersectResult* results, ZyLineSegIntersectSub* sub) {
  if (!results) {
    LogError("ZyLineSegArrayIntersect : outOverlap can't be NULL.\n");
    return false;
  }
  QEL_REFUSE_NULL(universe, false, "Universe");
  QEL_REFUSE_IF(!starts || !ends, false, "Rays are null.\n");
  QEL_REFUSE_IF(count < 0, false, "The ray count %d is negative.\n", count);
  for (int i = 0; i < count; ++i)
    QEL_REFUSE_IF(!QelIsFinite3(starts[i]) || !QelIsFinite3(ends[i]), false, "Ray %d is not finite.\n", i);
  ZyLineSegIntersectArraySub batch(sub);
  ZyCollisionGeometry* previous = nullptr;
  bool found = false;
  for (int i = 0; i < count; ++i) {
    ZyLineSegIntersectResult& result = results[i];
    double e[3] = {ends[i][0], ends[i][1], ends[i][2]};
    batch.skip(previous);
    // On u/v-grid terrain the cast tries the previous ray's triangle first: it reads it from the
    // record it is given.
    const ZyLineSegIntersectResult given = result;
    if (previous && i > 0 && previous->getGeometry() &&
        previous->getGeometry()->isOfExactClassType(ZyTriangleMeshUVGrid::getStaticClassType()))
      result = results[i - 1];
    if (previous && oneHit(previous, starts[i], e, firstHit, &result, sub)) {
      found = true;
      for (int k = 0; k < 3; ++k) e[k] = result.position[k];
      // Only a nearer hit on another geometry replaces it.
      if (universeHit(universe, starts[i], e, firstHit, &result, &batch)) previous = result.geometry;
      continue;
    }
    result = given;
    if (universeHit(universe, starts[i], e, firstHit, &result, &batch)) {
      previous = result.geometry;
      found = true;
    } else {
      previous = nullptr;
      result.distance = DBL_MAX;
    }
  }
  return found;
}

// The ray from start along d = end - start, of length L: t = -(n · (start - a)) / (n · d), taken
// for 0 <= t <= 1 inside the triangle; the distance is t·L.
bool ZyLineSegTriangleIntersect(const double a[3], const double b[3], const double c[3], const double normal[3],
                                const double start[3], const double end[3], double hitPoint[3], double* distance) {
  QEL_REFUSE_IF(!a || !b || !c || !normal || !start || !end, false, "Input is null.\n");
  QEL_REFUSE_IF(!hitPoint || !distance, false, "Output is null.\n");
  QEL_REFUSE_IF(!QelIsFinite3(a) || !QelIsFinite3(b) || !QelIsFinite3(c) || !QelIsFinite3(normal) ||
                    !QelIsFinite3(start) || !QelIsFinite3(end),
                false, "The triangle or the segment is not finite.\n");
  using V3 = ZyMath::Vector3T<double>;
  const V3 from(start[0], start[1], start[2]), to(end[0], end[1], end[2]);
  const V3 d = to - from;
  const double length = d.length();
  if (length < 1e-14) return false;
  double best = 2.0;
  V3 hit;
  if (!TriangleLineSegment(V3(a[0], a[1], a[2]), V3(b[0], b[1], b[2]), V3(c[0], c[1], c[2]),
                           V3(normal[0], normal[1], normal[2]), from, to, d, length, &best, &hit, distance))
    return false;
  for (int k = 0; k < 3; ++k) hitPoint[k] = hit[k];
  return true;
}

bool ZyLineSegIntersectAABB(const double boxMin[3], const double boxMax[3], const double origin[3],
                            const double direction[3], double maxT) {
  QEL_REFUSE_IF(!boxMin || !boxMax || !origin || !direction, false, "Input is null.\n");
  QEL_REFUSE_IF(!QelIsFinite3(boxMin) || !QelIsFinite3(boxMax) || !QelIsFinite3(origin) ||
                    !QelIsFinite3(direction) || !std::isfinite(maxT),
                false, "The box or the ray is not finite.\n");
  double min[3] = {boxMin[0], boxMin[1], boxMin[2]}, max[3] = {boxMax[0], boxMax[1], boxMax[2]};
  double o[3] = {origin[0], origin[1], origin[2]}, d[3] = {direction[0], direction[1], direction[2]};
  double point[3], t = 0.0;
  FaceId face;
  const int answer = IxRayAABBOverlap(min, max, o, d, point, &t, &face);
  return answer == 2 || (answer == 1 && t <= maxT);
}

}  // namespace Zy

int QelcLineSegIntersectSubTest(Zy::ZyLineSegIntersectSub* subscriber, Zy::ZyCollisionGeometry* geometry) {
  return subscriber ? subscriber->notify(geometry) : 0;
}
