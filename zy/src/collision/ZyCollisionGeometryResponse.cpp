// What connects a collision geometry to the rest of the system: its response IDs, its material
// (and the shape's material map) registered with the universe's rigid-body response model, and
// its fluid-interaction settings.
#include <Zy/ZyBox>
#include <Zy/ZyCapsule>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyConvexMesh>
#include <Zy/ZyCylinder>
#include <Zy/ZyFluidInteraction>
#include <Zy/ZyPart>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZySphere>
#include <Zy/ZyTriangleMeshBVTree>
#include <Zy/ZyTriangleMeshUVGrid>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cmath>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QelcModel.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyCollisionGeometry";

using ResponseData = ZyCollisionGeometry::ResponseData;

// Finds where an ID stands or would be inserted. The probe matters only for its ID, its flag being
// a filler, and the search needs the list sorted.
std::vector<ResponseData>::const_iterator lowerBound(const std::vector<ResponseData>& list, int id) {
  return std::lower_bound(list.begin(), list.end(), ResponseData{id, false});
}

// Null means either that there is no universe or that it has no rigid-body response model. Callers
// treat both alike and skip the material table.
ZyRigidBodyResponseModel* rigidBodyModel(const ZyUniverse* universe) {
  return universe ? universe->getRigidBodyResponseModel().get() : nullptr;
}

}  // namespace

// --- response IDs ---

bool ZyCollisionGeometry::isResponseIDAssigned(int id) const {
  return std::binary_search(mResponses.begin(), mResponses.end(), ResponseData{id, false});
}

int ZyCollisionGeometry::getAssignedResponseID(unsigned long i) const {
  if (i < mResponses.size()) return mResponses[i].responseID;
  // Reached only with an index out of bounds, so the condition is false here; if execution goes on
  // after the assertion, the caller gets -1.
  ZY_ASSERT(i < mResponses.size(), "ZyCollisionGeometry::getResponseID: internal error: index out of bounds.\n");
  return -1;
}

// The -1 stands for an empty list, and snapshots save it with that meaning.
int ZyCollisionGeometry::firstResponseID() const { return mResponses.empty() ? -1 : mResponses.front().responseID; }

bool ZyCollisionGeometry::assignResponseID(int id) {
  if (isResponseIDAssigned(id)) return true;
  // Without a universe there is nothing to check against, so the ID is accepted as it is. It is
  // tested when the list is next validated with a universe present.
  if (mUniverse && !mUniverse->isResponseIDValid(id)) {
    LogDebug(
        "ZyCollisionGeometry::assignResponseID: the response ID %d is invalid. No response model that handle this "
        "response ID is registered in the ZyUniverse.\n",
        id);
    return false;
  }
  // Inserting at the lower bound keeps the list sorted, which the binary searches rely on. The
  // early return above keeps duplicates out.
  mResponses.insert(lowerBound(mResponses, id), ResponseData{id, false});
  _validateAndUpdateResponseIDs();
  return true;
}

void ZyCollisionGeometry::removeResponseID(int id) {
  const auto at = lowerBound(mResponses, id);
  // The lower bound may point at a neighbour: with 2 and 7 in the list, a request to remove 5
  // lands on 7, which must stay.
  if (at == mResponses.end() || at->responseID != id) return;
  mResponses.erase(at);
  _validateAndUpdateResponseIDs();
}

bool ZyCollisionGeometry::replaceResponseID(int oldID, int newID) {
  if (!isResponseIDAssigned(oldID)) {
    LogDebug("ZyCollisionGeometry::replaceResponseID: old response ID %d does not exist.\n", oldID);
    return false;
  }
  if (oldID == newID) return true;
  // The new ID is checked before the old one is erased, so a refused replacement leaves the list
  // as it was.
  if (mUniverse && !mUniverse->isResponseIDValid(newID)) {
    LogDebug("ZyCollisionGeometry::replaceResponseID: new response ID %d is invalid.\n", newID);
    return false;
  }
  mResponses.erase(lowerBound(mResponses, oldID));
  const bool assigned = assignResponseID(newID);
  if (!assigned) LogDebug("ZyCollisionGeometry::replaceResponseID: an error occurred while adding new response ID %d.\n", newID);
  // Needed when the new ID was already in the list: assignResponseID then returns at once without
  // a refresh, and the model would keep the erased ID. Replacing 2 by 7 in a list of 2 and 7
  // leaves just 7.
  _validateAndUpdateResponseIDs();
  return assigned;
}

bool ZyCollisionGeometry::replaceAllResponseIDs(int id) {
  // Tested before the list is cleared, so that an invalid ID does not cost the geometry the IDs it
  // has.
  if (mUniverse && !mUniverse->isResponseIDValid(id)) {
    LogDebug("ZyCollisionGeometry::replaceAllResponseIDs: new response ID %d is invalid.\n", id);
    return false;
  }
  mResponses.clear();
  return assignResponseID(id);
}

