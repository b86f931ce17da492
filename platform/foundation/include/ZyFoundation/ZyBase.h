#pragma once
// Root of the high-level classes: name, class-type queries, subscribers per event,
// a creation number used as sort key, and the process-wide list of live objects.

#include <cstdint>
#include <string>
#include <vector>

namespace Zy {

class ZyBase {
 public:
  // Event 0 is sent from the destructor; other numbers are for subclasses.
  using Event = int;
  static constexpr Event kEventDestruction = 0;

  class Subscriber {
   public:
    virtual ~Subscriber() = default;
    virtual void notify(int event, ZyBase* object) = 0;
  };

  ZyBase();
  // A copy gets its own creation number and no subscribers; only the name is copied.
  ZyBase(const ZyBase& other);
  ZyBase& operator=(const ZyBase& other);
  virtual ~ZyBase();

  virtual bool isOfClassType(int id) const;
  virtual bool isOfExactClassType(int id) const;
  virtual int getExactClassType() const;
  virtual const char* getClassName() const;
  virtual void setName(const char* name);

  static int getStaticClassType();
  static const std::vector<int>& getIDVector();

  const char* getName() const { return mName.c_str(); }

  void addSubscriber(Event event, Subscriber* subscriber);
  void removeSubscriber(Event event, Subscriber* subscriber);
  // Safe when a subscriber removes itself, or another one, while being notified.
  void notifySubscribers(Event event);
  size_t getSubscriberCount(Event event) const;

  // Sequential number given at creation; the sort key of the universe's lists.
  uint32_t getCreationNumber() const { return mCreationNumber; }

  // Live-object tracking (on by default).
  static const std::vector<ZyBase*>& getZyBaseList();
  static bool isZyBaseValid(const ZyBase* object);
  static bool getEnableMemoryTracking();
  static void setEnableMemoryTracking(bool enable);
  // Objects made on this thread while a scope lives stay out of the live list, whatever the
  // process-wide switch says: internal copies that belong to a record, not to the application.
  // Unlike switching tracking off and back, it cannot lose another thread's objects or setting.
  class UntrackedScope {
   public:
    UntrackedScope();
    ~UntrackedScope();
    UntrackedScope(const UntrackedScope&) = delete;
    UntrackedScope& operator=(const UntrackedScope&) = delete;
  };
  static void resetZyBaseCounter();
  // Empties the live-object list without touching the objects.
  static void clearZyBaseList();

 private:
  struct Subscription {
    Event event;
    Subscriber* subscriber;
  };
  void track();
  void untrack();

  std::string mName;
  std::vector<Subscription> mSubscriptions;
  uint32_t mCreationNumber;
  bool mTracked = false;
};

// The class-type queries alone, also for class trees outside Zy::ZyBase that answer them but
// have no class name (the reference-counted particle plug-ins, the constraint controllers). The id
// vector is the class's id followed by the parent's vector.
#define ZY_DECLARE_CLASS_TYPE_IDS(ID, PARENT)                                            \
 public:                                                                                   \
  static int getStaticClassType() { return ID; }                                           \
  static const std::vector<int>& getIDVector() {                                           \
    static const std::vector<int> ids = [] {                                               \
      std::vector<int> v{ID};                                                              \
      const std::vector<int>& parent = PARENT::getIDVector();                              \
      v.insert(v.end(), parent.begin(), parent.end());                                     \
      return v;                                                                            \
    }();                                                                                   \
    return ids;                                                                            \
  }                                                                                        \
  bool isOfClassType(int id) const override {                                              \
    for (int own : getIDVector())                                                          \
      if (own == id) return true;                                                          \
    return false;                                                                          \
  }                                                                                        \
  bool isOfExactClassType(int id) const override { return id == ID; }                      \
  int getExactClassType() const override { return ID; }                                    \
                                                                                           \
 private:

// Class-type boilerplate for a class derived from a ZyBase class:
//   class ZyPart : public ZyBaseUserData { ZY_DECLARE_CLASS_TYPE(264, ZyBase, "ZyPart") ... };
#define ZY_DECLARE_CLASS_TYPE(ID, PARENT, NAME)                                            \
  ZY_DECLARE_CLASS_TYPE_IDS(ID, PARENT)                                                    \
 public:                                                                                   \
  const char* getClassName() const override { return NAME; }                               \
                                                                                           \
 private:

}  // namespace Zy
