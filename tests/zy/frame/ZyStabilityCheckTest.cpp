#include <Zy/ZyCheckAcceleration>
#include <Zy/ZyCheckAcceleration2>
#include <Zy/ZyCheckContact>
#include <Zy/ZyCheckFastMoving>
#include <Zy/ZyCheckForceFrictionless>
#include <Zy/ZyCheckForceKinematicPart>
#include <Zy/ZyCheckVelocity>
#include <Zy/ZyFrame>
#include <Zy/ZyFrameSettle>
#include <Zy/ZyPartitionFilter>
#include <Zy/ZyPartitionStatistics>
#include <gtest/gtest.h>
#include <support/LogCapture.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

namespace {

// A part or a geometry stands in as the address of its name.
Zy::ZyPart* part(const char* name) { return reinterpret_cast<Zy::ZyPart*>(const_cast<char*>(name)); }
Zy::ZyCollisionGeometry* geometry(const char* name) {
  return reinterpret_cast<Zy::ZyCollisionGeometry*>(const_cast<char*>(name));
}

}  // namespace

namespace Zy {
const char* ZyFrameStepperOptionPartName(const ZyPart* p) { return reinterpret_cast<const char*>(p); }
const char* ZyFrameStepperOptionCollisionGeometryName(const ZyCollisionGeometry* g) {
  return reinterpret_cast<const char*>(g);
}
}  // namespace Zy

