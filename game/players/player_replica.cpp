// The player replica: each machine's mirror of one player's 88-byte state block. Message 108
// refreshes it; from it come the player's side and shown name, and a short-lived change notice after
// a team, name-key or entity-flag change, tells the controlled entity which record drives it,
// puts join and leave notices of human players on the local player's HUD and keeps itself in the
// game flow's array of listed players while it is enabled.
#include "game/engine/engine.h"
#include "game/entities/vehicle/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/hud/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/session/entries.h"
#include "game/players/entries.h"
#include "game/players/player_replica.h"
#include "game/players/records/player_state.h"
#include "game/replicated/base/entries.h"

namespace {
using namespace prep;
constexpr u32 NO_ID = 999;
constexpr u32 TYPE_REPLICA = 0x8002, TYPE_AUTOMATIC = 0x800D;
constexpr u32 KIND_STATE = 108, KIND_LOCAL_NOTICE = 0x80A9;
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 TEXT_GROUP = 0x8F1639D0u;
constexpr u32 JOIN_TEXT = 0x9787DA67u, LEAVE_TEXT = 0x213162A5u;
constexpr u32 HUD_SAME_TEAM = 5, HUD_OTHER_TEAM = 6;
constexpr u32 ANNOUNCE_UNITS = 200;
constexpr u16 AUTOMATIC_PREFIX = 0xEA41, PLAIN_PREFIX = 0x20;
constexpr i32 GAME_TYPE_AUTOMATIC_NAMES = 4, GAME_TYPE_PLAIN_PREFIX = 5;
constexpr i32 SESSION_RUNNING = 2;
constexpr u32 SIDE_START = 2;
constexpr u32 ENTITY_KEEPS_RECORD = 0x800;  // bit 11 of the entity's word +384

// Slots of the classes this file calls.
constexpr VOff V_LISTED_AT_CREATE = 0x38_vb;  // the replicated base's: list the new record?
constexpr VOff V_LOCAL_NOTICE = 0x08_vb;      // the record's own primary slot 2
constexpr VOff VE_POSITION = 0x13C_vb;        // entity: address of its position
constexpr VOff VE_ROTATION = 0x138_vb;        // entity: address of its rotation
constexpr VOff VE_SET_RECORD = 0x1E4_vb;      // entity: the record that drives it
constexpr u32 ENTITY_FLAGS = 384;
// Message 108 carries the player's state block as it is: the replica's copy sits BLOCK_AT bytes in.
static_assert(BLOCK_SIZE == pstate::size && team.offset == BLOCK_AT + pstate::team.offset &&
              state_flags.offset == BLOCK_AT + pstate::flag_bits.offset && name_key.offset == BLOCK_AT + pstate::text_key.offset);

u32 vbase(u32 r) { return r + VBASE; }
u32 own_id(u32 r) { return get(vbase(r), oroot::id); }
bool has(u32 r, u32 bit) { return (get(r, state_flags) & bit) != 0; }
bool local(u32 r, u32 bit) { return (get(r, local_flags) & bit) != 0; }
void set_local(u32 r, u32 bit, bool on) { set(r, local_flags, on ? get(r, local_flags) | bit : get(r, local_flags) & ~bit); }

// The name shown for the player: the formatted one for an automatic player whose entity flag is
// set (or in game type 4), the player's own otherwise.
u32 name_to_show(u32 r) {
    const bool formatted = has(r, S_AUTOMATIC) && (has(r, S_ENTITY_FLAG) || entry::session_game_type.get() == GAME_TYPE_AUTOMATIC_NAMES);
    return r + (formatted ? display_name : name);
}

// The block's name arrives from a peer without a guaranteed end: the unit after the 21st stays 0.
void end_name(u32 r) { set(r, name_end, u16{0}); }

void format_name(CpuContext& ctx, u32 r) {
    const u32 key = get(r, name_key);
    if (key != 0) {
        const bool marked = entry::session_game_type.get() != GAME_TYPE_PLAIN_PREFIX && has(r, S_AUTOMATIC);
        const u32 text = gcall<entry::named_table_lookup>(ctx, TEXT_GROUP, key);
        gcall<entry::text_printf_alt>(ctx, r + display_name, u32{entry::replica_keyed_name_format}, TEXT_UNITS, 1u,
                                      u32{marked ? AUTOMATIC_PREFIX : PLAIN_PREFIX}, text);
    } else {
        gcall<entry::text_printf_alt>(ctx, r + display_name, u32{entry::replica_name_format}, TEXT_UNITS, 1u, r + name, r + display_name);
    }
}

void mark_change(CpuContext& ctx, u32 r, float now) {
    gcall<entry::text_printf_alt>(ctx, r + notice, u32{entry::replica_notice_format}, TEXT_UNITS, 1u, name_to_show(r));
    set(r, notice_end, now + entry::replica_notice_duration.get());
}

u32 text_to_show(u32 r, float now) { return get(r, notice_end) > now ? r + notice : name_to_show(r); }

void announce(CpuContext& ctx, u32 r, u32 variant) {
    if (entry::session_match_flag.get() != 0) return;
    const u32 me = gcall<entry::net_local_id>(ctx);
    const u32 mine = gcall<entry::id_table_find_vbase12_p>(ctx, u32{entry::player_replica_table}, me, SKIP_REMOVED);
    if (mine == 0) return;
    const u32 kind = get(mine, team) == get(r, team) ? HUD_SAME_TEAM : HUD_OTHER_TEAM;
    const u32 hud = gcall<entry::hud_record_for_object>(ctx, me);
    if (hud == 0) return;
    const u32 templ = gcall<entry::named_table_lookup>(ctx, TEXT_GROUP, variant != 0 ? JOIN_TEXT : LEAVE_TEXT);
    const GuestFrame frame(ctx, 2 * ANNOUNCE_UNITS);
    gcall<entry::text_printf_alt>(ctx, frame.at(0), templ, ANNOUNCE_UNITS, 1u, name_to_show(r));
    gcall<entry::hud_notify>(ctx, hud, kind, frame.at(0), 1u, 0.0f);
}

void listed_add(u32 r) {
    const u32 n = entry::player_instances_count.get();
    if (r == 0 || n >= LISTED_LIMIT) return;
    wr32(entry::player_instances + 4 * n, r);
    entry::player_instances_count.set(n + 1);
    entry::listed_records_changed.set(0);
}

void unlist(CpuContext& ctx, u32 r) {
    const u32 n = entry::player_instances_count.get();
    if (r == 0 || n == 0) return;
    const u32 last = std::min(n, LISTED_LIMIT) - 1;
    for (u32 i = 0; i <= last; ++i) {
        if (rd32(entry::player_instances + 4 * i) != r) continue;
        wr32(entry::player_instances + 4 * i, rd32(entry::player_instances + 4 * last));
        wr32(entry::player_instances + 4 * last, 0);
        entry::player_instances_count.set(last);
        entry::listed_records_changed.set(0);
        break;
    }
    gcall<entry::dlist_remove_value>(ctx, u32{entry::frontend_players_a}, r);
    gcall<entry::dlist_remove_value_c>(ctx, u32{entry::frontend_players_b}, r);
}

void set_listed(CpuContext& ctx, u32 r, bool on) {
    if (on && !local(r, L_LISTED)) {
        listed_add(r);
        set_local(r, L_LISTED, true);  // also when the array was full
    } else if (!on && local(r, L_LISTED)) {
        unlist(ctx, r);
        set_local(r, L_LISTED, false);
    }
}

void set_entity(CpuContext& ctx, u32 r, u32 id, u8 force, float t) {
    const u32 old = get(r, entity);
    if (old == id && force == 0) return;
    bool keep = false;
    if (const u32 v = gcall<entry::id_table_find_m>(ctx, u32{entry::vehicle_state_table}, id, SKIP_REMOVED))
        keep = gcall<entry::class_flag_query_ref>(ctx, v) != 0;
    if (const u32 e = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, old, SKIP_REMOVED)) {
        const bool stays = keep || (rd32(e + ENTITY_FLAGS) & ENTITY_KEEPS_RECORD) != 0;
        gcall_virtual(ctx, e, VE_SET_RECORD, stays ? own_id(r) : NO_ID);
        gcall<entry::controllable_drop_part80>(ctx, e);
    }
    if (const u32 e = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, id, SKIP_REMOVED))
        gcall_virtual(ctx, e, VE_SET_RECORD, own_id(r));
    if (old != id) set(r, previous_entity, old);
    set(r, entity, id);
    set(r, entity_time, t);
}

