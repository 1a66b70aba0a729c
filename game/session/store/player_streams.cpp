// The player stream: the records of one player's group (its entity, the entity's vehicle ring
// with riders and linked records) kept in the store, so the group can be made again when the
// player is set up later. Every object written goes into the scratch set, which keeps it out of
// the mode stream of the same refresh.
#include "game/entities/companion/entries.h"
#include "game/engine/streams.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/session/entries.h"
#include "game/session/host/entries.h"
#include "game/session/messages/entries.h"
#include "game/session/messages/session_messages.h"
#include "game/session/store/store.h"

namespace {
constexpr u32 NO_STREAM = 1;
constexpr u16 TYPE_ON_FOOT = 0x8005;
constexpr u16 TYPE_ALWAYS_CREATED = 0x800C;
constexpr VOff VT_POST_RESTORE = 0x34_vb;
// Where the player stream keeps its owner's id.
constexpr u32 OWNER_AT = memwriter::header_size;
constexpr u32 LOCAL_SET_BITS = 2;

// Link words of the group's objects.
namespace plink {
constexpr Field<u32, 60> entity;    // of the player object
constexpr Field<u32, 312> rider;    // of a vehicle
constexpr Field<u32, 32> linked;    // of a ring vehicle
constexpr Field<u32, 328> anchor;   // of the first vehicle
}  // namespace plink

u32 player_stream(u32 store) {
    const u32 arr = get(store, sstore::player_streams);
    return arr != 0 ? rd32(arr) : 0u;
}

u32 stream_index(CpuContext& ctx, u32 store, u32 player_id) {
    if (player_id == OBJECT_ID_NONE || id_table_find(entry::player_table_e, player_id, true, Flavour::game) == 0)
        return NO_STREAM;
    const u32 mw = player_stream(store);
    if (mw == 0 || get(mw, memwriter::bytes_written) <= OWNER_AT) return 0;
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), OBJECT_ID_NONE);
    gcall_virtual(ctx, mw, mw_slot::rewind);
    gcall_virtual(ctx, mw, mw_slot::skip, OWNER_AT);
    gcall_virtual(ctx, mw, mw_slot::read, frame.at(0), 4u);
    return rd32(frame.at(0)) == player_id ? 0u : NO_STREAM;
}

struct GroupWriter {
    CpuContext& ctx;
    u32 store, mw;
    bool strip;
    u32 mode_flags;

    void clear_mode_bits(u32 obj) {
        const u32 team = gcall<entry::object_team_get>(ctx, obj, 1u);
        gcall<entry::object_team_set>(ctx, obj, team & ~mode_flags);
    }
    // A group object: into the scratch set, its team word cleared of the mode bits when asked,
    // its record appended whole (or left out when it does not fit any more).
    void write(u32 obj) {
        id_table_insert(ctx, store + sstore::scratch, obj, Flavour::game);
        if (strip) clear_mode_bits(obj);
        store_append_record(ctx, store, mw, obj);
    }
    void write_rider(u32 vehicle) {
        if (const u32 r = id_table_find(entry::entity_id_table, get(vehicle, plink::rider), true, Flavour::id_vbase))
            write(object_root_of(r, Flavour::id_vbase));
    }
};

void write_group(CpuContext& ctx, u32 store, u32 player_id, u32 request, bool strip) {
    if (gcall<entry::store_player_stream_index>(ctx, store, player_id) == NO_STREAM) return;
    const u32 mw = player_stream(store);
    if (mw == 0) return;
    gcall_virtual(ctx, mw, mw_slot::reset, 1u);
    GroupWriter w{ctx, store, mw, strip, gcall<entry::mode_flags_get>(ctx)};
    const u32 player = id_table_find(entry::player_table_e, player_id, true, Flavour::game);
    if (player != 0) {
        store_append_u32(ctx, mw, player_id);
        if (strip) w.clear_mode_bits(player);
        store_append_record(ctx, store, mw, player);
    }
    const u32 entity = player != 0 ? id_table_find(entry::entity_id_table, get(player, plink::entity), true, Flavour::id_vbase) : 0u;
    const u32 entity_root = entity != 0 ? object_root_of(entity, Flavour::id_vbase) : 0u;
    if (entity_root != 0) w.write(entity_root);
    const u32 entity_id = entity_root != 0 ? get(entity_root, oroot::id) : OBJECT_ID_NONE;
    const bool on_foot = entity_root != 0 && (get(entity_root, oroot::flags) & oroot::TYPE_MASK) == TYPE_ON_FOOT;
    const u32 vehicle = entity_root != 0 && !on_foot ? id_table_find(entry::vehicle_table, entity_id, true, Flavour::id_vbase) : 0u;
    if (vehicle != 0) {
        w.write_rider(vehicle);
        const u32 first_id = get(object_root_of(vehicle, Flavour::id_vbase), oroot::id);
        LoopBound ring("player stream vehicle ring", 0x10000);
        for (u32 next = gcall<entry::word304_get>(ctx, vehicle); next != first_id;) {
            ring.step();
            const u32 v = id_table_find(entry::vehicle_table, next, true, Flavour::id_vbase);
            if (v == 0) break;
            w.write(object_root_of(v, Flavour::id_vbase));
            w.write_rider(v);
            const u32 linked_id = get(v, plink::linked);
            if (linked_id != OBJECT_ID_NONE && request != 0) {
                const u32 linked = id_table_find(entry::all_objects_table, linked_id, true, Flavour::game);
                if (linked != 0) {
                    if (strip) w.clear_mode_bits(linked);
                    store_append_record(ctx, store, mw, linked);
                }
                if (entry::net_session_networked.get() != 0) gcall<entry::side_reply_send>(ctx, request, linked_id);
            }
            next = gcall<entry::word304_get>(ctx, v);
        }
        const u32 anchor_id = get(vehicle, plink::anchor);
        if (anchor_id != OBJECT_ID_NONE) {
            if (const u32 anchor = id_table_find(entry::anchor_id_table, anchor_id, true, Flavour::game))
                id_table_insert(ctx, store + sstore::scratch, anchor, Flavour::game);
        }
    }
    gcall_virtual(ctx, mw, mw_slot::finish);
}

