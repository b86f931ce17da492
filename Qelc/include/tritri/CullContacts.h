#pragma once
// Culling of the contacts a mesh pair writes one by one: a new contact standing at the end of the
// result's buffer is absorbed by the first close one before it, or kept, or, once the buffer holds
// the caller's maximum, the closest two of all are merged to make room. The buffer never grows
// past that maximum.
#include "QelcContact.h"

// Made on the caller's stack.
struct CullInfo {
  int maxContacts;             // the count the caller asked for
  double cullDistanceSquared;  // closer than this (strict) merges
  double cullCosine;           // normals whose dot product reaches this point the same way
};

// The candidate C stands at contacts[n], n the result's count. The first contact with
// |p − p_C|² < cullDistanceSquared absorbs C (count unchanged, 0): with c = n·n_C, c >= cullCosine
// keeps the smaller separation; c < −0.9 drops C; otherwise the normalised sum of the normals (the
// plain sum when it is zero) and the mean separation. Else, below max, C is kept (count n + 1, 0).
// At max the closest pair of all n + 1 merges at its midpoint, whatever its normals (then as
// above for normal and separation), C taking the freed slot; 1. A max below 1 counts as 1.
int CullContacts(QelcIntersectResult* result, CullInfo* info, int max);
