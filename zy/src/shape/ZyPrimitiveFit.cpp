// Fitting the primitive shapes (box, sphere, cylinder, capsule) around point sets, and the
// collision geometry's fit of its own shape in world coordinates.
//
// Box, cylinder and capsule start from the principal axes of the points and then rotate to
// shrink: the box by a torque-driven search and a bracketed scan about each axis, the cylinder
// and capsule by a torque-driven search about their z axis. The sphere is the minimal enclosing
// sphere (MinSphere), or the largest distance from a kept centre. Problems are debug messages;
// dimensions are kept at 1e-14 or more.
#include <Zy/ZyBox>
#include <Zy/ZyCapsule>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCylinder>
#include <Zy/ZyGeometryTools>
#include <Zy/ZyRandomNumberGenerator>
#include <Zy/ZySphere>
#include <ZyFoundation/ZyLog.h>
#include <ZyMath/QuaternionT.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "QelCheck.h"
#include "QelcPrimitives.h"
#include "ZyPrimitiveFitInternal.h"

namespace Zy {

namespace {

using Vector3 = ZyMath::Vector3T<double>;
using Points = ZyGeometryTools::Points;

constexpr double kMinDimension = 1e-14;
constexpr double kPi = 3.141592653589793;
constexpr int kIterations = 35;

bool isFiniteTransform(const ZyTransform& t) {
  for (int i = 0; i < 16; ++i)
    if (!std::isfinite(t[i])) return false;
  return true;
}

// The boundary checks every fit makes after its own messages: true (one debug message) when the
// points or the transform are null or not finite.
// The sphere reads only the centre of its transform (centreOnly).
bool refuseFitInput(const char* scope, const char* function, const Vector3* points, unsigned long count,
                    const ZyTransform* transform, bool centreOnly = false) {
  if (!points || !transform) return !QelRefuseIn(scope, function, "points and transform must not be null.\n");
  if (centreOnly ? !transform->getTranslation().isFinite() : !isFiniteTransform(*transform))
    return !QelRefuseIn(scope, function, "the transform must be finite.\n");
  for (unsigned long i = 0; i < count; ++i)
    if (!points[i].isFinite()) return !QelRefuseIn(scope, function, "point %lu is not finite.\n", i);
  return false;
}

// Squared distances of huge coordinates overflow: a fit whose sizes or placement are not finite
// is dropped (one debug message) and the shape stays as it was.
bool refuseFitResult(const char* scope, const char* function, const double* sizes, int count,
                     const ZyTransform& placement) {
  bool finite = isFiniteTransform(placement);
  for (int i = 0; i < count; ++i) finite = finite && std::isfinite(sizes[i]);
  return !finite && !QelRefuseIn(scope, function, "the computed dimensions or placement are not finite.\n");
}

// S / |S| when |S| > 1e-14, else S as it is; magnitude = |S|.
Vector3 normalisedTorque(const Vector3& sum, double& magnitude) {
  magnitude = sum.length();
  return magnitude > kMinDimension ? sum / magnitude : sum;
}

// A placement and the virtual steps of a fit; each shape fills those it uses.
class OrientedVolume {
 public:
  explicit OrientedVolume(const ZyTransform& placement) : mPlacement(placement) {}
  virtual ~OrientedVolume() = default;

  virtual double getVolume() const { return 0.0; }
  virtual void optimizeAxisPosition(const Points&) {}
  // Dimensions and, unless keepCenter, the centre from the points; the support points of the
  // axes it measures go to maxSupport and minSupport.
  virtual void fitDimensions(const Points&, bool, Vector3*, Vector3*) {}
  virtual void computeSmallestEnclosingPCA(const Points&, bool) {}
  virtual void computeSmallestEnclosingIterative(const Points&, int, bool) {}
  virtual Vector3 computeRotationAxis(const Vector3*, const Vector3*, double& magnitude) const {
    magnitude = 0.0;
    return Vector3();
  }

  void fitDimensions(const Points& points, bool keepCenter) {
    Vector3 maxSupport[3], minSupport[3];
    fitDimensions(points, keepCenter, maxSupport, minSupport);
  }
  const ZyTransform& getPlacement() const { return mPlacement; }

 protected:
  Vector3 axis(int i) const { return mPlacement.getAxis(i); }
  Vector3 center() const { return mPlacement.getTranslation(); }
  void setCenter(const Vector3& c) { mPlacement.setTranslation(c); }

  // The three axes turned by angle about u.
  void rotate(const Vector3& u, double angle) {
    const ZyMath::QuaternionT<double> q = ZyMath::QuaternionT<double>::fromAxisAngle(u, angle);
    mPlacement.setRotation(q.rotate(axis(0)), q.rotate(axis(1)), q.rotate(axis(2)));
  }

  // The support points of the axes first .. last - 1.
  void computeSupports(const Points& points, Vector3* maxSupport, Vector3* minSupport, int first, int last) const {
    for (int i = first; i < last; ++i) {
      double hi, lo;
      ZyGeometryTools::computeExtremalVertices(points, axis(i), maxSupport[i], minSupport[i], hi, lo);
    }
  }

  // The sorted principal axes e[k] (column k of the eigenvector matrix) and their variances;
  // false, with the message under cls, when the decomposition did not converge.
  static bool principalAxes(const Points& points, const char* cls, Vector3* e, double* l) {
    double vectors[3][3], covariance[3][3];
    Vector3 mean;
    if (!ZyGeometryTools::performPrincipalComponentAnalysis(points, vectors, l, covariance, mean)) {
      LogDebug("%s::computeSmallestEnclosingPCA: could not perform eigenvector decomposition of covariance "
               "matrix.\n",
               cls);
      return false;
    }
    for (int k = 0; k < 3; ++k) e[k] = Vector3(vectors[0][k], vectors[1][k], vectors[2][k]);
    return true;
  }

