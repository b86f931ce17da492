// The particle property store: blocks of records, property descriptors and their views.
#include <Zy/ZyPsKernels>
#include <Zy/ZyStructuredArrays>
#include <ZyFoundation/ZyLog.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "QelCheck.h"

namespace Zy {

namespace {

constexpr const char* kScope = "ZyStructuredArrays";

// The installed kernel, choosing the set first when no universe has done so yet.
template <class F>
F kernel(std::atomic<F>& slot) {
  F f = slot.load(std::memory_order_acquire);
  if (!f) {
    ZyPsInitializeSIMD();
    // The slot is read again because f still holds the null from the first load.
    f = slot.load(std::memory_order_acquire);
  }
  return f;
}

void* allocateBuffer(size_t bytes) { return kernel(ZyPsMallocKernel)(bytes); }

void releaseBuffer(void* p) {
  // Null is skipped, so callers can release a block or property that was never allocated.
  if (p) kernel(ZyPsFreeKernel)(p);
}

// The vector kernels store aligned to a; a view that does not start on the set's boundary (one
// taken at an offset) takes the element loop, which gives the same results.
bool kernelAligned(const void* p) {
  // The boundary follows from the installed allocator. Address 48 passes for 16 but not for 32.
  const uintptr_t alignment = kernel(ZyPsMallocKernel) == PsMalloc_avx ? 32 : 16;
  return reinterpret_cast<uintptr_t>(p) % alignment == 0;
}

template <class T>
bool packed(const ZyStructuredArrays::SingleDataAccessor<T>& a) {
  // False for a fixed view, whose stride is 0 while its size is positive, so such views stay out
  // of the bulk paths.
  return a.stride == a.size;
}

template <class T>
bool kernelTarget(const ZyStructuredArrays::SingleDataAccessor<T>& a) {
  // Alignment is asked of the destination alone; callers require an operand merely to be packed.
  return packed(a) && kernelAligned(a.data);
}

float* floats(unsigned char* p) { return reinterpret_cast<float*>(p); }

// Element i of a view, as raw bytes.
unsigned char* at(unsigned char* data, int stride, int i) { return data + static_cast<ptrdiff_t>(i) * stride; }

// Refuses (logged) a range first .. first + n - 1 that the property (or the copy's source) does not have.
bool refusedRange(const char* function, const ZyStructuredArrays::SingleData& d, bool source, int first, int n) {
  constexpr const char* scope = "ZyStructuredArrays::SingleData";
  const char* whose = source ? "the source" : "the property";
  if (!d.data) return QelRefuseIn(scope, function, "%s has no elements yet.\n", whose), true;
  // Comparing with count - n avoids overflow in first + n; callers have already dropped n <= 0.
  // With 10 elements, first = 8 and n = 2 passes (8 > 8 is false), while n = 3 is refused (8 > 7).
  if (first < 0 || first > d.count - n) {
    return QelRefuseIn(scope, function, "elements %d .. %lld of %s are outside 0..%d.\n", first,
                       static_cast<long long>(first) + n - 1, whose, d.count - 1),
           true;
  }
  return false;
}

using View = ZyStructuredArrays::SingleDataAccessor<float>;

constexpr const char* kFloatView = "FloatAccessor";
constexpr const char* kVectorView = "VectorAccessor";

// True (logged) when one view has no elements, elements of fewer than elementBytes bytes, or fewer
// than n elements (a fixed view has every index).
bool refusedView(const char* scope, const char* function, int n, const View* a, const char* what, int elementBytes) {
  if (!a) return QelRefuseIn(scope, function, "%s is null.\n", what), true;
  if (!a->data) return QelRefuseIn(scope, function, "%s has no elements.\n", what), true;
  if (a->size < elementBytes) {
    return QelRefuseIn(scope, function, "%s has elements of %d bytes, not %d.\n", what, a->size, elementBytes), true;
  }
  // Stride 0 makes every index read the same element, so a fixed view of count 1 serves any n.
  if (a->stride != 0 && n > a->count) {
    return QelRefuseIn(scope, function, "%d elements do not fit in %s of %d.\n", n, what, a->count), true;
  }
  return false;
}

// True (logged) when elements 0 .. n - 1 of the view or of its operand (the view itself when there
// is none; a float view when scalarOperand) or a vector argument (when one is taken) cannot be used.
bool refused(const char* scope, const char* function, int n, const View* self, const View* operand,
             bool scalarOperand = false, const float* const* vector = nullptr) {
  // This compares pointers, not text: callers must pass the kVectorView constant itself, or the
  // view is checked as one of single floats.
  const int selfBytes = scope == kVectorView ? 3 * int(sizeof(float)) : int(sizeof(float));
  if (refusedView(scope, function, n, self, "the view", selfBytes)) return true;
  // Methods without an operand pass the view itself, which has just been checked.
  if (operand != self &&
      refusedView(scope, function, n, operand, "the operand", scalarOperand ? int(sizeof(float)) : selfBytes)) {
    return true;
  }
  // A null outer pointer means the method takes no vector; a null inner one means the caller's
  // vector is missing and is refused.
  if (vector && !*vector) return QelRefuseIn(scope, function, "the vector is null.\n"), true;
  return false;
}

// True (logged as function's refusal) when a property of count elements of size bytes cannot join
// block structIndex of the store.
bool refusedProperty(const ZyStructuredArrays& store, const char* function, int size, int structIndex, int count) {
  if (store.singleDataCount >= ZyStructuredArrays::kMaxSingleData) {
    return QelRefuseIn(kScope, function, "all %d properties are in use.\n", ZyStructuredArrays::kMaxSingleData), true;
  }
  // The block index is checked before structData is read with it below.
  if (structIndex < 0 || structIndex >= ZyStructuredArrays::kMaxStructData) {
    return QelRefuseIn(kScope, function, "block %d is not in 0..%d.\n", structIndex,
                       ZyStructuredArrays::kMaxStructData - 1),
           true;
  }
  if (size <= 0) return QelRefuseIn(kScope, function, "the element size %d is not positive.\n", size), true;
  if (count < 0) return QelRefuseIn(kScope, function, "the element count %d is negative.\n", count), true;
  const ZyStructuredArrays::StructData& block = store.structData[structIndex];
  // Adding a property changes the stride, which would no longer match the records of a block that
  // already has memory.
  if (block.data) return QelRefuseIn(kScope, function, "block %d is already allocated.\n", structIndex), true;
  // Subtracting from the maximum keeps the test itself from overflowing, as block.stride + size
  // could.
  if (block.stride > std::numeric_limits<int>::max() - size) {
    return QelRefuseIn(kScope, function, "block %d would exceed %d bytes per record.\n", structIndex,
                       std::numeric_limits<int>::max()),
           true;
  }
  // Every property of a block has one element per record.
  if (block.stride > 0 && block.count != count) {
    return QelRefuseIn(kScope, function, "block %d holds %d records, not %d.\n", structIndex, block.count, count), true;
  }
  return false;
}

// The first block with nothing in it; -1 (logged as function's) when all are used.
int firstFree(const ZyStructuredArrays& store, const char* function) {
  for (int b = 0; b < ZyStructuredArrays::kMaxStructData; ++b) {
    // A stride of 0 marks an empty block, since each property added contributes a positive size.
    if (store.structData[b].stride <= 0) return b;
  }
  QelRefuseIn(kScope, function, "all %d blocks are in use.\n", ZyStructuredArrays::kMaxStructData);
  return -1;
}

// e := op(e, b) for each component of elements 0 .. n - 1, each view advancing by its own stride.
template <class Op>
void eachComponent(const VectorAccessor& v, const VectorAccessor& o, int n, Op op) {
  for (int i = 0; i < n; ++i) {
    float* e = v[i];
    const float* b = o[i];
    for (int k = 0; k < 3; ++k) e[k] = op(e[k], b[k]);
  }
}

// e := op(e, f[i], k) for each component k of elements i = 0 .. n - 1.
template <class Op>
void eachScaled(const VectorAccessor& v, const FloatAccessor& f, int n, Op op) {
  for (int i = 0; i < n; ++i) {
    float* e = v[i];
    const float s = f[i];
    for (int k = 0; k < 3; ++k) e[k] = op(e[k], s, k);
  }
}

}  // namespace

// ---- StructData ----------------------------------------------------------------------------

bool ZyStructuredArrays::StructData::build() {
  // Building again discards the old contents. Stride and count survive the release and size the
  // new buffer.
  release();
  size_t bytes = 0;
  // Negative values are caught before the casts, which would turn them into huge sizes. The buffer
  // gets one record more than count: 10 records of 12 bytes take 132 bytes.
  if (count < 0 || stride < 0 ||
      __builtin_mul_overflow(static_cast<size_t>(count) + 1, static_cast<size_t>(stride), &bytes) ||
      bytes > static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max())) {
    LogError("ZyStructuredArrays::StructData::build: %d records of %d bytes do not fit in memory.\n", count, stride);
    return false;
  }
  // A block without properties has stride 0. It counts as built although data stays null.
  if (bytes == 0) return true;
  data = static_cast<unsigned char*>(allocateBuffer(bytes));
  if (!data) {
    LogError("ZyStructuredArrays::StructData::build: cannot allocate %zu bytes for %d records of %d bytes.\n", bytes,
             count, stride);
    return false;
  }
  // Clears the count records, 120 bytes in the example above; the extra record at the end is left
  // as allocated.
  std::memset(data, 0, static_cast<size_t>(count) * static_cast<size_t>(stride));
  return true;
}

