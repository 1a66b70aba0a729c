// The automatic player record bringing its entity into the world: the frame's countdown (held
// while the old entity still lingers, paused outside a running session), the spawn that sets the
// new entity up from the record, its placement at the record's own transform (or through the
// spawn search for a record that has none), the release of the entity, the respawn check and the
// entry that configures a record and spawns at once.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/sides/entries.h"
#include "game/simulation/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/auto_player.h"

namespace {
using namespace aplayer;
// Stands for "none" in the id fields here (controlled, notify_node, id_list, soldier_once) and for
// "free" in reserved_by. Zero is not treated as empty in any of them.
constexpr u32 NO_ID = 999;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 LINK_COUNTER = 10005, LINK_SPAWN = 10007;
constexpr u16 TYPE_SOLDIER = 0x8005, TYPE_FLYER = 0x8004;
constexpr u32 SOLDIER_CATEGORY = 0x203E217Du;
constexpr i32 GAME_TYPE_CAPPED = 4, GAME_TYPE_SIDES = 5, GAME_TYPE_3 = 3;
constexpr u32 TEAM_PRESENCE = 1u << 3;  // of the record's team mask: the sides' presence words count
constexpr u32 SHAPE_EXCLUDE = 4, SHAPE_ACCEPT = 0xFFFF;

// The record's own virtual slots.
constexpr VOff VT_RELEASE_HOOK = 0x74_vb, VT_QUERY_A = 0x90_vb, VT_MAY_SPAWN = 0x3C_vb, VT_SPAWN = 0xB0_vb;
// The new entity's companion (its class side).
constexpr VOff VC_PLACE = 0x10_vb, VC_ORIENT = 0x2C_vb, VC_CONTROLLED = 0x8C_vb, VC_SOLDIER_WORD = 0xC0_vb, VC_PLACED_FLAG = 0xC8_vb;
constexpr Field<u32, 8> c_word8;
constexpr Field<u32, 20> c_word20;
constexpr Field<u32, 100> c_node_id;
constexpr Field<float, 120> c_value120;
constexpr Field<u32, 156> c_word156;
constexpr Field<u32, 160> c_word160;
constexpr Field<u32, 192> c_flags;
constexpr Field<u32, 200> c_node;
constexpr Field<u32, 288> c_flyer_bits;
constexpr Field<u32, 312> c_entity_id;
constexpr Field<u32, 328> c_group;
constexpr Field<u8, 416> c_soldier_option;
constexpr Field<u32, 676> c_flyer_state;
constexpr u32 C_NODE_READY = 1u << 0, C_RELEASED = 0x40;
constexpr u32 FLYER_HELD = 1u << 8, FLYER_FREE = 1u << 16, FLYER_STATE_LINKED = 1u << 2;
constexpr Field<u32, 692> owner_word692;
// The companion's main base.
constexpr Field<u32, 36> vb_word36;
constexpr Field<u8, 46> vb_byte46;
constexpr Field<u32, 36> record_word36;
// The state block's first counter, and the record's last look at it.
constexpr Field<u16, prb::AT + pstate::counter_a.offset> pstate_counter;
// An entity's life, in its second base.
constexpr Field<float, 40> life;

u32 main_base(u32 o) { return object_root_of(o, Flavour::id_vbase); }
// Cut to 16 bits after the mask so that it compares directly with TYPE_SOLDIER and TYPE_FLYER.
u16 type_of(u32 o) { return (u16)(get(main_base(o), oroot::flags) & oroot::TYPE_MASK); }
u32 find_entity(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, id, SKIP_REMOVED); }
bool answers(CpuContext& ctx, u32 r, VOff slot) { return gcall_virtual(ctx, r, slot) != 0; }

