#pragma once
// A low-level world without gravity for the mechanisms that join up to six bodies: awake unit
// spheres (mass 1, radius 0.5) added where a test puts them, a row store that knows every one
// of them (body i in column i) with the default softness at h = 1/60 to run a builder outside
// the packing of a partition, and the world's own step (kinematic updates, solve, integration)
// to run it inside one. Fixtures of the mechanism tests derive from it.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "DovAssocArray.h"
#include "QelMemoryAPI.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldBodyFrames.h"
#include "QeldWorld.h"
#include "QeldWorldStep.h"
#include "QeldcConstraintParameters.h"
#include "QeldsBody.h"
#include "QeldsConstraints.h"
#include "QeldsUsesAVX.h"

namespace ZyTest {

// A Jacobian row (linear xyz, angular xyz) against the expected entries.
inline void expectJacobianRow(const double* J, std::initializer_list<double> expected) {
  ASSERT_NE(J, nullptr);
  int e = 0;
  for (double v : expected) {
    EXPECT_NEAR(J[e], v, 1e-12) << "entry " << e;
    ++e;
  }
}

inline double distanceBetween(const double* p, const double* q) {
  const double d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

class MechanismWorld : public ::testing::Test {
 protected:
  static constexpr double kStep = 1.0 / 60.0;
  static constexpr int kMaxBodies = 8;

  void SetUp() override {
    QeldsInitialize();
    world = QeldWorldCreate(kMaxBodies, 16);
    QeldWorldSetGravity(world, 0.0, 0.0, 0.0);
    QeldWorldSetAutoDisable(world, 0);
    rows = QeldsConstraintsCreate(QelMemoryAPI);
    QeldcSetDefaultConstraintParameters(&params);
    QeldcUpdateConstraintParameters(&params, 0, 0.0, 0.0, 0.0, kStep);
  }
  void TearDown() override {
    QeldsConstraintsDestroy(rows);
    QeldWorldDestroy(world);
  }

  // An awake body at (x, y, z), known to the row store.
  QeldBody* body(double x, double y, double z, double mass = 1.0) {
    QeldBody* b = QeldBodyCreate(world);
    QeldsBodySetMass(&b->solverBody, mass);
    double I[3][3];
    QeldMakeInertiaTensorSphere(mass, 0.5, I);
    QeldsBodySetInertiaTensor(&b->solverBody, &I[0][0]);
    QeldBodySetPosition(b, x, y, z);
    QeldBodyEnable(b, true);
    bodies.push_back(b);
    sizeStore(48);
    return b;
  }

  // A constraint of the kind made on the world with the given bodies in slots 0, 1, ... (null
  // leaves a slot empty: the world), enabled. Each slot is attached at its body's centre (the
  // world origin when empty) with the world axes.
  QeldBaseConstraint* joint(QeldBaseConstraint* (*create)(QeldWorld*), std::initializer_list<QeldBody*> slots) {
    QeldBaseConstraint* c = create(world);
    EXPECT_NE(c, nullptr);
    int slot = 0;
    for (QeldBody* b : slots) {
      QeldConstraintSetBody(c, slot, b);
      double p[3] = {0.0, 0.0, 0.0};
      if (b) QeldBodyGetPosition(b, p);
      QeldConstraintBodySetPosition(c, slot++, p[0], p[1], p[2]);
    }
    QeldConstraintEnable(c);
    return c;
  }

  // An empty store for nRows rows of up to 8 constraints.
  void sizeStore(int nRows) {
    const int n = static_cast<int>(bodies.size());
    ASSERT_TRUE(QeldsConstraintsResize(rows, 8, n, nRows));
    for (int i = 0; i < n; ++i) entries[i] = {&bodies[i]->solverBody, i};
    map.count = n;
    map.entries = entries;
    DovAssocArraySort(&map);
    QeldsConstraintsSetIndices(rows, &map);
    ASSERT_TRUE(QeldsConstraintsReset(rows, nRows, 8, n));
  }

  int build(QeldBaseConstraint* c) { return c->addRows(rows, &c->header, &params); }

  // Row k of the block of `b` in the last constraint pushed; null when b has none.
  const double* J(const QeldBody* b, int k) const {
    const int last = rows->constraintCount - 1;
    if (last < 0) return nullptr;
    const int first = rows->constraintFirstBlock[last];
    for (int block = first; block < first + rows->constraintBlockCount[last]; ++block)
      if (rows->blockBody[block] == &b->solverBody) return rows->blockJ[block] + 6 * k;
    return nullptr;
  }

  // One step as the universe runs it: kinematic updates, solve, integration.
  void step(double h = kStep) {
    QeldWorldUpdateKinematicConstraint(world, h);
    QeldWorldStep(world, h);
    QeldWorldIntegrate(world);
  }

  QeldWorld* world = nullptr;
  std::vector<QeldBody*> bodies;
  QeldsConstraints* rows = nullptr;
  DovAssocArrayEntry entries[kMaxBodies];
  DovAssocArray map{};
  QeldcConstraintParameters params{};
};

}  // namespace ZyTest
