// The ray-cast sensor: its ray grid, its field-of-view geometry and the scan over the geometries
// that touched it.
#include <Zy/ZyRayCastSensor>

#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionRule>
#include <Zy/ZyConvexMesh>
#include <Zy/ZyHeightField>
#include <Zy/ZyLineSegIntersect>
#include <Zy/ZyPart>
#include <Zy/ZySensorIntersectHandler>
#include <Zy/ZySmartPtr>
#include <Zy/ZyTriangleMeshUVGrid>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cmath>

#include "IxPrimitiveLineSegment.h"
#include "QelCheck.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyRayCastSensor";
// The near plane keeps at least this much short of the range.
constexpr double kNearPlaneMargin = 1e-7;
constexpr double kSmallNormal = 1e-14;
// World boxes are widened by this before the rays are tried on them.
constexpr double kBoxPadding = 1e-6;

using Vector3 = ZyRayCastSensor::Vector3;

Vector3 vec(const double v[3]) { return Vector3(v[0], v[1], v[2]); }

void put(const Vector3& v, double out[3]) {
  out[0] = v[0];
  out[1] = v[1];
  out[2] = v[2];
}

// Every later response of the sensor geometry's pairs is the touch sensor's.
void makeTouchSensor(ZyCollisionGeometry* cg) {
  if (cg->getAssignedResponseIDCount() == 0) {
    cg->assignResponseID(ZyUniverse::kResponseSensorTouch);
    return;
  }
  cg->replaceResponseID(cg->getAssignedResponseID(0), ZyUniverse::kResponseSensorTouch);
}

// The shape's own smooth normal at the hit, in the world: a height field's from its vertex
// normals, u/v-grid terrain's from its corner normals, where a corner at an edge whose cosine is
// below hardEdgeCosine takes the face normal. false (normal untouched) for other shapes and when
// the shape has none there, so that the cast's face normal stays.
bool smoothNormal(const ZyCollisionGeometry* cg, int primitive, const Vector3& hit, double hardEdgeCosine,
                  Vector3& normal) {
  const ZyGeometry* shape = cg->getGeometry();
  if (primitive < 0 || !shape) return false;
  const bool field = shape->isOfExactClassType(ZyHeightField::getStaticClassType());
  const bool grid = shape->isOfExactClassType(ZyTriangleMeshUVGrid::getStaticClassType());
  if (!field && !grid) return false;
  const ZyTransform& T = cg->getTransformAbsolute();
  double local[3];
  put(T.inverseTransformPoint(hit), local);
  double n[3];
  const bool found =
      field ? static_cast<const ZyHeightField*>(shape)->getSurfaceNormal(primitive, local, n)
            : static_cast<const ZyTriangleMeshUVGrid*>(shape)->getSurfaceNormal(primitive, local, n, hardEdgeCosine);
  const Vector3 world = found ? T.transformVector(vec(n)) : Vector3();
  // Corner normals that cancel blend to nothing usable.
  if (!found || !std::isfinite(world.length()) || world.length() <= kSmallNormal) return false;
  normal = world;
  return true;
}

}  // namespace

ZyRayCastSensor::ZyRayCastSensor() {
  mRayPoints.resize(1);
  mResults.resize(1);
}

ZyRayCastSensor::ZyRayCastSensor(double range, double nearPlane, double width, double height)
    : mNearPlane(nearPlane),
      mRange(range),
      mWidth(width),
      mHeight(height),
      mPart(new ZyPart()),
      mHandler(new ZySensorIntersectHandler(this)) {
  mRayPoints.resize(1);
  mResults.resize(1);
  mPart->setName("SonarSensor");
  mPart->setControl(ZyPart::kControlAnimated);
  calcRayIntersectionPoints();
  // Kept as given: the setters refuse such values, a field of view built from them is empty.
  const bool finite = std::isfinite(range) && std::isfinite(nearPlane) && std::isfinite(width) && std::isfinite(height);
  if (!finite || nearPlane < 0.0 || width < 0.0 || height < 0.0 || nearPlane > range - kNearPlaneMargin)
    QelRefuseIn(kScope, "ZyRayCastSensor",
                "sizes must be finite, not negative, and the near plane short of the range.\n");
}

