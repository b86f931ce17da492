// The regular particle grid: the rebuild against a brute-force oracle (occupied list and array,
// ranges, reordering that keeps every particle's properties together, out-of-grid particles),
// permutation cycles, the box edges, the geometry box, proximity queries, refused grids, cell
// size changes, pending particles kept through a rebuild, and the statistics text.
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPs3dGrid>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "QelcModel.h"
#include "QelcPs.h"
#include "support/CountingNew.h"
#include "support/LogCapture.h"
#include "support/ParticleRecorder.h"

namespace {

using Zy::ZyParticleSystem;
using Zy::ZyPs3dGrid;
using Zy::ZyPsGrid;
using Cell = ZyPsGrid::Cell;

// The value of -FLT_MAX as a double. An empty geometry box carries it in both min and max.
constexpr double kEmpty = -3.4028234663852886e38;

// The box is centred on (cx, cy, cz) and reaches half of count x cell to each side: 20 cells of
// 0.1 around 0 span -1 to 1. A grid handed to setGrid is not deleted by the tests; one that never
// gets there is.
ZyPs3dGrid* makeGrid(double cx, double cy, double cz, unsigned nx, unsigned ny, unsigned nz, double cell) {
  const unsigned dims[3] = {nx, ny, nz};
  return new ZyPs3dGrid(ZyMath::Vector3T<double>(cx, cy, cz), dims, cell);
}

// A built system holding the given positions as live particles, velocities (id, 0, 0) so that
// each particle's velocity names its initial index.
ZyParticleSystem* makeSystem(const std::vector<std::array<double, 3>>& positions,
                             ZyParticleSystem::MemoryLayoutEnum layout = ZyParticleSystem::kMemoryLayoutSeparate,
                             int extraCapacity = 0) {
  // The extra capacity leaves free slots behind the live particles, for tests that queue another
  // one later. The caller deletes the system.
  auto* ps = new ZyParticleSystem(int(positions.size()) + extraCapacity, layout);
  ps->build();
  // addParticle refuses what is not finite: such positions are written in afterwards.
  for (size_t i = 0; i < positions.size(); ++i) {
    const double v[3] = {double(i), 0.0, 0.0}, origin[3] = {0.0, 0.0, 0.0};
    const bool finite = std::isfinite(positions[i][0]) && std::isfinite(positions[i][1]) && std::isfinite(positions[i][2]);
    // A position that isn't finite is replaced by the origin so that the particle is still
    // accepted and slot i keeps matching positions[i].
    ps->addParticle(finite ? positions[i].data() : origin, v);
  }
  // Must come before the writes below: they address slots 0 to n - 1 as live particles with their
  // final positions.
  ps->initAddedParticles();
  const Zy::VectorAccessor position(ps, ps->positionIndex);
  for (size_t i = 0; i < positions.size(); ++i)
    for (int a = 0; a < 3; ++a) position[int(i)][a] = float(positions[i][size_t(a)]);
  return ps;
}

// The helpers return a pointer into the system's storage, not a copy. After a rebuild the same
// slot may hold another particle.
const float* positionOf(const ZyParticleSystem* ps, int i) {
  return Zy::VectorAccessor(ps, ps->positionIndex)[i];
}
const float* velocityOf(const ZyParticleSystem* ps, int i) {
  return Zy::VectorAccessor(ps, ps->velocityIndex)[i];
}
int idOf(const ZyParticleSystem* ps, int i) { return Zy::ZyStructuredArrays::SingleDataAccessor<int>(ps, ps->idIndex)[i]; }

// 10,000 particles in the 2 m cube around the origin (20³ cells of 0.1), 5 % of them in a shell
// outside the box, some of those not finite.
std::vector<std::array<double, 3>> seededCloud(unsigned seed, int count) {
  // A fixed seed makes every run of the same build see the same cloud, so a failure can be
  // repeated.
  std::mt19937 rng(seed);
  // Both ranges keep a distance from the faces at -1 and 1, so rounding to float can't carry a
  // particle across and change which side it is on.
  std::uniform_real_distribution<double> inside(-0.999, 0.999), outside(1.01, 3.0), sign(-1.0, 1.0);
  std::vector<std::array<double, 3>> points(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto& p = points[size_t(i)];
    for (double& x : p) x = inside(rng);
    // One particle in twenty has a single coordinate pushed out, on an axis that varies with i.
    // Particles 27 and 47, which get a NaN and an infinity next, belong to this group already (27
    // % 20 = 47 % 20 = 7), so the number outside stays exactly 5 %.
    if (i % 20 == 7) p[size_t(i % 3)] = std::copysign(outside(rng), sign(rng));
    if (i == 27) p[1] = std::nan("");
    if (i == 47) p[2] = INFINITY;
  }
  return points;
}

// One run of the oracle test: the memory layout, and whether a rebuild may move the particles. The
// name becomes part of the test's name.
struct OracleCase {
  const char* name;
  ZyParticleSystem::MemoryLayoutEnum layout;
  bool reorder;
};

class ZyPs3dGridOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(ZyPs3dGridOracle, RebuildMatchesBruteForce) {
  const OracleCase& c = GetParam();
  const auto cloud = seededCloud(67, 10000);
  ZyParticleSystem* ps = makeSystem(cloud, c.layout);
  ZyPs3dGrid* grid = makeGrid(0, 0, 0, 20, 20, 20, 0.1);
  // With reordering on, a rebuild sorts the particle records by cell, so a cell's start and count
  // address the particles directly. Otherwise the slots stay as they were.
  grid->setReorderParticles(c.reorder);
  ps->setGrid(grid);
  ps->updateGrid(true);
  ASSERT_TRUE(ps->gridUpdated());

