// Body force generators: two intrusive lists of the world (all, enabled), each record keeping
// its next pointer and the address of the pointer that points at it.
#include "QeldBodyForce.h"

#include <cstring>

#include "QelCheck.h"
#include "QelPool.h"
#include "QeldWorld.h"

namespace {

// The last record of the enabled list has a null nextEnabled, so its back link is what marks it as
// enabled.
inline bool isEnabled(const QeldBodyForce* bf) { return bf->nextEnabled || bf->prevEnabledLink; }

// The first record's back link is the address of the world's head pointer, so the head needs no
// special case. Clearing both links is what makes isEnabled answer false afterwards.
void unlinkEnabled(QeldBodyForce* bf) {
  if (bf->prevEnabledLink) *bf->prevEnabledLink = bf->nextEnabled;
  if (bf->nextEnabled) bf->nextEnabled->prevEnabledLink = bf->prevEnabledLink;
  bf->nextEnabled = nullptr;
  bf->prevEnabledLink = nullptr;
}

// Back to the created state: inline bodies, no configuration, no callbacks.
void clearConfiguration(QeldBodyForce* bf) {
  bf->inlineBodies[0] = bf->inlineBodies[1] = bf->inlineBodies[2] = nullptr;
  // This points into the record itself; equality with inlineBodies is how the accessors tell that
  // no user array is set.
  bf->bodies = bf->inlineBodies;
  bf->config = 0;
  bf->userData = nullptr;
  bf->step = bf->reset = bf->disable = bf->enable = nullptr;
}

}  // namespace

QeldBodyForce* QeldBodyForceCreate(QeldWorld* world) {
  QEL_REFUSE_NULL(world, nullptr, "World");
  auto* bf = static_cast<QeldBodyForce*>(QelPoolGetStruct(&world->bodyForcePool));
  if (!bf) return nullptr;
  std::memset(static_cast<void*>(bf), 0, sizeof(*bf));
  bf->world = world;
  bf->next = world->firstBodyForce;
  // The old head's back link moves from the world's pointer to this record's next field.
  if (bf->next) bf->next->prevLink = &bf->next;
  world->firstBodyForce = bf;
  bf->prevLink = &world->firstBodyForce;
  bf->nextEnabled = nullptr;
  bf->prevEnabledLink = nullptr;
  clearConfiguration(bf);
  return bf;
}

// The reset callback runs while the record is still linked and configured. An enabled record is
// then unlinked without a call to its disable callback.
void QeldBodyForceDestroy(QeldBodyForce* bf) {
  QEL_REFUSE_NULL(bf, , "Body force");
  if (bf->reset) bf->reset(bf);
  if (isEnabled(bf)) unlinkEnabled(bf);
  if (bf->prevLink) *bf->prevLink = bf->next;
  if (bf->next) bf->next->prevLink = bf->prevLink;
  bf->next = nullptr;
  bf->prevLink = nullptr;
  QelPoolPutStruct(&bf->world->bodyForcePool, bf);
}

// Answers 1 only when the record changes from disabled to enabled. The callback runs after
// linking, so it already sees the record as enabled.
int QeldBodyForceEnable(QeldBodyForce* bf) {
  QEL_REFUSE_NULL(bf, 0, "Body force");
  if (isEnabled(bf)) return 0;
  QeldWorld* world = bf->world;
  bf->nextEnabled = world->firstEnabledBodyForce;
  if (bf->nextEnabled) bf->nextEnabled->prevEnabledLink = &bf->nextEnabled;
  world->firstEnabledBodyForce = bf;
  bf->prevEnabledLink = &world->firstEnabledBodyForce;
  if (bf->enable) bf->enable(bf);
  return 1;
}

void QeldBodyForceDisable(QeldBodyForce* bf) {
  QEL_REFUSE_NULL(bf, , "Body force");
  if (!isEnabled(bf)) return;
  unlinkEnabled(bf);
  if (bf->disable) bf->disable(bf);
}

int QeldBodyForceIsEnabled(const QeldBodyForce* bf) {
  QEL_REFUSE_NULL(bf, 0, "Body force");
  return isEnabled(bf) ? 1 : 0;
}

// Starts a walk of the enabled list, newest enabled first. Disabling a record clears its next
// pointer, so fetch the successor before disabling.
QeldBodyForce* QeldBodyForceGetFirst(QeldWorld* world) {
  QEL_REFUSE_NULL(world, nullptr, "World");
  return world->firstEnabledBodyForce;
}

QeldBodyForce* QeldBodyForceGetNext(const QeldBodyForce* bf) {
  QEL_REFUSE_NULL(bf, nullptr, "Body force");
  return bf->nextEnabled;
}

// Swapping the callbacks calls none of them and leaves the enabled state alone.
int QeldBodyForceSetConfig(QeldBodyForce* bf, int config, QeldBodyForceCB step, QeldBodyForceCB enable,
                           QeldBodyForceCB disable, QeldBodyForceCB reset, void* user) {
  QEL_REFUSE_NULL(bf, -1, "Body force");
  bf->config = config;
  bf->step = step;
  bf->enable = enable;
  bf->disable = disable;
  bf->reset = reset;
  bf->userData = user;
  return 0;
}

void QeldBodyForceSetBodies(QeldBodyForce* bf, QeldBody* b0, QeldBody* b1) {
  QEL_REFUSE_NULL(bf, , "Body force");
  // With a user array set these writes land in the caller's array, which therefore needs room for
  // three entries.
  bf->bodies[0] = b0;
  bf->bodies[1] = b1;
  bf->bodies[2] = nullptr;
}

QeldBody* QeldBodyForceGetBody(const QeldBodyForce* bf, int i) {
  QEL_REFUSE_NULL(bf, nullptr, "Body force");
  // The cast turns -1 into 4294967295, so one comparison also refuses negatives. A user array
  // carries no length, so there the caller must keep the index in range.
  QEL_REFUSE_IF(bf->bodies == bf->inlineBodies && static_cast<unsigned>(i) > 2u, nullptr, "Index %d is not in 0..2.\n",
                i);
  return bf->bodies[static_cast<unsigned>(i)];
}

// The array is used in place, not copied, and must outlive its use here. Null switches back to the
// inline bodies, whose values were kept meanwhile.
QeldBody** QeldBodyForceSetUserBodyArray(QeldBodyForce* bf, QeldBody** array) {
  QEL_REFUSE_NULL(bf, nullptr, "Body force");
  QeldBody** previous = QeldBodyForceGetUserBodyArray(bf);
  bf->bodies = array ? array : bf->inlineBodies;
  return previous;
}

QeldBody** QeldBodyForceGetUserBodyArray(const QeldBodyForce* bf) {
  QEL_REFUSE_NULL(bf, nullptr, "Body force");
  if (bf->bodies == bf->inlineBodies) return nullptr;
  return bf->bodies;
}

void QeldBodyForceReset(QeldBodyForce* bf) {
  QEL_REFUSE_NULL(bf, , "Body force");
  // Disabling comes first because clearConfiguration wipes the callbacks; an enabled record thus
  // gets disable, then reset. It stays in the world's list of all records.
  QeldBodyForceDisable(bf);
  if (bf->reset) bf->reset(bf);
  clearConfiguration(bf);
}