ZyRayCastSensor::~ZyRayCastSensor() {
  setUniverse(nullptr);
  delete mHandler;
  delete mPart.get();  // with the sensor geometry
}

// --- the ray grid ---

// u, v in [-1, 1] over rows and columns, in single precision (0 for a count of 1); equal
// spacing: (v·W/2, R, u·H/2); equal angles: (R·tan(v·a), R, R·tan(u·b)), a = atan(W/2R),
// b = atan(H/2R). Every ray ends on the far plane y = R.
void ZyRayCastSensor::calcRayIntersectionPoints() {
  const double R = mRange, halfW = 0.5 * mWidth, halfH = 0.5 * mHeight;
  const double a = R != 0.0 ? std::atan(halfW / R) : 0.0;
  const double b = R != 0.0 ? std::atan(halfH / R) : 0.0;
  for (unsigned int r = 0; r < mCountY; ++r)
    for (unsigned int c = 0; c < mCountX; ++c) {
      const float u = mCountY > 1 ? 2.0f / static_cast<float>(mCountY - 1) * static_cast<float>(r) - 1.0f : 0.0f;
      const float v = mCountX > 1 ? 2.0f / static_cast<float>(mCountX - 1) * static_cast<float>(c) - 1.0f : 0.0f;
      Vector3& p = mRayPoints[r * mCountX + c];
      if (mRayDistribution == kRayDistributionEqualAngle)
        p = Vector3(std::tan(v * a) * R, R, std::tan(b * u) * R);
      else
        p = Vector3(v * halfW, R, u * halfH);
    }
}

void ZyRayCastSensor::setRayArrayDimensions(unsigned int x, unsigned int y) {
  if (x == 0) {
    LogDebug("ZyRayCastSensor::setRayArrayDimensions: number of rays in X direction must be larger or equal to 1. \n");
    x = 1;
  }
  if (y == 0) {
    LogDebug("ZyRayCastSensor::setRayArrayDimensions: number of rays in Y direction must be larger or equal to 1. \n");
    y = 1;
  }
  mCountX = x;
  mCountY = y;
  const size_t n = static_cast<size_t>(x) * y;
  mRayPoints.resize(n);
  mResults.resize(n);
  calcRayIntersectionPoints();
}

void ZyRayCastSensor::getRayArrayDimensions(unsigned int* x, unsigned int* y) const {
  QEL_REFUSE_IN(kScope, !x || !y, , "a count pointer is null.\n");
  *x = mCountX;
  *y = mCountY;
}

// Every value but equal angles spaces the rays equally.
void ZyRayCastSensor::setRayDistributionType(kRayDistribution type) {
  mRayDistribution = type;
  calcRayIntersectionPoints();
}

void ZyRayCastSensor::setCubicRayDistributionShift(double shift) {
  QEL_REFUSE_IN(kScope, !std::isfinite(shift), , "shift must be finite.\n");
  mCubicShift = shift;
  calcRayIntersectionPoints();
}

// --- sizes ---

bool ZyRayCastSensor::setRange(double r) {
  QEL_REFUSE_IN(kScope, !std::isfinite(r), false, "range must be finite.\n");
  if (mNearPlane > r - kNearPlaneMargin) {
    LogDebug("ZyRayCastSensor::setRange: near plane can't be farther than mRange. mRange left unchanged. \n");
    return false;
  }
  storeSize(r, mRange);
  return true;
}

// A new value moves the ray ends and reshapes the field of view.
void ZyRayCastSensor::storeSize(double value, double& field) {
  if (value == field) return;
  field = value;
  calcRayIntersectionPoints();
  rebuildShape();
}

