// The damping update of the position-level rows of the geometric-stiffness constraints, run by
// the solver's setup once the mass-weighted rows G = J·M⁻¹ are formed.
//
// For row r with Jacobian row J (6 doubles in each of its body blocks), mass-weighted row B and
// n = |J|², summed over its body blocks b:
//   Keff[r]    = Σ_b Σ_c' |K'[:, slot cols]·J|² / n   (every listed constraint c' holding
//                b's body: columns 0..5 for its first body block, 6..11 for its second),
//   invMeff[r] = Σ_b (B·J) / n,
// the stiffness the geometry puts on the row and how much the row's bodies yield to it, and
// N = √(Σ n) over all position-level rows of the listed constraints. A row is stiff when
//   h²·√Keff·invMeff > 4·(threshold scale of the row);
// its damping then becomes d' = max(d, h·√Keff·N). With the row's softness
//   γ = 1/(1 + c·d/h),  ε = c·γ/h²   ⇔   c = h²·ε/γ,  d = h·(1 − γ)/(γ·c)   (d = DBL_MAX at c = 0),
// the new softness is γ' = 1/(1 + c·d'/h) (0 for d' = DBL_MAX) and ε' = c·γ'/h².
//
// A block whose Jacobian row is zero (n = 0) adds nothing to Keff and invMeff, and a row with
// γ = 0 (infinite damping) keeps its softness, so no NaN can arise. The cost grows with the
// square of the listed constraints: every row visits every listed block.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "QelCheck.h"
#include "QelMemoryHandler.h"
#include "QeldGeometricStiffness.h"
#include "QeldcRowFrame.h"
#include "QeldsConstraints.h"

namespace {

constexpr int kBlock = 144;
constexpr size_t kAlignment = 64;

bool positionLevel(const QeldsConstraints* R, int row) {
  return (static_cast<uint32_t>(R->rowFlags[row]) & kQeldcRowPosition) != 0;
}

const double* blockOf(const QeldsConstraints* R, int c) { return R->gsBlocks + kBlock * static_cast<size_t>(c); }

// |K[:, col..col+5]·J|², all twelve rows.
double stiffnessOn(const double* K, int col, const double* J) {
  double sum = 0.0;
  for (int i = 0; i < 12; ++i) {
    const double* k = K + 12 * i + col;
    const double v = k[0] * J[0] + k[1] * J[1] + k[2] * J[2] + k[3] * J[3] + k[4] * J[4] + k[5] * J[5];
    sum += v * v;
  }
  return sum;
}

double dot6(const double* a, const double* b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3] + a[4] * b[4] + a[5] * b[5];
}

// Σ over the listed constraints of the stiffness their blocks put on J through `body`.
double listedStiffness(const QeldsConstraints* R, const _QeldsBody* body, const double* J) {
  double g = 0.0;
  for (int l = 0; l < R->gsCount; ++l) {
    const int c = R->gsList[l];
    const int first = R->constraintFirstBlock[c];
    if (R->blockBody[first] == body)
      g += stiffnessOn(blockOf(R, c), 0, J);
    else if (R->constraintBlockCount[c] > 1 && R->blockBody[first + 1] == body)
      g += stiffnessOn(blockOf(R, c), 6, J);
  }
  return g;
}

// Pass 1: Keff and invMeff of every position-level row of the listed constraints; returns
// Σ n over them.
double effectiveStiffnessAndMass(const QeldsConstraints* R, double* Keff, double* invMeff) {
  double S = 0.0;
  for (int l = 0; l < R->gsCount; ++l) {
    const int c = R->gsList[l];
    const int first = R->constraintFirstBlock[c];
    for (int b = first; b < first + R->constraintBlockCount[c]; ++b) {
      const int row0 = R->blockFirstRow[b];
      for (int k = 0; k < R->blockRows[b]; ++k) {
        const int r = row0 + k;
        if (!positionLevel(R, r)) continue;
        const double* J = R->blockJ[b] + 6 * k;
        const double* B = R->blockG[b] + 6 * k;
        const double n = dot6(J, J);
        S += n;
        if (!(n > 0.0)) continue;
        Keff[r] += listedStiffness(R, R->blockBody[b], J) / n;
        invMeff[r] += dot6(B, J) / n;
      }
    }
  }
  return S;
}

// Pass 2: the new softness of the stiff rows.
void raiseDamping(QeldsConstraints* R, double h, double N, const double* Keff, const double* invMeff) {
  const double h2 = h * h;
  for (int l = 0; l < R->gsCount; ++l) {
    const int c = R->gsList[l];
    const int first = R->constraintFirstBlock[c];
    const int row0 = R->blockFirstRow[first];
    for (int k = 0; k < R->blockRows[first]; ++k) {
      const int r = row0 + k;
      if (!positionLevel(R, r)) continue;
      const double gamma = R->gamma[r], epsilon = R->epsilon[r];
      // γ = 0 is infinite damping already.
      if (!(gamma > 0.0) || !(epsilon >= 0.0) || !std::isfinite(gamma) || !std::isfinite(epsilon)) continue;
      const double s = std::sqrt(Keff[r]);
      if (!(h2 * s * invMeff[r] > 4.0 * R->gsRowScales[r])) continue;
      const double compliance = h2 * epsilon / gamma;
      const double d = compliance == 0.0 ? DBL_MAX : h * (1.0 - gamma) / (gamma * compliance);
      const double x = h * s * N - d;
      const double raised = x > 0.0 ? d + x : d;
      if (raised == d && d != DBL_MAX) continue;  // not raised: the softness stays exactly as built
      const double g = raised == DBL_MAX ? 0.0 : 1.0 / (raised * compliance / h + 1.0);
      R->gamma[r] = g;
      R->epsilon[r] = compliance * g / h2;
    }
  }
}

bool validList(const QeldsConstraints* R, const char* function) {
  if (R->gsCount < 0 || R->gsCount > R->constraintCount)
    return QelRefuse(function, "The list holds %d of %d constraints.\n", R->gsCount, R->constraintCount);
  if (R->gsCount > 0 && (!R->gsBlocks || !R->gsList || !R->gsRowScales))
    return QelRefuse(function, "The store has no geometric-stiffness storage.\n");
  for (int l = 0; l < R->gsCount; ++l)
    if (R->gsList[l] < 0 || R->gsList[l] >= R->constraintCount)
      return QelRefuse(function, "Listed constraint %d is not in the store.\n", R->gsList[l]);
  return true;
}

}  // namespace

void gsUpdateConstraintDamping(QeldsConstraints* rows, double h, QelMemoryHandler* memory) {
  QEL_REFUSE_NULL(rows, , "Row store");
  QEL_REFUSE_NULL(memory, , "Memory");
  QEL_REFUSE_IF(!(h > 0.0 && std::isfinite(h) && std::isfinite(1.0 / (h * h))), ,
                "The step %g is not positive and finite.\n", h);
  if (!validList(rows, __func__)) return;

  const size_t bytes = sizeof(double) * static_cast<size_t>(rows->rowCount > 0 ? rows->rowCount : 0);
  auto* invMeff = static_cast<double*>(memory->create_aligned_zeroed(bytes, kAlignment, "invMeff"));
  auto* Keff = static_cast<double*>(memory->create_aligned_zeroed(bytes, kAlignment, "Keff"));
  if (invMeff && Keff) {
    const double N = std::sqrt(effectiveStiffnessAndMass(rows, Keff, invMeff));
    raiseDamping(rows, h, N, Keff, invMeff);
  }
  if (Keff) memory->destroy_aligned(Keff);
  if (invMeff) memory->destroy_aligned(invMeff);
}
