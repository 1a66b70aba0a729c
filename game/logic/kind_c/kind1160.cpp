// Kind 1160: brings the owner onto one record of a path object and along it. Assigning the path
// finds where on the record the unit is closest; the states then drive the unit to that
// point, walk it along the record's spline back toward the start, or lead it down the line
// through the record's ends. The speed grows with how squarely the unit faces where it goes.
#include <cmath>
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/path_walkers.h"
#include "game/math/entries.h"

namespace {
using UL = kind1160_update_label;
using SL = kind1160_set_state_label;

namespace k {
constexpr Field<i32, 32> state;
constexpr Field<float, 36> timer;   // time in the current state
constexpr Field<float, 40> along;   // where the unit is on the record
constexpr Field<u32, 44> path_id;   // 999 = none
constexpr Field<u32, 48> record;
constexpr u32 nearest = 52;         // three floats: the first aim point
constexpr Field<u32, 64> word_64;   // kept for others, 999
constexpr u32 size = 68;
static_assert(fields_fit(size, state, timer, along, path_id, record, word_64));
}  // namespace k

constexpr u32 STATES = 6;
constexpr i32 S_ASSIGNED = 2, S_ON_RECORD = 3, S_END = 4;
constexpr u32 KIND_PLAIN = 0;
constexpr u32 MODE_PLAIN = 2;
constexpr u32 B0 = 1u, B2 = 4u, B3 = 8u;

u32 path_of(u32 node) { return path_walk::find(get(node, k::path_id)); }

// The two speed levels from the brain's fastest speed, each kept within the brain's range.
struct Levels {
    float a, b;
};
Levels levels(u32 brain) {
    const float lo = get(brain, node_brain::speed_min), hi = get(brain, node_brain::speed_max);
    auto level = [&](float k) {
        float s = k * hi;
        if (s < lo) s = lo;
        if (s > hi) s = hi;
        return s;
    };
    return {level(entry::k1160_speed_low.get()), level(entry::k1160_speed_high.get())};
}
// How squarely the forward axis f looks along v (0 when it looks away).
float facing(Vec3 v, Vec3 f) {
    float c = dot3(v, f) / std::sqrt(dot3(v, v));
    if (c < 0.0f) c = 0.0f;
    return c;
}
float aligned_speed(Levels l, float c) { return l.a + c * c * c * c * (l.b - l.a); }

void steer(CpuContext& ctx, u32 brain, Vec3 v, float speed) {
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), v);
    gcall<entry::brain_move_dir>(ctx, brain, frame.base(), 0u, 0u, speed);
}

Vec3 closest_on(CpuContext& ctx, Vec3 a, Vec3 b, Vec3 p) {
    GuestFrame frame(ctx, 48);
    vec3_put(frame.at(0), a);
    vec3_put(frame.at(12), b);
    vec3_put(frame.at(24), p);
    gcall<entry::segment_closest_point>(ctx, frame.at(0), frame.at(12), frame.at(24), frame.at(36));
    return vec3_at(frame.at(36));
}

void set_state(CpuContext& ctx, u32 node, u32 s);

u32 assign(CpuContext& ctx, u32 node, u32 id, u32 r) {
    const u32 path = id == OBJECT_ID_NONE ? 0u : path_walk::find(id);
    if (path == 0) {
        set_state(ctx, node, S_END);
        node_flags_set(node, logic_node::FLAG_FAILED);
        return 0;
    }
    set(node, k::path_id, id);
    set(node, k::record, r);
    set(path, path_object::use, path_object::USE_TAKEN);
    set(node, k::along, 0.0f);
    const u32 owner = get(kind_c_brain(node), node_brain::owner);
    const float d = path_walk::distance_along(ctx, path, r, owner_position(ctx, owner));
    set(node, k::along, d);
    if (d > 0.0f) {
        float s = 0.0f;
        if (r < get(path, path_object::record_count)) {
            s = std::fmin(d, path_record_length(path, r));
            vec3_put(node + k::nearest, path_point_at(ctx, path, r, s));
        } else {
            vec3_put(node + k::nearest, vec3_at(entry::mathconst_zero3_a));
        }
        set(node, k::along, s);
    } else {
        vec3_put(node + k::nearest, path_walk::point_or_fallback(path, r, 1, 2));
    }
    set_state(ctx, node, S_ASSIGNED);
    return 1;
}

