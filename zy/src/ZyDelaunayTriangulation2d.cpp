#include <Zy/ZyDelaunayTriangulation2d>
#include <Zy/ZyRandomNumberGenerator>

#include <ZyFoundation/ZyLog.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <libqhull_r/qhull_ra.h>

namespace {

// qhull's error stream. The logging hooks never write to it, but qhull may flush it, so it is
// a real stream, open from load to exit.
struct NullSink {
  FILE* file = std::fopen("/dev/null", "w");
  ~NullSink() {
    if (file) std::fclose(file);
  }
  FILE* get() const { return file ? file : stderr; }
};
NullSink gNullSink;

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
    if (count == 3) return buildSingleTriangle(points);
    qh_zero(&m_qhull, gNullSink.get());
    std::string command = m_flags;  // qhull wants a writable command
    const int exitCode = qh_new_qhull(&m_qhull, 2, static_cast<int>(count), points->data(), False, command.data(),
                                      nullptr, gNullSink.get());
    if (exitCode != 0) {
      freeQhull();
      return false;
    }
    m_state = &m_qhull;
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
    coordT lifted[3] = {point.x(), point.y(), 0.0};
    qh_setdelaunay(qh, 3, 1, lifted);
    realT distance;
    boolT isOutside;
    facetT* facet = qh_findbestfacet(qh, lifted, qh_ALL, &distance, &isOutside);
    if (facet == nullptr || facet->vertices == nullptr) return;
    facet = walkToContainingFacet(facet, point);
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
  // Three points make one triangle; qhull's lifted hull needs four points, so it is not asked.
  bool buildSingleTriangle(const Vector2* p) {
    const double cross = (p[1] - p[0]).cross(p[2] - p[0]);
    const double scale = (p[1] - p[0]).length() * (p[2] - p[0]).length();
    if (!(std::fabs(cross) > 1e-14 * scale)) return false;  // collinear or coincident
    m_points = p;
    m_singleTriangle = true;
    return true;
  }

  // qhull's best facet is the one farthest below the lifted point, which is not always the
  // triangle that contains the point (its distance is measured along each facet's normal, not
  // vertically). Walk from it towards the point across the edge of the most negative
  // barycentric weight; a walk in a Delaunay triangulation cannot cycle. The walk stops at the
  // border of the triangulated area.
  facetT* walkToContainingFacet(facetT* facet, const Vector2& point) {
    constexpr double kInside = 1e-12;
    for (int step = 0; step < m_qhull.num_facets; ++step) {
      if (!facet->simplicial || facet->upperdelaunay || qh_setsize(&m_qhull, facet->vertices) != 3) break;
      vertexT** vertices = SETaddr_(facet->vertices, vertexT);
      const Vector2& a = m_points[qh_pointid(&m_qhull, vertices[0]->point)];
      const Vector2& b = m_points[qh_pointid(&m_qhull, vertices[1]->point)];
      const Vector2& c = m_points[qh_pointid(&m_qhull, vertices[2]->point)];
      const double area = (b - a).cross(c - a);
      if (area == 0.0) break;
      // Weight k belongs to vertex k; neighbour k lies across the edge opposite vertex k.
      const double w[3] = {(b - point).cross(c - point) / area, (c - point).cross(a - point) / area,
                           (a - point).cross(b - point) / area};
      const int k = w[0] <= w[1] ? (w[0] <= w[2] ? 0 : 2) : (w[1] <= w[2] ? 1 : 2);
      if (w[k] >= -kInside) break;
      facetT* next = SETelemt_(facet->neighbors, k, facetT);
      if (next == nullptr || next->upperdelaunay) break;
      facet = next;
    }
    return facet;
  }

  void freeQhull() {
    qh_freeqhull(&m_qhull, !qh_ALL);
    int curlong = 0, totlong = 0;
    qh_memfreeshort(&m_qhull, &curlong, &totlong);
    if (curlong || totlong)
      Zy::LogDebug(
          "ZyDelaunayTriangulationPimpl::cleanup: qhull internal warning: did not free %d bytes of QelI32 memory (%d "
          "pieces)\n",
          totlong, curlong);
  }

  qhT m_qhull;
  const Vector2* m_points = nullptr;  // the caller's points, read in place
  bool m_singleTriangle = false;      // three points: one triangle, no qhull state
};

std::atomic<int> ZyDelaunayTriangulationPimpl::m_numHulls{0};

}  // namespace ZyInternal

namespace Zy {

ZyDelaunayTriangulation2d::ZyDelaunayTriangulation2d() : mPimpl(new ZyInternal::ZyDelaunayTriangulationPimpl) {}

ZyDelaunayTriangulation2d::~ZyDelaunayTriangulation2d() { delete mPimpl; }

void ZyDelaunayTriangulation2d::setTriangulationFlags(const char* flags) {
  if (flags == nullptr) {
    LogDebug("ZyDelaunayTriangulation2d::setTriangulationFlags: null flags.\n");
    return;
  }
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
    LogDebug("ZyDelaunayTriangulation2d::build: %lu points at %p cannot be triangulated.\n", count,
             static_cast<void*>(points));
    mPimpl->cleanup();
    return false;
  }
  return mPimpl->build(count, points);
}

void ZyDelaunayTriangulation2d::locatePointInTriangulation(const ZyMath::Vector2T<double>& point, int* indices) {
  if (indices == nullptr) {
    LogDebug("ZyDelaunayTriangulation2d::locatePointInTriangulation: null indices.\n");
    return;
  }
  if (!mPimpl->isBuilt()) {
    LogDebug("ZyDelaunayTriangulation2d::locatePointInTriangulation: no triangulation built.\n");
    return;
  }
  if (!std::isfinite(point.x()) || !std::isfinite(point.y())) {
    LogDebug("ZyDelaunayTriangulation2d::locatePointInTriangulation: point is not finite.\n");
    return;
  }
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

}  // namespace

void computeBarycentricCoords(const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& p, double* u,
                              double* v, double* w) {
  if (u == nullptr || v == nullptr || w == nullptr) {
    LogDebug("Zy::computeBarycentricCoords: null output.\n");
    return;
  }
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
    e1 += Vector2(ZyRandomSym(1e-14), ZyRandomSym(1e-14));
    e2 += Vector2(ZyRandomSym(1e-14), ZyRandomSym(1e-14));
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

}  // namespace Zy
