#pragma once
// The low layer's file handle: a path copy and an open stdio file, opened by mode number.
#include <cstddef>
#include <cstdio>

extern "C" {

struct QelStream {
  char* path;  // copy of the path given to QelStreamOpen, owned
  FILE* file;  // open while the stream exists
};

// Modes: 0 "r", 1 "w", 2 "wb", 3 "a+", 4 "rb". Null when the mode is unknown, the file cannot be
// opened or memory runs out; errno tells the cause of a failed open.
QelStream* QelStreamOpen(const char* path, unsigned int mode);
// Closes the file and frees the stream; null is ignored.
void QelStreamClose(QelStream* stream);
// fread of count items of size bytes; the number of items read, 0 for a null stream or buffer
// (refused with a debug message, as below).
size_t QelStreamRead(void* buffer, size_t size, size_t count, QelStream* stream);
// fgets; buffer, or null at end of file, on error or for a null stream or buffer or a capacity
// below 1.
char* QelStreamReadLine(char* buffer, int capacity, QelStream* stream);
// fwrite; the number of items written, 0 for a null stream or buffer.
size_t QelStreamWrite(const void* buffer, size_t size, size_t count, QelStream* stream);
}
