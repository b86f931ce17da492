// Parts created inside each other, as a level load or a pile reset does: a dozen or fifty unit
// boxes at one point on a plane push apart within two seconds, at a bounded speed, and stay on
// the plane.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyMaterial>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZySmartPtr>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"
#include "QeldContact.h"
#include "QeldWorld.h"
#include "support/SanitizerBuild.h"

namespace {

bool finite3(const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
double norm3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

class OverlappingParts : public ::testing::Test {
 protected:
  void TearDown() override { Zy::ZyFrame::release(); }

  Zy::ZyUniverse* universe = nullptr;
  std::vector<Zy::ZyPart*> boxes;

  void build(int count) {
    universe = new Zy::ZyUniverse(64, 1000, nullptr);
    Zy::ZyFrame::instance()->addUniverse(universe);
    auto* ground = new Zy::ZyPart();
    universe->addPart(ground);
    ground->setControl(Zy::ZyPart::kControlStatic);
    ground->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyPlane));
    for (int i = 0; i < count; ++i) {
      auto* box = new Zy::ZyPart(1.0);
      box->setPosition(0.0, 0.0, 0.5);  // every box at the same place, resting on the plane
      universe->addPart(box);
      box->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0)));
      boxes.push_back(box);
    }
  }

  double deepestContact() const {
    double deepest = 0.0;
    for (QeldBaseConstraint* c = universe->getQeldWorld()->firstEnabledConstraint; c; c = c->next)
      if (QeldConstraintGetTypeId(c) == kQeldKindContact)
        deepest = std::max(deepest, QeldContactGetPenetration(static_cast<QeldContact*>(c)));
    return deepest;
  }
};

// Boxes made at one point tie every pair's patch normal; pairs with coincident centres are
// pushed along one outward flow across gravity, so the heap opens as a disc on the plane (not
// along a line, whose end boxes would need half its length in one push).
class BoxesAtOnePoint : public OverlappingParts, public ::testing::WithParamInterface<int> {};

TEST_P(BoxesAtOnePoint, SeparateWithinTwoSecondsAsADiscAtABoundedSpeed) {
  const int count = GetParam();
  if (count > 12) ZY_SKIP_LONG_SCENE_UNDER_SANITIZER();
  build(count);
  ASSERT_GT(Zy::ZyFrame::instance()->getTimeStep(), 0.0);
  const int steps = static_cast<int>(std::lround(2.0 / Zy::ZyFrame::instance()->getTimeStep()));
  Zy::ZyFrame::instance()->step();
  EXPECT_GT(deepestContact(), 0.5) << "the boxes start a box deep inside each other";
  double fastest = 0.0;
  for (int s = 1; s < steps; ++s) {
    Zy::ZyFrame::instance()->step();
    for (const Zy::ZyPart* box : boxes) {
      ASSERT_TRUE(finite3(box->getPosition())) << "step " << s;
      ASSERT_TRUE(finite3(box->getLinearVelocityPtr())) << "step " << s;
      fastest = std::max(fastest, norm3(box->getLinearVelocityPtr()));
    }
  }
  EXPECT_LT(deepestContact(), 0.01) << "no two boxes, nor a box and the plane, overlap by 1 cm after 2 s";
  // Pushed apart, not blown apart: a metre of overlap is undone at metres per second.
  EXPECT_LT(fastest, 10.0);
  double low[2] = {0.0, 0.0}, high[2] = {0.0, 0.0};
  for (const Zy::ZyPart* box : boxes) {
    EXPECT_GT(box->getPosition()[2], 0.49) << "on the plane, not below it";
    EXPECT_LT(box->getPosition()[2], 0.6) << "on the plane, not thrown up";
    for (int i = 0; i < 2; ++i) {
      low[i] = std::min(low[i], box->getPosition()[i]);
      high[i] = std::max(high[i], box->getPosition()[i]);
    }
  }
  const double spanX = high[0] - low[0], spanY = high[1] - low[1];
  EXPECT_GT(std::min(spanX, spanY), 0.3 * std::max(spanX, spanY)) << "a disc, not a line: " << spanX << " by " << spanY;
}

INSTANTIATE_TEST_SUITE_P(Counts, BoxesAtOnePoint, ::testing::Values(12, 50));

