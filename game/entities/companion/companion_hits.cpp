// How the root companion takes hits and dies: a hit is scaled for who dealt it, reported to
// whoever answers for the companion, partly soaked up by its absorber, applied, and may make the
// companion call out; a death stops the body, credits the kill (a seat's kill goes to its
// vehicle), tells the network and both controllers, and posts the kill notices.
#include "game/events/entries.h"
#include "game/replicated/base/entries.h"
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/held_table.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/ref_slot.h"
#include "game/players/records/entries.h"
#include "game/session/messages/entries.h"
#include "game/simulation/entries.h"
#include "game/weapons/entries.h"

using namespace companion;

namespace {
constexpr u32 NONE = 999;
constexpr u32 SKIP_REMOVED = 1;

constexpr u32 KILLED_MARK = 1u << 7;  // of the flag word

// The simulation part's words.
constexpr Field<float, 40> hit_points;
constexpr Field<float, 44> max_hit_points;
constexpr Field<u32, 52> linked_id;

// The hit absorber's words.
constexpr Field<u8, 0> absorber_active;
constexpr Field<float, 4> absorber_amount;

// Attackers and linked vehicles carry state bits in their word +384; these two mean the
// object is under a player's hand.
constexpr u32 STATE_WORD = 384, DRIVEN_BITS = (1u << 4) | (1u << 5);

// A controller of table F.
constexpr Field<u32, 4> ctl_id;
constexpr Field<u16, 8> ctl_type;
constexpr Field<u32, 60> ctl_companion;
constexpr Field<u32, 132> ctl_team;
constexpr u16 PLAYER_CONTROLLER = 0x8002, AI_CONTROLLER = 0x800D;

constexpr VOff VT_ROOT_LIVE = 60_vb;          // the root part's yes/no state test
constexpr VOff VT_DOUBLES_HITS = 164_vb;      // asked of an attacking companion
constexpr VOff VT_REMOVAL_DELAY = 196_vb;
constexpr VOff VT_HIT_NOTICE = 220_vb;
constexpr VOff VT_STOPS_BODY = 224_vb;
constexpr VOff VT_CREDITS_KILL = 228_vb;
constexpr VOff VT_SET_ACTIVE = 140_vb;
constexpr VOff VT_NODE_HIT = 64_vb;           // the logic node's
constexpr VOff VT_LINKED_CONTROLLER = 56_vb;  // a linked vehicle's
constexpr VOff VT_CTL_LOST = 116_vb, VT_CTL_KILLED = 120_vb, VT_CTL_KILLED_BY = 160_vb;

constexpr u32 EVENT_FAR_HIT = 0x52C77B90u, EVENT_HARD_HIT = 0x7A045892u, EVENT_KILLER = 0x44DB8F1Eu;
constexpr u32 FAR_HIT_CAUSES[] = {0x084AFBE2u, 0x29893637u, 0x4227F65Au, 0x72AB24ACu, 0xADD366EAu,
                                  0xC56C8EFDu, 0xEEDA080Du, 0xF303830Du, 0xF9B7706Bu};
constexpr u32 NOTICE_OWN_MARKED = 0x002FFFE5u, NOTICE_OWN = 0x9109DA2Eu, NOTICE_TEAMMATE = 0xF582A400u;
constexpr u32 NOTICE_MARKED = 0xAC94CFD5u, NOTICE_AI = 0x53750959u, NOTICE_OTHER = 0xB8B2E052u;
constexpr u32 NOTICE_TEAM_EXTRA = 0x31E58A38u;
constexpr u32 GAME_TYPE_SCALED = 5;

constexpr u16 SOLDIER_TYPE = 0x8005, STARFIGHTER_TYPE = 0x8004;

// The kill record sent to every machine.
namespace kill_record {
constexpr Field<u32, 0> killer_controller;
constexpr Field<u32, 4> victim_controller;
constexpr Field<u32, 8> flags;
constexpr Field<u32, 12> victim_team;
constexpr Field<i32, 16> cause;
constexpr u32 size = 20;
static_assert(fields_fit(size, killer_controller, victim_controller, flags, victim_team, cause));
constexpr u32 MARKED = 1u << 0, AIRBORNE = 1u << 1;
constexpr u32 KIND = 0x8074, ROUTE = 11;
}  // namespace kill_record

bool player_driven(u32 controller) { return controller >= 1000 && controller <= 99999; }
bool other_controller(u32 controller) { return controller >= 100000 && controller <= 999999; }

u32 find_p(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, id, SKIP_REMOVED); }
u32 find_f(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_f>(ctx, u32{entry::all_objects_table}, id, SKIP_REMOVED); }
u32 find_seat(u32 id) { return id_table_find(entry::ground_vehicle_companions_by_id, id, true, Flavour::id_vbase); }

