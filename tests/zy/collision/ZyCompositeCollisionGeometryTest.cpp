// Composite collision geometries: the child list and the composite model's arrays, taking
// children from parts and universes, what the composite answers for its children, states and
// clones, hole snapping, and a two-box composite coming to rest on a plane.
#include <Zy/ZyBox>
#include <Zy/ZyBoxHole>
#include <Zy/ZyCompositeCollisionGeometry>
#include <Zy/ZyCompositeCollisionGeometryState>
#include <Zy/ZyCylinder>
#include <Zy/ZyCylinderHole>
#include <Zy/ZyFrame>
#include <Zy/ZyMaterial>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZySmartPtr>
#include <Zy/ZySphere>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QelcComposite.h"
#include "QelcModel.h"
#include "support/CollisionGeometryWorld.h"
#include "support/DumpText.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyBox;
using Zy::ZyCollisionGeometry;
using Zy::ZyCompositeCollisionGeometry;
using Zy::ZyPart;
using Zy::ZyTransform;
using ZyTest::LogCapture;
using ZyTest::translation;
using Vector3 = ZyCollisionGeometry::Vector3;

class ZyCompositeCollisionGeometryTest : public ZyTest::CollisionGeometryWorld {
 protected:
  // The caller gets a bare pointer and the part, composite or universe that takes the geometry
  // becomes its owner. A geometry that is taken out again belongs to the test and has to be
  // deleted there.
  static ZyCollisionGeometry* box(double x = 1.0, double y = 1.0, double z = 1.0) {
    return new ZyCollisionGeometry(new ZyBox(x, y, z));
  }
  // Reads the composite model's element array in its own order, so a test can compare it with the
  // C++ child list. The two are kept separately and an operation has to update both.
  static std::vector<QelcModel*> elements(const ZyCompositeCollisionGeometry& c) {
    std::vector<QelcModel*> models;
    for (int i = 0; i < QelcCompositeModelGetElementCount(c.getQelcModel()); ++i)
      models.push_back(QelcCompositeModelGetElement(c.getQelcModel(), i));
    return models;
  }
  // Hole models sit in an array of their own and do not appear among the elements, so one child is
  // found in just one of the two results.
  static std::vector<QelcModel*> holes(const ZyCompositeCollisionGeometry& c) {
    std::vector<QelcModel*> models;
    for (int i = 0; i < QelcCompositeModelGetElementHoleCount(c.getQelcModel()); ++i)
      models.push_back(QelcCompositeModelGetElementHole(c.getQelcModel(), i));
    return models;
  }
};

// The list follows creation order, the model's arrays the order of addition.
TEST_F(ZyCompositeCollisionGeometryTest, ChildrenAreListedByCreationAndModelsByAddition) {
  // A composite deletes the children it still holds when it is destroyed. It can live on the stack
  // here, but its children must come from new.
  ZyCompositeCollisionGeometry composite;
  ZyCollisionGeometry* a = box();
  ZyCollisionGeometry* b = box();
  auto* h = new ZyCollisionGeometry(new Zy::ZyBoxHole(0.5, 0.5, 0.5));
  ZyCollisionGeometry* c = box();
  ASSERT_TRUE(composite.addCollisionGeometry(c));
  ASSERT_TRUE(composite.addCollisionGeometry(h));
  ASSERT_TRUE(composite.addCollisionGeometry(a));
  ASSERT_TRUE(composite.addCollisionGeometry(b));
  // Created as a, b, h, c but added as c, h, a, b. The list shows the first order; the element
  // array shows c, a, b, with h moved to the hole array.
  EXPECT_EQ(composite.getCollisionGeometries(), (std::vector<ZyCollisionGeometry*>{a, b, h, c}));
  EXPECT_EQ(elements(composite), (std::vector<QelcModel*>{c->getQelcModel(), a->getQelcModel(), b->getQelcModel()}));
  EXPECT_EQ(holes(composite), (std::vector<QelcModel*>{h->getQelcModel()}));
  EXPECT_EQ(a->getParent(), &composite);
  EXPECT_EQ(a->getQelcModel()->parent, composite.getQelcModel());
  // The geometry's own setParent goes through the composite, so list and link agree.
  b->setParent(nullptr);
  EXPECT_EQ(b->getQelcModel()->parent, nullptr);
  EXPECT_EQ(composite.getCollisionGeometries(), (std::vector<ZyCollisionGeometry*>{a, h, c}));
  EXPECT_EQ(elements(composite), (std::vector<QelcModel*>{c->getQelcModel(), a->getQelcModel()}));
  b->setParent(&composite);
  // Added last this time, b still returns to second place, because its position in the list
  // depends on when it was created and not on when it was added.
  EXPECT_EQ(composite.getCollisionGeometries(), (std::vector<ZyCollisionGeometry*>{a, b, h, c}));
  EXPECT_EQ(b->getParent(), &composite);
}

