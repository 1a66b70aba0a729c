// The leading block that every game object writes before its own fields when it is saved or
// sent as a stream: version word, the replicated layer's block, the definition keys, the two
// state bits and the event links. Also the lookup of an object's definition in the name
// registry.
#include <algorithm>
#include "game/objects/entries.h"
#include "game/engine/property_tables.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/definition_ref.h"
#include "game/objects/objects.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// The four-byte state block of the newest record layout: state-on, then gate.
namespace state_block {
constexpr Field<u8, 0> state_on;
constexpr Field<u8, 1> gate;
}  // namespace state_block
constexpr u32 VERSION_WRITTEN = 0x01000003u;
constexpr u32 HAS_LAYER_BLOCK = 0x01000000u;
constexpr i32 LAYOUT_TWO = 2;

// Reads `n` bytes from the stream into guest memory at `dst`; the stream's answer (bytes read).
u32 stream_read(CpuContext& ctx, u32 s, u32 n, u32 dst) { return gcall_virtual(ctx, s, stream_slot::read, n, dst); }

// A link count from outside: never negative, never more links than `bytes_left` can hold, and
// never more than the object model handles for one object.
u32 link_count_bound(i32 count, u32 bytes_left) {
    if (count <= 0) return 0;
    return std::min({(u32)count, bytes_left / olink::size, OBJECT_LINKS_MAX});
}

// Replaces the object's link array by a fresh one of `n` entries (n > 0) and stores the count.
u32 links_renew(CpuContext& ctx, u32 obj, u32 n) {
    if (const u32 old = get(obj, gobj::links)) gcall<entry::cxx_operator_delete_array>(ctx, old);
    const u32 links = gcall<entry::cxx_operator_new_array>(ctx, n * olink::size);
    set(obj, gobj::links, links);
    set(obj, gobj::link_count, (i32)n);
    return links;
}

// The link count and the links, from a stream. A count of 0 keeps the old array (unused).
void links_read(CpuContext& ctx, u32 obj, u32 s) {
    gcall<entry::stream_read_u32>(ctx, s, gobj::link_count.at(obj));
    const u32 n = link_count_bound(get(obj, gobj::link_count), stream_bytes_left(s));
    set(obj, gobj::link_count, (i32)n);
    if (n == 0) return;
    const u32 links = links_renew(ctx, obj, n);
    for (u32 i = 0; i < n; ++i) {
        const u32 link = links + olink::size * i;
        wr32(link, 0);
        const u32 got_key = stream_read(ctx, s, 2, olink::key.at(link));
        const u32 got_value = stream_read(ctx, s, 2, olink::value.at(link));
        const u32 got = got_key + got_value;
        // A stream that runs dry ends the list at the links that arrived whole.
        if (got < olink::size) {
            set(obj, gobj::link_count, (i32)i);
            return;
        }
    }
}

void flags_update(u32 obj, u32 clear, u32 set_bits) {
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~clear) | set_bits);
}

void resolve_if_asked(CpuContext& ctx, u32 obj) {
    if (entry::resolve_definitions_on_read.get() != 0) gcall<entry::ref_resolve_call>(ctx, obj);
}

}  // namespace

// a0 object, a1 stream.
GUEST_ENTRY_RULE(object_base_write, call saved_object_save 2, call saved_object_save -2, call point_marker_save 2, call point_marker_save -3, call region_box_save 2, call region_box_save -6)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_base_write) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, VERSION_WRITTEN);
    gcall<entry::replicated_layer_write>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, oroot::ref_name));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, oroot::ref_category));
    const u32 w = get(obj, oroot::flags);
    gcall<entry::stream_write_u8>(ctx, s, (w >> 17) & 1u);
    gcall<entry::stream_write_u8>(ctx, s, (w >> 18) & 1u);
    gcall<entry::stream_write_u8>(ctx, s, 0u);
    gcall<entry::stream_write_u8>(ctx, s, 0u);
    const i32 count = get(obj, gobj::link_count);
    gcall<entry::stream_write_u32>(ctx, s, (u32)count);
    const u32 links = get(obj, gobj::links);
    for (i32 i = 0; i < count; ++i) {
        const u32 link = links + olink::size * (u32)i;
        gcall<entry::stream_write_u16>(ctx, s, (u32)get(link, olink::key));
        gcall<entry::stream_write_u16>(ctx, s, (u32)get(link, olink::value));
    }
}

