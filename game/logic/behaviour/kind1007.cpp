// Behaviour node kind 1007: the burst node of kind 1010 with a burst rule of its own (from the
// owner's definition) and a report countdown. When that countdown is spent and the target lies
// inside a distance band, the node reports to its controller, marks itself and starts counting
// again around its period; while marked, its own work and the burst node's work pause.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/behaviour/attack_nodes.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/weapons/entries.h"

namespace {
using namespace kind1007;
constexpr u32 NO_ID = 999;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 KIND = 1007;
constexpr u16 MSG_REPORT = 0x805E;
constexpr u32 REPORT_SIZE = 4;
constexpr u32 DEFAULT_REPORT = 0x1B6790DCu;
constexpr u32 DEFINITION_TYPE = 0xD0CDC21Cu;
constexpr u32 BURSTS_BY_RULE = 0xE233A003u;  // the definition's switch for this burst rule
constexpr u16 MSG_UNMARK = 0x808D;
constexpr u32 CLEAR_HASH = 0x9D4A123Cu;      // an 0x8052 carrying it also ends the mark
constexpr u32 CLEAR_BODY = 8;
constexpr Field<u32, 4> clear_hash;
constexpr Field<u32, 216> personal_report;  // on the owner's object of table F

float draw() { return u32_to_f32(game_rng_draw(entry::rng_main)); }

void unmark(u32 node) {
    set(node, kind1010::marked, u8{0});
    set(node, kind1010::paused, u8{0});
}

// v0 = 1 when the report went out.
u32 report(CpuContext& ctx, u32 node, u8 need, const GuestVar<float>& low, const GuestVar<float>& high, u32 value,
           const GuestVar<float>& scale, const GuestVar<float>& spread) {
    const u32 controller = get(node, kind_b::controller), o = get(node, kind_b_target::owner);
    const u32 tid = get(node, kind_b_target::target_id);
    if (controller == 0 || o == 0 || tid == NO_ID || need == 0) return 0;
    const u32 t = target_node_find_target(ctx, tid);
    if (t == 0) return 0;
    // The target's position, then the owner's.
    const Vec3 target_at = obj_position(ctx, t);
    const Vec3 owner_at = obj_position(ctx, o);
    const Vec3 d = target_at - owner_at;
    const float s = dot3(d, d);
    if (s < low.get() || s > high.get()) return 0;
    const u32 msg = gcall<entry::netmsg_acquire>(ctx, MSG_REPORT, REPORT_SIZE, 0u, 0u);
    if (msg == 0) return 0;
    if (const u32 body = get(msg, netmsg::payload)) wr32(body, value);
    set(msg, netmsg::route, netmsg::ROUTE_OBJECTS);
    set(msg, netmsg::id, get(controller, msg_receiver::owner_id));
    gcall<entry::netmsg_dispatch>(ctx, msg, 1u, 1u);
    const float drawn = draw();
    const float r = drawn * scale.get();
    const float period = get(node, report_period);
    set(node, report_countdown, period + period * spread.get() * (2.0f * r - 1.0f));
    set(node, kind1010::marked, u8{1});
    set(node, since_report, 0.0f);
    set(node, kind1010::paused, u8{1});
    return 1;
}
}  // namespace

// a0 node, a1 controller.
GUEST_FUNCTION(kind1007_ctor, 0x0898B35C) {
    const u32 node = ctx.a0(), controller = ctx.a1();
    gcall<entry::kind1010_base_ctor>(ctx, node, controller, KIND);
    set(node, logic_node::vtable, u32{entry::kind1007_vtable});
    set(node, report_countdown, 0.0f);
    set(node, report_period, entry::kind1007_period_default.get());
    set(node, since_report, 0.0f);
    set(node, personal_value, 0u);
    const u32 o = controller != 0 ? gcall<entry::node_owner_get>(ctx, controller) : 0u;
    set(node, kind_b_target::owner, o);
    if (o == 0) return;
    const u32 f = gcall<entry::id_table_find_f>(ctx, u32{entry::all_objects_table}, get(o, attacker::object_id), SKIP_REMOVED);
    if (f == 0) return;
    set(node, personal_value, get(f, personal_report));
    if (const u32 lo = get(o, attacker::loadout)) {
        GuestFrame frame(ctx, 8);
        wr32(frame.at(0), 0);
        const float sum = gcall_f<entry::carried_kind_params_tier_b_sum>(ctx, lo, frame.at(0));
        const u32 count = rd32(frame.at(0));
        if (count != 0 && sum > 0.0f) set(node, report_period, sum / u32_to_f32(count));
    }
}

GUEST_FUNCTION(kind1007_query, 0x0898B470) { ctx.v0() = gcall<entry::kind1010_query>(ctx, ctx.a0()); }
// a0 node: as kind 1010's stop.
GUEST_FUNCTION(kind1007_stop, 0x0898B48C) { gcall<entry::kind1010_stop>(ctx, ctx.a0()); }
// a0 node, f12 seconds: the aiming step.
GUEST_FUNCTION(kind1007_step, 0x0898B648) { gcall<entry::kind_b_target_step>(ctx, ctx.a0(), ctx.getf(12)); }

