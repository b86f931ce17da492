#include <Zy/DebugGeometryCollection>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/LogCapture.h"

namespace {

using Vector3 = ZyMath::Vector3T<double>;

// A marker at a point with a size; counts its deletions in a shared counter.
class Marker : public ZyDebugging::DebugGeometryCollection::Geometry {
 public:
  Marker(int lifetime, bool scalable, int* deleted, Vector3 at = Vector3(1, 2, 3))
      : Geometry(lifetime, scalable), point(at), mDeleted(deleted) {}
  ~Marker() override { ++*mDeleted; }
  void transform(const Zy::ZyTransform& t) override {
    point = t.transformPoint(point);
    ++transforms;
  }
  void scale(double factor) override { size *= factor; }

  Vector3 point;
  double size = 1.0;
  int transforms = 0;  // calls of transform()

 private:
  int* mDeleted;
};

Zy::ZyTransform placement(double angle, const Vector3& at) {
  Zy::ZyTransform t(ZyMath::QuaternionT<double>::fromAxisAngle(Vector3(0, 0, 1), angle), at);
  return t;
}

}  // namespace

TEST(DebugGeometryCollection, DrawablesExpireAfterTheirLifetime) {
  int deleted = 0;
  ZyDebugging::DebugGeometryCollection c;
  c.add(new Marker(1, true, &deleted));
  c.add(new Marker(3, true, &deleted));
  c.preStep();
  EXPECT_EQ(deleted, 1) << "lifetime 1: gone after the first step";
  EXPECT_EQ(c.getDrawableCount(), 1u);
  c.preStep();
  EXPECT_EQ(deleted, 1);
  c.preStep();
  EXPECT_EQ(deleted, 2) << "lifetime 3: gone after the third step";
  EXPECT_EQ(c.getDrawableCount(), 0u);
}

TEST(DebugGeometryCollection, RefusedDrawablesStayTheCallers) {
  ZyTest::LogCapture log;
  int deleted = 0;
  ZyDebugging::DebugGeometryCollection c;
  Marker dead(0, true, &deleted);
  c.add(&dead);
  EXPECT_TRUE(log.contains("DebugGeometryCollection::add: trying to add a drawable with 0 lifetime\n", Zy::kLogDebug));
  c.add(nullptr);
  EXPECT_TRUE(log.contains("DebugGeometryCollection::add: null drawable.\n", Zy::kLogDebug));
  EXPECT_EQ(c.getDrawableCount(), 0u);

  Marker* twice = new Marker(2, true, &deleted);
  c.add(twice);
  c.add(twice);
  EXPECT_TRUE(log.contains("DebugGeometryCollection::add: drawable already in the collection.\n", Zy::kLogDebug));
  EXPECT_EQ(c.getDrawableCount(), 1u);
  EXPECT_EQ(twice->point, Vector3(1, 2, 3)) << "placed once";
  c.preStep();
  EXPECT_EQ(deleted, 0) << "aged once per step";
  c.preStep();
  EXPECT_EQ(deleted, 1);
}

TEST(DebugGeometryCollection, ScaleAppliesToScalableDrawablesOnly) {
  ZyTest::LogCapture log;
  int deleted = 0;
  ZyDebugging::DebugGeometryCollection c;
  Marker* scalable = new Marker(10, true, &deleted);
  Marker* fixed = new Marker(10, false, &deleted);
  c.add(scalable);
  c.add(fixed);
  c.setScale(2.0);
  EXPECT_DOUBLE_EQ(scalable->size, 2.0);
  c.setScale(3.0);
  EXPECT_DOUBLE_EQ(scalable->size, 3.0) << "scaled by 1.5 the second time";
  EXPECT_EQ(fixed->size, 1.0);

  for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) c.setScale(bad);
  EXPECT_EQ(log.count("DebugGeometryCollection::setScale: the scale must be positive and finite.\n"), 4u);
  EXPECT_EQ(c.getScale(), 3.0);
  EXPECT_DOUBLE_EQ(scalable->size, 3.0) << "refused scales leave the drawables alone";
  c.setScale(6.0);
  EXPECT_DOUBLE_EQ(scalable->size, 6.0);

  Marker* late = new Marker(10, true, &deleted);
  c.add(late);
  EXPECT_DOUBLE_EQ(late->size, 6.0) << "a new drawable gets the collection's size";
}

TEST(DebugGeometryCollection, TransformMovesDrawablesToTheNewPlacement) {
  int deleted = 0;
  ZyDebugging::DebugGeometryCollection c;
  const Zy::ZyTransform first = placement(0.7, Vector3(5, -1, 2));
  const Zy::ZyTransform second = placement(-1.9, Vector3(-3, 4, 0.5));
  c.setTransform(first);
  Marker* m = new Marker(5, true, &deleted, Vector3(1, 0, 2));
  c.add(m);
  const Vector3 atFirst = first.transformPoint(Vector3(1, 0, 2));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(m->point[k], atFirst[k], 1e-12);
  c.setTransform(second);
  const Vector3 atSecond = second.transformPoint(Vector3(1, 0, 2));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(m->point[k], atSecond[k], 1e-12);
  // Its own transform: the drawables still receive the change, which is the identity.
  const int calls = m->transforms;
  c.setTransform(c.getTransform());
  EXPECT_EQ(m->transforms, calls + 1);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(m->point[k], atSecond[k], 1e-12);
  EXPECT_EQ(c.getTransform(), second);
}

TEST(DebugGeometryCollection, DestructionDeletesTheLiveDrawables) {
  int deleted = 0;
  {
    ZyDebugging::DebugGeometryCollection c;
    c.add(new Marker(4, true, &deleted));
    c.add(new Marker(9, false, &deleted));
    c.preStep();
  }
  EXPECT_EQ(deleted, 2);
}
