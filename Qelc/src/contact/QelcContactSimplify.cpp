// Contact reduction: normal groups, duplicate removal and the largest-area hull of each group.
#include "QelcContactSimplify.h"

#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QelcError.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcRequest.h"
#include "lsVec3Math.h"

namespace {

using lsv::across;
using lsv::dot;
using lsv::length2;
using lsv::sub;

// Read by pair functions on every thread while a world's start-up may set them again: atomics,
// written only when they change.
std::atomic<double> gDegeneracyDistance2{1e-4};
std::atomic<double> gDegeneracyCosine{0.99};

constexpr double kFixedDistance2 = 1e-7;     // the fixed duplicate test
constexpr double kSmallestProjection = 1e-14;  // of the collinear test
constexpr double kPenetrating = -1e-7;       // separations below count for the pseudo-volume rule

double degeneracyDistance2() { return gDegeneracyDistance2.load(std::memory_order_relaxed); }
double degeneracyCosine() { return gDegeneracyCosine.load(std::memory_order_relaxed); }

// T(a, b, c) = n · ((b − a) × (c − a)): twice the area of a b c projected along n, positive
// counter-clockwise around n.
double doubledArea(const lsVec3& n, const lsVec3& a, const lsVec3& b, const lsVec3& c) {
  lsVec3 x;
  lsVec3::cross(sub(b, a), sub(c, a), x);
  return dot(n, x);
}

// A link's value from its two neighbours: T(previous, link, next).
void updateValue(_QelcContactLink* link, const lsVec3& n) {
  link->value =
      doubledArea(n, link->previous->contact->position, link->contact->position, link->next->contact->position);
}

// Removes link and brings the values of its two former neighbours up to date.
void removeAndUpdate(QelcContactList& list, _QelcContactLink* link, const lsVec3& n) {
  _QelcContactLink* a = link->previous;
  _QelcContactLink* c = link->next;
  rmvElt(list, link);
  if (list.count > 0) {
    updateValue(a, n);
    if (c != a) updateValue(c, n);
  }
}

bool normalIsPlausible(const lsVec3& n) {
  const double n2 = length2(n);
  return n2 >= 0.9 && n2 <= 1.1;  // NaN is not
}

int contactMaxCount(const QelcRequest* request) { return std::max(request->contactMaxCount, 0); }

// The one walk of the three removals: each later contact j that duplicates contact i drops out,
// contact j first overwriting contact i when keep(i, j) says so.
template <class Duplicate, class Keep>
void removeDuplicates(QelcContact* contacts, int& count, Duplicate duplicate, Keep keep) {
  for (int i = 0; i < count; ++i) {
    for (int j = i + 1; j < count; ++j) {
      while (j < count && duplicate(contacts[i], contacts[j])) {
        --count;
        if (keep(contacts[i], contacts[j])) contacts[i] = contacts[j];
        if (j != count) contacts[j] = contacts[count];
      }
    }
  }
}

// ---- Group reduction ----

// Step 7: the hull list from contact 0 on.
void buildHull(QelcContactList& list, QelcContact* contacts, int count, int maxOut, const QelcRequest& request,
               const lsVec3& n) {
  initList(list);
  _QelcContactLink* link0 = newElt(list, &contacts[0]);
  insAfter(list, nullptr, link0);
  int k = 1;
  if (maxOut == 2) {
    // The two deepest, the deepest at the head (first of equals each).
    int first = 0;
    for (int i = 1; i < count; ++i)
      if (contacts[i].separation < contacts[first].separation) first = i;
    int second = first == 0 ? 1 : 0;
    for (int i = 0; i < count; ++i)
      if (i != first && contacts[i].separation < contacts[second].separation) second = i;
    link0->contact = &contacts[first];
    insAfter(list, link0, newElt(list, &contacts[second]));
    return;
  }
  formPositiveAreaTriangle(list, contacts, link0, k, count, n);
  maximizeArea(request.areaOnlyRemoval, list, contacts, n, count, maxOut, k);
}

// Step 8: drops link b when it lies closer to the line from its previous a to its next c than
// t times its smaller distance along the line to either end, and starts over from the head.
//   e = (c − a)/|c − a|, f = b − a:  drop when 1e-14 < f·e <= |c − a| and
//   |f − (f·e) e| < t · min(f·e, |c − a| − f·e)
void dropCollinear(QelcContactList& list, double t, const lsVec3& n) {
  bool removed = true;
  while (removed && list.count >= 3) {
    removed = false;
    _QelcContactLink* b = list.head;
    for (int i = 0; i < list.count; ++i, b = b->next) {
      const lsVec3& a = b->previous->contact->position;
      const lsVec3& c = b->next->contact->position;
      lsVec3 e = sub(c, a);
      const double span = lsv::length(e);
      e = span > 0.0 ? lsv::scale(e, 1.0 / span) : lsVec3{1.0, 0.0, 0.0};
      const lsVec3 f = sub(b->contact->position, a);
      const double fe = dot(f, e);
      if (!(fe > kSmallestProjection && fe <= span)) continue;
      if (lsv::length(lsv::along(f, -fe, e)) < t * std::min(fe, span - fe)) {
        removeAndUpdate(list, b, n);
        removed = true;
        break;
      }
    }
  }
}

// Step 9: the kept polygon's area along n, a fan from the head.
double hullArea(const QelcContactList& list, const lsVec3& n) {
  if (list.count < 3) return 0.0;
  const _QelcContactLink* h = list.head;
  double sum = 0.0;
  for (const _QelcContactLink* l = h->next; l->next != h; l = l->next)
    sum += doubledArea(n, h->contact->position, l->contact->position, l->next->contact->position);
  return 0.5 * sum;
}

// ---- Groups of a result ----

// The group a contact joins: the first whose opening normal is within the cosine tolerance;
// else it opens the next one while fewer than G are open, else it joins the last.
int groupOf(const lsVec3& normal, const lsVec3* openings, int& open, int G, double cosTolerance) {
  for (int g = 0; g < open; ++g)
    if (dot(openings[g], normal) > cosTolerance) return g;
  if (open < G) return open++;
  return G - 1;
}

// The group normal by the request's method, starting from the opening normal:
//   1: opening + Σ n_i (the opening contact counted again), normalised;
//   3: opening + Σ −s_i n_i over the penetrating contacts, normalised;
//   2: not implemented, the opening normal; 0 and others: the opening normal.
// A zero sum gives (1, 0, 0).
lsVec3 groupNormal(const QelcContact* contacts, int count, const lsVec3& opening, int method) {
  if (method == 2) Zy::LogDebug("Not implemented\n");
  if (method != 1 && method != 3) return opening;
  double sum[3] = {opening.x, opening.y, opening.z};
  for (int i = 0; i < count; ++i) {
    const QelcContact& c = contacts[i];
    const double w = method == 1 ? 1.0 : (c.separation < 0.0 ? -c.separation : 0.0);
    sum[0] += w * c.normal.x, sum[1] += w * c.normal.y, sum[2] += w * c.normal.z;
  }
  QelVector3NormalizeOr(sum, QelVector3UnitX());
  return {sum[0], sum[1], sum[2]};
}

// Finishes a group over its kept contacts: surface and, from two contacts on, separation.
//   area requested: 1 contact πr², r = max(tol, |s|), normal the contact's (done);
//                   2 contacts max(tol, |p1 − p2|) · 2 max(tol, |s1|, |s2|), normal the
//                   normalised sum of both; 3 or more max(area, tol); none 1.0 (done).
//   otherwise 1.0 (done below two contacts).
// Separation min(0, min s_i); with the owner's surface normalisation on and S = Σ s_i < 0, the
// surface is scaled by separation / S.
void finishGroup(QelcContactGroup& group, const QelcContact* kept, int n, const double* area, double tol,
                 const Zy::ZyBridge* owner) {
  if (area) {
    if (n == 0) {
      group.surface = 1.0;
      return;
    }
    if (n == 1) {
      group.normal = kept[0].normal;
      const double r = std::max(tol, std::fabs(kept[0].separation));
      group.surface = M_PI * r * r;
      return;
    }
    if (n == 2) {
      double sum[3] = {kept[0].normal.x + kept[1].normal.x, kept[0].normal.y + kept[1].normal.y,
                       kept[0].normal.z + kept[1].normal.z};
      QelVector3NormalizeOr(sum, QelVector3UnitX());
      group.normal = {sum[0], sum[1], sum[2]};
      const double depth = std::max({tol, std::fabs(kept[0].separation), std::fabs(kept[1].separation)});
      group.surface = std::max(tol, lsv::distance(kept[0].position, kept[1].position)) * 2.0 * depth;
    } else {
      group.surface = std::max(*area, tol);
    }
  } else {
    group.surface = 1.0;
    if (n < 2) return;
  }
  double deepest = 0.0, sum = 0.0;
  for (int i = 0; i < n; ++i) {
    deepest = std::min(deepest, kept[i].separation);
    sum += kept[i].separation;
  }
  group.separation = deepest;
  if (owner && QelcBridgeContactSurfaceNormalization && QelcBridgeContactSurfaceNormalization(owner) && sum < 0.0 &&
      deepest / sum > 0.0)
    group.surface *= deepest / sum;
}

double contactTolerance(const QelcModel* model) { return model ? model->contactTolerance : 0.0; }

// Orders the contacts by their group index (held in the volume field), contact order kept within
// a group, in place in O(count): the buffer is scratch and nothing is allocated. Each contact's
// final slot (its group's start plus its rank in the group) replaces the index in the volume
// field, then every contact is swapped straight into its slot, one cycle of the permutation at a
// time. sizes[g] is group g's contact count; the volume fields end up holding the slots.
void orderByGroup(QelcContact* contacts, int count, const int* sizes, int groups) {
  int next[kQelcMaxContactGroups];
  for (int g = 0, start = 0; g < groups; start += sizes[g], ++g) next[g] = start;
  for (int i = 0; i < count; ++i) contacts[i].volume = double(next[int(contacts[i].volume)]++);
  for (int i = 0; i < count; ++i)
    while (int(contacts[i].volume) != i) std::swap(contacts[i], contacts[int(contacts[i].volume)]);
}

// Every reduction entry reports a missing pair with QelcContactSimplify's one error.
bool hasPair(const QelcIntersectResult* result) {
  if (result->pair) return true;
  Zy::LogError("QelcContactSimplify: result with a valid pair required.\n");
  return false;
}

// QelcContactSimplify, also giving the normal it used.
int simplify(const lsVec3& normalIn, QelcContact* contacts, int count, QelcIntersectResult* result,
             const QelcRequest* request, bool fixed, lsVec3& used) {
  used = normalIn;
  if (!hasPair(result)) return 0;
  if (count == 0) return 0;
  if (!normalIsPlausible(used)) used = contacts[0].normal;
  const lsVec3 n = used;
  const QelcRequest& req = request ? *request : *result->pair->request;
  const int maxOut = std::min(result->capacity, contactMaxCount(&req));
  const bool areaRequested = req.groupMaxCount > 0 && req.computeArea;
  const double tol = contactTolerance(result->pair->modelA) + contactTolerance(result->pair->modelB);

  if (req.groupMaxCount < 2 || count == 1) {
    double area = 1.0;
    const int kept =
        QelcContactSimplifyGroup(n, contacts, count, result->contacts, maxOut, &req, areaRequested ? &area : nullptr, fixed);
    result->contactCount = kept;
    if (req.groupMaxCount > 0 && kept >= 1) {
      QelcContactGroup& g = result->groups[0];
      g.count = kept;
      g.normal = n;
      finishGroup(g, result->contacts, kept, areaRequested ? &area : nullptr, tol, result->owner);
      result->groupCount = 1;
    } else {
      result->groupCount = 0;
    }
    return kept;
  }

  // Groups in contact order; each contact's group index rides in its volume field (scratch,
  // cleared by the group reduction).
  const int G = std::min(req.groupMaxCount, kQelcMaxContactGroups);
  lsVec3 openings[kQelcMaxContactGroups] = {contacts[0].normal};
  int sizes[kQelcMaxContactGroups] = {1};
  int open = 1;
  contacts[0].volume = 0.0;
  for (int i = 1; i < count; ++i) {
    const int before = open;
    const int g = groupOf(contacts[i].normal, openings, open, G, req.groupAngleCosTolerance);
    if (open > before) openings[g] = contacts[i].normal;
    contacts[i].volume = double(g);
    ++sizes[g];
  }

  if (open == 1) {
    QelcContactGroup& g = result->groups[0];
    g.normal = groupNormal(contacts, count, openings[0], req.groupNormalMethod);
    double area = 1.0;
    g.count =
        QelcContactSimplifyGroup(n, contacts, count, result->contacts, maxOut, &req, areaRequested ? &area : nullptr, fixed);
    finishGroup(g, result->contacts, g.count, areaRequested ? &area : nullptr, tol, result->owner);
    result->groupCount = 1;
    result->contactCount = g.count;
    return g.count;
  }

  orderByGroup(contacts, count, sizes, open);
  int written = 0, first = 0;
  for (int gi = 0; gi < open; ++gi) {
    const int last = first + sizes[gi];
    QelcContactGroup& g = result->groups[gi];
    g.normal = groupNormal(contacts + first, last - first, openings[gi], req.groupNormalMethod);
    double area = 1.0;
    const int room = std::min(maxOut, result->capacity - written);
    g.count = QelcContactSimplifyGroup(g.normal, contacts + first, last - first, result->contacts + written, room, &req,
                                       areaRequested ? &area : nullptr, fixed);
    g.volume = 0.0;
    finishGroup(g, result->contacts + written, g.count, areaRequested ? &area : nullptr, tol, result->owner);
    written += g.count;
    first = last;
  }
  result->groupCount = open;
  result->contactCount = written;
  return written;
}

// The checks every reduction entry makes; false (logged) when it cannot run.
bool entryCanRun(const char* function, const QelcContact* contacts, int count, const QelcIntersectResult* result) {
  if (!result) return QelRefuse(function, "Result is null.\n");
  if (count < 0) return QelRefuse(function, "Contact count %d is negative.\n", count);
  if (count > 0 && !contacts) return QelRefuse(function, "Contacts are null.\n");
  if (result->capacity < 0) return QelRefuse(function, "Result capacity %d is negative.\n", result->capacity);
  if (result->capacity > 0 && !result->contacts) return QelRefuse(function, "Result has no contact buffer.\n");
  return true;
}

}  // namespace

