#include <Zy/ZyInertiaTensor>
#include <ZyFoundation/ZyNumeric.h>

#include "QelCheck.h"
#include "QelMatrixProduct.h"
#include "QelScalar.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zy {

namespace {

using Vector3 = ZyMath::Vector3T<double>;

constexpr const char* kScope = "ZyInertiaTensor";
// Below this trace a tensor is neither positive definite nor physical.
constexpr double kTinyTrace = 2.8e-17;
constexpr double kDefaultEpsilon = 2.8e-17;
// Off-diagonal mass relative to the trace below which a tensor counts as diagonal, and the
// tolerance of equal moments and of the eigenvector projections.
constexpr double kDecomposeTolerance = 1e-14;

// The unit axes that get writes for a diagonal tensor without a reference.
const double sIdentity3[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

bool finite3x3(const double M[3][3]) { return QelAllFinite(&M[0][0], 9); }

// The 3x3 rotation as a transform, so that the stride-4 products take it.
ZyTransform asTransform(const double R[3][3]) {
  ZyTransform t;
  t.setRotation(R);
  return t;
}

// Determinant of the symmetric matrix given by its diagonal and upper elements.
double symmetricDeterminant(const double A[3][3]) {
  return A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[1][2]) - A[0][1] * (A[0][1] * A[2][2] - A[1][2] * A[0][2]) +
         A[0][2] * (A[0][1] * A[1][2] - A[1][1] * A[0][2]);
}

// Sum of the principal 2x2 minors, from the upper elements.
double symmetricMinorSum(const double A[3][3]) {
  return A[0][0] * A[1][1] - A[0][1] * A[0][1] + A[0][0] * A[2][2] - A[0][2] * A[0][2] + A[1][1] * A[2][2] -
         A[1][2] * A[1][2];
}

// The symmetric matrix of the upper elements of I, divided by q.
void scaledSymmetric(const double I[3][3], double q, double A[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) A[i][j] = A[j][i] = I[i][j] / q;
}

// Roots of x³ − c2·x² + c1·x − c0 (real roots assumed, as for a symmetric matrix) by the closed
// trigonometric solution: the first is the largest, the third lies between the other two.
void computeRoots(double c0, double c1, double c2, double roots[3]) {
  const double k = c2 / 3.0;
  const double a = std::min(0.0, (c1 - c2 * k) / 3.0);
  const double b = ((2.0 * k * k - c1) * k + c0) / 2.0;
  const double Q = std::min(0.0, b * b + a * a * a);
  const double rho = std::sqrt(-a);
  const double theta = std::atan2(std::sqrt(-Q), b) / 3.0;
  const double cs = std::cos(theta), sn = std::sin(theta), r3 = std::sqrt(3.0);
  roots[0] = k + 2.0 * rho * cs;
  roots[1] = k - rho * (cs + r3 * sn);
  roots[2] = k - rho * (cs - r3 * sn);
}

// out = Rᵀ·diag(d)·R, built symmetric.
void diagRotate(const Vector3& d, const double R[3][3], double out[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j)
      out[i][j] = out[j][i] = R[0][i] * d[0] * R[0][j] + R[1][i] * d[1] * R[1][j] + R[2][i] * d[2] * R[2][j];
}

// out = Rᵀ·I·R from the diagonal and upper elements of I (R a transform's rotation), symmetric.
// out may be I.
void symmetricSimilarityRotate(const double I[3][3], const ZyTransform& R, double out[3][3]) {
  double S[3][3];
  scaledSymmetric(I, 1.0, S);
  QelMatrix3RotateTensor(R.data(), &S[0][0], 3, &S[0][0], 3);
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) out[i][j] = out[j][i] = 0.5 * (S[i][j] + S[j][i]);
}

Vector3 mul(const double A[3][3], const Vector3& v) {
  return Vector3(A[0][0] * v[0] + A[0][1] * v[1] + A[0][2] * v[2], A[1][0] * v[0] + A[1][1] * v[1] + A[1][2] * v[2],
                 A[2][0] * v[0] + A[2][1] * v[1] + A[2][2] * v[2]);
}

// An orthonormal pair U, V perpendicular to the unit vector W.
void generateComplementBasis(Vector3& U, Vector3& V, const Vector3& W) {
  if (std::fabs(W[0]) >= std::fabs(W[1])) {
    const double L = std::sqrt(W[0] * W[0] + W[2] * W[2]);
    U = Vector3(-W[2] / L, 0.0, W[0] / L);
    V = Vector3(W[1] * U[2], W[2] * U[0] - W[0] * U[2], -W[1] * U[0]);
  } else {
    const double L = std::sqrt(W[1] * W[1] + W[2] * W[2]);
    U = Vector3(0.0, W[2] / L, -W[1] / L);
    V = Vector3(W[1] * U[2] - W[2] * U[1], -W[0] * U[2], W[0] * U[1]);
  }
}

