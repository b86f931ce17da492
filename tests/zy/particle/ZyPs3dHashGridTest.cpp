// The hash grid sorts a particle cloud into macro and micro cells: every particle lies in the
// range of the micro cell that holds its position, the ranges follow each other, properties
// travel with their particle, and the pool's narrow phase gives the serial result bit for bit.
#include <Zy/ZyFrame>
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPs3dHashGrid>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <pthread.h>
#include <ostream>
#include <random>
#include <vector>

#include "QelcPs.h"
#include "QelcSpace.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyCoord3D;
using Zy::ZyParticleSystem;
using Zy::ZyPs3dHashGrid;
using Zy::ZyPsGrid;
using Vec3 = std::array<double, 3>;
using Cell = ZyPsGrid::Cell;

const unsigned int kDims8[3] = {8, 8, 8};

// Uniform in the cube [-half, half]³; with half = 1.0172, 5 % lie outside [-1, 1]³.
std::vector<Vec3> seededCloud(uint32_t seed, int count, double half) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-half, half);
  std::vector<Vec3> cloud(static_cast<size_t>(count));
  for (Vec3& p : cloud) p = {u(rng), u(rng), u(rng)};
  return cloud;
}

// A built system holding the cloud, velocities seeded so that every record differs.
ZyParticleSystem* makeSystem(const std::vector<Vec3>& cloud, int capacity = -1) {
  auto* ps = new ZyParticleSystem(capacity < 0 ? static_cast<int>(cloud.size()) : capacity,
                                  ZyParticleSystem::kMemoryLayoutSeparate);
  ps->build();
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const Vec3& p : cloud) {
    const double v[3] = {u(rng), u(rng), u(rng)};
    ps->addParticle(p.data(), v);
  }
  ps->initAddedParticles();
  return ps;
}

float* position(ZyParticleSystem* ps, int i) {
  const auto& d = ps->singleData[ps->positionIndex];
  return reinterpret_cast<float*>(d.data + static_cast<ptrdiff_t>(i) * d.stride);
}

int particleId(ZyParticleSystem* ps, int i) {
  const auto& d = ps->singleData[ps->idIndex];
  return *reinterpret_cast<int*>(d.data + static_cast<ptrdiff_t>(i) * d.stride);
}

// The macro coordinate of the macro cell holding a cell.
ZyCoord3D macroOf(const ZyPs3dHashGrid& grid, const Cell* cell) {
  float centre[3];
  grid.getCellPos(cell, centre);
  return grid.computeCoord3D(centre);
}

// Everything a rebuild decides, in a form two runs can be compared by.
struct Snapshot {
  std::vector<std::array<int32_t, 8>> cells;  // start, count, id, index, macro x, y, z
  std::vector<unsigned char> records;          // every persistent block's live records
  int outsideStart = 0;
  int outsideCount = 0;
  bool operator==(const Snapshot& o) const {
    return cells == o.cells && records == o.records && outsideStart == o.outsideStart &&
           outsideCount == o.outsideCount;
  }
};

Snapshot snapshot(const ZyPs3dHashGrid& grid, const ZyParticleSystem& ps) {
  Snapshot s;
  for (const Cell* c : grid.occupiedCells) {
    const ZyCoord3D m = macroOf(grid, c);
    s.cells.push_back({c->start, c->count, c->id, c->index, m.x, m.y, m.z, 0});
  }
  for (int k = 0; k < ps.persistentStructCount; ++k) {
    const auto& b = ps.structData[ps.persistentStructs[k]];
    s.records.insert(s.records.end(), b.data, b.data + static_cast<size_t>(b.stride) * ps.particleCount);
  }
  s.outsideStart = grid.getOutOfGridCell()->start;
  s.outsideCount = grid.getOutOfGridCell()->count;
  return s;
}

