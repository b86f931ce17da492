#pragma once
// What the model needs of the composite models, which are built on top of it in the same library.
// The mass link is weak: without a definition a composite model's mass comes through the registry.
#include "QelcCore.h"

struct QelcModel;
struct QelPool;

// The composite part of destroying a composite model, run by QelcModelDestroy and
// QelcModelDestroyInPool once the model has left its space and released what every model owns:
// clears the children's links, destroys the composite geometry (not its children) and returns the
// record to the pool.
void QelcCompositeModelTearDown(QelcModel* model, QelPool* pool);
// The composite's mass properties, the registry entry of the composite type.
int QelcCompositeGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                   double* volume) __attribute__((weak));

// Gives a model record back to its pool under the lock every pool take and return goes through
// (models are made and freed on several threads at once). The composite teardown returns its
// records through it.
void QelcModelPoolPut(QelcModel* model, QelPool* pool);
