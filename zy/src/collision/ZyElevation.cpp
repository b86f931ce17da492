// Elevation under a point (terrain queries and segment casts) and under a box's footprint (a
// probe box lowered until it touches).
#include <Zy/ZyElevation>

#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCompositeCollisionGeometry>
#include <Zy/ZyHeightField>
#include <Zy/ZyIntersect>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyPart>
#include <Zy/ZyTriListMemProvider>
#include <Zy/ZyTriangleMeshUVGrid>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QelcInteractions.h"
#include "QelcPairQueries.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyElevation";
// The point probe runs along up between these coordinates.
constexpr double kProbeTop = 1000.0;
constexpr double kProbeBottom = -1000.0;
// An upright terrain's up axis is within this of the world's.
constexpr double kUprightTolerance = 0.001;
// Probe sizes per descent, and the steps of the coarse and fine descents per extent along up.
constexpr int kDescentSteps = 1000;
constexpr double kCoarseStep = 1.0 / 4.0;
constexpr double kFineStep = 1.0 / 200.0;
constexpr int kProbeContacts = 16;

using Vector3 = ZyMath::Vector3T<double>;
using Geometries = std::vector<ZyCollisionGeometry*>;

// Per thread: the gathered geometries (reused from call to call) and the casts' scratch
// triangles, which two threads must not share.
struct Scratch {
  Geometries geometries;
  QelcTriangleList* triangles = ZyTriListMemProvider::createTriList(ZyTriListMemProvider::kDefaultTriangleMaxCount);
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { ZyTriListMemProvider::destroyTriList(triangles); }
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// A geometry with shape and collision on is taken; a composite gives its children; a shape with
// collision off is left out. Transforms are brought up to date on the way down, parents first,
// since the children's models compound them.
void gather(ZyCollisionGeometry* cg, Geometries& out) {
  if (!cg) return;
  cg->updateAbsoluteTransform();
  if (cg->getGeometry() && cg->isCollisionEnabled()) {
    out.push_back(cg);
    return;
  }
  if (!cg->isOfExactClassType(ZyCompositeCollisionGeometry::getStaticClassType())) return;
  for (ZyCollisionGeometry* child : static_cast<ZyCompositeCollisionGeometry*>(cg)->getCollisionGeometries())
    gather(child, out);
}

Geometries& gatherAll(ZyPart* const* parts, int partCount) {
  Geometries& out = scratch().geometries;
  out.clear();
  for (int i = 0; i < partCount; ++i)
    for (ZyCollisionGeometry* cg : parts[i]->getCollisionGeometries()) gather(cg, out);
  return out;
}

// The refusals both queries share, under the name of the function that makes them; true when
// the call is refused.
bool refused(const char* function, int up, ZyPart* const* parts, int partCount) {
  if (up < 0 || up > 2) {
    QelRefuseIn(kScope, function, "up %d is not an axis index (0, 1 or 2).\n", up);
    return true;
  }
  if (partCount < 0) {
    QelRefuseIn(kScope, function, "the part count %d is negative.\n", partCount);
    return true;
  }
  if (partCount > 0 && !parts) {
    QelRefuseIn(kScope, function, "Input is null.\n");
    return true;
  }
  for (int i = 0; i < partCount; ++i)
    if (!parts[i]) {
      QelRefuseIn(kScope, function, "part %d is null.\n", i);
      return true;
    }
  return false;
}

// The best surface under the point probe so far: its depth below the probe's top.
struct Best {
  bool found = false;
  double depth = 0.0;
  double normal[3] = {0.0, 0.0, 0.0};
  void take(double d, const double* n) {
    found = true;
    depth = d;
    std::copy(n, n + 3, normal);
  }
};

// An upright terrain (height field or u/v grid): the surface under the point from the shape
// itself, axis being its local up axis. Answers outside the probe (the shapes' "none", -DBL_MAX,
// among them) are skipped.
template <class Elevate>
void askTerrain(const ZyCollisionGeometry& cg, int axis, const Elevate& elevate, const double* position, int up,
                double* bottom, Best& best) {
  const ZyTransform& pose = cg.getTransformAbsolute();
  Vector3 local = pose.inverseTransformPoint(Vector3(position[0], position[1], position[2]));
  double n[3] = {0.0, 0.0, 0.0};
  const double elevation = elevate(local.data(), n);
  if (elevation == -DBL_MAX) return;
  local[axis] = elevation;
  const double e = pose.transformPoint(local)[up];
  if (!(e >= kProbeBottom && e <= kProbeTop)) return;
  if (best.found && !(e > kProbeTop - best.depth)) return;
  const Vector3 worldNormal = pose.transformVector(Vector3(n[0], n[1], n[2]));
  best.take(kProbeTop - e, worldNormal.data());
  // Later casts need only search above this surface.
  bottom[up] = e;
}

// True when the shape answered as an upright terrain.
bool askUprightTerrain(const ZyCollisionGeometry& cg, const double* position, int up, double* bottom, Best& best) {
  const ZyGeometry* shape = cg.getGeometry();
  const ZyTransform& pose = cg.getTransformAbsolute();
  auto upright = [&](int axis) { return std::fabs(pose(axis, up) - 1.0) <= kUprightTolerance; };
  if (shape->isOfExactClassType(ZyHeightField::getStaticClassType())) {
    // A field's surface lies along its local z (row 2).
    if (!upright(2)) return false;
    const auto& field = *static_cast<const ZyHeightField*>(shape);
    askTerrain(cg, 2, [&](const double* p, double* n) { return field.getElevation(p, n, DBL_MAX); }, position, up,
               bottom, best);
    return true;
  }
  if (shape->isOfExactClassType(ZyTriangleMeshUVGrid::getStaticClassType())) {
    const auto& grid = *static_cast<const ZyTriangleMeshUVGrid*>(shape);
    if (!upright(grid.getUpAxis())) return false;
    int triangle = -1;
    askTerrain(cg, grid.getUpAxis(),
               [&](const double* p, double* n) { return grid.getElevation(p, n, &triangle, DBL_MAX); }, position, up,
               bottom, best);
    return true;
  }
  return false;
}

void castSegment(const ZyCollisionGeometry& cg, double* top, double* bottom, QelcTriangleList* triangles, Best& best) {
  if (!cg.getQelcModel()) return;  // a shape without record
  QelcLineSegIntersectResult hit{};
  hit.triangleList = triangles;
  if (!QelcLineSegIntersect(cg.getQelcModel(), top, bottom, &hit, nullptr)) return;
  if (!best.found || hit.distance < best.depth) best.take(hit.distance, hit.normal);
}

bool touchesAny(const ZyCollisionGeometry& probe, const Geometries& geometries, ZyIntersectResult& result) {
  for (const ZyCollisionGeometry* cg : geometries) {
    ZyIntersect::intersectPair(&probe, cg, &result);
    if (result.getContactCount() > 0) return true;
  }
  return false;
}

}  // namespace

