#include <Zy/ZyCheckForceKinematicPart>
#include <Zy/ZyConstraint>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>

namespace Zy {

bool ZyCheckForceKinematicPart::preUpdateForceCheck() {
  ZyFrameForEachUniverse([this](ZyUniverse* universe) { checkUniverse(universe); });
  return true;
}

namespace {

bool bothDynamic(const ZyPart* a, const ZyPart* b) {
  return a && b && a->getEffectiveControl() == ZyPart::kControlDynamic &&
         b->getEffectiveControl() == ZyPart::kControlDynamic;
}

}  // namespace

// Of two dynamic parts with masses m1, m2 and T the threshold, the first is forced kinematic for
// the pair when m1 / m2 > T, the second when m2 / m1 > T. A contact otherwise stays as it is, a
// constraint is released (-1).
void ZyCheckForceKinematicPart::checkUniverse(ZyUniverse* universe) {
  const double t = mMassRatioThreshold;
  for (auto it = universe->dynamicsContactBegin(); it != universe->dynamicsContactEnd(); ++it) {
    ZyDynamicsContact* contact = *it;
    ZyPart* a = nullptr;
    ZyPart* b = nullptr;
    contact->getPartPair(&a, &b);
    if (!bothDynamic(a, b)) continue;
    const double m1 = a->getMass(), m2 = b->getMass();
    if (m1 / m2 > t)
      contact->setForcePartKinematicResponse(a);
    else if (m2 / m1 > t)
      contact->setForcePartKinematicResponse(b);
  }
  for (auto it = universe->enabledConstraintsBegin(); it != universe->enabledConstraintsEnd(); ++it) {
    ZyConstraint* c = *it;
    if (c->getPartSlotCount() != 2 || c->getPartCount() != 2) continue;
    const ZyPart* a = c->getPart(0);
    const ZyPart* b = c->getPart(1);
    if (!bothDynamic(a, b)) continue;
    const double m1 = a->getMass(), m2 = b->getMass();
    c->setForcePartKinematicResponseIndex(m1 / m2 > t ? 0 : m2 / m1 > t ? 1 : -1);
  }
}

}  // namespace Zy
