// The builders of the joints whose free coordinates lie along or about the x axis of the
// attachment frames and carry limit records (stops, lock, motor): hinge, prismatic,
// cylindrical and A1P3. Each writes its fixed rows (warm-startable), one limit block per
// record in the record order, then the friction rows. F_i are the world attachment frames,
// x_i, y_i, z_i their axes, r_i the levers, d = p(F_0) − p(F_1) the separation of the preamble,
// and J = (linear, angular) per body. The row groups the builders are made of:
//   Dot2 along n with mode m (QeldcSetDot2Constraint):  C = d·n,  J0 = (n, a × n),
//     J1 = (−n, n × b);  m = 0: n rides with body 0 and the row acts at attachment 1's point,
//     a = r0 − d, b = r1;  m ≠ 0: n rides with body 1 and the row acts at attachment 0's point,
//     a = r0, b = r1 + d.
//   Two-axis orientation (QeldcAdd2AxesOrientationRows), rotation about x free:
//     C = 2·(E_y, E_z) of the relative rotation E = conj(Q_1) ⊗ Q_0 (Q_i frame i's world
//     orientation),  J0 = (0, M_1), (0, M_2),  J1 = −J0,  M = G(Q_1)·E(Q_0)ᵀ; with a body
//     spinning fast, Dot1 rows of its x axis against the other frame's y and z instead
//     (C = a·b, J0 = (0, a × b), J1 = (0, b × a)).
//   Three-axis orientation (QeldcSetAttachmentFramesLock):  C = 2·vec(E),  J0 = (0, M),
//     J1 = (0, −M).
//   Limit rows (QeldcAddLimitBlock) of a record with reference slot s, along or about u:
//     linear C = d·u (Dot2 with mode s); angular Ċ = (ω0 − ω1)·u, J0 = (0, u), J1 = (0, −u).
//     Bounds: a stop only pushes back ([0, F_S] at the lower stop, [−F_S, 0] at the upper; a
//     motor at the stop brings its own force range), a lock [F_lock,min, F_lock,max], a motor
//     [F_min, F_max]. A locked coordinate resting on a stop gets a stop row and a lock row.
//   Friction rows (QeldcAddFriction): velocity level, J·v → 0 along or about an axis of the
//     record's frame, |λ| up to the record's maximum force.
// The fixed rows have open bounds: they hold both ways.
#include "QeldConstraintKind.h"
#include "QeldJointKinds.h"
#include "QeldLimit.h"
#include "QeldcFrictionRows.h"
#include "QeldcJointRows.h"
#include "QeldcJointRowsInternal.h"
#include "QeldcLimitRows.h"
#include "QeldcRowFrame.h"
#include "QeldcRowPrimitives.h"

using namespace QeldcJointRowsDetail;

namespace {

// One builder's rows as they are written: the frame and the next free local row.
struct Build {
  Build(QeldcConstraintHeader* h, const QeldcConstraintParameters* p) : header(h), params(p) {}

  QeldcConstraintHeader* header;
  const QeldcConstraintParameters* params;
  QeldcRowFrame f;
  int n = 0;
  bool ok = true;

  // A primitive's rows, counted when it wrote what it should.
  void add(int written, int expected) {
    ok = ok && written == expected;
    n += written;
  }
  // Two rows across the slide along x: Dot2 along y0 and z0 at attachment 1's point.
  void acrossSlide() {
    for (int k = 1; k <= 2; ++k)
      add(QeldcSetDot2Constraint(&f.factors, f.J, n, f.separation, axisOf(f, 0, k), f.levers, 0, 1), 1);
  }
  void twoAxes() { add(QeldcAdd2AxesOrientationRows(header, &f.factors, f.J, n, f.frames), 2); }
  void threeAxes() { add(QeldcSetAttachmentFramesLock(header, &f.factors, f.J, n), 3); }
  void fixedRowsDone() { markWarmStart(f.factors, 0, n); }
  // The limit block of record i, its rows along or about row k of its reference slot's frame
  // (kLimitBlockAxis: the x axis, d/|d| for a distance).
  void limitBlock(int i, int k = kLimitBlockAxis) {
    if (ok) n += QeldcJointRowsDetail::limitBlock(header, f, n, i, params, k);
  }
  int end(QeldsConstraints* rows) { return ok ? finish(rows, header, f, n, params) : 0; }
};

}  // namespace

