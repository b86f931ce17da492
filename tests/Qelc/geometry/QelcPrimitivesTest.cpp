// The nine analytic shapes as the rest of the collision layer sees them through the registry:
// mass properties, world boxes, bounding spheres, support points and point-in-volume, one table
// per family with numbers checkable by hand; then the setters, the refusals and the type ids'
// life across QelcTerm.
#include "QelcPrimitives.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

#include "CnvPolyhedron.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcTriangleList.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"
#include "support/RefusalTable.h"

namespace {

using ZyTest::CountingMemoryAPI;
using ZyTest::LogCapture;

// Every test starts with a fresh framework and no type registered.
class QelcPrimitivesTest : public ::testing::Test {
 protected:
  // Terminating first drops whatever framework is still up, so the init below starts with an empty
  // registry. Several tests depend on that, since they expect a type id of -1 before the first
  // create.
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
  }
  void TearDown() override { QelcTerm(); }
};

// A placement: rotation by `degrees` about local axis `axis` (0 x, 1 y, 2 z), then translation t.
struct Placement {
  // Three rows of four hold the world directions of the local axes, and the last row holds the
  // translation, so a local point p lands at p.x·row 0 + p.y·row 1 + p.z·row 2 + t.
  double m[16];
  Placement(int axis = 2, double degrees = 0.0, double tx = 0.0, double ty = 0.0, double tz = 0.0) {
    const double a = degrees * M_PI / 180.0;
    // Exact zeros at multiples of 90°, so that a zero local component stays zero.
    const double c = std::fabs(std::cos(a)) < 1e-15 ? 0.0 : std::cos(a);
    const double s = std::fabs(std::sin(a)) < 1e-15 ? 0.0 : std::sin(a);
    // The lines below set nine of the sixteen entries; the other seven have to be zero already.
    for (double& v : m) v = 0.0;
    // The two axes that turn follow `axis` cyclically, which keeps the rotation right-handed. For
    // axis 2 and 90°, u is 0 and w is 1: row 0 becomes (0, 1, 0) and row 1 (-1, 0, 0), so local x
    // points along world y. For axis 0, local z goes to world -y.
    const int u = (axis + 1) % 3, w = (axis + 2) % 3;
    m[4 * axis + axis] = 1.0;
    // Local axis u turns towards w.
    m[4 * u + u] = c, m[4 * u + w] = s;
    m[4 * w + u] = -s, m[4 * w + w] = c;
    m[12] = tx, m[13] = ty, m[14] = tz, m[15] = 1.0;
  }
};

// A geometry destroyed through the registry at the end of the scope.
struct Shape {
  // Owned by this struct; copying is deleted because two owners would destroy the geometry twice.
  // A test that destroys it early sets g to null so that the destructor does not do it again.
  QelcGeometry* g;
  explicit Shape(QelcGeometry* geometry) : g(geometry) {}
  ~Shape() { QelcGeometryDestroy(g); }
  Shape(const Shape&) = delete;
  Shape& operator=(const Shape&) = delete;
};

using Make = std::function<QelcGeometry*()>;
// Full sizes 2, 4, 6, so the half extents are 1, 2, 3. All three differ, which makes a mixed-up
// axis visible in the expected numbers of the tables below.
QelcGeometry* box246() { return QelcBoxCreate(2, 4, 6); }
QelcGeometry* boxHole246() { return QelcBoxHoleCreate(2, 4, 6); }

}  // namespace