namespace {

using CheckSubscriber = Zy::ZyFrameStepperOption::CheckSubscriber;

TEST(ZyStabilityCheckTest, OutputNamesWhatFailed) {
  auto velocity = std::make_unique<Zy::ZyCheckVelocity>(1.0, 2.0);
  velocity->mFailedPart = part("crate");
  auto fastMoving = std::make_unique<Zy::ZyCheckFastMoving>(0.25);
  fastMoving->mFailedPart = part("crate");
  fastMoving->mFailedCollisionGeometry = geometry("lid");
  auto fastMovingNone = std::make_unique<Zy::ZyCheckFastMoving>(0.25);
  auto contact = std::make_unique<Zy::ZyCheckContact>(0.1);
  contact->mFailedPartPair[0] = part("crate");
  auto contactNone = std::make_unique<Zy::ZyCheckContact>(0.1);
  auto acceleration = std::make_unique<Zy::ZyCheckAcceleration>(1.0, 1.0);
  acceleration->mFailedPart = part("arm");
  auto acceleration2 = std::make_unique<Zy::ZyCheckAcceleration2>(1.0, 1.0);
  acceleration2->mFailedPart = part("arm");
  Zy::ZyCheckForceFrictionless frictionless;
  Zy::ZyCheckForceKinematicPart kinematic(50.0);
  Zy::ZyFrameSettle settle(0.5);
  Zy::ZyPartitionStatistics statistics;

  struct Row {
    CheckSubscriber* check;
    const char* text;  // null: output() logs nothing
  };
  const Row rows[] = {
      {velocity.get(), "ZyCheckVelocity: part crate is moving fast\n"},
      {fastMoving.get(), "collision geometry lid on part crate is moving fast without fast moving enabled.\n"},
      {fastMovingNone.get(), "collision geometry NULL on part NULL is moving fast without fast moving enabled.\n"},
      {contact.get(), "part crate and part frozen part are deeply inter-penetrated.\n"},
      {contactNone.get(), "part frozen part and part frozen part are deeply inter-penetrated.\n"},
      {acceleration.get(), "ZyCheckAcceleration: part arm exceeds max acceleration\n"},
      {acceleration2.get(), "ZyCheckAcceleration: part arm exceeds max acceleration\n"},
      {&frictionless, nullptr},
      {&kinematic, nullptr},
      {&settle, nullptr},
      {&statistics, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(typeid(*r.check).name());
    ZyTest::LogCapture log;
    EXPECT_TRUE(r.check->output());
    if (!r.text) {
      EXPECT_EQ(log.size(), 0u);
      continue;
    }
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(log.contains(r.text, Zy::kLogTrace));
  }
}

TEST(ZyStabilityCheckTest, FailDataIsNamedAndClonedWithItsMembers) {
  Zy::ZyCheckVelocity::FailVelocityData velocity;
  velocity.mLinearVelocity[2] = 3.0;
  velocity.mAngularVelocity[0] = -1.0;
  Zy::ZyCheckContact::FailContactData contact;
  contact.mPenetration = 0.3;
  contact.mPosition[1] = 2.0;
  Zy::FailAccelerationData acceleration;
  acceleration.mLinearAcceleration[0] = 400.0;
  acceleration.mAngularAcceleration[2] = 150.0;
  CheckSubscriber::FailData fastMoving(Zy::ZyCheckFastMoving::kFailDataName);

  struct Row {
    const CheckSubscriber::FailData* data;
    const char* name;
  };
  const Row rows[] = {
      {&velocity, "check velocity failure"},
      {&fastMoving, "check fast moving failure"},
      {&contact, "check contact penetration failure"},
      {&acceleration, "check acceleration failure"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(r.data->mName, r.name);
    std::unique_ptr<CheckSubscriber::FailData> copy(r.data->clone());
    EXPECT_EQ(typeid(*copy), typeid(*r.data));
    EXPECT_STREQ(copy->mName, r.name);
  }
  std::unique_ptr<Zy::ZyCheckVelocity::FailVelocityData> v(velocity.clone());
  EXPECT_EQ(v->mLinearVelocity[2], 3.0);
  EXPECT_EQ(v->mAngularVelocity[0], -1.0);
  std::unique_ptr<Zy::ZyCheckContact::FailContactData> c(contact.clone());
  EXPECT_EQ(c->mPenetration, 0.3);
  EXPECT_EQ(c->mPosition[1], 2.0);
  std::unique_ptr<Zy::FailAccelerationData> a(acceleration.clone());
  EXPECT_EQ(a->mLinearAcceleration[0], 400.0);
  EXPECT_EQ(a->mAngularAcceleration[2], 150.0);
}

// The time in milliseconds at the end of a statistics line beginning with `prefix`, or -1.
double timeAfter(const ZyTest::LogCapture& log, const std::string& prefix) {
  for (const ZyTest::LogEntry& e : log.entries())
    if (e.level == Zy::kLogInfo && e.text.rfind(prefix, 0) == 0 && e.text.back() == '\n')
      return std::strtod(e.text.c_str() + prefix.size(), nullptr);
  return -1.0;
}

// Passes counted per solve, solve times per batch, and valid steps in a row until an abort.
TEST(ZyStabilityCheckTest, PartitionStatisticsCountPassesAndValidSteps) {
  Zy::ZyFrame* frame = Zy::ZyFrame::instance();
  Zy::ZyPartitionStatistics s;
  Zy::ZyPartitionFilter first(nullptr, 0, 3);
  Zy::ZyPartitionFilter second(nullptr, 3, 5);
  for (int step = 0; step < 2; ++step) {
    SCOPED_TRACE(step);
    ZyTest::LogCapture log;
    EXPECT_TRUE(s.preUpdateForceCheck());
    EXPECT_TRUE(s.subPreUpdateForceCheck(&first));
    EXPECT_TRUE(s.subPostUpdateForceCheck(&first));
    EXPECT_TRUE(s.subPreUpdateForceCheck(&second));
    EXPECT_TRUE(s.subPostUpdateForceCheck(&second));
    EXPECT_TRUE(s.postStepCheck());
    EXPECT_TRUE(log.contains("  pass 0, 3 partitions\n", Zy::kLogInfo));
    EXPECT_TRUE(log.contains("  pass 1, 2 partitions\n", Zy::kLogInfo));
    EXPECT_GE(timeAfter(log, "  time to solve: "), 0.0);
    EXPECT_EQ(log.count("successiveValidStepCount=" + std::to_string(step) + " \n"), 1u);
    EXPECT_EQ(log.size(), 5u);  // two passes, two times, one count
  }
  ZyTest::LogCapture log;
  s.preUpdateForceCheck();
  s.subPreUpdateForceCheck(&first);
  frame->setStepAborted();
  s.subPostUpdateForceCheck(&first);
  s.postStepCheck();
  EXPECT_GE(timeAfter(log, "  step failed: "), 0.0);
  EXPECT_TRUE(log.contains("successiveValidStepCount=0 \n", Zy::kLogInfo));
  EXPECT_EQ(s.mPassCount, 0);
  EXPECT_EQ(s.mSuccessiveValidStepCount, 1);
  Zy::ZyFrame::release();
}

// Without a frame no step runs and none is aborted: a failed part left from an earlier batch is
// kept and nothing reaches for the frame.
TEST(ZyStabilityCheckTest, AccelerationChecksNeedNoFrame) {
  Zy::ZyFrame::release();
  Zy::ZyCheckAcceleration2 acceleration2(1.0, 1.0);
  acceleration2.mFailedPart = part("arm");
  Zy::ZyPartitionFilter filter(nullptr, 0, 2);
  EXPECT_TRUE(acceleration2.subPostUpdateForceCheck(&filter));
  EXPECT_EQ(acceleration2.mFailedPart, part("arm"));
  Zy::ZyCheckAcceleration acceleration(1.0, 1.0);
  acceleration.mFailedPart = part("arm");
  EXPECT_TRUE(acceleration.postUpdateForceCheck());
  EXPECT_EQ(acceleration.mFailedPart, nullptr);
}

// The failed part stays until the check runs again: the velocity check and the acceleration
// check clear it when they start, the per-batch acceleration check before each solve. A part
// still recorded after a batch aborts the step.
TEST(ZyStabilityCheckTest, FailedPartIsClearedWhenTheCheckRunsAgain) {
  Zy::ZyFrame* frame = Zy::ZyFrame::instance();
  Zy::ZyCheckVelocity velocity(1.0, 1.0);
  Zy::ZyCheckAcceleration acceleration(1.0, 1.0);
  Zy::ZyCheckAcceleration2 acceleration2(1.0, 1.0);
  struct Row {
    const char* name;
    Zy::ZyPart** failed;
    std::function<bool()> run;
  };
  const Row rows[] = {
      {"velocity", &velocity.mFailedPart, [&] { return velocity.preUpdateForceCheck(); }},
      {"acceleration", &acceleration.mFailedPart, [&] { return acceleration.postUpdateForceCheck(); }},
      {"acceleration per batch", &acceleration2.mFailedPart, [&] { return acceleration2.preUpdateForceCheck(); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    *r.failed = part("arm");
    EXPECT_TRUE(r.run());
    EXPECT_EQ(*r.failed, nullptr);
    EXPECT_FALSE(frame->getStepAborted());
  }
  acceleration2.mFailedPart = part("arm");
  Zy::ZyPartitionFilter filter(nullptr, 0, 2);
  EXPECT_TRUE(acceleration2.subPostUpdateForceCheck(&filter));
  EXPECT_TRUE(frame->getStepAborted());
  Zy::ZyFrame::release();
}

TEST(ZyStabilityCheckTest, NullFilterIsRefused) {
  Zy::ZyPartitionStatistics statistics;
  Zy::ZyCheckAcceleration2 acceleration(1.0, 1.0);
  ZyTest::LogCapture log;
  EXPECT_TRUE(statistics.subPreUpdateForceCheck(nullptr));
  EXPECT_TRUE(acceleration.subPostUpdateForceCheck(nullptr));
  EXPECT_TRUE(log.contains("ZyPartitionStatistics::subPreUpdateForceCheck: filter is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("ZyCheckAcceleration2::subPostUpdateForceCheck: filter is null.\n", Zy::kLogDebug));
  EXPECT_EQ(statistics.mPassCount, 0);
}

}  // namespace