void construct(CpuContext& ctx, u32 r) {
    gcall<entry::replicated_base_ctor>(ctx, vbase(r), NO_ID);
    gcall<entry::object_virtual_ctor>(ctx, r, u32{entry::player_replica_vtt});
    set(r, previous_entity, NO_ID);
    set(r, vtable, entry::player_replica_vtable);
    set(r, local_flags, 0u);
    set(r, recorded_join, entry::replica_join_start.get());
    set(r, side, SIDE_START);
    set(r, state_time, 0.0f);
    set(r, entity_time, 0.0f);
    set(r, debounce, 0u);
    set(r, notice_end, 0.0f);
    set(vbase(r), oroot::flags, (get(vbase(r), oroot::flags) & ~oroot::TYPE_MASK) | TYPE_REPLICA);
    set(vbase(r), oroot::vtable, entry::player_replica_root_vtable);
    set_local(r, L_START, true);
    gcall<entry::id_table_add_vbase12_p>(ctx, u32{entry::player_replica_table}, r);
}

void destroy(CpuContext& ctx, u32 r) {
    set(r, vtable, entry::player_replica_vtable);
    set(vbase(r), oroot::vtable, entry::player_replica_root_vtable);
    gcall<entry::id_table_remove_vbase12_p>(ctx, u32{entry::player_replica_table}, r);
    if (local(r, L_LISTED)) unlist(ctx, r);
    if (entry::session_state.get() == SESSION_RUNNING && has(r, S_SPAWNED) && entry::net_session_networked.get() != 0 &&
        !has(r, S_AUTOMATIC))
        announce(ctx, r, 0);
    gcall<entry::object_virtual_dtor>(ctx, r, u32{entry::player_replica_vtt});
    replicated_base_teardown(ctx, vbase(r));
}

