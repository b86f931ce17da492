// The generic path intersect: the sub-step count, the walk along the predicted motion of a
// pair, and its variant that starts at the pair's safe time.
#include "QelcPathIntersect.h"

#include <ZyPlatform/Mutex.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include "QelCheck.h"
#include "QelQuaternion.h"
#include "QelTransformUpdate.h"
#include "QelcContact.h"
#include "QelcCore.h"
#include "QelcIntersectThreadedData.h"
#include "QelcInteractions.h"
#include "QelcModelPair.h"
#include "QelcSpace.h"

namespace {

// Process-wide settings, read by every walk on the narrow-phase threads and written by their
// setters at any time. Each is one value on its own, so relaxed order suffices.
std::atomic<int64_t> sFastMovingMaxIterations{10000};
std::atomic<double> sSubSteppingPenetrationFactor{0.5};

const double kZero[3] = {0.0, 0.0, 0.0};

// Motion vectors may be unset; they read as zero.
const double* orZero(const double* v) { return v ? v : kZero; }

// Half the size of the cached world box (min x, max x, min y, ...) per axis.
void halfExtents(const QelcModel* model, double* e) {
  for (int k = 0; k < 3; ++k) e[k] = 0.5 * (model->box[2 * k + 1] - model->box[2 * k]);
}

// m += |w × e| per component: how fast the corners of a box of half extents e sweep when it turns
// at w.
void addTurn(double* m, const double* w, const double* e) {
  m[0] += std::fabs(w[1] * e[2] - w[2] * e[1]);
  m[1] += std::fabs(w[2] * e[0] - w[0] * e[2]);
  m[2] += std::fabs(w[0] * e[1] - w[1] * e[0]);
}

// Touching boxes are not disjoint.
bool boxesDisjoint(const QelcModel* a, const QelcModel* b) {
  for (int k = 0; k < 3; ++k)
    if (b->box[2 * k + 1] < a->box[2 * k] || a->box[2 * k + 1] < b->box[2 * k]) return true;
  return false;
}

// With threaded data: both models' mutexes for the life of the lock, the one at the lower address
// taken first so that two walks never wait on each other in opposite order. The guard of the
// threaded data (checked by the caller) serialises making the mutexes. Without threaded data
// nothing is locked.
class PairLock {
 public:
  PairLock(const QelcIntersectThreadedData* threaded, QelcModel* a, QelcModel* b) {
    if (!threaded) return;
    threaded->guardMutex->lock();
    ZyPlatform::Mutex* ma = QelcModelCreateMutex(a);
    ZyPlatform::Mutex* mb = QelcModelCreateMutex(b);
    threaded->guardMutex->unlock();
    if (!ma || !mb) {
      mFailed = true;  // logged by the model
      return;
    }
    mFirst = ma;
    mSecond = mb == ma ? nullptr : mb;
    if (mSecond && std::less<ZyPlatform::Mutex*>()(mSecond, ma)) {
      mSecond->lock();
      mFirst->lock();
    } else {
      mFirst->lock();
      if (mSecond) mSecond->lock();
    }
  }
  // A's, then B's.
  ~PairLock() {
    if (mFirst) mFirst->unlock();
    if (mSecond) mSecond->unlock();
  }
  PairLock(const PairLock&) = delete;
  PairLock& operator=(const PairLock&) = delete;
  bool failed() const { return mFailed; }

 private:
  ZyPlatform::Mutex* mFirst = nullptr;  // model A's
  ZyPlatform::Mutex* mSecond = nullptr;  // model B's, null when it is A's
  bool mFailed = false;
};

// One model during the walk: the pose it started from and the box it had.
struct Mover {
  QelcModel* model;
  double* transform;  // its own transform, put back at the end
  double q[4];        // rotation of that transform
  double pose[16];    // the pose of the current sub-step
  double box[6];
  bool frozen;

  explicit Mover(QelcModel* m) : model(m), transform(m->transform), frozen(QelcSpaceModelIsFrozen(m)) {
    QelQuaternionFromTM(q, transform);
    std::memcpy(pose, transform, sizeof pose);
    std::memcpy(box, m->box, sizeof box);
  }

  // Installs the pose predicted at t (motion about the centre of mass, linear velocity taken at
  // mid-interval) and refits the cached box under it unless the model is frozen.
  void moveTo(double t) {
    QelMatrix4TMUpdateFromVelocitiesAndLinearAccelAroundCOM(pose, orZero(model->linearVelocity),
                                                            orZero(model->linearAcceleration),
                                                            orZero(model->angularVelocity), transform, q,
                                                            model->comOffset, t);
    model->transform = pose;
    if (!frozen) {
      double min[3], max[3];
      QelcGeometryGetAABB(model->geometry, pose, min, max, model->box);
    }
  }

