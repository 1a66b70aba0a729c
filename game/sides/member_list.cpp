// The member list of a member group: five id slots (slot 0 the leader), each with a float, a
// byte and a slot object that travel with its id when members are removed; the link each member
// keeps back to its group; the group's kind word with its timer; the four pressure floats.
#include "game/objects/entries.h"
#include "game/sides/member_group.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"

namespace {
using namespace member_group;

u32 group_id(u32 g) { return get(g, oroot::id); }
void link_member(CpuContext& ctx, u32 m, bool in, u32 group, u32 slot) {
    gcall<entry::soldier_link_set>(ctx, m, in ? 1u : 0u, group, slot);
}
void unlink_member(CpuContext& ctx, u32 m) { link_member(ctx, m, false, OBJECT_ID_NONE, 0u); }

void slot_clear(u32 g, u32 i) {
    wr32(g + member_list::ids + 4 * i, OBJECT_ID_NONE);
    wrf(g + member_list::slot_floats + 4 * i, 0.0f);
    wr8(g + member_list::slot_bytes + i, 0);
    wr32(g + member_list::objects + 4 * i, 0);
}
// Slot i's float, byte and slot object go to slot i - 1; slot i is left empty (its id too).
void slot_move_down(u32 g, u32 i) {
    wrf(g + member_list::slot_floats + 4 * (i - 1), rdf(g + member_list::slot_floats + 4 * i));
    wr8(g + member_list::slot_bytes + (i - 1), rd8(g + member_list::slot_bytes + i));
    wr32(g + member_list::objects + 4 * (i - 1), rd32(g + member_list::objects + 4 * i));
    slot_clear(g, i);
}
void release_slot_object(CpuContext& ctx, u32 g, u32 i) {
    const u32 obj = rd32(g + member_list::objects + 4 * i);
    if (obj == 0) return;
    gcall_virtual(ctx, obj, SLOT_OBJECT_RELEASE, 0u);
    wr32(g + member_list::objects + 4 * i, 0);
    set(g, member_list::objects_changed, u8{0});
}

// The kind-1017 step of a removal: v0 says whether the links of the members that move down are
// still written. Removing the leader unlinks every member and empties the other slots (their
// slot objects stay unreleased), so the removal ends with an empty group.
u32 leader_left(CpuContext& ctx, u32 g, u32 x) {
    const u32 leader_id = group_slot_id(g, 0);
    if (group_resolve(ctx, leader_id) == 0) return 1;
    if (x != leader_id) {
        if (const u32 m = group_resolve(ctx, x)) unlink_member(ctx, m);
        return 1;
    }
    for (u32 i = 0; i < group_slots_in_use(g); ++i) {
        const u32 m = group_resolve(ctx, group_slot_id(g, i));
        if (m == 0) continue;
        if (i > 0) slot_clear(g, i);
        unlink_member(ctx, m);
    }
    return 0;
}

// Clears the member's order field that the group's kind names, through the image's table.
void clear_member_order(CpuContext& ctx, u32 g, u32 m);

void prune(CpuContext& ctx, u32 g, u32 x) {
    if (get(g, member_list::count) == 0) {
        set(g, member_list::count, 0u);
        set(g, member_list::reform, u8{1});
        return;
    }
    bool notify = true, shifting = false, found = false;
    for (u32 i = 0; i < group_slots_in_use(g); ++i) {
        if (shifting) {
            const u32 moved = group_slot_id(g, i);
            wr32(g + member_list::ids + 4 * (i - 1), moved);
            if (notify)
                if (const u32 m = group_resolve(ctx, moved)) link_member(ctx, m, true, group_id(g), i - 1);
            slot_move_down(g, i);
            continue;  // slot i now holds 999, never the id looked for
        }
        if (group_slot_id(g, i) != x) continue;
        if (const u32 m = group_resolve(ctx, x)) {
            if (member_alive(m)) {
                clear_member_order(ctx, g, m);
                const u32 node = get(m, unit_of_group::behaviour_node);
                if (gcall<entry::id_in_high_range>(ctx, m) == 0 && node != 0 && get(node, unit_node::word12) != 0)
                    gcall<entry::soldier_companion_post_8059>(ctx, m);
            }
            if (get(g, member_list::tracked_kind) == (i32)KIND_LEADER_BOUND) notify = leader_left(ctx, g, x) != 0;
            else unlink_member(ctx, m);
        }
        release_slot_object(ctx, g, i);
        shifting = found = true;
    }
    // Only a removal that found its id shortens the list: an absent id leaves the last member in
    // place (the image's code dropped it from the count while its link still named the group).
    const u32 n = get(g, member_list::count);
    if (!notify || n == 0) set(g, member_list::count, 0u);
    else if (found) set(g, member_list::count, n - 1);
    set(g, member_list::reform, u8{1});
}

void insert_at(CpuContext& ctx, u32 g, u32 id, bool even_unresolved, i32 position) {
    const u32 m = group_resolve(ctx, id);
    const u32 n = get(g, member_list::count);
    if (n >= MAX_MEMBERS) return;
    if (m == 0 && !even_unresolved) return;
    u32 p = n;
    if (position >= 0 && (u32)position < n) {
        p = (u32)position;
        for (u32 j = n; j > p; --j) wr32(g + member_list::ids + 4 * j, group_slot_id(g, j - 1));
    }
    wr32(g + member_list::ids + 4 * p, id);
    if (m != 0) link_member(ctx, m, true, group_id(g), n);
    set(g, member_list::count, n + 1);
    set(g, member_list::reform, u8{1});
}
}  // namespace

