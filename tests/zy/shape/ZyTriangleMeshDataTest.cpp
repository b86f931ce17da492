// Triangle mesh data: vertex merging, the half-edge build (twins, edge angles, T-junctions,
// duplicated edges), edits of a built mesh, fans, vertex normals and mass properties.
#include <Zy/ZyTriangleMeshData>
#include <gtest/gtest.h>

#include "CxTriangleMesh.h"
#include "QelcTriangleList.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Zy::ZyArray;
using Zy::ZyFixedArray;
using Zy::ZyTriangleMeshData;
using ZyTest::LogCapture;
using Vec3 = ZyTriangleMeshData::Vec3;
// One sentinel serves three kinds of answer in these tests: a half-edge with no twin, a triangle
// with no neighbour, and a triangle or vertex index that could not be given.
constexpr uint32_t kNone = ZyTriangleMeshData::kNone;

// Two triangles that share one edge have 6 half-edges. The shared edge pairs 2 of them, so the
// build reports 4 orphans.
const std::string kOrphans4 =
    "ZyTriangleMeshData::buildHalfEdges: there were 4 orphan edges. Internal orphan edges may cause invalid "
    "collision response.\n";

// T0 = (A, B, C) in z = 0 with normal +z; T1 = (B, A, D) folded about AB by phi: its normal is
// (0, sin phi, cos phi). Half-edges 0 (A to B) and 3 (B to A) are the shared edge.
void addHinge(ZyTriangleMeshData& mesh, double phi) {
  // D is placed at distance 1 from the line AB, so T1 has area 0.5 at every fold. With phi = 0 it
  // lies at (0.5, -1, 0), in the plane of T0 on the other side of AB; with phi = 90 degrees it
  // stands at (0.5, 0, 1).
  const Vec3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), d(0.5, -std::cos(phi), std::sin(phi));
  mesh.addTriangle(a, b, c, 0.0);
  // B and A are passed in reverse order, so T1 runs the shared edge against T0. Tolerance 0 merges
  // exactly equal points, so both triangles use the same two vertex objects and the mesh stores 4
  // vertices, not 6.
  mesh.addTriangle(b, a, d, 0.0);
}

