// Colour arrays: growable lists of GE palette entries behind a small virtual interface, used
// as stand-in palettes. A texture's palette can be copied with two alpha-marked groups of
// entries recoloured; the copy is released through the deferred-object list.
#include <algorithm>
#include "game/toolkit/toolkit.h"
#include "game/animation/skeletal/entries.h"
#include "game/libcxx/entries.h"
#include "game/render/entries.h"
#include "game/render/shapes.h"
#include "game/render/textures.h"

namespace {
namespace carr {
constexpr Field<u32, 0> table;
constexpr Field<u32, 4> count;      // the base's value word
constexpr Field<i32, 8> countdown;  // the base's release countdown; negative = kept
constexpr Field<u8, 12> owns;
constexpr Field<u32, 16> entries;
constexpr u32 size = 20;
static_assert(fields_fit(size, table, count, countdown, owns, entries));
}  // namespace carr

namespace carr_slot {
inline constexpr VOff count = 0x8_vb;
inline constexpr VOff scale = 0x10_vb;
inline constexpr VOff get_red = 0x14_vb;
inline constexpr VOff get_green = 0x18_vb;
inline constexpr VOff get_blue = 0x1C_vb;
inline constexpr VOff get_alpha = 0x20_vb;
inline constexpr VOff set_red = 0x24_vb;
inline constexpr VOff set_green = 0x28_vb;
inline constexpr VOff set_blue = 0x2C_vb;
inline constexpr VOff set_alpha = 0x30_vb;
inline constexpr VOff copy_from = 0x34_vb;
inline constexpr VOff copy_entry = 0x38_vb;
}  // namespace carr_slot

// Alpha marks of a palette entry: near the middle takes the first colour, near zero the second.
constexpr u32 MARK_MIDDLE = 127, MARK_RANGE = 10;

// The byte address of channel `ch` of entry `i`, or 0 when there is no such entry. Indices come
// from game code; one at or past the count would reach memory the array does not hold.
u32 channel_addr(u32 a, u32 i, u32 ch) {
    const u32 e = get(a, carr::entries);
    if (e == 0 || i >= get(a, carr::count)) return 0;
    return e + 4 * i + ch;
}
void get_channel(CpuContext& ctx, u32 ch) {
    const u32 at = channel_addr(ctx.a0(), ctx.a1(), ch);
    ctx.v0() = at != 0 ? rd8(at) : 0u;
}
void set_channel(CpuContext& ctx, u32 ch) {
    const u32 at = channel_addr(ctx.a0(), ctx.a1(), ch);
    if (at != 0) wr8(at, static_cast<u8>(ctx.a2()));
}

void free_owned(CpuContext& ctx, u32 a) {
    const u32 e = get(a, carr::entries);
    if (get(a, carr::owns) != 0 && e != 0) gcall<entry::cxx_operator_delete_array>(ctx, e);
}

// Round half away from zero by the image's offset, through the guest's truncation.
u32 scaled_byte(u32 colour, u32 shift, float brightness, float half) {
    const float v = u32_to_f32((colour >> shift) & 0xFFu) * brightness;
    return static_cast<u32>(f32_to_i32(v > 0.0f ? v + half : v - half)) & 0xFFu;
}

void recolour(CpuContext& ctx, u32 a, u32 i, u32 colour, float brightness) {
    const float half = entry::palette_round_offset.get();
    const u32 b = scaled_byte(colour, 16, brightness, half), g = scaled_byte(colour, 8, brightness, half),
              r = scaled_byte(colour, 0, brightness, half);
    gcall_virtual(ctx, a, carr_slot::set_alpha, i, 255u);
    gcall_virtual(ctx, a, carr_slot::set_blue, i, b);
    gcall_virtual(ctx, a, carr_slot::set_green, i, g);
    gcall_virtual(ctx, a, carr_slot::set_red, i, r);
}
}  // namespace

