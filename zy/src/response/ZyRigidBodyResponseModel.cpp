// The rigid-body response model: its material table and the four functors that keep, for each
// pair of its geometries, the chain of low-level contacts in the model pair's response-data slot.
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCollisionGeometryPair>
#include <Zy/ZyCollisionPairRequest>
#include <Zy/ZyContactMaterial>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyDynamicsContactInput>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyIntersectSubscriberList>
#include <Zy/ZyMaterial>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyPart>
#include <Zy/ZyResponseActive>
#include <Zy/ZyResponseGoodbye>
#include <Zy/ZyResponseHello>
#include <Zy/ZyResponseNotify>
#include <Zy/ZyResponsePair>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZyUniverse>
#include <ZyMath/Vector3T.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "QelCheck.h"
#include "QelcContact.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcRequest.h"
#include "QeldBody.h"
#include "QeldsBody.h"
#include "QeldContact.h"
#include "QeldWorld.h"
#include "ZyAutoMergeRelease.h"
#include "ZyContactMatchingInternal.h"

namespace Zy {

namespace {

constexpr double kDeepOverlapShare = 0.5;  // of the smaller bounding radius
// Centres of a deep overlap closer than this share of the smaller bounding radius count as one
// point: a heap made at one point keeps them that close for its first steps.
constexpr double kCoincidentShare = 0.1;

// What a table without materials (cleared without its default) gives a contact: the contact
// material as made, outside the live-object list as the contacts' own copies are.
const ZyContactMaterial& defaultPair() {
  static const ZyContactMaterial* const pair = [] {
    ZyBase::UntrackedScope untracked;
    return new ZyContactMaterial();
  }();
  return *pair;
}

QeldContact* chainHead(const QelcModelPair* pair) { return static_cast<QeldContact*>(pair->responseData); }

// Every contact from c on: woken bodies (when one moves), disabled and destroyed. wakeAll wakes
// the bodies of disabled contacts too.
void destroyContacts(QeldContact* c, bool wakeAll) {
  while (c) {
    QeldContact* next = c->data.next;
    const bool enabled = QeldConstraintIsEnabled(c) != 0;
    if (enabled || wakeAll) QeldConstraintEnableBodiesIfMoving(c);
    if (enabled) QeldConstraintDisable(c);
    QeldContactDestroy(c);
    c = next;
  }
}

void destroyChain(QelcModelPair* pair) {
  destroyContacts(chainHead(pair), false);
  pair->responseData = nullptr;
}

QeldBody* bodyOf(const QelcModel* model) { return model ? static_cast<QeldBody*>(model->bodyData) : nullptr; }
bool isDynamic(const QeldBody* body) { return body && body->state == 0; }

// The larger of the dynamic bodies' auto-disable velocity thresholds (at least 1e-14 each; 0
// without a dynamic body), times the process-wide scale.
double slidingVelocityThreshold(const QeldBody* body1, const QeldBody* body2) {
  double threshold = 0.0;
  for (const QeldBody* body : {body1, body2})
    if (isDynamic(body)) threshold = std::max(threshold, std::max(body->autoDisable.linearVelocityThreshold, 1e-14));
  return threshold * ZyDynamicsContact::getSlidingVelocityThresholdScale();
}

// The smallest and largest mass of the pair's dynamic bodies, found on the first axis that asks.
// The search runs again while the largest is still 0.
class PairMasses {
 public:
  PairMasses(const QeldBody* body1, const QeldBody* body2) : mBody1(body1), mBody2(body2) {}
  double smallest() { return find(), mSmallest; }
  double largest() { return find(), mLargest; }

 private:
  void find() {
    if (mLargest != 0.0) return;
    mSmallest = DBL_MAX;
    if (isDynamic(mBody1)) mSmallest = mLargest = mBody1->solverBody.mass;
    if (isDynamic(mBody2)) {
      const double m = mBody2->solverBody.mass;
      mSmallest = std::min(mSmallest, m);
      mLargest = std::max(mLargest, m);
    }
  }

