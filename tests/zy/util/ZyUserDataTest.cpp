/*
 * Checks a named value that holds one kind of data at a time, identified by an integer tag. The
 * getValue and getPointer functions answer only when the tag is their own and give a default
 * otherwise, while the as functions convert between kinds where a conversion exists. Setting a
 * value changes the tag, clearing it returns the tag to 0 and keeps the name. Comparison looks at
 * the name's id and ignores the value.
 */
#include <Zy/ZyUserData>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using Vector3 = ZyMath::Vector3T<double>;
using Quaternion = ZyMath::QuaternionT<double>;

}  // namespace

TEST(ZyUserData, DefaultHasNoNameAndNoValue) {
  const Zy::ZyUserData d;
  EXPECT_EQ(d.getNameID().id(), -1);
  EXPECT_EQ(d.getType(), 0);
  EXPECT_FALSE(d.hasValue());
  EXPECT_EQ(d.asString(), "");
  // The defaults are not all zeros: a missing colour reads as white and a missing transform as the
  // identity.
  EXPECT_EQ(d.getValueZyColor(), Zy::ZyColor::WHITE);
  EXPECT_EQ(d.getValueZyTransform(), Zy::ZyTransform::kIdentity);
  EXPECT_EQ(d.getName(), "");
}

TEST(ZyUserData, EachKindKeepsItsValueAndTag) {
  Zy::ZyTransform t;
  t.setTranslation(1, 2, 3);
  int object = 0;
  const Zy::ZyUserData cases[] = {
      {"b", true},       {"s", std::string("text")},        {"i", 42},
      {"r", 2.5},        {"v", Vector3(1, 2, 3)},           {"t", t},
      {"q", Quaternion(0, 1, 0, 0)}, {"p", static_cast<void*>(&object)}, {"c", Zy::ZyColor::RED},
  };
  // Expected tags in the order of the cases. The jump from 8 to 16 leaves 9 to 15 for the typed
  // pointers, which StringForms goes through.
  const int tags[] = {1, 2, 3, 4, 5, 6, 7, 8, 16};
  for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(cases[k].getType(), tags[k]) << cases[k].getName();
  EXPECT_TRUE(cases[0].getValueBoolean());
  EXPECT_EQ(cases[1].getValueString(), "text");
  EXPECT_EQ(cases[2].getValueInteger(), 42);
  EXPECT_EQ(cases[3].getValueReal(), 2.5);
  EXPECT_EQ(cases[4].getValueZyVector3(), Vector3(1, 2, 3));
  EXPECT_EQ(cases[5].getValueZyTransform(), t);
  EXPECT_EQ(cases[6].getValueZyQuaternion(), Quaternion(0, 1, 0, 0));
  EXPECT_EQ(cases[7].getPointerVoid(), &object);
  EXPECT_EQ(cases[8].getValueZyColor(), Zy::ZyColor::RED);
  // The typed template forwards to the same getters.
  EXPECT_EQ(cases[1].getValue<std::string>(), "text");
  EXPECT_EQ(cases[2].getValue<int>(), 42);
  // 2.5 has an exact float form, so narrowing from the stored double loses nothing and the exact
  // comparison holds.
  EXPECT_EQ(cases[3].getValue<float>(), 2.5f);
  EXPECT_EQ(cases[4].getValue<Vector3>(), Vector3(1, 2, 3));
  EXPECT_EQ(cases[7].getValue<void*>(), &object);
  EXPECT_EQ(cases[8].getValue<Zy::ZyColor>(), Zy::ZyColor::RED);
  // A literal text is a string, not a bool.
  EXPECT_EQ(Zy::ZyUserData("name", "literal").getType(), 2);
}

TEST(ZyUserData, MismatchingGettersAnswerTheirDefaults) {
  Zy::ZyUserData d("x", 2.5);  // a double
  EXPECT_FALSE(d.getValueBoolean());
  EXPECT_EQ(d.getValueString(), "");
  EXPECT_EQ(d.getValueInteger(), 0);
  EXPECT_EQ(d.getValueZyVector3(), Vector3());
  EXPECT_EQ(d.getValueZyTransform(), Zy::ZyTransform::kIdentity);
  EXPECT_EQ(d.getValueZyQuaternion(), Quaternion());
  EXPECT_EQ(d.getValueZyColor(), Zy::ZyColor::WHITE);
  EXPECT_EQ(d.getPointerVoid(), nullptr);
  EXPECT_EQ(d.getPointerZyPart(), nullptr);
  EXPECT_EQ(d.getPointerZyBase(), nullptr);

  // One pointer field, eight tags: a part pointer is not a constraint pointer.
  int object = 0;
  // The int only lends an address; the test compares the pointer and does not follow it.
  d.setPointerZyPart(reinterpret_cast<Zy::ZyPart*>(&object));
  EXPECT_EQ(d.getPointerZyPart(), reinterpret_cast<Zy::ZyPart*>(&object));
  EXPECT_EQ(d.getPointerZyConstraint(), nullptr);
  EXPECT_EQ(d.getPointerVoid(), nullptr);
  EXPECT_EQ(d.getValueReal(), 0.0) << "tag 10 now";
}

