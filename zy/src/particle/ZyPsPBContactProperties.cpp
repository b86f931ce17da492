// Contact parameters of position-based contacts, clamped from a contact material.
#include <Zy/ZyMaterialBase>
#include <Zy/ZyPsPBContactProperties>

#include "QelCheck.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace Zy {

namespace {

constexpr const char* kScope = "ZyPsPBContactProperties";

double clampTo(const ZyPsPBContactProperties::Limits& limits, double value) {
  return std::max(limits.minimum, std::min(limits.maximum, value));
}

// The compliance read from a material is bounded by the reciprocals of the stiffness limits,
// so that a rigid material (compliance 0) still has a finite inverse.
const ZyPsPBContactProperties::Limits kComplianceLimits = {1.0 / 1e30, 1.0 / 1e-30};

bool anyNaN(std::initializer_list<double> values) {
  for (double v : values)
    if (std::isnan(v)) return true;
  return false;
}

}  // namespace

const ZyPsPBContactProperties::Limits ZyPsPBContactProperties::kStiffnessLimits = {1e-30, 1e30};
const ZyPsPBContactProperties::Limits ZyPsPBContactProperties::kDampingLimits = {0.0, 1e30};
const ZyPsPBContactProperties::Limits ZyPsPBContactProperties::kFrictionCoefficientLimits = {0.0, 1e30};
const ZyPsPBContactProperties::Limits ZyPsPBContactProperties::kStaticFrictionScaleLimits = {0.0, 1e30};
const ZyPsPBContactProperties::Limits ZyPsPBContactProperties::kAdhesionLimits = {0.0, 1e30};

void ZyPsPBContactProperties::fromMaterial(const ZyMaterialBase* material) {
  QEL_REFUSE_IN(kScope, !material, , "Material is null.\n");
  const auto axis = ZyMaterialBase::kFrictionAxisLinearPrimary;
  const double friction = material->getFrictionCoefficient(axis), staticScale = material->getStaticFrictionScale(axis);
  const double damp = material->getDamping(), compliance = material->getCompliance();
  const double adhesive = material->getAdhesiveForce();
  // A NaN has no place between the limits (the clamp would make it the maximum).
  QEL_REFUSE_IN(kScope, anyNaN({friction, staticScale, damp, compliance, adhesive}), ,
                "A material value is not a number.\n");
  frictionCoefficient = clampTo(kFrictionCoefficientLimits, friction);
  staticFrictionScale = clampTo(kStaticFrictionScaleLimits, staticScale);
  damping = clampTo(kDampingLimits, damp);
  stiffness = clampTo(kStiffnessLimits, 1.0 / clampTo(kComplianceLimits, compliance));
  adhesion = clampTo(kAdhesionLimits, adhesive);
}

void ZyPsPBContactProperties::toMaterial(ZyMaterialBase* material) const {
  QEL_REFUSE_IN(kScope, !material, , "Material is null.\n");
  QEL_REFUSE_IN(kScope, anyNaN({frictionCoefficient, staticFrictionScale, stiffness, damping, adhesion}), ,
                "A contact value is not a number.\n");
  const auto axis = ZyMaterialBase::kFrictionAxisLinear;
  material->setFrictionModel(axis, ZyMaterialBase::kFrictionModelScaledBox);
  material->setFrictionCoefficient(axis, frictionCoefficient);
  material->setStaticFrictionScale(axis, staticFrictionScale);
  material->setDamping(damping);
  material->setCompliance(1.0 / stiffness);
  material->setAdhesiveForce(adhesion);
}

}  // namespace Zy
