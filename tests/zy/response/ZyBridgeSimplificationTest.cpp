// Part contact simplification in a real universe: two parts of three unit boxes, one resting on
// the other, give one root-body group whose merged contacts are reduced as a whole and shared
// back pair by pair; single-geometry parts are not changed by it; switching it on drops the
// contacts once; a growing buffer reports each pair once; a group whose last pair is skipped
// still reports the others.
#include <Zy/ZyBox>
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionContact>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionGeometryPair>
#include <Zy/ZyFrame>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZyResponseGoodbye>
#include <Zy/ZyResponsePair>
#include <Zy/ZySmartPtr>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "QelcContact.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcModelPairContainer.h"
#include "support/BridgeScene.h"
#include "support/CountingGoodbye.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyBridge;
using Zy::ZyCollisionGeometry;
using Zy::ZyPart;
using Zy::ZyUniverse;
using ZyTest::at;
using Event = ZyUniverse::eIntersectEventType;

struct Contact {
  double p[3];
  double n[3];
};

// One call: the pair's geometries in model order, its event and contacts.
struct Call {
  ZyCollisionGeometry* a;
  ZyCollisionGeometry* b;
  int event;
  std::vector<Contact> contacts;
};

struct Calls : ZyUniverse::IntersectSubscriber {
  std::vector<Call> calls;
  void notifyDisjoint(Event type, Zy::ZyIntersectResult* r) override { record(type, r); }
  void notifyIntersect(Event type, Zy::ZyIntersectResult* r, Zy::ZyDynamicsResponseInput*) override {
    record(type, r);
  }
  void record(Event type, Zy::ZyIntersectResult* r) {
    Call call{nullptr, nullptr, type, {}};
    r->getCollisionGeometryPair(&call.a, &call.b);
    for (int c = 0; c < r->getContactCount(); ++c) {
      Contact k;
      r->getContact(c).getPosition(k.p, 0);
      r->getContact(c).getNormal(k.n);
      call.contacts.push_back(k);
    }
    calls.push_back(call);
  }
};

using ZyTest::CountingGoodbye;

std::vector<double> centre(const ZyCollisionGeometry* g) {
  const auto t = g->getTransformAbsolute().getTranslation();
  return {t[0], t[1], t[2]};
}

class PartContactSimplification : public ZyTest::BridgeScene {
 protected:
  void SetUp() override {
    BridgeScene::SetUp();
    add(new Zy::ZyPlane, at(0.0, 0.0, 0.0), 0.0);
    for (Event type : {ZyUniverse::kStillIntersecting, ZyUniverse::kFirstIntersection, ZyUniverse::kDisjoint})
      universe->addIntersectSubscriber(0, 0, type, &heard, 0);
  }
  // Three unit boxes in a row along x (or y), that far apart, the part's origin at the middle one.
  ZyPart* row(double z, bool alongY = false, double apart = 1.0) {
    auto* part = new ZyPart(3.0);
    part->setTransform(at(0.0, 0.0, z));
    EXPECT_TRUE(universe->addPart(part));
    for (double d : {-apart, 0.0, apart}) {
      const Zy::ZyTransform offset = alongY ? at(0.0, d, 0.0) : at(d, 0.0, 0.0);
      EXPECT_TRUE(part->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0), nullptr, offset)));
    }
    return part;
  }
  // Rows at 0.5 and 1.5, flagged in place: the first flag builds their contacts silently, so
  // their first step reports them still touching.
  std::pair<ZyPart*, ZyPart*> flaggedRows(bool upperFirst = false) {
    ZyPart* upper = upperFirst ? row(1.5) : nullptr;
    ZyPart* lower = row(0.5);
    if (!upper) upper = row(1.5);
    lower->setEnableContactSimplification(true);
    upper->setEnableContactSimplification(true);
    return {lower, upper};
  }
  static bool on(const ZyCollisionGeometry* g, const ZyPart* part) { return g->getPart() == part; }
  // The live pairs between the two parts, next to each other in the batch as one root-body
  // group: how many.
  size_t oneGroup(const ZyPart* p, const ZyPart* q) const {
    const QelcModelPairContainer* batch = bridge->_getPairContainer();
    std::vector<int> group;
    for (int k = batch->helloStart; k < batch->stayingEnd; ++k) {
      const ZyCollisionGeometry* a = QelcModelGetCollisionGeometry(batch->pairs[k]->modelA);
      const ZyCollisionGeometry* b = QelcModelGetCollisionGeometry(batch->pairs[k]->modelB);
      if ((on(a, p) && on(b, q)) || (on(a, q) && on(b, p))) group.push_back(k);
    }
    if (group.empty()) return 0;
    EXPECT_EQ(group.back() - group.front() + 1, int(group.size()));
    for (size_t i = 1; i < group.size(); ++i)
      EXPECT_TRUE(ZyBridge::SameRootBodyGroup(batch->pairs[group[0]], batch->pairs[group[i]]));
    if (group.front() > batch->helloStart) {
      EXPECT_FALSE(ZyBridge::SameRootBodyGroup(batch->pairs[group.front() - 1], batch->pairs[group[0]]));
    }
    if (group.back() + 1 < batch->stayingEnd) {
      EXPECT_FALSE(ZyBridge::SameRootBodyGroup(batch->pairs[group.back() + 1], batch->pairs[group[0]]));
    }
    return group.size();
  }
  // The calls of the last step between the two parts.
  std::vector<Call> between(const ZyPart* p, const ZyPart* q, size_t from) const {
    std::vector<Call> out;
    for (size_t i = from; i < heard.calls.size(); ++i) {
      const Call& c = heard.calls[i];
      if ((on(c.a, p) && on(c.b, q)) || (on(c.a, q) && on(c.b, p))) out.push_back(c);
    }
    return out;
  }
  Calls heard;
};

