#pragma once
// Segment casts against a triangle-mesh model: the nearest hit or every hit, found by descending the mesh's
// tree in the mesh's own coordinates (the segment is brought in once; no box is transformed) and
// testing the leaves' triangles in world coordinates. A hit reports the world point, the
// triangle's stored normal turned into world coordinates (not flipped towards the segment), the
// distance t·|to - from| from the start and the triangle index.
#include "BVTree.h"
#include "QelcInteractions.h"
#include "lsVec3.h"

// The segment from + t·dir against triangle (a, b, c) with the given normal (any length): a hit at
// t in [0, min(*tBest, 1)], edges and corners included, writes *point, *tBest = t and
// *distance = t·length. A hit at exactly *tBest is taken. Parallel segments and degenerate
// triangles miss. `to` is not read.
bool IxTriangleLineSegment(const lsVec3& a, const lsVec3& b, const lsVec3& c, const lsVec3& normal, double* from,
                           double* to, const lsVec3& dir, const double& length, double* tBest, lsVec3* point,
                           double* distance);
// The nearest-hit descent below node: both children of every node the segment's box test passes,
// left first.
void IxNodeLineSegment(BVNode* node, QelcModel* model, double* from, double* to, const lsVec3* fromLocal,
                       const lsVec3* toLocal, const lsVec3& dir, const double& length, double& tBest,
                       QelcLineSegIntersectResult* result);
// The single-hit segment function of the triangle-mesh type: 1 on a hit, 0 (result untouched) on a
// miss. sub is not used. A null model, segment or result, a non-finite point, a model without a
// transform or of another type, and a mesh not built or without triangles are refused (debug
// message, 0).
int IxTriangleMeshLineSegment(QelcModel* model, double* from, double* to, QelcLineSegIntersectResult* result,
                              Zy::ZyLineSegIntersectSub* sub);
// The all-hits descent below node: every leaf triangle the segment crosses is appended to the list
// (model, point, distance, turned stored normal, triangle index, the list's triangleList), in the
// order of the descent.
void IxNodeLineSegmentList(BVNode* node, QelcModel* model, double* from, double* to, const lsVec3* fromLocal,
                           const lsVec3* toLocal, const lsVec3& dir, const double& length,
                           QelcLineSegIntersectResultList* list);
// The all-hits segment function of the triangle-mesh type: appends every crossed triangle and
// sorts the list; 1 when the cast added a hit, else 0 (the list left as it was, earlier hits too).
// Refuses what the single-hit cast refuses.
int IxTriangleMeshLineSegmentIntersectionList(QelcModel* model, double* from, double* to,
                                              QelcLineSegIntersectResultList* list, Zy::ZyLineSegIntersectSub* sub);
// Registers both functions under the triangle-mesh type id; 1.
int QelcTriangleMeshLineSegmentRegisterInteraction();
