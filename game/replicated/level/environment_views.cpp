// Each camera picks the environment zone around it, and its fog and the screen's grade ramp from
// what was in force at the last change of pick to what the picked zone asks for (to the defaults
// the last reset captured when no zone holds the camera).
#include "game/engine/entries.h"
#include "game/engine/fog_settings.h"
#include "game/math/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/environment.h"

using namespace envrec;

namespace {
constexpr u32 VIEW_RECORD_SIZE = 284;
constexpr Field<float, 4> view_y;
constexpr Field<u8, 280> view_active;
constexpr u32 FOG_SLOT = 32;  // bytes of fog state kept per view (seven values and a spare word)

u32 fog_zone_at(u32 v) { return entry::environment_fog_zones + 4 * v; }
u32 fog_factor_at(u32 v) { return entry::environment_fog_factors + 4 * v; }
u32 fog_default_at(u32 v) { return entry::environment_fog_defaults + FOG_SLOT * v; }
u32 fog_start_at(u32 v) { return entry::environment_fog_starts + FOG_SLOT * v; }

// The fog state the render device holds now, for the current view, in block order.
void applied_fog(float out[FOG_WORDS]) {
    const u32 i = entry::view_index.get();
    out[0] = rdf(entry::fog_colour);
    out[1] = rdf(entry::fog_colour + 4);
    out[2] = rdf(entry::fog_colour + 8);
    out[3] = entry::fog_near.get();
    out[4] = entry::fog_far.get();
    out[5] = rdf(entry::fog_settings + fog::density_of(i));
    out[6] = rdf(entry::fog_view_limits + 4 * i);
}

// The device's four grade parameters (signed integers) as floats, times `k`, at `out`.
void store_scaled_grade(u32 out, float k) {
    for (u32 j = 0; j < GRADE_WORDS; ++j) wrf(out + 4 * j, k * i32_to_f32(static_cast<i32>(rd32(entry::grade_red.addr + 4 * j))));
}

float min_f(float a, float b) { return a < b ? a : b; }

// The camera's height against the zone's: the fog's share, between 0 and full.
float height_factor(u32 zone, float camera_y) {
    const u32 b = zone + envrep::BLOCK;
    const float full = entry::environment_full_factor.get(), half = entry::environment_half.get();
    float level = 0.0f, depth = 0.0f;
    if ((get(b, flags) & BOXES) != 0) {
        const i32 c = static_cast<i32>(get(b, box_count));
        if (c > 0) {
            float sum = 0.0f;
            const u32 a = get(b, boxes);
            for (i32 k = 0; k < c; ++k) {
                const u32 box = a + BOX_SIZE * static_cast<u32>(k);
                sum += (get(box, box_y_min) + get(box, box_y_max)) * half;
                depth = (get(box, box_y_max) - get(box, box_y_min)) * half;
            }
            level = full / i32_to_f32(c) * sum;
        }
    } else {
        level = get(b, centre_y);
        depth = get(b, radius);
    }
    float d = camera_y - level;
    const float floor = entry::environment_depth_floor.get();
    if (d < floor) d = floor;
    if (d > 0.0f) d = 0.0f;
    const float x = full - (d < 0.0f ? -d : d) * (full / depth);
    // Not a number (a flat zone with the camera on its level) comes out as 0, as below 0 does.
    if (!(x >= 0.0f)) return 0.0f;
    return x > full ? full : x;
}

u32 zone_id(u32 zone) { return root_id(zone, envrep::PART); }

void reset() {
    float fog[FOG_WORDS];
    applied_fog(fog);
    for (u32 v = 0; v < envrep::VIEWS; ++v) {
        wrf(fog_factor_at(v), 0.0f);
        wr32(fog_zone_at(v), OBJECT_ID_NONE);
        for (u32 j = 0; j < FOG_WORDS; ++j) wrf(fog_default_at(v) + 4 * j, fog[j]);
    }
    store_scaled_grade(entry::environment_grade_defaults, entry::environment_grade_default_scale.get());
}

void apply(CpuContext& ctx, u32 v) {
    const u32 table = entry::environment_replica_table;
    const u32 a = gcall<entry::environment_replica_table_find>(ctx, table, rd32(fog_zone_at(v)), 1u);
    const u32 b = gcall<entry::environment_replica_table_find>(ctx, table, entry::environment_grade_zone.get(), 1u);
    const u32 fog_target = a != 0 ? a + envrep::BLOCK + FOG : fog_default_at(v);
    const u32 grade_target = b != 0 ? b + envrep::BLOCK + GRADE : u32{entry::environment_grade_defaults};
    const float one = entry::environment_blend_one.get();
    const float t = rdf(fog_factor_at(v)), s = one - t;
    float f[FOG_WORDS];
    for (u32 j = 0; j < FOG_WORDS; ++j) f[j] = rdf(fog_target + 4 * j) * t + rdf(fog_start_at(v) + 4 * j) * s;
    gcall<entry::fog_set_colour>(ctx, f[0], f[1], f[2]);
    gcall<entry::fog_set_near>(ctx, f[3]);
    gcall<entry::fog_set_far>(ctx, f[4]);
    gcall<entry::fog_set_view_density>(ctx, f[5]);
    gcall<entry::fog_set_view_limit>(ctx, f[6]);
    if (entry::grade_enable.get() == 0) return;
    const float q = entry::environment_grade_factor.get(), r = one - q;
    const float scale = entry::environment_grade_out_scale.get();
    u32 g[GRADE_WORDS];
    for (u32 k = 0; k < GRADE_WORDS; ++k) {
        const float x = rdf(grade_target + 4 * k) * q + rdf(entry::environment_grade_starts + 4 * k) * r;
        g[k] = f32_to_word(x * scale);
    }
    gcall<entry::gfx_set_colour_grade>(ctx, 1u, g[0], g[1], g[2], g[3]);
}

u32 contains(CpuContext& ctx, u32 zone, u32 p) {
    const u32 b = zone + envrep::BLOCK;
    if ((get(b, flags) & BOXES) != 0) {
        const i32 c = static_cast<i32>(get(b, box_count));
        const u32 a = get(b, boxes);
        for (i32 k = 0; k < c; ++k)
            if (gcall<entry::box_contains_point>(ctx, a + BOX_SIZE * static_cast<u32>(k), p) != 0) return 1;
        return 0;
    }
    const float dx = rdf(p) - get(b, centre_x), dy = rdf(p + 4) - get(b, centre_y), dz = rdf(p + 8) - get(b, centre_z);
    const float r = get(b, radius);
    return r * r >= dx * dx + dy * dy + dz * dz ? 1u : 0u;
}

// The zone's choice for one view, its factor step and the blend it sends to the device.
void view_update(CpuContext& ctx, u32 v) {
    const u32 rec = entry::view_records + VIEW_RECORD_SIZE * v;
    if (get(rec, view_active) == 0) return;
    if (v != entry::view_index.get()) {
        entry::view_select_bit.set(static_cast<u8>(1u << v));
        entry::view_dirty.set(1);
        entry::view_current.set(rec);
        entry::view_index.set(v);
    }
    const u32 cam = entry::view_current.get();
    // The walk holds the table's walk counter until the view is applied: a replica destroyed
    // meanwhile stays marked until then.
    IdLiveWalk walk(ctx, entry::environment_replica_table, true, envrep::PART);
    u32 fog_id = OBJECT_ID_NONE, grade_id = OBJECT_ID_NONE, fog_zone = 0;
    LoopBound bound("environment zone walk", 0x400000);
    for (u32 z = walk.next(); z != 0; z = walk.next()) {
        bound.step();
        const u32 f = get(z + envrep::BLOCK, flags);
        if ((f & ENABLED) == 0) continue;
        const bool wants_fog = fog_id == OBJECT_ID_NONE && (f & HAS_FOG) != 0;
        const bool wants_grade = grade_id == OBJECT_ID_NONE && (f & HAS_GRADE) != 0;
        if (!wants_fog && !wants_grade) continue;
        if (gcall<entry::environment_replica_contains>(ctx, z, cam) != 1) continue;
        if ((f & HAS_FOG) != 0) {
            fog_zone = z;
            fog_id = zone_id(z);
        }
        if ((f & HAS_GRADE) != 0) grade_id = zone_id(z);
        if (fog_id != OBJECT_ID_NONE && grade_id != OBJECT_ID_NONE) break;
    }
    if (rd32(fog_zone_at(v)) != fog_id) {
        float fog[FOG_WORDS];
        applied_fog(fog);
        for (u32 j = 0; j < FOG_WORDS; ++j) wrf(fog_start_at(v) + 4 * j, fog[j]);
        wr32(fog_zone_at(v), fog_id);
        wrf(fog_factor_at(v), 0.0f);
    }
    if (entry::environment_grade_zone.get() != grade_id) {
        store_scaled_grade(entry::environment_grade_starts, entry::environment_grade_start_scale.get());
        entry::environment_grade_factor.set(0.0f);
        entry::environment_grade_zone.set(grade_id);
    }
    const float full = entry::environment_full_factor.get();
    if (fog_zone != 0 && (get(fog_zone + envrep::BLOCK, flags) & HEIGHT_GRADED) != 0) {
        wrf(fog_factor_at(v), height_factor(fog_zone, get(cam, view_y)));
    } else if (entry::environment_snap.get() != 0) {
        wrf(fog_factor_at(v), full);
        entry::environment_grade_factor.set(full);
        entry::environment_snap.set(0);
    } else {
        // The ramp runs on the real clock, whatever the game's time scale.
        const float step = 2.0f * entry::frame_time.get();
        const float fv = rdf(fog_factor_at(v));
        if (fv < full) wrf(fog_factor_at(v), min_f(fv + step, full));
        const float gv = entry::environment_grade_factor.get();
        if (gv < full) entry::environment_grade_factor.set(min_f(gv + step, full));
    }
    gcall<entry::environment_view_apply>(ctx, v);
}
}  // namespace

