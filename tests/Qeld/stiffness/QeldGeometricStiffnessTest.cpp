// The geometric-stiffness terms of the six supported kinds: each block against a central
// difference of Jᵀw of the rows the kind's own builder writes (bodies moved and turned along
// their twelve coordinates), the hand-checkable term entries, which rows feed which terms, the
// dispatch into the row store and the scaling of the weights.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "QelQuaternion.h"
#include "QelTransform.h"
#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldGeometricStiffness.h"
#include "QeldJointKinds.h"
#include "QeldJointOperations.h"
#include "QeldJoints.h"
#include "QeldLimit.h"
#include "QeldWorld.h"
#include "QeldWorldStep.h"
#include "QeldsBody.h"
#include "QeldsConstraintFrames.h"
#include "QeldsConstraints.h"
#include "QeldsUsesAVX.h"
#include "StiffnessTestSupport.h"
#include "support/LogCapture.h"
#include "support/RefusalTable.h"
#include "support/TwoBodyRowStore.h"

namespace {

using namespace StiffnessTest;
using Creator = QeldBaseConstraint* (*)(QeldWorld*);
using KindFn = void (*)(QeldsConstraints*, const QeldcConstraintHeader*, int, const GeometricStiffnessBcl&,
                        double (&)[12][12]);

// A rigid transform (rows: axes, then position) of a rotation and a point.
void transform(const Quat& q, const double* p, double* T) {
  QelMatrix4SetIdentity(T);
  QelQuaternionToRotation(T, 4, q.data());
  for (int e = 0; e < 3; ++e) T[12 + e] = p[e];
}

// D with each of its four angular-angular 3x3 blocks transposed.
Block angularBlocksTransposed(const Block& D) {
  Block E = D;
  for (int i : {3, 9})
    for (int j : {3, 9})
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) E[i + r][j + c] = D[i + c][j + r];
  return E;
}

// Two awake bodies a (slot 0) and b (slot 1) whose solver records the tests pose directly, a
// row store that knows both, and joints between them.
class GeometricStiffness : public ZyTest::TwoBodyRowStore {
 protected:
  QeldBaseConstraint* joint(Creator create) {
    QeldBaseConstraint* c = create(world);
    EXPECT_NE(c, nullptr);
    QeldConstraintSetBodies(c, a, b);
    // Kinds without a builder cannot be enabled; their slots are filled as the enable would.
    if (QeldJointKindGetInfo(c->header.kind)->addRows) QeldConstraintEnable(c);
    QeldcConstraintHeader& h = c->header;
    for (int i = 0; i < 2; ++i) {
      _QeldsBody& s = (i == 0 ? a : b)->solverBody;
      h.solverBodies[i] = &s;
      h.comTransforms[i] = s.comTransform;
      h.orientations[i] = s.quaternion;
      h.velocities[i] = s.linearVelocity;
    }
    const double origin[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 2; ++i) {
      setPose((i == 0 ? a : b)->solverBody, kIdentity, origin);
      setFrame(c, i, kIdentity, 0.0, 0.0, 0.0);
    }
    return c;
  }
  static void setFrame(QeldBaseConstraint* c, int slot, const Quat& q, double x, double y, double z) {
    const double p[3] = {x, y, z};
    transform(q, p, c->header.frames[slot]);
  }
  static void setPose(_QeldsBody& s, const Quat& q, const double* x) {
    for (int k = 0; k < 4; ++k) s.quaternion[k] = q[k];
    transform(q, x, s.comTransform);
  }
  // The linear axis reference slot of a ball and socket, hinge or universal.
  static void setReferenceSlot(QeldBaseConstraint* c, int slot) {
    void* data = QeldConstraintGetKindData(c);
    if (c->header.kind == kQeldKindUniversal)
      static_cast<QeldUniversalData*>(data)->linearAxisReferenceSlot = slot;
    else
      static_cast<QeldLinearAxisReferenceData*>(data)->linearAxisReferenceSlot = slot;
    ASSERT_EQ(QeldJointGetLinearAxisReferenceSlot(&c->header), slot);
  }
  static void setWeights(QeldBaseConstraint* c, const std::vector<double>& w) {
    for (int k = 0; k < 16; ++k) c->header.lambda[k] = k < static_cast<int>(w.size()) ? w[k] : 0.0;
  }
  // Bodies and attachment frames at random.
  void randomPose(QeldBaseConstraint* c, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < 2; ++i) {
      const double x[3] = {u(rng), u(rng), u(rng)};
      setPose((i == 0 ? a : b)->solverBody, randomUnit(rng), x);
      setFrame(c, i, randomUnit(rng), u(rng), u(rng), u(rng));
    }
  }
  static Block run(KindFn fn, QeldBaseConstraint* c) {
    double K[12][12] = {};
    fn(nullptr, &c->header, 0, c->header.geometricStiffness, K);
    return blockOf(K);
  }

  // The builder's rows in an empty store; their count.
  int build(QeldBaseConstraint* c) {
    EXPECT_TRUE(QeldsConstraintsReset(rows, 48, 8, 4));
    return c->addRows(rows, &c->header, &params);
  }
  // Jᵀw of the builder's rows: slot 0's (force, torque), then slot 1's.
  std::array<double, 12> generalizedForce(QeldBaseConstraint* c) {
    const int n = build(c);
    std::array<double, 12> f{};
    for (int slot = 0; slot < 2; ++slot)
      for (int k = 0; k < n; ++k)
        for (int e = 0; e < 6; ++e) f[6 * slot + e] += c->header.lambda[k] * rows->blockJ[slot][6 * k + e];
    return f;
  }
  // D[r][j] = ∂(Jᵀw)_r / ∂q_j, q_j the translation (j % 6 < 3) or world turn of body j / 6.
  Block differenced(QeldBaseConstraint* c) {
    constexpr double h = 1e-5;
    Block D{};
    for (int j = 0; j < 12; ++j) {
      _QeldsBody& s = (j < 6 ? a : b)->solverBody;
      const int axis = j % 3;
      const bool turn = j % 6 >= 3;
      Quat q0;
      double x0[3];
      for (int k = 0; k < 4; ++k) q0[k] = s.quaternion[k];
      for (int k = 0; k < 3; ++k) x0[k] = s.comTransform[12 + k];
      std::array<double, 12> f[2];
      for (int side = 0; side < 2; ++side) {
        const double step = side == 0 ? h : -h;
        Quat q = q0;
        double x[3] = {x0[0], x0[1], x0[2]};
        if (turn) {
          q = turned(q0, axis, step);
        } else {
          x[axis] += step;
        }
        setPose(s, q, x);
        f[side] = generalizedForce(c);
      }
      setPose(s, q0, x0);
      for (int r = 0; r < 12; ++r) D[r][j] = (f[0][r] - f[1][r]) / (2 * h);
    }
    return D;
  }
};

