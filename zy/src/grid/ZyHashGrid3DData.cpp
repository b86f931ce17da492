// The hash grid's data arrays: registration, accessors and write techniques, the copies of a
// shared vertex in neighbouring blocks, and the saved state.
#include <Zy/ZyHashGrid3D>
#include <ZyFoundation/ZyLog.h>

#include <cstring>
#include <new>

#include "QelCheck.h"

namespace Zy {

namespace {

// Each block owns byte arrays with one element per vertex or per micro cell, and an id names the
// same array in each block because registration adds it to live, pooled and saved blocks alike. A
// vertex on a block face is stored once in each block that touches it. Writes through an accessor
// are therefore copied to the other live blocks, and _syncMacroCell gives a newly placed block its
// neighbours' values. Saving and restoring copy whole blocks to and from a second map.
constexpr const char* kScope = "ZyHashGrid3D";
constexpr const char* kArrayScope = "ZyHashGrid3D::DataArray";
constexpr const char* kMacroScope = "ZyHashGrid3D::MacroCell";

using Vector3Int = ZyHashGrid3D::Vector3Int;

// Direction of each corner from its micro cell's centre: +1 on the axes of its bits, else -1.
constexpr int kCornerDirection[8][3] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                                        {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};

// Zero bytes give null without a message, while a failed allocation gives null and is logged.
// Callers must accept null in both cases.
uint8_t* allocateBytes(size_t bytes) {
  uint8_t* data = bytes ? new (std::nothrow) uint8_t[bytes] : nullptr;
  if (bytes && !data) LogError("ZyHashGrid3D::DataArray: %zu bytes could not be allocated.\n", bytes);
  return data;
}

// Elements are plain bytes to this class: a null init means zeros, otherwise init must point to
// stride bytes. With stride 4 and count 3 it is copied to offsets 0, 4 and 8.
void fillElements(uint8_t* data, size_t stride, size_t count, const void* init) {
  if (!data) return;
  if (!init) {
    std::memset(data, 0, stride * count);
    return;
  }
  for (size_t i = 0; i < count; ++i) std::memcpy(data + i * stride, init, stride);
}

// The offsets of the other blocks holding vertex w of a block with nv vertices per axis, in the
// order x, then y, then z: one for a face, three for an edge, seven for a corner.
uint32_t sharedOffsets(uint32_t w, const uint32_t nv[3], Vector3Int out[7]) {
  // Undoes the vertex index, in which x runs fastest: with nv = 5 per axis, w = 32 gives (2, 1,
  // 1).
  const uint32_t c[3] = {w % nv[0], (w / nv[0]) % nv[1], w / (nv[0] * nv[1])};
  uint32_t count = 0;
  for (int a = 0; a < 3; ++a) {
    const int d = c[a] == nv[a] - 1 ? 1 : (c[a] == 0 ? -1 : 0);
    if (d == 0) continue;
    const uint32_t before = count;
    // Each border axis repeats the offsets found so far with its own step added, then adds that
    // step alone, so the count goes 0, 1, 3, 7. For nv = 5 and vertex (4, 0, 2), the result is (1,
    // 0, 0), (1, -1, 0), (0, -1, 0).
    for (uint32_t i = 0; i < before; ++i) {
      out[count] = out[i];
      (&out[count].x)[a] = d;
      ++count;
    }
    out[count] = Vector3Int{0, 0, 0};
    (&out[count].x)[a] = d;
    ++count;
  }
  return count;
}

// o's non-zero components agree with the corner's sides; then the copy in the block at o is
// the corner mirrored on o's axes.
bool usableOffset(uint32_t vertex, const Vector3Int& o, uint32_t& mirrored) {
  const int* d = kCornerDirection[vertex];
  const int oc[3] = {o.x, o.y, o.z};
  mirrored = vertex;
  for (int a = 0; a < 3; ++a) {
    // Stepping towards the corner's own side flips the sign: d = 1 and oc = 1 give -1. Stepping
    // away gives 3 or -3 and is refused, and oc = 0 leaves d as it is. Corner 1 with offset (1, 0,
    // 0) is thus corner 0 of the next cell.
    const int m = d[a] - 2 * oc[a];
    if (m != 1 && m != -1) return false;
    if (oc[a] != 0) mirrored ^= ZyHashGrid3D::MicroCell::sVertexIDAxisBit[a];
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// DataArray

ZyHashGrid3D::DataArray::DataArray(size_t stride, size_t count, const void* init)
    : mData(allocateBytes(stride * count)), mStride(stride), mCount(mData ? count : 0) {
  // mCount is 0 when the allocation failed, so the array then counts as empty and fillElements
  // returns at once. That initialiser reads mData, which must be declared before mCount.
  fillElements(mData, mStride, mCount, init);
}

ZyHashGrid3D::DataArray::DataArray(const DataArray& other)
    : mData(allocateBytes(other.mStride * other.mCount)), mStride(other.mStride), mCount(mData ? other.mCount : 0) {
  if (mData) std::memcpy(mData, other.mData, mStride * mCount);
}

ZyHashGrid3D::DataArray::DataArray(DataArray&& other) noexcept
    : mData(other.mData), mStride(other.mStride), mCount(other.mCount) {
  // The source gives up its buffer, so its destructor deletes null and the bytes have one owner.
  other.mData = nullptr;
  other.mCount = 0;
}

ZyHashGrid3D::DataArray& ZyHashGrid3D::DataArray::operator=(const DataArray& other) {
  if (this == &other) return *this;
  // With equal stride and count the buffer is reused, so element addresses stay the same.
  // Otherwise the new buffer is obtained before the old one is deleted, which lets a failed
  // allocation leave the array intact.
  if (mStride != other.mStride || mCount != other.mCount) {
    uint8_t* data = allocateBytes(other.mStride * other.mCount);
    if (!data && other.mCount) return *this;  // out of memory (logged): kept as it was
    delete[] mData;
    mData = data;
    mStride = other.mStride;
    mCount = other.mCount;
  }
  if (mData) std::memcpy(mData, other.mData, mStride * mCount);
  return *this;
}

ZyHashGrid3D::DataArray::~DataArray() { delete[] mData; }

bool ZyHashGrid3D::DataArray::reset(size_t stride, const void* init) {
  // The stride is fixed when the array is made; a different one would misplace each element after
  // the first.
  QEL_REFUSE_IN(kArrayScope, stride != mStride, false, "stride of given data has the wrong size.\n");
  fillElements(mData, mStride, mCount, init);
  return true;
}

bool ZyHashGrid3D::DataArray::setAllData(size_t stride, size_t count, const void* data) {
  QEL_REFUSE_IN(kArrayScope, stride != mStride, false, "stride of given data has the wrong size.\n");
  QEL_REFUSE_IN(kArrayScope, count != mCount, false, "size of given data is wrong.\n");
  // An array without a buffer has count 0, so a matching call has nothing to copy and succeeds.
  if (!mData) return true;
  if (data) {
    std::memcpy(mData, data, stride * count);
  } else {
    std::memset(mData, 0, stride * count);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Arrays of one macro cell

size_t ZyHashGrid3D::MacroCell::_createVertexDataArray(size_t stride, const void* init) {
  // The returned id is the position in vertexData. Arrays are only appended, so earlier ids keep
  // their meaning.
  vertexData.push_back(DataArray(stride, size_t(nv[0]) * nv[1] * nv[2], init));
  return vertexData.size() - 1;
}

size_t ZyHashGrid3D::MacroCell::_createCellDataArray(size_t stride, const void* init) {
  cellData.push_back(DataArray(stride, size_t(n[0]) * n[1] * n[2], init));
  return cellData.size() - 1;
}

void ZyHashGrid3D::MacroCell::_resetVertexDataArray(size_t id, size_t stride, const void* init) {
  QEL_REFUSE_IN(kMacroScope, id >= vertexData.size(), , "given data id is invalid.\n");
  vertexData[id].reset(stride, init);
}

void ZyHashGrid3D::MacroCell::_resetCellDataArray(size_t id, size_t stride, const void* init) {
  QEL_REFUSE_IN(kMacroScope, id >= cellData.size(), , "given data id is invalid.\n");
  cellData[id].reset(stride, init);
}

// ---------------------------------------------------------------------------------------------
// Registration

namespace {

// The grid keeps its own copy because the value is needed again for later blocks and resets, long
// after the caller's init may be gone. Null stands for no init value, and also results when the
// allocation fails.
uint8_t* copyInit(const void* init, size_t stride) {
  if (!init) return nullptr;
  uint8_t* copy = allocateBytes(stride);
  if (copy) std::memcpy(copy, init, stride);
  return copy;
}

}  // namespace

namespace {

// The descriptors of one kind of array (vertex or cell) and how a block makes one.
struct ArrayKind {
  // References to the grid's own lists, so registering through an ArrayKind changes the grid
  // itself. The three lists are parallel and indexed by array id.
  ZyArray<size_t>& strides;
  ZyArray<uint8_t*>& inits;
  ZyArray<std::string>& names;
  size_t (ZyHashGrid3D::MacroCell::*create)(size_t, const void*);
  const char* title;  // "Vertex" or "Cell"
  const char* noun;   // "vertex" or "cell"
};

// Registers an array in every live, pooled and saved block (saved copies too, so a restore
// keeps every id) and returns its id.
size_t registerArray(const ArrayKind& kind, const ZyHashGrid3D::Map& live, const ZyHashGrid3D::Map* saved,
                     const ZyArray<ZyHashGrid3D::MacroCell*>& pool, size_t stride, const void* init,
                     const std::string& name) {
  uint8_t* initCopy = copyInit(init, stride);
  kind.inits.push_back(initCopy);
  // Read before the stride is appended, so it is the index the new array will have. Each block
  // must arrive at the same number, which holds as long as blocks have received all earlier arrays
  // in the same order.
  const size_t id = kind.strides.size();
  auto add = [&](ZyHashGrid3D::MacroCell* c) {
    const size_t made = (c->*kind.create)(stride, initCopy);
    ZY_ASSERT(made == id,
              "ZyHashGrid3D::_create%sDataArray: internal error occurred while creating %s data array. Data id in "
              "grid does not match data id returned by macro cell.\n",
              kind.title, kind.noun);
  };
  for (const auto& entry : live)
    for (ZyHashGrid3D::ListElement* e = entry.second; e; e = e->next) add(e->value);
  for (ZyHashGrid3D::MacroCell* c : pool) add(c);
  // Saved copies replace a live block's arrays on restore, so a copy lacking this array would take
  // it away from the live block.
  if (saved)
    for (const auto& entry : *saved)
      for (ZyHashGrid3D::ListElement* e = entry.second; e; e = e->next) add(e->value);
  kind.strides.push_back(stride);
  ZY_ASSERT(kind.inits.size() == kind.strides.size(),
            "ZyHashGrid3D::_create%sDataArray: internal error occurred while creating %s data array. Number of init "
            "values does not match number of data arrays.\n",
            kind.title, kind.noun);
  kind.names.push_back(name);
  return id;
}

}  // namespace

size_t ZyHashGrid3D::_createVertexDataArray(size_t stride, const void* init, const std::string& name) {
  // Stride 0 is refused with the largest size_t value, which fails the id checks in the accessors.
  QEL_REFUSE_IN(kScope, stride == 0, static_cast<size_t>(-1), "stride must be positive.\n");
  const ArrayKind kind{mVertexStrides, mVertexInits, mVertexNames, &MacroCell::_createVertexDataArray, "Vertex",
                       "vertex"};
  return registerArray(kind, *mMap, mSavedState, mPool, stride, init, name);
}

size_t ZyHashGrid3D::_createCellDataArray(size_t stride, const void* init, const std::string& name) {
  QEL_REFUSE_IN(kScope, stride == 0, static_cast<size_t>(-1), "stride must be positive.\n");
  const ArrayKind kind{mCellStrides, mCellInits, mCellNames, &MacroCell::_createCellDataArray, "Cell", "cell"};
  return registerArray(kind, *mMap, mSavedState, mPool, stride, init, name);
}

namespace {

// Names need not be unique; the earliest registered array wins. id is left untouched when nothing
// matches, so callers must look at the result.
bool firstNamed(const ZyArray<std::string>& names, const std::string& name, uint32_t& id) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) {
      id = static_cast<uint32_t>(i);
      return true;
    }
  return false;
}

}  // namespace

bool ZyHashGrid3D::getVertexDataArrayID(const std::string& name, uint32_t& id) const {
  return firstNamed(mVertexNames, name, id);
}

bool ZyHashGrid3D::getCellDataArrayID(const std::string& name, uint32_t& id) const {
  return firstNamed(mCellNames, name, id);
}

// Arrays registered without an init value are skipped and keep their bytes. Both reuse of a pooled
// block and restoreState go through here.
void ZyHashGrid3D::_resetDataArrays(MacroCell* cell) {
  for (size_t id = 0; id < mVertexStrides.size(); ++id)
    if (mVertexInits[id]) cell->_resetVertexDataArray(id, mVertexStrides[id], mVertexInits[id]);
  for (size_t id = 0; id < mCellStrides.size(); ++id)
    if (mCellInits[id]) cell->_resetCellDataArray(id, mCellStrides[id], mCellInits[id]);
}

// ---------------------------------------------------------------------------------------------
// Accessors and write techniques

const ZyHashGrid3D::WriteTechniqueNormal ZyHashGrid3D::VertexDataAccessor::mNormalWriteTechnique;
// The techniques are shared by all accessors, which merely point at them, so they must hold no
// state for a single write.
const ZyHashGrid3D::WriteTechniqueBoundary ZyHashGrid3D::VertexDataAccessor::mBoundaryWriteTechnique;

void ZyHashGrid3D::WriteTechniqueNormal::write(const MicroCell* cell, uint32_t vertex, DataArray* array, size_t,
                                               const void* src, size_t size) const {
  std::memcpy(array->element(cell->vertexIndex[vertex]), src, size);
}

void ZyHashGrid3D::WriteTechniqueBoundary::write(const MicroCell* cell, uint32_t vertex, DataArray* array,
                                                 size_t dataId, const void* src, size_t size) const {
  // The block's own element has to be written first, because _notifyWriteAccess reads the value to
  // spread from there and not from src.
  WriteTechniqueNormal::write(cell, vertex, array, dataId, src, size);
  cell->macroCell->grid->_notifyWriteAccess(cell, vertex, dataId);
}

ZyHashGrid3D::VertexDataAccessor::VertexDataAccessor(const MicroCell* cell, size_t dataId)
    : mWriteTechnique(&mNormalWriteTechnique), mMicroCell(cell), mArray(nullptr), mDataId(dataId) {
  // A refused constructor leaves mArray null; read and write test for that, so a bad accessor
  // fails on use instead of reaching into a block.
  QEL_REFUSE_IN("ZyHashGrid3D::VertexDataAccessor", cell == nullptr, , "micro cell is null.\n");
  QEL_REFUSE_IN("ZyHashGrid3D::VertexDataAccessor", dataId >= cell->macroCell->vertexData.size(), ,
                "data id %zu is unknown.\n", dataId);
  // Vertices of a cell off the boundary belong to this block alone, so the plain write is enough.
  // With n = 4, cell 2 has vertices 2 and 3, while the shared ones are 0 and 4.
  if (cell->onBoundary) mWriteTechnique = &mBoundaryWriteTechnique;
  // Points into the block's array list, so the accessor must not outlive the block or be used
  // after that list has moved.
  mArray = &cell->macroCell->vertexData[dataId];
}

bool ZyHashGrid3D::VertexDataAccessor::read(uint32_t vertex, size_t size, void* out) const {
  QEL_REFUSE_IN("ZyHashGrid3D::VertexDataAccessor", !mArray, false, "no data array (unknown data id).\n");
  // size must equal the stride, so an element is transferred whole; a caller using the wrong type
  // is caught when its size differs.
  QEL_REFUSE_IN("ZyHashGrid3D::VertexDataAccessor", vertex > 7 || !out || size != mArray->getStride(), false,
                "vertex %u, size %zu or output is wrong (stride %zu).\n", vertex, size, mArray->getStride());
  std::memcpy(out, mArray->element(mMicroCell->vertexIndex[vertex]), size);
  return true;
}

bool ZyHashGrid3D::VertexDataAccessor::write(uint32_t vertex, size_t size, const void* in) const {
  QEL_REFUSE_IN("ZyHashGrid3D::VertexDataAccessor", !mArray, false, "no data array (unknown data id).\n");
  QEL_REFUSE_IN("ZyHashGrid3D::VertexDataAccessor", vertex > 7 || !in || size != mArray->getStride(), false,
                "vertex %u, size %zu or input is wrong (stride %zu).\n", vertex, size, mArray->getStride());
  mWriteTechnique->write(mMicroCell, vertex, mArray, mDataId, in, size);
  return true;
}

ZyHashGrid3D::CellDataAccessor::CellDataAccessor(const MicroCell* cell, size_t dataId)
    : mMicroCell(cell), mArray(nullptr) {
  QEL_REFUSE_IN("ZyHashGrid3D::CellDataAccessor", cell == nullptr, , "micro cell is null.\n");
  QEL_REFUSE_IN("ZyHashGrid3D::CellDataAccessor", dataId >= cell->macroCell->cellData.size(), ,
                "data id %zu is unknown.\n", dataId);
  // Cells are not shared between blocks, so cell writes need no technique and go straight to the
  // array.
  mArray = &cell->macroCell->cellData[dataId];
}

bool ZyHashGrid3D::CellDataAccessor::read(size_t size, void* out) const {
  QEL_REFUSE_IN("ZyHashGrid3D::CellDataAccessor", !mArray, false, "no data array (unknown data id).\n");
  QEL_REFUSE_IN("ZyHashGrid3D::CellDataAccessor", !out || size != mArray->getStride(), false,
                "size %zu or output is wrong (stride %zu).\n", size, mArray->getStride());
  std::memcpy(out, mArray->element(mMicroCell->cellIndex), size);
  return true;
}

bool ZyHashGrid3D::CellDataAccessor::write(size_t size, const void* in) const {
  QEL_REFUSE_IN("ZyHashGrid3D::CellDataAccessor", !mArray, false, "no data array (unknown data id).\n");
  QEL_REFUSE_IN("ZyHashGrid3D::CellDataAccessor", !in || size != mArray->getStride(), false,
                "size %zu or input is wrong (stride %zu).\n", size, mArray->getStride());
  std::memcpy(mArray->element(mMicroCell->cellIndex), in, size);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Copies of shared vertices

void ZyHashGrid3D::_notifyWriteAccess(const MicroCell* cell, uint32_t vertex, size_t dataId) {
  QEL_REFUSE_IN(kScope, cell == nullptr || vertex > 7, , "micro cell is null or vertex %u is not a corner.\n", vertex);
  const MacroCell* block = cell->macroCell;
  QEL_REFUSE_IN(kScope, dataId >= block->vertexData.size(), , "data id %zu is unknown.\n", dataId);
  const uint32_t w = cell->vertexIndex[vertex];
  Vector3Int offsets[7];
  // A vertex not on a block face yields no offsets, and the loop below does nothing.
  const uint32_t count = sharedOffsets(w, block->nv, offsets);
  const DataArray& source = block->vertexData[dataId];
  const MicroCellIterator it(cell);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t mirrored;
    if (!usableOffset(vertex, offsets[i], mirrored)) continue;
    // The cell across the face touches the same point with its mirrored corner. With n = 4, corner
    // 1 of cell (3, 1, 1) is vertex (4, 1, 1), and offset (1, 0, 0) reaches cell (0, 1, 1) of the
    // next block, whose corner 0 is vertex (0, 1, 1).
    const MicroCell* other = it.get(offsets[i].x, offsets[i].y, offsets[i].z);
    // A block that is not live is skipped; it takes the value over through _syncMacroCell when it
    // is created.
    if (!other) continue;
    DataArray& target = other->macroCell->vertexData[dataId];
    std::memcpy(target.element(other->vertexIndex[mirrored]), source.element(w), source.getStride());
  }
}

void ZyHashGrid3D::getAdjacentMacroCells(const MicroCell* cell, uint32_t vertex, MacroCell** out,
                                         uint32_t& count) const {
  count = 0;
  QEL_REFUSE_IN(kScope, cell == nullptr || out == nullptr || vertex > 7, ,
                "micro cell or output is null, or vertex %u is not a corner.\n", vertex);
  // Cells off the boundary touch no other block, so count stays 0. Otherwise up to seven blocks
  // are written, and out must have room for them.
  if (!cell->onBoundary) return;
  Vector3Int offsets[7];
  const uint32_t n = sharedOffsets(cell->vertexIndex[vertex], cell->macroCell->nv, offsets);
  const MicroCellIterator it(cell);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t mirrored;
    if (!usableOffset(vertex, offsets[i], mirrored)) continue;
    if (const MicroCell* other = it.get(offsets[i].x, offsets[i].y, offsets[i].z)) out[count++] = other->macroCell;
  }
}

// Copies from neighbor to cell, for each vertex array, the vertices both hold. A non-zero offset
// axis pins the coordinate and a zero axis runs over its full range, so one routine covers a face,
// an edge and a single corner.
void ZyHashGrid3D::syncRegion(MacroCell* cell, const MacroCell* neighbor, const Vector3Int& offset) {
  // Per axis the vertex range of cell's region and the matching start in neighbor's.
  const int o[3] = {offset.x, offset.y, offset.z};
  uint32_t first[3], last[3], shift[3];
  for (int a = 0; a < 3; ++a) {
    const uint32_t top = cell->nv[a] - 1;
    // With nv = 5 and offset +1, cell's layer 4 takes neighbor's layer 0; with offset -1, layer 0
    // takes layer 4.
    if (o[a] > 0) {
      first[a] = last[a] = top;
      shift[a] = 0;
    } else if (o[a] < 0) {
      first[a] = last[a] = 0;
      shift[a] = top;
    } else {
      first[a] = 0;
      last[a] = top;
      shift[a] = 0;
    }
  }
  for (size_t id = 0; id < mVertexStrides.size(); ++id) {
    const size_t stride = mVertexStrides[id];
    DataArray& to = cell->vertexData[id];
    const DataArray& from = neighbor->vertexData[id];
    for (uint32_t c = first[2]; c <= last[2]; ++c)
      for (uint32_t b = first[1]; b <= last[1]; ++b)
        for (uint32_t a = first[0]; a <= last[0]; ++a) {
          const uint32_t na = o[0] ? shift[0] : a, nb = o[1] ? shift[1] : b, nc = o[2] ? shift[2] : c;
          std::memcpy(to.element(cell->vertexIndexOf(a, b, c)), from.element(neighbor->vertexIndexOf(na, nb, nc)),
                      stride);
        }
  }
}

void ZyHashGrid3D::_syncWithFaceNeighbor(MacroCell* cell, const MacroCell* neighbor, const Vector3Int& offset) {
  syncRegion(cell, neighbor, offset);
}

void ZyHashGrid3D::_syncWithEdgeNeighbor(MacroCell* cell, const MacroCell* neighbor, const Vector3Int& offset) {
  syncRegion(cell, neighbor, offset);
}

void ZyHashGrid3D::_syncWithCornerNeighbor(MacroCell* cell, const MacroCell* neighbor, const Vector3Int& offset) {
  syncRegion(cell, neighbor, offset);
}

namespace {

// The live block at c + o, or null (also when c + o leaves the int32 range).
ZyHashGrid3D::MacroCell* liveAt(const ZyHashGrid3D& grid, const ZyCoord3D& c, const Vector3Int& o) {
  // Added in 64 bits, because a block at the int32 limit has neighbour coordinates that do not
  // fit.
  const int64_t x = int64_t(c.x) + o.x, y = int64_t(c.y) + o.y, z = int64_t(c.z) + o.z;
  if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX || z < INT32_MIN || z > INT32_MAX)
    return nullptr;
  return grid.getMacroCell(ZyCoord3D(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z)));
}

}  // namespace

void ZyHashGrid3D::_syncMacroCell(MacroCell* cell) {
  // Remembers which neighbours were live, indexed by offset + 1 so that -1 to 1 maps to 0 to 2.
  // Faces are visited first, as the edge and corner passes read their marks.
  bool found[3][3][3] = {};
  auto mark = [&found](const Vector3Int& o) -> bool& { return found[o.x + 1][o.y + 1][o.z + 1]; };
  const ZyCoord3D& at = cell->coordinate;

  // Faces: -x, +x, -y, +y, -z, +z.
  for (int a = 0; a < 3; ++a)
    for (int d = -1; d <= 1; d += 2) {
      Vector3Int o{0, 0, 0};
      (&o.x)[a] = d;
      if (const MacroCell* nb = liveAt(*this, at, o)) {
        mark(o) = true;
        _syncWithFaceNeighbor(cell, nb, o);
      }
    }

  // Edges: around each axis, consecutive in-plane face directions (0,-1) (+1,0) (0,+1) (-1,0).
  static const int kRing[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
  for (int a = 0; a < 3; ++a) {
    const int p = (a + 1) % 3, q = (a + 2) % 3;
    for (int r = 0; r < 4; ++r) {
      Vector3Int fa{0, 0, 0}, fb{0, 0, 0}, e{0, 0, 0};
      (&fa.x)[p] = kRing[r][0];
      (&fa.x)[q] = kRing[r][1];
      (&fb.x)[p] = kRing[(r + 1) % 4][0];
      (&fb.x)[q] = kRing[(r + 1) % 4][1];
      (&e.x)[p] = (&fa.x)[p] + (&fb.x)[p];
      (&e.x)[q] = (&fa.x)[q] + (&fb.x)[q];
      // Either adjacent face neighbour also holds the vertices of this edge and has delivered
      // them, so the edge block adds nothing. This counts on live blocks agreeing on the vertices
      // they share.
      if (mark(fa) || mark(fb)) continue;
      if (const MacroCell* nb = liveAt(*this, at, e)) {
        mark(e) = true;
        _syncWithEdgeNeighbor(cell, nb, e);
      }
    }
  }

  // Corners, in corner-id order, unless a face or edge through them delivered the vertex.
  for (uint32_t k = 0; k < 8; ++k) {
    // Three faces and three edges meet at a corner, and one live block among these six already
    // supplied its value. The corner block itself is not marked, since no later pass reads it.
    const int* d = kCornerDirection[k];
    const Vector3Int c{d[0], d[1], d[2]};
    if (mark({d[0], 0, 0}) || mark({0, d[1], 0}) || mark({0, 0, d[2]}) || mark({d[0], d[1], 0}) ||
        mark({d[0], 0, d[2]}) || mark({0, d[1], d[2]}))
      continue;
    if (const MacroCell* nb = liveAt(*this, at, c)) _syncWithCornerNeighbor(cell, nb, c);
  }
}

// ---------------------------------------------------------------------------------------------
// Saved state

void ZyHashGrid3D::saveState() {
  if (mSavedState) {
    // One state is kept; saving again frees the earlier copies and reuses the map.
    clearMap(*mSavedState, true);
  } else {
    mSavedState = new Map(10);
    mSavedState->max_load_factor(1.0f);
  }
  for (const auto& entry : *mMap)
    for (const ListElement* e = entry.second; e; e = e->next) {
      // The new block has sizes only; the assignment that follows brings in micro cells, placement
      // and data. The copy belongs to mSavedState and is not reachable through getMacroCell.
      MacroCell* copy = new MacroCell(this, mN, mH);
      *copy = *e->value;
      insertElement(*mSavedState, e->key, copy);
    }
}

void ZyHashGrid3D::restoreState() {
  if (!mSavedState) return;
  // Walks the live blocks and assigns into them, so their addresses and the map itself do not
  // change. The saved copies are kept, and the same state can be restored again.
  for (const auto& entry : *mMap)
    for (const ListElement* e = entry.second; e; e = e->next) {
      if (const ListElement* saved = findElement(*mSavedState, e->key)) {
        *e->value = *saved->value;
      } else {
        // A block created after the save has no copy, so its arrays go back to their init values.
        _resetDataArrays(e->value);
      }
    }
}

}  // namespace Zy
