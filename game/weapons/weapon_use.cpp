// A weapon's use, asked for every frame while its carrier holds the use input: the checks that
// may refuse it, the cooldown and multi-count bookkeeping, the hold and immediate paths, the
// behaviour picked by the kind hash, the magazine count, the use sound and the carrier's
// parameter set; the one way into a state; the small tests the carriers also call.
#include <algorithm>
#include <cmath>
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace weapon;

constexpr u32 PRE_USE_ACTION = 0x0CEFB389;
constexpr u32 BLOCKING_ACTION = 0x0031F42E;
constexpr u32 SILENCING_KIND = 0x2A945544;
constexpr u32 MSG_ACTION = 0x8050;
constexpr u32 ACTION_PAYLOAD = 16;

// ---- The kind table -----------------------------------------------------------------------
enum class Beh : u8 {
    oriented, action2, anim5, anim5_or_10, launch, hitscan, hitscan_auto, state12_a, state12_b, state12_c,
    state12_d, sweep0, sweep1, cone, target, reserve, link, chain, count_notice, ev8084, view_launch, close,
    ev807d, device, state11,
};
struct KindRow {
    u32 kind;
    Beh beh;
};
// Sorted by kind (unsigned); the lookup is a binary search.
constexpr KindRow KINDS[] = {
    {0x00354B4D, Beh::state12_b},   {0x0674326A, Beh::state12_a}, {0x0806F719, Beh::sweep0},
    {0x0806F7EE, Beh::sweep0},      {0x084AFBE2, Beh::hitscan},   {0x10ED0D4E, Beh::action2},
    {0x1B6790DC, Beh::reserve},     {0x23658CC3, Beh::launch},    {0x25C390ED, Beh::oriented},
    {0x29893637, Beh::link},        {0x2A945544, Beh::action2},   {0x2EA5D87D, Beh::launch},
    {0x31125D8A, Beh::launch},      {0x3622332A, Beh::anim5},     {0x391BD415, Beh::chain},
    {0x3E2C2AC5, Beh::anim5_or_10}, {0x4227F65A, Beh::launch},    {0x46657316, Beh::launch},
    {0x4B0A5CC9, Beh::count_notice}, {0x4B53E4CF, Beh::oriented}, {0x714A0BF2, Beh::sweep1},
    {0x72AB24AC, Beh::oriented},    {0x769BEAD1, Beh::count_notice}, {0x769E4A0B, Beh::oriented},
    {0x7A2F2D70, Beh::cone},        {0x7B086E76, Beh::cone},      {0x8A658294, Beh::ev8084},
    {0x8AF75923, Beh::view_launch}, {0x8EE8D26F, Beh::state12_d}, {0xADD366EA, Beh::hitscan_auto},
    {0xB07B16DF, Beh::count_notice}, {0xB39C40A8, Beh::state12_c}, {0xB8A16D10, Beh::launch},
    {0xC56C8EFD, Beh::oriented},    {0xC8D346D4, Beh::launch},    {0xDA0CAE3B, Beh::close},
    {0xE374C413, Beh::anim5},       {0xEEDA080D, Beh::launch},    {0xF303830D, Beh::state11},
    {0xF81ADD30, Beh::target},      {0xF968C3BB, Beh::ev807d},    {0xF9B7706B, Beh::state11},
    {0xFCAB2C09, Beh::action2},     {0xFD9085C9, Beh::device},
};
constexpr bool kinds_sorted() {
    for (size_t i = 1; i < std::size(KINDS); ++i)
        if (!(KINDS[i - 1].kind < KINDS[i].kind)) return false;
    return true;
}
static_assert(kinds_sorted() && std::size(KINDS) == 44);

const KindRow* kind_row(u32 k) {
    const KindRow* end = KINDS + std::size(KINDS);
    const KindRow* at = std::lower_bound(KINDS, end, k, [](const KindRow& r, u32 v) { return r.kind < v; });
    return at != end && at->kind == k ? at : nullptr;
}
bool is_test_kind(u32 k) {
    return k == 0x0806F719 || k == 0x0806F7EE || k == 0x714A0BF2 || k == 0x7A2F2D70 || k == 0x7B086E76 || k == 0xF81ADD30;
}
bool is_silent_kind(u32 k) {
    switch (k) {
    case 0x3E2C2AC5: case 0x10ED0D4E: case 0x0806F719: case 0x0806F7EE: case 0x1B6790DC: case 0x3622332A:
    case 0x714A0BF2: case 0x7A2F2D70: case 0x7B086E76: case 0xF81ADD30: case 0xE374C413: case 0xFCAB2C09:
        return true;
    default:
        return false;
    }
}

