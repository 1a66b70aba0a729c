// The directional strike: a combat action whose clip comes from a third index of the soldier's
// animation table, chosen from where its target stands (ahead: two front clips taking turns; to
// either side: that side's two clips taking turns). The cooldown strike derives from it, always
// strikes ahead and, once done, makes the soldier wait before the next strike. Also the weapon
// code's readiness question and a draw of a single random bit.
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/engine.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/actions/combat_action.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/soldier/soldier_anim_table.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/pool/node_pool.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"

namespace sa = soldier_action;
namespace ca = combat_action;

namespace directional_strike {
constexpr Field<u32, 236> played;    // the clip of the strike being played
constexpr Field<u32, 240> previous;  // the variant of the last strike
constexpr Field<u32, 244> variant;   // the variant of this one
constexpr u32 size = 248;
static_assert(fields_fit(size, played, previous, variant));
}  // namespace directional_strike

namespace {
namespace ds = directional_strike;
namespace vs = controllable::vslot;
constexpr u32 COOLDOWN_ID = 0x0CEFB389u;
constexpr Field<float, 100> clip_start;  // the component base's: where in the clip it starts
constexpr VOff DURATION = 84_vb;         // on the strike: () -> f0
constexpr VOff PICK = 124_vb;            // on the strike: (soldier) -> the variant and direction
constexpr VOff TARGET_POSITION = 28_vb;  // on the target's model part: () -> three floats
constexpr u32 PARAM_SIZE = 36;
constexpr u32 TRACK_FLAGS = 11;
constexpr u32 TRACK_PLAYING = 1;
constexpr u32 BLOCKS_STRIKE = 0x2000u | 0x1u;  // state bits of the soldier
// Variants: the front pair and the two side pairs.
constexpr u32 FRONT = 1, FRONT_NEXT = 7, SIDE_A = 8, SIDE_B = 10;

// The clip of (row, column, variant) of the table; the empty clip where the table lacks one.
u32 variant_key(u32 table, u32 row, u32 column, u32 variant) {
    namespace at = soldier::anim_table;
    if (row >= get(table, at::row_count)) return soldier::ANIM_NONE;
    const u32 columns = rd32(table + at::rows + 4 * row);
    if (columns == 0 || column >= get(table, at::entry_count)) return soldier::ANIM_NONE;
    const u32 variants = rd32(columns + 4 * column);
    if (variants == 0 || variant >= get(table, at::in_use)) return soldier::ANIM_NONE;
    const u32 key = rd32(variants + 4 * variant);
    return key != 0 ? key : soldier::ANIM_NONE;
}

// The track filed under `key` in the model's track tree (and its parents), 0 when none.
u32 track_of(CpuContext& ctx, u32 model, u32 key) {
    const u32 value = gcall<entry::keyed_tree_find>(ctx, model + minst::tracks, key, 1u);
    return value != 0 ? rd32(value) : 0u;
}

Vec3 flat_unit(const Vec3& v) {
    const Vec3 f{v.x, 0.0f, v.z};
    const float sq = dot3(f, f);
    return sq != 0.0f ? f * (1.0f / std::sqrt(sq)) : f;
}
// The matrix (nine floats by rows) applied to a vector.
Vec3 apply(u32 m, const Vec3& l) {
    return Vec3{rdf(m) * l.x + rdf(m + 4) * l.y + rdf(m + 8) * l.z, rdf(m + 12) * l.x + rdf(m + 16) * l.y + rdf(m + 20) * l.z,
                rdf(m + 24) * l.x + rdf(m + 28) * l.y + rdf(m + 32) * l.z};
}

void set_direction(u32 c, float x, float z) {
    set(c, ca::direction_x, x);
    set(c, ca::direction_z, z);
}
// The other variant of a pair after its first one, else the first.
u32 alternate(u32 last, u32 first, u32 second) { return last == first ? second : first; }
}  // namespace