void copy_record(u32 to, u32 from) {
    for (u32 i = 0; i < ref_slot::size; i += 4) wr32(to + i, rd32(from + i));
}

float hp_of(u32 c) { return get(sim_part(c), hit_points); }

// Walks the live objects of an id table under its walk counter until `pick` answers true; the
// nodes others marked meanwhile are purged once the last walker leaves, whichever way the walk
// ends. 0 when nothing was picked.
template <typename Pick>
u32 held_search(CpuContext& ctx, u32 table, Flavour f, Pick&& pick) {
    const HeldTable held(ctx, table);
    return held.first(f, pick);
}

// Who answers for a hit on `c`: its own player, the controller of the vehicle it is linked to,
// or the first driven seat linked to the same object. NONE when nobody does; `linked` tells
// whether the search ran at all (a companion with neither a player nor a link skips the
// hit notice and the checks after it).
u32 answering_controller(CpuContext& ctx, u32 c, bool& linked) {
    const u32 own = get(c, controller_id);
    const u32 x = get(sim_part(c), linked_id);
    linked = true;
    if (player_driven(own) || (get(c, flags) & VEHICLE_SPAWNED) != 0) {
        if (x == NONE) return own;
    } else if (x == NONE) {
        linked = false;
        return NONE;
    }
    const u32 m = gcall<entry::id_table_find_m>(ctx, u32{entry::vehicle_state_table}, x, SKIP_REMOVED);
    if (m != 0 && (rd32(m + STATE_WORD) & DRIVEN_BITS) != 0) return gcall_virtual(ctx, m, VT_LINKED_CONTROLLER);
    u32 r = NONE;
    held_search(ctx, entry::ground_vehicle_companions_by_id, Flavour::id_vbase, [&](u32 seat) {
        if (get(seat, vehicle_companion::link_target) != x || get(seat, controller_id) == NONE) return false;
        r = get(seat, controller_id);
        return true;
    });
    return r;
}

void apply_hit(CpuContext& ctx, u32 c, u32 hit) {
    if (gcall_virtual(ctx, object_part(c), VT_ROOT_LIVE) == 0 && get(hit, ref_slot::cause) != 0xFFFFFFFFu) return;
    GuestFrame frame(ctx, ref_slot::size);
    const u32 l = frame.at(0);
    copy_record(l, hit);
    const bool passed_on = (get(l, ref_slot::flags) & 1u) != 0;
    const auto scale = [&](float k) { set(l, ref_slot::amount, get(l, ref_slot::amount) * k); };

    const u32 source = get(l, ref_slot::instigator);
    if (source != NONE) {
        const u32 a = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, source, SKIP_REMOVED);
        if (a != 0 && (rd32(a + STATE_WORD) & DRIVEN_BITS) == 0 && !passed_on) {
            scale(get(c, hit_factor));
            if (player_driven(get(c, controller_id)) && get(l, ref_slot::cause) != 0)
                scale(gcall_f<entry::variant_tunable_b>(ctx));
        }
    }
    if (const u32 p = find_p(ctx, source); p != 0 && gcall_virtual(ctx, p, VT_DOUBLES_HITS) != 0) scale(2.0f);

    bool linked = false;
    const u32 r = answering_controller(ctx, c, linked);
    if (linked) {
        if (r != NONE) gcall_virtual(ctx, c, VT_HIT_NOTICE, l);
        if (!passed_on) {
            if (entry::spawn_blocked_flag.get() != 0) return;  // held back: reported, never applied
            if (entry::session_game_type.get() == (i32)GAME_TYPE_SCALED && get(l, ref_slot::source) == get(c, controller_id))
                scale(entry::companion_type5_hit_scale.get());
        }
    }

    const u32 sim = sim_part(c);
    const float before = get(sim, hit_points);
    if (const u32 ab = get(c, absorber); ab != 0 && !passed_on) gcall<entry::absorb_meter_absorb>(ctx, ab, l);
    gcall<entry::replicated_sim_apply_damage>(ctx, c, l);
    if (get(c, health_changed) == 0) gcall<entry::companion_hit_reaction>(ctx, c, l, before);
    if (get(sim, hit_points) > 0.0f && (get(c, flags) & ENABLED) != 0) {
        if (const u32 node = get(c, logic_node)) gcall_virtual(ctx, node, VT_NODE_HIT, l);
    }
    if (const u32 own = get(c, controller_id); other_controller(own)) {
        if (const u32 k = find_f(ctx, own))
            gcall<entry::timeline_events_fire>(ctx, k, before, get(sim, hit_points), get(sim, max_hit_points));
    }
    if (get(sim, hit_points) != before) set(c, health_changed, u8{1});
}

