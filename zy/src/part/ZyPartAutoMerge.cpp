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
#include <map>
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

// A contact found anew, its normal turned to point from g2 towards g1.
struct FreshContact {
  double position[3];
  double normal[3];
};

// Intersects g1 and g2 where they stand now, on a pair of their own that leaves the live pair as
// it was; the pair's request is the universe's part-part request of their request ids.
std::vector<FreshContact> intersectNow(ZyCollisionGeometry* g1, ZyCollisionGeometry* g2, ZyUniverse* universe) {
  std::vector<FreshContact> found;
  QelcModel* m1 = g1->getQelcModel();
  QelcModel* m2 = g2->getQelcModel();
  if (!m1 || !m2) return found;
  ZyCollisionPairRequest* request =
      universe ? universe->getPartPartCollisionPairRequest(g1->getRequestID(), g2->getRequestID()) : nullptr;
  const int capacity = request ? std::max(request->getContactMaxCount(), 1) : kContactsWithoutUniverse;
  std::vector<QelcContact> buffer(static_cast<size_t>(capacity) + 1);
  QelcModelPair pair;
  QelcModelPairReset(&pair, m1, m2);
  QelcHelloWithRequest(&pair, request ? request->getRequest() : nullptr);
  QelcIntersectResult result;
  result.contacts = buffer.data();
  result.capacity = capacity;
  QelcIntersect(&pair, &result);
  QelcGoodbye(&pair);
  // The hello may have swapped the models: contacts are written with normals from B towards A.
  const double turn = pair.modelA == m1 ? 1.0 : -1.0;
  for (int i = 0; i < std::min(result.contactCount, capacity); ++i) {
    FreshContact c;
    const QelcContact& contact = result.contacts[i];
    QelcContactGetPosition(&contact, 0, c.position);
    c.normal[0] = turn * contact.normal.x;
    c.normal[1] = turn * contact.normal.y;
    c.normal[2] = turn * contact.normal.z;
    found.push_back(c);
  }
  return found;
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
  const ZyTransform& T = getTransform();
  using GeometryPair = std::pair<ZyCollisionGeometry*, ZyCollisionGeometry*>;
  std::map<GeometryPair, std::vector<ZyDynamicsContact*>> groups;
  std::vector<const double*> positions;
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
    groups[first < second ? GeometryPair(first, second) : GeometryPair(second, first)].push_back(contact);
    positions.push_back(static_cast<QeldContact*>(c)->data.position);
  }
  double d2 = DBL_MAX;
  for (size_t i = 0; i < positions.size(); ++i)
    for (size_t j = i + 1; j < positions.size(); ++j) d2 = std::min(d2, squaredDistance(positions[i], positions[j]));

  for (auto& [key, contacts] : groups) {
    ZyCollisionGeometry* g1 = key.first;
    const std::vector<FreshContact> fresh = intersectNow(g1, key.second, mUniverse);
    for (ZyDynamicsContact* contact : contacts) {
      ZyCollisionGeometry* first = nullptr;
      ZyCollisionGeometry* second = nullptr;
      contact->getCollisionGeometryPair(&first, &second);
      const bool reversed = first != g1;
      const Vector3 q = ownPoint(*reinterpret_cast<const QeldContact*>(contact), first->getPartRecursive() == this, T);
      bool moved = false;
      for (const FreshContact& c : fresh) {
        if (squaredDistance(c.position, q.data()) >= d2 / 4.0) continue;
        double position[3] = {c.position[0], c.position[1], c.position[2]};
        const double sign = reversed ? -1.0 : 1.0;
        double normal[3] = {sign * c.normal[0], sign * c.normal[1], sign * c.normal[2]};
        contact->setPosition(position);
        contact->setNormal(normal);
        moved = true;
        break;
      }
      if (!moved)
        LogDebug("Could not convert contact [%f, %f, %f] to new part position after the auto Unmerge", q[0], q[1],
                 q[2]);
    }
  }
}

}  // namespace Zy
