#pragma once
// The collision model: one geometry placed in the world. Opaque outside the collision core.

namespace Zy {
class ZyCollisionGeometry;
class ZyParticleSystem;
}  // namespace Zy

struct QelcModel;

// The high-level collision geometry that owns the model (null when none).
Zy::ZyCollisionGeometry* QelcModelGetCollisionGeometry(const QelcModel* model);
// Stores the particle system of a particle model, replacing the previous one.
void QelcModelSetParticleSystem(QelcModel* model, Zy::ZyParticleSystem* system);
