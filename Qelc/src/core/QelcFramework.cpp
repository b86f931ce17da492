#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"
#include "QelMemoryAPI.h"
#include "QelcCore.h"
#include "QelcCoreInternal.h"
#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcRequest.h"

QelcFramework* gQelcFramework = nullptr;

std::recursive_mutex& QelcCoreMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

QelcFramework* QelcInit(int typeCount, int modelCount) {
  QelcCoreLock lock(QelcCoreMutex());
  QEL_REFUSE_IF(typeCount < 0 || typeCount > kQelcMaxTypeIds - kQelcSpareTypeIds, nullptr,
                "The type count %d must lie in [0, %d].\n", typeCount, kQelcMaxTypeIds - kQelcSpareTypeIds);
  QEL_REFUSE_IF(modelCount < 0, nullptr, "The model count %d is negative.\n", modelCount);
  auto* framework = static_cast<QelcFramework*>(QelMemoryAPI->create(sizeof(QelcFramework)));
  if (!framework) {
    Zy::LogError("QelcInit: Allocation failed for the framework record.\n");
    return nullptr;
  }
  framework->refCount = 0;
  framework->termActions = nullptr;
  framework->defaultContactTolerance = static_cast<double>(0.005f);
  gQelcFramework = framework;

  // Each part reports its own failed allocation; what was made before it is undone here.
  const bool registry = QelcGeometryInit(typeCount);
  const bool pool = registry && QelcModelInit(modelCount);
  const bool table = pool && QelcInteractionTableInit(typeCount + kQelcSpareTypeIds);
  if (!table) {
    if (pool) QelcModelTerm();
    if (registry) QelcGeometryTerm();
    QelMemoryAPI->destroy(framework);
    gQelcFramework = nullptr;
    return nullptr;
  }
  // The process-wide settings change only once nothing can fail any more.
  QelcRequestDefaultInit();
  QelcSetHelloCallback(nullptr, nullptr);
  framework->refCount = 1;
  return framework;
}

// The check and the creation under one lock: worlds starting on two threads at once make one
// framework, not two of which the second frees the first's tables.
void QelcDefaultInit() {
  QelcCoreLock lock(QelcCoreMutex());
  if (!gQelcFramework) QelcInit(20, 20);
}

uint32_t QelcFrameRef() {
  QelcCoreLock lock(QelcCoreMutex());
  if (!gQelcFramework) return 0;
  return ++gQelcFramework->refCount;
}

uint32_t QelcFrameUnref() {
  QelcCoreLock lock(QelcCoreMutex());
  if (!gQelcFramework) return 0;
  const uint32_t count = --gQelcFramework->refCount;
  if (count == 0) QelcTerm();
  return count;
}

uint32_t QelcFrameGetRef() {
  QelcCoreLock lock(QelcCoreMutex());
  return gQelcFramework ? gQelcFramework->refCount : 0;
}

void QelcTerm() {
  QelcCoreLock lock(QelcCoreMutex());
  QelcFramework* framework = gQelcFramework;
  if (!framework) return;
  QelcGeometryTerm();
  QelcModelTerm();
  QelcInteractionTableTerm();
  // Newest first; an action sees the record but no longer the tables.
  while (QelcTermActionNode* node = framework->termActions) {
    node->action(framework);
    framework->termActions = node->next;
    QelMemoryAPI->destroy(node);
  }
  QelMemoryAPI->destroy(framework);
  gQelcFramework = nullptr;
}

int QelcRegisterTermAction(QelcTermActionFn action) {
  QEL_REFUSE_NULL(action, 0, "Action");
  QelcCoreLock lock(QelcCoreMutex());
  QEL_REFUSE_IF(!gQelcFramework, 0, "No framework exists.\n");
  auto* node = static_cast<QelcTermActionNode*>(QelMemoryAPI->create(sizeof(QelcTermActionNode)));
  if (!node) {
    Zy::LogError("QelcRegisterTermAction: Allocation failed for a term action.\n");
    return 0;
  }
  node->action = action;
  node->next = gQelcFramework->termActions;
  gQelcFramework->termActions = node;
  return 1;
}
