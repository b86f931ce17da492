#pragma once
// A fluid with a plane surface, level = level0 + slope·x (world, up z), and a world holding one
// dynamic part whose geometry the fluid force functions are called on. A recording subscriber
// keeps what the last call handed over and lets it through to the part.
#include <Zy/ZyFluidState>
#include <Zy/ZyPart>
#include <gtest/gtest.h>

#include <algorithm>

#include "support/CollisionGeometryWorld.h"

namespace ZyTest {

class PlaneFluid : public Zy::ZyFluidState {
 public:
  struct Recorder : Subscriber {
    bool notifyFluidInteraction(Zy::ZyCollisionGeometry*, Vec3& f, Vec3& t, bool submerged) override {
      ++calls;
      force = f;
      torque = t;
      fullySubmerged = submerged;
      return true;
    }
    int calls = 0;
    Vec3 force, torque;
    bool fullySubmerged = false;
  };

  explicit PlaneFluid(double level0 = 0.0, double slope = 0.0) : mLevel0(level0), mSlope(slope) {
    recorder = new Recorder;
    setSubscriber(recorder);
  }
  double getLevel(const Vec3& p) const override { return mLevel0 + mSlope * p.x(); }
  void getMinMaxLevel(const Vec3& low, const Vec3& high, double& minLevel, double& maxLevel) const override {
    minLevel = std::min(getLevel(low), getLevel(high));
    maxLevel = std::max(getLevel(low), getLevel(high));
  }

  Recorder* recorder;  // owned by the state

 private:
  double mLevel0, mSlope;
};

class FluidForceWorld : public CollisionGeometryWorld {
 protected:
  using Vec3 = ZyMath::Vector3T<double>;

  // A part of mass 1000 at p with shape as its one geometry, centred on the part's origin.
  Zy::ZyCollisionGeometry* immerse(Zy::ZyGeometry* shape, const Vec3& p) {
    part = addPart(1000.0);
    Zy::ZyCollisionGeometry* g = addToPart(part, shape);
    part->setPosition(p.x(), p.y(), p.z());
    return g;
  }
  static void expectNear(const Vec3& actual, const Vec3& expected, double tolerance) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
  }

  Zy::ZyPart* part = nullptr;
  PlaneFluid water;
};

}  // namespace ZyTest
