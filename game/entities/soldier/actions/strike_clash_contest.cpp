// The press contest of a strike clash. Each side counts presses (of the player's press input, or
// of a timer for a soldier this machine runs for no player) and reports the count at a fixed
// interval; each report about the own soldier is relayed to the partner's clash. The initiator
// turns the two mean rates into a target balance, the partner mirrors it, and the balance drives
// the clash clip's phase with a small wobble. The end is decided on the host of the computer-run
// soldiers alone.
#include <cmath>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/strike_clash.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"

namespace sa = soldier_action;
namespace ca = combat_action;
namespace sc = strike_clash;

namespace {
namespace vs = controllable::vslot;
constexpr VOff CHANNEL = 16_vb;        // on an input mapping: (channel) -> f0
constexpr VOff MESSAGE = 8_vb;         // on a soldier: (message) handed to it here, at once
constexpr u32 PRESS_CHANNEL = 8;
constexpr u32 CONTROLLED_HERE = 0x20u, CONTROLLED_ELSEWHERE = 0x10u;  // soldier control flags
constexpr u32 INTERVAL_KEY1 = 0xC28u, INTERVAL_KEY2 = 0x2E06D1u;
constexpr u32 INTERVAL_PROPERTIES[] = {0x4F17E5AFu, 0xF8D58754u, 0x4F194298u};
constexpr u32 OUTCOME_REPORTS = 20;
constexpr u32 TRACK_HELD = 0;  // the state a clash track is kept in while its phase is set

u32 own_id(u32 c) {
    const u32 s = ca::live_soldier(c);
    return s != 0 ? controllable::id_of(s) : OBJECT_ID_NONE;
}
void add_flags(u32 c, u32 bits) { set(c, sc::flags, get(c, sc::flags) | bits); }
float clampf(float x, float lo, float hi) { return std::max(std::min(x, hi), lo); }

// One report or relay of a count: +1 to the number, the count to the sum, but the first report
// counts without adding.
void tally_own(u32 c, u32 count) {
    set(c, sc::own_reports, get(c, sc::own_reports) + 1);
    set(c, sc::own_sum, get(c, sc::own_reports) == 1 ? 0u : get(c, sc::own_sum) + count);
}
void tally_partner(u32 c, u32 count) {
    set(c, sc::partner_reports, get(c, sc::partner_reports) + 1);
    set(c, sc::partner_sum, get(c, sc::partner_reports) == 1 ? 0u : get(c, sc::partner_sum) + count);
}

// A message handed straight to the partner soldier (when it is there), then given back.
void tell_partner(CpuContext& ctx, u32 c, u32 m) {
    if (const u32 p = ca::find_soldier(get(c, ca::partner_id))) gcall_virtual(ctx, p, MESSAGE, m);
    gcall<entry::netmsg_release>(ctx, m);
}
}  // namespace

// a0 record; v0 the component current after this frame.
GUEST_FUNCTION(strike_clash_update, 0x08A3B6DC) {
    const u32 c = ctx.a0();
    if (const u32 s = ca::live_soldier(c)) {
        gcall<entry::strike_clash_drive_animation>(ctx, c, s);
        gcall<entry::strike_clash_network_tick>(ctx, c, s);
        gcall<entry::strike_clash_check_outcome>(ctx, c, s);
        gcall<entry::strike_clash_move_effect>(ctx, c, s);
    }
    ctx.v0() = gcall<entry::combat_action_update>(ctx, c);
}

// a0 record, a1 soldier: a soldier played on this machine turns to face its partner.
GUEST_FUNCTION(strike_clash_face_partner, 0x08A3B5D8) {
    const u32 c = ctx.a0(), s = ctx.a1();
    if ((get(s, controllable::control_flags) & CONTROLLED_HERE) == 0) return;
    const u32 p = ca::find_soldier(get(c, ca::partner_id));
    if (p == 0) return;
    GuestFrame frame(ctx, 48);
    const u32 basis = frame.at(0), dir = frame.at(36);
    // The partner's position, then the soldier's.
    const Vec3 partner_at = vec3_at(gcall_virtual(ctx, p, vs::position));
    const Vec3 soldier_at = vec3_at(gcall_virtual(ctx, s, vs::position));
    vec3_put(dir, partner_at - soldier_at);
    gcall<entry::basis_from_direction>(ctx, basis, dir);
    sc::copy_words(s + soldier::aim_matrix, basis, 36);
}

