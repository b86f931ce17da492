// The rigid body: creation and destruction, state transitions (enabled, disabled, frozen,
// kinematic), its constraint list and its sleep settings.
#include "QeldBody.h"
#include "QelTransform.h"

#include <ZyFoundation/ZyLog.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>

#include "QelCheck.h"
#include "QelPool.h"
#include "QeldBaseConstraint.h"
#include "QeldBodyFrames.h"
#include "QeldWorld.h"

namespace {

// Process-wide sleep settings copied into every new body; set at load. Bodies of different
// worlds are made on different threads, so the record is read and written under the mutex.
QeldAutoDisableParams gDefaultAutoDisable = {0.02, 0.001, 0.002, 0.002, 10, 0, 10000.0, 2};
std::mutex gDefaultAutoDisableMutex;

QeldAutoDisableParams defaultAutoDisable() {
  std::lock_guard<std::mutex> lock(gDefaultAutoDisableMutex);
  return gDefaultAutoDisable;
}

// The body sits in its world's list of enabled bodies.
inline bool isLinkedEnabled(const QeldBody* body) { return body->prevEnabledLink != nullptr; }

void linkEnabled(QeldBody* body) {
  QeldWorld* world = body->world;
  body->nextEnabled = world->firstEnabledBody;
  if (body->nextEnabled) body->nextEnabled->prevEnabledLink = &body->nextEnabled;
  world->firstEnabledBody = body;
  body->prevEnabledLink = &world->firstEnabledBody;
  ++world->enabledBodies;
}

void unlinkEnabled(QeldBody* body) {
  *body->prevEnabledLink = body->nextEnabled;
  if (body->nextEnabled) body->nextEnabled->prevEnabledLink = body->prevEnabledLink;
  body->nextEnabled = nullptr;
  body->prevEnabledLink = nullptr;
  --body->world->enabledBodies;
}

// Clears the visit marks of every constraint of the list.
void clearConstraintMarks(QeldBody* body) {
  for (cNode* n = body->constraints; n; n = n->next) n->constraint->header.partitionCounter = 0;
}

// Runs fn on the constraint of the first node until the list is empty; fn takes the constraint's
// nodes off the list (disabling does), so the head moves on each time.
template <class Fn>
void drainConstraints(QeldBody* body, [[maybe_unused]] const char* function, Fn fn) {
  while (cNode* n = body->constraints) {
    fn(n->constraint);
    if (body->constraints == n) {
      ZY_DEBUG_ASSERT(false, "%s: a constraint kept its node.\n", function);
      break;
    }
  }
}

bool finiteNotNegative(double v) { return std::isfinite(v) && v >= 0.0; }

// The sleep settings that mean something: thresholds and scale finite and not negative, window
// and depth not negative, the wake-up flag 0 or 1.
bool validAutoDisable(const QeldAutoDisableParams& p) {
  return finiteNotNegative(p.linearVelocityThreshold) && finiteNotNegative(p.angularVelocityThreshold) &&
         finiteNotNegative(p.linearAccelerationThreshold) && finiteNotNegative(p.angularAccelerationThreshold) &&
         p.aliveWindow >= 0 && (p.selectiveWakeUp == 0 || p.selectiveWakeUp == 1) &&
         finiteNotNegative(p.wakeUpThresholdScale) && p.wakeUpDepth >= 0;
}

// The four threshold setters share one check, in the caller's name.
void setThreshold(const char* function, QeldBody* body, double QeldAutoDisableParams::*field, double v) {
  if (!body) {
    QelRefuse(function, "body is null.\n");
    return;
  }
  if (!finiteNotNegative(v)) {
    QelRefuse(function, "threshold must be finite and not negative.\n");
    return;
  }
  body->autoDisable.*field = v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation and destruction

QeldBody* QeldBodyCreateInPool(QelPool* pool) {
  QEL_REFUSE_NULL(pool, nullptr, "pool");
  auto* body = static_cast<QeldBody*>(QelPoolGetStruct(pool));
  if (!body) return nullptr;
  std::memset(static_cast<void*>(body), 0, sizeof(QeldBody));

  QeldsBodyInit(&body->solverBody);
  QelMatrix4SetIdentity(body->transform);
  QelMatrix4SetIdentity(body->comToBodyTransform);
  body->hasCOMOffset = 0;
  body->hasImpulse = 0;
  body->world = nullptr;
  body->pool = pool;
  body->next = nullptr;
  body->prevLink = nullptr;
  body->nextEnabled = nullptr;
  body->prevEnabledLink = nullptr;
  body->owner = nullptr;
  body->rootBody = body;
  body->partitionIndex = -1;
  body->partitionerMark = 0;
  body->contactSimplification = 0;
  body->autoDisable = defaultAutoDisable();
  body->constraints = nullptr;
  body->frictionDirectionCB = nullptr;
  body->frictionDirectionData = nullptr;
  body->enabledTime = -1;
  body->state = 0;
  body->safeTime = DBL_MAX;
  QeldGraphNodeDataReset(&body->graphNode);
  body->graphNode.owner = body;
  QeldBodySetSphericalInertiaTensor(body, 0.4);
  QeldBodyResetDynamics(body);
  return body;
}

QeldBody* QeldBodyCreate(QeldWorld* world) {
  QEL_REFUSE_NULL(world, nullptr, "world");
  QeldBody* body = QeldBodyCreateInPool(&world->bodyPool);
  if (!body) return nullptr;
  QeldWorldInsertBody(world, body);
  return body;
}

QeldBody* QeldBodyCopy(const QeldBody* source, QeldWorld* world) {
  QEL_REFUSE_NULL(source, nullptr, "source body");
  QeldBody* body = QeldBodyCreate(world);
  if (!body) return nullptr;

  std::memcpy(body->transform, source->transform, sizeof(body->transform));
  std::memcpy(body->comToBodyTransform, source->comToBodyTransform, sizeof(body->comToBodyTransform));
  body->hasCOMOffset = source->hasCOMOffset;

  // The solver record is copied whole except its added mass, which gets a record of its own.
  body->solverBody = source->solverBody;
  body->solverBody.addedMass = nullptr;
  if (const QeldsAddedMass* am = source->solverBody.addedMass) {
    const double zero[36] = {};
    QeldsBodySetAddedMassTensor(&body->solverBody, zero);
    if (body->solverBody.addedMass) *body->solverBody.addedMass = *am;
  }

  body->autoDisable = source->autoDisable;
  body->state = source->state;
  if (source->enabledTime != -1 && body->state == 0) QeldBodyEnable(body, false);
  return body;
}

void QeldBodyDestroyInPool(QeldBody* body, QelPool* pool) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_NULL(pool, , "pool");
  // A record put into another pool would be handed out by both.
  QEL_REFUSE_IF(body->pool != pool, , "body does not come from this pool.\n");
  if (body->world) {
    // Unlinking first keeps the world's lists from pointing into a freed record.
    Zy::LogDebug("%s: body is still in a world; removing it first.\n", __func__);
    QeldWorldRemoveBody(body);
  }
  // Every constraint that holds the body is disabled and lets go of it: the slot becomes the
  // world, the attachment staying where it was. A constraint the caller keeps must not point
  // at this record, which the pool hands out again. (A constraint that was already disabled
  // has no node here and cannot be found from the body.)
  drainConstraints(body, __func__, [body](QeldBaseConstraint* c) {
    QeldConstraintDisable(c);
    for (int slot = 0; slot < kQeldConstraintMaxBodies; ++slot)
      if (c->bodies[slot] == body) QeldConstraintSetBody(c, slot, nullptr);
  });
  QeldsBodyTerm(&body->solverBody);
  // A disabled constraint may still point here (see above) and, as a wheel joint does on its
  // end, compare the callback with its own: the slot, freed or handed out again, never matches.
  body->frictionDirectionCB = nullptr;
  body->frictionDirectionData = nullptr;
  QelPoolPutStruct(pool, body);
}

void QeldBodyDestroy(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_IF(!body->world, , "body is not in a world.\n");
  // Back to the pool it came from, which need not be its world's.
  QeldWorldRemoveBody(body);
  QeldBodyDestroyInPool(body, body->pool);
}

void QeldBodyDisableConstraints(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "body");
  drainConstraints(body, __func__, QeldConstraintDisable);
}

