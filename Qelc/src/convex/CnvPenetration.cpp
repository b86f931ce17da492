#include <Zy/ZyHybridArray>

#include <cmath>
#include <cstdlib>
#include <utility>

#include "CnvGjk.h"
#include "QelCheck.h"
#include "lsVec3Math.h"

namespace {

// One face of the polytope or hull. Corners are indices into the run's point list, which may
// move when it grows.
struct TCSOTriangle {
  int points[3];
  lsVec3 normal;
  double distance;
};

struct TCSOEdge {
  int a, b;  // both -1: cancelled
};

using PointList = Zy::ZyHybridArray<lsVec3, 32>;
using FaceList = Zy::ZyHybridArray<TCSOTriangle, 64>;
using EdgeList = Zy::ZyHybridArray<TCSOEdge, 96>;
using VisibleList = Zy::ZyHybridArray<int, 64>;

// n = (p1 - p0) x (p2 - p1). Unit: normalised, a zero n replaced by the normalised corner sum.
// Raw: a zero n replaced by the centroid. distance = n . p0.
void computeNormalAndDistance(TCSOTriangle& f, const PointList& pts, bool keepRaw) {
  const lsVec3& p0 = pts[f.points[0]];
  const lsVec3& p1 = pts[f.points[1]];
  const lsVec3& p2 = pts[f.points[2]];
  lsVec3 n;
  lsVec3::cross(lsv::sub(p1, p0), lsv::sub(p2, p1), n);
  const bool zero = lsv::length2(n) == 0.0;
  if (!keepRaw) {
    if (zero) n = lsv::add(lsv::add(p0, p1), p2);
    n.normalize();
  } else if (zero) {
    n = lsv::scale(lsv::add(lsv::add(p0, p1), p2), 1.0 / 3.0);
  }
  f.normal = n;
  f.distance = lsv::dot(n, p0);
}

TCSOTriangle makeFace(int a, int b, int c, const PointList& pts, bool keepRaw) {
  TCSOTriangle f{{a, b, c}, {0.0, 0.0, 0.0}, 0.0};
  computeNormalAndDistance(f, pts, keepRaw);
  return f;
}

void turnAround(TCSOTriangle& f) {
  std::swap(f.points[0], f.points[1]);
  f.normal = lsv::scale(f.normal, -1.0);
  f.distance = -f.distance;
}

// Adds the point w (index) to the faces: every face that sees it (besides the chosen face, which
// does by construction) is replaced by the fan from w over the horizon.
void addPoint(int w, int chosen, FaceList& faces, const PointList& pts, double visibility, bool keepRaw,
              EdgeList& edges, VisibleList& visible) {
  edges.clear();
  visible.clear();
  auto addEdges = [&](const TCSOTriangle& f) {
    for (int j = 0; j < 3; ++j) {
      const int a = f.points[j], b = f.points[(j + 1) % 3];
      bool cancelled = false;
      for (TCSOEdge& e : edges)
          if ((e.a == a && e.b == b) || (e.a == b && e.b == a)) {
            e.a = e.b = -1;
            cancelled = true;
            break;
          }
      if (!cancelled) edges.push_back(TCSOEdge{a, b});
    }
  };
  if (chosen >= 0) {
    addEdges(faces[chosen]);
    visible.push_back(chosen);
  }
  for (size_t i = 0; i < faces.size(); ++i) {
    if (static_cast<int>(i) == chosen) continue;
    const TCSOTriangle& f = faces[i];
    if (lsv::dot(f.normal, lsv::sub(pts[w], pts[f.points[0]])) > visibility) {
      visible.push_back(static_cast<int>(i));
      addEdges(f);
    }
  }
  for (const TCSOEdge& e : edges) {
    if (e.a < 0) continue;
    const TCSOTriangle f = makeFace(w, e.a, e.b, pts, keepRaw);
    if (!visible.empty()) {
      faces[visible.back()] = f;
      visible.pop_back();
    } else {
      faces.push_back(f);
    }
  }
  // Leftover visible faces go, highest index first, each overwritten by the list's last face.
  for (size_t i = 1; i < visible.size(); ++i)
    for (size_t j = i; j > 0 && visible[j - 1] < visible[j]; --j) std::swap(visible[j - 1], visible[j]);
  for (int index : visible) {
    faces[index] = faces.back();
    faces.pop_back();
  }
}

// The support difference (A - B) along a world direction: how far beyond offset it lies.
double supportDifference(const Convex* a, const Convex* b, Simplex* simplex, GjkLocalCoords* localA,
                         GjkLocalCoords* localB, const lsVec3& d, double offset, lsVec3* w) {
  lsVec3 sA, sB;
  const double s = findSupportVertex(a, b, simplex, localA, localB, &d, &sA, &sB, offset);
  *w = lsv::sub(sA, sB);
  return s;
}

int compareX(const void* l, const void* r) {
  const double a = static_cast<const lsVec3*>(l)->x, b = static_cast<const lsVec3*>(r)->x;
  return a > b ? 1 : (a < b ? -1 : 0);
}

}  // namespace

