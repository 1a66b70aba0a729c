// Node kind 1004: its owner roams between destinations picked by the session's game type, runs
// after a target it senses, stays near that target for a while and wanders a little around
// itself before staying again. The node moves nothing itself: every move is a kind-1001 child
// made from a move order, and a kind-1002 child fights beside the chase, the stay and the
// wander. Which state runs which case is the content of three jump tables of the image.
#include <cmath>
#include "game/engine/engine.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/behaviour/roam_nodes.h"
#include "game/logic/core/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/navigation/graph_query.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"

namespace {
namespace k4 = kind1004;
using UL = kind1004_update_label;
using SL = kind1004_set_state_label;

constexpr i32 GAME_TYPE_SIDES = 3, GAME_TYPE_MEMBERS = 5;

u32 draw() { return game_rng_draw(entry::rng_main); }
float unit_draw() { return entry::kind1004_draw_scale.get() * u32_to_f32(draw()); }

u32 owner_of(CpuContext& ctx, u32 node) { return target_node_owner(ctx, node); }
u32 find_target(CpuContext& ctx, u32 id) { return roam_find_target(ctx, id); }
u32 move_child(CpuContext& ctx, u32 node) { return roam_move_child(ctx, node); }
void set_state(CpuContext& ctx, u32 node, u32 next) { gcall<entry::kind1004_set_state>(ctx, node, next); }
u32 order_to(CpuContext& ctx, u32 node, Vec3 point) {
    return roam_order_to(ctx, node, point, 0, entry::kind1004_order_param.get());
}
void end_order(CpuContext& ctx, u32 node) { roam_end_order(ctx, node); }

// ---- Target refresh ----------------------------------------------------------------------------

bool target_keeps(CpuContext& ctx, u32 owner, u32 target) {
    if (!obj_alive(target)) return false;
    if (get(owner, roamer::zone_id) == OBJECT_ID_NONE) return true;
    const u32 receiver = get(owner, member::receiver);
    if (receiver == 0) return true;
    const u32 sensing = get(receiver, logic_receiver::sensor_set);
    if (sensing == 0) return true;
    return gcall<entry::owner_area_a_contains>(ctx, sensing, owner, target) != 0 ||
           gcall<entry::owner_area_b_contains>(ctx, sensing, owner, target) != 0;
}

// The squared near and far ranges around a vehicle, scaled by the diagonal of its box; false
// when the vehicle or its box cannot be found.
bool vehicle_ranges(u32 node, u32 id) {
    float diagonal = 0.0f;
    if (!vehicle_box_diagonal(id, diagonal)) return false;
    const float s = entry::kind1004_size_scale.get() * diagonal;
    const float near = s + entry::kind1004_near_offset.get(), far = s + entry::kind1004_far_offset.get();
    set(node, k4::near_range, near * near);
    set(node, k4::far_range, far * far);
    return true;
}

void default_ranges(u32 node) {
    set(node, k4::near_range, entry::kind1004_near_default.get());
    set(node, k4::far_range, entry::kind1004_far_default.get());
}

void refresh_target(CpuContext& ctx, u32 node) {
    const u32 controller = get(node, kind_b::controller);
    const u32 owner = owner_of(ctx, node);
    if (owner == 0) return;
    if (const u32 id = get(node, k4::target_id); id != OBJECT_ID_NONE) {
        const u32 target = find_target(ctx, id);
        if (target == 0 || !target_keeps(ctx, owner, target)) set(node, k4::target_id, OBJECT_ID_NONE);
    }
    if (get(node, k4::target_id) != OBJECT_ID_NONE) return;
    // A controller without a sensing record senses nothing.
    const u32 sensing = get(controller, logic_receiver::sensor_set);
    if (sensing == 0) return;
    const u32 sensor = get(sensing, roam_sensing::sensor);
    if (const u32 seen = gcall<entry::nearest_high_sighting_8002>(ctx, sensor)) {
        set(node, k4::target_id, get(seen, percept::source_id));
        default_ranges(node);
        return;
    }
    const u32 seen = gcall<entry::nearest_high_sighting_other>(ctx, sensor);
    if (seen == 0) return;
    const u32 id = get(seen, percept::source_id);
    set(node, k4::target_id, id);
    const u32 type = get(seen, percept::kind);
    if (!roam_vehicle_type(type) || !vehicle_ranges(node, id)) default_ranges(node);
}

// ---- Destination choice ------------------------------------------------------------------------

u32 pick_destination(CpuContext& ctx, u32 node, u32 position) {
    const u32 owner = owner_of(ctx, node);
    if (owner == 0) return 0;
    switch (entry::session_game_type.get()) {
    case GAME_TYPE_SIDES:
        return roam_pick_graph_node(ctx, owner, position, k4::CHASE_TRIES, entry::kind1004_clearance_sq.get());
    case GAME_TYPE_MEMBERS: return roam_pick_member(ctx, owner, position, false);
    default: return roam_pick_objective(ctx, node, owner, position);
    }
}

// ---- States ------------------------------------------------------------------------------------

void update(CpuContext& ctx, u32 node, float dt) {
    gcall<entry::kind_b_base_tick>(ctx, node, dt);
    const u32 owner = owner_of(ctx, node);
    if (owner == 0 || node_has(node, kind_b::FLAG_HOLD)) return;
    gcall<entry::kind1004_refresh_target>(ctx, node);
    const u32 state = get(node, k4::state);
    if (state >= k4::STATE_COUNT) {
        set_state(ctx, node, 1);
        return;
    }
    const u32 id = get(node, k4::target_id);
    switch (const UL at = GUEST_LABEL_AT(kind1004_update, entry::kind1004_update_table, state)) {
    case UL::at_08984540: break;
    case UL::at_08984588:  // roaming: a target starts the chase, then the order is watched
        if (id != OBJECT_ID_NONE) set_state(ctx, node, 2);
        [[fallthrough]];
    case UL::at_08984598: {
        const u32 child = move_child(ctx, node);
        if (child == 0 || node_has(child, logic_node::FLAG_DONE)) set_state(ctx, node, 1);
        break;
    }
    case UL::at_089845C0: set_state(ctx, node, 1); break;
    case UL::at_089845E8: {  // the chase: arrived, or the order ended
        if (id == OBJECT_ID_NONE) {
            set_state(ctx, node, 1);
            break;
        }
        const u32 target = find_target(ctx, id);
        if (target == 0) break;
        // The target's position, then the owner's.
        const u32 target_at = member_position(ctx, target);
        const u32 owner_at = member_position(ctx, owner);
        const float d = dist2(target_at, owner_at);
        const u32 child = move_child(ctx, node);
        if (entry::kind1004_arrive_sq.get() > d || child == 0 || node_has(child, logic_node::FLAG_DONE))
            set_state(ctx, node, 3);
        break;
    }
    case UL::at_08984778: {  // the stay: its time runs out, or the target moves off
        if (id == OBJECT_ID_NONE) {
            set_state(ctx, node, 1);
            break;
        }
        const float left = get(node, k4::linger_time) - dt;
        set(node, k4::linger_time, left);
        if (left <= 0.0f) {
            set_state(ctx, node, 4);
            break;
        }
        const u32 target = find_target(ctx, id);
        if (target != 0) {
            const u32 target_at = member_position(ctx, target);
            const u32 owner_at = member_position(ctx, owner);
            if (dist2(target_at, owner_at) > entry::kind1004_resume_sq.get()) set_state(ctx, node, 2);
        }
        break;
    }
    case UL::at_0898487C: {  // the wander: its order ended or took too long
        const u32 child = move_child(ctx, node);
        if (child == 0 || node_has(child, logic_node::FLAG_ENDED) || get(node, kind_b::elapsed) > entry::kind1004_wander_time.get())
            set_state(ctx, node, 3);
        break;
    }
    case UL::at_089844E4: label_fatal(ctx, at);  // the update's own entry is no case
    }
}

void enter_roam(CpuContext& ctx, u32 node, u32 owner) {
    gcall<entry::kind1004_drop_1002>(ctx, node);
    GuestFrame frame(ctx, 12);
    vec3_copy(frame.base(), member_position(ctx, owner));
    if (gcall<entry::kind1004_pick_destination>(ctx, node, frame.base()) == 0 ||
        order_to(ctx, node, vec3_at(frame.base())) != 1)
        set_state(ctx, node, 0);
}

void enter_chase(CpuContext& ctx, u32 node) {
    gcall<entry::kind1004_ensure_1002>(ctx, node);
    const u32 target = find_target(ctx, get(node, k4::target_id));
    if (target == 0 || order_to(ctx, node, vec3_at(member_position(ctx, target))) != 1) set_state(ctx, node, 0);
}

void enter_wander(CpuContext& ctx, u32 node, u32 owner) {
    gcall<entry::kind1004_ensure_1002>(ctx, node);
    const float scale = entry::kind1004_draw_scale.get(), offset = entry::kind1004_wander_offset.get();
    const float r1 = u32_to_f32(draw()), r2 = u32_to_f32(draw());
    // Each component is divided by the length (a zero direction is kept as it is).
    const Vec3 dir = vec3_unit_or_zero(Vec3{2.0f * scale * r1 + offset, 0.0f, scale * r2 + offset}, UnitScale::divide);
    vec3_put(node + k4::wander_dir, dir);
    const float base = entry::kind1004_wander_distance.get();
    const float dist = base * unit_draw() + base;
    const Vec3 from = vec3_at(member_position(ctx, owner));
    if (order_to(ctx, node, from + dir * dist) != 1) set_state(ctx, node, 3);
}

void change_state(CpuContext& ctx, u32 node, u32 next) {
    const u32 owner = owner_of(ctx, node);
    if (owner == 0) return;
    const u32 old = get(node, k4::state);
    if (old < k4::STATE_COUNT) {
        switch (const SL at = GUEST_LABEL_AT(kind1004_set_state, entry::kind1004_exit_table, old)) {
        case SL::at_08984C64: end_order(ctx, node); break;
        case SL::at_08984C80:
        case SL::at_08984C84: break;
        // the entry cases and the routine's own entry stand in no exit slot
        case SL::at_08984BF0:
        case SL::at_08984CAC:
        case SL::at_08984DD4:
        case SL::at_08984E9C:
        case SL::at_08984F00:
        case SL::at_08985134:
        case SL::at_08984D80: label_fatal(ctx, at);
        }
    }
    set(node, k4::state, next);
    set(node, kind_b::elapsed, 0.0f);
    if (next >= k4::STATE_COUNT) {
        gcall<entry::kind1004_drop_1002>(ctx, node);
        return;
    }
    switch (const SL at = GUEST_LABEL_AT(kind1004_set_state, entry::kind1004_entry_table, next)) {
    case SL::at_08984CAC: enter_roam(ctx, node, owner); break;
    case SL::at_08984DD4: enter_chase(ctx, node); break;
    case SL::at_08984E9C: {
        gcall<entry::kind1004_ensure_1002>(ctx, node);
        const float base = entry::kind1004_linger_base.get();
        set(node, k4::linger_time, unit_draw() * base + base);
        break;
    }
    case SL::at_08984F00: enter_wander(ctx, node, owner); break;
    case SL::at_08985134: gcall<entry::kind1004_drop_1002>(ctx, node); break;
    case SL::at_08984D80: break;
    case SL::at_08984BF0:
    case SL::at_08984C64:
    case SL::at_08984C80:
    case SL::at_08984C84: label_fatal(ctx, at);
    }
}
}  // namespace