  // After the principal axes were set: an invalid placement falls back to the identity.
  void checkPlacement(const char* cls) {
    if (mPlacement.isValid()) return;
    LogDebug("%s::computeSmallestEnclosingPCA: computed transformation matrix is invalid. Falling back to "
             "identity.\n",
             cls);
    mPlacement = ZyTransform::kIdentity;
  }

  ZyTransform mPlacement;
};

// --- box ---

class OrientedBox : public OrientedVolume {
 public:
  OrientedBox(const ZyTransform& placement, const double* extents) : OrientedVolume(placement) {
    for (int i = 0; i < 3; ++i) mExtents[i] = extents[i];
  }

  double getVolume() const override { return mExtents[0] * mExtents[1] * mExtents[2]; }
  const double* getExtents() const { return mExtents; }

  using OrientedVolume::fitDimensions;
  // keepCenter: e_i = 2 max(|hi_i - c·a_i|, |lo_i - c·a_i|); otherwise e_i = hi_i - lo_i and
  // c = Σ (lo_i + e_i/2) a_i.
  void fitDimensions(const Points& points, bool keepCenter, Vector3* maxSupport, Vector3* minSupport) override {
    const Vector3 c = center();
    Vector3 fitted;
    for (int i = 0; i < 3; ++i) {
      const Vector3 a = axis(i);
      double hi, lo;
      ZyGeometryTools::computeExtremalVertices(points, a, maxSupport[i], minSupport[i], hi, lo);
      if (keepCenter) {
        const double ca = c.dot(a);
        mExtents[i] = 2.0 * std::max(std::fabs(hi - ca), std::fabs(lo - ca));
      } else {
        mExtents[i] = std::fabs(hi - lo);
        fitted += a * (lo + 0.5 * mExtents[i]);
      }
    }
    if (!keepCenter) setCenter(fitted);
  }

  // Axis i takes the eigenvector with the largest component along world axis i (over all i and
  // j, the first strict maximum), the next axis the better aligned of the two others, the last
  // their cross product: the box stays as close to the world axes as it can.
  void computeSmallestEnclosingPCA(const Points& points, bool keepCenter) override {
    Vector3 e[3];
    double l[3];
    if (principalAxes(points, "OrientedBox", e, l)) {
      int bi = 0, bj = 0;
      double largest = -1.0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          if (std::fabs(e[j][i]) > largest) {
            largest = std::fabs(e[j][i]);
            bi = i;
            bj = j;
          }
      const int i1 = (bi + 1) % 3, i2 = (bi + 2) % 3;
      const Vector3& a = e[bj];
      const Vector3& n1 = e[(bj + 1) % 3];
      const Vector3& n2 = e[(bj + 2) % 3];
      const Vector3 b = std::fabs(n1[i1]) > std::fabs(n2[i1]) ? n1 : n2;
      Vector3 rows[3];
      rows[bi] = a;
      rows[i1] = b;
      rows[i2] = a.cross(b);
      mPlacement.setRotation(rows[0], rows[1], rows[2]);
      checkPlacement("OrientedBox");
    }
    fitDimensions(points, keepCenter);
  }

  // S = Σ_i (w_i a_i) × (max_i - c) + (-w_i a_i) × (min_i - c), w_i the sum of the other two
  // extents: the torque that turns the box's faces towards its support points.
  Vector3 computeRotationAxis(const Vector3* minSupport, const Vector3* maxSupport, double& magnitude) const override {
    const Vector3 c = center();
    Vector3 sum;
    for (int i = 0; i < 3; ++i) {
      const Vector3 wa = axis(i) * (mExtents[(i + 1) % 3] + mExtents[(i + 2) % 3]);
      sum += wa.cross(maxSupport[i] - c) + (-wa).cross(minSupport[i] - c);
    }
    return normalisedTorque(sum, magnitude);
  }

  void computeSmallestEnclosingIterative(const Points& points, int lockedAxes, bool keepCenter) override;

 private:
  // m = dx dy + dy dz + dx dz: half the surface, the measure the search lowers.
  double measure() const {
    return mExtents[0] * mExtents[1] + mExtents[1] * mExtents[2] + mExtents[0] * mExtents[2];
  }
  OrientedBox turned(const Vector3& v, double t, const Points& points, bool keepCenter) const {
    OrientedBox b = *this;
    b.rotate(v, t);
    b.fitDimensions(points, keepCenter);
    return b;
  }
  // The bracketed scan about axis a of base; best improves when some angle gives less.
  static void scanAboutAxis(const OrientedBox& base, int a, const Points& points, bool keepCenter, OrientedBox& best);

  double mExtents[3];
};

void OrientedBox::computeSmallestEnclosingIterative(const Points& points, int lockedAxes, bool keepCenter) {
  if (lockedAxes > 2) {
    LogDebug("OrientedBox::computeSmallestEnclosingIterative: locking all axes is not supported.\n");
    return;
  }
  if (getVolume() < kMinDimension) return;
  OrientedBox best = *this;
  Vector3 maxSupport[3], minSupport[3];
  computeSupports(points, maxSupport, minSupport, 0, 3);
  OrientedBox work = *this;
  double angle = -0.1;
  double previous = best.measure();
  const Vector3 locked = lockedAxes >= 0 ? axis(lockedAxes) : Vector3();

  // Phase one: turn about the torque axis (or the locked one), shortening the step whenever the
  // measure grew; work wanders on, best keeps the smallest seen.
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    Vector3 u = locked;
    if (lockedAxes < 0) {
      double magnitude;
      u = work.computeRotationAxis(minSupport, maxSupport, magnitude);
      if (magnitude < kMinDimension) {
        u = Vector3(ZyRandomSym(1.0), ZyRandomSym(1.0), ZyRandomSym(1.0));
        u.normalize();
        angle = -0.1;
      }
    }
    work.rotate(u, angle);
    work.fitDimensions(points, keepCenter, maxSupport, minSupport);
    const double m = work.measure();
    if (m < best.measure()) best = work;
    if (m > previous) angle *= 2.0 / 3.0;
    previous = m;
  }