// The base's spawn creates the entity and the rest copies the record's stored settings into it, so
// those must be in the record before the call. The links fire before the attempt, so they fire for
// a spawn that returns 0 too.
u32 spawn(CpuContext& ctx, u32 r) {
    const i32 game_type = entry::session_game_type.get();
    gcall<entry::object_fire_links>(ctx, r, LINK_SPAWN);
    // In this game type the record's reference name is cleared before the base spawns, and the
    // label key is then taken from the entity that came out.
    if (game_type == GAME_TYPE_CAPPED) set(r, oroot::ref_name, 0u);
    const u32 e = gcall<entry::player_record_base_spawn>(ctx, r);
    if (e == 0) return 0;
    if (game_type == GAME_TYPE_CAPPED) set(r, prb::label_key, get(e, c_word8));
    const u16 type = type_of(e);
    const bool soldier_option = (get(r, options) & OPT_SOLDIER) != 0;
    if (type == TYPE_SOLDIER) {
        set(e, c_soldier_option, u8{soldier_option ? u8{1} : u8{0}});
        if (soldier_option) gcall_virtual(ctx, e, VC_SOLDIER_WORD, get(r, soldier_word192));
    }
    if (game_type == GAME_TYPE_3 || game_type == GAME_TYPE_SIDES) {
        set(e, c_word156, get(r, entity_word156));
        set(e, c_word160, get(r, entity_word160));
    }
    const u32 node_id = get(r, notify_node);
    set(e, c_node_id, node_id);
    // The message needs both the ready bit and a real node id. With the bit set and id 12, the
    // node is sent 12; with id 999, or with the bit clear, the virtual call with 1 is made
    // instead.
    if ((get(e, c_flags) & C_NODE_READY) == 0 || node_id == NO_ID) gcall_virtual(ctx, e, VC_CONTROLLED, 1u);
    else gcall<entry::node_post_msg_62>(ctx, get(e, c_node), node_id);
    if (type == TYPE_SOLDIER) {
        const u32 list_id = get(r, id_list);
        // The list is only a fallback for a soldier with no node of its own: a record holding both
        // a node id and a list id uses the node alone.
        if (list_id != NO_ID && node_id == NO_ID && gcall<entry::node_parent_has_kind_1005>(ctx, get(e, c_node)) == 0) {
            const u32 list = id_table_find(entry::station_table, list_id, true, Flavour::game);
            // The list's address serves only for the check that it has a live member; the message
            // carries its id. An id that is not in the station table sends nothing.
            if (list != 0 && gcall<entry::id_list_any_live>(ctx, list) != 0) gcall<entry::receiver_post_msg_8057>(ctx, get(e, c_node), list_id);
        }
        // A one-time value: it is put back to 999 once used, so the record's later spawns skip
        // this step until something stores a new one.
        if (get(r, soldier_once) != NO_ID) {
            gcall<entry::soldier_companion_leave_list_set288>(ctx, e, get(r, soldier_once));
            set(r, soldier_once, NO_ID);
        }
    }
    const u32 vb = main_base(e);
    set(vb, vb_word36, get(r, record_word36));
    set(vb, vb_byte46, u8{1});
    set(e, c_word20, get(r, entity_word20));
    set(e, c_value120, get(r, entity_value120));
    gcall_virtual(ctx, e, VC_PLACED_FLAG, (get(r, prb::flag_bits) & prb::FLAG_PLACED) != 0 ? 1u : 0u);
    const u32 node = get(e, c_node);
    // A linked flyer only has its node resolved with 16. Otherwise query A, or an owner word of
    // 999, sets both bits (0 becomes 0x10100); failing those, the presence bit in the team mask
    // sets FLYER_FREE alone (0 becomes 0x10000) and resolves with 15. In the remaining case the
    // bits stay as they were.
    if (type == TYPE_FLYER && node != 0) {
        if ((get(e, c_flyer_state) & FLYER_STATE_LINKED) != 0) {
            gcall<entry::resolve_id56>(ctx, node, 16u);
        } else if (answers(ctx, r, VT_QUERY_A)) {
            set(e, c_flyer_bits, get(e, c_flyer_bits) | FLYER_HELD | FLYER_FREE);
        } else {
            const u32 o = gcall<entry::kind_c_owner_get>(ctx, node);
            if (get(o, owner_word692) == NO_ID) {
                set(e, c_flyer_bits, get(e, c_flyer_bits) | FLYER_HELD | FLYER_FREE);
            } else if ((gcall<entry::object_team_get>(ctx, vb, 0u) & TEAM_PRESENCE) != 0) {
                set(e, c_flyer_bits, get(e, c_flyer_bits) | FLYER_FREE);
                gcall<entry::resolve_id56>(ctx, node, 15u);
            }
        }
    }
    return e;
}

