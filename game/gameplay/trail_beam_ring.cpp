// The trail beam node over time and in space: the per-frame update (flicker, the developer key
// toggle, the hit query's hold timer, the level fade and the keep-alive of a steady beam's
// segments), and the draw that finds the beam's pose on a model, records it in the ring of 20
// slots and moves every live segment pair with the model.
#include <optional>
#include <cmath>
#include "game/math/transform.h"
#include "game/engine/input_state.h"
#include "game/gameplay/controllable.h"
#include "game/gameplay/trail_beam.h"
#include "game/math/game_rng.h"
#include "game/models/entries.h"
#include "game/toolkit/conv.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace tb = trail_beam;

constexpr u32 TOGGLE_KEY = 108, MODIFIER_KEY = 274;
constexpr u32 HIDE_SEGMENTS = 0x2000000u;
// A model chain deeper than this is corrupt.
constexpr u32 MODEL_CHAIN_LIMIT = 1024;

u32 serial_word(u32 node, u32 layer, u32 i) { return layer == 0 ? tb::serial_a(node, i) : tb::serial_b(node, i); }
u32 record_of(u32 node, u32 layer) { return node + (layer == 0 ? tb::RECORD_A : tb::RECORD_B); }
u32 find_entry(CpuContext& ctx, u32 serial) { return gcall<entry::fxreg_find_index>(ctx, serial); }

// Runs `act(layer, slot, entry)` for every ring entry the registry still holds, layer A before B.
template <typename Act>
void each_live_entry(CpuContext& ctx, u32 node, Act&& act) {
    for (u32 i = 0; i < tb::RING; ++i)
        for (u32 layer = 0; layer < 2; ++layer)
            if (const u32 e = find_entry(ctx, rd32(serial_word(node, layer, i)))) act(layer, i, e);
}

bool key_down(u32 at) { return rd8(at) != 0; }
bool latched(CpuContext& ctx, u32 code) { return gcall<entry::input_code_suppressed>(ctx, code) != 0; }

// The developer toggle fires on the frame key 108 goes down while key 274 is held, neither of
// them latched by another user.
bool toggle_pressed(CpuContext& ctx) {
    if (latched(ctx, TOGGLE_KEY) || !key_down(key_state_addr(TOGGLE_KEY)) || key_down(key_state_prev_addr(TOGGLE_KEY)))
        return false;
    return !latched(ctx, MODIFIER_KEY) && key_down(key_state_addr(MODIFIER_KEY));
}

void fade(u32 node) {
    const float rate = get(node, tb::rate);
    if (rate == 0.0f) return;
    float d = entry::game_delta.get() * rate;
    d = rate > 0.0f ? d * entry::trail_beam_fade_in_factor.get() : d * 2.0f;
    const float top = entry::trail_beam_level_max.get();
    float level = get(node, tb::level) + d;
    if (level > top || level < 0.0f) {
        level = level > top ? top : 0.0f;
        set(node, tb::rate, 0.0f);
    }
    set(node, tb::level, level);
}

// ---- The draw --------------------------------------------------------------------------------

// The key of the node's named point in its owner's definition, 0 when the index is out of range.
u32 point_key(u32 node) {
    const u32 owner = get(node, anode::owner);
    const u32 def = owner != 0 ? get(owner, minst::def) : 0u;
    if (def == 0) return 0;
    const i32 idx = get(node, anode::point);
    if (idx < 0 || idx >= get(def, mdef::point_count)) return 0;
    return rd32(get(def, mdef::points) + mdef::point_stride * (u32)idx + mdef::point_key);
}

// The frame a draw maps recorded samples through.
struct Frame {
    Vec3 t;
    Mat3 m;
};

// Pose and frame from the object the beam is attached to; false when there is no such object
// (or it is being removed), so the owner's model serves instead.
bool pose_from_attached(CpuContext& ctx, u32 node, u32 pos, u32 rot, Frame& f) {
    const u32 id = get(node, tb::attach_id);
    if (id == tb::NO_OBJECT) return false;
    const u32 obj = id_table_find(entry::object_id_table, id, true, Flavour::id_vbase);
    if (obj == 0) return false;
    if (!(positioned_health(obj) > 0.0f) && get(node, tb::rate) == 0.0f)
        gcall<entry::trail_beam_switch_off>(ctx, node, 0u);
    const u32 based = positioned_base(obj);
    f.t = vec3_at(gcall_virtual(ctx, based, VT_POSITIONED_POSITION));
    f.m = mat3_at(gcall_virtual(ctx, based, VT_POSITIONED_ROTATION));
    gcall<entry::modelcomp_query_bone>(ctx, controllable_model_component(obj), point_key(node), pos, rot, 0u,
                                       (u32)get(node, tb::child_key));
    return true;
}

