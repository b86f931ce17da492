// Fluid forces on shapes given by faces: convex meshes and triangle meshes. Everything is summed
// in the geometry's own frame and rotated to world at the end. Each face is clipped against the
// surface; its wet pieces feel drag and lift at three sample points, and the wet volume and its
// centre come from the pieces (tetrahedra to a point of the surface for one plane, vertical
// columns up to each triangle's own level otherwise).
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyConvexMesh>
#include <Zy/ZyFluidInteraction>
#include <Zy/ZyFluidInteractionUniverseUpdate>
#include <Zy/ZyFluidState>
#include <Zy/ZyMassProperties>
#include <Zy/ZyPart>
#include <Zy/ZyTriangleMeshBVTree>
#include <Zy/ZyTriangleMeshData>
#include <Zy/ZyTriangleMeshUVGrid>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <utility>

#include "QelScalar.h"
#include "ZyFluidImmersion.h"

namespace Zy {

namespace {

using Vec3 = ZyMath::Vector3T<double>;

// Below this the wet volume is noise: nothing is applied.
constexpr double kMinVolume = 1e-7;
// A face must move into the fluid faster than this to feel it.
constexpr double kMinNormalSpeed = 1e-7;
// Wet tests of a vertex at height s: a convex vertex only clearly under the surface, a
// triangle-mesh vertex on it already.
bool convexVertexWet(double s) { return s < -1e-7; }
bool meshVertexWet(double s) { return s <= 0.0; }


Vec3 mul(const Vec3& a, const Vec3& b) { return Vec3(a[0] * b[0], a[1] * b[1], a[2] * b[2]); }

// What the face forces of one geometry need, all in the geometry's frame.
struct FaceFlow {
  double density;
  Vec3 originVelocity;  // vo: the part's velocity at the geometry's origin
  Vec3 omega;
  Vec3 fluidVelocity;
  Vec3 drag;  // CD per local axis
  Vec3 lift;  // CL per local axis
};

// One sample point p of area Ap on a face of outward normal m, w = vo + ω × p − vf:
//   f = −½ ρ Ap |w·m|,  drag f (CD ∘ w),  lift f CL ∘ (ŵ × (m × w)),  only when w·m > 1e-7.
void addPointFaceForces(const FaceFlow& flow, const Vec3& p, const Vec3& m, double area, LocalPartHelper& acc) {
  const Vec3 w = flow.originVelocity + flow.omega.cross(p) - flow.fluidVelocity;
  const double wn = w.dot(m);
  if (wn <= kMinNormalSpeed) return;
  const double f = -0.5 * flow.density * area * std::fabs(wn);
  acc.add(mul(w * f, flow.drag), p);
  const Vec3 unitW = w / w.length();
  acc.add(mul(unitW.cross(m.cross(w)) * f, flow.lift), p);
}

// The signed area A = ½ m·((b − a) × (c − a)) shared by three samples halfway between each
// corner and the centroid.
void addTriangleFaceForces(const FaceFlow& flow, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& m,
                           LocalPartHelper& acc) {
  const double area = 0.5 * m.dot((b - a).cross(c - a));
  const Vec3 g = (a + b + c) / 3.0;
  const double sampleArea = area / 3.0;
  addPointFaceForces(flow, (a + g) * 0.5, m, sampleArea, acc);
  addPointFaceForces(flow, (b + g) * 0.5, m, sampleArea, acc);
  addPointFaceForces(flow, (c + g) * 0.5, m, sampleArea, acc);
}

// The point where the edge p → q crosses the surface, from the heights s of its ends.
Vec3 crossing(const Vec3& p, double sp, const Vec3& q, double sq) { return p + (q - p) * (sp / (sp - sq)); }

// Calls piece(a, b, c) for the wet part of the triangle (one or two triangles of the same
// orientation), given its corners' heights and which corners are wet.
template <class Piece>
void clipTriangle(const Vec3 (&v)[3], const double (&s)[3], const bool (&wet)[3], Piece&& piece) {
  const int count = int(wet[0]) + int(wet[1]) + int(wet[2]);
  if (count == 3) {
    piece(v[0], v[1], v[2]);
  } else if (count == 1) {
    const int p = wet[0] ? 0 : (wet[1] ? 1 : 2), v1 = (p + 1) % 3, v2 = (p + 2) % 3;
    piece(v[p], crossing(v[p], s[p], v[v1], s[v1]), crossing(v[p], s[p], v[v2], s[v2]));
  } else if (count == 2) {
    const int d = !wet[0] ? 0 : (!wet[1] ? 1 : 2), a = (d + 2) % 3, b = (d + 1) % 3;
    const Vec3 qa = crossing(v[a], s[a], v[d], s[d]), qb = crossing(v[b], s[b], v[d], s[d]);
    piece(v[b], v[a], qa);
    piece(v[b], qa, qb);
  }
}

// The geometry's frame and what every mesh function reads from the part and the fluid.
struct MeshFrame {
  const ZyTransform* transform;
  Vec3 origin;  // t
  Vec3 up;      // u, world
  Vec3 localUp; // n = Rᵀ u
  FaceFlow flow;
  double buoyancyScale;
  Vec3 buoyancyOffset;
};

MeshFrame meshFrame(ZyCollisionGeometry* geometry, const ZyFluidState* fluid) {
  MeshFrame f;
  const ZyTransform& T = geometry->getTransformAbsolute();
  f.transform = &T;
  f.origin = T.getTranslation();
  f.up = fluid->getUp();
  f.localUp = T.inverseTransformVector(f.up);
  ZyPart* part = geometry->getPartRecursive();
  Vec3 fluidVelocity;
  fluid->getVelocity(f.origin, fluidVelocity);
  f.flow.density = fluid->getDensity(f.origin);
  f.flow.fluidVelocity = T.inverseTransformVector(fluidVelocity);
  f.flow.originVelocity = T.inverseTransformVector(part->getLinearVelocityAtAbsolutePosition(f.origin));
  f.flow.omega = T.inverseTransformVector(part->getAngularVelocity());
  if (const ZyCollisionGeometry::FluidInteractionData* data = geometry->getFluidInteractionData()) {
    f.flow.drag = Vec3(data->dragCoefficients);
    f.flow.lift = Vec3(data->liftCoefficients);
    f.buoyancyScale = data->buoyancyScale;
    f.buoyancyOffset = Vec3(data->centerOfBuoyancyOffset);
  } else {
    const double cd = ZyFluidState::getDefaultFaceDragCoefficient(), cl = ZyFluidState::getDefaultFaceLiftCoefficient();
    f.flow.drag = Vec3(cd, cd, cd);
    f.flow.lift = Vec3(cl, cl, cl);
    f.buoyancyScale = 1.0;
    f.buoyancyOffset = Vec3(0.0, 0.0, 0.0);
  }
  return f;
}

// The accumulator's reference point: the part's centre of mass in the geometry's frame.
Vec3 localCentreOfMass(ZyCollisionGeometry* geometry) {
  return geometry->getTransformAbsolute().inverseTransformPoint(
      geometry->getPartRecursive()->getMassProperties()->getCOMPositionAbsolute());
}

// Buoyancy F = k V ρ g n at C + o (C, o local); left out (false) when not finite.
bool addBuoyancy(const MeshFrame& f, const ZyFluidState* fluid, double volume, const Vec3& centre,
                 LocalPartHelper& acc) {
  const Vec3 at = centre + f.buoyancyOffset;
  const Vec3 force = f.localUp * (f.buoyancyScale * volume * f.flow.density * fluid->getGravityMagnitude());
  const bool finite = QelIsFinite3(at.data()) && QelIsFinite3(force.data());
  if (finite) acc.add(force, at);
  return finite;
}

// The local sums go to world: F_world = F.x X + F.y Y + F.z Z, the torque likewise.
void rotateToWorld(const MeshFrame& f, LocalPartHelper& acc) {
  acc.force = f.transform->transformVector(acc.force);
  acc.torque = f.transform->transformVector(acc.torque);
}

enum class Immersion { kOut, kPartly, kFully };

// The one-plane functions: the level L0 at the bounding sphere's centre and whether the sphere
// is out of, under, or across it.
Immersion sphereImmersion(ZyCollisionGeometry* geometry, const ZyFluidState* fluid, double& level) {
  const ZyMath::BoundingSphere sphere = geometry->getBoundingSphere();
  level = fluid->getLevel(sphere.center);
  const double hs = fluid->getUp().dot(sphere.center);
  if (level <= hs - sphere.radius) return Immersion::kOut;
  if (hs + sphere.radius <= level) return Immersion::kFully;
  return Immersion::kPartly;
}

// Tetrahedra of every wet piece (a, b, c) to the apex q on the surface:
//   Vt = ((q − a)·((b − a) × (c − a)))/6,  V −= Vt,  M −= (a + b + c + q) Vt/4.
struct ApexVolume {
  Vec3 apex;
  double volume = 0.0;
  Vec3 moment{0.0, 0.0, 0.0};

