#include <Zy/DebugGeometryCollection>

#include "QelCheck.h"

#include <algorithm>
#include <cmath>

namespace ZyDebugging {

DebugGeometryCollection::~DebugGeometryCollection() {
  // Each distinct drawable once; sorted in place, so tearing down allocates nothing.
  std::sort(mDrawables.begin(), mDrawables.end());
  Geometry** last = std::unique(mDrawables.begin(), mDrawables.end());
  for (Geometry** it = mDrawables.begin(); it != last; ++it) delete *it;
  mDrawables.clear();
}

void DebugGeometryCollection::add(Geometry* drawable) {
  QEL_REFUSE_IN("DebugGeometryCollection", drawable == nullptr, , "null drawable.\n");
  QEL_REFUSE_IN("DebugGeometryCollection", drawable->lifetime < 1, , "trying to add a drawable with 0 lifetime\n");
  // Listed twice it would be aged twice per step and deleted while still listed.
  QEL_REFUSE_IN("DebugGeometryCollection", std::find(mDrawables.begin(), mDrawables.end(), drawable) != mDrawables.end(),
                , "drawable already in the collection.\n");
  mDrawables.push_back(drawable);
  drawable->transform(mTransform);
  if (drawable->scalable) drawable->scale(mScale);
}

void DebugGeometryCollection::preStep() {
  mScratch = mDrawables;
  // No memory for the working copy (logged by the array): keep every drawable, age them next step.
  if (mScratch.size() != mDrawables.size()) return;
  mDrawables.clear();
  for (Geometry* drawable : mScratch) {
    if (--drawable->lifetime > 0)
      mDrawables.push_back(drawable);
    else
      delete drawable;
  }
  mScratch.clear();
}

void DebugGeometryCollection::setTransform(const Zy::ZyTransform& t) {
  Zy::ZyTransform change = t;
  change.preCompoundWithInverse(mTransform);  // back from the old placement, then to the new one
  _transform(change);
  if (&t != &mTransform) mTransform = t;
}

void DebugGeometryCollection::setScale(double s) {
  // The next change of scale divides by the current one: 0 would divide by zero, infinity would
  // scale by 0 and then by NaN.
  QEL_REFUSE_IN("DebugGeometryCollection", !(s > 0.0 && std::isfinite(s)), , "the scale must be positive and finite.\n");
  _scale(s / mScale);
  mScale = s;
}

void DebugGeometryCollection::_transform(const Zy::ZyTransform& t) const {
  for (Geometry* drawable : mDrawables) drawable->transform(t);
}

void DebugGeometryCollection::_scale(double factor) const {
  for (Geometry* drawable : mDrawables)
    if (drawable->scalable) drawable->scale(factor);
}

}  // namespace ZyDebugging