// The inertia is per unit of mass, not multiplied by the volume. The box shows it: ixx is (4² +
// 6²)/12 = 13/3 although its volume is 48. The frame is the identity for every shape, the cone
// included, because its origin lies a quarter of the length above the base, which is the centre of
// mass of a solid cone.
TEST_F(QelcPrimitivesTest, MassPropertiesOfEveryShapeAtDensityOne) {
  const double capsuleV = M_PI * 2.0 + 4.0 / 3.0 * M_PI;  // r 1, L 2: cylinder plus ball
  struct Case {
    const char* name;
    Make make;
    double volume, ixx, iyy, izz;
  } cases[] = {
      {"sphere r 2", [] { return QelcSphereCreate(2); }, 33.510321638291124, 1.6, 1.6, 1.6},
      {"sphere hole r 2", [] { return QelcSphereHoleCreate(2); }, 33.510321638291124, 1.6, 1.6, 1.6},
      {"cylinder r 1 height 2", [] { return QelcCylinderCreate(1, 2); }, 2 * M_PI, 7.0 / 12, 7.0 / 12, 0.5},
      {"cylinder hole", [] { return QelcCylinderHoleCreate(1, 2); }, 2 * M_PI, 7.0 / 12, 7.0 / 12, 0.5},
      {"box 2 x 4 x 6", box246, 48, 13.0 / 3, 10.0 / 3, 5.0 / 3},
      {"box hole", boxHole246, 48, 13.0 / 3, 10.0 / 3, 5.0 / 3},
      // mc = 0.6, ms = 0.4: 0.6·(1/4 + 1/3) + 0.4·(0.4 + 0.75 + 1) and 0.6/2 + 0.4·0.4.
      {"capsule r 1 length 2", [] { return QelcCapsuleCreate(1, 2); }, capsuleV, 1.21, 1.21, 0.46},
      // No volume: the shares of a segment, a rod of length 2 about its middle.
      {"capsule r 0 length 2", [] { return QelcCapsuleCreate(0, 2); }, 0, 1.0 / 3, 1.0 / 3, 0},
      {"cone length 4 r 1", [] { return QelcConeCreatePointed(4, 1); }, 4 * M_PI / 3, 0.75, 0.75, 0.3},
      {"plane", [] { return QelcPlaneCreate(); }, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shape s(c.make());
    ASSERT_NE(s.g, nullptr);
    // The volume starts at -1 because the capsule of radius 0 has volume 0: a zero start could not
    // tell a written result from an untouched one.
    double frame[4][4], inertia[3][3], volume = -1;
    EXPECT_EQ(QelcGeometryGetMassProperties(s.g, frame, inertia, &volume), 1);
    EXPECT_NEAR(volume, c.volume, 1e-12);
    const double expected[3] = {c.ixx, c.iyy, c.izz};
    // The frame has to be exactly the identity, while the inertia gets a tolerance because its
    // entries are sums and quotients that round.
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_EQ(frame[i][j], i == j ? 1.0 : 0.0);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(inertia[i][j], i == j ? expected[i] : 0.0, 1e-12);
  }
}

// Shapes so large that the volume or the inertia overflows: refused by name, outputs untouched.
TEST_F(QelcPrimitivesTest, MassPropertiesThatWouldNotBeFiniteAreRefused) {
  using Mass = int (*)(const QelcGeometry*, double (*)[4], double (*)[3], double*);
  // DBL_MAX is about 1.8e308. The other sizes in the table overflow through a power: 1e103 cubed
  // is 1e309, and 1e160 squared is 1e320. For the cylinder hole of height 1e160 the volume is
  // still finite and it is the squared height in the inertia that overflows, so checking the
  // volume alone would not be enough.
  const double M = DBL_MAX;
  struct Case {
    const char* function;
    Make make;
    Mass mass;
  } cases[] = {
      {"QelcBoxGetMassProperties", [M] { return QelcBoxCreate(M, M, M); }, QelcBoxGetMassProperties},
      {"QelcBoxHoleGetMassProperties", [M] { return QelcBoxHoleCreate(M, 1, 1e10); }, QelcBoxHoleGetMassProperties},
      {"QelcSphereHoleGetMassProperties", [] { return QelcSphereHoleCreate(1e103); },
       QelcSphereHoleGetMassProperties},
      // Half length M/2: the volume holds, the inertia's L² does not.
      {"QelcCapsuleGetMassProperties", [M] { return QelcCapsuleCreate(1, M); }, QelcCapsuleGetMassProperties},
      {"QelcCylinderGetMassProperties", [] { return QelcCylinderCreate(1e160, 1); }, QelcCylinderGetMassProperties},
      {"QelcCylinderHoleGetMassProperties", [] { return QelcCylinderHoleCreate(1, 1e160); },
       QelcCylinderHoleGetMassProperties},
      {"QelcConeGetMassProperties", [] { return QelcConeCreatePointed(1e160, 1); }, QelcConeGetMassProperties},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    Shape s(c.make());
    ASSERT_NE(s.g, nullptr);
    // Sevens mark the outputs. A refusal has to leave all of them, so the results must be checked
    // before the first one is stored.
    double frame[4][4], inertia[3][3], volume = 7;
    for (auto& row : frame)
      for (double& v : row) v = 7;
    for (auto& row : inertia)
      for (double& v : row) v = 7;
    LogCapture log;
    // Called directly and not through the registry, so each row tests the function named in its
    // expected message.
    EXPECT_EQ(c.mass(s.g, frame, inertia, &volume), 0);
    EXPECT_TRUE(log.contains(std::string(c.function) + ": The mass properties are not finite.\n", Zy::kLogDebug));
    EXPECT_EQ(volume, 7.0);
    for (auto& row : frame)
      for (double v : row) EXPECT_EQ(v, 7.0);
    for (auto& row : inertia)
      for (double v : row) EXPECT_EQ(v, 7.0);
  }
  // A sphere whose mass properties would overflow is not made in the first place.
  LogCapture log;
  // The solid sphere has an upper limit of 1e10 on its radius. The sphere hole has no such limit
  // at creation: the table above makes one of radius 1e103, and it is refused when its mass
  // properties are asked for.
  EXPECT_EQ(QelcSphereCreate(1e103), nullptr);
  EXPECT_TRUE(log.contains("QelcSphereCreate: The radius 1e+103 exceeds 1e+10.\n", Zy::kLogDebug));
}

TEST_F(QelcPrimitivesTest, WorldBoxesUnderPlacements) {
  // A side on which a plane has no bound is reported as plus or minus DBL_MAX, not as infinity.
  const double M = DBL_MAX;
  const double r2 = std::sqrt(2.0);
  // The box column holds pairs per axis: min x, max x, min y, max y, min z, max z. A plane is
  // bounded on one side when its normal runs along a world axis, and the solid half lies behind
  // the normal: facing down at z 5 it fills z from 5 upwards. Tilted by 45° it has no bound on y
  // or z. The capsule's box is a wider one than the tightest, which would end at 0.5 + sin 45°,
  // about 1.207, on y and z.
  struct Case {
    const char* name;
    Make make;
    Placement at;
    double box[6];
  } cases[] = {
      // Turned 90° about z, the x extent is the y half extent.
      {"box at 90° about z", box246, Placement(2, 90, 1, 2, 3), {-1, 3, 1, 3, 0, 6}},
      {"box hole at 90° about z", boxHole246, Placement(2, 90, 1, 2, 3), {-1, 3, 1, 3, 0, 6}},
      {"sphere", [] { return QelcSphereCreate(2); }, Placement(0, 30, 1, 2, 3), {-1, 3, 0, 4, 1, 5}},
      {"sphere hole", [] { return QelcSphereHoleCreate(2); }, Placement(0, 30, 1, 2, 3), {-1, 3, 0, 4, 1, 5}},
      // Half widths (0.5, √2, √2): r·cos 45° + (r + h)·sin 45° on y and z.
      {"capsule at 45° about x",
       [] { return QelcCapsuleCreate(0.5, 2); },
       Placement(0, 45),
       {-0.5, 0.5, -r2, r2, -r2, r2}},
      {"cylinder on its side", [] { return QelcCylinderCreate(1, 4); }, Placement(0, 90), {-1, 1, -2, 2, -1, 1}},
      {"cylinder hole on its side",
       [] { return QelcCylinderHoleCreate(1, 4); },
       Placement(0, 90),
       {-1, 1, -2, 2, -1, 1}},
      {"cone upright", [] { return QelcConeCreatePointed(4, 1); }, Placement(), {-1, 1, -1, 1, -1, 3}},
      {"cone upside down",
       [] { return QelcConeCreatePointed(4, 1); },
       Placement(0, 180, 0, 0, 1),
       {-1, 1, -1, 1, -2, 2}},
      {"plane", [] { return QelcPlaneCreate(); }, Placement(), {-M, M, -M, M, -M, 0}},
      {"plane facing down at z 5", [] { return QelcPlaneCreate(); }, Placement(0, 180, 0, 0, 5), {-M, M, -M, M, 5, M}},
      {"plane facing +x at x 2", [] { return QelcPlaneCreate(); }, Placement(1, 90, 2, 0, 0), {-M, 2, -M, M, -M, M}},
      {"plane tilted 45°", [] { return QelcPlaneCreate(); }, Placement(0, 45, 0, 0, 1), {-M, M, -M, M, -M, M}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shape s(c.make());
    ASSERT_NE(s.g, nullptr);
    double min[3], max[3], box[6], xy[4];
    EXPECT_EQ(QelcGeometryGetAABB(s.g, c.at.m, min, max, box), 1);
    EXPECT_EQ(QelcGeometryGetXYAABB(s.g, c.at.m, xy), 1);
    // The tolerance is absolute, so next to an expected DBL_MAX it admits that one value and no
    // neighbour.
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(box[k], c.box[k], 1e-12) << "bound " << k;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(min[k], box[2 * k]);
      EXPECT_EQ(max[k], box[2 * k + 1]);
    }
    // The xy box must repeat the first four numbers exactly, infinite-looking bounds included, so
    // no tolerance is given.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(xy[k], box[k]);
  }
  // A plane without a placement is the plane z = 0 at the origin.
  Shape plane(QelcPlaneCreate());
  // A null transform stands for the identity here. That holds for the plane; the capsule refuses
  // one, as the refusal test below shows.
  double min[3], max[3], box[6];
  QelcPlaneGetAABB(plane.g, nullptr, min, max, box);
  EXPECT_EQ(box[0], -M);
  EXPECT_EQ(box[3], M);
  EXPECT_EQ(box[4], -M);
  EXPECT_EQ(box[5], 0.0);
}

// Centres are local and lie on the z axis, so one number per row is enough. The radius reaches the
// farthest point of the shape: sqrt(1 + 4 + 9) for the box, 0.5 + 1 for the capsule and sqrt(3² +
// 4²) = 5 for the cylinder. The plane has no finite sphere and reports DBL_MAX.
TEST_F(QelcPrimitivesTest, BoundingSpheres) {
  struct Case {
    const char* name;
    Make make;
    double centreZ, radius;
  } cases[] = {
      {"box 2 x 4 x 6", box246, 0, std::sqrt(14.0)},
      {"box hole", boxHole246, 0, std::sqrt(14.0)},
      {"sphere", [] { return QelcSphereCreate(2); }, 0, 2},
      {"sphere hole", [] { return QelcSphereHoleCreate(2); }, 0, 2},
      {"capsule r 0.5 length 2", [] { return QelcCapsuleCreate(0.5, 2); }, 0, 1.5},
      {"cylinder r 3 height 8", [] { return QelcCylinderCreate(3, 8); }, 0, 5},
      {"cylinder hole", [] { return QelcCylinderHoleCreate(3, 8); }, 0, 5},
      // Through the apex (0, 0, 3) and the rim (1, 0, -1): c = (9 - 1 - 1)/8, radius 3 - c.
      {"cone length 4 r 1", [] { return QelcConeCreatePointed(4, 1); }, 7.0 / 8, 17.0 / 8},
      // The formula divides by the length; the flat cone is its base disc.
      {"cone length 0 r 1", [] { return QelcConeCreatePointed(0, 1); }, 0, 1},
      {"cone length 0 r 0", [] { return QelcConeCreatePointed(0, 0); }, 0, 0},
      {"plane", [] { return QelcPlaneCreate(); }, 0, DBL_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shape s(c.make());
    ASSERT_NE(s.g, nullptr);
    // Start values that no row expects, so an output left unwritten fails the checks below.
    double centre[3] = {9, 9, 9}, radius = -1;
    EXPECT_EQ(QelcGeometryGetBSphere(s.g, centre, &radius), 1);
    EXPECT_EQ(centre[0], 0.0);
    EXPECT_EQ(centre[1], 0.0);
    EXPECT_DOUBLE_EQ(centre[2], c.centreZ);
    EXPECT_DOUBLE_EQ(radius, c.radius);
  }
}

TEST_F(QelcPrimitivesTest, WorldSupportPoints) {
  const double M = DBL_MAX;
  // Direction and point are both in world coordinates. The direction is turned into the local
  // frame, the support point is found there and carried back: for the box at 90° about z, world x
  // meets the local y half extent 2, which gives 10 + 2 = 12. When the direction is square to the
  // capsule's axis both ends are equally far, and the upper one is taken. The long cone direction
  // has a radial length of 5e200 whose square would overflow, yet it must still give (-0.6, 0.8).
  struct Case {
    const char* name;
    Make make;
    Placement at;
    double direction[3];
    double point[3];
  } cases[] = {
      // Zero local components give the middle of the face.
      {"box along x", box246, Placement(), {1, 0, 0}, {1, 0, 0}},
      {"box at 90° about z along x", box246, Placement(2, 90, 10, 0, 0), {1, 0, 0}, {12, 0, 0}},
      {"box corner", box246, Placement(), {-0.6, 0, 0.8}, {-1, 0, 3}},
      {"box hole along x", boxHole246, Placement(), {1, 0, 0}, {1, 0, 0}},
      {"sphere", [] { return QelcSphereCreate(2); }, Placement(0, 0, 1, 2, 3), {0, 0.6, 0.8}, {1, 3.2, 4.6}},
      {"sphere hole", [] { return QelcSphereHoleCreate(2); }, Placement(0, 0, 1, 2, 3), {0, 0.6, 0.8}, {1, 3.2, 4.6}},
      {"capsule down", [] { return QelcCapsuleCreate(0.5, 2); }, Placement(), {0, 0, -1}, {0, 0, -1.5}},
      {"capsule across takes the upper end",
       [] { return QelcCapsuleCreate(0.5, 2); },
       Placement(),
       {1, 0, 0},
       {0.5, 0, 1}},
      // Along the axis: the end centre, no radial offset.
      {"cylinder along its axis",
       [] { return QelcCylinderCreate(1, 2); },
       Placement(0, 90, 0, 0, 5),
       {0, -1, 0},
       {0, -1, 5}},
      {"cylinder rim", [] { return QelcCylinderCreate(1, 2); }, Placement(), {0.6, 0, 0.8}, {1, 0, 1}},
      {"cylinder hole rim", [] { return QelcCylinderHoleCreate(1, 2); }, Placement(), {0, -0.6, -0.8}, {0, -1, -1}},
      {"cone apex", [] { return QelcConeCreatePointed(4, 1); }, Placement(), {0, 0, 1}, {0, 0, 3}},
      {"cone rim", [] { return QelcConeCreatePointed(4, 1); }, Placement(), {0.6, 0, -0.8}, {1, 0, -1}},
      {"cone base centre", [] { return QelcConeCreatePointed(4, 1); }, Placement(), {0, 0, -1}, {0, 0, -1}},
      {"cone rim, long direction",
       [] { return QelcConeCreatePointed(4, 1); },
       Placement(),
       {-3e200, 4e200, -1},
       {-0.6, 0.8, -1}},
      // Sine 1: never the apex.
      {"flat cone upwards", [] { return QelcConeCreatePointed(0, 1); }, Placement(), {0, 0, 1}, {0, 0, 0}},
      {"plane along its normal", [] { return QelcPlaneCreate(); }, Placement(0, 0, 1, 2, 5), {0, 0, 1}, {1, 2, 5}},
      {"plane sideways", [] { return QelcPlaneCreate(); }, Placement(0, 0, 1, 2, 5), {1, 0, 0}, {M, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shape s(c.make());
    ASSERT_NE(s.g, nullptr);
    double p[3];
    EXPECT_EQ(QelcGeometryMaximumPoint(s.g, c.at.m, c.direction, p), 1);
    // The plane's sideways answer is DBL_MAX itself, with zeros for the other two components
    // instead of the placement's 2 and 5.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.point[k], 1e-12) << "component " << k;
  }
}

TEST_F(QelcPrimitivesTest, LocalSupportPointsAndTheSignWithZero) {
  Shape box(box246());
  Shape hole(boxHole246());
  // The four shapes are shared by the rows below and stay alive for the whole test; the table
  // holds plain pointers to them.
  Shape capsule(QelcCapsuleCreate(0.5, 2));  // h 1, r 0.5
  Shape cylinder(QelcCylinderCreate(2, 2));  // hh 1, r 2
  using Local = void (*)(const QelcGeometry*, const double*, double*);
  // Each row calls the local function directly, without a placement. The capsule adds its radius
  // along the normalised direction: (3, 0, 4)/5 · 0.5 plus the end centre (0, 0, 1) gives (0.3, 0,
  // 1.4). A direction too short to normalise gets no radius and yields the end centre, still
  // chosen by the sign of z. The cylinder treats a short radial part the same way, so (1e-5, 0,
  // -1) yields the centre of the lower disc.
  struct Case {
    const char* name;
    Local local;
    QelcGeometry* g;
    double direction[3];
    double point[3];
  } cases[] = {
      {"box along x", QelcBoxMaximumPointLocal, box.g, {1, 0, 0}, {1, 0, 0}},
      {"box edge", QelcBoxMaximumPointLocal, box.g, {-1, 0, -1}, {-1, 0, -3}},
      {"box hole corner", QelcBoxHoleMaximumPointLocal, hole.g, {1, -1, 1}, {1, -2, 3}},
      {"capsule zero direction", QelcCapsuleMaximumPointLocal, capsule.g, {0, 0, 0}, {0, 0, 1}},
      {"capsule down", QelcCapsuleMaximumPointLocal, capsule.g, {0, 0, -1}, {0, 0, -1.5}},
      {"capsule normalises", QelcCapsuleMaximumPointLocal, capsule.g, {3, 0, 4}, {0.3, 0, 1.4}},
      {"capsule tiny direction", QelcCapsuleMaximumPointLocal, capsule.g, {5e-5, 0, -5e-5}, {0, 0, -1}},
      {"cylinder rim", QelcCylinderMaximumPointLocal, cylinder.g, {3, 4, -1}, {1.2, 1.6, -1}},
      {"cylinder along the axis", QelcCylinderMaximumPointLocal, cylinder.g, {1e-5, 0, -1}, {0, 0, -1}},
      // The squares of 1e200 overflow: the rim is still found.
      {"cylinder, long direction", QelcCylinderMaximumPointLocal, cylinder.g, {3e200, -4e200, 1}, {1.2, -1.6, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double p[3];
    c.local(c.g, c.direction, p);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(p[k], c.point[k]) << "component " << k;
  }
  // Both zeros give 0, which is what puts a box's support point in the middle of a face. NaN gives
  // 1 and not 0 or NaN, so a caller cannot recognise a bad number by the sign it gets back. Even
  // 1e-300 counts as positive: there is no tolerance around zero.
  const struct {
    double v, sign;
  } signs[] = {{0.0, 0.0}, {-0.0, 0.0}, {-2.5, -1.0}, {1e-300, 1.0}, {NAN, 1.0}, {-INFINITY, -1.0}};
  for (const auto& s : signs) EXPECT_EQ(localSignZ(s.v), s.sign) << s.v;
}

TEST_F(QelcPrimitivesTest, PointInVolume) {
  // Same value as the holes' skinThickness. A hole counts points up to one skin beyond its surface
  // as inside, so the table tries half a skin and two skins.
  const double skin = 1e-5;
  // The surface belongs to the box but not to the sphere or the plane, so the limit cases differ
  // per shape. A plane has its inside on the side the normal points to, the opposite of the half
  // its world box covers. Beside the capsule cap, (0.4, 0, 1.4) is sqrt(0.16 + 0.16), about 0.57,
  // from the end centre at z 1 and so beyond the radius 0.5, though 0.4 alone would be within it.
  struct Case {
    const char* name;
    Make make;
    Placement at;
    double point[3];
    bool inside;
  } cases[] = {
      {"on a box face", box246, Placement(), {1, 0, 0}, true},
      {"just off a box face", box246, Placement(), {1 + 1e-9, 0, 0}, false},
      // Turned 90° about z at x 10: the world x extent is hy = 2.
      {"turned box, along its y", box246, Placement(2, 90, 10, 0, 0), {11.5, 0, 0}, true},
      {"turned box, along its x", box246, Placement(2, 90, 10, 0, 0), {10, 1.5, 0}, false},
      {"box hole, half a skin out", boxHole246, Placement(), {1 + 0.5 * skin, 0, 0}, true},
      {"box hole, two skins out", boxHole246, Placement(), {1 + 2 * skin, 0, 0}, false},
      {"on a sphere's surface", [] { return QelcSphereCreate(2); }, Placement(), {2, 0, 0}, false},
      {"inside a sphere", [] { return QelcSphereCreate(2); }, Placement(0, 0, 5, 0, 0), {6.999, 0, 0}, true},
      {"sphere hole, half a skin out",
       [] { return QelcSphereHoleCreate(2); },
       Placement(),
       {2 + 0.5 * skin, 0, 0},
       true},
      {"capsule cap", [] { return QelcCapsuleCreate(0.5, 2); }, Placement(), {0, 0, 1.49}, true},
      {"beside a capsule cap", [] { return QelcCapsuleCreate(0.5, 2); }, Placement(), {0.4, 0, 1.4}, false},
      {"capsule side", [] { return QelcCapsuleCreate(0.5, 2); }, Placement(), {0.49, 0, -0.9}, true},
      {"cylinder edge region", [] { return QelcCylinderCreate(1, 2); }, Placement(), {0.9, 0, 0.9}, true},
      {"above a cylinder", [] { return QelcCylinderCreate(1, 2); }, Placement(), {0, 0, 1.1}, false},
      {"beside a cylinder", [] { return QelcCylinderCreate(1, 2); }, Placement(), {0.9, 0.5, 0}, false},
      {"cylinder on its side", [] { return QelcCylinderCreate(1, 2); }, Placement(0, 90), {0, 0.9, 0.5}, true},
      {"cylinder hole, half a skin out",
       [] { return QelcCylinderHoleCreate(1, 2); },
       Placement(),
       {0, 0, 1 + 0.5 * skin},
       true},
      {"plane, normal side", [] { return QelcPlaneCreate(); }, Placement(), {0, 0, 1}, true},
      {"plane, solid side", [] { return QelcPlaneCreate(); }, Placement(), {0, 0, -1}, false},
      {"on the plane", [] { return QelcPlaneCreate(); }, Placement(0, 0, 0, 0, 3), {7, 7, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shape s(c.make());
    ASSERT_NE(s.g, nullptr);
    EXPECT_EQ(QelcGeometryGetPointInVolume(s.g, c.at.m, c.point), c.inside);
  }
  Shape cone(QelcConeCreatePointed(4, 1));
  LogCapture log;
  const double origin[3] = {0, 0, 0};
  EXPECT_FALSE(QelcGeometryGetPointInVolume(cone.g, Placement().m, origin));
  EXPECT_TRUE(log.contains("QelcConeGetPointInVolume: Not implemented.\n", Zy::kLogDebug));
}

// A NaN point passes every "not beyond the surface" test (the box read it as inside): a point
// that is not finite is refused by name and is outside.
TEST_F(QelcPrimitivesTest, PointInVolumeRefusesPointsThatAreNotFinite) {
  using Inside = bool (*)(const QelcGeometry*, const double*, const double*);
  // The functions are called directly so that each row can match the name in the message. The cone
  // has no row here.
  struct Case {
    const char* function;
    Make make;
    Inside inside;
  } cases[] = {
      {"QelcBoxGetPointInVolume", box246, QelcBoxGetPointInVolume},
      {"QelcBoxHoleGetPointInVolume", boxHole246, QelcBoxHoleGetPointInVolume},
      {"QelcSphereGetPointInVolume", [] { return QelcSphereCreate(1); }, QelcSphereGetPointInVolume},
      {"QelcSphereHoleGetPointInVolume", [] { return QelcSphereHoleCreate(1); }, QelcSphereHoleGetPointInVolume},
      {"QelcCapsuleGetPointInVolume", [] { return QelcCapsuleCreate(1, 2); }, QelcCapsuleGetPointInVolume},
      {"QelcCylinderGetPointInVolume", [] { return QelcCylinderCreate(1, 2); }, QelcCylinderGetPointInVolume},
      {"QelcCylinderHoleGetPointInVolume", [] { return QelcCylinderHoleCreate(1, 2); },
       QelcCylinderHoleGetPointInVolume},
      {"QelcPlaneGetPointInVolume", [] { return QelcPlaneCreate(); }, QelcPlaneGetPointInVolume},
  };
  // Between them the three points put a bad number into each coordinate, so a check that skipped
  // one axis would show.
  const double points[][3] = {{NAN, 0, 0}, {0, 0, NAN}, {0, INFINITY, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    Shape s(c.make());
    ASSERT_NE(s.g, nullptr);
    for (const auto& point : points) {
      // A new capture for each point; otherwise the message from the first point would satisfy the
      // check for the next two.
      LogCapture log;
      EXPECT_FALSE(c.inside(s.g, Placement().m, point));
      EXPECT_TRUE(log.contains(std::string(c.function) + ": The point is not finite.\n", Zy::kLogDebug));
    }
  }
}

TEST_F(QelcPrimitivesTest, SettersKeepDerivedFieldsAndOnlyTheCapsuleClamps) {
  // Starts as a unit cube, so the values read back below can come only from the setter: half
  // extents 1, 2, 3 and the radius sqrt(14) derived from them.
  Shape box(QelcBoxCreate(1, 1, 1));
  QelcBoxSetDimensions(box.g, 2, 4, 6);
  double x, y, z;
  QelcBoxGetDimensions(box.g, &x, &y, &z);
  EXPECT_EQ(x, 2.0);
  EXPECT_EQ(y, 4.0);
  EXPECT_EQ(z, 6.0);
  EXPECT_EQ(QelcBoxGetRadii(box.g)[1], 2.0);
  EXPECT_EQ(QelcBoxGetBSphereRadius(box.g), std::sqrt(14.0));
  // The polyhedron follows: corner 0 of the unit box is (-1, 1, 1).
  const CnvPolyhedron* poly = QelcBoxGetCnvPoly(box.g);
  ASSERT_NE(poly, nullptr);
  EXPECT_EQ(poly->vertices[0].position.x, -1.0);
  EXPECT_EQ(poly->vertices[0].position.y, 2.0);
  EXPECT_EQ(poly->vertices[0].position.z, 3.0);
  // A negative size is refused (see the refusal table): the box keeps its own.
  QelcBoxSetDimensions(box.g, -2, 4, 6);
  EXPECT_EQ(QelcBoxGetRadii(box.g)[0], 1.0);

  // A negative radius or length becomes zero here, where the box and the spheres refuse it.
  Shape capsule(QelcCapsuleCreate(-1, -3));
  EXPECT_EQ(QelcCapsuleGetRadius(capsule.g), 0.0);
  EXPECT_EQ(QelcCapsuleGetHalfLength(capsule.g), 0.0);
  // Half length 2 plus radius 1 gives the bounding radius 3, which is also the distance of each
  // tip from the middle.
  QelcCapsuleSetGeometricalParameters(capsule.g, 1, 4);
  EXPECT_EQ(QelcCapsuleGetLength(capsule.g), 4.0);
  EXPECT_EQ(QelcCapsuleGetBSphereRadius(capsule.g), 3.0);
  // The tips, not the centres of the end balls.
  double p1[3], p2[3];
  // The placement turns local z to world -y, so the first point is the tip at local +z: (0, 0, 3)
  // goes to (0, -3, 1).
  QelcCapsuleGetEndCenters(capsule.g, Placement(0, 90, 0, 0, 1).m, p1, p2);
  EXPECT_NEAR(p1[1], -3.0, 1e-15);
  EXPECT_NEAR(p2[1], 3.0, 1e-15);
  EXPECT_NEAR(p1[2], 1.0, 1e-15);

  Shape cylinder(QelcCylinderCreate(1, 1));
  EXPECT_EQ(QelcCylinderGetMaxEdgeCosForEdgeContact(cylinder.g), 0.9999999);
  EXPECT_EQ(reinterpret_cast<const QelcCylinder*>(cylinder.g)->cullContactAtFlatEdge, 1);
  // Radius and height are set one at a time, and the bounding radius has to follow both: it ends
  // at sqrt(3² + 4²) = 5. A setter that left it alone would keep the value of the smaller
  // cylinder.
  QelcCylinderSetRadius(cylinder.g, 3);
  QelcCylinderSetHeight(cylinder.g, 8);
  EXPECT_EQ(QelcCylinderGetHalfHeight(cylinder.g), 4.0);
  EXPECT_EQ(QelcCylinderGetBSphereRadius(cylinder.g), 5.0);
  // The cylinder's ends are the centres of its discs, the one at local +z first: half height 4
  // gives z 4 and -4, with x moved to 1 by the placement.
  QelcCylinderGetEndCenters(cylinder.g, Placement(0, 0, 1, 0, 0).m, p1, p2);
  EXPECT_EQ(p1[0], 1.0);
  EXPECT_EQ(p1[2], 4.0);
  EXPECT_EQ(p2[2], -4.0);
  QelcCylinderSetMaxEdgeCosForEdgeContact(cylinder.g, 0.5);
  EXPECT_EQ(QelcCylinderGetMaxEdgeCosForEdgeContact(cylinder.g), 0.5);

  // Length 4, lower radius 1, upper radius 0.5. The origin sits a quarter of the length above the
  // base, so the heights are 3 above and 1 below. The sine is lower radius over slant length,
  // 1/sqrt(1² + 4²), and the upper radius does not enter it.
  Shape cone(QelcConeCreate(4, 1, 0.5));
  const QelcCone* k = reinterpret_cast<const QelcCone*>(cone.g);
  EXPECT_EQ(QelcConeGetUpperHeight(cone.g), 3.0);
  EXPECT_EQ(QelcConeGetLowerHeight(cone.g), 1.0);
  EXPECT_EQ(QelcConeGetLowerRadius(cone.g), 1.0);
  EXPECT_EQ(k->upperRadius, 0.5);
  EXPECT_EQ(k->sinHalfAngle, 1.0 / std::sqrt(17.0));
  EXPECT_EQ(QelcConeGetLength(cone.g), 4.0);
  EXPECT_EQ(QelcConeGetZOffset(cone.g), 1.0);
  // With length 0 the slant length equals the radius, so the sine becomes 1/sqrt(1² + 0²) = 1.
  // This is the value that keeps the apex from being chosen as a support point of the flat cone.
  QelcConeSetGeometricalParameters(cone.g, 0, 1, 0);
  EXPECT_EQ(k->sinHalfAngle, 1.0);

  Shape plane(QelcPlaneCreate());
  const Placement tilted(0, 90, 0, 0, 2);  // normal (0, -1, 0) through (0, 0, 2)
  double n[3];
  QelcPlaneGetNormal(plane.g, tilted.m, n);
  EXPECT_NEAR(n[1], -1.0, 1e-15);
  const double point[3] = {5, -3, 9};
  // The distance is signed along the normal: (0, -1, 0) · ((5, -3, 9) - (0, 0, 2)) = 3. Without a
  // transform the normal is +z and the distance is the point's own z, 9.
  EXPECT_NEAR(QelcPlaneGetDistanceToPoint(plane.g, tilted.m, point), 3.0, 1e-15);
  QelcPlaneGetNormal(plane.g, nullptr, n);
  EXPECT_EQ(n[2], 1.0);
  EXPECT_EQ(QelcPlaneGetDistanceToPoint(plane.g, nullptr, point), 9.0);

  // Holes: the skin and an empty removed-face mask; solids have no skin.
  Shape boxHole(boxHole246());
  Shape sphereHole(QelcSphereHoleCreate(1));
  Shape cylinderHole(QelcCylinderHoleCreate(1, 2));
  for (const QelcGeometry* g : {boxHole.g, sphereHole.g, cylinderHole.g}) EXPECT_EQ(g->skinThickness, 1e-5);
  for (const QelcGeometry* g : {box.g, capsule.g, cylinder.g, cone.g, plane.g}) EXPECT_EQ(g->skinThickness, 0.0);
  EXPECT_EQ(QelcBoxHoleGetFlags(boxHole.g), 0u);
  EXPECT_EQ(QelcCylinderHoleGetFlags(cylinderHole.g), 0u);
}

TEST_F(QelcPrimitivesTest, ValuesWithoutMeaningAreRefusedAndChangeNothing) {
  Shape box(box246());
  // Each row has the expected message, the refused call and a getter for a value the call must not
  // change. Some getters read a derived field, such as the bounding radius, because a setter could
  // keep the size and still spoil what is computed from it. The lambdas refer to the shape by
  // reference, so the shape has to outlive the table.
  ZyTest::Refusal boxCases[] = {
      {"QelcBoxSetDimensions: The dimensions are not finite.\n", [&] { QelcBoxSetDimensions(box.g, 1, NAN, 1); },
       [&] { return QelcBoxGetRadii(box.g)[1]; }},
      {"QelcBoxSetDimensions: The dimensions are not finite.\n", [&] { QelcBoxSetDimensions(box.g, INFINITY, 1, 1); },
       [&] { return QelcBoxGetBSphereRadius(box.g); }},
      {"QelcBoxSetDimensions: The dimensions are negative.\n", [&] { QelcBoxSetDimensions(box.g, 1, 1, -1); },
       [&] { return QelcBoxGetRadii(box.g)[2]; }},
  };
  ZyTest::expectRefused(boxCases, box.g, sizeof(QelcBox));

  Shape capsule(QelcCapsuleCreate(0.5, 2));
  // Negative numbers are missing from this table because the capsule clamps them to zero; what it
  // refuses are values that are not finite.
  ZyTest::Refusal capsuleCases[] = {
      {"QelcCapsuleSetRadius: The radius is not finite.\n", [&] { QelcCapsuleSetRadius(capsule.g, NAN); },
       [&] { return QelcCapsuleGetRadius(capsule.g); }},
      {"QelcCapsuleSetLength: The length is not finite.\n", [&] { QelcCapsuleSetLength(capsule.g, -INFINITY); },
       [&] { return QelcCapsuleGetHalfLength(capsule.g); }},
      // A good radius beside a bad length is not taken either.
      {"QelcCapsuleSetGeometricalParameters: The radius or length is not finite.\n",
       [&] { QelcCapsuleSetGeometricalParameters(capsule.g, 3, NAN); },
       [&] { return QelcCapsuleGetRadius(capsule.g); }},
  };
  ZyTest::expectRefused(capsuleCases, capsule.g, sizeof(QelcCapsule));

  Shape cylinder(QelcCylinderCreate(1, 2));
  // The combined setter gets a bad radius beside a good height, the reverse of the capsule's row
  // above: in either order the good value must not be taken alone.
  ZyTest::Refusal cylinderCases[] = {
      {"QelcCylinderSetRadius: The radius is not finite.\n", [&] { QelcCylinderSetRadius(cylinder.g, INFINITY); },
       [&] { return QelcCylinderGetBSphereRadius(cylinder.g); }},
      {"QelcCylinderSetHeight: The height is not finite.\n", [&] { QelcCylinderSetHeight(cylinder.g, NAN); },
       [&] { return QelcCylinderGetHeight(cylinder.g); }},
      {"QelcCylinderSetGeometricalParameters: The radius or height is not finite.\n",
       [&] { QelcCylinderSetGeometricalParameters(cylinder.g, NAN, 1); },
       [&] { return QelcCylinderGetRadius(cylinder.g); }},
      {"QelcCylinderSetMaxEdgeCosForEdgeContact: The cosine is not finite.\n",
       [&] { QelcCylinderSetMaxEdgeCosForEdgeContact(cylinder.g, NAN); },
       [&] { return QelcCylinderGetMaxEdgeCosForEdgeContact(cylinder.g); }},
  };
  ZyTest::expectRefused(cylinderCases, cylinder.g, sizeof(QelcCylinder));

  Shape cone(QelcConeCreatePointed(4, 1));
  ZyTest::Refusal coneCases[] = {
      {"QelcConeSetGeometricalParameters: The parameters are not finite.\n",
       [&] { QelcConeSetGeometricalParameters(cone.g, 4, 1, NAN); }, [&] { return QelcConeGetLength(cone.g); }},
  };
  ZyTest::expectRefused(coneCases, cone.g, sizeof(QelcCone));

  Shape sphere(QelcSphereCreate(1));
  Shape sphereHole(QelcSphereHoleCreate(1));
  Shape boxHole(boxHole246());
  Shape cylinderHole(QelcCylinderHoleCreate(1, 2));
  // The spheres refuse negative radii as well as values that are not finite, each with its own
  // message.
  ZyTest::Refusal sphereCases[] = {
      {"QelcSphereSetRadius: The radius is not finite.\n", [&] { QelcSphereSetRadius(sphere.g, NAN); },
       [&] { return QelcSphereGetRadius(sphere.g); }},
      {"QelcSphereSetRadius: The radius is negative.\n", [&] { QelcSphereSetRadius(sphere.g, -1); },
       [&] { return QelcSphereGetRadius(sphere.g); }},
  };
  ZyTest::expectRefused(sphereCases, sphere.g, sizeof(QelcSphere));
  ZyTest::Refusal holeCases[] = {
      {"QelcSphereHoleSetRadius: The radius is not finite.\n", [&] { QelcSphereHoleSetRadius(sphereHole.g, NAN); },
       [&] { return QelcSphereHoleGetRadius(sphereHole.g); }},
      {"QelcSphereHoleSetRadius: The radius is negative.\n", [&] { QelcSphereHoleSetRadius(sphereHole.g, -0.5); },
       [&] { return QelcSphereHoleGetRadius(sphereHole.g); }},
  };
  ZyTest::expectRefused(holeCases, sphereHole.g, sizeof(QelcSphereHole));
  ZyTest::Refusal boxHoleCases[] = {
      {"QelcBoxHoleSetDimensions: The dimensions are not finite.\n",
       [&] { QelcBoxHoleSetDimensions(boxHole.g, 1, 1, NAN); }, [&] { return QelcBoxHoleGetRadii(boxHole.g)[2]; }},
      {"QelcBoxHoleSetDimensions: The dimensions are negative.\n",
       [&] { QelcBoxHoleSetDimensions(boxHole.g, -1, 1, 1); }, [&] { return QelcBoxHoleGetRadii(boxHole.g)[0]; }},
  };
  ZyTest::expectRefused(boxHoleCases, boxHole.g, sizeof(QelcBoxHole));
  ZyTest::Refusal cylinderHoleCases[] = {
      {"QelcCylinderHoleSetHeight: The height is not finite.\n",
       [&] { QelcCylinderHoleSetHeight(cylinderHole.g, INFINITY); },
       [&] { return QelcCylinderHoleGetHalfHeight(cylinderHole.g); }},
  };
  ZyTest::expectRefused(cylinderHoleCases, cylinderHole.g, sizeof(QelcCylinderHole));

  // Creates refuse the same values and make nothing; calls without a geometry name themselves.
  struct Refused {
    const char* message;
    // Returning const void* lets creates and getters that return different pointer types share one
    // table; for each of them null means refused.
    std::function<const void*()> call;
  } refused[] = {
      {"QelcBoxCreate: The dimensions are not finite.\n", [] { return QelcBoxCreate(1, 1, NAN); }},
      {"QelcBoxHoleCreate: The dimensions are not finite.\n", [] { return QelcBoxHoleCreate(INFINITY, 1, 1); }},
      {"QelcSphereCreate: The radius is not finite.\n", [] { return QelcSphereCreate(NAN); }},
      {"QelcBoxCreate: The dimensions are negative.\n", [] { return QelcBoxCreate(-1, 1, 1); }},
      {"QelcBoxHoleCreate: The dimensions are negative.\n", [] { return QelcBoxHoleCreate(1, -1, 1); }},
      {"QelcSphereCreate: The radius is negative.\n", [] { return QelcSphereCreate(-1); }},
      {"QelcSphereHoleCreate: The radius is negative.\n", [] { return QelcSphereHoleCreate(-1); }},
      {"QelcSphereHoleCreate: The radius is not finite.\n", [] { return QelcSphereHoleCreate(-INFINITY); }},
      {"QelcCapsuleCreate: The radius or length is not finite.\n", [] { return QelcCapsuleCreate(1, NAN); }},
      {"QelcCylinderCreate: The radius or height is not finite.\n", [] { return QelcCylinderCreate(NAN, 1); }},
      {"QelcCylinderHoleCreate: The radius or height is not finite.\n",
       [] { return QelcCylinderHoleCreate(1, INFINITY); }},
      {"QelcConeCreate: The parameters are not finite.\n", [] { return QelcConeCreatePointed(NAN, 1); }},
      {"QelcBoxGetRadii: Geometry is null.\n", [] { return QelcBoxGetRadii(nullptr); }},
      {"QelcBoxGetCnvPoly: Geometry is null.\n", [] { return static_cast<const void*>(QelcBoxGetCnvPoly(nullptr)); }},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.message);
    LogCapture log;
    EXPECT_EQ(r.call(), nullptr);
    EXPECT_TRUE(log.contains(r.message, Zy::kLogDebug));
  }
  LogCapture log;
  // The numbers in box6 are markers: after the refusal its first entry must still be 1.
  double box6[6] = {1, 2, 3, 4, 5, 6}, min[3], max[3];
  EXPECT_EQ(QelcCapsuleGetAABB(capsule.g, nullptr, min, max, box6), 0);
  EXPECT_TRUE(log.contains("QelcCapsuleGetAABB: Transform is null.\n", Zy::kLogDebug));
  EXPECT_EQ(box6[0], 1.0);
}

// Creates under a memory table that runs dry: null, an error, nothing left, the type not
// registered; the box fails alike whichever of its polyhedron's blocks is missing.
TEST_F(QelcPrimitivesTest, CreateWithoutMemoryMakesAndRegistersNothing) {
  struct Case {
    const char* name;
    Make make;
    std::function<int16_t()> typeId;
  } cases[] = {
      {"sphere", [] { return QelcSphereCreate(1); }, QelcSphereGetTypeId},
      {"cone", [] { return QelcConeCreatePointed(1, 1); }, QelcConeGetTypeId},
      {"plane", [] { return QelcPlaneCreate(); }, QelcPlaneGetTypeId},
      {"box", box246, QelcBoxGetTypeId},
  };
  // Takes over memory requests for the rest of the test. failAfter is the number of blocks still
  // granted, and -1 lifts the limit.
  CountingMemoryAPI memory;
  for (const Case& c : cases) {
    // Grants one block more on each pass until the create succeeds, so every allocation a create
    // makes is the failing one once. The number of blocks a shape needs does not have to be
    // written down here.
    for (int left = 0;; ++left) {
      SCOPED_TRACE(std::string(c.name) + " with blocks left: " + std::to_string(left));
      // Ends the test if a create still fails with this many blocks; the loop has no other bound.
      ASSERT_LT(left, 64);
      CountingMemoryAPI::failAfter = left;
      // Reset on each pass so that the count covers just the blocks of this one create.
      CountingMemoryAPI::live = 0;
      LogCapture log;
      QelcGeometry* g = c.make();
      // Lifted right after the create, before the destroy and the checks, so that nothing else
      // runs under the limit.
      CountingMemoryAPI::failAfter = -1;
      // The first success ends the work on this shape. The checks below are reached after failures
      // alone: no block left behind, the type id still unset and exactly one message, however far
      // the create had got.
      if (g) {
        QelcGeometryDestroy(g);
        break;
      }
      EXPECT_EQ(CountingMemoryAPI::live, 0);
      EXPECT_EQ(c.typeId(), -1);
      EXPECT_EQ(log.size(), 1u);
    }
  }
}

// A type id must not outlive its framework: after QelcTerm every shape reads -1, and its first
// create under the next framework registers it again.
TEST_F(QelcPrimitivesTest, TypeIdsAreForgottenAtTermAndRegisteredAgain) {
  struct Case {
    const char* name;
    int id;
    Make make;
    std::function<int16_t()> typeId;
  } cases[] = {
      {"Plane", kQelcGeometryPlane, [] { return QelcPlaneCreate(); }, QelcPlaneGetTypeId},
      {"Sphere", kQelcGeometrySphere, [] { return QelcSphereCreate(1); }, QelcSphereGetTypeId},
      {"Box", kQelcGeometryBox, box246, QelcBoxGetTypeId},
      {"Cylinder", kQelcGeometryCylinder, [] { return QelcCylinderCreate(1, 1); }, QelcCylinderGetTypeId},
      {"Cone", kQelcGeometryCone, [] { return QelcConeCreatePointed(1, 1); }, QelcConeGetTypeId},
      {"Capsule", kQelcGeometryCapsule, [] { return QelcCapsuleCreate(1, 1); }, QelcCapsuleGetTypeId},
      {"SphereHole", kQelcGeometrySphereHole, [] { return QelcSphereHoleCreate(1); }, QelcSphereHoleGetTypeId},
      {"BoxHole", kQelcGeometryBoxHole, boxHole246, QelcBoxHoleGetTypeId},
      {"CylinderHole", kQelcGeometryCylinderHole, [] { return QelcCylinderHoleCreate(1, 1); },
       QelcCylinderHoleGetTypeId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing has been created yet in this framework, and registration happens at the first
    // create.
    EXPECT_EQ(c.typeId(), -1);
    // The first round registers in the framework from SetUp, the second in the one started at the
    // end of the first. An id kept across QelcTerm would make the second create skip its
    // registration, and the new registry would not know the type.
    for (int round = 0; round < 2; ++round) {
      Shape s(c.make());
      ASSERT_NE(s.g, nullptr);
      EXPECT_EQ(s.g->typeId, c.id);
      EXPECT_EQ(c.typeId(), c.id);
      EXPECT_TRUE(QelcGeometryTypeIdIsValid(c.id));
      EXPECT_STREQ(QelcGeometryGetTypeNameFromId(c.id), c.name);
      // Destroyed here and not at the end of the scope, because by then QelcTerm has already run
      // and the shape's type is gone from the registry.
      QelcGeometryDestroy(s.g);
      s.g = nullptr;
      QelcTerm();
      EXPECT_EQ(c.typeId(), -1);
      QelcInit(20, 20);
      EXPECT_FALSE(QelcGeometryTypeIdIsValid(c.id));
    }
  }

  // The group registration covers the triangle list too, and registers nothing twice.
  const auto termActionCount = [] {
    int n = 0;
    for (QelcTermActionNode* node = gQelcFramework->termActions; node; node = node->next) ++n;
    return n;
  };
  QelcPrimitivesRegisterTypes();
  const int actions = termActionCount();
  QelcPrimitivesRegisterTypes();
  // The number of term actions shows a repeated registration that the ids would hide: a second
  // pass over the types that armed them again would lengthen the list while each id stayed the
  // same.
  EXPECT_EQ(termActionCount(), actions);
  for (const Case& c : cases) EXPECT_EQ(c.typeId(), c.id) << c.name;
  EXPECT_STREQ(QelcGeometryGetTypeNameFromId(kQelcGeometryTriangleList), "TriangleList");
  EXPECT_EQ(QelcGeometryGetRegisteredTypeCount(), kQelcGeometryCylinderHole + 1);
  // This count is a fixed 6 and differs from the number of types the group has just registered,
  // which are the nine shapes and the triangle list.
  EXPECT_EQ(QelcPrimitivesGetTypeCount(), 6);
  QelcTerm();
  for (const Case& c : cases) EXPECT_EQ(c.typeId(), -1) << c.name;
  EXPECT_EQ(QelcTriangleListGetTypeId(), -1);
}

// Without memory for the term action the id goes back to -1 (it would outlive QelcTerm
// otherwise, and keep the next framework's creates from registering); the next create registers
// and arms again.
TEST_F(QelcPrimitivesTest, AnUnarmedTermActionLeavesTheIdUnset) {
  struct Case {
    const char* name;
    int id;
    // Registers without making a geometry, so the term action's node can be made to fail by
    // itself, apart from the memory a shape needs.
    int (*registerType)();
    Make make;
    std::function<int16_t()> typeId;
  } cases[] = {
      {"plane", kQelcGeometryPlane, QelcPlaneRegisterType, [] { return QelcPlaneCreate(); }, QelcPlaneGetTypeId},
      {"box", kQelcGeometryBox, QelcBoxRegisterType, box246, QelcBoxGetTypeId},
      {"cone", kQelcGeometryCone, QelcConeRegisterType, [] { return QelcConeCreatePointed(1, 1); },
       QelcConeGetTypeId},
      {"cylinder hole", kQelcGeometryCylinderHole, QelcCylinderHoleRegisterType,
       [] { return QelcCylinderHoleCreate(1, 1); }, QelcCylinderHoleGetTypeId},
      {"triangle list", kQelcGeometryTriangleList, QelcTriangleListRegisterType,
       [] { return &QelcTriangleListCreate(nullptr, 1, 1, 1)->header; }, QelcTriangleListGetTypeId},
      {"height-field query", kQelcGeometryHeightFieldQueryInterface, QelcHeightFieldQueryInterfaceRegisterType,
       [] { return static_cast<QelcGeometry*>(QelcHeightFieldQueryInterfaceCreate({})); },
       QelcHeightFieldQueryInterfaceGetTypeId},
  };
  // Reads the framework pointer anew on each call, which matters because every case below ends one
  // framework and starts the next.
  const auto termActionCount = [] {
    int n = 0;
    for (QelcTermActionNode* node = gQelcFramework->termActions; node; node = node->next) ++n;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int actions = termActionCount();
    {
      // Lives in its own block so that normal memory is back before the create further down.
      CountingMemoryAPI memory;
      CountingMemoryAPI::failAfter = 0;  // the registry has its tables: only the node is asked for
      LogCapture log;
      // The call still returns the type's id although the id is unset again afterwards, so the
      // return value does not tell whether the term action was armed.
      EXPECT_EQ(c.registerType(), c.id);
      EXPECT_TRUE(log.contains("QelcRegisterTermAction: Allocation failed for a term action.\n", Zy::kLogError));
    }
    EXPECT_EQ(c.typeId(), -1);
    EXPECT_EQ(termActionCount(), actions);

    Shape s(c.make());
    ASSERT_NE(s.g, nullptr);
    EXPECT_EQ(c.typeId(), c.id);
    // Exactly one more than before the failed attempt: the failure added no node, and the create
    // armed the type once.
    EXPECT_EQ(termActionCount(), actions + 1);
    // Destroyed and set to null before QelcTerm for the same reason as in the test above. The
    // QelcTerm that follows shows that the newly armed action works, since it brings the id back
    // to -1.
    QelcGeometryDestroy(s.g);
    s.g = nullptr;
    QelcTerm();
    EXPECT_EQ(c.typeId(), -1);
    // Gives the next case an empty registry, and SetUp's state again after the last one.
    QelcInit(20, 20);
  }
}