  void putBack(bool compositePair) {
    model->transform = transform;
    if (compositePair) {
      // A composite refits so that its children's cached boxes describe the pose again.
      if (frozen) return;
      if (QelcGeometryIsComposite(model->geometry)) {
        double min[3], max[3];
        QelcGeometryGetAABB(model->geometry, transform, min, max, model->box);
        return;
      }
    }
    std::memcpy(model->box, box, sizeof box);
  }
};

void clearContacts(QelcIntersectResult* result) {
  result->contactCount = 0;
  result->groupCount = 0;
  result->intersectReturn = 0;
}

void stamp(QelcIntersectResult* result, QelcModel* a, QelcModel* b) {
  for (int i = 0; i < result->contactCount; ++i) {
    result->contacts[i].modelA = a;
    result->contacts[i].modelB = b;
  }
}

// Contacts that name a copy name its model instead. Only those are rewritten, on purpose: the
// contacts of a composite pair name the children the composite's functions stamped, and those
// stay as they are.
void replaceCopies(QelcIntersectResult* result, const QelcModel* copyA, QelcModel* a, const QelcModel* copyB,
                   QelcModel* b) {
  for (int i = 0; i < result->contactCount; ++i) {
    QelcContact& c = result->contacts[i];
    for (QelcModel** field : {&c.modelA, &c.modelB}) {
      if (*field == copyA) *field = a;
      else if (*field == copyB) *field = b;
    }
  }
}

// Coarse probes stride k sub-steps: the sub-stepping factor's share of 1 / f, at most n / 2; 1
// for n < 3 or a share below one sub-step.
int strideOf(int n, double f) {
  if (n < 3) return 1;
  const double share = (1.0 / f) * QelcGetSubSteppingPenetrationFactor();
  if (!(share >= 1.0)) return 1;
  return share >= double(n / 2) ? n / 2 : int(share);
}

// The walk over sub-steps [i0, n) of length dt / n: strides of k while apart, then single
// sub-steps from one stride back at the first touch. Leaves the contacts of the first touching
// sub-step in result with its time, and puts the models, their boxes and the request back.
void walk(QelcModelPair* pair, QelcIntersectResult* result, double dt, double startTime, int n, int k,
          bool compositePair) {
  Mover a(pair->modelA), b(pair->modelB);
  QelcRequest* request = pair->request;
  QelcRequest probe;
  bool refining = k == 1;
  if (!refining) {
    QelcRequestCopy(request, &probe);
    pair->request = &probe;
  }
  int i0 = 0;
  if (startTime > 0.0) {
    const double first = double(float(n)) * startTime / dt;
    i0 = first >= double(n) ? n : int(first);
  }
  const double h = dt / n;
  for (int i = i0; i < n;) {
    const double t = i * h;
    if (i >= 1) {
      // Coarse probes only ask whether the pair touches.
      if (!refining) probe.contactMaxCount = 0;
      a.moveTo(t);
      b.moveTo(t);
    }
    bool touch = false;
    if (!boxesDisjoint(a.model, b.model)) {
      result->intersectReturn = pair->intersect(pair, result);
      touch = result->intersectReturn != 0;
    }
    if (touch && refining) {
      result->hitTime = t;
      break;
    }
    if (touch) {
      clearContacts(result);
      pair->request = request;
      refining = true;
      i = i == i0 ? i0 : i - k + 1;
      k = 1;
      continue;
    }
    // The last coarse probe lands on sub-step n - 1.
    if (!refining && i < n - 1 && i + k >= n) k = n - 1 - i;
    i += k;
  }
  pair->request = request;
  a.putBack(compositePair);
  b.putBack(compositePair);
}

}  // namespace

int64_t QelcGetFastMovingMaxIterations() { return sFastMovingMaxIterations.load(std::memory_order_relaxed); }

void QelcSetFastMovingMaxIterations(int64_t cap) {
  QEL_REFUSE_IF(cap < 1, , "The sub-step cap %lld is below 1.\n", static_cast<long long>(cap));
  sFastMovingMaxIterations.store(cap, std::memory_order_relaxed);
}

double QelcGetSubSteppingPenetrationFactor() {
  return sSubSteppingPenetrationFactor.load(std::memory_order_relaxed);
}

void QelcSetSubSteppingPenetrationFactor(double factor) {
  QEL_REFUSE_IF(!(factor > 0.0) || !std::isfinite(factor), , "The factor %g must be positive and finite.\n", factor);
  sSubSteppingPenetrationFactor.store(factor, std::memory_order_relaxed);
}