// Null, a second add, the composite itself and an ancestor are refused and change nothing.
TEST_F(ZyCompositeCollisionGeometryTest, RefusedAddsChangeNothing) {
  auto* outer = new ZyCompositeCollisionGeometry;
  auto* inner = new ZyCompositeCollisionGeometry;
  ZyCollisionGeometry* a = box();
  ASSERT_TRUE(inner->addCollisionGeometry(a));
  ASSERT_TRUE(outer->addCollisionGeometry(inner));
  LogCapture log;
  EXPECT_FALSE(inner->addCollisionGeometry(nullptr));
  EXPECT_FALSE(inner->addCollisionGeometry(a));
  EXPECT_FALSE(inner->addCollisionGeometry(inner));
  EXPECT_FALSE(outer->addCollisionGeometry(outer));
  // outer already holds inner, so taking outer into inner would close a loop, and walks up the
  // parents or down the children would not end.
  EXPECT_FALSE(inner->addCollisionGeometry(outer));
  EXPECT_TRUE(log.contains(
      "ZyCompositeCollisionGeometry::addCollisionGeometry: Cannot add the specified collision geometry, because it "
      "is our ancestor.\n"));
  EXPECT_TRUE(log.contains("ZyCompositeCollisionGeometry::addCollisionGeometry: a composite cannot be its own child.\n"));
  EXPECT_EQ(inner->getCollisionGeometries(), std::vector<ZyCollisionGeometry*>{a});
  EXPECT_EQ(outer->getCollisionGeometries(), std::vector<ZyCollisionGeometry*>{inner});
  EXPECT_EQ(elements(*inner).size(), 1u);
  EXPECT_EQ(elements(*outer).size(), 1u);
  EXPECT_EQ(outer->getParent(), nullptr);
  // Ancestry reaches through levels, as outer is above a by way of inner, and it is strict: a
  // composite is not its own ancestor, and null has none.
  EXPECT_TRUE(outer->isAncestorOf(a));
  EXPECT_FALSE(inner->isAncestorOf(outer));
  EXPECT_FALSE(outer->isAncestorOf(outer));
  EXPECT_FALSE(outer->isAncestorOf(nullptr));
  delete outer;  // deletes inner and a
}

// Each refusal names its operation once and changes nothing.
TEST_F(ZyCompositeCollisionGeometryTest, BadInputIsRefusedWithOneMessage) {
  ZyCompositeCollisionGeometry composite;
  ZyCollisionGeometry* a = box();
  composite.addCollisionGeometry(a);
  // A geometry without a shape has no model that could go into the element array. It lives on the
  // stack, so the refusal must also leave the ownership alone, or the composite would later delete
  // it.
  ZyCollisionGeometry shapeless;
  LogCapture log;
  EXPECT_FALSE(composite.addCollisionGeometry(nullptr));
  EXPECT_EQ(composite.removeCollisionGeometry(nullptr), nullptr);
  EXPECT_FALSE(composite.destroyCollisionGeometry(nullptr));
  EXPECT_FALSE(composite.addCollisionGeometry(&shapeless));
  composite.getCOM(nullptr);
  for (const char* text : {"ZyCompositeCollisionGeometry::addCollisionGeometry: geometry is null.\n",
                           "ZyCompositeCollisionGeometry::removeCollisionGeometry: geometry is null.\n",
                           "ZyCompositeCollisionGeometry::destroyCollisionGeometry: geometry is null.\n",
                           "ZyCompositeCollisionGeometry::addCollisionGeometry: the geometry has no model.\n",
                           "ZyCompositeCollisionGeometry::getCOM: com must not be null.\n"})
    EXPECT_TRUE(log.contains(text)) << text;
  // destroyCollisionGeometry has to catch null itself. If it passed the null on to
  // removeCollisionGeometry, that message would be logged a second time.
  EXPECT_EQ(log.count("ZyCompositeCollisionGeometry::removeCollisionGeometry: geometry is null.\n"), 1u);
  EXPECT_EQ(composite.getCollisionGeometries(), std::vector<ZyCollisionGeometry*>{a});
  EXPECT_EQ(shapeless.getParent(), nullptr);
}

