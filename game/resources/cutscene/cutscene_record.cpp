// The cutscene's own fields in their chunk form, and its four string pools. A pool is stored as
// {count, highest index or -1, count x {index, padded text}}; the reader grows the pool to the
// highest index it is told about before it files the texts.
#include <initializer_list>
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/toolkit/entry_rule_form.h"

u32 heap_string_array_new(CpuContext& ctx, u32 n) {
    const u32 block = gcall<entry::cxx_operator_new_array>(ctx, 4 + heap_string::record_size * n);
    wr32(block, n);
    guest_fill(block + 4, 0, heap_string::record_size * n);
    return block + 4;
}

void heap_string_array_delete(CpuContext& ctx, u32 records) {
    if (records == 0) return;
    const u32 n = rd32(records - 4);
    LoopBound bound("string array release", 1u << 20);
    for (u32 i = n; i-- > 0;) {
        bound.step();
        const u32 data = rd32(records + heap_string::record_size * i);
        if (data != 0) gcall<entry::cxx_operator_delete_array>(ctx, data);
    }
    gcall<entry::cxx_operator_delete_array>(ctx, records - 4);
}

namespace {
u32 entry_at(u32 pool, u32 i) { return get(pool, string_pool::entries) + heap_string::record_size * i; }

u32 file_word(CpuContext& ctx, u32 handle) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::file_read>(ctx, handle, frame.at(0), 4u);
    return rd32(frame.at(0));
}
void file_into(CpuContext& ctx, u32 handle, u32 dst) { gcall<entry::file_read>(ctx, handle, dst, 4u); }

// The text of the next padded string in the file, or 0 for the null string.
u32 file_text(CpuContext& ctx, u32 handle) { return gcall<entry::file_read_string_padded>(ctx, handle, 0u, 0u); }


// The highest index below the capacity that holds a text, or -1.
i32 highest_used(u32 pool) {
    for (u32 i = get(pool, string_pool::capacity); i-- > 0;)
        if (get(entry_at(pool, i), heap_string::size) != 0) return (i32)i;
    return -1;
}

u32 pool_bytes(u32 pool) {
    u32 n = 8;
    for (u32 i = 0; i < get(pool, string_pool::capacity); ++i) {
        const u32 size = get(entry_at(pool, i), heap_string::size);
        if (size != 0) n += 4 + padded_size(size);
    }
    return n;
}

// Gives `rec` the normalised text without its first two characters when that text starts with
// `prefix` (letter case aside).
// A capacity word followed by its array word: `want` null pointers, or capacity 0 and no array
// when `want` is 0 or beyond what a cutscene may hold.
namespace pointer_array_rec {
constexpr Field<u32, 0> capacity;
constexpr Field<u32, 4> items;
}  // namespace pointer_array_rec
void pointer_array(CpuContext& ctx, u32 at, u32 want) {
    const u32 n = want <= cutscene::max_capacity ? want : 0u;
    set(at, pointer_array_rec::capacity, n);
    if (n == 0) return;
    const u32 a = gcall<entry::cxx_operator_new_array>(ctx, 4 * n);
    guest_fill(a, 0, 4 * n);
    set(at, pointer_array_rec::items, a);
}


void strip_prefix(CpuContext& ctx, u32 rec, u32 normalised, u32 prefix) {
    if (gcall<entry::str_has_prefix>(ctx, normalised, prefix, 1u) == 0) return;
    heap_string_set(ctx, rec, normalised + 2);
}
}  // namespace

// a0 pool, a1 file handle. Indexes the pool cannot hold are read and dropped; a highest index
// of max_capacity or more does not grow the pool, and an entry count larger than the rest of the
// chunk could hold reads as no entries.
GUEST_FUNCTION_DIRECT(string_pool_read) {
    const u32 pool = ctx.a0(), handle = ctx.a1();
    u32 count = file_word(ctx, handle);
    const i32 h = (i32)file_word(ctx, handle);
    if (!chunk_room_for(ctx, handle, count, 8)) count = 0;  // every entry takes at least 8 bytes
    const u32 capacity = get(pool, string_pool::capacity);
    if (h >= (i32)capacity && (u32)h < string_pool::max_capacity) {
        const u32 old = get(pool, string_pool::entries);
        if (old != 0) heap_string_array_delete(ctx, old);
        set(pool, string_pool::capacity, (u32)h + 1);
        set(pool, string_pool::entries, heap_string_array_new(ctx, (u32)h + 1));
    }
    const u32 cap = get(pool, string_pool::capacity);
    set(pool, string_pool::count, count < cap ? count : cap);
    for (u32 i = 0; i < count; ++i) {
        const u32 index = file_word(ctx, handle);
        const u32 text = file_text(ctx, handle);
        if (index < cap) heap_string_set(ctx, entry_at(pool, index), text);
    }
}

