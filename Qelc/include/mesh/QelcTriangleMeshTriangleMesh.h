#pragma once
// Two triangle meshes against each other. Both trees are walked at once, node pairs pruned by the
// box separation tests, and the triangles of leaf pairs crossed exactly; the crossing segments (or
// the corners of coplanar overlaps) become contacts, culled as they are made. The models' contact
// tolerances play no part: contacts exist only where triangles cross or overlap.
//
// Two modes. Regular: each contact keeps the normal of its triangle pair (one face normal chosen
// by how the triangles cross, vetted against the meshes' folds) and the directional separation of
// the pair along it; at most 30 are kept. One-normal, for small meshes (nA + nB <= 119 and one of
// them below 20 triangles): every contact gets the normal of the plane through the whole trace and
// one depth from two segment casts; at most 4 are kept.
//
// Contacts: world positions, normals from the second mesh toward the first, separations 0 or
// negative, surface index -1, first index the first mesh's triangle, second the second's.
//
// Threads: the walks keep their scratch on the stack and write only the caller's result, so
// different pairs may run on different threads; two calls must not share one result.
#include "BVTree.h"
#include "QelcContact.h"
#include "QelcCore.h"
#include "QelcModel.h"
#include "QelcModelPair.h"

struct CullInfo;

// The pair function of (TriangleMesh, TriangleMesh): TriangleMeshTriangleMeshFn for 12 contacts,
// then either 1 with no contact (the pair's request wants none) or the contacts reduced by the
// pair's request and the answer of the walk. Refused (debug, 0, result untouched) for a null pair,
// result or request, models that are not two triangle meshes, and a mesh that is unbuilt or empty.
int QelcTriangleMeshTriangleMeshIntersect(QelcModelPair* pair, QelcIntersectResult* result);
// Contacts of models a and b (built meshes) into result, at most maxContacts kept by the culling;
// true when contacts were made. A result without capacity or maxContacts 0 takes the touch-only
// walk: no contact, the answer (also stored as the intersect flag) whether any triangles cross.
bool TriangleMeshTriangleMeshFn(QelcIntersectResult* result, int maxContacts, QelcModel* a, QelcModel* b);

// The descent from both roots and, in one-normal mode, the trace normal: its answer then, else 1.
int IxBVTreeBVTree(QelcIntersectResult* result, CullInfo* info, const BVTree* a, const BVTree* b, const BVTransform* ta,
                   const BVTransform* tb, bool oneNormal);
// One step of the descent: two inner nodes split the larger box (by the sum of its half extents;
// B on a tie), a leaf against an inner node splits the inner one, two leaves go to the leaf test.
// Left before right. 0.
int CollideNode(QelcIntersectResult* result, CullInfo* info, BVNode* na, const BVTree* a, const BVTransform* ta,
                BVNode* nb, const BVTree* b, const BVTransform* tb, bool oneNormal);
// The leaf tests: 1 when the two triangles cross and were processed, else 0.
int CollideTriTri(QelcIntersectResult* result, CullInfo* info, BVNode* na, const BVTree* a, const BVTransform* ta,
                  BVNode* nb, const BVTree* b, const BVTransform* tb);
int CollideTriTriOneNormal(QelcIntersectResult* result, CullInfo* info, BVNode* na, const BVTree* a,
                           const BVTransform* ta, BVNode* nb, const BVTree* b, const BVTransform* tb);
// One-normal mode after the descent: the normal of the trace's plane, turned from the second mesh
// toward the first, and one depth for all contacts. A trace without a plane (one or two points, or
// collinear ones) keeps each contact's own normal and separation. 0 without contacts, else 1.
int CompteNormalBasedOnTrace(QelcIntersectResult* result, CullInfo* info, const BVTree* a, const BVTree* b,
                             const BVTransform* ta, const BVTransform* tb);

// Whether any triangle of a crosses one of b; the first crossing ends the walk.
bool IxBVTreeBVTree_touch(BVTree* a, BVTree* b, BVTransform* ta, BVTransform* tb);
// Raises hits at a crossing below the two nodes (A split first); 0.
int CollideNode_touch(BVNode* na, BVTree* a, BVTransform* ta, BVNode* nb, BVTree* b, BVTransform* tb, int& hits);

// Entry points for deformable trees: CollideNode unchanged (the depths and the further transform
// are not read).
int CollideNode_deform(QelcIntersectResult* result, CullInfo* info, BVNode* na, const BVTree* a, const BVTransform* ta,
                       BVNode* nb, const BVTree* b, const BVTransform* tb, bool oneNormal);
int CollideNode_deform_recursive(QelcIntersectResult* result, CullInfo* info, BVNode* na, int depthA, const BVTree* a,
                                 const BVTransform* ta, BVNode* nb, int depthB, const BVTree* b, const BVTransform* tb,
                                 const BVTransform* relative, bool oneNormal);

// Entry (TriangleMesh, TriangleMesh) with the intersect slot alone; 1.
int QelcTriangleMeshTriangleMeshRegisterInteraction();
// The mesh-mesh pair, the mesh-primitive group, the segment casts once more; the mesh-mesh entry
// keeps the distance functions it held before the call. 1.
int QelcTriangleMeshRegisterInteractions();
