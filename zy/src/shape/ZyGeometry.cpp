// The shape base: the record it owns, the cached mass properties, the owner list and the
// material map with its registration in the universe of the first owner.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyGeometry>
#include <Zy/ZyHeightField>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include <cmath>

#include "QelCheck.h"
#include "QelcCore.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyGeometry";

using MaterialMap = ZyGeometry::MaterialMap;

// The model materials are registered with, or null when there is none.
ZyRigidBodyResponseModel* rigidBodyModel(ZyUniverse* universe) {
  return universe ? universe->getRigidBodyResponseModel().get() : nullptr;
}

// Registers every entry with the shape as user; an entry takes the table's material when it is
// another object.
void registerEntries(ZyRigidBodyResponseModel* model, MaterialMap& map, ZyGeometry* user) {
  for (size_t i = 0; i < map.size(); ++i) {
    ZyMaterial* registered = model->registerMaterial(map[i].get(), user);
    if (registered != map[i].get()) map[i] = registered;
  }
}

void unregisterEntries(ZyRigidBodyResponseModel* model, const MaterialMap& map, ZyGeometry* user) {
  for (size_t i = 0; i < map.size(); ++i) model->unregisterMaterial(map[i].get(), user);
}

}  // namespace

ZyGeometry::ZyGeometry() { ZyCollisionDetection_INCREF(); }

ZyGeometry::~ZyGeometry() {
  _unregisterAllMaterials(ownerUniverse());
  QelcGeometryDestroy(mGeometry);
  mGeometry = nullptr;
  ZyCollisionDetection_DECREF();
}

void ZyGeometry::computeSmallestEnclosing(const ZyArray<Vector3>&, ZyTransform*, eSmallestEnclosingLockedAxes, bool) {
  LogDebug("ZyGeometry::computeSmallestEnclosing: not implemented.\n");
}

void ZyGeometry::computeSmallestEnclosing(const Vector3*, unsigned long, ZyTransform*, eSmallestEnclosingLockedAxes,
                                          bool) {
  LogDebug("ZyGeometry::computeSmallestEnclosing: not implemented.\n");
}

void ZyGeometry::setDimensions(const Vector3&) {}

void ZyGeometry::printContent(std::ostream&) const {}

// The height field, the u/v-grid terrain (306), the BV-tree mesh (307) and the level sets (411,
// 412) take 1. By class-type id, so shapes derived from them count and this file needs none of
// their classes.
int ZyGeometry::getDefaultRequestID(const ZyGeometry* geometry) {
  if (!geometry) return 0;
  for (int id : {ZyHeightField::getStaticClassType(), 306, 307, 411, 412})
    if (geometry->isOfClassType(id)) return 1;
  return 0;
}

bool ZyGeometry::isHole() const {
  if (!mGeometry) return false;
  const int16_t id = mGeometry->typeId;
  return id == kQelcGeometrySphereHole || id == kQelcGeometryBoxHole || id == kQelcGeometryCylinderHole;
}

void ZyGeometry::getBoundingBox(const double (*transform)[4], double* min, double* max) const {
  if (!mGeometry) return;
  QEL_REFUSE_IN(kScope, !transform || !min || !max, , "transform, min and max must not be null.\n");
  double box[6];
  QelcGeometryGetAABB(mGeometry, &transform[0][0], min, max, box);
}

void ZyGeometry::getBoundingSphere(double* centre, double& radius) const {
  QEL_REFUSE_IN(kScope, !centre, , "centre must not be null.\n");
  radius = 0.0;
  if (!mGeometry) return;
  QelcGeometryGetBSphere(mGeometry, centre, &radius);
}

double ZyGeometry::getBoundingSphereRadius() const {
  double centre[3] = {0.0, 0.0, 0.0};
  double radius = 0.0;
  getBoundingSphere(centre, radius);
  return radius;
}

void ZyGeometry::getExtremePoint(const double (*transform)[4], const double* direction, double* point) const {
  if (!mGeometry) return;
  QEL_REFUSE_IN(kScope, !transform || !direction || !point, , "transform, direction and point must not be null.\n");
  QelcGeometryMaximumPoint(mGeometry, &transform[0][0], direction, point);
}

// The record's mass properties at density 1 about an identity frame: the frame comes back with
// the centre of mass in its translation row. The inertia is not kept.
void ZyGeometry::computeMassProperties() {
  ZyTransform frame = ZyTransform::kIdentity;
  double inertia[3][3] = {};
  double volume = 0.0;
  double(*rows)[4] = reinterpret_cast<double(*)[4]>(frame.data());
  if (!mGeometry || !QelcGeometryGetMassProperties(mGeometry, rows, inertia, &volume)) {
    // Nothing to measure (no record, or values that would not be finite): the unset values,
    // and the next query tries again.
    mVolume = -1.0;
    mCOM = Vector3();
    return;
  }
  mVolume = volume;
  mCOM = frame.getTranslation();
  mMassPropertiesValid = true;
}

