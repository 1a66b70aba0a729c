// Kind 1159: moves the unit along one record of a path object. Assigning the path reserves it
// and plans the way onto it: straight on when the unit already stands on it, else through an
// approach point behind the record's start, placed from the unit's heading and lifted onto the
// height grid. The update steers toward the approach point, then the joining point, then along
// the record's spline, and ends at the record's end or when joining takes too long.
#include <cmath>
#include "game/gameplay/entries.h"
#include "game/sides/entries.h"
#include "game/objects/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/kind_c/path_walkers.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/session/messages/entries.h"

namespace {
namespace k = kind1159;
using UL = kind1159_update_label;
using SL = kind1159_set_state_label;
using AL = kind_c_node_setup_label;

constexpr u32 STATES = 6;
constexpr i32 S_APPROACH = 1, S_JOIN = 2, S_FOLLOW = 3, S_END = 4;
constexpr u32 KIND_REVERSE = 0, KIND_OWN_DISTANCE = 3, KIND_PACED = 4;
constexpr u32 TEAM_KEEP = 8u, TEAM_HELD = 2u;
constexpr u32 HOLDER_KEEPS = 0xF7E33987u;   // the holder class whose paths stay reserved
constexpr u32 NO_THREAT_SEEKER = 0x0030CFFAu;  // the unit class that never looks for threats
constexpr u32 HEIGHT_TRIES = 6;
// Brain flag bits the node sets and clears.
constexpr u32 B0 = 1u, B2 = 4u, B3 = 8u;

u32 path_of(u32 node) { return id_table_find(entry::type803c_objects_by_id, get(node, k::path_id), true, Flavour::game); }
Vec3 unit_position(CpuContext& ctx, u32 unit) { return owner_position(ctx, unit); }
// The unit's forward axis: the third column of its rotation.
Vec3 unit_forward(CpuContext& ctx, u32 unit) {
    const u32 m = gcall_virtual(ctx, object_root_of(unit, Flavour::shared), node_entity::ROTATION);
    const Mat3 r = mat3_at(m);
    return Vec3{r.m[2], r.m[5], r.m[8]};

}
u32 unit_class(u32 unit) { return get(unit, node_entity::class_hash); }

void brain_flags(u32 brain, u32 set_bits, u32 clear_bits) {
    set(brain, node_brain::flags, (get(brain, node_brain::flags) | set_bits) & ~clear_bits);
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The record's two joining points and its end: points 1, 2 and n - 2 plus the origin, each read
// when the record holds that point (two, three and two points), else the path's default point.
// Unlike the walk along the spline, these need no four-point record.
Vec3 first_point(u32 path, u32 index) { return path_walk::point_or_fallback(path, index, 1, 2); }
Vec3 second_point(u32 path, u32 index) { return path_walk::point_or_fallback(path, index, 2, 3); }
Vec3 end_point(u32 path, u32 index) { return path_walk::end_or_fallback(path, index); }

// A path of kind 3 that the team keeps, or holds for this unit's class: its reservation stays
// when the node lets go, and the node walks it on a timer.
bool team_keeps(CpuContext& ctx, u32 path, u32 unit) {
    if (get(path, path_object::path_kind) != KIND_OWN_DISTANCE) return false;
    const u32 team = gcall<entry::object_team_get>(ctx, path, 0u);
    return (team & TEAM_KEEP) != 0 || ((team & TEAM_HELD) != 0 && unit != 0 && unit_class(unit) == HOLDER_KEEPS);
}

void set_state(CpuContext& ctx, u32 node, u32 s) { kind_c_set_state(ctx, node, (i32)s, 0u); }

// The height grid under the target point and four neighbours; the lowest sample in `h`.
bool height_fit(CpuContext& ctx, u32 node, u32 h_at) {
    const Vec3 a = vec3_at(node + k::target);
    const float o1 = entry::k1159_grid_o1.get(), o2 = entry::k1159_grid_o2.get();
    const Vec3 samples[5] = {a, {a.x + o1, a.y, a.z}, {a.x + o2, a.y, a.z}, {a.x, a.y, a.z + o2}, {a.x, a.y, a.z + o1}};
    GuestFrame frame(ctx, 12);
    float h = rdf(h_at);
    for (const Vec3& p : samples) {
        vec3_put(frame.base(), p);
        h = std::fmin(h, gcall_f<entry::grid_cell_get>(ctx, frame.base()));
    }
    wrf(h_at, h);
    return a.y <= h && a.y >= h + o1;
}

bool point_clear(CpuContext& ctx, u32 node) {
    const u32 brain = kind_c_brain(node);
    if (brain == 0) return true;
    return gcall<entry::brain_zone_test>(ctx, brain, node + k::target) == 0;
}

float record_distance_of(CpuContext& ctx, u32 path, u32 index, Vec3 at, u32 nearest_out) {
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), at);
    return gcall_f<entry::record28_list_eval>(ctx, path, index, frame.base(), nearest_out);
}

