#include <Zy/ZyDelaunayTriangulation2d>
#include <Zy/ZyArray>
#include <Zy/ZyRandomNumberGenerator>

#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <string>

#include <libqhull_r/qhull_ra.h>

#include "QelCheck.h"
#include "QelQhullRun.h"

namespace {

std::atomic<int> gScalingWarnings{0};

}  // namespace

namespace ZyInternal {

using Vector2 = ZyMath::Vector2T<double>;

class ZyDelaunayTriangulationPimpl {
 public:
  ~ZyDelaunayTriangulationPimpl() { cleanup(); }

  // Frees this object's qhull state, when there is one, and forgets the points.
  void cleanup() {
    m_points = nullptr;
    m_singleTriangle = false;
    if (m_state == nullptr) return;
    freeQhull();
    m_state = nullptr;
    --m_numHulls;
  }

  bool build(unsigned long count, Vector2* points) {
    cleanup();
    if (!normalise(count, points)) return false;
    // Fewer than three points are left to qhull, which reports them.
    if (count >= 3 && !spansArea(m_unitPoints.data(), count))
      return QelRefuseIn("ZyDelaunayTriangulation2d", __func__, "%lu points span no area.\n", count);
    if (count == 3) {
      // One triangle; qhull's lifted hull needs four points, so it is not asked.
      m_points = points;
      m_singleTriangle = true;
      return true;
    }
    const int exitCode = m_run.run(2, static_cast<int>(count), m_unitPoints.data()->data(), m_flags.c_str());
    if (exitCode != 0) {
      freeQhull();
      return false;
    }
    m_state = m_run.state();
    m_points = points;
    ++m_numHulls;
    return true;
  }

  void locate(const Vector2& point, int* indices) {
    if (m_singleTriangle) {
      indices[0] = 0, indices[1] = 1, indices[2] = 2;
      return;
    }
    qhT* qh = m_state;
    const Vector2 unitPoint = toUnit(point);
    if (!std::isfinite(unitPoint.x()) || !std::isfinite(unitPoint.y())) return;  // far beyond every sample
    facetT* facet = findBestFacet(qh, unitPoint);
    if (facet == nullptr || facet->vertices == nullptr) return;
    if (facetT* start = lowerFacetNear(facet))
      facet = settleOnContainingFacet(walkToContainingFacet(start, unitPoint), point);
    int written = 0;
    vertexT *vertex, **vertexp;
    FOREACHvertex_(facet->vertices) {
      if (written == 3) break;
      indices[written++] = qh_pointid(qh, vertex->point);
    }
  }

  bool isBuilt() const { return m_state != nullptr || m_singleTriangle; }

  qhT* m_state = nullptr;  // the qhull state of the current triangulation, null when empty
  std::string m_flags = "qhull Pp Qbb QJ d";
  static std::atomic<int> m_numHulls;  // live qhull states in the process

 private:
  // False when the points are coincident or collinear: some point must leave the line from the
  // first point to the one farthest from it at an angle whose sine exceeds 1e-14. qhull's joggle
  // would otherwise triangulate them into slivers without area. Given the unit points, whose
  // differences neither overflow nor underflow.
  static bool spansArea(const Vector2* p, unsigned long count) {
    unsigned long far = 0;
    double farthest = 0.0;
    for (unsigned long i = 1; i < count; ++i) {
      const double d = (p[i] - p[0]).length2();
      if (d > farthest) farthest = d, far = i;
    }
    if (!(farthest > 0.0)) return false;
    const Vector2 axis = p[far] - p[0];
    const double axisLength = std::sqrt(farthest);
    for (unsigned long i = 1; i < count; ++i) {
      const Vector2 e = p[i] - p[0];
      if (std::fabs(axis.cross(e)) > 1e-14 * axisLength * e.length()) return true;
    }
    return false;
  }

  // qhull lifts each point to x^2 + y^2 and judges flatness and joggles by absolute amounts, so
  // it is given the points moved and scaled into [-1, 1]^2: samples spread over 1e-11, or
  // spread over 1 around 1e6, would otherwise be triangulated wrongly or not at all. The
  // weights of a point in a triangle do not change under this map.
  bool normalise(unsigned long count, const Vector2* points) {
    Vector2 low = points[0], high = points[0];
    for (unsigned long i = 1; i < count; ++i) {
      low = Vector2(std::min(low.x(), points[i].x()), std::min(low.y(), points[i].y()));
      high = Vector2(std::max(high.x(), points[i].x()), std::max(high.y(), points[i].y()));
    }
    // Halves first: the extent of points near +-DBL_MAX would overflow.
    m_centre = low * 0.5 + high * 0.5;
    const double halfExtent = std::max(high.x() * 0.5 - low.x() * 0.5, high.y() * 0.5 - low.y() * 0.5);
    m_scale = halfExtent > 0.0 && std::isfinite(1.0 / halfExtent) ? 1.0 / halfExtent : 1.0;
    m_unitPoints.resize(count);
    if (m_unitPoints.size() != count) return false;  // no memory (logged)
    for (unsigned long i = 0; i < count; ++i) m_unitPoints[i] = toUnit(points[i]);
    return true;
  }

