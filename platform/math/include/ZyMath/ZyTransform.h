#pragma once
// Rigid transform of the high-level interface: sixteen doubles, four rows of four, row-major,
// the same layout as the low layer's transforms.
//   rows 0 to 2 (columns 0 to 2): rotation R, row i = local axis i in the parent frame;
//   row 3 (elements 12, 13, 14): translation t, the local origin in the parent frame;
//   column 3: (0, 0, 0, 1).
// Row-vector convention: a local point p maps to p·R + t, so compositions read left to right:
// "a then b" is the matrix product a·b (a child's transform a relative to b's frame, then b
// relative to the world).
//
// The object is exactly the sixteen doubles. Converting from a plain array either copies
// (constructor, set) or views the caller's storage in place (view); data() and matrix() give
// the storage without copying.
#include <ZyFoundation/ZyNumeric.h>
#include <ZyMath/QuaternionT.h>
#include <ZyMath/Vector3T.h>

#include <type_traits>

namespace Zy {

class ZyTransform {
 public:
  using Vector3 = ZyMath::Vector3T<double>;
  using Quaternion = ZyMath::QuaternionT<double>;

  static const ZyTransform kIdentity;

  // The identity.
  constexpr ZyTransform() : m_e{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
  // Copies sixteen doubles, row-major.
  explicit ZyTransform(const double* m16) { set(m16); }
  explicit ZyTransform(const double (*m44)[4]) { set(m44); }
  // Rotation of q (need not be of unit length) and translation t.
  ZyTransform(const Quaternion& q, const Vector3& t) : ZyTransform() {
    setRotation(q);
    setTranslation(t);
  }

  static constexpr ZyTransform createIdentity() { return ZyTransform(); }

  // The caller's sixteen doubles seen as a transform, without copying: writes through the
  // result change the array. The array must stay alive while the reference is used.
  static ZyTransform& view(double* m16) { return *reinterpret_cast<ZyTransform*>(m16); }
  static const ZyTransform& view(const double* m16) { return *reinterpret_cast<const ZyTransform*>(m16); }
  static ZyTransform& view(double (*m44)[4]) { return view(&m44[0][0]); }
  static const ZyTransform& view(const double (*m44)[4]) { return view(&m44[0][0]); }

  // Copy in and out of plain arrays.
  void set(const double* m16) {
    for (int i = 0; i < 16; ++i) m_e[i] = m16[i];
  }
  void set(const double (*m44)[4]) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m_e[4 * r + c] = m44[r][c];
  }
  void get(double* m16) const {
    for (int i = 0; i < 16; ++i) m16[i] = m_e[i];
  }
  void get(double (*m44)[4]) const {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m44[r][c] = m_e[4 * r + c];
  }

  // The storage itself: element 4 * row + column.
  double* data() { return m_e; }
  const double* data() const { return m_e; }
  double (*matrix())[4] { return reinterpret_cast<double(*)[4]>(m_e); }
  const double (*matrix() const)[4] { return reinterpret_cast<const double(*)[4]>(m_e); }
  double& operator[](int i) { return m_e[i]; }
  const double& operator[](int i) const { return m_e[i]; }
  double& operator()(int row, int col) { return m_e[4 * row + col]; }
  const double& operator()(int row, int col) const { return m_e[4 * row + col]; }

  // Exact comparison of all sixteen doubles.
  bool operator==(const ZyTransform& o) const {
    for (int i = 0; i < 16; ++i)
      if (m_e[i] != o.m_e[i]) return false;
    return true;
  }
  bool operator!=(const ZyTransform& o) const { return !(*this == o); }

  // Rotation: the three local axes are rows 0 to 2.
  Vector3 getAxis(int i) const { return Vector3(m_e[4 * i], m_e[4 * i + 1], m_e[4 * i + 2]); }
  void setRotation(const Vector3& xAxis, const Vector3& yAxis, const Vector3& zAxis) {
    setRow(0, xAxis);
    setRow(1, yAxis);
    setRow(2, zAxis);
  }
  void setRotation(const double (*r33)[3]) {
    for (int r = 0; r < 3; ++r) setRow(r, Vector3(r33[r]));
  }
  void setRotation(const Quaternion& q) {
    double r[3][3];
    q.toMatrix33(r);
    setRotation(r);
  }
  void getRotation(double (*r33)[3]) const {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) r33[r][c] = m_e[4 * r + c];
  }
  Quaternion toQuaternion() const { return Quaternion::fromMatrix44(matrix()); }

  Vector3 getTranslation() const { return Vector3(m_e[12], m_e[13], m_e[14]); }
  void setTranslation(const Vector3& t) { setTranslation(t[0], t[1], t[2]); }
  void setTranslation(double x, double y, double z) {
    m_e[12] = x;
    m_e[13] = y;
    m_e[14] = z;
  }