// The unit cube with outward normals as 12 triangles (the last `skip` left out), moved by offset.
void addCube(ZyTriangleMeshData& mesh, const Vec3& offset, int skip = 0) {
  // The faces come in the order x = 0, x = 1, y = 0, y = 1, z = 0, z = 1, each wound so that its
  // normal points out. The top is last on purpose: skip = 1 removes one half of it and skip = 2
  // removes all of it, which the mass tests rely on.
  const double quads[6][4][3] = {{{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
                                 {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
                                 {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}};
  int added = 0;
  for (const auto& q : quads) {
    const Vec3 p[4] = {Vec3(q[0]) + offset, Vec3(q[1]) + offset, Vec3(q[2]) + offset, Vec3(q[3]) + offset};
    // The counter runs over the triangles offered, 0 to 11, and advances even when one is left
    // out. With skip = 1 the limit is 11, so just the triangle numbered 11, the second half of the
    // top, is missing.
    if (added++ < 12 - skip) mesh.addTriangle(p[0], p[1], p[2], 0.0);
    if (added++ < 12 - skip) mesh.addTriangle(p[0], p[2], p[3], 0.0);
  }
}

// The two records must agree member by member, since equal sizes alone would still let two members
// of the same width change places. A change to either struct has to be made in both.
TEST(ZyTriangleMeshDataLayout, HalfEdgeIsTheCollisionCornerRecord) {
  using H = ZyTriangleMeshData::HalfEdge;
  EXPECT_EQ(sizeof(H), 24u);
  EXPECT_EQ(sizeof(H), sizeof(CxTriangleMeshCorner));
  EXPECT_EQ(offsetof(H, vertex), offsetof(CxTriangleMeshCorner, vertex));
  EXPECT_EQ(offsetof(H, twin), offsetof(CxTriangleMeshCorner, twin));
  EXPECT_EQ(offsetof(H, cosine), offsetof(CxTriangleMeshCorner, edgeCosine));
  EXPECT_EQ(offsetof(H, sine), offsetof(CxTriangleMeshCorner, edgeSine));
  // No padding is allowed in a vector: other tests view plain arrays of doubles as arrays of Vec3,
  // and setVertexArray takes its points as doubles.
  EXPECT_EQ(sizeof(Vec3), 3 * sizeof(double));
}

// ---- Twins and edge angles

TEST(ZyTriangleMeshDataBuild, TwinsCarryTheFoldAngle) {
  // The negative fold is there for the sign of the sine, which the cosine cannot show: 45 and -45
  // degrees have the same cosine, while the stored sine is -0.707 for the first and +0.707 for the
  // second.
  for (const double degrees : {0.0, 60.0, 90.0, 150.0, -45.0}) {
    SCOPED_TRACE(degrees);
    const double phi = degrees * M_PI / 180.0;
    ZyTriangleMeshData mesh;
    addHinge(mesh, phi);
    LogCapture log;
    mesh.buildHalfEdges();
    EXPECT_TRUE(mesh.isBuilt());
    const auto& he = mesh.getHalfEdges();
    ASSERT_EQ(he.size(), 6u);
    EXPECT_EQ(he[0].twin, 3u);
    EXPECT_EQ(he[3].twin, 0u);
    // The four outer edges have no neighbour to measure an angle against. They hold -2 in both
    // members, a value no cosine or sine can take, so it cannot be mistaken for a real angle.
    for (uint32_t k : {1u, 2u, 4u, 5u}) {
      EXPECT_EQ(he[k].twin, kNone) << k;
      EXPECT_EQ(he[k].cosine, -2.0f);
      EXPECT_EQ(he[k].sine, -2.0f);
    }
    // The neighbour query answers with a triangle, not a half-edge: twin 3 belongs to triangle 3 /
    // 3 = 1. Its second argument is the corner at which the edge starts.
    EXPECT_EQ(mesh.getTriangleNeighborIndex(0, 0), 1u);
    EXPECT_EQ(mesh.getTriangleNeighborIndex(1, 0), 0u);
    EXPECT_EQ(mesh.getTriangleNeighborIndex(0, 1), kNone);
    // cos = n0 · n1 = cos phi; sin = d · (n0 × n1) with d = (1, 0, 0): -sin phi; both records.
    for (uint32_t k : {0u, 3u}) {
      // The angle is stored in single precision, hence the 1e-6. Seen from T1, both the edge
      // direction and the order of the normals are reversed, so the two sign changes cancel and
      // both records hold the same sine.
      EXPECT_NEAR(he[k].cosine, std::cos(phi), 1e-6);
      EXPECT_NEAR(he[k].sine, -std::sin(phi), 1e-6);
    }
    EXPECT_TRUE(log.contains(kOrphans4, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
  }
}

// The comparison is exact here, unlike in the folded cases: both normals are exactly (0, 0, 1), so
// their dot product is 1 and their cross product is zero with no rounding. A flat pair must not
// pick up a tiny angle.
TEST(ZyTriangleMeshDataBuild, CoplanarNeighboursAreFlat) {
  ZyTriangleMeshData mesh;
  addHinge(mesh, 0.0);
  mesh.buildHalfEdges();
  EXPECT_EQ(mesh.getCosine(0, 0), 1.0f);
  EXPECT_EQ(mesh.getSine(0, 0), 0.0f);
  EXPECT_EQ(mesh.getCosine(1, 0), 1.0f);
  EXPECT_EQ(mesh.getSine(1, 0), 0.0f);
}

TEST(ZyTriangleMeshDataBuild, ThirdTriangleOnAnEdgeIsADuplicateAndTwinsStayMutual) {
  ZyTriangleMeshData mesh;
  addHinge(mesh, 0.0);
  // This triangle runs B to A just as T1 does, so two half-edges, 3 and 6, compete for the single
  // partner 0 (A to B).
  mesh.addTriangle(Vec3(1, 0, 0), Vec3(0, 0, 0), Vec3(0.5, -1, 0.5), 0.0);
  LogCapture log;
  mesh.buildHalfEdges();
  EXPECT_TRUE(log.contains("ZyTriangleMeshData::buildHalfEdges: there were 1 duplicated edges. The mesh might cause "
                           "invalid collision response.\n",
                           Zy::kLogDebug));
  const auto& he = mesh.getHalfEdges();
  // T0's edge keeps one of the two; the other is left an orphan.
  const uint32_t mate = he[0].twin;
  // Either candidate may win; the test does not fix which. What it does fix is that the winner
  // points back to 0 and the loser has no twin, so no half-edge is left pointing at one that is
  // paired elsewhere.
  ASSERT_TRUE(mate == 3u || mate == 6u) << mate;
  EXPECT_EQ(he[mate].twin, 0u);
  EXPECT_EQ(he[mate == 3u ? 6u : 3u].twin, kNone);
  for (uint32_t k = 0; k < he.size(); ++k) {
    if (he[k].twin != kNone) {
      EXPECT_EQ(he[he[k].twin].twin, k);
    }
  }
  // Three triangles have 9 half-edges and one pair is made, so 9 - 2 = 7 stay orphans, the losing
  // duplicate among them.
  EXPECT_TRUE(log.contains("ZyTriangleMeshData::buildHalfEdges: there were 7 orphan edges. Internal orphan edges may "
                           "cause invalid collision response.\n"));
}

// The long edge X to P of the lower triangle against P to M and M to X of two upper triangles.
TEST(ZyTriangleMeshDataBuild, TJunctionLinksBothShortEdgesToTheLongOne) {
  // M lies in the middle of the edge from X to P but is not a corner of the lower triangle. No
  // half-edge therefore has the same two end points as the long one, and exact pairing alone would
  // leave a gap there.
  const Vec3 p(0, 0, 0), x(2, 0, 0), m(1, 0, 0), top(1, 1, 0), q(1, -1, 0);
  ZyTriangleMeshData mesh;
  ASSERT_EQ(mesh.addTriangle(p, q, x, 0.0), 0u);    // half-edges 0 P-Q, 1 Q-X, 2 X-P
  ASSERT_EQ(mesh.addTriangle(p, m, top, 0.0), 1u);  // 3 P-M, 4 M-Top, 5 Top-P
  ASSERT_EQ(mesh.addTriangle(m, x, top, 0.0), 2u);  // 6 M-X, 7 X-Top, 8 Top-M
  LogCapture log;
  mesh.buildHalfEdges();
  EXPECT_TRUE(log.contains(
      "ZyTriangleMeshData::buildHalfEdges: there were 2 type2 edges (two adjacent edges sharing only one vertex).\n",
      Zy::kLogDebug));
  EXPECT_FALSE(log.contains(
      "ZyTriangleMeshData::buildHalfEdges: there were 1 type3 edges (two adjacent edges sharing no vertex).\n"));
  const auto& he = mesh.getHalfEdges();
  const auto& all = mesh.getAllNeighbors();
  // Both short edges name the long one, but the long edge has a single entry and can name just one
  // of them, so the next check accepts either. Links in this array need not be mutual, unlike
  // twins.
  EXPECT_EQ(all[3], 2u);
  EXPECT_EQ(all[6], 2u);
  EXPECT_TRUE(all[2] == 3u || all[2] == 6u);
  // A partial overlap never becomes a twin, because the end points differ. The edge between M and
  // Top, which the two upper triangles share in full, is still paired in the ordinary way as 4 and
  // 8.
  for (uint32_t k : {2u, 3u, 6u}) EXPECT_EQ(he[k].twin, kNone) << k;
  EXPECT_EQ(he[4].twin, 8u);
  EXPECT_EQ(mesh.getAllTriangleNeighborIndex(1, 0), 0u);
  EXPECT_EQ(mesh.getAllTriangleNeighborIndex(2, 0), 0u);
  EXPECT_EQ(mesh.getTriangleNeighborIndex(1, 0), kNone);
}

// The same T-junction with a folded fourth triangle on the long edge's own endpoints: the long
// edge keeps that exact twin and their angle; the short edges still reach it.
TEST(ZyTriangleMeshDataBuild, TJunctionLeavesAnExactTwinOfTheLongEdgeAlone) {
  const Vec3 p(0, 0, 0), x(2, 0, 0), m(1, 0, 0), top(1, 1, 0), q(1, -1, 0), r(1, 0.5, 1);
  ZyTriangleMeshData mesh;
  mesh.addTriangle(p, q, x, 0.0);    // 2: X-P, normal +z
  mesh.addTriangle(p, m, top, 0.0);  // 3: P-M
  mesh.addTriangle(m, x, top, 0.0);  // 6: M-X
  // With this triangle the long edge has a partner with exactly its own end points. That pairing
  // must win over the two partial ones, whatever order the build meets them in.
  mesh.addTriangle(p, x, r, 0.0);    // 9: P-X, normal (0, -2, 1) / sqrt 5
  LogCapture log(Zy::kLogInfo);
  mesh.buildHalfEdges();
  const auto& he = mesh.getHalfEdges();
  const auto& all = mesh.getAllNeighbors();
  EXPECT_EQ(he[2].twin, 9u);
  EXPECT_EQ(he[9].twin, 2u);
  EXPECT_EQ(all[2], 9u);
  EXPECT_EQ(all[9], 2u);
  for (uint32_t k : {2u, 9u}) {
    // The normals (0, 0, 1) and (0, -2, 1) / sqrt 5 have the dot product 1 / sqrt 5, about 0.447.
    // The edge from X to P has direction (-1, 0, 0), which gives the sine -2 / sqrt 5, about
    // -0.894.
    EXPECT_NEAR(he[k].cosine, 1.0 / std::sqrt(5.0), 1e-6) << k;
    EXPECT_NEAR(he[k].sine, -2.0 / std::sqrt(5.0), 1e-6) << k;
  }
  // The short edges still name the long one although it names 9, not them. Their angle is measured
  // against the lower triangle, which is coplanar with the upper ones, so the cosine is 1 and not
  // that of the folded triangle.
  for (uint32_t k : {3u, 6u}) {
    EXPECT_EQ(all[k], 2u) << k;
    EXPECT_EQ(he[k].twin, kNone) << k;
    EXPECT_EQ(he[k].cosine, 1.0f) << k;
  }
}

// An order array naming half-edges the mesh does not have is refused, not read past.
TEST(ZyTriangleMeshDataBuild, FindType3TypeRefusesAnOrderOutOfRange) {
  const Vec3 p(0, 0, 0), x(2, 0, 0), m(1, 0, 0), top(1, 1, 0), q(1, -1, 0);
  ZyTriangleMeshData mesh;
  mesh.addTriangle(p, q, x, 0.0);
  mesh.addTriangle(p, m, top, 0.0);
  mesh.addTriangle(m, x, top, 0.0);
  {
    LogCapture quiet(Zy::kLogInfo);
    mesh.buildHalfEdges();
  }
  ZyArray<uint32_t> order;
  order.resize(mesh.getHalfEdges().size());
  // The mesh has 9 half-edges, so each of the 9 entries is out of range. The array itself has the
  // right length, which leaves the values as the only thing to refuse.
  for (uint32_t& k : order) k = 1000;
  LogCapture log;
  // P-M against X-P: the walk from M meets M-X, already linked, so the group at M is scanned.
  const ZyTriangleMeshData::IntPair found = mesh.findType3Type({3, 2}, order);
  // A negative first number means that no edge was found; the second number is still the long edge
  // that was passed in.
  EXPECT_LT(found.first, 0);
  EXPECT_EQ(found.second, 2);
  // One message is expected although nine entries are bad: the search stops at the first.
  // Searching for the prefix from position 0 tests that the text starts with it and leaves the
  // rest of the wording free.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.entries()[0].text.rfind("ZyTriangleMeshData::findType3Type: ", 0), 0u) << log.entries()[0].text;
}

// The long edge X to P against three pieces under one apex: the middle one shares no vertex
// with it and is found by walking across the twins of the upper fan.
TEST(ZyTriangleMeshDataBuild, MiddlePieceOfALongEdgeIsAType3Edge) {
  // The piece P-M1 shares P with the long edge and M2-X shares X, which makes the two type2 edges.
  // M1-M2 touches neither end. It is reached through the twins 4 and 8 along M1-Top, or 7 and 11
  // along M2-Top.
  const Vec3 p(0, 0, 0), m1(1, 0, 0), m2(2, 0, 0), x(3, 0, 0), top(1.5, 2, 0), q(1.5, -1, 0);
  ZyTriangleMeshData mesh;
  mesh.addTriangle(p, q, x, 0.0);     // 2: X-P
  mesh.addTriangle(p, m1, top, 0.0);  // 3: P-M1
  mesh.addTriangle(m1, m2, top, 0.0); // 6: M1-M2
  mesh.addTriangle(m2, x, top, 0.0);  // 9: M2-X
  LogCapture log;
  mesh.buildHalfEdges();
  EXPECT_TRUE(log.contains(
      "ZyTriangleMeshData::buildHalfEdges: there were 1 type3 edges (two adjacent edges sharing no vertex).\n",
      Zy::kLogDebug));
  EXPECT_TRUE(log.contains(
      "ZyTriangleMeshData::buildHalfEdges: there were 2 type2 edges (two adjacent edges sharing only one vertex).\n"));
  const auto& all = mesh.getAllNeighbors();
  for (uint32_t k : {3u, 6u, 9u}) {
    EXPECT_EQ(all[k], 2u) << k;
    EXPECT_EQ(mesh.getHalfEdges()[k].twin, kNone) << k;
    EXPECT_EQ(mesh.getCosine(k / 3, 0), 1.0f);  // coplanar: flat
  }
}

// Seeded soups of triangles over a few lattice points (non-manifold edges, both windings,
// repeats): every twin is mutual and runs the same edge the other way.
TEST(ZyTriangleMeshDataBuild, TwinsOfTriangleSoupsAreMutualReversedEdges) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    uint64_t state = seed * 0x9E3779B97F4A7C15ull;
    auto pick = [&] {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // The high bits are used because the low bits of such a generator repeat after short
      // periods. The value 0 to 17 is split into a point of a 3 x 3 x 2 lattice: 17 gives (2, 2,
      // 1). With so few points, 150 triangles are bound to share and repeat edges.
      const unsigned r = static_cast<unsigned>(state >> 33) % 18;
      return Vec3(r % 3, (r / 3) % 3, r / 9);
    };
    ZyTriangleMeshData mesh;
    for (int i = 0; i < 150; ++i) mesh.addTriangle(pick(), pick(), pick(), 0.0);
    LogCapture log(Zy::kLogInfo);  // the build's reports are expected here
    mesh.buildHalfEdges();
    const auto& he = mesh.getHalfEdges();
    const auto& all = mesh.getAllNeighbors();
    // Triangles with repeated or collinear corners are dropped, so the size is checked against the
    // count the mesh kept and not against the 150 offered.
    ASSERT_EQ(he.size(), 3 * mesh.getTriangleCount());
    for (uint32_t k = 0; k < he.size(); ++k) {
      // This steps to the next corner within the same triangle: 3 goes to 4, 4 to 5, and 5 back to
      // 3.
      const uint32_t next = k % 3 < 2 ? k + 1 : k - 2;
      // For the wider neighbour array only the range is checked, since its links may run one way.
      EXPECT_TRUE(all[k] == kNone || all[k] < he.size());
      const uint32_t t = he[k].twin;
      if (t == kNone) continue;
      ASSERT_LT(t, he.size());
      const uint32_t tNext = t % 3 < 2 ? t + 1 : t - 2;
      EXPECT_EQ(he[t].twin, k);
      // The twin must start where this half-edge ends and end where it starts. The pointers are
      // compared, not the coordinates, so both triangles must refer to the same vertex objects.
      EXPECT_EQ(he[t].vertex, he[next].vertex);
      EXPECT_EQ(he[tNext].vertex, he[k].vertex);
      EXPECT_EQ(he[t].cosine, he[k].cosine);
    }
  }
}

TEST(ZyTriangleMeshDataBuild, EmptyAndRebuiltMeshesAreLeftAlone) {
  ZyTriangleMeshData empty;
  LogCapture log;
  empty.buildHalfEdges();
  EXPECT_EQ(empty.getState(), ZyTriangleMeshData::kEmpty);
  ZyTriangleMeshData mesh;
  addHinge(mesh, 0.3);
  mesh.buildHalfEdges();
  log.clear();
  // The angle serves as a marker on an edge with no neighbour. If the second build did any work,
  // this edge would be an orphan again with the value -2, and there would be a report in the log.
  mesh.setTriangleAngles(0, 1, 0.25f, 0.5f);
  mesh.buildHalfEdges();
  EXPECT_EQ(log.size(), 0u);
  EXPECT_EQ(mesh.getCosine(0, 1), 0.25f);
  // A built mesh takes no more triangles, because its twins and angles are already fixed.
  EXPECT_EQ(mesh.addTriangle(Vec3(5, 0, 0), Vec3(6, 0, 0), Vec3(5, 1, 0), 0.0), kNone);
  // The collision layer may hold the arrays of a built mesh: a reserve must not move them.
  const ZyTriangleMeshData::HalfEdge* halfEdges = mesh.getHalfEdges().data();
  log.clear();
  mesh.reserveTriangles(1000);
  EXPECT_EQ(mesh.getHalfEdges().data(), halfEdges);
  EXPECT_EQ(log.size(), 1u);
}

// The sort key: half-edges by vertex object, descending, also for addresses more than 2^31
// vertices apart (where a difference cut to int drops or flips the sign).
TEST(ZyTriangleMeshDataBuild, CompareEdgesOrdersByAddressDescending) {
  for (const uint64_t apart : {uint64_t(1), uint64_t(1) << 31, uint64_t(1) << 32, (uint64_t(1) << 32) + 1}) {
    SCOPED_TRACE(apart);
    ZyTriangleMeshData::HalfEdge he[2] = {};
    const uintptr_t low = 0x1000;
    he[0].vertex = reinterpret_cast<Vec3*>(low);
    // These addresses are invented and point to no vertex, so the comparison may use only the
    // pointer values and must not read through them. Multiplying by the vertex size keeps the
    // distance a whole number of vertices.
    he[1].vertex = reinterpret_cast<Vec3*>(low + apart * sizeof(Vec3));
    // A negative result puts the first argument first, so the half-edge with the higher address
    // precedes the lower one.
    EXPECT_LT(ZyTriangleMeshData::compareEdges2(1, 0, he), 0);
    EXPECT_GT(ZyTriangleMeshData::compareEdges2(0, 1, he), 0);
    EXPECT_EQ(ZyTriangleMeshData::compareEdges2(1, 1, he), 0);
  }
}

// ---- Vertices

TEST(ZyTriangleMeshDataVertices, AddVertexMergesByTolerance) {
  struct Case {
    double tol;
    std::vector<Vec3> points;
    std::vector<uint32_t> expected;
  };
  // A negative tolerance turns merging off, and 0 merges equal points only. With 0.5, (0.5, 0, 0)
  // joins vertex 0, so the limit itself counts as inside; (1.6, 0, 0) is 0.4 from vertex 1 and
  // joins it. The point (0.3, 0.3, 0.3) is about 0.52 from the origin and becomes vertex 2, which
  // shows that the straight distance decides, not each axis by itself.
  const Case cases[] = {
      {-1.0, {Vec3(0, 0, 0), Vec3(0, 0, 0)}, {0, 1}},
      {0.0, {Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(1e-12, 0, 0), Vec3(1e-12, 0, 0)}, {0, 0, 1, 1}},
      {0.5,
       {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(0.5, 0, 0), Vec3(1.6, 0, 0), Vec3(0.3, 0.3, 0.3), Vec3(0.1, 0, 0)},
       {0, 1, 0, 1, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tol);
    ZyTriangleMeshData mesh;
    for (size_t i = 0; i < c.points.size(); ++i) EXPECT_EQ(mesh.addVertex(c.points[i], c.tol), c.expected[i]) << i;
  }
}

TEST(ZyTriangleMeshDataVertices, VertexIndicesOfACopiedMesh) {
  ZyTriangleMeshData mesh;
  addHinge(mesh, 0.5);  // A, B, C, then B, A, D
  ZyArray<unsigned> indices;
  // The indices are appended, so an entry already in the array must survive in front of them.
  indices.push_back(7);
  mesh.computeVertexIndices(indices);
  EXPECT_EQ(std::vector<unsigned>(indices.begin(), indices.end()), (std::vector<unsigned>{7, 0, 1, 2, 1, 0, 3}));
}

TEST(ZyTriangleMeshDataVertices, DegenerateTriangleIsDroppedButCounted) {
  ZyTriangleMeshData mesh;
  EXPECT_EQ(mesh.addTriangle(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), 0.0), 0u);
  // The corners lie on one line, so the area is zero. No triangle index is used up, and the next
  // triangle becomes number 1.
  EXPECT_EQ(mesh.addTriangle(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0), 0.0), kNone);
  EXPECT_EQ(mesh.addTriangle(Vec3(0, 0, 1), Vec3(1, 0, 1), Vec3(0, 1, 1), 0.0), 1u);
  EXPECT_EQ(mesh.getTriangleTag(0), 0u);
  // A tag is the triangle's place among all those offered, not among those kept. The third one
  // offered is stored as triangle 1 but keeps tag 2, so a caller can trace it back to its input.
  EXPECT_EQ(mesh.getTriangleTag(1), 2u);
  EXPECT_EQ(mesh.getDegenerateCount(), 1u);
  LogCapture log;
  mesh.buildHalfEdges();
  EXPECT_TRUE(log.contains("ZyTriangleMeshData::buildHalfEdges - ignored 1 degenerate triangles.\n", Zy::kLogDebug));
}

// Corners so far apart that the cross product of the edges overflows: refused, still counted as
// offered so that later tags keep their input numbers.
TEST(ZyTriangleMeshDataVertices, TriangleWithoutAFiniteAreaIsRefused) {
  // In the first case the edges are finite but their product, 1e310, exceeds the largest double,
  // about 1.8e308. In the second, one edge has length 2e308 and already overflows in the
  // subtraction.
  const Vec3 corners[][3] = {{Vec3(0, 0, 0), Vec3(1e155, 0, 0), Vec3(0, 1e155, 0)},
                             {Vec3(-1e308, 0, 0), Vec3(1e308, 0, 0), Vec3(0, 1, 0)}};
  for (const auto& c : corners) {
    SCOPED_TRACE(c[1][0]);
    ZyTriangleMeshData mesh;
    LogCapture log;
    EXPECT_EQ(mesh.addTriangle(c[0], c[1], c[2], 0.0), kNone);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log.contains("ZyTriangleMeshData::addTriangleBase: the triangle's area is not finite (corners too far "
                             "apart).\n",
                             Zy::kLogDebug));
    EXPECT_EQ(mesh.getTriangleCount(), 0u);
    // A refused triangle is not counted as degenerate, yet it uses up a tag: the valid triangle
    // added next is number 0 with tag 1.
    EXPECT_EQ(mesh.getDegenerateCount(), 0u);
    EXPECT_EQ(mesh.addTriangle(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), 0.0), 0u);
    EXPECT_EQ(mesh.getTriangleTag(0), 1u);
  }
}

