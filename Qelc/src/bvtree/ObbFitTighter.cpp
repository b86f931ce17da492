// The rotation search for a smaller oriented box: a seed from two perpendicular triangle normals,
// a descent turning the box about a torque-like axis, then a golden-section-like search about
// each box axis. Every candidate is fitted afresh to the node's corners.
#include "ObbFitTighter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "BVTreeMeshInternal.h"
#include "ObbFinder.h"
#include "QelMemoryAPI.h"
#include "lsVec3Math.h"

namespace {

constexpr double kTenthPi = 0.3141592653589793;

// A box with the corners that bound it along each row.
struct Fit {
  CxObb box;
  lsVec3 vmax[3], vmin[3];
};

// S = h0·h1 + h1·h2 + h0·h2, one eighth of the surface area.
double surface(const CxObb& b) {
  const double* h = b.halfExtents;
  return h[0] * h[1] + h[1] * h[2] + h[0] * h[2];
}

lsVec3 rowOf(const CxObb& b, int k) { return {b.axes[3 * k], b.axes[3 * k + 1], b.axes[3 * k + 2]}; }

// The node's distinct vertices (by address) in the order the corners first meet them, copied once
// so that every candidate walks one flat array. A shared vertex met again can win no tie the
// first meeting did not, so the extremes are those of all corners.
struct Corners {
  const lsVec3* p;
  int n;
};

// The box with the given rows measured over the corners: h_k = |max_k − min_k|/2,
// centre = Σ (min_k + h_k)·row_k; the first corner met wins ties, as in the node fit. One pass
// over the corners measures all three rows.
void fit(const Corners& c, const lsVec3 rows[3], Fit& out) {
  const lsVec3 r0 = rows[0], r1 = rows[1], r2 = rows[2];
  double hi[3] = {lsv::dot(c.p[0], r0), lsv::dot(c.p[0], r1), lsv::dot(c.p[0], r2)};
  double lo[3] = {hi[0], hi[1], hi[2]};
  int hiAt[3] = {0, 0, 0}, loAt[3] = {0, 0, 0};
  for (int i = 1; i < c.n; ++i) {
    const double p[3] = {lsv::dot(c.p[i], r0), lsv::dot(c.p[i], r1), lsv::dot(c.p[i], r2)};
    for (int k = 0; k < 3; ++k) {
      if (p[k] > hi[k]) hi[k] = p[k], hiAt[k] = i;
      if (p[k] < lo[k]) lo[k] = p[k], loAt[k] = i;
    }
  }
  lsVec3 centre = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    const lsVec3& r = rows[k];
    const double h = std::fabs(hi[k] - lo[k]) / 2.0;
    out.box.halfExtents[k] = h;
    out.box.axes[3 * k] = r.x, out.box.axes[3 * k + 1] = r.y, out.box.axes[3 * k + 2] = r.z;
    out.vmax[k] = c.p[hiAt[k]];
    out.vmin[k] = c.p[loAt[k]];
    centre = lsv::along(centre, lo[k] + h, r);
  }
  out.box.center[0] = centre.x, out.box.center[1] = centre.y, out.box.center[2] = centre.z;
}

// The rows of b turned by theta about the unit w (right-hand rule): q = (cos θ/2, sin θ/2·w),
//   R = I + (2/|q|²)·[[−(y²+z²), xy − sz, xz + sy], [xy + sz, −(x²+z²), yz − sx], [xz − sy, yz + sx, −(x²+y²)]]
// with (s, x, y, z) = q; each row r becomes R·r.
void rotated(const CxObb& b, const lsVec3& w, double theta, lsVec3 rows[3]) {
  const double s = std::cos(theta / 2.0), t = std::sin(theta / 2.0);
  const double x = t * w.x, y = t * w.y, z = t * w.z;
  const double f = 2.0 / (s * s + x * x + y * y + z * z);
  const double R[3][3] = {{1.0 - f * (y * y + z * z), f * (x * y - s * z), f * (x * z + s * y)},
                          {f * (x * y + s * z), 1.0 - f * (x * x + z * z), f * (y * z - s * x)},
                          {f * (x * z - s * y), f * (y * z + s * x), 1.0 - f * (x * x + y * y)}};
  for (int k = 0; k < 3; ++k) {
    const lsVec3 r = rowOf(b, k);
    rows[k] = {R[0][0] * r.x + R[0][1] * r.y + R[0][2] * r.z, R[1][0] * r.x + R[1][1] * r.y + R[1][2] * r.z,
               R[2][0] * r.x + R[2][1] * r.y + R[2][2] * r.z};
  }
}