// ---- Thresholds ----

void QelcSetContactDegeneracyThreshold(double distance, double cosine) {
  QEL_REFUSE_IF(!(distance >= 0.0) || !std::isfinite(distance * distance), ,
                "Distance %g must be finite and not negative.\n", distance);
  QEL_REFUSE_IF(!std::isfinite(cosine), , "Cosine %g is not finite.\n", cosine);
  const double d2 = distance * distance;
  if (gDegeneracyDistance2.load(std::memory_order_relaxed) != d2)
    gDegeneracyDistance2.store(d2, std::memory_order_relaxed);
  if (gDegeneracyCosine.load(std::memory_order_relaxed) != cosine)
    gDegeneracyCosine.store(cosine, std::memory_order_relaxed);
}

void QelcGetContactDegeneracyThreshold(double* distance, double* cosine) {
  if (distance) *distance = std::sqrt(degeneracyDistance2());
  if (cosine) *cosine = degeneracyCosine();
}

// ---- Duplicate tests ----

bool DegenerateForSurface(const QelcContact& a, const QelcContact& b, const lsVec3& n, double d2) {
  return length2(across(sub(a.position, b.position), n)) < d2 && dot(a.normal, b.normal) > degeneracyCosine();
}

bool DegenerateForVolume(const QelcContact& a, const QelcContact& b, double d2) {
  return length2(sub(a.position, b.position)) < d2;
}