void ZyStructuredArrays::StructData::release() {
  releaseBuffer(data);
  // The null pointer marks the block as unallocated and makes a second release harmless.
  data = nullptr;
}

ZyStructuredArrays::StructData& ZyStructuredArrays::StructData::operator=(const StructData& other) {
  // Without this test, self-assignment would release the very memory it is about to copy.
  if (this == &other) return *this;
  release();
  stride = other.stride;
  count = other.count;
  persistent = other.persistent;
  // A source not yet allocated is copied unallocated.
  if (other.data && static_cast<int64_t>(stride) * count >= 1 && build()) {
    std::memcpy(data, other.data, static_cast<size_t>(count) * static_cast<size_t>(stride));
  }
  return *this;
}

// ---- SingleData ----------------------------------------------------------------------------

void ZyStructuredArrays::SingleData::init(StructData* block) {
  // A block that has no memory yet leaves the property as it is, including a fixed value in its
  // own buffer.
  if (!block->data) return;
  // A fixed value moves from its own buffer into the block, and the buffer is then freed. So data
  // must be null or a private buffer here; a pointer into a block would be freed by mistake.
  if (data && count == 1) {
    std::memcpy(block->data + offset, data, static_cast<size_t>(size));
    releaseBuffer(data);
  }
  data = block->data + offset;
  stride = block->stride;
}