  // Phase two: a scan about each free axis of the best box.
  for (int a = 0; a < 3; ++a) {
    if (lockedAxes >= 0 && a != lockedAxes) continue;
    const OrientedBox base = best;
    scanAboutAxis(base, a, points, keepCenter, best);
  }
  *this = best;
}

// Coarse steps of 0.1 pi over [0, 0.4 pi], then a section search in the bracket around the best
// step until it is 0.05 wide (at most 15 steps).
void OrientedBox::scanAboutAxis(const OrientedBox& base, int a, const Points& points, bool keepCenter,
                                OrientedBox& best) {
  const Vector3 v = base.axis(a);
  const auto f = [&](double t) { return base.turned(v, t, points, keepCenter).measure(); };
  int kStar = 0;
  for (int k = 0; k < 5; ++k) {
    const OrientedBox b = base.turned(v, k * 0.1 * kPi, points, keepCenter);
    if (b.measure() < best.measure()) {
      best = b;
      kStar = k;
    }
  }
  double lo = (kStar - 1) * 0.1 * kPi, hi = (kStar + 1) * 0.1 * kPi;
  double x = kStar * 0.1 * kPi, fx = best.measure();
  double x2 = x + 0.032 * kPi, fx2 = f(x2);
  for (int iteration = 0; iteration < 15 && std::fabs(hi - lo) > 0.05; ++iteration) {
    if (fx > fx2) {
      const double c = 0.68 * x2 + 0.32 * hi;
      lo = x;
      x = x2;
      fx = fx2;
      x2 = c;
      fx2 = f(c);
    } else {
      const double c = 0.68 * x + 0.32 * lo;
      hi = x2;
      x2 = x;
      fx2 = fx;
      x = c;
      fx = f(c);
    }
  }
  const double t = fx2 > fx ? x : x2;
  const OrientedBox b = base.turned(v, t, points, keepCenter);
  if (b.measure() < best.measure()) best = b;
}

// --- cylinder and capsule ---

// The search shared by the cylinder and the capsule, whose symmetry axis is local z.
class OrientedAxialVolume : public OrientedVolume {
 public:
  OrientedAxialVolume(const ZyTransform& placement, double length, double radius)
      : OrientedVolume(placement), mLength(length), mRadius(radius) {}

  double getLength() const { return mLength; }
  double getRadius() const { return mRadius; }

  void computeSmallestEnclosingIterative(const Points& points, int lockedAxes, bool keepCenter) override;

 protected:
  // The new axes: z and x given, y = z × x; then the validity check.
  void startFromAxes(const char* cls, const Vector3& z, const Vector3& x) {
    mPlacement.setRotation(x, z.cross(x), z);
    checkPlacement(cls);
  }

  // Σ (p - g) × (p - c) over the six support points, g = closest(p), normalised.
  template <class Closest>
  Vector3 supportTorque(const Vector3* minSupport, const Vector3* maxSupport, double& magnitude,
                        Closest closest) const {
    const Vector3 c = center();
    Vector3 sum;
    for (const Vector3* supports : {minSupport, maxSupport})
      for (int i = 0; i < 3; ++i) {
        const Vector3& p = supports[i];
        Vector3 g;
        closest(p, g);
        sum += (p - g).cross(p - c);
      }
    return normalisedTorque(sum, magnitude);
  }

  double mLength;  // the cylinder's height, the capsule's inner length
  double mRadius;
};

// Turn about the torque axis by 0.1 |S| as long as there is a torque, keeping the smallest.
void OrientedAxialVolume::computeSmallestEnclosingIterative(const Points& points, int lockedAxes, bool keepCenter) {
  if (lockedAxes != -1) {
    LogDebug("OrientedAxialVolume::computeSmallestEnclosingIterative: locking axes is not supported.\n");
    return;
  }
  if (getVolume() < kMinDimension) return;
  Vector3 maxSupport[3], minSupport[3];
  computeSupports(points, maxSupport, minSupport, 0, 3);
  ZyTransform bestPlacement = mPlacement;
  double bestLength = mLength, bestRadius = mRadius, bestVolume = getVolume();
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    double magnitude;
    const Vector3 u = computeRotationAxis(minSupport, maxSupport, magnitude);
    if (magnitude < kMinDimension) break;
    rotate(u, 0.1 * magnitude);
    fitDimensions(points, keepCenter, maxSupport, minSupport);
    if (keepCenter) computeSupports(points, maxSupport, minSupport, 0, 2);
    if (getVolume() < bestVolume) {
      bestPlacement = mPlacement;
      bestLength = mLength;
      bestRadius = mRadius;
      bestVolume = getVolume();
    }
  }
  mPlacement = bestPlacement;
  mLength = bestLength;
  mRadius = bestRadius;
}

class OrientedCylinder : public OrientedAxialVolume {
 public:
  using OrientedAxialVolume::OrientedAxialVolume;

  // π r² h.
  double getVolume() const override { return kPi * mRadius * mRadius * mLength; }

