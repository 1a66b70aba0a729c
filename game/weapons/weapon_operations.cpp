// The weapon operations that code outside the weapons reaches: the HUD's value, the shot speed,
// the auto-repeat reset, the aim result the soldier hands over, the count of holders that keep
// the weapon's model off its carrier, the team variant of a kind, the loop sound of a carried
// weapon, and the file's static values.
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/animation/skeletal/model_component.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/projectiles/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/service/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace weapon;

constexpr u32 DEFINITION_TYPE = 0xD0CDC21Cu;
constexpr u32 PROP_TEAM_VARIANTS = 0x10674EB6u;  // the kind has one derived definition per team
constexpr u32 PROP_VARIANT_TEAM = 0xBEEB1A1Cu;   // a derived definition's team code
constexpr u32 NO_TEAM = 4;
constexpr u32 LOOP_CHILD_KEY = 0x0ECEDB34u;      // the carrier's model child whose level gates the loop
constexpr Field<float, 72> child_level;
constexpr u32 POSE_BYTES = 16;
constexpr Field<u32, sounds + 12> carried_loop;  // the sound that loops while the weapon is carried

u32 carrier_model(u32 c) { return c != 0 ? get(controllable::model_base_of(c) + mobj::model, mcomp::instance) : 0u; }

// The carrier's point where the weapon hangs, in `pose`. The frame starts zeroed, so a weapon
// without a carrier (whose query writes nothing) reads the origin, never stale stack words.
void carrier_point(CpuContext& ctx, GuestFrame& pose, u32 w) {
    guest_fill(pose.base(), 0, POSE_BYTES);
    gcall<entry::item_carrier_pose_query>(ctx, pose.base(), w, 1u);
}

void model_hold(CpuContext& ctx, u32 w, bool hold) {
    const u32 n = get(w, node);
    if (n == 0) return;
    const bool drawn = (get(w, flags) & DRAWN) != 0;
    if (hold) {
        if (get(n, weapon_node::attached) != 0 && drawn) gcall<entry::animnode_remove>(ctx, n, 0u);
        set(w, model_holds, get(w, model_holds) + 1);
        return;
    }
    if (get(w, model_holds) <= 0) return;
    set(w, model_holds, get(w, model_holds) - 1);
    if (get(w, model_holds) != 0 || get(n, weapon_node::attached) != 0 || !drawn) return;
    const u32 point = (get(w, flags) & RAISED_START) != 0 ? entry::weapon_raised_hold_point.get()
                                                          : rd32(entry::weapon_model_attach_points);
    gcall_virtual(ctx, n, anode::vslot::attach, carrier_model(get(w, weapon::carrier)), point, 0u);
}

u32 variant_for_team(CpuContext& ctx, u32 kind, u32 team) {
    if (team == NO_TEAM) return kind;
    const u32 def = registry_entry_find(DEFINITION_TYPE, kind);
    if (def == 0 || param_bool(ctx, def, PROP_TEAM_VARIANTS, 0u) == 0) return kind;
    const i32 n = (i32)gcall<entry::registry_get_entry_short>(ctx, DEFINITION_TYPE, kind, 1u);
    for (i32 i = 0; i < n; ++i) {
        const u32 e = gcall<entry::registry_nth_derived>(ctx, DEFINITION_TYPE, kind, 1u, (u32)i);
        if (e != 0 && param_int(ctx, e, PROP_VARIANT_TEAM, NO_TEAM) == team) return rd32(e);
    }
    return kind;
}

bool carried_sound_wanted(CpuContext& ctx, u32 w) {
    if ((get(w, flags) & DRAWN) == 0 || entry::draw_override.get() != 0) return false;
    const u32 def = gcall<entry::sound_play_id>(ctx, get(w, carried_loop));
    if (def == 0) return false;
    GuestFrame pose(ctx, POSE_BYTES);
    carrier_point(ctx, pose, w);
    if (gcall<entry::sound_in_listener_range>(ctx, pose.base(), get(def, sdef::far_distance)) == 0) return false;
    if ((get(w, flags) & CARRIED_LOOP_BY_CHILD) != 0) {
        const u32 model = carrier_model(get(w, weapon::carrier));
        if (const u32 child = model != 0 ? gcall<entry::model_instance_find_child>(ctx, model, LOOP_CHILD_KEY) : 0u) {
            const float on = get(child, child_level) > entry::weapon_loop_child_threshold.get() ? 1.0f : 0.0f;
            return on == entry::weapon_loop_child_wanted.get();
        }
    }
    return get(w, carried_loop) != 0;
}