void removeDegenerateContactsForSurface(QelcContact* contacts, int& count, const lsVec3& n, bool keepDeeper) {
  const double d2 = degeneracyDistance2();
  removeDuplicates(
      contacts, count, [&](const QelcContact& a, const QelcContact& b) { return DegenerateForSurface(a, b, n, d2); },
      [&](const QelcContact& i, const QelcContact& j) {
        if (!keepDeeper) return j.separation > i.separation;
        if (i.surfaceIndex == j.surfaceIndex) return i.separation > j.separation;
        return j.surfaceIndex != kQelcContactSurfaceUnset;
      });
}

void removeDegenerateContactsForSurfaceFixed(QelcContact* contacts, int& count, const lsVec3& n, bool keepDeeper) {
  removeDuplicates(
      contacts, count,
      [&](const QelcContact& a, const QelcContact& b) { return DegenerateForSurface(a, b, n, kFixedDistance2); },
      [&](const QelcContact& i, const QelcContact& j) {
        return keepDeeper ? i.separation > j.separation : j.separation > i.separation;
      });
}

void removeDegenerateContactsForVolume(QelcContact* contacts, int& count, double d2) {
  removeDuplicates(
      contacts, count, [&](const QelcContact& a, const QelcContact& b) { return DegenerateForVolume(a, b, d2); },
      [](const QelcContact& i, const QelcContact& j) {
        return i.surfaceIndex != kQelcContactSurfaceUnset && j.surfaceIndex == kQelcContactSurfaceUnset;
      });
}