// a0 block (248 bytes), a1 the owning component set, a2 component id.
GUEST_COPIES(directional_strike_init, 0x08A3BACC, 0x08A3BB14) {
    const u32 c = ctx.a0();
    gcall<entry::combat_action_init>(ctx, c, ctx.a1(), ctx.a2());
    set(c, sa::vtable, u32{entry::directional_strike_vtable});
    set(c, sa::flags, get(c, sa::flags) | ca::STRIKE_FLAG);
    set(c, ds::played, 0u);
    set(c, ds::previous, 0u);
    set(c, ds::variant, 0u);
}

// a0 block (248 bytes), a1 the owning component set: the soldier's own cooldown strike.
GUEST_FUNCTION(cooldown_strike_init, 0x08A3C604) {
    const u32 c = ctx.a0();
    gcall<entry::directional_strike_init>(ctx, c, ctx.a1(), COOLDOWN_ID);
    set(c, sa::vtable, u32{entry::cooldown_strike_vtable});
    set(c, sa::flags, get(c, sa::flags) | ca::STRIKE_FLAG);
}

// a0 component, a1 start request or 0; v0 0 without a soldier, else the combat begin's answer
// (a request then names the clip, since the key is cleared after the play).
GUEST_FUNCTION(directional_strike_enter, 0x08A3BBEC) {
    const u32 c = ctx.a0();
    set(c, ca::facing_taken, u8{0});
    set(c, sa::flags, (get(c, sa::flags) & ~(0x8u | 0x40u | ca::DIRECTIONAL)) | 0x8000u);
    set(c, ca::end_request, u8{1});
    set(c, ca::hit_done, u8{0});
    set(c, clip_start, 0.0f);
    set(c, ca::duration, 0.0f);
    set(c, ds::played, 0u);
    const u32 s = ca::live_soldier(c);
    if (s == 0) return void(ctx.v0() = 0);
    gcall<entry::directional_strike_play>(ctx, c, s);
    set(c, sa::anim_key, 0u);
    ctx.v0() = gcall<entry::combat_action_begin>(ctx, c, ctx.a1());
}

// a0 component, a1 soldier: the chosen variant's clip starts on the model, replacing a track of
// the same clip that still runs. The parameter record goes back when no track takes it.
GUEST_FUNCTION(directional_strike_play, 0x08A3C3F8) {
    const u32 c = ctx.a0(), s = ctx.a1();
    const u32 model = ca::model_of(s);
    if (model == 0 || gcall_virtual(ctx, s, soldier::vslot::anim_table) == 0) return;
    const float d = gcall_virtual_f(ctx, c, DURATION);
    const u32 p = gcall<entry::cxx_operator_new>(ctx, PARAM_SIZE);
    gcall<entry::fade_link_construct>(ctx, p, 0u, d, entry::directional_strike_blend.get());
    gcall_virtual(ctx, c, PICK, s);
    const u32 column = gcall_virtual(ctx, s, soldier::vslot::anim_column);
    const u32 row = gcall_virtual(ctx, s, soldier::vslot::anim_row);
    const u32 table = gcall_virtual(ctx, s, soldier::vslot::anim_table);
    const u32 id = variant_key(table, row, column, get(c, ds::variant));
    set(c, ds::played, id);
    if (track_of(ctx, model, id) != 0) gcall<entry::anim_stop_by_key>(ctx, model, id);
    const u32 track = gcall<entry::anim_track_start>(ctx, model, id, TRACK_FLAGS, 0u, id, p, 0u);
    if (track == 0) return void(gcall<entry::cxx_operator_delete>(ctx, p));
    gcall<entry::anim_track_request_state>(ctx, track, TRACK_PLAYING);
}

// a0 component; v0 the component current after this frame.
GUEST_FUNCTION(directional_strike_update, 0x08A3BCAC) {
    const u32 c = ctx.a0();
    if (get(c, ca::impact_seen) != 0) gcall<entry::combat_action_resolve_hit>(ctx, c);
    ctx.v0() = gcall<entry::combat_action_update>(ctx, c);
}

GUEST_FUNCTION(directional_strike_before_event, 0x08A3BD30) { ctx.v0() = get(ctx.a0(), ca::impact_fired) == 0 ? 1u : 0u; }

