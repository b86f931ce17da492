// The distance between a primitive and a height field: the cells under the primitive, then the
// ring that the best distance found can still reach.
#include "QelcHeightFieldDistance.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "BVPairSearchInternal.h"
#include "CxRGHeightField.h"
#include "PrimitiveTriangleInternal.h"
#include "QelCheck.h"
#include "QelScalar.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcPrimitives.h"
#include "QelcTriangleMeshPrimitiveDistance.h"

namespace {

// b's pose in a's frame as the layer's 4x4 rows.
void relativeMatrix(const QelcModel* a, const QelcModel* b, double (*M)[4]) {
  // Row 3 of the result holds the translation, which is why the query below reads the primitive's
  // centre from M[3][0] to M[3][2].
  pritri::poseMatrix(bvsearch::relativePose(bvsearch::modelPose(a), bvsearch::modelPose(b)), M);
}

// Holds what stays the same for a whole query, so that test needs only a cell, a triangle and a
// height bound. The result is shared by all calls: its distance only shrinks, and each triangle
// has to beat the best of those before it.
struct Scan {
  const QelcGeometry* primitive;
  const CxRGHeightField_* hf;
  const double (*N)[4];
  const double* primitivePose;
  QelcDistanceResult* result;

  // Cell (i, j)'s triangle t against the primitive; true when the result improved.
  bool test(int i, int j, int t, double bound = -DBL_MAX) {
    // A cell is split along the diagonal from (i+1, j) to (i, j+1). Triangle 0 has the corner (i,
    // j), triangle 1 the corner (i+1, j+1), and both run counter-clockwise in index space.
    static const int kCorners[2][3][2] = {{{0, 0}, {1, 0}, {0, 1}}, {{1, 0}, {1, 1}, {0, 1}}};
    lsVec3 v[3];
    bool high = false;
    for (int c = 0; c < 3; ++c) {
      CxRGHeightFieldGetVertex(hf, &v[c], i + kCorners[t][c][0], j + kCorners[t][c][1]);
      // One corner above the bound is enough to keep the triangle. With the default of -DBL_MAX
      // any ordinary height passes, so cells under the primitive are not filtered by height.
      high = high || v[c].z > bound;
    }
    if (!high) return false;
    QelcDistanceResult scratch;
    // The kernel works on a scratch result seeded with the best distance so far, so a triangle
    // that turns out no nearer cannot disturb the points and ids already stored.
    scratch.distance = result->distance;
    scratch.distanceUpperBound = result->distanceUpperBound;
    double* p[3] = {&v[0].x, &v[1].x, &v[2].x};
    primTriDist(primitive, p, nullptr, N, scratch);
    if (!(scratch.distance < result->distance)) return false;
    result->distance = result->distanceUpperBound = scratch.distance;
    // N brought the triangle into the primitive's frame, so both points come back in that frame
    // and need the primitive's pose, not the field's, to reach world.
    result->point0 = pritri::toWorld(primitivePose, scratch.point0);
    result->point1 = pritri::toWorld(primitivePose, scratch.point1);
    // The ids name the cell, not which of its two triangles was hit.
    result->featureId0 = i;
    result->featureId1 = j;
    return true;
  }
};

bool usable(const QelcModelPair* pair, const QelcDistanceRequest* request, QelcDistanceResult* result,
            const char* caller) {
  if (!pair) return QelRefuse(caller, "Pair is null.\n");
  if (!request) return QelRefuse(caller, "Request is null.\n");
  if (!result) return QelRefuse(caller, "Result is null.\n");
  if (!pair->modelA || !pair->modelB) return QelRefuse(caller, "Model is null.\n");
  if (!QelcModelGetGeometry(pair->modelA) || !QelcModelGetGeometry(pair->modelB))
    return QelRefuse(caller, "Geometry is null.\n");
  // The query casts modelB's geometry to the height-field type without a further check, so this
  // test has to come first. The order of the pair matters: the field is always the second model.
  if (QelcModelGetGeometry(pair->modelB)->typeId != QelcHeightFieldQueryInterfaceGetTypeId())
    return QelRefuse(caller, "The second model is not a height-field query geometry.\n");
  // Reads three consecutive doubles starting at acceptDistance, so those request fields must stay
  // adjacent. DBL_MAX, the value for no limit, counts as finite.
  if (!QelAllFinite(&request->acceptDistance, 3)) return QelRefuse(caller, "A request value is not finite.\n");
  return pritri::posesFinite(pair, result, caller);
}

}  // namespace