// a0 array, a1 count, a2 buffer to borrow or 0.
GUEST_FUNCTION(colour_array_init, 0x0894B7E0) {
    const u32 a = ctx.a0(), n = ctx.a1(), buffer = ctx.a2();
    gcall<entry::deferred_object_construct>(ctx, a, n);
    set(a, carr::table, u32{entry::colour_array_vtable});
    set(a, carr::entries, 0u);
    if (buffer != 0) {
        set(a, carr::entries, buffer);
        set(a, carr::owns, u8{0});
    } else {
        gcall<entry::colour_array_resize>(ctx, a, n);
    }
}

GUEST_FUNCTION(colour_array_destroy, 0x0894B850) {
    const u32 a = ctx.a0();
    set(a, carr::table, u32{entry::colour_array_vtable});
    free_owned(ctx, a);
    gcall<entry::deferred_object_destruct>(ctx, a);
}
GUEST_FUNCTION(colour_array_delete, 0x0894B8A8) {
    const u32 a = ctx.a0();
    gcall<entry::colour_array_destroy>(ctx, a);
    gcall<entry::cxx_operator_delete>(ctx, a);
}

// a1 count: a fresh owned buffer of that many entries (none for 0).
GUEST_FUNCTION(colour_array_resize, 0x0894B908) {
    const u32 a = ctx.a0(), n = ctx.a1();
    free_owned(ctx, a);
    set(a, carr::entries, 0u);
    if (static_cast<i32>(n) > 0) {
        // A palette never has more than 256 entries; the byte count of a larger request would wrap.
        const u32 bytes = n <= 0x3FFFFFFFu ? 4 * n : 0xFFFFFFFCu;
        set(a, carr::entries, gcall<entry::cxx_operator_new_array>(ctx, bytes));
        set(a, carr::owns, u8{1});
    }
    set(a, carr::count, n);
}

// Slot 3: the entry buffer, the value the mesh renderers hand to the GE as the palette.
GUEST_FUNCTION_ENTRY_UNKNOWN(colour_array_entries) { ctx.v0() = get(ctx.a0(), carr::entries); }

// a1 index (a2 value for the setters).
GUEST_FUNCTION(colour_array_get_red, 0x0894B978) { get_channel(ctx, 0); }
GUEST_FUNCTION(colour_array_get_green, 0x0894B998) { get_channel(ctx, 1); }
GUEST_FUNCTION(colour_array_get_blue, 0x0894B9B8) { get_channel(ctx, 2); }
GUEST_FUNCTION(colour_array_get_alpha, 0x0894B9D8) { get_channel(ctx, 3); }
GUEST_FUNCTION(colour_array_set_red, 0x0894B9F8) { set_channel(ctx, 0); }
GUEST_FUNCTION(colour_array_set_green, 0x0894BA20) { set_channel(ctx, 1); }
GUEST_FUNCTION(colour_array_set_blue, 0x0894BA48) { set_channel(ctx, 2); }
GUEST_FUNCTION(colour_array_set_alpha, 0x0894BA70) { set_channel(ctx, 3); }

// a1 index, a2 source (any object with the colour interface).
GUEST_FUNCTION(colour_array_copy_entry, 0x0894BA98) {
    const u32 a = ctx.a0(), i = ctx.a1(), src = ctx.a2();
    const u32 r = gcall_virtual(ctx, src, carr_slot::get_red, i), g = gcall_virtual(ctx, src, carr_slot::get_green, i),
              b = gcall_virtual(ctx, src, carr_slot::get_blue, i), al = gcall_virtual(ctx, src, carr_slot::get_alpha, i);
    const u32 e = channel_addr(a, i, 0);
    if (e == 0) return;
    set(e, rgba8::r, static_cast<u8>(r));
    set(e, rgba8::g, static_cast<u8>(g));
    set(e, rgba8::b, static_cast<u8>(b));
    set(e, rgba8::a, static_cast<u8>(al));
}

// a1 source; v0 = 1.
GUEST_FUNCTION(colour_array_copy_from, 0x0894BB60) {
    const u32 a = ctx.a0(), src = ctx.a1();
    const u32 n = gcall_virtual(ctx, src, carr_slot::count);
    gcall<entry::colour_array_resize>(ctx, a, n);
    const u32 held = get(a, carr::count);
    for (u32 i = 0; static_cast<i32>(i) < static_cast<i32>(held); ++i) gcall_virtual(ctx, a, carr_slot::copy_entry, i, src);
    set(a, carr::owns, u8{1});
    ctx.v0() = 1;
}

