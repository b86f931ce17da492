// A capsule inside a cylinder hole: its end spheres against the side wall and the end faces, and
// its core against the rim of an open end; and the steps the cylinder pair shares with it.
#include <cmath>

#include "QelcHolePairsInternal.h"

namespace {

constexpr int kCylinderHoleCandidates = 16;

// Two searches that ended within 0.01 of each other found the same point.
bool sameAngle(double a, double b) { return std::fabs(QelcHoleWrapAngle(a) - QelcHoleWrapAngle(b)) <= 0.01; }

}  // namespace

// General case (|e × a| >= 0.001), apart when one of
//   |p_z| > rr|w_z| + LL|a_z| + H,  |t·p| > rr|t·w| + LL|t·a| + R,
//   |q_z| > R|t·a| + H|a_z| + LL,   |p·w| > rr + R|t·w| + H|w_z|.
bool QelcCylinderHoleAxisShapeInit(const QelcHoleFrame& f, double R, double H, double rr, double LL, double LLp,
                                   QelcCylinderHoleAxisShape& s) {
  // Rows 2 and 3 of a pose are its z axis and origin: a and p are the shape's axis and centre in
  // the hole's frame, q, Xh and Yh the hole's centre and cross axes in the shape's frame.
  s.a = lsv::row(f.shapeInHole, 2);
  s.p = lsv::row(f.shapeInHole, 3);
  s.q = lsv::row(f.holeInShape, 3);
  s.Xh = lsv::row(f.holeInShape, 0);
  s.Yh = lsv::row(f.holeInShape, 1);
  s.rr = rr;
  s.LL = LL;
  s.LLp = LLp;
  const lsVec3 e = {0.0, 0.0, 1.0};
  const lsVec3 exa = lsv::cross(e, s.a);
  const double exaLength = lsv::length(exa);
  s.parallel = exaLength < 0.001;
  if (!s.parallel) {
    s.u = lsv::scale(exa, 1.0 / exaLength);
  } else {
    const double l = std::hypot(s.p.x, s.p.y);
    // The cross product is too short to normalize here, so u points from the hole's axis to the
    // shape's centre, or along x when the centre is too near the axis to give a direction.
    s.u = l < 1e-5 ? lsVec3{1.0, 0.0, 0.0} : lsVec3{s.p.x / l, s.p.y / l, 0.0};
  }
  // For a = (1, 0, 0), u is (0, 1, 0), w is (0, 0, -1) and t is (-1, 0, 0). The signs follow from
  // a, which is why the tests below take absolute values.
  s.w = lsv::cross(s.u, s.a);
  s.t = lsv::cross(e, s.u);
  const double rhoP = std::hypot(s.p.x, s.p.y);
  if (!s.parallel) {
    const double ta = std::fabs(lsv::dot(s.t, s.a)), tw = std::fabs(lsv::dot(s.t, s.w));
    if (std::fabs(s.p.z) > rr * std::fabs(s.w.z) + LL * std::fabs(s.a.z) + H) return false;
    if (std::fabs(lsv::dot(s.t, s.p)) > rr * tw + LL * ta + R) return false;
    if (std::fabs(s.q.z) > R * ta + H * std::fabs(s.a.z) + LL) return false;
    if (std::fabs(lsv::dot(s.p, s.w)) > rr + R * tw + H * std::fabs(s.w.z)) return false;
  } else {
    if (std::fabs(s.p.z) > LL + H || rhoP > rr + R) return false;
    if (rhoP + rr < R && std::fabs(s.p.z) + LL < H) return false;  // wholly inside with room
  }
  const bool upward = s.a.z >= 0.0;
  // E[0] is the end with the higher z whichever way a points, so callers can pair it with the top
  // face. endIndex keeps that end's sign along the shape's own axis.
  s.E[0] = lsv::along(s.p, upward ? LLp : -LLp, s.a);
  s.E[1] = lsv::along(s.p, upward ? -LLp : LLp, s.a);
  s.endIndex[0] = upward ? 1 : -1;
  s.endIndex[1] = -s.endIndex[0];
  for (int k = 0; k < 2; ++k) s.rho[k] = std::hypot(s.E[k].x, s.E[k].y);
  if (std::fabs(s.a.z) < 0.1 && s.E[0].z * s.E[1].z > 0.0 && std::fabs(s.E[0].z) > H && std::fabs(s.E[1].z) > H &&
      s.rho[0] > R && s.rho[1] > R)
    return false;
  return true;
}

