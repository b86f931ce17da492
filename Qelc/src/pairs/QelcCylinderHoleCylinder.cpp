// A cylinder inside a cylinder hole: its end circles against the end faces (their points
// reaching farthest along the hole's axis) and the side wall (their points farthest from it),
// and its body against the rim of an open end.
#include <cmath>

#include "QelcHolePairsInternal.h"

namespace {

constexpr int kCylinderHoleCandidates = 16;
constexpr double kTenDegrees = 0.17453292519943295;

struct Circle {
  lsVec3 centre, x, y;  // centre + rc·(sin t·x + cos t·y), hole frame
  double rc;
  lsVec3 at(double t) const { return lsv::along(lsv::along(centre, rc * std::sin(t), x), rc * std::cos(t), y); }
};

inline double rho2(const lsVec3& P) { return P.x * P.x + P.y * P.y; }

// The crossings of the end circle with the open end's plane z = target outside the radius: a
// radial contact, replaced by an axial one where the circle re-enters the radius between the
// end planes nearer to its end plane than it reaches out; made when such a re-entry point
// exists, or else when the end centre lies inside the cavity.
void crossingContacts(const Circle& circle, bool endInside, double R, double H, double target,
                      QelcHoleCandidates& out) {
  double angles[2];
  const int found = FindHPoint2(circle.centre.z, circle.x.z, circle.y.z, circle.rc, target, 0.01 * H, angles);
  for (int i = 0; i < found; ++i) {
    const lsVec3 P = circle.at(angles[i]);
    const double rho = std::sqrt(rho2(P));
    if (!(rho > R)) continue;
    auto residual = [&](double t) { return std::fabs(rho2(circle.at(t)) - R * R); };
    // Radial at first; the first re-entry point between the end planes replaces it when it lies
    // nearer to its end plane than the crossing reaches out.
    lsVec3 position = P, normal = {P.x / rho, P.y / rho, 0.0};
    double separation = R - rho;
    bool found = false;
    for (const double start : {angles[i], angles[i] + M_PI}) {
      double best, value;
      QelcHoleAngleSearch(residual, start, 30, kTenDegrees, best, value);
      const lsVec3 B = circle.at(best);
      if (!(std::fabs(B.z) < H)) continue;
      found = true;
      if (H - std::fabs(B.z) < rho - R) {
        position = B;
        normal = {0.0, 0.0, B.z > 0.0 ? -1.0 : 1.0};
        separation = std::fabs(B.z) - H;
      }
      break;
    }
    if (found || endInside) out.add(position, normal, separation, kQelcContactSurfaceB);
  }
}

}  // namespace

