/*
 * Builds contacts as one kind of constraint record from the world's pool and gives checked access
 * to their geometry, material, list link and body references. Creation takes a base record, stamps
 * the contact kind and its functions on it, constructs a material copy in place and then resets
 * the other fields. That copy has a lifetime of its own inside the record, so creation, reset and
 * destruction must keep its construction and its ending paired. Plain accessors turn the contact
 * into a pointer to its kind data and leave the null test to shared helpers.
 */
#include "QeldContact.h"
#include "QeldContactInternal.h"

#include <ZyFoundation/ZyLog.h>

#include <memory>

#include "QelVector3.h"
#include "QeldBaseConstraintInternal.h"
#include "QeldJointKinds.h"
#include "QeldWorld.h"

using namespace QeldConstraintDetail;

namespace {

void setVector(double v[3], double x, double y, double z) { v[0] = x, v[1] = y, v[2] = z; }

// The kind data the accessors reach; null for a null contact, which they refuse.
QeldContactData* dataOf(QeldContact* contact) { return contact ? &contact->data : nullptr; }
const QeldContactData* dataOf(const QeldContact* contact) { return contact ? &contact->data : nullptr; }

using Vector = double[3];

// Finite vectors only; a vector is stored as given, never normalised.
bool setVectorField(QeldContactData* d, Vector QeldContactData::*field, double x, double y, double z,
                    const char* function) {
  // Both tests come before the write, so a refused vector never leaves the field half updated. The
  // result lets a caller tie a further change to success.
  if (!present(d, function) || !finiteValues(function, {x, y, z})) return false;
  setVector(d->*field, x, y, z);
  return true;
}

// On refusal out keeps what the caller had in it, so initialise the array if the contact may be
// null.
void getVectorField(const QeldContactData* d, Vector QeldContactData::*field, double out[3], const char* function) {
  if (!present(d, function)) return;
  if (!out) {
    QelRefuse(function, "Output is null.\n");
    return;
  }
  QelVector3Copy(d->*field, out);
}

// The operations that reach a contact through the base record, or construct and destroy its
// material copy, refuse the other kinds: their kind data holds no copy.
bool isContact(const QeldBaseConstraint* c, const char* function) {
  // Reads the header, so c must already be known not to be null. The downcasts to a contact rest
  // on this answer, as static_cast checks nothing at run time.
  if (c->header.kind == kQeldKindContact) return true;
  return QelRefuse(function, "Constraint of kind %d is not a contact.\n", c->header.kind);
}

// The copy belongs to the contact, not to the application: it never enters the list of live
// objects. The scope holds for this thread only, so worlds making contacts on other threads
// neither lose their own objects from the list nor find tracking switched off.
void constructMaterial(QeldContactData& d) {
  // Needs a name: an unnamed scope would end at its own semicolon, before the material is
  // constructed.
  Zy::ZyBase::UntrackedScope untracked;
  // Builds in storage the record already has. No copy may be alive there, or its destructor would
  // be skipped and what it holds never released.
  std::construct_at(&d.material);
}

// Every field but the material copy to its creation value; the contact ends disabled.
void resetContact(QeldContact* contact) {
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
  // The default direction above does not count as a chosen one; QeldContactSetDirection raises
  // this to 1 once it accepts a vector.
  d.directionSet = 0;
  d.stateFlags = 0;
  d.normalForce = 0.0;
  d.slidingVelocityThreshold = 0.0;
  d.groupIndex = -1;
  d.materialName = nullptr;
  d.material0 = d.material1 = nullptr;
  d.geometry0 = d.geometry1 = nullptr;
  d.unmergedBody0 = d.unmergedBody1 = nullptr;
  d.anchorBody0 = d.anchorBody1 = nullptr;
  d.mergedParts = 0;
  d.next = nullptr;
  BaseConstraintReset(contact);  // disables the contact first
}

}  // namespace

