#include <Zy/DumpFileHelper>

namespace Zy {

namespace {
FILE* gDumpFile = nullptr;  // the shared dump file, null while nobody references it
}

constinit DumpFileHelper::DumpHandler DumpFileHelper::sDumpHandler;

void DumpFileHelper::DumpHandler::referenceFile(const char* path) {
  if (mReferenceCount == 0) gDumpFile = path != nullptr ? std::fopen(path, "w") : stderr;
  ++mReferenceCount;
}

void DumpFileHelper::DumpHandler::releaseFile() {
  if (mReferenceCount <= 0) return;  // more releases than references: keep the count sane
  if (--mReferenceCount > 0) return;
  if (gDumpFile != nullptr && gDumpFile != stderr) std::fclose(gDumpFile);
  gDumpFile = nullptr;
}

DumpFileHelper::DumpFileHelper(const char* path) { sDumpHandler.referenceFile(path); }

DumpFileHelper::~DumpFileHelper() { sDumpHandler.releaseFile(); }

FILE* DumpFileHelper::getFilePtr() const { return gDumpFile; }

}  // namespace Zy
