#pragma once
// The records through which every pair function reports what it finds: contacts, the normal
// groups the reduction forms from them, and the intersect result that carries both to the
// response layer. The field orders are shared with the pair tests, the contact reduction and
// the response layer.
//
// Conventions: the normal points from model B towards model A (A is pushed along it); the
// separation is the signed distance between the two surfaces along the normal, negative when
// they overlap. A contact's position lies on the surface its surface index names; the point on
// the other surface is position ± separation·normal.
#include <cstdint>

#include "lsVec3.h"

struct QelPool;
struct QelcModel;
struct QelcModelPair;
struct QelcTriangleList;
struct QelcIntersectThreadedData;

namespace Zy {
class ZyBridge;
}

// Surface indices of a contact.
enum : int16_t {
  kQelcContactSurfaceUnset = -1,  // between the two surfaces
  kQelcContactSurfaceA = 0,
  kQelcContactSurfaceB = 1,
};

struct QelcContact {
  lsVec3 position;       // on the surface named by surfaceIndex
  lsVec3 normal;         // unit, from B towards A
  double separation;     // negative when overlapping
  double volume;         // share of the intersection volume; scratch of the reduction
  uint8_t dimensions[2]; // dimension of the touching feature on A, then on B
  int16_t surfaceIndex;  // 0 on A's surface, 1 on B's, -1 unset
  int index1;            // feature index on A (a triangle, a vertex, ...)
  int index2;            // feature index on B
  QelcModel* modelA;     // stamped by the dispatch unless a composite stamps its children
  QelcModel* modelB;
  QelcModelPair* ownerPair;  // left to the response layer: the pair a merged contact came from
};

// Most normal groups of one result.
constexpr int kQelcMaxContactGroups = 6;

struct QelcContactGroup {
  int count;          // contacts of the group
  double surface;     // contact area; 1.0 when not computed
  lsVec3 normal;
  double volume;
  double separation;  // as the reduction sets it; in general the most negative of its contacts, or 0
  lsVec3 centre;
};

struct QelcIntersectResult {
  QelcModelPair* pair;
  QelcContact* contacts;  // the buffer; not owned
  int capacity;           // contacts the buffer holds
  int contactCount;
  int groupCount;         // at most kQelcMaxContactGroups
  QelcContactGroup groups[kQelcMaxContactGroups];  // group g's contacts follow group g - 1's
  int intersectReturn;    // what the intersect function returned; non-zero when the pair touches
  lsVec3 normal;          // the main normal
  double hitTime;         // time within the step of a path intersect's contacts; 0 otherwise
  QelPool* contactPool;   // scratch contact blocks for the pair functions (per thread)
  QelcTriangleList* userTriangleList;       // filled by triangle-list pairs, or null
  QelcIntersectThreadedData* threadedData;  // set when the narrow phase runs on several threads
  Zy::ZyBridge* owner;    // the response layer's bridge running the narrow phase, or null

  // QelcIntersectResultInit.
  QelcIntersectResult();
};

// ---- Contacts ----

// Every field 0 or null, surface index -1. Refused for null.
void QelcContactInit(QelcContact* contact);
// The position on surface 0 (model A) or 1 (model B) into out. Refused for a null record or a
// surface other than 0 and 1 (out not written). A contact whose surface index is neither -1, 0
// nor 1 logs at debug level and gives its stored position.
void QelcContactGetPosition(const QelcContact* contact, int surface, double* out);
// 0 -> 1, 1 -> 0, anything else -> -1.
int16_t QelcSwitchSurfaceIndex(int index);
// Exchanges the roles of the two models: the position moves to stay on the surface that
// becomes model A's (index 0) or keeps index 0 when it was on B's; models, the two dimension
// bytes and the two feature indices are exchanged and the normal negated; the separation stays.
// Inverting twice gives back the contact. Refused for null.
void QelcContactInvert(QelcContact* contact);

// ---- Results ----

// Contact pool, contacts and triangle list null, capacity 0, then QelcIntersectResultReset.
// Refused for null.
void QelcIntersectResultInit(QelcIntersectResult* result);
// Makes the result ready for the next pair: pair, threaded data and owner null; counts, intersect
// return, normal and hit time 0; every group's count, surface, volume, separation and centre 0
// (group normals kept); the user triangle list, when set, is reset. The buffer, its capacity,
// the contact pool and the list pointer stay. Refused for null.
void QelcIntersectResultReset(QelcIntersectResult* result);
// Nothing; returns 0.
int QelcIntersectResultSimplify(QelcIntersectResult* result);
// Writes the result through the warning log: counts and normal, each group, then the contacts
// the buffer holds (at most its capacity) sorted by position (x, then y, then z; NaN after every
// number). Floating values in fixed notation with the given width and precision. Nothing for
// null; a negative width or precision is refused.
void QelcIntersectResultPrint(const QelcIntersectResult* result, int width, int precision);

// ---- Local writer ----

// Borrows one block of contacts from a result's contact pool for the life of the writer and
// hands them out one by one. Without a block (no result, no pool, or the pool cannot give one)
// the capacity is 0 and every addContact answers null.
struct QelcLocalContactInfo {
  QelcIntersectResult* result;
  QelcContact* block;  // from result->contactPool; null when none could be had
  int capacity;        // the pool's element size over the size of one contact
  int count;

  explicit QelcLocalContactInfo(QelcIntersectResult* result);
  // Gives the block back to the pool.
  ~QelcLocalContactInfo();
  QelcLocalContactInfo(const QelcLocalContactInfo&) = delete;
  QelcLocalContactInfo& operator=(const QelcLocalContactInfo&) = delete;

  // The next free contact as the block holds it, or null when full.
  QelcContact* addContact();
  // The next free contact with position, the two feature indices, both dimension bytes
  // (dimensions: low byte A's, high byte B's), surface index, separation 0 and both models null;
  // the other fields as the block holds them. Null when full.
  QelcContact* addContact(const lsVec3& position, int index1, int index2, uint16_t dimensions,
                          int16_t surfaceIndex);
};
