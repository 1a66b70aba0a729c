// The formation group over time: each frame it copies its leader's state, and once per scan
// period it watches the leader's target (a ground vehicle or walker the leader dwells on sends a
// follower against it) and recruits at most one idle companion of its side within its radius.
// A dispatch orders the first follower against a target (the starfighter itself, or the path set
// the target owns), notes the order with the follower's commander and releases the follower.
//
// Every walk (table R, the companion table) holds its counter for its whole length and lowers it
// on each way out, purging at 0. Labels inside the update and the dispatch hold registers nothing
// describes: entering there is fatal.
#include "game/sides/formation_group.h"
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/commander.h"
#include "game/sides/entries.h"

using namespace formation_group;

namespace {
constexpr u16 TYPE_GROUND_VEHICLE = 0x801E, TYPE_WALKER = 0x8014, TYPE_STARFIGHTER = 0x8004;
constexpr u32 NEW_TARGET_EVENT = 0xF6F0838A, DISPATCH_EVENT = 0xE9CD5C3B;
constexpr u32 ORDER_ATTACK_FIGHTER = 4, ORDER_PATH_SET = 2;
constexpr u16 MSG_ORDER = 0x8095;
constexpr u32 ORDER_BYTES = 12;
constexpr u32 NODE_COMMANDER = 56;  // on a companion's logic node: its commander's id
constexpr u32 R_LEADER_WORD = 44;   // on an object of table R: the leader it lifts the limit for
constexpr u32 HASH_A = 0xCCC4F0BD, HASH_B = 0x716F0625;
constexpr u32 LIMIT_FULL = 3, LIMIT_TEAM = 1;
constexpr u32 WALK_LIMIT = 0x400000;

bool high_range(CpuContext& ctx, u32 f) { return gcall<entry::id_in_high_range>(ctx, f) != 0; }
u32 self_id(u32 g) { return get(g, oroot::id); }
u32 p_find(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, id, 1u); }
u16 type_of(u32 o) { return get(object_root_of(o, Flavour::id_vbase), oroot::type_id); }
Vec3 body_position(CpuContext& ctx, u32 f) { return vec3_at(gcall_virtual(ctx, flyer::body(f), flyer::BODY_POSITION)); }

// A walk of an id table through its own step (a0 iterator, a1 skip byte) under the table's
// counter; the outermost end purges.
template <typename Step>
class HeldWalk {
public:
    HeldWalk(CpuContext& ctx, u32 table, Step step) : ctx_(ctx), hold_(ctx, table), frame_(ctx, iditer::size), step_(step) {
        const u32 it = frame_.base();
        set(it, iditer::table, table);
        set(it, iditer::bucket, 0u);
        set(it, iditer::node, 0u);
    }
    HeldWalk(const HeldWalk&) = delete;
    HeldWalk& operator=(const HeldWalk&) = delete;
    // f(object) for each object not being removed until it answers true: that object or 0.
    template <typename F>
    u32 find(F f) {
        const u32 it = frame_.base();
        LoopBound bound("formation table walk", WALK_LIMIT);
        for (step_(ctx_, it); get(it, iditer::node) != 0; step_(ctx_, it)) {
            bound.step();
            const u32 o = get(get(it, iditer::node), idnode::item);
            if (f(o)) return o;
        }
        return 0;
    }

private:
    CpuContext& ctx_;
    IdWalkHold hold_;
    GuestFrame frame_;
    Step step_;
};
template <typename Step>
HeldWalk(CpuContext&, u32, Step) -> HeldWalk<Step>;

void step_r(CpuContext& ctx, u32 it) { gcall<entry::id_table_iter_next_r>(ctx, it, 1u); }
void step_k(CpuContext& ctx, u32 it) { gcall<entry::id_table_iter_next_k>(ctx, it, 1u); }

u32 recruit_limit(CpuContext& ctx, u32 g) {
    const i32 type = entry::game_type.get();
    if (type < 1 || type > 3) return LIMIT_FULL;
    HeldWalk walk(ctx, entry::type8018_objects_by_id, step_r);
    const u32 lead = get(g, leader);
    return walk.find([&](u32 o) { return rd32(o + R_LEADER_WORD) == lead; }) != 0 ? LIMIT_FULL : LIMIT_TEAM;
}

