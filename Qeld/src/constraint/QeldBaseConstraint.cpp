#include "QeldBaseConstraint.h"
#include "QelVector3.h"
#include "QelTransform.h"

#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstring>
#include <iterator>
#include <new>

#include "QelPoison.h"
#include "QelPool.h"
#include "QeldBody.h"
#include "QeldBodyFrames.h"
#include "QeldContactInternal.h"
#include "QeldBaseConstraintInternal.h"
#include "QeldGrouping.h"
#include "QeldLimit.h"
#include "QeldWheelJoints.h"
#include "QeldWorld.h"
#include "QeldcLimitCoordinates.h"

using namespace QeldConstraintDetail;

namespace {

// The results of the last solve that the next step's rows and the joints' stiffness read: its
// multipliers, errors, forces and torques.
void clearLastSolve(QeldBaseConstraint* c) {
  QeldcConstraintHeader& h = c->header;
  std::fill(std::begin(h.lambda), std::end(h.lambda), 0.0);
  std::fill(std::begin(h.phi), std::end(h.phi), 0.0);
  for (int i = 0; i < kQeldConstraintMaxBodies; ++i)
    for (int k = 0; k < 3; ++k) c->forces[i][k] = c->torques[i][k] = 0.0;
}

// Friction records start disabled, with static friction scale 1 and everything else 0; they
// are configured through their setters, in this order, at creation and at every reset.
void configureFriction(QeldBaseConstraint* c) {
  for (Zy::ZyConstraintFriction& f : c->header.friction) {
    f.setEnabled(false);
    f.setPartReferenceIndex(0);
    f.setCoefficient(0.0);
    f.setLoss(0.0);
    f.setMaxForce(0.0);
    f.setProportional(false);
    f.setStaticFrictionScale(1.0);
    f.setRowIndex(0);
  }
}

void unlinkNode(QeldBody* body, cNode* node) {
  for (cNode** link = &body->constraints; *link; link = &(*link)->next) {
    if (*link == node) {
      *link = node->next;
      node->next = nullptr;
      return;
    }
  }
  ZY_DEBUG_ASSERT(false, "unlinkNode: Node not in the body's constraint list.\n");
}

void pushNode(QeldBody* body, cNode* node) {
  node->next = body->constraints;
  body->constraints = node;
}

// A node from the world's pool for (c, slot), pushed on the body's list.
// A node that cannot be had is an allocation failure, reported in the caller's name.
void linkNewNode(QeldBaseConstraint* c, int slot, QeldBody* body, const char* function) {
  auto* node = static_cast<cNode*>(QelPoolGetStruct(&c->world->cNodePool));
  if (!node) {
    Zy::LogError("%s: Node pool exhausted.\n", function);
    return;
  }
  node->constraint = c;
  pushNode(body, node);
  c->bodyNodes[slot] = node;
}

bool inUsedSlot(const QeldBaseConstraint* c, const QeldBody* body) {
  for (int i = 0; i < c->header.bodyCount; ++i)
    if (c->bodies[i] == body) return true;
  return false;
}

// The strength of the grouping of the body named by the body's graph node (itself, or the
// merge root's body); 0 for a group that no grouping has.
int strengthOf(const QeldBaseConstraint* c, const QeldBody* body) {
  const QeldBody* root = body->graphNode.owner ? body->graphNode.owner : body;
  const QeldWorld* world = root->world ? root->world : c->world;
  const int group = QeldBodyGetUserGroup(root);
  if (!world || group < 0 || group >= world->groupingCount) return 0;
  return world->groupings[group]->strength;
}

}  // namespace

// The returned slot belongs to its pool (its first bytes are the pool's link, the rest is
// poisoned in a sanitizer build), so the mark is read without a poison check.
bool QeldConstraintIsDestroyed(const QeldBaseConstraint* c) {
  return c && QelReadPoisoned(&c->header.kind) == kQeldKindDestroyed;
}

void QeldGraphEdgeDataReset(QeldGraphEdgeData* edge) {
  QEL_REFUSE_NULL(edge, , "Edge data");
  edge->state = 0;
  edge->partition = -1;
  edge->secondPartition = -1;
  edge->key = INT_MAX;
  edge->couplingIterationKey = 0;
}

