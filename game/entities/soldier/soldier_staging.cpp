// Two animation questions the soldier answers from its animation table: which stage of a staged
// motion a running value has reached (the stage lists are game data whose missing thresholds are
// worked out from clip lengths on first use), and whether the soldier has to turn before it faces
// a direction on the ground.
#include <cmath>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier_anim_table.h"
#include "game/math/geometry.h"

using namespace soldier;

namespace {
constexpr u32 LIST_COUNT = 4;          // lists a caller may name; the state bit picks the half
constexpr u32 HALF_BIT = 1u << 0;      // state_flags: the second half of the lists
constexpr u32 MAY_STAGE_NINE = 1u << 7;
constexpr i32 LIST_END = -1;
constexpr u32 STAGE_NINE = 9;
constexpr u32 STAGE_CAP = 64;          // no list in the game is that long
constexpr u32 CLIP_A_COLUMN = 2, CLIP_B_COLUMN = 6;
constexpr VOff STAGE_NINE_READY = 428_vb;  // () -> f0, above 0 when the local soldier may use it
constexpr Field<float, 24> clip_length;    // in the model registry's value of a clip key

namespace stage {
constexpr Field<i32, 0> index;
constexpr Field<float, 4> threshold;
constexpr u32 size = 8;
}  // namespace stage

float clip_length_of(CpuContext& ctx, u32 key) {
    const u32 value = gcall<entry::keyed_tree_find_v112>(ctx, entry::current_model_registry.get(), key, 1u);
    return value != 0 ? get(value, clip_length) : 0.0f;
}

// The stage's threshold, worked out and written back when the list still holds the marker.
float threshold_of(CpuContext& ctx, u32 list, u32 i, u32 table, u32 row) {
    const u32 e = list + stage::size * i;
    const float marker = entry::stage_unset_marker.get();
    float t = get(e, stage::threshold);
    if (t != marker) return t;
    if (get(e + stage::size, stage::index) == LIST_END) {
        t = entry::stage_last_threshold.get();
    } else if (i != 0) {
        const u32 before = anim_table_key(table, row, static_cast<u32>(get(e - stage::size, stage::index)));
        const u32 here = anim_table_key(table, row, static_cast<u32>(get(e, stage::index)));
        const float before_length = clip_length_of(ctx, before);
        const float here_length = clip_length_of(ctx, here);
        t = (before_length + here_length) * entry::stage_length_factor.get();
    }
    set(e, stage::threshold, t);
    return t;
}

u32 select_stage(CpuContext& ctx, u32 s, u32 which, float value) {
    float bound = entry::stage_first_bound.get();
    u32 result = 0;
    const u32 table = gcall_virtual(ctx, s, vslot::anim_table);
    if (table == 0) return 0;
    // The lists are eight words, four for each half: a higher number would read past them.
    if (which >= LIST_COUNT) return 0;
    const u32 half = (get(s, state_flags) & HALF_BIT) != 0 ? LIST_COUNT : 0u;
    const u32 list = rd32(entry::stage_lists + 4 * (half + which));
    const u32 row = gcall_virtual(ctx, s, vslot::anim_row);
    for (u32 i = 0; i < STAGE_CAP && get(list + stage::size * i, stage::index) != LIST_END; ++i) {
        const u32 index = static_cast<u32>(get(list + stage::size * i, stage::index));
        float t = threshold_of(ctx, list, i, table, row);
        if (t > entry::stage_unset_marker.get()) t *= rdf(s + scales);  // the first of the soldier's scales
        if (!(value >= bound)) continue;
        const u32 key = anim_table_key(table, row, index);
        if (key == ANIM_NONE || key == 0) continue;
        if (index == STAGE_NINE) {
            if ((get(s, state_flags) & MAY_STAGE_NINE) == 0) continue;
            if ((get(s, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0 && !(gcall_virtual_f(ctx, s, STAGE_NINE_READY) > 0.0f)) continue;
        }
        bound = t;
        result = index;
    }
    return result;
}

// (x, 0, z) of v at length 1, or the zero vector.
Vec3 flat_unit(Vec3 v) {
    v.y = 0.0f;
    const float l2 = dot3(v, v);
    return l2 != 0.0f ? v * (1.0f / std::sqrt(l2)) : v;
}

bool clip_present(CpuContext& ctx, u32 model, u32 key) {
    const u32 value = gcall<entry::keyed_tree_find>(ctx, model + minst::tracks, key, 1u);
    return value != 0 && rd32(value) != 0;
}

bool turn_needed(CpuContext& ctx, u32 s, u32 direction) {
    const u32 table = gcall_virtual(ctx, s, vslot::anim_table);
    const u32 model = mobj::instance_of(s + MODEL_AT);
    if (table == 0 || model == 0) return false;
    const Vec3 t = flat_unit(vec3_at(direction));
    const u32 m = gcall_virtual(ctx, s, controllable::vslot::look_matrix);
    const float reach = entry::turn_probe_length.get();
    const Vec3 h = flat_unit(Vec3{rdf(m + 8) * reach, rdf(m + 20) * reach, rdf(m + 32) * reach});
    const u32 row = gcall_virtual(ctx, s, vslot::anim_row);
    const bool either = clip_present(ctx, model, anim_table_key(table, row, CLIP_A_COLUMN)) ||
                        clip_present(ctx, model, anim_table_key(table, row, CLIP_B_COLUMN));
    const float limit = either ? entry::turn_limit_with_clip.get() : entry::turn_limit_plain.get();
    return dot3(h, t) < limit;
}
}  // namespace

// a0 soldier, a1 which of the four stage lists, f12 how far the motion has got; v0 the index of
// the latest stage it has reached, or 0.
GUEST_FUNCTION(soldier_select_timed_animation, 0x08A28D38) {
    ctx.v0() = select_stage(ctx, ctx.a0(), ctx.a1(), ctx.getf(12));
}

// a0 soldier, a1 direction (x and z count); v0 1 when the soldier must turn to face it.
GUEST_FUNCTION(soldier_turn_needed, 0x08A288BC) { ctx.v0() = turn_needed(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }
