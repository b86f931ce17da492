#pragma once
// The partitioner's node record, one per body. The partitioner grows partitions breadth-first
// over these nodes; the strongest-body and strength tests go through the owner.
#include <cstdint>

struct QeldBody;

struct QeldGraphNode {
  int32_t state;                   // 0 free, 1 in the partition being grown (queued), 2 done
  int32_t depthKey;                // grouping crossings from the start body
  int32_t lastSecondaryPartition;  // last secondary partition that listed the body
  QeldBody* owner;                 // the body itself, or the merge root's body
  uint8_t optimizerVisited;        // kept by the partition optimiser
  uint32_t degree;                 // constraints with another body; used for ordering
};

// Clears the per-step part of the node; the owner is kept.
inline void QeldGraphNodeDataReset(QeldGraphNode* node) {
  node->state = 0;
  node->depthKey = 0;
  node->lastSecondaryPartition = 0;
}