// Hinge (kind 1), rotation about x free:
//   rows 0..2  the attachment points coincide, C_k = d·e_k (QeldcSetSphericalConstraint with the
//              linear axis reference slot m as its mode), open bounds:
//              m = −1: e_k the world axes,  J0 = (e_k, r0 × e_k),  J1 = (−e_k, −(r1 × e_k));
//              m ≥ 0: e_k = x_m, y_m, z_m, Dot2 rows with mode m;
//   rows 3, 4  two-axis orientation: C = 2·(E_y, E_z),  J0 = (0, M_1), (0, M_2),  J1 = −J0
//              (Dot1 rows with a body spinning fast), open bounds;
//   then       the angular limit, u = x_s of its reference slot s: Ċ = (ω0 − ω1)·u,
//              J0 = (0, u),  J1 = (0, −u), 0, 1 or 2 rows with the stop, lock or motor bounds;
//              the friction rows.
// 5 rows when nothing else acts.
int QeldcAddHinge(QeldsConstraints* rows, QeldcConstraintHeader* header, const QeldcConstraintParameters* params) {
  Build b(header, params);
  if (!begin(rows, header, params, kQeldKindHinge, 2, &b.f, __func__)) return 0;
  const int mode = QeldJointGetLinearAxisReferenceSlot(header);
  if (!sphericalMode(header, mode, __func__)) return 0;
  b.add(QeldcSetSphericalConstraint(&b.f.factors, b.f.J, 0, b.f.frames, b.f.levers, mode, 1), 3);
  b.twoAxes();
  b.fixedRowsDone();
  b.limitBlock(0);
  return b.end(rows);
}

// Prismatic (kind 2), translation along x free:
//   rows 0, 1  no separation across the slide, C = d·n for n = y0, z0 (Dot2, mode 0: at
//              attachment 1's point),  J0 = (n, (r0 − d) × n),  J1 = (−n, n × r1), open bounds;
//   rows 2..4  the three relative rotations locked whatever the fast-spin state: C = 2·vec(E),
//              J0 = (0, M),  J1 = (0, −M), open bounds;
//   then       the linear limit, u = x_s of its reference slot s: C = d·u (Dot2 with mode s),
//              0, 1 or 2 rows with the stop, lock or motor bounds; the friction rows.
int QeldcAddPrismatic(QeldsConstraints* rows, QeldcConstraintHeader* header,
                      const QeldcConstraintParameters* params) {
  Build b(header, params);
  if (!begin(rows, header, params, kQeldKindPrismatic, 2, &b.f, __func__)) return 0;
  b.acrossSlide();
  b.threeAxes();
  b.fixedRowsDone();
  b.limitBlock(0);
  return b.end(rows);
}

// Cylindrical (kind 22), translation along and rotation about x free:
//   rows 0, 1  as the prismatic's: C = d·n, n = y0, z0,  J0 = (n, (r0 − d) × n),
//              J1 = (−n, n × r1), open bounds;
//   rows 2, 3  two-axis orientation as the hinge's rows 3, 4: C = 2·(E_y, E_z),
//              J0 = (0, M_1), (0, M_2),  J1 = −J0, open bounds;
//   then       the linear limit along u = x_s (C = d·u, Dot2 with mode s), the angular limit
//              about u = x_s (Ċ = (ω0 − ω1)·u, J0 = (0, u), J1 = (0, −u)), s each record's
//              reference slot, each with its stop, lock or motor bounds; the friction rows.
int QeldcAddCylindrical(QeldsConstraints* rows, QeldcConstraintHeader* header,
                        const QeldcConstraintParameters* params) {
  Build b(header, params);
  if (!begin(rows, header, params, kQeldKindCylindrical, 2, &b.f, __func__)) return 0;
  b.acrossSlide();
  b.twoAxes();
  b.fixedRowsDone();
  b.limitBlock(0);
  b.limitBlock(1);
  return b.end(rows);
}

// A1P3 (kind 27), one rotation and three translations free:
//   rows 0, 1  two-axis orientation as the hinge's rows 3, 4: C = 2·(E_y, E_z),
//              J0 = (0, M_1), (0, M_2),  J1 = −J0, open bounds;
//   then       the angular limit about u = its own axis (row axis index of its reference slot
//              s's frame): Ċ = (ω0 − ω1)·u,  J0 = (0, u),  J1 = (0, −u); the three linear limits
//              k = 0, 1, 2 along u_k = row k of their reference slot s's frame: C = d·u_k (Dot2
//              with mode s); each with its stop, lock or motor bounds; the friction rows.
// All four limits locked at their stops with all six friction records active make
// 2 + 2 + 6 + 6 = 16 rows.
int QeldcAddA1P3Joint(QeldsConstraints* rows, QeldcConstraintHeader* header,
                      const QeldcConstraintParameters* params) {
  Build b(header, params);
  if (!begin(rows, header, params, kQeldKindA1P3Joint, 2, &b.f, __func__)) return 0;
  b.twoAxes();
  b.fixedRowsDone();
  b.limitBlock(0, kLimitOwnAxis);
  for (int k = 0; k < 3; ++k) b.limitBlock(1 + k, k);
  return b.end(rows);
}
