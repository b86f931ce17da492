// The height-field query geometry: its local box seen from the world (never set, inverted,
// turned), the height-patch call with and without a function, the plane-like mass properties,
// and the type id across a framework's end.
#include "QelcHeightFieldQueryInterface.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "CxRGHeightField.h"
#include "QelcCore.h"
#include "support/LogCapture.h"
#include "support/RefusalTable.h"

namespace {

using Vec = ZyMath::Vector3T<double>;

// No framework exists when a test begins. Five of the six tests then create the geometry without
// calling QelcInit, so the create has to work from that state too; the last test calls QelcInit
// itself because it follows the type id across two frameworks.
class QelcHeightFieldQueryInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { QelcTerm(); }
  void TearDown() override { QelcTerm(); }
};

// Asks through the registry and checks that both output forms agree: min and max as two triples,
// box as interleaved pairs (min x, max x, min y, max y, min z, max z). The returned vector uses
// the interleaved order, so the expected lists below read as one pair per axis.
std::vector<double> worldBox(const QelcHeightFieldQueryInterface* g, const double* transform) {
  double min[3], max[3], box[6];
  EXPECT_EQ(QelcGeometryGetAABB(g, transform, min, max, box), 1);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(min[k], box[2 * k]);
    EXPECT_EQ(max[k], box[2 * k + 1]);
  }
  return std::vector<double>(box, box + 6);
}

// 90° about z (local x along world y), moved by (10, 0, 0).
const double kQuarterTurnZ[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};

}  // namespace

TEST_F(QelcHeightFieldQueryInterfaceTest, ABoxNeverSetIsThePointAtTheOrigin) {
  QelcHeightFieldQueryInterface* g = QelcHeightFieldQueryInterfaceCreate({});
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->typeId, kQelcGeometryHeightFieldQueryInterface);
  EXPECT_EQ(g->skinThickness, 0.0);
  EXPECT_STREQ(QelcGeometryGetTypeName(g), "HeightFieldQueryInterface");
  // 90° about x, moved to (3, −2, 5).
  const double transform[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 3, -2, 5, 1};
  // The box has no extent, so the rotation has no effect and both bounds of each axis are the
  // translation (3, -2, 5).
  EXPECT_EQ(worldBox(g, transform), (std::vector<double>{3, 3, -2, -2, 5, 5}));
  // The nines differ from the expected zeros, so the checks below show that the centre and radius
  // were really written.
  double centre[3] = {9, 9, 9}, radius = 9.0;
  ASSERT_EQ(QelcGeometryGetBSphere(g, centre, &radius), 1);
  EXPECT_EQ((std::vector<double>(centre, centre + 3)), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(radius, 0.0);
  QelcGeometryDestroy(g);
}

TEST_F(QelcHeightFieldQueryInterfaceTest, AnInvertedBoxIsEmptyOnEveryAxis) {
  QelcHeightFieldQueryInterface* g = QelcHeightFieldQueryInterfaceCreate({});
  ASSERT_NE(g, nullptr);
  // Only z is inverted (2 down to 1); x and y run properly from -1 to 1. One bad axis still has to
  // empty all three, and the rotation must not turn the result back into a finite box.
  g->setBoundingBox(Vec(-1, -1, 2), Vec(1, 1, 1));
  const std::vector<double> empty = {DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX};
  EXPECT_EQ(worldBox(g, kQuarterTurnZ), empty);
  double xy[4], box[6];
  // The xy form has the first four numbers of the six-number box, here the empty pairs of x and y.
  ASSERT_EQ(QelcGeometryGetXYAABB(g, kQuarterTurnZ, xy), 1);
  EXPECT_EQ((std::vector<double>(xy, xy + 4)), (std::vector<double>(empty.begin(), empty.begin() + 4)));
  QelcHeightFieldQueryInterfaceUpdateAABB(g, kQuarterTurnZ, box);
  EXPECT_EQ((std::vector<double>(box, box + 6)), empty);
  QelcHeightFieldQueryInterfaceDestroy(g);
}

