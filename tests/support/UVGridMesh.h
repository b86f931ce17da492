#pragma once
// Grid meshes for the u/v-grid terrain: nx × ny cells of size s from (x0, y0), two triangles per
// cell (split along (i+1, j)–(i, j+1)), counter-clockwise seen from +z, the height of each vertex
// from a function; vertices are shared through the mesh's exact merging.
#include <Zy/ZyTriangleMeshData>
#include <Zy/ZyTriangleMeshUVGrid>

#include <functional>

namespace ZyTest {

using HeightFn = std::function<double(double x, double y)>;

inline void fillGrid(Zy::ZyTriangleMeshUVGrid& terrain, int nx, int ny, double s, double x0, double y0,
                     const HeightFn& height = [](double, double) { return 0.0; }) {
  using V = Zy::ZyTriangleMeshData::Vec3;
  auto at = [&](int i, int j) {
    const double x = x0 + i * s, y = y0 + j * s;
    return V(x, y, height(x, y));
  };
  Zy::ZyTriangleMeshData& mesh = *terrain.getMeshData();
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      mesh.addTriangle(at(i, j), at(i + 1, j), at(i, j + 1), 0.0);
      mesh.addTriangle(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), 0.0);
    }
}

}  // namespace ZyTest
