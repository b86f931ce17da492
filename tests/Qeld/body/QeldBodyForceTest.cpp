// Body force generators: the two lists of the world, the callbacks and their order.
#include <gtest/gtest.h>

#include <string>

#include "QeldBody.h"
#include "QeldBodyForce.h"
#include "QeldWorld.h"
#include "QeldsBody.h"
#include "support/LogCapture.h"

namespace {

// Records which callback of which generator ran, in order.
std::string gTrace;

void traceStep(QeldBodyForce* bf) { gTrace += std::string(static_cast<const char*>(bf->userData)) + ".step "; }
void traceEnable(QeldBodyForce* bf) { gTrace += std::string(static_cast<const char*>(bf->userData)) + ".enable "; }
void traceDisable(QeldBodyForce* bf) {
  gTrace += std::string(static_cast<const char*>(bf->userData)) + ".disable ";
}
void traceReset(QeldBodyForce* bf) { gTrace += std::string(static_cast<const char*>(bf->userData)) + ".reset "; }

// Pushes body 0 with 10 N along x.
void pushStep(QeldBodyForce* bf) { QeldBodyAddForce(QeldBodyForceGetBody(bf, 0), 10.0, 0.0, 0.0); }

class BodyForce : public ::testing::Test {
 protected:
  void SetUp() override {
    gTrace.clear();
    world = QeldWorldCreate(1, 1);
    ASSERT_NE(world, nullptr);
  }
  void TearDown() override { QeldWorldDestroy(world); }

  QeldBodyForce* traced(const char* name) {
    QeldBodyForce* bf = QeldBodyForceCreate(world);
    EXPECT_EQ(QeldBodyForceSetConfig(bf, 7, traceStep, traceEnable, traceDisable, traceReset,
                                     const_cast<char*>(name)),
              0);
    return bf;
  }

  // The generator pass of the world step: the enabled list from its head, each step callback
  // once, before the bodies of the step are solved and integrated.
  void runGenerators() {
    for (QeldBodyForce* bf = QeldBodyForceGetFirst(world); bf; bf = QeldBodyForceGetNext(bf))
      if (bf->step) bf->step(bf);
  }

  QeldWorld* world = nullptr;
};

}  // namespace

TEST_F(BodyForce, NewGeneratorIsDisabledAndEmpty) {
  QeldBodyForce* bf = QeldBodyForceCreate(world);
  ASSERT_NE(bf, nullptr);
  EXPECT_EQ(QeldBodyForceIsEnabled(bf), 0);
  EXPECT_EQ(QeldBodyForceGetFirst(world), nullptr);
  EXPECT_EQ(QeldBodyForceGetUserBodyArray(bf), nullptr);
  EXPECT_EQ(QeldBodyForceGetBody(bf, 0), nullptr);
  EXPECT_EQ(bf->config, 0);
  EXPECT_EQ(world->firstBodyForce, bf);
  QeldBodyForceDestroy(bf);
  EXPECT_EQ(world->firstBodyForce, nullptr);
}

