#pragma once
// The broad phase behind QelcSpace: an abstract interface whose one implementation is the
// sweep-and-prune store CxSmallSort. The facade (QelcSpace.h) casts a QelcSpace* to a CxSpace*
// and forwards to these slots. The slot order is fixed: other code relies on the table layout.
//
// The space reports pairs on ring lists of CxPairLink. A reader walks from the head's next link
// until it is back at the head and reaches each pair's QelcModelPair through CxPairLinkOf.
#include <cstdint>

#include "QelcModelPair.h"

// One link of a pair list; a list head is a bare link, a member of a list is a CxPairLink.
// A link that is on no list points to itself both ways.
struct CxPairListLink {
  CxPairListLink* next;
  CxPairListLink* prev;
};
typedef CxPairListLink CxPairListHead;

// The pair part of a pair node: its list link, its two ids and the narrow phase's record.
// smallerId is -1 once the pair was retired by removing or parking one of its models.
struct CxPairLink {
  CxPairListLink link;  // first, so that a list member converts back to its pair link
  int32_t smallerId;
  int32_t largerId;
  QelcModelPair pair;
};

// The pair link a list member is; never call it on a list head.
inline CxPairLink* CxPairLinkOf(CxPairListLink* link) { return reinterpret_cast<CxPairLink*>(link); }
inline const CxPairLink* CxPairLinkOf(const CxPairListLink* link) {
  return reinterpret_cast<const CxPairLink*>(link);
}

// Writes a model's box (three minima, three maxima) swept over dt; dt 0 gives the current box.
// An empty box (min above max on an axis) is sorted as a point at DBL_MAX there: it overlaps no
// finite box, but still a box whose max on that axis is +inf.
typedef void (*CxAABBUpdateFn)(void* model, double* min, double* max, double dt);

class CxSpace {
public:
  // Destroys the space and every pair record it owns; the space must not be used afterwards.
  virtual void Delete() = 0;
  // Ids in the table, the pair capacity, free ids.
  virtual int GetSize() = 0;
  virtual int GetMaxPairCount() = 0;
  virtual int GetFree() = 0;
  // The id given to the model; -1, leaving no trace, when the table cannot grow, the model's box
  // cannot be had or a pair it makes finds no pair node.
  // Parked non-zero keeps its markers out of the lists until Park(id, 0).
  virtual int Insert(void* model, int parked) = 0;
  virtual int GetPairOverlapEnabledCount() const = 0;
  // False for an id that holds no model.
  virtual bool Remove(int id) = 0;
  virtual void Park(int id, int park) = 0;
  virtual void SetData(void* data) = 0;
  // The model of an id, unchecked.
  virtual void* GetRepData(int id) = 0;
  virtual void* GetData() = 0;
  // A dynamic model is refit by UpdateAll; a frozen one keeps its box.
  virtual bool SetDynamic(int id, bool dynamic) = 0;
  virtual bool GetDynamic(int id) = 0;
  virtual void SetAABBUpdateFn(CxAABBUpdateFn fn) = 0;
  // Accepted and ignored.
  virtual void SetBSphereUpdateFn(CxAABBUpdateFn fn) = 0;
  // Opens a batch, refits the model whatever its dynamic flag, closes the batch.
  virtual bool Update(int id, double dt) = 0;
  // Open and close a batch of changes; UpdateBegin on an open space is false.
  virtual bool UpdateBegin() = 0;
  virtual bool UpdateEnd() = 0;
  // Opens the batch and refits the model when it is dynamic or force is set.
  virtual bool UpdateSingle(int id, double dt, bool force) = 0;
  // Close and reopen around a read while open, without list bookkeeping.
  virtual void readBegin() = 0;
  virtual void readEnd() = 0;
  // Refits every dynamic model; leaves the batch open.
  virtual bool UpdateAll(double dt) = 0;
  virtual bool ValidID(int id) = 0;
  // Arrived, continuing and departed pairs of the closed batch, and pairs retired by removing or
  // parking since the last UpdateEnd.
  virtual CxPairListHead* GetNewPairOverlapList() = 0;
  virtual CxPairListHead* GetPairOverlapList() = 0;
  virtual CxPairListHead* GetOldPairOverlapList() = 0;
  virtual CxPairListHead* GetRemovedPairList() = 0;
  virtual bool SetPairOverlapEnabled(int i, int j, bool enable) = 0;
  // The model against every model of the space.
  virtual bool SetPairOverlapEnabled(int id, bool enable) = 0;
  virtual bool GetPairOverlapEnabled(int i, int j) const = 0;
  // The boxes overlap on every sorted axis, enabled or not.
  virtual bool GetPairOverlapStatus(int i, int j) const = 0;
  // The pair's record, null when the pair has no node. A departed pair is reached through the old
  // list only: between UpdateEnd and UpdateBegin its GetPair is null (or, enabled again while
  // closed, the record of its new node).
  virtual QelcModelPair* GetPair(int i, int j) = 0;
  // The space is open for changes.
  virtual bool IsChanging() = 0;
  // Sorts the free ids so the lowest is handed out next.
  virtual void reset() = 0;

  // Broad-phase multithreading: refits of large spaces compute their boxes on the frame's pool.
  // Written directly by the response layer.
  bool multithreading = false;

protected:
  CxSpace() = default;
  // Not virtual: Delete destroys.
  ~CxSpace() = default;
};
