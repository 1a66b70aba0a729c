// What the players of animation sequences ask: the step that runs at a time since the start, a
// weighted random step of a random set, the root motion of a transform sequence, and the clock
// they measure "now" with.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/logic/core/anim_sequence.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"

namespace {
namespace seq = anim_sequence;
namespace step = anim_step;

constexpr u32 STEP_CHAIN_LIMIT = 1u << 24;
constexpr u32 CLIP_LENGTH = 20;  // the clip record's length in seconds

float clip_length(u32 clip) { return rdf(clip + CLIP_LENGTH); }

struct Mat3 {
    float m[9];
};
constexpr Mat3 identity() { return {{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}}; }

Mat3 mul(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (u32 row = 0; row < 3; ++row)
        for (u32 col = 0; col < 3; ++col)
            r.m[3 * row + col] = a.m[3 * row] * b.m[col] + a.m[3 * row + 1] * b.m[3 + col] + a.m[3 * row + 2] * b.m[6 + col];
    return r;
}

// The rotation of the unit quaternion (x, y, z, w), row-major.
Mat3 from_quat(float x, float y, float z, float w) {
    return {{1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y - 2.0f * z * w, 2.0f * x * z + 2.0f * y * w,
             2.0f * x * y + 2.0f * z * w, 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * y * z - 2.0f * x * w,
             2.0f * x * z - 2.0f * y * w, 2.0f * y * z + 2.0f * x * w, 1.0f - 2.0f * x * x - 2.0f * y * y}};
}

void put_motion(u32 out_pos, u32 out_rot, const float p[3], const Mat3& r) {
    for (u32 i = 0; i < 3; ++i) wrf(out_pos + 4 * i, p[i]);
    for (u32 i = 0; i < 9; ++i) wrf(out_rot + 4 * i, r.m[i]);
}

// The active step at `t` seconds since the start, or 0 past the end.
u32 step_at(CpuContext& ctx, u32 s, float t) {
    u32 st = get(s, seq::first_step);
    if (st == 0) return 0;
    float remaining = t;
    const u32 kind = get(s, seq::kind);
    LoopBound bound("sequence steps", STEP_CHAIN_LIMIT);
    for (;;) {
        bound.step();
        const u32 flags = get(st, step::flags);
        if ((flags & step::FLAG_BLEND) != 0 && get(st, step::next) != 0) {
            remaining -= get(st, step::blend_time);
            if (0.0f >= remaining) return st;
        }
        if ((flags & step::FLAG_LOOP) != 0) {
            const float r = kind == seq::KIND_LINKED || kind == seq::KIND_TIMED ? get(st, step::repeat) : 0.0f;
            if (r == 0.0f) return st;  // loops for ever
            if ((flags & step::FLAG_SECONDS) != 0) {
                remaining -= r;
            } else if (const u32 clip = anim_clip_lookup(ctx, get(st, step::clip_key))) {
                remaining -= r * clip_length(clip);
            }
        } else if (const u32 clip = anim_clip_lookup(ctx, get(st, step::clip_key))) {
            remaining -= clip_length(clip);
        }
        if (0.0f >= remaining) return st;
        st = get(st, step::next);
        if (st == 0) return 0;
    }
}
}  // namespace

u32 anim_clip_lookup(CpuContext& ctx, u32 key) {
    const u32 registry = entry::current_model_registry.get();
    return registry != 0 ? gcall<entry::keyed_tree_find_v112>(ctx, registry, key, 1u) : 0u;
}

// f0 = the game time: the session's clock while the network byte asks for it.
GUEST_FUNCTION(game_time_now, 0x08959478) {
    ctx.setf(0, entry::net_variant_byte.get() != 0 ? entry::sync_time.get() : entry::game_time.get());
}

// a0 sequence, f12 seconds since it started: v0 = the step active then, or 0.
GUEST_FUNCTION(anim_sequence_step_at, 0x08959F4C) { ctx.v0() = step_at(ctx, ctx.a0(), ctx.getf(12)); }

// a0 random set: v0 = a step drawn in proportion to the weights (one generator step), or 0 for
// an empty set. A draw past the weights' sum takes the last step.
GUEST_FUNCTION(anim_sequence_pick_random, 0x0895A904) {
    const u32 s = ctx.a0();
    const u32 draw = game_rng_draw(entry::rng_main);
    float x = i32_to_f32((i32)draw) * entry::anim_rng_scale.get() * get(s, seq::total_weight);
    u32 st = get(s, seq::first_step);
    if (st == 0) return void(ctx.v0() = 0);
    LoopBound bound("sequence steps", STEP_CHAIN_LIMIT);
    for (;;) {
        bound.step();
        x -= get(st, step::weight);
        const u32 next = get(st, step::next);
        if (x < 0.0f || next == 0) return void(ctx.v0() = st);
        st = next;
    }
}

// a0 sequence, a1 position out, a2 rotation out (3x3), f12 time (not used): no motion.
GUEST_FUNCTION(anim_sequence_eval_default, 0x0895A0D0) {
    const float p[3] = {0.0f, 0.0f, 0.0f};
    put_motion(ctx.a1(), ctx.a2(), p, identity());
}

// a0 transform sequence, a1 position out, a2 rotation out (3x3), f12 time: the root motion of
// its steps' clips up to the time, each clip's motion applied in the frame the ones before it
// left.
GUEST_FUNCTION(anim_sequence_eval_transform, 0x0895A3F4) {
    const u32 s = ctx.a0(), out_pos = ctx.a1(), out_rot = ctx.a2();
    float remaining = ctx.getf(12);
    float pos[3] = {0.0f, 0.0f, 0.0f};
    Mat3 rot = identity();
    const float end = entry::anim_clip_time_end.get();
    GuestFrame frame(ctx, 32);
    const u32 p_out = frame.at(0), q_out = frame.at(16);
    LoopBound bound("sequence steps", STEP_CHAIN_LIMIT);
    for (u32 st = get(s, seq::first_step); st != 0 && remaining > 0.0f; st = get(st, step::next)) {
        bound.step();
        const u32 clip = anim_clip_lookup(ctx, get(st, step::clip_key));
        if (clip == 0) continue;
        const float length = clip_length(clip);
        float u = end / length * remaining;
        if (u < 0.0f) u = 0.0f;
        if (u > end) u = end;
        if (gcall<entry::clip_sample_root_transform>(ctx, clip, 0u, p_out, q_out, 0u, u) != 0) {
            const Vec3 v = vec3_at(p_out);
            const float p[3] = {v.x, v.y, v.z};
            for (u32 i = 0; i < 3; ++i) pos[i] += rot.m[3 * i] * p[0] + rot.m[3 * i + 1] * p[1] + rot.m[3 * i + 2] * p[2];
            rot = mul(rot, from_quat(get(q_out, vec4::x), get(q_out, vec4::y), get(q_out, vec4::z), get(q_out, vec4::w)));


        }
        remaining -= length;
        if (remaining < 0.0f) break;
    }
    put_motion(out_pos, out_rot, pos, rot);
}
