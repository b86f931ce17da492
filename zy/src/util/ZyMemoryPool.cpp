#include <QelPool.h>
#include <Zy/ZyMemoryPool>

#include <climits>

namespace Zy {

namespace {
// The low-level pool takes int sizes; larger requests fail there like an allocation.
int toInt(unsigned long value) { return value > static_cast<unsigned long>(INT_MAX) ? -1 : static_cast<int>(value); }
}  // namespace

ZyMemoryPool::ZyMemoryPool(unsigned long structSize, unsigned long structsPerBlock, unsigned long alignment)
    : mPool(new QelPool()) {
  const unsigned int count = structsPerBlock > UINT_MAX ? 0u : static_cast<unsigned int>(structsPerBlock);
  QelPoolInit(mPool, count, toInt(structSize), toInt(alignment));
}

ZyMemoryPool::~ZyMemoryPool() {
  QelPoolTerm(mPool);
  delete mPool;
}

unsigned long ZyMemoryPool::getStructSize() const {
  const int size = QelPoolGetStructSize(mPool);
  return size < 0 ? 0ul : static_cast<unsigned long>(size);
}

void* ZyMemoryPool::_get() { return QelPoolGetStruct(mPool); }

void ZyMemoryPool::_put(void* p) { QelPoolPutStruct(mPool, p); }

}  // namespace Zy
