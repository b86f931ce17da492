// Contacts, intersect results and the local contact writer.
#include "QelcContact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "QelPool.h"
#include "QelcCore.h"
#include "QelcModel.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"

namespace {

// Separation -0.1 along +z with the point (0, 0, 1) on model A's surface: B's surface lies 0.1
// above it, at z = 1.1.
QelcContact overlapOnA() {
  QelcContact c;
  // Init first, so the fields this helper leaves alone, such as volume, indices, dimensions and
  // models, hold defined values that the tests can compare after copying or inverting the contact.
  QelcContactInit(&c);
  c.position = {0.0, 0.0, 1.0};
  c.normal = {0.0, 0.0, 1.0};
  c.separation = -0.1;
  c.surfaceIndex = 0;
  return c;
}

// The -99 fill matches no expected coordinate, so a call that writes nothing, or fewer than three
// values, fails the comparison in the caller instead of passing by chance.
std::vector<double> positionOn(const QelcContact& c, int surface) {
  std::vector<double> out(3, -99.0);
  QelcContactGetPosition(&c, surface, out.data());
  return out;
}

// Every field; positions up to rounding.
void expectSameContact(const QelcContact& c, const QelcContact& e) {
  // Only the position comes out of arithmetic, such as 1.0 + 0.1 and back, so it alone gets a
  // tolerance. The rest is copied, exchanged or negated and must match exactly; a normal component
  // negated to -0.0 still compares equal to 0.0.
  EXPECT_NEAR(c.position.x, e.position.x, 1e-15);
  EXPECT_NEAR(c.position.y, e.position.y, 1e-15);
  EXPECT_NEAR(c.position.z, e.position.z, 1e-15);
  EXPECT_EQ(c.normal.x, e.normal.x);
  EXPECT_EQ(c.normal.y, e.normal.y);
  EXPECT_EQ(c.normal.z, e.normal.z);
  EXPECT_EQ(c.separation, e.separation);
  EXPECT_EQ(c.volume, e.volume);
  EXPECT_EQ(c.surfaceIndex, e.surfaceIndex);
  EXPECT_EQ(c.dimensions[0], e.dimensions[0]);
  EXPECT_EQ(c.dimensions[1], e.dimensions[1]);
  EXPECT_EQ(c.index1, e.index1);
  EXPECT_EQ(c.index2, e.index2);
  EXPECT_EQ(c.modelA, e.modelA);
  EXPECT_EQ(c.modelB, e.modelB);
}

// A contact pool whose elements hold `contacts` contacts, and a result drawing on it.
struct PooledResult {
  // The result holds the address of the pool in the same object, so a PooledResult has to stay
  // where it was built: a copy's result would still point at the first one's pool.
  QelPool pool;
  QelcIntersectResult result;
  explicit PooledResult(int contacts) {
    // The element size is in bytes: for 10 contacts one element is 10 * sizeof(QelcContact), which
    // is the capacity a local writer reports for its block.
    QelPoolInit(&pool, 2, contacts * int(sizeof(QelcContact)), 8);
    result.contactPool = &pool;
  }
  // Ends the pool, so a writer that still holds a block must be gone by then. The tests below keep
  // their writers in an inner scope for this.
  ~PooledResult() { QelPoolTerm(&pool); }
};

}  // namespace

TEST(QelcContact, InitClearsEveryFieldAndUnsetsTheSurface) {
  QelcContact c;
  // With every byte at 0xAB no field starts out as 0, -1 or null, so one that Init skipped would
  // show up below.
  std::memset(static_cast<void*>(&c), 0xAB, sizeof c);
  QelcContactInit(&c);
  // Unset is -1 and not 0, because 0 already means a point on model A's surface.
  EXPECT_EQ(c.surfaceIndex, -1);
  EXPECT_EQ(c.position.x, 0.0);
  EXPECT_EQ(c.normal.z, 0.0);
  EXPECT_EQ(c.separation, 0.0);
  EXPECT_EQ(c.volume, 0.0);
  EXPECT_EQ(c.dimensions[0], 0);
  EXPECT_EQ(c.dimensions[1], 0);
  EXPECT_EQ(c.index1, 0);
  EXPECT_EQ(c.index2, 0);
  EXPECT_EQ(c.modelA, nullptr);
  EXPECT_EQ(c.modelB, nullptr);
}

