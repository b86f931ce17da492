// The reductions of particular pair families on top of the general one: the convex reduction,
// which spreads one convex pair's penetration or intersection volume over the kept contacts, its
// box-capsule and box-cylinder variant, the group filter of primitive versus triangle-list
// pairs, and the volume estimate of a contact set that they rest on.
#include <ZyFoundation/ZyLog.h>
#include <ZyMath/Vector3T.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include <libqhull_r/qhull_ra.h>

#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelQhullRun.h"
#include "QelScalar.h"
#include "QelcContactSimplify.h"
#include "QelcModelPair.h"
#include "QelcRequest.h"
#include "QelcTriangleList.h"
#include "lsTransform.h"
#include "lsVec3Math.h"

namespace {

using lsv::across;
using lsv::add;
using lsv::dot;
using lsv::length2;
using lsv::scale;
using lsv::sub;

constexpr double kTinyVolume = 1e-14;   // volume of point, segment and flat sets; smallest radius
constexpr double kFlatHeight = 1e-7;    // a set no thicker than this is flat
constexpr double kDegenerateCross = 1e-7;
constexpr double kDeepShare = 0.999;    // of d: deeper input contacts make the pair deep
constexpr int kMostWeighedContacts = 127;
constexpr int kInlinePoints = 32;
constexpr int kInlineAngles = 16;
constexpr const char* kVolumeLabel = "QelcContactComputeIntersectionVolume";

// det(a, b, c) = a · (b × c).
double triple(const lsVec3& a, const lsVec3& b, const lsVec3& c) {
  lsVec3 x;
  lsVec3::cross(b, c, x);
  return dot(a, x);
}

lsVec3 meanPosition(const QelcContact* contacts, int count) {
  lsVec3 sum = {0.0, 0.0, 0.0};
  for (int i = 0; i < count; ++i) sum = add(sum, contacts[i].position);
  return scale(sum, 1.0 / count);
}

// Points with room for kInlinePoints in place and the rest from the memory table.
class PointList {
 public:
  ~PointList() {
    if (mPoints != mInline) QelMemoryAPI->destroy(mPoints);
  }
  bool reserve(int n) {
    if (n <= kInlinePoints) return true;
    mPoints = static_cast<lsVec3*>(QelMemoryAPI->create(sizeof(lsVec3) * size_t(n)));
    if (mPoints) return true;
    Zy::LogError("QelcContactComputeIntersectionVolume: Cannot allocate %d points.\n", n);
    mPoints = mInline;
    return false;
  }
  void push(const lsVec3& p) { mPoints[mCount++] = p; }
  lsVec3* data() { return mPoints; }
  int count() const { return mCount; }

