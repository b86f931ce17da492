#pragma once
// Partitioned scenes for the Schur-complement coupling tests, packed the way the world packs
// them: bodies, primary partitions (disjoint bodies) and secondary partitions (constraints
// between bodies of primaries) with hand-written rows, pushed with QeldsConstraintsPushConstraint
// into the slots of any coupler (QeldsConstraintFramesCreate type 0, 1 or 2), and stepped with
// QeldsStep. The reference of a coupled solve is the monolithic one: every constraint in a single
// partition, solved once by the standard solver (a type-0 coupler with one slot).
//
//   SchurChain::Scene scene = SchurChain::chain();            // the 4-body chain, cut in two
//   QeldsConstraintFrames* frames = QeldsConstraintFramesCreate(QelMemoryAPI, 1);
//   scene.step(frames);                                        // pack + QeldsStep(frames, 1)
//   std::vector<double> coupled = scene.lambda(frames);        // every row, partition order
//   std::vector<double> expected = scene.monolithicLambda();  // same row order
//
// Rows are numbered partition by partition in slot order (primaries first), each partition's
// constraints in push order: that is also the row order of the monolithic partition.
//
// randomScene() draws bodies, rows, bounds and warm-start index states at random; denseSchur()
// computes, with dense Eigen matrices, the Schur term S = Kᵀ A_FF⁻¹ K and the right-hand-side term
// deltab = Kᵀ A_FF⁻¹ (b_F − A_FT λ_T) + A_sT λ_T that a primary hands its secondary, from the two
// row stores as the setup left them (G = J M⁻¹ rows, epsilon, base right-hand side, λ, states).
#include <DovAssocArray.h>
#include <Eigen/Dense>
#include <QelMemoryAPI.h>
#include <QeldConstraintKind.h>
#include <QeldsBody.h>
#include <QeldsConstraintFrames.h>
#include <QeldsConstraints.h>
#include <QeldsParameters.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace SchurChain {

constexpr double kGravity = 9.80665;

using Row6 = std::array<double, 6>;  // linear x, y, z, angular x, y, z

// One row: its Jacobian per body slot of the constraint, bounds, softness, friction link and the
// warm-start multiplier and index state the builder writes.
struct Row {
  std::vector<Row6> J;
  double lo = -DBL_MAX;
  double hi = DBL_MAX;
  double eps = 0.0;
  int ref = -1;  // distance back to the normal row of a scaled friction row
  double mu = 0.0;
  double lambda = 0.0;
  int state = 0;
};

struct Constraint {
  int kind = kQeldKindBSJoint;
  std::vector<int> bodies;  // Scene body indices, one block each
  std::vector<Row> rows;
};

struct Partition {
  std::vector<int> bodies;  // Scene body indices, in the partition's body-list order
  std::vector<Constraint> constraints;
  int sliceKey = 0;  // a secondary is coupled to the primaries of its key
  int rowCount() const {
    int n = 0;
    for (const Constraint& c : constraints) n += static_cast<int>(c.rows.size());
    return n;
  }
};

inline void cross(const double* u, const double* v, double* out) {
  out[0] = u[1] * v[2] - u[2] * v[1];
  out[1] = u[2] * v[0] - u[0] * v[2];
  out[2] = u[0] * v[1] - u[1] * v[0];
}

class Scene {
 public:
  Scene() = default;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // A box of the given mass and side 1 centred at (x, y, z), at rest; gravity is applied by step.
  int addBody(double mass, double x, double y, double z) {
    mBodies.emplace_back();
    _QeldsBody* b = &mBodies.back().body;
    QeldsBodyInit(b);
    QeldsBodySetMass(b, mass);
    const double I = mass / 6.0;
    const double tensor[9] = {I, 0, 0, 0, I, 0, 0, 0, I};
    QeldsBodySetInertiaTensor(b, tensor);
    b->comTransform[12] = x;
    b->comTransform[13] = y;
    b->comTransform[14] = z;
    return static_cast<int>(mBodies.size()) - 1;
  }
  _QeldsBody* body(int i) { return &mBodies[i].body; }
  const _QeldsBody* body(int i) const { return &mBodies[i].body; }
  int bodyCount() const { return static_cast<int>(mBodies.size()); }
  // A force every step applies to body i besides its weight.
  void push(int i, double fx, double fy, double fz) { mPushes.push_back({i, {fx, fy, fz}}); }

