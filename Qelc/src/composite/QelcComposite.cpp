// The composite geometry: its record and children, the placement of the children, bounds, the
// bounding sphere, the support point, the point tests and the mass properties, its own and those
// of a part's list of collision geometries.
#include "QelcComposite.h"

#include <ZyFoundation/ZyLog.h>

#include <cfloat>
#include <cmath>
#include <new>

#include "CxMassProp.h"
#include "QelCheck.h"
#include "QelMatrixProduct.h"
#include "QelMemoryAPI.h"
#include "QelScalar.h"
#include "QelTransform.h"
#include "QelcModel.h"
#include "QelcPrimitivesInternal.h"

namespace {

// Holds kQelcGeometryNone at first. QelcCompositeGetTypeId loads it with relaxed order, so a
// reader gets the number alone and no guarantee about other memory.
std::atomic<int16_t> sTypeId{kQelcGeometryNone};

using Children = Zy::ZyArray<QelcModel*>;

// The caller's name is passed on as the one to report under. The result may be null, so test it
// before use.
template <class G>
auto compositeOf(G* geometry, const char* caller) {
  return qelprim::recordOf<QelcComposite>(geometry, kQelcGeometryComposite, "composite", caller);
}

// Converts without any check, so it belongs only where the type has just been tested with
// QelcGeometryIsComposite or the record has just been allocated.
QelcComposite* composite(QelcGeometry* g) { return reinterpret_cast<QelcComposite*>(g); }

// ---- Placement ----

// The child's world transform from the composite's M and its relative P: W = P·M, or M without P.
// Only the rotation rows and the translation are written: column 3 of the child's buffer belongs
// to whoever owns the buffer.
void placeChild(const QelcModel* child, const double* M, double* W) {
  double T[16];
  const double* from = M;
  // With row vectors the child's own placement acts first, then the composite's: P moving by
  // (1,0,0) and M by (0,2,0), both unrotated, give a last row of (1,2,0).
  if (child->relativeTransform) {
    QelMatrix4TMCompound(T, child->relativeTransform, M);
    from = T;
  }
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 3; ++k) W[4 * r + k] = from[4 * r + k];
}

// Works from the top down: a nested composite's buffer has to be written before its children are
// placed from it. Disabled children and holes are placed as well, so their buffers are current
// when they are switched on.
void updateTransforms(const QelcComposite* c, const double* M) {
  for (const Children* children : {&c->elements, &c->holes})
    for (QelcModel* child : *children) {
      // A nested composite without a buffer is passed over together with everything below it,
      // whose buffers keep their former values.
      if (!child->transform) continue;  // no buffer to write into
      placeChild(child, M, child->transform);
      if (QelcGeometryIsComposite(child->geometry)) updateTransforms(composite(child->geometry), child->transform);
    }
}

// ---- Children ----

int add(Children& children, QelcModel* model, double* relativeTransform) {
  // When the insertion fails the model is left unchanged, and the caller sees a count that has not
  // grown.
  if (!children.insert(children.end(), model)) return int(children.size());  // no memory, logged
  // Only the pointer is kept, so the matrix must outlive its use here. It is stored in the model,
  // not in the list: adding the same model again, here or to another composite, replaces its
  // placement everywhere.
  model->relativeTransform = relativeTransform;
  return int(children.size());
}

bool inRange(const Children& children, int i, const char* caller) {
  if (i >= 0 && size_t(i) < children.size()) return true;
  return QelRefuse(caller, "The index %d is outside the %zu children.\n", i, children.size());
}

// Later children move down by one: removing index 1 of three returns 2, and the former index 2 is
// now index 1. The model itself is not destroyed and keeps its relative transform pointer. A
// refused index returns the unchanged count.
int remove(Children& children, int i, const char* caller) {
  if (inRange(children, i, caller)) children.erase(children.begin() + i);
  return int(children.size());
}

QelcModel* modelAt(const Children& children, int i, const char* caller) {
  return inRange(children, i, caller) ? children[size_t(i)] : nullptr;
}

void getChild(const Children* children, int i, QelcGeometry** geometry, double** relative, const char* caller) {
  if (!geometry || !relative) {
    QelRefuse(caller, "Output is null.\n");
    return;
  }
  *geometry = nullptr;
  *relative = nullptr;
  // Both outputs are null by now, so a geometry that gave no list and an index out of range leave
  // the caller with nulls rather than old pointers.
  if (!children || !inRange(*children, i, caller)) return;
  const QelcModel* child = (*children)[size_t(i)];
  *geometry = child->geometry;
  *relative = child->relativeTransform;
}

