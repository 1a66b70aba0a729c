// The dynamic light copy's frame step: the flicker; colour and range each swinging between a
// pair of values, fading over and resting for randomly drawn times; and following another model
// object. The results go into the light slot, the glow entry and the model.
#include "game/animation/skeletal/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/math/game_rng.h"
#include "game/gameobjects/model/dynamic_light.h"
#include "game/gameobjects/model/entries.h"

namespace {
constexpr u32 MODEL_BACK = 12, REPLICATED_BACK = 16;
// Each cycle's four duration pairs lie in this order from its first one.
constexpr u32 PAIR_FADE_TO_A = 0, PAIR_FADE_TO_B = 8, PAIR_HOLD_B = 16, PAIR_HOLD_A = 24;

u32 part_at(u32 o, u32 back) { return o + rd32(rd32(o) - back); }

float unset() { return entry::dynamic_light_unset.get(); }

// A fresh random fraction between the floats at `first` and `second`.
float draw(u32 first, u32 second) {
    const float u = u32_to_f32(game_rng_draw(entry::rng_main)) * entry::dynamic_light_random_scale.get();
    const float f = rdf(first);
    return f + u * (rdf(second) - f);
}

void light_on(CpuContext& ctx, u32 o, bool lit) { gcall<entry::dynamic_light_replica_set_lit>(ctx, o, lit ? 1u : 0u); }

void flicker(CpuContext& ctx, u32 o, u32 rec, float dt) {
    const float u = unset();
    if ((get(rec, light_elem::flags) & lrep::LIT) == 0 && get(o, dlrep::flicker_period) == u) light_on(ctx, o, true);
    set(o, dlrep::flicker_timer, get(o, dlrep::flicker_timer) + dt);
    const float period = get(o, dlrep::flicker_period);
    if (get(o, dlrep::flicker_timer) > period && period != u) {
        if ((get(rec, light_elem::flags) & lrep::LIT) != 0) {
            set(o, dlrep::flicker_period, draw(o + dlrep::FLICKER, o + dlrep::FLICKER + 4));
            light_on(ctx, o, false);
        } else {
            set(o, dlrep::flicker_period, draw(o + dlrep::FLICKER + 8, o + dlrep::FLICKER + 12));
            light_on(ctx, o, true);
        }
        set(o, dlrep::flicker_timer, 0.0f);
    }
    if (get(o, dlrep::flicker_period) == u) light_on(ctx, o, true);
}

// One cycle's fields, so that the colour and range cycles share their state machine.
struct Cycle {
    u32 timer, duration, state, pairs, repeat_bit;
};

bool cycle_disabled(u32 o, const Cycle& c) {
    const float u = unset();
    for (u32 off = PAIR_HOLD_B; off < PAIR_HOLD_A + 8; off += 4)
        if (rdf(o + c.pairs + off) != u) return false;
    return true;
}

// The fade fraction of the current state, or a negative value when no fade applies.
float fade_fraction(u32 o, const Cycle& c) {
    const float d = rdf(o + c.duration);
    if (!(d > 0.0f)) return -1.0f;
    const float t = rdf(o + c.timer) / d, one = entry::dynamic_light_fade_one.get();
    return t < one ? t : one;
}

// The state change once the timer has passed the duration. The fade states are 0 (towards the
// second hold) and 1 (towards the first); the colour and range cycles name their ends the other
// way round, which the pairs' order already carries.
void cycle_advance(u32 o, const Cycle& c, u32 opts) {
    const float d = rdf(o + c.duration);
    if (!(rdf(o + c.timer) > d) || d == unset()) return;
    const i32 state = (i32)rd32(o + c.state);
    i32 next = state;
    u32 pair = 0;
    switch (state) {
    case 1: next = 2, pair = PAIR_HOLD_A; break;
    case 0: next = 3, pair = PAIR_HOLD_B; break;
    case 2:
        if ((opts & c.repeat_bit) != 0) next = 0, pair = PAIR_FADE_TO_B;
        break;
    case 3: next = 1, pair = PAIR_FADE_TO_A; break;
    default: break;
    }
    if (next != state) {
        wr32(o + c.state, (u32)next);
        // The fades draw from the pair's second field towards its first.
        const bool fade = next == 0 || next == 1;
        const u32 a = o + c.pairs + pair;
        wrf(o + c.duration, fade ? draw(a + 4, a) : draw(a, a + 4));
    }
    wrf(o + c.timer, 0.0f);
}

// Returns false when the cycle is disabled (state -1).
bool cycle_begin(u32 o, const Cycle& c, float dt) {
    if (cycle_disabled(o, c)) {
        wr32(o + c.state, (u32)dlrep::DISABLED);
        return false;
    }
    if ((i32)rd32(o + c.state) == dlrep::DISABLED) wr32(o + c.state, (u32)dlrep::HOLD_B);
    wrf(o + c.timer, rdf(o + c.timer) + dt);
    return true;
}

constexpr Cycle COLOUR{28, 32, 36, dlrep::COLOUR_TIMES, dlrep::OPT_COLOUR_REPEATS};
constexpr Cycle RANGE{96, 100, 104, dlrep::RANGE_TIMES, dlrep::OPT_RANGE_REPEATS};

void colour_cycle(CpuContext& ctx, u32 o, float dt) {
    if (!cycle_begin(o, COLOUR, dt)) return;
    const i32 state = get(o, dlrep::colour_state);
    if (state == 0 || state == 1) {
        const float t = fade_fraction(o, COLOUR);
        if (t >= 0.0f) {
            const u32 from = o + (state == 1 ? dlrep::COLOUR_B : dlrep::COLOUR_A);
            const u32 to = o + (state == 1 ? dlrep::COLOUR_A : dlrep::COLOUR_B);
            float c[3];
            for (u32 i = 0; i < 3; ++i) c[i] = rdf(from + 4 * i) + t * (rdf(to + 4 * i) - rdf(from + 4 * i));
            gcall<entry::light_replica_set_colour>(ctx, dlrep_light_part(o), c[0], c[1], c[2]);
        }
    }
    cycle_advance(o, COLOUR, get(o, dlrep::opts));
}

void range_cycle(u32 o, u32 rec, float dt) {
    if (!cycle_begin(o, RANGE, dt)) return;
    const i32 state = get(o, dlrep::range_state);
    if (state == 0 || state == 1) {
        const float t = fade_fraction(o, RANGE);
        if (t >= 0.0f) {
            const float a = get(o, dlrep::range_a), b = get(o, dlrep::range_b);
            set(rec, light_elem::range, state == 1 ? a + t * (b - a) : b + t * (a - b));
        }
    }
    cycle_advance(o, RANGE, get(o, dlrep::opts));
}

void follow(CpuContext& ctx, u32 o, u32 rec) {
    const u32 model = part_at(o, MODEL_BACK);
    const u32 target_id = get(o, dlrep::attach_id);
    const u32 target = target_id == OBJECT_ID_NONE ? 0u : id_table_find(entry::fx_model_objects, target_id, true, Flavour::shared);
    if (target != 0) {
        const u32 opts = get(o, dlrep::opts);
        const bool turns = (opts & dlrep::OPT_OFFSET_TURNS) != 0;
        GuestFrame frame(ctx, 48);
        const u32 p = frame.at(0), m = frame.at(12);
        const u32 own_p = gcall_virtual(ctx, model, mobj::vslot::position);
        for (u32 i = 0; i < 3; ++i) wr32(p + 4 * i, rd32(own_p + 4 * i));
        const u32 own_m = gcall_virtual(ctx, model, mobj::vslot::rotation);
        for (u32 i = 0; i < 9; ++i) wr32(m + 4 * i, rd32(own_m + 4 * i));
        if (const u32 key = get(o, dlrep::attach_key)) {
            gcall<entry::modelcomp_query_bone>(ctx, target + mobj::model, key, p, turns ? m : 0u, 1u, 0xFFFFFFFFu);
        } else {
            const u32 pt = gcall_virtual(ctx, target, mobj::vslot::position);
            float tp[3];
            for (u32 i = 0; i < 3; ++i) tp[i] = rdf(pt + 4 * i);
            const u32 mt = gcall_virtual(ctx, target, mobj::vslot::rotation);
            const u32 off = o + dlrep::OFFSET;
            for (u32 r = 0; r < 3; ++r) {
                float v = rdf(off + 4 * r);
                if (turns) {
                    const Vec3 row = vec3_at(mt + 12 * r), o3 = vec3_at(off);
                    v = row.x * o3.x + row.y * o3.y + row.z * o3.z;
                }

                wrf(p + 4 * r, tp[r] + v);
            }
            if (turns)
                for (u32 i = 0; i < 9; ++i) wr32(m + 4 * i, rd32(mt + 4 * i));
        }
        gcall_virtual(ctx, model, mobj::vslot::set_transform, p, m);
        gcall<entry::modelcomp_set_transform>(ctx, model + mobj::model, p, m);
        light_glow_move(ctx, dlrep_light_part(o), p);
    }
    for (u32 i = 0; i < 3; ++i) wr32(rec + 4 * i, rd32(model + placed::position + 4 * i));
}

void update(CpuContext& ctx, u32 o) {
    const u32 model = part_at(o, MODEL_BACK);
    if (!(get(model, mobj::level) > 0.0f)) return;
    if ((get(part_at(o, REPLICATED_BACK), oroot::flags) & oroot::REMOVING) != 0) return;
    const u32 rec = get(dlrep_light_part(o), lrep::record);
    if (rec == 0) return;
    if ((get(o, dlrep::opts) & dlrep::OPT_ON) == 0) {
        light_on(ctx, o, false);
    } else {
        const float dt = entry::game_delta.get();
        flicker(ctx, o, rec, dt);
        colour_cycle(ctx, o, dt);
        range_cycle(o, rec, dt);
    }
    follow(ctx, o, rec);
}
}  // namespace