// a0 source or 0; v0 = a new array holding the same entries, or 0.
GUEST_FUNCTION(colour_array_clone, 0x08B5CADC) {
    const u32 src = ctx.a0();
    if (src == 0) return void(ctx.v0() = 0);
    const u32 n = gcall_virtual(ctx, src, carr_slot::count);
    const u32 a = gcall<entry::cxx_operator_new>(ctx, carr::size);
    gcall<entry::colour_array_init>(ctx, a, n, 0u);
    gcall_virtual(ctx, a, carr_slot::copy_from, src);
    ctx.v0() = a;
}

// a0 first colour, a1 second colour, a2 texture handle; v0 = the new array or 0.
GUEST_FUNCTION(texture_palette_make_adjusted, 0x08B5CB60) {
    const u32 c1 = ctx.a0(), c2 = ctx.a1(), handle = ctx.a2();
    const u32 rec = gcall<entry::gfx_texture_get>(ctx, handle);
    if (rec == 0) return void(ctx.v0() = 0);
    const u32 format = get(rec, texrec::format), palette = get(rec, texrec::palette);
    const u32 n = palette == 0 ? 0u : format == 4 ? 16u : format == 5 ? 256u : 0u;
    const u32 a = gcall<entry::cxx_operator_new>(ctx, carr::size);
    gcall<entry::colour_array_init>(ctx, a, n, 0u);
    for (u32 i = 0; i < n; ++i) {
        const u32 e = palette + rgba8::size * i;
        const u32 r = get(e, rgba8::r), g = get(e, rgba8::g), b = get(e, rgba8::b), al = get(e, rgba8::a);
        const u32 m = std::max(r, std::max(g, b));
        const float brightness = u32_to_f32(m) / gcall_virtual_f(ctx, a, carr_slot::scale);
        gcall_virtual(ctx, a, carr_slot::set_alpha, i, al);
        gcall_virtual(ctx, a, carr_slot::set_blue, i, b);
        gcall_virtual(ctx, a, carr_slot::set_green, i, g);
        gcall_virtual(ctx, a, carr_slot::set_red, i, r);
        if (al + MARK_RANGE >= MARK_MIDDLE && al <= MARK_MIDDLE + MARK_RANGE) recolour(ctx, a, i, c1, brightness);
        if (al <= MARK_RANGE) recolour(ctx, a, i, c2, brightness);
    }
    ctx.v0() = a;
}

// a0 address of the word holding an array: the array is let go (deleted by the deferred-object
// list at its next update when it was being kept) and the word cleared.
GUEST_FUNCTION(palette_variant_release, 0x08B5D028) {
    const u32 slot = ctx.a0();
    const u32 a = rd32(slot);
    if (a != 0 && get(a, carr::countdown) < 0) set(a, carr::countdown, 1);
    wr32(slot, 0);
}

GUEST_FUNCTION(palette_adjust_empty_hook, 0x08B5D40C) {}

// a0 = 1, a1 = 0xFFFF at start-up: the three constant colours.
GUEST_FUNCTION(palette_colours_init, 0x08B5D414) {
    if (ctx.a0() != 1 || (ctx.a1() & 0xFFFFu) != 0xFFFFu) return;
    const float s = entry::palette_colour_scale.get();
    const struct {
        u32 at;
        float r, g, b;
    } colours[] = {{entry::palette_colour_blue, 80, 108, 179}, {entry::palette_colour_red, 179, 47, 47},
                   {entry::palette_colour_white, 255, 255, 255}};
    for (const auto& c : colours) {
        set(c.at, rgbaf::r, c.r * s);
        set(c.at, rgbaf::g, c.g * s);
        set(c.at, rgbaf::b, c.b * s);
        set(c.at, rgbaf::a, 255.0f * s);
    }
}
GUEST_FUNCTION(palette_colours_startup, 0x08B5D4D4) { gcall<entry::palette_colours_init>(ctx, 1u, 0xFFFFu); }
