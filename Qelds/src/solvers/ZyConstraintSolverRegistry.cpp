/*
 * Keeps the table of named solver factories and, inside each factory, the list of solvers it made.
 * A factory enters itself on construction and receives an id for its name. From then on create
 * lists new solvers, and a solver's destructor comes back through unlistDestroyed to be taken off.
 * Both kinds of list are vectors sorted by address, so membership is a binary search. Any path
 * that needs both locks takes the registry's first.
 */
#include "ZyConstraintSolverRegistry.h"

#include <ZyFoundation/ZyLog.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "QelCheck.h"
#include "constraint_solver.h"

// Every new solver frame asks the registry and every factory, and every deleted solver unlists
// itself, from whichever thread steps its world: the registry and each factory's created list
// are guarded. Lock order: the registry's lock before a factory's.

namespace Zy {

namespace {

constexpr uint32_t kStandardId = 0;
constexpr uint32_t kIterativeId = 1;
constexpr uint32_t kFirstFreeId = 2;

// Keeps the list in address order and free of duplicates: inserting a pointer already present
// changes nothing. The binary searches here and in creatorOf depend on that order.
template <class T>
void insertSorted(std::vector<T*>& list, T* p) {
  auto at = std::lower_bound(list.begin(), list.end(), p);
  if (at == list.end() || *at != p) list.insert(at, p);
}

template <class T>
bool eraseSorted(std::vector<T*>& list, T* p) {
  auto at = std::lower_bound(list.begin(), list.end(), p);
  if (at == list.end() || *at != p) return false;
  list.erase(at);
  return true;
}

}  // namespace

struct ZyConstraintSolverRegistry::State {
  mutable std::mutex mutex;
  std::vector<ZyConstraintSolverFactory*> factories;  // address order, no duplicates
  std::map<std::string, uint32_t> ids;
  uint32_t nextId = kFirstFreeId;  // ids are never reused

