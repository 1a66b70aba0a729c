// The file, forwarding, cursor and counting streams.
//  - FileStream is read-only: it pulls bytes of a game file by the file layer's handle number.
//  - ForwardingStream passes each transfer on to a device object that takes (address, size), in
//    the opposite order from the stream interface.
//  - CursorStream moves through memory at the address held in a caller's cursor word; it has no
//    capacity, so its copies are kept inside guest memory and nothing else.
//  - CountingStream moves nothing and counts (its read, skip and write live with the base methods).
#include "game/engine/streams.h"
#include "game/platform/entries.h"
#include "game/resources/entries.h"

// ---- FileStream ---------------------------------------------------------------------------------------
// a1 size, a2 destination: v0 = size; a failed read leaves the destination zeroed and gives 0.
GUEST_FUNCTION(filestream_read, 0x08843148) {
    const u32 s = ctx.a0(), size = ctx.a1(), dst = ctx.a2();
    if (gcall<entry::file_read>(ctx, get(s, filestream::handle), dst, size, 0u) != 0) {
        stream_count(s, size);
        ctx.v0() = size;
    } else {
        stream_zero(ctx, dst, size);
        ctx.v0() = 0;
    }
}

// a1 n: v0 = n, or 0 when the file layer cannot move that far.
GUEST_FUNCTION(filestream_skip, 0x088431C8) {
    const u32 s = ctx.a0(), n = ctx.a1();
    if (gcall<entry::file_skip>(ctx, get(s, filestream::handle), n, 0u) != 0) {
        stream_count(s, n);
        ctx.v0() = n;
    } else {
        ctx.v0() = 0;
    }
}

GUEST_FUNCTION(filestream_write, 0x0884321C) { ctx.v0() = 0; }
GUEST_FUNCTION(filestream_write_at, 0x08843224) { ctx.v0() = 0; }
GUEST_FUNCTION(filestream_tell, 0x0884322C) { gcall<entry::file_position>(ctx, get(ctx.a0(), filestream::handle)); }

// ---- ForwardingStream -------------------------------------------------------------------------------
// a1 inner device object (0 for none).
GUEST_FUNCTION(forwarding_stream_init, 0x08843248) {
    const u32 s = ctx.a0();
    stream_base_init(s, entry::forwarding_stream_vtable);
    set(s, forwarding_stream::inner, ctx.a1());
}

GUEST_FUNCTION(forwarding_stream_stub_a, 0x08843278) { ctx.v0() = 0; }
GUEST_FUNCTION(forwarding_stream_stub_b, 0x08843280) { ctx.v0() = 0; }

// a1 size, a2 destination: the inner read's own result is not used; v0 = size.
GUEST_FUNCTION(forwarding_stream_read, 0x08843288) {
    const u32 s = ctx.a0(), size = ctx.a1(), dst = ctx.a2();
    const u32 inner = get(s, forwarding_stream::inner);
    if (inner == 0) {
        ctx.v0() = 0;
        return;
    }
    gcall_virtual(ctx, inner, 0x8_vb, dst, size);
    stream_count(s, size);
    ctx.v0() = size;
}

// a1 size, a2 source: v0 = 4 when the inner write reports success, else 0; nothing is counted.
GUEST_FUNCTION(forwarding_stream_write, 0x088432F0) {
    const u32 s = ctx.a0(), size = ctx.a1(), src = ctx.a2();
    const u32 inner = get(s, forwarding_stream::inner);
    if (inner == 0) {
        ctx.v0() = 0;
        return;
    }
    ctx.v0() = gcall_virtual(ctx, inner, 0xC_vb, src, size) != 0 ? 4u : 0u;
}

// The inner object's handle operation, with the caller's further arguments.
GUEST_FUNCTION(forwarding_stream_handle, 0x08843344) {
    const u32 inner = get(ctx.a0(), forwarding_stream::inner);
    gcall_virtual(ctx, inner, 0x1C_vb, ctx.a1(), ctx.a2(), ctx.a3());
}

// ---- CursorStream ----------------------------------------------------------------------------------
namespace {
void cursor_advance(u32 s, u32 n) {
    const u32 word = get(s, cursorstream::cursor_word);
    wr32(word, rd32(word) + n);
    stream_count(s, n);
    set(s, cursorstream::offset, get(s, cursorstream::offset) + n);
}
}  // namespace

// a1 size, a2 destination: v0 = size.
GUEST_FUNCTION(cursorstream_read, 0x08843688) {
    const u32 s = ctx.a0(), size = ctx.a1(), dst = ctx.a2();
    stream_copy(ctx, dst, rd32(get(s, cursorstream::cursor_word)), size);
    cursor_advance(s, size);
    ctx.v0() = size;
}

// a1 n: v0 = n.
GUEST_FUNCTION(cursorstream_skip, 0x088436F4) {
    cursor_advance(ctx.a0(), ctx.a1());
    ctx.v0() = ctx.a1();
}

// a1 size, a2 source: v0 = size, or 0 when write-protected.
GUEST_FUNCTION(cursorstream_write, 0x08843724) {
    const u32 s = ctx.a0(), size = ctx.a1(), src = ctx.a2();
    if (get(s, cursorstream::write_protect) != 0) {
        ctx.v0() = 0;
        return;
    }
    stream_copy(ctx, rd32(get(s, cursorstream::cursor_word)), src, size);
    cursor_advance(s, size);
    ctx.v0() = size;
}