QeldContact* QeldContactCreate(QeldWorld* world) {
  QEL_REFUSE_NULL(world, QeldContactInvalidID, "World");
  // Counts the pool's records whatever their kind, so other constraints use up the same allowance.
  // Equality already refuses: the last contact made is the one that brings the count to the
  // maximum.
  if (QelPoolGetUsed(&world->constraintPool) >= kQeldWorldMaxContactRecords) {
    // The flag keeps a full pool from logging a line for every contact that is refused.
    if (!world->contactLimitReported)
      Zy::LogWarn("%s: the world holds %d constraint records; contacts beyond them are not made.\n", __func__,
                  kQeldWorldMaxContactRecords);
    world->contactLimitReported = 1;
    return QeldContactInvalidID;
  }
  QeldBaseConstraint* c = BaseConstraintCreate(world);
  if (!c) return QeldContactInvalidID;
  // The cast adds no storage: the pool's record must be large enough for a contact, since the
  // material is constructed inside it below.
  auto* contact = static_cast<QeldContact*>(c);
  const QeldJointKindInfo* kind = QeldJointKindGetInfo(kQeldKindContact);
  // From here the record claims to hold a material copy. Nothing may destroy it before
  // constructMaterial has run, or QeldContactEndMaterialCopy would end an object that was never
  // built.
  c->header.kind = kQeldKindContact;
  c->header.rowCapacity = kind->rowCapacity;
  c->limitCount = kind->limitCount;
  c->addRows = kind->addRows;
  c->setBodiesFn = BaseConstraintSetBodies;
  c->setAxisFn = QeldContactSetNormal;
  constructMaterial(contact->data);
  resetContact(contact);
  return contact;
}

// Takes any kind and passes over the others without a log line. Call it once for each
// construction: afterwards the storage holds no material until constructMaterial runs again.
void QeldContactEndMaterialCopy(QeldBaseConstraint* c) {
  if (c->header.kind == kQeldKindContact) std::destroy_at(&static_cast<QeldContact*>(c)->data.material);
}

void QeldContactDestroy(QeldContact* contact) {
  QEL_REFUSE_NULL(contact, , "Contact");
  // Its copy went with it.
  if (QeldConstraintIsDestroyed(contact)) return;
  if (!isContact(contact, __func__)) return;
  // The constraint's destroy ends the material copy.
  QeldConstraintDestroy(contact);
}

void QeldContactReset(QeldContact* contact) {
  QEL_REFUSE_NULL(contact, , "Contact");
  if (!isContact(contact, __func__)) return;
  // A fresh copy rather than assigned defaults: the old one lets go of its materials.
  std::destroy_at(&contact->data.material);
  // resetContact leaves the material out, so it is rebuilt here. No return may come between the
  // two steps, or a later destroy would end the copy twice.
  constructMaterial(contact->data);
  resetContact(contact);
}

// ---- Geometry ----

void QeldContactSetPosition(QeldContact* contact, double x, double y, double z) {
  // __func__ is passed from here so that a refusal names the public function, not the helper.
  setVectorField(dataOf(contact), &QeldContactData::position, x, y, z, __func__);
}
void QeldContactGetPosition(const QeldContact* contact, double out[3]) {
  getVectorField(dataOf(contact), &QeldContactData::position, out, __func__);
}

// Takes the base record because it also serves as the contact's setAxisFn: setting the axis means
// setting the normal. The argument can therefore be of another kind and is tested before the
// downcast.
void QeldContactSetNormal(QeldBaseConstraint* c, double x, double y, double z) {
  QEL_REFUSE_NULL(c, , "Constraint");
  if (!isContact(c, __func__)) return;
  setVectorField(&static_cast<QeldContact*>(c)->data, &QeldContactData::normal, x, y, z, __func__);
}
void QeldContactGetNormal(const QeldContact* contact, double out[3]) {
  getVectorField(dataOf(contact), &QeldContactData::normal, out, __func__);
}

void QeldContactSetPenetration(QeldContact* contact, double depth) {
  setFinite(dataOf(contact), &QeldContactData::penetration, depth, __func__);
}
double QeldContactGetPenetration(const QeldContact* contact) {
  return fieldOf(dataOf(contact), &QeldContactData::penetration, __func__);
}

void QeldContactSetSurface(QeldContact* contact, double surface) {
  setFinite(dataOf(contact), &QeldContactData::surface, surface, __func__);
}
double QeldContactGetSurface(const QeldContact* contact) {
  return fieldOf(dataOf(contact), &QeldContactData::surface, __func__);
}