 private:
  lsVec3 mInline[kInlinePoints];
  lsVec3* mPoints = mInline;
  int mCount = 0;
};

// The contacts' positions and, with bothSurfaces, every set contact's point on the other surface,
// moved by their mean (returned).
bool collectCentredPoints(const QelcContact* contacts, int count, bool bothSurfaces, PointList& points,
                          lsVec3& mean) {
  if (!points.reserve(bothSurfaces ? 2 * count : count)) return false;
  for (int i = 0; i < count; ++i) {
    const QelcContact& c = contacts[i];
    points.push(c.position);
    if (bothSurfaces && (c.surfaceIndex == kQelcContactSurfaceA || c.surfaceIndex == kQelcContactSurfaceB)) {
      double other[3];
      QelcContactGetPosition(&c, c.surfaceIndex == kQelcContactSurfaceA ? 1 : 0, other);
      points.push({other[0], other[1], other[2]});
    }
  }
  lsVec3 sum = {0.0, 0.0, 0.0};
  for (int i = 0; i < points.count(); ++i) sum = add(sum, points.data()[i]);
  mean = scale(sum, 1.0 / points.count());
  for (int i = 0; i < points.count(); ++i) points.data()[i] = sub(points.data()[i], mean);
  return true;
}

// True when the points lie within kFlatHeight of one plane: the plane through the first point,
// the point farthest from it and the point farthest from that line.
bool isFlat(const lsVec3* p, int n) {
  int a = 0;
  for (int i = 1; i < n; ++i)
    if (length2(sub(p[i], p[0])) > length2(sub(p[a], p[0]))) a = i;
  const lsVec3 axis = sub(p[a], p[0]);
  if (!(length2(axis) > 0.0)) return true;
  lsVec3 best = {0.0, 0.0, 0.0};
  for (int i = 1; i < n; ++i) {
    lsVec3 x;
    lsVec3::cross(axis, sub(p[i], p[0]), x);
    if (length2(x) > length2(best)) best = x;
  }
  const double area = lsv::length(best);
  if (!(area > 0.0)) return true;
  const lsVec3 normal = scale(best, 1.0 / area);
  for (int i = 1; i < n; ++i)
    if (std::fabs(dot(sub(p[i], p[0]), normal)) > kFlatHeight) return false;
  return true;
}

// The hull of qhull's last run as tetrahedra from the origin: each facet's vertices ordered
// counter-clockwise around its outward normal and fanned from the first,
//   V = Σ a · (b × c) / 6,   centre = Σ V_t (a + b + c) / 4 / V   (the origin is the fourth corner).
double hullVolumeFromFacets(qhT* qh, lsVec3& centre) {
  double volume = 0.0;
  lsVec3 moment = {0.0, 0.0, 0.0};
  facetT* facet;
  FORALLfacets {
    const int n = qh_setsize(qh, facet->vertices);
    if (n < 3 || n > 64 || facet->normal == nullptr) continue;
    lsVec3 corner[64];
    vertexT **vertexp, *vertex;
    int k = 0;
    FOREACHvertex_(facet->vertices) corner[k++] = {vertex->point[0], vertex->point[1], vertex->point[2]};
    const ZyMath::Vector3T<double> normal(facet->normal[0], facet->normal[1], facet->normal[2]);
    ZyMath::Vector3T<double> u, v;
    normal.planeSpace(u, v);  // (normal, u, v) right-handed: angles from u to v run counter-clockwise
    lsVec3 mid = {0.0, 0.0, 0.0};
    for (int i = 0; i < n; ++i) mid = add(mid, corner[i]);
    mid = scale(mid, 1.0 / n);
    double angle[64];
    for (int i = 0; i < n; ++i) {
      const lsVec3 d = sub(corner[i], mid);
      angle[i] = std::atan2(d.x * v[0] + d.y * v[1] + d.z * v[2], d.x * u[0] + d.y * u[1] + d.z * u[2]);
    }
    int order[64];
    for (int i = 0; i < n; ++i) order[i] = i;
    std::sort(order, order + n, [&](int a, int b) { return angle[a] < angle[b]; });
    const lsVec3& a = corner[order[0]];
    for (int i = 1; i + 1 < n; ++i) {
      const lsVec3& b = corner[order[i]];
      const lsVec3& c = corner[order[i + 1]];
      const double t = triple(a, b, c) / 6.0;
      volume += t;
      moment = add(moment, scale(add(add(a, b), c), t / 4.0));
    }
  }
  centre = volume != 0.0 ? scale(moment, 1.0 / volume) : lsVec3{0.0, 0.0, 0.0};
  return volume;
}

// qhull's hull of the centred points; accepts its results 0 and 5. Volume 0 and centre 0 when
// qhull gives none.
double qhullVolume(PointList& points, lsVec3& centre) {
  QelQhullRun hull;
  centre = {0.0, 0.0, 0.0};
  double volume = 0.0;
  const int code = hull.run(3, points.count(), &points.data()->x, "qhull Qt");
  if (code == qh_ERRnone || code == qh_ERRqhull) volume = hullVolumeFromFacets(hull.state(), centre);
  hull.releaseAndReport(kVolumeLabel);
  return volume;
}

// Volume and centre of two to four contacts; false for any other count.
//   2, 3: S = Σ s_i; S < 0 (or always, weighted): centre Σ s_i p_i / S, volume −S;
//         else the plain mean and kTinyVolume.
//   4:    |det(p1 − p0, p2 − p0, p3 − p0)| / 6 at the mean.
bool smallSetVolume(const QelcContact* contacts, int count, bool alwaysWeighted, lsVec3& centre, double& volume) {
  if (count == 2 || count == 3) {
    double S = 0.0;
    lsVec3 weighted = {0.0, 0.0, 0.0};
    for (int i = 0; i < count; ++i) {
      S += contacts[i].separation;
      weighted = add(weighted, scale(contacts[i].position, contacts[i].separation));
    }
    if (S < 0.0 || (alwaysWeighted && S != 0.0)) {
      centre = scale(weighted, 1.0 / S);
      volume = -S;
    } else {
      centre = meanPosition(contacts, count);
      volume = alwaysWeighted ? -S : kTinyVolume;
    }
    return true;
  }
  if (count == 4) {
    const lsVec3& p0 = contacts[0].position;
    volume = std::fabs(triple(sub(contacts[1].position, p0), sub(contacts[2].position, p0),
                              sub(contacts[3].position, p0))) /
             6.0;
    centre = meanPosition(contacts, count);
    return true;
  }
  return false;
}

bool volumeInputIsValid(const char* function, const QelcContact* contacts, int count) {
  if (count < 1) return QelRefuse(function, "Contact count %d is below 1.\n", count);
  if (!contacts) return QelRefuse(function, "Contacts are null.\n");
  return true;
}

// ---- Shares of the convex reductions ----

// Shares total over n contacts inversely to their distances r_i from a centre, relative to the
// first one's:  b = total / (1 + Σ_{i≥1, r_i > 1e-14} r_0 / r_i),  contact 0 gets b, contact i
// b r_0 / r_i (b when r_i <= 1e-14), so nearer contacts carry more.
template <class Distance, class Give>
void shareInverseToDistance(int n, double total, Distance r, Give give) {
  if (n <= 0) return;
  if (n == 1) {
    give(0, total);
    return;
  }
  const double r0 = r(0);
  double sum = 1.0;
  for (int i = 1; i < n; ++i) {
    const double ri = r(i);
    if (ri > kTinyVolume) sum += r0 / ri;
  }
  const double b = total / sum;
  give(0, b);
  for (int i = 1; i < n; ++i) {
    const double ri = r(i);
    give(i, ri > kTinyVolume ? b * r0 / ri : b);
  }
}

// Distance of p from centre measured across the unit normal n.
double distanceAcross(const lsVec3& p, const lsVec3& centre, const lsVec3& n) {
  return lsv::length(across(sub(p, centre), n));
}

struct VectorAngle {
  int index;       // of the contact in the result
  double x, y;     // position relative to the centre, across the first kept normal
  double angle;    // atan2(y, x)
  double area;     // of the triangle centre, this contact, the next one around
  double shared;   // mean of this and the previous triangle's area
  double weight;
};

// A record fits in the room of a contact, so an input buffer holds the records of every contact
// kept from it.
static_assert(sizeof(VectorAngle) <= sizeof(QelcContact) && alignof(VectorAngle) <= alignof(QelcContact));

bool overlap(const void* a, size_t aBytes, const void* b, size_t bBytes) {
  const auto p = reinterpret_cast<std::uintptr_t>(a), q = reinterpret_cast<std::uintptr_t>(b);
  return p < q + bBytes && q < p + aBytes;
}

// Angle records for the n contacts kept in the result, in scratch that exists: kInlineAngles in
// place; more in the input buffer, free once the kept contacts are in the result, unless it is
// the result's own buffer; else in a block of the result's contact pool. Null when none has room.
class AngleList {
 public:
  AngleList(QelcIntersectResult* result, QelcContact* input, int n) {
    if (n <= kInlineAngles) {
      mRecords = mInline;
      return;
    }
    const size_t bytes = sizeof(VectorAngle) * size_t(n);
    if (!overlap(input, bytes, result->contacts, sizeof(QelcContact) * size_t(n))) {
      mRecords = make(input, n);
      return;
    }
    mBlock.emplace(result);
    if (mBlock->block && sizeof(QelcContact) * size_t(mBlock->capacity) >= bytes) mRecords = make(mBlock->block, n);
  }
  VectorAngle* data() { return mRecords; }