void carried_sound_start(CpuContext& ctx, u32 w) {
    if (get(w, carried_voice) != -1) return;
    GuestFrame pose(ctx, POSE_BYTES);
    carrier_point(ctx, pose, w);
    const u32 def = gcall<entry::sound_play_id>(ctx, get(w, carried_loop));
    if (def == 0) return;
    const float level = entry::weapon_carried_sound_level.get();
    gcall<entry::sound_play_def>(ctx, def, carried_voice.at(w), pose.base(), level, level);
}
}  // namespace

// a0 weapon; v0 the value the HUD shows: the used one in state 1, the idle one otherwise.
GUEST_FUNCTION(weapon_hud_value, 0x08AE069C) {
    const u32 w = ctx.a0();
    ctx.v0() = get(w, state) == 1 ? get(w, hud_value_used) : get(w, hud_value_idle);
}

// a0 weapon; f0 the speed its shots leave with.
GUEST_FUNCTION(param92_scaled, 0x08AEA238) { ctx.setf(0, entry::tracer_style_speed_scale.get() * get(ctx.a0(), launch_speed)); }

// a0 weapon: a use that does not repeat by itself ends its repeat.
GUEST_FUNCTION(weapon_repeat_reset, 0x08AE5C48) {
    const u32 w = ctx.a0();
    if (get(w, auto_repeat) == 0) set(w, word212, 0);
}

// a0 weapon, a1 hit entry, f12 distance: a fresh aim result.
GUEST_FUNCTION(weapon_set_aim_result, 0x08AE9694) {
    const u32 w = ctx.a0();
    set(w, aim_hit, ctx.a1());
    set(w, flags_b, get(w, flags_b) | AIM_FRESH);
    set(w, aim_distance, ctx.getf(12));
}

// a0 weapon, a1 out hit entry, a2 out distance: the stored result is handed out and cleared,
// fresh or not.
GUEST_FUNCTION(weapon_take_aim_result, 0x08AE96AC) {
    const u32 w = ctx.a0();
    wr32(ctx.a1(), get(w, aim_hit));
    wrf(ctx.a2(), get(w, aim_distance));
    set(w, aim_hit, NO_OBJECT);
    set(w, flags_b, get(w, flags_b) & ~AIM_FRESH);
    set(w, aim_distance, 0.0f);
}

// a0 weapon, a1 hold byte: 1 takes the model off the carrier (and counts the holder), 0 lets go;
// the last holder to let go hangs a drawn weapon's model back.
GUEST_FUNCTION(weapon_model_hold, 0x08AE620C) { model_hold(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }

// a0 kind-name hash, a1 team code (4: none); v0 the key of the kind's definition for that team,
// or the kind itself.
GUEST_FUNCTION(kind_variant_for_team, 0x08AE8FA0) { ctx.v0() = variant_for_team(ctx, ctx.a0(), ctx.a1()); }

// a0 weapon: the carried loop starts at the carrier unless its voice runs.
GUEST_FUNCTION(weapon_carried_sound_start, 0x08AE9854) { carried_sound_start(ctx, ctx.a0()); }
// a0 weapon; v0 1 when the carried loop should play.
GUEST_FUNCTION(weapon_carried_sound_wanted, 0x08AE991C) { ctx.v0() = carried_sound_wanted(ctx, ctx.a0()) ? 1u : 0u; }

// The file's colours, a vector from the image's two parts and the key of the image's bank name;
// nothing to undo at exit.
GUEST_STATIC_INIT(weapon_file_statics_init, 0x08AEA3E8, 0x08AEA4F4, -) {
    if (!construct) return;
    store_scaled_colours(entry::weapon_file_colours, entry::weapon_file_colour_scale);
    wrf(entry::weapon_aim_offset, entry::weapon_file_vector_x.get());
    wrf(entry::weapon_aim_offset + 4, entry::weapon_file_vector_y.get());
    wrf(entry::weapon_aim_offset + 8, 0.0f);
    entry::weapon_file_bank_key.set(gcall<entry::hash_path>(ctx, u32{entry::weapon_file_bank_name}));
}
