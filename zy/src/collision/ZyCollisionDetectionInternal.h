#pragma once
// What the start of the collision layer (ZyCollisionDetection_INCREF) calls: the geometry types,
// the registrars of the interaction table, the contact thresholds and the default request.
//
// The triangle-mesh and convex types are registered through their collision-layer wrappers, which
// also register the shapes' segment casts.
#include "CxConvex.h"
#include "CxTriangleMesh.h"
#include "IxTriangleListLineSegment.h"
#include "QelcComposite.h"
#include "QelcContactSimplify.h"
#include "QelcConvexMesh.h"
#include "QelcConvexMeshTerrain.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcPrimitives.h"
#include "QelcRegisterInteractions.h"
#include "QelcRequest.h"
#include "QelcTriangleMesh.h"

