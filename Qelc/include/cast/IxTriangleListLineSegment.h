#pragma once
// Segment casts against a triangle-list model. The list stores no triangles: the cast copies the
// model's list into the hit record's scratch list and asks its segment generator, piece by piece
// along the part of the segment inside the list's box grown by 0.1, for the triangles near each
// piece, testing them against the whole segment until a piece yields a hit. A hit record that
// still holds a hit on the same model has that triangle tried first, through the by-index
// generator (coherence between successive casts).
//
// The generators get a pair whose second model is the cast model and whose first model is null.
// A hit reports the world point, the triangle's stored normal turned into world coordinates (not
// flipped towards the segment), the distance t·|to − from| and the triangle's id.
#include "QelcInteractions.h"
#include "QelcTriangleList.h"

// The segment function of the triangle-list type: 1 on a hit. A miss gives 0 with the record's
// id −1; a segment shorter than 1e-14 gives 0 and calls nothing. With firstHitOnly > 0 the first
// hit found is answered, else the nearest hit of the first piece that has one. A null model,
// segment or hit, a hit without scratch list, a point that is not finite or a model of another
// type is refused (debug message, 0, the hit untouched). sub is not used.
int IxTriangleListLineSegment(QelcModel* model, double* from, double* to, QelcLineSegIntersectResult* hit,
                              Zy::ZyLineSegIntersectSub* sub);
// The segment against one triangle of the model's list (list frame): 1 on a hit, reported as
// above; 0 otherwise, the hit untouched. Refused as above, and for a null triangle.
int IxModelTriangleLineSegment(QelcModel* model, double* from, double* to, QelcUserTriangle* triangle,
                               QelcLineSegIntersectResult* hit);
// The same for triangle index of the model's list buffer; an index outside [0, count) is refused.
int IxTriangleListTriangleLineSegment(QelcModel* model, double* from, double* to, int index,
                                      QelcLineSegIntersectResult* hit);
// Registers IxTriangleListLineSegment under the triangle-list type id; 1.
int QelcTriangleListLineSegmentRegisterInteraction();
