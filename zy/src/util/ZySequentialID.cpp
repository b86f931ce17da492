#include <Zy/ZySequentialID>

namespace Zy {

template class ZySequentialIDGenerator<ZySequentialID>;

}  // namespace Zy
