#pragma once
// A goodbye functor that counts its calls, then hands them on to the one it wraps.
#include <Zy/ZyBridge>
#include <Zy/ZyCollisionGeometryPair>
#include <Zy/ZyResponseGoodbye>
#include <Zy/ZyResponsePair>
#include <Zy/ZySmartPtr>

namespace ZyTest {

struct CountingGoodbye : Zy::ZyResponseGoodbye {
  explicit CountingGoodbye(Zy::ZyResponseGoodbye* inner) : inner(inner) {}
  void operator()(Zy::ZyBridge* bridge, Zy::ZyCollisionGeometryPair* pair,
                  const Zy::ZyResponsePair* response) const override {
    ++calls;
    if (inner) (*inner)(bridge, pair, response);
  }
  Zy::ZySmartPtr<Zy::ZyResponseGoodbye> inner;
  mutable int calls = 0;
};

}  // namespace ZyTest
