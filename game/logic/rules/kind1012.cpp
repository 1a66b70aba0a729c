// Strategy kind 1012: three modes of its chain chosen from the leader's distance to the goal,
// the group's score and whether it stands formed; a phase word records that the group came near
// the goal or saw its target, which a ray from the leader's eye tests.
#include <cmath>
#include "game/engine/engine.h"
#include "game/objects/entries.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/planners/entries.h"
#include "game/logic/rules/kind_a.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/sides/entries.h"

namespace {
constexpr i32 KIND = 1012;
constexpr i32 MODE_GATHER = 0, MODE_MOVE = 1, MODE_ENGAGE = 2;
constexpr u32 MODES = 3;
constexpr u32 ID_NONE = 999;
constexpr u32 PHASE_APPROACH = 0, PHASE_NEAR = 1;
constexpr Field<float, 80> score_needed;  // of the member list
constexpr Field<u32, 60> target_member;   // of a table-F entry: an id of table J
constexpr Field<u32, 240> target_id;      // written by code outside this class
constexpr Field<u32, 244> phase;
constexpr Field<u8, 248> target_seen;

void set_mode(CpuContext& ctx, u32 node, i32 mode, u32 force, float hold) {
    gcall<entry::kind_a_set_mode>(ctx, node, (u32)mode, force, hold);
}
bool formed_or_ordered(CpuContext& ctx, u32 node, u32 list) {
    return get(node, kind_a::destination_ordered) != 0 || gcall<entry::member_group_in_formation>(ctx, list) != 0;
}
}  // namespace

// a0 node, a1 owner; v0 = the node.
GUEST_FUNCTION(kind1012_ctor, 0x08980774) {
    const u32 node = ctx.a0();
    gcall<entry::kind_a_base_ctor>(ctx, node, ctx.a1(), KIND);
    set(node, logic_node::vtable, u32{entry::kind1012_vtable});
    set(node, kind_a::since_destination, 0.0f);
    set(node, phase, PHASE_APPROACH);
    set(node, kind_a::chain, kind_a_new_chain(ctx, MODES));
    ctx.v0() = node;
}
GUEST_FUNCTION(kind1012_dtor, 0x089807D4) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1012_vtable, false); }
GUEST_FUNCTION(kind1012_delete, 0x089807FC) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1012_vtable, true); }

// a0 node: the target counts as seen when a ray from one unit in front of the leader's eye
// towards the target's member hits that member first. Once seen, it stays seen.
GUEST_FUNCTION(kind1012_check_sight, 0x08980834) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    const u32 id = get(node, target_id);
    if (list == 0 || id == ID_NONE) return;
    const u32 entry_f = id_table_find(entry::all_objects_table, id, true, Flavour::game);
    if (entry_f == 0 || get(entry_f, target_member) == ID_NONE) return;
    const u32 t = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, get(entry_f, target_member), 1u);
    if (t == 0) return;
    const float eye = entry::kind1012_eye_height.get();
    Vec3 l = vec3_at(gcall<entry::member_list_first_call>(ctx, list));
    l.y += eye;
    Vec3 d = vec3_at(member_position(ctx, t));
    d.y += eye;
    d = d - l;
    const float dd = dot3(d, d);
    float len = 0.0f;
    if (dd != 0.0f) {
        len = std::sqrt(dd);
        d = Vec3{d.x / len, d.y / len, d.z / len};
    }
    GuestFrame frame(ctx, 32 + query::size);
    const u32 start = frame.at(0), dir = frame.at(16), q = frame.at(32);
    vec3_put(start, l + d);
    vec3_put(dir, d);
    gcall<entry::query_init_b>(ctx, q, start, dir, 0u, len, 1u);
    const u32 hit = gcall<entry::raycast_world_and_objects>(ctx, q);
    if (get(hit, qresult::object_id) == id) set(node, target_seen, 1);
}

// a0 node, f12 seconds.
GUEST_FUNCTION(kind1012_update, 0x08980B0C) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    const u32 chain = get(node, kind_a::chain);
    kind_a_chain_tick(ctx, node, dt);
    gcall<entry::kind1012_run_mode>(ctx, node, (u32)get(chain, mode_chain::mode));
    gcall<entry::kind1012_decide>(ctx, node);
    gcall<entry::square_table_step>(ctx, chain);
    gcall<entry::kind_a_update_common>(ctx, node, dt);
}

// a0 node: members taken elsewhere or marked to leave go.
GUEST_FUNCTION(kind1012_prune_members, 0x08980B6C) {
    kind_a_prune_members(ctx, ctx.a0(), [&](u32 m, u32) {
        return gcall<entry::id_in_high_range>(ctx, m) != 0 || (get(m, member_state::flags) & member_state::LEAVES_GROUP) != 0 ||
               gcall<entry::companion_hash_set_match>(ctx, m) != 0 || get(m, member_state::assignment) != ID_NONE;
    });
}

// a0 node, a1 mode: the class's operation for it (modes 0..2).
GUEST_FUNCTION(kind1012_run_mode, 0x08980C6C) { kind_a_run_mode_slot(ctx, ctx.a0(), (i32)ctx.a1(), (i32)MODES); }

// a0 node: the phase, then the mode it asks for.
GUEST_FUNCTION(kind1012_decide, 0x08980CD0) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    if (list == 0) return;
    const float need = get(list, score_needed);
    const float score = gcall_f<entry::group_pressure_sum>(ctx, list);
    GuestFrame frame(ctx, 16);
    const u32 leader = frame.at(0);
    vec3_copy(leader, gcall<entry::member_list_first_call>(ctx, list));
    const float d2 = dist2(leader, gcall<entry::member_group_target_position>(ctx, list));
    gcall<entry::square_table_clear>(ctx, get(node, kind_a::chain));
    const float move_hold = entry::kind1012_move_hold.get();
    switch (get(node, phase)) {
    case PHASE_APPROACH:
        if (d2 < entry::kind1012_near_dist2.get() || get(node, target_seen) != 0) set(node, phase, PHASE_NEAR);
        if (formed_or_ordered(ctx, node, list)) set_mode(ctx, node, MODE_MOVE, 1, move_hold);
        break;
    case PHASE_NEAR:
        if (score >= need && d2 < entry::kind1012_engage_dist2.get()) set_mode(ctx, node, MODE_ENGAGE, 1, move_hold);
        else if (!formed_or_ordered(ctx, node, list)) set_mode(ctx, node, MODE_GATHER, 0, entry::kind1012_gather_hold.get());
        else set_mode(ctx, node, MODE_MOVE, 1, move_hold);
        break;
    default: break;
    }
}

GUEST_STATIC_INIT(kind1012_statics, 0x08980E9C, 0x08980F5C, -) {
    if (construct) store_scaled_colours(entry::kind1012_colours, entry::kind1012_colour_scale);
}
