// Property initializers: what each writes into the new particles' elements, and nothing more.
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsFloatGaussianPropertyInitializer>
#include <Zy/ZyPsParticleIDPropertyInitializer>
#include <Zy/ZyPsPropertyInitializerCopyOtherProp>
#include <Zy/ZyPsPropertyInitializerToZero>
#include <Zy/ZyRandomNumberGenerator>
#include <Zy/ZySmartPtr>
#include <gtest/gtest.h>

#include <cmath>

using Zy::FloatAccessor;
using Zy::ZyParticleSystem;

namespace {

// A built system of capacity 8 with one extra float property, filled with 7s.
struct FloatPropertySystem {
  // The fill covers the full capacity although no particle has been added: the tests call
  // initProperty with element ranges directly, and an element that still reads 7 was not written.
  FloatPropertySystem() : ps(8, ZyParticleSystem::kMemoryLayoutSeparate) {
    // The size is in bytes, so 4 makes one float per element. The returned index is what both
    // FloatAccessor and initProperty take.
    property = ps.addVariableProperty(4, true);
    ps.build();
    for (int i = 0; i < 8; ++i) FloatAccessor(&ps, property)[i] = 7.0f;
  }
  float at(int i) { return FloatAccessor(&ps, property)[i]; }
  ZyParticleSystem ps;
  int property;
};

TEST(PsPropertyInitializersTest, ClassTypesFollowTheirTable) {
  Zy::ZyPsFloatGaussianPropertyInitializer gaussian(0, 0);
  Zy::ZyPsPropertyInitializerCopyOtherProp copy(0);
  Zy::ZyPsParticleIDPropertyInitializer id;
  // The type query follows the base types one way: the Gaussian answers to 339, the id
  // initializer's exact type, while the id initializer does not answer to 340.
  EXPECT_EQ(gaussian.getExactClassType(), 340);
  EXPECT_TRUE(gaussian.isOfClassType(339));
  EXPECT_EQ(copy.getExactClassType(), 341);
  EXPECT_EQ(id.getExactClassType(), 339);
  EXPECT_FALSE(id.isOfClassType(340));
}

TEST(PsPropertyInitializersTest, ToZeroClearsExactlyTheNewElements) {
  FloatPropertySystem s;
  Zy::ZyPsPropertyInitializerToZero zero;
  // The last two arguments are the first element and a count, so 2 and 3 cover elements 2, 3 and
  // 4.
  zero.initProperty(&s.ps, s.property, 2, 3);
  const float expected[8] = {7, 7, 0, 0, 0, 7, 7, 7};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.at(i), expected[i]) << i;
}

TEST(PsPropertyInitializersTest, NegativeOrZeroCountsWriteNothing) {
  FloatPropertySystem s;
  Zy::ZyPsPropertyInitializerToZero zero;
  // The mean 1 differs from the fill value 7, so a stray write would show.
  Zy::ZyPsFloatGaussianPropertyInitializer gaussian(1.0f, 0.0f);
  for (int count : {0, -3}) {
    zero.initProperty(&s.ps, s.property, 0, count);
    gaussian.initProperty(&s.ps, s.property, 0, count);
  }
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.at(i), 7.0f);
}

// No deviation: exactly the mean, and the process-wide sequence is not advanced.
TEST(PsPropertyInitializersTest, GaussianWithoutDeviationWritesTheMean) {
  FloatPropertySystem s;
  Zy::ZyRandomStaticSeed(17);
  // The first value after seeding is the reference. Seeding again rewinds the sequence, so a
  // single draw inside the initializer would make the later ZyRandom return the second value
  // instead.
  const double first = Zy::ZyRandom(1.0);
  Zy::ZyRandomStaticSeed(17);
  Zy::ZyPsFloatGaussianPropertyInitializer gaussian(2.5f, 0.0f);
  gaussian.initProperty(&s.ps, s.property, 1, 20);  // clamped to the 7 elements from 1
  EXPECT_EQ(Zy::ZyRandom(1.0), first);
  EXPECT_EQ(s.at(0), 7.0f);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(s.at(i), 2.5f);
}

// With a deviation, element i takes the i-th Gaussian value of the process-wide sequence.
TEST(PsPropertyInitializersTest, GaussianDrawsOneValuePerElementInIndexOrder) {
  FloatPropertySystem s;
  Zy::ZyRandomStaticSeed(23);
  float expected[3];
  // Narrowed to float as the property stores it, since the comparison below is exact. The mean 1
  // and deviation 0.5 are the same number in float and double.
  for (float& e : expected) e = static_cast<float>(Zy::ZyRandomFnGaussian(1.0, 0.5));
  Zy::ZyRandomStaticSeed(23);
  Zy::ZyPsFloatGaussianPropertyInitializer gaussian(1.0f, 0.5f);
  gaussian.initProperty(&s.ps, s.property, 4, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.at(4 + i), expected[i]) << i;
  EXPECT_EQ(s.at(7), 7.0f);
}

