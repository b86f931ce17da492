/*
 * Stores the surface values that materials and contact materials share: five scalars plus friction
 * values for each of five axes, all in one block that is copied and compared as a whole. Setters
 * write through setScalar or storePerAxis and then call updateValue, the hook by which a material
 * re-merges its pairs and a contact material may lock itself. Getters read through loadPerAxis.
 * Assignment and reset write the block directly and do not call the hook.
 */
#include <Zy/DumpFileHelper>
#include <Zy/ZyMaterialBase>

#include "QelCheck.h"

#include <cstring>

namespace Zy {

namespace {

constexpr int kAxisCount = ZyMaterialBase::kFrictionAxisCount;

// Stores the value on the axis, or on both linear axes for kFrictionAxisLinear; any other axis
// is refused in the setter's name and nothing is stored.
template <class V>
bool storePerAxis(V (&values)[kAxisCount], int axis, V value, const char* function) {
  // This value stands for two slots, so it is handled before the check that treats the axis as an
  // index. Setting slip on it, for example, writes the primary and the secondary linear axis but
  // triggers updateValue only once.
  if (axis == ZyMaterialBase::kFrictionAxisLinear) {
    values[ZyMaterialBase::kFrictionAxisLinearPrimary] = value;
    values[ZyMaterialBase::kFrictionAxisLinearSecondary] = value;
    return true;
  }
  // The false result keeps the setters from calling updateValue, so a refused axis causes no merge
  // and no locking.
  if (axis < 0 || axis >= kAxisCount) return QelRefuseIn("ZyMaterialBase", function, "Axis %d is not a friction axis.\n", axis);
  values[axis] = value;
  return true;
}

// Reads a single slot and has no case for kFrictionAxisLinear, since the two linear axes may hold
// different values. A refused axis is reported and yields the caller's fallback.
template <class V>
V loadPerAxis(const V (&values)[kAxisCount], int axis, V none, const char* function) {
  if (axis >= 0 && axis < kAxisCount) return values[axis];
  QelRefuseIn("ZyMaterialBase", function, "Axis %d is not a friction axis.\n", axis);
  return none;
}

// What the dump prints for the models that bound friction on an axis (0 to 4): the model's
// line and the label of its value, which is the box force or the coefficient.
struct ModelText {
  const char* model;
  const char* value;
  bool coefficient;
};
// Indexed by the friction model, so the rows must keep the order of the enum. The value strings
// are printf formats that take one double each.
constexpr ModelText kModelTexts[] = {
    {"Friction Model Box\n", "   max force            %16.6g\n", false},
    {"Friction Model Scaled Box\n", "   coefficient           %16.6g\n", true},
    {"Friction Model Box proportional Low\n", "   max accel            %16.6g\n", false},
    {"Friction Model Box proportional High\n", "   max accel            %16.6g\n", false},
    {"Friction Model Scaled Box Fast\n", "   coefficient           %16.6g\n", true},
};
// Indexed by axis; a new axis needs its label at the matching place.
constexpr const char* kAxisLabels[kAxisCount] = {
    "Axis kFrictionAxisLinearPrimary: ", "Axis kFrictionAxisLinearSecondary: ", "Axis kFrictionAxisAngularNormal: ",
    "Axis kFrictionAxisAngularPrimary: ", "Axis kFrictionAxisAngularSecondary: "};

}  // namespace

ZyMaterialBase::ZyMaterialBase(const ZyMaterialBase& other) : ZyBase(other), mBlock(other.mBlock) {}

// Only the block is assigned; the ZyBase part, and with it the name, stays. The table depends on
// that when it copies values between materials or pairs that must keep their own names. Derived
// classes that need a follow-up, such as merging dependents, do it in their own operator.
ZyMaterialBase& ZyMaterialBase::operator=(const ZyMaterialBase& other) {
  mBlock = other.mBlock;
  return *this;
}

// Goes back to the block's defaults without calling updateValue, so this call by itself neither
// re-merges dependent pairs nor locks a contact material.
void ZyMaterialBase::reset() { mBlock = Block{}; }

// Shared path of the scalar setters: the member pointer picks the field. Values are stored without
// a range check, and updateValue runs even when the value is unchanged.
void ZyMaterialBase::setScalar(double Block::*field, double value) {
  mBlock.*field = value;
  updateValue();
}
void ZyMaterialBase::setRestitution(double value) { setScalar(&Block::restitution, value); }
void ZyMaterialBase::setRestitutionThreshold(double value) { setScalar(&Block::restitutionThreshold, value); }
void ZyMaterialBase::setCompliance(double value) { setScalar(&Block::compliance, value); }
void ZyMaterialBase::setDamping(double value) { setScalar(&Block::damping, value); }
void ZyMaterialBase::setAdhesiveForce(double value) { setScalar(&Block::adhesiveForce, value); }

void ZyMaterialBase::setFrictionModel(FrictionAxis axis, FrictionModel model) {
  // The model is checked before anything is stored because it later serves as an index into
  // tables, here in the dump and in the material table's merge priorities.
  QEL_REFUSE_IN("ZyMaterialBase", model < kFrictionModelBox || model > kFrictionModelNone, ,
                "Model %d is not a friction model.\n", static_cast<int>(model));
  // The block keeps models as int, so the cast makes the value type match the array. Passing
  // __func__ lets the refusal name this setter instead of the helper.
  if (storePerAxis(mBlock.frictionModel, axis, static_cast<int>(model), __func__)) updateValue();
}
void ZyMaterialBase::setBoxFrictionForce(FrictionAxis axis, double value) {
  if (storePerAxis(mBlock.boxFrictionForce, axis, value, __func__)) updateValue();
}
void ZyMaterialBase::setSlip(FrictionAxis axis, double value) {
  if (storePerAxis(mBlock.slip, axis, value, __func__)) updateValue();
}
void ZyMaterialBase::setSlide(FrictionAxis axis, double value) {
  if (storePerAxis(mBlock.slide, axis, value, __func__)) updateValue();
}
void ZyMaterialBase::setFrictionCoefficient(FrictionAxis axis, double value) {
  if (storePerAxis(mBlock.frictionCoefficient, axis, value, __func__)) updateValue();
}
void ZyMaterialBase::setStaticFrictionScale(FrictionAxis axis, double value) {
  if (storePerAxis(mBlock.staticFrictionScale, axis, value, __func__)) updateValue();
}

// A refused axis gives model 0, kFrictionModelBox, so the result alone does not tell a refusal
// from a real box model.
ZyMaterialBase::FrictionModel ZyMaterialBase::getFrictionModel(FrictionAxis axis) const {
  return static_cast<FrictionModel>(loadPerAxis(mBlock.frictionModel, axis, 0, __func__));
}
double ZyMaterialBase::getBoxFrictionForce(FrictionAxis axis) const {
  return loadPerAxis(mBlock.boxFrictionForce, axis, 0.0, __func__);
}
double ZyMaterialBase::getSlip(FrictionAxis axis) const { return loadPerAxis(mBlock.slip, axis, 0.0, __func__); }
double ZyMaterialBase::getSlide(FrictionAxis axis) const { return loadPerAxis(mBlock.slide, axis, 0.0, __func__); }
double ZyMaterialBase::getFrictionCoefficient(FrictionAxis axis) const {
  return loadPerAxis(mBlock.frictionCoefficient, axis, 0.0, __func__);
}
double ZyMaterialBase::getStaticFrictionScale(FrictionAxis axis) const {
  return loadPerAxis(mBlock.staticFrictionScale, axis, 0.0, __func__);
}

// Axes whose model bounds friction (0 to 4) first, each with its model, value and the three
// per-axis lines; neutral and frictionless axes print nothing. Then the five scalars.
void ZyMaterialBase::dump(const char* fileName) const {
  const DumpFileHelper helper(fileName);
  FILE* file = helper.getFilePtr();
  if (!file) return;
  for (int a = 0; a < kAxisCount; ++a) {
    const int model = mBlock.frictionModel[a];
    // Besides skipping axes without a bound, this check keeps the index within the five rows of
    // kModelTexts.
    if (model < kFrictionModelBox || model > kFrictionModelScaledBoxFast) continue;
    const ModelText& text = kModelTexts[model];
    std::fputs(kAxisLabels[a], file);
    std::fputs(text.model, file);
    // Scaled models print the coefficient, the others the box force. An axis with the scaled box
    // model and coefficient 0.5 prints 0.5 and leaves its box force out.
    std::fprintf(file, text.value, text.coefficient ? mBlock.frictionCoefficient[a] : mBlock.boxFrictionForce[a]);
    std::fprintf(file, "   slip                   %16.6g\n", mBlock.slip[a]);
    std::fprintf(file, "   slide                  %16.6g\n", mBlock.slide[a]);
    std::fprintf(file, "   static friction scale  %16.6g\n", mBlock.staticFrictionScale[a]);
  }
  std::fprintf(file, "restitution               %16.6g\n", mBlock.restitution);
  std::fprintf(file, "velThreshold              %16.6g\n", mBlock.restitutionThreshold);
  std::fprintf(file, "compliance                %16.6g\n", mBlock.compliance);
  std::fprintf(file, "damping                   %16.6g\n", mBlock.damping);
  std::fprintf(file, "max_adhesive_force        %16.6g\n", mBlock.adhesiveForce);
}

// The name counts too: two materials with identical values but different names are not equal.
bool operator==(const ZyMaterialBase& a, const ZyMaterialBase& b) {
  return std::strcmp(a.getName(), b.getName()) == 0 && a.mBlock == b.mBlock;
}
bool operator!=(const ZyMaterialBase& a, const ZyMaterialBase& b) { return !(a == b); }

}  // namespace Zy
