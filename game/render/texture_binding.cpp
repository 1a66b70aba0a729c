// Texture binding: the GE's texture state for one handle at a time, written only when the handle
// or its palette changes, with the levels copied into the EDRAM texture cache on first use.
#include <algorithm>
#include "game/toolkit/toolkit.h"
#include "game/render/textures.h"
#include "game/engine/entries.h"
#include "game/sdk/gelib.h"
#include "game/toolkit/conv.h"

namespace {
constexpr i32 NO_TEXTURE = -1, FORGOTTEN = -2;
constexpr u32 WRAP_CLAMP_U = 1u << 28, WRAP_CLAMP_V = 1u << 29;
constexpr u32 COPY_ROW_PIXELS = 128;  // cache copies move rows of 128 32-bit pixels (512 bytes)

u32 record_of(CpuContext& ctx, i32 h) { return gcall<entry::gfx_texture_get>(ctx, (u32)h); }

u32 palette_entries(u32 format) { return format == 4 ? 16u : format == 5 ? 256u : 0u; }

// Level images and, on a texture's first bind in this cache generation, the copies into EDRAM.
void write_levels(CpuContext& ctx, u32 rec) {
    const u32 w = get(rec, texrec::width), h = get(rec, texrec::height);
    const u32 n = texture_half_bytes(get(rec, texrec::format));
    const u32 pixels = get(rec, texrec::pixels);
    // Records with more levels than the GE has are refused when they are made; the bound keeps
    // the copies inside the pixel buffer all the same.
    const u32 last = std::min<u32>(get(rec, texrec::extra_levels), TEXTURE_MAX_EXTRA_LEVELS);
    const bool resident = gcall<entry::gfx_texcache_is_resident>(ctx, (u32)get(rec, texrec::cache_handle)) != 0;
    u32 cached = 0;
    if (!resident) {
        if (get(rec, texrec::level_bytes) == 0) gcall<entry::texture_level_bytes_compute>(ctx, rec);
        // Each level's copy moves one row more than the level fills: the block keeps that row.
        const u32 handle = gcall<entry::gfx_texcache_alloc>(ctx, get(rec, texrec::level_bytes) + TEXTURE_COPY_SLACK);
        set(rec, texrec::cache_handle, (i32)handle);
        cached = gcall<entry::gfx_texcache_address>(ctx, handle);
    }
    u32 offset = 0;
    for (u32 i = 0; i <= last; ++i) {
        const u32 lw = w >> i, lh = h >> i;
        const u32 bytes = (u32)texture_level_size(w, h, n, i);
        u32 image = pixels + offset;
        if (resident) {
            const u32 a = gcall<entry::gfx_texcache_address>(ctx, (u32)get(rec, texrec::cache_handle));
            if (a != 0) image = a + offset;
        } else if (cached != 0) {
            const u32 rows = (u16)((bytes >> 9) + 1);
            gcall<entry::gelib_copy_image>(ctx, 3u, 0u, 0u, COPY_ROW_PIXELS, rows, COPY_ROW_PIXELS, pixels + offset, 0u,
                                           0u, COPY_ROW_PIXELS, cached + offset);
        }
        // The copy only runs when the GE reaches it, so this bind still draws from main memory.
        gcall<entry::gelib_tex_image>(ctx, i, lw, lh, lw, image);
        offset += bytes;
    }
}
}  // namespace