  // Ball-and-socket rows keeping the point p of body a on body b (b = -1: on the world), one row
  // per world axis d:
  //   C = x_a + r_a - (x_b + r_b),   J_a = [ dᵀ  (r_a × d)ᵀ ],   J_b = [ -dᵀ  -(r_b × d)ᵀ ]
  // with r_i = p - x_i.
  Constraint ballJoint(int a, int b, const double* p, double eps = 1e-8) const {
    Constraint c;
    c.kind = kQeldKindBSJoint;
    c.bodies = b < 0 ? std::vector<int>{a} : std::vector<int>{a, b};
    for (int axis = 0; axis < 3; ++axis) {
      double d[3] = {0, 0, 0};
      d[axis] = 1.0;
      c.rows.push_back(pointRow(c.bodies, p, d, eps));
    }
    return c;
  }
  // A contact at p with normal n pushing body a along n (and body b, -1 for the world, along -n):
  // the normal row, 0 <= λ, with rowsPerContact - 1 scaled-box friction rows along two tangents
  // (box [0, 0] until scaled, coefficient mu). Same Jacobian form as ballJoint with d = n, t1, t2.
  Constraint contact(int a, int b, const double* p, const double* n, int rowsPerContact = 1, double mu = 0.5,
                     double eps = 1e-8) const {
    Constraint c;
    c.kind = kQeldKindContact;
    c.bodies = b < 0 ? std::vector<int>{a} : std::vector<int>{a, b};
    const double e[3] = {std::abs(n[0]) < 0.9 ? 1.0 : 0.0, std::abs(n[0]) < 0.9 ? 0.0 : 1.0, 0.0};
    double t1[3], t2[3];
    cross(n, e, t2);
    const double l = std::sqrt(t2[0] * t2[0] + t2[1] * t2[1] + t2[2] * t2[2]);
    for (double& v : t2) v /= l;
    cross(t2, n, t1);
    const double* directions[3] = {n, t1, t2};
    for (int k = 0; k < rowsPerContact; ++k) {
      Row r = pointRow(c.bodies, p, directions[k], eps);
      r.lo = 0.0;
      r.hi = k == 0 ? DBL_MAX : 0.0;
      if (k > 0) {
        r.ref = k;
        r.mu = mu;
      }
      c.rows.push_back(r);
    }
    return c;
  }

  // Sizes the coupler's slots for the partitions (the last secondaryCount secondary), gives each
  // the step h, the solver id and the coupling budget, and packs its rows.
  void pack(QeldsConstraintFrames* frames, int solverId = 0, int budget = 5, double h = 1.0 / 60.0) {
    const int n = static_cast<int>(partitions.size());
    mCounts.assign(3 * n, 0);
    mOffsets.assign(n, 0);
    mNoAddedMass.assign(n, 0);
    mSliceKeys.assign(n, 0);
    mBodyArray.clear();
    for (int p = 0; p < n; ++p) {
      mCounts[p] = static_cast<int>(partitions[p].constraints.size());
      mCounts[n + p] = static_cast<int>(partitions[p].bodies.size());
      mCounts[2 * n + p] = partitions[p].rowCount();
      mOffsets[p] = static_cast<int>(mBodyArray.size());
      mSliceKeys[p] = partitions[p].sliceKey;
      for (int i : partitions[p].bodies) mBodyArray.push_back(body(i));
    }
    QeldsConstraintFramesResizeIfNeeded(frames, 0, n, mCounts.data(), mCounts.data() + n, mCounts.data() + 2 * n,
                                        mBodyArray.data(), mOffsets.data(), nullptr, secondaryCount,
                                        mNoAddedMass.data(), 0, mSliceKeys.data());
    mMaps.resize(n);
    for (int p = 0; p < n; ++p) {
      QeldsParameters* params = QeldsConstraintFramesGetParameters(frames, p);
      params->h = h;
      params->constraintSolverId = solverId;
      QeldsConstraintFramesSetFrameCouplingIterations(frames, p, budget);
      QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(frames, p);
      packPartition(partitions[p], rows, mMaps[p]);
      QeldsConstraintsSetType(rows, p >= n - secondaryCount ? 1 : 0);
    }
  }