void QelcCylinderHoleRimSearch(const QelcHoleFrame& f, const QelcCylinderHoleAxisShape& s, double R, double H,
                               double sign, QelcHoleCandidates& out) {
  lsVec3 C;
  f.holeInShape.transform(lsVec3{0.0, 0.0, sign * H}, C);
  // The rim lies within R of C, so if either bound fails, no rim point can be inside the core.
  if (!(std::hypot(C.x, C.y) < R + s.rr && std::fabs(C.z) < R + s.LLp)) return;
  auto point = [&](double t) { return lsv::along(lsv::along(C, R * std::cos(t), s.Xh), R * std::sin(t), s.Yh); };
  auto across2 = [&](double t) {
    const lsVec3 P = point(t);
    return P.x * P.x + P.y * P.y;
  };
  const double coarse = QelcHoleCoarseAngle(across2);
  double best[2], value[2];
  // The second search starts half a turn from the angle the first one returned, to look for
  // another place where the rim passes close to the axis.
  const double last = QelcHoleAngleSearch(across2, coarse, 25, kQelcHoleTwentyDegrees, best[0], value[0]);
  QelcHoleAngleSearch(across2, last + M_PI, 25, kQelcHoleTwentyDegrees, best[1], value[1]);
  const lsVec3 axial = {0.0, 0.0, -sign};  // out of the opening
  bool axialMade = false;
  bool accepted[2] = {};
  for (int i = 0; i < 2; ++i) {
    const lsVec3 P = point(best[i]);
    if (!(std::fabs(P.z) < s.LLp && value[i] < s.rr * s.rr)) continue;
    if (i == 1 && accepted[0] && sameAngle(best[0], best[1])) continue;
    accepted[i] = true;
    const double rho = std::sqrt(value[i]), dz = s.LLp - std::fabs(P.z);
    lsVec3 Ph;
    f.shapeInHole.transform(P, Ph);
    // The shallower way out wins. With rr = 1, LLp = 2 and rho = 0.5, a rim point at z = 1.9 is
    // 0.1 below the end and gets an axial contact; at z = 1 it is 1 below, so the radial depth of
    // 0.5 is used.
    if (dz <= s.rr - rho) {
      // add stands first so that it still runs when axialMade is already true.
      axialMade = out.add(Ph, axial, -dz, kQelcContactSurfaceA) || axialMade;
    } else if (rho > 0.0) {
      lsVec3 n;
      f.shapeInHole.transformWithoutTranslate(lsVec3{P.x / rho, P.y / rho, 0.0}, n);
      out.add(Ph, n, -(s.rr - rho), kQelcContactSurfaceA);
    }
  }
  if (!axialMade || !(std::fabs(s.a.z) > 0.7)) return;
  // A steep shape: where the rim crosses the core's radius, pushed out by its depth below the
  // core's end.
  auto residual = [&](double t) { return std::fabs(s.rr * s.rr - across2(t)); };
  const double last2 = QelcHoleAngleSearch(residual, 0.0, 50, kQelcHoleTwentyDegrees, best[0], value[0]);
  QelcHoleAngleSearch(residual, last2 + M_PI, 50, kQelcHoleTwentyDegrees, best[1], value[1]);
  // The residual is a difference of squared lengths, so the limit is squared as well. For rr = 0.5
  // it is 0.0001, which accepts rim points within about 0.0001 of the core's radius.
  const double limit = (0.02 * s.rr) * (0.02 * s.rr);
  for (int i = 0; i < 2; ++i) {
    const lsVec3 P = point(best[i]);
    if (!(std::fabs(P.z) < s.LLp && value[i] < limit)) continue;
    lsVec3 Ph;
    f.shapeInHole.transform(P, Ph);
    out.add(Ph, axial, -(s.LLp - std::fabs(P.z)), kQelcContactSurfaceA);
  }
}

void QelcCylinderHoleParallelEndContacts(const QelcCylinderHoleAxisShape& s, double H, unsigned flags,
                                         int surfaceIndex, QelcHoleCandidates& out) {
  const lsVec3 ru = lsv::scale(s.u, s.rr), rw = lsv::scale(s.w, s.rr);
  const lsVec3 points[4] = {lsv::add(s.p, ru), lsv::sub(s.p, ru), lsv::add(s.p, rw), lsv::sub(s.p, rw)};
  for (int face = 0; face < 2; ++face) {
    if (QelcHoleFaceRemoved(flags, face)) continue;
    const double sign = face == 0 ? 1.0 : -1.0;
    // A centre inside the plane is tested with the end nearer the face, one beyond it with the
    // opposite end. With H = 2 and LLp = 1, a centre at z = 1.5 puts E[0] at 2.5 and one at z =
    // 2.5 puts E[1] at 1.5; both give separation -0.5, with opposite normals.
    const bool centreInside = sign * s.p.z <= H;
    // The end on the face's side (E0 for the top) when the centre is inside its plane.
    const lsVec3& end = s.E[(face == 0) == centreInside ? 0 : 1];
    const lsVec3 shift = lsv::sub(end, s.p);
    for (const lsVec3& pt : points) {
      const lsVec3 P = lsv::add(pt, shift);
      const double sz = sign * P.z;
      if (centreInside && sz > H)
        out.add(P, lsVec3{0.0, 0.0, sign}, H - sz, surfaceIndex);
      else if (!centreInside && sz - H < 0.0)
        out.add(P, lsVec3{0.0, 0.0, -sign}, sz - H, surfaceIndex);
    }
  }
}