// The point on the other surface is the stored one moved by the separation along the normal.
TEST(QelcContact, PositionOnEitherSurface) {
  struct Case {
    int16_t stored;
    int asked;
    double z;
  };
  // Going from A to B subtracts the separation along the normal, 1.0 - (-0.1) = 1.1; going from B
  // to A adds it, 1.0 + (-0.1) = 0.9. Asking for the stored surface moves nothing.
  const Case cases[] = {
      {0, 0, 1.0}, {0, 1, 1.1},   // on A: B's surface is 0.1 further along +z
      {1, 1, 1.0}, {1, 0, 0.9},   // on B: A's surface is 0.1 back
      {-1, 0, 1.0}, {-1, 1, 1.0}, // between the two: as stored
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "stored " << k.stored << " asked " << k.asked);
    QelcContact c = overlapOnA();
    c.surfaceIndex = k.stored;
    const std::vector<double> p = positionOn(c, k.asked);
    // The normal has no x or y part, so these two stay exact; only z needs a tolerance.
    EXPECT_EQ(p[0], 0.0);
    EXPECT_EQ(p[1], 0.0);
    EXPECT_NEAR(p[2], k.z, 1e-15);
  }
}

TEST(QelcContact, AStrayStoredSurfaceIndexIsReportedWithBothTypeIds) {
  // Two different geometry types, so that the message has to carry two different ids.
  QelcGeometry box{kQelcGeometryBox, 0.0}, sphere{kQelcGeometrySphere, 0.0};
  QelcModel a{}, b{};
  a.geometry = &box;
  b.geometry = &sphere;
  QelcContact c = overlapOnA();
  // 5 is neither a surface nor the unset value -1. Such a contact is logged and then treated like
  // an unset one: the point comes back as stored, at z = 1.0.
  c.surfaceIndex = 5;
  c.modelA = &a;
  c.modelB = &b;
  ZyTest::LogCapture log;
  const std::vector<double> p = positionOn(c, 1);
  EXPECT_TRUE(log.contains("QelcContactGetPosition: surfaceIndex between 2 1 not set\n", Zy::kLogDebug));
  EXPECT_EQ(p[2], 1.0);
}

