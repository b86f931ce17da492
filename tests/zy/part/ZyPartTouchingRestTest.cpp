// A unit box placed by a setter so that it rests exactly on a plane (its bottom at the plane's
// top) is paired with the plane in the next step, as a box made there is, and stays put: the
// broad phase counts touching boxes as overlapping however they got there.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyTransform;

ZyTransform at(double x, double y, double z) {
  ZyTransform t;
  t.setTranslation(x, y, z);
  return t;
}

ZyPart* add(Zy::ZyUniverse* universe, Zy::ZyGeometry* shape, const ZyTransform& pose, double mass) {
  auto* part = mass != 0.0 ? new ZyPart(mass) : new ZyPart();
  part->setTransform(pose);
  EXPECT_TRUE(universe->addPart(part));
  if (mass == 0.0) part->setControl(ZyPart::kControlStatic);
  EXPECT_TRUE(part->addCollisionGeometry(new Zy::ZyCollisionGeometry(shape)));
  return part;
}

struct Placement {
  const char* name;
  double startZ;  // where the box is made and stepped once
  std::function<void(ZyPart*)> place;  // puts it on the ground, or nothing for one made there
};

struct Ground {
  const char* name;
  std::function<void(Zy::ZyUniverse*)> make;  // a static ground whose top is at z = 0
};

TEST(ZyPartTouchingRest, ABoxPutOntoTheGroundRestsThereAsOneMadeThere) {
  const Ground grounds[] = {
      {"plane", [](Zy::ZyUniverse* u) { add(u, new Zy::ZyPlane, ZyTransform(), 0.0); }},
      {"static box", [](Zy::ZyUniverse* u) { add(u, new Zy::ZyBox(4.0, 4.0, 1.0), at(0, 0, -0.5), 0.0); }},
  };
  const Placement placements[] = {
      {"made on the ground", 0.5, [](ZyPart*) {}},
      {"setTransform from above", 3.0, [](ZyPart* p) { p->setTransform(at(0, 0, 0.5)); }},
      {"setPosition from above", 3.0, [](ZyPart* p) { p->setPosition(0, 0, 0.5); }},
      {"setTransform from inside the ground", 0.2, [](ZyPart* p) { p->setTransform(at(0, 0, 0.5)); }},
  };
  for (const Ground& g : grounds) {
    for (const Placement& c : placements) {
      SCOPED_TRACE(std::string(g.name) + ", " + c.name);
      ZyFrame::release();
      auto* universe = new Zy::ZyUniverse(100, 1000, nullptr);
      ZyFrame::instance()->addUniverse(universe);
      g.make(universe);
      ZyPart* box = add(universe, new Zy::ZyBox(1.0, 1.0, 1.0), at(0, 0, c.startZ), 1.0);
      ZyFrame::instance()->step();
      c.place(box);
      box->setLinearVelocity(ZyPart::Vector3(0, 0, 0));
      box->setAngularVelocity(ZyPart::Vector3(0, 0, 0));
      for (int k = 0; k < 10; ++k) {
        ZyFrame::instance()->step();
        EXPECT_NEAR(box->getPosition()[2], 0.5, 1e-6) << "step " << k;
      }
    }
  }
  ZyFrame::release();
}

}  // namespace
