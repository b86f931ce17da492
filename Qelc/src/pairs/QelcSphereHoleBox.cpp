// A box inside a sphere hole: its corners beyond the ball's surface, reduced when more than
// wanted.
#include <cmath>

#include "QelcHolePairsInternal.h"

// Farthest reach along box axis i: |d·b_i| + g_i; the box lies wholly and strictly inside when
// R² exceeds the sum of their squares.
int QelcSphereHoleBoxIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcSphereHoleGetTypeId(), QelcBoxGetTypeId(), m)) return 0;
  const double R = QelcSphereHoleGetRadius(m.geometryA);
  const double* g = QelcBoxGetRadii(m.geometryB);
  const lsVec3 c = lsv::row(*m.transformA, 3), d = lsv::sub(lsv::row(*m.transformB, 3), c);
  lsVec3 axes[3];
  double reach2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    axes[i] = lsv::scale(lsv::row(*m.transformB, i), g[i]);
    const double reach = std::fabs(lsv::dot(d, lsv::row(*m.transformB, i))) + g[i];
    reach2 += reach * reach;
  }
  if (R * R > reach2) return 0;
  int answer;
  if (!QelcPairHasRoom(pair, result, answer)) return answer;
  if (lsv::length2(d) < 1e-7) return 1;
  // (+,+,+), (-,+,+), (+,-,+), (+,+,-) and their negatives.
  static const double kSigns[4][3] = {{1, 1, 1}, {-1, 1, 1}, {1, -1, 1}, {1, 1, -1}};
  lsVec3 corners[8];
  for (int i = 0; i < 4; ++i) {
    lsVec3 offset = {0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k) offset = lsv::along(offset, kSigns[i][k], axes[k]);
    corners[i] = lsv::add(d, offset);
    corners[i + 4] = lsv::sub(d, offset);
  }
  return QelcSphereHoleWallContacts(pair, result, c, R, corners, 8);
}

int QelcSphereHoleBoxRegisterInteraction() {
  return QelcPairRegister(QelcSphereHoleGetTypeId(), QelcBoxGetTypeId(), QelcSphereHoleBoxIntersect, nullptr);
}
