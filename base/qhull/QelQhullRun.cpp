#include "QelQhullRun.h"

#include <ZyFoundation/ZyLog.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <libqhull_r/qhull_ra.h>

#include "QelCheck.h"
#include "QelMemoryAPI.h"

namespace {

// qhull's error stream. The logging hooks never write to it, but qhull may flush it, so it is
// a real stream, open from load to exit.
struct NullSink {
  FILE* file = std::fopen("/dev/null", "w");
  ~NullSink() {
    if (file) std::fclose(file);
  }
  FILE* get() const { return file ? file : stderr; }
};
NullSink gNullSink;

constexpr size_t kMaxOptions = 255;

}  // namespace

QelQhullRun::~QelQhullRun() {
  release();
  QelMemoryAPI->destroy(mState);
}

int QelQhullRun::run(int dimension, int count, double* points, const char* options) {
  QEL_REFUSE_IN("QelQhullRun", dimension < 1 || count < 0, -1, "%d points of dimension %d cannot be run.\n", count,
                dimension);
  QEL_REFUSE_IN("QelQhullRun", points == nullptr && count > 0, -1, "Points are null.\n");
  QEL_REFUSE_IN("QelQhullRun", options == nullptr, -1, "Options are null.\n");
  const size_t length = std::strlen(options);
  QEL_REFUSE_IN("QelQhullRun", length > kMaxOptions, -1, "Options longer than %zu characters.\n", kMaxOptions);
  release();
  if (mState == nullptr) {
    mState = static_cast<qhT*>(QelMemoryAPI->createCleared(sizeof(qhT)));
    if (mState == nullptr) {
      Zy::LogError("QelQhullRun::run: Cannot allocate the qhull state (%zu bytes).\n", sizeof(qhT));
      return mExitCode = -1;
    }
  }
  char command[kMaxOptions + 1];  // qhull wants a writable command
  std::memcpy(command, options, length + 1);
  qh_zero(mState, gNullSink.get());
  mLive = true;
  mExitCode = qh_new_qhull(mState, dimension, count, points, False, command, nullptr, gNullSink.get());
  return mExitCode;
}

bool QelQhullRun::callGuarded(void (*call)(qhT* qh, void* context), void* context) {
  QEL_REFUSE_IN("QelQhullRun", call == nullptr, false, "The call is null.\n");
  QEL_REFUSE_IN("QelQhullRun", !mLive, false, "No run is live.\n");
  qhT* qh = mState;
  // Written only after call returned, so a jump finds it false; volatile all the same, as a
  // local changed between setjmp and longjmp must be.
  volatile bool returned = false;
  qh->NOerrexit = False;
  if (!setjmp(qh->errexit)) {
    call(qh, context);
    returned = true;
  }
  qh->NOerrexit = True;
  return returned;
}

QelQhullLeftover QelQhullRun::release() {
  QelQhullLeftover left = {0, 0, 0, 0};
  if (!mLive) return left;
  mLive = false;
  qhT* qh = mState;
  qh_freeqhull(qh, qh_ALL);
  int totlong = 0, curlong = 0, totshort = 0, curshort = 0, maxlong = 0, totbuffer = 0;
  qh_memtotal(qh, &totlong, &curlong, &totshort, &curshort, &maxlong, &totbuffer);
  // qhull frees its size tables only once they are set up (LASTsize > 0); when memory ran out
  // while they were being set up, they would be lost.
  if (qh->qhmem.LASTsize == 0) {
    qh_free(qh->qhmem.sizetable);
    qh_free(qh->qhmem.freelists);
    qh->qhmem.sizetable = nullptr;
    qh->qhmem.freelists = nullptr;
  }
  qh_memfreeshort(qh, &curlong, &totlong);
  left.longBytes = totlong;
  left.longPieces = curlong;
  left.shortBytes = totshort;
  left.shortPieces = curshort;
  return left;
}

void QelQhullRun::releaseAndReport(const char* label) {
  const QelQhullLeftover left = release();
  const char* name = label ? label : "";
  if (left.longBytes || left.longPieces)
    Zy::LogDebug("qhull internal warning (%s, #1): did not free %d bytes of QelI32 memory (%d pieces)\n", name,
                 left.longBytes, left.longPieces);
  if (left.shortBytes || left.shortPieces)
    Zy::LogDebug("qhull internal warning (%s, #1): did not free %d bytes of QelI16 memory (%d pieces)\n", name,
                 left.shortBytes, left.shortPieces);
}
