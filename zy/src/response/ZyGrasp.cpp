// Grasp quality: the distance from the origin to the nearest facet of the convex hull of the
// contacts' friction-cone wrenches, in six dimensions.
#include <Zy/ZyContactMaterial>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyGrasp>
#include <Zy/ZyMaterial>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyPart>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZySmartPtr>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <libqhull_r/qhull_ra.h>

#include "QelCheck.h"
#include "QelQhullRun.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyGrasp";
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kQuarterPi = 0.7853981633974483;
// Cosines beyond these count as parallel or opposite forces.
constexpr double kParallelCosine = 0.9999999;
constexpr double kSmallTotal = 1e-14;
constexpr int kWrenchDimension = 6;

using Vector = ZyMath::Vector3T<double>;
using ZyMath::Vector6;

}  // namespace

ZyGrasp::ZyGrasp(ZyUniverse* universe) : mUniverse(universe) {}

void ZyGrasp::addContacts(const ZyArray<ZyDynamicsContact*>& contacts, ZyPart* part, double coneAngle) {
  QEL_REFUSE_IN(kScope, !part, , "Part is null.\n");
  QEL_REFUSE_IN(kScope, std::isnan(coneAngle), , "Cone angle is not a number.\n");
  for (const ZyDynamicsContact* contact : contacts) {
    if (!contact) continue;
    ZyPart* first = nullptr;
    ZyPart* second = nullptr;
    contact->getPartPair(&first, &second);
    if (second == part)
      addContact(contact, 1, coneAngle);
    else if (first == part)
      addContact(contact, 0, coneAngle);
  }
}

void ZyGrasp::addContact(const ZyDynamicsContact* contact, int side, double coneAngle) {
  QEL_REFUSE_IN(kScope, !contact, , "Contact is null.\n");
  QEL_REFUSE_IN(kScope, side != 0 && side != 1, , "Side %d is neither 0 nor 1.\n", side);
  QEL_REFUSE_IN(kScope, std::isnan(coneAngle), , "Cone angle is not a number.\n");
  Vector n, p;
  contact->getNormal(n.data());
  contact->getPosition(p.data());
  if (side == 1) n = -n;
  // The cone is symmetric about n: any tangent serves, the first of the normal's plane space.
  Vector t, unused;
  n.planeSpace(t, unused);
  addWrench(n, p, t, coneAngle, contact->getPenetration());
}

// Edges e = c·n ± s·t, c·n ± s·b with b = t × n; each stored with its point, or with e × q.
void ZyGrasp::addWrench(const Vector& n, const Vector& p, const Vector& t, double coneAngle, double patchRadius) {
  QEL_REFUSE_IN(kScope, !n.isFinite() || !p.isFinite() || !t.isFinite(), , "Input is not finite.\n");
  // An infinite cone angle means π/4 like any other outside [0, π/2); an infinite radius has no point.
  QEL_REFUSE_IN(kScope, std::isnan(coneAngle) || !std::isfinite(patchRadius), ,
                "Cone angle is not a number or patch radius not finite.\n");
  double angle = coneAngle, c, s;
  if (coneAngle < 0.0 || coneAngle >= kHalfPi) {
    angle = kQuarterPi;
    c = 0.7071067811865476;
    s = 0.7071067811865475;
  } else {
    c = std::cos(coneAngle);
    s = std::sin(coneAngle);
  }
  const Vector b = t.cross(n);
  mMaxFrictionConeAngle = std::max(angle, mMaxFrictionConeAngle);
  const Vector edges[4] = {n * c + t * s, n * c - t * s, n * c + b * s, n * c - b * s};
  const bool spread = usePatch && patchRadius > 0.0;
  const Vector points[4] = {spread ? p + b * patchRadius : p, spread ? p - b * patchRadius : p,
                            spread ? p + t * patchRadius : p, spread ? p - t * patchRadius : p};
  for (int i = 0; i < 4; ++i)
    mWrenches.push_back(Vector6(edges[i], torqueAboutCentroid ? points[i] : edges[i].cross(points[i])));
}

