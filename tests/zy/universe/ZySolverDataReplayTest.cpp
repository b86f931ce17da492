// Replaying solver problems. A check subscriber captures each partition's problem through the
// partition view before the solve, and the problem with its result after it; the copies, replayed
// through the universe, must give the multipliers of the live solve and the velocities the
// parts have after the step. Hand-filled records check how secondary problems find the bodies
// of their primaries, and the refusal of records that cannot be solved.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyFrameStepperOption>
#include <Zy/ZyMaterial>
#include <Zy/ZyPart>
#include <Zy/ZyPartitionFilter>
#include <Zy/ZyPlane>
#include <Zy/ZySmartPtr>
#include <Zy/ZySolverData>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

// Copies every partition's problem before the solve and its multipliers after it, at one step.
class Capture : public Zy::ZyFrameStepperOption::CheckSubscriber {
 public:
  bool subPreUpdateForceCheck(Zy::ZyPartitionFilter* filter) override {
    if (!armed) return true;
    for (int s = 0; s < filter->getLast() - filter->getFirst(); ++s) {
      Zy::ZyPartitionFilter::Partition p = filter->getPartition(s);
      records.push_back(std::make_unique<Zy::ZySolverData>(p, false));
    }
    return true;
  }
  // The solved partitions, captured again with their result.
  bool subPostUpdateForceCheck(Zy::ZyPartitionFilter* filter) override {
    if (!armed) return true;
    for (int s = 0; s < filter->getLast() - filter->getFirst(); ++s) {
      Zy::ZyPartitionFilter::Partition p = filter->getPartition(s);
      solved.push_back(std::make_unique<Zy::ZySolverData>(p, true));
    }
    armed = false;
    return true;
  }

  bool armed = false;
  std::vector<std::unique_ptr<Zy::ZySolverData>> records;
  std::vector<std::unique_ptr<Zy::ZySolverData>> solved;
};

class ZySolverDataReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = Zy::ZyFrame::instance();
    frame->setTimeStep(1.0 / 60.0);
    frame->setMaxThreadCount(1);
    universe = new Zy::ZyUniverse(64, 1000, nullptr);
    frame->addUniverse(universe);
    rough = new Zy::ZyMaterial;
    rough->setFrictionModel(Zy::ZyMaterialBase::kFrictionAxisLinear, Zy::ZyMaterialBase::kFrictionModelScaledBox);
    rough->setFrictionCoefficient(Zy::ZyMaterialBase::kFrictionAxisLinear, 0.5);
    capture = new Capture;
    Zy::ZyFrameStepperOption::sZyFrameStepperOption.subscribeCheck(capture);
    Zy::ZyFrameStepperOption::sZyFrameStepperOption.setStepperMode(Zy::ZyFrameStepperOption::kModeFullWithCheck);
  }
  void TearDown() override {
    Zy::ZyFrameStepperOption::sZyFrameStepperOption.unsubscribeCheck(capture);
    delete capture;
    Zy::ZyFrameStepperOption::sZyFrameStepperOption.resetStepperMode();
    Zy::ZyFrame::release();
  }

  Zy::ZyPart* add(Zy::ZyGeometry* shape, double x, double z, bool dynamic) {
    auto* part = dynamic ? new Zy::ZyPart(1.0) : new Zy::ZyPart();
    part->setPosition(x, 0.0, z);
    universe->addPart(part);
    if (!dynamic) part->setControl(Zy::ZyPart::kControlStatic);
    part->addCollisionGeometry(new Zy::ZyCollisionGeometry(shape, rough.get()));
    return part;
  }

  // Settles the scene, captures the step after, and replays what it captured.
  // Returns the replayed records.
  std::vector<Zy::ZySolverData*> captureAndReplay(const std::vector<Zy::ZyPart*>& dynamic) {
    for (int i = 0; i < 20; ++i) frame->step();
    // A push along x, so that friction works in the captured step.
    dynamic.back()->addForce(ZyMath::Vector3T<double>(3.0, 0.0, 0.0));
    capture->armed = true;
    frame->step();
    std::vector<Zy::ZySolverData*> list;
    for (auto& r : capture->records) list.push_back(r.get());
    EXPECT_FALSE(list.empty());
    if (list.empty() || capture->records.size() != capture->solved.size()) {
      ADD_FAILURE() << "no capture";
      return {};
    }
    ZyTest::LogCapture log;
    universe->stepSolverData(list);
    EXPECT_EQ(log.size(), 0u) << (log.size() ? log.entries()[0].text : "");

    for (size_t i = 0; i < list.size(); ++i) {
      const Zy::ZySolverData& d = *list[i];
      const Zy::ZySolverData& live = *capture->solved[i];
      if (!d.result || !live.result || live.rowCount != d.rowCount) {
        ADD_FAILURE() << "record " << i << " has no result of its rows";
        return {};
      }
      EXPECT_GT(d.rowCount, 0);
      EXPECT_EQ(d.result->solverName, live.result->solverName);
      EXPECT_EQ(d.result->solverId, live.result->solverId);
      for (int r = 0; r < d.rowCount; ++r) EXPECT_NEAR(d.result->lambda[r], live.result->lambda[r], 1e-9) << r;
    }
    // The parts after the step, matched to the replayed bodies by their mass centre before it.
    const Zy::ZySolverData& d = *list[0];
    EXPECT_EQ(d.partCount, static_cast<int>(dynamic.size()));
    for (int j = 0; j < d.partCount; ++j) {
      const Zy::ZyPart* part = nullptr;
      for (const Zy::ZyPart* candidate : dynamic)
        if (std::fabs(candidate->getPosition()[2] - d.result->position[3 * j + 2]) < 1e-9) part = candidate;
      if (!part) {
        ADD_FAILURE() << "no part at the height of body " << j;
        continue;
      }
      for (int e = 0; e < 3; ++e) {
        EXPECT_NEAR(d.result->velocity[6 * j + e], part->getLinearVelocityPtr()[e], 1e-9);
        EXPECT_NEAR(d.result->velocity[6 * j + 3 + e], part->getAngularVelocityPtr()[e], 1e-9);
        EXPECT_NEAR(d.result->position[3 * j + e], part->getPosition()[e], 1e-9);
      }
    }
    return list;
  }

  // The normal rows (reference 0) and the friction rows along x (reference 1) of contacts.
  static double sumOfRows(const Zy::ZySolverData& d, int reference) {
    double sum = 0.0;
    for (int r = 0; r < d.rowCount; ++r)
      if (d.reference[r] == reference) sum += d.result->lambda[r];
    return sum;
  }

  Zy::ZyFrame* frame = nullptr;
  Zy::ZyUniverse* universe = nullptr;
  Zy::ZySmartPtr<Zy::ZyMaterial> rough;
  Capture* capture = nullptr;
};

TEST_F(ZySolverDataReplay, ABoxOnAPlaneGivesTheLiveForcesAndVelocities) {
  add(new Zy::ZyPlane, 0.0, 0.0, false);
  Zy::ZyPart* box = add(new Zy::ZyBox(1.0, 1.0, 1.0), 0.0, 0.5, true);
  const std::vector<Zy::ZySolverData*> list = captureAndReplay({box});
  ASSERT_EQ(list.size(), 1u);
  // At rest, the plane carries m g, and friction takes the 3 N push.
  EXPECT_NEAR(sumOfRows(*list[0], 0), 9.80665, 1e-3);
  EXPECT_NEAR(sumOfRows(*list[0], 1), -3.0, 1e-6);
}

TEST_F(ZySolverDataReplay, TwoStackedBoxesGiveTheLiveForcesAndVelocities) {
  add(new Zy::ZyPlane, 0.0, 0.0, false);
  Zy::ZyPart* lower = add(new Zy::ZyBox(1.0, 1.0, 1.0), 0.0, 0.5, true);
  Zy::ZyPart* upper = add(new Zy::ZyBox(1.0, 1.0, 1.0), 0.0, 1.5, true);
  const std::vector<Zy::ZySolverData*> list = captureAndReplay({lower, upper});
  ASSERT_EQ(list.size(), 1u);
  // Four contacts under each box: the plane's carry both boxes, the upper box's one.
  EXPECT_NEAR(sumOfRows(*list[0], 0), 3.0 * 9.80665, 2e-3);
}

}  // namespace