void QeldBodyDestroyConstraints(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "body");
  drainConstraints(body, __func__, [](QeldBaseConstraint* c) {
    QeldConstraintDisable(c);
    QeldConstraintDestroy(c);
  });
}

void QeldBodyResetDynamics(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "body");
  QeldsBodyResetDynamics(&body->solverBody);
  for (int i = 0; i < 3; ++i) {
    body->pendingLinearImpulse[i] = 0.0;
    body->pendingAngularImpulse[i] = 0.0;
    body->lastForce[i] = 0.0;
    body->lastTorque[i] = 0.0;
    body->savedUserForce[i] = 0.0;
    body->savedUserTorque[i] = 0.0;
  }
  if (body->state != 0)
    body->enabledTime = -1;
  else if (body->enabledTime != -1)
    body->enabledTime = 0;
}

// ---------------------------------------------------------------------------------------------
// State

void QeldBodyEnable(QeldBody* body, bool unfreezeGeometries) {
  QEL_REFUSE_NULL(body, , "body");
  if (body->state != 0) return;
  // A body that follows another (its part is merged into another part's island) stays out of
  // the step, whatever wakes it: the root body moves it.
  if (body->rootBody != body) return;
  // Awake already: only the alive window restarts. Its constraints' pointers follow its state
  // (every change of state refreshes them, and enabling a constraint refreshes its own), and
  // the next world step resets their graph edges before reading them; walking them again at
  // every new contact would cost the square of the contacts of a part buried in others.
  if (body->world && isLinkedEnabled(body) && body->enabledTime != -1) {
    body->enabledTime = 0;
    return;
  }
  if (body->world && !isLinkedEnabled(body)) {
    linkEnabled(body);
    if (body->owner && unfreezeGeometries) QeldBodyFreezeCGs(body, false);
  }
  body->enabledTime = 0;
  QeldBodyUpdateConstraintToNewState(body);
}

