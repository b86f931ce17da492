#include <Zy/ZyConstraintAttachmentCheck>

#include <Zy/ZyConstraint>
#include <Zy/ZyPart>
#include <Zy/ZyPartMergeData>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace Zy::internal {

namespace {

constexpr double kTolerance = 1e-5;

// Absolute near 0, relative to both values elsewhere.
bool close(double a, double b) {
  const double d = std::fabs(a - b);
  if (std::fabs(a) <= kTolerance || std::fabs(b) <= kTolerance) return d <= kTolerance;
  return d / std::fabs(a) <= kTolerance && d / std::fabs(b) <= kTolerance;
}

bool close3(const double* a, const double* b) { return close(a[0], b[0]) && close(a[1], b[1]) && close(a[2], b[2]); }

// The guards alive in the process, so that a constraint going away can leave them; constraints of
// universes on other threads go away there.
std::mutex sGuardsMutex;
std::vector<ScopedConstraintAttachmentCheck*> sGuards;

}  // namespace

void ScopedConstraintAttachmentCheck::forget(const ZyConstraint* constraint) {
  std::lock_guard<std::mutex> lock(sGuardsMutex);
  for (ScopedConstraintAttachmentCheck* guard : sGuards)
    for (ZyConstraint*& watched : guard->mConstraints)
      if (watched == constraint) watched = nullptr;
}

// The constraints of the part's whole island are watched: its merge root's, then every
// member's in the root's order (a constraint on several of them once per part).
ScopedConstraintAttachmentCheck::ScopedConstraintAttachmentCheck(ZyPart* part) {
  {
    std::lock_guard<std::mutex> lock(sGuardsMutex);
    sGuards.push_back(this);
  }
  if (!part) return;
  const ZyPart* root = part->getMergeRoot();
  watch(root);
  const ZyPartMergeData* data = root->_getMergeData();
  for (const ZyPartMergeData* k = data ? data->getFirstChild() : nullptr; k; k = k->getNextSibling()) watch(k->getPart());
}

void ScopedConstraintAttachmentCheck::watch(const ZyPart* part) {
  for (size_t i = 0; i < part->getConstraintCount(); ++i)
    if (ZyConstraint* c = part->getConstraint(i)) {
      mConstraints.push_back(c);
      mData.push_back(record(*c));
    }
}

// Empty slots have no part frame to keep: they are skipped and leave their row zero.
AttachmentData ScopedConstraintAttachmentCheck::record(const ZyConstraint& constraint) {
  AttachmentData data;
  data.count = std::min(constraint.getPartSlotCount(), 6);
  for (int i = 0; i < data.count; ++i) {
    if (!constraint.getPart(i)) continue;
    constraint.getPartAttachmentPositionRel(i, data.positions[i]);
    constraint.getPartAttachmentAxesRel(i, data.primaryAxes[i], data.secondaryAxes[i]);
  }
  return data;
}

bool ScopedConstraintAttachmentCheck::matches(const AttachmentData& recorded, const AttachmentData& current) {
  if (recorded.count != current.count) return false;
  for (int i = 0; i < recorded.count; ++i)
    if (!close3(recorded.positions[i], current.positions[i]) || !close3(recorded.primaryAxes[i], current.primaryAxes[i]) ||
        !close3(recorded.secondaryAxes[i], current.secondaryAxes[i]))
      return false;
  return true;
}

// A watched constraint that went away inside the scope has nothing left to check.
ScopedConstraintAttachmentCheck::~ScopedConstraintAttachmentCheck() {
  {
    std::lock_guard<std::mutex> lock(sGuardsMutex);
    sGuards.erase(std::find(sGuards.begin(), sGuards.end(), this));
  }
  for (size_t k = 0; k < mConstraints.size(); ++k) {
    const ZyConstraint* c = mConstraints[k];
    if (!c || matches(mData[k], record(*c))) continue;
    ZyAssertImplementation("zy/src/ConstraintAttachmentCheck", __LINE__, "attachments unchanged",
                           "Zy::internal::ScopedConstraintAttachmentCheck: attachment error in constraint with name "
                           "'%s'.\n",
                           c->getName());
  }
}

}  // namespace Zy::internal
