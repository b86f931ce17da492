// Möller's triangle-triangle test: plane distances, interval overlap on the planes' common line,
// and the 2-d tests when both lie in one plane.
#include "TriTriIsect.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "lsVec3Math.h"

namespace {

constexpr double kZero = 1e-14;

// A vertex of three doubles seen as the vector it is.
inline const lsVec3& vec(const double* p) { return *reinterpret_cast<const lsVec3*>(p); }

// N = (p1 − p0) × (p2 − p0), d = −N·p0.
void planeOf(const double* p0, const double* p1, const double* p2, lsVec3& N, double& d) {
  N = lsv::cross(lsv::sub(vec(p1), vec(p0)), lsv::sub(vec(p2), vec(p0)));
  d = -lsv::dot(N, vec(p0));
}

// Signed distances N·p_k + d of three points, tiny ones snapped to 0. True when all three lie
// strictly on one side (no crossing possible).
bool distancesToPlane(const lsVec3& N, double d, const double* p0, const double* p1, const double* p2,
                      double* s) {
  const double* p[3] = {p0, p1, p2};
  for (int k = 0; k < 3; ++k) {
    s[k] = lsv::dot(N, vec(p[k])) + d;
    if (std::fabs(s[k]) < kZero) s[k] = 0.0;
  }
  return s[0] * s[1] > 0.0 && s[0] * s[2] > 0.0;
}

// The interval a triangle cuts from the planes' line, in coordinate c along the line's main axis:
//   t = c_k + (c_i − c_k)·s_k/(s_k − s_i), k the vertex alone on its side.
// False when all three distances are 0 (the triangles are coplanar).
bool interval(const double* c, const double* s, double& lo, double& hi) {
  int k, i, j;
  if (s[0] * s[1] > 0.0) {
    k = 2, i = 0, j = 1;
  } else if (s[0] * s[2] > 0.0) {
    k = 1, i = 0, j = 2;
  } else if (s[1] * s[2] > 0.0 || s[0] != 0.0) {
    k = 0, i = 1, j = 2;
  } else if (s[1] != 0.0) {
    k = 1, i = 0, j = 2;
  } else if (s[2] != 0.0) {
    k = 2, i = 0, j = 1;
  } else {
    return false;
  }
  const double a = c[k] + (c[i] - c[k]) * s[k] / (s[k] - s[i]);
  const double b = c[k] + (c[j] - c[k]) * s[k] / (s[k] - s[j]);
  lo = std::fmin(a, b);
  hi = std::fmax(a, b);
  return true;
}

// The two kept axes (i0, i1) of the projection dropping N's largest coordinate, and the dropped i2.
void projectionAxes(const double* N, int& i0, int& i1, int& i2) {
  const double a0 = std::fabs(N[0]), a1 = std::fabs(N[1]), a2 = std::fabs(N[2]);
  if (a0 > a1) {
    if (a0 > a2) {
      i0 = 1, i1 = 2, i2 = 0;
    } else {
      i0 = 0, i1 = 1, i2 = 2;
    }
  } else if (a2 > a1) {
    i0 = 0, i1 = 1, i2 = 2;
  } else {
    i0 = 0, i1 = 2, i2 = 1;
  }
}

// The edge vs → ve against the edge us → ue in (i0, i1): true when they cross (ends included),
// with g/f the parameter of the crossing along vs → ve:
//   A = ve − vs, B = us − ue, C = vs − us, f = A₁B₀ − A₀B₁, g = B₁C₀ − B₀C₁, e = A₀C₁ − A₁C₀.
bool edgesCross(const double* vs, const double* ve, const double* us, const double* ue, int i0, int i1, double& g,
                double& f) {
  const double A0 = ve[i0] - vs[i0], A1 = ve[i1] - vs[i1];
  const double B0 = us[i0] - ue[i0], B1 = us[i1] - ue[i1];
  const double C0 = vs[i0] - us[i0], C1 = vs[i1] - us[i1];
  f = A1 * B0 - A0 * B1;
  g = B1 * C0 - B0 * C1;
  const double e = A0 * C1 - A1 * C0;
  if (f > 0.0) return g >= 0.0 && g <= f && e >= 0.0 && e <= f;
  if (f < 0.0) return g <= 0.0 && g >= f && e <= 0.0 && e >= f;
  return false;
}

// p strictly inside the triangle (u0, u1, u2) in (i0, i1): the first edge function times each of
// the other two is positive. A point on an edge is never inside.
bool strictlyInside(const double* p, const double* u0, const double* u1, const double* u2, int i0, int i1) {
  auto edgeFunction = [&](const double* a, const double* b) {
    const double nx = b[i1] - a[i1], ny = -(b[i0] - a[i0]);
    return nx * (p[i0] - a[i0]) + ny * (p[i1] - a[i1]);
  };
  const double d0 = edgeFunction(u0, u1), d1 = edgeFunction(u1, u2), d2 = edgeFunction(u2, u0);
  return d0 * d1 > 0.0 && d0 * d2 > 0.0;
}

// Appends p unless it lies within √1e-14 of a stored point or the array is full.
void appendDistinct(lsVec3* points, int capacity, int& count, const lsVec3& p) {
  for (int k = 0; k < count; ++k) {
    if (lsv::length2(lsv::sub(points[k], p)) < kZero) return;
  }
  if (count < capacity) points[count++] = p;
}

void appendTriangle(lsVec3* points, int capacity, int& count, const double* a, const double* b, const double* c) {
  for (const double* v : {a, b, c})
    if (count < capacity) points[count++] = vec(v);
}

inline double coord(const lsVec3& p, int axis) { return (&p.x)[axis]; }

// Orders the polygon as a fan around its lowest point in i1: the others by decreasing
// dx/√(dx² + dy²) (dx itself when they coincide), so by rising angle from the i0 axis.
void orderFan(lsVec3* points, int count, int i0, int i1) {
  int pivot = 0;
  for (int k = 1; k < count; ++k)
    if (coord(points[k], i1) < coord(points[pivot], i1)) pivot = k;
  std::swap(points[0], points[pivot]);
  auto key = [&](const lsVec3& p) {
    const double dx = coord(p, i0) - coord(points[0], i0), dy = coord(p, i1) - coord(points[0], i1);
    const double len = std::sqrt(dx * dx + dy * dy);
    return len == 0.0 ? dx : dx / len;
  };
  for (int k = 1; k < count - 1; ++k) {
    int best = k;
    for (int m = k + 1; m < count; ++m)
      if (key(points[m]) > key(points[best])) best = m;
    std::swap(points[k], points[best]);
  }
}

// What the crossing test found before the two forms part.
enum class Crossing { kApart, kCoplanar, kOverlap };

struct Planes {
  lsVec3 N1;
  double d1;
  lsVec3 N2;
  double d2;
  int axis;
  double min1, max1, min2, max2;
};

Crossing crossing(const double* V0, const double* V1, const double* V2, const double* U0, const double* U1,
                  const double* U2, Planes& P) {
  double du[3], dv[3];
  planeOf(V0, V1, V2, P.N1, P.d1);
  if (distancesToPlane(P.N1, P.d1, U0, U1, U2, du)) return Crossing::kApart;
  planeOf(U0, U1, U2, P.N2, P.d2);
  if (distancesToPlane(P.N2, P.d2, V0, V1, V2, dv)) return Crossing::kApart;
  const lsVec3 Dv = lsv::cross(P.N1, P.N2);
  const double* D = &Dv.x;
  P.axis = 0;
  double largest = std::fabs(D[0]);
  for (int k = 1; k < 3; ++k)
    if (std::fabs(D[k]) > largest) largest = std::fabs(D[k]), P.axis = k;
  const double cv[3] = {V0[P.axis], V1[P.axis], V2[P.axis]};
  const double cu[3] = {U0[P.axis], U1[P.axis], U2[P.axis]};
  if (!interval(cv, dv, P.min1, P.max1) || !interval(cu, du, P.min2, P.max2)) return Crossing::kCoplanar;
  if (P.min2 > P.max1 || P.min1 > P.max2) return Crossing::kApart;
  return Crossing::kOverlap;
}

// The point of both planes at parameter t on the main axis; false when the planes are too close
// to parallel to solve.
bool pointOnLine(Planes& P, double t, lsVec3& out) {
  const int a = P.axis, b = a == 0 ? 1 : 0, c = a == 2 ? 1 : 2;
  double* p = &out.x;
  p[a] = t;
  return intersect_3d(short(a), short(b), short(c), t, &P.N1.x, &P.N2.x, P.d1, P.d2, p[b]) &&
         intersect_3d(short(a), short(c), short(b), t, &P.N1.x, &P.N2.x, P.d1, P.d2, p[c]);
}

}  // namespace