// a0 component; v0 1 once the strike's clip has no track left on the model (or there is no
// soldier or model to ask).
GUEST_FUNCTION(directional_strike_animation_done, 0x08A3BD3C) {
    const u32 s = ca::live_soldier(ctx.a0());
    const u32 model = s != 0 ? ca::model_of(s) : 0u;
    ctx.v0() = model == 0 || track_of(ctx, model, get(ctx.a0(), ds::played)) == 0 ? 1u : 0u;
}

// v0 one random bit; the game's main generator steps once.
GUEST_FUNCTION(strike_random_bit, 0x08A3C5D0) { ctx.v0() = (game_rng_step(entry::rng_main) >> 1) & 1u; }

// a0 component: once done, the soldier must wait before it strikes again.
GUEST_FUNCTION(cooldown_strike_on_finished, 0x08A3C6A8) {
    const u32 c = ctx.a0();
    if (const u32 s = ca::live_soldier(c)) set(s, soldier::countdown560, entry::strike_cooldown.get());
    gcall<entry::combat_action_on_finished>(ctx, c);
}

// a0 soldier; v0 1 when it may strike now: idle, not blocked, cooled down, with a target in
// sight.
GUEST_FUNCTION(soldier_strike_ready, 0x08A3C738) {
    const auto run = [&]() -> u32 {
        const u32 s = ctx.a0();
        const u32 set_ = get(s, controllable::components);
        if (set_ == 0 || get(set_, compholder::current) != 0) return 0u;
        if ((get(s, soldier::state_flags) & BLOCKS_STRIKE) != 0 || !(get(s, soldier::countdown560) <= 0.0f)) return 0u;
        const u32 target = gcall<entry::soldier_select_target>(ctx, s, 1u);
        if (target == 0) return 0u;
        return gcall<entry::entity_ray_between>(ctx, s, target) != 0 ? 1u : 0u;
    };
    ctx.v0() = run();
}

// a0 component, a1 soldier: the variant from the target's bearing. Ahead (or without a target or
// animation table) the front pair takes turns; a target to the left or right picks that side's
// pair, again taking turns, and the strike goes sideways.
GUEST_FUNCTION(directional_strike_pick, 0x08A3BE0C) {
    const u32 c = ctx.a0(), s = ctx.a1();
    const float k = entry::directional_strike_unit.get();
    set_direction(c, 0.0f, k);
    u32 v = get(c, ds::previous) == FRONT ? FRONT_NEXT : FRONT;
    set(c, ds::variant, v);
    if (const u32 target = gcall<entry::soldier_select_target>(ctx, s, 0u)) {
        const Vec3 t = vec3_at(gcall_virtual(ctx, controllable::model_base_of(target), TARGET_POSITION));
        const Vec3 p = vec3_at(gcall_virtual(ctx, s, vs::position));
        const Vec3 d = flat_unit(t - p);
        const Vec3 f = flat_unit(apply(gcall_virtual(ctx, s, vs::look_matrix), Vec3{0.0f, 0.0f, k}));
        const float cos_a = dot3(d, f);
        if (gcall_virtual(ctx, s, soldier::vslot::anim_table) != 0 && cos_a < entry::directional_strike_front.get()) {
            const Vec3 r = flat_unit(apply(gcall_virtual(ctx, s, vs::look_matrix), Vec3{k, 0.0f, 0.0f}));
            if (dot3(r, d) < 0.0f) {
                v = alternate(get(c, ds::previous), SIDE_A, SIDE_A + 1);
                set_direction(c, entry::directional_strike_side.get(), 0.0f);
            } else {
                v = alternate(get(c, ds::previous), SIDE_B, SIDE_B + 1);
                set_direction(c, k, 0.0f);
            }
            set(c, ds::variant, v);
        }
    }
    set(c, ds::previous, v);
}

// a0 component: always the first front variant, straight ahead; the last variant is kept.
GUEST_FUNCTION(cooldown_strike_pick, 0x08A3C704) {
    const u32 c = ctx.a0();
    set(c, ds::variant, FRONT);
    set_direction(c, 0.0f, entry::cooldown_strike_forward.get());
}

// The colour constants of this file.
GUEST_STATIC_INIT(colour_constants_init_f, 0x08A3C7C8, 0x08A3C888, -) {
    if (!construct) return;
    store_scaled_colours(entry::combat_colours_f, entry::combat_colour_scale_f);
}
