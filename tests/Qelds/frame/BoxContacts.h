#pragma once
// Boxes resting on each other and on the ground, packed the way the world's packer packs them:
// one partition per group of contacts, every contact a constraint of kind 5 with one normal and
// two scaled-box friction rows, pushed into the partition's row store. Used by the frame and
// coupling tests and by the solver-step benchmark (no test framework in here).
#include <DovAssocArray.h>
#include <QeldConstraintKind.h>
#include <QeldsBody.h>
#include <QeldsConstraintFrames.h>
#include <QeldsConstraints.h>
#include <QeldsParameters.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

namespace BoxContacts {

constexpr double kGravity = 9.80665;

// A contact at world point p with normal n on body a (pushed along +n) and body b (along -n;
// null for the ground). Rows, with r_i = p - x_i and d one of n, t1, t2:
//   J_a = [ d^T  (r_a x d)^T ],   J_b = [ -d^T  -(r_b x d)^T ]
// normal: 0 <= lambda; friction along t1, t2: |lambda| <= mu lambda_n (scaled box, from zero).
struct Contact {
  _QeldsBody* a;
  _QeldsBody* b;
  double p[3];
  double n[3];
};

inline void cross(const double* u, const double* v, double* out) {
  out[0] = u[1] * v[2] - u[2] * v[1];
  out[1] = u[2] * v[0] - u[0] * v[2];
  out[2] = u[0] * v[1] - u[1] * v[0];
}

// Two unit tangents completing n to a right-handed frame.
inline void tangents(const double* n, double* t1, double* t2) {
  const double e[3] = {std::fabs(n[0]) < 0.9 ? 1.0 : 0.0, std::fabs(n[0]) < 0.9 ? 0.0 : 1.0, 0.0};
  cross(n, e, t2);
  const double l = std::sqrt(t2[0] * t2[0] + t2[1] * t2[1] + t2[2] * t2[2]);
  for (int k = 0; k < 3; ++k) t2[k] /= l;
  cross(t2, n, t1);
}

class Partition {
 public:
  std::vector<_QeldsBody*> bodies;  // the partition's bodies, in index order
  std::vector<Contact> contacts;
  int rowsPerContact = 3;  // 1: normal rows only
  double epsilon = 1e-6;
  double mu = 0.5;

  int rowCount() const { return rowsPerContact * static_cast<int>(contacts.size()); }
  int constraintCount() const { return static_cast<int>(contacts.size()); }

  // What the packer does before the builders run: index map, reset for the row capacity.
  void pack(QeldsConstraints* rows) {
    mEntries.resize(bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i) mEntries[i] = {bodies[i], static_cast<int>(i)};
    mMap.count = static_cast<int>(mEntries.size());
    mMap.entries = mEntries.data();
    DovAssocArraySort(&mMap);
    QeldsConstraintsSetIndices(rows, &mMap);
    QeldsConstraintsReset(rows, (rowCount() + 3) / 4 * 4, constraintCount(), static_cast<int>(bodies.size()));
    for (const Contact& c : contacts) push(rows, c);
  }

 private:
  static void jacobianRow(const _QeldsBody* body, const double* p, const double* d, double sign, double* row) {
    const double r[3] = {p[0] - body->comTransform[12], p[1] - body->comTransform[13], p[2] - body->comTransform[14]};
    double rxd[3];
    cross(r, d, rxd);
    for (int k = 0; k < 3; ++k) {
      row[k] = sign * d[k];
      row[3 + k] = sign * rxd[k];
    }
  }

  void push(QeldsConstraints* rows, const Contact& c) {
    const int first = rows->rowCount;
    const int m = rowsPerContact;
    double t1[3], t2[3];
    tangents(c.n, t1, t2);
    const double* directions[3] = {c.n, t1, t2};
    double ja[18], jb[18];
    for (int k = 0; k < m; ++k) {
      const int row = first + k;
      rows->epsilon[row] = epsilon;
      rows->lower[row] = 0.0;
      rows->upper[row] = k == 0 ? DBL_MAX : 0.0;
      if (k > 0) {
        rows->frictionReference[row] = k;
        rows->frictionCoefficient[row] = mu;
        ++rows->scaledBoxCount;
      }
      jacobianRow(c.a, c.p, directions[k], 1.0, ja + 6 * k);
      if (c.b) jacobianRow(c.b, c.p, directions[k], -1.0, jb + 6 * k);
    }
    _QeldsBody* slots[2] = {c.a, c.b};
    double* table[2] = {ja, jb};
    QeldsInputRowFactors factors{};
    factors.J = table;
    QeldsConstraintsPushConstraint(rows, &factors, slots, c.b ? 2 : 1, m, kQeldKindContact);
  }

