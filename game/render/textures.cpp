// The texture table: one record per handle, made from a texture chunk's image and freed with
// its pixels and palette when the slot is replaced or released.
#include "game/toolkit/toolkit.h"
#include "game/render/textures.h"
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"

namespace {
u32 slot_of(u32 handle) { return entry::texture_table + 4 * handle; }

// Frees a record with its buffers (the record itself last, outside the texture context).
void free_record(CpuContext& ctx, u32 rec) {
    gcall<entry::context_id_push>(ctx, TEXTURE_CONTEXT_ID);
    gcall<entry::mem_free_and_null>(ctx, texrec::pixels.at(rec));
    gcall<entry::mem_free_and_null>(ctx, texrec::palette.at(rec));
    gcall<entry::context_id_pop>(ctx);
    gcall<entry::cxx_operator_delete>(ctx, rec);
}

// Leaves the file at the payload's end and marks the record as holding no image.
void refuse(CpuContext& ctx, u32 file, u32 rec, u32 payload) {
    const u32 rest = (i32)payload > (i32)texrec::HEADER_BYTES ? payload - texrec::HEADER_BYTES : 0u;
    gcall<entry::file_skip>(ctx, file, rest, 0u);
    set(rec, texrec::format, TEXTURE_FORMAT_REFUSED);
}
}  // namespace

// a0 file handle at the payload, a1 payload bytes (header included), a2 texture handle,
// a3 format word of the chunk (not used).
//
// The image's sizes are checked before anything is allocated: sizes are worked out in 64 bits,
// and an image whose header, levels and palette do not fit in the payload (or that names more
// levels than the GE has) is skipped like an unknown format.
GUEST_FUNCTION(gfx_create_texture, 0x0894BC04) {
    const u32 file = ctx.a0(), payload = ctx.a1(), handle = ctx.a2();
    const u32 slot = slot_of(handle);
    if (rd32(slot) != 0) free_record(ctx, rd32(slot));

    // operator new does not come back without memory.
    const u32 rec = gcall<entry::cxx_operator_new>(ctx, texrec::size);
    set(rec, texrec::cache_handle, -1);
    set(rec, texrec::pixels, 0u);
    set(rec, texrec::palette, 0u);
    set(rec, texrec::level_bytes, 0u);
    wr32(slot, rec);
    gcall<entry::file_read>(ctx, file, rec, texrec::HEADER_BYTES, 0u);

    const u64 area = (u64)get(rec, texrec::width) * get(rec, texrec::height);
    u64 level0 = 0;
    u32 palette_bytes = 0;
    switch (get(rec, texrec::format)) {
    case 3: level0 = area * 4; break;
    case 4: level0 = area >> 1; palette_bytes = 64; break;
    case 5: level0 = area; palette_bytes = 1024; break;
    default: {
        const u32 rest = (i32)payload > (i32)texrec::HEADER_BYTES ? payload - texrec::HEADER_BYTES : 0u;
        gcall<entry::file_skip>(ctx, file, rest, 0u);
        return;
    }
    }
    const u32 levels = get(rec, texrec::extra_levels) + 1u;
    u64 pixel_bytes = 0;
    for (u32 i = 0; i < levels && i <= TEXTURE_MAX_EXTRA_LEVELS; ++i) pixel_bytes += level0 >> (2 * i);
    if (levels > TEXTURE_MAX_EXTRA_LEVELS + 1 ||
        (u64)texrec::HEADER_BYTES + pixel_bytes + palette_bytes > (u64)(i64)(i32)payload || (i32)payload < 0)
        return refuse(ctx, file, rec, payload);

    gcall<entry::context_id_push>(ctx, TEXTURE_CONTEXT_ID);
    gcall<entry::mem_alloc_array_aligned>(ctx, texrec::pixels.at(rec), (u32)pixel_bytes + TEXTURE_COPY_SLACK, 1u, 16u);
    const u32 pixels = get(rec, texrec::pixels);
    if (pixels == 0) {  // heap exhausted: reading on would write at guest address 0
        gcall<entry::context_id_pop>(ctx);
        return refuse(ctx, file, rec, payload);
    }
    u32 offset = 0;
    u32 size = (u32)level0;
    for (u32 i = 0; i < levels; ++i) {
        gcall<entry::file_read>(ctx, file, pixels + offset, size, 0u);
        offset += size;
        size >>= 2;
    }
    if (palette_bytes != 0) {
        gcall<entry::mem_alloc_array_aligned>(ctx, texrec::palette.at(rec), palette_bytes, 1u, 16u);
        const u32 palette = get(rec, texrec::palette);
        if (palette == 0) {
            gcall<entry::file_skip>(ctx, file, palette_bytes, 0u);
            set(rec, texrec::format, TEXTURE_FORMAT_REFUSED);
        } else {
            gcall<entry::file_read>(ctx, file, palette, palette_bytes, 0u);
        }
    }
    gsyscall<sys::sceKernelDcacheWritebackAll>(ctx);
    gcall<entry::context_id_pop>(ctx);
}

// a0 handle: the slot's record, pixels and palette are freed and the slot emptied.
GUEST_FUNCTION(render_slot_release, 0x0894BE80) {
    const u32 slot = slot_of(ctx.a0()), rec = rd32(slot);
    if (rec == 0) return;
    free_record(ctx, rec);
    wr32(slot, 0);
}

// Forgets every slot without freeing (nothing is loaded when the name map starts).
GUEST_FUNCTION(render_slots_clear, 0x0894BF10) {
    for (u32 h = 0; h < TEXTURE_COUNT; ++h) wr32(slot_of(h), 0);
}

// a0 handle; v0 = its record, 0 for an empty slot or a handle outside 0..499.
GUEST_FUNCTION(gfx_texture_get, 0x0894C550) {
    const u32 handle = ctx.a0();
    ctx.v0() = handle < TEXTURE_COUNT ? rd32(slot_of(handle)) : 0u;
}

// Hooks the texture name map calls; the device has nothing to do there.
GUEST_FUNCTION(render_slot_flush_hook, 0x0894BBFC) {}
GUEST_FUNCTION(render_slots_shutdown, 0x0894BF38) {}
GUEST_FUNCTION(render_slots_bank_released, 0x0894BF40) {}
