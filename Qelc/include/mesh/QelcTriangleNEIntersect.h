#pragma once
// One collision model against one triangle the caller has filled and built itself (world
// coordinates, QelcTriangleNEBuild), outside any mesh or triangle list. The model is the first
// body and the triangle the second: normals point from the triangle towards the model,
// separations are negative when they overlap, and contacts within the model's own contact
// tolerance are reported. Contacts are appended to the result's buffer while its count is below
// its capacity, carry the triangle's id as their first feature id, and are not reduced.
//
// Bad input (a null model, triangle or result, a model without geometry, a triangle with a null
// or non-finite corner, a transform that is not finite, and for the typed functions a model of
// another type) is refused with a debug message: 0, the result untouched.
#include "CxTriangleNE.h"
#include "QelcContact.h"
#include "QelcModel.h"

// A box model: 1 when contacts were made (also when the result had no room for them).
int QelcBoxTriangleNEIntersect(QelcModel* model, QelcTriangleNE* triangle, QelcIntersectResult* result);
// A sphere model, centred at its transform's translation: 1 when it wrote its contact.
int QelcSphereTriangleNEIntersect(QelcModel* model, QelcTriangleNE* triangle, QelcIntersectResult* result);
// A cylinder model, with its maximum edge cosine for edge contact and its flag: 1 when contacts
// were made.
int QelcCylinderTriangleNEIntersect(QelcModel* model, QelcTriangleNE* triangle, QelcIntersectResult* result);
// By the model's geometry type, sphere, box then cylinder, to the function above: 1 when one of
// the three matched, whatever it found; 0 for every other type, which writes nothing.
int QelcTriangleNEIntersect(QelcModel* model, QelcTriangleNE* triangle, QelcIntersectResult* result);