// The approach point behind the record's start, seen from the unit at e with forward axis f.
Vec3 approach_point(Vec3 e, Vec3 f, Vec3 p1, Vec3 p2) {
    const Vec3 u = vec3_unit_or_zero(p2 - p1), w = p1 - e;
    const float q = entry::k1159_cos_high.get();
    const float lw = std::sqrt(dot3(w, w));
    float c = clampf(lw != 0.0f ? dot3(u, w) / lw : 0.0f, entry::k1159_cos_low.get(), q);
    c = std::fmin(c, dot3(f, u));
    const float theta = std::acos(clampf(c, -1.0f, 1.0f));
    const float r = q - entry::k1159_curve_b.get() * theta;
    const float d = entry::k1159_curve_a.get() * (q - r * r * r);
    Vec3 a = p1 - u * d;
    const Vec3 v = a - e;
    const float lv = std::sqrt(dot3(v, v));
    const bool keep = (lv != 0.0f && q * dot3(u, v) / lv >= entry::k1159_keep_cos.get()) || dot3(v, v) >= entry::k1159_keep_dist_sq.get();
    if (!keep) a = d > entry::k1159_pull_limit.get() ? p1 - u * entry::k1159_pull_far.get() : p1 - u * (d + entry::k1159_pull_near.get());
    return a;
}

u32 assign(CpuContext& ctx, u32 node, u32 id, u32 index) {
    const u32 path = id == OBJECT_ID_NONE ? 0u : id_table_find(entry::type803c_objects_by_id, id, true, Flavour::game);
    if (path == 0) {
        set_state(ctx, node, S_END);
        node_flags_set(node, logic_node::FLAG_FAILED);
        return 0;
    }
    set(node, k::path_id, id);
    set(node, k::record, index);
    set(node, k::length, path_record_length(path, index));
    set(path, path_object::use, path_object::USE_TAKEN);
    set(node, k::along, 0.0f);
    const Vec3 p1 = first_point(path, index), p2 = second_point(path, index);
    const u32 brain = kind_c_brain(node);
    const u32 unit = brain != 0 ? get(brain, node_brain::owner) : 0u;
    const u32 kind = get(path, path_object::path_kind);
    if (kind == KIND_OWN_DISTANCE && unit != 0) {
        GuestFrame scratch(ctx, 12);
        set(node, k::along, record_distance_of(ctx, path, index, unit_position(ctx, unit), scratch.base()));
        set_state(ctx, node, S_FOLLOW);
        return 1;
    }
    // Without a unit nothing below has a position to start from: the way is planned from the
    // origin of the world, as the unit's position would be read from nothing.
    const Vec3 e = unit != 0 ? unit_position(ctx, unit) : Vec3{0, 0, 0};
    if (kind == KIND_REVERSE) {
        GuestFrame nearest(ctx, 12);
        const float d = record_distance_of(ctx, path, index, e, nearest.base());
        set(node, k::along, d);
        if (d > 0.0f) {
            vec3_put(node + k::target, e);
            const Vec3 gap = vec3_at(nearest.base()) - e;
            set(node, k::join_distance, std::sqrt(dot3(gap, gap)));
            set_state(ctx, node, S_JOIN);
            return 1;
        }
    }
    const Vec3 f = unit != 0 ? unit_forward(ctx, unit) : Vec3{0, 0, 1};
    Vec3 a = approach_point(e, f, p1, p2);
    vec3_put(node + k::target, a);
    {
        GuestFrame h(ctx, 4);
        wrf(h.base(), a.y);
        if (!height_fit(ctx, node, h.base())) {
            a.y = rdf(h.base()) + entry::k1159_height_step.get();
            vec3_put(node + k::target, a);
        }
    }
    for (u32 i = 0; i < HEIGHT_TRIES && !point_clear(ctx, node); ++i) {
        a.y += entry::k1159_height_step.get();
        vec3_put(node + k::target, a);
    }
    const Vec3 gap = a - e;
    set(node, k::join_distance, std::sqrt(dot3(gap, gap)));
    set_state(ctx, node, S_APPROACH);
    return 1;
}