// The eigenvector of λ in the plane spanned by the orthonormal U, V: the null vector of the
// 2x2 restriction [[p00, −p01], [−p01, p11]] of λ·E − A, taken from its larger row.
Vector3 eigenvectorInPlane(const double A[3][3], double lambda, const Vector3& U, const Vector3& V) {
  const Vector3 AU = mul(A, U);
  const double p00 = lambda - U.dot(AU), p01 = V.dot(AU), p11 = lambda - V.dot(mul(A, V));
  if (std::fabs(p11) > std::max(std::fabs(p00), std::fabs(p01))) {
    if (std::fabs(p11) < kDecomposeTolerance) return U;
    const double n = std::hypot(p11, p01);
    return U * (p11 / n) + V * (p01 / n);
  }
  if (std::max(std::fabs(p00), std::fabs(p01)) < kDecomposeTolerance) return V;
  const double n = std::hypot(p00, p01);
  return U * (p01 / n) + V * (p00 / n);
}

// The three eigenvectors of A, given W orthogonal to the eigenvector of roots[i0].
void computeVectors(const double A[3][3], const double roots[3], Vector3 vectors[3], const Vector3& W, int i0) {
  const int i1 = (i0 + 1) % 3, i2 = (i0 + 2) % 3;
  Vector3 U, V;
  generateComplementBasis(U, V, W);
  vectors[i0] = eigenvectorInPlane(A, roots[i0], U, V);
  const Vector3 S = W.cross(vectors[i0]);
  vectors[i1] = eigenvectorInPlane(A, roots[i1], W, S);
  vectors[i2] = vectors[i0].cross(vectors[i1]);
}

// Eigenvalues and orthonormal eigenvectors (a right-handed set) of the symmetric I, closed form.
void EigenDecompose3x3(const double I[3][3], double values[3], Vector3 vectors[3]) {
  double s = (I[0][0] + I[1][1] + I[2][2]) / 4.0;
  if (s == 0.0) s = 1.0;  // a traceless tensor: any scale serves
  double A[3][3];
  scaledSymmetric(I, s, A);
  computeRoots(symmetricDeterminant(A), symmetricMinorSum(A), A[0][0] + A[1][1] + A[2][2], values);
  // The row of A − r·E of largest magnitude over all roots is the best-conditioned normal of an
  // eigenvector.
  double best = -1.0;
  int bestRoot = 0;
  Vector3 W;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 3; ++i) {
      const Vector3 row(A[i][0] - (i == 0 ? values[r] : 0.0), A[i][1] - (i == 1 ? values[r] : 0.0),
                        A[i][2] - (i == 2 ? values[r] : 0.0));
      const double m = std::max({std::fabs(row[0]), std::fabs(row[1]), std::fabs(row[2])});
      if (m > best) best = m, bestRoot = r, W = row;
    }
  W.normalize();
  computeVectors(A, values, vectors, W, bestRoot);
  for (int k = 0; k < 3; ++k) values[k] *= s;
}

// The block's permutation k → π(k) and overall sign σ.
int cubePermutation(int block, int k) {
  const int sigma = block < 3 ? 1 : -1;
  return (((block % 3) + sigma * k) % 3 + 3) % 3;
}
int cubeBlockSign(int block) { return block < 3 ? 1 : -1; }
// p_k of each pattern.
constexpr int kPatternSigns[4][3] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};

// Applies the cube rotation q to eigenvalues λ and eigenvector rows B: row π(k) of the frame is
// s_k·B_k and moments[π(k)] = λ_k. Only the three axis rows of the frame are written.
void applyCubeRotation(ZyInertiaTensor::C24 q, const double lambda[3], const Vector3 B[3], Vector3& moments,
                       ZyTransform& frame) {
  const int block = q / 4, pattern = q % 4;
  for (int k = 0; k < 3; ++k) {
    const int row = cubePermutation(block, k);
    const double sign = cubeBlockSign(block) * kPatternSigns[pattern][k];
    moments[row] = lambda[k];
    for (int c = 0; c < 3; ++c) frame(row, c) = sign * B[k][c];
  }
}

}  // namespace

// --- construction and access ---

ZyInertiaTensor::ZyInertiaTensor() = default;

