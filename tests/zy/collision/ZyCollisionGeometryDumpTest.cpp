// The stream dump of a collision geometry: the line of material, name, class, status, placement
// and box, the IDs of the shape's triangle materials, then the shape's own dump.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyMaterial>
#include <Zy/ZyMaterialTable>
#include <ZyMath/ZyEulerAngles.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyTransform;

std::string dumpOf(const ZyCollisionGeometry& g) {
  std::ostringstream text;
  text << g;
  return text.str();
}

// A unit box moved by (0.5, 0, 0) from its part, which it has not: absolute = relative.
TEST(ZyCollisionGeometryDump, LineOfAPlacedBoxWithoutMaterial) {
  ZyCollisionGeometry g(new Zy::ZyBox(1.0, 2.0, 3.0));
  g.setName("crate");
  ZyTransform T;
  T.setTranslation(0.5, 0.0, 0.0);
  g.setTransformRelative(T);
  const std::string text = dumpOf(g);
  EXPECT_EQ(text,
            "   cg depth=1 material=NULL,name=crate, type=ZyBox, status=0, relPos = 0.5 0 0 relEuler=0 0 0 order=" +
                std::to_string(static_cast<int>(Zy::ZyEulerAngles::defaultEulerOrder)) +
                ", absPos = 0.5 0 0 absEuler=0 0 0 order=" +
                std::to_string(static_cast<int>(Zy::ZyEulerAngles::defaultEulerOrder)) +
                ", aabb = 1 2 3\nis Hole=0 dX=1 dY=2dZ=3");
}

// The material's name is cut to 30 characters and followed by its table ID; a shape's triangle
// map of 23 distinct materials (and repeats) lists each ID once, ten a line, by address.
TEST(ZyCollisionGeometryDump, MaterialsAndTriangleMap) {
  Zy::ZyMaterialTable table;
  const std::string longName(40, 'm');
  Zy::ZyMaterial* own = table.registerMaterial(longName.c_str());
  std::vector<Zy::ZyMaterial*> map;
  for (int i = 0; i < 23; ++i) map.push_back(table.registerMaterial(("t" + std::to_string(i)).c_str()));
  auto* shape = new Zy::ZyBox(1.0, 1.0, 1.0);
  ZyCollisionGeometry g(shape, own);
  shape->createMaterialMap(30, nullptr);
  for (int i = 0; i < 29; ++i) shape->setMaterial(i, map[static_cast<size_t>(i % 23)]);  // the last stays null

  std::vector<Zy::ZyMaterial*> byAddress = map;
  std::sort(byAddress.begin(), byAddress.end(), std::less<Zy::ZyMaterial*>());
  std::string ids;
  for (size_t i = 0; i < byAddress.size(); ++i) {
    ids += std::to_string(byAddress[i]->getID()) + " ";
    if (i % 10 == 9) ids += "\n";
  }
  const std::string text = dumpOf(g);
  EXPECT_EQ(text.substr(0, text.find("name=")),
            "   cg depth=1 material=" + longName.substr(0, 30) + " (Id=" + std::to_string(own->getID()) + "),");
  EXPECT_EQ(text.substr(text.find("aabb = 1 1 1\n") + 13),
            "\n    Begin list of material ids found in the triangle index materials map:\n" + ids +
                "\n    End triangle index map\nis Hole=0 dX=1 dY=1dZ=1");
}

TEST(ZyCollisionGeometryDump, CallersPrecisionAndUnnamedGeometry) {
  ZyCollisionGeometry g(new Zy::ZyBox(1.0, 1.0, 1.0));
  g.setName(nullptr);
  std::ostringstream text;
  text.precision(9);
  text << g << " " << 1.0 / 3.0;
  EXPECT_NE(text.str().find("material=NULL,name=, type=ZyBox"), std::string::npos);
  EXPECT_EQ(text.str().substr(text.str().rfind(' ') + 1), "0.333333333");
}

}  // namespace
