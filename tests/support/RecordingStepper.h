#pragma once
// A stepper that writes every phase call into a shared log, for tests of the frame.
// It can abort the step from its solve, as a failing stability check would.
#include <Zy/ZyFrame>
#include <Zy/ZyStepperBase>

#include <functional>
#include <string>
#include <vector>

namespace ZyTest {

struct PhaseCall {
  std::string stepper;
  std::string phase;
  double dt;  // 0 for the phases without a time step
  bool ccd;   // the frame's continuous-collision switch during the call
};

class RecordingStepper : public Zy::ZyStepperBase {
 public:
  RecordingStepper(std::string name, std::vector<PhaseCall>* log, int priority = 5)
      : Zy::ZyStepperBase(priority), mName(std::move(name)), mLog(log) {}
  ~RecordingStepper() override {
    Zy::ZyFrame* frame = Zy::ZyFrame::currentInstance();
    record("destroyed", frame && frame->releasing() ? 1.0 : 0.0);
  }

  // Aborts the step in the given solve calls (1 = the first solve of the stepper's life).
  void abortInSolve(std::vector<int> calls) { mAbortCalls = std::move(calls); }
  // Run in every preUpdate and every solve, to act on the frame from inside a step.
  std::function<void()> onPreUpdate;
  std::function<void()> onSolve;
  int getSolveCount() const { return mSolveCount; }

  void restoreExternalForcesForSubstepping() override { record("restoreExternalForces", 0.0); }

 protected:
  void preUpdateImpl() override {
    record("preUpdate", 0.0);
    if (onPreUpdate) onPreUpdate();
  }
  void detectCollisionsImpl(double dt) override { record("detectCollisions", dt); }
  void advanceKinematicsImpl(double dt) override { record("advanceKinematics", dt); }
  void solveDynamicsImpl(double dt) override {
    record("solveDynamics", dt);
    ++mSolveCount;
    if (onSolve) onSolve();
    for (int call : mAbortCalls)
      if (call == mSolveCount) Zy::ZyFrame::currentInstance()->setStepAborted();
  }
  void revertDynamicsImpl() override { record("revertDynamics", 0.0); }
  void advanceDynamicsImpl(double dt) override { record("advanceDynamics", dt); }
  void postUpdateImpl() override { record("postUpdate", 0.0); }

 private:
  void record(const char* phase, double dt) {
    Zy::ZyFrame* frame = Zy::ZyFrame::currentInstance();
    if (mLog) mLog->push_back({mName, phase, dt, frame && frame->getContinuousCollisionDetection()});
  }

  std::string mName;
  std::vector<PhaseCall>* mLog;
  std::vector<int> mAbortCalls;
  int mSolveCount = 0;
};

}  // namespace ZyTest