  const QeldBody* mBody1;
  const QeldBody* mBody2;
  double mSmallest = DBL_MAX;
  double mLargest = 0.0;
};

// The models that need the pair's state become plain ones in the contact's own copy: a fast
// scaled box without history is a scaled box, proportional boxes scale their force by a mass
// of the pair, and neutral is no friction.
void resolveFrictionModels(QeldContact* contact, PairMasses& masses) {
  ZyContactMaterial& m = contact->data.material;
  for (int a = 0; a < ZyMaterialBase::kFrictionAxisCount; ++a) {
    const auto axis = ZyMaterialBase::FrictionAxis(a);
    switch (m.getFrictionModel(axis)) {
      case ZyMaterialBase::kFrictionModelScaledBoxFast:
        if (!(contact->data.stateFlags & QELD_CONTACT_MATCHED) || contact->data.normalForce == 0.0)
          m.setFrictionModel(axis, ZyMaterialBase::kFrictionModelScaledBox);
        break;
      case ZyMaterialBase::kFrictionModelBoxProportionalLow:
        m.setBoxFrictionForce(axis, m.getBoxFrictionForce(axis) * masses.smallest());
        m.setFrictionModel(axis, ZyMaterialBase::kFrictionModelBox);
        break;
      case ZyMaterialBase::kFrictionModelBoxProportionalHigh:
        m.setBoxFrictionForce(axis, m.getBoxFrictionForce(axis) * masses.largest());
        m.setFrictionModel(axis, ZyMaterialBase::kFrictionModelBox);
        break;
      case ZyMaterialBase::kFrictionModelNeutral:
        m.setFrictionModel(axis, ZyMaterialBase::kFrictionModelNone);
        break;
      default:
        break;
    }
  }
}

// A new pair starts with no chain.
class ZyResponseStartBody_Body : public ZyResponseHello {
 public:
  void operator()(ZyBridge*, ZyCollisionGeometryPair* pair, const ZyResponsePair*) const override {
    if (pair && pair->getQelcModelPair()) pair->getQelcModelPair()->responseData = nullptr;
  }
};

class ZyResponseEndBody_Body : public ZyResponseGoodbye {
 public:
  void operator()(ZyBridge*, ZyCollisionGeometryPair* pair, const ZyResponsePair*) const override {
    if (pair && pair->getQelcModelPair()) destroyChain(pair->getQelcModelPair());
  }
};

// The chain as a contact input, for the length of the call.
class ZyResponseNotifyBody_Body : public ZyResponseNotify {
 public:
  void operator()(ZyIntersectSubscriberList* list, ZyCollisionGeometryPair* pair, ZyUniverse::eIntersectEventType type,
                  ZyIntersectResult* result) const override {
    if (!list) return;
    QelcModelPair* p = pair ? pair->getQelcModelPair() : nullptr;
    ZyDynamicsContactInput input(p ? chainHead(p) : nullptr);
    list->notifyIntersect(type, result, &input);
  }
};

ZyPart* partOf(const QelcModel* model) {
  const ZyCollisionGeometry* geometry = model ? QelcModelGetCollisionGeometry(model) : nullptr;
  return geometry ? geometry->getPartRecursive() : nullptr;
}

// Rebuilds the pair's chain from one intersect result, reusing its records in order.
class ZyResponseBody_Body : public ZyResponseActive {
 public:
  explicit ZyResponseBody_Body(ZyRigidBodyResponseModel* model) : mModel(model) {}

  void operator()(ZyBridge* bridge, ZyCollisionGeometryPair* pair, ZyUniverse::eIntersectEventType type,
                  ZyIntersectResult* result, const ZyResponsePair*) const override {
    QelcModelPair* p = pair ? pair->getQelcModelPair() : nullptr;
    QEL_REFUSE_IN("ZyResponseBody_Body", !p || !bridge, , "Pair or bridge is null.\n");
    const QelcIntersectResult* r = result ? result->getQelcIntersectResult() : nullptr;
    ReleaseAutoMerged(partOf(p->modelA), partOf(p->modelB), type, r);
    if (!r || r->contactCount <= 0) {
      destroyChain(p);
      return;
    }
    QeldBody* body1 = bodyOf(p->modelA);
    QeldBody* body2 = bodyOf(p->modelB);
    if (!isDynamic(body1) && !isDynamic(body2)) return;
    rebuild(bridge, p, *r, body1, body2);
  }