void ZyStructuredArrays::SingleData::setTo0(int first, int n) {
  if (n <= 0 || refusedRange(__func__, *this, false, first, n)) return;
  // Equal stride and size mean that no other property lies between the elements, so one call
  // clears the range. Two 12-byte properties in a block give a stride of 24, and the loop must
  // then step over the neighbour.
  if (stride == size) {
    std::memset(at(data, stride, first), 0, static_cast<size_t>(n) * static_cast<size_t>(stride));
    return;
  }
  for (int i = first; i < first + n; ++i) std::memset(at(data, stride, i), 0, static_cast<size_t>(size));
}

void ZyStructuredArrays::SingleData::setToValue(int index, const void* value) {
  QEL_REFUSE_IN("ZyStructuredArrays::SingleData", value == nullptr, , "value is null.\n");
  if (refusedRange(__func__, *this, false, index, 1)) return;
  // Copies size bytes, so value has to point at least that many.
  std::memcpy(at(data, stride, index), value, static_cast<size_t>(size));
}

void ZyStructuredArrays::SingleData::copy(const SingleData* source, int n) { copy(source, 0, n); }

void ZyStructuredArrays::SingleData::copy(const SingleData* source, int first, int n) {
  if (n <= 0) return;
  QEL_REFUSE_IN("ZyStructuredArrays::SingleData", source == nullptr, , "source is null.\n");
  QEL_REFUSE_IN("ZyStructuredArrays::SingleData", source->size != size, , "the source has elements of %d bytes, not %d.\n",
                source->size, size);
  // The same indices are used on both sides, so the range has to exist in the source and in this
  // property.
  if (refusedRange(__func__, *source, true, first, n) || refusedRange(__func__, *this, false, first, n)) return;
  if (isContiguous() && source->isContiguous()) {
    std::memcpy(at(data, stride, first), at(source->data, source->stride, first),
                static_cast<size_t>(n) * static_cast<size_t>(stride));
    return;
  }
  // Source and target may have different strides; each address is computed with its own, and just
  // the element's bytes are written.
  for (int i = first; i < first + n; ++i) {
    std::memcpy(at(data, stride, i), at(source->data, source->stride, i), static_cast<size_t>(size));
  }
}

// ---- the store -----------------------------------------------------------------------------

ZyStructuredArrays::ZyStructuredArrays() = default;

