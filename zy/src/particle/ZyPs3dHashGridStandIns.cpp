// A weak copy of the property store, for the hash grid's sorted copy until the store's own
// bodies are in the library; the real definition replaces it at link time, and this file goes
// with the other store stand-ins. Blocks as the stand-in store makes them (aligned_alloc,
// freed by its destructor).
#include <Zy/ZyStructuredArrays>

#include <cstdlib>
#include <cstring>

namespace Zy {

// stand-in: the structured-array store (particle systems)
[[gnu::weak]] ZyStructuredArrays::ZyStructuredArrays(const ZyStructuredArrays& other)
    : singleDataCount(other.singleDataCount),
      structDataCount(other.structDataCount),
      persistentStructCount(other.persistentStructCount) {
  for (int b = 0; b < kMaxStructData; ++b) {
    const StructData& from = other.structData[b];
    StructData& to = structData[b];
    to.stride = from.stride;
    to.count = from.count;
    to.persistent = from.persistent;
    persistentStructs[b] = other.persistentStructs[b];
    const size_t bytes = static_cast<size_t>(from.stride) * static_cast<size_t>(from.count);
    if (bytes == 0 || !from.data) continue;
    const size_t room = bytes + static_cast<size_t>(from.stride);
    to.data = static_cast<unsigned char*>(std::aligned_alloc(32, (room + 31) / 32 * 32));
    if (to.data) std::memcpy(to.data, from.data, bytes);
  }
  for (int p = 0; p < singleDataCount; ++p) {
    singleData[p] = other.singleData[p];
    const StructData& block = structData[singleData[p].structIndex];
    singleData[p].data = block.data ? block.data + singleData[p].offset : nullptr;
    singleData[p].stride = block.stride;
  }
}

}  // namespace Zy
