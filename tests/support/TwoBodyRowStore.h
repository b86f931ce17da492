#pragma once
// Two awake bodies a and b of a low-level world, a row store that knows both (a in column 0, b
// in column 1) and the default row softness at h = 1/60: what a row builder needs to run
// outside the packing of a partition. Fixtures of the row tests derive from it.
#include <gtest/gtest.h>

#include "DovAssocArray.h"
#include "QelMemoryAPI.h"
#include "QeldBody.h"
#include "QeldWorld.h"
#include "QeldcConstraintParameters.h"
#include "QeldsConstraints.h"

namespace ZyTest {

class TwoBodyRowStore : public ::testing::Test {
 protected:
  static constexpr double kStep = 1.0 / 60.0;

  void SetUp() override {
    world = QeldWorldCreate(8, 8);
    a = QeldBodyCreate(world);
    b = QeldBodyCreate(world);
    QeldBodyEnable(a, true);
    QeldBodyEnable(b, true);
    rows = QeldsConstraintsCreate(QelMemoryAPI);
    sizeStore(48);
    QeldcSetDefaultConstraintParameters(&params);
    QeldcUpdateConstraintParameters(&params, 0, 0.0, 0.0, 0.0, kStep);
  }
  void TearDown() override {
    QeldsConstraintsDestroy(rows);
    QeldWorldDestroy(world);
  }

  // An empty store for nRows rows of up to 8 constraints.
  void sizeStore(int nRows) {
    ASSERT_TRUE(QeldsConstraintsResize(rows, 8, 4, nRows));
    entries[0] = {&a->solverBody, 0};
    entries[1] = {&b->solverBody, 1};
    map.count = 2;
    map.entries = entries;
    DovAssocArraySort(&map);
    QeldsConstraintsSetIndices(rows, &map);
    ASSERT_TRUE(QeldsConstraintsReset(rows, nRows, 8, 4));
  }

  QeldWorld* world = nullptr;
  QeldBody* a = nullptr;
  QeldBody* b = nullptr;
  QeldsConstraints* rows = nullptr;
  DovAssocArrayEntry entries[2];
  DovAssocArray map{};
  QeldcConstraintParameters params{};
};

}  // namespace ZyTest