  using OrientedVolume::fitDimensions;
  void fitDimensions(const Points& points, bool keepCenter, Vector3* maxSupport, Vector3* minSupport) override {
    const Vector3 c = center();
    const Vector3 z = axis(2);
    double hi, lo;
    if (keepCenter) {
      ZyGeometryTools::computeExtremalVertices(points, z, maxSupport[2], minSupport[2], hi, lo);
      const double cz = c.dot(z);
      mLength = 2.0 * std::max(std::fabs(hi - cz), std::fabs(lo - cz));
      Vector3 farthest, foot;
      mRadius = ZyGeometryTools::computeMaxDistanceToLine(points, c, z, farthest, foot);
      return;
    }
    Vector3 fitted;
    double half[2];
    for (int i = 0; i < 2; ++i) {
      const Vector3 a = axis(i);
      ZyGeometryTools::computeExtremalVertices(points, a, maxSupport[i], minSupport[i], hi, lo);
      half[i] = 0.5 * std::fabs(hi - lo);
      fitted += a * (lo + half[i]);
    }
    ZyGeometryTools::computeExtremalVertices(points, z, maxSupport[2], minSupport[2], hi, lo);
    mLength = std::fabs(hi - lo);
    fitted += z * (lo + 0.5 * mLength);
    setCenter(fitted);
    mRadius = std::max(half[0], half[1]);
    optimizeAxisPosition(points);
  }

  void optimizeAxisPosition(const Points& points) override;

  // The axis is the eigenvector whose variance stands apart from the other two.
  void computeSmallestEnclosingPCA(const Points& points, bool keepCenter) override {
    Vector3 e[3];
    double l[3];
    if (principalAxes(points, "OrientedCylinder", e, l)) {
      const double d01 = std::fabs(l[0] - l[1]), d02 = std::fabs(l[0] - l[2]), d12 = std::fabs(l[1] - l[2]);
      int axisIndex, other;
      if (d02 > d01) {
        axisIndex = d12 > d01 ? 2 : 0;
        other = d12 > d01 ? 0 : 1;
      } else {
        axisIndex = d12 > d02 ? 1 : 0;
        other = d12 > d02 ? 2 : 1;
      }
      startFromAxes("OrientedCylinder", e[axisIndex], e[other]);
    }
    fitDimensions(points, keepCenter);
  }

  // S = Σ (p - g) × (p - c) over the six support points, g the foot of p on the axis.
  Vector3 computeRotationAxis(const Vector3* minSupport, const Vector3* maxSupport, double& magnitude) const override {
    const Vector3 c = center(), z = axis(2);
    return supportTorque(minSupport, maxSupport, magnitude, [&](const Vector3& p, Vector3& g) {
      ZyGeometryTools::computeDistanceToLine(p, c, z, g);
    });
  }
};

// Moves the axis line (through q along z) towards the farthest point by a share s of its excess
// over the entry radius; a move that made it worse goes back and halves s.
void OrientedCylinder::optimizeAxisPosition(const Points& points) {
  const Vector3 z = axis(2);
  const double r0 = mRadius;
  double s = 0.5;
  double bestExcess = DBL_MAX;
  Vector3 q = center();
  Vector3 accepted = q;
  Vector3 farthest, foot;
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    const double d = ZyGeometryTools::computeMaxDistanceToLine(points, q, z, farthest, foot);
    const double e = d - r0;
    if (e < kMinDimension) break;
    if (e <= bestExcess) {
      accepted = q;
      const double previous = bestExcess;
      bestExcess = e;
      q += (farthest - foot) * (e * s / d);
      if (e < previous) s = 0.5;
    } else {
      q = accepted;
      s *= 0.5;
    }
  }
  if (ZyGeometryTools::computeMaxDistanceToLine(points, q, z, farthest, foot) - r0 > bestExcess) q = accepted;
  mRadius = ZyGeometryTools::computeMaxDistanceToLine(points, q, z, farthest, foot);
  setCenter(q);
}

class OrientedCapsule : public OrientedAxialVolume {
 public:
  using OrientedAxialVolume::OrientedAxialVolume;

  // π r² (l + 4/3 r).
  double getVolume() const override { return kPi * mRadius * mRadius * (mLength + 4.0 / 3.0 * mRadius); }

  using OrientedVolume::fitDimensions;
  // The axis through m (the centre, or the mean of the points); r the largest distance from it.
  // Each point p at height t and distance² x² + y² from the axis is covered by the caps when the
  // segment reaches t ± sqrt(|r² - x² - y²|).
  void fitDimensions(const Points& points, bool keepCenter, Vector3*, Vector3*) override {
    const Vector3 x = axis(0), y = axis(1), z = axis(2);
    const Vector3 m = keepCenter ? center() : ZyGeometryTools::computeMean(points);
    Vector3 farthest, foot;
    const double r = ZyGeometryTools::computeMaxDistanceToLine(points, m, z, farthest, foot);
    double top = -DBL_MAX, bottom = DBL_MAX;
    for (const Vector3& p : points) {
      const Vector3 d = p - m;
      const double dx = d.dot(x), dy = d.dot(y), t = d.dot(z);
      const double h = std::sqrt(std::fabs(r * r - (dx * dx + dy * dy)));
      top = std::max(top, t - h);
      bottom = std::min(bottom, t + h);
    }
    mRadius = r;
    if (keepCenter) {
      mLength = 2.0 * std::max(std::fabs(top), std::fabs(bottom));
    } else {
      mLength = top - bottom;
      setCenter(m + z * (0.5 * (top + bottom)));
    }
  }

