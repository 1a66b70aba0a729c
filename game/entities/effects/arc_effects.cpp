// The arc effects' manager and records: starting an arc from a soldier to a target soldier or to
// a point ahead of it, following both ends, the optional light in the arc's middle, finding an
// arc by its serial, and the table of at most 32 live arcs that the game flow sets up at level
// start, updates once a frame and clears at level end. The frame's work of one arc and its bolt
// walk are in bolts.cpp.
#include <cmath>
#include "game/toolkit/entry_rule_form.h"
#include "game/animation/skeletal/entries.h"
#include "game/entities/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameobjects/model/model_object.h"
#include "game/entities/effects/arc_effects.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/render/lighting/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/sound/cues/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 END_POINT = 0x05A3E701u;  // the target's model point an arc ends on
constexpr u32 NO_ROTATION = 0, IN_WORLD = 1;
constexpr i32 ANY_NODE = -1;

u32 table() { return entry::arc_effect_table.get(); }
u32 arc_at(u32 i) { return rd32(table() + 4 * i); }

void model_point(CpuContext& ctx, u32 soldier, u32 hash, u32 out) {
    gcall<entry::modelcomp_query_bone>(ctx, controllable::model_base_of(soldier) + mobj::model, hash, out, NO_ROTATION,
                                       IN_WORLD, ANY_NODE);
}

void init_common(u32 a, u32 serial, u32 style_count, u32 styles, u32 def) {
    vec3_put(a + arc::PREV_SOURCE, Vec3{0.0f, 0.0f, 0.0f});
    set(a, arc::length, 0.0f);
    vec3_put(a + arc::SOURCE, vec3_at(entry::vec3_zero));
    vec3_put(a + arc::END, vec3_at(entry::vec3_zero));
    set(a, arc::source_id, arc::NO_OBJECT);
    set(a, arc::target_id, arc::NO_OBJECT);
    set(a, arc::bolt_life, get(def, arcdef::bolt_life));
    set(a, arc::sound_channel, -1);
    set(a, arc::light_handle, -1);
    set(a, arc::bolt_timer, get(def, arcdef::first_bolt_delay));
    set(a, arc::fade_time, get(def, arcdef::fade_time));
    set(a, arc::source_point, 0u);
    set(a, arc::dead, u8{0});
    set(a, arc::follow_source, u8{0});
    set(a, arc::follow_end, u8{0});
    set(a, arc::style_index, 0u);
    set(a, arc::serial, serial);
    set(a, arc::life, get(def, arcdef::lifetime));
    set(a, arc::styles, styles);
    set(a, arc::style_count, (u8)style_count);
    set(a, arc::def, def);
    for (u32 i = 0; i < arc::SLOTS; ++i) wr32(arc::slot_at(a, i), (u32)arc::FREE);
    set(a, arc::slot_cursor, 0u);
}

void attach_light(CpuContext& ctx, u32 a, bool wanted) {
    const u32 light = wanted ? gcall<entry::handle_pool_acquire>(ctx) : 0u;
    if (light == 0) return void(set(a, arc::light_handle, -1));
    const float k = entry::arc_light_fraction.get();
    const Vec3 s = vec3_at(a + arc::SOURCE), reach = (vec3_at(a + arc::END) - s) * k;
    const Vec3 centre = s + reach;
    const u32 def = get(a, arc::def);
    arc_light_place(light, def, centre, std::sqrt(dot3(reach, reach)));
    set(light, light_elem::red, k);
    wr32(light + light_elem::green.offset, entry::arc_light_word_a.get());
    wr32(light + light_elem::blue.offset, entry::arc_light_word_b.get());
    set(a, arc::light_handle, get(light, light_elem::handle));
}

void setup(CpuContext& ctx, u32 a, u32 source_id, u32 target_id, u32 serial, u32 source_point, u32 style_count,
           u32 styles, u32 def, float length) {
    set(a, arc::styles, 0u);
    set(a, arc::def, 0u);
    init_common(a, serial, style_count, styles, def);
    set(a, arc::source_point, source_point);
    set(a, arc::source_id, source_id);
    set(a, arc::target_id, target_id);
    set(a, arc::follow_end, u8{1});
    set(a, arc::follow_source, u8{1});
    set(a, arc::length, length);
    gcall<entry::arc_effect_track_source>(ctx, a);
    gcall<entry::arc_effect_track_end>(ctx, a);
    attach_light(ctx, a, get(def, arcdef::has_light) != 0);
}

