#pragma once
// What the model needs of the composite models, which are built on top of it. The links are weak:
// the composite subsystem defines them, and until it does a composite model is handled as a plain
// one (its mass properties through the registry, its record back to the pool).
#include "QelcCore.h"

struct QelcModel;
struct QelPool;

// Destroys the composite geometry (not its children) and returns the model to the framework's
// pool, or to the given one.
void QelcCompositeModelDestroy(QelcModel* model) __attribute__((weak));
void QelcCompositeModelDestroyInPool(QelcModel* model, QelPool* pool) __attribute__((weak));
// The composite's mass properties, the registry entry of the composite type.
int QelcCompositeGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                   double* volume) __attribute__((weak));

// Gives a model record back to its pool under the lock every pool take and return goes through
// (models are made and freed on several threads at once). The composite destroys return their
// records through it.
void QelcModelPoolPut(QelcModel* model, QelPool* pool);
