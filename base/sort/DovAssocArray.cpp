#include "DovAssocArray.h"

#include "QelCheck.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Addresses as unsigned 64-bit numbers: a subtraction could overflow an int for keys more than
// 2 GiB apart.
int compareKeys(const void* a, const void* b) {
  const std::uint64_t ka = reinterpret_cast<std::uintptr_t>(static_cast<const DovAssocArrayEntry*>(a)->key);
  const std::uint64_t kb = reinterpret_cast<std::uintptr_t>(static_cast<const DovAssocArrayEntry*>(b)->key);
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

}  // namespace

extern "C" {

void DovAssocArraySort(DovAssocArray* array) {
  QEL_REFUSE_NULL(array, , "array");
  if (array->count <= 0) return;
  QEL_REFUSE_IF(!array->entries, , "entries are null.\n");
  std::qsort(array->entries, static_cast<size_t>(array->count), sizeof(DovAssocArrayEntry), compareKeys);
}

// A null map holds nothing: the row store looks bodies up in whatever map it was given, if any.
int DovAssocArrayFind(const DovAssocArray* array, const void* key) {
  if (!array || array->count <= 0 || !array->entries) return -1;
  DovAssocArrayEntry probe;
  probe.key = key;
  probe.value = -1;
  const void* found = std::bsearch(&probe, array->entries, static_cast<size_t>(array->count),
                                   sizeof(DovAssocArrayEntry), compareKeys);
  return found ? static_cast<const DovAssocArrayEntry*>(found)->value : -1;
}
}
