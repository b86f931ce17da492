// The triangle list's segment casts: a stepped search through the list's generators.
#include "IxTriangleListLineSegment.h"

#include <algorithm>
#include <cmath>

#include "IxPrimitiveLineSegment.h"
#include "IxSegmentCastInternal.h"
#include "IxTriangleMeshLineSegment.h"
#include "QelcModelPair.h"
#include "QelcPairsInternal.h"
#include "lsVec3Math.h"

namespace {

constexpr double kTiny = 1e-14;
constexpr double kBoxMargin = 0.1;

// The segment a + t·d, t in [0, 1], in the list's frame.
struct ListSegment {
  const lsTransform* T;
  lsVec3 a, b, d, dir;  // dir = d/len
  double len;

  // b moved to p, d, len and dir following; false when the segment becomes shorter than 1e-14.
  bool endAt(const lsVec3& p) {
    b = p;
    d = lsv::sub(b, a);
    len = lsv::length(d);
    if (len < kTiny) return false;
    dir = lsv::scale(d, 1.0 / len);
    return true;
  }
};

// Takes the world segment into the model's frame; false when it is shorter than 1e-14.
bool beginSegment(const QelcModel* model, const double* from, const double* to, ListSegment& s) {
  s.T = &QelcPairModelTransform(model);
  s.T->inverseTransform({from[0], from[1], from[2]}, s.a);
  lsVec3 b;
  s.T->inverseTransform({to[0], to[1], to[2]}, b);
  return s.endAt(b);
}

// The best hit so far; t above 1: none.
struct BestHit {
  double t = 2.0;
  lsVec3 point{};  // list frame
  double distance = 0.0;
  lsVec3 normal{};  // list frame, copied: the buffer is refilled by the next generator call
  int id = -1;
};

// One triangle against the whole segment with the running best parameter.
bool testTriangle(const ListSegment& s, const QelcUserTriangle& tri, BestHit& best) {
  const lsVec3 normal = {tri.normal[0], tri.normal[1], tri.normal[2]};
  double a[3] = {s.a.x, s.a.y, s.a.z}, b[3] = {s.b.x, s.b.y, s.b.z};
  if (!IxTriangleLineSegment(*tri.vertices[0], *tri.vertices[1], *tri.vertices[2], normal, a, b, s.d, s.len, &best.t,
                             &best.point, &best.distance))
    return false;
  best.normal = normal;
  best.id = static_cast<int>(tri.id);
  return true;
}

void report(const ListSegment& s, const BestHit& best, QelcLineSegIntersectResult* hit) {
  lsVec3 point, normal;
  s.T->transform(best.point, point);
  s.T->transformWithoutTranslate(best.normal, normal);
  hit->point[0] = point.x, hit->point[1] = point.y, hit->point[2] = point.z;
  hit->normal[0] = normal.x, hit->normal[1] = normal.y, hit->normal[2] = normal.z;
  hit->distance = best.distance;
  hit->id = best.id;
}

// How far the ray from p along u enters the box: the entry point and its distance (p itself and 0
// from inside); false on a miss.
bool rayEntersBox(double* min, double* max, const lsVec3& p, const lsVec3& u, lsVec3& entry, double& distance) {
  double origin[3] = {p.x, p.y, p.z}, dir[3] = {u.x, u.y, u.z}, at[3];
  FaceId face;
  if (IxRayAABBOverlap(min, max, origin, dir, at, &distance, &face) == 0) return false;
  entry = {at[0], at[1], at[2]};
  return true;
}

// Walks the part of the segment inside L's box grown by 0.1 in pieces, asking the segment
// generator for each piece's triangles and testing them against the whole segment; stops after
// the first piece that leaves best at a parameter of at most 1. True then.
bool searchPieces(QelcTriangleList* L, QelcModelPair* pair, const ListSegment& s, bool firstHitOnly,
                  BestHit& best) {
  if (!L->segmentGenerator) return best.t <= 1.0;
  double min[3], max[3];
  for (int k = 0; k < 3; ++k) min[k] = L->boxMin[k] - kBoxMargin, max[k] = L->boxMax[k] + kBoxMargin;
  lsVec3 entry, exit;
  double entryDistance, exitDistance;
  if (!rayEntersBox(min, max, s.a, s.dir, entry, entryDistance) || entryDistance > s.len) return best.t <= 1.0;
  // From the far end backwards; a segment grazing the box may miss it that way round.
  if (!rayEntersBox(min, max, s.b, lsv::scale(s.dir, -1.0), exit, exitDistance)) exit = entry, exitDistance = s.len;
  const double span = lsv::distance(entry, exit);
  int pieces = 1;
  double piece = span;
  if (s.len - (entryDistance + exitDistance) > 1.0) {
    const double size = L->segmentStepLength > 0.0
                            ? L->segmentStepLength
                            : std::min({max[0] - min[0], max[1] - min[1], max[2] - min[2]});
    pieces = static_cast<int>(std::clamp(std::trunc(span / size), 10.0, 100.0));
    piece = span / pieces;
  }
  for (int k = 0; k < pieces; ++k) {
    const lsVec3 start = lsv::along(entry, k * piece, s.dir), end = lsv::along(start, piece, s.dir);
    L->count = 0;
    L->segmentGenerator(pair, &start, &end, L);
    const uint32_t n = std::min(L->count, L->capacity);
    for (uint32_t i = 0; i < n; ++i)
      if (testTriangle(s, L->triangles[i], best) && firstHitOnly) break;
    if (best.t <= 1.0) return true;
  }
  return false;
}

// Tries the triangle of the record's last hit on this model first. Answers 1 with the hit
// reported, or 0 to search the whole segment.
int coherentCast(QelcTriangleList* L, QelcModelPair* pair, ListSegment& s, QelcLineSegIntersectResult* hit) {
  const int64_t id = hit->id;
  if (L->byIndexGenerator(pair, 1, &id, L) != 1 || !L->triangles || L->capacity < 1) return 0;
  BestHit best;
  if (!testTriangle(s, L->triangles[0], best)) {
    hit->id = -1;
    return 0;
  }
  // Otherwise only a nearer hit can replace it: the segment ends at the hit, whose parameter on
  // the cut segment is 1.
  if (hit->firstHitOnly <= 0 && s.endAt(best.point)) {
    best.t = 1.0;
    searchPieces(L, pair, s, false, best);
  }
  report(s, best, hit);
  return 1;
}

}  // namespace