  // Takes no lock itself; the caller must hold mutex.
  uint32_t idOf(const char* name) const {
    auto it = ids.find(name);
    return it == ids.end() ? kInvalidId : it->second;
  }
};

struct ZyConstraintSolverFactory::State {
  std::string name;
  mutable std::mutex mutex;
  std::vector<constraint_solver*> created;  // address order
};

ZyConstraintSolverRegistry::ZyConstraintSolverRegistry() : mState(new State) {}

// Built by the first factory's construction, so it is destroyed after every factory. The state
// is never freed: a solver deleted late at exit may still ask for its creator.
ZyConstraintSolverRegistry* ZyConstraintSolverRegistry::instance() {
  // A function-local static is built on the first call, and only once even when threads race.
  // Factories constructed during static initialisation can therefore register whatever the order
  // of their source files.
  static ZyConstraintSolverRegistry registry;
  return &registry;
}

void ZyConstraintSolverRegistry::registerFactory(ZyConstraintSolverFactory* factory) {
  if (!factory) return;
  const char* name = factory->getName();
  std::lock_guard<std::mutex> lock(mState->mutex);
  // A shared name is only reported, once, and registration goes on.
  for (ZyConstraintSolverFactory* other : mState->factories)
    if (other != factory && std::string(other->getName()) == name) {
      LogDebug("ConstraintSolverRegistry: Registering more than one factory with the name \"%s\" causes undefined "
               "behavior.\n",
               name);
      break;
    }
  // The two built-in names have fixed ids whatever the order of registration. Others count up from
  // 2: the first gets 2, the next 3, and if the first is unregistered and registered again it gets
  // 4, not 2.
  const std::string key(name);
  if (key == "std_constraint_solver")
    mState->ids[key] = kStandardId;
  else if (key == "itr_constraint_solver")
    mState->ids[key] = kIterativeId;
  else
    mState->ids[key] = mState->nextId++;
  insertSorted(mState->factories, factory);
}

void ZyConstraintSolverRegistry::unregisterFactory(ZyConstraintSolverFactory* factory) {
  if (!factory) return;
  std::lock_guard<std::mutex> lock(mState->mutex);
  eraseSorted(mState->factories, factory);
  mState->ids.erase(factory->getName());
}

ZyConstraintSolverFactory* ZyConstraintSolverRegistry::getFactory(const char* name) const {
  QEL_REFUSE_IN("ZyConstraintSolverRegistry", !name, nullptr, "name is null.\n");
  std::lock_guard<std::mutex> lock(mState->mutex);
  for (ZyConstraintSolverFactory* f : mState->factories)
    if (std::string(f->getName()) == name) return f;
  return nullptr;
}

std::vector<ZyConstraintSolverFactory*> ZyConstraintSolverRegistry::getFactories() const {
  std::lock_guard<std::mutex> lock(mState->mutex);
  return mState->factories;
}

uint32_t ZyConstraintSolverRegistry::getId(const char* name) const {
  QEL_REFUSE_IN("ZyConstraintSolverRegistry", !name, kInvalidId, "name is null.\n");
  uint32_t id;
  {
    std::lock_guard<std::mutex> lock(mState->mutex);
    id = mState->idOf(name);
  }
  // Logged after the lock is released, so the registry is not held during output.
  if (id == kInvalidId) LogDebug("The name [%s] is not the name of a valid constraint solver.\n", name);
  return id;
}

bool ZyConstraintSolverRegistry::isIdValid(uint32_t id) const {
  std::lock_guard<std::mutex> lock(mState->mutex);
  for (const auto& entry : mState->ids)
    if (entry.second == id) return true;
  return false;
}

// The returned text belongs to the factory and is valid only as long as that factory lives.
const char* ZyConstraintSolverRegistry::getSolverName(uint32_t id) const {
  std::lock_guard<std::mutex> lock(mState->mutex);
  for (ZyConstraintSolverFactory* f : mState->factories)
    if (mState->idOf(f->getName()) == id) return f->getName();
  return nullptr;
}

// The registry lock is held for the whole scan. A factory's destructor must unregister under the
// same lock before it frees anything, so no factory met here can lose its state during the search.
ZyConstraintSolverFactory* ZyConstraintSolverRegistry::creatorOf(constraint_solver* solver, bool unlist) {
  std::lock_guard<std::mutex> lock(mState->mutex);
  for (ZyConstraintSolverFactory* f : mState->factories) {
    std::lock_guard<std::mutex> listLock(f->mState->mutex);
    std::vector<constraint_solver*>& created = f->mState->created;
    if (!std::binary_search(created.begin(), created.end(), solver)) continue;
    if (unlist) eraseSorted(created, solver);
    return f;
  }
  return nullptr;
}

ZyConstraintSolverFactory::ZyConstraintSolverFactory(const char* name) : mState(new State) {
  if (!name) {
    QelRefuseIn("ZyConstraintSolverFactory", __func__, "name is null; the factory is not registered.\n");
    return;
  }
  mState->name = name;
  ZyConstraintSolverRegistry::instance()->registerFactory(this);
}

ZyConstraintSolverFactory::~ZyConstraintSolverFactory() {
  // Order matters. Unregistering first keeps other threads from finding a factory that is going
  // away, and it still reads the name from mState, as destroyAll reads the created list; the state
  // goes last.
  ZyConstraintSolverRegistry::instance()->unregisterFactory(this);
  destroyAll();
  delete mState;
}

const char* ZyConstraintSolverFactory::getName() const { return mState->name.c_str(); }

std::vector<constraint_solver*> ZyConstraintSolverFactory::getConstraintList() const {
  std::lock_guard<std::mutex> lock(mState->mutex);
  return mState->created;
}

constraint_solver* ZyConstraintSolverFactory::create() {
  // Runs before the lock is taken, so a solver's constructor may itself use this factory. A null
  // result is never listed.
  constraint_solver* s = createImpl();
  if (!s) return nullptr;
  std::lock_guard<std::mutex> lock(mState->mutex);
  insertSorted(mState->created, s);
  return s;
}

void ZyConstraintSolverFactory::destroyAll() {
  std::vector<constraint_solver*> doomed;
  {
    std::lock_guard<std::mutex> lock(mState->mutex);
    // The swap leaves the list empty, so each destructor's lookup finds no creator and nothing is
    // erased from the vector being walked.
    doomed.swap(mState->created);
  }
  // Outside the lock: each destructor asks the registry for its creator.
  for (constraint_solver* s : doomed) delete s;
}

ZyConstraintSolverFactory* ZyConstraintSolverFactory::findFactoryCreatorOf(constraint_solver* solver) {
  return ZyConstraintSolverRegistry::instance()->creatorOf(solver, false);
}

bool ZyConstraintSolverFactory::onConstraintSolverDestroyed(constraint_solver* solver) {
  std::lock_guard<std::mutex> lock(mState->mutex);
  return eraseSorted(mState->created, solver);
}

// The creator is only compared with null, never dereferenced, since it may be gone once the locks
// are released.
bool ZyConstraintSolverFactory::unlistDestroyed(constraint_solver* solver) {
  return ZyConstraintSolverRegistry::instance()->creatorOf(solver, true) != nullptr;
}

}  // namespace Zy
