#pragma once
// The triangle list (type 5, "TriangleList"): a procedural triangle source. It holds a local box,
// a buffer of triangle records and callbacks that fill the buffer with the triangles near a
// sphere, a box or a segment, or given by id. The list stores no surface of its own: the pair
// tests shallow-copy the geometry's list into a buffer list of their own (each intersect result
// carries one), call a generator on the copy and read the triangles it wrote. The deformable
// terrain and the level sets make their lists with QelcTriangleListCreate2 and install the
// callbacks; the result's buffer lists are made with QelcTriangleListCreate and given a buffer.
//
// The field orders of QelcTriangleList and QelcUserTriangle are shared with the pair tests, the
// segment casts, the particle collision and the mesh data.
//
// Transforms are sixteen doubles in the layout of lsTransform (axes as rows 0 to 2, translation
// in row 3); world boxes are (min x, max x, min y, max y, min z, max z).
//
// Threads: queries only read the record. Each narrow-phase work unit fills its own shallow copy;
// setters and destroy must not overlap queries of the same list.
#include <cstdint>

#include "QelcCore.h"
#include "lsVec3.h"

struct QelcModelPair;
struct QelcTriangleList;

// One triangle of a list, pointing into the data that owns it (the mesh data): nothing is
// copied. Vertices, normal and ids are in the list's frame.
struct QelcUserTriangle {
  lsVec3* vertices[3];
  double* normal;        // unit normal, three doubles
  float* edgeCosines[3]; // cosine to the neighbour across edge k (vertex k to k + 1); -2 for none
  float* edgeSines[3];   // the matching sines; a null first cosine pointer means none are known
  int64_t id;            // last
};

// Fills list's buffer with the triangles near the sphere (centre in the list's frame) and sets
// its count; returns the number of triangles made. A null list means the list of the pair's
// second model.
typedef int (*QelcTriangleListGenerator)(QelcModelPair* pair, const lsVec3* centre, QelcTriangleList* list,
                                          double radius);
// The same for a local box; the generator may widen min and max in place. 0 when nothing is there.
typedef int (*QelcTriangleListAABBGenerator)(QelcModelPair* pair, lsVec3* min, lsVec3* max,
                                              QelcTriangleList* list);
// The same for a segment; the segment casts pass a pair without first model and set the count
// to 0 before the call.
typedef int (*QelcTriangleListSegmentGenerator)(QelcModelPair* pair, const lsVec3* start, const lsVec3* end,
                                                 QelcTriangleList* list);
// Fills the buffer with the count triangles of the given ids, growing it when its capacity is
// smaller; returns the number made. The segment casts pass a pair without first model.
typedef int (*QelcTriangleListByIndexGenerator)(QelcModelPair* pair, int count, const int64_t* ids,
                                                 QelcTriangleList* list);
// Centre of mass, inertia per unit mass about it, and volume of what the list stands for.
typedef void (*QelcTriangleListMassPropertiesFn)(double* centre, double (*inertia)[3], double* volume,
                                                 const QelcTriangleList* list);

struct QelcTriangleList {
  QelcGeometry header;
  double halfExtents[3];
  double boxMin[3];
  double boxMax[3];
  double radius;                     // |halfExtents|
  double segmentStepLength;          // 0 at creation (step derived from the box); kept by shallow copies
  QelcUserTriangle* triangles;       // owned by whoever set it
  uint32_t count;
  uint32_t capacity;
  int threadIndex;                   // -1 at creation; the copy's own, kept by shallow copies
  void* userData;                    // for the callbacks
  int currentCellId;                 // -1 at creation; the cell whose triangles the buffer holds
  QelcTriangleListGenerator generator;
  QelcTriangleListAABBGenerator aabbGenerator;
  QelcTriangleListSegmentGenerator segmentGenerator;
  QelcTriangleListByIndexGenerator byIndexGenerator;
  QelcTriangleListMassPropertiesFn massPropertiesFn;
};

// ---- Records ----

// A list from the memory table, its type registered when needed, the box from the full
// dimensions x, y, z; no buffer, count and capacity 0, no user data, both ids -1, step 0, every
// callback but the generator null. Null when the allocation fails; refused (debug, null) for
// dimensions that are negative or not finite.
QelcTriangleList* QelcTriangleListCreate(QelcTriangleListGenerator generator, double x, double y, double z);
// Create, then the box and segment generators.
QelcTriangleList* QelcTriangleListCreate2(QelcTriangleListGenerator generator,
                                          QelcTriangleListAABBGenerator aabbGenerator,
                                          QelcTriangleListSegmentGenerator segmentGenerator, double x, double y,
                                          double z);
