// The group strategy base: construction and teardown of its timers, id set and member groups,
// and the small operations every strategy shares: handing children back, ordering one member to
// a point, signalling the leader, changing mode, and resetting or re-centring the group.
#include "game/effects/render/entries.h"
#include "game/engine/engine.h"
#include "game/entities/companion/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/planners/entries.h"
#include "game/logic/rules/kind_a.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/sides/entries.h"

namespace {
constexpr u16 MSG_LEADER_SET = 0x8056;
constexpr u16 MSG_LEADER_CLEAR = 0x8058;

// The member at `index` of the node's group, resolved in the member table, or 0.
u32 resolve_member(CpuContext& ctx, u32 node, u32 index) {
    const u32 owner = get(node, kind_a::owner);
    if (owner == 0) return 0;
    const u32 id = gcall<entry::receiver_owner_list_id>(ctx, owner, index);
    return gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, id, 1u);
}

void teardown(CpuContext& ctx, u32 node) {
    set(node, logic_node::vtable, u32{entry::kind_a_base_vtable});
    if (const u32 chain = get(node, kind_a::chain)) {
        gcall<entry::square_table_free>(ctx, chain);
        gcall<entry::cxx_operator_delete>(ctx, chain);
    }
    gcall<entry::advance_planner_dtor>(ctx, node + kind_a::group_b);
    gcall<entry::advance_planner_dtor>(ctx, node + kind_a::group_a);
    gcall<entry::spot_planner_dtor>(ctx, node + kind_a::id_set);
    set(node, logic_node::vtable, u32{entry::node_base_vtable});
}
}  // namespace

u32 kind_a_resolve_member(CpuContext& ctx, u32 node, u32 index) { return resolve_member(ctx, node, index); }

bool kind_a_object_active(CpuContext& ctx, u32 obj) {
    constexpr VOff ACTIVE = 0x3C_vb;  // on the id base
    return gcall_virtual(ctx, object_root_of(obj, Flavour::id_vbase), ACTIVE) != 0;
}

float kind_a_object_life(u32 obj) {
    constexpr u32 LIFE = 40;  // float on the first base
    return rdf(object_root_of(obj, Flavour::shared) + LIFE);
}

bool kind_a_object_live(CpuContext& ctx, u32 obj) { return kind_a_object_active(ctx, obj) && kind_a_object_life(obj) > 0.0f; }

void kind_a_derived_teardown(CpuContext& ctx, u32 node, u32 vtable, bool free_storage) {
    set(node, logic_node::vtable, vtable);
    gcall<entry::kind_a_base_dtor>(ctx, node);
    if (free_storage) gcall<entry::cxx_operator_delete>(ctx, node);
}

u32 kind_a_new_chain(CpuContext& ctx, u32 modes) {
    const u32 chain = gcall<entry::cxx_operator_new>(ctx, mode_chain::size);  // never 0: a failure is fatal
    gcall<entry::square_table_init>(ctx, chain, modes);
    return chain;
}

void kind_a_strategy_ctor(CpuContext& ctx, u32 node, u32 owner, i32 kind, u32 vtable, u32 modes) {
    gcall<entry::kind_a_base_ctor>(ctx, node, owner, kind);
    set(node, logic_node::vtable, vtable);
    set(node, kind_a::chain, kind_a_new_chain(ctx, modes));
}

void kind_a_run_mode_slot(CpuContext& ctx, u32 node, i32 mode, i32 modes_with_slots) {
    static constexpr VOff slots[3] = {0x34_vb, 0x38_vb, 0x3C_vb};
    if (mode >= 0 && mode < modes_with_slots && mode < 3) gcall_virtual(ctx, node, slots[mode]);
}

void kind_a_chain_tick(CpuContext& ctx, u32 node, float dt) { gcall<entry::countdown_tick>(ctx, get(node, kind_a::chain), dt); }

// a0 node, a1 owner, a2 kind; v0 = the node.
GUEST_FUNCTION(kind_a_base_ctor, 0x08979594) {
    const u32 node = ctx.a0(), owner = ctx.a1();
    gcall<entry::kind_c_base_ctor>(ctx, node, owner, ctx.a2());
    set(node, logic_node::vtable, u32{entry::kind_a_base_vtable});
    gcall<entry::spot_planner_ctor>(ctx, node + kind_a::id_set);
    gcall<entry::advance_planner_ctor>(ctx, node + kind_a::group_a);
    gcall<entry::advance_planner_ctor>(ctx, node + kind_a::group_b);
    // The first re-slot comes at a random point of its interval: one draw of the generator.
    const float span = entry::kind_a_reslot_interval.get();
    const float start = u32_to_f32(game_rng_draw(entry::rng_main)) * entry::kind_a_rng_scale.get() * span;
    vec3_copy(node + kind_a::last_destination, entry::vec3_zero);
    set(node, kind_a::owner, owner);
    set(node, kind_a::announce_countdown, entry::kind_a_announce_first.get());
    set(node, kind_a::since_reslot, start);
    set(node, kind_a::chain, 0u);
    set(node, kind_a::formation_ordered, 0);
    set(node, kind_a::destination_ordered, 0);
    set(node, kind_a::roles_assigned, 0);
    set(node, kind_a::forming_time, 0.0f);
    set(node, kind_a::since_destination, 0.0f);
    set(node, kind_a::announcing, 0);
    ctx.v0() = node;
}

