// The convex hull of a point set as a CnvPolyhedron: qhull (reentrant, one state per call)
// finds the hull; this file turns its facets and vertices into the record, with the facet rings
// and the neighbour rings in the orders the convex readers rely on (CnvPolyhedron.h).
//
// From qhull's result: V vertices in vertex-list order and F facets in facet-list order become
// the indices of the record's arrays. An edge is a pair of facets that are neighbours, with the
// first two vertices (in qhull's order) they share; every edge goes once into the lists of its
// two facets and its two vertices, in the order it was met. A facet's ring is its edges chained
// end to start, turned to run clockwise seen from outside; a vertex's neighbours are the other
// ends of its edges, then put in ring order by cnvOrderEdgeLists.
#include <libqhull_r/qhull_ra.h>

#include <ZyFoundation/ZyLog.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "CnvAllocInternal.h"
#include "CnvPolyhedron.h"
#include "CxConvex.h"
#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelQhullRun.h"
#include "QelScalar.h"
#include "lsVec3Math.h"

namespace {

// One hull edge: its vertex indices (lower first) and its facet indices (lower first).
struct HullEdge {
  int v0, v1;
  int f0, f1;
};

bool sameEdge(const HullEdge& a, const HullEdge& b) {
  return a.v0 == b.v0 && a.v1 == b.v1 && a.f0 == b.f0 && a.f1 == b.f1;
}

// A list of edges by value, its room fixed when made.
struct EdgeList {
  HullEdge* edges = nullptr;
  int count = 0;
  int capacity = 0;

  // Appends unless an identical edge is there; a full list drops the edge (only a degenerate
  // hull, whose facets share more than two vertices, can fill one).
  void add(const HullEdge& e) {
    for (int i = 0; i < count; ++i)
      if (sameEdge(edges[i], e)) return;
    if (count < capacity) edges[count++] = e;
  }
};

// The working tables of one construction: qhull's facets and vertices by index and the edge
// lists of each. Everything goes back to the memory table at the end.
class HullTables {
 public:
  explicit HullTables(qhT* qh) : mQh(qh) {}
  ~HullTables() {
    for (int i = 0; i < mFacetCount && mFacetEdges; ++i) QelMemoryAPI->destroy(mFacetEdges[i].edges);
    for (int i = 0; i < mVertexCount && mVertexEdges; ++i) QelMemoryAPI->destroy(mVertexEdges[i].edges);
    QelMemoryAPI->destroy(mFacetEdges);
    QelMemoryAPI->destroy(mVertexEdges);
    QelMemoryAPI->destroy(mFacets);
    QelMemoryAPI->destroy(mVertices);
  }
  HullTables(const HullTables&) = delete;
  HullTables& operator=(const HullTables&) = delete;

  // Numbers qhull's facets and vertices (kept in their visitid, which qhull no longer reads once
  // the hull is done) and finds the edges. False when memory runs out.
  bool build();

  int facetCount() const { return mFacetCount; }
  int vertexCount() const { return mVertexCount; }
  facetT* facet(int i) const { return mFacets[i]; }
  vertexT* vertex(int i) const { return mVertices[i]; }
  EdgeList& facetEdges(int i) { return mFacetEdges[i]; }
  const EdgeList& vertexEdges(int i) const { return mVertexEdges[i]; }
  static int indexOf(const facetT* f) { return static_cast<int>(f->visitid); }
  static int indexOf(const vertexT* v) { return static_cast<int>(v->visitid); }

 private:
  bool number();
  bool makeLists();
  void findEdges();

