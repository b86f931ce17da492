#include "QeldsUsesAVX.h"

#include <ZyPlatform/CPU.h>

bool QeldsUsesAVX() { return ZyPlatform::CPU::is_avx_supported(); }
