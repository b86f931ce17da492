// Particles against a triangle list, the occupied cells split over the frame's pool; each unit
// but the last asks the list's generator through a per-thread list of its own.
#include <algorithm>

#include "CxTriangleNE.h"
#include "QelcComposite.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcPs.h"
#include "QelcPsPairs.h"
#include "QelcPsThreadsInternal.h"
#include "QelcTerrainPairsInternal.h"
#include "lsVec3Math.h"

namespace {

QelcPsThreadState& triangleListState() {
  static QelcPsThreadState s(QelcTriangleListGetTypeId, "QelcPsTriangleListIntersect",
                             "PsTriangleListIntersect: ContactBuffer resized, the contact buffer size can be increased "
                             "using ZyPsTriangleListSetMTSizes: Resizing the contact buffer size to %d.\n",
                             true);
  return s;
}

// One slice of cells against the list's triangles.
class PsTriangleListIntersectWorkUnit : public QelcPsSliceUnit {
 public:
  PsTriangleListIntersectWorkUnit(QelcModelPair* pair, QelcTriangleList* own, const QelcPsParticles* particles,
                                  const Zy::ZyPsGrid* grid, const lsTransform* relative)
      : mPair(pair), mOwn(own), mParticles(particles), mGrid(grid), mRelative(relative) {}

  // Unit k but the last: per-thread list k, thread index k + 1; the last: the model's own list,
  // thread index 0.
  void bind(QelcPsThreadState& s, int k, bool last) {
    mList = mOwn;
    if (!last) {
      mList = &s.lists[size_t(k)];
      QelcTriangleListShallowCopy(mList, mOwn);
    }
    mList->threadIndex = last ? 0 : k + 1;
  }

  void process() override {
    processTriCell(mPair, mList, *mParticles, mFirst, mCellCount, mGrid, mBuffer, mCapacity, mCount, *mRelative);
  }

 private:
  QelcModelPair* mPair;
  QelcTriangleList* mOwn;
  QelcTriangleList* mList = nullptr;
  const QelcPsParticles* mParticles;
  const Zy::ZyPsGrid* mGrid;
  const lsTransform* mRelative;
};

std::vector<PsTriangleListIntersectWorkUnit>& triangleListUnits() {
  static std::vector<PsTriangleListIntersectWorkUnit> units;
  return units;
}

}  // namespace

int PsParticleTri(float radius, const lsVec3& position, const CxTriangleNE& triangle, float tolerance,
                  const lsVec3* edgeNormals, QelcContact* contact, double) {
  const lsVec3& m = triangle.normal;
  const double delta = lsv::dot(lsv::sub(position, *triangle.corners[0]), m);
  if (delta > double(radius + tolerance)) return 0;
  if (!vertexProjInTrianglePlane(position, triangle, edgeNormals)) return 0;
  contact->position = lsv::along(position, -delta, m);
  contact->normal = m;
  contact->separation = delta - radius;
  return 1;
}

// Per cell the generator's triangles near the sphere of 1.5·s + tol around the cell's centre
// (list frame), each carried to the particles' frame with the list's own normal, against every
// particle of the cell: kinds (2, 3), second index the triangle's id.
void processTriCell(QelcModelPair* pair, QelcTriangleList* list, const QelcPsParticles& particles,
                    const Zy::ZyPsGrid::Cell* first, uint64_t cellCount, const Zy::ZyPsGrid* grid, QelcContact* buffer,
                    int capacity, int* count, const lsTransform& relative) {
  if (!list->generator) return;
  const float tol = static_cast<float>(grid->getContactTolerance());
  const double query = 1.5f * grid->getCellSize() + tol;
  QelcTerrainListTriangle triangle;
  const Zy::ZyPsGrid::Cell* cell = first;
  for (uint64_t k = 0; k < cellCount && cell && *count < capacity; ++k, cell = cell->next) {
    float centre[3];
    grid->getCellPos(cell, centre);
    lsVec3 local;
    relative.inverseTransform(lsVec3{centre[0], centre[1], centre[2]}, local);
    list->count = 0;
    if (list->generator(pair, &local, list, query) == 0) continue;
    const uint32_t made = QelcTerrainListCount(list);
    for (uint32_t t = 0; t < made && *count < capacity; ++t) {
      const QelcUserTriangle& ut = list->triangles[t];
      const CxTriangleNE& tri = triangle.load(ut, &relative);
      // m × edge k points into the triangle; the inside test reads only signs, so the edge
      // normals are left at their length.
      const lsVec3 edgeNormals[3] = {lsv::cross(tri.normal, tri.edges[0]), lsv::cross(tri.normal, tri.edges[1]),
                                     lsv::cross(tri.normal, tri.edges[2])};
      const int end = cell->start + cell->count;
      for (int i = cell->start; i < end && *count < capacity; ++i) {
        QelcContact& c = buffer[*count];
        if (!PsParticleTri(particles.radius(i), particles.position(i), tri, tol, edgeNormals, &c, 0.0)) continue;
        QelcPsWriteContact(c, c.position, c.normal, c.separation, 2, 3, i, static_cast<int>(ut.id));
        ++*count;
      }
    }
  }
}

int QelcPsTriangleListIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPsPair p;
  if (!QelcPsPairBegin(__func__, pair, result, QelcTriangleListGetTypeId(), p)) return 0;
  QelcPsThreadState& s = triangleListState();
  ZyPlatform::ThreadPool* pool;
  const std::unique_lock<std::mutex> guard = QelcPsThreadsEnter(s, pool);
  // The model's own list: its generator fills its buffer for the last unit.
  auto* list = reinterpret_cast<QelcTriangleList*>(pair->modelB->geometry);
  list->count = 0;
  lsTransform relative;
  relative.thisIsFirstThenInverseSecond(*p.shapeTransform, QelcPairModelTransform(pair->modelA));
  if (!p.grid->getFirstOccupiedCell()) return QelcPsPairEnd(result);
  const PsTriangleListIntersectWorkUnit shape(pair, list, &p.particles, p.grid, &relative);
  QelcPsThreadsRun(s, triangleListUnits(), shape, pool, p.grid, result);
  return QelcPsPairEnd(result);
}

int QelcPsTriangleListRegisterInteraction() {
  return QelcPairRegister(QelcPsGetTypeId(), QelcTriangleListGetTypeId(), QelcPsTriangleListIntersect, nullptr);
}

int QelcPsTriangleListRegisterMTInteraction(int threads) {
  return QelcPsThreadsRegister(__func__, triangleListState(), QelcPsTriangleListRegisterInteraction, threads);
}

void QelcPsTriangleListUnRegisterMTInteraction() { QelcPsThreadsUnregister(triangleListState()); }

void QelcPsTriangleListUpdateThreadCount(int threads) { QelcPsThreadsSetCount(__func__, triangleListState(), threads); }

uint64_t QelcPsTriangleListGetThreadCount() { return triangleListState().threadCount; }

void Zy::ZyPsTriangleListSetMTSizes(int triangles, int contacts) {
  QEL_REFUSE_IF(triangles < 1 || contacts < 1, , "The sizes %d and %d must be at least 1.\n", triangles, contacts);
  QelcPsThreadState& s = triangleListState();
  std::lock_guard<std::mutex> guard(s.lock);
  s.triangleSize = triangles;
  s.contactSize = contacts;
}

bool QelcPsCompositePairUsesMultiThreading(QelcModelPair* pair) {
  QEL_REFUSE_NULL(pair, false, "Pair");
  const QelcModel* other = nullptr;
  const auto isPs = [](const QelcModel* m) { return m && m->geometry && m->geometry->typeId == QelcPsGetTypeId(); };
  if (isPs(pair->modelA))
    other = pair->modelB;
  else if (isPs(pair->modelB))
    other = pair->modelA;
  else
    return false;
  if (!other || !other->geometry) return false;
  if (QelcPsHeightFieldQueryInterfaceGetThreadCount() != 0 &&
      QelcCompositeGeometryContainsGeometryType(other->geometry, QelcHeightFieldQueryInterfaceGetTypeId()))
    return true;
  return QelcPsTriangleListGetThreadCount() != 0 &&
         QelcCompositeGeometryContainsGeometryType(other->geometry, QelcTriangleListGetTypeId());
}