TEST(QelcContact, SwitchSurfaceIndex) {
  // 0 and 1 change places and everything else becomes -1. 70000 does not fit an int16_t; merely
  // narrowed it would come out as 4464, so it checks that a wide value is not passed through.
  const int in[] = {0, 1, -1, 2, -2, 70000};
  const int16_t out[] = {1, 0, -1, -1, -1, -1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(QelcSwitchSurfaceIndex(in[i]), out[i]) << in[i];
}

TEST(QelcContact, InvertMovesThePointToTheSurfaceThatBecomesA) {
  QelcModel a{}, b{};
  QelcContact c = overlapOnA();
  c.modelA = &a;
  c.modelB = &b;
  c.dimensions[0] = 2, c.dimensions[1] = 0;
  c.index1 = 7, c.index2 = 11;
  c.volume = 0.25;
  const QelcContact original = c;
  // Starting from a copy states what must not change: the separation, the volume and also
  // surfaceIndex. It stays 0, but 0 now names the old B, which is why the point has to move to z =
  // 1.1.
  QelcContact inverted = original;
  inverted.position = {0.0, 0.0, 1.1};
  inverted.normal = {0.0, 0.0, -1.0};
  inverted.modelA = &b, inverted.modelB = &a;
  inverted.dimensions[0] = 0, inverted.dimensions[1] = 2;
  inverted.index1 = 11, inverted.index2 = 7;

  QelcContactInvert(&c);
  expectSameContact(c, inverted);
  // The same physical points: the new B's surface (the old A's) is back at z = 1.
  EXPECT_NEAR(positionOn(c, 1)[2], 1.0, 1e-15);
  // The second inversion starts at 1.1 with the normal along -z, and 1.1 - (-0.1) * (-1) = 1.0
  // leads back to the start, with models, features and indices exchanged again.
  QelcContactInvert(&c);
  expectSameContact(c, original);
}

// A point on B's surface is on the new A's after the exchange, and an unset one between both.
TEST(QelcContact, InvertKeepsThePointOfBAndOfNeither) {
  for (int16_t stored : {int16_t(1), int16_t(-1)}) {
    QelcContact c = overlapOnA();
    c.surfaceIndex = stored;
    QelcContactInvert(&c);
    // Compared exactly, since no arithmetic may touch the point here: from B's surface only the
    // index changes, 1 to 0, and an unset contact has no surface to move to.
    EXPECT_EQ(c.position.z, 1.0) << stored;
    EXPECT_EQ(c.surfaceIndex, stored == 1 ? 0 : -1);
    EXPECT_EQ(c.normal.z, -1.0);
  }
}

TEST(QelcContact, BadArgumentsAreRefused) {
  QelcContact c = overlapOnA();
  double out[3] = {5.0, 5.0, 5.0};
  struct Case {
    const char* message;
    // A plain function pointer is enough because the lambdas capture nothing. Each gets both the
    // contact and the output, and passes null or a bad surface for the one argument under test.
    void (*call)(QelcContact*, double*);
  };
  const Case cases[] = {
      {"QelcContactInit: Contact is null.\n", [](QelcContact*, double*) { QelcContactInit(nullptr); }},
      {"QelcContactInvert: Contact is null.\n", [](QelcContact*, double*) { QelcContactInvert(nullptr); }},
      {"QelcContactGetPosition: Contact is null.\n",
       [](QelcContact*, double* o) { QelcContactGetPosition(nullptr, 0, o); }},
      {"QelcContactGetPosition: Output is null.\n",
       [](QelcContact* k, double*) { QelcContactGetPosition(k, 0, nullptr); }},
      {"QelcContactGetPosition: Surface 2 is neither 0 nor 1.\n",
       [](QelcContact* k, double* o) { QelcContactGetPosition(k, 2, o); }},
      {"QelcContactGetPosition: Surface -1 is neither 0 nor 1.\n",
       [](QelcContact* k, double* o) { QelcContactGetPosition(k, -1, o); }},
  };
  for (const Case& k : cases) {
    ZyTest::LogCapture log;
    k.call(&c, out);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug)) << k.message;
    // Exactly one message: a refused call returns at once and does not go on to a second
    // complaint.
    EXPECT_EQ(log.size(), 1u) << k.message;
  }
  // The calls that did get a valid output must not have written to it, so it still holds the 5.0
  // it started with.
  EXPECT_EQ(out[2], 5.0);
}

// ---- Results ----

