// The two font slots: registering, selecting, finding and freeing fonts, and the per-font
// scale and kerning table.
#include "game/engine/entries.h"
#include "game/libc/libc.h"
#include "game/libcxx/cxx_new.h"
#include "game/render/entries.h"
#include "game/text/text.h"

namespace {
u32 slot_addr(u32 slot) { return entry::font_table + 4 * slot; }
u32 slot_font(u32 slot) { return rd32(slot_addr(slot)); }

// A slot index from a caller: only 0 and 1 name a slot.
bool valid_slot(i32 slot) { return slot == 0 || slot == 1; }

// Frees what the record owns but neither the record itself nor its pointers, which stay stale, so
// it must run only once per record.
void record_destroy(CpuContext& ctx, u32 f) {
    if (const u32 k = get(f, font::kerning)) gcall<entry::cxx_operator_delete_array>(ctx, k);
    const u32 pages = get(f, font::pages);
    if (pages == 0) return;
    // The page count is file data: walk only pages that lie inside guest memory.
    u32 n = get(f, font::page_count);
    // The product is taken in 64 bits so a huge count cannot wrap before clipping; the division
    // then drops a partly covered last page.
    n = guest_clip_len(pages, (u64)n * fpage::size) / fpage::size;
    for (u32 i = n; i-- > 0;) {
        if (const u32 g = get(pages + i * fpage::size, fpage::glyphs)) gcall<entry::cxx_operator_delete_array>(ctx, g);
    }
    // Array new put a count word ahead of the pages; the block starts there.
    gcall<entry::cxx_operator_delete_array>(ctx, pages - 4);
}

// Ignores case; when both slots match, slot 0 wins.
i32 find_by_name(u32 name) {
    for (u32 s = 0; s < 2; ++s) {
        const u32 f = slot_font(s);
        if (f != 0 && libc::strcasecmp(f + font::name, name) == 0) return (i32)s;
    }
    return -1;
}

// The hash is worked out from the stored name on every lookup.
i32 find_by_hash(CpuContext& ctx, u32 hash) {
    for (u32 s = 0; s < 2; ++s) {
        const u32 f = slot_font(s);
        if (f != 0 && gcall<entry::hash_path>(ctx, f + font::name) == hash) return (i32)s;
    }
    return -1;
}
}  // namespace

namespace text {
// Gives 0 for an out-of-range selection as well as for an empty slot, so callers need just one
// test.
u32 current_font() {
    const i32 s = entry::text_font_slot.get();
    return valid_slot(s) ? slot_font((u32)s) : 0u;
}

float vertical_scale(CpuContext& ctx, float fallback) {
    return entry::text_device_vscale.get() != 0 ? gcall_f<entry::gfx_2d_scale>(ctx) : fallback;
}
}  // namespace text

// Zeroed pages and kerning let record_destroy skip both on a font that was never filled in; the
// other fields are left as they were.
GUEST_FUNCTION(font_record_init, 0x08901988) {
    const u32 f = ctx.a0();
    set(f, font::pages, 0u);
    set(f, font::scale, entry::font_scale_default.get());
    set(f, font::kerning, 0u);
}

// Takes the lowest empty slot and selects the new font at once. With both slots full, v0 is 0 and
// nothing changes. A registered record belongs to the table: font_table_clear deletes it.
GUEST_FUNCTION(font_register, 0x0890170C) {
    u32 s = 0;
    if (slot_font(0) != 0) {
        if (slot_font(1) != 0) {
            ctx.v0() = 0;
            return;
        }
        s = 1;
    }
    wr32(slot_addr(s), ctx.a0());
    entry::text_enabled.set(1);
    entry::text_font_slot.set((i32)s);
    ctx.v0() = 1;
}

// On success the font owns the array, which record_destroy later releases with array delete.
GUEST_FUNCTION(font_set_kerning, 0x08901778) {
    const u32 f = text::current_font();
    if (f == 0) {
        ctx.v0() = 0;
        return;
    }
    set(f, font::kerning, ctx.a0());
    ctx.v0() = 1;
}

// Slot -1, an empty slot, or a number that names no slot selects slot 0.
GUEST_FUNCTION(font_select, 0x089017A0) {
    const i32 s = (i32)ctx.a0();
    entry::text_font_slot.set(valid_slot(s) && slot_font((u32)s) != 0 ? s : 0);
}

// Acts on the slot named in a0, whichever font is selected; a bad or empty slot is ignored.
GUEST_FUNCTION(font_set_scale, 0x089017DC) {
    const i32 s = (i32)ctx.a0();
    if (!valid_slot(s)) return;
    if (const u32 f = slot_font((u32)s)) set(f, font::scale, ctx.getf(12));
}

GUEST_COPIES(font_find_by_name, 0x0890180C, 0x0890188C) { ctx.v0() = (u32)find_by_name(ctx.a0()); }
GUEST_COPIES(font_find_by_hash, 0x08901828, 0x08901904) { ctx.v0() = (u32)find_by_hash(ctx, ctx.a0()); }
GUEST_FUNCTION(font_exists_by_name, 0x08901844) { ctx.v0() = find_by_name(ctx.a0()) != -1 ? 1u : 0u; }
GUEST_FUNCTION(font_exists_by_hash, 0x08901868) { ctx.v0() = find_by_hash(ctx, ctx.a0()) != -1 ? 1u : 0u; }

GUEST_FUNCTION(font_height, 0x08901C14) { ctx.setf(0, get(ctx.a0(), font::height)); }

// For example, height 16, scale 0.5 and vertical scale 2 give 16.
GUEST_FUNCTION(font_line_height, 0x0890158C) {
    const u32 f = text::current_font();
    if (f == 0) {
        ctx.setf(0, 0.0f);
        return;
    }
    const float vs = text::vertical_scale(ctx, entry::font_vscale_default.get());
    ctx.setf(0, get(f, font::height) * get(f, font::scale) * vs);
}

GUEST_FUNCTION(font_record_destroy, 0x089019A0) { record_destroy(ctx, ctx.a0()); }

// The selected slot number stays, but with both slots zeroed current_font answers 0 until a font
// is registered.
GUEST_FUNCTION(font_table_clear, 0x088FF7A8) {
    for (u32 s = 0; s < 2; ++s) {
        if (const u32 f = slot_font(s)) {
            record_destroy(ctx, f);
            gcall<entry::cxx_operator_delete>(ctx, f);
        }
        wr32(slot_addr(s), 0);
    }
    entry::text_enabled.set(0);
}

// Hands back the previous mode, so a caller can restore it afterwards.
GUEST_FUNCTION(text_set_draw_mode, 0x08901978) {
    ctx.v0() = entry::glyph_draw_mode.get();
    entry::glyph_draw_mode.set(ctx.a0());
}
