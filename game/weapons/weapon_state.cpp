// The weapon's per-frame step: the state timer and the change of state it may bring (through
// the image's exit and timer switches), the empty state of a weapon that cannot be reloaded,
// the cooldown, heat, a linked weapon's phase, the carrier's drawn-weapon poll, the use
// countdown, the special kinds' own work, the carried loop sound and a reload that has come due.
#include <cmath>
#include "game/engine/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/service/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace weapon;

constexpr u32 LINK_KIND = 0x29893637;
constexpr u32 ZAPPER_KIND_A = 0xF4A2AC2B, ZAPPER_KIND_B = 0x56A85C24;
constexpr Field<u32, sounds + 12> carried_loop;  // the fourth sound key
constexpr VOff DRAWN_QUERY = 260_vb;
constexpr VOff DRAWN_LOST = 500_vb;
constexpr u32 POSE_BYTES = 16;
constexpr u32 PHASE_STEPS = 4;  // plain subtractions before the remainder is taken at once

float frame_delta() { return entry::game_delta.get(); }
void enter(CpuContext& ctx, u32 w, u32 s) { gcall<entry::weapon_enter_state>(ctx, w, s); }
void change_state(CpuContext& ctx, u32 w, u32 s) {
    gcall<entry::weapon_leave_state>(ctx, w);
    enter(ctx, w, s);
}

// The linked weapon's phase: the offset plus how far this weapon's cooldown has run, brought
// back into one period. A period of 0 or less, or an endless phase, is left as it is: the
// subtraction would never end. After a few subtractions the rest is one remainder in (0, P].
float phase_in_period(float p, float period) {
    if (!(period > 0.0f) || !std::isfinite(p)) return p;
    for (u32 i = 0; i < PHASE_STEPS && p > period; ++i) p -= period;
    if (!(p > period)) return p;
    const float r = std::fmod(p, period);
    return r > 0.0f ? r : period;
}

}  // namespace

// a0 weapon, which may have no carrier.
GUEST_FUNCTION(weapon_state_update, 0x08ADCC7C) {
    const u32 w = ctx.a0();
    const i32 next = (i32)gcall<entry::weapon_state_tick>(ctx, w);
    if (next != get(w, state)) {
        change_state(ctx, w, (u32)next);
        // A draw interrupted another state: that state comes back with the time it had left.
        if (const i32 pending = get(w, pending_state); pending != -1) {
            set(w, state, pending);
            set(w, timer, get(w, pending_timer));
            set(w, pending_state, -1);
        }
    }
    if (get(w, timer) <= 0.0f && (get(w, flags) & IGNORE_COOLDOWN) != 0 && get(w, loaded) == 0 && get(w, state) != 13)
        change_state(ctx, w, 13);
    if ((get(w, flags) & COOLDOWN_RUNS) != 0) set(w, cooldown, get(w, cooldown) - frame_delta());
    if (const i32 s = get(w, state); get(w, heat) > 0.0f && s != 5 && s != 6) {
        const float rate = (get(w, flags) & HEATED) != 0 ? get(w, heat_decay) : entry::weapon_heat_decay_default.get();
        const float h = get(w, heat) - frame_delta() * rate;
        const float ceiling = entry::weapon_heat_ceiling.get();
        set(w, heat, h < 0.0f ? 0.0f : (h > ceiling ? ceiling : h));
    }
    if (const u32 linked = get(w, companion); linked != 0) {
        const float iv = get(w, interval);
        const float ratio = iv == 0.0f ? 0.0f : get(w, cooldown) / iv;
        const float p = phase_in_period(entry::weapon_link_phase_offset.get() + ratio, entry::weapon_link_phase_period.get());
        set(linked, heat, get(w, heat));
        set(linked, cooldown, get(linked, interval) * p);
    }
    if (const u32 c = get(w, weapon::carrier); c != 0 && (get(w, flags) & (DRAWN | DRAWN_POLL)) == (DRAWN | DRAWN_POLL)) {
        if (gcall_virtual(ctx, c, DRAWN_QUERY) == 0) gcall_virtual(ctx, c, DRAWN_LOST, 1u);
    }
    if (get(w, held_countdown) > 0.0f && (get(w, flags) & USE_HELD) != 0)
        set(w, held_countdown, get(w, held_countdown) - frame_delta());
    if (get(w, kind) == LINK_KIND) gcall<entry::weapon_link_update>(ctx, w);
    if (const u32 k = get(w, kind); k == ZAPPER_KIND_A || k == ZAPPER_KIND_B) gcall<entry::weapon_zapper_update>(ctx, w);
    if (get(w, carried_loop) != 0) gcall<entry::weapon_loop_sound_update>(ctx, w);
    // A reload that is not ready yet stays due and is tried again next frame.
    if ((get(w, flags_b) & RELOAD_DUE) != 0 && gcall<entry::weapon_reload_ready>(ctx, w) != 0) {
        gcall<entry::weapon_reload>(ctx, w, 0u);
        set(w, flags_b, get(w, flags_b) & ~RELOAD_DUE);
    }
}

