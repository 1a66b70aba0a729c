// Node kind 1009: its owner engages one target. The node keeps the target current (taking over
// the one the owner's entity is locked with, dropping one that is gone or taken by someone
// else), turns the owner toward it and moves it with kind-1001 children: in to a fixed distance
// from the target, or back off, now and then to one side. Without a target the node is done.
// Which state runs which case is the content of three jump tables of the image.
#include <cmath>
#include "game/engine/engine.h"
#include "game/entities/companion/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/behaviour/attack_nodes.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/behaviour/roam_nodes.h"
#include "game/logic/core/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/resources/entries.h"

namespace {
namespace k9 = kind1009;
using UL = kind1009_update_label;
using SL = kind1009_set_state_label;

float draw() { return u32_to_f32(game_rng_draw(entry::rng_main)); }
float len3(Vec3 v) { return std::sqrt(dot3(v, v)); }
Vec3 flat(Vec3 v) { return Vec3{v.x, 0.0f, v.z}; }

Vec3 position(CpuContext& ctx, u32 obj) { return vec3_at(member_position(ctx, obj)); }
u16 type_id(u32 obj) { return (u16)(get(object_root_of(obj, Flavour::id_vbase), oroot::flags) & oroot::TYPE_MASK); }
bool active(CpuContext& ctx, u32 obj) {
    return gcall_virtual(ctx, object_root_of(obj, Flavour::id_vbase), mover::ACTIVE) != 0;
}
u32 find_target(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, id, 1u); }
u32 entity_of(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, id, 1u); }
bool finished(u32 node) { return node_has(node, logic_node::FLAG_DONE); }
void flags_set(u32 node, u32 bits) { set(node, k9::range_flags, get(node, k9::range_flags) | bits); }

void set_state(CpuContext& ctx, u32 node, u32 next) { gcall<entry::kind1009_set_state>(ctx, node, next, 0u); }

// The target order to the owner's receiver: the id alone, the point unused.
void announce(CpuContext& ctx, u32 owner, u32 target_id) {
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), Vec3{0.0f, 0.0f, 0.0f});
    gcall<entry::node_send_state_msg>(ctx, 0u, owner, frame.base(), target_id, 1u, 1u);
}

// A kind-1001 child walking the owner to `point`; 1 when the order went out.
u32 order_to(CpuContext& ctx, u32 node, Vec3 point, float radius) {
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), point);
    return gcall<entry::kind_b_base_send_order>(ctx, node, frame.base(), 0u, 1u, OBJECT_ID_NONE, 1u, 0.0f, radius);
}

u32 move_child(CpuContext& ctx, u32 node) {
    return gcall<entry::node_find_child>(ctx, 0u, node, (u32)move_order::MOVE_NODE_KIND, 0u);
}

void track(CpuContext& ctx, u32 node) {
    const u32 owner = target_node_owner(ctx, node);
    if (owner == 0) return;
    const u32 entity = entity_of(ctx, member_object_id(owner));
    if (entity == 0) return;
    bool changed = false;
    if (gcall<entry::entity_mutual_target>(ctx, entity) != 0) {
        // The entity is locked with a target of its own: that one is taken over.
        const u32 theirs = gcall_virtual(ctx, entity, k9::ENTITY_TARGET);
        if (theirs != get(node, k9::target_id)) {
            if (const u32 t = find_target(ctx, theirs)) {
                set(node, k9::target_id, theirs);
                set(node, k9::param_a, entry::kind1009_takeover_param_a.get());
                set(node, k9::param_b, entry::kind1009_takeover_param_b.get());
                u32 f = get(node, k9::range_flags) & ~(k9::RANGE_SPOT | k9::RANGE_FRESH);
                if (type_id(t) == k9::TYPE_SPOT) f |= k9::RANGE_SPOT;
                set(node, k9::range_flags, f);
                changed = true;
            }
        }
    }
    const u32 id = get(node, k9::target_id);
    if (id != OBJECT_ID_NONE) {
        const u32 t = find_target(ctx, id);
        const bool drop = t == 0 || !active(ctx, t) || member_health(t) <= 0.0f ||
                          gcall<entry::kind1009_target_engaged>(ctx, node, id) != 0 ||
                          (get(node, k9::engaged_time) >= entry::kind1009_veto_time.get() &&
                           gcall_virtual(ctx, t, k9::TARGET_VETO) != 0);
        if (drop) {
            set(node, k9::target_id, OBJECT_ID_NONE);
            changed = true;
        }
    }
    if (get(node, k9::target_id) == OBJECT_ID_NONE) node_flags_set(node, logic_node::FLAG_DONE);
    if (changed && !finished(node)) announce(ctx, owner, get(node, k9::target_id));
}

