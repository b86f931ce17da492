// Merge links and the splitting of an island along its link graph when a link goes: the
// exploration from both ends, the two new islands with their roots, control, solver group and
// the old island's rigid motion, and one part leaving on its own.
#include <Zy/ZyPartMerging>

#include <Zy/ZyMassProperties>
#include <Zy/ZyPart>
#include <Zy/ZyPartMergeData>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <atomic>

#include "QelCheck.h"
#include "QeldBody.h"

namespace Zy {

namespace {

using Vector3 = ZyMath::Vector3T<double>;

// Ids start at 1 because removeLink takes id 0 to mean no link; the atomic counter keeps ids
// distinct when links are made on several threads.
std::atomic<uint64_t> sNextLinkId{1};

// A frozen part counts as static whatever its control, the same reading spreadSmallIsland uses for
// the parts it moves.
ZyPart::EntityControlTypeEnum ownControl(const ZyPart* part) {
  return part->isFrozen() ? ZyPart::kControlStatic : part->getControl();
}

bool bothDynamic(ZyPart::EntityControlTypeEnum a, ZyPart::EntityControlTypeEnum b) {
  return a == ZyPart::kControlDynamic && b == ZyPart::kControlDynamic;
}

// The old island's motion before a split: its centre of mass and the root's velocities.
struct RigidMotion {
  Vector3 c, v, w;

  // Must be built before the island is relinked: afterwards the root's merged centre of mass is
  // that of a different set of parts.
  explicit RigidMotion(const ZyPart* root)
      : c(root->getMergedMassProperties()->getCOMPositionAbsolute()),
        v(root->getLinearVelocity()),
        w(root->getAngularVelocity()) {}

