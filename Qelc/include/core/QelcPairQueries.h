#pragma once
// The records of the safe-time, distance and segment queries that pair functions fill, in the
// least form the dispatch needs (the leading fields it reads and writes); the pair tests and the
// distance queries complete them behind these fields; the hit list of the all-hits segment cast.
// Also the point-to-surface functions of the four primitive types (defined with the distance
// queries).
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

// What an approximate distance query accepts: a search may stop early on any of these.
struct QelcDistanceRequest {
  double acceptDistance;     // stop once the best upper bound is at most this; 0 by default
  double maxDistance;        // stop once the least open lower bound reaches this; DBL_MAX by default
  double relativeTolerance;  // stop once upper - lower <= lower * this; 0 by default
};

// What a distance query answers. The first and second model are the pair's as the distance
// function sees them (the dispatch may have exchanged them).
struct QelcDistanceResult {
  QelcModelPair* pair;
  double distance;            // exact, or a lower bound after an early stop; DBL_MAX: none
  double distanceUpperBound;  // equal to distance when that is exact
  lsVec3 point0{};            // closest point on the first model (world)
  lsVec3 point1{};            // closest point on the second model (world)
  int32_t featureId0 = -1;    // the first model's feature (triangle) holding point0; -1: none
  int32_t featureId1 = -1;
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
// capsule (negative inside) and, when closest is not null, the closest surface point (world);
// return 1. Refused (debug, 0, nothing written) for a null model, geometry, point or distance, a
// geometry of another type, and a point or transform that is not finite.
int boxSurfacePointDist(QelcModel* model, const double* point, double* distance, double* closest);
int sphereSurfacePointDist(QelcModel* model, const double* point, double* distance, double* closest);
int cylinderSurfacePointDist(QelcModel* model, const double* point, double* distance, double* closest);
int capsuleSurfacePointDist(QelcModel* model, const double* point, double* distance, double* closest);
