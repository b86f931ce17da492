#pragma once
// A grid of n × n terrain vertices (spacing s, vertex (0, 0) at (ox, oy)) as the two terrain
// records of the collision layer: a regular-grid field handed out by a height-field query
// geometry, and the same triangles handed out by a triangle list's generators (numbered as the
// field numbers them: cell by cell, triangle 0 (P00, P10, P01) then 1 (P10, P11, P01); id =
// idBase + number; each with its own unit normal, no neighbour values).
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "CxRGHeightField.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcTriangleList.h"
#include "lsVec3.h"

namespace ZyTest {

struct TerrainGrid {
  int n;
  double s;
  std::vector<double> heights;
  CxRGHeightField_* field = nullptr;
  std::vector<lsVec3> vertices;
  std::vector<lsVec3> normals;  // one per triangle
  std::vector<QelcUserTriangle> triangles;
  int generatorAnswer = -1;     // what the generators answer; -1: the count they made

  TerrainGrid(int vertexCount, double spacing, double ox = 0.0, double oy = 0.0, long idBase = 0,
              const std::function<double(int, int)>& height = nullptr)
      : n(vertexCount), s(spacing), heights(n * n, 0.0) {
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const double z = height ? height(i, j) : 0.0;
        heights[j * n + i] = z;
        vertices.push_back({ox + i * s, oy + j * s, z});
      }
    field = CxRGHeightFieldCreate(heights.data(), nullptr, n, n, s, s, ox, oy);
    normals.reserve(2 * (n - 1) * (n - 1));
    for (int j = 0; j + 1 < n; ++j)
      for (int i = 0; i + 1 < n; ++i) {
        lsVec3* p00 = &vertices[j * n + i];
        lsVec3 *p10 = p00 + 1, *p01 = p00 + n, *p11 = p01 + 1;
        lsVec3* corners[2][3] = {{p00, p10, p01}, {p10, p11, p01}};
        for (auto& t : corners) {
          const lsVec3 e0 = {t[1]->x - t[0]->x, t[1]->y - t[0]->y, t[1]->z - t[0]->z};
          const lsVec3 e1 = {t[2]->x - t[1]->x, t[2]->y - t[1]->y, t[2]->z - t[1]->z};
          const lsVec3 c = {e0.y * e1.z - e0.z * e1.y, e0.z * e1.x - e0.x * e1.z, e0.x * e1.y - e0.y * e1.x};
          const double len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
          normals.push_back({c.x / len, c.y / len, c.z / len});
          triangles.push_back({{t[0], t[1], t[2]}, &normals.back().x, {}, {}, idBase + long(triangles.size())});
        }
      }
  }
  ~TerrainGrid() { CxRGHeightFieldDestroy(field); }
  TerrainGrid(const TerrainGrid&) = delete;
  TerrainGrid& operator=(const TerrainGrid&) = delete;

  // Every triangle, as many as the list holds.
  static int fill(QelcTriangleList* list) {
    auto* g = static_cast<TerrainGrid*>(list->userData);
    const uint32_t k = std::min<uint32_t>(list->capacity, static_cast<uint32_t>(g->triangles.size()));
    std::copy_n(g->triangles.begin(), k, list->triangles);
    list->count = k;
    return g->generatorAnswer < 0 ? static_cast<int>(k) : g->generatorAnswer;
  }
  // A null list: the list geometry of the pair's second model.
  static int byBox(QelcModelPair* pair, lsVec3*, lsVec3*, QelcTriangleList* list) {
    return fill(list ? list : reinterpret_cast<QelcTriangleList*>(pair->modelB->geometry));
  }
  static int bySphere(QelcModelPair*, const lsVec3*, QelcTriangleList* list, double) { return fill(list); }

  // A query geometry handing out the whole field, its box set when given.
  QelcGeometry* heightField(const ZyMath::Vector3T<double>* boxMin = nullptr,
                            const ZyMath::Vector3T<double>* boxMax = nullptr) {
    QelcHeightFieldQueryInterface* g = QelcHeightFieldQueryInterfaceCreate(
        [this](const ZyMath::Vector3T<double>&, const ZyMath::Vector3T<double>&) { return field; });
    if (boxMin && boxMax) g->setBoundingBox(*boxMin, *boxMax);
    return g;
  }
  // A list of the box x × y × z handing out every triangle for a sphere or a box.
  QelcGeometry* list(double x, double y, double z) {
    QelcTriangleList* l = QelcTriangleListCreate2(bySphere, byBox, nullptr, x, y, z);
    l->userData = this;
    return &l->header;
  }
};

}  // namespace ZyTest