// Per axis, with e the half extents of the cached boxes, v, a and w the linear velocity, linear
// acceleration and angular velocity:
//   m = |(vA - vB) + (aA - aB)·dt/2| + Σ over flagged models |w × e|,
//   s = e of the flagged model (both flagged: min(eA, eB) / 2),
//   n = max(1, max over axes of trunc(m·dt / (f·s))).
int QelcGetPathIntersectSubStep(const QelcModel* modelA, const QelcModel* modelB, double dt, double f) {
  QEL_REFUSE_NULL(modelA, 1, "Model A");
  QEL_REFUSE_NULL(modelB, 1, "Model B");
  QEL_REFUSE_IF(!(dt >= 0.0) || !std::isfinite(dt), 1, "The time step %g must be finite and not negative.\n", dt);
  QEL_REFUSE_IF(!(f > 0.0) || !std::isfinite(f), 1, "The penetration factor %g must be positive and finite.\n", f);
  double eA[3], eB[3];
  halfExtents(modelA, eA);
  halfExtents(modelB, eB);
  const double* vA = orZero(modelA->linearVelocity);
  const double* vB = orZero(modelB->linearVelocity);
  const double* aA = orZero(modelA->linearAcceleration);
  const double* aB = orZero(modelB->linearAcceleration);
  double m[3], s[3];
  for (int k = 0; k < 3; ++k) m[k] = std::fabs((vA[k] - vB[k]) + (aA[k] - aB[k]) * dt / 2.0);
  if (!modelA->pathFlag) {
    addTurn(m, orZero(modelB->angularVelocity), eB);
    std::copy(eB, eB + 3, s);
  } else if (!modelB->pathFlag) {
    addTurn(m, orZero(modelA->angularVelocity), eA);
    std::copy(eA, eA + 3, s);
  } else {
    addTurn(m, orZero(modelA->angularVelocity), eA);
    addTurn(m, orZero(modelB->angularVelocity), eB);
    for (int k = 0; k < 3; ++k) s[k] = 0.5 * std::min(eA[k], eB[k]);
  }
  int count = 1;
  for (int k = 0; k < 3; ++k) {
    const double c = m[k] * dt / (f * s[k]);
    // A zero size gives an infinite ratio: the largest int, so that the caller's cap applies.
    if (c > count) count = c >= double(INT_MAX) ? INT_MAX : int(c);
  }
  return count;
}

int QelcGenericPathIntersectFn(QelcModelPair* pair, QelcIntersectResult* result, double dt, double startTime) {
  QEL_REFUSE_NULL(pair, 0, "Pair");
  QEL_REFUSE_NULL(result, 0, "Result");
  QEL_REFUSE_IF(!pair->modelA || !pair->modelB, 0, "Model is null.\n");
  QEL_REFUSE_NULL(pair->request, 0, "Request");
  QEL_REFUSE_IF(!(dt >= 0.0) || !std::isfinite(dt), 0, "The time step %g must be finite and not negative.\n", dt);
  QEL_REFUSE_IF(!std::isfinite(startTime), 0, "The start time %g is not finite.\n", startTime);
  QelcIntersectThreadedData* threaded = result->threadedData;
  QEL_REFUSE_IF(threaded && !threaded->guardMutex, 0, "The threaded data has no guard mutex.\n");
  QelcModel* realA = pair->modelA;
  QelcModel* realB = pair->modelB;
  result->pair = pair;
  result->hitTime = 0.0;
  clearContacts(result);

  PairLock lock(threaded, realA, realB);
  if (lock.failed()) return 0;
  if (!realA->pathFlag && !realB->pathFlag) {
    QelcIntersect(pair, result);
    return result->intersectReturn;
  }
  const bool compositePair = QelcGeometryIsComposite(realA->geometry) || QelcGeometryIsComposite(realB->geometry);

  // Other threads may read the real models while this one walks: the walk moves copies.
  std::optional<QelcModel> copyA, copyB;
  if (threaded) {
    copyA.emplace(*realA);
    copyB.emplace(*realB);
    pair->modelA = &*copyA;
    pair->modelB = &*copyB;
  }

  const int n = int(std::min<int64_t>(
      QelcGetPathIntersectSubStep(pair->modelA, pair->modelB, dt, pair->request->maxPenetrationFactor),
      QelcGetFastMovingMaxIterations()));
  if (n == 1 || !pair->intersect) {
    QelcIntersect(pair, result);
  } else if (!pair->modelA->transform || !pair->modelB->transform || !pair->modelA->geometry ||
             !pair->modelB->geometry) {
    QelRefuse(__func__, "A path-flagged model has no transform or geometry.\n");
  } else {
    walk(pair, result, dt, startTime, n, strideOf(n, pair->request->maxPenetrationFactor), compositePair);
    // Composite pair functions stamp their child models themselves.
    if (!compositePair) stamp(result, pair->modelA, pair->modelB);
  }

  if (threaded) {
    pair->modelA = realA;
    pair->modelB = realB;
    // Only contacts that name a copy are rewritten; a composite's children keep their stamps.
    replaceCopies(result, &*copyA, realA, &*copyB, realB);
  }
  return result->intersectReturn;
}

int QelcGenericPathIntersectWithSafeTime(QelcModelPair* pair, QelcIntersectResult* result, double dt) {
  QEL_REFUSE_NULL(pair, 0, "Pair");
  QEL_REFUSE_NULL(result, 0, "Result");
  // The walk refuses the same steps; the pair's safe-time function must not see them either.
  QEL_REFUSE_IF(!(dt >= 0.0) || !std::isfinite(dt), 0, "The time step %g must be finite and not negative.\n", dt);
  clearContacts(result);
  // Without a safe-time function nothing bounds the walk: it starts at 0.
  QelcSafeTimeResult safe{pair, 0.0};
  if (pair->safeTime && !pair->safeTime(pair, dt, &safe)) return 0;
  return QelcGenericPathIntersectFn(pair, result, dt, safe.time);
}