TEST(QelcIntersectResult, ResetKeepsTheBufferForTheNextPair) {
  QelcContact buffer[4];
  PooledResult pooled(4);
  QelcIntersectResult r;
  EXPECT_EQ(r.contactPool, nullptr);
  EXPECT_EQ(r.contacts, nullptr);
  EXPECT_EQ(r.capacity, 0);
  EXPECT_EQ(r.userTriangleList, nullptr);
  EXPECT_EQ(r.groups[5].normal.z, 0.0);

  r.contacts = buffer;
  r.capacity = 4;
  r.contactPool = &pooled.pool;
  // The casts only supply distinct non-null addresses to be cleared. Nothing may follow these
  // pointers, as no such objects exist behind them.
  r.pair = reinterpret_cast<QelcModelPair*>(&buffer[1]);
  r.contactCount = 3;
  r.groupCount = 2;
  r.intersectReturn = 1;
  r.normal = {0.0, 1.0, 0.0};
  r.hitTime = 0.5;
  r.threadedData = reinterpret_cast<QelcIntersectThreadedData*>(&buffer[2]);
  r.owner = reinterpret_cast<Zy::ZyBridge*>(&buffer[3]);
  // The values stand in the order count, surface, normal, volume, separation, centre. All are
  // non-zero, apart from two normal components, so that a reset of each can be seen.
  for (QelcContactGroup& g : r.groups) g = {3, 2.0, {0.0, 0.0, 1.0}, 0.5, -0.2, {1.0, 2.0, 3.0}};

  QelcIntersectResultReset(&r);
  EXPECT_EQ(r.contacts, buffer);
  EXPECT_EQ(r.capacity, 4);
  EXPECT_EQ(r.contactPool, &pooled.pool);
  EXPECT_EQ(r.pair, nullptr);
  EXPECT_EQ(r.contactCount, 0);
  EXPECT_EQ(r.groupCount, 0);
  EXPECT_EQ(r.intersectReturn, 0);
  EXPECT_EQ(r.normal.y, 0.0);
  EXPECT_EQ(r.hitTime, 0.0);
  EXPECT_EQ(r.threadedData, nullptr);
  EXPECT_EQ(r.owner, nullptr);
  for (const QelcContactGroup& g : r.groups) {
    EXPECT_EQ(g.count, 0);
    EXPECT_EQ(g.surface, 0.0);
    EXPECT_EQ(g.volume, 0.0);
    EXPECT_EQ(g.separation, 0.0);
    EXPECT_EQ(g.centre.z, 0.0);
    EXPECT_EQ(g.normal.z, 1.0);  // group normals stay
  }

  // Init, unlike Reset, also lets go of the buffer, its capacity and the pool. It only forgets the
  // pointer; the buffer is an array on the stack here and belongs to the test.
  QelcIntersectResultInit(&r);
  EXPECT_EQ(r.contacts, nullptr);
  EXPECT_EQ(r.capacity, 0);
  EXPECT_EQ(r.contactPool, nullptr);
  EXPECT_EQ(QelcIntersectResultSimplify(&r), 0);
}

TEST(QelcIntersectResult, PrintListsGroupsAndContactsInPositionOrder) {
  QelcContact buffer[3];
  for (QelcContact& c : buffer) QelcContactInit(&c);
  // The order is by x, then y, then z. The last two tie at x = 0, so y decides and (0, 1, 5) comes
  // before (0, 2, 0) despite its larger z; (1, 0, 0) comes last.
  buffer[0].position = {1.0, 0.0, 0.0};
  buffer[1].position = {0.0, 2.0, 0.0};
  buffer[2].position = {0.0, 1.0, 5.0};
  // -0.125 is exact in binary and shows the rounding: the group line, with 2 decimals, prints the
  // tie as -0.12, while the contact lines print the separation with 3 decimals and coordinates
  // with 5.
  for (QelcContact& c : buffer) c.normal = {0.0, 0.0, 1.0}, c.separation = -0.125;
  QelcIntersectResult r;
  r.contacts = buffer;
  r.capacity = 3;
  r.contactCount = 3;
  r.groupCount = 1;
  r.normal = {0.0, 0.0, 1.0};
  r.groups[0] = {3, 1.0, {0.0, 0.0, 1.0}, 0.5, -0.125, {0.25, 1.0, 1.5}};

  ZyTest::LogCapture log;
  QelcIntersectResultPrint(&r, 6, 2);
  std::vector<std::string> lines;
  for (const ZyTest::LogEntry& e : log.entries()) {
    EXPECT_EQ(e.level, Zy::kLogWarn);
    lines.push_back(e.text);
  }
  const std::vector<std::string> expected = {
      "IxResult: QelcIntersectResultPrint\n",
      "IxResult: Number of contact:  3  Number of Group:  1  Normal: [  0.00,   0.00,   1.00]\n",
      "IxResult: Surface:   1.00, Volume:   0.50, Separation:  -0.12, Normal: [  0.00,   0.00,   1.00] Center: "
      "[  0.25,   1.00,   1.50]\n",
      "IxResult: Contact Volume:  0.000, Separation: -0.125, Normal: [ 0.00000,  0.00000,  1.00000] Position: "
      "[ 0.00000,  1.00000,  5.00000]\n",
      "IxResult: Contact Volume:  0.000, Separation: -0.125, Normal: [ 0.00000,  0.00000,  1.00000] Position: "
      "[ 0.00000,  2.00000,  0.00000]\n",
      "IxResult: Contact Volume:  0.000, Separation: -0.125, Normal: [ 0.00000,  0.00000,  1.00000] Position: "
      "[ 1.00000,  0.00000,  0.00000]\n",
  };
  EXPECT_EQ(lines, expected);
  // The result's own buffer keeps its order.
  EXPECT_EQ(buffer[0].position.x, 1.0);

  // Emptied so that the sizes below count only the messages of the two calls that follow.
  log.clear();
  QelcIntersectResultPrint(nullptr, 6, 2);
  EXPECT_EQ(log.size(), 0u);
  QelcIntersectResultPrint(&r, -1, 2);
  EXPECT_TRUE(log.contains("QelcIntersectResultPrint: Width -1 and precision 2 must not be negative.\n",
                           Zy::kLogDebug));
  EXPECT_EQ(log.size(), 1u);
}