// A record has no separate "no transform" flag: position zero with identity orientation means
// none. A spot deliberately set to exactly those values is therefore handled by the spawn search.
// The comparison is exact, so a single coordinate of 0.5 is enough to make the transform count,
// and a NaN never matches.
bool default_transform(u32 r) {
    for (u32 k = 0; k < 3; ++k)
        if (rdf(r + position + 4 * k) != rdf(entry::vec3_zero + 4 * k)) return false;
    // Nine floats from offset 260, the last at 292, which ends right before notify_node at 296.
    for (u32 k = 0; k < 9; ++k)
        if (rdf(r + orientation + 4 * k) != rdf(entry::mat3_identity + 4 * k)) return false;
    return true;
}

// Tries in order: the spawn search for a default transform, the record's transform as it stands,
// then a nearby place worked out on a copy. Only the spawn search can make the answer anything but
// 1.
u32 place(CpuContext& ctx, u32 r, u32 e) {
    const u32 vb = object_root_of(e, Flavour::shared);
    const u32 shape_record = vb != 0 ? rd32(vb + 4) : 0u;
    const u32 shape = shape_record != 0 ? rd32(shape_record + 16) : 0u;
    // An entity without a shape is turned to identity first, before the spawn search as well; one
    // with a shape keeps its orientation until it is placed.
    if (shape == 0) gcall_virtual(ctx, e, VC_ORIENT, u32{entry::mat3_identity});
    if (default_transform(r)) return gcall<entry::player_record_base_place_by_search>(ctx, r, e);
    const u32 pos = r + position, rot = r + orientation;
    if (shape == 0) {
        gcall_virtual(ctx, e, VC_PLACE, pos, rot, 0u);
        return 1;
    }
    // Asks the world about the entity's shape at the stored transform; a nonzero answer is taken
    // as "it fits here".
    const u32 fits = gcall<entry::sim_world_shape_query>(ctx, pos, rot, shape, SHAPE_EXCLUDE, rd32(shape_record + 8), SHAPE_ACCEPT, 1u, 1u, 1u);
    // A record with a notify node is put at its exact transform whatever the query answered, so
    // such a spawn is never shifted.
    if (fits != 0 || get(r, notify_node) != NO_ID) {
        gcall_virtual(ctx, e, VC_PLACE, pos, rot, 0u);
        return 1;
    }
    // 48 bytes: 12 for the position and 36 for the rotation. Working on copies keeps the record's
    // own transform unchanged, so the next spawn starts again from the same spot.
    GuestFrame frame(ctx, 48);
    const u32 p = frame.at(0), m = frame.at(12);
    for (u32 k = 0; k < 12; k += 4) wr32(p + k, rd32(pos + k));
    for (u32 k = 0; k < 36; k += 4) wr32(m + k, rd32(rot + k));
    // When the search answers 0 the entity is still placed, with the second coordinate of the copy
    // lowered by the drop: 10 with a drop of 2 gives 8.
    if (gcall<entry::companion_place_search>(ctx, e, pos, p, m, 1u) == 0) wrf(p + 4, rdf(p + 4) - entry::auto_player_place_drop.get());
    gcall_virtual(ctx, e, VC_PLACE, p, m, 0u);
    return 1;
}

// Marks what the record controls as released and then forgets it. A second call finds 999 and
// returns at once, so the hook is not run twice for one entity.
void release(CpuContext& ctx, u32 r) {
    const u32 held = get(r, prb::controlled);
    if (held == NO_ID) return;
    u32 id = held;
    // The controlled id may name a vehicle. In that case both the vehicle and the entity whose id
    // it holds get the released bit; otherwise the held id is looked up as the entity itself.
    if (const u32 c = gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, held, SKIP_REMOVED)) {
        // The group is given the id from the vehicle's main base, and is called only when the
        // vehicle has a group.
        if (get(c, c_group) != NO_ID) gcall<entry::formation_group_remove_member>(ctx, get(c, c_group), get(main_base(c), oroot::id));
        set(c, c_flags, get(c, c_flags) | C_RELEASED);
        id = get(c, c_entity_id);
    }
    if (const u32 e = find_entity(ctx, id)) set(e, c_flags, get(e, c_flags) | C_RELEASED);
    // The hook runs while the controlled id is still in the record; clearing the id first would
    // hide from it which entity is being let go.
    gcall_virtual(ctx, r, VT_RELEASE_HOOK, 0u);
    set(r, prb::controlled, NO_ID);
}

