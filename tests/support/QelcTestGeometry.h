#pragma once
// A ball geometry type for collision tests: registry functions (box, bounding sphere, mass
// properties, a destroy that frees nothing, the records being the test's own), a ball-ball
// intersect function, and a ball model with its transform and velocity vectors.
//
// The intersect function touches when the centres are at most rA + rB apart (contact
// tolerances are not added) and then writes one contact: normal from B's centre towards A's,
// position on A's surface (surface index 0), separation |cA - cB| - rA - rB. A request with
// contact max count 0 or a full buffer gets the answer (1) without the contact, as the walk's
// coarse probes expect. Every call is counted in ballIntersectCalls.
#include <cmath>
#include <cstring>

#include "QelcContact.h"
#include "QelcCore.h"
#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcModelPair.h"

namespace QelcTest {

struct Ball {
  QelcGeometry header;
  double radius;
};

inline int ballIntersectCalls = 0;

inline void ballDestroy(QelcGeometry*) {}

inline int ballGetAABB(const QelcGeometry* g, const double* transform, double* min, double* max, double* box) {
  const double r = reinterpret_cast<const Ball*>(g)->radius;
  for (int k = 0; k < 3; ++k) {
    min[k] = transform[12 + k] - r;
    max[k] = transform[12 + k] + r;
    box[2 * k] = min[k];
    box[2 * k + 1] = max[k];
  }
  return 1;
}

inline void ballGetBSphere(const QelcGeometry* g, double* centre, double* radius) {
  centre[0] = centre[1] = centre[2] = 0.0;
  *radius = reinterpret_cast<const Ball*>(g)->radius;
}

inline int ballGetMassProperties(const QelcGeometry* g, double (*frame)[4], double (*inertia)[3], double* volume) {
  const double r = reinterpret_cast<const Ball*>(g)->radius;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) frame[i][j] = i == j ? 1.0 : 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inertia[i][j] = i == j ? 0.4 * r * r : 0.0;
  *volume = 4.0 / 3.0 * M_PI * r * r * r;
  return 1;
}

inline bool ballPointInVolume(const QelcGeometry* g, const double* transform, const double* p) {
  const double r = reinterpret_cast<const Ball*>(g)->radius;
  const double d[3] = {p[0] - transform[12], p[1] - transform[13], p[2] - transform[14]};
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= r * r;
}

// Registers the ball functions under a type id (the sphere's by default); returns the id.
inline int registerBallType(int id = kQelcGeometrySphere, const char* name = "Sphere") {
  return QelcGeometryRegisterType(id, name, ballDestroy, ballGetAABB, nullptr, ballGetBSphere, nullptr,
                                  ballGetMassProperties, ballPointInVolume);
}

inline int ballBallIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  ++ballIntersectCalls;
  const QelcModel* a = pair->modelA;
  const QelcModel* b = pair->modelB;
  const double ra = reinterpret_cast<const Ball*>(a->geometry)->radius;
  const double rb = reinterpret_cast<const Ball*>(b->geometry)->radius;
  const double* ca = a->transform + 12;
  const double* cb = b->transform + 12;
  lsVec3 n = {ca[0] - cb[0], ca[1] - cb[1], ca[2] - cb[2]};
  const double d = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  result->contactCount = 0;
  result->groupCount = 0;
  if (d > ra + rb) return 0;
  if (d > 0.0) {
    n = {n.x / d, n.y / d, n.z / d};
  } else {
    n = {0.0, 0.0, 1.0};
  }
  if (pair->request->contactMaxCount > 0 && result->capacity > 0) {
    QelcContact& c = result->contacts[0];
    QelcContactInit(&c);
    c.position = {ca[0] - ra * n.x, ca[1] - ra * n.y, ca[2] - ra * n.z};
    c.normal = n;
    c.separation = d - ra - rb;
    c.surfaceIndex = 0;
    result->contactCount = 1;
    result->groupCount = 1;
    result->groups[0].count = 1;
    result->groups[0].normal = n;
    result->groups[0].separation = c.separation;
  }
  return 1;
}

// The ball-ball intersect for types (a, b).
inline void registerBallInteraction(int a = kQelcGeometrySphere, int b = kQelcGeometrySphere) {
  QelcInteractions f;
  QelcInteractionsInit(&f);
  f.intersect = ballBallIntersect;
  QelcInteractionTableSetElement(a, b, &f, nullptr);
}

// A ball placed at a centre, with its own transform (identity rotation) and velocity vectors,
// its cached box computed. Needs a framework, and must go before it: the model goes back to the
// framework's pool at destruction.
struct BallModel {
  Ball ball;
  double transform[16];
  double linearVelocity[3] = {0.0, 0.0, 0.0};
  double angularVelocity[3] = {0.0, 0.0, 0.0};
  double linearAcceleration[3] = {0.0, 0.0, 0.0};
  QelcModel* model = nullptr;

  BallModel(double radius, double x, double y, double z, int typeId = kQelcGeometrySphere) {
    QelcGeometryInitObject(&ball.header, typeId);
    ball.radius = radius;
    std::memset(transform, 0, sizeof transform);
    transform[0] = transform[5] = transform[10] = transform[15] = 1.0;
    transform[12] = x;
    transform[13] = y;
    transform[14] = z;
    model = QelcModelCreate(&ball.header);
    if (model) {
      QelcModelSetTransformPtr(model, transform);
      QelcModelSetVelocityPtr(model, linearVelocity, angularVelocity, linearAcceleration);
      double min[3], max[3];
      QelcModelGetAABB(model, min, max);
    }
  }
  ~BallModel() {
    if (model) QelcModelDestroy(model);
  }
  BallModel(const BallModel&) = delete;
  BallModel& operator=(const BallModel&) = delete;
};

}  // namespace QelcTest