// a0 record, a1 soldier, a2 non-zero: count by the timer, else by the press input. One press per
// call at most; holding the input down counts once.
GUEST_FUNCTION(strike_clash_count_presses, 0x08A3AC44) {
    const u32 c = ctx.a0(), s = ctx.a1();
    if ((ctx.a2() & 0xFFu) != 0) {
        const float t = get(c, sc::press_timer) - entry::game_delta.get();
        set(c, sc::press_timer, t);
        if (t < 0.0f) {
            set(c, sc::press_timer, t + gcall_f<entry::strike_clash_press_interval>(ctx));
            set(c, sc::presses, get(c, sc::presses) + 1);
        }
        return;
    }
    const u32 mapping = get(s, controllable::input_mapping);
    if (mapping == 0) return;
    const float v = gcall_virtual_f(ctx, mapping, CHANNEL, PRESS_CHANNEL);
    if (v > 0.0f) {
        if ((get(c, sc::flags) & sc::RELEASED) != 0) {
            set(c, sc::flags, get(c, sc::flags) & ~sc::RELEASED);
            set(c, sc::presses, get(c, sc::presses) + 1);
        }
    } else if (v <= 0.0f) {
        add_flags(c, sc::RELEASED);
    }
}

// f0 the seconds between automatic presses, from the session's setting; the default where the
// setting or the table names none.
GUEST_FUNCTION(strike_clash_press_interval, 0x08A3ABB4) {
    GuestFrame frame(ctx, 4);
    wr32(frame.base(), 0);
    gcall<entry::registry_find>(ctx, INTERVAL_KEY1, INTERVAL_KEY2, frame.base());
    const u32 table = rd32(frame.base());
    const u32 pick = gcall<entry::session_value_select>(ctx);
    const float fallback = entry::clash_press_default.get();
    ctx.setf(0, pick < 3 ? gcall_f<entry::param_get_float>(ctx, table, INTERVAL_PROPERTIES[pick], fallback) : fallback);
}

// a0 record, a1 soldier: the side this machine plays counts its presses and reports them once
// per interval. A soldier played elsewhere, or one for no player off the deciding machine, does
// nothing here. An interval of zero or less reports once per frame.
GUEST_FUNCTION(strike_clash_network_tick, 0x08A3ADB4) {
    const u32 c = ctx.a0(), s = ctx.a1();
    const u32 control = get(s, controllable::control_flags);
    u32 timed;
    if ((control & CONTROLLED_HERE) != 0)
        timed = 0;
    else if ((control & CONTROLLED_ELSEWHERE) == 0 && entry::net_host_handler.get() != 0)
        timed = 1;
    else
        return;
    set(c, sc::report_timer, get(c, sc::report_timer) + entry::game_delta.get());
    gcall<entry::strike_clash_count_presses>(ctx, c, s, timed);
    const float interval = entry::clash_report_interval.get();
    if (get(c, sc::report_timer) >= interval) {
        gcall<entry::strike_clash_send_presses>(ctx, c, s);
        if (interval > 0.0f) set(c, sc::report_timer, get(c, sc::report_timer) - interval);
    }
}

// a0 record, a1 soldier: the count since the last report goes out; count and clock start again
// even when no message could be had.
GUEST_FUNCTION(strike_clash_send_presses, 0x08A3AD10) {
    const u32 c = ctx.a0(), s = ctx.a1();
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{sc::KIND_PRESSES}, sc::PRESS_PAYLOAD, 0u, 0u);
    if (m != 0 && get(m, netmsg::payload) != 0) {
        const u32 p = get(m, netmsg::payload);
        // Only the report bit of the flags word is ours to set; the word is written whole, so
        // the rest of it goes out as zeros rather than what the pool's last user left there.
        wr32(p + 4, sc::PRESS_REPORT);
        wr32(p, get(c, sc::presses));
        const u32 id = controllable::id_of(s);
        set(m, netmsg::route, id);
        set(m, netmsg::id, id);
        gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
    } else if (m != 0) {
        gcall<entry::netmsg_release>(ctx, m);
    }
    set(c, sc::presses, 0u);
    set(c, sc::report_timer, 0.0f);
}

