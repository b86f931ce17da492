// The partition optimiser: Cuthill–McKee order of the bodies and constraints of each primary
// partition, laid out by hand the way the partitioner leaves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldPartition.h"
#include "QeldPartitionOptimizer.h"
#include "QeldWorld.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"

namespace {

// Enabling needs a row builder; the constraints of these tests build no rows.
int noRows(QeldsConstraints*, QeldcConstraintHeader*, const QeldcConstraintParameters*) { return 0; }

struct Listing {
  std::vector<QeldBody*> bodies;
  std::vector<QeldBaseConstraint*> constraints;
  bool secondary = false;
};

// Lays the partitions out in the world's output as the partitioner leaves them: bodies and
// solver bodies partition after partition, each primary body and constraint naming its partition.
void list(QeldWorld* world, const std::vector<Listing>& partitions) {
  QeldPartitionOutput* out = &world->partitionOutput;
  int bodies = 0;
  int constraints = 0;
  for (const Listing& l : partitions) {
    bodies += static_cast<int>(l.bodies.size());
    constraints += static_cast<int>(l.constraints.size());
  }
  QeldPartitionOutputResize(out, static_cast<int>(partitions.size()), bodies, constraints, nullptr);
  out->totalBodyCount = out->totalConstraintCount = 0;
  for (int p = 0; p < static_cast<int>(partitions.size()); ++p) {
    const Listing& l = partitions[p];
    out->secondary[p] = l.secondary;
    out->firstBody[p] = out->totalBodyCount;
    out->bodyCount[p] = static_cast<int>(l.bodies.size());
    for (QeldBody* b : l.bodies) {
      if (!l.secondary) {
        b->partitionIndex = p;
        b->solverBody.solverPartition = p;
        b->solverBody.primaryIndex = out->totalBodyCount - out->firstBody[p];
      }
      out->solverBodies[out->totalBodyCount] = &b->solverBody;
      out->bodies[out->totalBodyCount++] = b;
    }
    out->firstConstraint[p] = out->totalConstraintCount;
    out->constraintCount[p] = static_cast<int>(l.constraints.size());
    for (QeldBaseConstraint* c : l.constraints) {
      c->edge.state = l.secondary ? 2 : 1;
      if (!l.secondary) c->edge.partition = p;
      out->constraints[out->totalConstraintCount++] = c;
    }
  }
  out->partitionCount = static_cast<int>(partitions.size());
}

std::vector<QeldBody*> bodiesOf(const QeldPartitionOutput* out, int p) {
  return {out->bodies + out->firstBody[p], out->bodies + out->firstBody[p] + out->bodyCount[p]};
}
std::vector<QeldBaseConstraint*> constraintsOf(const QeldPartitionOutput* out, int p) {
  return {out->constraints + out->firstConstraint[p],
          out->constraints + out->firstConstraint[p] + out->constraintCount[p]};
}
std::vector<_QeldsBody*> solverBodiesOf(const QeldPartitionOutput* out, int p) {
  return {out->solverBodies + out->firstBody[p], out->solverBodies + out->firstBody[p] + out->bodyCount[p]};
}

class Optimizer : public ::testing::Test {
 protected:
  void SetUp() override {
    PartitionOptimizer::setEnabled(true);
    world = QeldWorldCreate(16, 16);
    ASSERT_NE(world, nullptr);
  }
  void TearDown() override {
    PartitionOptimizer::setEnabled(true);
    QeldWorldDestroy(world);
  }