  // Compositions. Every one is safe when an argument is this object itself. "a then b" is
  // the transform that applies a first and b second (the product a·b).
  // *this = a then b.
  ZyTransform& compound(const ZyTransform& a, const ZyTransform& b) { return *this = product(a, b); }
  // *this = a⁻¹ then b: the displacement d with a·d = b (a then d gives b).
  ZyTransform& compoundInverseFirstThenSecond(const ZyTransform& a, const ZyTransform& b) {
    return *this = product(a.inverse(), b);
  }
  // *this = a then b⁻¹: a expressed in frame b.
  ZyTransform& compoundFirstThenInverseSecond(const ZyTransform& a, const ZyTransform& b) {
    return *this = productInverseSecond(a, b);
  }
  // *this = *this then b.
  ZyTransform& postCompound(const ZyTransform& b) { return *this = product(*this, b); }
  // *this = *this then b⁻¹.
  ZyTransform& postCompoundWithInverse(const ZyTransform& b) { return *this = productInverseSecond(*this, b); }
  // *this = b then *this.
  ZyTransform& preCompound(const ZyTransform& b) { return *this = product(b, *this); }
  // *this = b⁻¹ then *this.
  ZyTransform& preCompoundWithInverse(const ZyTransform& b) { return *this = product(b.inverse(), *this); }
  // this then b.
  ZyTransform operator*(const ZyTransform& b) const { return product(*this, b); }

  // Inverse of a rigid transform: R becomes Rᵀ, t becomes −t·Rᵀ.
  ZyTransform inverse() const {
    ZyTransform r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m_e[4 * i + j] = m_e[4 * j + i];
    for (int i = 0; i < 3; ++i) r.m_e[12 + i] = -(m_e[12] * m_e[4 * i] + m_e[13] * m_e[4 * i + 1] + m_e[14] * m_e[4 * i + 2]);
    return r;
  }

  // p·R + t: a local point in the parent frame.
  Vector3 transformPoint(const Vector3& p) const { return transformVector(p) + getTranslation(); }
  // v·R: a local direction in the parent frame.
  Vector3 transformVector(const Vector3& v) const {
    return Vector3(v[0] * m_e[0] + v[1] * m_e[4] + v[2] * m_e[8], v[0] * m_e[1] + v[1] * m_e[5] + v[2] * m_e[9],
                   v[0] * m_e[2] + v[1] * m_e[6] + v[2] * m_e[10]);
  }
  // (p − t)·Rᵀ: a parent-frame point in local coordinates.
  Vector3 inverseTransformPoint(const Vector3& p) const { return inverseTransformVector(p - getTranslation()); }
  // v·Rᵀ: a parent-frame direction in local coordinates.
  Vector3 inverseTransformVector(const Vector3& v) const {
    return Vector3(v.dot(getAxis(0)), v.dot(getAxis(1)), v.dot(getAxis(2)));
  }

  // Makes the rotation orthonormal and right-handed, keeping the direction of row keptAxis
  // (0, 1 or 2): that row is normalised, the next row (keptAxis + 1) mod 3 loses its part
  // along it and is normalised, the last row is their cross product. When the next row is
  // parallel to the kept one the remaining row is used, and when both are, any orthogonal
  // direction. A kept row of zero length (or not finite), or a keptAxis outside 0 to 2,
  // cannot be honoured: the rotation becomes the identity and the result is false.
  // The translation and column 3 are not touched.
  bool makeOrthonormal(int keptAxis = 0);

  // Every element equals the identity's by Zy::ZY_ARE_EQUAL with tolerance tol.
  bool isIdentity(double tol = ZY_SMALL_REAL<double>::epsilon) const;

  // All elements finite, column 3 = (0, 0, 0, 1), and the rotation orthonormal with
  // determinant +1, each within tol.
  bool isValid(double tol = 1e-6) const;

 private:
  void setRow(int r, const Vector3& v) {
    m_e[4 * r] = v[0];
    m_e[4 * r + 1] = v[1];
    m_e[4 * r + 2] = v[2];
  }
  // a·b for rigid a and b; column 3 of the result is (0, 0, 0, 1).
  static ZyTransform product(const ZyTransform& a, const ZyTransform& b) {
    ZyTransform r;
    for (int i = 0; i < 4; ++i) {
      const double wi = i == 3 ? 1.0 : 0.0;  // row 3 of a carries the translation
      for (int j = 0; j < 3; ++j)
        r.m_e[4 * i + j] = a.m_e[4 * i] * b.m_e[j] + a.m_e[4 * i + 1] * b.m_e[4 + j] + a.m_e[4 * i + 2] * b.m_e[8 + j] + wi * b.m_e[12 + j];
    }
    return r;
  }
  // a·b⁻¹: R = a.R·b.Rᵀ, t = (a.t − b.t)·b.Rᵀ.
  static ZyTransform productInverseSecond(const ZyTransform& a, const ZyTransform& b) {
    ZyTransform r;
    for (int i = 0; i < 4; ++i) {
      const double o[3] = {i == 3 ? b.m_e[12] : 0.0, i == 3 ? b.m_e[13] : 0.0, i == 3 ? b.m_e[14] : 0.0};
      for (int j = 0; j < 3; ++j)
        r.m_e[4 * i + j] = (a.m_e[4 * i] - o[0]) * b.m_e[4 * j] + (a.m_e[4 * i + 1] - o[1]) * b.m_e[4 * j + 1] +
                         (a.m_e[4 * i + 2] - o[2]) * b.m_e[4 * j + 2];
    }
    return r;
  }

  double m_e[16];
};

inline constexpr ZyTransform ZyTransform::kIdentity{};

static_assert(sizeof(ZyTransform) == 16 * sizeof(double), "ZyTransform must be exactly sixteen doubles");
static_assert(std::is_standard_layout_v<ZyTransform> && std::is_trivially_copyable_v<ZyTransform>,
              "ZyTransform must be viewable as a plain array");

}  // namespace Zy