// Every move of the vertex store re-points the half-edges (added without any reserve).
TEST(ZyTriangleMeshDataVertices, GrowingStoreKeepsHalfEdgesValid) {
  ZyTriangleMeshData mesh;
  std::vector<Vec3> corners;
  for (int i = 0; i < 1000; ++i) {
    const Vec3 a(i, 0, 0), b(i + 1, 0, 0), c(i, 1, 0.001 * i);
    // With merging off, each triangle adds three vertices, 3000 in all, so the store has to grow
    // and move many times while the half-edges hold plain pointers into it.
    ASSERT_EQ(mesh.addTriangle(a, b, c, -1.0), static_cast<uint32_t>(i));
    corners.insert(corners.end(), {a, b, c});
    if (i == 500) mesh.reserveTriangles(600);  // a move from reserveTriangles too
  }
  const auto& store = mesh.getVertices();
  const auto& he = mesh.getHalfEdges();
  ASSERT_EQ(he.size(), 3000u);
  for (size_t k = 0; k < he.size(); ++k) {
    // The pointer is checked against the store before the next line reads through it. The check
    // has to be an ASSERT, which leaves the test, so that a stale pointer is never followed.
    ASSERT_TRUE(he[k].vertex >= store.data() && he[k].vertex < store.data() + store.size()) << k;
    EXPECT_EQ(*he[k].vertex, corners[k]) << k;
  }
  // A third way to move the store, after it is full. Half-edge 2999 is the last corner of triangle
  // 999, so the very end of the array must be re-pointed too.
  mesh.reallocVertices(10000);
  EXPECT_EQ(*mesh.getHalfEdges()[2999].vertex, corners[2999]);
  EXPECT_GE(mesh.getVertices().capacity(), 10000u);
}