void reach_nearest(CpuContext& ctx, u32 node, u32 brain, u32 owner) {
    const Vec3 nearest = vec3_at(node + k::nearest);
    const Vec3 v = nearest - owner_position(ctx, owner);
    // The speed levels, then the unit's forward axis.
    const Levels l = levels(brain);
    const float c = facing(v, path_walk::owner_forward(ctx, owner));
    steer(ctx, brain, v, aligned_speed(l, c));
    if (entry::k1160_arrive_sq.get() >= dot3(v, v)) set_state(ctx, node, S_ON_RECORD);
}

void line_approach(CpuContext& ctx, u32 node, u32 brain, u32 owner, u32 path) {
    const u32 r = get(node, k::record);
    const Vec3 p1 = path_walk::point_or_fallback(path, r, 1, 2), pe = path_walk::end_or_fallback(path, r);
    const Vec3 u = vec3_unit_or_zero(p1 - pe);
    const Vec3 q = p1 + u * entry::k1160_line_reach.get();
    const Vec3 o = owner_position(ctx, owner);
    Vec3 n = closest_on(ctx, q, pe, o);
    const Vec3 gap = n - o;
    const float dist = std::sqrt(dot3(gap, gap)), h = entry::k1160_look_ahead.get();
    if (dist < h) n = closest_on(ctx, q, pe, n - u * (h - dist));
    const Vec3 v = n - o;
    const float c = facing(v, path_walk::owner_forward(ctx, owner));
    if (c > entry::k1160_align_cos.get()) path_walk::brain_flags(brain, 0, B0 | B2 | B3);
    const Levels l = levels(brain);
    const Vec3 to_end = pe - o;
    const float e = entry::k1160_arrive_speed.get();
    const float cap = std::sqrt(dot3(to_end, to_end)) * entry::k1160_end_slowing.get() * (l.b - e) + e;
    steer(ctx, brain, v, std::fmin(aligned_speed(l, c), cap));
    if (entry::k1160_arrive_sq.get() >= dot3(v, v)) set_state(ctx, node, S_END);
}

void walk_record(CpuContext& ctx, u32 node, u32 brain, u32 owner, u32 path, float dt) {
    const Vec3 velocity = vec3_at(brain + node_brain::move_dir) * get(brain, node_brain::speed_wanted);
    const float w = std::sqrt(dot3(velocity, velocity));
    const u32 r = get(node, k::record);
    const float l = path_record_length(path, r);  // 0 for a record that cannot be walked
    float s = get(node, k::along) - w * dt;
    if (s < 0.0f) s = 0.0f;
    if (s > l) s = l;
    set(node, k::along, s);
    // With no length the share is not a number, as on the guest: the move below then asks for
    // no speed, and the walk ends at once since it stands at the start.
    const float slow = get(brain, node_brain::speed_min), e = entry::k1160_arrive_speed.get();
    const float speed = slow - (l - s) / l * (slow - e);
    const Vec3 o = owner_position(ctx, owner);
    steer(ctx, brain, vec3_unit_or_zero(path_point_at(ctx, path, r, s) - o), speed);
    const Vec3 to_end = path_walk::end_or_fallback(path, r) - o;
    if (entry::k1160_arrive_sq.get() > dot3(to_end, to_end) || get(node, k::along) <= 0.0f) set_state(ctx, node, S_END);
}

void update(CpuContext& ctx, u32 node, float dt) {
    set(node, k::timer, get(node, k::timer) + dt);
    const u32 path = path_of(node);
    if (path == 0) {
        set_state(ctx, node, S_END);
        return;
    }
    const u32 s = (u32)get(node, k::state);
    if (s >= STATES) {
        node_flags_set(node, logic_node::FLAG_FAILED);
        return;
    }
    const u32 brain = kind_c_brain(node);
    const u32 owner = get(brain, node_brain::owner);
    switch (const UL at = GUEST_LABEL_AT(kind1160_update, entry::kind1160_update_table, s)) {
    case UL::at_089A76E4: break;
    case UL::at_089A776C:
        if (owner != 0) line_approach(ctx, node, brain, owner, path);
        break;
    case UL::at_089A7E4C:
        if (owner != 0) reach_nearest(ctx, node, brain, owner);
        break;
    case UL::at_089A808C:
        if (owner != 0) walk_record(ctx, node, brain, owner, path, dt);
        break;
    case UL::at_089A84B8: node_flags_set(node, logic_node::FLAG_FAILED); break;
    // The routine itself and the steps inside its cases are no cases of the table.
    case UL::at_089A76A0:
    case UL::at_089A76E8:
    case UL::at_089A77EC:
    case UL::at_089A7870:
    case UL::at_089A7A30:
    case UL::at_089A7BA4:
    case UL::at_089A7CB4:
    case UL::at_089A7CC4:
    case UL::at_089A7E24:
    case UL::at_089A81F4:
    case UL::at_089A8340:
    case UL::at_089A8424: label_fatal(ctx, at);
    }
}