void QeldBaseConstraint::setZyConstraint(Zy::ZyConstraint* zyConstraint) {
  owner = zyConstraint;
  for (Zy::ZyConstraintFriction& f : header.friction) f.setOwner(zyConstraint);
}

// ---- Creation and destruction ----

QeldBaseConstraint* BaseConstraintCreateInPool(QelPool* pool) {
  QEL_REFUSE_NULL(pool, nullptr, "Pool");
  QEL_REFUSE_IF(QelPoolGetStructSize(pool) < static_cast<int>(sizeof(QeldBaseConstraint)), nullptr,
                "Records of pool %s are too small.\n", pool->name);
  void* memory = QelPoolGetStruct(pool);
  if (!memory) return nullptr;
  // Value-initialised: zeroed, then the friction records constructed. The limits and the kind
  // data behind the record start zeroed too.
  auto* c = new (memory) QeldBaseConstraint();
  std::memset(reinterpret_cast<char*>(c) + sizeof(QeldBaseConstraint), 0,
              static_cast<size_t>(QelPoolGetStructSize(pool)) - sizeof(QeldBaseConstraint));
  c->header.bodyCount = 2;
  c->header.rowCapacity = -1;
  c->kinematicIndex = -1;
  c->kinematicUpdate = QeldConstraintUpdateKinematic;
  c->setBodiesFn = BaseConstraintSetBodies;
  c->setBodyFn = BaseConstraintSetBody;
  c->setAxisFn = BaseConstraintSetAxis;
  for (double* frame : c->header.frames) QelMatrix4SetIdentity(frame);
  for (int r = 0; r < kQeldConstraintMaxRows; ++r) {
    c->header.geometricStiffness.lambdaScale[r] = 1.0;
    c->header.geometricStiffness.thresholdScale[r] = 1.0;
  }
  configureFriction(c);
  for (Zy::ZyConstraintFriction& f : c->header.friction) f.setFrictionActiveFlag(&c->header.frictionActive);
  return c;
}

QeldBaseConstraint* BaseConstraintCreate(QeldWorld* world) {
  QEL_REFUSE_NULL(world, nullptr, "World");
  QeldBaseConstraint* c = BaseConstraintCreateInPool(&world->constraintPool);
  if (!c) return nullptr;
  ++world->totalConstraints;
  ++world->changeCounter;
  c->world = world;
  c->worldPool = &world->constraintPool;
  return c;
}

void QeldConstraintDestroyInPool(QeldBaseConstraint* c, QelPool* pool) {
  QEL_REFUSE_IF(!c || !pool, , "Constraint or pool is null.\n");
  if (QeldConstraintIsDestroyed(c)) return;
  QEL_REFUSE_IF(c->worldPool && c->worldPool != pool, , "Constraint belongs to another pool.\n");
  // Also when not enabled: nodes linked by hand must not outlive the record.
  QeldConstraintDisable(c);
  // Registered while disabled is possible; a returned record must not stay in the list.
  QeldWorldRemoveKinematicConstraint(c);
  // A contact's material copy ends here, whichever route destroys the contact.
  QeldContactEndMaterialCopy(c);
  // A wheel body must not keep reading the hinge axis of a returned record.
  QeldWheelJointEndFrictionDirection(c);
  c->header.kind = kQeldKindDestroyed;
  QelPoolPutStruct(pool, c);
}

void QeldConstraintDestroy(QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, , "Constraint");
  if (QeldConstraintIsDestroyed(c)) return;
  QEL_REFUSE_IF(!c->worldPool && !c->world, , "Constraint is not in a world.\n");
  // Its pool is the caller's: returning it to the world's pool would hand the world a foreign slot.
  QEL_REFUSE_IF(!c->worldPool, , "Constraint was made in a pool of the caller's.\n");
  // A record removed from its world is no longer counted there.
  if (c->world) --c->world->totalConstraints;
  QeldConstraintDestroyInPool(c, c->worldPool);
}

