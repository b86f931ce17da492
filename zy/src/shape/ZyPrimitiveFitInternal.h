#pragma once
// The minimal enclosing sphere of a point set, private to the fits of the primitive shapes
// (ZyPrimitiveFit.cpp); here so that its support updates can be tested on their own.
//
// Randomised incremental search with support sets of up to four points: the points are visited
// in a shuffled order (rand(), the run-time library's process-wide generator) and the scan starts
// again whenever the sphere grows. A point is in a sphere (c, r²) when |p - c|² - r² <= 0.
// Degenerate triples and quadruples give spheres of squared radius exactly DBL_MAX, which never
// become the minimal sphere.
#include <ZyMath/Vector3T.h>

#include <vector>

namespace Zy {

class MinSphere {
 public:
  using Vector3 = ZyMath::Vector3T<double>;

  struct Sphere {
    Vector3 center;
    double radiusSquared = 0.0;
  };
  // Indices into the shuffled list, in support order.
  struct Support {
    int quantity = 1;
    int index[4] = {0, 0, 0, 0};
  };

  // The minimal sphere of count >= 1 points; logs at debug level when its squared radius is not
  // below DBL_MAX.
  MinSphere(const Vector3* points, unsigned long count);
  // A search over a list already in visiting order, for the support updates alone: minimal is
  // the first point, support {1, 0}, nothing is run.
  explicit MinSphere(std::vector<const Vector3*> list);

  const Sphere& getMinimal() const { return mMinimal; }
  const Support& getSupport() const { return mSupport; }
  void setSupport(const Support& support) { mSupport = support; }

  // The smallest sphere through entry i and a subset of the current support that holds the rest
  // of it; the support becomes that subset plus entry i. With nothing acceptable, squared
  // radius DBL_MAX and the support unchanged.
  Sphere updateSupport1(int i);
  Sphere updateSupport2(int i);
  Sphere updateSupport3(int i);
  Sphere updateSupport4(int i);

  Sphere exactSphere2(const Vector3& p0, const Vector3& p1) const;
  Sphere exactSphere3(const Vector3& p0, const Vector3& p1, const Vector3& p2) const;
  Sphere exactSphere4(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3) const;

 private:
  using Update = Sphere (MinSphere::*)(int i);

  static std::vector<const Vector3*> shuffled(const Vector3* points, unsigned long count);
  void run();
  // Updates 2 to 4 through their candidate tables.
  Sphere update(int i, int table);
  const Vector3& entry(int i) const { return *mList[static_cast<size_t>(i)]; }
  const Vector3& supportPoint(int m) const { return entry(mSupport.index[m]); }

  double mEpsilon = 1e-14;
  std::vector<const Vector3*> mList;
  Sphere mMinimal;
  Support mSupport;
  Update mUpdate[4];
};

}  // namespace Zy