// Spawns without looking at the countdown or the reservation; only the record's own may-spawn slot
// can refuse. The entity is tested for 0 first because its life is read through that address.
void check_respawn(CpuContext& ctx, u32 r) {
    if (!answers(ctx, r, VT_MAY_SPAWN)) return;
    const u32 e = find_entity(ctx, get(r, prb::controlled));
    // Missing, or its life at or below 0 (a life that is no number has not run out).
    if (e == 0 || get(object_root_of(e, Flavour::shared), life) <= 0.0f) gcall_virtual(ctx, r, VT_SPAWN);
}

// Whether the sides' presence words hold the countdown back this frame.
bool held_by_sides(CpuContext& ctx, u32 r, u32 mask) {
    // Without the presence bit in the mask, or with the own side's status word at 0, nothing is
    // held. Past that, an opposing status other than 0 holds the countdown; so does an own
    // presence of 0 against an opposing word other than 0. Own status 1, opposing status 0,
    // opposing word 3: held with presence 0, not held with presence 1.
    if ((mask & TEAM_PRESENCE) == 0) return false;
    const u32 team = get(r, prb::team);
    const u32 side = gcall<entry::team_to_side>(ctx, team), opp = gcall<entry::opposing_side>(ctx, team);
    if (rd32(entry::side_status + 4 * side) == 0) return false;
    // Asked before the opposing status is looked at, so the query runs even in frames where that
    // status alone decides.
    const u32 present = gcall<entry::side_presence_query>(ctx, team);
    return rd32(entry::side_status + 4 * opp) != 0 || (present == 0 && rd32(entry::side_presence_words + 4 * opp) != 0);
}

// One frame of the record. The steps that refresh the hold and fire the counter links come before
// the spawn decision and still run while the sides hold the countdown back.
void update(CpuContext& ctx, u32 r) {
    const u32 mask = gcall<entry::object_team_get>(ctx, r, 0u);
    // A record whose mask shares no bit with the current mode flags skips the whole frame, the
    // base's post update included.
    if ((mask & entry::mode_flags.get()) == 0) return;
    const u32 held = get(r, prb::controlled);
    // As long as the controlled id names an entity that cannot be found, the hold is written again
    // each frame, so at most one frame's time comes off it. The count makes real progress only
    // after the id is cleared to 999.
    if (held != NO_ID && find_entity(ctx, held) == 0) set(r, countdown, entry::auto_player_missing_hold.get());
    // Tested for difference, not for growth, so a 16-bit counter wrapping from 65535 to 0 is still
    // noticed. Several changes between two frames fire the links once.
    if (get(r, pstate_counter) != get(r, seen_counter)) {
        gcall<entry::object_fire_links>(ctx, r, LINK_COUNTER);
        set(r, seen_counter, get(r, pstate_counter));
    }
    const bool free = get(r, reserved_by) == NO_ID;
    if (!held_by_sides(ctx, r, mask)) {
        // A record that answers query A spawns without waiting for the countdown, provided it
        // controls nothing and is not reserved. The retry hold is stored whether or not the spawn
        // worked; a failure also sets a state bit.
        if (answers(ctx, r, VT_QUERY_A) && answers(ctx, r, VT_MAY_SPAWN) && get(r, prb::controlled) == NO_ID && free) {
            if (gcall_virtual(ctx, r, VT_SPAWN) == 0) gcall<entry::object_set_state_bit>(ctx, r, 0u);
            set(r, countdown, entry::auto_player_retry_hold.get());
        } else if (get(r, countdown) > 0.0f && answers(ctx, r, VT_MAY_SPAWN) && free &&
                   !(entry::session_game_type.get() == GAME_TYPE_SIDES && !answers(ctx, r, VT_QUERY_A))) {
            // Stored before it is tested, so one expiry makes one attempt: 0.02 left with a frame
            // of 0.03 stores -0.01, and the next frame fails the "greater than 0" condition. In
            // the sides game type only records that answer query A count down at all.
            const float left = get(r, countdown) - entry::game_delta.get();
            set(r, countdown, left);
            if (left <= 0.0f && gcall<entry::session_state_is_2_or_3>(ctx) != 0) {
                // Until some session player has spawned, an expired countdown draws a new random
                // delay instead of spawning, so automatic players do not enter the world first by
                // this path.
                if (gcall<entry::session_players_any_spawned>(ctx) == 0) set(r, countdown, gcall_f<entry::auto_player_random_delay>(ctx, r));
                else gcall_virtual(ctx, r, VT_SPAWN);
            }
        }
    }
    // Reached on each path past the mask check, also when the countdown was held or a spawn has
    // just happened.
    gcall<entry::player_record_base_post_update>(ctx, r);
}

