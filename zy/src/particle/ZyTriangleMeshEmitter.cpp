#include <Zy/ZyTriangleMeshEmitter>
#include <Zy/ZyTriangleMeshBVTree>

#include "QelCheck.h"
#include "QelScalar.h"
#include "QelVector3.h"
#include "ZyPsEmitterMath.h"

#include <algorithm>
#include <cmath>

namespace Zy {

namespace {
constexpr const char* kScope = "ZyTriangleMeshEmitter";
// A spread whose cosine rounds to 1 may never be reached when the normal is a little short.
constexpr int kMaxBendingTurns = 64;
}  // namespace

ZyTriangleMeshEmitter::ZyTriangleMeshEmitter(ZyTriangleMeshBVTree* mesh) : ZyPsEmitter(kEmitterTriangleMesh) {
  // Without a mesh there is nothing to emit from: the emitter starts switched off.
  mEnabled = false;
  setTriangleMesh(mesh);
}

ZyTriangleMeshEmitter::~ZyTriangleMeshEmitter() {
  if (mMesh) mMesh->unref();
}

void ZyTriangleMeshEmitter::setTriangleMesh(ZyTriangleMeshBVTree* mesh) {
  QEL_REFUSE_IN(kScope, mesh == nullptr, , "mesh is null.\n");
  QEL_REFUSE_IN(kScope, mesh->getTriangleCount() <= 0, , "mesh has no triangles.\n");
  mesh->ref();  // first, so that setting the held mesh again keeps it alive
  if (mMesh) mMesh->unref();
  const bool first = mMesh == nullptr;
  mMesh = mesh;
  if (first) mEnabled = true;
}

void ZyTriangleMeshEmitter::setVelocityAngularSpread(double angle) {
  QEL_REFUSE_IN(kScope, std::isnan(angle), , "angle must not be NaN.\n");
  mVelocityAngularSpread = angle;
  mCosSpread = std::cos(angle);
}

// position = float(a*(P1 - P0) + P0 + b*(P2 - P0)) + P, (a, b) folded into the triangle
void ZyTriangleMeshEmitter::randomPositionAndVelocity(float* position, float* velocity) {
  const int count = mMesh ? mMesh->getTriangleCount() : 0;
  if (count <= 0) {
    for (int i = 0; i < 3; ++i) position[i] = mPosition[i], velocity[i] = mVelocity[i];
    return;
  }
  // The draw's upper bound would name the triangle past the last.
  const int t = std::min(static_cast<int>(mRandomGenerator.generate(count)), count - 1);
  double n[3];
  double *p0, *p1, *p2;
  mMesh->getTriangleNormal(t, n);
  mMesh->getTriangleVertexPtrs(t, &p0, &p1, &p2);
  double a = mRandomGenerator.generate(1.0);
  double b = mRandomGenerator.generate(1.0);
  if (a + b > 1.0) a = 1.0 - a, b = 1.0 - b;
  for (int i = 0; i < 3; ++i)
    position[i] = static_cast<float>(a * (p1[i] - p0[i]) + p0[i] + b * (p2[i] - p0[i])) + mPosition[i];

  double d[3];
  QelVector3Copy(n, d);
  if (mVelocityAngularSpread > 0.0) {
    // A direction of the hemisphere around n, bent towards n until it enters the cone.
    mRandomGenerator.generateDirection(d);
    double c = QelVector3Dot(n, d);
    if (c < 0.0) {
      for (double& x : d) x = -x;
      c = -c;
    }
    int turns = 0;
    while (mCosSpread > c) {
      if (++turns > kMaxBendingTurns) {
        QelVector3Copy(n, d);
        break;
      }
      for (int i = 0; i < 3; ++i) d[i] += n[i];
      QelVector3NormalizeOr(d, QelVector3UnitX());
      c = QelVector3Dot(n, d);
    }
  }
  const double s = mRandomGenerator.generateGaussian(mSpeedMean, mSpeedDev);
  for (int i = 0; i < 3; ++i) velocity[i] = static_cast<float>(static_cast<double>(mVelocity[i]) + s * d[i]);
}

}  // namespace Zy
