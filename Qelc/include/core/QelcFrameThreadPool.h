#pragma once
// The current frame's thread pool as the collision layer reaches it. Defined by the frame in the
// high layer; weak, so that the collision layer links without it and works on the calling
// thread where no frame exists (null then as well).
namespace ZyPlatform {
class ThreadPool;
}

ZyPlatform::ThreadPool* QelcFrameThreadPool() __attribute__((weak));
