#pragma once
// What the rigid-body response does between the collision contacts of a step and the records of
// the pair's contact chain: the walk over a result's groups, and the matching that lets each new
// collision contact inherit the history (anchors, integrated displacement, last row results) of
// the contact that served the same physical point in the previous step. The records of the
// chain are reused in chain order, so without the matching a record would carry the history of
// whichever point it served before.
#include <atomic>
#include <cstdint>

struct QelcContact;
struct QelcIntersectResult;
struct QeldBody;
struct QeldContact;

namespace Zy {

// 1 enables the extrapolated test (the earlier point moved along its body's velocity); 0 at load.
// Read inside the step, possibly while the application sets it: relaxed loads and stores.
extern std::atomic<int> gUseExtrapolatedPosition;

// Walks a result's contacts group by group: the contacts of group g follow those of g - 1. With
// no group every contact has index -1 and surface 1; an empty group is passed over, and past the
// last group's contacts the walk stays on the last group.
class ContactGroupWalk {
 public:
  explicit ContactGroupWalk(const QelcIntersectResult& result) : mResult(result) {}
  // Call once before each contact, in order.
  void next();
  int index() const { return mIndex; }
  double surface() const { return mSurface; }

 private:
  const QelcIntersectResult& mResult;
  int mIndex = -1;
  int mSeen = 0;
  int mSize = 0;
  double mSurface = 1.0;
};

class ContactMatching {
 public:
  static constexpr int kSnapshotMaxCount = 99;  // earlier contacts taken from a chain
  static constexpr int kMatchMaxCount = 100;    // new contacts that may be matched

  enum MatchKind { kMatchExact = 0, kMatchNearest = 1, kMatchExtrapolated = 2 };

  struct Entry {
    double integratedDisplacement[3];
    uint32_t rowStatus[6];  // of the last solve
    // The bounds and index states of the last solve, which a warm-started solve of the matched
    // contact starts from (rows 0..5).
    double rowLower[6];
    double rowUpper[6];
    uint32_t rowMode[6];
    double rowLambda[3];    // normal, primary and secondary friction
    double position[3];     // world
    double anchor1[3];
    double anchor2[3];
    QeldContact* contact;
    uint32_t flags;
    uint8_t sliding;
    bool taken;
    int matchKind;
  };

  // Snapshots the chain (when the result holds a contact) and assigns earlier contacts to the
  // result's first kMatchMaxCount contacts. body1 and body2 are the pair's bodies (either may be
  // null), eps the request's matching epsilon, dt the world's time step.
  ContactMatching(QeldContact* chain, const QelcIntersectResult& result, QeldBody* body1, QeldBody* body2,
                  double eps, double dt);

  // The carried data of collision contact k into record, the record now used for it. The
  // histories are taken when the matching is made only if an assignment moves one between the
  // chain's records in chain order (the response's use); otherwise carry reads the earlier
  // record as it is then, which must not have been overwritten since.
  void carry(int k, QeldContact* record) const;

  int getEntryCount() const { return mEntryCount; }
  const Entry& getEntry(int j) const { return mEntries[j]; }
  // The entry assigned to contact k; -1 when none (always for k >= kMatchMaxCount).
  int getAssigned(int k) const { return k >= 0 && k < kMatchMaxCount ? mAssigned[k] : -1; }

 private:
  struct NewContact {
    double local1[3];
    double local2[3];
    double position[3];
    double normal[3];
  };

  void snapshot(QeldContact* chain);
  void match(int newCount, double eps, double dt);
  bool historyStays(int newCount) const;
  void readHistory(Entry& e) const;
  bool tryEntry(int k, int j, double eps, double dt);
  int nearest(int k) const;

  Entry mEntries[kSnapshotMaxCount];
  int mEntryCount = 0;
  NewContact mNew[kMatchMaxCount];
  int mAssigned[kMatchMaxCount];
  bool mHistoryTaken = false;  // the entries hold their records' histories
};

}  // namespace Zy