// 32-bit wrapping difference, as the guest's subtraction.
i32 wrap_sub(i32 a, i32 b) { return (i32)((u32)a - (u32)b); }
u32 enter(CpuContext& ctx, u32 w, u32 s) { return gcall<entry::weapon_enter_state>(ctx, w, s); }
void flags_clear(u32 w, u32 mask) { set(w, flags, get(w, flags) & ~mask); }
bool magazine_low(u32 w) {
    return get(w, magazine_size) > 0 && get(w, per_use) > 0 && get(w, loaded) < get(w, per_use) && get(w, magazines) != -1;
}
// A use ran into a low magazine: the state machine reloads once this bit is seen.
void mark_reload_if_low(u32 w, bool hold_kind) {
    if (get(w, loaded) < get(w, per_use) && get(w, magazines) != -1 && !hold_kind && (get(w, flags) & IGNORE_COOLDOWN) == 0)
        set(w, flags_b, get(w, flags_b) | RELOAD_DUE);
}
void overheat_check(CpuContext& ctx, u32 w) {
    if (get(w, heat) > entry::weapon_heat_limit.get()) enter(ctx, w, 6);
}

// Step 10's catch-up: the interval is added once at a time, each addition rounding as the game's
// does, until the cooldown is above 0; after a long idle time the roundings add up, so the result
// is not the exact remainder. An addition that no longer moves the cooldown (minus infinity, or
// an interval too small beside it) would never end: that stops the run, naming both values.
float cooldown_caught_up(float cd, float iv) {
    while (cd <= 0.0f) {
        const float next = cd + iv;
        if (!(next > cd))
            // guard: loop
            runtime_fatal("weapon_update: adding the use interval %g no longer moves the cooldown %g", (double)iv, (double)cd);
        cd = next;
    }
    return cd;
}

