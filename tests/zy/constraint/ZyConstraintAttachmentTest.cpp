// Attachment records (a frame with the part and reference it is given in), the slots' records on
// a hinge, the per-slot handle, and the check that an operation on a part keeps the relative
// attachments of its constraints.
#include <Zy/ZyConstraintAttachment>
#include <Zy/ZyConstraintAttachmentCheck>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/HingeScene.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyConstraintAttachment;
using Zy::ZyTransform;
using Vector3 = ZyMath::Vector3T<double>;

// A proper rigid frame: turned 0.7 rad about (1, 2, 2)/3, placed at (0.3, -1.2, 2.5).
ZyTransform someFrame() {
  const Vector3 n(1.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0);
  const double c = std::cos(0.7), s = std::sin(0.7);
  ZyTransform t;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double cross = i == j ? 0.0 : (((j - i + 3) % 3 == 1) ? 1.0 : -1.0) * n[3 - i - j];
      t(i, j) = c * (i == j) + (1.0 - c) * n[i] * n[j] + s * cross;
    }
  t.setTranslation(0.3, -1.2, 2.5);
  return t;
}

void expectFrame(const ZyTransform& a, const ZyTransform& b, double tol) {
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(a[k], b[k], tol) << "element " << k;
}

size_t reportsAbout(const ZyTest::LogCapture& log, const std::string& name) {
  const std::string text = "attachment error in constraint with name '" + name + "'.";
  size_t n = 0;
  for (const ZyTest::LogEntry& e : log.entries()) n += e.text.find(text) != std::string::npos;
  return n;
}

// The check's report with its source line (which moves with the code) written N.
std::string withoutLine(const std::string& text) {
  const std::string head = "zy/src/ConstraintAttachmentCheck:";
  if (text.rfind(head, 0) != 0) return text;
  return head + "N" + text.substr(text.find(':', head.size()));
}

class ZyConstraintAttachmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZyTransform pose = someFrame();
    pose.setTranslation(1.0, 0.5, -0.2);
    scene.box->setTransform(pose);
  }
  HingeScene::Scene scene;
};

// An empty record is the identity whatever its type and part; a frame given to a record of each
// type comes back from it.
TEST_F(ZyConstraintAttachmentTest, RecordsGiveBackTheFrameTheyWereGiven) {
  const ZyTransform frame = someFrame();
  for (int type = 0; type < ZyConstraintAttachment::kAttachmentMaxType; ++type) {
    SCOPED_TRACE("type " + std::to_string(type));
    ZyConstraintAttachment a(static_cast<ZyConstraintAttachment::AttachmentType>(type));
    a.setPart(scene.box);
    EXPECT_TRUE(a.isEmpty());
    ZyTransform t = frame;
    a.getTransform(t);
    expectFrame(t, ZyTransform::kIdentity, 0.0);
    a.setTransform(frame);
    EXPECT_FALSE(a.isEmpty());
    a.getTransform(t);
    expectFrame(t, frame, 1e-12);
  }
  ZyConstraintAttachment world(ZyConstraintAttachment::kAttachmentWorld);
  world.setPart(scene.box);
  world.setTransform(frame);
  ZyTransform relative;
  world.getRelativeTransform(relative);
  expectFrame(relative, frame, 1e-12);
}

// A type-0 record holds the frame in the part's frame: it moves with the part.
TEST_F(ZyConstraintAttachmentTest, APartRecordMovesWithItsPart) {
  ZyConstraintAttachment a(ZyConstraintAttachment::kAttachmentPart);
  a.setPart(scene.box);
  a.setTransform(someFrame());
  ZyTransform relative;
  a.getRelativeTransform(relative);
  ZyTransform moved = scene.box->getTransform();
  moved.setTranslation(4.0, 0.0, 0.0);
  scene.box->setTransform(moved);
  ZyTransform t;
  a.getTransform(t);
  expectFrame(t, relative * moved, 1e-12);
}

// A slot without a part answers a world record holding the slot's world frame; one with a part a
// record of its part, in the same place.
TEST_F(ZyConstraintAttachmentTest, ASlotsRecordIsMadeFromItsWorldFrame) {
  Zy::ZyHinge lone;
  const double at[3] = {1.0, 2.0, 3.0}, axis[3] = {0.0, 0.0, 1.0};
  lone.setPartAttachmentPosition(0, at);
  lone.setPartAttachmentAxis(0, axis);
  ZyConstraintAttachment out;
  lone.getAttachment(0, &out);
  EXPECT_EQ(out.getType(), ZyConstraintAttachment::kAttachmentWorld);
  EXPECT_EQ(out.getPart(), nullptr);
  ZyTransform t;
  out.getTransform(t);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(t(3, k), at[k], 1e-12);
    EXPECT_NEAR(t(0, k), axis[k], 1e-12);
  }
  scene.hinge->getAttachment(1, &out);
  EXPECT_EQ(out.getType(), ZyConstraintAttachment::kAttachmentPart);
  EXPECT_EQ(out.getPart(), scene.box);
  out.getTransform(t);
  double p[3];
  scene.hinge->getPartAttachmentPosition(1, p);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(t(3, k), p[k], 1e-12);
}

