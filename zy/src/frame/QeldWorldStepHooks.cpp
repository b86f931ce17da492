// The world step's links to the frame (QeldWorldStepHooks.h): the stepper option's per-slice
// callbacks and the step-aborted flag of the current frame. Without a frame they do nothing.
#include "QeldWorldStepHooks.h"

#include <Zy/ZyFrame>
#include <Zy/ZyFrameStepperOption>

namespace {

Zy::ZyFrameStepperOption* currentStepperOption() {
  Zy::ZyFrame* frame = Zy::ZyFrame::currentInstance();
  return frame ? frame->getStepperOption() : nullptr;
}

}  // namespace

void QeldWorldStepPreUpdateForce(QeldWorld* world, int first, int last) {
  if (Zy::ZyFrameStepperOption* option = currentStepperOption()) option->preUpdateForce(world, first, last);
}

void QeldWorldStepPostUpdateForce(QeldWorld* world, int first, int last) {
  if (Zy::ZyFrameStepperOption* option = currentStepperOption()) option->postUpdateForce(world, first, last);
}

bool QeldWorldStepAborted() {
  const Zy::ZyFrame* frame = Zy::ZyFrame::currentInstance();
  return frame && frame->getStepAborted();
}
