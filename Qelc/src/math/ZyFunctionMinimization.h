#pragma once
// Conjugate-gradient minimisation of a smooth function of N variables (Polak-Ribière), with a line
// search that brackets a minimum and refines it by Brent's method using derivatives. The
// objective F is any callable double(const double* x); the gradient G any callable
// void(double* out, const double* x). Everything lives on the caller's stack.
#include <cmath>

namespace ZyMath {
namespace FunctionMinimization {

// The function and its slope along one line: base + s·direction.
template <int N, class F, class G>
struct FunctionMinimizationHelper {
  double direction[N];
  double base[N];
  double trial[N];
  double gradient[N];
  const F* objective;
  const G* grad;

  void place(double s) {
    for (int i = 0; i < N; ++i) trial[i] = base[i] + s * direction[i];
  }
  double f1d(double s) {
    place(s);
    return (*objective)(trial);
  }
  double df1d(double s) {
    place(s);
    (*grad)(gradient, trial);
    double d = 0.0;
    for (int i = 0; i < N; ++i) d += gradient[i] * direction[i];
    return d;
  }
};

namespace detail {

constexpr double kGolden = 1.618033988749895;
constexpr double kTiny = 1e-20;
constexpr double kGrowLimit = 100.0;
constexpr int kMaxIterations = 100;

inline double withSign(double magnitude, double sign) {
  return sign >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

// Widens [a, b] downhill until a point q with f(q) >= f(b) closes the bracket a, b, q.
template <class Line>
void bracket(Line& line, double& a, double& b, double& q) {
  double fa = line.f1d(a), fb = line.f1d(b);
  if (fa < fb) {
    double t = a;
    a = b, b = t;
    t = fa, fa = fb, fb = t;
  }
  q = b + kGolden * (b - a);
  double fq = line.f1d(q);
  while (fq < fb) {
    // The parabola through a, b, q: its vertex u, no farther than the growth limit.
    const double r = (b - a) * (fb - fq);
    const double t = (b - q) * (fb - fa);
    const double diff = std::fabs(t - r) > kTiny ? t - r : withSign(kTiny, t - r);
    double u = b - ((b - q) * t - (b - a) * r) / (2.0 * diff);
    const double limit = b + kGrowLimit * (q - b);
    double fu;
    if ((b - u) * (u - q) > 0.0) {
      fu = line.f1d(u);
      if (fu < fq) {
        a = b, b = u;
        return;
      }
      if (fu > fb) {
        q = u;
        return;
      }
      u = q + kGolden * (q - b);
      fu = line.f1d(u);
    } else if ((q - u) * (u - limit) > 0.0) {
      fu = line.f1d(u);
      if (fu < fq) {
        b = q, q = u, u = q + kGolden * (q - b);
        fb = fq, fq = fu;
        fu = line.f1d(u);
      }
    } else if ((u - limit) * (limit - q) >= 0.0) {
      u = limit;
      fu = line.f1d(u);
    } else {
      u = q + kGolden * (q - b);
      fu = line.f1d(u);
    }
    a = b, b = q, q = u;
    fa = fb, fb = fq, fq = fu;
  }
}

// Brent's method with derivatives on the bracket around x0; the step to the minimum in s, the
// value there returned.
template <class Line>
double brent(Line& line, double lo, double x0, double hi, double tolerance, double& s) {
  double a = lo < hi ? lo : hi, b = lo < hi ? hi : lo;
  double x = x0, w = x0, v = x0;
  double fx = line.f1d(x), fw = fx, fv = fx;
  double dx = line.df1d(x), dw = dx, dv = dx;
  double d = 0.0, e = 0.0;
  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    const double xm = 0.5 * (a + b);
    const double tol1 = tolerance * (std::fabs(x) + 1e-10), tol2 = 2.0 * tol1;
    if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a)) {
      s = x;
      return fx;
    }
    bool secant = false;
    if (std::fabs(e) > tol1) {
      double d1 = 2.0 * (b - a), d2 = d1;
      if (dw != dx) d1 = (w - x) * dx / (dx - dw);
      if (dv != dx) d2 = (v - x) * dx / (dx - dv);
      const double u1 = x + d1, u2 = x + d2;
      const bool ok1 = (a - u1) * (u1 - b) > 0.0 && dx * d1 <= 0.0;
      const bool ok2 = (a - u2) * (u2 - b) > 0.0 && dx * d2 <= 0.0;
      const double olde = e;
      e = d;
      if (ok1 || ok2) {
        const double step = ok1 && ok2 ? (std::fabs(d1) < std::fabs(d2) ? d1 : d2) : (ok1 ? d1 : d2);
        if (std::fabs(step) <= std::fabs(0.5 * olde)) {
          d = step;
          const double u = x + d;
          if (u - a < tol2 || b - u < tol2) d = withSign(tol1, xm - x);
          secant = true;
        }
      }
    }
    if (!secant) {
      e = dx >= 0.0 ? a - x : b - x;
      d = 0.5 * e;
    }
    double u, fu;
    if (std::fabs(d) >= tol1) {
      u = x + d;
      fu = line.f1d(u);
    } else {
      u = x + withSign(tol1, d);
      fu = line.f1d(u);
      if (fu > fx) {
        s = x;
        return fx;
      }
    }
    const double du = line.df1d(u);
    if (fu <= fx) {
      if (u >= x) a = x;
      else b = x;
      v = w, fv = fw, dv = dw;
      w = x, fw = fx, dw = dx;
      x = u, fx = fu, dx = du;
    } else {
      if (u < x) a = u;
      else b = u;
      if (fu <= fw || w == x) {
        v = w, fv = fw, dv = dw;
        w = u, fw = fu, dw = du;
      } else if (fu < fv || v == x || v == w) {
        v = u, fv = fu, dv = du;
      }
    }
  }
  s = x;
  return line.f1d(x);
}

}  // namespace detail

