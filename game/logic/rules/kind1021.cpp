// Strategy kind 1021: keeps the group together around its leader. Five states, chosen and
// entered through the image's two jump tables: the entry actions line the followers up by
// the way the leader faces or give them objects lying near it, and the group's
// objects are released after a while. Followers that stray too far and members that do not
// qualify leave.
#include "game/engine/engine.h"
#include "game/entities/companion/entries.h"
#include "game/logic/rules/kind_a.h"
#include "game/netlayer/messages/entries.h"
#include "game/math/transform.h"
#include "game/sides/entries.h"

namespace {
constexpr i32 KIND = 1021;
constexpr u32 ID_NONE = 999;
constexpr u16 MSG_LEADER_SET = 0x8056;
constexpr u32 STATES = 5;
constexpr u32 FIRST_STATE = 1;
constexpr u32 FORMATION_SHAPE = 2;
constexpr VOff PLACE_MEMBERS = 0x40_vb;   // (target, direction, first member, first slot, shape,
                                          //  stagger, skip holders, f12 spacing)
constexpr VOff MEMBER_OUTSIDE = 0x4C_vb;  // (point, f12 squared radius): 1 when one stands beyond
constexpr VOff ASSIGN_OBJECTS = 0x54_vb;  // (first member, point, flag, f12 f13 f14)
constexpr VOff ORIENTATION = 0x18_vb;     // on a member's first base: nine floats, rows of three
constexpr Field<u32, 240> state;
constexpr Field<float, 244> state_time;
constexpr Field<float, 248> release_time;
constexpr Field<u8, 252> spread_seen;

u32 first_base(u32 m) { return object_root_of(m, Flavour::shared); }
u32 leader_of(CpuContext& ctx, u32 node) { return kind_a_list(node) != 0 ? kind_a_resolve_member(ctx, node, 0) : 0u; }
}  // namespace

// a0 node, a1 owner; v0 = the node.
GUEST_FUNCTION(kind1021_ctor, 0x0897FB44) {
    const u32 node = ctx.a0();
    gcall<entry::kind_a_base_ctor>(ctx, node, ctx.a1(), KIND);
    set(node, logic_node::vtable, u32{entry::kind1021_vtable});
    set(node, state, FIRST_STATE);
    set(node, state_time, 0.0f);
    set(node, release_time, 0.0f);
    set(node, spread_seen, 0);
    ctx.v0() = node;
}

// a0 node; v0 = 1 once the leader has been signalled (a leader without a receiver hears
// nothing), 0 without a leader.
GUEST_FUNCTION(kind1021_ready, 0x0897FB8C) {
    const u32 leader = leader_of(ctx, ctx.a0());
    if (leader == 0) {
        ctx.v0() = 0;
        return;
    }
    if (const u32 msg = gcall<entry::netmsg_acquire>(ctx, MSG_LEADER_SET, 0u, 0u, 0u)) {
        if (const u32 receiver = get(leader, member::receiver)) gcall<entry::msg_receiver_post>(ctx, receiver, msg);
        gcall<entry::netmsg_release>(ctx, msg);
    }
    ctx.v0() = 1;
}
GUEST_FUNCTION(kind1021_update, 0x0897FC98) { gcall<entry::kind_a_update_common>(ctx, ctx.a0(), ctx.getf(12)); }

// a0 node: a leader that is not marked to lead or is taken elsewhere leaves; so does a follower
// that is marked, taken elsewhere, or too far from the leader.
GUEST_FUNCTION(kind1021_prune_members, 0x0897FCB4) {
    const u32 node = ctx.a0();
    if (get(node, logic_node::receiver) == 0) return;
    const u32 leader = kind_a_resolve_member(ctx, node, 0);
    const u32 list = kind_a_list(node);
    if (list == 0) return;
    for (u32 i = 0; i < member_list::MAX_MEMBERS && i < get(list, member_list::count); ++i) {
        const u32 m = kind_a_resolve_member(ctx, node, i);
        if (m == 0) continue;
        const bool marked = (get(m, member_state::flags) & member_state::LEAVES_GROUP) != 0;
        const bool taken = gcall<entry::id_in_high_range>(ctx, m) != 0 || get(m, member_state::detached) != 0 ||
                           get(m, member_state::assignment) != ID_NONE;
        bool drop;
        if (i == 0) {
            drop = !marked || taken;
        } else {
            drop = marked || gcall<entry::companion_hash_set_match>(ctx, m) != 0 || taken;
            if (!drop && leader != 0) {
                // The member's position, then the leader's.
                const u32 member_at = member_position(ctx, m);
                const u32 leader_at = member_position(ctx, leader);
                drop = dist2(member_at, leader_at) >= entry::kind1021_stray_dist2.get();
            }
        }
        if (drop) gcall<entry::member_list_prune>(ctx, list, root_id(m, Flavour::id_vbase));
    }
}