  void add(const Vec3& a, const Vec3& b, const Vec3& c) {
    const double vt = (apex - a).dot((b - a).cross(c - a)) / 6.0;
    volume -= vt;
    moment -= (a + b + c + apex) * (vt / 4.0);
  }
};

// Shared tail of the one-plane functions: faces are clipped at L0 and pushed; the volume is the
// shape's own when fully submerged, the apex sum otherwise.
template <class ForEachFace>
bool planarMeshForce(ZyCollisionGeometry* geometry, const ZyFluidState* fluid, double level, Immersion immersion,
                     bool (*wetAt)(double), ForEachFace&& forEachFace) {
  const MeshFrame f = meshFrame(geometry, fluid);
  LocalPartHelper acc(geometry, fluid, localCentreOfMass(geometry));
  // s(x) = u·(T x) − L0 = n·x + (u·t − L0).
  const double originHeight = f.up.dot(f.origin) - level;
  ApexVolume wet;
  wet.apex = f.localUp * -originHeight;
  const bool partly = immersion == Immersion::kPartly;
  forEachFace([&](const Vec3 (&v)[3], const Vec3& normal) {
    const double s[3] = {f.localUp.dot(v[0]) + originHeight, f.localUp.dot(v[1]) + originHeight,
                         f.localUp.dot(v[2]) + originHeight};
    const bool isWet[3] = {wetAt(s[0]), wetAt(s[1]), wetAt(s[2])};
    clipTriangle(v, s, isWet, [&](const Vec3& a, const Vec3& b, const Vec3& c) {
      addTriangleFaceForces(f.flow, a, b, c, normal, acc);
      if (partly) wet.add(a, b, c);
    });
  });
  double volume;
  Vec3 centre;
  ZyGeometry* shape = geometry->getGeometry();
  if (partly) {
    if (wet.volume <= kMinVolume) {
      acc.force = Vec3(0.0, 0.0, 0.0);
      acc.torque = Vec3(0.0, 0.0, 0.0);
      return false;
    }
    volume = wet.volume;
    centre = wet.moment / wet.volume;
  } else {
    volume = shape->getVolume();
    centre = shape->getCOM();
  }
  addBuoyancy(f, fluid, volume, centre, acc);
  rotateToWorld(f, acc);
  return true;
}

// --- columns of the mesh-data function ---

// Volume and moment of the tetrahedron (a, b, c, d): |(d − a)·((b − a) × (c − a))|/6 at its
// four-point centroid.
void addTetrahedron(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, double& volume, Vec3& moment) {
  const double v = std::fabs((d - a).dot((b - a).cross(c - a))) / 6.0;
  volume += v;
  moment += (a + b + c + d) * (v / 4.0);
}

// The solid swept by the piece moved along n up to its surface (depth = −s): a right prism of
// height d0 over the piece lifted to depth d0, and three tetrahedra between that and the piece.
void addColumn(const Vec3 (&p)[3], const double (&depth)[3], const Vec3& n, double& volume, Vec3& moment) {
  int o[3] = {0, 1, 2};
  std::sort(o, o + 3, [&](int i, int j) { return depth[i] < depth[j]; });
  const Vec3 &s0 = p[o[0]], &s1 = p[o[1]], &s2 = p[o[2]];
  const double d0 = depth[o[0]], d1 = depth[o[1]], d2 = depth[o[2]];
  const Vec3 s1Top = s1 + n * (d1 - d0), s2Top = s2 + n * (d2 - d0), s2Mid = s2 + n * (d2 - d1);
  const double prism = 0.5 * (s1Top - s0).cross(s2Top - s0).length() * d0;
  volume += prism;
  moment += ((s0 + s1Top + s2Top) / 3.0 + n * (0.5 * d0)) * prism;
  addTetrahedron(s0, s1, s2, s2Mid, volume, moment);
  addTetrahedron(s0, s1, s2Top, s2Mid, volume, moment);
  addTetrahedron(s0, s1Top, s2Top, s1, volume, moment);
}

const ZyTriangleMeshData* meshDataOf(ZyGeometry* shape) {
  if (!shape) return nullptr;
  if (typeid(*shape) == typeid(ZyTriangleMeshBVTree)) return &static_cast<ZyTriangleMeshBVTree*>(shape)->getMeshData();
  if (typeid(*shape) == typeid(ZyTriangleMeshUVGrid)) return static_cast<ZyTriangleMeshUVGrid*>(shape)->getMeshData();
  return nullptr;
}

// The shape of a one-plane function and the sphere's first answer; null when the call is
// refused or the bounding sphere lies above the surface.
template <class Shape>
Shape* planarShape(ZyCollisionGeometry* geometry, const ZyFluidState* fluid, const char* function,
                   const char* typeName, double& level, Immersion& immersion) {
  if (FluidImmersion::refusedCall(function, geometry, fluid)) return nullptr;
  Shape* shape = FluidImmersion::shapeOf<Shape>(geometry, function, typeName);
  if (!shape) return nullptr;
  immersion = sphereImmersion(geometry, fluid, level);
  return immersion == Immersion::kOut ? nullptr : shape;
}

}  // namespace

bool ZyAddConvexMeshFluidInteractionForce(ZyCollisionGeometry* geometry, const ZyFluidState* fluid) {
  double level;
  Immersion immersion;
  auto* mesh = planarShape<ZyConvexMesh>(geometry, fluid, __func__, "ZyConvexMesh", level, immersion);
  if (!mesh) return false;
  if (immersion == Immersion::kPartly) {
    const double(*T)[4] = geometry->getTransformAbsolute().matrix();
    const Vec3 up = fluid->getUp(), down = -up;
    Vec3 highest, lowest;
    mesh->getExtremePoint(T, up.data(), highest.data());
    if (level >= up.dot(highest)) {
      immersion = Immersion::kFully;
    } else {
      mesh->getExtremePoint(T, down.data(), lowest.data());
      if (level <= up.dot(lowest)) return false;
    }
  }
  // Polygon p0..pm−1 fans into (p0, pk, pk−1), counter-clockwise about the outward normal.
  return planarMeshForce(geometry, fluid, level, immersion, &convexVertexWet, [&](auto&& face) {
    const int polygons = mesh->getPolygonCount();
    for (int i = 0; i < polygons; ++i) {
      Vec3 normal;
      mesh->getPolygonNormal(i, normal.data());
      const int m = mesh->getPolygonVertexCount(i);
      Vec3 first, previous;
      mesh->getPolygonVertex(i, 0, first.data());
      mesh->getPolygonVertex(i, 1, previous.data());
      for (int k = 2; k < m; ++k) {
        Vec3 current;
        mesh->getPolygonVertex(i, k, current.data());
        const Vec3 v[3] = {first, current, previous};
        previous = current;
        face(v, normal);
      }
    }
  });
}

bool ZyAddTriangleMeshFluidInteractionForcePlanar(ZyCollisionGeometry* geometry, const ZyFluidState* fluid) {
  double level;
  Immersion immersion;
  auto* mesh = planarShape<ZyTriangleMeshBVTree>(geometry, fluid, __func__, "ZyTriangleMeshBVTree", level, immersion);
  if (!mesh) return false;
  if (immersion == Immersion::kPartly) {
    // The oriented box: E = Σ |n·eᵢ| bᵢ about hb = n·centre + u·t.
    double box[4][4], half[3];
    mesh->getOrientedBoundingBox(box, &half[0], &half[1], &half[2]);
    const ZyTransform& T = geometry->getTransformAbsolute();
    const Vec3 up = fluid->getUp(), n = T.inverseTransformVector(up);
    double extent = 0.0;
    for (int i = 0; i < 3; ++i) extent += std::fabs(n.dot(Vec3(box[i]))) * half[i];
    const double hb = n.dot(Vec3(box[3])) + up.dot(T.getTranslation());
    if (level <= hb - extent) return false;
    if (hb + extent <= level) immersion = Immersion::kFully;
  }
  return planarMeshForce(geometry, fluid, level, immersion, &meshVertexWet, [&](auto&& face) {
    const int triangles = mesh->getTriangleCount();
    for (int i = 0; i < triangles; ++i) {
      Vec3 normal;
      double *a, *b, *c;
      mesh->getTriangleNormal(i, normal.data());
      mesh->getTriangleVertexPtrs(i, &a, &b, &c);
      const Vec3 v[3] = {Vec3(a), Vec3(b), Vec3(c)};
      face(v, normal);
    }
  });
}

bool ZyAddTriangleMeshDataFluidInteractionForce(ZyCollisionGeometry* geometry, const ZyFluidState* fluid) {
  if (FluidImmersion::refusedCall(__func__, geometry, fluid)) return false;
  const ZyTriangleMeshData* mesh = meshDataOf(geometry->getGeometry());
  if (!mesh) {
    ZyGeometry* shape = geometry->getGeometry();
    LogDebug("ZyAddTriangleMeshDataFluidInteractionForce: geometry type %s, appearing in collision geometry with "
             "name %s, is not supported.\n",
             shape ? shape->getClassName() : "NULL", geometry->getName());
    return false;
  }

  // Levels against the box's own extent along up: min and max of u·p over its corners.
  const ZyMath::BoundingBoxT<double> box = geometry->getBoundingBox();
  const Vec3 up = fluid->getUp();
  const Vec3 lo = box.min, hi = box.max;
  double lowest = 0.0, highest = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double a = up[k] * lo[k], b = up[k] * hi[k];
    lowest += std::min(a, b);
    highest += std::max(a, b);
  }
  double minLevel, maxLevel;
  fluid->getMinMaxLevel(lo, hi, minLevel, maxLevel);
  if (maxLevel < lowest) return false;
  const bool partly = !(highest <= minLevel);