bool vehicle_box_diagonal(u32 id, float& diagonal) {
    const u32 vehicle = id_table_find(entry::vehicle_table, id, true, Flavour::id_vbase);
    if (vehicle == 0) return false;
    const u32 shape = get(obj_first_base(vehicle), vehicle_box::shape);
    if (shape == 0) return false;
    const u32 box = get(shape, vehicle_box::box);
    if (box == 0) return false;
    namespace vb = vehicle_box;
    const Vec3 d{get(box, vb::hi_x) - get(box, vb::lo_x), get(box, vb::hi_y) - get(box, vb::lo_y),
                 get(box, vb::hi_z) - get(box, vb::lo_z)};
    diagonal = std::sqrt(dot3(d, d));
    return true;
}

// a0 node, a1 controller.
GUEST_FUNCTION(kind1004_ctor, 0x089843D4) {
    const u32 node = ctx.a0();
    gcall<entry::kind_b_base_ctor>(ctx, node, ctx.a1(), (u32)k4::KIND);
    set(node, logic_node::vtable, u32{entry::kind1004_vtable});
    set(node, k4::state, 0u);
    set(node, k4::objective_id, OBJECT_ID_NONE);
    set(node, k4::target_id, OBJECT_ID_NONE);
    set(node, k4::linger_time, 0.0f);
    vec3_copy(node + k4::wander_dir, entry::vec3_zero);
    set(node, k4::near_range, 0.0f);
    set(node, k4::far_range, 0.0f);
}

