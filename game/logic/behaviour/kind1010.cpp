// Behaviour node kind 1010: attacks on the ordered target in bursts. A roll, a range test and a
// facing test start a burst of random length (the owner's burst bit is up meanwhile), a wait
// keeps bursts apart, and a trigger, re-armed by time or by message, tells the owner to attack
// for a while. A band check tells the concrete class when the owner closes in on its target.
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/behaviour/attack_nodes.h"
#include "game/logic/core/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/resources/entries.h"
#include "game/weapons/entries.h"

namespace {
using namespace kind1010;
constexpr u32 NO_ID = 999;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 DEFINITION_TYPE = 0x203E217Du;
constexpr u32 DEFINITION_VALUE = 0xD4CBF128u;
constexpr u32 BURST_KINDS[] = {0x8550ED43u, 0x85CC2439u, 0x78D474E2u, 0x9A8BEDCFu};
constexpr u8 ATTACK_BYTE = 0;
// The carrier's kind record: its word +64, that one's word +80, and there the kind word +36.
constexpr Field<u32, 64> carrier_part;
constexpr Field<u32, 80> part_record;
constexpr Field<u32, 36> record_kind;

// A direction of unit length, each component divided by the length; a zero vector stays zero.
Vec3 unit(Vec3 v) { return vec3_unit_or_zero(v, UnitScale::divide); }

float fraction() { return u32_to_f32(game_rng_draw(entry::rng_main)) * entry::kind1010_rng_scale.get(); }

// The constants the two constructor entries read.
struct Column {
    const GuestVar<float>& first;  // the start of +136 and +152 (kept for session value 1)
    const GuestVar<float>& delay;  // +140
    const GuestVar<float>& tier2;  // +152 for session value 2
    const GuestVar<float>& tier0;  // +152 for session value 0
};

void build_node(CpuContext& ctx, u32 node, u32 controller, u32 kind, const Column& col) {
    gcall<entry::kind_b_target_ctor>(ctx, node, controller, kind);
    set(node, logic_node::vtable, u32{entry::kind1010_vtable});
    set(node, ready, u8{1});
    set(node, since_trigger, 0.0f);
    set(node, definition_value, col.first.get());
    set(node, burst_chance, col.first.get());
    set(node, trigger_delay, col.delay.get());
    set(node, bursting, u8{0});
    set(node, burst_left, 0.0f);
    set(node, burst_wait, 0.0f);
    set(node, marked, u8{0});
    set(node, paused, u8{0});
    const u32 o = controller != 0 ? gcall<entry::node_owner_get>(ctx, controller) : 0u;
    set(node, kind_b_target::owner, o);
    if (o == 0) return;
    {
        GuestFrame frame(ctx, 8);
        wr32(frame.at(0), 0);
        gcall<entry::registry_find>(ctx, DEFINITION_TYPE, get(obj_second_base(o), game_obj::definition), frame.at(0));
        set(node, definition_value,
            gcall_f<entry::param_get_float>(ctx, rd32(frame.at(0)), DEFINITION_VALUE, get(node, definition_value)));
    }
    if (const u32 entry_item = loadout::current_primary(get(o, attacker::loadout)))
        set(node, trigger_delay, gcall_f<entry::kind_param_tier_b>(ctx, entry_item));
    const u32 tier = gcall<entry::session_value_select>(ctx);
    if (tier == 0) set(node, burst_chance, col.tier0.get());
    if (tier == 2) set(node, burst_chance, col.tier2.get());
}

void burst_flag_off(u32 node) {
    if (const u32 o = get(node, kind_b_target::owner)) attacker_state_set(o, attacker::STATE_BURST, false);
}
}  // namespace

// a0 node, a1 controller, a2 kind: the complete object's constructor (kind_b_create's).
GUEST_FUNCTION(kind1010_ctor, 0x0898D390) {
    build_node(ctx, ctx.a0(), ctx.a1(), ctx.a2(),
              {entry::kind1010_default_a, entry::kind1010_default_b, entry::kind1010_chance_tier2, entry::kind1010_chance_tier0});
}
// The same for a derived class's base part; it reads the other column of constants.
GUEST_FUNCTION(kind1010_base_ctor, 0x0898D230) {
    build_node(ctx, ctx.a0(), ctx.a1(), ctx.a2(),
              {entry::kind1010_base_default_a, entry::kind1010_base_default_b, entry::kind1010_base_chance_tier2,
               entry::kind1010_base_chance_tier0});
}

