// A box against a sphere: one contact at the box's point nearest the sphere's centre, or, for a
// centre inside the box, on the face it is least deep under.
#include "QelcPairsInternal.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "lsVec3Math.h"

// Box of half extents h at the origin, sphere of radius r at c, o = the offset from c to the box
// (o_k = h_k - c_k beyond +h_k, -h_k - c_k beyond -h_k, else 0), D = |o|:
//   D > tol: normal o/D, separation D - r, point c + o (on the box), box code 3 - (axes beyond);
//   else the face of least depth h_k ∓ c_k + r: normal ∓e_k, separation -(depth), point c with
//   coordinate k on that face, word 0x0302.
bool OverlapOBBSphere(double& separation, lsVec3& normal, lsVec3& point, short& featureWord, double const& tolerance,
                      lsVec3 const& h, double const& r, lsVec3 const& centre) {
  const double hk[3] = {h.x, h.y, h.z}, ck[3] = {centre.x, centre.y, centre.z};
  double o[3];
  int beyond = 0;
  for (int k = 0; k < 3; ++k) {
    o[k] = ck[k] > hk[k] ? hk[k] - ck[k] : (ck[k] < -hk[k] ? -hk[k] - ck[k] : 0.0);
    beyond += o[k] != 0.0 ? 1 : 0;
  }
  const double D2 = o[0] * o[0] + o[1] * o[1] + o[2] * o[2];
  if (!(D2 <= (tolerance + r) * (tolerance + r))) return false;
  if (D2 > tolerance * tolerance) {
    const double D = std::sqrt(D2);
    normal = {o[0] / D, o[1] / D, o[2] / D};
    separation = D - r;
    point = {ck[0] + o[0], ck[1] + o[1], ck[2] + o[2]};
    featureWord = static_cast<short>((3 << 8) | (3 - beyond));
    return true;
  }
  double best = 0.0;
  int face = -1;
  double sign = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double candidates[2] = {hk[k] - ck[k] + r, ck[k] + hk[k] + r};
    for (int side = 0; side < 2; ++side)
      if (face < 0 || candidates[side] < best) {
        best = candidates[side];
        face = k;
        sign = side == 0 ? -1.0 : 1.0;
      }
  }
  separation = -best;
  double n[3] = {0.0, 0.0, 0.0}, p[3] = {ck[0], ck[1], ck[2]};
  n[face] = sign;
  p[face] = -sign * hk[face];
  normal = {n[0], n[1], n[2]};
  point = {p[0], p[1], p[2]};
  featureWord = 0x0302;
  return true;
}

int QelcBoxSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcBoxGetTypeId(), QelcSphereGetTypeId(), m)) return 0;
  const double* h = QelcBoxGetRadii(m.geometryA);
  const double r = QelcSphereGetRadius(m.geometryB);
  double separation;
  lsVec3 normal, point;
  short word;
  if (!OverlapOBBSphere(separation, normal, point, word, m.tolerance, lsVec3{h[0], h[1], h[2]}, r,
                        QelcPairCentreOfBInA(m)))
    return 0;
  return QelcPairWriteContactInA(pair, result, m, point, normal, separation, word, 0, r);
}

// The box bounded by its half extents, the sphere by (r, r, r).
int QelcBoxSphereSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result) {
  return QelcPairBoxBoundSafeTime(__func__, pair, dt, result, QelcBoxGetTypeId(), QelcSphereGetTypeId(),
                                  [](const QelcPairModels& m, double* hA, double* hB) {
                                    const double* a = QelcBoxGetRadii(m.geometryA);
                                    for (int k = 0; k < 3; ++k) hA[k] = a[k];
                                    QelcPairRoundBound(QelcSphereGetRadius(m.geometryB), 0.0, hB);
                                  });
}

int QelcBoxSphereRegisterInteraction() {
  return QelcPairRegister(QelcBoxGetTypeId(), QelcSphereGetTypeId(), QelcBoxSphereIntersect, QelcBoxSphereSafeTime);
}