// ---- Against the rows ----

struct DerivativeCase {
  const char* name;
  Creator create;
  std::vector<double> weights;
  int rowsBuilt;
  int fastSpin;            // slot with the fast-spin flag, −1 none
  int motorizedLimit;      // limit record put in motor control, −1 none
  int referenceSlot;       // linear axis reference slot (ball and socket, hinge)
  bool transposedAngular;  // the angular-angular blocks are the derivative's, each transposed
  int stoppedLimit = -1;   // free limit record with its stops on and the coordinate below both, −1 none
};

// Exact terms (point, axial, the kernels) are the derivative of Jᵀw; the perpendicularity and
// position-row terms have the derivative's linear blocks and its angular blocks transposed.
TEST_F(GeometricStiffness, BlocksAreTheDerivativeOfTheBuildersForcesAtRandomPoses) {
  const DerivativeCase cases[] = {
      {"ball and socket, world axes", QeldBSJointCreate, {1.5, -2.0, 0.7}, 3, -1, -1, -1, false},
      {"ball and socket along frame 0's axes", QeldBSJointCreate, {1.5, -2.0, 1.2}, 3, -1, -1, 0, true},
      {"hinge, lock rows and a motorized limit", QeldHingeCreate, {1.2, -0.8, 2.0, 1.5, -2.5, 3.0}, 6, -1, 0, -1,
       false},
      {"hinge along frame 0's axes", QeldHingeCreate, {1.5, -2.0, 1.2}, 5, -1, -1, 0, true},
      {"hinge, a free limit at its stop", QeldHingeCreate, {0.0, 0.0, 0.0, 0.0, 0.0, 2.5}, 6, -1, -1, -1, false, 0},
      {"hinge, slot 0 spinning fast", QeldHingeCreate, {0.0, 0.0, 0.0, 1.5, -2.0}, 5, 0, -1, -1, true},
      {"hinge, slot 1 spinning fast", QeldHingeCreate, {0.0, 0.0, 0.0, 1.5, -2.0}, 5, 1, -1, -1, true},
      {"prismatic, three-row lock", QeldPrismaticCreate, {0.0, 0.0, 1.5, -2.0, 1.0}, 5, -1, -1, -1, false},
      {"prismatic, rows across the slide and a motorized limit", QeldPrismaticCreate, {2.0, -1.5, 0.0, 0.0, 0.0, 2.5},
       6, -1, 0, -1, true},
      {"cylindrical, lock rows and the angular limit", QeldCylindricalCreate, {0.0, 0.0, 1.5, -2.0, 2.5}, 5, -1, 1, -1,
       false},
      {"cylindrical, rows across the slide and the linear limit", QeldCylindricalCreate, {2.0, -1.5, 0.0, 0.0, 3.0}, 5,
       -1, 0, -1, true},
      // Row 4 is the free linear limit's stop row, row 5 the angular motor's.
      {"cylindrical, the angular motor after a free linear limit at its stop", QeldCylindricalCreate,
       {0.0, 0.0, 0.0, 0.0, 0.0, 3.0}, 6, -1, 1, -1, false, 0},
  };
  std::mt19937 rng(2024);
  for (const DerivativeCase& k : cases) {
    for (int trial = 0; trial < 3; ++trial) {
      SCOPED_TRACE(std::string(k.name) + ", trial " + std::to_string(trial));
      QeldBaseConstraint* c = joint(k.create);
      randomPose(c, rng);
      if (k.fastSpin >= 0) (k.fastSpin == 0 ? a : b)->solverBody.flags |= QELDS_BODY_FAST_SPIN;
      if (k.motorizedLimit >= 0) QeldConstraintGetLimits(c)[k.motorizedLimit].controlMode = QELD_LIMIT_MOTORIZED;
      if (k.referenceSlot >= 0) setReferenceSlot(c, k.referenceSlot);
      if (k.stoppedLimit >= 0) {
        QeldcLimit* l = QeldConstraintGetLimits(c) + k.stoppedLimit;
        QeldSingleLimitSetStop(QeldLimitGetLowerLimit(l), 10.0);
        QeldSingleLimitSetStop(QeldLimitGetUpperLimit(l), 20.0);
        QeldLimitActivateLimits(l, 1);
      }
      setWeights(c, k.weights);

      ASSERT_EQ(build(c), k.rowsBuilt);
      gsConstraint(rows, c->header, 0);
      ASSERT_EQ(rows->gsCount, 1);
      Block K;
      for (int r = 0; r < 12; ++r)
        for (int col = 0; col < 12; ++col) K[r][col] = rows->gsBlocks[12 * r + col];
      EXPECT_NE(K, Block{});
      const Block D = differenced(c);
      const Block expected = k.transposedAngular ? angularBlocksTransposed(D) : D;
      for (int r = 0; r < 12; ++r)
        for (int col = 0; col < 12; ++col)
          EXPECT_NEAR(K[r][col], expected[r][col], 1e-6) << "K[" << r << "][" << col << "]";
      a->solverBody.flags &= ~QELDS_BODY_FAST_SPIN;
      b->solverBody.flags &= ~QELDS_BODY_FAST_SPIN;
      QeldConstraintDestroy(c);
    }
  }
}