u32 engaged(CpuContext& ctx, u32 node, u32 id) {
    const u32 e = entity_of(ctx, id);
    const u32 controller = get(node, kind_b::controller);
    if (e == 0 || controller == 0) return 0;
    // Locked with this node's own entity: no one else has it.
    const u32 its_target = gcall_virtual(ctx, e, k9::ENTITY_TARGET);
    if (its_target == get(controller, msg_receiver::owner_id)) return 0;
    return gcall<entry::entity_mutual_target>(ctx, e) != 0 ? 1u : 0u;
}

void range_check(CpuContext& ctx, u32 node) {
    set(node, k9::range_flags, get(node, k9::range_flags) & ~(k9::RANGE_REAPPROACH | k9::RANGE_IN));
    const u32 owner = target_node_owner(ctx, node);
    if (owner == 0) return;
    const u32 t = find_target(ctx, get(node, k9::target_id));
    if (t == 0) return;
    if (member_health(t) > 0.0f) {
        // The owner's position, then the target's.
        const Vec3 owner_at = position(ctx, owner);
        const Vec3 target_at = position(ctx, t);
        const Vec3 d = flat(owner_at - target_at);
        set(node, k9::target_dist_sq, dot3(d, d));
    }
    if (entry::kind1009_in_range_sq.get() > get(node, k9::target_dist_sq)) {
        flags_set(node, k9::RANGE_IN);
    } else if (get(node, k9::range_time) >= entry::kind1009_reapproach_interval.get()) {
        set(node, k9::range_time, 0.0f);
        flags_set(node, k9::RANGE_REAPPROACH);
    }
}

void order_approach(CpuContext& ctx, u32 node) {
    const u32 t = find_target(ctx, get(node, k9::target_id));
    if (t == 0) return;
    const u32 owner = target_node_owner(ctx, node);
    const Vec3 o = position(ctx, owner), tp = position(ctx, t);
    Vec3 off = flat(o - tp);
    const float l = len3(off);
    if (l == 0.0f) return;
    off = off * (entry::kind1009_approach_distance.get() / l);
    const Vec3 v = vec3_at(gcall_virtual(ctx, t, mover::VELOCITY));
    const float vl = len3(v);
    bool away = false;
    if (vl != 0.0f) {
        const Vec3 h{v.x / vl, v.y / vl, v.z / vl};
        Vec3 u = o - tp;
        const float ul = len3(u);
        if (ul != 0.0f) u = Vec3{u.x / ul, u.y / ul, u.z / ul};
        away = dot3(u, h) < 0.0f;
    }
    // A target moving away is met on its far side.
    order_to(ctx, node, away ? tp - off : tp + off, entry::kind1009_approach_param.get());
}

void back_off(CpuContext& ctx, u32 node) {
    const u32 t = find_target(ctx, get(node, k9::target_id));
    if (t == 0) return;
    const u32 owner = target_node_owner(ctx, node);
    const Vec3 o = position(ctx, owner);
    Vec3 u = o - position(ctx, t);
    const float l = len3(u);
    if (l != 0.0f) u = Vec3{u.x / l, u.y / l, u.z / l};
    const float scale = entry::kind1009_draw_scale.get();
    const float roll = entry::kind1009_sidestep_scale.get() * (scale * draw());
    Vec3 dir = u;
    if (entry::kind1009_sidestep_threshold.get() > roll) {
        Vec3 side{-u.z, 0.0f, u.x};
        if (entry::kind1009_side_threshold.get() > roll) side = Vec3{-side.x, -side.y, -side.z};
        dir = side + u;
    }
    const float lo = entry::kind1009_backoff_min.get();
    const float dist = lo + (entry::kind1009_backoff_max.get() - lo) * (scale * draw());
    // Only the ground components are scaled: the height keeps the direction's own y.
    const Vec3 point{o.x + dir.x * dist, o.y + dir.y, o.z + dir.z * dist};
    if (order_to(ctx, node, point, entry::kind1009_backoff_param.get()) != 1) set_state(ctx, node, 2);
}