bool ZyRayCastSensor::setNearPlane(double n) {
  QEL_REFUSE_IN(kScope, !std::isfinite(n) || n < 0.0, false, "near plane must be finite and not negative.\n");
  if (n > mRange - kNearPlaneMargin) {
    LogDebug("ZyRayCastSensor::setNearPlane: near plane can't be farther than mRange. mNearPlane is left unchanged. \n");
    return false;
  }
  if (n == mNearPlane) return true;
  mNearPlane = n;
  rebuildShape();
  return true;
}

void ZyRayCastSensor::setWidth(double w) {
  QEL_REFUSE_IN(kScope, !std::isfinite(w) || w < 0.0, , "width must be finite and not negative.\n");
  storeSize(w, mWidth);
}

void ZyRayCastSensor::setHeight(double h) {
  QEL_REFUSE_IN(kScope, !std::isfinite(h) || h < 0.0, , "height must be finite and not negative.\n");
  storeSize(h, mHeight);
}

void ZyRayCastSensor::setVolumeShape(int shape) {
  QEL_REFUSE_IN(kScope, shape != kVolumeBox && shape != kVolumePyramid, , "unknown volume shape %d.\n", shape);
  if (shape == mVolumeShape) return;
  mVolumeShape = shape;
  rebuildShape();
}

// --- the field-of-view geometry ---

ZyGeometry* ZyRayCastSensor::getOrCreateZyGeometry() { return mSensorShape ? mSensorShape.get() : createZyGeometry(); }

void ZyRayCastSensor::rebuildShape() {
  if (!mSensorShape) return;
  mSensorShape = nullptr;
  getOrCreateZyGeometry();
}

// A pyramid from the origin (near plane 0) or a frustum from the near plane to the far-plane
// rectangle at y = R; the box reaches R ahead of the origin, and as far behind, where no ray
// goes.
ZyGeometry* ZyRayCastSensor::createZyGeometry() {
  if (!mPart) return nullptr;
  const double R = mRange, halfW = 0.5 * mWidth, halfH = 0.5 * mHeight;
  ZyGeometry* shape = nullptr;
  if (mVolumeShape == kVolumePyramid) {
    double points[8][3] = {{halfW, R, halfH}, {-halfW, R, halfH}, {-halfW, R, -halfH}, {halfW, R, -halfH}};
    unsigned long count = 5;
    if (mNearPlane == 0.0) {
      points[4][0] = points[4][1] = points[4][2] = 0.0;
    } else {
      const double s = R != 0.0 ? mNearPlane / R : 0.0;
      for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) points[4 + i][k] = s * points[i][k];
      count = 8;
    }
    shape = new ZyConvexMesh(points, count, 0.0);
  } else {
    shape = new ZyBox(mWidth, 2.0 * R, mHeight);
  }
  // Held until the geometry took it: a shape it refuses (no volume) is released here.
  const ZySmartPtr<ZyGeometry> held(shape);
  if (mSensorGeometry) {
    // Out of the broad phase and back, so that its pairs end and start again with the new shape.
    if (ZyPart* part = mSensorGeometry->getPart(); part && part->getUniverse()) {
      mSensorGeometry->setTemporaryDisabledStatus(ZyCollisionGeometry::kTemporaryDisabledParked);
      mSensorGeometry->setTemporaryDisabledStatus(ZyCollisionGeometry::kTemporaryDisabledNone);
    }
    mSensorGeometry->setGeometry(shape);
  } else {
    mSensorGeometry = new ZyCollisionGeometry(shape);
    mSensorGeometry->setName("SensorCG");
  }
  const bool taken = mSensorGeometry->getGeometry() == shape;
  mSensorShape = taken ? shape : nullptr;
  mSensorGeometry->setRequestID(2, true);
  makeTouchSensor(mSensorGeometry);
  if (mSensorGeometry->getPart() != mPart.get()) mPart->addCollisionGeometry(mSensorGeometry);
  if (!taken) QelRefuseIn(kScope, "createZyGeometry", "the sizes give no field-of-view volume.\n");
  return mSensorShape;
}