void apply_state(CpuContext& ctx, u32 r, u32 m) {
    const float t = u2f(get(m, netmsg::time));
    const u32 b = get(m, netmsg::payload);
    bool team_mark = true, key_mark = false;
    if (t > get(r, state_time)) {
        team_mark = get(b, pstate::team) != get(r, team);
        key_mark = get(b, pstate::text_key) != get(r, name_key);
        const bool flag_mark = ((get(b, pstate::flag_bits) ^ get(r, state_flags)) & S_ENTITY_FLAG) != 0;
        if (team_mark || key_mark || flag_mark) mark_change(ctx, r, t);
        gcall<entry::vfpu_block_copy>(ctx, r + 20, b + 12, BLOCK_SIZE - 12);
        end_name(r);
        set(r, state_time, t);
        if (local(r, L_ENTITY_FLAG) != has(r, S_ENTITY_FLAG)) {
            set(r, debounce, get(r, debounce) + 1);
            if (get(r, debounce) >= 3) {
                set_local(r, L_ENTITY_FLAG, has(r, S_ENTITY_FLAG));
                set(r, debounce, 0u);
            }
        }
    }
    if (t > get(r, entity_time)) set_entity(ctx, r, get(b, pstate::entity_id), get(b, pstate::flag), t);
    if (team_mark || key_mark) {
        if (get(r, name_key) != 0) format_name(ctx, r);
        set(r, side, gcall<entry::team_to_side>(ctx, get(r, team)));
    }
    if (entry::net_session_networked.get() != 0 && !has(r, S_AUTOMATIC) && !local(r, L_JOIN_RECORDED) && has(r, S_SPAWNED)) {
        const float v = get(b, pstate::join_time);
        if (v != entry::replica_join_unset.get()) {
            set(r, recorded_join, v);
            const float threshold = entry::level_start_time.get();
            if (threshold >= 0.0f && v > threshold) announce(ctx, r, 1);
            set_local(r, L_JOIN_RECORDED, true);
        }
    }
}

u32 handle_message(CpuContext& ctx, u32 r, u32 m) {
    const u32 kind = get(m, netmsg::kind);
    if (kind == KIND_STATE) {
        // A payload shorter than the whole block is no payload: taken, nothing changes.
        if (netmsg::payload_holds(m, BLOCK_SIZE)) apply_state(ctx, r, m);
        return 1;
    }
    if (kind == KIND_LOCAL_NOTICE) {
        if (gcall<entry::msg_about_player0>(ctx, m) == 0) gcall_virtual(ctx, r, V_LOCAL_NOTICE);
        return 1;
    }
    return gcall<entry::replicated_dispatch_message>(ctx, vbase(r), m);
}

// An entity of table O by the record's entity id (999 finds none).
u32 entity_of(CpuContext& ctx, u32 r) {
    return gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, get(r, entity), SKIP_REMOVED);
}
}  // namespace