  // z along the largest variance, x along the second.
  void computeSmallestEnclosingPCA(const Points& points, bool keepCenter) override {
    Vector3 e[3];
    double l[3];
    if (principalAxes(points, "OrientedCapsule", e, l)) startFromAxes("OrientedCapsule", e[0], e[1]);
    fitDimensions(points, keepCenter);
  }

  // S = Σ (p - g) × (p - c) over the six support points, g the closest point of the segment
  // c ± length z.
  Vector3 computeRotationAxis(const Vector3* minSupport, const Vector3* maxSupport, double& magnitude) const override {
    const Vector3 c = center(), z = axis(2);
    const Vector3 start = c - z * mLength, end = c + z * mLength;
    return supportTorque(minSupport, maxSupport, magnitude, [&](const Vector3& p, Vector3& g) {
      ZyGeometryTools::computeDistanceToLineSegment(p, start, end, g);
    });
  }
};

// The cylinder's and the capsule's entry point after the locked-axes mapping: shape is
// ZyCylinder or ZyCapsule, noun "cylinder" or "capsule".
template <class Volume, class Shape, class GetLength, class SetLength>
void fitAxial(Shape& shape, const char* cls, const char* noun, const char* function, const Vector3* points,
              unsigned long count, ZyTransform* transform, bool keepOrientation, bool keepCenter, GetLength getLength,
              SetLength setLength) {
  if (count == 0) {
    LogDebug("%s::computeSmallestEnclosing: insufficient number of points (%d) specified.\n", cls, 0);
    return;
  }
  if (refuseFitInput(cls, function, points, count, transform)) return;
  const Points view(points, points + count);
  Volume volume(*transform, getLength(), shape.getRadius());
  if (!keepOrientation) {
    volume.computeSmallestEnclosingPCA(view, keepCenter);
    volume.computeSmallestEnclosingIterative(view, -1, keepCenter);
  } else {
    volume.fitDimensions(view, keepCenter);
  }
  double radius = volume.getRadius(), length = volume.getLength();
  const double sizes[2] = {radius, length};
  if (refuseFitResult(cls, function, sizes, 2, volume.getPlacement())) return;
  if (radius < kMinDimension || length < kMinDimension) {
    LogDebug("%s::computeSmallestEnclosing: computed %s dimensions invalid. enforcing minimum dimensions.\n", cls,
             noun);
    radius = std::max(radius, kMinDimension);
    length = std::max(length, kMinDimension);
  }
  shape.setRadius(radius);
  setLength(length);
  *transform = volume.getPlacement();
}

// -1 frees the orientation, 2 and 3 keep it; false (with the message) for 0, 1 and the rest.
bool axialKeepsOrientation(const char* cls, ZyGeometry::eSmallestEnclosingLockedAxes lockedAxes, bool& keep) {
  const int value = static_cast<int>(lockedAxes);
  if (value == -1 || value == 2 || value == 3) {
    keep = value != -1;
    return true;
  }
  LogDebug("%s::computeSmallestEnclosing: locking axis %d is not supported.\n", cls, value);
  return false;
}

}  // namespace

// --- MinSphere ---

MinSphere::MinSphere(std::vector<const Vector3*> list)
    : mList(std::move(list)),
      mUpdate{&MinSphere::updateSupport1, &MinSphere::updateSupport2, &MinSphere::updateSupport3,
              &MinSphere::updateSupport4} {
  mMinimal.center = entry(0);
  mMinimal.radiusSquared = 0.0;
}

// Shuffled: for k from n - 1 down to 1, entry k swaps with entry rand() mod (k + 1).
MinSphere::MinSphere(const Vector3* points, unsigned long count) : MinSphere(shuffled(points, count)) {
  run();
  if (!(mMinimal.radiusSquared < DBL_MAX))
    LogDebug("MinSphere::MinSphere: minimal sphere's computed squared radius is infinity.\n");
}

std::vector<const MinSphere::Vector3*> MinSphere::shuffled(const Vector3* points, unsigned long count) {
  std::vector<const Vector3*> list(count);
  for (unsigned long k = 0; k < count; ++k) list[k] = &points[k];
  for (unsigned long k = count - 1; k >= 1 && count > 1; --k) {
    const unsigned long j = static_cast<unsigned long>(std::rand()) % (k + 1);
    if (j != k) std::swap(list[k], list[j]);
  }
  return list;
}

namespace {

// |p - c|² - r² <= 0.
double excess(const MinSphere::Sphere& s, const Vector3& p) { return (p - s.center).length2() - s.radiusSquared; }

}  // namespace

MinSphere::Sphere MinSphere::exactSphere2(const Vector3& p0, const Vector3& p1) const {
  return Sphere{(p0 + p1) * 0.5, (p1 - p0).length2() * 0.25};
}

// The circumcentre c = u0 P0 + u1 P1 + (1 - u0 - u1) P2 of the triangle, from the 2 x 2 system
// of the edges E0 = P0 - P2, E1 = P1 - P2.
MinSphere::Sphere MinSphere::exactSphere3(const Vector3& p0, const Vector3& p1, const Vector3& p2) const {
  const Vector3 e0 = p0 - p2, e1 = p1 - p2;
  const double a00 = e0.dot(e0), a01 = e0.dot(e1), a11 = e1.dot(e1);
  const double det = a00 * a11 - a01 * a01;
  if (!(std::fabs(det) > mEpsilon)) return Sphere{Vector3(), DBL_MAX};
  const double u0 = a11 * (a00 - a01) / (2.0 * det);
  const double u1 = a00 * (a11 - a01) / (2.0 * det);
  return Sphere{p0 * u0 + p1 * u1 + p2 * (1.0 - u0 - u1), (e0 * u0 + e1 * u1).length2()};
}

