#include <Zy/ZyPartitionFilter>

#include "QelCheck.h"

namespace Zy {

// The universe's solver frames and partition output join the batch with the universe.
ZyPartitionFilter::ZyPartitionFilter(ZyUniverse* universe, int first, int last)
    : mUniverse(universe), mFirst(0), mLast(0) {
  QEL_REFUSE_IN("ZyPartitionFilter", !isBatch(first, last), , "[%d, %d) is not a batch of partitions.\n", first,
                last);
  mFirst = first;
  mLast = last;
}

}  // namespace Zy