// a0 object, a1 stream.
GUEST_ENTRY_RULE(object_base_read, call saved_object_load 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_base_read) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    GuestFrame frame(ctx, 8);
    const u32 v = stream_word_in(ctx, s, frame.at(0), 0);
    if (v & HAS_LAYER_BLOCK) gcall<entry::replicated_layer_read>(ctx, obj, s);
    if ((i32)v > LAYOUT_TWO) {
        gcall<entry::stream_read_u32>(ctx, s, oroot::ref_name.at(obj));
        gcall<entry::stream_read_u32>(ctx, s, oroot::ref_category.at(obj));
        // One byte word read over and over: a byte the stream does not give repeats the last.
        wr32(frame.at(4), 0);
        flags_update(obj, oroot::STATE_ON | oroot::STATE_INIT, (stream_byte_in(ctx, s, frame.at(4)) & 1u) << 17);
        flags_update(obj, oroot::GATE, (stream_byte_in(ctx, s, frame.at(4)) & 1u) << 18);
        stream_byte_in(ctx, s, frame.at(4));
        stream_byte_in(ctx, s, frame.at(4));
        resolve_if_asked(ctx, obj);
        links_read(ctx, obj, s);
    } else if ((i32)v == LAYOUT_TWO) {
        gcall<entry::stream_read_u32>(ctx, s, oroot::ref_name.at(obj));
        gcall<entry::stream_read_u32>(ctx, s, oroot::ref_category.at(obj));
        flags_update(obj, oroot::STATE_ON | oroot::STATE_INIT, stream_word_in(ctx, s, frame.at(4), 0) != 0 ? oroot::STATE_ON : 0u);
        resolve_if_asked(ctx, obj);
        links_read(ctx, obj, s);
    }
}

// a0 stream, a1 summary record or 0.
GUEST_ENTRY_RULE(object_base_peek, call switchable_object_load 2, call switchable_object_load -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_base_peek) {
    const u32 s = ctx.a0(), out = ctx.a1();
    GuestFrame frame(ctx, 16);
    for (u32 off = 0; off < 16; off += 4) wr32(frame.at(off), 0);
    const u32 name = frame.at(0), category = frame.at(4), bytes = frame.at(8), word = frame.at(12);
    u8 state_on = 1, gate = 1;
    const u32 v = stream_word_in(ctx, s, word);
    if (v & HAS_LAYER_BLOCK) gcall<entry::replicated_layer_skip>(ctx, s);
    const bool layout3 = (i32)v > LAYOUT_TWO;
    if (layout3 || (i32)v == LAYOUT_TWO) {
        gcall<entry::stream_read_u32>(ctx, s, name);
        gcall<entry::stream_read_u32>(ctx, s, category);
        if (layout3) {
            stream_read(ctx, s, 4, bytes);
            state_on = get(bytes, state_block::state_on);
            gate = get(bytes, state_block::gate);

        } else {
            gcall<entry::stream_read_u32>(ctx, s, bytes);
            state_on = rd32(bytes) != 0 ? 1 : 0;
        }
        const i32 count = (i32)stream_word_in(ctx, s, word, 0);
        const u32 n = link_count_bound(count, stream_bytes_left(s));
        if (n != 0) gcall_virtual(ctx, s, stream_slot::skip, n * olink::size);
    }
    if (out != 0) {
        set(out, base_summary::name, rd32(name));
        set(out, base_summary::category, rd32(category));
        set(out, base_summary::state_on, state_on);
        set(out, base_summary::gate, gate);
    }
}