TEST(ZyTriangleMeshDataVertices, PointerModeSharesTheFirstVertexObjects) {
  double first[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // The first two points equal the first triangle's B and A, so the mesh should take over those
  // earlier pointers. The third is new and stays a pointer into this array, so both arrays have to
  // outlive the mesh.
  double second[3][3] = {{1, 0, 0}, {0, 0, 0}, {0.5, -1, 0}};
  Vec3* f = reinterpret_cast<Vec3*>(first);
  Vec3* s = reinterpret_cast<Vec3*>(second);
  ZyTriangleMeshData mesh;
  ASSERT_EQ(mesh.addTriangle(&f[0], &f[1], &f[2], 0.0), 0u);
  ASSERT_EQ(mesh.addTriangle(&s[0], &s[1], &s[2], 0.0), 1u);
  EXPECT_EQ(mesh.getTriangleCount(), 2u);
  Vec3 *a, *b, *c;
  ASSERT_TRUE(mesh.getTriangleVertexPointers(1, &a, &b, &c));
  EXPECT_EQ(a, &f[1]);
  EXPECT_EQ(b, &f[0]);
  EXPECT_EQ(c, &s[2]);
  mesh.buildHalfEdges();
  EXPECT_EQ(mesh.getTriangleNeighborIndex(0, 0), 1u);
  EXPECT_EQ(mesh.addTriangle(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), 0.0), kNone);
  // The caller's vertices have no index in the (empty) vertex store.
  ZyArray<unsigned> indices;
  mesh.computeVertexIndices(indices);
  // There is one entry for each of the 6 half-edges, so the result still lines up with the corners
  // even though none of them has an index.
  EXPECT_EQ(std::vector<unsigned>(indices.begin(), indices.end()), std::vector<unsigned>(6, kNone));
}

