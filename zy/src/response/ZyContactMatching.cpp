// Contact matching: which earlier contact of a pair's chain each new collision contact
// continues, and what history travels with it.
#include "ZyContactMatchingInternal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "QelTransform.h"
#include "QelVector3.h"
#include "QelcContact.h"
#include "QeldBody.h"
#include "QeldContact.h"
#include "QeldWorld.h"

namespace Zy {

std::atomic<int> gUseExtrapolatedPosition{0};

void ContactGroupWalk::next() {
  if (mResult.groupCount <= 0) return;
  while (mSeen >= mSize && mIndex + 1 < mResult.groupCount) {
    ++mIndex;
    mSeen = 0;
    mSize = mResult.groups[mIndex].count;
    mSurface = mResult.groups[mIndex].surface;
  }
  ++mSeen;
}

namespace {

void setZero(double* v) { v[0] = v[1] = v[2] = 0.0; }

// p in the frame of body (rows 0..2 of its transform the axes, row 3 its position); p itself
// without a body.
void toBodyFrame(const QeldBody* body, const double* p, double* out) {
  if (!body) {
    QelVector3Copy(p, out);
    return;
  }
  QelMatrix4TMInverseTransformPoint(out, body->transform, p);
}

double distance2(const double* a, const double* b) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return QelVector3Dot(d, d);
}

// The earlier point carried along body over one step:
//   predicted = q + dt (v + ((n·ω) n) × (p − x)),
// the body's spin about the new normal turning the point about the body's position x.
void extrapolate(const QeldBody* body, const double* q, const double* p, const double* n, double dt, double* out) {
  double v[3], w[3], x[3];
  QeldBodyGetLinearVelocity(body, v);
  QeldBodyGetAngularVelocity(body, w);
  QeldBodyGetPosition(body, x);
  const double spin = QelVector3Dot(n, w);
  const double axis[3] = {spin * n[0], spin * n[1], spin * n[2]};
  const double r[3] = {p[0] - x[0], p[1] - x[1], p[2] - x[2]};
  double turn[3];
  QelVector3Cross(axis, r, turn);
  for (int i = 0; i < 3; ++i) out[i] = q[i] + dt * (v[i] + turn[i]);
}

// The history a record takes over, or loses: integrated displacement, sliding flag, the
// multipliers of the first three rows and the contact normal force.
void setHistory(QeldContact* record, const double* displacement, uint8_t sliding, const double* lambda) {
  QeldContactData& d = record->data;
  QelVector3Copy(displacement, d.integratedDisplacement);
  d.sliding = sliding;
  for (int r = 0; r < 3; ++r) record->header.lambda[r] = lambda[r];
  d.normalForce = std::fabs(lambda[0]);
}

void clearHistory(QeldContact* record) {
  static const double kZero[3] = {0.0, 0.0, 0.0};
  setHistory(record, kZero, 0, kZero);
}

}  // namespace

ContactMatching::ContactMatching(QeldContact* chain, const QelcIntersectResult& result, QeldBody* body1,
                                 QeldBody* body2, double eps, double dt) {
  std::fill(mAssigned, mAssigned + kMatchMaxCount, -1);
  if (result.contactCount <= 0 || !chain) return;
  snapshot(chain);
  const int newCount = result.contactCount;
  for (int k = 0; k < std::min(newCount, int(kMatchMaxCount)); ++k) {
    const QelcContact& c = result.contacts[k];
    NewContact& n = mNew[k];
    QelcContactGetPosition(&c, kQelcContactSurfaceA, n.position);
    toBodyFrame(body1, n.position, n.local1);
    toBodyFrame(body2, n.position, n.local2);
    n.normal[0] = c.normal.x, n.normal[1] = c.normal.y, n.normal[2] = c.normal.z;
  }
  match(newCount, eps, dt);
  if (!historyStays(newCount)) {
    mHistoryTaken = true;
    for (int j = 0; j < mEntryCount; ++j) readHistory(mEntries[j]);
  }
}

void ContactMatching::snapshot(QeldContact* chain) {
  for (QeldContact* c = chain; c && mEntryCount < kSnapshotMaxCount; c = c->data.next) {
    Entry& e = mEntries[mEntryCount++];
    const QeldContactData& d = c->data;
    QelVector3Copy(d.position, e.position);
    QelVector3Copy(d.positionRel0, e.anchor1);
    QelVector3Copy(d.positionRel1, e.anchor2);
    e.contact = c;
    e.taken = false;
    e.matchKind = kMatchExact;
  }
}

// The response reuses the chain's records in chain order, so new contact k is served by the
// record of entry k: when every assigned contact k has entry k, each record keeps its own
// history and nothing moves between records.
bool ContactMatching::historyStays(int newCount) const {
  for (int k = 0; k < std::min(newCount, int(kMatchMaxCount)); ++k)
    if (mAssigned[k] >= 0 && mAssigned[k] != k) return false;
  return true;
}

