#pragma once
// Recording doubles for the tests of a universe: a dynamics extension and an observer that write
// every call they get into a shared log, as one line each ("<who> <what> <object>"). Objects are
// named by their ZyBase name, which stays readable while their base destructors run.
#include <Zy/ZyDynamicsExtension>
#include <Zy/ZyFrameStepperOption>
#include <Zy/ZyPartitionFilter>
#include <Zy/ZyUniverse>
#include <Zy/ZyUniverseObserver>

#include <functional>
#include <string>
#include <vector>

namespace ZyTest {

// Runs its action once, from the first stability check of a world step: a way inside the step.
struct OnceInsideTheWorldStep : Zy::ZyFrameStepperOption::CheckSubscriber {
  bool subPreUpdateForceCheck(Zy::ZyPartitionFilter* filter) override {
    if (!done) {
      done = true;
      action(filter->getUniverse());
    }
    return true;
  }
  std::function<void(Zy::ZyUniverse*)> action;
  bool done = false;
};

using Log = std::vector<std::string>;

inline std::string nameOf(const Zy::ZyBase* object) { return object ? object->getName() : "null"; }

class RecordingExtension : public Zy::ZyDynamicsExtension {
 public:
  RecordingExtension(const char* name, Log* log) : mLog(log) { setName(name); }
  ~RecordingExtension() override { record("destroyed"); }

  void preStep() override { hook(preSteps, "preStep", onPreStep); }
  void preCollision() override { hook(preCollisions, "preCollision", onPreCollision); }
  void step() override { hook(steps, "step", onStep); }
  void postStep() override { hook(postSteps, "postStep", onPostStep); }

  // Run inside the hook of the same name, after it is logged.
  std::function<void()> onPreStep, onPreCollision, onStep, onPostStep;
  int preSteps = 0, preCollisions = 0, steps = 0, postSteps = 0;

 private:
  void hook(int& count, const char* what, const std::function<void()>& then) {
    ++count;
    record(what);
    if (then) then();
  }
  void record(const char* what) {
    if (mLog) mLog->push_back(std::string(getName()) + " " + what);
  }
  Log* mLog;
};

class RecordingObserver : public Zy::ZyUniverseObserver {
 public:
  RecordingObserver(const char* name, Log* log) : mName(name), mLog(log) {}

  void onUniverseAboutToBeDestroyed() override { record("aboutToBeDestroyed", ""); }
  void onStateRestored() override { record("stateRestored", ""); }
  void onExtensionAdded(Zy::ZyDynamicsExtension* e) override { record("extensionAdded ", nameOf(e)); }
  void onExtensionRemoved(Zy::ZyDynamicsExtension* e) override { record("extensionRemoved ", nameOf(e)); }
  // Response models are not ZyBase-named here: the slots of a universe are empty so far.
  void onResponseModelAdded(Zy::ZyResponseModel* m) override { record("responseModelAdded ", m ? "model" : "null"); }
  void onResponseModelRemoved(Zy::ZyResponseModel* m) override {
    record("responseModelRemoved ", m ? "model" : "null");
  }
  void onSolverGroupAdded(Zy::ZySolverParameters* p) override {
    groups.push_back(p);
    record("solverGroupAdded", "");
  }

  // The records announced, in order.
  std::vector<Zy::ZySolverParameters*> groups;

 private:
  void record(const char* what, const std::string& object) {
    if (mLog) mLog->push_back(mName + " " + what + object);
  }
  std::string mName;
  Log* mLog;
};

// The number of lines equal to line.
inline size_t countOf(const Log& log, const std::string& line) {
  size_t n = 0;
  for (const std::string& l : log) n += (l == line);
  return n;
}

}  // namespace ZyTest