// Pose and frame from the root of the owner's model chain; the defaults stay without an owner.
void pose_from_owner(CpuContext& ctx, u32 node, u32 pos, u32 rot, Frame& f) {
    u32 r = get(node, anode::owner);
    if (r == 0) return;
    LoopBound bound("trail beam model chain", MODEL_CHAIN_LIMIT);
    while (const u32 up = get(r, minst::parent)) {
        bound.step();
        r = up;
    }
    f.t = vec3_at(r + minst::position);
    f.m = mat3_of_quat(quat_at(r + minst::rotation));
    gcall<entry::model_query_bone_transform>(ctx, r, point_key(node), pos, rot, 0u, (u32)get(node, tb::child_key));
}

// ---- The ring ----------------------------------------------------------------------------------

float clamp_to(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;
    if (!(v <= hi)) return hi;
    return v;
}
float quat_dot4(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// An interpolation step count: rounded away from zero, then cut to an unsigned count. A value
// no count can hold (NaN from a zero-sized record, or a huge move) saturates: NaN counts as one
// step, anything past the top as the largest count; the loop that uses it is capped anyway.
u32 step_count(float v) {
    const float r = entry::trail_beam_rounding.get();
    v = v > 0.0f ? v + r : v - r;
    if (std::isnan(v)) return 1;
    if (!(v >= 1.0f)) return 0;
    if (!(v < 4294967296.0f)) return 0xFFFFFFFFu;
    return (u32)v;
}

struct Ring {
    CpuContext& ctx;
    u32 node;
    Vec3 prev_pos, delta, forward;
    Quat prev_q, q;
    u32 scratch;  // guest room for the two points a new segment is made from

    u32 add(u32 layer, Vec3 a, Vec3 b) {
        vec3_put(scratch, a);
        vec3_put(scratch + 12, b);
        return gcall<entry::fxreg_add_segment>(ctx, scratch, scratch + 12, record_of(node, layer));
    }

    // One interpolated pose at t of the way from the previous pose, with its own segment pair.
    void spawn(float t) {
        const float unit = entry::trail_beam_unit.get();
        const float u = clamp_to(t, 0.0f, unit);
        const Vec3 ps = prev_pos + delta * u;
        const float k = quat_dot4(prev_q, q);
        float w0 = unit - u, w1 = u;
        if (std::fabs(k) < entry::trail_beam_slerp_threshold.get()) {
            const float theta = std::acos(std::fabs(k));
            const float s = std::sin(theta);
            w0 = std::sin((unit - u) * theta) / s;
            w1 = std::sin(u * theta) / s;
        }
        if (k < 0.0f) w1 = -w1;
        Quat qs{w0 * prev_q.x + w1 * q.x, w0 * prev_q.y + w1 * q.y, w0 * prev_q.z + w1 * q.z, w0 * prev_q.w + w1 * q.w};
        const float n2 = quat_dot4(qs, qs);
        if (n2 != 0.0f) {
            const float inv = 1.0f / std::sqrt(n2);
            qs = Quat{qs.x * inv, qs.y * inv, qs.z * inv, qs.w * inv};
        }
        const Vec3 ds = quat_rotate(qs, forward);
        const u32 slot = pick_slot();
        for (u32 layer = 0; layer < 2; ++layer) {
            const u32 word = serial_word(node, layer, slot);
            u32 e = find_entry(ctx, rd32(word));
            if (e == 0) e = add(layer, ps, ds);
            if (e == 0) continue;
            set(e, fxent::width_factor_a, entry::trail_beam_segment_start.get());
            set(e, fxent::width_factor_b, entry::trail_beam_segment_end.get());
            vec3_put(tb::sample_position(node, slot), ps);
            vec3_put(tb::sample_direction(node, slot), ds);
            wr32(word, get(e, fxent::serial));
            set(node, tb::head, (i32)slot);
        }
    }

    // From the head on, the first slot whose layer-A entry is gone; with all 20 alive, the one
    // with the least life.
    u32 pick_slot() {
        const u32 head = (u32)get(node, tb::head) % tb::RING;
        u32 least_slot = 0;
        // The image's starting life is read at the first comparison: a free slot met first needs none.
        std::optional<float> least;
        for (u32 j = 0; j < tb::RING; ++j) {
            const u32 s = (head + j) % tb::RING;
            const u32 e = find_entry(ctx, rd32(tb::serial_a(node, s)));
            if (e == 0) return s;
            if (!least) least = entry::trail_beam_least_life_start.get();
            if (get(e, fxent::life) < *least) {
                least = get(e, fxent::life);
                least_slot = s;
            }
        }
        return least_slot;
    }

    // The head slot alone shows the pose; every other slot lets go of its entries.
    void steady(Vec3 pos, Vec3 dir, Vec3 prevdir) {
        const u32 head = (u32)get(node, tb::head) % tb::RING;
        vec3_put(tb::sample_position(node, head), pos);
        vec3_put(tb::sample_direction(node, head), dir);
        for (u32 i = 0; i < tb::RING; ++i)
            for (u32 layer = 0; layer < 2; ++layer) {
                const u32 word = serial_word(node, layer, i);
                if (i != head) {
                    wr32(word, 0);
                    continue;
                }
                if (const u32 e = find_entry(ctx, rd32(word))) {
                    set(e, fxent::life, entry::trail_beam_unit.get());
                    continue;
                }
                const u32 e = add(layer, prev_pos, prevdir);
                wr32(word, e != 0 ? get(e, fxent::serial) : 0u);
                if (e != 0) {
                    const u32 view = (u32)get(node, tb::view_byte) << fxent::VIEW_SHIFT;
                    set(e, fxent::flags, (get(e, fxent::flags) & ~fxent::VIEW_MASK) | view);
                }
            }
    }

    // Spawns the steps from the previous pose to this one; false when the node neither moved
    // nor turned enough, so the steady head shows it instead.
    bool trail(Vec3 dir, Vec3 prevdir) {
        const float unit = entry::trail_beam_unit.get();
        const float size_b = get(node + tb::RECORD_B, fxdef::width_live);
        const bool moved = dot3(delta, delta) >= size_b * entry::trail_beam_rounding.get();
        const bool turned = std::fabs(quat_dot4(q, prev_q)) < unit - entry::trail_beam_turn_tolerance.get();
        if (!moved && !turned) return false;
        const float c = clamp_to(dot3(prevdir, dir), entry::trail_beam_cosine_min.get(), unit);
        const float per_radian = entry::trail_beam_steps_per_radian.get();
        u32 na = step_count(std::acos(c) * per_radian);
        if (na == 0) na = 1;
        u32 nd = step_count(std::sqrt(dot3(delta, delta)) * (unit / size_b));
        if (nd == 0) nd = 1;
        const u32 n = na > nd ? na : nd;
        const float step = unit / u32_to_f32(n);
        float t = n >= tb::RING ? unit - step * per_radian : step;
        if (t > unit) return true;
        // A step too small to move t (or a NaN) would never reach the end: no well-formed ring
        // takes more than 20 steps plus the kept ones.
        const u32 cap = tb::RING + step_count(per_radian);
        for (u32 done = 0; done < cap; ++done) {
            spawn(t);
            if (t == unit) break;
            t += step;
            if (t > unit) break;
        }
        return true;
    }
};
}  // namespace

