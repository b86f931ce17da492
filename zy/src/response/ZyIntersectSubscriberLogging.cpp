// The contact log: its configuration file, the name of its log file and the line it writes for
// each touching pair (on terrain, a pair text for each contact).
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyContactMaterial>
#include <Zy/ZyFrame>
#include <Zy/ZyGeometry>
#include <Zy/ZyIntersectResult>
#include <Zy/ZyIntersectSubscriberLogging>
#include <Zy/ZyMaterial>
#include <Zy/ZyMaterialTable>
#include <Zy/ZyPart>
#include <Zy/ZyRigidBodyResponseModel>
#include <Zy/ZyTriangleMeshUVGrid>
#include <ZyFoundation/ZyLog.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace Zy {

// Writes rigid-body contacts of a universe to a text file as intersection events arrive.
// Construction reads a small configuration, whose path is given or comes from the environment, and
// opens the log; a failure there is warned about and leaves registerLogging to report the absent
// file. Once registered, notifyIntersect collects time, universe, shapes and materials, and hands
// them to printPair, which passes the contact material down through the friction printers. All
// text goes through write, which does nothing without mFile. mDetailLevel decides whether numbers
// follow the names: level 1 prints them, other levels do not.
const char* const ZyIntersectSubscriberLogging::kEnvVariableName = "PELMISK_ZYCONTACT_LOGGING";
// Shared by all instances, and atomic so that loggers created on different threads still draw
// different numbers for their file names.
std::atomic<unsigned> ZyIntersectSubscriberLogging::sCnt{0};