void QelcPrimitiveHeightFieldQueryInterfaceApproximateDistance(QelcModelPair* pair, QelcDistanceRequest* request,
                                                               QelcDistanceResult* result) {
  if (!usable(pair, request, result, __func__)) return;
  // Set before any later return, so that a query that finds nothing reads as DBL_MAX with ids of
  // -1.
  result->distance = result->distanceUpperBound = DBL_MAX;
  result->featureId0 = result->featureId1 = -1;
  const QelcGeometry* primitive = QelcModelGetGeometry(pair->modelA);
  const auto* query = static_cast<const QelcHeightFieldQueryInterface*>(QelcModelGetGeometry(pair->modelB));
  const double* P = QelcModelGetTransformPtr(pair->modelA);
  const double* H = QelcModelGetTransformPtr(pair->modelB);
  double M[4][4], N[4][4];
  relativeMatrix(pair->modelB, pair->modelA, M);  // the primitive in the field's frame
  relativeMatrix(pair->modelA, pair->modelB, N);  // the field in the primitive's frame
  double lo[3], hi[3], box[6];
  QelcGeometryGetAABB(primitive, &M[0][0], lo, hi, box);
  // The z range is left open, so only the primitive's x and y extent selects the patch.
  const CxRGHeightField_* hf = query->getHeightPatch(ZyMath::Vector3T<double>(lo[0], lo[1], -DBL_MAX),
                                                     ZyMath::Vector3T<double>(hi[0], hi[1], DBL_MAX));
  if (!hf) return;
  double xy[4];
  QelcGeometryGetXYAABB(primitive, &M[0][0], xy);
  int i0 = 0, i1 = 0, j0 = 0, j1 = 0;
  // Kept as a flag instead of returning at once, because the far-above answer below does not need
  // any cells.
  const bool cells = CxRGHeightFieldFindIndicesOfInterestForDistance(hf, xy, &i0, &i1, &j0, &j1) != 0;

  if (request->maxDistance < DBL_MAX) {
    // Far above the whole patch: the gap under the bounding sphere answers.
    double centre[3], radius;
    QelcModelGetBSphere(pair->modelA, centre, &radius);
    // With the centre at height 10, a radius of 1 and a highest field point of 4, h is 5. If
    // maxDistance is 3, that 5 is reported with points at heights 9 and 4. It is a lower bound on
    // the true distance, and the ids stay -1 because no cell was examined.
    const double h = M[3][2] - radius - hf->maxHeight;
    if (h > request->maxDistance) {
      result->distance = result->distanceUpperBound = h;
      result->point0 = pritri::toWorld(H, lsVec3{M[3][0], M[3][1], hf->maxHeight + h});
      result->point1 = pritri::toWorld(H, lsVec3{M[3][0], M[3][1], hf->maxHeight});
      return;
    }
  }
  if (!cells) return;
  Scan scan{primitive, hf, N, P, result};
  for (int j = j0; j < j1; ++j)
    for (int i = i0; i < i1; ++i) {
      if (CxRGHeightFieldGetCellDisabled(hf, i, j)) continue;
      // test returns false unless it improves the result, so a later row is cut short only by a
      // triangle of its own that beats the best so far.
      const bool accepted = (scan.test(i, j, 0) && !(result->distance > request->acceptDistance)) ||
                            (scan.test(i, j, 1) && !(result->distance > request->acceptDistance));
      if (accepted) break;  // the rest of the row
    }
  // Ring cells lie beside the footprint, never nearer than 0.
  if (!(request->acceptDistance < result->distance) || result->distance == DBL_MAX || !(result->distance > 0.0))
    return;

  // The ring the best distance D can still reach. A cell g = max((di − 1)·dx, (dj − 1)·dy) or more
  // beside the footprint, whose triangle lies below the primitive's lowest point z_lo by v, is at
  // least √(g² + v²) away: a triangle counts only when a corner rises above z_lo − √(D² − g²).
  const double grow = result->distance;
  // xy is ordered x min, x max, y min, y max, so the signs alternate to widen the rectangle by D
  // on each side.
  const double wide[4] = {xy[0] - grow, xy[1] + grow, xy[2] - grow, xy[3] + grow};
  int a0, a1, b0, b1;
  if (!CxRGHeightFieldFindIndicesOfInterestForDistance(hf, wide, &a0, &a1, &b0, &b1)) return;
  const double D2 = grow * grow;
  for (int j = b0; j < b1; ++j)
    for (int i = a0; i < a1; ++i) {
      // Counts cells outwards from the footprint, whose upper indices are exclusive: with i0 = 4,
      // column 3 gives 1 and column 2 gives 2. A neighbour may touch the footprint, so its gap is
      // 0, and column 2 is one dx away.
      const int di = i < i0 ? i0 - i : (i >= i1 ? i - i1 + 1 : 0);
      const int dj = j < j0 ? j0 - j : (j >= j1 ? j - j1 + 1 : 0);
      // Getting here means no triangle was accepted, so no row was cut short and the enabled
      // footprint cells have all been tested already.
      if ((di == 0 && dj == 0) || CxRGHeightFieldGetCellDisabled(hf, i, j)) continue;
      const double g = std::max(std::max(di - 1, 0) * hf->dx, std::max(dj - 1, 0) * hf->dy);
      if (g * g >= D2) continue;
      // With D = 5 and g = 3, a triangle must rise above z_lo - 4 to matter. D stays at its value
      // from the first pass while the result may shrink, which only makes this bound looser; test
      // still compares with the current best.
      const double bound = lo[2] - std::sqrt(D2 - g * g);
      scan.test(i, j, 0, bound);
      scan.test(i, j, 1, bound);
    }
}

