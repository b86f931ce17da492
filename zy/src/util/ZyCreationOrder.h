#pragma once
// The order of the high layer's content lists (a universe's, an assembly's): ascending creation
// number, then ascending address. Lists kept in it are searched by bisection.
#include <algorithm>
#include <functional>
#include <vector>

namespace Zy {

template <class T>
bool precedesInCreation(const T* a, const T* b) {
  if (a->getCreationNumber() != b->getCreationNumber()) return a->getCreationNumber() < b->getCreationNumber();
  return std::less<const void*>()(a, b);
}

// Where the object stands, or would stand, in its sorted list.
template <class T>
typename std::vector<T*>::iterator creationPositionOf(std::vector<T*>& list, const T* object) {
  return std::lower_bound(list.begin(), list.end(), object, precedesInCreation<T>);
}

// The object's place in the list, or end when it is not there.
template <class T>
typename std::vector<T*>::iterator findInCreationOrder(std::vector<T*>& list, const T* object) {
  if (list.empty()) return list.end();
  const auto at = creationPositionOf(list, object);
  return at != list.end() && *at == object ? at : list.end();
}

}  // namespace Zy