// a0 pool, a1 stream.
GUEST_ENTRY_RULE(string_pool_write, call cutscene_write -9, call cutscene_write -12)
GUEST_FUNCTION_ENTRY_UNKNOWN(string_pool_write) {
    const u32 pool = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, get(pool, string_pool::count));
    gcall<entry::stream_write_u32>(ctx, s, (u32)highest_used(pool));
    for (u32 i = 0; i < get(pool, string_pool::capacity); ++i) {
        const u32 rec = entry_at(pool, i);
        if (get(rec, heap_string::size) == 0) continue;
        gcall<entry::stream_write_u32>(ctx, s, i);
        gcall<entry::stream_write_string_padded>(ctx, s, rec);
    }
}

// a0 pool, a1 char** cursor.
GUEST_FUNCTION_DIRECT(string_pool_pack) {
    const u32 pool = ctx.a0();
    PackCursor out(ctx.a1());
    out.word(get(pool, string_pool::count));
    out.word((u32)highest_used(pool));
    for (u32 i = 0; i < get(pool, string_pool::capacity); ++i) {
        const u32 rec = entry_at(pool, i);
        if (get(rec, heap_string::size) == 0) continue;
        out.word(i);
        out.text(rec);
    }
}

// a0 pool: texts that start with one of the two disc path prefixes lose it (and get the
// normalised separators); the others stay exactly as read.
GUEST_FUNCTION_DIRECT(string_pool_fix_paths) {
    const u32 pool = ctx.a0();
    GuestFrame frame(ctx, heap_string::record_size);
    const u32 tmp = frame.at(0);
    for (u32 i = 0; i < get(pool, string_pool::capacity); ++i) {
        const u32 rec = entry_at(pool, i);
        if (get(rec, heap_string::size) == 0 || get(rec, heap_string::data) == 0) continue;
        guest_fill(tmp, 0, heap_string::record_size);
        heap_string_set(ctx, tmp, get(rec, heap_string::data));
        gcall<entry::path_normalise>(ctx, tmp);
        const u32 normalised = get(tmp, heap_string::data);
        strip_prefix(ctx, rec, normalised, entry::cutscene_path_prefix_a);
        strip_prefix(ctx, rec, normalised, entry::cutscene_path_prefix_b);
        heap_string_release(ctx, tmp);
    }
}

// a0 pool, a1 name record: v0 = the index of a copy of the name in the pool, or -1 (no name, or
// no free entry in a pool that is not full). A full pool doubles.
GUEST_FUNCTION_DIRECT(string_pool_add) {
    const u32 pool = ctx.a0(), name = ctx.a1();
    ctx.v0() = (u32)-1;
    if (get(name, heap_string::size) == 0) return;
    const u32 count = get(pool, string_pool::count), capacity = get(pool, string_pool::capacity);
    if (count < capacity) {
        for (u32 i = 0; i < capacity; ++i) {
            const u32 rec = entry_at(pool, i);
            if (get(rec, heap_string::size) != 0) continue;
            set(pool, string_pool::count, count + 1);
            heap_string_set(ctx, rec, get(name, heap_string::data));
            return void(ctx.v0() = i);
        }
        return;
    }
    const u32 grown = capacity == 0 ? 1u : 2u * capacity;
    const u32 old = get(pool, string_pool::entries);
    const u32 fresh = heap_string_array_new(ctx, grown);
    for (u32 i = 0; i < capacity; ++i)  // a full pool uses all `capacity` places
        heap_string_set(ctx, fresh + heap_string::record_size * i, rd32(old + heap_string::record_size * i));
    const u32 slot = capacity;
    heap_string_set(ctx, fresh + heap_string::record_size * slot, get(name, heap_string::data));
    if (old != 0) heap_string_array_delete(ctx, old);
    set(pool, string_pool::entries, fresh);
    set(pool, string_pool::capacity, grown);
    set(pool, string_pool::count, slot + 1);
    ctx.v0() = slot;
}