// The new arc's serial, or -1 with nothing changed.
i32 start(CpuContext& ctx, u32 source_id, u32 target_id, u32 source_point, u32 style_count, u32 styles, u32 def,
          float length) {
    const u32 count = entry::arc_effect_count.get();
    if (def == 0 || styles == 0 || count >= arc::MOST_ARCS) return -1;
    if (table() == 0) {
        const u32 t = gcall<entry::cxx_operator_new_array>(ctx, 4 * arc::MOST_ARCS);
        if (t == 0) return -1;
        entry::arc_effect_table.set(t);
    }
    const u32 serial = entry::arc_effect_next_serial.get() + 1;
    entry::arc_effect_next_serial.set(serial);
    const u32 a = gcall<entry::cxx_operator_new>(ctx, arc::size);
    if (a != 0) setup(ctx, a, source_id, target_id, serial, source_point, style_count, styles, def, length);
    wr32(table() + 4 * count, a);
    if (a == 0) return -1;
    entry::arc_effect_count.set(count + 1);
    return (i32)serial;
}

void release(CpuContext& ctx, u32 a) {
    const i32 light = get(a, arc::light_handle);
    if (light != -1) {
        if (const u32 rec = gcall<entry::handle_pool_lookup>(ctx, (u32)light)) gcall<entry::handle_pool_release>(ctx, rec);
    }
    const i32 channel = get(a, arc::sound_channel);
    if (channel != -1) gcall<entry::sound_channel_release>(ctx, (u32)channel);
}

void destroy(CpuContext& ctx, u32 a) {
    gcall<entry::arc_effect_release>(ctx, a);
    gcall<entry::cxx_operator_delete>(ctx, a);
}

void clear(CpuContext& ctx) {
    if (const u32 t = table()) {
        for (u32 i = 0; i < entry::arc_effect_count.get(); ++i) {
            if (const u32 a = rd32(t + 4 * i)) destroy(ctx, a);
            wr32(t + 4 * i, 0);
        }
        gcall<entry::cxx_operator_delete_array>(ctx, t);
        entry::arc_effect_table.set(0u);
    }
    entry::arc_effect_count.set(0u);
}

// The source point of this frame; v0 the source soldier or 0.
u32 track_source(CpuContext& ctx, u32 a) {
    vec3_put(a + arc::PREV_SOURCE, vec3_at(a + arc::SOURCE));
    if (get(a, arc::follow_source) == 0) return 0;
    const u32 s = arc_soldier(get(a, arc::source_id));
    if (s == 0) {
        set(a, arc::follow_source, u8{0});
        return 0;
    }
    if (const u32 point = get(a, arc::source_point)) {
        if ((get(s, soldier::state_flags) & soldier::FLAG_13) != 0) set(a, arc::dead, u8{1});
        model_point(ctx, s, point, a + arc::SOURCE);
    } else {
        vec3_put(a + arc::SOURCE, vec3_at(gcall_virtual(ctx, s, controllable::vslot::position)));
    }
    return s;
}

void track_end(CpuContext& ctx, u32 a) {
    if (get(a, arc::follow_end) == 0) return;
    if (get(a, arc::target_id) != arc::NO_OBJECT) {
        const u32 t = arc_soldier(get(a, arc::target_id));
        if (t == 0) return void(set(a, arc::follow_end, u8{0}));
        model_point(ctx, t, END_POINT, a + arc::END);
        return;
    }
    const u32 s = arc_soldier(get(a, arc::source_id));
    if (s == 0) return void(set(a, arc::follow_end, u8{0}));
    const u32 def = get(a, arc::def);
    const float r1 = arc_fraction(entry::rng_main), r2 = arc_fraction(entry::rng_main);
    const float radius = get(def, arcdef::spread_radius);
    const float across = radius * (2.0f * r1 - 1.0f);
    const float up = get(def, arcdef::spread_aspect) * std::sqrt(radius * radius - across * across) * (2.0f * r2 - 1.0f);
    const Vec3 local{up, across, entry::arc_forward.get()};
    const u32 frame = gcall_virtual(ctx, s, controllable::vslot::rotation);
    const Vec3 world{dot3(vec3_at(frame), local), dot3(vec3_at(frame + 12), local), dot3(vec3_at(frame + 24), local)};
    vec3_put(a + arc::END, vec3_at(a + arc::SOURCE) + world * get(a, arc::length));
}