// A count beyond the buffer lists only what the buffer holds. A NaN coordinate orders after
// every number, also when an earlier coordinate ties, so the order is total.
TEST(QelcIntersectResult, PrintListsOnlyTheBufferAndPutsNaNLast) {
  // A plain less-than is false both ways for NaN, so NaN would tie with every number although the
  // numbers do not tie with each other, and no consistent order would exist.
  const double nan = std::nan("");
  QelcContact buffer[6];
  for (QelcContact& c : buffer) QelcContactInit(&c);
  buffer[0].position = {nan, 0.0, 0.0};
  buffer[1].position = {2.0, 0.0, 0.0};
  buffer[2].position = {1.0, nan, 0.0};
  buffer[3].position = {1.0, 0.0, 0.0};
  buffer[4].position = {-1.0, 0.0, 0.0};  // beyond the capacity
  buffer[5].position = {-2.0, 0.0, 0.0};
  QelcIntersectResult r;
  r.contacts = buffer;
  // Four of the six are within the capacity. The contacts at -1 and -2 would sort to the front if
  // they were read, so reading past the buffer could not go unnoticed.
  r.capacity = 4;
  r.contactCount = 6;

  ZyTest::LogCapture log;
  QelcIntersectResultPrint(&r, 6, 2);
  std::vector<std::string> positions;
  for (const ZyTest::LogEntry& e : log.entries()) {
    // Only contact lines contain this text, so the heading is skipped. The 10 added below is the
    // length of "Position: ".
    const size_t at = e.text.find("Position: ");
    if (at != std::string::npos) positions.push_back(e.text.substr(at + 10));
  }
  const std::vector<std::string> expected = {
      "[ 1.00000,  0.00000,  0.00000]\n",
      "[ 1.00000,     nan,  0.00000]\n",
      "[ 2.00000,  0.00000,  0.00000]\n",
      "[    nan,  0.00000,  0.00000]\n",
  };
  EXPECT_EQ(positions, expected);
}

// ---- Local writer ----

