// The hash grid's data arrays: late registration, the copies of a shared vertex kept equal by
// boundary writes and by the sync of a new block, the saved state, and refused misuse.
#include <Zy/ZyHashGrid3D>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "support/LogCapture.h"

namespace {

using Zy::ZyCoord3D;
using Zy::ZyHashGrid3D;
using Vec3 = ZyHashGrid3D::Vec3;
using MicroCell = ZyHashGrid3D::MicroCell;
using MacroCell = ZyHashGrid3D::MacroCell;

// n (4, 4, 4), h 1: five vertices per axis in each block.
class GridData : public ::testing::Test {
 protected:
  // Four cells per axis give 4·4·4 = 64 cells and 5·5·5 = 125 vertices in a block.
  static constexpr uint32_t kN[3] = {4, 4, 4};
  // The last vertex index on an axis. It is the same grid vertex as index 0 of the next block on
  // that axis, so both blocks store a copy.
  static constexpr uint32_t kTop = 4;
  // Not zero, so a vertex set from the initial value differs from one in an array registered
  // without a value.
  static constexpr float kInit = 7.0f;

  // Reads the block's own storage directly instead of through an accessor, so a test sees the copy
  // of exactly this block. The elements are untyped bytes, hence the memcpy.
  float at(const MacroCell* c, size_t id, uint32_t a, uint32_t b, uint32_t d) const {
    float v;
    std::memcpy(&v, c->vertexData[id].element(c->vertexIndexOf(a, b, d)), sizeof v);
    return v;
  }
  // A distinct value at every vertex of the block: 1000·(block number) + vertex index.
  void fill(MacroCell* c, size_t id, float base) {
    const size_t count = c->vertexData[id].getCount();
    std::vector<float> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = base + static_cast<float>(i);
    // A failed ASSERT leaves just this helper; the calling test goes on, with the failure
    // recorded.
    ASSERT_TRUE(c->vertexData[id].setAllData(sizeof(float), count, values.data()));
  }