// 4000 draws of N(10, 2²): the sample mean lies within 4 standard errors (0.13) of 10 and the
// sample deviation within 5 %.
TEST(PsPropertyInitializersTest, GaussianDrawsAroundTheMean) {
  ZyParticleSystem ps(4000, ZyParticleSystem::kMemoryLayoutSeparate);
  const int p = ps.addVariableProperty(4, true);
  ps.build();
  // No seed is set here, so the draws continue from wherever the process-wide sequence stands; the
  // tolerances have to suit any stretch of it.
  Zy::ZyPsFloatGaussianPropertyInitializer gaussian(10.0f, 2.0f);
  gaussian.initProperty(&ps, p, 0, 4000);
  double sum = 0, sum2 = 0;
  for (int i = 0; i < 4000; ++i) {
    const double v = FloatAccessor(&ps, p)[i];
    sum += v;
    sum2 += v * v;
  }
  // The deviation is the root of the mean square minus the squared mean, about 104 - 100 = 4 here.
  // Summing in double keeps that small difference accurate.
  const double mean = sum / 4000, dev = std::sqrt(sum2 / 4000 - mean * mean);
  EXPECT_NEAR(mean, 10.0, 0.13);
  EXPECT_NEAR(dev, 2.0, 0.1);
}

// A fixed property has element 0 only: a Gaussian asked for later elements writes nothing, not
// into the block's spare record behind the value.
TEST(PsPropertyInitializersTest, GaussianOnAFixedPropertyWritesNothingPastElementZero) {
  ZyParticleSystem ps(8, ZyParticleSystem::kMemoryLayoutSeparate);
  float value = 4.0f;
  const int p = ps.addFixedProperty(4, &value);
  ps.build();
  Zy::ZyStructuredArrays::SingleData& d = ps.singleData[p];
  float* record = reinterpret_cast<float*>(d.data);
  // The stride is in bytes, so dividing by 4 gives a float index: a stride of 16 would put the
  // next record at index 4.
  record[d.stride / 4] = -1.0f;  // the spare record
  Zy::ZyPsFloatGaussianPropertyInitializer gaussian(9.0f, 0.0f);
  gaussian.initProperty(&ps, p, 3, 4);
  EXPECT_EQ(record[0], 4.0f);
  EXPECT_EQ(record[d.stride / 4], -1.0f);
  // The same count from element 0 is cut to the one element that exists: the value becomes 9 and
  // the spare record keeps its -1.
  gaussian.initProperty(&ps, p, 0, 4);
  EXPECT_EQ(record[0], 9.0f);
  EXPECT_EQ(record[d.stride / 4], -1.0f);
}

TEST(PsPropertyInitializersTest, CopyTakesTheOtherPropertysNewElements) {
  FloatPropertySystem s;
  const int other = s.ps.singleDataCount;  // none: refused
  Zy::ZyPsPropertyInitializerCopyOtherProp bad(other);
  bad.initProperty(&s.ps, s.property, 0, 8);
  EXPECT_EQ(s.at(0), 7.0f);

  ZyParticleSystem ps(8, ZyParticleSystem::kMemoryLayoutInterleaved);
  const int a = ps.addVariableProperty(4, true), b = ps.addVariableProperty(4, true);
  ps.build();
  for (int i = 0; i < 8; ++i) FloatAccessor(&ps, a)[i] = float(i);
  Zy::ZyPsPropertyInitializerCopyOtherProp copy(a);
  // Each source value equals its index, so a copy that read from element 0 would give 0, 1, 2
  // instead of 2, 3, 4. The rest of b was never filled and reads 0.
  copy.initProperty(&ps, b, 2, 3);
  const float expected[8] = {0, 0, 2, 3, 4, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(FloatAccessor(&ps, b)[i], expected[i]) << i;
}

TEST(PsPropertyInitializersTest, IdentifiersFollowTheOrderOfAdditionAcrossSharingSystems) {
  ZyParticleSystem a(4, ZyParticleSystem::kMemoryLayoutSeparate), b(4, ZyParticleSystem::kMemoryLayoutSeparate);
  // Both systems share one initializer and so one running count; separate counts would start b at
  // 0 again.
  Zy::ZySmartPtr<Zy::ZyPsParticleIDPropertyInitializer> ids = new Zy::ZyPsParticleIDPropertyInitializer();
  a.setPropertyInitializer(ids, a.idIndex);
  b.setPropertyInitializer(ids, b.idIndex);
  a.build();
  b.build();
  const double zero[3] = {0, 0, 0};
  a.addParticle(zero, zero);
  // Numbers are handed out when the added particles are initialized, so the order of these calls
  // matters: a gets 0, b gets 1 and 2, then a gets 3.
  a.initAddedParticles();
  b.addParticle(zero, zero);
  b.addParticle(zero, zero);
  b.initAddedParticles();
  a.addParticle(zero, zero);
  a.initAddedParticles();
  auto idOf = [](ZyParticleSystem& ps, int i) { return Zy::ZyStructuredArrays::SingleDataAccessor<int>(&ps, ps.idIndex)[i]; };
  EXPECT_EQ(idOf(a, 0), 0);
  EXPECT_EQ(idOf(b, 0), 1);
  EXPECT_EQ(idOf(b, 1), 2);
  EXPECT_EQ(idOf(a, 1), 3);
}

TEST(PsPropertyInitializersTest, AnIdInitializerInAnotherSlotStillWritesTheIdProperty) {
  FloatPropertySystem s;
  Zy::ZyPsParticleIDPropertyInitializer ids;
  // The slot passed is the float property, whose 7s must survive; the range 0 to 2 is applied to
  // the id property instead.
  ids.initProperty(&s.ps, s.property, 0, 3);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.at(i), 7.0f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Zy::ZyStructuredArrays::SingleDataAccessor<int>(&s.ps, s.ps.idIndex)[i], i);
}

}  // namespace