// Runs the behaviour of a table row; answers (R, C1, C2) as the counting needs them.
struct Outcome {
    u32 r = 1;
    bool c1 = true, c2 = false;
};
Outcome run_row(CpuContext& ctx, u32 w, u32 k, u32 flag_byte, const KindRow* row) {
    Outcome o;
    const u32 c = get(w, weapon::carrier);
    if (row == nullptr) {
        gcall<entry::weapon_kind_effect_start>(ctx, w);
        gcall<entry::weapon_fire_projectiles>(ctx, w, k, flag_byte);
        return o;
    }
    switch (row->beh) {
    case Beh::oriented: {
        const bool ok = gcall<entry::weapon_fire_oriented_shot>(ctx, w, k) != 0;
        o.c1 = o.c2 = ok;
        break;
    }
    case Beh::action2:
        enter(ctx, w, 8);
        o.r = gcall<entry::weapon_play_action2>(ctx, w);
        o.c1 = false;
        break;
    case Beh::anim5_or_10:
        if ((get(w, flags) & EMPTY_USES) != 0) {
            enter(ctx, w, 10);
            flags_clear(w, EMPTY_USES);
            o.c1 = false;
            break;
        }
        [[fallthrough]];
    case Beh::anim5:
        enter(ctx, w, 9);
        o.r = gcall<entry::weapon_use_anim_code5>(ctx, w);
        o.c1 = false;
        break;
    case Beh::launch:
        gcall<entry::weapon_use_anim_from_carrier>(ctx, w);
        gcall<entry::weapon_kind_effect_start>(ctx, w);
        gcall<entry::weapon_launch_projectile>(ctx, w, get(w, own_kind), k);
        break;
    case Beh::hitscan:
        gcall<entry::weapon_kind_effect_start>(ctx, w);
        gcall<entry::weapon_fire_hitscan>(ctx, w, k, flag_byte);
        break;
    case Beh::hitscan_auto:
        gcall<entry::weapon_use_anim_from_carrier>(ctx, w);
        if (c != 0 && gcall<entry::entity_part72_ready>(ctx, c) != 0) {
            gcall<entry::weapon_fire_hitscan_autoaim>(ctx, w);
        } else {
            gcall<entry::weapon_kind_effect_start>(ctx, w);
            gcall<entry::weapon_fire_hitscan>(ctx, w, k, 0u);
        }
        break;
    case Beh::state12_a: enter(ctx, w, 12); set(w, state12_signal, 1); break;
    case Beh::state12_b: enter(ctx, w, 12); set(w, state12_signal, 0); break;
    case Beh::state12_c: enter(ctx, w, 12); set(w, state12_signal, 2); break;
    case Beh::state12_d: enter(ctx, w, 12); set(w, state12_signal, 3); break;
    case Beh::sweep0: gcall<entry::weapon_strike_sweep>(ctx, w, 0u); break;
    case Beh::sweep1: gcall<entry::weapon_strike_sweep>(ctx, w, 1u); break;
    case Beh::cone: gcall<entry::weapon_strike_cone>(ctx, w); break;
    case Beh::target: gcall<entry::weapon_strike_target>(ctx, w); break;
    case Beh::reserve:
        if (gcall<entry::weapon_try_use_reserve>(ctx, w) != 0)
            gcall<entry::weapon_force_state8>(ctx, w);
        else
            o.r = 0;
        break;
    case Beh::link:
        gcall<entry::weapon_kind_effect_start>(ctx, w);
        gcall<entry::weapon_link_launch>(ctx, w);
        break;
    case Beh::chain:
        gcall<entry::weapon_use_anim_from_carrier>(ctx, w);
        gcall<entry::weapon_kind_effect_start>(ctx, w);
        gcall<entry::weapon_chain_hit_update>(ctx, w);
        break;
    case Beh::count_notice: gcall<entry::weapon_count_decrement_notify>(ctx, w, k); break;
    case Beh::ev8084: gcall<entry::weapon_event_8084_post>(ctx, w, 0u); break;
    case Beh::view_launch:
        gcall<entry::weapon_kind_effect_start>(ctx, w);
        gcall<entry::weapon_view_launch_post>(ctx, w);
        break;
    case Beh::close:
        gcall<entry::weapon_kind_effect_start>(ctx, w);
        gcall<entry::weapon_close_target_update>(ctx, w);
        break;
    case Beh::ev807d: gcall<entry::weapon_event_807d_post>(ctx, w); break;
    case Beh::device: gcall<entry::weapon_device_toggle>(ctx, w); break;
    case Beh::state11: gcall<entry::weapon_kind_state11_start>(ctx, w); break;
    }
    return o;
}

// The carrier test of the strike kinds: a carrier that may use them now.
bool carrier_passes(CpuContext& ctx, u32 c) {
    if (c == 0) return false;
    if ((get(c, carrier_view::flags796) & carrier_view::BLOCK_TEST_KINDS) != 0) return false;
    if (carrier_view::current_action_id(c) == BLOCKING_ACTION) return false;
    return gcall_virtual(ctx, c, carrier_view::vslot::test_kinds_allowed) != 0;
}

bool use_count_ok(u32 w) {
    const u32 f = get(w, flags);
    return !((f & (LOCAL | EMPTY_USES)) == LOCAL && magazine_low(w));
}
bool carrier_can_use(u32 w) {
    const u32 c = get(w, weapon::carrier);
    if (c == 0) return false;
    if (!carrier_view::is_soldier(c)) return true;
    const u32 n = get(w, node);
    return n != 0 && get(n, weapon_node::attached) != 0;
}
// Idle again; the close-target kind forgets its target and progress.
void enter_idle(u32 w) {
    set(w, state, 0);
    if (get(w, kind) == 0xDA0CAE3B) {
        set(w, target_id, NO_OBJECT);
        flags_clear(w, PROGRESS);
    }
}
bool carrier_in_action(u32 w) {
    const u32 c = get(w, weapon::carrier);
    return c != 0 && carrier_view::current_action_id(c) == PRE_USE_ACTION;
}
}  // namespace

