// The stream dump of a collision geometry: material, name, shape class, status, placement and
// box on one line, the materials of the shape's triangle map, then the shape's own dump.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyCompositeCollisionGeometry>
#include <ZyMath/ZyEulerAngles.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>

#include "ZyCollisionGeometryDumpInternal.h"

namespace Zy {

namespace {

// Material names are cut so that the line stays readable.
constexpr std::size_t kMaterialNameLength = 30;
constexpr std::size_t kIDsPerLine = 10;
// The depth a geometry's own dump writes, nested composites included: nesting shows in the
// universe's dump only.
constexpr int kDumpDepth = 1;

void writeTriple(std::ostream& os, double x, double y, double z) { os << x << " " << y << " " << z; }

// " relEuler=a b c order=n" for the transform's rotation.
void writeEuler(std::ostream& os, const char* label, const ZyTransform& T) {
  const ZyEulerAngles e = ZyEulerAngles::fromMatrix44(T, ZyEulerAngles::defaultEulerOrder);
  os << label;
  // Adding 0 turns the -0 of an axis-aligned rotation into 0 and leaves every other value.
  writeTriple(os, e[0] + 0.0, e[1] + 0.0, e[2] + 0.0);
  os << " order=" << static_cast<int>(e.getOrder());
}

void writePlacement(std::ostream& os, const ZyCollisionGeometry& g) {
  const ZyTransform& rel = g.getTransformRelative();
  const ZyTransform& abs = g.getTransformAbsolute();
  const ZyMath::BoundingBoxT<double> box = g.getBoundingBox();
  os << ", relPos = ";
  writeTriple(os, rel[12], rel[13], rel[14]);
  writeEuler(os, " relEuler=", rel);
  os << ", absPos = ";
  writeTriple(os, abs[12], abs[13], abs[14]);
  writeEuler(os, " absEuler=", abs);
  os << ", aabb = ";
  writeTriple(os, box.max[0] - box.min[0], box.max[1] - box.min[1], box.max[2] - box.min[2]);
  os << "\n";
}

void writeMapMaterials(std::ostream& os, const ZyGeometry& shape) {
  const std::vector<const ZyMaterial*> materials = distinctMapMaterials(shape);
  if (materials.empty()) return;
  os << "\n    Begin list of material ids found in the triangle index materials map:\n";
  for (std::size_t i = 0; i < materials.size(); ++i) {
    os << materials[i]->getID() << " ";
    if ((i + 1) % kIDsPerLine == 0) os << "\n";
  }
  os << "\n    End triangle index map\n";
}

}  // namespace

std::vector<const ZyMaterial*> distinctMapMaterials(const ZyGeometry& shape) {
  std::vector<const ZyMaterial*> materials;
  const ZyGeometry::MaterialMap& map = shape.getMaterialMap();
  for (std::size_t i = 0; i < map.size(); ++i)
    if (map[i]) materials.push_back(map[i].get());
  std::sort(materials.begin(), materials.end(), std::less<const ZyMaterial*>());
  materials.erase(std::unique(materials.begin(), materials.end()), materials.end());
  return materials;
}

// Composites write their own line, then their children between start and stop lines.
std::ostream& operator<<(std::ostream& os, const ZyCollisionGeometry& geometry) {
  if (geometry.isOfExactClassType(ZyCompositeCollisionGeometry::getStaticClassType())) {
    const auto& children = static_cast<const ZyCompositeCollisionGeometry&>(geometry).getCollisionGeometries();
    const std::streamsize precision = os.precision(3);
    os << "name=" << dumpName(geometry.getName()) << ", type=CompositeCollisionGeometry"
       << ", status=" << static_cast<int>(geometry.getTemporaryDisabledStatus());
    writePlacement(os, geometry);
    os.precision(precision);
    os << "  startComposite depth " << kDumpDepth << ", " << children.size() << " subcg\n";
    for (const ZyCollisionGeometry* child : children) os << *child;
    return os << " " << "  stopComposite depth " << kDumpDepth << "\n";
  }
  os << "   cg depth=" << kDumpDepth << " ";
  if (const ZyMaterial* material = geometry.getMaterial())
    os << "material=" << std::string(dumpName(material->getName())).substr(0, kMaterialNameLength)
       << " (Id=" << material->getID() << "),";
  else
    os << "material=NULL,";
  const ZyGeometry* shape = geometry.getGeometry();
  const std::streamsize precision = os.precision(3);
  os << "name=" << dumpName(geometry.getName()) << ", type=" << (shape ? dumpName(shape->getClassName()) : "")
     << ", status=" << static_cast<int>(geometry.getTemporaryDisabledStatus());
  writePlacement(os, geometry);
  os.precision(precision);
  if (!shape) return os;
  writeMapMaterials(os, *shape);
  return os << *shape;
}

}  // namespace Zy
