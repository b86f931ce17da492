// Builds a world with one body through the installed headers and reads it back; exits 0 when
// everything it set is what it gets.
#include <ZyFoundation/ZyLog.h>

#include <Zy/ZyArray>

#include <cstdio>

#include "QeldBody.h"
#include "QeldWorld.h"

// The build sets no standard of its own: the package's target and its pkg-config flags bring it.
static_assert(__cplusplus >= 202002L, "the installed headers need C++20, and the package says so");

int main() {
  QeldWorld* world = QeldWorldCreate(16, 16);
  if (!world) {
    std::fprintf(stderr, "consumer: no world\n");
    return 1;
  }
  QeldBody* body = QeldBodyCreate(world);
  QeldBodySetPosition(body, 1.0, 2.0, 3.0);
  double p[3] = {};
  QeldBodyGetPosition(body, p);
  const int bodies = QeldWorldGetTotalBodies(world);
  Zy::ZyArray<double> values;
  values.push_back(p[2]);
  QeldBodyDestroy(body);
  QeldWorldDestroy(world);
  const bool ok = bodies == 1 && p[0] == 1.0 && p[1] == 2.0 && values.size() == 1 && values[0] == 3.0;
  std::printf("consumer: %s (bodies %d, position %g %g %g)\n", ok ? "ok" : "FAILED", bodies, p[0], p[1], p[2]);
  return ok ? 0 : 1;
}