  qhT* mQh;
  int mFacetCount = 0;
  int mVertexCount = 0;
  facetT** mFacets = nullptr;
  vertexT** mVertices = nullptr;
  EdgeList* mFacetEdges = nullptr;
  EdgeList* mVertexEdges = nullptr;
};

bool HullTables::build() { return number() && makeLists() && (findEdges(), true); }

bool HullTables::number() {
  qhT* qh = mQh;
  facetT* facet;
  vertexT* vertex;
  FORALLfacets { ++mFacetCount; }
  FORALLvertices { ++mVertexCount; }
  mFacets = cnvAllocCleared<facetT*>(mFacetCount);
  mVertices = cnvAllocCleared<vertexT*>(mVertexCount);
  if (!mFacets || !mVertices) return false;
  int i = 0;
  FORALLfacets {
    facet->visitid = static_cast<unsigned int>(i);
    mFacets[i++] = facet;
  }
  i = 0;
  FORALLvertices {
    vertex->visitid = static_cast<unsigned int>(i);
    mVertices[i++] = vertex;
  }
  return true;
}

// A facet has one edge per neighbour; a vertex one per incident facet. Twice that leaves room
// for the edges a degenerate pair of facets reports differently from each side.
bool HullTables::makeLists() {
  qhT* qh = mQh;
  mFacetEdges = cnvAllocCleared<EdgeList>(mFacetCount);
  mVertexEdges = cnvAllocCleared<EdgeList>(mVertexCount);
  if (!mFacetEdges || !mVertexEdges) return false;
  for (int i = 0; i < mFacetCount; ++i) {
    const int room = 2 * qh_setsize(qh, mFacets[i]->neighbors);
    mFacetEdges[i].edges = cnvAllocCleared<HullEdge>(room);
    mFacetEdges[i].capacity = room;
    if (room > 0 && !mFacetEdges[i].edges) return false;
  }
  for (int i = 0; i < mVertexCount; ++i) {
    const int room = 2 * qh_setsize(qh, mVertices[i]->neighbors);
    mVertexEdges[i].edges = cnvAllocCleared<HullEdge>(room);
    mVertexEdges[i].capacity = room;
    if (room > 0 && !mVertexEdges[i].edges) return false;
  }
  return true;
}

// The first two vertices of a (in its order) that b has too; false when they share fewer.
bool sharedPair(qhT* qh, facetT* a, facetT* b, int& first, int& second) {
  int found = 0;
  vertexT *vertex, **vertexp;
  FOREACHvertex_(a->vertices) {
    if (!qh_setin(b->vertices, vertex)) continue;
    (found == 0 ? first : second) = HullTables::indexOf(vertex);
    if (++found == 2) return true;
  }
  (void)qh;
  return false;
}

void HullTables::findEdges() {
  qhT* qh = mQh;
  for (int a = 0; a < mFacetCount; ++a) {
    facetT* neighbor;
    facetT** neighborp;
    FOREACHneighbor_(mFacets[a]) {
      int p = 0, q = 0;
      if (!sharedPair(qh, mFacets[a], neighbor, p, q)) continue;
      const int b = indexOf(neighbor);
      const HullEdge e = {p < q ? p : q, p < q ? q : p, a < b ? a : b, a < b ? b : a};
      mFacetEdges[a].add(e);
      mFacetEdges[b].add(e);
      mVertexEdges[e.v0].add(e);
      mVertexEdges[e.v1].add(e);
    }
  }
}

// Chains a facet's edges into a loop: the first edge stays first, from its lower to its higher
// vertex; each next place takes the first later edge touching the loop's end, turned to start
// there. The chain stops where no edge continues it. Writes the start vertices, in ring order,
// to corners and answers their number.
int chainRing(EdgeList& list, int* corners) {
  if (list.count == 0) return 0;
  corners[0] = list.edges[0].v0;
  int end = list.edges[0].v1;
  int length = 1;
  for (int place = 1; place < list.count; ++place) {
    int pick = -1;
    for (int k = place; k < list.count && pick < 0; ++k)
      if (list.edges[k].v0 == end || list.edges[k].v1 == end) pick = k;
    if (pick < 0) break;
    const HullEdge e = list.edges[pick];
    list.edges[pick] = list.edges[place];
    list.edges[place] = e;
    corners[length++] = end;
    end = e.v0 == end ? e.v1 : e.v0;
  }
  return length;
}

const lsVec3& pointOf(vertexT* v) { return *reinterpret_cast<const lsVec3*>(v->point); }

// Turns the ring to run clockwise seen from outside: with p0, p1, p2 its first three corners,
// ((p1 - p0) x (p2 - p0)) . n <= 0. Reversed it still starts at p0.
void orientRing(int* corners, int length, const HullTables& tables, const lsVec3& normal) {
  if (length < 3) return;
  const lsVec3& p0 = pointOf(tables.vertex(corners[0]));
  const lsVec3& p1 = pointOf(tables.vertex(corners[1]));
  const lsVec3& p2 = pointOf(tables.vertex(corners[2]));
  lsVec3 c;
  lsVec3::cross(lsv::sub(p1, p0), lsv::sub(p2, p0), c);
  if (lsv::dot(c, normal) <= 0.0) return;
  for (int i = 1, j = length - 1; i < j; ++i, --j) {
    const int t = corners[i];
    corners[i] = corners[j];
    corners[j] = t;
  }
}

lsVec3 normalOf(const facetT* f) { return {f->normal[0], f->normal[1], f->normal[2]}; }

// Mean of the outward normals of the facets at the vertex, not re-normalised.
lsVec3 meanNormal(qhT* qh, vertexT* v) {
  lsVec3 sum = {0.0, 0.0, 0.0};
  int n = 0;
  facetT *neighbor, **neighborp;
  FOREACHneighbor_(v) {
    sum = lsv::add(sum, normalOf(neighbor));
    ++n;
  }
  (void)qh;
  return n > 0 ? lsv::scale(sum, 1.0 / n) : sum;
}

// The record's vertices: positions, the facets at each (qhull's order) and the neighbours (the
// other ends of its edges, in edge order). False when memory runs out.
bool fillVertices(qhT* qh, HullTables& tables, CnvPolyhedron* p) {
  p->vertices = cnvAllocCleared<CnvPolyhedronVertex>(tables.vertexCount());
  if (!p->vertices) return false;
  p->vertexCount = tables.vertexCount();
  for (int i = 0; i < p->vertexCount; ++i) {
    CnvPolyhedronVertex& v = p->vertices[i];
    vertexT* source = tables.vertex(i);
    v.position = pointOf(source);
    const int facetCount = qh_setsize(qh, source->neighbors);
    const EdgeList& edges = tables.vertexEdges(i);
    v.facets = cnvAllocCleared<CnvFacet*>(facetCount);
    v.neighbours = cnvAllocCleared<CnvPolyhedronVertex*>(edges.count);
    if ((facetCount > 0 && !v.facets) || (edges.count > 0 && !v.neighbours)) return false;
    facetT *neighbor, **neighborp;
    FOREACHneighbor_(source) v.facets[v.facetCount++] = &p->facets[HullTables::indexOf(neighbor)];
    for (int k = 0; k < edges.count; ++k) {
      const HullEdge& e = edges.edges[k];
      v.neighbours[v.neighbourCount++] = &p->vertices[e.v0 == i ? e.v1 : e.v0];
    }
  }
  return true;
}

// The record's facets: normal and ring, each corner with its vertex, a copy of the position and
// the corner normal of the mode. A ring holds the corners its chain reached. False when memory
// runs out.
bool fillFacets(qhT* qh, HullTables& tables, CnvPolyhedron* p, int normalMode) {
  for (int f = 0; f < p->facetCount; ++f) {
    CnvFacet& facet = p->facets[f];
    EdgeList& edges = tables.facetEdges(f);
    facet.normal = normalOf(tables.facet(f));
    int* corners = cnvAllocCleared<int>(edges.count);
    if (edges.count > 0 && !corners) return false;
    const int length = chainRing(edges, corners);
    orientRing(corners, length, tables, facet.normal);
    facet.ring = cnvAllocCleared<CnvFacetVertex>(length);
    if (length > 0 && !facet.ring) {
      QelMemoryAPI->destroy(corners);
      return false;
    }
    facet.vertexCount = length;
    for (int k = 0; k < length; ++k) {
      CnvPolyhedronVertex* v = &p->vertices[corners[k]];
      const lsVec3 normal = normalMode == 0 ? meanNormal(qh, tables.vertex(corners[k])) : facet.normal;
      facet.ring[k] = {v, v->position, normal};
    }
    QelMemoryAPI->destroy(corners);
  }
  return true;
}

// The facets at each vertex. qhull links them while merging; a hull of triangles only gets
// them here, after the run, from qhull's own memory.
void linkVertexFacets(qhT* qh, void*) { qh_vertexneighbors(qh); }

// The record from a finished qhull run; null (error logged) when memory runs out.
CnvPolyhedron* polyhedronFromHull(QelQhullRun& hull, int normalMode) {
  qhT* qh = hull.state();
  HullTables tables(qh);
  // qhull's memory running out jumps back out of the linking; its state is then only fit to be
  // released.
  CnvPolyhedron* p = hull.callGuarded(linkVertexFacets, nullptr) ? cnvAllocCleared<CnvPolyhedron>(1) : nullptr;
  bool ok = p && tables.build();
  if (ok) {
    // Facets first: the vertices point into them.
    p->facets = cnvAllocCleared<CnvFacet>(tables.facetCount());
    ok = p->facets || tables.facetCount() == 0;
    if (ok) p->facetCount = tables.facetCount();
    ok = ok && fillVertices(qh, tables, p) && fillFacets(qh, tables, p, normalMode);
  }
  if (!ok) {
    Zy::LogError("cnvComputeHull: Allocation failed for the hull polyhedron.\n");
    cnvFreeHull(p);
    return nullptr;
  }
  cnvOrderEdgeLists(p);
  return p;
}

constexpr const char* kDefaultOptions = "Qs";
// qhull counts the coordinates of its input (3 per point) in int.
constexpr int kMaxPoints = INT_MAX / 3;
// "qhull " and the longest option text QelQhullRun takes.
constexpr size_t kCommandSize = 256;

}  // namespace