TEST(ZyTriangleMeshDataVertices, ExternalArrayTakesTrianglesInsideIt) {
  // The array must come from new[], because the mesh takes it over at the end of the block and
  // frees it with array delete. The test itself must not free it.
  double* data = new double[4 * 3]{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  Vec3 outside(5, 5, 5);
  {
    ZyTriangleMeshData mesh;
    LogCapture log;
    EXPECT_FALSE(mesh.setVertexArray(nullptr, 4));
    EXPECT_FALSE(mesh.setVertexArray(data, -1));
    EXPECT_EQ(log.size(), 2u);
    // The two refused calls leave the mesh in its empty state, which is what lets the valid call
    // below succeed.
    EXPECT_EQ(mesh.getState(), ZyTriangleMeshData::kEmpty);
    ASSERT_TRUE(mesh.setVertexArray(data, 4));
    Vec3* v = mesh.getVertexArray().begin();
    EXPECT_EQ(mesh.getVertexArray().size(), 4u);
    Vec3* corners[6] = {&v[0], &v[1], &v[2], &v[1], &v[3], &outside};
    // Both entries start at 7, a value that is neither a triangle index of this mesh nor -1, so an
    // entry that was not written would show.
    int results[2] = {7, 7};
    // One bad triangle does not fail the whole call: it returns true, and the outcome of each
    // triangle is in the results.
    ASSERT_TRUE(mesh.createFromTriangles(ZyFixedArray<Vec3*>(corners, corners + 6), -1.0, results));
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], -1);  // a corner outside the array
    EXPECT_EQ(mesh.getState(), ZyTriangleMeshData::kCreatedFromTriangles);
    mesh.takeVertexOwnership();  // freed with the mesh (array delete)
  }
}

// ---- Mass properties

TEST(ZyTriangleMeshDataMass, ClosedUnitCube) {
  for (const Vec3& offset : {Vec3(0, 0, 0), Vec3(10, -20, 30)}) {
    ZyTriangleMeshData mesh;
    addCube(mesh, offset);
    LogCapture log;
    mesh.buildHalfEdges();
    Vec3 centre;
    double inertia[3][3], volume = 0;
    ASSERT_TRUE(mesh.computeMassProperties(&centre, inertia, &volume));
    EXPECT_EQ(log.size(), 0u);  // closed, every edge paired
    EXPECT_NEAR(volume, 1.0, 1e-12);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(centre[i], offset[i] + 0.5, 1e-12);
      // The inertia is per unit mass about the centre, so a unit cube gives (1 + 1) / 12 = 1/6 on
      // the diagonal. It must be the same at both offsets; an inertia taken about the origin would
      // change with the second.
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(inertia[i][j], i == j ? 1.0 / 6.0 : 0.0, 1e-12) << i << j;
    }
  }
}

// Boxes with edges (a, b, c), turned by theta about z and moved: volume abc, the centre, and the
// inertia about the centre per unit mass, R diag((b² + c²), (a² + c²), (a² + b²)) Rᵀ / 12.
TEST(ZyTriangleMeshDataMass, TurnedBoxesAboutTheirCentre) {
  struct Case {
    Vec3 edges;
    double theta;
    Vec3 offset;
  };
  const Case cases[] = {{Vec3(2, 2, 2), 0.0, Vec3(0, 0, 0)},
                        {Vec3(1, 2, 3), 0.0, Vec3(-4, 5, 6)},
                        {Vec3(1, 2, 3), M_PI / 6, Vec3(3, 1, -2)}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.edges[1] + k.theta);
    const double co = std::cos(k.theta), si = std::sin(k.theta);
    // Scales the unit cube's point, turns it about z and then moves it. The order matters: a scale
    // after the turn would shear the box, and a move before the turn would swing its centre around
    // the z axis.
    const auto place = [&](const Vec3& unit) {
      const Vec3 s(unit[0] * k.edges[0], unit[1] * k.edges[1], unit[2] * k.edges[2]);
      return Vec3(co * s[0] - si * s[1], si * s[0] + co * s[1], s[2]) + k.offset;
    };
    ZyTriangleMeshData box;
    ZyTriangleMeshData unit;
    addCube(unit, Vec3(0, 0, 0));
    for (uint32_t t = 0; t < unit.getTriangleCount(); ++t) {
      Vec3 *a, *b, *c;
      unit.getTriangleVertexPointers(t, &a, &b, &c);
      box.addTriangle(place(*a), place(*b), place(*c), 0.0);
    }
    LogCapture log;
    box.buildHalfEdges();
    Vec3 centre;
    double inertia[3][3], volume = 0;
    ASSERT_TRUE(box.computeMassProperties(&centre, inertia, &volume));
    EXPECT_EQ(log.size(), 0u);
    EXPECT_NEAR(volume, k.edges[0] * k.edges[1] * k.edges[2], 1e-12);
    const Vec3 middle = place(Vec3(0.5, 0.5, 0.5));
    const double e2[3] = {k.edges[0] * k.edges[0], k.edges[1] * k.edges[1], k.edges[2] * k.edges[2]};
    const double d[3] = {(e2[1] + e2[2]) / 12, (e2[0] + e2[2]) / 12, (e2[0] + e2[1]) / 12};
    const double rot[3][3] = {{co, -si, 0}, {si, co, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(centre[i], middle[i], 1e-12) << i;
      for (int j = 0; j < 3; ++j) {
        double expected = 0;
        // For edges (1, 2, 3) the diagonal before the turn is 13/12, 10/12 and 5/12. At 30 degrees
        // the xy entry is cos · sin · (13/12 - 10/12), about 0.108. A nonzero entry there is what
        // reveals a turn in the wrong direction, which would change its sign.
        for (int m = 0; m < 3; ++m) expected += rot[i][m] * d[m] * rot[j][m];
        EXPECT_NEAR(inertia[i][j], expected, 1e-12) << i << j;
      }
    }
  }
}