  // Bodies named by letter; a constraint per edge of two letters, '-' for no body. A body's
  // constraint list holds the newest constraint first.
  void build(const std::vector<const char*>& edges) {
    for (const char* e : edges) {
      QeldBody* slots[2] = {named(e[0]), named(e[1])};
      QeldBaseConstraint* c = BaseConstraintCreate(world);
      ASSERT_NE(c, nullptr);
      c->addRows = noRows;
      QeldConstraintSetBodies(c, slots[0], slots[1]);
      QeldConstraintEnable(c);
      ASSERT_TRUE(QeldConstraintIsEnabled(c));
      edge.push_back(c);
    }
  }
  QeldBody* named(char letter) {
    if (letter == '-') return nullptr;
    QeldBody*& b = body[letter];
    if (!b) {
      b = QeldBodyCreate(world);
      QeldBodyEnable(b, false);
    }
    return b;
  }
  // One primary partition of the bodies in letters and the edges by index, in that order.
  void listOne(const char* letters, const std::vector<int>& edges) {
    Listing l;
    for (const char* c = letters; *c; ++c) l.bodies.push_back(named(*c));
    for (int i : edges) l.constraints.push_back(edge[i]);
    list(world, {l});
  }
  std::string letters(const std::vector<QeldBody*>& bodies) const {
    std::string s;
    for (QeldBody* b : bodies)
      for (const auto& [letter, named] : body)
        if (named == b) s += letter;
    return s;
  }
  std::vector<int> edgeIndices(const std::vector<QeldBaseConstraint*>& constraints) const {
    std::vector<int> indices;
    for (QeldBaseConstraint* c : constraints)
      indices.push_back(static_cast<int>(std::find(edge.begin(), edge.end(), c) - edge.begin()));
    return indices;
  }
  QeldPartitionOutput* out() { return &world->partitionOutput; }

  QeldWorld* world = nullptr;
  std::map<char, QeldBody*> body;
  std::vector<QeldBaseConstraint*> edge;
};

}  // namespace

