/*
 * Owns a list of materials and a matrix with one contact material for each pair of them. A
 * material's ID is its index in the list and its row in the matrix, so adding, removing and
 * clearing must keep the three in step. Registration copies the given material, or revives a
 * waiting one of the same name, and then builds the missing pairs, which fill themselves through
 * the shared merge function. Materials still in use when the table is cleared wait in
 * mDisconnectedMaterials, so their users see the same object again if its name is registered
 * later.
 */
#include <Zy/DumpFileHelper>
#include <Zy/ZyMaterialTable>
#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace Zy {

namespace {

bool sameName(const ZyMaterial& a, const ZyMaterial& b) { return std::strcmp(a.getName(), b.getName()) == 0; }

// The first value wins a tie and a NaN on either side.
double smaller(double first, double second) { return second < first ? second : first; }
double larger(double first, double second) { return second > first ? second : first; }

// When the models of two materials differ on an axis, the one of higher priority wins: a
// frictionless material makes every pair it is in frictionless, a neutral one takes the other's.
constexpr int kMergePriority[] = {
    1,  // kFrictionModelBox
    3,  // kFrictionModelScaledBox
    5,  // kFrictionModelBoxProportionalLow
    4,  // kFrictionModelBoxProportionalHigh
    2,  // kFrictionModelScaledBoxFast
    0,  // kFrictionModelNeutral
    6,  // kFrictionModelNone
};

// Guards the holder and claim count of every table.
std::mutex gHoldMutex;

}  // namespace

// Constant initialization puts the default function in place before any dynamic initialization, so
// a table built as a global object can already merge.
constinit std::atomic<ZyMaterialTable::MergeMaterialFn> ZyMaterialTable::sMergeMaterialFn{
    &ZyMaterialTable::defaultMergeMaterialFn};

// The default material gets ID 0, which removeMaterial never gives up and which lookups by ID or
// by material fall back to.
ZyMaterialTable::ZyMaterialTable() { registerMaterial("default"); }

// No default material is registered first: the source's material 0 has to land in slot 0.
ZyMaterialTable::ZyMaterialTable(const ZyMaterialTable& other) { *this = other; }

ZyMaterialTable::~ZyMaterialTable() {
  // clear moves materials in use to the waiting list, so that list must be emptied after it, not
  // before. Materials referenced elsewhere live on with an invalid ID.
  clear(false);
  mDisconnectedMaterials.clear();
}

// ---- The universe that uses the table ----

bool ZyMaterialTable::_hold(const ZyUniverse* universe) {
  std::lock_guard<std::mutex> lock(gHoldMutex);
  // The same universe may claim the table repeatedly; each claim is counted and needs its own
  // release. Another universe is turned away until the count is back to 0.
  if (mHolds > 0 && mHolder != universe) return false;
  mHolder = universe;
  ++mHolds;
  return true;
}

void ZyMaterialTable::_release(const ZyUniverse* universe) {
  std::lock_guard<std::mutex> lock(gHoldMutex);
  // A release from a universe that does not hold the table changes nothing, so it cannot use up
  // the holder's claims.
  if (mHolds == 0 || mHolder != universe) return;
  if (--mHolds == 0) mHolder = nullptr;
}

// ---- Registration ----

ZyMaterial* ZyMaterialTable::registerMaterial(const ZyMaterial* material) {
  QEL_REFUSE_IN("ZyMaterialTable", !material, nullptr, "Material is null.\n");
  // A material of the same name counts as the same material: the table's own one is returned and
  // the given values are ignored. Callers must go on with the returned pointer, which may differ
  // from the one they passed.
  for (const ZySmartPtr<ZyMaterial>& own : mMaterials)
    if (own.get() == material || sameName(*own, *material)) return own.get();

  // Waiting materials that nobody uses any more, or that another table took, are let go, but
  // only on return: the given material may be one of them.
  ZyArray<ZySmartPtr<ZyMaterial> > released;
  ZyArray<ZySmartPtr<ZyMaterial> > waiting;
  // An ID other than INVALID_INDEX means that a table has appended the material since this one let
  // it go.
  for (const ZySmartPtr<ZyMaterial>& m : mDisconnectedMaterials)
    (m->isRegisteredAsUsed() && m->getID() == ZyMaterial::INVALID_INDEX ? waiting : released).push_back(m);
  mDisconnectedMaterials.swap(waiting);

  for (ZySmartPtr<ZyMaterial>* it = mDisconnectedMaterials.begin(); it != mDisconnectedMaterials.end(); ++it) {
    if (!sameName(**it, *material)) continue;
    // This reference keeps the material alive while erase drops the one in the waiting list. The
    // erase also ends the use of the iterator, hence the return right after it.
    const ZySmartPtr<ZyMaterial> revived = *it;
    *revived = *material;  // keeps its name
    mDisconnectedMaterials.erase(it);
    return append(revived);
  }
  // The table stores its own copy, so later changes to the caller's material do not reach it.
  return append(ZySmartPtr<ZyMaterial>(new ZyMaterial(*material)));
}

