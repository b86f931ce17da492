// The half-edge connectivity build: twins, edge angles, T-junction links and the reports of
// edges the collision response may mishandle.
#include <Zy/ZyTriangleMeshData>

#include "ZyTriangleMeshDataInternal.h"
#include "QelCheck.h"
#include "dovqsort.h"

#include <functional>

namespace Zy {

using MeshDetail::next;
using MeshDetail::prev;

namespace {

constexpr double kOppositeCos = -0.99999999;  // two edges run opposite along one line
constexpr double kSameCos = 0.99999999;
constexpr int kNoMatch = -2;
constexpr int kExactTwin = -1;
constexpr int kType3Walk = 129;
// During the sweep: a half-edge whose twin was taken by a later link. It counts as linked, so
// the sweep does not pair it again from the edge's other end; it ends up without a twin.
constexpr uint32_t kDisplaced = 0xFFFFFFFEu;

int compareOrder(const void* a, const void* b, const void* context) {
  return ZyTriangleMeshData::compareEdges2(*static_cast<const uint32_t*>(a), *static_cast<const uint32_t*>(b),
                                           static_cast<const ZyTriangleMeshData::HalfEdge*>(context));
}

// -1, 0, 1 for p before, with, after q in descending address order.
int descending(const void* p, const void* q) {
  const std::less<const void*> less;
  if (less(q, p)) return -1;
  if (less(p, q)) return 1;
  return 0;
}

}  // namespace

struct ZyTriangleMeshData::EdgeCounts {
  int linked = 0;
  int duplicated = 0;
  int flipped = 0;
};

int ZyTriangleMeshData::compareEdges2(uint32_t i, uint32_t j, const HalfEdge* halfEdges) {
  return descending(halfEdges[i].vertex, halfEdges[j].vertex);
}

int ZyTriangleMeshData::compareEdges(uint32_t i, uint32_t j, const HalfEdge* halfEdges) {
  const std::less<const void*> less;
  const auto ends = [&](uint32_t k, const void*& lo, const void*& hi) {
    const void* a = halfEdges[k].vertex;
    const void* b = halfEdges[next(k)].vertex;
    lo = less(a, b) ? a : b;
    hi = less(a, b) ? b : a;
  };
  const void *loI, *hiI, *loJ, *hiJ;
  ends(i, loI, hiI);
  ends(j, loJ, hiJ);
  const int byLow = descending(loI, loJ);
  return byLow != 0 ? byLow : descending(hiI, hiJ);
}

// cos = n_e · n_f, sin = d · (n_e × n_f) with d the unit direction of e, into both records.
void ZyTriangleMeshData::computeEdgeAngles(uint32_t e, uint32_t f) {
  const Vec3& ne = mFaceNormals[e / 3];
  const Vec3& nf = mFaceNormals[f / 3];
  Vec3 d = *mHalfEdges[next(e)].vertex - *mHalfEdges[e].vertex;
  if (d.normalize() == 0.0) d = Vec3(1.0, 0.0, 0.0);
  const float cos = static_cast<float>(ne.dot(nf));
  const float sin = static_cast<float>(d.dot(ne.cross(nf)));
  mHalfEdges[e].cosine = mHalfEdges[f].cosine = cos;
  mHalfEdges[e].sine = mHalfEdges[f].sine = sin;
}

// Links e and f (as twins when setTwin) and writes their angles; true when both start at the
// same vertex.
bool ZyTriangleMeshData::linkEdges(uint32_t e, uint32_t f, bool setTwin) {
  if (setTwin) {
    mHalfEdges[e].twin = f;
    mHalfEdges[f].twin = e;
    mAllNeighbors[e] = f;
    mAllNeighbors[f] = e;
    computeEdgeAngles(e, f);
  } else {
    // A half-edge with an exact twin keeps the twin as its neighbour and the angles they share.
    const HalfEdge keepE = mHalfEdges[e];
    const HalfEdge keepF = mHalfEdges[f];
    computeEdgeAngles(e, f);
    const auto twinned = [](const HalfEdge& h) { return h.twin != kNone && h.twin != kDisplaced; };
    if (twinned(keepE))
      mHalfEdges[e] = keepE;
    else
      mAllNeighbors[e] = f;
    if (twinned(keepF))
      mHalfEdges[f] = keepF;
    else
      mAllNeighbors[f] = e;
  }
  return mHalfEdges[e].vertex == mHalfEdges[f].vertex;
}

// -1 when y is x's exact twin; for two edges sharing one endpoint and running opposite along
// one line (a T-junction), the one that starts where the other ends; else kNoMatch.
int ZyTriangleMeshData::compareEdges3(uint32_t x, uint32_t y) const {
  const Vec3* x0 = mHalfEdges[x].vertex;
  const Vec3* x1 = mHalfEdges[next(x)].vertex;
  const Vec3* y0 = mHalfEdges[y].vertex;
  const Vec3* y1 = mHalfEdges[next(y)].vertex;
  const bool meetsEnd = y0 == x1;
  const bool meetsStart = y1 == x0;
  if (meetsEnd && meetsStart) return kExactTwin;
  if (meetsEnd == meetsStart) return kNoMatch;
  Vec3 dx = *x1 - *x0;
  Vec3 dy = *y1 - *y0;
  dx.normalize();
  dy.normalize();
  if (!(dx.dot(dy) < kOppositeCos)) return kNoMatch;
  return static_cast<int>(meetsStart ? x : y);
}

bool ZyTriangleMeshData::sameDirection(const Vec3& d, uint32_t h) const {
  Vec3 dh = *mHalfEdges[next(h)].vertex - *mHalfEdges[h].vertex;
  dh.normalize();
  return d.dot(dh) > kSameCos;
}

void ZyTriangleMeshData::matchEdges(uint32_t e, uint32_t f, int kind, ZyArray<IntPair>& type2, EdgeCounts& counts) {
  bool flipped;
  if (kind == kExactTwin) {
    ++counts.linked;
    const uint32_t oldE = mHalfEdges[e].twin;
    const uint32_t oldF = mHalfEdges[f].twin;
    if (oldE != oldF) ++counts.duplicated;  // a third triangle on this edge
    // The last link wins; the half-edge it displaces becomes an orphan, so twins stay mutual.
    for (const uint32_t old : {oldE, oldF}) {
      if (old == kNone || old == kDisplaced || old == e || old == f) continue;
      mHalfEdges[old].twin = kDisplaced;
      if (mAllNeighbors[old] == e || mAllNeighbors[old] == f) mAllNeighbors[old] = kNone;
      mHalfEdges[old].cosine = mHalfEdges[old].sine = -2.0f;
    }
    flipped = linkEdges(e, f, true);
  } else {
    type2.push_back(static_cast<uint32_t>(kind) == e ? IntPair{static_cast<int32_t>(e), static_cast<int32_t>(f)}
                                                      : IntPair{static_cast<int32_t>(f), static_cast<int32_t>(e)});
    flipped = linkEdges(e, f, false);
  }
  if (flipped) ++counts.flipped;
}

// Scans the sort group of the half-edges that start where `start` does, from start's position
// back to the first of the group, then forward; returns the first accepted one, else kNone. An
// order entry that names no half-edge ends the scan (refused).
template <class Accept>
static uint32_t scanGroup(const ZyArray<uint32_t>& order, const ZyArray<ZyTriangleMeshData::HalfEdge>& he,
                          uint32_t start, Accept accept) {
  const ZyTriangleMeshData::Vec3* v = he[start].vertex;
  bool bad = false;
  const auto vertexAt = [&](size_t i) -> const ZyTriangleMeshData::Vec3* {
    if (order[i] < he.size()) return he[order[i]].vertex;
    if (!bad) QelRefuseIn(MeshDetail::kScope, "findType3Type", "the order names half-edge %u of %zu.\n", order[i], he.size());
    bad = true;
    return nullptr;
  };
  // The group is found by bisection in the descending order of vertex objects.
  size_t lo = 0, hi = order.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const ZyTriangleMeshData::Vec3* at = vertexAt(mid);
    if (bad) return ZyTriangleMeshData::kNone;
    if (descending(at, v) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  size_t end = lo;
  while (end < order.size() && vertexAt(end) == v) ++end;
  if (bad) return ZyTriangleMeshData::kNone;
  size_t pos = lo;
  while (pos < end && order[pos] != start) ++pos;
  for (size_t i = pos + 1; i-- > lo;)
    if (i < end && order[i] != start && accept(order[i])) return order[i];
  for (size_t i = pos + 1; i < end; ++i)
    if (order[i] != start && accept(order[i])) return order[i];
  return ZyTriangleMeshData::kNone;
}

ZyTriangleMeshData::IntPair ZyTriangleMeshData::findType3Type(IntPair pair, const ZyArray<uint32_t>& order) {
  QEL_REFUSE_IN(MeshDetail::kScope,
                pair.first < 0 || pair.second < 0 || static_cast<size_t>(pair.first) >= mHalfEdges.size() ||
                    static_cast<size_t>(pair.second) >= mHalfEdges.size() || order.size() != mHalfEdges.size(),
                (IntPair{-1, -1}), "the pair (%d, %d) does not name two half-edges of the build.\n", pair.first,
                pair.second);
  const uint32_t e1 = static_cast<uint32_t>(pair.first);
  const uint32_t e2 = static_cast<uint32_t>(pair.second);
  Vec3 d1 = *mHalfEdges[next(e1)].vertex - *mHalfEdges[e1].vertex;
  Vec3 d2 = *mHalfEdges[next(e2)].vertex - *mHalfEdges[e2].vertex;
  const double l1 = d1.normalize();
  const double l2 = d2.normalize();
  if (l2 <= l1) {
    // e2 ends inside e1: look for the edge that goes on from e2's start along e1, unless e2
    // already starts where e1 ends.
    if (mHalfEdges[e2].vertex == mHalfEdges[next(e1)].vertex) return {pair.first, -1};
    ZY_DEBUG_ASSERT(mAllNeighbors[e1] != kNone, "error finding type 3 edge\n");
    uint32_t current = mHalfEdges[prev(e2)].twin;
    for (int i = 0; i < kType3Walk && current != kNone; ++i) {
      const uint32_t h = prev(current);
      if (h == e2 || mAllNeighbors[h] == e1) break;
      if (sameDirection(d2, h)) {
        linkEdges(e1, h, false);
        return {pair.first, static_cast<int32_t>(h)};
      }
      current = mHalfEdges[h].twin;
    }
    const uint32_t c = scanGroup(order, mHalfEdges, e2, [&](uint32_t k) {
      return mAllNeighbors[prev(k)] == kNone && sameDirection(d2, prev(k));
    });
    if (c == kNone) return {pair.first, -1};
    linkEdges(e1, prev(c), false);
    return {pair.first, static_cast<int32_t>(prev(c))};
  }
  // The mirror: e1 ends inside e2.
  const uint32_t n1 = next(e1);
  if (mHalfEdges[n1].vertex == mHalfEdges[e2].vertex) return {-1, pair.second};
  uint32_t current = mHalfEdges[n1].twin;
  for (int i = 0; i < kType3Walk && current != kNone; ++i) {
    const uint32_t h = next(current);
    if (h == n1 || mAllNeighbors[h] == e2) break;
    if (sameDirection(d1, h)) {
      linkEdges(h, e2, false);
      return {static_cast<int32_t>(h), pair.second};
    }
    current = mHalfEdges[h].twin;
  }
  const uint32_t c = scanGroup(order, mHalfEdges, n1,
                               [&](uint32_t k) { return mAllNeighbors[k] == kNone && sameDirection(d1, k); });
  if (c == kNone) return {-1, pair.second};
  linkEdges(c, e2, false);
  return {static_cast<int32_t>(c), pair.second};
}

void ZyTriangleMeshData::buildHalfEdges() {
  if (mState == kEmpty || mState == kBuilt) return;
  mState = kBuilt;
  mVertexPointers.clear();
  const uint32_t n = static_cast<uint32_t>(mHalfEdges.size());
  if (n == 0) {
    deleteLookUp();
    if (mDegenerate > 0)
      LogDebug("ZyTriangleMeshData::buildHalfEdges - ignored %d degenerate triangles.\n", static_cast<int>(mDegenerate));
    return;
  }
  for (uint32_t k = 0; k < n; ++k) {
    mHalfEdges[k].twin = kNone;
    mHalfEdges[k].cosine = mHalfEdges[k].sine = -2.0f;
    mAllNeighbors[k] = kNone;
  }
  // Sorted by vertex object, the half-edges leaving one vertex lie next to each other.
  ZyArray<uint32_t> order;
  order.resize(n);
  if (order.size() != n) return;  // out of memory (logged)
  for (uint32_t k = 0; k < n; ++k) order[k] = k;
  dovqsort(reinterpret_cast<char*>(order.data()), n, sizeof(uint32_t), compareOrder, mHalfEdges.data());

  ZyArray<IntPair> type2;
  type2.reserve(32);
  EdgeCounts counts;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const uint32_t a = order[i];
    const Vec3* p = mHalfEdges[a].vertex;
    const uint32_t pa = prev(a);
    for (uint32_t j = i + 1; j < n && mHalfEdges[order[j]].vertex == p; ++j) {
      const uint32_t b = order[j];
      const uint32_t pb = prev(b);
      if (mHalfEdges[pb].twin == kNone || mHalfEdges[a].twin == kNone) {
        const int kind = compareEdges3(a, pb);
        if (kind != kNoMatch) {
          matchEdges(a, pb, kind, type2, counts);
          continue;
        }
      }
      if (mHalfEdges[pa].twin == kNone || mHalfEdges[b].twin == kNone) {
        const int kind = compareEdges3(pa, b);
        if (kind != kNoMatch) matchEdges(b, pa, kind, type2, counts);
      }
    }
  }

  for (HalfEdge& h : mHalfEdges)
    if (h.twin == kDisplaced) h.twin = kNone;

  int type3 = 0;
  for (const IntPair& start : type2) {
    IntPair p = start;
    // Each step moves along the line to another half-edge; n steps bound any odd mesh.
    for (uint32_t steps = 0; p.first >= 0 && p.second >= 0 && steps < n; ++steps) {
      p = findType3Type(p, order);
      if (p.first >= 0 && p.second >= 0) ++type3;
    }
  }

  int orphans = 0;
  for (const HalfEdge& h : mHalfEdges)
    if (h.twin == kNone) ++orphans;
  if (counts.duplicated > 0)
    LogDebug("ZyTriangleMeshData::buildHalfEdges: there were %d duplicated edges. The mesh might cause invalid "
             "collision response.\n",
             counts.duplicated);
  if (counts.flipped > 0)
    LogDebug("ZyTriangleMeshData::buildHalfEdges: there were %d flipped edges. The mesh might cause invalid collision "
             "response.\n",
             counts.flipped);
  if (!type2.empty())
    LogDebug("ZyTriangleMeshData::buildHalfEdges: there were %d type2 edges (two adjacent edges sharing only one "
             "vertex).\n",
             static_cast<int>(type2.size()));
  if (type3 > 0)
    LogDebug("ZyTriangleMeshData::buildHalfEdges: there were %d type3 edges (two adjacent edges sharing no vertex).\n",
             type3);
  if (orphans > 0)
    LogDebug("ZyTriangleMeshData::buildHalfEdges: there were %d orphan edges. Internal orphan edges may cause invalid "
             "collision response.\n",
             orphans);
  if (mDegenerate > 0)
    LogDebug("ZyTriangleMeshData::buildHalfEdges - ignored %d degenerate triangles.\n", static_cast<int>(mDegenerate));
  deleteLookUp();
}

}  // namespace Zy
