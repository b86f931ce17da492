// Attachments between points of two sub-assemblies: one attachment per pair of points, owned by
// the lowest common assembly and listed by the universe, the weld made anew when a point moves
// and undone when a point goes, the refusals, states, and two welded parts moving as one body.
#include <Zy/Find>
#include <Zy/ZyAssembly>
#include <Zy/ZyAttachment>
#include <Zy/ZyAttachmentPoint>
#include <Zy/ZyAttachmentState>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "support/LogCapture.h"

namespace {

using Zy::ZyAssembly;
using Zy::ZyAttachment;
using Zy::ZyAttachmentPoint;
using Zy::ZyPart;
using Zy::ZyTransform;
using Zy::ZyUniverse;
using Vector3 = ZyMath::Vector3T<double>;

ZyAssembly* namedAssembly(const char* name) {
  auto* a = new ZyAssembly;
  a->setName(name);
  return a;
}

// S holds sub-assemblies A and B; part a with point pa in A, part b with point pb in B.
class ZyAttachmentTest : public ::testing::Test {
 public:  // the table's set-ups reach the scene
  void SetUp() override {
    universe = new ZyUniverse(100, 1000, nullptr);
    // step() advances the frame, not the universe, so the universe has to be added to it; the
    // lookups by name without a universe depend on this too.
    Zy::ZyFrame::instance()->addUniverse(universe);
    S = namedAssembly("S");
    A = namedAssembly("A");
    B = namedAssembly("B");
    S->addSubAssembly(A);
    S->addSubAssembly(B);
    a = partIn(A, "a", 0.0);
    b = partIn(B, "b", 1.0);
    pa = pointOn(A, a, "pa");
    pb = pointOn(B, b, "pb");
    // The tree is complete before it joins, so parts and points enter the universe together with
    // S.
    ASSERT_TRUE(universe->addAssembly(S));
  }
  void TearDown() override { Zy::ZyFrame::release(); }

