// Where a collision model is and where it is going: reference frames, boxes (current, swept and
// relative), the bounding sphere, moving to a new pose, and mass properties in the parent frame.
#include <cfloat>
#include <cmath>

#include "QelCheck.h"
#include "QelMatrixProduct.h"
#include "QelQuaternion.h"
#include "QelScalar.h"
#include "QelTransform.h"
#include "QelTransformUpdate.h"
#include "QelcModel.h"
#include "QelcModelLinks.h"
#include "lsTransform.h"

namespace {

const lsTransform* asTransform(const double* T) { return reinterpret_cast<const lsTransform*>(T); }

// The pose after dt from the model's velocities, turning about its centre of mass. A model
// without an acceleration vector moves at constant velocity.
void predictPose(const QelcModel* model, const double* from, double dt, double* out) {
  const double* a = model->linearAcceleration ? model->linearAcceleration : QelcModelGetZeroVector();
  QelMatrix4TMUpdateFromVelocitiesAndLinearAccelAroundCOM(out, model->linearVelocity, a, model->angularVelocity,
                                                          from, nullptr, model->comOffset, dt);
  out[3] = out[7] = out[11] = 0.0;
  out[15] = 1.0;
}

void mergeBox(double* min, double* max, const double* otherMin, const double* otherMax) {
  for (int k = 0; k < 3; ++k) {
    min[k] = std::fmin(min[k], otherMin[k]);
    max[k] = std::fmax(max[k], otherMax[k]);
  }
}

bool hasVelocities(const QelcModel* model) { return model->linearVelocity && model->angularVelocity; }

// The box of a model that has none: inverted, so that it overlaps nothing and a merge into it, or
// of it, changes nothing. A type without a box function leaves its outputs unwritten; starting
// from this box nobody reads what the caller's arrays held.
void setEmptyBox(double* min, double* max) {
  for (int k = 0; k < 3; ++k) {
    min[k] = DBL_MAX;
    max[k] = -DBL_MAX;
  }
}

}  // namespace

// ---- Reference frames ----

void QelcModelSetRelativeTransformPtrs(QelcModel* model, double* relative, double* reference, double* transform) {
  QEL_REFUSE_NULL(model, , "Model");
  model->relativeTransform = relative;
  model->referenceTransform = reference;
  model->transform = transform;
  model->updateCallback = relative ? &QelcModelCompoundTransforms : nullptr;
}

// transform = relative · reference: the model's frame in its reference frame, then that frame
// in the world (row vectors, p·R + t).
int QelcModelCompoundTransforms(QelcModel* model) {
  QEL_REFUSE_NULL(model, 0, "Model");
  QEL_REFUSE_IF(!model->relativeTransform || !model->referenceTransform || !model->transform, 0,
                "The model has no relative, reference or world transform.\n");
  double T[16];
  QelMatrix4TMCompound(T, model->relativeTransform, model->referenceTransform);
  for (int i = 0; i < 16; ++i) model->transform[i] = T[i];
  return 1;
}

void QelcModelSetReferenceTransformPtr(QelcModel* model, double* transform) {
  QEL_REFUSE_NULL(model, , "Model");
  if (model->relativeTransform)
    model->referenceTransform = transform;
  else
    model->transform = transform;
}

double* QelcModelGetReferenceTransformPtr(const QelcModel* model) {
  QEL_REFUSE_NULL(model, nullptr, "Model");
  return model->relativeTransform ? model->referenceTransform : model->transform;
}

// The offset is the model origin relative to the centre of mass in the model frame. With a
// relative transform R the centre p is given in the parent frame: the origin sits at R.t there,
// so offset_k = −(p − R.t)·R.row_k; without one, p is already in the model frame: offset = −p.
void QelcModelSetCOMRelativePosition(QelcModel* model, const double* p) {
  QEL_REFUSE_NULL(model, , "Model");
  QEL_REFUSE_NULL(p, , "Input");
  QEL_REFUSE_IF(!QelIsFinite3(p), , "The position is not finite.\n");
  const double* R = model->relativeTransform;
  if (!R) {
    for (int k = 0; k < 3; ++k) model->comOffset[k] = -p[k];
    return;
  }
  const double d[3] = {p[0] - R[12], p[1] - R[13], p[2] - R[14]};
  for (int k = 0; k < 3; ++k) model->comOffset[k] = -(d[0] * R[4 * k] + d[1] * R[4 * k + 1] + d[2] * R[4 * k + 2]);
}