// Taken from a part in a universe the box leaves both and rides the composite; given back it is
// free with both flags off, and the composite's sphere shrinks.
TEST_F(ZyCompositeCollisionGeometryTest, AChildLeavesItsPartAndComesBackFree) {
  ZyPart* owner = addPart();
  ZyCollisionGeometry* far = addToPart(owner, new ZyBox(1.0, 1.0, 1.0));
  ZyPart* carrier = addPart();
  auto* composite = new ZyCompositeCollisionGeometry;
  ASSERT_TRUE(carrier->addCollisionGeometry(composite));
  // The flags are set before a child is there, so the children can only get them by being added.
  // far arrives with both off and must take them over.
  composite->setStatic(true);
  composite->enableFastMoving(true);
  ZyCollisionGeometry* near = box();
  ASSERT_TRUE(composite->addCollisionGeometry(near));
  const double before = composite->getBoundingSphere().radius;
  far->setTransformRelative(translation(10.0, 0.0, 0.0));
  ASSERT_TRUE(composite->addCollisionGeometry(far));
  EXPECT_TRUE(owner->getCollisionGeometries().empty());
  // The direct link to a part is null for a child. Its part is found by climbing the parents,
  // which is what getPartRecursive does to reach carrier.
  EXPECT_EQ(far->getPart(), nullptr);
  EXPECT_EQ(far->getUniverse(), nullptr);
  EXPECT_FALSE(inSpace(far));
  EXPECT_TRUE(far->isStatic());
  EXPECT_TRUE(far->isFastMovingEnabled());
  EXPECT_EQ(far->getParent(), composite);
  EXPECT_EQ(far->getPartRecursive(), carrier);
  const double grown = composite->getBoundingSphere().radius;
  // The two unit boxes span x from -0.5 to 10.5, so a sphere around both needs a radius of at
  // least 5.5, while a single box has a half diagonal of about 0.87. The margin of 4 leaves room
  // for a loose sphere.
  EXPECT_GT(grown, before + 4.0);

  // Removal returns the geometry and gives up its ownership, hence the delete further down. Null
  // means it was not a child, and destroyCollisionGeometry likewise returns false for a stranger
  // and does not delete it.
  EXPECT_EQ(composite->removeCollisionGeometry(far), far);
  EXPECT_EQ(far->getParent(), nullptr);
  EXPECT_FALSE(far->isStatic());
  EXPECT_FALSE(far->isFastMovingEnabled());
  EXPECT_NEAR(composite->getBoundingSphere().radius, before, 1e-12);
  EXPECT_EQ(composite->removeCollisionGeometry(far), nullptr);
  EXPECT_FALSE(composite->destroyCollisionGeometry(far));
  delete far;
  // A universe and a part take a child straight out of its composite.
  ZyCollisionGeometry* free = box();
  ASSERT_TRUE(composite->addCollisionGeometry(free));
  // Nothing is removed from the composite by hand here. The new holder detaches the geometry from
  // its old parent first, as otherwise two owners would delete it.
  ASSERT_TRUE(universe->addCollisionGeometry(free));
  EXPECT_EQ(free->getParent(), nullptr);
  EXPECT_TRUE(inSpace(free));
  ASSERT_TRUE(owner->addCollisionGeometry(near));
  EXPECT_EQ(near->getParent(), nullptr);
  EXPECT_TRUE(composite->getCollisionGeometries().empty());
  EXPECT_TRUE(elements(*composite).empty());
  free->invariant();
  near->invariant();
}

// A child deleted on its own leaves the composite's list and arrays.
TEST_F(ZyCompositeCollisionGeometryTest, ADeletedChildLeavesTheComposite) {
  ZyCompositeCollisionGeometry composite;
  ZyCollisionGeometry* a = box();
  ZyCollisionGeometry* b = box();
  composite.addCollisionGeometry(a);
  composite.addCollisionGeometry(b);
  // The child's destructor has to unlink it from the parent; without that the list and the element
  // array would keep dangling pointers, and the composite would delete the box again.
  delete a;
  EXPECT_EQ(composite.getCollisionGeometries(), std::vector<ZyCollisionGeometry*>{b});
  EXPECT_EQ(elements(composite), std::vector<QelcModel*>{b->getQelcModel()});
  // A child's new shape gives it a new model, which takes the old one's place.
  b->setGeometry(new Zy::ZySphere(0.5));
  // The model is fetched again for the comparison, so the array must hold the new pointer, still
  // as its only element.
  EXPECT_EQ(elements(composite), std::vector<QelcModel*>{b->getQelcModel()});
}

TEST_F(ZyCompositeCollisionGeometryTest, AnswersForItsChildren) {
  ZyCompositeCollisionGeometry composite;
  EXPECT_EQ(composite.getRequestID(), 5);
  EXPECT_TRUE(composite.isOfClassType(404));
  EXPECT_FALSE(composite.isOfClassType(353));
  EXPECT_STREQ(composite.getClassName(), "ZyCompositeCollisionGeometry");
  // With no children there is nobody to ask, so the material is null and the extreme point falls
  // back to the origin.
  EXPECT_EQ(composite.getMaterial(), nullptr);
  EXPECT_EQ(composite.getExtremePoint(Vector3(1.0, 0.0, 0.0)), Vector3(0.0, 0.0, 0.0));
  {
    LogCapture log;
    composite.setGeometry(new ZyBox(1.0, 1.0, 1.0));
    EXPECT_TRUE(log.contains("ZyCompositeCollisionGeometry: composites don't have geometries. Ignoring.\n"));
    EXPECT_EQ(composite.getGeometry(), nullptr);
  }
  Zy::ZySmartPtr<Zy::ZyMaterial> steel = new Zy::ZyMaterial();
  ZyCollisionGeometry* left = box();
  ZyCollisionGeometry* right = box();
  left->setTransformRelative(translation(-2.0, 0.0, 0.0));
  right->setTransformRelative(translation(3.0, 0.0, 0.0));
  composite.addCollisionGeometry(left);
  composite.addCollisionGeometry(right);
  // Only the second child has a material set, so the composite must look past the first one to
  // answer with steel.
  right->setMaterial(steel.get());
  EXPECT_EQ(composite.getMaterial(), steel.get());
  EXPECT_EQ(composite.getMaterial(0), steel.get());
  // Filled with 7 so that a call that writes nothing is noticed. The result is the origin although
  // the boxes stand at -2 and 3, with their middle at 0.5: the composite does not compute a centre
  // from its children.
  double com[3] = {7.0, 7.0, 7.0};
  composite.getCOM(com);
  EXPECT_EQ(Vector3(com[0], com[1], com[2]), Vector3(0.0, 0.0, 0.0));
  // Box corners reach x = 3.5 on the right and -2.5 on the left.
  EXPECT_DOUBLE_EQ(composite.getExtremePoint(Vector3(1.0, 0.0, 0.0))[0], 3.5);
  EXPECT_DOUBLE_EQ(composite.getExtremePoint(Vector3(-1.0, 0.0, 0.0))[0], -2.5);
}