// a0 = object.
GUEST_REGION(dynamic_light_replica_update, 0x088760F4, 0x088761A0, 0x08876270, 0x0887628C, 0x088762E4, 0x08876340, 0x088763B4, 0x0887649C, 0x08876588, 0x0887659C, 0x088768B4, 0x0887690C, 0x08876980, 0x088769B8, 0x08876B04, 0x08876BC4, 0x08876C14, 0x08876C4C) {
    using L = dynamic_light_replica_update_label;
    switch (const L at = GUEST_LABEL(dynamic_light_replica_update)) {
    case L::at_088760F4:
        update(ctx, ctx.a0());
        break;
    // Continuations after calls and joins of the steps: which registers hold the object, the
    // record and the working values there is not known.
    case L::at_088761A0:
    case L::at_08876270:
    case L::at_0887628C:
    case L::at_088762E4:
    case L::at_08876340:
    case L::at_088763B4:
    case L::at_0887649C:
    case L::at_08876588:
    case L::at_0887659C:
    case L::at_088768B4:
    case L::at_0887690C:
    case L::at_08876980:
    case L::at_088769B8:
    case L::at_08876B04:
    case L::at_08876BC4:
    case L::at_08876C14:
    case L::at_08876C4C:
        label_fatal(ctx, at);
    }
}