  // Three blocks wait in the pool from the start, so the tests that make few blocks reuse pooled
  // ones.
  ZyHashGrid3D grid{Vec3(0, 0, 0), kN, 1.0, 3};
};

// One block is live and others are still pooled when the arrays are registered. Both kinds must
// get the arrays, since a pooled block can go live at any later time.
TEST_F(GridData, ArraysRegisteredLateReachLiveAndPooledBlocks) {
  MacroCell* live = grid.getOrCreateMacroCell(ZyCoord3D(0, 0, 0));
  EXPECT_EQ(grid._createVertexDataArray(sizeof(float), &kInit, "phi"), 0u);
  // A name may be used twice; each registration still gets its own id. A null initial value means
  // zeros, as the read of array 1 below shows.
  EXPECT_EQ(grid._createVertexDataArray(sizeof(float), nullptr, "phi"), 1u);
  const int32_t cellInit = -1;
  // Cell arrays are numbered apart from vertex arrays, so this one starts at id 0 again.
  EXPECT_EQ(grid._createCellDataArray(sizeof(int32_t), &cellInit, "slot"), 0u);
  // No array here has id 99, so the lookup has to write the result for the next check to pass.
  uint32_t id = 99;
  EXPECT_TRUE(grid.getVertexDataArrayID("phi", id));
  EXPECT_EQ(id, 0u);  // the first of the two
  EXPECT_FALSE(grid.getVertexDataArrayID("other", id));
  EXPECT_TRUE(grid.getCellDataArrayID("slot", id));
  EXPECT_EQ(id, 0u);

  MacroCell* pooled = grid.getOrCreateMacroCell(ZyCoord3D(5, 5, 5));  // taken from the pool
  for (MacroCell* c : {live, pooled}) {
    ASSERT_EQ(c->vertexData.size(), 2u);
    ASSERT_EQ(c->cellData.size(), 1u);
    EXPECT_EQ(c->vertexData[0].getCount(), 125u);
    EXPECT_EQ(c->cellData[0].getCount(), 64u);
    // Index 4 on the third axis lies on the block's far face, so the initial value is checked on a
    // shared vertex too.
    EXPECT_EQ(at(c, 0, 2, 3, 4), kInit);
    EXPECT_EQ(at(c, 1, 2, 3, 4), 0.0f);
    int32_t slot;
    ZyHashGrid3D::CellDataAccessor(c->microCellAt(1, 2, 3), 0).read(sizeof slot, &slot);
    EXPECT_EQ(slot, -1);
  }
}

TEST_F(GridData, BoundaryWriteAtTheFarCornerReachesEveryCopy) {
  const size_t phi = grid._createVertexDataArray(sizeof(float), &kInit, "");
  MacroCell* zero = grid.getOrCreateMacroCell(ZyCoord3D(0, 0, 0));
  // Corner (nx, ny, nz) is vertex 7 of micro cell (3, 3, 3).
  const MicroCell* cell = zero->microCellAt(3, 3, 3);

  // Only +x live: only that copy changes.
  MacroCell* east = grid.getOrCreateMacroCell(ZyCoord3D(1, 0, 0));
  // A corner is shared by at most eight blocks. Without the cell's own block seven remain, which
  // is the most getAdjacentMacroCells has to store here.
  MacroCell* adjacent[7];
  uint32_t count = 0;
  grid.getAdjacentMacroCells(cell, MicroCell::kVertex111, adjacent, count);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(adjacent[0], east);
  const float one = 1.5f;
  EXPECT_TRUE(ZyHashGrid3D::VertexDataAccessor(cell, phi).write(MicroCell::kVertex111, sizeof one, &one));
  EXPECT_EQ(at(zero, phi, kTop, kTop, kTop), one);
  // The x index changes from 4 to 0 in the block to the east, while y and z stay at 4.
  EXPECT_EQ(at(east, phi, 0, kTop, kTop), one);
  // One vertex further down the shared face: the write must copy a single vertex, not the whole
  // face or edge.
  EXPECT_EQ(at(east, phi, 0, kTop, kTop - 1), kInit);
  EXPECT_EQ(at(zero, phi, kTop, kTop, kTop - 1), kInit);

  // All seven live.
  MacroCell* others[7];
  int n = 0;
  // The seven blocks around the corner, without block (0, 0, 0) itself. The one at (1, 0, 0) is
  // already live and is returned as it is.
  for (int z = 0; z <= 1; ++z)
    for (int y = 0; y <= 1; ++y)
      for (int x = 0; x <= 1; ++x)
        if (x || y || z) others[n++] = grid.getOrCreateMacroCell(ZyCoord3D(x, y, z));
  grid.getAdjacentMacroCells(cell, MicroCell::kVertex111, adjacent, count);
  EXPECT_EQ(count, 7u);
  const float two = -2.25f;
  ZyHashGrid3D::VertexDataAccessor(cell, phi).write(MicroCell::kVertex111, sizeof two, &two);
  for (MacroCell* c : others) {
    const ZyCoord3D& o = c->coordinate;
    // An axis on which the block is offset by 1 sees the corner at index 0, any other axis at
    // index 4. Block (1, 0, 1), for example, holds it at (0, 4, 0).
    EXPECT_EQ(at(c, phi, o.x ? 0 : kTop, o.y ? 0 : kTop, o.z ? 0 : kTop), two) << o.x << o.y << o.z;
  }
  // An interior micro cell writes only its own block (normal technique).
  const float three = 3.0f;
  ZyHashGrid3D::VertexDataAccessor(zero->microCellAt(1, 1, 1), phi).write(MicroCell::kVertex000, sizeof three, &three);
  float back = 0.0f;
  // Vertex 000 of cell (1, 1, 1) and vertex 111 of cell (0, 0, 0) are the same block vertex (1, 1,
  // 1), so the value comes back through another cell without any copying.
  ZyHashGrid3D::VertexDataAccessor(zero->microCellAt(0, 0, 0), phi).read(MicroCell::kVertex111, sizeof back, &back);
  EXPECT_EQ(back, three);
}

// With all 26 neighbours live, a write at any corner of any micro cell reaches exactly the blocks
// that hold that vertex (1 inside, 2 on a face, 4 on an edge, 8 at a corner) and nothing else.
TEST_F(GridData, AWriteReachesEveryBlockHoldingTheVertexAndNoOtherVertex) {
  const size_t phi = grid._createVertexDataArray(sizeof(float), &kInit, "");
  for (int x = -1; x <= 1; ++x)
    for (int y = -1; y <= 1; ++y)
      for (int z = -1; z <= 1; ++z) grid.getOrCreateMacroCell(ZyCoord3D(x, y, z));
  struct Case {
    uint32_t cell[3];
    uint32_t vertex;
    // Counts the written block too, so it is one more than the number of adjacent blocks.
    int holders;
  };
  // The holders follow from cell index plus vertex bit on each axis: an index of 0 or 4 doubles
  // the count. Cell (3, 3, 1) with vertex 110 gives (4, 4, 1), two boundary axes, so 4 blocks.
  // Cell (0, 1, 1) touches the boundary, but its vertex 100 is (1, 1, 1), inside, so 1 block.
  const Case cases[] = {
      {{0, 0, 0}, MicroCell::kVertex000, 8}, {{3, 3, 3}, MicroCell::kVertex111, 8},
      {{3, 3, 1}, MicroCell::kVertex110, 4}, {{1, 0, 3}, MicroCell::kVertex101, 4},
      {{0, 2, 1}, MicroCell::kVertex000, 2}, {{2, 3, 2}, MicroCell::kVertex011, 2},
      {{0, 1, 1}, MicroCell::kVertex100, 1}, {{1, 1, 1}, MicroCell::kVertex000, 1},
  };
  const float value = -3.5f;
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "cell " << k.cell[0] << k.cell[1] << k.cell[2] << " vertex " << k.vertex);
    // Each case starts from the initial value in all blocks; otherwise copies written by the case
    // before would be taken for stray writes.
    for (MacroCell* c : grid.getMacroCells()) ASSERT_TRUE(c->vertexData[phi].reset(sizeof kInit, &kInit));
    const MicroCell* cell = grid.getMacroCell(ZyCoord3D(0, 0, 0))->microCellAt(k.cell[0], k.cell[1], k.cell[2]);
    ASSERT_TRUE(ZyHashGrid3D::VertexDataAccessor(cell, phi).write(k.vertex, sizeof value, &value));
    int target[3];
    // The written vertex in grid-wide vertex coordinates. Block (0, 0, 0) starts at 0, so its
    // local index needs no shift.
    for (int a = 0; a < 3; ++a) target[a] = int(k.cell[a]) + ((k.vertex & MicroCell::sVertexIDAxisBit[a]) ? 1 : 0);
    int holders = 0;
    for (MacroCell* c : grid.getMacroCells()) {
      // Neighbouring origins are 4 apart while a block has 5 vertices per axis. Block -1 covers -4
      // to 0 and block 0 covers 0 to 4, so both match a target of 0.
      const int origin[3] = {c->coordinate.x * 4, c->coordinate.y * 4, c->coordinate.z * 4};
      for (uint32_t d = 0; d <= kTop; ++d)
        for (uint32_t b = 0; b <= kTop; ++b)
          for (uint32_t a = 0; a <= kTop; ++a) {
            const bool held = origin[0] + int(a) == target[0] && origin[1] + int(b) == target[1] &&
                              origin[2] + int(d) == target[2];
            // Adds 1 for each block that holds the target, as a block can match it at one vertex
            // at most.
            holders += held;
            ASSERT_EQ(at(c, phi, a, b, d), held ? value : kInit)
                << c->coordinate.x << c->coordinate.y << c->coordinate.z << " " << a << b << d;
          }
    }
    EXPECT_EQ(holders, k.holders);
    MacroCell* adjacent[7];
    uint32_t count = 0;
    grid.getAdjacentMacroCells(cell, k.vertex, adjacent, count);
    EXPECT_EQ(int(count), k.holders - 1);
  }
}

