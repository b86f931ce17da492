#include "QelcModel.h"

#include "QelCheck.h"

// The leading fields of the model record, as far as the accessors below read them; the
// collision core completes the record.
struct QelcModel {
  void* geometry;
  double box[6];
  double* transform;
  double* linearVelocity;
  double* angularVelocity;
  double* linearAcceleration;
  QelcModel* parent;
  double contactTolerance;
  Zy::ZyCollisionGeometry* collisionGeometry;
  Zy::ZyParticleSystem* particleSystem;
};

Zy::ZyCollisionGeometry* QelcModelGetCollisionGeometry(const QelcModel* model) {
  QEL_REFUSE_NULL(model, nullptr, "Model");
  return model->collisionGeometry;
}

void QelcModelSetParticleSystem(QelcModel* model, Zy::ZyParticleSystem* system) {
  QEL_REFUSE_NULL(model, , "Model");
  model->particleSystem = system;
}