  static ZyPart* partIn(ZyAssembly* owner, const char* name, double x) {
    auto* p = new ZyPart(1.0);
    static const double kUnit[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    p->setMassAndInertia(1.0, kUnit);
    p->setName(name);
    p->setPosition(x, 0.0, 0.0);
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_TRUE(owner->addPart(p));
    return p;
  }
  static ZyAttachmentPoint* pointOn(ZyAssembly* owner, ZyPart* p, const char* name) {
    auto* point = new ZyAttachmentPoint(p);
    point->setName(name);
    EXPECT_TRUE(owner->addAttachmentPoint(point));
    return point;
  }
  static void step(int n) {
    for (int i = 0; i < n; ++i) Zy::ZyFrame::instance()->step();
  }
  // Parts that are welded share a merge root; a part that is not joined to the other has a
  // different one.
  bool welded() const { return a->getMergeRoot() == b->getMergeRoot(); }

  ZyUniverse* universe = nullptr;
  ZyAssembly *S = nullptr, *A = nullptr, *B = nullptr;
  ZyPart *a = nullptr, *b = nullptr;
  ZyAttachmentPoint *pa = nullptr, *pb = nullptr;
};

TEST_F(ZyAttachmentTest, AttachingTwiceMakesOneAttachmentOwnedByTheCommonAssemblyAndWeldsTheParts) {
  ASSERT_TRUE(pa->attachTo(pb));
  // A and B meet first in S, so the attachment is looked for there. The empty check comes before
  // front(), which is undefined on an empty vector.
  ZyAttachment* made = S->getAttachments().empty() ? nullptr : S->getAttachments().front();
  ASSERT_NE(made, nullptr);
  const uint64_t link = made->getLink().id;
  // The same pair in reverse order succeeds but must find the existing attachment: the count stays
  // at one, the link id is unchanged and the name keeps the order of the first call.
  EXPECT_TRUE(pb->attachTo(pa));
  ASSERT_EQ(S->getAttachments().size(), 1u);
  EXPECT_TRUE(A->getAttachments().empty() && B->getAttachments().empty());
  EXPECT_STREQ(made->getName(), "pa+pb");
  EXPECT_EQ(made->getAssembly(), S);
  EXPECT_EQ(made->getLink().id, link);
  EXPECT_NE(link, 0u);
  EXPECT_TRUE(welded());
  EXPECT_EQ(pa->getAttachments().size(), 1u);
  EXPECT_TRUE(pa->isAttached(pb) && pb->isAttached(pa));
  // Listed by the universe and found by name there and in the tree.
  ASSERT_EQ(universe->getAttachments().size(), 1u);
  EXPECT_EQ(made->getUniverse(), universe);
  EXPECT_EQ(Zy::Find::attachment("pa+pb", universe), made);
  EXPECT_EQ(Zy::Find::attachment("pa+pb"), made);
  EXPECT_EQ(Zy::Find::attachmentPoint("pb", universe), pb);
  // The plain lookup searches only the assembly it is given, and pb belongs to B; the recursive
  // form goes down and finds it.
  EXPECT_EQ(Zy::Find::attachmentPoint("pb", S), nullptr);
  EXPECT_EQ(Zy::Find::Recursive::attachmentPoint("pb", S), pb);
  // pa is in A, but the attachment belongs to S, so A does not list it.
  EXPECT_EQ(Zy::Find::attachment("pa+pb", A), nullptr);
  EXPECT_EQ(Zy::Find::Recursive::attachment("pa+pb", S), made);

  // The assembly leaving the universe takes its attachments along.
  ASSERT_EQ(universe->removeAssembly(S), S);
  EXPECT_TRUE(universe->getAttachments().empty());
  // Only the universe is cleared: S keeps the attachment, and the same object is listed again when
  // S returns.
  EXPECT_EQ(made->getUniverse(), nullptr);
  ASSERT_TRUE(universe->addAssembly(S));
  EXPECT_EQ(made->getUniverse(), universe);
}

TEST_F(ZyAttachmentTest, AnAttachedAttachmentKeepsItsPointsAndAMovedPointRewelds) {
  ASSERT_TRUE(pa->attachTo(pb));
  ZyAttachment* made = S->getAttachments().front();
  ZyTest::LogCapture log(Zy::kLogDebug);
  // Even swapping the same two points is refused while they are attached.
  EXPECT_FALSE(made->setAttachmentPoints(pb, pa));
  EXPECT_TRUE(log.contains(
      "ZyAttachmentPoint: [pa+pb] Cannot change attachment points while they are attached. Detach first.\n"));
  EXPECT_EQ(made->getPoint1(), pa);

  // A new, non-zero id after the move shows that the weld was really remade and not merely left in
  // place with the old offset.
  const uint64_t before = made->getLink().id;
  pa->setRelPosition(Vector3(0.5, 0.0, 0.0));
  EXPECT_TRUE(made->isAttached());
  EXPECT_NE(made->getLink().id, before);
  EXPECT_NE(made->getLink().id, 0u);
  EXPECT_TRUE(welded());
  // Remaking the weld must not enter the attachment in the point's list a second time.
  EXPECT_EQ(pa->getAttachments().size(), 1u);
}

TEST_F(ZyAttachmentTest, DestroyingAPointDetachesAndLeavesTheAttachmentInItsAssembly) {
  ASSERT_TRUE(pa->attachTo(pb));
  ZyAttachment* made = S->getAttachments().front();
  // pa must not be used after this line. The attachment survives in S with an empty first point
  // and link id 0, which stands for no weld, and pb is free again.
  ASSERT_TRUE(A->destroyAttachmentPoint(pa));
  EXPECT_TRUE(A->getAttachmentPoints().empty());
  ASSERT_EQ(S->getAttachments().size(), 1u);
  EXPECT_FALSE(made->isAttached());
  EXPECT_EQ(made->getPoint1(), nullptr);
  EXPECT_EQ(made->getLink().id, 0u);
  EXPECT_FALSE(welded());
  EXPECT_FALSE(pb->isInUse());
}

// Each row: how the second point is set up, whether attaching succeeds, the message expected.
TEST_F(ZyAttachmentTest, PointsThatCannotBeJoinedAreRefusedAndNothingIsCreated) {
  struct Case {
    const char* what;
    // Builds the second point when its row runs, not when the table is made. The functions capture
    // nothing and get the fixture as an argument instead.
    std::function<ZyAttachmentPoint*(ZyAttachmentTest&)> other;
    const char* message;
  };
  const Case cases[] = {
      {"same part", [](ZyAttachmentTest& t) { return pointOn(t.A, t.a, "same"); },
       "ZyAttachment cannot attach two ZyAttachmentPoint on the same ZyPart. Can't attach a part to itself.\n"},
      {"other universe",
       [](ZyAttachmentTest&) {
         auto* elsewhere = new ZyUniverse(10, 100, nullptr);
         Zy::ZyFrame::instance()->addUniverse(elsewhere);
         ZyAssembly* far = namedAssembly("far");
         ZyAttachmentPoint* point = pointOn(far, partIn(far, "c", 3.0), "far");
         // far joins the second universe, so its point and pa both have a universe but not the
         // same one.
         elsewhere->addAssembly(far);
         return point;
       },
       "ZyAttachment cannot attach because points are not within the same universe\n"},
      {"no part",
       [](ZyAttachmentTest& t) {
         auto* point = new ZyAttachmentPoint;
         point->setName("bare");
         t.B->addAttachmentPoint(point);
         return point;
       },
       "ZyAttachment cannot use ZyAttachmentPoint point [bare] from assembly [B] because it has not part\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The point is made before the capture starts, so the log holds only what the two attach
    // checks write.
    ZyAttachmentPoint* other = c.other(*this);
    ZyTest::LogCapture log(Zy::kLogDebug);
    // canBeAttached logs the specific reason; attachTo then refuses with the general message
    // naming both points.
    EXPECT_FALSE(ZyAttachmentPoint::canBeAttached(pa, other));
    EXPECT_TRUE(log.contains(c.message));
    EXPECT_FALSE(pa->attachTo(other));
    EXPECT_TRUE(log.contains(std::string("ZyAttachmentPoint 'pa' and '") + other->getName() + "' can not be attached.\n"));
  }
  EXPECT_TRUE(S->getAttachments().empty());
  EXPECT_TRUE(universe->getAttachments().empty());
}

TEST_F(ZyAttachmentTest, PointsOfAssembliesInNoUniverseMayBeJoinedButSeparateTreesGetNoAttachment) {
  // Two separate trees with separate owners. When y later goes under x its pointer is released,
  // since the tree then owns it and it would otherwise be deleted twice.
  std::unique_ptr<ZyAssembly> x(namedAssembly("X")), y(namedAssembly("Y"));
  ZyAttachmentPoint* px = pointOn(x.get(), partIn(x.get(), "x", 0.0), "px");
  ZyAttachmentPoint* py = pointOn(y.get(), partIn(y.get(), "y", 1.0), "py");
  // Having no universe on either side does not count as a mismatch, so this check passes; attachTo
  // still fails because no common assembly exists to own the attachment.
  EXPECT_TRUE(ZyAttachmentPoint::canBeAttached(px, py));
  ZyTest::LogCapture log(Zy::kLogDebug);
  EXPECT_FALSE(px->attachTo(py));
  EXPECT_TRUE(log.contains("ZyAttachmentPoint 'px' and 'py' can not be attached.\n"));
  EXPECT_TRUE(x->getAttachments().empty() && y->getAttachments().empty());
  EXPECT_FALSE(px->isInUse());
  // Once one tree holds both, the top owns the attachment.
  x->addSubAssembly(y.release());
  EXPECT_TRUE(px->attachTo(py));
  EXPECT_EQ(x->getAttachments().size(), 1u);
}

TEST_F(ZyAttachmentTest, AStateBringsBackTheAttachedFlagAndItsOwnAttachmentOnly) {
  ASSERT_TRUE(pa->attachTo(pb));
  ZyAttachment* made = S->getAttachments().front();
  std::unique_ptr<Zy::ZyAttachmentState> saved(made->createState());
  // Detaching undoes the weld but keeps the attachment and its points, so the state has an object
  // to go back into.
  made->attach(false);
  EXPECT_FALSE(welded());
  ASSERT_TRUE(made->restoreState(saved.get()));
  EXPECT_TRUE(made->isAttached());
  EXPECT_TRUE(welded());

  // A state belongs to the attachment it was made from; another attachment, or a null state, is
  // refused.
  ZyAttachment stranger;
  EXPECT_FALSE(stranger.restoreState(saved.get()));
  EXPECT_FALSE(made->restoreState(nullptr));
  // With its attachment gone, restore does nothing.
  ASSERT_TRUE(S->destroyAttachment(made));
  EXPECT_FALSE(welded());
  // The state outlives its attachment here, so restoring must neither reach the destroyed object
  // nor join the points again.
  saved->restore();
  EXPECT_FALSE(pa->isInUse());
}

// The weld holds the two parts as one rigid body: under gravity and a side force on one of them
// their relative placement does not change.
TEST_F(ZyAttachmentTest, WeldedPartsUnderGravityAndASideForceKeepTheirRelativePlacement) {
  ASSERT_TRUE(pa->attachTo(pb));
  // The placement of b is taken relative to a, so a turn or shift of the whole body does not count
  // as a change.
  const ZyTransform relative = ZyTransform().compoundFirstThenInverseSecond(b->getTransform(), a->getTransform());
  for (int i = 0; i < 100; ++i) {
    // The force acts on b alone. Without the weld a would only fall, so its sideways movement
    // below shows that the push reaches it through the joined body.
    b->addForce(Vector3(0.0, 3.0, 0.0));
    step(1);
  }
  EXPECT_LT(a->getPosition()[2], -0.1);  // it fell
  EXPECT_GT(a->getPosition()[1], 0.1);   // and was pushed sideways with b
  const ZyTransform now = ZyTransform().compoundFirstThenInverseSecond(b->getTransform(), a->getTransform());
  // All 16 elements are compared, which covers the relative rotation as well as the offset.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(now[i], relative[i], 1e-9) << "element " << i;
}

}  // namespace
