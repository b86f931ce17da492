#include <Zy/ZyTextDump>

#include <istream>
#include <ostream>

namespace Zy {

namespace {

// Storage element of the k-th number written: column by column.
constexpr int columnMajor(int k) { return 4 * (k % 4) + k / 4; }

// Sets a precision for the life of the object and puts the caller's back.
class PrecisionScope {
 public:
  PrecisionScope(std::ostream& stream, std::streamsize precision)
      : mStream(stream), mOld(stream.precision(precision)) {}
  ~PrecisionScope() { mStream.precision(mOld); }
  PrecisionScope(const PrecisionScope&) = delete;
  PrecisionScope& operator=(const PrecisionScope&) = delete;

 private:
  std::ostream& mStream;
  std::streamsize mOld;
};

}  // namespace

std::ostream& operator<<(std::ostream& stream, const ZyColor& color) {
  return stream << double(color.r) << ' ' << double(color.g) << ' ' << double(color.b) << ' ' << double(color.a);
}

std::istream& operator>>(std::istream& stream, ZyColor& color) {
  ZyColor read;
  if (stream >> read.r >> read.g >> read.b >> read.a) color = read;
  return stream;
}

std::ostream& operator<<(std::ostream& stream, const ZyMath::QuaternionT<double>& q) {
  const PrecisionScope scope(stream, 17);
  return stream << q[0] << ' ' << q[1] << ' ' << q[2] << ' ' << q[3];
}

std::istream& operator>>(std::istream& stream, ZyMath::QuaternionT<double>& q) {
  double e[4];
  if (stream >> e[0] >> e[1] >> e[2] >> e[3])
    for (std::size_t i = 0; i < 4; ++i) q[i] = e[i];
  return stream;
}

std::ostream& operator<<(std::ostream& stream, const ZyTransform& transform) {
  const PrecisionScope scope(stream, 15);
  for (int k = 0; k < 16; ++k) {
    if (k > 0) stream << ' ';
    stream << transform[columnMajor(k)];
  }
  return stream;
}

std::istream& operator>>(std::istream& stream, ZyTransform& transform) {
  double e[16];
  for (int k = 0; k < 16; ++k)
    if (!(stream >> e[columnMajor(k)])) return stream;
  transform.set(e);
  return stream;
}

}  // namespace Zy