// --- the universe ---

void ZyRayCastSensor::setUniverse(ZyUniverse* universe) {
  if (universe == mUniverse) return;
  if (ZyUniverse* old = mUniverse) {
    old->removeCollisionRules(mRuleIDs);
    mRuleIDs.clear();
    if (mHandler) {
      old->removeIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseSensorTouch,
                                     ZyUniverse::kStillIntersecting, mHandler);
      old->removeIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseSensorTouch,
                                     ZyUniverse::kFirstIntersection, mHandler);
      mHandler->detach(old);
    }
    if (mPart && mPart->getUniverse() == old) old->removePart(mPart);
  }
  mUniverse = universe;
  if (!universe) return;
  if (mHandler) {
    universe->addIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseSensorTouch,
                                     ZyUniverse::kStillIntersecting, mHandler, 0);
    universe->addIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseSensorTouch,
                                     ZyUniverse::kFirstIntersection, mHandler, 0);
    mHandler->attach(universe);
  }
  if (mPart) {
    universe->addPart(mPart);
    for (ZyCollisionGeometry* cg : mPart->getCollisionGeometries()) makeTouchSensor(cg);
  }
}

void ZyRayCastSensor::disableCollisionWith(ZyCollisionGeometry* cg) {
  QEL_REFUSE_IN(kScope, !cg, , "geometry is null.\n");
  if (!mUniverse || !mSensorGeometry) return;
  const unsigned int id =
      mUniverse->addCollisionRule(ZyCollisionRule(mSensorGeometry, cg, false, ZyCollisionRule::PriorityDefault));
  if (id != static_cast<unsigned int>(ZyCollisionRule::InvalidID)) mRuleIDs.push_back(id);
}

// --- scanning ---

// Every gathered geometry with its world box, nearest box first: a ray can stop at the first
// box that lies beyond its nearest hit. Geometries without a usable box come first (reach 0).
void ZyRayCastSensor::gatherCandidates(const Vector3& origin) {
  mCandidates.clear();
  for (const ZyArray<ZyCollisionGeometry*>* list : {&mHandler->getOtherGeometries(), &mHandler->getTerrainGeometries()})
    for (ZyCollisionGeometry* cg : *list) {
      Candidate c{cg, {}, {}, 0.0, true, mCandidates.size()};
      const ZyMath::BoundingBoxT<double> box = cg->getBoundingBox();
      double gap2 = 0.0;
      for (int k = 0; k < 3; ++k) {
        c.min[k] = box.min[k] - kBoxPadding;
        c.max[k] = box.max[k] + kBoxPadding;
        c.bounded = c.bounded && std::isfinite(c.min[k]) && std::isfinite(c.max[k]) && c.min[k] <= c.max[k];
        const double gap = std::max({c.min[k] - origin[k], origin[k] - c.max[k], 0.0});
        gap2 += gap * gap;
      }
      c.reach = c.bounded ? std::sqrt(gap2) : 0.0;
      mCandidates.push_back(c);
    }
  // In place, allocating nothing (unlike a stable sort); the order field breaks ties alike.
  std::sort(mCandidates.begin(), mCandidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.reach < b.reach || (a.reach == b.reach && a.order < b.order);
  });
}