TEST(QelcLocalContactInfo, HandsOutTheBlockOfThePoolThenNull) {
  PooledResult pooled(10);
  {
    // The inner scope ends the writer before the pool is asked again, since its destructor is what
    // returns the block taken here.
    QelcLocalContactInfo info(&pooled.result);
    EXPECT_EQ(info.result, &pooled.result);
    EXPECT_EQ(info.capacity, 10);
    EXPECT_EQ(info.count, 0);
    EXPECT_EQ(QelPoolGetUsed(&pooled.pool), 1);
    QelcContact* first = info.addContact();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, info.block);
    for (int i = 1; i < 10; ++i) EXPECT_EQ(info.addContact(), info.block + i);
    EXPECT_EQ(info.addContact(), nullptr);
    EXPECT_EQ(info.addContact({1.0, 2.0, 3.0}, 1, 2, 0x0201, 0), nullptr);
    // The two refused calls leave the count at 10, so it never exceeds the capacity.
    EXPECT_EQ(info.count, 10);
  }
  EXPECT_EQ(QelPoolGetUsed(&pooled.pool), 0);  // the block went back
}

TEST(QelcLocalContactInfo, AddContactWritesPositionFeaturesAndClearsModels) {
  PooledResult pooled(2);
  {
    QelcLocalContactInfo info(&pooled.result);
    // What the block held before: the normal and volume are left as they are.
    QelcModel stale{};
    // The block is filled through the writer's own pointer before any contact is handed out, so
    // the checks below can tell fields that addContact writes from fields it leaves.
    for (int i = 0; i < info.capacity; ++i) {
      info.block[i].normal = {0.0, 1.0, 0.0};
      info.block[i].volume = 4.0;
      info.block[i].separation = 9.0;
      info.block[i].modelA = info.block[i].modelB = &stale;
    }
    // 0x0201 packs both feature dimensions: the low byte 0x01 goes to dimensions[0] and the next
    // byte 0x02 to dimensions[1].
    QelcContact* c = info.addContact({1.0, 2.0, 3.0}, 7, 11, 0x0201, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->position.x, 1.0);
    EXPECT_EQ(c->position.z, 3.0);
    EXPECT_EQ(c->index1, 7);
    EXPECT_EQ(c->index2, 11);
    EXPECT_EQ(c->dimensions[0], 1);  // low byte: model A's feature
    EXPECT_EQ(c->dimensions[1], 2);
    EXPECT_EQ(c->surfaceIndex, 1);
    EXPECT_EQ(c->separation, 0.0);
    EXPECT_EQ(c->modelA, nullptr);
    EXPECT_EQ(c->modelB, nullptr);
    // Normal and volume still show the old contents of the block, so whoever takes a contact has
    // to set them before they are read.
    EXPECT_EQ(c->normal.y, 1.0);
    EXPECT_EQ(c->volume, 4.0);
    EXPECT_EQ(info.count, 1);
  }
}

// Without a block there is nothing to hand out: capacity 0 and null from the start, and nothing
// goes back to the pool.
TEST(QelcLocalContactInfo, WithoutABlockTheCapacityIsZero) {
  QelcIntersectResult noPool;
  {
    QelcLocalContactInfo info(&noPool);
    EXPECT_EQ(info.block, nullptr);
    EXPECT_EQ(info.capacity, 0);
    EXPECT_EQ(info.addContact(), nullptr);
    EXPECT_EQ(info.addContact({0.0, 0.0, 0.0}, 0, 0, 0, -1), nullptr);
  }
  {
    ZyTest::LogCapture log;
    QelcLocalContactInfo info(nullptr);
    EXPECT_TRUE(log.contains("QelcLocalContactInfo::QelcLocalContactInfo: Result is null.\n", Zy::kLogDebug));
    EXPECT_EQ(info.capacity, 0);
    EXPECT_EQ(info.addContact(), nullptr);
  }
  ZyTest::CountingMemoryAPI memory;
  // Set before the pool is built, so the failure is in force for its very first allocation. The
  // memory object is declared ahead of the pool and therefore outlives it.
  memory.failAfter = 0;  // the pool cannot make its block
  PooledResult pooled(4);
  {
    QelcLocalContactInfo info(&pooled.result);
    EXPECT_EQ(info.block, nullptr);
    EXPECT_EQ(info.capacity, 0);
    EXPECT_EQ(info.addContact(), nullptr);
  }
  EXPECT_EQ(QelPoolGetUsed(&pooled.pool), 0);
  memory.failAfter = -1;
}
