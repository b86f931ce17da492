#pragma once
// Sleeping (auto-disable): bodies that come to rest are disabled so that they are neither
// partitioned, solved nor integrated, and sleeping bodies are woken when something connected
// to them moves. Sleep is decided per partition, or per coupled group of partitions: a
// partition sleeps only when none of its bodies moves (QeldBodyIsMovingTest). Bodies with the
// selective-wake flag are handled apart: a neighbour's wake-up reaches them only up to a wake
// depth, a constraint to a moving neighbour wakes them only when it actually pushes, and in
// partitions made only of such bodies they fall asleep one by one.
//
// The passes, in the order the world step runs them when auto-disable is on:
//   WakeConnectedBodies           start of the step, before partitioning;
//   QeldAutoDisableLastPartition  the partitioner's end callback, after each primary is closed;
//   WakeSelectiveBodies           after each solved slice, when the wake pass met a selective body;
//   AutoDisableRestingPartitions  after the slices: coupled groups at rest;
//   AutoDisableSelectiveBodies    in the integration, after the bodies moved.
// A body put to sleep is disabled with its geometries frozen (QeldBodyDisable(body, 1)), its
// forces reset and its velocity and acceleration zeroed.
//
// A null record, a partition or slice outside the output is refused with a debug message and
// nothing changes. The passes allocate nothing once the output's body arrays hold every body
// of the world. They run on the stepping thread, between the parallel phases of the step.
#include "QeldPartition.h"

struct QeldBody;
struct QeldWorld;
struct QeldsConstraints;

// The end callback for the partition just closed, the output's last one. Nothing when it
// touches a moving body it could not take in (moving boundary) or has coupling constraints.
// Otherwise an empty partition is removed from the output; so is a partition none of whose
// bodies moves, after its bodies (those whose partition index is the partition) were put to
// sleep. Removing takes the partition's bodies and constraints off the totals.
void QeldAutoDisableLastPartition(QeldPartitionOutput* out);

// The wake pass, from the enabled list whose head *firstEnabled is (the world's). Each enabled
// body B with enabled time 0 wakes the sleeping dynamic bodies reached through constraints,
// breadth first: not through a constraint's strongest body, and past a selective-wake body only
// up to the largest wake depth met (B's own when selective, else 1); bodies without selective
// wake pass the wake on without limit. Woken bodies go to the head of the list and start no
// search of their own. The growth queue of the world's partition output is the search queue.
// Returns whether any of the enabled bodies met in list order has selective wake.
bool WakeConnectedBodies(QeldBody** firstEnabled);

// The selective wake test over the solved slice of positions first to last - 1 of the step's
// order, each position read from its row store in the world's solver frames (slot = position
// - first). Needs no universe; positions without a row store are passed over.
void WakeSelectiveBodies(QeldWorld* world, int first, int last);

// The same test for partition p, solved into rows. For each constraint of p (its index in p
// is its index in rows) with a sleeping dynamic selective-wake body Y (the first in slot
// order): when, for a row with a non-zero multiplier and one of the constraint's solved
// bodies, |J·a| or |J·v| exceeds Y's wake threshold scale times Y's matching threshold (the
// linear ones for a linear row, else the angular ones; a, v the body's acceleration and
// velocity six-vectors), every sleeping dynamic body of the constraint is woken.
void WakeSelectiveBodiesOfPartition(QeldPartitionOutput* out, int p, const QeldsConstraints* rows);

// The group sleep pass: primary partitions with a key other than INT_MAX, grouped by key; every
// body of every primary partition of a group none of whose bodies moves is put to sleep. The
// partitions stay in the output.
void AutoDisableRestingPartitions(QeldPartitionOutput* out);

// The selective sleep pass: in every partition, primary or secondary, that has bodies and only
// selective-wake ones, each body with an enabled time above 0 that does not move is put to
// sleep on its own.
void AutoDisableSelectiveBodies(QeldPartitionOutput* out);
