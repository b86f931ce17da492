// Convex decomposition of a triangle mesh through V-HACD 4.1, run synchronously on the caller's
// thread.
#include <Zy/ZyConvexDecomposition>
#include <ZyFoundation/ZyLog.h>

#include <vector>

#include "QelCheck.h"
#include "QelScalar.h"

// No worker threads: the decomposition and its progress run on the calling thread.
#define VHACD_DISABLE_THREADING 1
// This makes the header emit V-HACD's function bodies here. It must come before the include and be
// defined in a single source file of the program, or the linker finds the bodies twice.
#define ENABLE_VHACD_IMPLEMENTATION 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-variable"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wclass-memaccess"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wtype-limits"
#include "VHACD.h"
#pragma GCC diagnostic pop

namespace Zy {

namespace {

constexpr const char* kScope = "ZyConvexDecomposition";

// Hands V-HACD's progress to the handler and cancels the run once the handler asks for it.
class InternalVHACDCallback : public VHACD::IVHACD::IUserCallback {
 public:
  InternalVHACDCallback(ZyConvexDecomposition::Handler* handler, VHACD::IVHACD* vhacd, bool mayCancel)
      : mHandler(handler), mVHACD(vhacd), mMayCancel(mayCancel) {}

  void Update(const double, const double, const char* const stage, const char* operation) override {
    // Building a string from a null pointer is undefined, so a missing stage or operation becomes
    // empty text.
    std::string message(stage ? stage : "");
    message += " - ";
    message += operation ? operation : "";
    // The handler is not checked: both callers pass this callback to V-HACD only when they have a
    // handler.
    mHandler->onProgress(message);
    // Cancelling is looked at after each progress message, so a run ends at the next update after
    // the request. computeHACD() turns this off and its handler is never asked.
    if (mMayCancel && mHandler->isCancelled()) mVHACD->Cancel();
  }

 private:
  ZyConvexDecomposition::Handler* mHandler;
  VHACD::IVHACD* mVHACD;
  bool mMayCancel;
};

// One V-HACD run over the mesh; hulls stay in vhacd until Clean().
bool runVHACD(VHACD::IVHACD* vhacd, ZyTriangleMeshData* mesh, uint32_t resolution, uint32_t depth,
              uint32_t maxVerticesPerHull, VHACD::IVHACD::IUserCallback* callback) {
  const ZyArray<ZyTriangleMeshData::Vec3>& vertices = mesh->getVertices();
  std::vector<double> points;
  // The coordinates are laid out flat, three doubles to a vertex: vertex 2 takes places 6, 7 and
  // 8.
  points.reserve(3 * vertices.size());
  for (const ZyTriangleMeshData::Vec3& v : vertices) {
    points.push_back(v[0]);
    points.push_back(v[1]);
    points.push_back(v[2]);
  }
  ZyArray<unsigned> indices;
  mesh->computeVertexIndices(indices);

  VHACD::IVHACD::Parameters params;
  params.m_resolution = resolution;
  params.m_maxRecursionDepth = depth;
  params.m_maxNumVerticesPerCH = maxVerticesPerHull;
  // Compute() returns when the run is over. The local point and index arrays therefore live long
  // enough, and the callers can read the hulls straight away.
  params.m_asyncACD = false;
  params.m_callback = callback;
  // The counts are of vertices and triangles, not of array entries: 36 indices make 12 triangles.
  return vhacd->Compute(points.data(), static_cast<uint32_t>(vertices.size()), indices.data(),
                        static_cast<uint32_t>(indices.size() / 3), params);
}

// Hull points as the convex mesh takes them.
const double (*hullPoints(const VHACD::IVHACD::ConvexHull& hull))[3] {
  // The cast below reads the vertices as rows of three doubles, so padding or another member in
  // the V-HACD type must stop the build. The returned pointer belongs to the hull and lasts until
  // its points change or it is filled again.
  static_assert(sizeof(VHACD::Vertex) == 3 * sizeof(double), "V-HACD vertices are three doubles");
  return reinterpret_cast<const double(*)[3]>(hull.m_points.data());
}

// V-HACD's bounds and voxels go wrong silently on a NaN or infinite corner.
bool finiteVertices(const ZyTriangleMeshData& mesh) {
  for (const ZyTriangleMeshData::Vec3& v : mesh.getVertices())
    if (!QelIsFinite3(v.data())) return false;
  return true;
}

// The decomposition reads the vertex store: a mesh built on the caller's vertices has none.
bool verticesInStore(const ZyTriangleMeshData& mesh) {
  // Indices are compared with the store's size because V-HACD would read past the end of the point
  // array for one that is too large. A mesh without triangles passes.
  ZyArray<unsigned> indices;
  mesh.computeVertexIndices(indices);
  for (const unsigned k : indices)
    if (k >= mesh.getVertices().size()) return false;
  return true;
}

// Without the clamp, a limit of 4294967296 would be cut down to 0; it becomes 4294967295 instead.
uint32_t clampToU32(size_t n) { return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n); }

}  // namespace

