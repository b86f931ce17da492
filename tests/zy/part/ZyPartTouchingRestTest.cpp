// A unit box placed by a setter so that it rests exactly on the ground (its bottom at the top of
// a plane or a static box) is paired with the ground in the next step, as a box made there is,
// and stays put: the broad phase counts touching boxes as overlapping however they got there.
#include <Zy/ZyBox>
#include <Zy/ZyPlane>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/BridgeScene.h"

namespace {

using Zy::ZyPart;
using ZyTest::at;

class ZyPartTouchingRest : public ZyTest::BridgeScene {};

struct Ground {
  const char* name;
  Zy::ZyGeometry* (*shape)();
  double z;  // of its centre: its top is at 0
};

struct Placement {
  const char* name;
  double startZ;  // where the box is made and stepped once
  std::function<void(ZyPart*)> place;  // puts it on the ground, or nothing for one made there
};

TEST_F(ZyPartTouchingRest, ABoxPutOntoTheGroundRestsThereAsOneMadeThere) {
  const Ground grounds[] = {
      {"plane", [] { return static_cast<Zy::ZyGeometry*>(new Zy::ZyPlane); }, 0.0},
      {"static box", [] { return static_cast<Zy::ZyGeometry*>(new Zy::ZyBox(4.0, 4.0, 1.0)); }, -0.5},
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
      TearDown();
      SetUp();
      add(g.shape(), at(0, 0, g.z), 0.0);
      ZyPart* box = add(new Zy::ZyBox(1.0, 1.0, 1.0), at(0, 0, c.startZ), 1.0);
      step();
      c.place(box);
      box->setLinearVelocity(ZyPart::Vector3(0, 0, 0));
      box->setAngularVelocity(ZyPart::Vector3(0, 0, 0));
      for (int k = 0; k < 10; ++k) {
        step();
        EXPECT_NEAR(box->getPosition()[2], 0.5, 1e-6) << "step " << k;
      }
    }
  }
}

}  // namespace