// The invariants of a rebuild: one list through all macro cells in occupiedCells' order, ranges
// from 0 in list order with the out-of-grid range last, distinct ids, and every particle of a
// range inside its cell. ids[] maps a particle id to its position before the rebuild.
void expectSorted(const ZyPs3dHashGrid& grid, ZyParticleSystem* ps, const std::map<int, std::array<float, 3>>& before,
                  int expectedOutside) {
  const Cell* c = grid.firstOccupiedCell;
  int next = 0;
  std::vector<int> ids;
  for (size_t k = 0; k < grid.occupiedCells.size(); ++k, c = c->next) {
    ASSERT_EQ(c, grid.occupiedCells[k]) << "list and array differ at " << k;
    ASSERT_GT(c->count, 0);
    EXPECT_EQ(c->start, next);
    next += c->count;
    ids.push_back(c->id);
    for (int i = c->start; i < c->start + c->count; ++i) {
      int m[3], u[3];
      grid.computeMacroMicroCellCoords(position(ps, i), m[0], m[1], m[2], u[0], u[1], u[2]);
      ASSERT_EQ(grid.getMacroCell(ZyCoord3D(m[0], m[1], m[2])), c->grid) << "particle " << i;
      ASSERT_EQ((u[2] * int(grid.microDims[1]) + u[1]) * int(grid.microDims[0]) + u[0], c->index) << "particle " << i;
    }
  }
  EXPECT_EQ(c, nullptr);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "ids repeat";
  EXPECT_EQ(grid.getOutOfGridCell()->start, expectedOutside ? next : 0);
  EXPECT_EQ(grid.getOutOfGridCell()->count, expectedOutside);
  EXPECT_EQ(next + expectedOutside, ps->particleCount);
  // Each particle kept its own position: the id property travelled with it.
  ASSERT_EQ(before.size(), static_cast<size_t>(ps->particleCount));
  for (int i = 0; i < ps->particleCount; ++i) {
    const float* p = position(ps, i);
    const std::array<float, 3>& q = before.at(particleId(ps, i));
    ASSERT_EQ(std::memcmp(p, q.data(), sizeof q), 0) << "particle " << i;
  }
}

std::map<int, std::array<float, 3>> positionsById(ZyParticleSystem* ps) {
  std::map<int, std::array<float, 3>> m;
  for (int i = 0; i < ps->particleCount; ++i) {
    const float* p = position(ps, i);
    m[particleId(ps, i)] = {p[0], p[1], p[2]};
  }
  return m;
}

// A system holding cloud, bound to a hash grid of 8³ micro cells of size (macro cell 0 centred
// on the origin), rebuilt once. The grid is not the system's: both go with the scene.
struct HashScene {
  HashScene(const std::vector<Vec3>& cloud, float size, const double* boxMin = nullptr, const double* boxMax = nullptr)
      : ps(makeSystem(cloud)), grid(ZyMath::Vector3T<double>(0.0, 0.0, 0.0), kDims8, size, 0) {
    if (boxMin) grid.setGridBBox(boxMin, boxMax);
    grid.setParticleSystem(ps);
    grid.updateCellsImpl();
  }
  ~HashScene() { delete ps; }
  HashScene(const HashScene&) = delete;
  HashScene& operator=(const HashScene&) = delete;

  ZyParticleSystem* ps;
  ZyPs3dHashGrid grid;
};

class ZyPs3dHashGridTest : public ::testing::Test {
 protected:
  void TearDown() override { Zy::ZyFrame::release(); }
};

// ---- The cloud, serial and on the pool ----

struct CloudCase {
  const char* name;
  bool boxed;  // limited to [-1, 1]³, 5 % outside
};
void PrintTo(const CloudCase& c, std::ostream* os) { *os << c.name; }

class ZyPs3dHashGridCloudTest : public ZyPs3dHashGridTest, public ::testing::WithParamInterface<CloudCase> {};

// 10,000 particles, micro cells of 0.1 in macro cells of 8³; a second rebuild after a drift.
TEST_P(ZyPs3dHashGridCloudTest, OneAndFourThreadsAgreeBitForBit) {
  const std::vector<Vec3> cloud = seededCloud(2024, 10000, 1.0172);
  int outside = 0;
  for (const Vec3& p : cloud)
    outside += std::fabs(p[0]) > 1.0 || std::fabs(p[1]) > 1.0 || std::fabs(p[2]) > 1.0;
  ASSERT_GT(outside, 350);
  ASSERT_LT(outside, 650);

  Snapshot first[2], second[2];
  const int threads[2] = {1, 4};
  for (int run = 0; run < 2; ++run) {
    Zy::ZyFrame::instance()->setMaxThreadCount(threads[run]);
    ZyParticleSystem* ps = makeSystem(cloud);
    auto* grid = new ZyPs3dHashGrid(ZyMath::Vector3T<double>(0.0, 0.0, 0.0), kDims8, 0.1f, 4);
    if (GetParam().boxed) {
      const double lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
      grid->setGridBBox(lo, hi);
    }
    ps->setGrid(grid);
    EXPECT_EQ(grid->workUnits.size(), threads[run] > 1 ? size_t(4) : size_t(0));
    auto before = positionsById(ps);
    ps->updateGrid(true);
    ASSERT_GE(grid->getMacroCellCount(), size_t(8));
    expectSorted(*grid, ps, before, GetParam().boxed ? outside : 0);
    // The out-of-grid range keeps the particles' order (ids were given in that order).
    const Cell* out = grid->getOutOfGridCell();
    for (int i = out->start + 1; i < out->start + out->count; ++i)
      ASSERT_LT(particleId(ps, i - 1), particleId(ps, i)) << "slot " << i;
    first[run] = snapshot(*grid, *ps);

    // Every particle drifts by its own small step; the previous order is mostly kept.
    for (int i = 0; i < ps->particleCount; ++i) {
      float* p = position(ps, i);
      const int id = particleId(ps, i);
      for (int a = 0; a < 3; ++a) p[a] += 0.002f * float((id * (a + 3)) % 17 - 8);
    }
    before = positionsById(ps);
    ps->updateGrid(true);
    if (!GetParam().boxed) expectSorted(*grid, ps, before, 0);
    second[run] = snapshot(*grid, *ps);
    delete ps;
  }
  EXPECT_TRUE(first[0] == first[1]);
  EXPECT_TRUE(second[0] == second[1]);
}

