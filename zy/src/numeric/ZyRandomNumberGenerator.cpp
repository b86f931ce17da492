#include <Zy/ZyRandomNumberGenerator>

#include "QelCheck.h"

#include <climits>
#include <cmath>
#include <mutex>
#include <random>

namespace Zy {

namespace {

constexpr unsigned int kDefaultSeed = 666;
constexpr int64_t kJranModulus = 86436;

// One step of the congruential generator. The state is reduced first so that a value written
// by the application (negative or huge) neither overflows nor leaves [0, 86436).
int64_t nextJran(int64_t j) {
  j %= kJranModulus;
  if (j < 0) j += kJranModulus;
  return (j * 1093 + 18257) % kJranModulus;
}

// Guards Zyjran and the deviate ZyGasDev keeps between calls: every reader-writer of the
// congruential state holds it for its whole update.
std::mutex& jranMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

int64_t Zyjran = 1;

struct ZyRandomNumberGenerator::Impl {
  uint32_t max = 4294967295u;
  std::mt19937* engine = nullptr;  // standard MT19937 seeding and tempering
};

ZyRandomNumberGenerator::ZyRandomNumberGenerator() : mImpl(new Impl) { mImpl->engine = new std::mt19937(kDefaultSeed); }

ZyRandomNumberGenerator::ZyRandomNumberGenerator(const ZyRandomNumberGenerator& other) : mImpl(new Impl) {
  mImpl->max = other.mImpl->max;
  mImpl->engine = new std::mt19937(*other.mImpl->engine);
}

ZyRandomNumberGenerator& ZyRandomNumberGenerator::operator=(const ZyRandomNumberGenerator& other) {
  if (this != &other) {
    mImpl->max = other.mImpl->max;
    *mImpl->engine = *other.mImpl->engine;
  }
  return *this;
}

ZyRandomNumberGenerator::~ZyRandomNumberGenerator() {
  delete mImpl->engine;
  delete mImpl;
}

void ZyRandomNumberGenerator::seed(unsigned int s) {
  delete mImpl->engine;
  mImpl->engine = new std::mt19937(s);
}

double ZyRandomNumberGenerator::generate(double x) {
  const uint32_t y = static_cast<uint32_t>((*mImpl->engine)());
  return static_cast<double>(y) / static_cast<double>(mImpl->max) * x;
}

float ZyRandomNumberGenerator::generatef(float x) {
  const uint32_t y = static_cast<uint32_t>((*mImpl->engine)());
  return static_cast<float>(y) / static_cast<float>(mImpl->max) * x;
}

double ZyRandomNumberGenerator::generateSym(double x) { return generate(2.0 * x) - x; }

float ZyRandomNumberGenerator::generateSymf(float x) { return generatef(2.0f * x) - x; }

double ZyRandomNumberGenerator::generateInRange(double a, double b) { return a + generate(b - a); }

float ZyRandomNumberGenerator::generateInRangef(float a, float b) { return a + generatef(b - a); }

double ZyRandomNumberGenerator::generateMeanDev(double mean, double dev) { return mean + generateSym(dev); }

float ZyRandomNumberGenerator::generateMeanDevf(float mean, float dev) { return mean + generateSymf(dev); }

double ZyRandomNumberGenerator::generateGaussian(double mean, double dev) {
  if (dev == 0.0) return mean;
  double u, v, s;
  do {
    u = generateSym(1.0);
    v = generateSym(1.0);
    s = u * u + v * v;
  } while (!(s > 1e-14 && s < 0.99999999999999));
  // The second deviate of the pair (from v) is dropped.
  return u * dev * std::sqrt(-2.0 * std::log(s) / s) + mean;
}

void ZyRandomNumberGenerator::generateDisc(double* x, double* y) {
  QEL_REFUSE_IN("ZyRandomNumberGenerator", x == nullptr || y == nullptr, , "null output.\n");
  do {
    *x = generate(1.0);
    *y = generate(1.0);
  } while (*x * *x + *y * *y > 1.0);
  if (generate(1.0) < 0.5) *x = -*x;
  if (generate(1.0) < 0.5) *y = -*y;
}

namespace {

// Unit vector about +Y whose height is drawn by heightOf from the second LCG step.
template <typename HeightOf>
void jranVector(double* v, HeightOf heightOf) {
  int64_t j1, j2;
  {
    std::lock_guard<std::mutex> lock(jranMutex());
    j1 = nextJran(Zyjran);
    j2 = nextJran(j1);
    Zyjran = j2;
  }
  const double phi = static_cast<double>(j1) / 86436.0 * 2.0 * M_PI;
  const double y = heightOf(static_cast<double>(j2) / 86436.0);
  const double r = std::sqrt(std::fmax(0.0, 1.0 - y * y));
  v[0] = r * std::sin(phi);
  v[1] = y;
  v[2] = r * std::cos(phi);
}

}  // namespace

void ZyRandomNumberGenerator::generateVector(double* v, double angle) {
  QEL_REFUSE_IN("ZyRandomNumberGenerator", v == nullptr, , "null output.\n");
  const double c = std::cos(angle);
  jranVector(v, [c](double uniform) { return c + (1.0 - c) * uniform; });
}

void ZyRandomNumberGenerator::generateDirection(double* v) {
  QEL_REFUSE_IN("ZyRandomNumberGenerator", v == nullptr, , "null output.\n");
  jranVector(v, [](double uniform) { return 2.0 * uniform - 1.0; });
}

// ---- process-wide generator and free functions ----

namespace {

ZyRandomNumberGenerator& processGenerator() {
  static ZyRandomNumberGenerator generator;
  return generator;
}

// Held around every draw from the process-wide instance, so that threads stepping different
// worlds can share it.
std::mutex& processGeneratorMutex() {
  static std::mutex mutex;
  return mutex;
}

using GeneratorLock = std::lock_guard<std::mutex>;

// Constructs the process-wide generator and its lock when the library is loaded.
[[maybe_unused]] ZyRandomNumberGenerator& gLoadedGenerator = processGenerator();
[[maybe_unused]] std::mutex& gLoadedGeneratorMutex = processGeneratorMutex();
[[maybe_unused]] std::mutex& gLoadedJranMutex = jranMutex();

bool gGasDevEmpty = true;  // no deviate stored
double gGasDevStored = 0.0;

}  // namespace

void ZyRandomStaticSeed(unsigned int s) {
  GeneratorLock lock(processGeneratorMutex());
  processGenerator().seed(s);
}

double ZyRandom(double x) {
  GeneratorLock lock(processGeneratorMutex());
  return processGenerator().generate(x);
}

double ZyRandomSym(double x) {
  GeneratorLock lock(processGeneratorMutex());
  return processGenerator().generateSym(x);
}

double ZyRandomInRange(double a, double b) {
  GeneratorLock lock(processGeneratorMutex());
  return processGenerator().generateInRange(a, b);
}

double ZyRandomFnLinear(double mean, double dev) {
  GeneratorLock lock(processGeneratorMutex());
  return processGenerator().generateMeanDev(mean, dev);
}

double ZyRandomFnGaussian(double mean, double dev) {
  GeneratorLock lock(processGeneratorMutex());
  return processGenerator().generateGaussian(mean, dev);
}

void ZyDiscRandom(double* x, double* y) {
  GeneratorLock lock(processGeneratorMutex());
  processGenerator().generateDisc(x, y);
}

void ZyRandomVector(double* v, double angle) { processGenerator().generateVector(v, angle); }

void ZyRandomDirection(double* v) { processGenerator().generateDirection(v); }

void ZySphereRandom(double* x, double* y, double* z) {
  QEL_REFUSE_IN("Zy", x == nullptr || y == nullptr || z == nullptr, , "null output.\n");
  GeneratorLock lock(processGeneratorMutex());
  ZyRandomNumberGenerator& g = processGenerator();
  *x = g.generate(1.0);
  *y = g.generate(1.0);
  *z = g.generate(1.0);
  const double length = std::sqrt(*x * *x + *y * *y + *z * *z);
  if (length > 0.0) {  // all three draws 0 is possible; leave the zero vector rather than NaN
    *x /= length;
    *y /= length;
    *z /= length;
  }
  if (g.generate(1.0) < 0.5) *x = -*x;
  if (g.generate(1.0) < 0.5) *y = -*y;
  if (g.generate(1.0) < 0.5) *z = -*z;
}

void ZyRandomPointInTriangle(double* out, const double* a, const double* b, const double* c) {
  QEL_REFUSE_IN("Zy", out == nullptr || a == nullptr || b == nullptr || c == nullptr, , "null argument.\n");
  GeneratorLock lock(processGeneratorMutex());
  ZyRandomNumberGenerator& g = processGenerator();
  double r1 = g.generate(1.0);
  double r2 = g.generate(1.0);
  if (r1 + r2 > 1.0) {  // fold the far half of the parallelogram back onto the triangle
    r1 = 1.0 - r1;
    r2 = 1.0 - r2;
  }
  for (int i = 0; i < 3; ++i) out[i] = a[i] + r1 * (b[i] - a[i]) + r2 * (c[i] - a[i]);
}

double ZyGasDev() {
  GeneratorLock lock(jranMutex());
  if (!gGasDevEmpty) {
    gGasDevEmpty = true;
    return gGasDevStored;
  }
  int64_t j = Zyjran;
  double p, q, r;
  do {
    const int64_t j1 = nextJran(j);
    const int64_t j2 = nextJran(j1);
    p = static_cast<double>(j1) / 86436.0 - 0.5;
    q = static_cast<double>(j2) / 86436.0 - 0.5;
    r = p * p + q * q;
    j = j2;
  } while (!(r > 0.0 && r < 0.25));
  Zyjran = j;
  const double f = std::sqrt(-2.0 * std::log(4.0 * r) / r);
  gGasDevStored = f * p;
  gGasDevEmpty = false;
  return f * q;
}

int ZyPoisson(double mean) {
  if (!(mean > 0.0)) return 0;  // NaN too
  if (mean <= 88.0) {
    const double g = std::exp(-mean);
    double t = 1.0;
    int k = -1;
    GeneratorLock lock(jranMutex());
    int64_t j = Zyjran;
    do {
      ++k;
      j = nextJran(j);
      t *= static_cast<double>(j) / 86436.0;
    } while (t > g);
    Zyjran = j;
    return k;
  }
  const double value = std::sqrt(mean) * ZyGasDev() + mean + 0.5;
  // An infinite mean gives infinity or NaN (infinity minus infinity); neither converts to int.
  if (std::isnan(value) || value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace Zy
