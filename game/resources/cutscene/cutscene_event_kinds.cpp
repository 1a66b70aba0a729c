// The event kinds whose own fields are plain words and floats. Every operation runs the base
// (or, for the extended pooled-name kind, its parent's) operation first and then moves the kind's
// fields, each four bytes, in their stored order; a reader takes a field only from the version
// that carries it. The oldest form of the pooled-name kind stores names, which go into the
// current cutscene's third and fourth string pools.
#include <span>
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// One stored field of a kind: its offset in the event, whether it is a float, and the first
// payload version that carries it.
struct Own {
    u32 offset;
    bool is_float;
    u32 since = 0;
};
using Fields = std::span<const Own>;

u32 version_of(u32 header) { return get(header, chunk_head::version); }

u32 own_size(CpuContext& ctx, u32 ev, Fields f) { return gcall<entry::cutscene_event_size>(ctx, ev) + 4u * (u32)f.size(); }
void own_pack(u32 ev, u32 cursor, Fields f) {
    PackCursor out(cursor);
    for (const Own& o : f) out.word(rd32(ev + o.offset));
}
void own_write(CpuContext& ctx, u32 ev, u32 s, Fields f) {
    for (const Own& o : f) {
        if (o.is_float)
            gcall<entry::stream_write_f32>(ctx, s, rdf(ev + o.offset));
        else
            gcall<entry::stream_write_u32>(ctx, s, rd32(ev + o.offset));
    }
}
void own_read(CpuContext& ctx, u32 ev, u32 version, u32 handle, Fields f) {
    for (const Own& o : f)
        if (version >= o.since) gcall<entry::file_read>(ctx, handle, ev + o.offset, 4u);
}

// The kinds made of the base and plain fields only.
template <const Fields& F>
struct Plain {
    static void size(CpuContext& ctx) { ctx.v0() = own_size(ctx, ctx.a0(), F); }
    static void pack(CpuContext& ctx) {
        const u32 ev = ctx.a0(), cursor = ctx.a1();
        gcall<entry::cutscene_event_pack>(ctx, ev, cursor);
        own_pack(ev, cursor, F);
    }
    static void write(CpuContext& ctx) {
        const u32 ev = ctx.a0(), s = ctx.a1();
        gcall<entry::record_write_common>(ctx, ev, s);
        own_write(ctx, ev, s, F);
    }
    static void read_file(CpuContext& ctx) {
        const u32 ev = ctx.a0(), header = ctx.a1(), handle = ctx.a2();
        gcall<entry::cutscene_event_read_file>(ctx, ev, header, handle);
        own_read(ctx, ev, version_of(header), handle, F);
    }
};

constexpr u32 B = cut_event::size;
constexpr Own kWordFloatWord[] = {{B + 0, false}, {B + 4, true}, {B + 8, false}};
constexpr Own kFloat[] = {{B + 0, true}};
constexpr Own kTwoFloat[] = {{B + 0, true}, {B + 4, true}};
constexpr Own kFloatWord[] = {{B + 0, true}, {B + 4, false, 6}};
constexpr Own kWord[] = {{B + 0, false}};
constexpr Fields fWordFloatWord{kWordFloatWord}, fFloat{kFloat}, fTwoFloat{kTwoFloat}, fFloatWord{kFloatWord}, fWord{kWord};
}  // namespace

