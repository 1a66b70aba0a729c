// The death action: the soldier action that runs while the soldier dies, also at zero health.
// Its start plays one of four death clips drawn from the second random generator, with the death
// sound unless the request asks for a quiet death; a soldier whose definition names a death
// effect is hidden instead and its effects are spawned, and no clip plays.
#include "game/entities/components/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/soldier_action.h"
#include "game/entities/soldier/entries.h"
#include "game/gameplay/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/entries.h"
#include "game/sound/entries.h"

namespace sa = soldier_action;

namespace {
namespace vs = controllable::vslot;
constexpr u32 DEATH_ID = 0x86205043u;
constexpr u32 RUNS_WHEN_DEAD = 0x4000u | 0x80u;  // flags added to the base's
constexpr u32 DEFINITION_KIND = 0x203E217Du;
constexpr u32 DEATH_EFFECT = 0x003015F2u;      // property: the effect run in place of the clips
constexpr u32 RISING_EFFECT = 0x4728CC13u;     // property: the effect created pointing up
constexpr u32 DEATH_SOUND = 0x84F1C863u;
constexpr i32 FIRST_DEATH_CODE = 31;           // four codes from here
constexpr u32 EFFECT_FLAGS = 15;
constexpr VOff VELOCITY = 368_vb;              // on the soldier: (out three floats)
constexpr Field<float, 92> run_time;           // the component base's
constexpr Field<float, 100> clip_start;
constexpr Field<u8, 44> quiet;                 // of the start request: no sound, a later start

// The soldier's definition (the registry entry of its kind and name), 0 when none.
u32 definition_of(CpuContext& ctx, u32 s) {
    GuestFrame frame(ctx, 4);
    wr32(frame.base(), 0);
    gcall<entry::registry_find>(ctx, DEFINITION_KIND, get(controllable::id_base_of(s), oroot::ref_name), frame.base());
    return rd32(frame.base());
}

void effects_death(CpuContext& ctx, u32 s, u32 def, u32 effect) {
    gcall<entry::object_flag8_set>(ctx, controllable::model_base_of(s), 1u);
    const u32 rising = gcall<entry::param_get_ref>(ctx, def, RISING_EFFECT, 0u);
    GuestFrame frame(ctx, 48);
    const u32 p = frame.at(0), up = frame.at(16), v = frame.at(32);
    vec3_put(p, vec3_at(gcall_virtual(ctx, s, vs::position)));
    gcall_virtual(ctx, s, vs::aim_point, p, 0u, 0u, u32{entry::vec3_zero}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    vec3_put(up, Vec3{0.0f, entry::death_rise_y.get(), 0.0f});
    gcall<entry::effect_create_along_direction>(ctx, p, up, rising, 0u, EFFECT_FLAGS);
    if (gcall<entry::camera_sphere_visible>(ctx, gcall_virtual(ctx, s, vs::position), entry::death_view_radius.get()) == 0)
        return;
    vec3_put(v, Vec3{0.0f, 0.0f, 0.0f});
    gcall_virtual(ctx, s, VELOCITY, v);
    const u32 at = gcall_virtual(ctx, s, vs::position);
    const u32 rotation = gcall_virtual(ctx, s, vs::rotation);
    gcall<entry::fx_run_by_key>(ctx, effect, at, rotation, 0u, v, entry::death_effect_value.get());
}
}  // namespace

// a0 block (168 bytes), a1 the owning component set.
GUEST_FUNCTION(death_action_init, 0x08A30B30) {
    const u32 c = ctx.a0();
    gcall<entry::soldier_action_init>(ctx, c, ctx.a1(), DEATH_ID);
    set(c, sa::vtable, u32{entry::death_action_vtable});
    set(c, sa::flags, get(c, sa::flags) | RUNS_WHEN_DEAD);
    set(c, sa::keep_tracks, u8{0});
}

// a0 component, a1 start request or 0; v0 the soldier action's enter (the request is not passed
// on), 0 without a soldier or when the death is shown by effects.
GUEST_FUNCTION(death_enter, 0x08A30B78) {
    const u32 c = ctx.a0(), request = ctx.a1();
    const u32 s = sa::live_entity(c);
    if (s == 0) return void(ctx.v0() = 0);
    const u32 def = definition_of(ctx, s);
    if (const u32 effect = gcall<entry::param_get_ref>(ctx, def, DEATH_EFFECT, 0u)) {
        effects_death(ctx, s, def, effect);
        return void(ctx.v0() = 0);
    }
    const u32 draw = game_rng_step(entry::rng_second);
    set(c, sa::code, FIRST_DEATH_CODE + static_cast<i32>((draw >> 1) & 3u));
    set(c, run_time, entry::death_duration.get());
    set(c, clip_start, 0.0f);
    if (request != 0 && get(request, quiet) != 0) {
        set(c, run_time, 0.0f);
        set(c, clip_start, entry::death_quiet_start.get());
    } else if (const u32 sound = gcall<entry::class_sound_lookup>(ctx, s, DEATH_SOUND)) {
        const float level = entry::death_quiet_start.get();
        gcall<entry::sound_play_def>(ctx, sound, 0u, gcall_virtual(ctx, s, vs::position), level, level);
    }
    ctx.v0() = gcall<entry::soldier_action_enter>(ctx, c, 0u);
}

// a0 component; v0 the component base's finished test.
GUEST_FUNCTION(death_is_done, 0x08A30E44) { ctx.v0() = gcall<entry::component_base_is_done>(ctx, ctx.a0()); }
