/*
 * Strips linear friction from the contacts of the universes before forces are solved.
 */
#include <Zy/ZyCheckForceFrictionless>
#include <Zy/ZyContactMaterial>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyUniverse>

namespace Zy {

bool ZyCheckForceFrictionless::preUpdateForceCheck() {
  ZyFrameForEachUniverse([this](ZyUniverse* universe) { checkUniverse(universe); });
  return true;
}

// No friction row on either linear axis of any contact.
void ZyCheckForceFrictionless::checkUniverse(ZyUniverse* universe) {
  // The model is set on the material, so it reaches other contacts sharing it, and nothing here
  // restores it. Contacts without a material are skipped.
  for (auto it = universe->dynamicsContactBegin(); it != universe->dynamicsContactEnd(); ++it)
    if (ZyContactMaterial* material = (*it)->getContactMaterial())
      material->setFrictionModel(ZyMaterialBase::kFrictionAxisLinear, ZyMaterialBase::kFrictionModelNone);
}

}  // namespace Zy