// a0 weapon. v0 0 refused or deferred, 1 a hold started or handled, else the dispatch's answer.
GUEST_FUNCTION(weapon_update, 0x08ADBF3C) {
    const u32 w = ctx.a0();
    const u32 answer = [&]() -> u32 {
        const u32 c = get(w, weapon::carrier);
        if (c == 0) return 0;
        if ((get(c, carrier_view::control_flags) & carrier_view::NO_WEAPON_USE) != 0) return 1;
        if (gcall_virtual(ctx, c, carrier_view::vslot::cannot_use) != 0) return 0;
        set(w, flags, get(w, flags) | USE_HELD);
        if (carrier_in_action(w) || get(w, state) == 2) return 0;
        if (get(w, action_time) > 0.0f && gcall<entry::weapon_request_pre_use_action>(ctx, w) != 0) return 0;
        const i32 s = get(w, state);
        if (s == 6) return 0;
        if (s == 7) {
            set(w, timer, entry::weapon_empty_retry_time.get());
            return 0;
        }
        if (get(w, interval) > 0.0f && get(w, cooldown) > 0.0f && (get(w, flags) & IGNORE_COOLDOWN) == 0) return 0;
        if (s != 0 && s != 1 && s != 3) return 0;
        if (get(w, magazine_size) > 0 && get(w, per_use) > 0 && get(w, reserve) <= 0 && get(w, loaded) <= 0 &&
            (get(w, flags) & EMPTY_USES) == 0) {
            enter(ctx, w, 7);
            flags_clear(w, USE_HELD);
            return 0;
        }
        if ((get(w, flags) & NEEDS_PROBE) != 0 && gcall<entry::target_ray_probe_tick>(ctx, c) == 0) {
            flags_clear(w, USE_HELD);
            return 0;
        }
        if (const float iv = get(w, interval); iv > 0.0f) {
            if ((get(w, flags) & (COOLDOWN_RUNS | COMPANION_WEAPON)) == COOLDOWN_RUNS)
                set(w, cooldown, iv);
            else if (get(w, cooldown) <= 0.0f)
                set(w, cooldown, cooldown_caught_up(get(w, cooldown), iv));
        }
        if (get(w, per_use) >= 2 && get(w, burst_interval) > 0.0f) {
            const i32 n = get(w, counter);
            if (n == 0) {
                set(w, counter, get(w, per_use));
                set(w, cooldown, get(w, burst_interval));
            } else if (n >= 2) {
                set(w, cooldown, get(w, burst_interval));
            }
        }
        if (get(w, min_hold) > 0.0f && get(w, state) != 1 && get(w, state) != 8) {
            enter(ctx, w, 3);
            return 1;
        }
        if (get(w, full_hold) <= 0.0f && (get(w, flags) & HOLD_LEVELS) == 0) {
            if (!use_count_ok(w)) return 0;
            enter(ctx, w, 1);
            const u32 r = gcall<entry::kind_behaviour_dispatch>(ctx, w, get(w, kind), 0u);
            mark_reload_if_low(w, weapon_kinds::is_hold_kind(get(w, kind)));
            overheat_check(ctx, w);
            return r;
        }
        if (magazine_low(w)) {
            mark_reload_if_low(w, false);
        } else if (get(w, state) != 1 && carrier_can_use(w)) {
            enter(ctx, w, 4);
        } else {
            mark_reload_if_low(w, false);
        }
        overheat_check(ctx, w);
        return 1;
    }();
    ctx.v0() = answer;
}

// a0 weapon, a1 kind hash, a2 flag byte handed to the behaviours that take one; v0 0 or 1.
GUEST_FUNCTION(kind_behaviour_dispatch, 0x08ADC42C) {
    const u32 w = ctx.a0(), k = ctx.a1(), flag_byte = ctx.a2() & 0xFFu;
    const u32 answer = [&]() -> u32 {
        if (is_test_kind(k) && !carrier_passes(ctx, get(w, weapon::carrier))) return 0;
        const bool component = weapon_kinds::is_component_kind(k);
        Outcome o;
        if (component)
            o.r = gcall<entry::weapon_component_action_start>(ctx, w, flag_byte);
        else
            o = run_row(ctx, w, k, flag_byte, kind_row(k));
        // The use is counted on the machine that steers the carrier, or wherever the row asks;
        // with unlimited magazines the loaded count may go below 0 (32-bit wrapping).
        const bool counted = ((get(w, flags) & LOCAL) != 0 && o.c1) || o.c2;
        if (get(w, full_hold) <= 0.0f && (get(w, flags) & HOLD_LEVELS) == 0 && counted && get(w, magazine_size) > 0 &&
            get(w, per_use) > 0 && (get(w, loaded) >= get(w, per_use) || get(w, magazines) == -1))
            set(w, loaded, wrap_sub(get(w, loaded), get(w, per_use)));
        if (o.r == 0) return 0;
        // Without a carrier there is nowhere to place the sound or the parameter set.
        const u32 c = get(w, weapon::carrier);
        if (c == 0) return 1;
        if (get(w, own_kind) != SILENCING_KIND && !component && !is_silent_kind(k) && get(w, use_sound) != 0)
            gcall<entry::weapon_play_use_sound>(ctx, w);
        if (const u32 params = get(w, params_after_use); params != 0 && !component)
            gcall<entry::def_read_common_params>(ctx, params, controllable::id_of(c));
        return 1;
    }();
    ctx.v0() = answer;
}