// copyFrom overwrites the descriptors without freeing what they held, so it needs an empty store:
// a new one here, or one emptied by releaseAll in the assignment.
ZyStructuredArrays::ZyStructuredArrays(const ZyStructuredArrays& other) { copyFrom(other); }

ZyStructuredArrays& ZyStructuredArrays::operator=(const ZyStructuredArrays& other) {
  if (this == &other) return *this;
  releaseAll();
  copyFrom(other);
  return *this;
}

ZyStructuredArrays::~ZyStructuredArrays() { releaseAll(); }

bool ZyStructuredArrays::holdsOwnBuffer(int property) const {
  const SingleData& d = singleData[property];
  // True for a fixed value whose block has no memory yet. Once the block is allocated, data points
  // into it and must not be freed separately.
  return d.count == 1 && d.data && !structData[d.structIndex].data;
}

void ZyStructuredArrays::releaseAll() {
  // The properties go before the blocks. After a block's release its data is null, and a
  // one-element property still pointing into it would pass holdsOwnBuffer and be freed a second
  // time.
  for (int i = 0; i < singleDataCount; ++i) {
    if (holdsOwnBuffer(i)) releaseBuffer(singleData[i].data);
    singleData[i] = SingleData();
  }
  for (int b = kMaxStructData - 1; b >= 0; --b) {
    structData[b].release();
    structData[b].stride = 0;
    structData[b].count = 0;
    structData[b].persistent = true;
  }
  singleDataCount = 0;
  structDataCount = 0;
  persistentStructCount = 0;
  std::memset(persistentStructs, 0, sizeof(persistentStructs));
}

void ZyStructuredArrays::copyFrom(const ZyStructuredArrays& other) {
  singleDataCount = other.singleDataCount;
  structDataCount = other.structDataCount;
  persistentStructCount = other.persistentStructCount;
  std::memcpy(persistentStructs, other.persistentStructs, sizeof(persistentStructs));
  // The blocks are copied first because init below points the properties into them.
  for (int b = 0; b < kMaxStructData; ++b) structData[b] = other.structData[b];
  for (int i = 0; i < singleDataCount; ++i) {
    SingleData& d = singleData[i];
    d = other.singleData[i];
    // The copied pointer belongs to the other store. Left in place, init would free it for a
    // property of count 1.
    d.data = nullptr;
    if (other.holdsOwnBuffer(i)) {
      // Not allocated yet: the fixed value keeps a buffer of its own.
      d.data = static_cast<unsigned char*>(allocateBuffer(static_cast<size_t>(d.size)));
      if (d.data) {
        std::memcpy(d.data, other.singleData[i].data, static_cast<size_t>(d.size));
      } else {
        LogError("ZyStructuredArrays::ZyStructuredArrays: cannot allocate %d bytes for a fixed property.\n", d.size);
      }
    } else {
      d.init(&structData[d.structIndex]);
    }
  }
}

int ZyStructuredArrays::addSingleData(int size, int structIndex, int count, bool persistent) {
  if (refusedProperty(*this, __func__, size, structIndex, count)) return -1;
  StructData& block = structData[structIndex];
  // The first property sets the flag and later ones can only raise it: a property that is not
  // persistent leaves a persistent block persistent.
  if (block.stride == 0 || persistent) block.persistent = persistent;
  SingleData& d = singleData[singleDataCount];
  d = SingleData();
  d.size = size;
  d.structIndex = structIndex;
  // The old stride becomes the offset. Sizes 12 and then 4 get offsets 0 and 12, and the record
  // grows to 16 bytes.
  d.offset = block.stride;
  d.count = count;
  d.persistent = persistent;
  block.stride += size;
  block.count = count;
  if (structIndex + 1 > structDataCount) structDataCount = structIndex + 1;
  // Returns the new property's index. Its elements get memory when resize allocates the block.
  return singleDataCount++;
}

int ZyStructuredArrays::addFixedSingleData(int size, int structIndex, const void* value) {
  QEL_REFUSE_IN(kScope, value == nullptr, -1, "value is null.\n");
  if (refusedProperty(*this, __func__, size, structIndex, 1)) return -1;
  StructData& block = structData[structIndex];
  // The buffer is obtained before the descriptor or block is touched, so a failed allocation
  // leaves the store unchanged. It holds the value until init moves it into the block.
  auto* buffer = static_cast<unsigned char*>(allocateBuffer(static_cast<size_t>(size)));
  if (!buffer) {
    LogError("ZyStructuredArrays::addFixedSingleData: cannot allocate %d bytes for the value.\n", size);
    return -1;
  }
  std::memcpy(buffer, value, static_cast<size_t>(size));
  SingleData& d = singleData[singleDataCount];
  d = SingleData();
  d.data = buffer;
  d.size = size;
  d.structIndex = structIndex;
  d.offset = block.stride;
  d.count = 1;
  block.stride += size;
  block.count = 1;
  if (structIndex + 1 > structDataCount) structDataCount = structIndex + 1;
  return singleDataCount++;
}