// a0 creation message; v0 the new record's replicated base, or 0 when the message carries no
// whole state block (then no record is made).
GUEST_FUNCTION(player_replica_create, 0x089F7AA4) {
    const u32 m = ctx.a0();
    if (m == 0 || !netmsg::payload_holds(m, BLOCK_SIZE)) {
        ctx.v0() = 0;
        return;
    }
    const u32 r = gcall<entry::cxx_operator_new>(ctx, size);  // never 0
    construct(ctx, r);
    gcall<entry::vfpu_block_copy>(ctx, r + BLOCK_AT, get(m, netmsg::payload), BLOCK_SIZE);
    end_name(r);
    format_name(ctx, r);
    set(r, side, gcall<entry::team_to_side>(ctx, get(r, team)));
    set_listed(ctx, r, gcall_virtual(ctx, vbase(r), V_LISTED_AT_CREATE) != 0);
    ctx.v0() = vbase(r);
}

GUEST_FUNCTION(player_replica_ctor, 0x089F6F38) { construct(ctx, ctx.a0()); }

// Nothing says what the registers hold at the destructors' inner labels.
GUEST_REGION(player_replica_dtor, 0x089F6FEC, 0x089F703C, 0x089F7050) {
    using L = player_replica_dtor_label;
    switch (const L at = GUEST_LABEL(player_replica_dtor)) {
    case L::at_089F6FEC:
        destroy(ctx, ctx.a0());
        break;
    case L::at_089F703C:
    case L::at_089F7050:
        label_fatal(ctx, at);
    }
}

GUEST_REGION(player_replica_delete, 0x089F70DC, 0x089F712C, 0x089F7140) {
    using L = player_replica_delete_label;
    switch (const L at = GUEST_LABEL(player_replica_delete)) {
    case L::at_089F70DC: {
        const u32 r = ctx.a0();
        destroy(ctx, r);
        gcall<entry::cxx_operator_delete>(ctx, r);
        break;
    }
    case L::at_089F712C:
    case L::at_089F7140:
        label_fatal(ctx, at);
    }
}

// a0 this, a1 message; v0 = 1 when handled.
GUEST_REGION(player_replica_handle_message, 0x089F7544, 0x089F758C, 0x089F75BC, 0x089F76B0, 0x089F76CC, 0x089F775C) {
    using L = player_replica_handle_message_label;
    switch (const L at = GUEST_LABEL(player_replica_handle_message)) {
    case L::at_089F7544:
        ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_089F758C:
    case L::at_089F75BC:
    case L::at_089F76B0:
    case L::at_089F76CC:
    case L::at_089F775C:
        label_fatal(ctx, at);
    }
}

// a0 this, a1 new entity id, a2 force byte, f12 time stamp.
GUEST_REGION(player_replica_set_entity, 0x089F78B4, 0x089F78F4, 0x089F7964, 0x089F79D4) {
    using L = player_replica_set_entity_label;
    switch (const L at = GUEST_LABEL(player_replica_set_entity)) {
    case L::at_089F78B4:
        set_entity(ctx, ctx.a0(), ctx.a1(), (u8)ctx.a2(), ctx.getf(12));
        break;
    case L::at_089F78F4:
    case L::at_089F7964:
    case L::at_089F79D4:
        label_fatal(ctx, at);
    }
}

GUEST_FUNCTION(player_replica_enable, 0x089F74E4) {
    const u32 r = ctx.a0();
    gcall<entry::objmgr_update_set_add_flagged>(ctx, r);
    set_listed(ctx, r, true);
}

GUEST_FUNCTION(player_replica_disable, 0x089F7514) {
    const u32 r = ctx.a0();
    gcall<entry::objmgr_update_set_remove_flagged>(ctx, r);
    set_listed(ctx, r, false);
}

// a0 this, a1 on byte.
GUEST_REGION(player_replica_set_listed, 0x089F7414, 0x089F743C, 0x089F745C) {
    using L = player_replica_set_listed_label;
    switch (const L at = GUEST_LABEL(player_replica_set_listed)) {
    case L::at_089F7414:
        set_listed(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0);
        break;
    case L::at_089F743C:
    case L::at_089F745C:
        label_fatal(ctx, at);
    }
}

// a0 this.
GUEST_REGION(player_replica_unlist, 0x089FD5E4, 0x089FD6BC, 0x089FD6F0, 0x089FD718) {
    using L = player_replica_unlist_label;
    switch (const L at = GUEST_LABEL(player_replica_unlist)) {
    case L::at_089FD5E4:
        unlist(ctx, ctx.a0());
        break;
    case L::at_089FD6BC:
    case L::at_089FD6F0:
    case L::at_089FD718:
        label_fatal(ctx, at);
    }
}