// A state puts the children's settings back; a deep clone copies every child at its place.
TEST_F(ZyCompositeCollisionGeometryTest, StatesRestoreChildrenAndClonesCopyThem) {
  ZyCompositeCollisionGeometry composite;
  ZyCollisionGeometry* a = box(1.0, 2.0, 3.0);
  a->setTransformRelative(translation(1.0, 2.0, 3.0));
  composite.addCollisionGeometry(a);
  // createState hands over a new object that the caller has to delete. It returns the base type,
  // and the cast below proves that the composite made its own kind of state.
  const std::unique_ptr<Zy::ZyCollisionGeometryState> state(composite.createState());
  ASSERT_NE(dynamic_cast<Zy::ZyCompositeCollisionGeometryState*>(state.get()), nullptr);
  a->enableMass(false);
  a->enableCollision(false);
  ASSERT_TRUE(composite.restoreState(state.get()));
  EXPECT_TRUE(a->isMassEnabled());
  EXPECT_TRUE(a->isCollisionEnabled());
  // A child deleted since, or taken out, is skipped.
  ZyCollisionGeometry* gone = box();
  ZyCollisionGeometry* out = box();
  composite.addCollisionGeometry(gone);
  composite.addCollisionGeometry(out);
  const std::unique_ptr<Zy::ZyCollisionGeometryState> later(composite.createState());
  // The saved state outlives this child, so restoring must recognise that it is gone and must not
  // follow an old pointer to it.
  delete gone;
  const std::unique_ptr<ZyCollisionGeometry> taken(composite.removeCollisionGeometry(out));
  taken->enableMass(false);
  ASSERT_TRUE(composite.restoreState(later.get()));
  // The state recorded this geometry with its mass on, but it is no longer a child, so the later
  // change stays. Restoring brings back settings, not membership: the list still holds only a.
  EXPECT_FALSE(taken->isMassEnabled());
  EXPECT_EQ(composite.getCollisionGeometries(), std::vector<ZyCollisionGeometry*>{a});

  const std::unique_ptr<ZyCollisionGeometry> copy(composite.clone(true));
  auto* c = dynamic_cast<ZyCompositeCollisionGeometry*>(copy.get());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->getCollisionGeometries().size(), 1u);
  const ZyCollisionGeometry* child = c->getCollisionGeometries()[0];
  EXPECT_EQ(child->getTransformRelative(), a->getTransformRelative());
  // A deep clone copies the shapes too, hence different geometry pointers with equal dimensions.
  EXPECT_NE(child->getGeometry(), a->getGeometry());
  double dims[3];
  static_cast<const ZyBox*>(child->getGeometry())->getDimensions(dims);
  EXPECT_EQ(Vector3(dims[0], dims[1], dims[2]), Vector3(1.0, 2.0, 3.0));
  EXPECT_EQ(c->getRequestID(), 5);
}

// A child rides on its composite's part: a new shape keeps the part's velocities, and moving
// the child moves the composite's bounding sphere.
TEST_F(ZyCompositeCollisionGeometryTest, AChildKeepsRidingTheCompositeAsItChanges) {
  ZyPart* part = addPart();
  auto* composite = new ZyCompositeCollisionGeometry;
  ASSERT_TRUE(part->addCollisionGeometry(composite));
  ZyCollisionGeometry* child = box();
  ASSERT_TRUE(composite->addCollisionGeometry(child));
  const QelcModel* carrier = composite->getQelcModel();
  // Guards the comparisons below. Were the carrier itself still on the shared zero vector, a child
  // that had lost its velocities would point to the same place and pass.
  ASSERT_NE(carrier->linearVelocity, QelcModelGetZeroVector());
  child->setGeometry(new Zy::ZySphere(0.5));
  // These are pointers, and equality means that the child reads the very same velocity as its
  // composite. The new shape brings a new model, so the pointers have to be set again on it.
  EXPECT_EQ(child->getQelcModel()->linearVelocity, carrier->linearVelocity);
  EXPECT_EQ(child->getQelcModel()->angularVelocity, carrier->angularVelocity);
  child->setTransformRelative(translation(0.0, 4.0, 0.0));
  EXPECT_NEAR(composite->getBoundingSphere().center[1], 4.0, 1e-9);
}