  // Bodies back at rest with their weight and pushes, then pack and one final-slice step.
  int step(QeldsConstraintFrames* frames, int solverId = 0, int budget = 5, double h = 1.0 / 60.0) {
    applyForces();
    pack(frames, solverId, budget, h);
    return QeldsStep(frames, 1);
  }

  // Every multiplier of the last step, partition by partition.
  std::vector<double> lambda(QeldsConstraintFrames* frames) const {
    std::vector<double> out;
    for (int p = 0; p < static_cast<int>(partitions.size()); ++p) {
      const QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(frames, p);
      out.insert(out.end(), rows->lambda, rows->lambda + rows->rowCount);
    }
    return out;
  }

  // The same rows as one partition holding every body, solved once by the standard solver with
  // the same warm start; in the row order of lambda(). The bodies are left as that solve left them.
  std::vector<double> monolithicLambda(double h = 1.0 / 60.0) {
    Partition all;
    for (int i = 0; i < bodyCount(); ++i) all.bodies.push_back(i);
    for (const Partition& p : partitions)
      all.constraints.insert(all.constraints.end(), p.constraints.begin(), p.constraints.end());
    QeldsConstraintFrames* frames = QeldsConstraintFramesCreate(QelMemoryAPI, 0);
    applyForces();
    const int counts[3] = {static_cast<int>(all.constraints.size()), bodyCount(), all.rowCount()};
    std::vector<_QeldsBody*> bodies;
    for (int i = 0; i < bodyCount(); ++i) bodies.push_back(body(i));
    const int offset = 0;
    const uint8_t noAddedMass = 0;
    QeldsConstraintFramesResizeIfNeeded(frames, 0, 1, counts, counts + 1, counts + 2, bodies.data(), &offset,
                                        nullptr, 0, &noAddedMass, 0, nullptr);
    QeldsParameters* params = QeldsConstraintFramesGetParameters(frames, 0);
    params->h = h;
    params->constraintSolverId = 0;
    QeldsConstraintFramesSetFrameCouplingIterations(frames, 0, 0);
    Map map;
    packPartition(all, QeldsConstraintFramesGetConstraints(frames, 0), map);
    QeldsStep(frames, 1);
    const QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(frames, 0);
    std::vector<double> out(rows->lambda, rows->lambda + rows->rowCount);
    QeldsConstraintFramesDestroy(frames);
    return out;
  }

  // Rest, weight and pushes: the state of the bodies at the start of a world step.
  void applyForces() {
    for (Box& box : mBodies) {
      QeldsBodyResetDynamics(&box.body);
      box.body.force[2] = -kGravity * box.body.mass;
    }
    for (const Push& p : mPushes)
      for (int k = 0; k < 3; ++k) body(p.body)->force[k] += p.force[k];
  }

  // The rows of a packed row store as dense n × 6B matrices over all B bodies of the scene
  // (columns 6 i .. 6 i + 5 for body i): J, or G = J M⁻¹ when massWeighted (as the setup wrote it).
  Eigen::MatrixXd dense(const QeldsConstraints* rows, bool massWeighted) const {
    Eigen::MatrixXd out = Eigen::MatrixXd::Zero(rows->rowCount, 6 * bodyCount());
    for (int b = 0; b < rows->blockCount; ++b) {
      const int i = indexOf(rows->blockBody[b]);
      const double* J = massWeighted ? rows->blockG[b] : rows->blockJ[b];
      for (int r = 0; r < rows->blockRows[b]; ++r)
        for (int c = 0; c < 6; ++c) out(rows->blockFirstRow[b] + r, 6 * i + c) += J[6 * r + c];
    }
    return out;
  }

  int indexOf(const _QeldsBody* b) const {
    for (int i = 0; i < bodyCount(); ++i)
      if (body(i) == b) return i;
    return -1;
  }

  std::vector<Partition> partitions;  // primaries first, then secondaryCount secondaries
  int secondaryCount = 0;