  Vector2 toUnit(const Vector2& p) const { return (p - m_centre) * m_scale; }

  // The lifted point's best facet, null when qhull fails (a point whose lifted coordinate
  // overflows, for one). After qh_new_qhull, qhull reports an error by a jump back here only
  // while NOerrexit is clear; otherwise it calls qh_exit, which returns, and qhull goes on with
  // the facet it did not find. Nothing here needs destroying when qhull jumps.
  static facetT* findBestFacet(qhT* qh, const Vector2& point) {
    facetT* volatile facet = nullptr;
    qh->NOerrexit = False;
    if (setjmp(qh->errexit) == 0) {
      coordT lifted[3] = {point.x(), point.y(), 0.0};
      qh_setdelaunay(qh, 3, 1, lifted);
      realT distance;
      boolT isOutside;
      facet = qh_findbestfacet(qh, lifted, qh_ALL, &distance, &isOutside);
    }
    qh->NOerrexit = True;
    return facet;
  }

  // A lower (triangle) facet is one of the triangulation's triangles; upper facets lie outside it.
  bool isTriangle(facetT* facet) {
    return facet != nullptr && !facet->upperdelaunay && facet->simplicial && facet->vertices != nullptr &&
           facet->neighbors != nullptr && qh_setsize(m_state, facet->vertices) == 3;
  }

  // The best facet itself when it is a triangle, else a triangle next to it, else the first one.
  facetT* lowerFacetNear(facetT* facet) {
    if (isTriangle(facet)) return facet;
    facetT *neighbor, **neighborp;
    if (facet->neighbors != nullptr) {
      FOREACHneighbor_(facet) {
        if (isTriangle(neighbor)) return neighbor;
      }
    }
    for (facetT* f = m_state->facet_list; f != nullptr && f->next != nullptr; f = f->next)
      if (isTriangle(f)) return f;
    return nullptr;
  }

  // Weights of point in the triangle of the given corners, weight k belonging to corner k;
  // false when the triangle has no area relative to its size (below minArea).
  static bool weigh(const Vector2 corner[3], const Vector2& point, double minArea, double w[3]) {
    const Vector2 e1 = corner[1] - corner[0], e2 = corner[2] - corner[0];
    const double area = e1.cross(e2);
    if (!(std::fabs(area) > minArea * (e1.length2() + e2.length2()))) return false;
    w[0] = (corner[1] - point).cross(corner[2] - point) / area;
    w[1] = (corner[2] - point).cross(corner[0] - point) / area;
    w[2] = (corner[0] - point).cross(corner[1] - point) / area;
    return true;
  }

  // The caller's corners of a triangle, in the facet's vertex order.
  void originalCorners(const facetT* facet, Vector2 corner[3]) {
    vertexT** vertices = SETaddr_(facet->vertices, vertexT);
    for (int k = 0; k < 3; ++k) corner[k] = m_points[qh_pointid(m_state, vertices[k]->point)];
  }

  // qhull's best facet is the one farthest below the lifted point, which is not always the
  // triangle that contains the point (its distance is measured along each facet's normal, not
  // vertically). Walk from it towards the point across the edge of the most negative
  // barycentric weight. The walk uses qhull's own (joggled) coordinates, in which the
  // triangulation is a true Delaunay triangulation, so it cannot cycle; it stops at the border
  // of the triangulated area. Neighbour k lies across the edge opposite vertex k.
  facetT* walkToContainingFacet(facetT* facet, const Vector2& point) {
    constexpr double kInside = 1e-12;
    for (int step = 0; step < m_state->num_facets; ++step) {
      vertexT** vertices = SETaddr_(facet->vertices, vertexT);
      Vector2 corner[3];
      for (int k = 0; k < 3; ++k) corner[k] = Vector2(vertices[k]->point);
      double w[3];
      if (!weigh(corner, point, 0.0, w)) break;
      const int k = w[0] <= w[1] ? (w[0] <= w[2] ? 0 : 2) : (w[1] <= w[2] ? 1 : 2);
      if (w[k] >= -kInside) break;
      facetT* next = SETelemt_(facet->neighbors, k, facetT);
      if (!isTriangle(next)) break;
      facet = next;
    }
    return facet;
  }

