// Buoyancy of a box by cells, each under its own level, and drag and lift on its faces.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFluidInteraction>
#include <Zy/ZyFluidInteractionUniverseUpdate>
#include <Zy/ZyFluidState>
#include <Zy/ZyPart>

#include <atomic>
#include <cmath>

#include "QelCheck.h"
#include "QelScalar.h"
#include "fluid/ZyFluidImmersion.h"

namespace Zy {

using Vector3 = ZyMath::Vector3T<double>;
using namespace FluidImmersion;

namespace {

// A too small subdivision length is reported once per process, not every step.
std::atomic<bool> sCellBoundLogged{false};

// Wraps boxCellCount() with a one-time report. Half extent 10 with length 0.1 asks for 100 cells
// and gets 64. exchange() returns the previous flag, so even with several threads only the first
// caller to hit the bound logs.
int cellCount(double h, double L) {
  bool clamped = false;
  const int n = boxCellCount(h, L, clamped);
  if (clamped && !sCellBoundLogged.exchange(true))
    LogDebug("boxFluidInteractionForce: a subdivision length of %g gives more than %d cells per axis; %d are used.\n",
             L, kMaxBoxCells, kMaxBoxCells);
  return n;
}

}  // namespace

// Returns true when a force was added. The box is first sorted into dry, fully under or partly
// under by comparing its vertical span with the lowest and highest level over its bounding box;
// buoyancy comes next, then drag and lift if some coefficient is positive.
bool boxFluidInteractionForce(ZyCollisionGeometry* geometry, const ZyTransform& T, const Vector3& halfExtents,
                              const ZyFluidState* fluid) {
  if (refusedCall(__func__, geometry, fluid)) return false;
  QEL_REFUSE_IF(!halfExtents.isFinite() || !(halfExtents.x() >= 0.0 && halfExtents.y() >= 0.0 && halfExtents.z() >= 0.0),
                false, "the half extents must be finite and not negative.\n");
  QEL_REFUSE_IF(!QelAllFinite(T.data(), 16), false, "the transform must be finite.\n");
  const Vector3 u = fluid->getUp(), c = T.getTranslation();
  const double g = fluid->getGravityMagnitude();
  const ZyMath::BoundingBoxT<double> box = geometry->getBoundingBox();
  double minLevel = 0.0, maxLevel = 0.0;
  fluid->getMinMaxLevel(box.min, box.max, minLevel, maxLevel);

  // Axes turned so that each points up or level with the surface.
  Vector3 axis[3];
  double up[3], E = 0.0;
  for (int i = 0; i < 3; ++i) {
    axis[i] = T.getAxis(i);
    // A box is symmetric about its centre, so flipping an axis changes nothing in its shape but
    // makes every up[i] zero or more. E, and ec below, can then be summed without absolute values.
    if (axis[i].dot(u) < 0.0) axis[i] = -axis[i];
    up[i] = axis[i].dot(u);
    // E is the vertical half extent of the turned box. A cube of half extent 1 turned 45 degrees
    // about a horizontal edge direction gives 0 + 0.707 + 0.707 = 1.414.
    E += up[i] * halfExtents[i];
  }
  const double hc = u.dot(c);
  if (maxLevel < hc - E) return false;

  const ZyCollisionGeometry::FluidInteractionData* data = geometry->getFluidInteractionData();
  const double k = data ? data->buoyancyScale : 1.0;
  ZyPart* part = geometry->getPartRecursive();
  LocalPartHelper acc(geometry, fluid);
  const bool full = minLevel > hc + E;

  if (!full) {
    // Cells of half extents e_i = h_i / n_i, each buoyed by its wet fraction:
    // F = rho(p) f Vc k g u at the cell centre.
    const Vector3& L = ZyFluidState::sBoxSubdivisionSideMaxLengthXYZ;
    int n[3];
    double e[3], ec = 0.0;
    for (int i = 0; i < 3; ++i) {
      n[i] = cellCount(halfExtents[i], L[i]);
      // The cells tile the box exactly, whatever the count: h = 1 and n = 2 give e = 0.5 and
      // centres at -0.5 and 0.5 along that axis.
      e[i] = halfExtents[i] / n[i];
      // Vertical half extent of one cell, the same sum as E. All cells share it, since they have
      // the same size and orientation.
      ec += e[i] * up[i];
    }
    const double Vc = 8.0 * e[0] * e[1] * e[2];
    for (int i0 = 0; i0 < n[0]; ++i0) {
      const Vector3 p0 = c + axis[0] * (2.0 * e[0] * (i0 + 0.5) - halfExtents[0]);
      for (int i1 = 0; i1 < n[1]; ++i1) {
        const Vector3 p1 = p0 + axis[1] * (2.0 * e[1] * (i1 + 0.5) - halfExtents[1]);
        for (int i2 = 0; i2 < n[2]; ++i2) {
          const Vector3 p = p1 + axis[2] * (2.0 * e[2] * (i2 + 0.5) - halfExtents[2]);
          const double lp = fluid->getLevel(p), hp = u.dot(p);
          // cellWetFraction() would return 0 here as well; leaving early saves the density lookup
          // and keeps a zero force out of the sum.
          if (hp - ec > lp) continue;  // dry
          // With ec = 0.5 and a centre 0.1 above the level, the wet fraction is 1 - 0.6 / 1.0 =
          // 0.4. The force acts at the cell centre, so unevenly wet cells also produce a righting
          // or tilting torque.
          acc.add(u * (fluid->getDensity(p) * cellWetFraction(hp, ec, lp) * Vc * k * g), p);
        }
      }
    }
  } else {
    acc.fullySubmerged = true;
    // The offset is given in the box's frame and turned by T. Only the fully submerged case uses
    // it; when partly under, the cells themselves place the buoyancy.
    const Vector3 b = data ? c + T.transformVector(Vector3(data->centerOfBuoyancyOffset)) : c;
    acc.add(u * (fluid->getDensity(b) * 8.0 * halfExtents[0] * halfExtents[1] * halfExtents[2] * k * g), b);
  }

  double Cd[3], CL[3], arm[3];
  bool anyCoefficient = false;
  for (int i = 0; i < 3; ++i) {
    Cd[i] = data ? data->dragCoefficients[i] : ZyFluidState::sFaceDragCoeff;
    CL[i] = data ? data->liftCoefficients[i] : ZyFluidState::sFaceLiftCoeff;
    arm[i] = data ? data->torqueDragScales[i] : ZyFluidState::sBoxTorqueDragScale;
    anyCoefficient |= Cd[i] > 0.0 || CL[i] > 0.0;
  }
  // With no positive coefficient the faces are skipped and the buoyancy alone decides the result.
  if (!anyCoefficient) return !acc.empty;

  Vector3 vf;
  // The flow is sampled once at the centre and used for every face, while the density is looked up
  // per point.
  fluid->getVelocity(c, vf);
  static constexpr int kOther[3][2] = {{1, 2}, {2, 0}, {0, 1}};

  // When the box turns, velocity differs across a face, and when it is partly under, wetness does;
  // either calls for patches. The bound applies to the squared rate, so it corresponds to about
  // 3.2e-4.
  if (part->getAngularVelocity().length2() >= 1e-7 || !full) {
    // Each face in four patches, wet by the band of levels it spans.
    for (int i = 0; i < 3; ++i) {
      const int j = kOther[i][0], kk = kOther[i][1];
      // A quarter of the face, whose whole area is 4 h_j h_k.
      const double A = halfExtents[j] * halfExtents[kk];
      const Vector3 oj = axis[j] * (halfExtents[j] / 2.0), ok = axis[kk] * (halfExtents[kk] / 2.0);
      // Half the height a patch spans. For a level face it is 0, and addFacePatch() then drops the
      // patch or keeps its whole area without dividing by beta.
      const double beta = full ? 0.0 : std::fabs(u.dot(oj + ok));
      for (double sigma : {-1.0, 1.0}) {
        const Vector3 f = c + axis[i] * (sigma * halfExtents[i]), normal = axis[i] * sigma;
        const Vector3 centres[4] = {f + oj + ok, f + oj - ok, f - oj + ok, f - oj - ok};
        // Must keep the order of centres. The torque scale slides each force between the face
        // centre (0) and the patch centre (1), changing the torque but not the force.
        const Vector3 levers[4] = {f + (oj + ok) * arm[i], f + (oj - ok) * arm[i], f - (oj - ok) * arm[i],
                                   f - (oj + ok) * arm[i]};
        for (int m = 0; m < 4; ++m)
          addFacePatch(acc, fluid, part, vf, centres[m], levers[m], normal, A, beta, full, Cd[i], CL[i]);
      }
    }
  } else {
    // Fully under and not turning: the whole leading face of each axis at its centre.
    const Vector3 w = part->getLinearVelocity() - vf;
    for (int i = 0; i < 3; ++i) {
      // Without rotation the whole face has one velocity, so one point per axis is enough, and
      // sigma picks the face that moves into the fluid.
      const double vn = axis[i].dot(w);
      if (!(std::fabs(vn) > 1e-7)) continue;
      const double sigma = vn > 0.0 ? 1.0 : -1.0;
      const Vector3 p = c + axis[i] * (sigma * halfExtents[i]);
      const double A = 4.0 * halfExtents[kOther[i][0]] * halfExtents[kOther[i][1]], rho = fluid->getDensity(p);
      acc.add(w * (-0.5 * Cd[i] * rho * A * std::fabs(vn)), p);
      acc.add(liftDirection(w, axis[i] * sigma) * (-0.5 * CL[i] * rho * A * std::fabs(vn)), p);
    }
  }
  return !acc.empty;
}

bool ZyAddBoxFluidInteractionForceNoAddedMass(ZyCollisionGeometry* geometry, const ZyFluidState* fluid) {
  if (refusedCall(__func__, geometry, fluid)) return false;
  const ZyBox* box = shapeOf<ZyBox>(geometry, __func__, "ZyBox");
  if (!box) return false;
  double dims[3];
  box->getDimensions(dims);
  // getDimensions() gives full side lengths: 2, 4, 6 become half extents 1, 2, 3.
  return boxFluidInteractionForce(geometry, geometry->getTransformAbsolute(), Vector3(dims) * 0.5, fluid);
}

}  // namespace Zy