// Every entry i is compared with the later ones, whether or not it was itself marked: of a run
// of equivalent IDs the first is the one the model gets.
void ZyCollisionGeometry::_validateAndUpdateResponseIDs() {
  // Outside a universe the geometry keeps its own list, but the model gets an empty one. The
  // model's list is filled again when this runs with a universe set.
  if (!mUniverse) {
    if (mModel) QelcModelGetResponseIDs(mModel)->clear();
    return;
  }
  // Invalid IDs are erased and the flags of the others reset before the comparison below. An ID
  // that was ignored because of one since removed thus becomes active again.
  for (auto it = mResponses.begin(); it != mResponses.end();) {
    if (mUniverse->isResponseIDValid(it->responseID)) {
      ResponseData::constCast(*it).ignored = false;
      ++it;
      continue;
    }
    LogDebug("ZyCollisionGeometry::_validateAndUpdateResponseIDs: response ID %d is invalid and will be removed.\n",
             it->responseID);
    it = mResponses.erase(it);
  }
  // If 3, 5 and 8 are all equivalent, 3 marks both others and the model receives 3 alone. The
  // ignored IDs stay in mResponses and still count as assigned.
  for (size_t i = 0; i < mResponses.size(); ++i) {
    for (size_t j = i + 1; j < mResponses.size(); ++j) {
      ResponseData& later = mResponses[j];
      if (later.ignored || !mUniverse->areResponseIDsEquivalent(later.responseID, mResponses[i].responseID)) continue;
      later.ignored = true;
      LogDebug(
          "ZyCollisionGeometry::_validateAndUpdateResponseIDs: response IDs %d and %d, both assigned to cg with name "
          "'%s', are equivalent (e.g., one clones the other). Response ID %d will be ignored.\n",
          mResponses[i].responseID, later.responseID, getName(), later.responseID);
    }
  }
  if (!mModel) return;
  QelcResponseIDList* ids = QelcModelGetResponseIDs(mModel);
  ids->clear();
  for (const ResponseData& r : mResponses)
    if (!r.ignored) ids->push_back(r.responseID);
}

// --- materials ---

ZyMaterial* ZyCollisionGeometry::getMaterial(int index) const {
  // A negative index, one past the shape's map or a missing shape falls back to the geometry's own
  // material. With a map of three entries, 2 gives the last entry, while -1 and 3 give mMaterial.
  if (mGeometry && index >= 0 && static_cast<size_t>(index) < mGeometry->getMaterialMap().size())
    return mGeometry->getMaterialMap()[static_cast<size_t>(index)].get();
  return mMaterial.get();
}

// The new material is registered, and so in use, before the old one is let go: re-setting the
// only use of a material must not drop it, and its locked pairs, from the table in between.
// The argument is held throughout, so that one nobody else holds is released when the table
// answers with its own object.
void ZyCollisionGeometry::storeMaterial(ZyMaterial* material) {
  const ZySmartPtr<ZyMaterial> held(material);
  ZyRigidBodyResponseModel* model = rigidBodyModel(mUniverse);
  if (!model) {
    mMaterial = held;
    return;
  }
  const ZySmartPtr<ZyMaterial> old = mMaterial;
  // The table may answer with an object other than the argument. That object is the one to keep,
  // because it is what gets unregistered later.
  mMaterial = model->registerMaterial(material, this);
  model->unregisterMaterial(old.get(), this);
}

void ZyCollisionGeometry::setMaterial(ZyMaterial* material) { storeMaterial(material); }

// Works on the universe passed in and not on mUniverse, so it does not depend on membership being
// set already. The shape registers the materials of its own map.
void ZyCollisionGeometry::_registerAllMaterials(ZyUniverse* universe) {
  if (!universe) return;
  if (ZyRigidBodyResponseModel* model = rigidBodyModel(universe)) {
    ZyMaterial* registered = model->registerMaterial(mMaterial.get(), this);
    if (registered != mMaterial.get()) mMaterial = registered;
  }
  if (mGeometry) mGeometry->_registerAllMaterials(universe);
}

// Counterpart of _registerAllMaterials, to be given the same universe. mMaterial itself stays set,
// so it can be registered again elsewhere.
void ZyCollisionGeometry::_unregisterAllMaterials(ZyUniverse* universe) {
  if (!universe) return;
  if (ZyRigidBodyResponseModel* model = rigidBodyModel(universe)) model->unregisterMaterial(mMaterial.get(), this);
  if (mGeometry) mGeometry->_unregisterAllMaterials(universe);
}

// --- fluid interaction ---

// A geometry in a universe, with fluid on, a force function and a part, is in its updater.
void ZyCollisionGeometry::updateFluidInteractionProperties() {
  if (!mUniverse) return;
  // Losing any one of the three conditions takes the geometry out of the updater, so call this
  // after a change to the flag, the function or the part.
  if (!mFluidInteractionEnabled || !mFluidInteractionForceFn || !mPart) return _leaveFluidInteraction(mUniverse);
  if (ZyFluidInteractionUniverseUpdate* updater = mUniverse->fluidInteractionStepper())
    updater->addCollisionGeometry(this);
}