  // The joggle turns collinear samples (the rows of a grid along its border) into slivers that
  // have no area in the caller's coordinates, and points on the border may fall just outside
  // qhull's joggled hull. When the walk does not end in a triangle with area that contains the
  // point in the caller's coordinates, every triangle is tried; without a containing one, the
  // walk's triangle stands, or the nearest one with area when the walk ended in a sliver.
  facetT* settleOnContainingFacet(facetT* facet, const Vector2& point) {
    constexpr double kInside = 1e-9;
    const double own = smallestWeight(facet, point);
    if (own >= -kInside) return facet;
    double best = own;
    facetT* bestFacet = facet;
    for (facetT* f = m_state->facet_list; f != nullptr && f->next != nullptr; f = f->next) {
      if (f == facet || !isTriangle(f)) continue;
      const double weight = smallestWeight(f, point);
      if (weight >= -kInside) return f;
      if (weight > best) best = weight, bestFacet = f;
    }
    return std::isfinite(own) ? facet : bestFacet;
  }

  // The smallest barycentric weight of point in facet's triangle in the caller's coordinates;
  // minus infinity for a triangle without area there.
  double smallestWeight(const facetT* facet, const Vector2& point) {
    constexpr double kFlat = 1e-12;
    Vector2 corner[3];
    originalCorners(facet, corner);
    double w[3];
    if (!weigh(corner, point, kFlat, w)) return -HUGE_VAL;
    return std::min({w[0], w[1], w[2]});
  }

  void freeQhull() {
    const QelQhullLeftover left = m_run.release();
    if (left.longBytes || left.longPieces)
      Zy::LogDebug(
          "ZyDelaunayTriangulationPimpl::cleanup: qhull internal warning: did not free %d bytes of QelI32 memory (%d "
          "pieces)\n",
          left.longBytes, left.longPieces);
  }

  QelQhullRun m_run;
  const Vector2* m_points = nullptr;  // the caller's points, read in place
  Zy::ZyArray<Vector2> m_unitPoints;  // the points as qhull is given them, (p - m_centre) m_scale
  Vector2 m_centre;
  double m_scale = 1.0;
  bool m_singleTriangle = false;      // three points: one triangle, no qhull state
};

std::atomic<int> ZyDelaunayTriangulationPimpl::m_numHulls{0};

}  // namespace ZyInternal