// Breadth-first from the first body of smallest degree; each body's neighbours by increasing
// degree, ties in the order of its constraint list; constraints as the walk meets them.
TEST_F(Optimizer, OrdersEachPartitionCuthillMcKee) {
  const struct {
    const char* name;
    std::vector<const char*> edges;  // a letter missing from given is a body outside the partition
    const char* given;
    std::vector<int> givenConstraints;
    const char* bodies;
    std::vector<int> constraints;
  } cases[] = {
      {"chain A-B-C-D given as C, A, D, B (degrees 2, 1, 1, 2)", {"AB", "BC", "CD"}, "CADB", {2, 0, 1}, "ABCD",
       {0, 1, 2}},
      {"chain already in order", {"AB", "BC", "CD"}, "ABCD", {0, 1, 2}, "ABCD", {0, 1, 2}},
      // S's list is S-4, S-3, S-2, S-1: the leaves follow S in that order.
      {"star S, 1, 2, 3, 4", {"S1", "S2", "S3", "S4"}, "S1234", {0, 1, 2, 3}, "1S432", {0, 3, 2, 1}},
      {"one body on static bodies keeps its list order", {"A-", "-A"}, "A", {0, 1}, "A", {1, 0}},
      // P starts (first of degree 1); H's neighbours Z (2), Y (1), X (3) by degree: Y, Z, X.
      {"neighbours by increasing degree",
       {"PH", "HX", "HY", "HZ", "Xa", "Xb", "Zc"},
       "XHPYZabc",
       {0, 1, 2, 3, 4, 5, 6},
       "PHYZXcba",
       {0, 3, 2, 1, 6, 5, 4}},
      // All of degree 2: C starts; B is taken before A, so A-B is placed with B.
      {"cycle", {"AB", "BC", "CD", "DA"}, "CDAB", {0, 1, 2, 3}, "CDBA", {2, 1, 3, 0}},
      // G has no partition: it neither counts for B's degree nor is followed.
      {"a body of no partition is not followed", {"AB", "BG"}, "BA", {0, 1}, "BA", {1, 0}},
      // A sits in both slots of A-A, which is listed once.
      {"a constraint holding one body twice", {"AB", "AA", "BC"}, "BAC", {2, 1, 0}, "ABC", {1, 0, 2}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TearDown();
    body.clear();
    edge.clear();
    SetUp();
    build(k.edges);
    listOne(k.given, k.givenConstraints);
    PartitionOptimizer::optimize(out());
    EXPECT_EQ(letters(bodiesOf(out(), 0)), k.bodies);
    EXPECT_EQ(edgeIndices(constraintsOf(out(), 0)), k.constraints);
  }
}

// A hub with more neighbours than a short sort handles: spoke i carries i % 3 leaves, so its
// degree is 1 + i % 3. H's list is newest first (spokes 19 ... 0), and the spokes follow H by
// degree, ties in that list order.
TEST_F(Optimizer, ManyNeighboursSortStablyByDegree) {
  QeldBody* p = named('P');
  QeldBody* h = named('H');
  std::vector<QeldBody*> spokes;
  std::vector<QeldBaseConstraint*> joints;
  auto join = [&](QeldBody* a, QeldBody* b) {
    QeldBaseConstraint* c = BaseConstraintCreate(world);
    c->addRows = noRows;
    QeldConstraintSetBodies(c, a, b);
    QeldConstraintEnable(c);
    joints.push_back(c);
  };
  join(p, h);
  Listing l{{p, h}, {}};
  for (int i = 0; i < 20; ++i) {
    spokes.push_back(QeldBodyCreate(world));
    l.bodies.push_back(spokes.back());
    join(h, spokes.back());
    for (int leaf = 0; leaf < i % 3; ++leaf) {
      l.bodies.push_back(QeldBodyCreate(world));
      join(spokes.back(), l.bodies.back());
    }
  }
  l.constraints = joints;
  list(world, {l});
  PartitionOptimizer::optimize(out());

  const std::vector<QeldBody*> bodies = bodiesOf(out(), 0);
  ASSERT_EQ(bodies.size(), l.bodies.size());
  EXPECT_EQ(bodies[0], p);
  EXPECT_EQ(bodies[1], h);
  std::vector<QeldBody*> expected;
  for (int i : {18, 15, 12, 9, 6, 3, 0, 19, 16, 13, 10, 7, 4, 1, 17, 14, 11, 8, 5, 2}) expected.push_back(spokes[i]);
  EXPECT_EQ(std::vector<QeldBody*>(bodies.begin() + 2, bodies.begin() + 22), expected);
  EXPECT_EQ(constraintsOf(out(), 0).size(), joints.size());
}

TEST_F(Optimizer, SwitchOffKeepsTheOrder) {
  EXPECT_TRUE(PartitionOptimizer::isEnabled());  // on at load time
  build({"AB", "BC", "CD"});
  listOne("CADB", {2, 0, 1});
  PartitionOptimizer::setEnabled(false);
  EXPECT_FALSE(PartitionOptimizer::isEnabled());
  PartitionOptimizer::optimize(out());
  EXPECT_EQ(letters(bodiesOf(out(), 0)), "CADB");
  EXPECT_EQ(edgeIndices(constraintsOf(out(), 0)), (std::vector<int>{2, 0, 1}));

  PartitionOptimizer::setEnabled(true);
  PartitionOptimizer::optimize(out());
  EXPECT_EQ(letters(bodiesOf(out(), 0)), "ABCD");
}

// The solver-body slice and each body's index within the partition follow the new order; a
// secondary partition, whose bodies repeat those of primaries, is left as it is.
TEST_F(Optimizer, SolverBodiesFollowAndSecondariesStay) {
  build({"AB", "BC", "CD", "EF", "DE"});
  Listing chain{{named('C'), named('A'), named('D'), named('B')}, {edge[2], edge[0], edge[1]}};
  Listing pair{{named('F'), named('E')}, {edge[3]}};
  Listing coupling{{named('E'), named('D')}, {edge[4]}, true};
  list(world, {chain, pair, coupling});
  std::swap(out()->solverBodies[out()->firstBody[2]], out()->solverBodies[out()->firstBody[2] + 1]);
  const std::vector<_QeldsBody*> secondarySolverBodies = solverBodiesOf(out(), 2);

  PartitionOptimizer::optimize(out());
  EXPECT_EQ(letters(bodiesOf(out(), 0)), "ABCD");
  EXPECT_EQ(letters(bodiesOf(out(), 1)), "FE");  // both of degree 1: the first listed starts
  for (int p = 0; p < 2; ++p) {
    const std::vector<QeldBody*> bodies = bodiesOf(out(), p);
    for (size_t j = 0; j < bodies.size(); ++j) {
      EXPECT_EQ(solverBodiesOf(out(), p)[j], &bodies[j]->solverBody);
      EXPECT_EQ(bodies[j]->solverBody.primaryIndex, static_cast<int>(j));
    }
  }
  EXPECT_EQ(letters(bodiesOf(out(), 2)), "ED");
  EXPECT_EQ(edgeIndices(constraintsOf(out(), 2)), std::vector<int>{4});
  EXPECT_EQ(solverBodiesOf(out(), 2), secondarySolverBodies);
}

// Two pieces listed as one partition (a single partition of a whole world) are walked piece by
// piece: the second piece starts at the first body of the list not reached, nothing is asserted.
TEST_F(Optimizer, APartitionInPiecesIsWalkedPieceByPiece) {
  build({"AB", "CD"});
  listOne("CDAB", {1, 0});
  ZyTest::LogCapture log(Zy::kLogError);
  PartitionOptimizer::optimize(out());
  EXPECT_EQ(letters(bodiesOf(out(), 0)), "CDAB");
  EXPECT_EQ(edgeIndices(constraintsOf(out(), 0)), (std::vector<int>{1, 0}));
  EXPECT_EQ(log.size(), 0u);

  listOne("DCBA", {1, 0});
  PartitionOptimizer::optimize(out());
  EXPECT_EQ(letters(bodiesOf(out(), 0)), "DCBA");
  EXPECT_EQ(log.size(), 0u);
}

// An output the partitioner cannot leave is refused whole: one debug message, no order changes.
TEST_F(Optimizer, RefusesAnOutputItCannotWalk) {
  build({"AB", "BC", "CD"});
  const struct {
    const char* message;
    std::function<void(QeldPartitionOutput*)> spoil;
    bool nullOutput;
  } cases[] = {
      {"PartitionOptimizer::optimize: Output is null.\n", {}, true},
      {"PartitionOptimizer::optimize: Partition count 2 is outside the capacity 1.\n",
       [](QeldPartitionOutput* o) { o->partitionCapacity = 1, o->partitionCount = 2; }, false},
      {"PartitionOptimizer::optimize: Partition count -1 is outside the capacity 1.\n",
       [](QeldPartitionOutput* o) { o->partitionCapacity = 1, o->partitionCount = -1; }, false},
      {"PartitionOptimizer::optimize: Partition 0 has bodies outside the body arrays.\n",
       [](QeldPartitionOutput* o) { o->bodyCount[0] = o->bodyCapacity + 1; }, false},
      {"PartitionOptimizer::optimize: Partition 0 has bodies outside the body arrays.\n",
       [](QeldPartitionOutput* o) { o->firstBody[0] = -1; }, false},
      {"PartitionOptimizer::optimize: Partition 0 has constraints outside the constraint array.\n",
       [](QeldPartitionOutput* o) { o->firstConstraint[0] = o->constraintCapacity; }, false},
      {"PartitionOptimizer::optimize: Partition 0 lists a null body.\n",
       [](QeldPartitionOutput* o) { o->bodies[3] = nullptr; }, false},
      {"PartitionOptimizer::optimize: Partition 0 lists a null constraint.\n",
       [](QeldPartitionOutput* o) { o->constraints[1] = nullptr; }, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.message);
    listOne("CADB", {2, 0, 1});
    if (k.spoil) k.spoil(out());
    const std::vector<QeldBody*> bodies(out()->bodies, out()->bodies + 4);
    const std::vector<QeldBaseConstraint*> constraints(out()->constraints, out()->constraints + 3);
    ZyTest::LogCapture log;
    PartitionOptimizer::optimize(k.nullOutput ? nullptr : out());
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(std::vector<QeldBody*>(out()->bodies, out()->bodies + 4), bodies);
    EXPECT_EQ(std::vector<QeldBaseConstraint*>(out()->constraints, out()->constraints + 3), constraints);
  }
}

namespace {

// A world of 1,000 bodies in 100 chains of 10, each chain one primary partition listed in a
// shuffled order; in every chain body 3 also has a joint to a static body.
struct ChainWorld {
  static constexpr int kChains = 100;
  static constexpr int kLength = 10;

  void build() {
    world = QeldWorldCreate(kChains * kLength, kChains * kLength);
    ASSERT_NE(world, nullptr);
    std::mt19937 random(12345);
    std::vector<Listing> partitions(kChains);
    for (int i = 0; i < kChains; ++i) {
      std::vector<QeldBody*>& chain = chains.emplace_back();
      std::vector<QeldBaseConstraint*>& joints = links.emplace_back();
      for (int j = 0; j < kLength; ++j) {
        chain.push_back(QeldBodyCreate(world));
        QeldBodyEnable(chain.back(), false);
      }
      for (int j = 0; j < kLength; ++j) {
        // Joint j joins bodies j and j + 1; the last one holds body 3 to a static body.
        QeldBaseConstraint* c = BaseConstraintCreate(world);
        ASSERT_NE(c, nullptr);
        c->addRows = noRows;
        const bool last = j == kLength - 1;
        QeldConstraintSetBodies(c, chain[last ? 3 : j], last ? nullptr : chain[j + 1]);
        QeldConstraintEnable(c);
        joints.push_back(c);
      }
      partitions[i].bodies = chain;
      partitions[i].constraints = joints;
      std::shuffle(partitions[i].bodies.begin(), partitions[i].bodies.end(), random);
      std::shuffle(partitions[i].constraints.begin(), partitions[i].constraints.end(), random);
    }
    list(world, partitions);
  }
  ~ChainWorld() {
    if (world) QeldWorldDestroy(world);
  }

  // The chain from whichever end is listed first; body 3's static joint comes right after the
  // joint that reached body 3.
  void expectChainOrder(int i, const std::vector<QeldBody*>& listed) const {
    const std::vector<QeldBody*>& chain = chains[i];
    const std::vector<QeldBaseConstraint*>& joints = links[i];
    const bool fromFirst = std::find(listed.begin(), listed.end(), chain.front()) <
                           std::find(listed.begin(), listed.end(), chain.back());
    std::vector<QeldBody*> bodies = chain;
    std::vector<QeldBaseConstraint*> constraints;
    if (fromFirst) {
      constraints = {joints[0], joints[1], joints[2], joints[kLength - 1]};
      for (int j = 3; j < kLength - 1; ++j) constraints.push_back(joints[j]);
    } else {
      std::reverse(bodies.begin(), bodies.end());
      for (int j = kLength - 2; j >= 3; --j) constraints.push_back(joints[j]);
      constraints.push_back(joints[kLength - 1]);
      for (int j = 2; j >= 0; --j) constraints.push_back(joints[j]);
    }
    EXPECT_EQ(bodiesOf(out(), i), bodies) << "chain " << i;
    EXPECT_EQ(constraintsOf(out(), i), constraints) << "chain " << i;
  }
  QeldPartitionOutput* out() const { return &world->partitionOutput; }
  std::vector<QeldBody*> allBodies() const { return {out()->bodies, out()->bodies + out()->totalBodyCount}; }

  QeldWorld* world = nullptr;
  std::vector<std::vector<QeldBody*>> chains;
  std::vector<std::vector<QeldBaseConstraint*>> links;
};

}  // namespace

// The partitions are reordered on TBB's workers at once; each comes out in chain order.
TEST(OptimizerChains, EveryChainComesOutInChainOrder) {
  PartitionOptimizer::setEnabled(true);
  ChainWorld w;
  ASSERT_NO_FATAL_FAILURE(w.build());
  std::vector<std::vector<QeldBody*>> listed;
  for (int i = 0; i < ChainWorld::kChains; ++i) listed.push_back(bodiesOf(w.out(), i));
  PartitionOptimizer::optimize(w.out());
  for (int i = 0; i < ChainWorld::kChains; ++i) w.expectChainOrder(i, listed[i]);
}

// Steady state: passes over an unchanged output ask the memory table for nothing after the
// first, and keep the order the first pass made.
TEST(OptimizerChains, RepeatedPassesRequestNoMemory) {
  PartitionOptimizer::setEnabled(true);
  ZyTest::CountingMemoryAPI memory;
  ChainWorld w;
  ASSERT_NO_FATAL_FAILURE(w.build());
  ASSERT_FALSE(ZyTest::CountingMemoryAPI::requests.empty());  // the table in use is the counting one

  PartitionOptimizer::optimize(w.out());
  const size_t afterFirstPass = ZyTest::CountingMemoryAPI::requests.size();
  const std::vector<QeldBody*> first = w.allBodies();
  for (int pass = 0; pass < 10; ++pass) PartitionOptimizer::optimize(w.out());
  EXPECT_EQ(ZyTest::CountingMemoryAPI::requests.size(), afterFirstPass);
  EXPECT_EQ(w.allBodies(), first);
}
