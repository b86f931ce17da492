// The triangle list: creation and its box, the registry functions of a local box turned about z,
// mass properties with and without the list's function, shallow copies into a buffer list, the
// reset an intersect result makes, refused values, and the type id across a framework's end.
#include "QelcTriangleList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "QelcContact.h"
#include "QelcCore.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"
#include "support/RefusalTable.h"

namespace {

// A quiet NaN compares false with every bound, so a test of the form x < 0 or x > max lets it
// through. The refusal cases below use it to require a finiteness check as well.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Ending the framework on both sides gives each test a start with no type registered: the id is -1
// and gQelcFramework is null, which several tests assert. TearDown also runs after a failed
// ASSERT, so a broken test does not leave its registration to the next one.
class QelcTriangleListTest : public ::testing::Test {
 protected:
  void SetUp() override { QelcTerm(); }
  void TearDown() override { QelcTerm(); }
};

// The tests compare these four by address and read none of their results. The different return
// values keep the bodies distinct, so a linker that folds identical functions cannot make two of
// the addresses equal.
int sphereGenerator(QelcModelPair*, const lsVec3*, QelcTriangleList*, double) { return 1; }
int boxGenerator(QelcModelPair*, lsVec3*, lsVec3*, QelcTriangleList*) { return 2; }
int segmentGenerator(QelcModelPair*, const lsVec3*, const lsVec3*, QelcTriangleList*) { return 3; }
int byIndexGenerator(QelcModelPair*, int, const int64_t*, QelcTriangleList*) { return 4; }
// Gives values that no box fallback could produce: a centre off the origin, nonzero products of
// inertia and a volume of 7. Finding them in the output proves that the callback was used.
void massProperties(double* centre, double (*inertia)[3], double* volume, const QelcTriangleList*) {
  centre[0] = 1.0, centre[1] = 2.0, centre[2] = 3.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inertia[i][j] = i == j ? 5.0 : 0.5;
  *volume = 7.0;
}

// 180° about z at the origin: local x and y point along world −x and −y.
const double kHalfTurnZ[16] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Walks the framework's linked list of term actions and gives 0 when there is no framework.
// Callers should compare two counts, since other registrations may have put nodes there already.
int termActionCount() {
  int n = 0;
  for (QelcTermActionNode* node = gQelcFramework ? gQelcFramework->termActions : nullptr; node; node = node->next) ++n;
  return n;
}

}  // namespace

