// The logic receivers: the base class (second timer, sensor set, its own message handling), the
// receivers of the rules node and of the squads (kinds 1030 and 1011 at the root, no second
// timer) and the soldier's receiver (kind 1000 at the root, a sensor set, and timer periods
// retuned by the distance to the nearest player).
#include "game/engine/engine.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/sensors.h"
#include "game/logic/pool/logic_receiver.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/rules/entries.h"
#include "game/math/game_rng.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"

namespace {
using namespace logic_receiver;

constexpr u32 VBASE_BACK_PLACEMENT = 12;  // the table word naming the base that answers positions
constexpr VOff POSITION = 0x14_vb;        // that base's position query -> address of three floats
constexpr VOff CANDIDATE = 0x38_vb;       // a player's test whether the retune counts it
constexpr u32 SUSPEND_PAYLOAD_MIN = 5;    // the suspend message's byte +4
constexpr i32 ROOT_1030 = 1030, ROOT_1011 = 1011, ROOT_1000 = 1000;

// What the retune reads of a player record.
namespace replica {
constexpr Field<u32, 88> state;
constexpr u32 SKIP = 6u;  // bits 1 and 2: not a candidate
}  // namespace replica

enum : u16 {
    MSG_START = 3,
    MSG_STOP = 4,
    MSG_SUSPEND = 42,
    MSG_TO_TOP_A = 0x803C,
    MSG_TO_TOP_B = 0x8053,
    MSG_TO_TOP_C = 0x8057,
    MSG_TO_TOP_D = 0x805B,
    MSG_BASE_A = 0x8052,
    MSG_BASE_B = 0x808D,
    MSG_BASE_C = 0x8093,
    MSG_OWNER_STATE = 0x80AE,
};

u32 vbase_at(u32 obj, u32 back) { return obj + rd32(get(obj, oroot::vtable) - back); }
bool rflag(u32 r, u32 bit) { return (get(r, msg_receiver::flags) & bit) != 0; }

void base_ctor(CpuContext& ctx, u32 r, u32 owner_id) {
    gcall<entry::msg_receiver_ctor>(ctx, r, owner_id);
    set(r, receiver_flags_low, u8{0});
    const u32 f = get(r, msg_receiver::flags) & ~msg_receiver::FLAG_SUSPENDED;
    set(r, msg_receiver::flags, f | ((entry::receivers_start_suspended.get() & 1u) << 1));
    set(r, msg_receiver::vtable, u32{entry::logic_receiver_vtable});
    set(r, second_timer_id, (i32)msg_receiver::TIMER_NONE);
    set(r, logic_receiver::sensor_set, 0u);
}

void base_destroy(CpuContext& ctx, u32 r) {
    set(r, msg_receiver::vtable, u32{entry::logic_receiver_vtable});
    if (const u32 s = get(r, logic_receiver::sensor_set)) gcall_virtual(ctx, s, receiver_sensor_set::DETACHING);
    if (const u32 s = get(r, logic_receiver::sensor_set)) gcall_virtual(ctx, s, receiver_sensor_set::DELETE);
    gcall<entry::msg_receiver_dtor>(ctx, r);
}

// The receivers of the rules node and of the squads: the owner's id, the owner, no second timer.
void family_ctor(CpuContext& ctx, u32 r, u32 owner, u32 table) {
    base_ctor(ctx, r, get(owner, oroot::id));

    set(r, logic_receiver::owner, owner);
    set(r, receiver_flags, get(r, receiver_flags) | FLAG_NO_SECOND_TIMER);
    set(r, msg_receiver::vtable, table);
}

void family_destroy(CpuContext& ctx, u32 r, u32 table) {
    set(r, msg_receiver::vtable, table);
    base_destroy(ctx, r);
}

// Puts the family's root node on the stack once there is an owner and no node of that kind
// stands anywhere on the stack.
void ensure_root(CpuContext& ctx, u32 r, i32 kind) {
    if (get(r, owner) == 0) return;
    if (gcall<entry::receiver_has_node_kind>(ctx, r, kind, 0u, 1u) != 0) return;
    gcall<entry::msg_receiver_push>(ctx, r, kind, 0u);
}

// The suspend message: byte +4 of the payload asks for suspended (non-zero) or running (0).
// Unlike the base receiver's handling it acts on a receiver that is not running too. A payload
// too short to hold the byte changes nothing.
void suspend_message(CpuContext& ctx, u32 r, u32 message) {
    const u32 payload = get(message, netmsg::payload);
    if (payload == 0 || get(message, netmsg::size) < SUSPEND_PAYLOAD_MIN) return;
    const u32 b = get(payload, suspend_body::want);
    if (b == ((get(r, msg_receiver::flags) >> 1) & 1u)) return;
    const u32 top = get(r, msg_receiver::stack_top);
    if (b != 0) {
        if (top != 0) gcall<entry::node_suspend>(ctx, top);
        gcall_virtual(ctx, r, msg_receiver::ON_STOP);
    } else {
        if (rflag(r, msg_receiver::FLAG_RUNNING)) gcall_virtual(ctx, r, msg_receiver::ON_START);
        if (top != 0) gcall<entry::node_resume>(ctx, top);
    }
    const u32 f = get(r, msg_receiver::flags) & ~msg_receiver::FLAG_SUSPENDED;
    set(r, msg_receiver::flags, f | ((b & 1u) << 1));
}

bool base_message(CpuContext& ctx, u32 r, u32 message) { return (gcall<entry::msg_receiver_on_message>(ctx, r, message) & 0xFFu) != 0; }

bool on_message(CpuContext& ctx, u32 r, u32 message) {
    bool handled = false;
    if (const u32 s = get(r, logic_receiver::sensor_set)) handled = gcall_virtual(ctx, s, receiver_sensor_set::MESSAGE_FILTER, message) != 0;
    switch (get(message, netmsg::kind)) {
    case MSG_START:
    case MSG_STOP:
        break;
    case MSG_SUSPEND:
        suspend_message(ctx, r, message);
        handled = true;
        break;
    case MSG_TO_TOP_A:
    case MSG_TO_TOP_B:
    case MSG_TO_TOP_C:
    case MSG_TO_TOP_D:
        if (const u32 top = get(r, msg_receiver::stack_top))
            handled |= (gcall<entry::node_walk>(ctx, top, message, 0u) & 0xFFu) != 0;
        break;
    case MSG_BASE_A:
    case MSG_BASE_B:
    case MSG_BASE_C:
        base_message(ctx, r, message);
        handled = true;
        break;
    case MSG_OWNER_STATE:
        if (const u32 id = get(r, msg_receiver::owner_id); id != OBJECT_ID_NONE) {
            if (const u32 obj = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, id, 1u))
                gcall<entry::object_msg2_apply_and_post>(ctx, object_root_of(obj, Flavour::id_vbase));
        }
        handled = true;
        break;
    default:
        handled |= base_message(ctx, r, message);
        break;
    }
    return handled;
}

