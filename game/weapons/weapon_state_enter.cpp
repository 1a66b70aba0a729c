// The states' entry actions: each one writes its state into the weapon (two may refuse by not
// writing it), sets the state's timer and starts what the state shows and plays: the start and
// end sounds, the hold effect on the carrier's model, the state-12 effect, the model child of
// state 11 and the carrier's parameter sets.
#include "game/animation/skeletal/entries.h"
#include "game/effects/entries.h"
#include "game/gameplay/entries.h"
#include "game/models/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "game/weapons/weapon_state_actions.h"

namespace weapon_states {
void sound_at_weapon(CpuContext& ctx, u32 w, u32 sound, u32 slot, float radius) {
    GuestFrame pose(ctx, POSE_BYTES);
    gcall<entry::item_carrier_pose_query>(ctx, pose.base(), w, 1u);
    gcall<entry::weapon_sound_play>(ctx, w, sound, pose.base(), slot, radius);
}
}  // namespace weapon_states

namespace {
using namespace weapon;
using namespace weapon_states;

constexpr u32 EFFECT_FLAGS = 0x8F;
constexpr u32 ROTATION_BYTES = 36;
constexpr u32 SHORT_DRAW_KEY = 0xEC9419D1;
constexpr VOff CARRIER_ROTATION = 104_vb;
constexpr VOff CHILD_START = 84_vb;  // on the model child: (f12 value)

// The carrier's parameter set under `key`, when it has a carrier.
void params_start(CpuContext& ctx, u32 w, u32 key) {
    if (const u32 c = carrier_of(w)) gcall<entry::def_read_common_params>(ctx, key, controllable::id_of(c));
}
bool param_sets_allowed(u32 w) { return !has_flag(w, NO_PARAM_SETS); }

}  // namespace

// a0 weapon; v0 0 (refused while in state 2) or 1. The timer is left as it is.
GUEST_FUNCTION(weapon_state1_enter, 0x08ADEBB8) {
    const u32 w = ctx.a0();
    if (get(w, state) == 2) {
        ctx.v0() = 0;
        return;
    }
    if (const u32 key = get(w, params_state1); key != 0 && param_sets_allowed(w)) params_start(ctx, w, key);
    set(w, state, 1);
    ctx.v0() = 1;
}

GUEST_FUNCTION(weapon_state2_enter, 0x08ADECE8) {
    const u32 w = ctx.a0();
    set(w, timer, get(w, state2_time));
    set(w, state, 2);
    ctx.v0() = 1;
}

GUEST_FUNCTION(weapon_state3_enter, 0x08ADEB58) {
    const u32 w = ctx.a0();
    set(w, timer, 0.0f);
    sound_at_weapon(ctx, w, get(w, start_sound), 0u, entry::state3_start_radius.get());
    set(w, state, 3);
    set(w, hold_time, 0.0f);
    ctx.v0() = 1;
}

// The hold: its start sound becomes the loop voice, the hold effect starts (or restarts).
GUEST_FUNCTION(weapon_state4_enter, 0x08ADEC38) {
    const u32 w = ctx.a0();
    if (const u32 s = get(w, start_sound); s != 0) sound_at_weapon(ctx, w, s, loop_voice.at(w), entry::state4_start_radius.get());
    gcall<entry::weapon_hold_effect_start>(ctx, w);
    if (const u32 key = get(w, params_state4); key != 0 && param_sets_allowed(w)) params_start(ctx, w, key);
    set(w, hold_time, 0.0f);
    set(w, state, 4);
    ctx.v0() = 1;
}

// The draw: the state it interrupts comes back with its time once the draw is over.
GUEST_FUNCTION(weapon_state5_enter, 0x08ADEE3C) {
    const u32 w = ctx.a0();
    set(w, pending_state, get(w, state));
    set(w, pending_timer, get(w, timer));
    set(w, state, 5);
    set(w, timer, get(w, draw_key) == SHORT_DRAW_KEY ? entry::state5_time_short.get() : entry::state5_time_long.get());
    ctx.v0() = 1;
}

// Overheated: the loop stops, the end sound plays, and the weapon cools from the image's heat.
GUEST_FUNCTION(weapon_state6_enter, 0x08ADEDA0) {
    const u32 w = ctx.a0();
    gcall<entry::voice_stop_checked>(ctx, w, loop_voice.at(w));
    if (const u32 s = get(w, end_sound); s != 0) sound_at_weapon(ctx, w, s, 0u, entry::state6_end_radius.get());
    set(w, state, 6);
    set(w, timer, get(w, state6_time));
    flags_clear(w, HEATED);
    set(w, held_countdown, 0.0f);
    set(w, counter, 0);
    set(w, heat, entry::state6_heat.get());
    ctx.v0() = 1;
}

