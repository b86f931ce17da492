#pragma once
// The thread pool the couplers run their work units on: the frame's, defined by the high layer.
// Weak, so that the solver layer links and runs serially where no frame exists.
namespace ZyPlatform {
class ThreadPool;
}

// Null when no frame exists (the units then run on the calling thread).
ZyPlatform::ThreadPool* QeldsFrameThreadPool() __attribute__((weak));

// A parallel phase of the step whose partitions hold less work than this, counted as their rows
// plus their bodies, is done on the calling thread sooner than the pool's threads wake up and
// hand their units back: it runs there. Each partition's work is the same on any thread, so the
// results do not depend on it.
constexpr int kQeldsPoolMinimumWork = 64;
