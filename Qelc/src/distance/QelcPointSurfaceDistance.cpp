// Point-to-surface distances of the four primitives with an inside.
#include "QelcPointSurfaceDistance.h"

#include <cmath>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QelcModel.h"
#include "QelcPairQueries.h"
#include "QelcPairsInternal.h"
#include "QelcPrimitives.h"
#include "lsVec3Math.h"

using lsv::at;

// Signed distance from p to a box centred at the origin, negative inside, with q on the surface.
// For each axis, delta is the move back to the box from outside and depth the signed move to the
// nearer face from inside. For h = (1, 1, 1) and p = (3, 0, 0.5), delta is (-2, 0, 0), q is (1, 0,
// 0.5) and the result is 2.
double boxPointDist(const lsVec3& h, const lsVec3& p, lsVec3& q) {
  lsVec3 delta = {0.0, 0.0, 0.0}, depth = {0.0, 0.0, 0.0};
  bool outside = false;
  for (int k = 0; k < 3; ++k) {
    const double pk = at(p, k), hk = at(h, k);
    // A point on the positive face counts as outside with a zero delta, one on the negative face
    // as inside with a zero depth. Both give a distance of zero.
    if (pk >= hk) {
      at(delta, k) = hk - pk;
      outside = true;
    } else if (pk < -hk) {
      at(delta, k) = -hk - pk;
      outside = true;
    } else {
      at(depth, k) = pk >= 0.0 ? hk - pk : -hk - pk;
    }
  }
  // One outside axis is enough. Depths gathered on the other axes are then ignored, because the
  // point keeps its own coordinates there.
  if (outside) {
    q = lsv::add(p, delta);
    return lsv::length(delta);
  }
  // Inside, the shallowest axis gives the way out. The strict comparison leaves ties to the lowest
  // axis, so the centre of a cube is sent to its +x face.
  int m = 0;
  for (int k = 1; k < 3; ++k)
    if (std::fabs(at(depth, k)) < std::fabs(at(depth, m))) m = k;
  q = p;
  at(q, m) += at(depth, m);
  return -std::fabs(at(depth, m));
}

double spherePointDist(const lsVec3& centre, double r, const lsVec3& p, lsVec3& q) {
  const lsVec3 d = lsv::sub(p, centre);
  const double L = lsv::length(d);
  // At the centre every direction is equally near, so +x is chosen, which avoids dividing by zero;
  // the distance is then -r.
  q = L != 0.0 ? lsv::along(centre, r / L, d) : lsv::add(centre, lsVec3{r, 0.0, 0.0});
  return L - r;
}

namespace {

// The point at radius r from the axis in the direction of (p.x, p.y) (+x on the axis), at height z.
lsVec3 onRadius(double r, const lsVec3& p, double rho, double z) {
  return rho != 0.0 ? lsVec3{r * p.x / rho, r * p.y / rho, z} : lsVec3{r, 0.0, z};
}

}  // namespace

double cylinderPointDist(double r, double hh, const lsVec3& p, lsVec3& q) {
  const double rho = std::sqrt(p.x * p.x + p.y * p.y);
  const double capZ = p.z > 0.0 ? hh : -hh;
  if (std::fabs(p.z) <= hh) {
    // With r = 2, hh = 1 and p = (0.5, 0, 0.8), the side is 1.5 away and the cap 0.2, so q is
    // (0.5, 0, 1) and the result -0.2. A tie goes to the side.
    const double radialGap = rho - r, axialDepth = hh - std::fabs(p.z);
    // Inside, nearer a cap than the side: the cap holds the nearest point.
    if (radialGap < 0.0 && axialDepth < -radialGap) {
      q = {p.x, p.y, capZ};
      return -axialDepth;
    }
    q = onRadius(r, p, rho, p.z);
    return radialGap;
  }
  double x = p.x, y = p.y;
  // Beyond a cap the point is pulled in to the rim only when it lies outside the radius; otherwise
  // it projects straight onto the cap.
  if (rho > r) {
    x *= r / rho;
    y *= r / rho;
  }
  q = {x, y, capZ};
  return lsv::distance(q, p);
}