GUEST_FUNCTION(kind1004_teardown, 0x08984448) { kind_b_teardown(ctx, ctx.a0()); }

// a0 node, f12 seconds.
GUEST_REGION(kind1004_update, 0x089844E4, 0x08984540, 0x08984588, 0x08984598, 0x089845C0, 0x089845E8, 0x08984778, 0x0898487C) {
    switch (const UL at = GUEST_LABEL(kind1004_update)) {
    case UL::at_089844E4: update(ctx, ctx.a0(), ctx.getf(12)); break;
    case UL::at_08984540: break;  // the empty case: only the return is left
    // The other cases hold the node, the owner and dt in registers nothing describes.
    case UL::at_08984588:
    case UL::at_08984598:
    case UL::at_089845C0:
    case UL::at_089845E8:
    case UL::at_08984778:
    case UL::at_0898487C: label_fatal(ctx, at);
    }
}

GUEST_FUNCTION(kind1004_refresh_target, 0x089848D4) { refresh_target(ctx, ctx.a0()); }

// a0 node, a1 new state.
GUEST_REGION(kind1004_set_state, 0x08984BF0, 0x08984C64, 0x08984C80, 0x08984C84, 0x08984CAC, 0x08984DD4, 0x08984E9C, 0x08984F00, 0x08985134, 0x08984D80) {
    switch (const SL at = GUEST_LABEL(kind1004_set_state)) {
    case SL::at_08984BF0: change_state(ctx, ctx.a0(), ctx.a1()); break;
    case SL::at_08984D80: break;  // the entry case without an action: only the return is left
    // The exit and other entry cases hold the node, the owner and the states in undescribed
    // registers.
    case SL::at_08984C64:
    case SL::at_08984C80:
    case SL::at_08984C84:
    case SL::at_08984CAC:
    case SL::at_08984DD4:
    case SL::at_08984E9C:
    case SL::at_08984F00:
    case SL::at_08985134: label_fatal(ctx, at);
    }
}

