// Small records the draw code passes around by address: a plane, a box kept as per-axis
// (low, high) pairs, a pair of texture floats, a screen rectangle and the colour forms.
#pragma once
#include "game/toolkit/record.h"

// A plane: the normal, then d. Which side counts as beyond depends on the user (n . p > d for the
// box tests, n . p + d >= 0 kept by the strip clipper).
namespace plane4 {
constexpr Field<float, 0> nx;
constexpr Field<float, 4> ny;
constexpr Field<float, 8> nz;
constexpr Field<float, 12> d;
constexpr Field<u32, 12> d_word;  // d as a word, for copies that keep its bits
constexpr u32 size = 16;
static_assert(fields_fit(size, nx, ny, nz, d, d_word));
// Normal component i (0 x, 1 y, 2 z).
constexpr u32 normal(u32 i) { return 4 * i; }
}  // namespace plane4

// An axis-aligned box stored as each axis's pair of bounds, lower bound first (x, then y, then z).
namespace mmbox {
constexpr Field<float, 0> x_lo;
constexpr Field<float, 4> x_hi;
constexpr Field<float, 8> y_lo;
constexpr Field<float, 12> y_hi;
constexpr Field<float, 16> z_lo;
constexpr Field<float, 20> z_hi;
constexpr u32 size = 24;
static_assert(fields_fit(size, x_lo, x_hi, y_lo, y_hi, z_lo, z_hi));
constexpr u32 lo(u32 axis) { return 8 * axis; }
constexpr u32 hi(u32 axis) { return 8 * axis + 4; }
}  // namespace mmbox

// A pair of texture floats: the GE texture scale and offset caches, and what a material's offset
// animation hands back.
namespace uvpair {
constexpr Field<float, 0> u;
constexpr Field<float, 4> v;
constexpr u32 size = 8;
static_assert(fields_fit(size, u, v));
}  // namespace uvpair

// A rectangle of four floats: x, y, width, height.
namespace frect {
constexpr Field<float, 0> x;
constexpr Field<float, 4> y;
constexpr Field<float, 8> w;
constexpr Field<float, 12> h;
constexpr u32 size = 16;
static_assert(fields_fit(size, x, y, w, h));
}  // namespace frect

// A colour as four bytes in memory order red, green, blue, alpha (the GE's 8888 order).
namespace rgba8 {
constexpr Field<u8, 0> r;
constexpr Field<u8, 1> g;
constexpr Field<u8, 2> b;
constexpr Field<u8, 3> a;
constexpr u32 size = 4;
static_assert(fields_fit(size, r, g, b, a));
}  // namespace rgba8

// A colour as three floats: red, green, blue.
namespace rgbf {
constexpr Field<float, 0> r;
constexpr Field<float, 4> g;
constexpr Field<float, 8> b;
constexpr u32 size = 12;
static_assert(fields_fit(size, r, g, b));
}  // namespace rgbf

// A colour as four floats: red, green, blue, alpha.
namespace rgbaf {
constexpr Field<float, 0> r;
constexpr Field<float, 4> g;
constexpr Field<float, 8> b;
constexpr Field<float, 12> a;
constexpr u32 size = 16;
static_assert(fields_fit(size, r, g, b, a));
}  // namespace rgbaf

// Stores the colour (red, green, blue, alpha) at `at`, each channel times `scale`.
inline void rgbaf_set_scaled(u32 at, float scale, float red, float green, float blue, float alpha) {
    set(at, rgbaf::r, red * scale);
    set(at, rgbaf::g, green * scale);
    set(at, rgbaf::b, blue * scale);
    set(at, rgbaf::a, alpha * scale);
}
