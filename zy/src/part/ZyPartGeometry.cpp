// What a part holds besides its body: collision geometries, the constraints attached to it, the
// handles on the dynamics contacts of its body, the contact-simplification flag, and its text
// dump.
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCompositeCollisionGeometry>
#include <Zy/ZyConstraint>
#include <Zy/ZyFrameStepperOption>
#include <Zy/ZyMassProperties>
#include <Zy/ZyPart>
#include <Zy/ZyPartMergeData>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <ios>
#include <new>

#include "QelCheck.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "ZyDumpTextInternal.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyPart";

// The order of the geometry list: creation number, then address.
bool precedes(const ZyCollisionGeometry* a, const ZyCollisionGeometry* b) {
  if (a->getCreationNumber() != b->getCreationNumber()) return a->getCreationNumber() < b->getCreationNumber();
  return std::less<const void*>()(a, b);
}

}  // namespace

// --- collision geometries ---

// A child of a composite leaves it first.
bool ZyPart::addCollisionGeometry(ZyCollisionGeometry* geometry) {
  QEL_REFUSE_IN(kScope, !geometry, false, "geometry is null.\n");
  if (geometry->isHole()) {
    LogDebug("ZyPart::addCollisionGeometry: hole collision geometries can only be added to a "
             "ZyCompositeCollisionGeometry.\n");
    return false;
  }
  const auto at = std::lower_bound(mCollisionGeometries.begin(), mCollisionGeometries.end(), geometry, precedes);
  if (at != mCollisionGeometries.end() && *at == geometry) return false;
  if (ZyCompositeCollisionGeometry* parent = geometry->getParent()) parent->removeCollisionGeometry(geometry);
  mCollisionGeometries.insert(at, geometry);
  if (ZyPart* other = geometry->getPart(); other && other != this) other->removeCollisionGeometry(geometry);
  if (geometry->getUniverse() != mUniverse) {
    if (ZyUniverse* previous = geometry->getUniverse()) previous->removeCollisionGeometry(geometry);
    if (mUniverse) mUniverse->addCollisionGeometry(geometry);
  }
  geometry->_setPart(this);
  switch (getEffectiveControl()) {
    case kControlStatic:
      geometry->setStatic(true);
      break;
    case kControlDynamic:
      geometry->setStatic(!isDynamicsAwake());
      break;
    case kControlAnimated:
      geometry->setStatic(false);
      break;
  }
  _updateMass();
  return true;
}

ZyCollisionGeometry* ZyPart::removeCollisionGeometry(ZyCollisionGeometry* geometry) {
  QEL_REFUSE_IN(kScope, !geometry, nullptr, "geometry is null.\n");
  const auto at = std::lower_bound(mCollisionGeometries.begin(), mCollisionGeometries.end(), geometry, precedes);
  if (at == mCollisionGeometries.end() || *at != geometry) return nullptr;
  mCollisionGeometries.erase(at);
  geometry->_setPart(nullptr);
  _updateMass();
  if (mUniverse && geometry->getUniverse() == mUniverse) mUniverse->removeCollisionGeometry(geometry);
  return geometry;
}

bool ZyPart::destroyCollisionGeometry(ZyCollisionGeometry* geometry) {
  if (!geometry) return true;
  if (removeCollisionGeometry(geometry) != geometry) return false;
  delete geometry;
  return true;
}

// Each geometry leaves the part in its destructor; one that a destruction callback deleted
// meanwhile is no longer in the list and is skipped. The locks keep the mass from being
// recomputed for every geometry that goes.
void ZyPart::destroyCollisionGeometries() {
  const bool comLocked = mCOMLocked;
  const bool inertiaLocked = mInertiaLocked;
  setLockCOM(true);
  setLockInertia(true);
  const std::vector<ZyCollisionGeometry*> copy = mCollisionGeometries;
  for (ZyCollisionGeometry* geometry : copy)
    if (std::find(mCollisionGeometries.begin(), mCollisionGeometries.end(), geometry) != mCollisionGeometries.end())
      delete geometry;
  setLockCOM(comLocked);
  setLockInertia(inertiaLocked);
}

void ZyPart::updateTransform() {
  for (ZyCollisionGeometry* geometry : mCollisionGeometries)
    if (geometry) geometry->updateAbsoluteTransform();
}

void ZyPart::updateCollision() {
  for (ZyCollisionGeometry* geometry : mCollisionGeometries)
    if (geometry) geometry->updateSpaceProperties();
}

void ZyPart::dirtyCollisionGeometries() {
  for (ZyCollisionGeometry* geometry : mCollisionGeometries)
    if (geometry) geometry->setDirtyFlag();
}

