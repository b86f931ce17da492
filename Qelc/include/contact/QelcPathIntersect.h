#pragma once
// The generic path intersect: a pair with a fast-moving model that has no path intersect of its
// own is walked along the predicted motion of both models in sub-steps, and its ordinary
// intersect function runs at the first sub-step at which the two touch. The walk strides while
// the pair is apart and, at the first touch, steps back one stride and goes on in single
// sub-steps, so the contacts come from the earliest touching sub-step.
//
// Without threaded data in the result the real models are moved and put back (transforms,
// cached boxes and the pair's request). With threaded data the pair holds both models' mutexes,
// taken in address order, for the whole walk and walks copies of the models, so other threads
// never see the poses of the walk.
#include <cstdint>

struct QelcModel;
struct QelcModelPair;
struct QelcIntersectResult;

// Process-wide settings of every walk; safe to read and set from any thread.
//
// Share of the request's stride 1 / f taken per coarse probe (0.5): with the default factor
// f = 0.05 the walk strides 10 sub-steps. NaN, infinite values and values of 0 or below are
// refused.
double QelcGetSubSteppingPenetrationFactor();
void QelcSetSubSteppingPenetrationFactor(double factor);

// The cap on the sub-steps of one walk (10000); the high layer's fast-moving limit sets it.
int64_t QelcGetFastMovingMaxIterations();
// Values below 1 are refused.
void QelcSetFastMovingMaxIterations(int64_t cap);

// The sub-steps that keep the relative motion of the two models per sub-step within the share f
// of their half extents (from the cached boxes), with the linear motion taken at mid-step and the
// turning of the flagged models' boxes added; at least 1. A zero extent along a moving axis gives
// the largest int, so that the caller's cap applies. Refused (1) for a null model, a dt that is
// negative or not finite, or an f that is not a positive finite number.
int QelcGetPathIntersectSubStep(const QelcModel* modelA, const QelcModel* modelB, double dt, double f);

// Walks the pair over [startTime, dt) and returns the result's intersect return. The contacts are
// those of the first touching sub-step, whose time the result's hit time holds; without a path
// flag on either model, or with a single sub-step, the plain intersect. Refused (0) for a null pair
// or result, a dt or startTime that is not finite, a negative dt, or threaded data without a
// guard mutex. With threaded data and a model mutex that cannot be made (logged by the model) the
// answer is 0 without a probe.
int QelcGenericPathIntersectFn(QelcModelPair* pair, QelcIntersectResult* result, double dt, double startTime);

// The path intersect of pairs with a safe-time function: no contact (0, no probe) when the
// safe-time function rules one out within dt, else the walk from its time bound (from 0 when the
// pair has no safe-time function). A null pair or result, or a dt that is negative or not finite,
// is refused (0) before the safe-time function is asked, and the result stays as it was.
int QelcGenericPathIntersectWithSafeTime(QelcModelPair* pair, QelcIntersectResult* result, double dt);
