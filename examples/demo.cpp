// Shows the platform layer at work: the thread pool runs a timed parallel job.
#include <ZyFoundation/ZyLog.h>
#include <ZyFoundation/ZyTimer.h>
#include <ZyPlatform/CPU.h>
#include <ZyPlatform/ThreadPool.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Sums a slice of the series for pi/4 = 1 - 1/3 + 1/5 - ...
class SeriesUnit : public ZyPlatform::ThreadPool::WorkUnit {
 public:
  SeriesUnit(long first, long count) : mFirst(first), mCount(count) {}
  void process() override {
    double sum = 0.0;
    for (long k = mFirst; k < mFirst + mCount; ++k) sum += (k % 2 ? -1.0 : 1.0) / (2.0 * k + 1.0);
    mSum = sum;
  }
  double sum() const { return mSum; }

 private:
  long mFirst, mCount;
  double mSum = 0.0;
};

double runSeries(ZyPlatform::ThreadPool* pool, int unitCount, long termsPerUnit) {
  std::vector<SeriesUnit> units;
  for (int i = 0; i < unitCount; ++i) units.emplace_back(i * termsPerUnit, termsPerUnit);
  ZyPlatform::ThreadPoolExecute(pool, units);
  double total = 0.0;
  for (const SeriesUnit& u : units) total += u.sum();
  return 4.0 * total;
}

}  // namespace

int main() {
  const int cores = ZyPlatform::CPU::getCoreCount();
  std::printf("libZyCore demo\n");
  std::printf("cores: %d  sse4.1: %s  avx: %s  avx2: %s\n", cores, ZyPlatform::CPU::is_sse_supported() ? "yes" : "no",
              ZyPlatform::CPU::is_avx_supported() ? "yes" : "no", ZyPlatform::CPU::is_avx2_supported() ? "yes" : "no");

  ZyPlatform::ThreadPool pool(cores);
  const int units = 64;
  const long terms = 2000000;
  double t0 = Zy::ZyTimer::now();
  double serial = runSeries(nullptr, units, terms);
  double t1 = Zy::ZyTimer::now();
  double parallel = runSeries(&pool, units, terms);
  double t2 = Zy::ZyTimer::now();
  std::printf("pool threads: %d\n", pool.getThreadCount());
  std::printf("pi by %d units of %ld terms: serial %.12f in %.3f s, parallel %.12f in %.3f s\n", units, terms, serial,
              t1 - t0, parallel, t2 - t1);
  std::printf("error against M_PI: %.3e\n", std::fabs(parallel - M_PI));
  return std::fabs(parallel - serial) < 1e-9 ? 0 : 1;
}