// The nearest player counted by the retune: its squared distance from `from`, false when none
// is nearer than the image's starting distance.
bool nearest_candidate(CpuContext& ctx, Vec3 from, float& best) {
    bool found = false;
    IdTableWalk walk(ctx, entry::player_replica_table, entry::id_table_iter_next_vbase12, "player table walk");
    while (const u32 g = walk.next()) {
        if ((get(g, replica::state) & replica::SKIP) != 0) continue;
        if (gcall_virtual(ctx, vbase_at(g, VBASE_BACK_PLACEMENT), CANDIDATE) == 0) continue;
        const Vec3 d = vec3_at(gcall<entry::entity_position_get>(ctx, g)) - from;
        const float dist2 = d.x * d.x + d.y * d.y + d.z * d.z;
        if (dist2 < best) {
            best = dist2;
            found = true;
        }
    }
    return found;
}

void retune(CpuContext& ctx, u32 r) {
    const u32 owner_obj = get(r, owner);
    const Vec3 at = vec3_at(gcall_virtual(ctx, vbase_at(owner_obj, VBASE_BACK_PLACEMENT), POSITION));
    float best = entry::retune_best_start.get();
    if (!nearest_candidate(ctx, at, best)) return;
    const float r0 = rdf(entry::retune_band_limits), r1 = rdf(entry::retune_band_limits + 4);
    const u32 band = best <= r0 * r0 ? 0 : best <= r1 * r1 ? 1 : 2;
    gcall<entry::update_scheduler_set_period>(ctx, u32{entry::logic_timer_queue}, get(r, msg_receiver::timer_id),
                                              rdf(entry::retune_periods_main + 4 * band));
    gcall<entry::update_scheduler_set_period>(ctx, u32{entry::logic_timer_queue_b}, get(r, second_timer_id),
                                              rdf(entry::retune_periods_second + 4 * band));
}

void deactivate(CpuContext& ctx, u32 r) {
    if (const i32 id = get(r, second_timer_id); id != (i32)msg_receiver::TIMER_NONE) {
        gcall<entry::update_scheduler_remove>(ctx, u32{entry::logic_timer_queue_b}, id);
        set(r, second_timer_id, (i32)msg_receiver::TIMER_NONE);
    }
    gcall<entry::msg_receiver_timer_stop>(ctx, r);
}
}  // namespace

// ---- LogicReceiver -------------------------------------------------------------------------------

// a0 receiver, a1 owner id.
GUEST_FUNCTION(logic_receiver_ctor, 0x089B226C) { base_ctor(ctx, ctx.a0(), ctx.a1()); }

