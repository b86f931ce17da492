// A ray-cast sensor of 64 x 48 rays over the contact benches' pile of 1000 boxes (PileScene.h),
// 8 m above the bin's floor and looking down, its field 9 m wide and high at its 10 m range
// (the whole bin): the pile is poured and settles for 60 steps, then each of 120 steps is
// followed by a scan. Reported: rays per second of the scans alone, the mean scan and step
// milliseconds, the share of rays that hit, and how many geometries the volume gathered per
// step (the casts' candidates). The argument is the volume shape (0 box, 1 pyramid).
#include <benchmark/benchmark.h>

#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyRayCastSensor>
#include <Zy/ZySensorIntersectHandler>
#include <ZyFoundation/ZyTimer.h>

#include <cfloat>

#include "PileScene.h"

namespace {

constexpr int kCountX = 64, kCountY = 48;
constexpr int kSettleSteps = 60, kScanSteps = 120;

struct SensorFigures {
  double raysPerSecond = 0.0;
  double scanMs = 0.0;
  double stepMs = 0.0;
  double hitShare = 0.0;
  double gathered = 0.0;
};

SensorFigures scanPile(int n, unsigned seed, int volume) {
  ZyBench::Scene scene(nullptr);
  ZyBench::pourPile(scene, n, seed);
  Zy::ZyRayCastSensor sensor(10.0, 0.0, 9.0, 9.0);
  sensor.setRayArrayDimensions(kCountX, kCountY);
  sensor.setVolumeShape(volume);
  sensor.getOrCreateZyGeometry();
  sensor.setUniverse(scene.universe);
  Zy::ZyTransform T;
  T.setRotation(Zy::ZyRayCastSensor::Vector3(1, 0, 0), Zy::ZyRayCastSensor::Vector3(0, 0, -1),
                Zy::ZyRayCastSensor::Vector3(0, 1, 0));
  T.setTranslation(0.0, 0.0, 8.0);
  sensor.getPart()->setTransform(T);
  for (int i = 0; i < kSettleSteps; ++i) Zy::ZyFrame::instance()->step();

  SensorFigures figures;
  double scanSeconds = 0.0, stepSeconds = 0.0;
  long hits = 0;
  for (int i = 0; i < kScanSteps; ++i) {
    Zy::ZyTimer step;
    step.start();
    Zy::ZyFrame::instance()->step();
    step.stop();
    stepSeconds += step.getTime();
    figures.gathered += static_cast<double>(sensor.getHandler()->getOtherGeometries().size() +
                                            sensor.getHandler()->getTerrainGeometries().size());
    Zy::ZyTimer scan;
    scan.start();
    sensor.scan();
    scan.stop();
    scanSeconds += scan.getTime();
    for (const Zy::ZyRayCastSensor::RayIntersectResult& r : sensor.getResults()) hits += r.distance != DBL_MAX;
  }
  const double rays = static_cast<double>(kCountX) * kCountY * kScanSteps;
  figures.raysPerSecond = rays / scanSeconds;
  figures.scanMs = scanSeconds * 1e3 / kScanSteps;
  figures.stepMs = stepSeconds * 1e3 / kScanSteps;
  figures.hitShare = static_cast<double>(hits) / rays;
  figures.gathered /= kScanSteps;
  sensor.setUniverse(nullptr);
  return figures;
}

void BM_RayCastSensorPile(benchmark::State& state) {
  SensorFigures figures;
  for (auto _ : state) figures = scanPile(1000, 31, static_cast<int>(state.range(0)));
  state.counters["rays_per_s"] = figures.raysPerSecond;
  state.counters["scan_ms"] = figures.scanMs;
  state.counters["step_ms"] = figures.stepMs;
  state.counters["hit_share"] = figures.hitShare;
  state.counters["gathered"] = figures.gathered;
}

}  // namespace

BENCHMARK(BM_RayCastSensorPile)
    ->ArgName("volume")
    ->Arg(Zy::ZyRayCastSensor::kVolumeBox)
    ->Arg(Zy::ZyRayCastSensor::kVolumePyramid)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