ZyInertiaTensor::ZyInertiaTensor(const double I[3][3]) { set(I); }

ZyInertiaTensor::ZyInertiaTensor(const double* I9) { set(I9); }

ZyInertiaTensor::ZyInertiaTensor(const ZyInertiaTensor& other) { std::memcpy(mTensor, other.mTensor, sizeof(mTensor)); }

ZyInertiaTensor::ZyInertiaTensor(double Ixx, double Iyy, double Izz, double Iyz, double Ixz, double Ixy)
    : mValidationEpsilon(0.0) {
  set(Ixx, Iyy, Izz, Iyz, Ixz, Ixy);
}

ZyInertiaTensor::ZyInertiaTensor(const Vector3& moments, const ZyTransform& frame) { set(moments, frame); }

ZyInertiaTensor::ZyInertiaTensor(const Vector3& moments, const double R[3][3]) { set(moments, R); }

ZyInertiaTensor& ZyInertiaTensor::operator=(const ZyInertiaTensor& other) {
  if (this != &other) std::memcpy(mTensor, other.mTensor, sizeof(mTensor));
  return *this;
}

ZyInertiaTensor& ZyInertiaTensor::operator=(const double I[3][3]) {
  set(I);
  return *this;
}

void ZyInertiaTensor::set(double Ixx, double Iyy, double Izz, double Iyz, double Ixz, double Ixy) {
  const double v[6] = {Ixx, Iyy, Izz, Iyz, Ixz, Ixy};
  QEL_REFUSE_IN(kScope, !QelAllFinite(v, 6), , "The elements must be finite.\n");
  const double I[3][3] = {{Ixx, Ixy, Ixz}, {Ixy, Iyy, Iyz}, {Ixz, Iyz, Izz}};
  std::memcpy(mTensor, I, sizeof(mTensor));
}

void ZyInertiaTensor::set(const double I[3][3]) {
  QEL_REFUSE_IN(kScope, I == nullptr, , "Tensor is null.\n");
  set(&I[0][0]);
}

void ZyInertiaTensor::set(const double* I9) {
  QEL_REFUSE_IN(kScope, I9 == nullptr, , "Tensor is null.\n");
  QEL_REFUSE_IN(kScope, !QelAllFinite(I9, 9), , "The elements must be finite.\n");
  std::memcpy(mTensor, I9, sizeof(mTensor));
}

void ZyInertiaTensor::set(const Vector3& moments, const ZyTransform& frame) {
  double R[3][3];
  frame.getRotation(R);
  set(moments, R);
}

void ZyInertiaTensor::set(const Vector3& moments, const double R[3][3]) {
  QEL_REFUSE_IN(kScope, R == nullptr, , "Rotation is null.\n");
  QEL_REFUSE_IN(kScope, !QelIsFinite3(moments.data()) || !finite3x3(R), , "The moments and frame must be finite.\n");
  double I[3][3];
  diagRotate(moments, R, I);
  QEL_REFUSE_IN(kScope, !finite3x3(I), , "The tensor would not be finite.\n");
  std::memcpy(mTensor, I, sizeof(mTensor));
}

void ZyInertiaTensor::get(double I[3][3]) const {
  QEL_REFUSE_IN(kScope, I == nullptr, , "Tensor is null.\n");
  std::memcpy(I, mTensor, sizeof(mTensor));
}

void ZyInertiaTensor::setIdentity() { std::memcpy(mTensor, sIdentity3, sizeof(mTensor)); }

void ZyInertiaTensor::setValidationEpsilon(double e) {
  QEL_REFUSE_IN(kScope, !std::isfinite(e), , "The epsilon must be finite.\n");
  mValidationEpsilon = e >= 0.0 ? e : 0.0;
}

// --- validation and repair ---

bool ZyInertiaTensor::isSymmetric() const {
  const double(*I)[3] = mTensor;
  return std::fabs(I[0][1] - I[1][0]) <= mValidationEpsilon && std::fabs(I[0][2] - I[2][0]) <= mValidationEpsilon &&
         std::fabs(I[1][2] - I[2][1]) <= mValidationEpsilon;
}

// Sylvester's criterion on I/trace.
bool ZyInertiaTensor::isPositiveDefinite() const {
  const double trace = mTensor[0][0] + mTensor[1][1] + mTensor[2][2];
  if (trace < kTinyTrace) return false;
  double A[3][3];
  scaledSymmetric(mTensor, trace, A);
  return A[0][0] > 0.0 && A[0][0] * A[1][1] - A[0][1] * A[0][1] > 0.0 && symmetricDeterminant(A) > 0.0;
}

