/*
 * Exercises the request wrapper against the plain QelcRequest record it fills: a test builds a
 * wrapper, calls setters, then reads the values back through getters or compares the record from
 * getRequest() field by field. Setters treat bad input in different ways, by capping, by silently
 * ignoring it or by refusing it with a message, and the tests pin down both the stored value and
 * the log output. The last test covers ownership, which must stay one record per wrapper through
 * copying, assignment and destruction.
 */
#include <Zy/ZyCollisionPairRequest>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "support/LogCapture.h"
#include "support/RefusalTable.h"

namespace {

using Zy::ZyCollisionPairRequest;

// Every field of the record, in its order, as the collision layer reads it.
struct Fields {
  // The tests fill this by position, so reordering members changes the meaning of the brace lists
  // below: in {2, 1, 0.1, ...} the 2 is contactMaxCount and the 1 is faceNormalsFirst.
  int contactMaxCount, faceNormalsFirst;
  double collinearThreshold, maxPenetrationFactor;
  int groupMaxCount;
  double groupAngleCosTolerance;
  int computeArea, groupNormalMethod;
  double contactMatchingEpsilon;
  int reductionMode;
  bool areaOnlyRemoval, normalizeVolume;
};

// Doubles are compared exactly, because a setter should store its argument unchanged; a trip
// through float would already fail for 0.1. The checks are non-fatal, so one run reports all the
// fields that differ.
void expectRecord(const QelcRequest& r, const Fields& f) {
  EXPECT_EQ(r.contactMaxCount, f.contactMaxCount);
  EXPECT_EQ(r.faceNormalsFirst, f.faceNormalsFirst);
  EXPECT_EQ(r.collinearThreshold, f.collinearThreshold);
  EXPECT_EQ(r.maxPenetrationFactor, f.maxPenetrationFactor);
  EXPECT_EQ(r.groupMaxCount, f.groupMaxCount);
  EXPECT_EQ(r.groupAngleCosTolerance, f.groupAngleCosTolerance);
  EXPECT_EQ(r.computeArea, f.computeArea);
  EXPECT_EQ(r.groupNormalMethod, f.groupNormalMethod);
  EXPECT_EQ(r.contactMatchingEpsilon, f.contactMatchingEpsilon);
  EXPECT_EQ(r.reductionMode, f.reductionMode);
  EXPECT_EQ(r.areaOnlyRemoval, f.areaOnlyRemoval);
  EXPECT_EQ(r.normalizeVolume, f.normalizeVolume);
}

TEST(ZyCollisionPairRequest, NewRequestsCarryTheCollisionDefaults) {
  const ZyCollisionPairRequest plain;
  expectRecord(*plain.getRequest(), {4, 0, 0.1, 0.05, 4, 0.5, 0, 0, 0.001, 2, false, true});
  const ZyCollisionPairRequest two(2, true);
  expectRecord(*two.getRequest(), {2, 1, 0.1, 0.05, 4, 0.5, 0, 0, 0.001, 2, false, true});
  EXPECT_TRUE(two.getFaceNormalsFirst());
  EXPECT_EQ(two.getContactMaxCount(), 2);
  EXPECT_NE(plain.getRequest(), two.getRequest());
}

// Every exposed field round-trips through its setter into the record.
TEST(ZyCollisionPairRequest, SettersWriteTheRecordInPlace) {
  // The values set here differ from the defaults, so a setter that did nothing would show up in
  // the record.
  ZyCollisionPairRequest r;
  r.setContactMaxCount(0);
  r.setFaceNormalsFirst(true);
  r.setCollinearThreshold(0.2);
  r.setMaxPenetrationFactor(0.5);
  r.setGroupMaxCount(2);
  r.setGroupAngleCosineTolerance(0.9);
  r.setGroupNormalMethod(ZyCollisionPairRequest::kGroupNormalPenetrationWeighted);
  r.setContactMatchingEpsilon(0.01);
  r.setNormalizeVolume(false);
  // No setter was called for computeArea, reductionMode and areaOnlyRemoval, so they keep 0, 2 and
  // false. The named group normal method is stored as 3.
  expectRecord(*r.getRequest(), {0, 1, 0.2, 0.5, 2, 0.9, 0, 3, 0.01, 2, false, false});
  EXPECT_EQ(r.getCollinearThreshold(), 0.2);
  EXPECT_EQ(r.getMaxPenetrationFactor(), 0.5);
  EXPECT_EQ(r.getGroupAngleCosineTolerance(), 0.9);
  EXPECT_EQ(r.getGroupNormalMethod(), ZyCollisionPairRequest::kGroupNormalPenetrationWeighted);
  EXPECT_EQ(r.getContactMatchingEpsilon(), 0.01);
  EXPECT_FALSE(r.getNormalizeVolume());
}

// At most six normal groups, said at debug level with the stored bound; below that any count.
TEST(ZyCollisionPairRequest, GroupMaxCountIsCappedAtSix) {
  struct Case {
    int given, stored;
    bool said;
  };
  // 7 is the first count above the bound and 6 the last one taken quietly. There is no lower
  // bound: -1 is stored as given.
  const Case cases[] = {{9, 6, true}, {7, 6, true}, {6, 6, false}, {0, 0, false}, {-1, -1, false}};
  for (const Case& k : cases) {
    ZyCollisionPairRequest r;
    ZyTest::LogCapture log;
    r.setGroupMaxCount(k.given);
    EXPECT_EQ(r.getGroupMaxCount(), k.stored) << k.given;
    EXPECT_EQ(log.size(), k.said ? 1u : 0u) << k.given;
    if (k.said) {
      EXPECT_TRUE(log.contains("ZyCollisionPairRequest::setGroupMaxCount: @a maxCount exeeds max count (6)\n",
                               Zy::kLogDebug));
    }
  }
}

// Only a factor strictly inside (0, 1) is taken; the rest are ignored without a word.
TEST(ZyCollisionPairRequest, MaxPenetrationFactorOutsideTheOpenUnitIntervalIsIgnored) {
  const double inf = std::numeric_limits<double>::infinity();
  // 0.0 and 1.0 are the excluded end points. NaN fails every ordered comparison, so the setter has
  // to ask whether f lies inside the interval; rejecting f <= 0 or f >= 1 would let NaN through.
  for (double f : {1.0, 0.0, -0.5, 2.0, std::nan(""), inf}) {
    ZyCollisionPairRequest r;
    ZyTest::LogCapture log;
    r.setMaxPenetrationFactor(f);
    EXPECT_EQ(r.getMaxPenetrationFactor(), 0.05) << f;
    EXPECT_EQ(log.size(), 0u);
  }
}

TEST(ZyCollisionPairRequest, TolerancesWithoutMeaningAreRefused) {
  ZyCollisionPairRequest r;
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // A row holds the expected message, the refused call and a getter for the field it aimed at. The
  // lambdas capture r by reference and share it, and the method is cast to double because the
  // getters need one return type.
  const ZyTest::Refusal cases[] = {
      {"ZyCollisionPairRequest::setCollinearThreshold: Threshold nan is not finite.\n",
       [&] { r.setCollinearThreshold(nan); }, [&] { return r.getCollinearThreshold(); }},
      {"ZyCollisionPairRequest::setGroupAngleCosineTolerance: Tolerance inf is not finite.\n",
       [&] { r.setGroupAngleCosineTolerance(inf); }, [&] { return r.getGroupAngleCosineTolerance(); }},
      {"ZyCollisionPairRequest::setContactMatchingEpsilon: Epsilon -inf is not finite.\n",
       [&] { r.setContactMatchingEpsilon(-inf); }, [&] { return r.getContactMatchingEpsilon(); }},
      {"ZyCollisionPairRequest::setGroupNormalMethod: Method 4 is not a group normal method.\n",
       [&] { r.setGroupNormalMethod(ZyCollisionPairRequest::GroupNormalMethodEnum(4)); },
       [&] { return double(r.getGroupNormalMethod()); }},
      {"ZyCollisionPairRequest::setGroupNormalMethod: Method -1 is not a group normal method.\n",
       [&] { r.setGroupNormalMethod(ZyCollisionPairRequest::GroupNormalMethodEnum(-1)); },
       [&] { return double(r.getGroupNormalMethod()); }},
  };
  // The raw record goes along with its size in bytes, so the check can span the whole record and
  // not just the field a getter reads.
  ZyTest::expectRefused(cases, r.getRequest(), sizeof(QelcRequest));
}

// Two wrappers never share a record: a copy keeps its values when the source changes or dies.
TEST(ZyCollisionPairRequest, CopiesOwnRecordsOfTheirOwn) {
  auto source = std::make_unique<ZyCollisionPairRequest>(3, true);
  source->setCollinearThreshold(0.3);
  const ZyCollisionPairRequest copy(*source);
  ZyCollisionPairRequest assigned;
  assigned = *source;
  EXPECT_NE(copy.getRequest(), source->getRequest());
  EXPECT_NE(assigned.getRequest(), source->getRequest());

  source->setContactMaxCount(9);
  source->setFaceNormalsFirst(false);
  // The braced list needs a single element type, hence the cast that makes &assigned a pointer to
  // const like &copy.
  for (const ZyCollisionPairRequest* r : {&copy, const_cast<const ZyCollisionPairRequest*>(&assigned)}) {
    EXPECT_EQ(r->getContactMaxCount(), 3);
    EXPECT_TRUE(r->getFaceNormalsFirst());
  }
  source.reset();
  expectRecord(*copy.getRequest(), {3, 1, 0.3, 0.05, 4, 0.5, 0, 0, 0.001, 2, false, true});
  expectRecord(*assigned.getRequest(), {3, 1, 0.3, 0.05, 4, 0.5, 0, 0, 0.001, 2, false, true});

  const QelcRequest* record = assigned.getRequest();
  // Assigning through a reference still assigns the object to itself. The record must keep its
  // address and its values, which an operator that freed its own record before reading the source
  // would lose.
  const ZyCollisionPairRequest& alias = assigned;
  assigned = alias;
  EXPECT_EQ(assigned.getRequest(), record);
  EXPECT_EQ(assigned.getContactMaxCount(), 3);
}

}  // namespace
