// Merge links: an island held by links splits along the link graph when one goes, each side with
// its own root, mass properties and the old island's rigid motion; rings and doubled links hold.
#include <Zy/ZyFrame>
#include <Zy/ZyMassProperties>
#include <Zy/ZyPart>
#include <Zy/ZyPartMergeData>
#include <Zy/ZyPartMerging>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <vector>

#include "QeldBody.h"
#include "support/MergeScene.h"

namespace {

using Zy::ZyPart;
using Zy::ZyPartMerging;
using Link = ZyPartMerging::Link;
using Vector3 = ZyPart::Vector3;

constexpr double kTight = 1e-12;

using ZyTest::expectMergedInertia;
using ZyTest::expectNear;

class ZyPartMergingTest : public ZyTest::MergeScene {
 protected:

  // Parts of mass m and inertia m·diag(1, 1, 1) at x = 0, 1, 2, …
  std::vector<ZyPart*> row(const std::vector<double>& masses) {
    std::vector<ZyPart*> parts;
    for (size_t i = 0; i < masses.size(); ++i) {
      const double m = masses[i];
      auto* part = new ZyPart(m);
      const double I[3][3] = {{m, 0, 0}, {0, m, 0}, {0, 0, m}};
      part->setMassAndInertia(m, I);
      part->setPosition(double(i), 0.0, 0.0);
      part->setName(std::string(1, char('a' + i)).c_str());
      EXPECT_TRUE(universe->addPart(part));
      parts.push_back(part);
    }
    return parts;
  }
  static void expectMerged(const ZyPart* root, double mass, const Vector3& com, const Vector3& inertia, double tol) {
    const Zy::ZyMassProperties* mp = root->getMergedMassProperties();
    EXPECT_NEAR(mp->getMass(), mass, tol);
    expectNear(mp->getCOMPositionAbsolute(), com, tol, "centre of mass");
    expectMergedInertia(root, inertia, tol);
  }

};

// Four 1 kg parts at x = 0 … 3 turning rigidly at w = (0, 0, 1) about (1.5, 0, 0), linked in a
// chain: the island is at rest with w kept (L = 4·1 + Σ(x − 1.5)² = 9 over Izz = 9). Cutting the
// middle link leaves {a, b} and {c, d}, each 2 kg about x = 0.5 and 2.5 moving with the old
// motion there: w × (∓1, 0, 0) = (0, ∓1, 0).
TEST_F(ZyPartMergingTest, CuttingTheMiddleLinkOfASpinningChainGivesTwoIslandsOnTheRigidMotion) {
  std::vector<ZyPart*> p = row({1, 1, 1, 1});
  for (int i = 0; i < 4; ++i) {
    p[i]->setLinearVelocity(Vector3(0, i - 1.5, 0));
    p[i]->setAngularVelocity(Vector3(0, 0, 1));
  }
  std::vector<Link> links;
  for (int i = 0; i < 3; ++i) links.push_back(ZyPartMerging::addLink(p[i], p[i + 1]));
  ZyPart* root = p[0]->getMergeRoot();
  for (ZyPart* part : p) EXPECT_EQ(part->getMergeRoot(), root);
  expectNear(root->getLinearVelocity(), Vector3(), kTight, "v");
  expectNear(root->getAngularVelocity(), Vector3(0, 0, 1), kTight, "w");
  expectMerged(root, 4.0, Vector3(1.5, 0, 0), Vector3(4, 9, 9), kTight);

  EXPECT_TRUE(ZyPartMerging::removeLink(links[1]));
  ZyPart* left = p[0]->getMergeRoot();
  ZyPart* right = p[2]->getMergeRoot();
  EXPECT_EQ(p[1]->getMergeRoot(), left);
  EXPECT_EQ(p[3]->getMergeRoot(), right);
  ASSERT_NE(left, right);
  expectNear(left->getLinearVelocity(), Vector3(0, -1, 0), kTight, "left v");
  expectNear(right->getLinearVelocity(), Vector3(0, 1, 0), kTight, "right v");
  expectNear(left->getAngularVelocity(), Vector3(0, 0, 1), kTight, "left w");
  expectNear(right->getAngularVelocity(), Vector3(0, 0, 1), kTight, "right w");
  expectMerged(left, 2.0, Vector3(0.5, 0, 0), Vector3(2, 2.5, 2.5), kTight);
  expectMerged(right, 2.0, Vector3(2.5, 0, 0), Vector3(2, 2.5, 2.5), kTight);
  EXPECT_TRUE(QeldBodyIsEnabled(right->getQeldBody()));
  EXPECT_EQ(p[3]->getRootQeldBody(), right->getQeldBody());
}

// Chains of 1 kg parts spinning rigidly about their centre, cut at one link: the side holding the
// root keeps it, the other gets a new one; when the cut leaves a part alone it is its own root
// (also when it was the island's root). Each side moves on with the old motion at its centre:
// w × (c' − c) = (0, c'x − cx, 0).
TEST_F(ZyPartMergingTest, ChainsCutAnywhereSplitIntoTheirTwoSidesWithTheRigidMotion) {
  struct Case {
    const char* name;
    int count, cut;  // the link between parts cut and cut + 1 goes
  };
  const Case cases[] = {
      {"the root's side is the smaller", 5, 1},
      {"the root leaves alone", 3, 0},
      {"the last part leaves alone", 3, 1},
      {"the middle of four", 4, 1},
  };
  double z = 0.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ZyPart*> p = row(std::vector<double>(c.count, 1.0));
    const double centre = 0.5 * (c.count - 1);
    for (int i = 0; i < c.count; ++i) {
      p[i]->setPosition(i, 0.0, z);
      p[i]->setLinearVelocity(Vector3(0, i - centre, 0));
      p[i]->setAngularVelocity(Vector3(0, 0, 1));
    }
    z += 10.0;
    std::vector<Link> links;
    for (int i = 0; i + 1 < c.count; ++i) links.push_back(ZyPartMerging::addLink(p[i], p[i + 1]));
    ZyPart* oldRoot = p[0]->getMergeRoot();
    ASSERT_TRUE(ZyPartMerging::removeLink(links[c.cut]));
    const int sides[2][2] = {{0, c.cut}, {c.cut + 1, c.count - 1}};
    ZyPart* roots[2];
    for (int s = 0; s < 2; ++s) {
      const int first = sides[s][0], last = sides[s][1];
      ZyPart* root = roots[s] = p[first]->getMergeRoot();
      for (int i = first; i <= last; ++i) {
        EXPECT_EQ(p[i]->getMergeRoot(), root) << "part " << i;
        EXPECT_EQ(p[i]->getRootQeldBody(), root->getQeldBody()) << "part " << i;
      }
      const int n = last - first + 1;
      const double x = 0.5 * (first + last);
      const Zy::ZyMassProperties* mp = root->getMergedMassProperties();
      EXPECT_NEAR(mp->getMass(), n, kTight) << "side " << s;
      expectNear(mp->getCOMPositionAbsolute(), Vector3(x, 0, z - 10.0), kTight, "centre of mass");
      expectNear(root->getLinearVelocity(), Vector3(0, x - centre, 0), kTight, "v");
      expectNear(root->getAngularVelocity(), Vector3(0, 0, 1), kTight, "w");
      EXPECT_TRUE(QeldBodyIsEnabled(root->getQeldBody()));
      EXPECT_EQ(root->isMerged(), n > 1);
    }
    EXPECT_NE(roots[0], roots[1]);
    EXPECT_EQ(roots[0], oldRoot) << "the old root's side keeps it";
  }
}