void BaseConstraintReset(QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, , "Constraint");
  // Clearing the bodies would leave their nodes behind, also those linked by hand while the
  // constraint was disabled.
  QeldConstraintDisable(c);
  QeldcConstraintHeader& h = c->header;
  h.partitionCounter = 0;
  c->setZyConstraint(nullptr);
  c->weak = 0;
  c->merged = 0;
  c->forcedStrongestBody = nullptr;
  QeldConstraintSetNeedKinematicUpdate(c, 0);
  for (int r = 0; r < kQeldConstraintMaxRows; ++r) {
    h.relaxCompliance[r] = 0.0;
    h.relaxDamping[r] = 0.0;
    h.relaxLoss[r] = 0.0;
    h.relaxed[r] = 0;
    h.modes[r] = 0;
    h.rowFlags[r] = 0;
    h.lowerForce[r] = -DBL_MAX;
    h.upperForce[r] = DBL_MAX;
  }
  configureFriction(c);
  if (QeldConstraintIsLockedConstraint(c)) QeldConstraintUnlockConstraint(c);
  for (int i = 0; i < h.bodyCount; ++i) {
    h.solverBodies[i] = nullptr;
    h.comTransforms[i] = nullptr;
    h.velocities[i] = nullptr;
    h.orientations[i] = nullptr;
    c->bodies[i] = nullptr;
    c->bodyNodes[i] = nullptr;
    QelMatrix4SetIdentity(h.frames[i]);
  }
  QeldConstraintResetDynamics(c);
}

void QeldConstraintResetDynamics(QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, , "Constraint");
  QeldcConstraintHeader& h = c->header;
  for (int i = 0; i < h.bodyCount; ++i)
    for (int k = 0; k < 3; ++k) c->forces[i][k] = c->torques[i][k] = 0.0;
  for (int r = 0; r < kQeldConstraintMaxRows; ++r) {
    h.phi[r] = 0.0;
    h.lambda[r] = 0.0;
    h.rowFlags[r] = 0;
    h.rowSolverModes[r] = 0;
  }
  QeldcLimit* limits = QeldConstraintGetLimits(c);
  for (int i = 0; i < c->limitCount; ++i) {
    limits[i].position = 0.0;
    limits[i].previousPosition = 0.0;
    limits[i].velocity = QeldcConstraintLimitGetCurrentVelocity(&h, &limits[i]);
  }
  for (Zy::ZyConstraintFriction& f : h.friction) {
    f.setRowIndex(0);
    if (f.isProportional()) f.storeMaxForce(0.0);
  }
}

// ---- Membership ----

int QeldConstraintIsEnabled(const QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, 0, "Constraint");
  return c->next || c->prevLink ? 1 : 0;
}

// A constraint without rows to build would sit in its partition unsolved: refused, at error
// level, for a kind whose builder this library lacks and for a user constraint whose builder
// is not set yet.
void QeldConstraintEnable(QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, , "Constraint");
  if (QeldConstraintIsEnabled(c)) return;
  if (!c->addRows) {
    Zy::LogError("%s: Constraint of kind %d has no row builder.\n", __func__, c->header.kind);
    return;
  }
  if (!c->bodies[0] && !c->bodies[1]) return;
  QeldWorld* world = c->world;
  QEL_REFUSE_IF(!world, , "Constraint is not in a world.\n");
  // What it solved before it was disabled no longer holds (a contact's matching carries its own).
  clearLastSolve(c);
  c->next = world->firstEnabledConstraint;
  if (c->next) c->next->prevLink = &c->next;
  c->prevLink = &world->firstEnabledConstraint;
  world->firstEnabledConstraint = c;
  if (c->needKinematicUpdate) QeldWorldAddKinematicConstraint(world, c);
  ++world->enabledConstraints;
  for (int i = 0; i < c->header.bodyCount; ++i)
    if (c->bodies[i]) QeldAddReferencesFromBodyConstraintList(c, i);
}

void QeldConstraintDisable(QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, , "Constraint");
  if (c->needKinematicUpdate) QeldWorldRemoveKinematicConstraint(c);
  if (!QeldConstraintIsEnabled(c)) {
    // Nodes linked by hand while disabled go too, so that a body's list always empties.
    QeldRemoveReferencesFromBodiesConstraintList(c);
    return;
  }
  *c->prevLink = c->next;
  if (c->next) c->next->prevLink = c->prevLink;
  c->next = nullptr;
  c->prevLink = nullptr;
  --c->world->enabledConstraints;
  QeldGraphEdgeDataReset(&c->edge);
  for (int i = 0; i < kQeldConstraintMaxBodies; ++i) {
    QeldRemoveReferencesFromBodyConstraintList(c, i);
    // Solver bodies are set only while the constraint is enabled.
    c->header.solverBodies[i] = nullptr;
  }
}

