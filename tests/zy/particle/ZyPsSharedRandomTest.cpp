// Box fillers and triangle-mesh emitters of separate systems, run on separate threads, share the
// process-wide generator and the direction state: each draw is made whole and none is lost.
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsBoxFiller>
#include <Zy/ZyRandomNumberGenerator>
#include <Zy/ZyTriangleMeshBVTree>
#include <Zy/ZyTriangleMeshEmitter>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Zy::ZyParticleSystem;

constexpr int kThreads = 2;
constexpr int kRounds = 40;
constexpr int kParticles = 64;
constexpr int kDraws = 2000;

// Runs work(t) on kThreads threads at once.
template <class Work>
void onThreads(Work work) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (std::thread& thread : threads) thread.join();
}

// Every jittered particle draws three times from the shared generator, so after the fills the
// shared sequence stands exactly that many draws further on.
TEST(ZyPsSharedRandomTest, JitteringFillersOnTwoThreadsLoseNoDraw) {
  std::vector<std::unique_ptr<ZyParticleSystem>> systems;
  for (int t = 0; t < kThreads; ++t) {
    systems.push_back(std::make_unique<ZyParticleSystem>(kParticles, ZyParticleSystem::kMemoryLayoutSeparate));
    systems.back()->build();
  }
  Zy::ZyRandomStaticSeed(7);
  onThreads([&](int t) {
    const float size[3] = {1.0f, 1.0f, 1.0f};
    Zy::ZyPsBoxFiller filler(size, nullptr, kParticles);
    filler.setRandomAmplitude(1.0);
    for (int round = 0; round < kRounds; ++round) {
      systems[t]->particleCount = 0;
      filler.fill(systems[t].get());
    }
  });
  for (const auto& ps : systems) EXPECT_EQ(ps->particleCount, kParticles);
  Zy::ZyRandomNumberGenerator reference;
  reference.seed(7);
  for (int i = 0; i < kThreads * kRounds * kParticles * 3; ++i) reference.generate(1.0);
  EXPECT_EQ(Zy::ZyRandom(1.0), reference.generate(1.0));
}

// Every draw of a spread mesh emitter takes one direction, two steps of the shared state.
TEST(ZyPsSharedRandomTest, MeshEmittersOnTwoThreadsLoseNoDirection) {
  std::vector<std::unique_ptr<Zy::ZyTriangleMeshEmitter>> emitters;
  for (int t = 0; t < kThreads; ++t) {
    auto* mesh = new Zy::ZyTriangleMeshBVTree(1);
    const double a[3] = {0.0, 0.0, 0.0}, b[3] = {1.0, 0.0, 0.0}, c[3] = {0.0, 1.0, 0.0};
    mesh->addTriangleByVertexCopy(a, b, c);
    mesh->build();
    emitters.push_back(std::make_unique<Zy::ZyTriangleMeshEmitter>(mesh));
    emitters.back()->setVelocityAngularSpread(0.5);
    emitters.back()->setSpeed(1.0f);
  }
  Zy::Zyjran = 1;
  onThreads([&](int t) {
    for (int i = 0; i < kDraws; ++i) {
      float p[3], v[3];
      emitters[t]->randomPositionAndVelocity(p, v);
    }
  });
  int64_t j = 1;
  for (int i = 0; i < kThreads * kDraws * 2; ++i) j = (j * 1093 + 18257) % 86436;
  EXPECT_EQ(Zy::Zyjran, j);
}

}  // namespace