  // Brute force: the cell of every particle from its original position, on the box from -1 to 1
  // with cells of 0.1 (1 / 0.1f rounds to 10 in float): (k·20 + j)·20 + i.
  std::vector<int> cellOf(cloud.size()), counts(8001, 0);
  int outside = 0;
  for (size_t i = 0; i < cloud.size(); ++i) {
    const float p[3] = {float(cloud[i][0]), float(cloud[i][1]), float(cloud[i][2])};
    // Once an axis fails, the rest is skipped. NaN fails both comparisons, so it counts as outside
    // and never reaches the conversion to int, which is undefined for NaN and for values out of
    // range.
    bool in = true;
    int ijk[3] = {0, 0, 0};
    for (int a = 0; a < 3; ++a) {
      in = in && p[a] >= -1.0f && p[a] < 1.0f;
      // For example x = -0.75 gives (−0.75 + 1) x 10 = 2.5, hence cell 2.
      if (in) ijk[a] = int((p[a] + 1.0f) * 10.0f);
      in = in && ijk[a] < 20;
    }
    cellOf[i] = in ? (ijk[2] * 20 + ijk[1]) * 20 + ijk[0] : 8000;
    outside += !in;
    ++counts[size_t(cellOf[i])];
  }
  ASSERT_EQ(grid->cellCount, 8001u);
  ASSERT_EQ(grid->outOfGridIndex, 8000);
  // Exactly 500 of the 10,000 are generated outside. The looser limit only makes sure that the
  // out-of-grid path is really exercised.
  EXPECT_GT(outside, 450);

  // The list and the array: the cells with count > 0 in ascending index, ranges from 0.
  std::vector<const Cell*> list;
  for (const Cell* cell = grid->getFirstOccupiedCell(); cell; cell = cell->next) list.push_back(cell);
  std::vector<const Cell*> expected;
  // The bound leaves out the last cell: the out-of-grid cell never appears in the occupied list,
  // even when it holds particles.
  for (uint32_t k = 0; k + 1 < grid->cellCount; ++k)
    if (counts[k] > 0) expected.push_back(grid->getCells() + k);
  // Comparing pointers checks three things at once: no occupied cell is missing, no empty one is
  // linked and the order is ascending.
  ASSERT_EQ(list, expected);
  ASSERT_EQ(grid->getOccupiedCells().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(grid->getOccupiedCells()[i], expected[i]);
  int start = 0;
  for (const Cell* cell : list) {
    // Ranges are packed without gaps. Counts of 3, 1 and 2 would give starts of 0, 3 and 4.
    EXPECT_EQ(cell->start, start);
    EXPECT_EQ(cell->count, counts[size_t(cell->index)]);
    start += cell->count;
  }
  // Geometry box: centre(occupiedMin) - 1.5·cell .. centre(occupiedMax) + 1.5·cell.
  int lo[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, hi[3] = {-1, -1, -1};
  for (const Cell* cell : list)
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], cell->coord[a]);
      hi[a] = std::max(hi[a], cell->coord[a]);
    }
  for (int a = 0; a < 3; ++a) {
    // The same float operations in the same order as the expected box requires, since the
    // comparison below is exact and a regrouped sum could differ in the last bit. Cell 2 gives 0.2
    // - 1 + 0.05 = -0.75, and the box starts at -0.75 - 0.15 = -0.9.
    const float centreLo = float(lo[a]) * 0.1f + grid->gridMin[a] + 0.05f;
    const float centreHi = float(hi[a]) * 0.1f + grid->gridMin[a] + 0.05f;
    EXPECT_EQ(grid->getPsGeometry()->min[a], double(centreLo - 1.5f * 0.1f)) << a;
    EXPECT_EQ(grid->getPsGeometry()->max[a], double(centreHi + 1.5f * 0.1f)) << a;
  }
  const Cell* out = grid->getOutOfGridCell();
  EXPECT_EQ(out->count, outside);
  // The particles outside come after those of every real cell, so the ranges together cover all
  // 10,000 slots.
  EXPECT_EQ(out->start, start);
  EXPECT_EQ(out->start + out->count, 10000);

  for (int i = 0; i < 10000; ++i) {
    const int id = idOf(ps, i);
    const float* p = positionOf(ps, i);
    if (!c.reorder) {
      // Untouched: every slot keeps its own particle.
      ASSERT_EQ(id, i);
      ASSERT_EQ(velocityOf(ps, i)[0], float(i));
      continue;
    }
    // The particle now in slot i keeps its own position and velocity, and the slot lies in
    // the range of that particle's cell.
    ASSERT_EQ(velocityOf(ps, i)[0], float(id)) << i;
    for (int a = 0; a < 3; ++a) {
      const double original = cloud[size_t(id)][size_t(a)];
      // NaN never equals itself, so a coordinate that isn't finite can't be compared this way. The
      // other coordinates of that particle still are.
      if (!std::isfinite(original)) continue;
      ASSERT_EQ(p[a], float(original));
    }
    // The cell comes from the original position, found through the id. For a particle outside this
    // is cell 8000, whose range is checked like any other.
    const Cell* cell = grid->getCells() + cellOf[size_t(id)];
    ASSERT_GE(i, cell->start) << i;
    ASSERT_LT(i, cell->start + cell->count) << i;
  }
  delete ps;
}