 private:
  void rebuild(ZyBridge* bridge, QelcModelPair* p, const QelcIntersectResult& r, QeldBody* body1,
               QeldBody* body2) const {
    QeldWorld* world = bridge->getWorld();
    const double threshold = slidingVelocityThreshold(body1, body2);
    const ContactMatching matching(chainHead(p), r, body1, body2, p->request->contactMatchingEpsilon,
                                   QeldWorldGetTimeStep(world));
    ZyMaterialTable* table = mModel->getMaterialTable();
    PairMasses masses(body1, body2);
    ContactGroupWalk groups(r);
    const int only = deepestOfDeepOverlap(p, r);
    QeldContact* head = chainHead(p);
    QeldContact** link = &head;
    for (int k = 0; k < r.contactCount; ++k) {
      const QelcContact& cc = r.contacts[k];
      groups.next();
      if (only >= 0 && k != only) continue;
      QeldContact* contact = *link;
      if (!contact) {
        contact = QeldContactCreate(world);
        *link = contact;
        if (!contact) break;
        QeldContactSetBodies(contact, body1, body2);
        QeldConstraintEnableBodiesIfMoving(contact);
        contact->data.stateFlags = QELD_CONTACT_NEW;
      } else {
        if (contact->bodies[0] != body1 || contact->bodies[1] != body2) {
          QeldConstraintDisable(contact);
          QeldContactSetBodies(contact, body1, body2);
          QeldConstraintEnableBodiesIfMoving(contact);
        }
        contact->data.stateFlags &= ~uint32_t(QELD_CONTACT_NEW);
      }
      fill(contact, cc, p, table, groups, threshold, body1, body2);
      if (only >= 0) {
        centreOfPatch(r, contact->data.position);
        spreadCoincident(p, world, contact->data.normal, contact->data.position);
      }
      matching.carry(k, contact);
      resolveFrictionModels(contact, masses);
      link = &contact->data.next;
    }
    // The records left over serve no contact any more.
    if (*link) {
      destroyContacts(*link, true);
      *link = nullptr;
    }
    p->responseData = head;
    // The head carries the pair's bodies: one callback for the whole chain.
    if (head) reinterpret_cast<ZyDynamicsContact*>(head)->applyFrictionDirectionSubscriber();
  }

  // Two geometries inside each other by more than half the smaller one's bounding radius (parts
  // created at one point, a pile reset) get only their deepest contact: its push separates them
  // as well as a full patch would, and a heap of n such parts makes n²/2 contacts, not 2n².
  static int deepestOfDeepOverlap(QelcModelPair* p, const QelcIntersectResult& r) {
    int deepest = -1;
    double depth = 0.0;
    for (int k = 0; k < r.contactCount; ++k) {
      if (r.contacts[k].volume != 0.0) return -1;  // depths are volumes: nothing to compare with
      if (-r.contacts[k].separation > depth) depth = -r.contacts[k].separation, deepest = k;
    }
    if (deepest < 0 || r.contactCount < 2) return -1;
    double centre[3], radiusA = 0.0, radiusB = 0.0;
    QelcModelGetBSphere(p->modelA, centre, &radiusA);
    QelcModelGetBSphere(p->modelB, centre, &radiusB);
    const double size = std::min(radiusA, radiusB);  // 0 for a geometry without one (a plane)
    return size > 0.0 && std::isfinite(size) && depth > kDeepOverlapShare * size ? deepest : -1;
  }

  // The one contact of a deep overlap pushes at the middle of the patch, as the patch would: at
  // its deepest corner the push would also turn the parts.
  static void centreOfPatch(const QelcIntersectResult& r, double* position) {
    double sum[3] = {0.0, 0.0, 0.0}, at[3];
    for (int k = 0; k < r.contactCount; ++k) {
      QelcContactGetPosition(&r.contacts[k], kQelcContactSurfaceA, at);
      for (int i = 0; i < 3; ++i) sum[i] += at[i];
    }
    for (int i = 0; i < 3; ++i) position[i] = sum[i] / r.contactCount;
  }