// ---- Hull list ----

void initList(QelcContactList& list) {
  list.head = nullptr;
  list.count = 0;
  list.freeList = nullptr;
  for (int i = kQelcContactReduceMaxCount; i >= 0; --i) {
    list.links[i] = {nullptr, 0.0, list.freeList, nullptr};
    list.freeList = &list.links[i];
  }
}

_QelcContactLink* newElt(QelcContactList& list, QelcContact* c) {
  _QelcContactLink* link = list.freeList;
  if (!link) return nullptr;
  list.freeList = link->next;
  *link = {c, 0.0, nullptr, nullptr};
  return link;
}

void insAfter(QelcContactList& list, _QelcContactLink* after, _QelcContactLink* link) {
  if (!after) {
    ZY_DEBUG_ASSERT(list.count == 0, "insAfter: no link to insert after in a list of %d.\n", list.count);
    link->next = link->previous = link;
    list.head = link;
  } else {
    link->previous = after;
    link->next = after->next;
    after->next->previous = link;
    after->next = link;
  }
  ++list.count;
}

void rmvElt(QelcContactList& list, _QelcContactLink* link) {
  link->previous->next = link->next;
  link->next->previous = link->previous;
  --list.count;
  list.head = list.count > 0 ? link->next : nullptr;
  link->next = list.freeList;
  link->previous = nullptr;
  list.freeList = link;
}

