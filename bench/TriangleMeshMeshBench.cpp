// Contacts between two triangle meshes through the dispatch (QelcIntersect), per second.
//
// Scenes, made once outside the timing, as functions of a seed and a count: `count` poses of the
// second mesh about the first (at the origin, unturned), each turned by a uniform random rotation
// and placed along a uniform random direction at a centre distance that makes the two overlap:
//   icospheres: two 1280-triangle spheres of radius 1 (regular mode), centres 1.96 apart (0.04
//     deep);
//   cubes: two 12-triangle cubes of half side 0.5 (one-normal mode), centres 0.95 apart (always
//     crossing, since the inscribed spheres overlap).
// Random numbers from std::mt19937_64 seeded by the seed, uniform as (next() >> 11)·2^-53. Each
// iteration moves the second model to the next pose and intersects the pair into a 64-contact
// result; counters: intersects per second (items_per_second) and contacts per call.
//
// Distances (QelcDistance, the exact mesh-mesh search) at the same kind of poses held apart: the
// icospheres' centres 2.2 apart (a 0.2 gap), the cubes' 2 apart (a gap of 0.27 to 1); counters:
// distance queries per second (items_per_second) and the mean distance.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "../tests/support/MeshFixtures.h"
#include "../tests/support/MeshPairSupport.h"
#include "QelcCore.h"
#include "QelcInteractions.h"
#include "QelcPairQueries.h"
#include "QelcTriangleMeshDistance.h"
#include "QelcTriangleMeshTriangleMesh.h"
#include "lsTransform.h"

namespace {

double uniform(std::mt19937_64& random) { return static_cast<double>(random() >> 11) * 0x1.0p-53; }

// A uniform rotation (a unit quaternion from three uniforms, Shoemake) as the rows of a pose,
// placed at centre c.
lsTransform randomPose(std::mt19937_64& random, const lsVec3& c) {
  const double u1 = uniform(random), u2 = 2.0 * M_PI * uniform(random), u3 = 2.0 * M_PI * uniform(random);
  const double a = std::sqrt(1.0 - u1), b = std::sqrt(u1);
  const double x = a * std::sin(u2), y = a * std::cos(u2), z = b * std::sin(u3), w = b * std::cos(u3);
  lsTransform t = lsTransform::kIdentity;
  const double R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                          {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                          {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.m[i][j] = R[j][i];
  t.m[3][0] = c.x, t.m[3][1] = c.y, t.m[3][2] = c.z;
  return t;
}

// count turned poses at the given centre distance along uniform directions.
std::vector<lsTransform> touchingPoses(uint64_t seed, int count, double distance) {
  std::mt19937_64 random(seed);
  std::vector<lsTransform> poses;
  for (int i = 0; i < count; ++i) {
    const double z = 2.0 * uniform(random) - 1.0, phi = 2.0 * M_PI * uniform(random);
    const double r = std::sqrt(1.0 - z * z);
    poses.push_back(randomPose(random, {distance * r * std::cos(phi), distance * r * std::sin(phi), distance * z}));
  }
  return poses;
}

// The collision layer with the mesh type and the mesh-mesh pair, and the pair of the two meshes.
struct MeshMeshScene {
  ZyTest::MeshFixture fixtureA, fixtureB;
  std::unique_ptr<ZyTest::MeshPair> meshes;

  MeshMeshScene(ZyTest::MeshFixture first, ZyTest::MeshFixture second)
      : fixtureA(std::move(first)), fixtureB(std::move(second)) {
    ZyTest::startCollisionWithMeshTypes();
    QelcTriangleMeshTriangleMeshRegisterInteraction();
    QelcTriangleMeshTriangleMeshRegisterDistance();
    meshes = std::make_unique<ZyTest::MeshPair>(fixtureA.makeMesh(), lsTransform::kIdentity, fixtureB.makeMesh(),
                                                lsTransform::kIdentity);
    meshes->greet();
  }
  ~MeshMeshScene() {
    meshes.reset();
    QelcTerm();
  }
};

// Each iteration moves the second model to the next pose and runs the query, whose value is
// summed for the counter.
template <class Query>
double runPoses(benchmark::State& state, MeshMeshScene& scene, const std::vector<lsTransform>& poses, Query query) {
  size_t next = 0;
  double sum = 0.0;
  for (auto _ : state) {
    ZyTest::MeshPair& p = *scene.meshes;
    p.poseB = poses[next];
    next = next + 1 == poses.size() ? 0 : next + 1;
    sum += query(p);
  }
  state.SetItemsProcessed(state.iterations());
  return sum / static_cast<double>(state.iterations());
}

void runScene(benchmark::State& state, MeshMeshScene& scene, const std::vector<lsTransform>& poses) {
  state.counters["contacts_per_call"] = runPoses(state, scene, poses, [](ZyTest::MeshPair& p) {
    benchmark::DoNotOptimize(p.intersectGreeted());
    return static_cast<double>(p.result.contactCount);
  });
}

void runDistances(benchmark::State& state, MeshMeshScene& scene, const std::vector<lsTransform>& poses) {
  QelcDistanceResult result{};
  state.counters["mean_distance"] = runPoses(state, scene, poses, [&result](ZyTest::MeshPair& p) {
    benchmark::DoNotOptimize(QelcDistance(&p.pair, &result));
    return result.distance;
  });
}

// Two 1280-triangle icospheres of radius 1 or two 12-triangle cubes of half side 0.5, the second
// at 256 seeded poses with its centre the given distance from the first's.
void BM_MeshPair(benchmark::State& state, bool distances, bool spheres, double centreDistance) {
  MeshMeshScene scene(spheres ? ZyTest::icosphereMesh(3, 1.0) : ZyTest::cubeMesh(0.5),
                      spheres ? ZyTest::icosphereMesh(3, 1.0) : ZyTest::cubeMesh(0.5));
  const std::vector<lsTransform> poses = touchingPoses(57, 256, centreDistance);
  if (distances)
    runDistances(state, scene, poses);
  else
    runScene(state, scene, poses);
}
BENCHMARK_CAPTURE(BM_MeshPair, IntersectIcospheres1280, false, true, 1.96);
BENCHMARK_CAPTURE(BM_MeshPair, IntersectCubes12, false, false, 0.95);
BENCHMARK_CAPTURE(BM_MeshPair, DistanceIcospheres1280, true, true, 2.2);
BENCHMARK_CAPTURE(BM_MeshPair, DistanceCubes12, true, false, 2.0);

}  // namespace
