// The states' exit actions: what a state started is stopped (the loop voice, the hold effect,
// the state-12 effect, the model child, the carrier's parameter sets), end sounds play, and
// leaving a hold lets the held shot go, chosen by how long it was held. Three of them post
// gameplay events from the carrier.
#include "game/animation/skeletal/entries.h"
#include "game/effects/effects.h"
#include "game/effects/entries.h"
#include "game/gameplay/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_payloads.h"
#include "game/weapons/weapon_record.h"
#include "game/weapons/weapon_state_actions.h"

namespace {
using namespace weapon;
using namespace weapon_states;

constexpr u32 CHAIN_KIND = 0x391BD415;
constexpr u32 MARKING_KIND = 0x3E2C2AC5;
constexpr u32 KIND_RELEASED = 0x8082, RELEASED_PAYLOAD = 8;
constexpr u32 KIND_SIGNAL_FIRST = 0x8087;
constexpr VOff CANNOT_USE_NOW = 264_vb;
constexpr VOff BUSY_NOW = 260_vb;
constexpr VOff RELOAD_DONE = 496_vb;  // (1)
constexpr VOff CHILD_STOP = 88_vb;

void release_params(CpuContext& ctx, u32 w, u32 key) {
    if (const u32 c = carrier_of(w); c != 0 && key != 0) gcall<entry::slot8_release_by_id>(ctx, controllable::id_of(c), key);
}
void stop_loop_voice(CpuContext& ctx, u32 w) { gcall<entry::voice_stop_checked>(ctx, w, loop_voice.at(w)); }
// The live effect under `id` is stopped; the id stays with the weapon.
void stop_effect(CpuContext& ctx, u32 id) {
    if (id == 0) return;
    if (const u32 e = gcall<entry::keyed_table_get_constructed>(ctx, entry::effect_table, id)) gcall<entry::effect_stop>(ctx, e, 1u);
}
void behaviour(CpuContext& ctx, u32 w, u32 hash, u32 flag) {
    gcall<entry::kind_behaviour_dispatch>(ctx, w, hash, flag);
    gcall<entry::weapon_kind_effect_start>(ctx, w);
}

// The held shot: may the carrier use it now, may the magazine pay for it, and which behaviour
// the hold time picks. Answers whether a full hold's heat follows.
bool release_shot(CpuContext& ctx, u32 w, u32 c) {
    if (gcall_virtual(ctx, c, CANNOT_USE_NOW) != 0 || gcall_virtual(ctx, c, BUSY_NOW) != 0) return false;
    if (has_flag(w, LOCAL) && gcall<entry::weapon_consume_use>(ctx, w) == 0) return false;
    const float h = get(w, hold_time);
    if (!has_flag(w, HOLD_LEVELS)) {
        behaviour(ctx, w, get(w, kind), h > get(w, full_hold) ? 1u : 0u);
        return false;
    }
    if (h < get(w, hold_level0)) return false;
    if (h < get(w, hold_level1)) return behaviour(ctx, w, get(w, kind), 1u), false;
    if (h < get(w, hold_level2)) return behaviour(ctx, w, get(w, level2_kind), 1u), false;
    if (h < get(w, hold_level3)) behaviour(ctx, w, get(w, level3_kind), 1u);
    return true;
}
}  // namespace

// a0 weapon.
GUEST_FUNCTION(weapon_state1_leave, 0x08ADF1C8) {
    const u32 w = ctx.a0();
    stop_loop_voice(ctx, w);
    if (get(w, min_hold) > 0.0f) sound_at_weapon(ctx, w, get(w, end_sound), 0u, entry::state1_end_radius.get());
    if (get(w, use_effect_id) != 0 && get(w, kind) == CHAIN_KIND) gcall<entry::weapon_kind_effect_stop>(ctx, w);
    release_params(ctx, w, get(w, params_state1));
}

// The carrier is told a reload it was waiting on is over.
GUEST_FUNCTION(weapon_state2_leave, 0x08ADF53C) {
    const u32 w = ctx.a0();
    if (!has_flag(w, RELOAD_CALLED)) return;
    if (const u32 c = carrier_of(w)) gcall_virtual(ctx, c, RELOAD_DONE, 1u);
    flags_clear(w, RELOAD_CALLED);
}

// A minimum hold let go before its time plays the end sound.
GUEST_FUNCTION(weapon_state3_leave, 0x08ADF29C) {
    const u32 w = ctx.a0();
    if (get(w, hold_time) < get(w, min_hold)) sound_at_weapon(ctx, w, get(w, end_sound), 0u, entry::state3_end_radius.get());
    set(w, hold_time, 0.0f);
}

// The end of a hold. A weapon without a carrier only stops what the hold started, asks for a
// reload when it is low, and forgets the hold time.
GUEST_FUNCTION(weapon_state4_leave, 0x08ADF30C) {
    const u32 w = ctx.a0();
    stop_loop_voice(ctx, w);
    if (const u32 s = get(w, end_sound); s != 0) sound_at_weapon(ctx, w, s, 0u, entry::state4_end_radius.get());
    set(w, hold_limit, entry::hold_limit_reset.get());
    gcall<entry::weapon_hold_effect_stop>(ctx, w);
    if (!has_flag(w, NO_PARAM_SETS)) release_params(ctx, w, get(w, params_state4));
    if (const u32 c = carrier_of(w); c != 0 && release_shot(ctx, w, c) && has_flag(w, LOCAL)) {
        flags_set(w, HEATED);
        set(w, heat, entry::full_hold_heat.get());
    }
    reload_request(w);
    set(w, hold_time, 0.0f);
}