void entry_action(CpuContext& ctx, u32 node, u32 s) {
    const u32 brain = kind_c_brain(node);
    switch (const SL at = GUEST_LABEL_AT(kind1160_set_state, entry::kind1160_entry_table, s)) {
    case SL::at_089A850C:
    case SL::at_089A8518: gcall<entry::brain_mode_set>(ctx, brain, MODE_PLAIN); break;
    case SL::at_089A8520:
    case SL::at_089A8524: break;
    case SL::at_089A8530: {
        path_walk::brain_flags(brain, 0, B0 | B2 | B3);
        const u32 path = path_of(node);
        if (path != 0 && get(path, path_object::path_kind) == KIND_PLAIN) gcall<entry::brain_mode_set>(ctx, brain, MODE_PLAIN);
        break;
    }
    case SL::at_089A85A4: node_flags_set(node, logic_node::FLAG_DONE); break;
    case SL::at_089A84D0:
    case SL::at_089A8528: label_fatal(ctx, at);  // the routine and its closing step are no actions
    }
}

void set_state(CpuContext& ctx, u32 node, u32 s) {
    set(node, k::state, (i32)s);
    set(node, k::timer, 0.0f);
    if (s < STATES) entry_action(ctx, node, s);
}
}  // namespace

// a0 node memory, a1 brain.
GUEST_FUNCTION(kind1160_ctor, 0x089A7058) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), 1160u);
    set(node, k::state, 0);
    set(node, k::timer, 0.0f);
    set(node, k::along, 0.0f);
    set(node, k::path_id, OBJECT_ID_NONE);
    set(node, k::record, 0u);
    vec3_put(node + k::nearest, vec3_at(entry::vec3_zero));
    set(node, k::word_64, OBJECT_ID_NONE);
    set(node, logic_node::vtable, u32{entry::kind1160_vtable});
}

// a0 node, a1 path object id, a2 record index; v0 = 1 when the path was taken, 0 when refused.
GUEST_REGION(kind1160_assign, 0x089A70CC, 0x089A7148, 0x089A75C4) {
    switch (const auto at = GUEST_LABEL(kind1160_assign)) {
    case kind1160_assign_label::at_089A70CC: ctx.v0() = assign(ctx, ctx.a0(), ctx.a1(), ctx.a2()); break;
    case kind1160_assign_label::at_089A7148:
    case kind1160_assign_label::at_089A75C4: label_fatal(ctx, at);  // the path and the distance live in registers
    }
}

// a0 node: the brain told the node has let go, the path marked as let go.
GUEST_FUNCTION(kind1160_stop, 0x089A7624) {
    const u32 node = ctx.a0();
    const u32 brain = kind_c_brain(node);
    path_walk::brain_flags(brain, B0, 0);
    path_walk::brain_flags(brain, B3, 0);
    path_walk::brain_flags(brain, B2, 0);
    if (const u32 path = path_of(node)) set(path, path_object::use, path_object::USE_LET_GO);
}

// a0 node, f12 time step; v0 = 1 once the node has failed.
GUEST_REGION(kind1160_update, 0x089A76A0, 0x089A76E4, 0x089A76E8, 0x089A776C, 0x089A77EC, 0x089A7870, 0x089A7A30, 0x089A7BA4, 0x089A7CB4, 0x089A7CC4, 0x089A7E24, 0x089A7E4C, 0x089A808C, 0x089A81F4, 0x089A8340, 0x089A8424, 0x089A84B8) {
    const UL at = GUEST_LABEL(kind1160_update);
    if (at == UL::at_089A76E4) return;  // the state without an action: nothing is left to do
    if (at != UL::at_089A76A0) label_fatal(ctx, at);  // the cases hold the node, brain and path in registers
    const u32 node = ctx.a0();
    if (node_has(node, logic_node::FLAG_FAILED)) {
        ctx.v0() = 1;
        return;
    }
    update(ctx, node, ctx.getf(12));
}

// a0 node, a1 state: stored with the timer cleared, then the state's entry action.
GUEST_REGION(kind1160_set_state, 0x089A84D0, 0x089A850C, 0x089A8518, 0x089A8520, 0x089A8524, 0x089A8528, 0x089A8530, 0x089A85A4) {
    const SL at = GUEST_LABEL(kind1160_set_state);
    if (at == SL::at_089A8520 || at == SL::at_089A8524) return;  // the actions that only return
    if (at != SL::at_089A84D0) label_fatal(ctx, at);  // the others hold the node or the brain in registers
    set_state(ctx, ctx.a0(), ctx.a1());
}
