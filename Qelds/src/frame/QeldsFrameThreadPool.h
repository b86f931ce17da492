#pragma once
// The thread pool the couplers run their work units on: the frame's, defined by the high layer.
// Weak, so that the solver layer links and runs serially where no frame exists.
namespace ZyPlatform {
class ThreadPool;
}

// Null when no frame exists (the units then run on the calling thread).
ZyPlatform::ThreadPool* QeldsFrameThreadPool() __attribute__((weak));