void stop(CpuContext& ctx, u32 node) {
    const u32 brain = kind_c_brain(node);
    brain_flags(brain, B0 | B3 | B2, 0);
    const u32 path = path_of(node);
    if (path == 0) return;
    if (get(path, path_object::path_kind) == KIND_REVERSE || team_keeps(ctx, path, get(brain, node_brain::owner))) {
        set(path, path_object::use, path_object::USE_LET_GO);
    } else {
        set(path, path_object::user_id, OBJECT_ID_NONE);
        set(path, path_object::use, path_object::USE_FREE);
    }
}

void steer(CpuContext& ctx, u32 brain, Vec3 d, float speed) {
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), d);
    gcall<entry::brain_move_dir>(ctx, brain, frame.base(), 0u, 0u, speed);
}

// The joining point: the record's point at the node's distance along it.
Vec3 joining_point(CpuContext& ctx, u32 node, u32 path) {
    const float s = clampf(get(node, k::along), 0.0f, get(node, k::length));
    return path_point_at(ctx, path, get(node, k::record), s);
}

void approach(CpuContext& ctx, u32 node, u32 brain, u32 unit, u32 path) {
    const Vec3 e = unit_position(ctx, unit), f = unit_forward(ctx, unit);
    Vec3 d = vec3_at(node + k::target) - e;
    const float r2 = dot3(d, d);
    const float slow = get(brain, node_brain::speed_min), fast = get(brain, node_brain::speed_max);
    const float s = clampf(entry::k1159_cruise.get() * fast, slow, fast);
    const Vec3 u = vec3_unit_or_zero(first_point(path, get(node, k::record)) - vec3_at(node + k::target));
    const float kk = entry::k1159_cos_scale.get() / std::sqrt(r2);
    if (dot3(u, d) * kk > entry::k1159_align_cos.get()) brain_flags(brain, 0, B0 | B2 | B3);
    const float c = std::fmax(dot3(f, d) * kk, 0.0f);
    float speed = s + c * c * c * c * (fast - s);
    if (unit_class(unit) != NO_THREAT_SEEKER) {
        if (const u32 threat = gcall<entry::brain_find_threat>(ctx, brain, k::threat_id.at(node))) {
            speed = gcall_f<entry::brain_chase_speed>(ctx, brain, threat);
            GuestFrame frame(ctx, 24);
            vec3_put(frame.at(0), vec3_unit_or_zero(unit_forward(ctx, threat)));
            vec3_put(frame.at(12), d);
            gcall<entry::dir_clamp_to_axis>(ctx, frame.at(0), frame.at(12));
            d = vec3_at(frame.at(12));
        }
    }
    steer(ctx, brain, d, speed);
    if (r2 < entry::k1159_arrive_sq.get()) {
        const Vec3 j = joining_point(ctx, node, path);
        vec3_put(node + k::target, j);
        const Vec3 gap = j - e;
        set(node, k::join_distance, std::sqrt(dot3(gap, gap)));
        set_state(ctx, node, S_JOIN);
    }
}