namespace {

// The configuration read as the scanf patterns "filename: %99s\n" and "detail_level: %99s"
// would: a literal, any run of whitespace, then one word of at most 99 characters.
constexpr size_t kWordMax = 99;

// A cursor over text it refers to but does not own, so the string must outlive it. The position
// never passes the end of the text, which the compare and substr calls need in order not to throw.
struct Scanner {
  const std::string& text;
  size_t at = 0;
  void skipSpace() {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  }
  bool literal(const char* word) {
    const size_t n = std::strlen(word);
    // A mismatch leaves the position alone, so the caller can treat the entry as absent. Text
    // shorter than the word is a mismatch too.
    if (text.compare(at, n, word) != 0) return false;
    at += n;
    return true;
  }
  std::string word() {
    skipSpace();
    // A word longer than 99 characters is cut and its remainder stays in the text, so a
    // detail_level entry after such a name is no longer found. An empty string means that the text
    // ended before a word began.
    const size_t start = at;
    while (at < text.size() && at - start < kWordMax && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return text.substr(start, at - start);
  }
};

// A decimal number of at least 0 gives its level; else "terse…" 0, "verbose…" 1, else 1.
int detailLevelOf(const std::string& value) {
  // strtol sets errno only on failure, so an old ERANGE would otherwise make a small number look
  // too large.
  errno = 0;
  char* end = nullptr;
  const long n = std::strtol(value.c_str(), &end, 10);
  // Digits at the start are enough: "2x" gives 2. Numbers above the int range give INT_MAX, while
  // "-3" parses but fails the sign test and ends as level 1 below.
  if (end != value.c_str() && n >= 0) return errno == ERANGE || n > INT_MAX ? INT_MAX : int(n);
  if (value.compare(0, 5, "terse") == 0) return 0;
  return 1;
}

// The counter goes before the extension of the last path component, or at its end.
std::string numberedName(const std::string& name, unsigned counter) {
  // A dot counts only inside the last path component. With counter 3, "logs/run.txt" becomes
  // "logs/run3.txt", while in "logs.d/run" the dot at 4 lies before the component start at 7, so
  // the number goes to the end: "logs.d/run3".
  const size_t slash = name.rfind('/');
  const size_t componentStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = name.rfind('.');
  const size_t at = dot != std::string::npos && dot >= componentStart ? dot : name.size();
  return name.substr(0, at) + std::to_string(counter) + name.substr(at);
}

// Keeps a null name from reaching a %s conversion, for which printf has no defined result.
const char* nameOr(const char* name) { return name ? name : "none"; }

bool isTerrain(const ZyCollisionGeometry* cg) {
  const ZyGeometry* shape = cg ? cg->getGeometry() : nullptr;
  // The exact type is required, so a class derived from the grid counts as an ordinary shape. A
  // null geometry or one without a shape is not terrain either.
  return shape && shape->isOfExactClassType(ZyTriangleMeshUVGrid::getStaticClassType());
}

// The material of a contact's side: on terrain the geometry's material at the feature index (the
// map's entry, null entries too, or its own material outside the map); any other side keeps
// its own.
const ZyMaterial* terrainMaterial(const ZyCollisionGeometry* cg, int index, const ZyMaterial* own) {
  return isTerrain(cg) ? cg->getMaterial(index) : own;
}

// The two entries fit in far less; a longer file (or an endless one such as a device) is read
// only this far.
constexpr size_t kConfigReadMax = 64 * 1024;

// The start of the file at path, opened as given; false when it cannot be opened or read.
bool readConfig(const char* path, std::string& text) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  // The buffer is sized up front so that fread can write into it, then cut to the n bytes read. A
  // short count alone is no failure, as it is the normal end of a file; ferror tells the two apart
  // and has to be asked before fclose.
  text.resize(kConfigReadMax);
  const size_t n = std::fread(&text[0], 1, kConfigReadMax, file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  text.resize(n);
  return !failed;
}

}  // namespace

// getenv returns null when the variable is not set; init takes that as a missing path and warns.
ZyIntersectSubscriberLogging::ZyIntersectSubscriberLogging() { init(std::getenv(kEnvVariableName)); }

ZyIntersectSubscriberLogging::ZyIntersectSubscriberLogging(const char* configPath) { init(configPath); }

ZyIntersectSubscriberLogging::~ZyIntersectSubscriberLogging() {
  // fclose also writes out what is still buffered, so the end of the log may appear only now.
  if (mFile) std::fclose(mFile);
}

void ZyIntersectSubscriberLogging::init(const char* configPath) {
  // The returns before the log is opened leave mFile, mLogFileName and mDetailLevel as they were;
  // from there on the old log is given up even if the new one cannot be created.
  if (!configPath || !*configPath) {
    LogWarn("The config file name is invalid or NULL (%s). Check the environment variable (%s)",
            configPath ? configPath : " ", kEnvVariableName);
    return;
  }
  std::string text;
  if (!readConfig(configPath, text)) {
    LogWarn("Cannot open config file (%s). Check the environment variable (%s)", configPath, kEnvVariableName);
    return;
  }
  Scanner scan{text};
  std::string name;
  // The entry must begin at the first byte of the file, because no whitespace is skipped before
  // it.
  if (scan.literal("filename:")) name = scan.word();
  if (name.empty()) {
    LogWarn("The first entry in the config file *(%s) must be \"filename: myLoggingFileName\"", configPath);
    return;
  }
  // The number is drawn before the file is opened, so a failed open uses it up as well. For the
  // first logger in a process "contacts.txt" becomes "contacts0.txt".
  const std::string logName = numberedName(name, sCnt.fetch_add(1));
  scan.skipSpace();
  // This entry is optional: if it is missing or has no value, the level keeps its present setting.
  if (scan.literal("detail_level:")) {
    const std::string value = scan.word();
    if (!value.empty()) mDetailLevel = detailLevelOf(value);
  }
  // Only one file at a time: a second init lets the first log go.
  if (mFile) std::fclose(mFile);
  // Mode "w" empties an existing file. Since the counter starts at 0 in each process, a later run
  // with the same configuration overwrites the logs of the earlier one.
  mFile = std::fopen(logName.c_str(), "w");
  if (!mFile) {
    LogWarn("Cannot create file (%s) for logging value. (See \"filename: %s\" in config file %s", logName.c_str(),
            logName.c_str(), configPath);
    mLogFileName.clear();
    return;
  }
  mLogFileName = logName;
}

int ZyIntersectSubscriberLogging::registerLogging(ZyUniverse* universe) {
  // Returns 2 for a null universe, 1 when there is no open log and 0 once subscribed. The universe
  // is tested first, so 2 wins when both are missing.
  if (!universe) return 2;
  if (!mFile) return 1;
  // A pair's first contact and its continuing contact are separate events, and both are needed to
  // log a touch for as long as it lasts. Separation is not subscribed to. unregisterLogging must
  // name the same responses and events.
  universe->addIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody,
                                   ZyUniverse::kFirstIntersection, this, 0);
  universe->addIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody,
                                   ZyUniverse::kStillIntersecting, this, 0);
  return 0;
}

int ZyIntersectSubscriberLogging::unregisterLogging(ZyUniverse* universe) {
  if (!universe) return 2;
  // The return codes match registerLogging, and 0 does not tell whether this object had been
  // subscribed.
  if (!mFile) return 1;
  universe->removeIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody,
                                      ZyUniverse::kFirstIntersection, this);
  universe->removeIntersectSubscriber(ZyUniverse::kResponseRigidBody, ZyUniverse::kResponseRigidBody,
                                      ZyUniverse::kStillIntersecting, this);
  return 0;
}