void send_reaction(CpuContext& ctx, u32 c, u32 hash, u32 about) {
    gcall<entry::net_event_send_809d>(ctx, c, hash, about, 1u);
    set(c, reaction_cooldown, entry::companion_reaction_cooldown.get());
}

float squared_distance(CpuContext& ctx, u32 a, u32 b) {
    const u32 pa = gcall_virtual(ctx, sim_part(a), VT_SIM_POSITION);
    const u32 pb = gcall_virtual(ctx, sim_part(b), VT_SIM_POSITION);
    float s = 0.0f;
    for (u32 i = 0; i < 3; ++i) {
        const float d = rdf(pa + 4 * i) - rdf(pb + 4 * i);
        s += d * d;
    }
    return s;
}

void hit_reaction(CpuContext& ctx, u32 c, u32 l) {
    const u32 own = get(c, controller_id);
    if (get(c, reaction_cooldown) > 0.0f || player_driven(own) || own == NONE) return;
    const u32 a = find_p(ctx, get(l, ref_slot::instigator));
    if (a == 0) return;
    const u32 cause = get(l, ref_slot::detail);
    bool listed = false;
    for (const u32 h : FAR_HIT_CAUSES) listed = listed || h == cause;
    const bool same_team = get(a, team) == get(c, team);
    const u32 sim = sim_part(c);
    if (get(object_part(c), oroot::type_id) == SOLDIER_TYPE && get(sim, hit_points) > 0.0f &&
        squared_distance(ctx, a, c) > entry::companion_far_hit_range.get() && listed && !same_team) {
        send_reaction(ctx, c, EVENT_FAR_HIT, get(l, ref_slot::instigator));
        return;
    }
    const float most = get(sim, max_hit_points);
    if (most == 0.0f || same_team) return;
    const float hp = get(sim, hit_points);
    if (!(hp > 0.0f)) return;  // not above 0, NaN included
    const float r = entry::companion_hit_share_scale.get() / most;
    const u32 self = get(object_part(c), oroot::id);
    if (get(l, ref_slot::amount) * r > entry::companion_hard_hit_share.get()) {
        send_reaction(ctx, c, EVENT_HARD_HIT, self);
    } else if (r * hp < entry::companion_low_health_share.get() && (game_rng_step(entry::rng_second) & 2u) != 0) {
        send_reaction(ctx, c, EVENT_HARD_HIT, self);
    }
}

void post_notice(CpuContext& ctx, u32 hash, u32 k, u32 v) { gcall<entry::gameplay_notice_post>(ctx, hash, k, v); }

// A seat's kill counts for its vehicle: the ring head's controller, else the head's fallback.
void credit_vehicle(CpuContext& ctx, u32 l) {
    const u32 source = get(l, ref_slot::instigator);
    if (source == NONE || get(l, ref_slot::source) != NONE) return;
    const u32 seat = find_seat(source);
    if (seat == 0) return;
    const u32 head = gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, get(seat, vehicle_companion::ring_head), SKIP_REMOVED);
    if (head == 0) return;
    u32 ctl = get(head, controller_id);
    if (ctl == NONE) ctl = get(head, vehicle_companion::fallback_controller);
    set(l, ref_slot::source, ctl);
    set(l, ref_slot::instigator, get(object_part(head), oroot::id));
}

