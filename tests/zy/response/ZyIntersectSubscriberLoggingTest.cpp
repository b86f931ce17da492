// The contact log: its configuration file and the names of its log files, the warnings of a
// configuration that cannot be used, the texts of a contact material, and the log a universe
// keeps when the environment variable names a configuration; on u/v-grid terrain, a text per
// contact with the terrain's material there.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyContactMaterial>
#include <Zy/ZyFrame>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyIntersectSubscriberLogging>
#include <Zy/ZyMaterial>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyPlane>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZySmartPtr>
#include <Zy/ZyTriangleMeshUVGrid>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "QelcContact.h"
#include "QelcModelPair.h"
#include "support/BridgeScene.h"
#include "support/DumpText.h"
#include "support/LogCapture.h"
#include "support/UVGridMesh.h"

namespace {

using Zy::ZyIntersectSubscriberLogging;
using Zy::ZyMaterialBase;
using Zy::ZyUniverse;

// The tests set and restore the environment through this name. The expected warnings spell the
// name out as a literal, so the first config test also pins its text, and a renamed variable shows
// up there first.
const char* const kVariable = ZyIntersectSubscriberLogging::kEnvVariableName;

// The temporary stream is destroyed at the end of its statement, which closes the file, so the
// text is on disk before the path is returned. Each call asks for the same file name, so a test
// finishes with one config and removes it before it writes the next.
std::string writeConfig(const std::string& text) {
  const std::string path = ZyTest::tempPath("zy_contact_log.cfg");
  std::ofstream(path) << text;
  return path;
}

// Cuts the text at each newline and drops the newlines. An unfinished last line is not returned
// but reported as a failure: "a\nb\n" gives two lines, while "a\nb" gives only "a" and fails
// because start is 2 and the size is 3. An empty text gives no lines and passes.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "the last line ends with a newline";
  return lines;
}

// Sets the environment variable for the life of the object and puts the old value back.
class ScopedVariable {
 public:
  // A null value unsets the variable, which is a different state from setting it to "". The old
  // value is copied into a string before the change, because the pointer from getenv need not
  // survive a later setenv or unsetenv.
  explicit ScopedVariable(const char* value) {
    if (const char* old = std::getenv(kVariable)) mOld = old;
    if (value)
      ::setenv(kVariable, value, 1);
    else
      ::unsetenv(kVariable);
  }
  // Restores "not set" as well as a value: a variable that was absent before is unset again, and
  // one that held "" gets "" back.
  ~ScopedVariable() {
    if (mOld)
      ::setenv(kVariable, mOld->c_str(), 1);
    else
      ::unsetenv(kVariable);
  }

 private:
  // Empty when the variable was not set at construction.
  std::optional<std::string> mOld;
};

// What print writes through a logger configured with the given detail level.
template <class Print>
std::string writtenAt(int level, Print&& print) {
  const std::string stem = ZyTest::tempPath("zy_contact_texts");
  const std::string config = writeConfig("filename: " + stem + ".txt\ndetail_level: " + std::to_string(level));
  // The counter is static and shared by all loggers, so it has to be reset before a test can
  // predict a file name. From 0, the next logger writes to the stem followed by "0.txt".
  ZyIntersectSubscriberLogging::sCnt = 0;
  {
    // The inner block ends the logger before the file is read, so the result does not depend on
    // text the logger still holds back.
    ZyIntersectSubscriberLogging logger(config.c_str());
    EXPECT_TRUE(logger.isValid());
    EXPECT_EQ(logger.getDetailLevel(), level);
    print(logger);
  }
  const std::string text = ZyTest::readFile(stem + "0.txt");
  std::remove((stem + "0.txt").c_str());
  std::remove(config.c_str());
  return text;
}

// Each case builds one logger and checks the level it settled on. A number from 0 up is taken as
// it is, a word that begins with "terse" gives 0, and an absent line, a negative number or any
// other word gives 1.
TEST(ZyIntersectSubscriberLoggingConfigTest, TheDetailLevelAndANumberedFileComeFromTheConfig) {
  EXPECT_STREQ(kVariable, "PELMISK_ZYCONTACT_LOGGING");
  const std::string stem = ZyTest::tempPath("zy_contacts");
  struct Case {
    const char* detail;  // the second line, none when null
    int level;
  };
  const Case cases[] = {{nullptr, 1},
                        {"detail_level: 0", 0},
                        {"detail_level: terse", 0},
                        {"detail_level: tersely", 0},
                        {"detail_level: -1", 1},
                        {"detail_level: loud", 1},
                        {"detail_level: verbose", 1},
                        {"detail_level:   3", 3}};
  ZyIntersectSubscriberLogging::sCnt = 0;
  // Mirrors the logger's own static counter. It is raised once per case, so the eight cases expect
  // the numbers 0 to 7 and both counters stand at 8 at the end; a logger that took two numbers or
  // none would break the names from the next case on.
  unsigned counter = 0;
  for (const Case& c : cases) {
    const std::string config =
        writeConfig("filename: " + stem + ".txt\n" + (c.detail ? std::string(c.detail) + "\n" : std::string()));
    const std::string expected = stem + std::to_string(counter++) + ".txt";
    {
      ZyIntersectSubscriberLogging logger(config.c_str());
      EXPECT_TRUE(logger.isValid()) << (c.detail ? c.detail : "no detail line");
      EXPECT_EQ(logger.getDetailLevel(), c.level) << (c.detail ? c.detail : "no detail line");
      EXPECT_EQ(logger.getLogFileName(), expected);
      EXPECT_TRUE(logger.getLogging());
    }
    // Nothing was logged, so finding the file shows that the constructor creates it and does not
    // wait for the first contact.
    struct stat info;
    EXPECT_EQ(::stat(expected.c_str(), &info), 0) << expected << " was created";
    std::remove(expected.c_str());
    std::remove(config.c_str());
  }
  EXPECT_EQ(ZyIntersectSubscriberLogging::sCnt.load(), counter);
}

