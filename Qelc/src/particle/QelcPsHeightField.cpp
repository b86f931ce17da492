// Particles against a height-field query geometry, the occupied cells split over the frame's
// pool.
#include <ZyMath/Vector3T.h>

#include <algorithm>
#include <cfloat>

#include "CxRGHeightField.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcPs.h"
#include "QelcPsPairs.h"
#include "QelcPsThreadsInternal.h"
#include "QelcTerrainPairs.h"

namespace {

// One state serves the whole pair: the intersect function, the registration calls and the setters
// below all reach it here. It is built on the first call, which C++ makes safe between threads.
QelcPsThreadState& heightFieldState() {
  static QelcPsThreadState s(QelcHeightFieldQueryInterfaceGetTypeId, "QelcPsHeightFieldQueryInterfaceIntersect",
                             "QelcPsHeightFieldIntersect: Resizing the contact buffer size to %d.\n", false);
  return s;
}

// One slice of cells against the patch.
class PsRGHeightFieldIntersectWorkUnit : public QelcPsSliceUnit {
 public:
  // Only stores pointers, so whatever they point to must outlive the unit's run.
  PsRGHeightFieldIntersectWorkUnit(CxRGHeightField_* patch, const QelcPsParticles* particles, const Zy::ZyPsGrid* grid,
                                   const lsTransform* relative, const lsTransform* field)
      : mPatch(patch), mParticles(particles), mGrid(grid), mRelative(relative), mField(field) {}

  // Nothing to take from the state: the constructor already gave the unit what does not vary by
  // slice.
  void bind(QelcPsThreadState&, int, bool) {}

  void process() override {
    processHeightFieldCell(mPatch, *mParticles, mFirst, mCellCount, mGrid, mBuffer, mCapacity, mCount, *mRelative,
                           *mField);
  }

 private:
  // The particles and both transforms are locals of the intersect call, so these pointers go stale
  // when it returns.
  CxRGHeightField_* mPatch;
  const QelcPsParticles* mParticles;
  const Zy::ZyPsGrid* mGrid;
  const lsTransform* mRelative;
  const lsTransform* mField;
};

// Static, so the list outlives a call and can be reused by the next. It is shared, so it may be
// used only while the intersect function holds its guard.
std::vector<PsRGHeightFieldIntersectWorkUnit>& heightFieldUnits() {
  static std::vector<PsRGHeightFieldIntersectWorkUnit> units;
  return units;
}

// Whether some vertex height of the cells [x0, x1] x [y0, y1] (ends included) reaches floor.
bool anyHeightAbove(const CxRGHeightField_* patch, int x0, int x1, int y0, int y1, double floor) {
  // The ends are inclusive and heights are stored row by row, so an x past the row would read the
  // next one: with nx = 4, x = 4 and y = 1 give index 8, the first height of row 2. Only the upper
  // ends are clamped; x0 and y0 must not be negative.
  x1 = std::min(x1, patch->nx - 1);
  y1 = std::min(y1, patch->ny - 1);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (patch->heights[y * patch->nx + x] >= floor) return true;
  return false;
}

}  // namespace

// A cell of one particle queries that particle's sphere; a fuller cell the sphere of s + tol
// around its centre. A cell whose query finds no vertex of the patch within its margin below
// (r + tol, or tol + 1.5·s) is skipped whole. Each particle then takes the smooth contact of
// IxSphereRGHeightFieldSingleContact: separation -depth, kinds (2, 3), second index -1.
void processHeightFieldCell(CxRGHeightField_* patch, const QelcPsParticles& particles, const Zy::ZyPsGrid::Cell* first,
                            uint64_t cellCount, const Zy::ZyPsGrid* grid, QelcContact* buffer, int capacity, int* count,
                            const lsTransform& relative, const lsTransform& field) {
  const float tol = static_cast<float>(grid->getContactTolerance());
  const float s = grid->getCellSize();
  const Zy::ZyPsGrid::Cell* cell = first;
  // The links run on past this slice, so cellCount ends it; count is appended to and not reset
  // here.
  for (uint64_t k = 0; k < cellCount && cell && *count < capacity; ++k, cell = cell->next) {
    float centre[3];
    float query, margin;
    if (cell->count == 1) {
      const float* p = particles.positions[cell->start];
      centre[0] = p[0], centre[1] = p[1], centre[2] = p[2];
      query = margin = particles.radius(cell->start) + tol;
    } else {
      grid->getCellPos(cell, centre);
      query = s + tol;
      // With s = 2 and tol = 0.1 the query radius is 2.1 and the margin 3.1, so a cell centred at
      // height 5 is skipped unless some height reaches 1.9.
      margin = tol + 1.5f * s;
    }
    lsVec3 c;
    relative.inverseTransform(lsVec3{centre[0], centre[1], centre[2]}, c);
    int x0, x1, y0, y1;
    const double radius = query;
    if (!CxRGHeightFieldFindIndicesOfInterest(patch, &c, radius, &x0, &x1, &y0, &y1)) continue;
    if (!anyHeightAbove(patch, x0, x1, y0, y1, c.z - margin)) continue;
    const int end = cell->start + cell->count;
    for (int i = cell->start; i < end && *count < capacity; ++i) {
      lsVec3 local, point, normal;
      relative.inverseTransform(particles.position(i), local);
      double depth;
      // Depth is the negated separation, so the tolerance goes in negated too: a gap of 0.02 is a
      // depth of -0.02, which lies within a tolerance of 0.05.
      if (!IxSphereRGHeightFieldSingleContact(patch, local, particles.radius(i), -double(tol), point, normal, depth, 5,
                                              1e-5, 0.5))
        continue;
      lsVec3 position, worldNormal;
      // Point and normal are in the field's frame, and field, not relative, takes them to the
      // world; the normal is a direction and must not be translated.
      field.transform(point, position);
      field.transformWithoutTranslate(normal, worldNormal);
      QelcPsWriteContact(buffer[(*count)++], position, worldNormal, -depth, 2, 3, i, -1);
    }
  }
}

int QelcPsHeightFieldQueryInterfaceIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPsPair p;
  if (!QelcPsPairBegin(__func__, pair, result, QelcHeightFieldQueryInterfaceGetTypeId(), p)) return 0;
  QelcPsThreadState& s = heightFieldState();
  ZyPlatform::ThreadPool* pool;
  // Held until return, because the unit list is shared between calls.
  const std::unique_lock<std::mutex> guard = QelcPsThreadsEnter(s, pool);
  const auto* terrain = static_cast<const QelcHeightFieldQueryInterface*>(p.shapeGeometry);
  const lsTransform& field = *p.shapeTransform;
  lsTransform relative;
  relative.thisIsFirstThenInverseSecond(field, QelcPairModelTransform(pair->modelA));
  float min[3], max[3];
  // Without a box there is nothing to test; the counts are still the zeros set by QelcPsPairBegin,
  // so the answer is 0.
  if (!p.grid->getBBox(min, max)) return QelcPsPairEnd(result);
  // The particles' box in the field's frame: the box around its eight corners carried there.
  double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
  // The bits of corner choose max or min per axis: 5 takes max x, min y, max z. All eight are
  // needed under rotation: a 2 x 2 square turned by 45 degrees has two opposite corners on one
  // axis, and only the other two show its width.
  for (int corner = 0; corner < 8; ++corner) {
    const lsVec3 w = {corner & 1 ? max[0] : min[0], corner & 2 ? max[1] : min[1], corner & 4 ? max[2] : min[2]};
    lsVec3 l;
    relative.inverseTransform(w, l);
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], (&l.x)[a]);
      hi[a] = std::max(hi[a], (&l.x)[a]);
    }
  }
  CxRGHeightField_* patch = terrain->getHeightPatch(ZyMath::Vector3T<double>(lo[0], lo[1], lo[2]),
                                                    ZyMath::Vector3T<double>(hi[0], hi[1], hi[2]));
  if (!patch || !p.grid->getFirstOccupiedCell()) return QelcPsPairEnd(result);
  // The pattern for the slices' units. It points at locals, so the run must be finished before
  // this function returns.
  const PsRGHeightFieldIntersectWorkUnit shape(patch, &p.particles, p.grid, &relative, &field);
  QelcPsThreadsRun(s, heightFieldUnits(), shape, pool, p.grid, result);
  return QelcPsPairEnd(result);
}

int QelcPsHeightFieldQueryInterfaceRegisterInteraction() {
  return QelcPairRegister(QelcPsGetTypeId(), QelcHeightFieldQueryInterfaceGetTypeId(),
                          QelcPsHeightFieldQueryInterfaceIntersect, nullptr);
}

int QelcPsRGHeightFieldRegisterMTInteraction(int threads) {
  return QelcPsThreadsRegister(__func__, heightFieldState(), QelcPsHeightFieldQueryInterfaceRegisterInteraction,
                               threads);
}

void QelcPsRGHeightFieldUnRegisterMTInteraction() { QelcPsThreadsUnregister(heightFieldState()); }

void QelcPsHeightFieldUpdateThreadCount(int threads) { QelcPsThreadsSetCount(__func__, heightFieldState(), threads); }

uint64_t QelcPsHeightFieldQueryInterfaceGetThreadCount() { return heightFieldState().threadCount; }

void Zy::ZyPsHeightFieldSetMTSizes(int contacts) {
  QEL_REFUSE_IF(contacts < 1, , "The contact count %d is below 1.\n", contacts);
  QelcPsThreadState& s = heightFieldState();
  // Keeps the size from changing while another thread holds the state's lock. Only the number is
  // stored; no buffer is resized here.
  std::lock_guard<std::mutex> guard(s.lock);
  s.contactSize = contacts;
}
