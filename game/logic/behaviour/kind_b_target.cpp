// The base of the behaviour nodes that act against an ordered target: it takes target orders
// (an object id or a position), keeps the owner and its carrier object at hand every frame,
// switches the owner's carried item on timers and random rolls, runs the attack pacing record's
// countdown and the kind-1002 class's target steps.
#include "game/objects/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/effects/render/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/behaviour/attack_nodes.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/net_message.h"
#include "game/replicated/base/entries.h"
#include "game/resources/entries.h"
#include "game/entities/companion/entries.h"

namespace {
using namespace kind_b_target;
constexpr u32 NO_ID = 999;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 SESSION_TIER_2 = 2;
constexpr u32 VOICE_SWITCH = 0xE451C7F9u;  // the event that goes with the class-3 choice

float switch_roll() { return u32_to_f32(game_rng_draw(entry::rng_main)) * entry::target_switch_scale.get(); }

// The item switch of one update: true when an item was chosen.
bool switch_items(CpuContext& ctx, u32 node, u32 owner_id, float dt) {
    const float k = gcall_f<entry::variant_tunable_c>(ctx) * dt;
    // A switch is drawn for only once the cooldown is below 0: one that is no number waits.
    if (!(get(node, switch_cooldown) < 0.0f) || !(switch_roll() < k)) return false;
    const u32 arg = node + selector_arg;
    if (get(node, target_switch_b) != 0 || get(node, target_switch_a) != 0 || get(node, target_switch_c) != 0) {
        GuestFrame frame(ctx, 8);
        wr32(frame.at(0), NO_ID);
        const u32 id = gcall_virtual(ctx, node, SWITCH_TARGET, frame.at(0));
        if (id != NO_ID) {
            const u32 left = rd32(frame.at(0));
            gcall<entry::carried_item_select_for_target>(ctx, arg, owner_id, left != NO_ID ? left : id);
            set(node, switch_cooldown, entry::target_switch_cooldown.get());
            return true;
        }
    }
    if (get(node, class4_switch) != 0 && gcall<entry::kind1002_evaluate_cluster>(ctx, node) != 0) {
        gcall<entry::carried_item_select_class4>(ctx, arg, owner_id);
        set(node, switch_cooldown, entry::target_switch_cooldown.get());
        return true;
    }
    return false;
}
}  // namespace

u32 target_node_owner(CpuContext& ctx, u32 node) {
    const u32 controller = get(node, kind_b::controller);
    return controller != 0 ? gcall<entry::node_owner_get>(ctx, controller) : 0u;
}

u32 target_node_find_target(CpuContext& ctx, u32 id) {
    const u32 p = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, id, SKIP_REMOVED);
    return p != 0 ? p : gcall<entry::id_table_find_u>(ctx, u32{entry::replicated_objects_by_id}, id, SKIP_REMOVED);
}

u32 message_body(u32 msg, u32 need) {
    const u32 body = get(msg, netmsg::payload);
    return body != 0 && get(msg, netmsg::size) >= need ? body : 0u;
}

void target_node_construct(CpuContext& ctx, u32 node, u32 controller, u32 kind, float delay_tier2, float delay) {
    gcall<entry::kind_b_base_ctor>(ctx, node, controller, kind);
    set(node, logic_node::vtable, u32{entry::kind_b_target_vtable});
    for (u32 i = 0; i < 3; ++i) wrf(node + point + 4 * i, 0.0f);
    set(node, target_id, NO_ID);
    set(node, aim_a, u8{0});
    set(node, aim_b, u8{0});
    set(node, order_a, u8{0});
    set(node, order_b, u8{0});
    set(node, has_point, u8{0});
    set(node, owner, 0u);
    set(node, carrier, 0u);
    attack_control_start(node + attack);
    set(node, act_timer, 0.0f);
    set(node, timer_b, 0.0f);
    set(node, switch_cooldown, 0.0f);
    set(node, byte_116, u8{0});
    set(node, byte_117, u8{0});
    set(node, running_time, 0.0f);
    set(node, counter, u16{0});
    set(node, act_timer, gcall<entry::session_value_select>(ctx) == SESSION_TIER_2 ? delay_tier2 : delay);
    set(node, byte_116, u8{1});
    set(node, byte_117, u8{0});
    set(node, class4_switch, u8{0});
    set(node, class3_switch, u8{0});
    set(node, target_switch_a, u8{0});
    set(node, target_switch_b, u8{0});
    set(node, target_switch_c, u8{0});
}

// a0 node, a1 controller, a2 kind: the constructor the derived classes run.
GUEST_FUNCTION(kind_b_target_ctor, 0x08992E88) {
    target_node_construct(ctx, ctx.a0(), ctx.a1(), ctx.a2(), entry::target_act_delay_tier2.get(), entry::target_act_delay.get());
}