void candidate(const Corners& c, const CxObb& b, const lsVec3& w, double theta, Fit& out) {
  lsVec3 rows[3];
  rotated(b, w, theta, rows);
  fit(c, rows, out);
}

// The random axes of the descent, local to the call and seeded alike each time, so that a box
// does not depend on who drew from the process's generator before: integers in [0, 2^31 − 1],
// the top bits of a 64-bit linear congruential generator.
struct AxisDraws {
  uint64_t state = 0x853c49e6748fea9bull;
  double next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double r = static_cast<double>(state >> 33);
    return 2.0 * r / 2147483647.0 - 1.0;
  }
};

// The seed from the first listed triangle's normal N0 and the first later normal Nj with
// |N0·Nj| < 1e-14: rows N0, Nj, N0 × Nj. Only unit normals give a frame; others are skipped.
bool seedRows(const CxTriangleMesh_* m, const int* triangles, int count, lsVec3 rows[3]) {
  const lsVec3* n0 = bvmesh::normal(m, triangles[0]);
  if (!n0 || !(std::fabs(lsv::length2(*n0) - 1.0) < 1e-9)) return false;
  for (int j = 1; j < count; ++j) {
    const lsVec3* nj = bvmesh::normal(m, triangles[j]);
    if (!(std::fabs(lsv::dot(*n0, *nj)) < 1e-14)) continue;
    if (!(std::fabs(lsv::length2(*nj) - 1.0) < 1e-9)) return false;
    rows[0] = *n0, rows[1] = *nj;
    lsVec3::cross(*n0, *nj, rows[2]);
    rows[2].normalize();
    return true;
  }
  return false;
}

// Descent: τ = Σ_k (w_k·row_k) × (vmax_k − vmin_k) with w0 = h1 + h2, w1 = h2 + h0, w2 = h0 + h1,
// the axis τ/|τ| (a random one when |τ| <= 1e-14), the step shrinking by 2/3 whenever S rises.
void descend(const Corners& c, Fit& b, Fit& saved, double& best, double prev) {
  AxisDraws draws;
  double theta = -0.1;
  for (int iteration = 0; iteration < 15; ++iteration) {
    const double* h = b.box.halfExtents;
    const double w[3] = {h[1] + h[2], h[2] + h[0], h[0] + h[1]};
    lsVec3 tau = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      lsVec3 term;
      lsVec3::cross(lsv::scale(rowOf(b.box, k), w[k]), lsv::sub(b.vmax[k], b.vmin[k]), term);
      tau = lsv::add(tau, term);
    }
    lsVec3 axis;
    const double length = lsv::length(tau);
    if (length > 1e-14) {
      axis = lsv::scale(tau, 1.0 / length);
    } else {
      axis.x = draws.next();
      axis.y = draws.next();
      axis.z = draws.next();
      axis.normalize();
      theta = -0.1;
    }
    Fit next;
    candidate(c, b.box, axis, theta, next);
    b = next;
    const double s = surface(b.box);
    if (s < best) saved = b, best = s;
    if (s > prev) theta *= 0.6666666666666666;
    prev = s;
  }
}

// About row k of b: five coarse angles i·π/10, then a bracket search of at most 15 candidates.
// The fits at both inner points are kept, so the one chosen at the end is not measured again.
void searchAbout(const Corners& c, int k, Fit& b, Fit& saved, double& best) {
  const lsVec3 a = rowOf(b.box, k);
  Fit trial, f1;
  int coarse = 0;
  for (int i = 0; i < 5; ++i) {
    candidate(c, b.box, a, i * kTenthPi, trial);
    if (i == 0) f1 = trial;
    if (surface(trial.box) < best) saved = f1 = trial, best = surface(trial.box), coarse = i;
  }
  double lo = (coarse - 1) * kTenthPi, hi = (coarse + 1) * kTenthPi;
  double x1 = coarse * kTenthPi, s1 = best;
  double x2 = x1 + 0.10053096491487339;
  Fit f2;
  candidate(c, b.box, a, x2, f2);
  double s2 = surface(f2.box);
  for (int more = 0; std::fabs(hi - lo) > 0.05000000074505806 && more < 15; ++more) {
    if (s1 > s2) {
      lo = x1, x1 = x2, s1 = s2, f1 = f2;
      x2 = 0.68 * x2 + 0.32 * hi;
      candidate(c, b.box, a, x2, f2);
      s2 = surface(f2.box);
    } else {
      hi = x2, x2 = x1, s2 = s1, f2 = f1;
      x1 = 0.68 * x1 + 0.32 * lo;
      candidate(c, b.box, a, x1, f1);
      s1 = surface(f1.box);
    }
  }
  const Fit& last = s1 >= s2 ? f2 : f1;
  if (surface(last.box) < best) {
    b = saved = last;
    best = surface(last.box);
  } else {
    b = saved;
  }
}

}  // namespace

