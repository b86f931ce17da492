// The height field over the low-level grid record, its query geometry, its normals and the
// bitmap height-map reader.
#include <Zy/ZyHeightField>
#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>

#include "CxRGHeightField.h"
#include "QelCheck.h"
#include "QelScalar.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcTerrainPairs.h"
#include "lsVec3.h"

namespace Zy {

namespace {

// Represents terrain as a regular grid of heights that collision tests reach through a query
// geometry. The constructors and build overloads validate the grid, store the heights in mHeights
// and call rebuild, which creates or resets the low-level record pointing at that array. The query
// geometry is owned by the base class and calls back for the record, while the record, the vertex
// normals and the disabled-cell flags are owned here. After setHeights a call to update is needed
// to refresh the height range, the bounding box and the owners. A separate reader turns 24-bit
// bitmaps into heights.
constexpr const char* kScope = "ZyHeightField";

using Vector3 = ZyGeometry::Vector3;

Vector3 toVector(const lsVec3& v) { return {v.x, v.y, v.z}; }

void copyOut(const Vector3& v, double* out) {
  out[0] = v[0];
  out[1] = v[1];
  out[2] = v[2];
}

// One NaN or infinity rejects the whole array; an empty array passes, so callers check the size
// separately.
bool allFinite(const ZyArray<double>& values) {
  for (size_t k = 0; k < values.size(); ++k)
    if (!std::isfinite(values[k])) return false;
  return true;
}

// (cellCountX+1)·(cellCountY+1) in 64 bits: the counts are checked before, the product may not fit an int.
int64_t vertexCountOf(int cellCountX, int cellCountY) {
  return (static_cast<int64_t>(cellCountX) + 1) * (static_cast<int64_t>(cellCountY) + 1);
}

}  // namespace

// Leaves the field without a record; isBuilt stays false and elevation queries miss until a build
// succeeds.
ZyHeightField::ZyHeightField() = default;

ZyHeightField::ZyHeightField(int cellCountX, int cellCountY, double cellSizeX, double cellSizeY, double originX,
                             double originY, const ZyArray<double>& heights) {
  // Must come before the size comparison, which assumes positive counts. A refusal in this
  // constructor leaves an unbuilt object that build can still fill.
  if (!acceptGrid("ZyHeightField", cellCountX, cellCountY, cellSizeX, cellSizeY, originX, originY)) return;
  // Heights belong to vertices, not cells: a grid of 2 x 3 cells needs 3 x 4 = 12 values.
  if (static_cast<int64_t>(heights.size()) != vertexCountOf(cellCountX, cellCountY)) {
    LogDebug("ZyHeightField::CONSTRUCTOR: size of height array must be (cellCountX+1)*(cellCountY+1).\n");
    return;
  }
  QEL_REFUSE_IN(kScope, !allFinite(heights), , "heights must be finite.\n");
  mHeights = heights;
  rebuild(cellCountX, cellCountY, cellSizeX, cellSizeY, originX, originY);
}

ZyHeightField::ZyHeightField(int cellCountX, int cellCountY, double cellSizeX, double cellSizeY, double height) {
  // Goes through the flat build, which centres the field on the origin. The outcome is not
  // returned, so callers can ask isBuilt.
  build(cellCountX, cellCountY, cellSizeX, cellSizeY, height);
}

ZyHeightField::ZyHeightField(const char* bmpFile, double originX, double originY, double sizeX, double sizeY,
                             double redScale, double greenScale, double blueScale, double offset) {
  QEL_REFUSE_IN(kScope, !bmpFile, , "bmpFile must not be null.\n");
  QEL_REFUSE_IN(kScope, !(sizeX > 0.0) || !(sizeY > 0.0) || !std::isfinite(sizeX) || !std::isfinite(sizeY), ,
                "sizes (%g, %g) must be positive and finite.\n", sizeX, sizeY);
  QEL_REFUSE_IN(kScope,
                !std::isfinite(originX) || !std::isfinite(originY) || !std::isfinite(redScale) ||
                    !std::isfinite(greenScale) || !std::isfinite(blueScale) || !std::isfinite(offset), ,
                "origin, scales and offset must be finite.\n");
  // Stored before the image is read, so getOrigin reports them even when reading fails; rebuild
  // writes the same values again on success.
  mOriginX = originX;
  mOriginY = originY;
  ZyArray<double> heights;
  int w = 0;
  int h = 0;
  if (!CreateHeightMatrixFromBmp(bmpFile, redScale, greenScale, blueScale, offset, &heights, &w, &h)) {
    LogError("ZyHeightField::ZyHeightField: cannot create height field matrix from input bitmap.\n");
    return;
  }
  // Pixels become vertices, so there is one cell fewer than pixels each way: 5 pixels across a
  // size of 10 give 4 cells of 2.5. The reader refuses sides shorter than 2, so neither division
  // is by zero.
  if (!acceptGrid("ZyHeightField", w - 1, h - 1, sizeX / (w - 1), sizeY / (h - 1), originX, originY)) return;
  // Swapping hands over the array without a second copy. It has to happen before rebuild, which
  // gives the record the address of mHeights' data.
  mHeights.swap(heights);
  rebuild(w - 1, h - 1, sizeX / (w - 1), sizeY / (h - 1), originX, originY);
}

ZyHeightField::~ZyHeightField() {
  // Goes first, since it detaches the flags from the record and so needs the record alive. The
  // heights outlive the record too, as members are destroyed after this body.
  freeCellsDisabled();
  delete[] mVertexNormals;
  mVertexNormals = nullptr;
  CxRGHeightFieldDestroy(mRecord);
  mRecord = nullptr;
  // The query geometry is the base's record and goes with it.
}

ZyGeometry* ZyHeightField::clone() const {
  if (mDeformable)
    LogDebug("ZyHeightField::clone(): cloning of a deformable ZyHeightField is not implemented, it will be shared.\n");
  // Both kinds of field return the same object, so a change made through the clone shows in the
  // original.
  return const_cast<ZyHeightField*>(this);
}

bool ZyHeightField::build() { return false; }

bool ZyHeightField::isBuilt() const { return mRecord != nullptr; }

bool ZyHeightField::build(int cellCountX, int cellCountY, double cellSizeX, double cellSizeY, double originX,
                          double originY, const ZyArray<double>& heights) {
  if (!acceptGrid(__func__, cellCountX, cellCountY, cellSizeX, cellSizeY, originX, originY)) return false;
  if (static_cast<int64_t>(heights.size()) != vertexCountOf(cellCountX, cellCountY)) {
    LogDebug("ZyHeightField::build: size of height array must be (cellCountX+1)*(cellCountY+1).\n");
    return false;
  }
  QEL_REFUSE_IN(kScope, !allFinite(heights), false, "heights must be finite.\n");
  // Copying first keeps the current heights intact until the new ones are complete, and also
  // allows the caller to pass an array that it goes on changing.
  ZyArray<double> copy(heights);
  // A failed allocation shows up as a copy of the wrong size, so the sizes are compared instead of
  // relying on an exception.
  QEL_REFUSE_IN(kScope, copy.size() != heights.size(), false, "no memory for %zu heights.\n", heights.size());
  // The record keeps pointing at the old array until rebuild resets it: swap, then rebuild.
  mHeights.swap(copy);
  if (!rebuild(cellCountX, cellCountY, cellSizeX, cellSizeY, originX, originY)) {
    // After the first swap, copy holds the previous heights; swapping again restores them at the
    // address the record still uses.
    mHeights.swap(copy);
    return false;
  }
  return true;
}

bool ZyHeightField::build(int cellCountX, int cellCountY, double cellSizeX, double cellSizeY, double height) {
  QEL_REFUSE_IN(kScope, !std::isfinite(height), false, "height %g must be finite.\n", height);
  // Checked here with a zero origin to bound the counts before memory is requested. The call below
  // checks again with the real origin.
  if (!acceptGrid(__func__, cellCountX, cellCountY, cellSizeX, cellSizeY, 0.0, 0.0)) return false;
  ZyArray<double> heights;
  heights.resize(static_cast<size_t>(vertexCountOf(cellCountX, cellCountY)));
  for (size_t k = 0; k < heights.size(); ++k) heights[k] = height;
  // Half the extent is subtracted so that the field is centred: 4 cells of 0.5 start at -1 and end
  // at 1. If the resize fell short, the size check in that build refuses the array.
  return build(cellCountX, cellCountY, cellSizeX, cellSizeY, -cellCountX * cellSizeX / 2.0,
               -cellCountY * cellSizeY / 2.0, heights);
}

bool ZyHeightField::build(int cellCountX, int cellCountY, double cellSizeX, double cellSizeY, double amplitude,
                          double frequency) {
  QEL_REFUSE_IN(kScope, !std::isfinite(amplitude) || !std::isfinite(frequency), false,
                "amplitude %g and frequency %g must be finite.\n", amplitude, frequency);
  if (!acceptGrid(__func__, cellCountX, cellCountY, cellSizeX, cellSizeY, 0.0, 0.0)) return false;
  ZyArray<double> heights;
  heights.resize(static_cast<size_t>(vertexCountOf(cellCountX, cellCountY)));
  // The phase comes from vertex indices, not from positions, so changing the cell size stretches
  // the waves along with the grid. Testing for an empty array keeps a failed resize from being
  // written to.
  for (int j = 0; j <= cellCountY && !heights.empty(); ++j)
    for (int i = 0; i <= cellCountX; ++i)
      heights[i + j * (cellCountX + 1)] = amplitude * std::sin(j * frequency) * std::cos(i * frequency);
  return build(cellCountX, cellCountY, cellSizeX, cellSizeY, -cellCountX * cellSizeX / 2.0,
               -cellCountY * cellSizeY / 2.0, heights);
}

bool ZyHeightField::acceptGrid(const char* function, int cellCountX, int cellCountY, double cellSizeX,
                               double cellSizeY, double originX, double originY) {
  // Counts are tested first, because the checks further down do arithmetic with them. QelRefuseIn
  // logs under the caller's name and its result is passed on as the refusal.
  if (cellCountX < 1 || cellCountY < 1)
    return QelRefuseIn(kScope, function, "cell counts (%d, %d) must be at least 1.\n", cellCountX, cellCountY);
  // The negated comparison also catches NaN, which would slip through a test for less than or
  // equal to zero.
  if (!(cellSizeX > 0.0) || !(cellSizeY > 0.0) || !std::isfinite(cellSizeX) || !std::isfinite(cellSizeY))
    return QelRefuseIn(kScope, function, "cell sizes (%g, %g) must be positive and finite.\n", cellSizeX, cellSizeY);
  // The record keeps their reciprocals.
  if (!std::isfinite(1.0 / cellSizeX) || !std::isfinite(1.0 / cellSizeY))
    return QelRefuseIn(kScope, function, "cell sizes (%g, %g) are too small.\n", cellSizeX, cellSizeY);
  if (!std::isfinite(originX) || !std::isfinite(originY))
    return QelRefuseIn(kScope, function, "origin (%g, %g) must be finite.\n", originX, originY);
  // Six normals per cell are counted in ints; the far corner must be a finite point.
  if (vertexCountOf(cellCountX, cellCountY) > INT32_MAX / 6 || !std::isfinite(originX + cellCountX * cellSizeX) ||
      !std::isfinite(originY + cellCountY * cellSizeY))
    return QelRefuseIn(kScope, function, "the grid %d x %d is too large.\n", cellCountX, cellCountY);
  return true;
}

bool ZyHeightField::rebuild(int cellCountX, int cellCountY, double cellSizeX, double cellSizeY, double originX,
                            double originY) {
  // The flags are sized for the old cell counts, so they are detached and freed before the record
  // takes new ones. Cells disabled earlier are therefore enabled again after a rebuild.
  freeCellsDisabled();
  const int nx = cellCountX + 1;
  const int ny = cellCountY + 1;
  // The first build creates both the record and the query geometry. Later builds change the record
  // in place, so the query pointer held by the base and by users of the shape stays the same.
  if (!mQuery) {
    CxRGHeightField_* record =
        CxRGHeightFieldCreate(mHeights.data(), nullptr, nx, ny, cellSizeX, cellSizeY, originX, originY);
    if (!record) return false;
    mRecord = record;
    _createHeightFieldQueryInterface();
    if (!mQuery) {
      // A record without a query would make isBuilt report true for a shape that the collision
      // layer cannot see, so both are given up together.
      CxRGHeightFieldDestroy(mRecord);
      mRecord = nullptr;
      return false;
    }
  } else {
    if (mRecord) {
      // Gives the record the address of the new height array as well as the new grid. Until this
      // call it still refers to the array that build has swapped out.
      if (!CxRGHeightFieldSetParams(mRecord, mHeights.data(), nullptr, nx, ny, cellSizeX, cellSizeY, originX,
                                    originY, true, 0.0))
        return false;
    }
  }
  // Set only once the record has accepted the grid, so a failure above leaves the members
  // describing the previous one.
  mOriginX = originX;
  mOriginY = originY;
  mCellCountX = cellCountX;
  mCellCountY = cellCountY;
  mVertexCountX = nx;
  mVertexCountY = ny;
  // Fits an int because acceptGrid limits the vertices to INT32_MAX / 6, which is 357913941.
  mVertexCount = nx * ny;
  mCellSizeX = cellSizeX;
  mCellSizeY = cellSizeY;
  // Normals of another grid would be read past their end.
  delete[] mVertexNormals;
  mVertexNormals = nullptr;
  // Runs last, as it needs the record and the query in their new state.
  _updateBoundingBox();
  return true;
}

void ZyHeightField::_createHeightFieldQueryInterface() {
  // The callback captures this object's address and reads mRecord when it is called, so a rebuilt
  // record is seen without making a new query. The query must not be used after the field is gone.
  mQuery = QelcHeightFieldQueryInterfaceCreate(
      [this](const Vector3& boxMin, const Vector3& boxMax) { return _heightPatchQueryFn(boxMin, boxMax); });
  // The base takes ownership here and destroys the query in its destructor. mQuery is a second,
  // typed pointer to the same object and must not be deleted in this class.
  _setQelcGeometry(mQuery);
}

// The box is ignored: one record covers the whole field, so the same answer serves any patch.
CxRGHeightField_* ZyHeightField::_heightPatchQueryFn(const Vector3&, const Vector3&) { return mRecord; }

void ZyHeightField::_updateBoundingBox() {
  // The query keeps its own copy of the box, so this has to follow every change to the extent, the
  // heights or the extension settings; otherwise contacts could be missed outside the old box.
  if (!mRecord || !mQuery) return;
  Vector3 min;
  Vector3 max;
  CxRGHeightFieldGetBoundingBox(mRecord, min, max);
  mQuery->setBoundingBox(min, max);
}

// The pair tests read and grow these while a step runs on other threads: stored atomically.
void ZyHeightField::setDefaultPrimitiveBufferSize(int n) {
  if (n < 1) {
    LogDebug("ZyHeightField::setDefaultPrimitiveBufferSize: buffer size must be larger than 0\n");
    return;
  }
  // The tests never double past this either; more would overflow the scratch size.
  QEL_REFUSE_IN(kScope, n > kQelcTerrainBufferMax, , "buffer size %d is above the largest, %d.\n", n,
                kQelcTerrainBufferMax);
  // These buffer sizes are globals shared by all height fields, one for each of four primitive
  // kinds. Relaxed order is enough because each value is used by itself and guards no other data.
  for (int* size : {&gQelcBoxHeightFieldQueryInterfaceContactBufferSize,
                    &gQelcSphereHeightFieldQueryInterfaceContactBufferSize,
                    &gQelcCylinderHeightFieldQueryInterfaceContactBufferSize,
                    &gQelcCapsuleHeightFieldQueryInterfaceContactBufferSize})
    std::atomic_ref<int>(*size).store(n, std::memory_order_relaxed);
}

// ---- Heights and shape ----

void ZyHeightField::setHeights(const ZyArray<double>& heights) {
  // The grid cannot change here; a different vertex count needs build.
  if (heights.size() != mHeights.size()) {
    LogDebug("ZyHeightField:setHeights() heights array have different sizes.\n");
    return;
  }
  QEL_REFUSE_IN(kScope, !allFinite(heights), , "heights must be finite.\n");
  // Written in place so that the record's pointer stays valid. The stored height range and
  // bounding box still describe the old heights until update is called.
  std::copy(heights.begin(), heights.end(), mHeights.begin());
}

void ZyHeightField::update() {
  if (!mRecord) return;
  // The order matters: the height range is refreshed first, the bounding box is then read from the
  // record, and the owners are told last so that they see the finished state.
  CxRGHeightFieldComputeMinMaxHeight(mRecord);
  _updateBoundingBox();
  // These values depend on the heights as well, and they are kept up to date only while the
  // adjacent-triangle setting is on.
  if (CxRGHeightFieldGetUpdateAdjacentTrianglesEnabled(mRecord)) CxRGHeightFieldComputeSinCos(mRecord);
  updateOwners();
}

void ZyHeightField::addDeformation(double amplitude, double frequency) {
  QEL_REFUSE_IN(kScope, !std::isfinite(amplitude) || !std::isfinite(frequency), ,
                "amplitude %g and frequency %g must be finite.\n", amplitude, frequency);
  if (mHeights.empty()) return;
  // The wave is added to the present heights, so repeated calls accumulate. As in the wave build,
  // vertex indices give the phase; here the column index goes into the sine and the row index into
  // the cosine.
  for (int j = 0; j < mVertexCountY; ++j)
    for (int i = 0; i < mVertexCountX; ++i)
      mHeights[i + j * mVertexCountX] += amplitude * std::sin(i * frequency) * std::cos(j * frequency);
  update();
}

void ZyHeightField::setOrigin(double x, double y) {
  // An infinite or NaN origin makes the sum non-finite as well, so one test covers both the origin
  // and the far corner.
  QEL_REFUSE_IN(kScope, !std::isfinite(x + mCellCountX * mCellSizeX) || !std::isfinite(y + mCellCountY * mCellSizeY), ,
                "origin (%g, %g) must be finite, with a finite far corner.\n", x, y);
  mOriginX = x;
  mOriginY = y;
  if (mRecord) CxRGHeightFieldSetOrigin(mRecord, x, y);
  // Moves the query's box with the grid; the heights do not depend on the origin and are left
  // alone.
  _updateBoundingBox();
}

void ZyHeightField::getOrigin(double* x, double* y) const {
  QEL_REFUSE_IN(kScope, !x || !y, , "x and y must not be null.\n");
  *x = mOriginX;
  *y = mOriginY;
}

// Does no range check, so callers must have one. With origin (-1, -1), cells of 0.5 and 5 vertices
// per row, vertex (3, 2) lies at (0.5, 0) and reads height 3 + 2 * 5 = 13.
Vector3 ZyHeightField::vertex(int i, int j) const {
  return {mOriginX + i * mCellSizeX, mOriginY + j * mCellSizeY, mHeights[i + j * mVertexCountX]};
}

void ZyHeightField::getVertexPosition(int i, int j, double* position) const {
  QEL_REFUSE_IN(kScope, !position, , "position must not be null.\n");
  copyOut(getVertexPosition(i, j), position);
}

Vector3 ZyHeightField::getVertexPosition(int i, int j) const {
  QEL_REFUSE_IN(kScope, i < 0 || j < 0 || i >= mVertexCountX || j >= mVertexCountY, Vector3(),
                "vertex (%d, %d) is outside the %d x %d vertices.\n", i, j, mVertexCountX, mVertexCountY);
  return vertex(i, j);
}

bool ZyHeightField::triangleVertices(int triangle, int (&i)[3], int (&j)[3]) const {
  // Tested before the division, so a grid without cells returns here instead of dividing by zero.
  if (triangle < 0 || triangle >= getTriangleCount()) return false;
  // Each cell has two triangles, numbered along a row. With 4 cells per row, triangle 11 is in row
  // 11 / 8 = 1 and column (11 - 8) / 2 = 1; being odd, it has the vertices (2, 1), (2, 2) and (1,
  // 2).
  const int row = triangle / (2 * mCellCountX);
  const int column = (triangle - 2 * mCellCountX * row) / 2;
  // The diagonal runs from (column + 1, row) to (column, row + 1). Both halves list their corners
  // counter-clockwise seen from above; the normal computations rely on that order to point
  // upwards.
  if (triangle % 2 == 0) {
    i[0] = column, j[0] = row;
    i[1] = column + 1, j[1] = row;
    i[2] = column, j[2] = row + 1;
  } else {
    i[0] = column + 1, j[0] = row;
    i[1] = column + 1, j[1] = row + 1;
    i[2] = column, j[2] = row + 1;
  }
  return true;
}

bool ZyHeightField::getVerticesPosition(int triangle, double* a, double* b, double* c) const {
  QEL_REFUSE_IN(kScope, !a || !b || !c, false, "a, b and c must not be null.\n");
  int i[3];
  int j[3];
  QEL_REFUSE_IN(kScope, !triangleVertices(triangle, i, j), false, "triangle %d is outside the %d triangles.\n",
                triangle, getTriangleCount());
  copyOut(vertex(i[0], j[0]), a);
  copyOut(vertex(i[1], j[1]), b);
  copyOut(vertex(i[2], j[2]), c);
  return true;
}

// The array holds three normals per triangle, in the corner order of triangleVertices. Null
// removes the stored normals, copy = true duplicates the input, and copy = false takes over the
// pointer.
void ZyHeightField::setVerticesNormal(Vector3* normals, bool copy) {
  if (!normals) {
    delete[] mVertexNormals;
    mVertexNormals = nullptr;
    return;
  }
  if (!copy) {
    // Passing back the array already held must not free it. An array given this way is later
    // released with delete[], so it must come from new[].
    if (normals != mVertexNormals) delete[] mVertexNormals;
    mVertexNormals = normals;
    return;
  }
  const int count = 3 * getTriangleCount();
  // An existing array can be reused because rebuild drops it whenever the grid may have changed
  // size.
  if (!mVertexNormals) mVertexNormals = new (std::nothrow) Vector3[count];
  if (!mVertexNormals) {
    LogError("ZyHeightField::setVerticesNormal: no memory for %d normals.\n", count);
    return;
  }
  if (normals != mVertexNormals) std::copy(normals, normals + count, mVertexNormals);
}

bool ZyHeightField::getVerticesNormal(int triangle, double* na, double* nb, double* nc) const {
  QEL_REFUSE_IN(kScope, !na || !nb || !nc, false, "na, nb and nc must not be null.\n");
  // Not logged: having no normals is an ordinary state before computeVerticesNormal or
  // setVerticesNormal has run.
  if (!mVertexNormals) return false;
  QEL_REFUSE_IN(kScope, triangle < 0 || triangle >= getTriangleCount(), false,
                "triangle %d is outside the %d triangles.\n", triangle, getTriangleCount());
  // Corner k of triangle t is at 3t + k, so triangle 5 uses entries 15 to 17.
  copyOut(mVertexNormals[3 * triangle], na);
  copyOut(mVertexNormals[3 * triangle + 1], nb);
  copyOut(mVertexNormals[3 * triangle + 2], nc);
  return true;
}

// Unit face normals of each cell's two triangles summed into their vertices; each sum normalised
// (an unweighted mean), then written per triangle in vertex order.
void ZyHeightField::computeVerticesNormal() {
  if (!mRecord) return;
  const int count = 3 * getTriangleCount();
  if (!mVertexNormals) mVertexNormals = new (std::nothrow) Vector3[count];
  // Sums are kept per vertex, since a vertex is shared by several triangles while the output has a
  // separate entry for each triangle corner.
  Vector3* sums = new (std::nothrow) Vector3[mVertexCount];
  if (!mVertexNormals || !sums) {
    LogError("ZyHeightField::computeVerticesNormal: no memory for %d normals.\n", count);
    delete[] sums;
    return;
  }
  const double dx = mCellSizeX;
  const double dy = mCellSizeY;
  for (int j = 0; j < mCellCountY; ++j)
    for (int i = 0; i < mCellCountX; ++i) {
      // The names give the offset from the cell's lower corner: v10 is one column on, v01 one row
      // on.
      const int v00 = i + j * mVertexCountX;
      const int v10 = v00 + 1;
      const int v01 = v00 + mVertexCountX;
      const int v11 = v01 + 1;
      const double h00 = mHeights[v00], h10 = mHeights[v10], h01 = mHeights[v01], h11 = mHeights[v11];
      // even: (dx, 0, h10 − h00) × (−dx, dy, h01 − h10); odd: (0, dy, h11 − h10) × (−dx, 0, h01 − h11)
      Vector3 even = Vector3(dx, 0.0, h10 - h00).cross(Vector3(-dx, dy, h01 - h10));
      // On flat ground both products are (0, 0, dx * dy), which points up. The z part is dx * dy
      // at any slope, so the normals meeting at a vertex cannot cancel out.
      Vector3 odd = Vector3(0.0, dy, h11 - h10).cross(Vector3(-dx, 0.0, h01 - h11));
      even.normalize();
      odd.normalize();
      // v10 and v01 lie on the diagonal and receive both normals; v00 and v11 receive one each. An
      // inner vertex thus collects six over its four cells.
      sums[v00] += even;
      sums[v10] += even;
      sums[v01] += even;
      sums[v10] += odd;
      sums[v11] += odd;
      sums[v01] += odd;
    }
  for (int v = 0; v < mVertexCount; ++v) sums[v].normalize();
  for (int t = 0; t < getTriangleCount(); ++t) {
    int i[3];
    int j[3];
    triangleVertices(t, i, j);
    // Neighbouring triangles get the same normal at a shared vertex, which makes the interpolation
    // in getSurfaceNormal continuous across their edge.
    for (int k = 0; k < 3; ++k) mVertexNormals[3 * t + k] = sums[i[k] + j[k] * mVertexCountX];
  }
  delete[] sums;
}

// wb = |(a − P) × (a − c)| / 2A, wc = |(a − P) × (a − b)| / 2A, n = normalize(wb·nb + wc·nc + (1 − wb − wc)·na)
bool ZyHeightField::getSurfaceNormal(int triangle, const double (&point)[3], double (&normal)[3]) const {
  if (!mVertexNormals) return false;
  QEL_REFUSE_IN(kScope, triangle < 0 || triangle >= getTriangleCount(), false,
                "triangle %d is outside the %d triangles.\n", triangle, getTriangleCount());
  QEL_REFUSE_IN(kScope, !QelIsFinite3(point), false, "point must be finite.\n");
  int i[3];
  int j[3];
  triangleVertices(triangle, i, j);
  const Vector3 a = vertex(i[0], j[0]);
  const Vector3 b = vertex(i[1], j[1]);
  const Vector3 c = vertex(i[2], j[2]);
  const Vector3 p(point[0], point[1], point[2]);
  // The cross product's length is twice the triangle's area; the factor cancels in the weights, so
  // it is never halved.
  const double twiceArea = (a - b).cross(a - c).length();
  if (twiceArea == 0.0) return false;
  // Lengths carry no sign, so the weights are right only for a point inside the triangle. For a =
  // (0, 0, 0), b = (1, 0, 0), c = (0, 1, 0) and p = (0.25, 0.5, 0), wb is 0.25, wc is 0.5 and a
  // keeps 0.25.
  const double wb = (a - p).cross(a - c).length() / twiceArea;
  const double wc = (a - p).cross(a - b).length() / twiceArea;
  Vector3 n = mVertexNormals[3 * triangle + 1] * wb + mVertexNormals[3 * triangle + 2] * wc +
              mVertexNormals[3 * triangle] * (1.0 - wb - wc);
  // A weighted mean of unit vectors is shorter than one unless they agree, so it has to be
  // rescaled.
  n.normalize();
  copyOut(n, normal);
  return true;
}

void ZyHeightField::_createCellsDisabledArray() {
  if (mCellsDisabled || !mRecord) return;
  // The trailing parentheses zero the array, so no cell starts out disabled. Calling again with
  // the array in place changes nothing.
  mCellsDisabled = new (std::nothrow) bool[static_cast<size_t>(mCellCountX) * mCellCountY]();
  if (!mCellsDisabled) {
    LogError("ZyHeightField::_createCellsDisabledArray: no memory for %d x %d cells.\n", mCellCountX, mCellCountY);
    return;
  }
  // The record receives the pointer, but this class keeps the array and frees it in
  // freeCellsDisabled.
  CxRGHeightFieldSetCellsDisabledArray(mRecord, mCellsDisabled);
}

void ZyHeightField::freeCellsDisabled() {
  // Detached before the delete, so that the record never holds a pointer to freed flags.
  if (mRecord) CxRGHeightFieldSetCellsDisabledArray(mRecord, nullptr);
  delete[] mCellsDisabled;
  mCellsDisabled = nullptr;
}

// ---- Queries ----

bool ZyHeightField::getInterpolatedHeightAtPosition(const double& x, const double& y, double& height) const {
  QEL_REFUSE_IN(kScope, !std::isfinite(x) || !std::isfinite(y), false, "position (%g, %g) must be finite.\n", x, y);
  return mRecord && CxRGHeightFieldGetHeightAtLocal(mRecord, x, y, &height);
}

double ZyHeightField::getElevation(double x, double y, double* normal, double height) const {
  // An infinite query height is a query without ceiling.
  QEL_REFUSE_IN(kScope, !std::isfinite(x) || !std::isfinite(y) || std::isnan(height), -DBL_MAX,
                "position (%g, %g) must be finite and height %g a number.\n", x, y, height);
  // Skips the grid lookup when even the lowest point lies above the query height. -DBL_MAX stands
  // for no hit throughout these queries.
  if (!mRecord || mRecord->minHeight > height) return -DBL_MAX;
  double h = 0.0;
  // The comparison is strict: a surface at 2.0 is found from height 2.5 but not from 2.0.
  if (!normal) return CxRGHeightFieldGetHeightAtLocal(mRecord, x, y, &h) && h < height ? h : -DBL_MAX;
  lsVec3 a, b, c;
  // The normal is written only on a hit, so after -DBL_MAX the caller's array holds its old
  // values.
  if (!CxRGHeightFieldGetHeightAndVerticesAtLocal(mRecord, x, y, &h, &a, &b, &c) || !(h < height)) return -DBL_MAX;
  // (b − a) × (c − b) points up for either triangle of a cell.
  Vector3 n = (toVector(b) - toVector(a)).cross(toVector(c) - toVector(b));
  n.normalize();
  copyOut(n, normal);
  return h;
}

double ZyHeightField::getElevation(const double* position, double* normal, double height) const {
  QEL_REFUSE_IN(kScope, !position, -DBL_MAX, "position must not be null.\n");
  // Only x and y of the position are used; the ceiling comes from the height argument, not from
  // the third component.
  return getElevation(position[0], position[1], normal, height);
}

void ZyHeightField::getMinMaxElevation(double* min, double* max) const {
  QEL_REFUSE_IN(kScope, !min || !max, , "min and max must not be null.\n");
  // Both outputs stay unwritten without a record. The values are those of the last build or
  // update, not of heights set since then.
  if (!mRecord) return;
  *min = mRecord->minHeight;
  *max = mRecord->maxHeight;
}

bool ZyHeightField::getMinMaxElevation(const double* boxMin, const double* boxMax, double* min, double* max) const {
  QEL_REFUSE_IN(kScope, !boxMin || !boxMax || !min || !max, false, "boxMin, boxMax, min and max must not be null.\n");
  int x0, x1, y0, y1;
  if (!getIndicesOfInterest(boxMin, boxMax, &x0, &x1, &y0, &y1)) return false;
  // Cells [x0, x1) have the vertices x0..x1.
  return CxRGHeightFieldGetIndexRangeMinMaxHeight(mRecord, x0, x1, y0, y1, min, max) != 0;
}

bool ZyHeightField::getIndicesOfInterest(const double* boxMin, const double* boxMax, int* x0, int* x1, int* y0,
                                         int* y1) const {
  QEL_REFUSE_IN(kScope, !boxMin || !boxMax || !x0 || !x1 || !y0 || !y1, false, "arguments must not be null.\n");
  if (!mRecord) return false;
  // The record expects both x limits and then both y limits, so the corners are regrouped; the z
  // components play no part.
  const double box[4] = {boxMin[0], boxMax[0], boxMin[1], boxMax[1]};
  return CxRGHeightFieldFindIndicesOfInterest(mRecord, box, x0, x1, y0, y1) != 0;
}

// ---- Collision settings ----

bool ZyHeightField::refuseUnbuilt(const char* function) const {
  // True means refused, so callers return when they get it.
  if (mRecord) return false;
  LogDebug("ZyHeightField::%s: call build() prior to this call.\n", function);
  return true;
}

void ZyHeightField::setUseExtendedBoundingBox(bool on) {
  if (refuseUnbuilt(__func__)) return;
  CxRGHeightFieldSetUseExtendedBoundingBox(mRecord, on);
  // The setting changes the record's box, and the query would keep the old one without this call.
  _updateBoundingBox();
}

bool ZyHeightField::getUseExtendedBoundingBox() const {
  // The refusal test comes first and short-circuits, so the record is not touched when it is null.
  return !refuseUnbuilt(__func__) && CxRGHeightFieldGetUseExtendedBoundingBox(mRecord);
}

void ZyHeightField::setBoundingBoxExtensionDepth(double depth) {
  if (refuseUnbuilt(__func__)) return;
  QEL_REFUSE_IN(kScope, !std::isfinite(depth), , "depth %g must be finite.\n", depth);
  CxRGHeightFieldSetExtensionDepth(mRecord, depth);
  _updateBoundingBox();
}

double ZyHeightField::getBoundingBoxExtensionDepth() const {
  return refuseUnbuilt(__func__) ? 0.0 : CxRGHeightFieldGetExtensionDepth(mRecord);
}

void ZyHeightField::setSurfaceThickness(double t) {
  if (refuseUnbuilt(__func__)) return;
  QEL_REFUSE_IN(kScope, !std::isfinite(t), , "thickness %g must be finite.\n", t);
  CxRGHeightFieldSetSurfaceThickness(mRecord, t);
  // The sign decides the extended box: -0.5 turns it on, 0 or 0.5 turns it off. This replaces an
  // earlier choice made with setUseExtendedBoundingBox.
  CxRGHeightFieldSetUseExtendedBoundingBox(mRecord, t < 0.0);
  _updateBoundingBox();
}

double ZyHeightField::getSurfaceThickness() const {
  return refuseUnbuilt(__func__) ? 0.0 : CxRGHeightFieldGetSurfaceThickness(mRecord);
}

void ZyHeightField::setBoundingBoxExtension(double extension) {
  if (!mRecord) {
    LogDebug("ZyHeightField::setBoundingBoxExtension: geometry not built.\n");
    return;
  }
  QEL_REFUSE_IN(kScope, !std::isfinite(extension), , "extension %g must be finite.\n", extension);
  // Written straight into the record and separate from the extension depth above. As there, the
  // query's box is refreshed afterwards.
  mRecord->boundingBoxExtension = extension;
  _updateBoundingBox();
}

double ZyHeightField::getBoundingBoxExtension() const {
  if (!mRecord) {
    LogDebug("ZyHeightField::getBoundingBoxExtension: geometry not built.\n");
    return 0.0;
  }
  return mRecord->boundingBoxExtension;
}

void ZyHeightField::setUpdateAdjacentTriangles(bool on) {
  // Setting the present value again is skipped, and an unbuilt field ignores the call without a
  // message.
  if (!mRecord || on == getUpdateAdjacentTriangles()) return;
  CxRGHeightFieldSetUpdateAdjacentTrianglesEnabled(mRecord, on);
}

bool ZyHeightField::getUpdateAdjacentTriangles() const {
  return mRecord && CxRGHeightFieldGetUpdateAdjacentTrianglesEnabled(mRecord);
}

void ZyHeightField::setFlattenHeightFieldLimits(bool on) {
  // Not remembered before the first build: without a record the request is dropped.
  if (mRecord) CxRGHeightFieldSetFlattenHeightFieldLimits(mRecord, on);
}

bool ZyHeightField::getFlattenHeightFieldLimits() const {
  return mRecord && CxRGHeightFieldGetFlattenHeightFieldLimits(mRecord);
}

// ---- Bitmap height maps ----

namespace {

// Little-endian fields of the file image.
uint32_t readU32(const unsigned char* p) {
  // Built byte by byte, so neither the host's byte order nor alignment matters. The casts come
  // before the shifts because a top byte of 128 or more shifted by 24 would overflow a signed int.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t readU16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// The fields read below end at byte 34, so a file of at least this length covers them all.
constexpr long kBmpHeaderSize = 54;

// Bytes of a row of w pixels, padded to 4; in 64 bits, so that no width overflows it.
uint64_t bmpRowBytes(int w) { return (3 * static_cast<uint64_t>(w) + 3) / 4 * 4; }

// The whole file, or null (logged) with length untouched.
unsigned char* readWholeFile(const char* path, long* length) {
  FILE* file = std::fopen(path, "rb");
  if (!file) {
    LogDebug("CreateHeightMatrixFromBmp: Couldn't open file: %s\n", path);
    return nullptr;
  }
  // Stays negative if the seek fails, so the next test handles a failed seek and a failed tell
  // together.
  long len = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) len = std::ftell(file);
  if (len < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    LogWarn("CreateHeightMatrixFromBmp: MeSeek failed.\n");
    std::fclose(file);
    return nullptr;
  }
  // An empty file still gets one byte, so the caller receives a real pointer and the header check
  // reports the file as too short.
  unsigned char* data = new (std::nothrow) unsigned char[len > 0 ? len : 1];
  if (!data) {
    LogError("CreateHeightMatrixFromBmp: not enough memory for '%s'.\n", path);
    std::fclose(file);
    return nullptr;
  }
  const long got = static_cast<long>(std::fread(data, 1, static_cast<size_t>(len), file));
  std::fclose(file);
  if (got != len) {
    // Go on with what was read: the size checks below see the shorter length.
    LogDebug("CreateHeightMatrixFromBmp: read failed.(len %d, lenread %d)\n", static_cast<int>(len),
             static_cast<int>(got));
  }
  *length = got;
  // The caller owns the buffer and must release it with delete[].
  return data;
}

// The header checks; false (logged) when the image cannot be read as heights.
bool parseBmpHeader(const char* path, const unsigned char* data, long length, uint32_t* pixelOffset, int* w,
                    int* h) {
  if (length < kBmpHeaderSize)
    return QelRefuse("CreateHeightMatrixFromBmp", "%s is shorter than a bitmap header (%ld bytes).\n", path, length);
  const uint32_t offset = readU32(data + 10);
  const int32_t width = static_cast<int32_t>(readU32(data + 18));
  // Read as signed: bitmaps stored from the top down have a negative height and are refused by the
  // minimum-size test.
  const int32_t height = static_cast<int32_t>(readU32(data + 22));
  if (readU16(data + 28) != 24)
    return QelRefuse("CreateHeightMatrixFromBmp", "%s is not 24bpp and so cannot be loaded.\n", path);
  if (readU32(data + 30) != 0)
    return QelRefuse("CreateHeightMatrixFromBmp", "%s is in a compressed format and will not be loaded.\n", path);
  if (width < 2 || height < 2)
    return QelRefuse("CreateHeightMatrixFromBmp", "%s is %d x %d pixels; both sides must be at least 2.\n", path,
                     width, height);
  // Guarantees that the offset does not exceed the length, which the unsigned subtraction below
  // depends on.
  if (offset < kBmpHeaderSize || offset > static_cast<uint64_t>(length))
    return QelRefuse("CreateHeightMatrixFromBmp", "%s has its pixels at %u, outside %u to %ld.\n", path, offset,
                     static_cast<unsigned>(kBmpHeaderSize), length);
  // Divided rather than multiplied, so nothing overflows.
  const uint64_t rowBytes = bmpRowBytes(width);
  // A row of 5 pixels takes 15 bytes, padded to 16. With pixels at 54 in a file of 118 bytes, 64 /
  // 16 = 4 rows fit, so a height of 5 is refused.
  if (static_cast<uint64_t>(height) > (static_cast<uint64_t>(length) - offset) / rowBytes)
    return QelRefuse("CreateHeightMatrixFromBmp", "%s is too short for %d rows of %d pixels.\n", path, height,
                     width);
  // Said only of a file that is then read, so that a refusal stays one message.
  if (offset != kBmpHeaderSize)
    LogDebug("CreateHeightMatrixFromBmp: Unexpected header length in %s, continuing...\n", path);
  *pixelOffset = offset;
  *w = width;
  *h = height;
  return true;
}

}  // namespace

// height = redScale·(R/255) + greenScale·(G/255) + blueScale·(B/255) + offset, quotients in float
bool CreateHeightMatrixFromBmp(const char* path, double redScale, double greenScale, double blueScale, double offset,
                               ZyArray<double>* heights, int* width, int* height) {
  QEL_REFUSE_IF(!path || !heights || !width || !height, false, "path, heights, width and height must not be null.\n");
  QEL_REFUSE_IF(!std::isfinite(redScale) || !std::isfinite(greenScale) || !std::isfinite(blueScale) ||
                    !std::isfinite(offset),
                false, "scales (%g, %g, %g) and offset %g must be finite.\n", redScale, greenScale, blueScale, offset);
  long length = 0;
  unsigned char* data = readWholeFile(path, &length);
  if (!data) return false;
  uint32_t pixelOffset = 0;
  int w = 0;
  int h = 0;
  if (!parseBmpHeader(path, data, length, &pixelOffset, &w, &h)) {
    delete[] data;
    return false;
  }
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  // Filled aside, so that a failure leaves the caller's array as it was.
  ZyArray<double> values;
  values.resize(count);
  // The array reports a failed resize through its size, and the file buffer must be freed on this
  // path too.
  if (values.size() != count) {
    LogError("CreateHeightMatrixFromBmp: not enough memory for '%s'.\n", path);
    delete[] data;
    return false;
  }
  const size_t rowBytes = bmpRowBytes(w);
  // Bitmap rows with positive height run from the bottom up, so row 0 of the result is the lowest
  // line of the picture and becomes the smallest y of the field.
  for (int r = 0; r < h; ++r) {
    // Each row starts at a multiple of the padded width; stepping on from the last pixel would
    // read padding as colour.
    const unsigned char* pixel = data + pixelOffset + r * rowBytes;
    for (int c = 0; c < w; ++c, pixel += 3) {
      // The bytes of a 24-bit pixel are stored as blue, green, red.
      const float b = static_cast<float>(pixel[0]) / 255.0f;
      const float g = static_cast<float>(pixel[1]) / 255.0f;
      const float red = static_cast<float>(pixel[2]) / 255.0f;
      // With a red scale of 10, the other scales 0 and an offset of 1, a red value of 51 gives 10
      // * 0.2 + 1, about 3.
      values[c + static_cast<size_t>(r) * w] = redScale * static_cast<double>(red) +
                                               greenScale * static_cast<double>(g) +
                                               blueScale * static_cast<double>(b) + offset;
    }
  }
  delete[] data;
  // Outputs are written only here, after the last step that can fail, so the array and its two
  // dimensions always change together.
  heights->swap(values);
  *width = w;
  *height = h;
  return true;
}

}  // namespace Zy
