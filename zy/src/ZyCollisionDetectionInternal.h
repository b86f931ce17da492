#pragma once
// The collision layer's registrars that the start of the layer (ZyCollisionDetection_INCREF)
// calls and that are not all in the library yet. Weak, so that the start links without them and
// calls each one only when it is there; the order of the calls is already the final one.
//
// The triangle-mesh and convex types are registered through their collision-layer wrappers
// (which also register the shapes' segment casts) when those exist, else through the types'
// own registrations.
void QelcPrimitivesRegisterTypes() __attribute__((weak));
int QelcTriangleMeshRegisterType() __attribute__((weak));
int CxTriangleMeshRegisterType() __attribute__((weak));
int QelcConvexMeshRegisterType() __attribute__((weak));
int CxConvexRegisterType() __attribute__((weak));
int QelcHeightFieldQueryInterfaceRegisterType() __attribute__((weak));
