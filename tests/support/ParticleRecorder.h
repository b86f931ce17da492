/*
 * Listener and bound append HeardEvent entries to a log the test can supply, so one vector given
 * to both shows events and bound tests in the order they ran. The force keeps no log and only adds
 * to the particles' force accumulators.
 */
#pragma once
// Test plug-ins for particle systems: a listener that records what it hears, a force of constant
// acceleration (f += m g) and a bound that only counts its calls.
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsBound>
#include <Zy/ZyPsEventListener>
#include <Zy/ZyPsForce>

#include <functional>
#include <vector>

namespace ZyTest {

struct HeardEvent {
  int event;
  std::vector<int> indices;  // index form only
  int count;
  double dt;  // time-step form only
};

class RecordingListener : public Zy::ZyPsEventListener {
 public:
  // Without a log the entries go to mOwn. A log or deleted flag passed in is borrowed and must
  // outlive the listener.
  explicit RecordingListener(std::vector<HeardEvent>* log = nullptr, bool* deleted = nullptr)
      : mLog(log ? log : &mOwn), mDeleted(deleted) {}
  // The flag is only ever set to true, so the test has to start it at false.
  ~RecordingListener() override {
    if (mDeleted) *mDeleted = true;
  }

  void listen(int event, Zy::ZyParticleSystem* ps, int* indices, int count, int, void*) override {
    // The indices are copied, so the entry stays readable after the call. A null array with count
    // 3 is logged as an empty list with count 3.
    mLog->push_back({event, indices ? std::vector<int>(indices, indices + count) : std::vector<int>(), count, 0.0});
    // Runs after the push, so the callback already finds this event last in heard().
    if (onHear) onHear(ps);
  }
  void listen(int event, Zy::ZyParticleSystem* ps, double dt, int, void*) override {
    mLog->push_back({event, {}, 0, dt});
    if (onHear) onHear(ps);
  }

  const std::vector<HeardEvent>& heard() const { return *mLog; }
  std::vector<int> eventOrder() const {
    std::vector<int> order;
    for (const HeardEvent& e : *mLog) order.push_back(e.event);
    return order;
  }

  std::function<void(Zy::ZyParticleSystem*)> onHear;

 private:
  std::vector<HeardEvent> mOwn;
  std::vector<HeardEvent>* mLog;
  bool* mDeleted;
};

// f_i += m_i g for every live particle.
class ConstantAccelerationForce : public Zy::ZyPsForce {
 public:
  ConstantAccelerationForce(float gx, float gy, float gz) : g{gx, gy, gz} {}
  const char* getClassName() const override { return "ConstantAccelerationForce"; }
  void apply(Zy::ZyParticleSystem* ps) override {
    const Zy::VectorAccessor force(ps, ps->forceIndex);
    for (int i = 0; i < ps->particleCount; ++i) {
      // Mass is read per particle: mass 2 with g[2] = -10 adds -20 to z.
      const float m = ps->getParticleMassValue(i);
      for (int k = 0; k < 3; ++k) force[i][k] += m * g[k];
    }
  }
  float g[3];
};

class CountingBound : public Zy::ZyPsBound {
 public:
  // Unlike the listener's, this log has no fallback and must not be null.
  explicit CountingBound(std::vector<HeardEvent>* log) : ZyPsBound(0, -1), mLog(log) {}
  void testBound(Zy::ZyParticleSystem*) override { mLog->push_back({-1, {}, 0, 0.0}); }
  const char* getClassName() const override { return "CountingBound"; }

 private:
  std::vector<HeardEvent>* mLog;
};

}  // namespace ZyTest