int QelcModelUpdate(QelcModel* model) {
  QEL_REFUSE_NULL(model, 0, "Model");
  return model->updateCallback ? model->updateCallback(model) : 0;
}

// ---- Boxes ----

int QelcModelGetAABB_PathCompatible(QelcModel* model, double* min, double* max) {
  QEL_REFUSE_NULL(model, 0, "Model");
  QEL_REFUSE_IF(!min || !max, 0, "Output is null.\n");
  setEmptyBox(min, max);
  const int updated = QelcModelUpdate(model);
  if (!model->geometry) return updated;
  QEL_REFUSE_IF(!model->transform, 0, "The model has no transform.\n");
  return QelcGeometryGetAABB(model->geometry, model->transform, min, max, model->box);
}

void QelcModelGetAABB(QelcModel* model, double* min, double* max) {
  QEL_REFUSE_NULL(model, , "Model");
  QEL_REFUSE_IF(!min || !max, , "Output is null.\n");
  QelcModelGetAABB_PathCompatible(model, min, max);
}

void QelcModelGetPathAABB(QelcModel* model, double* min, double* max, double dt) {
  QEL_REFUSE_NULL(model, , "Model");
  QEL_REFUSE_IF(!min || !max, , "Output is null.\n");
  QEL_REFUSE_IF(!std::isfinite(dt), , "The time step %g is not finite.\n", dt);
  QelcModelGetAABB_PathCompatible(model, min, max);
  if (!model->geometry || !model->transform) return;
  if (!hasVelocities(model) || !model->pathFlag || dt == 0.0) return;
  double predicted[16], box[6], pmin[3], pmax[3];
  setEmptyBox(pmin, pmax);
  predictPose(model, model->transform, dt, predicted);
  QelcGeometryGetAABB(model->geometry, predicted, pmin, pmax, box);
  mergeBox(min, max, pmin, pmax);
  // The composite's box function also refreshed its children's boxes at the predicted pose:
  // put them back at the current one.
  if (QelcGeometryIsComposite(model->geometry))
    QelcGeometryGetAABB(model->geometry, model->transform, pmin, pmax, model->box);
}

void QelcModelGetPathAABBRef(QelcModel* model, double* min, double* max, const double* reference, double dt) {
  QEL_REFUSE_NULL(model, , "Model");
  QEL_REFUSE_IF(!min || !max, , "Output is null.\n");
  QEL_REFUSE_IF(!std::isfinite(dt), , "The time step %g is not finite.\n", dt);
  setEmptyBox(min, max);
  QelcModelUpdate(model);
  if (!model->geometry) return;
  QEL_REFUSE_IF(!model->transform, , "The model has no transform.\n");
  // pose = world pose relative to reference (T·reference⁻¹), or the world pose.
  auto relativePose = [reference](const double* world, double* out) {
    if (!reference) {
      for (int i = 0; i < 16; ++i) out[i] = world[i];
      return;
    }
    QelMatrix4TMCompoundInverseSecond(out, world, reference);
    out[3] = out[7] = out[11] = 0.0;
    out[15] = 1.0;
  };
  double pose[16], box[6];
  relativePose(model->transform, pose);
  QelcGeometryGetAABB(model->geometry, pose, min, max, box);
  if (!hasVelocities(model) || !(model->pathFlag || dt != 0.0)) return;
  double predicted[16], pmin[3], pmax[3];
  setEmptyBox(pmin, pmax);
  predictPose(model, model->transform, dt, predicted);
  relativePose(predicted, pose);
  QelcGeometryGetAABB(model->geometry, pose, pmin, pmax, box);
  mergeBox(min, max, pmin, pmax);
}

