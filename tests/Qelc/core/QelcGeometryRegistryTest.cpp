// The geometry-type registry: registration with and without a framework, ids the registry cannot
// hold (logged, not fatal), names and id predicates, and the dispatchers, which pass arguments
// and results through, symmetrise inertias and answer 0 for a null geometry or a type without
// the entry.
#include "QelcCore.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/LogCapture.h"
#include "support/QelcTestGeometry.h"

namespace {

// Without a framework the registry has capacity 0, so each test decides by its first call whether
// the tables come from an explicit init or from a registration.
class QelcGeometryRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { QelcTerm(); }
  void TearDown() override { QelcTerm(); }
};

// A global, because a destroy function gets nothing but the geometry. Tests that read it set it to
// 0 first.
int gDestroyed = 0;
// Counts and frees nothing, so it can be registered for geometries that live on a test's stack.
// Registering it also gives a type the destroy function it needs to be valid.
void countDestroy(QelcGeometry*) { ++gDestroyed; }

// A type function filling an inertia with asymmetric off-diagonal pairs.
int skewMassProperties(const QelcGeometry*, double (*frame)[4], double (*inertia)[3], double* volume) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) frame[i][j] = i == j ? 1.0 : 0.0;
  // The mirrored pairs are 2 and 4, 5 and 7, -1 and 3, with means 3, 6 and 1. The means are whole
  // numbers, so the results can be compared exactly, and each differs from both of its sources, so
  // copying one half over the other would be noticed.
  const double m[3][3] = {{1.0, 2.0, 5.0}, {4.0, 1.0, -1.0}, {7.0, 3.0, 1.0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inertia[i][j] = m[i][j];
  *volume = 2.5;
  // 7 and not 1, to show that the dispatcher hands back the function's own result and does not
  // reduce it to a yes or no.
  return 7;
}

// Ignores the transform and the geometry: the values only have to be recognisable on their way
// back through the dispatcher. Each box element holds its own index, so box[5] must arrive as 5.
int sevenBox(const QelcGeometry*, const double*, double* min, double* max, double* box) {
  for (int k = 0; k < 3; ++k) {
    min[k] = -1.0;
    max[k] = 1.0;
  }
  for (int k = 0; k < 6; ++k) box[k] = k;
  return 7;
}

// The row's text followed by the suffix that QelcGeometryRegisterType passes. Ordinary repeats
// have this form; the fifth would carry the closing note as well.
const std::string kRow21 =
    "Qelc: Failed to register new geometry type. Ensure sufficient number of geometries in QelcInit(). in "
    "QelcGeometryRegisterType.\n";

}  // namespace

// The only test of this program that reports row 21, so its budget is fresh here.
TEST_F(QelcGeometryRegistryTest, RegisteringWithoutAFrameworkMakesTheDefaultOneAndIdsBeyondItAreRefused) {
  ASSERT_EQ(gQelcFramework, nullptr);
  ZyTest::LogCapture log;
  // 35 is the highest id the default framework can hold, as its 36 slots run from 0 to 35.
  EXPECT_EQ(QelcTest::registerBallType(35, "Last"), 35);
  ASSERT_NE(gQelcFramework, nullptr);
  EXPECT_EQ(QelcGeometryGetRegisteredTypeMaxId(), 36);
  // A single registration, yet the count is 36: it follows the highest id, 35 + 1, and not the
  // number of types registered.
  EXPECT_EQ(QelcGeometryGetRegisteredTypeCount(), 36);
  EXPECT_EQ(log.size(), 0u);

  // 36 equals the capacity and is the first id past the end; -1 tests the other side. Both come
  // back as -1, which a caller must check before using the id.
  EXPECT_EQ(QelcTest::registerBallType(36, "Beyond"), -1);
  EXPECT_EQ(QelcTest::registerBallType(-1, "Negative"), -1);
  const auto entries = log.entries();
  // Two reports stay within the row's budget of five, so neither is suppressed and neither carries
  // the closing note. That is why both can equal the same text.
  ASSERT_EQ(entries.size(), 2u);
  for (const ZyTest::LogEntry& e : entries) {
    EXPECT_EQ(e.text, kRow21);
    EXPECT_EQ(e.level, Zy::kLogError);
  }
  // Nothing stored, the count kept, and the process still here.
  EXPECT_EQ(QelcGeometryGetRegisteredTypeCount(), 36);
  EXPECT_FALSE(QelcGeometryTypeIdIsValid(36));
  EXPECT_FALSE(QelcGeometryTypeIdIsValid(-1));
  EXPECT_TRUE(QelcGeometryTypeIdIsValid(35));
  EXPECT_STREQ(QelcGeometryGetTypeNameFromId(35), "Last");
}

