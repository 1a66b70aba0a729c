// The keyed curves of the effect records (one float, three or four floats per value) and the two
// element records an effect definition names by key, as the copies and the tinted clone read them.
// The curve itself is the table curve of game/math/curve_records.h; its scalar key list and key
// nodes are described there too.
#pragma once
#include "game/math/curve_records.h"
#include "game/toolkit/toolkit.h"

// A key node of a three- or four-float curve: the value's floats, its key, then the two links.
struct VecKeyShape {
    u32 floats;  // 3 or 4
    constexpr u32 key() const { return 4u * floats; }
    constexpr u32 next() const { return key() + 4u; }
    constexpr u32 prev() const { return key() + 8u; }
    constexpr u32 size() const { return key() + 12u; }
};
constexpr VecKeyShape VEC3_KEY{3}, VEC4_KEY{4};
static_assert(VEC3_KEY.size() == 24 && VEC4_KEY.size() == 28);

// The element definition ("FXST"): eight curves (the second and fourth of three floats), then
// plain words, among them the key of its sub-definition.
namespace element_def {
constexpr u32 curves = 0;
constexpr u32 curve_count = 8;
constexpr u32 plain = 160;  // three floats, the sub-definition key, eleven floats, three words
constexpr Field<u32, 172> subdef_key;
constexpr u32 size = 232;
constexpr bool vector_curve(u32 i) { return i == 1 || i == 3; }
}  // namespace element_def

// The element sub-definition ("FXPT"): a four-float colour curve and three scalar curves, plain
// words, and an owned array of five-word entries.
namespace element_subdef {
constexpr u32 colour = 0;  // red, green, blue, alpha
constexpr u32 curve_count = 4;
constexpr u32 plain = 80;
constexpr Field<u32, 92> entry_count;
constexpr Field<u32, 136> entries;
constexpr u32 size = 148;
constexpr u32 entry_size = 20;
}  // namespace element_subdef