void update(CpuContext& ctx, u32 node, float dt) {
    gcall<entry::kind_b_base_tick>(ctx, node, dt);
    const u32 owner = target_node_owner(ctx, node);
    if (owner == 0 || node_has(node, kind_b::FLAG_HOLD | logic_node::FLAG_DONE)) return;
    set(node, k9::range_time, get(node, k9::range_time) + dt);
    if (member_health(owner) <= 0.0f) set_state(ctx, node, 4);  // a health that is no number is not
    gcall<entry::kind1009_track_target>(ctx, node);
    gcall<entry::kind1009_range_check>(ctx, node);
    if (get(node, k9::target_id) == OBJECT_ID_NONE) {
        node_flags_set(node, logic_node::FLAG_DONE);
        return;
    }
    const u32 state = get(node, k9::state);
    if (state >= k9::STATE_COUNT) {
        set_state(ctx, node, 1);
        return;
    }
    switch (const UL at = GUEST_LABEL_AT(kind1009_update, entry::kind1009_update_table, state)) {
    case UL::at_0898C320:
    case UL::at_0898C324: break;
    case UL::at_0898C358:  // the range decision
        if (find_target(ctx, get(node, k9::target_id)) == 0) break;
        if ((get(node, k9::range_flags) & k9::RANGE_IN) != 0) set_state(ctx, node, 3);
        else if ((get(node, k9::range_flags) & k9::RANGE_REAPPROACH) != 0) set_state(ctx, node, 1);
        break;
    case UL::at_0898C388:
    case UL::at_0898C390:
    case UL::at_0898C394: set_state(ctx, node, 1); break;
    case UL::at_0898C3A8:  // in range only while it lasts
        if ((get(node, k9::range_flags) & k9::RANGE_IN) == 0) set_state(ctx, node, 1);
        break;
    case UL::at_0898C3C0: {  // watching the order: it ended, failed or took too long
        const u32 child = move_child(ctx, node);
        if (child == 0 || get(node, kind_b::elapsed) > entry::kind1009_order_time_limit.get() ||
            node_has(child, logic_node::FLAG_ENDED))
            set_state(ctx, node, 1);
        break;
    }
    case UL::at_0898C268: label_fatal(ctx, at);  // the update's own entry is no case
    }
}

void change_state(CpuContext& ctx, u32 node, u32 next) {
    if (target_node_owner(ctx, node) == 0) return;
    const u32 old = get(node, k9::state);
    if (old < k9::STATE_COUNT) {
        switch (const SL at = GUEST_LABEL_AT(kind1009_set_state, entry::kind1009_exit_table, old)) {
        case SL::at_0898CD14:
        case SL::at_0898D114: roam_end_order(ctx, node); break;
        case SL::at_0898CD30:
        case SL::at_0898CD34: break;
        // the entry cases and the routine's own entry stand in no exit slot
        case SL::at_0898CCA8:
        case SL::at_0898CD5C:
        case SL::at_0898CD68:
        case SL::at_0898CD6C:
        case SL::at_0898CD84:
        case SL::at_0898D0D0: label_fatal(ctx, at);
        }
    }
    set(node, k9::state, next);
    set(node, kind_b::elapsed, 0.0f);
    if (next >= k9::STATE_COUNT) return;
    switch (const SL at = GUEST_LABEL_AT(kind1009_set_state, entry::kind1009_entry_table, next)) {
    case SL::at_0898CD5C:
        set(node, k9::range_time, 0.0f);
        order_approach(ctx, node);
        break;
    case SL::at_0898CD68:
    case SL::at_0898CD6C: break;
    case SL::at_0898CD84: back_off(ctx, node); break;
    case SL::at_0898D0D0: node_flags_set(node, logic_node::FLAG_DONE); break;
    case SL::at_0898CCA8:
    case SL::at_0898CD14:
    case SL::at_0898D114:
    case SL::at_0898CD30:
    case SL::at_0898CD34: label_fatal(ctx, at);
    }
}
}  // namespace

// a0 node, a1 controller.
GUEST_FUNCTION(kind1009_ctor, 0x0898BF18) {
    const u32 node = ctx.a0();
    gcall<entry::kind_b_base_ctor>(ctx, node, ctx.a1(), (u32)k9::KIND);
    set(node, logic_node::vtable, u32{entry::kind1009_vtable});
    set(node, k9::state, 0u);
    set(node, k9::target_id, OBJECT_ID_NONE);
    set(node, k9::param_a, entry::kind1009_param_a.get());
    set(node, k9::param_b, entry::kind1009_param_b.get());
    set(node, k9::range_time, 0.0f);
    set(node, k9::target_dist_sq, 0.0f);
    set(node, k9::engaged_time, 0.0f);
    set(node, k9::range_flags, 0u);
}

// a0 node; v0 = 1.
GUEST_FUNCTION(kind1009_announce_target, 0x0898BF80) {
    const u32 node = ctx.a0();
    if (const u32 owner = target_node_owner(ctx, node)) announce(ctx, owner, get(node, k9::target_id));
    ctx.v0() = 1;
}