 private:
  static VectorAngle* make(void* storage, int n) {
    auto* records = static_cast<VectorAngle*>(storage);
    for (int i = 0; i < n; ++i) ::new (static_cast<void*>(records + i)) VectorAngle();
    return std::launder(records);
  }

  VectorAngle mInline[kInlineAngles];
  VectorAngle* mRecords = nullptr;
  std::optional<QelcLocalContactInfo> mBlock;  // gives its block back with the list
};

// Step 7: weights from the polygon of the kept contacts around c, seen along the first kept
// normal. Triangle k spans c, contact k and contact k + 1 (area_k = (x_k y_k+1 − y_k x_k+1) / 2);
// contact k shares half of each triangle beside it, shared_k = (area_k−1 + area_k) / 2, and its
// weight is (S − shared_k) / Σ (S − shared_j) with S = Σ shared_j. False for a degenerate
// polygon (some doubled area below 1e-7) or no room for the records (logged under function's
// name). input is the buffer the kept contacts came from.
bool polygonWeights(const char* function, QelcIntersectResult* result, QelcContact* input, int kept, const lsVec3& c,
                    double V, double d, bool normalize) {
  AngleList list(result, input, kept);
  VectorAngle* r = list.data();
  if (!r) {
    Zy::LogDebug("%s: No room for %d angle records; the contacts share by distance.\n", function, kept);
    return false;
  }
  double axis[3] = {result->contacts[0].normal.x, result->contacts[0].normal.y, result->contacts[0].normal.z};
  QelVector3NormalizeOr(axis, QelVector3UnitX());
  const lsVec3 n = {axis[0], axis[1], axis[2]};
  ZyMath::Vector3T<double> u, v;
  ZyMath::Vector3T<double>(axis).planeSpace(u, v);
  for (int i = 0; i < kept; ++i) {
    const lsVec3 q = across(sub(result->contacts[i].position, c), n);
    r[i] = {i, q.x * u[0] + q.y * u[1] + q.z * u[2], q.x * v[0] + q.y * v[1] + q.z * v[2], 0.0, 0.0, 0.0, 0.0};
    r[i].angle = std::atan2(r[i].y, r[i].x);
  }
  std::sort(r, r + kept, [](const VectorAngle& a, const VectorAngle& b) { return a.angle < b.angle; });
  for (int k = 0; k < kept; ++k) {
    const VectorAngle& next = r[(k + 1) % kept];
    const double cross = r[k].x * next.y - r[k].y * next.x;
    if (cross < kDegenerateCross) return false;
    r[k].area = cross / 2.0;
  }
  double S = 0.0;
  for (int k = 0; k < kept; ++k) {
    r[k].shared = (r[(k + kept - 1) % kept].area + r[k].area) / 2.0;
    S += r[k].shared;
  }
  double rawSum = 0.0;
  for (int k = 0; k < kept; ++k) rawSum += S - r[k].shared;
  for (int k = 0; k < kept; ++k) {
    r[k].weight = (S - r[k].shared) / rawSum;
    QelcContact& contact = result->contacts[r[k].index];
    if (normalize) {
      contact.volume = 0.0;
      contact.separation = d * r[k].weight;
    } else {
      contact.volume = V * r[k].weight;
    }
  }
  return true;
}

// Without a pair the reduction reports QelcContactSimplify's one error, as every reduction entry.
bool requestOf(const char* function, QelcIntersectResult* result, const QelcRequest*& request) {
  if (!result->pair) {
    Zy::LogError("QelcContactSimplify: result with a valid pair required.\n");
    return false;
  }
  request = result->pair->request;
  return request != nullptr || QelRefuse(function, "Pair has no request.\n");
}

bool convexInputIsValid(const char* function, const QelcContact* contacts, int count,
                        const QelcIntersectResult* result, double d) {
  if (!result) return QelRefuse(function, "Result is null.\n");
  if (count < 0) return QelRefuse(function, "Contact count %d is negative.\n", count);
  if (count > 0 && !contacts) return QelRefuse(function, "Contacts are null.\n");
  if (!std::isfinite(d)) return QelRefuse(function, "Separation %g is not finite.\n", d);
  if (result->capacity < 0) return QelRefuse(function, "Result capacity %d is negative.\n", result->capacity);
  if (result->capacity > 0 && !result->contacts) return QelRefuse(function, "Result has no contact buffer.\n");
  return true;
}

// ---- Triangle-list groups ----

bool groupPenetrates(const QelcContact* contacts, int count) {
  for (int i = 0; i < count; ++i)
    if (contacts[i].separation < 0.0) return true;
  return false;
}

// Drops the groups without a penetrating contact, moving later groups and contacts down; the
// result's normal becomes group 0's.
void dropShallowGroups(QelcIntersectResult* result) {
  int groups = 0, written = 0, start = 0;
  for (int g = 0; g < result->groupCount; ++g) {
    QelcContactGroup group = result->groups[g];
    const int n = std::clamp(group.count, 0, std::max(result->contactCount - start, 0));
    if (groupPenetrates(result->contacts + start, n)) {
      if (written != start)
        std::memmove(static_cast<void*>(result->contacts + written), result->contacts + start,
                     sizeof(QelcContact) * size_t(n));
      group.count = n;
      result->groups[groups++] = group;
      written += n;
    }
    start += n;
  }
  result->groupCount = groups;
  result->contactCount = written;
  if (groups > 0) result->normal = result->groups[0].normal;
}

struct TriGroup {
  lsVec3 normal;    // in the list's frame
  lsVec3 centroid;  // of the group's triangle
  double depth;     // min(0, smallest separation)
  bool known;       // the triangle exists
  int first, count; // its contacts
};

}  // namespace