// Empty: its sound once on coming in, a fixed wait, and its parameter set whatever the flags say.
GUEST_FUNCTION(weapon_state7_enter, 0x08ADED00) {
    const u32 w = ctx.a0();
    if (get(w, state) != 7) sound_at_weapon(ctx, w, get(w, state7_sound), 0u, entry::state7_sound_radius.get());
    set(w, timer, entry::state7_time.get());
    set(w, state, 7);
    params_start(ctx, w, get(w, params_state7));
    ctx.v0() = 1;
}

GUEST_FUNCTION(weapon_state9_enter, 0x08ADEEB4) {
    const u32 w = ctx.a0();
    flags_clear(w, NO_MODEL_END);
    set(w, state, 9);
    set(w, flags_b, get(w, flags_b) & ~USE_LATCH);
    set(w, timer, 0.0f);
    ctx.v0() = 1;
}

GUEST_FUNCTION(weapon_state10_enter, 0x08ADEEE0) {
    const u32 w = ctx.a0();
    set(w, state, 10);
    set(w, timer, 0.0f);
    ctx.v0() = 1;
}

// The stream: its start sound, and the carrier's model child set going. The timer is left.
GUEST_FUNCTION(weapon_state11_enter, 0x08ADEEF4) {
    const u32 w = ctx.a0();
    set(w, state, 11);
    sound_at_weapon(ctx, w, get(w, start_sound), 0u, entry::state11_start_radius.get());
    if (const i32 key = get(w, model_child); key != -1)
        if (const u32 model = carrier_model(carrier_of(w)))
            if (const u32 child = gcall<entry::model_instance_find_child>(ctx, model, (u32)key))
                gcall_virtual(ctx, child, CHILD_START, get(w, range));
    ctx.v0() = 1;
}

// Its effect at the carrier's position, upright. Without a carrier there is nowhere to put it.
GUEST_FUNCTION(weapon_state12_enter, 0x08ADEFA0) {
    const u32 w = ctx.a0();
    set(w, state, 12);
    const u32 c = carrier_of(w);
    if (const u32 key = get(w, state12_effect); key != 0 && c != 0) {
        GuestFrame rotation(ctx, ROTATION_BYTES);
        for (u32 i = 0; i < ROTATION_BYTES; i += 4) wr32(rotation.base() + i, rd32(entry::mat3_identity + i));
        const u32 at = gcall_virtual(ctx, c, carrier_view::vslot::position);
        set(w, state12_effect_id, gcall<entry::effect_create>(ctx, at, rotation.base(), key, 0u, EFFECT_FLAGS));
    }
    set(w, timer, get(w, state2_time));
    ctx.v0() = 1;
}

GUEST_FUNCTION(weapon_state13_enter, 0x08ADF060) {
    const u32 w = ctx.a0();
    set(w, timer, get(w, state13_time));
    set(w, state, 13);
    ctx.v0() = 1;
}

// a0 weapon; v0 1 from the idle state, else 0 and nothing changes.
GUEST_FUNCTION(weapon_state14_enter, 0x08ADF078) {
    const u32 w = ctx.a0();
    const bool ok = get(w, state) == 0;
    if (ok) set(w, state, 14);
    ctx.v0() = ok ? 1u : 0u;
}

// a0 weapon. A hold effect still live restarts where it is; else a new one starts at the
// attachment point, turned as the carrier is, and is hung on the carrier's model.
GUEST_FUNCTION(weapon_hold_effect_start, 0x08AE9D88) {
    const u32 w = ctx.a0();
    if (restart_live_effect(ctx, hold_effect_id.at(w))) return;
    const u32 c = carrier_of(w);
    if (get(w, hold_effect) == 0 || c == 0) return;
    GuestFrame pose(ctx, POSE_BYTES);
    gcall<entry::item_carrier_pose_query>(ctx, pose.base(), w, 1u);
    const u32 rotation = gcall_virtual(ctx, c, CARRIER_ROTATION);
    const u32 id = gcall<entry::effect_create>(ctx, pose.base(), rotation, get(w, hold_effect), 0u, EFFECT_FLAGS);
    set(w, hold_effect_id, id);
    if (id != 0) hang_effect_on_carrier(ctx, w, c, id);  // no effect started: nothing to hang
}