TEST_F(QelcGeometryRegistryTest, NamesValidityAndThePrimitiveAndRegisteredPredicates) {
  QelcDefaultInit();
  QelcTest::registerBallType(kQelcGeometrySphere, "Sphere");
  // Registered with every function null: id 2 raises the count to 2 + 1 = 3, although the type
  // does not become valid.
  QelcGeometryRegisterType(kQelcGeometryBox, "Box", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(QelcGeometryGetRegisteredTypeCount(), 3);
  EXPECT_STREQ(QelcGeometryGetTypeNameFromId(1), "Sphere");
  // Without a destroy function a type is not valid, so its name is not given out.
  EXPECT_FALSE(QelcGeometryTypeIdIsValid(2));
  EXPECT_STREQ(QelcGeometryGetTypeNameFromId(2), "UnknownGeometryType");
  // One list for different reasons: 7 and 0 lie inside the registry but were not registered, while
  // -1, 36 and 1000 lie outside it and must be caught before any slot is read.
  for (int id : {7, -1, 0, 36, 1000}) EXPECT_STREQ(QelcGeometryGetTypeNameFromId(id), "UnknownGeometryType") << id;

  QelcTest::Ball ball;
  QelcGeometryInitObject(&ball.header, kQelcGeometrySphere);
  EXPECT_EQ(ball.header.skinThickness, 0.0);
  EXPECT_TRUE(QelcGeometryIsValid(&ball.header));
  EXPECT_STREQ(QelcGeometryGetTypeName(&ball.header), "Sphere");
  EXPECT_FALSE(QelcGeometryIsValid(nullptr));
  EXPECT_STREQ(QelcGeometryGetTypeName(nullptr), "UnknownGeometryType");

  for (int id = -1; id <= 16; ++id) {
    // The primitive ids are not one contiguous range: 4 and 5 are left out and 6 is in, so the
    // predicate cannot be replaced by a comparison with an upper bound.
    const bool primitive = id == 1 || id == 2 || id == 3 || id == 6;
    EXPECT_EQ(QelcGeometryIdIsAPrimitive(id), primitive) << id;
    // Within the tested ids only -1 counts as unregistered. Ids such as 4 and 16, for which
    // nothing was registered here, answer true as well, so use QelcGeometryTypeIdIsValid to learn
    // whether a type can be used.
    EXPECT_EQ(QelcGeometryTypeIsRegistered(id), id != -1) << id;
  }

  // Resetting the types drops the count and keeps the tables.
  QelcGeometryResetTypes();
  EXPECT_EQ(QelcGeometryGetRegisteredTypeCount(), 0);
  EXPECT_TRUE(QelcGeometryTypeIdIsValid(1));
  EXPECT_EQ(QelcGeometryGetRegisteredTypeMaxId(), 36);

  // Filled with non-zero values so that an element left uncleared shows.
  double box[6] = {1, 2, 3, 4, 5, 6};
  QelcGeometryResetMBounds(box);
  for (double v : box) EXPECT_EQ(v, 0.0);
}

TEST_F(QelcGeometryRegistryTest, MassPropertiesComeBackWithEachMirroredPairAtItsMean) {
  QelcGeometryRegisterType(3, "Skew", countDestroy, nullptr, nullptr, nullptr, nullptr, skewMassProperties, nullptr);
  QelcGeometry g;
  QelcGeometryInitObject(&g, 3);
  double frame[4][4], inertia[3][3], volume = 0.0;
  EXPECT_EQ(QelcGeometryGetMassProperties(&g, frame, inertia, &volume), 7);
  // (2 + 4) / 2 = 3, written to both places.
  EXPECT_EQ(inertia[0][1], 3.0);  // (0,1) = 2 and (1,0) = 4
  EXPECT_EQ(inertia[1][0], 3.0);
  EXPECT_EQ(inertia[0][2], 6.0);
  EXPECT_EQ(inertia[2][0], 6.0);
  // (-1 + 3) / 2 = 1: the signs take part in the mean.
  EXPECT_EQ(inertia[1][2], 1.0);
  EXPECT_EQ(inertia[2][1], 1.0);
  EXPECT_EQ(inertia[0][0], 1.0);
  EXPECT_EQ(volume, 2.5);

  // A type that refuses writes nothing, and the caller's buffer is not averaged either.
  QelcGeometryRegisterType(
      4, "Refusing", countDestroy, nullptr, nullptr, nullptr, nullptr,
      [](const QelcGeometry*, double (*)[4], double (*)[3], double*) { return 0; }, nullptr);
  QelcGeometryInitObject(&g, 4);
  // Deliberately asymmetric: averaging would turn the 2 and the 4 into 3. The function's result 0
  // has to stop the dispatcher before that step, since the buffer then still holds the caller's
  // data.
  double untouched[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  EXPECT_EQ(QelcGeometryGetMassProperties(&g, frame, untouched, &volume), 0);
  EXPECT_EQ(untouched[0][1], 2.0);
  EXPECT_EQ(untouched[1][0], 4.0);
  EXPECT_EQ(untouched[2][1], 8.0);
}

TEST_F(QelcGeometryRegistryTest, DispatchersPassArgumentsAndResultsThroughAndDestroyAcceptsNull) {
  QelcGeometryRegisterType(4, "Seven", countDestroy, sevenBox, nullptr, QelcTest::ballGetBSphere, nullptr, nullptr,
                           QelcTest::ballPointInVolume);
  QelcTest::Ball ball;
  QelcGeometryInitObject(&ball.header, 4);
  ball.radius = 2.0;
  // The translation sits in elements 12 to 14, so the ball's centre is moved to (5, 0, 0).
  const double T[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
  double min[3], max[3], box[6];
  EXPECT_EQ(QelcGeometryGetAABB(&ball.header, T, min, max, box), 7);
  EXPECT_EQ(box[5], 5.0);
  double centre[3], radius = 0.0;
  EXPECT_EQ(QelcGeometryGetBSphere(&ball.header, centre, &radius), 1);
  EXPECT_EQ(radius, 2.0);
  // With radius 2 around x = 5, the point 6.5 is 1.5 away and inside, and 7.5 is 2.5 away and
  // outside. Without the transform both would lie outside, so the first check also proves that T
  // arrives.
  const double inside[3] = {6.5, 0, 0}, outside[3] = {7.5, 0, 0};
  EXPECT_TRUE(QelcGeometryGetPointInVolume(&ball.header, T, inside));
  EXPECT_FALSE(QelcGeometryGetPointInVolume(&ball.header, T, outside));

  gDestroyed = 0;
  ZyTest::LogCapture log;
  // Null is accepted silently here, unlike in the other dispatchers, which log a debug message for
  // it.
  QelcGeometryDestroy(nullptr);
  EXPECT_EQ(log.size(), 0u);
  QelcGeometryDestroy(&ball.header);
  EXPECT_EQ(gDestroyed, 1);
}

// A null geometry, or a type whose entry is missing (here: registered before QelcTerm, not after
// the new QelcInit), answers 0 with a debug message naming the dispatcher.
TEST_F(QelcGeometryRegistryTest, DispatchersAnswerZeroForANullGeometryOrATypeWithoutEntry) {
  // Registered and then dropped with its framework: the new one starts with empty slots, so type 1
  // lies within the registry but has no functions.
  QelcTest::registerBallType(kQelcGeometrySphere, "Sphere");
  QelcTerm();
  QelcInit(20, 20);
  QelcTest::Ball ball;
  QelcGeometryInitObject(&ball.header, kQelcGeometrySphere);
  ball.radius = 1.0;
  QelcTest::Ball stranger;
  // 900 fits the 16-bit type id, so the geometry accepts it. The range check therefore has to
  // happen in each dispatcher before it reads a slot.
  QelcGeometryInitObject(&stranger.header, 900);  // beyond the registry
  stranger.radius = 1.0;

  const double T[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Left uninitialised on purpose: every call below has to return before it reads or writes any of
  // them.
  double min[3], max[3], box[6], xy[4], centre[3], radius, point[3], frame[4][4], inertia[3][3], volume;
  const double dir[3] = {1, 0, 0};
  // The two names are the variable parts of the expected messages. The call is a std::function
  // because the lambdas capture the buffers above, which a plain function pointer could not do.
  struct Case {
    const char* function;
    const char* what;
    std::function<int(const QelcGeometry*)> call;
  };
  const Case cases[] = {
      {"QelcGeometryGetAABB", "box", [&](const QelcGeometry* g) { return QelcGeometryGetAABB(g, T, min, max, box); }},
      {"QelcGeometryGetXYAABB", "xy box", [&](const QelcGeometry* g) { return QelcGeometryGetXYAABB(g, T, xy); }},
      {"QelcGeometryGetBSphere", "bounding sphere",
       [&](const QelcGeometry* g) { return QelcGeometryGetBSphere(g, centre, &radius); }},
      {"QelcGeometryMaximumPoint", "maximum point",
       [&](const QelcGeometry* g) { return QelcGeometryMaximumPoint(g, T, dir, point); }},
      {"QelcGeometryGetPointInVolume", "point-in-volume",
       [&](const QelcGeometry* g) { return QelcGeometryGetPointInVolume(g, T, dir) ? 1 : 0; }},
      {"QelcGeometryGetMassProperties", "mass properties",
       [&](const QelcGeometry* g) { return QelcGeometryGetMassProperties(g, frame, inertia, &volume); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    // A fresh capture per dispatcher, so the size of 3 at the end counts just this one's messages:
    // one for the null geometry, one for type 1 and one for type 900.
    ZyTest::LogCapture log;
    EXPECT_EQ(c.call(nullptr), 0);
    EXPECT_EQ(c.call(&ball.header), 0);
    EXPECT_EQ(c.call(&stranger.header), 0);
    EXPECT_TRUE(log.contains(std::string(c.function) + ": Geometry is null.\n", Zy::kLogDebug));
    EXPECT_TRUE(log.contains(std::string(c.function) + ": Geometry type 1 has no " + c.what + " function.\n",
                             Zy::kLogDebug));
    EXPECT_TRUE(log.contains(std::string(c.function) + ": Geometry type 900 has no " + c.what + " function.\n",
                             Zy::kLogDebug));
    EXPECT_EQ(log.size(), 3u);
  }
  ZyTest::LogCapture log;
  QelcGeometryDestroy(&ball.header);
  EXPECT_TRUE(log.contains("QelcGeometryDestroy: Geometry type 1 has no destroy function.\n", Zy::kLogDebug));
}

TEST_F(QelcGeometryRegistryTest, RefusedArguments) {
  QelcTest::registerBallType();
  QelcTest::Ball ball;
  QelcGeometryInitObject(&ball.header, kQelcGeometrySphere);
  ball.radius = 1.0;
  const double T[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double min[3], max[3];
  ZyTest::LogCapture log;
  EXPECT_EQ(QelcGeometryGetAABB(&ball.header, T, min, max, nullptr), 0);
  EXPECT_TRUE(log.contains("QelcGeometryGetAABB: Output is null.\n", Zy::kLogDebug));
  // min is passed as the box merely to have something non-null there. It has room for three values
  // and a box takes six, so the null transform must be refused before anything is written.
  EXPECT_EQ(QelcGeometryGetAABB(&ball.header, nullptr, min, max, min), 0);
  EXPECT_TRUE(log.contains("QelcGeometryGetAABB: Input is null.\n", Zy::kLogDebug));
  // 40000 is above 32767, the largest signed 16-bit value. Stored unchecked it would wrap to a
  // negative id; the refused call leaves the earlier type in place instead.
  QelcGeometryInitObject(&ball.header, 40000);
  EXPECT_TRUE(log.contains("QelcGeometryInitObject: The type id 40000 does not fit 16 bits.\n", Zy::kLogDebug));
  EXPECT_EQ(ball.header.typeId, kQelcGeometrySphere);
  QelcGeometryResetMBounds(nullptr);
  EXPECT_TRUE(log.contains("QelcGeometryResetMBounds: Box is null.\n", Zy::kLogDebug));
  // The count is checked before the existing tables are touched, so a refused init costs the
  // caller no registrations.
  EXPECT_EQ(QelcGeometryInit(-2), 0);
  EXPECT_TRUE(log.contains("QelcGeometryInit: The type count -2 must lie in [0, 32752].\n", Zy::kLogDebug));
  EXPECT_EQ(QelcGeometryGetRegisteredTypeMaxId(), 36);  // the tables stay
  EXPECT_EQ(log.size(), 5u);
}