// a0 record: only the array append of the listing.
GUEST_FUNCTION(listed_records_add, 0x089FD5A0) { listed_add(ctx.a0()); }

GUEST_REGION(player_replica_format_name, 0x089F7364, 0x089F73F4) {
    using L = player_replica_format_name_label;
    switch (const L at = GUEST_LABEL(player_replica_format_name)) {
    case L::at_089F7364:
        format_name(ctx, ctx.a0());
        break;
    case L::at_089F73F4:
        label_fatal(ctx, at);
    }
}

// a0 this, f12 now.
GUEST_FUNCTION(player_replica_mark_change, 0x089F72E0) { mark_change(ctx, ctx.a0(), ctx.getf(12)); }

// a0 this, f12 now; v0 the text to show: the change notice while it lasts, else the name.
GUEST_REGION(display_text_select, 0x089F7488, 0x089F74CC) {
    using L = display_text_select_label;
    switch (const L at = GUEST_LABEL(display_text_select)) {
    case L::at_089F7488:
        ctx.v0() = text_to_show(ctx.a0(), ctx.getf(12));
        break;
    case L::at_089F74CC:
        label_fatal(ctx, at);
    }
}

// a0 this, a1 not read, a2 variant byte (non-zero: the join notice, else the leave notice).
GUEST_REGION(player_replica_announce, 0x089F77B0, 0x089F77E0) {
    using L = player_replica_announce_label;
    switch (const L at = GUEST_LABEL(player_replica_announce)) {
    case L::at_089F77B0:
        announce(ctx, ctx.a0(), ctx.a2() & 0xFFu);
        break;
    case L::at_089F77E0:
        label_fatal(ctx, at);
    }
}

// a0 this; v0 the address of the entity's position, or of the zero vector without an entity.
GUEST_REGION(entity_position_get, 0x089F71D4, 0x089F7250, 0x089F7268) {
    using L = entity_position_get_label;
    switch (const L at = GUEST_LABEL(entity_position_get)) {
    case L::at_089F71D4: {
        const u32 e = entity_of(ctx, ctx.a0());
        ctx.v0() = e != 0 ? gcall_virtual(ctx, e, VE_POSITION) : u32{entry::vec3_zero};
        break;
    }
    case L::at_089F7250:
    case L::at_089F7268:
        label_fatal(ctx, at);
    }
}

// a0 this; v0 the address of the entity's rotation, or of the identity without an entity.
GUEST_FUNCTION(player_replica_entity_rotation, 0x089F7294) {
    const u32 e = entity_of(ctx, ctx.a0());
    ctx.v0() = e != 0 ? gcall_virtual(ctx, e, VE_ROTATION) : u32{entry::mat3_identity};
}

GUEST_FUNCTION(player_replica_flag4_active, 0x089F7A84) {
    const u32 r = ctx.a0();
    ctx.v0() = has(r, S_FLAG4) && !has(r, S_AUTOMATIC) ? 1u : 0u;
}

GUEST_FUNCTION(player_replica_flag3_get, 0x089F7A98) { ctx.v0() = has(ctx.a0(), S_SPAWNED) ? 1u : 0u; }

// The image's start-up list reaches the constructor wrapper at 0x089F7EB0; the destructor wrapper
// is the file's exit routine.
GUEST_STATIC_INIT(player_replica_statics, 0x089F7CA8, 0x089F7EB0, 0x089F7ED0, 0x089F7E3C, 0x089F7E74) {
    const u32 table = entry::player_replica_table;
    if (construct) {
        store_scaled_colours(entry::player_replica_colours, entry::player_replica_colour_scale);
        const u32 create = guest_entry_address(entry::player_replica_create);
        gcall<entry::type_id_register4>(ctx, u32{entry::player_replica_type_record}, TYPE_REPLICA, u32{entry::player_replica_descriptor},
                                        create, 0u, 0u);
        gcall<entry::type_id_register4>(ctx, u32{entry::player_replica_type_record_auto}, TYPE_AUTOMATIC,
                                        u32{entry::player_replica_descriptor_auto}, create, 0u, 0u);
        id_table_init(ctx, table, TABLE_EXPONENT);
    } else if (get(table, idtab::buckets) != 0) {
        id_table_destroy(ctx, table);
    }
}