// --- text dumps ---

// The stream dump writes depth 1 at every level; the universe's dump counts the levels.
TEST_F(ZyCompositeCollisionGeometryTest, DumpsOfANestedComposite) {
  auto* part = addPart();
  auto* outer = new ZyCompositeCollisionGeometry;
  outer->setName("outer");
  auto* inner = new ZyCompositeCollisionGeometry;
  ZyCollisionGeometry* leaf = box();
  leaf->setName("leaf");
  inner->addCollisionGeometry(leaf);
  outer->addCollisionGeometry(inner);
  ASSERT_TRUE(part->addCollisionGeometry(outer));
  std::ostringstream stream;
  stream << *outer;
  const std::string text = stream.str();
  // rfind with start position 0 can match only at the beginning, so this asks whether the dump
  // starts with the text and does not search further.
  EXPECT_EQ(text.rfind("name=outer, type=CompositeCollisionGeometry, status=0, relPos = 0 0 0", 0), 0u) << text;
  EXPECT_NE(text.find("  startComposite depth 1, 1 subcg\nname=, type=CompositeCollisionGeometry"), std::string::npos);
  EXPECT_NE(text.find("  startComposite depth 1, 1 subcg\n   cg depth=1 material=NULL,name=leaf, type=ZyBox"),
            std::string::npos);
  EXPECT_NE(text.find("is Hole=0 dX=1 dY=1dZ=1   stopComposite depth 1\n   stopComposite depth 1\n"),
            std::string::npos)
      << text;

  const std::string file = ZyTest::dumpText([this](const char* path) { universe->printContent(path); });
  // The depth counts up here: outer opens at 0, inner at 1 and the leaf is listed at 2, and the
  // stop lines close in reverse. Spaces and punctuation are compared exactly and differ from the
  // stream form, for example in the comma after the depth.
  const std::string nested =
      "  startComposite depth 0, 1 subcg\n  startComposite depth 1, 1 subcg\n   cg depth=2, material=NULL,name=leaf, "
      "type=ZyBox, status=NotDisabled, relpos = 0.000 0.000 0.000, abspos = 0.000 0.000 0.000, aabb = 1.000 1.000 "
      "1.000\n  is Hole=0 dX=1 dY=1dZ=1\n   stopComposite depth 1\n  stopComposite depth 0\n";
  EXPECT_NE(file.find(nested), std::string::npos) << file;
}

// --- snapping, composite at the identity ---

TEST_F(ZyCompositeCollisionGeometryTest, ACylinderHoleNearlyAsHighAsItsCylinderRunsThrough) {
  ZyCompositeCollisionGeometry composite;
  auto* solid = new ZyCollisionGeometry(new Zy::ZyCylinder(1.0, 2.0));
  // The shape pointer is kept beside the geometry, because snapping changes the shape in place and
  // its size is read from it afterwards.
  auto* shape = new Zy::ZyCylinderHole(0.5, 1.9);
  auto* hole = new ZyCollisionGeometry(shape);
  hole->setTransformRelative(translation(0.1, 0.0, 0.02));
  composite.addCollisionGeometry(solid);
  composite.addCollisionGeometry(hole);
  composite.snapHoleSurfaces();
  // The hole is 1.9 high in a cylinder of 2.0, which is 95 % and above the 90 % margin, so it is
  // stretched to the full height and centred in z from 0.02 to 0. Radius and x offset stay.
  EXPECT_DOUBLE_EQ(shape->getHeight(), 2.0);
  EXPECT_DOUBLE_EQ(shape->getRadius(), 0.5);
  EXPECT_NEAR(hole->getTransformAbsolute()[14], 0.0, 1e-15);
  EXPECT_NEAR(hole->getTransformAbsolute()[12], 0.1, 1e-15);
}