int TriTriIsect(const double* V0, const double* V1, const double* V2, const double* U0, const double* U1,
                const double* U2) {
  Planes P;
  switch (crossing(V0, V1, V2, U0, U1, U2, P)) {
    case Crossing::kApart:
      return 0;
    case Crossing::kCoplanar:
      return TriTriIsectCoplanar(&P.N1.x, V0, V1, V2, U0, U1, U2);
    case Crossing::kOverlap:
      break;
  }
  return 1;
}

int TriTriIsect(const double* V0, const double* V1, const double* V2, const double* U0, const double* U1,
                const double* U2, lsVec3* points, int capacity, int& count) {
  count = 0;
  Planes P;
  switch (crossing(V0, V1, V2, U0, U1, U2, P)) {
    case Crossing::kApart:
      return 0;
    case Crossing::kCoplanar:
      return TriTriIsectCoplanar_d(P.d1, &P.N1.x, V0, V1, V2, U0, U1, U2, points, capacity, count);
    case Crossing::kOverlap:
      break;
  }
  // The segment runs from max(min1, min2) to min(max1, max2); which interval holds which end
  // gives the code and the order of the two points.
  double first, second;
  int code;
  if (P.min2 <= P.min1 && P.max1 <= P.max2) {
    first = P.min1, second = P.max1, code = 2;
  } else if (P.min1 <= P.min2 && P.max2 <= P.max1) {
    first = P.min2, second = P.max2, code = 3;
  } else if (P.min1 < P.min2) {
    first = P.max1, second = P.min2, code = 4;
  } else {
    first = P.max2, second = P.min1, code = 4;
  }
  lsVec3 ends[2];
  if (!pointOnLine(P, first, ends[0]) || !pointOnLine(P, second, ends[1])) return 0;
  for (const lsVec3& e : ends)
    if (count < capacity) points[count++] = e;
  return code;
}