// A u = b with A_jk = Ej·Ek, b_k = |Ek|²/2, Ek = Pk - P3, by the adjugate: the columns of A⁻¹ are
// the cross products of A's rows over det.
MinSphere::Sphere MinSphere::exactSphere4(const Vector3& p0, const Vector3& p1, const Vector3& p2,
                                          const Vector3& p3) const {
  const Vector3 e[3] = {p0 - p3, p1 - p3, p2 - p3};
  Vector3 rows[3];
  for (int j = 0; j < 3; ++j) rows[j] = Vector3(e[j].dot(e[0]), e[j].dot(e[1]), e[j].dot(e[2]));
  const Vector3 c0 = rows[1].cross(rows[2]), c1 = rows[2].cross(rows[0]), c2 = rows[0].cross(rows[1]);
  const double det = rows[0].dot(c0);
  if (!(std::fabs(det) > mEpsilon)) return Sphere{Vector3(), DBL_MAX};
  const Vector3 u = (c0 * (0.5 * e[0].length2()) + c1 * (0.5 * e[1].length2()) + c2 * (0.5 * e[2].length2())) / det;
  return Sphere{p0 * u[0] + p1 * u[1] + p2 * u[2] + p3 * (1.0 - u[0] - u[1] - u[2]),
                (e[0] * u[0] + e[1] * u[1] + e[2] * u[2]).length2()};
}

namespace {

// One candidate of a support update: its points, which are also the support it gives, as
// support positions (-1 is the new point Q), and the support positions it must contain, in test
// order.
struct Candidate {
  int points;
  int point[4];
  int others;
  int other[3];
};

const Candidate kUpdate2[] = {
    {2, {0, -1}, 1, {1}},
    {2, {-1, 1}, 1, {0}},
};
const Candidate kAll2 = {3, {0, 1, -1}, 0, {}};

const Candidate kUpdate3[] = {
    {2, {0, -1}, 2, {1, 2}}, {2, {-1, 1}, 2, {0, 2}}, {2, {2, -1}, 2, {0, 1}},
    {3, {0, 1, -1}, 1, {2}}, {3, {0, -1, 2}, 1, {1}}, {3, {-1, 1, 2}, 1, {0}},
};
const Candidate kAll3 = {4, {0, 1, 2, -1}, 0, {}};

const Candidate kUpdate4[] = {
    {2, {0, -1}, 3, {1, 2, 3}}, {2, {-1, 1}, 3, {0, 2, 3}}, {2, {2, -1}, 3, {0, 1, 3}},
    {2, {3, -1}, 3, {0, 1, 2}}, {3, {0, 1, -1}, 2, {2, 3}}, {3, {0, -1, 2}, 2, {1, 3}},
    {3, {0, 3, -1}, 2, {1, 2}}, {3, {-1, 1, 2}, 2, {0, 3}}, {3, {3, 1, -1}, 2, {0, 2}},
    {3, {3, -1, 2}, 2, {0, 1}}, {4, {0, 1, 2, -1}, 1, {3}}, {4, {0, 1, -1, 3}, 1, {2}},
    {4, {0, -1, 2, 3}, 1, {1}}, {4, {-1, 1, 2, 3}, 1, {0}},
};

// The candidates of one support update for the new point q (index i), in table order.
class SupportUpdate {
 public:
  SupportUpdate(const MinSphere& sphere, const Vector3* const* support, MinSphere::Support& supportIndices, int i,
                const Vector3& q)
      : mSphere(sphere), mSupport(support), mIndices(supportIndices), mI(i), mQ(q) {}

  // A candidate is accepted when its squared radius is below the best accepted so far and it
  // holds its other support points; the last accepted wins. Without one: the rejected candidate
  // of smallest failing excess when smallestFailure, else the fallback (with the check that it
  // is not above DBL_MAX). Null fallback and nothing found: squared radius DBL_MAX, the support
  // unchanged.
  MinSphere::Sphere choose(const Candidate* table, int count, const Candidate* fallback, bool smallestFailure,
                           const char* check) {
    int accepted = -1, failing = -1;
    double best = DBL_MAX, smallestExcess = DBL_MAX;
    MinSphere::Sphere spheres[14];
    for (int k = 0; k < count; ++k) {
      const Candidate& c = table[k];
      spheres[k] = make(c);
      if (!(spheres[k].radiusSquared < best)) continue;
      bool holds = true;
      for (int o = 0; o < c.others && holds; ++o) {
        const double value = excess(spheres[k], at(c.other[o]));
        if (value > 0.0) {
          holds = false;
          if (value < smallestExcess) {
            smallestExcess = value;
            failing = k;
          }
        }
      }
      if (!holds) continue;
      accepted = k;
      best = spheres[k].radiusSquared;
    }
    if (accepted < 0 && smallestFailure) accepted = failing;
    if (accepted >= 0) return take(table[accepted], spheres[accepted]);
    if (!fallback) return MinSphere::Sphere{Vector3(), DBL_MAX};
    const MinSphere::Sphere all = make(*fallback);
    ZY_ASSERT(!(all.radiusSquared > best), "%s", check);
    return take(*fallback, all);
  }

