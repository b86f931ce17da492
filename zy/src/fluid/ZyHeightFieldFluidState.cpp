// Fluid surfaces carried by a collision geometry: a height field or a u/v-grid terrain. The
// surface point under a query keeps the query's two in-plane local coordinates and takes the
// shape's elevation as the third; its level is up·(T · local).
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFluidState>
#include <Zy/ZyHeightField>
#include <Zy/ZyTriangleBin>
#include <Zy/ZyTriangleMeshUVGrid>
#include <ZyFoundation/ZyLog.h>

#include <cfloat>

namespace Zy {

namespace {

using Vec3 = ZyFluidState::Vec3;

// up · (T · local) with local[axis] replaced by elevation.
double levelAt(const ZyCollisionGeometry* geometry, const Vec3& up, Vec3 local, int axis, double elevation) {
  local[axis] = elevation;
  return up.dot(geometry->getTransformAbsolute().transformPoint(local));
}

Vec3 toLocal(const ZyCollisionGeometry* geometry, const Vec3& world) {
  return geometry->getTransformAbsolute().inverseTransformPoint(world);
}

}  // namespace

// --- height field ---

ZyHeightFieldFluidState::ZyHeightFieldFluidState(ZyCollisionGeometry* geometry) : mGeometry(geometry) {
  mHeightField = geometry ? dynamic_cast<ZyHeightField*>(geometry->getGeometry()) : nullptr;
  if (!mHeightField)
    ZyAssertImplementation(__FILE__, __LINE__, "heightField",
                           "ZyHeightFieldFluidState::ZyHeightFieldFluidState: the given collision geometry must "
                           "contain a ZyHeightField.\n");
}

double ZyHeightFieldFluidState::getLevel(const Vec3& position) const {
  if (!mHeightField) return -DBL_MAX;
  const Vec3 local = toLocal(mGeometry, position);
  const double z = mHeightField->getElevation(local.data(), nullptr, DBL_MAX);
  // Off the grid there is no surface, whatever the field's pose.
  if (z == -DBL_MAX) return -DBL_MAX;
  return levelAt(mGeometry, mUp, local, 2, z);
}

void ZyHeightFieldFluidState::getMinMaxLevel(const Vec3& low, const Vec3& high, double& minLevel,
                                             double& maxLevel) const {
  minLevel = maxLevel = -DBL_MAX;
  if (!mHeightField) return;
  const Vec3 localLow = toLocal(mGeometry, low), localHigh = toLocal(mGeometry, high);
  double lowest = -DBL_MAX, highest = -DBL_MAX;
  if (!mHeightField->getMinMaxElevation(localLow.data(), localHigh.data(), &lowest, &highest)) return;
  if (!(highest > -DBL_MAX)) return;
  minLevel = levelAt(mGeometry, mUp, localLow, 2, lowest);
  maxLevel = levelAt(mGeometry, mUp, localHigh, 2, highest);
}

// --- terrain ---

ZyTerrainFluidState::ZyTerrainFluidState(ZyCollisionGeometry* geometry) : mGeometry(geometry) {
  mTerrain = geometry ? dynamic_cast<ZyTriangleMeshUVGrid*>(geometry->getGeometry()) : nullptr;
  if (!mTerrain)
    ZyAssertImplementation(__FILE__, __LINE__, "terrain",
                           "ZyTerrainFluidState::ZyTerrainFluidState: the given collision geometry must contain a "
                           "ZyTriangleMeshUVGrid.\n");
}

namespace {
// A terrain answers its ceiling before it is built; no surface then.
bool isBuilt(const ZyTriangleMeshUVGrid* terrain) {
  const ZyTriangleBin* bin = terrain ? terrain->getZyTriangleBin() : nullptr;
  return bin && bin->getUpAxis() >= 0;
}
}  // namespace

double ZyTerrainFluidState::getLevel(const Vec3& position) const {
  if (!isBuilt(mTerrain)) return -DBL_MAX;
  const Vec3 local = toLocal(mGeometry, position);
  const double h = mTerrain->getElevation(local.data(), nullptr, nullptr, DBL_MAX);
  if (h == -DBL_MAX) return -DBL_MAX;
  return levelAt(mGeometry, mUp, local, mTerrain->getUpAxis(), h);
}

void ZyTerrainFluidState::getMinMaxLevel(const Vec3& low, const Vec3& high, double& minLevel,
                                         double& maxLevel) const {
  minLevel = maxLevel = -DBL_MAX;
  if (!isBuilt(mTerrain)) return;
  const Vec3 localLow = toLocal(mGeometry, low), localHigh = toLocal(mGeometry, high);
  // The terrain writes the up components of the box it is given.
  Vec3 boxLow = localLow, boxHigh = localHigh;
  double lowest = DBL_MAX, highest = -DBL_MAX;
  mTerrain->getMinMaxElevation(&boxLow[0], &boxHigh[0], &lowest, &highest);
  if (!(highest > -DBL_MAX)) return;
  const int axis = mTerrain->getUpAxis();
  minLevel = levelAt(mGeometry, mUp, localLow, axis, lowest);
  maxLevel = levelAt(mGeometry, mUp, localHigh, axis, highest);
}

}  // namespace Zy