INSTANTIATE_TEST_SUITE_P(Clouds, ZyPs3dHashGridCloudTest,
                         ::testing::Values(CloudCase{"Unbounded", false}, CloudCase{"Boxed", true}),
                         [](const ::testing::TestParamInfo<CloudCase>& info) { return info.param.name; });

// A nearly sorted run (the usual case from one step to the next) splits off little per pass:
// one macro cell of 24³ micro cells with a particle in each, two particles swapped. The rebuild
// runs on a thread with a 128 KB stack, which a recursion as deep as the run (13,824 levels)
// would overflow.
TEST_F(ZyPs3dHashGridTest, ANearlySortedRunSortsInLittleStack) {
  const unsigned int dims[3] = {24, 24, 24};
  std::vector<Vec3> cloud;
  for (int k = 0; k < 24; ++k)
    for (int j = 0; j < 24; ++j)
      for (int i = 0; i < 24; ++i) cloud.push_back({(i + 0.5) * 0.1 - 1.2, (j + 0.5) * 0.1 - 1.2, (k + 0.5) * 0.1 - 1.2});
  ZyParticleSystem* ps = makeSystem(cloud);
  ZyPs3dHashGrid grid(ZyMath::Vector3T<double>(0.0, 0.0, 0.0), dims, 0.1f, 1);
  grid.setParticleSystem(ps);
  grid.updateCellsImpl();
  ASSERT_EQ(grid.getMacroCellCount(), size_t(1));
  ASSERT_EQ(grid.occupiedCells.size(), cloud.size());
  for (int a = 0; a < 3; ++a) std::swap(position(ps, 1000)[a], position(ps, 9000)[a]);
  const auto before = positionsById(ps);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 128 * 1024), 0);
  pthread_t thread;
  auto rebuild = [](void* g) -> void* {
    static_cast<ZyPs3dHashGrid*>(g)->updateCellsImpl();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, rebuild, &grid), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);

  expectSorted(grid, ps, before, 0);
  EXPECT_EQ(grid.occupiedCells.size(), cloud.size());
  delete ps;
}

// ---- Coordinates ----

struct FaceCase {
  double x;     // on the x axis; y and z sit inside macro cell 0
  int macro;    // expected macro coordinate
  int micro;    // expected micro coordinate
};

// Micro cells of 0.125 in macro cells of 1 centred on 0: macroMin = -0.5, all values exact.
TEST_F(ZyPs3dHashGridTest, APointOnAMicroFaceBelowMacroMinGoesToTheLowerCell) {
  ZyPs3dHashGrid grid(ZyMath::Vector3T<double>(0.0, 0.0, 0.0), kDims8, 0.125f, 0);
  const FaceCase cases[] = {
      {-0.625, -1, 6},   // face between micro 6 and 7 of macro -1: the lower one
      {-0.5, 0, 0},      // macroMin itself: v = 0 belongs to macro 0
      {-1.5, -2, 7},     // the face between macro -2 and -1: the lower macro cell
      {0.625, 1, 1},     // above macroMin a face goes to the upper cell
      {-0.6, -1, 7},     // inside micro cell 7 of macro -1
  };
  for (const FaceCase& c : cases) {
    const float p[3] = {float(c.x), 0.01f, 0.01f};
    int m[3], u[3];
    grid.computeMacroMicroCellCoords(p, m[0], m[1], m[2], u[0], u[1], u[2]);
    EXPECT_EQ(m[0], c.macro) << "x = " << c.x;
    EXPECT_EQ(u[0], c.micro) << "x = " << c.x;
    EXPECT_EQ(m[1], 0);
    EXPECT_EQ(u[1], 4);
  }

  // After a rebuild the particle on the face lies in micro cell 6 of macro cell -1.
  HashScene scene({{-0.625, -0.625, -0.625}}, 0.125f);
  ASSERT_EQ(scene.grid.occupiedCells.size(), size_t(1));
  EXPECT_EQ(scene.grid.occupiedCells[0]->grid, scene.grid.getMacroCell(ZyCoord3D(-1, -1, -1)));
  EXPECT_EQ(scene.grid.occupiedCells[0]->index, (6 * 8 + 6) * 8 + 6);
}