// Each kind's operations: size (a0 event) -> v0; pack (a0 event, a1 char** cursor);
// write (a0 event, a1 stream); read_file (a0 event, a1 chunk header, a2 file handle).
GUEST_FUNCTION_ENTRY_UNKNOWN(word_float_word_event_size) { Plain<fWordFloatWord>::size(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(word_float_word_event_pack) { Plain<fWordFloatWord>::pack(ctx); }
GUEST_ENTRY_RULE(word_float_word_event_write, calls record_write_common stream_write_u32 stream_write_f32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(word_float_word_event_write) { Plain<fWordFloatWord>::write(ctx); }
GUEST_ENTRY_RULE(word_float_word_event_read_file, calls cutscene_event_read_file file_read file_read file_read)
GUEST_FUNCTION_ENTRY_UNKNOWN(word_float_word_event_read_file) { Plain<fWordFloatWord>::read_file(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(float_event_size) { Plain<fFloat>::size(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(float_event_pack) { Plain<fFloat>::pack(ctx); }
GUEST_ENTRY_RULE(float_event_write, calls record_write_common stream_write_f32)
GUEST_FUNCTION_ENTRY_UNKNOWN(float_event_write) { Plain<fFloat>::write(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(float_event_read_file) { Plain<fFloat>::read_file(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(two_float_event_size) { Plain<fTwoFloat>::size(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(two_float_event_pack) { Plain<fTwoFloat>::pack(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(two_float_event_write) { Plain<fTwoFloat>::write(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(two_float_event_read_file) { Plain<fTwoFloat>::read_file(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(float_word_event_size) { Plain<fFloatWord>::size(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(float_word_event_pack) { Plain<fFloatWord>::pack(ctx); }
GUEST_ENTRY_RULE(float_word_event_write, calls record_write_common stream_write_f32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(float_word_event_write) { Plain<fFloatWord>::write(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(float_word_event_read_file) { Plain<fFloatWord>::read_file(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(word_event_size) { Plain<fWord>::size(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(word_event_pack) { Plain<fWord>::pack(ctx); }
GUEST_ENTRY_RULE(word_event_write, calls record_write_common stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(word_event_write) { Plain<fWord>::write(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(word_event_read_file) { Plain<fWord>::read_file(ctx); }

// ---- ShortEvent: a 16-bit value stored in a word with two zero bytes --------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(short_event_size) { ctx.v0() = gcall<entry::cutscene_event_size>(ctx, ctx.a0()) + 4u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(short_event_pack) {
    const u32 ev = ctx.a0(), cursor = ctx.a1();
    gcall<entry::cutscene_event_pack>(ctx, ev, cursor);
    PackCursor(cursor).word(rd16(ev + cut_event::size));
}
GUEST_ENTRY_RULE(short_event_write, calls * stream_write_u16 stream_write_u16)
GUEST_FUNCTION_ENTRY_UNKNOWN(short_event_write) {
    const u32 ev = ctx.a0(), s = ctx.a1();
    gcall<entry::record_write_common>(ctx, ev, s);
    gcall<entry::stream_write_u16>(ctx, s, (u32)rd16(ev + cut_event::size));
    gcall<entry::stream_write_u16>(ctx, s, 0u);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(short_event_read_file) {
    const u32 ev = ctx.a0(), header = ctx.a1(), handle = ctx.a2();
    gcall<entry::cutscene_event_read_file>(ctx, ev, header, handle);
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), rd16(ev + cut_event::size));
    gcall<entry::file_read>(ctx, handle, frame.at(0), 4u);
    wr16(ev + cut_event::size, (u16)rd32(frame.at(0)));
}

// ---- PooledNameEvent and its extension ----------------------------------------------------------
namespace pooled {
constexpr Field<u32, B + 0> name_index;  // into the cutscene's third pool, -1 for none
constexpr Field<u32, B + 4> word;
constexpr Field<float, B + 8> value_a;
constexpr Field<float, B + 12> value_b;
constexpr Field<float, B + 16> value_c;
constexpr Field<float, B + 20> value_d;  // the extension's own two
constexpr Field<float, B + 24> value_e;
}  // namespace pooled

namespace {
constexpr Own kPooled[] = {{pooled::word.offset, false}, {pooled::value_a.offset, true}, {pooled::name_index.offset, false},
                           {pooled::value_b.offset, true}, {pooled::value_c.offset, true}};
constexpr Own kPooledExt[] = {{pooled::value_d.offset, true}, {pooled::value_e.offset, true}};
constexpr Fields fPooled{kPooled}, fPooledExt{kPooledExt};

// The oldest forms store the names themselves: the first goes into the third pool (its index is
// kept), the second (the default literal when the version has none) into the fourth.
void pooled_read_names(CpuContext& ctx, u32 ev, u32 v, u32 handle) {
    GuestFrame frame(ctx, 2 * heap_string::record_size);
    const u32 first = frame.at(0), second = frame.at(heap_string::record_size);
    guest_fill(first, 0, 2 * heap_string::record_size);
    heap_string_set(ctx, second, entry::cutscene_default_literal);
    gcall<entry::file_read>(ctx, handle, pooled::word.at(ev), 4u);
    heap_string_set(ctx, first, gcall<entry::file_read_string_padded>(ctx, handle, 0u, 0u));
    if (v >= 2) gcall<entry::file_read>(ctx, handle, pooled::value_a.at(ev), 4u);
    if (v >= 3) heap_string_set(ctx, second, gcall<entry::file_read_string_padded>(ctx, handle, 0u, 0u));
    const u32 cs = entry::current_cutscene.get();
    if (get(first, heap_string::length) != 0 && cs != 0) {
        set(ev, pooled::name_index, gcall<entry::string_pool_add>(ctx, cutscene::pool(cs, 2), first));
        gcall<entry::string_pool_add>(ctx, cutscene::pool(cs, 3), second);
    }
    heap_string_release(ctx, first);
    heap_string_release(ctx, second);
}
}  // namespace

GUEST_FUNCTION_ENTRY_UNKNOWN(pooled_name_event_size) { Plain<fPooled>::size(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(pooled_name_event_pack) { Plain<fPooled>::pack(ctx); }
GUEST_ENTRY_RULE(pooled_name_event_write, calls record_write_common stream_write_u32 stream_write_f32 stream_write_u32 stream_write_f32 stream_write_f32)
GUEST_FUNCTION_ENTRY_UNKNOWN(pooled_name_event_write) { Plain<fPooled>::write(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(pooled_name_event_read_file) {
    const u32 ev = ctx.a0(), header = ctx.a1(), handle = ctx.a2();
    const u32 v = version_of(header);
    gcall<entry::cutscene_event_read_file>(ctx, ev, header, handle);
    if (v >= 5) {
        for (u32 i = 0; i < 3; ++i) gcall<entry::file_read>(ctx, handle, ev + kPooled[i].offset, 4u);
    } else {
        pooled_read_names(ctx, ev, v, handle);
    }
    if (v >= 7) {
        gcall<entry::file_read>(ctx, handle, pooled::value_b.at(ev), 4u);
        gcall<entry::file_read>(ctx, handle, pooled::value_c.at(ev), 4u);
    }
}

GUEST_FUNCTION_ENTRY_UNKNOWN(pooled_name_event_ext_size) { ctx.v0() = gcall<entry::pooled_name_event_size>(ctx, ctx.a0()) + 8u; }
GUEST_FUNCTION_ENTRY_UNKNOWN(pooled_name_event_ext_pack) {
    const u32 ev = ctx.a0(), cursor = ctx.a1();
    gcall<entry::pooled_name_event_pack>(ctx, ev, cursor);
    own_pack(ev, cursor, fPooledExt);
}
GUEST_ENTRY_RULE(pooled_name_event_ext_write, calls pooled_name_event_write stream_write_f32 stream_write_f32)
GUEST_FUNCTION_ENTRY_UNKNOWN(pooled_name_event_ext_write) {
    const u32 ev = ctx.a0(), s = ctx.a1();
    gcall<entry::pooled_name_event_write>(ctx, ev, s);
    own_write(ctx, ev, s, fPooledExt);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(pooled_name_event_ext_read_file) {
    const u32 ev = ctx.a0(), header = ctx.a1(), handle = ctx.a2();
    gcall<entry::pooled_name_event_read_file>(ctx, ev, header, handle);
    own_read(ctx, ev, version_of(header), handle, fPooledExt);
}

// ---- PairListEvent: pairs whose second value is 0 are left out of the stored form --------------
namespace pair_list {
constexpr Field<u32, B + 0> count;
constexpr Field<u32, B + 4> pairs;  // count x {first, second}
}  // namespace pair_list

namespace {
// Calls `each(first, second)` for every pair the stored form keeps.
template <typename F>
u32 kept_pairs(u32 ev, F each) {
    const u32 pairs = get(ev, pair_list::pairs);
    const u32 n = pairs == 0 ? 0u : get(ev, pair_list::count);
    u32 kept = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 first = rd32(pairs + 8 * i), second = rd32(pairs + 8 * i + 4);
        if (second == 0) continue;
        ++kept;
        each(first, second);
    }
    return kept;
}
}  // namespace

GUEST_FUNCTION_ENTRY_UNKNOWN(pair_list_event_size) {
    const u32 ev = ctx.a0();
    const u32 base = gcall<entry::cutscene_event_size>(ctx, ev);
    ctx.v0() = base + 4u + 8u * kept_pairs(ev, [](u32, u32) {});
}
GUEST_FUNCTION_ENTRY_UNKNOWN(pair_list_event_pack) {
    const u32 ev = ctx.a0(), cursor = ctx.a1();
    gcall<entry::cutscene_event_pack>(ctx, ev, cursor);
    PackCursor out(cursor);
    out.word(kept_pairs(ev, [](u32, u32) {}));
    kept_pairs(ev, [&](u32 a, u32 b) {
        out.word(a);
        out.word(b);
    });
}
GUEST_ENTRY_RULE(pair_list_event_write, calls * stream_write_u32 stream_write_u32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(pair_list_event_write) {
    const u32 ev = ctx.a0(), s = ctx.a1();
    gcall<entry::record_write_common>(ctx, ev, s);
    gcall<entry::stream_write_u32>(ctx, s, kept_pairs(ev, [](u32, u32) {}));
    kept_pairs(ev, [&](u32 a, u32 b) {
        gcall<entry::stream_write_u32>(ctx, s, a);
        gcall<entry::stream_write_u32>(ctx, s, b);
    });
}
// Keeps every pair it reads. A count that more pairs than the chunk holds would need is taken
// as no pairs, so the array is never sized by a number the file cannot back.
GUEST_FUNCTION_ENTRY_UNKNOWN(pair_list_event_read_file) {
    const u32 ev = ctx.a0(), header = ctx.a1(), handle = ctx.a2();
    gcall<entry::cutscene_event_read_file>(ctx, ev, header, handle);
    gcall<entry::file_read>(ctx, handle, pair_list::count.at(ev), 4u);
    u32 n = get(ev, pair_list::count);
    if (!chunk_room_for(ctx, handle, n, 8)) {
        n = 0;
        set(ev, pair_list::count, 0u);
    }
    set(ev, pair_list::pairs, n == 0 ? 0u : gcall<entry::cxx_operator_new_array>(ctx, 8u * n));
    for (u32 i = 0; i < n; ++i) {
        const u32 at = get(ev, pair_list::pairs) + 8 * i;
        gcall<entry::file_read>(ctx, handle, at, 4u);
        gcall<entry::file_read>(ctx, handle, at + 4, 4u);
    }
}
