#pragma once
// The check behind the tables of refused setter calls of the constraint, limit, stop, contact
// and row-parameter records: each call logs exactly its one debug message, its getter still
// reads the old value and no byte of the record changes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

#include "support/LogCapture.h"

namespace ZyTest {

struct Refusal {
  const char* message;  // the whole debug message, "<Function>: <what is wrong>.\n"
  std::function<void()> set;
  std::function<double()> get;
};

// `prepare`, when given, puts the record into its starting state before each case.
template <size_t N>
void expectRefused(const Refusal (&cases)[N], const void* record, size_t size,
                   const std::function<void()>& prepare = {}) {
  for (const Refusal& k : cases) {
    SCOPED_TRACE(k.message);
    if (prepare) prepare();
    const double old = k.get();
    std::vector<unsigned char> before(size);
    std::memcpy(before.data(), record, size);
    LogCapture log;
    k.set();
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(k.get(), old);
    EXPECT_EQ(std::memcmp(before.data(), record, size), 0);
  }
}

}  // namespace ZyTest