// a0 node, f12 seconds: the timers, the spread test and the release of the group's objects,
// then the state's block from the image's table.
GUEST_REGION(kind1021_step, 0x0897FF3C, 0x0898001C, 0x08980040, 0x08980058, 0x08980078, 0x08980084) {
    using L = kind1021_step_label;
    const L entered = GUEST_LABEL(kind1021_step);
    // The blocks read the node, the spread result and the timers from saved registers that
    // nothing describes: they are entered only through the table below.
    if (entered != L::at_0897FF3C) label_fatal(ctx, entered);
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    const u32 list = kind_a_list(node);
    const u32 leader = leader_of(ctx, node);
    if (leader == 0) return;
    set(node, state_time, get(node, state_time) + dt);
    set(node, release_time, get(node, release_time) + dt);
    const u32 spread = gcall_virtual(ctx, node, MEMBER_OUTSIDE, member_position(ctx, leader), entry::kind1021_spread_dist2.get());
    const float release_after = entry::kind1021_release_time.get();
    if (get(node, release_time) >= release_after) gcall<entry::member_list_release_objects>(ctx, list);
    const u32 s = get(node, state);
    if (s >= STATES) {
        gcall<entry::kind1021_set_state>(ctx, node, FIRST_STATE);
        return;
    }
    L at = GUEST_LABEL_AT(kind1021_step, entry::kind1021_step_table, s);
    if (at == L::at_08980084) {
        if (get(node, state_time) >= entry::kind1021_spread_after.get() && spread != 0) {
            set(node, spread_seen, 1);
            gcall<entry::kind1021_set_state>(ctx, node, FIRST_STATE);
            return;
        }
        if (get(node, state_time) < release_after) return;
        at = L::at_08980058;
    }
    switch (at) {
    case L::at_0898001C:
    case L::at_08980078: gcall<entry::kind1021_set_state>(ctx, node, 1u); break;
    case L::at_08980040: gcall<entry::kind1021_set_state>(ctx, node, 2u); break;
    case L::at_08980058:
        gcall<entry::kind1021_set_state>(ctx, node, get(node, release_time) < entry::kind1021_objects_before.get() ? 3u : 1u);
        break;
    case L::at_0897FF3C:
    case L::at_08980084: label_fatal(ctx, at);
    }
}

// a0 node, a1 state: the state and its entry action from the image's table; nothing without a
// leader or an owner link.
GUEST_REGION(kind1021_set_state, 0x089800DC, 0x0898010C, 0x0898017C, 0x08980248) {
    using L = kind1021_set_state_label;
    const L entered = GUEST_LABEL(kind1021_set_state);
    // The entry actions read the node and the leader from saved registers nothing describes.
    if (entered != L::at_089800DC) label_fatal(ctx, entered);
    const u32 node = ctx.a0(), s = ctx.a1();
    const u32 leader = leader_of(ctx, node);
    if (leader == 0 || get(node, logic_node::receiver) == 0) return;
    set(node, state, s);
    set(node, state_time, 0.0f);
    if (s >= STATES) return;
    switch (const L at = GUEST_LABEL_AT(kind1021_set_state, entry::kind1021_set_state_table, s)) {
    case L::at_0898010C: break;  // a state without an entry action
    case L::at_0898017C: {
        GuestFrame frame(ctx, 16);
        const u32 d = frame.at(0);
        const u32 rot = gcall_virtual(ctx, first_base(leader), ORIENTATION);
        const Mat3 r = mat3_at(rot);
        vec3_put(d, Vec3{r.m[2], r.m[5], r.m[8]});
        const u32 stagger = get(node, spread_seen) ^ 1u;
        gcall_virtual(ctx, node, PLACE_MEMBERS, member_position(ctx, leader), d, 1u, 1u, FORMATION_SHAPE, stagger, 1u,
                      entry::kind1021_form_spacing.get());
        set(node, spread_seen, 0);
        break;
    }
    case L::at_08980248:
        set(node, release_time, 0.0f);
        gcall_virtual(ctx, node, ASSIGN_OBJECTS, 1u, member_position(ctx, leader), 1u, entry::kind1021_objects_dist2.get(),
                      entry::kind1021_objects_float_a.get(), entry::kind1021_objects_float_b.get());
        break;
    case L::at_089800DC: label_fatal(ctx, at);
    }
}

GUEST_STATIC_INIT(kind1021_statics, 0x089802A4, 0x08980364, -) {
    if (construct) store_scaled_colours(entry::kind1021_colours, entry::kind1021_colour_scale);
}
