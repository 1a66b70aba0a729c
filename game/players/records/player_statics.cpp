// The player state block and the two player-record files' statics: the session player file
// puts type 0x8002 into registry A, then makes the session player table and an empty join-time
// map; the player record base file builds the table of every player record base. Both fill their
// own copies of the three shared colours.
#include "game/toolkit/toolkit.h"
#include "game/engine/engine.h"
#include "game/players/records/player_state.h"
#include "game/players/records/join_time_map.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/pool/node_pool.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"

namespace {
constexpr u32 TYPE_SESSION_PLAYER = 0x8002;
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
constexpr u32 SCHEMA_SIZE = 24;
// Field kinds of the schema builders.
constexpr u32 K_U16 = 2, K_U32 = 5, K_F32 = 6, K_LEVEL = 12, K_SMALL = 13, K_TEXT = 16, K_OBJECT_ID = 17;

// A table of the statics at its end: every node back through its free hook (or operator delete),
// then the bucket array. One that was never built has nothing to give back.
void table_release(CpuContext& ctx, u32 table) {
    if (get(table, idtab::buckets) == 0) return;
    id_table_destroy(ctx, table);
}

void add(CpuContext& ctx, u32 s, u32 kind, u32 off, u32 bits, u32 mode, float threshold = 0.0f) {
    gcall<entry::netschema_add>(ctx, s, 0u, kind, off, bits, 1u, mode, threshold);
}
}  // namespace

void join_time_map_init(u32 map) {
    for (u32 off = 0; off < jtmap::size; off += 4) wr32(map + off, 0);
}

void join_time_map_release(CpuContext& ctx, u32 map) {
    if (const u32 root = get(map, jtmap::root)) join_time_map_free_tree(ctx, map, root);
    if (const u32 keys = get(map, jtmap::pending)) gcall<entry::cxx_operator_delete_array>(ctx, keys);
    set(map, jtmap::pending_count, 0u);
    set(map, jtmap::pending, 0u);
}

// a0 block: the values a new player record base starts from.
GUEST_FUNCTION(player_state_block_init, 0x08A08C0C) {
    const u32 b = ctx.a0();
    set(b, pstate::entity_id, pstate::NO_ID);
    set(b, pstate::flag, u8{1});
    set(b, pstate::join_time, entry::player_state_join_start.get());
    set(b, pstate::counter_a, u16{0});
    set(b, pstate::counter_b, u16{0});
    set(b, pstate::counter_c, u16{0});
    set(b, pstate::second_id, pstate::NO_ID);
    set(b, pstate::name, u16{0});
    set(b, pstate::health, entry::player_state_health_start.get());
    set(b, pstate::team, pstate::NO_TEAM);
    set(b, pstate::word76, 0u);
    set(b, pstate::flag_bits, 0u);
    set(b, pstate::text_key, 0u);
}

// a0 schema: the block's twelve replicated fields, in block order (+20 is not sent).
GUEST_FUNCTION(player_state_schema_fields, 0x08A08A1C) {
    const u32 s = ctx.a0();
    const float limit = entry::player_state_limit.get();
    add(ctx, s, K_OBJECT_ID, pstate::entity_id.offset, 32, 1);
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, K_SMALL, pstate::flag.offset, 8u, 1u, 1u, 1u);
    add(ctx, s, K_F32, pstate::join_time.offset, 32, 0, limit);
    add(ctx, s, K_U16, pstate::counter_a.offset, 16, 1);
    add(ctx, s, K_U16, pstate::counter_b.offset, 16, 1);
    add(ctx, s, K_U16, pstate::counter_c.offset, 16, 1);
    gcall<entry::netschema_add_string>(ctx, s, 0u, K_TEXT, pstate::name.offset, pstate::NAME_UNITS, 1u);
    gcall<entry::netschema_add_repeated_ranged>(ctx, s, 0u, K_LEVEL, pstate::health.offset, 32u, 6u, 1u, 2u, 0.0f, limit,
                                                entry::player_state_health_threshold.get());
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, K_SMALL, pstate::team.offset, 32u, 3u, 1u, 1u);
    add(ctx, s, K_U32, pstate::word76.offset, 32, 1);
    gcall<entry::netschema_add_bitfield>(ctx, s, 0u, 0u, pstate::flag_bits.offset, 32u, 9u, 0u, 1u);
    add(ctx, s, K_U32, pstate::text_key.offset, 32, 1);
}

// a0 first identifier, a1 second identifier (the type id): the registry-A handler of the player
// records. The network layer's schema list keeps the schema; nothing is returned.
GUEST_FUNCTION(player_state_schema_create, 0x08A089B4) {
    const u32 id0 = ctx.a0() & 0xFFFFu, id1 = ctx.a1() & 0xFFFFu;
    const u32 s = gcall<entry::cxx_operator_new>(ctx, SCHEMA_SIZE);
    gcall<entry::netschema_create>(ctx, s, id0, id1, pstate::SCHEMA_FIELDS, pstate::size);
    gcall<entry::player_state_schema_fields>(ctx, s);
    gcall<entry::netschema_size>(ctx, s);
}

// The session player file's time-stamp word back to 0 (the level set-up runs it).
GUEST_FUNCTION(spawner_lists_reset, 0x08A086DC) { entry::type8002_class_stamp.set(0); }

GUEST_STATIC_INIT(session_player_statics, 0x08A08714, 0x08A08974, 0x08A08994, 0x08A08874, 0x08A08880, 0x08A088E0, 0x08A08918) {
    if (construct) {
        store_scaled_colours(entry::session_player_colours, entry::session_player_colour_scale);
        gcall<entry::type_id_register3>(ctx, u32{entry::type8002_type_record}, TYPE_SESSION_PLAYER, u32{entry::type8002_descriptor},
                                        guest_entry_address(entry::session_player_find_or_create),
                                        guest_entry_address(entry::player_state_schema_create));
        id_table_init(ctx, entry::player_table_e, TABLE_EXPONENT);
        join_time_map_init(entry::join_time_map);
    } else {
        join_time_map_release(ctx, entry::join_time_map);
        table_release(ctx, entry::player_table_e);
    }
}

GUEST_STATIC_INIT(player_record_base_statics, 0x08A0D224, 0x08A0D3DC, 0x08A0D3FC, 0x08A0D368, 0x08A0D3A0) {
    if (construct) {
        store_scaled_colours(entry::player_record_base_colours, entry::player_record_base_colour_scale);
        id_table_init(ctx, entry::all_objects_table, TABLE_EXPONENT);
    } else {
        table_release(ctx, entry::all_objects_table);
    }
}