// a0 weapon; v0 the flag word without the use-held bit.
GUEST_FUNCTION(weapon_release_use, 0x08ADCC6C) {
    const u32 w = ctx.a0();
    set(w, flags, get(w, flags) & ~USE_HELD);
    ctx.v0() = get(w, flags);
}

// a0 weapon; v0 the state to be in next. The timer runs down; once it is out it stays at 0 and
// the state's timer action picks the next state, through the image's table for states 1 to 14.
// Those case entries run with the weapon in a1; the last label, which no state selects, answers
// the word at a0.
GUEST_REGION(weapon_state_tick, 0x08ADF8E8, 0x08ADF964, 0x08ADF974, 0x08ADF984, 0x08ADF994, 0x08ADF9A4, 0x08ADF9B4, 0x08ADF9C4, 0x08ADF9D4, 0x08ADF9E4, 0x08ADF9F4, 0x08ADFA04, 0x08ADFA14, 0x08ADFA24, 0x08ADFA34, 0x08ADFA44) {
    using L = weapon_state_tick_label;
    L at = GUEST_LABEL(weapon_state_tick);
    u32 w = ctx.a1();
    if (at == L::at_08ADF8E8) {
        w = ctx.a0();
        set(w, timer, get(w, timer) - frame_delta());
        if (get(w, timer) > 0.0f) {
            ctx.v0() = (u32)get(w, state);
            return;
        }
        set(w, timer, 0.0f);
        const u32 s = (u32)get(w, state);
        if (s >= STATE_COUNT) {
            ctx.v0() = 0;
            return;
        }
        if (s == 0) {
            ctx.v0() = gcall<entry::weapon_state0_expire>(ctx, w);
            return;
        }
        at = GUEST_LABEL_AT(weapon_state_tick, entry::weapon_state_tick_table, s);
    }
    u32 next = 0;
    switch (at) {
    case L::at_08ADF8E8: label_fatal(ctx, at);  // the table never leads back to the entry
    case L::at_08ADF964: next = gcall<entry::weapon_state1_expire>(ctx, w); break;
    case L::at_08ADF984: next = gcall<entry::weapon_state3_expire>(ctx, w); break;
    case L::at_08ADF994: next = gcall<entry::weapon_state4_expire>(ctx, w); break;
    case L::at_08ADF9D4: next = gcall<entry::weapon_state8_expire>(ctx, w); break;
    case L::at_08ADF9E4: next = gcall<entry::weapon_state9_expire>(ctx, w); break;
    case L::at_08ADFA04: next = gcall<entry::weapon_state11_expire>(ctx, w); break;
    case L::at_08ADF974: case L::at_08ADF9A4: case L::at_08ADF9B4: case L::at_08ADF9C4: case L::at_08ADF9F4:
    case L::at_08ADFA14: case L::at_08ADFA24: case L::at_08ADFA34:
        break;  // a state with a plain duration ends in state 0
    case L::at_08ADFA44: next = rd32(ctx.a0()); break;
    }
    ctx.v0() = next;
}

