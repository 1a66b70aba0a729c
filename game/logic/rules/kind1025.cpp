// Strategy kind 1025: keeps the group around an anchor object that the leader names. Members
// without an anchor link of their own leave; members off their slot around the anchor get a new
// place along the anchor's heading. Five states, chosen and entered through the image's two
// jump tables, hand the members objects around the anchor or ask the class for its own entry
// action, and the group's objects are released after a while.
#include "game/engine/engine.h"
#include "game/entities/companion/entries.h"
#include "game/objects/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/kind_a.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/math/transform.h"
#include "game/sides/entries.h"

namespace {
constexpr i32 KIND = 1025;
constexpr u32 ID_NONE = 999;
constexpr u32 STATES = 5;
constexpr u32 PLACE_SHAPE = 4;
constexpr VOff PLACE_OBJECT_MEMBER = 0x44_vb;  // (target, direction, shape, object, slot, flag A,
                                               //  flag B, f12 float A)
constexpr VOff ASSIGN_OBJECTS = 0x54_vb;       // (first member, point, flag, f12 f13 f14)
constexpr VOff ENTRY_ACTION = 0x5C_vb;         // ()
constexpr VOff MEMBER_MOTION = 0x38_vb;        // on a member: address of three floats
constexpr VOff ORIENTATION = 0x18_vb;          // on the first base: nine floats, rows of three
constexpr VOff OBJECT_ACTIVE = 0x3C_vb;        // on the id base: non-zero while active
constexpr Field<float, 40> life;               // on the first base
constexpr Field<u32, 284> anchor_link;         // of a member: its anchor's id, 999 = none
constexpr Field<float, 292> leader_anchor_float;
constexpr Field<u32, 240> state;
constexpr Field<float, 244> state_time;
constexpr Field<float, 248> release_time;
constexpr Field<u8, 252> placed_flag;
constexpr Field<float, 256> anchor_float;
constexpr Field<u32, 260> anchor_id;

u32 find_anchor(CpuContext& ctx, u32 node) {
    return gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, get(node, anchor_id), 1u);
}
bool object_live(CpuContext& ctx, u32 o) {
    return get(object_root_of(o, Flavour::shared), life) > 0.0f &&
           gcall_virtual(ctx, object_root_of(o, Flavour::id_vbase), OBJECT_ACTIVE) != 0;
}
// The group and its anchor, or false.
bool group_and_anchor(CpuContext& ctx, u32 node, u32& list, u32& anchor) {
    list = kind_a_list(node);
    anchor = list != 0 ? find_anchor(ctx, node) : 0u;
    return anchor != 0;
}
}  // namespace

// a0 node, a1 owner; v0 = the node.
GUEST_FUNCTION(kind1025_ctor, 0x0897CEC8) {
    const u32 node = ctx.a0();
    gcall<entry::kind_a_base_ctor>(ctx, node, ctx.a1(), KIND);
    set(node, logic_node::vtable, u32{entry::kind1025_vtable});
    set(node, state, 0u);
    set(node, state_time, 0.0f);
    set(node, release_time, 0.0f);
    set(node, placed_flag, 0);
    set(node, anchor_float, 0.0f);
    set(node, anchor_id, ID_NONE);
    ctx.v0() = node;
}
GUEST_FUNCTION(kind1025_dtor, 0x0897CF18) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1025_vtable, false); }
GUEST_FUNCTION(kind1025_delete, 0x0897CF40) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1025_vtable, true); }
GUEST_COPIES(kind1025_empty, 0x0897CF78, 0x0897CF80) {}

// a0 node; v0 = 1 once the leader's anchor is taken over, 0 without a leader (nothing changes).
GUEST_FUNCTION(kind1025_ready, 0x0897CF88) {
    const u32 node = ctx.a0();
    const u32 leader = kind_a_resolve_member(ctx, node, 0);
    if (leader != 0) {
        set(node, anchor_float, get(leader, leader_anchor_float));
        set(node, anchor_id, get(leader, anchor_link));
    }
    ctx.v0() = leader != 0 ? 1u : 0u;
}
GUEST_FUNCTION(kind1025_release, 0x0897D074) { gcall<entry::node_release_children>(ctx, ctx.a0()); }