double capsulePointDist(double r, double h, const lsVec3& p, lsVec3& q) {
  if (std::fabs(p.z) > h) {
    // v runs from the centre of the nearer end sphere to p. Its z part is never zero here because
    // |p.z| exceeds h, so it can be normalized. For r = 1, h = 2 and p = (0, 0, 5), v is (0, 0,
    // 3), d is 2 and q is (0, 0, 3). Inside the end sphere d is negative and q moves outwards.
    lsVec3 v = {p.x, p.y, p.z < 0.0 ? p.z + h : p.z - h};
    const double d = lsv::length(v) - r;
    v.normalize();
    q = lsv::along(p, -d, v);
    return d;
  }
  const double rho = std::sqrt(p.x * p.x + p.y * p.y);
  q = onRadius(r, p, rho, p.z);
  return rho - r;
}

namespace {

// The boundary checks of the four model-level functions; the point in the model's frame.
bool readPoint(const char* function, QelcModel* model, const double* point, const double* distance, int type,
               lsVec3& local) {
  // Each pointer is checked before it is followed. The closest-point output is not among them,
  // because callers may pass null for it.
  if (!model) return QelRefuse(function, "Model is null.\n");
  if (!point) return QelRefuse(function, "Input is null.\n");
  if (!distance) return QelRefuse(function, "Output is null.\n");
  if (!model->geometry) return QelRefuse(function, "Geometry is null.\n");
  if (model->geometry->typeId != type) return QelRefuse(function, "The model's geometry is of another type.\n");
  if (!QelIsFinite3(point)) return QelRefuse(function, "The point is not finite.\n");
  const lsTransform& T = QelcPairModelTransform(model);
  if (!QelcPairTransformFinite(T)) return QelRefuse(function, "The model's transform is not finite.\n");
  T.inverseTransform(lsVec3{point[0], point[1], point[2]}, local);
  return true;
}

void writeAnswer(QelcModel* model, double d, const lsVec3& q, double* distance, double* closest) {
  *distance = d;
  if (!closest) return;
  lsVec3 w;
  // Only the point is taken back to world; the distance is used as measured in the model's frame.
  QelcPairModelTransform(model).transform(q, w);
  closest[0] = w.x, closest[1] = w.y, closest[2] = w.z;
}

}  // namespace

int boxSurfacePointDist(QelcModel* model, const double* point, double* distance, double* closest) {
  lsVec3 p, q;
  if (!readPoint(__func__, model, point, distance, kQelcGeometryBox, p)) return 0;
  const double* h = QelcBoxGetRadii(model->geometry);
  writeAnswer(model, boxPointDist({h[0], h[1], h[2]}, p, q), q, distance, closest);
  return 1;
}

// The sphere works in world: its centre is the model's translation, its frame's axes play no part.
int sphereSurfacePointDist(QelcModel* model, const double* point, double* distance, double* closest) {
  lsVec3 p, q;
  // The local point p is not used afterwards; the call is made for its checks.
  if (!readPoint(__func__, model, point, distance, kQelcGeometrySphere, p)) return 0;
  const lsVec3 centre = lsv::row(QelcPairModelTransform(model), 3);
  *distance = spherePointDist(centre, QelcSphereGetRadius(model->geometry), {point[0], point[1], point[2]}, q);
  if (closest) closest[0] = q.x, closest[1] = q.y, closest[2] = q.z;
  return 1;
}

namespace {

// A shape along z of radius r and half length h (cylinder, capsule).
using AxialKernel = double (*)(double, double, const lsVec3&, lsVec3&);
// The caller's name is passed in, because __func__ here would name this helper in a refusal.
int axialSurfacePointDist(const char* function, int type, AxialKernel kernel, double (*radius)(const QelcGeometry*),
                          double (*half)(const QelcGeometry*), QelcModel* model, const double* point, double* distance,
                          double* closest) {
  lsVec3 p, q;
  if (!readPoint(function, model, point, distance, type, p)) return 0;
  const QelcGeometry* g = model->geometry;
  writeAnswer(model, kernel(radius(g), half(g), p, q), q, distance, closest);
  return 1;
}

}  // namespace

int cylinderSurfacePointDist(QelcModel* model, const double* point, double* distance, double* closest) {
  return axialSurfacePointDist(__func__, kQelcGeometryCylinder, cylinderPointDist, QelcCylinderGetRadius,
                               QelcCylinderGetHalfHeight, model, point, distance, closest);
}

int capsuleSurfacePointDist(QelcModel* model, const double* point, double* distance, double* closest) {
  return axialSurfacePointDist(__func__, kQelcGeometryCapsule, capsulePointDist, QelcCapsuleGetRadius,
                               QelcCapsuleGetHalfLength, model, point, distance, closest);
}
