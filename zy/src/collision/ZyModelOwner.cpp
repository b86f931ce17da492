/*
 * Reaches a model's collision geometry and particle system behind a null check: a null model
 * yields nullptr or sets nothing.
 */
#include <Zy/ZyModelOwner>

#include "QelCheck.h"

namespace Zy {

ZyCollisionGeometry* getCollisionGeometry(QelcModel* model) {
  QEL_REFUSE_IN("Zy", !model, nullptr, "model is null.\n");
  return QelcModelGetCollisionGeometry(model);
}

void setParticleSystem(QelcModel* model, ZyParticleSystem* system) {
  QEL_REFUSE_IN("Zy", !model, , "model is null.\n");
  QelcModelSetParticleSystem(model, system);
}

}  // namespace Zy
