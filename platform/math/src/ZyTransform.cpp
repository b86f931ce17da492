#include <ZyMath/ZyTransform.h>

#include <cmath>

namespace Zy {

namespace {

using Vector3 = ZyTransform::Vector3;

// A row counts as lost when less than this fraction of its length is left after removing
// its part along another direction.
constexpr double kParallelFraction = 1e-10;

// v without its part along unit u, normalised; false when v is (nearly) parallel to u.
bool orthogonalUnit(const Vector3& v, const Vector3& u, Vector3& out) {
  const double len = v.length();
  if (!(len > 0.0) || !std::isfinite(len)) return false;
  out = v - u * v.dot(u);
  return out.normalize() > kParallelFraction * len;
}

}  // namespace

bool ZyTransform::makeOrthonormal(int keptAxis) {
  if (keptAxis < 0 || keptAxis > 2) {
    setRotation(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1));
    return false;
  }
  // (k, j, l) cyclic, so e_l = e_k x e_j and e_j = e_l x e_k keep the frame right-handed.
  const int k = keptAxis, j = (k + 1) % 3, l = (k + 2) % 3;
  Vector3 ek = getAxis(k);
  const double len = ek.normalize();
  if (!(len > 0.0) || !std::isfinite(len)) {
    setRotation(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1));
    return false;
  }
  Vector3 ej, el;
  if (orthogonalUnit(getAxis(j), ek, ej)) {
    el = ek.cross(ej);
  } else if (orthogonalUnit(getAxis(l), ek, el)) {
    ej = el.cross(ek);
  } else {
    ej = ek.getOrthogonal();
    el = ek.cross(ej);
  }
  el.normalize();
  setRow(k, ek);
  setRow(j, ej);
  setRow(l, el);
  return true;
}

bool ZyTransform::isIdentity(double tol) const {
  for (int i = 0; i < 16; ++i)
    if (!ZY_ARE_EQUAL(kIdentity.m_e[i], m_e[i], tol)) return false;
  return true;
}

bool ZyTransform::isValid(double tol) const {
  for (int i = 0; i < 16; ++i)
    if (!std::isfinite(m_e[i])) return false;
  if (std::fabs(m_e[3]) > tol || std::fabs(m_e[7]) > tol || std::fabs(m_e[11]) > tol || std::fabs(m_e[15] - 1.0) > tol)
    return false;
  for (int a = 0; a < 3; ++a)
    for (int b = a; b < 3; ++b)
      if (std::fabs(getAxis(a).dot(getAxis(b)) - (a == b ? 1.0 : 0.0)) > tol) return false;
  const double det = getAxis(0).cross(getAxis(1)).dot(getAxis(2));
  return std::fabs(det - 1.0) <= tol;
}

}  // namespace Zy