void apply_group(CpuContext& ctx, u32 store, u32 player_id, u32 object_id) {
    if (gcall<entry::store_player_stream_index>(ctx, store, player_id) == NO_STREAM) return;
    const u32 mw = player_stream(store);
    if (mw == 0 || get(mw, memwriter::bytes_written) < memwriter::header_size + 1) return;
    GuestFrame frame(ctx, memstream::size + msghdr::size + idtab::record_size);
    const u32 reader = frame.at(0), header = frame.at(memstream::size), restored = frame.at(memstream::size + msghdr::size);
    store_reader_open(reader, mw);
    if (!store_magic_matches(ctx, reader)) return;
    stream_word(ctx, reader);
    const u32 target = id_table_find(entry::game_objects_by_id, object_id, true, Flavour::game);
    id_table_init(ctx, restored, LOCAL_SET_BITS);
    bool complete = true;
    LoopBound bound("player stream records", get(mw, memwriter::bytes_written) / msghdr::size + 2);
    for (;;) {
        bound.step();
        gcall<entry::msg_header_clear>(ctx, header);
        gcall<entry::msg_read_header>(ctx, reader, header);
        const u32 id = get(header, msghdr::id);
        if (id == 0) break;
        const u32 cls = gcall<entry::msg_class_for_type>(ctx, (u32)get(header, msghdr::type));
        if (cls == 0) {
            complete = false;
            break;
        }
        u32 obj = id_table_find(entry::game_objects_by_id, id, true, Flavour::game);
        const u32 type = obj != 0 ? get(obj, oroot::flags) & oroot::TYPE_MASK : 0u;
        if (obj == 0 || type != get(header, msghdr::type) || type == TYPE_ALWAYS_CREATED) {
            gcall_virtual(ctx, cls, msg_slot::create_from_header, header);
            obj = id_table_find(entry::game_objects_by_id, id, true, Flavour::game);
        }
        gcall_virtual(ctx, cls, msg_slot::read_by_header, reader, header);
        if (target != 0 && obj != 0) {
            const u32 team = obj == target ? gcall<entry::mode_flags_get>(ctx) | 1u : gcall<entry::object_team_get>(ctx, obj, 1u);
            gcall<entry::object_team_set>(ctx, obj, team);
        }
        if (obj != 0) id_table_insert(ctx, restored, obj, Flavour::game);
    }
    if (complete) store_table_walk(ctx, restored, Flavour::game, [&](u32 obj) { gcall_virtual(ctx, obj, VT_POST_RESTORE); });
    id_table_destroy(ctx, restored);
}
}  // namespace

// a0 store, a1 player id: v0 0 when the player stream is free or holds this player's group, 1
// when there is no stream for the player.
GUEST_FUNCTION_ENTRY_UNKNOWN(store_player_stream_index) { ctx.v0() = stream_index(ctx, ctx.a0(), ctx.a1()); }

// a0 store, a1 player id, a2 the side request being answered (or 0), a3 low byte: clear the
// game-mode bits from every written object's team.
GUEST_FUNCTION_ENTRY_UNKNOWN(store_write_player_stream) {
    write_group(ctx, ctx.a0(), ctx.a1(), ctx.a2(), (ctx.a3() & 0xFFu) != 0);
}

// a0 store, a1 player id, a2 the object that takes the player's team bits when it is restored.
GUEST_FUNCTION_ENTRY_UNKNOWN(store_apply_player_stream) { apply_group(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