void QelcObbFitTighter(QelcGeometry* mesh, int* triangles, int count, CxObb* box) {
  const double* h0 = box->halfExtents;
  if (h0[0] * h0[1] * h0[2] < 1e-14) return;
  const CxTriangleMesh_* m = bvmesh::record(mesh);
  const int corners = 3 * count;
  struct Entry {
    const lsVec3* vertex;
    int corner;
  };
  auto* points = static_cast<lsVec3*>(QelMemoryAPI->create(sizeof(lsVec3) * static_cast<size_t>(corners)));
  auto* entries = static_cast<Entry*>(QelMemoryAPI->create(sizeof(Entry) * static_cast<size_t>(corners)));
  // Without room for the corners the box stays as fitted: it bounds them already.
  if (!points || !entries) {
    QelMemoryAPI->destroy(points);
    QelMemoryAPI->destroy(entries);
    return;
  }
  for (int j = 0; j < count; ++j)
    for (int k = 0; k < 3; ++k) entries[3 * j + k] = {bvmesh::vertex(m, triangles[j], k), 3 * j + k};
  std::sort(entries, entries + corners, [](const Entry& a, const Entry& b) {
    return a.vertex != b.vertex ? std::less<const lsVec3*>()(a.vertex, b.vertex) : a.corner < b.corner;
  });
  // The first corner of each vertex, then those corners back in their order.
  int n = 0;
  for (int i = 0; i < corners; ++i)
    if (i == 0 || entries[i].vertex != entries[i - 1].vertex) entries[n++] = entries[i];
  std::sort(entries, entries + n, [](const Entry& a, const Entry& b) { return a.corner < b.corner; });
  for (int i = 0; i < n; ++i) points[i] = *entries[i].vertex;
  QelMemoryAPI->destroy(entries);
  const Corners c = {points, n};

  Fit b;
  b.box = *box;
  double best = surface(b.box), prev = best;
  lsVec3 rows[3];
  if (count >= 2 && seedRows(m, triangles, count, rows)) {
    Fit seeded;
    fit(c, rows, seeded);
    prev = surface(seeded.box);
    if (prev < best) b.box = seeded.box, best = prev;
  }
  Fit saved = b;
  // The corners bounding b along its own rows (b itself is kept as it is).
  {
    Fit measured;
    const lsVec3 own[3] = {rowOf(b.box, 0), rowOf(b.box, 1), rowOf(b.box, 2)};
    fit(c, own, measured);
    for (int k = 0; k < 3; ++k) b.vmax[k] = measured.vmax[k], b.vmin[k] = measured.vmin[k];
  }
  descend(c, b, saved, best, prev);
  b = saved;
  best = surface(b.box);
  for (int k = 0; k < 3; ++k) searchAbout(c, k, b, saved, best);
  QelMemoryAPI->destroy(points);

  orderAxes(&b.box);
  // A left-handed frame turns right-handed by flipping row 2 (the box is the same set).
  lsVec3 cross;
  lsVec3::cross(rowOf(b.box, 0), rowOf(b.box, 1), cross);
  const lsVec3 r2 = rowOf(b.box, 2);
  if (std::fabs(cross.x - r2.x) > 1e-13 || std::fabs(cross.y - r2.y) > 1e-13 || std::fabs(cross.z - r2.z) > 1e-13)
    for (int j = 6; j < 9; ++j) b.box.axes[j] = -b.box.axes[j];
  *box = b.box;
}
