#include "QeldsFrame.h"

#include <ZyFoundation/ZyLog.h>

#include <new>

#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelMemoryPool.h"
#include "QeldsParameters.h"
#include "ZyConstraintSolverRegistry.h"
#include "constraint_solver.h"

QeldsFrame::QeldsFrame() : lcpFunctions{}, solvers{}, lcpFunctionCount(1) {
  lcpFunctions[0] = cycle_detect_lcp_solver;
}

lcp_fn QeldsFrame::lcpFunction(int index) const {
  return index >= 0 && index < lcpFunctionCount ? lcpFunctions[index] : nullptr;
}

constraint_solver* QeldsFrame::solver(int id) const {
  return id >= 0 && id < kQeldsFrameSolverSlots ? solvers[id] : nullptr;
}

namespace {

// One instance of every registered solver, in the slot of its registry id.
void fillSolvers(QeldsFrame* frame) {
  Zy::ZyConstraintSolverRegistry* registry = Zy::ZyConstraintSolverRegistry::instance();
  for (Zy::ZyConstraintSolverFactory* factory : registry->getFactories()) {
    const uint32_t id = registry->getId(factory->getName());
    constraint_solver* solver = factory->create();
    if (id >= static_cast<uint32_t>(kQeldsFrameSolverSlots)) {
      delete solver;  // no slot for it: the frame could never pick it
    } else if (solver) {
      frame->solvers[id] = solver;
      solver->frameSlot = &frame->solvers[id];
    }
  }
}

template <class T>
T* constructInTable(const char* what) {
  void* block = QelMemoryAPI->create(sizeof(T));
  if (!block) {
    Zy::LogError("QeldsFrameCreate: Cannot allocate %zu bytes for the %s.\n", sizeof(T), what);
    return nullptr;
  }
  return new (block) T();
}

template <class T>
void destroyInTable(T* object) {
  object->~T();
  QelMemoryAPI->destroy(object);
}

}  // namespace

bool QeldsFrameCreate(QeldsParameters* params) {
  QEL_REFUSE_NULL(params, false, "Parameters");
  // Keeps the three built-in registrations linked in.
  StandardCtSolverInit();
  IterativeCtSolverInit();
  HybridDirectIterativeCtSolverInit();
  if (!params->frame) {
    params->frame = constructInTable<QeldsFrame>("solver frame");
    if (params->frame) fillSolvers(params->frame);
  }
  if (!params->memoryPool) params->memoryPool = constructInTable<QelMemoryPool>("solver memory pool");
  return params->frame && params->memoryPool;
}

// The matrix goes before the pool: it gives its arrays back through the pool.
void QeldsFrameDestroy(QeldsParameters* params) {
  QEL_REFUSE_NULL(params, , "Parameters");
  if (QeldsFrame* frame = params->frame) {
    // Each solver empties its slot as it goes; a slot whose solver its factory deleted is empty.
    for (constraint_solver* solver : frame->solvers) delete solver;
    frame->matrix.destroy();
    destroyInTable(frame);
    params->frame = nullptr;
  }
  if (params->memoryPool) {
    destroyInTable(params->memoryPool);
    params->memoryPool = nullptr;
  }
}
