#pragma once
// Constraint solvers chosen by name. Each solver class has one factory, built when the library
// loads, that registers itself under the solver's name; the registry hands out a stable id per
// name ("std_constraint_solver" 0, "itr_constraint_solver" 1, every other name the next id from
// 2; ids are never reused). Factories keep the solvers they made, so deleting a solver anywhere
// unlists it and deleting a factory deletes what it made.
//
// Worlds stepping on different threads create and delete solver frames at the same time, so
// the registry and every factory's created list are guarded by locks; every operation may be
// called from any thread.
#include <cstdint>
#include <typeinfo>
#include <vector>

class constraint_solver;

namespace Zy {

class ZyConstraintSolverFactory;

class ZyConstraintSolverRegistry {
 public:
  static constexpr uint32_t kInvalidId = 0xFFFFFFFFu;

  // The process-wide registry, built on first use.
  static ZyConstraintSolverRegistry* instance();

  void registerFactory(ZyConstraintSolverFactory* factory);    // null ignored
  void unregisterFactory(ZyConstraintSolverFactory* factory);  // null ignored
  ZyConstraintSolverFactory* getFactory(const char* name) const;
  // A copy of the factories, in address order.
  std::vector<ZyConstraintSolverFactory*> getFactories() const;
  // kInvalidId, with a debug message, for a name no factory registered.
  uint32_t getId(const char* name) const;
  bool isIdValid(uint32_t id) const;
  const char* getSolverName(uint32_t id) const;  // null when no factory holds id

 private:
  friend class ZyConstraintSolverFactory;
  ZyConstraintSolverRegistry();
  // The first factory, in array order, whose created list holds solver; with unlist the solver
  // is taken off that list under the same lock.
  ZyConstraintSolverFactory* creatorOf(constraint_solver* solver, bool unlist);
  struct State;
  State* mState;
};

class ZyConstraintSolverFactory {
 public:
  // Registers itself under name.
  explicit ZyConstraintSolverFactory(const char* name);
  ZyConstraintSolverFactory(const ZyConstraintSolverFactory&) = delete;
  ZyConstraintSolverFactory& operator=(const ZyConstraintSolverFactory&) = delete;
  // Unregisters itself and deletes every solver it made that is still alive.
  virtual ~ZyConstraintSolverFactory();
  virtual const std::type_info& getRTTI() const = 0;
  virtual constraint_solver* createImpl() = 0;

  const char* getName() const;
  // A copy of the solvers made and not yet destroyed, in address order.
  std::vector<constraint_solver*> getConstraintList() const;
  constraint_solver* create();  // null when createImpl gives null
  void destroyAll();
  static ZyConstraintSolverFactory* findFactoryCreatorOf(constraint_solver* solver);
  bool onConstraintSolverDestroyed(constraint_solver* solver);  // whether solver was listed
  // findFactoryCreatorOf and onConstraintSolverDestroyed in one step, so that the creator
  // cannot go away in between; what the solver's destructor calls.
  static bool unlistDestroyed(constraint_solver* solver);

 private:
  friend class ZyConstraintSolverRegistry;
  struct State;
  State* mState;
};

template <class T>
class ZyConstraintSolverFactoryImpl : public ZyConstraintSolverFactory {
 public:
  explicit ZyConstraintSolverFactoryImpl(const char* name) : ZyConstraintSolverFactory(name) {}
  const std::type_info& getRTTI() const override { return typeid(T); }
  constraint_solver* createImpl() override { return new T(); }
};

}  // namespace Zy

// Empty functions beside the three built-in registrations; the solver frame calls them so that
// the registrations are always linked in.
void StandardCtSolverInit();
void IterativeCtSolverInit();
void HybridDirectIterativeCtSolverInit();
