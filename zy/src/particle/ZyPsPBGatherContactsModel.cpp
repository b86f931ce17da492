// The pair model of the position-based contact gathering.
#include <Zy/ZyPsCollisionForce>
#include <Zy/ZyPsPBGatherContactsModel>

#include <algorithm>

namespace Zy {

ZyPsPBGatherContactsModel::ZyPsPBGatherContactsModel() { contactPairs.reserve(kDefaultReserve); }

void ZyPsPBGatherContactsModel::init(ZyParticleSystem* ps) {
  (void)ps;
  contactPairs.clear();
  sorted = true;
}

// Pairs arrive grouped by ascending first index, so most land at the end in order.
void ZyPsPBGatherContactsModel::record(int32_t a, int32_t b) {
  const Pair pair(a, b);
  if (contactPairs.empty() || contactPairs.back() < pair) {
    contactPairs.push_back(pair);
    return;
  }
  if (contactPairs.back() == pair) return;
  if (deferSort) {
    sorted = false;
    contactPairs.push_back(pair);
    return;
  }
  Pair* at = std::lower_bound(contactPairs.begin(), contactPairs.end(), pair);
  if (at != contactPairs.end() && *at == pair) return;
  contactPairs.insert(at, pair);
}

void ZyPsPBGatherContactsModel::sortPairs() {
  if (sorted) return;
  std::sort(contactPairs.begin(), contactPairs.end());
  Pair* end = std::unique(contactPairs.begin(), contactPairs.end());
  contactPairs.erase(end, contactPairs.end());
  sorted = true;
}

template class ZyPsCollisionForce<ZyPsPBGatherContactsModel>;

}  // namespace Zy