// ---- Hand-checked terms ----

// Point term, a_i = (1, 0, 0) and λ = (0, 2, 0): slot i's (Θi, Θi) gains σ_i·outer(a_i, λ), a
// single ±2; no block for a slot at its centre of mass or without a solver body.
TEST_F(GeometricStiffness, ThePointTermActsOnlyThroughSlotsWithALever) {
  struct Case {
    const char* name;
    double s0, s1;  // x of the attachment points in the centre-of-mass frames
    bool body1;
    std::vector<Entry> expected;
  };
  const Case cases[] = {
      {"slot 0 with a lever", 1.0, 0.0, true, {{3, 4, 2.0}}},
      {"slot 1 with a lever", 0.0, 1.0, true, {{9, 10, -2.0}}},
      {"both levers", 1.0, 1.0, true, {{3, 4, 2.0}, {9, 10, -2.0}}},
      {"slot 1 without a solver body", 1.0, 1.0, false, {{3, 4, 2.0}}},
      {"a lever below 1e-7", 0.9e-7, 0.0, true, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    QeldBaseConstraint* c = joint(QeldBSJointCreate);
    setFrame(c, 0, kIdentity, k.s0, 0.0, 0.0);
    setFrame(c, 1, kIdentity, k.s1, 0.0, 0.0);
    if (!k.body1) c->header.solverBodies[1] = nullptr;
    setWeights(c, {0.0, 2.0, 0.0});
    expectOnly(run(gsBallAndSocket, c), k.expected);
    QeldConstraintDestroy(c);
  }
}

// The three world-axis rows count together: |w0| + |w1| + |w2| = 0.95 adds nothing, 1.0 adds.
TEST_F(GeometricStiffness, TheBallAndSocketsPointTermNeedsAWeightSumOfOne) {
  QeldBaseConstraint* c = joint(QeldBSJointCreate);
  setFrame(c, 0, kIdentity, 1.0, 0.5, 0.0);
  setWeights(c, {0.5, 0.4, 0.05});
  EXPECT_EQ(run(gsBallAndSocket, c), Block{});
  setWeights(c, {0.5, 0.5, 0.0});
  EXPECT_NE(run(gsBallAndSocket, c), Block{});
}

// A ball and socket along slot 1's axes is placed as along slot 0's: only the axes differ, so
// with the two frames turned alike the blocks are the same. For slot 1's axes this placement is
// not the derivative of Jᵀw (its rows turn with body 1 and act at p0), nor its transpose: it is
// the joint's established placement, pinned here.
TEST_F(GeometricStiffness, PositionRowsAlongSlot1sAxesArePlacedAsSlot0s) {
  std::mt19937 rng(5);
  QeldBaseConstraint* c = joint(QeldBSJointCreate);
  randomPose(c, rng);
  const double* T0 = a->solverBody.comTransform;
  const double* T1 = b->solverBody.comTransform;
  // Frame 1 gets frame 0's world axes: A1 = (F0's axes)·R1ᵀ, at its own point.
  double F0[16];
  QelMatrix4TMCompound(F0, c->header.frames[0], T0);
  double* A1 = c->header.frames[1];
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col)
      A1[4 * r + col] = F0[4 * r] * T1[4 * col] + F0[4 * r + 1] * T1[4 * col + 1] + F0[4 * r + 2] * T1[4 * col + 2];
  setWeights(c, {1.5, -2.0, 1.2});
  setReferenceSlot(c, 0);
  const Block along0 = run(gsBallAndSocket, c);
  setReferenceSlot(c, 1);
  const Block along1 = run(gsBallAndSocket, c);
  EXPECT_NE(along0, Block{});
  for (int r = 0; r < 12; ++r)
    for (int col = 0; col < 12; ++col) EXPECT_NEAR(along1[r][col], along0[r][col], 1e-12);
}