// ---- Boxes ----

void mergeBox(double* min, double* max, const double* otherMin, const double* otherMax) {
  // A box started at min DBL_MAX and max -DBL_MAX is neutral here: the first merge simply takes
  // the other box. std::fmin and std::fmax also pass over a single NaN operand and return the
  // other one.
  for (int k = 0; k < 3; ++k) {
    min[k] = std::fmin(min[k], otherMin[k]);
    max[k] = std::fmax(max[k], otherMax[k]);
  }
}

// Interleaves the corners into the cached layout: min (0,1,2) and max (3,4,5) become 0,3,1,4,2,5.
void writeBox(const double* min, const double* max, double* box) {
  for (int k = 0; k < 3; ++k) box[2 * k] = min[k], box[2 * k + 1] = max[k];
}

// ---- Bounding sphere ----

// The sphere around (c1, r1) and (c2, r2), into (c1, r1).
void mergeSphere(double* c1, double& r1, const double* c2, double r2) {
  const double d = std::sqrt((c2[0] - c1[0]) * (c2[0] - c1[0]) + (c2[1] - c1[1]) * (c2[1] - c1[1]) +
                             (c2[2] - c1[2]) * (c2[2] - c1[2]));
  // Radii 5 and 1 at distance 2 give 5 - 3 = 2 > 0, so the larger sphere is the answer. Spheres
  // touching from inside give 0 and go on to the general formula, which yields the larger one too.
  if (std::fmax(r1, r2) - (std::fmin(r1, r2) + d) > 0.0) {  // one holds the other
    if (r2 > r1) {
      for (int k = 0; k < 3; ++k) c1[k] = c2[k];
      r1 = r2;
    }
    return;
  }
  // Reached when the centres practically coincide and the radii are about equal. Returning here
  // keeps the division by d below from blowing up.
  if (d < 1e-14) {
    r1 = std::fmax(r1, r2);
    return;
  }
  // The new diameter spans both far ends. With r1 = 1, r2 = 2 and d = 5, R is 4 and s is 3/5, so
  // the centre moves 3 towards c2 and the sphere covers -1 to 7 along the line.
  const double R = 0.5 * (r1 + d + r2);
  const double s = (R - r1) / d;
  for (int k = 0; k < 3; ++k) c1[k] += s * (c2[k] - c1[k]);
  r1 = R;
}

// Computes the sphere in the composite's own frame, from the elements alone: holes never shrink
// it, and disabled elements still count. Without an element that yields a sphere it stays a point
// at the origin.
void rebuild(QelcComposite* c) {
  c->boundingRadius = 0.0;
  for (double& x : c->boundingCentre) x = 0.0;
  bool first = true;
  for (QelcModel* child : c->elements) {
    // The nested sphere has to be renewed first, because the query below reads what is stored in
    // the nested record.
    if (QelcGeometryIsComposite(child->geometry)) rebuild(composite(child->geometry));
    double centre[3] = {0.0, 0.0, 0.0}, radius = 0.0;
    if (!QelcGeometryGetBSphere(child->geometry, centre, &radius)) continue;
    // Only the centre is moved by P. The radius is kept, which holds for a P made of rotation and
    // translation without scaling.
    if (const double* P = child->relativeTransform) {
      lsVec3 placed;
      reinterpret_cast<const lsTransform*>(P)->transform(lsVec3{centre[0], centre[1], centre[2]}, placed);
      centre[0] = placed.x, centre[1] = placed.y, centre[2] = placed.z;
    }
    // The first sphere is taken over instead of merged, otherwise the zero sphere at the origin
    // would be enclosed as well: a child of radius 1 at distance 10 would give radius 5.5 instead
    // of 1.
    if (first) {
      for (int k = 0; k < 3; ++k) c->boundingCentre[k] = centre[k];
      c->boundingRadius = radius;
      first = false;
    } else {
      mergeSphere(c->boundingCentre, c->boundingRadius, centre, radius);
    }
  }
}

// ---- Mass properties ----

// The running sums of step 2 of the mass computation.
struct MassSum {
  // Taken about the origin of the frame the parts are placed in, and weighted by volume. The
  // tensors coming in are per unit of volume, hence the factor V when adding and the division by
  // the total at the end.
  double inertia[3][3] = {};
  double centre[3] = {};
  double volume = 0.0;
};

