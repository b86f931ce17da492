// The distance between a triangle mesh and a box, sphere or cylinder: best-first over the mesh's
// tree nodes, then the nearest triangle's exact distance.
#include "QelcTriangleMeshPrimitiveDistance.h"

#include <cfloat>
#include <cmath>

#include "BVPairSearchInternal.h"
#include "PrimitiveTriangleInternal.h"
#include "QelScalar.h"
#include "QelcInteractions.h"
#include "QelcPrimitiveTriangleDistance.h"
#include "QelcPrimitives.h"
#include "QelcTriangleMesh.h"
#include "lsVec3Math.h"

namespace {

using Queue = bvsearch::BestFirstHeap<BVDist>;

using pritri::poseMatrix;

// Hands each vertex on as a pointer to its x, so x, y and z must be adjacent doubles. Vertices and
// normal stay in the mesh's frame and M carries them into the primitive's. A return of 0 means
// there is no usable distance.
int triangleDist(const QelcGeometry* mesh, const QelcGeometry* primitive, int triangle, const double (*M)[4],
                 QelcDistanceResult& result) {
  lsVec3 *p0, *p1, *p2, *n;
  CxTriangleMeshGetTriangleVertexPtrs(mesh, triangle, &p0, &p1, &p2);
  CxTriangleMeshGetTriangleNormalPtr(mesh, triangle, &n);
  double* v[3] = {&p0->x, &p1->x, &p2->x};
  return primTriDist(primitive, v, &n->x, M, result);
}

// Keep this list in step with primTriDist and distanceBoxNodeLbUb: the latter treats whatever is
// not a box or cylinder as a sphere.
bool isPrimitive(int type) {
  return type == QelcBoxGetTypeId() || type == QelcSphereGetTypeId() || type == QelcCylinderGetTypeId();
}

// The pair holds a built mesh first and a box, sphere or cylinder second (refused otherwise, under
// the caller's name); false too, after writing the empty answer, for a pose that is not finite.
bool usable(const QelcModelPair* pair, QelcDistanceResult* result, const char* caller, bool boxOnly) {
  if (!pair) return QelRefuse(caller, "Pair is null.\n");
  if (!result) return QelRefuse(caller, "Result is null.\n");
  if (!pair->modelA || !pair->modelB) return QelRefuse(caller, "Model is null.\n");
  const QelcGeometry* mesh = QelcModelGetGeometry(pair->modelA);
  const QelcGeometry* primitive = QelcModelGetGeometry(pair->modelB);
  if (!mesh || !primitive) return QelRefuse(caller, "Geometry is null.\n");
  // The type is compared first, so CxTriangleMeshIsBuilt is asked about triangle meshes alone.
  if (mesh->typeId != CxTriangleMeshGetTypeId() || !CxTriangleMeshIsBuilt(mesh))
    return QelRefuse(caller, "The first model is not a built triangle mesh.\n");
  if (boxOnly ? primitive->typeId != QelcBoxGetTypeId() : !isPrimitive(primitive->typeId))
    return QelRefuse(caller, "The second model is not a supported primitive.\n");
  // Has to be last: it may write to the result and reads the models' poses, so the null checks
  // must have passed.
  return pritri::posesFinite(pair, result, caller);
}

// The pair's mesh and primitive, with the mesh placed in the primitive's frame both ways.
struct Placed {
  const QelcGeometry* mesh;
  const QelcGeometry* primitive;
  // Built with the primitive's pose first, which takes mesh coordinates into the primitive's
  // frame; swapping the two would give the inverse. M holds the same placement as a matrix for the
  // triangle kernels.
  BVTransform pose;
  double M[4][4];

