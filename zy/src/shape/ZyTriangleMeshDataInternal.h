#pragma once
// Half-edge stepping shared by the mesh data's sources: half-edge k is corner k % 3 of
// triangle k / 3 and runs to the vertex of next(k).
#include <cstdint>

namespace Zy {
namespace MeshDetail {

constexpr const char* kScope = "ZyTriangleMeshData";
// Half-edge indices are 32-bit with 0xFFFFFFFF (none) and 0xFFFFFFFE (the build's displaced mark)
// reserved.
constexpr uint32_t kMaxTriangles = 0xFFFFFFFDu / 3;

inline uint32_t next(uint32_t k) { return k % 3 < 2 ? k + 1 : k - 2; }
inline uint32_t prev(uint32_t k) { return k % 3 != 0 ? k - 1 : k + 2; }

}  // namespace MeshDetail
}  // namespace Zy