TEST(ZyTriangleMeshDataMass, OpenAndUnbuiltMeshesAreReported) {
  ZyTriangleMeshData open;
  // One half of the top is missing, so the surface has a hole.
  addCube(open, Vec3(0, 0, 0), 1);
  open.buildHalfEdges();
  Vec3 centre(7, 7, 7);
  double inertia[3][3] = {{7}};
  double volume = 7;
  LogCapture log;
  // An open mesh still gets its numbers and a true result, with the warning as the only sign that
  // they are inexact. An unbuilt mesh is refused: false, and all three outputs keep the value 7
  // they were given.
  EXPECT_TRUE(open.computeMassProperties(&centre, inertia, &volume));
  EXPECT_TRUE(log.contains("ZyTriangleMeshData::getMassProperties: mesh volume seems not to be closed. Mass "
                           "properties might be inaccurate.\n",
                           Zy::kLogDebug));
  ZyTriangleMeshData unbuilt;
  addCube(unbuilt, Vec3(0, 0, 0));
  centre = Vec3(7, 7, 7);
  volume = 7;
  inertia[0][0] = 7;
  log.clear();
  EXPECT_FALSE(unbuilt.computeMassProperties(&centre, inertia, &volume));
  EXPECT_TRUE(log.contains("ZyTriangleMeshData::getMassProperties: mesh needs to be built first.\n", Zy::kLogDebug));
  EXPECT_EQ(centre, Vec3(7, 7, 7));
  EXPECT_EQ(volume, 7);
  EXPECT_EQ(inertia[0][0], 7);
}

// A closed cube whose top is split into four triangles: the normals weighted by area cancel.
TEST(ZyTriangleMeshDataMass, UnevenTrianglesOfAClosedMeshAreSilent) {
  ZyTriangleMeshData mesh;
  addCube(mesh, Vec3(0, 0, 0), 2);  // without the top
  const Vec3 c(0.5, 0.5, 1), t[4] = {Vec3(0, 0, 1), Vec3(1, 0, 1), Vec3(1, 1, 1), Vec3(0, 1, 1)};
  // Each of these four triangles has area 0.25 against 0.5 for the two of the bottom. Weighted by
  // area the z parts cancel, 4 · 0.25 - 2 · 0.5 = 0, while a plain sum of unit normals would give
  // 4 - 2 = 2 and a false warning.
  for (int i = 0; i < 4; ++i) mesh.addTriangle(c, t[i], t[(i + 1) % 4], 0.0);
  mesh.buildHalfEdges();
  Vec3 centre;
  double inertia[3][3], volume;
  LogCapture log;
  ASSERT_TRUE(mesh.computeMassProperties(&centre, inertia, &volume));
  EXPECT_EQ(log.size(), 0u);
  EXPECT_NEAR(volume, 1.0, 1e-12);
}

// ---- Edits, fans, normals

TEST(ZyTriangleMeshDataEdit, HeightEditMarksSharedEdgesUntilAnglesAreUpdated) {
  ZyTriangleMeshData mesh;
  addHinge(mesh, 0.0);
  mesh.buildHalfEdges();
  // Lift D of T1 = (B, A, D) to z = 1: n1 = (0, 1, 1)/sqrt 2.
  ASSERT_TRUE(mesh.setTriangleHeightAndNormal(2, 1, 0.0, 0.0, 1.0, nullptr));
  const double r = std::sqrt(0.5);
  EXPECT_NEAR(mesh.getFaceNormals()[1][1], r, 1e-12);
  EXPECT_NEAR(mesh.getFaceNormals()[1][2], r, 1e-12);
  // The value -3 marks an angle that is out of date, as distinct from -2 for an edge without a
  // twin. It is set on both sides of the shared edge, since T0 holds a copy of the same angle.
  EXPECT_EQ(mesh.getCosine(1, 0), -3.0f);
  EXPECT_EQ(mesh.getCosine(0, 0), -3.0f);
  for (uint32_t c : {1u, 2u}) EXPECT_EQ(mesh.getCosine(1, c), -2.0f);  // no twin: left alone
  ASSERT_TRUE(mesh.updateTriangleAngles(1));
  for (uint32_t t : {0u, 1u}) {
    EXPECT_NEAR(mesh.getCosine(t, 0), r, 1e-6);
    EXPECT_NEAR(mesh.getSine(t, 0), -r, 1e-6);
  }
  const double up[3] = {0, 0, 1};
  // The offset is zero, so D stays lifted, but the given normal is stored as it stands, without
  // being checked against the corners. The angle is then worked out from the stored normals, which
  // gives a flat edge.
  ASSERT_TRUE(mesh.setTriangleHeightAndNormal(2, 1, 0.0, 0.0, 0.0, up));
  EXPECT_EQ(mesh.getFaceNormals()[1], Vec3(0, 0, 1));
  // The update is asked for through the other triangle this time and must still reach the record
  // of T1.
  mesh.updateTriangleAngles(0);
  EXPECT_EQ(mesh.getCosine(1, 0), 1.0f);
}

// Only edges with no neighbour at all are flattened or raised: a twin or a T-junction link keeps
// its angle. The T-junction's upper triangle is tilted so that its angle is not flat.
TEST(ZyTriangleMeshDataEdit, FlattenOrphanEdges) {
  ZyTriangleMeshData hinge;
  addHinge(hinge, 1.0);
  ZyTriangleMeshData tee;
  tee.addTriangle(Vec3(0, 0, 0), Vec3(1, -1, 0), Vec3(2, 0, 0), 0.0);  // 2: X-P
  tee.addTriangle(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 1), 0.0);   // 3: P-M, linked to 2
  struct Case {
    const char* name;
    ZyTriangleMeshData* mesh;
    std::vector<uint32_t> linked;
  };
  const Case cases[] = {{"hinge", &hinge, {0, 3}}, {"T-junction", &tee, {2, 3}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    {
      LogCapture quiet(Zy::kLogInfo);
      k.mesh->buildHalfEdges();
    }
    const auto& he = k.mesh->getHalfEdges();
    const float cos = he[k.linked[0]].cosine;
    // The test needs a linked angle that is clearly not flat. If it were already 1, the pass with
    // flat = true could not tell a kept angle from a flattened one.
    ASSERT_LT(cos, 0.99f);
    // The order true, then false also shows that flattening can be undone: the second pass has to
    // bring the orphans back from 1 to -2.
    for (const bool flat : {true, false}) {
      k.mesh->flattenOrphanEdges(flat);
      for (uint32_t h = 0; h < he.size(); ++h) {
        const bool linked = std::count(k.linked.begin(), k.linked.end(), h) > 0;
        EXPECT_EQ(he[h].cosine, linked ? cos : flat ? 1.0f : -2.0f) << h;
        if (!linked) {
          EXPECT_EQ(he[h].sine, flat ? 0.0f : -2.0f) << h;
        }
      }
    }
  }
}