// Clears buffer, count, capacity, every callback, user data and the step; both ids -1. Header
// and box are kept. For records the caller holds by value.
void QelcTriangleListInit(QelcTriangleList* list);
// Count 0.
void QelcTriangleListReset(QelcTriangleList* list);
// Null allowed; frees the record only, never the buffer.
void QelcTriangleListDestroy(QelcTriangleList* list);
// Copies header, box, step, user data, the five callbacks and the current cell id from src;
// dst's count becomes 0 and it keeps its own buffer, capacity and thread index.
void QelcTriangleListShallowCopy(QelcTriangleList* dst, const QelcTriangleList* src);
// Clears every field but the id.
void QelcUserTriangleInit(QelcUserTriangle* triangle);

// ---- Box ----
// Setters refuse (debug, box kept) values that are not finite and boxes of negative size.

// Half extents = dimensions/2, the box centred on the origin.
void QelcTriangleListSetBBDimensions(QelcTriangleList* list, double x, double y, double z);
// min, max; half extents (max - min)/2.
void QelcTriangleListSetBB(QelcTriangleList* list, const double* min, const double* max);
// max - min.
void QelcTriangleListGetBBDimensions(const QelcTriangleList* list, double* x, double* y, double* z);
double QelcTriangleListGetBSphereRadius(const QelcTriangleList* list);
// The three half extents.
const double* QelcTriangleListGetRadii(const QelcTriangleList* list);

// ---- Buffer, user data, callbacks ----

// Refused for a count above the capacity, or a null buffer with a capacity.
void QelcTriangleListSetList(QelcTriangleList* list, QelcUserTriangle* buffer, uint32_t count, uint32_t capacity);
void QelcTriangleListGetList(const QelcTriangleList* list, QelcUserTriangle** buffer, uint32_t* count,
                             uint32_t* capacity);
void QelcTriangleListSetUserData(QelcTriangleList* list, void* userData);
void* QelcTriangleListGetUserData(const QelcTriangleList* list);
void QelcTriangleListSetGenerator(QelcTriangleList* list, QelcTriangleListGenerator generator);
void QelcTriangleListSetAABBGenerator(QelcTriangleList* list, QelcTriangleListAABBGenerator generator);
void QelcTriangleListSetByIndexGenerator(QelcTriangleList* list, QelcTriangleListByIndexGenerator generator);
void QelcTriangleListSetComputeMassPropertiesFunction(QelcTriangleList* list, QelcTriangleListMassPropertiesFn fn);

// ---- Type ----

// 5 once registered, -1 (0xFFFF) before and after QelcTerm.
int16_t QelcTriangleListGetTypeId();
// Registers the seven functions below under id 5 and arms a term action that sets the id back to
// -1 when the framework ends, so that the next framework registers the type again. Returns the id.
int QelcTriangleListRegisterType();

// ---- Registry functions ----
// With c = (min + max)/2 and h the half extents of the local box.

// c through the transform, ± Σ_i h_i·|R_ij| on world axis j; into box and min/max. 1.
int QelcTriangleListGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max,
                            double* box);
void QelcTriangleListUpdateAABB(const QelcGeometry* geometry, const double* transform, double* box);
void QelcTriangleListGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy);
// Centre c, radius |h|.
void QelcTriangleListGetBSphere(const QelcGeometry* geometry, double* centre, double* radius);
// c + (localSignZ(dl_i)·h_i) on the local axes, dl the local direction; to the world.
void QelcTriangleListMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                                  double* point);
// Without a mass-properties function: identity frame, inertia diag((hy²+hz²)/3, (hx²+hz²)/3,
// (hx²+hy²)/3), volume hx·hy·hz (the product of the half extents). With one: its centre, inertia
// and volume, the frame translated to the centre. 1.
int QelcTriangleListGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                      double* volume);
// Inside the world box, bounds included.
bool QelcTriangleListGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point);

// ---- Local boxes ----
// A box [min, max] in a frame, seen from the world: shared by the geometries that are nothing
// but such a box to the broad phase (the triangle list, the height-field query geometry).

// World box of the local box: c carried through the transform ± Σ_i h_i·|R_ij| on axis j.
void QelcLocalBoxGetAABB(const double* min, const double* max, const double* transform, double* box);
// World support point of the local box for a world direction: the corner (face or edge middle
// for zero local components) furthest along it.
void QelcLocalBoxMaximumPoint(const double* min, const double* max, const double* transform,
                              const double* direction, double* point);
