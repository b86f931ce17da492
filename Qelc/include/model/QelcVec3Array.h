#pragma once
// Growable arrays of 3-double vectors and of int triples, for callers that build point and
// triangle lists. Storage comes from the memory table. Growth doubles the capacity (or takes
// what is asked when that is more); squeeze trims it to the count. An allocation that fails
// (logged at error level) leaves the array as it was. Not synchronised.
#include "lsVec3.h"

// The storage both arrays share: data, capacity, count, in that order.
template <class T>
struct QelcTripleArray {
  T* data = nullptr;
  int capacity = 0;
  int count = 0;

  QelcTripleArray() = default;
  // Both arrays free their storage: a list that leaves its scope would otherwise leak it.
  ~QelcTripleArray() { destroy(); }
  QelcTripleArray(const QelcTripleArray&) = delete;
  QelcTripleArray& operator=(const QelcTripleArray&) = delete;

  // Room for exactly n elements; the first min(count, n) elements are kept. False when refused
  // (n < 0) or the storage cannot be had.
  bool init(int n);
  // Frees the storage; capacity and count become 0.
  void destroy();
  int getNumOfElements() const { return count; }
  // Capacity becomes the larger of twice the capacity and n.
  bool resize(int n);
  // Capacity becomes the count.
  void squeeze();

 protected:
  // The stored element, or null when the array cannot grow.
  T* append(const T& value);
};

struct QelcVec3Array : QelcTripleArray<lsVec3> {
  // Stores v at the end; its address, or null when the array cannot grow.
  lsVec3* insert(const lsVec3& v) { return append(v); }
};

struct QelcIntTriple {
  int a, b, c;
};

struct QelcVec3IntArray : QelcTripleArray<QelcIntTriple> {
  // Stores (a, b, c) at the end; the new count, or -1 when the array cannot grow.
  int insert(int a, int b, int c) { return append(QelcIntTriple{a, b, c}) ? count : -1; }
};

extern template struct QelcTripleArray<lsVec3>;
extern template struct QelcTripleArray<QelcIntTriple>;
