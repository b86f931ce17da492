#pragma once
// The scene of the segment-cast sweeps (a test and a bench): boxes turned at random in a 20 m
// cube, and rays from outside all of them through it.
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcPairQueries.h"

namespace ZyTest {

// A box of the sweep: its pose (rows the axes, then the centre) and half extents.
struct SweptBox {
  double pose[16];
  double h[3];
};

// count boxes with sides in [0.1, 1] m, turned by a uniform random rotation, centres in [0, 20]³.
inline std::vector<SweptBox> sweptBoxes(unsigned seed, int count) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> side(0.1, 1.0), place(0.0, 20.0);
  std::normal_distribution<double> gauss;
  std::vector<SweptBox> boxes(static_cast<size_t>(count));
  for (SweptBox& b : boxes) {
    double q[4];
    double n = 0.0;
    for (double& c : q) c = gauss(rng), n += c * c;
    n = std::sqrt(n);
    const double w = q[0] / n, x = q[1] / n, y = q[2] / n, z = q[3] / n;
    const double R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                            {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                            {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) b.pose[4 * i + j] = R[i][j];
      b.pose[4 * i + 3] = 0.0;
      b.pose[12 + i] = place(rng);
      b.h[i] = side(rng) / 2.0;
    }
    b.pose[15] = 1.0;
  }
  return boxes;
}

// A ray from the sphere of radius 40 about the cube's centre through a point of the cube, as far
// again beyond it: it starts outside every box.
inline void sweepRay(std::mt19937& rng, double* from, double* to) {
  std::normal_distribution<double> gauss;
  std::uniform_real_distribution<double> place(0.0, 20.0);
  double u[3], norm = 0.0;
  for (double& c : u) c = gauss(rng), norm += c * c;
  norm = std::sqrt(norm);
  for (int k = 0; k < 3; ++k) {
    from[k] = 10.0 + 40.0 * u[k] / norm;
    to[k] = from[k] + 2.0 * (place(rng) - from[k]);
  }
}

// Whether the segment from → to misses the axis-aligned box (min x, max x, min y, …).
inline bool segmentMissesBox(const double* box, const double* from, const double* to) {
  double enter = 0.0, leave = 1.0;
  for (int k = 0; k < 3; ++k) {
    const double d = to[k] - from[k], lo = box[2 * k], hi = box[2 * k + 1];
    if (d == 0.0) {
      if (from[k] < lo || from[k] > hi) return true;
      continue;
    }
    double t0 = (lo - from[k]) / d, t1 = (hi - from[k]) / d;
    if (t0 > t1) std::swap(t0, t1);
    enter = std::fmax(enter, t0), leave = std::fmin(leave, t1);
    if (enter > leave) return true;
  }
  return false;
}

// The nearest hit over the models, as a query over a universe's models makes it: each model cast
// only up to the nearest hit so far (distances stay measured from the same start). Models whose
// cached world box (min x, max x, min y, …) the remaining segment misses are skipped when `boxes`
// is given. Returns the index of the model hit, -1 for none.
inline int nearestHit(const std::vector<QelcModel*>& models, double* from, const double* to, const double* const* boxes,
                      QelcLineSegIntersectResult* best) {
  int hit = -1;
  double end[3] = {to[0], to[1], to[2]};
  QelcLineSegIntersectResult r;
  for (size_t i = 0; i < models.size(); ++i) {
    if (boxes && segmentMissesBox(boxes[i], from, end)) continue;
    if (!QelcLineSegIntersect(models[i], from, end, &r, nullptr)) continue;
    if (hit >= 0 && !(r.distance < best->distance)) continue;
    hit = int(i), *best = r;
    for (int k = 0; k < 3; ++k) end[k] = r.point[k];
  }
  return hit;
}

}  // namespace ZyTest
