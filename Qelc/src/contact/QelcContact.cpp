#include "QelcContact.h"

#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelPool.h"
#include "QelcCore.h"
#include "QelcModel.h"
#include "QelcTriangleList.h"

namespace {

int16_t geometryTypeId(const QelcModel* model) {
  return model && model->geometry ? model->geometry->typeId : int16_t(kQelcGeometryNone);
}

void copy3(double* out, const lsVec3& v) {
  out[0] = v.x, out[1] = v.y, out[2] = v.z;
}

// -1, 0 or 1 as a orders before, with or after b; every NaN after every number, NaNs alike.
int compareNaNLast(double a, double b) {
  const bool nanA = std::isnan(a), nanB = std::isnan(b);
  if (nanA || nanB) return int(nanA) - int(nanB);
  return a < b ? -1 : b < a ? 1 : 0;
}

}  // namespace

// ---- Contacts ----

void QelcContactInit(QelcContact* contact) {
  QEL_REFUSE_NULL(contact, , "Contact");
  std::memset(static_cast<void*>(contact), 0, sizeof *contact);
  contact->surfaceIndex = kQelcContactSurfaceUnset;
}

// With d the separation and n the normal, the surfaces lie d apart along n, B's below A's:
//   on A (0) = on B (1) + d·n.
void QelcContactGetPosition(const QelcContact* contact, int surface, double* out) {
  QEL_REFUSE_NULL(contact, , "Contact");
  QEL_REFUSE_NULL(out, , "Output");
  QEL_REFUSE_IF(surface != kQelcContactSurfaceA && surface != kQelcContactSurfaceB, ,
                "Surface %d is neither 0 nor 1.\n", surface);
  const int16_t stored = contact->surfaceIndex;
  const lsVec3& p = contact->position;
  const lsVec3& n = contact->normal;
  const double d = contact->separation;
  if (stored == kQelcContactSurfaceUnset || stored == surface) {
    copy3(out, p);
  } else if (stored == kQelcContactSurfaceB) {
    out[0] = p.x + d * n.x, out[1] = p.y + d * n.y, out[2] = p.z + d * n.z;
  } else if (stored == kQelcContactSurfaceA) {
    out[0] = p.x - d * n.x, out[1] = p.y - d * n.y, out[2] = p.z - d * n.z;
  } else {
    Zy::LogDebug("QelcContactGetPosition: surfaceIndex between %d %d not set\n", geometryTypeId(contact->modelA),
                 geometryTypeId(contact->modelB));
    copy3(out, p);
  }
}

int16_t QelcSwitchSurfaceIndex(int index) {
  if (index == kQelcContactSurfaceA) return kQelcContactSurfaceB;
  if (index == kQelcContactSurfaceB) return kQelcContactSurfaceA;
  return kQelcContactSurfaceUnset;
}

// After the exchange the old B is model A. A point on the old A's surface moves onto the old
// B's (p - d·n), which is the new A's; a point on the old B's already is, so only its index
// changes. Either way the position is on surface 0 afterwards, and inverting back moves it
// along the negated normal by the same d, returning it exactly (up to rounding).
void QelcContactInvert(QelcContact* contact) {
  QEL_REFUSE_NULL(contact, , "Contact");
  lsVec3& p = contact->position;
  lsVec3& n = contact->normal;
  const double d = contact->separation;
  if (contact->surfaceIndex == kQelcContactSurfaceA) {
    p.x -= d * n.x, p.y -= d * n.y, p.z -= d * n.z;
  } else if (contact->surfaceIndex == kQelcContactSurfaceB) {
    contact->surfaceIndex = kQelcContactSurfaceA;
  }
  std::swap(contact->modelA, contact->modelB);
  n.x = -n.x, n.y = -n.y, n.z = -n.z;
  std::swap(contact->dimensions[0], contact->dimensions[1]);
  std::swap(contact->index1, contact->index2);
}

// ---- Results ----

QelcIntersectResult::QelcIntersectResult() { QelcIntersectResultInit(this); }

void QelcIntersectResultInit(QelcIntersectResult* result) {
  QEL_REFUSE_NULL(result, , "Result");
  result->contactPool = nullptr;
  result->contacts = nullptr;
  result->capacity = 0;
  result->userTriangleList = nullptr;
  // Group normals are only ever kept by a reset: give them a value once.
  for (QelcContactGroup& g : result->groups) g.normal = lsVec3{0.0, 0.0, 0.0};
  QelcIntersectResultReset(result);
}

void QelcIntersectResultReset(QelcIntersectResult* result) {
  QEL_REFUSE_NULL(result, , "Result");
  result->pair = nullptr;
  result->contactCount = 0;
  result->groupCount = 0;
  result->intersectReturn = 0;
  result->normal = lsVec3{0.0, 0.0, 0.0};
  result->hitTime = 0.0;
  result->threadedData = nullptr;
  result->owner = nullptr;
  for (QelcContactGroup& g : result->groups) {
    g.count = 0;
    g.surface = 0.0;
    g.volume = 0.0;
    g.separation = 0.0;
    g.centre = lsVec3{0.0, 0.0, 0.0};
  }
  if (result->userTriangleList) QelcTriangleListReset(result->userTriangleList);
}

