// The reader and the replay on damaged dumps: 20,000 mutations of a printed problem, seeded so
// that a failure repeats, each a flipped bit, an inserted byte, a deleted byte or a doubled
// line. What reads is replayed. Nothing may crash, leak or trip a sanitizer; what does not read
// says why once.
#include <Zy/ZyFrame>
#include <Zy/ZySolverData>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "../zy/src/universe/ZySolverDataReader.h"
#include "support/LogCapture.h"
#include "support/SolverDataRecords.h"

namespace {

std::string printedProblem() {
  const std::string path = ::testing::TempDir() + "solver_data_fuzz.txt";
  ZyTest::contactProblem()->printContent(path.c_str());
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string mutate(const std::string& text, std::mt19937& random) {
  std::string t = text;
  const size_t at = std::uniform_int_distribution<size_t>(0, t.size() - 1)(random);
  switch (random() % 4) {
    case 0:
      t[at] = static_cast<char>(t[at] ^ (1 << (random() % 8)));
      break;
    case 1:
      t.insert(t.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(random() % 256));
      break;
    case 2:
      t.erase(at, 1);
      break;
    default: {
      const size_t begin = t.rfind('\n', at) == std::string::npos ? 0 : t.rfind('\n', at) + 1;
      const size_t end = t.find('\n', at);
      const std::string line = t.substr(begin, end == std::string::npos ? std::string::npos : end - begin + 1);
      t.insert(begin, line);
      break;
    }
  }
  return t;
}

TEST(ZySolverDataFuzzTest, DamagedDumpsAreReadOrRefusedAndWhatIsReadReplays) {
  Zy::ZyFrame::instance()->setMaxThreadCount(1);
  auto* universe = new Zy::ZyUniverse(16, 100, nullptr);
  Zy::ZyFrame::instance()->addUniverse(universe);
  const std::string original = printedProblem();
  ASSERT_GT(original.size(), 500u);
  std::mt19937 random(20261228);
  int read = 0, refused = 0;
  ZyTest::LogCapture log;
  for (int i = 0; i < 20000; ++i) {
    const std::string text = mutate(original, random);
    log.clear();
    std::unique_ptr<Zy::ZySolverData> d(Zy::ZySolverDataReadText(text, "fuzz", 1.0 / 60.0));
    if (!d) {
      ++refused;
      ASSERT_EQ(log.size(), 1u) << "mutation " << i;
      ASSERT_EQ(log.entries()[0].text.rfind("ZySolverDataRead: fuzz:", 0), 0u) << log.entries()[0].text;
      continue;
    }
    ++read;
    universe->stepSolverData({d.get()});
    ASSERT_NE(d->result, nullptr) << "mutation " << i << ": " << (log.size() ? log.entries()[0].text : "");
  }
  // Most damage is to digits, which still read.
  EXPECT_GT(read, 1000);
  EXPECT_GT(refused, 1000);
  Zy::ZyFrame::release();
}

}  // namespace