  // A root of a new or remaining island moves on with the motion at its island's centre of mass.
  void give(ZyPart* part) const {
    // Reads the part's merged mass properties as they are now, so they must already be rebuilt for
    // its new island.
    const Vector3 p = part->getMergedMassProperties()->getCOMPositionAbsolute();
    // Velocity of a rigid body at p: with w = (0, 0, 2) and p - c = (3, 0, 0) the cross product
    // adds (0, 6, 0) to v.
    part->setLinearVelocity(v + w.cross(p - c));
    part->setAngularVelocity(w);
  }
};

bool eraseById(std::vector<ZyPartMerging::Link>& links, const ZyPartMerging::Link& link) {
  auto it = std::find(links.begin(), links.end(), link);
  if (it == links.end()) return false;
  links.erase(it);
  return true;
}

}  // namespace

const ZyPartMerging::Link ZyPartMerging::kInvalidLink;

// Takes a fresh id on each call, so joining the same two parts twice gives two links with
// different ids.
ZyPartMerging::Link::Link(ZyPart* first, ZyPart* second) : id(sNextLinkId.fetch_add(1)), a(first), b(second) {}

// Keeps the other's id instead of drawing a new one, so the assigned link stands for the same
// connection.
ZyPartMerging::Link& ZyPartMerging::Link::operator=(const Link& other) {
  if (this == &other) return *this;
  id = other.id;
  a = other.a;
  b = other.b;
  return *this;
}

// --- links ---

ZyPartMerging::Link ZyPartMerging::addLink(ZyPart* a, ZyPart* b) {
  // The merge comes before the link is made, so a refused merge leaves nothing recorded in either
  // part.
  if (!a || !b || a == b || !ZyPart::merge(a, b)) return kInvalidLink;
  const Link link(a, b);
  // Both ends hold a copy; removeLink refuses a link that is missing from either list.
  a->_getMergeData()->mLinks.push_back(link);
  b->_getMergeData()->mLinks.push_back(link);
  return link;
}

// Returns true once the link is gone, whether or not the island came apart. All checks precede the
// first erase, so a false return leaves both lists as they were.
bool ZyPartMerging::removeLink(const Link& link) {
  if (link.id == 0 || !link.a || !link.b) return false;
  ZyPartMergeData* A = link.a->_getMergeData();
  ZyPartMergeData* B = link.b->_getMergeData();
  ZY_ASSERT(A && B, "ZyPartMerging::removeLink: internal error: merge data is NULL.\n");
  if (!A || !B) return false;
  const auto inA = std::find(A->mLinks.begin(), A->mLinks.end(), link);
  const auto inB = std::find(B->mLinks.begin(), B->mLinks.end(), link);
  if (inA == A->mLinks.end() || inB == B->mLinks.end()) return false;
  A->mLinks.erase(inA);
  eraseById(B->mLinks, link);
  // Ends that already have different roots share no island, so there is nothing to split.
  if (A->mRoot != B->mRoot) return true;

  ZyPartMergeData* R = A->mRoot;
  ZyPart* rootPart = R->mPart;
  // Read before the split, which may change the root and its control.
  const bool asleep = rootPart->getEffectiveControl() == ZyPart::kControlDynamic && !rootPart->isDynamicsAwake();
  const bool aLinked = !A->mLinks.empty(), bLinked = !B->mLinks.empty();
  if (aLinked && bLinked) {
    // The result names the side that was walked to its end without meeting the other. The last
    // argument of createIslands tells whether the old root carries that side's label and so goes
    // with it.
    switch (computeIslandConfiguration(R, A, B)) {
      case kFirstIsland:
        createIslands(A->mLinks, B->mLinks, rootPart, R->mIslandLabel == kVisitedFirst);
        break;
      case kSecondIsland:
        createIslands(B->mLinks, A->mLinks, rootPart, R->mIslandLabel == kVisitedSecond);
        break;
      default:
        return true;  // still connected
    }
  } else if (aLinked) {
    // An end with no links left can only leave alone, so no exploration is needed.
    splitOnePartFromIsland(rootPart, link.b, A->mLinks, B->mLinks);
  } else if (bLinked) {
    splitOnePartFromIsland(rootPart, link.a, A->mLinks, B->mLinks);
  } else {
    // Neither keeps a link: both leave, and members merged without links stay with the rest.
    link.a->unMerge(true);
    link.b->unMerge(true);
  }
  if (A->mRoot != B->mRoot)
    for (ZyPart* part : {link.a, link.b}) {
      // Looked up after the split, since either end may now answer to another root and another
      // body.
      QeldBody* body = part->getRootQeldBody();
      if (part->getEffectiveControl() != ZyPart::kControlDynamic || !body) continue;
      QeldBodyEnable(body, false);
      if (asleep) QeldBodyFreezeCGs(body, false);
    }
  return true;
}

void ZyPartMergeData::removeLinks() {
  // Loops over a copy, because removeLink erases from mLinks and still reads its argument after
  // the first erase.
  const std::vector<ZyPartMerging::Link> links = mLinks;
  for (const ZyPartMerging::Link& link : links) ZyPartMerging::removeLink(link);
  mLinks.clear();
}

// --- exploration ---

ZyPartMerging::IslandConfiguration ZyPartMerging::computeIslandConfiguration(ZyPartMergeData* root,
                                                                             ZyPartMergeData* a,
                                                                             ZyPartMergeData* b) {
  // Label 0 means unvisited. Earlier walks that found the ends connected leave their labels
  // behind, so they are cleared here; only the root and its direct children are covered, which
  // relies on the island being one level deep.
  root->mIslandLabel = 0;
  for (ZyPartMergeData* k = root->mFirstChild; k; k = k->mNextSibling) k->mIslandLabel = 0;
  // Both lists must be non-empty, which removeLink checks. One link is enough as a start, since
  // visiting its ends brings in their other links.
  std::vector<Link> first{a->mLinks.front()};
  std::vector<Link> second{b->mLinks.front()};
  return computeSubIslands(first, second);
}

// One level of each side per turn, the smaller frontier first.
ZyPartMerging::IslandConfiguration ZyPartMerging::computeSubIslands(std::vector<Link>& first,
                                                                    std::vector<Link>& second) {
  std::vector<Link> nextFirst, nextSecond;
  IslandConfiguration r;
  // In a chain p-q-r-s that lost q-r, the frontiers are {p-q} and {r-s}. On a tie the second goes
  // first: r and s are labelled, then p and q, and both next frontiers are empty. The next turn
  // finds the second side empty and returns kSecondIsland.
  if (first.size() < second.size()) {
    r = exploreIsland(first, nextFirst, kVisitedFirst, kFirstIsland);
    if (r == kUndecided) r = exploreIsland(second, nextSecond, kVisitedSecond, kSecondIsland);
  } else {
    r = exploreIsland(second, nextSecond, kVisitedSecond, kSecondIsland);
    if (r == kUndecided) r = exploreIsland(first, nextFirst, kVisitedFirst, kFirstIsland);
  }
  if (r == kUndecided) r = computeSubIslands(nextFirst, nextSecond);
  return r;
}

ZyPartMerging::IslandConfiguration ZyPartMerging::exploreIsland(const std::vector<Link>& frontier,
                                                                std::vector<Link>& next, uint32_t label,
                                                                IslandConfiguration whenEmpty) {
  // Nothing left to visit means this side is complete and has not met the other.
  if (frontier.empty()) return whenEmpty;
  return fillNeighbors(frontier, next, label) ? kUndecided : kConnected;
}

bool ZyPartMerging::fillNeighbors(const std::vector<Link>& frontier, std::vector<Link>& next, uint32_t label) {
  for (const Link& link : frontier) {
    ZyPartMergeData* a = link.a->_getMergeData();
    ZyPartMergeData* b = link.b->_getMergeData();
    // Visits the end with fewer links first. Both ends must pass, so the order does not change the
    // answer, only how many links are queued before a meeting shows.
    if (a->mLinks.size() >= b->mLinks.size()) std::swap(a, b);
    if (!fillForEachNode(a, link, next, label) || !fillForEachNode(b, link, next, label)) return false;
  }
  return true;
}

// Fails when the other side has been here: the two ends are still connected.
bool ZyPartMerging::fillForEachNode(ZyPartMergeData* record, const Link& link, std::vector<Link>& next,
                                    uint32_t label) {
  // A record with this side's own label passes without queuing its links again, which is what ends
  // the walk on a cycle.
  if (record->mIslandLabel != 0) return record->mIslandLabel == label;
  record->mIslandLabel = label;
  for (const Link& other : record->mLinks)
    if (other != link) next.push_back(other);
  return true;
}

// --- splitting ---

void ZyPartMerging::updateNewRoot(ZyPartMergeData* a, ZyPartMergeData* b) {
  // The new root leaves the old child list before taking it over; otherwise it would end up among
  // its own children.
  a->isolate();
  a->mFirstChild = b->mFirstChild;
  b->mFirstChild = nullptr;
  a->updateToNewRootParent();
}

// S becomes the root of the separated side and Q the root of the rest. Links, mass, control,
// solver group and motion follow in that order, because each later step reads the membership
// settled before it.
void ZyPartMerging::createIslands(const std::vector<Link>& separateLinks, const std::vector<Link>& otherLinks,
                                  ZyPart* oldRoot, bool rootInSmall) {
  const ZyPart::EntityControlTypeEnum k0 = oldRoot->getEffectiveControl();
  const int g0 = oldRoot->getEffectiveSolverGroup();
  const RigidMotion motion(oldRoot);
  ZyPartMergeData* P = oldRoot->_getMergeData();
  ZyPartMergeData* Q = P;
  ZyPartMergeData* S;
  if (rootInSmall) {
    // Either end of a surviving link on the other side lies in the rest, so it can serve as root.
    // Q first takes all the children; spreadSmallIsland then moves the separated ones to S.
    Q = otherLinks.front().a->_getMergeData();
    updateNewRoot(Q, P);
    S = P;
  } else {
    S = separateLinks.front().a->_getMergeData();
    P->removeChild(S);
  }
  S->isolate();
  // Seeded with S's own control because spreadSmallIsland skips the new root when it raises the
  // value.
  int control = ownControl(S->mPart);
  spreadSmallIsland(separateLinks, S, Q, control);
  const auto k = static_cast<ZyPart::EntityControlTypeEnum>(control);

  S->updateToNewRootParent();
  S->rebuildMergedMassProperties();
  S->applyMergedMassProperties();
  // Needs the separated records to have left Q already, as the sum is rebuilt from the members
  // that remain.
  safeSubtractMassProperties(Q->mPart, S->mMergedMassProperties, 1e-8);
  Q->applyMergedMassProperties();

  // A separated side of lower priority than the old island cannot have been what set k0, so only
  // an equal or higher one calls for a recomputation.
  if (ZyPartMergeData::controlPriority(k0) <= ZyPartMergeData::controlPriority(k) && !bothDynamic(k0, k))
    Q->recomputeMergeControlState();
  if (k != k0) S->setMergeControlState(k);

  S->recomputeMergeSolverGroup();
  // With g0 = 2, a separated side at group 5 leaves Q at 2 directly, while one at 2 may have
  // supplied it, so Q recomputes.
  if (S->mPart->getEffectiveSolverGroup() <= g0)
    Q->recomputeMergeSolverGroup();
  else
    Q->mPart->setMergedSolverGroup(g0);

  // Comes after both mass updates, since give() reads each island's new centre of mass.
  motion.give(Q->mPart);
  motion.give(S->mPart);
  Q->mPart->updateMergedChildTransform();
  S->mPart->updateMergedChildTransform();
}

// Moves the labelled records reached from the frontier under newRoot, raising the side's control.
void ZyPartMerging::spreadSmallIsland(const std::vector<Link>& frontier, ZyPartMergeData* newRoot,
                                      ZyPartMergeData* rest, int& control) {
  if (frontier.empty()) return;
  std::vector<Link> next;
  for (const Link& link : frontier) {
    for (ZyPart* part : {link.a, link.b}) {
      ZyPartMergeData* record = part->_getMergeData();
      if (record->mIslandLabel != 0 && record != newRoot) {
        // The record has to leave its present root's child list before it joins another.
        if (record->mRoot != record) record->mRoot->removeChild(record);
        newRoot->addChild(record);
        const auto current = static_cast<ZyPart::EntityControlTypeEnum>(control);
        if (part->isFrozen()) {
          if (ZyPartMergeData::controlPriority(current) < ZyPartMergeData::kHighestPriority)
            control = ZyPart::kControlStatic;
        } else if (ZyPartMergeData::controlPriority(part->getControl()) > ZyPartMergeData::controlPriority(current)) {
          control = part->getControl();
        }
      }
      // Clearing the label marks the record as done, so a part reached over several links is moved
      // once.
      record->mIslandLabel = 0;
    }
    for (ZyPart* part : {link.a, link.b})
      for (const Link& other : part->_getMergeData()->mLinks)
        if (other != link &&
            (other.a->_getMergeData()->mIslandLabel != 0 || other.b->_getMergeData()->mIslandLabel != 0))
          next.push_back(other);
  }
  (void)rest;
  // A link is queued only while one of its ends is still labelled, so the recursion runs out when
  // the side's labels are cleared.
  spreadSmallIsland(next, newRoot, rest, control);
}

void ZyPartMerging::splitOnePartFromIsland(ZyPart* oldRoot, ZyPart* leaving, const std::vector<Link>& linksA,
                                           const std::vector<Link>& linksB) {
  const ZyPart::EntityControlTypeEnum k0 = oldRoot->getEffectiveControl();
  const RigidMotion motion(oldRoot);
  ZyPartMergeData* P = oldRoot->_getMergeData();
  ZyPartMergeData* X = leaving->_getMergeData();
  ZyPartMergeData* K = P;
  if (X == P) {
    // The leaving part has no links left, so neither end of this remaining link can be it.
    ZyPart* next = !linksA.empty() ? linksA.front().b : linksB.front().b;
    K = next->_getMergeData();
    updateNewRoot(K, P);
  }
  // Follows the handover above: a leaving root must have passed on its children before it is
  // isolated.
  X->isolate();
  X->updateToNewRootParent();
  const ZyPart::EntityControlTypeEnum own = ownControl(leaving);
  leaving->_applyControl(own);
  leaving->setMergedSolverGroup(leaving->getSolverGroup());
  leaving->_applyMassProperties(*leaving->getMassProperties());

  safeSubtractMassProperties(K->mPart, *leaving->getMassProperties(), 0.0001);
  K->applyMergedMassProperties();

  if (ZyPartMergeData::controlPriority(own) >= ZyPartMergeData::controlPriority(k0) && !bothDynamic(k0, own))
    K->recomputeMergeControlState();
  // The recomputation is skipped only when the leaving part was not the root and its group is
  // above that of the rest.
  if (!(leaving->getSolverGroup() > K->mPart->getEffectiveSolverGroup() && X != P)) K->recomputeMergeSolverGroup();

  motion.give(leaving);
  motion.give(K->mPart);
  K->mPart->updateMergedChildTransform();
}

// Subtracting a part's share cancels badly exactly when the rest is small against the island (a
// light part left on a heavy one keeps the heavy one's rounding), so the island's sum is always
// rebuilt from its members instead: exact, and cheap for an island. mp and eps are not needed.
void ZyPartMerging::safeSubtractMassProperties(ZyPart* part, const ZyMassProperties& mp, double eps) {
  (void)mp;
  (void)eps;
  part->_getMergeData()->rebuildMergedMassProperties();
}

}  // namespace Zy
