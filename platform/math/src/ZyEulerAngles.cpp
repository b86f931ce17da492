#include <ZyMath/ZyEulerAngles.h>

#include <cmath>

namespace Zy {

namespace {

// Axes of each order: first, second, third.
constexpr int kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

// Below this cosine of the middle angle the first and third axes are taken as merged.
constexpr double kGimbalCosine = 1e-12;

int orderIndex(ZyEulerAngles::eEulerOrder order) {
  const int i = static_cast<int>(order);
  return (i >= 0 && i < 6) ? i : static_cast<int>(ZyEulerAngles::defaultEulerOrder);
}

// Row-convention rotation by angle about one axis: row i is the image of axis i.
void axisRotation(int axis, double angle, double r[3][3]) {
  const double c = std::cos(angle), s = std::sin(angle);
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = 0.0;
  r[axis][axis] = 1.0;
  r[u][u] = c;
  r[u][v] = s;  // axis u turns towards axis v
  r[v][u] = -s;
  r[v][v] = c;
}

void multiply(const double a[3][3], const double b[3][3], double out[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

}  // namespace

// Every order is read as eXYZ in permuted coordinates. With axes (i, j, k) and
// C = Rᵀ (the column-convention matrix), C'[u][v] = C[axis u][axis v] is the eXYZ matrix of
// the angles times s, where s = +1 for a cyclic order (a rotation of the axes) and −1 for
// the others (a mirror, which turns every angle round). For eXYZ,
// C = Cz(c)·Cy(b)·Cx(a): C20 = −sin b, (C21, C22) = cos b (sin a, cos a),
// and sin c, cos c follow from the first two columns once a is known.
ZyEulerAngles ZyEulerAngles::fromMatrix44(const double (*m)[4], eEulerOrder order) {
  const int o = orderIndex(order);
  const int* ax = kAxes[o];
  const double s = (ax[1] == (ax[0] + 1) % 3) ? 1.0 : -1.0;
  double c[3][3];
  for (int u = 0; u < 3; ++u)
    for (int v = 0; v < 3; ++v) c[u][v] = m[ax[v]][ax[u]];  // transpose, permuted
  const double cosB = std::hypot(c[0][0], c[1][0]);
  const double b = std::atan2(-c[2][0], cosB);
  const double a = cosB > kGimbalCosine ? std::atan2(c[2][1], c[2][2]) : 0.0;
  const double sa = std::sin(a), ca = std::cos(a);
  const double g = std::atan2(sa * c[0][2] - ca * c[0][1], ca * c[1][1] - sa * c[1][2]);
  return ZyEulerAngles(s * a, s * b, s * g, static_cast<eEulerOrder>(o));
}

void ZyEulerAngles::toMatrix44(double (*m)[4]) const {
  const int* ax = kAxes[orderIndex(m_order)];
  double r0[3][3], r1[3][3], r2[3][3], r01[3][3], r[3][3];
  axisRotation(ax[0], m_angles[0], r0);
  axisRotation(ax[1], m_angles[1], r1);
  axisRotation(ax[2], m_angles[2], r2);
  multiply(r0, r1, r01);
  multiply(r01, r2, r);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[i][j] = r[i][j];
    m[i][3] = 0.0;
    m[3][i] = 0.0;
  }
  m[3][3] = 1.0;
}

}  // namespace Zy