// a0 node: the owner's burst bit goes down with the node. Base and complete object entries.
GUEST_COPIES(kind1010_dtor, 0x0898D4F0, 0x0898D52C) {
    const u32 node = ctx.a0();
    set(node, logic_node::vtable, u32{entry::kind1010_vtable});
    burst_flag_off(node);
    gcall<entry::kind_b_target_dtor>(ctx, node);
}
GUEST_FUNCTION(kind1010_delete, 0x0898D568) {
    const u32 node = ctx.a0();
    gcall<entry::kind1010_dtor>(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

GUEST_FUNCTION(kind1010_query, 0x0898D5B8) { ctx.v0() = gcall<entry::kind_b_target_query>(ctx, ctx.a0()); }

// a0 node.
GUEST_FUNCTION(kind1010_stop, 0x0898D5D4) {
    burst_flag_off(ctx.a0());
    gcall<entry::kind_b_target_release_children>(ctx, ctx.a0());
}

// a0 node, f12 seconds.
GUEST_FUNCTION(kind1010_update, 0x0898D608) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    gcall<entry::kind_b_target_update>(ctx, node, dt);
    set(node, since_trigger, get(node, since_trigger) + dt);
    set(node, burst_left, get(node, burst_left) - dt);
    set(node, burst_wait, get(node, burst_wait) - dt);
    const u32 o = get(node, kind_b_target::owner);
    if (get(node, kind_b::controller) == 0 || o == 0 || get(node, paused) != 0) return;
    if (get(node, bursting) != 0) {
        if (get(node, burst_left) <= 0.0f) {
            set(node, bursting, u8{0});
            attacker_state_set(o, attacker::STATE_BURST, false);
        }
    } else if (get(node, burst_wait) <= 0.0f && get(o, attacker::bursts_allowed) != 0) {
        gcall_virtual(ctx, node, BURST_START);
    }
    if (get(node, bursting) == 0 && get(node, ready) != 0 && get(node, since_trigger) > get(node, trigger_delay)) {
        gcall_virtual(ctx, node, TRIGGER, 0u);
        return;
    }
    if (get(node, ready) == 0 && get(node, since_trigger) > entry::kind1010_rearm_time.get()) {
        set(node, ready, u8{1});
        set(node, marked, u8{0});
    }
}

// a0 node, f12 seconds: the aiming step.
GUEST_FUNCTION(kind1010_step, 0x0898D768) { gcall<entry::kind_b_target_step>(ctx, ctx.a0(), ctx.getf(12)); }

// a0 node, a1 message; v0 = 1 when taken. The re-arm and clear signals make the trigger ready.
GUEST_FUNCTION(kind1010_handle_msg, 0x0898E3EC) {
    const u32 node = ctx.a0(), msg = ctx.a1();
    const u16 k = get(msg, netmsg::kind);
    if (k == MSG_REARM || k == MSG_CLEAR) {
        set(node, ready, u8{1});
        set(node, marked, u8{0});
        ctx.v0() = 1;
        return;
    }
    ctx.v0() = gcall<entry::kind_b_target_handle_msg>(ctx, node, msg);
}

// a0 node; v0 = 1 when a burst started. A failed roll only sets the wait.
GUEST_FUNCTION(kind1010_try_burst, 0x0898D784) {
    ctx.v0() = [&]() -> u32 {
        const u32 node = ctx.a0();
        const u32 o = get(node, kind_b_target::owner), tid = get(node, kind_b_target::target_id);
        if (get(node, kind_b::controller) == 0 || o == 0 || tid == NO_ID) return 0u;
        const float roll = fraction() * entry::kind1010_roll_factor.get();
        if (roll > get(node, burst_chance)) {
            set(node, burst_wait, entry::kind1010_burst_wait.get());
            return 0u;
        }
        const u32 t = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, tid, SKIP_REMOVED);
        const u32 c = gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, tid, SKIP_REMOVED);
        if (t == 0 || c == 0) return 0u;
        const u32 part = get(c, carrier_part);
        const u32 rec = part != 0 ? get(part, part_record) : 0u;
        const u32 kind = rec != 0 ? get(rec, record_kind) : 0u;
        bool listed = false;
        for (const u32 k : BURST_KINDS) listed = listed || (kind != 0 && kind == k);
        if (!listed) return 0u;
        // The target's position, then the owner's.
        const Vec3 target_at = obj_position(ctx, t);
        const Vec3 owner_at = obj_position(ctx, o);
        const Vec3 d = target_at - owner_at;
        if (dot3(d, d) > entry::kind1010_burst_range_sq.get()) return 0u;
        const Vec3 facing = unit(obj_facing(ctx, o));
        if (dot3(facing, unit(d)) < entry::kind1010_burst_facing.get()) return 0u;
        const float p1 = fraction(), p2 = fraction();
        set(node, bursting, u8{1});
        set(node, burst_left, p1 + entry::kind1010_burst_length_a.get() + entry::kind1010_burst_length_b.get());
        const float low = entry::kind1010_burst_wait_min.get();
        set(node, burst_wait, (p2 * (entry::kind1010_burst_wait.get() - low) + low) + get(node, burst_left));
        attacker_state_set(o, attacker::STATE_BURST, true);
        return 1u;
    }();
}