// a0 node: a living owner is told that its target node goes. The base and complete object
// entries do the same.
GUEST_COPIES(kind_b_target_dtor, 0x08993040, 0x089930E0) {
    const u32 node = ctx.a0();
    set(node, logic_node::vtable, u32{entry::kind_b_target_vtable});
    if (const u32 o = target_node_owner(ctx, node); o != 0 && obj_alive(o)) {
        gcall_virtual(ctx, o, attacker::ENGAGE_END);
        set(o, attacker::flags, get(o, attacker::flags) & ~attacker::FLAG_ENGAGED);
    }
    set(node, logic_node::vtable, u32{entry::node_base_vtable});
}
// a0 node: destroyed, then given back to the heap.
GUEST_FUNCTION(kind_b_target_delete, 0x08993180) {
    const u32 node = ctx.a0();
    gcall<entry::kind_b_target_dtor>(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

GUEST_FUNCTION(kind_b_target_query, 0x08993228) { ctx.v0() = 1; }

// a0 node: every child goes back through the controller.
GUEST_FUNCTION(kind_b_target_release_children, 0x08993244) {
    const u32 node = ctx.a0();
    LoopBound bound("target node children", logic_node::WALK_LIMIT);
    for (u32 c = get(node, logic_node::first_child); c != 0;) {
        bound.step();
        const u32 next = get(c, logic_node::next_sibling);
        gcall<entry::node_detach_child>(ctx, node, c);
        receiver_release_node(ctx, get(node, kind_b::controller), c);
        c = next;
    }
}

// a0 node, f12 seconds.
GUEST_FUNCTION(kind_b_target_update, 0x089932B4) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    if (get(node, kind_b::controller) == 0) return;
    const u32 o = target_node_owner(ctx, node);
    set(node, owner, o);
    if (o == 0 || !obj_alive(o) || !obj_active(ctx, o)) return;
    const u32 owner_id = obj_id(o);
    set(node, carrier, gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, owner_id, SKIP_REMOVED));
    if (get(node, carrier) == 0 || get(o, attacker::loadout) == 0) return;

    set(node, switch_cooldown, get(node, switch_cooldown) - dt);
    if (!switch_items(ctx, node, owner_id, dt) && get(node, class3_switch) != 0 && get(node, switch_cooldown) < 0.0f) {
        const float k2 = gcall_f<entry::variant_tunable_d>(ctx) * dt;
        if (switch_roll() < k2 && gcall<entry::kind1002_find_wounded_member>(ctx, node) != 0) {
            gcall<entry::net_event_send_809d>(ctx, o, VOICE_SWITCH, owner_id, 1u);
            gcall<entry::carried_item_select_class3>(ctx, node + selector_arg, owner_id);
            set(node, switch_cooldown, entry::target_switch_cooldown.get());
        }
    }
    attack_control_count(node + attack, dt);
    set(node, running_time, get(node, running_time) + dt);
    set(node, act_timer, get(node, act_timer) - dt);
    set(node, timer_b, get(node, timer_b) - dt);
    gcall<entry::kind1002_validate_target>(ctx, node);
    if (get(node, order_b) == 0) gcall<entry::kind1002_acquire_target>(ctx, node, dt);
    if (get(node, act_timer) <= 0.0f) gcall<entry::kind1002_act>(ctx, node, dt);
    gcall_virtual(ctx, node, AFTER_UPDATE);
}

// a0 node, f12 seconds: the aiming step.
GUEST_FUNCTION(kind_b_target_step, 0x089936CC) { gcall<entry::kind1002_aim>(ctx, ctx.a0(), ctx.getf(12)); }

// a0 node, a1 message; v0 = 1 for a target order (taken when the owner and a full body are
// there), else 0.
GUEST_FUNCTION(kind_b_target_handle_msg, 0x089938C4) {
    ctx.v0() = [&]() -> u32 {
        const u32 node = ctx.a0(), msg = ctx.a1();
        if (get(node, kind_b::controller) == 0 || target_node_owner(ctx, node) == 0 || get(msg, netmsg::kind) != target_order::KIND)
            return 0u;
        // A body shorter than an order counts as none.
        if (const u32 body = message_body(msg, target_order::size); body != 0 && target_node_owner(ctx, node) != 0) {
            set(node, order_a, get(body, target_order::byte_a));
            set(node, order_b, get(body, target_order::byte_b));
            if (const u32 id = get(body, target_order::target_id); id == NO_ID) {
                for (u32 i = 0; i < 3; ++i) wr32(node + point + 4 * i, rd32(body + target_order::point + 4 * i));
                set(node, has_point, u8{1});
            } else {
                set(node, target_id, id);
            }
        }
        return 1u;
    }();
}