// c sees edge (p, q) from outside when T(p, q, c) < 0. The outside edges of a convex polygon run
// in one chain from link `begin` to link `end`; the links strictly between them are inside the
// new hull and go, and c comes in after begin.
void UpdateHull(QelcContactList& list, QelcContact* c, const lsVec3& n) {
  if (list.count < 2) return;
  const lsVec3& x = c->position;
  auto outside = [&](const _QelcContactLink* p) {
    return doubledArea(n, p->contact->position, p->next->contact->position, x) < 0.0;
  };
  // The chain begins at an outside edge whose previous edge is not outside.
  _QelcContactLink* begin = nullptr;
  _QelcContactLink* l = list.head;
  for (int i = 0; i < list.count; ++i, l = l->next) {
    if (outside(l) && !outside(l->previous)) {
      begin = l;
      break;
    }
  }
  // Inside or on the hull: nothing changes. Outside every edge cannot happen for a polygon
  // with area; rounding on a sliver is left as it is as well.
  if (!begin) return;
  _QelcContactLink* end = begin->next;
  while (end != begin && outside(end)) end = end->next;
  while (begin->next != end) rmvElt(list, begin->next);
  _QelcContactLink* link = newElt(list, c);
  if (!link) return;
  insAfter(list, begin, link);
  updateValue(link, n);
  updateValue(begin, n);
  updateValue(link->next, n);
}

void formPositiveAreaTriangle(QelcContactList& list, QelcContact* contacts, _QelcContactLink* link0, int& k,
                              int count, const lsVec3& n) {
  if (k >= count) return;
  _QelcContactLink* link1 = newElt(list, &contacts[k]);
  insAfter(list, link0, link1);
  ++k;
  const double seed = degeneracyDistance2();
  for (; k < count; ++k) {
    QelcContact* c = &contacts[k];
    const lsVec3& p0 = link0->contact->position;
    const lsVec3& p1 = link1->contact->position;
    const double T = doubledArea(n, p0, p1, c->position);
    if (T > seed || T < -seed) {
      _QelcContactLink* link2 = newElt(list, c);
      insAfter(list, T > 0.0 ? link1 : link0, link2);  // counter-clockwise either way
      link0->value = link1->value = link2->value = std::fabs(T);
      ++k;
      return;
    }
    // Nearly on the line p0-p1: in the plane across n, a point outside the segment stretches it.
    const lsVec3 u = across(sub(p0, c->position), n);
    const lsVec3 v = across(sub(p1, c->position), n);
    if (dot(u, v) > 0.0) {
      if (dot(sub(p1, c->position), sub(p1, p0)) >= 0.0)
        link0->contact = c;  // beyond p0
      else
        link1->contact = c;
    }
  }
}