void QeldBodyDisable(QeldBody* body, bool freezeGeometries) {
  QEL_REFUSE_NULL(body, , "body");
  if (body->world && isLinkedEnabled(body)) {
    unlinkEnabled(body);
    if (body->owner && freezeGeometries) QeldBodyFreezeCGs(body, true);
    QeldGraphNodeDataReset(&body->graphNode);
    for (cNode* n = body->constraints; n; n = n->next) {
      QeldBaseConstraint* c = n->constraint;
      if (c->header.strongestBody == body) continue;
      QeldGraphEdgeDataReset(&c->edge);
      c->header.partitionCounter = 0;
    }
    body->enabledTime = -1;
    body->partitionIndex = -1;
    QeldBodyUpdateConstraintToNewState(body);
    return;
  }
  body->enabledTime = -1;
  body->partitionIndex = -1;
}

void QeldBodyFreeze(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "body");
  if (body->state & QELD_BODY_FROZEN) return;
  QeldBodyDisable(body, false);
  body->state |= QELD_BODY_FROZEN;
  QeldBodyUpdateConstraintToNewState(body);
}

void QeldBodyUnFreeze(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "body");
  if (!(body->state & QELD_BODY_FROZEN)) return;
  body->state &= ~QELD_BODY_FROZEN;
  if (body->state == 0) {
    QeldBodyEnable(body, false);
    QeldBodyResetDynamics(body);
  }
  QeldBodyUpdateConstraintToNewState(body);
}

void QeldBodyMakeKinematic(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "body");
  if (body->state & QELD_BODY_KINEMATIC) return;
  if (body->state == 0) QeldBodyEnable(body, true);
  QeldBodyDisable(body, false);
  body->state |= QELD_BODY_KINEMATIC;
  QeldBodyUpdateConstraintToNewState(body);
}

void QeldBodyMakeDynamic(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "body");
  if (body->state == 0) return;
  body->state = 0;
  QeldBodyEnable(body, true);
  QeldBodyUpdateConstraintToNewState(body);
}

int QeldBodyIsEnabled(const QeldBody* body) {
  QEL_REFUSE_NULL(body, 0, "body");
  return body->enabledTime != -1;
}
int QeldBodyIsFrozen(const QeldBody* body) {
  QEL_REFUSE_NULL(body, 0, "body");
  return body->state & QELD_BODY_FROZEN;
}
int QeldBodyIsKinematic(const QeldBody* body) {
  QEL_REFUSE_NULL(body, 0, "body");
  return body->state & QELD_BODY_KINEMATIC;
}
int QeldBodyIsDynamic(const QeldBody* body) {
  QEL_REFUSE_NULL(body, 0, "body");
  return body->state == 0;
}

