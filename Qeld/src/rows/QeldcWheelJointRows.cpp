// The builders of the car wheel and the wheel constraint. F_i are the world attachment frames of
// the preamble (slot 0 the chassis, slot 1 the wheel), x_i, y_i, z_i their axes (x the steering
// and suspension axis, y the hinge axis), p_i their origins, r_i the levers, d = p0 − p1, and
// J = (linear, angular) per body. The row groups the builders are made of:
//   Dot2 along n through p1 (QeldcSetDot2Constraint, mode 0):  C = d·n,
//     J0 = (n, (r0 − d) × n),  J1 = (−n, n × r1), open bounds: no travel along n.
//   Dot1 of x0 and y1 (QeldcSetDot1Constraint):  C = x0·y1,  J0 = (0, x0 × y1),
//     J1 = (0, y1 × x0), open bounds: the spin axis stays across the steering axis.
//   Limit rows (QeldcAddLimitBlock) along or about u, the limit's axis of its reference slot s:
//     linear C = d·u (Dot2 with mode s); angular Ċ = (ω0 − ω1)·u, J0 = (0, u), J1 = (0, −u).
//     Bounds: a stop pushes back only, a lock [F_lock,min, F_lock,max] (the suspension springs
//     are lock springs), a motor [F_min, F_max]. A locked coordinate resting on a stop gets a
//     stop row and a lock row, except the one coordinate each builder names "stop row only".
//   Friction rows (QeldcAddFriction): velocity level along or about the record's axis.
#include "QeldcWheelJointRows.h"

#include <cstring>

#include "QelEulerAngles.h"
#include "QelTransform.h"
#include "QeldConstraintKind.h"
#include "QeldJointKinds.h"
#include "QeldLimit.h"
#include "QeldWheelJoints.h"
#include "QeldcFrictionRows.h"
#include "QeldcJointRowsInternal.h"
#include "QeldcLimitRows.h"
#include "QeldcRowFrame.h"
#include "QeldcRowPrimitives.h"

using namespace QeldcJointRowsDetail;

namespace {

// The upper end j of the key interval (j − 1, j) that serves travel s: the first interval up to
// key[1], the last from key[n − 1] on, else the first whose upper key lies above s.
int upperKey(const double* key, int n, double s) {
  if (s <= key[0] || s < key[1]) return 1;
  if (s >= key[n - 1]) return n - 1;
  int j = 2;
  while (j < n - 1 && !(key[j] > s)) ++j;
  return j;
}

// The wheel frame moved by the wheel table at the current travel, before any row is written
// (the levers stay those of the uncorrected frame):
//   M = F1·F0⁻¹ (F1 seen from F0), (e1, e2, e3) its Euler angles, s = t_x(M) the travel;
//   on the interval (i, j) of the keys around s (the end intervals extended beyond the table)
//   c_k = col_k[i] + (s − key[i])·(col_k[j] − col_k[i])/(key[j] − key[i]),  k = 1..5;
//   M' = rotation R(e1 + c3, e2 + c4, e3 + c5), translation (s, t_y + c1, t_z + c2);
//   F1 := M'·F0,  d := p0 − p(F1).
void applyWheelTable(const QeldWheelConstraintData& table, QeldcRowFrame& f) {
  double F0inverse[16], M[16], e[3];
  std::memcpy(F0inverse, f.frames[0], sizeof F0inverse);
  QelMatrix4TMInvert(F0inverse);
  QelMatrix4TMCompound(M, f.frames[1], F0inverse);
  QelMatrix4TMGetEulerAngles(M, e);
  const double s = M[12];
  const double* key = table.tableColumns[0];
  const int j = upperKey(key, table.tableRowCount, s);
  const int i = j - 1;
  double c[6] = {};
  for (int k = 1; k < 6; ++k) {
    const double* col = table.tableColumns[k];
    c[k] = col[i] + (s - key[i]) * (col[j] - col[i]) / (key[j] - key[i]);
  }
  M[13] += c[1];
  M[14] += c[2];
  QelMatrix4TMSetRotationFromEulerAngles(M, e[0] + c[3], e[1] + c[4], e[2] + c[5]);
  QelMatrix4TMCompound(f.frames[1], M, f.frames[0]);
  for (int k = 0; k < 3; ++k) f.separation[k] = f.frames[0][12 + k] - f.frames[1][12 + k];
}

}  // namespace

