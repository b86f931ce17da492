#pragma once
// The batch through which the broad phase hands pair transitions to the response layer: one
// array of n pair pointers in four sections around the middle m = n / 2,
//   goodbye [0, g)  filled upwards from 0      hello   [h, m)  filled downwards from m
//   staying [m, s)  filled upwards from m      frozen  [f, n)  filled downwards from n
// so goodbye and hello share the m slots below the middle, staying and frozen the rest.
#include "QelcModelPair.h"

struct QelcModelPairContainer {
  QelcModelPair** pairs;  // n pair pointers
  int capacity;           // n
  int goodbyeCount;       // g
  int helloStart;         // h
  int middle;             // m = n / 2
  int stayingEnd;         // s
  int frozenStart;        // f
  int end;                // n
};

// Walks the live pairs, staying then hello, from the top down.
struct QelcModelPairContainerIterator {
  QelcModelPairContainer* container;
  int index;
};

// Record and array from the memory table, reset; null (logged) when either cannot be had.
QelcModelPairContainer* QelcModelPairContainerCreate(int n);
// Frees the array and the record.
void QelcModelPairContainerDestroy(QelcModelPairContainer* container);
// Stores the array (not owned) and its capacity, then resets.
void QelcModelPairContainerInit(QelcModelPairContainer* container, QelcModelPair** pairs, int n);
// Empties the four sections: g = 0, h = s = m, f = n.
void QelcModelPairContainerReset(QelcModelPairContainer* container);
int QelcModelPairContainerGetGoodbyeCount(const QelcModelPairContainer* container);
int QelcModelPairContainerGetHelloCount(const QelcModelPairContainer* container);
int QelcModelPairContainerGetStayingCount(const QelcModelPairContainer* container);
int QelcModelPairContainerGetFrozenCount(const QelcModelPairContainer* container);
// The first pointer of each section; each also writes the section's count.
QelcModelPair** QelcModelPairContainerGetGoodbyeArray(QelcModelPairContainer* container, int* count);
QelcModelPair** QelcModelPairContainerGetHelloArray(QelcModelPairContainer* container, int* count);
QelcModelPair** QelcModelPairContainerGetStayingArray(QelcModelPairContainer* container, int* count);
QelcModelPair** QelcModelPairContainerGetFrozenArray(QelcModelPairContainer* container, int* count);
// Index = the end of the staying section.
void QelcModelPairContainerIteratorInit(QelcModelPairContainerIterator* iterator, QelcModelPairContainer* container);