// Turned 45° about z, with its corners within 90 % of the box, the hole keeps its turn and only
// becomes flush with the nearer z face.
TEST_F(ZyCompositeCollisionGeometryTest, ATurnedBoxHoleKeepsItsTurnAndMovesAlongZ) {
  ZyCompositeCollisionGeometry composite;
  composite.addCollisionGeometry(box(2.0, 2.0, 2.0));
  auto* shape = new Zy::ZyBoxHole(0.5, 0.5, 0.5);
  auto* hole = new ZyCollisionGeometry(shape);
  // The sine and cosine of 45°. The hole's half diagonal is 0.25 times the root of 2, about 0.354,
  // so its corners reach about 0.454 in x and 0.554 in y, well inside 0.9.
  const double s = std::sqrt(0.5);
  ZyTransform turned;
  turned.setRotation({s, s, 0.0}, {-s, s, 0.0}, {0.0, 0.0, 1.0});
  turned.setTranslation(0.1, 0.2, 0.3);
  hole->setTransformRelative(turned);
  composite.addCollisionGeometry(hole);
  composite.snapHoleSurfaces();
  const ZyTransform& T = hole->getTransformAbsolute();
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(T[i], turned[i], 1e-12) << i;
  EXPECT_NEAR(T[12], 0.1, 1e-12);
  EXPECT_NEAR(T[13], 0.2, 1e-12);
  // The hole starts at z = 0.3, nearer to the top. Its half height is 0.25, so being flush with
  // the face at 1 puts its centre at 1 - 0.25 = 0.75.
  EXPECT_NEAR(T[14], 0.75, 1e-12);  // top face at the box's top, z = 1
  double dims[3];
  shape->getDimensions(dims);
  EXPECT_EQ(Vector3(dims[0], dims[1], dims[2]), Vector3(0.5, 0.5, 0.5));
}

// Holes in a unit-radius cylinder 2 high or in a 2 m box (half extents 1), the margin 90 %.
struct SnapCase {
  const char* what;
  bool boxSolid;
  bool boxHole;
  Vector3 holeSize;  // box hole: dimensions; cylinder hole: (radius, height, -)
  Vector3 axis;      // the hole's z axis (x axis along world y when it is world x)
  Vector3 at;
  // Read in the same way as holeSize, with the third number 0 for a cylinder hole, so one loop can
  // compare both kinds.
  Vector3 size;      // after snapping
  Vector3 place;
  Vector3 zAxis;
};

// The places follow from the half extent 1. A hole 1 high that becomes flush has its centre at 1 -
// 0.5 = 0.5, one that runs through is centred on that axis. In the last row the gaps to the faces
// are 0.65, 0.55 and 0.15, so z wins and the centre goes to 1 - 0.25 = 0.75. The wide hole expects
// 0.9f widened to double, which is about 2e-8 off 0.9 and far beyond the tolerance of 1e-12.
const SnapCase kSnapCases[] = {
    {"short cylinder hole, above the middle: flush with the top cap", false, false, {0.5, 1.0, 0.0}, {0, 0, 1},
     {0.0, 0.0, 0.1}, {0.5, 1.0, 0.0}, {0.0, 0.0, 0.5}, {0, 0, 1}},
    {"short cylinder hole, below the middle: flush with the bottom cap", false, false, {0.5, 1.0, 0.0}, {0, 0, 1},
     {0.2, 0.0, -0.1}, {0.5, 1.0, 0.0}, {0.2, 0.0, -0.5}, {0, 0, 1}},
    {"wide cylinder hole: shrunk to the margin and centred", false, false, {0.95, 1.0, 0.0}, {0, 0, 1},
     {0.05, 0.05, 0.1}, {double(0.9f), 1.0, 0.0}, {0.0, 0.0, 0.5}, {0, 0, 1}},
    {"long box hole in a cylinder: runs through", false, true, {0.5, 0.5, 1.9}, {0, 0, 1}, {0.1, 0.0, 0.3},
     {0.5, 0.5, 2.0}, {0.1, 0.0, 0.0}, {0, 0, 1}},
    {"cylinder hole along x in a box: flush with the +x face", true, false, {0.2, 1.0, 0.0}, {1, 0, 0},
     {0.3, 0.1, 0.0}, {0.2, 1.0, 0.0}, {0.5, 0.1, 0.0}, {1, 0, 0}},
    {"long aligned box hole: runs through along x", true, true, {1.9, 0.5, 0.5}, {0, 0, 1}, {0.1, 0.0, 0.2},
     {2.0, 0.5, 0.5}, {0.0, 0.0, 0.2}, {0, 0, 1}},
    {"small aligned box hole: its nearest face made flush", true, true, {0.5, 0.5, 0.5}, {0, 0, 1},
     {0.1, 0.2, 0.6}, {0.5, 0.5, 0.5}, {0.1, 0.2, 0.75}, {0, 0, 1}},
};