// The hinge's and the universal's rows 0..2 are the ball and socket's rows for the same linear
// axis reference slot (their builders read it alike), so with weights on those rows alone each
// block is the ball and socket's: world axes, or the axes of frame 0 or of frame 1.
TEST_F(GeometricStiffness, APointJointsFirstRowsFollowItsReferenceSlotAsTheBallAndSockets) {
  struct Case {
    Creator create;
    KindFn fn;
  };
  const Case kinds[] = {{QeldHingeCreate, gsHinge}, {QeldUniversalCreate, gsUniversal}};
  for (const Case& k : kinds) {
    for (int slot = -1; slot <= 1; ++slot) {
      std::mt19937 rng(31);
      QeldBaseConstraint* socket = joint(QeldBSJointCreate);
      QeldBaseConstraint* c = joint(k.create);
      randomPose(socket, rng);
      setReferenceSlot(socket, slot);
      setWeights(socket, {1.5, -2.0, 1.2});
      const Block expected = run(gsBallAndSocket, socket);
      SCOPED_TRACE(std::string(QeldJointKindGetInfo(c->header.kind)->name) + ", slot " + std::to_string(slot));
      for (int i = 0; i < 2; ++i)
        for (int e = 0; e < 16; ++e) c->header.frames[i][e] = socket->header.frames[i][e];
      setReferenceSlot(c, slot);
      setWeights(c, {1.5, -2.0, 1.2});
      EXPECT_NE(expected, Block{});
      EXPECT_EQ(run(k.fn, c), expected);
      QeldConstraintDestroy(c);
      QeldConstraintDestroy(socket);
    }
  }
}

