#pragma once
// A scope guard for operations on a part that must leave the relative attachments of the
// constraints around it unchanged (merging): it records, per constraint of the part's merge root
// and of the parts merged into it, the relative position and axes of each slot that holds a part
// (at most the first 6 slots), and on leaving the scope reports through the assertion hook every
// constraint whose record no longer matches within 1e-5 (relative where both values exceed it).
#include <Zy/ZyArray>

#include <cstdint>

namespace Zy {

class ZyConstraint;
class ZyPart;

namespace internal {

struct AttachmentData {
  double positions[6][3] = {};
  double primaryAxes[6][3] = {};
  double secondaryAxes[6][3] = {};
  int32_t count = 0;
};

class ScopedConstraintAttachmentCheck {
 public:
  explicit ScopedConstraintAttachmentCheck(ZyPart* part);
  ~ScopedConstraintAttachmentCheck();
  ScopedConstraintAttachmentCheck(const ScopedConstraintAttachmentCheck&) = delete;
  ScopedConstraintAttachmentCheck& operator=(const ScopedConstraintAttachmentCheck&) = delete;

  static AttachmentData record(const ZyConstraint& constraint);
  static bool matches(const AttachmentData& recorded, const AttachmentData& current);

 private:
  ZyArray<ZyConstraint*> mConstraints;
  ZyArray<AttachmentData> mData;
};

}  // namespace internal
}  // namespace Zy
