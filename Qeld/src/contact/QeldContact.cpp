#include "QeldContact.h"

#include "QelVector3.h"
#include "QeldBaseConstraintInternal.h"

using namespace QeldConstraintDetail;

namespace {

bool validContact(const QeldContact* contact, const char* function) {
  if (contact) return true;
  Zy::LogDebug("%s: Contact is null.\n", function);
  return false;
}

void setVector(double v[3], double x, double y, double z) { v[0] = x, v[1] = y, v[2] = z; }

}  // namespace

QeldContact* QeldContactCreate(QeldWorld* world) {
  if (!world) {
    Zy::LogDebug("QeldContactCreate: World is null.\n");
    return QeldContactInvalidID;
  }
  QeldBaseConstraint* c = BaseConstraintCreate(world);
  if (!c) return QeldContactInvalidID;
  auto* contact = static_cast<QeldContact*>(c);
  c->header.kind = kQeldContactKind;
  c->header.rowCapacity = kQeldContactRowCapacity;
  c->limitCount = 0;
  c->addRows = QeldcAddContact;
  c->setBodiesFn = BaseConstraintSetBodies;
  c->setAxisFn = QeldContactSetNormal;
  QeldContactReset(contact);
  return contact;
}

void QeldContactDestroy(QeldContact* contact) {
  if (!validContact(contact, "QeldContactDestroy")) return;
  // The material copy is not constructed yet, so there is nothing to destroy before the record.
  QeldConstraintDestroy(contact);
}

void QeldContactReset(QeldContact* contact) {
  if (!validContact(contact, "QeldContactReset")) return;
  QeldContactData& d = contact->data;
  d.penetration = 0.0;
  d.surface = 1.0;
  setVector(d.position, 0.0, 0.0, 0.0);
  setVector(d.positionRel0, 0.0, 0.0, 0.0);
  setVector(d.positionRel1, 0.0, 0.0, 0.0);
  setVector(d.normal, 0.0, 1.0, 0.0);
  setVector(d.direction, 1.0, 0.0, 0.0);
  setVector(d.integratedDisplacement, 0.0, 0.0, 0.0);
  d.sliding = 0;
  d.directionSet = 0;
  d.stateFlags = 0;
  d.normalForce = 0.0;
  d.slidingVelocityThreshold = 0.0;
  d.groupIndex = -1;
  d.materialName = nullptr;
  d.material0 = d.material1 = nullptr;
  d.geometry0 = d.geometry1 = nullptr;
  d.unmergedBody0 = d.unmergedBody1 = nullptr;
  d.next = nullptr;
  BaseConstraintReset(contact);  // disables the contact first
}

// ---- Geometry ----

void QeldContactSetPosition(QeldContact* contact, double x, double y, double z) {
  if (validContact(contact, "QeldContactSetPosition")) setVector(contact->data.position, x, y, z);
}

void QeldContactGetPosition(const QeldContact* contact, double out[3]) {
  if (validContact(contact, "QeldContactGetPosition")) QelVector3Copy(contact->data.position, out);
}

void QeldContactSetNormal(QeldBaseConstraint* c, double x, double y, double z) {
  if (!validConstraint(c, "QeldContactSetNormal")) return;
  if (c->header.kind != kQeldContactKind) {
    Zy::LogDebug("QeldContactSetNormal: Constraint of kind %d is not a contact.\n", c->header.kind);
    return;
  }
  setVector(static_cast<QeldContact*>(c)->data.normal, x, y, z);
}

void QeldContactGetNormal(const QeldContact* contact, double out[3]) {
  if (validContact(contact, "QeldContactGetNormal")) QelVector3Copy(contact->data.normal, out);
}

void QeldContactSetPenetration(QeldContact* contact, double depth) {
  if (validContact(contact, "QeldContactSetPenetration")) contact->data.penetration = depth;
}

double QeldContactGetPenetration(const QeldContact* contact) {
  return validContact(contact, "QeldContactGetPenetration") ? contact->data.penetration : 0.0;
}

void QeldContactSetSurface(QeldContact* contact, double surface) {
  if (validContact(contact, "QeldContactSetSurface")) contact->data.surface = surface;
}

double QeldContactGetSurface(const QeldContact* contact) {
  return validContact(contact, "QeldContactGetSurface") ? contact->data.surface : 0.0;
}

void QeldContactSetDirection(QeldContact* contact, double x, double y, double z) {
  if (!validContact(contact, "QeldContactSetDirection")) return;
  setVector(contact->data.direction, x, y, z);
  contact->data.directionSet = 1;
}

void QeldContactGetDirection(const QeldContact* contact, double out[3]) {
  if (validContact(contact, "QeldContactGetDirection")) QelVector3Copy(contact->data.direction, out);
}

// ---- List ----

QeldContact* QeldContactGetNext(const QeldContact* contact) {
  return validContact(contact, "QeldContactGetNext") ? contact->data.next : nullptr;
}

void QeldContactSetNext(QeldContact* contact, QeldContact* next) {
  if (validContact(contact, "QeldContactSetNext")) contact->data.next = next;
}

void QeldContactInsertAfter(QeldContact* contact, QeldContact* other) {
  if (!validContact(contact, "QeldContactInsertAfter") || !validContact(other, "QeldContactInsertAfter")) return;
  if (contact == other) {
    Zy::LogDebug("QeldContactInsertAfter: A contact can't follow itself.\n");
    return;
  }
  other->data.next = contact->data.next;
  contact->data.next = other;
}

// ---- Bodies, weak flag, group ----

// The new bodies go straight into the slots, so the set-bodies function converts no frame and
// only refreshes the per-body pointers. An enabled contact's nodes move to the new bodies.
void QeldContactSetBodies(QeldContact* contact, QeldBody* body0, QeldBody* body1) {
  if (!validContact(contact, "QeldContactSetBodies")) return;
  const bool enabled = QeldConstraintIsEnabled(contact);
  if (enabled) QeldRemoveReferencesFromBodiesConstraintList(contact);
  contact->bodies[0] = body0;
  contact->bodies[1] = body1;
  QeldConstraintSetBodies(contact, body0, body1);
  if (enabled) QeldAddReferencesFromBodiesConstraintList(contact);
}

void QeldContactSetWeakContact(QeldContact* contact, int weak) {
  if (validContact(contact, "QeldContactSetWeakContact")) QeldConstraintSetWeak(contact, weak ? 1 : 0);
}

int QeldContactGetWeakContact(const QeldContact* contact) {
  return validContact(contact, "QeldContactGetWeakContact") && contact->weak > 0 ? 1 : 0;
}

void QeldContactSetGroupIndex(QeldContact* contact, int index) {
  if (validContact(contact, "QeldContactSetGroupIndex")) contact->data.groupIndex = index;
}

int QeldContactGetGroupIndex(const QeldContact* contact) {
  return validContact(contact, "QeldContactGetGroupIndex") ? contact->data.groupIndex : -1;
}