  std::vector<DovAssocArrayEntry> mEntries;
  DovAssocArray mMap{};
};

// Unit boxes (side 1, given mass) and the partitions of their contacts, solved through a coupler
// as the world's step drives it.
class World {
 public:
  // A box centred at (x, y, z), at rest, with no force yet.
  _QeldsBody* addBox(double mass, double x, double y, double z) {
    mBoxes.emplace_back();
    _QeldsBody* b = &mBoxes.back().body;
    QeldsBodyInit(b);
    QeldsBodySetMass(b, mass);
    const double I = mass / 6.0;
    const double tensor[9] = {I, 0, 0, 0, I, 0, 0, 0, I};
    QeldsBodySetInertiaTensor(b, tensor);
    b->comTransform[12] = x;
    b->comTransform[13] = y;
    b->comTransform[14] = z;
    return b;
  }

  // A column of boxes of mass 1 on the ground at (x, y), each on the one below with
  // contactsPerFace contacts (4 corners, 8 adds the edge middles) per face.
  Partition& addStack(int boxes, int contactsPerFace, double x = 0.0, double y = 0.0) {
    partitions.emplace_back();
    Partition& part = partitions.back();
    static const double kOffsets[8][2] = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5},
                                          {0.0, -0.5},  {0.5, 0.0},  {0.0, 0.5}, {-0.5, 0.0}};
    _QeldsBody* below = nullptr;
    for (int i = 0; i < boxes; ++i) {
      _QeldsBody* box = addBox(1.0, x, y, 0.5 + i);
      part.bodies.push_back(box);
      for (int k = 0; k < contactsPerFace; ++k)
        part.contacts.push_back({box, below, {x + kOffsets[k][0], y + kOffsets[k][1], double(i)}, {0, 0, 1}});
      below = box;
    }
    return part;
  }

  // A force that every step applies to body besides its weight.
  void push(_QeldsBody* body, double fx, double fy, double fz) { mPushes.push_back({body, {fx, fy, fz}}); }

  // Gravity and the pushes on the boxes, velocities and constraint forces cleared: the state at
  // the start of a world step.
  void applyGravity() {
    for (Box& box : mBoxes) {
      QeldsBodyResetDynamics(&box.body);
      box.body.force[2] = -kGravity * box.body.mass;
    }
    for (const Push& p : mPushes)
      for (int k = 0; k < 3; ++k) p.body->force[k] += p.force[k];
  }

  // Resize, parameters (step h, solver id) and packing of every partition, the last nSecondary
  // being secondary; then the step of the slice.
  void prepare(QeldsConstraintFrames* frames, int solverId, int nSecondary = 0, double h = 1.0 / 60.0) {
    const int n = static_cast<int>(partitions.size());
    mConstraints.assign(n, 0);
    mBodies.assign(n, 0);
    mRows.assign(n, 0);
    mOffsets.assign(n, 0);
    mNoAddedMass.assign(n, 0);
    mBodyArray.clear();
    for (int p = 0; p < n; ++p) {
      mConstraints[p] = partitions[p].constraintCount();
      mBodies[p] = static_cast<int>(partitions[p].bodies.size());
      mRows[p] = partitions[p].rowCount();
      mOffsets[p] = static_cast<int>(mBodyArray.size());
      mBodyArray.insert(mBodyArray.end(), partitions[p].bodies.begin(), partitions[p].bodies.end());
    }
    QeldsConstraintFramesResizeIfNeeded(frames, 0, n, mConstraints.data(), mBodies.data(), mRows.data(),
                                        mBodyArray.data(), mOffsets.data(), nullptr, nSecondary, mNoAddedMass.data(), 0,
                                        nullptr);
    for (int p = 0; p < n; ++p) {
      QeldsParameters* params = QeldsConstraintFramesGetParameters(frames, p);
      params->h = h;
      params->constraintSolverId = solverId;
      // The world hands every partition its budget of the step before packing; 0 gives one
      // coupling iteration (the setup adds one), not one more per step.
      QeldsConstraintFramesSetFrameCouplingIterations(frames, p, 0);
      partitions[p].pack(QeldsConstraintFramesGetConstraints(frames, p));
    }
  }

  int step(QeldsConstraintFrames* frames, int solverId, int nSecondary = 0) {
    applyGravity();
    prepare(frames, solverId, nSecondary);
    return QeldsStep(frames, 1);
  }

  std::deque<Partition> partitions;

 private:
  // The world's body pool keeps records on 16 bytes; a deque keeps their addresses.
  struct alignas(16) Box {
    _QeldsBody body;
  };
  std::deque<Box> mBoxes;
  struct Push {
    _QeldsBody* body;
    double force[3];
  };
  std::vector<Push> mPushes;
  std::vector<int> mConstraints, mBodies, mRows, mOffsets;
  std::vector<uint8_t> mNoAddedMass;
  std::vector<_QeldsBody*> mBodyArray;
};

}  // namespace BoxContacts