// Car wheel (kind 3): the wheel centre travels only along x0 (suspension), spins about y1 and
// is steered about x0:
//   rows 0, 1  Dot2 along y0 and z0 through p1: C = d·n,  J0 = (n, (r0 − d) × n),
//              J1 = (−n, n × r1), open bounds;
//   row 2      Dot1: C = x0·y1,  J0 = (0, x0 × y1),  J1 = (0, y1 × x0), open bounds;
//   then       limit 0, suspension along x0: C = d·x0 (Dot2, mode 0), 0 to 2 rows;
//              limit 1, spin about y1: Ċ = (ω0 − ω1)·y1, the stop row only, 0 or 1 row;
//              limit 2, steering about x0: Ċ = (ω0 − ω1)·x0, 0 to 2 rows;
//              the friction rows.
// 3 rows when nothing else acts; at most 3 + 2 + 1 + 2 + 6 = 14.
int QeldcAddCarWheel2(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!begin(rows, header, params, kQeldKindCarWheel2, 2, &f, __func__)) return 0;
  const double* x0 = axisOf(f.frames[0], 0);
  int n = 0;
  for (int k = 1; k <= 2; ++k)
    n += QeldcSetDot2Constraint(&f.factors, f.J, n, f.separation, axisOf(f.frames[0], k), f.levers, 0, 1);
  n += QeldcSetDot1Constraint(&f.factors, f.J, n, x0, axisOf(f.frames[1], 1), 1);
  if (n != 3) return 0;
  markWarmStart(f.factors, 0, n);
  n += limitBlock(header, f, n, 0, params);
  n += limitBlock(header, f, n, 1, params, kLimitOwnAxis, false);
  n += limitBlock(header, f, n, 2, params);
  return finish(rows, header, f, n, params);
}

// Wheel constraint (kind 4): as the car wheel, with a lateral suspension along y0, and the wheel
// frame F1 first moved by the wheel table (see applyWheelTable) when it has rows:
//   row 0      Dot2 along z0 through p1: C = d·z0,  J0 = (z0, (r0 − d) × z0),  J1 = (−z0, z0 × r1);
//   row 1      Dot1: C = x0·y1,  J0 = (0, x0 × y1),  J1 = (0, y1 × x0); both open;
//   then       limit 0, vertical along x0, and limit 1, lateral along y0: C = d·u (Dot2, mode 0),
//              0 to 2 rows each (their locks carry the suspension springs);
//              limit 2, steering and yaw about x0: the stop row only, 0 or 1 row;
//              limit 3, spin about y1: Ċ = (ω0 − ω1)·y1, 0 to 2 rows;
//              the friction rows.
// 2 rows when nothing else acts; at most 2 + 2 + 2 + 1 + 2 + 6 = 15.
int QeldcAddWheelConstraint(QeldsConstraints* rows, QeldcConstraintHeader* header,
                            const QeldcConstraintParameters* params) {
  QeldcRowFrame f;
  if (!begin(rows, header, params, kQeldKindWheelConstraint, 2, &f, __func__)) return 0;
  const auto& table = *kindData<const QeldWheelConstraintData>(header);
  if (table.tableRowCount >= 2) applyWheelTable(table, f);
  int n = QeldcSetDot2Constraint(&f.factors, f.J, 0, f.separation, axisOf(f.frames[0], 2), f.levers, 0, 1);
  n += QeldcSetDot1Constraint(&f.factors, f.J, n, axisOf(f.frames[0], 0), axisOf(f.frames[1], 1), 1);
  if (n != 2) return 0;
  markWarmStart(f.factors, 0, n);
  n += limitBlock(header, f, n, 0, params);
  n += limitBlock(header, f, n, 1, params);
  n += limitBlock(header, f, n, 2, params, kLimitOwnAxis, false);
  n += limitBlock(header, f, n, 3, params);
  return finish(rows, header, f, n, params);
}