// a0 cutscene, a1 chunk header, a2 file handle: everything of a cutscene chunk after the name,
// the class word and the flag word.
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_read_file) {
    const u32 cs = ctx.a0(), header = ctx.a1(), handle = ctx.a2();
    const u32 v = get(header, chunk_head::version);
    gcall<entry::context_id_push>(ctx, 4u);
    heap_string_set(ctx, cs + cutscene::text_a, file_text(ctx, handle));
    heap_string_set(ctx, cs + cutscene::text_b, file_text(ctx, handle));
    const u32 text_b = get(cs + cutscene::text_b, heap_string::data);
    set(cs, cutscene::has_text_b, (u8)(text_b != 0 && rd8(text_b) != 0 ? 1 : 0));
    file_into(ctx, handle, cutscene::value_c.at(cs));
    for (u32 i = 0; i < 4; ++i) {
        gcall<entry::string_pool_read>(ctx, cutscene::pool(cs, i), handle);
        if (i == 1 || i == 3) gcall<entry::string_pool_fix_paths>(ctx, cutscene::pool(cs, i));
    }
    file_into(ctx, handle, cutscene::flags.at(cs));
    set(cs, cutscene::end_event, (u16)file_word(ctx, handle));
    if (v >= 10 && v <= 15) gcall<entry::file_skip>(ctx, handle, 4u);
    const u32 n = file_word(ctx, handle);
    if (n != 0) gcall<entry::file_skip>(ctx, handle, 4u * n);
    file_into(ctx, handle, cutscene::value_a.at(cs));
    if (v >= 15) file_into(ctx, handle, cutscene::value_b.at(cs));
    if (v >= 19) file_into(ctx, handle, cutscene::word_b.at(cs));
    if (v >= 20) file_into(ctx, handle, cutscene::word_c.at(cs));
    set(cs, cutscene::option_flag, u8{0});
    if (v >= 21) set(cs, cutscene::option_flag, (u8)(file_word(ctx, handle) != 0 ? 1 : 0));
    // The two arrays take their sizes from the header; a size no file could fill gets no array,
    // so the chunks that would fill it are refused instead.
    pointer_array(ctx, cutscene::actor_capacity.at(cs), get(header, cuts_chunk::actor_capacity));
    pointer_array(ctx, cutscene::event_capacity.at(cs), get(header, cuts_chunk::event_capacity));
    for (u32 i = 0; i < 3; ++i) wr32(cs + cutscene::position + 4 * i, rd32(header + cuts_chunk::position + 4 * i));
    gcall<entry::context_id_pop>(ctx);
}

namespace {
// The cutscene's fields in chunk order through `put_word` and `put_text` (a stream or a cursor).
template <typename Word, typename Text, typename Pool>
void cutscene_emit(CpuContext& ctx, u32 cs, Word put_word, Text put_text, Pool put_pool) {
    put_text(cs + cutscene::name);
    put_word(gcall_virtual(ctx, cs, cutscene_slot::class_word));
    put_word((u32)get(cs, cutscene::target_mode));
    put_text(cs + cutscene::text_a);
    put_text(cs + cutscene::text_b);
    put_word(f2u(get(cs, cutscene::value_c)));
    for (u32 i = 0; i < 4; ++i) put_pool(cutscene::pool(cs, i));
    put_word(get(cs, cutscene::flags));
    put_word((u32)get(cs, cutscene::end_event));
    put_word(0);  // no skipped words
    put_word(f2u(get(cs, cutscene::value_a)));
    put_word(f2u(get(cs, cutscene::value_b)));
    put_word(get(cs, cutscene::word_b));
    put_word(get(cs, cutscene::word_c));
    put_word(get(cs, cutscene::option_flag) != 0 ? 1u : 0u);
}
}  // namespace

// a0 cutscene, a1 stream.
GUEST_ENTRY_RULE(cutscene_write, call cutscene_ext_write 1, call cutscene_ext_write -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_write) {
    const u32 cs = ctx.a0(), s = ctx.a1();
    cutscene_emit(
        ctx, cs, [&](u32 w) { gcall<entry::stream_write_u32>(ctx, s, w); },
        [&](u32 rec) { gcall<entry::stream_write_string_padded>(ctx, s, rec); },
        [&](u32 pool) { gcall<entry::string_pool_write>(ctx, pool, s); });
}

// a0 cutscene, a1 char** cursor.
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_pack) {
    const u32 cs = ctx.a0(), cursor = ctx.a1();
    PackCursor out(cursor);
    cutscene_emit(
        ctx, cs, [&](u32 w) { out.word(w); }, [&](u32 rec) { out.text(rec); },
        [&](u32 pool) { gcall<entry::string_pool_pack>(ctx, pool, cursor); });
}

// a0 cutscene: v0 = bytes of the whole cutscene chunk. A cutscene without a second text gets
// the default one first, so that the writers that follow store it.
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_size) {
    const u32 cs = ctx.a0();
    if (get(cs, cutscene::has_text_b) == 0 || get(cs + cutscene::text_b, heap_string::length) == 0)
        heap_string_set(ctx, cs + cutscene::text_b, entry::cutscene_default_text);
    u32 n = cuts_chunk::size + 44u;
    for (u32 rec : {cutscene::name, cutscene::text_a, cutscene::text_b}) n += heap_string_padded(cs + rec);
    for (u32 i = 0; i < 4; ++i) n += pool_bytes(cutscene::pool(cs, i));
    ctx.v0() = n;
}