  explicit Placed(const QelcModelPair* pair)
      : mesh(QelcModelGetGeometry(pair->modelA)),
        primitive(QelcModelGetGeometry(pair->modelB)),
        pose(bvsearch::relativePose(bvsearch::modelPose(pair->modelB), bvsearch::modelPose(pair->modelA))) {
    poseMatrix(pose, M);
  }
};

void search(QelcModelPair* pair, const QelcDistanceRequest& request, QelcDistanceResult* result) {
  const Placed placed(pair);
  const QelcGeometry* mesh = placed.mesh;
  const QelcGeometry* primitive = placed.primitive;
  const BVTransform& pose = placed.pose;
  const auto& M = placed.M;
  result->featureId0 = result->featureId1 = -1;

  // Passed by reference into distanceBoxNodeLbUb, which lowers it for inner nodes but not for
  // leaves. best follows it and takes in leaf distances too, so best prunes the queue while
  // running decides when to stop.
  double running = DBL_MAX;
  Queue queue;
  BVDist root{CxTriangleMeshGetBVTreePtr(mesh)->nodes, 0.0, 0.0};
  root.distanceBoxNodeLbUb(mesh, primitive, &pose, 0.0, running);
  queue.push(root);
  double best = running;
  bool stopped = false;
  while (!queue.empty()) {
    const BVDist& top = queue.top();
    // Any one of the three tests ends the search with the top node's bounds. With lower bound 10,
    // running 10.4 and tolerance 0.05 the gap 0.4 is not above 0.5, so 10 is reported.
    if (!(running > request.acceptDistance) || !(top.lowerBound < request.maxDistance) ||
        !(running - top.lowerBound > top.lowerBound * request.relativeTolerance)) {
      // Box and cylinder distances are never negative, so neither is their lower bound.
      const bool clamped = primitive->typeId != QelcSphereGetTypeId();
      result->distance = clamped ? std::fmax(top.lowerBound, 0.0) : top.lowerBound;
      result->distanceUpperBound = top.upperBound;
      stopped = true;
      break;
    }
    const BVDist entry = queue.pop();
    // The nodes still queued have lower bounds no smaller than this one, so the triangle of the
    // first leaf taken out is the nearest.
    if (bvsearch::isLeaf(entry.node)) {
      result->featureId0 = entry.node->triangle;
      break;
    }
    for (BVNode* child : {entry.node->left, entry.node->right}) {
      BVDist next{child, 0.0, 0.0};
      next.distanceBoxNodeLbUb(mesh, primitive, &pose, 0.0, running);
      // Updating best first lets a child pass on its own bound: with best at 5, a leaf at 3 sets
      // best to 3 and is pushed, while a sibling starting at 4 is then left out.
      if (next.upperBound < best) best = next.upperBound;
      if (next.lowerBound <= best) queue.push(next);
    }
  }
  // An early stop leaves both ids at -1 and the points unwritten; the caller gets bounds and no
  // triangle.
  if (stopped) return;
  if (result->featureId0 < 0) {
    result->distance = result->distanceUpperBound = DBL_MAX;
    return;
  }
  // Clears the distance before the kernel runs again. The earlier run for this leaf wrote to a
  // scratch result, so its points are gone and have to be computed here.
  result->distance = DBL_MAX;
  triangleDist(mesh, primitive, result->featureId0, M, *result);
  result->distanceUpperBound = result->distance;
  // The kernel answers in the primitive's frame, its own point first.
  const double* T = QelcModelGetTransformPtr(pair->modelB);
  // Kept in a local because point0 is overwritten next. After the swap point0 lies on the mesh,
  // the pair's first model, and point1 on the primitive, both in world coordinates.
  const lsVec3 onPrimitive = pritri::toWorld(T, result->point0);
  result->point0 = pritri::toWorld(T, result->point1);
  result->point1 = onPrimitive;
}

}  // namespace

