// Records and shared helpers of the text module: fonts with their pages and glyphs, the 2D
// sprite record, text boxes, and the C++ forms of the text routines that the module's own
// files call one another through.
#pragma once
#include "game/platform/entries.h"
#include "game/render/sprite_quads.h"
#include "game/text/entries.h"
#include "game/toolkit/toolkit.h"

namespace font {
constexpr Field<float, 0> height;      // cell height of every glyph, texture pixels
constexpr Field<u32, 4> pages;         // FontPage array (array new, count word in front)
constexpr Field<u32, 8> page_count;
constexpr u32 name = 12;               // char[100], no extension
constexpr u32 name_size = 100;
constexpr Field<float, 112> scale;     // applied on top of every caller's scale
constexpr Field<u32, 116> kerning;     // u16 table or 0, owned
constexpr u32 size = 120;
static_assert(fields_fit(size, height, pages, page_count, scale, kerning));
}  // namespace font

namespace fpage {
constexpr u32 texture_name = 0;        // char[100]
constexpr Field<i32, 100> texture;
constexpr Field<u32, 104> glyphs;      // GlyphRecord array, sorted by code
constexpr Field<u16, 108> first;
constexpr Field<u16, 110> last;        // inclusive
constexpr Field<u32, 112> tex_width;
constexpr Field<u32, 116> tex_height;
constexpr Field<u32, 120> count;
constexpr u32 size = 124;
static_assert(fields_fit(size, texture, glyphs, first, last, tex_width, tex_height, count));
}  // namespace fpage

namespace glyph {
constexpr Field<float, 0> u;
constexpr Field<float, 4> v;
constexpr Field<float, 8> advance;     // also the cell width, texture pixels
constexpr Field<u16, 12> code;
constexpr Field<u16, 14> kern_index;   // 0xFFFF: no pairs
constexpr u32 size = 16;
static_assert(fields_fit(size, u, v, advance, code, kern_index));
}  // namespace glyph

// Left, top, right, bottom.
struct Box {
    float l, t, r, b;
    float width() const { return r - l; }
    float height() const { return b - t; }
};
namespace tbox {
constexpr Field<float, 0> l;
constexpr Field<float, 4> t;
constexpr Field<float, 8> r;
constexpr Field<float, 12> b;
constexpr u32 size = 16;
static_assert(fields_fit(size, l, t, r, b));
}  // namespace tbox
inline Box text_box_at(u32 a) { return Box{get(a, tbox::l), get(a, tbox::t), get(a, tbox::r), get(a, tbox::b)}; }
inline void box_put(u32 a, const Box& b) {
    set(a, tbox::l, b.l);
    set(a, tbox::t, b.t);
    set(a, tbox::r, b.r);
    set(a, tbox::b, b.b);
}


// The shared glyph sprite (the platform layer knows the same record by another name).
constexpr u32 SHARED_SPRITE = entry::backdrop_quad;

// Option bits of the text calls.
namespace topt {
constexpr u32 normalised = 0x0001, centre = 0x0004, right = 0x0008, viewport = 0x0010, bottom = 0x0020,
              middle = 0x0040, wrap = 0x0080, in_box = 0x0100, upper = 0x0200, layout_only = 0x0400,
              justify = 0x0800, format = 0x1000, shadow = 0x2000, shadow_b = 0x4000;
}

namespace text {
// The font in the current slot, or 0. A slot word other than 0 or 1 has no font.
u32 current_font();
// Vertical scale of text: the render device's 2D scale when the image asks for it, else `fallback`.
float vertical_scale(CpuContext& ctx, float fallback);
// Glyph lookup and metrics (the same steps as the guest entries of the same names).
u32 find_glyph(CpuContext& ctx, u32 font, u32 code, u32 options, u32 page_out);
float advance(CpuContext& ctx, u32 code, float scale);
float kerning(CpuContext& ctx, u32 first, u32 second, float scale);
// The clipped glyph quad; `clip` 0 means the screen.
u32 quad_clip(CpuContext& ctx, u32 clip, u32 glyph, u32 page, float x, float y, float scale);
void draw_sprite(CpuContext& ctx, u32 sprite, bool clear);
// The screen rectangle from the render device.
Box screen_box(CpuContext& ctx);
// Special codes (icons, markup, selectors).
u32 special_glyph_lookup(CpuContext& ctx, u32 code, u32 markup_byte_addr);
float special_advance(CpuContext& ctx, u32 code, float scale);
u32 draw_special_glyph(CpuContext& ctx, u32 clip, u32 colour, u32 code, u32 page, float x, float y, float s);
// Line breaking.
struct Line {
    u32 next;     // where the next line starts
    float width;
    i32 words;
    bool hyphen;
};
Line break_line(CpuContext& ctx, u32 text, float max, float scale);
float scale_prefix(CpuContext& ctx, u32 text);
float block_height(CpuContext& ctx, u32 text, u32 options, float line_h, float wrap, float scale, float spacing);
// Resolves the box and converts x, y as the options ask.
Box resolve_box(CpuContext& ctx, float& x, float& y, u32 box, u32 options);
// Guest round-half-away step: adds `bias` above 0, subtracts it otherwise, then truncates.
inline i32 round_with(float v, float bias) { return f32_to_i32(v > 0.0f ? v + bias : v - bias); }
}  // namespace text
