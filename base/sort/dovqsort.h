#pragma once
// In-place sort of n equal-sized elements whose comparison function receives a caller context
// as its third argument (the standard qsort has none). Not stable.

extern "C" {

typedef int (*DovCompareFunction)(const void* a, const void* b, const void* context);

// Sorts n elements of size bytes at base ascending by compare, which returns a negative, zero or
// positive int and receives context unchanged on every call. A null base or compare, or a size
// of 0, is reported at debug level and nothing is sorted.
void dovqsort(char* base, unsigned long n, unsigned long size, DovCompareFunction compare, void* context);
}
