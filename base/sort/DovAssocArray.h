#pragma once
// A map from pointers to ints held as an array sorted by address. The user writes the entries
// and the count, sorts once, and from then on only looks up; adding entries needs a new sort.
// The key is only an address: nothing is dereferenced.

extern "C" {

struct DovAssocArrayEntry {
  const void* key;
  int value;
};
static_assert(sizeof(DovAssocArrayEntry) == 16, "entries are stepped through as 16-byte elements");

struct DovAssocArray {
  int count;                    // number of entries
  DovAssocArrayEntry* entries;  // count entries, owned by the user
};

// Sorts the entries by key address (compared as unsigned 64-bit numbers).
void DovAssocArraySort(DovAssocArray* array);
// The value of an entry whose key equals key (any one of duplicates); −1 when there is none.
int DovAssocArrayFind(const DovAssocArray* array, const void* key);
}
