// The part's side of automatic merging: the request to unmerge, the evaluation once per solve
// phase, the removal of its automatic links and moving its contacts after an automatic unmerge.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionPairRequest>
#include <Zy/ZyConstraint>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyPart>
#include <Zy/ZyPartMergeData>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cfloat>
#include <tuple>
#include <utility>
#include <vector>

#include "QelcContact.h"
#include "QelcInteractions.h"
#include "QelcModelPair.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldContact.h"

namespace Zy {

namespace {

// Contacts a fresh intersection keeps when the universe has no request for the pair.
constexpr int kContactsWithoutUniverse = 4;

using Vector3 = ZyMath::Vector3T<double>;

double squaredDistance(const double* a, const double* b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// Intersects g1 and g2 where they stand now, on a pair of their own that leaves the live pair as
// it was, into buffer; the pair's request is the universe's part-part request of their request
// ids. Returns the contacts found, whose normals point from g2 towards g1 when turn is 1 (the
// hello may have swapped the models, and writes normals from B towards A).
int intersectNow(ZyCollisionGeometry* g1, ZyCollisionGeometry* g2, ZyUniverse* universe,
                 std::vector<QelcContact>& buffer, double& turn) {
  QelcModel* m1 = g1->getQelcModel();
  QelcModel* m2 = g2->getQelcModel();
  if (!m1 || !m2) return 0;
  ZyCollisionPairRequest* request =
      universe ? universe->getPartPartCollisionPairRequest(g1->getRequestID(), g2->getRequestID()) : nullptr;
  const int capacity = request ? std::max(request->getContactMaxCount(), 1) : kContactsWithoutUniverse;
  if (buffer.size() < static_cast<size_t>(capacity) + 1) buffer.resize(static_cast<size_t>(capacity) + 1);
  QelcModelPair pair;
  QelcModelPairReset(&pair, m1, m2);
  QelcHelloWithRequest(&pair, request ? request->getRequest() : nullptr);
  QelcIntersectResult result;
  result.contacts = buffer.data();
  result.capacity = capacity;
  QelcIntersect(&pair, &result);
  QelcGoodbye(&pair);
  turn = pair.modelA == m1 ? 1.0 : -1.0;
  return std::min(result.contactCount, capacity);
}

// The contact's point on this part's side: the anchor of this part's own body (body 0's when the
// part holds the contact's first geometry, whichever geometry of the pair sorts first), placed by
// the part's transform. Anchors are placed only by the slip integration of friction rows; a
// contact that never had them (both still the zero of a new contact) gives its stored position.
Vector3 ownPoint(const QeldContact& contact, bool ownFirst, const ZyTransform& T) {
  const QeldContactData& d = contact.data;
  const auto unset = [](const double* v) { return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0; };
  if (unset(d.positionRel0) && unset(d.positionRel1)) return Vector3(d.position[0], d.position[1], d.position[2]);
  const double* own = ownFirst ? d.positionRel0 : d.positionRel1;
  return T.transformPoint(Vector3(own[0], own[1], own[2]));
}

}  // namespace

// A taking-part contact under its geometry pair ordered by address; order keeps the contacts of
// one pair in the order of the body's list.
struct ZyPart::AutoUnmergeScratch {
  struct Entry {
    ZyCollisionGeometry* g1;
    ZyCollisionGeometry* g2;
    size_t order;
    ZyDynamicsContact* contact;
  };
  std::vector<Entry> entries;
  std::vector<QelcContact> fresh;
};

void ZyPart::AutoUnmergeScratchDeleter::operator()(AutoUnmergeScratch* scratch) const { delete scratch; }

void ZyPart::enableAutoMerge(bool enable) {
  if (!enable) autoUnmerge();
  mAutoMergeEnabled = enable;
}

// The links stay while the island moves gently at the part (or does not move by dynamics at
// all) and nobody asked the part to leave.
void ZyPart::_computeAutoMerge() {
  bool keep = false;
  if (!mAutoMergeLinks.empty() && !mUnmergeRequested) {
    keep = true;
    if (getEffectiveControl() == kControlDynamic) {
      const ZyPart* root = getMergeRoot();
      const double* p = getPosition();
      const Vector3 a = root->getLinearAccelerationAtAbsolutePosition(Vector3(p[0], p[1], p[2]));
      const Vector3 alpha = root->getAngularAcceleration();
      keep = a.length2() <= mAutoMergeLinearAccelerationLimit * mAutoMergeLinearAccelerationLimit &&
             alpha.length2() <= mAutoMergeAngularAccelerationLimit * mAutoMergeAngularAccelerationLimit;
    }
  }
  if (!keep && !mAutoMergeLinks.empty()) _removeAutoMergeLink();
  // A part that may not merge again keeps its request, so the universe leaves it alone.
  if (mAutoMergeAllowedAgain) mUnmergeRequested = false;
  ++mAutoMergeStepCount;
}

// Both sides start counting their quiet steps afresh.
void ZyPart::_removeAutoMergeLink() {
  while (!mAutoMergeLinks.empty()) {
    auto first = mAutoMergeLinks.begin();
    const ZyPartMerging::Link link = first->second;
    mAutoMergeLinks.erase(first);
    ZyPartMerging::removeLink(link);
    ZyPart* partner = link.a == this ? link.b : link.a;
    partner->mAutoMergeLinks.erase(this);
    partner->mAutoMergeStepCount = 0;
    _updateContactAfterAutoUnmerge(partner->getMergeRoot());
  }
  mAutoMergeStepCount = 0;
}

void ZyPart::_resetAutoMerge() {
  _removeAutoMergeLink();
  mAutoMergeAllowedAgain = true;
  mUnmergeRequested = false;
}

// A joint to a dynamic part that does not merge by itself would end up inside the island.
bool ZyPart::_computeAllowAutoMergeAgain() {
  bool allowed = true;
  for (const ZyConstraint* c : mConstraints) {
    if (!c->isEnabled()) continue;
    for (int i = 0; i < c->getPartSlotCount() && allowed; ++i) {
      const ZyPart* other = c->getPart(i);
      allowed = !other || other == this || other->getEffectiveControl() != kControlDynamic ||
                other->isAutoMergeEnabled();
    }
  }
  mAutoMergeAllowedAgain = allowed;
  return allowed;
}

// While merged, the contacts between the part and its partners were not solved and their points
// stand where they were at the merge: each takes the point and normal of a fresh intersection of
// its two geometries, the nearest one within half the spacing of the contacts.
void ZyPart::_updateContactAfterAutoUnmerge(const ZyPart* root) {
  if (!mBody || getContactCount() == 0) return;
  if (!mAutoUnmergeScratch) mAutoUnmergeScratch.reset(new AutoUnmergeScratch);
  std::vector<AutoUnmergeScratch::Entry>& entries = mAutoUnmergeScratch->entries;
  entries.clear();
  for (const cNode* node = mBody->constraints; node; node = node->next) {
    QeldBaseConstraint* c = node->constraint;
    if (QeldConstraintGetTypeId(c) != kQeldKindContact || c->merged) continue;
    auto* contact = reinterpret_cast<ZyDynamicsContact*>(c);
    ZyCollisionGeometry* first = nullptr;
    ZyCollisionGeometry* second = nullptr;
    contact->getCollisionGeometryPair(&first, &second);
    if (!first || !second) continue;
    ZyCollisionGeometry* other = first->getPartRecursive() != this ? first : second;
    const ZyPart* otherPart = other->getPartRecursive();
    if (!otherPart || otherPart->getMergeRoot() != root) continue;
    if (second < first) std::swap(first, second);
    entries.push_back({first, second, entries.size(), contact});
  }
  double d2 = DBL_MAX;
  for (size_t i = 0; i < entries.size(); ++i)
    for (size_t j = i + 1; j < entries.size(); ++j)
      d2 = std::min(d2, squaredDistance(reinterpret_cast<const QeldContact*>(entries[i].contact)->data.position,
                                        reinterpret_cast<const QeldContact*>(entries[j].contact)->data.position));
  std::sort(entries.begin(), entries.end(), [](const AutoUnmergeScratch::Entry& x, const AutoUnmergeScratch::Entry& y) {
    return std::tie(x.g1, x.g2, x.order) < std::tie(y.g1, y.g2, y.order);
  });

  std::vector<QelcContact>& fresh = mAutoUnmergeScratch->fresh;
  int freshCount = 0;
  double turn = 1.0;
  for (size_t i = 0; i < entries.size(); ++i) {
    ZyCollisionGeometry* g1 = entries[i].g1;
    if (i == 0 || g1 != entries[i - 1].g1 || entries[i].g2 != entries[i - 1].g2)
      freshCount = intersectNow(g1, entries[i].g2, mUniverse, fresh, turn);
    ZyDynamicsContact* contact = entries[i].contact;
    ZyCollisionGeometry* first = nullptr;
    ZyCollisionGeometry* second = nullptr;
    contact->getCollisionGeometryPair(&first, &second);
    const double sign = (first != g1 ? -1.0 : 1.0) * turn;
    const Vector3 q = ownPoint(*reinterpret_cast<const QeldContact*>(contact), first->getPartRecursive() == this, getTransform());
    bool moved = false;
    for (int k = 0; k < freshCount && !moved; ++k) {
      double position[3];
      QelcContactGetPosition(&fresh[static_cast<size_t>(k)], 0, position);
      if (squaredDistance(position, q.data()) >= d2 / 4.0) continue;
      const auto& n = fresh[static_cast<size_t>(k)].normal;
      double normal[3] = {sign * n.x, sign * n.y, sign * n.z};
      contact->setPosition(position);
      contact->setNormal(normal);
      moved = true;
    }
    if (!moved)
      LogDebug("Could not convert contact [%f, %f, %f] to new part position after the auto Unmerge", q[0], q[1], q[2]);
  }
}

}  // namespace Zy