TEST_F(PartContactSimplification, TwoRowsOfBoxesShareOneReducedSetOfContactsEachPairItsOwn) {
  auto [lower, upper] = flaggedRows();
  const size_t before = heard.calls.size();
  step();
  // The pairs between the two parts sit next to each other in the batch, as one group.
  // Each upper box over the one below it, and those of the four neighbours along an edge
  // whose bounds the broad phase takes as overlapping (bounds that only meet are a tie).
  const size_t pairs = oneGroup(lower, upper);
  EXPECT_GE(pairs, 3u);
  EXPECT_LE(pairs, 7u);

  const std::vector<Call> calls = between(lower, upper, before);
  EXPECT_EQ(calls.size(), pairs) << "every pair touches, at a face or along an edge";
  size_t contacts = 0;
  for (const Call& call : calls) {
    EXPECT_EQ(call.event, ZyUniverse::kStillIntersecting);
    contacts += call.contacts.size();
    const std::vector<double> ca = centre(call.a), cb = centre(call.b);
    for (const Contact& c : call.contacts) {
      // Its own: on the faces where its two boxes meet, at z = 1 between |x - each centre| <= 0.5.
      EXPECT_NEAR(c.p[2], 1.0, 0.02);
      EXPECT_LE(std::fabs(c.p[0] - ca[0]), 0.5 + 1e-6);
      EXPECT_LE(std::fabs(c.p[0] - cb[0]), 0.5 + 1e-6);
      // In the pair's own orientation, from B towards A, whichever part A is on.
      EXPECT_GT(c.n[0] * (ca[0] - cb[0]) + c.n[1] * (ca[1] - cb[1]) + c.n[2] * (ca[2] - cb[2]), 0.99);
    }
  }
  EXPECT_GT(contacts, 0u);
  EXPECT_LE(contacts, 16u) << "4 contacts in each of 4 groups of the (1, 1) request";
  step(119);
  EXPECT_NEAR(upper->getPosition()[2], 1.5, 1e-3);
  EXPECT_NEAR(lower->getPosition()[2], 0.5, 1e-3);
}

// The pairs of both orientations are in one group: swapping which part is made first swaps the
// models of the pairs; the rest height does not change.
TEST_F(PartContactSimplification, TheUpperRowRestsWhicheverPartCameFirst) {
  ZyPart* upper = flaggedRows(true).second;
  step(120);
  EXPECT_NEAR(upper->getPosition()[2], 1.5, 1e-3);
}