void maximizeArea(bool areaOnly, QelcContactList& list, QelcContact* contacts, const lsVec3& n, int count,
                  int maxOut, int& k) {
  for (; k < count; ++k) {
    UpdateHull(list, &contacts[k], n);
    if (list.count > maxOut) {
      if (areaOnly)
        RemoveMinAreaContact(list, n);
      else
        RemoveMinPseudoVolumeContact(list, n);
    }
  }
}

void RemoveMinAreaContact(QelcContactList& list, const lsVec3& n) {
  if (list.count == 0) return;
  _QelcContactLink* least = list.head;
  _QelcContactLink* l = list.head->next;
  for (int i = 1; i < list.count; ++i, l = l->next)
    if (l->value < least->value) least = l;
  removeAndUpdate(list, least, n);
}

// A contact barely touching weighs by its area alone and goes first; among penetrating ones the
// product of area and depth, a pseudo volume, decides.
void RemoveMinPseudoVolumeContact(QelcContactList& list, const lsVec3& n) {
  if (list.count == 0) return;
  _QelcContactLink* least = nullptr;
  _QelcContactLink* l = list.head;
  for (int i = 0; i < list.count; ++i, l = l->next)
    if (l->contact->separation > kPenetrating && (!least || l->value < least->value)) least = l;
  if (!least) {
    double smallest = 0.0;
    l = list.head;
    for (int i = 0; i < list.count; ++i, l = l->next) {
      const double v = l->value * -l->contact->separation;
      if (!least || v < smallest) least = l, smallest = v;
    }
  }
  removeAndUpdate(list, least, n);
}

void RemoveClosestContact(QelcContactList& list, const lsVec3& n, const lsVec3& point) {
  if (list.count == 0) return;
  _QelcContactLink* closest = list.head;
  double best = length2(sub(closest->contact->position, point));
  _QelcContactLink* l = list.head->next;
  for (int i = 1; i < list.count; ++i, l = l->next) {
    const double d2 = length2(sub(l->contact->position, point));
    if (d2 < best) closest = l, best = d2;
  }
  removeAndUpdate(list, closest, n);
}

// ---- Reduction entries ----

int QelcContactSimplifyGroup(const lsVec3& n, QelcContact* contacts, int count, QelcContact* out, int outCapacity,
                             const QelcRequest* request, double* area, bool fixed) {
  QEL_REFUSE_NULL(request, 0, "Request");
  QEL_REFUSE_IF(count < 0 || outCapacity < 0, 0, "Counts %d and %d must not be negative.\n", count, outCapacity);
  QEL_REFUSE_IF((count > 0 && !contacts) || (outCapacity > 0 && !out), 0, "Contacts are null.\n");
  QEL_REFUSE_IF(!QelIsFinite3(&n.x), 0, "Normal is not finite.\n");
  int maxOut = std::min(outCapacity, contactMaxCount(request));
  if (maxOut == 0 || count == 0) return 0;
  for (int i = 0; i < count; ++i) contacts[i].volume = 0.0;
  if (count == 1) {
    out[0] = contacts[0];
    return 1;
  }
  // Pure area maximisation needs a polygon: with room for fewer than three contacts this call
  // keeps the deepest instead. The request is shared by pairs and threads and stays as it is.
  int mode = request->reductionMode;
  if (mode == 1 && maxOut < 3) mode = 2;
  const bool keepDeeper = mode != 1;
  if (fixed)
    removeDegenerateContactsForSurfaceFixed(contacts, count, n, keepDeeper);
  else
    removeDegenerateContactsForSurface(contacts, count, n, keepDeeper);

  if (request->contactMaxCount > kQelcContactReduceMaxCount || request->contactMaxCount >= count) {
    const int copied = std::min(count, maxOut);
    std::memmove(static_cast<void*>(out), contacts, sizeof(QelcContact) * size_t(copied));
    if (area) *area = 1.0;
    return copied;
  }

  QelcContact* deepest = nullptr;
  if (mode != 1) {
    deepest = &contacts[0];
    for (int i = 1; i < count; ++i)
      if (contacts[i].separation < deepest->separation) deepest = &contacts[i];
    if (count == 1 || maxOut == 1) {
      out[0] = *deepest;
      return 1;
    }
  }

  QelcContactList list;
  buildHull(list, contacts, count, maxOut, *request, n);
  if (request->collinearThreshold > 0.0 && list.count >= 3) dropCollinear(list, request->collinearThreshold, n);
  if (area) *area = hullArea(list, n);

  // Gathered first, so that out may share storage with the input.
  QelcContact kept[kQelcContactReduceMaxCount + 1];
  int written = 0;
  bool deepestInList = false;
  const _QelcContactLink* l = list.head;
  for (int i = 0; i < list.count; ++i, l = l->next) deepestInList |= l->contact == deepest;
  if (deepest && !deepestInList) {
    kept[written++] = *deepest;
    if (list.count == maxOut) RemoveClosestContact(list, n, deepest->position);
  }
  l = list.head;
  for (int i = 0; i < list.count; ++i, l = l->next) kept[written++] = *l->contact;
  std::memcpy(static_cast<void*>(out), kept, sizeof(QelcContact) * size_t(written));
  return written;
}