// Captures the defaults from the device's applied state and forgets every view's fog choice.
GUEST_FUNCTION(environment_views_reset, 0x08AC54E8) { reset(); }

// Once a frame: each active view (at most the four with blend state) chooses its zones and blends.
GUEST_REGION(replicated_frame_update, 0x08AC5604, 0x08AC5678, 0x08AC57B0, 0x08AC5A60, 0x08AC5ABC, 0x08AC5ADC, 0x08AC5AE4) {
    using L = replicated_frame_update_label;
    switch (const L at = GUEST_LABEL(replicated_frame_update)) {
    case L::at_08AC5604: {
        const u32 n = entry::view_count.get();
        const u32 views = n < envrep::VIEWS ? n : envrep::VIEWS;
        for (u32 v = 0; v < views; ++v) view_update(ctx, v);
        break;
    }
    case L::at_08AC5678:
    case L::at_08AC57B0:
    case L::at_08AC5A60:
    case L::at_08AC5ABC:
    case L::at_08AC5ADC:
    case L::at_08AC5AE4:  // inside the view loop: which registers carry it is not known
        label_fatal(ctx, at);
    }
}

// a0 view index: the blend of its fog, and of the colour grade when grading is on.
GUEST_REGION(environment_view_apply, 0x08AC5E30, 0x08AC5EE4, 0x08AC5F0C, 0x08AC5FE8) {
    using L = environment_view_apply_label;
    switch (const L at = GUEST_LABEL(environment_view_apply)) {
    case L::at_08AC5E30:
        apply(ctx, ctx.a0());
        break;
    case L::at_08AC5FE8:  // the epilogue
        break;
    case L::at_08AC5EE4:
    case L::at_08AC5F0C:
        label_fatal(ctx, at);
    }
}

// a0 replica, a1 point (three floats); v0 1 inside (the sphere's surface counts), else 0.
GUEST_REGION(environment_replica_contains, 0x08AC5CD0, 0x08AC5D40) {
    using L = environment_replica_contains_label;
    switch (GUEST_LABEL(environment_replica_contains)) {
    case L::at_08AC5CD0: {
        const u32 v = contains(ctx, ctx.a0(), ctx.a1());
        ctx.v0() = v;
        break;
    }
    case L::at_08AC5D40:  // the return: v0 holds the answer
        break;
    }
}
