#pragma once
// A universe in the frame for merge tests, with checks of vectors and of an island's merged
// inertia.
#include <Zy/ZyFrame>
#include <Zy/ZyMassProperties>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

namespace ZyTest {

inline void expectNear(const Zy::ZyPart::Vector3& got, const Zy::ZyPart::Vector3& want, double tol, const char* what) {
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(got[i], want[i], tol) << what << "[" << i << "]: got (" << got[0] << ", " << got[1] << ", " << got[2]
                                      << ")";
}

// The island's inertia about its centre of mass, in world axes, is diag(diagonal).
inline void expectMergedInertia(const Zy::ZyPart* root, const Zy::ZyPart::Vector3& diagonal, double tol) {
  double I[3][3];
  root->getMergedMassProperties()->getInertiaTensorAbsolute(I);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(I[r][c], r == c ? diagonal[r] : 0.0, tol) << "I[" << r << "][" << c << "]";
}

class MergeScene : public ::testing::Test {
 protected:
  void SetUp() override {
    universe = new Zy::ZyUniverse(100, 1000, nullptr);
    Zy::ZyFrame::instance()->addUniverse(universe);
  }
  void TearDown() override { Zy::ZyFrame::release(); }

  Zy::ZyUniverse* universe = nullptr;
};

}  // namespace ZyTest