// Each moment at most the sum of the other two is 2·I ≤ trace·E, i.e. B = E − (2/trace)·I is
// positive semi-definite: its leading minors are tested against −ε.
bool ZyInertiaTensor::isPhysical() const {
  const double trace = mTensor[0][0] + mTensor[1][1] + mTensor[2][2];
  if (trace < kTinyTrace) return false;
  double B[3][3];
  scaledSymmetric(mTensor, -trace / 2.0, B);
  for (int i = 0; i < 3; ++i) B[i][i] += 1.0;
  const double e = mValidationEpsilon;
  return B[0][0] > -e && B[0][0] * B[1][1] - B[0][1] * B[0][1] > -e && symmetricDeterminant(B) > -e;
}

void ZyInertiaTensor::makeSymmetric() {
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j) mTensor[i][j] = mTensor[j][i] = 0.5 * (mTensor[i][j] + mTensor[j][i]);
}

// With principal moments r ≥ … (r the largest, s the sum of the other two) and d = max(0, r − s)
// in units of q: adding q·d to the diagonal makes the largest equal to the sum of the others
// (r + d = (s + 2d) − d), and the factor r/(r + d) gives the largest its old value back.
bool ZyInertiaTensor::makePhysical() {
  double m = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) m = std::max(m, std::fabs(mTensor[i][j]));
  const double trace = mTensor[0][0] + mTensor[1][1] + mTensor[2][2];
  const double q = trace > kTinyTrace ? trace / 4.0 : m;
  if (q == 0.0) return true;  // the zero tensor: nothing to repair, and nothing to scale by
  double A[3][3];
  scaledSymmetric(mTensor, q, A);
  double roots[3];
  computeRoots(symmetricDeterminant(A), symmetricMinorSum(A), A[0][0] + A[1][1] + A[2][2], roots);
  const double r = roots[0], s = roots[1] + roots[2];
  const double d = std::max(0.0, r - s);
  const double delta = q * d;
  if (delta == 0.0) return true;
  const double scale = r / (r + d);
  double I[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) I[i][j] = (mTensor[i][j] + (i == j ? delta : 0.0)) * scale;
  QEL_REFUSE_IN(kScope, !finite3x3(I), false, "The repaired tensor would not be finite.\n");
  std::memcpy(mTensor, I, sizeof(mTensor));
  return false;
}

bool ZyInertiaTensor::makeValid() {
  makeSymmetric();
  return makePhysical();
}

// --- unit-mass box ---

void ZyInertiaTensor::unitMassBoxDimensionsToMomentsOfInertia(const Vector3& size, Vector3& moments) {
  QEL_REFUSE_IN(kScope, !QelIsFinite3(size.data()), , "The size must be finite.\n");
  const double x2 = size[0] * size[0], y2 = size[1] * size[1], z2 = size[2] * size[2];
  const Vector3 result((y2 + z2) / 12.0, (x2 + z2) / 12.0, (x2 + y2) / 12.0);
  QEL_REFUSE_IN(kScope, !QelIsFinite3(result.data()), , "The moments would not be finite.\n");
  moments = result;
}

bool ZyInertiaTensor::momentsOfInertiaToUnitMassBoxDimensions(const Vector3& moments, Vector3& size) {
  QEL_REFUSE_IN(kScope, !QelIsFinite3(moments.data()), false, "The moments must be finite.\n");
  const double h = (moments[0] + moments[1] + moments[2]) / 2.0;
  const double a = h - moments[0], b = h - moments[1], c = h - moments[2];
  if (a < 0.0 || b < 0.0 || c < 0.0) return false;
  const Vector3 result(std::sqrt(12.0 * a), std::sqrt(12.0 * b), std::sqrt(12.0 * c));
  QEL_REFUSE_IN(kScope, !QelIsFinite3(result.data()), false, "The size would not be finite.\n");
  size = result;
  return true;
}

// --- rotation and decomposition ---

void ZyInertiaTensor::rotateBy(const ZyTransform& frame) {
  QEL_REFUSE_IN(kScope, !QelAllFinite(frame.data(), 16), , "The frame must be finite.\n");
  double I[3][3];
  symmetricSimilarityRotate(mTensor, frame, I);
  QEL_REFUSE_IN(kScope, !finite3x3(I), , "The rotated tensor would not be finite.\n");
  std::memcpy(mTensor, I, sizeof(mTensor));
}

