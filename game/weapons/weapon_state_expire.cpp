// The states' timer actions, run once a state's timer is out (every frame, for the states whose
// timer stays at 0): each answers the state to be in next. Looping use, the minimum hold, the
// hold with its rising loop sound, the use on the carrier's animation event and the stream's
// frame live here; the states with a plain duration go back to idle.
#include "game/animation/skeletal/entries.h"
#include "game/entities/effects/entries.h"
#include "game/gameplay/entries.h"
#include "game/sound/entries.h"
#include "game/engine/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_payloads.h"
#include "game/weapons/weapon_record.h"
#include "game/weapons/weapon_state_actions.h"

namespace {
using namespace weapon;
using namespace weapon_states;

constexpr u32 CHAIN_KIND = 0x391BD415;
constexpr u32 DEVICE_KIND = 0xFD9085C9;
constexpr u32 KIND_AIM = 0x80A2, AIM_PAYLOAD = 8;
constexpr u32 USE_EVENT = 0x20;  // in what the model's entries report: the animation's use moment
constexpr u32 CARRIER_HOLDS = 0x10;  // in the carrier's flag word: a hold lasts as long as the input
constexpr Field<u32, 60> carrier_device;
constexpr Field<u8, 8> device_on;

float frame_delta() { return entry::game_delta.get(); }
float hold_step(u32 w) {
    const float h = get(w, hold_time) + frame_delta();
    set(w, hold_time, h);
    return h;
}
// The loop sound started into its voice word, or moved to where the weapon is now.
void loop_at(CpuContext& ctx, u32 w, u32 pose, float radius) {
    if (get(w, loop_voice) == NO_VOICE)
        gcall<entry::weapon_sound_play>(ctx, w, get(w, loop_sound), pose, loop_voice.at(w), radius);
    else
        gcall<entry::voice_set_position_checked>(ctx, w, (u32)get(w, loop_voice), pose);
}
bool use_held(u32 w) { return has_flag(w, USE_HELD); }

// The hit of the aim ray goes to everyone, from the carrier.
void post_aim(CpuContext& ctx, u32 w, u32 c) {
    const u32 m = weapon_msg::take(ctx, KIND_AIM, AIM_PAYLOAD);
    if (m == 0) return;
    const u32 p = weapon_msg::payload_of(m);
    gcall<entry::weapon_aim_query>(ctx, w, p, p + 4);
    const u32 id = controllable::id_of(c);
    weapon_msg::post(ctx, m, id, id, true);
}

// The model whose animation the weapon waits on, when the carrier can play it; 0 when it cannot,
// and then the wait is given up: the use is marked aborted.
u32 animated_model_for_wait(CpuContext& ctx, u32 w) {
    const u32 c = carrier_of(w);
    const u32 model = c != 0 && gcall<entry::weapon_anim_known>(ctx, w, get(w, anim_key), c) != 0 ? carrier_model(c) : 0u;
    if (model == 0) flags_set(w, NO_MODEL_END);
    return model;
}
}  // namespace

// a0 weapon; v0 0. Idle with too little in the magazine asks for a reload.
GUEST_FUNCTION(weapon_state0_expire, 0x08ADFA4C) {
    const u32 w = ctx.a0();
    if (get(w, magazine_size) > 0 && get(w, per_use) > 0) reload_request(w);
    ctx.v0() = 0;
}

// a0 weapon; v0 1 to go on using, 6 overheated, else 0.
GUEST_FUNCTION(weapon_state1_expire, 0x08ADFAA8) {
    const u32 w = ctx.a0();
    const u32 next = [&]() -> u32 {
        if (get(w, min_hold) > 0.0f) {
            GuestFrame pose(ctx, POSE_BYTES);
            gcall<entry::item_carrier_pose_query>(ctx, pose.base(), w, 1u);
            loop_at(ctx, w, pose.base(), entry::state1_loop_radius.get());
        }
        bool linked = false;
        if (const i32 h = get(w, tracked); h != -1) {
            if (gcall<entry::tracked_object_find>(ctx, (u32)h) == 0) {
                set(w, tracked, -1);
                return 0;
            }
            linked = true;
        }
        const u32 c = carrier_of(w);
        if (get(w, kind) == DEVICE_KIND && c != 0)
            if (const u32 d = get(c, carrier_device); d != 0 && get(d, device_on) != 0) return 1;
        if (get(w, auto_repeat) != 0) {
            gcall<entry::weapon_update>(ctx, w);
            return 1;
        }
        if (use_held(w) || linked) return 1;
        return get(w, heat) > entry::state1_heat_limit.get() ? 6u : 0u;
    }();
    ctx.v0() = next;
}

// a0 weapon; v0 3 while the minimum hold runs, 1 once it is reached, 0 when the input went.
GUEST_FUNCTION(weapon_state3_expire, 0x08ADFBFC) {
    const u32 w = ctx.a0();
    const float h = hold_step(w);
    ctx.v0() = !use_held(w) ? 0u : (get(w, min_hold) > h ? 3u : 1u);
}