// An angle written into one corner reaches the half-edge it is linked to.
TEST(ZyTriangleMeshDataEdit, SetTriangleAnglesWritesBothRecords) {
  ZyTriangleMeshData mesh;
  addHinge(mesh, 1.0);
  mesh.buildHalfEdges();
  // Corner 0 of T1 is half-edge 3, whose twin is half-edge 0 of T0, so the loop below reads the
  // same values from both triangles.
  ASSERT_TRUE(mesh.setTriangleAngles(1, 0, 0.25f, 0.5f));
  for (uint32_t t : {0u, 1u}) {
    EXPECT_EQ(mesh.getCosine(t, 0), 0.25f);
    EXPECT_EQ(mesh.getSine(t, 0), 0.5f);
  }
  ASSERT_TRUE(mesh.setTriangleAngles(1, 1, 0.75f, 0.125f));  // no neighbour: only its own
  EXPECT_EQ(mesh.getCosine(1, 1), 0.75f);
  EXPECT_EQ(mesh.getCosine(1, 2), -2.0f);
  EXPECT_EQ(mesh.getCosine(0, 1), -2.0f);
}

TEST(ZyTriangleMeshDataEdit, FansAroundAVertex) {
  const Vec3 o(0, 0, 0);
  // The index is reduced modulo 6 before the angle is formed, so rim(6) is exactly rim(0). The
  // sine of a full turn in doubles is not quite zero, and with tolerance 0 the last point would
  // not merge and the ring would stay open.
  auto rim = [](int i) { return Vec3(std::cos(i % 6 * M_PI / 3), std::sin(i % 6 * M_PI / 3), 0); };
  ZyTriangleMeshData closed;
  for (int i = 0; i < 6; ++i) closed.addTriangle(o, rim(i), rim(i + 1), 0.0);
  closed.buildHalfEdges();
  for (const bool ordered : {false, true}) {
    ZyArray<unsigned> fan;
    fan.push_back(99);  // appended after what is there
    // Half-edge 6 is corner 0 of triangle 2 and starts at the hub, so the triangles around the hub
    // are collected.
    ASSERT_TRUE(ordered ? closed.getOrderedNeighborTriangleIndicesAtVertex(6, fan)
                        : closed.getNeighborTriangleIndicesAtVertex(6, fan));
    std::vector<unsigned> got(fan.begin(), fan.end());
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0], 99u);
    EXPECT_EQ(got[1], 2u);
    // The first triangle must be the one asked from. The order of the others is not fixed for a
    // closed ring, so they are sorted before the comparison, past the 99 that was there before.
    std::sort(got.begin() + 1, got.end());
    EXPECT_EQ(got, (std::vector<unsigned>{99, 0, 1, 2, 3, 4, 5}));
  }
  ZyTriangleMeshData open;
  for (int i = 0; i < 4; ++i) open.addTriangle(o, rim(i), rim(i + 1), 0.0);
  open.buildHalfEdges();
  ZyArray<unsigned> fan;
  ASSERT_TRUE(open.getOrderedNeighborTriangleIndicesAtVertex(3 * 2, fan));  // from the second of four
  // On an open fan the ordered query does not begin at the triangle it was asked from, here 2. It
  // goes back to the open end and lists the triangles from there in sequence.
  EXPECT_EQ(std::vector<unsigned>(fan.begin(), fan.end()), (std::vector<unsigned>{0, 1, 2, 3}));
  fan.clear();
  open.getNeighborTriangleIndicesAtVertex(3 * 2, fan);
  std::vector<unsigned> unordered(fan.begin(), fan.end());
  std::sort(unordered.begin(), unordered.end());
  EXPECT_EQ(unordered, (std::vector<unsigned>{0, 1, 2, 3}));
}

TEST(ZyTriangleMeshDataEdit, VertexNormalsSmoothBelowTheThreshold) {
  ZyTriangleMeshData mesh;
  addHinge(mesh, M_PI / 2);  // n0 = +z, n1 = +y
  mesh.buildHalfEdges();
  // The two face normals are at right angles, so their dot product is 0. That is below 0.9, and
  // each corner keeps its own face normal; with -1 the faces are blended. Normals are kept per
  // corner, 6 here, so one vertex can have two across a sharp edge.
  mesh.computeVertexNormals(0.9);
  const auto& n = mesh.getVertexNormals();
  ASSERT_EQ(n.size(), 6u);
  for (uint32_t k = 0; k < 6; ++k) EXPECT_NEAR((n[k] - mesh.getFaceNormals()[k / 3]).length(), 0.0, 1e-12) << k;
  mesh.computeVertexNormals(-1.0);
  const double r = std::sqrt(0.5);
  for (uint32_t k : {0u, 1u, 3u, 4u}) EXPECT_NEAR((n[k] - Vec3(0, r, r)).length(), 0.0, 1e-6) << k;  // A and B
  EXPECT_NEAR((n[2] - Vec3(0, 0, 1)).length(), 0.0, 1e-12);  // C touches T0 only
  EXPECT_EQ(mesh.getNormalSmoothingCosine(), -1.0);
}

TEST(ZyTriangleMeshDataEdit, CopyTriangleHandsOutPointersIntoTheMesh) {
  ZyTriangleMeshData mesh;
  addHinge(mesh, 0.5);
  mesh.buildHalfEdges();
  QelcUserTriangle tri{};
  ASSERT_TRUE(mesh.copyTriangle(1, &tri));
  const auto& he = mesh.getHalfEdges();
  // The cosines and sines are handed out as addresses of the mesh's own members, not as copies.
  // They stay valid only as long as the half-edge array is neither moved nor freed.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(static_cast<void*>(tri.vertices[k]), static_cast<void*>(he[3 + k].vertex));
    EXPECT_EQ(tri.edgeCosines[k], &he[3 + k].cosine);
    EXPECT_EQ(tri.edgeSines[k], &he[3 + k].sine);
  }
  EXPECT_EQ(tri.normal, mesh.getFaceNormals()[1].data());
  EXPECT_EQ(tri.id, 1);
}