// ---- Volume ----

double QelcContactComputeIntersectionVolume(const QelcContact* contacts, int count, lsVec3& centre,
                                            bool bothSurfaces) {
  if (!volumeInputIsValid(__func__, contacts, count)) return 0.0;
  if (count == 1) {
    centre = contacts[0].position;
    return kTinyVolume;
  }
  double volume = 0.0;
  if (smallSetVolume(contacts, count, false, centre, volume)) return volume;
  PointList points;
  lsVec3 mean;
  if (!collectCentredPoints(contacts, count, bothSurfaces, points, mean)) {
    centre = meanPosition(contacts, count);
    return kTinyVolume;
  }
  // A flat set has no hull to speak of (and qhull would refuse it noisily).
  if (isFlat(points.data(), points.count())) {
    centre = mean;
    return kTinyVolume;
  }
  lsVec3 local;
  volume = qhullVolume(points, local);
  if (!(volume > 0.0)) {
    centre = mean;
    return kTinyVolume;
  }
  centre = add(local, mean);
  return volume;
}

double QelcContactComputeIntersectionVolumeQHull(const QelcContact* contacts, int count, lsVec3& centre,
                                                 bool bothSurfaces) {
  if (!volumeInputIsValid(__func__, contacts, count)) return 0.0;
  if (count == 1) {
    centre = contacts[0].position;
    return -contacts[0].separation;
  }
  double volume = 0.0;
  if (smallSetVolume(contacts, count, true, centre, volume)) return volume;
  PointList points;
  lsVec3 mean;
  if (!collectCentredPoints(contacts, count, bothSurfaces, points, mean)) {
    centre = meanPosition(contacts, count);
    return 0.0;
  }
  lsVec3 local;
  volume = qhullVolume(points, local);
  centre = add(local, mean);
  return volume;
}