// Cylinder radius rc, half height Hc: rr = rc, LL = LL' = Hc. off = ±rc·w, the offset from an
// end centre to its circle's highest point.
int QelcCylinderHoleCylinderIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcCylinderHoleAxisPair hp;
  auto sizes = [](const QelcPairModels& m, double& rr, double& LL, double& LLp) {
    rr = QelcCylinderGetRadius(m.geometryB);
    LL = LLp = QelcCylinderGetHalfHeight(m.geometryB);
  };
  if (!QelcCylinderHoleAxisPairBegin(__func__, pair, result, QelcCylinderGetTypeId(), sizes, hp)) return 0;
  const auto& [m, f, R, H, flags, s] = hp;
  const double rc = s.rr;
  const bool top = !QelcHoleFaceRemoved(flags, 0), bottom = !QelcHoleFaceRemoved(flags, 1);
  QelcContact buffer[kCylinderHoleCandidates];
  QelcHoleCandidates out = {buffer, buffer + kCylinderHoleCandidates};
  auto finish = [&] { return QelcHoleReduce(m, buffer, static_cast<int>(out.next - buffer), result, {true, false}); };

  if (s.parallel && std::hypot(s.p.x, s.p.y) + rc < R && (top || bottom)) {
    QelcCylinderHoleParallelEndContacts(s, H, flags, kQelcContactSurfaceB, out);
    return finish();
  }
  // The end faces that are present, top then bottom.
  const lsVec3 off = lsv::scale(s.w, s.w.z > 0.0 ? rc : -rc);
  const double within = (1.05 * R) * (1.05 * R);
  for (int face = 0; face < 2; ++face) {
    if (QelcHoleFaceRemoved(flags, face)) continue;
    const double sign = face == 0 ? 1.0 : -1.0;
    const lsVec3 &nearEnd = s.E[face], &farEnd = s.E[1 - face];
    if (sign * s.p.z <= H) {
      // The circle points reaching farthest towards the face; the far one only after the near.
      for (const lsVec3* E : {&nearEnd, &farEnd}) {
        const lsVec3 P = lsv::along(*E, sign, off);
        if (!(sign * P.z > H && rho2(P) < within)) break;
        out.add(P, lsVec3{0.0, 0.0, sign}, H - sign * P.z, kQelcContactSurfaceB);
      }
    } else {
      for (const lsVec3* E : {&farEnd, &nearEnd}) {
        const lsVec3 P = lsv::along(*E, -sign, off);
        if (!(sign * P.z - H < 0.0 && rho2(P) < within)) break;
        out.add(P, lsVec3{0.0, 0.0, -sign}, sign * P.z - H, kQelcContactSurfaceB);
      }
    }
  }
  // The side wall: per end circle, its point farthest from the hole's axis.
  const lsVec3 X = lsv::row(f.shapeInHole, 0), Y = lsv::row(f.shapeInHole, 1);
  const double spread = rc * std::hypot(X.x + Y.x, X.y + Y.y);
  const bool centreBeyondClosedEnd = (top && s.p.z > H) || (bottom && s.p.z < -H);
  for (int k = 0; k < 2; ++k) {
    const Circle circle = {s.E[k], X, Y, rc};
    if (!(s.rho[k] - spread < R && std::fabs(s.E[k].z) < H + rc)) continue;
    auto negRho2 = [&](double t) { return -rho2(circle.at(t)); };
    const double coarse = QelcHoleCoarseAngle(negRho2);
    double best, value;
    const double last = QelcHoleAngleSearch(negRho2, coarse, 25, kQelcHoleTwentyDegrees, best, value);
    lsVec3 P = circle.at(best);
    bool between = std::fabs(P.z) < H;
    if (!between) {
      double best2, value2;
      QelcHoleAngleSearch(negRho2, last + M_PI, 25, kQelcHoleTwentyDegrees, best2, value2);
      const lsVec3 P2 = circle.at(best2);
      if (std::fabs(P2.z) < H || value2 < value) P = P2;
      between = std::fabs(P2.z) < H;
    }
    const double rho = std::sqrt(rho2(P));
    if (!(rho > R)) continue;
    const int side = P.z > 0.0 ? 0 : 1;  // the end plane on P's side
    if (!between && !(std::fabs(P.z) <= H || !QelcHoleFaceRemoved(flags, side))) {
      if (std::fabs(s.a.z) > 0.05) crossingContacts(circle, std::fabs(s.E[k].z) <= H && s.rho[k] <= R, R, H,
                                                    P.z > H ? H : -H, out);
      continue;
    }
    const bool openNearer = QelcHoleFaceRemoved(flags, side) && rho - R > H - std::fabs(P.z);
    if ((rho - R < 0.01 * H || !openNearer) && std::fabs(P.z) < H && !centreBeyondClosedEnd)
      LocalAddHorizontalContact(P, R, rho, out, kQelcContactSurfaceB);
  }
  if (!top || !bottom)
    for (int face = 0; face < 2; ++face)
      if (QelcHoleFaceRemoved(flags, face)) QelcCylinderHoleRimSearch(f, s, R, H, face == 0 ? 1.0 : -1.0, out);
  return finish();
}

int QelcCylinderHoleCylinderRegisterInteraction() {
  return QelcPairRegister(QelcCylinderHoleGetTypeId(), QelcCylinderGetTypeId(), QelcCylinderHoleCylinderIntersect,
                          nullptr);
}
