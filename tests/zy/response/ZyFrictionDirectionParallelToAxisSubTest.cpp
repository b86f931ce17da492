// The two axis kinds side by side on one chain of contacts: across the axis (t = a × n) and
// along it (t = a − (a·n) n), each kept only when |t|² > 0.01. The part's axis is its own y; the
// part is not turned (the perpendicular kind's test turns it).
#include <Zy/ZyFrictionDirectionParallelToAxisSub>
#include <Zy/ZyFrictionDirectionPerpendicularToAxisSub>
#include <Zy/ZyPart>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "QeldBody.h"
#include "QeldContact.h"
#include "QeldWorld.h"
#include "support/LogCapture.h"

namespace {

using Vector = ZyMath::Vector3T<double>;
using Zy::FrictionDirectionSubscriber;
using Zy::ZyFrictionDirectionParallelToAxisSub;
using Zy::ZyFrictionDirectionPerpendicularToAxisSub;

const double kFive = 5.0 * M_PI / 180.0;

// A contact normal, the primary direction it starts with, and what each kind leaves on it.
struct Row {
  const char* name;
  Vector normal;
  Vector start;
  Vector perpendicular;
  Vector parallel;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      // y × z = x; y already tangent to z.
      {"axis in the tangent plane", {0, 0, 1}, {0.6, -0.8, 0}, {1, 0, 0}, {0, 1, 0}},
      {"axis along the normal", {0, 1, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}},
      // |t|² = sin²5° = 0.0076 <= 0.01 for both kinds.
      {"axis 5 degrees from the normal", {0, std::cos(kFive), std::sin(kFive)}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}},
      // Against −y: −x across, the axis's tangent part is zero, so kept.
      {"axis against the normal", {0, -1, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
  };
  return table;
}

class AxisSubscribers : public ::testing::Test {
 protected:
  void SetUp() override { world = QeldWorldCreate(8, 8); }
  void TearDown() override { QeldWorldDestroy(world); }

  // The table's contacts chained in order, on the part's body.
  QeldContact* chain() {
    QeldContact* first = nullptr;
    QeldContact* last = nullptr;
    for (const Row& r : rows()) {
      QeldContact* c = QeldContactCreate(world);
      QeldContactSetBodies(c, part.getQeldBody(), nullptr);
      QeldContactSetNormal(c, r.normal[0], r.normal[1], r.normal[2]);
      QeldContactSetDirection(c, r.start[0], r.start[1], r.start[2]);
      if (last) QeldContactInsertAfter(last, c);
      if (!first) first = c;
      last = c;
    }
    return first;
  }
  // Installs sub on the part, runs the body's callback over a fresh chain and compares each
  // contact's direction with the column chosen.
  void expectDirections(FrictionDirectionSubscriber* sub, Vector Row::*expected) {
    part.setFrictionDirectionSubscriber(sub);
    QeldContact* first = chain();
    QeldBody* body = part.getQeldBody();
    ASSERT_NE(body->frictionDirectionCB, nullptr);
    body->frictionDirectionCB(body, first);
    const QeldContact* c = first;
    for (const Row& r : rows()) {
      ASSERT_NE(c, nullptr);
      Vector d;
      QeldContactGetDirection(c, d.data());
      EXPECT_NEAR((d - r.*expected).length(), 0.0, 1e-12)
          << r.name << ": got (" << d[0] << ", " << d[1] << ", " << d[2] << ")";
      c = QeldContactGetNext(c);
    }
  }

  Zy::ZyPart part{1.0};
  QeldWorld* world = nullptr;
};

TEST_F(AxisSubscribers, PerpendicularGivesAxisCrossNormalParallelGivesTheProjectedAxis) {
  {
    SCOPED_TRACE("perpendicular");
    expectDirections(new ZyFrictionDirectionPerpendicularToAxisSub(Vector(0.0, 3.0, 0.0)), &Row::perpendicular);
  }
  {
    SCOPED_TRACE("parallel");
    expectDirections(new ZyFrictionDirectionParallelToAxisSub(Vector(0.0, 3.0, 0.0)), &Row::parallel);
  }
}

// The single-contact form projects a tilted axis: a = (1, 0, 1)/√2 on n = z leaves (1, 0, 0).
TEST_F(AxisSubscribers, ParallelProjectsATiltedAxisOntoTheTangentPlane) {
  QeldContact* c = chain();  // the first row: n = z
  ZyFrictionDirectionParallelToAxisSub sub(Vector(1.0, 0.0, 1.0));
  sub.notify(&part, reinterpret_cast<Zy::ZyDynamicsContact*>(c));
  Vector d;
  QeldContactGetDirection(c, d.data());
  EXPECT_NEAR((d - Vector(1.0, 0.0, 0.0)).length(), 0.0, 1e-15);
}

// Stored normalised, type 1; a zero reference stays zero (no NaN) and turns nothing; a direction
// that is not finite and null contacts are refused, the old values kept.
TEST_F(AxisSubscribers, ParallelReferenceDirectionAndBadInput) {
  auto* sub = new ZyFrictionDirectionParallelToAxisSub(Vector(0.0, 3.0, 4.0));
  EXPECT_EQ(sub->getFrictionDirectionType(), FrictionDirectionSubscriber::kFrictionDirectionParallelToAxis);
  EXPECT_NEAR((sub->getReferenceDirection() - Vector(0.0, 0.6, 0.8)).length(), 0.0, 1e-15);
  ZyTest::LogCapture log;
  sub->setReferenceDirection(Vector(0.0, INFINITY, 0.0));
  EXPECT_TRUE(log.contains("ZyFrictionDirectionParallelToAxisSub::setReferenceDirection: Direction is not "
                           "finite.\n"));
  EXPECT_NEAR((sub->getReferenceDirection() - Vector(0.0, 0.6, 0.8)).length(), 0.0, 1e-15);
  sub->notify(&part, static_cast<Zy::ZyDynamicsContact*>(nullptr));
  sub->notify(nullptr, static_cast<Zy::ZyDynamicsContactInput*>(nullptr));
  EXPECT_EQ(log.count("ZyFrictionDirectionParallelToAxisSub::notify: Input is null.\n"), 2u);

  for (FrictionDirectionSubscriber* zero : std::vector<FrictionDirectionSubscriber*>{
           new ZyFrictionDirectionParallelToAxisSub(Vector()), new ZyFrictionDirectionPerpendicularToAxisSub(Vector())}) {
    EXPECT_EQ(zero->getReferenceDirection(), Vector());
    part.setFrictionDirectionSubscriber(zero);
    QeldContact* first = chain();
    part.getQeldBody()->frictionDirectionCB(part.getQeldBody(), first);
    Vector d;
    QeldContactGetDirection(first, d.data());
    EXPECT_EQ(d, rows()[0].start);
  }
  delete sub;
}

}  // namespace
