// The reader of printed solver problems: the dump's lines in the order printContent writes them,
// every count checked against what the text can hold before anything is allocated.
#include "ZySolverDataReader.h"

#include <Zy/ZySolverData>
#include <ZyFoundation/ZyLog.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "QeldBaseConstraint.h"

namespace Zy {

namespace {


// Parses one dump held as lines, with mNext as the cursor that the helpers move past each line
// they accept. A helper that finds a fault logs it through fail and returns false, so the &&
// chains stop there and one message comes out. The cursor is never set back, so an object serves
// for one read.
class Reader {
 public:
  Reader(const std::string& text, const char* name) : mName(name ? name : "") { split(text); }

  // The record, or null after one message.
  ZySolverData* read(double timeStep);

 private:
  // A final line break ends the last line and adds no empty one. Carriage returns stay in the
  // lines, where the exact comparisons see them.
  void split(const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      mLines.emplace_back(text, start, end - start);
      start = end + 1;
    }
  }

  bool fail(int line, const char* what) {
    LogError("ZySolverDataRead: %s:%d: %s.\n", mName.c_str(), line, what);
    return false;
  }
  int lineNumber() const { return static_cast<int>(mNext) + 1; }
  bool atEnd() const { return mNext >= mLines.size(); }

  // The next line, which must be exactly `expected`.
  bool expectLine(const char* expected) {
    // On a mismatch the cursor stays put, so the message names the line that differs.
    if (atEnd() || mLines[mNext] != expected) {
      const std::string what = std::string("expected \"") + expected + "\"";
      return fail(lineNumber(), what.c_str());
    }
    ++mNext;
    return true;
  }

  // n values of a list after its "label:" line, from as many lines as they take; a line holds
  // no more values than the list still needs.
  template <class T>
  bool list(const char* label, T* out, int n) {
    // Noted for read, which runs findFault after all lists are in and then has only a label to go
    // by.
    mLabelLine[label] = lineNumber();
    const std::string head = std::string(label) + ":";
    if (!expectLine(head.c_str())) return false;
    int got = 0;
    while (got < n) {
      if (atEnd()) return fail(lineNumber(), "the list ends early");
      const char* p = mLines[mNext].c_str();
      const int line = lineNumber();
      ++mNext;
      bool any = false;
      while (skipBlanks(p)) {
        // Tested before out[got] is written, which keeps a line that is too long from writing past
        // the array.
        if (got == n) return fail(line, "more values than the list holds");
        if (!value(p, out[got])) return fail(line, "not a number of the list");
        ++got;
        any = true;
      }
      if (!any) return fail(line, "a line without values");
    }
    return true;
  }

  static bool skipBlanks(const char*& p) {
    while (*p == ' ') ++p;
    return *p != '\0';
  }