// x = 0 and x = 1024 share a code; the map keeps both, told apart by their coordinates.
TEST_F(ZyPs3dHashGridTest, MacroCoordinatesThatShareACodeStayApart) {
  ASSERT_EQ(ZyCoord3D(0, 0, 0).getCode(), ZyCoord3D(1024, 0, 0).getCode());
  HashScene scene({{0.0, 0.0, 0.0}, {1024.0, 0.0, 0.0}, {1024.1, 0.0, 0.0}}, 0.125f);
  ZyPs3dHashGrid& grid = scene.grid;
  ZyPs3dHashGrid::MacroCell* near = grid.getMacroCell(ZyCoord3D(0, 0, 0));
  ZyPs3dHashGrid::MacroCell* far = grid.getMacroCell(ZyCoord3D(1024, 0, 0));
  ASSERT_NE(near, nullptr);
  ASSERT_NE(far, nullptr);
  EXPECT_NE(near, far);
  EXPECT_EQ(grid.getMacroCellCount(), size_t(2));
  EXPECT_EQ(grid.getMacroCell(ZyCoord3D(-1024, 0, 0)), nullptr);
  // Each holds its own particles: one near the origin, two at x = 1024.
  int nearCount = 0, farCount = 0;
  for (const Cell* c : grid.occupiedCells) (c->grid == near ? nearCount : farCount) += c->count;
  EXPECT_EQ(nearCount, 1);
  EXPECT_EQ(farCount, 2);
  EXPECT_FLOAT_EQ(position(scene.ps, 0)[0], 0.0f);
  // The far macro cell was moved to its place: its box holds x = 1024.
  float lo[3], hi[3];
  far->getGridBBox(lo, hi);
  EXPECT_FLOAT_EQ(lo[0], 1023.5f);
  EXPECT_FLOAT_EQ(hi[0], 1024.5f);
}

// A macro cell that loses its particles leaves the map in the same rebuild and is the one
// reused, moved to its new place, when particles come back.
TEST_F(ZyPs3dHashGridTest, AnEmptiedMacroCellReturnsThroughTheFreeList) {
  HashScene scene({{0.0, 0.0, 0.0}, {3.0, 0.0, 0.0}}, 0.125f);
  ZyPs3dHashGrid& grid = scene.grid;
  ZyParticleSystem* ps = scene.ps;
  EXPECT_EQ(grid.getMacroCellCount(), size_t(2));
  EXPECT_EQ(grid.getFreeMacroCellCount(), size_t(0));
  ZyPs3dHashGrid::MacroCell* leaving = grid.getMacroCell(ZyCoord3D(3, 0, 0));
  ASSERT_NE(leaving, nullptr);

  for (int i = 0; i < 2; ++i)
    if (position(ps, i)[0] > 1.0f) position(ps, i)[0] = 0.25f;
  grid.updateCellsImpl();
  EXPECT_EQ(grid.getMacroCellCount(), size_t(1));
  EXPECT_EQ(grid.getMacroCell(ZyCoord3D(3, 0, 0)), nullptr);
  ASSERT_EQ(grid.getFreeMacroCellCount(), size_t(1));
  EXPECT_EQ(grid.freeMacroCells[0], leaving);

  position(ps, 1)[0] = -5.0f;
  grid.updateCellsImpl();
  EXPECT_EQ(grid.getFreeMacroCellCount(), size_t(0));
  EXPECT_EQ(grid.getMacroCell(ZyCoord3D(-5, 0, 0)), leaving);
  float lo[3], hi[3];
  leaving->getGridBBox(lo, hi);
  EXPECT_FLOAT_EQ(lo[0], -5.5f);
  EXPECT_FLOAT_EQ(hi[0], -4.5f);
  ASSERT_EQ(grid.occupiedCells.size(), size_t(2));
  EXPECT_EQ(grid.occupiedCells[0]->grid, leaving);  // x = -5 sorts first
}

// User bytes reach every macro cell: those made up front, and one made later for a third
// occupied macro cell; a second request is refused and keeps the first buffers.
TEST_F(ZyPs3dHashGridTest, CellUserDataReachesEveryMacroCell) {
  ZyParticleSystem* ps = makeSystem({{0.0, 0.0, 0.0}, {3.0, 0.0, 0.0}, {-3.0, 0.0, 0.0}});
  ZyPs3dHashGrid grid(ZyMath::Vector3T<double>(0.0, 0.0, 0.0), kDims8, 0.125f, 2);
  ASSERT_TRUE(grid.createCellUserData(4));
  ASSERT_EQ(grid.freeMacroCells.size(), size_t(2));
  const uint8_t* first = grid.freeMacroCells[0]->cellUserData;
  EXPECT_NE(first, nullptr);
  EXPECT_FALSE(grid.createCellUserData(8));
  EXPECT_EQ(grid.freeMacroCells[0]->cellUserData, first);
  grid.setParticleSystem(ps);
  grid.updateCellsImpl();
  ASSERT_EQ(grid.getMacroCellCount(), size_t(3));
  for (const Cell* c : grid.occupiedCells) {
    EXPECT_NE(c->grid->cellUserData, nullptr);
    EXPECT_EQ(c->grid->cellUserDataSize, 4u);
  }
  delete ps;
}

