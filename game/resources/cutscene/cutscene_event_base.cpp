// The part of every cutscene event that the loader moves between memory and bytes: the two actor
// names with their parameter, mask, flags and condition bit, then an extension length that
// readers skip past. Kinds run these first and add their own fields after them.
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/toolkit/entry_rule_form.h"

void heap_string_set(CpuContext& ctx, u32 rec, u32 text) {
    const u32 old = get(rec, heap_string::data);
    u32 copy = 0, len = 0;
    if (text != 0) {
        len = gcall<entry::libc_strlen>(ctx, text);
        copy = gcall<entry::cxx_operator_new_array>(ctx, len + 1);
        gcall<entry::libc_strcpy>(ctx, copy, text);
    }
    set(rec, heap_string::data, copy);
    set(rec, heap_string::length, len);
    set(rec, heap_string::size, text != 0 ? len + 1 : 0u);
    if (old != 0) gcall<entry::cxx_operator_delete_array>(ctx, old);
}

void heap_string_release(CpuContext& ctx, u32 rec) {
    const u32 data = get(rec, heap_string::data);
    if (data != 0) gcall<entry::mem_free>(ctx, data);
    set(rec, heap_string::data, 0u);
    set(rec, heap_string::length, 0u);
    set(rec, heap_string::size, 0u);
}

void PackCursor::word(u32 v) {
    const u32 at = rd32(word_);
    for (u32 i = 0; i < 4; ++i) wr8(at + i, (u8)(v >> (8 * i)));
    wr32(word_, at + 4);
}

void PackCursor::text(u32 rec) {
    const u32 data = get(rec, heap_string::data);
    if (data == 0) return word(NULL_STRING_WORD);
    const u32 size = get(rec, heap_string::size);
    const u32 at = rd32(word_), total = padded_size(size);
    for (u32 i = 0; i < total; ++i) wr8(at + i, i < size ? rd8(data + i) : u8{0});
    wr32(word_, at + total);
}

namespace {
}  // namespace

// a0 name text: the first actor of the current cutscene whose name equals it, letter case aside.
GUEST_ENTRY_RULE(cutscene_find_actor, call cutscene_event_read_stream 7, call cutscene_event_read_stream -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_find_actor) {
    const u32 name = ctx.a0();
    const u32 cs = entry::current_cutscene.get();
    const u32 actors = cs != 0 ? get(cs, cutscene::actors) : 0u, capacity = actors != 0 ? get(cs, cutscene::actor_capacity) : 0u;
    u32 found = 0;
    for (u32 i = 0; i < capacity && found == 0; ++i) {
        const u32 actor = rd32(actors + 4 * i);
        if (actor != 0 && gcall<entry::str_match_opt_case>(ctx, actor + cut_actor::name, name, 1u) == 0) found = actor;
    }
    ctx.v0() = found;
}

// a0 event: v0 = bytes of the whole chunk the event's common fields take, header included.
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_event_size) {
    const u32 ev = ctx.a0();
    ctx.v0() = heap_string_padded(ev + cut_event::actor_name) + heap_string_padded(ev + cut_event::trigger_name) + 44u;
}

// a0 event, a1 char** cursor.
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_event_pack) {
    const u32 ev = ctx.a0();
    PackCursor out(ctx.a1());
    out.text(ev + cut_event::actor_name);
    out.word(get(ev, cut_event::param));
    out.text(ev + cut_event::trigger_name);
    out.word(get(ev, cut_event::trigger_mask));
    out.word(get(ev, cut_event::flags));
    out.word(get(ev, cut_event::condition_bit));
    out.word(0);  // no extension bytes
}

// a0 event, a1 stream.
GUEST_ENTRY_RULE(record_write_common, calls stream_write_string_padded stream_write_u32 stream_write_string_padded stream_write_u32 stream_write_u32 stream_write_u32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(record_write_common) {
    const u32 ev = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_string_padded>(ctx, s, ev + cut_event::actor_name);
    gcall<entry::stream_write_u32>(ctx, s, get(ev, cut_event::param));
    gcall<entry::stream_write_string_padded>(ctx, s, ev + cut_event::trigger_name);
    gcall<entry::stream_write_u32>(ctx, s, get(ev, cut_event::trigger_mask));
    gcall<entry::stream_write_u32>(ctx, s, get(ev, cut_event::flags));
    gcall<entry::stream_write_u32>(ctx, s, get(ev, cut_event::condition_bit));
    gcall<entry::stream_write_u32>(ctx, s, 0u);
}

// a0 event, a1 chunk header, a2 stream. Older versions carry fewer fields; those keep their
// construction values. Names resolve before the extension length is read.
GUEST_ENTRY_RULE(cutscene_event_read_stream, call emit_handler_read 2, call emit_handler_read -6, call cue_handler_read 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_event_read_stream) {
    const u32 ev = ctx.a0(), s = ctx.a2();
    const u32 v = get(ctx.a1(), chunk_head::version);
    gcall<entry::stream_read_string_copy>(ctx, s, ev + cut_event::actor_name);
    if (v >= 4) set(ev, cut_event::param, stream_word(ctx, s));
    if (v >= 8) {
        gcall<entry::stream_read_string_copy>(ctx, s, ev + cut_event::trigger_name);
        set(ev, cut_event::trigger_mask, stream_word(ctx, s));
    }
    if (v >= 10) set(ev, cut_event::flags, stream_word(ctx, s));
    if (v >= 11) set(ev, cut_event::condition_bit, stream_word(ctx, s));
    if (get(ev + cut_event::actor_name, heap_string::length) != 0)
        set(ev, cut_event::actor, gcall<entry::cutscene_find_actor>(ctx, get(ev + cut_event::actor_name, heap_string::data)));
    if (get(ev + cut_event::trigger_name, heap_string::length) != 0)
        set(ev, cut_event::trigger_actor, gcall<entry::cutscene_find_actor>(ctx, get(ev + cut_event::trigger_name, heap_string::data)));
    if (v >= 9) {
        const u32 n = stream_word(ctx, s);
        if (n != 0) gcall_virtual(ctx, s, stream_slot::skip, n);
    }
}

// a0 event, a1 chunk header, a2 file handle: the common fields through a file stream over the
// handle, by way of the event's own stream reader; the handle then stands at the kind's fields.
GUEST_ENTRY_RULE(cutscene_event_read_file, table cutscene_event_image_table 0x2C)
GUEST_FUNCTION_ENTRY_UNKNOWN(cutscene_event_read_file) {
    const u32 ev = ctx.a0(), header = ctx.a1(), handle = ctx.a2();
    LoaderFileStream reader(ctx, handle);
    gcall_virtual(ctx, ev, cut_event_slot::read_stream, header, reader.stream());
}