// The counter goes before the extension of the last path component, or at the end.
TEST(ZyIntersectSubscriberLoggingConfigTest, ANameWithoutAnExtensionTakesTheCounterAtItsEnd) {
  // The folder name has a dot of its own. A search for the extension over the whole path would
  // find that dot for "/log" and put the number into the folder name; the expected result is
  // "/log7" inside the unchanged folder.
  const std::string folder = ZyTest::tempPath("zy_log.d");
  ::mkdir(folder.c_str(), 0700);
  struct Case {
    std::string name, expected;
  };
  // A word of at most 99 characters: a longer name is cut there, before its extension.
  const std::string longName = folder + "/" + std::string(110, 'x');
  // The cut after 99 characters has to fall among the x's for the last case to mean anything. With
  // a longer temporary path the cut would hit the folder name, so the test stops here instead.
  ASSERT_LT(folder.size() + 1, 99u);
  // The numbers run on from case to case: 7, 8, 9 and then 10. Only the last dot counts, so
  // "log.old.txt" becomes "log.old8.txt", and a lone final dot is still an extension. The long
  // name loses its ".txt" in the cut, so its number goes at the very end.
  const Case cases[] = {{folder + "/log", folder + "/log7"},
                        {folder + "/log.old.txt", folder + "/log.old8.txt"},
                        {folder + "/log.", folder + "/log9."},
                        {longName + ".txt", longName.substr(0, 99) + "10"}};
  ZyIntersectSubscriberLogging::sCnt = 7;
  for (const Case& c : cases) {
    const std::string config = writeConfig("filename: " + c.name);
    {
      ZyIntersectSubscriberLogging logger(config.c_str());
      EXPECT_TRUE(logger.isValid()) << c.name;
      EXPECT_EQ(logger.getLogFileName(), c.expected);
    }
    std::remove(c.expected.c_str());
    std::remove(config.c_str());
  }
  ::rmdir(folder.c_str());
}

// Loggers made at once on several threads (one universe each) take distinct numbers.
TEST(ZyIntersectSubscriberLoggingConfigTest, LoggersMadeOnSeveralThreadsTakeDistinctNumbers) {
  const std::string stem = ZyTest::tempPath("zy_threaded_contacts");
  const std::string config = writeConfig("filename: " + stem + ".txt\n");
  constexpr unsigned kThreads = 8;
  ZyIntersectSubscriberLogging::sCnt = 0;
  // Sized before the threads start, so that each thread assigns only its own element and the
  // vector never reallocates under them. The index is captured by value because the loop changes
  // it while threads are already running.
  std::vector<std::string> names(kThreads);
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      ZyIntersectSubscriberLogging logger(config.c_str());
      names[i] = logger.getLogFileName();
    });
  // Both the counter and the names are read only after every thread has ended. Which thread gets
  // which number is left to chance.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ZyIntersectSubscriberLogging::sCnt.load(), kThreads);
  std::set<std::string> expected;
  for (unsigned i = 0; i < kThreads; ++i) expected.insert(stem + std::to_string(i) + ".txt");
  // Compared as sets, since the order is arbitrary. A number handed out twice would leave fewer
  // than eight distinct names and so fail.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
  for (const std::string& name : expected) std::remove(name.c_str());
  std::remove(config.c_str());
}

// Covers each way a config can fail: no path, an empty path, a file that does not exist, a wrong
// first entry, a folder and an endless device. Each must give its own warning and a logger that
// refuses to register.
TEST(ZyIntersectSubscriberLoggingConfigTest, AConfigThatCannotBeUsedIsAWarningAndLeavesTheLoggerInvalid) {
  const std::string missing = ZyTest::tempPath("zy_no_such_config");
  // Both entries are valid by themselves; only their order is wrong, because the file name has to
  // come first.
  const std::string wrongFirst = writeConfig("detail_level: 0\nfilename: log.txt\n");
  const std::string folder = ZyTest::tempPath("zy_config_folder");
  ::mkdir(folder.c_str(), 0700);
  struct Case {
    const char* path;
    std::string warning;
  };
  // The texts for null and "" differ only between the parentheses: a null path is shown as one
  // blank, an empty one as nothing.
  const Case cases[] = {
      {nullptr,
       "The config file name is invalid or NULL ( ). Check the environment variable (PELMISK_ZYCONTACT_LOGGING)"},
      {"", "The config file name is invalid or NULL (). Check the environment variable (PELMISK_ZYCONTACT_LOGGING)"},
      {missing.c_str(),
       "Cannot open config file (" + missing + "). Check the environment variable (PELMISK_ZYCONTACT_LOGGING)"},
      {wrongFirst.c_str(),
       "The first entry in the config file *(" + wrongFirst + ") must be \"filename: myLoggingFileName\""},
      // Opened, but reading fails.
      {folder.c_str(),
       "Cannot open config file (" + folder + "). Check the environment variable (PELMISK_ZYCONTACT_LOGGING)"},
      // Endless: only its start is read.
      {"/dev/zero", "The first entry in the config file *(/dev/zero) must be \"filename: myLoggingFileName\""},
  };
  for (const Case& c : cases) {
    // The capture has to exist before the logger, because the warning is given while the logger is
    // being constructed.
    ZyTest::LogCapture capture(Zy::kLogWarn);
    ZyIntersectSubscriberLogging logger(c.path);
    EXPECT_FALSE(logger.isValid());
    EXPECT_TRUE(capture.contains(c.warning, Zy::kLogWarn)) << c.warning;
    // The result for a null universe is 2 even though this logger is invalid as well. An invalid
    // logger with a real universe gives 1, as the registration test expects, so the universe is
    // checked first.
    EXPECT_EQ(logger.registerLogging(nullptr), 2);
    EXPECT_EQ(logger.unregisterLogging(nullptr), 2);
  }
  std::remove(wrongFirst.c_str());
  ::rmdir(folder.c_str());
  // A log that cannot be created still uses up its number.
  const std::string unwritable = writeConfig("filename: /nonexistent-folder/log.txt\n");
  // Starting at 4, the name that cannot be created is log4.txt and the counter must stand at 5
  // afterwards. The warning quotes the numbered name in both places, not the name as written in
  // the config.
  ZyIntersectSubscriberLogging::sCnt = 4;
  ZyTest::LogCapture capture(Zy::kLogWarn);
  ZyIntersectSubscriberLogging logger(unwritable.c_str());
  EXPECT_FALSE(logger.isValid());
  EXPECT_TRUE(capture.contains("Cannot create file (/nonexistent-folder/log4.txt) for logging value. (See \"filename: "
                               "/nonexistent-folder/log4.txt\" in config file " +
                                   unwritable,
                               Zy::kLogWarn));
  EXPECT_EQ(ZyIntersectSubscriberLogging::sCnt.load(), 5u);
  std::remove(unwritable.c_str());
}

