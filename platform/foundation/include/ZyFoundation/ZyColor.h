/*
 * A plain colour value that starts as opaque white, compares channel by channel with exact float
 * equality, and stores what it is given without clamping.
 */
#pragma once
// RGBA colour, four floats in [0, 1].

namespace Zy {

struct ZyColor {
  float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;

  constexpr ZyColor() = default;
  constexpr ZyColor(float red, float green, float blue, float alpha = 1.0f) : r(red), g(green), b(blue), a(alpha) {}

  constexpr bool operator==(const ZyColor& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  constexpr bool operator!=(const ZyColor& o) const { return !(*this == o); }

  static const ZyColor WHITE;
  static const ZyColor BLACK;
  static const ZyColor RED;
  static const ZyColor GREEN;
  static const ZyColor BLUE;
};

// Defined after the struct because a constexpr object needs a complete type; inline lets several
// source files include the definitions.
inline constexpr ZyColor ZyColor::WHITE{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr ZyColor ZyColor::BLACK{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr ZyColor ZyColor::RED{1.0f, 0.0f, 0.0f, 1.0f};
inline constexpr ZyColor ZyColor::GREEN{0.0f, 1.0f, 0.0f, 1.0f};
inline constexpr ZyColor ZyColor::BLUE{0.0f, 0.0f, 1.0f, 1.0f};

}  // namespace Zy
