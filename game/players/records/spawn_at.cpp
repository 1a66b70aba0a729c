// A session player sent to spawn at a location: in the spawn-point mode its entity is handed the
// spawn point in use (or let go without one); otherwise the entity is set up again in place at
// the location and moved there with the entities chained to it, refilled in place for the
// location 0, or asked to respawn when it is dead. Also the spawn core's call that frees the
// spawn point the record held.
#include "game/entities/companion/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/flow/entry/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/rules/entries.h"
#include "game/match_events/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/entries.h"
#include "game/session/store/entries.h"
#include "game/sides/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"
#include "game/players/records/spawn_links.h"

namespace {
using namespace prb;
using namespace spawn_links;
// The id that names no object. It marks an empty controlled, spawn_point or occupant word, so it
// has to differ from location 0, which location_mode takes as a refill request.
constexpr u32 NO_ID = 999;
constexpr u32 TYPE_SOLDIER = 0x8005, TYPE_STARFIGHTER = 0x8004, TYPE_GROUND_VEHICLE = 0x801E;
constexpr u32 CAT_SOLDIER = 0x203E217Du, CAT_STARFIGHTER = 0x05D04860u;
constexpr u32 NAME_HELD = 0x3EC2F729u, NAME_NO_SLOT = 0xF5ECFC51u, NAME_DOWNWARD = 0xF7E33987u;
constexpr u32 STATE_SPAWNED = 3, STATE_RESPAWN = 5;
// Values of a spawn point's occupancy word. FREE is written together with occupant NO_ID, and
// HANDED_OVER together with the entity's id, so the two words must change as a pair. CHOSEN is
// only tested here.
constexpr u32 FREE = 0, CHOSEN = 1, HANDED_OVER = 2;
constexpr VOff VT_RESPAWN_DELAY = 0x80_vb;
constexpr VOff VE_SET_TRANSFORM = 0x10_vb;
constexpr VOff VE_RESET = 0x88_vb;
constexpr VOff VE_HAND_OVER = 0x114_vb;

constexpr Field<u32, 160> spawn_point;
constexpr Field<float, 180> e_refill;
constexpr Field<u32, 256> e_name;
constexpr Field<float, 276> e_value276;
constexpr Field<u32, 292> e_flags292;
constexpr Field<u32, 296> e_flags296;
constexpr Field<u32, 328> e_slot_word;
constexpr Field<u32, 692> e_spawn_point;
// Bits 2 and 3, mask 0xC. Both hand-over paths set them, and session_player_spawn_free_point
// clears them on a new entity that is not a soldier.
constexpr u32 FLAGS292_PLACED = (1u << 2) | (1u << 3);
constexpr u32 FLAGS296_FIGHTER = 1u << 6, FLAGS296_HAND_OVER = 1u << 10;
// Above zero the entity counts as alive; the refill in location_mode raises this same float.
constexpr Field<float, 40> b_value;
constexpr Field<float, 44> b_scale;
constexpr Field<u32, 68> b_word68;
constexpr Field<u32, 132> g_occupancy;
constexpr Field<u32, 136> g_occupant;
constexpr Field<u32, 4> g_id;
constexpr Field<u32, 4> slot_word4;

// The type bits sit in the flags of the main base, so any sub-object address has to go through
// main_base first.
u32 type_of(u32 o) { return get(main_base(o), oroot::flags) & oroot::TYPE_MASK; }
bool alive(u32 e) { return get(body(e), b_value) > 0.0f; }

// Common successful exit of both modes: the record goes to the spawned state and the caller gets
// 1. The two level variants are reset only while a net host handler exists.
u32 finish(u32 r) {
    if (entry::net_host_handler.get() != 0) {
        entry::level_variant_a.set(0);
        entry::level_variant_b.set(0);
    }
    set(r, splayer::state, STATE_SPAWNED);
    return 1;
}

// Applies to an entity whose team mask has bit 3 (value 8), unless its name is NAME_HELD. The
// value stored is the same one that location_mode loads into release_timer.
void float_rule(CpuContext& ctx, u32 x) {
    if ((gcall<entry::object_team_get>(ctx, x, 0u) & 8u) != 0 && get(x, e_name) != NAME_HELD) set(x, e_value276, entry::spawn_hand_over_value.get());
}

// The orientation flag of the set-up: the record's team bit 3, or a downward-facing occupant.
u32 setup_flag(CpuContext& ctx, u32 r) {
    u32 b = (gcall<entry::object_team_get>(ctx, r, 0u) & 8u) != 0 ? 1u : 0u;
    // The occupant's name can only raise the flag. With team mask 8 it is already 1; with mask 2
    // it stays 0 unless the controlled object is found and carries NAME_DOWNWARD.
    if (const u32 k = find_k(ctx, get(r, controlled)))
        if (get(k, e_name) == NAME_DOWNWARD) b = 1;
    return b;
}

// Sets the record's entity up at `location`, with the position and orientation buffers on the
// guest stack; `act` gets them.
template <typename F>
void set_up_at(CpuContext& ctx, u32 r, u32 location, u32 facing, F act) {
    // 48 bytes hold a position of 3 words at +0 and an orientation of 9 words at +12 (12 + 36 =
    // 48). The frame ends with this function, so act must not keep p or m.
    GuestFrame frame(ctx, 48);
    const u32 p = frame.at(0), m = frame.at(12);
    const u32 from_p = gcall<entry::resolve_id60>(ctx, r);
    for (u32 k = 0; k < 3; ++k) wr32(p + 4 * k, rd32(from_p + 4 * k));
    const u32 from_m = gcall<entry::resolve_id60_orientation>(ctx, r);
    for (u32 k = 0; k < 9; ++k) wr32(m + 4 * k, rd32(from_m + 4 * k));
    // The set-up receives the buffers' addresses and act runs after it, so act sees whatever they
    // hold by then. The call may also change the record's controlled id, which location_mode
    // checks for inside its act.
    gcall<entry::session_player_setup_in_place>(ctx, r, p, m, location, setup_flag(ctx, r), facing);
    act(p, m);
}

// Returns 0 only when no point is found and the controlled entity is missing, dead or already
// being removed; every other path ends in finish.
u32 spawn_point_mode(CpuContext& ctx, u32 r, u32 facing, bool hand_over) {
    const u32 g = find_point(ctx, get(r, spawn_point));
    if (g == 0) {
        const u32 e = find_p(ctx, get(r, controlled));
        // The zero test must come first, because alive and root_removing both read through e.
        if (e == 0 || !alive(e) || root_removing(e, Flavour::id_vbase)) return 0;
        gcall<entry::object_set_state_bit>(ctx, main_base(e), 1u);
        // A soldier gets the state bit on its own; for other types the bit also goes to the
        // entities of the chain that starts at the controlled id.
        if (type_of(e) != TYPE_SOLDIER)
            each_in_chain(ctx, get(r, controlled), get(r, controlled), [&](u32 z) { gcall<entry::object_set_state_bit>(ctx, main_base(z), 1u); });
        return finish(r);
    }
    // Without an entity from this lookup there is nothing to hand a point to: an object found by
    // find_j gets the state bit instead, and the record finishes even if that lookup fails too.
    const u32 v = find_n(ctx, get(r, controlled));
    if (v == 0) {
        if (const u32 j = find_j(ctx, get(r, controlled))) gcall<entry::object_set_state_bit>(ctx, main_base(j), 1u);
        return finish(r);
    }
    // A CHOSEN point gets the full set-up, with its own id as the location, and the entity is
    // handed over before it is moved. For other occupancy values nothing is moved, and the
    // hand-over call depends on bit 10 of the entity's flags.
    if (get(g, g_occupancy) == CHOSEN) {
        set_up_at(ctx, r, get(r, spawn_point), facing, [&](u32 p, u32 m) {
            gcall_virtual(ctx, v, VE_HAND_OVER);
            gcall_virtual(ctx, v, VE_SET_TRANSFORM, p, m, 1u);
        });
    } else if ((get(v, e_flags296) & FLAGS296_HAND_OVER) != 0) {
        gcall_virtual(ctx, v, VE_HAND_OVER);
    }
    const u32 vb = body(v);
    set(vb, b_word68, get(vb, b_word68) | 1u);
    // Letting go clears both directions of the link: the point's occupant and occupancy, and a
    // starfighter's own spawn point word.
    if (!hand_over) {
        set(g, g_occupant, NO_ID);
        set(g, g_occupancy, FREE);
        if (type_of(v) == TYPE_STARFIGHTER) set(v, e_spawn_point, NO_ID);
        return finish(r);
    }
    gcall_virtual(ctx, v, VE_RESET, u32{entry::vec3_zero});
    set(v, e_flags292, get(v, e_flags292) | FLAGS292_PLACED);
    gcall<entry::companion_state_flag8_update>(ctx, v, NO_ID);
    set(g, g_occupancy, HANDED_OVER);
    set(g, g_occupant, id_of(v));
    // Starfighters also record the point's id, the counterpart of the occupant id stored in the
    // point.
    if (type_of(v) == TYPE_STARFIGHTER) set(v, e_spawn_point, get(g, g_id));
    float_rule(ctx, v);
    return finish(r);
}

// Returns 1 on every path, including the early exits that leave the record's state as it was, so
// the result does not tell whether anything was set up.
u32 location_mode(CpuContext& ctx, u32 r, u32 location, u32 facing, bool hand_over) {
    if (location == NO_ID) return 1;
    // Location 0 skips the lookup because it names no object; any other id must be found in the
    // game object table.
    if (location != 0 && id_table_find(entry::game_objects_by_id, location, true, Flavour::game) == 0) return 1;
    const u32 manager = entry::session_msg_manager.get();
    if (manager == 0) return 1;
    gcall<entry::store_apply_player_stream>(ctx, manager, get(r, oroot::id), location);
    // The respawn branch below returns without going through finish, so the variants are reset
    // here too.
    if (entry::net_host_handler.get() != 0) {
        entry::level_variant_a.set(0);
        entry::level_variant_b.set(0);
    }
    // e is the controlled entity. w is the entity named by a ground vehicle's word 308 and stays 0
    // for other types; when set, w is the one that gets moved and handed over.
    u32 e = find_p(ctx, get(r, controlled));
    u32 w = 0;
    if (e != 0 && type_of(e) == TYPE_GROUND_VEHICLE) w = find_p(ctx, gcall<entry::word308_get>(ctx, e));
    // A dead entity still passes when location is 0, since the refill can raise its value again.
    // For any other location it goes to the respawn wait.
    if (get(r, controlled) == NO_ID || e == 0 || (!alive(e) && location != 0)) {
        set(r, splayer::state, STATE_RESPAWN);
        // The delay comes back in float register 0, so it has to be stored before another call can
        // overwrite that register.
        gcall_virtual(ctx, r, VT_RESPAWN_DELAY);
        set(r, splayer::spawn_countdown, ctx.getf(0));
        // The record keeps the remaining time while the message carries a moment on the sync
        // clock: a delay of 5 at sync time 120 is posted as 125.
        gcall<entry::session_player_post_8045>(ctx, r, get(r, splayer::spawn_countdown) + entry::sync_time.get());
        return 1;
    }
    if (location == 0) {
        // The refill is a floor, not an addition. With a refill of 0.5 and a scale of 200 the
        // floor is 100: a value of 60 becomes 100, and 150 stays. The floor computed from e is
        // applied to w as well.
        const float v = get(e, e_refill) * get(body(e), b_scale);
        for (const u32 x : {e, w}) {
            if (x == 0) continue;
            const float now = get(body(x), b_value);
            gcall<entry::object_float40_set>(ctx, body(x), now > v ? now : v);
        }
        return finish(r);
    }
    // Remembered because the set-up may give the record another entity, after which e and w would
    // name the old ones.
    const u32 before = get(r, controlled);
    bool done = false;
    set_up_at(ctx, r, location, facing, [&](u32 p, u32 m) {
        if (get(r, controlled) != before) {
            e = find_p(ctx, get(r, controlled));
            if (e == 0) {
                // The return leaves only the lambda, so this flag tells the outer function that no
                // entity is left to move or hand over.
                done = true;
                return;
            }
            if (type_of(e) == TYPE_GROUND_VEHICLE) w = find_p(ctx, gcall<entry::word308_get>(ctx, e));
        }
        // With w set, the move goes through the chain starting at w rather than to e alone.
        if (w == 0)
            gcall_virtual(ctx, e, VE_SET_TRANSFORM, p, m, 1u);
        else
            each_in_chain(ctx, id_of(w), id_of(w), [&](u32 z) { gcall_virtual(ctx, z, VE_SET_TRANSFORM, p, m, 1u); });
    });
    if (done) return finish(r);
    if (hand_over) {
        // Looked up afresh, since the controlled id may have changed during the set-up.
        const u32 s = find_n(ctx, get(r, controlled));
        if (s != 0 && w != 0) {
            gcall_virtual(ctx, w, VE_RESET, u32{entry::vec3_zero});
            set(w, e_flags292, get(w, e_flags292) | FLAGS292_PLACED);
            // The object named by s's id at +312 is moved to the exit placement computed from w,
            // but only when that call reports success; otherwise it stays where it is.
            if (const u32 j = find_j(ctx, gcall<entry::resolve_id312>(ctx, s))) {
                GuestFrame frame(ctx, 48);
                if (gcall<entry::companion_exit_placement>(ctx, w, j, frame.at(0), frame.at(12)) != 0)
                    gcall_virtual(ctx, j, VE_SET_TRANSFORM, frame.at(0), frame.at(12), 1u);
            }
            if (get(main_base(w), oroot::ref_category) == CAT_STARFIGHTER) set(w, e_flags296, get(w, e_flags296) | FLAGS296_FIGHTER);
            float_rule(ctx, w);
        } else if (s != 0) {
            // Without w the controlled entity takes the hand-over itself, and also gets the flag8
            // update that the w branch does not make.
            gcall_virtual(ctx, s, VE_RESET, u32{entry::vec3_zero});
            set(s, e_flags292, get(s, e_flags292) | FLAGS292_PLACED);
            gcall<entry::companion_state_flag8_update>(ctx, s, NO_ID);
            if (get(main_base(s), oroot::ref_category) == CAT_STARFIGHTER) set(s, e_flags296, get(s, e_flags296) | FLAGS296_FIGHTER);
            float_rule(ctx, s);
        }
        return finish(r);
    }
    // Without a hand-over, starfighters and entities with a w join a formation group. The inner
    // condition tests slot alone, side being just an initializer, so side 0 still asks for a
    // group. The release timer is started even when no slot results; while it is positive, the
    // per-frame exit case calls release_links.
    if (type_of(e) == TYPE_STARFIGHTER || w != 0) {
        if (const u32 z = find_n(ctx, get(r, controlled)))
            if (get(z, e_name) != NAME_NO_SLOT)
                if (const u32 side = gcall<entry::team_to_side>(ctx, rd32(z + 4));
                    const u32 slot = gcall<entry::formation_group_create>(ctx, side, id_of(e)))
                    set(z, e_slot_word, get(slot, slot_word4));
        set(r, splayer::release_timer, entry::spawn_hand_over_value.get());
    }
    return finish(r);
}
}  // namespace