// The texts of one contact material at both detail levels.
TEST(ZyIntersectSubscriberLoggingTextTest, AContactMaterialIsWrittenWithItsFrictionDirections) {
  Zy::ZyContactMaterial material;
  // The linear axis stands for both the primary and the secondary one, so it is set first. Set
  // after the next line, it would turn the primary axis back to no friction and the expected "1
  // direction" would be lost.
  material.setFrictionModel(ZyMaterialBase::kFrictionAxisLinear, ZyMaterialBase::kFrictionModelNone);
  material.setFrictionModel(ZyMaterialBase::kFrictionAxisLinearPrimary, ZyMaterialBase::kFrictionModelScaledBox);
  material.setFrictionCoefficient(ZyMaterialBase::kFrictionAxisLinearPrimary, 0.5);
  material.setSlip(ZyMaterialBase::kFrictionAxisLinearPrimary, 0.0);
  material.setSlide(ZyMaterialBase::kFrictionAxisLinearPrimary, 0.25);
  material.setStaticFrictionScale(ZyMaterialBase::kFrictionAxisLinearPrimary, 1.0);
  material.setRestitution(0.5);
  material.setRestitutionThreshold(0.125);
  material.setCompliance(1e-8);
  material.setDamping(2.0);
  material.setAdhesiveForce(0.0);
  // Indexed by detail level, so the two texts can be compared after both loggers have closed their
  // files.
  std::string written[2];
  for (int level : {0, 1})
    written[level] = writtenAt(level, [&](const ZyIntersectSubscriberLogging& logger) {
      logger.printContactMaterial(&material);
      logger.printFrictionModel(&material, ZyMaterialBase::kFrictionAxisLinearSecondary);
      logger.printContactMaterial(nullptr);
    });
  // Three calls make up this text. The material itself contributes only ", 1 direction" at level
  // 0, the secondary axis its name and model, and the null material "No contact material", which
  // has no separator before it.
  EXPECT_EQ(written[0], ", 1 direction, Linear Secondary, Friction Model NoneNo contact material");
  // At level 1 the direction is followed by the primary axis with its friction values, then by
  // restitution, threshold, compliance, damping and adhesive force, in that order. Each number is
  // right-aligned in 16 characters, so a change of width or order breaks the comparison.
  EXPECT_EQ(written[1],
            ", 1 direction, Linear Primary, Friction Model Scaled Box,              0.5, slip,                 0, "
            "slide,             0.25, static friction scale,                1,              0.5,            0.125,"
            "            1e-08,                2,                0"
            ", Linear Secondary, Friction Model None"
            "No contact material");
}

// The friction type from the two linear axes: the axes' texts at level 1 only, axis 0 also when
// only axis 1 has friction; any level other than 1 writes like level 0.
TEST(ZyIntersectSubscriberLoggingTextTest, TheFrictionTypeNamesTheLinearAxesThatHaveFriction) {
  const auto none = ZyMaterialBase::kFrictionModelNone;
  const auto box = ZyMaterialBase::kFrictionModelBox;
  // Fifteen blanks and a one-digit value fill a column of 16 characters.
  const std::string pad(15, ' ');
  const std::string boxText = ", Friction Model Box, " + pad + "3, slip,  " + pad + "0, slide, " + pad +
                              "0, static friction scale, " + pad + "1";
  struct Case {
    ZyMaterialBase::FrictionModel primary, secondary;
    std::string terse, verbose;
  };
  const Case cases[] = {
      {none, none, ", None", ", None"},
      {box, box, ", 2 directions",
       ", 2 directions, Linear Primary" + boxText + ", Linear Secondary" + boxText},
      {box, none, ", 1 direction", ", 1 direction, Linear Primary" + boxText},
      {none, box, ", 1 direction", ", 1 direction, Linear Primary, Friction Model None"},
  };
  for (const Case& c : cases) {
    Zy::ZyContactMaterial material;
    const auto linear = ZyMaterialBase::kFrictionAxisLinear;
    // These values are set once on the linear axis and reach both directions, which is why the
    // same text is expected for the primary and the secondary axis. The models are set on each
    // direction separately afterwards.
    material.setBoxFrictionForce(linear, 3.0);
    material.setSlip(linear, 0.0);
    material.setSlide(linear, 0.0);
    material.setStaticFrictionScale(linear, 1.0);
    material.setFrictionModel(ZyMaterialBase::kFrictionAxisLinearPrimary, c.primary);
    material.setFrictionModel(ZyMaterialBase::kFrictionAxisLinearSecondary, c.secondary);
    for (int level : {0, 1, 3})
      EXPECT_EQ(writtenAt(level, [&](const ZyIntersectSubscriberLogging& l) { l.printFrictionType(&material); }),
                level == 1 ? c.verbose : c.terse)
          << "models " << c.primary << ", " << c.secondary << ", level " << level;
  }
}

