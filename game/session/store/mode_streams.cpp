// What the store keeps of a level between its starts: one stream of object records per game
// mode, a saved blob for each object whose team word marks it for that, and the timed events
// still waiting. The store refresh writes them; every level start applies them again.
#include "game/objects/entries.h"
#include "game/engine/streams.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/entries.h"
#include "game/objects/registry/registry.h"
#include "game/resources/entries.h"
#include "game/session/messages/session_messages.h"
#include "game/session/store/store.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 EVENT_MARKER = 0xFFFFFFFEu;
constexpr u32 CHUNK_HEADER = 16;
constexpr u16 TYPE_ALWAYS_CREATED = 0x800C;
// Team bits that mark an object for a blob (two or more of them).
constexpr u32 BLOB_TEAM_BITS = 0xEu;
// The entity's other virtual base keeps this float; above 0 the entity is written.
constexpr Field<float, 40> ENTITY_LEVEL;
constexpr VOff VT_ENTITY_KEEP = 0x24_vb;

bool saved_as_blob(u32 team) {
    const u32 bits = team & BLOB_TEAM_BITS;
    return (bits & (bits - 1)) != 0;
}

// The object's record becomes its blob (the older one goes back to the pool first).
void save_blob(CpuContext& ctx, u32 store, u32 obj) {
    const u32 id = get(obj, oroot::id), blobs = store + sstore::blobs, pool = get(store, sstore::pool);
    if (const u32 value = key_tree_value(ctx, blobs, id, true)) {
        if (const u32 old = rd32(value)) {
            gcall<entry::locked_pool_free>(ctx, pool, old);
            wr32(value, 0);  // a node kept by a cursor names no freed blob
            gcall<entry::key_tree_erase>(ctx, blobs, id);
        }
    }
    const u32 n = store_record_to_buffer(ctx, store, obj);
    if (n == 0) return;
    const u32 blob = gcall<entry::locked_pool_alloc>(ctx, pool, n + sblob::bytes);
    if (blob == 0) return;
    set(blob, sblob::size, n);
    stream_copy(ctx, blob + sblob::bytes, u32{entry::store_record_buffer}, n);
    if (tree_busy(blobs) || tree_find(blobs, id, LINKS_V4, false) != 0 || key_tree_insert(ctx, blobs, id, blob) == 0)
        gcall<entry::locked_pool_free>(ctx, pool, blob);
}

// The header just read names a class: the class reads the payload into the object the id names
// (made first when there is none of that type, and always for the type made anew each time).
void read_into_object(CpuContext& ctx, u32 cls, u32 reader, u32 header, bool create) {
    if (create) {
        const u32 obj = id_table_find(entry::game_objects_by_id, get(header, msghdr::id), true, Flavour::game);
        const u32 type = obj != 0 ? get(obj, oroot::flags) & oroot::TYPE_MASK : 0u;
        if (obj == 0 || type != get(header, msghdr::type) || type == TYPE_ALWAYS_CREATED)
            gcall_virtual(ctx, cls, msg_slot::create_from_header, header);
    }
    gcall_virtual(ctx, cls, msg_slot::read_by_header, reader, header);
}
}  // namespace

// a0 store, a1 mode index: the level's listed objects into that mode stream (reset with its
// magic by the caller) and the marked ones into the blob map; clearing the scratch set is left
// to the caller.
GUEST_FUNCTION_ENTRY_UNKNOWN(store_write_mode_stream) {
    const u32 store = ctx.a0(), i = ctx.a1();
    const u32 scratch = store + sstore::scratch;
    store_table_walk(ctx, entry::player_table_e, Flavour::game,
                     [&](u32 player) { id_table_insert(ctx, scratch, player, Flavour::game); });
    store_table_walk(ctx, entry::entity_id_table, Flavour::id_vbase, [&](u32 entity) {
        const float level = get(object_root_of(entity, Flavour::shared), ENTITY_LEVEL);
        if (level > 0.0f || gcall_virtual(ctx, entity, VT_ENTITY_KEEP) != 0) return;
        id_table_insert(ctx, scratch, object_root_of(entity, Flavour::id_vbase), Flavour::game);
    });
    const u32 mw = store_mode_stream(store, i);
    if (mw == 0) return;
    store_append_u32(ctx, mw, gcall<entry::mode_flags_get>(ctx));
    keyed_lists_walk(ctx, entry::game_objects, Flavour::game, [&](u32 obj) {
        if ((get(obj, oroot::flags) & oroot::REMOVING) != 0) return;
        if (gcall<entry::store_scratch_contains>(ctx, store, get(obj, oroot::id)) != 0) return;
        if (saved_as_blob(get(obj, oteam::team))) save_blob(ctx, store, obj);
        else store_append_record(ctx, store, mw, obj);
    });
    gcall_virtual(ctx, mw, mw_slot::finish);
}

// a0 store, a1 stream (reset with its magic by the caller): the timed events still waiting.
GUEST_FUNCTION_ENTRY_UNKNOWN(store_write_event_stream) {
    const u32 mw = ctx.a1();
    const u32 d = entry::timed_event_dispatch;
    if (mw == 0 || get(d, evdispatch::queued) + get(d, evdispatch::ready) == 0) return;
    if (!store_append_u32(ctx, mw, EVENT_MARKER)) return;
    // The chunk goes into the stream's free room through a memory stream that keeps the trailer's
    // 16 bytes clear, so the stream always ends with its trailer.
    const u32 free = get(mw, memwriter::bytes_free);
    const u32 room = free > STREAM_TRAILER ? free - STREAM_TRAILER : 0u;
    GuestFrame frame(ctx, memstream::size);
    store_memstream_open(frame.at(0), get(mw, memwriter::write_cursor), room, false);
    gcall<entry::event_queue_chunk_write>(ctx, frame.at(0));
    const u32 written = get(frame.at(0), memstream::position);
    if (written != 0) gcall_virtual(ctx, mw, mw_slot::reserve, written);
    gcall_virtual(ctx, mw, mw_slot::finish);
}

