/*
 * Forwards two calls on a model to the Qelc functions, answering a null model with a debug log
 * line and no call.
 */
#include <Zy/ZyModelOwner>

#include <ZyFoundation/ZyLog.h>

namespace Zy {

ZyCollisionGeometry* getCollisionGeometry(QelcModel* model) {
  if (!model) {
    LogDebug("Zy::getCollisionGeometry: model is null.\n");
    return nullptr;
  }
  return QelcModelGetCollisionGeometry(model);
}

void setParticleSystem(QelcModel* model, ZyParticleSystem* system) {
  if (!model) {
    LogDebug("Zy::setParticleSystem: model is null.\n");
    return;
  }
  QelcModelSetParticleSystem(model, system);
}

}  // namespace Zy
