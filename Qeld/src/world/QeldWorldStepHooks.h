#pragma once
// What the world step needs of the frame and the universe, which are written above the low
// layer. The links are weak, as QeldsFrameThreadPool.h does it for the solvers' thread pool: the
// high layer defines them, and a step that finds one undefined does without it. So does a step
// without a frame: no stepper callback runs, the step is never aborted and the per-partition
// work runs on the calling thread.
struct QeldWorld;
namespace Zy {
class ZyUniverse;
}

// The current frame's stepper option: preUpdateForce / postUpdateForce(world, first, last) of the
// slice of partitions first .. last - 1. Nothing without a frame.
void QeldWorldStepPreUpdateForce(QeldWorld* world, int first, int last) __attribute__((weak));
void QeldWorldStepPostUpdateForce(QeldWorld* world, int first, int last) __attribute__((weak));
// The current frame's getStepAborted(); false without a frame.
bool QeldWorldStepAborted() __attribute__((weak));
// The universe's getGlobalCouplingSolverGroup(): the solver group of secondary partitions,
// negative when none is set. Left to the universe to define.
int QeldWorldUniverseGlobalCouplingSolverGroup(const Zy::ZyUniverse* universe) __attribute__((weak));

// The calls the step makes: each one only when its link is defined.
inline void QeldWorldCallPreUpdateForce(QeldWorld* world, int first, int last) {
  if (QeldWorldStepPreUpdateForce) QeldWorldStepPreUpdateForce(world, first, last);
}
inline void QeldWorldCallPostUpdateForce(QeldWorld* world, int first, int last) {
  if (QeldWorldStepPostUpdateForce) QeldWorldStepPostUpdateForce(world, first, last);
}
inline bool QeldWorldFrameStepAborted() { return QeldWorldStepAborted && QeldWorldStepAborted(); }
// -1 for a world without a universe or before the universe defines its link.
inline int QeldWorldGlobalCouplingSolverGroup(const Zy::ZyUniverse* universe) {
  if (!universe || !QeldWorldUniverseGlobalCouplingSolverGroup) return -1;
  return QeldWorldUniverseGlobalCouplingSolverGroup(universe);
}