// Minimises F from p (in: the start, out: the minimum found); returns F there. At most 100 line
// searches of at most 100 Brent steps each; lineTolerance is the line search's relative one.
// A line search settles when it changes the value by at most the relative tolerance and moves no
// variable by more than tolerance; settled along a conjugate direction, the search restarts once
// downhill and ends when that steepest-descent search settles too. The value rule alone stops on
// a shallow slope with the variables still short of the minimum by more than the tolerance.
template <int N, class F, class G>
double fnMinNd(double* p, double lineTolerance, double tolerance, const F& objective, const G& gradient) {
  FunctionMinimizationHelper<N, F, G> line;
  line.objective = &objective;
  line.grad = &gradient;
  double g[N], h[N], xi[N];
  double fp = objective(p);
  gradient(xi, p);
  for (int i = 0; i < N; ++i) g[i] = -xi[i], h[i] = g[i], xi[i] = h[i];
  double fret = fp;
  bool steepest = true;  // xi is the downhill direction itself
  for (int round = 0; round < detail::kMaxIterations; ++round) {
    for (int i = 0; i < N; ++i) line.direction[i] = xi[i], line.base[i] = p[i];
    double a = 0.0, b = 1.0, q, s;
    detail::bracket(line, a, b, q);
    fret = detail::brent(line, a, b, q, lineTolerance, s);
    double moved = 0.0;
    for (int i = 0; i < N; ++i) {
      p[i] += s * xi[i];
      moved = std::fmax(moved, std::fabs(s * xi[i]));
    }
    const bool settled =
        2.0 * std::fabs(fret - fp) <= tolerance * (std::fabs(fret) + std::fabs(fp) + 1e-10) && moved <= tolerance;
    if (settled && steepest) return fret;
    steepest = settled;
    double gg = 0.0, dgg = 0.0;
    for (int i = 0; i < N; ++i) gg += g[i] * g[i];
    if (gg == 0.0) return fret;
    fp = objective(p);
    gradient(xi, p);
    for (int i = 0; i < N; ++i) dgg += (xi[i] + g[i]) * xi[i];
    for (int i = 0; i < N; ++i) {
      g[i] = -xi[i];
      h[i] = steepest ? g[i] : g[i] + (dgg / gg) * h[i];
      xi[i] = h[i];
    }
  }
  return fret;
}

}  // namespace FunctionMinimization
}  // namespace ZyMath