// a0 record, a1 location id, a2 facing target id, a3 hand-over byte; v0 1, or 0 in the
// spawn-point mode when there was nothing to do.
GUEST_REGION(session_player_spawn_at, 0x08A04408, 0x08A044B8, 0x08A044C0, 0x08A0453C, 0x08A045B4, 0x08A045B8, 0x08A04654, 0x08A0478C, 0x08A0481C, 0x08A048B4, 0x08A04944, 0x08A049F4, 0x08A04A10, 0x08A04B9C, 0x08A04BE0, 0x08A04BE4, 0x08A04C70) {
    using L = session_player_spawn_at_label;
    // Only the first address is a valid entry, since the arguments are read from a0 to a3 below;
    // the inner labels stop with a fatal error.
    switch (const L at = GUEST_LABEL(session_player_spawn_at)) {
    case L::at_08A04408:
        break;
    case L::at_08A044B8: case L::at_08A044C0: case L::at_08A0453C: case L::at_08A045B4: case L::at_08A045B8:
    case L::at_08A04654: case L::at_08A0478C: case L::at_08A0481C: case L::at_08A048B4: case L::at_08A04944:
    case L::at_08A049F4: case L::at_08A04A10: case L::at_08A04B9C: case L::at_08A04BE0: case L::at_08A04BE4:
    case L::at_08A04C70:
        label_fatal(ctx, at);
    }
    const u32 r = ctx.a0(), location = ctx.a1(), facing = ctx.a2();
    // Only the low byte counts: 0x100 means no hand-over, 0x101 means hand-over.
    const bool hand_over = (ctx.a3() & 0xFFu) != 0;
    set(r, splayer::spawn_requested, u8{0});
    // Bit 0 of the mode flags picks the mode. In spawn-point mode the location argument is ignored
    // and the record's own spawn point is used.
    ctx.v0() = (entry::mode_flags.get() & 1u) != 0 ? spawn_point_mode(ctx, r, facing, hand_over) : location_mode(ctx, r, location, facing, hand_over);
}

// a0 record; v0 the new entity (the spawn core's), the spawn point the record held let go.
GUEST_FUNCTION(session_player_spawn_free_point, 0x08A04F38) {
    const u32 r = ctx.a0();
    // If the core yields no entity, the point keeps its occupant and occupancy, and 0 is returned.
    const u32 n = gcall<entry::player_record_base_spawn>(ctx, r);
    if (n != 0) {
        // Clears bits 2 and 3 and keeps the others, so 0x1D becomes 0x11.
        if (get(main_base(n), oroot::ref_category) != CAT_SOLDIER) set(n, e_flags292, get(n, e_flags292) & ~FLAGS292_PLACED);
        if (const u32 g = find_point(ctx, get(r, spawn_point))) {
            set(g, g_occupant, NO_ID);
            set(g, g_occupancy, FREE);
            // The new starfighter must not go on naming a point that was just marked free.
            if (type_of(n) == TYPE_STARFIGHTER) set(n, e_spawn_point, NO_ID);
        }
    }
    ctx.v0() = n;
}
