// The frame's work of one arc: it ages, follows its ends, fades near the end of its life, carries
// its live segments along when the source moves, and at each bolt time walks from the source to
// the end in randomly varied steps, laying a short registry segment per step (offset sideways at
// random, leaning to whichever side the source aims at when the arc is allowed to curve, with
// forks branching off at random). The arc keeps the serials of its segments in its 150 slots.
#include <algorithm>
#include <cmath>
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/effects/arc_effects.h"
#include "game/entities/effects/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/render/lighting/entries.h"
#include "game/render/lighting/lighting.h"
#include "runtime/core/log.h"
#include "game/toolkit/toolkit.h"

namespace {
// Source points from which an arc may bend even when its definition does not say so.
constexpr u32 BENDING_POINTS[] = {0x667604F6u, 0x0001A7D2u, 0xA282148Bu};
// The walk always ends: each step either advances or, refused, takes no slot, so a definition
// whose step change can cancel the step (or a length that is not a number) would walk for ever.
// It is cut after twice the definition's most segments (and never past the hard limit).
constexpr u32 WALK_HARD_LIMIT = 4096;

float one() { return entry::arc_one.get(); }
float signed_fraction(u32 rng) { return 2.0f * arc_fraction(rng) - 1.0f; }
float length_of(Vec3 v) { return std::sqrt(dot3(v, v)); }
float min_one(float v) { return v < one() ? v : one(); }

// Scans from the cursor for a free slot; false (and the arc's life at its end) when all are taken.
bool next_free_slot(u32 a) {
    const u32 start = get(a, arc::slot_cursor) % arc::SLOTS;
    u32 i = start;
    do {
        if ((i32)rd32(arc::slot_at(a, i)) == arc::FREE) {
            set(a, arc::slot_cursor, i);
            return true;
        }
        i = i + 1 == arc::SLOTS ? 0 : i + 1;
        set(a, arc::slot_cursor, i);
    } while (i != start);
    set(a, arc::life, entry::arc_end_life.get());
    return false;
}

struct Bolt {
    u32 style;
    float life, intensity;
};

// One segment from p to q; false when the arc ran out of slots (the update stops).
bool lay(CpuContext& ctx, u32 a, const Bolt& b, u32 p, u32 q) {
    const u32 e = gcall<entry::fxreg_add_segment>(ctx, p, q, b.style);
    if (e == 0) return true;
    set(e, fxent::life, b.life);
    set(e, fxent::alpha_factor_a, b.intensity);
    set(e, fxent::alpha_factor_b, b.intensity);
    wr32(arc::slot_at(a, get(a, arc::slot_cursor)), get(e, fxent::serial));
    return gcall<entry::arc_effect_next_free_slot>(ctx, a) != 0;
}

bool may_bend(u32 a) {
    if (get(get(a, arc::def), arcdef::bends) != 0) return true;
    const u32 point = get(a, arc::source_point);
    return std::find(std::begin(BENDING_POINTS), std::end(BENDING_POINTS), point) != std::end(BENDING_POINTS);
}

// Frame × v, the frame's rows taken as the world components.
Vec3 turn(u32 frame, Vec3 v) {
    return Vec3{dot3(vec3_at(frame), v), dot3(vec3_at(frame + 12), v), dot3(vec3_at(frame + 24), v)};
}

// The cosine between the soldier's aim and the arc, and the side of the aim the end lies on.
// The aim is the frame's forward (local z) axis; the side is the sign of the vertical component
// of aim × arc.
void bend_of(CpuContext& ctx, u32 soldier, Vec3 along, float& c, float& side) {
    const u32 frame = gcall_virtual(ctx, soldier, controllable::vslot::rotation);
    const Vec3 aim = turn(frame, Vec3{0.0f, 0.0f, 1.0f});
    const float la = length_of(aim), ld = length_of(along);
    c = la != 0.0f && ld != 0.0f ? dot3(aim, along) / (la * ld) : one();
    side = cross3(aim, along).y < 0.0f ? -1.0f : 1.0f;
}

u32 walk_cap(u32 def) {
    const float most = get(def, arcdef::most_segments);
    if (!(most >= 1.0f)) return 2;
    if (!(most < (float)(WALK_HARD_LIMIT / 2))) return WALK_HARD_LIMIT;
    return 2 * (u32)std::ceil(most);
}

// A new bolt at intensity I, then the next bolt's time. False when the update stops here (the arc
// died or ran out of slots).
bool build_bolt(CpuContext& ctx, u32 a, u32 soldier, float intensity) {
    const u32 def = get(a, arc::def);
    const Vec3 s = vec3_at(a + arc::SOURCE), e = vec3_at(a + arc::END);
    GuestFrame frame(ctx, 36 + 12 + 12 + 12 + 12);
    const u32 basis = frame.at(0), dir = frame.at(36), prev = frame.at(48), point = frame.at(60), fork = frame.at(72);
    vec3_put(dir, e - s);
    gcall<entry::basis_from_direction>(ctx, basis, dir);

    float c = one(), side = 1.0f;
    const bool directed = get(a, arc::target_id) == arc::NO_OBJECT && get(a, arc::length) > 0.0f;
    if (may_bend(a) && soldier != 0 && !directed) {
        bend_of(ctx, soldier, e - s, c, side);
        if (c < 0.0f) {
            set(a, arc::dead, u8{1});
            return false;
        }
    }

    const float bolt_base = get(a, arc::bolt_life);
    const float bolt_draw = arc_fraction(entry::rng_main);
    const float bolt = bolt_base + bolt_draw * get(def, arcdef::extra_bolt_life);
    const float span = length_of(s - e);
    const float w = span == 0.0f ? one() : min_one(get(def, arcdef::segment_length) / span);
    const float least = one() / get(def, arcdef::most_segments);
    const float step = w > least ? w : least;
    const float delta = entry::game_delta.get();
    const float segment_draw = arc_fraction(entry::rng_main);
    const Bolt seg{get(a, arc::styles) + fxdef::size * get(a, arc::style_index),
                   delta + bolt + segment_draw * get(def, arcdef::extra_segment_life), intensity};

    const float jitter = get(def, arcdef::jitter), fork_chance = get(def, arcdef::fork_chance);
    const u32 cap = walk_cap(def);
    vec3_put(prev, s);
    float t = step;
    for (u32 n = 0;; ++n) {
        if (n == cap) {
            log_printf("arc effects: a bolt's walk stopped after %u steps short of its end", cap);
            break;
        }
        const float tt = min_one(t);
        Vec3 p = s * (one() - tt) + e * tt;
        if (step != one()) {
            const float j1 = signed_fraction(entry::rng_main) * jitter, j2 = signed_fraction(entry::rng_main) * jitter;
            float bend = 0.0f;
            if (c < one()) bend = std::sin(entry::arc_bend_angle.get() * tt) * (one() - c) * side * entry::arc_bend_gain.get();
            p = p + turn(basis, Vec3{bend + j1, j2, 0.0f});
        }
        vec3_put(point, p);
        if (!lay(ctx, a, seg, prev, point)) return false;
        if (arc_fraction(entry::rng_second) < fork_chance) {
            const Vec3 from = vec3_at(prev), d = p - from;
            const float len = length_of(d);
            const Vec3 u = len != 0.0f ? d * (1.0f / len) : d;
            const float m = min_one(entry::arc_fork_length_scale.get() * len);
            vec3_put(dir, u);
            const float cone_a = entry::arc_fork_cone_a.get(), cone_b = entry::arc_fork_cone_b.get();
            gcall<entry::random_vector_in_cone>(ctx, fork, dir, cone_a, cone_b, m, cone_a * m);
            vec3_put(fork, from + vec3_at(fork));
            if (!lay(ctx, a, seg, prev, fork)) return false;
        }
        vec3_put(prev, p);
        const float change = signed_fraction(entry::rng_main);
        t = tt + step + change * get(def, arcdef::step_change);
        if (tt >= one()) break;
    }

    if (const i32 h = get(a, arc::light_handle); h != -1) {
        if (const u32 light = gcall<entry::handle_pool_lookup>(ctx, (u32)h)) {
            const float k = entry::arc_light_fraction_frame.get();
            const Vec3 reach = (e - s) * k, centre = s + reach;
            const float life = get(a, arc::life), fade = get(a, arc::fade_time);
            arc_light_place(light, def, centre,
                            arc_fraction(entry::rng_main) * length_of(reach) * min_one(life / (fade > 0.0f ? fade : life)));
        }
    }
    set(a, arc::bolt_timer, bolt);
    return true;
}

void update(CpuContext& ctx, u32 a) {
    if (get(a, arc::life) < 0.0f) set(a, arc::dead, u8{1});
    if (get(a, arc::dead) != 0) return;
    const u32 style_draw = game_rng_draw(entry::rng_second);
    set(a, arc::style_index, guest_remu(style_draw, get(a, arc::style_count)));
    const u32 soldier = gcall<entry::arc_effect_track_source>(ctx, a);
    gcall<entry::arc_effect_track_end>(ctx, a);

    const float life = get(a, arc::life), fade = get(a, arc::fade_time);
    const bool fading = life < fade && fade != 0.0f;
    const float intensity = fading ? life / fade * get(get(a, arc::def), arcdef::fade_intensity) : one();

    const Vec3 d = vec3_at(a + arc::SOURCE) - vec3_at(a + arc::PREV_SOURCE);
    if (dot3(d, d) != 0.0f) {
        GuestFrame frame(ctx, 12);
        for (u32 i = 0; i < arc::SLOTS; ++i) {
            const i32 serial = (i32)rd32(arc::slot_at(a, i));
            const u32 e = serial != arc::FREE ? gcall<entry::fxreg_find_index>(ctx, (u32)serial) : 0u;
            if (e == 0) {
                wr32(arc::slot_at(a, i), (u32)arc::FREE);
                set(a, arc::slot_cursor, i);
                gcall<entry::arc_effect_next_free_slot>(ctx, a);
                continue;
            }
            vec3_put(frame.base(), vec3_at(e + fxent::ORIGIN) + d);
            gcall<entry::fxreg_entry_set_points>(ctx, e, frame.base(), e + fxent::DIRECTION, get(e, fxent::length));
            if (fading) {
                set(e, fxent::alpha_factor_a, intensity);
                set(e, fxent::alpha_factor_b, intensity);
            }
        }
    }

    const float timer = get(a, arc::bolt_timer);
    if (timer >= 0.0f) {
        set(a, arc::bolt_timer, timer - entry::game_delta.get());
        if (get(a, arc::bolt_timer) <= 0.0f) {
            if (!build_bolt(ctx, a, soldier, intensity)) return;
        }
    }
    set(a, arc::life, get(a, arc::life) - entry::game_delta.get());
}
}  // namespace

// a0 arc: one frame of it; it may finish (its dead byte).
GUEST_FUNCTION_ENTRY_UNKNOWN(arc_effect_update) { update(ctx, ctx.a0()); }
// a0 arc: v0 1 when a free slot is under the cursor, 0 when all 150 are taken (the arc ends).
GUEST_FUNCTION_ENTRY_UNKNOWN(arc_effect_next_free_slot) { ctx.v0() = next_free_slot(ctx.a0()) ? 1u : 0u; }