void send_kill_record(CpuContext& ctx, u32 c, u32 l, u32 k) {
    GuestFrame frame(ctx, kill_record::size);
    const u32 rec = frame.at(0);
    u32 marks = (get(c, flags) & KILLED_MARK) != 0 ? kill_record::MARKED : 0u;
    if (gcall_virtual(ctx, c, 28_vb) != 0 || get(object_part(c), oroot::type_id) == STARFIGHTER_TYPE) marks |= kill_record::AIRBORNE;
    set(rec, kill_record::killer_controller, get(l, ref_slot::source));
    set(rec, kill_record::victim_controller, get(c, controller_id));
    set(rec, kill_record::flags, marks);
    set(rec, kill_record::victim_team, get(c, team));
    set(rec, kill_record::cause, (i32)get(l, ref_slot::cause));
    const u32 m = gcall<entry::netmsg_acquire>(ctx, kill_record::KIND, kill_record::size, 0u, rec);
    if (m == 0) return;  // the pool is empty: nobody hears of it, the rest goes on
    set(m, netmsg::route, kill_record::ROUTE);
    set(m, netmsg::id, get(k, ctl_id));
    set(m, netmsg::bits, get(m, netmsg::bits) | 1u);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// Steps 6 to 9 of a death: the controllers' credit and the notices. K may be 0.
void credit_kill(CpuContext& ctx, u32 c, u32 k) {
    const u32 v = find_f(ctx, get(c, controller_id));
    if (v == 0) return;
    gcall<entry::player_state_counter2_add>(ctx, v, 1u);
    gcall_virtual(ctx, v, VT_CTL_LOST, 1u);
    if (k != 0) gcall_virtual(ctx, v, VT_CTL_KILLED_BY, k == v ? NONE : get(k, ctl_id));
    set(c, controller_id, NONE);
    if (body_of(c) != 0) gcall_virtual(ctx, c, VT_MOTION_CHANGE, 1u);
    if (k == 0) return;
    const u32 own_team = get(c, team);
    const bool same_team = get(k, ctl_team) == own_team;
    if (gcall_virtual(ctx, c, VT_CREDITS_KILL, own_team) == 0) return;
    gcall_virtual(ctx, k, VT_CTL_KILLED, same_team ? 1u : 0u);
    const bool marked = (get(c, flags) & KILLED_MARK) != 0;
    if (same_team) {
        post_notice(ctx, k == v ? (marked ? NOTICE_OWN_MARKED : NOTICE_OWN) : NOTICE_TEAMMATE, k, v);
        return;
    }
    // The killer's own companion calls out, unless a player drives it or it is down. (The image
    // also checks a random draw for victims with controller ids of a million and up, but the id
    // is gone by now, so the event always goes.)
    const u32 killer_id = get(k, ctl_companion);
    if (const u32 a = find_p(ctx, killer_id); a != 0 && !player_driven(get(a, controller_id)) && hp_of(a) > 0.0f &&
                                              gcall_virtual(ctx, object_part(a), VT_ROOT_LIVE) != 0)
        gcall<entry::net_event_send_809d>(ctx, a, EVENT_KILLER, killer_id, 1u);
    post_notice(ctx, marked ? NOTICE_MARKED : get(v, ctl_type) == AI_CONTROLLER ? NOTICE_AI : NOTICE_OTHER, k, v);
    if (const u32 vc = find_p(ctx, get(v, ctl_companion)); vc != 0 && gcall<entry::team_mode_object_scan>(ctx, vc) == 1)
        post_notice(ctx, NOTICE_TEAM_EXTRA, k, v);
}

void on_killed(CpuContext& ctx, u32 c, u32 hit) {
    set(c, removal_countdown, gcall_virtual_f(ctx, c, VT_REMOVAL_DELAY));
    if (const u32 ab = get(c, absorber)) set(ab, absorber_active, u8{0});
    GuestFrame frame(ctx, ref_slot::size);
    const u32 l = frame.at(0);
    copy_record(l, hit);
    credit_vehicle(ctx, l);
    if (const u32 body = body_of(c); gcall_virtual(ctx, c, VT_STOPS_BODY) != 0 && body != 0) {
        gcall<entry::simbody_set_velocity>(ctx, body, u32{entry::vec3_zero});
        gcall<entry::simbody_set_disabled>(ctx, body, 1u);
    }
    if (get(c, controller_id) != NONE) {
        const u32 k = find_f(ctx, get(l, ref_slot::source));
        if (k != 0 && get(k, ctl_type) == PLAYER_CONTROLLER) send_kill_record(ctx, c, l, k);
        credit_kill(ctx, c, k);
    }
    if ((get(c, flags) & ENABLED) != 0) gcall_virtual(ctx, c, VT_SET_ACTIVE, 0u);
    gcall<entry::owner_lookup_notify>(ctx, c, l);
}
}  // namespace

// a0 companion, a1 the hit record (left as it is: the work is on a copy).
GUEST_REGION(companion_apply_hit, 0x08A8D974, 0x08A8D9D8, 0x08A8DAAC, 0x08A8DAE0, 0x08A8DBDC, 0x08A8DC14, 0x08A8DC40, 0x08A8DC6C, 0x08A8DC84, 0x08A8DCB4, 0x08A8DD38, 0x08A8DEFC, 0x08A8DF4C, 0x08A8DF6C, 0x08A8DF74) {
    using L = companion_apply_hit_label;
    switch (const L at = GUEST_LABEL(companion_apply_hit)) {
    case L::at_08A8D974:
        apply_hit(ctx, ctx.a0(), ctx.a1());
        return;
    case L::at_08A8D9D8:  // the epilogue
        return;
    // Points inside the steps: the copy lives in the routine's own frame, which these entries
    // cannot rebuild.
    case L::at_08A8DAAC: case L::at_08A8DAE0: case L::at_08A8DBDC: case L::at_08A8DC14: case L::at_08A8DC40:
    case L::at_08A8DC6C: case L::at_08A8DC84: case L::at_08A8DCB4: case L::at_08A8DD38: case L::at_08A8DEFC:
    case L::at_08A8DF4C: case L::at_08A8DF6C: case L::at_08A8DF74:
        label_fatal(ctx, at);
    }
}