// a0 weapon, a1 new state. v0 0 when already there, 1 for a state past the last, else what the
// state's entry answers. State 0 is entered here; the others through the image's jump table,
// whose case entries run with the weapon in a2.
GUEST_REGION(weapon_enter_state, 0x08ADE9E8, 0x08ADEA44, 0x08ADEA54, 0x08ADEA64, 0x08ADEA74, 0x08ADEA84, 0x08ADEA94, 0x08ADEAA4, 0x08ADEAB4, 0x08ADEAC4, 0x08ADEAD4, 0x08ADEAE4, 0x08ADEAF4, 0x08ADEB04, 0x08ADEB14) {
    using L = weapon_enter_state_label;
    L at = GUEST_LABEL(weapon_enter_state);
    u32 w = ctx.a2();
    if (at == L::at_08ADE9E8) {
        w = ctx.a0();
        const u32 s = ctx.a1();
        if ((i32)s == get(w, state)) {
            ctx.v0() = 0;
            return;
        }
        if (s >= STATE_COUNT) {
            ctx.v0() = 1;
            return;
        }
        if (s == 0) {
            enter_idle(w);
            ctx.v0() = 1;
            return;
        }
        at = GUEST_LABEL_AT(weapon_enter_state, entry::weapon_state_entry_table, s);
    }
    u32 r = 1;
    switch (at) {
    case L::at_08ADE9E8: label_fatal(ctx, at);  // the table never leads back to the entry
    case L::at_08ADEA44: r = gcall<entry::weapon_state1_enter>(ctx, w); break;
    case L::at_08ADEA54: r = gcall<entry::weapon_state2_enter>(ctx, w); break;
    case L::at_08ADEA64: r = gcall<entry::weapon_state3_enter>(ctx, w); break;
    case L::at_08ADEA74: r = gcall<entry::weapon_state4_enter>(ctx, w); break;
    case L::at_08ADEA84: r = gcall<entry::weapon_state5_enter>(ctx, w); break;
    case L::at_08ADEA94: r = gcall<entry::weapon_state6_enter>(ctx, w); break;
    case L::at_08ADEAA4: r = gcall<entry::weapon_state7_enter>(ctx, w); break;
    case L::at_08ADEAB4:  // state 8 has no handler of its own: the latch and abort bits go, timer 0
        set(w, flags_b, get(w, flags_b) & ~USE_LATCH);
        flags_clear(w, NO_MODEL_END);
        set(w, state, 8);
        set(w, timer, 0.0f);
        break;
    case L::at_08ADEAC4: r = gcall<entry::weapon_state9_enter>(ctx, w); break;
    case L::at_08ADEAD4: r = gcall<entry::weapon_state10_enter>(ctx, w); break;
    case L::at_08ADEAE4: r = gcall<entry::weapon_state11_enter>(ctx, w); break;
    case L::at_08ADEAF4: r = gcall<entry::weapon_state12_enter>(ctx, w); break;
    case L::at_08ADEB04: r = gcall<entry::weapon_state13_enter>(ctx, w); break;
    case L::at_08ADEB14: r = gcall<entry::weapon_state14_enter>(ctx, w); break;
    }
    ctx.v0() = r;
}

// a0 weapon; v0 1. State 0's entry as a method of its own, which the image's entry table may
// pick instead of the switch's own case; both do the same.
GUEST_FUNCTION(weapon_state0_enter, 0x08ADEB24) {
    enter_idle(ctx.a0());
    ctx.v0() = 1;
}