void QeldAddReferencesFromBodyConstraintList(QeldBaseConstraint* c, int slot) {
  if (!validSlot(c, slot, __func__)) return;
  QeldBody* body = c->bodies[slot];
  if (!body || c->bodyNodes[slot]) return;
  QEL_REFUSE_IF(!c->world, , "Constraint is not in a world.\n");
  // Set again now that the constraint is enabled, so that the solver body is taken.
  QeldConstraintSetBody(c, slot, body);
  linkNewNode(c, slot, body, __func__);
}

void QeldAddReferencesFromBodiesConstraintList(QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, , "Constraint");
  for (int i = 0; i < c->header.bodyCount; ++i) QeldAddReferencesFromBodyConstraintList(c, i);
}

void QeldRemoveReferencesFromBodyConstraintList(QeldBaseConstraint* c, int slot) {
  if (!validSlot(c, slot, __func__)) return;
  cNode* node = c->bodyNodes[slot];
  if (!node) return;
  ZY_DEBUG_ASSERT(c->bodies[slot] && c->world, "%s: Node without body.\n", __func__);
  unlinkNode(c->bodies[slot], node);
  QelPoolPutStruct(&c->world->cNodePool, node);
  c->bodyNodes[slot] = nullptr;
}

void QeldRemoveReferencesFromBodiesConstraintList(QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, , "Constraint");
  for (int i = 0; i < kQeldConstraintMaxBodies; ++i) QeldRemoveReferencesFromBodyConstraintList(c, i);
}

void QeldConstraintEnableBodies(QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, , "Constraint");
  for (int i = 0; i < c->header.bodyCount; ++i)
    if (c->bodies[i] && QeldBodyIsDynamic(c->bodies[i])) QeldBodyEnable(c->bodies[i], true);
}

void QeldConstraintEnableBodiesIfMoving(QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, , "Constraint");
  bool moving = false;
  for (int i = 0; i < c->header.bodyCount && !moving; ++i) {
    QeldBody* b = c->bodies[i];
    moving = b && (QeldBodyIsKinematic(b) || (QeldBodyIsDynamic(b) && QeldBodyIsEnabled(b)));
  }
  if (!moving) return;
  QeldBody* strongest = QeldConstraintFindStrongestBody(c);
  for (int i = 0; i < c->header.bodyCount; ++i)
    if (c->bodies[i] && c->bodies[i] != strongest) QeldBodyEnable(c->bodies[i], true);
}

QeldBaseConstraint* QeldConstraintGetFirst(QeldWorld* world) {
  QEL_REFUSE_NULL(world, nullptr, "World");
  return world->firstEnabledConstraint;
}

QeldBaseConstraint* QeldConstraintGetNext(const QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, nullptr, "Constraint");
  return c->next;
}

QeldWorld* QeldConstraintGetWorld(const QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, nullptr, "Constraint");
  return c->world;
}

// A null constraint has no kind: it reads as a destroyed one.
int QeldConstraintGetTypeId(const QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, kQeldKindDestroyed, "Constraint");
  return c->header.kind;
}

QeldBody* QeldConstraintGetBody(const QeldBaseConstraint* c, int slot) {
  return validSlot(c, slot, __func__) ? c->bodies[slot] : nullptr;
}

// ---- Bodies ----

void QeldConstraintSetBody(QeldBaseConstraint* c, int slot, QeldBody* body) {
  if (!validSlot(c, slot, __func__)) return;
  c->setBodyFn(c, body, slot);
}

void QeldConstraintSetBodies(QeldBaseConstraint* c, QeldBody* body0, QeldBody* body1) {
  QEL_REFUSE_NULL(c, , "Constraint");
  c->setBodiesFn(c, body0, body1);
}

void BaseConstraintSetBodies(QeldBaseConstraint* c, QeldBody* body0, QeldBody* body1) {
  QEL_REFUSE_NULL(c, , "Constraint");
  QeldConstraintSetBody(c, 0, body0);
  QeldConstraintSetBody(c, 1, body1);
}