// The default box is the whole range of macro coordinates: not bounded (no particle is tested
// against the box), its inner range from -32768 to the last macro cell wholly inside, and the
// out-of-grid coordinate beyond every coordinate a particle can have.
TEST_F(ZyPs3dHashGridTest, TheDefaultBoxIsUnbounded) {
  struct Case {
    double centre;
    float size;
  };
  for (const Case& c : {Case{0.0, 0.1f}, Case{0.405, 0.1f}, Case{-1000.0, 0.05f}, Case{3.0, 1.0f}}) {
    ZyPs3dHashGrid grid(ZyMath::Vector3T<double>(c.centre, c.centre, c.centre), kDims8, c.size, 0);
    EXPECT_FALSE(grid.bounded) << c.centre << " " << c.size;
    EXPECT_FALSE(grid.checkAllPositions);
    EXPECT_EQ(grid.innerMin, ZyCoord3D(-32768, -32768, -32768));
    float lo[3], hi[3];
    grid.getMacroCellBBox(lo, hi, grid.innerMax.x, grid.innerMax.y, grid.innerMax.z);
    for (int a = 0; a < 3; ++a) EXPECT_LE(hi[a], grid.gridMax[a]);
    grid.getMacroCellBBox(lo, hi, grid.innerMax.x + 1, grid.innerMax.y + 1, grid.innerMax.z + 1);
    for (int a = 0; a < 3; ++a) EXPECT_GT(hi[a], grid.gridMax[a]);
    EXPECT_EQ(grid.outOfGridCoord, ZyCoord3D(32767, 32767, 32767));
  }
}

// ---- Out of grid ----

// Records made out of order are inserted after their equals: inside particles first, the
// outside ones after them in their own order.
TEST_F(ZyPs3dHashGridTest, OutsideParticlesFollowInTheirOrder) {
  const double lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
  HashScene scene({{5.0, 0.0, 0.0}, {0.5, 0.0, 0.0}, {-5.0, 0.0, 0.0}, {-0.5, 0.0, 0.0}, {0.0, 6.0, 0.0}}, 0.1f,
                  lo, hi);
  EXPECT_EQ(scene.grid.getOutOfGridCell()->start, 2);
  EXPECT_EQ(scene.grid.getOutOfGridCell()->count, 3);
  EXPECT_FLOAT_EQ(position(scene.ps, 0)[0], -0.5f);  // macro -1 before macro 0
  EXPECT_FLOAT_EQ(position(scene.ps, 1)[0], 0.5f);
  EXPECT_FLOAT_EQ(position(scene.ps, 2)[0], 5.0f);
  EXPECT_FLOAT_EQ(position(scene.ps, 3)[0], -5.0f);
  EXPECT_FLOAT_EQ(position(scene.ps, 4)[1], 6.0f);
}

TEST_F(ZyPs3dHashGridTest, AllOutsideAFiniteBoxMakesNoRun) {
  const double lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
  HashScene scene({{5.0, 0.0, 0.0}, {-5.0, 0.0, 0.0}, {0.5, 0.5, 7.0}}, 0.1f, lo, hi);
  ZyPs3dHashGrid& grid = scene.grid;
  EXPECT_TRUE(grid.bounded);
  EXPECT_TRUE(grid.occupiedMacroCoords.empty());
  EXPECT_TRUE(grid.occupiedCells.empty());
  EXPECT_EQ(grid.firstOccupiedCell, nullptr);
  EXPECT_EQ(grid.getMacroCellCount(), size_t(0));
  EXPECT_EQ(grid.getOutOfGridCell()->start, 0);
  EXPECT_EQ(grid.getOutOfGridCell()->count, 3);
  float bmin[3], bmax[3];
  EXPECT_FALSE(grid.getBBox(bmin, bmax));
  // The data stayed where it was: the out-of-grid range is the particles in their order.
  EXPECT_FLOAT_EQ(position(scene.ps, 0)[0], 5.0f);
  EXPECT_FLOAT_EQ(position(scene.ps, 1)[0], -5.0f);
  EXPECT_FLOAT_EQ(position(scene.ps, 2)[2], 7.0f);
}

