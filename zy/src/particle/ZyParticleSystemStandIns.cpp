// Weak bodies that let the particle system link and run before the store, the grid and material
// operations, the bound adders and the listener base are in the library. Each real definition
// replaces its stand-in at link time; this file goes once they all are.
//
// The store here is plain: scalar loops, malloc'd blocks, no kernel set.
#include <Zy/ZyParticleSystem>

#include <Zy/ZyMaterial>
#include <Zy/ZyPsEmitter>
#include <Zy/ZyPsEventListener>
#include <Zy/ZyPsGrid>
#include <Zy/ZyStructuredArrays>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Zy {

namespace {

unsigned char* element(unsigned char* data, int stride, int i) { return data + static_cast<ptrdiff_t>(i) * stride; }

}  // namespace

// stand-in: the structured-array store (particle systems)
[[gnu::weak]] ZyStructuredArrays::ZyStructuredArrays() = default;

// stand-in: the structured-array store (particle systems)
[[gnu::weak]] ZyStructuredArrays::~ZyStructuredArrays() {
  for (int p = 0; p < singleDataCount; ++p)
    if (singleData[p].count == 1 && singleData[p].stride == 0) std::free(singleData[p].data);
  for (int b = kMaxStructData - 1; b >= 0; --b) std::free(structData[b].data);
}

// stand-in: the structured-array store (particle systems)
[[gnu::weak]] int ZyStructuredArrays::addSingleData(int size, int structIndex, int count, bool persistent) {
  if (singleDataCount >= kMaxSingleData || structIndex < 0 || structIndex >= kMaxStructData) return -1;
  StructData& block = structData[structIndex];
  SingleData& d = singleData[singleDataCount];
  if (block.stride == 0 || persistent) block.persistent = persistent;
  d.size = size;
  d.structIndex = structIndex;
  d.offset = block.stride;
  d.count = count;
  d.persistent = persistent;
  block.stride += size;
  block.count = count;
  structDataCount = std::max(structDataCount, structIndex + 1);
  return singleDataCount++;
}

// stand-in: the structured-array store (particle systems)
[[gnu::weak]] int ZyStructuredArrays::addFixedSingleData(int size, int structIndex, const void* value) {
  if (singleDataCount >= kMaxSingleData || structIndex < 0 || structIndex >= kMaxStructData) return -1;
  StructData& block = structData[structIndex];
  SingleData& d = singleData[singleDataCount];
  d.size = size;
  d.structIndex = structIndex;
  d.offset = block.stride;
  d.count = 1;
  d.persistent = false;
  d.data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
  std::memcpy(d.data, value, static_cast<size_t>(size));
  block.stride += size;
  block.count = 1;
  structDataCount = std::max(structDataCount, structIndex + 1);
  return singleDataCount++;
}

// stand-in: the structured-array store (particle systems)
[[gnu::weak]] int ZyStructuredArrays::firstFreeStruct() const {
  for (int b = 0; b < kMaxStructData; ++b)
    if (structData[b].stride <= 0) return b;
  return -1;
}

// stand-in: the structured-array store (particle systems)
[[gnu::weak]] int ZyStructuredArrays::lastStructOfLength(int count) const {
  for (int b = kMaxStructData - 1; b >= 0; --b)
    if (structData[b].stride > 0 && structData[b].count == count) return b;
  return firstFreeStruct();
}

// stand-in: the structured-array store (particle systems)
[[gnu::weak]] bool ZyStructuredArrays::resize() {
  persistentStructCount = 0;
  for (int b = 0; b < structDataCount; ++b) {
    StructData& block = structData[b];
    const size_t bytes = static_cast<size_t>(block.count + 1) * static_cast<size_t>(block.stride);
    if (bytes == 0) continue;
    block.data = static_cast<unsigned char*>(std::aligned_alloc(32, (bytes + 31) / 32 * 32));
    if (!block.data) return false;
    std::memset(block.data, 0, bytes);
    if (block.count >= 2 && block.persistent) persistentStructs[persistentStructCount++] = b;
  }
  for (int p = 0; p < singleDataCount; ++p) {
    SingleData& d = singleData[p];
    StructData& block = structData[d.structIndex];
    if (d.data && d.count == 1) {
      std::memcpy(block.data + d.offset, d.data, static_cast<size_t>(d.size));
      std::free(d.data);
    }
    d.data = block.data + d.offset;
    d.stride = block.stride;
  }
  return true;
}