// The third case uses the same cloud with reordering off, so both branches of the slot check are
// taken. The test names may hold only letters, digits and underscores, hence the plain words.
INSTANTIATE_TEST_SUITE_P(Layouts, ZyPs3dGridOracle,
                         ::testing::Values(OracleCase{"Separate", ZyParticleSystem::kMemoryLayoutSeparate, true},
                                           OracleCase{"Interleaved", ZyParticleSystem::kMemoryLayoutInterleaved, true},
                                           OracleCase{"NoReorder", ZyParticleSystem::kMemoryLayoutSeparate, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// One row of four cells of 1 m along x: the particle of slot i starts in cell target[i].
struct CycleCase {
  const char* name;
  std::vector<int> target;
};

class ZyPs3dGridCycles : public ::testing::TestWithParam<CycleCase> {};

TEST_P(ZyPs3dGridCycles, EveryParticleEndsInItsCellsRange) {
  const auto& target = GetParam().target;
  std::vector<std::array<double, 3>> points;
  // t + 0.5 is the middle of cell t, far from the cell borders, where rounding might decide.
  for (int t : target) points.push_back({t + 0.5, 0.5, 0.5});
  ZyParticleSystem* ps = makeSystem(points);
  // Four cells of 1 m around x = 2 span 0 to 4, so x cell and whole metre coincide.
  ps->setGrid(makeGrid(2, 0.5, 0.5, 4, 1, 1, 1.0));
  ps->updateGrid(true);
  for (int i = 0; i < int(target.size()); ++i) {
    const int id = idOf(ps, i);
    EXPECT_EQ(velocityOf(ps, i)[0], float(id));
    // The id leads back to the particle's first slot and so to its target cell. Together with the
    // velocity this catches a record that was only partly moved.
    EXPECT_FLOAT_EQ(positionOf(ps, i)[0], float(target[size_t(id)] + 0.5)) << i;
  }
  // Sorted by cell: positions ascend.
  for (int i = 1; i < int(target.size()); ++i) EXPECT_LE(positionOf(ps, i - 1)[0], positionOf(ps, i)[0]);
  delete ps;
}

// The cases cover swaps, closed cycles in both directions, particles that already lie right and
// cells with several particles. In FullCycle the particle of slot 0 belongs in slot 1, that of 1
// in 2, 2 in 3 and 3 in 0. In Repeated the counts are 2 each, so the starts are 0, 2, 4 and 6 and
// particles 2 and 5 share slots 0 and 1.
INSTANTIATE_TEST_SUITE_P(Permutations, ZyPs3dGridCycles,
                         ::testing::Values(CycleCase{"Swap", {1, 0, 2, 3}},
                                           CycleCase{"FullCycle", {1, 2, 3, 0}},
                                           CycleCase{"FullCycleBackwards", {3, 0, 1, 2}},
                                           CycleCase{"TwoSwaps", {1, 0, 3, 2}},
                                           CycleCase{"Repeated", {3, 3, 0, 1, 2, 0, 1, 2}},
                                           CycleCase{"InPlace", {0, 1, 2, 3}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A cycle of three goes through the spare record, not the record past the live particles: a
// particle added and not yet initialised there keeps its data.
TEST(ZyPs3dGrid, PendingParticleSurvivesACycle) {
  // Targets 1, 2 and 0 form one cycle of three. The spare capacity of 1 makes room for the queued
  // particle in slot 3, directly behind the live ones.
  ZyParticleSystem* ps = makeSystem({{1.5, 0.5, 0.5}, {2.5, 0.5, 0.5}, {0.5, 0.5, 0.5}}, ZyParticleSystem::kMemoryLayoutSeparate, 1);
  const double p[3] = {3.25, 0.5, 0.5}, v[3] = {42.0, 0.0, 0.0};
  ps->addParticle(p, v);
  ps->setGrid(makeGrid(2, 0.5, 0.5, 4, 1, 1, 1.0));
  ps->updateGrid(true);
  // The queued particle isn't counted or sorted by this rebuild, although its data already lies in
  // slot 3.
  EXPECT_EQ(ps->particleCount, 3);
  EXPECT_FLOAT_EQ(positionOf(ps, 0)[0], 0.5f);
  EXPECT_FLOAT_EQ(positionOf(ps, 2)[0], 2.5f);
  EXPECT_EQ(positionOf(ps, 3)[0], 3.25f);
  EXPECT_EQ(velocityOf(ps, 3)[0], 42.0f);
  // Now the particle is live and takes part in the next rebuild. Its x of 3.25 puts it in the last
  // cell, so it rightly stays in slot 3.
  ps->initAddedParticles();
  ps->updateGrid(true);
  EXPECT_EQ(ps->particleCount, 4);
  EXPECT_EQ(positionOf(ps, 3)[0], 3.25f);
  EXPECT_EQ(velocityOf(ps, 3)[0], 42.0f);
  delete ps;
}

// The rebuild has an index buffer of its own: it works while the scratch array is lent (as a
// bound lends it while raising event 4).
TEST(ZyPs3dGrid, RebuildWhileTheScratchArrayIsLent) {
  // The two particles are in the wrong order, so the rebuild really has to move records while the
  // scratch array is unavailable.
  ZyParticleSystem* ps = makeSystem({{1.5, 0.5, 0.5}, {0.5, 0.5, 0.5}});
  ps->setGrid(makeGrid(2, 0.5, 0.5, 4, 1, 1, 1.0));
  ASSERT_NE(ps->getTmpArray(), nullptr);
  ps->updateGrid(true);
  EXPECT_FLOAT_EQ(positionOf(ps, 0)[0], 0.5f);
  EXPECT_EQ(ps->grid->getOccupiedCellCount(), 2u);
  ps->releaseTmpArray();
  delete ps;
}

// Events 8 and 9 frame every grid update; an up-to-date grid is rebuilt only when forced.
TEST(ZyParticleSystemGrid, UpdateBetweenEvents8And9) {
  ZyParticleSystem* ps = makeSystem({{1.5, 0.5, 0.5}});
  ps->setGrid(makeGrid(2, 0.5, 0.5, 4, 1, 1, 1.0));
  std::vector<ZyTest::HeardEvent> log;
  // The head of the occupied list at the moment of each event, which tells whether the event came
  // before or after the rebuild.
  std::vector<const Cell*> headSeen;
  auto* listener = new ZyTest::RecordingListener(&log);
  listener->onHear = [&](ZyParticleSystem* s) { headSeen.push_back(s->grid->getFirstOccupiedCell()); };
  ps->addEventListener(ZyParticleSystem::kEventPreGridUpdate, listener);
  ps->addEventListener(ZyParticleSystem::kEventPostGridUpdate, listener);
  EXPECT_FALSE(ps->gridUpdated());
  // Not forced, yet it rebuilds, because a newly set grid isn't up to date.
  ps->updateGrid(false);
  EXPECT_TRUE(ps->gridUpdated());
  const Cell* cell1 = ps->grid->getCells() + 1;
  // Event 8 sees the still empty list, event 9 the finished one: x = 1.5 lies in cell 1.
  ASSERT_EQ(headSeen, (std::vector<const Cell*>{nullptr, cell1}));
  // Moved behind the grid's back: an up-to-date grid keeps its cells unless forced.
  Zy::VectorAccessor(ps, ps->positionIndex)[0][0] = 3.5f;
  // The grid doesn't watch positions. Code that writes them directly has to force the update, or
  // it works with old cells.
  ps->updateGrid(false);
  EXPECT_EQ(ps->grid->getFirstOccupiedCell(), cell1);
  ps->updateGrid(true);
  EXPECT_EQ(ps->grid->getFirstOccupiedCell(), ps->grid->getCells() + 3);
  // Three pairs for three calls: the events are raised even by the second call, which rebuilt
  // nothing. A listener can't take event 9 as proof of new cells.
  const std::vector<int> order = {8, 9, 8, 9, 8, 9};
  EXPECT_EQ(listener->eventOrder(), order);
  ps->resetGridUpdate();
  EXPECT_TRUE(ps->gridUpdated());
  delete ps;
}

// A death listener rebuilds the grid while the scratch array is lent, as a bound lends it
// when it raises event 4.
TEST(ZyParticleSystemGrid, RebuildFromADeathListener) {
  // Listed from the highest cell to the lowest, so the rebuild has to swap slots 0 and 2.
  ZyParticleSystem* ps = makeSystem({{2.5, 0.5, 0.5}, {1.5, 0.5, 0.5}, {0.5, 0.5, 0.5}});
  ps->setGrid(makeGrid(2, 0.5, 0.5, 4, 1, 1, 1.0));
  auto* listener = new ZyTest::RecordingListener;
  bool rebuilt = false;
  listener->onHear = [&](ZyParticleSystem* s) {
    s->updateGrid(true);
    // Three occupied cells, because the dying particle is still live at this point: removal only
    // queues it and deletion comes later.
    rebuilt = s->grid->getOccupiedCellCount() == 3 && positionOf(s, 0)[0] == 0.5f;
  };
  ps->addEventListener(ZyParticleSystem::kEventParticleDeath, listener);
  ASSERT_NE(ps->getTmpArray(), nullptr);
  // The death event is raised inside this call, so the listener has finished before the next line.
  ps->removeParticle(1);
  // Checked through a flag, so the test also fails if the listener was never called.
  EXPECT_TRUE(rebuilt);
  ps->releaseTmpArray();
  delete ps;
}

// Once warm, rebuilds of a drifting cloud (reordering every time) allocate nothing.
TEST(ZyPs3dGrid, WarmRebuildsAllocateNothing) {
  ZyParticleSystem* ps = makeSystem(seededCloud(5, 3000));
  ps->setGrid(makeGrid(0, 0, 0, 20, 20, 20, 0.1));
  // The first rebuild may allocate: it brings the buffers to the size the later ones reuse.
  ps->updateGrid(true);
  std::mt19937 rng(9);
  // Up to half a cell per axis and rebuild, enough to carry many particles into a neighbouring
  // cell each time.
  std::uniform_real_distribution<float> drift(-0.05f, 0.05f);
  const Zy::VectorAccessor position(ps, ps->positionIndex);
  int moved = 0;
  for (int rebuild = 0; rebuild < 20; ++rebuild) {
    for (int i = 0; i < ps->particleCount; ++i)
      for (int a = 0; a < 3; ++a) position[i][a] += drift(rng);
    // Counting is on only around the rebuild, so allocations made by the test itself don't enter
    // the result.
    gCounting = true;
    ps->updateGrid(true);
    gCounting = false;
    moved += ps->grid->cycleLength > 0;
  }
  EXPECT_EQ(gNews.load(), 0);
  // Without this check the test could pass with a cloud that never needed sorting, where the
  // reordering path isn't reached.
  EXPECT_GT(moved, 0);
  delete ps;
}

// A point on gridMin lies in cell 0, one on gridMax outside; NaN and infinities outside.
TEST(ZyPs3dGrid, BoxEdges) {
  ZyPs3dGrid* grid = makeGrid(0, 0, 0, 20, 20, 20, 0.1);
  const float lo[3] = {grid->gridMin[0], grid->gridMin[1], grid->gridMin[2]};
  const float hi[3] = {grid->gridMax[0], grid->gridMax[1], grid->gridMax[2]};
  EXPECT_FLOAT_EQ(lo[0], -1.0f);
  EXPECT_FLOAT_EQ(hi[2], 1.0f);
  // The box is closed below and open above, so neighbouring intervals never claim the same point.
  // Were gridMax accepted, x would yield cell 20 of a row that ends at 19.
  EXPECT_EQ(grid->computeCellIndex(lo), 0);
  EXPECT_EQ(grid->computeCellIndex(hi), grid->outOfGridIndex);
  // The two queries report a point outside in different ways: computeCellIndex gives the index of
  // the out-of-grid cell, getCellAtPos gives null.
  EXPECT_EQ(grid->getCellAtPos(hi), nullptr);
  EXPECT_EQ(grid->getCellAtPos(lo), grid->getCells());
  const float highX[3] = {hi[0], 0, 0}, nan[3] = {0, NAN, 0}, inf[3] = {-INFINITY, 0, 0};
  // One coordinate outside is enough, even when the other two are in the middle of the box.
  EXPECT_EQ(grid->computeCellIndex(highX), grid->outOfGridIndex);
  EXPECT_EQ(grid->computeCellIndex(nan), grid->outOfGridIndex);
  EXPECT_EQ(grid->computeCellIndex(inf), grid->outOfGridIndex);
  EXPECT_EQ(grid->cellCount, 8001u);
  const Cell& out = grid->getCells()[8000];
  EXPECT_EQ(out.index, 8000);
  EXPECT_EQ(out.id, 0);
  // The out-of-grid cell has no place in the grid; 32767 marks its coordinate, which must not be
  // used to compute a position.
  EXPECT_EQ(out.coord[0], 32767);
  const Cell& c = grid->getCells()[grid->computeCellIndex(3, 4, 5)];
  // x runs fastest, then y, then z: (5 x 20 + 4) x 20 + 3 = 2083.
  EXPECT_EQ(c.index, (5 * 20 + 4) * 20 + 3);
  EXPECT_EQ(c.coord[1], 4);
  EXPECT_EQ(c.grid, grid);
  // Never given to a system, so the test deletes the grid itself.
  delete grid;
}

// Occupied cells (2, 3, 4) and (5, 6, 7) of 0.1 from -1: the box reaches one cell past them.
TEST(ZyPs3dGrid, GeometryBoxAroundTheOccupiedCells) {
  // The third particle is outside the grid and must not stretch the box.
  ZyParticleSystem* ps = makeSystem({{-0.75, -0.65, -0.55}, {-0.45, -0.35, -0.25}, {5, 5, 5}});
  ZyPs3dGrid* grid = makeGrid(0, 0, 0, 20, 20, 20, 0.1);
  ps->setGrid(grid);
  ps->updateGrid(true);
  const QelcPs* geometry = grid->getPsGeometry();
  // Each particle sits at a cell centre. The margin of 0.15 is half a cell to the cell's face plus
  // one whole cell beyond.
  const double lo[3] = {-0.75 - 0.15, -0.65 - 0.15, -0.55 - 0.15}, hi[3] = {-0.45 + 0.15, -0.35 + 0.15, -0.25 + 0.15};
  float bmin[3], bmax[3];
  ASSERT_TRUE(grid->getBBox(bmin, bmax));
  for (int a = 0; a < 3; ++a) {
    // Compared with a tolerance because the expected values are computed in double and the grid
    // works in float.
    EXPECT_NEAR(geometry->min[a], lo[a], 1e-6) << a;
    EXPECT_NEAR(geometry->max[a], hi[a], 1e-6) << a;
    EXPECT_EQ(bmin[a], float(geometry->min[a]));
    EXPECT_EQ(bmax[a], float(geometry->max[a]));
    // Both limits are inclusive cell coordinates.
    EXPECT_EQ(grid->occupiedMin[a], 2 + a);
    EXPECT_EQ(grid->occupiedMax[a], 5 + a);
  }
  delete ps;
}

TEST(ZyPs3dGrid, NothingInsideGivesTheEmptyMarker) {
  ZyParticleSystem* ps = makeSystem({{5, 5, 5}, {-5, 0, 0}});
  ZyPs3dGrid* grid = makeGrid(0, 0, 0, 20, 20, 20, 0.1);
  ps->setGrid(grid);
  ps->updateGrid(true);
  const QelcPs* geometry = grid->getPsGeometry();
  for (int a = 0; a < 3; ++a) {
    // Min and max are equal here, so code that only looks for min > max wouldn't recognise the
    // empty box.
    EXPECT_EQ(geometry->min[a], kEmpty);
    EXPECT_EQ(geometry->max[a], kEmpty);
  }
  float bmin[3], bmax[3];
  // getBBox says so by returning false, and fills in an inverted box, FLT_MAX to -FLT_MAX. Merging
  // that box into another one by min and max leaves the other unchanged.
  EXPECT_FALSE(grid->getBBox(bmin, bmax));
  EXPECT_EQ(bmin[0], FLT_MAX);
  EXPECT_EQ(bmax[0], -FLT_MAX);
  EXPECT_EQ(grid->getFirstOccupiedCell(), nullptr);
  EXPECT_TRUE(grid->getOccupiedCells().empty());
  EXPECT_EQ(grid->getOutOfGridCell()->count, 2);
  // With no occupied cell before it, the out-of-grid range starts at slot 0.
  EXPECT_EQ(grid->getOutOfGridCell()->start, 0);
  delete ps;
}

// Particles in cells (1, 1, 1) and (3, 1, 1) of a 5³ grid of 1 m: a query far out along +x
// gets the border layer x = 3; a wide box beyond -y gets both; entries already there stay first.
TEST(ZyPs3dGrid, FarQueryReturnsTheNearestBorderLayer) {
  ZyParticleSystem* ps = makeSystem({{1.5, 1.5, 1.5}, {3.5, 1.5, 1.5}});
  ZyPs3dGrid* grid = makeGrid(2.5, 2.5, 2.5, 5, 5, 5, 1.0);
  ps->setGrid(grid);
  ps->updateGrid(true);
  Cell* a = grid->getCells() + grid->computeCellIndex(1, 1, 1);
  Cell* b = grid->getCells() + grid->computeCellIndex(3, 1, 1);
  ZyPsGrid::CellList out;
  // A placeholder that shows the query appends to the list and doesn't clear it; callers who reuse
  // a list have to clear it themselves.
  out.push_back(nullptr);
  const float far[3] = {100, 1.5, 1.5};
  // x = 100 lies far beyond the box, which ends at 5. The query still isn't empty: it returns b
  // and leaves out a, which is two layers further in.
  grid->getProximityCell(far, 0.1f, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], nullptr);
  EXPECT_EQ(out[1], b);
  out.clear();
  // The box misses the grid in y only. In x it spans both particles and in z it lies within layer
  // 1, so both cells qualify.
  const float belowMin[3] = {-10, -60, 1.4f}, belowMax[3] = {10, -40, 1.6f};
  grid->getProximityCell(belowMin, belowMax, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], a);
  EXPECT_EQ(out[1], b);
  out.clear();
  // The box over everything: both cells.
  const float lowest[3] = {-INFINITY, -INFINITY, -INFINITY}, highest[3] = {INFINITY, INFINITY, INFINITY};
  // Infinite limits are accepted; only NaN makes a query box invalid.
  grid->getProximityCell(lowest, highest, out);
  EXPECT_EQ(out.size(), 2u);
  out.clear();
  // Around cell a with radius 0: the cube of one cell around it reaches x = 2 only.
  grid->getProximityCell(a, 0.0f, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], a);
  delete ps;
}

// Arguments the constructor must refuse, with the reason as it appears in the middle of the log
// line.
struct RefusedGridCase {
  const char* name;
  unsigned dims[3];
  double cellSize;
  const char* message;
};

class ZyPs3dGridRefused : public ::testing::TestWithParam<RefusedGridCase> {};

TEST_P(ZyPs3dGridRefused, LogsAndKeepsOnlyTheOutOfGridCell) {
  const RefusedGridCase& c = GetParam();
  // Opened before the grid is built, as the constructor does the logging.
  ZyTest::LogCapture log(Zy::kLogDebug);
  auto* grid = new ZyPs3dGrid(ZyMath::Vector3T<double>(0, 0, 0), c.dims, c.cellSize);
  EXPECT_TRUE(log.contains(std::string("ZyPs3dGrid::ZyPs3dGrid: ") + c.message + "; the grid has no cells.\n",
                           Zy::kLogDebug));
  // A refused grid is still a usable object: it keeps the one out-of-grid cell, now at index 0.
  EXPECT_EQ(grid->cellCount, 1u);
  EXPECT_EQ(grid->outOfGridIndex, 0);
  ZyParticleSystem* ps = makeSystem({{0, 0, 0}, {0.05, 0.05, 0.05}});
  ps->setGrid(grid);
  // A rebuild on such a grid has to work. Every particle is counted as outside, even one at the
  // centre of the requested box.
  ps->updateGrid(true);
  EXPECT_EQ(grid->getOutOfGridCell()->count, 2);
  EXPECT_EQ(grid->getFirstOccupiedCell(), nullptr);
  delete ps;
}

// Zero, negative and non-finite input is joined by values that look valid but fail in arithmetic.
// 1024 x 1024 x 1024 = 2^30 fits in 32 bits, so that case tests the limit itself and not the wrap
// to 0.
INSTANTIATE_TEST_SUITE_P(
    BadInput, ZyPs3dGridRefused,
    ::testing::Values(RefusedGridCase{"ZeroDimension", {4, 0, 4}, 0.1, "a cell count is 0"},
                      RefusedGridCase{"ZeroCell", {4, 4, 4}, 0.0, "the cell size is not finite and > 0"},
                      RefusedGridCase{"NegativeCell", {4, 4, 4}, -1.0, "the cell size is not finite and > 0"},
                      RefusedGridCase{"NaNCell", {4, 4, 4}, NAN, "the cell size is not finite and > 0"},
                      RefusedGridCase{"InfiniteCell", {4, 4, 4}, INFINITY, "the cell size is not finite and > 0"},
                      // 2^16 · 2^16 · 2 wraps to 0 in 32 bits.
                      RefusedGridCase{"CountOverflows32Bits", {65536, 65536, 2}, 0.1, "the cell count passes the limit"},
                      RefusedGridCase{"CountAboveLimit", {1024, 1024, 1024}, 0.1, "the cell count passes the limit"},
                      // 1 / 1e-39 passes FLT_MAX.
                      RefusedGridCase{"DenormalCell", {4, 4, 4}, 1e-39, "the cell size has no finite inverse"},
                      // 1000 cells of 1e36: the half width 5e38 passes FLT_MAX.
                      RefusedGridCase{"BoxPastTheFloatRange", {1000, 1, 1}, 1e36,
                                      "the grid box is not finite in single precision"}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls with null pointers, NaN or a cell index outside the array: one debug line, nothing read
// or changed.
struct BadQueryCase {
  const char* name;
  // A plain function pointer, to which only a lambda without captures converts. That is why the
  // queries use globals for their output.
  void (*query)(ZyPs3dGrid* grid);
  const char* message;
};

class ZyPs3dGridBadQuery : public ::testing::TestWithParam<BadQueryCase> {};

TEST_P(ZyPs3dGridBadQuery, IsRefusedWithOneDebugLine) {
  ZyParticleSystem* ps = makeSystem({{0.5, 0.5, 0.5}});
  ZyPs3dGrid* grid = makeGrid(1, 1, 1, 2, 2, 2, 1.0);
  ps->setGrid(grid);
  ps->updateGrid(true);
  // Opened after the first update, so the count of one covers the query alone.
  ZyTest::LogCapture log(Zy::kLogDebug);
  GetParam().query(grid);
  // Has to stop the test when it fails, since the next line reads entry 0.
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].text, GetParam().message);
  delete ps;
}

float gCentre[3];
// Shared by the proximity cases. A refused query appends nothing, so the list stays empty from
// case to case, and the NaN cases check that.
ZyPsGrid::CellList gCells;

// The grid has 2 x 2 x 2 = 8 cells plus the out-of-grid cell, 9 in all. Index 9 is thus the first
// one refused. Null arguments are cast to pick the intended overload.
INSTANTIATE_TEST_SUITE_P(
    BadInput, ZyPs3dGridBadQuery,
    ::testing::Values(
        BadQueryCase{"IndexPastTheCells", [](ZyPs3dGrid* g) { g->getCellPos(9, gCentre); },
                     "ZyPs3dGrid::getCellPos: the cell index 9 is not below 9.\n"},
        BadQueryCase{"NegativeIndex", [](ZyPs3dGrid* g) { g->getCellPos(-1, gCentre); },
                     "ZyPs3dGrid::getCellPos: the cell index -1 is not below 9.\n"},
        BadQueryCase{"NullCell", [](ZyPs3dGrid* g) { g->getCellPos(static_cast<const Cell*>(nullptr), gCentre); },
                     "ZyPs3dGrid::getCellPos: the cell is null.\n"},
        BadQueryCase{"NullCoordinates", [](ZyPs3dGrid* g) { g->getCellPos(static_cast<const int*>(nullptr), gCentre); },
                     "ZyPs3dGrid::getCellPos: Input or output is null.\n"},
        BadQueryCase{"NullPosition", [](ZyPs3dGrid* g) { EXPECT_EQ(g->computeCellIndex(nullptr), g->outOfGridIndex); },
                     "ZyPs3dGrid::computeCellIndex: Input is null.\n"},
        BadQueryCase{"NullPositionCell", [](ZyPs3dGrid* g) { EXPECT_EQ(g->getCellAtPos(nullptr), nullptr); },
                     "ZyPs3dGrid::computeCellIndex: Input is null.\n"},
        BadQueryCase{"NullClampedPosition",
                     [](ZyPs3dGrid* g) {
                       // Start values other than 0 show that the refused call sets the indices to
                       // 0 and doesn't leave them as they were.
                       int i = 5, j = 5, k = 5;
                       g->computeCellIndices(nullptr, i, j, k);
                       EXPECT_EQ(i + j + k, 0);
                     },
                     "ZyPs3dGrid::computeCellIndices: Input is null.\n"},
        BadQueryCase{"NullCellBox",
                     [](ZyPs3dGrid* g) {
                       double lo[3], hi[3];
                       g->getCellBBox(nullptr, lo, hi);
                     },
                     "ZyPs3dGrid::getCellBBox: Input or output is null.\n"},
        BadQueryCase{"NullProximityCell", [](ZyPs3dGrid* g) { g->getProximityCell(static_cast<const Cell*>(nullptr), 1.0f, gCells); },
                     "ZyPsGrid::getProximityCell: the cell is null.\n"},
        BadQueryCase{"NullProximityPoint", [](ZyPs3dGrid* g) { g->getProximityCell(static_cast<const float*>(nullptr), 1.0f, gCells); },
                     "ZyPsGrid::getProximityCell: Input is null.\n"},
        BadQueryCase{"NullProximityBox",
                     [](ZyPs3dGrid* g) {
                       const float hi[3] = {1, 1, 1};
                       g->getProximityCell(nullptr, hi, gCells);
                     },
                     "ZyPsGrid::getProximityCell: Input is null.\n"},
        BadQueryCase{"NaNRadius", [](ZyPs3dGrid* g) {
                       const float at[3] = {0.5f, 0.5f, 0.5f};
                       g->getProximityCell(at, NAN, gCells);
                       EXPECT_TRUE(gCells.empty());
                     },
                     "ZyPsGrid::getProximityCell: the query box is not a number.\n"},
        BadQueryCase{"NaNPoint", [](ZyPs3dGrid* g) {
                       const float at[3] = {0.5f, NAN, 0.5f};
                       g->getProximityCell(at, 1.0f, gCells);
                       EXPECT_TRUE(gCells.empty());
                     },
                     "ZyPsGrid::getProximityCell: the query box is not a number.\n"},
        BadQueryCase{"NaNGridPosition",
                     [](ZyPs3dGrid* g) {
                       // The grid is centred on 1 with a half width of 1, so gridMin is 0. It must
                       // stay there, and the grid stays up to date because a refused change gives
                       // no reason to rebuild.
                       const double centre[3] = {0, NAN, 0};
                       g->setGridPosition(centre);
                       EXPECT_EQ(g->gridMin[1], 0.0f);
                       EXPECT_TRUE(g->isUpToDate());
                     },
                     "ZyPs3dGrid::setGridPosition: the centre is not finite.\n"},
        BadQueryCase{"NaNCellSize",
                     [](ZyPs3dGrid* g) {
                       // The comparison in a plain cellSize <= 0 check is false for NaN, so it
                       // takes a separate test to catch it.
                       g->setCellSize(NAN);
                       EXPECT_EQ(g->getCellSize(), 1.0f);
                       EXPECT_TRUE(g->isUpToDate());
                     },
                     "ZyPs3dGrid::setCellSize: the cell size nan is not finite and > 0.\n"},
        BadQueryCase{"InfiniteTolerance",
                     [](ZyPs3dGrid* g) {
                       const double before = g->getContactTolerance();
                       g->setContactTolerance(INFINITY);
                       EXPECT_EQ(g->getContactTolerance(), before);
                     },
                     "ZyPsGrid::setContactTolerance: the tolerance inf is not finite.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZyParticleSystemGrid, NullGridIsRefused) {
  ZyParticleSystem* ps = makeSystem({{0, 0, 0}});
  ZyTest::LogCapture log(Zy::kLogDebug);
  ps->setGrid(nullptr);
  EXPECT_TRUE(log.contains("ZyParticleSystem::setGrid: the grid is null.\n", Zy::kLogDebug));
  // Without a grid there is nothing that could be up to date, so gridUpdated answers false.
  EXPECT_EQ(ps->grid, nullptr);
  EXPECT_FALSE(ps->gridUpdated());
  delete ps;
}

// A smaller cell inside the same box: derived values follow, the next rebuild is forced, and a
// position whose x cell passes nx is out of grid instead of landing in another row.
TEST(ZyPs3dGrid, CellSizeChangeKeepsIndicesPerAxis) {
  // With 2 cells of 1 m per axis from -1, x = 0.9 lies in cell 1 and y and z in cell 0, which
  // gives index 1.
  ZyParticleSystem* ps = makeSystem({{0.9, -0.9, -0.9}});
  ZyPs3dGrid* grid = makeGrid(0, 0, 0, 2, 2, 2, 1.0);
  ps->setGrid(grid);
  ps->updateGrid(true);
  EXPECT_EQ(grid->getFirstOccupiedCell(), grid->getCells() + 1);
  // The cell counts stay at 2 per axis. Now x gives (0.9 + 1) x 2 = 3.8, cell 3, past the last
  // one. Without the test per axis the index 3 would name the cell (1, 1, 0) in the next row.
  grid->setCellSize(0.5f);
  EXPECT_FALSE(ps->gridUpdated());
  EXPECT_EQ(grid->getInvCellSize(), 2.0f);
  EXPECT_EQ(grid->getHalfCellSize(), 0.25f);
  // Not forced: the size change alone must have marked the grid as out of date.
  ps->updateGrid(false);
  EXPECT_EQ(grid->getFirstOccupiedCell(), nullptr);
  EXPECT_EQ(grid->getOutOfGridCell()->count, 1);
  {
    ZyTest::LogCapture log(Zy::kLogDebug);
    grid->setCellSize(-1.0f);
    EXPECT_TRUE(log.contains("ZyPs3dGrid::setCellSize: the cell size -1 is not finite and > 0.\n"));
    // Both refused calls leave the size and everything derived from it as before.
    EXPECT_EQ(grid->getCellSize(), 0.5f);
    // A denormal size would make the inverse infinite.
    const float tiny = 1e-39f;
    char expected[128];
    // The text is built from the float's own value, because a denormal has few significant bits
    // and need not print as 1e-39. Its inverse, about 1e39, passes FLT_MAX.
    std::snprintf(expected, sizeof expected, "ZyPs3dGrid::setCellSize: the cell size %g has no finite inverse.\n",
                  double(tiny));
    grid->setCellSize(tiny);
    EXPECT_TRUE(log.contains(expected));
    EXPECT_EQ(grid->getInvCellSize(), 2.0f);
  }
  delete ps;
}

TEST(ZyPs3dGrid, GridPositionMovesTheBoxAndForcesARebuild) {
  ZyParticleSystem* ps = makeSystem({{10.5, 0.5, 0.5}});
  ZyPs3dGrid* grid = makeGrid(0, 0, 0, 4, 4, 4, 1.0);
  ps->setGrid(grid);
  ps->updateGrid(true);
  // The box spans -2 to 2, so x = 10.5 is outside.
  EXPECT_EQ(grid->getOutOfGridCell()->count, 1);
  const double centre[3] = {10, 0, 0};
  grid->setGridPosition(centre);
  EXPECT_FALSE(ps->gridUpdated());
  double back[3];
  grid->getGridPosition(back);
  EXPECT_EQ(back[0], 10.0);
  ps->updateGrid(false);
  ASSERT_NE(grid->getFirstOccupiedCell(), nullptr);
  // After the move x runs from 8 to 12: 10.5 - 8 = 2.5 gives cell 2, and 0.5 + 2 = 2.5 does the
  // same for y and z.
  EXPECT_EQ(grid->getFirstOccupiedCell()->index, grid->computeCellIndex(2, 2, 2));
  delete ps;
}

// The particle model: identity transform, the particle response id until a system binds its
// own, and a padding that follows the contact tolerance.
TEST(ZyPs3dGrid, ParticleModel) {
  ZyPs3dGrid* grid = makeGrid(0, 0, 0, 2, 2, 2, 1.0);
  QelcModel* model = grid->getModel();
  ASSERT_NE(model, nullptr);
  // The geometry leads back to its grid, so code that is handed only the geometry can reach the
  // cells.
  EXPECT_EQ(QelcPsGetGrid(grid->getPsGeometry()), grid);
  EXPECT_EQ(grid->getPsGeometry()->margin, grid->getContactTolerance());
  EXPECT_EQ(grid->getPsGeometry()->min[0], kEmpty);
  // A 4 x 4 matrix stored flat has its diagonal at 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(model->transform[i], i % 5 == 0 ? 1.0 : 0.0) << i;
  ASSERT_EQ(QelcModelGetResponseIDCount(model), 1);
  EXPECT_EQ(QelcModelGetResponseID(model, 0), 2);
  grid->setContactTolerance(0.02);
  EXPECT_EQ(grid->getContactTolerance(), 0.02);
  // Tolerance and margin are two stored values that have to agree; a change goes through
  // setContactTolerance to keep them so.
  EXPECT_EQ(grid->getPsGeometry()->margin, 0.02);
  ZyParticleSystem* ps = makeSystem({{0, 0, 0}});
  // Set before setGrid, because that call passes the system's response id on to the model and
  // replaces the default of 2.
  ps->responseId = 3;
  ps->setGrid(grid);
  EXPECT_EQ(QelcModelGetResponseID(model, 0), 3);
  EXPECT_EQ(QelcModelGetParticleSystem(model), ps);
  delete ps;
}

TEST(ZyPs3dGrid, CellUserDataOnce) {
  ZyPs3dGrid* grid = makeGrid(0, 0, 0, 2, 2, 2, 1.0);
  EXPECT_TRUE(grid->createCellUserData(4));
  uint8_t* first = grid->getCellUserData();
  // A second request is refused even with another size. The first block and its size stay, so
  // pointers already handed out remain valid.
  EXPECT_FALSE(grid->createCellUserData(8));
  EXPECT_EQ(grid->getCellUserData(), first);
  EXPECT_EQ(grid->getCellUserDataSize(), 4u);
  delete grid;
}

// Cells of 3, 1 and 2 particles, one outside.
const std::vector<std::array<double, 3>> kStatsCloud = {
    {0.5, 0.5, 0.5}, {0.6, 0.5, 0.5}, {0.7, 0.5, 0.5}, {1.5, 0.5, 0.5}, {2.5, 0.5, 0.5}, {2.6, 0.5, 0.5}, {9, 9, 9}};

std::vector<std::string> statsOf(const ZyPsGrid* grid) {
  // The statistics are written at trace level, so a capture at debug level might miss them.
  ZyTest::LogCapture log(Zy::kLogTrace);
  grid->printStats();
  std::vector<std::string> lines;
  for (const auto& e : log.entries()) lines.push_back(e.text);
  return lines;
}

TEST(ZyPs3dGrid, PrintStats) {
  ZyParticleSystem* ps = makeSystem(kStatsCloud);
  ps->setName("water");
  ps->setGrid(makeGrid(2, 0.5, 0.5, 4, 1, 1, 1.0));
  ps->updateGrid(true);
  // The average is (3 + 1 + 2) / 3 = 2: the particle outside isn't included. The total of 4
  // likewise leaves out the out-of-grid cell, although it is part of the cell array.
  const std::vector<std::string> expected = {"ParticleSystem water grid stats: \n",
                                             "  number of occupied cells = 3, total cell count is 4 \n",
                                             "  number of particles outside the grid is = 1 \n",
                                             "  minimum particle count in a cell = 1 \n",
                                             "  maximum particle count in a cell = 3 \n",
                                             "  average particle count in a cell = 2 \n",
                                             "\n\n"};
  EXPECT_EQ(statsOf(ps->grid), expected);
  delete ps;
}

// A grid without a bounded cell array (as the hash grid) reports its total as unbounded and
// its outside count from its own out-of-grid cell.
class UnboundedGrid : public ZyPs3dGrid {
 public:
  using ZyPs3dGrid::ZyPs3dGrid;
  bool isUnbounded() const override { return true; }
  // The method is const but has to return a pointer to a mutable cell, hence the cast. The grid
  // object itself isn't const.
  Cell* getOutOfGridCell() const override { return const_cast<Cell*>(&own); }
  // The braces set the members to their defaults or zero, so the count is defined before the test
  // writes it.
  Cell own{};
};

TEST(ZyPs3dGrid, PrintStatsOfAnUnboundedGrid) {
  const unsigned dims[3] = {4, 1, 1};
  auto* grid = new UnboundedGrid(ZyMath::Vector3T<double>(2, 0.5, 0.5), dims, 1.0);
  // Set by hand, as this grid is never attached to a system or rebuilt. The 5 can only come from
  // the overridden getOutOfGridCell.
  grid->own.count = 5;
  const auto lines = statsOf(grid);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "  number of occupied cells = 0, total cell count is unbounded \n");
  EXPECT_EQ(lines[2], "  number of particles outside the grid is = 5 \n");
  delete grid;
}

}  // namespace