ZyMaterial* ZyMaterialTable::registerMaterial(const char* name) {
  QEL_REFUSE_IN("ZyMaterialTable", !name, nullptr, "Name is null.\n");
  if (ZyMaterial* found = getMaterial(name)) return found;
  const ZySmartPtr<ZyMaterial> fresh(new ZyMaterial);
  // A new name starts with the values of material 0. In an empty table the constructor's defaults
  // stay, which is how "default" itself comes about.
  if (!mMaterials.empty()) *fresh = *mMaterials[0];
  fresh->setName(name);
  // The registration copies fresh or writes its values into a waiting material of that name; the
  // temporary goes away on return.
  return registerMaterial(fresh.get());
}

ZyMaterial* ZyMaterialTable::append(const ZySmartPtr<ZyMaterial>& material) {
  const size_t id = mMaterials.size();
  mMaterials.push_back(material);
  // An unchanged size is the only sign that push_back failed.
  if (mMaterials.size() == id) return nullptr;  // out of memory (logged by the array)
  material->setID(id);
  // The ID must be set and the material in the list before this call, which builds its pairs. A
  // third material, with ID 2, adds the entries (0, 2), (1, 2) and (2, 2).
  extendContactPropertyTable(id + 1);
  return material.get();
}

void ZyMaterialTable::extendContactPropertyTable(size_t count) {
  if (count == 0) return;
  // Each matrix row needs a material, so missing ones are filled in first. With two materials and
  // a count of 4, "Material (2)" and "Material (3)" are added.
  while (mMaterials.size() < count) {
    const size_t id = mMaterials.size();
    char name[48];
    std::snprintf(name, sizeof name, "Material (%zu)", id);
    const ZySmartPtr<ZyMaterial> placeholder(new ZyMaterial);
    placeholder->setName(name);
    placeholder->setID(id);
    mMaterials.push_back(placeholder);
    if (mMaterials.size() == id) return;  // out of memory (logged by the array)
  }
  // New slots start out null, which is how the loop below tells pairs still to be built from
  // existing ones, whose values must not be lost.
  if (count > mContactMaterials.getDimension() && !mContactMaterials.resize(count, nullptr)) return;
  const size_t n = mContactMaterials.getDimension();
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i; j < n; ++j) {
      // The reference writes the new pair straight into the matrix. Only i <= j is visited, so
      // each pair is built once.
      ZyContactMaterial*& entry = mContactMaterials.getEntry(i, j);
      if (entry) continue;
      // The constructor merges the pair's values; registering it with both materials then makes
      // later changes to either one reach it.
      entry = new ZyContactMaterial(mMaterials[i].get(), mMaterials[j].get());
      mMaterials[i]->_addDependency(entry);
      // On the diagonal both materials are the same object, which needs the pair only once.
      if (j != i) mMaterials[j]->_addDependency(entry);
    }
}

// ---- Removal ----

void ZyMaterialTable::dropContactMaterial(ZyContactMaterial* contactMaterial) {
  if (!contactMaterial) return;
  // Both materials must forget the pair before it is deleted, or their next change would call
  // update through a dangling pointer. For a diagonal pair the second removal finds nothing and
  // does no harm.
  if (ZyMaterial* m = contactMaterial->getMaterial1()) m->_removeDependency(contactMaterial);
  if (ZyMaterial* m = contactMaterial->getMaterial2()) m->_removeDependency(contactMaterial);
  delete contactMaterial;
}