// stand-in: the structured-array store (particle systems)
[[gnu::weak]] void ZyStructuredArrays::SingleData::setTo0(int first, int n) {
  for (int i = first; i < first + n; ++i) std::memset(element(data, stride, i), 0, static_cast<size_t>(size));
}

// stand-in: the structured-array store (particle systems)
[[gnu::weak]] void ZyStructuredArrays::SingleData::setToValue(int index, const void* value) {
  std::memcpy(element(data, stride, index), value, static_cast<size_t>(size));
}

// stand-in: the structured-array store (particle systems)
[[gnu::weak]] void ZyStructuredArrays::SingleData::copy(const SingleData* source, int first, int n) {
  for (int i = first; i < first + n; ++i)
    std::memcpy(element(data, stride, i), element(source->data, source->stride, i), static_cast<size_t>(size));
}

// stand-in: the property views (particle systems)
[[gnu::weak]] void FloatAccessor::add(float v, int n) {
  for (int i = 0; i < n; ++i) (*this)[i] += v;
}

// stand-in: the property views (particle systems)
[[gnu::weak]] void VectorAccessor::set(const VectorAccessor* o, int n) {
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) (*this)[i][k] = (*o)[i][k];
}

// stand-in: the property views (particle systems)
[[gnu::weak]] void VectorAccessor::add(const VectorAccessor* o, int n) {
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) (*this)[i][k] += (*o)[i][k];
}

// stand-in: the property views (particle systems)
[[gnu::weak]] void VectorAccessor::scale(float s, const VectorAccessor* o, int n) {
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) (*this)[i][k] = s * (*o)[i][k];
}

// stand-in: the property views (particle systems)
[[gnu::weak]] void VectorAccessor::invscale(const FloatAccessor* f, int n) {
  const float shared = 1.0f / (*f)[0];
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      if (f->isFixed())
        (*this)[i][k] *= shared;
      else
        (*this)[i][k] /= (*f)[i];
    }
}

// stand-in: the property views (particle systems)
[[gnu::weak]] void VectorAccessor::scaleAdd(float s, const VectorAccessor* o, int n) {
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) (*this)[i][k] += s * (*o)[i][k];
}

// stand-in: the bound adders (particle bounds); no bound meanwhile
[[gnu::weak]] int ZyParticleSystem::addParticleRealBound(int, BoundConditionEnum, float, float, int) { return -1; }

// stand-in: the bound adders (particle bounds); no bound meanwhile
[[gnu::weak]] int ZyParticleSystem::addParticlePropertyBound(int, BoundConditionEnum, int, int) { return -1; }

// stand-in: the event listener base (particle listeners)
[[gnu::weak]] ZyPsEventListener::~ZyPsEventListener() = default;

// stand-in: the event listener base (particle listeners)
[[gnu::weak]] void ZyPsEventListener::listen(int, ZyParticleSystem*, int*, int, int, void*) {}

// stand-in: the event listener base (particle listeners)
[[gnu::weak]] void ZyPsEventListener::listen(int, ZyParticleSystem*, double, int, void*) {}

// stand-in: the event listener base (particle listeners)
[[gnu::weak]] bool ZyPsEventListener::listensTo(int) const { return false; }

// stand-in: the emitter's binding (particle emitters); joins ps's list only
[[gnu::weak]] void ZyPsEmitter::emitInto(ZyParticleSystem* ps) {
  if (ps) ps->addEmitter(this);
}

}  // namespace Zy