// One function serves the three primitive types, since the scan handles the primitive as a generic
// geometry. The table key must name the primitive first, in the order the query expects.
int QelcSphereHeightFieldQueryInterfaceRegisterDistance() {
  QelcInteractionTableRegisterApproximateDistanceFn(QelcSphereGetTypeId(), QelcHeightFieldQueryInterfaceGetTypeId(),
                                                    QelcPrimitiveHeightFieldQueryInterfaceApproximateDistance);
  return 1;
}

int QelcBoxHeightFieldQueryInterfaceRegisterDistance() {
  QelcInteractionTableRegisterApproximateDistanceFn(QelcBoxGetTypeId(), QelcHeightFieldQueryInterfaceGetTypeId(),
                                                    QelcPrimitiveHeightFieldQueryInterfaceApproximateDistance);
  return 1;
}

int QelcCylinderHeightFieldQueryInterfaceRegisterDistance() {
  QelcInteractionTableRegisterApproximateDistanceFn(QelcCylinderGetTypeId(), QelcHeightFieldQueryInterfaceGetTypeId(),
                                                    QelcPrimitiveHeightFieldQueryInterfaceApproximateDistance);
  return 1;
}

int QelcPrimitiveHeightFieldQueryInterfaceRegisterDistance() {
  QelcSphereHeightFieldQueryInterfaceRegisterDistance();
  QelcBoxHeightFieldQueryInterfaceRegisterDistance();
  QelcCylinderHeightFieldQueryInterfaceRegisterDistance();
  return 1;
}