// Everything is written into the record before the spawn, since the spawn and the placement read
// it from there and take no such arguments.
u32 configure_and_spawn(CpuContext& ctx, u32 r, u32 pos, u32 rot, u32 a, u32 b, u32 c, u32 node_id, u32 list_id, float value, u32 extra1,
                        u32 extra2) {
    // These copies are what the placement later compares with the default transform, so passing
    // zero and identity here asks for the spawn search.
    for (u32 k = 0; k < 12; k += 4) wr32(r + position + k, rd32(pos + k));
    for (u32 k = 0; k < 36; k += 4) wr32(r + orientation + k, rd32(rot + k));
    set(r, notify_node, node_id);
    set(r, entity_word156, extra1);
    set(r, entity_word160, extra2);
    set(r, entity_value120, value);
    set(r, prb::flag_bits, get(r, prb::flag_bits) | prb::FLAG_PLACED);
    set(r, prb::link_value, 0u);
    // The meaning of a depends on b. With b 0, a is the soldier's own reference and the list id is
    // kept; otherwise b and c name what is spawned, a becomes the crew key, and list_id is not
    // stored, leaving the record's earlier one.
    if (b == 0) {
        set(r, oroot::ref_name, a);
        set(r, oroot::ref_category, SOLDIER_CATEGORY);
        set(r, id_list, list_id);
    } else {
        set(r, oroot::ref_name, b);
        set(r, oroot::ref_category, c);
        set(r, prb::crew_key, a);
    }
    const u32 spawned = gcall_virtual(ctx, r, VT_SPAWN);
    // Decided by the category in the record after the spawn, not by b. For any other category the
    // spawn's own answer is dropped and the crew member is looked up by id, giving 0 when there is
    // none.
    if (get(r, oroot::ref_category) == SOLDIER_CATEGORY) return spawned;
    return find_entity(ctx, get(r, prb::crew_id));
}
}  // namespace

// a0 this. Nothing says what the registers hold at the labels inside the frame's steps.
GUEST_REGION(auto_player_update, 0x089FFAD8, 0x089FFB88, 0x089FFB90, 0x089FFBFC, 0x089FFC28, 0x089FFCE4, 0x089FFD64) {
    using L = auto_player_update_label;
    switch (const L at = GUEST_LABEL(auto_player_update)) {
    case L::at_089FFAD8:
        update(ctx, ctx.a0());
        break;
    case L::at_089FFB88:
    case L::at_089FFB90:
    case L::at_089FFBFC:
    case L::at_089FFC28:
    case L::at_089FFCE4:
    case L::at_089FFD64:
        label_fatal(ctx, at);
    }
}

