// The EDRAM texture cache: blocks handed out one after another from the top of EDRAM and given
// up all at once. Each generation of blocks has its own handle base, so a handle from before a
// reset simply stops being resident.
#include "game/toolkit/toolkit.h"
#include "game/render/device.h"
#include "game/render/textures.h"

namespace {
constexpr u32 CACHE_BYTES = 0x200000 - edram::TEXTURE_CACHE;  // to the end of the 2 MB of EDRAM
constexpr u32 MAX_BLOCKS = 255;
constexpr u32 NO_ROOM = 255;      // handle offset of a texture that did not fit
constexpr u32 BASE_STEP = 256;    // handle base moves on by this much at each reset
constexpr u32 BUSY_USES = 40;     // a frame with this many look-ups keeps the cache
constexpr u32 MAX_AGE = 150;      // frames a quiet cache is kept

void forget_handles() {
    for (u32 h = 0; h < TEXTURE_COUNT; ++h) {
        const u32 rec = rd32(entry::texture_table + 4 * h);
        if (rec != 0) set(rec, texrec::cache_handle, -1);
    }
}
}  // namespace

// Runs once: the area's address and an empty first generation.
GUEST_FUNCTION(gfx_texcache_init, 0x0894C96C) {
    if (entry::texcache_ready.get() != 0) return;
    entry::texcache_area.set(gsyscall<sys::sceGeEdramGetAddr>(ctx) + edram::TEXTURE_CACHE);
    entry::texcache_ready.set(1);
    entry::texcache_used.set(0);
    entry::texcache_count.set(0);
    entry::texcache_base.set(0);
    entry::texcache_uses.set(0);
    entry::texcache_frames.set(0);
}

// a0 bytes; v0 = the new block's handle, the no-room mark, or -1 when no block slot is left.
GUEST_FUNCTION(gfx_texcache_alloc, 0x0894CA2C) {
    const u32 size = ctx.a0(), count = entry::texcache_count.get(), used = entry::texcache_used.get();
    if (count >= MAX_BLOCKS) return void(ctx.v0() = 0xFFFFFFFFu);
    // A block must leave at least one byte of room (used never passes the area's size).
    if (used > CACHE_BYTES || size >= CACHE_BYTES - used) return void(ctx.v0() = entry::texcache_base.get() + NO_ROOM);
    wr32(entry::texcache_block_address + 4 * count, entry::texcache_area.get() + used);
    entry::texcache_used.set(used + size);
    entry::texcache_count.set(count + 1);
    ctx.v0() = entry::texcache_base.get() + count;
}

// a0 handle; v0 = 1 for a block of this generation or its no-room mark.
GUEST_FUNCTION(gfx_texcache_is_resident, 0x0894CAB4) {
    const i32 d = (i32)(ctx.a0() - entry::texcache_base.get());
    ctx.v0() = d >= 0 && (d == (i32)NO_ROOM || (d < (i32)NO_ROOM && d < (i32)entry::texcache_count.get())) ? 1u : 0u;
}

// a0 handle; v0 = its block's EDRAM address (counted as a use), 0 for anything else.
GUEST_FUNCTION(gfx_texcache_address, 0x0894CAF8) {
    const i32 d = (i32)(ctx.a0() - entry::texcache_base.get());
    const u32 count = entry::texcache_count.get();
    // count never passes MAX_BLOCKS, so d also indexes inside the address table.
    if (d < 0 || (u32)d >= count || (u32)d >= MAX_BLOCKS) return void(ctx.v0() = 0);
    entry::texcache_uses.set(entry::texcache_uses.get() + 1);
    ctx.v0() = rd32(entry::texcache_block_address + 4 * (u32)d);
}

// Starts a new, empty generation; EDRAM itself is left as it is.
GUEST_FUNCTION(gfx_texcache_reset, 0x0894C9E4) {
    entry::texcache_used.set(0);
    entry::texcache_base.set(entry::texcache_base.get() + BASE_STEP);
    entry::texcache_count.set(0);
    entry::texcache_uses.set(0);
    entry::texcache_frames.set(0);
    forget_handles();
}

GUEST_FUNCTION(gfx_texcache_forget_handles, 0x0894C518) { forget_handles(); }

GUEST_FUNCTION(gfx_texcache_frame_begin, 0x0894CB48) { entry::texcache_uses.set(0); }

// End of a frame: a quiet cache that has grown old is emptied; otherwise it ages by one frame.
GUEST_FUNCTION(gfx_texcache_frame_tick, 0x0894CB54) {
    if (entry::texcache_uses.get() < BUSY_USES && entry::texcache_frames.get() >= MAX_AGE) {
        gcall<entry::gfx_texcache_reset>(ctx);
    } else {
        entry::texcache_frames.set(entry::texcache_frames.get() + 1);
    }
}

// a0 record: stores the byte size of all its levels; v0 = the size of its last level.
GUEST_FUNCTION(texture_level_bytes_compute, 0x08BC9578) {
    const u32 rec = ctx.a0();
    const u32 n = texture_half_bytes(get(rec, texrec::format));
    if (n == 0) return void(ctx.v0() = 0);
    const u32 w = get(rec, texrec::width), h = get(rec, texrec::height), extra = get(rec, texrec::extra_levels);
    u64 total = 0, last = 0;
    for (u32 i = 0; i <= extra; ++i) {
        last = texture_level_size(w, h, n, i);
        total += last;
    }
    set(rec, texrec::level_bytes, (u32)total);
    ctx.v0() = (u32)last;
}
