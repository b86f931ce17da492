// Building, queries and edits of the triangle mesh data; the connectivity build is in
// ZyTriangleMeshDataBuild.cpp.
#include <Zy/ZyTriangleMeshData>

#include "CxMassProp.h"
#include "CxTriangleMesh.h"
#include "QelCheck.h"
#include "QelcTriangleList.h"
#include "ZyTriangleMeshDataInternal.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <new>
#include <set>

namespace Zy {

// The collision layer reads the half-edges as its corner records in place.
static_assert(sizeof(ZyTriangleMeshData::HalfEdge) == sizeof(CxTriangleMeshCorner), "corner stride");
// Equal sizes do not prove equal layouts, so the offset of each field that is read in place is
// checked too.
static_assert(offsetof(ZyTriangleMeshData::HalfEdge, vertex) == offsetof(CxTriangleMeshCorner, vertex), "vertex");
static_assert(offsetof(ZyTriangleMeshData::HalfEdge, twin) == offsetof(CxTriangleMeshCorner, twin), "twin");
static_assert(offsetof(ZyTriangleMeshData::HalfEdge, cosine) == offsetof(CxTriangleMeshCorner, edgeCosine), "cos");
static_assert(offsetof(ZyTriangleMeshData::HalfEdge, sine) == offsetof(CxTriangleMeshCorner, edgeSine), "sin");
static_assert(sizeof(ZyTriangleMeshData::Vec3) == 3 * sizeof(double), "a face normal is three doubles");
// copyTriangle casts vertex pointers to lsVec3*, which relies on this.
static_assert(sizeof(ZyTriangleMeshData::Vec3) == sizeof(lsVec3), "vertices are read as lsVec3");
static_assert(sizeof(ZyTriangleMeshData::IntPair) == sizeof(int64_t), "IntPair packs into 64 bits");

using MeshDetail::kMaxTriangles;
using MeshDetail::kScope;
using MeshDetail::next;
using MeshDetail::prev;

namespace {

// Checked on points before they enter the mesh: a NaN would break the ordering of the vertex
// look-up, and an infinity would spoil areas and normals.
bool finite3(const double* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Walks the triangles around the vertex of half-edge k: first h = twin(prev(h)), then, when
// that meets an open edge, the other way h = next(twin(h)). visit(h, backward) for every
// half-edge reached after k. The walks are bounded by the half-edge count (non-manifold fans).
template <class Visit>
void walkFan(const ZyArray<ZyTriangleMeshData::HalfEdge>& he, uint32_t k, Visit visit) {
  const uint32_t kNone = ZyTriangleMeshData::kNone;
  const size_t bound = he.size();
  uint32_t h = k;
  // A non-manifold fan can run into a cycle that does not contain k, and without the bound the
  // walk would not end.
  for (size_t i = 0; i < bound; ++i) {
    // prev(h) is the edge that ends at the vertex where h starts, so its twin starts at that
    // vertex in the adjoining triangle.
    const uint32_t t = he[prev(h)].twin;
    if (t == kNone) break;
    // Back at k, the whole fan has been visited. Going on to the second walk would visit the same
    // triangles again.
    if (t == k) return;  // closed fan
    h = t;
    visit(h, false);
  }
  // The first walk stopped at an open edge, so the triangles on the other side of k are still to
  // be reached, starting from k again.
  h = k;
  for (size_t i = 0; i < bound; ++i) {
    // The twin of h runs towards the vertex, so the half-edge after it leaves the vertex in the
    // next triangle.
    const uint32_t t = he[h].twin;
    if (t == kNone) return;
    h = next(t);
    if (h == k) return;
    visit(h, true);
  }
}

}  // namespace

struct ZyTriangleMeshData::LookUpData {
  // Exact look-up of added vertices, ordered by x, then y, then z.
  struct OrderedVertex {
    double x, y, z;
    unsigned index;
    // The index takes no part in the ordering, so a search needs coordinates alone and two
    // vertices at one point count as equal. Coordinates must not be NaN, for which this would be
    // no valid ordering.
    bool operator<(const OrderedVertex& o) const {
      if (x != o.x) return x < o.x;
      if (y != o.y) return y < o.y;
      return z < o.z;
    }
  };
  std::set<OrderedVertex> vertices;
};

void ZyTriangleMeshData::deleteLookUp() {
  delete mLookUp;
  mLookUp = nullptr;
}

ZyTriangleMeshData::ZyTriangleMeshData() { resetLookUp(); }

// Vertices added by pointer stay with the caller; an external array is freed if its ownership was
// taken.
ZyTriangleMeshData::~ZyTriangleMeshData() {
  deleteLookUp();
  releaseExternal();
}

// Without memory the look-up stays null and the mesh still works: exact searches then find
// nothing, so equal corners get separate vertices, while searches with a positive tolerance do not
// need it.
void ZyTriangleMeshData::resetLookUp() {
  deleteLookUp();
  mLookUp = new (std::nothrow) LookUpData;
  if (!mLookUp) LogError("ZyTriangleMeshData: out of memory for the vertex look-up.\n");
}

// Frees the external array if it is owned, then forgets it. The element type used for delete[] has
// to match the one used for new[], hence the separate branch for an array handed over as doubles.
void ZyTriangleMeshData::releaseExternal() {
  if (mOwnsExternal && mExternal.begin()) {
    if (mExternalFromDoubles)
      delete[] reinterpret_cast<double*>(mExternal.begin());
    else
      delete[] mExternal.begin();
  }
  mExternal = ZyFixedArray<Vec3>();
  mOwnsExternal = false;
  mExternalFromDoubles = false;
}

// QelRefuseIn returns false after reporting, so its result can be returned directly. There is one
// face normal per triangle, which makes that array's size the triangle count.
bool ZyTriangleMeshData::validTriangle(const char* function, uint32_t t) const {
  if (t < mFaceNormals.size()) return true;
  return QelRefuseIn(kScope, function, "triangle index %u is out of range (%zu triangles).\n", t, mFaceNormals.size());
}

bool ZyTriangleMeshData::validCorner(const char* function, uint32_t t, uint32_t c) const {
  if (!validTriangle(function, t)) return false;
  if (c < 3) return true;
  return QelRefuseIn(kScope, function, "corner index %u is out of range (0 to 2).\n", c);
}

// The pointer may belong to an unrelated array, where a plain < has no specified result; std::less
// gives a total order. The range is half-open, so end() is outside and an empty array contains
// nothing.
bool ZyTriangleMeshData::inExternalArray(const Vec3* p) const {
  const std::less<const Vec3*> less;
  return !less(p, mExternal.begin()) && less(p, mExternal.end());
}

// ---- Building

uint32_t ZyTriangleMeshData::addTriangle(const Vec3& a, const Vec3& b, const Vec3& c, double mergeTolerance) {
  // Copied and pointed-to vertices live in separate lists, and a mesh that has started with one
  // kind refuses the other.
  QEL_REFUSE_IN(kScope, mState != kEmpty && mState != kCopyBuilding, kNone,
                "the mesh does not take copied triangles in build state %u.\n", mState);
  QEL_REFUSE_IN(kScope, !finite3(a.data()) || !finite3(b.data()) || !finite3(c.data()), kNone,
                "the corners must be finite.\n");
  QEL_REFUSE_IN(kScope, !std::isfinite(mergeTolerance), kNone, "the merge tolerance must be finite.\n");
  // Indices are collected first and turned into addresses after the third vertex is in, because
  // adding a vertex can move the store and leave an earlier address dangling.
  const uint32_t ia = addVertex(a, mergeTolerance);
  const uint32_t ib = addVertex(b, mergeTolerance);
  const uint32_t ic = addVertex(c, mergeTolerance);
  if (ia == kNone || ib == kNone || ic == kNone) return kNone;  // out of memory (logged)
  return addTriangleBase(&mVertices[ia], &mVertices[ib], &mVertices[ic]);
}

uint32_t ZyTriangleMeshData::addTriangle(Vec3* a, Vec3* b, Vec3* c, double mergeTolerance) {
  QEL_REFUSE_IN(kScope, !a || !b || !c, kNone, "a corner is null.\n");
  QEL_REFUSE_IN(kScope, mState != kEmpty && mState != kPointerBuilding && mState != kExternalArray, kNone,
                "the mesh does not take triangles by pointer in build state %u.\n", mState);
  // Once an external array is set, all three corners must lie inside it.
  QEL_REFUSE_IN(kScope, mState == kExternalArray && !(inExternalArray(a) && inExternalArray(b) && inExternalArray(c)),
                kNone, "a corner lies outside the external vertex array.\n");
  QEL_REFUSE_IN(kScope, !finite3(a->data()) || !finite3(b->data()) || !finite3(c->data()), kNone,
                "the corners must be finite.\n");
  QEL_REFUSE_IN(kScope, !std::isfinite(mergeTolerance), kNone, "the merge tolerance must be finite.\n");
  const uint32_t ia = addVertex(a, mergeTolerance);
  const uint32_t ib = addVertex(b, mergeTolerance);
  const uint32_t ic = addVertex(c, mergeTolerance);
  if (ia == kNone || ib == kNone || ic == kNone) return kNone;
  // The pointers come from the list and not from the arguments: a merged corner refers to the
  // vertex stored first, and the caller's own pointer is not used.
  return addTriangleBase(mVertexPointers[ia], mVertexPointers[ib], mVertexPointers[ic]);
}

// Returns a vertex that p may share, or kNone. A tolerance of -1.0 matches nothing, a positive one
// is a distance, and 0.0 or another negative value asks for exactly equal coordinates.
uint32_t ZyTriangleMeshData::findVertex(const Vec3& p, double tol) const {
  const bool copies = mState == kCopyBuilding;
  const size_t n = copies ? mVertices.size() : mVertexPointers.size();
  if (tol == -1.0) return kNone;
  if (tol > 0.0) {
    const double tol2 = tol * tol;
    // The first vertex in range wins, not the nearest. With vertices at x = 0 and x = 0.75, a
    // point at x = 0.5 and tolerance 0.5 gives 0.25 <= 0.25 and takes index 0. The scan is linear,
    // so merging many vertices this way takes quadratic time.
    for (size_t i = 0; i < n; ++i) {
      const Vec3& v = copies ? mVertices[i] : *mVertexPointers[i];
      if ((p - v).length2() <= tol2) return static_cast<uint32_t>(i);
    }
    return kNone;
  }
  if (!mLookUp) return kNone;
  // The 0 fills the index field, which the ordering ignores. The look-up holds coordinates from
  // the time a vertex was added, whereas the scan above reads them as they are now.
  const auto found = mLookUp->vertices.find(LookUpData::OrderedVertex{p[0], p[1], p[2], 0});
  return found == mLookUp->vertices.end() ? kNone : found->index;
}

// Appends a copy of p (pointer null) or the pointer, and enters it in the look-up.
uint32_t ZyTriangleMeshData::appendVertex(const Vec3& p, Vec3* pointer) {
  uint32_t index;
  if (!pointer) {
    // Growth goes through growVertexStore so that half-edges follow the moved block; a push_back
    // that reallocated by itself would leave them pointing at freed memory. Sizes 0, 4 and 10 ask
    // for room for 1, 7 and 16.
    if (mVertices.size() == mVertices.capacity()) growVertexStore(mVertices.size() + mVertices.size() / 2 + 1);
    if (mVertices.size() == mVertices.capacity()) return kNone;  // out of memory (logged)
    mVertices.push_back(p);
    index = static_cast<uint32_t>(mVertices.size() - 1);
  } else {
    const size_t before = mVertexPointers.size();
    mVertexPointers.push_back(pointer);
    // An unchanged size means the push failed for lack of memory.
    if (mVertexPointers.size() == before) return kNone;
    index = static_cast<uint32_t>(before);
  }
  // If vertices are added unmerged at one point, a later exact search therefore finds the first of
  // them.
  if (mLookUp) mLookUp->vertices.insert(LookUpData::OrderedVertex{p[0], p[1], p[2], index});  // an equal entry stays
  return index;
}

uint32_t ZyTriangleMeshData::addVertex(const Vec3& p, double tol) {
  QEL_REFUSE_IN(kScope, mState != kEmpty && mState != kCopyBuilding, kNone,
                "the mesh does not take copied vertices in build state %u.\n", mState);
  QEL_REFUSE_IN(kScope, !finite3(p.data()), kNone, "the point must be finite.\n");
  QEL_REFUSE_IN(kScope, !std::isfinite(tol), kNone, "the tolerance must be finite.\n");
  // Set after the checks, so a refused call leaves an empty mesh open to either mode, and before
  // the search, because findVertex picks its list by the state.
  mState = kCopyBuilding;
  const uint32_t found = findVertex(p, tol);
  return found != kNone ? found : appendVertex(p, nullptr);
}

uint32_t ZyTriangleMeshData::addVertex(Vec3* p, double tol) {
  QEL_REFUSE_IN(kScope, !p, kNone, "the point is null.\n");
  QEL_REFUSE_IN(kScope, mState != kEmpty && mState != kPointerBuilding && mState != kExternalArray, kNone,
                "the mesh does not take vertices by pointer in build state %u.\n", mState);
  QEL_REFUSE_IN(kScope, mState == kExternalArray && !inExternalArray(p), kNone,
                "the point lies outside the external vertex array.\n");
  QEL_REFUSE_IN(kScope, !finite3(p->data()), kNone, "the point must be finite.\n");
  QEL_REFUSE_IN(kScope, !std::isfinite(tol), kNone, "the tolerance must be finite.\n");
  // A mesh with an external array keeps that state, so later points are still checked against the
  // array.
  if (mState == kEmpty) mState = kPointerBuilding;
  const uint32_t found = findVertex(*p, tol);
  return found != kNone ? found : appendVertex(*p, p);
}

// Common end of both addTriangle overloads: applies the area threshold and appends three
// half-edges, a normal and a tag. The result is the new triangle's index, or kNone if it was not
// stored.
uint32_t ZyTriangleMeshData::addTriangleBase(Vec3* a, Vec3* b, Vec3* c) {
  QEL_REFUSE_IN(kScope, !a || !b || !c, kNone, "a corner is null.\n");
  QEL_REFUSE_IN(kScope, mState >= kCreatedFromTriangles, kNone, "the mesh takes no triangles in build state %u.\n",
                mState);
  QEL_REFUSE_IN(kScope, !finite3(a->data()) || !finite3(b->data()) || !finite3(c->data()), kNone,
                "the corners must be finite.\n");
  QEL_REFUSE_IN(kScope, mFaceNormals.size() >= kMaxTriangles, kNone,
                "the mesh holds as many triangles as half-edge indices can name.\n");
  // Counted before the area test, so tags follow the order of offering. If the second of three
  // triangles is too small, the stored triangles 0 and 1 carry tags 0 and 2.
  ++mOffered;
  const double area = triangleArea(*a, *b, *c);
  // Coordinates so far apart that the edge cross product overflows give no usable normal.
  QEL_REFUSE_IN(kScope, !std::isfinite(area), kNone, "the triangle's area is not finite (corners too far apart).\n");
  // An area equal to the threshold is kept, so a threshold of 0 drops nothing here. The corners of
  // a dropped triangle stay in the vertex list.
  if (area < mMinTriangleArea) {
    ++mDegenerate;
    return kNone;
  }
  const size_t n = mHalfEdges.size();
  // Room in both arrays is secured before either is written, so a failed reservation does not
  // leave one with part of a triangle.
  mHalfEdges.reserve(n + 3);
  mAllNeighbors.reserve(n + 3);
  if (mHalfEdges.capacity() < n + 3 || mAllNeighbors.capacity() < n + 3) return kNone;  // out of memory (logged)
  for (Vec3* v : {a, b, c}) {
    // No cosine or sine can be -2, so the value cannot be taken for a real angle before one has
    // been computed.
    mHalfEdges.push_back(HalfEdge{v, 0, -2.0f, -2.0f});
    mAllNeighbors.push_back(kNone);
  }
  mFaceNormals.push_back(computeTriangleNormal(*a, *b, *c));
  mTags.push_back(mOffered - 1);
  return static_cast<uint32_t>(mFaceNormals.size() - 1);
}

// Adds the triangles in one go and then closes the mesh to further ones. The corners are kept by
// pointer, so the points must outlive the mesh.
bool ZyTriangleMeshData::createFromTriangles(const ZyFixedArray<Vec3*>& corners, double mergeTolerance, int* results) {
  QEL_REFUSE_IN(kScope, mState != kEmpty && mState != kExternalArray, false,
                "the mesh is not empty (build state %u).\n", mState);
  QEL_REFUSE_IN(kScope, corners.size() % 3 != 0, false, "the corner count %zu is not a multiple of 3.\n",
                corners.size());
  QEL_REFUSE_IN(kScope, corners.size() / 3 > kMaxTriangles, false, "%zu triangles are too many.\n", corners.size() / 3);
  // Checked in a pass of its own, so a null corner is refused before the mesh has changed.
  for (Vec3* p : corners) QEL_REFUSE_IN(kScope, !p, false, "a corner is null.\n");
  QEL_REFUSE_IN(kScope, !std::isfinite(mergeTolerance), false, "the merge tolerance must be finite.\n");
  reserveTriangles(static_cast<unsigned>(corners.size() / 3));
  // A triangle that is refused or too small does not stop the loop: its entry in results becomes
  // kNone cast to int, and the call still returns true. If given, results needs one entry per
  // three corners.
  for (size_t i = 0; 3 * i < corners.size(); ++i) {
    const uint32_t t = addTriangle(corners[3 * i], corners[3 * i + 1], corners[3 * i + 2], mergeTolerance);
    if (results) results[i] = static_cast<int>(t);
  }
  // Set last, because addTriangle and reserveTriangles refuse to work in this state.
  mState = kCreatedFromTriangles;
  return true;
}

// The mesh refers to the array without copying it, and the caller goes on owning it until
// takeVertexOwnership. An array of length zero passes as long as its pointer is not null.
bool ZyTriangleMeshData::setVertexArray(const ZyFixedArray<Vec3>& vertices) {
  QEL_REFUSE_IN(kScope, mState != kEmpty, false, "the mesh is not empty (build state %u).\n", mState);
  QEL_REFUSE_IN(kScope, !vertices.begin() || vertices.end() < vertices.begin(), false,
                "the vertex array is null.\n");
  mExternal = vertices;
  mExternalFromDoubles = false;
  mState = kExternalArray;
  return true;
}

bool ZyTriangleMeshData::setVertexArray(double* data, int count) {
  QEL_REFUSE_IN(kScope, !data, false, "the vertex array is null.\n");
  QEL_REFUSE_IN(kScope, count < 0, false, "the vertex count %d is negative.\n", count);
  Vec3* begin = reinterpret_cast<Vec3*>(data);
  if (!setVertexArray(ZyFixedArray<Vec3>(begin, begin + count))) return false;
  // This must follow the call above, which resets the flag to false.
  mExternalFromDoubles = true;
  return true;
}

// Has no effect before an external array is set. Afterwards clear() or the destructor frees the
// array, so the caller must not.
void ZyTriangleMeshData::takeVertexOwnership() {
  if (mExternal.begin()) mOwnsExternal = true;
}

// Enlarges the store of copied vertices and redirects the half-edges into it. Vertex indices
// survive this, but addresses a caller has kept do not.
void ZyTriangleMeshData::growVertexStore(size_t n) {
  const Vec3* old = mVertices.data();
  const size_t count = mVertices.size();
  mVertices.reserve(n);
  const Vec3* now = mVertices.data();
  // The block did not move, for instance because there was room already, so the half-edges are
  // still right.
  if (now == old) return;
  // Only the half-edges that pointed into the old block follow it.
  const std::less<const Vec3*> less;
  // The offset in the old block carries over: a half-edge at old + 5 now points at element 5 of
  // the new block. Pointers are compared with std::less because some may lie outside the block.
  for (HalfEdge& h : mHalfEdges)
    if (!less(h.vertex, old) && less(h.vertex, old + count)) h.vertex = mVertices.data() + (h.vertex - old);
}

void ZyTriangleMeshData::reserveTriangles(unsigned n) {
  // The collision layer may hold the arrays of a finished mesh: they must not move.
  QEL_REFUSE_IN(kScope, mState >= kCreatedFromTriangles, , "the mesh takes no triangles in build state %u.\n",
                mState);
  QEL_REFUSE_IN(kScope, n > kMaxTriangles, , "%u triangles are more than half-edge indices can name.\n", n);
  // Enough room for the normals is taken as enough for the rest, and the call ends without moving
  // anything.
  if (mFaceNormals.capacity() >= n) return;
  const size_t m = n > 1 ? n : 1;
  // There are three half-edges per triangle, so 100 triangles reserve 300 here and 100 normals.
  // The vertex room is the worst case, in which no corner is shared.
  mHalfEdges.reserve(3 * m);
  mAllNeighbors.reserve(3 * m);
  mFaceNormals.reserve(m);
  mTags.reserve(m);
  // A mesh whose mode is known reserves only the vertex room of that mode.
  if (mState == kEmpty || mState == kCopyBuilding) growVertexStore(3 * m);
  // An empty mesh gets room in both vertex lists, since its first vertex may still be of either
  // kind.
  if (mState != kCopyBuilding) mVertexPointers.reserve(3 * m);
  mCornerNormals.reserve(3 * m);
}

// On a mesh without copied vertices this also settles the mode: from then on vertices by pointer
// are refused. A number no larger than the vertices present changes nothing.
void ZyTriangleMeshData::reserveVertices(unsigned n) {
  QEL_REFUSE_IN(kScope, mState != kEmpty && mState != kCopyBuilding, ,
                "the mesh does not take copied vertices in build state %u.\n", mState);
  if (mVertices.empty()) {
    mState = kCopyBuilding;
    growVertexStore(n > 3 ? n : 3);
  } else if (n > mVertices.size()) {
    reallocVertices(n);
  }
}

void ZyTriangleMeshData::reallocVertices(unsigned n) { growVertexStore(n); }

// Returns to the empty state, from which either way of adding vertices is open again. Vertices
// that were added by pointer are forgotten, not freed.
void ZyTriangleMeshData::clear() {
  mVertices.clear();
  mVertexPointers.clear();
  mCornerNormals.clear();
  mNormalCosine = 0.0;
  releaseExternal();
  resetLookUp();
  mFaceNormals.clear();
  mTags.clear();
  mOffered = 0;
  // A threshold set by the caller does not survive clear() and has to be set again.
  mMinTriangleArea = 1e-14;
  mHalfEdges.clear();
  mAllNeighbors.clear();
  mState = kEmpty;
  mDegenerate = 0;
}

// The cross product of two edges has twice the triangle's area as its length. Corners (0,0,0),
// (3,0,0) and (0,4,0) give (0,0,12), hence 6.
double ZyTriangleMeshData::triangleArea(const Vec3& a, const Vec3& b, const Vec3& c) {
  return 0.5 * (b - a).cross(c - a).length();
}

// The corner order decides the side: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1), and swapping the
// last two gives (0,0,-1).
ZyTriangleMeshData::Vec3 ZyTriangleMeshData::computeTriangleNormal(const Vec3& a, const Vec3& b, const Vec3& c) {
  Vec3 n = (b - a).cross(c - a);
  n.normalize();
  return n;
}

// ---- Queries and edits

bool ZyTriangleMeshData::getTriangleVertexPointers(uint32_t t, Vec3** a, Vec3** b, Vec3** c) const {
  QEL_REFUSE_IN(kScope, !a || !b || !c, false, "an output is null.\n");
  // The pointers handed out lead to the stored vertices. For copied vertices they hold until the
  // store next grows.
  if (!validTriangle(__func__, t)) return false;
  *a = mHalfEdges[3 * t].vertex;
  *b = mHalfEdges[3 * t + 1].vertex;
  *c = mHalfEdges[3 * t + 2].vertex;
  return true;
}

// The neighbour across the edge that starts at corner c. Half-edges are numbered three to a
// triangle, so twin 7 means triangle 7 / 3 = 2.
uint32_t ZyTriangleMeshData::getTriangleNeighborIndex(uint32_t t, uint32_t c) const {
  if (!validCorner(__func__, t, c)) return kNone;
  const uint32_t twin = mHalfEdges[3 * t + c].twin;
  return twin == kNone ? kNone : twin / 3;
}

// Reads the second neighbour table, which can name a triangle where the twin does not.
uint32_t ZyTriangleMeshData::getAllTriangleNeighborIndex(uint32_t t, uint32_t c) const {
  if (!validCorner(__func__, t, c)) return kNone;
  const uint32_t other = mAllNeighbors[3 * t + c];
  return other == kNone ? kNone : other / 3;
}

// An invalid corner gives -2, the same value as an edge without an angle, so the result alone does
// not tell them apart.
float ZyTriangleMeshData::getCosine(uint32_t t, uint32_t c) const {
  return validCorner(__func__, t, c) ? mHalfEdges[3 * t + c].cosine : -2.0f;
}

float ZyTriangleMeshData::getSine(uint32_t t, uint32_t c) const {
  return validCorner(__func__, t, c) ? mHalfEdges[3 * t + c].sine : -2.0f;
}

bool ZyTriangleMeshData::getTriangleInfo(uint32_t t, Vec3* a, Vec3* b, Vec3* c, Vec3* normal, int neighbours[3],
                                         double cos[3], double sin[3]) const {
  QEL_REFUSE_IN(kScope, !a || !b || !c || !normal || !neighbours || !cos || !sin, false, "an output is null.\n");
  if (!validTriangle(__func__, t)) return false;
  *a = *mHalfEdges[3 * t].vertex;
  *b = *mHalfEdges[3 * t + 1].vertex;
  *c = *mHalfEdges[3 * t + 2].vertex;
  *normal = mFaceNormals[t];
  for (uint32_t k = 0; k < 3; ++k) {
    const HalfEdge& h = mHalfEdges[3 * t + k];
    neighbours[k] = h.twin == kNone ? -1 : static_cast<int>(h.twin / 3);
    // Copied as stored: the markers -2 (no angle) and -3 (angle to be recomputed) come through
    // unchanged, so test for them before using the value.
    cos[k] = h.cosine;
    sin[k] = h.sine;
  }
  return true;
}

// Fills out with pointers into the mesh, not with values, so writing an angle through it changes
// the half-edge. The pointers lapse when the arrays they lead into move.
bool ZyTriangleMeshData::copyTriangle(uint32_t t, QelcUserTriangle* out) {
  QEL_REFUSE_IN(kScope, !out, false, "the triangle is null.\n");
  if (!validTriangle(__func__, t)) return false;
  for (uint32_t k = 0; k < 3; ++k) {
    HalfEdge& h = mHalfEdges[3 * t + k];
    out->vertices[k] = reinterpret_cast<lsVec3*>(h.vertex);
    out->edgeCosines[k] = &h.cosine;
    out->edgeSines[k] = &h.sine;
  }
  out->normal = mFaceNormals[t].data();
  out->id = t;
  return true;
}

bool ZyTriangleMeshData::setTriangleAngles(uint32_t t, uint32_t c, float cos, float sin) {
  if (!validCorner(__func__, t, c)) return false;
  QEL_REFUSE_IN(kScope, !std::isfinite(cos) || !std::isfinite(sin), false, "the angle must be finite.\n");
  const uint32_t k = 3 * t + c;
  mHalfEdges[k].cosine = cos;
  mHalfEdges[k].sine = sin;
  // The other side of the edge gets the same angle, so both triangles agree. It is found through
  // mAllNeighbors and not the twin, which also reaches neighbours that the twin does not name.
  const uint32_t other = mAllNeighbors[k];
  if (other != kNone) {
    mHalfEdges[other].cosine = cos;
    mHalfEdges[other].sine = sin;
  }
  return true;
}

// Moves the three corners along one axis in place. Triangles sharing these vertices move with them
// but keep their old normals, so call this for each triangle affected.
bool ZyTriangleMeshData::setTriangleHeightAndNormal(int axis, int t, double h0, double h1, double h2,
                                                    const double* normal) {
  QEL_REFUSE_IN(kScope, axis < 0 || axis > 2, false, "axis %d is not 0, 1 or 2.\n", axis);
  QEL_REFUSE_IN(kScope, t < 0, false, "triangle index %d is negative.\n", t);
  if (!validTriangle(__func__, static_cast<uint32_t>(t))) return false;
  QEL_REFUSE_IN(kScope, !std::isfinite(h0) || !std::isfinite(h1) || !std::isfinite(h2), false,
                "the heights must be finite.\n");
  QEL_REFUSE_IN(kScope, normal && !finite3(normal), false, "the normal must be finite.\n");
  const uint32_t base = 3 * static_cast<uint32_t>(t);
  (*mHalfEdges[base].vertex)[axis] = h0;
  (*mHalfEdges[base + 1].vertex)[axis] = h1;
  (*mHalfEdges[base + 2].vertex)[axis] = h2;
  // Follows the height writes, because the computed normal reads the new positions. A normal
  // passed in is stored as given, without being normalised here.
  mFaceNormals[t] = normal ? Vec3(normal)
                           : computeTriangleNormal(*mHalfEdges[base].vertex, *mHalfEdges[base + 1].vertex,
                                                   *mHalfEdges[base + 2].vertex);
  for (uint32_t k = base; k < base + 3; ++k) {
    const uint32_t twin = mHalfEdges[k].twin;
    if (twin == kNone) continue;
    // -3 marks the angle as out of date on both sides of the edge, for updateTriangleAngles to
    // recompute. Open edges have no angle between two faces and are left alone.
    mHalfEdges[k].cosine = -3.0f;
    mHalfEdges[twin].cosine = -3.0f;
  }
  return true;
}

// Recomputes the angles that setTriangleHeightAndNormal marked and skips the rest. Call it after
// the triangles on both sides have their new heights, since the angle depends on both.
bool ZyTriangleMeshData::updateTriangleAngles(uint32_t t) {
  if (!validTriangle(__func__, t)) return false;
  for (uint32_t k = 3 * t; k < 3 * t + 3; ++k) {
    const uint32_t twin = mHalfEdges[k].twin;
    // Exact comparison is right here: -3.0f is assigned as a marker, not computed.
    if (mHalfEdges[k].cosine == -3.0f && twin != kNone) computeEdgeAngles(k, twin);
  }
  return true;
}

// Cosine 1 and sine 0 describe an edge with no bend, as between coplanar triangles; passing false
// puts the -2 markers back. An edge counts as orphan when mAllNeighbors has no entry, so a missing
// twin alone does not qualify.
void ZyTriangleMeshData::flattenOrphanEdges(bool flat) {
  const float cos = flat ? 1.0f : -2.0f;
  const float sin = flat ? 0.0f : -2.0f;
  for (size_t k = 0; k < mHalfEdges.size(); ++k) {
    if (mAllNeighbors[k] != kNone) continue;
    mHalfEdges[k].cosine = cos;
    mHalfEdges[k].sine = sin;
  }
}

// Appends one entry per half-edge, three per triangle. Corners outside the store of copied
// vertices, as in a mesh built by pointer, give kNone.
void ZyTriangleMeshData::computeVertexIndices(ZyArray<unsigned>& out) const {
  out.reserve(out.size() + mHalfEdges.size());
  const std::less<const Vec3*> less;
  const Vec3* begin = mVertices.data();
  const Vec3* end = begin + mVertices.size();
  for (const HalfEdge& h : mHalfEdges)
    out.push_back(!less(h.vertex, begin) && less(h.vertex, end) ? static_cast<unsigned>(h.vertex - begin) : kNone);
}

bool ZyTriangleMeshData::getNeighborTriangleIndicesAtVertex(uint32_t k, ZyArray<unsigned>& out) const {
  QEL_REFUSE_IN(kScope, k >= mHalfEdges.size(), false, "half-edge index %u is out of range (%zu half-edges).\n", k,
                mHalfEdges.size());
  // The triangle of k comes first because walkFan visits only what it reaches after k. Entries are
  // appended, so earlier contents of out stay.
  out.push_back(k / 3);
  walkFan(mHalfEdges, k, [&](uint32_t h, bool) { out.push_back(h / 3); });
  return true;
}

bool ZyTriangleMeshData::getOrderedNeighborTriangleIndicesAtVertex(uint32_t k, ZyArray<unsigned>& out) const {
  QEL_REFUSE_IN(kScope, k >= mHalfEdges.size(), false, "half-edge index %u is out of range (%zu half-edges).\n", k,
                mHalfEdges.size());
  // Marks where this call's entries begin, so that inserting in front does not disturb what out
  // already held. If k lies in triangle 4 and the walks reach 5, 6 and then 3, 2, the result is 2,
  // 3, 4, 5, 6.
  const size_t start = out.size();
  out.push_back(k / 3);
  // The second direction goes in front, each before the previous: boundary to boundary.
  walkFan(mHalfEdges, k, [&](uint32_t h, bool backward) {
    if (backward)
      out.insert(out.begin() + start, h / 3);
    else
      out.push_back(h / 3);
  });
  return true;
}

// The threshold is stored because updateVertexNormal reads it, here and in later calls for single
// corners. NaN is refused since every comparison with it would be false.
void ZyTriangleMeshData::computeVertexNormals(double cosThreshold) {
  QEL_REFUSE_IN(kScope, std::isnan(cosThreshold), , "the cosine threshold is NaN.\n");
  mNormalCosine = cosThreshold;
  mCornerNormals.resize(mHalfEdges.size());
  if (mCornerNormals.size() != mHalfEdges.size()) return;  // out of memory (logged)
  for (uint32_t k = 0; k < mHalfEdges.size(); ++k) updateVertexNormal(k / 3, k % 3);
}

// n = normalise(sum of n_u over the triangles u around the corner's vertex with n_t · n_u >= threshold).
bool ZyTriangleMeshData::updateVertexNormal(uint32_t t, uint32_t c) {
  if (!validCorner(__func__, t, c)) return false;
  // The array must match the current half-edges: after triangles have been added,
  // computeVertexNormals has to run again first.
  QEL_REFUSE_IN(kScope, mCornerNormals.size() != mHalfEdges.size(), false,
                "the vertex normals have not been computed.\n");
  const uint32_t k = 3 * t + c;
  const Vec3& nt = mFaceNormals[t];
  // The triangle's own normal starts the sum, as walkFan does not visit k itself.
  Vec3 sum = nt;
  walkFan(mHalfEdges, k, [&](uint32_t h, bool) {
    const Vec3& nu = mFaceNormals[h / 3];
    // With threshold 0.5 a neighbour tilted by 45 degrees (cosine 0.707) joins the average, and
    // one at 90 degrees (cosine 0) does not, which keeps a sharp edge sharp. Normals count
    // equally, whatever the triangle's area.
    if (nt.dot(nu) >= mNormalCosine) sum += nu;
  });
  double length;
  // Normals that oppose each other can cancel out; when normalize reports failure the corner takes
  // its face normal.
  mCornerNormals[k] = sum.normalize(0.009999999776482582, length) ? sum : nt;
  return true;
}

// Tetrahedra (c, a, b, d) over every triangle, c the mean corner, summed at density 1.
bool ZyTriangleMeshData::computeMassProperties(Vec3* centre, double inertia[3][3], double* volume) const {
  QEL_REFUSE_IN(kScope, !centre || !inertia || !volume, false, "an output is null.\n");
  if (mState != kBuilt) {
    LogDebug("ZyTriangleMeshData::getMassProperties: mesh needs to be built first.\n");
    return false;
  }
  const size_t count = mFaceNormals.size();
  QEL_REFUSE_IN(kScope, count == 0, false, "the mesh has no triangles.\n");
  // Closed: the area-weighted normals cancel.
  Vec3 weighted;
  double area = 0.0;
  Vec3 c;
  for (size_t t = 0; t < count; ++t) {
    const Vec3& a = *mHalfEdges[3 * t].vertex;
    const Vec3& b = *mHalfEdges[3 * t + 1].vertex;
    const Vec3& d = *mHalfEdges[3 * t + 2].vertex;
    const double s = triangleArea(a, b, d);
    // For a closed unit cube the six face normals sum to zero. With one face missing the sum has
    // length 1 over an area of 5, or 0.2, far above the limit used below.
    weighted += mFaceNormals[t] * s;
    area += s;
    c += a + b + d;
  }
  // Dividing by the area makes the test independent of the mesh's size, and checking it first
  // avoids a division by zero. An open mesh is reported, but the calculation goes on.
  if (area > 0.0 && (weighted / area).length() > 1e-7)
    LogDebug("ZyTriangleMeshData::getMassProperties: mesh volume seems not to be closed. Mass properties might be "
             "inaccurate.\n");
  // The mean is over triangle corners, so a vertex shared by six triangles counts six times. It
  // serves as a reference point near the mesh, not as the centre of mass.
  c /= static_cast<double>(3 * count);
  ZyArray<CxMassProp> parts;
  parts.resize(count);
  QEL_REFUSE_IN(kScope, parts.size() != count, false, "out of memory for %zu tetrahedra.\n", count);
  // Moves the common apex c to the origin, so three corners are enough to describe each
  // tetrahedron. The centroid is shifted back by c at the end.
  const auto relative = [&](const Vec3* v) {
    const Vec3 r = *v - c;
    return lsVec3{r[0], r[1], r[2]};
  };
  for (size_t t = 0; t < count; ++t)
    TetraMassProp(parts[t], relative(mHalfEdges[3 * t].vertex), relative(mHalfEdges[3 * t + 1].vertex),
                  relative(mHalfEdges[3 * t + 2].vertex));
  CxMassProp sum;
  buildInertiaTensor(parts.data(), static_cast<int>(count), sum);
  *centre = c + Vec3(sum.centroid);
  *volume = sum.mass;
  // The two off-diagonal entries of each pair are averaged, so the tensor returned is exactly
  // symmetric.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inertia[i][j] = i == j ? sum.inertia[i][i] : 0.5 * (sum.inertia[i][j] + sum.inertia[j][i]);
  return true;
}

void ZyTriangleMeshData::printTriangles() const {
  std::printf("ZyTriangleMeshData::printTriangles\n");
  for (uint32_t t = 0; t < mFaceNormals.size(); ++t) {
    const Vec3& a = *mHalfEdges[3 * t].vertex;
    const Vec3& b = *mHalfEdges[3 * t + 1].vertex;
    const Vec3& c = *mHalfEdges[3 * t + 2].vertex;
    std::printf("triangle %u: (%3.3f %3.3f %3.3f) (%3.3f %3.3f %3.3f) (%3.3f %3.3f %3.3f)\n", t, a[0], a[1], a[2], b[0],
                b[1], b[2], c[0], c[1], c[2]);
  }
}

void ZyTriangleMeshData::printTriangleConnectivity() const {
  std::printf("ZyTriangleMeshData::printHalfEdges\n");
  const auto mate = [](uint32_t h) { return h == kNone ? -1 : static_cast<int>(h); };
  for (uint32_t t = 0; t < mFaceNormals.size(); ++t) {
    const uint32_t k = 3 * t;
    const double area = triangleArea(*mHalfEdges[k].vertex, *mHalfEdges[k + 1].vertex, *mHalfEdges[k + 2].vertex);
    // The second table is printed only where it differs from the twins, which makes such edges
    // stand out.
    const bool differ = mAllNeighbors[k] != mHalfEdges[k].twin || mAllNeighbors[k + 1] != mHalfEdges[k + 1].twin ||
                        mAllNeighbors[k + 2] != mHalfEdges[k + 2].twin;
    if (!differ) {
      std::printf("tri %u surf=%.2f : %u %u %u mates=%d,%d,%d\n", t, area, k, k + 1, k + 2, mate(mHalfEdges[k].twin),
                  mate(mHalfEdges[k + 1].twin), mate(mHalfEdges[k + 2].twin));
    } else {
      std::printf("tri %u surf=%.2f : %u %u %u mates=%d,%d,%d,    ad=%d,%d,%d\n", t, area, k, k + 1, k + 2,
                  mate(mHalfEdges[k].twin), mate(mHalfEdges[k + 1].twin), mate(mHalfEdges[k + 2].twin),
                  mate(mAllNeighbors[k]), mate(mAllNeighbors[k + 1]), mate(mAllNeighbors[k + 2]));
    }
  }
}

// Unless setTriangleTag has changed it, the tag is the triangle's place among all those offered,
// counting the ones dropped as too small.
uint32_t ZyTriangleMeshData::getTriangleTag(uint32_t t) const { return validTriangle(__func__, t) ? mTags[t] : kNone; }

bool ZyTriangleMeshData::setTriangleTag(uint32_t t, uint32_t tag) {
  if (!validTriangle(__func__, t)) return false;
  mTags[t] = tag;
  return true;
}

bool ZyTriangleMeshData::setMinTriangleArea(double area) {
  // Written as a negated >= so that NaN, which fails every comparison, is refused too.
  QEL_REFUSE_IN(kScope, !(area >= 0.0) || !std::isfinite(area), false, "the area must be finite and not negative.\n");
  mMinTriangleArea = area;
  return true;
}

}  // namespace Zy