void ZyRayCastSensor::scan() {
  if (!mSensorGeometry || !mHandler) return;
  for (RayIntersectResult& result : mResults) result = RayIntersectResult();
  const ZyTransform& T = mSensorGeometry->getTransformAbsolute();
  const Vector3 o = T.getTranslation();
  gatherCandidates(o);
  for (size_t i = 0; i < mRayPoints.size(); ++i) {
    const Vector3 q = T.transformPoint(mRayPoints[i]);
    Vector3 d = q - o;
    if (d.length() <= 0.0) continue;  // a range of 0: no ray
    d.normalize();
    const Vector3 s = o + d * mNearPlane;
    Vector3 direction = q - s;
    const double length = direction.length();
    direction.normalize();
    RayIntersectResult& result = mResults[i];
    put(direction, result.direction);
    double start[3], end[3], unit[3];
    put(s, start);
    put(q, end);
    put(direction, unit);
    for (Candidate& c : mCandidates) {
      // Every later box lies farther still.
      if (c.reach > result.distance) break;
      // A box the ray misses, or enters beyond the nearest hit so far, holds no hit that counts.
      if (c.bounded) {
        double point[3], t = 0.0;
        FaceId face;
        const int answer = IxRayAABBOverlap(c.min, c.max, start, unit, point, &t, &face);
        if (answer == 0 || (answer == 1 && (t > length || t + mNearPlane > result.distance))) continue;
      }
      calculateLineIntersect(c.geometry, start, end, result);
    }
  }
  mHandler->clear();
}

// The nearest hit wins (an equal one replaces); every field of the result is the new hit's.
void ZyRayCastSensor::calculateLineIntersect(ZyCollisionGeometry* cg, const double start[3], const double end[3],
                                             RayIntersectResult& result) const {
  ZyLineSegIntersectResult hit;
  if (!ZyLineSegIntersectWithCollisionGeometry(cg, start, end, false, &hit, nullptr)) return;
  if (hit.distance <= 0.0 || hit.distance + mNearPlane > result.distance) return;
  const Vector3 s = vec(start);
  const Vector3 position = vec(hit.position);
  Vector3 ray = vec(end) - s;
  const bool hasLength = ray.length() > 0.0;
  if (hasLength) ray.normalize();
  put(position, result.position);
  result.distance = hit.distance + mNearPlane;
  result.material = cg->getMaterial(hit.primitive);
  result.geometry = cg;
  put(ray, result.direction);
  Vector3 normal = vec(hit.normal);
  smoothNormal(cg, hit.primitive, position, mUVGridHardEdgeCosine, normal);
  put(normal, result.normal);
  result.velocity = 0.0;
  if (!hasLength || normal.length() <= kSmallNormal) return;
  normal.normalize();
  put(normal, result.normal);
  result.incidence = normal.dot(ray);
  if (!mVelocity) return;
  // d(distance)/dt = (v_hit - v_sensor) . ray, each taken at its end of the ray.
  const Vector3 hitVelocity = cg->getPart() ? cg->getPart()->getLinearVelocityAtAbsolutePosition(position) : Vector3();
  const Vector3 sensorVelocity = mPart ? mPart->getLinearVelocityAtAbsolutePosition(s) : Vector3();
  result.velocity = (hitVelocity - sensorVelocity).dot(ray);
}

ZyTransform ZyRayCastSensor::getScanningDirection() const {
  return mSensorGeometry ? mSensorGeometry->getTransformAbsolute() : ZyTransform();
}

unsigned int ZyRayCastSensor::getRayCastedSegmentsPosition(double* out) const {
  QEL_REFUSE_IN(kScope, !out, 0u, "out is null.\n");
  return getRayCastedSegmentsPosition(out, 6ul * mResults.size());
}

// Start = hit - distance · direction: the sensor's origin, since the distance counts the near
// plane.
unsigned int ZyRayCastSensor::getRayCastedSegmentsPosition(double* out, unsigned long capacity) const {
  QEL_REFUSE_IN(kScope, !out, 0u, "out is null.\n");
  unsigned int count = 0;
  for (const RayIntersectResult& result : mResults) {
    if (result.distance == DBL_MAX) continue;
    if (6ul * (count + 1) > capacity) break;
    double* segment = out + 6ul * count;
    for (int k = 0; k < 3; ++k) {
      segment[k] = result.position[k] - result.distance * result.direction[k];
      segment[3 + k] = result.position[k];
    }
    ++count;
  }
  return count;
}

}  // namespace Zy
