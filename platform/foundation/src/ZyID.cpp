#include <ZyFoundation/ZyID.h>

#include <deque>
#include <mutex>
#include <unordered_map>

namespace Zy {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, int> ids;
  std::deque<std::string> texts;  // deque: references stay valid as it grows
};
Registry& registry() {
  static Registry* r = new Registry;  // lives to process exit; ids may be read from static destructors
  return *r;
}

}  // namespace

void ZyID::_init(const char* name) {
  if (!name) {
    mId = -1;
    return;
  }
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto [it, inserted] = r.ids.try_emplace(name, static_cast<int>(r.texts.size()));
  if (inserted) r.texts.emplace_back(name);
  mId = it->second;
}

const std::string& ZyID::str() const {
  static const std::string empty;
  if (mId < 0) return empty;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.texts[static_cast<size_t>(mId)];
}

}  // namespace Zy
