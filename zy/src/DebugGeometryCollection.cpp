#include <Zy/DebugGeometryCollection>

#include <ZyFoundation/ZyLog.h>

#include <algorithm>

namespace ZyDebugging {

DebugGeometryCollection::~DebugGeometryCollection() {
  // Each distinct drawable once.
  Zy::ZyArray<Geometry*> distinct(mDrawables);
  mDrawables.clear();
  std::sort(distinct.begin(), distinct.end());
  Geometry** last = std::unique(distinct.begin(), distinct.end());
  for (Geometry** it = distinct.begin(); it != last; ++it) delete *it;
}

void DebugGeometryCollection::add(Geometry* drawable) {
  if (drawable == nullptr) {
    Zy::LogDebug("DebugGeometryCollection::add: null drawable.\n");
    return;
  }
  if (drawable->lifetime < 1) {
    Zy::LogDebug("DebugGeometryCollection::add: trying to add a drawable with 0 lifetime\n");
    return;
  }
  if (std::find(mDrawables.begin(), mDrawables.end(), drawable) != mDrawables.end()) {
    // Listed twice it would be aged twice per step and deleted while still listed.
    Zy::LogDebug("DebugGeometryCollection::add: drawable already in the collection.\n");
    return;
  }
  mDrawables.push_back(drawable);
  drawable->transform(mTransform);
  if (drawable->scalable) drawable->scale(mScale);
}

void DebugGeometryCollection::preStep() {
  mScratch = mDrawables;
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
  if (&t == &mTransform) return;  // no change of placement
  Zy::ZyTransform change = t;
  change.preCompoundWithInverse(mTransform);  // back from the old placement, then to the new one
  _transform(change);
  mTransform = t;
}

void DebugGeometryCollection::setScale(double s) {
  if (!(s > 0.0)) {
    // The next change of scale divides by the current one.
    Zy::LogDebug("DebugGeometryCollection::setScale: the scale must be positive.\n");
    return;
  }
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