void QeldContactSetDirection(QeldContact* contact, double x, double y, double z) {
  QEL_REFUSE_NULL(contact, , "Contact");
  // A refused vector, say (NaN, 0, 0), leaves both the old direction and the flag. Passing (1, 0,
  // 0), the default, still marks the direction as set.
  if (setVectorField(&contact->data, &QeldContactData::direction, x, y, z, __func__)) contact->data.directionSet = 1;
}
void QeldContactGetDirection(const QeldContact* contact, double out[3]) {
  getVectorField(dataOf(contact), &QeldContactData::direction, out, __func__);
}

// ---- Material ----

void QeldContactSetParams(QeldContact* contact, const Zy::ZyContactMaterial* material, Zy::ZyMaterial* material0,
                          Zy::ZyMaterial* material1, Zy::ZyCollisionGeometry* geometry0,
                          Zy::ZyCollisionGeometry* geometry1) {
  QEL_REFUSE_NULL(contact, , "Contact");
  // Without a material nothing changes: the materials and geometries passed along are dropped too,
  // with no log line.
  if (!material) return;
  // Destroying the contact ended its copy, so assigning to it afterwards would write to an object
  // that no longer exists.
  QEL_REFUSE_IF(QeldConstraintIsDestroyed(contact), , "Contact is destroyed.\n");
  if (!isContact(contact, __func__)) return;
  QeldContactData& d = contact->data;
  d.material.copyAllInternal(*material);
  // Keeps the pointer the source material returns, not a copy of the text, so it is good only as
  // long as that text is.
  d.materialName = material->getName();
  d.material0 = material0;
  d.material1 = material1;
  d.geometry0 = geometry0;
  d.geometry1 = geometry1;
}

// Hands out the contact's own copy, so writes through the pointer change the contact. A reset
// discards them, and the pointer must not be used once the contact is destroyed.
Zy::ZyContactMaterial* QeldContactGetParams(QeldContact* contact) {
  QEL_REFUSE_NULL(contact, nullptr, "Contact");
  QEL_REFUSE_IF(QeldConstraintIsDestroyed(contact), nullptr, "Contact is destroyed.\n");
  if (!isContact(contact, __func__)) return nullptr;
  return &contact->data.material;
}
const Zy::ZyContactMaterial* QeldContactGetParams(const QeldContact* contact) {
  // The cast only lets both overloads share the tests; the other one modifies nothing, and the
  // result is const again.
  return QeldContactGetParams(const_cast<QeldContact*>(contact));
}

// ---- List ----

QeldContact* QeldContactGetNext(const QeldContact* contact) {
  return fieldOf(dataOf(contact), &QeldContactData::next, __func__);
}
void QeldContactSetNext(QeldContact* contact, QeldContact* next) {
  setField(dataOf(contact), &QeldContactData::next, next, __func__);
}

void QeldContactInsertAfter(QeldContact* contact, QeldContact* other) {
  QEL_REFUSE_NULL(contact, , "Contact");
  QEL_REFUSE_NULL(other, , "Contact");
  // Linking a contact to itself would make next point back at it, and a walk along the list would
  // never end.
  QEL_REFUSE_IF(contact == other, , "A contact can't follow itself.\n");
  // With A followed by C, inserting B sets B's next to C, then A's next to B. In the reverse order
  // B would point to itself and C would be lost. B's former next is overwritten, so it should not
  // lead a list of its own.
  other->data.next = contact->data.next;
  contact->data.next = other;
}

// ---- Bodies, weak flag, group ----

// The new bodies go straight into the slots, so the set-bodies function converts no frame and
// only refreshes the per-body pointers. An enabled contact's nodes move to the new bodies.
void QeldContactSetBodies(QeldContact* contact, QeldBody* body0, QeldBody* body1) {
  QEL_REFUSE_NULL(contact, , "Contact");
  // Saved once, so that removing and adding the nodes stay paired whatever happens in between.
  const bool enabled = QeldConstraintIsEnabled(contact);
  // Must come before the slots change: the nodes belong to the old bodies, which the contact no
  // longer names afterwards.
  if (enabled) QeldRemoveReferencesFromBodiesConstraintList(contact);
  contact->bodies[0] = body0;
  contact->bodies[1] = body1;
  QeldConstraintSetBodies(contact, body0, body1);
  if (enabled) QeldAddReferencesFromBodiesConstraintList(contact);
}