// The layout's pushes depend on the models' places only, not on the order the partitions' work
// runs in: a dozen boxes at one point end their first half second in the same poses, bit for bit,
// on one thread and on eight.
TEST(BoxesAtOnePointThreads, OneAndEightThreadsGiveTheSamePosesBitForBit) {
  std::vector<double> poses[2];
  const int threads[2] = {1, 8};
  for (int t = 0; t < 2; ++t) {
    struct Heap : OverlappingParts {
      void TestBody() override {}
      void run(int threadCount, std::vector<double>& out) {
        Zy::ZyFrame::instance()->setMaxThreadCount(threadCount);
        build(12);
        for (int s = 0; s < 30; ++s) Zy::ZyFrame::instance()->step();
        for (const Zy::ZyPart* box : boxes) {
          double q[4];
          box->getOrientationQuaternion(q);
          out.insert(out.end(), box->getPosition(), box->getPosition() + 3);
          out.insert(out.end(), q, q + 4);
        }
      }
    } heap;
    heap.run(threads[t], poses[t]);
    Zy::ZyFrame::release();
  }
  ASSERT_EQ(poses[0].size(), poses[1].size());
  for (size_t i = 0; i < poses[0].size(); ++i)
    EXPECT_EQ(std::memcmp(&poses[0][i], &poses[1][i], sizeof(double)), 0) << "entry " << i << ": " << poses[0][i]
                                                                          << " on one thread, " << poses[1][i];
}


// Two boxes inside each other by more than half a bounding radius get one contact, pushing at
// the middle of their patch along its normal; a shallow overlap keeps its whole patch. A heap
// of n boxes at one point makes n²/2 contacts instead of four times that.
TEST(DeepOverlap, GetsOneContactAtTheMiddleOfItsPatch) {
  const struct {
    double offset;  // of the moving box along x, from the fixed one
    int contacts;
  } cases[] = {{0.1, 1}, {0.3, 1}, {0.99, 4}};
  for (const auto& c : cases) {
    auto* universe = new Zy::ZyUniverse(64, 1000, nullptr);
    Zy::ZyFrame* frame = Zy::ZyFrame::instance();
    frame->addUniverse(universe);
    universe->setGravity(0.0, 0.0, 0.0);
    auto* fixed = new Zy::ZyPart();
    universe->addPart(fixed);
    fixed->setControl(Zy::ZyPart::kControlStatic);
    fixed->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0)));
    auto* moving = new Zy::ZyPart(1.0);
    moving->setPosition(c.offset, 0.0, 0.0);
    universe->addPart(moving);
    moving->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0)));
    frame->step();
    int count = 0;
    const QeldContact* only = nullptr;
    for (QeldBaseConstraint* k = universe->getQeldWorld()->firstEnabledConstraint; k; k = k->next)
      if (QeldConstraintGetTypeId(k) == kQeldKindContact) ++count, only = static_cast<QeldContact*>(k);
    EXPECT_EQ(count, c.contacts) << "offset " << c.offset;
    if (c.contacts == 1 && only) {
      // The patch is the face x = 0.5 of the fixed box (or -0.5 + offset of the moving one): its
      // middle lies on the x axis.
      EXPECT_NEAR(only->data.position[1], 0.0, 1e-9) << "offset " << c.offset;
      EXPECT_NEAR(only->data.position[2], 0.0, 1e-9) << "offset " << c.offset;
      EXPECT_NEAR(std::fabs(only->data.normal[0]), 1.0, 1e-9) << "offset " << c.offset;
    }
    Zy::ZyFrame::release();
  }
}