// The history of e's record as it is now; an extrapolated match carries no displacement.
void ContactMatching::readHistory(Entry& e) const {
  const QeldContact* c = e.contact;
  const QeldContactData& d = c->data;
  if (e.taken && e.matchKind == kMatchExtrapolated)
    setZero(e.integratedDisplacement);
  else
    QelVector3Copy(d.integratedDisplacement, e.integratedDisplacement);
  std::memcpy(e.rowStatus, c->header.rowFlags, sizeof(e.rowStatus));
  std::memcpy(e.rowLower, c->header.lowerForce, sizeof(e.rowLower));
  std::memcpy(e.rowUpper, c->header.upperForce, sizeof(e.rowUpper));
  std::memcpy(e.rowMode, c->header.rowSolverModes, sizeof(e.rowMode));
  for (int r = 0; r < 3; ++r) e.rowLambda[r] = c->header.lambda[r];
  e.flags = d.stateFlags;
  e.sliding = d.sliding;
}

// The exact test, then (when enabled) the extrapolated one, of entry j for contact k.
bool ContactMatching::tryEntry(int k, int j, double eps, double dt) {
  Entry& e = mEntries[j];
  const NewContact& n = mNew[k];
  int kind = -1;
  if (QelVector3Equals(e.anchor1, n.local1, eps) || QelVector3Equals(e.anchor2, n.local2, eps)) {
    kind = kMatchExact;
  } else if (gUseExtrapolatedPosition.load(std::memory_order_relaxed) == 1) {
    for (const QeldBody* body : {e.contact->bodies[0], e.contact->bodies[1]}) {
      if (!body) continue;
      double predicted[3];
      extrapolate(body, e.position, n.position, n.normal, dt, predicted);
      if (!QelVector3Equals(predicted, n.position, eps)) continue;
      kind = kMatchExtrapolated;
      break;
    }
  }
  if (kind < 0) return false;
  e.taken = true;
  e.matchKind = kind;
  mAssigned[k] = j;
  return true;
}

// The free entry nearest to k in both bodies' frames; -1 when the two frames disagree.
int ContactMatching::nearest(int k) const {
  const NewContact& n = mNew[k];
  int best1 = -1, best2 = -1;
  double min1 = DBL_MAX, min2 = DBL_MAX;
  for (int j = 0; j < mEntryCount; ++j) {
    if (mEntries[j].taken) continue;
    const double d1 = distance2(mEntries[j].anchor1, n.local1);
    const double d2 = distance2(mEntries[j].anchor2, n.local2);
    if (d1 < min1) min1 = d1, best1 = j;
    if (d2 < min2) min2 = d2, best2 = j;
  }
  return best1 == best2 ? best1 : -1;
}

// Passes over the unassigned contacts; a later pass only helps the nearest test, against the
// entries the earlier passes left.
void ContactMatching::match(int newCount, double eps, double dt) {
  const int count = std::min(newCount, int(kMatchMaxCount));
  const bool enoughEntries = mEntryCount >= newCount;
  int total = 0;
  for (int pass = 0; pass < newCount; ++pass) {
    int assigned = 0;
    for (int k = 0; k < count; ++k) {
      if (mAssigned[k] >= 0) continue;
      bool found = false;
      for (int j = 0; j < mEntryCount && !found; ++j)
        if (!mEntries[j].taken) found = tryEntry(k, j, eps, dt);
      if (!found && enoughEntries) {
        const int j = nearest(k);
        if (j >= 0) {
          mEntries[j].taken = true;
          mEntries[j].matchKind = kMatchNearest;
          mAssigned[k] = j;
          found = true;
        }
      }
      assigned += found ? 1 : 0;
    }
    total += assigned;
    if (assigned == 0 || !enoughEntries || total >= newCount) break;
  }
}

void ContactMatching::carry(int k, QeldContact* record) const {
  QeldContactData& d = record->data;
  const int j = getAssigned(k);
  if (j < 0) {
    clearHistory(record);
    d.stateFlags &= ~uint32_t(QELD_CONTACT_MATCHED);
    return;
  }
  Entry live;
  if (!mHistoryTaken) {
    live = mEntries[j];
    readHistory(live);
  }
  const Entry& e = mHistoryTaken ? mEntries[j] : live;
  if (e.contact == record) {
    d.normalForce = std::fabs(record->header.lambda[0]);
  } else {
    QelVector3Copy(e.anchor1, d.positionRel0);
    QelVector3Copy(e.anchor2, d.positionRel1);
    std::memcpy(record->header.rowFlags, e.rowStatus, sizeof(e.rowStatus));
    // A warm start takes the matched row's bounds and index state from the record: those of the
    // record's own earlier point (or of a new record, unbounded) would let a normal row pull.
    std::memcpy(record->header.lowerForce, e.rowLower, sizeof(e.rowLower));
    std::memcpy(record->header.upperForce, e.rowUpper, sizeof(e.rowUpper));
    std::memcpy(record->header.rowSolverModes, e.rowMode, sizeof(e.rowMode));
    if (e.flags & QELD_CONTACT_MATCHED)
      setHistory(record, e.integratedDisplacement, e.sliding, e.rowLambda);
    else
      clearHistory(record);
  }
  if (e.matchKind == kMatchExtrapolated)
    d.stateFlags &= ~uint32_t(QELD_CONTACT_MATCHED);
  else
    d.stateFlags |= QELD_CONTACT_MATCHED;
}

}  // namespace Zy