// a0 receiver: the sensor set is told, then deleted; then the message receiver's destructor.
GUEST_COPIES(logic_receiver_dtor, 0x089B22C0, 0x089B2334) { base_destroy(ctx, ctx.a0()); }

// a0 receiver: destroyed, then freed.
GUEST_FUNCTION(logic_receiver_delete, 0x089B23A8) {
    const u32 r = ctx.a0();
    base_destroy(ctx, r);
    gcall<entry::cxx_operator_delete>(ctx, r);
}

// a0 receiver: the receiver's timer, then (unless the class keeps none) the second timer, whose
// callback runs the method the image names.
GUEST_FUNCTION(logic_receiver_activate, 0x089B29C4) {
    const u32 r = ctx.a0();
    gcall<entry::msg_receiver_timer_start>(ctx, r);
    if (get(r, second_timer_id) != (i32)msg_receiver::TIMER_NONE) return;
    if ((get(r, receiver_flags) & FLAG_NO_SECOND_TIMER) != 0) return;
    GuestFrame frame(ctx, method_callback::size);
    const u32 cb = frame.base();
    set(cb, method_callback::vtable, u32{entry::receiver_timer_b_vtable});
    set(cb, method_callback::target, r);
    set(cb, method_callback::method_ptr, rd32(entry::receiver_timer_b_method));
    set(cb, method_callback::method_adj, (i32)rd32(entry::receiver_timer_b_method + 4));
    const i32 id = (i32)gcall<entry::update_scheduler_add>(ctx, u32{entry::logic_timer_queue_b}, cb,
                                                             entry::receiver_timer_b_period.get());
    set(r, second_timer_id, id);
    set(cb, method_callback::vtable, u32{entry::callback_base_vtable});
}

// a0 receiver: both timers removed.
GUEST_FUNCTION(logic_receiver_deactivate, 0x089B2A5C) { deactivate(ctx, ctx.a0()); }

