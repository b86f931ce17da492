#pragma once
// The order of the high layer's content lists (a universe's, an assembly's): ascending creation
// number, then ascending address. Lists kept in it are searched by bisection. Also how such a
// list is emptied by deleting its objects.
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

// Inserts the object at its place; false, and the list unchanged, when it is there already.
template <class T>
bool insertInCreationOrder(std::vector<T*>& list, T* object) {
  const auto at = creationPositionOf(list, object);
  if (at != list.end() && *at == object) return false;
  list.insert(at, object);
  return true;
}

// Takes the object out; false when it was not there.
template <class T>
bool eraseInCreationOrder(std::vector<T*>& list, const T* object) {
  const auto at = findInCreationOrder(list, object);
  if (at == list.end()) return false;
  list.erase(at);
  return true;
}

// Deletes every element of a copy of list that is still in list when its turn comes (a
// destructor may delete others), looked up by address alone: a deleted object cannot be asked
// for its creation number. Each destructor takes its object out of list.
template <class T>
void deleteStillListed(const std::vector<T*>& list, bool lastFirst) {
  std::vector<T*> copy = list;
  if (lastFirst) std::reverse(copy.begin(), copy.end());
  for (T* object : copy)
    if (object && std::find(list.begin(), list.end(), object) != list.end()) delete object;
}

}  // namespace Zy
