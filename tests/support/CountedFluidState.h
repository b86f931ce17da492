#pragma once
// A fluid of a given density whose surface is the plane up·p = 0, counting its deaths; and a
// component-wise check of two vectors.
#include <Zy/ZyFluidState>
#include <gtest/gtest.h>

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

inline void expectVec(const Zy::ZyFluidState::Vec3& got, const Zy::ZyFluidState::Vec3& want, double tol = 0.0) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << "component " << k;
}

}  // namespace ZyTest