// Frames along the world axes at the identity, weight 1 on row 3 or on row 4. With a body
// spinning fast the rows are Dot1 rows, each giving M = outer(u, p) with
//   (Θ0, Θ0) += Mᵀ, (Θ0, Θ1) −= M, (Θ1, Θ0) −= Mᵀ, (Θ1, Θ1) += M;
// slot 0 counts when both spin. Without, the two-row lock with w3 = (0, 1, 0) or (0, 0, 1).
TEST_F(GeometricStiffness, AHingesOrientationRowsFollowTheFastSpinningBody) {
  struct Case {
    const char* name;
    bool spin0, spin1;
    int row;
    std::vector<Entry> expected;
  };
  const Case cases[] = {
      {"slot 0: (x0, y1)", true, false, 3, {{4, 3, 1}, {3, 10, -1}, {10, 3, -1}, {9, 10, 1}}},
      {"both: (x0, y1)", true, true, 3, {{4, 3, 1}, {3, 10, -1}, {10, 3, -1}, {9, 10, 1}}},
      {"both: (x0, z1)", true, true, 4, {{5, 3, 1}, {3, 11, -1}, {11, 3, -1}, {9, 11, 1}}},
      {"slot 1: (y0, x1)", false, true, 3, {{3, 4, 1}, {4, 9, -1}, {9, 4, -1}, {10, 9, 1}}},
      {"slot 1: (z0, x1)", false, true, 4, {{3, 5, 1}, {5, 9, -1}, {9, 5, -1}, {11, 9, 1}}},
      {"neither: two-row lock, y row",
       false,
       false,
       3,
       {{3, 5, -0.5}, {3, 11, -0.5}, {11, 3, -0.5}, {11, 9, -0.5},
        {5, 3, 0.5}, {5, 9, 0.5}, {9, 5, 0.5}, {9, 11, 0.5}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    QeldBaseConstraint* c = joint(QeldHingeCreate);
    if (k.spin0) a->solverBody.flags |= QELDS_BODY_FAST_SPIN;
    if (k.spin1) b->solverBody.flags |= QELDS_BODY_FAST_SPIN;
    std::vector<double> w(16, 0.0);
    w[k.row] = 1.0;
    setWeights(c, w);
    expectOnly(run(gsHinge, c), k.expected);
    a->solverBody.flags &= ~QELDS_BODY_FAST_SPIN;
    b->solverBody.flags &= ~QELDS_BODY_FAST_SPIN;
    QeldConstraintDestroy(c);
  }
}

// The hinge's limit about x1 = (0, 0, 1) (its reference slot is 1) with w5 = 2: (Θ0, Θ1) −=
// 2·skew(z) and (Θ1, Θ1) += 2·skew(z). A free limit adds nothing for the same row.
TEST_F(GeometricStiffness, AHingeLimitAboutSlot1sAxisAddsTheAxialTerm) {
  QeldBaseConstraint* c = joint(QeldHingeCreate);
  double* F1 = c->header.frames[1];
  const double axes[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col) F1[4 * r + col] = axes[r][col];
  setWeights(c, {0, 0, 0, 0, 0, 2.0});
  QeldcLimit& limit = QeldConstraintGetLimits(c)[0];
  ASSERT_EQ(limit.referenceSlot, 1);
  EXPECT_EQ(run(gsHinge, c), Block{});
  limit.controlMode = QELD_LIMIT_MOTORIZED;
  expectOnly(run(gsHinge, c), {{3, 10, 2}, {4, 9, -2}, {9, 10, -2}, {10, 9, 2}});
}

// Which row's weight a kind's second limit takes: the rows of the first limit, as its builder
// writes them, come before it (none when free within its stops, a stop row when beyond one
// whatever the mode, a stop and a lock row when locked beyond a stop). Lambdas 2, 3, 5, 7 on rows 4 to 7; at the
// identity the second limit's axial term alone reaches the entry read (universal: about y1,
// K[9][11] = w; cylindrical: about x0, K[10][5] = −w).
TEST_F(GeometricStiffness, ALaterLimitTakesTheRowAfterTheEarlierLimitsRows) {
  struct Case {
    const char* name;
    Creator create;
    int mode0, state0, mode1, state1;
    double weight;
  };
  const int kFree = QELD_LIMIT_FREE, kLocked = QELD_LIMIT_LOCKED, kMotor = QELD_LIMIT_MOTORIZED;
  const int kIn = QELD_LIMIT_INACTIVE, kOut = QELD_LIMIT_EXCEEDED;
  const Case cases[] = {
      {"universal, limit 0 free", QeldUniversalCreate, kFree, kIn, kMotor, kIn, 2.0},
      {"universal, limit 0 motorized", QeldUniversalCreate, kMotor, kIn, kMotor, kIn, 3.0},
      {"universal, limit 0 free beyond a stop", QeldUniversalCreate, kFree, kOut, kMotor, kIn, 3.0},
      {"universal, limit 0 locked beyond a stop", QeldUniversalCreate, kLocked, kOut, kMotor, kIn, 5.0},
      {"universal, limit 1 locked beyond a stop", QeldUniversalCreate, kFree, kIn, kLocked, kOut, 2.0 + 3.0},
      {"universal, limit 1 free", QeldUniversalCreate, kMotor, kIn, kFree, kIn, 0.0},
      {"cylindrical, limit 0 free", QeldCylindricalCreate, kFree, kIn, kMotor, kIn, 2.0},
      {"cylindrical, limit 0 motorized", QeldCylindricalCreate, kMotor, kIn, kMotor, kIn, 3.0},
      {"cylindrical, limit 0 free beyond a stop", QeldCylindricalCreate, kFree, kOut, kMotor, kIn, 3.0},
      {"cylindrical, limit 1 free beyond a stop", QeldCylindricalCreate, kFree, kIn, kFree, kOut, 2.0},
      {"cylindrical, limit 0 locked beyond a stop", QeldCylindricalCreate, kLocked, kOut, kMotor, kIn, 5.0},
      {"cylindrical, limit 1 locked beyond a stop", QeldCylindricalCreate, kFree, kIn, kLocked, kOut, 2.0 + 3.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    QeldBaseConstraint* c = joint(k.create);
    QeldcLimit* limits = QeldConstraintGetLimits(c);
    limits[0].controlMode = k.mode0, limits[0].state = k.state0;
    limits[1].controlMode = k.mode1, limits[1].state = k.state1;
    setWeights(c, {0, 0, 0, 0, 2.0, 3.0, 5.0, 7.0});
    const bool universal = c->header.kind == kQeldKindUniversal;
    const Block K = run(universal ? gsUniversal : gsCylindrical, c);
    EXPECT_DOUBLE_EQ(universal ? K[9][11] : -K[10][5], k.weight);
    QeldConstraintDestroy(c);
  }
}

// Angular 3 takes the two-row lock on (w0, w1) with rotation about x enabled, else the
// three-row lock on (w0, w1, w2), whatever the fast-spin flags.
TEST_F(GeometricStiffness, Angular3ChoosesItsLockByTheRotationFlag) {
  std::mt19937 rng(13);
  QeldBaseConstraint* c = joint(QeldAngular3Create);
  randomPose(c, rng);
  a->solverBody.flags |= QELDS_BODY_FAST_SPIN;
  setWeights(c, {2.0, -1.5, 4.0});
  double qa[2][4];
  for (int i = 0; i < 2; ++i) QelQuaternionFromTM(qa[i], c->header.frames[i]);
  const double* qb0 = a->solverBody.quaternion;
  const double* qb1 = b->solverBody.quaternion;
  for (int enabled = 0; enabled < 2; ++enabled) {
    SCOPED_TRACE(enabled);
    QeldAngular3EnableRotation(c, enabled);
    double expected[12][12] = {};
    const double w[3] = {2.0, -1.5, 4.0};
    if (enabled)
      gsOrientationStiffness2(qb0, qb1, qa[0], qa[1], w, expected);
    else
      gsOrientationStiffness3(qb0, qb1, qa[0], qa[1], w, expected);
    EXPECT_NE(blockOf(expected), Block{});
    EXPECT_EQ(run(gsAngular3, c), blockOf(expected));
  }
}

// ---- In the row store ----

// The packer's call after each pushed constraint: a flagged hinge whose lambdas are all 0 keeps
// its block zero but is listed and has its five rows' threshold scales copied; a ball and
// socket pushed after it fills its own block; an unsupported kind gets the storage, no entry.
TEST_F(GeometricStiffness, EveryHandledConstraintIsListedWithItsRowScales) {
  QeldBaseConstraint* hinge = joint(QeldHingeCreate);
  QeldBaseConstraint* socket = joint(QeldBSJointCreate);
  QeldBaseConstraint* distance = joint(QeldDistanceCreate);
  for (int k = 0; k < 16; ++k) hinge->header.geometricStiffness.thresholdScale[k] = 1.0 + k;
  setFrame(socket, 0, kIdentity, 1.0, 0.0, 0.0);
  setWeights(socket, {0.0, 2.0, 0.0});
  setWeights(hinge, {});

  ASSERT_EQ(QeldsConstraintsReset(rows, 48, 8, 4), true);
  ASSERT_EQ(rows->gsBlocks, nullptr);
  ASSERT_EQ(hinge->addRows(rows, &hinge->header, &params), 5);
  gsConstraint(rows, distance->header, 0);  // an unsupported kind at a valid index
  ASSERT_NE(rows->gsBlocks, nullptr);
  EXPECT_EQ(rows->gsCount, 0);

  gsConstraint(rows, hinge->header, 0);
  ASSERT_EQ(socket->addRows(rows, &socket->header, &params), 3);
  gsConstraint(rows, socket->header, 1);
  ASSERT_EQ(rows->gsCount, 2);
  EXPECT_EQ(rows->gsList[0], 0);
  EXPECT_EQ(rows->gsList[1], 1);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(rows->gsRowScales[k], 1.0 + k);
  for (int k = 5; k < 8; ++k) EXPECT_EQ(rows->gsRowScales[k], 1.0);
  for (int e = 0; e < 144; ++e) {
    EXPECT_EQ(rows->gsBlocks[e], 0.0);
    EXPECT_EQ(rows->gsBlocks[144 + e], e == 12 * 3 + 4 ? 2.0 : 0.0);
  }
}

TEST_F(GeometricStiffness, SupportedKinds) {
  QeldBaseConstraint* c = joint(QeldBSJointCreate);
  for (int kind = -1; kind < kQeldKindCount; ++kind) {
    c->header.kind = kind;
    const bool supported = kind == 0 || kind == 1 || kind == 2 || kind == 8 || kind == 13 || kind == 22;
    EXPECT_EQ(gsIsSupported(c->header), supported) << "kind " << kind;
  }
  c->header.kind = kQeldKindBSJoint;
}

// Calls without meaning change nothing and say so once: the store keeps its list, the block
// its values.
TEST_F(GeometricStiffness, MeaninglessCallsAreRefused) {
  QeldBaseConstraint* hinge = joint(QeldHingeCreate);
  setWeights(hinge, {0.0, 0.0, 0.0, 2.0});
  ASSERT_EQ(build(hinge), 5);
  double K[12][12] = {};
  const GeometricStiffnessBcl& gs = hinge->header.geometricStiffness;
  struct Case {
    const char* message;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"gsConstraint: Row store is null.\n", [&] { gsConstraint(nullptr, hinge->header, 0); }},
      {"gsConstraint: Constraint 1 is not in the store (1 constraints).\n",
       [&] { gsConstraint(rows, hinge->header, 1); }},
      {"gsConstraint: Constraint -1 is not in the store (1 constraints).\n",
       [&] { gsConstraint(rows, hinge->header, -1); }},
      {"gsHinge: Joint is null.\n", [&] { gsHinge(rows, nullptr, 0, gs, K); }},
      {"gsPrismatic: The header is of kind 1, not 2.\n", [&] { gsPrismatic(rows, &hinge->header, 0, gs, K); }},
      {"gsHinge: Weight 4 is not finite.\n",
       [&] {
         hinge->header.lambda[4] = std::nan("");
         gsHinge(rows, &hinge->header, 0, gs, K);
         hinge->header.lambda[4] = 0.0;
       }},
      {"gsHinge: The terms would not be finite.\n",
       [&] {
         // The point term's 2·1e308 overflows.
         hinge->header.lambda[1] = 1e308;
         hinge->header.frames[0][12] = 2.0;
         gsHinge(rows, &hinge->header, 0, gs, K);
         hinge->header.lambda[1] = 0.0;
         hinge->header.frames[0][12] = 0.0;
       }},
      {"gsHinge: Linear axis reference slot 2 is not 0 or 1.\n",
       [&] {
         setReferenceSlot(hinge, 2);
         gsHinge(rows, &hinge->header, 0, gs, K);
         setReferenceSlot(hinge, -1);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    ZyTest::LogCapture log;
    k.call();
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(rows->gsCount, 0);
    EXPECT_EQ(blockOf(K), Block{});
  }
}

// ---- In a world step ----

// A unit mass hung level at (1, 0, 0) on a hinge about y at the origin, its point rows relaxed
// to stiffness 100 and damping 1, stepped twice at h = 1/60: the first solve gives the
// multipliers, the second packing lists the flagged hinge with a block of its weights (lambda
// scale 1000), and the solver's setup raises the damping of row 1 (along y, acting at the lever
// x = 1 that the vertical load turns about z), so that its γ ends below the
// γ = 1/(1 + 0.01·1·60) of the same hinge unflagged.
TEST(GeometricStiffnessInAStep, TheStepListsAFlaggedHingeAndDampsItsRows) {
  QeldsInitialize();
  double gammas[2] = {};
  for (int flagged = 0; flagged < 2; ++flagged) {
    SCOPED_TRACE(flagged);
    QeldWorld* world = QeldWorldCreate(4, 4);
    QeldWorldSetGravity(world, 0.0, 0.0, -9.81);
    QeldWorldSetAutoDisable(world, 0);
    QeldBody* body = QeldBodyCreate(world);
    QeldBodySetPosition(body, 1.0, 0.0, 0.0);
    QeldBodyEnable(body, true);
    QeldBaseConstraint* hinge = QeldHingeCreate(world);
    QeldConstraintSetBodies(hinge, body, nullptr);
    QeldConstraintSetPosition(hinge, 0.0, 0.0, 0.0);
    QeldConstraintSetAxes(hinge, 0.0, 1.0, 0.0, 1.0, 0.0, 0.0);
    for (int row = 0; row < 3; ++row) QeldConstraintRelaxConstraint(hinge, row, 100.0, 1.0, 0.0);
    QeldConstraintEnable(hinge);
    hinge->header.geometricStiffness.enabled = static_cast<uint8_t>(flagged);
    gsApplyParams(hinge, 1.0 / 60.0, 1e-3, 1000.0, kScalingConstant);
    for (int n = 0; n < 2; ++n) {
      QeldWorldStep(world, 1.0 / 60.0);
      QeldWorldIntegrate(world);
    }
    const QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(world->solverFrames, 0);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->gsCount, flagged);
    if (flagged) {
      EXPECT_EQ(rows->gsList[0], 0);
      bool any = false;
      for (int e = 0; e < 144; ++e) {
        EXPECT_TRUE(std::isfinite(rows->gsBlocks[e]));
        any = any || rows->gsBlocks[e] != 0.0;
      }
      EXPECT_TRUE(any);
    }
    gammas[flagged] = rows->gamma[1];
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(body->transform[12 + k]));
    QeldWorldDestroy(world);
  }
  EXPECT_NEAR(gammas[0], 1.0 / 1.6, 1e-12);
  EXPECT_LT(gammas[1], gammas[0]);
}

// A builder that pushes two one-row constraints along z on the constraint's bodies.
int twoConstraints(QeldsConstraints* rows, QeldcConstraintHeader* h, const QeldcConstraintParameters*) {
  if (h->partitionCounter != 0) return 0;
  double J[6] = {0.0, 0.0, 1.0, 0.0, 0.0, 0.0};
  double* table[kQeldConstraintMaxBodies] = {J, J, J, J, J, J};
  QeldsInputRowFactors factors{};
  factors.J = table;
  int pushed = 0;
  for (int i = 0; i < 2; ++i) {
    rows->lower[rows->rowCount] = -DBL_MAX;
    rows->upper[rows->rowCount] = DBL_MAX;
    pushed += QeldsConstraintsPushConstraint(rows, &factors, h->solverBodies, h->bodyCount, 1, h->kind) ? 1 : 0;
  }
  return pushed;
}
int noRows(QeldsConstraints*, QeldcConstraintHeader*, const QeldcConstraintParameters*) { return 0; }

// The list names the store slot the hinge was pushed as, also when an earlier builder of the
// partition pushed two constraints and another pushed none (so that the partition's position of
// the hinge is not its store slot). The hinge's slot is the one with its five rows.
TEST(GeometricStiffnessInAStep, TheListNamesTheStoreSlotOfTheConstraintJustPushed) {
  QeldsInitialize();
  QeldWorld* world = QeldWorldCreate(4, 4);
  QeldWorldSetAutoDisable(world, 0);
  QeldBody* body = QeldBodyCreate(world);
  QeldBodyEnable(body, true);
  // The body lists its newest constraint first: the hinge is packed last.
  QeldBaseConstraint* hinge = QeldHingeCreate(world);
  QeldConstraintSetBodies(hinge, body, nullptr);
  QeldConstraintEnable(hinge);
  hinge->header.geometricStiffness.enabled = 1;
  const QeldcAddRowsFn builders[2] = {noRows, twoConstraints};
  for (int i = 0; i < 2; ++i) {
    QeldBaseConstraint* c = BaseConstraintCreate(world);
    c->header.kind = kQeldKindHinge;
    c->header.rowCapacity = 2;
    c->addRows = builders[i];
    QeldConstraintSetBodies(c, body, nullptr);
    QeldConstraintEnable(c);
  }
  QeldWorldStep(world, 1.0 / 60.0);
  const QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(world->solverFrames, 0);
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->constraintCount, 3);
  int slot = -1;
  for (int i = 0; i < rows->constraintCount; ++i)
    if (rows->blockRows[rows->constraintFirstBlock[i]] == 5) slot = i;
  ASSERT_EQ(rows->gsCount, 1);
  EXPECT_EQ(rows->gsList[0], slot);
  QeldWorldIntegrate(world);
  QeldWorldDestroy(world);
}

// ---- Scaling of the weights ----

// Adaptive at h = 0.01 (log10(1/h) = 2): λ = 0 gives ln(1e-7)/2 − 4 < 0.1, so 0.1·scale; |λ| =
// e^12 gives 12/2 − 4 = 2, so 2·scale. Constant sets both arrays alike.
TEST_F(GeometricStiffness, ApplyParamsScalesTheWeights) {
  QeldBaseConstraint* c = joint(QeldHingeCreate);
  GeometricStiffnessBcl& gs = c->header.geometricStiffness;
  c->header.lambda[3] = -std::exp(12.0);
  gsApplyParams(c, 0.01, 2.5, 3.0, kScalingAdaptive);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(gs.thresholdScale[k], 2.5);
    EXPECT_NEAR(gs.lambdaScale[k], k == 3 ? 6.0 : 0.3, 1e-12) << k;
  }
  gsApplyParams(c, 123.0, 0.5, 4.0, kScalingConstant);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(gs.thresholdScale[k], 0.5);
    EXPECT_EQ(gs.lambdaScale[k], 4.0);
  }
}