int TriTriIsectCoplanar(const double* N, const double* V0, const double* V1, const double* V2, const double* U0,
                        const double* U1, const double* U2) {
  int i0, i1, i2;
  projectionAxes(N, i0, i1, i2);
  const double* V[3] = {V0, V1, V2};
  const double* U[3] = {U0, U1, U2};
  double g, f;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      if (edgesCross(V[a], V[(a + 1) % 3], U[b], U[(b + 1) % 3], i0, i1, g, f)) return 5;
  if (strictlyInside(V0, U0, U1, U2, i0, i1) || strictlyInside(U0, V0, V1, V2, i0, i1)) return 5;
  return 0;
}

int TriTriIsectCoplanar_d(double d, const double* N, const double* V0, const double* V1, const double* V2,
                          const double* U0, const double* U1, const double* U2, lsVec3* points, int capacity,
                          int& count) {
  int i0, i1, i2;
  projectionAxes(N, i0, i1, i2);
  // N[i2] is N's largest coordinate: 0 only for a zero-area first triangle, which has no plane
  // to put the points on.
  if (N[i2] == 0.0) return 0;
  const double* V[3] = {V0, V1, V2};
  const double* U[3] = {U0, U1, U2};
  // p[i2] from the plane: −(N[i0]·p[i0] + N[i1]·p[i1] + d) / N[i2].
  auto onPlane = [&](double a, double b) {
    lsVec3 p;
    double* c = &p.x;
    c[i0] = a;
    c[i1] = b;
    c[i2] = -(N[i0] * a + N[i1] * b + d) / N[i2];
    return p;
  };
  bool crossed = false;
  double g, f;
  for (int a = 0; a < 3; ++a) {
    const double* vs = V[a];
    const double* ve = V[(a + 1) % 3];
    for (int b = 0; b < 3; ++b) {
      if (!edgesCross(vs, ve, U[b], U[(b + 1) % 3], i0, i1, g, f)) continue;
      crossed = true;
      const double s = g / f;
      appendDistinct(points, capacity, count, onPlane(vs[i0] + s * (ve[i0] - vs[i0]), vs[i1] + s * (ve[i1] - vs[i1])));
    }
  }
  if (!crossed) {
    if (strictlyInside(V0, U0, U1, U2, i0, i1)) {
      appendTriangle(points, capacity, count, V0, V1, V2);
      return 5;
    }
    if (strictlyInside(U0, V0, V1, V2, i0, i1)) {
      appendTriangle(points, capacity, count, U0, U1, U2);
      return 5;
    }
    return 0;
  }
  for (int k = 0; k < 3; ++k)
    if (strictlyInside(V[k], U0, U1, U2, i0, i1)) appendDistinct(points, capacity, count, vec(V[k]));
  for (int k = 0; k < 3; ++k)
    if (strictlyInside(U[k], V0, V1, V2, i0, i1)) appendDistinct(points, capacity, count, vec(U[k]));
  if (count >= 4) orderFan(points, count, i0, i1);
  return 5;
}

int intersect_3d(short known, short solved, short eliminated, double value, double* N1, double* N2, double d1,
                 double d2, double& result) {
  // Solving N1·p + d1 = 0 and N2·p + d2 = 0 for p[solved] with p[known] = value:
  //   ((N1e·N2k − N2e·N1k)·value + N1e·d2 − N2e·d1) / (N2e·N1s − N1e·N2s).
  const double den = N2[eliminated] * N1[solved] - N1[eliminated] * N2[solved];
  if (std::fabs(den) < kZero) return 0;
  result = ((N1[eliminated] * N2[known] - N2[eliminated] * N1[known]) * value +
            (N1[eliminated] * d2 - N2[eliminated] * d1)) /
           den;
  return 1;
}
