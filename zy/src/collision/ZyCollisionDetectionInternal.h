#pragma once
// What the start of the collision layer (ZyCollisionDetection_INCREF) calls: the geometry types,
// the registrars of the interaction table, the contact thresholds and the default request.
//
// The triangle-mesh type is registered through its collision-layer wrapper (which also registers
// the mesh's segment cast) when that exists, else through the type's own registration; the
// wrapper is a weak link until it joins the library.
#include "CxConvex.h"
#include "CxTriangleMesh.h"
#include "QelcComposite.h"
#include "QelcContactSimplify.h"
#include "QelcConvexMesh.h"
#include "QelcConvexMeshTerrain.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcPrimitives.h"
#include "QelcRegisterInteractions.h"
#include "QelcRequest.h"

int QelcTriangleMeshRegisterType() __attribute__((weak));

