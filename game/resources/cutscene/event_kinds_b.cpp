// The second group of cutscene event kinds.
//
// Three kinds with plain fields and two string kinds run the base operations and then move their
// own fields. The parameter-block, curve and three-float kinds write and read only through
// streams: their stored form opens with a spare word, and their size and pack reuse their own
// writer over a counting stream and a cursor stream on the guest stack.
#include <array>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/platform/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/resources/util/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 B = cut_event::size;

// One own field: its offset and whether it is a float (for the stream's typed write).
struct Word {
    u32 offset;
    bool is_float;
};
template <size_t N>
using Words = std::array<Word, N>;

constexpr Words<5> kFourFloatWord{{{B, true}, {B + 4, true}, {B + 8, true}, {B + 12, true}, {B + 16, false}}};
constexpr Words<2> kFloatPair{{{B, true}, {B + 4, true}}};
constexpr Words<2> kWordFloat{{{B, false}, {B + 4, true}}};

template <size_t N>
struct PlainKind {
    static void size(CpuContext& ctx) { ctx.v0() = gcall<entry::cutscene_event_size>(ctx, ctx.a0()) + 4u * (u32)N; }
    static void pack(CpuContext& ctx, const Words<N>& f) {
        const u32 ev = ctx.a0(), cursor = ctx.a1();
        gcall<entry::cutscene_event_pack>(ctx, ev, cursor);
        PackCursor out(cursor);
        for (const Word& w : f) out.word(rd32(ev + w.offset));
    }
    static void write(CpuContext& ctx, const Words<N>& f) {
        const u32 ev = ctx.a0(), s = ctx.a1();
        gcall<entry::record_write_common>(ctx, ev, s);
        for (const Word& w : f) {
            if (w.is_float)
                gcall<entry::stream_write_f32>(ctx, s, rdf(ev + w.offset));
            else
                gcall<entry::stream_write_u32>(ctx, s, rd32(ev + w.offset));
        }
    }
    static void read_file(CpuContext& ctx, const Words<N>& f) {
        const u32 ev = ctx.a0(), header = ctx.a1(), handle = ctx.a2();
        gcall<entry::cutscene_event_read_file>(ctx, ev, header, handle);
        for (const Word& w : f) gcall<entry::file_read>(ctx, handle, ev + w.offset, 4u);
    }
};

// ---- String kinds ---------------------------------------------------------------------------------
constexpr u32 TEXT = B;  // heap string

void string_size(CpuContext& ctx) {
    const u32 ev = ctx.a0();
    const u32 base = gcall<entry::cutscene_event_size>(ctx, ev);
    ctx.v0() = base + heap_string_padded(ev + TEXT);
}
void string_pack(CpuContext& ctx) {
    const u32 ev = ctx.a0(), cursor = ctx.a1();
    gcall<entry::cutscene_event_pack>(ctx, ev, cursor);
    PackCursor(cursor).text(ev + TEXT);
}
void string_write(CpuContext& ctx) {
    const u32 ev = ctx.a0(), s = ctx.a1();
    gcall<entry::record_write_common>(ctx, ev, s);
    gcall<entry::stream_write_string_padded>(ctx, s, ev + TEXT);
}
void string_read_file(CpuContext& ctx) {
    const u32 ev = ctx.a0(), header = ctx.a1(), handle = ctx.a2();
    gcall<entry::cutscene_event_read_file>(ctx, ev, header, handle);
    heap_string_set(ctx, ev + TEXT, gcall<entry::file_read_string_padded>(ctx, handle, 0u, 0u));
}

// ---- Stream-only kinds ------------------------------------------------------------------------------
namespace param_event {
constexpr u32 params = B;  // 28-byte parameter block
constexpr Field<float, B + 28> value;
}  // namespace param_event
namespace curve_event {
constexpr u32 curve = B;  // 20-byte float curve
constexpr Field<float, B + 20> value;
}  // namespace curve_event

void write_lead(CpuContext& ctx, u32 ev, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, 0u);
    gcall<entry::record_write_common>(ctx, ev, s);
}
void read_lead(CpuContext& ctx, u32 ev, u32 header, u32 s) {
    stream_word(ctx, s);  // the spare word
    gcall<entry::cutscene_event_read_stream>(ctx, ev, header, s);
}

// The event's own writer over a counting stream: bytes of the whole chunk, header included.
u32 counted_size(CpuContext& ctx, u32 ev) {
    return counted_bytes(ctx, [&](u32 s) { gcall_virtual(ctx, ev, cut_event_slot::write, s); }) + cut_event::chunk_header;
}

// The event's own writer over a cursor stream that moves the caller's cursor on.
void cursor_pack(CpuContext& ctx, u32 ev, u32 cursor) {
    GuestFrame frame(ctx, cursorstream::size);
    const u32 s = frame.base();
    cursor_stream_make(s, cursor, false);
    gcall_virtual(ctx, ev, cut_event_slot::write, s);
}

void stream_kind_read_file(CpuContext& ctx) {
    const u32 ev = ctx.a0(), header = ctx.a1(), handle = ctx.a2();
    gcall<entry::cutscene_event_read_file>(ctx, ev, header, handle);
}
}  // namespace