  // Parts created at one point tie every pair's patch normal the same way, and the heap is pushed
  // apart along one line, its end parts by half the heap's length. A deep pair whose centres
  // (nearly) coincide is pushed instead along the line between the two models' places in a
  // sunflower layout across gravity (model k at radius sqrt(k + 1/2), turned by k golden
  // angles): every push then agrees with one outward flow, and the heap opens as a disc, its rim
  // about sqrt(n) parts out. The normal points from B's place to A's, as a patch normal points
  // from model B to model A: swapping the pair's models flips it with the bodies. The models'
  // space indices are distinct within the one space a pair comes from; a model in no space keeps
  // its patch normal.
  static void spreadCoincident(QelcModelPair* p, QeldWorld* world, double* normal, double* position) {
    double ca[3], cb[3], ra = 0.0, rb = 0.0;
    QelcModelGetBSphere(p->modelA, ca, &ra);
    QelcModelGetBSphere(p->modelB, cb, &rb);
    const double apart = std::hypot(cb[0] - ca[0], cb[1] - ca[1], cb[2] - ca[2]);
    if (!(apart <= kCoincidentShare * std::min(ra, rb))) return;
    const int ia = p->modelA->spaceIndex, ib = p->modelB->spaceIndex;
    if (ia < 0 || ib < 0 || ia == ib) return;
    // Two axes across gravity (x and y without gravity).
    double g[3];
    QeldWorldGetGravity(world, g);
    ZyMath::Vector3T<double> e1, e2;
    ZyMath::Vector3T<double>(-g[0], -g[1], -g[2]).planeSpace(e1, e2);
    constexpr double kGoldenAngle = 2.399963229728653;  // π (3 − √5)
    const auto place = [](int k, double& x, double& y) {
      const double radius = std::sqrt(k + 0.5), angle = kGoldenAngle * k;
      x = radius * std::cos(angle), y = radius * std::sin(angle);
    };
    double xa, ya, xb, yb;
    place(ia, xa, ya);
    place(ib, xb, yb);
    double n[3];
    for (int i = 0; i < 3; ++i) n[i] = (xa - xb) * e1[i] + (ya - yb) * e2[i];
    const double nl = std::hypot(n[0], n[1], n[2]);
    if (!(nl > 0.0)) return;
    // At the common centre: a push along the layout through a point of the tied patch would turn
    // the parts.
    for (int i = 0; i < 3; ++i) normal[i] = n[i] / nl, position[i] = 0.5 * (ca[i] + cb[i]);
  }

  // Geometry, material copy and bodies of one contact from its collision contact.
  void fill(QeldContact* contact, const QelcContact& cc, QelcModelPair* p, ZyMaterialTable* table,
            const ContactGroupWalk& groups, double threshold, QeldBody* body1, QeldBody* body2) const {
    ZyCollisionGeometry* g1 = QelcModelGetCollisionGeometry(cc.modelA ? cc.modelA : p->modelA);
    ZyCollisionGeometry* g2 = QelcModelGetCollisionGeometry(cc.modelB ? cc.modelB : p->modelB);
    ZyMaterial* m1 = g1 ? g1->getMaterial(cc.index1) : nullptr;
    ZyMaterial* m2 = g2 ? g2->getMaterial(cc.index2) : nullptr;
    QeldConstraintEnable(contact);
    QeldContactData& d = contact->data;
    d.normal[0] = cc.normal.x, d.normal[1] = cc.normal.y, d.normal[2] = cc.normal.z;
    QelcContactGetPosition(&cc, kQelcContactSurfaceA, d.position);
    // A second depth of exactly 0 leaves the depth to the separation and the weight to the group.
    if (cc.volume == 0.0) {
      d.penetration = -cc.separation;
      d.surface = groups.surface();
    } else {
      d.penetration = cc.volume;
      d.surface = 1.0;
    }
    QeldContactSetWeakContact(contact, 0);
    d.groupIndex = groups.index();
    const ZyContactMaterial* pair = !table ? nullptr
                                    : table->getMaterialCount() ? table->getContactMaterial(m1, m2)
                                                                : &defaultPair();
    QeldContactSetParams(contact, pair, m1, m2, g1, g2);
    QeldContactSetForcedKinematicBody(contact, nullptr);
    QeldContactSetAnchorBodies(contact, body1, body2);
    d.slidingVelocityThreshold = threshold;
    QeldContactSetOriginalBodies(contact, body1, body2);
  }

