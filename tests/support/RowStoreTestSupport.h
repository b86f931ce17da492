#pragma once
// A partition of test bodies and a row store filled the way the builders and the stepper fill
// it, with the dense reference A = J M^-1 J^T + E.
#include <DovAssocArray.h>
#include <QelMemoryAPI.h>
#include <QeldsBody.h>
#include <QeldsConstraints.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/LcpMatrixTestSupport.h"

namespace LcpTest {

struct Partition {
  explicit Partition(int nBodies, QelMemoryAPIStruct* api = QelMemoryAPI) : bodies(nBodies), entries(nBodies) {
    for (int i = 0; i < nBodies; ++i) {
      _QeldsBody& b = bodies[i];
      b = _QeldsBody{};
      // A box-like body: inverse mass 1/(i+1), diagonal inverse inertia with one coupling term.
      b.invMass = 1.0 / (1.0 + i);
      b.worldInvInertia[0][0] = 2.0 + 0.5 * i;
      b.worldInvInertia[1][1] = 1.5 + 0.25 * i;
      b.worldInvInertia[2][2] = 1.0 + i;
      b.worldInvInertia[0][1] = b.worldInvInertia[1][0] = 0.3;
      b.worldInvInertia[0][3] = b.invMass;
      entries[i] = {&bodies[i], i};
    }
    map.count = nBodies;
    map.entries = entries.data();
    DovAssocArraySort(&map);
    rows = QeldsConstraintsCreate(api);
  }
  ~Partition() { QeldsConstraintsDestroy(rows); }
  Partition(const Partition&) = delete;
  Partition& operator=(const Partition&) = delete;

  void prepare(int nConstraints, int nRows) {
    ASSERT_TRUE(QeldsConstraintsResize(rows, nConstraints, static_cast<int>(bodies.size()), nRows));
    QeldsConstraintsSetIndices(rows, &map);
    ASSERT_TRUE(QeldsConstraintsReset(rows, (nRows + 3) / 4 * 4, nConstraints, static_cast<int>(bodies.size())));
  }

  // What a builder does: writes its rows at the current row count, then pushes one Jacobian
  // block per body slot (slot s given by jacobians[s], nRows x 6).
  bool push(const std::vector<_QeldsBody*>& slots, const std::vector<std::vector<double>>& jacobians, int nRows,
            const std::vector<double>& epsilon, int kind = 1) {
    const int first = rows->rowCount;
    for (int k = 0; k < nRows && first + k < rows->rowCapacity; ++k) {
      rows->epsilon[first + k] = epsilon[k];
      rows->lower[first + k] = -1.0;
      rows->upper[first + k] = 1.0;
    }
    std::vector<double*> table(slots.size());
    std::vector<std::vector<double>> blocks = jacobians;
    for (size_t s = 0; s < slots.size(); ++s) table[s] = blocks[s].data();
    QeldsInputRowFactors factors{};
    factors.J = table.data();
    return QeldsConstraintsPushConstraint(rows, &factors, slots.data(), static_cast<int>(slots.size()), nRows, kind);
  }

  // G = J M^-1 row by row: linear part times the inverse mass, angular part times Iw^-1.
  void fillG() {
    for (int b = 0; b < rows->blockCount; ++b) {
      const _QeldsBody* body = rows->blockBody[b];
      for (int r = 0; r < rows->blockRows[b]; ++r) {
        const double* j = rows->blockJ[b] + 6 * r;
        double* g = rows->blockG[b] + 6 * r;
        for (int k = 0; k < 3; ++k) g[k] = j[k] * body->invMass;
        for (int k = 0; k < 3; ++k)
          g[3 + k] = body->worldInvInertia[k][0] * j[3] + body->worldInvInertia[k][1] * j[4] +
                     body->worldInvInertia[k][2] * j[5];
      }
    }
  }

  // Dense J (rows x 6 per body) from the blocks, then J M^-1 J^T + diag(epsilon).
  Dense denseA() const {
    const int n = rows->rowCount, nb = static_cast<int>(bodies.size());
    std::vector<double> J(static_cast<size_t>(n) * 6 * nb, 0.0);
    for (int b = 0; b < rows->blockCount; ++b)
      for (int r = 0; r < rows->blockRows[b]; ++r)
        for (int k = 0; k < 6; ++k)
          J[(rows->blockFirstRow[b] + r) * 6 * nb + 6 * rows->blockBodyIndex[b] + k] += rows->blockJ[b][6 * r + k];
    Dense A(n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double s = i == j ? rows->epsilon[i] : 0.0;
        for (int body = 0; body < nb; ++body) {
          const double* ji = &J[i * 6 * nb + 6 * body];
          const double* jj = &J[j * 6 * nb + 6 * body];
          const _QeldsBody& B = bodies[body];
          for (int k = 0; k < 3; ++k) s += ji[k] * B.invMass * jj[k];
          for (int p = 0; p < 3; ++p)
            for (int q = 0; q < 3; ++q) s += ji[3 + p] * B.worldInvInertia[p][q] * jj[3 + q];
        }
        A(i, j) = s;
      }
    return A;
  }

  // nConstraints random constraints of 1 to maxRows rows on one or two distinct bodies.
  void pushRandom(int nConstraints, int maxRows, std::mt19937& rng) {
    std::uniform_int_distribution<int> rowPick(1, maxRows), bodyPick(0, static_cast<int>(bodies.size()) - 1), two(0, 3);
    std::uniform_real_distribution<double> u(-1.0, 1.0), eps(0.01, 0.1);
    for (int c = 0; c < nConstraints; ++c) {
      const int n = rowPick(rng);
      std::vector<_QeldsBody*> slots{&bodies[bodyPick(rng)]};
      if (two(rng) > 0) {
        int other = bodyPick(rng);
        while (&bodies[other] == slots[0]) other = (other + 1) % static_cast<int>(bodies.size());
        slots.push_back(&bodies[other]);
      }
      std::vector<std::vector<double>> jac(slots.size(), std::vector<double>(6 * n));
      for (auto& block : jac)
        for (double& v : block) v = u(rng);
      std::vector<double> e(n);
      for (double& v : e) v = eps(rng);
      ASSERT_TRUE(push(slots, jac, n, e));
    }
  }

  std::vector<_QeldsBody> bodies;
  std::vector<DovAssocArrayEntry> entries;
  DovAssocArray map{};
  QeldsConstraints* rows = nullptr;
};

}  // namespace LcpTest
