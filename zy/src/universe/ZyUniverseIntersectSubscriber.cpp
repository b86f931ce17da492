// The base of intersect subscribers: the destruction callbacks through which the lists holding
// a subscriber learn of its end.
#include <Zy/ZyUniverse>

#include <algorithm>
#include <utility>

namespace Zy {

std::atomic<int> ZyUniverse::IntersectSubscriber::Callback::next{0};

// The callbacks are taken out first: each one may unregister itself (a list removing the
// subscriber) while they run.
ZyUniverse::IntersectSubscriber::~IntersectSubscriber() {
  std::vector<Callback> callbacks = std::move(mCallbacks);
  mCallbacks.clear();
  for (const Callback& c : callbacks)
    if (c.callback) c.callback();
}

int ZyUniverse::IntersectSubscriber::registerDestructionCallback(const std::function<void()>& callback) {
  const int id = Callback::next.fetch_add(1, std::memory_order_relaxed);
  mCallbacks.push_back(Callback{id, callback});
  return id;
}

void ZyUniverse::IntersectSubscriber::unregisterDestructionCallback(int id) {
  const auto at = std::find_if(mCallbacks.begin(), mCallbacks.end(), [id](const Callback& c) { return c.id == id; });
  if (at != mCallbacks.end()) mCallbacks.erase(at);
}

}  // namespace Zy