// Adds a geometry placed by P (identity when null): F' = F·P, I' = AᵀIA with A = F'.R, and
// with c' = F'.t:  Σ += V·(I' + B(c')),  Σc += V·c',  ΣV += V.
void accumulate(MassSum& sum, const QelcGeometry* geometry, const double* P) {
  double F[4][4], I[3][3], V = 0.0;
  // A geometry that cannot give its mass properties adds nothing, and the sum goes on without it.
  if (!QelcGeometryGetMassProperties(geometry, F, I, &V)) return;
  double placed[16];
  if (P) {
    QelMatrix4TMCompound(placed, &F[0][0], P);
  } else {
    for (int k = 0; k < 16; ++k) placed[k] = (&F[0][0])[k];
  }
  double turned[9];
  QelMatrix3RotateTensor(placed, &I[0][0], 3, turned, 3);
  // The last row of the placed frame is the part's centre of mass. B of it is the parallel-axis
  // term that carries the tensor from that centre to the common origin.
  const lsVec3 c = {placed[12], placed[13], placed[14]};
  double B[3][3];
  BasisTrans(c, B);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) sum.inertia[i][j] += V * (turned[3 * i + j] + B[i][j]);
  sum.centre[0] += V * c.x, sum.centre[1] += V * c.y, sum.centre[2] += V * c.z;
  sum.volume += V;
}

// Steps 3 and 4: centre = Σc / V, I = Σ / V − B(centre) when V > 0; an identity frame at the
// centre. 0 (refused in caller's name, outputs untouched) when a value is not finite.
int writeMass(const MassSum& sum, const char* caller, double (*frame)[4], double (*inertia)[3], double* volume) {
  // Works on copies, so that the finiteness test below can still refuse with the caller's outputs
  // untouched.
  double centre[3] = {sum.centre[0], sum.centre[1], sum.centre[2]};
  double I[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) I[i][j] = sum.inertia[i][j];
  if (sum.volume > 0.0) {
    // Two parts of volume 1 at x = 0 and x = 4 sum to 4, giving a centre of 2. About the y axis
    // their B terms sum to 16, which is 8 per volume, and taking off B(2) = 4 leaves 4: each part
    // lies 2 from the centre.
    for (double& x : centre) x /= sum.volume;
    double B[3][3];
    BasisTrans(lsVec3{centre[0], centre[1], centre[2]}, B);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) I[i][j] = I[i][j] / sum.volume - B[i][j];
  }
  if (!std::isfinite(sum.volume) || !QelIsFinite3(centre) || !QelAllFinite(&I[0][0], 9)) {
    QelRefuse(caller, "The mass properties are not finite.\n");
    return 0;
  }
  // The frame is never turned to the principal axes, so the inertia may keep entries off the
  // diagonal.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) frame[i][j] = i == j ? 1.0 : 0.0;
  for (int k = 0; k < 3; ++k) frame[3][k] = centre[k];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inertia[i][j] = I[i][j];
  *volume = sum.volume;
  return 1;
}

// Rounding can leave mirrored entries slightly different; both get their mean, so 2 and 4 become 3
// and 3.
void symmetrise(double (*inertia)[3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j) inertia[i][j] = inertia[j][i] = 0.5 * (inertia[i][j] + inertia[j][i]);
}

// The hook is optional: without it every geometry counts towards the mass.
bool massEnabled(const Zy::ZyCollisionGeometry* geometry) {
  return !QelcCollisionGeometryIsMassEnabled || QelcCollisionGeometryIsMassEnabled(geometry);
}

}  // namespace

// ---- Type ----

int16_t QelcCompositeGetTypeId() { return sTypeId.load(std::memory_order_relaxed); }

int QelcCompositeRegisterType() {
  return QelcPrimitiveRegisterType(sTypeId, QelcForgetTypeId<sTypeId>, kQelcGeometryComposite, "Composite",
                                   QelcCompositeDestroy, QelcCompositeGetAABB, QelcCompositeGetXYAABB,
                                   QelcCompositeGetBSphere, QelcCompositeMaximumPoint, QelcCompositeGetMassProperties,
                                   QelcCompositeGetPointInVolume);
}

QelcGeometry* QelcCompositeGeometryCreate() {
  QelcGeometry* g = QelcPrimitiveAllocate(sizeof(QelcComposite), sTypeId, QelcCompositeRegisterType,
                                          kQelcGeometryComposite, __func__);
  // The arrays are constructed in place in the raw block that follows, so a failed allocation has
  // to leave before that.
  if (!g) return nullptr;
  QelcComposite* c = composite(g);
  ::new (&c->elements) Children();
  ::new (&c->holes) Children();
  // A new composite is a point at the origin until QelcCompositeGeometryBuild or
  // QelcCompositeGeometryRebuild is called.
  c->boundingRadius = 0.0;
  for (double& x : c->boundingCentre) x = 0.0;
  return g;
}

