#pragma once
// Marching cubes of one micro cell of a hash grid (the level sets' triangulation). Values close
// to the iso level are snapped onto their corner, moved onto the surface along the gradient, so
// that neighbouring cells make identical vertices there and no slivers; triangles that collapse
// or have no area are dropped.
//
// The case tables are the widely published ones, cube vertices 0 to 3 around the bottom face
// and 4 to 7 above them; kPermutation gives the micro-cell corner id of each cube vertex. The
// vertex made on cube edge e is stored at index e.
#include <Zy/ZyHashGrid3D>
#include <ZyMath/Vector3T.h>

#include <cstdint>

namespace Zy {
namespace MarchingCubes {

constexpr int kMaxTrianglesPerCell = 5;

extern const int kEdgeTable[256];
extern const int kTriTable[256][16];
extern const int kEdgeVertices[12][2];
extern const int kPermutation[8];

// The triangles of one cell: the fields the level set's cached triangulation shares with it.
struct CellTriangles {
  double vertices[12][3];
  double normals[kMaxTrianglesPerCell][3];
  uint8_t triangles[kMaxTrianglesPerCell][3];
  int8_t vertexCorner[12];  // the corner id a vertex coincides with, 8 for none
  uint8_t cornerVertex[8];  // the vertex coinciding with a corner, 255 for none
  uint8_t triangleCount;
};

// Gradient of the value at a corner (eVertexID) of the cell being triangulated.
using CornerGradient = ZyMath::Vector3T<double> (*)(const void* context, uint32_t corner);

// Triangulates cell at the iso level from the values at its eight corners (eVertexID order).
// Corners within min(bandWidth, mergeEpsilon) of the level are snapped; gradient (may be null:
// no shift) moves them onto the surface.
void triangulate(const ZyHashGrid3D::MicroCell& cell, const float values[8], double isoLevel, double mergeEpsilon,
                 double bandWidth, CornerGradient gradient, const void* context, CellTriangles& out);

// Copies the shared fields into a record with members of the same names.
template <class Record>
void copyTriangles(const CellTriangles& in, Record& out) {
  for (int e = 0; e < 12; ++e) {
    for (int a = 0; a < 3; ++a) out.vertices[e][a] = in.vertices[e][a];
    out.vertexCorner[e] = in.vertexCorner[e];
  }
  for (int t = 0; t < in.triangleCount; ++t)
    for (int a = 0; a < 3; ++a) {
      out.normals[t][a] = in.normals[t][a];
      out.triangles[t][a] = in.triangles[t][a];
    }
  for (int k = 0; k < 8; ++k) out.cornerVertex[k] = in.cornerVertex[k];
  out.triangleCount = in.triangleCount;
}

}  // namespace MarchingCubes
}  // namespace Zy
