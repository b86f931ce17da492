// The contact surface that a resting box's group carries through the shipped bridge: the
// reduction scales it by separation / sum of separations when the universe's normalisation
// switch is on (the default), the dynamics contacts copy it, and a compliant material softens
// each contact row by it.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyDynamicsContact>
#include <Zy/ZyDynamicsContactInput>
#include <Zy/ZyFrame>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyMaterial>
#include <Zy/ZyPart>
#include <Zy/ZySmartPtr>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <vector>

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyTransform;
using Zy::ZyUniverse;
using Event = ZyUniverse::eIntersectEventType;

constexpr double kG = 9.80665;

// What the last still-intersecting event of the two boxes showed.
struct LastTouch : ZyUniverse::IntersectSubscriber {
  int groups = -1;
  int contacts = -1;
  double groupSurface = -1.0;
  std::vector<double> contactSurfaces;
  void notifyDisjoint(Event, Zy::ZyIntersectResult*) override {}
  void notifyIntersect(Event, Zy::ZyIntersectResult* result, Zy::ZyDynamicsResponseInput* input) override {
    groups = result->getGroupCount();
    contacts = groups == 1 ? result->getGroupContactCount(0) : -1;
    groupSurface = groups == 1 ? result->getGroupSurface(0) : -1.0;
    contactSurfaces.clear();
    if (!input || !input->isOfClassType(Zy::ZyDynamicsContactInput::getStaticClassType())) return;
    const auto* in = static_cast<const Zy::ZyDynamicsContactInput*>(input);
    for (auto it = in->dynamicsContactBegin(); it != in->dynamicsContactEnd(); ++it)
      contactSurfaces.push_back((*it)->getSurface());
  }
};

// A 1 m box of 1 kg resting on a static 1 m box, both of one material, stepped at 1/60 s.
class RestingBox {
 public:
  RestingBox(bool normalise, Zy::ZyMaterial* material) : universe(new ZyUniverse(100, 1000, nullptr)) {
    ZyFrame::instance()->addUniverse(universe);
    universe->setAutoSleep(false);
    universe->enableContactSurfaceNormalization(normalise);
    universe->addIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody,
                                     ZyUniverse::kStillIntersecting, &touch, 0);
    add(0.5, 0.0, material);
    top = add(1.5, 1.0, material);
  }
  ~RestingBox() { ZyFrame::release(); }
  RestingBox(const RestingBox&) = delete;
  RestingBox& operator=(const RestingBox&) = delete;

  static void step(int n) {
    for (int i = 0; i < n; ++i) ZyFrame::instance()->step();
  }
  double height() const { return top->getPosition()[2]; }

  ZyUniverse* universe;
  LastTouch touch;
  ZyPart* top = nullptr;

 private:
  ZyPart* add(double z, double mass, Zy::ZyMaterial* material) {
    auto* part = mass > 0.0 ? new ZyPart(mass) : new ZyPart();
    ZyTransform pose;
    pose.setTranslation(0.0, 0.0, z);
    part->setTransform(pose);
    EXPECT_TRUE(universe->addPart(part));
    if (mass <= 0.0) part->setControl(ZyPart::kControlStatic);
    EXPECT_TRUE(part->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0), material)));
    return part;
  }
};

// Four equal corner separations: deepest / sum = 1/4 with the switch on; the group surface is
// 1 without an area request, and each dynamics contact carries the group's surface.
TEST(ZyContactSurfaceTest, ARestingBoxsGroupSurfaceIsNormalisedOnlyWithTheSwitchOn) {
  struct Case {
    bool normalise;
    double surface;
  } cases[] = {{true, 0.25}, {false, 1.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.normalise ? "switch on" : "switch off");
    RestingBox scene(k.normalise, nullptr);
    EXPECT_EQ(scene.universe->isContactSurfaceNormalizationEnabled(), k.normalise);
    RestingBox::step(60);
    ASSERT_EQ(scene.touch.groups, 1);
    EXPECT_EQ(scene.touch.contacts, 4);
    EXPECT_NEAR(scene.touch.groupSurface, k.surface, 1e-3);
    ASSERT_EQ(scene.touch.contactSurfaces.size(), 4u);
    for (double s : scene.touch.contactSurfaces) EXPECT_DOUBLE_EQ(s, scene.touch.groupSurface);
  }
}

// Each of the four rows carries m g / 4 under the compliance c / s, so the box sinks
// c m g / (4 s) deeper than on a rigid material: c m g = 9.8e-6 m with the switch on (s = 1/4),
// a quarter of it with the switch off (s = 1).
TEST(ZyContactSurfaceTest, ACompliantBoxSinksByTheNormalisedSurfacesCompliance) {
  constexpr double kCompliance = 1e-6;
  Zy::ZySmartPtr<Zy::ZyMaterial> soft(new Zy::ZyMaterial);
  soft->setName("soft");
  soft->setCompliance(kCompliance);
  struct Case {
    bool normalise;
    double surface;
  } cases[] = {{true, 0.25}, {false, 1.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.normalise ? "switch on" : "switch off");
    double rigid = 0.0, compliant = 0.0;
    {
      RestingBox scene(k.normalise, nullptr);
      RestingBox::step(240);
      rigid = scene.height();
    }
    {
      RestingBox scene(k.normalise, soft.get());
      RestingBox::step(240);
      compliant = scene.height();
      EXPECT_NEAR(scene.touch.groupSurface, k.surface, 1e-3);
    }
    const double expected = kCompliance * 1.0 * kG / (4.0 * k.surface);
    EXPECT_NEAR(rigid - compliant, expected, 0.05 * expected);
  }
}

}  // namespace
