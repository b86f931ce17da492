// The lazily made value bag of high-level objects, and its single owner under copies.
#include <Zy/ZyBaseUserData>
#include <gtest/gtest.h>

namespace {

class Tagged : public Zy::ZyBaseUserData {
 public:
  const char* getClassName() const override { return "Tagged"; }
};

double massOf(const Zy::ZyBaseUserData& object) {
  return object.userData()->getData(Zy::ZyID("mass")).getValueReal();
}

TEST(ZyBaseUserData, ConstAndNonConstCallsShareOneLazilyMadeContainer) {
  Tagged object;
  EXPECT_FALSE(object.hasUserData());

  const Tagged& view = object;
  const Zy::ZyUserDataContainer* first = view.userData();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(object.hasUserData());
  EXPECT_EQ(object.userData(), first);
  EXPECT_EQ(view.userData(), first);

  object.userData()->setData(Zy::ZyUserData("mass", 2.5));
  EXPECT_EQ(massOf(object), 2.5);
  EXPECT_TRUE(view.userData()->getData().size() == 1u);
}

TEST(ZyBaseUserData, ClassTypeAnswersAsTheRoot) {
  Tagged object;
  EXPECT_EQ(object.getExactClassType(), Zy::ZyBase::getStaticClassType());
  EXPECT_TRUE(object.isOfClassType(Zy::ZyBase::getStaticClassType()));
  EXPECT_STREQ(object.getClassName(), "Tagged");
}

// A member-wise copy would hand one bag to two owners and free it twice (seen under ASan).
TEST(ZyBaseUserData, ACopyStartsWithoutContainerAndAssignmentKeepsItsOwn) {
  Tagged original;
  original.setName("original");
  original.userData()->setData(Zy::ZyUserData("mass", 1.0));

  {
    Tagged copy(original);
    EXPECT_STREQ(copy.getName(), "original");
    EXPECT_FALSE(copy.hasUserData());
    copy.userData()->setData(Zy::ZyUserData("mass", 7.0));
    EXPECT_NE(copy.userData(), original.userData());
  }
  EXPECT_EQ(massOf(original), 1.0);

  Tagged bare;
  bare = original;
  EXPECT_FALSE(bare.hasUserData());

  Tagged target;
  const Zy::ZyUserDataContainer* own = target.userData();
  target.userData()->setData(Zy::ZyUserData("mass", 3.0));
  target = original;
  EXPECT_EQ(target.userData(), own);
  EXPECT_EQ(massOf(target), 3.0);
  EXPECT_EQ(massOf(original), 1.0);

  const Tagged& self = target;
  target = self;
  EXPECT_EQ(target.userData(), own);
}

}  // namespace