// a0 record, a1 message; v0 1 for the contest's kinds. A press message too short for its two
// words is ignored; one without any payload ends the contest like a decision.
GUEST_FUNCTION(strike_clash_handle_message, 0x08A3AEA0) {
    const auto run = [&]() -> u32 {
        const u32 c = ctx.a0(), m = ctx.a1();
        const u16 kind = get(m, netmsg::kind);
        if (kind == sc::KIND_PRESSES && get(m, netmsg::payload) != 0) {
            if (!netmsg::payload_holds(m, sc::PRESS_PAYLOAD)) return 1u;
            const u32 p = get(m, netmsg::payload);
            const u32 count = rd32(p);
            if ((rd32(p + 4) & sc::PRESS_REPORT) == 0) {
                tally_partner(c, count);
                gcall<entry::strike_clash_update_target>(ctx, c);
                return 1u;
            }
            tally_own(c, count);
            gcall<entry::strike_clash_update_target>(ctx, c);
            const u32 r = gcall<entry::netmsg_acquire>(ctx, u32{sc::KIND_PRESSES}, sc::PRESS_PAYLOAD, 0u, 0u);
            if (r == 0) return 1u;
            if (const u32 rp = get(r, netmsg::payload)) {
                // The relay clears the report bit; its flags word is cleared whole, as the
                // report's is set whole, so no stale bits travel with it.
                wr32(rp + 4, 0u);
                wr32(rp, count);
                if (const u32 partner = ca::find_soldier(get(c, ca::partner_id))) gcall_virtual(ctx, partner, MESSAGE, r);
            }
            gcall<entry::netmsg_release>(ctx, r);
            return 1u;
        }
        if (kind == sc::KIND_PRESSES || kind == sc::KIND_DECIDED) {
            add_flags(c, sc::ENDED | sc::WON);
            const u32 r = gcall<entry::netmsg_acquire>(ctx, u32{sc::KIND_PARTNER_DECIDED}, 0u, 0u, 0u);
            if (r == 0) return 1u;
            set(r, netmsg::route, get(c, ca::partner_id));
            set(r, netmsg::id, own_id(c));
            tell_partner(ctx, c, r);
            return 1u;
        }
        if (kind == sc::KIND_PARTNER_DECIDED) {
            set(c, sc::flags, (get(c, sc::flags) & ~(sc::ENDED | sc::WON)) | sc::ENDED);
            return 1u;
        }
        return 0u;
    };
    ctx.v0() = run();
}

// a0 record: the balance to move to. The initiator's comes from how far its soldier's mean rate
// is ahead of the partner's; the partner takes the initiator's, mirrored.
GUEST_FUNCTION(strike_clash_update_target, 0x08A3B1CC) {
    const u32 c = ctx.a0();
    const float top = entry::clash_balance_max.get();
    float t;
    if ((get(c, sc::flags) & sc::INITIATOR) != 0) {
        const u32 n = get(c, sc::own_reports), m = get(c, sc::partner_reports);
        const float a = n != 0 ? u32_to_f32(get(c, sc::own_sum)) / u32_to_f32(n) : 0.0f;
        const float b = m != 0 ? u32_to_f32(get(c, sc::partner_sum)) / u32_to_f32(m) : 0.0f;
        t = u32_to_f32(n) * (a - b) * entry::clash_balance_scale.get() + entry::clash_balance_offset.get();
        t = std::max(std::min(t, top), 0.0f);
    } else {
        const u32 other = sc::clash_of(ca::find_soldier(get(c, ca::partner_id)));
        if (other == 0) return;
        t = top - get(other, sc::target);
    }
    set(c, sc::speed, t - get(c, sc::balance));
    set(c, sc::target, t);
}