 private:
  // One row through the point p along d for the constraint's bodies (first +, second -).
  Row pointRow(const std::vector<int>& bodies, const double* p, const double* d, double eps) const {
    Row r;
    r.eps = eps;
    for (size_t s = 0; s < bodies.size(); ++s) {
      const _QeldsBody* b = body(bodies[s]);
      const double sign = s == 0 ? 1.0 : -1.0;
      const double arm[3] = {p[0] - b->comTransform[12], p[1] - b->comTransform[13], p[2] - b->comTransform[14]};
      double axd[3];
      cross(arm, d, axd);
      r.J.push_back({sign * d[0], sign * d[1], sign * d[2], sign * axd[0], sign * axd[1], sign * axd[2]});
    }
    return r;
  }

  struct Map {
    std::vector<DovAssocArrayEntry> entries;
    DovAssocArray array{};
  };

  // What the packer and the builders do: index map (body slot = position in the body list),
  // reset, then every constraint's rows written at the current row count and pushed.
  void packPartition(const Partition& part, QeldsConstraints* rows, Map& map) {
    map.entries.resize(part.bodies.size());
    for (size_t i = 0; i < part.bodies.size(); ++i) map.entries[i] = {body(part.bodies[i]), static_cast<int>(i)};
    map.array.count = static_cast<int>(map.entries.size());
    map.array.entries = map.entries.data();
    DovAssocArraySort(&map.array);
    QeldsConstraintsSetIndices(rows, &map.array);
    QeldsConstraintsReset(rows, (part.rowCount() + 3) / 4 * 4, static_cast<int>(part.constraints.size()),
                          static_cast<int>(part.bodies.size()));
    for (const Constraint& c : part.constraints) {
      const int first = rows->rowCount;
      const int m = static_cast<int>(c.rows.size());
      std::vector<std::vector<double>> tables(c.bodies.size(), std::vector<double>(6 * m));
      for (int k = 0; k < m; ++k) {
        const Row& r = c.rows[k];
        rows->lower[first + k] = r.lo;
        rows->upper[first + k] = r.hi;
        rows->epsilon[first + k] = r.eps;
        rows->frictionReference[first + k] = r.ref;
        rows->frictionCoefficient[first + k] = r.mu;
        rows->lambda[first + k] = r.lambda;
        rows->indexState[first + k] = r.state;
        if (r.ref != -1) ++rows->scaledBoxCount;
        for (size_t s = 0; s < c.bodies.size(); ++s)
          for (int e = 0; e < 6; ++e) tables[s][6 * k + e] = r.J[s][e];
      }
      std::vector<double*> table;
      std::vector<_QeldsBody*> slots;
      for (size_t s = 0; s < c.bodies.size(); ++s) {
        table.push_back(tables[s].data());
        slots.push_back(body(c.bodies[s]));
      }
      QeldsInputRowFactors factors{};
      factors.J = table.data();
      QeldsConstraintsPushConstraint(rows, &factors, slots.data(), static_cast<int>(slots.size()), m, c.kind);
    }
    QeldsConstraintsSetIndices(rows, nullptr);
  }

  // The world's body pool keeps records on 16 bytes; a deque keeps their addresses.
  struct alignas(16) Box {
    _QeldsBody body;
  };
  struct Push {
    int body;
    double force[3];
  };
  std::deque<Box> mBodies;
  std::vector<Push> mPushes;
  std::vector<int> mCounts, mOffsets, mSliceKeys;
  std::vector<uint8_t> mNoAddedMass;
  std::vector<_QeldsBody*> mBodyArray;
  std::deque<Map> mMaps;
};