// Capsule radius r, half length L: rr = r, LL = L + r, LL' = L.
int QelcCylinderHoleCapsuleIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcCylinderHoleAxisPair hp;
  auto sizes = [](const QelcPairModels& m, double& rr, double& LL, double& LLp) {
    rr = QelcCapsuleGetRadius(m.geometryB);
    LLp = QelcCapsuleGetHalfLength(m.geometryB);
    LL = LLp + rr;
  };
  if (!QelcCylinderHoleAxisPairBegin(__func__, pair, result, QelcCapsuleGetTypeId(), sizes, hp)) return 0;
  const auto& [m, f, R, H, flags, s] = hp;
  const double r = s.rr;
  QelcContact buffer[kCylinderHoleCandidates];
  QelcHoleCandidates out = {buffer, buffer + kCylinderHoleCandidates};
  auto addEnd = [&](int k, const lsVec3& position, const lsVec3& normal, double separation) {
    // Exact touching makes no contact. The end's sign is stored only when add returns a contact.
    if (!(separation < 0.0)) return;
    if (QelcContact* c = out.add(position, normal, separation, kQelcContactSurfaceB)) c->index2 = s.endIndex[k];
  };
  bool inside[2];
  for (int k = 0; k < 2; ++k) inside[k] = std::fabs(s.E[k].z) <= H && s.rho[k] <= R;
  // The side wall.
  for (int k = 0; k < 2; ++k) {
    const lsVec3& E = s.E[k];
    // With R = 1, r = 0.3 and rho = 0.8 the separation is -0.1. An end on the axis has no radial
    // direction and would divide by zero.
    if (!inside[k] || !(R - (r + s.rho[k]) < 0.0) || s.rho[k] == 0.0) continue;
    const lsVec3 n = {E.x / s.rho[k], E.y / s.rho[k], 0.0};
    addEnd(k, lsv::along(E, r, n), n, R - r - s.rho[k]);
  }
  // The end faces, top then bottom.
  bool rimNeeded = false;
  const double steep = std::fabs(s.a.z);
  for (int face = 0; face < 2; ++face) {
    const double sign = face == 0 ? 1.0 : -1.0;
    const lsVec3 e = {0.0, 0.0, sign};  // s·e
    if (QelcHoleFaceRemoved(flags, face)) {
      rimNeeded = rimNeeded || !inside[0] || !inside[1];
      for (int k = 0; k < 2; ++k) {
        const lsVec3& E = s.E[k];
        const double sz = sign * E.z;
        if (!(H < sz && sz < H + r && s.rho[k] < R) || s.rho[k] == 0.0) continue;
        // Q is the rim point nearest to an end centre just past the opening. With R = 1, H = 2, r
        // = 0.5 and E = (0.8, 0, 2.3), Q is (1, 0, 2), d about 0.36 and the separation about
        // -0.14.
        const lsVec3 Q = {R * E.x / s.rho[k], R * E.y / s.rho[k], sign * H};
        const lsVec3 EQ = lsv::sub(Q, E);
        const double d = lsv::length(EQ);
        if (d == 0.0) continue;
        const lsVec3 n = lsv::scale(EQ, 1.0 / d);
        addEnd(k, lsv::along(E, r, n), n, d - r);
      }
      continue;
    }
    const bool beyond = sign * s.p.z >= H;
    const int nearEnd = face == 0 ? 0 : 1;
    for (int k : {nearEnd, 1 - nearEnd}) {
      if (!(s.rho[k] <= R)) continue;
      const lsVec3& E = s.E[k];
      // A centre beyond the face is pushed out by the end reaching deepest into the hole, a centre
      // before it is pushed in by the near end. The other end joins only when the axis lies less
      // than 30 degrees from the face plane.
      const bool pushOut = beyond && (k != nearEnd || steep < 0.5);
      const bool pushIn = !beyond && (k == nearEnd || steep < 0.5);
      if (pushOut) addEnd(k, lsv::along(E, -r, e), lsv::scale(e, -1.0), sign * E.z - r - H);
      if (pushIn) addEnd(k, lsv::along(E, r, e), e, H - r - sign * E.z);
    }
  }
  if (rimNeeded) {
    // A parallel capsule that fits within the radius keeps its core off the rim, so the closed
    // faces are tested against the core's ends instead of searching the rim.
    if (s.parallel && std::hypot(s.p.x, s.p.y) + r < R) {
      QelcCylinderHoleParallelEndContacts(s, H, flags, kQelcContactSurfaceA, out);
    } else {
      for (int face = 0; face < 2; ++face)
        if (QelcHoleFaceRemoved(flags, face)) QelcCylinderHoleRimSearch(f, s, R, H, face == 0 ? 1.0 : -1.0, out);
    }
  }
  return QelcHoleReduce(m, buffer, static_cast<int>(out.next - buffer), result, {false, true});
}

int QelcCylinderHoleCapsuleRegisterInteraction() {
  return QelcPairRegister(QelcCylinderHoleGetTypeId(), QelcCapsuleGetTypeId(), QelcCylinderHoleCapsuleIntersect,
                          nullptr);
}