// Every friction model's text at both levels, on the angular normal axis.
TEST(ZyIntersectSubscriberLoggingTextTest, EachFrictionModelHasItsText) {
  // Two blanks after "slip,", then each value right-aligned in 16.
  const std::string pad(15, ' ');
  const std::string slip = ", slip,  " + pad + "0, slide, " + pad + "0, static friction scale, " + pad + "1";
  struct Case {
    ZyMaterialBase::FrictionModel model;
    std::string terse, verbose;
  };
  // The model decides which number the verbose text shows. The box and the two proportional models
  // show the friction force, 3; the two scaled models show the coefficient, 0.5; neutral and none
  // show no numbers at all, not even slip and slide.
  const Case cases[] = {
      {ZyMaterialBase::kFrictionModelBox, ", Friction Model Box", ", Friction Model Box,                3" + slip},
      {ZyMaterialBase::kFrictionModelScaledBox, ", Friction Model Scaled Box",
       ", Friction Model Scaled Box,              0.5" + slip},
      {ZyMaterialBase::kFrictionModelBoxProportionalLow, ", Friction Model Box proportional Low, max accel",
       ", Friction Model Box proportional Low,                3" + slip},
      {ZyMaterialBase::kFrictionModelBoxProportionalHigh, ", Friction Model Box proportional High",
       ", Friction Model Box proportional High,                3" + slip},
      {ZyMaterialBase::kFrictionModelScaledBoxFast, ", Friction Model Scaled Box Fast",
       ", Friction Model Scaled Box Fast,              0.5" + slip},
      {ZyMaterialBase::kFrictionModelNeutral, ", Friction Model Neutral", ", Friction Model Neutral"},
      {ZyMaterialBase::kFrictionModelNone, ", Friction Model None", ", Friction Model None"},
  };
  for (const Case& c : cases) {
    Zy::ZyContactMaterial material;
    const auto axis = ZyMaterialBase::kFrictionAxisAngularNormal;
    material.setFrictionModel(axis, c.model);
    // Force and coefficient are both set for every model and differ, so a model that prints the
    // wrong one of them is noticed.
    material.setBoxFrictionForce(axis, 3.0);
    material.setFrictionCoefficient(axis, 0.5);
    material.setSlip(axis, 0.0);
    material.setSlide(axis, 0.0);
    material.setStaticFrictionScale(axis, 1.0);
    for (int level : {0, 1})
      EXPECT_EQ(writtenAt(level, [&](const ZyIntersectSubscriberLogging& l) { l.printFrictionModel(&material, axis); }),
                ", Angular Normal" + (level ? c.verbose : c.terse))
          << "model " << c.model << ", level " << level;
  }
}

// A line needs a touching result; one over free geometries outside any universe names none.
TEST(ZyIntersectSubscriberLoggingTextTest, OnlyATouchingResultIsWrittenAndAFreePairHasNoUniverse) {
  // The frame has to exist before the geometries are made and is released only after they are
  // deleted. It also supplies the clock for the time at the start of a line.
  Zy::ZyFrame::instance();
  const std::string stem = ZyTest::tempPath("zy_free_pair");
  const std::string config = writeConfig("filename: " + stem + ".txt\ndetail_level: terse\n");
  ZyIntersectSubscriberLogging::sCnt = 0;
  auto* a = new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
  auto* b = new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
  a->getGeometry()->setName("A");
  b->getGeometry()->setName("B");
  // The pair is filled in by hand on the stack with the two models, so there is no pair to destroy
  // later. It has to outlive the view, which reads the models through the record.
  QelcModelPair pair = {};
  pair.modelA = a->getQelcModel();
  pair.modelB = b->getQelcModel();
  QelcIntersectResult record;
  QelcIntersectResultInit(&record);
  record.pair = &pair;
  {
    ZyIntersectSubscriberLogging logger(config.c_str());
    // The view reads the record at each call and keeps no state of its own. That is why setting
    // intersectReturn further down is enough to make this same view count as touching.
    Zy::ZyIntersectResult view(&record, 0, 0);
    logger.notifyIntersect(ZyUniverse::kFirstIntersection, &view, nullptr);
    logger.notifyDisjoint(ZyUniverse::kDisjoint, &view);
    record.intersectReturn = 1;
    logger.notifyIntersect(ZyUniverse::kFirstIntersection, &view, nullptr);
    // Of the four notifications only the third may leave a line: the first two come before the
    // result is touching, and the last comes after logging was switched off.
    logger.setLogging(false);
    logger.notifyIntersect(ZyUniverse::kStillIntersecting, &view, nullptr);
  }
  const std::vector<std::string> lines = linesOf(ZyTest::readFile(stem + "0.txt"));
  ASSERT_EQ(lines.size(), 1u);
  // Neither geometry has a universe or a material, so all three of those fields read "none". The
  // text for the contact material follows the last "none" directly, without a comma.
  const std::regex line(R"( *[0-9]+\.[0-9]{6}, none, A, none, B, noneNo contact material)");
  EXPECT_TRUE(std::regex_match(lines[0], line)) << lines[0];
  std::remove((stem + "0.txt").c_str());
  std::remove(config.c_str());
  delete a;
  delete b;
  Zy::ZyFrame::release();
}

