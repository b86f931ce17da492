/*
 * Wraps a stdio file in an allocated record that also keeps a copy of its path. Opening picks the
 * fopen mode from a table by number; closing gives back file, path and record, so the pointer is
 * dead afterwards. Reads and writes pass straight to stdio.
 */
#include "QelStream.h"

#include <cerrno>
#include <cstring>

#include "QelCheck.h"
#include "QelMemoryAPI.h"

extern "C" {

static const char* QelStreamModeString(unsigned int mode) {
  static const char* const kModes[] = {"r", "w", "wb", "a+", "rb"};
  // Since mode is unsigned, one bound check is enough: 3 gives "a+", 5 or a converted -1 gives the
  // empty string.
  return mode < sizeof(kModes) / sizeof(kModes[0]) ? kModes[mode] : "";
}

QelStream* QelStreamOpen(const char* path, unsigned int mode) {
  if (path == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const char* modeString = QelStreamModeString(mode);
  if (modeString[0] == '\0') {
    // fopen with an empty mode fails; say so without asking the C library.
    errno = EINVAL;
    return nullptr;
  }
  QelStream* stream = static_cast<QelStream*>(QelMemoryAPI->create(sizeof(QelStream)));
  if (stream == nullptr) return nullptr;
  stream->path = nullptr;
  stream->file = std::fopen(path, modeString);
  if (stream->file == nullptr) {
    QelMemoryAPI->destroy(stream);
    return nullptr;
  }
  const size_t length = std::strlen(path) + 1;
  stream->path = static_cast<char*>(QelMemoryAPI->create(length));
  // A failed path copy does not fail the open, so path may be null in a working stream.
  if (stream->path != nullptr) std::memcpy(stream->path, path, length);
  return stream;
}

void QelStreamClose(QelStream* stream) {
  if (stream == nullptr) return;
  if (stream->file != nullptr) std::fclose(stream->file);
  if (stream->path != nullptr) QelMemoryAPI->destroy(stream->path);
  QelMemoryAPI->destroy(stream);
}

size_t QelStreamRead(void* buffer, size_t size, size_t count, QelStream* stream) {
  QEL_REFUSE_IF(stream == nullptr || buffer == nullptr, 0, "stream or buffer is null.\n");
  return std::fread(buffer, size, count, stream->file);
}

char* QelStreamReadLine(char* buffer, int capacity, QelStream* stream) {
  QEL_REFUSE_IF(stream == nullptr || buffer == nullptr || capacity <= 0, nullptr,
                "needs a stream, a buffer and a positive capacity.\n");
  // With capacity 8, a longer line yields 7 characters and the next call continues it.
  return std::fgets(buffer, capacity, stream->file);
}

size_t QelStreamWrite(const void* buffer, size_t size, size_t count, QelStream* stream) {
  QEL_REFUSE_IF(stream == nullptr || buffer == nullptr, 0, "stream or buffer is null.\n");
  // Items counted here may stay in stdio's buffer until fclose flushes them.
  return std::fwrite(buffer, size, count, stream->file);
}
}