// a0 companion, a1 the applied copy of the hit, f12 the hit points before it (unused).
GUEST_REGION(companion_hit_reaction, 0x08A8E038, 0x08A8E070, 0x08A8E10C, 0x08A8E114, 0x08A8E230) {
    using L = companion_hit_reaction_label;
    switch (const L at = GUEST_LABEL(companion_hit_reaction)) {
    case L::at_08A8E038:
        hit_reaction(ctx, ctx.a0(), ctx.a1());
        return;
    case L::at_08A8E070:  // the epilogue
        return;
    case L::at_08A8E230:  // a0 companion, a1 event hash, a2 its subject: sent, then the cooldown
        send_reaction(ctx, ctx.a0(), ctx.a1(), ctx.a2());
        return;
    case L::at_08A8E10C:  // inside the cause comparison: its flag lives in the frame
    case L::at_08A8E114:
        label_fatal(ctx, at);
    }
}

// a0 companion; v0 1 while its absorber still holds something, else the replicated base's answer.
GUEST_FUNCTION(companion_is_shielded, 0x08A8F03C) {
    const u32 c = ctx.a0();
    if (const u32 ab = get(c, absorber); ab != 0 && get(ab, absorber_active) != 0 && get(ab, absorber_amount) > 0.0f) {
        ctx.v0() = 1;
        return;
    }
    ctx.v0() = gcall<entry::damage_link_can_absorb>(ctx, c);
}

// a0 companion, a1 the killing hit record.
GUEST_REGION(companion_on_killed, 0x08A8E798, 0x08A8E828, 0x08A8E858, 0x08A8EBE0, 0x08A8E8F4, 0x08A8E95C, 0x08A8E978, 0x08A8EA64, 0x08A8E9D8, 0x08A8E86C, 0x08A8E87C, 0x08A8ECDC) {
    using L = companion_on_killed_label;
    switch (const L at = GUEST_LABEL(companion_on_killed)) {
    case L::at_08A8E798:
        on_killed(ctx, ctx.a0(), ctx.a1());
        return;
    // Points inside the steps: the copy and the controllers found live in the routine's frame.
    case L::at_08A8E9D8:
    case L::at_08A8E828: case L::at_08A8E858: case L::at_08A8EBE0: case L::at_08A8E8F4: case L::at_08A8E95C:
    case L::at_08A8E978: case L::at_08A8EA64: case L::at_08A8E86C: case L::at_08A8E87C: case L::at_08A8ECDC:
        label_fatal(ctx, at);
    }
}

// a0 companion; v0 1 in a team game when a live pending entry names the companion's id.
GUEST_REGION(team_mode_object_scan, 0x08A8ED84, 0x08A8EE58, 0x08A8EEA8, 0x08A8EEC8, 0x08A8EED0, 0x08A8EFC8, 0x08A8EFE8, 0x08A8EFF0, 0x08A8EEF0) {
    using L = team_mode_object_scan_label;
    switch (const L at = GUEST_LABEL(team_mode_object_scan)) {
    case L::at_08A8ED84:
        break;
    case L::at_08A8EEF0:  // the return: v1 holds the answer
        ctx.v0() = ctx.r[R_V1];
        return;
    case L::at_08A8EE58: case L::at_08A8EEA8: case L::at_08A8EEC8: case L::at_08A8EED0:
    case L::at_08A8EFC8: case L::at_08A8EFE8: case L::at_08A8EFF0:
        label_fatal(ctx, at);
    }
    const u32 c = ctx.a0();
    if (gcall<entry::game_type_is_team_mode>(ctx) == 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 id = get(object_part(c), oroot::id);
    constexpr u32 NAMED_ID = 44;
    const u32 hit = held_search(ctx, entry::type8018_objects_by_id, Flavour::id_vbase,
                                [&](u32 obj) { return rd32(obj + NAMED_ID) == id; });
    ctx.v0() = hit != 0 ? 1u : 0u;
}