namespace {

// Keeps the attachment of the slot fixed in space while its body changes: from the owner's
// attachment when it has one, else from the frame stored for the old body.
void reexpressAttachment(QeldBaseConstraint* c, QeldBody* body, int slot) {
  double* frame = c->header.frames[slot];
  double world[16];
  QelMatrix4SetIdentity(world);
  const bool fromOwner = ownerAttachment(c, slot, world);
  const QeldBody* from = fromOwner ? nullptr : c->bodies[slot];
  const double* source = fromOwner ? world : frame;
  double converted[12];
  for (int r = 0; r < 3; ++r) QeldConvertCOMVector(from, source + 4 * r, body, converted + 3 * r);
  QeldConvertCOMPositionVector(from, source + 12, body, converted + 9);
  for (int r = 0; r < 4; ++r) QelVector3Copy(converted + 3 * r, frame + 4 * r);
}

// An enabled constraint keeps one node per used slot that holds a body: the node moves with
// the slot's body, goes back to the pool when the slot empties, and is taken when an empty
// slot gets a body.
void moveNode(QeldBaseConstraint* c, QeldBody* oldBody, QeldBody* body, int slot, const char* function) {
  if (!QeldConstraintIsEnabled(c)) return;
  cNode* node = c->bodyNodes[slot];
  if (node) {
    unlinkNode(oldBody, node);
    if (body) {
      pushNode(body, node);
      return;
    }
    QelPoolPutStruct(&c->world->cNodePool, node);
    c->bodyNodes[slot] = nullptr;
    return;
  }
  if (body && slot < c->header.bodyCount) linkNewNode(c, slot, body, function);
}

}  // namespace

void BaseConstraintSetBody(QeldBaseConstraint* c, QeldBody* body, int slot) {
  if (!validSlot(c, slot, __func__)) return;
  QeldGraphEdgeDataReset(&c->edge);
  QeldcConstraintHeader& h = c->header;
  QeldBody* oldBody = c->bodies[slot];
  if (body != oldBody) {
    reexpressAttachment(c, body, slot);
    moveNode(c, oldBody, body, slot, __func__);
    clearLastSolve(c);  // the last solve's forces and errors were about the old body
  }
  c->bodies[slot] = body;
  if (!body) {
    h.solverBodies[slot] = nullptr;
    h.comTransforms[slot] = nullptr;
    h.velocities[slot] = nullptr;
    h.orientations[slot] = nullptr;
    return;
  }
  const bool dynamic = QeldBodyIsDynamic(body);
  const bool enabled = QeldBodyIsEnabled(body);
  h.solverBodies[slot] = dynamic && enabled && QeldConstraintIsEnabled(c) ? &body->solverBody : nullptr;
  h.velocities[slot] = (QeldBodyIsFrozen(body) || (dynamic && !enabled)) ? nullptr : body->solverBody.linearVelocity;
  h.comTransforms[slot] = body->solverBody.comTransform;
  h.orientations[slot] = body->solverBody.quaternion;
}

// ---- Kinematic update ----

void QeldConstraintSetNeedKinematicUpdate(QeldBaseConstraint* c, int flag) {
  QEL_REFUSE_NULL(c, , "Constraint");
  // Another value would register the constraint a second time on its way from 1.
  QEL_REFUSE_IF(flag != 0 && flag != 1, , "Flag %d is not 0 or 1.\n", flag);
  if (c->needKinematicUpdate == flag) return;
  c->needKinematicUpdate = flag;
  if (!c->world) return;
  if (flag)
    QeldWorldAddKinematicConstraint(c->world, c);
  else
    QeldWorldRemoveKinematicConstraint(c);
}

void QeldConstraintResetNeedKinematicUpdate(QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, , "Constraint");
  // "!= 0" is also true for NaN.
  int need = 0;
  const QeldcLimit* limits = QeldConstraintGetLimits(c);
  for (int i = 0; i < c->limitCount && !need; ++i) {
    const QeldcLimit& l = limits[i];
    if (l.controlMode == QELD_LIMIT_LOCKED && l.lockVelocity != 0.0) need = 1;
    if (l.state != QELD_LIMIT_INACTIVE && (l.lower.velocity != 0.0 || l.upper.velocity != 0.0)) need = 1;
  }
  QeldConstraintSetNeedKinematicUpdate(c, need);
}

// ---- Results of the last solve ----