void ZyIntersectSubscriberLogging::write(const char* format, ...) const {
  // With this test the printers need not check the file themselves. The arguments have to match
  // the format, as for printf.
  if (!mFile) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(mFile, format, args);
  va_end(args);
}

void ZyIntersectSubscriberLogging::notifyDisjoint(ZyUniverse::eIntersectEventType, ZyIntersectResult*) {
  // Nothing is logged when a pair separates.
  ZY_ASSERT(mFile, "ZyIntersectSubscriberLogging: is not valid");
}

void ZyIntersectSubscriberLogging::notifyIntersect(ZyUniverse::eIntersectEventType, ZyIntersectResult* result,
                                                   ZyDynamicsResponseInput*) {
  ZY_ASSERT(mFile, "ZyIntersectSubscriberLogging: is not valid");
  // Repeats the file test of the assert, so that execution going past the assert still ends here.
  // mLogging mutes the output while the subscription stays in place.
  if (!mFile || !mLogging || !result || !result->isPairTouching()) return;
  const double t = ZyFrame::instance()->getAbsoluteTime();
  // The nulls matter: getCollisionGeometryPair leaves its outputs untouched when the result has no
  // pair, and the code below takes null as a missing side.
  ZyCollisionGeometry* cg[2] = {nullptr, nullptr};
  result->getCollisionGeometryPair(&cg[0], &cg[1]);
  // A free geometry has a universe of its own; a geometry on a part takes the part's.
  ZyUniverse* universe = nullptr;
  // The first geometry that yields a universe decides; the second is asked only if the first gives
  // none.
  for (ZyCollisionGeometry* g : cg) {
    if (!g || universe) continue;
    universe = g->getUniverse();
    if (!universe && g->getPartRecursive()) universe = g->getPartRecursive()->getUniverse();
  }
  const char* shape[2] = {"none", "none"};
  const ZyMaterial* material[2] = {nullptr, nullptr};
  for (int k = 0; k < 2; ++k) {
    if (!cg[k]) continue;
    if (const ZyGeometry* g = cg[k]->getGeometry()) shape[k] = g->getName();
    // The geometry's own material; on terrain it is replaced contact by contact further down.
    material[k] = cg[k]->getMaterial();
  }
  const ZyMaterialTable* table = nullptr;
  if (universe) {
    const ZySmartPtr<ZyRigidBodyResponseModel> model = universe->getRigidBodyResponseModel();
    table = model ? model->getMaterialTable() : nullptr;
    // A table without materials is treated like no table, so the lookup in printPair is skipped
    // and the line says that there is no contact material.
    if (table && table->getMaterialCount() == 0) table = nullptr;
  }
  const char* universeName = universe ? nameOr(universe->getName()) : "none";
  // Without terrain the materials are the same for the whole pair, so one text covers it however
  // many contacts there are.
  if (!isTerrain(cg[0]) && !isTerrain(cg[1])) {
    printPair(t, universeName, shape, material, table);
    write("\n");
    return;
  }
  // On terrain the materials may change from contact to contact: one pair text per contact.
  write("%8f, %s", t, universeName);
  // If the result has no contacts the loop is skipped, and the line holds just the time and the
  // universe name.
  for (auto c = result->collisionContactBegin(); c != result->collisionContactEnd(); ++c) {
    int index[2] = {0, 0};
    (*c).getIndices(&index[0], &index[1]);
    const ZyMaterial* contactMaterial[2];
    // Each side is handled by itself: the feature index selects a material on a terrain side, and
    // the other side keeps the one found above.
    for (int k = 0; k < 2; ++k) contactMaterial[k] = terrainMaterial(cg[k], index[k], material[k]);
    printPair(t, universeName, shape, contactMaterial, table);
  }
  write("\n");
}

void ZyIntersectSubscriberLogging::printPair(double t, const char* universe, const char* const shape[2],
                                             const ZyMaterial* const material[2], const ZyMaterialTable* table) const {
  // Shape and material of the first side, then of the second, with "none" for whatever is missing:
  // at t = 1.5 with nothing known it reads "1.500000, none, none, none, none, none". No newline is
  // written, since several pair texts may share a line and the caller ends it.
  write("%8f, %s, %s, %s, %s, %s", t, universe, nameOr(shape[0]), material[0] ? nameOr(material[0]->getName()) : "none",
        nameOr(shape[1]), material[1] ? nameOr(material[1]->getName()) : "none");
  // The lookup takes the materials of this call, so on terrain the contact material can differ
  // between contacts. A null result is passed on and printed as text.
  printContactMaterial(table ? table->getContactMaterial(material[0], material[1]) : nullptr);
}