// The draw is over: the weapon's model and its part effects show on the carrier.
GUEST_FUNCTION(weapon_state5_leave, 0x08ADF5A4) {
    const u32 w = ctx.a0();
    gcall<entry::weapon_model_attach>(ctx, w);
    if (has_flag(w, TWO_PART_EFFECTS)) {
        gcall<entry::weapon_effect_pair_attach>(ctx, w);
        gcall<entry::weapon_effect_pair_show>(ctx, w, 0u);
    }
    if (has_flag(w, ONE_PART_EFFECT)) {
        gcall<entry::weapon_effect_attach>(ctx, w);
        gcall<entry::weapon_effect_show>(ctx, w, 0u);
    }
}

// The use the animation waited for, unless the wait was given up.
GUEST_FUNCTION(weapon_state9_leave, 0x08ADF624) {
    const u32 w = ctx.a0();
    if (has_flag(w, NO_MODEL_END)) return;
    gcall<entry::weapon_play_use_sound>(ctx, w);
    gcall<entry::weapon_kind_effect_start>(ctx, w);
    if (has_flag(w, LOCAL)) {
        gcall<entry::weapon_launch_projectile>(ctx, w, get(w, own_kind), get(w, kind));
        gcall<entry::weapon_consume_use>(ctx, w);
    } else {
        counter_step(w);
    }
    if (get(w, kind) == MARKING_KIND) flags_set(w, EMPTY_USES);
}

// A carrier steered here tells everyone which kind it let go.
GUEST_FUNCTION(weapon_state10_leave, 0x08ADF6BC) {
    const u32 w = ctx.a0();
    if (const u32 c = carrier_of(w); (carrier_flags(c) & controllable::LOCAL_CONTROL) != 0) {
        if (const u32 m = weapon_msg::take(ctx, KIND_RELEASED, RELEASED_PAYLOAD)) {
            const u32 p = weapon_msg::payload_of(m), id = controllable::id_of(c);
            wr32(p, get(w, kind));
            wr32(p + 4, id);
            weapon_msg::post(ctx, m, id, id, true);
        }
    }
    counter_step(w);
}

// The stream's end: its loop stops, its end sound plays, the model child stops.
GUEST_FUNCTION(weapon_state11_leave, 0x08ADF790) {
    const u32 w = ctx.a0();
    stop_loop_voice(ctx, w);
    sound_at_weapon(ctx, w, get(w, end_sound), 0u, entry::state11_end_radius.get());
    if (const i32 key = get(w, model_child); key != -1)
        if (const u32 model = carrier_model(carrier_of(w)))
            if (const u32 child = gcall<entry::model_instance_find_child>(ctx, model, (u32)key)) gcall_virtual(ctx, child, CHILD_STOP);
    release_params(ctx, w, get(w, params_state1));
}

// The state-12 effect is left to finish; the state's signal follows.
GUEST_FUNCTION(weapon_state12_leave, 0x08ADF868) {
    const u32 w = ctx.a0();
    if (const u32 id = get(w, state12_effect_id))
        if (const u32 e = gcall<entry::keyed_table_get>(ctx, entry::effect_table, id)) set(e, fxobj::state, fxobj::DEAD);
    if (const i32 sel = get(w, state12_signal); sel != -1) gcall<entry::weapon_state12_signal>(ctx, w, (u32)sel);
}

GUEST_FUNCTION(weapon_state13_leave, 0x08ADF8D4) { set(ctx.a0(), loaded, 1); }

// The exit of the states that leave nothing behind (0, 6, 7, 8 and 14).
GUEST_COPIES(weapon_noop, 0x08ADF1C0, 0x08ADF594, 0x08ADF59C, 0x08ADF61C, 0x08ADF8E0) {}

GUEST_FUNCTION(weapon_kind_effect_stop, 0x08AE9D3C) { stop_effect(ctx, get(ctx.a0(), use_effect_id)); }
GUEST_FUNCTION(weapon_hold_effect_stop, 0x08AE9EF0) { stop_effect(ctx, get(ctx.a0(), hold_effect_id)); }

// a0 weapon, a1 selector (1 to 3 pick their own event, anything else the first). A living
// carrier plays the weapon's animation and, steered here, posts the event; the counter steps.
GUEST_FUNCTION(weapon_state12_signal, 0x08AE5030) {
    const u32 w = ctx.a0(), sel = ctx.a1();
    const u32 c = carrier_of(w);
    if (c != 0) {
        if (!carrier_alive(c)) return;
        const u32 kind_of_event = sel >= 1 && sel <= 3 ? KIND_SIGNAL_FIRST + sel : KIND_SIGNAL_FIRST;
        const float t = entry::state12_anim_time.get();
        gcall<entry::weapon_anim_start>(ctx, w, get(w, carrier_anim), c, t, t);
        if (has_flag(w, LOCAL))
            if (const u32 m = weapon_msg::take(ctx, kind_of_event, 0u)) {
                const u32 id = controllable::id_of(c);
                weapon_msg::post(ctx, m, id, id, true);
            }
    }
    counter_step(w);
}