TEST(ZyUserData, SettersKeepTheOtherFieldsUntilCleared) {
  Zy::ZyUserData d("n");
  d.setValueBoolean(true);
  // The strict getter refuses a bool, while asInteger() on the next line converts true to 1.
  EXPECT_EQ(d.getValueInteger(), 0) << "tag 1, not 3";
  EXPECT_EQ(d.asInteger(), 1);

  d.setValueInteger(7);
  d.setValueString("x");
  EXPECT_EQ(d.getValueInteger(), 0) << "tag 2 now";
  // The text "x" holds no number and converts to 0; a result of 7 would mean that the integer set
  // earlier was still being read.
  EXPECT_EQ(d.asInteger(), 0) << "the text converts, not the integer";
  d.setValueReal(4.0);
  EXPECT_EQ(d.getValueString(), "");
  d.clearValue();
  EXPECT_EQ(d.getType(), 0);
  EXPECT_EQ(d.getName(), "n") << "the name stays";
  d.setValueBoolean(false);
  // The value set last decides: an earlier 7 or 4.0 must not show through after clearValue() and a
  // new bool.
  EXPECT_EQ(d.asInteger(), 0);

  // A setter given the entry's own current value keeps it.
  d.setValueString("self");
  d.setValueString(d.getValueString());
  EXPECT_EQ(d.getValueString(), "self");
  d.setValueZyVector3(Vector3(4, 5, 6));
  d.setValueZyVector3(d.getValueZyVector3());
  EXPECT_EQ(d.getValueZyVector3(), Vector3(4, 5, 6));
}

TEST(ZyUserData, TextConversions) {
  // Expected conversions of one text. Leading blanks are skipped, a number at the start is read
  // and the rest ignored, so "12abc" gives 12 and "abc" gives 0. The bool is true when that number
  // is not 0.
  struct Case {
    const char* text;
    int integer;
    double real;
    bool boolean;
  } cases[] = {
      {"12abc", 12, 12.0, true}, {"abc", 0, 0.0, false}, {"0", 0, 0.0, false},
      {"  -3.75", -3, -3.75, true}, {"1", 1, 1.0, true}, {"", 0, 0.0, false},
      {"true", 0, 0.0, false},  // words are not read as bools
  };
  for (const Case& k : cases) {
    const Zy::ZyUserData d("text", std::string(k.text));
    // An integer read drops the fraction: "  -3.75" gives -3 here and -3.75 as a double.
    EXPECT_EQ(d.asInteger(), k.integer) << "'" << k.text << "'";
    EXPECT_EQ(d.asDouble(), k.real) << "'" << k.text << "'";
    EXPECT_EQ(d.asBoolean(), k.boolean) << "'" << k.text << "'";
    // The text itself comes back unchanged, leading blanks included.
    EXPECT_EQ(d.asString(), k.text);
  }
}

TEST(ZyUserData, NumberConversions) {
  EXPECT_EQ(Zy::ZyUserData("r", 2.9).asInteger(), 2);
  // Together with the line above this fixes truncation towards zero: rounding would give 3 and -3,
  // and floor would give -3 here.
  EXPECT_EQ(Zy::ZyUserData("r", -2.9).asInteger(), -2);
  EXPECT_EQ(Zy::ZyUserData("r", 1e300).asInteger(), INT32_MAX) << "clamped, not undefined";
  // NaN has no nearest integer to clamp to, so it gives 0.
  EXPECT_EQ(Zy::ZyUserData("r", std::nan("")).asInteger(), 0);
  EXPECT_TRUE(Zy::ZyUserData("r", std::nan("")).asBoolean()) << "NaN is not 0";
  EXPECT_FALSE(Zy::ZyUserData("r", 0.0).asBoolean());
  EXPECT_EQ(Zy::ZyUserData("i", -5).asDouble(), -5.0);
  EXPECT_EQ(Zy::ZyUserData("b", true).asDouble(), 1.0);
  // A vector has no numeric reading: it converts to false and 0 even though its components are not
  // 0.
  EXPECT_FALSE(Zy::ZyUserData("v", Vector3(1, 1, 1)).asBoolean());
  EXPECT_EQ(Zy::ZyUserData("v", Vector3(1, 1, 1)).asInteger(), 0);
  EXPECT_EQ(Zy::ZyUserData("c", Zy::ZyColor::RED).asDouble(), 0.0);
  int object = 0;
  // A pointer converts to whether it is non-null, whatever its kind.
  EXPECT_TRUE(Zy::ZyUserData("p", static_cast<void*>(&object)).asBoolean());
  EXPECT_FALSE(Zy::ZyUserData("p", static_cast<Zy::ZyBase*>(nullptr)).asBoolean());
}

