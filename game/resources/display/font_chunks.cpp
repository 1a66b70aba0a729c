// "FONT" and "FNTK": a bitmap font with its pages and glyph tables, registered in the text
// layer's two font slots, and the kerning table of the current font.
#include "game/libc/libc.h"
#include "game/resources/display/display_chunks.h"
#include "game/text/text.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr i32 FONT_VERSION = 3;
constexpr u32 NAME_SIZE = font::name_size;  // the name fields of the font and of each page
constexpr u32 NO_KERNING = 0xFFFFu;

void font_free(CpuContext& ctx, u32 f) {
    gcall<entry::font_record_destroy>(ctx, f);
    gcall<entry::cxx_operator_delete>(ctx, f);
}

// Reads one page record and its glyph table; false when its glyph count cannot come from
// what is left of the chunk.
bool read_page(CpuContext& ctx, StreamBytes& in, u32 handle, u32 page) {
    in.into(page + fpage::texture_name, NAME_SIZE);
    terminate_field(page + fpage::texture_name, NAME_SIZE);
    in.into(fpage::texture.at(page), 4);
    in.u32v();  // the glyph table word of the file means nothing in memory
    in.into(fpage::first.at(page), 2);
    in.into(fpage::last.at(page), 2);
    in.into(fpage::tex_width.at(page), 4);
    in.into(fpage::tex_height.at(page), 4);
    in.into(fpage::count.at(page), 4);

    const u32 name = page + fpage::texture_name;
    i32 id = (i32)gcall<entry::idmap_lookup_banked>(ctx, gcall<entry::hash_path_stem>(ctx, name));
    if (id == -1) id = (i32)gcall<entry::idmap_acquire_by_name>(ctx, name, (u32)entry::idmap_current_bank.get(), 0u);
    set(page, fpage::texture, id);

    const u32 n = get(page, fpage::count);
    if (!chunk_room_for(ctx, handle, n, glyph::size)) return false;
    const u32 glyphs = gcall<entry::cxx_operator_new_array>(ctx, n * glyph::size);
    set(page, fpage::glyphs, glyphs);
    in.into(glyphs, n * glyph::size);
    return true;
}

// A glyph's kerning index must start a whole run inside the table of `n` units: the pair count,
// then two units per pair. Any other index is turned into "no kerning".
void drop_bad_kerning(u32 f, u32 table, u32 n) {
    const u32 pages = get(f, font::pages);
    if (pages == 0) return;
    const u32 page_count = guest_clip_len(pages, (u64)get(f, font::page_count) * fpage::size) / fpage::size;
    for (u32 p = 0; p < page_count; ++p) {
        const u32 page = pages + p * fpage::size;
        const u32 glyphs = get(page, fpage::glyphs);
        if (glyphs == 0) continue;
        const u32 count = guest_clip_len(glyphs, (u64)get(page, fpage::count) * glyph::size) / glyph::size;
        for (u32 i = 0; i < count; ++i) {
            const u32 g = glyphs + i * glyph::size;
            const u32 k = get(g, glyph::kern_index);
            if (k == NO_KERNING) continue;
            if (k >= n || (u64)k + 1 + 2ull * rd16(table + 2 * k) > n) set(g, glyph::kern_index, (u16)NO_KERNING);
        }
    }
}
}  // namespace

// a0 chunk buffer, a1 file handle: v0 = 1 when the chunk was taken (also when both font slots
// were full), 0 for another version or a page that does not fit its chunk.
GUEST_ENTRY_RULE(font_chunk_load, when chunk_dispatch 0x544E4F46 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(font_chunk_load) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    const u32 f = gcall<entry::cxx_operator_new>(ctx, font::size);
    gcall<entry::font_record_init>(ctx, f);
    if ((i32)get(buf, chunk_head::version) != FONT_VERSION) {
        font_free(ctx, f);
        return void(ctx.v0() = 0);
    }
    LoaderFileStream fs(ctx, handle);
    const u32 s = fs.stream();  // taken now: later frames move the stack pointer
    GuestFrame frame(ctx, NAME_SIZE);
    const u32 name = frame.base();
    StreamBytes in(ctx, s);
    in.into(name, NAME_SIZE);
    terminate_field(name, NAME_SIZE);
    // The font's name is the file's name put through the image's own format (the text layer's
    // lookups by name expect what that format makes of it), then cut at its extension.
    gcall<entry::text_printf>(ctx, f + font::name, u32{entry::font_name_format}, NAME_SIZE, 1u, name);
    if (const u32 dot = libc::strchr(f + font::name, '.')) wr8(dot, 0);
    in.into(font::height.at(f), 4);
    const u32 n = in.u32v();
    // Each page takes its 124-byte record in the file: a count beyond the chunk is refused
    // before it sizes the page array.
    if (!chunk_room_for(ctx, handle, n, fpage::size)) {
        font_free(ctx, f);
        return void(ctx.v0() = 0);
    }
    const u32 pages = counted_array_alloc(ctx, font::pages.at(f), n, fpage::size);
    set(f, font::page_count, n);
    for (u32 i = 0; i < n; ++i) set(pages + i * fpage::size, fpage::glyphs, 0u);
    for (u32 i = 0; i < n; ++i) {
        if (!read_page(ctx, in, handle, pages + i * fpage::size)) {
            font_free(ctx, f);
            return void(ctx.v0() = 0);
        }
    }
    if (gcall<entry::font_register>(ctx, f) == 0) font_free(ctx, f);
    ctx.v0() = 1;
}

// a0 chunk buffer, a1 file handle: v0 = 1. The table goes to the current font; with no font, or
// with a count beyond the chunk, nothing is kept.
GUEST_ENTRY_RULE(font_kerning_chunk_load, when chunk_dispatch 0x4B544E46 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(font_kerning_chunk_load) {
    const u32 handle = ctx.a1();
    ctx.v0() = 1;
    LoaderFileStream fs(ctx, handle);
    StreamBytes in(ctx, fs.stream());
    const u32 n = in.u32v();
    if (!chunk_room_for(ctx, handle, n, 2)) return void(ctx.v0() = 1);
    const u32 table = gcall<entry::cxx_operator_new_array>(ctx, 2 * n);
    in.into(table, 2 * n);
    // The font record keeps no length for its table, so every glyph's run is checked against
    // it here, before the text layer ever walks it.
    if (const u32 f = text::current_font()) drop_bad_kerning(f, table, n);
    if (gcall<entry::font_set_kerning>(ctx, table, n) == 0) gcall<entry::cxx_operator_delete_array>(ctx, table);
    ctx.v0() = 1;
}
