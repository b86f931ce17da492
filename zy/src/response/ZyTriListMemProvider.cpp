/*
 * Keeps triangle lists with preallocated buffers for clients identified by an opaque pointer, all
 * in one process-wide provider. A client registers first, then fetches its lists by index, may ask
 * for more, and unregisters to have them destroyed. One mutex guards the client map in these
 * calls, but not the use of a list once it has been handed out. At program exit the destructor
 * raises a flag that late callers can test before they touch the provider.
 */
#include <Zy/ZyTriListMemProvider>
#include <ZyFoundation/ZyLog.h>

#include "QelMemoryAPI.h"
#include "QelcTriangleList.h"

namespace Zy {

namespace {
// Static destruction runs in reverse order of construction: a universe made before the
// provider's first use ends after it.
bool gProviderDestroyed = false;
}  // namespace

ZyTriListMemProvider* ZyTriListMemProvider::instance() {
  static ZyTriListMemProvider provider;
  return &provider;
}

// Reads a plain global instead of the provider, so it can be called after the provider's
// destruction and does not construct one.
bool ZyTriListMemProvider::isAlive() { return !gProviderDestroyed; }

ZyTriListMemProvider::ZyTriListMemProvider() : mDefaultList(createTriList(kDefaultTriangleMaxCount)) {}

ZyTriListMemProvider::~ZyTriListMemProvider() {
  gProviderDestroyed = true;
  for (auto& client : mClients)
    for (QelcTriangleList* list : client.second) destroyTriList(list);
  mClients.clear();
  destroyTriList(mDefaultList);
}

// A list that is not null may still have no buffer: this happens when n is below 1 or when memory
// for the triangles runs out.
QelcTriangleList* ZyTriListMemProvider::createTriList(int n) {
  QelcTriangleList* list = QelcTriangleListCreate(nullptr, 0.0, 0.0, 0.0);
  if (!list || n < 1) return list;
  auto* buffer = static_cast<QelcUserTriangle*>(QelMemoryAPI->create(sizeof(QelcUserTriangle) * size_t(n)));
  if (!buffer) {
    LogError("ZyTriListMemProvider::createTriList: no memory for %d triangles.\n", n);
    return list;
  }
  // The allocator is asked for bytes, so each triangle record must be initialized before the list
  // takes the buffer.
  for (int i = 0; i < n; ++i) QelcUserTriangleInit(&buffer[i]);
  QelcTriangleListSetList(list, buffer, 0, uint32_t(n));
  return list;
}

void ZyTriListMemProvider::destroyTriList(QelcTriangleList* list) {
  if (!list) return;
  // The buffer goes first, because its address is read from the list.
  QelMemoryAPI->destroy(list->triangles);
  QelcTriangleListDestroy(list);
}

void ZyTriListMemProvider::registerClient(void* client, int count, int size) {
  std::lock_guard<std::mutex> lock(mMutex);
  // A second registration changes nothing, even with a larger count or size; addTriLists() is the
  // way to get more.
  if (mClients.count(client)) return;
  std::vector<QelcTriangleList*>& lists = mClients[client];
  for (int i = 0; i < count; ++i) lists.push_back(createTriList(size));
}

void ZyTriListMemProvider::unregisterClient(void* client) {
  std::lock_guard<std::mutex> lock(mMutex);
  auto it = mClients.find(client);
  if (it == mClients.end()) return;
  for (QelcTriangleList* list : it->second) destroyTriList(list);
  mClients.erase(it);
}

// The count is the total wanted, not the number to add: a client with 2 lists that asks for 5 gets
// 3 more, and one that asks for 2 gets none. Lists already there keep their size.
void ZyTriListMemProvider::addTriLists(void* client, int count, int size) {
  std::lock_guard<std::mutex> lock(mMutex);
  auto it = mClients.find(client);
  if (it == mClients.end()) return;
  while (int(it->second.size()) < count) it->second.push_back(createTriList(size));
}

int ZyTriListMemProvider::getTriListCount(void* client) const {
  std::lock_guard<std::mutex> lock(mMutex);
  auto it = mClients.find(client);
  // An unknown client and one registered with no lists both give 0; isRegistered() tells them
  // apart.
  return it == mClients.end() ? 0 : int(it->second.size());
}

bool ZyTriListMemProvider::isRegistered(void* client) const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mClients.count(client) != 0;
}

QelcTriangleList* ZyTriListMemProvider::getTriList(void* client, int k) const {
  std::lock_guard<std::mutex> lock(mMutex);
  auto it = mClients.find(client);
  if (it == mClients.end()) {
    ZY_ASSERT(false, "ZyTriListMemProvider::getTriList client not registered.\n");
    return nullptr;
  }
  if (k < 0 || size_t(k) >= it->second.size()) {
    ZY_ASSERT(false, "ZyTriListMemProvider::getTriList: indices out of range.\n");
    return nullptr;
  }
  // The lock ends on return, so the client must not be unregistered while the list is in use.
  return it->second[size_t(k)];
}

}  // namespace Zy