double ZyElevation::getObjectListPositionElevation(double* position, int up, ZyPart* const* parts, int partCount,
                                                   double* normal) {
  QEL_REFUSE_IN(kScope, !position, -DBL_MAX, "Input is null.\n");
  QEL_REFUSE_IN(kScope, !QelIsFinite3(position), -DBL_MAX, "the position (%g, %g, %g) is not finite.\n", position[0],
                position[1], position[2]);
  if (refused(__func__, up, parts, partCount)) return -DBL_MAX;
  Best best;
  if (partCount > 0) {
    const Geometries& geometries = gatherAll(parts, partCount);
    QelcTriangleList* triangles = scratch().triangles;
    double top[3] = {position[0], position[1], position[2]};
    double bottom[3] = {position[0], position[1], position[2]};
    top[up] = kProbeTop;
    bottom[up] = kProbeBottom;
    for (const ZyCollisionGeometry* cg : geometries) {
      if (!askUprightTerrain(*cg, position, up, bottom, best)) castSegment(*cg, top, bottom, triangles, best);
    }
  }
  if (normal) std::copy(best.normal, best.normal + 3, normal);
  return best.found ? kProbeTop - best.depth : -DBL_MAX;
}

double ZyElevation::getObjectListBBoxElevation(double* boxMin, double* boxMax, int up, ZyPart* const* parts,
                                               int partCount) {
  QEL_REFUSE_IN(kScope, !boxMin || !boxMax, -DBL_MAX, "Input is null.\n");
  QEL_REFUSE_IN(kScope, !QelIsFinite3(boxMin) || !QelIsFinite3(boxMax), -DBL_MAX, "the box is not finite.\n");
  QEL_REFUSE_IN(kScope, boxMax[0] < boxMin[0] || boxMax[1] < boxMin[1] || boxMax[2] < boxMin[2], -DBL_MAX,
                "boxMax lies below boxMin.\n");
  if (refused(__func__, up, parts, partCount)) return -DBL_MAX;
  if (partCount < 1) return -DBL_MAX;
  const Geometries& geometries = gatherAll(parts, partCount);
  if (geometries.empty()) return -DBL_MAX;

  const Vector3 lo(boxMin[0], boxMin[1], boxMin[2]), hi(boxMax[0], boxMax[1], boxMax[2]);
  const Vector3 extents = hi - lo;
  const Vector3 centre = (lo + hi) * 0.5;
  const double R = extents.length() * 0.5;

  // The highest point of the geometries whose bounding spheres reach the box's column.
  Vector3 upward(0.0, 0.0, 0.0);
  upward[up] = 1.0;
  bool any = false;
  double top = -DBL_MAX;
  for (const ZyCollisionGeometry* cg : geometries) {
    const ZyMath::BoundingSphere sphere = cg->getBoundingSphere();
    Vector3 c = centre;
    c[up] = sphere.center[up];
    if (!((sphere.center - c).length() < R + sphere.radius)) continue;
    top = std::max(top, cg->getExtremePoint(upward)[up]);
    any = true;
  }
  if (!any) return -DBL_MAX;

  // The probe stands on top; growing by s about its fixed centre lowers its bottom face by s.
  const double e = extents[up];
  ZyBox* box = new ZyBox(extents[0], extents[1], extents[2]);
  ZyCollisionGeometry probe(box);
  ZyTransform pose;
  Vector3 at = centre;
  at[up] = top + 0.5 * e;
  pose.setTranslation(at);
  probe.setTransformAbsolute(pose);
  ZyIntersectResult result(kProbeContacts);
  auto touchesAt = [&](double s) {
    Vector3 dims = extents;
    dims[up] = e + 2.0 * s;
    box->setDimensions(dims);
    return touchesAny(probe, geometries, result);
  };

  double last = 0.0;
  for (int k = 0; k < kDescentSteps; ++k) {
    const double s = k * kCoarseStep * e;
    if (touchesAt(s)) break;
    last = s;
  }
  const double start = last;
  for (int k = 1; k <= kDescentSteps; ++k) {
    const double s = start + k * kFineStep * e;
    if (touchesAt(s)) break;
    last = s;
  }
  return top - last;
}

}  // namespace Zy