namespace Zy {

ZyDelaunayTriangulation2d::ZyDelaunayTriangulation2d() : mPimpl(new ZyInternal::ZyDelaunayTriangulationPimpl) {}

ZyDelaunayTriangulation2d::~ZyDelaunayTriangulation2d() { delete mPimpl; }

void ZyDelaunayTriangulation2d::setTriangulationFlags(const char* flags) {
  QEL_REFUSE_IN("ZyDelaunayTriangulation2d", flags == nullptr, , "null flags.\n");
  if (std::strstr(flags, "Qbk") || std::strstr(flags, "QBk") || std::strstr(flags, "QbB")) {
    const int given = gScalingWarnings.load();
    if (given < 10) {
      LogWarn(
          "ZyDelaunayTriangulation2d::setTriangulationFlags: do not use options 'Qbk', 'QBk', or 'QbB' since they "
          "scale the coordinates after the original projection.\n");
      if (gScalingWarnings.fetch_add(1) + 1 == 10) LogWarn("%s", "");
    }
  }
  mPimpl->m_flags = flags;
}

bool ZyDelaunayTriangulation2d::build(unsigned long count, ZyMath::Vector2T<double>* points) {
  if (points == nullptr || count == 0 || count > static_cast<unsigned long>(INT_MAX)) {
    // qhull takes no points as a request to initialise only, which is not a triangulation.
    QelRefuseIn("ZyDelaunayTriangulation2d", __func__, "%lu points at %p cannot be triangulated.\n", count,
                static_cast<void*>(points));
    mPimpl->cleanup();
    return false;
  }
  for (unsigned long i = 0; i < count; ++i) {
    if (!std::isfinite(points[i].x()) || !std::isfinite(points[i].y())) {
      // qhull does not check its input, and a NaN or an infinity crashes it.
      QelRefuseIn("ZyDelaunayTriangulation2d", __func__, "point %lu is not finite.\n", i);
      mPimpl->cleanup();
      return false;
    }
  }
  return mPimpl->build(count, points);
}

void ZyDelaunayTriangulation2d::locatePointInTriangulation(const ZyMath::Vector2T<double>& point, int* indices) {
  QEL_REFUSE_IN("ZyDelaunayTriangulation2d", indices == nullptr, , "null indices.\n");
  QEL_REFUSE_IN("ZyDelaunayTriangulation2d", !mPimpl->isBuilt(), , "no triangulation built.\n");
  QEL_REFUSE_IN("ZyDelaunayTriangulation2d", !std::isfinite(point.x()) || !std::isfinite(point.y()), ,
                "point is not finite.\n");
  mPimpl->locate(point, indices);
}

namespace {

using Vector2 = ZyMath::Vector2T<double>;

constexpr double kDegenerateCross = 1e-7;

// Solves d = s e1 + r e2 by Cramer's rule when e1 and e2 span the plane well enough.
bool solveInEdges(const Vector2& e1, const Vector2& e2, const Vector2& d, double* s, double* r) {
  const double cross = e1.x() * e2.y() - e1.y() * e2.x();
  if (!(std::fabs(cross) > kDegenerateCross)) return false;
  const double k = 1.0 / cross;
  *s = (d.x() * e2.y() - d.y() * e2.x()) * k;
  *r = (d.y() * e1.x() - d.x() * e1.y()) * k;
  return true;
}

// Parameter of p projected on the edge from a of vector e; 0 for an edge of no length.
double edgeParameter(const Vector2& d, const Vector2& e) {
  const double length = e.length();
  return length > 0.0 ? (d.dot(e) / length) / length : 0.0;
}

// The weights for a triangle with its corner a at the origin and its longest edge about 1,
// which the thresholds are meant for.
void barycentricOfUnitSizedTriangle(const Vector2& b, const Vector2& c, const Vector2& p, double* u, double* v,
                                    double* w) {
  const Vector2 a(0.0, 0.0);
  double s, r;
  if (solveInEdges(b - a, c - a, p - a, &s, &r)) {
    *v = s, *w = r, *u = 1.0 - s - r;
    return;
  }
  if (solveInEdges(c - b, a - b, p - b, &s, &r)) {
    *w = s, *u = r, *v = 1.0 - s - r;
    return;
  }
  if (solveInEdges(a - c, b - c, p - c, &s, &r)) {
    *u = s, *v = r, *w = 1.0 - s - r;
    return;
  }
  // Nearly a segment: a tiny jitter of the edges may make the system solvable.
  Vector2 e1 = b - a, e2 = c - a;
  for (int attempt = 0; attempt < 20; ++attempt) {
    // One statement each: the draws go to e1.x, e1.y, e2.x, e2.y in this order.
    e1.x() += ZyRandomSym(1e-14);
    e1.y() += ZyRandomSym(1e-14);
    e2.x() += ZyRandomSym(1e-14);
    e2.y() += ZyRandomSym(1e-14);
    if (solveInEdges(e1, e2, p - a, &s, &r)) {
      *v = s, *w = r, *u = 1.0 - s - r;
      return;
    }
  }
  // A segment (or a point): weights of p projected on the edge it lies closest to along.
  const double s1 = edgeParameter(p - a, b - a);
  const double s2 = edgeParameter(p - a, c - a);
  if (std::fabs(1.0 - s1) <= std::fabs(1.0 - s2)) {
    *u = 1.0 - s1, *v = s1, *w = 0.0;
  } else {
    *u = 1.0 - s2, *v = 0.0, *w = s2;
  }
}

}  // namespace

void computeBarycentricCoords(const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& p, double* u,
                              double* v, double* w) {
  QEL_REFUSE_IN("Zy", u == nullptr || v == nullptr || w == nullptr, , "null output.\n");
  // The weights do not change when the triangle is moved and scaled; scaled to unit size, the
  // flatness threshold on the cross product is one of shape, so a small sound triangle is not
  // taken for a segment nor a large flat one for a sound triangle.
  // hypot: squared lengths underflow below 1e-154 and overflow above 1e154.
  const auto length = [](const Vector2& e) { return std::hypot(e.x(), e.y()); };
  const double size = std::max({length(b - a), length(c - a), length(c - b)});
  const double scale = 1.0 / size;
  const double unit = size > 0.0 && std::isfinite(scale) ? scale : 1.0;
  barycentricOfUnitSizedTriangle((b - a) * unit, (c - a) * unit, (p - a) * unit, u, v, w);
}

}  // namespace Zy
