#pragma once
// Two triangle-mesh models for the mesh distance and penetration tests: each owns its fixture,
// its built mesh, its model and the transform the model points at; placements as rows (axes 0 to
// 2, translation 3), rotations from axis and angle or from a seeded generator, and triangle soups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "BVTree.h"
#include "CxTriangleMesh.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcPairQueries.h"
#include "QelcTriangleMesh.h"
#include "support/LogCapture.h"
#include "support/MeshFixtures.h"

namespace ZyTest {

struct MeshModel {
  MeshFixture fixture;
  QelcGeometry* mesh = nullptr;
  QelcModel* model = nullptr;
  double T[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  explicit MeshModel(MeshFixture f) : fixture(std::move(f)) {
    mesh = fixture.makeMesh();
    model = QelcModelCreate(mesh);
    QelcModelSetTransformPtr(model, T);
  }
  ~MeshModel() {
    QelcModelDestroy(model);
    QelcTriangleMeshDestroy(mesh);
  }
  MeshModel(const MeshModel&) = delete;
  MeshModel& operator=(const MeshModel&) = delete;

  void moveTo(double x, double y, double z) { T[12] = x, T[13] = y, T[14] = z; }
  // Rotation about the unit axis by angle (rows: the images of the local axes), then translation.
  void place(const lsVec3& axis, double angle, const lsVec3& at) {
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    const double x = axis.x, y = axis.y, z = axis.z;
    const double R[3][3] = {{t * x * x + c, t * x * y + s * z, t * x * z - s * y},
                            {t * x * y - s * z, t * y * y + c, t * y * z + s * x},
                            {t * x * z + s * y, t * y * z - s * x, t * z * z + c}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) T[4 * i + j] = R[i][j];
    moveTo(at.x, at.y, at.z);
  }
  BVTransform pose() const {
    BVTransform p;
    for (int k = 0; k < 9; ++k) p.rotation[k] = T[4 * (k / 3) + k % 3];
    for (int k = 0; k < 3; ++k) p.translation[k] = T[12 + k];
    return p;
  }
  int count() const { return fixture.count(); }

  static BVTransform identityRelative() { return {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}}; }
  // b's placement in a's frame: rows (A0·Bj, A1·Bj, A2·Bj), translation (tB − tA)·Ak.
  static BVTransform relative(const MeshModel& a, const MeshModel& b) {
    BVTransform r;
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        r.rotation[3 * j + k] =
            a.T[4 * k] * b.T[4 * j] + a.T[4 * k + 1] * b.T[4 * j + 1] + a.T[4 * k + 2] * b.T[4 * j + 2];
    for (int k = 0; k < 3; ++k)
      r.translation[k] = (b.T[12] - a.T[12]) * a.T[4 * k] + (b.T[13] - a.T[13]) * a.T[4 * k + 1] +
                         (b.T[14] - a.T[14]) * a.T[4 * k + 2];
    return r;
  }
};

// A seeded rotation: a uniform random unit axis and angle.
inline void placeAtRandom(MeshModel& m, std::mt19937& rng, const lsVec3& at) {
  std::normal_distribution<double> gauss;
  lsVec3 axis = {gauss(rng), gauss(rng), gauss(rng)};
  axis.normalize();
  std::uniform_real_distribution<double> angle(0.0, 2 * M_PI);
  m.place(axis, angle(rng), at);
}

// count triangles of corners drawn in [-half, half]³, none of area below 1e-3; no shared vertices.
inline MeshFixture triangleSoupMesh(int count, double half, std::mt19937& rng) {
  MeshFixture f;
  std::uniform_real_distribution<double> u(-half, half);
  while (f.count() < count) {
    const lsVec3 a = {u(rng), u(rng), u(rng)}, b = {u(rng), u(rng), u(rng)}, c = {u(rng), u(rng), u(rng)};
    lsVec3 n;
    lsVec3::cross(MeshFixture::sub(b, a), MeshFixture::sub(c, a), n);
    if (std::sqrt(MeshFixture::dot(n, n)) < 2e-3) continue;
    const int v = int(f.vertices.size());
    f.vertices.insert(f.vertices.end(), {a, b, c});
    f.triangles.insert(f.triangles.end(), {v, v + 1, v + 2});
  }
  f.link();
  return f;
}

// A mesh of the given triangles (three corners each).
inline MeshFixture trianglesMesh(std::initializer_list<lsVec3> corners) {
  MeshFixture f;
  f.vertices.assign(corners.begin(), corners.end());
  for (int i = 0; i < int(f.vertices.size()); ++i) f.triangles.push_back(i);
  f.link();
  return f;
}

inline QelcModelPair meshPair(const MeshModel& a, const MeshModel& b) {
  QelcModelPair pair;
  QelcModelPairReset(&pair, a.model, b.model);
  return pair;
}

// Two unit cubes of 12 triangles, the upper one (centre z) first, the lower one at the origin.
struct StackedCubes {
  MeshModel upper{cubeMesh(0.5)};
  MeshModel lower{cubeMesh(0.5)};
  QelcModelPair pair;
  explicit StackedCubes(double z) {
    upper.moveTo(0, 0, z);
    pair = meshPair(upper, lower);
  }
};

struct RefusedCall {
  const char* message;  // the whole debug message
  std::function<void()> call;
};

// Each call logs exactly its message at debug level and leaves the result's bytes as they were.
inline void expectRefusedCalls(const std::vector<RefusedCall>& calls, const QelcDistanceResult& result) {
  for (const RefusedCall& k : calls) {
    SCOPED_TRACE(k.message);
    const QelcDistanceResult before = result;
    LogCapture log;
    k.call();
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(std::memcmp(&before, &result, sizeof result), 0);
  }
}

}  // namespace ZyTest
