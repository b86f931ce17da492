#pragma once
// The polyhedron builders' tables come from the memory table, zero-filled, so that a builder
// that fails part-way frees only what it got.
#include <cstddef>

#include "QelMemoryAPI.h"

// count zero-filled elements; null for none or when the memory table has no room.
template <class T>
T* cnvAllocCleared(int count) {
  if (count <= 0) return nullptr;
  return static_cast<T*>(QelMemoryAPI->createCleared(static_cast<size_t>(count) * sizeof(T)));
}
