#include "QeldsJacobianKernels.h"

#include <cmath>
#include <cstring>

#include "QelCheck.h"
#include "QelMatrixProduct.h"
#include "QeldConstraintKind.h"
#include "QeldsBody.h"
#include "QeldsConstraints.h"
#include "QeldsLCP.h"
#include "QeldsSolverInternal.h"

namespace {

inline const double* bodyVector(const _QeldsBody* body, size_t offset) {
  return reinterpret_cast<const double*>(reinterpret_cast<const char*>(body) + offset);
}

inline double dot6(const double* a, const double* b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3] + a[4] * b[4] + a[5] * b[5];
}

// out[r] = sum over r's blocks of term(block, block row), out cleared first.
template <class Term>
void perRowOverBlocks(const QeldsConstraints* rows, double* out, Term term) {
  std::memset(out, 0, sizeof(double) * static_cast<size_t>(rows->rowCount > 0 ? rows->rowCount : 0));
  for (int b = 0; b < rows->blockCount; ++b) {
    const int f = rows->blockFirstRow[b];
    for (int r = 0; r < rows->blockRows[b]; ++r) out[f + r] += term(b, r);
  }
}

}  // namespace

// G row = J row M^-1 per block, with M^-1 = diag(1/m I3, Iw^-1), or the stabilised 6x6 inverse
// S of a body with added mass:
//   g_lin = j_lin / m,  g_ang = Iw^-1 j_ang      (g = S j with added mass)
// A body that carries joint stiffness moves by its stabilised inverse diag(ŵ I3, K^-1), which
// holds that stiffness; its rows use the same inverse, or the velocities of the update would
// not be those the rows were solved for:
//   g_lin = ŵ j_lin,  g_ang = K^-1 j_ang
void jacobian_mass_mm(QeldsConstraints* rows, _QeldsBody** bodies, bool noAddedMass) {
  (void)bodies;
  QEL_REFUSE_NULL(rows, , "Row store");
  for (int b = 0; b < rows->blockCount; ++b) {
    rows->blockG[b] = rows->G + (rows->blockJ[b] - rows->J);
    const _QeldsBody* body = rows->blockBody[b];
    const double* J = rows->blockJ[b];
    double* G = rows->blockG[b];
    const bool added = !noAddedMass && body->addedMass;
    for (int r = 0; r < rows->blockRows[b]; ++r) {
      const double* j = J + 6 * r;
      double* g = G + 6 * r;
      if (added) {
        QelMatrix6x6MulVectorPair(&body->addedMass->Sinv[0][0], j, j + 3, g, g + 3);
        continue;
      }
      if (body->flags & QELDS_BODY_JOINT_STIFFNESS) {
        for (int k = 0; k < 3; ++k) g[k] = j[k] * body->stabilizedInverse[0][3];
        QelMatrix3MulVector(&body->stabilizedInverse[0][0], 4, j + 3, g + 3);
        continue;
      }
      for (int k = 0; k < 3; ++k) g[k] = j[k] * body->invMass;
      QelMatrix3MulVector(&body->worldInvInertia[0][0], 4, j + 3, g + 3);
    }
  }
}

// y = beta y + alpha R v over the rows, R the J or G rows and v the body vector of each block:
//   y[r] = beta y[r] + alpha sum_b (R_b[r]_lin . v_b,lin + R_b[r]_ang . v_b,ang)
void jacobian_with_body_vector_mv(double alpha, QeldsConstraints* rows, double** blockRows, size_t offset,
                                  double beta, double* y) {
  QEL_REFUSE_NULL(rows, , "Row store");
  QEL_REFUSE_NULL(blockRows, , "Input");
  QEL_REFUSE_NULL(y, , "Output");
  QEL_REFUSE_IF(!std::isfinite(alpha) || !std::isfinite(beta), , "alpha and beta must be finite.\n");
  QEL_REFUSE_IF(offset > sizeof(_QeldsBody) - 8 * sizeof(double) || offset % sizeof(double) != 0, ,
                "offset %zu does not hold a body vector of eight doubles.\n", offset);
  for (int c = 0; c < rows->constraintCount; ++c) {
    const int b0 = rows->constraintFirstBlock[c];
    const int nb = rows->constraintBlockCount[c];
    const int f = rows->blockFirstRow[b0];
    for (int r = 0; r < rows->blockRows[b0]; ++r) {
      double s = 0.0;
      for (int b = b0; b < b0 + nb; ++b)
        s += QeldsRowDotBodyVector(blockRows[b] + 6 * r, bodyVector(rows->blockBody[b], offset));
      y[f + r] = beta * y[f + r] + alpha * s;
    }
  }
}

// Force of each block on its body, J_b^T lambda, and the body's constraint accumulators:
//   F_b = sum_r lambda_r j_b[r]_lin,  T_b = sum_r lambda_r j_b[r]_ang,  Fc += s F_b,  Tc += s T_b
void jacobian_get_forces(QeldsConstraints* rows, double scale) {
  QEL_REFUSE_NULL(rows, , "Row store");
  QEL_REFUSE_IF(!std::isfinite(scale), , "scale must be finite.\n");
  for (int b = 0; b < rows->blockCount; ++b) {
    double* force = rows->blockForce + 8 * b;
    QeldsBlockForce(rows, b, rows->lambda, 0, force);
    _QeldsBody* body = rows->blockBody[b];
    for (int k = 0; k < 3; ++k) {
      body->constraintForce[k] += scale * force[k];
      body->constraintTorque[k] += scale * force[4 + k];
    }
  }
}

