// A rough unit box (1 kg, μ = 0.5, scaled-box friction on both linear axes) resting on a rough
// plane and pushed sideways through its centre of mass by a steady force F. The push tips weight
// onto the front contacts; the friction of each contact is bounded by μ times its own normal
// force, so all four together hold up to μ·m·g:
//   F < μ·m·g: the box sticks (its speed stays 0);
//   F > μ·m·g: it slides with a = (F − μ·m·g)/m.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyMaterial>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZySmartPtr>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace {

using Zy::ZyMaterialBase;
using Zy::ZyPart;
using Vector3 = ZyPart::Vector3;

constexpr double kG = 9.80665;
constexpr double kMu = 0.5;

struct Push {
  double fraction;  // F / (μ·m·g)
  int hertz;
  bool slides;
};
void PrintTo(const Push& p, std::ostream* os) { *os << p.fraction << " of mu m g at " << p.hertz << " Hz"; }

class ZyContactFrictionTest : public ::testing::TestWithParam<Push> {
 protected:
  void SetUp() override {
    Zy::ZyFrame::instance()->setTimeStep(1.0 / GetParam().hertz);
    Zy::ZyFrame::instance()->setMaxThreadCount(1);
    universe = new Zy::ZyUniverse(2000, 10000, nullptr);
    Zy::ZyFrame::instance()->addUniverse(universe);
    rough = new Zy::ZyMaterial;
    rough->setName("rough");
    rough->setFrictionModel(ZyMaterialBase::kFrictionAxisLinear, ZyMaterialBase::kFrictionModelScaledBox);
    rough->setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinear, kMu);
    auto* ground = new ZyPart();
    universe->addPart(ground);
    ground->setControl(ZyPart::kControlStatic);
    ground->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyPlane, rough.get()));
    box = new ZyPart(1.0);
    box->setPosition(0.0, 0.0, 0.5);
    universe->addPart(box);
    box->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0), rough.get()));
  }
  void TearDown() override { Zy::ZyFrame::release(); }

  // Steps for the given time with the push on the box's centre of mass at every step.
  void pushFor(double seconds, double force) {
    const int steps = static_cast<int>(std::lround(seconds * GetParam().hertz));
    for (int i = 0; i < steps; ++i) {
      box->addForce(Vector3(force, 0.0, 0.0));
      Zy::ZyFrame::instance()->step();
    }
  }
  double speed() const { return box->getLinearVelocity()[0]; }

  Zy::ZyUniverse* universe = nullptr;
  Zy::ZySmartPtr<Zy::ZyMaterial> rough;
  ZyPart* box = nullptr;
};

// Settled for half a second, then pushed: from rest the box does not move. Nudged along the
// push at 2 cm/s, it comes to rest again within three seconds and stays there (front contacts
// bounded by their share of the frictionless normal force let it creep on at 3 to 4 cm/s).
// Above μ·m·g the speed grows by (F − μ·m·g)/m per second.
TEST_P(ZyContactFrictionTest, APushedBoxSticksBelowTheFrictionLimitAndSlidesAbove) {
  const double limit = kMu * 1.0 * kG, force = GetParam().fraction * limit;
  pushFor(0.5, 0.0);
  const double x0 = box->getPosition()[0];
  pushFor(1.0, force);
  const double fromRest = box->getPosition()[0] - x0;
  box->setLinearVelocity(Vector3(0.02, 0.0, 0.0));
  pushFor(3.0, force);
  const double v1 = speed(), x1 = box->getPosition()[0];
  pushFor(1.0, force);
  const double v2 = speed(), x2 = box->getPosition()[0];
  if (GetParam().slides) {
    EXPECT_NEAR(v2 - v1, force - limit, 1e-3 + 0.01 * (force - limit));
  } else {
    EXPECT_LT(std::fabs(fromRest), 1e-4);
    EXPECT_LT(std::fabs(v1), 1e-4) << "still creeping 3 s after the nudge";
    EXPECT_LT(std::fabs(v2), 1e-4);
    EXPECT_LT(std::fabs(x2 - x1), 1e-4);
  }
}

INSTANTIATE_TEST_SUITE_P(ForcesAt60And240Hz, ZyContactFrictionTest,
                         ::testing::Values(Push{0.5, 60, false}, Push{0.8, 60, false}, Push{0.9, 60, false},
                                           Push{0.95, 60, false}, Push{0.985, 60, false}, Push{1.02, 60, true},
                                           Push{1.5, 60, true}, Push{0.5, 240, false}, Push{0.8, 240, false},
                                           Push{0.9, 240, false}, Push{0.95, 240, false}, Push{0.985, 240, false},
                                           Push{1.02, 240, true}, Push{1.5, 240, true}),
                         [](const ::testing::TestParamInfo<Push>& info) {
                           return std::to_string(static_cast<int>(std::lround(info.param.fraction * 1000))) +
                                  "PerMilleAt" + std::to_string(info.param.hertz) + "Hz";
                         });

}  // namespace