void ZyStructuredArrays::setSingleDataPersistent(int property, bool persistent) {
  QEL_REFUSE_IN(kScope, property < 0 || property >= singleDataCount, , "property %d is not in 0..%d.\n", property,
                singleDataCount - 1);
  SingleData& d = singleData[property];
  if (d.persistent == persistent) return;
  d.persistent = persistent;
  // The flag is worked out from all properties of the block, because clearing one must not drop a
  // block that another still marks persistent.
  bool any = false;
  for (int i = 0; i < singleDataCount; ++i) {
    if (singleData[i].structIndex == d.structIndex && singleData[i].persistent) any = true;
  }
  structData[d.structIndex].persistent = any;
  rebuildPersistentList();
}

void ZyStructuredArrays::rebuildPersistentList() {
  persistentStructCount = 0;
  for (int b = 0; b < structDataCount; ++b) {
    // Blocks with fewer than two records stay off the list, so fixed values do not appear in it.
    // Adding a property does not update the list; resize does.
    if (structData[b].count >= 2 && structData[b].persistent) persistentStructs[persistentStructCount++] = b;
  }
}

int ZyStructuredArrays::firstFreeStruct() const { return firstFree(*this, __func__); }

int ZyStructuredArrays::lastStructOfLength(int count) const {
  // Searches from the back, so among blocks of this length the highest index wins. If there is
  // none, the first empty block is returned, or -1.
  for (int b = kMaxStructData - 1; b >= 0; --b) {
    if (structData[b].stride > 0 && structData[b].count == count) return b;
  }
  return firstFree(*this, __func__);
}

bool ZyStructuredArrays::resize() {
  // All blocks are checked before the first is built, because build would release existing memory
  // together with its contents.
  for (int b = 0; b < structDataCount; ++b) {
    QEL_REFUSE_IN(kScope, structData[b].data != nullptr, false, "the arrays are already allocated.\n");
  }
  for (int b = 0; b < structDataCount; ++b) {
    if (structData[b].build()) continue;
    // Leave the store as it was: unallocated, fixed values still in their own buffers.
    for (int c = 0; c < b; ++c) structData[c].release();
    return false;
  }
  rebuildPersistentList();
  // Done after every block has been built: init gives up the private buffers of fixed values,
  // which the failure path above could not restore.
  for (int i = 0; i < singleDataCount; ++i) singleData[i].init(&structData[singleData[i].structIndex]);
  return true;
}

// ---- FloatAccessor -------------------------------------------------------------------------

void FloatAccessor::set(float v, int n) {
  // As in the methods below, n <= 0 returns silently before the view is checked, so an empty range
  // is accepted even on a view without elements.
  if (n <= 0 || refused(kFloatView, __func__, n, this, this)) return;
  for (int i = 0; i < n; ++i) (*this)[i] = v;
}

void FloatAccessor::set(const FloatAccessor* o, int n) {
  if (n <= 0 || refused(kFloatView, __func__, n, this, o)) return;
  if (packed(*this) && packed(*o)) {
    std::memcpy(data, o->data, static_cast<size_t>(n) * static_cast<size_t>(stride));
    return;
  }
  for (int i = 0; i < n; ++i) (*this)[i] = (*o)[i];
}

void FloatAccessor::add(float v, int n) {
  if (n <= 0 || refused(kFloatView, __func__, n, this, this)) return;
  // The kernel needs tightly packed floats on its alignment boundary; other views take the loop.
  if (kernelTarget(*this)) return kernel(ZyPsAddValueKernel)(floats(data), v, n);
  for (int i = 0; i < n; ++i) (*this)[i] += v;
}

void FloatAccessor::add(const FloatAccessor* o, int n) {
  if (n <= 0 || refused(kFloatView, __func__, n, this, o)) return;
  if (kernelTarget(*this) && packed(*o)) return kernel(ZyPsAddKernel)(floats(data), floats(o->data), n);
  for (int i = 0; i < n; ++i) (*this)[i] += (*o)[i];
}