void ZyIntersectSubscriberLogging::printContactMaterial(const ZyContactMaterial* c) const {
  if (!c) {
    write("No contact material");
    return;
  }
  printFrictionType(c);
  // An exact test for 1, so a configured level of 2 gives the same short output as 0.
  if (mDetailLevel == 1)
    write(", %16.6g, %16.6g, %16.6g, %16.6g, %16.6g", c->getRestitution(), c->getRestitutionThreshold(),
          c->getCompliance(), c->getDamping(), c->getAdhesiveForce());
}

void ZyIntersectSubscriberLogging::printFrictionType(const ZyContactMaterial* c) const {
  ZY_ASSERT(c, "Cannot print the friction type since there is no Contact Material");
  if (!c) return;
  // A direction counts as having friction when its model is anything but kFrictionModelNone, so
  // the two tests give the number of directions printed below.
  const bool primary =
      c->getFrictionModel(ZyMaterialBase::kFrictionAxisLinearPrimary) != ZyMaterialBase::kFrictionModelNone;
  const bool secondary =
      c->getFrictionModel(ZyMaterialBase::kFrictionAxisLinearSecondary) != ZyMaterialBase::kFrictionModelNone;
  if (!primary && !secondary) {
    write(", None");
    return;
  }
  write(primary && secondary ? ", 2 directions" : ", 1 direction");
  if (mDetailLevel != 1) return;
  printFrictionModel(c, ZyMaterialBase::kFrictionAxisLinearPrimary);
  if (primary && secondary) printFrictionModel(c, ZyMaterialBase::kFrictionAxisLinearSecondary);
}

void ZyIntersectSubscriberLogging::printFrictionModel(const ZyContactMaterial* c,
                                                      ZyMaterialBase::FrictionAxis axis) const {
  ZY_ASSERT(c, "Cannot print the friction model since there is no Contact Material");
  if (!c) return;
  // Indexed by the axis value, so the order here must follow the FrictionAxis enumeration.
  static const char* const kAxisNames[] = {", Linear Primary", ", Linear Secondary", ", Angular Normal",
                                           ", Angular Primary", ", Angular Secondary"};
  // Tested before the axis is used as an index or passed to the contact material. An axis outside
  // the range gets model -1, which the range tests below turn into ", Unknown".
  const bool knownAxis = axis >= 0 && axis < ZyMaterialBase::kFrictionAxisCount;
  if (knownAxis) write("%s", kAxisNames[axis]);
  const int model = knownAxis ? int(c->getFrictionModel(axis)) : -1;
  if (mDetailLevel != 1) {
    static const char* const kShort[] = {", Friction Model Box",
                                         ", Friction Model Scaled Box",
                                         ", Friction Model Box proportional Low, max accel",
                                         ", Friction Model Box proportional High",
                                         ", Friction Model Scaled Box Fast",
                                         ", Friction Model Neutral",
                                         ", Friction Model None"};
    write("%s", model >= 0 && model <= 6 ? kShort[model] : ", Unknown");
    return;
  }
  // Per model its text and the value it is given with: the box force, the coefficient or none.
  enum Value { kNone, kBoxForce, kCoefficient };
  // Couples each text with the value its conversion prints, so the two cannot drift apart when a
  // model is added.
  struct Text {
    const char* text;
    Value value;
  };
  // Indexed by the friction model's number, 0 to 6, so a new model needs its entry at its own
  // position and a wider range test. An entry with a value must hold exactly one floating-point
  // conversion, and a kNone entry none.
  static const Text kLong[] = {{", Friction Model Box, %16.6g", kBoxForce},
                               {", Friction Model Scaled Box, %16.6g", kCoefficient},
                               {", Friction Model Box proportional Low, %16.6g", kBoxForce},
                               {", Friction Model Box proportional High, %16.6g", kBoxForce},
                               {", Friction Model Scaled Box Fast, %16.6g", kCoefficient},
                               {", Friction Model Neutral", kNone},
                               {", Friction Model None", kNone}};
  if (model < 0 || model > 6) {
    write(", Unknown");
    return;
  }
  const Text& text = kLong[model];
  // Models without a value end here, so slip, slide and the static friction scale are not printed
  // for them.
  if (text.value == kNone) {
    write("%s", text.text);
    return;
  }
  // The table text serves as the format itself, and the conditional supplies its single double.
  // For model 1, the scaled box, that is the friction coefficient; for model 0 it is the box
  // force, in either case right-aligned in 16 columns.
  write(text.text, text.value == kBoxForce ? c->getBoxFrictionForce(axis) : c->getFrictionCoefficient(axis));
  write(", slip,  %16.6g, slide, %16.6g, static friction scale, %16.6g", c->getSlip(axis), c->getSlide(axis),
          c->getStaticFrictionScale(axis));
}

}  // namespace Zy
