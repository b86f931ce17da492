#pragma once
// A fluid whose surface is the plane up·p = level everywhere, and a subscriber that records the
// last force it saw and lets it through or not.
#include <Zy/ZyFluidState>

namespace ZyTest {

class FlatWater : public Zy::ZyFluidState {
 public:
  explicit FlatWater(double level = 0.0) : mLevel(level) {}
  double getLevel(const Vec3&) const override { return mLevel; }
  void getMinMaxLevel(const Vec3&, const Vec3&, double& minLevel, double& maxLevel) const override {
    minLevel = maxLevel = mLevel;
  }

 private:
  double mLevel;
};

class RecordingFluidSub : public Zy::ZyFluidState::Subscriber {
 public:
  using Vec3 = Zy::ZyFluidState::Vec3;
  explicit RecordingFluidSub(bool apply) : mApply(apply) {}
  bool notifyFluidInteraction(Zy::ZyCollisionGeometry*, Vec3& f, Vec3& t, bool) override {
    force = f;
    torque = t;
    ++calls;
    return mApply;
  }
  Vec3 force{0.0, 0.0, 0.0};
  Vec3 torque{0.0, 0.0, 0.0};
  int calls = 0;

 private:
  bool mApply;
};

}  // namespace ZyTest