// a0 group, a1 slot index (unsigned): v0 = its id, 999 at or above the count.
GUEST_FUNCTION(list_id_at, 0x08A17758) {
    const u32 g = ctx.a0(), i = ctx.a1();
    ctx.v0() = i < group_slots_in_use(g) ? group_slot_id(g, i) : OBJECT_ID_NONE;
}

// a0 group, a1 slot index (unsigned): v0 = its slot object, 0 at or above the count.
GUEST_FUNCTION(list_id2_at, 0x08A18554) {
    const u32 g = ctx.a0(), i = ctx.a1();
    ctx.v0() = i < group_slots_in_use(g) ? rd32(g + member_list::objects + 4 * i) : 0u;
}

// a0 group: v0 = 1 when it has no members.
GUEST_FUNCTION(member_list_is_empty, 0x08A17CDC) { ctx.v0() = get(ctx.a0(), member_list::count) == 0 ? 1u : 0u; }

// a0 group, a1 id: v0 = the first slot holding it, -1 when none does.
GUEST_FUNCTION(member_list_index_of, 0x08A18518) {
    const u32 g = ctx.a0();
    ctx.v0() = 0xFFFFFFFFu;
    for (u32 i = 0; i < group_slots_in_use(g); ++i)
        if (group_slot_id(g, i) == ctx.a1()) {
            ctx.v0() = i;
            return;
        }
}

// a0 group, a1 id, a2 byte: take it even when it resolves to nothing, a3 position (signed; one
// outside the members appends). Only the ids move up; the member's link names the slot the
// count had before the insert.
GUEST_REGION(member_list_insert_at, 0x08A18578, 0x08A185D0) {
    using L = member_list_insert_at_label;
    switch (const L at = GUEST_LABEL(member_list_insert_at)) {
    case L::at_08A18578:
        insert_at(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, (i32)ctx.a3());
        break;
    case L::at_08A185D0:  // inside the insert step: what the registers hold is not described
        label_fatal(ctx, at);
    }
}