// Out-of-range triangles and corners: one debug line, the failure value, nothing changed.
TEST(ZyTriangleMeshDataEdit, BadIndicesAreRefused) {
  ZyTriangleMeshData mesh;
  addHinge(mesh, 0.5);
  mesh.buildHalfEdges();
  Vec3 *a, *b, *c, v;
  int nb[3];
  double co[3], si[3];
  QelcUserTriangle tri{};
  ZyArray<unsigned> fan;
  struct Case {
    const char* name;
    std::function<bool()> refused;
  };
  // The mesh has 2 triangles with 3 corners each, so 2, 3 and 6 are the first invalid triangle,
  // corner and half-edge. Testing right at the limit catches a comparison that is off by one. The
  // NAN case has valid indices and must be refused for its coordinate.
  const Case cases[] = {
      {"getTriangleNeighborIndex", [&] { return mesh.getTriangleNeighborIndex(2, 0) == kNone; }},
      {"getTriangleNeighborIndex", [&] { return mesh.getTriangleNeighborIndex(0, 3) == kNone; }},
      {"getAllTriangleNeighborIndex", [&] { return mesh.getAllTriangleNeighborIndex(kNone, 0) == kNone; }},
      {"getCosine", [&] { return mesh.getCosine(0, 7) == -2.0f; }},
      {"getSine", [&] { return mesh.getSine(5, 0) == -2.0f; }},
      {"getTriangleVertexPointers", [&] { return !mesh.getTriangleVertexPointers(2, &a, &b, &c); }},
      {"getTriangleInfo", [&] { return !mesh.getTriangleInfo(2, &v, &v, &v, &v, nb, co, si); }},
      {"copyTriangle", [&] { return !mesh.copyTriangle(2, &tri); }},
      {"setTriangleAngles", [&] { return !mesh.setTriangleAngles(0, 3, 1.0f, 0.0f); }},
      {"setTriangleHeightAndNormal", [&] { return !mesh.setTriangleHeightAndNormal(2, -1, 0, 0, 0, nullptr); }},
      {"setTriangleHeightAndNormal", [&] { return !mesh.setTriangleHeightAndNormal(2, 2, 0, 0, 0, nullptr); }},
      {"setTriangleHeightAndNormal", [&] { return !mesh.setTriangleHeightAndNormal(3, 0, 0, 0, 0, nullptr); }},
      {"setTriangleHeightAndNormal", [&] { return !mesh.setTriangleHeightAndNormal(2, 0, NAN, 0, 0, nullptr); }},
      {"updateTriangleAngles", [&] { return !mesh.updateTriangleAngles(2); }},
      {"updateVertexNormal", [&] { return !mesh.updateVertexNormal(0, 3); }},
      {"getNeighborTriangleIndicesAtVertex", [&] { return !mesh.getNeighborTriangleIndicesAtVertex(6, fan); }},
      {"getOrderedNeighborTriangleIndicesAtVertex",
       [&] { return !mesh.getOrderedNeighborTriangleIndicesAtVertex(6, fan); }},
      {"getTriangleTag", [&] { return mesh.getTriangleTag(2) == kNone; }},
      {"setTriangleTag", [&] { return !mesh.setTriangleTag(2, 5); }},
  };
  // Real copies are needed, since the getters return references to the live arrays and comparing
  // those with themselves would prove nothing.
  const std::vector<ZyTriangleMeshData::HalfEdge> before(mesh.getHalfEdges().begin(), mesh.getHalfEdges().end());
  const std::vector<Vec3> vertices(mesh.getVertices().begin(), mesh.getVertices().end());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new capture for each case makes the count of one message apply to that call alone.
    LogCapture log;
    EXPECT_TRUE(k.refused());
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, Zy::kLogDebug);
    EXPECT_EQ(entries[0].text.rfind(std::string("ZyTriangleMeshData::") + k.name + ": ", 0), 0u) << entries[0].text;
  }
  EXPECT_TRUE(fan.empty());
  for (size_t k = 0; k < before.size(); ++k) {
    EXPECT_EQ(mesh.getHalfEdges()[k].twin, before[k].twin);
    EXPECT_EQ(mesh.getHalfEdges()[k].cosine, before[k].cosine);
  }
  EXPECT_EQ(std::vector<Vec3>(mesh.getVertices().begin(), mesh.getVertices().end()), vertices);
  EXPECT_EQ(mesh.getTriangleTag(1), 1u);
}

// The diagnostic prints: corners, then half-edges with their twins (-1 none) and, when a
// T-junction makes them differ, the all-neighbour entries.
TEST(ZyTriangleMeshDataEdit, PrintsListTrianglesAndTheirMates) {
  ZyTriangleMeshData hinge;
  addHinge(hinge, 0.0);
  {
    LogCapture quiet(Zy::kLogInfo);
    hinge.buildHalfEdges();
  }
  testing::internal::CaptureStdout();
  hinge.printTriangles();
  hinge.printTriangleConnectivity();
  // The mates are half-edge numbers, not triangles: half-edge 0 is paired with 3. The number after
  // surf is the triangle's area.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ZyTriangleMeshData::printTriangles\n"
            "triangle 0: (0.000 0.000 0.000) (1.000 0.000 0.000) (0.000 1.000 0.000)\n"
            "triangle 1: (1.000 0.000 0.000) (0.000 0.000 0.000) (0.500 -1.000 0.000)\n"
            "ZyTriangleMeshData::printHalfEdges\n"
            "tri 0 surf=0.50 : 0 1 2 mates=3,-1,-1\n"
            "tri 1 surf=0.50 : 3 4 5 mates=0,-1,-1\n");
  const Vec3 p(0, 0, 0), x(2, 0, 0), m(1, 0, 0), top(1, 1, 0), q(1, -1, 0);
  ZyTriangleMeshData tee;
  tee.addTriangle(p, q, x, 0.0);
  tee.addTriangle(p, m, top, 0.0);
  {
    LogCapture quiet(Zy::kLogInfo);
    tee.buildHalfEdges();
  }
  testing::internal::CaptureStdout();
  tee.printTriangleConnectivity();
  // The edges meet only in part, so the mates are all -1 and the extra list appears: half-edge 2
  // names 3, and 3 names 2.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ZyTriangleMeshData::printHalfEdges\n"
            "tri 0 surf=1.00 : 0 1 2 mates=-1,-1,-1,    ad=-1,-1,3\n"
            "tri 1 surf=0.50 : 3 4 5 mates=-1,-1,-1,    ad=2,-1,-1\n");
}

TEST(ZyTriangleMeshDataEdit, ClearMakesTheMeshEmptyAndFillableAgain) {
  ZyTriangleMeshData mesh;
  addHinge(mesh, 0.5);
  mesh.setMinTriangleArea(1e-3);
  mesh.buildHalfEdges();
  mesh.computeVertexNormals(0.5);
  mesh.clear();
  EXPECT_EQ(mesh.getState(), ZyTriangleMeshData::kEmpty);
  EXPECT_EQ(mesh.getTriangleCount(), 0u);
  // Clearing also puts the settings back to their defaults, so a minimum area or a smoothing
  // threshold chosen earlier has to be set again before the mesh is refilled.
  EXPECT_EQ(mesh.getMinTriangleArea(), 1e-14);
  EXPECT_EQ(mesh.getNormalSmoothingCosine(), 0.0);
  addHinge(mesh, 0.0);
  // D differs between the two folds, so a vertex left over from the first filling would make this
  // 5.
  EXPECT_EQ(mesh.getVertices().size(), 4u);
  mesh.buildHalfEdges();
  EXPECT_EQ(mesh.getTriangleNeighborIndex(0, 0), 1u);
}

}  // namespace