// a0 handle (-1: texturing off, -2: forget the current one), a1 low byte: load the texture's own
// palette. Writes the texture state the handle needs.
GUEST_FUNCTION(gfx_apply_texture_state, 0x0894C174) {
    const i32 h = (i32)ctx.a0();
    const bool load_palette = (ctx.a1() & 0xFF) != 0;
    if (h == NO_TEXTURE) {
        gcall<entry::gelib_disable>(ctx, ge_state::TEXTURE_2D);
        entry::previous_texture.set(entry::current_texture.get());
        entry::current_texture.set(NO_TEXTURE);
        return;
    }
    if (entry::current_texture.get() == NO_TEXTURE) {
        gcall<entry::gelib_enable>(ctx, ge_state::TEXTURE_2D);
        // The GE still holds the state of the texture it drew before texturing went off.
        if (h == entry::previous_texture.get()) return entry::current_texture.set(h);
    }
    entry::current_texture.set(h);
    const u32 rec = record_of(ctx, h);
    if (rec == 0) return void(gcall<entry::gelib_disable>(ctx, ge_state::TEXTURE_2D));
    gcall<entry::gelib_enable>(ctx, ge_state::TEXTURE_2D);

    const i32 extra = get(rec, texrec::extra_levels);
    const i32 bias = guest_add_i32(guest_mul_i32(extra, entry::texture_lod_step.get()), entry::texture_lod_offset.get());
    gcall<entry::gelib_tex_level_mode>(ctx, 2u, i32_to_f32(guest_mul_i32(bias, -1)));

    const u32 format = get(rec, texrec::format);
    if (texture_half_bytes(format) == 0) return;  // nothing to point the GE at
    gcall<entry::gelib_tex_mode>(ctx, format, (u32)extra, 0u, 1u);
    if (load_palette && palette_entries(format) != 0)
        gcall<entry::gfx_upload_palette>(ctx, palette_entries(format), get(rec, texrec::palette));
    write_levels(ctx, rec);

    const u32 flags = rd32(entry::idmap_attributes + 4 * (u32)h);
    gcall<entry::gelib_tex_wrap>(ctx, (flags & WRAP_CLAMP_U) != 0 ? 1u : 0u, (flags & WRAP_CLAMP_V) != 0 ? 1u : 0u);
    gcall<entry::gelib_tex_flush>(ctx);
}

GUEST_FUNCTION(gfx_apply_texture_state_with_palette, 0x0894BF48) { gcall<entry::gfx_apply_texture_state>(ctx, ctx.a0(), 1u); }
GUEST_FUNCTION(gfx_apply_texture_state_no_palette, 0x0894C100) { gcall<entry::gfx_apply_texture_state>(ctx, ctx.a0(), 0u); }

// a0 handle: binds it with its own palette. Binding the current texture again only puts its own
// palette back when another one was loaded for it meanwhile.
GUEST_FUNCTION(gfx_bind_texture, 0x0894BF64) {
    const i32 h = (i32)ctx.a0();
    if (h == FORGOTTEN) return entry::current_texture.set(FORGOTTEN);
    if (h != entry::current_texture.get()) return void(gcall<entry::gfx_apply_texture_state>(ctx, (u32)h, 1u));
    if (h == NO_TEXTURE) return;
    const u32 rec = record_of(ctx, h);
    if (rec == 0) return;
    const u32 palette = get(rec, texrec::palette);
    if (entry::current_palette.get() == palette) return;
    const u32 entries = palette_entries(get(rec, texrec::format));
    if (entries != 0) gcall<entry::gfx_upload_palette>(ctx, entries, palette);
}

// a0 handle: binds it and leaves the palette as it is.
GUEST_FUNCTION(gfx_bind_texture_keep_palette, 0x0894C028) {
    const i32 h = (i32)ctx.a0();
    if (h == FORGOTTEN) return entry::current_texture.set(FORGOTTEN);
    if (h == entry::current_texture.get()) return;
    gcall<entry::gfx_apply_texture_state>(ctx, (u32)h, 0u);
}

// a0 handle, a1 palette: loads the palette with as many entries as the handle's format has.
GUEST_FUNCTION(gfx_bind_palette_for, 0x0894C068) {
    const i32 h = (i32)ctx.a0();
    const u32 palette = ctx.a1();
    if (h == NO_TEXTURE) return;
    const u32 rec = record_of(ctx, h);
    if (rec == 0) return;
    const u32 entries = palette_entries(get(rec, texrec::format));
    if (entries != 0) gcall<entry::gfx_bind_palette>(ctx, entries, palette);
}

// a0 entries (16 or 256), a1 palette: loaded unless it is the current one; 0 forgets it.
GUEST_FUNCTION(gfx_bind_palette, 0x0894C0C4) {
    const u32 entries = ctx.a0(), palette = ctx.a1();
    if (palette == 0) return entry::current_palette.set(0);
    if (palette == entry::current_palette.get()) return;
    gcall<entry::gfx_upload_palette>(ctx, entries, palette);
}

// a0 entries, a1 palette of 32-bit colours: loads it into the GE and makes it the current one.
GUEST_FUNCTION(gfx_upload_palette, 0x0894C11C) {
    const u32 entries = ctx.a0(), palette = ctx.a1();
    gcall<entry::gelib_clut_mode>(ctx, 3u, 0u, 0xFFu, 0u);
    gcall<entry::gelib_clut_load>(ctx, (entries >> 3) & 0xFF, palette);
    entry::current_palette.set(palette);
}