// a0 node; v0 = 1 when the owner stands in one of the two bands and the concrete class was told.
GUEST_FUNCTION(kind1010_check_approach, 0x0898DCE0) {
    ctx.v0() = [&]() -> u32 {
        const u32 node = ctx.a0();
        const u32 o = get(node, kind_b_target::owner), tid = get(node, kind_b_target::target_id);
        if (get(node, kind_b::controller) == 0 || o == 0 || tid == NO_ID) return 0u;
        const u32 t = target_node_find_target(ctx, tid);
        if (t == 0) return 0u;
        // The target's position, then the owner's.
        const Vec3 target_at = obj_position(ctx, t);
        const Vec3 owner_at = obj_position(ctx, o);
        const Vec3 d = target_at - owner_at;
        const float s = dot3(d, d), near = entry::kind1010_band_near_sq.get();
        if (s > near && s < entry::kind1010_band_far_sq.get()) {
            const Vec3 m = vec3_at(gcall_virtual(ctx, o, attacker::MOTION));
            const float mm = dot3(m, m);
            const float speed = mm == 0.0f ? 0.0f : std::sqrt(mm);
            if (speed < entry::kind1010_band_speed.get()) return 0u;
            if (dot3(unit(m), unit(d)) < entry::kind1010_band_heading.get()) return 0u;
            gcall_virtual(ctx, node, BAND_REACHED, 0u);
            return 1u;
        } else if (s < near && s > entry::kind1010_band_close_sq.get()) {
            const Vec3 facing = unit(obj_facing(ctx, o));
            if (dot3(facing, unit(d)) < entry::kind1010_band_facing.get()) return 0u;
            gcall_virtual(ctx, node, BAND_REACHED, 1u);
            return 1u;
        }
        return 0u;
    }();
}

// a0 node, a1 flag: the owner is told to attack for a time, its current item's own when the
// flag and the concrete class allow it, else a fixed one. Either way the trigger is spent.
GUEST_FUNCTION(kind1010_trigger, 0x0898E2B0) {
    const u32 node = ctx.a0(), flag = ctx.a1();
    const u32 o = get(node, kind_b_target::owner);
    if (get(node, kind_b::controller) == 0 || o == 0 || loadout::current_primary(get(o, attacker::loadout)) == 0) return;
    const u32 owner_id = obj_id(o);
    if (flag != 0 && get(o, attacker::item_trigger) != 0 && gcall_virtual(ctx, node, ITEM_TIMED) != 0) {
        const u32 e = gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, owner_id, SKIP_REMOVED);
        const u32 item = e != 0 ? carried_items::current_primary(get(e, carrier_obj::items)) : 0u;
        if (item != 0) {
            set(node, marked, u8{1});
            gcall<entry::net_event_send_807f>(ctx, ATTACK_BYTE, owner_id,
                                              get(item, carried_item::hold_time) + entry::kind1010_item_time_extra.get());
        }
    } else if (get(o, attacker::timed_trigger) != 0) {
        gcall<entry::net_event_send_807f>(ctx, ATTACK_BYTE, owner_id, entry::kind1010_timed_length.get());
    }
    set(node, since_trigger, 0.0f);
    set(node, ready, u8{0});
}

// The source file's colour constants.
GUEST_STATIC_INIT(kind1010_statics) {
    if (construct) store_scaled_colours(entry::kind1010_colours, entry::kind1010_colour_scale);
}