double ZyGeometry::getVolume() {
  if (!mMassPropertiesValid) computeMassProperties();
  return mVolume;
}

const ZyGeometry::Vector3& ZyGeometry::getCOM() {
  if (!mMassPropertiesValid) computeMassProperties();
  return mCOM;
}

bool ZyGeometry::_isSize(double value) { return std::isfinite(value) && value >= 0.0; }

bool ZyGeometry::_refuseWithoutGeometry(const char* function) const {
  if (mGeometry) return false;
  QelRefuseIn(getClassName(), function, "the shape has no geometry.\n");
  return true;
}

void ZyGeometry::_setSkinThickness(double thickness) {
  if (_refuseWithoutGeometry("setSkinThickness")) return;
  if (!_isSize(thickness)) {
    QelRefuseIn(getClassName(), "setSkinThickness", "thickness %g must be finite and not negative.\n", thickness);
    return;
  }
  mGeometry->skinThickness = thickness;
}

double ZyGeometry::_getSkinThickness() const { return mGeometry ? mGeometry->skinThickness : 0.0; }

ZyUniverse* ZyGeometry::ownerUniverse() const { return mOwners.empty() ? nullptr : mOwners[0]->getUniverse(); }

bool ZyGeometry::setMaterial(int index, ZyMaterial* material) {
  QEL_REFUSE_IN(kScope, index < 0 || static_cast<size_t>(index) >= mMaterialMap.size(), false,
                "index %d is outside the material map of %zu entries.\n", index, mMaterialMap.size());
  ZyRigidBodyResponseModel* model = rigidBodyModel(ownerUniverse());
  if (!model) {
    mMaterialMap[index] = material;
    return true;
  }
  // The new material is in use before the old one is let go: re-setting the only use of a
  // material must not drop it from the table in between.
  ZySmartPtr<ZyMaterial> old = mMaterialMap[index];
  mMaterialMap[index] = model->registerMaterial(material, this);
  model->unregisterMaterial(old.get(), this);
  return true;
}

const ZyGeometry::MaterialMap& ZyGeometry::createMaterialMap(int count, ZyMaterial* material) {
  QEL_REFUSE_IN(kScope, count < 0, mMaterialMap, "count %d is negative.\n", count);
  MaterialMap fresh;
  fresh.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < fresh.size(); ++i) fresh[i] = material;
  // Registered before the old map lets go, as in setMaterial.
  if (ZyRigidBodyResponseModel* model = rigidBodyModel(ownerUniverse())) {
    registerEntries(model, fresh, this);
    unregisterEntries(model, mMaterialMap, this);
  }
  mMaterialMap.swap(fresh);
  return mMaterialMap;
}

void ZyGeometry::_registerAllMaterials(ZyUniverse* universe) {
  if (ZyRigidBodyResponseModel* model = rigidBodyModel(universe)) registerEntries(model, mMaterialMap, this);
}

void ZyGeometry::_unregisterAllMaterials(ZyUniverse* universe) {
  if (ZyRigidBodyResponseModel* model = rigidBodyModel(universe)) unregisterEntries(model, mMaterialMap, this);
}

void ZyGeometry::addOwner(ZyCollisionGeometry* owner) { mOwners.push_back(owner); }

void ZyGeometry::removeOwner(ZyCollisionGeometry* owner) {
  for (size_t i = 0; i < mOwners.size(); ++i) {
    if (mOwners[i] != owner) continue;
    mOwners.erase(mOwners.begin() + i);
    return;
  }
}

bool ZyGeometry::hasOwner(ZyCollisionGeometry* owner) const {
  for (ZyCollisionGeometry* o : mOwners)
    if (o == owner) return true;
  return false;
}

void ZyGeometry::_removeModelUser() {
  QEL_REFUSE_IN(kScope, mModelUsers == 0, , "the shape has no model users.\n");
  --mModelUsers;
}

void ZyGeometry::updateOwners() {
  for (ZyCollisionGeometry* owner : mOwners) owner->updateMassPropertiesPart();
  for (ZyCollisionGeometry* owner : mOwners) owner->updateSpaceProperties();
}

std::ostream& operator<<(std::ostream& stream, const ZyGeometry& geometry) {
  stream << "is Hole=" << geometry.isHole();
  geometry.printContent(stream);
  return stream;
}

}  // namespace Zy