// The universe is a parameter so that a caller can name the one being left. A null universe, or
// one without an updater, makes this a no-op.
void ZyCollisionGeometry::_leaveFluidInteraction(ZyUniverse* universe) {
  if (ZyFluidInteractionUniverseUpdate* updater = universe ? universe->_existingFluidInteractionStepper() : nullptr)
    updater->removeCollisionGeometry(this);
}

void ZyCollisionGeometry::setFluidInteractionForceFn(FluidInteractionForceFn fn) {
  // Stored before the switch: enabling with no function set would go looking for a default one. A
  // null function turns fluid interaction off.
  mFluidInteractionForceFn = fn;
  enableFluidInteraction(fn != nullptr);
}

void ZyCollisionGeometry::enableFluidInteraction(bool enable) {
  if (enable == mFluidInteractionEnabled) return;
  // The flag must be set before the default function is chosen. That choice calls
  // enableFluidInteraction again, and the early return above ends the recursion. For an
  // unsupported shape the nested call passes false, so the geometry ends up disabled although true
  // was asked for.
  mFluidInteractionEnabled = enable;
  if (enable && !mFluidInteractionForceFn) setDefaultFluidInteractionForceFn();
  updateFluidInteractionProperties();
}

// By the exact kind of the shape, in this order; both triangle-mesh shapes take the mesh's function.
bool ZyCollisionGeometry::setDefaultFluidInteractionForceFn() {
  ZyGeometry* shape = mGeometry.get();
  FluidInteractionForceFn fn = nullptr;
  bool supported = true;
  if (dynamic_cast<ZySphere*>(shape))
    fn = &ZyAddSphereFluidInteractionForce;
  else if (dynamic_cast<ZyCylinder*>(shape))
    fn = &ZyAddCylinderFluidInteractionForce;
  else if (dynamic_cast<ZyCapsule*>(shape))
    fn = &ZyAddCapsuleFluidInteractionForce;
  else if (dynamic_cast<ZyBox*>(shape))
    fn = &ZyAddBoxFluidInteractionForceNoAddedMass;
  else if (dynamic_cast<ZyTriangleMeshUVGrid*>(shape) || dynamic_cast<ZyTriangleMeshBVTree*>(shape))
    fn = &ZyAddTriangleMeshDataFluidInteractionForce;
  else if (dynamic_cast<ZyConvexMesh*>(shape))
    fn = &ZyAddConvexMeshFluidInteractionForce;
  else
    supported = false;
  if (!supported)
    LogDebug("ZyCollisionGeometry::setDefaultFluidInteractionForceFn: geom %s not supported\n",
             shape ? shape->getClassName() : "NULL");
  // More than a lookup: a supported shape also gets fluid interaction switched on, while an
  // unsupported or missing one loses any function set before and has it switched off.
  setFluidInteractionForceFn(fn);
  return fn != nullptr;
}

void ZyCollisionGeometry::setFluidInteractionData(const double offset[3], const double drag[3],
                                                  double buoyancyScale, double spinLift) {
  QEL_REFUSE_IN(kScope, !offset || !drag, , "offset and drag must not be null.\n");
  QEL_REFUSE_IN(kScope,
                !QelIsFinite3(offset) || !QelIsFinite3(drag) || !std::isfinite(buoyancyScale) ||
                    !std::isfinite(spinLift),
                , "the coefficients must be finite.\n");
  // The record is created on first use and then overwritten in place. This overload writes eight
  // numbers (3 + 3 + 1 + 1); the other fields keep what they held.
  if (!mFluidInteractionData) mFluidInteractionData = new FluidInteractionData;
  for (int k = 0; k < 3; ++k) {
    mFluidInteractionData->centerOfBuoyancyOffset[k] = offset[k];
    mFluidInteractionData->dragCoefficients[k] = drag[k];
  }
  mFluidInteractionData->buoyancyScale = buoyancyScale;
  mFluidInteractionData->spinLiftCoefficient = spinLift;
  // Without a force function this picks the default for the shape. If there is none, the data is
  // kept but fluid interaction stays off.
  enableFluidInteraction(true);
}

void ZyCollisionGeometry::setFluidInteractionData(const FluidInteractionData& data) {
  // Reads the struct as 14 doubles in a row. A field added to it, or one of another type, needs
  // this check changed as well.
  QEL_REFUSE_IN(kScope, !QelAllFinite(reinterpret_cast<const double*>(&data), 14), , "the coefficients must be finite.\n");
  if (!mFluidInteractionData) mFluidInteractionData = new FluidInteractionData;
  *mFluidInteractionData = data;
  enableFluidInteraction(true);
}

bool ZyCollisionGeometry::addFluidInteractionForce(const ZyFluidState* fluid) {
  // A composite's child moves with the composite's part.
  const ZyPart* part = getPartRecursive();
  // Force goes only to parts under dynamic control. False means that nothing was applied, or is
  // what the force function itself returned.
  if (!mFluidInteractionForceFn || !part || part->getEffectiveControl() != ZyPart::kControlDynamic) return false;
  return mFluidInteractionForceFn(this, fluid);
}

}  // namespace Zy