// A light pair left by a part a billion times heavier: the pair's sum is exact (subtracting the
// heavy part from the island would keep its rounding, about 1e-7 here).
TEST_F(ZyPartMergingTest, LightPartsLeftByAHeavyOneKeepExactMassProperties) {
  std::vector<ZyPart*> p = row({1, 1, 1e9});
  const Link l12 = ZyPartMerging::addLink(p[0], p[1]);
  const Link l2h = ZyPartMerging::addLink(p[1], p[2]);
  ASSERT_NE(l12.id, 0u);
  EXPECT_TRUE(ZyPartMerging::removeLink(l2h));
  EXPECT_FALSE(p[2]->isMerged());
  EXPECT_EQ(p[1]->getMergeRoot(), p[0]->getMergeRoot());
  expectMerged(p[0]->getMergeRoot(), 2.0, Vector3(0.5, 0, 0), Vector3(2, 2.5, 2.5), kTight);
  expectMerged(p[2], 1e9, Vector3(2, 0, 0), Vector3(1e9, 1e9, 1e9), 0.0);
}

// What a link graph keeps together: a ring that loses one link, two parts with a second link;
// the only link between two parts lets both go.
TEST_F(ZyPartMergingTest, IslandsStayWholeWhileTheLinkGraphConnectsThem) {
  {
    SCOPED_TRACE("ring");
    std::vector<ZyPart*> p = row({1, 1, 1});
    ZyPartMerging::addLink(p[0], p[1]);
    const Link bc = ZyPartMerging::addLink(p[1], p[2]);
    ZyPartMerging::addLink(p[2], p[0]);
    EXPECT_TRUE(ZyPartMerging::removeLink(bc));
    for (ZyPart* part : p) EXPECT_EQ(part->getMergeRoot(), p[0]->getMergeRoot());
    EXPECT_NEAR(p[0]->getMergeRoot()->getMergedMassProperties()->getMass(), 3.0, kTight);
  }
  {
    SCOPED_TRACE("doubled link");
    std::vector<ZyPart*> p = row({1, 1});
    const Link first = ZyPartMerging::addLink(p[0], p[1]);
    const Link second = ZyPartMerging::addLink(p[0], p[1]);
    EXPECT_TRUE(ZyPartMerging::removeLink(first));
    EXPECT_EQ(p[1]->getMergeRoot(), p[0]);
    EXPECT_TRUE(ZyPartMerging::removeLink(second));
    EXPECT_FALSE(p[0]->isMerged());
    EXPECT_FALSE(p[1]->isMerged());
    EXPECT_EQ(p[0]->getMergedMassProperties()->getMass(), 1.0);
    EXPECT_EQ(p[1]->getRootQeldBody(), p[1]->getQeldBody());
    EXPECT_FALSE(ZyPartMerging::removeLink(second)) << "a link removed already";
  }
}