// One table for the record: each refused call names itself, and both arrays keep their values.
TEST_F(GeometricStiffness, ApplyParamsRefusesValuesWithoutMeaning) {
  QeldBaseConstraint* c = joint(QeldHingeCreate);
  GeometricStiffnessBcl& gs = c->header.geometricStiffness;
  gsApplyParams(c, 0.01, 2.0, 3.0, kScalingConstant);
  const double nan = std::nan("");
  const auto call = [&](double h, double ts, double ls, int t) {
    return [=] { gsApplyParams(c, h, ts, ls, static_cast<eGeometricStiffnessScalingType>(t)); };
  };
  const ZyTest::Refusal cases[] = {
      {"gsApplyParams: Scaling type 2 is not 0 or 1.\n", call(0.01, 1.0, 1.0, 2),
       [&] { return gs.thresholdScale[0]; }},
      {"gsApplyParams: Scaling type -1 is not 0 or 1.\n", call(0.01, 1.0, 1.0, -1),
       [&] { return gs.lambdaScale[0]; }},
      {"gsApplyParams: Threshold scale nan is not finite and non-negative.\n", call(0.01, nan, 1.0, 0),
       [&] { return gs.thresholdScale[15]; }},
      {"gsApplyParams: Threshold scale -1 is not finite and non-negative.\n", call(0.01, -1.0, 1.0, 0),
       [&] { return gs.thresholdScale[0]; }},
      {"gsApplyParams: Lambda scale inf is not finite and non-negative.\n", call(0.01, 1.0, INFINITY, 0),
       [&] { return gs.lambdaScale[0]; }},
      {"gsApplyParams: Lambda scale -2 is not finite and non-negative.\n", call(0.01, 1.0, -2.0, 1),
       [&] { return gs.lambdaScale[0]; }},
      {"gsApplyParams: The step 0 is not positive and finite.\n", call(0.0, 1.0, 1.0, 1),
       [&] { return gs.lambdaScale[7]; }},
      {"gsApplyParams: The step nan is not positive and finite.\n", call(nan, 1.0, 1.0, 1),
       [&] { return gs.thresholdScale[7]; }},
      // log10(1/h) = 0: a multiplier above 1 would be scaled without bound.
      {"gsApplyParams: The scale of row 0 would not be finite.\n",
       [&] {
         c->header.lambda[0] = 5.0;
         gsApplyParams(c, 1.0, 1.0, 1.0, kScalingAdaptive);
         c->header.lambda[0] = 0.0;
       },
       [&] { return gs.lambdaScale[0]; }},
  };
  ZyTest::expectRefused(cases, &gs, sizeof gs);
  ZyTest::LogCapture log;
  gsApplyParams(nullptr, 0.01, 1.0, 1.0, kScalingConstant);
  EXPECT_TRUE(log.contains("gsApplyParams: Constraint is null.\n", Zy::kLogDebug));
}

}  // namespace