// a0 weapon; v0 4 while the hold goes on, else 1. The loop sound rises with the hold; a hold
// limit lets go by force. A weapon without a carrier decides as one whose carrier has no flags.
GUEST_FUNCTION(weapon_state4_expire, 0x08ADFC40) {
    const u32 w = ctx.a0();
    const float h = hold_step(w);
    const u32 c = carrier_of(w);
    const u32 next = [&]() -> u32 {
        {
            GuestFrame pose(ctx, POSE_BYTES);
            gcall<entry::item_carrier_pose_query>(ctx, pose.base(), w, 1u);
            if (get(w, loop_sound) != 0) {
                const float bound = entry::hold_loop_radius_and_bound.get();
                loop_at(ctx, w, pose.base(), bound);
                float f = bound;
                if (get(w, full_hold) > 0.0f) {
                    f = h / get(w, full_hold);
                    if (!(f >= 0.0f)) f = 0.0f;
                    if (f > bound) f = bound;
                }
                const float level = entry::hold_level_base.get() + entry::hold_level_factor.get() * f;
                gcall<entry::voice_set_level_checked>(ctx, w, (u32)get(w, loop_voice), level);
                if (const u32 key = get(w, params_state4); c != 0 && key != 0)
                    gcall<entry::record116_set_value>(ctx, controllable::id_of(c), key, level);
            }
        }
        const u32 cf = carrier_flags(c);
        if (get(w, kind) == CHAIN_KIND && c != 0) {
            if (!use_held(w))
                post_aim(ctx, w, c);
            else if ((cf & controllable::LOCAL_CONTROL) == 0 && (get(w, flags_b) & AIM_FRESH) == 0 && carrier_alive(c))
                return 4;
        }
        if ((cf & CARRIER_HOLDS) != 0) return use_held(w) ? 4u : 1u;
        if ((cf & controllable::LOCAL_CONTROL) == 0 && get(w, hold_limit) > 0.0f && !(get(w, hold_limit) > h))
            flags_clear(w, USE_HELD);
        return use_held(w) ? 4u : 1u;
    }();
    ctx.v0() = next;
}

// a0 weapon; v0 8 while the carrier's animation runs (its use made once, at its use event),
// 0 with the use aborted when the animation cannot run.
GUEST_FUNCTION(weapon_state8_expire, 0x08ADFEFC) {
    const u32 w = ctx.a0();
    const u32 model = animated_model_for_wait(ctx, w);
    if (model == 0) return void(ctx.v0() = 0);
    if ((get(w, flags_b) & USE_LATCH) == 0 && (gcall<entry::model_instance_visit_entries>(ctx, model) & USE_EVENT) != 0) {
        gcall<entry::weapon_play_use_sound>(ctx, w);
        gcall<entry::weapon_kind_effect_start>(ctx, w);
        const bool local = has_flag(w, LOCAL);
        if (local) gcall<entry::weapon_launch_projectile>(ctx, w, get(w, own_kind), get(w, kind));
        set(w, flags_b, get(w, flags_b) | USE_LATCH);
        if (local)
            gcall<entry::weapon_consume_use>(ctx, w);
        else
            counter_step(w);
    }
    ctx.v0() = 8;
}

// a0 weapon; v0 9 until the carrier's animation reaches its use event, then 0; 0 with the use
// aborted when the animation cannot run.
GUEST_FUNCTION(weapon_state9_expire, 0x08ADFFF4) {
    const u32 w = ctx.a0();
    const u32 model = animated_model_for_wait(ctx, w);
    const bool event = model != 0 && (gcall<entry::model_instance_visit_entries>(ctx, model) & USE_EVENT) != 0;
    ctx.v0() = model != 0 && !event ? 9u : 0u;
}

// a0 weapon; v0 11 while the input holds, 6 overheated, else 0.
GUEST_FUNCTION(weapon_state11_expire, 0x08AE0090) {
    const u32 w = ctx.a0();
    gcall<entry::weapon_stream_step>(ctx, w);
    const u32 next = get(w, heat) > entry::state11_heat_limit.get() ? 6u : (use_held(w) ? 11u : 0u);
    ctx.v0() = next;
}

// The timer action of every state that only lasts its time: 2, 5 to 7, 10, and 12 to 14.
GUEST_COPIES(weapon_return_zero, 0x08ADFEDC, 0x08ADFEE4, 0x08ADFEEC, 0x08ADFEF4, 0x08AE0088, 0x08AE00E4, 0x08AE00EC, 0x08AE00F4) { ctx.v0() = 0; }

// a0 weapon (not read), a1 voice handle (-1 none), a2 position.
GUEST_FUNCTION(voice_set_position_checked, 0x08AE8F00) {
    if ((i32)ctx.a1() != NO_VOICE) gcall<entry::sound_voice_set_position>(ctx, ctx.a1(), ctx.a2());
}
// a0 weapon (not read), a1 voice handle (-1 none), f12 level.
GUEST_FUNCTION(voice_set_level_checked, 0x08AE8F30) {
    if ((i32)ctx.a1() != NO_VOICE) gcall<entry::sound_voice_set_pitch_factor>(ctx, ctx.a1(), ctx.getf(12));
}
