#pragma once
// Interned name: equal texts share one integer id for the life of the process.
#include <string>

namespace Zy {

class ZyID {
 public:
  ZyID() = default;  // id -1: no name
  explicit ZyID(const char* name) { _init(name); }
  explicit ZyID(const std::string& name) { _init(name.c_str()); }

  // Interns name; null gives id -1.
  void _init(const char* name);
  int id() const { return mId; }
  // The interned text; "" for id -1.
  const std::string& str() const;

  bool operator==(const ZyID& other) const { return mId == other.mId; }
  bool operator!=(const ZyID& other) const { return mId != other.mId; }
  bool operator<(const ZyID& other) const { return mId < other.mId; }

 private:
  int mId = -1;
};

}  // namespace Zy