void QeldContactSetWeakContact(QeldContact* contact, int weak) {
  QEL_REFUSE_NULL(contact, , "Contact");
  // Any nonzero value is passed on as 1. The getter tests for > 0, so a raw -1 would read back as
  // not weak.
  QeldConstraintSetWeak(contact, weak ? 1 : 0);
}

int QeldContactGetWeakContact(const QeldContact* contact) {
  QEL_REFUSE_NULL(contact, 0, "Contact");
  return contact->weak > 0 ? 1 : 0;
}

// -1 is no group.
void QeldContactSetGroupIndex(QeldContact* contact, int index) {
  QEL_REFUSE_NULL(contact, , "Contact");
  // 0 is a real group, -1 clears it, and -2 is refused with the former group kept. No upper bound
  // is tested.
  QEL_REFUSE_IF(index < -1, , "Group index %d is neither -1 nor an index.\n", index);
  contact->data.groupIndex = index;
}
int QeldContactGetGroupIndex(const QeldContact* contact) {
  // The fallback is -1 because 0 would name a real group.
  return fieldOf(dataOf(contact), &QeldContactData::groupIndex, __func__, -1);
}

// ---- Anchor, original and forced bodies ----

namespace {

// Member pointers pick the pair, so anchor and original bodies share this path. Both slots are
// overwritten: null clears one, and to change a single body the other must be passed again.
void setBodyPair(QeldContactData* d, QeldBody* QeldContactData::*first, QeldBody* QeldContactData::*second,
                 QeldBody* body0, QeldBody* body1, const char* function) {
  if (!present(d, function)) return;
  d->*first = body0;
  d->*second = body1;
}

// Either output may be null when one body is enough. For a null contact neither is written.
void getBodyPair(const QeldContactData* d, QeldBody* QeldContactData::*first, QeldBody* QeldContactData::*second,
                 QeldBody** body0, QeldBody** body1, const char* function) {
  if (!present(d, function)) return;
  if (body0) *body0 = d->*first;
  if (body1) *body1 = d->*second;
}

}  // namespace

void QeldContactSetAnchorBodies(QeldContact* contact, QeldBody* body0, QeldBody* body1) {
  setBodyPair(dataOf(contact), &QeldContactData::anchorBody0, &QeldContactData::anchorBody1, body0, body1, __func__);
}
void QeldContactGetAnchorBodies(const QeldContact* contact, QeldBody** body0, QeldBody** body1) {
  getBodyPair(dataOf(contact), &QeldContactData::anchorBody0, &QeldContactData::anchorBody1, body0, body1, __func__);
}

// Stored beside the contact's working bodies: contact->bodies and the constraint lists stay as
// they are, unlike in QeldContactSetBodies.
void QeldContactSetOriginalBodies(QeldContact* contact, QeldBody* body0, QeldBody* body1) {
  setBodyPair(dataOf(contact), &QeldContactData::unmergedBody0, &QeldContactData::unmergedBody1, body0, body1,
              __func__);
}
void QeldContactGetOriginalBodies(const QeldContact* contact, QeldBody** body0, QeldBody** body1) {
  getBodyPair(dataOf(contact), &QeldContactData::unmergedBody0, &QeldContactData::unmergedBody1, body0, body1,
              __func__);
}

void QeldContactSetForcedKinematicBody(QeldContact* contact, QeldBody* body) {
  QEL_REFUSE_NULL(contact, , "Contact");
  // This field is in the base record, outside the kind data. The body is not compared with the
  // contact's two, and null is accepted.
  contact->forcedStrongestBody = body;
}
QeldBody* QeldContactGetForcedKinematicBody(const QeldContact* contact) {
  QEL_REFUSE_NULL(contact, nullptr, "Contact");
  return contact->forcedStrongestBody;
}

int QeldContactGetMergedParts(const QeldContact* contact) {
  return fieldOf(dataOf(contact), &QeldContactData::mergedParts, __func__);
}
// Only 0 and 1 mean something.
void QeldContactSetMergedParts(QeldContact* contact, int merged) {
  // Runs before the null test in setField, so a mark of 2 is refused for its value even when the
  // contact is null.
  QEL_REFUSE_IF(merged != 0 && merged != 1, , "Merged-parts mark %d is neither 0 nor 1.\n", merged);
  setField(dataOf(contact), &QeldContactData::mergedParts, merged, __func__);
}
