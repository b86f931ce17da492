// The damping update of the geometric-stiffness rows on hand-built row stores: one row with
// J = e_x, G = 2·e_x and K[0][0] = 3 at h = 1 (Keff = 9, invMeff = 2, N = 1, so
// h²·√Keff·invMeff = 6 against 4·threshold scale), its variants, and a row that feels the block
// of another listed constraint through a shared body.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DovAssocArray.h"
#include "QelMemoryAPI.h"
#include "QelMemoryHandler.h"
#include "QeldGeometricStiffness.h"
#include "QeldcRowFrame.h"
#include "QeldsBody.h"
#include "QeldsConstraints.h"
#include "support/LogCapture.h"

namespace {

// A memory handler that records the scratch arrays asked of it.
class RecordingMemory : public QelMemoryHandler {
 public:
  void* create(size_t, const char*) override { return nullptr; }
  void* create_aligned(size_t, size_t, const char*) override { return nullptr; }
  void* create_aligned_zeroed(size_t size, size_t alignment, const char* name) override {
    const size_t bytes = (size + alignment) / alignment * alignment;
    void* p = std::aligned_alloc(alignment, bytes);
    std::memset(p, 0, bytes);
    created.push_back(name);
    alignments.push_back(alignment);
    return p;
  }
  void destroy(void*) override {}
  void destroy_aligned(void* p) override {
    std::free(p);
    ++destroyed;
  }
  size_t extra_bytes_needed() override { return 0; }

  std::vector<std::string> created;
  std::vector<size_t> alignments;
  int destroyed = 0;
};

constexpr int kPosition = kQeldcRowLinearPosition;  // 10
constexpr int kVelocity = kQeldcRowLinearLoss;      // 18, no bit 8

// Softness of compliance c and damping d at step h.
double gammaOf(double c, double d, double h) { return 1.0 / (1.0 + c * d / h); }
double epsilonOf(double c, double d, double h) { return c * gammaOf(c, d, h) / (h * h); }

// Three solver bodies and a store that knows them.
class Damping : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) entries[i] = {&bodies[i], i};
    map = {3, entries};
    DovAssocArraySort(&map);
    rows = QeldsConstraintsCreate(QelMemoryAPI);
    ASSERT_TRUE(QeldsConstraintsResize(rows, 4, 3, 12));
    QeldsConstraintsSetIndices(rows, &map);
    ASSERT_TRUE(QeldsConstraintsReset(rows, 12, 4, 3));
    ASSERT_TRUE(QeldsConstraintsGeometricStiffnessInit(rows));
  }
  void TearDown() override { QeldsConstraintsDestroy(rows); }

  // One one-row constraint on the given slots (null: no body), listed with its threshold scale:
  // per present slot its Jacobian row J and mass-weighted row G. Returns its index.
  int push(std::vector<_QeldsBody*> slots, const std::vector<std::vector<double>>& J,
           const std::vector<std::vector<double>>& G, int flags, double gamma, double epsilon, double scale = 1.0) {
    const int r = rows->rowCount;
    rows->rowFlags[r] = flags;
    rows->gamma[r] = gamma;
    rows->epsilon[r] = epsilon;
    std::vector<std::vector<double>> blocks(slots.size(), std::vector<double>(6, 0.0));
    std::vector<double*> table(slots.size());
    for (size_t s = 0, p = 0; s < slots.size(); ++s) {
      if (slots[s]) blocks[s] = J[p++];
      table[s] = blocks[s].data();
    }
    QeldsInputRowFactors factors{};
    factors.J = table.data();
    const int c = rows->constraintCount;
    EXPECT_TRUE(QeldsConstraintsPushConstraint(rows, &factors, slots.data(), static_cast<int>(slots.size()), 1, 1));
    const int first = rows->constraintFirstBlock[c];
    for (int b = 0; b < rows->constraintBlockCount[c]; ++b)
      for (int e = 0; e < 6; ++e) rows->blockG[first + b][e] = G[b][e];
    rows->gsRowScales[r] = scale;
    rows->gsList[rows->gsCount++] = c;
    return c;
  }
  double* block(int c) { return rows->gsBlocks + 144 * c; }

  _QeldsBody bodies[3] = {};
  DovAssocArrayEntry entries[3];
  DovAssocArray map{};
  QeldsConstraints* rows = nullptr;
  RecordingMemory memory;
};

