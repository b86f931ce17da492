// The pair model of the position-based contact gathering.
#include <Zy/ZyPsCollisionForce>
#include <Zy/ZyPsPBGatherContactsModel>

#include <algorithm>

namespace Zy {

ZyPsPBGatherContactsModel::ZyPsPBGatherContactsModel() { contactPairs.reserve(kDefaultReserve); }

void ZyPsPBGatherContactsModel::init(ZyParticleSystem* ps) {
  (void)ps;
  contactPairs.clear();
}

// Pairs arrive grouped by ascending first index, so most land at the end.
void ZyPsPBGatherContactsModel::record(int32_t a, int32_t b) {
  const Pair pair(a, b);
  if (contactPairs.empty() || contactPairs.back() < pair) {
    contactPairs.push_back(pair);
    return;
  }
  Pair* at = std::lower_bound(contactPairs.begin(), contactPairs.end(), pair);
  if (at != contactPairs.end() && *at == pair) return;
  contactPairs.insert(at, pair);
}

template class ZyPsCollisionForce<ZyPsPBGatherContactsModel>;

}  // namespace Zy
