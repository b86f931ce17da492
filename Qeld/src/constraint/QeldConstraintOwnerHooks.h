#pragma once
// What the base constraint asks of its owner, the high layer's Zy::ZyConstraint, which is written
// above the low layer: its name for messages and a slot's attachment record. The links are weak,
// as QeldWorldStepHooks.h does it for the frame: the constraint classes define them, and a record
// whose link is undefined does without (no name, the body's own frame).
namespace Zy {
class ZyConstraint;
}

// The owner's name; never null.
const char* QeldConstraintOwnerName(const Zy::ZyConstraint* owner) __attribute__((weak));
// The slot's attachment record in world coordinates (rows 0 to 2 the axes, row 3 the point):
// false when the record is empty.
bool QeldConstraintOwnerAttachment(const Zy::ZyConstraint* owner, int slot, double T[16]) __attribute__((weak));