// a0 record, f12 target: the speed that reaches it in one second.
GUEST_FUNCTION(strike_clash_set_speed, 0x08A3B1BC) { set(ctx.a0(), sc::speed, ctx.getf(12) - get(ctx.a0(), sc::balance)); }

// a0 record, a1 soldier: the balance steps toward its target (never past it) and, with the
// wobble, sets the clash clip's phase, kept within [0, limit].
GUEST_FUNCTION(strike_clash_drive_animation, 0x08A3B3C8) {
    const u32 c = ctx.a0(), s = ctx.a1();
    const u32 model = ca::model_of(s);
    if (model == 0) return;
    const u32 value = gcall<entry::keyed_tree_find>(ctx, model + minst::tracks, get(c, sa::anim_key), 1u);
    const u32 track = value != 0 ? rd32(value) : 0u;
    if (track == 0) return;
    if (rd32(track + 44) != 0) gcall<entry::anim_track_request_state>(ctx, track, TRACK_HELD);
    const float dt = entry::game_delta.get(), speed = get(c, sc::speed), target = get(c, sc::target);
    const float limit = entry::clash_phase_limit.get();
    float x = get(c, sc::balance) + dt * speed;
    if (speed >= 0.0f && x > target) x = target;
    if (speed <= 0.0f && x < target) x = target;
    x = clampf(x, 0.0f, limit);
    set(c, sc::balance, x);
    set(c, sc::wobble, get(c, sc::wobble) + entry::clash_wobble_rate.get() * dt);
    const float side = (get(c, sc::flags) & sc::INITIATOR) != 0 ? 1.0f : 0.0f;
    const float phase = get(c, sc::wobble) + entry::clash_initiator_phase.get() * side;
    const float w = clampf(x + std::sin(phase) * entry::clash_wobble_size.get(), 0.0f, limit);
    gcall<entry::anim_track_set_phase>(ctx, track, w, 0u);
}

// a0 record, a1 soldier: on the deciding machine, the contest is decided for this soldier once
// enough reports show it ahead, its balance passes the line, or the partner left its clash. The
// decision is posted again every frame while it holds.
GUEST_FUNCTION(strike_clash_check_outcome, 0x08A3B09C) {
    const u32 c = ctx.a0(), s = ctx.a1();
    if (entry::net_host_handler.get() == 0) return;
    bool decided = get(c, sc::own_reports) >= OUTCOME_REPORTS && get(c, sc::partner_reports) >= OUTCOME_REPORTS &&
                   get(c, sc::partner_sum) < get(c, sc::own_sum);
    decided = decided || get(c, sc::balance) > entry::clash_outcome_balance.get();
    if (!decided) {
        const u32 p = ca::find_soldier(get(c, ca::partner_id));
        const u32 p_set = p != 0 ? get(p, controllable::components) : 0u;
        const u32 cur = p_set != 0 ? get(p_set, compholder::current) : 0u;
        decided = cur != 0 && get(cur, sa::id) != sc::ID;
    }
    if (!decided) return;
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{sc::KIND_DECIDED}, 0u, 0u, 0u);
    if (m == 0) return;
    const u32 id = controllable::id_of(s);
    set(m, netmsg::route, id);
    set(m, netmsg::id, id);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

// a0 record, a1 soldier: the held item's clash effect follows the focus point.
GUEST_FUNCTION(strike_clash_move_effect, 0x08A3B988) {
    const u32 c = ctx.a0();
    const u32 handle = get(c, sc::item_effect);
    if (handle == 0) return;
    GuestFrame frame(ctx, 16);
    gcall<entry::combat_action_focus_point>(ctx, c, frame.base());
    if (const u32 e = gcall<entry::keyed_table_get_constructed>(ctx, u32{entry::effect_table}, handle))
        gcall<entry::effect_bounds_update>(ctx, e, frame.base(), 0u);
}