// a0 receiver, a1 message; v0 = 1 when handled.
GUEST_FUNCTION(logic_receiver_on_message, 0x089B25CC) { ctx.v0() = on_message(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

// a0 receiver, a1..a3 and f12 passed on to the sensor set's first forwarded method.
GUEST_FUNCTION(logic_receiver_sensor_call8, 0x089B2424) {
    if (const u32 s = get(ctx.a0(), logic_receiver::sensor_set))
        gcall_virtual(ctx, s, receiver_sensor_set::FORWARD_A, ctx.a1(), ctx.a2(), ctx.a3(), ctx.getf(12));
}

// a0 receiver, a1..a3 and f12 passed on to the sensor set's second forwarded method.
GUEST_FUNCTION(logic_receiver_sensor_call24, 0x089B298C) {
    if (const u32 s = get(ctx.a0(), logic_receiver::sensor_set))
        gcall_virtual(ctx, s, receiver_sensor_set::FORWARD_B, ctx.a1(), ctx.a2(), ctx.a3(), ctx.getf(12));
}

// a0 set, a1 receiver, a2 owner id: a sensor set with no sensors yet.
GUEST_COPIES(receiver_sensor_set_ctor, 0x089BEE38, 0x089BEDE8) {
    const u32 s = ctx.a0(), r = ctx.a1(), id = ctx.a2();
    gcall<entry::sensor_set_ctor>(ctx, s);
    set(s, receiver_sensor_set::owner_id, id);
    set(s, receiver_sensor_set::receiver, r);
    set(s, sensor_set::vtable, u32{entry::receiver_sensor_set_vtable});
}

// a0 receiver, f12 dt: the per-frame step of the rules node's and the squads' receivers.
GUEST_COPIES(logic_receiver_frame_step, 0x089B2114, 0x089B31D4) { gcall<entry::msg_receiver_update>(ctx, ctx.a0(), ctx.getf(12)); }

// ---- The rules node's receiver (root kind 1030) ----------------------------------------------------

// a0 receiver, a1 owner.
GUEST_FUNCTION(logic_receiver_1030_ctor, 0x089B1FAC) { family_ctor(ctx, ctx.a0(), ctx.a1(), u32{entry::logic_receiver_1030_vtable}); }

// a0 receiver.
GUEST_FUNCTION(logic_receiver_1030_dtor, 0x089B1FFC) { family_destroy(ctx, ctx.a0(), u32{entry::logic_receiver_1030_vtable}); }

// a0 receiver: destroyed, then freed.
GUEST_FUNCTION(logic_receiver_1030_delete, 0x089B2024) {
    const u32 r = ctx.a0();
    family_destroy(ctx, r, u32{entry::logic_receiver_1030_vtable});
    gcall<entry::cxx_operator_delete>(ctx, r);
}

// a0 receiver.
GUEST_FUNCTION(receiver_ensure_1030, 0x089B2130) { ensure_root(ctx, ctx.a0(), ROOT_1030); }

GUEST_STATIC_INIT(logic_receiver_1030_statics, 0x089B218C, 0x089B224C, -) {
    if (!construct) return;
    store_scaled_colours(entry::receiver_1030_colours, entry::receiver_1030_colour_scale);
}

// ---- The squads' receiver (root kind 1011) ----------------------------------------------------------

// a0 receiver, a1 owner.
GUEST_FUNCTION(logic_receiver_a_ctor, 0x089B2E44) { family_ctor(ctx, ctx.a0(), ctx.a1(), u32{entry::logic_receiver_a_vtable}); }

// a0 receiver.
GUEST_FUNCTION(logic_receiver_a_dtor, 0x089B2E94) { family_destroy(ctx, ctx.a0(), u32{entry::logic_receiver_a_vtable}); }

// a0 receiver: destroyed, then freed.
GUEST_FUNCTION(logic_receiver_a_delete, 0x089B2EBC) {
    const u32 r = ctx.a0();
    family_destroy(ctx, r, u32{entry::logic_receiver_a_vtable});
    gcall<entry::cxx_operator_delete>(ctx, r);
}

// a0 receiver.
GUEST_FUNCTION(receiver_ensure_1011, 0x089B3178) { ensure_root(ctx, ctx.a0(), ROOT_1011); }

GUEST_STATIC_INIT(logic_receiver_a_statics, 0x089B3224, 0x089B32E4, -) {
    if (!construct) return;
    store_scaled_colours(entry::receiver_a_colours, entry::receiver_a_colour_scale);
}

// ---- The soldier's receiver (root kind 1000) ---------------------------------------------------------

// a0 receiver, a1 owner (its id sits in a virtual base): a random first retune,
// and a sensor set told once that it is attached.
GUEST_FUNCTION(logic_receiver_b_ctor, 0x089B3304) {
    const u32 r = ctx.a0(), owner_obj = ctx.a1();
    const u32 id = root_id(owner_obj, Flavour::id_vbase);
    base_ctor(ctx, r, id);
    const u32 m = game_rng_step(entry::rng_main);
    const float phase = entry::receiver_b_phase_scale.get() * u32_to_f32(m >> 1);
    set(r, logic_receiver_b::retune_countdown, phase * entry::receiver_b_phase_span.get());
    set(r, owner, owner_obj);
    set(r, msg_receiver::vtable, u32{entry::logic_receiver_b_vtable});
    const u32 s = gcall<entry::cxx_operator_new>(ctx, receiver_sensor_set::size);
    gcall<entry::receiver_sensor_set_ctor>(ctx, s, r, id);
    set(r, logic_receiver::sensor_set, s);
    if (s != 0) gcall_virtual(ctx, s, receiver_sensor_set::ATTACHED);
}

// a0 receiver.
GUEST_FUNCTION(receiver_b_start, 0x089B33FC) { gcall<entry::msg_receiver_start>(ctx, ctx.a0()); }

// a0 receiver.
GUEST_FUNCTION(receiver_b_stop, 0x089B3418) { gcall<entry::msg_receiver_stop>(ctx, ctx.a0()); }

// a0 receiver, f12 dt: the tree's update; while it runs and is not suspended, the retune when its
// countdown runs out.
GUEST_FUNCTION(receiver_b_update, 0x089B3434) {
    const u32 r = ctx.a0();
    const float dt = ctx.getf(12);
    gcall<entry::msg_receiver_update>(ctx, r, dt);
    if ((get(r, msg_receiver::flags) & (msg_receiver::FLAG_SUSPENDED | msg_receiver::FLAG_RUNNING)) != msg_receiver::FLAG_RUNNING) return;
    const float left = get(r, logic_receiver_b::retune_countdown) - dt;
    set(r, logic_receiver_b::retune_countdown, left);
    if (left < 0.0f) {
        retune(ctx, r);
        set(r, logic_receiver_b::retune_countdown, entry::receiver_b_retune_interval.get());
    }
}

// a0 receiver.
GUEST_FUNCTION(receiver_ensure_1000, 0x089B39D4) { ensure_root(ctx, ctx.a0(), ROOT_1000); }

// a0 receiver: both timers' periods chosen by the distance band of the nearest player.
GUEST_FUNCTION(receiver_b_retune, 0x089B3A30) { retune(ctx, ctx.a0()); }

// a0 receiver: both timers removed, then the retune (which finds no timer left to change).
GUEST_FUNCTION(receiver_b_deactivate, 0x089B3D8C) {
    const u32 r = ctx.a0();
    deactivate(ctx, r);
    retune(ctx, r);
}

GUEST_STATIC_INIT(logic_receiver_b_statics, 0x089B3DB8, 0x089B3E78, -) {
    if (!construct) return;
    store_scaled_colours(entry::receiver_b_colours, entry::receiver_b_colour_scale);
}