// NaN, infinities and positions beyond the macro coordinate range are out of grid in the
// default (unlimited) box; the finite particle beside them is sorted as usual.
TEST_F(ZyPs3dHashGridTest, NonFiniteAndFarPositionsAreOutOfGrid) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Vec3> cloud = {{nan, 0, 0}, {0.2, 0.2, 0.2}, {inf, 0, 0}, {0, -inf, 0},
                                   {1e30, 0, 0}, {0, 0, -3e9},   {0, 1e6, 0}};
  // addParticle refuses what is not finite; the positions are written in place.
  HashScene scene(std::vector<Vec3>(cloud.size(), Vec3{0, 0, 0}), 0.1f);
  ZyPs3dHashGrid& grid = scene.grid;
  ZyParticleSystem* ps = scene.ps;
  for (size_t i = 0; i < cloud.size(); ++i)
    for (int a = 0; a < 3; ++a) position(ps, int(i))[a] = float(cloud[i][a]);
  grid.updateCellsImpl();
  // 1e6 / 0.8 = 1.25e6 macro cells away: beyond the range of 32767.
  EXPECT_EQ(grid.getOutOfGridCell()->count, 6);
  EXPECT_EQ(grid.getOutOfGridCell()->start, 1);
  ASSERT_EQ(grid.occupiedCells.size(), size_t(1));
  EXPECT_EQ(grid.occupiedCells[0]->start, 0);
  EXPECT_FLOAT_EQ(position(ps, 0)[0], 0.2f);
  EXPECT_EQ(grid.getMacroCellCount(), size_t(1));
  float bmin[3], bmax[3];
  ASSERT_TRUE(grid.getBBox(bmin, bmax));
  EXPECT_LT(bmax[0] - bmin[0], 1.0f);
}

// ---- Faults mended ----

// A grid handed to a system before its build is bound by the first rebuild after the build.
TEST_F(ZyPs3dHashGridTest, AnUnbuiltSystemIsBoundAtTheFirstRebuildAfterBuild) {
  auto* ps = new ZyParticleSystem(16, ZyParticleSystem::kMemoryLayoutSeparate);
  auto* grid = new ZyPs3dHashGrid(ZyMath::Vector3T<double>(0.0, 0.0, 0.0), kDims8, 0.1f, 2);
  ps->setGrid(grid);
  EXPECT_EQ(grid->particleSystem, nullptr);
  EXPECT_EQ(grid->hashData, nullptr);
  ps->build();
  const double p[3] = {0.31, -0.42, 0.05}, v[3] = {0, 0, 0};
  ps->addParticle(p, v);
  ps->addParticle(v, v);
  ps->initAddedParticles();
  ps->updateGrid(true);
  EXPECT_EQ(grid->particleSystem, ps);
  ASSERT_NE(grid->hashData, nullptr);
  EXPECT_EQ(grid->occupiedCells.size(), size_t(2));
  EXPECT_EQ(grid->getOutOfGridCell()->count, 0);
  delete ps;
}

// A rebuild without particles empties the map into the free list and writes the empty box.
TEST_F(ZyPs3dHashGridTest, ARebuildWithoutParticlesEmptiesTheMapAndTheBox) {
  HashScene scene({{0.0, 0.0, 0.0}, {3.0, 0.0, 0.0}}, 0.125f);
  ZyPs3dHashGrid& grid = scene.grid;
  ASSERT_EQ(grid.getMacroCellCount(), size_t(2));
  scene.ps->particleCount = 0;
  grid.updateCellsImpl();
  EXPECT_EQ(grid.getMacroCellCount(), size_t(0));
  EXPECT_EQ(grid.getFreeMacroCellCount(), size_t(2));
  EXPECT_TRUE(grid.occupiedCells.empty());
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(grid.psGeometry->min[a], ZyPsGrid::kEmptyBoxValue);
    EXPECT_EQ(grid.psGeometry->max[a], ZyPsGrid::kEmptyBoxValue);
  }
}

// A grid box whose corners overflow the macro coordinates is logged, and the inner range of
// macro cells still lies wholly inside the box.
TEST_F(ZyPs3dHashGridTest, AnOverflowingGridBoxIsLoggedAndTheInnerRangeClamped) {
  ZyTest::LogCapture log(Zy::kLogError);
  ZyPs3dHashGrid grid(ZyMath::Vector3T<double>(0.0, 0.0, 0.0), kDims8, 1e36f, 0);
  ASSERT_GE(log.size(), size_t(1));
  for (const ZyTest::LogEntry& e : log.entries())
    EXPECT_EQ(e.text.rfind("ZyPs3dHashGrid::setGridBBox: Overflow or underflow error during computation of boundary "
                           "coords (",
                           0),
              size_t(0))
        << e.text;
  // Both corners overflow (coordinates -43 and 32767 are logged); the range is narrowed to the
  // macro cells -42 .. 42, each wholly inside the box.
  ASSERT_EQ(log.size(), size_t(2));
  ASSERT_FALSE(grid.checkAllPositions);
  EXPECT_EQ(grid.innerMin, ZyCoord3D(-42, -42, -42));
  EXPECT_EQ(grid.innerMax, ZyCoord3D(42, 42, 42));
  float lo[3], hi[3];
  grid.getMacroCellBBox(lo, hi, grid.innerMin.x, grid.innerMin.y, grid.innerMin.z);
  for (int a = 0; a < 3; ++a) EXPECT_GE(lo[a], grid.gridMin[a]);
  grid.getMacroCellBBox(lo, hi, grid.innerMax.x, grid.innerMax.y, grid.innerMax.z);
  for (int a = 0; a < 3; ++a) EXPECT_LE(hi[a], grid.gridMax[a]);
}