bool may_join(CpuContext& ctx, u32 g, u32 lead, u32 cand) {
    if (!flyer::alive(cand)) return false;
    if ((get(cand, flyer::flags) & 1u) == 0) return false;
    const u32 side_value = get(g, side);
    if (gcall<entry::team_to_side>(ctx, get(cand, flyer::team_code)) != side_value) return false;
    const u32 hash = get(cand, flyer::class_hash);
    if (hash != HASH_A && hash != HASH_B) return false;
    const u32 cand_id = root_id(cand, Flavour::id_vbase);
    const u32 c = gcall<entry::side_record_get>(ctx, side_value);
    if (c == 0 || gcall<entry::commander_member_in_order1>(ctx, c, cand_id, hash) == 0) return false;
    const Vec3 cand_at = body_position(ctx, cand);
    const Vec3 lead_at = body_position(ctx, lead);
    const Vec3 d = cand_at - lead_at;
    if (!(dot3(d, d) <= entry::formation_radius_sq.get())) return false;
    if (const u32 other = formation_group_find(get(cand, flyer::group_id))) {
        if (member_count(other) >= 2 || self_id(other) == self_id(g)) return false;
        gcall<entry::formation_group_remove_member>(ctx, self_id(other), cand_id);
    }
    if (gcall<entry::formation_group_add_member>(ctx, self_id(g), cand_id) != 1) return false;
    gcall_virtual(ctx, cand, flyer::SET_GROUP, self_id(g), 0u);
    return true;
}

void recruit(CpuContext& ctx, u32 g, u32 lead) {
    HeldWalk walk(ctx, entry::flyer_companions_by_id, step_k);
    walk.find([&](u32 cand) { return may_join(ctx, g, lead, cand); });
}

void dispatch(CpuContext& ctx, u32 g, u32 target_id, u32 type) {
    const u32 f = gcall<entry::formation_group_first_follower>(ctx, g);
    if (f == 0) return;
    const u32 node = get(f, flyer::node);
    u32 code = ORDER_ATTACK_FIGHTER, target = target_id;
    if ((type & 0xFFFFu) != TYPE_STARFIGHTER) {
        const u32 p = gcall<entry::path_set_find_by_owner>(ctx, target_id);
        if (p == 0) return;
        code = ORDER_PATH_SET;
        target = get(p, oroot::id);
    }
    if (const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)MSG_ORDER, ORDER_BYTES, 0u, 0u)) {
        const u32 pl = get(m, netmsg::payload);
        set(pl, corder::code, code);
        set(pl, corder::target, target);
        set(pl, corder::third, 0u);
        gcall<entry::msg_receiver_post>(ctx, node, m);
        gcall<entry::netmsg_release>(ctx, m);
    }
    const u32 fid = root_id(f, Flavour::id_vbase);
    if (const u32 cid = rd32(node + NODE_COMMANDER); cid != OBJECT_ID_NONE)
        if (const u32 c = gcall<entry::commander_registry_find>(ctx, u32{entry::commander_registry}, cid, 1u))
            gcall<entry::commander_record_order>(ctx, c, fid, code, target, 0u);
    if (const u32 lead = flyer_find(ctx, get(g, leader)); lead != 0 && high_range(ctx, lead))
        gcall<entry::net_event_send_809d>(ctx, f, DISPATCH_EVENT, fid, 1u);
    gcall<entry::formation_group_remove_member>(ctx, self_id(g), fid);
    set(g, cooldown, entry::formation_cooldown.get());
}

void watch_target(CpuContext& ctx, u32 g, u32 lead) {
    const bool had_target = get(g, target) != OBJECT_ID_NONE;
    set(g, target, OBJECT_ID_NONE);
    const u32 t = gcall_virtual(ctx, lead, flyer::TARGET);
    const u32 o = t == OBJECT_ID_NONE ? 0u : p_find(ctx, t);
    if (o == 0) {
        set(g, dwell, 0.0f);
        return;
    }
    const u16 type = type_of(o);
    if (type == TYPE_GROUND_VEHICLE || type == TYPE_WALKER) {
        if (get(g, dwell) >= entry::formation_dwell_limit.get()) {
            dispatch(ctx, g, t, TYPE_GROUND_VEHICLE);
            set(g, dwell, 0.0f);
        }
        set(g, dwell, get(g, dwell) + entry::formation_scan_period.get());
        return;
    }
    set(g, target, t);
    if (!had_target && high_range(ctx, lead))
        if (const u32 f = gcall<entry::formation_group_first_follower>(ctx, g))
            gcall<entry::net_event_send_809d>(ctx, f, NEW_TARGET_EVENT, root_id(f, Flavour::id_vbase), 1u);
    set(g, dwell, 0.0f);
}

