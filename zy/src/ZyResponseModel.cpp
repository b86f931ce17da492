// The response-model base: its registration fields and the materials it registers in its table.
#include <Zy/ZyMaterial>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyResponseModel>

namespace Zy {

ZyResponseModel::ZyResponseModel(ZyMaterialTable* table) : mMaterialTable(table) {
  if (mMaterialTable) return;
  mMaterialTable = new ZyMaterialTable;
  mOwnsMaterialTable = true;
}

ZyResponseModel::~ZyResponseModel() {
  if (mOwnsMaterialTable) delete mMaterialTable;
  mMaterialTable = nullptr;
}

void ZyResponseModel::_setUniverse(ZyUniverse* universe) {
  _onUniverseAboutToChange(universe);
  mUniverse = universe;
}

ZyMaterial* ZyResponseModel::registerMaterial(const ZyMaterial* material, ZyBase* user) {
  if (!material) return nullptr;
  ZyMaterial* registered = mMaterialTable->registerMaterial(material);
  if (registered && user) registered->registerUsage(user);
  return registered;
}

// The table keeps a material that still has users, and refuses one it does not hold.
void ZyResponseModel::unregisterMaterial(ZyMaterial* material, ZyBase* user) {
  if (!material) return;
  if (user) material->unregisterUsage(user);
  mMaterialTable->removeMaterial(material);
}

}  // namespace Zy
