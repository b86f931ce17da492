// The particle system's material registration, its collision pairs in the universe's space and
// the intersect filter of its collision model (the grid's model).
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyIntersectFilter>
#include <Zy/ZyMaterial>
#include <Zy/ZyPart>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsGrid>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include "QelcModel.h"
#include "QelcSpace.h"

namespace Zy {

namespace {

QelcModel* gridModel(const ZyParticleSystem* ps) { return ps->grid ? ps->grid->getModel() : nullptr; }

void enablePair(QelcModel* a, QelcModel* b, bool enable) {
  if (enable)
    QelcSpaceEnablePair(a, b);
  else
    QelcSpaceDisablePair(a, b);
}

}  // namespace

// ---- Material ----

void ZyParticleSystem::setMaterial(ZyMaterial* m) {
  if (m == material.get()) return;
  _setMaterial(m, getUniverse());
}

// In a universe the field holds the material table's instance for m, registered with the
// rigid-body response model under this system; outside one it only holds m.
void ZyParticleSystem::_setMaterial(ZyMaterial* m, ZyUniverse* u) {
  ZySmartPtr<ZyRigidBodyResponseModel> model = u ? u->getRigidBodyResponseModel() : nullptr;
  if (!model) {
    if (m != material.get()) material = m;
    return;
  }
  ZyBase* user = static_cast<ZyDynamicsExtension*>(this);
  if (material) model->unregisterMaterial(material.get(), user);
  material = m ? model->registerMaterial(m, user) : nullptr;
}

// ---- Collision pairs ----

void ZyParticleSystem::setCollisionEnable(ZyParticleSystem* other, bool enable) {
  QelcModel* a = gridModel(this);
  QelcModel* b = other ? gridModel(other) : nullptr;
  if (!a || !b || !a->space || a->space != b->space) return;
  enablePair(a, b, enable);
}

void ZyParticleSystem::setCollisionEnable(ZyCollisionGeometry* geometry, bool enable) {
  QelcModel* a = gridModel(this);
  if (!a || !geometry || !geometry->isCollisionEnabled() || !a->space) return;
  QelcModel* b = geometry->getQelcModel();
  if (!b || b->space != a->space) return;
  enablePair(a, b, enable);
}

// The geometries' own collision flags are not consulted here.
void ZyParticleSystem::setCollisionEnable(ZyPart* part, bool enable) {
  QelcModel* a = gridModel(this);
  if (!a || !part || !a->space) return;
  for (ZyCollisionGeometry* geometry : part->getCollisionGeometries()) {
    QelcModel* b = geometry ? geometry->getQelcModel() : nullptr;
    if (b && b->space == a->space) enablePair(a, b, enable);
  }
}

bool ZyParticleSystem::getCollisionEnable(ZyParticleSystem* other) {
  QelcModel* a = gridModel(this);
  QelcModel* b = other ? gridModel(other) : nullptr;
  return a && b && QelcSpacePairIsEnabled(a, b);
}

bool ZyParticleSystem::getCollisionEnable(ZyCollisionGeometry* geometry) {
  QelcModel* a = gridModel(this);
  if (!a || !geometry || !geometry->isCollisionEnabled()) return false;
  return QelcSpacePairIsEnabled(a, geometry->getQelcModel()) != 0;
}

// ---- Intersect filter ----

ZyIntersectFilter* ZyParticleSystem::getIntersectFilter() {
  QelcModel* model = gridModel(this);
  return model ? model->intersectFilter : nullptr;
}

void ZyParticleSystem::setIntersectFilter(ZyIntersectFilter* filter) {
  QelcModel* model = gridModel(this);
  if (!model) {
    LogDebug("ZyParticleSystem::setIntersectFilter: no grid set in particle system. This call will have no effect.\n");
    return;
  }
  model->intersectFilter = filter;
}

}  // namespace Zy

// The bridge's particle pair test.
bool ZyIntersectFilterAcceptsParticles(Zy::ZyIntersectFilter* filter, Zy::ZyParticleSystem* particles,
                                       Zy::ZyCollisionGeometry* geometry) {
  return !filter || filter->acceptParticles(particles, geometry);
}