// Updates every arc; a finished one is released and the last arc takes its place, to be updated
// in the same pass.
void update_all(CpuContext& ctx) {
    const u32 t = table();
    if (t == 0) return;
    u32 i = 0;
    while (i < entry::arc_effect_count.get()) {
        const u32 a = rd32(t + 4 * i);
        gcall<entry::arc_effect_update>(ctx, a);
        if (get(a, arc::dead) == 0) {
            ++i;
            continue;
        }
        destroy(ctx, a);
        const u32 last = entry::arc_effect_count.get() - 1;
        entry::arc_effect_count.set(last);
        wr32(t + 4 * i, rd32(t + 4 * last));
        wr32(t + 4 * last, 0);
    }
}
}  // namespace

void arc_light_place(u32 light, u32 def, const Vec3& centre, float radius) {
    if (def != 0) radius *= get(def, arcdef::light_radius);
    set(light, light_elem::x, centre.x);
    set(light, light_elem::y, centre.y);
    set(light, light_elem::z, centre.z);
    set(light, light_elem::range, radius);
}

float arc_fraction(u32 rng_state) { return i32_to_f32((i32)game_rng_draw(rng_state)) * entry::arc_fraction_scale.get(); }

u32 arc_soldier(u32 id) { return id == arc::NO_OBJECT ? 0u : lod_entity_find(id); }

// Level start: no arcs, and the segment styles bound to their texture banks.
GUEST_FUNCTION(fx_banks_resolve, 0x08B532A8) {
    entry::arc_effect_count.set(0u);
    entry::arc_effect_table.set(0u);
    gcall<entry::fxrec_resolve_bank_indices>(ctx, u32{entry::reaction_fx_record}, arc::STYLES);
}

// Level end: every arc goes, and the styles lose their banks.
GUEST_FUNCTION(fx_banks_release, 0x08B532DC) {
    gcall<entry::arc_effects_clear>(ctx);
    gcall<entry::fxrec_clear_bank_indices>(ctx, u32{entry::reaction_fx_record}, arc::STYLES);
}

GUEST_ENTRY_RULE(arc_effects_clear, call fx_banks_release 1, call fx_banks_release -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(arc_effects_clear) { clear(ctx); }

// Once a frame.
GUEST_FUNCTION(late_lists_frame, 0x08B536CC) { update_all(ctx); }

// a0 source soldier id, a1 target soldier id, a2 source model point (0: the position),
// a3 style count, t0 style records, t1 definition: v0 the arc's serial, or -1.
GUEST_FUNCTION(tracked_fx_spawn_a, 0x08B53434) {
    ctx.v0() = (u32)start(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1(), 0.0f);
}

// a0 source soldier id, a1 source model point, a2 style count, a3 style records, t0 definition,
// f12 reach ahead of the source: v0 the arc's serial, or -1.
GUEST_FUNCTION(tracked_fx_spawn_b, 0x08B5357C) {
    ctx.v0() = (u32)start(ctx, ctx.a0(), arc::NO_OBJECT, ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.getf(12));
}

// a0 serial: v0 the live arc with it, or 0.
GUEST_FUNCTION(tracked_object_find, 0x08B537A4) {
    ctx.v0() = 0;
    if (table() == 0) return;
    for (u32 i = 0; i < entry::arc_effect_count.get(); ++i) {
        const u32 a = arc_at(i);
        if (a != 0 && get(a, arc::serial) == ctx.a0()) return void(ctx.v0() = a);
    }
}

// a0 arc, f12 scale of the definition's bolt life.
GUEST_FUNCTION(tracked_object_scale, 0x08B53288) {
    const u32 a = ctx.a0();
    if (const u32 def = get(a, arc::def)) set(a, arc::bolt_life, ctx.getf(12) * get(def, arcdef::bolt_life));
}

// a0 arc, a1 keep-fade flag: with it the fade starts now (unless it already runs), without it
// the arc ends at its next update.
GUEST_FUNCTION_ENTRY_UNKNOWN(arc_effect_cut_short) {
    const u32 a = ctx.a0();
    if ((ctx.a1() & 0xFFu) != 0)
        set(a, arc::life, std::fmin(get(a, arc::life), get(a, arc::fade_time)));
    else
        set(a, arc::life, entry::arc_end_life.get());
}

// a0 arc: its light back to the pool and its sound channel released.
GUEST_FUNCTION_ENTRY_UNKNOWN(arc_effect_release) { release(ctx, ctx.a0()); }
// a0 arc: v0 the source soldier (0 when it is gone or not followed).
GUEST_FUNCTION_ENTRY_UNKNOWN(arc_effect_track_source) { ctx.v0() = track_source(ctx, ctx.a0()); }
// a0 arc.
GUEST_FUNCTION_ENTRY_UNKNOWN(arc_effect_track_end) { track_end(ctx, ctx.a0()); }