void QelcCompositeDestroy(QelcGeometry* geometry) {
  QelcComposite* c = compositeOf(geometry, __func__);
  if (!c) return;
  // The arrays were made by placement new, so their destructors are called by hand, before the
  // block is given back. They hold plain pointers: the child models are not destroyed.
  c->holes.~Children();
  c->elements.~Children();
  QelMemoryAPI->destroy(c);
}

// ---- Children ----

int QelcCompositeGeometryAddElement(QelcGeometry* geometry, QelcModel* model, double* relativeTransform) {
  QelcComposite* c = compositeOf(geometry, __func__);
  if (!c) return 0;
  // Returns the present count, so a refused model shows as a count that did not grow. Neither
  // adding nor removing a child renews the bounding sphere.
  QEL_REFUSE_NULL(model, int(c->elements.size()), "Model");
  return add(c->elements, model, relativeTransform);
}

int QelcCompositeGeometryAddElementHole(QelcGeometry* geometry, QelcModel* model, double* relativeTransform) {
  QelcComposite* c = compositeOf(geometry, __func__);
  if (!c) return 0;
  QEL_REFUSE_NULL(model, int(c->holes.size()), "Model");
  return add(c->holes, model, relativeTransform);
}

int QelcCompositeGeometryRemoveElement(QelcGeometry* geometry, int i) {
  QelcComposite* c = compositeOf(geometry, __func__);
  // 0 means either that the last element is gone or that the geometry is no composite.
  return c ? remove(c->elements, i, __func__) : 0;
}

int QelcCompositeGeometryRemoveElementHole(QelcGeometry* geometry, int i) {
  QelcComposite* c = compositeOf(geometry, __func__);
  return c ? remove(c->holes, i, __func__) : 0;
}

void QelcCompositeGeometryGetElement(const QelcGeometry* geometry, int i, QelcGeometry** childGeometry,
                                     double** relativeTransform) {
  const QelcComposite* c = compositeOf(geometry, __func__);
  getChild(c ? &c->elements : nullptr, i, childGeometry, relativeTransform, __func__);
}

void QelcCompositeGeometryGetElementHole(const QelcGeometry* geometry, int i, QelcGeometry** childGeometry,
                                         double** relativeTransform) {
  const QelcComposite* c = compositeOf(geometry, __func__);
  getChild(c ? &c->holes : nullptr, i, childGeometry, relativeTransform, __func__);
}

QelcModel* QelcCompositeGeometryGetModel(const QelcGeometry* geometry, int i) {
  const QelcComposite* c = compositeOf(geometry, __func__);
  return c ? modelAt(c->elements, i, __func__) : nullptr;
}

QelcModel* QelcCompositeGeometryHoleGetModel(const QelcGeometry* geometry, int i) {
  const QelcComposite* c = compositeOf(geometry, __func__);
  return c ? modelAt(c->holes, i, __func__) : nullptr;
}

int QelcCompositeGeometryGetElementCount(const QelcGeometry* geometry) {
  const QelcComposite* c = compositeOf(geometry, __func__);
  return c ? int(c->elements.size()) : 0;
}

int QelcCompositeGeometryGetElementHoleCount(const QelcGeometry* geometry) {
  const QelcComposite* c = compositeOf(geometry, __func__);
  return c ? int(c->holes.size()) : 0;
}

bool QelcCompositeChildIsEnabled(const QelcModel* child) {
  QEL_REFUSE_NULL(child, false, "Model");
  // The temporary status overrules everything else. Past it, a child without a collision geometry
  // counts as enabled, and so does each child when the hook is absent.
  if (child->temporaryDisabledStatus != 0) return false;
  return !child->collisionGeometry || !QelcCollisionGeometryIsCollisionEnabled ||
         QelcCollisionGeometryIsCollisionEnabled(child->collisionGeometry);
}

// ---- Sphere, transforms, tests ----

void QelcCompositeGeometryRebuild(QelcGeometry* geometry) {
  if (QelcComposite* c = compositeOf(geometry, __func__)) rebuild(c);
}

