// Chunk reader and writer steps over any stream. The chunk state lives in the stream's base
// record, so one chunk is open at a time (chunks do not nest). A reader that over-reads a body or
// cannot skip to its end marks the stream failed, and every later reader step then returns 0.
#include "game/engine/streams.h"

using namespace stream_base;

namespace {
// A chunk header as it is read into the caller's buffer: the tag word, then the body's length.
namespace chunkhdr {
constexpr Field<u32, 0> tag;
constexpr Field<u32, 4> length;
}  // namespace chunkhdr

bool failed(u32 s) { return get(s, chunk_state) == (i32)ChunkState::failed; }
void set_state(u32 s, ChunkState st) { set(s, chunk_state, (i32)st); }
u32 tell(CpuContext& ctx, u32 s) { return gcall_virtual(ctx, s, stream_slot::tell); }
}  // namespace

// a1 header buffer: reads the tag word; v0 = 1 for a tag other than 0 (0 ends the sequence).
GUEST_FUNCTION(chunk_read_tag, 0x0884229C) {
    const u32 s = ctx.a0(), buf = ctx.a1();
    if (failed(s)) {
        ctx.v0() = 0;
        return;
    }
    set(s, transferred, 0u);
    gcall_virtual(ctx, s, stream_slot::read, 4u, buf);
    const u32 tag = get(buf, chunkhdr::tag);
    set_state(s, tag != 0 ? ChunkState::tag : ChunkState::end_tag);
    set(s, chunk_tag, tag);
    ctx.v0() = tag != 0 ? 1u : 0u;
}

// a1 header buffer (tag already at +0), a2 header size: reads the rest of the header and works
// out where the chunk ends; v0 = 1 when every header byte arrived.
GUEST_FUNCTION(chunk_read_payload, 0x08842314) {
    const u32 s = ctx.a0(), buf = ctx.a1(), size = ctx.a2();
    if (failed(s)) {
        ctx.v0() = 0;
        return;
    }
    const u32 got = gcall_virtual(ctx, s, stream_slot::read, size - 4, chunkhdr::length.at(buf));
    const u32 length = get(buf, chunkhdr::length);
    set(s, chunk_end, tell(ctx, s) + length - size);
    set_state(s, ChunkState::header);
    ctx.v0() = got == size - 4 ? 1u : 0u;
}

// Moves the stream to the end of the current chunk; v0 = 1 when it stands there.
GUEST_FUNCTION(chunk_skip, 0x088423C4) {
    const u32 s = ctx.a0();
    if (failed(s)) {
        ctx.v0() = 0;
        return;
    }
    const u32 end_pos = get(s, chunk_end);
    const u32 pos = tell(ctx, s);
    const i32 remaining = (i32)(end_pos - pos);
    if (remaining == 0) {
        set_state(s, ChunkState::idle);
        ctx.v0() = 1;
    } else if (remaining < 0) {  // the body was read past its end
        set_state(s, ChunkState::failed);
        ctx.v0() = 0;
    } else if (gcall_virtual(ctx, s, stream_slot::skip, (u32)remaining) == (u32)remaining) {
        set_state(s, ChunkState::idle);
        ctx.v0() = 1;
    } else {
        set_state(s, ChunkState::failed);
        ctx.v0() = 0;
    }
}

// a1 tag, a2 and a3 further header words: starts a chunk with a 16-byte header whose length word
// is patched by chunk_end_write.
GUEST_FUNCTION(chunk_begin_write, 0x08842460) {
    const u32 s = ctx.a0(), tag = ctx.a1(), w2 = ctx.a2(), w3 = ctx.a3();
    set(s, transferred, 0u);
    set(s, chunk_start, tell(ctx, s));
    set_state(s, ChunkState::writing);
    gcall<entry::stream_write_u32>(ctx, s, tag);
    gcall<entry::stream_write_u32>(ctx, s, get(s, transferred));
    gcall<entry::stream_write_u32>(ctx, s, w2);
    gcall<entry::stream_write_u32>(ctx, s, w3);
}

// Patches the chunk's length (header and body) into its header; v0 = the write-at result.
GUEST_FUNCTION(chunk_end_write, 0x088424F0) {
    const u32 s = ctx.a0();
    GuestFrame frame(ctx, 4);
    guest_fill(frame.at(0), 0, 4);
    wr32(frame.at(0), get(s, transferred));
    const u32 r = gcall_virtual(ctx, s, stream_slot::write_at, 4u, frame.at(0), get(s, chunk_start) + 4);
    set_state(s, ChunkState::idle);
    ctx.v0() = r;
}
