#pragma once
// A fluid of a given density whose surface is the plane up·p = 0, counting its deaths.
#include <Zy/ZyFluidState>

namespace ZyTest {

class CountedFluid : public Zy::ZyFluidState {
 public:
  explicit CountedFluid(double density = 1000.0, int* deaths = nullptr) : mDeaths(deaths) {
    setDefaultDensity(density);
  }
  ~CountedFluid() override {
    if (mDeaths) ++*mDeaths;
  }
  double getLevel(const Vec3&) const override { return 0.0; }
  void getMinMaxLevel(const Vec3&, const Vec3&, double& minLevel, double& maxLevel) const override {
    minLevel = maxLevel = 0.0;
  }

 private:
  int* mDeaths;
};

}  // namespace ZyTest