// A universe made while the variable names a configuration keeps a log of its rigid-body pairs.
class ZyIntersectSubscriberLoggingUniverseTest : public ZyTest::BridgeScene {
 protected:
  // The counter and the variable have to be ready before the base class runs, because that is
  // where the universe is made and a universe looks at the variable only then. The universe's name
  // can follow later, since it is needed only once a line is written.
  void SetUp() override {
    stem = ZyTest::tempPath("zy_universe_contacts");
    config = writeConfig("filename: " + stem + ".txt\ndetail_level: 0\n");
    ZyIntersectSubscriberLogging::sCnt = 0;
    variable.emplace(config.c_str());
    BridgeScene::SetUp();
    universe->setName("U");
  }
  // The universe goes first, which closes its log; only then are the variable restored and the
  // files removed. A test that reads the log calls the base tear-down itself beforehand, so here
  // it can run a second time.
  void TearDown() override {
    BridgeScene::TearDown();
    variable.reset();
    std::remove(config.c_str());
    std::remove((stem + "0.txt").c_str());
  }
  // Records the shapes' names of each touching result in pair order.
  struct PairOrder : ZyUniverse::IntersectSubscriber {
    // One entry per notification, in calling order, so that entry i belongs to line i of the log.
    std::vector<std::string> names;
    void notifyDisjoint(ZyUniverse::eIntersectEventType, Zy::ZyIntersectResult*) override {}
    void notifyIntersect(ZyUniverse::eIntersectEventType, Zy::ZyIntersectResult* r,
                         Zy::ZyDynamicsResponseInput*) override {
      Zy::ZyCollisionGeometry *a = nullptr, *b = nullptr;
      r->getCollisionGeometryPair(&a, &b);
      // The pair may arrive in either order, so the names are recorded as they come. The entry is
      // the middle of a log line, "Ground, rough, Crate" for example; the test adds the time and
      // universe before it and the second material after it.
      names.push_back(std::string(a->getGeometry()->getName()) + ", rough, " + b->getGeometry()->getName());
    }
  };
  // Returns a new material that the caller has to take over; the test holds it in a smart pointer.
  // Friction on the linear axis covers both directions, hence "2 directions" at the end of each
  // expected line.
  Zy::ZyMaterial* rough() {
    auto* material = new Zy::ZyMaterial;
    material->setName("rough");
    material->setFrictionModel(ZyMaterialBase::kFrictionAxisLinear, ZyMaterialBase::kFrictionModelScaledBox);
    return material;
  }

  std::string stem, config;
  // Optional because the variable has to be set in the middle of SetUp and put back in the middle
  // of TearDown, not when the fixture object is created and destroyed.
  std::optional<ScopedVariable> variable;
};

TEST_F(ZyIntersectSubscriberLoggingUniverseTest, ABoxRestingOnAPlaneWritesOneLinePerStepUntilSwitchedOff) {
  EXPECT_TRUE(universe->isLoggingCollisionValid());
  // No test has added a subscriber yet, so a list under this key shows that the universe
  // registered its own logger.
  ASSERT_NE(bridge->getIntersectSubscriberList(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody,
                                               ZyUniverse::kFirstIntersection),
            nullptr);
  Zy::ZyPart* ground = add(new Zy::ZyPlane, ZyTest::at(0.0, 0.0, 0.0), 0.0);
  // The box has an edge of 1 and its centre at 0.49, so its lower face is at -0.01. It overlaps
  // the plane by 0.01 and touches from the first step on.
  Zy::ZyPart* box = add(new Zy::ZyBox(1.0, 1.0, 1.0), ZyTest::at(0.0, 0.0, 0.49), 1.0);
  geometryOf(ground)->getGeometry()->setName("Ground");
  geometryOf(box)->getGeometry()->setName("Crate");
  Zy::ZySmartPtr<Zy::ZyMaterial> material = rough();
  geometryOf(ground)->setMaterial(material.get());
  geometryOf(box)->setMaterial(material.get());
  // Subscribed to both events, because the first touching step is reported as a first intersection
  // and the following ones as still intersecting.
  PairOrder order;
  for (auto type : {ZyUniverse::kFirstIntersection, ZyUniverse::kStillIntersecting})
    universe->addIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody, type, &order, 5);
  step(4);
  EXPECT_TRUE(universe->setLoggingCollision(false));
  step(2);
  for (auto type : {ZyUniverse::kFirstIntersection, ZyUniverse::kStillIntersecting})
    universe->removeIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody, type, &order);
  // Four logged steps and two after the switch make six entries here but only four lines in the
  // file. The six show that the contact went on, so the two absent lines are due to the switch
  // alone.
  ASSERT_EQ(order.names.size(), 6u);
  BridgeScene::TearDown();  // the universe's end closes the log
  const std::vector<std::string> lines = linesOf(ZyTest::readFile(stem + "0.txt"));
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(" *[0-9]+\\.[0-9]{6}, U, " + order.names[i] +
                                                      ", rough, 2 directions")))
        << lines[i];
  universe = nullptr;
}

// Free geometries of a universe are logged under their own universe.
TEST_F(ZyIntersectSubscriberLoggingUniverseTest, TwoFreeGeometriesAreLoggedUnderTheirUniverse) {
  // These geometries are on no part, so the "U" in their lines has to come from the universe they
  // were added to directly. The boxes have edges of 1 and centres 0.9 apart, which makes them
  // overlap by 0.1.
  auto* a = new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
  auto* b = new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
  b->setTransformAbsolute(ZyTest::at(0.0, 0.0, 0.9));
  ASSERT_TRUE(universe->addCollisionGeometry(a));
  ASSERT_TRUE(universe->addCollisionGeometry(b));
  a->getGeometry()->setName("A");
  b->getGeometry()->setName("B");
  step(2);
  BridgeScene::TearDown();
  const std::vector<std::string> lines = linesOf(ZyTest::readFile(stem + "0.txt"));
  ASSERT_EQ(lines.size(), 2u);
  // Either order of the pair is accepted, and no material was given, so the pattern leaves the
  // material fields and everything after them open.
  for (const std::string& line : lines)
    EXPECT_TRUE(std::regex_match(line, std::regex(" *[0-9]+\\.[0-9]{6}, U, (A, [^,]*, B|B, [^,]*, A), [^,]*, .*")))
        << line;
}

// A logger of the application's own: registered, it writes a line per step; unregistered,
// nothing; without a log file it registers nowhere.
class ZyIntersectSubscriberLoggingRegisterTest : public ZyTest::BridgeScene {};