// a0 node, f12 seconds. A dead or inactive owner freezes every timer of the node.
GUEST_FUNCTION(kind1007_update, 0x0898B4A8) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    const u32 o = get(node, kind_b_target::owner);
    if (get(node, kind_b::controller) == 0 || o == 0 || obj_dead(o) || !obj_active(ctx, o)) return;
    set(node, report_countdown, get(node, report_countdown) - dt);
    set(node, since_report, get(node, since_report) + dt);
    if (get(node, kind1010::paused) != 0 && get(node, since_report) > entry::kind1007_mark_time.get()) unmark(node);
    if (get(node, kind1010::paused) == 0 && get(node, kind1010::ready) != 0 && get(node, kind1010::bursting) == 0) {
        if (get(node, report_countdown) <= 0.0f) {
            bool personal = false;
            if (get(node, personal_value) != 0) {
                const float r = draw() * entry::kind1007_pick_scale.get();
                personal = !(r * entry::kind1007_pick_factor.get() < entry::kind1007_pick_limit.get());
            }
            if (personal) gcall<entry::kind1007_report_personal>(ctx, node);
            else gcall<entry::kind1007_report_default>(ctx, node);
        }
        gcall<entry::kind1007_try_burst>(ctx, node);
    }
    gcall<entry::kind1010_update>(ctx, node, dt);
}

// a0 node; v0 = 1 when the owner's own report went out.
GUEST_FUNCTION(kind1007_report_personal, 0x0898B664) {
    const u32 node = ctx.a0();
    ctx.v0() = report(ctx, node, get(node, kind_b_target::aim_b), entry::kind1007_personal_low, entry::kind1007_personal_high,
                      get(node, personal_value), entry::kind1007_personal_scale, entry::kind1007_personal_spread);
}
// a0 node; v0 = 1 when the fixed report went out.
GUEST_FUNCTION(kind1007_report_default, 0x0898B974) {
    const u32 node = ctx.a0();
    ctx.v0() = report(ctx, node, get(node, kind_b_target::aim_a), entry::kind1007_default_low, entry::kind1007_default_high,
                      DEFAULT_REPORT, entry::kind1007_default_scale, entry::kind1007_default_spread);
}

// a0 node; v0 = 1 when a burst started: an owner whose definition allows it and whose gauge is
// below the limit. A failed roll only sets the wait.
GUEST_FUNCTION(kind1007_try_burst, 0x0898BBB0) {
    ctx.v0() = [&]() -> u32 {
        const u32 node = ctx.a0();
        const u32 o = get(node, kind_b_target::owner);
        if (get(node, kind_b::controller) == 0 || o == 0 || get(node, kind_b_target::target_id) == NO_ID) return 0u;
        const float rng_scale = entry::kind1007_rng_scale.get();
        const float roll = draw() * rng_scale * entry::kind1007_roll_factor.get();
        if (roll > get(node, kind1010::burst_chance)) {
            set(node, kind1010::burst_wait, entry::kind1007_burst_wait.get());
            return 0u;
        }
        // The gauge limit is also the shortest wait between bursts.
        const float low = entry::kind1007_gauge_limit.get();
        if (!(low > get(o, attacker::burst_gauge))) return 0u;
        const u32 key = get(o, attacker::definition);
        if (key == 0) return 0u;
        {
            GuestFrame frame(ctx, 8);
            wr32(frame.at(0), 0);
            gcall<entry::registry_find>(ctx, DEFINITION_TYPE, key, frame.at(0));
            const u32 def = rd32(frame.at(0));
            if (def == 0 || gcall<entry::param_get_bool>(ctx, def, BURSTS_BY_RULE, 0u) == 0) return 0u;
        }
        const float r1 = draw() * rng_scale, r2 = draw() * rng_scale;
        const float lo = entry::kind1007_burst_min.get();
        set(node, kind1010::bursting, u8{1});
        set(node, kind1010::burst_left, r1 * (entry::kind1007_burst_max.get() - lo) + lo + entry::kind1007_burst_extra.get());
        set(node, kind1010::burst_wait, r2 * (entry::kind1007_burst_wait.get() - low) + low + get(node, kind1010::burst_left));
        attacker_state_set(o, attacker::STATE_BURST, true);
        return 1u;
    }();
}

// a0 node, a1 message; v0 = 1 when taken. The re-arm signal, the unmark message and a clear
// signal with its hash end the mark; the rest goes to kind 1010's handler.
GUEST_FUNCTION(kind1007_handle_msg, 0x0898BDAC) {
    const u32 node = ctx.a0(), msg = ctx.a1();
    const u16 k = get(msg, netmsg::kind);
    // A clear signal's body is read only when it is long enough to hold the hash.
    const u32 body = k == kind1010::MSG_CLEAR ? message_body(msg, CLEAR_BODY) : 0u;
    if ((body != 0 && get(body, clear_hash) == CLEAR_HASH) || k == MSG_UNMARK) {
        unmark(node);
        ctx.v0() = 1;
        return;
    }
    if (k == kind1010::MSG_REARM) unmark(node);
    ctx.v0() = gcall<entry::kind1010_handle_msg>(ctx, node, msg);
}

// The source file's colour constants.
GUEST_STATIC_INIT(kind1007_statics, -, 0x0898BEF8, -) {
    if (construct) store_scaled_colours(entry::kind1007_colours, entry::kind1007_colour_scale);
}
