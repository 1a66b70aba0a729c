// Target choice of the steerable entities: the lock-on selection over the active world objects
// (scored by distance and by angle off the view axis, the best sixteen sorted, the first visible
// one taken), its hold timer and its line-of-sight test; the aim cone and the soft target chosen
// each frame from it; and the scan for the type-0x8018 object linked to an entity, with the
// table walk steps those scans use.
#include "game/toolkit/toolkit.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libc/introsort.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/peers/entries.h"
#include "game/objects/entries.h"
#include "game/players/entries.h"
#include "game/render/render_context.h"
#include "game/session/snapshot/entries.h"

namespace {
using namespace controllable;

constexpr u32 NO_ID = 999;
constexpr u32 MAX_CANDIDATES = 16;
constexpr u32 STARFIGHTER_TYPE = 0x8004, SOLDIER_TYPE_ID = 0x8005;
constexpr u32 FIRST_ENTITY_TYPE = 0x8001;  // from here on an object hides what lies behind it
constexpr u32 FEW_MODES_BIT = 0x4;         // of the mode flags: no line-of-sight test
constexpr u32 TEAM_GAME_TYPE = 5;
constexpr u32 SOFT_RAY_LIMIT = 0x8000;
// A soldier's record at +72 whose word +8 is 1 asks for the centre ray test.
constexpr u32 SOLDIER_PART72 = 72, PART72_STATE = 8;
constexpr u32 LINKED_ENTITY_ID = 64;  // of a type-0x8018 object
// The model object's instance record, with its local box.
constexpr u32 INSTANCE_RECORD = 20, RECORD_BOX = 100;

// A candidate of the selection, as the guest sort sees it (12 bytes).
namespace cand {
constexpr Field<float, 0> score;
constexpr Field<u32, 4> id;
constexpr Field<u32, 8> object;
constexpr u32 size = 12;
static_assert(fields_fit(size, score, id, object));
}  // namespace cand
// The candidates' order: -1 when a scores higher, 0 when equal, 1 otherwise (NaN included).
i32 score_order(float a, float b) { return a > b ? -1 : a == b ? 0 : 1; }
// A candidate as the selection keeps its own copy of it.
struct Candidate {
    float score;
    u32 id, object;
};

constexpr u32 HISTORY_LIMIT = 0x100000;

// The walk of an id table: its guard is raised for the scan's whole life, and lowered (with the
// purge of what was removed meanwhile) on every way out.
class GuardedWalk {
public:
    GuardedWalk(CpuContext& ctx, u32 table) : ctx_(ctx), it_{table, 0, 0} { set(table, idtab::walks, get(table, idtab::walks) + 1); }
    ~GuardedWalk() {
        const u32 walks = get(it_.table, idtab::walks) - 1;
        set(it_.table, idtab::walks, walks);
        if (walks == 0) gcall<entry::id_table_purge_active>(ctx_, it_.table);
    }
    GuardedWalk(const GuardedWalk&) = delete;
    GuardedWalk& operator=(const GuardedWalk&) = delete;
    // The next live object, 0 at the end.
    u32 next() {
        id_table_iter_step(it_, true, ID_BASE);
        return it_.node == 0 ? 0 : get(it_.node, idnode::item);
    }

private:
    CpuContext& ctx_;
    IdIter it_;
};

u32 type_of(u32 obj) { return root_flags(obj, ID_BASE) & oroot::TYPE_MASK; }

Vec3 view_position(u32 v) { return vec3_at(v + rctx::pos_x.offset); }
Vec3 view_axis(u32 v) { return Vec3{rdf(v + rctx::rot(0, 2)), rdf(v + rctx::rot(1, 2)), rdf(v + rctx::rot(2, 2))}; }

// The object's aim point into `out` (three floats of a guest frame).
Vec3 aim_point_of(CpuContext& ctx, u32 obj, u32 out) {
    gcall_virtual(ctx, obj, vslot::aim_point, out, 0u, 0u, entry::vec3_zero, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    return vec3_at(out);
}

// The angle in radians whose cosine is c (clamped to [-1, 1]), as the vector unit gets it from
// its arcsine in quarter turns.
float angle_from_cos(float c) {
    const float cc = c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c;
    return (1.0f - vq::asin_q(cc)) * vq::QUARTER_TURN;
}

float clamp_to(float v, float lo, float hi) {
    if (!(v >= lo)) v = lo;
    if (v > hi) v = hi;
    return v;
}

bool history_holds(u32 self, u32 id) {
    LoopBound bound("target history", HISTORY_LIMIT);
    for (u32 n = get(self, target_history_head); n != 0; n = get(n, target_history_node::next)) {
        bound.step();
        if (get(n, target_history_node::id) == id) return true;
    }
    return false;
}

u32 history_length(u32 self) {
    LoopBound bound("target history", HISTORY_LIMIT);
    u32 count = 0;
    for (u32 n = get(self, target_history_head); n != 0; n = get(n, target_history_node::next)) {
        bound.step();
        ++count;
    }
    return count;
}

// Unlinks the history's head node and gives it back.
void history_drop_head(CpuContext& ctx, u32 self) {
    const u32 head = get(self, target_history_head);
    const u32 next = get(head, target_history_node::next);
    set(self, target_history_head, next);
    if (next != 0)
        set(next, target_history_node::prev, 0u);
    else
        set(self, target_history_tail, 0u);
    const u32 release = get(self, target_history_release);
    if (release != 0)
        gcall_addr(ctx, release, head);
    else
        gcall<entry::cxx_operator_delete>(ctx, head);
}

// Is the +700 starfighter present (and not being removed)?
bool cone_link_present(u32 self) {
    const u32 id = get(self, cone_link_id);
    const u32 count = get(entry::flyer_table, idtab::size);
    if (count == 0) return false;
    LoopBound bound("starfighter table bucket", 0x100000);
    for (u32 n = rd32(get(entry::flyer_table, idtab::buckets) + 4 * (id & (count - 1))); n != 0; n = get(n, idnode::next)) {
        bound.step();
        if (get(n, idnode::deleted) != 0) continue;
        const u32 obj = get(n, idnode::item);
        if (root_id(obj, ID_BASE) == id) return !root_removing(obj, ID_BASE);
    }
    return false;
}

u32 live_active(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_vbase>(ctx, entry::active_object_table, id, 1u); }

// (distance, angle off the aim axis) of a point in the entity's aim frame.
void range_angle(u32 self, Vec3 p, float& dist, float& angle) {
    const Vec3 v = p - vec3_at(self + aim_origin);
    auto column = [&](u32 c) { return Vec3{rdf(self + aim_rotation + 4 * c), rdf(self + aim_rotation + 12 + 4 * c), rdf(self + aim_rotation + 24 + 4 * c)}; };
    const Vec3 l{dot3(column(0), v), dot3(column(1), v), dot3(column(2), v)};
    float len = 0.0f;
    const Vec3 n = vec3_unit_or_zero(l, len, UnitScale::divide);
    dist = len;
    float c = n.z;
    if (c < entry::aim_cos_low.get()) c = entry::aim_cos_low.get();
    if (c > entry::aim_cos_high.get()) c = entry::aim_cos_high.get();
    angle = angle_from_cos(c);
}

// An aim cone: three floats, the nearest and farthest distance and the widest angle. The entity's
// own cone is its aim_near, aim_far and aim_angle.
namespace aim_cone {
constexpr Field<float, 0> nearest;
constexpr Field<float, 4> farthest;
constexpr Field<float, 8> angle;
static_assert(aim_far.offset == aim_near.offset + farthest.offset && aim_angle.offset == aim_near.offset + angle.offset);
}  // namespace aim_cone

bool cone_holds(u32 cone, float dist, float angle) {
    return angle <= get(cone, aim_cone::angle) && get(cone, aim_cone::nearest) <= dist && dist <= get(cone, aim_cone::farthest);
}

bool cone_holds_point(u32 self, u32 cone, Vec3 p) {
    float dist = 0.0f, angle = 0.0f;
    range_angle(self, p, dist, angle);
    return cone_holds(cone, dist, angle);
}

bool cone_holds_object(CpuContext& ctx, u32 self, u32 cone, u32 obj) {
    if (obj == 0) return false;
    GuestFrame frame(ctx, 12);
    return cone_holds_point(self, cone, aim_point_of(ctx, obj, frame.at(0)));
}

bool visible(CpuContext& ctx, u32 self, u32 obj) { return gcall<entry::target_visible>(ctx, self, obj) != 0; }

// The optional checks a kept target must pass: the cone first, then the line of sight.
bool still_good(CpuContext& ctx, u32 self, u32 cone, u32 obj, bool check_visible, bool check_cone) {
    if (check_cone && !cone_holds_object(ctx, self, cone, obj)) return false;
    return !check_visible || visible(ctx, self, obj);
}

// A soldier in the state that asks for it loses the soft lock while anything stands on the
// view's centre ray within its distance.
bool centre_ray_blocked(CpuContext& ctx, u32 self, u32 obj) {
    const u32 part = rd32(obj + SOLDIER_PART72);
    if (type_of(obj) != SOLDIER_TYPE_ID || part == 0 || rd32(part + PART72_STATE) != 1) return false;
    const u32 v = render_ctx_current();
    GuestFrame frame(ctx, query::size + 36);
    const u32 q = frame.at(0), start = frame.at(query::size), dir = start + 12, aim = dir + 12;
    const Vec3 at = view_position(v);
    float len = 0.0f;
    vec3_put(start, at);
    vec3_put(dir, vec3_unit_or_zero(view_axis(v), len, UnitScale::divide));
    const Vec3 d = aim_point_of(ctx, obj, aim) - at;
    const float reach = entry::soft_ray_extra.get() + std::sqrt(dot3(d, d));
    gcall<entry::query_init_c>(ctx, q, start, dir, id_of(self), 0u, SOFT_RAY_LIMIT, reach);
    const u32 r = gcall<entry::raycast_objects>(ctx, q);
    return get(r, qresult::object_id) != 0;
}

u32 soft_eval(CpuContext& ctx, u32 self, u32 cone, u32 prev, bool check_visible, bool check_cone) {
    const u32 cur = gcall_virtual(ctx, self, vslot::target_id);
    if (cur != NO_ID) {
        const u32 obj = live_active(ctx, cur);
        if (obj != 0 && still_good(ctx, self, cone, obj, check_visible, check_cone))
            return centre_ray_blocked(ctx, self, obj) ? NO_ID : cur;
    }
    if (prev != NO_ID && prev != cur) {
        const u32 obj = live_active(ctx, prev);
        if (obj != 0 && still_good(ctx, self, cone, obj, check_visible, check_cone)) return prev;
    }
    GuardedWalk walk(ctx, entry::active_object_table);
    GuestFrame frame(ctx, 12);
    float best = entry::soft_score_floor.get();
    u32 best_id = NO_ID;
    LoopBound bound("active object scan", 0x400000);
    for (u32 obj = walk.next(); obj != 0; obj = walk.next()) {
        bound.step();
        const u32 id = id_of(obj);
        if (id == cur || id == prev) continue;
        if (gcall_virtual(ctx, obj, vslot::may_target, self) == 0) continue;
        // The cone test and the score measure the same aim point: it is taken and placed in
        // the aim frame once.
        float d = 0.0f, a = 0.0f;
        range_angle(self, aim_point_of(ctx, obj, frame.at(0)), d, a);
        if (check_cone && !cone_holds(cone, d, a)) continue;
        const float s = gcall_virtual_f(ctx, self, vslot::soft_score, d, a);
        if (!(s > best)) continue;
        if (check_visible && !visible(ctx, self, obj)) continue;
        best = s;
        best_id = id;
    }
    return best_id;
}

// One side of the soft score: full below `knee`, then falling along `span`.
float score_term(float v, float knee, float span, float k4, float k5, float low_scale) {
    if (!(v > knee)) return v * low_scale;
    return clamp_to((v - knee) / span, 0.0f, k4) * k5 + k5;
}
}  // namespace

// ---- Lock-on selection ----------------------------------------------------------------------------
// a0 and a1 two candidates; v0 -1 when the first scores higher, 0 when equal, 1 otherwise.
GUEST_FUNCTION(target_score_compare, 0x08A85BC4) {
    ctx.v0() = (u32)score_order(get(ctx.a0(), cand::score), get(ctx.a1(), cand::score));
}

// a0 self, a1 cycling (low byte): the best visible candidate becomes the target (999: none).
GUEST_FUNCTION(target_select, 0x08A85BF8) {
    const u32 self = ctx.a0();
    const bool cycle = (ctx.a1() & 0xFFu) != 0;
    set(self, target_hold, cycle ? get(self, hold_after_cycle) : get(self, hold_after_fresh));
    const float angle_max = get(self, target_angle_max), range = get(self, target_range);
    const float cone_cos = vq::cos_q(angle_max * vq::TURNS_PER_RADIAN);
    const float wd = gcall_virtual_f(ctx, self, vslot::distance_weight);
    const float wa = gcall_virtual_f(ctx, self, vslot::angle_weight);
    bool skip_cone = type_of(self) == STARFIGHTER_TYPE;
    if (gcall_virtual(ctx, self, vslot::cone_link_allowed) != 0 && get(self, cone_link_id) != NO_ID && cone_link_present(self))
        skip_cone = true;

    GuardedWalk walk(ctx, entry::active_object_table);
    GuestFrame frame(ctx, MAX_CANDIDATES * cand::size + 24);
    const u32 list = frame.at(0), point = frame.at(MAX_CANDIDATES * cand::size), aim = point + 12;
    const Vec3 s = aim_point_of(ctx, self, aim);
    const u32 v = render_ctx_current();
    const Vec3 at = view_position(v), axis = view_axis(v);
    const float k = entry::target_cos_high.get(), low = entry::target_cos_low.get();
    const u32 current = cycle ? NO_ID : gcall_virtual(ctx, self, vslot::target_id);
    Candidate kept[MAX_CANDIDATES];
    u32 n = 0;
    LoopBound bound("active object scan", 0x400000);
    for (u32 obj = walk.next(); obj != 0 && n < MAX_CANDIDATES; obj = n < MAX_CANDIDATES ? walk.next() : 0) {
        bound.step();
        if (gcall_virtual(ctx, obj, vslot::may_target, self) == 0) continue;
        gcall_virtual(ctx, self, vslot::measure_point, obj, point);
        const Vec3 p = vec3_at(point);
        const Vec3 rel = p - s;
        const float dd = dot3(rel, rel);
        if (range * range < dd) continue;
        const float dist = std::sqrt(dd);
        float elen = 0.0f;
        const Vec3 u = vec3_unit_or_zero(p - at, elen, UnitScale::divide);
        float c = dot3(u, axis);
        if (c < low) c = low;
        if (c > k) c = k;
        if (!skip_cone && c < cone_cos) continue;
        const float angle = std::fabs(angle_from_cos(c));
        const float dist_score = (k - clamp_to(dist / range, 0.0f, k)) * wd;
        float angle_score = wa;
        if (!(angle < get(self, target_inner_angle))) {
            const float f = k - (k / angle_max) * angle;
            angle_score = wa * (f > 0.0f ? f : 0.0f);
        }
        const u32 id = id_of(obj);
        const float bonus = !cycle && current == id ? get(self, target_bonus) : 0.0f;
        const float penalty = cycle && history_holds(self, id) ? -(wa + wd) : 0.0f;
        const Candidate got{((angle_score + dist_score) + bonus) + penalty, id, obj};
        const u32 e = list + cand::size * n;
        set(e, cand::score, got.score);
        set(e, cand::id, got.id);
        set(e, cand::object, got.object);
        kept[n++] = got;
    }
    // The list sorted as `sort_array` sorts it with `target_score_compare`: the guest qsort's
    // own steps (game/libc/introsort.h) on the copy, whose order then goes back to the frame. The
    // frame's bytes end as that sort leaves them, equal scores in the same order; the
    // comparator reads nothing but the two scores, so running it on the copy changes nothing
    // else. (qsort declines an array running past the end of guest memory; a stack frame is
    // never there.)
    libc::sort_like_qsort(kept, n, [](const Candidate& a, const Candidate& b) { return score_order(a.score, b.score) < 0; });
    if (n > 1)
        for (u32 i = 0; i < n; ++i) {
            const u32 e = list + cand::size * i;
            set(e, cand::score, kept[i].score);
            set(e, cand::id, kept[i].id);
            set(e, cand::object, kept[i].object);
        }

    u32 chosen = NO_ID;
    if ((gcall<entry::mode_flags_get>(ctx) & FEW_MODES_BIT) != 0) {
        if (n != 0) chosen = kept[0].id;
    } else {
        for (u32 i = 0; i < n; ++i) {
            if (visible(ctx, self, kept[i].object)) {
                chosen = kept[i].id;
                break;
            }
        }
    }
    gcall_virtual(ctx, self, vslot::set_target, chosen);
    if (chosen != NO_ID && n > 1) {
        LoopBound trim("target history", HISTORY_LIMIT);
        while (history_length(self) >= n) {
            trim.step();
            history_drop_head(ctx, self);
        }
    }
}

// a0 self: the hold time runs down while a target is held; once out (or the target gone), the
// cycling history is forgotten and a fresh choice made.
GUEST_FUNCTION(target_hold_tick, 0x08A86470) {
    const u32 self = ctx.a0();
    float hold = get(self, target_hold);
    if (hold > 0.0f) {
        hold = gcall_virtual(ctx, self, vslot::target_id) == NO_ID ? 0.0f : hold - entry::game_delta.get();
        set(self, target_hold, hold);
        if (hold > 0.0f) return;
    }
    gcall<entry::slist_free_all>(ctx, self + target_history);
    gcall<entry::target_select>(ctx, self, 0u);
}

// a0 self (unused), a1 candidate; v0 1 when the current view sees it.
GUEST_FUNCTION(target_visible, 0x08A87784) {
    const u32 obj = ctx.a1();
    const u32 v = render_ctx_current();
    GuestFrame frame(ctx, query::size + 24 + 40);
    const u32 q = frame.at(0), start = frame.at(query::size), dir = start + 12, box = dir + 12;
    const Vec3 at = view_position(v);
    float len = 0.0f;
    const Vec3 u = vec3_unit_or_zero(aim_point_of(ctx, obj, dir) - at, len, UnitScale::divide);
    vec3_put(start, at);
    vec3_put(dir, u);
    gcall<entry::query_init_b>(ctx, q, start, dir, NO_ID, 0u, len);
    const u32 r = gcall<entry::object_query_run>(ctx, q);
    const u32 model = object_root_of(obj, MODEL_BASE);
    if (get(r, qresult::world_hit) == 0) {
        const u32 hit_id = get(r, qresult::object_id);
        if (hit_id == 0 || hit_id == id_of(obj) || hit_id == get(model, mobj::attach_id)) {
            ctx.v0() = 1;
            return;
        }
    }
    if (type_of(obj) >= FIRST_ENTITY_TYPE) {
        ctx.v0() = 0;
        return;
    }
    const Vec3 hit = at + u * get(r, qresult::distance);
    const u32 comp = model + mobj::model;
    if (get(comp, mcomp::def) != 0) {
        const MinMaxBox b = box_at(comp + mcomp::box);
        bool inside = true;
        for (u32 i = 0; i < 3; ++i) inside = inside && b.lo[i] <= hit[i] && hit[i] <= b.hi[i];
        ctx.v0() = inside ? 1u : 0u;
        return;
    }
    const u32 inst = get(comp, mcomp::instance);
    const u32 record = inst == 0 ? 0 : rd32(inst + INSTANCE_RECORD);
    if (record == 0) {
        ctx.v0() = 0;
        return;
    }
    MinMaxBox b = box_at(record + RECORD_BOX);
    const Vec3 pos = vec3_at(gcall_virtual(ctx, model, mobj::vslot::position));
    for (u32 i = 0; i < 3; ++i) {
        b.lo[i] += pos[i];
        b.hi[i] += pos[i];
    }
    box_put(box, b);
    gcall<entry::quat_from_matrix>(ctx, box + 24, gcall_virtual(ctx, model, mobj::vslot::rotation));
    vec3_put(start, hit);
    ctx.v0() = gcall<entry::box_contains_point>(ctx, box, start);
}

// ---- Aim cone and soft target ---------------------------------------------------------------------
// a0 self, a1 point, a2 distance out, a3 angle out.
GUEST_FUNCTION(aim_frame_range_angle, 0x08A88C34) {
    float dist = 0.0f, angle = 0.0f;
    range_angle(ctx.a0(), vec3_at(ctx.a1()), dist, angle);
    wrf(ctx.a2(), dist);
    wrf(ctx.a3(), angle);
}

// a0 self, a1 cone {nearest, farthest, angle}, a2 point; v0 1 inside.
GUEST_FUNCTION(aim_cone_contains_point, 0x08A88E50) { ctx.v0() = cone_holds_point(ctx.a0(), ctx.a1(), vec3_at(ctx.a2())) ? 1u : 0u; }

// a0 self, a1 cone, a2 object or 0.
GUEST_FUNCTION(aim_cone_contains_object, 0x08A88BA8) { ctx.v0() = cone_holds_object(ctx, ctx.a0(), ctx.a1(), ctx.a2()) ? 1u : 0u; }

// a0 self; v0 1 when the current target is live and inside the entity's own cone.
GUEST_FUNCTION(target_in_aim_cone, 0x08A896E8) {
    const u32 self = ctx.a0();
    const u32 id = gcall_virtual(ctx, self, vslot::target_id);
    const u32 obj = id == NO_ID ? 0 : live_active(ctx, id);
    ctx.v0() = cone_holds_object(ctx, self, aim_near.at(self), obj) ? 1u : 0u;
}

// The same question, asked through an entry of its own.
GUEST_FUNCTION(target_in_aim_cone_b, 0x08A8975C) { ctx.v0() = gcall<entry::target_in_aim_cone>(ctx, ctx.a0()); }

// a0 self, a1 cone, a2 previous soft target, a3 line-of-sight check byte, t0 cone check byte;
// v0 the id chosen, 999 none.
GUEST_FUNCTION(soft_target_eval, 0x08A886DC) {
    ctx.v0() = soft_eval(ctx, ctx.a0(), ctx.a1(), ctx.a2(), (ctx.a3() & 0xFFu) != 0, (ctx.t0() & 0xFFu) != 0);
}

// a0 self: the soft target for this frame, within the entity's own cone.
GUEST_FUNCTION(soft_target_update, 0x08A88680) {
    const u32 self = ctx.a0();
    const u32 kept = get(self, soft_target);
    const u32 prev = gcall<entry::id_table_find_o>(ctx, entry::render_object_table, kept, 1u) != 0 ? kept : NO_ID;
    set(self, soft_target, soft_eval(ctx, self, aim_near.at(self), prev, false, true));
}

// a0 self, f12 distance, f13 angle; f0 the candidate's score.
GUEST_FUNCTION(soft_target_score, 0x08A88EC4) {
    const u32 self = ctx.a0();
    const float k1 = entry::soft_score_k1.get(), k2 = entry::soft_score_k2.get(), k3 = entry::soft_score_k3.get();
    const float k4 = entry::soft_score_k4.get(), k5 = entry::soft_score_k5.get();
    const float u = score_term(ctx.getf(12), k1, get(self, target_range), k4, k5, entry::soft_score_k6.get());
    const float w = score_term(ctx.getf(13), k3, get(self, target_angle_max), k4, k5, entry::soft_score_k7.get());
    ctx.setf(0, k2 * (k4 - w) + k1 * (k4 - u));
}

// a0 self: the aim frame takes the current view's rotation.
GUEST_FUNCTION(aim_frame_from_view_rotation, 0x08A89124) {
    const u32 self = ctx.a0(), v = render_ctx_current();
    for (u32 i = 0; i < 9; ++i) wr32(self + aim_rotation + 4 * i, rd32(v + rctx::ROTATION + 4 * i));
    gcall<entry::aim_axis_update>(ctx, self);
}

// a0 self: the aim origin takes the current view's position.
GUEST_FUNCTION(aim_origin_from_view, 0x08A89194) {
    const u32 self = ctx.a0(), v = render_ctx_current();
    for (u32 i = 0; i < 3; ++i) wr32(self + aim_origin + 4 * i, rd32(v + 4 * i));
}

// a0 self: the unit aim axis from the aim matrix's third column.
GUEST_FUNCTION(aim_axis_update, 0x08A88FC4) {
    const u32 self = ctx.a0();
    const Vec3 c{rdf(self + aim_rotation + 8), rdf(self + aim_rotation + 20), rdf(self + aim_rotation + 32)};
    float len = 0.0f;
    vec3_put(self + aim_axis, vec3_unit_or_zero(c, len, UnitScale::divide));
}

// ---- The linked type-0x8018 object ---------------------------------------------------------------
namespace {
// The walk's end (the guard's release and the purge it may run) comes after the object is
// found, so the answer is set only once the walk is gone.
u32 linked_object_of(CpuContext& ctx, u32 entity) {
    const u32 id = id_of(entity);
    if (gcall<entry::game_type_is_team_mode>(ctx) == 0 && entry::game_type.get() != (i32)TEAM_GAME_TYPE) return 0;
    GuardedWalk walk(ctx, entry::linked_object_table);
    LoopBound bound("linked object scan", 0x400000);
    for (u32 obj = walk.next(); obj != 0; obj = walk.next()) {
        bound.step();
        if (rd32(obj + LINKED_ENTITY_ID) == id) return obj;
    }
    return 0;
}
}  // namespace

// a0 entity; v0 the live type-0x8018 object linked to it (team games and game type 5), else 0.
GUEST_FUNCTION(object_scan_first, 0x08A8585C) { ctx.v0() = linked_object_of(ctx, ctx.a0()); }

// a0 entity; v0 1 when it has a linked object.
GUEST_FUNCTION(object_scan_found, 0x08A8583C) { ctx.v0() = gcall<entry::object_scan_first>(ctx, ctx.a0()) != 0 ? 1u : 0u; }

// ---- Steps of the id table walks ------------------------------------------------------------------
// a0 iterator {table, bucket, node}, a1 byte: also pass over objects being removed.
GUEST_COPIES(id_table_iter_next_active, 0x08BDB99C, 0x08BDBA44, 0x08BE2334, 0x08BF2300) { id_instance::iter_next<ID_BASE>(ctx); }
GUEST_FUNCTION(id_table_iter_next_scan, 0x08BDEF04) { id_instance::iter_next<ID_BASE>(ctx); }
// a0 table: the nodes marked while it was walked go.
GUEST_FUNCTION(id_table_purge_active, 0x08BDEFAC) { id_instance::purge(ctx); }