void update(CpuContext& ctx, u32 g) {
    gcall<entry::object_noop>(ctx, g);
    const u32 lead = flyer_find(ctx, get(g, leader));
    if (lead == 0) {
        gcall<entry::formation_group_disband>(ctx, self_id(g));
        return;
    }
    vec3_put(g + leader_position, body_position(ctx, lead));
    vec3_put(g + leader_second, vec3_at(gcall_virtual(ctx, lead, flyer::SECOND_VECTOR)));
    const u32 basis = gcall_virtual(ctx, flyer::body(lead), flyer::BODY_BASIS);
    for (u32 i = 0; i < 36; i += 4) wr32(g + leader_basis + i, rd32(basis + i));
    const float step = entry::game_delta.get();
    if (get(g, cooldown) > 0.0f) set(g, cooldown, get(g, cooldown) - step);
    set(g, scan_timer, get(g, scan_timer) - step);
    if (get(g, scan_timer) > 0.0f) return;
    set(g, scan_timer, entry::formation_scan_period.get());
    watch_target(ctx, g, lead);
    // The limit is worked out before the member count is read.
    const u32 limit = recruit_limit(ctx, g);
    if (member_count(g) >= limit) return;
    recruit(ctx, g, lead);
}
}  // namespace

// a0 group: once per frame.
GUEST_REGION(formation_group_update, 0x08A15230, 0x08A152D8, 0x08A153E8, 0x08A154B4, 0x08A154EC, 0x08A154F0, 0x08A1551C, 0x08A15600, 0x08A15674, 0x08A15694, 0x08A1569C, 0x08A159D0, 0x08A159F0, 0x08A159F8, 0x08A15AB8) {
    using L = formation_group_update_label;
    switch (const L at = GUEST_LABEL(formation_group_update)) {
    case L::at_08A15230: update(ctx, ctx.a0()); break;
    case L::at_08A152D8:  // the steps inside the update and its walks
    case L::at_08A153E8:
    case L::at_08A154B4:
    case L::at_08A154EC:
    case L::at_08A154F0:
    case L::at_08A1551C:
    case L::at_08A15600:
    case L::at_08A15674:
    case L::at_08A15694:
    case L::at_08A1569C:
    case L::at_08A159D0:
    case L::at_08A159F0:
    case L::at_08A159F8:
    case L::at_08A15AB8:
        label_fatal(ctx, at);
    }
}

// a0 = group, a1 = id of the target, a2 = its type id (the low 16 bits count).
GUEST_REGION(formation_group_dispatch_follower, 0x08A15F38, 0x08A16040, 0x08A16094) {
    using L = formation_group_dispatch_follower_label;
    switch (const L at = GUEST_LABEL(formation_group_dispatch_follower)) {
    case L::at_08A15F38: dispatch(ctx, ctx.a0(), ctx.a1(), ctx.a2()); break;
    case L::at_08A16040:  // after the message and after the commander's note
    case L::at_08A16094:
        label_fatal(ctx, at);
    }
}

// a0 group, a1 target id: a dispatch unless the cooldown runs or the target does not resolve.
GUEST_REGION(formation_group_order_attack, 0x08A15EB8, 0x08A15EF4) {
    using L = formation_group_order_attack_label;
    switch (const L at = GUEST_LABEL(formation_group_order_attack)) {
    case L::at_08A15EB8: {
        const u32 g = ctx.a0(), t = ctx.a1();
        if (get(g, cooldown) > 0.0f) break;
        if (const u32 o = p_find(ctx, t)) dispatch(ctx, g, t, type_of(o));
        break;
    }
    case L::at_08A15EF4: label_fatal(ctx, at);  // after the lookup
    }
}