TEST_F(BodyForce, NullGeneratorIsHarmless) {
  ZyTest::LogCapture log;
  EXPECT_EQ(QeldBodyForceCreate(nullptr), nullptr);
  EXPECT_EQ(QeldBodyForceSetConfig(nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(QeldBodyForceEnable(nullptr), 0);
  EXPECT_EQ(QeldBodyForceIsEnabled(nullptr), 0);
  EXPECT_EQ(QeldBodyForceGetNext(nullptr), nullptr);
  EXPECT_EQ(QeldBodyForceGetBody(nullptr, 0), nullptr);
  EXPECT_EQ(QeldBodyForceSetUserBodyArray(nullptr, nullptr), nullptr);
  EXPECT_EQ(QeldBodyForceGetFirst(nullptr), nullptr);
  QeldBodyForceDisable(nullptr);
  QeldBodyForceReset(nullptr);
  QeldBodyForceDestroy(nullptr);
  QeldBodyForceSetBodies(nullptr, nullptr, nullptr);
  // Each call is refused in its own name.
  EXPECT_TRUE(log.contains("QeldBodyForceCreate: World is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldBodyForceGetFirst: World is null.\n", Zy::kLogDebug));
  for (const char* name : {"QeldBodyForceSetConfig", "QeldBodyForceEnable", "QeldBodyForceIsEnabled",
                           "QeldBodyForceGetNext", "QeldBodyForceGetBody", "QeldBodyForceSetUserBodyArray",
                           "QeldBodyForceDisable", "QeldBodyForceReset", "QeldBodyForceDestroy",
                           "QeldBodyForceSetBodies"})
    EXPECT_EQ(log.count(std::string(name) + ": Body force is null.\n"), 1u) << name;
}

// The most recently enabled generator comes first and its step runs first.
TEST_F(BodyForce, LastEnabledRunsFirst) {
  QeldBodyForce* a = traced("A");
  QeldBodyForce* b = traced("B");
  EXPECT_EQ(QeldBodyForceEnable(a), 1);
  EXPECT_EQ(QeldBodyForceEnable(b), 1);
  EXPECT_EQ(QeldBodyForceEnable(b), 0);  // the second time does nothing
  EXPECT_EQ(gTrace, "A.enable B.enable ");
  EXPECT_EQ(QeldBodyForceGetFirst(world), b);
  EXPECT_EQ(QeldBodyForceGetNext(b), a);
  EXPECT_EQ(QeldBodyForceGetNext(a), nullptr);
  gTrace.clear();
  runGenerators();
  EXPECT_EQ(gTrace, "B.step A.step ");
  // Unlinking from the middle keeps the list whole.
  QeldBodyForce* c = traced("C");
  QeldBodyForceEnable(c);
  QeldBodyForceDisable(b);
  QeldBodyForceDisable(b);
  EXPECT_EQ(QeldBodyForceGetFirst(world), c);
  EXPECT_EQ(QeldBodyForceGetNext(c), a);
}

TEST_F(BodyForce, ResetRunsDisableThenResetAndUnconfigures) {
  QeldBodyForce* a = traced("A");
  QeldBody* array[3] = {};
  QeldBodyForceSetUserBodyArray(a, array);
  QeldBodyForceEnable(a);
  gTrace.clear();
  QeldBodyForceReset(a);
  EXPECT_EQ(gTrace, "A.disable A.reset ");
  EXPECT_EQ(QeldBodyForceIsEnabled(a), 0);
  EXPECT_EQ(a->config, 0);
  EXPECT_EQ(a->userData, nullptr);
  EXPECT_EQ(a->step, nullptr);
  EXPECT_EQ(a->reset, nullptr);
  EXPECT_EQ(QeldBodyForceGetUserBodyArray(a), nullptr);
  EXPECT_EQ(world->firstBodyForce, a);  // still in the list of all generators
  gTrace.clear();
  QeldBodyForceReset(a);  // nothing left to call
  EXPECT_EQ(gTrace, "");
}

TEST_F(BodyForce, DestroyOfAnEnabledGeneratorRunsOnlyReset) {
  QeldBodyForce* a = traced("A");
  QeldBodyForce* b = traced("B");
  QeldBodyForceEnable(a);
  QeldBodyForceEnable(b);
  gTrace.clear();
  QeldBodyForceDestroy(b);
  EXPECT_EQ(gTrace, "B.reset ");
  EXPECT_EQ(QeldBodyForceGetFirst(world), a);
  EXPECT_EQ(world->firstBodyForce, a);
}

TEST_F(BodyForce, BodyArrays) {
  QeldBodyForce* bf = QeldBodyForceCreate(world);
  QeldBody* x = QeldBodyCreate(world);
  QeldBody* y = QeldBodyCreate(world);
  QeldBodyForceSetBodies(bf, x, y);
  EXPECT_EQ(QeldBodyForceGetBody(bf, 0), x);
  EXPECT_EQ(QeldBodyForceGetBody(bf, 1), y);
  EXPECT_EQ(QeldBodyForceGetBody(bf, 2), nullptr);
  EXPECT_EQ(QeldBodyForceGetUserBodyArray(bf), nullptr);

  QeldBody* X[3] = {};
  QeldBody* Y[3] = {};
  EXPECT_EQ(QeldBodyForceSetUserBodyArray(bf, X), nullptr);
  EXPECT_EQ(QeldBodyForceSetUserBodyArray(bf, Y), X);
  QeldBodyForceSetBodies(bf, y, x);
  EXPECT_EQ(Y[0], y);
  EXPECT_EQ(Y[1], x);
  EXPECT_EQ(QeldBodyForceGetUserBodyArray(bf), Y);
  // A null array goes back to the inline storage rather than leave no array at all.
  EXPECT_EQ(QeldBodyForceSetUserBodyArray(bf, nullptr), Y);
  EXPECT_EQ(QeldBodyForceGetUserBodyArray(bf), nullptr);
  EXPECT_EQ(QeldBodyForceGetBody(bf, 0), x);
}

// The inline storage has three entries: an index outside them is refused rather than read past
// the record. (A user array's length is not known; its index is the caller's to keep.)
TEST_F(BodyForce, AnIndexOutsideTheInlineBodiesIsRefused) {
  QeldBodyForce* bf = QeldBodyForceCreate(world);
  QeldBody* x = QeldBodyCreate(world);
  QeldBodyForceSetBodies(bf, x, x);
  for (int i : {-1, 3, 1000000}) {
    ZyTest::LogCapture log;
    EXPECT_EQ(QeldBodyForceGetBody(bf, i), nullptr) << i;
    EXPECT_TRUE(log.contains("QeldBodyForceGetBody: Index " + std::to_string(i) + " is not in 0..2.\n", Zy::kLogDebug))
        << i;
  }
}

// A force added by a step callback is part of the step that ran the callback.
TEST_F(BodyForce, ForceAddedInACallbackActsInThatStep) {
  QeldBody* body = QeldBodyCreate(world);
  QeldBodyEnable(body, false);
  QeldsBodySetMass(&body->solverBody, 2.0);
  QeldBodyForce* bf = QeldBodyForceCreate(world);
  QeldBodyForceSetConfig(bf, 0, pushStep, nullptr, nullptr, nullptr, nullptr);
  QeldBodyForceSetBodies(bf, body, nullptr);
  QeldBodyForceEnable(bf);

  const double h = 0.01;
  runGenerators();
  _QeldsBody* list[1] = {&body->solverBody};
  QeldsBodyUpdateInertiaTensor(list, 1, false);
  QeldsBodyUpdateMomentum(list, 1, false);
  QeldsBodyBuildMassMatrixStabilizedInverse(list, 1, h, false);
  QeldsBodyAddNonInertialForces(list, 1);
  QeldsBodyUpdateAcceleration(list, 1, false);
  QeldsBodyIntegratePositionAndVelocity(list, 1, h, false);
  QeldBodyResetForces(body);

  double v[3];
  QeldBodyGetLinearVelocity(body, v);
  EXPECT_NEAR(v[0], 10.0 * h / 2.0, 1e-15);
  double last[3];
  QeldBodyGetLastForce(body, last);
  EXPECT_EQ(last[0], 10.0);
}
