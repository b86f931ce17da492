#pragma once
// A 1 m box of 1 kg resting on a static plane z = 0, both of one material the test shapes, in a
// universe stepped by the frame at 60 Hz on one thread; the frame's release deletes it all.
#include <Zy/ZyBox>
#include <Zy/ZyMaterial>
#include <Zy/ZyPlane>
#include <Zy/ZySmartPtr>

#include <cmath>

#include "support/BridgeScene.h"

namespace ZyTest {

class BoxOnPlaneScene : public BridgeScene {
 protected:
  void SetUp() override {
    Zy::ZyFrame::instance()->setTimeStep(1.0 / 60.0);
    Zy::ZyFrame::instance()->setMaxThreadCount(1);
    BridgeScene::SetUp();
    material = new Zy::ZyMaterial;
    material->setName("floor");
  }
  // Call after shaping the material: the geometries register it as it is then.
  void build() {
    ground = add(new Zy::ZyPlane, at(0.0, 0.0, 0.0), 0.0);
    box = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0.0, 0.0, 0.5), 1.0);
    geometryOf(ground)->setMaterial(material.get());
    geometryOf(box)->setMaterial(material.get());
  }
  static int stepsFor(double seconds) { return static_cast<int>(std::lround(seconds * 60.0)); }

  Zy::ZySmartPtr<Zy::ZyMaterial> material;
  Zy::ZyPart* ground = nullptr;
  Zy::ZyPart* box = nullptr;
};

}  // namespace ZyTest
