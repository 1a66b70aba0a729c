// MemStream: the stream interface over a block of guest memory, either a caller's buffer (fixed
// capacity, optionally read-only) or an owned buffer that grows on demand. Every bound is checked
// as "size > capacity - position", so no sum can wrap.
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"

using namespace memstream;

namespace {
// Bytes between the position (or `from`) and the capacity; 0 when corrupt fields put it past.
u32 room_from(u32 s, u32 from) {
    const u32 cap = get(s, capacity);
    return from <= cap ? cap - from : 0u;
}

// Makes `end` bytes fit (end > capacity); false when the stream may not or cannot grow that far.
bool fit(CpuContext& ctx, u32 s, u64 end) {
    if (get(s, growable) == 0 || end > max_capacity) return false;
    gcall<entry::memstream_grow>(ctx, s, (u32)(end - get(s, capacity)));
    return true;
}
}  // namespace

// a1 size, a2 destination; v0 = size, or 0 (nothing changes) when it runs past the capacity.
GUEST_FUNCTION(memstream_read, 0x0884336C) {
    const u32 s = ctx.a0(), size = ctx.a1(), dst = ctx.a2();
    const u32 pos = get(s, position);
    if (pos > get(s, capacity) || size > room_from(s, pos)) {
        ctx.v0() = 0;
        return;
    }
    stream_copy(ctx, dst, get(s, buffer) + pos, size);
    set(s, position, pos + size);
    stream_count(s, size);
    ctx.v0() = size;
}

// a1 n: moves the position without copying (a reader skips, a writer leaves a gap); never grows.
GUEST_FUNCTION(memstream_reserve, 0x088433E8) {
    const u32 s = ctx.a0(), n = ctx.a1();
    const u32 pos = get(s, position);
    if (pos > get(s, capacity) || n > room_from(s, pos)) {
        ctx.v0() = 0;
        return;
    }
    set(s, position, pos + n);
    stream_count(s, n);
    ctx.v0() = n;
}

// a1 size, a2 source; v0 = size, or 0 when read-only or full (and not growable).
GUEST_FUNCTION(memstream_write, 0x0884341C) {
    const u32 s = ctx.a0(), size = ctx.a1(), src = ctx.a2();
    if (get(s, read_only) != 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 pos = get(s, position);
    if ((pos > get(s, capacity) || size > room_from(s, pos)) && !fit(ctx, s, (u64)pos + size)) {
        ctx.v0() = 0;
        return;
    }
    stream_copy(ctx, get(s, buffer) + pos, src, size);
    set(s, position, pos + size);
    stream_count(s, size);
    ctx.v0() = size;
}

// a1 size, a2 source, a3 offset: writes there without moving the position or the counter.
GUEST_FUNCTION(memstream_write_at, 0x088434C8) {
    const u32 s = ctx.a0(), size = ctx.a1(), src = ctx.a2(), off = ctx.a3();
    if (get(s, read_only) != 0) {
        ctx.v0() = 0;
        return;
    }
    if ((off > get(s, capacity) || size > room_from(s, off)) && !fit(ctx, s, (u64)off + size)) {
        ctx.v0() = 0;
        return;
    }
    stream_copy(ctx, get(s, buffer) + off, src, size);
    ctx.v0() = size;
}

// a1 shortfall: replaces the buffer by one larger by capacity * 2^k, the first such step above
// the shortfall, keeping the old bytes. Callers stay under max_capacity.
GUEST_FUNCTION(memstream_grow, 0x088435F0) {
    const u32 s = ctx.a0(), shortfall = ctx.a1();
    const u32 cap = get(s, capacity);
    u64 step = cap != 0 ? cap : 1u;
    if (shortfall >= step)
        while (step <= shortfall) step *= 2;
    const u64 wanted = (u64)cap + step;
    const u32 new_cap = wanted > max_capacity ? max_capacity : (u32)wanted;
    const u32 old = get(s, buffer);
    const u32 fresh = gcall<entry::cxx_operator_new_array>(ctx, new_cap);
    stream_copy(ctx, fresh, old, cap < new_cap ? cap : new_cap);
    if (old != 0) gcall<entry::cxx_operator_delete_array>(ctx, old);
    set(s, capacity, new_cap);
    set(s, buffer, fresh);
}

GUEST_FUNCTION(memstream_mark, 0x08843560) {
    const u32 s = ctx.a0();
    set(s, mark_position, get(s, position));
    set(s, mark_transferred, get(s, stream_base::transferred));
    set(s, marked, u8{1});
}

GUEST_FUNCTION(memstream_restore, 0x0884357C) {
    const u32 s = ctx.a0();
    set(s, stream_base::transferred, get(s, mark_transferred));
    set(s, position, get(s, mark_position));
    set(s, marked, u8{0});
}

GUEST_FUNCTION(memstream_tell, 0x08843594) { ctx.v0() = get(ctx.a0(), position); }

// v0 = the next word without consuming it (0 when fewer than 4 bytes remain).
GUEST_FUNCTION(memstream_peek_u32, 0x0884359C) {
    const u32 s = ctx.a0();
    GuestFrame frame(ctx, 4);
    guest_fill(frame.at(0), 0, 4);
    gcall<entry::memstream_mark>(ctx, s);
    gcall<entry::stream_read_u32>(ctx, s, frame.at(0));
    gcall<entry::memstream_restore>(ctx, s);
    ctx.v0() = rd32(frame.at(0));
}

// a1 new position: v0 = 1 when it is below the capacity, else 0 and the position stays.
GUEST_FUNCTION(memstream_seek, 0x088435D8) {
    const u32 s = ctx.a0(), n = ctx.a1();
    if (n < get(s, capacity)) {
        set(s, position, n);
        ctx.v0() = 1;
    } else {
        ctx.v0() = 0;
    }
}