void QeldBodyEnableConnectedBodies(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "body");
  if (body->state == 0) {
    QeldBodyEnable(body, true);
    return;
  }
  for (cNode* n = body->constraints; n; n = n->next) {
    QeldBaseConstraint* c = n->constraint;
    for (int slot = 0; slot < c->header.bodyCount; ++slot) {
      QeldBody* other = c->bodies[slot];
      if (other && other != body && other->state == 0) QeldBodyEnable(other, true);
    }
  }
}

// QeldBodyFreezeCGs reaches the owner part's collision geometries: the high layer defines it
// (zy/src/part/ZyPartGeometry.cpp).

void QeldBodyUpdateConstraintToNewState(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "body");
  for (cNode* n = body->constraints; n; n = n->next) {
    QeldBaseConstraint* c = n->constraint;
    if (c->header.strongestBody == body) continue;
    for (int slot = 0; slot < c->header.bodyCount; ++slot)
      if (c->bodies[slot] == body) QeldConstraintSetBody(c, slot, body);
  }
}

void QeldBodyForAllConstraints(QeldBody* body, void (*fn)(QeldBaseConstraint*, void*), void* data) {
  QEL_REFUSE_IF(!body || !fn, , "body or function is null.\n");
  // The partition counter, 0 between steps, marks the constraints already visited.
  for (cNode* n = body->constraints; n; n = n->next) {
    QeldBaseConstraint* c = n->constraint;
    if (c->header.partitionCounter != 0) continue;
    c->header.partitionCounter = 1;
    fn(c, data);
  }
  clearConstraintMarks(body);
}

// ---------------------------------------------------------------------------------------------
// Sleep settings

void QeldBodySetDefaultAutoDisableParams(const QeldAutoDisableParams* params) {
  QEL_REFUSE_NULL(params, , "Input");
  QEL_REFUSE_IF(!validAutoDisable(*params), ,
                "sleep settings must be finite, not negative, and the wake-up flag 0 or 1.\n");
  std::lock_guard<std::mutex> lock(gDefaultAutoDisableMutex);
  gDefaultAutoDisable = *params;
}

void QeldBodyGetDefaultAutoDisableParams(QeldAutoDisableParams* params) {
  QEL_REFUSE_NULL(params, , "Output");
  *params = defaultAutoDisable();
}

void QeldBodySetAutoDisableVelocityThreshold(QeldBody* body, double v) {
  setThreshold(__func__, body, &QeldAutoDisableParams::linearVelocityThreshold, v);
}
void QeldBodySetAutoDisableAngularVelocityThreshold(QeldBody* body, double v) {
  setThreshold(__func__, body, &QeldAutoDisableParams::angularVelocityThreshold, v);
}
void QeldBodySetAutoDisableAccelerationThreshold(QeldBody* body, double v) {
  setThreshold(__func__, body, &QeldAutoDisableParams::linearAccelerationThreshold, v);
}
void QeldBodySetAutoDisableAngularAccelerationThreshold(QeldBody* body, double v) {
  setThreshold(__func__, body, &QeldAutoDisableParams::angularAccelerationThreshold, v);
}
double QeldBodyGetAutoDisableVelocityThreshold(const QeldBody* body) {
  QEL_REFUSE_NULL(body, 0.0, "body");
  return body->autoDisable.linearVelocityThreshold;
}
double QeldBodyGetAutoDisableAngularVelocityThreshold(const QeldBody* body) {
  QEL_REFUSE_NULL(body, 0.0, "body");
  return body->autoDisable.angularVelocityThreshold;
}
double QeldBodyGetAutoDisableAccelerationThreshold(const QeldBody* body) {
  QEL_REFUSE_NULL(body, 0.0, "body");
  return body->autoDisable.linearAccelerationThreshold;
}
double QeldBodyGetAutoDisableAngularAccelerationThreshold(const QeldBody* body) {
  QEL_REFUSE_NULL(body, 0.0, "body");
  return body->autoDisable.angularAccelerationThreshold;
}
void QeldBodySetAutoDisableAliveWindow(QeldBody* body, int steps) {
  QEL_REFUSE_NULL(body, , "body");
  QEL_REFUSE_IF(steps < 0, , "window must not be negative.\n");
  body->autoDisable.aliveWindow = steps;
}
int QeldBodyGetAutoDisableAliveWindow(const QeldBody* body) {
  QEL_REFUSE_NULL(body, 0, "body");
  return body->autoDisable.aliveWindow;
}
int QeldBodyGetEnabledTime(const QeldBody* body) {
  QEL_REFUSE_NULL(body, -1, "body");
  return body->enabledTime;
}