// ---- Convex reductions ----

int QelcSimplifyConvexContacts(QelcContact* contacts, int count, QelcIntersectResult* result, double d) {
  if (!convexInputIsValid(__func__, contacts, count, result, d)) return 0;
  if (count == 0) return result->contactCount;
  const QelcRequest* request = nullptr;
  if (!requestOf(__func__, result, request)) return 0;
  if (request->contactMaxCount > 2) {
    const double merge = d / 10.0;
    removeDegenerateContactsForVolume(contacts, count, merge * merge);
  }
  lsVec3 c;
  double V = QelcContactComputeIntersectionVolume(contacts, count, c, false);
  if (!(V > 0.0)) V = kTinyVolume;
  if (request->contactMaxCount < count) {
    // Nearest first to the line through c along each contact's own normal.
    std::sort(contacts, contacts + count, [&c](const QelcContact& a, const QelcContact& b) {
      return length2(across(sub(a.position, c), a.normal)) < length2(across(sub(b.position, c), b.normal));
    });
  }
  const bool normalize = request->normalizeVolume;
  QelcContactGroup& g = result->groups[0];
  if (request->contactMaxCount == 1) {
    if (result->capacity < 1) {
      result->contactCount = result->groupCount = 0;
      return 0;
    }
    QelcContact& out = result->contacts[0];
    out = contacts[0];
    out.position = c;
    out.separation = d;
    out.surfaceIndex = kQelcContactSurfaceUnset;
    out.dimensions[0] = out.dimensions[1] = 0;
    out.index1 = out.index2 = 0;
    out.volume = normalize ? 0.0 : V;
    result->contactCount = 1;
    result->groupCount = 1;
    g = {1, 1.0, out.normal, V, d, c};
    return 1;
  }

  // Area alone decides which contacts stay: the volume shares come from the polygon they span.
  QelcRequest spread = *request;
  if (spread.reductionMode == 2) spread.reductionMode = 1;
  spread.areaOnlyRemoval = true;
  const int kept = QelcContactGroupSimplifyBufferToResult(result->normal, contacts, count, result, __func__, &spread);
  if (kept < 1) {
    result->groupCount = 0;
    return kept;
  }
  result->groupCount = 1;
  g.count = kept;
  g.surface = 1.0;
  g.volume = V;
  g.separation = d;
  g.centre = c;
  if (kept >= 3 && polygonWeights(__func__, result, contacts, kept, c, V, d, normalize)) return kept;

  // Fewer than three, or a degenerate polygon: nearer contacts to c carry more.
  QelcContact* out = result->contacts;
  shareInverseToDistance(
      kept, V, [&](int i) { return distanceAcross(out[i].position, c, out[i].normal); },
      [&](int i, double share) { out[i].volume = share; });
  if (normalize) {
    for (int i = 0; i < kept; ++i) {
      out[i].separation = d * out[i].volume / V;
      out[i].volume = 0.0;
    }
  }
  return kept;
}

