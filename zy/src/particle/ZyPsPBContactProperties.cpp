// Contact parameters of position-based contacts, clamped from a contact material.
#include <Zy/ZyMaterialBase>
#include <Zy/ZyPsPBContactProperties>

#include "QelCheck.h"

#include <algorithm>

namespace Zy {

namespace {

constexpr const char* kScope = "ZyPsPBContactProperties";

double clampTo(const ZyPsPBContactProperties::Limits& limits, double value) {
  // A NaN value fails the comparison inside std::min and comes out as limits.maximum, so the
  // result is within the limits for every input.
  return std::max(limits.minimum, std::min(limits.maximum, value));
}

// The compliance read from a material is bounded by the reciprocals of the stiffness limits,
// so that a rigid material (compliance 0) still has a finite inverse.
const ZyPsPBContactProperties::Limits kComplianceLimits = {1.0 / 1e30, 1.0 / 1e-30};

}  // namespace

// The minimum is above zero so that a clamped stiffness can be inverted: 1 / 1e-30 gives a
// compliance of 1e30, not infinity.
const ZyPsPBContactProperties::Limits ZyPsPBContactProperties::kStiffnessLimits = {1e-30, 1e30};
const ZyPsPBContactProperties::Limits ZyPsPBContactProperties::kDampingLimits = {0.0, 1e30};
const ZyPsPBContactProperties::Limits ZyPsPBContactProperties::kFrictionCoefficientLimits = {0.0, 1e30};
const ZyPsPBContactProperties::Limits ZyPsPBContactProperties::kStaticFrictionScaleLimits = {0.0, 1e30};
const ZyPsPBContactProperties::Limits ZyPsPBContactProperties::kAdhesionLimits = {0.0, 1e30};

// Each value passes through clampTo, so the contact laws can rely on the limits without checking
// them again.
void ZyPsPBContactProperties::fromMaterial(const ZyMaterialBase* material) {
  QEL_REFUSE_IN(kScope, !material, , "Material is null.\n");
  const auto axis = ZyMaterialBase::kFrictionAxisLinearPrimary;
  frictionCoefficient = clampTo(kFrictionCoefficientLimits, material->getFrictionCoefficient(axis));
  staticFrictionScale = clampTo(kStaticFrictionScaleLimits, material->getStaticFrictionScale(axis));
  damping = clampTo(kDampingLimits, material->getDamping());
  // The inner clamp comes before the division, so compliance 0 becomes 1e-30 and then a stiffness
  // of about 1e30. A compliance of 0.001 lies within both ranges and gives 1000.
  stiffness = clampTo(kStiffnessLimits, 1.0 / clampTo(kComplianceLimits, material->getCompliance()));
  adhesion = clampTo(kAdhesionLimits, material->getAdhesiveForce());
}

void ZyPsPBContactProperties::toMaterial(ZyMaterialBase* material) const {
  QEL_REFUSE_IN(kScope, !material, , "Material is null.\n");
  const auto axis = ZyMaterialBase::kFrictionAxisLinear;
  material->setFrictionModel(axis, ZyMaterialBase::kFrictionModelScaledBox);
  material->setFrictionCoefficient(axis, frictionCoefficient);
  material->setStaticFrictionScale(axis, staticFrictionScale);
  material->setDamping(damping);
  // This needs a nonzero stiffness, which fromMaterial guarantees through its lower limit; a value
  // written straight to the field has no such guarantee.
  material->setCompliance(1.0 / stiffness);
  material->setAdhesiveForce(adhesion);
}

}  // namespace Zy
