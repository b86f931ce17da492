#pragma once
// The high layer's view of a collision model's owners.
#include "QelcModel.h"

namespace Zy {

// The collision geometry that owns model; null for a null model or one without a geometry.
ZyCollisionGeometry* getCollisionGeometry(QelcModel* model);
// Binds the particle system to model, so that the particle kernels find it from the model.
void setParticleSystem(QelcModel* model, ZyParticleSystem* system);

}  // namespace Zy