int QelcSimplifyConvexContacts64(QelcContact* contacts, int count, QelcIntersectResult* result, double d) {
  if (!convexInputIsValid(__func__, contacts, count, result, d)) return 0;
  // The penetration the set contacts stand for, W = Σ s_i, and its centre's moment C = Σ s_i p_i.
  double W = 0.0;
  lsVec3 C = {0.0, 0.0, 0.0};
  lsVec3 setSum = {0.0, 0.0, 0.0};
  int setCount = 0;
  bool deep = false;
  for (int i = 0; i < count; ++i) {
    const QelcContact& k = contacts[i];
    if (k.surfaceIndex == kQelcContactSurfaceUnset) continue;
    W += k.separation;
    C = add(C, scale(k.position, k.separation));
    setSum = add(setSum, k.position);
    ++setCount;
    deep |= k.separation < kDeepShare * d;
  }
  const int kept = QelcContactSimplifyBufferToResult(result->normal, contacts, count, result, __func__, nullptr);
  QelcContact* out = result->contacts;
  int s = 0, u = 0;
  double W2 = 0.0;
  lsVec3 C2 = {0.0, 0.0, 0.0};
  for (int i = 0; i < kept; ++i) {
    if (out[i].surfaceIndex == kQelcContactSurfaceUnset) {
      ++u;
    } else {
      ++s;
      W2 += out[i].separation;
      C2 = add(C2, scale(out[i].position, out[i].separation));
    }
  }
  if (!deep) {
    for (int i = 0; i < kept; ++i)
      if (out[i].surfaceIndex == kQelcContactSurfaceUnset) out[i].separation = d;
    return kept;
  }
  if (u == 0) return kept;
  // What the dropped set contacts carried goes to the unset ones, around its own centre m.
  double R;
  lsVec3 m;
  if (W2 != W) {
    R = W - W2;
    m = scale(sub(C, C2), 1.0 / R);
  } else {
    R = W / 2.0;
    // Separations summing to 0 have no weighted centre: the plain one stands in.
    m = W != 0.0 ? scale(C, 1.0 / W) : scale(setSum, 1.0 / std::max(setCount, 1));
  }
  if (kept > kMostWeighedContacts) {
    const double each = d / u / (s + 1);
    for (int i = 0; i < kept; ++i)
      if (out[i].surfaceIndex == kQelcContactSurfaceUnset) out[i].separation = each;
    return kept;
  }
  // The unset contacts in order, found again for each share.
  int unset[kMostWeighedContacts];
  int n = 0;
  for (int i = 0; i < kept; ++i)
    if (out[i].surfaceIndex == kQelcContactSurfaceUnset) unset[n++] = i;
  shareInverseToDistance(
      n, R, [&](int i) { return distanceAcross(out[unset[i]].position, m, out[unset[i]].normal); },
      [&](int i, double share) { out[unset[i]].separation = share; });
  return kept;
}