TEST_F(ZyIntersectSubscriberLoggingRegisterTest, ARegisteredLoggerWritesUntilUnregistered) {
  add(new Zy::ZyPlane, ZyTest::at(0.0, 0.0, 0.0), 0.0);
  add(new Zy::ZyBox(1.0, 1.0, 1.0), ZyTest::at(0.0, 0.0, 0.49), 1.0);
  const std::string stem = ZyTest::tempPath("zy_registered_contacts");
  const std::string config = writeConfig("filename: " + stem + ".txt\n");
  ZyIntersectSubscriberLogging::sCnt = 0;
  {
    ZyIntersectSubscriberLogging logger(config.c_str());
    ZyTest::LogCapture quiet(Zy::kLogWarn);
    // Made after the good logger, so it cannot take number 0 from it, and under a capture, so that
    // its warning stays out of the test output.
    ZyIntersectSubscriberLogging invalid(nullptr);
    EXPECT_EQ(invalid.registerLogging(universe), 1);
    EXPECT_EQ(invalid.unregisterLogging(universe), 1);
    // Checked between the refused registration and the good one: the invalid logger must not have
    // left a subscriber behind.
    EXPECT_FALSE(bridge->mayHaveSubscribers());
    EXPECT_EQ(logger.registerLogging(universe), 0);
    step(3);
    EXPECT_EQ(logger.unregisterLogging(universe), 0);
    step(2);
  }
  // Three steps while registered give three lines; the two steps after unregistering add none.
  EXPECT_EQ(linesOf(ZyTest::readFile(stem + "0.txt")).size(), 3u);
  std::remove((stem + "0.txt").c_str());
  std::remove(config.c_str());
}

// Two boxes ("A", "B", steel) resting on a u/v-grid terrain (clay) of 6 x 6 cells of 1 m from
// (-3, -3): A over the four cells i 1..2, j 2..3, B over i 3..4, j 2..3. A terrain pair writes
// the time and universe once, then for each contact the pair text with the terrain's material
// at that contact's triangle, and its contact material.
class ZyIntersectSubscriberLoggingTerrainTest : public ZyTest::BridgeScene {
 protected:
  void SetUp() override {
    BridgeScene::SetUp();
    universe->setName("U");
    auto* shape = new Zy::ZyTriangleMeshUVGrid();
    ZyTest::fillGrid(*shape, 6, 6, 1.0, -3.0, -3.0);
    ASSERT_TRUE(shape->createTerrain(0, 1, 6, 6, 2, 5, 20, 0.0, nullptr));
    shape->setName("Terrain");
    terrain = geometryOf(add(shape, ZyTest::at(0.0, 0.0, 0.0), 0.0));
    Zy::ZyMaterialTable* table = universe->getRigidBodyResponseModel()->getMaterialTable();
    const char* names[] = {"mud", "rock", "clay", "steel"};
    for (int i = 0; i < 4; ++i) {
      // The material lives only for one turn of the loop, so the pointer returned by the table is
      // kept and used from then on, never the address of m.
      Zy::ZyMaterial m;
      m.setName(names[i]);
      materials[i] = table->registerMaterial(&m);
    }
    // Each terrain material's contact with steel: no friction, a restitution of its own.
    for (int i = 0; i < 3; ++i) {
      Zy::ZyContactMaterial* c = table->getContactMaterial(materials[i], materials[3]);
      ASSERT_NE(c, nullptr);
      c->setFrictionModel(ZyMaterialBase::kFrictionAxisLinear, ZyMaterialBase::kFrictionModelNone);
      // Gives 0.25 for mud, 0.5 for rock and 0.75 for clay. At level 1 the restitution is part of
      // the line, so a line with the right material name but the wrong contact material still
      // fails.
      c->setRestitution(0.25 * (i + 1));
    }
    terrain->setMaterial(materials[2]);
    // A spans x from -1.5 to -0.5, which lies 1.5 to 2.5 from the grid's edge at -3 and so in
    // cells 1 and 2; B spans 0.7 to 1.7 and lies in cells 3 and 4. Both span y from -0.3 to 0.7,
    // in cells 2 and 3. Moving a box means changing underA as well.
    for (const char* name : {"A", "B"}) {
      Zy::ZyCollisionGeometry* box =
          geometryOf(add(new Zy::ZyBox(1.0, 1.0, 1.0), ZyTest::at(name[0] == 'A' ? -1.0 : 1.2, 0.2, 0.49), 1.0));
      box->getGeometry()->setName(name);
      box->setMaterial(materials[3]);
    }
  }

  // The cell of a triangle of the grid (two triangles per cell, row after row).
  static bool underA(int triangle) {
    // Triangle 28 is in cell 14, which is i 2, j 2 and so under A; triangle 30 is in cell 15,
    // which is i 3, j 2 and so not. In all, the triangles under A are 26 to 29 and 38 to 41.
    const int cell = triangle / 2, i = cell % 6, j = cell / 6;
    return i >= 1 && i <= 2 && j >= 2 && j <= 3;
  }

  // The expected line, each @ standing for a time (the frame's clock, "%8f").
  static bool matches(const std::string& line, const std::string& expected) {
    // Escaping comes first, so that dots and other special characters in the expected text match
    // only themselves. The time pattern is put in for each @ afterwards; in the other order its
    // own special characters would be escaped too.
    const std::string literal = std::regex_replace(expected, std::regex(R"([.^$|()\[\]{}*+?\\])"), "\\$&");
    return std::regex_match(line, std::regex(std::regex_replace(literal, std::regex("@"), " *[0-9]+\\.[0-9]{6}")));
  }

