// MemWriteStream: a fixed-capacity buffer that records are written into (all or nothing) and
// read back from the start. It starts with the image's 8-byte header and never grows.
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"

using namespace memwriter;

namespace {
void write_header(CpuContext& ctx, u32 w) { gcall_virtual(ctx, w, 0x8_vb, u32{entry::memwriter_header}, header_size); }
}  // namespace

// a0 object memory, a1 capacity. A buffer that cannot be had leaves capacity and free space 0,
// so every later write is refused instead of landing at address 0.
GUEST_FUNCTION(memwriter_construct, 0x08844F80) {
    const u32 w = ctx.a0(), n = ctx.a1();
    gcall<entry::stream_mid_construct>(ctx, w);
    set(w, vtable, u32{entry::memwriter_vtable});
    const u32 buf = gcall<entry::mem_alloc_aligned>(ctx, 16u, n);
    const u32 cap = buf != 0 ? n : 0u;
    set(w, write_cursor, buf);
    set(w, bytes_free, cap);
    set(w, capacity, cap);
    set(w, base, buf);
    set(w, bytes_written, 0u);
    gcall<entry::memwriter_write>(ctx, w, u32{entry::memwriter_header}, header_size);
}

// The middle class's constructor: its table and words +4 to +32 cleared.
GUEST_FUNCTION(stream_mid_construct, 0x08844D9C) {
    const u32 w = ctx.a0();
    set(w, vtable, u32{entry::memwriter_mid_vtable});
    for (u32 off = 4; off < size; off += 4) wr32(w + off, 0);
}

// a1 source, a2 size: v0 = 1 when it fitted, else 0 and nothing changes.
GUEST_FUNCTION(memwriter_write, 0x088450C8) {
    const u32 w = ctx.a0(), src = ctx.a1(), n = ctx.a2();
    if (get(w, bytes_free) < n) {
        ctx.v0() = 0;
        return;
    }
    const u32 cur = get(w, write_cursor);
    stream_copy(ctx, cur, src, n);
    set(w, write_cursor, cur + n);
    set(w, bytes_written, get(w, bytes_written) + n);
    set(w, bytes_free, get(w, bytes_free) - n);
    ctx.v0() = 1;
}

// a1 n: v0 = the address of n reserved bytes, or 0 (negative n, or too little room).
GUEST_FUNCTION(memwriter_reserve, 0x08845080) {
    const u32 w = ctx.a0(), n = ctx.a1();
    if ((i32)n < 0 || get(w, bytes_free) < n) {
        ctx.v0() = 0;
        return;
    }
    const u32 cur = get(w, write_cursor);
    set(w, write_cursor, cur + n);
    set(w, bytes_written, get(w, bytes_written) + n);
    set(w, bytes_free, get(w, bytes_free) - n);
    ctx.v0() = cur;
}

GUEST_FUNCTION(memwriter_write_zero16, 0x08844D40) {
    const u32 w = ctx.a0();
    GuestFrame frame(ctx, 16);
    guest_fill(frame.at(0), 0, 16);
    gcall_virtual(ctx, w, 0x8_vb, frame.at(0), 16u);
}

GUEST_FUNCTION(memwriter_call_slot7, 0x08844D78) { gcall_virtual(ctx, ctx.a0(), 0x1C_vb, ctx.a1(), ctx.a2(), ctx.a3()); }

// a1 source, a2 size: copies into space from the reservation operation; v0 = 1, or 0 without it.
GUEST_FUNCTION(memwriter_write_reserved, 0x08844DCC) {
    const u32 w = ctx.a0(), src = ctx.a1(), n = ctx.a2();
    const u32 p = gcall_virtual(ctx, w, 0x30_vb, n);
    if (p == 0) {
        ctx.v0() = 0;
        return;
    }
    stream_copy(ctx, p, src, n);
    ctx.v0() = 1;
}

// a1 source, a2 size, a3 offset: copies to base + offset without moving anything; v0 = 1, or 0
// for a range that does not lie inside the capacity.
GUEST_FUNCTION(memwriter_write_at, 0x08844E2C) {
    const u32 w = ctx.a0(), src = ctx.a1(), n = ctx.a2(), off = ctx.a3();
    const u32 cap = get(w, capacity);
    if (off > cap || n > cap - off) {
        ctx.v0() = 0;
        return;
    }
    stream_copy(ctx, get(w, base) + off, src, n);
    ctx.v0() = 1;
}

// a1 destination, a2 size: copies what is left of it from the read cursor.
GUEST_FUNCTION(memwriter_read, 0x08844E50) {
    const u32 w = ctx.a0(), dst = ctx.a1(), n = ctx.a2();
    const u32 left = get(w, bytes_left), m = n < left ? n : left;
    const u32 cur = get(w, read_cursor);
    stream_copy(ctx, dst, cur, m);
    set(w, read_cursor, cur + m);
    set(w, bytes_read, get(w, bytes_read) + m);
    set(w, bytes_left, left - m);
}

GUEST_FUNCTION(memwriter_read_skip, 0x08844EC4) {
    const u32 w = ctx.a0(), n = ctx.a1();
    const u32 left = get(w, bytes_left), m = n < left ? n : left;
    set(w, read_cursor, get(w, read_cursor) + m);
    set(w, bytes_read, get(w, bytes_read) + m);
    set(w, bytes_left, left - m);
}

GUEST_FUNCTION(memwriter_bytes_read, 0x08844EF8) { ctx.v0() = get(ctx.a0(), bytes_read); }
GUEST_FUNCTION(memwriter_size, 0x08844F00) { ctx.v0() = get(ctx.a0(), write_cursor) - get(ctx.a0(), base); }

GUEST_FUNCTION(memwriter_rewind, 0x08844F10) {
    const u32 w = ctx.a0();
    set(w, read_cursor, get(w, base));
    set(w, bytes_read, 0u);
    set(w, bytes_left, get(w, bytes_written));
}

// a1 != 0: the header is written again after emptying.
GUEST_FUNCTION(memwriter_reset, 0x08844F28) {
    const u32 w = ctx.a0(), with_header = ctx.a1();
    set(w, write_cursor, get(w, base));
    set(w, bytes_free, get(w, capacity));
    set(w, bytes_written, 0u);
    if (with_header != 0) write_header(ctx, w);
}

GUEST_FUNCTION(memwriter_destroy, 0x08844FF0) {
    const u32 w = ctx.a0();
    set(w, vtable, u32{entry::memwriter_vtable});
    gcall<entry::mem_free>(ctx, get(w, base));
    set(w, vtable, u32{entry::memwriter_root_vtable});
    set(w, base, 0u);
}

GUEST_FUNCTION(memwriter_delete, 0x08845034) {
    const u32 w = ctx.a0();
    gcall<entry::memwriter_destroy>(ctx, w);
    gcall<entry::cxx_operator_delete>(ctx, w);
}

// ---- Root class -------------------------------------------------------------------------------------
GUEST_FUNCTION(stream_root_dtor, 0x08BA3CE0) { set(ctx.a0(), vtable, u32{entry::memwriter_root_vtable}); }
GUEST_COPIES(stream_root_delete, 0x08BA3CB8, 0x08BA3CF0) {
    const u32 w = ctx.a0();
    if (w == 0) return;
    set(w, vtable, u32{entry::memwriter_root_vtable});
    gcall<entry::mem_free>(ctx, w);
}
GUEST_FUNCTION(stream_used_bytes, 0x08BA3D18) { ctx.v0() = get(ctx.a0(), bytes_written); }
