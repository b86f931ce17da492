#pragma once
// Three rotation angles (radians) about fixed world axes, with the order in which they apply.
// For order eXYZ the rotation turns about x by angle 0, then about y by angle 1, then about z
// by angle 2; in the row-vector convention of Zy::ZyTransform its matrix is
// Rx(a0)·Ry(a1)·Rz(a2), each factor a right-handed rotation. The other orders name their
// axes the same way. The middle angle lies in [−π/2, π/2], the others in [−π, π].
#include <ZyMath/Vector3T.h>
#include <ZyMath/ZyTransform.h>

namespace Zy {

class ZyEulerAngles {
 public:
  enum eEulerOrder { eXYZ = 0, eXZY = 1, eYXZ = 2, eYZX = 3, eZXY = 4, eZYX = 5 };
  static constexpr eEulerOrder defaultEulerOrder = eXYZ;

  constexpr ZyEulerAngles() = default;
  constexpr ZyEulerAngles(double a0, double a1, double a2, eEulerOrder order = defaultEulerOrder)
      : m_angles{a0, a1, a2}, m_order(order) {}
  explicit ZyEulerAngles(const ZyMath::Vector3T<double>& angles, eEulerOrder order = defaultEulerOrder)
      : m_angles{angles[0], angles[1], angles[2]}, m_order(order) {}

  constexpr double& operator[](int i) { return m_angles[i]; }
  constexpr const double& operator[](int i) const { return m_angles[i]; }
  constexpr const double* data() const { return m_angles; }
  ZyMath::Vector3T<double> getAngles() const { return ZyMath::Vector3T<double>(m_angles); }
  constexpr eEulerOrder getOrder() const { return m_order; }

  // The angles of the rotation part of m (rows = rotated axes) in the given order. At gimbal
  // lock (middle angle ±π/2) the first angle is 0 and the third carries the whole turn about
  // the merged axis. An order outside the enumeration is taken as defaultEulerOrder.
  static ZyEulerAngles fromMatrix44(const double (*m)[4], eEulerOrder order = defaultEulerOrder);
  static ZyEulerAngles fromMatrix44(const ZyTransform& t, eEulerOrder order = defaultEulerOrder) {
    return fromMatrix44(t.matrix(), order);
  }

  // Writes all sixteen values: the rotation, a zero translation and column 3 = (0, 0, 0, 1).
  void toMatrix44(double (*m)[4]) const;
  ZyTransform toMatrix44() const {
    ZyTransform t;
    toMatrix44(t.matrix());
    return t;
  }

 private:
  double m_angles[3] = {0.0, 0.0, 0.0};
  eEulerOrder m_order = defaultEulerOrder;
};

}  // namespace Zy