GUEST_FUNCTION(kind1009_teardown, 0x0898BFFC) { kind_b_teardown(ctx, ctx.a0()); }

// a0 node, a1 message; v0 = 1 for an engage order. The id comes from outside: a payload too
// short to hold it is taken and changes nothing.
GUEST_FUNCTION(kind1009_handle_message, 0x0898C0A0) {
    const u32 node = ctx.a0(), msg = ctx.a1();
    if (get(msg, netmsg::kind) != k9::MSG_ENGAGE) {
        ctx.v0() = 0;
        return;
    }
    const u32 body = get(msg, netmsg::payload);
    if (body != 0 && get(msg, netmsg::size) >= k9::ENGAGE_SIZE) set(node, k9::target_id, rd32(body));
    ctx.v0() = 1;
}

// a0 node, f12 seconds: the owner turns toward its target.
GUEST_FUNCTION(kind1009_face_target, 0x0898C0E4) {
    const u32 node = ctx.a0();
    set(node, k9::engaged_time, get(node, k9::engaged_time) + ctx.getf(12));
    gcall<entry::kind1009_track_target>(ctx, node);
    const u32 id = get(node, k9::target_id);
    if (id == OBJECT_ID_NONE) return;
    const u32 t = find_target(ctx, id);
    const u32 owner = target_node_owner(ctx, node);
    if (t == 0 || owner == 0) return;
    GuestFrame frame(ctx, 12);
    // From the owner's position to the target's: the owner's is taken first.
    const Vec3 owner_at = position(ctx, owner);
    const Vec3 target_at = position(ctx, t);
    vec3_put(frame.base(), target_at - owner_at);
    gcall<entry::soldier_companion_turn_towards>(ctx, owner, frame.base(), entry::kind1009_turn_rate.get());
}

// a0 node, f12 seconds.
GUEST_REGION(kind1009_update, 0x0898C268, 0x0898C320, 0x0898C324, 0x0898C358, 0x0898C388, 0x0898C390, 0x0898C394, 0x0898C3A8, 0x0898C3C0) {
    switch (const UL at = GUEST_LABEL(kind1009_update)) {
    case UL::at_0898C268: update(ctx, ctx.a0(), ctx.getf(12)); break;
    case UL::at_0898C320:
    case UL::at_0898C324: break;  // the cases that leave the state: only the return is left
    // The other cases hold the node in registers nothing describes.
    case UL::at_0898C358:
    case UL::at_0898C388:
    case UL::at_0898C390:
    case UL::at_0898C394:
    case UL::at_0898C3A8:
    case UL::at_0898C3C0: label_fatal(ctx, at);
    }
}

GUEST_FUNCTION(kind1009_order_approach, 0x0898C440) { order_approach(ctx, ctx.a0()); }
GUEST_FUNCTION(kind1009_range_check, 0x0898C7C4) { range_check(ctx, ctx.a0()); }

// a0 node, a1 object id; v0 = 1 when that object's entity is locked with someone else.
GUEST_FUNCTION(kind1009_target_engaged, 0x0898C938) { ctx.v0() = engaged(ctx, ctx.a0(), ctx.a1()); }

GUEST_FUNCTION(kind1009_track_target, 0x0898CA3C) { track(ctx, ctx.a0()); }

// a0 node, a1 new state, a2 not read.
GUEST_REGION(kind1009_set_state, 0x0898CCA8, 0x0898CD14, 0x0898D114, 0x0898CD30, 0x0898CD34, 0x0898CD5C, 0x0898CD68, 0x0898CD6C, 0x0898CD84, 0x0898D0D0) {
    switch (const SL at = GUEST_LABEL(kind1009_set_state)) {
    case SL::at_0898CCA8: change_state(ctx, ctx.a0(), ctx.a1()); break;
    case SL::at_0898CD68:
    case SL::at_0898CD6C: break;  // entry cases without an action: only the return is left
    // The exit and other entry cases hold the node and the states in undescribed registers.
    case SL::at_0898CD14:
    case SL::at_0898D114:
    case SL::at_0898CD30:
    case SL::at_0898CD34:
    case SL::at_0898CD5C:
    case SL::at_0898CD84:
    case SL::at_0898D0D0: label_fatal(ctx, at);
    }
}

// The source file's colour constants.
GUEST_STATIC_INIT(kind1009_statics) {
    if (construct) store_scaled_colours(entry::kind1009_colours, entry::kind1009_colour_scale);
}
