// One entry of the bridge's response table.
#include <Zy/ZyResponseActive>
#include <Zy/ZyResponseGoodbye>
#include <Zy/ZyResponseHello>
#include <Zy/ZyResponseNotify>
#include <Zy/ZyResponsePair>

#include <utility>

namespace Zy {

ZyResponsePair::ZyResponsePair() = default;

ZyResponsePair::ZyResponsePair(const ZyResponsePair& other)
    : hello(other.hello),
      active(other.active),
      goodbye(other.goodbye),
      notify(other.notify),
      processed(other.processed) {}

ZyResponsePair::ZyResponsePair(ZyResponsePair&& other) noexcept
    : hello(std::move(other.hello)),
      active(std::move(other.active)),
      goodbye(std::move(other.goodbye)),
      notify(std::move(other.notify)),
      processed(other.processed) {}

// Each handle takes its new functor before it lets the old one go, so self-assignment is safe.
ZyResponsePair& ZyResponsePair::operator=(const ZyResponsePair& other) {
  hello = other.hello;
  active = other.active;
  goodbye = other.goodbye;
  notify = other.notify;
  processed = other.processed;
  return *this;
}

ZyResponsePair::~ZyResponsePair() = default;

void ZyResponsePair::reset() {
  hello = nullptr;
  active = nullptr;
  goodbye = nullptr;
  notify = nullptr;
  processed = false;
}

}  // namespace Zy