void QelcCompositeGeometryBuild(QelcGeometry* geometry) {
  // Does the same full computation as QelcCompositeGeometryRebuild, with nothing carried over from
  // an earlier one.
  if (QelcComposite* c = compositeOf(geometry, __func__)) rebuild(c);
}

void QelcCompositeGeometryUpdateTransform(QelcGeometry* geometry, const double* transform) {
  const QelcComposite* c = compositeOf(geometry, __func__);
  if (!c) return;
  QEL_REFUSE_NULL(transform, , "Transform");
  updateTransforms(c, transform);
}

bool QelcCompositeGeometryContainsGeometryType(const QelcGeometry* geometry, int typeId) {
  const QelcComposite* c = compositeOf(geometry, __func__);
  if (!c) return false;
  for (const QelcModel* child : c->elements) {
    // A disabled nested composite hides all it contains. Holes are not searched, and the type of
    // the composite asked about is not compared, only those of its elements.
    if (!QelcCompositeChildIsEnabled(child) || !child->geometry) continue;
    if (child->geometry->typeId == typeId) return true;
    if (QelcGeometryIsComposite(child->geometry) &&
        QelcCompositeGeometryContainsGeometryType(child->geometry, typeId))
      return true;
  }
  return false;
}

// The point is compared with the holes' stored world transforms, so these must have been updated
// for the current placement. Only this composite's own holes are tested, not those of nested
// composites.
bool QelcCompositeGeometryGetPointInHole(QelcComposite* composite, const double* point) {
  QEL_REFUSE_NULL(composite, false, "Composite");
  QEL_REFUSE_NULL(point, false, "Point");
  for (const QelcModel* hole : composite->holes)
    if (QelcCompositeChildIsEnabled(hole) && QelcGeometryGetPointInVolume(hole->geometry, hole->transform, point))
      return true;
  return false;
}

// ---- Registry functions ----

int QelcCompositeGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max,
                         double* box) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, 0);
  const QelcComposite* c = compositeOf(geometry, __func__);
  if (!c) return 0;
  for (int k = 0; k < 3; ++k) min[k] = DBL_MAX, max[k] = -DBL_MAX;
  // Must come before the recursion, which takes no transform and reads each child's stored one.
  updateTransforms(c, transform);
  QelcCompositeGetAABB_Recursive(geometry, min, max, box);
  // No enabled element: the box lies at infinity, where it overlaps nothing.
  if (min[0] > max[0])
    for (int k = 0; k < 3; ++k) max[k] = DBL_MAX;
  return 1;
}

// One min and max run through the whole recursion, so elements of nested composites widen the
// caller's box directly. The caller has to start them inverted and update the transforms first.
void QelcCompositeGetAABB_Recursive(const QelcGeometry* geometry, double* min, double* max, double* box) {
  const QelcComposite* c = compositeOf(geometry, __func__);
  if (!c) return;
  for (QelcModel* child : c->elements) {
    if (!QelcCompositeChildIsEnabled(child)) continue;
    if (QelcGeometryIsComposite(child->geometry)) {
      QelcCompositeGetAABB_Recursive(child->geometry, min, max, child->box);
      continue;
    }
    double cmin[3], cmax[3];
    if (QelcGeometryGetAABB(child->geometry, child->transform, cmin, cmax, child->box)) mergeBox(min, max, cmin, cmax);
  }
  writeBox(min, max, box);
  // Holes do not widen the composite's box, which is already written. They are queried only to
  // refresh their cached boxes, by which CollideWithChild turns away distant pairs; the corners
  // are dropped.
  for (QelcModel* hole : c->holes) {
    if (!QelcCompositeChildIsEnabled(hole)) continue;
    double hmin[3], hmax[3];
    QelcGeometryGetAABB(hole->geometry, hole->transform, hmin, hmax, hole->box);
  }
}

void QelcCompositeGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  const QelcComposite* c = compositeOf(geometry, __func__);
  if (!c) return;
  // The order is min x, max x, min y, max y. Without an enabled element the range stays inverted.
  xy[0] = xy[2] = DBL_MAX;
  xy[1] = xy[3] = -DBL_MAX;
  updateTransforms(c, transform);
  QelcCompositeGetXYAABB_Recursive(geometry, xy);
}