int QelcContactSimplify(const lsVec3& normal, QelcContact* contacts, int count, QelcIntersectResult* result,
                        const QelcRequest* request, bool fixed) {
  if (!entryCanRun(__func__, contacts, count, result)) return 0;
  lsVec3 used;
  return simplify(normal, contacts, count, result, request, fixed, used);
}

int QelcContactSimplifyBufferToResult(const lsVec3& normal, QelcContact* contacts, int count,
                                      QelcIntersectResult* result, const char*, const QelcRequest* request) {
  if (!entryCanRun(__func__, contacts, count, result)) return 0;
  if (!hasPair(result)) return 0;
  lsVec3 used;
  const int kept = simplify(normal, contacts, count, result, request, false, used);
  result->contactCount = kept;
  result->normal = used;
  return kept;
}

int QelcContactGroupSimplifyBufferToResult(const lsVec3& normal, QelcContact* contacts, int count,
                                           QelcIntersectResult* result, const char*, const QelcRequest* request) {
  if (!entryCanRun(__func__, contacts, count, result)) return 0;
  if (!hasPair(result)) return 0;
  lsVec3 n = normal;
  if (count > 0 && !normalIsPlausible(n)) n = contacts[0].normal;
  const QelcRequest& req = request ? *request : *result->pair->request;
  double area = 1.0;
  const bool areaRequested = req.groupMaxCount > 0 && req.computeArea;
  const int kept = QelcContactSimplifyGroup(n, contacts, count, result->contacts,
                                            std::min(result->capacity, contactMaxCount(&req)), &req,
                                            areaRequested ? &area : nullptr, false);
  result->contactCount = kept;
  if (req.groupMaxCount >= 1 && kept >= 1) {
    QelcContactGroup& g = result->groups[0];
    g.count = kept;
    g.surface = area;
    g.normal = n;
    g.volume = 0.0;
    g.separation = 0.0;
    result->groupCount = 1;
  } else {
    result->groupCount = 0;
  }
  result->normal = n;
  return kept;
}

int QelcContactSimplifyResult(QelcIntersectResult* result, const QelcRequest* request) {
  QEL_REFUSE_NULL(result, 0, "Result");
  QelcLocalContactInfo scratch(result);
  if (!scratch.block) {
    QelcError(gQelcCoreErrorList, kQelcErrorOutOfPoolContacts, "QelcContactSimplifyResult.");
    return result->contactCount;
  }
  int count = std::clamp(result->contactCount, 0, std::max(result->capacity, 0));
  if (count > scratch.capacity) {
    Zy::LogDebug("QelcContactSimplifyResult: pool contact count too small. Some contacts may be lost.\n");
    count = scratch.capacity;
  }
  if (count > 0) std::memcpy(static_cast<void*>(scratch.block), result->contacts, sizeof(QelcContact) * size_t(count));
  const lsVec3 normal = result->normal;
  return QelcContactSimplifyBufferToResult(normal, scratch.block, count, result, __func__, request);
}