double ComputePenetration(const Convex* a, const Convex* b, Simplex* simplex, GjkLocalCoords* localA,
                          GjkLocalCoords* localB, const SimplexCoords_* coords, lsVec3* separation, bool* flag) {
  const int n = simplex->count;
  if (n <= 1) return 1.0;
  PointList pts;
  for (int i = 0; i < 2; ++i) pts.push_back(lsv::sub(coords->worldA[i], coords->worldB[i]));
  if (n == 2) {
    // A third point off the segment, searched perpendicular to it.
    const lsVec3 d = lsv::sub(pts[0], pts[1]);
    lsVec3 u = std::fabs(d.x) > std::fabs(d.y) ? lsVec3{d.z, 0.0, -d.x} : lsVec3{0.0, -d.z, d.y};
    u.normalize();
    // Two equal points span no segment: any direction serves the search.
    if (lsv::length2(u) == 0.0) u = {1.0, 0.0, 0.0};
    lsVec3 w;
    const double s = supportDifference(a, b, simplex, localA, localB, u, lsv::dot(u, pts[0]), &w);
    if (std::fabs(s) < 1e-8) {
      // The cores only touch along the segment.
      *separation = lsv::scale(u, -1.0);
      return 0.0;
    }
    pts.push_back(w);
  } else {
    pts.push_back(lsv::sub(coords->worldA[2], coords->worldB[2]));
  }
  TCSOTriangle reference = makeFace(0, 1, 2, pts, false);
  if (n < 4) {
    lsVec3 w;
    supportDifference(a, b, simplex, localA, localB, lsv::scale(reference.normal, -1.0), -reference.distance, &w);
    pts.push_back(w);
  } else {
    pts.push_back(lsv::sub(coords->worldA[3], coords->worldB[3]));
  }
  FaceList faces;
  faces.push_back(makeFace(0, 1, 2, pts, false));
  faces.push_back(makeFace(1, 0, 3, pts, false));
  faces.push_back(makeFace(2, 1, 3, pts, false));
  faces.push_back(makeFace(0, 2, 3, pts, false));
  // Orientation from the face furthest from the origin, the one whose sign is most reliable.
  double best = faces[0].distance;
  int pick = 0;
  for (int i = 1; i < 4; ++i)
    if (std::fabs(faces[i].distance) > best) best = std::fabs(faces[i].distance), pick = i;
  if (faces[pick].distance < 0.0) {
    for (TCSOTriangle& f : faces) turnAround(f);
    turnAround(reference);
  }

  EdgeList edges;
  VisibleList visible;
  for (int expansion = 0; expansion < 100; ++expansion) {
    int closest = -1;
    for (size_t i = 0; i < faces.size(); ++i)
      if (faces[i].distance >= 0.0 && (closest < 0 || faces[i].distance < faces[closest].distance))
        closest = static_cast<int>(i);
    if (closest < 0) break;
    const TCSOTriangle& f = faces[closest];
    lsVec3 w;
    const double s = supportDifference(a, b, simplex, localA, localB, f.normal, f.distance, &w);
    if (s < -1e-8) *flag = true;
    if (s < 1e-7) {
      *separation = lsv::scale(f.normal, -1.0);
      return -f.distance;
    }
    pts.push_back(w);
    addPoint(static_cast<int>(pts.size()) - 1, closest, faces, pts, 0.0, false, edges, visible);
  }
  // No face in front of the origin, or the budget spent: the starting face answers.
  lsVec3 w;
  const double s = supportDifference(a, b, simplex, localA, localB, reference.normal, reference.distance, &w);
  *separation = lsv::scale(reference.normal, -1.0);
  return -s;
}