// Four unit boxes of masses 1, 2, 3, 4 in a row along x (centres at x = 0.5, 1.5, 2.5, 3.5),
// box 0 hung from the world by a ball joint at the origin and each box joined to the next by a
// ball joint at the face between them (x = 1, 2, 3); box 3 rests on a ground contact under its
// far end (3.5, 0, -0.5), and a contact from above touches box 2 at (2.5, 0, 0.5) (it holds
// nothing: box 2 moves away from it, so its row ends at its lower bound 0).
//
// Cut at the joint between boxes 1 and 2: primary 0 = {boxes 0, 1: world joint, joint 0-1},
// primary 1 = {boxes 2, 3: joint 2-3, ground contact, top contact}, secondary = {boxes 1, 2:
// joint 1-2}. 14 rows: 3 + 3 | 3 + 1 + 1 | 3. Box 3 is also pushed sideways by 3 N along y, so
// that every joint carries force along all three axes. withSecondary false leaves joint 1-2 out
// (two uncoupled halves and no secondary partition).
inline void buildChain(Scene& s, bool withSecondary = true) {
  for (int i = 0; i < 4; ++i) s.addBody(1.0 + i, 0.5 + i, 0.0, 0.0);
  s.push(3, 0.0, 3.0, 0.0);
  const double origin[3] = {0, 0, 0}, face1[3] = {1, 0, 0}, face2[3] = {2, 0, 0}, face3[3] = {3, 0, 0};
  const double under[3] = {3.5, 0, -0.5}, top[3] = {2.5, 0, 0.5};
  const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
  Partition left, right, cut;
  left.bodies = {0, 1};
  left.constraints = {s.ballJoint(0, -1, origin), s.ballJoint(1, 0, face1)};
  right.bodies = {2, 3};
  right.constraints = {s.ballJoint(3, 2, face3), s.contact(3, -1, under, up), s.contact(2, -1, top, down)};
  cut.bodies = {1, 2};
  cut.constraints = {s.ballJoint(2, 1, face2)};
  s.partitions = {left, right};
  if (withSecondary) s.partitions.push_back(cut);
  s.secondaryCount = withSecondary ? 1 : 0;
}

// Random scene: `primaries` primary partitions of bodiesPerPrimary boxes (random masses 0.5 to 3
// and positions in a 4 m cube), each with constraintsPerPrimary constraints of 1 to 4 random rows
// on one or two of its bodies; one secondary partition of secondaryConstraints constraints, each
// between bodies of two different primaries or, one in four, two bodies of the same primary.
// Every row has epsilon 0.05 to 0.5 (so A is safely positive definite), bounds drawn from
// unbounded, [0, inf), (-inf, 0] and a box, and a warm start that is free (λ random inside) or
// at a finite bound (λ that bound), so the primaries' free and tight sets are random too.
inline void buildRandom(Scene& s, std::mt19937& rng, int primaries, int bodiesPerPrimary, int constraintsPerPrimary,
                        int secondaryConstraints) {
  std::uniform_real_distribution<double> u(-1.0, 1.0), mass(0.5, 3.0), eps(0.05, 0.5);
  std::uniform_int_distribution<int> rowCount(1, 4), kind(0, 3), pick(0, bodiesPerPrimary - 1);
  std::uniform_int_distribution<int> whichPrimary(0, primaries - 1), coin(0, 1), oneInFour(0, 3);
  auto randomRow = [&](size_t blocks) {
    Row r;
    for (size_t k = 0; k < blocks; ++k) r.J.push_back({u(rng), u(rng), u(rng), u(rng), u(rng), u(rng)});
    r.eps = eps(rng);
    switch (kind(rng)) {
      case 0: r.lo = -DBL_MAX; r.hi = DBL_MAX; break;
      case 1: r.lo = 0.0; r.hi = DBL_MAX; break;
      case 2: r.lo = -DBL_MAX; r.hi = 0.0; break;
      default: r.lo = -0.5 - 0.5 * std::abs(u(rng)); r.hi = 0.5 + 0.5 * std::abs(u(rng)); break;
    }
    const bool atBound = coin(rng) == 1 && (r.lo != -DBL_MAX || r.hi != DBL_MAX);
    if (atBound && r.lo != -DBL_MAX) {
      r.state = 2;
      r.lambda = r.lo;
    } else if (atBound) {
      r.state = 4;
      r.lambda = r.hi;
    } else {
      r.state = 0;
      const double lo = r.lo == -DBL_MAX ? -1.0 : r.lo, hi = r.hi == DBL_MAX ? 1.0 : r.hi;
      r.lambda = lo + (hi - lo) * 0.5 * (1.0 + u(rng));
    }
    return r;
  };
  auto randomConstraint = [&](std::vector<int> bodies) {
    Constraint c;
    c.kind = kQeldKindUserConstraint;
    c.bodies = std::move(bodies);
    const int m = rowCount(rng);
    for (int k = 0; k < m; ++k) c.rows.push_back(randomRow(c.bodies.size()));
    return c;
  };
  s.partitions.assign(primaries, Partition{});
  for (int p = 0; p < primaries; ++p) {
    for (int k = 0; k < bodiesPerPrimary; ++k)
      s.partitions[p].bodies.push_back(s.addBody(mass(rng), 2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)));
    for (int c = 0; c < constraintsPerPrimary; ++c) {
      const int a = pick(rng), b = pick(rng);
      std::vector<int> bodies = {s.partitions[p].bodies[a]};
      if (b != a && coin(rng)) bodies.push_back(s.partitions[p].bodies[b]);
      s.partitions[p].constraints.push_back(randomConstraint(bodies));
    }
  }
  Partition secondary;
  for (int c = 0; c < secondaryConstraints; ++c) {
    const int p = whichPrimary(rng);
    int q = whichPrimary(rng);
    if (primaries > 1 && oneInFour(rng) != 0)
      while (q == p) q = whichPrimary(rng);
    else
      q = p;
    int a = s.partitions[p].bodies[pick(rng)], b = s.partitions[q].bodies[pick(rng)];
    if (a == b) b = s.partitions[q].bodies[(pick(rng) + 1) % bodiesPerPrimary];
    std::vector<int> bodies = a == b ? std::vector<int>{a} : std::vector<int>{a, b};
    secondary.constraints.push_back(randomConstraint(bodies));
    for (int i : bodies)
      if (std::find(secondary.bodies.begin(), secondary.bodies.end(), i) == secondary.bodies.end())
        secondary.bodies.push_back(i);
  }
  s.partitions.push_back(secondary);
  s.secondaryCount = 1;
}