// a0 weapon. The exit action of the state it is in; state 0 and states past the last have none.
// The image's table leads states 1 to 14 to case entries that run with the weapon in a1.
GUEST_REGION(weapon_leave_state, 0x08ADF098, 0x08ADF0E0, 0x08ADF0F0, 0x08ADF100, 0x08ADF110, 0x08ADF120, 0x08ADF130, 0x08ADF140, 0x08ADF150, 0x08ADF160, 0x08ADF170, 0x08ADF180, 0x08ADF190, 0x08ADF1A0, 0x08ADF1B0) {
    using L = weapon_leave_state_label;
    L at = GUEST_LABEL(weapon_leave_state);
    u32 w = ctx.a1();
    if (at == L::at_08ADF098) {
        w = ctx.a0();
        const u32 s = (u32)get(w, state);
        if (s == 0 || s >= STATE_COUNT) return;
        at = GUEST_LABEL_AT(weapon_leave_state, entry::weapon_state_exit_table, s);
    }
    switch (at) {
    case L::at_08ADF098: label_fatal(ctx, at);  // the table never leads back to the entry
    case L::at_08ADF0E0: gcall<entry::weapon_state1_leave>(ctx, w); break;
    case L::at_08ADF0F0: gcall<entry::weapon_state2_leave>(ctx, w); break;
    case L::at_08ADF100: gcall<entry::weapon_state3_leave>(ctx, w); break;
    case L::at_08ADF110: gcall<entry::weapon_state4_leave>(ctx, w); break;
    case L::at_08ADF120: gcall<entry::weapon_state5_leave>(ctx, w); break;
    case L::at_08ADF160: gcall<entry::weapon_state9_leave>(ctx, w); break;
    case L::at_08ADF170: gcall<entry::weapon_state10_leave>(ctx, w); break;
    case L::at_08ADF180: gcall<entry::weapon_state11_leave>(ctx, w); break;
    case L::at_08ADF190: gcall<entry::weapon_state12_leave>(ctx, w); break;
    case L::at_08ADF1A0: gcall<entry::weapon_state13_leave>(ctx, w); break;
    case L::at_08ADF130: case L::at_08ADF140: case L::at_08ADF150: case L::at_08ADF1B0:
        break;  // these states leave nothing behind
    }
}

// a0 weapon, with a carried loop sound. The playing loop follows the weapon while the listener
// can hear it and stops otherwise; then it is started or stopped as the weapon wants it.
GUEST_FUNCTION(weapon_loop_sound_update, 0x08AE9A44) {
    const u32 w = ctx.a0();
    if (get(w, carried_loop) == 0) return;
    const u32 voice_word = w + carried_voice.offset;
    if (const i32 v = get(w, carried_voice); v != -1) {
        GuestFrame pose(ctx, POSE_BYTES);
        gcall<entry::item_carrier_pose_query>(ctx, pose.base(), w, 1u);
        const float reach = gcall_f<entry::sound_voice_audible_radius>(ctx, (u32)v);
        if (gcall<entry::sound_in_listener_range>(ctx, pose.base(), reach) != 0)
            gcall<entry::sound_voice_set_position>(ctx, (u32)v, pose.base());
        else
            gcall<entry::sound_stop>(ctx, voice_word, 0.0f);
    }
    if (gcall<entry::weapon_carried_sound_wanted>(ctx, w) != 0)
        gcall<entry::weapon_carried_sound_start>(ctx, w);
    else if (get(w, carried_voice) != -1)
        gcall<entry::sound_stop>(ctx, voice_word, 0.0f);
}
