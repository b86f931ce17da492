/*
 * Checks a container of named values that holds one entry per name, looked up by ZyID. Setting a
 * known name replaces its entry, a lookup of an unknown one gives a default entry, and iteration
 * follows the name ids. Copies must not share entries with their source.
 */
#include <Zy/ZyUserDataContainer>
#include <gtest/gtest.h>

#include <vector>

TEST(ZyUserDataContainer, MissingNamesGiveTheDefault) {
  const Zy::ZyUserDataContainer c;
  // The default entry has type 0 and name id -1; hasData() tells directly whether a name is
  // present.
  const Zy::ZyUserData& d = c.getData(Zy::ZyID("missing"));
  EXPECT_EQ(d.getType(), 0);
  EXPECT_EQ(d.getNameID().id(), -1);
  EXPECT_FALSE(c.hasData(Zy::ZyID("missing")));
  EXPECT_TRUE(c.getData().empty());
}

TEST(ZyUserDataContainer, SettingANameAgainReplacesTheValue) {
  Zy::ZyUserDataContainer c;
  c.setData(Zy::ZyUserData("mass", 1.0));
  c.setData(Zy::ZyUserData("colour", Zy::ZyColor::RED));
  // The name alone picks the entry: the double is replaced by a string, tag 2, and the size stays
  // 2.
  c.setData(Zy::ZyUserData("mass", std::string("heavy")));
  ASSERT_EQ(c.getData().size(), 2u);
  EXPECT_EQ(c.getData(Zy::ZyID("mass")).getValueString(), "heavy");
  EXPECT_EQ(c.getData(Zy::ZyID("mass")).getType(), 2);

  // Re-setting an entry from a reference to itself keeps it.
  c.setData(c.getData(Zy::ZyID("colour")));
  EXPECT_EQ(c.getData(Zy::ZyID("colour")).getValueZyColor(), Zy::ZyColor::RED);
  EXPECT_EQ(c.getData().size(), 2u);
}

TEST(ZyUserDataContainer, RemoveAndClear) {
  Zy::ZyUserDataContainer c;
  c.setData(Zy::ZyUserData("a", 1));
  c.setData(Zy::ZyUserData("b", 2));
  // Removing a name that was never set changes nothing.
  c.removeData(Zy::ZyID("never set"));
  EXPECT_EQ(c.getData().size(), 2u);
  c.removeData(Zy::ZyID("a"));
  EXPECT_FALSE(c.hasData(Zy::ZyID("a")));
  EXPECT_TRUE(c.hasData(Zy::ZyID("b")));
  c.clear();
  EXPECT_TRUE(c.getData().empty());
}

TEST(ZyUserDataContainer, EntriesAreOrderedByNameId) {
  // The ids are created in declaration order, against the alphabet: sorting by text would give 2,
  // 3, 1 and insertion order 3, 1, 2, so only ordering by id yields 1, 2, 3.
  const Zy::ZyID first("order-third-alphabetically-c"), second("order-first-alphabetically-a"),
      third("order-second-alphabetically-b");
  Zy::ZyUserDataContainer c;
  c.setData(Zy::ZyUserData(third.str(), 3));
  c.setData(Zy::ZyUserData(first.str(), 1));
  c.setData(Zy::ZyUserData(second.str(), 2));
  std::vector<int> values;
  for (const Zy::ZyUserData& d : c.getData()) values.push_back(d.getValueInteger());
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
}

TEST(ZyUserDataContainer, CopiesAreIndependent) {
  Zy::ZyUserDataContainer source;
  source.setData(Zy::ZyUserData("k", 1));
  Zy::ZyUserDataContainer copy(source);
  copy.setData(Zy::ZyUserData("k", 2));
  copy.setData(Zy::ZyUserData("extra", true));
  EXPECT_EQ(source.getData(Zy::ZyID("k")).getValueInteger(), 1);
  EXPECT_FALSE(source.hasData(Zy::ZyID("extra")));

  Zy::ZyUserDataContainer assigned;
  assigned = source;
  // Assignment must copy as deeply as construction does: removing from the target leaves the
  // source's entry alone.
  assigned.removeData(Zy::ZyID("k"));
  EXPECT_TRUE(source.hasData(Zy::ZyID("k")));
  assigned = assigned;

  Zy::ZyUserDataContainer replaced;
  // Takes over a whole set at once, here "k" and "extra".
  replaced.setData(copy.getData());
  EXPECT_EQ(replaced.getData().size(), 2u);
  replaced.setData(replaced.getData());  // its own set: unchanged
  EXPECT_EQ(replaced.getData(Zy::ZyID("k")).getValueInteger(), 2);
}