void ZyInertiaTensor::rotateBy(const double R[3][3]) {
  QEL_REFUSE_IN(kScope, R == nullptr, , "Rotation is null.\n");
  QEL_REFUSE_IN(kScope, !finite3x3(R), , "The rotation must be finite.\n");
  rotateBy(asTransform(R));
}

bool ZyInertiaTensor::get(Vector3& moments, ZyTransform& frame, const ZyTransform* reference) {
  QEL_REFUSE_IN(kScope, reference != nullptr && !QelAllFinite(reference->data(), 16), false,
                "The reference must be finite.\n");
  // Taken before the repair, which may change the off-diagonal elements.
  const double o = std::fabs(mTensor[0][1]) + std::fabs(mTensor[0][2]) + std::fabs(mTensor[1][2]);
  const double t = mTensor[0][0] + mTensor[1][1] + mTensor[2][2];
  makeValid();
  double R[3][3];
  if (reference) reference->getRotation(R);
  const double(*I)[3] = mTensor;
  // o == 0 also takes the zero tensor (0/0) down the diagonal road.
  if (o == 0.0 || o / t < kDecomposeTolerance) {
    const double tol = kDecomposeTolerance;
    if (ZY_ARE_EQUAL(I[0][0], I[1][1], tol) && ZY_ARE_EQUAL(I[0][0], I[2][2], tol)) {
      moments = Vector3(I[0][0], I[0][0], I[0][0]);
      frame = reference ? *reference : ZyTransform::kIdentity;
    } else {
      const double lambda[3] = {I[0][0], I[1][1], I[2][2]};
      const Vector3 B[3] = {Vector3(sIdentity3[0]), Vector3(sIdentity3[1]), Vector3(sIdentity3[2])};
      // The unit axes against the reference: M = E·Rᵀ = Rᵀ.
      double M[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) M[i][j] = R[j][i];
      applyCubeRotation(reference ? closestCubeRotate(M) : eC24Identity, lambda, B, moments, frame);
    }
  } else {
    double lambda[3];
    Vector3 B[3];
    EigenDecompose3x3(mTensor, lambda, B);
    // The frame Qᵀ·B is nearest to R (the identity without one) when Q maximises
    // Σ Q_ij·(B·Rᵀ)_ij.
    double M[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) M[i][j] = reference ? B[i].dot(Vector3(R[j])) : B[i][j];
    applyCubeRotation(closestCubeRotate(M), lambda, B, moments, frame);
  }
  return makeValid();
}

// For each block, x_k = σ·M[k][π(k)] and t = x0 + x1 + x2; pattern 0 scores t, pattern k + 1
// scores 2·x_k − t (the sign of every entry but k flipped), so the best pattern is the largest
// of (t, x0, x1, x2) and scores twice that minus t.
ZyInertiaTensor::C24 ZyInertiaTensor::closestCubeRotate(const double M[3][3]) {
  int best[2] = {0, 0};
  double bestScore[2] = {0.0, 0.0};
  for (int block = 0; block < 6; ++block) {
    const int sigma = cubeBlockSign(block);
    double x[3];
    for (int k = 0; k < 3; ++k) x[k] = sigma * M[k][cubePermutation(block, k)];
    const double t = x[0] + x[1] + x[2];
    const double values[4] = {t, x[0], x[1], x[2]};
    int pattern = 0;
    for (int p = 1; p < 4; ++p)
      if (values[p] > values[pattern]) pattern = p;
    const double score = 2.0 * values[pattern] - t;
    const int parity = block < 3 ? 0 : 1;
    if (block % 3 == 0 || score > bestScore[parity]) best[parity] = 4 * block + pattern, bestScore[parity] = score;
  }
  // A tie goes to the odd block.
  return static_cast<C24>(bestScore[0] > bestScore[1] ? best[0] : best[1]);
}

ZyInertiaTensor::C24 ZyInertiaTensor::closestCubeRotate(const ZyTransform& frame) {
  double R[3][3];
  frame.getRotation(R);
  return closestCubeRotate(R);
}

void ZyInertiaTensor::cubeRotationMatrix(C24 q, double Q[3][3]) {
  QEL_REFUSE_IN(kScope, Q == nullptr, , "Matrix is null.\n");
  QEL_REFUSE_IN(kScope, q < 0 || q >= eC24Count, , "Rotation %d is outside 0 to 23.\n", static_cast<int>(q));
  const int block = q / 4, pattern = q % 4;
  std::memset(Q, 0, 9 * sizeof(double));
  for (int k = 0; k < 3; ++k) Q[k][cubePermutation(block, k)] = cubeBlockSign(block) * kPatternSigns[pattern][k];
}

}  // namespace Zy