// A new block takes the shared face, edge or corner of its only live neighbour and the initial
// value everywhere else.
TEST_F(GridData, NewBlockTakesTheSharedVerticesOfItsNeighbours) {
  // The fixture's grid serves just to get the id. Each case's own grid registers one vertex array
  // in the same way, so the id fits there too.
  const size_t phi = grid._createVertexDataArray(sizeof(float), &kInit, "");
  struct Case {
    const char* what;
    ZyHashGrid3D::Vector3Int offset;  // of the live neighbour from the new block
  };
  const Case cases[] = {
      {"face +x", {1, 0, 0}}, {"face -z", {0, 0, -1}}, {"edge -y -z", {0, -1, -1}},
      {"edge +x +y", {1, 1, 0}}, {"corner +x -y -z", {1, -1, -1}}, {"corner -x -y -z", {-1, -1, -1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A grid of its own for each case, so the neighbour made below is the only live one. With a
    // pool of 0 the blocks are built new.
    ZyHashGrid3D g(Vec3(0, 0, 0), kN, 1.0, 0);
    g._createVertexDataArray(sizeof(float), &kInit, "");
    const int o[3] = {k.offset.x, k.offset.y, k.offset.z};
    MacroCell* nb = g.getOrCreateMacroCell(ZyCoord3D(o[0], o[1], o[2]));
    fill(nb, phi, 1000.0f);
    // Has to come after the fill: the new block copies the shared vertices while it is being
    // created.
    MacroCell* fresh = g.getOrCreateMacroCell(ZyCoord3D(0, 0, 0));
    for (uint32_t d = 0; d <= kTop; ++d)
      for (uint32_t b = 0; b <= kTop; ++b)
        for (uint32_t a = 0; a <= kTop; ++a) {
          const uint32_t v[3] = {a, b, d};
          bool shared = true;
          uint32_t m[3];
          // Works out where the neighbour stores the same vertex. An offset of +1 needs index 4
          // here and maps it to 0, -1 needs 0 and maps it to 4, and 0 keeps the index. For the
          // neighbour at (0, -1, -1), vertex (2, 0, 0) is its (2, 4, 4); vertex (2, 0, 1) is not
          // shared, because its z index is not 0.
          for (int ax = 0; ax < 3; ++ax) {
            if (o[ax] > 0) shared &= v[ax] == kTop, m[ax] = 0;
            else if (o[ax] < 0) shared &= v[ax] == 0, m[ax] = kTop;
            else m[ax] = v[ax];
          }
          const float want = shared ? at(nb, phi, m[0], m[1], m[2]) : kInit;
          ASSERT_EQ(at(fresh, phi, a, b, d), want) << a << " " << b << " " << d;
        }
  }
  (void)grid;
}

// Vertex (4, 4, 2) of the new block has two possible sources: (0, 4, 2) in the face neighbour and
// (0, 0, 2) in the edge neighbour. The order of the sync decides which one counts.
TEST_F(GridData, FaceNeighbourDeliversItsEdgesBeforeTheEdgeNeighbour) {
  const size_t phi = grid._createVertexDataArray(sizeof(float), &kInit, "");
  MacroCell* face = grid.getOrCreateMacroCell(ZyCoord3D(1, 0, 0));
  MacroCell* edge = grid.getOrCreateMacroCell(ZyCoord3D(1, 1, 0));
  fill(face, phi, 1000.0f);
  // The fills give the two blocks different values at the vertices they share, 1000 to 1124
  // against 5000 to 5124, so the result tells which block it came from.
  fill(edge, phi, 5000.0f);
  MacroCell* fresh = grid.getOrCreateMacroCell(ZyCoord3D(0, 0, 0));
  // The (+x, +y) edge comes from the face neighbour.
  EXPECT_EQ(at(fresh, phi, kTop, kTop, 2), at(face, phi, 0, kTop, 2));

  // A corner comes from an edge neighbour before the corner neighbour.
  ZyHashGrid3D g(Vec3(0, 0, 0), kN, 1.0, 0);
  g._createVertexDataArray(sizeof(float), &kInit, "");
  MacroCell* edgeNb = g.getOrCreateMacroCell(ZyCoord3D(1, 1, 0));
  MacroCell* cornerNb = g.getOrCreateMacroCell(ZyCoord3D(1, 1, 1));
  fill(edgeNb, phi, 1000.0f);
  fill(cornerNb, phi, 5000.0f);
  MacroCell* m = g.getOrCreateMacroCell(ZyCoord3D(0, 0, 0));
  // The corner is (0, 0, 4) in the edge neighbour and (0, 0, 0) in the corner neighbour, again
  // with values from ranges that do not overlap.
  EXPECT_EQ(at(m, phi, kTop, kTop, kTop), at(edgeNb, phi, 0, 0, kTop));
  // A vertex along the edge, which the corner neighbour does not hold at all.
  EXPECT_EQ(at(m, phi, kTop, kTop, 1), at(edgeNb, phi, 0, 0, 1));
}

TEST_F(GridData, RestoreBringsBackTheSavedValues) {
  const size_t phi = grid._createVertexDataArray(sizeof(float), &kInit, "");
  MacroCell* zero = grid.getOrCreateMacroCell(ZyCoord3D(0, 0, 0));
  // Restore without a save changes nothing.
  fill(zero, phi, 100.0f);
  grid.restoreState();
  // Sums this small are exact in a float, so the comparison can be exact.
  EXPECT_EQ(at(zero, phi, 1, 2, 3), 100.0f + zero->vertexIndexOf(1, 2, 3));

  grid.saveState();
  fill(zero, phi, 9000.0f);
  // Changed after the save, so the restore has to bring back the flags along with the data.
  zero->flags = 3;
  MacroCell* later = grid.getOrCreateMacroCell(ZyCoord3D(3, 0, 0));
  fill(later, phi, 500.0f);
  grid.restoreState();
  for (uint32_t i = 0; i < 125; ++i) {
    float v;
    std::memcpy(&v, zero->vertexData[phi].element(i), sizeof v);
    ASSERT_EQ(v, 100.0f + i);
  }
  EXPECT_EQ(zero->flags, 0u);
  // A micro cell must still point at its own block after a restore, because accessors and
  // iterators are given nothing but the micro cell and find the block through it.
  EXPECT_EQ(zero->microCells[17].macroCell, zero);
  EXPECT_EQ(at(later, phi, 2, 2, 2), kInit);  // made after the save: reset
  // The state stays: a second restore works too, and a later array survives it.
  fill(zero, phi, 1.0f);
  // The saved state knows nothing of this array. The restore must bring back the first array and
  // leave the block with both, so its array count is late + 1.
  const size_t late = grid._createVertexDataArray(sizeof(double), nullptr, "late");
  grid.restoreState();
  EXPECT_EQ(at(zero, phi, 0, 0, 1), 100.0f + zero->vertexIndexOf(0, 0, 1));
  EXPECT_EQ(zero->vertexData.size(), late + 1);
}

TEST_F(GridData, MisuseIsRefusedAndChangesNothing) {
  const size_t phi = grid._createVertexDataArray(sizeof(float), &kInit, "");
  MacroCell* zero = grid.getOrCreateMacroCell(ZyCoord3D(0, 0, 0));
  const MicroCell* cell = zero->microCellAt(3, 3, 3);
  const float value = 4.0f;
  // Eight bytes against the stride of 4, to trigger the size checks.
  const double wide = 4.0;
  float out = 0.0f;
  struct Case {
    const char* message;
    // A callable rather than a result, so that the call runs inside the loop, after that case's
    // log capture has begun.
    std::function<bool()> call;
  };
  // Each entry breaks one rule that is checked before any data is touched. Vertices run from 0 to
  // 7, so 8 is the first one refused. No cell array is registered, which makes cell id 0 unknown.
  // The setAllData calls pass null, but the stride or the count is refused first: 124 is one short
  // of the 125 vertices.
  const Case cases[] = {
      {"ZyHashGrid3D::VertexDataAccessor::read: vertex 0, size 8 or output is wrong (stride 4).\n",
       [&] { return ZyHashGrid3D::VertexDataAccessor(cell, phi).read(0, sizeof wide, &out); }},
      {"ZyHashGrid3D::VertexDataAccessor::write: vertex 7, size 8 or input is wrong (stride 4).\n",
       [&] { return ZyHashGrid3D::VertexDataAccessor(cell, phi).write(7, sizeof wide, &wide); }},
      {"ZyHashGrid3D::VertexDataAccessor::write: vertex 8, size 4 or input is wrong (stride 4).\n",
       [&] { return ZyHashGrid3D::VertexDataAccessor(cell, phi).write(8, sizeof value, &value); }},
      {"ZyHashGrid3D::CellDataAccessor::CellDataAccessor: data id 0 is unknown.\n",
       [&] { return ZyHashGrid3D::CellDataAccessor(cell, 0).isValid(); }},
      {"ZyHashGrid3D::DataArray::reset: stride of given data has the wrong size.\n",
       [&] { return zero->vertexData[phi].reset(sizeof wide, &wide); }},
      {"ZyHashGrid3D::DataArray::setAllData: stride of given data has the wrong size.\n",
       [&] { return zero->vertexData[phi].setAllData(sizeof wide, 125, nullptr); }},
      {"ZyHashGrid3D::DataArray::setAllData: size of given data is wrong.\n",
       [&] { return zero->vertexData[phi].setAllData(sizeof value, 124, nullptr); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    ZyTest::LogCapture log;
    EXPECT_FALSE(k.call());
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    // One misuse gives one message; a second entry would mean that the call went on after
    // refusing.
    EXPECT_EQ(log.size(), 1u);
  }
  // An unknown vertex id: the accessor refuses once at construction and at every access.
  {
    ZyTest::LogCapture log;
    ZyHashGrid3D::VertexDataAccessor bad(cell, 3);
    EXPECT_FALSE(bad.write(0, sizeof value, &value));
    EXPECT_TRUE(log.contains("ZyHashGrid3D::VertexDataAccessor::VertexDataAccessor: data id 3 is unknown.\n",
                             Zy::kLogDebug));
    EXPECT_TRUE(log.contains("ZyHashGrid3D::VertexDataAccessor::write: no data array (unknown data id).\n"));
  }
  {
    ZyTest::LogCapture log;
    // These two calls return nothing to test, so the log is the evidence that they refused id 4.
    zero->_resetVertexDataArray(4, sizeof value, &value);
    grid._notifyWriteAccess(cell, 7, 4);
    EXPECT_TRUE(log.contains("ZyHashGrid3D::MacroCell::_resetVertexDataArray: given data id is invalid.\n"));
    EXPECT_TRUE(log.contains("ZyHashGrid3D::_notifyWriteAccess: data id 4 is unknown.\n"));
  }
  // Runs after all the refused calls, so a single stray write by any of them to this array would
  // show here.
  for (uint32_t i = 0; i < 125; ++i) {
    float v;
    std::memcpy(&v, zero->vertexData[phi].element(i), sizeof v);
    ASSERT_EQ(v, kInit);
  }
}

}  // namespace