TEST_F(ZyCompositeCollisionGeometryTest, HolesSnapOntoTheirSolids) {
  for (const SnapCase& c : kSnapCases) {
    SCOPED_TRACE(c.what);
    ZyCompositeCollisionGeometry composite;
    composite.addCollisionGeometry(c.boxSolid ? box(2.0, 2.0, 2.0)
                                              : new ZyCollisionGeometry(new Zy::ZyCylinder(1.0, 2.0)));
    Zy::ZyGeometry* shape = c.boxHole ? static_cast<Zy::ZyGeometry*>(new Zy::ZyBoxHole(c.holeSize[0], c.holeSize[1], c.holeSize[2]))
                                      : new Zy::ZyCylinderHole(c.holeSize[0], c.holeSize[1]);
    auto* hole = new ZyCollisionGeometry(shape);
    ZyTransform T;
    // The x axis must not be parallel to z, so it changes to world y when the hole lies along
    // world x. z cross x then gives the y axis of a right-handed frame in both cases.
    const Vector3 z = c.axis, x = z[0] != 0.0 ? Vector3(0, 1, 0) : Vector3(1, 0, 0);
    T.setRotation(x, z.cross(x), z);
    T.setTranslation(c.at);
    hole->setTransformRelative(T);
    composite.addCollisionGeometry(hole);
    composite.snapHoleSurfaces();
    const ZyTransform& A = hole->getTransformAbsolute();
    for (int k = 0; k < 3; ++k) {
      // Row 3 of the transform is the translation and row 2 the hole's z axis. Checking the axis
      // as well catches a hole that lands in the right place but has been turned or flipped.
      EXPECT_NEAR(A(3, k), c.place[k], 1e-12) << k;
      EXPECT_NEAR(A(2, k), c.zAxis[k], 1e-12) << k;
    }
    Vector3 size(0.0, 0.0, 0.0);
    if (c.boxHole)
      static_cast<Zy::ZyBoxHole*>(shape)->getDimensions(size.data());
    else
      size = Vector3(static_cast<Zy::ZyCylinderHole*>(shape)->getRadius(),
                     static_cast<Zy::ZyCylinderHole*>(shape)->getHeight(), 0.0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(size[k], c.size[k], 1e-12) << k;
  }
}

// Wherever the composite stands, the hole lands at the same place relative to it.
TEST_F(ZyCompositeCollisionGeometryTest, SnappingHoldsForAMovedComposite) {
  ZyCompositeCollisionGeometry composite;
  // The composite is turned and shifted before its children are added, so local and world axes
  // differ. Snapping code that mixed the two frames would pass the tests at the identity and fail
  // here.
  composite.setTransformAbsolute(ZyTest::quarterTurnAboutZ(5.0, -2.0, 1.0));
  composite.addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyCylinder(1.0, 2.0)));
  auto* hole = new ZyCollisionGeometry(new Zy::ZyCylinderHole(0.5, 1.0));
  hole->setTransformRelative(translation(0.2, 0.0, 0.1));
  composite.addCollisionGeometry(hole);
  composite.snapHoleSurfaces();
  // Read relative to the composite, so the expected numbers are those of the untouched case: x
  // stays 0.2, and a hole 1 high is flush with the cap at 1 when its centre is at 0.5.
  const ZyTransform& T = hole->getTransformRelative();
  EXPECT_NEAR(T[12], 0.2, 1e-12);
  EXPECT_NEAR(T[13], 0.0, 1e-12);
  EXPECT_NEAR(T[14], 0.5, 1e-12);  // flush with the top cap
  EXPECT_NEAR(T(2, 2), 1.0, 1e-12);
}

TEST_F(ZyCompositeCollisionGeometryTest, AHoleInNoSolidStays) {
  ZyCompositeCollisionGeometry composite;
  composite.addCollisionGeometry(box(2.0, 2.0, 2.0));
  auto* shape = new Zy::ZyCylinderHole(0.2, 0.4);
  auto* hole = new ZyCollisionGeometry(shape);
  // The box ends at x = 1 and the hole begins at 4.8, so there is no solid to snap to. The
  // transform is compared exactly, since it should not be touched at all.
  hole->setTransformRelative(translation(5.0, 0.0, 0.0));
  composite.addCollisionGeometry(hole);
  composite.snapHoleSurfaces();
  EXPECT_EQ(hole->getTransformAbsolute(), translation(5.0, 0.0, 0.0));
  EXPECT_DOUBLE_EQ(shape->getHeight(), 0.4);
}

// --- on the main road ---

// Two 1 m boxes at x = ±0.5 make a 2 x 1 x 1 slab: dropped from z = 2 it rests level at z = 0.5,
// whether the boxes sit in the part's composite or in a composite nested in it.
class ZyCompositeRestingSlab : public ::testing::TestWithParam<bool> {};