bool ZyMaterialTable::removeMaterial(ZyMaterial* material) {
  QEL_REFUSE_IN("ZyMaterialTable", !material, false, "Material is null.\n");
  const size_t id = material->getID();
  // An ID alone proves nothing, since a material of another table can carry the same number; the
  // slot must hold this very object.
  if (id >= mMaterials.size() || mMaterials[id].get() != material) return false;
  // Material 0 stays because lookups fall back to it, and a used one stays because its users still
  // refer to it.
  if (id == 0 || material->isRegisteredAsUsed()) return false;

  // The pairs go while the IDs still match the matrix rows. Each slot is set to null at once so
  // that no deleted pointer remains in the matrix.
  for (size_t k = 0; k < mMaterials.size(); ++k) {
    ZyContactMaterial*& entry = mContactMaterials.getEntry(id, k);
    dropContactMaterial(entry);
    entry = nullptr;
  }
  material->setID(ZyMaterial::INVALID_INDEX);
  mContactMaterials.removeIndex(id);
  mMaterials.erase(mMaterials.begin() + id);  // the table's reference goes last
  // Later materials move down one place. Removing ID 1 of four turns IDs 2 and 3 into 1 and 2, so
  // IDs noted earlier must be read again.
  for (size_t k = id; k < mMaterials.size(); ++k) mMaterials[k]->setID(k);
  return true;
}

void ZyMaterialTable::clear(bool addDefaultMaterial) {
  for (const ZySmartPtr<ZyMaterial>& m : mMaterials) {
    // The invalid ID marks the material as belonging to no table; registerMaterial checks it
    // before it revives a waiting one.
    m->setID(ZyMaterial::INVALID_INDEX);
    if (m->isRegisteredAsUsed()) mDisconnectedMaterials.push_back(m);
  }
  // The matrix holds plain pointers, so the pairs must be deleted before it is cleared.
  for (ZyContactMaterial* entry : mContactMaterials) dropContactMaterial(entry);  // row by row
  mContactMaterials.clear();
  mMaterials.clear();
  if (addDefaultMaterial) registerMaterial("default");
}

// ---- Copies ----

ZyMaterialTable& ZyMaterialTable::operator=(const ZyMaterialTable& other) {
  // Without this check, clear would empty the source as well.
  if (this == &other) return *this;
  clear(false);
  // Registering in the source's order gives equal IDs as long as the names are unique, which the
  // pair copy below builds on.
  for (const ZySmartPtr<ZyMaterial>& m : other.mMaterials) registerMaterial(m.get());
  // Two materials of one name in the other table leave slots that placeholders fill.
  const size_t n = other.mMaterials.size();
  // If the source holds the names A, B and A, the second A finds the first one. Slot 2 then
  // becomes "Material (2)", and the entries still line up by index.
  extendContactPropertyTable(n);
  if (mContactMaterials.getDimension() < n) return *this;  // out of memory (logged)
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i; j < n; ++j) {
      const ZyContactMaterial* theirs = other.mContactMaterials.getEntry(i, j);
      ZyContactMaterial* mine = mContactMaterials.getEntry(i, j);
      *mine = *theirs;
      mine->setLocked(theirs->isLocked());
    }
  return *this;
}

void ZyMaterialTable::merge(const ZyMaterialTable& other) {
  if (this == &other) return;
  // Materials come first: this pass creates the missing ones with their pairs and merges new
  // values into unlocked pairs, so the second pass only has to deal with locked ones.
  for (const ZySmartPtr<ZyMaterial>& source : other.mMaterials) {
    ZyMaterial* own = getMaterial(source->getName());
    if (!own) own = registerMaterial(source->getName());
    if (own) *own = *source;  // re-merges its unlocked contact materials
  }
  const size_t n = other.mMaterials.size();
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i; j < n; ++j) {
      const ZyContactMaterial* theirs = other.mContactMaterials.getEntry(i, j);
      // IDs can differ between the tables, so both materials are found by name. The source's pair
      // (1, 2) may be (4, 3) here.
      const ZyMaterial* own1 = getMaterial(other.mMaterials[i]->getName());
      const ZyMaterial* own2 = getMaterial(other.mMaterials[j]->getName());
      if (!theirs || !own1 || !own2) continue;
      ZyContactMaterial* mine = getContactMaterial(own1->getID(), own2->getID());
      // If neither side is locked, the first pass has already merged the values. Otherwise the
      // source's pair wins, lock state included: a pair locked here but not there takes the
      // source's values and ends up unlocked.
      if (mine && (mine->isLocked() || theirs->isLocked())) *mine = *theirs;
    }
}