int IxTriangleListLineSegment(QelcModel* model, double* from, double* to, QelcLineSegIntersectResult* hit,
                              Zy::ZyLineSegIntersectSub* /*sub*/) {
  if (!IxSegmentCastAccepted(__func__, model, from, to, hit, kQelcGeometryTriangleList, "triangle list")) return 0;
  QEL_REFUSE_IF(!hit->triangleList, 0, "The hit record has no scratch triangle list.\n");
  ListSegment s;
  if (!beginSegment(model, from, to, s)) return 0;
  QelcTriangleList* L = hit->triangleList;
  QelcTriangleListShallowCopy(L, reinterpret_cast<const QelcTriangleList*>(model->geometry));
  QelcModelPair pair;
  QelcModelPairReset(&pair, nullptr, model);
  if (hit->model == model && hit->id >= 0 && L->byIndexGenerator && coherentCast(L, &pair, s, hit)) return 1;
  BestHit best;
  if (searchPieces(L, &pair, s, hit->firstHitOnly > 0, best)) {
    report(s, best, hit);
    return 1;
  }
  hit->id = -1;
  return 0;
}

namespace {

int castOneTriangle(QelcModel* model, double* from, double* to, const QelcUserTriangle& triangle,
                    QelcLineSegIntersectResult* hit) {
  ListSegment s;
  BestHit best;
  if (!beginSegment(model, from, to, s) || !testTriangle(s, triangle, best)) return 0;
  report(s, best, hit);
  return 1;
}

}  // namespace

int IxModelTriangleLineSegment(QelcModel* model, double* from, double* to, QelcUserTriangle* triangle,
                               QelcLineSegIntersectResult* hit) {
  if (!IxSegmentCastAccepted(__func__, model, from, to, hit, kQelcGeometryTriangleList, "triangle list")) return 0;
  QEL_REFUSE_NULL(triangle, 0, "Triangle");
  return castOneTriangle(model, from, to, *triangle, hit);
}

int IxTriangleListTriangleLineSegment(QelcModel* model, double* from, double* to, int index,
                                      QelcLineSegIntersectResult* hit) {
  if (!IxSegmentCastAccepted(__func__, model, from, to, hit, kQelcGeometryTriangleList, "triangle list")) return 0;
  const auto* list = reinterpret_cast<const QelcTriangleList*>(model->geometry);
  QEL_REFUSE_IF(index < 0 || static_cast<uint32_t>(index) >= std::min(list->count, list->capacity), 0,
                "The index %d is outside the list's %u triangles.\n", index, list->count);
  return castOneTriangle(model, from, to, list->triangles[index], hit);
}

int QelcTriangleListLineSegmentRegisterInteraction() {
  QelcLineSegRegisterInteraction(kQelcGeometryTriangleList, IxTriangleListLineSegment);
  return 1;
}