// a0 node, f12 seconds: the timers and the release of the group's objects, then the state's
// block from the image's table.
GUEST_REGION(kind1025_step, 0x0897D090, 0x0897D0BC, 0x0897D0C0, 0x0897D138, 0x0897D14C, 0x0897D168, 0x0897D174, 0x0897D180) {
    using L = kind1025_step_label;
    const L entered = GUEST_LABEL(kind1025_step);
    // The blocks read the node and the timers from saved registers nothing describes: they are
    // entered only through the table below.
    if (entered != L::at_0897D090) label_fatal(ctx, entered);
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    u32 list = 0, anchor = 0;
    if (!group_and_anchor(ctx, node, list, anchor)) return;
    set(node, release_time, get(node, release_time) + dt);
    set(node, state_time, get(node, state_time) + dt);
    const bool release_due = get(node, release_time) >= entry::kind1025_release_time.get();
    if (release_due) gcall<entry::member_list_release_objects>(ctx, list);
    const u32 s = get(node, state);
    if (s >= STATES) return;
    const float threshold = entry::kind1025_choice_threshold.get();
    switch (const L at = GUEST_LABEL_AT(kind1025_step, entry::kind1025_step_table, s)) {
    case L::at_0897D0BC:
    case L::at_0897D0C0: break;  // states that wait
    case L::at_0897D138:
        gcall<entry::kind1025_set_state>(ctx, node, get(node, release_time) < threshold ? 2u : 1u);
        break;
    case L::at_0897D14C: gcall<entry::kind1025_set_state>(ctx, node, release_due ? 2u : 1u); break;
    case L::at_0897D168: gcall<entry::kind1025_set_state>(ctx, node, 1u); break;
    case L::at_0897D174: gcall<entry::kind1025_set_state>(ctx, node, 3u); break;
    case L::at_0897D180:
        if (get(node, state_time) >= entry::kind1025_choice_after.get())
            gcall<entry::kind1025_set_state>(ctx, node, get(node, release_time) > threshold ? 2u : 1u);
        break;
    case L::at_0897D090: label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(kind1025_update, 0x0897D1C8) { gcall<entry::kind_a_update_common>(ctx, ctx.a0(), ctx.getf(12)); }

// a0 node: a lost or dead anchor lets the whole group go; then members without an anchor link
// or taken elsewhere leave.
GUEST_FUNCTION(kind1025_prune_members, 0x0897D1E4) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    if (list == 0) return;
    const u32 anchor = find_anchor(ctx, node);
    if (anchor == 0 || !object_live(ctx, anchor)) gcall<entry::member_list_drop_members>(ctx, list);
    for (u32 i = 0; i < member_list::MAX_MEMBERS && i < get(list, member_list::count); ++i) {
        const u32 m = kind_a_resolve_member(ctx, node, i);
        if (m == 0) continue;
        if (gcall<entry::id_in_high_range>(ctx, m) != 0 || get(m, member_state::detached) != 0 ||
            get(m, member_state::assignment) != ID_NONE || get(m, anchor_link) == ID_NONE)
            gcall<entry::member_list_prune>(ctx, list, root_id(m, Flavour::id_vbase));
    }
}

// a0 node: every live member whose goal (its move target, else where it stands) is off its slot
// around the anchor is placed anew along the anchor's heading; a slow member gets a random
// float for the placement, a moving one 0.
GUEST_FUNCTION(kind1025_place_around_anchor, 0x0897D348) {
    const u32 node = ctx.a0();
    u32 list = 0, anchor = 0;
    if (!group_and_anchor(ctx, node, list, anchor)) return;
    u32 n = get(list, member_list::count);
    if (n > member_list::MAX_MEMBERS) n = member_list::MAX_MEMBERS;
    GuestFrame frame(ctx, 32);
    const u32 spot = frame.at(0), heading = frame.at(16);
    for (u32 i = 0; i < n; ++i) {
        const u32 m = kind_a_resolve_member(ctx, node, i);
        if (m == 0 || !object_live(ctx, m)) continue;
        vec3_copy(spot, entry::vec3_zero);
        const u32 receiver = get(m, member::receiver);
        const bool has_target = receiver != 0 && gcall<entry::receiver_child_1001_point>(ctx, receiver, spot) != 0;
        const u32 rot = gcall_virtual(ctx, object_root_of(anchor, Flavour::shared), ORIENTATION);
        const Mat3 r = mat3_at(rot);
        vec3_put(heading, Vec3{r.m[2], 0.0f, r.m[8]});
        const Vec3 v = vec3_at(gcall_virtual(ctx, m, MEMBER_MOTION));
        float w = 0.0f;
        const float slow = entry::kind1025_slow_speed2.get();
        if (dot3(v, v) < slow) {
            const float low = entry::kind1025_random_low.get();
            w = u32_to_f32(game_rng_draw(entry::rng_main)) * entry::kind1025_rng_scale.get() * (slow - low) + low;
        }
        const u32 p = has_target ? spot : member_position(ctx, m);
        const u32 at = member_position(ctx, anchor);
        if (gcall<entry::formation_point_at_slot>(ctx, list + member_list::formation, p, at, heading) != 1)
            gcall_virtual(ctx, node, PLACE_OBJECT_MEMBER, at, heading, PLACE_SHAPE, m, 0u, 0u, 1u, w);
    }
    set(node, placed_flag, 0);
}

// a0 node, a1 state: the state and its entry action from the image's table; nothing without
// the group or its anchor.
GUEST_REGION(kind1025_set_state, 0x0897D708, 0x0897D734, 0x0897D78C, 0x0897D7A4) {
    using L = kind1025_set_state_label;
    const L entered = GUEST_LABEL(kind1025_set_state);
    // The entry actions read the node and the anchor from saved registers nothing describes.
    if (entered != L::at_0897D708) label_fatal(ctx, entered);
    const u32 node = ctx.a0(), s = ctx.a1();
    u32 list = 0, anchor = 0;
    if (!group_and_anchor(ctx, node, list, anchor)) return;
    set(node, state, s);
    set(node, state_time, 0.0f);
    if (s >= STATES) return;
    switch (const L at = GUEST_LABEL_AT(kind1025_set_state, entry::kind1025_set_state_table, s)) {
    case L::at_0897D734: break;  // a state without an entry action
    case L::at_0897D78C: gcall_virtual(ctx, node, ENTRY_ACTION); break;
    case L::at_0897D7A4: {
        set(node, release_time, 0.0f);
        const u32 anchor_at = member_position(ctx, anchor);
        gcall_virtual(ctx, node, ASSIGN_OBJECTS, 1u, anchor_at, 1u, get(node, anchor_float),
                      entry::kind1025_objects_float_a.get(), entry::kind1025_objects_float_b.get());
        break;
    }
    case L::at_0897D708: label_fatal(ctx, at);
    }
}

GUEST_STATIC_INIT(kind1025_statics, 0x0897D7FC, 0x0897D8BC, -) {
    if (construct) store_scaled_colours(entry::kind1025_colours, entry::kind1025_colour_scale);
}
