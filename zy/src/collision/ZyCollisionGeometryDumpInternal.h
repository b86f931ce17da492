#pragma once
// What the two text dumps of a collision geometry share: the stream dump of the geometry and the
// universe's printf dump of its content list.
#include <Zy/ZyGeometry>
#include <Zy/ZyMaterial>

#include <vector>

#include "ZyDumpTextInternal.h"

namespace Zy {

// The materials of the shape's per-triangle map, each once, in increasing order of address;
// null entries are left out.
std::vector<const ZyMaterial*> distinctMapMaterials(const ZyGeometry& shape);

}  // namespace Zy