// a0 node: the base-object and complete-object destructors (the same routine twice).
GUEST_COPIES(kind_a_base_dtor, 0x0897968C, 0x08979724) { teardown(ctx, ctx.a0()); }

// a0 node: destroyed, then its storage freed.
GUEST_FUNCTION(kind_a_base_delete, 0x089797BC) {
    const u32 node = ctx.a0();
    teardown(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

GUEST_FUNCTION(kind_a_base_true, 0x0897985C) { ctx.v0() = 1; }

// a0 node: every child is detached and handed back to the owner, first to last.
GUEST_FUNCTION(node_release_children, 0x08979864) {
    node_children_hand_back(ctx, ctx.a0(), get(ctx.a0(), kind_a::owner));
}

void node_children_hand_back(CpuContext& ctx, u32 node, u32 owner) {
    LoopBound bound("group node children", logic_node::WALK_LIMIT);
    for (u32 c = get(node, logic_node::first_child); c != 0;) {
        bound.step();
        const u32 next = get(c, logic_node::next_sibling);
        gcall<entry::node_detach_child>(ctx, node, c);
        receiver_release_node(ctx, owner, c);
        c = next;
    }
}

// a0 node, a1 member index, a2 target (three floats), a3 flag A, t0 object id, t1 flag B,
// f12 float A, f13 float B: a move order to that member unless it already goes or stands there.
GUEST_FUNCTION(kind_a_order_member, 0x0897928C) {
    const u32 node = ctx.a0(), index = ctx.a1(), target = ctx.a2(), object_id = ctx.r[R_T0];
    const u8 flag_a = (u8)ctx.a3(), flag_b = (u8)ctx.r[R_T1];
    const float float_a = ctx.getf(12), float_b = ctx.getf(13);
    const u32 m = resolve_member(ctx, node, index);
    if (m == 0) return;
    const u32 receiver = get(m, member::receiver);
    if (receiver == 0) return;
    if (gcall<entry::id_in_high_range>(ctx, m) != 0) return;
    const float near2 = entry::kind_a_arrive_dist2.get();
    {
        GuestFrame frame(ctx, 12);
        if (gcall<entry::receiver_child_1001_point>(ctx, receiver, frame.at(0)) == 1 && dist2(frame.at(0), target) < near2)
            return;
    }
    if (dist2(member_position(ctx, m), target) < near2) return;
    const u32 msg = move_order_new(ctx, target, flag_a, flag_b, object_id, float_a, float_b);
    if (msg == 0) return;  // an empty pool gives nothing to post
    gcall<entry::msg_receiver_post>(ctx, receiver, msg);
    gcall<entry::netmsg_release>(ctx, msg);
}

// a0 node, a1 byte: an empty message to member 0 (0x8056 when set, 0x8058 when clear).
GUEST_FUNCTION(kind_a_signal_leader, 0x089794F0) {
    const u32 node = ctx.a0();
    const bool on = (ctx.a1() & 0xFFu) != 0;
    const u32 leader = resolve_member(ctx, node, 0);
    if (leader == 0) return;
    const u32 msg = gcall<entry::netmsg_acquire>(ctx, on ? MSG_LEADER_SET : MSG_LEADER_CLEAR, 0u, 0u, 0u);
    if (msg == 0) return;  // an empty pool gives nothing to post
    if (const u32 receiver = get(leader, member::receiver)) gcall<entry::msg_receiver_post>(ctx, receiver, msg);
    gcall<entry::netmsg_release>(ctx, msg);
}

// a0 node, a1 mode, a2 byte: force, f12 seconds of hold: the chain's mode, then the re-plan.
GUEST_FUNCTION(kind_a_set_mode, 0x0897B0DC) {
    const u32 node = ctx.a0();
    const u32 taken = gcall<entry::square_table_set_state>(ctx, get(node, kind_a::chain), ctx.a1(), ctx.a2() & 0xFFu, ctx.getf(12));
    if (taken != 0) gcall_virtual(ctx, node, kind_a::REPLAN);
}

// a0 node: the group's order state cleared, so the next activation gives its orders again.
GUEST_FUNCTION(kind_a_reset_group, 0x0897B128) {
    const u32 node = ctx.a0();
    if (const u32 list = kind_a_list(node)) {
        if (get(list, member_list::reform) != 0) set(list, member_list::reform, 0);
        set(list, member_list::byte_75, 0);
        set(list, member_list::byte_76, 0);
        gcall<entry::member_group_set_formation_override>(ctx, list, 0u);
    }
    set(node, kind_a::roles_assigned, 0);
    set(node, kind_a::formation_ordered, 0);
    set(node, kind_a::destination_ordered, 0);
    gcall<entry::advance_planner_reset>(ctx, node + kind_a::group_a);
    set(node + kind_a::group_a, member_group::abort, 0);
    set(node + kind_a::id_set, node_id_set::waiting, 0);
}

// a0 node: the group's centre becomes member 0's position.
GUEST_FUNCTION(kind_a_centre_on_leader, 0x0897B1A0) {
    const u32 list = kind_a_list(ctx.a0());
    if (list == 0) return;
    vec3_copy(list + member_list::centre, gcall<entry::member_list_first_call>(ctx, list));
}

// The source file's colour constants.
GUEST_STATIC_INIT(kind_a_base_statics, 0x0897B208, 0x0897B2C8, -) {
    if (construct) store_scaled_colours(entry::kind_a_colours, entry::kind_a_colour_scale);
}