 private:
  const Vector3& at(int p) const { return p < 0 ? mQ : *mSupport[p]; }
  MinSphere::Sphere make(const Candidate& c) const {
    if (c.points == 2) return mSphere.exactSphere2(at(c.point[0]), at(c.point[1]));
    if (c.points == 3) return mSphere.exactSphere3(at(c.point[0]), at(c.point[1]), at(c.point[2]));
    return mSphere.exactSphere4(at(c.point[0]), at(c.point[1]), at(c.point[2]), at(c.point[3]));
  }
  MinSphere::Sphere take(const Candidate& c, const MinSphere::Sphere& s) {
    MinSphere::Support next;
    next.quantity = c.points;
    for (int p = 0; p < c.points; ++p) next.index[p] = c.point[p] < 0 ? mI : mIndices.index[c.point[p]];
    mIndices = next;
    return s;
  }

  const MinSphere& mSphere;
  const Vector3* const* mSupport;
  MinSphere::Support& mIndices;
  int mI;
  const Vector3& mQ;
};

}  // namespace

MinSphere::Sphere MinSphere::updateSupport1(int i) {
  const Sphere s = exactSphere2(supportPoint(0), entry(i));
  mSupport.quantity = 2;
  mSupport.index[1] = i;
  return s;
}

MinSphere::Sphere MinSphere::update(int i, int table) {
  const Vector3* support[4];
  for (int m = 0; m < mSupport.quantity; ++m) support[m] = &supportPoint(m);
  SupportUpdate update(*this, support, mSupport, i, entry(i));
  if (table == 2)
    return update.choose(kUpdate2, 2, &kAll2, false,
                         "MinSphere::updateSupport2: radius resulting from exactSphere3() larger than current minimal "
                         "radius.\n");
  if (table == 3)
    return update.choose(kUpdate3, 6, &kAll3, false,
                         "MinSphere::updateSupport3: radius resulting from exactSphere4() larger than current minimal "
                         "radius.\n");
  return update.choose(kUpdate4, 14, nullptr, true, nullptr);
}

MinSphere::Sphere MinSphere::updateSupport2(int i) { return update(i, 2); }
MinSphere::Sphere MinSphere::updateSupport3(int i) { return update(i, 3); }
// Every candidate degenerate (none below DBL_MAX): squared radius DBL_MAX and the support as it
// was, so that the search drops it.
MinSphere::Sphere MinSphere::updateSupport4(int i) { return update(i, 4); }

// Restarts the scan whenever the sphere grows. A candidate that does not grow it, or that is
// marked degenerate (squared radius exactly DBL_MAX), is dropped with the support it came with.
void MinSphere::run() {
  const int n = static_cast<int>(mList.size());
  mMinimal = Sphere{entry(0), 0.0};
  mSupport = Support{1, {0, 0, 0, 0}};
  int i = 1;
  while (i < n) {
    const Vector3& p = entry(i);
    bool coincides = false;
    for (int m = 0; m < mSupport.quantity && !coincides; ++m)
      coincides = (p - supportPoint(m)).length2() < mEpsilon;
    if (coincides || excess(mMinimal, p) <= 0.0) {
      ++i;
      continue;
    }
    const Support before = mSupport;
    const Sphere candidate = (this->*mUpdate[mSupport.quantity - 1])(i);
    if (candidate.radiusSquared > mMinimal.radiusSquared && candidate.radiusSquared != DBL_MAX) {
      mMinimal = candidate;
      i = 0;
    } else {
      mSupport = before;
      ++i;
    }
  }
}

// --- the shapes' entry points ---

void ZyBox::computeSmallestEnclosing(const Vector3* points, unsigned long count, ZyTransform* transform,
                                     eSmallestEnclosingLockedAxes lockedAxes, bool keepCenter) {
  const int locked = static_cast<int>(lockedAxes);
  if (locked < kLockedAxesNone || locked > kLockedAxesAll) {
    LogDebug("ZyBox::computeSmallestEnclosing: setting lockedAxes to %d is not allowed.\n", locked);
    return;
  }
  if (count == 0) {
    LogDebug("ZyBox::computeSmallestEnclosing: insufficient number of points (%d) specified.\n", 0);
    return;
  }
  if (_refuseWithoutGeometry(__func__) || refuseFitInput("ZyBox", __func__, points, count, transform)) return;
  const Points view(points, points + count);
  double dims[3];
  getDimensions(dims);
  OrientedBox box(*transform, dims);
  if (locked == kLockedAxesAll) {
    box.fitDimensions(view, keepCenter);
  } else if (locked == kLockedAxesNone) {
    box.computeSmallestEnclosingPCA(view, keepCenter);
    box.computeSmallestEnclosingIterative(view, kLockedAxesNone, keepCenter);
  } else {
    box.fitDimensions(view, keepCenter);
    box.computeSmallestEnclosingIterative(view, locked, keepCenter);
  }
  for (int i = 0; i < 3; ++i) dims[i] = box.getExtents()[i];
  if (refuseFitResult("ZyBox", __func__, dims, 3, box.getPlacement())) return;
  if (dims[0] < kMinDimension || dims[1] < kMinDimension || dims[2] < kMinDimension) {
    LogDebug("ZyBox::computeSmallestEnclosing: computed box dimensions invalid. enforcing minimum dimensions.\n");
    for (double& d : dims) d = std::max(d, kMinDimension);
  }
  setDimensions(dims[0], dims[1], dims[2]);
  *transform = box.getPlacement();
}

void ZyBox::computeSmallestEnclosing(const ZyArray<Vector3>& points, ZyTransform* transform,
                                     eSmallestEnclosingLockedAxes lockedAxes, bool keepCenter) {
  computeSmallestEnclosing(points.begin(), points.size(), transform, lockedAxes, keepCenter);
}