// a0 weapon; v0 1 when it asked the carrier for its pre-use action (whether or not a message
// could be had), else 0.
GUEST_FUNCTION(weapon_request_pre_use_action, 0x08AE96FC) {
    const u32 w = ctx.a0(), c = get(w, weapon::carrier);
    const u32 answer = [&]() -> u32 {
        if (c == 0 || !(get(w, action_time) > 0.0f)) return 0;
        if (gcall<entry::soldier_strike_ready>(ctx, c) == 0) return 0;
        const u32 m = gcall<entry::netmsg_acquire>(ctx, MSG_ACTION, ACTION_PAYLOAD, 0u, 0u);
        if (m == 0) return 1;
        const u32 p = get(m, netmsg::payload);
        if (p == 0) {
            gcall<entry::netmsg_release>(ctx, m);
            return 1;
        }
        set(p, switch_msg::flag_word, get(p, switch_msg::flag_word) & ~switch_msg::LOCAL_ECHO);
        set(p, switch_msg::target_id, PRE_USE_ACTION);
        wrf(p + 12, 0.0f);
        const u32 id = controllable::id_of(c);
        set(m, netmsg::route, id);
        set(m, netmsg::id, id);
        set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
        gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
        return 1;
    }();
    ctx.v0() = answer;
}

// a0 weapon (with a carrier): its use sound at the carrier's attachment point, heard further
// when a soldier steered here uses it.
GUEST_FUNCTION(weapon_play_use_sound, 0x08ADC3AC) {
    const u32 w = ctx.a0(), c = get(w, weapon::carrier);
    GuestFrame pose(ctx, 16);
    gcall<entry::item_carrier_pose_query>(ctx, pose.base(), w, 1u);
    const bool near = (get(c, carrier_view::control_flags) & controllable::LOCAL_CONTROL) != 0 && carrier_view::is_soldier(c);
    const float radius = near ? entry::weapon_use_sound_radius_local.get() : entry::weapon_use_sound_radius.get();
    gcall<entry::weapon_sound_play>(ctx, w, get(w, use_sound), pose.base(), 0u, radius);
}

// ---- The small tests (a0 weapon, v0 0 or 1) ---------------------------------------------------
GUEST_FUNCTION(weapon_carrier_in_action, 0x08AE97D8) { ctx.v0() = carrier_in_action(ctx.a0()) ? 1u : 0u; }
GUEST_FUNCTION(weapon_has_action_time, 0x08AE96D8) { ctx.v0() = get(ctx.a0(), action_time) > 0.0f ? 1u : 0u; }
GUEST_FUNCTION(weapon_is_ready, 0x08AEA1E0) {
    const u32 w = ctx.a0();
    const i32 s = get(w, state);
    const bool held = get(w, interval) > 0.0f && get(w, cooldown) > 0.0f && (get(w, flags) & IGNORE_COOLDOWN) == 0;
    ctx.v0() = !held && (s == 0 || s == 1 || s == 3) ? 1u : 0u;
}
GUEST_FUNCTION(weapon_cooldown_elapsed, 0x08ADBE10) { ctx.v0() = !(get(ctx.a0(), cooldown) > 0.0f) ? 1u : 0u; }
// Takes one use's count from the magazine when it holds enough (or the reserve is unlimited).
GUEST_FUNCTION(weapon_consume_use, 0x08ADBE34) {
    const u32 w = ctx.a0();
    const i32 n = get(w, per_use);
    bool ok = true;
    if (get(w, magazine_size) > 0 && n > 0) {
        ok = get(w, loaded) >= n || get(w, magazines) == -1;
        if (ok) set(w, loaded, wrap_sub(get(w, loaded), n));
    }
    ctx.v0() = ok ? 1u : 0u;
}
GUEST_FUNCTION(weapon_use_count_ok, 0x08ADBE84) { ctx.v0() = use_count_ok(ctx.a0()) ? 1u : 0u; }
GUEST_FUNCTION(weapon_carrier_can_use, 0x08ADBEE8) { ctx.v0() = carrier_can_use(ctx.a0()) ? 1u : 0u; }
// a0 kind hash.
GUEST_FUNCTION(kind_is_component_kind, 0x08AE9810) { ctx.v0() = weapon_kinds::is_component_kind(ctx.a0()) ? 1u : 0u; }