// ---- Lookups ----

ZyMaterial* ZyMaterialTable::getMaterial(size_t id) const {
  // An ID out of range, INVALID_INDEX included, gives material 0; null comes back only from an
  // empty table. The lookup by name has no such fallback.
  if (mMaterials.empty()) return nullptr;
  return mMaterials[id < mMaterials.size() ? id : 0].get();
}

ZyMaterial* ZyMaterialTable::getMaterial(const char* name) const {
  QEL_REFUSE_IN("ZyMaterialTable", !name, nullptr, "Name is null.\n");
  for (const ZySmartPtr<ZyMaterial>& m : mMaterials)
    if (std::strcmp(m->getName(), name) == 0) return m.get();
  return nullptr;
}

ZyContactMaterial* ZyMaterialTable::getContactMaterial(const ZyMaterial* material1, const ZyMaterial* material2) const {
  const size_t n = mMaterials.size();
  ZY_ASSERT(n > 0, "Invalid materials.\n");
  if (n == 0) return nullptr;
  // A null material counts as material 0, and so does one whose ID is out of range. Only the ID is
  // looked at, so the materials should come from this table.
  size_t id1 = material1 ? material1->getID() : 0;
  size_t id2 = material2 ? material2->getID() : 0;
  if (id1 >= n) id1 = 0;
  if (id2 >= n) id2 = 0;
  return mContactMaterials.getEntry(id1, id2);
}

// Stricter than the overload above: an unknown ID gives null, not the default pair.
// setContactMaterial needs this to refuse materials that are not in the table.
ZyContactMaterial* ZyMaterialTable::getContactMaterial(size_t id1, size_t id2) const {
  if (id1 >= mMaterials.size() || id2 >= mMaterials.size()) return nullptr;
  return mContactMaterials.getEntry(id1, id2);
}

// Copies values and lock state into the table's own entry, so pointers to that entry stay valid
// and it keeps its name and materials. Pass a locked contact material if the values are to last;
// an unlocked one is merged over at the next change to either material.
bool ZyMaterialTable::setContactMaterial(const ZyMaterial* material1, const ZyMaterial* material2,
                                         const ZyContactMaterial& contactMaterial) {
  QEL_REFUSE_IN("ZyMaterialTable", !material1 || !material2, false, "Material is null.\n");
  ZyContactMaterial* entry = getContactMaterial(material1->getID(), material2->getID());
  QEL_REFUSE_IN("ZyMaterialTable", !entry, false, "Materials \"%s\" and \"%s\" are not both in the table.\n",
                material1->getName(), material2->getName());
  *entry = contactMaterial;
  return true;
}

// ---- Merge ----

void ZyMaterialTable::setMergeMaterialFn(MergeMaterialFn fn) {
  // Null is ignored, so the stored function can be called without a check. The function serves
  // every table; existing pairs keep their values until their next update.
  if (fn) sMergeMaterialFn.store(fn);
}

ZyMaterialTable::MergeMaterialFn ZyMaterialTable::getMergeMaterialFn() { return sMergeMaterialFn.load(); }

void ZyMaterialTable::updateContactMaterial(const ZyMaterial& material1, const ZyMaterial& material2,
                                            ZyContactMaterial* contactMaterial) {
  sMergeMaterialFn.load()(material1, material2, contactMaterial);
}

