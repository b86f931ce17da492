#pragma once
// A particle system of equal particles at given places in a regular grid, its collision model
// paired with a shape model of the test's choosing, for calling the particle pairs through the
// interaction table. The grid starts the collision layer; the scene ends it.
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPs3dGrid>
#include <ZyMath/Vector3T.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "QelcContact.h"
#include "QelcCore.h"
#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcRequest.h"
#include "lsTransform.h"

namespace ZyTest {

using Point = std::array<double, 3>;

// nx·ny·nz cells of edge cellSize with low corner low; every particle of radius radius, or with
// a deviation a radius of its own drawn about it.
struct ParticleGrid {
  Zy::ZyParticleSystem* system;
  Zy::ZyPs3dGrid* grid;

  ParticleGrid(const std::vector<Point>& points, float radius, double cellSize, Point low,
               std::array<unsigned, 3> cells, double tolerance = 0.001, float deviation = 0.0f) {
    system = new Zy::ZyParticleSystem(int(points.size()) + 1, Zy::ZyParticleSystem::kMemoryLayoutSeparate);
    system->setParticleRadius(radius, deviation, false);
    system->build();
    const double zero[3] = {0.0, 0.0, 0.0};
    for (const Point& p : points) system->addParticle(p.data(), zero);
    system->initAddedParticles();
    const ZyMath::Vector3T<double> centre(low[0] + 0.5 * cells[0] * cellSize, low[1] + 0.5 * cells[1] * cellSize,
                                          low[2] + 0.5 * cells[2] * cellSize);
    grid = new Zy::ZyPs3dGrid(centre, cells.data(), cellSize);
    grid->setContactTolerance(tolerance);
    system->setGrid(grid);
    system->updateGrid(true);
  }
  ~ParticleGrid() { delete system; }
  ParticleGrid(const ParticleGrid&) = delete;
  ParticleGrid& operator=(const ParticleGrid&) = delete;

  // The stored position of particle i (the grid may have reordered them).
  Point position(int i) const {
    const Zy::VectorAccessor x(system, system->positionIndex);
    return {x[i][0], x[i][1], x[i][2]};
  }
};

// A shape model placed by its own copy of the pose, its cached box current, paired after the
// particle model through the table (hello with the pair's own request).
struct ParticlePair {
  QelcGeometry* geometry;
  lsTransform pose;
  QelcModel* shape;
  QelcRequest request;
  QelcModelPair pair;
  std::vector<QelcContact> contacts;
  QelcIntersectResult result;

  ParticlePair(const ParticleGrid& particles, QelcGeometry* g, const lsTransform& at, int capacity = 256)
      : geometry(g), pose(at), shape(QelcModelCreate(g)), contacts(size_t(std::max(capacity, 1))) {
    QelcModelSetTransformPtr(shape, &pose.m[0][0]);
    double min[3], max[3];
    QelcModelGetAABB(shape, min, max);
    for (int a = 0; a < 3; ++a) shape->box[2 * a] = min[a], shape->box[2 * a + 1] = max[a];
    QelcRequestInit(&request);
    QelcModelPairReset(&pair, particles.grid->getModel(), shape);
    QelcHelloWithRequest(&pair, &request);
    result.contacts = contacts.data();
    result.capacity = capacity;
  }
  ~ParticlePair() {
    QelcModelDestroy(shape);
    QelcGeometryDestroy(geometry);
  }
  ParticlePair(const ParticlePair&) = delete;
  ParticlePair& operator=(const ParticlePair&) = delete;

  // QelcIntersect over a buffer left stale, so that every field a contact needs is seen written.
  int run() {
    std::memset(contacts.data(), 0x5A, contacts.size() * sizeof(QelcContact));
    result.contactCount = 7;
    result.groupCount = 2;
    QelcIntersect(&pair, &result);
    return result.contactCount;
  }
  const QelcContact& operator[](int i) const { return contacts[size_t(i)]; }
};

inline lsTransform placedAt(double x, double y, double z) {
  lsTransform t = lsTransform::kIdentity;
  t.m[3][0] = x, t.m[3][1] = y, t.m[3][2] = z;
  return t;
}

// Turned by angle about the x axis through the origin: rows are the turned local axes.
inline lsTransform turnedAboutX(double angle) {
  lsTransform t = lsTransform::kIdentity;
  const double c = std::cos(angle), s = std::sin(angle);
  t.m[1][1] = c, t.m[1][2] = s;
  t.m[2][1] = -s, t.m[2][2] = c;
  return t;
}

// A quarter turn about z, placed at (x, y, z).
inline lsTransform quarterTurnAboutZ(double x, double y, double z) {
  lsTransform t = placedAt(x, y, z);
  t.m[0][0] = 0.0, t.m[0][1] = 1.0;
  t.m[1][0] = -1.0, t.m[1][1] = 0.0;
  return t;
}

}  // namespace ZyTest