void ZyConvexDecomposition::computeHACD(ZyTriangleMeshData* mesh, const ParametersHACD& parameters,
                                        ConvexMeshes& result, Handler* handler) {
  QEL_REFUSE_IN(kScope, !mesh, , "mesh is null.\n");
  QEL_REFUSE_IN(kScope, !finiteVertices(*mesh), , "mesh has a vertex that is not finite.\n");
  QEL_REFUSE_IN(kScope, !verticesInStore(*mesh), , "mesh does not hold its vertices (built on the caller's).\n");
  VHACD::IVHACD* vhacd = VHACD::CreateVHACD();
  // The callback is built even for a null handler, but is not passed on in that case.
  InternalVHACDCallback callback(handler, vhacd, false);
  // The V-HACD defaults of this class, with HACD's hull vertex limit.
  const ParametersVHACD defaults;
  // Just the hull vertex limit comes from the caller's parameters.
  runVHACD(vhacd, mesh, defaults.resolution, defaults.depth, clampToU32(parameters.verticesPerConvexHull),
           handler ? &callback : nullptr);
  VHACD::IVHACD::ConvexHull hull;
  const uint32_t count = vhacd->GetNConvexHulls();
  for (uint32_t i = 0; i < count; ++i) {
    vhacd->GetConvexHull(i, hull);
    const int points = static_cast<int>(hull.m_points.size());
    // A solid hull needs at least four points, as a tetrahedron has.
    if (points <= 3) {
      LogDebug("The convex hull %d has %d vertices which is not enough to create a convex hull, skipped\n",
               static_cast<int>(i), points);
      continue;
    }
    // The smart pointer releases the mesh when the hull turns out not to be valid and the loop
    // moves on.
    ZySmartPtr<ZyConvexMesh> convex = new ZyConvexMesh();
    if (!convex->initFromVertices(hullPoints(hull), hull.m_points.size(), 0.0)) {
      LogDebug("The convex hull %d is not valid, skipped\n", static_cast<int>(i));
      continue;
    }
    // Hulls are appended to what the caller's list already holds. Because some may be skipped, a
    // place in the list need not match V-HACD's hull number.
    result.push_back(convex);
  }
  vhacd->Clean();
  // The V-HACD object is released by hand, so an early return added above must release it as well.
  vhacd->Release();
}

bool ZyConvexDecomposition::computeVHACD(ZyTriangleMeshData* mesh, const ParametersVHACD& parameters,
                                         ConvexMeshes& result, Handler* handler) {
  QEL_REFUSE_IN(kScope, !mesh, false, "mesh is null.\n");
  QEL_REFUSE_IN(kScope, !finiteVertices(*mesh), false, "mesh has a vertex that is not finite.\n");
  QEL_REFUSE_IN(kScope, !verticesInStore(*mesh), false, "mesh does not hold its vertices (built on the caller's).\n");
  VHACD::IVHACD* vhacd = VHACD::CreateVHACD();
  // This run may be cancelled by the handler, unlike the one in computeHACD().
  InternalVHACDCallback callback(handler, vhacd, true);
  const bool ok = runVHACD(vhacd, mesh, parameters.resolution, parameters.depth,
                           parameters.maxVerticesPerConvexHull, handler ? &callback : nullptr);
  VHACD::IVHACD::ConvexHull hull;
  const uint32_t count = vhacd->GetNConvexHulls();
  for (uint32_t i = 0; i < count; ++i) {
    vhacd->GetConvexHull(i, hull);
    // Each hull V-HACD reports is appended without a filter, so the new entries keep its
    // numbering.
    result.push_back(new ZyConvexMesh(hullPoints(hull), hull.m_points.size(), 0.0));
  }
  vhacd->Clean();
  vhacd->Release();
  // The hulls were added whatever the outcome, so a caller that gets false may still find new
  // entries in the result.
  return ok;
}

}  // namespace Zy