void FloatAccessor::scale(float s, int n) {
  if (n <= 0 || refused(kFloatView, __func__, n, this, this)) return;
  if (kernelTarget(*this)) return kernel(ZyPsScaleKernel)(floats(data), s, n);
  for (int i = 0; i < n; ++i) (*this)[i] *= s;
}

// ---- VectorAccessor ------------------------------------------------------------------------

void VectorAccessor::set(const VectorAccessor* o, int n) {
  if (n <= 0 || refused(kVectorView, __func__, n, this, o)) return;
  if (packed(*this) && packed(*o)) {
    std::memcpy(data, o->data, static_cast<size_t>(n) * static_cast<size_t>(stride));
    return;
  }
  for (int i = 0; i < n; ++i) std::memcpy((*this)[i], (*o)[i], 3 * sizeof(float));
}

void VectorAccessor::add(const VectorAccessor* o, int n) {
  if (n <= 0 || refused(kVectorView, __func__, n, this, o)) return;
  // Kernels count floats, not vectors: 10 vectors are passed as 30.
  if (kernelTarget(*this) && packed(*o)) return kernel(ZyPsAddKernel)(floats(data), floats(o->data), 3 * n);
  eachComponent(*this, *o, n, [](float e, float b) { return e + b; });
}

void VectorAccessor::add(const float* v, int n) {
  if (n <= 0 || refused(kVectorView, __func__, n, this, this, false, &v)) return;
  for (int i = 0; i < n; ++i) {
    float* e = (*this)[i];
    for (int k = 0; k < 3; ++k) e[k] += v[k];
  }
}

void VectorAccessor::scale(float s, int n) {
  if (n <= 0 || refused(kVectorView, __func__, n, this, this)) return;
  if (kernelTarget(*this)) return kernel(ZyPsScaleKernel)(floats(data), s, 3 * n);
  for (int i = 0; i < n; ++i) {
    float* e = (*this)[i];
    for (int k = 0; k < 3; ++k) e[k] *= s;
  }
}

void VectorAccessor::scale(const FloatAccessor* f, int n) {
  if (n <= 0 || refused(kVectorView, __func__, n, this, f, true)) return;
  // One factor for all elements lets the overload with a plain float do the work, which may use
  // the kernel.
  if (f->isFixed()) return scale((*f)[0], n);
  eachScaled(*this, *f, n, [](float e, float s, int) { return e * s; });
}

void VectorAccessor::scale(float s, const VectorAccessor* o, int n) {
  if (n <= 0 || refused(kVectorView, __func__, n, this, o)) return;
  if (kernelTarget(*this) && packed(*o)) return kernel(ZyPsScale2Kernel)(floats(data), s, floats(o->data), 3 * n);
  // The old component is ignored: this overload overwrites the view with s * b instead of scaling
  // it in place.
  eachComponent(*this, *o, n, [s](float, float b) { return s * b; });
}

void VectorAccessor::invscale(const FloatAccessor* f, int n) {
  if (n <= 0 || refused(kVectorView, __func__, n, this, f, true)) return;
  // A fixed divisor is inverted once, so 4 becomes a factor of 0.25. Varying divisors are divided
  // by directly, and the two paths can differ in the last bits.
  if (f->isFixed()) return scale(1.0f / (*f)[0], n);
  eachScaled(*this, *f, n, [](float e, float d, int) { return e / d; });
}

void VectorAccessor::scaleAdd(float s, const VectorAccessor* o, int n) {
  if (n <= 0 || refused(kVectorView, __func__, n, this, o)) return;
  if (kernelTarget(*this) && packed(*o)) return kernel(ZyPsScaleAddKernel)(floats(data), s, floats(o->data), 3 * n);
  // Adds to what the view holds: e = 1, s = 2 and b = 3 give 7.
  eachComponent(*this, *o, n, [s](float e, float b) { return e + s * b; });
}

void VectorAccessor::scaleAdd(const FloatAccessor* f, const float* v, int n) {
  if (n <= 0 || refused(kVectorView, __func__, n, this, f, true, &v)) return;
  if (f->isFixed()) {
    const float s = (*f)[0];
    // The product is the same for all elements, so it is formed once: s = 2 and v = (1,0,3) add
    // (2,0,6) to each.
    const float w[3] = {s * v[0], s * v[1], s * v[2]};
    return add(w, n);
  }
  // Here k picks the matching component of v, which is why eachScaled hands it to the operation.
  eachScaled(*this, *f, n, [v](float e, float s, int k) { return e + s * v[k]; });
}

}  // namespace Zy