  ZyRigidBodyResponseModel* mModel;
};

}  // namespace

ZyRigidBodyResponseModel::ZyRigidBodyResponseModel() { _init(); }

ZyRigidBodyResponseModel::ZyRigidBodyResponseModel(ZyMaterialTable* table) : mMaterialTable(table) { _init(); }

ZyRigidBodyResponseModel::~ZyRigidBodyResponseModel() {
  mHello = nullptr;
  mActive = nullptr;
  mGoodbye = nullptr;
  mNotify = nullptr;
  if (getUniverse()) mMaterialTable->_release(getUniverse());
  if (mOwnsMaterialTable) delete mMaterialTable;
  mMaterialTable = nullptr;
}

void ZyRigidBodyResponseModel::_init() {
  mOwnsMaterialTable = mMaterialTable == nullptr;
  if (mOwnsMaterialTable) mMaterialTable = new ZyMaterialTable;
  mHello = new ZyResponseStartBody_Body;
  mActive = new ZyResponseBody_Body(this);
  mGoodbye = new ZyResponseEndBody_Body;
  mNotify = new ZyResponseNotifyBody_Body;
}

void ZyRigidBodyResponseModel::setMaterialTable(ZyMaterialTable* table) {
  QEL_REFUSE_IN("ZyRigidBodyResponseModel", !table, , "table cannot be null.\n");
  ZY_ASSERT(!getUniverse() || getUniverse()->getCollisionGeometries().empty(),
            "ZyRigidBodyResponseModel::setMaterialTable: response model must be unregistered or associated "
            "universe must be empty.\n");
  // The table the model already has stays as it is, owned or not.
  if (table == mMaterialTable) return;
  ZyUniverse* universe = getUniverse();
  QEL_REFUSE_IN("ZyRigidBodyResponseModel", universe && !table->_hold(universe), ,
                "the table is used by another universe.\n");
  if (universe) mMaterialTable->_release(universe);
  if (mOwnsMaterialTable) delete mMaterialTable;
  mMaterialTable = table;
  mOwnsMaterialTable = false;
}

// The contact lookups of a step take no lock, so a table steps with one universe at a time: the
// model claims its table for the universe it joins, and one that another universe holds is
// replaced by a default table of the model's own.
void ZyRigidBodyResponseModel::_onUniverseAboutToChange(ZyUniverse* newUniverse) {
  if (getUniverse()) mMaterialTable->_release(getUniverse());
  if (!newUniverse || mMaterialTable->_hold(newUniverse)) return;
  QelRefuseIn("ZyRigidBodyResponseModel", __func__,
              "the material table is used by another universe; a default table of the model's own is used.\n");
  if (mOwnsMaterialTable) delete mMaterialTable;
  mMaterialTable = new ZyMaterialTable;
  mOwnsMaterialTable = true;
  mMaterialTable->_hold(newUniverse);
}

ZyMaterial* ZyRigidBodyResponseModel::registerMaterial(const ZyMaterial* material, ZyBase* user) {
  if (!material) return nullptr;
  ZyMaterial* registered = mMaterialTable->registerMaterial(material);
  if (registered && user) registered->registerUsage(user);
  return registered;
}

// The table keeps a material that still has users, and refuses one it does not hold.
void ZyRigidBodyResponseModel::unregisterMaterial(ZyMaterial* material, ZyBase* user) {
  if (!material) return;
  if (user) material->unregisterUsage(user);
  mMaterialTable->removeMaterial(material);
}

bool ZyRigidBodyResponseModel::_specifyResponseFunctions(const ZyResponseModel& other, ZyResponsePair& pair) {
  if (other.getResponseID() != getResponseID()) return false;
  pair.hello = mHello.get();
  pair.active = mActive.get();
  pair.goodbye = mGoodbye.get();
  pair.notify = mNotify.get();
  return true;
}

}  // namespace Zy