// Bad arguments: one debug line each, and a grid that holds no particle.
TEST_F(ZyPs3dHashGridTest, BadArgumentsAreRefused) {
  const unsigned int zero[3] = {8, 0, 8};
  const unsigned int huge[3] = {1024, 1024, 64};  // 2^26 micro cells
  const std::string ctor =
      "ZyPs3dHashGrid::ZyPs3dHashGrid: micro dimensions must be positive with fewer than 67108864 cells, the cell "
      "size finite and > 0, the position finite and the pool size not negative.\n";
  ZyParticleSystem* ps = makeSystem({{0.1, 0.1, 0.1}});
  struct Case {
    const unsigned int* dims;
    float size;
    double x;
    int pool;
  };
  const Case cases[] = {{zero, 0.1f, 0.0, 0},       {huge, 0.1f, 0.0, 0},
                        {kDims8, 0.0f, 0.0, 0},
                        {kDims8, -1.0f, 0.0, 0},    {kDims8, std::nanf(""), 0.0, 0},
                        {kDims8, INFINITY, 0.0, 0}, {kDims8, 0.1f, std::nan(""), 0},
                        {kDims8, 0.1f, 0.0, -1},    {nullptr, 0.1f, 0.0, 0}};
  for (const Case& c : cases) {
    ZyTest::LogCapture log;
    ZyPs3dHashGrid grid(ZyMath::Vector3T<double>(c.x, 0.0, 0.0), c.dims, c.size, c.pool);
    EXPECT_EQ(log.size(), size_t(1));
    EXPECT_TRUE(log.contains(ctor, Zy::kLogDebug));
    grid.setParticleSystem(ps);
    grid.updateCellsImpl();
    EXPECT_TRUE(grid.occupiedCells.empty());
    EXPECT_EQ(grid.getOutOfGridCell()->count, 1);
    grid.setParticleSystem(nullptr, false);
  }
  ZyPs3dHashGrid grid(ZyMath::Vector3T<double>(0.0, 0.0, 0.0), kDims8, 0.1f, 0);
  const double lo[3] = {-1, -1, -1}, bad[3] = {1, std::nan(""), 1};
  EXPECT_TRUE(ZyTest::logsOnlyDebug("ZyPs3dHashGrid::setGridBBox: Input is null.\n",
                                    [&] { grid.setGridBBox(nullptr, lo); }));
  EXPECT_TRUE(ZyTest::logsOnlyDebug("ZyPs3dHashGrid::setGridBBox: the box must be finite.\n",
                                    [&] { grid.setGridBBox(lo, bad); }));
  delete ps;
}

// The statistics read the out-of-grid cell and call the total unbounded.
TEST_F(ZyPs3dHashGridTest, PrintStatsCountsTheOutOfGridCellAndAnUnboundedTotal) {
  const double lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
  HashScene scene({{0.01, 0.01, 0.01}, {0.02, 0.02, 0.02}, {0.31, 0.01, 0.01}, {9.0, 0.0, 0.0}}, 0.1f, lo, hi);
  scene.ps->setName("cloud");
  ZyTest::LogCapture log;
  scene.grid.printStats();
  std::string text;
  for (const ZyTest::LogEntry& e : log.entries()) text += e.text;
  EXPECT_EQ(text,
            "ParticleSystem cloud grid stats: \n"
            "  number of occupied cells = 2, total cell count is unbounded \n"
            "  number of particles outside the grid is = 1 \n"
            "  minimum particle count in a cell = 1 \n"
            "  maximum particle count in a cell = 2 \n"
            "  average particle count in a cell = 1 \n"
            "\n\n");
}

// ---- In a universe ----