const std::vector<double> kX = {1, 0, 0, 0, 0, 0};
const std::vector<double> k2X = {2, 0, 0, 0, 0, 0};
const std::vector<double> kZero = {0, 0, 0, 0, 0, 0};

// c = 0.01, d = 1 at h = 1: d' = max(d, h·√Keff·N) = 3, so γ' = 1/1.03, ε' = 0.01/1.03.
TEST_F(Damping, TheStiffRowOfOneConstraintIsDampedMore) {
  struct Case {
    const char* name;
    int flags;
    bool slot1;  // the body sits in slot 1 (slot 0 empty): its only block meets columns 0..5
    const std::vector<double>& J;
    double gamma, epsilon, scale;
    double gammaAfter, epsilonAfter;
  };
  const double g1 = gammaOf(0.01, 1.0, 1.0), e1 = epsilonOf(0.01, 1.0, 1.0);
  const double g5 = gammaOf(0.01, 5.0, 1.0), e5 = epsilonOf(0.01, 5.0, 1.0);
  const Case cases[] = {
      {"d = 1 raised to 3", kPosition, false, kX, g1, e1, 1.0, 1.0 / 1.03, 0.01 / 1.03},
      {"slot 0 empty: the block is matched with columns 0..5", kPosition, true, kX, g1, e1, 1.0, 1.0 / 1.03,
       0.01 / 1.03},
      {"threshold scale 2: 6 is not above 8", kPosition, false, kX, g1, e1, 2.0, g1, e1},
      {"d = 5 is above h·√Keff·N = 3", kPosition, false, kX, g5, e5, 1.0, g5, e5},
      {"rigid (ε = 0): infinite damping", kPosition, false, kX, 0.5, 0.0, 1.0, 0.0, 0.0},
      {"infinite damping already (γ = 0)", kPosition, false, kX, 0.0, 0.01, 1.0, 0.0, 0.01},
      {"a zero Jacobian row (n = 0)", kPosition, false, kZero, g1, e1, 1.0, g1, e1},
      {"a velocity-level row", kVelocity, false, kX, g1, e1, 1.0, g1, e1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(QeldsConstraintsReset(rows, 12, 4, 3));
    if (k.slot1)
      push({nullptr, &bodies[0]}, {k.J}, {k2X}, k.flags, k.gamma, k.epsilon, k.scale);
    else
      push({&bodies[0]}, {k.J}, {k2X}, k.flags, k.gamma, k.epsilon, k.scale);
    block(0)[0] = 3.0;
    gsUpdateConstraintDamping(rows, 1.0, &memory);
    EXPECT_NEAR(rows->gamma[0], k.gammaAfter, 1e-15);
    EXPECT_NEAR(rows->epsilon[0], k.epsilonAfter, 1e-15);
    EXPECT_TRUE(std::isfinite(rows->gamma[0]) && std::isfinite(rows->epsilon[0]));
  }
}

// Constraint A joins bodies 0 and 1 with J = e_x on body 0 and e_y on body 1 (G = 2·J); B holds
// body 1 alone, with the block K_B[1][1] = 3 and its own position row along e_z. A's block on
// body 1 meets B's first body block and A's own columns 6..11: Keff = |K_B[:, 0..5]·e_y|² = 9
// (K_A[1][1] = 5 stands for body 0 and is not met), invMeff = 2 + 2 = 4, N = √(1 + 1 + 1);
// h²·3·4 = 12 > 4, so d' = 3·√3. B's row sees no stiffness (K_A's columns 6..11 and K_B's
// column 2 are 0) and keeps its softness.
TEST_F(Damping, ARowFeelsTheBlocksOfOtherListedConstraintsOnItsBodies) {
  const std::vector<double> y = {0, 1, 0, 0, 0, 0}, z = {0, 0, 1, 0, 0, 0};
  const std::vector<double> G2y = {0, 2, 0, 0, 0, 0};
  const double g = gammaOf(0.01, 1.0, 1.0), e = epsilonOf(0.01, 1.0, 1.0);
  const int A = push({&bodies[0], &bodies[1]}, {kX, y}, {k2X, G2y}, kPosition, g, e);
  const int B = push({&bodies[1]}, {z}, {z}, kPosition, g, e);
  block(B)[12 * 1 + 1] = 3.0;
  block(A)[12 * 1 + 1] = 5.0;
  gsUpdateConstraintDamping(rows, 1.0, &memory);
  const double gammaA = 1.0 / (1.0 + 0.01 * 3.0 * std::sqrt(3.0));
  EXPECT_NEAR(rows->gamma[A], gammaA, 1e-15);
  EXPECT_NEAR(rows->epsilon[A], 0.01 * gammaA, 1e-15);
  EXPECT_EQ(rows->gamma[B], g);
  EXPECT_EQ(rows->epsilon[B], e);
}

// The two scratch arrays come zeroed and 64-byte aligned from the handler and go back before
// the call returns, also with an empty list, which changes nothing.
TEST_F(Damping, ScratchArraysAreTakenAndGivenBack) {
  const double g = gammaOf(0.01, 1.0, 1.0), e = epsilonOf(0.01, 1.0, 1.0);
  push({&bodies[0]}, {kX}, {k2X}, kPosition, g, e);
  block(0)[0] = 3.0;
  rows->gsCount = 0;
  gsUpdateConstraintDamping(rows, 1.0, &memory);
  EXPECT_EQ(rows->gamma[0], g);
  EXPECT_EQ(rows->epsilon[0], e);
  EXPECT_EQ(memory.created, (std::vector<std::string>{"invMeff", "Keff"}));
  EXPECT_EQ(memory.alignments, (std::vector<size_t>{64, 64}));
  EXPECT_EQ(memory.destroyed, 2);
}

TEST_F(Damping, MeaninglessCallsAreRefused) {
  const double g = gammaOf(0.01, 1.0, 1.0), e = epsilonOf(0.01, 1.0, 1.0);
  push({&bodies[0]}, {kX}, {k2X}, kPosition, g, e);
  block(0)[0] = 3.0;
  struct Case {
    const char* message;
    QeldsConstraints* rows;
    double h;
    QelMemoryHandler* memory;
  };
  const Case cases[] = {
      {"gsUpdateConstraintDamping: Row store is null.\n", nullptr, 1.0, &memory},
      {"gsUpdateConstraintDamping: Memory is null.\n", rows, 1.0, nullptr},
      {"gsUpdateConstraintDamping: The step 0 is not positive and finite.\n", rows, 0.0, &memory},
      {"gsUpdateConstraintDamping: The step inf is not positive and finite.\n", rows, INFINITY, &memory},
      {"gsUpdateConstraintDamping: The step 1e-200 is not positive and finite.\n", rows, 1e-200, &memory},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    ZyTest::LogCapture log;
    gsUpdateConstraintDamping(k.rows, k.h, k.memory);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
  }
  rows->gsList[0] = 3;
  ZyTest::LogCapture log;
  gsUpdateConstraintDamping(rows, 1.0, &memory);
  EXPECT_TRUE(log.contains("gsUpdateConstraintDamping: Listed constraint 3 is not in the store.\n"));
  EXPECT_EQ(rows->gamma[0], g);
  EXPECT_EQ(rows->epsilon[0], e);
  EXPECT_TRUE(memory.created.empty());
}

}  // namespace
