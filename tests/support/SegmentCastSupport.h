#pragma once
// What the segment-cast tests share: a fresh collision layer with the primitive types and their
// interactions (segment casts included), and a hit record filled with a pattern so that the
// fields a cast leaves alone can be told.
#include <cstring>

#include "QelcCore.h"
#include "QelcPairQueries.h"
#include "QelcPrimitives.h"
#include "QelcRegisterInteractions.h"

namespace ZyTest {

inline void startCollisionWithPrimitiveCasts() {
  QelcTerm();
  QelcInit(20, 20);
  QelcPrimitivesRegisterTypes();
  QelcPrimitivesRegisterInteractions();
}

inline QelcLineSegIntersectResult markedHit() {
  QelcLineSegIntersectResult r;
  std::memset(static_cast<void*>(&r), 0x5a, sizeof r);
  return r;
}

}  // namespace ZyTest