// a0 node, a1 address of a point (in: the owner's position, out: the destination); v0 = 1 (or
// the route query's answer) when a destination was written, 0 when none.
GUEST_FUNCTION(kind1004_pick_destination, 0x08985174) { ctx.v0() = pick_destination(ctx, ctx.a0(), ctx.a1()); }

// a0 node; v0 = 1 when the kind-1002 child is there or was made.
GUEST_FUNCTION(kind1004_ensure_1002, 0x08985FEC) {
    const u32 node = ctx.a0();
    if (gcall<entry::node_find_child>(ctx, node, node, (u32)k4::KIND_FIGHT, 0u) != 0) {
        ctx.v0() = 1;
        return;
    }
    ctx.v0() = gcall<entry::node_spawn_child>(ctx, node, (u32)k4::KIND_FIGHT, 0u, 1u) != 0 ? 1u : 0u;
}

// a0 node; v0 = 1 when a kind-1002 child was removed.
GUEST_FUNCTION(kind1004_drop_1002, 0x08986048) {
    const u32 node = ctx.a0();
    if (gcall<entry::node_find_child>(ctx, node, node, (u32)k4::KIND_FIGHT, 0u) == 0) {
        ctx.v0() = 0;
        return;
    }
    gcall<entry::node_remove_child_by_kind>(ctx, node, (u32)k4::KIND_FIGHT, 1u, 0u);
    ctx.v0() = 1;
}

// The source file's colour constants.
GUEST_STATIC_INIT(kind1004_statics) {
    if (construct) store_scaled_colours(entry::kind1004_colours, entry::kind1004_colour_scale);
}
