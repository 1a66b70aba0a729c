// Small float vector helpers of the math kernels, and the records that the ray queries share
// with their callers: the query, its answer, and the interleaved min/max box.
#pragma once
#include <cmath>
#include "game/toolkit/toolkit.h"

struct Vec3 {
    float x, y, z;
    float operator[](u32 i) const { return i == 0 ? x : i == 1 ? y : z; }
    float& operator[](u32 i) { return i == 0 ? x : i == 1 ? y : z; }
};

// Three floats x, y, z, as a point or vector is stored inside a record.
namespace vec3f {
constexpr Field<float, 0> x;
constexpr Field<float, 4> y;
constexpr Field<float, 8> z;
constexpr u32 size = 12;
static_assert(fields_fit(size, x, y, z));
}  // namespace vec3f

// A vector of four floats 16 bytes apart: x, y, z and a fourth word that some users keep as w and
// others copy whole without reading it as a number.
namespace vec4 {
constexpr Field<float, 0> x;
constexpr Field<float, 4> y;
constexpr Field<float, 8> z;
constexpr Field<float, 12> w;
constexpr Field<u32, 12> w_word;  // the fourth word, for copies that keep its bits
constexpr u32 size = 16;
static_assert(fields_fit(size, x, y, z, w, w_word));
}  // namespace vec4

// Reading and writing a Vec3 kept as three floats.
inline Vec3 vec3_at(u32 a) { return Vec3{get(a, vec3f::x), get(a, vec3f::y), get(a, vec3f::z)}; }
inline void vec3_put(u32 a, Vec3 v) {
    set(a, vec3f::x, v.x);
    set(a, vec3f::y, v.y);
    set(a, vec3f::z, v.z);
}
inline Vec3 operator+(Vec3 a, Vec3 b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float k) { return Vec3{a.x * k, a.y * k, a.z * k}; }
inline float dot3(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The unit vector along `v` with its length in `length`, or `v` itself and a length of 0 when it
// has none (so the zero vector stays zero). The game's routines scale by the length in two ways
// that round differently: most multiply by its reciprocal, some divide each component by it.
enum class UnitScale { reciprocal, divide };
inline Vec3 vec3_unit_or_zero(Vec3 v, float& length, UnitScale how = UnitScale::reciprocal) {
    const float q = dot3(v, v);
    length = 0.0f;
    if (q == 0.0f) return v;
    length = std::sqrt(q);
    return how == UnitScale::divide ? Vec3{v.x / length, v.y / length, v.z / length} : v * (1.0f / length);
}
inline Vec3 vec3_unit_or_zero(Vec3 v, UnitScale how = UnitScale::reciprocal) {
    float length = 0.0f;
    return vec3_unit_or_zero(v, length, how);
}
inline Vec3 cross3(Vec3 a, Vec3 b) { return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// An axis-aligned box stored as (low, high) float pairs for x, then y, then z.
struct MinMaxBox {
    float lo[3], hi[3];
};
inline MinMaxBox box_at(u32 a) {
    MinMaxBox b;
    for (u32 i = 0; i < 3; ++i) {
        b.lo[i] = rdf(a + 8 * i);
        b.hi[i] = rdf(a + 8 * i + 4);
    }
    return b;
}
inline void box_put(u32 a, const MinMaxBox& b) {
    for (u32 i = 0; i < 3; ++i) {
        wrf(a + 8 * i, b.lo[i]);
        wrf(a + 8 * i + 4, b.hi[i]);
    }
}

// The ray query a caller fills with one of the constructors (56 bytes).
namespace query {
constexpr u32 origin = 0;
constexpr u32 direction = 12;
constexpr u32 spare = 24;
constexpr Field<u32, 36> excluded_id;
constexpr Field<float, 40> max_distance;
constexpr Field<u32, 44> flags;
constexpr Field<u32, 48> exclude_mask;
constexpr Field<u32, 52> include_mask;
constexpr u32 size = 56;
static_assert(fields_fit(size, excluded_id, max_distance, flags, exclude_mask, include_mask));
constexpr u32 NO_OBJECT = 999;
}  // namespace query

// The answer of a cast (40 bytes).
namespace qresult {
constexpr Field<float, 0> distance;
constexpr Field<u32, 4> object_id;
constexpr Field<i32, 8> object_word_a;
constexpr Field<i32, 12> object_word_b;
constexpr Field<u16, 16> surface_attr;
constexpr Field<u16, 18> surface_id;
constexpr u32 normal = 20;
constexpr Field<u8, 32> world_hit;
constexpr Field<u8, 33> object_byte;
constexpr Field<u32, 36> primitive_key;
constexpr u32 size = 40;
static_assert(fields_fit(size, distance, object_id, object_word_a, object_word_b, surface_attr, surface_id, world_hit,
                         object_byte, primitive_key));
}  // namespace qresult

// The fields of a game object that the casts read: its id and its state word (16-bit type id
// in the low half, bit 16 set while the object is being removed).
namespace castobj {
constexpr Field<u32, 4> id;
constexpr Field<u32, 8> state;
constexpr Field<u16, 8> type_id;
constexpr Field<u32, 52> alt_id;
constexpr u32 BEING_REMOVED = 1u << 16;
}  // namespace castobj