void ZyPart::_updateCollisionGeometryCOMOffset() {
  for (ZyCollisionGeometry* geometry : mCollisionGeometries)
    if (geometry) geometry->updateMassPropertiesCollisionGeometry();
}

// Of the geometries that are not temporarily disabled.
ZyMath::BoundingBoxT<double> ZyPart::getBoundingBox() const {
  ZyMath::BoundingBoxT<double> box;
  for (const ZyCollisionGeometry* geometry : mCollisionGeometries)
    if (geometry && geometry->getTemporaryDisabledStatus() == 0) box.expand(geometry->getBoundingBox());
  return box;
}

ZyMath::BoundingSphere ZyPart::getBoundingSphere() const {
  ZyMath::BoundingSphere sphere;
  for (const ZyCollisionGeometry* geometry : mCollisionGeometries)
    if (geometry && geometry->getTemporaryDisabledStatus() == 0) sphere.expandBy(geometry->getBoundingSphere());
  return sphere;
}

// --- constraints ---

// Once merging joins, a new constraint also asks for an automatic unmerge.
void ZyPart::_addConstraint(ZyConstraint* c) {
  QEL_REFUSE_IN(kScope, !c, , "constraint is null.\n");
  bool listed = false;
  for (ZyConstraint* own : mConstraints) listed = listed || own == c;
  if (!listed) mConstraints.push_back(c);
  if (getEffectiveControl() == kControlDynamic) { wakeDynamics(true); autoUnmerge(); }
}

// The constraint calls it before it clears a slot: it leaves the list when exactly one of its
// slots holds the part, so that a constraint holding the part twice stays until its last slot
// lets go.
void ZyPart::_removeConstraint(ZyConstraint* c) {
  QEL_REFUSE_IN(kScope, !c, , "constraint is null.\n");
  int slots = 0;
  for (int i = 0; i < c->getPartSlotCount(); ++i) slots += c->getPart(i) == this;
  if (slots == 1)
    for (ZyConstraint*& own : mConstraints)
      if (own == c) {
        mConstraints.erase(&own);
        break;
      }
  wakeDynamics(true);
  autoUnmerge();
}

ZyConstraint* ZyPart::getConstraint(size_t i) const { return i < mConstraints.size() ? mConstraints[i] : nullptr; }

// --- dynamics contacts ---

// Contacts between parts merged into one island are the island's own and are not counted.
unsigned int ZyPart::getContactCount() const {
  if (!mBody) return 0;
  unsigned int count = 0;
  for (const cNode* node = mBody->constraints; node; node = node->next)
    count += QeldConstraintGetTypeId(node->constraint) == kQeldKindContact && !node->constraint->merged;
  return count;
}

// The refused handle is made afresh each time: a caller may have assigned to the last one.
ZyPart::Contact& ZyPart::getContact(unsigned int i) {
  mNoContact = Contact(this, UINT_MAX);
  QEL_REFUSE_IN(kScope, i >= kMaxContactHandles, mNoContact, "contact index %u is not below %u.\n", i,
                kMaxContactHandles);
  try {
    while (mContacts.size() <= i) mContacts.emplace_back(this, static_cast<unsigned int>(mContacts.size()));
  } catch (const std::bad_alloc&) {
    LogError("ZyPart::getContact: no memory for %u contact handles.\n", i + 1);
    return mNoContact;
  }
  return mContacts[i];
}

// --- contact simplification ---

void ZyPart::setEnableContactSimplification(bool enable) {
  mContactSimplification = enable;
  if (mBody) mBody->contactSimplification = enable ? 1 : 0;
  _updateContactSimplification(enable);
}

// The bridge's part-contact simplification is on while some part of the universe asks for it.
// The first part to ask drops the pairs' contacts (the bridge's goodbyes) and regenerates them
// merged at once, silently; during a step they follow at the bridge's next update.
void ZyPart::_updateContactSimplification(bool enable) {
  ZyBridge* bridge = mUniverse ? mUniverse->getBridge() : nullptr;
  if (!bridge) return;
  if (enable) {
    if (bridge->getEnablePartContactSimplification()) return;
    bridge->setEnablePartContactSimplification(true);
    if (!mUniverse->isStepping()) mUniverse->resetContacts(false);
    return;
  }
  if (!bridge->getEnablePartContactSimplification()) return;
  const std::vector<ZyPart*>& parts = mUniverse->getParts();
  const bool wanted = std::any_of(parts.begin(), parts.end(), [this](const ZyPart* p) {
    return p != this && p->getEnableContactSimplification();
  });
  if (!wanted) bridge->setEnablePartContactSimplification(false);
}

// --- text dump ---

