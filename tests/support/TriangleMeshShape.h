#pragma once
// A test-only shape over a built triangle mesh: the high layer has no mesh shape of its own yet,
// so the scene tests wrap the collision layer's mesh record like the shapes do theirs. The record
// is made after the shape took its reference of the collision layer's set-up (the base
// constructor), so the mesh type is registered; the shape destroys it. The fixture must outlive
// the shape: the mesh links its vertices in place.
#include <Zy/ZyGeometry>

#include "support/MeshFixtures.h"

namespace ZyTest {

class TriangleMeshShape : public Zy::ZyGeometry {
 public:
  explicit TriangleMeshShape(MeshFixture& mesh, int options = 0) { _setQelcGeometry(mesh.makeMesh(options)); }
  // Shared, like the shapes built from points.
  Zy::ZyGeometry* clone() const override { return const_cast<TriangleMeshShape*>(this); }
};

}  // namespace ZyTest
