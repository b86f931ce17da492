#include <Zy/ZyUserData>

#include <climits>
#include <cmath>
#include <sstream>

namespace Zy {

ZyUserData::ZyUserData(const std::string& name) { setName(name); }

ZyUserData::ZyUserData(const std::string& name, bool value) : ZyUserData(name) { setValueBoolean(value); }
ZyUserData::ZyUserData(const std::string& name, const std::string& value) : ZyUserData(name) {
  setValueString(value);
}
ZyUserData::ZyUserData(const std::string& name, const char* value) : ZyUserData(name) {
  setValueString(value ? value : "");
}
ZyUserData::ZyUserData(const std::string& name, int value) : ZyUserData(name) { setValueInteger(value); }
ZyUserData::ZyUserData(const std::string& name, double value) : ZyUserData(name) { setValueReal(value); }
ZyUserData::ZyUserData(const std::string& name, const Vector3& value) : ZyUserData(name) {
  setValueZyVector3(value);
}
ZyUserData::ZyUserData(const std::string& name, const ZyColor& value) : ZyUserData(name) { setValueZyColor(value); }
ZyUserData::ZyUserData(const std::string& name, const ZyTransform& value) : ZyUserData(name) {
  setValueZyTransform(value);
}
ZyUserData::ZyUserData(const std::string& name, const Quaternion& value) : ZyUserData(name) {
  setValueZyQuaternion(value);
}
ZyUserData::ZyUserData(const std::string& name, void* value) : ZyUserData(name) { setPointerVoid(value); }
ZyUserData::ZyUserData(const std::string& name, ZyAssembly* value) : ZyUserData(name) {
  setPointerZyAssembly(value);
}
ZyUserData::ZyUserData(const std::string& name, ZyPart* value) : ZyUserData(name) { setPointerZyPart(value); }
ZyUserData::ZyUserData(const std::string& name, ZyCollisionGeometry* value) : ZyUserData(name) {
  setPointerZyCollisionGeometry(value);
}
ZyUserData::ZyUserData(const std::string& name, ZyConstraint* value) : ZyUserData(name) {
  setPointerZyConstraint(value);
}
ZyUserData::ZyUserData(const std::string& name, ZyAttachment* value) : ZyUserData(name) {
  setPointerZyAttachment(value);
}
ZyUserData::ZyUserData(const std::string& name, ZyAttachmentPoint* value) : ZyUserData(name) {
  setPointerZyAttachmentPoint(value);
}
ZyUserData::ZyUserData(const std::string& name, ZyBase* value) : ZyUserData(name) { setPointerZyBase(value); }

void ZyUserData::clearValue() {
  const ZyID name = mName;
  *this = ZyUserData();
  mName = name;
}

void ZyUserData::setValueBoolean(bool value) { store(kBoolean, mInteger, value ? 1 : 0); }
void ZyUserData::setValueString(const std::string& value) { store(kString, mString, value); }
void ZyUserData::setValueInteger(int value) { store(kInteger, mInteger, value); }
void ZyUserData::setValueReal(double value) { store(kReal, mReal, value); }
void ZyUserData::setValueZyVector3(const Vector3& value) { store(kZyVector3, mVector, value); }
void ZyUserData::setValueZyTransform(const ZyTransform& value) { store(kZyTransform, mTransform, value); }
void ZyUserData::setValueZyQuaternion(const Quaternion& value) { store(kZyQuaternion, mQuaternion, value); }
void ZyUserData::setValueZyColor(const ZyColor& value) { store(kZyColor, mColor, value); }
// The eight pointer kinds share one field; the tag tells them apart.
void ZyUserData::setPointerVoid(void* value) { store(kPointerVoid, mPointer, value); }
void ZyUserData::setPointerZyAssembly(ZyAssembly* value) { store(kPointerZyAssembly, mPointer, value); }
void ZyUserData::setPointerZyPart(ZyPart* value) { store(kPointerZyPart, mPointer, value); }
void ZyUserData::setPointerZyCollisionGeometry(ZyCollisionGeometry* value) {
  store(kPointerZyCollisionGeometry, mPointer, value);
}
void ZyUserData::setPointerZyConstraint(ZyConstraint* value) { store(kPointerZyConstraint, mPointer, value); }
void ZyUserData::setPointerZyAttachment(ZyAttachment* value) { store(kPointerZyAttachment, mPointer, value); }
void ZyUserData::setPointerZyAttachmentPoint(ZyAttachmentPoint* value) {
  store(kPointerZyAttachmentPoint, mPointer, value);
}
void ZyUserData::setPointerZyBase(ZyBase* value) { store(kPointerZyBase, mPointer, value); }

bool ZyUserData::getValueBoolean() const { return mType == kBoolean && mInteger != 0; }

const std::string& ZyUserData::getValueString() const {
  static const std::string empty;
  return mType == kString ? mString : empty;
}

int ZyUserData::getValueInteger() const { return mType == kInteger ? mInteger : 0; }

double ZyUserData::getValueReal() const { return mType == kReal ? mReal : 0.0; }

const ZyUserData::Vector3& ZyUserData::getValueZyVector3() const {
  static const Vector3 zero;
  return mType == kZyVector3 ? mVector : zero;
}

const ZyTransform& ZyUserData::getValueZyTransform() const {
  return mType == kZyTransform ? mTransform : ZyTransform::kIdentity;
}

const ZyUserData::Quaternion& ZyUserData::getValueZyQuaternion() const {
  static const Quaternion defaultQuaternion;
  return mType == kZyQuaternion ? mQuaternion : defaultQuaternion;
}

const ZyColor& ZyUserData::getValueZyColor() const { return mType == kZyColor ? mColor : ZyColor::WHITE; }

void* ZyUserData::getPointerVoid() const { return pointerFor(kPointerVoid); }
ZyAssembly* ZyUserData::getPointerZyAssembly() const {
  return static_cast<ZyAssembly*>(pointerFor(kPointerZyAssembly));
}
ZyPart* ZyUserData::getPointerZyPart() const { return static_cast<ZyPart*>(pointerFor(kPointerZyPart)); }
ZyCollisionGeometry* ZyUserData::getPointerZyCollisionGeometry() const {
  return static_cast<ZyCollisionGeometry*>(pointerFor(kPointerZyCollisionGeometry));
}
ZyConstraint* ZyUserData::getPointerZyConstraint() const {
  return static_cast<ZyConstraint*>(pointerFor(kPointerZyConstraint));
}
ZyAttachment* ZyUserData::getPointerZyAttachment() const {
  return static_cast<ZyAttachment*>(pointerFor(kPointerZyAttachment));
}
ZyAttachmentPoint* ZyUserData::getPointerZyAttachmentPoint() const {
  return static_cast<ZyAttachmentPoint*>(pointerFor(kPointerZyAttachmentPoint));
}
ZyBase* ZyUserData::getPointerZyBase() const { return static_cast<ZyBase*>(pointerFor(kPointerZyBase)); }

namespace {

bool isPointerTag(int tag) { return tag >= ZyUserData::kPointerVoid && tag <= ZyUserData::kPointerZyBase; }

// Formatted stream extraction of a T from the front of text (leading blanks skipped); the
// stream's own result when nothing or too much is read (0, false, or the clamped number).
template <class T>
T extract(const std::string& text) {
  std::istringstream in(text);
  T value{};
  in >> value;
  return value;
}

int truncateToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

const char* pointerLabel(int tag) {
  static const char* const kLabels[] = {"(void *)",        "(ZyAssembly *)",   "(ZyPart *)",
                                        "(ZyCollisionGeometry *)", "(ZyConstraint *)", "(ZyAttachment *)",
                                        "(ZyAttachmentPoint *)",   "(ZyBase *)"};
  return kLabels[tag - ZyUserData::kPointerVoid];
}

}  // namespace

bool ZyUserData::asBoolean() const {
  switch (mType) {
    case kBoolean:
    case kInteger:
      return mInteger != 0;
    case kString:
      return extract<bool>(mString);  // numeric form: 0 or no number false, any other number true
    case kReal:
      return mReal != 0.0;
    default:
      return isPointerTag(mType) && mPointer != nullptr;
  }
}

int ZyUserData::asInteger() const {
  switch (mType) {
    case kBoolean:
    case kInteger:
      return mInteger;
    case kString:
      return extract<int>(mString);
    case kReal:
      return truncateToInt(mReal);
    default:
      return 0;
  }
}

double ZyUserData::asDouble() const {
  switch (mType) {
    case kBoolean:
    case kInteger:
      return static_cast<double>(mInteger);
    case kString:
      return extract<double>(mString);
    case kReal:
      return mReal;
    default:
      return 0.0;
  }
}

std::string ZyUserData::asString() const {
  std::ostringstream out;
  switch (mType) {
    case kNoValue:
      break;
    case kBoolean:
      out << (mInteger != 0 ? "true" : "false");
      break;
    case kString:
      return mString;
    case kInteger:
      out << mInteger;
      break;
    case kReal:
      out << mReal;
      break;
    case kZyVector3:
      out << "ZyVector3(" << mVector[0] << ", " << mVector[1] << ", " << mVector[2] << ")";
      break;
    case kZyTransform:
      out << "ZyTransform(";
      for (int i = 0; i < 16; ++i) out << (i ? (i % 4 ? ", " : "; ") : "") << mTransform[i];
      out << ")";
      break;
    case kZyQuaternion:
      out << "ZyQuaternion(...)";
      break;
    case kZyColor:
      out << "ZyColor(" << mColor.r << ", " << mColor.g << ", " << mColor.b << ", " << mColor.a << ")";
      break;
    default:
      if (isPointerTag(mType)) out << pointerLabel(mType) << static_cast<const void*>(mPointer);
      break;
  }
  return out.str();
}

}  // namespace Zy