TEST(ZyUserData, StringForms) {
  EXPECT_EQ(Zy::ZyUserData("b", true).asString(), "true");
  EXPECT_EQ(Zy::ZyUserData("b", false).asString(), "false");
  EXPECT_EQ(Zy::ZyUserData("i", -17).asString(), "-17");
  EXPECT_EQ(Zy::ZyUserData("r", 0.1).asString(), "0.1");
  // Reals are written with six significant digits, so this text does not read back to the same
  // double; 0.1 comes out short for the same reason.
  EXPECT_EQ(Zy::ZyUserData("r", M_PI).asString(), "3.14159");
  EXPECT_EQ(Zy::ZyUserData("r", 1e20).asString(), "1e+20");
  // A quaternion's text leaves out the components, unlike those of a vector or a colour.
  EXPECT_EQ(Zy::ZyUserData("q", Quaternion(1, 2, 3, 4)).asString(), "ZyQuaternion(...)");
  EXPECT_EQ(Zy::ZyUserData("v", Vector3(1, 2.5, -3)).asString(), "ZyVector3(1, 2.5, -3)");
  EXPECT_EQ(Zy::ZyUserData("c", Zy::ZyColor::RED).asString(), "ZyColor(1, 0, 0, 1)");
  // rfind with position 0 can match only at the start, so this is a prefix test; the transform's
  // numbers are not compared.
  EXPECT_EQ(Zy::ZyUserData("t", Zy::ZyTransform()).asString().rfind("ZyTransform(", 0), 0u);

  // Only the label is compared, which leaves open how a null pointer itself is printed.
  const std::string part = Zy::ZyUserData("p", static_cast<Zy::ZyPart*>(nullptr)).asString();
  EXPECT_EQ(part.rfind("(ZyPart *)", 0), 0u) << part;
  int object = 0;
  const std::string base = Zy::ZyUserData("p", reinterpret_cast<Zy::ZyBase*>(&object)).asString();
  EXPECT_EQ(base.rfind("(ZyBase *)0x", 0), 0u) << base;
  // Every pointer kind: its own tag and its own label, with nothing between label and pointer.
  using Set = void (*)(Zy::ZyUserData&);
  // The lambdas capture nothing, so each converts to the plain function pointer in the table.
  const struct {
    Set set;
    int tag;
    const char* label;
  } pointerCases[] = {
      {[](Zy::ZyUserData& d) { d.setPointerVoid(nullptr); }, 8, "(void *)"},
      {[](Zy::ZyUserData& d) { d.setPointerZyAssembly(nullptr); }, 9, "(ZyAssembly *)"},
      {[](Zy::ZyUserData& d) { d.setPointerZyPart(nullptr); }, 10, "(ZyPart *)"},
      {[](Zy::ZyUserData& d) { d.setPointerZyCollisionGeometry(nullptr); }, 11, "(ZyCollisionGeometry *)"},
      {[](Zy::ZyUserData& d) { d.setPointerZyConstraint(nullptr); }, 12, "(ZyConstraint *)"},
      {[](Zy::ZyUserData& d) { d.setPointerZyAttachment(nullptr); }, 13, "(ZyAttachment *)"},
      {[](Zy::ZyUserData& d) { d.setPointerZyAttachmentPoint(nullptr); }, 14, "(ZyAttachmentPoint *)"},
      {[](Zy::ZyUserData& d) { d.setPointerZyBase(nullptr); }, 15, "(ZyBase *)"},
  };
  // One entry passes through all the setters in turn, starting as the integer 5, so each setter
  // has to replace the tag left by the one before.
  Zy::ZyUserData d("p", 5);
  for (const auto& k : pointerCases) {
    k.set(d);
    EXPECT_EQ(d.getType(), k.tag) << k.label;
    const std::string text = d.asString();
    EXPECT_EQ(text.rfind(k.label, 0), 0u) << text;
    EXPECT_NE(text[std::strlen(k.label)], ' ') << text;
    // All these pointers are null, so the result is false; the 5 stored at the start must not make
    // it true.
    EXPECT_FALSE(d.asBoolean()) << k.label;
  }
}

TEST(ZyUserData, ComparisonUsesTheNameIdsOnly) {
  const Zy::ZyUserData a("zzz-first-interned", 1), b("zzz-first-interned", 2.0);
  // Same name, but different values and kinds (1 and 2.0): still equal.
  EXPECT_TRUE(a == b);
  const Zy::ZyUserData later("aaa-interned-later", 3);  // alphabetically first, id later
  EXPECT_TRUE(a < later);
  EXPECT_FALSE(later < a);

  Zy::ZyUserData copy(later);
  EXPECT_EQ(copy.getValueInteger(), 3);
  // Renaming the copy must leave the original's name alone.
  copy.setName("renamed");
  EXPECT_EQ(copy.getName(), "renamed");
  EXPECT_EQ(later.getName(), "aaa-interned-later");
  copy = copy;
  EXPECT_EQ(copy.getValueInteger(), 3);
}