// a0 object; v0 = the bytes object_base_write would produce now.
GUEST_ENTRY_RULE(object_base_saved_size, call value_signal_record_size 1, call value_signal_record_size -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_base_saved_size) {
    const u32 obj = ctx.a0();
    ctx.v0() = counted_bytes(ctx, [&](u32 s) { gcall<entry::object_base_write>(ctx, obj, s); });
}

// a0 object (a1 for peek: summary), cursor = address of the caller's byte pointer.
GUEST_ENTRY_RULE(object_base_read_at, call value_signal_load 1, call value_signal_load -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_base_read_at) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    GuestFrame frame(ctx, cursorstream::size);
    cursor_stream_make(frame.base(), cursor, true);
    gcall<entry::object_base_read>(ctx, obj, frame.base());
}
GUEST_ENTRY_RULE(object_base_write_at, call value_signal_save 1, call value_signal_save -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_base_write_at) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    GuestFrame frame(ctx, cursorstream::size);
    cursor_stream_make(frame.base(), cursor, false);
    gcall<entry::object_base_write>(ctx, obj, frame.base());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(object_base_peek_at) {
    const u32 cursor = ctx.a0(), out = ctx.a1();
    GuestFrame frame(ctx, cursorstream::size);
    cursor_stream_make(frame.base(), cursor, true);
    gcall<entry::object_base_peek>(ctx, frame.base(), out);
}

// a0 object, a1 cursor: a link count and the links straight from memory. The cursor has no
// end of its own, so the count is held to what guest memory after it can hold (and the
// per-object limit); a count of 0 or below reads nothing more and keeps the old array.
GUEST_FUNCTION_ENTRY_UNKNOWN(object_links_read_at) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    u32 p = rd32(cursor);
    const i32 count = (i32)rd32(p);
    p += 4;
    const u32 n = link_count_bound(count, guest_clip_len(p, ~0u));
    set(obj, gobj::link_count, (i32)n);
    if (n != 0) {
        const u32 links = links_renew(ctx, obj, n);
        for (u32 i = 0; i < n; ++i, p += olink::size) wr32(links + olink::size * i, rd32(p));
    }
    wr32(cursor, p);
}

u32 ref_definition(u32 root) {
    const u32 name = get(root, oroot::ref_name), category = get(root, oroot::ref_category);
    return name == 0 || category == 0 ? 0u : registry_entry_find(category, name);
}

// a0 root; v0 = its definition entry in the name registry, or 0.
GUEST_FUNCTION(ref_resolve, 0x08899D28) { ctx.v0() = ref_definition(ctx.a0()); }

// a0 root: hands the found definition to the object; nothing happens without one.
GUEST_FUNCTION(ref_resolve_call, 0x08899CE8) {
    const u32 root = ctx.a0();
    if (const u32 def = gcall<entry::ref_resolve>(ctx, root)) gcall_virtual(ctx, root, VT_BIND_DEFINITION, def);
}

// The gate block of the old state records: a marker word, then, only when the marker is 0, the
// gate's game-type mask. a0 gate, a1 stream.
GUEST_FUNCTION_DIRECT(legacy_gate_block_read) {
    const u32 gate = ctx.a0(), s = ctx.a1();
    if (stream_word(ctx, s) == 0) gcall<entry::stream_read_u32>(ctx, s, tgate::type_mask.at(gate));
}

// The same block from raw bytes: a0 gate, a1 address of the word holding where the bytes lie
// (left behind what was read).
GUEST_FUNCTION_DIRECT(legacy_gate_block_read_at) {
    const u32 gate = ctx.a0(), cursor = ctx.a1();
    if (cursor_take_u32(cursor) == 0) set(gate, tgate::type_mask, cursor_take_u32(cursor));
}
