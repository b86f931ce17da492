// The part of a polygon that lies over a cylinder's end-cap disc, in the cylinder's frame: the
// clipping contact list uses its outline when a cap meets a facet or a vertex group.
#include <cmath>

#include "CnvContactGenerator.h"
#include "lsVec3Math.h"

namespace {

// Below this, a squared xy length or a plane's z component counts as zero.
constexpr double kSmall = 0.0001;

// Height of the plane N·p = D over (x, y).
double planeHeight(const lsVec3& n, double d, double x, double y) { return -(n.x * x + n.y * y - d) / n.z; }

// r times the xy unit vector of v; a zero vector stays as it is.
lsVec3 onRim(double r, double vx, double vy) {
  const double len = std::sqrt(vx * vx + vy * vy);
  if (len == 0.0) return {vx, vy, 0.0};
  return {r * vx / len, r * vy / len, 0.0};
}

}  // namespace

void FindPlaneParams(const lsVec3& a, const lsVec3& b, const lsVec3& c, lsVec3* normal, double& offset) {
  const lsVec3 ab = {b.x - a.x, b.y - a.y, b.z - a.z};
  const lsVec3 ac = {c.x - a.x, c.y - a.y, c.z - a.z};
  lsVec3::cross(ab, ac, *normal);
  offset = normal->x * a.x + normal->y * a.y + normal->z * a.z;
}

void FindCenter(const int& count, const lsVec3* points, lsVec3* centre) {
  lsVec3 sum = {0.0, 0.0, 0.0};
  for (int i = 0; i < count; ++i) {
    sum.x += points[i].x;
    sum.y += points[i].y;
    sum.z += points[i].z;
  }
  const double inv = count > 0 ? 1.0 / count : 0.0;
  *centre = {sum.x * inv, sum.y * inv, sum.z * inv};
}

// Solves |p0 + t·d|² = r² in x, y: a t² + b t + c = 0 with a = |d|², b = 2 p0·d, c = |p0|² − r².
int IsctCircleLineseg(const double& radius, lsVec3* segment, int* cut) {
  const lsVec3 p0 = segment[0];
  const lsVec3 d = {segment[1].x - p0.x, segment[1].y - p0.y, segment[1].z - p0.z};
  const double a = d.x * d.x + d.y * d.y;
  if (a < kSmall) return 0;
  const double b = 2.0 * (p0.x * d.x + p0.y * d.y);
  const double disc = b * b - 4.0 * a * (p0.x * p0.x + p0.y * p0.y - radius * radius);
  if (disc < 0.0) return 0;
  const double root = std::sqrt(disc);
  const double t0 = (-b - root) / (2.0 * a);
  const double t1 = (root - b) / (2.0 * a);
  if ((t0 < 0.0 && t1 < 0.0) || (t0 > 1.0 && t1 > 1.0)) return 0;
  if (t0 <= 0.0 && t1 >= 1.0) {
    cut[0] = 0;
    cut[1] = 0;
  } else if (t0 >= 0.0 && t1 <= 1.0) {
    segment[0] = lsv::along(p0, t0, d);
    segment[1] = lsv::along(p0, t1, d);
    cut[0] = t0 != 0.0 ? 1 : 0;
    cut[1] = t1 != 1.0 ? 1 : 0;
  } else if (t0 > 0.0) {
    segment[0] = lsv::along(p0, t0, d);
    cut[0] = 1;
    cut[1] = 0;
  } else {
    segment[1] = lsv::along(p0, t1, d);
    cut[0] = 0;
    cut[1] = 1;
  }
  return 1;
}

int IsOriginInsidePoly(const int& count, const lsVec3* polygon) {
  if (count < 1) return 0;
  int inside = 0;
  const lsVec3* q = &polygon[count - 1];
  for (int i = 0; i < count; ++i) {
    const lsVec3* p = &polygon[i];
    if ((p->y > 0.0) != (q->y > 0.0)) {
      const double x = p->x + (q->x - p->x) * (-p->y) / (q->y - p->y);
      if (x > 0.0) inside ^= 1;
    }
    q = p;
  }
  return inside;
}

int IxConvexPolygonCircle(const lsVec3* polygon, const int& count, const double& radius, const int& maxCount,
                          lsVec3* out, int* outCount) {
  int n = 0;
  if (count < 3) {
    *outCount = 0;
    return 0;
  }
  // The boundary walk: each edge's part inside the disc contributes its (moved) start when that
  // was cut and its end, so corners inside and crossings come out once each in ring order.
  for (int i = 0; i < count; ++i) {
    lsVec3 edge[2] = {polygon[i], polygon[(i + 1) % count]};
    int cut[2] = {0, 0};
    if (!IsctCircleLineseg(radius, edge, cut) || n >= maxCount) continue;
    if (cut[0]) out[n++] = edge[0];
    if (n < maxCount) out[n++] = edge[1];
  }

  lsVec3 normal;
  double offset;
  if (n == 2 && maxCount >= 2) {
    // One chord: the region is the segment of the disc beyond it, on the polygon's side.
    const lsVec3 first = out[0];
    const lsVec3 second = out[1];
    const double ex = second.x - first.x, ey = second.y - first.y;
    const double len = std::sqrt(ex * ex + ey * ey);
    double ux, uy;
    if (std::fabs(ex) > kSmall) {
      const double s = std::fabs(ex) / len;
      ux = -ey / ex * s;
      uy = s;
    } else {
      const double s = std::fabs(ey) / len;
      ux = s;
      uy = -ex / ey * s;
    }
    lsVec3 centre;
    FindCenter(count, polygon, &centre);
    if ((centre.x - second.x) * ux + (centre.y - second.y) * uy < 0.0) {
      ux = -ux;
      uy = -uy;
    }
    FindPlaneParams(polygon[0], polygon[1], polygon[count - 1], &normal, offset);
    const double rux = radius * ux, ruy = radius * uy;
    if (rux * first.x + ruy * first.y < 0.0) {
      // More than half the disc: rim points over the two bisectors.
      if (maxCount >= 4) {
        lsVec3 p = onRim(radius, rux + second.x, ruy + second.y);
        p.z = planeHeight(normal, offset, p.x, p.y);
        out[n++] = p;
        p = onRim(radius, rux + first.x, ruy + first.y);
        p.z = planeHeight(normal, offset, p.x, p.y);
        out[n++] = p;
      }
    } else if (std::fabs(normal.z) > kSmall && maxCount >= 3) {
      out[n++] = {rux, ruy, planeHeight(normal, offset, rux, ruy)};
    }
    *outCount = n;
    return 1;
  }
  if (n == 0) {
    // No edge meets the disc: either the polygon covers it or misses it.
    FindPlaneParams(polygon[0], polygon[1], polygon[count - 1], &normal, offset);
    if (IsOriginInsidePoly(count, polygon) && std::fabs(normal.z) > kSmall) {
      const double rim[4][2] = {{radius, 0.0}, {0.0, radius}, {-radius, 0.0}, {0.0, -radius}};
      for (int k = 0; k < 4 && n < maxCount; ++k)
        out[n++] = {rim[k][0], rim[k][1], planeHeight(normal, offset, rim[k][0], rim[k][1])};
    }
    *outCount = n;
    return n > 0 ? 1 : 0;
  }
  *outCount = n;
  return 1;
}
