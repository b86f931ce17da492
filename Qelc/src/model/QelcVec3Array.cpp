// The growable arrays of 3-double vectors and int triples.
#include "QelcVec3Array.h"

#include <ZyFoundation/ZyLog.h>

#include <climits>

#include "QelCheck.h"
#include "QelMemoryAPI.h"

namespace {

// Both arrays share the code below; the element type picks the name that refusals and log lines
// report.
template <class T>
constexpr const char* kArrayName = "";
template <>
constexpr const char* kArrayName<lsVec3> = "QelcVec3Array";
template <>
constexpr const char* kArrayName<QelcIntTriple> = "QelcVec3IntArray";

// The storage resized to n elements (kept contents); null when it cannot be had. n = 0 frees it.
template <class T>
bool reallocate(T*& data, int n, const char* method) {
  if (n == 0) {
    QelMemoryAPI->destroy(data);
    data = nullptr;
    return true;
  }
  // Held apart from data, so a failed resize does not lose the old block's address.
  void* grown = QelMemoryAPI->resize(data, sizeof(T) * static_cast<size_t>(n));
  if (!grown) {
    Zy::LogError("%s::%s: cannot allocate %d elements.\n", kArrayName<T>, method, n);
    return false;
  }
  data = static_cast<T*>(grown);
  return true;
}

}  // namespace

// Starts from the current data and count, so both must be valid beforehand. With 5 elements,
// init(3) cuts count to 3 and init(8) leaves it at 5.
template <class T>
bool QelcTripleArray<T>::init(int n) {
  QEL_REFUSE_IN(kArrayName<T>, n < 0, false, "The size %d is negative.\n", n);
  if (!reallocate(data, n, "init")) return false;
  capacity = n;
  if (count > n) count = n;
  return true;
}

template <class T>
void QelcTripleArray<T>::destroy() {
  QelMemoryAPI->destroy(data);
  data = nullptr;
  capacity = 0;
  count = 0;
}

// Grows to at least double and never shrinks: from capacity 4, resize(5) gives 8, resize(20) gives
// 20 and resize(2) gives 8.
template <class T>
bool QelcTripleArray<T>::resize(int n) {
  QEL_REFUSE_IN(kArrayName<T>, n < 0, false, "The size %d is negative.\n", n);
  // Tested before doubling, because signed overflow is undefined.
  const int doubled = capacity > INT_MAX / 2 ? INT_MAX : 2 * capacity;
  const int grown = doubled > n ? doubled : n;
  if (!reallocate(data, grown, "resize")) return false;
  capacity = grown;
  return true;
}

// With no elements the storage is freed; on failure the old capacity stands.
template <class T>
void QelcTripleArray<T>::squeeze() {
  if (count >= capacity) return;
  if (reallocate(data, count, "squeeze")) capacity = count;
}

// The returned pointer holds only until the storage is next reallocated.
template <class T>
T* QelcTripleArray<T>::append(const T& value) {
  // Keeps count + 1 below from overflowing.
  if (count == INT_MAX) {
    QelRefuseIn(kArrayName<T>, "insert", "The array is full.\n");
    return nullptr;
  }
  const T held = value;  // value may be an element that the growth moves
  if (count == capacity && !resize(count + 1)) return nullptr;
  data[count] = held;
  return &data[count++];
}

// The member bodies are in this source file, so each element type used elsewhere needs its
// instantiation here.
template struct QelcTripleArray<lsVec3>;
template struct QelcTripleArray<QelcIntTriple>;