CnvPolyhedron* cnvComputeHull(int count, const lsVec3* points, int normalMode, const char* options) {
  QEL_REFUSE_IF(count < 0, nullptr, "The point count %d is negative.\n", count);
  QEL_REFUSE_IF(count > kMaxPoints, nullptr, "The point count %d is above %d.\n", count, kMaxPoints);
  QEL_REFUSE_IF(count > 0 && !points, nullptr, "Points are null.\n");
  QEL_REFUSE_IF(normalMode != 0 && normalMode != 1, nullptr, "The normal mode %d is not 0 or 1.\n", normalMode);
  for (int i = 0; i < count; ++i)
    QEL_REFUSE_IF(!QelIsFinite3(&points[i].x), nullptr, "Point %d is not finite.\n", i);
  char command[kCommandSize];
  const int length = std::snprintf(command, sizeof(command), "qhull %s", options ? options : kDefaultOptions);
  QEL_REFUSE_IF(length < 0 || static_cast<size_t>(length) >= sizeof(command), nullptr,
                "The qhull options are too long.\n");

  // qhull may rewrite its input under some options: it gets a copy (3 * count fits in int).
  double* copy = cnvAllocCleared<double>(3 * count);
  if (count > 0 && !copy) {
    Zy::LogError("cnvComputeHull: Allocation failed for %d points.\n", count);
    return nullptr;
  }
  if (count > 0) std::memcpy(copy, points, static_cast<size_t>(count) * sizeof(lsVec3));

  QelQhullRun hull;
  const int code = hull.run(3, count, copy, command);
  CnvPolyhedron* p = nullptr;
  if (code != 0) {
    Zy::LogDebug("cnvComputeHull: qhull terminated with errorcode %d\n", code);
    hull.release();
  } else {
    p = polyhedronFromHull(hull, normalMode);
    hull.releaseAndReport("QelcConvexMeshCreateHull");
  }
  QelMemoryAPI->destroy(copy);
  return p;
}

QelcGeometry* QelcConvexMeshCreateHull(const double (*points)[3], unsigned int count, double radius) {
  QEL_REFUSE_IF(count > static_cast<unsigned int>(INT_MAX), nullptr, "The point count %u is too large.\n", count);
  QEL_REFUSE_IF(count > 0 && !points, nullptr, "Points are null.\n");
  return CxConvexCreateFromVertices(reinterpret_cast<const lsVec3*>(points), static_cast<int>(count), nullptr, radius);
}