// Each kind's operations: size (a0 event) -> v0; pack (a0 event, a1 char** cursor);
// write (a0 event, a1 stream); read_file (a0 event, a1 chunk header, a2 file handle);
// read_stream (a0 event, a1 chunk header, a2 stream).
GUEST_FUNCTION_ENTRY_UNKNOWN(four_float_word_event_size) { PlainKind<5>::size(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(four_float_word_event_pack) { PlainKind<5>::pack(ctx, kFourFloatWord); }
GUEST_ENTRY_RULE(four_float_word_event_write, calls record_write_common stream_write_f32 stream_write_f32 stream_write_f32 stream_write_f32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(four_float_word_event_write) { PlainKind<5>::write(ctx, kFourFloatWord); }
GUEST_ENTRY_RULE(four_float_word_event_read_file, calls cutscene_event_read_file file_read file_read file_read file_read file_read)
GUEST_FUNCTION_ENTRY_UNKNOWN(four_float_word_event_read_file) { PlainKind<5>::read_file(ctx, kFourFloatWord); }
GUEST_FUNCTION_ENTRY_UNKNOWN(float_pair_event_size) { PlainKind<2>::size(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(float_pair_event_pack) { PlainKind<2>::pack(ctx, kFloatPair); }
GUEST_FUNCTION_ENTRY_UNKNOWN(float_pair_event_write) { PlainKind<2>::write(ctx, kFloatPair); }
GUEST_FUNCTION_ENTRY_UNKNOWN(float_pair_event_read_file) { PlainKind<2>::read_file(ctx, kFloatPair); }
GUEST_FUNCTION_ENTRY_UNKNOWN(word_float_event_size) { PlainKind<2>::size(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(word_float_event_pack) { PlainKind<2>::pack(ctx, kWordFloat); }
GUEST_ENTRY_RULE(word_float_event_write, calls record_write_common stream_write_u32 stream_write_f32)
GUEST_FUNCTION_ENTRY_UNKNOWN(word_float_event_write) { PlainKind<2>::write(ctx, kWordFloat); }
GUEST_FUNCTION_ENTRY_UNKNOWN(word_float_event_read_file) { PlainKind<2>::read_file(ctx, kWordFloat); }

// Two string kinds with the same operations.
GUEST_FUNCTION_ENTRY_UNKNOWN(string_event_a_size) { string_size(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(string_event_a_pack) { string_pack(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(string_event_a_write) { string_write(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(string_event_a_read_file) { string_read_file(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(string_event_b_size) { string_size(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(string_event_b_pack) { string_pack(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(string_event_b_write) { string_write(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(string_event_b_read_file) { string_read_file(ctx); }

// Parameter-block kind (type 22).
GUEST_ENTRY_RULE(param_block_event_write, calls stream_write_u32 record_write_common float_param_block_write stream_write_f32)
GUEST_FUNCTION_ENTRY_UNKNOWN(param_block_event_write) {
    const u32 ev = ctx.a0(), s = ctx.a1();
    write_lead(ctx, ev, s);
    gcall<entry::float_param_block_write>(ctx, ev + param_event::params, s);
    gcall<entry::stream_write_f32>(ctx, s, get(ev, param_event::value));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(param_block_event_read_stream) {
    const u32 ev = ctx.a0(), header = ctx.a1(), s = ctx.a2();
    read_lead(ctx, ev, header, s);
    gcall<entry::float_param_block_read>(ctx, ev + param_event::params, s);
    gcall<entry::stream_read_u32>(ctx, s, param_event::value.at(ev));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(param_block_event_read_file) { stream_kind_read_file(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(param_block_event_size) { ctx.v0() = counted_size(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(param_block_event_pack) { cursor_pack(ctx, ctx.a0(), ctx.a1()); }

// Curve kind (type 23). Its curve goes out in the key-list form, which the curve reader takes
// back whole.
GUEST_ENTRY_RULE(curve_event_write, calls stream_write_u32 record_write_common stream_write_f32 *)
GUEST_FUNCTION_ENTRY_UNKNOWN(curve_event_write) {
    const u32 ev = ctx.a0(), s = ctx.a1();
    write_lead(ctx, ev, s);
    gcall<entry::stream_write_f32>(ctx, s, get(ev, curve_event::value));
    gcall<entry::float_curve_write>(ctx, ev + curve_event::curve, s, 0u, 0u);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(curve_event_read_stream) {
    const u32 ev = ctx.a0(), header = ctx.a1(), s = ctx.a2();
    read_lead(ctx, ev, header, s);
    gcall<entry::stream_read_u32>(ctx, s, curve_event::value.at(ev));
    gcall<entry::float_curve_read>(ctx, ev + curve_event::curve, s);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(curve_event_read_file) { stream_kind_read_file(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(curve_event_size) { ctx.v0() = counted_size(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(curve_event_pack) { cursor_pack(ctx, ctx.a0(), ctx.a1()); }

// Three-float kind.
GUEST_ENTRY_RULE(three_float_event_write, calls stream_write_u32 record_write_common stream_write_f32 stream_write_f32 stream_write_f32)
GUEST_FUNCTION_ENTRY_UNKNOWN(three_float_event_write) {
    const u32 ev = ctx.a0(), s = ctx.a1();
    write_lead(ctx, ev, s);
    for (u32 i = 0; i < 3; ++i) gcall<entry::stream_write_f32>(ctx, s, rdf(ev + B + 4 * i));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(three_float_event_read_stream) {
    const u32 ev = ctx.a0(), header = ctx.a1(), s = ctx.a2();
    read_lead(ctx, ev, header, s);
    for (u32 i = 0; i < 3; ++i) gcall<entry::stream_read_u32>(ctx, s, ev + B + 4 * i);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(three_float_event_read_file) { stream_kind_read_file(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(three_float_event_size) { ctx.v0() = counted_size(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(three_float_event_pack) { cursor_pack(ctx, ctx.a0(), ctx.a1()); }