// The upper row across the lower one, a centimetre into it, the boxes of each row 0.9 m apart:
// every upper box overlaps every lower one, so all nine pairs are live, touch and form one group.
TEST_F(PartContactSimplification, ARowAcrossAnotherRestsOnItWithAtMostSixteenContacts) {
  ZyPart* lower = row(0.5, false, 0.9);
  ZyPart* upper = row(1.49, true, 0.9);
  lower->setEnableContactSimplification(true);
  upper->setEnableContactSimplification(true);
  const size_t before = heard.calls.size();
  step();
  EXPECT_EQ(oneGroup(lower, upper), 9u);
  const std::vector<Call> calls = between(lower, upper, before);
  EXPECT_EQ(calls.size(), 9u);
  size_t contacts = 0;
  for (const Call& call : calls) contacts += call.contacts.size();
  EXPECT_GT(contacts, 0u);
  EXPECT_LE(contacts, 16u);
  step(119);
  EXPECT_NEAR(upper->getPosition()[2], 1.5, 1e-3);
}

// A box on a box on the plane, flagged or not: every pair is alone in its group.
TEST(PartContactSimplificationSingles, SingleGeometryPartsBehaveExactlyAsWithout) {
  auto run = [](bool flagged) {
    auto* universe = new ZyUniverse(2000, 10000, nullptr);
    Zy::ZyFrame::instance()->addUniverse(universe);
    auto* ground = new ZyPart();
    universe->addPart(ground);
    ground->setControl(ZyPart::kControlStatic);
    ground->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyPlane));
    std::vector<ZyPart*> boxes;
    for (double z : {0.5, 1.6}) {
      auto* box = new ZyPart(1.0);
      box->setTransform(at(0.05 * z, 0.0, z));
      universe->addPart(box);
      box->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0)));
      box->setEnableContactSimplification(flagged);
      boxes.push_back(box);
    }
    std::vector<double> state;
    for (int s = 0; s < 90; ++s) {
      Zy::ZyFrame::instance()->step();
      for (ZyPart* box : boxes) state.insert(state.end(), box->getTransformPtr(), box->getTransformPtr() + 16);
    }
    Zy::ZyFrame::release();
    return state;
  };
  const std::vector<double> without = run(false);
  const std::vector<double> with = run(true);
  ASSERT_EQ(with.size(), without.size());
  EXPECT_EQ(std::memcmp(with.data(), without.data(), with.size() * sizeof(double)), 0);
}

TEST_F(PartContactSimplification, SwitchingItOnWhileTouchingEndsEachPairsContactsOnce) {
  ZyPart* lower = row(0.5);
  ZyPart* upper = row(1.5);
  step(2);
  size_t touching = 0;
  const QelcModelPairContainer* batch = bridge->_getPairContainer();
  for (int k = batch->helloStart; k < batch->stayingEnd; ++k) touching += batch->pairs[k]->responseData != nullptr;
  ASSERT_GT(touching, 3u);
  Zy::ZyResponsePair& response = bridge->getResponse(0, 0);
  auto* counting = new CountingGoodbye(response.goodbye.get());
  response.goodbye = counting;
  const size_t before = heard.calls.size();
  lower->setEnableContactSimplification(true);
  EXPECT_TRUE(bridge->getEnablePartContactSimplification());
  EXPECT_EQ(size_t(counting->calls), touching);
  upper->setEnableContactSimplification(true);
  EXPECT_EQ(size_t(counting->calls), touching) << "already on";
  EXPECT_EQ(heard.calls.size(), before) << "the contacts come back silently";
  lower->setEnableContactSimplification(false);
  EXPECT_TRUE(bridge->getEnablePartContactSimplification()) << "upper still asks";
  upper->setEnableContactSimplification(false);
  EXPECT_FALSE(bridge->getEnablePartContactSimplification());
}

// Buffers of 4 contacts: a face contact of 4 fills one, the buffers double inside the group and
// the group is gathered again from its first pair; every touching pair still reports once.
TEST_F(PartContactSimplification, ABufferGrowthInsideAGroupReportsEachPairOnce) {
  universe->setContactBufferSize(4, 2);
  flaggedRows();
  const size_t before = heard.calls.size();
  step();
  EXPECT_GT(bridge->getContactBufferSize(), 4u);
  std::map<std::pair<ZyCollisionGeometry*, ZyCollisionGeometry*>, int> reports;
  for (size_t i = before; i < heard.calls.size(); ++i) {
    const Call& c = heard.calls[i];
    EXPECT_NE(c.event, ZyUniverse::kDisjoint);
    ++reports[{std::min(c.a, c.b), std::max(c.a, c.b)}];
  }
  EXPECT_GE(reports.size(), 6u);  // three boxes on the plane, three on the boxes below
  for (const auto& [pair, n] : reports) EXPECT_EQ(n, 1);
}