  // One token at p, moving p past it; the dumps write ±DBL_MAX as "inf" and "-inf".
  static bool value(const char*& p, double& out) {
    const char* end = p;
    while (*end && *end != ' ') ++end;
    const std::string token(p, end);
    p = end;
    if (token == "inf") {
      out = DBL_MAX;
      return true;
    }
    if (token == "-inf") {
      out = -DBL_MAX;
      return true;
    }
    char* stop = nullptr;
    errno = 0;
    out = std::strtod(token.c_str(), &stop);
    // The whole token must be a number: "1.5x" stops at the x and is refused, as are "nan" and
    // values outside the range of double.
    return stop && *stop == '\0' && !token.empty() && std::isfinite(out) && errno != ERANGE;
  }
  static bool value(const char*& p, int32_t& out) {
    char* stop = nullptr;
    errno = 0;
    const long v = std::strtol(p, &stop, 10);
    // The number must end at a blank or at the end of the line, so "3.5" is refused. A long can be
    // wider than 32 bits, hence the explicit range test.
    if (stop == p || (*stop != ' ' && *stop != '\0') || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    p = stop;
    out = static_cast<int32_t>(v);
    return true;
  }

  bool readCounts(int& n, int& c, int& r);
  bool readParts(ZySolverData& d);
  bool readConstraints(ZySolverData& d);
  bool readBodyIds(ZySolverData& d);
  bool readJacobian(ZySolverData& d);

  std::string mName;
  std::vector<std::string> mLines;
  size_t mNext = 0;
  std::map<std::string, int> mLabelLine;  // where each list began, for the faults found later
};

bool Reader::readCounts(int& n, int& c, int& r) {
  if (atEnd()) return fail(1, "empty");
  const std::string& first = mLines[0];
  char tail = 0;
  // The closing %c matches only if something follows the last number; sscanf then returns 4
  // instead of 3 and the line is refused.
  if (std::sscanf(first.c_str(), "Part count %d, constraint count %d, row count %d%c", &n, &c, &r, &tail) != 3)
    return fail(1, "expected \"Part count N, constraint count N, row count N\"");
  ++mNext;
  if (n < 0 || c < 0 || r < 0) return fail(1, "a negative count");
  // Every value the counts promise takes two characters at least: counts the text cannot hold
  // are refused before the arrays are sized for them.
  size_t size = 0;
  for (const std::string& line : mLines) size += line.size() + 1;
  // A part takes 69 values: 1 mass, 3 position, 4 orientation, 6 velocity, 9 inertia, 1 flag, 36
  // added mass, 6 force and 3 indices. A row takes 8, and a constraint at least 4: row count, body
  // count, type and one body id. So 1000 parts need 138000 characters. Working in double keeps the
  // products from overflowing int.
  const double values = 69.0 * n + (r > 0 && c > 0 ? 8.0 * r + 4.0 * c : 0.0);
  if (values * 2.0 > static_cast<double>(size)) return fail(1, "counts larger than the text holds");
  return true;
}

bool Reader::readParts(ZySolverData& d) {
  const int n = d.partCount;
  return expectLine("Parts data") && list("mass", d.mass, n) && list("pos", d.position, 3 * n) &&
         list("quat", d.orientation, 4 * n) && list("vel", d.velocity, 6 * n) && list("inertia", d.inertia, 9 * n) &&
         list("has_addedmass", d.hasAddedMass, n) && list("addedmass", d.addedMass, 36 * n) &&
         list("force", d.force, 6 * n) && list("ids", d.ids, n) && list("idxInPrimary", d.indexInPrimary, n) &&
         list("primaryIdx", d.primaryIndex, n);
}

bool Reader::readConstraints(ZySolverData& d) {
  const int c = d.constraintCount, r = d.rowCount;
  if (!(expectLine("Constraints data") && list("phi", d.phi, r) && list("low", d.lower, r) &&
        list("upp", d.upper, r) && list("eps", d.epsilon, r) && list("gam", d.gamma, r) &&
        list("v0", d.velocityTerm, r) && list("coef", d.coefficient, r) && list("refn", d.reference, r) &&
        list("rcount", d.rowCountPerConstraint, c)))
    return false;
  // The row counts are proven before anything relies on them: readJacobian steps by them through
  // an array sized for r rows, and a larger sum would take it past the end.
  const int rcountLine = mLabelLine["rcount"];
  long long rows = 0;
  for (int k = 0; k < c; ++k) {
    if (d.rowCountPerConstraint[k] < 1) return fail(rcountLine, "a constraint without rows");
    rows += d.rowCountPerConstraint[k];
  }
  if (rows != r) return fail(rcountLine, "the constraints' rows do not add up to the row count");
  if (!list("bcount", d.bodyCountPerConstraint, c)) return false;
  // The upper limit is the body count that bodyIds and jacobian were sized for.
  for (int k = 0; k < c; ++k)
    if (d.bodyCountPerConstraint[k] < 1 || d.bodyCountPerConstraint[k] > kQeldConstraintMaxBodies)
      return fail(mLabelLine["bcount"], "a constraint without 1 to 6 bodies");
  return list("type", d.type, c) && readBodyIds(d) && readJacobian(d);
}

// Takes one line per constraint with exactly as many ids as its body count. Whether an id names an
// existing part is left to findFault.
bool Reader::readBodyIds(ZySolverData& d) {
  mLabelLine["bids"] = lineNumber();
  if (!expectLine("bids")) return false;
  int k = 0;
  for (int c = 0; c < d.constraintCount; ++c) {
    if (atEnd()) return fail(lineNumber(), "the body ids end early");
    const char* p = mLines[mNext].c_str();
    const int line = lineNumber();
    ++mNext;
    for (int b = 0; b < d.bodyCountPerConstraint[c]; ++b)
      if (!skipBlanks(p) || !value(p, d.bodyIds[k++])) return fail(line, "fewer body ids than bodies");
    if (skipBlanks(p)) return fail(line, "more body ids than bodies");
  }
  d.bodyIdCount = k;
  return true;
}

// Reads the blocks in the dump's nesting of constraint, body and row. J runs on through all of
// them, so its final distance from the start is the number of values in use: 3 rows on 2 bodies
// give 36.
bool Reader::readJacobian(ZySolverData& d) {
  mLabelLine["jac"] = lineNumber();
  if (!expectLine("jac")) return false;
  double* J = d.jacobian;
  char expected[64];
  for (int c = 0; c < d.constraintCount; ++c)
    for (int b = 0; b < d.bodyCountPerConstraint[c]; ++b) {
      std::snprintf(expected, sizeof expected, "constraint %d  body %d", c, b);
      if (!expectLine(expected)) return false;
      for (int q = 0; q < d.rowCountPerConstraint[c]; ++q) {
        std::snprintf(expected, sizeof expected, "row %d: ", q);
        const size_t prefix = std::strlen(expected);
        if (atEnd() || mLines[mNext].compare(0, prefix, expected) != 0)
          return fail(lineNumber(), "expected a Jacobian row");
        const char* p = mLines[mNext].c_str() + prefix;
        const int line = lineNumber();
        ++mNext;
        for (int e = 0; e < 6; ++e, ++J)
          if (!skipBlanks(p) || !value(p, *J)) return fail(line, "a Jacobian row without six numbers");
        if (skipBlanks(p)) return fail(line, "a Jacobian row with more than six numbers");
      }
    }
  d.jacobianCount = static_cast<int32_t>(J - d.jacobian);
  return true;
}

// Each step relies on the one before: counts, sizing, parts, constraints, then the check of the
// whole record. The unique_ptr frees a half-filled record on the failure returns, and release
// hands the finished one over.
ZySolverData* Reader::read(double timeStep) {
  int n = 0, c = 0, r = 0;
  if (!readCounts(n, c, r)) return nullptr;
  auto d = std::make_unique<ZySolverData>(0, 0, 0);
  if (!d->reset(n, c, r)) return nullptr;
  if (n > 0 && !readParts(*d)) return nullptr;
  if (c > 0 && r > 0 && !readConstraints(*d)) return nullptr;
  // What may follow: the result block, which is not read.
  while (!atEnd() && mLines[mNext].empty()) ++mNext;
  if (!atEnd() && mLines[mNext] != "Result data") {
    fail(lineNumber(), "text after the record");
    return nullptr;
  }
  d->timeStep = timeStep;
  if (const std::string fault = d->findFault(); !fault.empty()) {
    const std::string label = fault.substr(0, fault.find_first_of("[ "));
    const auto where = mLabelLine.find(label);
    fail(where != mLabelLine.end() ? where->second : 1, fault.c_str());
    return nullptr;
  }
  return d.release();
}

}  // namespace

// The caller owns the returned record. The name appears only in messages.
ZySolverData* ZySolverDataReadText(const std::string& text, const char* name, double timeStep) {
  return Reader(text, name).read(timeStep);
}

ZySolverData* ZySolverDataRead(const char* fileName, double timeStep) {
  FILE* f = fileName ? std::fopen(fileName, "rb") : nullptr;
  if (!f) {
    LogError("ZySolverDataRead: %s:0: cannot be opened.\n", fileName ? fileName : "(null)");
    return nullptr;
  }
  std::string text;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, got);
  std::fclose(f);
  return ZySolverDataReadText(text, fileName, timeStep);
}

}  // namespace Zy
