// Tagged float records: a 32-byte value holding a kind, a payload of none, six, one or three
// floats, and one extra word carried with every kind. Stored as kind, word, then the payload,
// little-endian and without padding; read from game files and streams and written to streams
// and to a byte cursor.
#include "game/toolkit/toolkit.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"

namespace {
namespace tagged {
constexpr Field<i32, 0> kind;
constexpr u32 payload = 4;
constexpr Field<u32, 28> word;
constexpr u32 size = 32;
static_assert(fields_fit(size, kind, word));
constexpr i32 NONE = 0, SIX = 1, ONE = 2, THREE = 3;
constexpr u32 HEAD_BYTES = 8;
}  // namespace tagged

constexpr VOff VT_STREAM_READ = 0x08_vb;
constexpr VOff VT_STREAM_WRITE = 0x10_vb;

// Payload bytes of each kind. A kind the game never stores carries no payload, so it is stored
// as its head alone, and the saved size says so as well.
u32 payload_bytes(i32 kind) {
    switch (kind) {
    case tagged::SIX: return 24;
    case tagged::ONE: return 4;
    case tagged::THREE: return 12;
    case tagged::NONE:
    default: return 0;
    }
}

u32 saved_size(u32 rec) { return tagged::HEAD_BYTES + payload_bytes(get(rec, tagged::kind)); }

// Reads the serialised form from a game file. The reads' answers are not looked at: the kind
// that arrived (whatever the file layer left there when the file ended) picks the payload.
void read_file(CpuContext& ctx, u32 rec, u32 handle) {
    gcall<entry::file_read>(ctx, handle, tagged::kind.at(rec), 4u, 0u);
    gcall<entry::file_read>(ctx, handle, tagged::word.at(rec), 4u, 0u);
    if (const u32 n = payload_bytes(get(rec, tagged::kind)); n != 0) gcall<entry::file_read>(ctx, handle, rec + tagged::payload, n, 0u);
}

// Appends the serialised form at *cursor, one byte at a time. A cursor whose bytes would run past
// the end of guest memory writes nothing.
void write_bytes(u32 rec, u32 cursor) {
    u32 at = rd32(cursor);
    const u32 n = saved_size(rec);
    if (guest_clip_len(at, n) < n) {
        log_printf("tagged_floats_write_bytes: cursor 0x%08x cannot take %u bytes; nothing written", at, n);
        return;
    }
    auto put = [&](u32 src, u32 count) {
        for (u32 i = 0; i < count; ++i) wr8(at++, rd8(src + i));
    };
    put(tagged::kind.at(rec), 4);
    put(tagged::word.at(rec), 4);
    put(rec + tagged::payload, payload_bytes(get(rec, tagged::kind)));
    wr32(cursor, at);
}

void read_stream(CpuContext& ctx, u32 rec, u32 s) {
    gcall_virtual(ctx, s, VT_STREAM_READ, 4u, tagged::kind.at(rec));
    gcall<entry::stream_read_u32>(ctx, s, tagged::word.at(rec));
    const u32 p = rec + tagged::payload;
    switch (get(rec, tagged::kind)) {
    case tagged::SIX:
        gcall<entry::stream_read_word_loop>(ctx, s, p);
        break;
    case tagged::ONE:
        gcall<entry::stream_read_u32>(ctx, s, p);
        break;
    case tagged::THREE:
        for (u32 i = 0; i < 12; i += 4) gcall<entry::stream_read_u32>(ctx, s, p + i);
        break;
    default:
        break;
    }
}

void write_stream(CpuContext& ctx, u32 rec, u32 s) {
    gcall_virtual(ctx, s, VT_STREAM_WRITE, 4u, tagged::kind.at(rec));
    gcall<entry::stream_write_u32>(ctx, s, get(rec, tagged::word));
    const u32 p = rec + tagged::payload;
    switch (get(rec, tagged::kind)) {
    case tagged::SIX:
        gcall<entry::stream_write_f32_array_b>(ctx, s, p);
        break;
    case tagged::ONE:
        gcall<entry::stream_write_f32>(ctx, s, rdf(p));
        break;
    case tagged::THREE:
        for (u32 i = 0; i < 12; i += 4) gcall<entry::stream_write_f32>(ctx, s, rdf(p + i));
        break;
    default:
        break;
    }
}
}  // namespace

// a0 = record, a1 = open file handle. The further label is the routine's own epilogue.
GUEST_REGION(tagged_floats_read_file, 0x089258EC, 0x08925970) {
    switch (GUEST_LABEL(tagged_floats_read_file)) {
    case tagged_floats_read_file_label::at_089258EC:
        read_file(ctx, ctx.a0(), ctx.a1());
        break;
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case tagged_floats_read_file_label::at_08925970:
        region_label_fatal(ctx, entry::tagged_floats_read_file, entry);
    }
}

// a0 = record, a1 = address of the byte cursor (a guest address), advanced past what is written.
GUEST_REGION(tagged_floats_write_bytes, 0x08925990, 0x08925A34) {
    switch (GUEST_LABEL(tagged_floats_write_bytes)) {
    case tagged_floats_write_bytes_label::at_08925990:
        write_bytes(ctx.a0(), ctx.a1());
        break;
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case tagged_floats_write_bytes_label::at_08925A34:
        region_label_fatal(ctx, entry::tagged_floats_write_bytes, entry);
    }
}

// a0 = record, a1 = stream.
GUEST_REGION(tagged_floats_read_stream, 0x08925B30, 0x08925BA8) {
    switch (GUEST_LABEL(tagged_floats_read_stream)) {
    case tagged_floats_read_stream_label::at_08925B30: {
        const u32 rec = ctx.a0(), s = ctx.a1();
        read_stream(ctx, rec, s);
        break;
    }
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case tagged_floats_read_stream_label::at_08925BA8:
        region_label_fatal(ctx, entry::tagged_floats_read_stream, entry);
    }
}

// a0 = record, a1 = stream. The label inside the routine is the shared last float write of the
// one- and three-float kinds, which only the routine itself reaches with its working values.
GUEST_REGION(tagged_floats_write_stream, 0x08925BF8, 0x08925C68, 0x08925C94) {
    switch (GUEST_LABEL(tagged_floats_write_stream)) {
    case tagged_floats_write_stream_label::at_08925BF8: {
        const u32 rec = ctx.a0(), s = ctx.a1();
        write_stream(ctx, rec, s);
        break;
    }
    // The shared return and the float write that kinds 2 and 3 end with: which registers carry the
    // routine's working values there is not known, so entering one is fatal.
    case tagged_floats_write_stream_label::at_08925C68:
    case tagged_floats_write_stream_label::at_08925C94:
        region_label_fatal(ctx, entry::tagged_floats_write_stream, entry);
    }
}

// a0 = record; v0 = the bytes its serialised form takes.
GUEST_REGION(tagged_floats_saved_size, 0x08925CBC, 0x08925CF0) {
    switch (GUEST_LABEL(tagged_floats_saved_size)) {
    case tagged_floats_saved_size_label::at_08925CBC:
        ctx.v0() = saved_size(ctx.a0());
        break;
    // The label's whole work is to return a1: a1 carries the result there.
    case tagged_floats_saved_size_label::at_08925CF0:
        ctx.v0() = ctx.a1();
        break;
    }
}