void join(CpuContext& ctx, u32 node, u32 brain, u32 unit, u32 path) {
    const Vec3 j = joining_point(ctx, node, path);
    vec3_put(node + k::target, j);
    const Vec3 e = unit_position(ctx, unit), f = unit_forward(ctx, unit);
    const Vec3 d = j - e;
    const float slow = get(brain, node_brain::speed_min), fast = get(brain, node_brain::speed_max);
    const float s = clampf(entry::k1159_cruise.get() * fast, slow, fast);
    const float s1 = clampf(entry::k1159_slow.get() * fast, slow, fast);
    const float c = std::fmax(dot3(f, vec3_unit_or_zero(d)), 0.0f);
    steer(ctx, brain, d, s1 + c * c * c * c * (s - s1));
    if (dot3(d, d) < entry::k1159_arrive_sq.get()) {
        set_state(ctx, node, S_FOLLOW);
        return;
    }
    const float limit = entry::k1159_timeout.get() * get(node, k::join_distance) * entry::k1159_cos_scale.get() / slow;
    if (get(node, k::timer) > limit) set_state(ctx, node, S_END);
}

// Both follow cases: the point at the node's distance, the steering toward it, the end test.
void follow_point(CpuContext& ctx, u32 node, u32 brain, u32 unit, u32 path, float speed, float end_sq, bool backward) {
    const u32 index = get(node, k::record);
    const Vec3 e = unit_position(ctx, unit);
    const Vec3 p = path_point_at(ctx, path, index, get(node, k::along));
    steer(ctx, brain, p - e, speed);
    const Vec3 to_end = end_point(path, index) - e;
    if (dot3(to_end, to_end) < end_sq) {
        set_state(ctx, node, S_END);
        return;
    }
    const float along = get(node, k::along);
    if (backward ? along <= 0.0f : along >= get(node, k::length)) {
        GuestFrame scratch(ctx, 12);
        set(node, k::along, record_distance_of(ctx, path, index, e, scratch.base()));
    }
}

void follow(CpuContext& ctx, u32 node, u32 brain, u32 unit, u32 path, float dt, bool timed) {
    const float length = get(node, k::length);
    const float slow = get(brain, node_brain::speed_min), fast = get(brain, node_brain::speed_max);
    timed = timed || team_keeps(ctx, path, unit);
    if (timed) {
        const float rate = entry::k1159_timed_rate.get() * length;
        set(node, k::along, clampf(get(node, k::along) + dt * rate, 0.0f, length));
        follow_point(ctx, node, brain, unit, path, rate, entry::k1159_end_sq_timed.get(), false);
        return;
    }
    const Vec3 v = vec3_at(gcall_virtual(ctx, unit, node_entity::VELOCITY));
    const float step = std::sqrt(dot3(v, v)) * dt;
    const float s = clampf(entry::k1159_cruise.get() * fast, slow, fast);
    const u32 kind = get(path, path_object::path_kind);
    if (kind == KIND_REVERSE) {
        const float along = clampf(get(node, k::along) - step, 0.0f, length);
        set(node, k::along, along);
        const float m = entry::k1159_reverse_min.get();
        const float speed = length != 0.0f ? slow - (slow - m) * (length - along) / length : slow;
        follow_point(ctx, node, brain, unit, path, speed, entry::k1159_end_sq_timed.get(), true);
        return;
    }
    const float end_sq = kind == KIND_PACED ? entry::k1159_end_sq_kind4.get() : entry::k1159_end_sq.get();
    set(node, k::along, clampf(get(node, k::along) + step, 0.0f, length));
    follow_point(ctx, node, brain, unit, path, s, end_sq, false);
}