// The lower row's middle box joins it after the upper row is made: its pairs with the upper boxes
// have their models the other way round, so the group holds both orientations. Each pair still
// gets its contacts in its own orientation, and the row rests.
TEST_F(PartContactSimplification, PairsOfBothOrientationsInOneGroupEachGetTheirOwnOrientation) {
  auto* lower = new ZyPart(3.0);
  lower->setTransform(at(0.0, 0.0, 0.5));
  ASSERT_TRUE(universe->addPart(lower));
  for (double d : {-0.9, 0.9})
    ASSERT_TRUE(lower->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0), nullptr, at(d, 0.0, 0.0))));
  ZyPart* upper = row(1.49, true, 0.9);
  ASSERT_TRUE(lower->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0))));
  lower->setEnableContactSimplification(true);
  upper->setEnableContactSimplification(true);
  const size_t before = heard.calls.size();
  step();
  EXPECT_EQ(oneGroup(lower, upper), 9u);
  const std::vector<Call> calls = between(lower, upper, before);
  ASSERT_EQ(calls.size(), 9u);
  int upperFirst = 0;
  for (const Call& call : calls) {
    upperFirst += on(call.a, upper);
    const std::vector<double> ca = centre(call.a), cb = centre(call.b);
    for (const Contact& c : call.contacts)
      EXPECT_GT(c.n[2] * (ca[2] - cb[2]), 0.0) << "from B towards A";
  }
  ASSERT_GT(upperFirst, 0);
  ASSERT_LT(upperFirst, 9);
  step(119);
  EXPECT_NEAR(upper->getPosition()[2], 1.5, 1e-3);
}

// Buffers of 6 contacts: a face pair's 4 fit, but two of them do not fit the merged result, not
// even after it is reduced, so the excess of the later pair is dropped, said at debug level.
TEST_F(PartContactSimplification, AMergedResultTakesOnlyWhatItsBufferHolds) {
  universe->setContactBufferSize(6, 2);
  ZyTest::LogCapture log(Zy::kLogDebug);
  auto [lower, upper] = flaggedRows();
  const size_t before = heard.calls.size();
  step();
  EXPECT_EQ(bridge->getContactBufferSize(), 6u) << "no pair fills a buffer alone";
  size_t full = 0;
  for (int dropped = 1; dropped <= 6; ++dropped)
    full += log.count("ZyBridge::_handleCollision: the merged result is full; " + std::to_string(dropped) +
                      " contacts of a pair are dropped.\n");
  EXPECT_GT(full, 0u);
  size_t contacts = 0;
  for (const Call& call : between(lower, upper, before)) contacts += call.contacts.size();
  EXPECT_GT(contacts, 0u);
  EXPECT_LE(contacts, 6u);
}

// A part of two boxes on the plane, one of them without contacts from the start: its pair keeps
// no response data and sorts last in the group, so the group ends at a skipped pair.
TEST_F(PartContactSimplification, AGroupWhoseLastPairIsSkippedStillReportsTheOthers) {
  auto* part = new ZyPart(2.0);
  part->setTransform(at(0.0, 0.0, 10.0));
  ASSERT_TRUE(universe->addPart(part));
  auto* kept = new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0), nullptr, at(-0.6, 0.0, 0.0));
  auto* skipped = new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0), nullptr, at(0.6, 0.0, 0.0));
  ASSERT_TRUE(part->addCollisionGeometry(kept));
  ASSERT_TRUE(part->addCollisionGeometry(skipped));
  skipped->setTemporaryDisabledStatus(ZyCollisionGeometry::kTemporaryDisabledNoContacts);
  part->setEnableContactSimplification(true);
  part->setTransform(at(0.0, 0.0, 0.49));
  for (int s = 0; s < 3; ++s) {
    const size_t before = heard.calls.size();
    step();
    ASSERT_EQ(heard.calls.size(), before + 1) << "step " << s;
    const Call& c = heard.calls.back();
    EXPECT_TRUE(c.a == kept || c.b == kept);
    EXPECT_EQ(c.event, s == 0 ? ZyUniverse::kFirstIntersection : ZyUniverse::kStillIntersecting);
    EXPECT_EQ(c.contacts.size(), 4u);
  }
}

}  // namespace