// a0 = node. One frame of the beam's width flicker; only a steady beam flickers.
GUEST_FUNCTION_ENTRY_UNKNOWN(trail_beam_flicker) {
    const u32 node = ctx.a0();
    if (get(node, tb::trail_mode) != 0) return;
    const float timer = get(node, tb::flicker_timer) - entry::game_delta.get();
    set(node, tb::flicker_timer, timer);
    if (timer > 0.0f) return;
    game_rng_step(entry::rng_second);
    const u32 r = game_rng_step(entry::rng_second);
    const float low = entry::trail_beam_flicker_low.get();
    const float w = low + i32_to_f32((i32)(r >> 1)) * entry::trail_beam_random_unit.get() *
                              (entry::trail_beam_flicker_high.get() - low);
    set(node, tb::flicker_timer, entry::trail_beam_flicker_period.get());
    each_live_entry(ctx, node, [&](u32 layer, u32, u32 e) {
        const float v = layer == 0 ? low : w;
        set(e, fxent::width_factor_a, v);
        set(e, fxent::width_factor_b, v);
    });
}

// a0 = node (a1, f12: the model's advance arguments, not read). Flicker, the developer toggle,
// the hold timer, the fade, and the keep-alive of a steady beam's segments.
GUEST_FUNCTION_ENTRY_UNKNOWN(trail_beam_update) {
    const u32 node = ctx.a0();
    gcall<entry::trail_beam_flicker>(ctx, node);
    if (toggle_pressed(ctx)) {
        if (get(node, tb::level) > 0.0f) gcall<entry::trail_beam_switch_off>(ctx, node, 0u);
        else gcall<entry::trail_beam_switch_on>(ctx, node, 0u);
    }
    const float hold = get(node, tb::hold_timer);
    if (hold > 0.0f) set(node, tb::hold_timer, hold - entry::game_delta.get());
    fade(node);
    if (get(node, tb::trail_mode) != 0) return;
    // The ceiling is fetched per live segment: a beam without any never asks for it.
    each_live_entry(ctx, node, [&](u32, u32, u32 e) {
        set(e, fxent::flags, get(e, fxent::flags) | fxent::HELD);
        set(e, fxent::life, entry::trail_beam_level_max.get());
    });
}