// Create(gen, 2, 4, 6): half extents (1, 2, 3), radius √14, the default volume the product of
// the halves, 6, and the box inertia of the halves.
TEST_F(QelcTriangleListTest, CreateSetsTheBoxFromFullDimensionsAndRegistersTheType) {
  EXPECT_EQ(QelcTriangleListGetTypeId(), -1);
  // No QelcInit comes first: the create alone has to take the type id from -1 to 5.
  QelcTriangleList* list = QelcTriangleListCreate(sphereGenerator, 2.0, 4.0, 6.0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(QelcTriangleListGetTypeId(), 5);
  EXPECT_EQ(list->header.typeId, 5);
  EXPECT_EQ(list->header.skinThickness, 0.0);
  EXPECT_STREQ(QelcGeometryGetTypeName(&list->header), "TriangleList");

  // The radii are the half extents, so the full dimensions 2, 4, 6 come back as 1, 2, 3. Halving
  // is exact in binary, which is why exact equality holds here, while the radius, a square root,
  // is compared with a tolerance.
  const double* h = QelcTriangleListGetRadii(list);
  EXPECT_EQ((std::vector<double>{h[0], h[1], h[2]}), (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ((std::vector<double>{list->boxMin[0], list->boxMin[1], list->boxMin[2]}),
            (std::vector<double>{-1.0, -2.0, -3.0}));
  EXPECT_DOUBLE_EQ(QelcTriangleListGetBSphereRadius(list), std::sqrt(14.0));
  double x, y, z;
  QelcTriangleListGetBBDimensions(list, &x, &y, &z);
  EXPECT_EQ((std::vector<double>{x, y, z}), (std::vector<double>{2.0, 4.0, 6.0}));

  // A new list has no triangle storage: the caller supplies it later through SetList. Thread and
  // cell use -1 for none, because 0 would be a usable index.
  EXPECT_EQ(list->triangles, nullptr);
  EXPECT_EQ(list->count, 0u);
  EXPECT_EQ(list->capacity, 0u);
  EXPECT_EQ(list->threadIndex, -1);
  EXPECT_EQ(list->currentCellId, -1);
  EXPECT_EQ(list->segmentStepLength, 0.0);
  EXPECT_EQ(list->userData, nullptr);
  EXPECT_EQ(list->generator, sphereGenerator);
  EXPECT_EQ(list->aabbGenerator, nullptr);
  EXPECT_EQ(list->segmentGenerator, nullptr);
  EXPECT_EQ(list->byIndexGenerator, nullptr);
  EXPECT_EQ(list->massPropertiesFn, nullptr);

  double frame[4][4], inertia[3][3], volume = 0.0;
  // Without a mass function the inertia is that of a solid box of unit mass, each diagonal term a
  // third of the sum of the other two squared halves: (4 + 9) / 3, (1 + 9) / 3 and (1 + 4) / 3.
  // The box is centred on the origin, so the frame is the identity.
  ASSERT_EQ(QelcGeometryGetMassProperties(&list->header, frame, inertia, &volume), 1);
  EXPECT_EQ(volume, 6.0);
  EXPECT_DOUBLE_EQ(inertia[0][0], 13.0 / 3.0);
  EXPECT_DOUBLE_EQ(inertia[1][1], 10.0 / 3.0);
  EXPECT_DOUBLE_EQ(inertia[2][2], 5.0 / 3.0);
  EXPECT_EQ(inertia[0][1], 0.0);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(frame[i][j], i == j ? 1.0 : 0.0);

  // Zero dimensions are accepted, as only negative or non-finite ones are refused; the box shrinks
  // to a point of radius 0.
  QelcTriangleList* list2 = QelcTriangleListCreate2(sphereGenerator, boxGenerator, segmentGenerator, 0, 0, 0);
  ASSERT_NE(list2, nullptr);
  EXPECT_EQ(list2->aabbGenerator, boxGenerator);
  EXPECT_EQ(list2->segmentGenerator, segmentGenerator);
  EXPECT_EQ(list2->radius, 0.0);
  // A list can be released through the registry by its header or directly by its own function, and
  // the direct one must accept null.
  QelcGeometryDestroy(&list2->header);
  QelcTriangleListDestroy(list);
  QelcTriangleListDestroy(nullptr);
}

// SetBB((0, 0, 0), (2, 2, 2)) turned 180° about z: centre (1, 1, 1) goes to (−1, −1, 1), so x
// and y span [−2, 0]; the support point towards −x is the local corner (2, ·, ·) at world x −2.
TEST_F(QelcTriangleListTest, ALocalBoxTurnedAboutZ) {
  QelcTriangleList* list = QelcTriangleListCreate(nullptr, 1.0, 1.0, 1.0);
  ASSERT_NE(list, nullptr);
  const double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {2.0, 2.0, 2.0};
  // SetBB takes two local corners and need not be centred on the origin. It replaces the halves of
  // 0.5 from the create with (2 - 0) / 2 = 1 and recomputes the radius from them.
  QelcTriangleListSetBB(list, lo, hi);
  EXPECT_EQ(list->halfExtents[1], 1.0);
  EXPECT_DOUBLE_EQ(list->radius, std::sqrt(3.0));

  double min[3], max[3], box[6];
  // The six values are interleaved as x min, x max, y min, y max, z min, z max, whereas min and
  // max hold one corner each. Equality treats -0 and 0 as the same, so the sign of a zero left by
  // the turn does not matter.
  ASSERT_EQ(QelcGeometryGetAABB(&list->header, kHalfTurnZ, min, max, box), 1);
  EXPECT_EQ((std::vector<double>(box, box + 6)), (std::vector<double>{-2.0, 0.0, -2.0, 0.0, 0.0, 2.0}));
  EXPECT_EQ((std::vector<double>{min[0], min[1], min[2], max[0], max[1], max[2]}),
            (std::vector<double>{-2.0, -2.0, 0.0, 0.0, 0.0, 2.0}));
  double xy[4];
  ASSERT_EQ(QelcGeometryGetXYAABB(&list->header, kHalfTurnZ, xy), 1);
  EXPECT_EQ((std::vector<double>(xy, xy + 4)), (std::vector<double>{-2.0, 0.0, -2.0, 0.0}));
  double updated[6];
  // Called directly rather than through the registry, the function must give exactly the same box.
  QelcTriangleListUpdateAABB(&list->header, kHalfTurnZ, updated);
  EXPECT_EQ((std::vector<double>(updated, updated + 6)), (std::vector<double>(box, box + 6)));

  // d is a world direction and p the expected world point. The direction is turned into local
  // space, where a positive component picks the maximum, a negative one the minimum and zero the
  // middle. For (0.6, 0.8, 0) the local direction is (-0.6, -0.8, 0), the local point (0, 0, 1),
  // and the world point again (0, 0, 1).
  struct Support {
    double d[3];
    double p[3];
  };
  // Zero local components give the middle of the face or edge.
  for (const Support& k : {Support{{-1, 0, 0}, {-2, -1, 1}}, Support{{1, 0, 0}, {0, -1, 1}},
                           Support{{0.6, 0.8, 0}, {0, 0, 1}}, Support{{0, 0, -1}, {-1, -1, 0}}}) {
    double p[3];
    ASSERT_EQ(QelcGeometryMaximumPoint(&list->header, kHalfTurnZ, k.d, p), 1);
    EXPECT_EQ((std::vector<double>(p, p + 3)), (std::vector<double>(k.p, k.p + 3)));
  }

  double centre[3], radius = 0.0;
  // The sphere is asked for without a matrix, so its centre stays local at (1, 1, 1) and does not
  // become (-1, -1, 1).
  ASSERT_EQ(QelcGeometryGetBSphere(&list->header, centre, &radius), 1);
  EXPECT_EQ((std::vector<double>(centre, centre + 3)), (std::vector<double>{1.0, 1.0, 1.0}));
  EXPECT_DOUBLE_EQ(radius, std::sqrt(3.0));

  // The point is taken back into local space and compared with the box, bounds included and
  // without tolerance. World (-2, 0, 2) is the local corner (2, 0, 2) and counts as inside; world
  // x 0.01 becomes local -0.01 and is outside, as is z = -1e-12.
  struct Inside {
    double p[3];
    bool in;
  };
  for (const Inside& k : {Inside{{-2, 0, 2}, true}, Inside{{-1, -1, 1}, true}, Inside{{0.01, -1, 1}, false},
                          Inside{{-1, -1, -1e-12}, false}}) {
    EXPECT_EQ(QelcGeometryGetPointInVolume(&list->header, kHalfTurnZ, k.p), k.in) << k.p[0] << ", " << k.p[2];
  }
  // NaN is beyond no bound: refused, outside.
  ZyTest::LogCapture log;
  const double nan[3] = {-1, kNaN, 1};
  EXPECT_FALSE(QelcGeometryGetPointInVolume(&list->header, kHalfTurnZ, nan));
  EXPECT_TRUE(log.contains("QelcTriangleListGetPointInVolume: The point is not finite.\n", Zy::kLogDebug));
  QelcTriangleListDestroy(list);
}

TEST_F(QelcTriangleListTest, AMassPropertiesFunctionGivesCentreInertiaAndVolume) {
  QelcTriangleList* list = QelcTriangleListCreate(nullptr, 2.0, 2.0, 2.0);
  ASSERT_NE(list, nullptr);
  QelcTriangleListSetComputeMassPropertiesFunction(list, massProperties);
  double frame[4][4], inertia[3][3], volume = 0.0;
  // The callback takes precedence over the box, whose own inertia would have zeros off the
  // diagonal.
  ASSERT_EQ(QelcGeometryGetMassProperties(&list->header, frame, inertia, &volume), 1);
  EXPECT_EQ(volume, 7.0);
  EXPECT_EQ(inertia[0][0], 5.0);
  EXPECT_EQ(inertia[1][2], 0.5);
  // The centre goes into the last row of the frame, the same place where the transforms keep their
  // translation; the rotation part stays the identity.
  const double expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(frame[i][j], expected[i][j]) << i << ", " << j;
  QelcTriangleListDestroy(list);
}

// A pair test copies the geometry's list into its result's buffer list: everything that
// describes the source comes over, the buffer list keeps its own storage and thread slot, and
// starts empty.
TEST_F(QelcTriangleListTest, AShallowCopyKeepsTheTargetsBufferCapacityAndThreadSlot) {
  // The two capacities differ, 8 against 16, so the check after the copy can tell whose buffer was
  // kept. The vectors own the storage and must outlive the lists, which only point into it.
  std::vector<QelcUserTriangle> sourceBuffer(8), targetBuffer(16);
  int userData = 0;
  QelcTriangleList* src = QelcTriangleListCreate2(sphereGenerator, boxGenerator, segmentGenerator, 2.0, 4.0, 6.0);
  QelcTriangleList* dst = QelcTriangleListCreate(nullptr, 0.0, 0.0, 0.0);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  QelcTriangleListSetList(src, sourceBuffer.data(), 3, 8);
  QelcTriangleListSetUserData(src, &userData);
  QelcTriangleListSetByIndexGenerator(src, byIndexGenerator);
  QelcTriangleListSetComputeMassPropertiesFunction(src, massProperties);
  src->threadIndex = 2;
  src->currentCellId = 4;
  src->segmentStepLength = 0.5;
  src->header.skinThickness = 0.25;
  // The target starts with a count of 5 and thread 7, so the later 0 and 7 show that the copy
  // emptied the list and left the slot alone. The source's count of 3 must not come over, since
  // its triangles do not.
  QelcTriangleListSetList(dst, targetBuffer.data(), 5, 16);
  dst->threadIndex = 7;

  QelcTriangleListShallowCopy(dst, src);
  QelcUserTriangle* buffer;
  uint32_t count, capacity;
  QelcTriangleListGetList(dst, &buffer, &count, &capacity);
  EXPECT_EQ(buffer, targetBuffer.data());
  EXPECT_EQ(capacity, 16u);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(dst->threadIndex, 7);

  EXPECT_EQ(dst->header.skinThickness, 0.25);
  EXPECT_EQ((std::vector<double>(dst->halfExtents, dst->halfExtents + 3)), (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ((std::vector<double>(dst->boxMax, dst->boxMax + 3)), (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ(dst->radius, src->radius);
  EXPECT_EQ(dst->segmentStepLength, 0.5);
  EXPECT_EQ(QelcTriangleListGetUserData(dst), &userData);
  EXPECT_EQ(dst->currentCellId, 4);
  EXPECT_EQ(dst->generator, sphereGenerator);
  EXPECT_EQ(dst->aabbGenerator, boxGenerator);
  EXPECT_EQ(dst->segmentGenerator, segmentGenerator);
  EXPECT_EQ(dst->byIndexGenerator, byIndexGenerator);
  EXPECT_EQ(dst->massPropertiesFn, massProperties);
  QelcTriangleListDestroy(src);
  QelcTriangleListDestroy(dst);
}

// Init empties a record held by value, every callback included; Reset, which an intersect
// result's reset calls on its list, empties only the count.
TEST_F(QelcTriangleListTest, InitClearsTheRecordAndAResultsResetEmptiesItsList) {
  std::vector<QelcUserTriangle> buffer(4);
  int userData = 0;
  // This record lives on the stack, so it is never passed to a destroy function, and its fields
  // are indeterminate until they are set.
  QelcTriangleList list;
  QelcGeometryInitObject(&list.header, kQelcGeometryTriangleList);
  QelcTriangleListSetBBDimensions(&list, 2.0, 2.0, 2.0);
  QelcTriangleListSetList(&list, buffer.data(), 2, 4);
  list.userData = &userData;
  list.threadIndex = list.currentCellId = 3;
  list.segmentStepLength = 1.0;
  list.generator = sphereGenerator;
  list.aabbGenerator = boxGenerator;
  list.segmentGenerator = segmentGenerator;
  list.byIndexGenerator = byIndexGenerator;
  list.massPropertiesFn = massProperties;

  QelcIntersectResult result;
  QelcIntersectResultInit(&result);
  result.userTriangleList = &list;
  // The reset reaches the list through the result's pointer. Buffer and capacity survive, so the
  // same storage can be filled again for the next query.
  QelcIntersectResultReset(&result);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.triangles, buffer.data());
  EXPECT_EQ(list.capacity, 4u);

  // Init drops the buffer pointer without freeing anything; the vector still owns the memory.
  QelcTriangleListInit(&list);
  EXPECT_EQ(list.triangles, nullptr);
  EXPECT_EQ(list.capacity, 0u);
  EXPECT_EQ(list.userData, nullptr);
  EXPECT_EQ(list.threadIndex, -1);
  EXPECT_EQ(list.currentCellId, -1);
  EXPECT_EQ(list.segmentStepLength, 0.0);
  EXPECT_EQ(list.generator, nullptr);
  EXPECT_EQ(list.aabbGenerator, nullptr);
  EXPECT_EQ(list.segmentGenerator, nullptr);
  EXPECT_EQ(list.byIndexGenerator, nullptr);
  EXPECT_EQ(list.massPropertiesFn, nullptr);
  EXPECT_EQ(list.halfExtents[0], 1.0);  // the box stays
}

// Every pointer is made non-null first, so a null afterwards can only come from the init. The id
// is the caller's own value and has to survive.
TEST_F(QelcTriangleListTest, UserTriangleInitKeepsTheId) {
  lsVec3 v;
  double n[3];
  float f;
  QelcUserTriangle t;
  for (int k = 0; k < 3; ++k) {
    t.vertices[k] = &v;
    t.edgeCosines[k] = t.edgeSines[k] = &f;
  }
  t.normal = n;
  t.id = 42;
  QelcUserTriangleInit(&t);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(t.vertices[k], nullptr);
    EXPECT_EQ(t.edgeCosines[k], nullptr);
    EXPECT_EQ(t.edgeSines[k], nullptr);
  }
  EXPECT_EQ(t.normal, nullptr);
  EXPECT_EQ(t.id, 42);
}

TEST_F(QelcTriangleListTest, BoxesAndBuffersWithoutMeaningAreRefused) {
  QelcTriangleList* list = QelcTriangleListCreate(nullptr, 2.0, 4.0, 6.0);
  ASSERT_NE(list, nullptr);
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1}, nan3[3] = {kNaN, 0, 0}, big[3] = {1.5e308, 1.5e308, 1.5e308};
  // Each corner is finite, but the difference of 3e308 and the squares needed for the radius both
  // exceed the largest double, about 1.8e308. Checking the corners alone would let an infinite
  // radius into the record.
  const double minusBig[3] = {-1.5e308, -1.5e308, -1.5e308};
  // Each probe reads a field that the setter under test writes; before the table runs they give 1
  // and 0. The cast lets the integer count share one result type with the half extent.
  auto halfX = [list] { return list->halfExtents[0]; };
  auto count = [list] { return static_cast<double>(list->count); };
  std::vector<QelcUserTriangle> buffer(2);
  const ZyTest::Refusal cases[] = {
      {"QelcTriangleListSetBBDimensions: The dimensions (-1, 1, 1) are not finite values >= 0.\n",
       [list] { QelcTriangleListSetBBDimensions(list, -1.0, 1.0, 1.0); }, halfX},
      {"QelcTriangleListSetBBDimensions: The dimensions (1, nan, 1) are not finite values >= 0.\n",
       [list] { QelcTriangleListSetBBDimensions(list, 1.0, kNaN, 1.0); }, halfX},
      {"QelcTriangleListSetBB: The box (1, 1, 1) to (0, 0, 0) is not finite with min <= max.\n",
       [&] { QelcTriangleListSetBB(list, hi, lo); }, halfX},
      {"QelcTriangleListSetBB: The box (nan, 0, 0) to (1, 1, 1) is not finite with min <= max.\n",
       [&] { QelcTriangleListSetBB(list, nan3, hi); }, halfX},
      // Half extents of 1.5e308 are finite, their length is not.
      {"QelcTriangleListSetBB: The box (-1.5e+308, -1.5e+308, -1.5e+308) to (1.5e+308, 1.5e+308, 1.5e+308) is not "
       "finite with min <= max.\n",
       [&] { QelcTriangleListSetBB(list, minusBig, big); }, halfX},
      {"QelcTriangleListSetBB: Box corner is null.\n", [&] { QelcTriangleListSetBB(list, nullptr, hi); }, halfX},
      {"QelcTriangleListSetList: The count 3 exceeds the capacity 2.\n",
       [&] { QelcTriangleListSetList(list, buffer.data(), 3, 2); }, count},
      {"QelcTriangleListSetList: The buffer is null but has a capacity of 2.\n",
       [&] { QelcTriangleListSetList(list, nullptr, 0, 2); }, count},
  };
  ZyTest::expectRefused(cases, list, sizeof(QelcTriangleList));

  ZyTest::LogCapture log;
  // One bad dimension is enough for a null result, and the message carries the create's own name,
  // not that of the setter with the same rule.
  EXPECT_EQ(QelcTriangleListCreate(nullptr, 1.0, -2.0, 1.0), nullptr);
  EXPECT_TRUE(log.contains("QelcTriangleListCreate: The dimensions (1, -2, 1) are not finite values >= 0.\n"));
  QelcTriangleListDestroy(list);
}

TEST_F(QelcTriangleListTest, NoMemoryMakesNothingAndRegistersNothing) {
  ZyTest::CountingMemoryAPI memory;
  // Not even the first allocation succeeds. The create must then leave no trace: a registered type
  // or a framework without a list would outlive the failed call.
  memory.failAfter = 0;
  ZyTest::LogCapture log;
  EXPECT_EQ(QelcTriangleListCreate(nullptr, 1.0, 1.0, 1.0), nullptr);
  EXPECT_EQ(QelcTriangleListGetTypeId(), -1);
  EXPECT_EQ(gQelcFramework, nullptr);
  EXPECT_TRUE(log.contains("QelcTriangleListCreate: Allocation failed for a triangle list.\n", Zy::kLogError));
}

// The type id does not outlive its framework: after QelcTerm it is −1, and the first create under
// the next framework registers the type there again. One term action per framework does it.
TEST_F(QelcTriangleListTest, TheTypeIdEndsWithItsFrameworkAndTheNextCreateRegistersAgain) {
  // The framework is started explicitly so that the actions can be counted before the type
  // registers. The second registration must return the same id without adding an action, hence
  // exactly one more than before.
  QelcInit(20, 20);
  const int before = termActionCount();
  EXPECT_EQ(QelcTriangleListRegisterType(), 5);
  EXPECT_EQ(QelcTriangleListRegisterType(), 5);
  EXPECT_EQ(termActionCount(), before + 1);
  QelcTerm();
  EXPECT_EQ(QelcTriangleListGetTypeId(), -1);

  QelcInit(20, 20);
  // The new framework does not know the type although the same process registered it earlier. An
  // id left at 5 would wrongly claim a registration that ended with the old framework.
  EXPECT_FALSE(QelcGeometryTypeIdIsValid(kQelcGeometryTriangleList));
  QelcTriangleList* list = QelcTriangleListCreate(nullptr, 1.0, 1.0, 1.0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(QelcTriangleListGetTypeId(), 5);
  EXPECT_TRUE(QelcGeometryTypeIdIsValid(kQelcGeometryTriangleList));
  // Destroying through the header relies on the type being registered, so it has to happen before
  // TearDown ends the framework.
  QelcGeometryDestroy(&list->header);
}