// Local box (0, 0, −1) to (4, 2, 1): centre (2, 1, 0) goes to (9, 2, 0); the half extents
// (2, 1, 1) swap x and y: x [8, 10], y [0, 4], z [−1, 1]. Towards +y the support point is the
// local corner (4, 1, 0), world (9, 4, 0).
TEST_F(QelcHeightFieldQueryInterfaceTest, ATurnedBoxSwapsItsExtentsAndSupportsAlongItsLocalAxes) {
  QelcHeightFieldQueryInterface* g = QelcHeightFieldQueryInterfaceCreate({});
  ASSERT_NE(g, nullptr);
  g->setBoundingBox(Vec(0, 0, -1), Vec(4, 2, 1));
  EXPECT_EQ(worldBox(g, kQuarterTurnZ), (std::vector<double>{8, 10, 0, 4, -1, 1}));
  // World +y is local +x under this turn, so the other two local components are zero. They pick
  // the middle of the face, local y 1 and z 0, instead of one of its corners.
  const double up[3] = {0, 1, 0};
  double p[3];
  ASSERT_EQ(QelcGeometryMaximumPoint(g, kQuarterTurnZ, up, p), 1);
  EXPECT_EQ((std::vector<double>(p, p + 3)), (std::vector<double>{9, 4, 0}));
  double centre[3], radius;
  ASSERT_EQ(QelcGeometryGetBSphere(g, centre, &radius), 1);
  EXPECT_EQ((std::vector<double>(centre, centre + 3)), (std::vector<double>{2, 1, 0}));
  // The sphere is in local coordinates and reaches the corners: the half extents (2, 1, 1) give
  // sqrt(4 + 1 + 1).
  EXPECT_DOUBLE_EQ(radius, std::sqrt(6.0));

  // As the plane: identity frame and inertia, volume 1; nothing is inside it.
  double frame[4][4], inertia[3][3], volume = 0.0;
  ASSERT_EQ(QelcGeometryGetMassProperties(g, frame, inertia, &volume), 1);
  EXPECT_EQ(volume, 1.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(inertia[i][j], i == j ? 1.0 : 0.0);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(frame[i][j], i == j ? 1.0 : 0.0);
  // This is the world position of the box's own centre, yet it does not count as inside: the box
  // bounds the query and is no volume.
  const double centreWorld[3] = {9, 2, 0};
  EXPECT_FALSE(QelcGeometryGetPointInVolume(g, kQuarterTurnZ, centreWorld));
  QelcHeightFieldQueryInterfaceDestroy(g);
}

TEST_F(QelcHeightFieldQueryInterfaceTest, TheHeightPatchComesFromTheFunctionAndIsNullWithoutOne) {
  CxRGHeightField_ patch{};
  Vec seenMin, seenMax;
  int calls = 0;
  // The lambda refers to locals of this test, so they have to outlive g. It records both corners
  // to show that they arrive unchanged and in order, and it answers null when the upper z lies
  // below 0.
  QelcHeightFieldQueryInterface* g = QelcHeightFieldQueryInterfaceCreate([&](const Vec& min, const Vec& max) {
    ++calls;
    seenMin = min;
    seenMax = max;
    return max[2] < 0.0 ? nullptr : &patch;
  });
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->getHeightPatch(Vec(1, 2, 3), Vec(4, 5, 6)), &patch);
  EXPECT_EQ(seenMin, Vec(1, 2, 3));
  EXPECT_EQ(seenMax, Vec(4, 5, 6));
  EXPECT_EQ(g->getHeightPatch(Vec(1, 2, -3), Vec(4, 5, -1)), nullptr);  // no terrain there
  // The null answer above came from the function itself, so it counts as a call: two requests, two
  // calls.
  EXPECT_EQ(calls, 2);
  QelcHeightFieldQueryInterfaceDestroy(g);

  QelcHeightFieldQueryInterface* none = QelcHeightFieldQueryInterfaceCreate({});
  ASSERT_NE(none, nullptr);
  ZyTest::LogCapture log;
  // Starting from a valid address shows that the null below was returned and is not just the
  // initial value.
  CxRGHeightField_* got = &patch;
  EXPECT_NO_THROW(got = none->getHeightPatch(Vec(0, 0, 0), Vec(1, 1, 1)));
  EXPECT_EQ(got, nullptr);
  EXPECT_TRUE(log.contains("QelcHeightFieldQueryInterface::getHeightPatch: No height-patch function is set.\n",
                           Zy::kLogDebug));
  QelcHeightFieldQueryInterfaceDestroy(none);
  QelcHeightFieldQueryInterfaceDestroy(nullptr);
}

TEST_F(QelcHeightFieldQueryInterfaceTest, ABoxThatIsNotFiniteIsRefused) {
  QelcHeightFieldQueryInterface* g = QelcHeightFieldQueryInterfaceCreate({});
  ASSERT_NE(g, nullptr);
  g->setBoundingBox(Vec(0, 0, 0), Vec(1, 1, 1));
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Reads the bound that the valid box above set to 1. A refused box must leave it there, even
  // where the bad number is in the other corner, as in the NaN case.
  auto maxX = [g] { return g->boxMax[0]; };
  const ZyTest::Refusal cases[] = {
      {"QelcHeightFieldQueryInterface::setBoundingBox: The box (nan, 0, 0) to (1, 1, 1) is not finite.\n",
       [g, nan] { g->setBoundingBox(Vec(nan, 0, 0), Vec(1, 1, 1)); }, maxX},
      {"QelcHeightFieldQueryInterface::setBoundingBox: The box (0, 0, 0) to (inf, 1, 1) is not finite.\n",
       [g, inf] { g->setBoundingBox(Vec(0, 0, 0), Vec(inf, 1, 1)); }, maxX},
  };
  ZyTest::expectRefused(cases, g, sizeof(QelcHeightFieldQueryInterface));
  QelcHeightFieldQueryInterfaceDestroy(g);
}

// The type id does not outlive its framework: after QelcTerm it is −1, and the first create under
// the next framework registers the type there again.
TEST_F(QelcHeightFieldQueryInterfaceTest, TheTypeIdEndsWithItsFrameworkAndTheNextCreateRegistersAgain) {
  QelcInit(20, 20);
  // Destroying the geometry does not unregister its type: the id is still 8 on the next line, and
  // it is QelcTerm that resets it.
  QelcHeightFieldQueryInterfaceDestroy(QelcHeightFieldQueryInterfaceCreate({}));
  EXPECT_EQ(QelcHeightFieldQueryInterfaceGetTypeId(), 8);
  QelcTerm();
  EXPECT_EQ(QelcHeightFieldQueryInterfaceGetTypeId(), -1);

  QelcInit(20, 20);
  // A new framework starts without the type, so its id is not valid until the create below
  // registers it.
  EXPECT_FALSE(QelcGeometryTypeIdIsValid(kQelcGeometryHeightFieldQueryInterface));
  QelcHeightFieldQueryInterface* g = QelcHeightFieldQueryInterfaceCreate({});
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(QelcHeightFieldQueryInterfaceGetTypeId(), 8);
  EXPECT_TRUE(QelcGeometryTypeIdIsValid(kQelcGeometryHeightFieldQueryInterface));
  QelcGeometryDestroy(g);
}