// Setting a world record puts the slot's world frame there; a part record the slot's frame
// relative to the part.
TEST_F(ZyConstraintAttachmentTest, SettingARecordPlacesTheSlot) {
  const ZyTransform frame = someFrame();
  ZyConstraintAttachment world(ZyConstraintAttachment::kAttachmentWorld);
  world.setPart(scene.box);
  world.setTransform(frame);
  scene.hinge->setAttachment(1, world);
  double p[3], a[3], s[3];
  scene.hinge->getPartAttachmentPosition(1, p);
  scene.hinge->getPartAttachmentAxes(1, a, s);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(p[k], frame(3, k), 1e-12);
    EXPECT_NEAR(a[k], frame(0, k), 1e-12);
    EXPECT_NEAR(s[k], frame(1, k), 1e-12);
  }
  ZyConstraintAttachment onPart(ZyConstraintAttachment::kAttachmentPart);
  onPart.setPart(scene.box);
  onPart.setRelativeTransform(frame);
  scene.hinge->setAttachment(1, onPart);
  scene.hinge->getPartAttachmentPositionRel(1, p);
  scene.hinge->getPartAttachmentAxesRel(1, a, s);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(p[k], frame(3, k), 1e-12);
    EXPECT_NEAR(a[k], frame(0, k), 1e-12);
  }
}

// Through the slot's handle: a new primary axis perpendicular to the secondary keeps it, another
// re-derives it from the old third axis.
TEST_F(ZyConstraintAttachmentTest, TheHandleKeepsTheRelativeFrameOrthogonal) {
  Zy::ConstraintPartAttachment& handle = *scene.hinge->getPartAttachment(1);
  const double primary[3] = {1.0, 0.0, 0.0}, secondary[3] = {0.0, 1.0, 0.0};
  scene.hinge->setPartAttachmentAxesRel(1, primary, secondary);
  handle.setPrimaryAxisRel(Vector3(0.0, 0.0, 1.0));
  EXPECT_NEAR(handle.getSecondaryAxisRel()[1], 1.0, 1e-12);
  EXPECT_NEAR(handle.getPrimaryAxisRel()[2], 1.0, 1e-12);
  handle.setPrimaryAxisRel(Vector3(0.0, 1.0, 0.0));  // along the secondary: (p × s) × a
  const Vector3 s = handle.getSecondaryAxisRel();
  EXPECT_NEAR(std::fabs(s.dot(Vector3(0.0, 1.0, 0.0))), 0.0, 1e-12);
  EXPECT_NEAR(s.length2(), 1.0, 1e-12);
  EXPECT_EQ(handle.getPart(), scene.box);
  EXPECT_EQ(handle.getIndex(), 1);
}

// The check over a part reports nothing when no relative attachment changed and reports each
// constraint whose slot moved by 1e-3, also on slot 1 of a constraint whose slot 0 is empty.
TEST_F(ZyConstraintAttachmentTest, TheAttachmentCheckReportsAMovedAttachment) {
  scene.hinge->setName("hinge");
  Zy::ZyHinge half;
  half.setName("half");
  half.setPart(1, scene.box);
  ZyTest::LogCapture log;
  { Zy::internal::ScopedConstraintAttachmentCheck check(scene.box); }
  EXPECT_EQ(log.size(), 0u);
  struct Case {
    Zy::ZyHinge* moved;
    const char* name;
  };
  for (const Case& c : {Case{scene.hinge, "hinge"}, Case{&half, "half"}}) {
    log.clear();
    {
      Zy::internal::ScopedConstraintAttachmentCheck check(scene.box);
      double p[3];
      c.moved->getPartAttachmentPositionRel(1, p);
      p[2] += 1e-3;
      c.moved->setPartAttachmentPositionRel(1, p);
    }
    EXPECT_EQ(reportsAbout(log, c.name), 1u) << c.name;
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.entries()[0].level, Zy::kLogError);
    EXPECT_EQ(withoutLine(log.entries()[0].text),
              std::string("zy/src/ConstraintAttachmentCheck:N: assertion 'attachments unchanged' failed: "
                          "Zy::internal::ScopedConstraintAttachmentCheck: attachment error in constraint with name '") +
                  c.name + "'.\n");
  }
}

// A watched constraint deleted inside the scope leaves the guard (run under ASan: nothing freed is
// read); the others are still checked.
TEST_F(ZyConstraintAttachmentTest, AConstraintDeletedInsideTheScopeIsNotChecked) {
  scene.hinge->setName("hinge");
  auto* doomed = new Zy::ZyHinge;
  doomed->setPart(1, scene.box);
  ZyTest::LogCapture log;
  {
    Zy::internal::ScopedConstraintAttachmentCheck outer(scene.box);
    {
      Zy::internal::ScopedConstraintAttachmentCheck inner(scene.box);
      delete doomed;
    }
    double p[3];
    scene.hinge->getPartAttachmentPositionRel(1, p);
    p[0] += 1e-3;
    scene.hinge->setPartAttachmentPositionRel(1, p);
  }
  EXPECT_EQ(reportsAbout(log, "hinge"), 1u);
  EXPECT_EQ(log.size(), 1u);
}

}  // namespace