// The softer material (m1 only when strictly more compliant) gives the normal response; the
// larger adhesion holds; the larger vote on integrated slip displacement decides. Per axis, one
// model: the softer bound of the two (smaller coefficient, box force and static scale, larger
// slip); two models: the winner's values. Slide is the larger either way.
void ZyMaterialTable::defaultMergeMaterialFn(const ZyMaterial& m1, const ZyMaterial& m2, ZyContactMaterial* cm) {
  QEL_REFUSE_IN("ZyMaterialTable", !cm, , "Contact material is null.\n");
  // On equal compliance m2 is taken. With 1e-6 against 1e-8, m1 is the softer one and supplies all
  // four normal values, so they stay a matching set.
  const ZyMaterial& softer = m1.getCompliance() > m2.getCompliance() ? m1 : m2;
  cm->setRestitution(softer.getRestitution());
  cm->setRestitutionThreshold(softer.getRestitutionThreshold());
  cm->setCompliance(softer.getCompliance());
  cm->setDamping(softer.getDamping());
  cm->setAdhesiveForce(larger(m1.getAdhesiveForce(), m2.getAdhesiveForce()));

  const int vote1 = m1.getIntegratedSlipDisplacement();
  const int vote2 = m2.getIntegratedSlipDisplacement();
  // The enum's order is the ranking: Never beats Activated, which beats Deactivated, which beats
  // Neutral. Activated against Never therefore switches the flag off.
  const int vote = vote2 > vote1 ? vote2 : vote1;
  if (vote >= ZyMaterial::kIntegratedSlipDisplacementNeutral && vote <= ZyMaterial::kIntegratedSlipDisplacementNever) {
    cm->setIntegratedSlipDisplacement(vote == ZyMaterial::kIntegratedSlipDisplacementActivated);
    // This gives automatic locking its chance when the function is called directly. During
    // ZyContactMaterial::update that setting is off, so nothing gets locked.
    cm->updateValue();
  }

  for (int a = 0; a < ZyMaterialBase::kFrictionAxisCount; ++a) {
    const auto axis = static_cast<ZyMaterialBase::FrictionAxis>(a);
    const ZyMaterialBase::FrictionModel model1 = m1.getFrictionModel(axis);
    const ZyMaterialBase::FrictionModel model2 = m2.getFrictionModel(axis);
    const double slide = larger(m1.getSlide(axis), m2.getSlide(axis));
    // Each value is chosen separately, so the result can mix both materials: coefficients 0.8 and
    // 0.5 give 0.5, slips 0.001 and 0.01 give 0.01, whichever side they come from.
    if (model1 == model2) {
      cm->setFrictionModel(axis, model1);
      cm->setFrictionCoefficient(axis, smaller(m1.getFrictionCoefficient(axis), m2.getFrictionCoefficient(axis)));
      cm->setBoxFrictionForce(axis, smaller(m1.getBoxFrictionForce(axis), m2.getBoxFrictionForce(axis)));
      cm->setSlip(axis, larger(m1.getSlip(axis), m2.getSlip(axis)));
      cm->setStaticFrictionScale(axis, smaller(m1.getStaticFrictionScale(axis), m2.getStaticFrictionScale(axis)));
    } else {
      // The priorities are all different, so two different models never tie. Box (1) against
      // scaled box (3) takes the scaled box material's values, even if its coefficient is the
      // larger one.
      const ZyMaterial& winner = kMergePriority[model2] > kMergePriority[model1] ? m2 : m1;
      cm->setFrictionModel(axis, winner.getFrictionModel(axis));
      cm->setFrictionCoefficient(axis, winner.getFrictionCoefficient(axis));
      cm->setBoxFrictionForce(axis, winner.getBoxFrictionForce(axis));
      cm->setSlip(axis, winner.getSlip(axis));
      cm->setStaticFrictionScale(axis, winner.getStaticFrictionScale(axis));
    }
    cm->setSlide(axis, slide);
  }
}

// ---- Dump ----

void ZyMaterialTable::dump(const char* fileName) const {
  const DumpFileHelper helper(fileName);
  FILE* file = helper.getFilePtr();
  if (!file) return;
  std::fputs("====== Beginning the material table ========= \n\n", file);
  std::fprintf(file, "Number of registered material %u\n\n", static_cast<unsigned>(mMaterials.size()));
  for (const ZySmartPtr<ZyMaterial>& m : mMaterials) {
    std::fprintf(file, "Name: %30s\t\t ID = %5u\n\n", m->getName(), static_cast<unsigned>(m->getID()));
    // The material gets the file name, not the open file, and obtains its own handle through a
    // DumpFileHelper.
    m->dump(fileName);
  }
  std::fputs("\n\n", file);
  std::fputs("====== Material table Entries ========= \n\n", file);
  std::fputs("\n\n", file);
  // Only the upper half is printed, since (i, j) and (j, i) are the same pair: three materials
  // give six entries.
  const size_t n = mContactMaterials.getDimension();
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i; j < n; ++j) {
      std::fprintf(file, "\nentry (%3u, %3u)             %-12s %-12s:\n", static_cast<unsigned>(i),
                   static_cast<unsigned>(j), mMaterials[i]->getName(), mMaterials[j]->getName());
      mContactMaterials.getEntry(i, j)->dump(fileName);
    }
}

}  // namespace Zy