void QeldConstraintGetForce(const QeldBaseConstraint* c, int slot, double out[3]) {
  if (!validSlot(c, slot, __func__)) return;
  QEL_REFUSE_NULL(out, , "Output");
  QelVector3Copy(c->forces[slot], out);
}

void QeldConstraintGetTorque(const QeldBaseConstraint* c, int slot, double out[3]) {
  if (!validSlot(c, slot, __func__)) return;
  QEL_REFUSE_NULL(out, , "Output");
  QelVector3Copy(c->torques[slot], out);
}

double QeldConstraintGetLambda(const QeldBaseConstraint* c, int row) {
  return validRow(c, row, __func__) ? c->header.lambda[row] : 0.0;
}

double QeldConstraintGetPhi(const QeldBaseConstraint* c, int row) {
  return validRow(c, row, __func__) ? c->header.phi[row] : 0.0;
}

int QeldConstraintGetPivotCount(const QeldBaseConstraint* c, int row) {
  return validRow(c, row, __func__) ? c->header.pivotCounts[row] : 0;
}

unsigned QeldConstraintGetModes(const QeldBaseConstraint* c, int row) {
  return validRow(c, row, __func__) ? c->header.modes[row] : 0u;
}

int QeldConstraintForceLimitReached(const QeldBaseConstraint* c, int row) {
  if (!validRow(c, row, __func__)) return 0;
  const uint32_t flags = c->header.rowFlags[row];
  if (flags & 2u) return 1;
  if (flags & 4u) return -1;
  return 0;
}

int QeldConstraintComplianceOverride(const QeldBaseConstraint* c, int row) {
  if (!validRow(c, row, __func__)) return 0;
  const uint32_t flags = c->header.rowFlags[row];
  if (flags & (8u | 16u)) return 1;
  if (flags & 32u) return -1;
  return 0;
}

int QeldConstraintGetWeak(const QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, 0, "Constraint");
  return c->weak;
}

void QeldConstraintSetWeak(QeldBaseConstraint* c, int weak) {
  QEL_REFUSE_NULL(c, , "Constraint");
  c->weak = weak;
}

// A forced strongest body in a used slot wins; otherwise the first non-dynamic body, else the
// dynamic body of the highest strength when strengths differ.
QeldBody* QeldConstraintFindStrongestBody(const QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, nullptr, "Constraint");
  if (c->forcedStrongestBody && inUsedSlot(c, c->forcedStrongestBody)) return c->forcedStrongestBody;
  int lowest = INT_MAX;
  int highest = INT_MIN;
  QeldBody* strongest = nullptr;
  for (int i = 0; i < c->header.bodyCount; ++i) {
    QeldBody* b = c->bodies[i];
    if (!b) continue;
    if (!QeldBodyIsDynamic(b)) return b;
    const int s = strengthOf(c, b);
    if (s < lowest) lowest = s;
    if (s > highest) {
      highest = s;
      strongest = b;
    }
  }
  return lowest < highest ? strongest : nullptr;
}

// With a forced strongest body in a used slot: that body, and the first dynamic other body of
// the lowest strength as weakest. Otherwise both set only when the dynamic bodies' strengths
// differ.
void QeldConstraintUpdateStrongestAndWeakestBody(QeldBaseConstraint* c) {
  QEL_REFUSE_NULL(c, , "Constraint");
  QeldcConstraintHeader& h = c->header;
  h.strongestBody = nullptr;
  h.weakestBody = nullptr;
  QeldBody* forced = c->forcedStrongestBody && inUsedSlot(c, c->forcedStrongestBody) ? c->forcedStrongestBody : nullptr;
  int lowest = INT_MAX;
  int highest = INT_MIN;
  QeldBody* weakest = nullptr;
  QeldBody* strongest = nullptr;
  for (int i = 0; i < h.bodyCount; ++i) {
    QeldBody* b = c->bodies[i];
    if (!b || b == forced || !QeldBodyIsDynamic(b)) continue;
    const int s = strengthOf(c, b);
    if (s < lowest) {
      lowest = s;
      weakest = b;
    }
    if (s > highest) {
      highest = s;
      strongest = b;
    }
  }
  if (forced) {
    h.strongestBody = forced;
    h.weakestBody = weakest;
  } else if (highest > lowest) {
    h.strongestBody = strongest;
    h.weakestBody = weakest;
  }
}
