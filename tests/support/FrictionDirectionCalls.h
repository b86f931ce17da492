#pragma once
// A friction-direction callback that records its calls: how many, and the body and contact of
// the last one.
struct QeldBody;
struct QeldBaseConstraint;

namespace ZyTest {

struct FrictionDirectionCalls {
  static inline int count = 0;
  static inline QeldBody* body = nullptr;
  static inline QeldBaseConstraint* contact = nullptr;

  static void record(QeldBody* b, QeldBaseConstraint* c) {
    ++count;
    body = b;
    contact = c;
  }
};

}  // namespace ZyTest