// Cutting a chain next to its root: the other side gets a new root (the first part of its end's
// first link) and keeps its control; the root side keeps the root.
TEST_F(ZyPartMergingTest, SeparateSideHoldingTheRootLeavesTheRestANewRoot) {
  std::vector<ZyPart*> p = row({1, 1, 1, 1});
  ZyPartMerging::addLink(p[0], p[1]);
  const Link bc = ZyPartMerging::addLink(p[1], p[2]);
  ZyPartMerging::addLink(p[2], p[3]);
  p[3]->setControl(ZyPart::kControlAnimated);
  for (ZyPart* part : p) EXPECT_EQ(part->getEffectiveControl(), ZyPart::kControlAnimated);
  ZyPart* root = p[0]->getMergeRoot();
  EXPECT_TRUE(ZyPartMerging::removeLink(bc));
  EXPECT_EQ(p[0]->getMergeRoot(), root == p[3] ? p[1]->getMergeRoot() : root);
  EXPECT_NE(p[0]->getMergeRoot(), p[3]->getMergeRoot());
  EXPECT_EQ(p[2]->getMergeRoot(), p[3]->getMergeRoot());
  EXPECT_EQ(p[0]->getEffectiveControl(), ZyPart::kControlDynamic) << "the animated part left with the other side";
  EXPECT_EQ(p[2]->getEffectiveControl(), ZyPart::kControlAnimated);
  EXPECT_NEAR(p[0]->getMergeRoot()->getMergedMassProperties()->getMass(), 2.0, kTight);
  EXPECT_NEAR(p[3]->getMergeRoot()->getMergedMassProperties()->getMass(), 2.0, kTight);
}

TEST_F(ZyPartMergingTest, InvalidLinksAreRefusedAndIdsRiseByOne) {
  std::vector<ZyPart*> p = row({1, 1, 1});
  EXPECT_EQ(ZyPartMerging::kInvalidLink.id, 0u);
  EXPECT_EQ(ZyPartMerging::addLink(p[0], p[0]), ZyPartMerging::kInvalidLink);
  EXPECT_EQ(ZyPartMerging::addLink(nullptr, p[1]), ZyPartMerging::kInvalidLink);
  EXPECT_FALSE(ZyPartMerging::removeLink(ZyPartMerging::kInvalidLink));
  const Link first = ZyPartMerging::addLink(p[0], p[1]);
  const Link second = ZyPartMerging::addLink(p[1], p[2]);
  EXPECT_EQ(second.id, first.id + 1);
  EXPECT_EQ(first.a, p[0]);
  EXPECT_EQ(first.b, p[1]);
  ASSERT_EQ(p[1]->_getMergeData()->getLinks().size(), 2u);
  EXPECT_EQ(p[1]->_getMergeData()->getLinks()[0], first);
  for (ZyPart* part : p) EXPECT_EQ(part->getMergeRoot(), p[0]);
}

// A part leaving the universe takes its links with it and leaves the island to the rest.
TEST_F(ZyPartMergingTest, LeavingTheUniverseRemovesTheLinksAndUnmerges) {
  std::vector<ZyPart*> p = row({1, 1, 1});
  ZyPartMerging::addLink(p[0], p[1]);
  ZyPartMerging::addLink(p[1], p[2]);
  universe->removePart(p[1]);
  EXPECT_FALSE(p[1]->isMerged());
  EXPECT_TRUE(p[1]->_getMergeData()->getLinks().empty());
  EXPECT_FALSE(p[0]->isMerged());
  EXPECT_FALSE(p[2]->isMerged());
  delete p[1];
}

}  // namespace