void QelcModelGetBSphere(QelcModel* model, double* centre, double* radius) {
  QEL_REFUSE_NULL(model, , "Model");
  QEL_REFUSE_IF(!centre || !radius, , "Output is null.\n");
  if (!model->geometry) return;
  QEL_REFUSE_IF(!model->transform, , "The model has no transform.\n");
  double local[3], r;
  if (!QelcGeometryGetBSphere(model->geometry, local, &r)) return;
  lsVec3 world;
  asTransform(model->transform)->transform(lsVec3{local[0], local[1], local[2]}, world);
  centre[0] = world.x, centre[1] = world.y, centre[2] = world.z;
  *radius = r;
}

// ---- Moving ----

// With R the frame the model is moved by (its reference frame when it rides on one) and N the
// new pose, held for dt:
//   ω = (2/dt)·vec(q(N.R·R.Rᵀ)),   v = (N.t − R.t)/dt,
// the vector part of the turn's quaternion, 2·sin(θ/2)·axis/dt (a 90° turn in 1 s gives
// √2 rad/s, not π/2). Velocities are written only into vectors of the model's own: the shared
// zero vector of a new model is never written.
void QelcModelMoveTo(QelcModel* model, const double* newTransform, double dt) {
  QEL_REFUSE_NULL(model, , "Model");
  QEL_REFUSE_NULL(newTransform, , "Input");
  QEL_REFUSE_IF(!QelAllFinite(newTransform, 16), , "The transform is not finite.\n");
  QEL_REFUSE_IF(!std::isfinite(dt), , "The time step %g is not finite.\n", dt);
  double* R = QelcModelGetReferenceTransformPtr(model);
  QEL_REFUSE_IF(!R, , "The model has no transform.\n");
  const double* zero = QelcModelGetZeroVector();
  double* v = model->linearVelocity;
  double* w = model->angularVelocity;
  if (v && w && v != zero && w != zero && dt > 1e-7) {
    double turn[16], q[4];
    QelMatrix4TMCompoundRotationInverseSecond(turn, newTransform, R);
    QelQuaternionFromTM(q, turn);
    const double nv[3] = {(newTransform[12] - R[12]) / dt, (newTransform[13] - R[13]) / dt,
                          (newTransform[14] - R[14]) / dt};
    const double nw[3] = {2.0 / dt * q[1], 2.0 / dt * q[2], 2.0 / dt * q[3]};
    QEL_REFUSE_IF(!QelIsFinite3(nv) || !QelIsFinite3(nw), , "The velocities over %g would not be finite.\n", dt);
    for (int k = 0; k < 3; ++k) v[k] = nv[k], w[k] = nw[k];
  }
  if (R != newTransform)
    for (int i = 0; i < 16; ++i) R[i] = newTransform[i];
  QelcModelUpdate(model);
}

// ---- Mass properties ----

// In the parent frame of a relative transform (rotation rows R, translation t): the tensor
// becomes Rᵀ·I·R, symmetrised, and the centre of mass c becomes c·R + t. The frame's rotation
// rows stay as the geometry gave them.
int QelcModelGetMassProperties(QelcModel* model, double (*frame)[4], double (*inertia)[3], double* volume) {
  QEL_REFUSE_NULL(model, 0, "Model");
  QEL_REFUSE_IF(!frame || !inertia || !volume, 0, "Output is null.\n");
  QEL_REFUSE_IF(!model->geometry, 0, "The model has no geometry.\n");
  const int result = QelcGeometryIsComposite(model->geometry) && QelcCompositeGetMassProperties
                         ? QelcCompositeGetMassProperties(model->geometry, frame, inertia, volume)
                         : QelcGeometryGetMassProperties(model->geometry, frame, inertia, volume);
  const double* R = model->relativeTransform;
  if (!R) return result;
  double I[9];
  QelMatrix3RotateTensor(R, &inertia[0][0], 3, I, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inertia[i][j] = 0.5 * (I[3 * i + j] + I[3 * j + i]);
  const lsVec3 c = {frame[3][0], frame[3][1], frame[3][2]};
  lsVec3 world;
  asTransform(R)->transform(c, world);
  frame[3][0] = world.x, frame[3][1] = world.y, frame[3][2] = world.z;
  return result;
}