void ZySphere::computeSmallestEnclosing(const Vector3* points, unsigned long count, ZyTransform* transform,
                                        bool keepCenter) {
  if (count == 0) {
    LogDebug("ZySphere::computeSmallestEnclosing: insufficient number of points (%d) specified.\n", 0);
    return;
  }
  if (_refuseWithoutGeometry(__func__) || refuseFitInput("ZySphere", __func__, points, count, transform, true)) return;
  double radius = getRadius();
  Vector3 c = transform->getTranslation();
  if (keepCenter) {
    Vector3 farthest;
    radius = ZyGeometryTools::computeMaxDistanceToOrigin(Points(points, points + count), c, farthest);
    if (radius < kMinDimension) {
      LogDebug("ZySphere::_computeSmallestEnclosingRadius: computed sphere radius invalid. enforcing minimum "
               "radius.\n");
      radius = kMinDimension;
    }
  } else {
    const MinSphere sphere(points, count);
    if (sphere.getMinimal().radiusSquared < DBL_MAX) {
      radius = std::sqrt(sphere.getMinimal().radiusSquared);
      c = sphere.getMinimal().center;
    }
  }
  if (radius < kMinDimension) {
    LogDebug("ZySphere::computeSmallestEnclosing: computed sphere radius invalid. enforcing minimum radius.\n");
    radius = kMinDimension;
  }
  // The shape could not hold it; the sphere and the transform stay as they were.
  QEL_REFUSE_IN("ZySphere", radius > kQelcSphereMaxRadius, , "computed sphere radius %g exceeds %g.\n", radius,
                kQelcSphereMaxRadius);
  setRadius(radius);
  transform->setTranslation(c);
}

void ZySphere::computeSmallestEnclosing(const ZyArray<Vector3>& points, ZyTransform* transform, bool keepCenter) {
  computeSmallestEnclosing(points.begin(), points.size(), transform, keepCenter);
}

void ZySphere::computeSmallestEnclosing(const Vector3* points, unsigned long count, ZyTransform* transform,
                                        eSmallestEnclosingLockedAxes lockedAxes, bool keepCenter) {
  if (lockedAxes != kLockedAxesNone) {
    LogDebug("ZySphere::computeSmallestEnclosing: locking axes is not supported.\n");
    return;
  }
  computeSmallestEnclosing(points, count, transform, keepCenter);
}

void ZySphere::computeSmallestEnclosing(const ZyArray<Vector3>& points, ZyTransform* transform,
                                        eSmallestEnclosingLockedAxes lockedAxes, bool keepCenter) {
  computeSmallestEnclosing(points.begin(), points.size(), transform, lockedAxes, keepCenter);
}

// The four entry points of the cylinder and the capsule differ only in their class, volume,
// noun and length accessors.
#define ZY_DEFINE_AXIAL_FIT(Class, Volume, noun, getLength, setLength)                                         \
  void Class::computeSmallestEnclosing(const Vector3* points, unsigned long count, ZyTransform* transform,     \
                                       bool keepOrientation, bool keepCenter) {                                \
    if (count != 0 && _refuseWithoutGeometry(__func__)) return;                                                \
    fitAxial<Volume>(                                                                                          \
        *this, #Class, noun, __func__, points, count, transform, keepOrientation, keepCenter,                  \
        [this] { return getLength(); }, [this](double l) { setLength(l); });                                   \
  }                                                                                                            \
  void Class::computeSmallestEnclosing(const ZyArray<Vector3>& points, ZyTransform* transform,                 \
                                       bool keepOrientation, bool keepCenter) {                                \
    computeSmallestEnclosing(points.begin(), points.size(), transform, keepOrientation, keepCenter);           \
  }                                                                                                            \
  void Class::computeSmallestEnclosing(const Vector3* points, unsigned long count, ZyTransform* transform,     \
                                       eSmallestEnclosingLockedAxes lockedAxes, bool keepCenter) {             \
    bool keepOrientation;                                                                                      \
    if (axialKeepsOrientation(#Class, lockedAxes, keepOrientation))                                            \
      computeSmallestEnclosing(points, count, transform, keepOrientation, keepCenter);                         \
  }                                                                                                            \
  void Class::computeSmallestEnclosing(const ZyArray<Vector3>& points, ZyTransform* transform,                 \
                                       eSmallestEnclosingLockedAxes lockedAxes, bool keepCenter) {             \
    computeSmallestEnclosing(points.begin(), points.size(), transform, lockedAxes, keepCenter);                \
  }

ZY_DEFINE_AXIAL_FIT(ZyCylinder, OrientedCylinder, "cylinder", getHeight, setHeight)
ZY_DEFINE_AXIAL_FIT(ZyCapsule, OrientedCapsule, "capsule", getLength, setLength)

#undef ZY_DEFINE_AXIAL_FIT

// The shape fits in world coordinates around a copy of the absolute transform; the geometry then
// takes the copy (unless the fit left it as it was).
void ZyCollisionGeometry::computeSmallestEnclosing(const Vector3* points, unsigned long count,
                                                   ZyGeometry::eSmallestEnclosingLockedAxes lockedAxes,
                                                   bool keepCenter) {
  QEL_REFUSE_IN("ZyCollisionGeometry", !getGeometry(), , "the geometry has no shape.\n");
  ZyTransform absolute = getTransformAbsolute();
  getGeometry()->computeSmallestEnclosing(points, count, &absolute, lockedAxes, keepCenter);
  if (absolute != getTransformAbsolute()) setTransformAbsolute(absolute);
}

void ZyCollisionGeometry::computeSmallestEnclosing(const ZyArray<Vector3>& points,
                                                   ZyGeometry::eSmallestEnclosingLockedAxes lockedAxes,
                                                   bool keepCenter) {
  computeSmallestEnclosing(points.begin(), points.size(), lockedAxes, keepCenter);
}

}  // namespace Zy