// a0 group, a1 id: takes the member out; the later slots move down with their data.
GUEST_REGION(member_list_prune, 0x08A1873C, 0x08A187AC, 0x08A187E4, 0x08A18888, 0x08A188A8, 0x08A188B4) {
    using L = member_list_prune_label;
    switch (const L at = GUEST_LABEL(member_list_prune)) {
    case L::at_08A1873C:
        prune(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A187AC:  // inside the slot loop: the loop's registers are not described
    case L::at_08A187E4:
    case L::at_08A18888:
    case L::at_08A188A8:
    case L::at_08A188B4:
        label_fatal(ctx, at);
    }
}

// a0 group, a1 member (0 allowed): for kinds 1012..1029 the image's table picks one of five
// actions on the member's order fields.
GUEST_REGION(group_clear_member_order, 0x08A18670, 0x08A186A4, 0x08A186B0, 0x08A186BC, 0x08A186C8, 0x08A186D4) {
    using L = group_clear_member_order_label;
    switch (const L at = GUEST_LABEL(group_clear_member_order)) {
    case L::at_08A18670:
        clear_member_order(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A186A4:  // the table's targets: which register holds the member is not described
    case L::at_08A186B0:
    case L::at_08A186BC:
    case L::at_08A186C8:
    case L::at_08A186D4:
        label_fatal(ctx, at);
    }
}

namespace {
void clear_member_order(CpuContext& ctx, u32 g, u32 m) {
    using L = group_clear_member_order_label;
    if (m == 0) return;
    const u32 k = (u32)get(g, member_list::tracked_kind) - KIND_ORDERS_FIRST;
    if (k >= ORDER_ACTIONS) return;
    switch (const L at = GUEST_LABEL_AT(group_clear_member_order, entry::member_order_clear_actions, k)) {
    case L::at_08A186A4: set(m, unit_of_group::order_e, OBJECT_ID_NONE); break;
    case L::at_08A186B0: set(m, unit_of_group::order_c, OBJECT_ID_NONE); break;
    case L::at_08A186BC: set(m, unit_of_group::order_a, OBJECT_ID_NONE); break;
    case L::at_08A186C8:
        set(m, unit_of_group::order_b, OBJECT_ID_NONE);
        set(m, unit_of_group::order_d, 0u);
        break;
    case L::at_08A186D4: break;
    case L::at_08A18670:  // the routine's own entry is no action of the table
        label_fatal(ctx, at);
    }
}
}  // namespace

// a0 group, a1 id being removed: v0 = whether the removal goes on writing member links.
GUEST_REGION(member_list_leader_left, 0x08A18960, 0x08A189E0) {
    using L = member_list_leader_left_label;
    switch (GUEST_LABEL(member_list_leader_left)) {
    case L::at_08A18960:
        ctx.v0() = leader_left(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A189E0:  // the epilogue: the flag is already in v0
        break;
    }
}

// a0 group: removes the member of slot 0, 1, 2 … while the count (read again each time) is
// above the slot; since removals move the later members down, members of slots 0, 2 and 4 go
// and the others stay, as the image's callers expect.
GUEST_FUNCTION(member_list_drop_members, 0x08A186DC) {
    const u32 g = ctx.a0();
    for (u32 i = 0; i < group_slots_in_use(g); ++i) prune(ctx, g, group_slot_id(g, i));
}

// a0 group, a1 member or 0, a2 slot: removes a member that is gone (the slot's id) or no longer
// alive (its own id).
GUEST_REGION(member_drop_if_dead, 0x08A17A38, 0x08A17A7C, 0x08A17A90) {
    using L = member_drop_if_dead_label;
    switch (const L at = GUEST_LABEL(member_drop_if_dead)) {
    case L::at_08A17A38: {
        const u32 g = ctx.a0(), m = ctx.a1(), i = ctx.a2();
        if (m == 0) prune(ctx, g, i < group_slots_in_use(g) ? group_slot_id(g, i) : OBJECT_ID_NONE);
        else if (!member_alive(m)) prune(ctx, g, root_id(m, Flavour::id_vbase));
        break;
    }
    case L::at_08A17A7C:  // the epilogue: nothing is left to do
        break;
    case L::at_08A17A90:  // the shared removal call: which register holds the id is not described
        label_fatal(ctx, at);
    }
}

// a0 group: every slot's slot object is released and its word cleared.
GUEST_REGION(member_list_release_objects, 0x08A176D8, 0x08A17714) {
    using L = member_list_release_objects_label;
    switch (const L at = GUEST_LABEL(member_list_release_objects)) {
    case L::at_08A176D8: {
        const u32 g = ctx.a0();
        for (u32 i = 0; i < group_slots_in_use(g); ++i) release_slot_object(ctx, g, i);
        break;
    }
    case L::at_08A17714:  // the loop test: the loop's registers are not described
        label_fatal(ctx, at);
    }
}

// a0 group: v0 = the leader's team, 0 without a leader.
GUEST_FUNCTION(member_list_first_team, 0x08A17CE8) {
    const u32 g = ctx.a0();
    const u32 m = group_resolve(ctx, get(g, member_list::count) != 0 ? group_slot_id(g, 0) : OBJECT_ID_NONE);
    ctx.v0() = m != 0 ? gcall<entry::object_team_get>(ctx, object_root_of(m, Flavour::id_vbase), 0u) : 0u;
}

// a0 group: v0 = the address of the leader's position, read through the group's logic node.
// A group whose node does not exist yet (built before the node graph loaded) has no leader
// here: the default vector, as for a leader that resolves to nothing.
GUEST_FUNCTION(member_list_first_call, 0x08A17D38) {
    const u32 node = get(ctx.a0(), member_list::owner);
    const u32 g = node != 0 ? get(node, logic_receiver::owner) : 0u;
    const u32 m = g != 0 ? group_resolve(ctx, get(g, member_list::count) != 0 ? group_slot_id(g, 0) : OBJECT_ID_NONE) : 0u;
    ctx.v0() = m != 0 ? gcall_virtual(ctx, member_body(m), unit_of_group::BODY_POSITION) : u32{entry::vec3_zero};
}

// a0 group, a1 kind: v0 = the kind before; its timer restarts only when the kind changes.
GUEST_FUNCTION(set_tracked_value, 0x08A17894) {
    const u32 g = ctx.a0();
    const i32 before = get(g, member_list::tracked_kind);
    if ((i32)ctx.a1() != before) set(g, member_list::kind_time, 0.0f);
    set(g, member_list::tracked_kind, (i32)ctx.a1());
    ctx.v0() = (u32)before;
}

// a0 group, a1 quadrant: f0 = its pressure. The group holds four: any other index answers 0.
GUEST_FUNCTION(group_pressure_at, 0x08A17D9C) {
    ctx.setf(0, ctx.a1() < 4 ? rdf(ctx.a0() + member_list::scores + 4 * ctx.a1()) : 0.0f);
}

// a0 group: f0 = the four pressures added in quadrant order.
GUEST_FUNCTION(group_pressure_sum, 0x08A17DAC) {
    float s = 0.0f;
    for (u32 i = 0; i < 4; ++i) s += rdf(ctx.a0() + member_list::scores + 4 * i);
    ctx.setf(0, s);
}

// a0 group: v0 = the quadrant with the greatest pressure above 0 (the lower one on a tie), -1
// when none is above 0.
GUEST_FUNCTION(weights4_argmax, 0x08A17DD8) {
    i32 best = -1;
    float top = 0.0f;
    for (u32 i = 0; i < 4; ++i) {
        const float v = rdf(ctx.a0() + member_list::scores + 4 * i);
        if (v > top) {
            top = v;
            best = (i32)i;
        }
    }
    ctx.v0() = (u32)best;
}