// Two boxes with one centre tie every face: their one contact pushes across gravity (across z
// without gravity), through the common centre, so that it turns neither box; a small box deep
// inside a big one at one point too. A box in another with its centre a fifth of a metre above
// (twice the share that counts as one point) keeps the patch normal, along gravity. Either way
// the push separates the pair: the first box's body moves along the normal from the second's.
TEST(DeepOverlap, CoincidentCentresArePushedAcrossGravityThroughTheCentre) {
  const struct {
    double g[3];
    double sizeA, sizeB;
    double above;  // of the second box's centre along up, from the first's
    bool across;
  } cases[] = {{{0.0, 0.0, -9.80665}, 1.0, 1.0, 0.0, true},  {{-9.80665, 0.0, 0.0}, 1.0, 1.0, 0.0, true},
               {{0.0, 0.0, 0.0}, 1.0, 1.0, 0.0, true},       {{0.0, 0.0, -9.80665}, 3.0, 0.5, 0.0, true},
               {{0.0, 0.0, -9.80665}, 1.0, 1.0, 0.2, false}};
  for (const auto& c : cases) {
    const double* g = c.g;
    const double gl = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    const double up[3] = {gl > 0 ? -g[0] / gl : 0.0, gl > 0 ? -g[1] / gl : 0.0, gl > 0 ? -g[2] / gl : 1.0};
    auto* universe = new Zy::ZyUniverse(64, 1000, nullptr);
    Zy::ZyFrame* frame = Zy::ZyFrame::instance();
    frame->addUniverse(universe);
    universe->setGravity(g[0], g[1], g[2]);
    Zy::ZyPart* parts[2];
    for (int i = 0; i < 2; ++i) {
      const double size = i ? c.sizeB : c.sizeA, lift = i ? c.above : 0.0;
      parts[i] = new Zy::ZyPart(1.0);
      parts[i]->setPosition(1.0 + lift * up[0], 2.0 + lift * up[1], 3.0 + lift * up[2]);
      universe->addPart(parts[i]);
      parts[i]->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(size, size, size)));
    }
    frame->step();
    int count = 0;
    for (QeldBaseConstraint* k = universe->getQeldWorld()->firstEnabledConstraint; k; k = k->next) {
      if (QeldConstraintGetTypeId(k) != kQeldKindContact) continue;
      ++count;
      const QeldContact* contact = static_cast<QeldContact*>(k);
      const double* n = contact->data.normal;
      const double along = n[0] * up[0] + n[1] * up[1] + n[2] * up[2];
      EXPECT_NEAR(norm3(n), 1.0, 1e-12) << "gravity x " << g[0] << ", sizes " << c.sizeA << ", " << c.sizeB;
      EXPECT_NEAR(std::fabs(along), c.across ? 0.0 : 1.0, 1e-9) << "gravity x " << g[0] << ", above " << c.above;
      if (c.across) {
        EXPECT_NEAR(contact->data.position[0], 1.0, 1e-9);
        EXPECT_NEAR(contact->data.position[1], 2.0, 1e-9);
        EXPECT_NEAR(contact->data.position[2], 3.0, 1e-9);
      }
      const Zy::ZyPart* first = parts[0]->getQeldBody() == contact->bodies[0] ? parts[0] : parts[1];
      const Zy::ZyPart* second = first == parts[0] ? parts[1] : parts[0];
      ASSERT_EQ(second->getQeldBody(), contact->bodies[1]);
      const double* v0 = first->getLinearVelocityPtr();
      const double* v1 = second->getLinearVelocityPtr();
      const double apart = (v0[0] - v1[0]) * n[0] + (v0[1] - v1[1]) * n[1] + (v0[2] - v1[2]) * n[2];
      EXPECT_GT(apart, 0.1) << "gravity x " << g[0] << ", sizes " << c.sizeA << ", " << c.sizeB << ", above "
                            << c.above;
    }
    EXPECT_EQ(count, 1) << "gravity x " << g[0] << ", sizes " << c.sizeA << ", " << c.sizeB << ", above " << c.above;
    Zy::ZyFrame::release();
  }
}

// The cap on a deep penetration's correction speed is for rigid contacts: a compliant contact's
// penetration is its spring's stretch and carries the load. A 1000 kg unit box on four contacts
// of compliance 1e-5 per unit surface (each a quarter of the face) sinks by
// 1e-5/0.25 · 1000·g/4 = 0.098 m and rests there; with the cap it sank through the plane.
TEST(CompliantContact, HeavyBoxRestsOnItsSprings) {
  auto* universe = new Zy::ZyUniverse(64, 1000, nullptr);
  Zy::ZyFrame* frame = Zy::ZyFrame::instance();
  frame->addUniverse(universe);
  Zy::ZySmartPtr<Zy::ZyMaterial> soft(new Zy::ZyMaterial);
  soft->setCompliance(1e-5);
  soft->setDamping(1e3);
  auto* ground = new Zy::ZyPart();
  universe->addPart(ground);
  ground->setControl(Zy::ZyPart::kControlStatic);
  ground->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyPlane, soft.get()));
  auto* box = new Zy::ZyPart(1000.0);
  box->setPosition(0.0, 0.0, 0.5);
  universe->addPart(box);
  box->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0), soft.get()));
  const double g = std::fabs(universe->getGravity()[2]);
  const double sink = 1e-5 / 0.25 * 1000.0 * g / 4.0;
  for (int n = 0; n < 300; ++n) frame->step();
  EXPECT_NEAR(box->getPosition()[2], 0.5 - sink, 0.1 * sink);
  EXPECT_LT(std::fabs(box->getLinearVelocity()[2]), 1e-3);
  Zy::ZyFrame::release();
}

}  // namespace