// a0 = node, a1 and a2 not read, a3 = the model's flag word. Finds the beam's pose, records it
// in the ring and places every live segment with the model's present frame.
GUEST_FUNCTION_ENTRY_UNKNOWN(trail_beam_draw) {
    const u32 node = ctx.a0(), flags = ctx.a3();
    if ((flags & HIDE_SEGMENTS) != 0) {
        each_live_entry(ctx, node, [](u32, u32, u32 e) { set(e, fxent::flags, get(e, fxent::flags) | fxent::HIDDEN); });
        return;
    }
    const float visible = get(node, tb::level) * get(node, tb::length);
    if (!(visible > entry::trail_beam_visible_min.get())) {
        gcall<entry::trail_beam_release_segments>(ctx, node);
        return;
    }
    GuestFrame frame(ctx, 12 + 36 + 24);
    const u32 pos = frame.at(0), rot = frame.at(12), out = frame.at(48);
    Frame f{vec3_at(entry::vec3_zero), mat3_at(entry::mat3_identity)};
    vec3_put(pos, f.t);
    mat3_put(rot, f.m);
    if (!pose_from_attached(ctx, node, pos, rot, f)) pose_from_owner(ctx, node, pos, rot, f);
    gcall<entry::trail_beam_ring_update>(ctx, node, pos, rot);
    for (u32 i = 0; i < tb::RING; ++i)
        for (u32 layer = 0; layer < 2; ++layer) {
            const u32 word = serial_word(node, layer, i);
            const u32 e = find_entry(ctx, rd32(word));
            if (e == 0) {
                wr32(word, 0);
                continue;
            }
            vec3_put(out, mat3_apply(f.m, vec3_at(tb::sample_position(node, i))) + f.t);
            vec3_put(out + 12, mat3_apply(f.m, vec3_at(tb::sample_direction(node, i))));
            set(e, fxent::flags, get(e, fxent::flags) & ~fxent::HIDDEN);
            gcall<entry::fxreg_entry_set_points>(ctx, e, out, out + 12, visible);
        }
}

// a0 = node, a1 = position (3 floats), a2 = rotation (9 floats, row by row). Records the pose:
// as the steady head, or in trail mode as the interpolated steps since the previous pose.
GUEST_FUNCTION_ENTRY_UNKNOWN(trail_beam_ring_update) {
    const u32 node = ctx.a0(), pos_at = ctx.a1(), rot_at = ctx.a2();
    const float unit = entry::trail_beam_unit.get();
    if (entry::trail_beam_forward_built.get() == 0) {
        vec3_put(entry::trail_beam_forward, Vec3{0.0f, 0.0f, unit});
        entry::trail_beam_forward_built.set(1);
    }
    GuestFrame frame(ctx, 16 + 24);
    const u32 q_at = frame.at(0);
    gcall<entry::quat_from_matrix>(ctx, q_at, rot_at);
    const Vec3 pos = vec3_at(pos_at);
    const Mat3 rot = mat3_at(rot_at);
    const Vec3 dir{rot.m[2], rot.m[5], rot.m[8]};
    const Vec3 prev_pos = vec3_at(node + tb::PREV_POSITION);
    const Quat prev_q = quat_at(node + tb::PREV_ORIENTATION);
    const Vec3 forward = vec3_at(entry::trail_beam_forward);
    Ring ring{ctx, node, prev_pos, pos - prev_pos, forward, prev_q, quat_at(q_at), frame.at(16)};
    const Vec3 prevdir = quat_rotate(prev_q, forward);
    if (get(node, tb::trail_mode) == 0 || !ring.trail(dir, prevdir)) ring.steady(pos, dir, prevdir);
    vec3_put(node + tb::PREV_POSITION, pos);
    quat_put(node + tb::PREV_ORIENTATION, ring.q);
}
