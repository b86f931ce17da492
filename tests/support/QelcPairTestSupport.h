#pragma once
// Two shape models as a pair with their own request and a result of 16 contacts, for calling
// one primitive pair test directly; poses turned about an axis; the contact's feature word.
// Needs a framework (QelcInit) for the models and the shapes' type ids; the pair must go before
// QelcTerm.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "QelcContact.h"
#include "QelcCore.h"
#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcRequest.h"
#include "lsTransform.h"

namespace QelcPairTest {

// Turned by angle about the unit axis, centred at c: rows are the turned local axes.
inline lsTransform turned(lsVec3 axis, double angle, lsVec3 c) {
  const double co = std::cos(angle), si = std::sin(angle), k = 1.0 - co;
  const double x = axis.x, y = axis.y, z = axis.z;
  const double R[3][3] = {{co + x * x * k, x * y * k - z * si, x * z * k + y * si},
                          {y * x * k + z * si, co + y * y * k, y * z * k - x * si},
                          {z * x * k - y * si, z * y * k + x * si, co + z * z * k}};
  lsTransform t = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.m[i][j] = R[j][i];  // row i = R·e_i
  t.m[3][0] = c.x, t.m[3][1] = c.y, t.m[3][2] = c.z, t.m[3][3] = 1.0;
  return t;
}
inline lsTransform at(lsVec3 c) { return turned({0, 0, 1}, 0.0, c); }

// The local z axis along world x (a quarter turn about y), centred at c.
inline lsTransform alongX(lsVec3 c) {
  lsTransform t = {};
  t.m[0][2] = -1.0, t.m[1][1] = 1.0, t.m[2][0] = 1.0;
  t.m[3][0] = c.x, t.m[3][1] = c.y, t.m[3][2] = c.z, t.m[3][3] = 1.0;
  return t;
}

// b then a: the pose b placed in the frame a.
inline lsTransform compose(const lsTransform& a, const lsTransform& b) {
  lsTransform t = {};
  for (int i = 0; i < 3; ++i) {
    lsVec3 row;
    a.transformWithoutTranslate(lsVec3{b.m[i][0], b.m[i][1], b.m[i][2]}, row);
    t.m[i][0] = row.x, t.m[i][1] = row.y, t.m[i][2] = row.z;
  }
  lsVec3 c;
  a.transform(lsVec3{b.m[3][0], b.m[3][1], b.m[3][2]}, c);
  t.m[3][0] = c.x, t.m[3][1] = c.y, t.m[3][2] = c.z, t.m[3][3] = 1.0;
  return t;
}

// A model owning its shape, placed by its own copy of the pose, or by a null transform.
struct ShapeModel {
  QelcGeometry* geometry;
  lsTransform transform;
  QelcModel* model;
  ShapeModel(QelcGeometry* shape, const lsTransform* pose, double tolerance)
      : geometry(shape), transform(pose ? *pose : at({0, 0, 0})), model(QelcModelCreate(shape)) {
    QelcModelSetTransformPtr(model, pose ? &transform.m[0][0] : nullptr);
    QelcModelSetContactTolerance(model, tolerance);
  }
  ~ShapeModel() {
    QelcModelDestroy(model);
    QelcGeometryDestroy(geometry);
  }
  ShapeModel(const ShapeModel&) = delete;
  ShapeModel& operator=(const ShapeModel&) = delete;
};

constexpr int kPairCapacity = 16;

struct ShapePair {
  ShapeModel a, b;
  QelcRequest request;
  QelcModelPair pair;
  QelcContact contacts[kPairCapacity];
  QelcIntersectResult result;
  ShapePair(QelcGeometry* shapeA, const lsTransform* poseA, QelcGeometry* shapeB, const lsTransform* poseB,
            double tolerance = 0.001)
      : a(shapeA, poseA, tolerance), b(shapeB, poseB, tolerance) {
    QelcRequestInit(&request);
    QelcModelPairReset(&pair, a.model, b.model);
    QelcModelPairSetRequestPtr(&pair, &request);
    result.contacts = contacts;
    result.capacity = kPairCapacity;
    result.pair = &pair;
  }
  // Runs the pair test over a buffer and counts left stale from an earlier pair.
  int run(QelcIntersectFn intersect) {
    std::memset(contacts, 0x5A, sizeof contacts);
    result.contactCount = 3;
    result.groupCount = 2;
    return intersect(&pair, &result);
  }
};

// The answer and counts of a single-contact pair: a miss answers 0 and leaves both counts 0, a
// touch answers 1 with one contact and one group. True when there is a contact to look at.
inline bool expectSingleAnswer(const ShapePair& p, int answer, bool touches) {
  if (!touches) {
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(p.result.contactCount, 0);
    EXPECT_EQ(p.result.groupCount, 0);
    return false;
  }
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(p.result.contactCount, 1);
  EXPECT_EQ(p.result.groupCount, 1);
  return answer == 1 && p.result.contactCount == 1;
}

inline uint16_t wordOf(const QelcContact& c) { return static_cast<uint16_t>(c.dimensions[0] | (c.dimensions[1] << 8)); }

inline void expectNear(const lsVec3& actual, const lsVec3& expected, double eps) {
  EXPECT_NEAR(actual.x, expected.x, eps);
  EXPECT_NEAR(actual.y, expected.y, eps);
  EXPECT_NEAR(actual.z, expected.z, eps);
}

}  // namespace QelcPairTest