// What a primary partition hands its secondary, computed densely from the row stores as the
// setup left them. The free rows F of the primary are those in state 0, the tight rows T those in
// state 2 or 4 (λ_T their multipliers); A = G Jᵀ + diag(epsilon) of each store, K = G_F J_sᵀ over
// the scene's bodies (so only the shared bodies contribute), b the base right-hand side.
struct DenseSchur {
  Eigen::MatrixXd S;       // n_s × n_s: Kᵀ A_FF⁻¹ K
  Eigen::VectorXd deltab;  // n_s: Kᵀ A_FF⁻¹ (b_F − A_FT λ_T) + A_sT λ_T
};

inline DenseSchur denseSchur(const Scene& scene, const QeldsConstraints* primary, const QeldsConstraints* secondary) {
  const Eigen::MatrixXd Gp = scene.dense(primary, true), Jp = scene.dense(primary, false);
  const Eigen::MatrixXd Gs = scene.dense(secondary, true), Js = scene.dense(secondary, false);
  Eigen::MatrixXd A = Gp * Jp.transpose();
  for (int i = 0; i < primary->rowCount; ++i) A(i, i) += primary->epsilon[i];
  std::vector<int> F, T;
  for (int i = 0; i < primary->rowCount; ++i) {
    const int state = primary->indexState[i];
    if (state == 0) F.push_back(i);
    if (state == 2 || state == 4) T.push_back(i);
  }
  const int f = static_cast<int>(F.size()), t = static_cast<int>(T.size()), ns = secondary->rowCount;
  Eigen::MatrixXd AFF(f, f), AFT(f, t), K(f, ns), AsT(ns, t);
  Eigen::VectorXd bF(f), lambdaT(t);
  const Eigen::MatrixXd Kall = Gp * Js.transpose();    // A_ps over the shared bodies
  const Eigen::MatrixXd AsAll = Gs * Jp.transpose();   // A_sp
  for (int i = 0; i < f; ++i) {
    for (int j = 0; j < f; ++j) AFF(i, j) = A(F[i], F[j]);
    for (int j = 0; j < t; ++j) AFT(i, j) = A(F[i], T[j]);
    for (int j = 0; j < ns; ++j) K(i, j) = Kall(F[i], j);
    bF(i) = primary->baseRhs[F[i]];
  }
  for (int j = 0; j < t; ++j) {
    lambdaT(j) = primary->lambda[T[j]];
    for (int i = 0; i < ns; ++i) AsT(i, j) = AsAll(i, T[j]);
  }
  DenseSchur out{Eigen::MatrixXd::Zero(ns, ns), AsT * lambdaT};
  if (f > 0) {
    const Eigen::LLT<Eigen::MatrixXd> factor(AFF);
    out.S = K.transpose() * factor.solve(K);
    out.deltab += K.transpose() * factor.solve(bF - AFT * lambdaT);
  }
  return out;
}

}  // namespace SchurChain
