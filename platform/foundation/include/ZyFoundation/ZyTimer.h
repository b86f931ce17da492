#pragma once
// Monotonic wall-clock timer; times are in seconds.

namespace Zy {

class ZyTimer {
 public:
  // Seconds since an arbitrary fixed origin (steady clock).
  static double now();

  void start();
  void stop();
  void reset();
  bool isRunning() const { return mRunning; }
  // Accumulated running time, including the current run when started.
  double getTime() const;

 private:
  double mStart = 0.0;
  double mAccumulated = 0.0;
  bool mRunning = false;
};

}  // namespace Zy