  // What the logger should write for each touching result, times as @, given the name of the
  // terrain's material under each box; recorded when the result is handed out.
  struct Expected : ZyUniverse::IntersectSubscriber {
    // Borrowed from the universe's response model, not owned. It has to be set before the first
    // notification, which reads it without a check.
    const Zy::ZyMaterialTable* table = nullptr;
    std::string underA, underB;
    int level = 0;
    std::vector<std::string> lines;
    std::vector<int> contacts;
    void notifyDisjoint(ZyUniverse::eIntersectEventType, Zy::ZyIntersectResult*) override {}
    void notifyIntersect(ZyUniverse::eIntersectEventType, Zy::ZyIntersectResult* r,
                         Zy::ZyDynamicsResponseInput*) override {
      // The logger writes a line only for touching results, so the same condition here keeps the
      // two lists the same length.
      if (!r->isPairTouching()) return;
      Zy::ZyCollisionGeometry* cg[2] = {nullptr, nullptr};
      r->getCollisionGeometryPair(&cg[0], &cg[1]);
      // The terrain may be on either side of the pair. It is told from the boxes by its first
      // letter, "T" against "A" and "B", so a box whose name begins with T would be mistaken for
      // it.
      const int boxSide = cg[0]->getGeometry()->getName()[0] == 'T' ? 1 : 0;
      const std::string box = cg[boxSide]->getGeometry()->getName();
      const std::string& ground = box == "A" ? underA : underB;
      const Zy::ZyContactMaterial* c =
          table->getContactMaterial(table->getMaterial(ground.c_str()), cg[boxSide]->getMaterial());
      // Five values, each a comma, a blank and a column of 16, take 90 characters and a
      // terminator, which fits in 128.
      char values[128];
      std::snprintf(values, sizeof values, ", %16.6g, %16.6g, %16.6g, %16.6g, %16.6g", c->getRestitution(),
                    c->getRestitutionThreshold(), c->getCompliance(), c->getDamping(), c->getAdhesiveForce());
      std::string side[2];
      side[boxSide] = box + ", steel";
      side[1 - boxSide] = "Terrain, " + ground;
      const std::string one = "@, U, " + side[0] + ", " + side[1] + ", None" + (level == 1 ? values : "");
      std::string line = "@, U";
      // Each contact's text begins with its own time and follows the previous one without a
      // separator. A pair with four contacts therefore has five times in one line: the one at the
      // start and one per contact.
      for (int i = 0; i < r->getContactCount(); ++i) line += one;
      lines.push_back(line);
      contacts.push_back(r->getContactCount());
    }
  };

  Zy::ZyCollisionGeometry* terrain = nullptr;
  Zy::ZyMaterial* materials[4] = {};
};

TEST_F(ZyIntersectSubscriberLoggingTerrainTest, EachContactIsWrittenWithTheTerrainMaterialAtItsTriangle) {
  Zy::ZyGeometry* shape = terrain->getGeometry();
  const int triangles = static_cast<Zy::ZyTriangleMeshUVGrid*>(shape)->getTriangleCount();
  ASSERT_EQ(triangles, 72);
  struct Case {
    const char* name;
    // A size of 72 covers the whole grid. With 2, only the triangles of cell 0 are covered; the
    // lowest triangle under a box is 26, so each contact falls outside the map and the terrain's
    // own clay applies.
    int mapSize;  // rock everywhere, mud under A within the map
    std::string underA, underB;
  };
  // A map too short for the boxes' triangles, or none, leaves the terrain's own material.
  const Case cases[] = {{"a map of every triangle", triangles, "mud", "rock"},
                        {"a map of the first two triangles", 2, "clay", "clay"},
                        {"no map", 0, "clay", "clay"}};
  const std::string stem = ZyTest::tempPath("zy_terrain_contacts");
  ZyIntersectSubscriberLogging::sCnt = 0;
  // Follows the logger's counter, which is reset only once above. Three cases at two levels each
  // use the files 0 to 5, one logger per turn.
  unsigned file = 0;
  for (const Case& c : cases) {
    shape->createMaterialMap(c.mapSize, materials[1]);
    for (int t = 0; t < c.mapSize; ++t)
      if (underA(t)) {
        ASSERT_TRUE(shape->setMaterial(t, materials[0]));
      }
    for (int level : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
      const std::string config = writeConfig("filename: " + stem + ".txt\ndetail_level: " + std::to_string(level));
      // Made anew for each level, so that its lines match one log file. It is registered under the
      // same IDs and events as the logger, which lets entry i be compared with line i.
      Expected expected;
      expected.table = universe->getRigidBodyResponseModel()->getMaterialTable();
      expected.underA = c.underA;
      expected.underB = c.underB;
      expected.level = level;
      for (auto type : {ZyUniverse::kFirstIntersection, ZyUniverse::kStillIntersecting})
        universe->addIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody, type,
                                         &expected, 5);
      {
        ZyIntersectSubscriberLogging logger(config.c_str());
        ASSERT_EQ(logger.registerLogging(universe), 0);
        step(2);
        logger.unregisterLogging(universe);
      }
      for (auto type : {ZyUniverse::kFirstIntersection, ZyUniverse::kStillIntersecting})
        universe->removeIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody, type,
                                            &expected);
      const std::string log = stem + std::to_string(file++) + ".txt";
      const std::vector<std::string> lines = linesOf(ZyTest::readFile(log));
      ASSERT_EQ(lines.size(), 4u) << "two boxes, two steps";
      // The loop below indexes both lists with one counter, so their sizes have to agree before it
      // starts.
      ASSERT_EQ(expected.lines.size(), lines.size());
      for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_GE(expected.contacts[i], 4) << "a box resting on flat ground";
        EXPECT_TRUE(matches(lines[i], expected.lines[i])) << lines[i] << "\nexpected\n" << expected.lines[i];
      }
      std::remove(log.c_str());
      std::remove(config.c_str());
    }
  }
}