  const MeshFrame f = meshFrame(geometry, fluid);
  const ZyTransform& T = *f.transform;
  LocalPartHelper acc(geometry, fluid, localCentreOfMass(geometry));
  const Vec3& n = f.localUp;
  double volume = 0.0;
  Vec3 moment(0.0, 0.0, 0.0);
  const auto& normals = mesh->getFaceNormals();
  const uint32_t triangles = uint32_t(mesh->getTriangleCount());
  for (uint32_t i = 0; i < triangles; ++i) {
    Vec3 *pa, *pb, *pc;
    mesh->getTriangleVertexPointers(i, &pa, &pb, &pc);
    const Vec3 v[3] = {*pa, *pb, *pc};
    const double level = fluid->getLevel(T.transformPoint((v[0] + v[1] + v[2]) / 3.0));
    // s(x) = n·x + (u·t − Lc).
    const double originHeight = up.dot(f.origin) - level;
    const double s[3] = {n.dot(v[0]) + originHeight, n.dot(v[1]) + originHeight, n.dot(v[2]) + originHeight};
    const bool wet[3] = {meshVertexWet(s[0]), meshVertexWet(s[1]), meshVertexWet(s[2])};
    // Columns under upward faces are taken away, under downward ones added.
    const double sign = (v[1] - v[0]).cross(v[2] - v[0]).dot(n) > 0.0 ? -1.0 : 1.0;
    clipTriangle(v, s, wet, [&](const Vec3& a, const Vec3& b, const Vec3& c) {
      addTriangleFaceForces(f.flow, a, b, c, normals[i], acc);
      if (!partly) return;
      const Vec3 piece[3] = {a, b, c};
      const double depth[3] = {-(n.dot(a) + originHeight), -(n.dot(b) + originHeight), -(n.dot(c) + originHeight)};
      double vc = 0.0;
      Vec3 mc(0.0, 0.0, 0.0);
      addColumn(piece, depth, n, vc, mc);
      volume += sign * vc;
      moment += mc * sign;
    });
  }

  Vec3 centre;
  ZyGeometry* shape = geometry->getGeometry();
  if (partly) {
    if (volume <= kMinVolume) {
      acc.force = Vec3(0.0, 0.0, 0.0);
      acc.torque = Vec3(0.0, 0.0, 0.0);
      return false;
    }
    centre = moment / volume;
  } else {
    volume = shape->getVolume();
    centre = shape->getCOM();
  }
  const bool finite = addBuoyancy(f, fluid, volume, centre, acc);
  rotateToWorld(f, acc);
  return finite;
}

}  // namespace Zy