double ComputeConvexVolumeFromPoints(lsVec3* points, unsigned int count, lsVec3* centroid, bool keepOrigin) {
  QEL_REFUSE_NULL(centroid, 0.0, "Centroid");
  QEL_REFUSE_IF(count > 0 && !points, 0.0, "Points is null.\n");
  *centroid = {0.0, 0.0, 0.0};
  lsVec3 mean = {0.0, 0.0, 0.0};
  if (!keepOrigin && count > 0) {
    for (unsigned int i = 0; i < count; ++i) mean = lsv::add(mean, points[i]);
    mean = lsv::scale(mean, 1.0 / count);
    for (unsigned int i = 0; i < count; ++i) points[i] = lsv::sub(points[i], mean);
  }
  // Fewer than four points span no volume (and the first face and apex would read past them).
  if (count < 4) {
    *centroid = mean;
    return 1e-14;
  }
  std::qsort(points, count, sizeof(lsVec3), compareX);

  PointList pts;
  pts.reserve(count);
  for (unsigned int i = 0; i < count; ++i) pts.push_back(points[i]);
  const int apex = static_cast<int>(count) - 1;
  TCSOTriangle f = makeFace(0, 1, 2, pts, false);
  double h = lsv::dot(lsv::sub(pts[apex], pts[0]), f.normal);
  for (int k = 3; h == 0.0 && k <= 4 && k < apex; ++k) {
    std::swap(pts[2], pts[k]);
    std::swap(points[2], points[k]);
    f = makeFace(0, 1, 2, pts, false);
    h = lsv::dot(lsv::sub(pts[apex], pts[0]), f.normal);
  }
  if (std::fabs(h) <= 1e-7) {
    *centroid = mean;
    return 1e-14;
  }
  if (h > 0.0) turnAround(f);
  const int fa = f.points[0], fb = f.points[1], fc = f.points[2];
  FaceList faces;
  if (2 * count > 64) faces.reserve(2 * count);
  EdgeList edges;
  if (count >= 97) edges.reserve(count);
  VisibleList visible;
  if (count >= 65) visible.reserve(count);
  faces.push_back(f);
  faces.push_back(makeFace(fb, fa, apex, pts, false));
  faces.push_back(makeFace(fc, fb, apex, pts, false));
  faces.push_back(makeFace(fa, fc, apex, pts, false));
  for (int i = 3; i < apex; ++i) addPoint(i, -1, faces, pts, 1e-7, true, edges, visible);

  double volume = 0.0;
  lsVec3 c = {0.0, 0.0, 0.0};
  for (const TCSOTriangle& face : faces) {
    const lsVec3& p0 = pts[face.points[0]];
    const lsVec3& p1 = pts[face.points[1]];
    const lsVec3& p2 = pts[face.points[2]];
    lsVec3 bc;
    lsVec3::cross(p1, p2, bc);
    const double v = lsv::dot(p0, bc) / 6.0;
    volume += v;
    c = lsv::along(c, v / 4.0, lsv::add(lsv::add(p0, p1), p2));
  }
  if (volume > 1e-7) c = lsv::scale(c, 1.0 / volume);
  *centroid = lsv::add(c, mean);
  return volume;
}

void ComputeFaceNormal(lsVec3* normal, int, const CnvPolyhedronVertex* u0, const CnvPolyhedronVertex* u1,
                       const CnvPolyhedronVertex* u2, const Convex* shape) {
  QEL_REFUSE_IF(!normal || !u0 || !u1 || !u2 || !shape || !shape->poly, , "Input is null.\n");
  const lsTransform& t = shape->transform ? *shape->transform : lsTransform::kIdentity;
  lsVec3 w0, w1, w2;
  t.transform(u0->position, w0);
  t.transform(u1->position, w1);
  t.transform(u2->position, w2);
  const lsVec3 e0 = lsv::sub(w0, w1);
  lsVec3 n;
  lsVec3::cross(e0, lsv::sub(w2, w1), n);
  if (lsv::length2(n) < 1e-8) {
    // Parallel edges: any vector perpendicular to the first edge, crossed with its smallest axis.
    const double ax = std::fabs(e0.x), ay = std::fabs(e0.y), az = std::fabs(e0.z);
    const lsVec3 axis = (ax <= ay && ax <= az) ? lsVec3{1, 0, 0} : (ay <= az ? lsVec3{0, 1, 0} : lsVec3{0, 0, 1});
    lsVec3::cross(e0, axis, n);
  }
  n.normalize();
  lsVec3 local;
  t.inverseTransformWithoutTranslate(n, local);
  const lsVec3 against = lsv::scale(local, -1.0);
  double up = 0.0, down = 0.0;
  lsVec3* start = const_cast<lsVec3*>(&u1->position);
  if (!support_function(shape->poly, nullptr, start, &up, &local)) return;
  if (!support_function(shape->poly, nullptr, start, &down, &against)) return;
  down = -down;
  if (lsv::dot(u1->position, local) < 0.5 * (up + down)) n = lsv::scale(n, -1.0);
  *normal = n;
}