namespace {

void printPose(std::ostream& os, const ZyPart& part) {
  const double* p = part.getPosition();
  double a[3];
  part.getOrientationEulerAngles(a, ZyEulerAngles::defaultEulerOrder);
  os << std::fixed << std::setprecision(2);
  os << " position = " << dumpFixed(p[0], 2) << ", " << dumpFixed(p[1], 2) << ", " << dumpFixed(p[2], 2)
     << ", euler = " << dumpFixed(a[0], 2) << ", " << dumpFixed(a[1], 2) << ", " << dumpFixed(a[2], 2) << "\n";
}

void printTriple(std::ostream& os, const ZyPart::Vector3& v, int precision) {
  os << dumpFixed(v[0], precision) << ", " << dumpFixed(v[1], precision) << ", " << dumpFixed(v[2], precision);
}

void printDynamic(std::ostream& os, const ZyPart& part, const char* name) {
  os << std::scientific << "Dynamic : " << name << ": mass = " << part.getMass() << " in group "
     << part.getSolverGroup() << " \n";
  printPose(os, part);
  os << "   v  , w    = ";
  printTriple(os, part.getLinearVelocity(), 2);
  os << " and ";
  printTriple(os, part.getAngularVelocity(), 2);
  os << "\n";
  double I[3][3];
  part.getMassProperties()->getInertiaTensorLocal(I);
  os << std::fixed << std::setprecision(6) << "Inertia Matrix : \n";
  for (const auto& row : I) os << dumpFixed(row[0], 6) << ", " << dumpFixed(row[1], 6) << ", " << dumpFixed(row[2], 6) << "\n";
  os << "   lin_speed  = " << part.getLinearVelocity().length() << " lin_acc  = " << part.getLinearAcceleration().length()
     << " ang_speed = " << part.getAngularVelocity().length()
     << " ang_ acc = " << part.getAngularAcceleration().length()
     << "          alive = " << static_cast<unsigned long>(static_cast<unsigned int>(part.getEnabledSteps())) << "\n";
  os << "   thresholds = " << part.getAutoSleepLinearSpeedThreshold() << "            "
     << part.getAutoSleepLinearAccelerationThreshold() << "             " << part.getAutoSleepAngularSpeedThreshold()
     << "            " << part.getAutoSleepAngularAccelerationThreshold()
     << "          alive = " << static_cast<unsigned long>(static_cast<unsigned int>(part.getAutoSleepStepLiveThreshold()))
     << "\n";
}

}  // namespace

// A merged dynamic part (a root with members too) names its merge root instead of its motion. A
// width the caller set would pad the first piece only; it is put back for the caller's next
// output instead.
std::ostream& operator<<(std::ostream& os, const ZyPart& part) {
  FormatGuard guard(os);
  os.width(0);
  const char* name = part.getName();
  os << "Part: " << name << "\n";
  if (part.getControl() == ZyPart::kControlDynamic && part.isMerged()) {
    os << "Dynamic : " << name << " is merged to root part " << part.getMergeRoot()->getName() << "\n";
  } else if (part.getControl() == ZyPart::kControlDynamic) {
    printDynamic(os, part, name);
  } else {
    os << std::fixed << std::setprecision(2) << "Dynamic Type : " << name << " : "
       << (part.getControl() == ZyPart::kControlStatic ? "static" : "animated") << " : \n";
    printPose(os, part);
  }
  if (part.getControl() == ZyPart::kControlStatic) os << " is static\n";
  if (!part.getCollisionGeometries().empty())
    os << " " << static_cast<unsigned long>(part.getCollisionGeometries().size()) << " Collision geometries:\n\n";
  os << "\n";
  return os;
}

}  // namespace Zy

// The island rests or wakes as one: the merge root's geometries, then every member's in the
// root's list order.
void QeldBodyFreezeCGs(QeldBody* body, bool frozen) {
  QEL_REFUSE_NULL(body, , "body");
  if (!body->owner) return;
  const Zy::ZyPart* root = body->owner->getMergeRoot();
  for (Zy::ZyCollisionGeometry* geometry : root->getCollisionGeometries()) geometry->setStatic(frozen);
  const Zy::ZyPartMergeData* data = root->_getMergeData();
  for (const Zy::ZyPartMergeData* k = data ? data->getFirstChild() : nullptr; k; k = k->getNextSibling())
    for (Zy::ZyCollisionGeometry* geometry : k->getPart()->getCollisionGeometries()) geometry->setStatic(frozen);
}

namespace Zy {

// The stability checks name parts through this.
const char* ZyFrameStepperOptionPartName(const ZyPart* part) { return part->getName(); }

}  // namespace Zy