void QeldBodySetEnabledTime(QeldBody* body, int t) {
  QEL_REFUSE_NULL(body, , "body");
  // -1 marks a disabled body: written here it would leave the body in the enabled list.
  QEL_REFUSE_IF(t < 0, , "enabled time must not be negative.\n");
  if (body->enabledTime != -1) body->enabledTime = t;
}

int QeldBodyIsMovingTest(const QeldBody* body) {
  QEL_REFUSE_NULL(body, 0, "body");
  const _QeldsBody& s = body->solverBody;
  const QeldAutoDisableParams& p = body->autoDisable;
  auto sq = [](const double* v) {
    double r = 0.0;
    r += v[0] * v[0];
    r += v[1] * v[1];
    r += v[2] * v[2];
    return r;
  };
  if (sq(s.linearVelocity) > p.linearVelocityThreshold * p.linearVelocityThreshold) return 1;
  if (sq(s.angularVelocity) > p.angularVelocityThreshold * p.angularVelocityThreshold) return 1;
  if (sq(s.linearAcceleration) > p.linearAccelerationThreshold * p.linearAccelerationThreshold) return 1;
  if (sq(s.angularAcceleration) > p.angularAccelerationThreshold * p.angularAccelerationThreshold)
    return 1;
  if (body->enabledTime == -1) return 0;
  return body->enabledTime < p.aliveWindow ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Other

QeldWorld* QeldBodyGetWorld(const QeldBody* body) {
  QEL_REFUSE_NULL(body, nullptr, "body");
  return body->world;
}
// A null body reads as none (-1), like a disabled one.
int QeldBodyGetPartition(const QeldBody* body) {
  QEL_REFUSE_NULL(body, -1, "body");
  return body->partitionIndex;
}
int QeldBodyGetLastPartitionIndex(const QeldBody* body) {
  QEL_REFUSE_NULL(body, -1, "body");
  return body->partitionIndex;
}
QeldBody* QeldBodyGetFirst(QeldWorld* world) {
  QEL_REFUSE_NULL(world, nullptr, "world");
  return world->firstBody;
}
QeldBody* QeldBodyGetNext(const QeldBody* body) {
  QEL_REFUSE_NULL(body, nullptr, "body");
  return body->next;
}
double QeldBodyGetSafeTime(const QeldBody* body) {
  QEL_REFUSE_NULL(body, 0.0, "body");
  return body->safeTime;
}
void QeldBodySetSafeTime(QeldBody* body, double t) {
  QEL_REFUSE_NULL(body, , "body");
  // 0 is a contact at once, DBL_MAX none.
  QEL_REFUSE_IF(!finiteNotNegative(t), , "safe time must be finite and not negative.\n");
  body->safeTime = t;
}
// Every body is in group 0.
int QeldBodyGetGroup(const QeldBody* body) {
  QEL_REFUSE_NULL(body, 0, "body");
  return 0;
}
void QeldBodySetUserGroup(QeldBody* body, int group) {
  QEL_REFUSE_NULL(body, , "body");
  // The grouping may be made later, so only the sign is checked.
  QEL_REFUSE_IF(group < -1, , "group must be -1 (none) or an index.\n");
  body->solverBody.userGroup = group;
}
int QeldBodyGetUserGroup(const QeldBody* body) {
  QEL_REFUSE_NULL(body, -1, "body");
  return body->solverBody.userGroup;
}

void QeldBodySetFrictionDirectionCB(QeldBody* body, QeldFrictionDirectionCB cb, void* data) {
  QEL_REFUSE_NULL(body, , "body");
  const bool builtIn =
      cb == QeldBodyFrictionDirectionPerpendicularToAxisCB || cb == QeldBodyFrictionDirectionParallelToAxisCB;
  QEL_REFUSE_IF(builtIn && !data, , "a built-in callback needs its axis as data.\n");
  body->frictionDirectionCB = cb;
  body->frictionDirectionData = data;
}
