#pragma once
// The records of the safe-time, distance and segment queries that pair functions fill, in the
// least form the dispatch needs (the leading fields it reads and writes); the pair tests and the
// distance queries complete them behind these fields; the hit list of the all-hits segment cast.
// Also the point-to-surface functions of the four primitive types: weak links that those queries
// define, so that until they do, the dispatch answers 0.
#include <Zy/ZyArray>

#include <cstdint>

#include "lsVec3.h"

struct QelcModel;
struct QelcModelPair;
struct QelcTriangleList;

// Output of a safe-time function: a bound on the time of first contact within the step.
struct QelcSafeTimeResult {
  QelcModelPair* pair;
  double time;  // set to the step length when no function runs
};

// What a distance query asks for.
struct QelcDistanceRequest {
  double minDistance;  // 0 by default
  double maxDistance;  // largest distance of interest; DBL_MAX by default
  double tolerance;    // 0 by default
};

// What a distance query answers: the pair first, then two distance values.
struct QelcDistanceResult {
  QelcModelPair* pair;
  double distance;
  double approximateDistance;
  // Filled by the convex distance: the closest points on the first and second shape (world)
  // and the feature of each side they lie on (-1: not known).
  lsVec3 closestA{};
  lsVec3 closestB{};
  int32_t featureA = -1;
  int32_t featureB = -1;
};

// One hit of a segment cast. The per-type segment functions fill point, normal, distance and,
// where they apply, id and childModel.
struct QelcLineSegIntersectResult {
  QelcModel* model;        // the model hit
  double point[3];         // world
  double normal[3];        // world
  double distance;         // from the segment's start
  QelcModel* childModel;   // of a composite: the leaf model hit; else null
  int id;                  // the primitive hit (a triangle); -1 for none
  int firstHitOnly;        // set: a cast may answer the first hit it finds, not the nearest
  QelcTriangleList* triangleList;  // the caller's scratch for casts that make triangles
};

// The hits of an all-hits segment cast, sortable by distance. It owns its array (storage from
// Zy::ZyMemory, grown by the array's rule); the casts append and never clear it, so the hits of
// several casts gather until the caller erases them. Not copyable; belongs to one caller.
struct QelcLineSegIntersectResultList {
  QelcLineSegIntersectResultList();
  ~QelcLineSegIntersectResultList();
  QelcLineSegIntersectResultList(const QelcLineSegIntersectResultList&) = delete;
  QelcLineSegIntersectResultList& operator=(const QelcLineSegIntersectResultList&) = delete;

  // Appends a copy; the list is then no longer known to be sorted.
  void push_back(const QelcLineSegIntersectResult& hit);
  // Removes hit i, the later ones moving down; an index at or past the end is ignored.
  void erase(unsigned i);
  unsigned size() const;
  bool empty() const;
  // Hit i, unchecked.
  const QelcLineSegIntersectResult& operator[](unsigned i) const;
  // Orders the hits by increasing distance (unstable: equal distances in no set order), once
  // until the next push_back.
  void sort();

  QelcTriangleList* triangleList;  // handed to every hit the casts make; null at construction
  Zy::ZyArray<QelcLineSegIntersectResult>* results;
  bool sorted;
};

// Signed distance from a world point to the surface of the model's box, sphere, cylinder or
// capsule (negative inside) and, when closest is not null, the closest surface point; return 1.
int boxSurfacePointDist(QelcModel* model, const double* point, double* distance, double* closest)
    __attribute__((weak));
int sphereSurfacePointDist(QelcModel* model, const double* point, double* distance, double* closest)
    __attribute__((weak));
int cylinderSurfacePointDist(QelcModel* model, const double* point, double* distance, double* closest)
    __attribute__((weak));
int capsuleSurfacePointDist(QelcModel* model, const double* point, double* distance, double* closest)
    __attribute__((weak));