// a0 store, a1 reader placed at a chunk header: the waiting timed events come back.
GUEST_FUNCTION_ENTRY_UNKNOWN(event_entry_restore) {
    const u32 reader = ctx.a1();
    const u32 header = get(reader, memstream::buffer) + get(reader, memstream::position);
    if (gcall_virtual(ctx, reader, stream_slot::skip, CHUNK_HEADER) != CHUNK_HEADER) return;
    gcall<entry::event_queue_chunk_read>(ctx, header, reader);
}

// a0 store.
GUEST_ENTRY_RULE(store_restore_event_stream, call session_msgs_level_start 1, call session_msgs_level_start -4)
GUEST_FUNCTION_ENTRY_UNKNOWN(store_restore_event_stream) {
    const u32 store = ctx.a0();
    const u32 mw = get(store, sstore::events);
    if (mw == 0 || get(mw, memwriter::bytes_written) < memwriter::header_size + 1) return;
    GuestFrame frame(ctx, memstream::size);
    const u32 reader = frame.at(0);
    store_reader_open(reader, mw);
    if (!store_magic_matches(ctx, reader)) return;
    LoopBound bound("timed event stream", get(mw, memwriter::bytes_written) / 4 + 2);
    for (;;) {
        bound.step();
        const u32 word = stream_word(ctx, reader);
        if (word == 0) return;
        if (word == EVENT_MARKER) gcall<entry::event_entry_restore>(ctx, store, reader);
    }
}

// a0 store: every saved blob of a placed or a run-time object that is live reads back into it.
GUEST_ENTRY_RULE(saved_states_apply, call session_msgs_level_start 2, call session_msgs_level_start -3)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_states_apply) {
    const u32 store = ctx.a0();
    GuestFrame frame(ctx, kcursor::size + msghdr::size + memstream::size);
    const u32 cursor = frame.at(0), header = frame.at(kcursor::size), reader = frame.at(kcursor::size + msghdr::size);
    set(cursor, kcursor::active, u8{0});
    key_cursor_begin(ctx, cursor, store + sstore::blobs);
    while (const u32 node = key_cursor_next(ctx, cursor)) {
        const u32 blob = rd32(node + KNODE_VALUE);
        if (blob == 0) continue;
        // A blob holds one record, which never exceeds the record buffer.
        const u32 n = get(blob, sblob::size);
        if (n > STORE_RECORD_MAX) continue;
        store_memstream_open(reader, blob + sblob::bytes, n, true);
        gcall<entry::msg_header_clear>(ctx, header);
        gcall<entry::msg_read_header>(ctx, reader, header);
        const u32 cls = gcall<entry::msg_class_for_type>(ctx, (u32)get(header, msghdr::type));
        const u32 id = get(header, msghdr::id);
        if (cls == 0 || id > LEVEL_ID_LAST) continue;
        if (id_table_find(entry::game_objects_by_id, id, true, Flavour::game) == 0) continue;
        gcall_virtual(ctx, cls, msg_slot::read_by_header, reader, header);
    }
}

// a0 store, a1 mode index: the records of that mode stream recreate and update their objects.
GUEST_ENTRY_RULE(store_apply_mode_stream, call session_msgs_level_start 4, call session_msgs_level_start -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(store_apply_mode_stream) {
    const u32 store = ctx.a0();
    const u32 mw = store_mode_stream(store, ctx.a1());
    if (mw == 0 || get(mw, memwriter::bytes_written) < memwriter::header_size + 1) return;
    GuestFrame frame(ctx, memstream::size + msghdr::size);
    const u32 reader = frame.at(0), header = frame.at(memstream::size);
    store_reader_open(reader, mw);
    if (!store_magic_matches(ctx, reader)) return;
    stream_word(ctx, reader);
    // Every record starts with an 8-byte header, so the stream's length bounds the rounds.
    LoopBound bound("mode stream records", get(mw, memwriter::bytes_written) / msghdr::size + 2);
    for (;;) {
        bound.step();
        gcall<entry::msg_header_clear>(ctx, header);
        gcall<entry::msg_read_header>(ctx, reader, header);
        const u32 id = get(header, msghdr::id);
        if (id == 0) return;
        const u32 cls = gcall<entry::msg_class_for_type>(ctx, (u32)get(header, msghdr::type));
        if (cls == 0) return;
        const bool destroyed = level_placed_id(id) && gcall<entry::id_map_find>(ctx, store, id) != 0;
        read_into_object(ctx, cls, reader, header, !destroyed && id >= LEVEL_ID_FIRST);
    }
}

// a0 store: the kept state at a level's start: timed events, saved blobs, the current mode.
GUEST_FUNCTION(session_msgs_level_start, 0x08B3B120) {
    const u32 store = ctx.a0();
    if (store == 0) return;
    if (get(store, sstore::events) != 0) gcall<entry::store_restore_event_stream>(ctx, store);
    gcall<entry::saved_states_apply>(ctx, store);
    const u32 i = store_mode_index(gcall<entry::mode_flags_get>(ctx));
    if (store_mode_stream(store, i) != 0) gcall<entry::store_apply_mode_stream>(ctx, store, i);
}