void update(CpuContext& ctx, u32 node, float dt) {
    if (node_has(node, logic_node::FLAG_FAILED)) return;
    const u32 brain = kind_c_brain(node);
    if (brain == 0) {
        node_flags_set(node, logic_node::FLAG_ENDED);
        return;
    }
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
    // A brain that has lost its unit has nothing to steer: the node ends as without a brain.
    const u32 unit = get(brain, node_brain::owner);
    if (unit == 0) {
        node_flags_set(node, logic_node::FLAG_ENDED);
        return;
    }
    switch (const UL at = GUEST_LABEL_AT(kind1159_update, entry::kind1159_update_table, s)) {
    case UL::at_089A5CFC:
    case UL::at_089A5D00: break;
    case UL::at_089A5D9C: approach(ctx, node, brain, unit, path); break;
    case UL::at_089A649C: join(ctx, node, brain, unit, path); break;
    case UL::at_089A6840: follow(ctx, node, brain, unit, path, dt, false); break;
    case UL::at_089A6D38: follow(ctx, node, brain, unit, path, dt, true); break;
    case UL::at_089A6DD8: node_flags_set(node, logic_node::FLAG_FAILED); break;
    // The update's own entry and the steps inside its cases are no cases of the table.
    case UL::at_089A5CB0:
    case UL::at_089A5F18:
    case UL::at_089A603C:
    case UL::at_089A62EC:
    case UL::at_089A636C:
    case UL::at_089A63F0:
    case UL::at_089A64D4:
    case UL::at_089A6718:
    case UL::at_089A67AC:
    case UL::at_089A68F0:
    case UL::at_089A6960:
    case UL::at_089A69B8:
    case UL::at_089A6AFC:
    case UL::at_089A6B74:
    case UL::at_089A6C40:
    case UL::at_089A6DE0: label_fatal(ctx, at);
    }
}

void entry_action(CpuContext& ctx, u32 node, u32 s) {
    const u32 brain = kind_c_brain(node);
    switch (const SL at = GUEST_LABEL_AT(kind1159_set_state, entry::kind1159_entry_table, s)) {
    case SL::at_089A6E38: {
        const u32 path = path_of(node);
        if (path != 0 && get(path, path_object::path_kind) == KIND_REVERSE) gcall<entry::brain_mode_set>(ctx, brain, 2u);
        brain_flags(brain, 0, B0 | B2);
        break;
    }
    case SL::at_089A6E60: brain_flags(brain, 0, B0 | B2); break;
    case SL::at_089A6EC8: brain_flags(brain, B0 | B2, 0); break;
    case SL::at_089A6F04: {
        node_flags_set(node, logic_node::FLAG_DONE);
        if (const u32 callback = get(node, k::arrival)) gcall_addr(ctx, callback, get(brain, node_brain::owner));
        brain_flags(brain, B0 | B3, 0);
        break;
    }
    case SL::at_089A6F18: brain_flags(brain, B0 | B3, 0); break;
    case SL::at_089A6E98:  // the actions' shared return
    case SL::at_089A6E9C: break;
    case SL::at_089A6DFC: label_fatal(ctx, at);  // the routine itself is no action
    }
}
}  // namespace

// a0 node, a1 brain.
GUEST_FUNCTION(kind1159_ctor, 0x089A4E2C) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), 1159u);
    set(node, logic_node::vtable, u32{entry::kind1159_vtable});
    set(node, k::state, 0);
    set(node, k::timer, 0.0f);
    set(node, k::along, 0.0f);
    set(node, k::length, 0.0f);
    set(node, k::join_distance, 0.0f);
    set(node, k::path_id, OBJECT_ID_NONE);
    set(node, k::record, 0u);
    vec3_put(node + k::target, vec3_at(entry::vec3_zero));
    set(node, k::threat_id, OBJECT_ID_NONE);
    set(node, k::arrival, 0u);
}

// a0 node, a1 path object id, a2 record index; v0 = 1, or 0 without a live path object.
GUEST_REGION(kind_c_node_setup, 0x089A4EAC, 0x089A4F2C, 0x089A4F70, 0x089A5000, 0x089A5078, 0x089A50FC, 0x089A5568, 0x089A5670, 0x089A567C) {
    switch (const AL at = GUEST_LABEL(kind_c_node_setup)) {
    case AL::at_089A4EAC: ctx.v0() = assign(ctx, ctx.a0(), ctx.a1(), ctx.a2()); break;
    // Steps of the planning: the points and the unit's position live in registers and frame
    // slots nothing describes.
    case AL::at_089A4F2C:
    case AL::at_089A4F70:
    case AL::at_089A5000:
    case AL::at_089A5078:
    case AL::at_089A50FC:
    case AL::at_089A5568:
    case AL::at_089A5670:
    case AL::at_089A567C: label_fatal(ctx, at);
    }
}