void QelcCompositeGetXYAABB_Recursive(const QelcGeometry* geometry, double* xy) {
  const QelcComposite* c = compositeOf(geometry, __func__);
  if (!c) return;
  for (const QelcModel* child : c->elements) {
    if (!QelcCompositeChildIsEnabled(child)) continue;
    if (QelcGeometryIsComposite(child->geometry)) {
      QelcCompositeGetXYAABB_Recursive(child->geometry, xy);
      continue;
    }
    double e[4];
    if (!QelcGeometryGetXYAABB(child->geometry, child->transform, e)) continue;
    xy[0] = std::fmin(xy[0], e[0]), xy[1] = std::fmax(xy[1], e[1]);
    xy[2] = std::fmin(xy[2], e[2]), xy[3] = std::fmax(xy[3], e[3]);
  }
}

void QelcCompositeGetBSphere(const QelcGeometry* geometry, double* centre, double* radius) {
  const QelcComposite* c = compositeOf(geometry, __func__);
  if (!c) return;
  // Copies what the last rebuild stored, in the composite's own frame; the caller has to apply the
  // world transform.
  for (int k = 0; k < 3; ++k) centre[k] = c->boundingCentre[k];
  *radius = c->boundingRadius;
}

void QelcCompositeMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                               double* point) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  const QelcComposite* c = compositeOf(geometry, __func__);
  if (!c) return;
  // An empty composite answers DBL_MAX on every axis. Otherwise the start is lower than any
  // ordinary coordinate, and it remains if no element answers.
  const double start = c->elements.empty() ? DBL_MAX : -DBL_MAX;
  for (int k = 0; k < 3; ++k) point[k] = start;
  for (const QelcModel* child : c->elements) {
    if (!QelcCompositeChildIsEnabled(child)) continue;
    // Placed in a local matrix, so the children's buffers are neither needed nor changed. It is
    // zeroed because placeChild leaves column 3 unwritten.
    double W[16] = {}, p[3];
    placeChild(child, transform, W);
    if (!QelcGeometryMaximumPoint(child->geometry, W, direction, p)) continue;
    for (int k = 0; k < 3; ++k) point[k] = std::fmax(point[k], p[k]);
  }
}

int QelcCompositeGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                   double* volume) {
  const QelcComposite* c = compositeOf(geometry, __func__);
  if (!c) return 0;
  if (c->elements.empty()) {
    // A solid sphere of the bounding radius.
    const double R = c->boundingRadius;
    // Per unit of volume, as accumulate expects: R = 2 gives 1.6, whatever the volume.
    const double I = 0.4 * R * R;
    return qelprim::writeMassProperties(__func__, frame, inertia, volume, qelprim::kFourThirdsPi * R * R * R, I, I, I);
  }
  MassSum sum;
  // The relative transforms place the parts, so the result is in the composite's frame and does
  // not depend on the stored world transforms. Disabled elements count, and holes are not
  // subtracted.
  for (const QelcModel* child : c->elements) accumulate(sum, child->geometry, child->relativeTransform);
  return writeMass(sum, __func__, frame, inertia, volume);
}

// The transform argument is ignored: the children's stored world transforms decide, so they must
// be up to date. Holes are tested apart, by QelcCompositeGeometryGetPointInHole.
bool QelcCompositeGetPointInVolume(const QelcGeometry* geometry, const double*, const double* point) {
  const QelcComposite* c = compositeOf(geometry, __func__);
  if (!c) return false;
  for (const QelcModel* child : c->elements)
    if (QelcGeometryGetPointInVolume(child->geometry, child->transform, point)) return true;
  return false;
}

// ---- Mass of a part's geometries ----

int QelcGetMassPropertiesFromModelList(const Zy::ZyArray<Zy::ZyCollisionGeometry*>& list, double (*frame)[4],
                                       double (*inertia)[3], double* volume) {
  QEL_REFUSE_IF(!frame || !inertia || !volume, 0, "Output is null.\n");
  // Frame and volume are left as the caller had them, and the inertia passed in is only made
  // symmetric, so it must hold values already.
  if (list.empty()) {
    symmetrise(inertia);
    return 1;
  }
  MassSum sum;
  for (const Zy::ZyCollisionGeometry* g : list) {
    if (!g || !massEnabled(g)) continue;
    // Without the hook no geometry yields a model. When every entry is skipped the sums stay zero,
    // and the call still succeeds with an identity frame, zero inertia and zero volume.
    const QelcModel* model = QelcCollisionGeometryGetModel ? QelcCollisionGeometryGetModel(g) : nullptr;
    if (!model || !model->geometry) continue;
    accumulate(sum, model->geometry, model->relativeTransform);
  }
  if (!writeMass(sum, __func__, frame, inertia, volume)) return 0;
  symmetrise(inertia);
  return 1;
}
