// The contact view: reads and writes the contact record in place.
#include <Zy/ZyCollisionContact>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyMaterial>

#include <cmath>

#include "QelCheck.h"
#include "QelcContact.h"
#include "QelcModel.h"

namespace Zy {

namespace {

// Gives access to one contact record through mContact, without copying it, so setPenetration
// changes the record itself. Getters that fill pointers check those first, then write zeros if
// there is no record, and only then refuse; the others return a neutral value. Geometries and
// materials are not in the record but are looked up through its two models on each call.
constexpr const char* kScope = "ZyCollisionContact";

// featureIndex is the contact's index on that model, so a geometry can answer with a different
// material for each feature. A null model or geometry gives null.
ZyMaterial* materialOf(const QelcModel* model, int featureIndex) {
  ZyCollisionGeometry* geometry = model ? QelcModelGetCollisionGeometry(model) : nullptr;
  return geometry ? geometry->getMaterial(featureIndex) : nullptr;
}

size_t indexOf(const ZyMaterial* material) { return material ? material->getID() : ZyMaterial::INVALID_INDEX; }

}  // namespace

// A view of no record answers zeros (null, no material index, no surface) and says so.
#define ZY_REFUSE_WITHOUT_RECORD(ret) QEL_REFUSE_IN(kScope, !mContact, ret, "the contact record is null.\n")

void ZyCollisionContact::getNormal(double n[3]) const {
  QEL_REFUSE_IN(kScope, !n, , "n must not be null.\n");
  // Zeros are written before the refusal below returns, so the caller's array never stays
  // uninitialised.
  if (!mContact) n[0] = n[1] = n[2] = 0.0;
  ZY_REFUSE_WITHOUT_RECORD();
  n[0] = mContact->normal.x, n[1] = mContact->normal.y, n[2] = mContact->normal.z;
}

// A position on surface k seen from side j ≠ k: side 0 lies at p + s·n, side 1 at p − s·n, s
// the signed separation.
void ZyCollisionContact::getPosition(double p[3], int side) const {
  QEL_REFUSE_IN(kScope, !p, , "p must not be null.\n");
  if (!mContact) p[0] = p[1] = p[2] = 0.0;
  ZY_REFUSE_WITHOUT_RECORD();
  const QelcContact& c = *mContact;
  double s = 0.0;
  // With z = 1, normal (0, 0, 1), separation -0.25 and surfaceIndex 1, side 0 gives s = -0.25 and
  // z = 0.75; side 1 returns the stored position as it is. An unset surfaceIndex also leaves s at
  // 0.
  if (c.surfaceIndex != kQelcContactSurfaceUnset && c.surfaceIndex != side) s = side == 0 ? c.separation : -c.separation;
  p[0] = c.position.x + s * c.normal.x;
  p[1] = c.position.y + s * c.normal.y;
  p[2] = c.position.z + s * c.normal.z;
}

double ZyCollisionContact::getPenetration() const {
  ZY_REFUSE_WITHOUT_RECORD(0.0);
  return -mContact->separation;
}

void ZyCollisionContact::setPenetration(double depth) {
  ZY_REFUSE_WITHOUT_RECORD();
  // Depth is the separation with its sign turned: 0.02 is stored as -0.02. A negative depth is
  // accepted and means a gap, while NaN or infinity leaves the record unchanged.
  QEL_REFUSE_IN(kScope, !std::isfinite(depth), , "depth %g must be finite.\n", depth);
  mContact->separation = -depth;
}

void ZyCollisionContact::getDimensions(short* first, short* second) const {
  // Both pointers are required: if one is null, the other is not written either.
  QEL_REFUSE_IN(kScope, !first || !second, , "first and second must not be null.\n");
  if (!mContact) *first = *second = 0;
  ZY_REFUSE_WITHOUT_RECORD();
  *first = mContact->dimensions[0];
  *second = mContact->dimensions[1];
}

void ZyCollisionContact::getIndices(int* first, int* second) const {
  QEL_REFUSE_IN(kScope, !first || !second, , "first and second must not be null.\n");
  if (!mContact) *first = *second = 0;
  ZY_REFUSE_WITHOUT_RECORD();
  *first = mContact->index1;
  *second = mContact->index2;
}

int ZyCollisionContact::getIndex1() const {
  ZY_REFUSE_WITHOUT_RECORD(0);
  return mContact->index1;
}

int ZyCollisionContact::getIndex2() const {
  ZY_REFUSE_WITHOUT_RECORD(0);
  return mContact->index2;
}

int ZyCollisionContact::getSurfaceIndex() const {
  ZY_REFUSE_WITHOUT_RECORD(kQelcContactSurfaceUnset);
  return mContact->surfaceIndex;
}

ZyCollisionGeometry* ZyCollisionContact::getCollisionGeometry1() const {
  ZY_REFUSE_WITHOUT_RECORD(nullptr);
  return mContact->modelA ? QelcModelGetCollisionGeometry(mContact->modelA) : nullptr;
}

ZyCollisionGeometry* ZyCollisionContact::getCollisionGeometry2() const {
  ZY_REFUSE_WITHOUT_RECORD(nullptr);
  return mContact->modelB ? QelcModelGetCollisionGeometry(mContact->modelB) : nullptr;
}

ZyMaterial* ZyCollisionContact::getMaterial1() const {
  ZY_REFUSE_WITHOUT_RECORD(nullptr);
  return materialOf(mContact->modelA, mContact->index1);
}

ZyMaterial* ZyCollisionContact::getMaterial2() const {
  ZY_REFUSE_WITHOUT_RECORD(nullptr);
  return materialOf(mContact->modelB, mContact->index2);
}

size_t ZyCollisionContact::getMaterialIndex1() const {
  ZY_REFUSE_WITHOUT_RECORD(ZyMaterial::INVALID_INDEX);
  return indexOf(getMaterial1());
}

size_t ZyCollisionContact::getMaterialIndex2() const {
  ZY_REFUSE_WITHOUT_RECORD(ZyMaterial::INVALID_INDEX);
  return indexOf(getMaterial2());
}

#undef ZY_REFUSE_WITHOUT_RECORD

bool ZyCollisionContact::isOfExactClassType(int which, int classType) const {
  // Reads the view's own model pointers, not mContact, so it also works without a record. A value
  // of which other than 1 selects the second model, and a missing model, geometry or shape gives
  // false.
  const QelcModel* model = which == 1 ? mModel1 : mModel2;
  const ZyCollisionGeometry* geometry = model ? QelcModelGetCollisionGeometry(model) : nullptr;
  const ZyGeometry* shape = geometry ? geometry->getGeometry() : nullptr;
  return shape && shape->isOfExactClassType(classType);
}

}  // namespace Zy
