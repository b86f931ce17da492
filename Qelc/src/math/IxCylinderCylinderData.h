#pragma once
// The nearest points of two circles in space, as a function of one angle on each: circle A
// (centre cA, radius rA, in-plane unit axes uA, vA) and circle B (cB, rB, uB, vB), d = cB - cA.
// Points pA = cA + rA (cos θA uA + sin θA vA), pB likewise.
#include <cmath>

struct IxCylinderCylinderData {
  double D[10];  // d·uA, d·vA, d·uB, d·vB, uA·uB, uA·vB, vA·uB, vA·vB, rA, rB

  // |pB - pA|²/2 less the constant (|d|² + rA² + rB²)/2:
  //   f = rB (cb d·uB + sb d·vB) - rA (ca d·uA + sa d·vA)
  //       - rA rB (ca cb uA·uB + ca sb uA·vB + sa cb vA·uB + sa sb vA·vB)
  double EndCapMin(const double* x) const {
    const double ca = std::cos(x[0]), sa = std::sin(x[0]), cb = std::cos(x[1]), sb = std::sin(x[1]);
    return D[9] * (cb * D[2] + sb * D[3]) - D[8] * (ca * D[0] + sa * D[1]) -
           D[8] * D[9] * (ca * cb * D[4] + ca * sb * D[5] + sa * cb * D[6] + sa * sb * D[7]);
  }

  void EndCapMinGrad(double* g, const double* x) const {
    const double ca = std::cos(x[0]), sa = std::sin(x[0]), cb = std::cos(x[1]), sb = std::sin(x[1]);
    const double rr = D[8] * D[9];
    g[0] = -D[8] * (ca * D[1] - sa * D[0]) - rr * (ca * cb * D[6] + ca * sb * D[7] - sa * cb * D[4] - sa * sb * D[5]);
    g[1] = D[9] * (cb * D[3] - sb * D[2]) - rr * (ca * cb * D[5] + sa * cb * D[7] - ca * sb * D[4] - sa * sb * D[6]);
  }
};
