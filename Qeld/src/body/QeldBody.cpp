// The rigid body: creation and destruction, state transitions (enabled, disabled, frozen,
// kinematic), its constraint list and its sleep settings.
#include "QeldBody.h"
#include "QelTransform.h"

#include <ZyFoundation/ZyLog.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "QelCheck.h"
#include "QelPool.h"
#include "QeldBaseConstraint.h"
#include "QeldBodyFrames.h"
#include "QeldWorld.h"

namespace {

// Process-wide sleep settings copied into every new body; set at load.
QeldAutoDisableParams gDefaultAutoDisable = {0.02, 0.001, 0.002, 0.002, 10, 0, 10000.0, 2};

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
  body->next = nullptr;
  body->prevLink = nullptr;
  body->nextEnabled = nullptr;
  body->prevEnabledLink = nullptr;
  body->owner = nullptr;
  body->partitionIndex = -1;
  body->partitionerMark = 0;
  body->contactSimplification = 0;
  body->autoDisable = gDefaultAutoDisable;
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
  if (body->world) {
    // Unlinking first keeps the world's lists from pointing into a freed record.
    Zy::LogDebug("QeldBodyDestroyInPool: body is still in a world; removing it first.\n");
    QeldWorldRemoveBody(body);
  }
  QeldBodyDisableConstraints(body);
  QeldsBodyTerm(&body->solverBody);
  QelPoolPutStruct(pool, body);
}

void QeldBodyDestroy(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "body");
  QeldWorld* world = body->world;
  QEL_REFUSE_IF(!world, , "body is not in a world.\n");
  QeldWorldRemoveBody(body);
  QeldBodyDestroyInPool(body, &world->bodyPool);
}

void QeldBodyDisableConstraints(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "body");
  // Disabling a constraint unlinks its nodes from this list, so the head moves on each time.
  while (cNode* n = body->constraints) {
    QeldConstraintDisable(n->constraint);
    if (body->constraints == n) {
      ZY_DEBUG_ASSERT(false, "QeldBodyDisableConstraints: a disabled constraint kept its node.\n");
      break;
    }
  }
}

void QeldBodyDestroyConstraints(QeldBody* body) {
  QEL_REFUSE_NULL(body, , "body");
  while (cNode* n = body->constraints) {
    QeldBaseConstraint* c = n->constraint;
    QeldConstraintDisable(c);
    QeldConstraintDestroy(c);
    if (body->constraints == n) {
      ZY_DEBUG_ASSERT(false, "QeldBodyDestroyConstraints: a destroyed constraint kept its node.\n");
      break;
    }
  }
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

void QeldBodyFreezeCGs(QeldBody* body, bool frozen) {
  // The collision geometries belong to the owner part of the high layer; a body without one
  // has nothing to freeze.
  (void)frozen;
  QEL_REFUSE_NULL(body, , "body");
}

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
  QEL_REFUSE_NULL(params, , "params");
  gDefaultAutoDisable = *params;
}

void QeldBodyGetDefaultAutoDisableParams(QeldAutoDisableParams* params) {
  QEL_REFUSE_NULL(params, , "params");
  *params = gDefaultAutoDisable;
}

void QeldBodySetAutoDisableVelocityThreshold(QeldBody* body, double v) {
  QEL_REFUSE_NULL(body, , "body");
  body->autoDisable.linearVelocityThreshold = v;
}
void QeldBodySetAutoDisableAngularVelocityThreshold(QeldBody* body, double v) {
  QEL_REFUSE_NULL(body, , "body");
  body->autoDisable.angularVelocityThreshold = v;
}
void QeldBodySetAutoDisableAccelerationThreshold(QeldBody* body, double v) {
  QEL_REFUSE_NULL(body, , "body");
  body->autoDisable.linearAccelerationThreshold = v;
}
void QeldBodySetAutoDisableAngularAccelerationThreshold(QeldBody* body, double v) {
  QEL_REFUSE_NULL(body, , "body");
  body->autoDisable.angularAccelerationThreshold = v;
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
  body->safeTime = t;
}
// Every body is in group 0.
int QeldBodyGetGroup(const QeldBody* body) {
  QEL_REFUSE_NULL(body, 0, "body");
  return 0;
}
void QeldBodySetUserGroup(QeldBody* body, int group) {
  QEL_REFUSE_NULL(body, , "body");
  body->solverBody.userGroup = group;
}
int QeldBodyGetUserGroup(const QeldBody* body) {
  QEL_REFUSE_NULL(body, -1, "body");
  return body->solverBody.userGroup;
}

void QeldBodySetFrictionDirectionCB(QeldBody* body, QeldFrictionDirectionCB cb, void* data) {
  QEL_REFUSE_NULL(body, , "body");
  body->frictionDirectionCB = cb;
  body->frictionDirectionData = data;
}