// A system with a hash grid in a stepped universe: the grid's model (not a macro cell's) is in
// the space, and each step's rebuild keeps the geometry box around every particle.
TEST_F(ZyPs3dHashGridTest, InAUniverseTheGridsModelStandsForTheSystem) {
  auto* universe = new Zy::ZyUniverse(100, 100, nullptr);
  Zy::ZyFrame::instance()->addUniverse(universe);
  const std::vector<Vec3> cloud = seededCloud(5, 500, 2.0);
  auto* ps = new ZyParticleSystem(500, ZyParticleSystem::kMemoryLayoutSeparate);
  ps->build();
  const double still[3] = {0, 0, 0};
  for (const Vec3& p : cloud) ps->addParticle(p.data(), still);
  auto* grid = new ZyPs3dHashGrid(ZyMath::Vector3T<double>(0.0, 0.0, 0.0), kDims8, 0.1f, 4);
  ps->setGrid(grid);
  universe->addExtension(ps);
  for (int i = 0; i < 3; ++i) Zy::ZyFrame::instance()->step();
  EXPECT_EQ(grid->getUniverse(), universe);
  EXPECT_NE(QelcModelGetSpace(grid->model), nullptr);
  ASSERT_GT(grid->getMacroCellCount(), size_t(1));
  EXPECT_EQ(QelcModelGetSpace(grid->occupiedCells[0]->grid->model), nullptr);
  int sorted = 0;
  for (const Cell* c : grid->occupiedCells) sorted += c->count;
  EXPECT_EQ(sorted, 500);
  for (int i = 0; i < ps->particleCount; ++i)
    for (int a = 0; a < 3; ++a) {
      EXPECT_LE(grid->psGeometry->min[a], position(ps, i)[a]);
      EXPECT_GE(grid->psGeometry->max[a], position(ps, i)[a]);
    }
  delete ps;
}

// ---- Queries ----

// A box query over two macro cells returns the occupied cells of both in macro order; a query
// around a cell finds the cell; one outside the occupied box adds nothing and keeps the
// caller's entries.
TEST_F(ZyPs3dHashGridTest, BoxQueriesWalkTheMacroCellsInOrder) {
  HashScene scene({{0.0625, 0.0625, 0.0625}, {1.0625, 0.0625, 0.0625}}, 0.125f);
  const ZyPs3dHashGrid& grid = scene.grid;
  ZyPsGrid::CellList out;
  const float lo[3] = {-0.1f, -0.1f, -0.1f}, hi[3] = {1.2f, 0.2f, 0.2f};
  grid.getProximityCell(lo, hi, out);
  ASSERT_EQ(out.size(), size_t(2));
  EXPECT_EQ(out[0], grid.occupiedCells[0]);
  EXPECT_EQ(out[1], grid.occupiedCells[1]);

  out.clear();
  grid.getProximityCell(grid.occupiedCells[0], 0.01f, out);
  ASSERT_EQ(out.size(), size_t(1));
  EXPECT_EQ(out[0], grid.occupiedCells[0]);

  const float farLo[3] = {50, 50, 50}, farHi[3] = {51, 51, 51};
  grid.getProximityCell(farLo, farHi, out);
  EXPECT_EQ(out.size(), size_t(1));
}

// Null, and the out-of-grid cell (it lies in no macro cell), have no position: each query
// through them is refused with one debug line and writes nothing.
TEST_F(ZyPs3dHashGridTest, QueriesThroughACellWithoutMacroCellAreRefused) {
  const double boxLo[3] = {-1, -1, -1}, boxHi[3] = {1, 1, 1};
  HashScene scene({{0.0625, 0.0625, 0.0625}, {9.0, 0.0, 0.0}}, 0.125f, boxLo, boxHi);
  const ZyPs3dHashGrid& grid = scene.grid;
  const Cell* outside = grid.getOutOfGridCell();
  ASSERT_EQ(outside->count, 1);
  const std::string tail = ": the cell is null or lies in no macro cell.\n";
  for (const Cell* cell : {outside, static_cast<const Cell*>(nullptr)}) {
    float centre[3] = {7, 7, 7};
    double lo[3] = {7, 7, 7}, hi[3] = {7, 7, 7};
    ZyPsGrid::CellList out;
    EXPECT_TRUE(ZyTest::logsOnlyDebug("ZyPs3dHashGrid::getCellPos" + tail, [&] { grid.getCellPos(cell, centre); }));
    EXPECT_TRUE(ZyTest::logsOnlyDebug("ZyPs3dHashGrid::getCellBBox" + tail, [&] { grid.getCellBBox(cell, lo, hi); }));
    EXPECT_TRUE(ZyTest::logsOnlyDebug("ZyPs3dHashGrid::getProximityCell" + tail,
                                      [&] { grid.getProximityCell(cell, 0.1f, out); }));
    EXPECT_EQ(centre[0], 7.0f);
    EXPECT_EQ(lo[0], 7.0);
    EXPECT_EQ(hi[0], 7.0);
    EXPECT_TRUE(out.empty());
  }
  EXPECT_TRUE(ZyTest::logsOnlyDebug("ZyPs3dHashGrid::getGridPosition: Output is null.\n",
                                    [&] { grid.getGridPosition(nullptr); }));
}

}  // namespace