// Bounds the distance from this node's triangles to the primitive, in the primitive's frame. The
// unnamed double is not used. The leaf case returns without touching runningUpperBound.
void BVDist::distanceBoxNodeLbUb(const QelcGeometry* mesh, const QelcGeometry* primitive, const BVTransform* pose,
                                 double, double& runningUpperBound) {
  if (bvsearch::isLeaf(node)) {
    double M[4][4];
    poseMatrix(*pose, M);
    QelcDistanceResult scratch;
    scratch.distance = runningUpperBound;
    scratch.distanceUpperBound = runningUpperBound;
    triangleDist(mesh, primitive, node->triangle, M, scratch);
    // Capped at the bound passed in: with 4 already known and a triangle at 6, both values become
    // 4, which is still a valid lower bound for that triangle.
    lowerBound = upperBound = std::fmin(runningUpperBound, scratch.distance);
    return;
  }
  const CxObb& box = node->box;
  const lsVec3 c = bvsearch::place(*pose, lsVec3{box.center[0], box.center[1], box.center[2]});
  const double d = lsv::length(c);
  // When the box centre falls on the primitive's origin n stays zero. The lower bound is then 0
  // for a box or cylinder and minus the radius for a sphere.
  const lsVec3 n = d != 0.0 ? lsv::scale(c, 1.0 / d) : c;
  double rNode = 0.0, half2 = 0.0;
  for (int k = 0; k < 3; ++k) {
    const lsVec3 a = bvsearch::rotate(*pose, lsVec3{box.axes[3 * k], box.axes[3 * k + 1], box.axes[3 * k + 2]});
    // Adds up the node box's reach along n, the line from the primitive's origin to the box
    // centre.
    rNode += std::fabs(lsv::dot(n, a)) * box.halfExtents[k];
    half2 += box.halfExtents[k] * box.halfExtents[k];
  }
  // No triangle point lies farther than |h| from the box centre, and the primitive holds its
  // origin: d + |h| bounds the nearest triangle; 0 when that whole ball lies in the primitive.
  const double half = std::sqrt(half2);
  double rPrim;
  bool inside;
  const int type = primitive->typeId;
  if (type == QelcBoxGetTypeId()) {
    const double* e = QelcBoxGetRadii(primitive);
    // The box's reach along n: with n = (0.6, 0.8, 0) and half sizes (1, 2, 3) it is 0.6 + 1.6 =
    // 2.2.
    rPrim = std::fabs(n.x) * e[0] + std::fabs(n.y) * e[1] + std::fabs(n.z) * e[2];
    // Asks whether the ball around the node box fits within the primitive: with half sizes of 4, a
    // centre at (1, 0, 0) and half = 2, 3 <= 4 holds on x and 2 <= 4 on y and z, so the upper
    // bound is 0.
    inside = std::fabs(c.x) + half <= e[0] && std::fabs(c.y) + half <= e[1] && std::fabs(c.z) + half <= e[2];
  } else if (type == QelcCylinderGetTypeId()) {
    const double r = QelcCylinderGetRadius(primitive), hh = QelcCylinderGetHalfHeight(primitive);
    // The cylinder's axis is z. Radius 2, half height 5 and n = (0, 0.6, 0.8) give 1.2 + 4 = 5.2.
    rPrim = r * std::sqrt(n.x * n.x + n.y * n.y) + std::fabs(n.z) * hh;
    inside = std::sqrt(c.x * c.x + c.y * c.y) + half <= r && std::fabs(c.z) + half <= hh;
  } else {
    ZY_DEBUG_ASSERT(type == QelcSphereGetTypeId(), "distanceBoxNodeLbUb: not a box, sphere or cylinder.\n");
    rPrim = QelcSphereGetRadius(primitive);
    inside = d + half <= rPrim;
  }
  upperBound = inside ? 0.0 : d + half;
  // With d = 10, rNode = 2 and rPrim = 3 the gap is at least 5. It goes negative when the reaches
  // overlap, and search raises it to 0 for boxes and cylinders.
  lowerBound = (d - rNode) - rPrim;
  if (upperBound < runningUpperBound) runningUpperBound = upperBound;
}

