#pragma once
// The dynamics side of one contact point: a constraint of kind 5 (no limits, at most 6 rows)
// whose kind data, right behind the header, holds the contact geometry, the contact's own copy
// of the material pair's properties, the friction direction, what the contact row builder
// keeps from step to step and the link to the next contact of its list. The high layer's
// dynamics-contact handle is the address of this record.
#include <Zy/ZyContactMaterial>

#include <cstdint>

#include "QeldBaseConstraint.h"
#include "QeldConstraintKind.h"

namespace Zy {
class ZyMaterial;
class ZyCollisionGeometry;
}  // namespace Zy

struct QeldContact;

constexpr int kQeldContactRowCapacity = 6;

// State flags.
enum QeldContactStateFlag : uint32_t {
  QELD_CONTACT_FRICTION_ROWS = 1u,       // both linear friction rows built (row builder)
  QELD_CONTACT_DISPLACEMENT_VALID = 2u,  // integrated displacement in use (row builder)
  QELD_CONTACT_MATCHED = 4u,             // matched to a contact of the previous step
  QELD_CONTACT_NEW = 8u,                 // created this step
};

// The kind data; follows the header (a contact has no limits).
struct QeldContactData {
  double position[3];  // world
  // The anchors: the contact point in the frame of anchor body 0 and 1, which follow a physical
  // contact point from step to step (set by the row builder, carried by the matching).
  double positionRel0[3];
  double positionRel1[3];
  double normal[3];  // world; never normalised here
  QeldBody* anchorBody0;  // the bodies whose frames hold the anchors
  QeldBody* anchorBody1;
  double penetration;
  double surface;
  double normalForce;
  double slidingVelocityThreshold;
  uint8_t sliding;
  double direction[3];  // primary friction direction, world
  uint8_t directionSet;  // the builder uses the stored direction
  // The contact's own copy of the material pair's properties. The record comes from the
  // world's pool, not from a constructor: the copy is constructed in place at creation and at
  // reset and destroyed at reset and by QeldContactDestroy.
  Zy::ZyContactMaterial material;
  const char* materialName;  // borrowed
  Zy::ZyMaterial* material0;  // borrowed
  Zy::ZyMaterial* material1;
  Zy::ZyCollisionGeometry* geometry0;  // borrowed
  Zy::ZyCollisionGeometry* geometry1;
  double integratedDisplacement[3];
  uint32_t stateFlags;  // QeldContactStateFlag
  int32_t groupIndex;  // -1 none
  QeldBody* unmergedBody0;  // the original bodies: those of the two collision models
  QeldBody* unmergedBody1;
  int32_t mergedParts;  // 1: the contact lies between merged parts
  QeldContact* next;
};

struct QeldContact : QeldBaseConstraint {
  QeldContactData data;
};

constexpr QeldContact* QeldContactInvalidID = nullptr;

// The kind data of a contact reached from the header the row builders receive.
inline QeldContactData* QeldcContactGetData(QeldcConstraintHeader* header) {
  return reinterpret_cast<QeldContactData*>(QeldcConstraintHeaderGetLimits(header));
}
inline const QeldContactData* QeldcContactGetData(const QeldcConstraintHeader* header) {
  return QeldcContactGetData(const_cast<QeldcConstraintHeader*>(header));
}

// Null when the world's constraint pool is exhausted. Not enabled.
QeldContact* QeldContactCreate(QeldWorld* world);
// Destroys the material copy, then the constraint. Refused for other kinds; a destroyed
// contact is left alone.
void QeldContactDestroy(QeldContact* contact);
// Everything back to its creation values, the material copy to a default contact material.
// Refused for other kinds.
void QeldContactReset(QeldContact* contact);

// Plain stores and loads; NaN and ±inf, and a null output, are refused (debug message, contact
// unchanged).
void QeldContactSetPosition(QeldContact* contact, double x, double y, double z);
void QeldContactGetPosition(const QeldContact* contact, double out[3]);
// Also the contact's set-axis function, hence the constraint argument; refused for other kinds.
void QeldContactSetNormal(QeldBaseConstraint* contact, double x, double y, double z);
void QeldContactGetNormal(const QeldContact* contact, double out[3]);
void QeldContactSetPenetration(QeldContact* contact, double depth);
double QeldContactGetPenetration(const QeldContact* contact);
void QeldContactSetSurface(QeldContact* contact, double surface);
double QeldContactGetSurface(const QeldContact* contact);
// Also marks the direction as set.
void QeldContactSetDirection(QeldContact* contact, double x, double y, double z);
void QeldContactGetDirection(const QeldContact* contact, double out[3]);

// Copies the whole material (its four flags and two materials too, not its name) into the
// contact's copy, which holds counted references to the two materials until the contact is reset
// or destroyed; records the material's name and the pair's materials and geometries, borrowed.
// A null material changes nothing.
void QeldContactSetParams(QeldContact* contact, const Zy::ZyContactMaterial* material, Zy::ZyMaterial* material0,
                          Zy::ZyMaterial* material1, Zy::ZyCollisionGeometry* geometry0,
                          Zy::ZyCollisionGeometry* geometry1);
// The contact's own copy; changes made through it affect this contact only.
Zy::ZyContactMaterial* QeldContactGetParams(QeldContact* contact);
const Zy::ZyContactMaterial* QeldContactGetParams(const QeldContact* contact);

QeldContact* QeldContactGetNext(const QeldContact* contact);
void QeldContactSetNext(QeldContact* contact, QeldContact* next);
// contact -> x becomes contact -> other -> x.
void QeldContactInsertAfter(QeldContact* contact, QeldContact* other);

void QeldContactSetBodies(QeldContact* contact, QeldBody* body0, QeldBody* body1);
void QeldContactSetWeakContact(QeldContact* contact, int weak);
int QeldContactGetWeakContact(const QeldContact* contact);
void QeldContactSetGroupIndex(QeldContact* contact, int index);
int QeldContactGetGroupIndex(const QeldContact* contact);
// The anchor bodies and the original bodies (either output may be null). The forced kinematic
// body is treated as immovable by this contact alone (the constraint's forced strongest body).
void QeldContactSetAnchorBodies(QeldContact* contact, QeldBody* body0, QeldBody* body1);
void QeldContactGetAnchorBodies(const QeldContact* contact, QeldBody** body0, QeldBody** body1);
void QeldContactSetOriginalBodies(QeldContact* contact, QeldBody* body0, QeldBody* body1);
void QeldContactGetOriginalBodies(const QeldContact* contact, QeldBody** body0, QeldBody** body1);
void QeldContactSetForcedKinematicBody(QeldContact* contact, QeldBody* body);
QeldBody* QeldContactGetForcedKinematicBody(const QeldContact* contact);
int QeldContactGetMergedParts(const QeldContact* contact);
void QeldContactSetMergedParts(QeldContact* contact, int merged);
void QeldContactGetSlipVelocity(const QeldBaseConstraint* contact, double out[3]);  // (0, 0, 0) for other kinds