// ---- Triangle-list groups ----

void QelcGroupSimplifyForPrimitiveTriList(QelcIntersectResult* result, const double* transform,
                                          const QelcTriangleList* triangleList) {
  QEL_REFUSE_NULL(result, , "Result");
  QEL_REFUSE_NULL(transform, , "Transform");
  QEL_REFUSE_NULL(triangleList, , "Triangle list");
  if (result->groupCount < 2) return;
  QEL_REFUSE_IF(result->groupCount > kQelcMaxContactGroups || (result->contactCount > 0 && !result->contacts), ,
                "Result holds %d groups over %d contacts.\n", result->groupCount, result->contactCount);
  dropShallowGroups(result);
  if (result->groupCount < 2) return;

  const lsTransform& frame = *reinterpret_cast<const lsTransform*>(transform);
  TriGroup groups[kQelcMaxContactGroups];
  const int G = result->groupCount;
  for (int g = 0, first = 0; g < G; first += result->groups[g].count, ++g) {
    TriGroup& t = groups[g];
    t.first = first;
    t.count = result->groups[g].count;
    const QelcContact& lead = result->contacts[first];
    frame.inverseTransformWithoutTranslate(lead.normal, t.normal);
    t.depth = 0.0;
    for (int i = 0; i < t.count; ++i) t.depth = std::min(t.depth, result->contacts[first + i].separation);
    const int tri = lead.index2;
    t.known = triangleList->triangles && tri >= 0 && uint32_t(tri) < triangleList->count;
    if (t.known) {
      const QelcUserTriangle& T = triangleList->triangles[tri];
      t.known = T.vertices[0] && T.vertices[1] && T.vertices[2];
      if (t.known) t.centroid = scale(add(add(*T.vertices[0], *T.vertices[1]), *T.vertices[2]), 1.0 / 3.0);
    }
  }
  auto flatten = [&](TriGroup& t) {
    for (int i = 0; i < t.count; ++i) result->contacts[t.first + i].separation = 0.0;
    t.depth = 0.0;
  };
  // Two penetrating groups on triangles that meet at a ridge (each triangle's normal points away
  // from the other's centroid, across the axis they share): of two normals more than 60 degrees
  // apart the deeper group comes from the triangle the primitive is not over, and goes.
  for (int i = 0; i + 1 < G; ++i) {
    TriGroup& a = groups[i];
    if (!(a.depth < 0.0) || !a.known) continue;
    for (int j = i + 1; j < G; ++j) {
      TriGroup& b = groups[j];
      if (!(b.depth < 0.0) || !b.known) continue;
      lsVec3 axis;
      lsVec3::cross(a.normal, b.normal, axis);
      const double axisLength = lsv::length(axis);
      if (!(axisLength > kTinyVolume)) continue;
      axis = scale(axis, 1.0 / axisLength);
      lsVec3 p = across(sub(a.centroid, b.centroid), axis);
      const double pLength = lsv::length(p);
      if (!(pLength > kTinyVolume)) continue;
      p = scale(p, 1.0 / pLength);
      if (!(dot(a.normal, p) > 0.0 || dot(b.normal, p) < 0.0)) continue;
      if (!(dot(a.normal, b.normal) < 0.5)) continue;
      if (b.depth > a.depth) {
        flatten(a);
        break;
      }
      flatten(b);
    }
  }
  dropShallowGroups(result);
}