// A terrain side reads its material at its own feature index of each contact, whichever of the
// pair's two geometries it is: a contact stores index 1 for the pair's first geometry and index
// 2 for its second. Free geometries, so no universe and no contact material; every text of the
// line carries the same time.
TEST(ZyIntersectSubscriberLoggingTextTest, ATerrainSideTakesTheMaterialAtItsOwnFeatureIndex) {
  Zy::ZyFrame::instance();
  const std::string stem = ZyTest::tempPath("zy_terrain_sides");
  const std::string config = writeConfig("filename: " + stem + ".txt\ndetail_level: terse\n");
  ZyIntersectSubscriberLogging::sCnt = 0;
  auto* shape = new Zy::ZyTriangleMeshUVGrid();
  // Two cells in one row give four triangles, 0 to 3. The map made below covers only three of
  // them, so index 3 is a real triangle without an entry.
  ZyTest::fillGrid(*shape, 2, 1, 1.0, 0.0, 0.0);
  ASSERT_TRUE(shape->createTerrain(0, 1, 2, 1, 2, 5, 20, 0.0, nullptr));
  shape->setName("T");
  auto* terrain = new Zy::ZyCollisionGeometry(shape);
  auto* box = new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0));
  box->getGeometry()->setName("B");
  Zy::ZySmartPtr<Zy::ZyMaterial> named[4];
  const char* names[] = {"own", "steel", "mud", "rock"};
  for (int i = 0; i < 4; ++i) {
    named[i] = new Zy::ZyMaterial;
    named[i]->setName(names[i]);
  }
  terrain->setMaterial(named[0].get());
  box->setMaterial(named[1].get());
  // Triangles 0 and 1 mud and rock, 2 without a material; 3 and beyond are outside the map.
  shape->createMaterialMap(3, named[2].get());
  ASSERT_TRUE(shape->setMaterial(1, named[3].get()));
  // An entry that is null is not the same as no entry: triangle 2 is expected to read "none",
  // while an index outside the map, 3 or -1, falls back to the terrain's own material.
  ASSERT_TRUE(shape->setMaterial(2, nullptr));
  // The terrain's index of each contact and the box's (never a terrain index); the material the
  // terrain side takes.
  struct Contact {
    int terrainIndex, boxIndex;
    const char* material;
  };
  // The index pairs are chosen so that reading the box's index by mistake would give a different
  // name in every row. The first row would read mud for rock, the second rock for mud, the third
  // and fourth rock, and the last none.
  const Contact contacts[] = {{1, 0, "rock"}, {0, 1, "mud"}, {2, 1, "none"}, {3, 1, "own"}, {-1, 2, "own"}};
  const int n = static_cast<int>(std::size(contacts));
  std::vector<std::string> expected;
  for (bool terrainFirst : {true, false}) {
    QelcModelPair pair = {};
    pair.modelA = (terrainFirst ? terrain : box)->getQelcModel();
    pair.modelB = (terrainFirst ? box : terrain)->getQelcModel();
    std::vector<QelcContact> records(n);
    std::string line = "@, none";
    for (int i = 0; i < n; ++i) {
      records[i].modelA = pair.modelA;
      records[i].modelB = pair.modelB;
      // The terrain's index has to change places together with the terrain. With the terrain
      // second, the first row stores 0 as index 1 and 1 as index 2, and the expected material is
      // still rock.
      records[i].index1 = terrainFirst ? contacts[i].terrainIndex : contacts[i].boxIndex;
      records[i].index2 = terrainFirst ? contacts[i].boxIndex : contacts[i].terrainIndex;
      const std::string t = std::string("T, ") + contacts[i].material, b = "B, steel";
      line += "@, none, " + (terrainFirst ? t + ", " + b : b + ", " + t) + "No contact material";
    }
    expected.push_back(line);
    QelcIntersectResult record;
    QelcIntersectResultInit(&record);
    record.pair = &pair;
    record.contacts = records.data();
    record.capacity = record.contactCount = n;
    record.intersectReturn = 1;
    // A new logger for each order, so the pair with the terrain first is in file 0 and the other
    // in file 1. It ends with the loop's turn, before either file is read.
    ZyIntersectSubscriberLogging logger(config.c_str());
    Zy::ZyIntersectResult view(&record, 0, 0);
    logger.notifyIntersect(ZyUniverse::kFirstIntersection, &view, nullptr);
  }
  for (unsigned file = 0; file < 2; ++file) {
    SCOPED_TRACE(file == 0 ? "terrain first" : "terrain second");
    const std::string log = stem + std::to_string(file) + ".txt";
    const std::vector<std::string> lines = linesOf(ZyTest::readFile(log));
    // Removed as soon as it is read, because the assertion that follows can leave the test early.
    std::remove(log.c_str());
    ASSERT_EQ(lines.size(), 1u);
    // The time is the first field; the expected text has it at every @.
    const std::string time = lines[0].substr(0, lines[0].find(','));
    EXPECT_TRUE(std::regex_match(time, std::regex(R"( *[0-9]+\.[0-9]{6})"))) << time;
    std::string want;
    // Puts the time found at the start of the line in place of each @ and then compares the texts
    // exactly. A line whose contacts carried different times fails here, whereas the terrain
    // fixture's pattern would accept it.
    for (char ch : expected[file]) want += ch == '@' ? time : std::string(1, ch);
    EXPECT_EQ(lines[0], want);
  }
  std::remove(config.c_str());
  delete terrain;
  delete box;
  Zy::ZyFrame::release();
}

TEST(ZyIntersectSubscriberLoggingUniverseSetupTest, WithoutAUsableConfigTheUniverseHasNoLog) {
  const std::string missing = ZyTest::tempPath("zy_missing_contact_config");
  // The values stand for an unset variable, an empty one and one that names a file that does not
  // exist. The cast gives all three entries the same type, which a braced list in a range-for
  // needs; a bare nullptr would not compile.
  for (const char* value : {static_cast<const char*>(nullptr), "", missing.c_str()}) {
    ScopedVariable variable(value);
    ZyTest::LogCapture capture(Zy::kLogWarn);
    // Made after the variable is set, since the variable is looked at when the universe is
    // constructed, and inside the capture, which has to catch the warning from that moment.
    auto* universe = new ZyUniverse(10, 100, nullptr);
    EXPECT_FALSE(universe->isLoggingCollisionValid());
    EXPECT_FALSE(universe->setLoggingCollision(true));
    EXPECT_FALSE(universe->getBridge()->mayHaveSubscribers());
    // Compares pointers, not texts, which works because the string is not changed during the loop.
    // Only the named file may cause a warning: a universe treats an empty value like an unset one,
    // while a logger given "" directly does warn.
    if (value == missing.c_str())
      EXPECT_TRUE(capture.contains(
          "Cannot open config file (" + missing + "). Check the environment variable (PELMISK_ZYCONTACT_LOGGING)",
          Zy::kLogWarn));
    else
      EXPECT_EQ(capture.size(), 0u) << "no log asked for";
    delete universe;
  }
  Zy::ZyFrame::release();
}

}  // namespace