// v0 1 when some session player record has spawned an entity.
GUEST_REGION(session_players_any_spawned, 0x089FFDE8, 0x089FFF28, 0x089FFF48, 0x089FFF50) {
    using L = session_players_any_spawned_label;
    switch (const L at = GUEST_LABEL(session_players_any_spawned)) {
    case L::at_089FFDE8: {
        const u32 table = entry::player_table_e;
        u32 any = 0;
        set(table, idtab::walks, get(table, idtab::walks) + 1);
        // Starts before the first node, so one step is needed ahead of the loop.
        IdIter it{table, 0, 0};
        id_table_iter_step(it, true, Flavour::shared);
        // Caps the walk at 1,048,576 steps, a guard against a list that never ends.
        LoopBound bound("session player walk", 1u << 20);
        while (it.node != 0) {
            bound.step();
            // Does not leave the loop on a hit: the walk runs to its end, and nodes without an
            // item are passed over.
            if (const u32 s = get(it.node, idnode::item); s != 0 && (get(s, prb::flag_bits) & prb::FLAG_SPAWNED) != 0) any = 1;
            id_table_iter_step(it, true, Flavour::shared);
        }
        const u32 walks = get(table, idtab::walks) - 1;
        set(table, idtab::walks, walks);
        // Deleted nodes are purged only when the last walk ends. If another walk was already under
        // way the count goes from 1 to 2 and back to 1, and the purge is left to that outer walk,
        // whose position could otherwise be removed under it.
        if (walks == 0) id_table_purge_deleted(ctx, table);
        ctx.v0() = any;
        break;
    }
    case L::at_089FFF28:
    case L::at_089FFF48:
    case L::at_089FFF50:
        label_fatal(ctx, at);
    }
}

// a0 this; v0 the new entity's companion, or 0.
GUEST_REGION(auto_player_spawn, 0x08A00AFC, 0x08A00B50, 0x08A00B70, 0x08A00B84, 0x08A00BB4, 0x08A00BCC, 0x08A00C2C, 0x08A00C30, 0x08A00D20, 0x08A00DB4) {
    using L = auto_player_spawn_label;
    switch (const L at = GUEST_LABEL(auto_player_spawn)) {
    case L::at_08A00AFC:
        ctx.v0() = spawn(ctx, ctx.a0());
        break;
    case L::at_08A00B50:
    case L::at_08A00B70:
    case L::at_08A00B84:
    case L::at_08A00BB4:
    case L::at_08A00BCC:
    case L::at_08A00C2C:
    case L::at_08A00C30:
    case L::at_08A00D20:
    case L::at_08A00DB4:
        label_fatal(ctx, at);
    }
}

// a0 this, a1 the new companion; v0 1 when placed, 0 when the spawn search found no place.
GUEST_REGION(auto_player_place_entity, 0x08A00F8C, 0x08A00FDC, 0x08A01104, 0x08A011B8, 0x08A011BC) {
    using L = auto_player_place_entity_label;
    switch (const L at = GUEST_LABEL(auto_player_place_entity)) {
    case L::at_08A00F8C:
        ctx.v0() = place(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A00FDC:
    case L::at_08A01104:
    case L::at_08A011B8:
    case L::at_08A011BC:
        label_fatal(ctx, at);
    }
}

// a0 this.
GUEST_REGION(auto_player_release_entity, 0x08A00E60, 0x08A00EE8) {
    using L = auto_player_release_entity_label;
    switch (const L at = GUEST_LABEL(auto_player_release_entity)) {
    case L::at_08A00E60:
        release(ctx, ctx.a0());
        break;
    case L::at_08A00EE8:
        label_fatal(ctx, at);
    }
}

// a0 this.
GUEST_REGION(auto_player_check_respawn, 0x08A00944, 0x08A00974) {
    using L = auto_player_check_respawn_label;
    switch (const L at = GUEST_LABEL(auto_player_check_respawn)) {
    case L::at_08A00944:
        check_respawn(ctx, ctx.a0());
        break;
    case L::at_08A00974:
        label_fatal(ctx, at);
    }
}

// a0 this, a1 position, a2 rotation, a3 a, t0 b (0: a soldier), t1 c, t2 logic node id, t3 list
// id, f12 value, stack words 0 and 1 the two ids for the entity; v0 the soldier's entity.
GUEST_REGION(auto_player_configure_and_spawn, 0x08A01340, 0x08A013F8) {
    using L = auto_player_configure_and_spawn_label;
    switch (const L at = GUEST_LABEL(auto_player_configure_and_spawn)) {
    case L::at_08A01340:
        ctx.v0() = configure_and_spawn(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1(), ctx.t2(), ctx.t3(), ctx.getf(12),
                                       rd32(ctx.sp()), rd32(ctx.sp() + 4));
        break;
    case L::at_08A013F8:
        label_fatal(ctx, at);
    }
}