void ZyGrasp::translateWrenchPosition(ZyArray<Vector6>& wrenches, Vector& centroid, bool normalize) {
  if (wrenches.size() == 0) return;
  Vector sum;
  for (const Vector6& w : wrenches) sum += w.getSecond();
  centroid = sum / static_cast<double>(wrenches.size());
  double total = 0.0;
  for (Vector6& w : wrenches) {
    const Vector q = w.getSecond() - centroid;
    total += q.length();
    w.setSecond(w.getFirst().cross(q));
  }
  if (!normalize || !(total > kSmallTotal)) return;
  const double scale = static_cast<double>(wrenches.size()) / total;
  for (Vector6& w : wrenches) w.setSecond(w.getSecond() * scale);
}

// x = min over pairs of f_i · f_j; the widest angle acos(x) plus the widest cone reaches π.
bool ZyGrasp::testNormalCone() const {
  double x = 1.0;
  const size_t count = mWrenches.size();
  for (size_t i = 0; i < count; ++i)
    for (size_t j = i + 1; j < count; ++j) x = std::min(x, mWrenches[i].getFirst().dot(mWrenches[j].getFirst()));
  const double angle = x >= kParallelCosine ? 0.0 : x <= -kParallelCosine ? kPi : std::acos(x);
  return angle + mMaxFrictionConeAngle >= kPi;
}

double ZyGrasp::computeGraspQuality() {
  if (mWrenches.size() < 4 || !testNormalCone()) return 0.0;
  ZyArray<Vector6> copy(mWrenches);
  if (torqueAboutCentroid) translateWrenchPosition(copy, centroid, normalizeTorque);
  QelQhullRun hull;
  double quality = 0.0;
  // Only a finished hull has facets to read: exit code 5 is qhull's internal error.
  if (hull.run(kWrenchDimension, static_cast<int>(copy.size()), copy[0].data(), "qhull Qs") == 0) {
    quality = 2.0;
    for (facetT* f = hull.state()->facet_list; f != nullptr && f->next != nullptr; f = f->next) {
      const double o = f->offset;
      quality = o >= 0.0 ? 0.0 : std::min(quality, -o);
      mFacets.push_back(GraspFacet{-o, Vector6(f->normal)});
    }
  }
  hull.releaseAndReport("ZyGrasp::computeGraspQuality");
  return quality;
}

double ZyGrasp::getMinDistance() const {
  double d = DBL_MAX;
  for (const GraspFacet& f : mFacets) d = std::min(d, f.distance);
  return d;
}

// The half-angle of the Coulomb cone |f_t| ≤ μ f_n is atan(μ).
double ZyGrasp::getFrictionConeAngleFromContactProperties(unsigned long materialId1, unsigned long materialId2) {
  const ZyContactMaterial* material = nullptr;
  if (mUniverse) {
    const ZySmartPtr<ZyRigidBodyResponseModel> model = mUniverse->getRigidBodyResponseModel();
    if (model && model->getMaterialTable()) material = model->getMaterialTable()->getContactMaterial(materialId1, materialId2);
  }
  if (!material || material->getFrictionModel(ZyMaterialBase::kFrictionAxisLinearPrimary) !=
                       ZyMaterialBase::kFrictionModelScaledBox) {
    LogWarn(
        "getFrictionConeAngleFromContactProperties: contact property should be set to kFrictionModelScaledBox for a "
        "valid friction cone angle.\n");
    return 0.0;
  }
  return std::atan(material->getFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinearPrimary));
}

double ZyGrasp::getFrictionConeAngleFromContactProperties(const ZyMaterial* material1, const ZyMaterial* material2) {
  QEL_REFUSE_IN(kScope, !material1 || !material2, 0.0, "Material is null.\n");
  return getFrictionConeAngleFromContactProperties(material1->getID(), material2->getID());
}

}  // namespace Zy
