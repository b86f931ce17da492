// Small hand-filled solver-data records: a primary problem of two 1 kg unit-inertia parts at
// rest, 0.5 m apart along z, under gravity, with one contact (a normal row and two friction
// rows) between them and a 1-row joint holding part 0 at its height; and a secondary problem
// whose two parts are those of a primary record, with one row between them.
#pragma once

#include <Zy/ZySolverData>

#include <cfloat>
#include <memory>

namespace ZyTest {

inline void fillPart(Zy::ZySolverData& d, int j, double mass, double z) {
  d.mass[j] = mass;
  for (int e = 0; e < 3; ++e) d.inertia[9 * j + 4 * e] = mass / 6.0;
  d.position[3 * j + 2] = z;
  d.orientation[4 * j] = 1.0;
  d.force[6 * j + 2] = -9.80665 * mass;
  d.ids[j] = j;
}

// Row q of a 1-body or 2-body block: the six values of body b's Jacobian row.
inline void setJacobianRow(double* J, int rows, int b, int q, const double (&values)[6]) {
  for (int e = 0; e < 6; ++e) J[6 * (rows * b + q) + e] = values[e];
}

inline std::unique_ptr<Zy::ZySolverData> contactProblem() {
  auto d = std::make_unique<Zy::ZySolverData>(2, 2, 4);
  d->timeStep = 1.0 / 60.0;
  fillPart(*d, 0, 1.0, 0.0);
  fillPart(*d, 1, 1.0, 0.5);
  // Constraint 0: the contact, body 1 on body 0 along z, friction along x and y.
  d->type[0] = 5;
  d->rowCountPerConstraint[0] = 3;
  d->bodyCountPerConstraint[0] = 2;
  d->bodyIds[0] = 0;
  d->bodyIds[1] = 1;
  for (int q = 0; q < 3; ++q) {
    d->reference[q] = q;
    d->coefficient[q] = q == 0 ? 0.0 : 0.5;
    d->lower[q] = q == 0 ? 0.0 : -DBL_MAX;
    d->upper[q] = DBL_MAX;
    d->epsilon[q] = 1e-6;
    d->gamma[q] = 0.2;
  }
  d->phi[0] = 0.0125;
  double* J = d->jacobian;
  setJacobianRow(J, 3, 0, 0, {0, 0, -1, 0, 0, 0});
  setJacobianRow(J, 3, 0, 1, {-1, 0, 0, 0, -0.25, 0});
  setJacobianRow(J, 3, 0, 2, {0, -1, 0, 0.25, 0, 0});
  setJacobianRow(J, 3, 1, 0, {0, 0, 1, 0, 0, 0});
  setJacobianRow(J, 3, 1, 1, {1, 0, 0, 0, -0.25, 0});
  setJacobianRow(J, 3, 1, 2, {0, 1, 0, 0.25, 0, 0});
  // Constraint 1: a joint row holding part 0 along z.
  d->type[1] = 10;
  d->rowCountPerConstraint[1] = 1;
  d->bodyCountPerConstraint[1] = 1;
  d->bodyIds[2] = 0;
  d->lower[3] = -DBL_MAX;
  d->upper[3] = DBL_MAX;
  d->epsilon[3] = 1e-9;
  d->gamma[3] = 0.2;
  setJacobianRow(J + 36, 1, 0, 0, {0, 0, 1, 0, 0, 0});
  d->jacobianCount = 42;
  d->bodyIdCount = 3;
  return d;
}

// Part 0 of record `first`, part 0 of record `second`, one row pulling them together along z.
inline std::unique_ptr<Zy::ZySolverData> couplingProblem(int first, int second) {
  auto d = std::make_unique<Zy::ZySolverData>(2, 1, 1);
  d->timeStep = 1.0 / 60.0;
  d->primary = 0;
  fillPart(*d, 0, 1.0, 0.0);
  fillPart(*d, 1, 1.0, 0.5);
  d->primaryIndex[0] = first;
  d->primaryIndex[1] = second;
  d->type[0] = 23;
  d->rowCountPerConstraint[0] = 1;
  d->bodyCountPerConstraint[0] = 2;
  d->bodyIds[0] = 0;
  d->bodyIds[1] = 1;
  d->lower[0] = -DBL_MAX;
  d->upper[0] = DBL_MAX;
  d->epsilon[0] = 1e-9;
  d->gamma[0] = 0.2;
  setJacobianRow(d->jacobian, 1, 0, 0, {0, 0, -1, 0, 0, 0});
  setJacobianRow(d->jacobian, 1, 1, 0, {0, 0, 1, 0, 0, 0});
  d->jacobianCount = 12;
  d->bodyIdCount = 2;
  return d;
}

}  // namespace ZyTest