int QelcIntersectResultSimplify(QelcIntersectResult*) { return 0; }

void QelcIntersectResultPrint(const QelcIntersectResult* result, int width, int precision) {
  if (!result) return;
  QEL_REFUSE_IF(width < 0 || precision < 0, , "Width %d and precision %d must not be negative.\n", width,
                precision);
  const int w = width, p = precision;
  const lsVec3& n = result->normal;
  Zy::LogWarn("IxResult: QelcIntersectResultPrint\n");
  Zy::LogWarn("IxResult: Number of contact: % 2d  Number of Group: % 2d  Normal: [% *.*f, % *.*f, % *.*f]\n",
              result->contactCount, result->groupCount, w, p, n.x, w, p, n.y, w, p, n.z);
  const int groups = std::clamp(result->groupCount, 0, kQelcMaxContactGroups);
  for (int g = 0; g < groups; ++g) {
    const QelcContactGroup& G = result->groups[g];
    Zy::LogWarn(
        "IxResult: Surface: % *.*f, Volume: % *.*f, Separation: % *.*f, Normal: [% *.*f, % *.*f, % *.*f] Center: "
        "[% *.*f, % *.*f, % *.*f]\n",
        w, p, G.surface, w, p, G.volume, w, p, G.separation, w, p, G.normal.x, w, p, G.normal.y, w, p, G.normal.z,
        w, p, G.centre.x, w, p, G.centre.y, w, p, G.centre.z);
  }
  // Never more than the buffer holds, whatever the count says.
  const int count = result->contacts ? std::clamp(result->contactCount, 0, std::max(result->capacity, 0)) : 0;
  if (count == 0) return;
  // The contacts are printed in position order, so two runs that found them in different orders
  // print the same lines; the result itself stays as it is. NaN coordinates order last, which
  // keeps the order total.
  auto* sorted = static_cast<QelcContact*>(QelMemoryAPI->create(sizeof(QelcContact) * size_t(count)));
  if (!sorted) {
    Zy::LogError("QelcIntersectResultPrint: Cannot allocate %d contacts.\n", count);
    return;
  }
  std::memcpy(static_cast<void*>(sorted), result->contacts, sizeof(QelcContact) * size_t(count));
  std::sort(sorted, sorted + count, [](const QelcContact& a, const QelcContact& b) {
    const double pa[3] = {a.position.x, a.position.y, a.position.z};
    const double pb[3] = {b.position.x, b.position.y, b.position.z};
    for (int k = 0; k < 3; ++k) {
      const int order = compareNaNLast(pa[k], pb[k]);
      if (order != 0) return order < 0;
    }
    return false;
  });
  for (int i = 0; i < count; ++i) {
    const QelcContact& c = sorted[i];
    Zy::LogWarn(
        "IxResult: Contact Volume: % 6.3f, Separation: % 6.3f, Normal: [% 7.5f, % 7.5f, % 7.5f] Position: [% 7.5f, "
        "% 7.5f, % 7.5f]\n",
        c.volume, c.separation, c.normal.x, c.normal.y, c.normal.z, c.position.x, c.position.y, c.position.z);
  }
  QelMemoryAPI->destroy(sorted);
}

// ---- Local writer ----

QelcLocalContactInfo::QelcLocalContactInfo(QelcIntersectResult* r)
    : result(r), block(nullptr), capacity(0), count(0) {
  if (!r) {
    QelRefuseIn("QelcLocalContactInfo", __func__, "Result is null.\n");
    return;
  }
  if (!r->contactPool) return;
  block = static_cast<QelcContact*>(QelPoolGetStruct(r->contactPool));
  // A pool that cannot give a block leaves the writer empty: every addContact answers null.
  if (block) capacity = QelPoolGetStructSize(r->contactPool) / int(sizeof(QelcContact));
}

QelcLocalContactInfo::~QelcLocalContactInfo() {
  if (block) QelPoolPutStruct(result->contactPool, block);
}

QelcContact* QelcLocalContactInfo::addContact() {
  if (count >= capacity) return nullptr;
  return &block[count++];
}

QelcContact* QelcLocalContactInfo::addContact(const lsVec3& position, int index1, int index2, uint16_t dimensions,
                                              int16_t surfaceIndex) {
  QelcContact* c = addContact();
  if (!c) return nullptr;
  c->position = position;
  c->surfaceIndex = surfaceIndex;
  c->separation = 0.0;
  c->index1 = index1;
  c->index2 = index2;
  c->dimensions[0] = uint8_t(dimensions & 0xFFu);
  c->dimensions[1] = uint8_t(dimensions >> 8);
  c->modelA = nullptr;
  c->modelB = nullptr;
  return c;
}