int primTriDist(const QelcGeometry* primitive, double** vertices, double* normal, const double (*M)[4],
                QelcDistanceResult& result) {
  const int type = primitive->typeId;
  if (type == QelcBoxGetTypeId()) return boxTriDist3(primitive, vertices[0], vertices[1], vertices[2], normal, M, result);
  if (type == QelcSphereGetTypeId())
    return sphereTriDist3(primitive, vertices[0], vertices[1], vertices[2], normal, M, result);
  if (type == QelcCylinderGetTypeId())
    return cylinderTriDist3(primitive, vertices[0], vertices[1], vertices[2], normal, M, result);
  // An unsupported type yields 0 and a distance of DBL_MAX, which never wins a comparison for the
  // smallest.
  result.distance = DBL_MAX;
  result.distanceUpperBound = -DBL_MAX;
  return 0;
}

void QelcTriangleMeshPrimitiveApproximateDistance(QelcModelPair* pair, QelcDistanceRequest* request,
                                                  QelcDistanceResult* result) {
  QEL_REFUSE_NULL(request, , "Request");
  // Reads three doubles in a row from acceptDistance on, so it depends on the field layout of
  // QelcDistanceRequest. It runs before usable, so a refused request leaves the result unwritten.
  QEL_REFUSE_IF(!QelAllFinite(&request->acceptDistance, 3), , "A request value is not finite.\n");
  if (!usable(pair, result, __func__, false)) return;
  search(pair, *request, result);
}

void QelcTriangleMeshPrimitiveDistance(QelcModelPair* pair, QelcDistanceResult* result) {
  if (!usable(pair, result, __func__, false)) return;
  QelcDistanceRequest request;
  QelcDistanceRequestInit(&request);
  search(pair, request, result);
}

// Measures each triangle of the mesh with no tree and no early stop, and ignores the request. It
// takes boxes alone as the second model.
void QelcTriangleMeshBoxApproximateDistanceBF(QelcModelPair* pair, QelcDistanceRequest*, QelcDistanceResult* result) {
  if (!usable(pair, result, __func__, true)) return;
  const Placed placed(pair);
  result->featureId0 = result->featureId1 = -1;
  // Serves as the first value to beat and as the answer for a mesh in which no triangle gives a
  // distance.
  result->distance = result->distanceUpperBound = DBL_MAX;
  const double* T = QelcModelGetTransformPtr(pair->modelB);
  const int count = CxTriangleMeshGetTriangleCount(placed.mesh);
  for (int i = 0; i < count; ++i) {
    QelcDistanceResult scratch;
    scratch.distance = result->distance;
    // The strict comparison keeps the lowest index among equally near triangles and also skips a
    // NaN distance.
    if (!triangleDist(placed.mesh, placed.primitive, i, placed.M, scratch) || !(scratch.distance < result->distance)) continue;
    result->distance = result->distanceUpperBound = scratch.distance;
    // The kernel's points are swapped as in search, so point0 is again the one on the mesh.
    result->point0 = pritri::toWorld(T, scratch.point1);
    result->point1 = pritri::toWorld(T, scratch.point0);
    result->featureId0 = i;
  }
}

// The mesh type is registered first and the primitive second, the order that usable insists on.
int QelcTriangleMeshPrimitiveRegisterApproximateDistance() {
  const int mesh = QelcTriangleMeshGetTypeId();
  QelcInteractionTableRegisterApproximateDistanceFn(mesh, QelcSphereGetTypeId(),
                                                    QelcTriangleMeshPrimitiveApproximateDistance);
  QelcInteractionTableRegisterApproximateDistanceFn(mesh, QelcBoxGetTypeId(),
                                                    QelcTriangleMeshPrimitiveApproximateDistance);
  QelcInteractionTableRegisterApproximateDistanceFn(mesh, QelcCylinderGetTypeId(),
                                                    QelcTriangleMeshPrimitiveApproximateDistance);
  return 1;
}

int QelcTriangleMeshPrimitiveRegisterDistance() { return QelcTriangleMeshPrimitiveRegisterApproximateDistance(); }