// a0 node; v0 = 1 when the target point lies in no other object's zone.
GUEST_REGION(kind1159_point_clear, 0x089A5B28, 0x089A5B48) {
    switch (const auto at = GUEST_LABEL(kind1159_point_clear)) {
    case kind1159_point_clear_label::at_089A5B28: ctx.v0() = point_clear(ctx, ctx.a0()) ? 1u : 0u; break;
    case kind1159_point_clear_label::at_089A5B48: label_fatal(ctx, at);  // the brain is held in a register
    }
}

// a0 node, a1 address of a height: lowered to the lowest grid sample; v0 = 1 when the target
// point lies within one sample offset below it.
GUEST_FUNCTION(kind1159_height_fit, 0x089A5918) { ctx.v0() = height_fit(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

// a0 node: the brain told the node has let go, the path's reservation released.
GUEST_REGION(kind1159_stop, 0x089A5B7C, 0x089A5BF8, 0x089A5C0C, 0x089A5C1C) {
    switch (const auto at = GUEST_LABEL(kind1159_stop)) {
    case kind1159_stop_label::at_089A5B7C: stop(ctx, ctx.a0()); break;
    case kind1159_stop_label::at_089A5BF8:
    case kind1159_stop_label::at_089A5C0C:
    case kind1159_stop_label::at_089A5C1C: label_fatal(ctx, at);  // the path is held in a register
    }
}

// a0 node, f12 time step.
GUEST_REGION(kind1159_update, 0x089A5CB0, 0x089A5CFC, 0x089A5D00, 0x089A5D9C, 0x089A5F18, 0x089A603C, 0x089A62EC, 0x089A636C, 0x089A63F0, 0x089A649C, 0x089A64D4, 0x089A6718, 0x089A67AC, 0x089A6840, 0x089A68F0, 0x089A6960, 0x089A69B8, 0x089A6AFC, 0x089A6B74, 0x089A6C40, 0x089A6D38, 0x089A6DD8, 0x089A6DE0) {
    switch (const UL at = GUEST_LABEL(kind1159_update)) {
    case UL::at_089A5CB0: update(ctx, ctx.a0(), ctx.getf(12)); break;
    case UL::at_089A5CFC:
    case UL::at_089A5D00: break;  // the states without an action: nothing is left to do
    // The other cases and the steps inside them hold the node, the path and the unit in registers.
    case UL::at_089A5D9C:
    case UL::at_089A5F18:
    case UL::at_089A603C:
    case UL::at_089A62EC:
    case UL::at_089A636C:
    case UL::at_089A63F0:
    case UL::at_089A649C:
    case UL::at_089A64D4:
    case UL::at_089A6718:
    case UL::at_089A67AC:
    case UL::at_089A6840:
    case UL::at_089A68F0:
    case UL::at_089A6960:
    case UL::at_089A69B8:
    case UL::at_089A6AFC:
    case UL::at_089A6B74:
    case UL::at_089A6C40:
    case UL::at_089A6D38:
    case UL::at_089A6DD8:
    case UL::at_089A6DE0: label_fatal(ctx, at);
    }
}

// a0 node, a1 state: stored with the timer cleared, then the state's entry action.
GUEST_REGION(kind1159_set_state, 0x089A6DFC, 0x089A6E38, 0x089A6E60, 0x089A6E98, 0x089A6E9C, 0x089A6EC8, 0x089A6F04, 0x089A6F18) {
    const SL at = GUEST_LABEL(kind1159_set_state);
    if (at == SL::at_089A6E98 || at == SL::at_089A6E9C) return;  // the shared return: the work is done
    if (at != SL::at_089A6DFC) label_fatal(ctx, at);  // the actions hold the node and brain in registers
    const u32 node = ctx.a0(), s = ctx.a1();
    set(node, k::state, (i32)s);
    set(node, k::timer, 0.0f);
    if (s < STATES) entry_action(ctx, node, s);
}
