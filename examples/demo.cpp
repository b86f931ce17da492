// Drops 27 boxes, a 3 × 3 × 3 block with gaps, onto a plane in a universe stepped by the frame
// at 60 Hz; says first how many threads and which solver step it, then prints how the boxes
// settle: every half second the lowest and highest box, the fastest speed and how many boxes
// are still awake; at the end the milliseconds per step.
// Exits with 1 when a box ends up sunk into the plane or the boxes did not come to rest.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyMaterial>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZySmartPtr>
#include <Zy/ZySolverParameters>
#include <Zy/ZyUniverse>
#include <ZyFoundation/ZyTimer.h>
#include <ZyPlatform/CPU.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSide = 3;
constexpr int kSteps = 4 * 60;

double speedOf(const Zy::ZyPart* part) {
  const Zy::ZyPart::Vector3 v = part->getLinearVelocity();
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

}  // namespace

int main() {
  Zy::ZyFrame* frame = Zy::ZyFrame::instance();
  auto* universe = new Zy::ZyUniverse(2000, 10000, nullptr);
  frame->addUniverse(universe);
  const char* solver = universe->getSolverParameters(0)->getConstraintSolverName();
  std::printf("libZyCore demo: %d boxes dropped on a plane (%d cores, %d threads, solver %s, step %.4f s)\n",
              kSide * kSide * kSide, ZyPlatform::CPU::getCoreCount(), frame->getMaxThreadCount(),
              solver ? solver : "(none)", frame->getTimeStep());

  Zy::ZySmartPtr<Zy::ZyMaterial> rough(new Zy::ZyMaterial);
  rough->setName("rough");
  rough->setFrictionModel(Zy::ZyMaterialBase::kFrictionAxisLinear, Zy::ZyMaterialBase::kFrictionModelScaledBox);
  rough->setFrictionCoefficient(Zy::ZyMaterialBase::kFrictionAxisLinear, 0.5);

  auto* ground = new Zy::ZyPart();
  universe->addPart(ground);
  ground->setControl(Zy::ZyPart::kControlStatic);
  ground->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyPlane, rough.get()));

  // Unit boxes 1.2 m apart, the lowest 1 m above the plane; each layer is shifted a little, so
  // the boxes land off-centre on the ones below.
  std::vector<Zy::ZyPart*> boxes;
  for (int k = 0; k < kSide; ++k)
    for (int j = 0; j < kSide; ++j)
      for (int i = 0; i < kSide; ++i) {
        auto* box = new Zy::ZyPart(1.0);
        box->setPosition(1.2 * (i - 1) + 0.15 * k, 1.2 * (j - 1) - 0.1 * k, 1.5 + 1.2 * k);
        universe->addPart(box);
        box->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0), rough.get()));
        boxes.push_back(box);
      }

  std::printf("%6s %9s %9s %10s %6s\n", "t [s]", "low [m]", "high [m]", "|v| [m/s]", "awake");
  double seconds = 0.0;
  double lowest = DBL_MAX, fastest = 0.0;
  int awake = 0;
  for (int n = 0; n <= kSteps; ++n) {
    if (n > 0) {
      Zy::ZyTimer timer;
      timer.start();
      frame->step();
      timer.stop();
      seconds += timer.getTime();
    }
    lowest = DBL_MAX;
    fastest = 0.0;
    awake = 0;
    double highest = -DBL_MAX;
    for (const Zy::ZyPart* box : boxes) {
      const double z = box->getPosition()[2];
      lowest = std::min(lowest, z);
      highest = std::max(highest, z);
      fastest = std::max(fastest, speedOf(box));
      awake += box->isDynamicsAwake();
    }
    if (n % 30 == 0) std::printf("%6.2f %9.4f %9.4f %10.4f %6d\n", n * frame->getTimeStep(), lowest, highest, fastest, awake);
  }
  std::printf("%d steps, %.3f ms per step\n", kSteps, seconds * 1e3 / kSteps);
  Zy::ZyFrame::release();  // deletes the universe and its parts
  // Resting boxes stand at 0.5 m or above, barely sunk into the plane or each other.
  return lowest > 0.49 && fastest < 0.05 ? 0 : 1;
}