// a1 size, a2 source, a3 offset from the base: only offsets up to the bytes already moved.
GUEST_FUNCTION(cursorstream_write_at, 0x088437A4) {
    const u32 s = ctx.a0(), size = ctx.a1(), src = ctx.a2(), off = ctx.a3();
    if (get(s, cursorstream::write_protect) != 0 || off > get(s, cursorstream::offset)) {
        ctx.v0() = 0;
        return;
    }
    stream_copy(ctx, get(s, cursorstream::base) + off, src, size);
    ctx.v0() = size;
}

GUEST_FUNCTION(cursorstream_mark, 0x08843848) {
    const u32 s = ctx.a0();
    set(s, cursorstream::mark_cursor, rd32(get(s, cursorstream::cursor_word)));
    set(s, cursorstream::mark_offset, get(s, cursorstream::offset));
    set(s, cursorstream::mark_transferred, get(s, stream_base::transferred));
    set(s, cursorstream::marked, u8{1});
}

GUEST_FUNCTION(cursorstream_restore, 0x08843870) {
    const u32 s = ctx.a0();
    wr32(get(s, cursorstream::cursor_word), get(s, cursorstream::mark_cursor));
    set(s, stream_base::transferred, get(s, cursorstream::mark_transferred));
    set(s, cursorstream::offset, get(s, cursorstream::mark_offset));
    set(s, cursorstream::marked, u8{0});
}

// The next word of any stream whose mark and restore work, without consuming it.
GUEST_FUNCTION(stream_peek_u32, 0x088437FC) {
    const u32 s = ctx.a0();
    GuestFrame frame(ctx, 4);
    guest_fill(frame.at(0), 0, 4);
    gcall_virtual(ctx, s, stream_slot::mark);
    gcall<entry::stream_read_u32>(ctx, s, frame.at(0));
    gcall_virtual(ctx, s, stream_slot::restore);
    ctx.v0() = rd32(frame.at(0));
}

// ---- CountingStream ----------------------------------------------------------------------------------
// A peek on a counting stream: the count is as before; the word is whatever the read left.
GUEST_FUNCTION(countingstream_peek_u32, 0x08843894) {
    const u32 s = ctx.a0();
    GuestFrame frame(ctx, 4);
    guest_fill(frame.at(0), 0, 4);
    set(s, countingstream::mark_count, get(s, countingstream::count));
    set(s, countingstream::marked, u8{1});
    gcall<entry::stream_read_u32>(ctx, s, frame.at(0));
    set(s, countingstream::count, get(s, countingstream::mark_count));
    set(s, countingstream::marked, u8{0});
    ctx.v0() = rd32(frame.at(0));
}

// ---- The end of the record being loaded --------------------------------------------------------
namespace {
// The cursor word of the record the loader is handing out (0: none) and that record's end.
u32 g_record_cursor_word = 0, g_record_end = 0;
}  // namespace

CursorRecordEnd::CursorRecordEnd(u32 cursor_word, u32 end) : outer_word_(g_record_cursor_word), outer_end_(g_record_end) {
    g_record_cursor_word = cursor_word;
    g_record_end = end;
}
CursorRecordEnd::~CursorRecordEnd() {
    g_record_cursor_word = outer_word_;
    g_record_end = outer_end_;
}

u32 cursor_bytes_left(u32 cursor_word) {
    const u32 at = rd32(cursor_word);
    const u32 to_memory_end = guest_clip_len(at, ~0u);
    if (cursor_word == 0 || cursor_word != g_record_cursor_word) return to_memory_end;
    const u32 to_record_end = at <= g_record_end ? g_record_end - at : 0u;
    return to_record_end < to_memory_end ? to_record_end : to_memory_end;
}

namespace {
bool length_fits(u32 left, u64 bytes, const char* what) {
    if (bytes <= left) return true;
    log_printf("%s: a length of %llu bytes runs past the %u bytes left of its record; not read", what, (unsigned long long)bytes, left);
    return false;
}
}  // namespace

bool stream_length_fits(u32 s, u64 bytes, const char* what) { return length_fits(stream_bytes_left(s), bytes, what); }

u32 chunk_bytes_left(CpuContext& ctx, u32 handle) {
    if (entry::loader_chunk_open.get() == 0 || entry::loader_chunk_handle.get() != handle) return 0;
    const u32 end = entry::loader_chunk_end.get(), at = gcall<entry::file_position>(ctx, handle);
    return end >= at ? end - at : 0u;
}

u32 stream_record_left(CpuContext& ctx, u32 s) {
    const u32 whole = stream_bytes_left(s);
    if (get(s, stream_base::vtable) != entry::filestream_vtable) return whole;
    // A file stream alone would answer the whole of guest memory; the chunk being handled on its
    // handle ends sooner, and so does a chunk whose header this stream read itself (the chunks
    // the loader hands to its hook for tags it does not know are read on the loop's own stream).
    u32 left = whole;
    const u32 handle = get(s, filestream::handle);
    if (entry::loader_chunk_open.get() != 0 && entry::loader_chunk_handle.get() == handle) left = chunk_bytes_left(ctx, handle);
    if (get(s, stream_base::chunk_state) == (i32)ChunkState::header && get(s, stream_base::chunk_end) != 0xFFFFFFFFu) {
        const u32 end = get(s, stream_base::chunk_end), at = gcall_virtual(ctx, s, stream_slot::tell);
        const u32 own = end >= at ? end - at : 0u;
        if (own < left) left = own;
    }
    return left;
}

bool stream_record_fits(CpuContext& ctx, u32 s, u64 bytes, const char* what) {
    return length_fits(stream_record_left(ctx, s), bytes, what);
}