TEST_P(ZyCompositeRestingSlab, ComesToRestLevelOnAPlane) {
  const bool nested = GetParam();
  auto* universe = new Zy::ZyUniverse(100, 1000, nullptr);
  Zy::ZyFrame::instance()->addUniverse(universe);
  auto* ground = new ZyPart();
  ASSERT_TRUE(universe->addPart(ground));
  ground->setControl(ZyPart::kControlStatic);
  ASSERT_TRUE(ground->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyPlane)));
  auto* slab = new ZyPart(1.0);
  slab->setTransform(translation(0.0, 0.0, 2.0));
  ASSERT_TRUE(universe->addPart(slab));
  auto* composite = new ZyCompositeCollisionGeometry;
  ZyCompositeCollisionGeometry* holder = composite;
  if (nested) {
    holder = new ZyCompositeCollisionGeometry;
    // The holder is raised by 0.25 and the boxes inside are lowered by 0.25, so the slab matches
    // the flat one only if both relative transforms are applied. Dropping one would make it rest
    // at the wrong height.
    holder->setTransformRelative(translation(0.0, 0.0, 0.25));
    ASSERT_TRUE(composite->addCollisionGeometry(holder));
  }
  for (double x : {-0.5, 0.5}) {
    auto* half = new ZyCollisionGeometry(new ZyBox(1.0, 1.0, 1.0));
    half->setTransformRelative(translation(x, 0.0, nested ? -0.25 : 0.0));
    ASSERT_TRUE(holder->addCollisionGeometry(half));
  }
  ASSERT_TRUE(slab->addCollisionGeometry(composite));
  const double dt = Zy::ZyFrame::instance()->getTimeStep();
  // Rounded to whole steps covering 2 s. The fall of 1.5 m takes roughly 0.55 s under normal
  // gravity, which leaves the rest of the time for settling.
  for (int i = 0; i < int(std::lround(2.0 / dt)); ++i) Zy::ZyFrame::instance()->step();
  const ZyTransform& T = slab->getTransform();
  EXPECT_NEAR(T[14], 0.5, 1e-3);
  // T(2, 2) is the cosine of the angle between the slab's z axis and the world's. Rounding can
  // push it just above 1, where acos gives NaN, so it is limited to 1 first.
  EXPECT_LT(std::acos(std::min(1.0, T(2, 2))), 1e-3);
  Zy::ZyFrame::release();
}

// Bool() supplies false and true, so the same test runs once with the flat composite and once with
// the nested one.
INSTANTIATE_TEST_SUITE_P(FlatAndNested, ZyCompositeRestingSlab, ::testing::Bool());

// A static composite stands frozen in the broad phase: a child added later, far from the first,
// and one moved there later, must still stop a box dropped onto it.
TEST_F(ZyCompositeCollisionGeometryTest, AChildAddedToAFrozenCompositeIsHit) {
  auto* composite = new ZyCompositeCollisionGeometry;
  composite->addCollisionGeometry(box());
  composite->setStatic(true);
  ASSERT_TRUE(universe->addCollisionGeometry(composite));
  // A precondition: unless the composite is really frozen at this point, the later hits would say
  // nothing about how a frozen one takes in changes.
  ASSERT_TRUE(QelcSpaceModelIsFrozen(composite->getQelcModel()));
  Zy::ZyFrame* frame = Zy::ZyFrame::instance();
  frame->addUniverse(universe.get());
  frame->step();
  ZyCollisionGeometry* added = box();
  added->setTransformRelative(translation(10.0, 0.0, 0.0));
  ASSERT_TRUE(composite->addCollisionGeometry(added));
  ZyCollisionGeometry* moved = box();
  ASSERT_TRUE(composite->addCollisionGeometry(moved));
  // A step with the second child still at the origin, so that its move to x = -10 afterwards is a
  // change to something that has already been through a step.
  frame->step();
  moved->setTransformRelative(translation(-10.0, 0.0, 0.0));
  std::vector<ZyPart*> dropped;
  for (double x : {10.0, -10.0}) {
    dropped.push_back(addPart());
    dropped.back()->setTransform(translation(x, 0.0, 1.5));
    addToPart(dropped.back(), new ZyBox(1.0, 1.0, 1.0));
  }
  for (int i = 0; i < int(std::lround(1.5 / frame->getTimeStep())); ++i) frame->step();
  // The static box tops out at 0.5 and the dropped box has a half height of 0.5, so it rests at
  // 1.0. There is no ground in this scene: a box that missed its target would keep falling.
  for (const ZyPart* p : dropped) EXPECT_NEAR(p->getTransform()[14], 1.0, 1e-3);
}

// Destroying a part destroys its composite and the children; a universe destroys what is left.
TEST_F(ZyCompositeCollisionGeometryTest, DestroyingThePartOrTheUniverseTakesCompositesAlong) {
  ZyPart* part = addPart();
  auto* composite = new ZyCompositeCollisionGeometry;
  auto* inner = new ZyCompositeCollisionGeometry;
  inner->addCollisionGeometry(box());
  composite->addCollisionGeometry(inner);
  composite->addCollisionGeometry(box());
  ASSERT_TRUE(part->addCollisionGeometry(composite));
  bool gone = false;
  // The callback sits on the inner composite, one level below the one on the part, so the flag
  // proves that destruction goes down through the levels.
  inner->registerDestructionCallback([&gone] { gone = true; });
  delete part;
  EXPECT_TRUE(gone);
  // Left for the universe: a composite on a part, one free in the universe, a lone child.
  ZyPart* other = addPart();
  auto* held = new ZyCompositeCollisionGeometry;
  held->addCollisionGeometry(box());
  ASSERT_TRUE(other->addCollisionGeometry(held));
  auto* free = new ZyCompositeCollisionGeometry;
  free->addCollisionGeometry(box());
  ASSERT_TRUE(universe->addCollisionGeometry(free));
  // Nothing is checked after this line. The test is that the teardown itself runs through, with
  // each composite and child deleted by just one owner.
  universe.reset();
}

}  // namespace
