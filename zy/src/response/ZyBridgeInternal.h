#pragma once
// What the bridge's sources share: the contacts a pool's buffer holds, and one thread slot's
// working state of part contact simplification (the merged result of the root-body group being
// gathered, the result each pair's share is handed out in, and the pairs of the group with their
// events), kept from step to step so that merging allocates nothing once the largest group has
// been seen.
#include <Zy/ZyArray>
#include <Zy/ZyBridge>

#include <cstddef>

#include "QelPool.h"
#include "QelcContact.h"

namespace Zy {

// Contacts per buffer of a pool.
inline int ZyBridgeBufferCapacity(const QelPool* pool) {
  return int(size_t(QelPoolGetStructSize(pool)) / sizeof(QelcContact));
}

struct ZyBridge::MergeGroup {
  // Events of a pair of a group; kNone marks a pair without one.
  static constexpr int kNone = 4;
  struct Entry {
    int index;  // in the batch
    int event;
  };

  QelcIntersectResult merged;  // the contacts of every touching pair, each tagged with its pair
  QelcIntersectResult share;   // one pair's contacts on their way to its functors
  bool open = false;
  bool nothingMerged = true;
  int first = 0;  // batch index of the group's first pair
  ZyArray<Entry> entries;
};

}  // namespace Zy