// out[r] = sum_b G_b[r] . J_b[r], the diagonal of J M^-1 J^T.
void jacobian_row_g_inv_mass_gt(QeldsConstraints* rows, double* out) {
  QEL_REFUSE_NULL(rows, , "Row store");
  QEL_REFUSE_NULL(out, , "Output");
  perRowOverBlocks(rows, out, [rows](int b, int r) { return dot6(rows->blockG[b] + 6 * r, rows->blockJ[b] + 6 * r); });
}

// out[r] = sum_b G_b[r] . G_b[r].
void jacobian_row_g_inv_mass_sq_gt(QeldsConstraints* rows, double* out) {
  QEL_REFUSE_NULL(rows, , "Row store");
  QEL_REFUSE_NULL(out, , "Output");
  perRowOverBlocks(rows, out, [rows](int b, int r) { return dot6(rows->blockG[b] + 6 * r, rows->blockG[b] + 6 * r); });
}

// out[r] = sum_b sum_k J_b[r][k]^2 v[6 i_b + k], i_b the body index of block b.
void jacobian_row_g_body_v_gt(QeldsConstraints* rows, const double* v, double* out) {
  QEL_REFUSE_NULL(rows, , "Row store");
  QEL_REFUSE_NULL(v, , "Input");
  QEL_REFUSE_NULL(out, , "Output");
  perRowOverBlocks(rows, out, [rows, v](int b, int r) {
    const double* j = rows->blockJ[b] + 6 * r;
    const double* d = v + 6 * rows->blockBodyIndex[b];
    double s = 0.0;
    for (int k = 0; k < 6; ++k) s += j[k] * j[k] * d[k];
    return s;
  });
}

// y_lin = beta y_lin + alpha m x_lin,  y_ang = beta y_ang + alpha I x_ang, per body.
void mass_matrix_mv(int n, double alpha, const double* M, const double* x, double beta, double* y) {
  QEL_REFUSE_IF(n < 0, , "body count %d is negative.\n", n);
  if (n == 0) return;
  QEL_REFUSE_NULL(M, , "Input");
  QEL_REFUSE_NULL(x, , "Input");
  QEL_REFUSE_NULL(y, , "Output");
  QEL_REFUSE_IF(!std::isfinite(alpha) || !std::isfinite(beta), , "alpha and beta must be finite.\n");
  for (int i = 0; i < n; ++i) {
    const double* Mi = M + 12 * i;
    const double* xi = x + 8 * i;
    double* yi = y + 8 * i;
    double Ix[3];
    QelMatrix3MulVector(Mi, 4, xi + 4, Ix);
    for (int k = 0; k < 3; ++k) {
      const double lin = alpha * Mi[3] * xi[k];
      const double ang = alpha * Ix[k];
      yi[k] = beta == 0.0 ? lin : beta * yi[k] + lin;
      yi[4 + k] = beta == 0.0 ? ang : beta * yi[4 + k] + ang;
    }
  }
}

void QeldsSumBodyForces(QeldsConstraints* R, double* bodyForce) {
  std::memset(bodyForce, 0, sizeof(double) * 8 * static_cast<size_t>(R->bodyCount));
  for (int b = 0; b < R->blockCount; ++b) {
    double* force = R->blockForce + 8 * b;
    QeldsBlockForce(R, b, R->lambda, 0, force);
    QeldsAddBodyVector(bodyForce + 8 * R->blockBodyIndex[b], force, 1.0);
  }
}

// w = (J M^-1 J^T + E) lambda - rhs, with J^T lambda summed per body beforehand, constraint by
// constraint (its rows and blocks are consecutive), each row's error taken while its w is at
// hand: per row the same sums in the same order as a pass over all rows and then all blocks.
double QeldsResidualFromBodyForces(const QeldsConstraints* R, int n, const double* bodyForce, double* w) {
  double s = 0.0;
  for (int c = 0; c < R->constraintCount; ++c) {
    const int b0 = R->constraintFirstBlock[c], b1 = b0 + R->constraintBlockCount[c];
    const int f = R->blockFirstRow[b0], k = R->blockRows[b0];
    for (int r = f; r < f + k; ++r) w[r] = R->epsilon[r] * R->lambda[r] - R->rhs[r];
    for (int b = b0; b < b1; ++b) {
      const double* F = bodyForce + 8 * R->blockBodyIndex[b];
      const double* G = R->blockG[b];
      for (int r = 0; r < k; ++r) w[f + r] += QeldsRowDotBodyVector(G + 6 * r, F);
    }
    for (int r = f; r < f + k && r < n; ++r) {
      const double e = QeldsLCPRowError(R->lambda[r], R->lower[r], R->upper[r], w[r]);
      s += e * e;
    }
  }
  return std::sqrt(s);
}

int QeldsClearNonFinite(int n, double* x) {
  int cleared = 0;
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) {
      x[i] = 0.0;
      ++cleared;
    }
  return cleared;
}

void QeldsStartOpenContactsAtBound(QeldsConstraints* R) {
  for (int c = 0; c < R->constraintCount; ++c) {
    if (R->kind[c] != kQeldKindContact) continue;
    const int r = R->blockFirstRow[R->constraintFirstBlock[c]];
    if (R->indexState[r] == kLCPStateFree && R->phi[r] > 0.0 && R->lower[r] >= 0.0)
      R->indexState[r] = kLCPStateLower;
  }
}
